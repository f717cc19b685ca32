// vidcore's bridge chips on the simulated board: what a box reports of its
// input, the rate lines and SDI transmitters following the formats, and the
// posts to the chip services. The board clock runs ten times fast, so the
// manager's 2 s polls pass quickly; every wait is for a state.
#include "fixture.h"
#include "netns.h"
#include "time_scale.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The names of this file stay its own: the program compiles its sources together.
namespace bridge_e2e_test {

namespace {

using e2e::Json;

bool eventually(const std::function<bool()> &fn, int timeout_ms) {
    return e2e::poll_until(fn, e2e::scaled_ms(timeout_ms), 100);
}

e2e::Options fast_board(int product) {
    e2e::Options opt;
    opt.product_id = product;
    opt.small_picture = true;
    opt.board = {{"clock", {{"mode", "scaled"}, {"factor", 10}}}};
    return opt;
}

Json input_info(const e2e::Device &dev) {
    return dev.api("/video?option=getinfo", R"({"group":"hdmi","opt":"get_input_info"})").json()["data"];
}

bool set_video_in(const e2e::Device &dev, const std::vector<std::string> &kv) {
    std::vector<std::string> args = {"set", "video_in"};
    args.insert(args.end(), kv.begin(), kv.end());
    int status = -1;
    dev.boardctl(args, &status);
    return status == 0;
}

// The trace entries of one model whose key is `key`, in order.
std::vector<std::string> trace_values(const e2e::Device &dev, const std::string &model, const std::string &key) {
    std::vector<std::string> out;
    const Json t = dev.boardctl({"trace", model});
    for (const Json &e : t.is_array() ? t : Json::array())
        if (e.value("key", "") == key)
            out.push_back(e.value("value", ""));
    return out;
}

} // namespace

// HDMI box 2: the receiver's format and audio through "get_input_info", a
// format the box cannot take, and a pulled cable.
TEST(BridgeE2E, HdmiBoxReportsItsInput) {
    e2e::Device dev(fast_board(2));
    ASSERT_TRUE(dev.start());
    ASSERT_TRUE(set_video_in(dev, {"format=1080p59.94", "audio=48000"}));
    Json in;
    ASSERT_TRUE(eventually(
        [&] {
            in = input_info(dev);
            return in.value("desc", "") == "1080p59.94";
        },
        20000))
        << in.dump();
    EXPECT_EQ(in["hdmi_signal"], 1);
    EXPECT_EQ(in["width"], 1920);
    EXPECT_EQ(in["height"], 1080);
    EXPECT_NEAR(in["framerate"].get<double>(), 59.94, 0.01);
    EXPECT_EQ(in["audio_signal"], 48000);
    EXPECT_EQ(in["fix"], 0);

    ASSERT_TRUE(set_video_in(dev, {"format=2160p50"}));
    EXPECT_TRUE(eventually([&] { return (in = input_info(dev)).value("desc", "") == "Not Support"; }, 20000))
        << in.dump();

    ASSERT_TRUE(set_video_in(dev, {"format=none"}));
    EXPECT_TRUE(eventually([&] { return (in = input_info(dev)).value("hdmi_signal", -1) == 0; }, 20000))
        << in.dump();
    EXPECT_EQ(dev.stop(), 0);
}

// Product 24: the HDMI chip service's VIC 98 report drives the rate lines
// to class 4 (298, 301 high, 303 low), and the same class again writes
// nothing.
TEST(BridgeE2E, Product24RateLinesFollowTheReportedVic) {
    e2e::Device dev(fast_board(24));
    ASSERT_TRUE(dev.start());
    ASSERT_TRUE(set_video_in(dev, {"format=1080p60"}));
    ASSERT_TRUE(eventually([&] { return input_info(dev).value("hdmi_signal", 0) == 1; }, 20000));
    const Json report = {{"group", "hdmi"},
                         {"opt", "set_source_videoinfo"},
                         {"data", {{"vic", 98}, {"width", 4096}, {"height", 2160}, {"fps", 24}, {"hdmi_signal", 1}}}};
    const auto writes = [&] {
        std::string s;
        const Json t = dev.boardctl({"trace", "gpio"});
        for (const Json &e : t.is_array() ? t : Json::array())
            for (int line : {298, 301, 303})
                if (e.value("key", "") == "gpio" + std::to_string(line) + "/value")
                    s += std::to_string(line) + "=" + e.value("value", "") + " ";
        return s;
    };
    const std::string before = writes();
    EXPECT_EQ(dev.api("/video?option=setinfo", report.dump()).status, 200);
    EXPECT_EQ(dev.api("/video?option=setinfo", report.dump()).status, 200);
    const std::string after = writes();
    ASSERT_EQ(after.compare(0, before.size(), before), 0) << after;
    EXPECT_EQ(after.substr(before.size()), "298=1 301=1 303=0 ");
    const Json gpio = dev.boardctl({"get", "gpio"});
    EXPECT_EQ(e2e::Device::gpio_level(gpio, 298), 1);
    EXPECT_EQ(e2e::Device::gpio_level(gpio, 301), 1);
    EXPECT_EQ(e2e::Device::gpio_level(gpio, 303), 0);
    EXPECT_EQ(dev.stop(), 0);
}

// Camera 0: once the receiver saw its stable polls, the GV7700 is set for
// the output format once (1080p60, level A); a lost PLL lock resets it
// again. The source is plugged in once the device has started: the media
// core's clock step resets the output chips, and on the scaled board clock
// a source present from the start could lock before that step on a busy
// machine.
TEST(BridgeE2E, CameraConfiguresTheSdiTransmitterOnceTheInputIsStable) {
    e2e::Options opt = fast_board(0);
    opt.board["chips"] = Json::array({{{"type", "lt8619c"}, {"pll_lock", false}}});
    opt.edits.push_back({"video_setup", [](Json &v) {
                             for (Json &o : v["vo"])
                                 o["sdimode"] = 1;
                         }});
    e2e::Device dev(opt);
    ASSERT_TRUE(dev.start());
    ASSERT_TRUE(eventually([&] { return dev.log().find("mppcore_start SUCCESS") != std::string::npos; }, 30000));
    int plugged = -1;
    dev.boardctl({"set", "lt8619c", "pll_lock=1"}, &plugged);
    ASSERT_EQ(plugged, 0);
    std::vector<std::string> level;
    ASSERT_TRUE(eventually(
        [&] {
            level = trace_values(dev, "gv7700", "reg 0x000a");
            return !level.empty();
        },
        30000));
    EXPECT_EQ(level.front(), "0xcb89");
    const Json regs = dev.boardctl({"get", "gv7700"});
    std::this_thread::sleep_for(std::chrono::milliseconds(e2e::scaled_ms(1500)));
    EXPECT_EQ(trace_values(dev, "gv7700", "reg 0x000a").size(), 1u) << regs.dump();

    // The model's own count: the board's trace is bounded, and on a busy
    // machine its older entries leave as new ones come.
    auto resets_now = [&] { return dev.boardctl({"get", "gv7700"}).value("resets", -1LL); };
    const long long resets = resets_now();
    ASSERT_GE(resets, 0);
    int status = -1;
    dev.boardctl({"set", "lt8619c", "pll_lock=0"}, &status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(eventually([&] { return resets_now() > resets; }, 30000));
    EXPECT_EQ(dev.stop(), 0);
}

// The board times of the entries of one model with this key (and value).
std::vector<long long> trace_times(const e2e::Device &dev, const std::string &model, const std::string &key,
                                   const std::string &value = "") {
    std::vector<long long> out;
    const Json t = dev.boardctl({"trace", model});
    for (const Json &e : t.is_array() ? t : Json::array())
        if (e.value("key", "") == key && (value.empty() || e.value("value", "") == value))
            out.push_back(e.value("t_ms", -1LL));
    return out;
}

// SDI box 9 as an encoder: a locked input takes the TTL-to-MIPI bridge to
// its running states, and the transmitter is configured once, on the sixth
// stable 2 s pass after the bridge was rebuilt; a new format and a lock
// lost and found again rebuild and configure it once more.
TEST(BridgeE2E, SdiBoxBringsUpTheBridgeOnALockedInput) {
    e2e::Device dev(fast_board(9));
    ASSERT_TRUE(dev.start());
    ASSERT_TRUE(set_video_in(dev, {"format=1080p60"}));
    ASSERT_TRUE(eventually(
        [&] {
            const std::string log = dev.log();
            return log.find("RxState = 0x06") != std::string::npos && log.find("TxState = 0x05") != std::string::npos;
        },
        30000));
    EXPECT_EQ(dev.boardctl({"get", "lt9211c"}).value("mipi_on", false), true);
    std::vector<std::string> level;
    ASSERT_TRUE(eventually(
        [&] {
            level = trace_values(dev, "gv7700", "reg 0x000a");
            return !level.empty();
        },
        60000));
    std::this_thread::sleep_for(std::chrono::milliseconds(e2e::scaled_ms(1500)));
    EXPECT_EQ(trace_values(dev, "gv7700", "reg 0x000a").size(), 1u);
    Json in = input_info(dev);
    EXPECT_EQ(in.value("desc", ""), "1080p60") << in.dump();
    EXPECT_EQ(in["hdmi_signal"], 1);
    // The configuration followed the bridge's last reset by six passes.
    const auto configured_after_rebuild = [&] {
        const std::vector<long long> rebuilt = trace_times(dev, "gpio", "gpio296/value", "0");
        const std::vector<long long> configured = trace_times(dev, "gv7700", "reg 0x000a");
        return rebuilt.empty() || configured.empty() ? -1 : configured.back() - rebuilt.back();
    };
    EXPECT_GE(configured_after_rebuild(), 6 * 2000);

    ASSERT_TRUE(set_video_in(dev, {"format=720p50"}));
    EXPECT_TRUE(eventually([&] { return trace_values(dev, "gv7700", "reg 0x000a").size() == 2; }, 60000));
    EXPECT_GE(configured_after_rebuild(), 6 * 2000);
    ASSERT_TRUE(set_video_in(dev, {"format=none"}));
    EXPECT_TRUE(eventually([&] { return input_info(dev).value("hdmi_signal", -1) == 0; }, 20000));
    ASSERT_TRUE(set_video_in(dev, {"format=720p50"}));
    EXPECT_TRUE(eventually([&] { return trace_values(dev, "gv7700", "reg 0x000a").size() == 3; }, 60000));
    EXPECT_GE(configured_after_rebuild(), 6 * 2000);
    EXPECT_EQ(dev.stop(), 0);
}

namespace {

// A service stand-in on loopback that keeps every POST it is sent.
class RecordingServer {
  public:
    explicit RecordingServer(int port) {
        srv_.Post(R"(/.*)", [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard<std::mutex> lk(mu_);
            std::string q;
            for (const auto &p : req.params)
                q += (q.empty() ? "?" : "&") + p.first + "=" + p.second;
            posts_.push_back(req.path + q + " " + req.body);
            res.set_content("{}", "application/json");
        });
        bound_ = srv_.bind_to_port("127.0.0.1", port);
        if (bound_)
            th_ = std::thread([this] { srv_.listen_after_bind(); });
    }
    ~RecordingServer() {
        srv_.stop();
        if (th_.joinable())
            th_.join();
    }
    bool bound() const { return bound_; }
    // The posts whose path starts with `prefix`.
    std::vector<std::string> posts(const std::string &prefix = "/") {
        std::lock_guard<std::mutex> lk(mu_);
        std::vector<std::string> out;
        for (const std::string &p : posts_)
            if (p.compare(0, prefix.size(), prefix) == 0)
                out.push_back(p);
        return out;
    }

  private:
    httplib::Server srv_;
    std::thread th_;
    bool bound_ = false;
    std::mutex mu_;
    std::vector<std::string> posts_;
};

} // namespace

// A camera with the auxiliary chip posts the HDMI chip service's start with
// the stored EDID mode to the device's web port when its thread starts; the
// output modes stop and start it again.
TEST(BridgeE2E, HdmiChipServicePostsFollowTheOutputMode) {
    e2e::Options opt = fast_board(0);
    opt.start_websvc = false;
    opt.edits.push_back({"product_setup", [](Json &p) { p["aux_i2c_bus"] = 3; }});
    opt.edits.push_back({"video_setup", [](Json &v) { v["gsv2001"]["edid_mode"] = 2; }});
    e2e::Device dev(opt);
    RecordingServer service(dev.http_port());
    ASSERT_TRUE(service.bound());
    ASSERT_TRUE(dev.start());
    const std::string path = "/gsv2001?login_check_flag=1&option=setinfo ";
    const std::string start = path + R"({"group":"gsv2001","opt":"start_gsv2001","data":{"edid_mode":2,"input_source":0}})";
    const std::string stop = path + R"({"group":"gsv2001","opt":"stop_gsv2001"})";
    ASSERT_TRUE(eventually([&] { return !service.posts("/gsv2001").empty(); }, 20000));
    EXPECT_EQ(service.posts("/gsv2001").front(), start);

    const auto lowpower = [&](int mode) {
        const Json body = {{"group", "syscontrol"}, {"opt", "set_lowpower_info"}, {"data", {{"lowpower_mode", mode}}}};
        return dev.api("/system?option=setinfo", body.dump()).json().value("status", "");
    };
    const size_t before = service.posts("/gsv2001").size();
    EXPECT_EQ(lowpower(2), "00000");
    EXPECT_EQ(lowpower(1), "00000");
    std::vector<std::string> posts = service.posts("/gsv2001");
    ASSERT_EQ(posts.size(), before + 2);
    EXPECT_EQ(posts[before], stop);
    EXPECT_EQ(posts[before + 1], start);
    EXPECT_EQ(dev.stop(), 0);
}

// Inside a private network namespace, where the fixed ports are the test's:
// product 10 with the loop-out chip tells the loop-out service on 8631 its
// output at the start and after a changed switch (the output with a restart
// of the HDMI chip service's output on the web port); without the
// auxiliary chip an output mode goes to port 80.
TEST(BridgeE2E, LoopOutServiceAndPort80PostsInAPrivateNetwork) {
    std::string why;
    if (!e2e::private_network_once(&why))
        GTEST_SKIP() << why;
    e2e::Options opt = fast_board(10);
    opt.start_websvc = false;
    opt.private_network = true;
    // Without the auxiliary chip, which product 10 otherwise has on bus 3.
    opt.edits.push_back({"product_setup", [](Json &p) {
                             p["loop_out_chip"] = 1;
                             p["aux_i2c_bus"] = -1;
                         }});
    opt.edits.push_back({"video_setup", [](Json &v) { v["vo"][0]["loop_out_switch"] = 1; }});
    e2e::Device dev(opt);
    RecordingServer loop_out(8631), port80(80), web(dev.http_port());
    ASSERT_TRUE(loop_out.bound() && port80.bound() && web.bound());
    ASSERT_TRUE(dev.start());
    const std::string restart =
        R"(/gsv2001?login_check_flag=1&option=setinfo {"group":"gsv2001","opt":"restart_gsv2001_output"})";
    EXPECT_EQ(loop_out.posts(), (std::vector<std::string>{"/lt8631ux_output ", "/lt8631ux_loopout "}));
    EXPECT_EQ(web.posts("/gsv2001"), std::vector<std::string>{restart});

    Json r = dev.setinfo("/video", {{"group", "hdmi"}, {"opt", "set_output_info"}, {"data", {{"loop_out_switch", 0}}}});
    EXPECT_EQ(r.value("status", ""), "00000") << r.dump();
    EXPECT_EQ(loop_out.posts().size(), 3u);
    EXPECT_EQ(loop_out.posts().back(), "/lt8631ux_output ");
    EXPECT_EQ(web.posts("/gsv2001"), (std::vector<std::string>{restart, restart}));

    const Json mode0 = {{"group", "syscontrol"}, {"opt", "set_lowpower_info"}, {"data", {{"lowpower_mode", 0}}}};
    EXPECT_EQ(dev.api("/system?option=setinfo", mode0.dump()).json().value("status", ""), "00000");
    EXPECT_EQ(port80.posts(), std::vector<std::string>{R"(/gsv2001?login_check_flag=1&option=setinfo {"group":"gsv2001","opt":"start_gsv2001","data":{"edid_mode":0,"input_source":0}})"});
    EXPECT_EQ(dev.stop(), 0);
}

// The KX480 camera board with sdi_direct, in the output mode that powers its
// SDI output: the bit-banged GS2972 gets its level once for the output's
// class and level, and again only when they change. Its start posts the
// output mode to port 80: in the private network. The board carries no
// stepper mechanics: their lens pulse line, 228, is the transmitter bus's
// data line here, and a lens step in the middle of a frame would turn the
// register written into another.
TEST(BridgeE2E, Kx480TransmitterConfiguredOncePerClassAndLevel) {
    std::string why;
    if (!e2e::private_network_once(&why))
        GTEST_SKIP() << why;
    e2e::Options opt = fast_board(1);
    opt.private_network = true;
    opt.board["chips"] = Json::array({{{"type", "gs2972"}}});
    opt.board["ptz_mechanics"] = false;
    opt.edits.push_back({"product_setup", [](Json &p) {
                             p["kx480_board"] = 1;
                             p["sdi_direct"] = 1;
                         }});
    opt.edits.push_back({"system_setup", [](Json &s) { s["lowpower_mode"]["mode_id"] = 1; }});
    e2e::Device dev(opt);
    ASSERT_TRUE(dev.start());
    ASSERT_TRUE(eventually([&] { return !trace_values(dev, "gs2972", "reg 0x000a").empty(); }, 30000));
    std::this_thread::sleep_for(std::chrono::milliseconds(e2e::scaled_ms(1000)));
    EXPECT_EQ(trace_values(dev, "gs2972", "reg 0x000a").size(), 1u);

    const Json r = dev.setinfo("/video", {{"group", "hdmi"}, {"opt", "set_output_info"}, {"data", {{"format", "1080p60"}}}});
    EXPECT_EQ(r.value("status", ""), "00000") << r.dump();
    ASSERT_TRUE(eventually([&] { return trace_values(dev, "gs2972", "reg 0x000a").size() == 2; }, 30000));
    std::this_thread::sleep_for(std::chrono::milliseconds(e2e::scaled_ms(1000)));
    EXPECT_EQ(trace_values(dev, "gs2972", "reg 0x000a").size(), 2u);
    EXPECT_EQ(dev.stop(), 0);
}

// SDI box 9 as a decoder: the media player's output asks for the SDI
// transmitter, which is configured once the receiver's five polls end
// stable.
TEST(BridgeE2E, SdiBoxDecoderConfiguresTheTransmitterForThePlayersOutput) {
    e2e::Options opt = fast_board(9);
    opt.edits.push_back({"product_setup", [](Json &p) { p["workmode_id"] = 1; }});
    e2e::Device dev(opt);
    ASSERT_TRUE(dev.start());
    ASSERT_TRUE(eventually([&] { return !trace_values(dev, "gv7700", "reg 0x000a").empty(); }, 30000));
    std::this_thread::sleep_for(std::chrono::milliseconds(e2e::scaled_ms(1500)));
    EXPECT_EQ(trace_values(dev, "gv7700", "reg 0x000a").size(), 1u);
    EXPECT_NE(dev.log().find("SDIREC_GV7700_RST_High"), std::string::npos);
    EXPECT_EQ(dev.stop(), 0);
}

// Input chips that are not there: the boxes report no signal, and the API
// and the shutdown go on as ever.
TEST(BridgeE2E, MissingInputChipsLeaveNoSignalAndTheApiGoesOn) {
    struct Case {
        int product;
        const char *chip;
    } cases[] = {{2, "lt6911uxc"}, {9, "gv7601"}};
    for (const Case &c : cases) {
        e2e::Options opt = fast_board(c.product);
        opt.board["chips"] = Json::array({{{"type", c.chip}, {"fitted", false}}});
        e2e::Device dev(opt);
        ASSERT_TRUE(dev.start()) << c.chip;
        ASSERT_TRUE(set_video_in(dev, {"format=1080p60"}));
        std::this_thread::sleep_for(std::chrono::milliseconds(e2e::scaled_ms(1000)));
        const Json in = input_info(dev);
        EXPECT_EQ(in.value("hdmi_signal", -1), 0) << c.chip << " " << in.dump();
        EXPECT_EQ(dev.stop(), 0) << c.chip;
    }
}

} // namespace bridge_e2e_test
