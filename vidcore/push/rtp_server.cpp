// The "localstream" outputs: the video of one encoder stream as MPEG-TS to
// one address, over RTP, plain UDP or TCP, muxed and sent by libavformat.
// Output 0 carries the main stream, output 1 the sub stream.
//
// The distributor's consumer copies each video frame into one ring; one
// sender thread drains it into the open outputs. The ring, its buffers and
// the sender exist only while an output is open.
#include "push.h"

#include "api_entry.h"
#include "framework.h"
#include "log.h"
#include "ring_pages.h"
#include "ringbuf.h"

#include "../media/media.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
}

#include <pthread.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace {

constexpr uint32_t kBufSize = 12441600;
constexpr uint32_t kRtpRingSize = 62208000;
constexpr int kStateClosed = 1;
constexpr int kStateOpen = 2;

struct RtpServer {
    int video_stream = 0;
    int audio_stream = 0;
    std::string url;
    AVFormatContext *muxer = nullptr;
    int64_t video_clock = 0; // microseconds
    int64_t audio_clock = 0, last_audio_time = 0;
    int64_t last_video_time = 0; // 90 kHz
    int protocol = 0;
    Json video_settings;
    Json audio_settings;
    // Read by the feed without the mutex.
    std::atomic<int> state{kStateClosed};
};

RtpServer g_server[2];

// The outputs' states and every muxer write.
std::mutex g_rtp_mu;
// One switch at a time: the sender, its buffers and the ring are made by
// the first open and released by the last close.
std::mutex g_switch_mu;
// The feed's staging buffer and the ring against their release: held by
// the feed only while it copies, never across a network write.
std::mutex g_rtp_feed_mu;

std::atomic<int> g_rtp_run{0};
uint8_t *g_staging = nullptr;     // guarded by g_rtp_feed_mu
// The sender's read buffers, one made before it starts; uninitialised after
// its join (each buffer goes with its last reference). Each record is read
// into a buffer the muxer can hold a reference to, so it takes the frame
// without copying it; it gives the buffer back when it has written the
// frame (or later: the pool then makes another).
AVBufferPool *g_rtp_pool = nullptr;
RingBuf *g_rtp_ring = nullptr;    // guarded by g_rtp_feed_mu; the sender's copy is taken at its start
std::thread g_sender;

struct Protocol {
    const char *format;
    const char *muxer;
};

// Index: the entry's protocol_selected_id.
const Protocol kProtocols[] = {
    {"udp://@%s:%d", "mpegts"}, {"rtp://%s:%d", "rtp_mpegts"}, {"udp://@%s:%d", "mpegts"},
    {"tcp://@%s:%d", "mpegts"}, {"udp://@%s:%d", "rtp_mpegts"}, {"tcp://@%s:%d", "mpegts"},
};
constexpr int kProtocolCount = int(sizeof kProtocols / sizeof kProtocols[0]);

std::string av_error_text(int err) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    return text;
}

void reset_clocks(RtpServer *ctx) {
    ctx->video_clock = ctx->audio_clock = 0;
    ctx->last_video_time = ctx->last_audio_time = 0;
}

// The encoder settings of the stream whose stream_id is `index`; null when
// the list has none.
Json venc_of(const Json &video, int index) {
    auto list = video.find("venc");
    if (list == video.end() || !list->is_array())
        return Json();
    for (const Json &v : *list)
        if (v.is_object() && v.value("stream_id", -1) == index)
            return v;
    return Json();
}

int codec_of(const Json &venc) {
    if (!venc.is_object())
        return -1;
    auto c = venc.find("codec");
    if (c == venc.end() || !c->is_object())
        return -1;
    return c->value("selected_id", -1);
}

// The declared stream: fixed values, whatever the real picture size is.
void set_video_params(AVCodecParameters *p, int codec) {
    if (codec != 0 && codec != 1)
        return;
    p->codec_type = AVMEDIA_TYPE_VIDEO;
    p->format = AV_PIX_FMT_YUV420P;
    p->bit_rate = 0;
    p->bits_per_coded_sample = 0;
    p->width = 1280;
    p->height = 720;
    p->sample_aspect_ratio = AVRational{0, 1};
    p->video_delay = 0;
    if (codec == 0) {
        p->codec_id = AV_CODEC_ID_H264;
        p->bits_per_raw_sample = 8;
        p->profile = 77;
        p->level = 51;
        p->field_order = AV_FIELD_PROGRESSIVE;
    } else {
        p->codec_id = AV_CODEC_ID_HEVC;
        p->bits_per_raw_sample = 0;
        p->profile = 2;
        p->level = 128;
    }
}

// Frees a muxer that never got (or lost) its place in the context.
void free_muxer(AVFormatContext *oc) {
    if (!oc)
        return;
    if (oc->pb && !(oc->oformat->flags & AVFMT_NOFILE))
        avio_closep(&oc->pb);
    avformat_free_context(oc);
}

void stop_sender();

} // namespace

int InitRTP(RtpServer *ctx) {
    LOGD("InitRTP\n");
    reset_clocks(ctx);
    avformat_network_init();
    LOGD("init RTP avformat_network_init \n");

    if (ctx->protocol < 0 || ctx->protocol >= kProtocolCount) {
        int err = AVERROR(EINVAL);
        LOGE("failed %s.\n", av_error_text(err).c_str());
        return err;
    }
    AVFormatContext *oc = nullptr;
    int r = avformat_alloc_output_context2(&oc, nullptr, kProtocols[ctx->protocol].muxer, ctx->url.c_str());
    if (r < 0 || !oc) {
        if (r >= 0)
            r = AVERROR(ENOMEM);
        LOGE("failed %s.\n", av_error_text(r).c_str());
        return r;
    }
    LOGD("avformat_alloc_output_context2 success! \n");

    // A failed open keeps nothing: the next switch starts from scratch.
    AVStream *st = avformat_new_stream(oc, nullptr);
    if (!st) {
        LOGE("failed %s.\n", av_error_text(AVERROR(ENOMEM)).c_str());
        free_muxer(oc);
        return AVERROR(ENOMEM);
    }
    st->codecpar->codec_tag = 0;
    set_video_params(st->codecpar, codec_of(ctx->video_settings));
    ctx->video_stream = st->index;
    LOGD("add video Stream success! \n");

    av_dump_format(oc, 0, ctx->url.c_str(), 1);
    AVDictionary *opts = nullptr;
    av_dict_set(&opts, "buffer_size", "802400", 0);
    av_dict_set(&opts, "send_buffer_size", "802400", 0);
    av_dict_set(&opts, "pkt_size", "1400", 0);
    r = avio_open2(&oc->pb, ctx->url.c_str(), AVIO_FLAG_WRITE, nullptr, &opts);
    av_dict_free(&opts);
    if (!oc->pb) {
        LOGE("failed %s.\n", av_error_text(r).c_str());
        LOGE("Couldn't avio_open %d.\n", r);
        free_muxer(oc);
        return -1;
    }
    r = avformat_write_header(oc, nullptr);
    if (r < 0) {
        LOGE("failed %s.\n", av_error_text(r).c_str());
        LOGE("Couldn't avformat_write_header %d.\n", r);
        free_muxer(oc);
        return -1;
    }
    ctx->muxer = oc;

    char sdp[256] = {};
    av_sdp_create(&oc, 1, sdp, sizeof sdp);
    LOGD("\nSDP file info: \n%s\n", sdp);
    return 0;
}

void DestroyRTP(RtpServer *ctx) {
    if (ctx->muxer) {
        av_write_trailer(ctx->muxer);
        free_muxer(ctx->muxer);
    }
    ctx->muxer = nullptr;
    ctx->video_stream = ctx->audio_stream = 0;
    reset_clocks(ctx);
    LOGD("DestroyRTP() [%s] success! \n", ctx->url.c_str());
}

// The packet's own time is not used: the time is one frame duration per
// frame at the packet's frame rate, from the first frame after the open.
// A packet that holds a reference to its bytes (pkt->buf) is handed to the
// muxer as it is; one without is copied by the muxer.
int WriteRTPVideoFrame(RtpServer *ctx, AVPacket *pkt, uint8_t *data, int size, int framerate) {
    const AVRational us{1, 1000000}, ticks{1, 90000};
    int64_t t, d;
    if (framerate > 0) {
        const int64_t duration = int64_t(1000000.0f / float(framerate));
        ctx->video_clock += duration;
        t = av_rescale_q(ctx->video_clock, us, ticks);
        d = av_rescale_q(duration, us, ticks);
        if (t <= ctx->last_video_time) {
            ctx->video_clock = duration;
            t = d;
        }
    } else {
        t = av_rescale_q(ctx->video_clock, us, ticks);
        d = 0;
        if (t <= ctx->last_video_time) {
            ctx->video_clock = 0;
            t = 0;
        }
    }
    ctx->last_video_time = t;
    pkt->stream_index = ctx->video_stream;
    pkt->pts = pkt->dts = t;
    pkt->duration = d;
    pkt->data = data;
    pkt->size = size;
    pkt->flags = 0;
    pkt->pos = -1;
    int r = av_interleaved_write_frame(ctx->muxer, pkt);
    av_packet_unref(pkt);
    return r < 0 ? r : 0;
}

void rtp_video_frame_send_thr() {
    try {
        AVPacket *pkt = av_packet_alloc();
        RingBuf *ring;
        {
            std::lock_guard<std::mutex> lk(g_rtp_feed_mu);
            ring = g_rtp_ring;
        }
        AVBufferPool *pool = g_rtp_pool;
        constexpr int kHeader = int(sizeof(es_data_packet));
        RingPagesAhead pages;
        while (g_rtp_run && pkt && pool) {
            pages.populate(ring);
            // The packet holds the buffer its record is read into; the last
            // record's goes back to the pool first (a write has let go of it
            // already, a skipped record not).
            av_packet_unref(pkt);
            pkt->buf = av_buffer_pool_get(pool);
            if (!pkt->buf) {
                LOGE("rtp output: no read buffer\n");
                break;
            }
            uint8_t *buf = pkt->buf->data;
            // A record longer than the read buffer is dropped by the ring.
            int n = ringbuf_read_wait(ring, buf, kBufSize, 100);
            if (n <= kHeader)
                continue;
            es_data_packet h;
            memcpy(&h, buf, sizeof h);
            const bool key = h.type == ES_TYPE_H264_KEY || h.type == ES_TYPE_H265_KEY;
            const int64_t ps_len = key ? h.len[2] : 0;
            if (h.len[0] < 0 || ps_len < 0 || ps_len + h.len[0] != int64_t(n) - kHeader)
                continue;
            h.data[2] = key ? buf + kHeader : nullptr;
            h.data[0] = buf + kHeader + ps_len;
            if (h.chn < 0 || h.chn > 1)
                continue;
            RtpServer *ctx = &g_server[h.chn];
            if (ctx->state != kStateOpen)
                continue;
            std::lock_guard<std::mutex> lk(g_rtp_mu);
            if (ctx->state != kStateOpen || !ctx->muxer)
                continue;
            switch (h.type) {
            case ES_TYPE_H264:
            case ES_TYPE_H265:
                WriteRTPVideoFrame(ctx, pkt, h.data[0], h.len[0], h.framerate);
                break;
            case ES_TYPE_H264_KEY:
            case ES_TYPE_H265_KEY:
                // The record holds the parameter sets right before the
                // payload: together they are the frame.
                WriteRTPVideoFrame(ctx, pkt, buf + kHeader, int(ps_len + h.len[0]), h.framerate);
                break;
            default:
                break;
            }
        }
        av_packet_free(&pkt);
    } catch (const std::exception &e) {
        LOGE("rtp_video_frame_send_thr: %s\n", e.what());
    }
}

namespace {

// Stops the sender and frees its buffers and the ring (no output open).
void release_sender() {
    g_rtp_run = 0;
    RingBuf *ring;
    {
        std::lock_guard<std::mutex> lk(g_rtp_feed_mu);
        ring = g_rtp_ring;
    }
    ringbuf_wake(ring);
    if (g_sender.joinable())
        g_sender.join();
    uint8_t *staging;
    {
        std::lock_guard<std::mutex> lk(g_rtp_feed_mu);
        staging = g_staging;
        g_staging = nullptr;
        g_rtp_ring = nullptr;
    }
    free(staging);
    av_buffer_pool_uninit(&g_rtp_pool);
    ringbuf_free(ring);
}

void stop_sender() {
    std::lock_guard<std::mutex> sw(g_switch_mu);
    for (RtpServer &ctx : g_server) {
        std::lock_guard<std::mutex> lk(g_rtp_mu);
        if (ctx.state == kStateOpen) {
            ctx.state = kStateClosed;
            DestroyRTP(&ctx);
        }
    }
    if (g_rtp_run || g_sender.joinable())
        release_sender();
}

} // namespace

int rtp_server_make_url(int protocol, const std::string &ip, int port, std::string &url) {
    if (protocol < 0 || protocol >= kProtocolCount)
        return -1;
    char text[128];
    int n = snprintf(text, sizeof text, kProtocols[protocol].format, ip.c_str(), port);
    if (n < 0)
        return -1;
    url = text;
    return int(url.size());
}

int rtp_server_switch(Framework &fw, Json &request, Json &entry, const Json &) {
    // The stream (0 or 1) and the switch by the one integer rule: a
    // fraction or a number past an int names neither.
    const std::optional<int> given_index = api_member_within(request, "index", 0, 1);
    const std::optional<int> given_on = api_member_within(request, "switch", INT_MIN, INT_MAX);
    if (!given_index || !given_on)
        return -1;
    const int index = *given_index, on = *given_on;
    const int was = entry.at("switch").get<int>();
    std::lock_guard<std::mutex> sw(g_switch_mu);
    RtpServer *ctx = &g_server[index];
    const int state = ctx->state;

    if (on == 1 && was == 0 && state != kStateOpen) {
        std::string url = entry.at("url").get<std::string>();
        if (url != ctx->url)
            ctx->url = url;
        ctx->protocol = entry.at("protocol_selected_id").get<int>();
        ctx->video_settings = venc_of(fw.get_video_setup(), index);
        if (InitRTP(ctx) != 0) {
            LOGE("RTP init outUrl=%s error \n ", ctx->url.c_str());
            return -1;
        }
        LOGD("RTP send outUrl=%s \n ", ctx->url.c_str());
        {
            std::lock_guard<std::mutex> lk(g_rtp_mu);
            ctx->state = kStateOpen;
        }
        if (g_rtp_run)
            return 0;
        // The outputs have no exit of their own: one still open when the
        // program ends is closed then, before any static object goes (a
        // sender left running would abort the exit and write to a muxer
        // nobody owns). Registered after start-up, so it runs first.
        static std::once_flag at_exit;
        std::call_once(at_exit, [] { std::atexit(stop_sender); });
        uint8_t *staging = static_cast<uint8_t *>(malloc(kBufSize));
        AVBufferPool *pool = av_buffer_pool_init(kBufSize + AV_INPUT_BUFFER_PADDING_SIZE, nullptr);
        AVBufferRef *first = pool ? av_buffer_pool_get(pool) : nullptr; // made now, kept by the pool
        const bool have_readbuf = first != nullptr;
        av_buffer_unref(&first);
        RingBuf *ring = ringbuf_create(kRtpRingSize, "video for rtmp stream push");
        if (!staging || !have_readbuf || !ring) {
            // Closed again, so that the entry's stored switch (left at 0)
            // still tells the truth.
            LOGE("rtp output buffers cannot be allocated\n");
            free(staging);
            av_buffer_pool_uninit(&pool);
            ringbuf_free(ring);
            std::lock_guard<std::mutex> lk(g_rtp_mu);
            ctx->state = kStateClosed;
            DestroyRTP(ctx);
            return -1;
        }
        {
            std::lock_guard<std::mutex> lk(g_rtp_feed_mu);
            g_staging = staging;
            g_rtp_ring = ring;
        }
        g_rtp_pool = pool;
        g_rtp_run = 1;
        try {
            g_sender = std::thread(rtp_video_frame_send_thr);
            pthread_setname_np(g_sender.native_handle(), "rtp_video_send");
        } catch (const std::system_error &) {
            LOGE("pthread_create():rtp_video_frame_send_thr failed\n");
            g_rtp_run = 0;
            std::lock_guard<std::mutex> lk(g_rtp_feed_mu);
            g_staging = nullptr;
            g_rtp_ring = nullptr;
            g_rtp_pool = nullptr;
            free(staging);
            av_buffer_pool_uninit(&pool);
            ringbuf_free(ring);
            return -1;
        }
        return 0;
    }

    if (on == 0 && was == 1 && state == kStateOpen) {
        {
            std::lock_guard<std::mutex> lk(g_rtp_mu);
            ctx->state = kStateClosed;
            DestroyRTP(ctx);
        }
        if (g_server[1 - index].state == kStateOpen || !g_rtp_run)
            return 0;
        release_sender();
        return 0;
    }
    // The entry says on but nothing is open: the outputs do not open at
    // start-up, so an entry stored on before a restart would otherwise be
    // stuck (on refused because it says on, off because nothing is open).
    // Nothing to close: the switch may go to 0.
    if (on == 0 && was == 1)
        return 0;
    return -1;
}

int rtp_server_data_feed(es_data_packet *pkt) {
    if (!pkt)
        return 0;
    if (pkt->chn < 0 || pkt->chn > 1)
        return -1;
    if (g_server[pkt->chn].state != kStateOpen)
        return -1;
    // Only video is sent: the rest never takes room in the ring.
    const bool key = pkt->type == ES_TYPE_H264_KEY || pkt->type == ES_TYPE_H265_KEY;
    if (!key && pkt->type != ES_TYPE_H264 && pkt->type != ES_TYPE_H265)
        return 0;
    if (pkt->len[0] < 0 || (key && pkt->len[2] < 0))
        return 0;
    std::lock_guard<std::mutex> lk(g_rtp_feed_mu);
    if (!g_staging || !g_rtp_ring)
        return -1;
    memcpy(g_staging, pkt, sizeof *pkt);
    const void *chunks[3] = {g_staging, nullptr, nullptr};
    uint32_t lengths[3] = {uint32_t(sizeof *pkt), 0, 0};
    int count = 2;
    if (key) {
        chunks[1] = pkt->data[2];
        lengths[1] = uint32_t(pkt->len[2]);
        chunks[2] = pkt->data[0];
        lengths[2] = uint32_t(pkt->len[0]);
        count = 3;
    } else {
        chunks[1] = pkt->data[0];
        lengths[1] = uint32_t(pkt->len[0]);
    }
    ringbuf_write_chunks(g_rtp_ring, chunks, lengths, count);
    return 0;
}

// Switched on and off through the localstream settings alone.
const StreamOutput rtp_server_output = [] {
    StreamOutput o;
    o.name = "RTP";
    o.slot = 3;
    o.feed = rtp_server_data_feed;
    return o;
}();
