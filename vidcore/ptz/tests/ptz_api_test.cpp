// The /ptz handler, the presets, the hybrid zoom, the position keeping and
// the start and stop against a recording driver; the IR remote filter and
// the driver context fill as tables.
#include "ptz_test_fixture.h"

#include "global_params.h"
#include "product_config.h"

#include "../media/media.h"

#include <fstream>
#include <sys/stat.h>

namespace {

using namespace ptztest;

bool has_op(const std::vector<Call> &calls, int op) {
    for (const Call &c : calls)
        if (c.op == op)
            return true;
    return false;
}

// Gives the first match in sending order, or null when the driver got no such command, so callers
// assert on it before reading words. The pointer leads into the caller's vector: it dies when that
// vector is reassigned from the next take(), and a temporary must not be passed in.
const Call *find_op(const std::vector<Call> &calls, int op) {
    for (const Call &c : calls)
        if (c.op == op)
            return &c;
    return nullptr;
}

// ---- pure tables ----------------------------------------------------------------

TEST(RemoteKeyTable, AcceptsOnlyTheRemotesCodes) {
    // The accepted codes have gaps, so the rows sit on both sides of the edges: 0x4406 passes and
    // 0x4407 does not, 0x441B passes and 0x441C does not. 0x14400 has the low 16 bits of an
    // accepted code and must still fail, so the code has to be compared at its full width.
    struct Case {
        uint32_t code;
        int want;
    } cases[] = {
        {0x4400, 1}, {0x4406, 1}, {0x4407, 0}, {0x4408, 1}, {0x441B, 1}, {0x441C, 0}, {0x441D, 1},
        {0x441E, 1}, {0x441F, 0}, {0x4440, 0}, {0x4441, 1}, {0x4447, 1}, {0x4448, 0}, {0x444E, 0},
        {0x444F, 1}, {0x4459, 1}, {0x445A, 0}, {0x445F, 0}, {0x4460, 1}, {0x4461, 0}, {0x43FF, 0},
        {0, 0},      {uint32_t(-1), 0}, {uint32_t(int32_t(-0x4400)), 0}, {0x14400, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(remote_key_table_check(c.code), c.want) << std::hex << c.code;
}

TEST(PtzContextFill, TakesTheSettingsAndHoldsTheBiasTableToItsSize) {
    // lens_id 7 is past this two-entry list, so the lens model and the zoom range must come from
    // entry 0: T5589B and 1200, not the 1800 of the second entry.
    const Json product = Json::parse(R"({"lens_id": 7, "pan_max": 36000, "tilt_max": 9000, "focuscoef": 1.5,
        "mcu_online": 0, "lens_list": [{"lens_info": "T5589B", "zoommax": 1200, "zoommin": 100},
                                       {"lens_info": "F161X1", "zoommax": 1800, "zoommin": 100}]})");
    const Json camera = Json::parse(R"({"white_balance": {"ircut": {"selected_id": 1}},
                                         "exposure": {"mode": {"selected_id": 2}}})");
    struct Case {
        const char *bias;
        int32_t first, second, last;
    } cases[] = {
        {"[5, 6]", 5, 6, 0},                                            // short: padded
        {"[1, \"x\", null, 2.9, 3e12]", 1, 0, 0},                       // non-numbers 0, numbers held in range
        {"\"not a list\"", 0, 0, 0},
    };
    // The bias table comes out full whatever the setting holds: a short list is padded with 0, an
    // entry that is no number becomes 0 in its own place without shifting the others, and a value
    // that is no list at all gives a table of zeros.
    for (const Case &c : cases) {
        PtzContext ctx;
        // Filled with a pattern that is neither 0 nor an expected value, so a field that
        // ptz_context_fill leaves unwritten shows up. The padded zeros and the null rt below are
        // thereby proved to be written, not just left over.
        std::memset(&ctx, 0x55, sizeof ctx);
        const Json lensinfo{{"focusbias", Json::parse(c.bias)}};
        ptz_context_fill(&ctx, product, Json::parse(R"({"aperture": {"selected_id": 0}, "motion_sync": 1})"), camera,
                         lensinfo, 1);
        EXPECT_EQ(ctx.focus_bias[0], c.first) << c.bias;
        EXPECT_EQ(ctx.focus_bias[1], c.second) << c.bias;
        EXPECT_EQ(ctx.focus_bias[PTZ_BIAS_COUNT - 1], c.last) << c.bias;
        EXPECT_EQ(ctx.lens_id, 0) << "a lens id past the list picks entry 0";
        EXPECT_STREQ(ctx.lens_model, "T5589B");
        EXPECT_EQ(ctx.zoom_max, 1200);
        EXPECT_EQ(ctx.aperture_id, 8) << "aperture 0 under exposure mode 2";
        EXPECT_EQ(ctx.ircut_id, 1);
        EXPECT_EQ(ctx.fast_preset, 1);
        EXPECT_EQ(ctx.board_variant, 1);
        EXPECT_FLOAT_EQ(ctx.coef, 1.5f);
        EXPECT_EQ(ctx.rt, nullptr);
    }
    // A list longer than the table is cut; values past the table are never read.
    Json long_bias = Json::array();
    // Entry i holds i + 1, so the last slot of the table must equal PTZ_BIAS_COUNT; any shift in
    // the copy would change that number.
    for (int i = 0; i < 80; ++i)
        long_bias.push_back(i + 1);
    // 4.0e12 does not fit an int32, and converting it directly would be undefined. The fill has to
    // hold it to INT32_MAX, as checked below.
    long_bias[5] = 4.0e12;
    PtzContext ctx{};
    ptz_context_fill(&ctx, product, Json::object(), Json::object(), Json{{"focusbias", long_bias}}, 0);
    EXPECT_EQ(ctx.focus_bias[PTZ_BIAS_COUNT - 1], PTZ_BIAS_COUNT);
    EXPECT_EQ(ctx.focus_bias[5], INT32_MAX);
    EXPECT_EQ(ctx.aperture_id, 8) << "no aperture setting, exposure mode 0";
}

// ---- zoom -----------------------------------------------------------------------

class PtzZoom : public PtzFixture {};

// With the hybrid mode on, a zoom past the optics puts the optics at their maximum and the rest in
// the digital part: 5000 against 2000 gives 5000 * 100 / 2000 = 250, where 100 is no digital zoom.
// A target within the optics sets the digital part back to 100 and drops the stored 300. With the
// mode off, the stored digital value passes through and the optical part is just capped.
TEST_F(PtzZoom, SplitIntoOpticalAndDigital) {
    struct Case {
        int hybrid, zoom, stored;
        int optical, digital;
    } cases[] = {
        {0, 1500, 300, 1500, 300}, {0, 5000, 300, 2000, 300}, // off: the optics up to M, digital as given
        {1, 5000, 300, 2000, 250}, {1, 2000, 300, 2000, 100}, {1, 900, 300, 900, 100},
    };
    auto &st = ptz_state();
    st.optical_max = 2000;
    st.digital_min = 100;
    for (const Case &c : cases) {
        st.hybrid_mode = c.hybrid;
        const PtzPresetMove mv = ptz_zoom_split(c.zoom, c.stored);
        EXPECT_EQ(mv.pos.zoom, c.optical) << c.hybrid << " " << c.zoom;
        EXPECT_EQ(mv.digital_zoom, c.digital) << c.hybrid << " " << c.zoom;
    }
}

TEST_F(PtzZoom, HybridStep) {
    start(0);
    struct Case {
        // The inputs of a row: the current optical and digital zoom, then the digital and optical
        // targets that come in with the move. The step codes 13 to 16 leave both targets at 0.
        int code, zo, dc, dt_in, zt;
        // The expected results: the return value, the digital target, its direction and the
        // pending flag. In the step rows a return of 1 means the digital zoom took the command,
        // and 0 leaves it to the optics.
        int ret, dt, dd, pending;
    } cases[] = {
        {13, 2000, 200, 0, 0, 1, 210, 1, 0},    // at the optics' end the digital zoom steps (S 5 x 200/100)
        {13, 1500, 200, 0, 0, 0, -1, 1, 0},     // below it the optics step
        {14, 2000, 200, 0, 0, 1, 0, 1, 0},
        {14, 1000, 200, 0, 0, 0, 0, 1, 0},
        {15, 2000, 200, 0, 0, 1, 190, -1, 0},
        {15, 2000, 100, 0, 0, 0, -1, -1, 0},
        {16, 2000, 300, 0, 0, 1, 0, -1, 1},     // out to the end, then the optics follow
        {16, 2000, 100, 0, 0, 0, 0, -1, 0},
        {17, 1000, 200, 400, 1000, 0, 400, 1, 0},
        {17, 1000, 200, 200, 1500, 0, 200, 1, 0},
        {17, 1000, 200, 200, 1000, 0, 200, 0, 0},
        {17, 1000, 200, 200, 500, 0, 200, -1, 0},
        {29, 2000, 300, 100, 1500, 0, 100, -1, 1}, // parked: the optics hold still
        {29, 2000, 300, 100, 2000, 0, 100, -1, 0},
        {18, 2000, 300, 0, 0, 0, 0, 0, 0},
    };
    // These limits stay fixed over the table: the optics end at 2000 and the digital range runs
    // from 100 to 1200. With speed 5 a step at digital 200 is 5 * 200 / 100 = 10, hence 210 for
    // code 13 and 190 for code 15.
    auto &st = ptz_state();
    st.hybrid_mode = 1;
    st.optical_max = 2000;
    st.digital_min = 100;
    st.digital_max = 1200;
    st.zoom_speed = 5;
    st.focus_cur = 77;
    for (const Case &c : cases) {
        st.optical_cur = c.zo;
        st.digital_cur = c.dc;
        // Reset for each row, so an expected -1 proves that the call left the digital target
        // alone, as code 13 does while the optics are still below their end.
        st.digital_target = -1;
        PtzPresetMove mv{};
        mv.digital_zoom = c.dt_in;
        mv.pos.zoom = c.zt;
        mv.pos.focus = 5;
        EXPECT_EQ(ptz_digital_zoom_op(*fw_, c.code, mv), c.ret) << "code " << c.code << " zo " << c.zo;
        EXPECT_EQ(st.digital_target.load(), c.dt) << "code " << c.code << " zo " << c.zo;
        EXPECT_EQ(st.digital_dir.load(), c.dd) << "code " << c.code << " zo " << c.zo;
        EXPECT_EQ(st.pending.load(), c.pending) << "code " << c.code << " zo " << c.zo;
        // The move goes in by reference and a parked recall rewrites it: zoom 1500 becomes the
        // current 2000 and focus 5 the current 77. Recalling to zoom 2000, where the optics
        // already stand, parks nothing although the digital part still has to run down.
        if (c.code == 29 && c.pending) {
            EXPECT_EQ(mv.pos.zoom, c.zo) << "the optical command keeps the lens where it is";
            EXPECT_EQ(mv.pos.focus, 77);
        }
    }
}

// In hybrid mode a zoom target beyond the optics splits; opid 17 sends the optical part.
TEST_F(PtzZoom, AbsoluteZoomBeyondTheOptics) {
    // start has to come first, since the state set below would otherwise be replaced by the one it
    // sets up.
    start(0);
    auto &st = ptz_state();
    st.lens_id = 0;
    st.hybrid_mode = 1;
    st.optical_max = 2000;
    st.optical_cur = 2000;
    st.digital_max = 1200;
    // Drops what the driver was sent so far, so that the search below finds the command of this
    // request alone.
    Recorder::get().take();
    EXPECT_EQ(control(17, {{"value", 5000}})["status"], "00000");
    const auto calls = Recorder::get().take();
    const Call *z = find_op(calls, PTZOPT_SET_ZOOM);
    ASSERT_NE(z, nullptr) << ops_text(calls);
    EXPECT_EQ(z->words[0], 2000);
    // The digital share of the request: 5000 * 100 / 2000 = 250, while the driver was given the
    // optical 2000.
    EXPECT_EQ(st.digital_target.load(), 250);
}

// A recall that must zoom the digital part out first is parked; the digital
// zoom round sends it once the digital zoom is out, and publishes the ranges.
TEST_F(PtzZoom, ParkedRecallGoesOutOnArrival) {
    start(0, [](Json &ptz) {
        // The preset wants optical 1500 and digital 100, while the state below stands at 2000 and
        // 300. The digital zoom must run out before the optics may leave their end, which is what
        // parks this recall.
        ptz["presets"] = Json::parse(R"([{"id": 3, "focus": 40, "zoom": 1500, "digital_zoom": 100, "pan": 1000,
                                          "tilt": 2000, "distance": 5, "desc": "p3"}])");
    });
    auto &st = ptz_state();
    st.lens_id = 0;
    st.hybrid_mode = 1;
    st.optical_max = 2000;
    st.digital_min = 100;
    st.digital_max = 1200;
    st.digital_cur = 300;
    Recorder &rec = Recorder::get();
    // The fields run distance 5, zoom 2000, focus 60, tilt 100 and pan 100 after the leading 1,
    // the same order the driver's preset command uses for its words.
    rec.pose = ptzctrl{1, 5, 2000, 60, 100, 100};
    save_ptz_current_info(*fw_); // the position record the zoom round follows
    digital_zoom_update(*fw_);
    rec.take();

    EXPECT_EQ(control(29, {{"id", 3}})["status"], "00000");
    auto calls = rec.take();
    const Call *first = find_op(calls, PTZOPT_SET_PRESET);
    ASSERT_NE(first, nullptr) << ops_text(calls);
    // Words 2 and 3 are the current zoom and focus from the pose, not the preset's 1500 and 40.
    // Tilt and pan are already the preset's, so the camera turns while the digital zoom still runs
    // out.
    EXPECT_EQ(first->words, (std::vector<int>{0, 5, 2000, 60, 2000, 1000})) << "optics held, pan and tilt go";
    EXPECT_EQ(st.pending.load(), 1);

    int rounds = 0;
    // Each round moves the digital zoom on a step until it arrives and pending is cleared. The
    // bound of 100 turns a recall that stays parked into a failed test where the loop would
    // otherwise hang.
    while (st.pending.load() && rounds < 100) {
        digital_zoom_update(*fw_);
        ++rounds;
    }
    EXPECT_LT(rounds, 100);
    EXPECT_EQ(st.digital_cur.load(), 100);
    // Reassigning calls ends the life of the first pointer, which is why it is not used below this
    // point.
    calls = rec.take();
    const Call *second = find_op(calls, PTZOPT_SET_PRESET);
    ASSERT_NE(second, nullptr) << ops_text(calls);
    // Now the preset's own zoom and focus go out, with the same tilt and pan as in the first
    // command.
    EXPECT_EQ(second->words, (std::vector<int>{0, 5, 1500, 40, 2000, 1000}));
    GlobalParams gp;
    global_params_get(&gp);
    EXPECT_EQ(gp.zoom_info.digital_cur, 100);
    EXPECT_EQ(gp.zoom_info.optical_max, 2000);
    // The hybrid range is the optical end times the digital factor: 2000 * 1200 / 100 = 24000.
    EXPECT_EQ(gp.zoom_info.hybrid_max, 24000);
    EXPECT_EQ(zoom_state_get()["digital_cur"], 100);
    const Json hybrid = opt("getinfo", "get_hybrid_info")["data"];
    EXPECT_EQ(hybrid["digital_cur"], 100);
    EXPECT_EQ(hybrid["hybrid_zoom_mode"], 1);
}

// ---- speeds after a recall ----------------------------------------------------------

class PtzSpeedRestore : public PtzFixture, public ::testing::WithParamInterface<std::pair<int, bool>> {};

// After a recall that applied the preset's own speeds, the first move puts
// the stored ones back; preset, go-to, HOME and stop operations do not.
TEST_P(PtzSpeedRestore, FirstMoveRestoresTheStoredSpeeds) {
    const int opid = GetParam().first;
    const bool restores = GetParam().second;
    // Stored speeds and preset speeds differ on each axis, so a speed command tells by its numbers
    // which set was sent.
    start(0, [](Json &ptz) {
        ptz["speed"] = Json{{"pan", 3}, {"tilt", 4}, {"zoom", 6}, {"focus", 2}};
        ptz["presets"] = Json::parse(R"([{"id": 1, "focus": 0, "zoom": 100, "digital_zoom": 100, "pan": 100,
            "tilt": 100, "distance": 0, "desc": "p1", "speed": {"pan": 9, "tilt": 9, "zoom": 9, "focus": 9}}])");
    });
    ptz_state().lens_id = 0;
    Recorder &rec = Recorder::get();
    EXPECT_EQ(control(29, {{"id", 1}})["status"], "00000");
    auto calls = rec.take();
    ASSERT_TRUE(has_op(calls, PTZOPT_SET_PTZ_SPEED)) << ops_text(calls);
    EXPECT_EQ(find_op(calls, PTZOPT_SET_PTZ_SPEED)->words, (std::vector<int>{9, 9, 9, 9}));

    // One body serves every opid under test by carrying all the fields they may look for. Id 200
    // is not in the preset list, so the preset operations act on a fresh id and leave preset 1
    // alone.
    const Json data = Json{{"id", 200}, {"desc", "x"}, {"value", 100}, {"focus", 0},  {"zoom", 100},
                           {"pan", 10}, {"tilt", 10},  {"digital_zoom", 100}};
    control(opid, data);
    calls = rec.take();
    const std::vector<int> stored{6, 2, 3, 4}; // zoom, focus, pan, tilt
    // The restoring command has to be the first one sent; behind the move, the move would still
    // start at the preset's speed. The words run zoom, focus, pan, tilt, unlike the order in the
    // settings.
    const bool restored = !calls.empty() && calls.front().op == PTZOPT_SET_PTZ_SPEED && calls.front().words == stored;
    if (opid != 38) { // HOME sets the stored speeds as its own first step
        EXPECT_EQ(restored, restores) << "opid " << opid << ": " << ops_text(calls);
    }
    // The next pan move restores them only when that had not happened yet.
    control(2);
    calls = rec.take();
    const bool again = !calls.empty() && calls.front().op == PTZOPT_SET_PTZ_SPEED && calls.front().words == stored;
    EXPECT_EQ(again, !restores) << "opid " << opid << " then 2: " << ops_text(calls);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().op, PTZOPT_PAN_MOVE);
}

INSTANTIATE_TEST_SUITE_P(Opids, PtzSpeedRestore,
                         ::testing::Values(std::make_pair(2, true), std::make_pair(13, true),
                                           std::make_pair(24, true), std::make_pair(35, true),
                                           std::make_pair(36, true), std::make_pair(40, true),
                                           std::make_pair(26, false), std::make_pair(27, false),
                                           std::make_pair(28, false), std::make_pair(29, false),
                                           std::make_pair(30, false), std::make_pair(38, false),
                                           std::make_pair(41, false), std::make_pair(42, false),
                                           std::make_pair(43, false)));

// ---- settings through the entries ---------------------------------------------------

class PtzSettings : public PtzFixture {};

// Speeds are held to 1..10, so 0 becomes 1 and 15 becomes 10. A request without save_flag is
// stored as with 1; with 0 the driver runs at 7 while the file and the get entry keep 5. On some
// lens ids an axis is stored but not sent, as pan on lens 10 and focus on lens 4.
TEST_F(PtzSettings, SpeedsAreClampedAndKeptByTheSaveFlag) {
    struct Case {
        int lens;
        const char *opt, *axis;
        Json data;
        int driver; // -1: the driver is not told
        int stored;
    } cases[] = {
        {0, "set_pan_speed", "pan", {{"pan", 0}}, 1, 1},
        {0, "set_pan_speed", "pan", {{"pan", 15}}, 10, 10},
        {0, "set_pan_speed", "pan", {{"pan", 7}, {"save_flag", 0}}, 7, 5},
        {0, "set_tilt_speed", "tilt", {{"tilt", 8}, {"save_flag", 1}}, 8, 8},
        {10, "set_pan_speed", "pan", {{"pan", 6}}, -1, 6},
        {10, "set_zoom_speed", "zoom", {{"zoom", 6}}, 6, 6},
        {4, "set_focus_speed", "focus", {{"focus", 6}}, -1, 6},
    };
    const int ops[] = {PTZOPT_SET_PAN_SPEED, PTZOPT_SET_TILT_SPEED, PTZOPT_SET_ZOOM_SPEED, PTZOPT_SET_FOCUS_SPEED};
    for (const Case &c : cases) {
        // A fresh start for each row puts the settings file back, so a speed stored by one row
        // cannot satisfy the next.
        start(0);
        ptz_state().lens_id = c.lens;
        Recorder::get().take();
        EXPECT_EQ(opt("setinfo", c.opt, c.data)["status"], "00000");
        const auto calls = Recorder::get().take();
        const Call *sent = nullptr;
        // Looks for all four speed commands, not just the one of this axis. A row with driver -1
        // thereby also fails when the request goes out under another axis.
        for (int op : ops)
            if (!sent)
                sent = find_op(calls, op);
        if (c.driver < 0) {
            EXPECT_EQ(sent, nullptr) << c.opt << " lens " << c.lens;
        } else {
            ASSERT_NE(sent, nullptr) << c.opt << " lens " << c.lens;
            EXPECT_EQ(sent->words[0], c.driver) << c.opt;
        }
        EXPECT_EQ(file_doc()["speed"][c.axis], c.stored) << c.opt << " " << c.data.dump();
        EXPECT_EQ(opt("getinfo", std::string("get_") + c.axis + "_speed")["data"][c.axis], c.stored);
    }
}

TEST_F(PtzSettings, FocusZoneSensitivityApertureAndModes) {
    // Without ud_mode in the settings, the get entry further down has to answer 0 by itself.
    start(0, [](Json &ptz) { ptz.erase("ud_mode"); });
    auto &st = ptz_state();
    st.lens_id = 0;
    Recorder &rec = Recorder::get();

    // A coordinate out of range is replaced by its default and not pulled to the nearest limit: x
    // 0 and y 1000 become 500, d 179 becomes 240. Each value is judged alone, so the good ones
    // beside it stay. 1, 999 and 180 are still accepted.
    struct Point {
        int x, y, d;
        int wx, wy, wd;
    } points[] = {{0, 50, 179, 500, 50, 240}, {999, 1000, 300, 999, 500, 300}, {1, 1, 180, 1, 1, 180}};
    for (const Point &p : points) {
        rec.take();
        opt("setinfo", "set_focus_zone",
            {{"selected_id", 6}, {"point", {{"x_percent", p.x}, {"y_percent", p.y}, {"d_pixel", p.d}}}});
        const Json point = file_doc()["focus_zone"]["point"];
        EXPECT_EQ(point, (Json{{"x_percent", p.wx}, {"y_percent", p.wy}, {"d_pixel", p.wd}})) << p.x << " " << p.d;
        EXPECT_TRUE(has_op(rec.take(), PTZOPT_AF_TRIGGER));
    }

    // An unknown sensitivity still answers "00000", so the status says nothing about whether it
    // was taken. The file keeping 1 and the driver hearing nothing are what show the refusal.
    EXPECT_EQ(opt("setinfo", "set_sensitivity", {{"selected_id", 4}})["status"], "00000");
    EXPECT_EQ(file_doc()["sensitivity"]["selected_id"], 1);
    EXPECT_FALSE(has_op(rec.take(), PTZOPT_SET_AF_SENSITIVITY));
    opt("setinfo", "set_sensitivity", {{"selected_id", 2}});
    EXPECT_EQ(file_doc()["sensitivity"]["selected_id"], 2);
    EXPECT_TRUE(has_op(rec.take(), PTZOPT_SET_AF_SENSITIVITY));

    EXPECT_EQ(opt("setinfo", "set_aperture", {{"aperture", 13}})["rsp"], "succeed");
    EXPECT_EQ(file_doc()["aperture"]["selected_id"], 8);
    {
        // The camera document is shared, so it is changed under its lock. The block ends the lock
        // before the request is sent, and the same holds for the unlocking below.
        std::lock_guard<std::recursive_mutex> lk(fw_->camera_lock());
        fw_->doc(DOC_CAMERA)["ae_lock_status"] = 1;
    }
    EXPECT_EQ(opt("setinfo", "set_aperture", {{"aperture", 5}})["rsp"], "succeed");
    EXPECT_EQ(file_doc()["aperture"]["selected_id"], 8) << "the exposure is locked";
    EXPECT_FALSE(has_op(rec.take(), PTZOPT_SET_IRIS));
    {
        std::lock_guard<std::recursive_mutex> lk(fw_->camera_lock());
        fw_->doc(DOC_CAMERA)["ae_lock_status"] = 0;
    }
    // The same request as under the lock, now stored and sent, which shows that the lock alone
    // held it back.
    opt("setinfo", "set_aperture", {{"aperture", 5}});
    EXPECT_EQ(file_doc()["aperture"]["selected_id"], 5);
    EXPECT_TRUE(has_op(rec.take(), PTZOPT_SET_IRIS));
    const Json aperture = opt("getinfo", "get_aperture")["data"];
    EXPECT_EQ(aperture["aperture_id"], 5);
    EXPECT_EQ(aperture["max_aperture_id"], 12) << "no iris limit published: the stored one stands";

    EXPECT_EQ(opt("getinfo", "get_ud_mode")["data"]["ud_mode"], 0);
    // A whole number out of range answers "00011" here, unlike a value of the wrong type, which
    // gets "00003" below.
    const Json refused = opt("setinfo", "set_ud_mode", {{"ud_mode", 2}});
    EXPECT_EQ(refused["rsp"], "ud_mode out of range!");
    EXPECT_EQ(refused["status"], "00011");
    EXPECT_EQ(opt("setinfo", "set_lr_mode", {{"lr_mode", -1}})["status"], "00011");
    EXPECT_EQ(opt("setinfo", "set_lr_mode", {{"lr_mode", 1}})["status"], "00000");
    EXPECT_EQ(opt("getinfo", "get_lr_mode")["data"]["lr_mode"], 1);

    // While the autofocus is locked, a focus mode change is refused with its own status; the same
    // request passes once set_af_lock_status has cleared the lock.
    st.af_lock = 1;
    const Json locked = opt("setinfo", "set_focus_mode", {{"focusmode", 1}});
    EXPECT_EQ(locked["status"], "00002");
    EXPECT_EQ(locked["rsp"], "unlock autofocus before change focus mode");
    opt("setinfo", "set_af_lock_status", {{"af_lock_status", 0}});
    EXPECT_EQ(opt("setinfo", "set_focus_mode", {{"focusmode", 1}})["status"], "00000");
    EXPECT_EQ(file_doc()["focusmode"]["selected_id"], 1);
    EXPECT_EQ(st.focus_mode.load(), 1);
    // The modes, ids and switches are integers: a fraction is not cut to
    // one, a number past an int not held to one, a boolean or a text none.
    // The entry answers "00003" and ptz_setup keeps what it had.
    const Json before = file_doc();
    const std::pair<const char *, const char *> setters[] = {
        {"set_focus_mode", "focusmode"},        {"set_aperture", "aperture"},
        {"set_lr_mode", "lr_mode"},             {"set_ud_mode", "ud_mode"},
        {"set_focus_zone", "selected_id"},      {"set_af_lock_status", "af_lock_status"},
        {"set_motion_sync", "motion_sync"},     {"set_focus_tracking", "focus_tracking"},
    };
    for (const auto &setter : setters) {
        // 4294967297 is 2^32 + 1 and 4294967296 is 2^32: cut to 32 bits they would turn into 1 and
        // 0, both valid modes, so the range has to be checked before the value is narrowed.
        for (const Json &v : {Json(0.5), Json(1.9), Json(true), Json(false), Json(4294967297ULL),
                              Json(4294967296LL), Json("1"), Json(nullptr)}) {
            const Json r = opt("setinfo", setter.first, {{setter.second, v}});
            EXPECT_EQ(r["status"], "00003") << setter.first << " " << v.dump();
        }
    }
    // 3 is a proper integer but no focus mode, and this entry answers it with the same "00003" as
    // a wrong type.
    EXPECT_EQ(opt("setinfo", "set_focus_mode", {{"focusmode", 3}})["status"], "00003");
    EXPECT_EQ(file_doc(), before);
    EXPECT_EQ(st.focus_mode.load(), 1);

    // An integer other than 0 or 1 is taken as on: 5 is stored as 1. The refused values above show
    // that this holds for integers alone.
    opt("setinfo", "set_motion_sync", {{"motion_sync", 5}});
    EXPECT_EQ(file_doc()["motion_sync"], 1);
    const auto calls = rec.take();
    ASSERT_TRUE(has_op(calls, PTZOPT_SET_FAST_PRESET));
    EXPECT_EQ(opt("getinfo", "get_motion_sync")["data"]["motion_sync"], 1);
}

TEST_F(PtzSettings, CurrentInfoAnswersThePoseAndTheLimits) {
    start(0);
    ptz_module_init(*fw_);
    // Zoom, focus, tilt and pan all differ, so two fields swapped between the driver's order and
    // the answer would show.
    Recorder::get().pose = ptzctrl{1, 7, 300, 123, 2222, 11111};
    const Json data = opt("getinfo", "get_current_info")["data"];
    EXPECT_EQ(data["pan"], 11111);
    EXPECT_EQ(data["tilt"], 2222);
    EXPECT_EQ(data["zoom"], 300);
    EXPECT_EQ(data["focus"], 123);
    EXPECT_EQ(data["focus_pos"], 256);
    EXPECT_EQ(data["distance"], 7);
    EXPECT_EQ(data["current_info"], (Json{{"pan_max", 36000}, {"pan_min", 0}, {"tilt_max", 9000}, {"tilt_min", 0},
                                          {"zoom_max", 1200}, {"zoom_min", 100}}));
    EXPECT_EQ(control(0)["current_info"]["pan"], 11111);
    EXPECT_EQ(control(44)["status"], "00000") << "an unknown opid does nothing";

    // A driver that stops answering has not moved the camera: the last pose
    // read stands, in the answer and in what the monitor keeps.
    {
        std::lock_guard<std::mutex> lk(Recorder::get().mu);
        // The pan is changed to 1 together with stopping the driver. An answer that still read the
        // pose would give 1, so 11111 proves that the kept pose is used.
        Recorder::get().running = false;
        Recorder::get().pose.pan = 1;
    }
    EXPECT_EQ(opt("getinfo", "get_current_info")["data"]["pan"], 11111);
    // The monitor's own round must hold on to the last good pose as well and not write the 1 into
    // current_info.
    save_ptz_current_info(*fw_);
    EXPECT_EQ(ptz_doc()["current_info"]["pan"], 11111);
}

// Wrong types, missing data, unknown opts, ids out of range and a full list:
// the entries' answers, nothing crashes, ptz_setup stays a readable document.
TEST_F(PtzSettings, BadRequests) {
    // The status tells malformed from ineffective. A missing or mistyped opid or data gives
    // "00003", while a readable request that finds nothing to do, such as a preset id of 256 or an
    // unknown opt, gives "00000". The check at the end shows that the "00000" rows stored no
    // preset either.
    start(0);
    ptz_state().lens_id = 0;
    struct Case {
        const char *option;
        const char *body;
        const char *status;
    } cases[] = {
        {"control", R"({"group":"ptz","opt":"control","opid":"2"})", "00003"},
        {"control", R"({"group":"ptz","opt":"control"})", "00003"},
        {"control", R"({"group":"ptz","opt":"control","opid":5})", "00003"},
        {"control", R"({"group":"ptz","opt":"control","opid":5,"data":{"value":"x"}})", "00003"},
        {"control", R"({"group":"ptz","opt":"control","opid":29,"data":[]})", "00003"},
        {"control", R"({"group":"ptz","opt":"control","opid":29,"data":{"id":-1}})", "00000"},
        {"control", R"({"group":"ptz","opt":"control","opid":29,"data":{"id":256}})", "00000"},
        {"control", R"({"group":"ptz","opt":"control","opid":29,"data":{"flag":9}})", "00003"},
        {"control", R"({"group":"ptz","opt":"control","opid":26,"data":{"id":300}})", "00000"},
        {"control", R"({"group":"ptz","opt":"control","opid":26,"data":{"id":1.5}})", "00000"},
        {"control", R"({"group":"ptz","opt":"control","opid":27,"data":{"id":"1"}})", "00000"},
        {"control", R"({"group":"ptz","opt":"control","opid":28,"data":{"id":1,"desc":""}})", "00000"},
        {"control", R"({"group":"ptz","opt":"control","opid":12345678901})", "00000"},
        {"setinfo", R"({"group":"ptz","opt":"set_pan_speed"})", "00003"},
        {"setinfo", R"({"group":"ptz","opt":"set_pan_speed","data":{"pan":[1]}})", "00003"},
        {"setinfo", R"({"group":"ptz","opt":"set_focus_zone","data":{"selected_id":6,"point":{}}})", "00003"},
        {"setinfo", R"({"group":"ptz","opt":"no_such_opt"})", "00000"},
        {"setinfo", R"({"group":"ptz"})", "00003"},
        {"getinfo", R"({"group":"ptz","opt":7})", "00003"},
        {"getinfo", R"({"group":"other","opt":"get_presets"})", "00003"},
        {"getinfo", R"(not json)", "00003"},
    };
    // The entries get the raw text, which lets a row hold something that is no JSON at all. The
    // reply is new for each row, so a status left over from the row before cannot pass.
    for (const Case &c : cases) {
        Json reply = Json::object();
        if (std::string(c.option) == "control")
            ptz_module_control(*fw_, c.body, reply);
        else if (std::string(c.option) == "setinfo")
            ptz_module_setup(*fw_, c.body, reply);
        else
            ptz_module_getinfo(*fw_, c.body, reply);
        EXPECT_EQ(reply["status"], c.status) << c.body << " -> " << reply.dump();
    }
    EXPECT_TRUE(file_doc().is_object());
    EXPECT_EQ(ptz_doc()["presets"], Json::array()) << "nothing was stored";
}

// ---- presets ------------------------------------------------------------------------

class PtzPresets : public PtzFixture {};

TEST_F(PtzPresets, StoreReplaceRenameDelete) {
    start(0);
    ptz_state().lens_id = 0;
    Recorder &rec = Recorder::get();
    rec.pose = ptzctrl{1, 3, 400, 50, 1000, 2000};
    // Three ways to leave the name open: an empty text gets "preset" and the id, as "preset7"
    // shows, while a desc that is no text is stored as empty. Preset 12 is stored first here so
    // that replacing it below has a visible effect on the order.
    control(26, {{"id", 12}});
    control(26, {{"id", 7}, {"desc", ""}});
    control(26, {{"id", 5}, {"desc", 5}});
    // The pose changes before preset 12 is stored again, so pan 2100 and zoom 500 below can come
    // only from the second store. The list goes from 12, 7, 5 to 7, 5, 12.
    rec.pose = ptzctrl{1, 4, 500, 60, 1100, 2100};
    control(26, {{"id", 12}, {"desc", "door"}});
    Json list = file_doc()["presets"];
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["desc"], "preset7");
    EXPECT_EQ(list[1]["desc"], "");
    EXPECT_EQ(list[2]["id"], 12) << "the replaced preset moves to the end";
    EXPECT_EQ(list[2]["desc"], "door");
    EXPECT_EQ(list[2]["pan"], 2100);
    EXPECT_EQ(list[2]["zoom"], 500);
    EXPECT_EQ(list[2]["speed"], file_doc()["speed"]);
    EXPECT_EQ(file_doc()["current_info"]["id"], 12);

    // Left open, the id is the lowest free one.
    control(26, Json::object());
    list = file_doc()["presets"];
    EXPECT_EQ(list.back()["id"], 0);
    EXPECT_EQ(list.back()["desc"], "preset0");

    // An empty name is refused for a rename, although a store fills it in; an id that is not in
    // the list is refused for both rename and delete.
    control(28, {{"id", 7}, {"desc", ""}});
    control(28, {{"id", 99}, {"desc", "x"}});
    control(27, {{"id", 99}});
    EXPECT_EQ(file_doc()["presets"], list) << "refused renames and deletes change nothing";
    control(28, {{"id", 7}, {"desc", "gate"}});
    EXPECT_EQ(file_doc()["presets"][0]["desc"], "gate");
    // Four presets were stored, 7, 5, 12 and 0, so three remain; opid 41 then clears the list.
    control(27, {{"id", 7}});
    EXPECT_EQ(file_doc()["presets"].size(), 3u);
    control(41);
    EXPECT_EQ(file_doc()["presets"], Json::array());
}

TEST_F(PtzPresets, FullListRefusesAStore) {
    start(0, [](Json &ptz) {
        Json list = Json::array();
        for (int i = 0; i < 256; ++i)
            list.push_back({{"id", i}, {"focus", 0}, {"zoom", 100}, {"digital_zoom", 100}, {"pan", 0}, {"tilt", 0},
                            {"distance", 0}, {"desc", "p"}});
        ptz["presets"] = list;
    });
    ptz_state().lens_id = 0;
    EXPECT_EQ(control(26, Json::object())["status"], "00000");
    // Replacing an existing preset is refused as well while the list holds 256 entries, although
    // it would not grow. The answer is still "00000", so the unchanged desc "p" is the proof.
    EXPECT_EQ(control(26, {{"id", 3}})["status"], "00000");
    EXPECT_EQ(ptz_doc()["presets"].size(), 256u);
    EXPECT_EQ(ptz_doc()["presets"][3]["desc"], "p");
    // 255 presets with ids 1..255: the one left open gets the free 0.
    control(27, {{"id", 0}});
    control(26, Json::object());
    EXPECT_EQ(ptz_doc()["presets"].back()["id"], 0);
}

TEST_F(PtzPresets, RecallTargets) {
    const Json home = Json::parse(
        R"({"id": 0, "focus": 1, "zoom": 100, "digital_zoom": 100, "pan": 500, "tilt": 600, "distance": 0, "desc": "HOME"})");
    // Type 1 goes to HOME even when preset 0 exists. Type 3 prefers preset 0 and falls back to
    // HOME. Type 2 without preset 0 goes to pan 18000 and not to the HOME pan of 500, and type 5
    // goes to pan 0. An unknown type such as 6 returns -2 and sends nothing.
    struct Case {
        int type;
        bool preset0;
        int want_op; // 0: nothing moves
        int want_pan;
        int ret;
    } cases[] = {
        {1, true, PTZOPT_SET_PRESET_REFOCUS, 500, 0}, {3, false, PTZOPT_SET_PRESET_REFOCUS, 500, 0},
        {3, true, PTZOPT_SET_PRESET, 700, 0},          {2, false, PTZOPT_SET_PRESET, 18000, 0},
        {5, false, PTZOPT_SET_PRESET, 0, 0},           {6, false, 0, 0, -2},
    };
    for (const Case &c : cases) {
        start(0, [&](Json &ptz) {
            ptz["home_info"] = home;
            // Preset 0 has pan 700 and HOME has pan 500, so the pan in the driver command tells
            // which of the two was used.
            if (c.preset0)
                ptz["presets"] = Json::array({{{"id", 0}, {"focus", 2}, {"zoom", 100}, {"digital_zoom", 100},
                                               {"pan", 700}, {"tilt", 800}, {"distance", 0}, {"desc", "p0"}}});
        });
        ptz_state().lens_id = 0;
        // Taken before the recall, because types 3 and 5 move the camera without recording the
        // target as the current position.
        const Json before = ptz_doc()["current_info"];
        Recorder::get().take();
        EXPECT_EQ(ptz_call_preset(*fw_, Json::object(), c.type), c.ret) << "type " << c.type;
        const auto calls = Recorder::get().take();
        if (c.want_op == 0) {
            EXPECT_TRUE(calls.empty()) << ops_text(calls);
            continue;
        }
        const Call *go = find_op(calls, c.want_op);
        ASSERT_NE(go, nullptr) << "type " << c.type << ": " << ops_text(calls);
        // Word 5 of the preset command is the pan.
        EXPECT_EQ(go->words[5], c.want_pan) << "type " << c.type;
        if (c.type == 3 || c.type == 5) {
            EXPECT_EQ(ptz_doc()["current_info"], before) << "type " << c.type << " leaves current_info";
        }
    }
    // A preset named HOME refocuses only as the id-0 target of types 2 and 3.
    start(0, [](Json &ptz) {
        ptz["presets"] = Json::array({{{"id", 0}, {"focus", 2}, {"zoom", 100}, {"digital_zoom", 100}, {"pan", 9},
                                       {"tilt", 9}, {"distance", 0}, {"desc", "HOME"}}});
    });
    ptz_state().lens_id = 0;
    // Recalled by its id as type 0, the same preset goes out as a plain preset command; type 2
    // then picks it as preset 0, and there the name HOME brings the refocus. The take() in between
    // keeps the two results apart.
    ptz_call_preset(*fw_, {{"id", 0}}, 0);
    EXPECT_TRUE(has_op(Recorder::get().take(), PTZOPT_SET_PRESET));
    ptz_call_preset(*fw_, Json::object(), 2);
    EXPECT_TRUE(has_op(Recorder::get().take(), PTZOPT_SET_PRESET_REFOCUS));
}

// No home_info: the start's HOME recall moves nothing and the start goes on.
TEST_F(PtzPresets, StartWithoutHomeInfo) {
    // The missing position must not fail the start: init returns 0 and marks the module started,
    // and no preset command goes out. Asked for explicitly, HOME answers "00003" instead.
    start(22, [](Json &ptz) { ptz.erase("home_info"); });
    EXPECT_EQ(ptz_module_init(*fw_), 0);
    EXPECT_EQ(fw_->ptz_started.load(), 1);
    const auto calls = Recorder::get().take();
    EXPECT_FALSE(has_op(calls, PTZOPT_SET_PRESET) || has_op(calls, PTZOPT_SET_PRESET_REFOCUS)) << ops_text(calls);
    EXPECT_EQ(control(38)["status"], "00003") << "HOME without a HOME position";
    EXPECT_EQ(ptz_module_release(*fw_), 0);
    EXPECT_TRUE(file_doc().is_object());
}

// ---- start and stop ------------------------------------------------------------------

class PtzModule : public PtzFixture {};

TEST_F(PtzModule, StartSetsTheDriverUpAndGoesHome) {
    start(0, [](Json &ptz) {
        ptz["speed"] = Json{{"pan", 3}, {"tilt", 4}, {"zoom", 6}, {"focus", 2}};
        ptz["presets"] = Json::array({{{"id", 0}, {"focus", 2}, {"zoom", 100}, {"digital_zoom", 100}, {"pan", 700},
                                       {"tilt", 800}, {"distance", 0}, {"desc", "p0"}}});
    }, [](Json &product) { product["lens_id"] = 9; });
    // The driver reports ready only after a few probes, so init has to keep asking before it sends
    // the speeds and the start position.
    Recorder::get().probes_until_ready = 3;
    EXPECT_EQ(ptz_module_init(*fw_), 0);
    EXPECT_EQ(fw_->ptz_started.load(), 1);
    EXPECT_EQ(ptz_state().lens_id.load(), 0) << "lens 9 is past the product's lens list";
    const auto calls = Recorder::get().take();
    ASSERT_NE(find_op(calls, PTZOPT_SET_PTZ_SPEED), nullptr);
    // The stored speeds in the driver's order of zoom, focus, pan, tilt, taken from pan 3, tilt 4,
    // zoom 6 and focus 2.
    EXPECT_EQ(find_op(calls, PTZOPT_SET_PTZ_SPEED)->words, (std::vector<int>{6, 2, 3, 4}));
    ASSERT_NE(find_op(calls, PTZOPT_SET_PRESET), nullptr) << ops_text(calls);
    EXPECT_EQ(find_op(calls, PTZOPT_SET_PRESET)->words[5], 700) << "preset 0 on product 0";
    EXPECT_TRUE(has_op(calls, PTZOPT_SET_AF_SENSITIVITY));
    GlobalParams gp;
    global_params_get(&gp);
    EXPECT_EQ(gp.motor_info[0], 1);

    // The stop reads the pose once more, so the camera's last place is in the file even when no
    // monitor round ran after the move. Pan 4444 and tilt 333 swap places between this initializer
    // and the saved record.
    Recorder::get().pose = ptzctrl{1, 3, 250, 44, 333, 4444};
    EXPECT_EQ(ptz_module_release(*fw_), 0);
    EXPECT_EQ(Recorder::get().exits, 1);
    EXPECT_EQ(fw_->ptz_started.load(), 0);
    EXPECT_EQ(file_doc()["current_info"],
              (Json{{"id", 0}, {"focus", 44}, {"zoom", 250}, {"digital_zoom", 100}, {"pan", 4444}, {"tilt", 333},
                    {"distance", 3}, {"desc", ""}}));
    // A second stop finds the module not started and returns -1.
    EXPECT_EQ(ptz_module_release(*fw_), -1) << "already stopped";
}

TEST_F(PtzModule, DriverThatNeverGetsReadyIsStopped) {
    start(0);
    // With -1 the driver does not become ready at all. Init gives up after 50 probes, shuts the
    // driver down once and sends it no command.
    Recorder::get().probes_until_ready = -1;
    EXPECT_NE(ptz_module_init(*fw_), 0);
    EXPECT_EQ(Recorder::get().probes, 50);
    EXPECT_EQ(Recorder::get().exits, 1);
    EXPECT_EQ(fw_->ptz_started.load(), 0);
    EXPECT_TRUE(Recorder::get().take().empty());
    const Json before = file_doc()["current_info"];
    // The failed start left the module stopped, so the release is refused and must not overwrite
    // the saved position with a pose that was not read from a working driver.
    EXPECT_EQ(ptz_module_release(*fw_), -1);
    EXPECT_EQ(file_doc()["current_info"], before);
}

TEST_F(PtzModule, FixedLensAndOtherProductsSkipTheDriver) {
    // For these products init succeeds without touching the driver, so a return of 0 does not mean
    // that ptz_started is set.
    for (int product : {3, 12, 2}) {
        start(product);
        EXPECT_EQ(ptz_module_init(*fw_), 0);
        EXPECT_EQ(Recorder::get().inits, 0) << product;
        EXPECT_EQ(fw_->ptz_started.load(), 0);
    }
}

// ---- position keeping ------------------------------------------------------------------

// A pose that changes every round writes ptz_setup at most once per two
// seconds; the pose it stops at is written on the first round after that.
TEST_F(PtzModule, PositionKeepingPacesTheWrites) {
    start(0);
    ptz_module_init(*fw_);
    Recorder &rec = Recorder::get();
    std::vector<uint64_t> writes;
    std::string last = file_doc().dump();
    // 80 rounds of 100 ms make 8 seconds. The pan moves in rounds 0 to 44, which leaves 3.5
    // seconds of standing still, longer than the two-second pause, so the last pose has time to be
    // written.
    for (int round = 0; round < 80; ++round) {
        {
            std::lock_guard<std::mutex> lk(rec.mu);
            rec.now_ms += 100;
            if (round < 45)
                rec.pose.pan += 37; // moving until 4.5 s
        }
        // Reading the position must not count as saving it: if the poll marked the new pose as
        // known, the keeping round could skip the final write.
        if (round % 3 == 0)
            opt("getinfo", "get_current_info"); // a reader polling meanwhile
        save_ptz_current_info(*fw_);
        const std::string now = file_doc().dump();
        // A write is recognised by changed content and noted with the recorder's clock, which
        // moves only by the 100 ms per round set above.
        if (now != last)
            writes.push_back(rec.now_ms);
        last = now;
    }
    ASSERT_GE(writes.size(), 2u);
    for (size_t i = 1; i < writes.size(); ++i)
        EXPECT_GE(writes[i] - writes[i - 1], 2000u) << i;
    // Five is the most that fits in 8 seconds: a first write and four more at least two seconds
    // apart.
    EXPECT_LE(writes.size(), 5u);
    EXPECT_EQ(file_doc()["current_info"]["pan"], rec.pose.pan) << "the final pose is on disk";
    GlobalParams gp;
    global_params_get(&gp);
    // The published position must be the final one too, since other code can read it without
    // opening the file.
    EXPECT_EQ(gp.ptz_position.pan, rec.pose.pan);
}

} // namespace
