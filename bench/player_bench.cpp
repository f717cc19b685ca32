// The players against ffmpeg doing the same work: processor time per shown
// picture of a 1080p30 H.264 clip played into a 1280x720 output, from a file
// and from an HTTP URL, against `ffmpeg -threads 1` decoding and scaling it
// to NV12; and the time from the open to the first shown picture against
// ffmpeg's first decoded picture plus the players' schedule (30 unshown
// pictures that set the render rate); picture against sound: when each
// whole-second picture of a clip shows against when its beep is heard
// (p50, p99); and a sender 200 ppm slower than this machine's clock for
// three minutes: how far the delay from the sender to the sound moves.
//
//   player_bench [--quick]    (--quick: the first two rows)
#include "bench_util.h"
#include "vo_shown.h"

#include "child.h"
#include "global_params.h"
#include "hostroot.h"
#include "kit.h"
#include "mediaplayer.h"
#include "ports.h"
#include "vmp.h"
#include "vmp_test.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using bench::now_s;
using bench::shown;
using bench::wait_shown;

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

// The test picture with the media stand-in's counter band (rows 80..94 %,
// 34 blocks: white, black, the frame number's 32 bits), and a 1 kHz tone
// that beeps at 4 kHz on each whole second.
bool make_av_clip(const std::string &path, int seconds) {
    std::string out;
    return e2e::run_program({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                             "testsrc2=size=320x180:rate=30,format=yuv420p", "-f", "lavfi", "-i",
                             "sine=frequency=1000:beep_factor=4:sample_rate=48000", "-filter_complex",
                             e2e::counter_band_graph(320, 180), "-map", "[v]", "-map", "1:a", "-t",
                             std::to_string(seconds), "-c:v", "libx264", "-g", "30", "-bf", "0", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac",
                             "2", path},
                            &out, {}, 600000) == 0;
}

// Where beeps start in interleaved samples (frame indices): the zero
// crossings of the tone come every 24 samples at 48 kHz, the beep's every 6.
std::vector<int> beep_onsets(const int16_t *s, int frames, int ch) {
    std::vector<int> on;
    int last = -1;
    bool in_beep = false;
    for (int i = 1; i < frames; ++i) {
        if ((s[(i - 1) * ch] < 0) == (s[i * ch] < 0))
            continue;
        const int gap = last < 0 ? 1000 : i - last;
        last = i;
        if (gap < 12 && !in_beep) {
            in_beep = true;
            on.push_back(i - gap);
        } else if (gap > 18) {
            in_beep = false;
        }
    }
    return on;
}

// For `run_s` of playing: each whole-second picture's showing against its
// beep's sound, in ms (positive: the sound comes later).
std::vector<double> av_offsets_ms(double run_s, int fps) {
    std::vector<uint8_t> pic(1920 * 1080 * 3 / 2);
    std::vector<int16_t> snd(96000);
    std::vector<double> pictures, beeps;
    int64_t last_counter = -1;
    double next_listen = 0;
    const double end = now_s() + run_s;
    while (now_s() < end) {
        int w = 0, h = 0;
        uint32_t c = 0;
        if (vmp_vo_peek(0, 0, 0, pic.data(), int(pic.size()), &w, &h, nullptr) == 0 && w > 0 &&
            vmp_test_read_counter(pic.data(), w, h, w, &c) == 0 && int64_t(c) != last_counter) {
            if (c % fps == 0 && c > 0)
                pictures.push_back(now_s());
            last_counter = c;
        }
        if (now_s() >= next_listen) {
            int n = 0;
            int64_t ahead = 0;
            if (vmp_test_ao_tail(0, 0, snd.data(), int(snd.size()), &n, &ahead) == 0 && n > 0) {
                const double t = now_s() + ahead / 1e9;
                const int frames = n / 2;
                for (int at : beep_onsets(snd.data(), frames, 2)) {
                    const double heard = t - double(frames - at) / 48000.0;
                    if (std::none_of(beeps.begin(), beeps.end(), [&](double b) { return std::fabs(b - heard) < 0.5; }))
                        beeps.push_back(heard);
                }
            }
            next_listen = now_s() + 0.1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::vector<double> offsets;
    for (double p : pictures) {
        double best = 1e9;
        for (double b : beeps)
            if (std::fabs(b - p) < std::fabs(best))
                best = b - p;
        if (std::fabs(best) < 0.5)
            offsets.push_back(best * 1000);
    }
    return offsets;
}

// A URL whose sender runs 200 ppm slow for `run_s`: the delay from the
// sender's clock to the sound played, in ms, its least in each 2 s (the
// played stamp moves in whole audio frames), from 15 s on (the sound's
// delay target is set after 5 s). Returns the range of those.
double slow_sender_delay_range_ms(const std::string &clip, double run_s) {
    const int port = e2e::free_port();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/live.ts";
    const double speed = 1.0 - 200e-6;
    e2e::Child sender;
    sender.start({"ffmpeg", "-v", "error", "-readrate", "0.9998", "-i", clip, "-c", "copy", "-f", "mpegts", "-listen",
                  "1", url},
                 e2e::ChildOptions{false, false, false, {}, false});
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    MediaPlayer_Open(MEDIA_TYPE_URL, url.c_str(), 0);
    if (!wait_shown(1, 30)) {
        MediaPlayer_Close(0);
        return -1;
    }
    auto &p0 = mediaplayer_table_get().players[0];
    const double t0 = now_s(), end = t0 + run_s;
    std::vector<double> least;
    double window_end = t0 + 15 + 2, lo = 1e18;
    while (now_s() < end) {
        const double t = now_s();
        const double delay = speed * (t - t0) * 1000.0 - p0.audio_pts_played.load() / 1000.0;
        if (t >= t0 + 15)
            lo = std::min(lo, delay);
        if (t >= window_end) {
            least.push_back(lo);
            lo = 1e18;
            window_end += 2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    MediaPlayer_Close(0);
    sender.stop();
    if (least.size() < 2)
        return -1;
    return *std::max_element(least.begin(), least.end()) - *std::min_element(least.begin(), least.end());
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
                 e2e::ChildOptions{false, false, false, {}, false});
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

        const std::string av_clip = dir + "/av.mp4";
        if (!make_av_clip(av_clip, 200)) {
            std::printf("no A/V rows: the clip could not be made\n");
        } else {
            MediaPlayer_Open(MEDIA_TYPE_FILE, av_clip.c_str(), 0);
            std::vector<double> off;
            if (wait_shown(1, 30))
                off = av_offsets_ms(20, fps);
            MediaPlayer_Close(0);
            std::vector<double> mag;
            for (double o : off)
                mag.push_back(std::fabs(o));
            const double p50 = off.empty() ? -1 : bench::median(off), p99 = mag.empty() ? -1 : bench::percentile(mag, 0.99);
            std::printf("%-44s p50 %7.1f ms  p99 |%.1f| ms  (%zu seconds; limit 40 ms)%s\n",
                        "A/V offset, whole-second picture to beep", p50, p99, off.size(),
                        !off.empty() && std::fabs(p50) <= 40 && p99 <= 40 ? "" : "  MISSED");
            const double range = slow_sender_delay_range_ms(av_clip, 180);
            std::printf("%-44s %10.1f ms  (limit 20 ms)%s\n", "delay moves, sender 200 ppm slow for 3 min", range,
                        range >= 0 && range <= 20 ? "" : "  MISSED");
        }
    }
    MediaPlayer_Exit();
    vmp_sys_exit();
    std::string rm = "rm -rf '" + dir + "'";
    return std::system(rm.c_str()) == 0 ? 0 : 1;
}
