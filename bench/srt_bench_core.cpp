// SRT core, caller push: processor time per delivered megabit.
//
// A 20 s stream (H.264 1280x720 30 fps at about 4 Mbit/s, a key frame every
// second, AAC 48 kHz stereo) is made once with ffmpeg and split into the
// packets the frame distributor hands to the SRT core's feed.
//  - Ours: the SRT core service in this process (its feed, ring and send
//    thread, a caller-push instance) sends them, paced by their
//    timestamps eight times faster than real time, to srt-live-transmit
//    listening on loopback and writing to a file. This process's processor
//    time (muxer, ring, sender thread and libsrt's threads) is taken from
//    the first frame of a second pass until the listener's file stops
//    growing.
//  - Reference: srt-live-transmit relays the very transport stream ours
//    delivered in that pass from UDP to an SRT listener (udp://:U
//    srt://127.0.0.1:P), fed by a UDP sender in this program at the same
//    byte rate; the relay's own processor time over its second pass is taken.
// Both sides are measured in the steady state: the first pass touches the
// buffers once (the engine's 8.6 MB ring costs about 2,100 page faults then,
// a one-off per instance). The cold figure of ours is printed too.
// The same work on both sides: ours is this whole process, so it also holds
// this program's pacing of the feed and its polling of the listener's file,
// which on the reference side run in this program, outside the relay. Ours
// is therefore printed a second time without them: the same paced pass with
// nothing fed and the same settling wait, on the feeding thread's clock.
// Each figure is the median of three runs; the delivered megabits are what
// the listener wrote.
#include "srt_bench.h"

#include "bench_util.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "media_helpers.h"
#include "ports.h"
#include "srt_peers.h"
#include "media.h"
#include "push.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kSpeed = 8.0;

// A peer program with its standard output in a file (or /dev/null) and its
// standard error dropped; stopped by its pid.
struct Proc {
    pid_t pid = -1;
    bool start(const std::vector<std::string> &argv, const std::string &out) {
        pid = fork();
        if (pid == 0) {
            int fd = open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int nul = open("/dev/null", O_RDWR);
            dup2(fd, 1);
            dup2(nul, 2);
            dup2(nul, 0);
            std::vector<char *> a;
            for (const auto &s : argv)
                a.push_back(const_cast<char *>(s.c_str()));
            a.push_back(nullptr);
            execvp(a[0], a.data());
            _exit(127);
        }
        return pid > 0;
    }
    // SIGTERM, then its processor time (user + system).
    double stop() {
        if (pid <= 0)
            return -1;
        kill(pid, SIGTERM);
        int st = 0;
        rusage ru{};
        auto until = Clock::now() + std::chrono::seconds(5);
        while (wait4(pid, &st, WNOHANG, &ru) == 0) {
            if (Clock::now() > until) {
                kill(pid, SIGKILL);
                wait4(pid, &st, 0, &ru);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid = -1;
        return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
    }
    ~Proc() { stop(); }
};

long file_size(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// Waits until the file has stopped growing for 700 ms (at most 60 s).
long wait_settled(const std::string &path) {
    long last = -1;
    auto still_since = Clock::now();
    auto until = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < until) {
        long now = file_size(path);
        if (now != last) {
            last = now;
            still_since = Clock::now();
        } else if (now > 0 && Clock::now() - still_since > std::chrono::milliseconds(700)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return last;
}

std::string listener_url(int port) { return "srt://:" + std::to_string(port) + "?mode=listener"; }

struct Run {
    // pacing: the processor time of this program's own pacing and settling
    // wait, which ours counts and the reference's sender does not.
    double cpu = 0, mbit = 0, seconds = 0, pacing = 0;
};

// Processor seconds of the calling thread.
double thread_cpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The frames as the frame distributor hands them to the SRT core's feed:
// microsecond timestamps, a key frame's parameter sets inline in piece 0.
// Without feed the pass only keeps its pace.
void feed_pass(const std::vector<ClipFrame> &frames, int64_t shift, bool feed = true) {
    const auto t0 = Clock::now();
    const int64_t first = frames.front().pts;
    for (const auto &f : frames) {
        std::this_thread::sleep_until(t0 + std::chrono::microseconds(
                                               static_cast<int64_t>((f.pts - first) * 100 / 9 / kSpeed)));
        es_data_packet p{};
        p.chn = 0;
        p.type = f.codec == TS_CODEC_AAC ? ES_TYPE_AAC : f.key ? ES_TYPE_H264_KEY : ES_TYPE_H264;
        p.pts = (f.pts + shift) * 100 / 9;
        p.data[0] = const_cast<uint8_t *>(f.data.data());
        p.len[0] = static_cast<int32_t>(f.data.size());
        if (feed)
            srtcore_data_feed(&p);
    }
}

// Ours. Its second pass's stream lands in *pass2.
Run run_ours(const std::vector<ClipFrame> &frames, const std::string &out, std::vector<uint8_t> *pass2,
             Run *cold) {
    Run r;
    const int port = e2e::free_port();
    Proc rx;
    if (!rx.start({"srt-live-transmit", "-q", listener_url(port), "file://con"}, out))
        return r;
    wait_until_ms([&] { return udp_port_bound(port); }, 5000);
    SrtCoreSettings st;
    st.hostname = "127.0.0.1";
    st.port = port;
    st.video_codec = 2;
    st.audio_enabled = 1;
    st.peer_latency_ms = 120;
    srtcore_Init();
    srtcore_caller_push_init(&st);
    SrtCoreStatus status{};
    srtcore_caller_push_get_status(&status);
    if (status.status != 1) {
        fprintf(stderr, "the caller did not connect\n");
        srtcore_caller_push_uninit();
        srtcore_Exit();
        return r;
    }
    double c0 = bench::process_cpu();
    feed_pass(frames, 0);
    long size1 = wait_settled(out);
    cold->cpu = bench::process_cpu() - c0;
    cold->mbit = size1 * 8 / 1e6;

    c0 = bench::process_cpu();
    const auto t0 = Clock::now();
    feed_pass(frames, clip_span(frames));
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    long size2 = wait_settled(out);
    // The settling wait is idle time of ours; what it costs stays in the figure.
    r.cpu = bench::process_cpu() - c0;
    r.mbit = (size2 - size1) * 8 / 1e6;
    // The same pass and wait with nothing fed: what this program spends on
    // its pacing and polling, the part of ours the reference's UDP sender
    // keeps out of the relay's figure.
    const double p0 = thread_cpu();
    feed_pass(frames, 0, false);
    wait_settled(out);
    r.pacing = thread_cpu() - p0;
    srtcore_caller_push_uninit();
    srtcore_Exit();
    rx.stop();
    std::vector<uint8_t> all = read_file(out);
    pass2->assign(all.begin() + std::min<long>(size1, static_cast<long>(all.size())), all.end());
    return r;
}

void udp_pass(int port, const std::vector<uint8_t> &ts, double bytes_per_s) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto t0 = Clock::now();
    for (size_t off = 0; off < ts.size(); off += 1316) {
        std::this_thread::sleep_until(t0 + std::chrono::microseconds(static_cast<int64_t>(off / bytes_per_s * 1e6)));
        size_t n = std::min<size_t>(1316, ts.size() - off);
        sendto(s, ts.data() + off, n, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
    close(s);
}

// The reference relay carrying ts twice at the given byte rate; the second
// pass is measured.
Run run_reference(const std::vector<uint8_t> &ts, double bytes_per_s, const std::string &out) {
    Run r;
    const int port = e2e::free_port(), udp = e2e::free_port();
    Proc rx, relay;
    if (!rx.start({"srt-live-transmit", "-q", listener_url(port), "file://con"}, out))
        return r;
    wait_until_ms([&] { return udp_port_bound(port); }, 5000);
    if (!relay.start({"srt-live-transmit", "-q", "udp://127.0.0.1:" + std::to_string(udp),
                      "srt://127.0.0.1:" + std::to_string(port)},
                     ""))
        return r;
    wait_until_ms([&] { return udp_port_bound(udp); }, 5000);
    // The relay connects its output before it reads; give it the moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    udp_pass(udp, ts, bytes_per_s);
    long size1 = wait_settled(out);
    const double c0 = bench::pid_cpu(relay.pid);
    const auto t0 = Clock::now();
    udp_pass(udp, ts, bytes_per_s);
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    long size2 = wait_settled(out);
    r.cpu = bench::pid_cpu(relay.pid) - c0;
    r.mbit = (size2 - size1) * 8 / 1e6;
    relay.stop();
    rx.stop();
    return r;
}

} // namespace

int srt_bench_core() {
    TempDir dir;
    const std::string clip = dir.file("clip.ts");
    if (!run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=48000", "-t", "20", "-c:v", "libx264", "-preset", "veryfast",
                     "-b:v", "4M", "-maxrate", "4M", "-bufsize", "2M", "-g", "30", "-pix_fmt", "yuv420p", "-c:a", "aac",
                     "-b:a", "128k", "-ac", "2", "-f", "mpegts", clip})) {
        fprintf(stderr, "ffmpeg could not make the source stream\n");
        return 1;
    }
    // The engine and the demuxer that splits the clip talk on standard
    // output; the table alone goes there.
    fflush(stdout);
    int saved = dup(1);
    int nul = open("/dev/null", O_WRONLY);
    dup2(nul, 1);
    srt_hold_library();
    const std::vector<ClipFrame> frames = clip_frames(clip);
    std::vector<double> ours, ref, ours_mbit, ref_mbit, cold, ours_work;
    for (int i = 0; i < 3 && !frames.empty(); i++) {
        std::vector<uint8_t> pass2;
        Run c;
        Run o = run_ours(frames, dir.file("ours.ts"), &pass2, &c);
        if (o.mbit <= 0 || c.mbit <= 0)
            break;
        ours.push_back(o.cpu / o.mbit);
        ours_work.push_back((o.cpu - o.pacing) / o.mbit);
        ours_mbit.push_back(o.mbit);
        cold.push_back(c.cpu / c.mbit);
        Run f = run_reference(pass2, o.mbit * 1e6 / 8 / o.seconds, dir.file("ref.ts"));
        if (f.mbit <= 0)
            break;
        ref.push_back(f.cpu / f.mbit);
        ref_mbit.push_back(f.mbit);
    }
    fflush(stdout);
    dup2(saved, 1);
    close(nul);
    close(saved);
    if (ours.empty() || ref.empty()) {
        fprintf(stderr, "no figures: the clip, srt-live-transmit or the connection failed\n");
        return 1;
    }
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    const double o = bench::median(ours), r = bench::median(ref);
    printf("SRT caller push: H.264 1280x720 30 fps ~4 Mbit/s + AAC, 20 s at %.0fx real time; %u cores, load %.2f\n",
           kSpeed, std::thread::hardware_concurrency(), load[0]);
    printf("  %-46s %8.1f Mbit %10.5f cpu-s/Mbit\n", "vidcore srtcore_data_feed -> caller push", bench::median(ours_mbit),
           o);
    printf("  %-46s %8.1f Mbit %10.5f cpu-s/Mbit\n", "srt-live-transmit udp:// -> srt:// relay", bench::median(ref_mbit), r);
    printf("  %-46s %8s      %10.5f cpu-s/Mbit (ring pages first touched)\n", "vidcore, first pass", "",
           bench::median(cold));
    printf("  ratio vidcore / srt-live-transmit %22.2f                 (target <= 1.5)\n", r > 0 ? o / r : 0.0);
    // The same work on both sides: the relay's figure holds no sender, so
    // ours is also taken without this program's pacing and settling wait.
    const double w = bench::median(ours_work);
    printf("  %-46s %8s      %10.5f cpu-s/Mbit (pacing and settling wait of this program taken out)\n",
           "vidcore, the push's own threads and feed", "", w);
    printf("  ratio vidcore (own work) / srt-live-transmit %11.2f                 (target <= 1.5; the same work on both sides)\n",
           r > 0 ? w / r : 0.0);
    return 0;
}
