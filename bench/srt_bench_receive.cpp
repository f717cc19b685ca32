// SRT receive path: video frames per processor second, against ffmpeg
// receiving the same push.
//
// A 10 s stream (H.264 1280x720 30 fps at ~4 Mbit/s, B-frames, a key frame
// every second, AAC 48 kHz stereo) is made once with ffmpeg. Each run pushes
// it in real time with `ffmpeg -re -i clip.ts -c copy -f mpegts srt://...`:
//  - ours: a plain libsrt listener in this program accepts the push and hands
//    every message to srt_demux_feed; the processor time of that receiving
//    thread (receive calls and demultiplexing) counts, and, beside it, that
//    of the whole process (libsrt's own threads included);
//  - theirs: `ffmpeg -i srt://...?mode=listener -c copy -f null -`, its
//    processor time (user + system) from getrusage of the child.
// Frames: the video frames our path delivered, and the video packets of the
// clip for ffmpeg. Each figure is the median of three runs.
// The receiving thread alone against ffmpeg's whole process counts unlike
// things; the last rows count the same on both sides: every thread of the
// process doing the work, less what it spends idle. Ours: the process's
// time over the receive less its idle rate (measured with the listener
// open before the push) over as long; ffmpeg's: its whole time less what
// it had spent when the push began (start-up and listening).
//
// (srt_bench runs it; the number of runs is its argument)
#include "srt_bench.h"

#include "bench_util.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <netinet/in.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <srt/srt.h>

#include "srt_receive.h"

namespace {

double cpu_of(clockid_t id) {
    timespec ts;
    clock_gettime(id, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Standard output of a program run to its end.
std::string capture(const std::vector<std::string> &argv) {
    int fds[2];
    if (pipe(fds) != 0) return "";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char *> a;
        for (const auto &s : argv) a.push_back(const_cast<char *>(s.c_str()));
        a.push_back(nullptr);
        execvp(a[0], a.data());
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof(buf))) > 0;) out.append(buf, (size_t)n);
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    return out;
}

int run_quiet(const std::vector<std::string> &argv) {
    pid_t pid = bench::spawn(argv);
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) != pid) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

int free_udp_port() {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    int port = -1;
    if (bind(s, (sockaddr *)&a, sizeof(a)) == 0 && getsockname(s, (sockaddr *)&a, &len) == 0) port = ntohs(a.sin_port);
    close(s);
    return port;
}

std::vector<std::string> pusher(const std::string &clip, int port) {
    return {"ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-i", clip, "-c", "copy", "-f", "mpegts",
            "srt://127.0.0.1:" + std::to_string(port) + "?pkt_size=1316"};
}

struct Ours {
    double thread_cpu = -1, process_cpu = -1, work_cpu = -1;
    long frames = 0;
};

struct Theirs {
    double total = -1, work = -1;
};

Ours run_ours(const std::string &clip) {
    Ours r;
    const int port = free_udp_port();
    SRTSOCKET ls = srt_create_socket();
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (srt_bind(ls, (sockaddr *)&a, sizeof(a)) < 0 || srt_listen(ls, 1) < 0) {
        fprintf(stderr, "srt listen: %s\n", srt_getlasterror_str());
        srt_close(ls);
        return r;
    }
    std::atomic<long> frames{0};
    SrtRx *rx = srt_demux_create([&frames](const SrtCoreFrame &f) {
        if (f.frame_type != SRTCORE_FRAME_AAC) frames++;
    });
    // What the process spends with the listener open and nothing to do.
    const double i0 = cpu_of(CLOCK_PROCESS_CPUTIME_ID);
    const auto w0 = std::chrono::steady_clock::now();
    usleep(500000);
    const double idle_rate =
        (cpu_of(CLOCK_PROCESS_CPUTIME_ID) - i0) /
        std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    const pid_t push = bench::spawn(pusher(clip, port));
    std::thread receiver([&] {
        sockaddr_storage peer;
        int plen = sizeof(peer);
        SRTSOCKET s = srt_accept(ls, (sockaddr *)&peer, &plen);
        if (s == SRT_INVALID_SOCK) return;
        const double t0 = cpu_of(CLOCK_THREAD_CPUTIME_ID), p0 = cpu_of(CLOCK_PROCESS_CPUTIME_ID);
        const auto wall0 = std::chrono::steady_clock::now();
        char buf[1500];
        for (int n; (n = srt_recvmsg(s, buf, sizeof(buf))) > 0;) srt_demux_feed(rx, (const uint8_t *)buf, n);
        r.thread_cpu = cpu_of(CLOCK_THREAD_CPUTIME_ID) - t0;
        r.process_cpu = cpu_of(CLOCK_PROCESS_CPUTIME_ID) - p0;
        r.work_cpu = r.process_cpu -
                     idle_rate * std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        srt_close(s);
    });
    if (bench::wait_cpu(push, 60) < 0) fprintf(stderr, "the pusher failed\n");
    srt_close(ls);  // ends an accept that never got its pusher
    receiver.join();
    srt_demux_free(rx);
    r.frames = frames.load();
    return r;
}

Theirs run_theirs(const std::string &clip) {
    const int port = free_udp_port();
    const pid_t recv = bench::spawn({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i",
                              "srt://127.0.0.1:" + std::to_string(port) + "?mode=listener", "-c", "copy", "-f",
                              "null", "-"});
    usleep(700000);  // until it listens; a caller finding nobody fails at once
    // Its start-up and idle listening, before any data came.
    const double before = bench::pid_cpu(recv);
    const pid_t push = bench::spawn(pusher(clip, port));
    if (bench::wait_cpu(push, 60) < 0) fprintf(stderr, "the pusher failed\n");
    Theirs t;
    t.total = bench::wait_cpu(recv, 30);
    if (t.total > 0 && before > 0) t.work = t.total - before;
    return t;
}

}  // namespace

int srt_bench_receive(int runs) {

    signal(SIGPIPE, SIG_IGN);
    char tmpl[] = "/tmp/srt_bench_rx_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl, clip = dir + "/clip.ts";
    if (run_quiet({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                   "testsrc2=size=1280x720:rate=30", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                   "-t", "10", "-c:v", "libx264", "-preset", "veryfast", "-b:v", "4M", "-g", "30", "-c:a", "aac",
                   "-ac", "2", "-f", "mpegts", clip}) != 0) {
        fprintf(stderr, "ffmpeg could not make the clip\n");
        return 1;
    }
    // The clip's video packets: what ffmpeg receives.
    const long packets = atol(capture({"ffprobe", "-v", "error", "-select_streams", "v", "-count_packets",
                                       "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", clip})
                                   .c_str());
    // The demultiplexer prints the stream's tables and a summary to standard
    // output; only the table below belongs there.
    fflush(stdout);
    const int saved_stdout = dup(1);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    close(devnull);
    srt_startup();
    std::vector<double> ours_thread, ours_process, theirs, ours_work, theirs_work;
    long frames = 0;
    for (int i = 0; i < runs; ++i) {
        Ours o = run_ours(clip);
        if (o.thread_cpu > 0 && o.frames > 0) {
            ours_thread.push_back(o.frames / o.thread_cpu);
            ours_process.push_back(o.frames / o.process_cpu);
            if (o.work_cpu > 0) ours_work.push_back(o.frames / o.work_cpu);
            frames = o.frames;
        }
        const Theirs t = run_theirs(clip);
        if (t.total > 0 && packets > 0) theirs.push_back(packets / t.total);
        if (t.work > 0 && packets > 0) theirs_work.push_back(packets / t.work);
    }
    srt_cleanup();
    fflush(stdout);
    dup2(saved_stdout, 1);
    close(saved_stdout);

    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    printf("SRT receive path: H.264 1280x720 30 fps ~4 Mbit/s + AAC, 10 s pushed by ffmpeg -re; "
           "median of %d runs; %u cores, load %.2f\n",
           runs, std::thread::hardware_concurrency(), load[0]);
    printf("  %-46s %10s %10s\n", "", "frames", "frames/cpu-s");
    const double ot = bench::median(ours_thread), op = bench::median(ours_process), th = bench::median(theirs);
    printf("  %-46s %10ld %10.0f\n", "vidcore srt_demux_feed (receiving thread)", frames, ot);
    printf("  %-46s %10ld %10.0f\n", "vidcore srt_demux_feed (whole process)", frames, op);
    printf("  %-46s %10ld %10.0f\n", "ffmpeg -i srt:// -c copy -f null -", packets, th);
    printf("  ratio vidcore / ffmpeg, receiving thread  %8.2f   (target >= 1.0)\n", th > 0 ? ot / th : 0.0);
    printf("  ratio vidcore / ffmpeg, whole process     %8.2f   (for reference)\n", th > 0 ? op / th : 0.0);
    const double ow = bench::median(ours_work), tw = bench::median(theirs_work);
    printf("  the same on both sides: all threads of the process, less its idle time\n");
    printf("  %-46s %10ld %10.0f\n", "vidcore process less its idle rate", frames, ow);
    printf("  %-46s %10ld %10.0f\n", "ffmpeg process less start-up and listening", packets, tw);
    printf("  ratio vidcore / ffmpeg, same threads      %8.2f   (target >= 1.0)\n", tw > 0 ? ow / tw : 0.0);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
