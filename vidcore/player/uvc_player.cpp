// A player of a USB camera (media type 4): the open, the restart's second
// half, the device pre-set, and the camera's own threads: raw pictures
// straight to the output, the microphone's PCM cut into periods, and their
// paced playing. Compressed pictures take the decode path of the other
// players.
#include "mediaplayer.h"
#include "player_internal.h"
#include "player_peers.h"
#include "player_source.h"
#include "player_threads.h"
#include "uvc_input.h"

#include "board.h"
#include "log.h"
#include "media.h"
#include "ringbuf.h"
#include "usbcam.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/time.h>
}

namespace {

// Sizes in bytes of the two rings open_camera creates: the video ring only for compressed
// pictures, the audio ring only when a usable microphone was found. Raw pictures pass through no
// ring.
constexpr uint32_t kUvcVideoRingSize = 82944000;
constexpr uint32_t kUvcAudioRingSize = 1228800;
// Length of the header in front of the PCM in each audio ring record. The microphone thread writes
// header then samples, and the renderer takes a record of this length or less as empty.
constexpr int kUvcHeader = int(sizeof(es_data_packet));

// What a camera player holds besides the common record.
struct UvcPlayer {
    // The mode with its names filled in, kept after the open because the restart and the raw
    // picture thread read it from here again.
    uvc_params params{};
    // Two picture buffers used in turn by fetching_raw_thr, allocated only for raw formats.
    // fb_allocated tells the release whether there is anything to free.
    SocFrameBuffer fb[2]{};
    bool fb_allocated = false;
    // The microphone is a separate ALSA input with its own context, so it is opened, read and
    // closed apart from the camera's p->fmt.
    AVFormatContext *mic = nullptr;
    int card = -1;
    // -1 means no sound: no microphone found, an unsupported format, or a work mode that turns it
    // off. The audio ring and both audio threads exist only when this is 0 or more.
    int mic_index = -1;
    // mic_interrupt sets the timeout flag when mic_progress, a time() value in whole seconds, has
    // grown too old. The microphone thread reads the flag after each read to tell a timeout from
    // other results.
    std::atomic<int> mic_timeout{0};
    std::atomic<int64_t> mic_progress{0};
    std::atomic<bool> run_mic{false};
    std::thread th_mic;
    // Set by a close so that a read waiting for the camera gives up.
    std::atomic<int> abort{0};
    // Raw pictures refused for their size since the last open or restart, which sets the count
    // back to 0.
    std::atomic<uint64_t> raw_dropped{0};
};

// One slot per player, not per camera: player ids run 0 to 3, while the device number is part of
// the stored mode.
UvcPlayer g_uvc[4];

// The mask keeps the index inside the four slots whatever the id is; id 5 would land on slot 1.
// The callers that check ids do so before they get here.
UvcPlayer &side(mediaplayer_ctx *p) { return g_uvc[p->player_id & 3]; }

void uvc_sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// FFmpeg calls this during blocking work, and a non-zero answer makes it give up. The camera's own
// abort flag comes first, then the rule common to all players.
int camera_interrupt(void *opaque) {
    auto *p = static_cast<mediaplayer_ctx *>(opaque);
    return side(p).abort ? 1 : interrupt_callback(p);
}

// Gives up a microphone read on a close, or once 9 seconds have passed since mic_progress was last
// set. The clock counts whole seconds, so the real wait can be almost a second shorter. Only the
// timeout sets mic_timeout; a close leaves it alone.
int mic_interrupt(void *opaque) {
    auto *p = static_cast<mediaplayer_ctx *>(opaque);
    UvcPlayer &u = side(p);
    if (u.abort)
        return 1;
    if (time(nullptr) - u.mic_progress.load() < 9)
        return 0;
    LOGE("Timeout!interrupt_callback.\n");
    u.mic_timeout = 1;
    return 1;
}

void close_inputs(mediaplayer_ctx *p) {
    usbcam_input_close(&p->fmt);
    usbcam_input_close(&side(p).mic);
}

// Common exit for a failed open: closes both inputs, marks the player and hands the code back so
// the caller can return it directly. The display, decoder and audio output are not undone here, so
// the caller releases those it has made first. Codes are -3 for opening an input, -4 for stream
// information, -5 for creating an output or decoder, -6 and -7 for the video and audio bindings.
int failed_open(mediaplayer_ctx *p, int code) {
    close_inputs(p);
    p->status = PS_OPEN_FAILED;
    return code;
}

// The first ALSA card whose long name names the SoC's USB host controller.
int find_usb_audio_card() {
    int card = -1;
    // The iteration starts from -1 and ends when the call fails or leaves a negative card number.
    // A card whose names can't be read is passed over without ending the search.
    while (usbcam_card_next(&card) == 0 && card >= 0) {
        std::string name, longname;
        if (usbcam_card_names(card, &name, &longname) < 0)
            continue;
        printf("audio card %s,[ %s ] \n", name.c_str(), longname.c_str());
        if (longname.find("usb-sunxi-ehci") != std::string::npos) {
            printf("find USB audio card !");
            return card;
        }
    }
    return -1;
}

} // namespace

// Picks the capture setting of the microphone: 16-bit little-endian samples are required, stereo
// is tried before mono, and rates in the listed order. A mono device that takes 44100 and 48000
// fails the stereo test and gives 1 channel at 48000. One offering only 16000 gives -1. The
// outputs are written only on success, and the PCM handle is closed on each way out.
int find_uac_info_support(const char *name, int *channels, int *rate) {
    UsbcamPcmSpace sp{};
    const int h = usbcam_pcm_open(name, &sp);
    if (h < 0)
        return -1;
    if (!sp.s16le) {
        LOGW("Not support s16le.\n");
        usbcam_pcm_close(h);
        return -1;
    }
    printf("Support s16le.");
    printf("UAC devname: %s\n", name);
    printf(" Sample rate: %u Hz - %u Hz\n", sp.rate_min, sp.rate_max);
    printf(" channel num: %u - %u\n", sp.channels_min, sp.channels_max);
    for (int ch : {2, 1}) {
        // A rate of 0 asks about the channel count alone, which saves trying six rates on a count
        // the device refuses.
        if (!usbcam_pcm_test(h, unsigned(ch), 0))
            continue;
        for (int r : {48000, 44100, 32000, 64000, 88200, 96000})
            if (usbcam_pcm_test(h, unsigned(ch), unsigned(r))) {
                printf("UAC tmp_sample_rate: %d,match_flag %d\n", r, 1);
                *channels = ch;
                *rate = r;
                usbcam_pcm_close(h);
                return 0;
            }
        printf("UAC tmp_sample_rate: %d,match_flag %d\n", 0, 0);
    }
    usbcam_pcm_close(h);
    return -1;
}

// Start time in microseconds of chunk n, each chunk being 1024 samples per channel. The step is
// rounded down, so adding it up drifts; whenever n chunks make whole seconds the exact value is
// taken instead. At 48000 the step is 21333, and chunk 375 gives 8000000 where adding would give
// 7999875. Callers must pass n in sequence and feed the last result back as prev. A zero or
// negative n or rate gives 0.
int64_t pcm_chunk_time(int64_t n, int rate, int64_t prev) {
    if (n <= 0 || rate <= 0)
        return 0;
    if ((n * 1024) % rate == 0)
        return n * 1024 / rate * 1000000;
    return prev + 1024000000 / rate;
}

// Puts the camera into the wanted mode and runs it for about a second before FFmpeg opens the same
// node. It is best effort: each failure is logged and nothing is returned, so the open goes on
// regardless. It must finish before usbcam_video_open, since it holds the device's buffers and
// streams from it.
void pre_set_v4l2_format_and_fps(const char *node, const uvc_params *p) {
    const int fd = usbcam_open(node, O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        LOGW("V4L2 pre_set: open %s failed\n", node);
        return;
    }
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The current format is read first, so that only size and pixel format change and the driver's
    // other fields go back as they came.
    if (usbcam_ioctl(fd, VIDIOC_G_FMT, &f) != 0) {
        LOGW("V4L2 VIDIOC_G_FMT failed!\n");
    } else {
        f.fmt.pix.width = uint32_t(p->width);
        f.fmt.pix.height = uint32_t(p->height);
        f.fmt.pix.pixelformat = uvc_fourcc(p->format_type);
        if (usbcam_ioctl(fd, VIDIOC_S_FMT, &f) != 0)
            LOGW("V4L2 VIDIOC_S_FMT %dx%d failed! errno: %d\n", p->width, p->height, errno);
        else
            LOGD("V4L2 pre-set resolution %dx%d success.\n", p->width, p->height);
    }
    // Set after the format, because the frame intervals a V4L2 device offers depend on its pixel
    // format and size.
    v4l2_streamparm pm{};
    pm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (usbcam_ioctl(fd, VIDIOC_G_PARM, &pm) != 0) {
        LOGW("V4L2 VIDIOC_G_PARM failed!\n");
    } else {
        // V4L2 wants the time per frame, the inverse of the rate, hence the denominator first:
        // 30/1 frames per second becomes 1/30 second.
        pm.parm.capture.timeperframe = {uint32_t(p->fps_den), uint32_t(p->fps_num)};
        if (usbcam_ioctl(fd, VIDIOC_S_PARM, &pm) != 0)
            LOGW("V4L2 VIDIOC_S_PARM (fps: %s) failed! errno: %d\n", p->fps_desc, errno);
        else
            LOGD("V4L2 pre-set fps %s success.\n", p->fps_desc);
    }
    v4l2_requestbuffers rb{};
    rb.count = 4;
    rb.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    rb.memory = V4L2_MEMORY_MMAP;
    // The driver may grant fewer or more than the 4 buffers asked for and writes the real number
    // to rb.count, which the mapping loop goes by.
    if (usbcam_ioctl(fd, VIDIOC_REQBUFS, &rb) != 0 || rb.count == 0) {
        LOGW("V4L2 VIDIOC_REQBUFS failed or 0 buffers returned!\n");
        usbcam_close(fd);
        return;
    }
    struct Map {
        void *addr;
        size_t len;
    };
    // Holds what was mapped so far, so that a failure halfway through still unmaps exactly those
    // buffers below.
    std::vector<Map> maps;
    bool ready = true;
    for (uint32_t i = 0; i < rb.count && ready; ++i) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = i;
        if (usbcam_ioctl(fd, VIDIOC_QUERYBUF, &b) != 0) {
            ready = false;
            break;
        }
        void *m = usbcam_mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, b.m.offset);
        if (m == MAP_FAILED) {
            ready = false;
            break;
        }
        maps.push_back({m, b.length});
        // Each buffer is queued before streaming starts; the driver can fill only queued ones.
        usbcam_ioctl(fd, VIDIOC_QBUF, &b);
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (ready && usbcam_ioctl(fd, VIDIOC_STREAMON, &type) != 0) {
        LOGW("V4L2 VIDIOC_STREAMON failed!\n");
        ready = false;
    }
    if (ready) {
        // The picture settles in the new mode before the demuxer opens it.
        int discarded = 0;
        const auto start = std::chrono::steady_clock::now();
        // Pictures are taken and given straight back until the second is over. The time is checked
        // only between polls, so a silent camera can stretch this to nearly two seconds. A poll
        // error ends it early.
        while (std::chrono::steady_clock::now() - start <= std::chrono::nanoseconds(999999999)) {
            pollfd pf{fd, POLLIN, 0};
            const int r = usbcam_poll(&pf, 1, 1000);
            if (r < 0)
                break;
            if (r == 0)
                continue;
            v4l2_buffer b{};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            if (usbcam_ioctl(fd, VIDIOC_DQBUF, &b) == 0) {
                ++discarded;
                usbcam_ioctl(fd, VIDIOC_QBUF, &b);
            }
        }
        LOGD("V4L2 frame stabilization complete. Discarded %d frames.\n", discarded);
        usbcam_ioctl(fd, VIDIOC_STREAMOFF, &type);
    }
    // Unmapped before the request for 0 buffers, which frees them in the driver; a driver may
    // refuse that while mappings remain. This runs also when mapping or the stream start failed.
    for (const Map &m : maps)
        usbcam_munmap(m.addr, m.len);
    rb.count = 0;
    usbcam_ioctl(fd, VIDIOC_REQBUFS, &rb);
    usbcam_close(fd);
}

// Reads up to 50 times until a packet has a non-zero byte among its first 32. Failed reads count
// as tries too, and each EAGAIN waits 10 ms, so those waits add up to at most half a second. The
// packet that ends the search is freed like the empty ones, and later reads begin with the one
// after it. Finding none is only logged.
void drop_initial_empty_uvc_packets(AVFormatContext *ctx) {
    AVPacket *pkt = av_packet_alloc();
    if (!pkt) {
        LOGE("Failed to allocate AVPacket for dropping.\n");
        return;
    }
    LOGD("Start dropping initial empty packets\n");
    for (int i = 0; i < 50; ++i) {
        const int r = av_read_frame(ctx, pkt);
        if (r == AVERROR(EAGAIN)) {
            uvc_sleep_ms(10);
            continue;
        }
        if (r < 0)
            continue;
        bool valid = false;
        for (int k = 0; pkt->data && k < std::min(pkt->size, 32); ++k)
            valid = valid || pkt->data[k] != 0;
        if (valid) {
            LOGD("Valid UVC packet found! size: %d. Break drop loop.\n", pkt->size);
            av_packet_free(&pkt);
            return;
        }
        av_packet_unref(pkt);
    }
    LOGW("Warning: Reached max drop count (%d) without finding a valid packet.\n", 50);
    av_packet_free(&pkt);
}

namespace {

// ---- fetching_raw_thr -------------------------------------------------------

void fetching_raw_thr(mediaplayer_ctx *p) {
    LOGD("fetching_raw_thr Start\n");
    UvcPlayer &u = side(p);
    AVPacket *pkt = av_packet_alloc();
    int64_t window = av_gettime_relative(), bytes = 0, pictures = 0;
    int set = 0;
    const bool nv12 = u.params.format_type == 2;
    const int w = u.params.width, h = u.params.height;
    // Bytes in one picture: format 2 has 12 bits a pixel, the other layout 16. For 1920x1080 that
    // is 3110400 or 4147200.
    const int64_t expect = nv12 ? int64_t(w) * h * 3 / 2 : int64_t(w) * h * 2;
    const float rate = p->frame_rate > 0 ? p->frame_rate.load() : 30.0f;
    // Microseconds per picture, 33333 at 30 frames per second. An unknown rate counts as 30, which
    // also avoids a division by zero.
    const int64_t step = int64_t(1000000 / rate);
    while (p->run_fetch) {
        p->progress_time = time(nullptr);
        // While paused nothing is read, but progress_time is still renewed on each turn.
        if (p->pause) {
            uvc_sleep_ms(200);
            continue;
        }
        const int r = av_read_frame(p->fmt, pkt);
        if (r == AVERROR(EAGAIN))
            continue;
        if (r < 0) {
            if (!p->run_fetch)
                break; // a close gave up the waiting read
            LOGE("Frame Over. ret = %d\n", r);
            p->bandwidth = 0;
            av_packet_free(&pkt);
            p->status = PS_INPUT_LOST;
            LOGD("fetching_raw_thr End\n");
            return;
        }
        if (!pkt->data || pkt->size == 0) {
            printf("no_pkt_index!!!!");
            continue;
        }
        // A packet needs at least one timestamp, and its presentation time may not lie before its
        // decoding time. Those refused here are missing from the bandwidth as well.
        if ((pkt->pts == AV_NOPTS_VALUE && pkt->dts == AV_NOPTS_VALUE) ||
            (pkt->pts != AV_NOPTS_VALUE && pkt->dts != AV_NOPTS_VALUE && pkt->pts < pkt->dts)) {
            printf("err_index");
            av_packet_unref(pkt);
            continue;
        }
        if (pkt->stream_index == p->video_index) {
            p->video_count++;
            // A picture of another size than the mode's would overrun or
            // half-fill the planes: dropped and counted.
            if (pkt->size != expect) {
                u.raw_dropped++;
            } else {
                // Counted before use, so the first picture's time is one step and not 0. The audio
                // renderer takes 0 in video_pts_shown to mean that no picture has been shown yet.
                ++pictures;
                SocFrameBuffer &fb = u.fb[set];
                SocPicture pic{};
                pic.width = w;
                pic.height = h;
                // Times come from the count of pictures sent, not from the camera: at 30 frames
                // per second the third gets 99999. Dropped pictures leave no gap.
                pic.pts_us = pictures * step;
                if (nv12) {
                    // The luma plane is two thirds of the data, 2073600 of 3110400 bytes at
                    // 1920x1080; the interleaved chroma is the rest. The size check above makes
                    // the division exact.
                    const int y = pkt->size / 3 * 2;
                    pic.format = 1011;
                    memcpy(fb.plane[0], pkt->data, size_t(y));
                    memcpy(fb.plane[1], pkt->data + y, size_t(pkt->size - y));
                    // The copy was made by the CPU, so its cache is flushed before the output
                    // hardware reads the physical address.
                    soc_mmz_flush_cache(fb.phys[0], fb.plane[0], y);
                    soc_mmz_flush_cache(fb.phys[1], fb.plane[1], pkt->size - y);
                    pic.stride[0] = pic.stride[1] = w;
                } else {
                    pic.format = 1010;
                    memcpy(fb.plane[0], pkt->data, size_t(pkt->size));
                    soc_mmz_flush_cache(fb.phys[0], fb.plane[0], pkt->size);
                    pic.stride[0] = 2 * w;
                }
                for (int i = 0; i < 3; ++i) {
                    pic.plane[i] = fb.plane[i];
                    pic.phys[i] = fb.phys[i];
                }
                const int sr = soc_vo_send_customframe(p->vo_dev, p->vo_layer, p->vo_chn, &pic, 0);
                if (sr != 0)
                    printf("AW_MPI_VO_SendFrame error ! ret = %d\n", sr);
                p->video_pts_shown = pic.pts_us;
                // The next picture goes to the other buffer, so it doesn't overwrite the one just
                // sent.
                set ^= 1;
            }
        }
        // Pictures dropped for their size count here too, so the bandwidth shows what the camera
        // delivers.
        bytes += pkt->size;
        const int64_t now = av_gettime_relative();
        if (now - window > 1000000) {
            // Bits divided by milliseconds gives kbit/s, worked out about once a second.
            p->bandwidth = int(bytes * 8 / ((now - window) / 1000));
            window = now;
            bytes = 0;
        }
        av_packet_unref(pkt);
        uvc_sleep_ms(1);
    }
    p->bandwidth = 0;
    av_packet_free(&pkt);
    LOGD("fetching_raw_thr End\n");
}

// ---- fetching_uac_thr -------------------------------------------------------

void fetching_uac_thr(mediaplayer_ctx *p) {
    LOGD("fetching_uac_thr Start\n");
    UvcPlayer &u = side(p);
    AVPacket *pkt = av_packet_alloc();
    // 1024 samples of 2 bytes for each channel: 4096 bytes in stereo, 2048 in mono.
    const int chunk = p->channels * 2048;
    std::vector<uint8_t> buf(size_t(chunk) * 2);
    u.mic_timeout = 0;
    int have = 0;
    es_data_packet h{};
    int64_t prev_time = 0;
    AVStream *st = u.mic->streams[u.mic_index];
    while (u.run_mic) {
        u.mic_progress = time(nullptr);
        const int r = av_read_frame(u.mic, pkt);
        // Checked before the read's result, so that a timeout is logged as such and not as an
        // ordinary read error.
        if (u.mic_timeout) {
            LOGW("Timeout exit! \n");
            break;
        }
        if (r == AVERROR(EAGAIN))
            continue;
        if (r < 0) {
            if (u.run_mic)
                LOGE("UAC Frame Over. ret = %d\n", r);
            break;
        }
        if (!pkt->data || pkt->size == 0) {
            LOGW("UAC err pkt!\n");
            continue;
        }
        if (pkt->pts == AV_NOPTS_VALUE && pkt->dts == AV_NOPTS_VALUE) {
            LOGW("UAC err dts or pts!\n");
            av_packet_unref(pkt);
            continue;
        }
        av_packet_rescale_ts(pkt, st->time_base, AVRational{1, 1000000});
        if (pkt->stream_index != u.mic_index) {
            av_packet_unref(pkt);
            continue;
        }
        const uint8_t *data = pkt->data;
        int left = pkt->size;
        // A packet longer than the room left fills the chunk, and what is
        // beyond it starts the next one.
        while (left > 0) {
            // The header is made when the chunk's first byte arrives, so its time is that of the
            // packet it begins in. With a stereo chunk of 4096, a packet of 5000 bytes fills one
            // and starts the next with 904, and both carry this packet's time.
            if (have == 0) {
                h = {};
                h.seq = ++p->audio_count;
                h.type = ES_TYPE_PCM;
                h.pts = pkt->pts;
                h.sample_rate = p->sample_rate;
                h.audio_channels = p->channels;
            }
            const int take = std::min(left, chunk - have);
            memcpy(buf.data() + have, data, size_t(take));
            have += take;
            data += take;
            left -= take;
            if (have < chunk)
                break;
            h.data[0] = buf.data();
            h.len[0] = have;
            // Replaces the device's time with one worked out from the sequence number, which makes
            // the chunks evenly spaced.
            if (p->pts_rebuild) {
                prev_time = pcm_chunk_time(h.seq, p->sample_rate, prev_time);
                h.pts = prev_time;
            }
            if (p->player_id == p->show_mode && p->ndi_switch)
                player_hooks().ndi_server_data_feed(&h);
            if (p->decode_switch && p->audio_ring) {
                // Header and samples go in as one record. The data pointer inside the header
                // refers to this thread's buffer, which is reused, so the reader has to set its
                // own.
                const void *chunks[2] = {&h, buf.data()};
                const uint32_t lens[2] = {uint32_t(kUvcHeader), uint32_t(have)};
                ringbuf_write_chunks(p->audio_ring, chunks, lens, 2);
            }
            have = 0;
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    LOGD("fetching_uac_thr End\n");
}

// ---- audio_pcm_rendering_thr ------------------------------------------------

void audio_pcm_rendering_thr(mediaplayer_ctx *p) {
    LOGD("audio_pcm_rendering_thr Start\n");
    std::vector<uint8_t> rec(size_t(kUvcHeader) + 2 * 2048 * 2 + 64);
    int64_t n = 0, base = 0, ref = 0, t = 0;
    bool first = true;
    int late = 0, reclocks = 0;
    while (p->run_arender) {
        const int got = ringbuf_read_wait(p->audio_ring, rec.data(), uint32_t(rec.size()), 10);
        if (got <= kUvcHeader)
            continue;
        es_data_packet h;
        memcpy(&h, rec.data(), sizeof h);
        // Points the header at the samples in this thread's own copy, since the stored pointer
        // belongs to the writer.
        h.data[0] = rec.data() + kUvcHeader;
        h.len[0] = got - kUvcHeader;
        if (h.type != ES_TYPE_PCM)
            continue;
        SocAudioFrame f{};
        f.seq = uint32_t(h.seq);
        f.sample_rate = h.sample_rate;
        f.bit_width = 1;
        f.sound_mode = h.audio_channels == 2 ? 1 : 0;
        f.data = h.data[0];
        f.len = h.len[0];
        t = pcm_chunk_time(n, p->sample_rate, t);
        f.pts_us = t;
        const int64_t now = av_gettime_relative();
        if (first) {
            // The sound waits for the first picture on the output.
            if (p->video_pts_shown.load() == 0) {
                uvc_sleep_ms(10);
                continue;
            }
            base = t;
            ref = now;
        } else {
            // How far the chunk is ahead of the clock, both measured from the last reference
            // point. A chunk 63999 after base, reached 60000 after ref, waits 3999 microseconds.
            // One sleep is at most half a second.
            const int64_t wait = (t - base) - (now - ref);
            if (wait >= 1) {
                std::this_thread::sleep_for(std::chrono::microseconds(std::min<int64_t>(wait, 500000)));
                late = 0;
            } else if (++late > 10) {
                base = t;
                ref = now;
                if (reclocks < 10)
                    LOGW("audio playtime err,reclocking.cur_tm %lld,cur_pts %lld\n", (long long)now, (long long)t);
                else if (reclocks == 10)
                    LOGW("audio playtime reclock more than 10 times.\n");
                ++reclocks;
            }
        }
        for (int i = 0; i < p->ao_count; ++i) {
            const int r = soc_ao_send_frame(p->ao_dev[i], p->ao_chn, &f, 0);
            if (r != 0)
                LOGW("soc_ao_send_frame error ! ret = 0x%X\n", unsigned(r));
        }
        first = false;
        ++n;
        p->audio_pts_played = h.pts;
    }
    LOGD("audio_pcm_rendering_thr End\n");
}

template <class Fn>
void spawn_camera_thread(std::atomic<bool> &run, std::thread &th, Fn fn, mediaplayer_ctx *p, const char *err) {
    // Set before the thread starts, because the loops test it first and would end at once. If the
    // thread can't be created the flag is cleared and the error logged, but the open carries on.
    // The thread object must not be joinable on entry, or the assignment ends the program.
    run = true;
    try {
        th = std::thread(fn, p);
    } catch (const std::system_error &e) {
        run = false;
        LOGE(err, e.code().value());
    }
}

// Steps 4 to 17 of the open, shared with the restart.
int open_camera(mediaplayer_ctx *p, bool restart) {
    UvcPlayer &u = side(p);
    const uvc_params &prm = u.params;
    // The last release left this at 1. Were it not cleared, camera_interrupt and mic_interrupt
    // would stop the new open at once.
    u.abort = 0;
    u.raw_dropped = 0;
    pre_set_v4l2_format_and_fps(p->url, &prm);
    AVDictionary *opts = nullptr;
    av_dict_set(&opts, "probesize", "16688800", 0);
    av_dict_set(&opts, "analyzeduration", "50000", 0);
    av_dict_set(&opts, "fflags", "nobuffer", 0);
    av_dict_set(&opts, "flags", "low_delay", 0);
    av_dict_set(&opts, "input_format", uvc_input_format_name(prm.format_type), 0);
    char size[32];
    // FFmpeg's size parser skips whatever single character stands between the two numbers, so the
    // asterisk does the work of an x.
    snprintf(size, sizeof size, "%d*%d", prm.width, prm.height);
    av_dict_set(&opts, "video_size", size, 0);
    av_dict_set(&opts, "framerate", prm.fps_desc, 0);
    p->fmt = avformat_alloc_context();
    p->progress_time = time(nullptr);
    p->timeout_flag = 0;
    // Reads from the camera may then return EAGAIN when no picture is ready, which the reading
    // loops treat as a normal result.
    p->fmt->flags |= AVFMT_FLAG_NONBLOCK;
    p->fmt->interrupt_callback.callback = camera_interrupt;
    p->fmt->interrupt_callback.opaque = p;
    LOGD("Wait avformat_open_input.\n");
    int r = usbcam_video_open(&p->fmt, p->url, &opts);
    av_dict_free(&opts);
    if (r < 0) {
        LOGE("Could not open input file ! ret = %d\n", r);
        return failed_open(p, -3);
    }
    LOGD("avformat_open_input Done.\n");
    p->progress_time = time(nullptr);
    if (prm.format_type == 5 || prm.format_type == 6)
        drop_initial_empty_uvc_packets(p->fmt);
    p->progress_time = time(nullptr);
    LOGD("avformat_find_stream_info Start.\n");
    if ((r = avformat_find_stream_info(p->fmt, nullptr)) < 0) {
        LOGE("Failed to retrieve input stream information! ret = %d\n", r);
        return failed_open(p, -4);
    }
    LOGD("avformat_find_stream_info Done.\n");
    p->progress_time = time(nullptr);
    LOGD("av_find_best_stream Start.\n");
    p->video_index = av_find_best_stream(p->fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // No video stream is not an error here: the index of -1 skips the output, the decoder and the
    // picture threads below.
    if (p->video_index < 0) {
        LOGE("failed to find video stream! ret = %d\n", p->video_index);
        p->video_index = -1;
    }
    if (!restart)
        LOGD("av_find_best_stream Done.\n");
    av_dump_format(p->fmt, 0, p->url, 0);

    // The microphone.
    u.mic_index = -1;
    int ch = 0, rate = 0;
    u.card = find_usb_audio_card();
    char dev[16] = {};
    if (u.card >= 0)
        snprintf(dev, sizeof dev, "hw:%d", u.card);
    // Without a USB card or a fitting format the camera opens silently. Once a usable microphone
    // is found, though, a failure to open or probe it fails the whole open.
    if (u.card >= 0 && find_uac_info_support(dev, &ch, &rate) == 0) {
        u.mic = avformat_alloc_context();
        u.mic_timeout = 0;
        u.mic_progress = time(nullptr);
        u.mic->interrupt_callback.callback = mic_interrupt;
        u.mic->interrupt_callback.opaque = p;
        AVDictionary *mo = nullptr;
        if (!restart)
            av_dict_set_int(&mo, "buffer_size", rate / 3, 0);
        av_dict_set_int(&mo, "sample_rate", rate, 0);
        av_dict_set_int(&mo, "channels", ch, 0);
        av_dict_set(&mo, "period_size", "1024", 0);
        av_dict_set(&mo, "sample_fmt", "s16", 0);
        LOGD("Wait uac open_input.\n");
        r = usbcam_audio_open(&u.mic, dev, &mo);
        av_dict_free(&mo);
        if (r < 0) {
            LOGE("Could not open input file ! ret = %d\n", r);
            return failed_open(p, -3);
        }
        LOGD("uac open_input Done.\n");
        // Renewed after each slow step, so that mic_interrupt gives the next one its full time and
        // doesn't count from the start of the open.
        u.mic_progress = time(nullptr);
        LOGD("uac find_stream_info Start.\n");
        if ((r = avformat_find_stream_info(u.mic, nullptr)) < 0) {
            LOGE("Failed to retrieve input stream information! ret = %d\n", r);
            return failed_open(p, -4);
        }
        LOGD("uac find_stream_info Done.\n");
        u.mic_progress = time(nullptr);
        LOGD("uac find_stream Start.\n");
        u.mic_index = av_find_best_stream(u.mic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (u.mic_index < 0) {
            LOGE("failed to find audio stream! ret = %d\n", u.mic_index);
            u.mic_index = -1;
        }
        LOGD("uac find_stream Done.\n");
        av_dump_format(u.mic, 0, dev, 0);
    }
    // In this mode the microphone has already been opened but gets no output, ring or threads; its
    // context stays until the inputs are closed.
    if (p->workmode == 1) {
        u.mic_index = -1;
        if (p->net_delay == 0)
            p->net_delay = 1;
    }
    // The microphone has its own threads: the common audio path stays off.
    p->audio_index = -1;

    bool raw = false;
    if (p->video_index >= 0) {
        AVStream *st = p->fmt->streams[p->video_index];
        p->width = st->codecpar->width;
        p->height = st->codecpar->height;
        const AVRational avg = st->avg_frame_rate, real = st->r_frame_rate;
        LOGD("Video Codec width %d,height %d,frame_rate.num %d,frame_rate.den %d\n", p->width.load(), p->height.load(),
             avg.num, avg.den);
        // The average rate is used unless the stream's real base rate differs by more than 1.9:
        // 29.97 against 30 keeps the average, 27.5 against 30 takes 30. If the average has no
        // denominator the real rate is used, and 30 if neither has one.
        AVRational use = {30, 1};
        if (avg.den != 0)
            use = (real.den != 0 && std::abs(av_q2d(avg) - av_q2d(real)) > 1.9) ? real : avg;
        else if (real.den != 0)
            use = real;
        p->fps_num = use.num;
        p->fps_den = use.den;
        p->frame_rate = float(av_q2d(use));
        const AVCodecID id = st->codecpar->codec_id;
        raw = id == AV_CODEC_ID_RAWVIDEO;
        // Both raw layouts get the same code here; the raw thread tells them apart by the mode's
        // format_type. A codec outside the list clears video_index, and the open goes on without
        // pictures.
        p->video_codec = id == AV_CODEC_ID_HEVC    ? ES_TYPE_H265_KEY_INLINE
                         : id == AV_CODEC_ID_H264  ? ES_TYPE_H264_KEY_INLINE
                         : id == AV_CODEC_ID_MJPEG ? ES_TYPE_MJPEG
                         : raw                     ? ES_TYPE_RAW_NV12
                                                   : 9999;
        snprintf(p->video_format, sizeof p->video_format, "%s",
                 id == AV_CODEC_ID_HEVC    ? "H265"
                 : id == AV_CODEC_ID_H264  ? "H264"
                 : id == AV_CODEC_ID_MJPEG ? "MJPEG"
                 : raw                     ? "RAW"
                                           : "UNKNOWN");
        if (p->video_codec == 9999) {
            LOGE("codec_id = %d, Device no decoder\n", int(id));
            p->video_index = -1;
        }
    }
    if (p->video_index >= 0) {
        // The output comes first because the decoder is bound to it. On failure the steps are
        // undone by hand: the output alone if the decoder wasn't created, the whole video side
        // once it was.
        if (mediaplayer_vo_create(p) != 0) {
            LOGE("Failed to vo_create\n");
            return failed_open(p, -5);
        }
        if (!raw) {
            p->vdec_created = true;
            if ((r = soc_vdec_create(p->vdec_chn, p->video_codec, p->win_w, p->win_h)) != 0) {
                p->vdec_created = false;
                LOGE("Failed to vdec_create! ret = %d\n", r);
                mediaplayer_vo_destroy(p);
                return failed_open(p, -5);
            }
            if ((r = vdec_vo_init(p)) != 0) {
                LOGE("Failed to Vdec_Vo_Init! ret = %d\n", r);
                release_video_side(p);
                return failed_open(p, -6);
            }
        }
    }
    if (u.mic_index >= 0) {
        LOGD("audio codec create.\n");
        const AVCodecParameters *cp = u.mic->streams[u.mic_index]->codecpar;
        p->sample_rate = cp->sample_rate;
        p->channels = cp->ch_layout.nb_channels;
        p->audio_profile = cp->profile;
        LOGD("AUDIO Codec codec_id %d,sample_rate %d,channels %d,frame_size %d,format %d\n", int(cp->codec_id),
             p->sample_rate.load(), p->channels.load(), cp->frame_size, cp->format);
        const bool pcm = cp->codec_id >= 0x10000 && cp->codec_id <= 0x10024;
        p->audio_codec = pcm ? ES_TYPE_PCM : 9999;
        snprintf(p->audio_format, sizeof p->audio_format, "%s", pcm ? "PCM" : "UNKNOWN");
        if (!pcm)
            LOGE("codec_id = %d, Device no decoder\n", int(cp->codec_id));
        // Unsupported sound is not fatal: the index goes back to -1 and the player runs without
        // it.
        if (p->channels > 2 || p->sample_rate > 96000 || !pcm) {
            LOGE("Audio codec info not support!codec_id = %d,channels = %d,sample_rate = %d.\n", int(cp->codec_id),
                 p->channels.load(), p->sample_rate.load());
            u.mic_index = -1;
        } else {
            if (mediaplayer_ao_create(p) < 0) {
                LOGE("Failed to ao_create\n");
                release_video_side(p);
                return failed_open(p, -5);
            }
            p->adec_count = 0; // PCM needs no audio decoder
            if (adec_ao_init(p) != 0) {
                LOGE("Failed to Adec_Ao_Init\n");
                release_video_side(p);
                release_audio_side(p);
                return failed_open(p, -7);
            }
        }
    }
    char name[96];
    if (p->video_index >= 0 && raw) {
        // Raw pictures need these two buffers in place of a ring, laid out for the format that
        // fetching_raw_thr will copy.
        for (auto &fb : u.fb) {
            fb = {};
            fb.width = prm.width;
            fb.height = prm.height;
            fb.format = prm.format_type == 2 ? 1011 : 1010;
            soc_framebuffer_alloc(&fb);
        }
        u.fb_allocated = true;
    } else if (p->video_index >= 0) {
        snprintf(name, sizeof name, "ringbuffer for mediaplayer_video_decode playeid=%d", p->player_id);
        p->video_ring = ringbuf_create(kUvcVideoRingSize, name);
    }
    if (u.mic_index >= 0) {
        snprintf(name, sizeof name, "ringbuffer for mediaplayer_audio_decode playeid=%d", p->player_id);
        p->audio_ring = ringbuf_create(kUvcAudioRingSize, name);
    }
    // Read before any thread runs, since the raw thread may report a lost input at once.
    // player_playing_from is given this earlier value together with the player.
    const int before = p->status;
    if (p->video_index >= 0 && raw)
        spawn_camera_thread(p->run_fetch, p->th_fetch, fetching_raw_thr, p,
                            "fetching_thr pthread create fail! ret:%d\n");
    else if (p->video_index >= 0)
        start_player_threads(p);
    if (u.mic_index >= 0) {
        spawn_camera_thread(u.run_mic, u.th_mic, fetching_uac_thr, p, "fetching_uac_thr pthread create fail! ret:%d\n");
        spawn_camera_thread(p->run_arender, p->th_arender, audio_pcm_rendering_thr, p,
                            "audio_pcm_rendering_thr pthread create fail! ret:%d\n");
    }
    open_uvc_ctrl(&prm);
    player_playing_from(p, before);
    LOGD(restart ? "mediaplayer restart uvc part2 Done!\n" : "mediaplayer open done.\n");
    return 0;
}

// The open hook for cameras. The names are filled into a copy, so a refused mode leaves the stored
// one as it was. Only a complete mode reaches open_camera, which reads it from the player's slot.
int media_uvc_open(mediaplayer_ctx *p, const PlayerOpen &o) {
    uvc_params named = *o.camera;
    const int r = uvc_fill_names(&named);
    if (r < 0) {
        LOGW("find_uvc_info FAILED!ret = %d\n", r);
        p->status = PS_OPEN_FAILED;
        return r;
    }
    side(p).params = named;
    snprintf(p->url, sizeof p->url, "%s", uvc_device_path(named.dev_id).c_str());
    return open_camera(p, false);
}

} // namespace

// Second half of a restart: opens the camera again with the mode stored by the last open. An empty
// device path fails with -1 before anything is opened.
int media_restart_part_uvc_start(mediaplayer_ctx *p) {
    snprintf(p->url, sizeof p->url, "%s", uvc_device_path(side(p).params.dev_id).c_str());
    if (p->url[0] == 0) {
        p->status = PS_OPEN_FAILED;
        return -1;
    }
    return open_camera(p, true);
}

// First half of the release: stops the camera controls and the microphone thread, while the inputs
// are still open. uvc_release_inputs may close them only once the threads reading them have ended.
void uvc_release_begin(mediaplayer_ctx *p) {
    close_uvc_ctrl();
    UvcPlayer &u = side(p);
    // Raised before the join, so that a microphone read that is waiting returns. Otherwise the
    // join could last until the 9-second timeout.
    u.abort = 1;
    u.run_mic = false;
    if (u.th_mic.joinable()) {
        u.th_mic.join();
        LOGD("pthread_join tid_uac_fetch Done! \n");
    }
    // The renderer may be waiting for data in the ring; this wakes it so that it can look at its
    // run flag.
    if (p->audio_ring)
        ringbuf_wake(p->audio_ring);
}

// Second half of the release, for when no thread uses the picture buffers or input contexts any
// more. The flag keeps a second call from freeing the buffers twice.
void uvc_release_inputs(mediaplayer_ctx *p) {
    UvcPlayer &u = side(p);
    if (u.fb_allocated) {
        soc_framebuffer_free(&u.fb[0]);
        soc_framebuffer_free(&u.fb[1]);
        u.fb_allocated = false;
    }
    close_inputs(p);
    u.mic_index = -1;
}

uint64_t uvc_raw_dropped(int player_id) { return g_uvc[player_id & 3].raw_dropped.load(); }

// Checks the arguments, closes whatever the player was showing, then opens through the common
// path, which comes back to media_uvc_open by way of uvc_source. A failed close is returned and
// nothing is opened.
int MediaPlayer_uvc_Open(const uvc_params *params, int player_id) {
    if (!params || player_id < 0 || player_id > 3)
        return -1;
    const int r = player_close_first(player_id);
    return r < 0 ? r : player_open(MEDIA_TYPE_UVC, player_id, PlayerOpen{nullptr, params}, nullptr);
}

int MediaPlayer_uvc_Close(int player_id) {
    const int r = MediaPlayer_Close(player_id);
    if (r < 0)
        LOGE("media_close FAILED!ret = %d\n", r);
    return r;
}

// The table that ties the functions here to the common player code by media type. A camera player
// always answers yes when asked whether it can restart, as its mode stays stored.
const PlayerSource uvc_source = [] {
    PlayerSource s;
    s.type = MEDIA_TYPE_UVC;
    s.name = "uvc";
    s.open = media_uvc_open;
    s.restart_start = media_restart_part_uvc_start;
    s.restarts = [](const mediaplayer_ctx &) { return true; };
    s.release_begin = uvc_release_begin;
    s.release_inputs = uvc_release_inputs;
    s.camera = true;
    return s;
}();
