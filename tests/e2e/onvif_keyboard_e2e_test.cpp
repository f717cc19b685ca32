// The joystick keyboard's ONVIF slots, in this process as the camera
// controller assigns them, with the real ONVIF client: each login mode
// connects to onvifd beside a camera model that has an account, the slot
// keeps the camera's stream address, and a move reaches the camera.
#include "board_fixture.h"
#include "keyboard_kit.h"

#include "controller.h"
#include "onvif_client.h"

#include "fixture.h"
#include "kit.h"
#include "ptz_pose.h"

#include <cstring>

// The names of this file stay its own: the program compiles its sources together.
namespace onvif_keyboard_e2e_test {

namespace {

using e2e::Device;
using e2e::PtzPose;

Json cmd(const char *opt, Json data) { return {{"group", "ptz_ctrl"}, {"opt", opt}, {"data", std::move(data)}}; }

class OnvifKeyboard : public BoardTest {
protected:
    static void SetUpTestSuite() {
        e2e::Options opt = e2e::ptz_camera();
        opt.start_onvifd = true;
        opt.edits.push_back({"system_setup", [](Json &doc) {
                                 doc["accounts"] =
                                     Json::array({{{"index", 0}, {"username", "admin"}, {"password", "s3cret"}}});
                             }});
        cam_ = new Device(opt);
        started_ = cam_->start();
    }
    static void TearDownTestSuite() {
        delete cam_;
        cam_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(started_) << cam_->log();
        BoardTest::SetUp();
        put_product(kKeyboardProductId, &cfg_);
        PtzControlHooks &h = ptz_control_hooks();
        h.Onvif_Client_New = Onvif_Client_New;
        h.Onvif_Client_Delete = Onvif_Client_Delete;
        h.Onvif_Client_SetOnvifSourceInfo = Onvif_Client_SetOnvifSourceInfo;
        h.Onvif_Client_GetConnectStatus = Onvif_Client_GetConnectStatus;
        h.Onvif_Client_Onvif_Transmit = Onvif_Client_Onvif_Transmit;
        h.Onvif_Client_GetRtspUrl = Onvif_Client_GetRtspUrl;
        // No VISCA side here: its discovery has nothing to start.
        h.SonyViscaDiscovery_Init = [](int) { return 0; };
        h.SonyViscaDiscovery_Deinit = [] {};
        PtzAttr attr{};
        attr.product_id = kKeyboardProductId;
        attr.pan_speed = 5;
        attr.tilt_speed = 5;
        attr.focus_speed = 5;
        attr.zoom_speed = 5;
        ASSERT_EQ(PTZ_KB_Control_Init(attr, &cfg_), 0);
    }
    void TearDown() override {
        PTZ_KB_Control_Destroy();
        ptz_control_seams_reset();
        ptz_control_hooks_reset();
        BoardTest::TearDown();
    }
    static PtzClientSettings onvif(int mode, const char *password) {
        PtzClientSettings s{};
        s.protocol = P_ONVIF;
        s.onvif.auth_mode = mode;
        snprintf(s.onvif.username, sizeof s.onvif.username, "admin");
        snprintf(s.onvif.password, sizeof s.onvif.password, "%s", password);
        snprintf(s.onvif.ip_addr, sizeof s.onvif.ip_addr, "127.0.0.1");
        s.onvif.port = cam_->onvif_port();
        return s;
    }
    static Json tx(const Json &command) {
        Json reply = Json::object();
        reply["_result"] = PTZ_KB_Control_Transmit(command, reply);
        return reply;
    }

    static Device *cam_;
    static bool started_;
    ProductConfig cfg_;
};

Device *OnvifKeyboard::cam_ = nullptr;
bool OnvifKeyboard::started_ = false;

TEST_F(OnvifKeyboard, EachLoginModeConnectsKeepsTheStreamAndMovesTheCamera) {
    const std::string rtsp = "rtsp://127.0.0.1:" + std::to_string(cam_->port("rtsp")) + "/";
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        const int slot = mode;
        ASSERT_EQ(PTZ_KB_Set_Dev_Config(onvif(mode, "s3cret"), slot), 0) << e2e::slurp(cam_->root() + "/onvifd.out");
        PtzClientSettings got{};
        PTZ_KB_Get_Dev_Config(&got, slot);
        EXPECT_EQ(std::string(got.onvif.rtsp_url).rfind(rtsp, 0), 0u) << got.onvif.rtsp_url;
        EXPECT_EQ(PTZ_KB_Get_Onvif_Status(slot), 1);

        PTZ_KB_Set_Current_Dev(slot);
        const PtzPose before = e2e::ptz_at_rest(*cam_);
        Json r = tx(cmd("pan_tilt", {{"pan_speed", 10}, {"tilt_speed", 0}}));
        EXPECT_EQ(r.value("status", "00000"), "00000") << r.dump();
        EXPECT_TRUE(e2e::poll_until([&] { return e2e::ptz_pose(*cam_).pan != before.pan; }, 20000, 50));
        r = tx(cmd("pan_tilt", {{"pan_speed", 0}, {"tilt_speed", 0}}));
        EXPECT_EQ(r.value("status", "00000"), "00000") << r.dump();
        e2e::ptz_at_rest(*cam_);
    }
}

TEST_F(OnvifKeyboard, AMissingOrWrongLoginIsRefused) {
    // Without a login (mode 0) and with a wrong password, the camera
    // refuses the connect: the slot stays closed.
    EXPECT_EQ(PTZ_KB_Set_Dev_Config(onvif(0, ""), 0), -2);
    EXPECT_EQ(PTZ_KB_Set_Dev_Config(onvif(1, "wrong"), 1), -2);
    EXPECT_EQ(PTZ_KB_Set_Dev_Config(onvif(2, "wrong"), 2), -2);
    PTZ_KB_Set_Current_Dev(1);
    EXPECT_EQ(PTZ_KB_Get_Onvif_Status(1), 0); // no client in the slot
    const Json r = tx(cmd("pan_tilt", {{"pan_speed", 10}, {"tilt_speed", 0}}));
    EXPECT_EQ(r.value("_result", 0), -1) << r.dump();

    // The client itself: an HTTP 401 (the digest login) is a refused
    // login; a WS-Security refusal comes as a SOAP fault, a failed request.
    for (const auto &[mode, status] : {std::pair<int, int>{2, 3}, std::pair<int, int>{0, 3}, {1, 2}}) {
        SCOPED_TRACE(mode);
        Onvif_Client c;
        const PtzClientSettings s = onvif(mode, "wrong");
        EXPECT_EQ(c.SetOnvifSourceInfo(s.onvif), 99);
        EXPECT_EQ(c.GetConnectStatus(), status);
        Json reply;
        EXPECT_EQ(c.Onvif_Transmit(cmd("pan_tilt", {{"pan_speed", 10}, {"tilt_speed", 0}}), reply), 99);
    }
}

} // namespace

} // namespace onvif_keyboard_e2e_test
