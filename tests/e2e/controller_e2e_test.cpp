// The joystick keyboard's camera controller through /ctrl_list with curl:
// a VISCA camera added, chosen, commanded through /ptzctrl and lost and
// found again, with the user-interface program's side recorded.
#include "fixture.h"
#include "gui_recorder.h"
#include "kit.h"
#include "netns.h"
#include "ptz_pose.h"
#include "pty_line.h"
#include "visca_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

// The names of this file stay its own: the program compiles its sources together.
namespace controller_e2e_test {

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

Json devices(const e2e::Device &dev) {
    return ctrl(dev, "getinfo", {{"group", "device_list"}, {"opt", "get_device_list"}, {"data", {{"get_type", 1}}}})["data"];
}

Json by_cam(const Json &list, int cam) {
    for (const Json &e : list)
        if (e.value("cam_id", 0) == cam)
            return e;
    return Json();
}

// A picture as ffmpeg decodes it (a PNG or a stream's first picture), RGB.
struct Rgb {
    int w = 0, h = 0;
    std::string px;
    const unsigned char *at(int x, int y) const {
        return reinterpret_cast<const unsigned char *>(px.data()) + (size_t(y) * w + x) * 3;
    }
};

Rgb decoded(const std::vector<std::string> &input, const std::string &raw) {
    Rgb pic;
    std::string out;
    std::vector<std::string> probe = {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                      "stream=width,height", "-of", "csv=p=0"};
    probe.insert(probe.end(), input.begin(), input.end());
    if (e2e::run_program(probe, &out) != 0 || sscanf(out.c_str(), "%d,%d", &pic.w, &pic.h) != 2)
        return Rgb();
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
    argv.insert(argv.end(), input.begin(), input.end());
    for (const char *a : {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24"})
        argv.push_back(a);
    argv.push_back(raw);
    if (e2e::run_program(argv, &out) != 0)
        return Rgb();
    pic.px = e2e::slurp(raw);
    if (pic.px.size() != size_t(pic.w) * pic.h * 3)
        return Rgb();
    return pic;
}

// The mean colours of the colour bars across the picture's top fifth: the
// runs of even colour at least a twentieth of the width wide, two pixels
// left out at each edge. The pattern moves sideways, so the picture's edge
// can cut a bar (an eighth of the width) in two: the wider part is at least
// a sixteenth, less the few pixels the scaling blurs at its side.
std::vector<std::array<double, 3>> bar_colours(const Rgb &pic) {
    std::vector<std::array<double, 3>> bars;
    const int y0 = pic.h * 15 / 100, y1 = pic.h * 25 / 100;
    std::vector<std::array<double, 3>> column(size_t(pic.w));
    for (int x = 0; x < pic.w; ++x) {
        std::array<double, 3> sum{};
        for (int y = y0; y < y1; ++y)
            for (int c = 0; c < 3; ++c)
                sum[c] += pic.at(x, y)[c];
        for (int c = 0; c < 3; ++c)
            column[x][c] = sum[c] / (y1 - y0);
    }
    auto near = [](const std::array<double, 3> &a, const std::array<double, 3> &b, double d) {
        return std::abs(a[0] - b[0]) <= d && std::abs(a[1] - b[1]) <= d && std::abs(a[2] - b[2]) <= d;
    };
    for (int x = 0; x < pic.w;) {
        int end = x + 1;
        while (end < pic.w && near(column[end], column[x], 12))
            ++end;
        if (end - x >= pic.w / 20) {
            std::array<double, 3> mean{};
            for (int i = x + 2; i < end - 2; ++i)
                for (int c = 0; c < 3; ++c)
                    mean[c] += column[i][c] / (end - x - 4);
            bars.push_back(mean);
        }
        x = end;
    }
    return bars;
}

TEST(ControllerE2e, ACameraAddedWithCurlTakesCommandsAndComesBack) {
    std::string why;
    if (!e2e::private_network_once(&why))
        GTEST_SKIP() << why;
    e2e::GuiRecorder rec;
    ASSERT_TRUE(rec.start());
    auto cam = std::make_unique<e2e::FakeCamera>(e2e::ViscaWay::tcp, "127.0.0.2");
    ASSERT_TRUE(cam->ok());
    const int cam_port = cam->port();
    e2e::Options opt = e2e::keyboard_on_private_network();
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

// A camera model on the device's wired network: its onvifd on a second
// host behind eth0 (the camera's vidcore beside the keyboard's). The
// keyboard finds it by its probe and learns its stream from its connect; in
// a group beside VISCA (TCP, UDP) and Pelco-D cameras showing the same
// stream, the four quarters play and each position's commands reach its
// camera. A LAN client sees the password masked, also through the web
// service; a restart keeps the lists and the view; a camera behind eth0
// that goes silent reads offline at the monitor's first echo pass.
TEST(ControllerE2e, AnOnvifCameraOnTheWiredNetwork) {
    std::string why;
    if (!e2e::private_network_once(&why))
        GTEST_SKIP() << why;
    ASSERT_TRUE(e2e::add_private_eth0(&why)) << why;
    e2e::PeerNamespace peer;
    ASSERT_TRUE(peer.start(&why)) << why;
    ASSERT_TRUE(peer.take_eth0(&why)) << why;
    const std::string host = e2e::kPrivateEth0Gateway;

    e2e::Options cam_opt = e2e::ptz_camera();
    cam_opt.private_network = true;
    cam_opt.start_websvc = false;
    cam_opt.start_onvifd = true;
    cam_opt.onvifd_wrapper = peer.inside({});
    e2e::Device cam(cam_opt);
    ASSERT_TRUE(cam.start()) << cam.log();

    e2e::Options opt = e2e::keyboard_on_private_network();
    opt.env.push_back("VIDCORE_CTRL_MONITOR_PASS_MS=20");
    e2e::Device dev(opt);
    e2e::PtyLine pelco(dev.root(), "ttyUSB0");
    ASSERT_TRUE(pelco.ok());
    e2e::FakeCamera tcp_cam(e2e::ViscaWay::tcp, "127.0.0.2"), udp_cam(e2e::ViscaWay::udp, "127.0.0.2");
    ASSERT_TRUE(tcp_cam.ok() && udp_cam.ok());
    ASSERT_TRUE(dev.start()) << dev.log();
    auto set = [&](const char *group, const char *o, const Json &data) {
        return ctrl(dev, "setinfo", {{"group", group}, {"opt", o}, {"data", data}});
    };
    // The controller takes requests once the (shortened) boot video closed.
    ASSERT_TRUE(e2e::poll_until(
        [&] { return set("ctrl_list", "set_ctrl_group_dev", {{"group_dev_id", 1}})["status"] == "00000"; }, 30000, 50));

    // The probe leaves on eth0 and onvifd answers from the other host.
    const std::string service = "http://" + host + ":" + std::to_string(cam.onvif_port()) + "/onvif/device_service";
    Json found;
    ASSERT_TRUE(e2e::poll_until(
        [&] {
            found = ctrl(dev, "getinfo", {{"group", "search_list"}, {"opt", "get_search_list"}, {"data", {{"protocol_type", 2}}}});
            for (const Json &e : found["data"])
                if (e.value("ip_addr", "") == host)
                    return true;
            return false;
        },
        30000, 200))
        << found.dump() << e2e::slurp(cam.root() + "/onvifd.out");
    for (const Json &e : found["data"])
        if (e.value("ip_addr", "") == host) {
            EXPECT_EQ(e["url"], service) << e.dump();
            EXPECT_EQ(e["port"], cam.onvif_port()) << e.dump();
        }

    // onvifd names the stream at its own address: the other host hands the
    // connection on to the camera's vidcore on this one.
    const std::string rtsp_port = std::to_string(cam.port("rtsp"));
    e2e::ChildOptions quiet;
    quiet.pipe_out = false;
    quiet.end_with_parent = true;
    e2e::Child relay;
    ASSERT_TRUE(relay.start(peer.inside({"socat", "TCP-LISTEN:" + rtsp_port + ",bind=" + host + ",reuseaddr,fork",
                                         "TCP:" + std::string(e2e::kPrivateEth0Addr) + ":" + rtsp_port}),
                            quiet));

    // Added, the camera's connect fills in its stream and profiles.
    const Json onvif = {{"ip_addr", host}, {"port", cam.onvif_port()}, {"auth_mode", 0},
                        {"username", "admin"}, {"password", "onvif-s3cret"}};
    const std::string stream = "rtsp://127.0.0.1:" + rtsp_port + "/live/av0";
    auto visca = [&](const char *name, const std::string &ip, int port, int transport) {
        return Json{{"add_type", 0},
                    {"protocol_type", 1},
                    {"name", name},
                    {"visca",
                     {{"ip_addr", ip}, {"port", port}, {"transport_protocol", transport < 0 ? 0 : transport}, {"device_addr", 1},
                      {"stream_addr", transport < 0 ? "" : stream}}}};
    };
    Json r = set("device_list", "add_device",
                 Json::array({{{"add_type", 0}, {"protocol_type", 2}, {"name", "wired"}, {"onvif", onvif}},
                              visca("pinged", host, 5678, -1), visca("tcp", "127.0.0.2", tcp_cam.port(), 0),
                              visca("udp", "127.0.0.2", udp_cam.port(), 1),
                              {{"add_type", 0},
                               {"protocol_type", 4},
                               {"name", "pelco"},
                               {"pelco_d", {{"baudrate_id", 0}, {"device_addr", 1}, {"stream_addr", stream}}}}}));
    ASSERT_EQ(r["status"], "00000") << r.dump();
    Json stored = by_cam(devices(dev), 1)["onvif"];
    const std::string rtsp = stored.value("rtsp_url", "");
    EXPECT_EQ(rtsp.rfind("rtsp://", 0), 0u) << stored.dump();
    EXPECT_EQ(stored["url"], service);
    ASSERT_TRUE(stored["profiles"].is_array() && !stored["profiles"].empty()) << stored.dump();
    EXPECT_EQ(stored["selectedProfileToken"], stored["profiles"][0]);

    // In a group's view the camera plays in its quarter and takes commands.
    r = set("group_list", "add_group",
            {{"add_type", 0},
             {"dev_list",
              {{{"group_dev_id", 1}, {"cam_id", 1}}, {{"group_dev_id", 2}, {"cam_id", 3}},
               {{"group_dev_id", 3}, {"cam_id", 5}}, {{"group_dev_id", 4}, {"cam_id", 4}}}}});
    ASSERT_EQ(r["status"], "00000") << r.dump();
    const int group = r["data"].value("group_id", 1);
    ASSERT_EQ(set("ctrl_list", "set_ctrl_group", {{"group_id", group}})["status"], "00000");
    // The group opens in the background ("media_ctrl_status" 1, then 0); a
    // status asked on a busy machine may already find it open.
    const Json opening = status(dev)["media_ctrl_status"];
    EXPECT_TRUE(opening == 1 || opening == 0) << opening.dump();
    ASSERT_TRUE(e2e::poll_until([&] { return status(dev)["media_ctrl_status"] == 0; }, 30000, 50));
    ASSERT_TRUE(e2e::poll_until(
        [&] {
            const Json four = status(dev)["four_channels"];
            return std::all_of(four.begin(), four.end(),
                               [](const Json &q) { return q.value("width", 0) == 640 && q.value("height", 0) == 360; });
        },
        30000, 100))
        << status(dev).dump() << dev.log_tail(4000);
    ASSERT_TRUE(e2e::poll_until([&] { return status(dev)["four_channels"][0].value("connect_status", 0) == 1; }, 30000, 100))
        << status(dev).dump();
    // The view is kept as the user-interface program keeps it: its mode.
    ASSERT_EQ(set("ctrl_list", "set_vo_mode", {{"vo_mode", 1}})["status"], "00000");
    const Json saved = Json::parse(e2e::slurp(dev.config_dir() + "/ctrllist_setup.json"), nullptr, false);
    EXPECT_EQ(saved["device_list"].size(), 5u) << saved.dump();
    EXPECT_EQ(saved["ctrl_list"]["vo_mode"], 1) << saved.dump();
    EXPECT_EQ(saved["ctrl_list"]["ctrl_group_id"], group) << saved.dump();
    const e2e::PtzPose home = e2e::ptz_at_rest(cam);
    ASSERT_TRUE(home.ok);
    auto transmit = [&](const Json &data) {
        return e2e::curl_post(dev.api_port(), "/ptzctrl?option=transmit",
                              Json{{"group", "ptz_ctrl"}, {"opt", "pan_tilt"}, {"data", data}}.dump())
            .json();
    };
    EXPECT_EQ(transmit({{"pan_speed", 10}, {"tilt_speed", 0}})["status"], "00000");
    EXPECT_TRUE(e2e::poll_until([&] { return e2e::ptz_pose(cam).pan != home.pan; }, 20000, 50));
    transmit({{"pan_speed", 0}, {"tilt_speed", 0}});
    // The other positions: VISCA over TCP and UDP, a Pelco-D frame on the line.
    const Bytes pan_left = {0x81, 0x01, 0x06, 0x01};
    for (auto place : {std::pair<int, e2e::FakeCamera *>{2, &tcp_cam}, {4, &udp_cam}}) {
        // Plain variables, not a structured binding: the lambda below takes
        // the camera, and C++17 lambdas cannot capture a binding.
        const int pos = place.first;
        e2e::FakeCamera *camera = place.second;
        SCOPED_TRACE(pos);
        ASSERT_EQ(set("ctrl_list", "set_ctrl_group_dev", {{"group_dev_id", pos}})["status"], "00000");
        EXPECT_TRUE(e2e::poll_until(
            [&] {
                transmit({{"pan_speed", 10}, {"tilt_speed", 0}});
                for (const Bytes &m : camera->received())
                    if (m.size() > pan_left.size() && std::equal(pan_left.begin(), pan_left.end(), m.begin()))
                        return true;
                return false;
            },
            20000, 100));
        transmit({{"pan_speed", 0}, {"tilt_speed", 0}});
    }
    ASSERT_EQ(set("ctrl_list", "set_ctrl_group_dev", {{"group_dev_id", 3}})["status"], "00000");
    Bytes frame;
    EXPECT_TRUE(e2e::poll_until(
        [&] {
            transmit({{"pan_speed", 10}, {"tilt_speed", 0}});
            frame = pelco.read_some(7, 500);
            return frame.size() >= 7 && frame[0] == 0xFF && frame[1] == 0x01;
        },
        20000, 100));
    transmit({{"pan_speed", 0}, {"tilt_speed", 0}});

    // Secrets: masked for the LAN, straight or through the web service,
    // naming loopback or not; shown to the device's own clients.
    const std::string list_req = Json{{"group", "device_list"}, {"opt", "get_device_list"}, {"data", {{"get_type", 1}}}}.dump();
    auto password = [](const std::string &text) {
        const Json j = Json::parse(text, nullptr, false);
        const Json e = j.is_object() && j["data"].is_array() ? by_cam(j["data"], 1) : Json();
        return e.is_object() ? e["onvif"].value("password", "?") : "no answer: " + text;
    };
    auto from_lan = [&](int port, const std::string &path, bool forged) {
        std::vector<std::string> argv = {"curl", "-s", "--max-time", "20", "--data-binary", list_req};
        if (forged)
            argv.insert(argv.end(), {"-H", "X-Forwarded-For: 127.0.0.1"});
        argv.push_back(std::string("http://") + e2e::PeerNamespace::kLocalAddr + ":" + std::to_string(port) + path);
        std::string out;
        e2e::run_program(peer.inside(argv), &out);
        return password(out);
    };
    const std::string api = "/ctrl_list?option=getinfo", web = api + "&login_check_flag=1";
    for (bool forged : {false, true}) {
        EXPECT_EQ(from_lan(dev.api_port(), api, forged), "********") << forged;
        EXPECT_EQ(from_lan(dev.http_port(), web, forged), "********") << forged;
    }
    EXPECT_EQ(password(e2e::curl_post(dev.api_port(), api, list_req).body), "onvif-s3cret");
    EXPECT_EQ(password(e2e::curl_post(dev.http_port(), web, list_req).body), "onvif-s3cret");

    // The camera behind eth0 goes silent; after a restart the lists and the
    // view are as they were, and the first echo pass finds it offline.
    std::string out;
    ASSERT_EQ(e2e::run_program(peer.inside({"ip", "addr", "del", host + "/24", "dev", "eth0"}), &out), 0) << out;
    ASSERT_EQ(dev.stop(), 0) << dev.log();
    ASSERT_TRUE(dev.start()) << dev.log();
    ASSERT_TRUE(e2e::poll_until([&] { return status(dev).value("vo_mode", -1) == 1; }, 30000, 100)) << status(dev).dump();
    EXPECT_EQ(status(dev)["ctrl_group_id"], group);
    const Json again = devices(dev);
    EXPECT_EQ(by_cam(again, 1)["onvif"]["rtsp_url"], rtsp) << again.dump();
    EXPECT_EQ(by_cam(again, 2)["name"], "pinged");
    EXPECT_TRUE(e2e::poll_until([&] { return by_cam(devices(dev), 2).value("online_status", 0) == 1; }, 30000, 100))
        << devices(dev).dump();
    // The one-channel view once the restarted view has opened.
    EXPECT_TRUE(
        e2e::poll_until([&] { return set("ctrl_list", "set_vo_mode", {{"vo_mode", 0}})["status"] == "00000"; }, 30000, 100));
    EXPECT_EQ(status(dev)["vo_mode"], 0);
    EXPECT_EQ(dev.log().find("onvif-s3cret"), std::string::npos);
    EXPECT_EQ(dev.stop(), 0) << dev.log();
}

// The channel view plays a camera's stream in its colours: each colour bar
// of the keyboard's output has the mean colour ffmpeg decodes from the same
// stream, within a few steps.
TEST(ControllerE2e, TheChannelViewShowsTheCamerasColours) {
    std::string why;
    if (!e2e::private_network_once(&why))
        GTEST_SKIP() << why;
    e2e::Options cam_opt;
    cam_opt.small_picture = true;
    cam_opt.private_network = true;
    cam_opt.start_websvc = false;
    e2e::Device source(cam_opt);
    ASSERT_TRUE(source.start()) << source.log();
    const std::string stream = "rtsp://127.0.0.1:" + std::to_string(source.port("rtsp")) + "/live/av0";
    e2e::FakeCamera cam(e2e::ViscaWay::tcp, "127.0.0.2");
    ASSERT_TRUE(cam.ok());

    e2e::Options opt = e2e::keyboard_on_private_network();
    e2e::Device dev(opt);
    ASSERT_TRUE(dev.start()) << dev.log();
    Json r;
    ASSERT_TRUE(e2e::poll_until(
        [&] {
            r = ctrl(dev, "setinfo",
                     {{"group", "device_list"},
                      {"opt", "add_device"},
                      {"data",
                       {{{"add_type", 0},
                         {"protocol_type", 1},
                         {"name", "bars"},
                         {"visca",
                          {{"ip_addr", "127.0.0.2"}, {"port", cam.port()}, {"transport_protocol", 0}, {"device_addr", 1},
                           {"stream_addr", stream}}}}}}});
            return r["status"] == "00000";
        },
        30000, 200))
        << r.dump();
    r = ctrl(dev, "setinfo", {{"group", "ctrl_list"}, {"opt", "set_ctrl_cam"}, {"data", {{"cam_id", 1}}}});
    ASSERT_EQ(r["status"], "00000") << r.dump();
    // Playing: the output shows pictures of the stream.
    auto shown = [&] {
        const Json d = dev.boardctl({"get", "display"});
        int most = 0;
        for (const Json &v : d.value("vo", Json::array()))
            most = std::max(most, v.value("shown", 0));
        return most;
    };
    ASSERT_TRUE(e2e::poll_until([&] { return shown() > 25; }, 60000, 200)) << dev.log_tail(3000);
    int st = -1;
    dev.boardctl({"set", "display", "snapshot=1"}, &st);
    ASSERT_EQ(st, 0);
    std::string png;
    for (const auto &e : std::filesystem::directory_iterator(dev.root() + "/sim/display"))
        if (e.path().extension() == ".png")
            png = e.path().string();
    ASSERT_FALSE(png.empty());
    const Rgb out = decoded({"-i", png}, dev.root() + "/tmp/out.rgb");
    const Rgb in = decoded({"-rtsp_transport", "tcp", "-i", stream}, dev.root() + "/tmp/in.rgb");
    ASSERT_GT(out.w, 0);
    ASSERT_GT(in.w, 0);
    const auto want = bar_colours(in), got = bar_colours(out);
    ASSERT_GE(want.size(), 7u);
    for (const auto &w : want) {
        double best = 1e9;
        for (const auto &g : got)
            best = std::min(best, std::max({std::abs(w[0] - g[0]), std::abs(w[1] - g[1]), std::abs(w[2] - g[2])}));
        EXPECT_LE(best, 10) << "bar " << w[0] << "," << w[1] << "," << w[2] << " in " << png;
    }
    EXPECT_EQ(dev.stop(), 0);
}

} // namespace

} // namespace controller_e2e_test
