// System start and stop, the platform clock, and the picture buffer helpers.
#include <ctime>
#include <sys/eventfd.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include "log.h"
#include "vmp_internal.h"

namespace vmp {

namespace {
std::mutex g_sys_mu;
std::atomic<bool> g_ready{false};
std::atomic<int64_t> g_epoch_ns{-1};
}  // namespace

bool ready() { return g_ready.load(); }

int64_t now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

int64_t epoch_ns() {
    int64_t e = g_epoch_ns.load();
    if (e < 0) {
        int64_t want = now_ns() / 1000000000LL * 1000000000LL;
        g_epoch_ns.compare_exchange_strong(e, want);
        e = g_epoch_ns.load();
    }
    return e;
}

bool sleep_until_ns(int64_t t_ns, const std::atomic<bool> &stop) {
    constexpr int64_t kSlice = 50000000;  // 50 ms
    for (;;) {
        if (stop.load()) return false;
        const int64_t now = now_ns();
        if (now >= t_ns) return true;
        // A relative sleep: a shifted wall clock (libfaketime, in tests)
        // returns absolute ones at once, and this loop would spin.
        const int64_t rel = std::min(t_ns - now, kSlice);
        timespec ts{(time_t)(rel / 1000000000LL), (long)(rel % 1000000000LL)};
        clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
    }
}

namespace {
constexpr int kDoorbellChannels = VMP_MAX_VENC > VMP_MAX_AENC ? VMP_MAX_VENC : VMP_MAX_AENC;
std::mutex g_doorbell_mu;  // creation only; ringing reads the atomics
// The descriptor plus one: 0 (where static storage starts) until asked for.
std::atomic<int> g_doorbell[2][kDoorbellChannels];

bool doorbell_valid(int kind, int chn) {
    const int max = kind == DOORBELL_VENC ? VMP_MAX_VENC : VMP_MAX_AENC;
    return (kind == DOORBELL_VENC || kind == DOORBELL_AENC) && in_range(chn, 0, max - 1);
}
}  // namespace

int doorbell_fd(int kind, int chn) {
    if (!doorbell_valid(kind, chn)) return VMP_ERR_PARAM;
    std::atomic<int> &slot = g_doorbell[kind][chn];
    if (const int made = slot.load()) return made - 1;
    std::lock_guard<std::mutex> lk(g_doorbell_mu);
    if (const int made = slot.load()) return made - 1;
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) return VMP_ERR_NOMEM;
    slot.store(fd + 1);
    return fd;
}

void doorbell_ring(int kind, int chn) {
    if (!doorbell_valid(kind, chn)) return;
    const int fd = g_doorbell[kind][chn].load() - 1;
    if (fd < 0) return;
    const uint64_t one = 1;
    // Non-blocking: a counter near its limit (never in practice) is already
    // readable, which is all a ring has to achieve.
    if (write(fd, &one, sizeof one) < 0) return;
}

bool valid_sample_rate(int rate) {
    static const int kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    for (int r : kRates)
        if (r == rate) return true;
    return false;
}

FramePtr frame_alloc(int w, int h) {
    auto f = std::make_shared<Frame>();
    f->w = w;
    f->h = h;
    f->stride = (w + 31) & ~31;
    f->buf.resize((size_t)f->stride * h * 3 / 2);
    return f;
}

FramePtr frame_copy(const Frame &src) { return std::make_shared<Frame>(src); }

void frame_to_picture(const FramePtr &f, VmpPicture *pic) {
    pic->width = f->w;
    pic->height = f->h;
    pic->format = VMP_PIX_NV12;
    pic->plane[0] = f->y();
    pic->plane[1] = f->uv();
    pic->plane[2] = nullptr;
    pic->stride[0] = f->stride;
    pic->stride[1] = f->stride;
    pic->stride[2] = 0;
    pic->pts_us = f->pts_us;
    pic->frame_id = f->frame_id;
}

// The fast bilinear filter: two taps whatever the ratio, half the time of
// the full one on every picture a smaller channel takes of a capture.
FramePtr frame_scale(SwsContext **ctx, const Frame &src, int w, int h) {
    *ctx = sws_getCachedContext(*ctx, src.w, src.h, AV_PIX_FMT_NV12, w, h, AV_PIX_FMT_NV12,
                                SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!*ctx) return nullptr;
    FramePtr out = frame_alloc(w, h);
    const uint8_t *sp[4] = {src.y(), src.uv(), nullptr, nullptr};
    const int ss[4] = {src.stride, src.stride, 0, 0};
    uint8_t *dp[4] = {out->y(), out->uv(), nullptr, nullptr};
    const int ds[4] = {out->stride, out->stride, 0, 0};
    sws_scale(*ctx, sp, ss, 0, src.h, dp, ds);
    out->pts_us = src.pts_us;
    out->frame_id = src.frame_id;
    return out;
}

void sws_release(SwsContext **ctx) {
    if (*ctx) sws_freeContext(*ctx);
    *ctx = nullptr;
}

}  // namespace vmp

int vmp_sys_init() {
    std::lock_guard<std::mutex> lk(vmp::g_sys_mu);
    if (vmp::g_ready.load()) return VMP_OK;
    // The codec libraries would otherwise chatter on stderr for every
    // stream; the platform reports what matters through its own log.
    av_log_set_level(AV_LOG_ERROR);
    vmp::epoch_ns();
    vmp::display_model_register();
    vmp::g_ready = true;
    return VMP_OK;
}

int vmp_sys_exit() {
    std::lock_guard<std::mutex> lk(vmp::g_sys_mu);
    if (!vmp::g_ready.load()) return VMP_OK;
    // Refuse new work first, then take the pipeline down from the consumers
    // back to the sources so no thread waits on something already gone.
    vmp::g_ready = false;
    vmp::venc_destroy_all();
    vmp::aenc_destroy_all();
    vmp::vdec_destroy_all();
    vmp::adec_destroy_all();
    vmp::vo_destroy_all();
    vmp::ao_destroy_all();
    vmp::vi_destroy_all();
    vmp::ai_destroy_all();
    vmp::rgn_destroy_all();
    return VMP_OK;
}

int64_t vmp_sys_time_us() { return vmp::now_ns() / 1000; }
