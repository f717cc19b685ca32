// RTP/UDP/TCP output: processor time per delivered megabit.
//
// A device (the daemon in its own root, its main stream H.264 1280x720
// 30 fps; the test pattern takes far less than the 4 Mbit/s allowed) has
// output 0 set to RTP to a UDP socket of this
// program, which counts what arrives.
//  - Ours: the device's processor time (all its threads, from the
//    scheduler's nanosecond counts) over windows with the output on minus
//    the window before it with the output off; the encoders run in both,
//    so the difference is the output's own cost. Six pairs of windows; the
//    median difference and the median megabits delivered per window. The
//    encoders' own variation is as large as the output's cost, so the
//    sender thread's processor time over the same windows (muxing and
//    sending; the feed's copy on the distributor's thread is all it
//    leaves out) is printed too, the steadier figure of the two.
//  - Reference: a 10 s clip recorded from the device's own output is sent
//    by `ffmpeg -re -i clip.ts -c copy -f rtp_mpegts rtp://127.0.0.1:P` to
//    another counting socket; ffmpeg's whole processor time (reading the
//    file included) per megabit delivered, median of three runs.
#include "rtmp_bench.h"

#include "bench_util.h"

#include "fixture.h"
#include "ports.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using e2e::Json;
constexpr int kWindowMs = 5000;
constexpr int kPairs = 6;

std::string local_switch(e2e::Device &dev, int on) {
    Json body = {{"group", "localstream"}, {"opt", "local_switch"}, {"localstream", {{"index", 0}, {"switch", on}}}};
    return dev.api("/stream?option=setinfo", body.dump()).json().value("status", "");
}

} // namespace

int rtmp_bench_rtp() {
    e2e::Options opt;
    opt.edits.push_back({"stream_setup", [](Json &d) { d["localstream"][0]["protocol_selected_id"] = 1; }});
    e2e::Device dev(opt);
    if (!dev.start()) {
        fprintf(stderr, "the device did not start\n");
        return 1;
    }
    const int port = dev.port("rtp");
    Json upd = {{"group", "localstream"}, {"opt", "local_update_info"}, {"localstream", {{"index", 0}, {"ip", "127.0.0.1"}}}};
    if (dev.api("/stream?option=setinfo", upd.dump()).json().value("status", "") != "00000") {
        fprintf(stderr, "local_update_info refused\n");
        return 1;
    }
    // The encoders settle before anything is measured.
    sleep_ms(3000);

    // A clip of the device's own output, for the reference.
    char tmpl[] = "/tmp/rtpbenchXXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string clip = dir + "/clip.ts";
    if (local_switch(dev, 1) != "00000") {
        fprintf(stderr, "the output did not open\n");
        return 1;
    }
    std::string out;
    int rec = e2e::run_program({"ffmpeg", "-nostdin", "-v", "error", "-i",
                                "rtp://127.0.0.1:" + std::to_string(port) + "?localaddr=127.0.0.1", "-t", "10", "-c",
                                "copy", "-f", "mpegts", "-y", clip},
                               &out, {}, 60000);
    local_switch(dev, 0);
    if (rec != 0) {
        fprintf(stderr, "the clip could not be recorded:\n%s\n", out.c_str());
        return 1;
    }

    // Ours: pairs of windows, off then on.
    std::vector<double> diff, ours_mbit, off_cpu, sender;
    {
        Counter rx(port);
        if (!rx.ok()) {
            fprintf(stderr, "port %d is taken\n", port);
            return 1;
        }
        for (int i = 0; i < kPairs; ++i) {
            sleep_ms(500);
            double c0 = bench::pid_cpu(dev.pid());
            sleep_ms(kWindowMs);
            double off = bench::pid_cpu(dev.pid()) - c0;
            if (local_switch(dev, 1) != "00000") {
                fprintf(stderr, "the output did not open\n");
                return 1;
            }
            sleep_ms(500);
            double m0 = rx.mbit();
            c0 = bench::pid_cpu(dev.pid());
            double s0 = bench::pid_thread_cpu(dev.pid(), "rtp_video_send");
            sleep_ms(kWindowMs);
            double on = bench::pid_cpu(dev.pid()) - c0;
            sender.push_back(bench::pid_thread_cpu(dev.pid(), "rtp_video_send") - s0);
            ours_mbit.push_back(rx.mbit() - m0);
            local_switch(dev, 0);
            diff.push_back(on - off);
            off_cpu.push_back(off);
        }
    }

    // Reference: ffmpeg sending the clip the same way.
    std::vector<double> ref_cpu, ref_mbit;
    for (int i = 0; i < 3; ++i) {
        const int rport = e2e::free_port_pair();
        Counter rx(rport);
        pid_t ff = bench::spawn({"ffmpeg", "-nostdin", "-v", "error", "-re", "-i", clip, "-c", "copy", "-f",
                                 "rtp_mpegts", "rtp://127.0.0.1:" + std::to_string(rport)});
        double cpu = bench::wait_cpu(ff, 120);
        sleep_ms(200);
        if (cpu < 0) {
            fprintf(stderr, "the ffmpeg reference failed\n");
            return 1;
        }
        ref_cpu.push_back(cpu);
        ref_mbit.push_back(rx.mbit());
    }
    dev.stop();
    if (system(("rm -rf " + dir).c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", dir.c_str());

    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    const double o_cpu = bench::median(diff), o_mbit = bench::median(ours_mbit);
    const double r_cpu = bench::median(ref_cpu), r_mbit = bench::median(ref_mbit);
    const double o = o_mbit > 0 ? o_cpu / o_mbit : 0, r = r_mbit > 0 ? r_cpu / r_mbit : 0;
    std::vector<double> sorted = diff;
    std::sort(sorted.begin(), sorted.end());
    printf("RTP MPEG-TS of the main stream (H.264 1280x720 30 fps, %.2f Mbit/s as encoded) to loopback; %u cores, "
           "load %s\n",
           o_mbit * 1000 / kWindowMs, std::thread::hardware_concurrency(), load.c_str());
    printf("  %-48s %8.3f cpu-s %8.2f Mbit %8.4f cpu-ms/Mbit\n", "device, output on minus off (5 s, median of 6)",
           o_cpu, o_mbit, o * 1000);
    printf("  %-48s %8.3f cpu-s\n", "device, output off (5 s, median of 6)", bench::median(off_cpu));
    printf("  %-48s %8.3f .. %.3f cpu-s\n", "  on minus off, lowest .. highest", sorted.front(), sorted.back());
    printf("  %-48s %8.3f cpu-s %8.2f Mbit %8.4f cpu-ms/Mbit\n", "ffmpeg -re -c copy -f rtp_mpegts (median of 3)", r_cpu,
           r_mbit, r * 1000);
    const double t_cpu = bench::median(sender), t = o_mbit > 0 ? t_cpu / o_mbit : 0;
    printf("  %-48s %8.3f cpu-s %8.2f Mbit %8.4f cpu-ms/Mbit\n", "device, its sender thread alone (median of 6)",
           t_cpu, o_mbit, t * 1000);
    printf("  ratio device (on minus off) / ffmpeg per Mbit    %8.2f   (target <= 1.2)\n", r > 0 ? o / r : 0.0);
    printf("  ratio device (sender thread) / ffmpeg per Mbit   %8.2f   (target <= 1.2)\n", r > 0 ? t / r : 0.0);
    return 0;
}
