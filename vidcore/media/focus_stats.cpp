// Focus statistics: the per-frame figures that drive the contrast
// autofocus, the thread that measures them and feeds the lidar distance to
// the PTZ driver, and the lens set-up of the camera module.
#include "media_internal.h"
#include "peers.h"

#include "framework.h"
#include "log.h"
#include "product_config.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

// Strong edges start at a quarter of the magnitude range.
constexpr int kHighEdge = 64;
// The percentile index is where 99 % of the zone's edge magnitudes lie
// below: a sharp picture puts its few edge pixels above it.
constexpr int kPercentile = 99;
constexpr int kGrid = 32;

// A subject is moving while the lidar readings spread by more than this
// (cm), and has settled once they spread by this little again.
constexpr float kSpreadMoving = 16.0f;
constexpr float kSpreadSettled = 8.0f;
constexpr int kSettledComparePasses = 5;
constexpr int kDefaultTofOffset = 10;
// The distances the lens calibration is run at.
constexpr int kCalibrationDistances[] = {300, 200, 20};

std::mutex g_thread_mutex; // start and stop
std::thread g_focus_thread;
std::atomic<bool> g_focus_run{false};
// The wait for a PTZ driver still starting, which a stop cuts short.
std::mutex g_focus_pause_mutex;
std::condition_variable g_focus_pause;
std::atomic<int> g_tof_offset{kDefaultTofOffset};
std::atomic<Framework *> g_lens_setup_for{nullptr};

void trigger_af(PtzContext *ctx) {
    int none = 0;
    media_seams().ptz_set_opt(ctx, PTZOPT_AF_TRIGGER, &none);
}

// The refocus rule of lidar-driven focus: a subject that moved and settled
// again, or a settled subject whose distance changed enough, starts a new
// search.
void track_subject(FocusTracker &t, PtzContext *ctx, int distance, float spread) {
    if (spread > kSpreadMoving) {
        t.moving = true;
        t.passes = 0;
        return;
    }
    if (t.moving) {
        if (spread <= kSpreadSettled) {
            t.moving = false;
            t.passes = 0;
            t.ref_distance = distance;
            trigger_af(ctx);
        }
        return;
    }
    if (t.ref_distance < 0) {
        t.ref_distance = distance;
        t.passes = 0;
        return;
    }
    if (++t.passes < kSettledComparePasses)
        return;
    t.passes = 0;
    int change = std::abs(distance - t.ref_distance);
    // 10 cm near the camera, 10 % of the distance further away.
    bool moved = t.ref_distance > 100 ? change * 10 >= t.ref_distance : change >= 10;
    if (moved) {
        t.ref_distance = distance;
        trigger_af(ctx);
    }
}

struct ZoneSetting {
    int id = 0;
    int x = 500, y = 500, d = 240;
    int tracking = 0;
};

ZoneSetting read_zone_setting(Framework &fw) {
    ZoneSetting z;
    std::lock_guard<std::recursive_mutex> lk(fw.ptz_lock());
    const Json &p = fw.doc(DOC_PTZ);
    if (!p.is_object())
        return z;
    z.tracking = json_int(p, "focus_tracking", 0);
    auto fz = p.find("focus_zone");
    if (fz == p.end() || !fz->is_object())
        return z;
    z.id = json_int(*fz, "selected_id", 0);
    auto pt = fz->find("point");
    if (pt != fz->end() && pt->is_object()) {
        z.x = json_int(*pt, "x_percent", 500);
        z.y = json_int(*pt, "y_percent", 500);
        z.d = json_int(*pt, "d_pixel", 240);
    }
    return z;
}

struct FrameGuard {
    VmpPicture pic{};
    bool held = false;
    ~FrameGuard() {
        if (held)
            vmp_vi_release_frame(VI_DEV, VI_CHN_SUB, &pic);
    }
};

void focus_thread_body(Framework *fw) {
    FocusTracker t;
    t.tof_offset = g_tof_offset.load();
    const int lens = fw->get_lens_id();
    unsigned frames = 0;
    AfZoneRect isp_window{-1, -1, -1, -1};
    while (g_focus_run.load()) {
        try {
            MediaSeams &peers = media_seams();
            PtzContext *ctx = peers.ptz_context_of(*fw);
            OrvikcamVcm *vcm = lens == 4 ? peers.orvikcam_vcm_of(*fw) : nullptr;
            if (!ctx && !vcm) {
                // Nothing to feed yet: the PTZ driver may still be starting.
                std::unique_lock<std::mutex> pause(g_focus_pause_mutex);
                g_focus_pause.wait_for(pause, std::chrono::milliseconds(50), [] { return !g_focus_run.load(); });
                continue;
            }
            FrameGuard g;
            if (vmp_vi_get_frame(VI_DEV, VI_CHN_SUB, &g.pic, 200) != 0)
                continue;
            g.held = true;
            VmpViAttr va{};
            if (vmp_vi_get_attr(VI_DEV, &va) != 0)
                continue;
            if (++frames % static_cast<unsigned>(focus_stats_divisor(va.fps)) != 0)
                continue;
            ZoneSetting z = read_zone_setting(*fw);
            AfZoneRect w = af_zone_rect(z.id, z.x, z.y, z.d, va.width, va.height);
            if (w.x != isp_window.x || w.y != isp_window.y || w.w != isp_window.w || w.h != isp_window.h) {
                if (vmp_isp_set_focus_window(VI_DEV, w.x, w.y, w.w, w.h) == 0)
                    isp_window = w;
            }
            VmpIspStats isp{};
            bool have_isp = vmp_isp_get_stats(VI_DEV, &isp) == 0;
            bool planar = g.pic.format == VMP_PIX_NV12 || g.pic.format == VMP_PIX_I420;
            FocusPassInput in{};
            in.ctx = ctx;
            in.vcm = vcm;
            in.lens_type = lens;
            in.zone_id = z.id;
            in.tracking = z.tracking;
            in.luma = planar ? g.pic.plane[0] : nullptr;
            in.stride = g.pic.stride[0];
            in.width = g.pic.width;
            in.height = g.pic.height;
            in.zone = af_zone_rect(z.id, z.x, z.y, z.d, g.pic.width, g.pic.height);
            in.isp = have_isp ? &isp : nullptr;
            in.pts_us = g.pic.pts_us;
            focus_stats_pass(t, in);
            g_tof_offset = t.tof_offset;
        } catch (const std::exception &e) {
            LOGE("focus statistics pass failed: %s\n", e.what());
        }
    }
}

} // namespace

AfZoneRect af_zone_rect(int zone_id, int x_permille, int y_permille, int d_pixel, int width, int height) {
    AfZoneRect r{0, 0, std::max(width, 0), std::max(height, 0)};
    if (width <= 0 || height <= 0)
        return r;
    if (zone_id == 1) {
        r = {width / 4, height / 4, width / 2, height / 2};
    } else if (zone_id == 6) {
        // The same replacements the PTZ settings apply to a stored point.
        if (x_permille < 1 || x_permille > 999)
            x_permille = 500;
        if (y_permille < 1 || y_permille > 999)
            y_permille = 500;
        if (d_pixel < 180 || d_pixel > 300)
            d_pixel = 240;
        int side = std::max(2, std::min({d_pixel * height / 1080, width, height}));
        int cx = static_cast<int>(static_cast<long long>(width) * x_permille / 1000);
        int cy = static_cast<int>(static_cast<long long>(height) * y_permille / 1000);
        r.w = r.h = side;
        r.x = std::min(std::max(cx - side / 2, 0), width - side);
        r.y = std::min(std::max(cy - side / 2, 0), height - side);
    }
    return r;
}

int af_stats_compute(const uint8_t *luma, int stride, int width, int height, const AfZoneRect &zone, AfStats *out) {
    if (!luma || !out || width <= 0 || height <= 0 || stride < width)
        return -1;
    const int x0 = std::max(zone.x, 0), y0 = std::max(zone.y, 0);
    const int x1 = std::min(zone.x + zone.w, width), y1 = std::min(zone.y + zone.h, height);
    if (x1 - x0 < 2 || y1 - y0 < 2)
        return -1;
    const int zw = x1 - x0, zh = y1 - y0;

    // Sub-sample grid: the centres of 32 x 32 equal cells of the zone.
    int32_t sums[2] = {0, 0};
    for (int j = 0; j < kGrid; ++j) {
        const uint8_t *row = luma + static_cast<size_t>(y0 + (2 * j + 1) * zh / (2 * kGrid)) * stride;
        for (int i = 0; i < kGrid; ++i)
            sums[(j * kGrid + i) & 1] += row[x0 + (2 * i + 1) * zw / (2 * kGrid)];
    }

    // Edge magnitudes: horizontal plus vertical step to the next pixel.
    uint32_t hist[256] = {};
    uint64_t n = 0;
    for (int y = y0; y + 1 < y1; ++y) {
        const uint8_t *r = luma + static_cast<size_t>(y) * stride;
        const uint8_t *below = r + stride;
        for (int x = x0; x + 1 < x1; ++x) {
            int m = std::abs(r[x + 1] - r[x]) + std::abs(below[x] - r[x]);
            hist[std::min(m, 255)]++;
            ++n;
        }
    }
    uint32_t peak = 0;
    for (uint32_t c : hist)
        peak = std::max(peak, c);
    int pct_index = 0;
    uint64_t cum = 0;
    for (int i = 0; i < 256; ++i) {
        cum += hist[i];
        if (cum * 100 >= n * kPercentile) {
            pct_index = i;
            break;
        }
    }
    uint64_t strong = 0;
    int wide = 0;
    for (int i = 0; i < 256; ++i) {
        if (i >= kHighEdge)
            strong += static_cast<uint64_t>(hist[i]) * i;
        if (peak > 0 && 2ull * hist[i] >= peak)
            ++wide;
    }
    AfStats s = *out;
    s.luma_sum_even = sums[0];
    s.luma_sum_odd = sums[1];
    s.high_edge_weight = static_cast<float>(static_cast<double>(strong) / n);
    s.percentile_ratio = peak ? static_cast<float>(pct_index * 100.0 / peak) : 0.0f;
    s.percentile_level = static_cast<float>(pct_index / 255.0);
    s.wide_bins = static_cast<float>(wide / 64.0);
    *out = s;
    return 0;
}

int focus_stats_divisor(int fps) { return fps > 30 ? (fps + 29) / 30 : 1; }

void focus_stats_pass(FocusTracker &t, const FocusPassInput &in) {
    MediaSeams &peers = media_seams();
    if (in.ctx) {
        LidarReading fresh = t.last_reading;
        int raw = peers.lidar_read_distance(&fresh);
        // No reading (sensor closed or not ranging): the driver keeps the
        // distance it has rather than a made-up one.
        if (raw >= 0) {
            t.last_reading = fresh;
            if (peers.ptz_lens_adjust_requested(in.ctx)) {
                // Calibration targets stand at known distances: the offset
                // is whatever makes the reading match the one it is at.
                int off = kDefaultTofOffset;
                for (int cal : kCalibrationDistances)
                    if (std::abs(cal - raw) < 21) {
                        off = cal - raw;
                        break;
                    }
                t.tof_offset = off;
            }
            int distance = raw + t.tof_offset;
            t.last_distance = distance;
            peers.ptz_set_distance(in.ctx, distance, in.zone_id);
            int mode = -1;
            if (peers.ptz_set_opt(in.ctx, PTZOPT_GET_FOCUS_MODE, &mode) != 0)
                mode = -1;
            if (in.tracking && mode == 0) {
                track_subject(t, in.ctx, distance, t.last_reading.spread);
            } else {
                t.moving = false;
                t.passes = 0;
                t.ref_distance = -1;
            }
        }
    }
    if (!in.luma || !in.isp)
        return;
    AfStats st{};
    if (af_stats_compute(in.luma, in.stride, in.width, in.height, in.zone, &st) != 0)
        return;
    st.type = in.lens_type == 4 ? 1 : 2;
    st.focus_value = static_cast<uint32_t>(in.isp->focus_value & 0xffffffffu);
    st.mean_luma = in.isp->mean_luma;
    if (in.lens_type == 4) {
        if (in.vcm) {
            // A picture from before the last move still has its turn for a
            // manual move, but no statistics for the search.
            const bool fresh = in.pts_us <= 0 || in.pts_us > t.lens_moved_us;
            const int before = peers.orvikcam_vcm_get_focus_pos(in.vcm);
            peers.orvikcam_vcm_af_step(in.vcm, fresh ? &st : nullptr);
            if (peers.orvikcam_vcm_get_focus_pos(in.vcm) != before)
                t.lens_moved_us = vmp_sys_time_us();
        }
    } else if (in.ctx) {
        peers.ptz_af_update(in.ctx, &st);
    }
}

int focus_stats_start(Framework &fw) {
    const int pid = fw.get_product_id();
    const int lens = fw.get_lens_id();
    // The internal PTZ's lenses, and the voice-coil lens that vidcore
    // focuses itself.
    if (!is_zoom_camera_product(pid) && !(is_camera_product(pid) && lens == 4))
        return 0;
    if (!fw.video_in_created.load())
        return 0;
    // Copied before the thread lock: document guards come first.
    Json lensinfo = fw.copy_of(DOC_LENSINFO);
    std::lock_guard<std::mutex> lk(g_thread_mutex);
    if (g_focus_thread.joinable())
        return 0;
    g_tof_offset = lensinfo.is_object() ? json_int(lensinfo, "tof_offset", kDefaultTofOffset) : kDefaultTofOffset;
    g_focus_run = true;
    try {
        g_focus_thread = std::thread(focus_thread_body, &fw);
    } catch (const std::exception &e) {
        g_focus_run = false;
        LOGE("focus statistics thread not started: %s\n", e.what());
        return -1;
    }
    return 0;
}

void focus_stats_stop() {
    std::lock_guard<std::mutex> lk(g_thread_mutex);
    if (!g_focus_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> pause(g_focus_pause_mutex);
        g_focus_run = false;
    }
    g_focus_pause.notify_all();
    g_focus_thread.join();
}

int focus_stats_tof_offset() { return g_tof_offset.load(); }

int camera_lens_setup(Framework &fw) {
    const int lens = fw.get_lens_id();
    if (lens != 4 && lens != 5)
        return 0;
    MediaSeams &peers = media_seams();
    OrvikcamVcm *vcm = peers.orvikcam_vcm_of(fw);
    if (!vcm)
        return 0;
    if (lens == 5)
        return peers.lens_gpio_init(vcm) == 0 ? 0 : -1;
    Json ptz = fw.get_ptz_setup();
    int mode = 1, position = 512, sensitivity = 1;
    if (ptz.is_object()) {
        mode = json_selected(ptz, "focusmode", 1);
        sensitivity = json_selected(ptz, "sensitivity", 1);
        auto ci = ptz.find("current_info");
        if (ci != ptz.end() && ci->is_object())
            position = json_int(*ci, "focus", 512);
    }
    int r = peers.orvikcam_vcm_init(vcm);
    if (r != 0)
        LOGE("focus lens init failed %d\n", r);
    peers.orvikcam_vcm_set_focus(vcm, mode, position);
    peers.orvikcam_vcm_set_af_sensitivity(vcm, sensitivity);
    return r == 0 ? 0 : -1;
}

// The lens is brought up once per Framework; media-core restarts keep it.
int camera_lens_setup_once(Framework &fw) {
    Framework *expected = g_lens_setup_for.load();
    if (expected == &fw)
        return 0;
    g_lens_setup_for = &fw;
    return camera_lens_setup(fw);
}
