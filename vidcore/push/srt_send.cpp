// SRT push of the main stream through libavformat: the "mpegts" muxer
// writing into its srt:// protocol, to up to two destinations at once.
//
// The distributor's consumer copies each frame into one ring; one send
// thread drains it into every running stream, and one reconnect thread
// reopens the streams whose connection failed. Every option of the
// connection (mode, latency, passphrase, stream id) is the user's, in the
// URL; nothing here adds to it.
#include "push.h"

#include "log_secrets.h"

#include "global_params.h"
#include "log.h"
#include "ringbuf.h"

#include "../media/media.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kSendFrameBufSize = 12441600;
constexpr uint32_t kSendRingSize = kSendFrameBufSize * 10;
constexpr size_t kUrlSize = 1024;
constexpr int kExtradataSize = 1024;
constexpr int kMaxWriteErrors = 10;
constexpr int kIdleAbortSeconds = 5;
constexpr int kReconnectPassSeconds = 5;
constexpr int kDefaultFps = 30;
constexpr int kDefaultSampleRate = 48000;

enum FrameType { FRAME_VIDEO = 0, FRAME_VIDEO_KEY = 1, FRAME_AUDIO = 2 };

// The header of one ring record; the parameter sets (key frames) and the
// payload follow it. The two pointers are set by the reader.
struct SrtSendRecord {
    int32_t frame_type;
    int64_t pts;
    int32_t payload_len;
    int32_t frame_rate;
    int32_t sample_rate;
    int32_t ps_len;
    uint8_t *ps;
    uint8_t *payload;
};

struct SrtStreamParams {
    int32_t video_codec;
    int32_t audio_codec;
    int32_t width;
    int32_t height;
    int32_t frame_rate;
    int32_t sample_rate;
    int32_t audio_bitrate;
    int32_t profile;
};

int64_t now_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Monotonic: a clock set by the user must not abort a healthy write.
time_t send_now_s() { return time_t(now_us() / 1000000); }

// ---- Secrets in log lines ----
//
// A stream key is part of the URL's path and a passphrase one of its query
// options; the URL goes into our own log lines and libavformat may print it
// when a connect fails. Both are written as "****" wherever we log.

void secrets_add(const std::vector<std::string> &list) {
    for (const std::string &s : list)
        log_secrets_add(s);
}

void secrets_remove(const std::vector<std::string> &list) {
    for (const std::string &s : list)
        log_secrets_remove(s);
}

std::string masked(std::string text, const std::vector<std::string> &extra = {}) {
    mask_passphrase_options(text);
    for (const std::string &s : extra)
        text = mask_secret(std::move(text), s);
    return mask_registered_secrets(std::move(text));
}

// The passphrase option's value as the URL carries it ("" when absent).
std::string url_passphrase(const std::string &url) {
    size_t q = url.find('?');
    if (q == std::string::npos)
        return "";
    std::string query = url.substr(q + 1);
    for (size_t at = 0; at <= query.size();) {
        size_t amp = query.find('&', at);
        std::string item = query.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
        if (item.compare(0, 11, "passphrase=") == 0)
            return item.substr(11);
        if (amp == std::string::npos)
            break;
        at = amp + 1;
    }
    return "";
}

// libavformat's lines go through here, so that a URL it prints loses its
// secrets the way ours do; the rest is what its own printer would write.
void av_log_masking(void *avcl, int level, const char *fmt, va_list vl) {
    std::string line;
    if (av_log_line(avcl, level, fmt, vl, line))
        fputs(masked(std::move(line)).c_str(), stderr);
}

// ---- Streams ----

// Guards the slots' URLs for the status readers, which must not wait for
// the context mutex (a connect holds it for seconds).
std::mutex g_url_mu;

struct SrtStreamSlot {
    std::atomic<int32_t> status{SRT_STATUS_FREE};
    int32_t video_index = 0;
    int32_t audio_index = 0;
    SrtStreamParams params{};
    int64_t video_frames = -1;
    int64_t audio_frames = -1;
    char url[kUrlSize] = {};
    AVFormatContext *muxer = nullptr;
    time_t last_activity = 0;
    int64_t last_video_ts = 0;
    int64_t last_audio_ts = 0;
    int64_t video_pts = 0;
    int64_t audio_pts = 0;
    int32_t extradata_len = kExtradataSize;
    uint8_t *extradata = nullptr; // the video stream's codec parameters own it
    int32_t extradata_cap = 0;
    int32_t write_errors = 0;
    std::vector<std::string> secrets; // key and passphrase of this stream's URL

    void reset() {
        status = SRT_STATUS_FREE;
        video_index = audio_index = 0;
        params = SrtStreamParams{};
        video_frames = audio_frames = -1;
        set_url("");
        muxer = nullptr;
        extradata = nullptr;
        extradata_cap = 0;
        last_video_ts = last_audio_ts = 0;
        video_pts = audio_pts = 0;
        write_errors = 0;
        extradata_len = kExtradataSize;
        secrets_remove(secrets);
        secrets.clear();
    }

    void set_url(const std::string &u) {
        std::lock_guard<std::mutex> lk(g_url_mu);
        snprintf(url, sizeof url, "%s", u.c_str());
    }

    void wait_busy() {
        while (status == SRT_STATUS_INITIALIZING)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        while (status == SRT_STATUS_RECONNECTING)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    void stop_data_feed() {
        wait_busy();
        int32_t s = status;
        if (s != SRT_STATUS_FREE && s != SRT_STATUS_CLOSED)
            status = SRT_STATUS_STOPPING;
    }

    void close_muxer() {
        if (!muxer)
            return;
        av_write_trailer(muxer);
        avio_closep(&muxer->pb);
        avformat_free_context(muxer);
        muxer = nullptr;
        extradata = nullptr;
    }

    void close() {
        wait_busy();
        int32_t s = status;
        if (s == SRT_STATUS_CLOSED || s == SRT_STATUS_FREE)
            return;
        status = SRT_STATUS_CLOSED;
        close_muxer();
        reset();
    }
};

struct SrtSendCtx {
    std::atomic<int32_t> stream_count{0};
    std::atomic<int32_t> bandwidth{0};
    SrtStreamParams params{};
    std::atomic<int32_t> reconn_run{0};
    std::atomic<int32_t> send_run{0};
    std::thread tid_srt_send;
    std::thread tid_srt_reconn;
    std::mutex mutex;
    SrtStreamSlot slot[2];

    int init(const SrtStreamParams &p);
    int add_srt_stream(const std::string &url, const std::vector<std::string> &secrets);
    int close_srt_stream(const char *url);
    int destroy();
};

SrtSendCtx g_ctx;
// Published after allocation, cleared before the free: the feed and the
// send thread load them once per frame.
std::atomic<RingBuf *> g_send_ring{nullptr};
// The send thread's read buffers: each record is read into one the muxers
// can hold a reference to, so they take the frame without copying it and
// give the buffer back once written (made at the start, uninitialised after
// the send thread's join; each buffer goes with its last reference).
std::atomic<AVBufferPool *> g_frame_pool{nullptr};

// A blocked connect or write gives up once no frame came for more than
// five seconds: the slot's last activity is refreshed by every frame.
int interrupt_callback(void *arg) {
    if (!arg) {
        printf("theTimeSpec==NULL!interrupt_callback.");
        return 1;
    }
    const time_t last = *static_cast<const time_t *>(arg);
    if (send_now_s() - last > kIdleAbortSeconds) {
        LOGD("Timeout!interrupt_callback.\n");
        return 1;
    }
    return 0;
}

// Declares the streams and connects. 0 with status 1, or the library's
// negative result with status 3; the failure is logged.
int open_muxer(SrtStreamSlot &s) {
    const SrtStreamParams &p = s.params;
    AVFormatContext *oc = nullptr;
    int r = avformat_alloc_output_context2(&oc, nullptr, "mpegts", s.url);
    if (r < 0 || !oc) {
        LOGE("Couldn't avformat_alloc_output_context2 %d.\n", r);
        s.status = SRT_STATUS_CONNECT_FAILED;
        return r < 0 ? r : AVERROR(ENOMEM);
    }
    s.last_activity = send_now_s();
    oc->interrupt_callback.callback = interrupt_callback;
    oc->interrupt_callback.opaque = &s.last_activity;

    auto fail = [&](int err) {
        avformat_free_context(oc);
        s.muxer = nullptr;
        s.extradata = nullptr;
        s.extradata_cap = 0;
        s.status = SRT_STATUS_CONNECT_FAILED;
        return err < 0 ? err : AVERROR(ENOMEM);
    };

    AVStream *vs = avformat_new_stream(oc, nullptr);
    uint8_t *extradata = static_cast<uint8_t *>(av_mallocz(kExtradataSize + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!vs || !extradata) {
        av_free(extradata);
        LOGE("Couldn't avformat_alloc_output_context2 %d.\n", AVERROR(ENOMEM));
        return fail(AVERROR(ENOMEM));
    }
    s.video_index = vs->index;
    vs->time_base = AVRational{1, 90000};
    vs->avg_frame_rate = AVRational{p.frame_rate > 0 ? p.frame_rate : kDefaultFps, 1};
    AVCodecParameters *vc = vs->codecpar;
    vc->codec_type = AVMEDIA_TYPE_VIDEO;
    vc->width = p.width;
    vc->height = p.height;
    vc->extradata = extradata;
    vc->extradata_size = kExtradataSize;
    s.extradata = extradata;
    s.extradata_cap = kExtradataSize;
    if (p.video_codec == 0) {
        vc->codec_id = AV_CODEC_ID_H264;
        vc->profile = p.profile == 1 ? FF_PROFILE_H264_MAIN : p.profile == 2 ? FF_PROFILE_H264_HIGH
                                                                            : FF_PROFILE_H264_BASELINE;
        vc->level = 51;
        vc->sample_aspect_ratio = AVRational{0, 1};
        vc->field_order = AV_FIELD_PROGRESSIVE;
    } else if (p.video_codec == 1) {
        vc->codec_id = AV_CODEC_ID_HEVC;
        vc->profile = FF_PROFILE_HEVC_MAIN;
        vc->level = 128;
        vc->sample_aspect_ratio = AVRational{0, 1};
    }

    if (p.audio_codec == 0) {
        AVStream *as = avformat_new_stream(oc, nullptr);
        if (!as) {
            LOGE("Couldn't avformat_alloc_output_context2 %d.\n", AVERROR(ENOMEM));
            return fail(AVERROR(ENOMEM));
        }
        s.audio_index = as->index;
        as->time_base = AVRational{1, 90000};
        AVCodecParameters *ac = as->codecpar;
        ac->codec_id = AV_CODEC_ID_AAC;
        ac->codec_type = AVMEDIA_TYPE_AUDIO;
        ac->profile = FF_PROFILE_AAC_LOW;
        ac->level = FF_LEVEL_UNKNOWN;
        ac->format = AV_SAMPLE_FMT_S16P;
        av_channel_layout_default(&ac->ch_layout, 2);
        ac->sample_rate = p.sample_rate > 0 ? p.sample_rate : kDefaultSampleRate;
        ac->bit_rate = p.audio_bitrate;
        ac->frame_size = 1024;
        ac->block_align = 0;
    }

    r = avio_open2(&oc->pb, s.url, AVIO_FLAG_WRITE, &oc->interrupt_callback, nullptr);
    if (r < 0 || !oc->pb) {
        LOGE("Couldn't avio_open outUrl: %s ,ret =  %d.\n", masked(s.url, s.secrets).c_str(), r);
        return fail(r);
    }
    av_opt_set(oc->priv_data, "pes_payload_size", "0", 0);
    r = avformat_write_header(oc, nullptr);
    if (r < 0) {
        LOGE("Couldn't avformat_write_header,ret = %d.\n", r);
        avio_closep(&oc->pb);
        return fail(r);
    }
    s.muxer = oc;
    s.status = SRT_STATUS_RUNING;
    return r;
}

int InitSrt(SrtStreamSlot &s, const std::string &url, const SrtStreamParams &p) {
    s.status = SRT_STATUS_INITIALIZING;
    s.params = p;
    s.set_url(url);
    LOGD("InitSrt\n");
    int r = open_muxer(s);
    if (r < 0)
        return 0; // counted all the same: the reconnect thread takes it over
    LOGD("SRT_STATUS_RUNING \n");
    return r;
}

int SrtReconnection(SrtStreamSlot &s) {
    s.status = SRT_STATUS_RECONNECTING;
    LOGD("Srt reconnect start!\n");
    s.close_muxer();
    s.last_video_ts = s.last_audio_ts = 0;
    s.video_pts = s.audio_pts = 0;
    s.extradata_len = kExtradataSize;
    s.muxer = nullptr;
    s.extradata = nullptr;
    s.extradata_cap = 0;
    s.video_frames = s.audio_frames = -1;
    s.write_errors = 0;
    int r = open_muxer(s);
    if (r < 0)
        return r;
    LOGD("avformat_write_header \n");
    return 0;
}

// Key-frame parameter sets go into the video stream's set-up data, which
// the muxer puts in front of every key frame.
bool set_extradata(SrtStreamSlot &s, const uint8_t *ps, int32_t len) {
    AVCodecParameters *vc = s.muxer->streams[s.video_index]->codecpar;
    if (len > s.extradata_cap) {
        uint8_t *bigger = static_cast<uint8_t *>(av_mallocz(size_t(len) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!bigger)
            return false;
        av_free(vc->extradata);
        vc->extradata = bigger;
        s.extradata = bigger;
        s.extradata_cap = len;
    }
    memcpy(s.extradata, ps, size_t(len));
    s.extradata_len = len;
    vc->extradata_size = len;
    return true;
}

int SrtSend(SrtStreamSlot &s, const SrtSendRecord &rec, AVPacket *pkt, AVBufferRef *held) {
    s.last_activity = send_now_s();
    int64_t duration = 0, pts = 0;
    if (rec.frame_type == FRAME_VIDEO_KEY || rec.frame_type == FRAME_VIDEO) {
        if (rec.frame_type == FRAME_VIDEO_KEY) {
            if (!set_extradata(s, rec.ps, rec.ps_len))
                return 0;
            pkt->flags = AV_PKT_FLAG_KEY;
        } else {
            if (s.video_frames < 0)
                return 0; // nothing decodable before the first key frame
            pkt->flags = 0;
        }
        pkt->stream_index = s.video_index;
        if (++s.video_frames == 0) {
            s.video_pts = 0;
            duration = 1000000 / (rec.frame_rate > 0 ? rec.frame_rate : kDefaultFps);
        } else {
            duration = rec.pts - s.last_video_ts;
            s.video_pts += duration;
        }
        s.last_video_ts = rec.pts;
        pts = s.video_pts;
    } else if (rec.frame_type == FRAME_AUDIO) {
        if (s.video_frames < 0 || s.params.audio_codec != 0)
            return 0; // before the first key frame, or no audio stream declared
        pkt->stream_index = s.audio_index;
        pkt->flags = AV_PKT_FLAG_KEY;
        if (++s.audio_frames == 0) {
            s.audio_pts = 0;
            duration = 1024000000LL / (rec.sample_rate > 0 ? rec.sample_rate : kDefaultSampleRate);
        } else {
            duration = rec.pts - s.last_audio_ts;
            s.audio_pts += duration;
        }
        s.last_audio_ts = rec.pts;
        pts = s.audio_pts;
    } else {
        return 0;
    }

    const AVRational us{1, 1000000};
    const AVRational tb = s.muxer->streams[pkt->stream_index]->time_base;
    // Without a reference of its own (none could be made) the muxer copies
    // the frame, as it does any frame it is handed bare.
    pkt->buf = held ? av_buffer_ref(held) : nullptr;
    pkt->data = rec.payload;
    pkt->size = rec.payload_len;
    pkt->pts = pkt->dts = av_rescale_q(pts, us, tb);
    pkt->duration = av_rescale_q(duration, us, tb);
    pkt->pos = -1;
    pkt->time_base = tb;
    int r = av_interleaved_write_frame(s.muxer, pkt);
    if (r >= 0) {
        s.write_errors = 0;
    } else {
        ++s.write_errors;
        printf("Couldn't av_interleaved_write_frame %d.\n", r);
        if (s.write_errors > kMaxWriteErrors) {
            LOGW("Write_frame err: %d.srt status = connect failed.\n", r);
            s.status = SRT_STATUS_CONNECT_FAILED;
        }
    }
    av_packet_unref(pkt);
    return r;
}

// Sleeps up to `ms`, ending early once the flag is cleared.
void sleep_while(const std::atomic<int32_t> &run, int ms) {
    for (int waited = 0; waited < ms && run > 0; waited += 100)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(100, ms - waited)));
}

void srt_send_thr(SrtSendCtx *ctx) {
    // The read buffer, kept from pass to pass while no muxer holds it.
    AVBufferRef *held = nullptr;
    try {
        AVPacket *pkt = av_packet_alloc();
        int64_t start = now_us();
        int64_t sum = 0;
        while (ctx->send_run > 0) {
            if (ctx->stream_count <= 0) {
                ctx->bandwidth = 0;
                sleep_while(ctx->send_run, 1000);
                continue;
            }
            RingBuf *ring = g_send_ring.load();
            AVBufferPool *pool = g_frame_pool.load();
            if (held && !av_buffer_is_writable(held))
                av_buffer_unref(&held);
            if (!held && pool)
                held = av_buffer_pool_get(pool);
            if (!ring || !held || !pkt) {
                sleep_while(ctx->send_run, 1000);
                continue;
            }
            uint8_t *buf = held->data;
            // A record longer than the frame buffer is dropped by the ring.
            int n = ringbuf_read_wait(ring, buf, kSendFrameBufSize, 100);
            if (n <= int(sizeof(SrtSendRecord))) {
                if (n != 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            SrtSendRecord rec;
            memcpy(&rec, buf, sizeof rec);
            const int64_t body = int64_t(n) - int64_t(sizeof rec);
            const int32_t ps_len = rec.frame_type == FRAME_VIDEO_KEY ? rec.ps_len : 0;
            if (ps_len < 0 || rec.payload_len < 0 || int64_t(ps_len) + rec.payload_len != body)
                continue;
            rec.ps = buf + sizeof rec;
            rec.payload = rec.ps + ps_len;
            {
                std::lock_guard<std::mutex> lk(ctx->mutex);
                for (SrtStreamSlot &s : ctx->slot)
                    if (s.status == SRT_STATUS_RUNING)
                        SrtSend(s, rec, pkt, held);
            }
            sum += rec.payload_len;
            const int64_t t = now_us();
            if (t - start > 1000000) {
                ctx->bandwidth = int32_t(sum * 8 / ((t - start) / 1000));
                sum = 0;
                start = t;
            }
        }
        av_packet_free(&pkt);
    } catch (const std::exception &e) {
        LOGE("srt_send_thr: %s\n", e.what());
    }
    av_buffer_unref(&held);
}

void srt_reconn_thr(SrtSendCtx *ctx) {
    try {
        while (ctx->reconn_run > 0) {
            if (ctx->stream_count > 0) {
                std::lock_guard<std::mutex> lk(ctx->mutex);
                for (SrtStreamSlot &s : ctx->slot) {
                    if (s.status != SRT_STATUS_CONNECT_FAILED)
                        continue;
                    int r = SrtReconnection(s);
                    if (r < 0)
                        LOGD("Srt reconnect failed!  %d\n", r);
                    else
                        LOGD("Srt reconnect success!\n");
                }
            }
            sleep_while(ctx->reconn_run, kReconnectPassSeconds * 1000);
        }
    } catch (const std::exception &e) {
        LOGE("srt_reconn_thr: %s\n", e.what());
    }
}

int SrtSendCtx::init(const SrtStreamParams &p) {
    params = p;
    int r = 0;
    // The flags are up before the threads run, so that an exit that comes
    // at once still finds them to stop and join.
    send_run = 1;
    try {
        tid_srt_send = std::thread(srt_send_thr, this);
    } catch (const std::system_error &e) {
        send_run = 0;
        LOGE("srt_send_thr create fail! ret:%d\n", e.code().value());
    }
    reconn_run = 1;
    try {
        tid_srt_reconn = std::thread(srt_reconn_thr, this);
    } catch (const std::system_error &e) {
        reconn_run = 0;
        r = e.code().value();
        LOGE("srt_reconn_thr create fail! ret:%d\n", r);
    }
    return r;
}

int SrtSendCtx::add_srt_stream(const std::string &url, const std::vector<std::string> &secrets) {
    std::lock_guard<std::mutex> lk(mutex);
    if (stream_count >= 2)
        return -60011;
    if (url == slot[0].url)
        return -60001;
    SrtStreamSlot *s = &slot[0];
    if (slot[0].status != SRT_STATUS_FREE) {
        if (url == slot[1].url)
            return -60001;
        s = &slot[1];
    }
    s->secrets = secrets;
    secrets_add(secrets);
    int r = InitSrt(*s, url, params);
    if (r != 0) {
        s->close_muxer();
        s->reset();
        return r;
    }
    ++stream_count;
    return 0;
}

int SrtSendCtx::close_srt_stream(const char *url) {
    if (!url)
        return -1;
    LOGD("close_srt_stream %s!\n", masked(url).c_str());
    std::lock_guard<std::mutex> lk(mutex);
    for (SrtStreamSlot &s : slot) {
        if (s.status == SRT_STATUS_FREE || strcmp(s.url, url) != 0)
            continue;
        s.stop_data_feed();
        --stream_count;
        LOGD("Srt stream StopDataFeed !\n");
        s.close();
        LOGD("Srt stream has been closed!\n");
        return 0;
    }
    return 0;
}

int SrtSendCtx::destroy() {
    stream_count = 0;
    for (int i = 0; i < 2; ++i) {
        {
            std::lock_guard<std::mutex> lk(mutex);
            slot[i].close();
        }
        LOGD("srt_stream  %d closed!\n", i);
    }
    if (send_run > 0 || tid_srt_send.joinable()) {
        send_run = 0;
        if (RingBuf *ring = g_send_ring.load())
            ringbuf_wake(ring);
        if (tid_srt_send.joinable())
            tid_srt_send.join();
        LOGD("pthread_join tid_srt_send Done! \n");
    }
    if (reconn_run > 0 || tid_srt_reconn.joinable()) {
        reconn_run = 0;
        if (tid_srt_reconn.joinable())
            tid_srt_reconn.join();
        LOGD("pthread_join tid_srt_reconn Done! \n");
    }
    stream_count = 0;
    bandwidth = 0;
    send_run = 0;
    reconn_run = 0;
    return 0;
}

int json_int(const Json &j) { return j.get<int>(); }

} // namespace

int srt_send_module_init(Framework &, const Json &venc, const Json &audio) {
    static std::once_flag log_once;
    std::call_once(log_once, [] { av_log_set_callback(av_log_masking); });

    if (!g_send_ring.load())
        g_send_ring = ringbuf_create(kSendRingSize, "ringbuffer for srt");
    if (!g_frame_pool.load())
        g_frame_pool = av_buffer_pool_init(kSendFrameBufSize + AV_INPUT_BUFFER_PADDING_SIZE, nullptr);

    if (g_ctx.tid_srt_send.joinable() || g_ctx.tid_srt_reconn.joinable()) {
        LOGW("srt send module already started\n");
        return 0;
    }
    // A damaged setting costs only its own value: the factory one stands in,
    // and the log says which, so that a hand-edited file never stops the
    // media core.
    SrtStreamParams p{0, 0, 1280, 720, 30, 48000, 128000, 2};
    auto read = [](const char *where, int32_t *dst, const std::function<int(void)> &get) {
        try {
            *dst = get();
        } catch (const std::exception &e) {
            LOGE("%s cannot be read for the SRT push (%s): %d taken\n", where, e.what(), *dst);
        }
    };
    auto v0 = [&]() -> const Json & { return venc.at(0); };
    auto listed = [&](const char *key, const char *list) {
        const Json &sec = audio.at(key);
        return json_int(sec.at(list).at(size_t(json_int(sec.at("selected_id")))));
    };
    read("video_setup venc[0].codec", &p.video_codec, [&] { return json_int(v0().at("codec").at("selected_id")); });
    read("video_setup venc[0].width", &p.width, [&] { return json_int(v0().at("width")); });
    read("video_setup venc[0].height", &p.height, [&] { return json_int(v0().at("height")); });
    read("video_setup venc[0].framerate", &p.frame_rate, [&] { return json_int(v0().at("framerate")); });
    read("video_setup venc[0].profile", &p.profile, [&] { return json_int(v0().at("profile").at("selected_id")); });
    read("audio_setup codec", &p.audio_codec, [&] { return json_int(audio.at("codec").at("selected_id")); });
    read("audio_setup bitrate", &p.audio_bitrate, [&] { return listed("bitrate", "bitrate_list"); });
    read("audio_setup sample_rate", &p.sample_rate, [&] { return listed("sample_rate", "sample_rate_list"); });
    g_ctx.init(p);
    return 0;
}

int srt_send_module_exit() {
    g_ctx.destroy();
    if (AVBufferPool *pool = g_frame_pool.exchange(nullptr))
        av_buffer_pool_uninit(&pool);
    if (RingBuf *ring = g_send_ring.exchange(nullptr))
        ringbuf_free(ring);
    return 0;
}

int srt_server_create(Framework &, const Json &entry) {
    if (g_ctx.stream_count >= 2) {
        LOGE("srt stream cannot be added anymore !\n");
        return -60011;
    }
    std::string key;
    std::string url = publish_entry_url(entry, &key);
    if (url.compare(0, 6, "srt://") != 0) {
        LOGE("the protocol is not srt!\n");
        return -60006;
    }
    std::vector<std::string> secrets;
    if (!key.empty())
        secrets.push_back(key);
    std::string pass = url_passphrase(url);
    if (!pass.empty())
        secrets.push_back(pass);
    LOGD("srt_url %s\n", masked(url, secrets).c_str());
    if (url.size() >= kUrlSize) {
        LOGE("the srt url is too long (%zu characters)!\n", url.size());
        return -1;
    }
    return g_ctx.add_srt_stream(url, secrets);
}

int srt_server_destroy(Framework &, const Json &entry) {
    if (g_ctx.stream_count <= 0) {
        LOGE("the srt stream number <= 0!\n");
        return -2;
    }
    std::string key;
    std::string url = publish_entry_url(entry, &key);
    return g_ctx.close_srt_stream(url.c_str());
}

int srt_server_data_feed(es_data_packet *pkt) {
    if (!pkt || g_ctx.stream_count <= 0 || pkt->chn != 0)
        return 0;
    RingBuf *ring = g_send_ring.load();
    if (!ring)
        return 0;
    SrtSendRecord h{};
    h.pts = pkt->pts;
    h.payload_len = pkt->len[0];
    const void *chunks[3] = {&h, nullptr, nullptr};
    uint32_t lengths[3] = {sizeof h, 0, 0};
    int count = 2;
    switch (pkt->type) {
    case ES_TYPE_H264:
    case ES_TYPE_H265:
        h.frame_type = FRAME_VIDEO;
        h.frame_rate = pkt->framerate;
        chunks[1] = pkt->data[0];
        lengths[1] = uint32_t(pkt->len[0]);
        break;
    case ES_TYPE_H264_KEY:
    case ES_TYPE_H265_KEY:
        if (pkt->len[2] < 0)
            return 0;
        h.frame_type = FRAME_VIDEO_KEY;
        h.frame_rate = pkt->framerate;
        h.ps_len = pkt->len[2];
        chunks[1] = pkt->data[2];
        lengths[1] = uint32_t(pkt->len[2]);
        chunks[2] = pkt->data[0];
        lengths[2] = uint32_t(pkt->len[0]);
        count = 3;
        break;
    case ES_TYPE_AAC:
        h.frame_type = FRAME_AUDIO;
        h.sample_rate = pkt->sample_rate;
        chunks[1] = pkt->data[0];
        lengths[1] = uint32_t(pkt->len[0]);
        break;
    default:
        return 0;
    }
    if (pkt->len[0] < 0)
        return 0;
    ringbuf_write_chunks(ring, chunks, lengths, count);
    return 0;
}

int srt_send_get_status_by_url(const char *url) {
    if (!url)
        return 0;
    std::lock_guard<std::mutex> lk(g_url_mu);
    for (SrtStreamSlot &s : g_ctx.slot)
        if (strcmp(s.url, url) == 0)
            return s.status;
    return SRT_STATUS_NOT_FOUND;
}

int srt_send_get_bandwidth_by_url(const char *url) {
    if (!url)
        return 0;
    std::lock_guard<std::mutex> lk(g_url_mu);
    for (SrtStreamSlot &s : g_ctx.slot)
        if (s.status == SRT_STATUS_RUNING && strcmp(s.url, url) == 0)
            return g_ctx.bandwidth;
    return 0;
}

int srt_send_follow_codecs(int video_codec, int audio_codec, int sample_rate) {
    std::lock_guard<std::mutex> lk(g_ctx.mutex);
    SrtStreamParams &p = g_ctx.params;
    if (sample_rate <= 0)
        sample_rate = p.sample_rate;
    if (p.video_codec == video_codec && p.audio_codec == audio_codec && p.sample_rate == sample_rate)
        return 0;
    p.video_codec = video_codec;
    p.audio_codec = audio_codec;
    p.sample_rate = sample_rate;
    for (SrtStreamSlot &s : g_ctx.slot) {
        if (s.status != SRT_STATUS_RUNING && s.status != SRT_STATUS_CONNECT_FAILED)
            continue;
        s.params.video_codec = video_codec;
        s.params.audio_codec = audio_codec;
        s.params.sample_rate = sample_rate;
        // Not reopened here (this runs on the distributor's thread and a
        // connect can take seconds): the reconnect thread reopens it with
        // the new streams, from the next key frame at pts 0.
        if (s.status == SRT_STATUS_RUNING) {
            LOGD("srt stream %s follows the new codecs\n", masked(s.url, s.secrets).c_str());
            s.status = SRT_STATUS_CONNECT_FAILED;
        }
    }
    return 0;
}

// Shared by every push that takes its URL from a publish entry.
std::string publish_entry_url(const Json &entry, std::string *key_out) {
    std::string url;
    auto u = entry.find("url");
    if (u != entry.end())
        url = u->get<std::string>();
    auto k = entry.find("key");
    if (k != entry.end()) {
        std::string key = k->get<std::string>();
        if (!key.empty()) {
            url += "/" + key;
            *key_out = key;
        }
    }
    return url;
}

namespace {

bool srt_send_publish(const StreamOutputStart &s, const std::string &protocol, const Json &entry) {
    if (protocol != "SRT")
        return false;
    GlobalParams gp;
    global_params_image_init(&gp);
    gp.push_on = 1;
    global_params_set(&gp, GP_PUSH_ON);
    srt_server_create(s.fw(), entry);
    return true;
}

bool srt_send_publish_status(const std::string &protocol, const Json &, const std::string &push_url, int *status,
                             double *bandwidth) {
    if (protocol != "SRT")
        return false;
    *status = srt_send_get_status_by_url(push_url.c_str());
    *bandwidth = srt_send_get_bandwidth_by_url(push_url.c_str());
    return true;
}

} // namespace

const StreamOutput srt_send_output = [] {
    StreamOutput o;
    o.name = "SRT push";
    o.slot = 4;
    o.feed = srt_server_data_feed;
    o.core.start_at = 2;
    o.core.start = [](const StreamOutputStart &s) {
        srt_send_module_init(s.fw(), s.venc(), s.audio());
        return 0;
    };
    o.core.stop_at = 2;
    o.core.stop = srt_send_module_exit;
    o.publish = srt_send_publish;
    o.codecs_changed = [](Framework &, const MediaCodecs &now) {
        if (now.video[0] >= 0 && now.audio >= 0)
            srt_send_follow_codecs(now.video[0], now.audio, now.audio_rate);
    };
    o.publish_status = srt_send_publish_status;
    return o;
}();
