// The joystick keyboard's /keyboard route with curl on four test cameras:
// shortcut keys of each kind, the tally on the simulated board's lines and
// a preset on the four cameras of the group shown; a Pelco-D camera on the
// RS232 line takes the keys' camera commands but no custom VISCA bytes.
#include "fixture.h"
#include "kit.h"
#include "netns.h"
#include "pty_line.h"
#include "visca_peer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// The names of this file stay its own: the program compiles its sources together.
namespace keyboard_api_e2e_test {

namespace {

using e2e::Json;
using Bytes = std::vector<uint8_t>;

Json post(const e2e::Device &dev, const char *path, const char *option, const Json &body) {
    return e2e::curl_post(dev.api_port(), std::string(path) + "?option=" + option, body.dump()).json();
}

Json kb(const e2e::Device &dev, const char *option, const char *group, const char *opt, const Json &data) {
    return post(dev, "/keyboard", option, {{"group", group}, {"opt", opt}, {"data", data}});
}

Json ctrl(const e2e::Device &dev, const char *option, const char *group, const char *opt, const Json &data) {
    return post(dev, "/ctrl_list", option, {{"group", group}, {"opt", opt}, {"data", data}});
}

Json status(const e2e::Device &dev) { return ctrl(dev, "getinfo", "ctrl_list", "get_ctrl_list", Json::object())["data"]; }

int line(const e2e::Device &dev, int n) { return e2e::Device::gpio_level(dev.boardctl({"get", "gpio"}), n); }

TEST(KeyboardApiE2e, ShortcutsTallyAndGroupPresetsReachTheCameras) {
    std::string why;
    if (!e2e::private_network_once(&why))
        GTEST_SKIP() << why;
    std::vector<std::unique_ptr<e2e::FakeCamera>> cams;
    for (int i = 0; i < 4; ++i) {
        cams.push_back(std::make_unique<e2e::FakeCamera>(e2e::ViscaWay::tcp, "127.0.0." + std::to_string(i + 2)));
        ASSERT_TRUE(cams.back()->ok());
        // Its tally inquiry answers the first lamp (tally mode 3).
        cams.back()->set_inquiry("09 7E 01 0B", "50 05 FF");
    }
    e2e::Options opt;
    opt.product_id = 13;
    opt.small_picture = true;
    opt.private_network = true;
    opt.env.push_back("VIDCORE_KB_BOOT_VIDEO_MS=0");
    opt.edits.push_back({"ptzkeyboard_setup", [](Json &d) {
                             d["shortcut_list"] = Json::parse(R"([
            {"shortcut_id":1,"func_type":1,"func_general_id":3},{"shortcut_id":2,"func_type":0,"func_general_id":0},
            {"shortcut_id":3,"func_type":3,"func_general_id":2},{"shortcut_id":4,"func_type":4,"func_general_id":1},
            {"shortcut_id":6,"func_type":1,"func_general_id":4},{"shortcut_id":7,"func_type":1,"func_general_id":5},
            {"shortcut_id":8,"func_type":1,"func_general_id":1},{"shortcut_id":9,"func_type":1,"func_general_id":2}])");
                             // Connection 1 reads camera 1's tally input,
                             // connection 2 shows its first lamp.
                             d["tally"] = Json::parse(R"({"switch":1,"tally_list":[
            {"tally_id":1,"gpio_mode":0,"gpio_active":1,"cam_id":1,"tally_mode":0},
            {"tally_id":2,"gpio_mode":1,"gpio_active":1,"cam_id":1,"tally_mode":0}]})");
                         }});
    e2e::Device dev(opt);
    e2e::PtyLine rs232(dev.root(), "ttyS1");
    ASSERT_TRUE(rs232.ok());
    ASSERT_TRUE(dev.start()) << dev.log();
    ASSERT_TRUE(e2e::poll_until([&] { return status(dev).is_object(); }, 30000, 100)) << dev.log();
    for (int i = 0; i < 4; ++i) {
        Json r = ctrl(dev, "setinfo", "device_list", "add_device",
                      Json::array({{{"add_type", 0},
                                    {"protocol_type", 1},
                                    {"name", "cam" + std::to_string(i + 1)},
                                    {"visca",
                                     {{"ip_addr", cams[i]->host()},
                                      {"port", cams[i]->port()},
                                      {"transport_protocol", 0},
                                      {"device_addr", 1}}}}}));
        ASSERT_EQ(r["status"], "00000") << r.dump();
    }
    // The tally input edge before camera 1 is current is remembered.
    dev.boardctl({"set", "gpio", "130=0"});
    ASSERT_EQ(ctrl(dev, "setinfo", "ctrl_list", "set_ctrl_cam", {{"cam_id", 1}})["status"], "00000");
    ASSERT_TRUE(e2e::poll_until([&] { return status(dev)["one_channel"].value("connect_status", 0) == 1; }, 20000, 100))
        << status(dev).dump() << dev.log();
    e2e::FakeCamera &c1 = *cams[0];
    // On connect: the remembered input state goes out and the output
    // follows the camera's lamp (lit at level 0).
    EXPECT_TRUE(c1.wait_message(Bytes{0x81, 0x01, 0x7E, 0x01, 0x0A, 0x01, 0x05, 0xFF}, 15000));
    EXPECT_TRUE(e2e::poll_until([&] { return line(dev, 289) == 0; }, 15000, 100)) << dev.log();
    EXPECT_TRUE(e2e::poll_until([&] { return status(dev)["one_channel"].value("tally_gpio", -1) == 1; }, 5000, 100))
        << status(dev).dump();
    // The input released: the camera hears tally mode 0 within a pass.
    c1.clear();
    dev.boardctl({"set", "gpio", "130=1"});
    EXPECT_TRUE(c1.wait_message(Bytes{0x81, 0x01, 0x7E, 0x01, 0x0A, 0x01, 0x00, 0xFF}, 5000));

    // Type 1: home position, picture flip and mirror (each press turns
    // them over), power off and on.
    const struct {
        int key;
        Bytes bytes;
    } commands[] = {
        {1, {0x81, 0x01, 0x06, 0x04, 0xFF}},       {6, {0x81, 0x01, 0x04, 0x66, 0x02, 0xFF}},
        {6, {0x81, 0x01, 0x04, 0x66, 0x03, 0xFF}}, {7, {0x81, 0x01, 0x04, 0x61, 0x02, 0xFF}},
        {8, {0x81, 0x01, 0x04, 0x00, 0x03, 0xFF}}, {9, {0x81, 0x01, 0x04, 0x00, 0x02, 0xFF}},
    };
    Json r;
    for (const auto &c : commands) {
        r = kb(dev, "setinfo", "shortcut", "shortcut_exec", {{"shortcut_id", c.key}});
        EXPECT_EQ(r.dump(), R"({"rsp":"succeed","status":"00000"})") << c.key;
        EXPECT_TRUE(c1.wait_message(c.bytes)) << c.key;
    }
    // Type 2: a custom command, with the camera's address byte.
    ASSERT_EQ(kb(dev, "setinfo", "visca_custom_cmd", "add_visca_custom_cmd", {{"name", "wb"}, {"cmd", "88 01 04 35 00 FF"}})
                  ["status"],
              "00000");
    ASSERT_EQ(kb(dev, "setinfo", "shortcut", "set_shortcut_info",
                 {{"shortcut_id", 2}, {"func_type", 2}, {"func_general_id", 1}})["status"],
              "00000");
    EXPECT_EQ(kb(dev, "setinfo", "shortcut", "shortcut_exec", {{"shortcut_id", 2}})["status"], "00000");
    EXPECT_TRUE(c1.wait_message(Bytes{0x81, 0x01, 0x04, 0x35, 0x00, 0xFF}));
    const Json file = Json::parse(e2e::slurp(dev.config_dir() + "/ptzkeyboard_setup.json"), nullptr, false);
    EXPECT_EQ(file["shortcut_list"][1].dump(), R"({"shortcut_id":2,"func_type":2,"func_general_id":1})");
    // Type 4: standby, and the same key wakes the device.
    EXPECT_EQ(kb(dev, "setinfo", "shortcut", "shortcut_exec", {{"shortcut_id", 4}})["status"], "00000");
    auto run_status = [&] {
        return post(dev, "/system", "getinfo", {{"group", "syscontrol"}, {"opt", "get_run_status"}})["data"].value("run_status", -1);
    };
    EXPECT_TRUE(e2e::poll_until([&] { return run_status() == 0; }, 20000, 200)) << dev.log();
    EXPECT_EQ(kb(dev, "setinfo", "shortcut", "shortcut_exec", {{"shortcut_id", 4}})["status"], "00000");
    EXPECT_TRUE(e2e::poll_until([&] { return run_status() == 1; }, 30000, 200)) << dev.log();
    // Type 5: a custom request, here to the device's own /keyboard route,
    // which the key's run does not hold up.
    r = kb(dev, "setinfo", "api_request_custom", "add_api_request",
           {{"name", "own"},
            {"method", 2},
            {"url", "http://127.0.0.1:" + std::to_string(dev.api_port()) + "/keyboard?option=getinfo"},
            {"body", R"({"group":"board","opt":"get_ui_mode"})"},
            {"content_type", 1}});
    ASSERT_EQ(r["status"], "00000") << r.dump();
    ASSERT_EQ(kb(dev, "setinfo", "shortcut", "set_shortcut_info",
                 {{"shortcut_id", 5}, {"func_type", 5}, {"func_general_id", r["data"]["api_req_id"]}})["status"],
              "00000");
    r = kb(dev, "setinfo", "shortcut", "shortcut_exec", {{"shortcut_id", 5}});
    EXPECT_EQ(r["status"], "00000") << r.dump();
    EXPECT_EQ(r["data"]["http_status"], 200) << r.dump();
    EXPECT_EQ(r["data"]["response_body"], R"({"rsp":"succeed","status":"00000","data":{"ui_mode":0}})") << r.dump();
    // Type 3: camera 2 under control.
    EXPECT_EQ(kb(dev, "setinfo", "shortcut", "shortcut_exec", {{"shortcut_id", 3}})["status"], "00000");
    EXPECT_TRUE(e2e::poll_until([&] { return status(dev).value("ctrl_cam_id", 0) == 2; }, 10000, 100));

    // A Pelco-D camera under control: a preset recall reaches its line, the
    // custom VISCA command is not sent and the key says so.
    r = ctrl(dev, "setinfo", "device_list", "add_device",
             Json::array({{{"add_type", 0},
                           {"protocol_type", 4},
                           {"name", "pelco"},
                           {"pelco_d", {{"baudrate_id", 2}, {"device_addr", 1}}}}}));
    ASSERT_EQ(r["status"], "00000") << r.dump();
    ASSERT_EQ(ctrl(dev, "setinfo", "ctrl_list", "set_ctrl_cam", {{"cam_id", 5}})["status"], "00000");
    ASSERT_TRUE(e2e::poll_until(
        [&] {
            const Json s = status(dev);
            return s.value("ctrl_cam_id", 0) == 5 && s["one_channel"].value("connect_status", 0) == 1;
        },
        20000, 100))
        << status(dev).dump() << dev.log();
    r = post(dev, "/ptzctrl", "transmit", {{"group", "ptz_ctrl"}, {"opt", "recall_preset"}, {"data", {{"preset_id", 3}}}});
    EXPECT_EQ(r["status"], "00000") << r.dump();
    EXPECT_EQ(rs232.read_some(7, 10000), (Bytes{0xFF, 0x01, 0x00, 0x07, 0x00, 0x03, 0x0B}));
    EXPECT_EQ(kb(dev, "setinfo", "shortcut", "shortcut_exec", {{"shortcut_id", 2}}).dump(),
              R"({"rsp":"shortcut execute failed","status":"00001"})");
    EXPECT_TRUE(rs232.silent());

    // Group presets: refused in the one-channel view, carried out on each
    // camera of the four-channel view's group.
    const Json preset = {{"group", "group_preset"}, {"opt", "set_preset"}, {"data", {{"preset_id", 3}}}};
    r = post(dev, "/keyboard", "setinfo", preset);
    EXPECT_EQ(r.dump(), R"({"status":"00002","rsp":"requested quad group is not ready","data":{}})");
    ASSERT_EQ(ctrl(dev, "setinfo", "ctrl_list", "set_vo_mode", {{"vo_mode", 1}})["status"], "00000");
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(ctrl(dev, "setinfo", "group_list", "add_group_dev",
                       {{"group_id", 1}, {"group_dev_id", i + 1}, {"cam_id", i + 1}})["status"],
                  "00000");
    for (auto &c : cams)
        c->clear();
    auto all_got = [&](const Bytes &m) {
        for (auto &c : cams)
            if (!c->wait_message(m, 1))
                return false;
        return true;
    };
    ASSERT_TRUE(e2e::poll_until(
        [&] {
            r = post(dev, "/keyboard", "setinfo", preset);
            return all_got(Bytes{0x81, 0x01, 0x04, 0x3F, 0x01, 0x03, 0xFF});
        },
        30000, 500))
        << r.dump() << dev.log();
    EXPECT_EQ(r["status"], "00000") << r.dump();
    EXPECT_EQ(r["data"]["group_id"], 1);
    EXPECT_EQ(r["data"]["slots"].size(), 4u) << r.dump();
    r = post(dev, "/keyboard", "setinfo", {{"group", "group_preset"}, {"opt", "recall_preset"}, {"data", {{"preset_id", 3}}}});
    EXPECT_EQ(r["status"], "00000") << r.dump();
    EXPECT_TRUE(all_got(Bytes{0x81, 0x01, 0x04, 0x3F, 0x02, 0x03, 0xFF}) ||
                e2e::poll_until([&] { return all_got(Bytes{0x81, 0x01, 0x04, 0x3F, 0x02, 0x03, 0xFF}); }, 5000, 100));
    EXPECT_EQ(dev.stop(), 0) << dev.log();
}

} // namespace

} // namespace keyboard_api_e2e_test
