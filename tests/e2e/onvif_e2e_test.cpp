// onvifd beside a PTZ camera, driven by an ONVIF client on the shared
// service descriptions, with a login from the system settings.
#include <gtest/gtest.h>

#include <algorithm>

#include "fixture.h"
#include "kit.h"
#include "ptz_pose.h"

namespace e2e {
namespace {

Options onvif_camera() {
    Options opt = ptz_camera();
    opt.start_onvifd = true;
    opt.edits.push_back({"system_setup", [](Json &doc) {
                             doc["accounts"] = Json::array({{{"index", 0}, {"username", "admin"}, {"password", "s3cret"}}});
                         }});
    return opt;
}

TEST(OnvifE2E, AClientLogsInReadsTheStreamAndMovesTheCamera) {
    Device dev(onvif_camera());
    ASSERT_TRUE(dev.start());
    PtzPose before = ptz_at_rest(dev);
    std::string out;
    int status = run_program({"/usr/bin/python3", ONVIF_ZEEP_CLIENT, ONVIF_WSDL_DIR, std::to_string(dev.onvif_port()),
                              "admin", "s3cret"},
                             &out, {}, 120000);
    ASSERT_EQ(status, 0) << out << "\n" << slurp(dev.root() + "/onvifd.out");
    Json r = Json::parse(out.substr(out.rfind('{')), nullptr, false);
    ASSERT_TRUE(r.is_object()) << out;
    EXPECT_EQ(r["profiles"], Json::array({"MainProfileToken", "SubProfileToken"}));
    std::string uri = r["uri"];
    EXPECT_EQ(uri.rfind("rtsp://127.0.0.1:" + std::to_string(dev.port("rtsp")) + "/", 0), 0u) << uri;
    EXPECT_EQ(uri.find('@'), std::string::npos) << uri;
    EXPECT_NE(r["pan_moving"], r["pan_before"]) << out;
    EXPECT_NE(ptz_at_rest(dev).pan, before.pan);
    EXPECT_NE(std::find(r["presets"].begin(), r["presets"].end(), "5"), r["presets"].end()) << out;
    EXPECT_EQ(r["node"], "PTZNode_Channel1");
    EXPECT_EQ(r["node_fault"], "ptz get node");
    EXPECT_FALSE(r["absolute_fault"].is_null()) << out;
    EXPECT_EQ(r["wrong_password"], "Sender not Authorized");
}

} // namespace
} // namespace e2e
