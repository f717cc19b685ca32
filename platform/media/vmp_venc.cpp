// Video encoders: each started channel takes the pictures of its capture
// channel in its own thread, blends its regions, encodes them through
// libavcodec and queues the coded pictures for the reader.
#include <deque>
#include <string>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "log.h"
#include "stage_trace.h"
#include "vmp_internal.h"
#include "vmp_test.h"

namespace vmp {

namespace {

struct Packet {
    int chn = 0, codec = 0, key = 0;
    int64_t pts_us = 0;
    uint32_t seq = 0;
    std::vector<uint8_t> data, ps;
};
using PacketPtr = std::shared_ptr<Packet>;

// Coded pictures a reader may leave waiting before new ones are dropped.
constexpr size_t kQueueMax = 60;

// Encoder opens a test has asked to fail (vmp_test.h).
std::atomic<int> g_failing_opens{0};

bool valid_attr(const VmpVencAttr *a) {
    if (!a || !in_range(a->codec, 0, 2) || !valid_size(a->width, a->height) || !in_range(a->fps, 1, 120) ||
        !in_range(a->profile, 0, 2) || !in_range(a->rc_mode, 0, 2) || !in_range(a->gop, 1, 1000) ||
        !in_range(a->keyinterval, 0, 1000) || !in_range(a->max_qp, 0, 51) || !in_range(a->min_qp, 0, 51) ||
        !in_range(a->key_min_qp, 0, 51) || !in_range(a->qp_level, 0, 100) ||
        !in_range(a->src_dev, 0, VMP_MAX_VI_DEV - 1) || !in_range(a->src_chn, 0, VMP_MAX_VI_CHN - 1))
        return false;
    if (a->rc_mode != VMP_RC_FIXQP && !in_range(a->bitrate, 16000, 100000000)) return false;
    if (a->max_qp > 0 && a->min_qp > a->max_qp) return false;
    if (a->rc_mode == VMP_RC_FIXQP) {
        if (a->codec == VMP_VCODEC_MJPEG ? !in_range(a->qp_level, 1, 100) : !in_range(a->qp_level, 1, 51))
            return false;
    }
    return true;
}

// One libavcodec encoder with the settings of a channel.
class Encoder {
public:
    ~Encoder() { close(); }

    int open(const VmpVencAttr &a) {
        close();
        int failing = g_failing_opens.load();
        while (failing > 0 && !g_failing_opens.compare_exchange_weak(failing, failing - 1)) {
        }
        if (failing > 0) return VMP_ERR_CODEC;
        attr_ = a;
        first_pts_ = -1;
        const char *name = a.codec == VMP_VCODEC_H264 ? "libx264" : a.codec == VMP_VCODEC_H265 ? "libx265" : "mjpeg";
        const AVCodec *codec = avcodec_find_encoder_by_name(name);
        if (!codec) return VMP_ERR_CODEC;
        ctx_ = avcodec_alloc_context3(codec);
        frame_ = av_frame_alloc();
        if (!ctx_ || !frame_) return VMP_ERR_NOMEM;
        ctx_->width = a.width;
        ctx_->height = a.height;
        ctx_->time_base = AVRational{1, a.fps};
        ctx_->framerate = AVRational{a.fps, 1};
        const int key = a.keyinterval > 0 ? a.keyinterval : a.gop;
        ctx_->gop_size = key;
        ctx_->max_b_frames = 0;
        ctx_->thread_count = (int64_t)a.width * a.height > 640 * 360 ? 2 : 1;
        const int kb = a.bitrate / 1000;
        if (a.codec == VMP_VCODEC_H264) {
            ctx_->pix_fmt = AV_PIX_FMT_NV12;
            av_opt_set(ctx_->priv_data, "preset", "ultrafast", 0);
            av_opt_set(ctx_->priv_data, "tune", "zerolatency", 0);
            av_opt_set(ctx_->priv_data, "profile", a.profile == 2 ? "high" : a.profile == 1 ? "main" : "baseline", 0);
            av_opt_set_int(ctx_->priv_data, "forced-idr", 1, 0);
            // Key pictures only where asked for, so receivers can count on
            // the interval. The fast preset turns off the tools that make a
            // stream Main (CABAC) or High (8x8 transform), and the library
            // then signals the least profile the stream needs: the tools of
            // the asked profile are turned back on so it carries that one.
            av_opt_set(ctx_->priv_data, "x264-params",
                       a.profile == 2   ? "scenecut=0:cabac=1:8x8dct=1"
                       : a.profile == 1 ? "scenecut=0:cabac=1"
                                        : "scenecut=0",
                       0);
            ctx_->keyint_min = key;
            if (a.max_qp > 0) {
                ctx_->qmin = a.min_qp;
                ctx_->qmax = a.max_qp;
            }
            set_rate_h264(a);
        } else if (a.codec == VMP_VCODEC_H265) {
            ctx_->pix_fmt = AV_PIX_FMT_YUV420P;
            av_opt_set(ctx_->priv_data, "preset", "ultrafast", 0);
            av_opt_set(ctx_->priv_data, "tune", "zerolatency", 0);
            av_opt_set_int(ctx_->priv_data, "forced-idr", 1, 0);
            std::string p = "log-level=error:pools=" + std::to_string(ctx_->thread_count) +
                            ":frame-threads=1:bframes=0:open-gop=0:scenecut=0:repeat-headers=1:keyint=" +
                            std::to_string(key) + ":min-keyint=" + std::to_string(key);
            if (a.rc_mode == VMP_RC_FIXQP)
                p += ":qp=" + std::to_string(a.qp_level);
            else if (a.rc_mode == VMP_RC_CBR)
                p += ":bitrate=" + std::to_string(kb) + ":vbv-maxrate=" + std::to_string(kb) +
                     ":vbv-bufsize=" + std::to_string(kb);
            else
                p += ":crf=28:vbv-maxrate=" + std::to_string(kb) + ":vbv-bufsize=" + std::to_string(kb);
            if (a.max_qp > 0 && a.rc_mode != VMP_RC_FIXQP)
                p += ":qpmin=" + std::to_string(a.min_qp) + ":qpmax=" + std::to_string(a.max_qp);
            av_opt_set(ctx_->priv_data, "x265-params", p.c_str(), 0);
        } else {
            ctx_->pix_fmt = AV_PIX_FMT_YUVJ420P;
            if (a.rc_mode == VMP_RC_FIXQP) {
                // Quality 100 is the finest quantiser JPEG allows here (2),
                // quality 1 the coarsest (31).
                const int q = 2 + (100 - a.qp_level) * 29 / 99;
                ctx_->flags |= AV_CODEC_FLAG_QSCALE;
                ctx_->global_quality = FF_QP2LAMBDA * q;
            } else {
                // Every JPEG picture stands alone, so there is no buffer to
                // model: the quantiser follows the average rate (VBR aims
                // below its maximum).
                ctx_->bit_rate = a.rc_mode == VMP_RC_VBR ? a.bitrate * 3LL / 4 : a.bitrate;
            }
        }
        int rc = avcodec_open2(ctx_, codec, nullptr);
        if (rc < 0) {
            char err[128];
            av_strerror(rc, err, sizeof err);
            LOGE("%s refused %dx%d@%d: %s\n", name, a.width, a.height, a.fps, err);
            close();
            return VMP_ERR_CODEC;
        }
        frame_->format = ctx_->pix_fmt;
        frame_->width = a.width;
        frame_->height = a.height;
        if (av_frame_get_buffer(frame_, 32) < 0) {
            close();
            return VMP_ERR_NOMEM;
        }
        return VMP_OK;
    }

    void close() {
        if (ctx_) avcodec_free_context(&ctx_);
        if (frame_) av_frame_free(&frame_);
        if (sws_) sws_freeContext(sws_);
        sws_ = nullptr;
    }

    bool is_open() const { return ctx_ != nullptr; }

    void swap(Encoder &o) {
        std::swap(attr_, o.attr_);
        std::swap(first_pts_, o.first_pts_);
        std::swap(ctx_, o.ctx_);
        std::swap(frame_, o.frame_);
        std::swap(sws_, o.sws_);
    }

    // x264 takes a new rate on the live encoder (libavcodec reconfigures it
    // before the next picture); the others are reopened.
    static bool rate_changes_live(int codec) { return codec == VMP_VCODEC_H264; }
    bool change_bitrate_live(int bitrate) {
        if (!ctx_ || attr_.codec != VMP_VCODEC_H264) return false;
        attr_.bitrate = bitrate;
        set_rate_h264(attr_);
        return true;
    }

    // Encodes one picture (already at the encoder's size); coded output is
    // appended to out.
    int encode(const Frame &f, int64_t codec_pts, bool force_key, std::vector<AVPacket *> &out) {
        if (av_frame_make_writable(frame_) < 0) return VMP_ERR_NOMEM;
        if (ctx_->pix_fmt == AV_PIX_FMT_NV12) {
            for (int y = 0; y < f.h; ++y) memcpy(frame_->data[0] + (size_t)y * frame_->linesize[0], f.y() + (size_t)y * f.stride, f.w);
            for (int y = 0; y < f.h / 2; ++y)
                memcpy(frame_->data[1] + (size_t)y * frame_->linesize[1], f.uv() + (size_t)y * f.stride, f.w);
        } else {
            sws_ = sws_getCachedContext(sws_, f.w, f.h, AV_PIX_FMT_NV12, f.w, f.h, ctx_->pix_fmt, SWS_BILINEAR,
                                        nullptr, nullptr, nullptr);
            if (!sws_) return VMP_ERR_CODEC;
            const uint8_t *sp[4] = {f.y(), f.uv(), nullptr, nullptr};
            const int ss[4] = {f.stride, f.stride, 0, 0};
            sws_scale(sws_, sp, ss, 0, f.h, frame_->data, frame_->linesize);
        }
        // Count from the first picture after an open: the JPEG rate control
        // reads the time stamp as the picture's place in the stream.
        if (first_pts_ < 0) first_pts_ = codec_pts;
        frame_->pts = codec_pts - first_pts_;
        frame_->pict_type = force_key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        frame_->key_frame = force_key ? 1 : 0;
        frame_->quality = ctx_->global_quality;
        int rc = avcodec_send_frame(ctx_, frame_);
        if (rc < 0) return VMP_ERR_CODEC;
        for (;;) {
            AVPacket *pkt = av_packet_alloc();
            if (!pkt) return VMP_ERR_NOMEM;
            rc = avcodec_receive_packet(ctx_, pkt);
            if (rc < 0) {
                av_packet_free(&pkt);
                break;
            }
            out.push_back(pkt);
        }
        return VMP_OK;
    }

private:
    void set_rate_h264(const VmpVencAttr &a) {
        if (a.rc_mode == VMP_RC_FIXQP) {
            av_opt_set_int(ctx_->priv_data, "qp", a.qp_level, 0);
        } else if (a.rc_mode == VMP_RC_CBR) {
            ctx_->bit_rate = a.bitrate;
            ctx_->rc_max_rate = a.bitrate;
            ctx_->rc_buffer_size = a.bitrate;
        } else {
            av_opt_set(ctx_->priv_data, "crf", "23", 0);
            ctx_->rc_max_rate = a.bitrate;
            ctx_->rc_buffer_size = a.bitrate;
        }
    }

    VmpVencAttr attr_{};
    int64_t first_pts_ = -1;
    AVCodecContext *ctx_ = nullptr;
    AVFrame *frame_ = nullptr;
    SwsContext *sws_ = nullptr;
};

// Splits an Annex B access unit into its parameter sets and the rest, each
// unit written back with a four-byte start code. Returns whether it holds
// an IDR picture.
bool split_access_unit(int codec, const uint8_t *p, int len, std::vector<uint8_t> &ps, std::vector<uint8_t> &data) {
    std::vector<std::pair<int, int>> units;  // offset, length of the payload
    int i = 0, start = -1;
    while (i + 2 < len) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            if (start >= 0) {
                int end = i;
                while (end > start && p[end - 1] == 0) --end;  // the zero of a four-byte code
                units.push_back({start, end - start});
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    if (start >= 0 && start < len) units.push_back({start, len - start});
    static const uint8_t kCode[4] = {0, 0, 0, 1};
    bool idr = false;
    for (auto &u : units) {
        if (u.second <= 0) continue;
        const uint8_t h = p[u.first];
        bool is_ps;
        if (codec == VMP_VCODEC_H264) {
            const int t = h & 0x1f;
            is_ps = t == 7 || t == 8;
            idr |= t == 5;
        } else {
            const int t = (h >> 1) & 0x3f;
            is_ps = t == 32 || t == 33 || t == 34;
            idr |= t == 19 || t == 20;
        }
        auto &dst = is_ps ? ps : data;
        dst.insert(dst.end(), kCode, kCode + 4);
        dst.insert(dst.end(), p + u.first, p + u.first + u.second);
    }
    return idr;
}

struct Venc {
    int chn = 0;
    std::mutex mu;  // everything below but the thread-owned encoder state
    std::condition_variable cv;
    VmpVencAttr attr{};
    std::deque<PacketPtr> q;
    bool started = false;
    int pending_bitrate = 0;
    // An encoder opened at the new rate by the caller, for the codecs that
    // cannot change it live: the thread takes it in place of its own.
    std::unique_ptr<Encoder> pending_enc;
    uint64_t encoded = 0, dropped = 0;
    Lender<Packet> lent;
    std::atomic<bool> stop{false};
    std::atomic<bool> idr_req{false};
    std::thread th;
    Encoder enc;  // owned by the thread while started
};

std::mutex g_venc_mu;
std::shared_ptr<Venc> g_venc[VMP_MAX_VENC];

std::shared_ptr<Venc> venc_ref(int chn) {
    if (!in_range(chn, 0, VMP_MAX_VENC - 1)) return nullptr;
    std::lock_guard<std::mutex> lk(g_venc_mu);
    return g_venc[chn];
}

int missing(int chn) { return in_range(chn, 0, VMP_MAX_VENC - 1) ? VMP_ERR_UNEXIST : VMP_ERR_PARAM; }

void encode_loop(Venc *v) {
    VmpVencAttr a;
    {
        std::lock_guard<std::mutex> lk(v->mu);
        a = v->attr;
    }
    std::shared_ptr<ViChnShared> src;
    uint64_t last_seq = 0;
    int64_t last_slot = -1;
    // The slot the next key picture is due at: the key interval counts
    // slots of stream time, not pictures encoded, so pictures dropped on a
    // busy host neither stretch nor shift the time between key pictures.
    int64_t next_key_slot = -1;
    uint32_t seq = 0;
    bool need_key = true;  // a reader joining at a start needs a key picture first
    SwsContext *sws = nullptr;
    std::vector<AVPacket *> pkts;
    while (!v->stop.load()) {
        bool gone = !src;
        if (src) {
            std::lock_guard<std::mutex> lk(src->mu);
            gone = src->closed;
        }
        if (gone) {
            // The capture channel may come and go (a new input format); keep
            // looking for it rather than ending the stream.
            src = vi_chn_ref(a.src_dev, a.src_chn);
            if (!src) {
                sleep_until_ns(now_ns() + 20000000, v->stop);
                continue;
            }
            std::lock_guard<std::mutex> lk(src->mu);
            last_seq = src->seq > 0 ? src->seq - 1 : 0;
        }
        FramePtr f;
        uint64_t s;
        {
            std::unique_lock<std::mutex> lk(src->mu);
            if (!src->cv.wait_for(lk, std::chrono::milliseconds(50),
                                  [&] { return src->closed || src->seq > last_seq; }))
                continue;
            if (src->closed) continue;
            f = src->latest;
            s = src->seq;
        }
        if (s > last_seq + 1) {
            const uint64_t gap = s - last_seq - 1;
            std::lock_guard<std::mutex> lk(v->mu);
            v->dropped += gap;
            if (src->dropped) *src->dropped += gap;
        }
        last_seq = s;
        // Encode at the channel's own rate: one picture per 1/fps slot.
        const int64_t slot = (f->pts_us * a.fps + 500) / 1000000;
        if (slot <= last_slot) continue;
        last_slot = slot;

        int bitrate = 0;
        std::unique_ptr<Encoder> fresh;
        {
            std::lock_guard<std::mutex> lk(v->mu);
            std::swap(bitrate, v->pending_bitrate);
            fresh.swap(v->pending_enc);
        }
        if (bitrate > 0 && a.rc_mode != VMP_RC_FIXQP) {
            a.bitrate = bitrate;
            if (fresh) {
                v->enc.swap(*fresh);  // the old one closes with `fresh`
                need_key = true;
            } else {
                v->enc.change_bitrate_live(bitrate);
            }
        }

        FramePtr pic = f;
        if (f->w != a.width || f->h != a.height) {
            pic = frame_scale(&sws, *f, a.width, a.height);
            if (!pic) continue;
        }
        if (rgn_any_shown(VMP_RGN_TARGET_VENC, v->chn)) {
            if (pic == f) pic = frame_copy(*f);
            rgn_blend(VMP_RGN_TARGET_VENC, v->chn, *pic);
        }
        const int key_every = a.keyinterval > 0 ? a.keyinterval : a.gop;
        const bool key_due = key_every > 0 && next_key_slot >= 0 && slot >= next_key_slot;
        const bool asked = v->idr_req.exchange(false) || need_key;
        const bool force = asked || key_due;
        pkts.clear();
        if (v->enc.encode(*pic, slot, force, pkts) != VMP_OK) {
            LOGE("venc %d: encoding failed\n", v->chn);
            for (auto *p : pkts) av_packet_free(&p);
            continue;
        }
        need_key = false;
        for (AVPacket *p : pkts) {
            auto out = std::make_shared<Packet>();
            out->chn = v->chn;
            out->codec = a.codec;
            out->pts_us = f->pts_us;
            out->seq = seq++;
            if (a.codec == VMP_VCODEC_MJPEG) {
                out->data.assign(p->data, p->data + p->size);
                out->key = 1;
            } else {
                out->key = split_access_unit(a.codec, p->data, p->size, out->ps, out->data) ? 1 : 0;
            }
            if (out->key && key_every > 0) {
                // On schedule the grid holds (a dropped due slot moves the
                // key to the next picture, not the grid); a key asked for
                // starts a new interval, as a device's encoder does.
                if (asked || next_key_slot < 0)
                    next_key_slot = slot + key_every;
                else
                    while (next_key_slot <= slot) next_key_slot += key_every;
            }
            av_packet_free(&p);
            stage_stamp(STAGE_ENCODED, v->chn, out->seq, out->pts_us);
            std::lock_guard<std::mutex> lk(v->mu);
            v->encoded++;
            if (v->q.size() >= kQueueMax) {
                // The reader fell behind: drop this picture and restart the
                // prediction chain with a key picture once there is room.
                v->dropped++;
                need_key = true;
                continue;
            }
            v->q.push_back(std::move(out));
            v->cv.notify_all();
            doorbell_ring(DOORBELL_VENC, v->chn);
        }
        pkts.clear();
    }
    sws_release(&sws);
}

void stop_thread(Venc *v) {
    v->stop = true;
    if (v->th.joinable()) v->th.join();
    v->stop = false;
}

}  // namespace

void venc_destroy_all() {
    for (int i = 0; i < VMP_MAX_VENC; ++i) {
        std::shared_ptr<Venc> v;
        {
            std::lock_guard<std::mutex> lk(g_venc_mu);
            v.swap(g_venc[i]);
        }
        if (v) stop_thread(v.get());
    }
}

}  // namespace vmp

using namespace vmp;

int vmp_venc_create(int chn, const VmpVencAttr *attr) {
    if (!ready()) return VMP_ERR_NOT_READY;
    if (!in_range(chn, 0, VMP_MAX_VENC - 1) || !valid_attr(attr)) return VMP_ERR_PARAM;
    {
        std::lock_guard<std::mutex> lk(g_venc_mu);
        if (g_venc[chn]) return VMP_ERR_EXIST;
    }
    auto v = std::make_shared<Venc>();
    v->chn = chn;
    v->attr = *attr;
    // Open now so a configuration the library refuses is reported here and
    // not as a silent stream later.
    int rc = v->enc.open(*attr);
    if (rc != VMP_OK) return rc;
    std::lock_guard<std::mutex> lk(g_venc_mu);
    if (g_venc[chn]) return VMP_ERR_EXIST;
    g_venc[chn] = v;
    return VMP_OK;
}

int vmp_venc_destroy(int chn) {
    if (!in_range(chn, 0, VMP_MAX_VENC - 1)) return VMP_ERR_PARAM;
    std::shared_ptr<Venc> v;
    {
        std::lock_guard<std::mutex> lk(g_venc_mu);
        v.swap(g_venc[chn]);
    }
    if (!v) return VMP_ERR_UNEXIST;
    stop_thread(v.get());
    {
        std::lock_guard<std::mutex> lk(v->mu);
        v->started = false;
    }
    v->cv.notify_all();
    return VMP_OK;
}

int vmp_venc_get_attr(int chn, VmpVencAttr *attr) {
    if (!attr) return VMP_ERR_PARAM;
    auto v = venc_ref(chn);
    if (!v) return missing(chn);
    std::lock_guard<std::mutex> lk(v->mu);
    *attr = v->attr;
    return VMP_OK;
}

int vmp_venc_start(int chn) {
    if (!ready()) return VMP_ERR_NOT_READY;
    auto v = venc_ref(chn);
    if (!v) return missing(chn);
    std::lock_guard<std::mutex> lk(v->mu);
    if (v->started) return VMP_OK;
    v->q.clear();
    v->idr_req = true;
    try {
        v->th = std::thread(encode_loop, v.get());
    } catch (const std::exception &) {
        return VMP_ERR_NOMEM;
    }
    v->started = true;
    return VMP_OK;
}

int vmp_venc_stop(int chn) {
    auto v = venc_ref(chn);
    if (!v) return missing(chn);
    {
        std::lock_guard<std::mutex> lk(v->mu);
        if (!v->started) return VMP_OK;
    }
    stop_thread(v.get());
    {
        std::lock_guard<std::mutex> lk(v->mu);
        v->started = false;
    }
    v->cv.notify_all();
    return VMP_OK;
}

int vmp_venc_get_fd(int chn) { return doorbell_fd(DOORBELL_VENC, chn); }

int vmp_venc_get_stream(int chn, VmpStream *st, int timeout_ms) {
    if (!st) return VMP_ERR_PARAM;
    auto v = venc_ref(chn);
    if (!v) return missing(chn);
    PacketPtr p;
    {
        std::unique_lock<std::mutex> lk(v->mu);
        if (v->q.empty() && !v->started) return VMP_ERR_NOT_READY;
        if (!wait_ms(v->cv, lk, timeout_ms, [&] { return !v->q.empty() || !v->started; }))
            return VMP_ERR_TIMEOUT;
        if (v->q.empty()) return VMP_ERR_NOT_READY;
        if (v->lent.size() >= kMaxLent) return VMP_ERR_BUSY;
        p = v->q.front();
        v->q.pop_front();
    }
    void *key = v->lent.lend(p, kMaxLent);
    if (!key) return VMP_ERR_BUSY;
    st->chn = p->chn;
    st->codec = p->codec;
    st->is_key = p->key;
    st->pts_us = p->pts_us;
    st->seq = p->seq;
    st->data = p->data.data();
    st->len = (int)p->data.size();
    st->param_sets = p->ps.empty() ? nullptr : p->ps.data();
    st->param_len = (int)p->ps.size();
    st->priv = key;
    return VMP_OK;
}

int vmp_venc_release_stream(int chn, VmpStream *st) {
    if (!st) return VMP_ERR_PARAM;
    auto v = venc_ref(chn);
    if (!v) return missing(chn);
    if (!v->lent.give_back(st->priv)) return VMP_ERR_PARAM;
    st->priv = nullptr;
    return VMP_OK;
}

int vmp_venc_request_idr(int chn) {
    auto v = venc_ref(chn);
    if (!v) return missing(chn);
    v->idr_req = true;
    return VMP_OK;
}

int vmp_venc_set_bitrate(int chn, int bitrate) {
    if (!in_range(bitrate, 16000, 100000000)) return VMP_ERR_PARAM;
    auto v = venc_ref(chn);
    if (!v) return missing(chn);
    VmpVencAttr a;
    {
        std::lock_guard<std::mutex> lk(v->mu);
        a = v->attr;
    }
    a.bitrate = bitrate;
    // An encoder that must be reopened for a new rate is opened here, so a
    // refusal is answered to the caller and the running one goes on.
    std::unique_ptr<Encoder> fresh;
    if (a.rc_mode != VMP_RC_FIXQP && !Encoder::rate_changes_live(a.codec)) {
        fresh = std::make_unique<Encoder>();
        if (fresh->open(a) != VMP_OK) {
            LOGE("venc %d: reopening at %d bit/s failed, keeping the running rate\n", chn, bitrate);
            return VMP_ERR_CODEC;
        }
    }
    std::lock_guard<std::mutex> lk(v->mu);
    v->attr.bitrate = bitrate;
    v->pending_bitrate = bitrate;
    fresh.swap(v->pending_enc);  // one waiting from an earlier call closes here
    return VMP_OK;
}

void vmp_test_fail_encoder_opens(int n) { g_failing_opens = n; }

int vmp_venc_counters(int chn, uint64_t *encoded, uint64_t *dropped) {
    auto v = venc_ref(chn);
    if (!v) return missing(chn);
    std::lock_guard<std::mutex> lk(v->mu);
    if (encoded) *encoded = v->encoded;
    if (dropped) *dropped = v->dropped;
    return VMP_OK;
}
