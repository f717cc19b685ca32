// RTSP serving: N concurrent RTSP/TCP clients (1, 10, 50 by default) read
// the video of the main stream (H.264 1280x720, 30 fps, set to 4 Mbit/s) of
// vidcore and of a GStreamer RTSP server (bench/gst_rtsp_server.py, one
// shared x264 pipeline of the same size, rate and key interval, at the
// bitrate vidcore really delivers, measured first) on this machine.
//
// Figures, for each server and N:
//  - processor time of the server process per delivered megabit: all of
//    it (capture and encoding included: vidcore also encodes its sub stream
//    and audio), and the part serving costs, the extra processor time per
//    extra megabit against the single-client run (encoding cancels out);
//  - the lag of the slowest client: for every picture all clients received
//    inside the window, how much later the last client had it than the
//    first (mean and worst), and the slowest client's pictures per second.
// Then vidcore's capture-to-picture latency of the main and the sub stream,
// over TCP and over UDP: ffmpeg decodes the stream at the client, the
// burnt-in frame counter n of each decoded picture tells when it was
// captured (frame n is drawn at E + n/30 s on the monotonic clock, E a whole
// second), so the latency is (arrival - n/30 s) mod 1 s. vidcore, started
// with VIDCORE_STAGE_TRACE, stamps each picture on its way (out of the
// encoder, handed to the RTSP output, written to the socket), which splits
// the figure into stages.
//
// The test pattern compresses far below the 4 Mbit/s the main stream is
// set to, and at 10 and 50 clients the serving cost then drowns in the
// encoders' own variation. So the same client counts are run once more at
// the set rate: a 4 Mbit/s clip (H.264 1280x720 30 fps, AAC) is fed in this
// process to vidcore's RTSP server (rtsp_server_create and
// rtsp_server_data_feed, the packets handed on at their own pace as the
// frame distributor hands them), and GStreamer's server serves the same
// clip's video without encoding (filesrc, tsdemux, h264parse, held to the
// clock). vidcore's figure is the processor time of its serving threads
// alone (the RTSP kit's event loop, the session's sender, the feed's copy
// into the ring): this process's time less the client threads' and the
// main thread's. GStreamer's is its whole process, which also reads and
// demultiplexes the file; the serving cost of both is the extra processor
// time per extra megabit against the single-client run, in which that
// cancels: the same work on both sides.
//
// usage: rtsp_bench [seconds per run (5)] [client counts (1 10 50)...]
#include "bench_util.h"
#include "child.h"
#include "fixture.h"
#include "hostroot.h"
#include "live.h"
#include "media.h"
#include "rtsp_client.h"
#include "vmp_test.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

using e2e::Json;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280, kHeight = 720, kFps = 30, kKbps = 4000, kKeyInt = 30;

int64_t mono_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

using e2e::Child;

// Milliseconds left before a deadline on the monotonic clock (ns).
int left_ms(int64_t deadline_ns) { return static_cast<int>(std::max<int64_t>(0, (deadline_ns - mono_ns()) / 1000000)); }

// Processor seconds (user + system, all threads) the process has used.
double cpu_seconds(pid_t pid) {
    std::ifstream in(fs_path("/proc/" + std::to_string(pid) + "/stat"));
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t p = stat.rfind(')');
    if (p == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(p + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    // After the name: state is field 3, utime 14, stime 15.
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14)
            utime = std::strtoull(f.c_str(), nullptr, 10);
        if (i == 15)
            stime = std::strtoull(f.c_str(), nullptr, 10);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Run {
    int clients = 0;
    int playing = 0;        // clients whose PLAY succeeded
    double seconds = 0;     // measured window
    double cpu = 0;         // server processor seconds in the window
    double mbit = 0;        // megabits all clients read in the window
    double lag_mean_ms = 0; // per picture: last client's arrival minus the first's
    double lag_max_ms = 0;
    double slowest_fps = 0; // pictures per second of the client that got the fewest
};

// The server's processor seconds so far; it is given the client threads (so
// that a server in this process can leave them out).
using ServerCpu = std::function<double(std::vector<std::thread> &clients)>;

ServerCpu process_of(pid_t pid) {
    return [pid](std::vector<std::thread> &) { return cpu_seconds(pid); };
}

// N clients play the video track over TCP; after a warm-up (every client has
// had its first key frame) one window is measured.
Run run_clients(const std::string &url, int port, int n, const ServerCpu &server_cpu, int window_ms) {
    Run r;
    r.clients = n;
    std::atomic<int> phase{0}; // 0 warm-up, 1 measuring, 2 stop
    std::atomic<int> ready{0}, playing{0};
    std::vector<uint64_t> bytes(n, 0);
    std::vector<std::unordered_map<uint32_t, int64_t>> frames(n);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            e2e::RtspClient c(port);
            bool ok = c.connected() && c.play_video_tcp(url, 15000) == 200;
            ++ready;
            if (!ok)
                return;
            ++playing;
            auto fn = [&](int ch, const uint8_t *p, size_t len) {
                if (phase.load(std::memory_order_relaxed) != 1 || ch != 0)
                    return;
                bytes[i] += len + 4;
                e2e::RtpHeader h;
                if (e2e::rtp_header(p, len, &h) && h.marker)
                    frames[i].emplace(h.timestamp, mono_ns());
            };
            while (phase.load() < 2)
                if (!c.read_media(100, fn))
                    break;
        });
    for (int i = 0; i < 300 && ready.load() < n; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    double cpu0 = server_cpu(threads);
    int64_t t0 = mono_ns();
    phase = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(window_ms));
    phase = 2;
    int64_t t1 = mono_ns();
    double cpu1 = server_cpu(threads);
    for (auto &t : threads)
        t.join();
    r.playing = playing.load();
    r.seconds = static_cast<double>(t1 - t0) / 1e9;
    r.cpu = cpu1 - cpu0;
    uint64_t total = 0;
    for (uint64_t b : bytes)
        total += b;
    r.mbit = static_cast<double>(total) * 8 / 1e6;
    size_t fewest = SIZE_MAX;
    for (auto &f : frames)
        fewest = std::min(fewest, f.size());
    r.slowest_fps = n ? static_cast<double>(fewest == SIZE_MAX ? 0 : fewest) / r.seconds : 0;
    // Pictures every client got.
    double sum = 0;
    int count = 0;
    for (const auto &kv : frames[0]) {
        int64_t lo = kv.second, hi = kv.second;
        bool all = true;
        for (int i = 1; i < n && all; ++i) {
            auto it = frames[i].find(kv.first);
            if (it == frames[i].end()) {
                all = false;
                break;
            }
            lo = std::min(lo, it->second);
            hi = std::max(hi, it->second);
        }
        if (!all)
            continue;
        double ms = static_cast<double>(hi - lo) / 1e6;
        sum += ms;
        r.lag_max_ms = std::max(r.lag_max_ms, ms);
        ++count;
    }
    r.lag_mean_ms = count ? sum / count : 0;
    return r;
}

void print_run(const char *who, const Run &r) {
    std::printf("  %-9s N=%-3d playing %-3d %7.1f Mbit/s  cpu %5.2f s/s  %8.4f cpu-s/Mbit  lag mean %6.2f ms "
                "worst %6.2f ms  slowest %5.1f fps\n",
                who, r.clients, r.playing, r.mbit / r.seconds, r.cpu / r.seconds, r.mbit > 0 ? r.cpu / r.mbit : 0,
                r.lag_mean_ms, r.lag_max_ms, r.slowest_fps);
}

// Extra processor time per extra megabit against the single-client run.
double serving_cost(const Run &one, const Run &many) {
    double dm = many.mbit / many.seconds - one.mbit / one.seconds;
    double dc = many.cpu / many.seconds - one.cpu / one.seconds;
    return dm > 0 ? dc / dm : 0;
}

double percentile(std::vector<double> v, double q) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

// One stream's pictures as the client decoded them, and the stamps vidcore
// took of each on its way (stage_trace.h).
struct Latency {
    std::string stream, transport;
    int pictures = 0, unreadable = 0, traced = 0;
    std::vector<double> total, encode, distribute, rtsp_out, client; // ms
};

struct Stamps {
    int64_t encoded_ns = 0, to_rtsp_ns = 0, sent_ns = 0;
};

// Reads the stamps of channel chn written since offset: capture time (us) ->
// the stamps of that picture.
std::unordered_map<int64_t, Stamps> read_stamps(const std::string &path, std::streamoff offset, int chn) {
    std::ifstream in(path);
    in.seekg(offset);
    std::unordered_map<uint32_t, int64_t> capture_of_seq;
    std::unordered_map<int64_t, Stamps> out;
    std::string line;
    while (std::getline(in, line)) {
        int stage = 0, c = -1;
        unsigned seq = 0;
        long long cap = 0, t = 0;
        if (std::sscanf(line.c_str(), "%d %d %u %lld %lld", &stage, &c, &seq, &cap, &t) != 5 || c != chn)
            continue;
        if (stage == 1) {
            capture_of_seq[seq] = cap;
            out[cap].encoded_ns = t;
            continue;
        }
        auto it = capture_of_seq.find(seq);
        if (it == capture_of_seq.end())
            continue;
        Stamps &st = out[it->second];
        (stage == 2 ? st.to_rtsp_ns : st.sent_ns) = t;
    }
    return out;
}

std::streamoff file_size(const std::string &path) {
    std::ifstream in(path, std::ios::ate);
    return in ? static_cast<std::streamoff>(in.tellg()) : 0;
}

// Capture-to-picture latency of one vidcore stream, decoded by ffmpeg.
Latency latency(const std::string &url, const std::string &stream, const std::string &transport, int width,
                int height, int chn, const std::string &trace, int frames) {
    Latency r;
    r.stream = stream;
    r.transport = transport;
    std::streamoff offset = file_size(trace);
    Child ff;
    // ffmpeg's default constant-rate output holds back about seven pictures
    // when the session also has an audio track (it fills the gap to the
    // audio's start time); passthrough hands each picture on as decoded.
    // The raw picture writer is an encoder too, frame-threaded by default,
    // which holds one more picture: one thread on both sides.
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-fflags", "nobuffer", "-flags", "low_delay",
                                     "-threads", "1", "-rtsp_transport", transport, "-i", url, "-fps_mode",
                                     "passthrough", "-an", "-frames:v", std::to_string(frames), "-threads", "1",
                                     "-f", "rawvideo", "-pix_fmt", "gray", "pipe:1"};
    if (!ff.start(args)) {
        std::printf("latency: ffmpeg did not start\n");
        return r;
    }
    std::vector<uint8_t> y(static_cast<size_t>(width) * height);
    std::vector<std::pair<int64_t, int64_t>> decoded; // capture, arrival (ns)
    int frame = 0;
    int64_t deadline = mono_ns() + (frames / kFps + 20) * 1000000000LL;
    while (frame < frames && ff.read_exact(y.data(), y.size(), left_ms(deadline))) {
        int64_t at = mono_ns();
        uint32_t n = 0;
        // The first pictures come out in a burst after ffmpeg's stream probe.
        if (frame++ < 90)
            continue;
        if (vmp_test_read_counter(y.data(), width, height, width, &n) != 0) {
            ++r.unreadable;
            continue;
        }
        int64_t captured = static_cast<int64_t>(n) * 1000000000LL / kFps;
        int64_t lat = ((at - captured) % 1000000000LL + 1000000000LL) % 1000000000LL;
        decoded.emplace_back(at - lat, at);
    }
    ff.stop();
    auto stamps = read_stamps(trace, offset, chn);
    auto ms = [](int64_t a, int64_t b) { return static_cast<double>(b - a) / 1e6; };
    for (const auto &d : decoded) {
        r.total.push_back(ms(d.first, d.second));
        auto it = stamps.find(d.first / 1000);
        if (it == stamps.end() || !it->second.encoded_ns || !it->second.to_rtsp_ns || !it->second.sent_ns)
            continue;
        const Stamps &st = it->second;
        ++r.traced;
        r.encode.push_back(ms(d.first, st.encoded_ns));
        r.distribute.push_back(ms(st.encoded_ns, st.to_rtsp_ns));
        r.rtsp_out.push_back(ms(st.to_rtsp_ns, st.sent_ns));
        r.client.push_back(ms(st.sent_ns, d.second));
    }
    r.pictures = static_cast<int>(r.total.size());
    return r;
}

void print_latency(const Latency &r, bool target) {
    if (r.total.empty()) {
        std::printf("  %-14s %-4s no picture decoded\n", r.stream.c_str(), r.transport.c_str());
        return;
    }
    bool met = percentile(r.total, 0.5) <= 50 && percentile(r.total, 0.99) <= 80;
    std::printf("  %-14s %-4s %5d %7.1f %7.1f %7.1f %7.1f  | %7.1f %7.1f %7.1f %7.1f  | %s\n", r.stream.c_str(),
                r.transport.c_str(), r.pictures, percentile(r.total, 0.5), percentile(r.total, 0.9),
                percentile(r.total, 0.99), percentile(r.total, 1.0), percentile(r.encode, 0.5),
                percentile(r.distribute, 0.5), percentile(r.rtsp_out, 0.5), percentile(r.client, 0.5),
                target ? (met ? "median <= 50, p99 <= 80: met" : "median <= 50, p99 <= 80: NOT met") : "-");
}

double clock_seconds(clockid_t id) {
    timespec ts{};
    if (clock_gettime(id, &ts) != 0)
        return 0;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// This process's processor time less its client threads' and the calling
// (main) thread's: the RTSP server's threads and the feed.
double serving_threads_cpu(std::vector<std::thread> &clients) {
    double cpu = bench::process_cpu() - clock_seconds(CLOCK_THREAD_CPUTIME_ID);
    for (auto &t : clients) {
        clockid_t id;
        if (pthread_getcpuclockid(t.native_handle(), &id) == 0)
            cpu -= clock_seconds(id);
    }
    return cpu;
}

// The GStreamer reference server (encoding, or serving clip when one is
// named); false when it did not come up.
bool start_gst(Child &gst, int port, int kbps, const std::string &clip = "") {
    std::vector<std::string> argv = {"/usr/bin/python3",      RTSP_BENCH_GST_SERVER,   std::to_string(port),
                                     std::to_string(kWidth),  std::to_string(kHeight), std::to_string(kFps),
                                     std::to_string(kbps),    std::to_string(kKeyInt)};
    if (!clip.empty())
        argv.push_back(clip);
    if (!gst.start(argv))
        return false;
    char line[256] = "";
    size_t got = 0;
    int64_t deadline = mono_ns() + 15000000000LL;
    while (got < sizeof line - 1 && !std::strchr(line, '\n') && gst.read_exact(line + got, 1, left_ms(deadline)))
        line[++got] = 0;
    return std::strncmp(line, "ready", 5) == 0;
}

// The client counts again at the set 4 Mbit/s: the clip fed in process to
// vidcore's RTSP server, GStreamer serving the same clip. The clip outlasts
// every run of GStreamer's, which plays it once from its start.
void clip_runs(int seconds, const std::vector<int> &counts) {
    char tmpl[] = "/tmp/rtspbenchXXXXXX";
    if (!mkdtemp(tmpl)) {
        std::printf("\nno 4 Mbit/s runs: no temporary directory\n");
        return;
    }
    const std::string dir = tmpl, clip = dir + "/clip.ts";
    std::vector<bench::Packet> packets;
    double clip_mbit = 0;
    if (!bench::make_4mbit_clip(clip, 60) || !bench::read_packets(clip, &packets, &clip_mbit, true)) {
        std::printf("\nno 4 Mbit/s runs: the clip could not be made\n");
        return;
    }
    Json rtsp = Json::array({Json{{"switch", 1},
                                  {"name", "live/av0"},
                                  {"stream_id", 0},
                                  {"venctype", 0},
                                  {"aenctype", 0},
                                  {"sample_rate", 48000},
                                  {"framerate", kFps},
                                  {"url", ""}}});
    const int port = e2e::free_port();
    rtsp_server_create(rtsp, port);
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        const int64_t span = bench::packets_span_us(packets);
        for (int64_t shift = 0; !stop.load(); shift += span)
            bench::feed_at_pace(packets, rtsp_server_data_feed, shift, &stop);
    });
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/live/av0";
    std::vector<Run> vr, gr;
    for (int n : counts)
        vr.push_back(run_clients(url, port, n, serving_threads_cpu, seconds * 1000));
    stop = true;
    feeder.join();
    rtsp_server_destroy();

    Child gst;
    const int gport = e2e::free_port();
    const bool gst_ok = start_gst(gst, gport, kKbps, clip);
    const std::string gurl = "rtsp://127.0.0.1:" + std::to_string(gport) + "/live";
    if (gst_ok)
        for (int n : counts)
            gr.push_back(run_clients(gurl, gport, n, process_of(gst.pid()), seconds * 1000));
    gst.stop();
    std::string out;
    e2e::run_program({"rm", "-rf", dir}, &out);

    std::printf("\nAt the set rate: a %.1f Mbit/s clip (H.264 %dx%d %d fps + AAC) fed in process to vidcore's RTSP "
                "server at its own pace,\nGStreamer serving the same clip's video (no encoding); %d s windows after a "
                "2 s warm-up.\nvidcore: its serving threads alone (event loop, sender, the feed's copy); GStreamer: "
                "its whole process (reading and demultiplexing the file too)\n",
                clip_mbit * 1e6 / static_cast<double>(bench::packets_span_us(packets)), kWidth, kHeight, kFps,
                seconds);
    for (size_t i = 0; i < vr.size(); ++i) {
        print_run("vidcore", vr[i]);
        if (i < gr.size())
            print_run("gstreamer", gr[i]);
    }
    std::printf("  per delivered megabit (GStreamer's figure holds its file reading too):\n");
    for (size_t i = 0; i < vr.size() && i < gr.size(); ++i) {
        const double cv = vr[i].mbit > 0 ? vr[i].cpu / vr[i].mbit : 0, cg = gr[i].mbit > 0 ? gr[i].cpu / gr[i].mbit : 0;
        std::printf("  N=%-3d vidcore %.5f cpu-s/Mbit  GStreamer %.5f cpu-s/Mbit  ratio vidcore / GStreamer %6.2f\n",
                    vr[i].clients, cv, cg, cg > 0 ? cv / cg : 0);
    }
    std::printf("  serving cost, extra processor time per extra megabit against N=1 (what the file costs GStreamer "
                "cancels):\n");
    for (size_t i = 1; i < vr.size(); ++i) {
        const double sv = serving_cost(vr[0], vr[i]);
        std::printf("  N=%-3d vidcore %.5f cpu-s/Mbit", vr[i].clients, sv);
        if (i < gr.size()) {
            const double sg = serving_cost(gr[0], gr[i]);
            if (sv > 0 && sg > 0)
                std::printf("  GStreamer %.5f cpu-s/Mbit  ratio vidcore / GStreamer %6.2f", sg, sv / sg);
            else
                std::printf("  GStreamer %.5f cpu-s/Mbit  ratio: below the noise", sg);
            if (vr[i].clients > 1 && gr[i].lag_mean_ms > 0 && gr[i].lag_max_ms > 0)
                std::printf("  slowest-client lag mean %6.2f worst %6.2f", vr[i].lag_mean_ms / gr[i].lag_mean_ms,
                            vr[i].lag_max_ms / gr[i].lag_max_ms);
        }
        std::printf("\n");
    }
    if (!gst_ok)
        std::printf("  (the GStreamer reference server did not start: vidcore figures only)\n");
}

} // namespace

int main(int argc, char **argv) {
    int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<int> counts;
    for (int i = 2; i < argc; ++i)
        if (std::atoi(argv[i]) > 0)
            counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts = {1, 10, 50};
    if (std::find(counts.begin(), counts.end(), 1) == counts.end())
        counts.insert(counts.begin(), 1); // the reference for the serving cost

    e2e::Options opt;
    opt.start_websvc = false;
    opt.edits.push_back({"video_setup", [](Json &v) {
                             v["venc"][0]["width"] = kWidth;
                             v["venc"][0]["height"] = kHeight;
                             v["venc"][0]["framerate"] = kFps;
                             v["venc"][0]["bitrate"] = kKbps * 1000;
                             v["venc"][0]["keyinterval"] = kKeyInt;
                             v["venc"][0]["codec"]["selected_id"] = 0;
                         }});
    e2e::Device dev(opt);
    int vport = dev.port("rtsp");
    // vidcore stamps each picture's way through it into this file.
    std::string trace = dev.root() + "/stage_trace.log";
    setenv("VIDCORE_STAGE_TRACE", trace.c_str(), 1);
    if (!dev.start()) {
        std::fprintf(stderr, "vidcore did not start\n%s\n", dev.log().c_str());
        return 1;
    }
    std::string vurl = "rtsp://127.0.0.1:" + std::to_string(vport) + "/live/av0";

    // The test pattern compresses far below the configured 4 Mbit/s; the
    // reference encodes a moving pattern at the rate vidcore really
    // delivers, so both servers move about as many bytes.
    Run calib = run_clients(vurl, vport, 1, process_of(dev.pid()), 3000);
    int ref_kbps = std::max(100, static_cast<int>(calib.mbit / calib.seconds * 1000));

    int gport = e2e::free_port();
    Child gst;
    std::string gurl = "rtsp://127.0.0.1:" + std::to_string(gport) + "/live";
    bool gst_ok = start_gst(gst, gport, ref_kbps);
    if (!gst_ok)
        std::printf("the GStreamer reference server did not start (python3-gi, gir1.2-gst-rtsp-server-1.0, "
                    "gstreamer1.0-plugins-ugly); vidcore figures only\n");

    std::printf("RTSP/TCP clients reading the video track: H.264 %dx%d %d fps, vidcore set to %d kbit/s (delivers %d),\n"
                "GStreamer x264enc at %d kbit/s; %d s windows after a 2 s warm-up\n",
                kWidth, kHeight, kFps, kKbps, ref_kbps, ref_kbps, seconds);
    std::vector<Run> vr, gr;
    for (int n : counts) {
        vr.push_back(run_clients(vurl, vport, n, process_of(dev.pid()), seconds * 1000));
        print_run("vidcore", vr.back());
        if (gst_ok) {
            gr.push_back(run_clients(gurl, gport, n, process_of(gst.pid()), seconds * 1000));
            print_run("gstreamer", gr.back());
        }
    }
    if (gst_ok) {
        std::printf("\nvidcore / GStreamer (below 1: vidcore does better):\n");
        for (size_t i = 0; i < vr.size(); ++i) {
            const Run &v = vr[i], &g = gr[i];
            double cv = v.mbit > 0 ? v.cpu / v.mbit : 0, cg = g.mbit > 0 ? g.cpu / g.mbit : 0;
            std::printf("  N=%-3d cpu per Mbit (all) %6.2f", v.clients, cg > 0 ? cv / cg : 0);
            if (i > 0) {
                double sv = serving_cost(vr[0], v), sg = serving_cost(gr[0], g);
                if (sv > 0 && sg > 0)
                    std::printf("  serving cpu per extra Mbit %6.2f (%.4f vs %.4f cpu-s/Mbit)", sv / sg, sv, sg);
                else
                    std::printf("  serving cpu per extra Mbit: below the noise (%.4f vs %.4f cpu-s/Mbit)", sv, sg);
            }
            if (v.clients > 1)
                std::printf("  slowest-client lag mean %6.2f worst %6.2f", g.lag_mean_ms > 0 ? v.lag_mean_ms / g.lag_mean_ms : 0,
                            g.lag_max_ms > 0 ? v.lag_max_ms / g.lag_max_ms : 0);
            std::printf("\n");
        }
        std::printf("  (cpu per Mbit (all) counts capture and encoding too; vidcore also encodes its sub stream and "
                    "audio,\n   GStreamer only this stream)\n");
    }
    gst.stop();

    // Sub stream as the factory settings have it.
    Json video = dev.read_doc("video_setup");
    int sub_w = video["venc"][1].value("width", 640), sub_h = video["venc"][1].value("height", 360);
    std::string surl = "rtsp://127.0.0.1:" + std::to_string(vport) + "/sub/av";
    char main_name[32], sub_name[32];
    std::snprintf(main_name, sizeof main_name, "main %dx%d", kWidth, kHeight);
    std::snprintf(sub_name, sizeof sub_name, "sub %dx%d", sub_w, sub_h);
    const int frames = 90 + 10 * kFps;
    // Other work on the machine shows in the tails: say how busy it was.
    std::string load;
    std::getline(std::ifstream(fs_path("/proc/loadavg")), load);
    load = load.substr(0, load.find(' ', load.find(' ', load.find(' ') + 1) + 1)); // 1, 5, 15 minutes
    std::vector<Latency> lat;
    lat.push_back(latency(vurl, main_name, "tcp", kWidth, kHeight, 0, trace, frames));
    lat.push_back(latency(vurl, main_name, "udp", kWidth, kHeight, 0, trace, frames));
    lat.push_back(latency(surl, sub_name, "tcp", sub_w, sub_h, 1, trace, frames));
    lat.push_back(latency(surl, sub_name, "udp", sub_w, sub_h, 1, trace, frames));
    std::printf("\ncapture to decoded picture at the client (ffmpeg low_delay, one thread, passthrough frame timing;\n"
                "pictures after the first 90 with a readable counter; load average before: %s), in ms:\n"
                "  %-14s %-4s %5s %7s %7s %7s %7s  | %7s %7s %7s %7s  | target (main, tcp)\n",
                load.c_str(), "stream", "", "pics", "median", "p90", "p99", "worst", "encode", "distrib", "rtsp out",
                "client");
    for (size_t i = 0; i < lat.size(); ++i)
        print_latency(lat[i], i == 0);
    int unreadable = 0, untraced = 0;
    for (const auto &l : lat) {
        unreadable += l.unreadable;
        untraced += l.pictures - l.traced;
    }
    std::printf(
        "  (latency = arrival on ffmpeg's output - capture time; the counter n of each picture is drawn at E + n/%d s\n"
        "   on the monotonic clock, E a whole second, so capture = arrival - ((arrival - n/%d s) mod 1 s).\n"
        "   Stage medians, from vidcore's stamps of the same pictures: encode = capture to the coded picture out of\n"
        "   the encoder (drawing and scaling included), distrib = to its hand-over to the RTSP output, rtsp out =\n"
        "   to its bytes written to the socket, client = to the decoded picture on ffmpeg's output. ffmpeg's\n"
        "   H.264 parser closes a picture only when the first packet of the next one arrives, so the client\n"
        "   stage holds one frame interval (%.1f ms) on top of the decoding.\n"
        "   %d pictures without a readable counter, %d decoded pictures without stamps.)\n",
        kFps, kFps, 1000.0 / kFps, unreadable, untraced);
    dev.stop();
    unsetenv("VIDCORE_STAGE_TRACE");
    clip_runs(seconds, counts);
    return 0;
}
