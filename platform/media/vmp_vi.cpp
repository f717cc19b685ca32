// Capture devices and their image processing. One thread per device draws
// frame n at n/fps seconds after the platform epoch on the monotonic clock,
// runs it through the image settings, takes the statistics, burns in the
// clock and counter, and hands it to every output channel (scaled to the
// channel's size). A channel keeps only its newest picture: a consumer that
// falls behind misses pictures, it never builds a queue.
#include <algorithm>
#include <cmath>
#include <sys/time.h>
#include <thread>

#include "board_optics.h"
#include "log.h"
#include "vmp_internal.h"

namespace vmp {

namespace {

// One output of a device. Consumers hold sh rather than the channel itself, so sh can outlive the
// channel and still tell them that it was closed.
struct ViChn {
    std::shared_ptr<ViChnShared> sh = std::make_shared<ViChnShared>();
    int w = 0, h = 0;
    SwsContext *sws = nullptr;  // capture thread only
    Lender<Frame> lent;
    uint64_t ext_seq = 0;       // last picture taken by vmp_vi_get_frame (guarded by sh->mu)
    ~ViChn() { sws_release(&sws); }
};

// dev and attr are set before the capture thread starts and do not change afterwards, which is why
// they are read without a lock. The thread works on a raw pointer to this struct, so stop_dev has
// to join it before the last reference goes.
struct ViDev {
    int dev = 0;
    VmpViAttr attr{};
    std::mutex mu;  // chn table, stats, focus window
    std::shared_ptr<ViChn> chn[VMP_MAX_VI_CHN];
    VmpIspStats stats{};
    bool have_stats = false;
    int fx = 0, fy = 0, fw = 0, fh = 0;
    std::atomic<bool> stop{false};
    std::atomic<bool> signal{true};
    // Shared with the channels, so whoever holds a channel's shared part can still read the count
    // after the device is gone.
    std::shared_ptr<std::atomic<uint64_t>> dropped = std::make_shared<std::atomic<uint64_t>>(0);
    std::thread th;
};

std::mutex g_vi_mu;  // the device table
std::shared_ptr<ViDev> g_dev[VMP_MAX_VI_DEV];

// Image settings live with the sensor, not with a capture session: they are
// kept while a device is re-created and reset only by vmp_sys_exit.
std::mutex g_isp_mu;
VmpIspParams g_isp[VMP_MAX_VI_DEV];
// Counts the changes to each slot of g_isp. The capture thread compares it with the count it last
// configured from, and so rebuilds its tables only after a change.
uint64_t g_isp_gen[VMP_MAX_VI_DEV];

VmpIspParams isp_defaults() {
    VmpIspParams p{};
    p.brightness = p.contrast = p.saturation = p.hue = 50;
    p.rgain = p.bgain = 128;
    return p;
}

struct IspInit {
    IspInit() {
        for (auto &p : g_isp) p = isp_defaults();
    }
} g_isp_init;

// The returned reference keeps the device struct alive even if it is destroyed meanwhile. A bad
// number and an empty slot both give nullptr; callers tell them apart with in_range.
std::shared_ptr<ViDev> dev_ref(int dev) {
    if (!in_range(dev, 0, VMP_MAX_VI_DEV - 1)) return nullptr;
    std::lock_guard<std::mutex> lk(g_vi_mu);
    return g_dev[dev];
}

// Accepts a null device, so the result of dev_ref can be passed straight in.
std::shared_ptr<ViChn> chn_ref(const std::shared_ptr<ViDev> &d, int chn) {
    if (!d || !in_range(chn, 0, VMP_MAX_VI_CHN - 1)) return nullptr;
    std::lock_guard<std::mutex> lk(d->mu);
    return d->chn[chn];
}

inline uint8_t vi_clamp8(double v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : lrint(v)); }

// The image pipeline of one device, rebuilt when the settings change.
struct Isp {
    // No settings count starts here (they start at 0), so the first frame always configures.
    uint64_t gen = ~0ull;
    VmpIspParams p{};
    uint8_t ylut[256];
    bool y_identity = true, uv_identity = true, wb = false;
    double m00 = 1, m01 = 0, m10 = 0, m11 = 1, gr = 1, gb = 1;

    // Turns the user's settings into a luma table, a 2x2 chroma matrix and two gains. The identity
    // flags let apply skip a whole pass when it would change nothing.
    void configure(const VmpIspParams &np) {
        p = np;
        const double c = p.contrast / 50.0;
        // Brightness shifts luma by -100 to +100 and the exposure bias by up to 40 more either
        // way.
        double b = (p.brightness - 50) * 2.0 + p.exposure_bias * 0.4;
        double k = 1.0;
        if (p.ae_mode == 1) k = 0.5 + p.gain / 100.0;  // manual exposure: the gain is the user's
        y_identity = true;
        for (int i = 0; i < 256; ++i) {
            // Contrast turns around mid grey 128, so 128 stays put at k = 1 and b = 0. With
            // contrast 100, c is 2 and luma 100 becomes (100 - 128) * 2 + 128 = 72; with contrast
            // 50 and brightness 60, b is 20 and 100 becomes 120.
            ylut[i] = vi_clamp8((i * k - 128) * c + 128 + b);
            if (ylut[i] != i) y_identity = false;
        }
        // Hue 0 to 100 rotates the chroma plane by -90 to +90 degrees, with 50 as no rotation;
        // saturation 50 is scale 1 and 0 leaves grey.
        const double s = p.saturation / 50.0, a = (p.hue - 50) * 1.8 * M_PI / 180.0;
        m00 = s * cos(a);
        m01 = -s * sin(a);
        m10 = s * sin(a);
        m11 = s * cos(a);
        gr = p.rgain / 128.0;
        gb = p.bgain / 128.0;
        wb = p.rgain != 128 || p.bgain != 128;
        uv_identity = p.saturation == 50 && p.hue == 50 && !wb;
    }

    // Works in place on luma rows followed by interleaved U/V rows at half height. The luma table
    // runs first because the white balance step below reads the adjusted luma.
    VMP_PIXEL_LOOP void apply(Frame &f) {
        if (!y_identity)
            for (int y = 0; y < f.h; ++y) {
                uint8_t *row = f.y() + (size_t)y * f.stride;
                for (int x = 0; x < f.w; ++x) row[x] = ylut[row[x]];
            }
        if (!uv_identity)
            for (int y = 0; y < f.h / 2; ++y) {
                uint8_t *row = f.uv() + (size_t)y * f.stride;
                // Each U/V pair covers a 2x2 block of luma; the block's top left sample stands for
                // all four.
                const uint8_t *yrow = f.y() + (size_t)y * 2 * f.stride;
                for (int x = 0; x < f.w; x += 2) {
                    double u = row[x] - 128.0, v = row[x + 1] - 128.0;
                    double nu = m00 * u + m01 * v, nv = m10 * u + m11 * v;
                    if (wb) {
                        // Gains act on red and blue; only the colour is
                        // re-derived, the luma stays with the exposure.
                        const double Y = yrow[x];
                        const double R = (Y + 1.402 * nv) * gr, G = Y - 0.344 * nu - 0.714 * nv,
                                     B = (Y + 1.772 * nu) * gb;
                        nu = -0.169 * R - 0.331 * G + 0.5 * B;
                        nv = 0.5 * R - 0.419 * G - 0.081 * B;
                    }
                    row[x] = vi_clamp8(nu + 128);
                    row[x + 1] = vi_clamp8(nv + 128);
                }
            }
        if (p.sharpness > 0) sharpen(f, p.sharpness / 50.0);
        if (p.flip) {
            std::vector<uint8_t> tmp(f.w);
            for (int y = 0; y < f.h / 2; ++y) swap_rows(f.y(), f.stride, y, f.h - 1 - y, f.w, tmp);
            // Chroma has h/2 rows of w bytes, so h/4 swaps turn it over: 1080 lines have 540
            // chroma rows and need 270 swaps. With an odd number of chroma rows the middle one
            // stays where it is.
            for (int y = 0; y < f.h / 4; ++y) swap_rows(f.uv(), f.stride, y, f.h / 2 - 1 - y, f.w, tmp);
        }
        if (p.mirror) {
            for (int y = 0; y < f.h; ++y) {
                uint8_t *r = f.y() + (size_t)y * f.stride;
                std::reverse(r, r + f.w);
            }
            for (int y = 0; y < f.h / 2; ++y) {
                uint16_t *r = (uint16_t *)(f.uv() + (size_t)y * f.stride);
                std::reverse(r, r + f.w / 2);  // U and V stay paired
            }
        }
    }

    static void swap_rows(uint8_t *base, int stride, int a, int b, int w, std::vector<uint8_t> &tmp) {
        uint8_t *ra = base + (size_t)a * stride, *rb = base + (size_t)b * stride;
        memcpy(tmp.data(), ra, w);
        memcpy(ra, rb, w);
        memcpy(rb, tmp.data(), w);
    }

    // Adds a share of the difference between a pixel and its four neighbours. The outermost rows
    // and columns lack a neighbour and are left as they are.
    static void sharpen(Frame &f, double k) {
        // Fixed point: 256 stands for k = 1, and the shift by 10 below also divides by 4. At
        // sharpness 50, a pixel of 100 among neighbours of 90 has lap = 40, gains 40 * 256 / 1024
        // = 10 and becomes 110.
        const int ik = (int)lrint(k * 256);
        // Rows are overwritten as the loop goes down, so the unsharpened copies of the row above
        // and the current row are kept here. Reading them back from the frame would feed sharpened
        // values into the next row.
        std::vector<uint8_t> prev(f.y(), f.y() + f.w), cur(f.w);
        for (int y = 1; y < f.h - 1; ++y) {
            uint8_t *row = f.y() + (size_t)y * f.stride;
            const uint8_t *next = row + f.stride;
            memcpy(cur.data(), row, f.w);
            for (int x = 1; x < f.w - 1; ++x) {
                const int lap = 4 * cur[x] - cur[x - 1] - cur[x + 1] - prev[x] - next[x];
                const int v = cur[x] + ((lap * ik) >> 10);
                row[x] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
            }
            prev.swap(cur);
        }
    }
};

int64_t wall_ms() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return (int64_t)tv.tv_sec * 1000 + tv.tv_usec / 1000;
}

// Body of the capture thread. The number n, not the time of waking, sets a frame's id, timestamp
// and content, so late wake-ups do not shift the timing.
void capture_loop(ViDev *d) {
    const int64_t epoch = epoch_ns();
    const int fps = d->attr.fps;
    // Multiplying before dividing keeps rounding from adding up: at 30 fps frame 1 lies at
    // 33333333 ns and frame 30 at exactly one second.
    auto frame_time = [&](uint64_t n) { return epoch + (int64_t)(n * 1000000000ULL / fps); };
    // The first frame is the next grid point after now, so frame n always
    // lies at n/fps seconds on the platform clock, whichever device draws it.
    uint64_t n = (uint64_t)((now_ns() - epoch) * (__int128)fps / 1000000000LL) + 1;
    Isp isp;
    while (!d->stop.load()) {
        // The stop flag goes into the sleep as well; a false result ends the thread.
        if (!sleep_until_ns(frame_time(n), d->stop)) break;
        const int64_t now = now_ns();
        const uint64_t due = (uint64_t)((now - epoch) * (__int128)fps / 1000000000LL);
        // The test is "greater", not "different", because both divisions round down: at 30 fps a
        // wake-up at exactly 33333333 ns gives due = 0 while n is 1.
        if (due > n) {
            // Fell behind by whole frames: skip to the current one and count
            // the skipped ones, so the counter shows the gap downstream.
            *d->dropped += due - n;
            n = due;
        }
        // Without a signal n still advances, so numbering stays on the clock when the signal
        // returns. Channels get no new picture, and the frames passed over here are not added to
        // dropped.
        if (!d->signal.load()) {
            ++n;
            continue;
        }
        {
            // Settings are taken over under the lock, but the pixel work runs later on the private
            // copy, so one frame never mixes two sets and a setter does not wait for it.
            std::lock_guard<std::mutex> lk(g_isp_mu);
            if (g_isp_gen[d->dev] != isp.gen) {
                isp.configure(g_isp[d->dev]);
                isp.gen = g_isp_gen[d->dev];
            }
        }
        FramePtr f = frame_alloc(d->attr.width, d->attr.height);
        f->frame_id = (uint32_t)n;
        f->pts_us = frame_time(n) / 1000;
        // A device behind the simulated optics sees its target as far out
        // of focus as the lens stands; the clock and counter burnt in
        // below stay sharp, as an overlay would.
        double sigma = 0;
        const bool optics = board_optics_blur(d->dev, f->h, &sigma) == 1;
        draw_scene(*f, (uint32_t)n, optics);
        if (optics) frame_blur(*f, sigma);
        isp.apply(*f);
        VmpIspStats st;
        int fx, fy, fw, fh;
        {
            // Copied together, so the four values come from the same vmp_isp_set_focus_window
            // call.
            std::lock_guard<std::mutex> lk(d->mu);
            fx = d->fx, fy = d->fy, fw = d->fw, fh = d->fh;
        }
        // Taken before the burn-in, so the changing digits do not enter the statistics.
        compute_stats(*f, fx, fy, fw, fh, (uint32_t)n, &st);
        draw_burn_in(*f, (uint32_t)n, wall_ms());

        // Holding references lets the slow scaling run without d->mu, while a channel destroyed in
        // the meantime stays allocated until this frame is done with it.
        std::shared_ptr<ViChn> chns[VMP_MAX_VI_CHN];
        {
            std::lock_guard<std::mutex> lk(d->mu);
            d->stats = st;
            d->have_stats = true;
            for (int i = 0; i < VMP_MAX_VI_CHN; ++i) chns[i] = d->chn[i];
        }
        for (int i = 0; i < VMP_MAX_VI_CHN; ++i) {
            ViChn *c = chns[i].get();
            if (!c) continue;
            const int target = d->dev * VMP_MAX_VI_CHN + i;
            FramePtr out;
            // A channel of the device's own size shares f without a copy. If an overlay is shown
            // it needs its own copy, since other channels share f or scale from it.
            if (c->w == f->w && c->h == f->h)
                out = rgn_any_shown(VMP_RGN_TARGET_VI, target) ? frame_copy(*f) : f;
            else
                out = frame_scale(&c->sws, *f, c->w, c->h);
            if (!out) continue;
            // The shared frame is never drawn on, even if an overlay was switched on after the
            // check above.
            if (out != f) rgn_blend(VMP_RGN_TARGET_VI, target, *out);
            {
                std::lock_guard<std::mutex> lk(c->sh->mu);
                // Replacing latest drops only this reference; a consumer that already took the old
                // picture keeps it. The raised seq is what makes waiters see a new one.
                c->sh->latest = std::move(out);
                c->sh->seq++;
            }
            c->sh->cv.notify_all();
        }
        ++n;
    }
}

// Setting closed under the lock keeps a waiter from missing it between its check and its sleep.
// The channel should already be out of the device's table, or on its way out under d->mu.
void close_chn(const std::shared_ptr<ViChn> &c) {
    if (!c) return;
    {
        std::lock_guard<std::mutex> lk(c->sh->mu);
        c->sh->closed = true;
    }
    c->sh->cv.notify_all();
    c->lent.clear();
}

// The join comes before the lock because the capture thread takes d->mu itself; joining with it
// held would deadlock. Callers have already taken the device out of g_dev.
void stop_dev(const std::shared_ptr<ViDev> &d) {
    d->stop = true;
    if (d->th.joinable()) d->th.join();
    std::lock_guard<std::mutex> lk(d->mu);
    for (auto &c : d->chn) {
        close_chn(c);
        c.reset();
    }
}

}  // namespace

// Gives other modules the shared part only; nullptr if the device or channel does not exist.
std::shared_ptr<ViChnShared> vi_chn_ref(int dev, int chn) {
    auto c = chn_ref(dev_ref(dev), chn);
    return c ? c->sh : nullptr;
}

void vi_destroy_all() {
    for (int i = 0; i < VMP_MAX_VI_DEV; ++i) {
        std::shared_ptr<ViDev> d;
        {
            // Only the swap happens under the table lock, so the join in stop_dev does not block
            // calls for other devices.
            std::lock_guard<std::mutex> lk(g_vi_mu);
            d.swap(g_dev[i]);
        }
        if (d) stop_dev(d);
    }
    std::lock_guard<std::mutex> lk(g_isp_mu);
    for (int i = 0; i < VMP_MAX_VI_DEV; ++i) {
        g_isp[i] = isp_defaults();
        g_isp_gen[i]++;
    }
}

}  // namespace vmp

using namespace vmp;

int vmp_vi_create(int dev, const VmpViAttr *attr) {
    if (!ready()) return VMP_ERR_NOT_READY;
    if (!in_range(dev, 0, VMP_MAX_VI_DEV - 1) || !attr || !valid_size(attr->width, attr->height) ||
        !in_range(attr->fps, 1, 120))
        return VMP_ERR_PARAM;
    // Held from the check to the store, so two calls for the same number cannot both succeed. The
    // new thread may run before the store because capture_loop does not use g_dev.
    std::lock_guard<std::mutex> lk(g_vi_mu);
    if (g_dev[dev]) return VMP_ERR_EXIST;
    auto d = std::make_shared<ViDev>();
    d->dev = dev;
    d->attr = *attr;
    try {
        d->th = std::thread(capture_loop, d.get());
    } catch (const std::exception &) {
        // If the thread cannot be started, the table is still untouched and d frees itself.
        return VMP_ERR_NOMEM;
    }
    g_dev[dev] = d;
    LOGD("capture %d: %dx%d at %d fps\n", dev, attr->width, attr->height, attr->fps);
    return VMP_OK;
}

int vmp_vi_destroy(int dev) {
    if (!in_range(dev, 0, VMP_MAX_VI_DEV - 1)) return VMP_ERR_PARAM;
    std::shared_ptr<ViDev> d;
    {
        std::lock_guard<std::mutex> lk(g_vi_mu);
        d.swap(g_dev[dev]);
    }
    if (!d) return VMP_ERR_UNEXIST;
    stop_dev(d);
    return VMP_OK;
}

int vmp_vi_get_attr(int dev, VmpViAttr *attr) {
    if (!attr) return VMP_ERR_PARAM;
    auto d = dev_ref(dev);
    if (!d) return in_range(dev, 0, VMP_MAX_VI_DEV - 1) ? VMP_ERR_UNEXIST : VMP_ERR_PARAM;
    *attr = d->attr;
    return VMP_OK;
}

// The size is independent of the device's, as the capture thread scales. The first picture comes
// with the next frame that thread finishes.
int vmp_vi_chn_create(int dev, int chn, int width, int height) {
    if (!ready()) return VMP_ERR_NOT_READY;
    if (!in_range(dev, 0, VMP_MAX_VI_DEV - 1) || !in_range(chn, 0, VMP_MAX_VI_CHN - 1) ||
        !valid_size(width, height))
        return VMP_ERR_PARAM;
    auto d = dev_ref(dev);
    if (!d) return VMP_ERR_UNEXIST;
    std::lock_guard<std::mutex> lk(d->mu);
    if (d->chn[chn]) return VMP_ERR_EXIST;
    auto c = std::make_shared<ViChn>();
    c->w = width;
    c->h = height;
    c->sh->dropped = d->dropped;
    d->chn[chn] = c;
    return VMP_OK;
}

int vmp_vi_chn_destroy(int dev, int chn) {
    if (!in_range(dev, 0, VMP_MAX_VI_DEV - 1) || !in_range(chn, 0, VMP_MAX_VI_CHN - 1)) return VMP_ERR_PARAM;
    auto d = dev_ref(dev);
    if (!d) return VMP_ERR_UNEXIST;
    std::shared_ptr<ViChn> c;
    {
        std::lock_guard<std::mutex> lk(d->mu);
        c.swap(d->chn[chn]);
    }
    if (!c) return VMP_ERR_UNEXIST;
    // The capture thread may still hold a reference and store one last picture; memory goes with
    // the last reference.
    close_chn(c);
    return VMP_OK;
}

// Waits for a picture newer than the last one taken here. ext_seq belongs to the channel, so two
// callers on one channel share the pictures between them instead of each getting all.
int vmp_vi_get_frame(int dev, int chn, VmpPicture *pic, int timeout_ms) {
    if (!pic || !in_range(dev, 0, VMP_MAX_VI_DEV - 1) || !in_range(chn, 0, VMP_MAX_VI_CHN - 1))
        return VMP_ERR_PARAM;
    auto c = chn_ref(dev_ref(dev), chn);
    if (!c) return VMP_ERR_UNEXIST;
    FramePtr f;
    {
        std::unique_lock<std::mutex> lk(c->sh->mu);
        auto fresh = [&] { return c->sh->closed || c->sh->seq > c->ext_seq; };
        if (!wait_ms(c->sh->cv, lk, timeout_ms, fresh))
            return VMP_ERR_TIMEOUT;
        // Checked before the picture is taken, so a closed channel reports VMP_ERR_UNEXIST even if
        // a new picture is there.
        if (c->sh->closed) return VMP_ERR_UNEXIST;
        c->ext_seq = c->sh->seq;
        f = c->sh->latest;
    }
    void *key = c->lent.lend(f, kMaxLent);
    if (!key) return VMP_ERR_BUSY;
    frame_to_picture(f, pic);
    // The key identifies the loan; vmp_vi_release_frame needs it back unchanged.
    pic->priv = key;
    return VMP_OK;
}

int vmp_vi_release_frame(int dev, int chn, VmpPicture *pic) {
    if (!pic) return VMP_ERR_PARAM;
    auto c = chn_ref(dev_ref(dev), chn);
    if (!c) return VMP_ERR_UNEXIST;
    if (!c->lent.give_back(pic->priv)) return VMP_ERR_PARAM;
    pic->priv = nullptr;
    return VMP_OK;
}

// Returns 0 for an unknown device too. A re-created device starts again from 0.
uint64_t vmp_vi_dropped(int dev) {
    auto d = dev_ref(dev);
    return d ? d->dropped->load() : 0;
}

int vmp_vi_set_signal(int dev, int present) {
    if (present != 0 && present != 1) return VMP_ERR_PARAM;
    auto d = dev_ref(dev);
    if (!d) return in_range(dev, 0, VMP_MAX_VI_DEV - 1) ? VMP_ERR_UNEXIST : VMP_ERR_PARAM;
    d->signal = present != 0;
    return VMP_OK;
}

int vmp_isp_get_params(int dev, VmpIspParams *p) {
    if (!p || !in_range(dev, 0, VMP_MAX_VI_DEV - 1)) return VMP_ERR_PARAM;
    std::lock_guard<std::mutex> lk(g_isp_mu);
    *p = g_isp[dev];
    return VMP_OK;
}

// Needs no existing device, since settings belong to the slot number. Every field is checked
// before anything is stored, so one bad value leaves the old set in force.
int vmp_isp_set_params(int dev, const VmpIspParams *p) {
    if (!ready()) return VMP_ERR_NOT_READY;
    if (!p || !in_range(dev, 0, VMP_MAX_VI_DEV - 1)) return VMP_ERR_PARAM;
    const bool ok = in_range(p->brightness, 0, 100) && in_range(p->contrast, 0, 100) &&
                    in_range(p->saturation, 0, 100) && in_range(p->sharpness, 0, 100) &&
                    in_range(p->hue, 0, 100) && in_range(p->rgain, 0, 255) && in_range(p->bgain, 0, 255) &&
                    in_range(p->flip, 0, 1) && in_range(p->mirror, 0, 1) && in_range(p->ae_mode, 0, 4) &&
                    in_range(p->ae_lock, 0, 1) && in_range(p->exposure_bias, -100, 100) &&
                    in_range(p->gain, 0, 100) && in_range(p->shutter_us, 0, 1000000) &&
                    in_range(p->nr_2d, 0, 100) && in_range(p->nr_3d, 0, 100);
    if (!ok) return VMP_ERR_PARAM;
    std::lock_guard<std::mutex> lk(g_isp_mu);
    g_isp[dev] = *p;
    // Raised under the same lock as the copy; a running device picks the new set up at its next
    // frame.
    g_isp_gen[dev]++;
    return VMP_OK;
}

int vmp_isp_set_focus_window(int dev, int x, int y, int width, int height) {
    // The limit of 4096 also keeps x + width and y + height below from overflowing.
    if (x < 0 || y < 0 || width < 0 || height < 0 || x > 4096 || y > 4096 || width > 4096 || height > 4096)
        return VMP_ERR_PARAM;
    auto d = dev_ref(dev);
    if (!d) return in_range(dev, 0, VMP_MAX_VI_DEV - 1) ? VMP_ERR_UNEXIST : VMP_ERR_PARAM;
    // Width 0 skips the check against the picture. Otherwise the window must lie inside it: on a
    // width of 1920, x = 1000 allows a width of 920 but not 921.
    if (width > 0 && (x + width > d->attr.width || y + height > d->attr.height || height == 0))
        return VMP_ERR_PARAM;
    std::lock_guard<std::mutex> lk(d->mu);
    d->fx = x, d->fy = y, d->fw = width, d->fh = height;
    return VMP_OK;
}

int vmp_isp_get_stats(int dev, VmpIspStats *stats) {
    if (!stats) return VMP_ERR_PARAM;
    auto d = dev_ref(dev);
    if (!d) return in_range(dev, 0, VMP_MAX_VI_DEV - 1) ? VMP_ERR_UNEXIST : VMP_ERR_PARAM;
    std::lock_guard<std::mutex> lk(d->mu);
    // Stays so until the first frame has been processed; without a signal, the last values remain.
    if (!d->have_stats) return VMP_ERR_NOT_READY;
    *stats = d->stats;
    return VMP_OK;
}
