// Video decoders and the display. A decoder takes a byte stream in any
// chunking (the codec library's parser finds the pictures), decodes in its
// own thread and hands NV12 pictures to the reader or straight to a bound
// display channel. The display keeps what it last showed for a test to see.
#include <cstring>
#include <deque>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "log.h"
#include "vmp_internal.h"
#include "vmp_test.h"

namespace vmp {

namespace {

// ================================ display ======================================
struct VoChn {
    int priority = 0, x = 0, y = 0, w = 0, h = 0, buffers = 0;
    // Guards the mutable state below. vo_show holds it through a whole conversion, so start, stop,
    // freeze and peek wait for the picture in progress.
    std::mutex mu;
    bool started = false, frozen = false;
    // Replaced by a new frame for each picture, not overwritten, so a reference handed out by
    // vo_views keeps its content.
    FramePtr last;
    // Counts pictures that were stored; those refused while stopped or ignored while frozen do not
    // count.
    uint64_t shown = 0;
    SwsContext *sws = nullptr;
    // What a test asked to see of every picture sent (the last kTraceMax).
    std::deque<VmpTestShown> trace;
    ~VoChn() { sws_release(&sws); }
};

constexpr size_t kTraceMax = 4096;
std::atomic<bool> g_vo_trace{false};

// Guards the table of pointers, not the channels behind them. Decoder::deliver's lookup takes it
// while holding a decoder's mutex, so code holding this one must not go on to lock a decoder.
std::mutex g_vo_mu;
std::shared_ptr<VoChn> g_vo[VMP_MAX_VO_DEV][VMP_MAX_VO_LAYER][VMP_MAX_VO_CHN];

bool vo_index_ok(int dev, int layer, int chn) {
    return in_range(dev, 0, VMP_MAX_VO_DEV - 1) && in_range(layer, 0, VMP_MAX_VO_LAYER - 1) &&
           in_range(chn, 0, VMP_MAX_VO_CHN - 1);
}

// Returns a counted reference, so a channel destroyed by another thread stays alive until the
// caller is done with it.
std::shared_ptr<VoChn> vo_ref(int dev, int layer, int chn) {
    if (!vo_index_ok(dev, layer, chn)) return nullptr;
    std::lock_guard<std::mutex> lk(g_vo_mu);
    return g_vo[dev][layer][chn];
}

// Picks the error after vo_ref gave null: a valid index means the channel does not exist,
// otherwise the arguments are at fault.
int vo_missing(int dev, int layer, int chn) { return vo_index_ok(dev, layer, chn) ? VMP_ERR_UNEXIST : VMP_ERR_PARAM; }

AVPixelFormat av_format(int f) {
    switch (f) {
    case VMP_PIX_NV12: return AV_PIX_FMT_NV12;
    case VMP_PIX_YUYV: return AV_PIX_FMT_YUYV422;
    case VMP_PIX_I420: return AV_PIX_FMT_YUV420P;
    default: return AV_PIX_FMT_NONE;
    }
}

// Checks that each plane the format needs is there and that its stride covers a row, since vo_show
// reads the planes without further tests. Negative strides fail here too.
bool valid_picture(const VmpPicture *p) {
    if (!p || !in_range(p->width, 2, 8192) || !in_range(p->height, 2, 8192) || !p->plane[0]) return false;
    switch (p->format) {
    case VMP_PIX_NV12: return p->plane[1] && p->stride[0] >= p->width && p->stride[1] >= p->width;
    // Packed format with two bytes a pixel: a width of 640 needs a stride of at least 1280.
    case VMP_PIX_YUYV: return p->stride[0] >= p->width * 2;
    case VMP_PIX_I420:
        // Chroma rows are half as wide, rounded up: a width of 5 needs 3 bytes.
        return p->plane[1] && p->plane[2] && p->stride[0] >= p->width && p->stride[1] >= (p->width + 1) / 2 &&
               p->stride[2] >= (p->width + 1) / 2;
    default: return false;
    }
}

// Stores a private NV12 copy of the picture as the channel's latest one, so the caller's planes
// are needed only during the call. The picture keeps its own size; the window's width and height
// play no part here.
int vo_show(VoChn *c, const VmpPicture *p) {
    std::lock_guard<std::mutex> lk(c->mu);
    if (!c->started) return VMP_ERR_NOT_READY;
    if (c->frozen) return VMP_OK;  // a frozen display keeps its picture
    // Cuts an odd last column or row, as NV12 chroma covers pairs: 641x481 is kept as 640x480.
    const int w = p->width & ~1, h = p->height & ~1;
    FramePtr f = frame_alloc(w, h);
    if (p->format == VMP_PIX_NV12) {
        // Copied plane by plane: the library's copy of NV12 to NV12 of the
        // same size leaves the UV plane out (it takes a second plane
        // without a third for a palette), and the picture went green.
        for (int y = 0; y < h; ++y)
            memcpy(f->y() + (size_t)y * f->stride, p->plane[0] + (size_t)y * p->stride[0], w);
        for (int y = 0; y < h / 2; ++y)
            memcpy(f->uv() + (size_t)y * f->stride, p->plane[1] + (size_t)y * p->stride[1], w);
    } else {
        // Source and target sizes are equal, so the point filter is enough; the step is a format
        // conversion. The context is reused while size and format stay the same.
        c->sws = sws_getCachedContext(c->sws, w, h, av_format(p->format), w, h, AV_PIX_FMT_NV12, SWS_POINT,
                                      nullptr, nullptr, nullptr);
        if (!c->sws) return VMP_ERR_PARAM;
        const uint8_t *sp[4] = {p->plane[0], p->plane[1], p->plane[2], nullptr};
        const int ss[4] = {p->stride[0], p->stride[1], p->stride[2], 0};
        uint8_t *dp[4] = {f->y(), f->uv(), nullptr, nullptr};
        const int ds[4] = {f->stride, f->stride, 0, 0};
        sws_scale(c->sws, sp, ss, 0, h, dp, ds);
    }
    f->pts_us = p->pts_us;
    f->frame_id = p->frame_id;
    if (g_vo_trace.load()) {
        // Read from the converted luma plane, so it works alike for every input format.
        uint32_t counter = 0;
        const bool read = vmp_test_read_counter(f->y(), f->w, f->h, f->stride, &counter) == 0;
        c->trace.push_back(VmpTestShown{f->pts_us, read ? int64_t(counter) : -1});
        if (c->trace.size() > kTraceMax) c->trace.pop_front();
    }
    c->last = std::move(f);
    c->shown++;
    return VMP_OK;
}

// ================================ decoder ======================================
// The parser reads up to AV_INPUT_BUFFER_PADDING_SIZE bytes past a chunk's
// end: each is kept with that many zero bytes after its `size`.
struct InPkt {
    // Longer than `size` by the padding; use `size` for the amount of stream data.
    std::vector<uint8_t> data;
    size_t size = 0;
    int64_t pts_us = 0;
};

// The input queue is bounded both in bytes (16 MiB) and in chunks, so neither huge nor tiny chunks
// can grow it without limit. kOutMax bounds the pictures waiting for a reader.
constexpr size_t kInMaxBytes = 16 << 20, kInMaxPackets = 256, kOutMax = 4;

struct Vdec {
    // An output size of 0 by 0 means that pictures keep the size of the stream.
    int chn = 0, codec = 0, ow = 0, oh = 0;
    std::mutex mu;  // the fields below up to the thread-owned part
    // Shared by senders waiting for room, the thread waiting for input or output room, and readers
    // waiting for pictures. Every change therefore uses notify_all: waking a single waiter could
    // pick the wrong one.
    std::condition_variable cv;
    // `eof` is a pending request that the thread clears when it takes it up; `closed` is final and
    // releases waiting readers.
    bool started = false, eof = false, closed = false;
    uint64_t gen = 0;  // raised by a reset: older pictures are thrown away
    std::deque<InPkt> in;
    // Includes the chunk being decoded: the thread subtracts it after feed returns, not when it
    // leaves the queue.
    size_t in_bytes = 0;
    std::deque<FramePtr> out;
    // Device, layer and channel of the bound display, or -1 when unbound. Kept as indices, not as
    // a reference, so binding does not keep a display channel alive.
    int bind[3] = {-1, -1, -1};
    Lender<Frame> lent;
    // Atomic because the loop condition reads it without the mutex.
    std::atomic<bool> stop{false};
    std::thread th;
    // Owned by the thread.
    AVCodecContext *ctx = nullptr;
    AVCodecParserContext *parser = nullptr;
    AVPacket *pkt = nullptr;
    AVFrame *frame = nullptr;
    SwsContext *sws = nullptr;

    // Frees what the thread works with, so the thread must have been joined before; vdec_shutdown
    // does that.
    ~Vdec() {
        if (parser) av_parser_close(parser);
        if (ctx) avcodec_free_context(&ctx);
        if (pkt) av_packet_free(&pkt);
        if (frame) av_frame_free(&frame);
        sws_release(&sws);
    }

    // Runs before the thread exists. On failure it leaves whatever was allocated in place for the
    // destructor to free.
    int open() {
        const char *name = codec == VMP_VCODEC_H264 ? "h264" : codec == VMP_VCODEC_H265 ? "hevc" : "mjpeg";
        const AVCodec *c = avcodec_find_decoder_by_name(name);
        if (!c) return VMP_ERR_CODEC;
        ctx = avcodec_alloc_context3(c);
        parser = av_parser_init(c->id);
        pkt = av_packet_alloc();
        frame = av_frame_alloc();
        if (!ctx || !parser || !pkt || !frame) return VMP_ERR_NOMEM;
        // Frame threading would hold back pictures until later ones arrive; one thread and the low
        // delay flag keep output close to input.
        ctx->thread_count = 1;
        ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
        return avcodec_open2(ctx, c, nullptr) < 0 ? VMP_ERR_CODEC : VMP_OK;
    }

    // Takes every picture the decoder has ready and passes each one on, scaled to NV12. `my_gen`
    // is the generation the input belonged to; a change while it waits for the reader means a
    // reset, and the picture in hand is dropped.
    void deliver(uint64_t my_gen) {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            // Without a fixed output size the stream's own is used, rounded down to even:
            // 1921x1081 gives 1920x1080.
            const int w = ow > 0 ? ow : (frame->width & ~1), h = oh > 0 ? oh : (frame->height & ~1);
            // Looked up for every picture because a stream may change size or pixel format midway;
            // the context is rebuilt only when something differs.
            sws = sws_getCachedContext(sws, frame->width, frame->height, (AVPixelFormat)frame->format, w, h,
                                       AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (!sws || w < 2 || h < 2) {
                av_frame_unref(frame);
                continue;
            }
            FramePtr f = frame_alloc(w, h);
            uint8_t *dp[4] = {f->y(), f->uv(), nullptr, nullptr};
            const int ds[4] = {f->stride, f->stride, 0, 0};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dp, ds);
            // The decoder's estimate stands in when a picture carries no time of its own. Times
            // pass through in the unit the sender used, with no time base conversion.
            f->pts_us = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
            av_frame_unref(frame);
            std::shared_ptr<VoChn> vo;
            {
                std::unique_lock<std::mutex> lk(mu);
                // Looked up again for each picture, so bind, unbind and the removal of the window
                // take effect at the next one. If the bound window is gone, the picture goes to
                // the reader's queue instead.
                if (bind[0] >= 0) vo = vo_ref(bind[0], bind[1], bind[2]);
                if (!vo) {
                    // Hold the decoder back while the reader has enough
                    // pictures waiting; nothing is dropped.
                    cv.wait(lk, [&] { return out.size() < kOutMax || stop.load() || gen != my_gen; });
                    // Leaves any further pictures inside the decoder; the loop flushes them after
                    // a reset.
                    if (stop.load() || gen != my_gen) return;
                    out.push_back(std::move(f));
                    cv.notify_all();
                    continue;
                }
            }
            // The lock is released by now, so senders and readers are not held up by the copy into
            // the display. `pic` borrows the planes of `f`, which lives until vo_show has
            // returned.
            VmpPicture pic{};
            frame_to_picture(f, &pic);
            // The result is not used: a stopped window refuses the picture and decoding goes on
            // without waiting.
            vo_show(vo.get(), &pic);
        }
    }

    // Cuts a chunk into pictures and decodes each as soon as it is complete. A picture may span
    // chunks, because the parser keeps the unfinished part between calls.
    void feed(const uint8_t *data, int len, int64_t pts, uint64_t my_gen) {
        // A null chunk flushes what the parser holds (end of stream).
        const bool flush = data == nullptr;
        // The test is at the end so that a flush, which has length 0, still makes one pass.
        do {
            uint8_t *pd = nullptr;
            int ps = 0;
            const int used = av_parser_parse2(parser, ctx, &pd, &ps, data, len, pts, pts, 0);
            // A parser error gives up the rest of this chunk; the next chunk is tried as usual.
            if (used < 0) return;
            if (data) {
                data += used;
                len -= used;
            }
            if (ps > 0) {
                pkt->data = pd;
                pkt->size = ps;
                // The time the parser assigned to this picture, which may have begun in an earlier
                // chunk than the one passed in.
                pkt->pts = parser->pts;
                avcodec_send_packet(ctx, pkt);  // a damaged picture is skipped
                // The packet merely pointed at memory of the parser or the chunk; clearing it
                // leaves no pointer behind once they are gone.
                pkt->data = nullptr;
                pkt->size = 0;
                // Emptying the decoder after every packet matters: with output left unread it may
                // refuse the next packet.
                deliver(my_gen);
            }
            // No bytes used and no picture made means no progress, and the loop would spin. No
            // bytes used with a picture made is normal: the same bytes are offered again.
            if (flush || (used == 0 && ps == 0)) break;
        } while (len > 0);
    }
};

// The decoder's thread: takes one chunk or one end-of-stream request at a time under the lock and
// decodes it with the lock released, so that senders can queue meanwhile.
void vdec_loop(Vdec *d) {
    while (!d->stop.load()) {
        InPkt p;
        bool do_eof = false, have = false;
        uint64_t my_gen;
        {
            std::unique_lock<std::mutex> lk(d->mu);
            d->cv.wait_for(lk, std::chrono::milliseconds(50),
                           [&] { return d->stop.load() || (d->started && (!d->in.empty() || d->eof)); });
            if (d->stop.load()) break;
            if (!d->started) continue;
            // Noted together with taking the input, so a reset arriving during the decoding shows
            // up as a difference.
            my_gen = d->gen;
            // Queued chunks go before the end of stream, so everything sent is decoded before the
            // drain, including chunks sent after the request.
            if (!d->in.empty()) {
                p = std::move(d->in.front());
                d->in.pop_front();
                have = true;
            } else if (d->eof) {
                do_eof = true;
                d->eof = false;
            }
        }
        if (have) {
            d->feed(p.data.data(), (int)p.size, p.pts_us, my_gen);
            std::lock_guard<std::mutex> lk(d->mu);
            // A reset may have set the count to 0 while this chunk was decoded; taking the minimum
            // keeps the unsigned count from wrapping below zero.
            d->in_bytes -= std::min(d->in_bytes, p.size);
            d->cv.notify_all();
        } else if (do_eof) {
            // Drain the parser and the decoder, then make the decoder ready
            // for a new stream on the same channel.
            d->feed(nullptr, 0, AV_NOPTS_VALUE, my_gen);
            // A null packet puts the decoder into draining, where it releases the pictures it was
            // still holding for reordering.
            avcodec_send_packet(d->ctx, nullptr);
            d->deliver(my_gen);
            // A drained decoder accepts no more packets until it is flushed.
            avcodec_flush_buffers(d->ctx);
        }
        bool reset = false;
        {
            std::lock_guard<std::mutex> lk(d->mu);
            reset = d->gen != my_gen;
        }
        if (reset) {
            // The reset came during decoding, so decoder and parser still hold parts of the old
            // stream. The parser has no flush call and is replaced.
            avcodec_flush_buffers(d->ctx);
            av_parser_close(d->parser);
            d->parser = av_parser_init(d->ctx->codec_id);
        }
    }
}

std::mutex g_vdec_mu;
std::shared_ptr<Vdec> g_vdec[VMP_MAX_VDEC];

std::shared_ptr<Vdec> vdec_ref(int chn) {
    if (!in_range(chn, 0, VMP_MAX_VDEC - 1)) return nullptr;
    std::lock_guard<std::mutex> lk(g_vdec_mu);
    return g_vdec[chn];
}

int vdec_missing(int chn) { return in_range(chn, 0, VMP_MAX_VDEC - 1) ? VMP_ERR_UNEXIST : VMP_ERR_PARAM; }

// Call it after the decoder has left the table, so new calls cannot find it. The flags are set
// under the mutex so that a thread about to wait cannot miss them. Clearing `started` releases
// waiting senders and `closed` waiting readers.
void vdec_shutdown(const std::shared_ptr<Vdec> &d) {
    {
        std::lock_guard<std::mutex> lk(d->mu);
        d->stop = true;
        d->closed = true;
        d->started = false;
    }
    d->cv.notify_all();
    if (d->th.joinable()) d->th.join();
    d->lent.clear();
}

}  // namespace

void vdec_destroy_all() {
    for (int i = 0; i < VMP_MAX_VDEC; ++i) {
        std::shared_ptr<Vdec> d;
        {
            std::lock_guard<std::mutex> lk(g_vdec_mu);
            // Moves the entry out under the lock and joins outside it, so calls on other channels
            // do not wait for a thread to finish.
            d.swap(g_vdec[i]);
        }
        if (d) vdec_shutdown(d);
    }
}

// A snapshot for each existing display channel. Each is locked in turn, so the entries are
// consistent in themselves but not taken at one instant.
std::vector<VoView> vo_views() {
    std::vector<VoView> out;
    for (int d = 0; d < VMP_MAX_VO_DEV; ++d)
        for (int l = 0; l < VMP_MAX_VO_LAYER; ++l)
            for (int c = 0; c < VMP_MAX_VO_CHN; ++c) {
                auto ch = vo_ref(d, l, c);
                if (!ch) continue;
                VoView v;
                v.dev = d;
                v.layer = l;
                v.chn = c;
                std::lock_guard<std::mutex> lk(ch->mu);
                v.x = ch->x;
                v.y = ch->y;
                v.w = ch->w;
                v.h = ch->h;
                v.started = ch->started;
                v.shown = ch->shown;
                // Shares the frame instead of copying pixels.
                v.last = ch->last;
                out.push_back(std::move(v));
            }
    return out;
}

void vo_destroy_all() {
    std::lock_guard<std::mutex> lk(g_vo_mu);
    for (auto &dev : g_vo)
        for (auto &layer : dev)
            for (auto &c : layer) c.reset();
}

}  // namespace vmp

using namespace vmp;

// ---- VDEC ---------------------------------------------------------------------------
int vmp_vdec_create(int chn, int codec, int out_width, int out_height) {
    if (!ready()) return VMP_ERR_NOT_READY;
    if (!in_range(chn, 0, VMP_MAX_VDEC - 1) || !in_range(codec, 0, 2)) return VMP_ERR_PARAM;
    // Both zero selects the stream's size; a single zero is left to valid_size to judge.
    if (!(out_width == 0 && out_height == 0) && !valid_size(out_width, out_height)) return VMP_ERR_PARAM;
    {
        // A cheap early answer before a codec is opened. The table is not locked during open, so
        // the test is repeated below in case another create took the channel.
        std::lock_guard<std::mutex> lk(g_vdec_mu);
        if (g_vdec[chn]) return VMP_ERR_EXIST;
    }
    auto d = std::make_shared<Vdec>();
    d->chn = chn;
    d->codec = codec;
    d->ow = out_width;
    d->oh = out_height;
    int rc = d->open();
    if (rc != VMP_OK) return rc;
    std::lock_guard<std::mutex> lk(g_vdec_mu);
    if (g_vdec[chn]) return VMP_ERR_EXIST;
    try {
        // The thread gets a plain pointer. That holds because whoever takes the decoder out of the
        // table keeps a reference until the join is done.
        d->th = std::thread(vdec_loop, d.get());
    } catch (const std::exception &) {
        return VMP_ERR_NOMEM;
    }
    g_vdec[chn] = d;
    return VMP_OK;
}

int vmp_vdec_destroy(int chn) {
    if (!in_range(chn, 0, VMP_MAX_VDEC - 1)) return VMP_ERR_PARAM;
    std::shared_ptr<Vdec> d;
    {
        std::lock_guard<std::mutex> lk(g_vdec_mu);
        d.swap(g_vdec[chn]);
    }
    if (!d) return VMP_ERR_UNEXIST;
    vdec_shutdown(d);
    return VMP_OK;
}

// A new decoder is stopped until this turns it on. Stopping keeps queued chunks and finished
// pictures; the thread completes the chunk it has and then pauses.
static int vdec_set_started(int chn, bool on) {
    auto d = vdec_ref(chn);
    if (!d) return vdec_missing(chn);
    {
        std::lock_guard<std::mutex> lk(d->mu);
        d->started = on;
    }
    d->cv.notify_all();
    return VMP_OK;
}

int vmp_vdec_start(int chn) { return vdec_set_started(chn, true); }
int vmp_vdec_stop(int chn) { return vdec_set_started(chn, false); }

// Throws away queued input and output and withdraws a pending end of stream, but leaves the
// started state, the binding and lent pictures as they are.
int vmp_vdec_reset(int chn) {
    auto d = vdec_ref(chn);
    if (!d) return vdec_missing(chn);
    {
        std::lock_guard<std::mutex> lk(d->mu);
        d->in.clear();
        d->in_bytes = 0;
        d->out.clear();
        d->eof = false;
        // Makes a deliver that waits for output room drop its picture, which belongs to the old
        // stream.
        d->gen++;
    }
    d->cv.notify_all();
    return VMP_OK;
}

// Records the request and returns without waiting for the drain. It is carried out once the
// decoder is started and its input queue is empty.
int vmp_vdec_set_eof(int chn) {
    auto d = vdec_ref(chn);
    if (!d) return vdec_missing(chn);
    {
        std::lock_guard<std::mutex> lk(d->mu);
        d->eof = true;
    }
    d->cv.notify_all();
    return VMP_OK;
}

int vmp_vdec_send_stream(int chn, const uint8_t *data, int len, int64_t pts_us, int timeout_ms) {
    // A chunk above the byte limit would never fit in the queue, so it is refused at once instead
    // of waiting in vain.
    if (!data || len <= 0 || (size_t)len > kInMaxBytes) return VMP_ERR_PARAM;
    auto d = vdec_ref(chn);
    if (!d) return vdec_missing(chn);
    std::unique_lock<std::mutex> lk(d->mu);
    if (!d->started) return VMP_ERR_NOT_READY;
    if (!wait_ms(d->cv, lk, timeout_ms, [&] {
            // With 10 MiB queued, a 7 MiB chunk waits until enough has been decoded. A stop ends
            // the wait too, so the state is tested again afterwards.
            return !d->started || (d->in.size() < kInMaxPackets && d->in_bytes + len <= kInMaxBytes);
        }))
        return VMP_ERR_BUSY;
    if (!d->started) return VMP_ERR_NOT_READY;
    InPkt p;
    // The copy lets the caller reuse its buffer on return and adds the zeroed padding the parser
    // needs.
    p.data.resize((size_t)len + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(p.data.data(), data, (size_t)len);
    p.size = (size_t)len;
    p.pts_us = pts_us;
    d->in.push_back(std::move(p));
    d->in_bytes += len;
    d->cv.notify_all();
    return VMP_OK;
}

int vmp_vdec_query(int chn, VmpVdecStatus *st) {
    if (!st) return VMP_ERR_PARAM;
    auto d = vdec_ref(chn);
    if (!d) return vdec_missing(chn);
    std::lock_guard<std::mutex> lk(d->mu);
    // Still counts a chunk in the middle of decoding, so 0 means that no accepted input is left to
    // parse.
    st->left_bytes = (int)d->in_bytes;
    st->left_pictures = (int)d->out.size();
    st->started = d->started ? 1 : 0;
    return VMP_OK;
}

int vmp_vdec_get_picture(int chn, VmpPicture *pic, int timeout_ms) {
    if (!pic) return VMP_ERR_PARAM;
    auto d = vdec_ref(chn);
    if (!d) return vdec_missing(chn);
    FramePtr f;
    {
        std::unique_lock<std::mutex> lk(d->mu);
        if (!wait_ms(d->cv, lk, timeout_ms, [&] { return !d->out.empty() || d->closed; }))
            return VMP_ERR_TIMEOUT;
        // Reached with an empty queue only when the decoder was closed. Pictures finished before
        // that are still handed out first.
        if (d->out.empty()) return VMP_ERR_UNEXIST;
        // Tested before the pop, so a reader holding too many pictures leaves the next one in the
        // queue.
        if (d->lent.size() >= kMaxLent) return VMP_ERR_BUSY;
        f = d->out.front();
        d->out.pop_front();
    }
    // Wakes the thread, which may be waiting in deliver for a free place.
    d->cv.notify_all();
    void *key = d->lent.lend(f, kMaxLent);
    if (!key) return VMP_ERR_BUSY;
    frame_to_picture(f, pic);
    // The key identifies the loan; vmp_vdec_release_picture needs it to return the picture, on the
    // same channel.
    pic->priv = key;
    return VMP_OK;
}

int vmp_vdec_release_picture(int chn, VmpPicture *pic) {
    if (!pic) return VMP_ERR_PARAM;
    auto d = vdec_ref(chn);
    if (!d) return vdec_missing(chn);
    if (!d->lent.give_back(pic->priv)) return VMP_ERR_PARAM;
    pic->priv = nullptr;
    return VMP_OK;
}

int vmp_vdec_bind_vo(int chn, int vo_dev, int vo_layer, int vo_chn) {
    if (!vo_index_ok(vo_dev, vo_layer, vo_chn)) return VMP_ERR_PARAM;
    auto d = vdec_ref(chn);
    if (!d) return vdec_missing(chn);
    // Looked up before the decoder is locked. The window can still be destroyed later, which
    // deliver copes with.
    if (!vo_ref(vo_dev, vo_layer, vo_chn)) return VMP_ERR_UNEXIST;
    std::lock_guard<std::mutex> lk(d->mu);
    // One display at a time; a new one needs an unbind first. Pictures already queued remain for
    // the reader.
    if (d->bind[0] >= 0) return VMP_ERR_EXIST;
    d->bind[0] = vo_dev;
    d->bind[1] = vo_layer;
    d->bind[2] = vo_chn;
    return VMP_OK;
}

int vmp_vdec_unbind_vo(int chn, int vo_dev, int vo_layer, int vo_chn) {
    if (!vo_index_ok(vo_dev, vo_layer, vo_chn)) return VMP_ERR_PARAM;
    auto d = vdec_ref(chn);
    if (!d) return vdec_missing(chn);
    std::lock_guard<std::mutex> lk(d->mu);
    // All three indices must match the binding, so a caller cannot undo one it did not name.
    if (d->bind[0] != vo_dev || d->bind[1] != vo_layer || d->bind[2] != vo_chn) return VMP_ERR_UNEXIST;
    d->bind[0] = d->bind[1] = d->bind[2] = -1;
    return VMP_OK;
}

// ---- VO -----------------------------------------------------------------------------
int vmp_vo_layer_create(int dev, int layer, int chn, int priority, int x, int y, int width, int height, int buffers) {
    if (!ready()) return VMP_ERR_NOT_READY;
    if (!vo_index_ok(dev, layer, chn) || !in_range(priority, 0, 15) || !in_range(x, 0, 8192) ||
        !in_range(y, 0, 8192) || !in_range(width, 2, 8192) || !in_range(height, 2, 8192) || !in_range(buffers, 1, 16))
        return VMP_ERR_PARAM;
    std::lock_guard<std::mutex> lk(g_vo_mu);
    if (g_vo[dev][layer][chn]) return VMP_ERR_EXIST;
    auto c = std::make_shared<VoChn>();
    c->priority = priority;
    c->x = x;
    c->y = y;
    c->w = width;
    c->h = height;
    c->buffers = buffers;
    g_vo[dev][layer][chn] = c;
    return VMP_OK;
}

int vmp_vo_layer_destroy(int dev, int layer, int chn) {
    if (!vo_index_ok(dev, layer, chn)) return VMP_ERR_PARAM;
    std::lock_guard<std::mutex> lk(g_vo_mu);
    if (!g_vo[dev][layer][chn]) return VMP_ERR_UNEXIST;
    // A decoder bound to this window keeps its indices: its pictures go to its reader, or to a new
    // window created at the same place.
    g_vo[dev][layer][chn].reset();
    return VMP_OK;
}

// `what` selects the flag: 0 for started, anything else for frozen. Neither change touches the
// last picture.
static int vo_set(int dev, int layer, int chn, int what, int value) {
    auto c = vo_ref(dev, layer, chn);
    if (!c) return vo_missing(dev, layer, chn);
    std::lock_guard<std::mutex> lk(c->mu);
    if (what == 0)
        c->started = value != 0;
    else
        c->frozen = value != 0;
    return VMP_OK;
}

int vmp_vo_start(int dev, int layer, int chn) { return vo_set(dev, layer, chn, 0, 1); }
int vmp_vo_stop(int dev, int layer, int chn) { return vo_set(dev, layer, chn, 0, 0); }

int vmp_vo_freeze(int dev, int layer, int chn, int freeze) {
    if (freeze != 0 && freeze != 1) return VMP_ERR_PARAM;
    return vo_set(dev, layer, chn, 1, freeze);
}

int vmp_vo_send_picture(int dev, int layer, int chn, const VmpPicture *pic) {
    if (!valid_picture(pic)) return VMP_ERR_PARAM;
    auto c = vo_ref(dev, layer, chn);
    if (!c) return vo_missing(dev, layer, chn);
    return vo_show(c.get(), pic);
}

// Affects pictures from now on; turning it off keeps what was already recorded.
void vmp_test_vo_trace(bool on) { g_vo_trace = on; }

int vmp_test_vo_shown(int dev, int layer, int chn, std::vector<VmpTestShown> *out) {
    if (!out) return VMP_ERR_PARAM;
    auto c = vo_ref(dev, layer, chn);
    if (!c) return vo_missing(dev, layer, chn);
    std::lock_guard<std::mutex> lk(c->mu);
    out->assign(c->trace.begin(), c->trace.end());
    return VMP_OK;
}

// Copies out the last shown picture as tightly packed NV12. With capacity 0 it just reports size
// and count, and before the first picture the size is 0 by 0.
int vmp_vo_peek(int dev, int layer, int chn, uint8_t *nv12, int capacity, int *width, int *height, uint64_t *shown) {
    if (capacity < 0 || (capacity > 0 && !nv12)) return VMP_ERR_PARAM;
    auto c = vo_ref(dev, layer, chn);
    if (!c) return vo_missing(dev, layer, chn);
    std::lock_guard<std::mutex> lk(c->mu);
    if (shown) *shown = c->shown;
    const Frame *f = c->last.get();
    if (width) *width = f ? f->w : 0;
    if (height) *height = f ? f->h : 0;
    if (!f || capacity == 0) return VMP_OK;
    // Luma plus half as much chroma: 640x480 needs 460800 bytes. The size has been reported by
    // now, so a caller with too small a buffer can allocate and try again.
    if ((size_t)capacity < (size_t)f->w * f->h * 3 / 2) return VMP_ERR_PARAM;
    // Row by row, because the frame's stride is padded and the output's is not: a width of 642 has
    // a stride of 672.
    for (int y = 0; y < f->h; ++y) memcpy(nv12 + (size_t)y * f->w, f->y() + (size_t)y * f->stride, f->w);
    uint8_t *uv = nv12 + (size_t)f->w * f->h;
    for (int y = 0; y < f->h / 2; ++y) memcpy(uv + (size_t)y * f->w, f->uv() + (size_t)y * f->stride, f->w);
    return VMP_OK;
}
