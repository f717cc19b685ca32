// The stream-play inputs against peers doing the same work, in this process
// with the real SRT receiver and NDI receiver slots:
//   - processor time per shown picture of the SRT input (a 1080p30 H.264
//     push to the receiver, shown in a 1280x720 output) against
//     `ffmpeg -threads 1 -i srt://... -vf scale=1280:720,format=nv12` on the
//     same push (target <= 1.5);
//   - NDI 1080p60 pictures per second through fetch, decoder and display
//     against ndi-peer's receiver alone (target >= 0.95);
//   - start to first picture after the SRT open and the NDI open against
//     ffmpeg's first decoded picture plus the players' schedule (SRT: the
//     empty open, restarted within a 5 s reconnect pass; NDI: 30 probe
//     pictures), limit schedule + 300 ms.
//
//   streamplay_bench [--quick]    (--quick: the first row)
#include "bench_util.h"
#include "vo_shown.h"

#include "child.h"
#include "global_params.h"
#include "hostroot.h"
#include "kit.h"
#include "live.h"
#include "mediaplayer.h"
#include "player.h"
#include "ports.h"
#include "push.h"
#include "vmp.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using bench::now_s;
using bench::shown;
using bench::wait_shown;

// Writes a test picture and a 1 kHz tone as an MPEG-TS file. The keyframe distance equals the
// frame rate, so a receiver that joins in the middle finds a keyframe within about one second of
// stream. No B-frames means pictures leave the decoder in the order they arrive.
bool make_clip(const std::string &path, int fps, int seconds) {
    std::string out;
    return e2e::run_program({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                             "testsrc2=size=1920x1080:rate=" + std::to_string(fps), "-f", "lavfi", "-i",
                             "sine=frequency=1000:sample_rate=48000", "-t", std::to_string(seconds), "-c:v", "libx264",
                             "-preset", "veryfast", "-g", std::to_string(fps), "-bf", "0", "-pix_fmt", "yuv420p",
                             "-b:v", "6M", "-c:a", "aac", "-f", "mpegts", path},
                            &out, {}, 300000) == 0;
}

e2e::ChildOptions quiet() { return e2e::ChildOptions{false, false, false, {}, false}; }

// Sends the clip at its own pace (-re) and repeats it without end, so the push lasts until the
// caller stops the child. Copying the streams keeps encoding work off the cores while a receiver
// is measured.
bool push(e2e::Child &c, const std::string &clip, const std::string &target) {
    return c.start({"ffmpeg", "-v", "error", "-re", "-stream_loop", "-1", "-i", clip, "-c", "copy", "-f", "mpegts",
                    target},
                   quiet());
}

// Times the whole ffmpeg run: process start, probing the file, decoding one picture and exit. It
// reads the clip from disk, so no connection time is in the figure.
double ffmpeg_first_picture_s(const std::string &clip) {
    const double t0 = now_s();
    std::string out;
    e2e::run_program({"ffmpeg", "-v", "error", "-threads", "1", "-i", clip, "-frames:v", "1", "-f", "null", "-"}, &out);
    return now_s() - t0;
}

// ffmpeg receiving the same push as a listener: processor seconds per
// picture decoded and scaled.
double ffmpeg_srt_cpu_per_picture(const std::string &clip, int frames) {
    const int port = e2e::free_port();
    pid_t pid = bench::spawn({"ffmpeg", "-v", "error", "-threads", "1", "-i",
                              "srt://127.0.0.1:" + std::to_string(port) + "?mode=listener", "-frames:v",
                              std::to_string(frames), "-vf", "scale=1280:720,format=nv12", "-f", "null", "-"});
    // The listener has to be up before the pusher calls it, hence the pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    e2e::Child pusher;
    push(pusher, clip, "srt://127.0.0.1:" + std::to_string(port));
    // ffmpeg ends by itself after the asked number of pictures, so the pusher has to keep running
    // until this wait returns. 300 pictures of a 30 fps push take about 10 s.
    const double cpu = bench::wait_cpu(pid, 120);
    pusher.stop();
    return cpu > 0 ? cpu / frames : -1;
}

// A ratio of 1.20 passes a target of 1.5 with at_most set, and 0.98 passes 0.95 without it. A
// figure that is zero or negative, as failed measurements are, gives ratio -1; the test for ratio
// >= 0 keeps that from passing as "at most 1.5".
void row(const char *name, double ours, double peer, double target, bool at_most) {
    const double ratio = peer > 0 && ours > 0 ? ours / peer : -1;
    const bool ok = ratio >= 0 && (at_most ? ratio <= target : ratio >= target);
    std::printf("%-48s %10.3f %10.3f  ratio %6.2f  (target %s %.2f)%s\n", name, ours, peer, ratio, at_most ? "<=" : ">=",
                target, ok ? "" : "  MISSED");
}

// Takes seconds and prints milliseconds. A peer time of 0.4 with a schedule of 5.0 gives a limit
// of 5.7, printed as 5700 ms. A negative time means no picture came and counts as missed.
void limit_row(const char *name, double ours, double peer, double schedule) {
    const double limit = peer + schedule + 0.3;
    std::printf("%-48s %7.0f ms %7.0f ms  limit %6.0f ms%s\n", name, ours * 1000, peer * 1000, limit * 1000,
                ours >= 0 && ours <= limit ? "" : "  MISSED");
}

// The SRT input: the receiver's listener, a pusher, player 0 on it.
void srt_rows(const std::string &clip, bool quick) {
    const int port = e2e::free_port();
    const Json setup = {{"srt_server",
                         {{"server_switch", 1}, {"play_switch", 1}, {"srt_type", 1}, {"port", port},
                          {"hostname", "0.0.0.0"}, {"streamId", ""}, {"letency_ms", 200}, {"passphrase", ""},
                          {"key_length", 32}, {"pbkeylen", 32}}}};
    Srt_Server_Init(setup);
    e2e::Child pusher;
    push(pusher, clip, "srt://127.0.0.1:" + std::to_string(port) + "?streamid=pusher/main/av");
    // Gives the push time to connect before the clock starts, so the pusher's own start is not
    // counted in the time to the first picture.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const double t0 = now_s();
    MediaPlayer_srt_Open(0);
    // Both stay negative when no picture appears, which the rows then print as MISSED.
    double first = -1, per = -1;
    if (wait_shown(1, 30)) {
        first = now_s() - t0;
        // Keeps the work of opening the input out of the processor time window.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double c0 = bench::process_cpu();
        const uint64_t n0 = shown();
        std::this_thread::sleep_for(std::chrono::seconds(8));
        const double c1 = bench::process_cpu();
        const uint64_t n1 = shown();
        // 1.2 s of processor time over 240 new pictures gives 0.005, shown as 5 ms. Without new
        // pictures the value stays -1 instead of dividing by zero.
        per = n1 > n0 ? (c1 - c0) / double(n1 - n0) : -1;
    }
    MediaPlayer_Close(0);
    pusher.stop();
    srtcore_listener_decoder_uninit();
    // Measured only after the player, the pusher and the listener are shut down, so the two sides
    // do not compete for the cores.
    const double peer = ffmpeg_srt_cpu_per_picture(clip, 300);
    row("SRT input: CPU ms per shown picture", per * 1000, peer * 1000, 1.5, true);
    if (!quick)
        limit_row("SRT input: start to first picture", first, ffmpeg_first_picture_s(clip), 5.0);
}

// ndi-peer's receiver alone: pictures per second over `seconds`.
double peer_receiver_fps(const std::string &name, double seconds) {
    // Takes the picture count from the receiver's output: "video 480" over 8 seconds is 60 per
    // second. The run gets 30 s beyond its measuring time before it times out, and output without
    // a count gives -1.
    std::string out;
    e2e::run_program({NDI_PEER_BIN, "recv", name, "--seconds", std::to_string(seconds)}, &out, {},
                     int(seconds * 1000) + 30000);
    std::smatch m;
    if (!std::regex_search(out, m, std::regex("video (\\d+)")))
        return -1;
    return std::stod(m[1]) / seconds;
}

void ndi_rows(const std::string &clip) {
    // The process id keeps this source apart from that of another run when the list is searched.
    const std::string name = "BENCH" + std::to_string(getpid());
    e2e::Child peer;
    peer.start({NDI_PEER_BIN, "send", name, "--clip", clip}, quiet());
    ndi_pull_load_config(Json::parse(R"({"ndi": {"machinename": "", "groups": {"send": "Public", "recv": "Public"}},
                                         "decoder_ndi": {"groups": "Public", "discovery_enable": 0}})"));
    std::string full;
    const double find_end = now_s() + 15;
    auto list = std::make_unique<NdiSourceList>();
    // A source takes a while to be discovered, so the list is read again until the name turns up
    // or 15 s have passed.
    while (full.empty() && now_s() < find_end) {
        ndi_pull_find();
        list->count = 0;
        ndi_pull_get_source_list(list.get());
        // The sent name is looked for inside each listed name. The full listed name is kept, since
        // both the player and the peer's receiver are given it.
        for (int i = 0; i < list->count; ++i)
            if (std::string(list->entries[i].name).find(name) != std::string::npos)
                full = list->entries[i].name;
    }
    if (full.empty()) {
        std::printf("no NDI rows: the source was not found\n");
        peer.stop();
        return;
    }
    const double t0 = now_s();
    MediaPlayer_ndi_Open(full.c_str(), 0, 0);
    double first = -1, fps = -1;
    if (wait_shown(1, 30)) {
        first = now_s() - t0;
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const uint64_t n0 = shown();
        const double s0 = now_s();
        std::this_thread::sleep_for(std::chrono::seconds(8));
        // Divides by the time that really passed, so a sleep that runs over does not raise the
        // rate.
        fps = double(shown() - n0) / (now_s() - s0);
    }
    MediaPlayer_Close(0);
    ndi_pull_exit();
    // The sender still has to run here, but our own receiver is closed first, so the peer's
    // receiver is measured alone.
    const double alone = peer_receiver_fps(full, 8);
    peer.stop();
    row("NDI 1080p60: pictures per second", fps, alone, 0.95, false);
    // 30 probe pictures at 60 per second are 0.5 s of schedule.
    limit_row("NDI: start to first picture", first, ffmpeg_first_picture_s(clip), 30.0 / 60.0);
}

} // namespace

int main(int argc, char **argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    char tmpl[] = "/tmp/streamplay-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string dir = tmpl, clip30 = dir + "/c30.ts", clip60 = dir + "/c60.ts";
    const std::string root = dir + "/root";
    // The empty entry comes first because mkdir makes one level at a time: the root has to exist
    // before its subfolders.
    for (const char *d : {"", "/tmp", "/mnt", "/dev", "/sys", "/proc", "/etc"})
        mkdir((root + d).c_str(), 0755);
    setenv("VIDCORE_FS_ROOT", root.c_str(), 1);
    fs_root_set(root);
    // Clips are encoded before anything is measured. The 60 fps clip is needed by the NDI rows
    // alone, so a quick run skips it.
    if (!make_clip(clip30, 30, 20) || (!quick && !make_clip(clip60, 60, 20))) {
        std::fprintf(stderr, "cannot make the clips\n");
        return 1;
    }
    vmp_sys_init();
    GlobalParams gp;
    // Reads the whole set first, so that writing it back with GP_ALL changes just the two fields
    // set here. The 1280x720 output has to match the scale filter in ffmpeg's command, or the two
    // sides would do different work.
    global_params_get(&gp);
    gp.product_id = 2;
    gp.mediaplay_output = MediaPlayOutput{1, 0, 1280, 720, 60, 0};
    global_params_set(&gp, GP_ALL);
    MediaPlayer_Init(nullptr, 1, 0, 0, 0);
    std::printf("%-48s %10s %10s\n", "row", "vidcore", "peer");
    srt_rows(clip30, quick);
    if (!quick)
        ndi_rows(clip60);
    MediaPlayer_Exit();
    vmp_sys_exit();
    std::string rm = "rm -rf '" + dir + "'";
    // The exit code tells whether the temporary folder was removed; a MISSED row is printed but
    // does not change it.
    return std::system(rm.c_str()) == 0 ? 0 : 1;
}
