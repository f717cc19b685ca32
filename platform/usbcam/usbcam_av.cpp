// The camera's picture and its microphone as demuxer inputs: the FIFOs that
// `usbcam plug` feeds, read through the demuxer that matches the format the
// camera was asked for.
#include "usbcam.h"
#include "usbcam_desc.h"

#include "hostroot.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

namespace {

constexpr int kIoBuffer = 1 << 16;

// State behind one input's AVIOContext, reached through its opaque pointer. It must outlive that
// context: open_fifo deletes it on a failed open, usbcam_input_close after a successful one.
struct Fifo {
    int fd = -1;
    // Borrowed, for its interrupt callback. It is set before avformat_open_input, which may
    // already read through fifo_read.
    AVFormatContext *ctx = nullptr;
};

// Waits in 20 ms slices and returns as soon as some bytes arrive, so a result shorter than size is
// normal. The interrupt callback is asked only after a pass that brought no data.
int fifo_read(void *opaque, uint8_t *buf, int size) {
    auto *f = static_cast<Fifo *>(opaque);
    for (;;) {
        pollfd p{f->fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 20);
        if (r < 0 && errno != EINTR)
            return AVERROR(errno);
        if (r > 0) {
            // Poll also wakes for a hangup, where read gives 0. On Linux a FIFO that has had no
            // writer since this open just times out in poll, so waiting for the feeder is not
            // mistaken for an unplug.
            const ssize_t n = ::read(f->fd, buf, size_t(size));
            if (n > 0)
                return int(n);
            if (n == 0)
                return AVERROR_EOF; // the feeder went away: unplugged
            if (errno != EAGAIN && errno != EINTR)
                return AVERROR(errno);
        }
        const AVIOInterruptCB &cb = f->ctx->interrupt_callback;
        if (cb.callback && cb.callback(cb.opaque))
            return AVERROR_EXIT;
    }
}

// A missing key and an empty value both give "". The result is a copy that outlives the
// dictionary.
std::string dict(AVDictionary *d, const char *key) {
    const AVDictionaryEntry *e = av_dict_get(d, key, nullptr, 0);
    return e && e->value ? e->value : "";
}

int open_fifo(AVFormatContext **ctx, const std::string &path, const char *demuxer, AVDictionary *opts) {
    const AVInputFormat *fmt = av_find_input_format(demuxer);
    if (!fmt)
        return AVERROR_DEMUXER_NOT_FOUND;
    // Non-blocking, so that a FIFO without its feeder does not hold the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return AVERROR(errno);
    // A context the caller allocated is kept, and with it the interrupt callback; otherwise one is
    // made here, because pb has to be set before the open.
    if (!*ctx && !(*ctx = avformat_alloc_context())) {
        ::close(fd);
        return AVERROR(ENOMEM);
    }
    auto *f = new Fifo{fd, *ctx};
    auto *buf = static_cast<uint8_t *>(av_malloc(kIoBuffer));
    // Read-only, with no seek callback: a FIFO cannot go back.
    AVIOContext *io = buf ? avio_alloc_context(buf, kIoBuffer, 0, f, fifo_read, nullptr, nullptr) : nullptr;
    if (!io) {
        av_free(buf);
        ::close(fd);
        delete f;
        avformat_free_context(*ctx);
        *ctx = nullptr;
        return AVERROR(ENOMEM);
    }
    (*ctx)->pb = io;
    (*ctx)->flags |= AVFMT_FLAG_CUSTOM_IO;
    // With pb set, the path serves only as a name. The call leaves the options it did not use in
    // opts, hence the free below.
    const int r = avformat_open_input(ctx, path.c_str(), fmt, &opts);
    av_dict_free(&opts);
    if (r < 0) {
        // avformat_open_input freed the context but not our I/O.
        av_freep(&io->buffer);
        avio_context_free(&io);
        ::close(fd);
        delete f;
        *ctx = nullptr;
    }
    return r;
}

} // namespace

int usbcam_video_open(AVFormatContext **ctx, const char *node, AVDictionary **options) {
    const int n = node ? usbcam_node_index(node) : -1;
    UsbcamDesc d;
    if (n < 0 || !usbcam_desc_load(node, &d))
        return AVERROR(ENOENT);
    // Borrowed from the caller: every value needed is copied out before av_dict_free below
    // releases it.
    AVDictionary *in = options ? *options : nullptr;
    const std::string input = dict(in, "input_format");
    std::string size = dict(in, "video_size");
    // "1280*720" becomes "1280x720", the form the demuxer parses.
    for (char &c : size)
        if (c == '*')
            c = 'x';
    const std::string rate = dict(in, "framerate");
    AVDictionary *opts = nullptr;
    const char *demuxer = nullptr;
    // Raw pictures carry no header, so the demuxer cuts the stream by format and size alone:
    // yuyv422 at 1280x720 is 1280 * 720 * 2 = 1843200 bytes a picture.
    if (input == "yuyv422" || input == "nv12") {
        demuxer = "rawvideo";
        av_dict_set(&opts, "pixel_format", input.c_str(), 0);
        av_dict_set(&opts, "video_size", size.c_str(), 0);
    } else if (input == "mjpeg") {
        demuxer = "mjpeg";
    } else if (input == "h264" || input == "avc1") {
        demuxer = "h264";
    } else if (input == "hevc") {
        demuxer = "hevc";
    } else {
        return AVERROR(EINVAL);
    }
    if (!rate.empty())
        av_dict_set(&opts, "framerate", rate.c_str(), 0);
    // A camera stamps each compressed picture with the time it took it;
    // the elementary-stream demuxers would leave most of them unstamped.
    if (std::string(demuxer) != "rawvideo")
        av_dict_set(&opts, "use_wallclock_as_timestamps", "1", 0);
    // From here the caller's dictionary is consumed and its pointer null, even if the open then
    // fails; the earlier error returns leave it untouched.
    if (options)
        av_dict_free(options);
    return open_fifo(ctx, fs_path("/sim/usbcam/uvc" + std::to_string(n) + ".video"), demuxer, opts);
}

int usbcam_audio_open(AVFormatContext **ctx, const char *alsa_name, AVDictionary **options) {
    // Exactly one digit may follow: "hw:1" passes, "hw:10" and "hw:1,0" do not. The tests run left
    // to right, so no character past the terminator is read.
    if (!alsa_name || strncmp(alsa_name, "hw:", 3) != 0 || alsa_name[3] < '0' || alsa_name[3] > '9' || alsa_name[4])
        return AVERROR(ENOENT);
    AVDictionary *in = options ? *options : nullptr;
    const std::string buffer = dict(in, "buffer_size");
    // Noted before the open, so a failed attempt is traced too. 48000 and 2 give "PCM_OPEN
    // 48000/2".
    usbcam_trace_note(std::string("/dev/uvc") + alsa_name[3], "PCM_OPEN " + dict(in, "sample_rate") + "/" +
                                                                 dict(in, "channels") +
                                                                 (buffer.empty() ? "" : " buffer_size " + buffer));
    AVDictionary *opts = nullptr;
    av_dict_set(&opts, "sample_rate", dict(in, "sample_rate").c_str(), 0);
    av_dict_set(&opts, "channels", dict(in, "channels").c_str(), 0);
    if (options)
        av_dict_free(options);
    return open_fifo(ctx, fs_path(std::string("/sim/usbcam/uvc") + alsa_name[3] + ".pcm"), "s16le", opts);
}

void usbcam_input_close(AVFormatContext **ctx) {
    if (!ctx || !*ctx)
        return;
    // Fetched first because avformat_close_input frees the context, yet leaves custom I/O to its
    // owner. The cast holds only for contexts opened by this file's functions.
    AVIOContext *io = (*ctx)->pb;
    Fifo *f = io ? static_cast<Fifo *>(io->opaque) : nullptr;
    avformat_close_input(ctx);
    if (io) {
        // Freed through io, since the library may have replaced the buffer first given to it.
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    if (f) {
        ::close(f->fd);
        delete f;
    }
    *ctx = nullptr;
}
