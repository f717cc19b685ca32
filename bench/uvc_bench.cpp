// USB webcam output: frames from the feed to completed buffers in the gadget
// model, with a host that takes every frame at once.
//
// Two streams of synthetic frames of realistic size: 1080p MJPEG (about
// 300 kB a picture) and 2160p H.264 (a 600 kB key frame every 60 frames,
// 150 kB otherwise). For each:
//  - processor time per frame of the output (inside the feed calls, and the
//    output's buffer thread, which also runs the model's queue calls)
//    against two memcpy of the same bytes (the copy into the ring and the
//    copy into the buffer are what the output has to do);
//  - frames per second reaching the host when fed as fast as the output
//    takes them;
//  - wall time of one uvcout_data_feed against one memcpy of the record.
// Each figure is the median of three runs.
//
// usage: uvc_bench [frames per run (900)]
#include "bench_util.h"
#include "hostroot.h"
#include "live.h"
#include "media.h"
#include "ringbuf.h"
#include "uvc_host.h"
#include "uvcout.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double thread_cpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct StreamKind {
    const char *name;
    int format, frame, width, height;
    int type, key_type;
    size_t size, key_size;
};

struct Run {
    double cpu_per_frame = 0; // seconds
    double feed_cpu = 0, buffer_cpu = 0;
    double fps = 0;
    double feed_per_packet = 0; // seconds
    double memcpy_per_frame = 0; // one memcpy of a frame's bytes
    double memcpy_record = 0;    // one memcpy of a record (packet + payload)
    long received = 0;
};

uvc::Setup class_out(int selector) {
    uvc::Setup s;
    s.bmRequestType = uvc::kClassOut;
    s.bRequest = 0x01;
    s.wValue = static_cast<uint16_t>(selector << 8);
    s.wIndex = 1;
    s.wLength = 26;
    return s;
}

// One memcpy of `bytes` from one source into successive places of an area
// as large as the output's ring (touched beforehand), as the output's copies
// land: the destination is not in the cache.
double memcpy_time(size_t bytes, int reps) {
    static std::vector<uint8_t> area(kUvcRingBytes, 1);
    std::vector<uint8_t> a(bytes, 0x5a);
    size_t at = 0;
    double t0 = thread_cpu();
    for (int i = 0; i < reps; ++i) {
        if (at + bytes > area.size())
            at = 0;
        a[static_cast<size_t>(i) % bytes] = static_cast<uint8_t>(i);
        memcpy(area.data() + at, a.data(), bytes);
        asm volatile("" : : "r"(area.data()) : "memory");
        at += bytes;
    }
    return (thread_cpu() - t0) / reps;
}

bool run_once(const StreamKind &k, int frames, Run *out) {
    if (uvcout_init([](const Json &, Json &) { return 0; }) != 0) {
        fprintf(stderr, "uvcout_init failed\n");
        return false;
    }
    uvc::UsbHost host;
    if (host.connect(uvc::usb_socket_path()) != 0) {
        fprintf(stderr, "no gadget to connect to\n");
        uvcout_stop();
        return false;
    }
    UvcStreamingControl c = {};
    c.bmHint = 1;
    c.bFormatIndex = static_cast<uint8_t>(k.format);
    c.bFrameIndex = static_cast<uint8_t>(k.frame);
    c.dwFrameInterval = k.height == 2160 ? 333333 : 166666;
    c.dwMaxVideoFrameSize = static_cast<uint32_t>(k.width * k.height * 2);
    std::vector<uint8_t> cb(reinterpret_cast<uint8_t *>(&c), reinterpret_cast<uint8_t *>(&c) + sizeof c);
    if (host.request(class_out(1), cb, nullptr) != uvc::kDone || host.request(class_out(2), cb, nullptr) != uvc::kDone ||
        host.set_streaming(true) != uvc::kDone) {
        fprintf(stderr, "probe, commit or stream-on failed\n");
        uvcout_stop();
        return false;
    }
    UvcOut &u = uvcout_instance();
    while (!u.streaming.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::vector<uint8_t> payload(k.size, 0x11), key(k.key_size, 0x22), ps(40, 0x33);
    // The ring is new at every start: one pass through it first, so the
    // figures are those of a running output, not of first page touches.
    size_t avg = (k.key_size + 59 * k.size) / 60;
    const int warm = static_cast<int>(kUvcRingBytes / avg) + 30;
    const int total = warm + frames;
    std::atomic<long> received{0};
    std::atomic<bool> done{false};
    // The host takes every frame as soon as it is complete.
    std::thread taker([&] {
        host.grant(static_cast<uint32_t>(total) + 16);
        std::vector<uint8_t> f;
        while (!done.load() && received.load() < total)
            if (host.next_frame(f, 200) == 0 && !f.empty())
                ++received;
    });

    double feed_wall = 0;
    uint64_t queued0 = 0;
    double feed_cpu = 0, buffer_cpu0 = 0; // the feed's own, not the pacing's
    auto t0 = Clock::now();
    const uint64_t start_count = u.frames_queued.load();
    for (int i = 0; i < total; ++i) {
        if (i == warm) {
            while (u.frames_queued.load() - start_count < static_cast<uint64_t>(warm))
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            feed_wall = 0;
            feed_cpu = 0;
            queued0 = u.frames_queued.load();
            buffer_cpu0 = bench::pid_thread_cpu(getpid(), "uvc_buffer");
            t0 = Clock::now();
        }
        es_data_packet p{};
        bool is_key = i % 60 == 0;
        p.chn = 0;
        p.type = is_key ? k.key_type : k.type;
        p.width = k.width;
        p.height = k.height;
        p.framerate = 60;
        p.data[0] = is_key ? key.data() : payload.data();
        p.len[0] = static_cast<int32_t>(is_key ? key.size() : payload.size());
        if (p.type == ES_TYPE_H264_KEY) {
            p.data[2] = ps.data();
            p.len[2] = static_cast<int32_t>(ps.size());
        }
        // As fast as the output takes them: a few frames ahead at most.
        while (ringbuf_used(u.ring) > 4 * (k.key_size + sizeof p))
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        double c0 = thread_cpu();
        auto f0 = Clock::now();
        uvcout_data_feed(&p);
        feed_wall += std::chrono::duration<double>(Clock::now() - f0).count();
        feed_cpu += thread_cpu() - c0;
    }
    auto give_up = Clock::now() + std::chrono::seconds(30);
    while (u.frames_queued.load() - queued0 < static_cast<uint64_t>(frames) && Clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    double buffer_cpu = bench::pid_thread_cpu(getpid(), "uvc_buffer") - buffer_cpu0;
    double cpu = feed_cpu + buffer_cpu;
    uint64_t queued = u.frames_queued.load() - queued0;
    done = true;
    taker.join();
    host.set_streaming(false);
    host.disconnect();
    uvcout_stop();

    out->cpu_per_frame = queued ? cpu / static_cast<double>(queued) : 0;
    out->feed_cpu = queued ? feed_cpu / static_cast<double>(queued) : 0;
    out->buffer_cpu = queued ? buffer_cpu / static_cast<double>(queued) : 0;
    out->fps = static_cast<double>(queued) / secs;
    out->feed_per_packet = feed_wall / frames;
    out->memcpy_per_frame = memcpy_time(avg, 200);
    out->memcpy_record = memcpy_time(avg + sizeof(es_data_packet), 200);
    out->received = received.load();
    return queued == static_cast<uint64_t>(frames);
}

} // namespace

int main(int argc, char **argv) {
    int frames = argc > 1 ? std::max(60, atoi(argv[1])) : 900;
    char tmpl[] = "/tmp/uvcbenchXXXXXX";
    std::string dir = mkdtemp(tmpl);
    for (const char *d : {"/tmp", "/dev", "/mnt"})
        mkdir((dir + d).c_str(), 0755);
    { std::ofstream(dir + "/dev/video4"); }
    fs_root_set(dir);
    setenv("VIDCORE_FS_ROOT", dir.c_str(), 1);

    const StreamKind kinds[] = {
        {"1080p MJPEG", 1, 2, 1920, 1080, ES_TYPE_MJPEG, ES_TYPE_MJPEG, 300000, 300000},
        {"2160p H.264", 2, 3, 3840, 2160, ES_TYPE_H264, ES_TYPE_H264_KEY, 150000, 600000},
    };
    printf("uvc_bench: %d frames per run, median of 3 runs\n\n", frames);
    printf("%-12s | %-34s | %10s | %8s\n", "stream", "figure", "value", "target");
    printf("-------------+------------------------------------+------------+---------\n");
    int failures = 0;
    for (const StreamKind &k : kinds) {
        std::vector<double> cpu_ratio, fps, feed_ratio, cpu_us, feed_us, feed_cpu_us, buffer_cpu_us, copy_us;
        for (int r = 0; r < 3; ++r) {
            Run run;
            if (!run_once(k, frames, &run)) {
                fprintf(stderr, "%s: run %d did not deliver every frame\n", k.name, r);
                ++failures;
            }
            cpu_ratio.push_back(run.cpu_per_frame / (2 * run.memcpy_per_frame));
            cpu_us.push_back(run.cpu_per_frame * 1e6);
            feed_cpu_us.push_back(run.feed_cpu * 1e6);
            buffer_cpu_us.push_back(run.buffer_cpu * 1e6);
            copy_us.push_back(run.memcpy_per_frame * 1e6);
            fps.push_back(run.fps);
            feed_ratio.push_back(run.feed_per_packet / run.memcpy_record);
            feed_us.push_back(run.feed_per_packet * 1e6);
        }
        printf("%-12s | %-34s | %10.1f | %8s\n", k.name, "one memcpy of a frame (us)", bench::median(copy_us), "");
        printf("%-12s | %-34s | %10.1f | %8s\n", k.name, "feed thread cpu per frame (us)", bench::median(feed_cpu_us),
               "");
        printf("%-12s | %-34s | %10.1f | %8s\n", k.name, "buffer thread cpu per frame (us)",
               bench::median(buffer_cpu_us), "");
        printf("%-12s | %-34s | %10.1f | %8s\n", k.name, "output cpu per frame (us)", bench::median(cpu_us), "");
        printf("%-12s | %-34s | %10.2f | %8s\n", k.name, "cpu per frame / two memcpy", bench::median(cpu_ratio),
               "<= 2");
        printf("%-12s | %-34s | %10.1f | %8s\n", k.name, "frames per second to the host", bench::median(fps),
               k.height == 2160 ? ">= 60" : "");
        printf("%-12s | %-34s | %10.1f | %8s\n", k.name, "feed per packet (us)", bench::median(feed_us), "");
        printf("%-12s | %-34s | %10.2f | %8s\n", k.name, "feed per packet / one memcpy", bench::median(feed_ratio),
               "<= 1.5");
    }
    printf("\nload: ");
    std::ifstream la("/proc/loadavg");
    std::string l;
    std::getline(la, l);
    printf("%s\n", l.c_str());
    std::string cmd = "rm -rf " + dir; // our own mkdtemp folder
    if (system(cmd.c_str()) != 0) {
    }
    return failures ? 1 : 0;
}
