// Focus statistics, the focus-statistics pass, and the media pipeline's
// calls into the board drivers, the PTZ driver and the panel link, seen
// through recorders put into the peer table.
#include "config_document.h"
#include "media_fixture.h"

#include "media_internal.h"
#include "peers.h"
#include "product_config.h"

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <vector>

using namespace media_test;

namespace {

// ---- synthetic pictures -----------------------------------------------------------

constexpr int kW = 64, kH = 64;

using Pixel = int (*)(int x, int y);
// Rows follow each other without padding, so a buffer made here has a stride of kW. The function
// has to return 0 to 255, as the cast would wrap other values.
std::vector<uint8_t> picture(Pixel f) {
    std::vector<uint8_t> p(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            p[y * kW + x] = static_cast<uint8_t>(f(x, y));
    return p;
}

int flat(int, int) { return 128; }
// Black and white in turns of 8 columns, starting black: 64 columns hold 7 edges, at 8, 16 and so
// on to 56.
int bars8(int x, int) { return (x / 8) % 2 ? 255 : 0; }
int step(int x, int) { return x >= 32 ? 255 : 0; }
// The same step spread over 16 pixels, as a defocused lens shows it.
int soft_step(int x, int) { return x < 24 ? 0 : x >= 40 ? 255 : (x - 24) * 255 / 16; }
// White exactly on the even sub-sample columns of a 64-wide zone.
int even_samples(int x, int) { return x % 4 == 1 ? 255 : 0; }

// ---- recorders --------------------------------------------------------------------

struct Calls {
    // Guards the records, because the media core's threads can call the recorders while a test
    // reads them. It is not recursive.
    std::mutex m;
    std::vector<std::string> log;
    std::deque<LidarReading> lidar; // scripted readings; distance -1: none
    int focus_mode = 0;
    int lens_adjust = 0;
    int ui_started = 0;
    std::vector<AfStats> af, vcm_af;
    int vcm_steps_without_stats = 0;
    int vcm_position = 512; // the search moves it by 4 at each step with statistics
    std::vector<std::pair<int, int>> distances; // (distance, zone)
    int triggers = 0;
    std::deque<int> sources; // what the input-source polls answer

    // The text is formatted before the lock is taken, and cut at 255 characters. A recorder that
    // holds m must not call add(), which would lock it twice. In the attribute, the format is
    // argument 2 because the hidden this is argument 1.
    void add(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        char b[256];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(b, sizeof b, fmt, ap);
        va_end(ap);
        std::lock_guard<std::mutex> lk(m);
        log.push_back(b);
    }
};
// The recorder lambdas capture nothing and find the running test's records through this pointer.
// The fixture sets it before it installs them.
Calls *g_calls = nullptr;

// Just the addresses matter: they are non-null and differ from each other. The recorders take the
// handles and do not look inside, so neither may reach code that would.
int fake_ctx_storage, fake_vcm_storage;
PtzContext *const kCtx = reinterpret_cast<PtzContext *>(&fake_ctx_storage);
OrvikcamVcm *const kVcm = reinterpret_cast<OrvikcamVcm *>(&fake_vcm_storage);

void install_recorders() {
    MediaSeams &p = media_seams();
    p.ptz_context_of = [](Framework &) { return kCtx; };
    // Requests other than these two are answered with 0 and leave *data alone. The mode comes from
    // focus_mode: the tests expect triggers at its default of 0 and none at 1.
    p.ptz_set_opt = [](PtzContext *, int op, int *data) {
        std::lock_guard<std::mutex> lk(g_calls->m);
        if (op == PTZOPT_GET_FOCUS_MODE)
            *data = g_calls->focus_mode;
        if (op == PTZOPT_AF_TRIGGER)
            g_calls->triggers++;
        return 0;
    };
    p.ptz_set_distance = [](PtzContext *, int d, int type) {
        std::lock_guard<std::mutex> lk(g_calls->m);
        g_calls->distances.emplace_back(d, type);
    };
    p.ptz_af_update = [](PtzContext *, const AfStats *s) {
        std::lock_guard<std::mutex> lk(g_calls->m);
        g_calls->af.push_back(*s);
        return 0;
    };
    p.ptz_lens_adjust_requested = [](PtzContext *) { return g_calls->lens_adjust; };
    p.lidar_read_distance = [](LidarReading *r) {
        std::lock_guard<std::mutex> lk(g_calls->m);
        if (g_calls->lidar.empty())
            return -1;
        LidarReading x = g_calls->lidar.front();
        // The last reading stays in the queue and answers the polls that follow, so one entry is
        // enough for a constant distance.
        if (g_calls->lidar.size() > 1)
            g_calls->lidar.pop_front();
        if (x.distance < 0)
            return -1;
        // A negative spread stands for a read without a new measurement:
        // the last distance comes back and the record is left alone.
        if (x.spread >= 0)
            *r = x;
        return x.distance;
    };
    p.orvikcam_vcm_of = [](Framework &) { return kVcm; };
    p.orvikcam_vcm_init = [](OrvikcamVcm *) {
        g_calls->add("vcm_init");
        return 0;
    };
    p.orvikcam_vcm_set_focus = [](OrvikcamVcm *, int mode, int pos) {
        g_calls->add("vcm_set_focus %d %d", mode, pos);
        return 0;
    };
    p.orvikcam_vcm_set_af_sensitivity = [](OrvikcamVcm *, int s) { g_calls->add("vcm_sensitivity %d", s); };
    p.orvikcam_vcm_af_step = [](OrvikcamVcm *, const AfStats *s) {
        std::lock_guard<std::mutex> lk(g_calls->m);
        // A null record is a step without statistics: it is counted, but the position stays. With
        // statistics the position grows by 4, from 512 to 516 at the first step, and that is the
        // lens move the voice-coil test builds on.
        if (!s) {
            ++g_calls->vcm_steps_without_stats;
            return -1;
        }
        g_calls->vcm_af.push_back(*s);
        g_calls->vcm_position += 4;
        return 0;
    };
    p.orvikcam_vcm_get_focus_pos = [](OrvikcamVcm *) {
        std::lock_guard<std::mutex> lk(g_calls->m);
        return g_calls->vcm_position;
    };
    p.lens_gpio_init = [](OrvikcamVcm *) {
        g_calls->add("lens_gpio_init");
        return 0;
    };
    p.fan_set_param = [](int stop, float hi, float lo) {
        g_calls->add("fan_set_param %d %.1f %.1f", stop, hi, lo);
        return 0;
    };
    p.fan_set_target_temp = [](float t) { g_calls->add("fan_set_target_temp %.1f", t); };
    p.fan_set_idle_duty = [](int d) { g_calls->add("fan_set_idle_duty %d", d); };
    p.gsv2001_set_state = [](int port, int start, int edid, int src) {
        g_calls->add("gsv2001_set_state %d %d %d %d", port, start, edid, src);
        return 0;
    };
    p.ltchips_input_exist = [] { return 1; };
    p.sdi_rate_select_from_vic = [](int vic, int w, int h, int fps) {
        g_calls->add("sdi_rate_select_from_vic %d %d %d %d", vic, w, h, fps);
        return 0;
    };
    p.cvbs_set_format_gpio = [](const char *f) {
        g_calls->add("cvbs_set_format_gpio %s", f);
        return 0;
    };
    p.cvbs_set_aspect_ratio_gpio = [](int a) {
        g_calls->add("cvbs_set_aspect_ratio_gpio %d", a);
        return 0;
    };
    p.cvbs_hdmi_input_source_poll = [](int c, int h, int *hdmi_seen, int *line_seen) {
        // Logged before the two flags are overwritten, so the line shows what the caller kept from
        // its previous poll.
        g_calls->add("poll %d %d %d %d", c, h, *hdmi_seen, *line_seen);
        *hdmi_seen = h;
        *line_seen = 0;
        std::lock_guard<std::mutex> lk(g_calls->m);
        int r = g_calls->sources.empty() ? c : g_calls->sources.front();
        if (!g_calls->sources.empty())
            g_calls->sources.pop_front();
        return r;
    };
    p.ltchips_sdi_out_request = [](int on) {
        g_calls->add("sdi_out_request %d", on);
        return 0;
    };
    p.sdi_clock_gpio_set = [](int three_g, int div) { g_calls->add("sdi_clock_gpio_set %d %d", three_g, div); };
    p.sdi_clock_gpio_select = [](int three_g) { g_calls->add("sdi_clock_gpio_select %d", three_g); };
    p.video_out_chip_reset = [] { g_calls->add("video_out_chip_reset"); };
    p.lt8631ux_http_set = [](int product, int on) {
        g_calls->add("lt8631ux_http_set %d %d", product, on);
        return 0;
    };
    MediaHooks &panel = media_hooks();
    panel.ui_get_http_started = [] { return g_calls->ui_started; };
    panel.vo_mode_change = [](int v) {
        g_calls->add("vo_mode_change %d", v);
        return 0;
    };
    // Waits are logged and not slept, so a test can check that a pause lies between two driver
    // calls without spending the time.
    p.sleep_ms = [](int ms) { g_calls->add("sleep %d", ms); };
}

class Peers : public ::testing::Test {
  protected:
    // The order matters: a recorder called while g_calls is null would crash.
    void SetUp() override {
        g_calls = &calls;
        install_recorders();
    }
    // The tables are reset before the pointer is cleared and before calls is destroyed, so that no
    // recorder runs on dead records.
    void TearDown() override {
        media_seams_reset();
        media_hooks_reset();
        g_calls = nullptr;
    }
    std::vector<std::string> log() {
        std::lock_guard<std::mutex> lk(calls.m);
        return calls.log;
    }
    // googletest builds a new fixture for each test, so scripts, counters and the lens position
    // start afresh.
    Calls calls;
};

using Strings = std::vector<std::string>;

Json handle(int (*h)(Framework &, Json &, Json &), Framework &fw, Json req) {
    Json reply = Json::object();
    h(fw, req, reply);
    return reply;
}

// ---- statistics ---------------------------------------------------------------------

TEST(AfStatsFigures, SyntheticPictures) {
    struct Case {
        const char *name;
        Pixel f;
        // Sums over 32 x 32 luma samples, split by the parity of the sample column, 512 in each
        // half. A flat 128 gives 512 * 128 twice; bars and step have 8 white columns of 16 in each
        // half, over 32 rows.
        int32_t even, odd;
        // edge_weight is the sum of the magnitudes over 3969: 63 rows with 7 edges make 441 for
        // the bars, with 32 edges 2016 for the even samples. The divisor of pct_ratio equals the
        // count of the most frequent magnitude: 3969 - 441 = 3528 zeros for the bars, but 2016
        // times 255 for the even samples, where the zeros are just 1953.
        float edge_weight, pct_ratio, pct_level, wide;
    };
    // 63 x 63 = 3969 magnitudes: bars make 441 of them 255, the step 63.
    const Case cases[] = {
        {"flat", flat, 512 * 128, 512 * 128, 0.0f, 0.0f, 0.0f, 1 / 64.0f},
        {"bars", bars8, 32 * 8 * 255, 32 * 8 * 255, 441 * 255 / 3969.0f, 255 * 100 / 3528.0f, 1.0f, 1 / 64.0f},
        {"step", step, 32 * 8 * 255, 32 * 8 * 255, 63 * 255 / 3969.0f, 255 * 100 / 3906.0f, 1.0f, 1 / 64.0f},
        {"even samples", even_samples, 512 * 255, 0, 2016 * 255 / 3969.0f, 255 * 100 / 2016.0f, 1.0f, 2 / 64.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto p = picture(c.f);
        AfStats s{};
        ASSERT_EQ(af_stats_compute(p.data(), kW, kW, kH, af_zone_rect(0, 0, 0, 0, kW, kH), &s), 0);
        EXPECT_EQ(s.luma_sum_even, c.even);
        EXPECT_EQ(s.luma_sum_odd, c.odd);
        EXPECT_NEAR(s.high_edge_weight, c.edge_weight, 1e-3);
        EXPECT_NEAR(s.percentile_ratio, c.pct_ratio, 1e-3);
        EXPECT_NEAR(s.percentile_level, c.pct_level, 1e-6);
        EXPECT_NEAR(s.wide_bins, c.wide, 1e-6);
    }
    // A defocused edge scores below the sharp one on every edge figure.
    auto sharp = picture(step), soft = picture(soft_step);
    // The rise of 255 is one step in the sharp picture and 16 steps of 15 or 16 in the soft one. A
    // plain sum of steps is the same for both, so the figures compared have to weigh large steps
    // more.
    AfStats a{}, b{};
    AfZoneRect all{0, 0, kW, kH};
    ASSERT_EQ(af_stats_compute(sharp.data(), kW, kW, kH, all, &a), 0);
    ASSERT_EQ(af_stats_compute(soft.data(), kW, kW, kH, all, &b), 0);
    EXPECT_GT(a.high_edge_weight, b.high_edge_weight);
    EXPECT_GT(a.percentile_level, b.percentile_level);
    EXPECT_GT(b.percentile_level, 0.0f);
}

TEST(AfStatsFigures, ZoneSelectsThePixelsMeasured) {
    // Bars only in the right half: the centred zone sees them, a zone on the
    // flat left half sees none.
    auto p = picture([](int x, int y) { return x >= 32 ? bars8(x, y) : 90; });
    AfStats left{}, centre{};
    // This zone ends at column 29, so the jump from 90 to the first bar at column 32 stays
    // outside.
    ASSERT_EQ(af_stats_compute(p.data(), kW, kW, kH, AfZoneRect{0, 0, 30, 64}, &left), 0);
    // Zone 1 is the middle half, here columns 16 to 47, and so takes in the edges at 32 and 40.
    ASSERT_EQ(af_stats_compute(p.data(), kW, kW, kH, af_zone_rect(1, 0, 0, 0, kW, kH), &centre), 0);
    EXPECT_EQ(left.high_edge_weight, 0.0f);
    // Still 1024 samples although this zone is 30 x 64: the sample count is the same as for the
    // whole picture.
    EXPECT_EQ(left.luma_sum_even + left.luma_sum_odd, 1024 * 90);
    EXPECT_GT(centre.high_edge_weight, 0.0f);
    // A zone reaching past the picture is clipped; one with nothing left,
    // or no picture, is refused.
    AfStats s{};
    EXPECT_EQ(af_stats_compute(p.data(), kW, kW, kH, AfZoneRect{48, 48, 100, 100}, &s), 0);
    EXPECT_EQ(af_stats_compute(p.data(), kW, kW, kH, AfZoneRect{63, 0, 10, 10}, &s), -1);
    EXPECT_EQ(af_stats_compute(nullptr, kW, kW, kH, AfZoneRect{0, 0, 10, 10}, &s), -1);
}

TEST(AfStatsFigures, ZoneRects) {
    struct Case {
        // x and y are the point in thousandths of the picture; d is the side of the square in
        // pixels of a 1920-wide picture.
        int id, x, y, d, w, h;
        AfZoneRect want;
    };
    // In the third row 500, 500 is the centre 960, 540, and half of 240 off gives 840, 420. At 640
    // wide the side shrinks to 240 * 640 / 1920 = 80, and 320 - 40 = 280. At 999, 999 the square
    // is pushed back to 1920 - 300 = 1620 and 1080 - 300 = 780.
    const Case cases[] = {
        {0, 0, 0, 0, 1280, 720, {0, 0, 1280, 720}},
        {1, 0, 0, 0, 1280, 720, {320, 180, 640, 360}},
        {6, 500, 500, 240, 1920, 1080, {840, 420, 240, 240}},
        // Out-of-range point values take the stored-point replacements.
        {6, 0, 1000, 10, 1920, 1080, {840, 420, 240, 240}},
        // A point at the corner keeps the square inside the picture.
        {6, 999, 999, 300, 1920, 1080, {1620, 780, 300, 300}},
        {6, 500, 500, 240, 640, 360, {280, 140, 80, 80}},
        {3, 0, 0, 0, 640, 360, {0, 0, 640, 360}},
    };
    for (const Case &c : cases) {
        AfZoneRect r = af_zone_rect(c.id, c.x, c.y, c.d, c.w, c.h);
        EXPECT_EQ(std::vector<int>({r.x, r.y, r.w, r.h}), std::vector<int>({c.want.x, c.want.y, c.want.w, c.want.h}))
            << "zone " << c.id << " point " << c.x << "," << c.y;
    }
}

TEST(AfStatsFigures, PassRateFollowsTheCaptureRate) {
    // A divisor of 2 takes 60 frames to 30 passes a second and 48 to 24, so the expected pass
    // rates lie between 24 and 30.
    const std::pair<int, int> cases[] = {{24, 1}, {25, 1}, {30, 1}, {48, 2}, {50, 2}, {60, 2}};
    for (auto &c : cases)
        EXPECT_EQ(focus_stats_divisor(c.first), c.second) << c.first << " fps";
}

// ---- the focus-statistics pass --------------------------------------------------------

class FocusPass : public Peers {
  protected:
    // Runs one pass per scripted reading, without a picture.
    void run(const std::vector<LidarReading> &readings, int tracking = 1) {
        // The tracker t is kept from one call to the next, so a sequence can be split over several
        // calls. With luma and isp left null, just the distance side of the pass is at work.
        for (const LidarReading &r : readings) {
            {
                // The lock ends with this block, as the lidar recorder takes the same mutex inside
                // the pass.
                std::lock_guard<std::mutex> lk(calls.m);
                calls.lidar.assign(1, r);
            }
            FocusPassInput in{};
            in.ctx = kCtx;
            in.lens_type = 0;
            in.zone_id = 1;
            in.tracking = tracking;
            focus_stats_pass(t, in);
        }
    }
    // A pass over the whole of `picture` with the platform statistics `isp`.
    static FocusPassInput with_picture(const std::vector<uint8_t> &picture, const VmpIspStats &isp) {
        // The result points into picture and at isp, so both must outlive it. ctx and vcm stay
        // null until the test sets the driver it wants, and pts_us stays 0, which means no capture
        // time.
        FocusPassInput in{};
        in.luma = picture.data();
        in.stride = kW;
        in.width = kW;
        in.height = kH;
        in.zone = AfZoneRect{0, 0, kW, kH};
        in.isp = &isp;
        return in;
    }
    FocusTracker t;
};

TEST_F(FocusPass, DistanceCarriesTheCalibrationOffset) {
    struct Case {
        // want is raw + offset_after. In calibration the offset is the gap to the nearby
        // calibration distance: 185 lies near 200, so 15; 35 lies near 20, so -15.
        int raw, lens_adjust, want, offset_after;
    };
    // The rows share the tracker, and the 250 row puts the offset back to 10 after the -15, which
    // the last row then uses.
    const Case cases[] = {
        {100, 0, 110, 10},  // the stored offset
        {290, 1, 300, 10},  // calibration at 3 m
        {185, 1, 200, 15},  // at 2 m, 15 cm short
        {35, 1, 20, -15},   // at 20 cm
        {250, 1, 260, 10},  // near no calibration distance: the default
        {100, 0, 110, 10},
    };
    for (const Case &c : cases) {
        calls.lens_adjust = c.lens_adjust;
        calls.distances.clear();
        run({{c.raw, 0.0f}});
        ASSERT_EQ(calls.distances.size(), 1u) << c.raw;
        EXPECT_EQ(calls.distances[0], std::make_pair(c.want, 1)) << c.raw;
        EXPECT_EQ(t.tof_offset, c.offset_after) << c.raw;
    }
    // The offset found by the calibration stays in force after it.
    calls.lens_adjust = 1;
    run({{185, 0.0f}});
    calls.lens_adjust = 0;
    calls.distances.clear();
    run({{100, 0.0f}});
    EXPECT_EQ(calls.distances.at(0).first, 115);
    // Without a reading nothing is handed on.
    calls.distances.clear();
    run({{-1, 0.0f}});
    EXPECT_TRUE(calls.distances.empty());
}

TEST_F(FocusPass, MovedSubjectRefocusesOnceItSettles) {
    // Spread: settled, moving (>16), in between (still moving), settled (<=8).
    run({{200, 2.0f}, {200, 20.0f}, {210, 12.0f}, {215, 9.0f}});
    // 12 and 9 lie between the two limits, so the movement is not over and no trigger is due; a
    // single limit of 16 would have ended it at 12.
    EXPECT_EQ(calls.triggers, 0);
    EXPECT_TRUE(t.moving);
    run({{220, 8.0f}});
    EXPECT_EQ(calls.triggers, 1);
    EXPECT_FALSE(t.moving);
    // A read without a new measurement keeps the last spread: no false
    // settle; no reading at all changes nothing.
    run({{250, 30.0f}, {250, -1.0f}, {-1, 0.0f}});
    EXPECT_EQ(calls.triggers, 1);
    EXPECT_TRUE(t.moving);
}

TEST_F(FocusPass, SettledSubjectRefocusesOnADistanceChange) {
    struct Case {
        // The limit is 10 cm or a tenth of the reference, whichever is larger: 290 becomes 300
        // with the offset, so 30 cm are needed; 40 becomes 50, where a tenth would be 5 and the 10
        // cm apply.
        int ref, next;
        bool trigger;
    };
    // Raw readings; the pass adds the 10 cm offset to both.
    const Case cases[] = {
        {40, 49, false},  // 9 cm
        {40, 50, true},   // 10 cm
        {90, 99, false},  // at 100 cm: still 10 cm
        {290, 319, false}, // 29 cm of 300: below 10 %
        {290, 320, true},  // 30 cm of 300
        {290, 262, false}, // nearer by 28 cm
        {290, 260, true},
    };
    for (const Case &c : cases) {
        // A fresh tracker forgets the reference distance and the pass count of the row before.
        t = FocusTracker{};
        calls.triggers = 0;
        // The first pass sets the reference that later readings are compared with.
        run({{c.ref, 1.0f}});
        // Compared every fifth pass: four passes change nothing.
        run(std::vector<LidarReading>(4, LidarReading{c.next, 1.0f}));
        EXPECT_EQ(calls.triggers, 0) << c.ref << " -> " << c.next;
        run({{c.next, 1.0f}});
        EXPECT_EQ(calls.triggers, c.trigger ? 1 : 0) << c.ref << " -> " << c.next;
    }
}

TEST_F(FocusPass, NoTriggerWithoutTrackingOrOutsideContinuousFocus) {
    // With tracking on and focus_mode 0 this sequence would trigger: the spread of 20 starts a
    // movement and the 2 ends it.
    run({{200, 2.0f}, {200, 20.0f}, {200, 2.0f}}, 0);
    calls.focus_mode = 1;
    run({{200, 2.0f}, {200, 20.0f}, {200, 2.0f}}, 1);
    EXPECT_EQ(calls.triggers, 0);
    // Two runs of three readings: distances are handed on even where triggers are held back.
    EXPECT_EQ(calls.distances.size(), 6u);
}

TEST_F(FocusPass, StatisticsGoToTheLensDriverOfTheLensType) {
    auto p = picture(bars8);
    VmpIspStats isp{};
    isp.mean_luma = 127;
    // Wider than 32 bits: of 0x100000005 the record is expected to keep the low half, 5.
    isp.focus_value = 0x100000005ull;
    FocusPassInput in = with_picture(p, isp);
    in.ctx = kCtx;
    calls.lidar.assign(1, LidarReading{-1, 0});
    focus_stats_pass(t, in);
    ASSERT_EQ(calls.af.size(), 1u);
    EXPECT_EQ(calls.af[0].type, 2);
    EXPECT_EQ(calls.af[0].focus_value, 5u);
    EXPECT_EQ(calls.af[0].mean_luma, 127);
    EXPECT_GT(calls.af[0].high_edge_weight, 0.0f);

    // The voice-coil lens takes the gradient statistics itself.
    in.ctx = nullptr;
    in.vcm = kVcm;
    in.lens_type = 4;
    focus_stats_pass(t, in);
    EXPECT_EQ(calls.af.size(), 1u);
    ASSERT_EQ(calls.vcm_af.size(), 1u);
    // The type differs by receiver: 1 for the voice coil, 2 for the PTZ driver.
    EXPECT_EQ(calls.vcm_af[0].type, 1);

    // No platform statistics for the frame: nothing to hand on.
    in.isp = nullptr;
    focus_stats_pass(t, in);
    EXPECT_EQ(calls.vcm_af.size(), 1u);
}

// The voice-coil search moves the lens at a step; a picture captured before
// that move still shows the old position, so only a later picture's
// statistics reach the search. The step itself is still taken (a manual move
// needs no statistics).
TEST_F(FocusPass, TheVoiceCoilSearchJudgesItsMoveOnlyByALaterPicture) {
    auto p = picture(bars8);
    VmpIspStats isp{};
    isp.mean_luma = 127;
    FocusPassInput in = with_picture(p, isp);
    in.vcm = kVcm;
    in.lens_type = 4;
    // Read before the pass that moves the lens, so it stands for a picture of the old position.
    const int64_t before_move = vmp_sys_time_us();
    in.pts_us = before_move;
    focus_stats_pass(t, in); // the search moves the lens
    ASSERT_EQ(calls.vcm_af.size(), 1u);
    ASSERT_EQ(calls.vcm_position, 516);

    // Captured before the move, or at its time: no statistics.
    for (int64_t pts : {before_move, t.lens_moved_us}) {
        // Both values are copied into the list before the loop starts. The second equals the time
        // of the move, so this pins the comparison as strictly later.
        in.pts_us = pts;
        focus_stats_pass(t, in);
    }
    EXPECT_EQ(calls.vcm_af.size(), 1u);
    EXPECT_EQ(calls.vcm_steps_without_stats, 2);
    EXPECT_EQ(calls.vcm_position, 516);

    // Captured after it: the search takes it and moves again, and the next
    // picture must be later than that move.
    in.pts_us = t.lens_moved_us + 1;
    focus_stats_pass(t, in);
    EXPECT_EQ(calls.vcm_af.size(), 2u);
    EXPECT_EQ(calls.vcm_position, 520);
    // in.pts_us - 1 is the time of the previous move, so the stored time must not go backwards.
    // Equal is allowed, as both moves may fall in one microsecond.
    EXPECT_GE(t.lens_moved_us, in.pts_us - 1);
    in.pts_us = t.lens_moved_us;
    focus_stats_pass(t, in);
    EXPECT_EQ(calls.vcm_af.size(), 2u);

    // A picture without a capture time is taken as it comes.
    in.pts_us = 0;
    focus_stats_pass(t, in);
    EXPECT_EQ(calls.vcm_af.size(), 3u);
}

// The thread on a running media core: every frame measured on the
// centred zone, with the lidar distance handed on first.
TEST_F(Peers, FocusThreadFeedsTheDriverFromTheLivePicture) {
    MediaCore core({{"video_setup", small_video}, {"ptz_setup", [](Json &p) {
                                                       p["focus_zone"]["selected_id"] = 1;
                                                       p["focus_tracking"] = 1;
                                                   }}});
    // One entry repeats for as long as the thread runs; with the default offset it is handed on as
    // 160.
    calls.lidar.assign(1, LidarReading{150, 1.0f});
    ASSERT_EQ(core.start(), 0);
    // Runs while the focus thread appends to af, hence the lock.
    auto fed = [&] {
        std::lock_guard<std::mutex> lk(calls.m);
        return calls.af.size() >= 5;
    };
    ASSERT_TRUE(wait_for(fed, 30000));
    core.stop();
    size_t after_stop;
    {
        std::lock_guard<std::mutex> lk(calls.m);
        // Counted after stop(), so later growth could come just from a thread that is still
        // running.
        after_stop = calls.af.size();
        EXPECT_EQ(calls.af.back().type, 2);
        EXPECT_GT(calls.af.back().mean_luma, 0);
        EXPECT_GT(calls.af.back().luma_sum_even, 0);
        ASSERT_FALSE(calls.distances.empty());
        EXPECT_EQ(calls.distances.back(), std::make_pair(160, 1));
    }
    sleep_ms(100);
    std::lock_guard<std::mutex> lk(calls.m);
    EXPECT_EQ(calls.af.size(), after_stop) << "the thread ran on after the camera module release";
}

// ---- lens, fans, chips, panel -------------------------------------------------------------

TEST_F(Peers, LensSetUpByLensType) {
    struct Case {
        int lens;
        Strings want;
    };
    // The three calls for lens 4 carry the stored values: focus mode 0, position 300 and
    // sensitivity 2.
    const Case cases[] = {
        {4, {"vcm_init", "vcm_set_focus 0 300", "vcm_sensitivity 2"}},
        {5, {"lens_gpio_init"}},
        {0, {}},
    };
    for (const Case &c : cases) {
        MediaCore core({{"product_setup", [&](Json &p) { p["lens_id"] = c.lens; }},
                        {"ptz_setup", [](Json &p) {
                             p["focusmode"]["selected_id"] = 0;
                             p["sensitivity"]["selected_id"] = 2;
                             p["current_info"]["focus"] = 300;
                         }}});
        calls.log.clear();
        camera_lens_setup(core.fw());
        EXPECT_EQ(log(), c.want) << "lens " << c.lens;
    }
}

TEST_F(Peers, FanSettingsOfTheAudioInputByProduct) {
    const Strings base = {"fan_set_param 1 75.0 70.0"};
    auto with = [&](const char *target) {
        Strings s = base;
        s.push_back(target);
        s.push_back("fan_set_idle_duty 600");
        return s;
    };
    struct Case {
        int product, fan_type, ai_type;
        Strings want;
    };
    // Products 6 and 32 have the target 55.0 with ai_type 0 and 50.0 with the other type listed
    // for them; the other products that set the fan are listed with 50.0.
    const Case cases[] = {
        {3, 1, 0, with("fan_set_target_temp 50.0")},  {12, 1, 1, with("fan_set_target_temp 50.0")},
        {17, 1, 0, with("fan_set_target_temp 50.0")}, {18, 1, 0, with("fan_set_target_temp 50.0")},
        {6, 1, 0, with("fan_set_target_temp 55.0")},  {6, 1, 1, with("fan_set_target_temp 50.0")},
        {32, 1, 0, with("fan_set_target_temp 55.0")}, {32, 1, 3, with("fan_set_target_temp 50.0")},
        {3, 2, 0, {}},  // another control type keeps its own settings
        {3, 0, 0, {}},  {0, 1, 0, {}}, {5, 1, 0, {}},
    };
    for (const Case &c : cases) {
        calls.log.clear();
        audio_fan_setup(c.product, c.fan_type, c.ai_type);
        EXPECT_EQ(log(), c.want) << "product " << c.product << " type " << c.fan_type << " ai " << c.ai_type;
    }
}

TEST_F(Peers, EdidModeChangeRestartsTheHdmiChipService) {
    MediaCore core;
    Framework &fw = core.fw();
    int port = fw.http_port();
    int old = fw.doc(DOC_VIDEO).value("gsv2001", Json::object()).value("edid_mode", 0);
    // Chosen to differ from the stored mode, since an unchanged mode makes no chip calls.
    int mode = old == 0 ? 1 : 0;
    auto req = [&](int m) {
        return Json{{"group", "hdmi"}, {"opt", "set_input_info"}, {"data", {{"gsv2001", {{"edid_mode", m}}}}}};
    };
    handle(video_setinfo_handler, fw, req(mode));
    char stop[80], start[80];
    // The second figure is the start flag: the service is stopped and, after the pause, started,
    // both times with the new mode.
    snprintf(stop, sizeof stop, "gsv2001_set_state %d 0 %d 0", port, mode);
    snprintf(start, sizeof start, "gsv2001_set_state %d 1 %d 0", port, mode);
    EXPECT_EQ(log(), Strings({stop, "sleep 2000", start}));
    EXPECT_EQ(fw.doc(DOC_VIDEO)["gsv2001"]["edid_mode"], mode);
    // The same mode again changes nothing on the chip.
    calls.log.clear();
    handle(video_setinfo_handler, fw, req(mode));
    EXPECT_TRUE(log().empty());
}

TEST_F(Peers, HdmiCvbsSettingsDriveTheirLines) {
    MediaCore core;
    Framework &fw = core.fw();
    // A mode put in by hand shows up as the third figure of both chip calls, so changing the
    // source has to keep it.
    fw.doc(DOC_VIDEO)["gsv2001"]["edid_mode"] = 2;
    int port = fw.http_port();
    auto set = [&](Json data) {
        return handle(video_setinfo_handler, fw,
                      Json{{"group", "hdmi_cvbs"}, {"opt", "set_hdmi_cvbs_input"}, {"data", data}});
    };
    set({{"cvbs_resolution", "576"}});
    set({{"cvbs_aspect_ratio", 1}});
    set({{"input_source", 1}});
    char stop[80], start[80];
    snprintf(stop, sizeof stop, "gsv2001_set_state %d 0 2 1", port);
    snprintf(start, sizeof start, "gsv2001_set_state %d 1 2 1", port);
    EXPECT_EQ(log(), Strings({"cvbs_set_format_gpio 576", "cvbs_set_aspect_ratio_gpio 1", stop, "sleep 2000", start}));
    Json got = handle(video_getinfo_handler, fw, Json{{"group", "hdmi_cvbs"}, {"opt", "get_hdmi_cvbs_info"}});
    EXPECT_EQ(got["data"], (Json{{"input_source", 1}, {"cvbs_resolution", "576"}, {"cvbs_aspect_ratio", 1}}));

    // Unchanged values and refused requests touch no line; a refused
    // request stores nothing either.
    calls.log.clear();
    set({{"cvbs_resolution", "576"}, {"input_source", 1}});
    // In turn: a source above the range, a wrong type, an empty name, a number for a name, and no
    // setting at all.
    for (Json bad : {Json{{"input_source", 2}}, Json{{"cvbs_aspect_ratio", "1"}}, Json{{"cvbs_resolution", ""}},
                     Json{{"cvbs_resolution", 576}}, Json::object()}) {
        Json r = set(bad);
        // The default is the success code, so a reply without a status fails the check too.
        EXPECT_NE(r.value("status", std::string("00000")), "00000") << bad.dump();
    }
    // The good resolution must not be stored or driven when the source beside it is refused, so
    // the fields have to be checked before the first one is applied.
    Json r = set({{"cvbs_resolution", "480"}, {"input_source", 7}});
    EXPECT_NE(r.value("status", std::string("00000")), "00000");
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(fw.doc(DOC_VIDEO)["cvbs_hdmi"]["cvbs_resolution"], "576");
}

TEST_F(Peers, ConverterBoxesFollowANewInputSource) {
    for (int product : {39, 36, 2}) {
        SCOPED_TRACE("product " + std::to_string(product));
        MediaCore core({{"product_setup", [&](Json &p) { p["product_id"] = product; }},
                        {"video_setup", [](Json &v) { v["gsv2001"]["edid_mode"] = 1; }}});
        Framework &fw = core.fw();
        const int port = fw.http_port();
        const std::string saved = core.cfg() + "/config/video_setup.json";
        calls.log.clear();
        calls.sources = {0, 1, 1};
        fw.hdmi_signal = 1;
        // Kept over the three calls: it starts with -1 -1 and afterwards holds the 1 0 written by
        // the recorder.
        CvbsSourceWatch watch;
        for (int i = 0; i < 3; ++i)
            cvbs_input_source_follow(fw, watch);
        if (product == 2) {
            EXPECT_TRUE(log().empty());
            continue;
        }
        // The second poll finds the second input: the chip service restarts
        // on it and it is stored; the third finds it configured.
        const std::string stop = "gsv2001_set_state " + std::to_string(port) + " 0 1 1";
        const std::string start = "gsv2001_set_state " + std::to_string(port) + " 1 1 1";
        // The first figure is the configured source: it changes to 1 in the last poll, because the
        // switch was stored before it.
        EXPECT_EQ(log(), Strings({"poll 0 1 -1 -1", "poll 0 1 1 0", stop, "sleep 2000", start, "poll 1 1 1 0"}));
        EXPECT_EQ(fw.doc(DOC_VIDEO)["cvbs_hdmi"]["input_source"], 1);
        Json on_disk;
        ASSERT_EQ(load_json_file(saved, on_disk), 0);
        EXPECT_EQ(on_disk["cvbs_hdmi"]["input_source"], 1);
    }
}

TEST_F(Peers, InputReportsAndRateSelect) {
    struct Case {
        int product;
        bool rate_select;
    };
    for (Case c : {Case{24, true}, Case{25, true}, Case{2, false}, Case{0, false}}) {
        MediaCore core({{"product_setup", [&](Json &p) { p["product_id"] = c.product; }}});
        calls.log.clear();
        handle(video_setinfo_handler, core.fw(),
               Json{{"group", "hdmi"},
                    {"opt", "set_source_videoinfo"},
                    {"data",
                     {{"vic", 16}, {"width", 1920}, {"height", 1080}, {"fps", 60}, {"hdmi_signal", 1}, {"hdcp_enabled", 1}}}});
        EXPECT_EQ(log(), c.rate_select ? Strings{"sdi_rate_select_from_vic 16 1920 1080 60"} : Strings{})
            << "product " << c.product;
        Json got = handle(video_getinfo_handler, core.fw(), Json{{"group", "hdmi"}, {"opt", "get_input_info"}});
        // This 1 comes from the ltchips_input_exist recorder, not from the report.
        EXPECT_EQ(got["data"]["gsv2001"]["input_exist"], 1);
        // The report shows through, the settings' edid_mode beside it.
        const Json &g = got["data"]["gsv2001"];
        EXPECT_EQ(g.value("vic", -1), 16);
        EXPECT_EQ(g.value("width", -1), 1920);
        EXPECT_EQ(g.value("height", -1), 1080);
        EXPECT_EQ(g.value("fps", -1), 60);
        EXPECT_EQ(g.value("hdcp_enabled", -1), 1);
    }
}

TEST_F(Peers, PlayerOutputTellsTheStartedUserInterface) {
    MediaCore core;
    Framework &fw = core.fw();
    int dev = json_selected(fw.doc(DOC_VIDEO)["vo"][0], "disp_dev", 0);
    ASSERT_EQ(mpp_init(fw), 0);
    for (int started : {0, 1}) {
        calls.ui_started = started;
        calls.log.clear();
        ASSERT_EQ(mediaplay_VO_init(fw), 0);
        mediaplay_VO_release(fw);
        // A started interface adds the mode change and its pause between the SDI request on and
        // the request off; without it just the two requests remain.
        Strings want = {"sdi_out_request 1"};
        if (started)
            want.insert(want.end(), {"vo_mode_change " + std::to_string(dev), "sleep 2000"});
        want.push_back("sdi_out_request 0");
        EXPECT_EQ(log(), want);
    }
    mpp_exit(fw);
}

// The media core's start sets the SDI transmitter's clock for the output
// format on the products with one, then resets the output chip.
TEST_F(Peers, MediaCoreStartSetsTheSdiClockForTheOutputFormat) {
    struct Case {
        int product;
        const char *format;
        int single_select;
        // For sdi_clock_gpio_set the first figure is 1 for 1080p59.94 and 0 for 1080p30 and
        // 720p59.94; the second is 1 for the 59.94 rates. With single_clock_select just the first
        // is passed, through the select call.
        Strings want;
    } cases[] = {
        {0, "1080p59.94", 0, {"sdi_clock_gpio_set 1 1", "video_out_chip_reset"}},
        {0, "1080p30", 0, {"sdi_clock_gpio_set 0 0", "video_out_chip_reset"}},
        {9, "720p59.94", 0, {"sdi_clock_gpio_set 0 1", "video_out_chip_reset"}},
        {0, "1080p50", 1, {"sdi_clock_gpio_select 1", "video_out_chip_reset"}},
        {2, "1080p60", 0, {}},
    };
    for (const Case &c : cases) {
        MediaCore core({{"product_setup",
                         [&](Json &p) {
                             p["product_id"] = c.product;
                             p["single_clock_select"] = c.single_select;
                         }},
                        {"video_setup", [&](Json &v) {
                             small_video(v);
                             // Switches the outputs off before the first one is turned on again,
                             // so that its format alone decides the clock.
                             for (Json &o : v["vo"])
                                 o["switch"] = 0;
                             v["vo"][0]["switch"] = 1;
                             v["vo"][0]["format"] = c.format;
                         }}});
        Framework &fw = core.fw();
        ASSERT_EQ(mpp_init(fw), 0);
        calls.log.clear();
        mpp_start(fw);
        mpp_stop(fw);
        mpp_exit(fw);
        // Other driver calls may be logged during the run as well, so the clock and reset lines
        // are picked out with their order kept. rfind() with position 0 tests for a prefix.
        Strings sdi;
        for (const std::string &l : log())
            if (l.rfind("sdi_clock", 0) == 0 || l == "video_out_chip_reset")
                sdi.push_back(l);
        EXPECT_EQ(sdi, c.want) << "product " << c.product << " " << c.format;
    }
}

// A changed loop-out switch goes to the loop-out chip service; the same
// value again does not.
TEST_F(Peers, AChangedLoopOutSwitchTellsTheLoopOutService) {
    // The stored switch starts at 0, so the first 1 is a change, the second is not and the 0 is
    // one again: two calls for three requests.
    MediaCore core({{"product_setup", [](Json &p) { p["product_id"] = 10; }},
                    {"video_setup", [](Json &v) { v["vo"][0]["loop_out_switch"] = 0; }}});
    for (int value : {1, 1, 0}) {
        Json req = {{"group", "hdmi"}, {"opt", "set_output_info"}, {"data", {{"loop_out_switch", value}}}};
        handle(video_setinfo_handler, core.fw(), req);
    }
    EXPECT_EQ(log(), (Strings{"lt8631ux_http_set 10 1", "lt8631ux_http_set 10 0"}));
    PanelInfo pi;
    core.fw().get_panel_info(&pi);
    // The panel information follows the last request.
    EXPECT_EQ(pi.loop_out_switch, 0);
}

} // namespace
