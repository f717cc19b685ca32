// SRT push through libavformat: the processor time of pushing one stream to
// two SRT listeners at once.
//
// A 10 s stream (H.264 1280x720 30 fps at 4 Mbit/s, a key frame every
// second, AAC 48 kHz stereo) is made once with ffmpeg and read into memory,
// the parameter sets of each key frame apart as the encoders deliver them.
//  - vidcore: the packets are fed in process to srt_server_data_feed at
//    their own pace, with two streams created to two srt-live-transmit
//    listeners; the process's processor time from the first packet until
//    the last has been fed is taken (the feed, the send thread, libsrt's
//    threads).
//  - reference: two `ffmpeg -re -i clip.ts -c copy -f mpegts srt://...`
//    processes pushing the same file to the same listeners at the same
//    time; the sum of their processor time. Each also pays for its
//    start-up and for reading and demultiplexing the file, which ours does
//    not: two `ffmpeg -re -i clip.ts -c copy -f null -` at the same time
//    are taken too, and the difference, the two pushes' muxing and sending
//    alone, is the reference of the same work (both printed). That
//    difference holds no pacing (both ffmpeg runs pace alike), while ours
//    holds this program's: the same paced pass over the packets with
//    nothing fed, timed on its thread, is taken off ours in one more figure.
// Each figure is the median of three runs.
#include "srt_bench.h"

#include "bench_util.h"

#include "fixture.h"
#include "framework.h"
#include "hostroot.h"
#include "media.h"
#include "push.h"
#include "child.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Our push: both streams up, the packets fed at their own pace.
double ours_run(Framework &fw, const std::vector<bench::Packet> &packets, const std::string urls[2]) {
    for (int i = 0; i < 2; ++i) {
        Json entry{{"protocol", "SRT"}, {"switch", 1}, {"url", urls[i]}, {"key", ""}};
        srt_server_create(fw, entry);
        for (int k = 0; k < 100 && srt_send_get_status_by_url(urls[i].c_str()) != SRT_STATUS_RUNING; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (srt_send_get_status_by_url(urls[i].c_str()) != SRT_STATUS_RUNING)
            return -1;
    }
    const double c0 = bench::process_cpu();
    const auto t0 = Clock::now();
    for (const bench::Packet &p : packets) {
        std::this_thread::sleep_until(t0 + std::chrono::microseconds(p.pts_us - packets.front().pts_us));
        es_data_packet e{};
        e.chn = 0;
        e.type = p.type;
        e.pts = p.pts_us;
        e.framerate = 30;
        e.sample_rate = 48000;
        e.data[0] = const_cast<uint8_t *>(p.data.data());
        e.len[0] = int32_t(p.data.size());
        if (!p.ps.empty()) {
            e.data[2] = const_cast<uint8_t *>(p.ps.data());
            e.len[2] = int32_t(p.ps.size());
        }
        srt_server_data_feed(&e);
    }
    // The last frames leave the ring within a few milliseconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double used = bench::process_cpu() - c0;
    for (int i = 0; i < 2; ++i)
        srt_server_destroy(fw, Json{{"url", urls[i]}, {"key", ""}});
    return used;
}

// The feed's pacing alone: the same paced pass with nothing fed, the
// thread's processor time.
double pacing_run(const std::vector<bench::Packet> &packets) {
    timespec c0{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
    const auto t0 = Clock::now();
    for (const bench::Packet &p : packets)
        std::this_thread::sleep_until(t0 + std::chrono::microseconds(p.pts_us - packets.front().pts_us));
    timespec c1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
    return double(c1.tv_sec - c0.tv_sec) + double(c1.tv_nsec - c0.tv_nsec) * 1e-9;
}

} // namespace

int srt_bench_send() {
    char tmpl[] = "/tmp/srtbenchXXXXXX";
    std::string dir = mkdtemp(tmpl);
    chmod(dir.c_str(), 0755);
    const std::string src = dir + "/src.ts";
    std::string out;
    if (e2e::run_program({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30",
                          "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "10", "-c:v", "libx264",
                          "-preset", "veryfast", "-bf", "0", "-b:v", "4M", "-maxrate", "4M", "-bufsize", "4M", "-g",
                          "30", "-keyint_min", "30", "-sc_threshold", "0", "-c:a", "aac", "-ac", "2", "-b:a", "128k",
                          "-f", "mpegts", "-y", src},
                         &out, {}, 300000) != 0) {
        fprintf(stderr, "ffmpeg could not make the source stream:\n%s\n", out.c_str());
        return 1;
    }
    std::vector<bench::Packet> packets;
    double mbit = 0;
    if (!bench::read_packets(src, &packets, &mbit, true)) {
        fprintf(stderr, "cannot read %s\n", src.c_str());
        return 1;
    }

    // The Framework reads its settings below the host root: a copy of the
    // template, after the clip (the command runner starts no ffmpeg there).
    std::string cmd = "cp -r " + std::string(VIDCORE_ROOTFS_DIR) + "/. " + dir + "/";
    if (system(cmd.c_str()) != 0) {
        fprintf(stderr, "rootfs copy failed\n");
        return 1;
    }
    // The other sections of srt_bench run on the machine's own paths again.
    struct RootBack {
        std::string root = fs_root();
        ~RootBack() {
            fs_root_set(root);
            if (root.empty())
                unsetenv("VIDCORE_FS_ROOT");
            else
                setenv("VIDCORE_FS_ROOT", root.c_str(), 1);
        }
    } root_back;
    fs_root_set(dir);
    setenv("VIDCORE_FS_ROOT", dir.c_str(), 1);
    Framework fw(dir + "/mnt/appsconfig");

    // Two listeners that take one push after another.
    const int ports[2] = {e2e::free_port(), e2e::free_port()};
    std::string urls[2];
    e2e::Child listeners[2];
    e2e::ChildOptions quiet;
    quiet.pipe_out = false;
    for (int i = 0; i < 2; ++i) {
        urls[i] = "srt://127.0.0.1:" + std::to_string(ports[i]);
        listeners[i].start({"srt-live-transmit", "-q", "srt://:" + std::to_string(ports[i]) + "?mode=listener",
                            "file://con"},
                           quiet);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    Json venc = Json::array({Json{{"codec", {{"selected_id", 0}}},
                                  {"width", 1280},
                                  {"height", 720},
                                  {"framerate", 30},
                                  {"profile", {{"selected_id", 2}}}}});
    Json audio{{"codec", {{"selected_id", 0}}},
               {"bitrate", {{"selected_id", 0}, {"bitrate_list", {128000}}}},
               {"sample_rate", {{"selected_id", 0}, {"sample_rate_list", {48000}}}}};
    std::vector<double> ours, ref, ref_null, pacing;
    for (int run = 0; run < 3; ++run) {
        pacing.push_back(pacing_run(packets));
        srt_send_module_init(fw, venc, audio);
        double o = ours_run(fw, packets, urls);
        srt_send_module_exit();
        if (o < 0) {
            fprintf(stderr, "the push did not reach the listeners\n");
            return 1;
        }
        ours.push_back(o);
        // Give the listeners a moment to take the next caller.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        pid_t ff[2];
        for (int i = 0; i < 2; ++i)
            ff[i] = bench::spawn({"ffmpeg", "-nostdin", "-v", "error", "-re", "-i", src, "-c", "copy", "-f", "mpegts",
                           urls[i]});
        double a = bench::wait_cpu(ff[0]), b = bench::wait_cpu(ff[1]);
        if (a < 0 || b < 0) {
            fprintf(stderr, "an ffmpeg push failed\n");
            return 1;
        }
        ref.push_back(a + b);
        for (int i = 0; i < 2; ++i)
            ff[i] = bench::spawn({"ffmpeg", "-nostdin", "-v", "error", "-re", "-i", src, "-c", "copy", "-f", "null", "-"});
        a = bench::wait_cpu(ff[0]);
        b = bench::wait_cpu(ff[1]);
        if (a < 0 || b < 0) {
            fprintf(stderr, "an ffmpeg -f null run failed\n");
            return 1;
        }
        ref_null.push_back(a + b);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    for (auto &l : listeners)
        l.stop();

    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    printf("SRT push to two listeners: H.264 1280x720 30 fps ~4 Mbit/s + AAC, 10 s, %.1f Mbit; %u cores, load %s\n",
           mbit, std::thread::hardware_concurrency(), load.c_str());
    const double o = bench::median(ours), r = bench::median(ref);
    printf("  %-44s %8.3f cpu-s\n", "vidcore srt_server_data_feed + 2 streams", o);
    printf("  %-44s %8.3f cpu-s\n", "2 x ffmpeg -re -c copy -f mpegts srt://", r);
    printf("  ratio vidcore / ffmpeg                      %8.2f   (target <= 1.0)\n", r > 0 ? o / r : 0.0);
    std::vector<double> pushing;
    for (size_t i = 0; i < ref.size(); ++i)
        pushing.push_back(ref[i] - ref_null[i]);
    const double rn = bench::median(ref_null), rp = bench::median(pushing);
    printf("  %-44s %8.3f cpu-s\n", "2 x ffmpeg -re -c copy -f null -", rn);
    printf("  %-44s %8.3f cpu-s\n", "2 x ffmpeg pushing alone (srt - null)", rp);
    printf("  ratio vidcore / ffmpeg pushing alone        %8.2f   (target <= 1.0; the same work on both sides)\n",
           rp > 0 ? o / rp : 0.0);
    std::vector<double> unpaced;
    for (size_t i = 0; i < ours.size(); ++i)
        unpaced.push_back(ours[i] - pacing[i]);
    const double pc = bench::median(pacing), ou = bench::median(unpaced);
    printf("  %-44s %8.3f cpu-s\n", "the feed's pacing alone (nothing fed)", pc);
    printf("  %-44s %8.3f cpu-s\n", "vidcore less the feed's pacing", ou);
    printf("  ratio that / ffmpeg pushing alone           %8.2f   (target <= 1.0; pacing off both sides)\n",
           rp > 0 ? ou / rp : 0.0);
    if (system(("rm -rf " + dir).c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", dir.c_str());
    return 0;
}
