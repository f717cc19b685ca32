// USB cameras plugged by `usbcam plug` into the player, against peers doing
// the same work: processor time per raw YUYV picture read, copied and shown
// (1280x720 and 1920x1080 at 30) against memcpy of its bytes, and the p99
// jitter of the shown pictures' times; MJPEG 1920x1080 per shown picture
// against `ffmpeg -threads 1 -f mjpeg -i ... -vf format=nv12 -f null -` on
// the same pictures; "uvc_open" to the first shown picture against the
// schedule (the 1 s pre-set, then the probe); the microphone's cost per
// chunk against memcpy of the chunk.
//
//   usbcam_bench [--quick]    (--quick: the first row)
#include "bench_util.h"
#include "vo_shown.h"

#include "child.h"
#include "global_params.h"
#include "hostroot.h"
#include "kit.h"
#include "mediaplayer.h"
#include "fixture.h"
#include "vmp.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string g_root;

using bench::now_s;
using bench::shown;
// The camera benches look every millisecond.
bool wait_shown(uint64_t at_least, double timeout_s) { return bench::wait_shown(at_least, timeout_s, 1); }

pid_t plug(const std::string &clip, const std::vector<std::string> &args) {
    std::vector<std::string> a = {USBCAM_BIN, "--root", g_root, "plug", "0", "--clip", clip};
    a.insert(a.end(), args.begin(), args.end());
    const pid_t pid = bench::spawn(a);
    const std::string desc = g_root + "/dev/uvc0";
    for (int i = 0; i < 2000 && access(desc.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return pid;
}

void unplug(pid_t pid) {
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

uvc_params mode(int type, int w, int h) {
    uvc_params p{};
    p.format_type = type;
    p.width = w;
    p.height = h;
    p.fps_num = 30;
    p.fps_den = 1;
    return p;
}

struct Run {
    double cpu_per_picture = -1, jitter_p99_ms = -1, first_s = -1, mic_cpu = -1;
    uint64_t pictures = 0;
};

double thread_cpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

std::vector<pid_t> thread_ids() {
    std::vector<pid_t> ids;
    if (DIR *d = opendir("/proc/self/task")) {
        while (const dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                ids.push_back(pid_t(std::atoi(e->d_name)));
        closedir(d);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The processor time of one thread of this process (the kernel's clock id
// of a thread: its id negated, shifted, with the per-thread scheduler bits).
double task_cpu(pid_t tid) {
    timespec ts{};
    const clockid_t id = clockid_t((~unsigned(tid) << 3) | 6);
    if (clock_gettime(id, &ts) != 0)
        return 0;
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Plays the plugged camera for run_s: processor time per shown picture,
// the p99 of how far each picture's showing strays from the rate, the
// time from the open to the first picture.
Run play(const uvc_params &p, double run_s, bool mic = false) {
    Run r;
    const std::vector<pid_t> before = thread_ids();
    const double t0 = now_s();
    MediaPlayer_uvc_Open(&p, 0);
    // The open starts the picture's thread and, with a microphone, its two
    // threads right after it (fetching, then pacing): the picture's is the
    // busiest of those the open started.
    std::vector<pid_t> started;
    for (pid_t t : thread_ids())
        if (!std::binary_search(before.begin(), before.end(), t))
            started.push_back(t);
    if (!wait_shown(1, 30)) {
        MediaPlayer_Close(0);
        return r;
    }
    r.first_s = now_s() - t0;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<double> s0;
    for (pid_t t : started)
        s0.push_back(task_cpu(t));
    // This thread's looking for pictures is the bench's, not the player's.
    const double c0 = bench::process_cpu(), own0 = thread_cpu(), w0 = now_s();
    const uint64_t n0 = shown();
    std::vector<double> at;
    uint64_t last = n0;
    while (now_s() - w0 < run_s) {
        const uint64_t n = shown();
        if (n != last) {
            at.push_back(now_s());
            last = n;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const double c1 = bench::process_cpu() - (thread_cpu() - own0), w1 = now_s();
    const uint64_t n1 = shown();
    std::vector<double> spent;
    for (size_t i = 0; i < started.size(); ++i)
        spent.push_back(task_cpu(started[i]) - s0[i]);
    MediaPlayer_Close(0);
    r.pictures = n1 - n0;
    r.cpu_per_picture = n1 > n0 ? (c1 - c0) / double(n1 - n0) : -1;
    const size_t picture = size_t(std::max_element(spent.begin(), spent.end()) - spent.begin());
    // 1024 sample frames a chunk.
    if (mic && picture + 2 < spent.size())
        r.mic_cpu = (spent[picture + 1] + spent[picture + 2]) / ((w1 - w0) * 48000.0 / 1024);
    std::vector<double> dev;
    for (size_t i = 1; i < at.size(); ++i)
        dev.push_back(std::fabs((at[i] - at[i - 1]) * 1000 - 1000.0 / 30));
    r.jitter_p99_ms = dev.empty() ? -1 : bench::percentile(dev, 0.99);
    return r;
}

double memcpy_cpu(size_t bytes, int times) {
    std::vector<uint8_t> a(bytes, 7), b(bytes);
    const double c0 = bench::process_cpu();
    for (int i = 0; i < times; ++i) {
        a[size_t(i) % bytes] = uint8_t(i);
        std::memcpy(b.data(), a.data(), bytes);
    }
    const double c1 = bench::process_cpu();
    volatile uint8_t sink = b[bytes / 2];
    (void)sink;
    return (c1 - c0) / times;
}

// What the media stand-in's display spends on one YUYV picture (its
// conversion to NV12 in software, which the device's display does in
// hardware): part of "display" above, none of the player's own work.
double display_cpu(int w, int h, int times) {
    std::vector<uint8_t> yuyv(size_t(w) * h * 2, 128);
    vmp_vo_layer_create(0, 3, 0, 0, 0, 0, w, h, 3);
    vmp_vo_start(0, 3, 0);
    VmpPicture pic{};
    pic.width = w;
    pic.height = h;
    pic.format = VMP_PIX_YUYV;
    pic.plane[0] = yuyv.data();
    pic.stride[0] = 2 * w;
    const double c0 = bench::process_cpu();
    for (int i = 0; i < times; ++i)
        vmp_vo_send_picture(0, 3, 0, &pic);
    const double c1 = bench::process_cpu();
    vmp_vo_stop(0, 3, 0);
    vmp_vo_layer_destroy(0, 3, 0);
    return (c1 - c0) / times;
}

void row(const char *name, double ours, double peer, double limit) {
    const double ratio = ours > 0 && peer > 0 ? ours / peer : -1;
    std::printf("%-44s %10.4f ms %10.4f ms  ratio %6.2f  (target <= %.1f)%s\n", name, ours * 1000, peer * 1000, ratio,
                limit, ratio > 0 && ratio <= limit ? "" : "  MISSED");
}

} // namespace

int main(int argc, char **argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    char tmpl[] = "/tmp/usbcam-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    g_root = tmpl;
    for (const char *d : {"/tmp", "/mnt", "/dev", "/sys", "/proc", "/etc"})
        mkdir((g_root + d).c_str(), 0755);
    setenv("VIDCORE_FS_ROOT", g_root.c_str(), 1);
    fs_root_set(g_root);
    const std::string clip = g_root + "/tmp/clip.mp4";
    std::string out;
    if (e2e::run_program({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-f",
                          "lavfi", "-i", "sine=frequency=1000:sample_rate=48000", "-t", "20", "-c:v", "libx264",
                          "-preset", "veryfast", "-g", "30", "-bf", "0", "-pix_fmt", "yuv420p", "-c:a", "aac", clip},
                         &out, {}, 300000) != 0) {
        std::fprintf(stderr, "cannot make the clip: %s\n", out.c_str());
        return 1;
    }
    vmp_sys_init();
    GlobalParams gp;
    global_params_get(&gp);
    gp.product_id = 2;
    gp.mediaplay_output = MediaPlayOutput{1, 0, 1280, 720, 30, 0};
    global_params_set(&gp, GP_ALL);
    MediaPlayer_Init(nullptr, 1, 0, 0, 0);

    std::printf("%-44s %13s %13s\n", "row", "vidcore", "peer");
    struct Size {
        int w, h;
    };
    std::vector<Size> sizes = {{1280, 720}};
    if (!quick)
        sizes.push_back({1920, 1080});
    Run first_run;
    for (const Size &s : sizes) {
        const std::string sz = std::to_string(s.w) + "x" + std::to_string(s.h);
        const pid_t cam = plug(clip, {"--format", "yuyv", "--size", sz, "--fps", "30"});
        const Run r = play(mode(1, s.w, s.h), 8);
        unplug(cam);
        if (first_run.first_s < 0)
            first_run = r;
        const std::string name = "CPU per raw YUYV picture, " + sz;
        row(name.c_str(), r.cpu_per_picture, memcpy_cpu(size_t(s.w) * s.h * 2, 300), 3);
        const double display = display_cpu(s.w, s.h, 100), copy = memcpy_cpu(size_t(s.w) * s.h * 2, 300);
        std::printf("%-44s %10.3f ms  (the stand-in display's YUYV to NV12, per picture)\n",
                    ("  of which display stand-in, " + sz).c_str(), display * 1000);
        // What is left is the player's: the read of the camera's bytes and
        // the copy into the display's buffer.
        std::printf("%-44s %10.3f ms  %.2f x memcpy\n", ("  the rest (read and copy), " + sz).c_str(),
                    (r.cpu_per_picture - display) * 1000, (r.cpu_per_picture - display) / copy);
        std::printf("%-44s %10.2f ms  (%llu pictures; limit 5 ms)%s\n", ("p99 picture jitter, " + sz).c_str(),
                    r.jitter_p99_ms, (unsigned long long)r.pictures,
                    r.jitter_p99_ms >= 0 && r.jitter_p99_ms <= 5 ? "" : "  MISSED");
    }
    if (!quick) {
        // The same MJPEG pictures for the player and for ffmpeg.
        const std::string mjpeg = g_root + "/tmp/clip.mjpeg";
        e2e::run_program({"ffmpeg", "-y", "-v", "error", "-i", clip, "-an", "-c:v", "mjpeg", "-q:v", "4", "-pix_fmt",
                          "yuvj420p", "-f", "mjpeg", mjpeg},
                         &out, {}, 300000);
        const pid_t cam = plug(mjpeg, {"--format", "mjpeg", "--size", "1920x1080", "--fps", "30"});
        const Run r = play(mode(0, 1920, 1080), 8);
        unplug(cam);
        pid_t ff = bench::spawn({"ffmpeg", "-v", "error", "-threads", "1", "-f", "mjpeg", "-i", mjpeg, "-vf",
                                 "format=nv12", "-f", "null", "-"});
        const double peer = bench::wait_cpu(ff, 300) / (20 * 30);
        row("CPU per shown MJPEG picture, 1920x1080", r.cpu_per_picture, peer, 1.5);

        // The schedule: the pre-set's second, then the demuxer's probe
        // (50 ms analysis) and one picture.
        const double schedule = 1.0 + 0.05 + 1.0 / 30;
        std::printf("%-44s %10.0f ms %10.0f ms  limit %6.0f ms%s\n", "uvc_open to first picture, YUYV 1280x720",
                    first_run.first_s * 1000, schedule * 1000, (schedule + 0.3) * 1000,
                    first_run.first_s > 0 && first_run.first_s <= schedule + 0.3 ? "" : "  MISSED");

        // The microphone: its two threads' time per chunk of 1024 stereo
        // frames (47 a second at 48 kHz), read, cut, paced and played.
        const pid_t a = plug(clip, {"--format", "yuyv", "--size", "640x360", "--fps", "30", "--mic", "48000/2"});
        const Run with = play(mode(1, 640, 360), 8, true);
        unplug(a);
        row("microphone CPU per chunk, 48 kHz stereo", with.mic_cpu, memcpy_cpu(4096, 100000), 3);
    }
    MediaPlayer_Exit();
    vmp_sys_exit();
    const std::string rm = "rm -rf '" + g_root + "'";
    return std::system(rm.c_str()) == 0 ? 0 : 1;
}
