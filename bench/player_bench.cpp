// The players against ffmpeg doing the same work: processor time per shown
// picture of a 1080p30 H.264 clip played into a 1280x720 output, from a file
// and from an HTTP URL, against `ffmpeg -threads 1` decoding and scaling it
// to NV12; and the time from the open to the first shown picture against
// ffmpeg's first decoded picture plus the players' schedule (30 unshown
// pictures that set the render rate).
//
//   player_bench [--quick]    (--quick: the first two rows)
#include "bench_util.h"

#include "child.h"
#include "global_params.h"
#include "hostroot.h"
#include "kit.h"
#include "mediaplayer.h"
#include "ports.h"
#include "vmp.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

uint64_t shown() {
    uint64_t n = 0;
    return vmp_vo_peek(0, 0, 0, nullptr, 0, nullptr, nullptr, &n) == 0 ? n : 0;
}

bool wait_shown(uint64_t at_least, double timeout_s) {
    const double end = now_s() + timeout_s;
    while (now_s() < end) {
        if (shown() >= at_least)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Processor seconds per shown picture while the player plays `run_s`.
double player_cpu_per_picture(int type, const std::string &src, double run_s, double *first_s) {
    const double t0 = now_s();
    MediaPlayer_Open(type, src.c_str(), 0);
    if (!wait_shown(1, 30)) {
        MediaPlayer_Close(0);
        return -1;
    }
    if (first_s)
        *first_s = now_s() - t0;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double c0 = bench::process_cpu();
    const uint64_t n0 = shown();
    std::this_thread::sleep_for(std::chrono::milliseconds(int(run_s * 1000)));
    const double c1 = bench::process_cpu();
    const uint64_t n1 = shown();
    MediaPlayer_Close(0);
    return n1 > n0 ? (c1 - c0) / double(n1 - n0) : -1;
}

double ffmpeg_cpu_per_picture(const std::string &clip, int frames) {
    pid_t pid = bench::spawn({"ffmpeg", "-v", "error", "-threads", "1", "-i", clip, "-vf", "scale=1280:720,format=nv12",
                              "-f", "null", "-"});
    double cpu = bench::wait_cpu(pid, 300);
    return cpu > 0 ? cpu / frames : -1;
}

double ffmpeg_first_picture_s(const std::string &clip) {
    const double t0 = now_s();
    std::string out;
    e2e::run_program({"ffmpeg", "-v", "error", "-threads", "1", "-i", clip, "-frames:v", "1", "-f", "null", "-"}, &out);
    return now_s() - t0;
}

void row(const char *name, double ours, double peer, double target) {
    const double ratio = peer > 0 && ours > 0 ? ours / peer : -1;
    std::printf("%-44s %10.3f ms %10.3f ms  ratio %6.2f  (target <= %.2f)%s\n", name, ours * 1000, peer * 1000, ratio,
                target, ratio >= 0 && ratio <= target ? "" : "  MISSED");
}

} // namespace

int main(int argc, char **argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    char tmpl[] = "/tmp/player-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string dir = tmpl, clip = dir + "/clip.mp4";
    // The working root of the players' board calls (the sound amplifier's
    // line): nothing of this machine is touched.
    const std::string root = dir + "/root";
    for (const char *d : {"", "/tmp", "/mnt", "/dev", "/sys", "/proc", "/etc"})
        mkdir((root + d).c_str(), 0755);
    setenv("VIDCORE_FS_ROOT", root.c_str(), 1);
    fs_root_set(root);
    const int seconds = 20, fps = 30;
    std::string out;
    if (e2e::run_program({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-f",
                          "lavfi", "-i", "sine=frequency=1000:beep_factor=4:sample_rate=48000", "-t",
                          std::to_string(seconds), "-c:v", "libx264", "-preset", "veryfast", "-g", "30", "-bf", "0",
                          "-pix_fmt", "yuv420p", "-b:v", "6M", "-c:a", "aac", clip},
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

    const double peer = ffmpeg_cpu_per_picture(clip, seconds * fps);
    std::printf("%-44s %13s %13s\n", "row", "vidcore", "ffmpeg");
    double first_file = 0;
    row("CPU per shown picture, file", player_cpu_per_picture(MEDIA_TYPE_FILE, clip, 8, &first_file), peer, 1.5);

    const int port = e2e::free_port();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/live.ts";
    e2e::Child sender;
    sender.start({"ffmpeg", "-v", "error", "-re", "-stream_loop", "-1", "-i", clip, "-c", "copy", "-f", "mpegts",
                  "-listen", "1", url},
                 e2e::ChildOptions{false, false, false, {}});
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    double first_url = 0;
    row("CPU per shown picture, HTTP URL", player_cpu_per_picture(MEDIA_TYPE_URL, url, 8, &first_url), peer, 1.5);
    sender.stop();

    if (!quick) {
        // The schedule: 30 probe pictures at the clip's rate.
        const double schedule = 30.0 / fps, ff = ffmpeg_first_picture_s(clip);
        std::printf("%-44s %10.0f ms %10.0f ms  limit %6.0f ms%s\n", "start to first picture, file", first_file * 1000,
                    ff * 1000, (ff + schedule + 0.3) * 1000, first_file <= ff + schedule + 0.3 ? "" : "  MISSED");
        std::printf("%-44s %10.0f ms %10s     (flush and next key frame: %.0f ms more allowed)\n",
                    "start to first picture, HTTP URL", first_url * 1000, "-", 1000.0);
    }
    MediaPlayer_Exit();
    vmp_sys_exit();
    std::string rm = "rm -rf '" + dir + "'";
    return std::system(rm.c_str()) == 0 ? 0 : 1;
}
