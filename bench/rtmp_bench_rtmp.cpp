// The RTMP pusher's own processor time and system calls per delivered
// Mbit, against ffmpeg copying the same stream to the same nginx.
//
//  - vidcore: a device publishing its main stream (H.264 1280x720 30 fps,
//    AAC) to nginx, measured over a 10 s window once the push runs; the
//    same device with the target switched off over the same window; the
//    pusher's share is the difference. CPU from /proc/<pid>/stat, system
//    calls from /proc/<pid>/io (syscr + syscw), Mbit from the growth of
//    nginx's recording.
//  - reference: `ffmpeg -re -i clip.flv -c copy -f flv rtmp://...` with a
//    clip of the device's own stream (nginx's recording of the first run).
// Each figure is the median of three runs.
#include "rtmp_bench.h"

#include "bench_util.h"

#include "fixture.h"
#include "nginx_rtmp.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWindowS = 10;

struct Usage {
    double cpu = 0;     // s
    double syscalls = 0; // syscr + syscw
};

bool read_usage(pid_t pid, Usage *u) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    size_t close = line.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoul(field);
        if (i == 15)
            stime = std::stoul(field);
    }
    u->cpu = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    double value, calls = 0;
    while (io >> key >> value)
        if (key == "syscr:" || key == "syscw:")
            calls += value;
    u->syscalls = calls;
    return true;
}

bool wait_size(const std::string &path, off_t min, int timeout_s) {
    for (int i = 0; i < timeout_s * 10; ++i) {
        if (file_size(path) >= min)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

struct DeviceRun {
    Usage used;
    double threads_cpu = 0; // the pusher's own threads (sender, monitor)
    double mbit = 0;
};

double pusher_threads_cpu(pid_t pid) {
    return bench::pid_thread_cpu(pid, "rtmp_send") + bench::pid_thread_cpu(pid, "rtmp_monitor");
}

// One device, the target on or off, measured over the window.
bool device_run(e2e::NginxRtmp &nginx, bool on, const std::string &key, DeviceRun *out) {
    e2e::Options opt;
    opt.edits.push_back({"stream_setup", [&](e2e::Json &doc) {
                             doc["publish"] = e2e::Json::array({e2e::Json{{"switch", on ? 1 : 0},
                                                                          {"index", 1},
                                                                          {"show_index", 1},
                                                                          {"protocol", "RTMP"},
                                                                          {"url", nginx.url()},
                                                                          {"service", ""},
                                                                          {"key", key}}});
                         }});
    e2e::Device dev(opt);
    if (!dev.start())
        return false;
    const std::string rec = nginx.recorded(key);
    // Settled: the encoders running and, with the target on, the push
    // under way for a few seconds.
    if (on && !wait_size(rec, 200000, 60))
        return false;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    Usage a, b;
    const off_t s0 = file_size(rec);
    if (!read_usage(dev.pid(), &a))
        return false;
    const double t0 = pusher_threads_cpu(dev.pid());
    std::this_thread::sleep_for(std::chrono::seconds(kWindowS));
    if (!read_usage(dev.pid(), &b))
        return false;
    out->threads_cpu = pusher_threads_cpu(dev.pid()) - t0;
    out->mbit = double(file_size(rec) - s0) * 8 / 1e6;
    out->used = {b.cpu - a.cpu, b.syscalls - a.syscalls};
    dev.stop();
    return true;
}

} // namespace

int rtmp_bench_rtmp() {
    char tmpl[] = "/tmp/rtmpbenchXXXXXX";
    const std::string dir = mkdtemp(tmpl);
    e2e::NginxRtmp nginx;
    if (!nginx.start(dir + "/nginx")) {
        fprintf(stderr, "nginx did not start\n");
        return 1;
    }
    std::vector<double> ours_cpu, ours_threads, ours_calls, ref_cpu, ref_calls, ours_mbit, ref_mbit;
    const std::string clip = dir + "/clip.flv";
    for (int run = 0; run < 3; ++run) {
        DeviceRun on, off;
        const std::string key = "bench" + std::to_string(run);
        if (!device_run(nginx, true, key, &on) || !device_run(nginx, false, "off" + std::to_string(run), &off) ||
            on.mbit <= 0) {
            fprintf(stderr, "the device runs failed\n");
            return 1;
        }
        ours_cpu.push_back((on.used.cpu - off.used.cpu) / on.mbit);
        ours_threads.push_back(on.threads_cpu / on.mbit);
        ours_calls.push_back((on.used.syscalls - off.used.syscalls) / on.mbit);
        ours_mbit.push_back(on.mbit);
        if (run == 0) {
            std::string out;
            e2e::run_program({"cp", nginx.recorded(key), clip}, &out);
        }

        const std::string ref_key = "ref" + std::to_string(run);
        pid_t ff = bench::spawn({"ffmpeg", "-nostdin", "-v", "error", "-re", "-i", clip, "-c", "copy", "-f", "flv",
                                 nginx.url() + "/" + ref_key});
        std::atomic<bool> done{false};
        Usage last;
        std::thread poll([&] {
            while (!done) {
                Usage u;
                if (read_usage(ff, &u))
                    last = u;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        double cpu = bench::wait_cpu(ff, 120);
        done = true;
        poll.join();
        const double mbit = double(file_size(nginx.recorded(ref_key))) * 8 / 1e6;
        if (cpu < 0 || mbit <= 0) {
            fprintf(stderr, "the ffmpeg push failed\n");
            return 1;
        }
        ref_cpu.push_back(cpu / mbit);
        ref_calls.push_back(last.syscalls / mbit);
        ref_mbit.push_back(mbit);
    }
    nginx.stop();

    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    printf("RTMP push to nginx: the device's main stream (H.264 + AAC), %d s windows, %.1f Mbit per window "
           "(ffmpeg: %.1f Mbit clip); %u cores, load %s\n",
           kWindowS, bench::median(ours_mbit), bench::median(ref_mbit), std::thread::hardware_concurrency(),
           load.c_str());
    const double o = bench::median(ours_cpu), r = bench::median(ref_cpu);
    printf("  %-46s %10s %14s\n", "", "cpu-ms/Mbit", "syscr+w/Mbit");
    printf("  %-46s %10.2f %14.1f\n", "vidcore pusher (target on - off)", o * 1000, bench::median(ours_calls));
    printf("  %-46s %10.2f %14.1f\n", "ffmpeg -re -c copy -f flv rtmp://", r * 1000, bench::median(ref_calls));
    const double t = bench::median(ours_threads);
    printf("  %-46s %10.2f\n", "vidcore pusher threads alone (sender, monitor)", t * 1000);
    printf("  ratio vidcore (on - off) / ffmpeg (cpu)        %10.2f   (target <= 1.5)\n", r > 0 ? o / r : 0.0);
    printf("  ratio vidcore (its threads) / ffmpeg (cpu)     %10.2f   (target <= 1.5)\n", r > 0 ? t / r : 0.0);
    printf("  (on - off is the whole device's difference: the encoders' own variation between windows\n"
           "   can exceed the pusher's cost; its threads' figure leaves out only the feed's copy)\n");
    printf("  (system calls: /proc/<pid>/io counts read- and write-family calls, not send(); librtmp sends\n"
           "   every chunk with its own send(); the pusher announces 64 KiB chunks)\n");
    std::string out;
    e2e::run_program({"rm", "-rf", dir}, &out);
    return 0;
}
