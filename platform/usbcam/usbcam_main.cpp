// usbcam: plugs a USB camera made from a clip into a working root.
//
//   usbcam [--root DIR] plug N --clip F --format yuyv|nv12|mjpeg|h264|h265
//          --size WxH --fps R [--mic RATE/CH] [--ptz] [--seconds S]
//
// Writes the description <root>/dev/uvcN and feeds the pictures FIFO
// <root>/sim/usbcam/uvcN.video (and with --mic the microphone's
// uvcN.pcm, s16le) through ffmpeg, the clip looping, until it is stopped
// (Ctrl-C, SIGTERM) or S seconds have passed; then it unplugs the camera
// (removes the description and the FIFOs). The root is $VIDCORE_FS_ROOT
// unless --root names one.
//
// Bytes nobody reads are dropped, whole pictures at a time, so a camera
// that is not played does not hold the clip back and a reader that opens
// late starts on a picture's first byte.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

std::atomic<bool> g_stop{false};

void on_signal(int) { g_stop = true; }

int usage() {
    std::fprintf(stderr, "usage: usbcam [--root DIR] plug N --clip F --format yuyv|nv12|mjpeg|h264|h265 --size WxH "
                         "--fps R [--mic RATE/CH] [--ptz] [--seconds S]\n");
    return 2;
}

struct Feed {
    pid_t pid = -1;
    int out = -1; // ffmpeg's stdout
    std::string fifo;
    size_t unit = 65536; // bytes handed on at a time: one picture for raw video
    // The time one unit stands for (a picture, a chunk of sound); 0 hands
    // units on as ffmpeg makes them.
    std::chrono::nanoseconds period{0};
};

bool spawn_ffmpeg(const std::vector<std::string> &args, Feed *f) {
    int p[2];
    if (pipe(p) != 0)
        return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    posix_spawn_file_actions_addclose(&fa, p[0]);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char *> argv;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const int r = posix_spawnp(&f->pid, "ffmpeg", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(p[1]);
    if (r != 0) {
        close(p[0]);
        return false;
    }
    f->out = p[0];
    return true;
}

bool read_full(int fd, std::vector<char> &buf) {
    size_t got = 0;
    while (got < buf.size()) {
        const ssize_t n = read(fd, buf.data() + got, buf.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

// Writes to the non-blocking FIFO, waiting for room while the camera is
// plugged: a reader that stops reading does not hold the unplug.
bool write_full(int fd, const char *p, size_t len) {
    while (len > 0) {
        const ssize_t n = write(fd, p, len);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            if (g_stop)
                return false;
            pollfd pf{fd, POLLOUT, 0};
            poll(&pf, 1, 50);
            continue;
        }
        if (n <= 0)
            return false;
        p += n;
        len -= size_t(n);
    }
    return true;
}

// Hands ffmpeg's output on to the FIFO while a reader holds it open.
void pump(Feed *f) {
    std::vector<char> buf(f->unit);
    int w = -1;
    // A camera hands on each picture when it is taken, at its rate: ffmpeg
    // runs one unit ahead (held back by its pipe) and the unit waits here
    // for its time, so the reader sees the camera's pace, not ffmpeg's.
    auto due = std::chrono::steady_clock::now();
    while (!g_stop && read_full(f->out, buf)) {
        if (f->period.count() > 0) {
            due += f->period;
            const auto now = std::chrono::steady_clock::now();
            if (due < now - 10 * f->period)
                due = now; // far behind (a stopped machine): start the pace again
            std::this_thread::sleep_until(due);
            if (g_stop)
                break;
        }
        if (w < 0) {
            w = open(f->fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (w < 0)
                continue; // no reader: dropped
            // Room for a whole picture where the system allows it, so that
            // the reader takes it in a few reads, not one per 64 KiB.
            fcntl(w, F_SETPIPE_SZ, int(std::min<size_t>(f->unit, 1 << 20)));
        }
        if (!write_full(w, buf.data(), buf.size())) {
            close(w); // the reader went away
            w = -1;
        }
    }
    if (w >= 0)
        close(w);
}

} // namespace

int main(int argc, char **argv) {
    std::string root, clip, format, size, mic;
    int n = -1, seconds = 0;
    double fps = 0;
    bool ptz = false, plug = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--root")
            root = next();
        else if (a == "plug" && !plug) {
            plug = true;
            const std::string v = next();
            n = v.size() == 1 && v[0] >= '0' && v[0] <= '4' ? v[0] - '0' : -1;
        } else if (a == "--clip")
            clip = next();
        else if (a == "--format")
            format = next();
        else if (a == "--size")
            size = next();
        else if (a == "--fps")
            fps = std::atof(next().c_str());
        else if (a == "--mic")
            mic = next();
        else if (a == "--ptz")
            ptz = true;
        else if (a == "--seconds")
            seconds = std::atoi(next().c_str());
        else
            return usage();
    }
    if (root.empty()) {
        const char *env = std::getenv("VIDCORE_FS_ROOT");
        if (!env || !*env) {
            std::fprintf(stderr, "usbcam: no root: give --root DIR or set VIDCORE_FS_ROOT\n");
            return 2;
        }
        root = env;
    }
    int w = 0, h = 0, rate = 0, ch = 0;
    if (!plug || n < 0 || clip.empty() || std::sscanf(size.c_str(), "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0 ||
        w > 4096 || h > 4096 || fps <= 0 || fps > 240 ||
        (!mic.empty() && (std::sscanf(mic.c_str(), "%d/%d", &rate, &ch) != 2 || rate <= 0 || ch <= 0)))
        return usage();
    struct Fmt {
        const char *name, *fourcc, *desc;
        std::vector<std::string> args;
        size_t frame;
    };
    const size_t px = size_t(w) * size_t(h);
    const std::string gop = std::to_string(int(fps + 0.5));
    const std::vector<Fmt> fmts = {
        {"yuyv", "YUYV", "YUYV 4:2:2", {"-pix_fmt", "yuyv422", "-f", "rawvideo"}, px * 2},
        {"nv12", "NV12", "Y/UV 4:2:0", {"-pix_fmt", "nv12", "-f", "rawvideo"}, px * 3 / 2},
        {"mjpeg", "MJPG", "Motion-JPEG", {"-pix_fmt", "yuvj420p", "-c:v", "mjpeg", "-q:v", "4", "-f", "mjpeg"}, 0},
        {"h264", "H264", "H.264", {"-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-bf", "0", "-g", gop,
                                   "-x264-params", "repeat-headers=1", "-f", "h264"}, 0},
        {"h265", "H265", "H.265", {"-c:v", "libx265", "-preset", "ultrafast", "-g", gop, "-x265-params",
                                   "log-level=error:repeat-headers=1:bframes=0", "-f", "hevc"}, 0},
    };
    const Fmt *fmt = nullptr;
    for (const auto &f : fmts)
        if (format == f.name)
            fmt = &f;
    if (!fmt)
        return usage();

    const std::string dir = root + "/sim/usbcam", dev = root + "/dev";
    mkdir((root + "/sim").c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    mkdir(dev.c_str(), 0755);
    const std::string base = dir + "/uvc" + std::to_string(n), desc_path = dev + "/uvc" + std::to_string(n);
    Feed video, audio;
    video.fifo = base + ".video";
    audio.fifo = base + ".pcm";
    unlink(video.fifo.c_str());
    unlink(audio.fifo.c_str());
    if (mkfifo(video.fifo.c_str(), 0644) != 0 || (!mic.empty() && mkfifo(audio.fifo.c_str(), 0644) != 0)) {
        std::perror("usbcam: mkfifo");
        return 1;
    }

    // Find the reduced fraction of the rate for the description.
    int num = 1, den = int(fps + 0.5);
    if (std::abs(fps - den) > 0.001) {
        num = 1001;
        den = int(fps * 1001 + 0.5);
    }
    nlohmann::json d = {{"card", "USB Camera " + std::to_string(n)},
                        {"formats",
                         {{{"fourcc", fmt->fourcc},
                           {"description", fmt->desc},
                           {"sizes", {{{"width", w}, {"height", h}, {"intervals", {{num, den}}}}}}}}}};
    if (ptz)
        d["controls"] = {
            {{"id", "pan_absolute"}, {"min", -36000}, {"max", 36000}, {"step", 3600}, {"default", 0}},
            {{"id", "tilt_absolute"}, {"min", -18000}, {"max", 18000}, {"step", 3600}, {"default", 0}},
            {{"id", "zoom_absolute"}, {"min", 0}, {"max", 3600}, {"step", 1}, {"default", 0}},
        };
    if (!mic.empty())
        d["mic"] = {{"name", "USB Audio"},
                    {"longname", "USB Camera Audio at usb-sunxi-ehci-1, high speed"},
                    {"formats", {"s16le"}},
                    {"channels", {ch}},
                    {"rates", {rate}}};

    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::signal(SIGPIPE, SIG_IGN);

    const std::string r = std::to_string(fps);
    std::vector<std::string> vargs = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin",
                                      "-stream_loop", "-1", "-i", clip, "-an", "-vf",
                                      "scale=" + std::to_string(w) + ":" + std::to_string(h) + ",fps=" + r};
    vargs.insert(vargs.end(), fmt->args.begin(), fmt->args.end());
    vargs.push_back("pipe:1");
    if (fmt->frame) {
        video.unit = fmt->frame;
        video.period = std::chrono::nanoseconds(int64_t(1e9 / fps + 0.5));
    } else {
        vargs.insert(vargs.begin() + 5, "-re"); // compressed pictures: ffmpeg keeps the pace
    }
    if (!spawn_ffmpeg(vargs, &video)) {
        std::fprintf(stderr, "usbcam: cannot start ffmpeg\n");
        return 1;
    }
    if (!mic.empty()) {
        audio.unit = size_t(ch) * 2048;
        spawn_ffmpeg({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-re", "-stream_loop", "-1", "-i", clip,
                      "-vn", "-ac", std::to_string(ch), "-ar", std::to_string(rate), "-f", "s16le", "pipe:1"},
                     &audio);
    }
    const std::string tmp = desc_path + ".tmp";
    if (FILE *f = std::fopen(tmp.c_str(), "w")) {
        std::fputs(d.dump(2).c_str(), f);
        std::fclose(f);
        std::rename(tmp.c_str(), desc_path.c_str());
    }
    std::printf("usbcam: camera %d plugged: %s %dx%d at %s fps%s%s\n", n, fmt->fourcc, w, h, r.c_str(),
                mic.empty() ? "" : (", microphone " + mic).c_str(), ptz ? ", pan/tilt/zoom" : "");
    std::fflush(stdout);

    std::thread tv(pump, &video), ta;
    if (audio.out >= 0)
        ta = std::thread(pump, &audio);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!g_stop && (seconds <= 0 || std::chrono::steady_clock::now() < end))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    g_stop = true;

    unlink(desc_path.c_str());
    for (Feed *f : {&video, &audio})
        if (f->pid > 0)
            kill(f->pid, SIGTERM);
    tv.join();
    if (ta.joinable())
        ta.join();
    for (Feed *f : {&video, &audio})
        if (f->pid > 0) {
            close(f->out);
            waitpid(f->pid, nullptr, 0);
        }
    unlink(video.fifo.c_str());
    unlink(audio.fifo.c_str());
    std::printf("usbcam: camera %d unplugged\n", n);
    return 0;
}
