// The /ptz API of PTZ camera models on the simulated mechanics: directions
// under image flips and reversals, presets and the pose across a restart,
// the start-up recall, and how often the position keeping writes
// ptz_setup.json while the camera moves. Poses are read as a user reads
// them, with get_current_info.
#include "fixture.h"
#include "ptz_pose.h"
#include "time_scale.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

// The names of this file stay its own: the program compiles its sources together.
namespace ptz_e2e_test {

namespace {

using e2e::Json;
using e2e::ptz_camera;
using Pose = e2e::PtzPose;
Pose pose(const e2e::Device &dev) { return e2e::ptz_pose(dev); }
Pose at_rest(const e2e::Device &dev) { return e2e::ptz_at_rest(dev); }

Json ptz(const e2e::Device &dev, const char *option, const Json &body) {
    return dev.api(std::string("/ptz?option=") + option, body.dump()).json();
}

Json control(const e2e::Device &dev, int opid, const Json &data = Json()) {
    Json body{{"group", "ptz"}, {"opt", "control"}, {"opid", opid}};
    if (!data.is_null())
        body["data"] = data;
    return ptz(dev, "control", body);
}

// Goes to (pan, tilt) and waits there.
Pose go_to(const e2e::Device &dev, int pan, int tilt) {
    control(dev, 37, {{"pan", pan}, {"tilt", tilt}});
    e2e::poll_until(
        [&] {
            const Pose p = pose(dev);
            return p.pan == pan && p.tilt == tilt;
        },
        60000, 100);
    return at_rest(dev);
}

int sign(int v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// ---- directions -----------------------------------------------------------------

struct DirectionCase {
    int flip, lr, ud, opid;
    int pan_sign, tilt_sign;
};

struct ProductDirections {
    int product;
    std::vector<DirectionCase> cases;
};

void PrintTo(const ProductDirections &p, std::ostream *os) { *os << "product " << p.product; }

class PtzDirections : public ::testing::TestWithParam<ProductDirections> {};

TEST_P(PtzDirections, MovesFollowFlipAndReversal) {
    const ProductDirections &p = GetParam();
    e2e::Device dev(ptz_camera(p.product));
    ASSERT_TRUE(dev.start());
    at_rest(dev);
    for (const DirectionCase &c : p.cases) {
        const std::string what = "product " + std::to_string(p.product) + " flip " + std::to_string(c.flip) + " lr " +
                                 std::to_string(c.lr) + " ud " + std::to_string(c.ud) + " opid " +
                                 std::to_string(c.opid);
        const Json cam = dev.setinfo("/camera", {{"group", "camera"},
                                                 {"opt", "set_image_info"},
                                                 {"data", {{"flip", {{"selected_id", c.flip}}}}}});
        ASSERT_EQ(cam.value("status", ""), "00000") << what << cam.dump();
        ASSERT_EQ(ptz(dev, "setinfo", {{"group", "ptz"}, {"opt", "set_lr_mode"}, {"data", {{"lr_mode", c.lr}}}})["status"],
                  "00000");
        ASSERT_EQ(ptz(dev, "setinfo", {{"group", "ptz"}, {"opt", "set_ud_mode"}, {"data", {{"ud_mode", c.ud}}}})["status"],
                  "00000");
        const Pose start = go_to(dev, 18000, 4500);
        ASSERT_EQ(control(dev, c.opid)["status"], "00000") << what;
        Pose now;
        e2e::poll_until(
            [&] {
                now = pose(dev);
                return (c.pan_sign == 0 || std::abs(now.pan - start.pan) > 300) &&
                       (c.tilt_sign == 0 || std::abs(now.tilt - start.tilt) > 300);
            },
            30000, 50);
        control(dev, 43);
        now = at_rest(dev);
        EXPECT_EQ(sign(now.pan - start.pan), c.pan_sign) << what;
        EXPECT_EQ(sign(now.tilt - start.tilt), c.tilt_sign) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Products, PtzDirections,
    ::testing::Values(
        // Plain mount: flip id n is remap variant n.
        ProductDirections{0,
                          {{0, 0, 0, 2, -1, 0},
                           {0, 1, 0, 2, 1, 0},
                           {0, 0, 1, 8, 0, -1},
                           {1, 0, 0, 2, 1, 0},
                           {2, 0, 0, 8, 0, -1},
                           {2, 0, 0, 31, -1, -1},
                           {3, 0, 0, 31, 1, -1},
                           {0, 0, 0, 32, 1, 1}}},
        // Mounted the other way up: flip 0 is both mirrors, 3 none.
        ProductDirections{35, {{0, 0, 0, 2, 1, 0}, {0, 0, 0, 8, 0, -1}, {3, 0, 0, 2, -1, 0}, {1, 0, 0, 31, -1, -1}}}),
    [](const ::testing::TestParamInfo<ProductDirections> &i) { return "product" + std::to_string(i.param.product); });

// Product 21 has a zoom lens but no pan or tilt: diagonals are refused, the
// stop-all still stops the zoom.
TEST(PtzE2e, ZoomOnlyProductRefusesPanTiltAndStopsAll) {
    e2e::Device dev(ptz_camera(21));
    ASSERT_TRUE(dev.start());
    at_rest(dev);
    const Json refused = control(dev, 31);
    EXPECT_EQ(refused["status"], "00012");
    EXPECT_EQ(refused["rsp"], "This function is not supported.");
    const int z0 = pose(dev).zoom;
    ASSERT_EQ(control(dev, 14)["status"], "00000");
    ASSERT_TRUE(e2e::poll_until([&] { return pose(dev).zoom > z0 + 50; }, 30000, 50));
    EXPECT_EQ(control(dev, 43)["status"], "00000");
    const Pose rest = at_rest(dev);
    EXPECT_LT(rest.zoom, 1200) << "the zoom stopped before its end";
    std::this_thread::sleep_for(std::chrono::milliseconds(e2e::scaled_ms(500)));
    EXPECT_EQ(pose(dev).zoom, rest.zoom);
}

// ---- presets and the pose across a restart ----------------------------------------

TEST(PtzE2e, PresetsRecallAndSurviveARestart) {
    e2e::Device dev(ptz_camera(0, 20));
    ASSERT_TRUE(dev.start());
    at_rest(dev);
    control(dev, 17, {{"value", 400}});
    const Pose a = go_to(dev, 12000, 3000);
    ASSERT_EQ(a.pan, 12000);
    EXPECT_GT(a.zoom, 300);
    ASSERT_EQ(control(dev, 26, {{"id", 0}, {"desc", "door"}})["status"], "00000");
    control(dev, 26, {{"id", 2}});
    control(dev, 26, {{"id", 0}, {"desc", "door"}}); // the same id again: it goes to the end
    Json presets = ptz(dev, "getinfo", {{"group", "ptz"}, {"opt", "get_presets"}})["data"];
    ASSERT_EQ(presets.size(), 2u);
    EXPECT_EQ(presets[0]["id"], 2);
    EXPECT_EQ(presets[1]["id"], 0);
    // Refused renames and deletes answer "succeed" and change nothing.
    EXPECT_EQ(control(dev, 28, {{"id", 9}, {"desc", "x"}})["status"], "00000");
    EXPECT_EQ(control(dev, 28, {{"id", 2}, {"desc", ""}})["status"], "00000");
    EXPECT_EQ(control(dev, 27, {{"id", 300}})["status"], "00000");
    EXPECT_EQ(ptz(dev, "getinfo", {{"group", "ptz"}, {"opt", "get_presets"}})["data"], presets);

    control(dev, 17, {{"value", 100}});
    const Pose b = go_to(dev, 25000, 6000);
    ASSERT_EQ(b.pan, 25000);
    control(dev, 29, {{"id", 0}});
    e2e::poll_until(
        [&] {
            const Pose p = pose(dev);
            return p.pan == a.pan && p.tilt == a.tilt;
        },
        60000, 100);
    Pose back = at_rest(dev);
    EXPECT_EQ(back.pan, a.pan);
    EXPECT_EQ(back.tilt, a.tilt);
    EXPECT_NEAR(back.zoom, a.zoom, 10);
    EXPECT_EQ(ptz(dev, "getinfo", {{"group", "ptz"}, {"opt", "get_last_preset"}})["data"]["desc"], "door");

    // Away again, then a stop: the file keeps the last pose, and the next
    // start goes to preset 0.
    const Pose c = go_to(dev, 30000, 2000);
    ASSERT_EQ(dev.stop(), 0);
    const Json ci = dev.read_doc("ptz_setup")["current_info"];
    EXPECT_EQ(ci["pan"], c.pan);
    EXPECT_EQ(ci["tilt"], c.tilt);
    EXPECT_EQ(ci["zoom"], c.zoom);
    ASSERT_TRUE(dev.start());
    EXPECT_EQ(ptz(dev, "getinfo", {{"group", "ptz"}, {"opt", "get_presets"}})["data"], presets);
    EXPECT_TRUE(e2e::poll_until(
        [&] {
            const Pose p = pose(dev);
            return p.pan == a.pan && p.tilt == a.tilt;
        },
        60000, 100));
}

// Product 22 goes home to home_info even with a preset 0; without a
// home_info it still starts and answers.
TEST(PtzE2e, StartUpRecallOfProduct22) {
    const Json preset0 = {{"id", 0},   {"focus", 0}, {"zoom", 100},   {"digital_zoom", 100},
                          {"pan", 9000}, {"tilt", 1000}, {"distance", 0}, {"desc", "p0"}};
    {
        e2e::Options opt = ptz_camera(22, 20);
        opt.edits.push_back({"ptz_setup", [&](Json &p) {
                                 p["presets"] = Json::array({preset0});
                                 p["home_info"]["pan"] = 27000;
                                 p["home_info"]["tilt"] = 7000;
                             }});
        e2e::Device dev(opt);
        ASSERT_TRUE(dev.start());
        EXPECT_TRUE(e2e::poll_until(
            [&] {
                const Pose p = pose(dev);
                return p.pan == 27000 && p.tilt == 7000;
            },
            60000, 100));
    }
    {
        e2e::Options opt = ptz_camera(22, 20);
        opt.edits.push_back({"ptz_setup", [](Json &p) { p.erase("home_info"); }});
        e2e::Device dev(opt);
        ASSERT_TRUE(dev.start());
        const Pose p = at_rest(dev);
        EXPECT_TRUE(p.ok);
        EXPECT_EQ(go_to(dev, 20000, 5000).pan, 20000);
        EXPECT_EQ(control(dev, 38)["status"], "00003") << "HOME without a HOME position";
    }
}

// ---- position keeping ----------------------------------------------------------------

int64_t mtime_ns(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return -1;
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// A continuous move rewrites ptz_setup.json at most once per two seconds,
// whoever reads the pose meanwhile; the pose it stopped at reaches the
// file soon after.
TEST(PtzE2e, PositionKeepingWritesAtMostEveryTwoSeconds) {
    // Homing on a fast board clock; the move at the mechanics' own speed,
    // so that it runs for the whole window below without reaching an end.
    e2e::Device dev(ptz_camera(0, 20));
    ASSERT_TRUE(dev.start());
    at_rest(dev);
    int status = -1;
    dev.boardctl({"set", "clock", "mode=scaled", "factor=1"}, &status);
    ASSERT_EQ(status, 0);
    const std::string path = dev.config_dir() + "/ptz_setup.json";
    ASSERT_EQ(control(dev, 2)["status"], "00000");
    std::vector<int64_t> writes;
    int64_t last = mtime_ns(path);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(7);
    while (std::chrono::steady_clock::now() < until) {
        pose(dev);
        const int64_t m = mtime_ns(path);
        if (m != last)
            writes.push_back(m);
        last = m;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    control(dev, 6);
    const Pose rest = at_rest(dev);
    EXPECT_GE(writes.size(), 2u) << "the moving pose reached the file";
    for (size_t i = 1; i < writes.size(); ++i)
        EXPECT_GE(writes[i] - writes[i - 1], int64_t(1990) * 1000000) << "write " << i;
    EXPECT_TRUE(e2e::poll_until([&] { return dev.read_doc("ptz_setup")["current_info"].value("pan", -1) == rest.pan; },
                                10000, 100));
}

} // namespace

} // namespace ptz_e2e_test
