// A box model drives the camera it controls, chosen and commanded through
// /ptzctrl: VISCA over TCP, UDP, VISCA over IP and the USB serial adapter,
// and Pelco-D and Pelco-P on the adapter; a VISCA controller's commands to
// the box reach a Pelco camera translated. (The camera block behind the
// internal serial port takes only forwarded commands, no /ptzctrl ones; the
// VISCA client's own tests drive it.) This program first moves into a
// network namespace of its own: a VISCA-over-IP camera is always reached at
// its standard port, which no other test may hold at the same time.
#include "fixture.h"
#include "netns.h"
#include "pty_line.h"
#include "visca_peer.h"

#include <gtest/gtest.h>

#include <memory>

// The names of this file stay its own: the program compiles its sources together.
namespace ptz_client_e2e_test {

namespace {

using e2e::Bytes;
using e2e::FakeCamera;
using e2e::Json;
using e2e::ViscaPeer;
using e2e::ViscaWay;
using e2e::visca_bytes;
using e2e::visca_hex;

constexpr int kSonyPort = 52381;

class PtzClientE2e : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string why;
        if (!e2e::private_network_once(&why)) {
            skip_ = why;
            return;
        }
        e2e::Options opt;
        opt.product_id = 2;
        opt.small_picture = true; // the camera's wire only
        opt.edits.push_back({"external_setup", [](Json &d) {
                                 // No speed record of its own: the VISCA client asks the
                                 // camera for its maximum speeds.
                                 // A pan factor of 1: the percentages reach the client
                                 // as they were sent.
                                 d["ptz_settings"]["speed_info"]["mode"] = 0;
                                 d["ptz_settings"]["speed_info"]["pan_speed"] = 1;
                                 d["ptz_settings"]["speed_info"]["tilt_speed"] = 1;
                                 d["ptz_settings"]["protocol_list"][8] = {{"ip", "127.0.0.2"}, {"addr", 1}};
                             }});
        dev_ = new e2e::Device(opt);
        usb_ = new e2e::PtyLine(dev_->root(), "ttyUSB0");
        started_ = usb_->ok() && dev_->start();
    }
    static void TearDownTestSuite() {
        if (dev_) {
            EXPECT_EQ(dev_->stop(), 0) << dev_->log();
        }
        delete usb_;
        delete dev_;
        usb_ = nullptr;
        dev_ = nullptr;
    }
    void SetUp() override {
        if (!skip_.empty())
            GTEST_SKIP() << skip_;
        ASSERT_TRUE(started_) << (dev_ ? dev_->log() : "");
    }

    static Json call(const char *option, const Json &body) {
        return dev_->api(std::string("/ptzctrl?option=") + option, body.dump()).json();
    }
    static void choose(const Json &data) {
        const Json r = call("setinfo", {{"group", "client"}, {"opt", "set_client_info"}, {"data", data}});
        ASSERT_EQ(r.value("status", ""), "00000") << data.dump() << r.dump();
    }
    // Mode 1: the client takes its speed limits from the settings and asks
    // the camera nothing before a move.
    static void speed_mode(int mode) {
        const Json r = call("setinfo", {{"group", "client"}, {"opt", "set_ctrl_speed_info"}, {"data", {{"mode", mode}}}});
        ASSERT_EQ(r.value("status", ""), "00000") << r.dump();
    }
    static Json transmit(const std::string &opt, const Json &data, const char *group = "ptz_ctrl") {
        return call("transmit", {{"group", group}, {"opt", opt}, {"data", data}});
    }
    // What the Pelco camera on the adapter got, cut into frames of n bytes.
    static std::vector<Bytes> pelco_frames(size_t want, size_t n) {
        Bytes b = usb_->read_some(want * n, 10000);
        std::vector<Bytes> out;
        for (size_t i = 0; i + n <= b.size(); i += n)
            out.emplace_back(b.begin() + long(i), b.begin() + long(i + n));
        return out;
    }

    static inline e2e::Device *dev_ = nullptr;
    static inline e2e::PtyLine *usb_ = nullptr;
    static inline bool started_ = false;
    static inline std::string skip_;
};

// pan_tilt 50 at a camera whose pan maximum is 24: the speed inquiry, then
// left at 12, over each way the box reaches a VISCA camera.
TEST_F(PtzClientE2e, ViscaCameraDrivenOverEveryWay) {
    const Bytes inquiry = visca_bytes("81 09 06 11 FF");
    const Bytes left12 = visca_bytes("81 01 06 01 0C 00 01 03 FF");
    const Json move = {{"pan_speed", 50}, {"tilt_speed", 0}};
    struct Case {
        const char *what;
        std::function<std::unique_ptr<FakeCamera>()> camera;
        std::function<Json(const FakeCamera &)> settings;
        bool framed;
    } cases[] = {
        {"TCP", [] { return std::make_unique<FakeCamera>(ViscaWay::tcp); },
         [](const FakeCamera &c) {
             return Json{{"protocol", 1}, {"type", 0}, {"ip", "127.0.0.1"}, {"port", c.port()}, {"addr", 1}, {"addr_fix", 0}};
         },
         false},
        {"UDP", [] { return std::make_unique<FakeCamera>(ViscaWay::udp); },
         [](const FakeCamera &c) {
             return Json{{"protocol", 1}, {"type", 1}, {"ip", "127.0.0.1"}, {"port", c.port()}, {"addr", 1}, {"addr_fix", 0}};
         },
         false},
        {"VISCA over IP", [] { return std::make_unique<FakeCamera>(ViscaWay::ip, "127.0.0.2", kSonyPort); },
         [](const FakeCamera &) { return Json{{"protocol", 8}}; }, true},
        {"USB serial", [] { return std::make_unique<FakeCamera>(usb_->master); },
         [](const FakeCamera &) { return Json{{"protocol", 3}, {"baudrate_id", 2}, {"addr", 1}, {"addr_fix", 0}}; },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<FakeCamera> cam = c.camera();
        ASSERT_TRUE(cam->ok());
        cam->set_inquiry("09 06 11", "50 18 17 FF");
        choose(c.settings(*cam));
        const Json r = transmit("pan_tilt", move);
        EXPECT_EQ(r.value("status", ""), "00000") << r.dump();
        ASSERT_TRUE(cam->wait_received(2, 10000));
        std::vector<Bytes> got = cam->received();
        if (c.framed) {
            // The speed inquiry goes out bare, so this camera leaves it
            // unanswered; the move travels in a command header.
            ASSERT_EQ(got.size(), 2u);
            EXPECT_EQ(got[0], inquiry);
            const Bytes &last = got.back();
            ASSERT_EQ(last.size(), 8 + left12.size()) << visca_hex(last);
            EXPECT_EQ(Bytes(last.begin(), last.begin() + 4), visca_bytes("01 00 00 09"));
            EXPECT_EQ(Bytes(last.begin() + 8, last.end()), left12) << visca_hex(last);
        } else {
            EXPECT_EQ(got, (std::vector<Bytes>{inquiry, left12}));
        }
    }
    choose({{"protocol", 0}});
}

// Framed commands number themselves 0 to 255 and round again; a command
// numbered 0xFF is answered like any other.
TEST_F(PtzClientE2e, ViscaOverIpSequenceWraps) {
    FakeCamera cam(ViscaWay::ip, "127.0.0.2", kSonyPort);
    ASSERT_TRUE(cam.ok());
    speed_mode(1);
    choose({{"protocol", 8}});
    const Json stop = {{"pan_speed", 0}, {"tilt_speed", 0}};
    std::vector<int> sequence;
    for (int i = 0; i < 258; ++i) {
        const size_t before = cam.received().size();
        const Json r = transmit("pan_tilt", stop);
        ASSERT_EQ(r.value("status", ""), "00000") << i << r.dump();
        ASSERT_TRUE(cam.wait_received(before + 1));
        const std::vector<Bytes> got = cam.received();
        const Bytes &last = got.back();
        ASSERT_GT(last.size(), 8u);
        sequence.push_back(last[7]);
    }
    std::vector<int> want;
    for (int i = 0; i < 258; ++i)
        want.push_back(i % 256);
    // The first framed message since the client opened is number 0.
    EXPECT_EQ(sequence, want);
    // The client shares the port with the box's own VISCA-over-IP listener,
    // which still answers its controllers.
    ViscaPeer controller(ViscaWay::ip, kSonyPort);
    ASSERT_TRUE(controller.ok());
    EXPECT_NE(controller.ask("81 01 04 07 02 FF"), "");
    choose({{"protocol", 0}});
    speed_mode(0);
}

// What a refusing, silent or missing camera gives, and inquiries: decoded,
// then remembered when the camera stops answering.
TEST_F(PtzClientE2e, SilenceRefusalAndRememberedAnswers) {
    FakeCamera cam(ViscaWay::udp);
    ASSERT_TRUE(cam.ok());
    cam.set_inquiry("09 04 4A", "50 00 00 01 0F FF");
    speed_mode(1);
    choose({{"protocol", 1}, {"type", 1}, {"ip", "127.0.0.1"}, {"port", cam.port()}, {"addr", 1}, {"addr_fix", 0}});
    Json r = transmit("get_shutter", Json::object(), "image");
    EXPECT_EQ(r.value("status", ""), "00000") << r.dump();
    EXPECT_EQ(r["data"].value("shutter", -1), 31) << r.dump();
    EXPECT_EQ(transmit("fly", Json::object()).value("status", ""), "00012");
    cam.set_answer(FakeCamera::Answer::refuse);
    EXPECT_EQ(transmit("gohome", Json::object()).value("status", ""), "00012");

    // Silent now: the last answer stands in. A silent camera over UDP is
    // no lost link: the command still counts as carried out.
    cam.set_answer(FakeCamera::Answer::never);
    cam.set_inquiry("09 04 4A", "FF"); // answered, but nothing to decode
    r = transmit("get_shutter", Json::object(), "image");
    EXPECT_EQ(r["data"].value("shutter", -1), 31) << r.dump();
    EXPECT_EQ(transmit("gohome", Json::object()).value("status", ""), "00000");

    // Nothing listens on that TCP port: the client stays closed.
    choose({{"protocol", 1}, {"type", 0}, {"ip", "127.0.0.1"}, {"port", e2e::free_port()}, {"addr", 1}, {"addr_fix", 0}});
    EXPECT_EQ(transmit("gohome", Json::object()).value("status", ""), "220006");
    choose({{"protocol", 0}});
    speed_mode(0);
}

// Pelco-D and Pelco-P cameras on the adapter: a focus drive is the manual
// focus frame, then the drive itself.
TEST_F(PtzClientE2e, PelcoCamerasOnTheAdapter) {
    const Json far = {{"focus_speed", -3}};
    choose({{"protocol", 4}, {"baudrate_id", 2}, {"addr", 1}});
    usb_->read_some(4096, 200); // whatever earlier cameras left on the line
    Json r = transmit("focus", far);
    EXPECT_EQ(r.value("status", ""), "00000") << r.dump();
    EXPECT_EQ(pelco_frames(2, 7), (std::vector<Bytes>{{0xFF, 0x01, 0x00, 0x2B, 0x00, 0x02, 0x2E},
                                                      {0xFF, 0x01, 0x00, 0x80, 0x00, 0x00, 0x81}}));
    choose({{"protocol", 5}, {"baudrate_id", 2}, {"addr", 1}});
    r = transmit("focus", far);
    EXPECT_EQ(r.value("status", ""), "00000") << r.dump();
    EXPECT_EQ(pelco_frames(2, 8), (std::vector<Bytes>{{0xA0, 0x01, 0x00, 0x2B, 0x00, 0x02, 0xAF, 0x28},
                                                      {0xA0, 0x01, 0x01, 0x00, 0x00, 0x00, 0xAF, 0x00}}));

    // A VISCA controller's pan at its top speeds reaches the Pelco-D camera
    // at the top Pelco speeds.
    choose({{"protocol", 4}, {"baudrate_id", 2}, {"addr", 1}});
    ViscaPeer peer(ViscaWay::udp, dev_->port("external_setup/visca/udp_port"));
    ASSERT_TRUE(peer.ok());
    peer.ask("81 01 06 01 18 14 01 03 FF");
    EXPECT_EQ(pelco_frames(1, 7), (std::vector<Bytes>{{0xFF, 0x01, 0x00, 0x04, 0x3F, 0x3F, 0x83}}));
    choose({{"protocol", 0}});
}

} // namespace

} // namespace ptz_client_e2e_test
