// Shared pieces of the software media platform: the picture buffer every
// unit passes around, the record of buffers lent to callers, drawing and
// blending helpers, and the hooks vmp_sys_exit uses to tear everything down.
#pragma once

// A pixel loop of the stand-in that ThreadSanitizer does not check: the
// picture it works on belongs to one thread until that thread publishes it
// under a lock (which is checked). Checking every pixel access took most
// of an instrumented daemon's processor time. (The drawing and the blur
// are compiled so as a whole; see CMakeLists.txt.)
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VMP_PIXEL_LOOP __attribute__((no_sanitize("thread")))
#endif
#endif
#ifndef VMP_PIXEL_LOOP
#define VMP_PIXEL_LOOP
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "vmp.h"

struct SwsContext;

namespace vmp {

// ---- state and time ----------------------------------------------------------
bool ready();
// Whole second of the monotonic clock taken at the first vmp_sys_init; capture
// frame n of any device and audio sample s of any input are stamped from it,
// so every whole second of the platform clock is a frame boundary and a
// sample boundary at the same time.
int64_t epoch_ns();
int64_t now_ns();
// Sleeps until the absolute monotonic time, in short slices so a stop flag is
// noticed soon. Returns false when stop was raised.
bool sleep_until_ns(int64_t t_ns, const std::atomic<bool> &stop);

// Waits on cv for pred up to timeout_ms; a negative time-out waits until
// pred holds (every such pred also turns true when its channel goes away).
template <class Pred>
bool wait_ms(std::condition_variable &cv, std::unique_lock<std::mutex> &lk, int timeout_ms, Pred pred) {
    if (timeout_ms < 0) {
        cv.wait(lk, pred);
        return true;
    }
    return cv.wait_for(lk, std::chrono::milliseconds(timeout_ms), pred);
}

// ---- pictures ----------------------------------------------------------------
struct Frame {
    int w = 0, h = 0, stride = 0;
    std::vector<uint8_t> buf;
    int64_t pts_us = 0;
    uint32_t frame_id = 0;
    uint8_t *y() { return buf.data(); }
    uint8_t *uv() { return buf.data() + (size_t)stride * h; }
    const uint8_t *y() const { return buf.data(); }
    const uint8_t *uv() const { return buf.data() + (size_t)stride * h; }
};
using FramePtr = std::shared_ptr<Frame>;

FramePtr frame_alloc(int w, int h);
FramePtr frame_copy(const Frame &f);
void frame_to_picture(const FramePtr &f, VmpPicture *pic);
// Scales (and converts) into a new NV12 frame of w x h; ctx is reused between
// calls. nullptr when the library refuses.
FramePtr frame_scale(SwsContext **ctx, const Frame &src, int w, int h);
void sws_release(SwsContext **ctx);

// Buffers handed to callers until they give them back. The key is what goes
// into the caller's priv field; a key we did not hand out is refused.
template <typename T>
class Lender {
public:
    // Returns nullptr when the caller already holds `limit` buffers.
    void *lend(std::shared_ptr<T> p, size_t limit) {
        std::lock_guard<std::mutex> lk(mu_);
        if (held_.size() >= limit) return nullptr;
        auto holder = std::make_unique<std::shared_ptr<T>>(std::move(p));
        void *key = holder.get();
        held_[key] = std::move(holder);
        return key;
    }
    bool give_back(void *key) {
        std::lock_guard<std::mutex> lk(mu_);
        return held_.erase(key) > 0;
    }
    void clear() {
        std::lock_guard<std::mutex> lk(mu_);
        held_.clear();
    }
    size_t size() {
        std::lock_guard<std::mutex> lk(mu_);
        return held_.size();
    }

private:
    std::mutex mu_;
    std::map<void *, std::unique_ptr<std::shared_ptr<T>>> held_;
};

// Buffers a caller may hold at once per channel before get calls answer busy.
constexpr size_t kMaxLent = 16;

// ---- what the outputs show and play (vmp_display.cpp) -------------------------
struct VoView {
    int dev = 0, layer = 0, chn = 0, x = 0, y = 0, w = 0, h = 0;
    bool started = false;
    uint64_t shown = 0;
    // The last picture shown, or null: a picture is never changed once
    // shown, so a view shares it.
    std::shared_ptr<const Frame> last;
};
std::vector<VoView> vo_views();
struct AoView {
    int dev = 0, chn = 0, rate = 0, ch = 0;
    uint64_t played = 0;
    std::vector<int16_t> recent;  // what played in the last second, interleaved
};
std::vector<AoView> ao_views();
// Registers the board model "display" (once).
void display_model_register();

// ---- drawing (vmp_draw.cpp) -----------------------------------------------------
// The moving scene of capture frame n; with `target`, the still focus
// target of the simulated optics in its middle.
void draw_scene(Frame &f, uint32_t n, bool target = false);
// Where draw_scene puts the focus target (its quiet border included).
void focus_target_rect(int w, int h, int *x, int *y, int *tw, int *th);
// The burnt-in wall clock, the counter in digits and the counter blocks.
void draw_burn_in(Frame &f, uint32_t n, int64_t wall_ms);
// The picture's statistics over the focus window (the whole picture when
// the window is empty), stamped with the frame number id.
void compute_stats(const Frame &f, int fx, int fy, int fw, int fh, uint32_t id, VmpIspStats *st);

// ---- defocus (vmp_blur.cpp) ------------------------------------------------------
// Blurs the luma plane by a Gaussian of standard deviation sigma (pixels);
// cheap enough per picture for a 720p capture, whatever the sigma.
void frame_blur(Frame &f, double sigma);

// ---- regions (vmp_rgn.cpp) ------------------------------------------------------
// Blends every shown region attached to the target into the frame; returns
// true when the target has any region to show (call with a writable frame).
bool rgn_any_shown(int target, int target_chn);
void rgn_blend(int target, int target_chn, Frame &f);

// ---- capture channels, as the encoders see them (vmp_vi.cpp) -------------------
struct ViChnShared {
    std::mutex mu;
    std::condition_variable cv;
    FramePtr latest;
    uint64_t seq = 0;   // pictures delivered on this channel
    bool closed = false;
    std::shared_ptr<std::atomic<uint64_t>> dropped;  // the device counter, shared
};
std::shared_ptr<ViChnShared> vi_chn_ref(int dev, int chn);

// ---- readiness descriptors of the encoder channels (vmp_sys.cpp) -----------------
// One eventfd per channel number, made when a caller first asks for it and
// kept for the life of the process, so it may be polled across re-creates of
// the channel. Each queued packet adds to its counter.
enum DoorbellKind { DOORBELL_VENC = 0, DOORBELL_AENC = 1 };
int doorbell_fd(int kind, int chn);
// Rings the channel's descriptor; nothing to do while nobody asked for it.
void doorbell_ring(int kind, int chn);

// ---- teardown hooks, called by vmp_sys_exit in this order -----------------------
void venc_destroy_all();
void aenc_destroy_all();
void vdec_destroy_all();
void adec_destroy_all();
void vo_destroy_all();
void ao_destroy_all();
void vi_destroy_all();
void ai_destroy_all();
void rgn_destroy_all();

// ---- common argument checks -------------------------------------------------------
inline bool in_range(int v, int lo, int hi) { return v >= lo && v <= hi; }
inline bool valid_size(int w, int h) {
    return in_range(w, 64, 4096) && in_range(h, 64, 4096) && w % 2 == 0 && h % 2 == 0;
}
bool valid_sample_rate(int rate);

}  // namespace vmp
