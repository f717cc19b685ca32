// The joystick keyboard's camera controller through /ctrl_list with curl:
// a VISCA camera added, chosen, commanded through /ptzctrl and lost and
// found again, with the user-interface program's side recorded.
#include "fixture.h"
#include "gui_recorder.h"
#include "kit.h"
#include "netns.h"
#include "visca_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

using e2e::Json;
using Bytes = std::vector<uint8_t>;

Json ctrl(const e2e::Device &dev, const char *option, const Json &body) {
    return e2e::curl_post(dev.api_port(), std::string("/ctrl_list?option=") + option, body.dump()).json();
}

Json status(const e2e::Device &dev) {
    return ctrl(dev, "getinfo", {{"group", "ctrl_list"}, {"opt", "get_ctrl_list"}})["data"];
}

bool has(const std::vector<std::string> &v, const std::string &s) { return std::find(v.begin(), v.end(), s) != v.end(); }

TEST(ControllerE2e, ACameraAddedWithCurlTakesCommandsAndComesBack) {
    std::string why;
    if (!e2e::private_network_once(&why))
        GTEST_SKIP() << why;
    e2e::GuiRecorder rec;
    ASSERT_TRUE(rec.start());
    auto cam = std::make_unique<e2e::FakeCamera>(e2e::ViscaWay::tcp, "127.0.0.2");
    ASSERT_TRUE(cam->ok());
    const int cam_port = cam->port();
    e2e::Options opt;
    opt.product_id = 13;
    opt.small_picture = true;
    opt.private_network = true;
    opt.env.push_back("VIDCORE_KB_BOOT_VIDEO_MS=0");
    e2e::Device dev(opt);
    ASSERT_TRUE(dev.start()) << dev.log();
    ASSERT_TRUE(e2e::poll_until([&] { return has(rec.opts(), "start_http"); }, 30000, 50)) << dev.log();

    Json r = ctrl(dev, "setinfo",
                  {{"group", "device_list"},
                   {"opt", "add_device"},
                   {"data",
                    {{{"add_type", 0},
                      {"protocol_type", 1},
                      {"name", "desk"},
                      {"visca",
                       {{"ip_addr", "127.0.0.2"}, {"port", cam_port}, {"transport_protocol", 0}, {"device_addr", 1}}}}}}});
    ASSERT_EQ(r["status"], "00000") << r.dump();
    ASSERT_EQ(r["data"][0]["cam_id"], 1);
    rec.clear();
    r = ctrl(dev, "setinfo", {{"group", "ctrl_list"}, {"opt", "set_ctrl_cam"}, {"data", {{"cam_id", 1}}}});
    ASSERT_EQ(r["status"], "00000") << r.dump();
    ASSERT_TRUE(e2e::poll_until([&] { return status(dev)["one_channel"].value("connect_status", 0) == 1; }, 20000, 100))
        << status(dev).dump() << dev.log();
    EXPECT_TRUE(e2e::poll_until([&] { return has(rec.opts(), "notify_ui_dev_init_info"); }, 10000, 50));
    const Json saved = Json::parse(e2e::slurp(dev.config_dir() + "/ctrllist_setup.json"), nullptr, false);
    EXPECT_EQ(saved["ctrl_list"]["ctrl_cam_id"], 1);
    EXPECT_EQ(saved["device_list"].size(), 1u);

    // A command for the camera under control reaches it.
    Json t = e2e::curl_post(dev.api_port(), "/ptzctrl?option=transmit",
                            Json{{"group", "ptz_ctrl"}, {"opt", "power"}, {"data", {{"state", "on"}}}}.dump())
                 .json();
    EXPECT_EQ(t["status"], "00000") << t.dump();
    EXPECT_TRUE(cam->wait_message(Bytes{0x81, 0x01, 0x04, 0x00, 0x02, 0xFF}));

    // The camera goes away: the link reads as failed and, after the sixth
    // failing check, is installed again (the program hears of it); back on
    // its port the link is up again.
    rec.clear();
    cam.reset();
    ASSERT_TRUE(e2e::poll_until([&] { return status(dev)["one_channel"].value("connect_status", 0) == 2; }, 30000, 200))
        << status(dev).dump();
    EXPECT_TRUE(e2e::poll_until([&] { return has(rec.opts(), "notify_ui_dev_init_info"); }, 15000, 100));
    cam = std::make_unique<e2e::FakeCamera>(e2e::ViscaWay::tcp, "127.0.0.2", cam_port);
    ASSERT_TRUE(cam->ok());
    EXPECT_TRUE(e2e::poll_until([&] { return status(dev)["one_channel"].value("connect_status", 0) == 1; }, 30000, 200))
        << status(dev).dump();
    EXPECT_EQ(dev.stop(), 0) << dev.log();
}

} // namespace
