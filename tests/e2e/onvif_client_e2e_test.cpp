// A box whose PTZ client is ONVIF drives a camera model through onvifd:
// moves, zoom, presets, home and the image readings; a camera that wants a
// login the box does not send answers as a refused login.
#include <gtest/gtest.h>

#include "fixture.h"
#include "kit.h"
#include "ptz_pose.h"

namespace e2e {
namespace {

Json ptzctrl(const Device &box, const char *option, const Json &body) {
    return box.api(std::string("/ptzctrl?option=") + option, body.dump()).json();
}

// The group defaults to the movement commands; the image readings pass their own.
Json transmit(const Device &box, const char *opt, const Json &data, const char *group = "ptz_ctrl") {
    return ptzctrl(box, "transmit", {{"group", group}, {"opt", opt}, {"data", data}});
}

// Returns void because ASSERT_EQ can only be used in a function that does. It must come before the
// first transmit, which relies on the protocol and port set here.
void choose_onvif(const Device &box, int port) {
    const Json r = ptzctrl(box, "setinfo",
                           {{"group", "client"},
                            {"opt", "set_client_info"},
                            {"data", {{"protocol", 2}, {"ip", "127.0.0.1"}, {"onvif_port", port}}}});
    ASSERT_EQ(r.value("status", ""), "00000") << r.dump();
}

Options box_model() {
    Options opt;
    opt.product_id = 2;
    opt.small_picture = true;
    return opt;
}

// Compares exactly, so a difference on a single axis counts as moved, and !moved() means all three
// agree.
bool moved(const PtzPose &a, const PtzPose &b) { return a.pan != b.pan || a.tilt != b.tilt || a.zoom != b.zoom; }

// Runs as one chain in which each step starts from the pose the step before left behind, so the
// order matters.
TEST(OnvifClientE2E, ABoxDrivesTheCameraThroughOnvifd) {
    Options cam_opt = ptz_camera();
    cam_opt.start_onvifd = true;
    Device cam(cam_opt);
    ASSERT_TRUE(cam.start());
    Device box(box_model());
    ASSERT_TRUE(box.start());
    choose_onvif(box, cam.onvif_port());

    const PtzPose home = ptz_at_rest(cam);
    ASSERT_TRUE(home.ok);
    Json r = transmit(box, "pan_tilt", {{"pan_speed", 10}, {"tilt_speed", 0}});
    ASSERT_EQ(r.value("status", ""), "00000") << r.dump() << slurp(box.root() + "/vidcore.out");
    // The status only tells that the command was accepted; the motion shows later in the camera's
    // pose, hence the poll. The speed 0 that follows stops the pan before the pose is compared.
    ASSERT_TRUE(poll_until([&] { return ptz_pose(cam).pan != home.pan; }, 20000, 50));
    r = transmit(box, "pan_tilt", {{"pan_speed", 0}, {"tilt_speed", 0}});
    ASSERT_EQ(r.value("status", ""), "00000") << r.dump();
    const PtzPose left = ptz_at_rest(cam);
    EXPECT_LT(left.pan, home.pan); // a positive pan_speed pans left

    // Zoom is driven both ways, so a lens resting at either end of its range can still move. The
    // poll takes any zoom that differs from the one before.
    r = transmit(box, "zoom", {{"zoom_speed", -8}});
    ASSERT_EQ(r.value("status", ""), "00000") << r.dump();
    transmit(box, "zoom", {{"zoom_speed", 0}});
    transmit(box, "zoom", {{"zoom_speed", 8}});
    ASSERT_TRUE(poll_until([&] { return ptz_pose(cam).zoom != left.zoom; }, 20000, 50));
    transmit(box, "zoom", {{"zoom_speed", 0}});
    // Taken at rest, since this is the pose that preset 3 must bring back exactly.
    const PtzPose stored = ptz_at_rest(cam);

    r = transmit(box, "set_preset", {{"preset_id", 3}});
    ASSERT_EQ(r.value("status", ""), "00000") << r.dump();
    r = transmit(box, "gohome", {{"pan_speed", 50}, {"tilt_speed", 50}, {"zoom_speed", 50}});
    ASSERT_EQ(r.value("status", ""), "00000") << r.dump();
    ASSERT_TRUE(poll_until([&] { return moved(ptz_pose(cam), stored); }, 30000, 50));
    const PtzPose at_home = ptz_at_rest(cam);
    // Home has to differ from the stored pose; otherwise the recall below would pass without any
    // movement.
    EXPECT_TRUE(moved(at_home, stored));
    r = transmit(box, "recall_preset", {{"preset_id", 3}, {"pan_speed", 50}, {"tilt_speed", 50}, {"zoom_speed", 50}});
    ASSERT_EQ(r.value("status", ""), "00000") << r.dump();
    ASSERT_TRUE(poll_until([&] { return !moved(ptz_pose(cam), stored); }, 30000, 50)) << slurp(cam.root() + "/onvifd.out");

    r = transmit(box, "get_init_info", Json::object(), "image");
    ASSERT_EQ(r.value("status", ""), "00000") << r.dump();
    ASSERT_TRUE(r["data"].is_object()) << r.dump();
    // Only the presence of the readings is checked; their values are left open.
    for (const char *one : {"get_rgain", "get_bgain", "get_iris", "get_white_balance_mode", "get_exposure_mode",
                            "get_backlight_mode", "get_focus_mode"})
        EXPECT_TRUE(r["data"].contains(one)) << one << r.dump();
}

TEST(OnvifClientE2E, ACameraWithAnAccountRefusesTheBoxWithoutALogin) {
    Options cam_opt = ptz_camera();
    cam_opt.start_onvifd = true;
    // Replaces the camera's account list with a single account. The edit has to be in the options
    // before the Device is built from them.
    cam_opt.edits.push_back({"system_setup", [](Json &doc) {
                                 doc["accounts"] =
                                     Json::array({{{"index", 0}, {"username", "admin"}, {"password", "s3cret"}}});
                             }});
    Device cam(cam_opt);
    ASSERT_TRUE(cam.start());
    Device box(box_model());
    ASSERT_TRUE(box.start());
    // Setting the client is expected to succeed here as well; the refusal is looked for only in
    // the reply to the first command.
    choose_onvif(box, cam.onvif_port());
    const Json r = transmit(box, "pan_tilt", {{"pan_speed", 10}, {"tilt_speed", 0}});
    EXPECT_EQ(r.value("status", ""), "220004") << r.dump();
    EXPECT_EQ(r.value("rsp", ""), "onvif auth failed") << r.dump();
}

} // namespace
} // namespace e2e
