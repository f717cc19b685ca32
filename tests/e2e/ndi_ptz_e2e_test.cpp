// NDI receivers steering the device through metadata on its NDI source,
// inside a private network namespace: ndi-peer sends ntk_ptz_* elements and
// image-control requests; a PTZ camera model moves, stores and recalls,
// changes its image and answers, and its tally lamp shows the receivers'
// tally; a box hands the commands, and on product 10 the tally, to the
// VISCA camera it drives.
#include "child.h"
#include "fixture.h"
#include "netns.h"
#include "ptz_pose.h"
#include "visca_peer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>

// The names of this file stay its own: the program compiles its sources together.
namespace ndi_ptz_e2e_test {

namespace {

using e2e::Bytes;
using e2e::FakeCamera;
using e2e::Json;
using e2e::ViscaWay;
using e2e::visca_bytes;
using e2e::visca_hex;

const char *kName = "E2E-NDI-PTZ";

class NdiPtzE2e : public ::testing::Test {
  protected:
    static e2e::Options with_source(e2e::Options o) {
        o.edits.push_back({"ndi_setup", [](Json &d) { d["ndi"]["machinename"] = kName; }});
        return o;
    }
    // Starts the device and waits until a receiver gets its source (the
    // sender starts some seconds after the device).
    void start(e2e::Options o) {
        std::string why;
        if (!e2e::private_network_once(&why)) {
            GTEST_SKIP() << why;
        }
        dev_ = std::make_unique<e2e::Device>(with_source(std::move(o)));
        ASSERT_TRUE(dev_->start());
        dir_ = dev_->root() + "/ndi-peer";
        mkdir(dir_.c_str(), 0755);
        ASSERT_TRUE(e2e::poll_until([&] { return receive({}, 1).ok; }, 90000, 500)) << dev_->log();
    }
    void TearDown() override {
        if (dev_) {
            EXPECT_EQ(dev_->stop(), 0) << dev_->log();
        }
    }

    struct Received {
        bool ok = false;
        std::vector<std::string> lines; // metadata texts from the device
    };
    // ndi-peer on the source for `seconds`, sending the texts. Finding the
    // source counts against that time, so it grows with the time scale.
    Received receive(const std::vector<std::string> &texts, int seconds) {
        const std::string meta = dir_ + "/" + std::to_string(runs_++) + ".meta";
        std::vector<std::string> argv = {NDI_PEER_BIN, "recv", kName, "--seconds",
                                         std::to_string(e2e::scaled_ms(seconds * 1000) / 1000.0), "--metadata", meta};
        for (const std::string &t : texts) {
            argv.push_back("--send");
            argv.push_back(t);
        }
        std::string out;
        Received r;
        const int status = e2e::run_program(argv, &out, {}, e2e::scaled_ms(seconds * 1000 + 30000));
        std::istringstream in(e2e::slurp(meta));
        for (std::string line; std::getline(in, line);)
            r.lines.push_back(line);
        // Pictures came; or, sending, the source answered with its own
        // metadata and every text went out: on a busy machine the second
        // can pass before the first picture.
        r.ok = status == 0 || (!texts.empty() && !r.lines.empty() && out.find("not sent") == std::string::npos &&
                               out.find("connection lost") == std::string::npos);
        return r;
    }
    static bool has(const Received &r, const std::string &text) {
        for (const std::string &l : r.lines)
            if (l == text)
                return true;
        return false;
    }
    // A receiver that stays on the source with this tally until it is
    // stopped (or the test ends).
    std::unique_ptr<e2e::Child> hold_tally(const char *tally) {
        auto c = std::make_unique<e2e::Child>();
        e2e::ChildOptions co;
        co.pipe_out = false;
        EXPECT_TRUE(c->start({NDI_PEER_BIN, "recv", kName, "--seconds", "3600", "--tally", tally}, co));
        return c;
    }
    // Starts box product `product` driving a fake VISCA camera over UDP,
    // address 1; null when a fatal failure or a skip ended the test. Its
    // picture is small: what reaches the camera is looked at.
    std::unique_ptr<FakeCamera> start_box(int product) {
        e2e::Options o;
        o.product_id = product;
        o.small_picture = true;
        start(o);
        if (IsSkipped() || HasFatalFailure())
            return nullptr;
        auto cam = std::make_unique<FakeCamera>(ViscaWay::udp);
        EXPECT_TRUE(cam->ok());
        if (!cam->ok())
            return nullptr;
        drive(*cam);
        if (HasFatalFailure())
            return nullptr;
        return cam;
    }
    // Points the box's PTZ control at the camera: VISCA over UDP, address 1.
    void drive(const FakeCamera &cam) {
        auto call = [&](const Json &body) { return dev_->api("/ptzctrl?option=setinfo", body.dump()).json(); };
        ASSERT_EQ(call({{"group", "client"}, {"opt", "set_ctrl_speed_info"}, {"data", {{"mode", 1}}}}).value("status", ""),
                  "00000");
        ASSERT_EQ(call({{"group", "client"},
                        {"opt", "set_client_info"},
                        {"data",
                         {{"protocol", 1}, {"type", 1}, {"ip", "127.0.0.1"}, {"port", cam.port()}, {"addr", 1}, {"addr_fix", 0}}}})
                      .value("status", ""),
                  "00000");
    }
    Json get(const char *path, const char *group, const char *opt) {
        return dev_->api(std::string("/") + path + "?option=getinfo", Json{{"group", group}, {"opt", opt}}.dump())
            .json();
    }

    std::unique_ptr<e2e::Device> dev_;
    std::string dir_;
    int runs_ = 0;
};

std::string image_request(const std::string &id, const std::string &opt, const std::string &data = "{}") {
    return "<talvenor_image_control version=\"1\">{\"request_id\":\"" + id + "\",\"opt\":\"" + opt +
           "\",\"data\":" + data + "}</talvenor_image_control>";
}

// Pans at full speed (3.0 clamped) and stops, the position kept as preset 7
// and recalled; zoom in upper case and a zoom speed outside [-1, 1] that
// stops; manual focus; garbage that the metadata thread survives; the
// recording status and image-control replies; the manual white balance and
// exposure written to the camera.
TEST_F(NdiPtzE2e, CameraModelFollowsTheReceiver) {
    start(e2e::ptz_camera(0));
    if (IsSkipped() || HasFatalFailure())
        return;
    const e2e::PtzPose home = e2e::ptz_at_rest(*dev_);
    ASSERT_TRUE(home.ok);

    // Garbage first: JSON instead of XML, broken XML, wrong-case attributes.
    Received r = receive({R"({"ntk_ptz_pan_tilt_speed":{"pan_speed":1}})", "<ntk_ptz_zoom_speed zoom_speed=\"1\"",
                          "<ntk_ptz_pan_tilt_speed PAN_SPEED=\"1\"/>",
                          "<ntk_ptz_pan_tilt_speed pan_speed=\"3.0\" tilt_speed=\"0\"/>"},
                         2);
    ASSERT_TRUE(r.ok);
    ASSERT_TRUE(e2e::poll_until([&] { return std::abs(e2e::ptz_pose(*dev_).pan - home.pan) > 500; },
                                30000, 100))
        << dev_->log();
    ASSERT_TRUE(receive({"<ntk_ptz_pan_tilt_speed pan_speed=\"0\" tilt_speed=\"0\"/>"}, 1).ok);
    const e2e::PtzPose stopped = e2e::ptz_at_rest(*dev_);
    ASSERT_TRUE(stopped.ok);
    EXPECT_GT(std::abs(stopped.pan - home.pan), 500);

    // Kept as preset 7, moved away the other way, recalled.
    ASSERT_TRUE(receive({"<ntk_ptz_store_preset index=\"7\"/>",
                         "<ntk_ptz_pan_tilt_speed pan_speed=\"-1\" tilt_speed=\"0\"/>"},
                        1)
                    .ok);
    // Stopped once it has gone: the receiver's second may pass while the
    // command still waits for the processor.
    ASSERT_TRUE(e2e::poll_until([&] { return std::abs(e2e::ptz_pose(*dev_).pan - stopped.pan) > 500; },
                                30000, 100))
        << dev_->log();
    ASSERT_TRUE(receive({"<ntk_ptz_pan_tilt_speed pan_speed=\"0\" tilt_speed=\"0\"/>"}, 1).ok);
    const e2e::PtzPose away = e2e::ptz_at_rest(*dev_);
    ASSERT_NE(away.pan, stopped.pan);
    ASSERT_TRUE(receive({"<ntk_ptz_recall_preset index=\"7\"/>"}, 1).ok);
    EXPECT_TRUE(e2e::poll_until([&] { return std::abs(e2e::ptz_pose(*dev_).pan - stopped.pan) <= 50; },
                                30000, 100))
        << e2e::ptz_pose(*dev_).pan << " for " << stopped.pan;

    // Zoom in, named in upper case; 1.5 stops it.
    const int zoom0 = e2e::ptz_at_rest(*dev_).zoom;
    ASSERT_TRUE(receive({"<NTK_PTZ_ZOOM_SPEED zoom_speed=\"0.5\"/>"}, 1).ok);
    EXPECT_TRUE(e2e::poll_until([&] { return e2e::ptz_pose(*dev_).zoom != zoom0; }, 30000, 100));
    ASSERT_TRUE(receive({"<ntk_ptz_zoom_speed zoom_speed=\"1.5\"/>"}, 1).ok);
    EXPECT_TRUE(e2e::ptz_at_rest(*dev_).ok);

    // Manual focus in any case switches the focus mode first.
    ASSERT_TRUE(receive({"<ntk_ptz_focus mode=\"MaNuAl\"/>"}, 1).ok);
    EXPECT_TRUE(e2e::poll_until(
        [&] { return get("ptz", "ptz", "get_focusmode")["data"].value("selected_id", -1) == 1; },
        10000, 100));

    // The SD card goes in (a folder the mount table names); the record
    // task list shows it under the storage table's name.
    std::ofstream(dev_->root() + "/proc/mounts", std::ios::app) << "/dev/sdcard /mnt/sdcard ext4 rw,relatime 0 0\n";
    Json card;
    ASSERT_TRUE(e2e::poll_until(
        [&] {
            const Json list = get("record", "record", "get_task_list");
            if (list.contains("data") && list["data"].is_array())
                for (const Json &t : list["data"])
                    if (t.contains("storageInfo") && t["storageInfo"].value("index", -1) == 0 &&
                        t["storageInfo"].value("status", 0) == 1)
                        card = t["storageInfo"];
            return card.is_object();
        },
        30000, 200))
        << get("record", "record", "get_task_list").dump();

    // Replies, in the order asked.
    const std::string long_id(129, 'a');
    r = receive({"<ntk_ptz_recording action=\"get_storage\"/>", "<ntk_ptz_recording action=\"is_recording\"/>",
                 image_request(long_id, "get_iris"),
                 "<talvenor_image_control version=\"1\">{\"request_id\":\"x\",\"opt\":\"get_iris\"}</talvenor_image_control>",
                 "<ntk_ptz_white_balance mode=\"manual\" red=\"0.5\" blue=\"0.2\"/>",
                 "<ntk_ptz_exposure mode=\"manual\" value=\"0.5\" gain=\"1\" shutter=\"0.25\"/>",
                 image_request("ok-1", "get_rgain")},
                3);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(has(r, R"(<{"ntk_ptz_recording":{"action":"get_status","status":0}}/>)"));
    // The card's sizes, in KiB (its free space is the host's, which moves).
    Json storage;
    for (const std::string &l : r.lines)
        if (l.rfind(R"(<{"ntk_ptz_recording":{"action":"get_storage")", 0) == 0)
            storage = Json::parse(l.substr(1, l.size() - 3), nullptr, false);
    ASSERT_TRUE(storage.is_object()) << ::testing::PrintToString(r.lines);
    EXPECT_EQ(storage["ntk_ptz_recording"].value("total_size", int64_t(-1)),
              card.value("totalspace", int64_t(0)) * 1024)
        << storage.dump() << card.dump();
    EXPECT_GT(storage["ntk_ptz_recording"].value("free_size", int64_t(0)), 0) << storage.dump();
    EXPECT_TRUE(has(r, "<talvenor_image_response version=\"1\">{\"status\":\"00003\",\"rsp\":\"invalid request_id\","
                       "\"data\":{},\"request_id\":\"\",\"opt\":\"get_iris\"}</talvenor_image_response>"));
    EXPECT_TRUE(has(r, "<talvenor_image_response version=\"1\">{\"status\":\"00003\",\"rsp\":\"invalid NDI image "
                       "request\",\"data\":{},\"request_id\":\"x\",\"opt\":\"get_iris\"}</talvenor_image_response>"));
    // The camera module's own reply passes through, its key order too.
    EXPECT_TRUE(has(r, "<talvenor_image_response version=\"1\">{\"rsp\":\"succeed\",\"status\":\"00000\","
                       "\"data\":{\"gain\":128},\"request_id\":\"ok-1\",\"opt\":\"get_rgain\"}</talvenor_image_response>"))
        << ::testing::PrintToString(r.lines) << dev_->log();

    const Json wb = get("camera", "camera", "get_white_balance_info");
    EXPECT_EQ(wb["data"].value("rgain", -1), 128) << wb.dump();
    EXPECT_EQ(wb["data"].value("bgain", -1), 51) << wb.dump();
    const Json ex = get("camera", "camera", "get_exposure_info");
    ASSERT_TRUE(ex.contains("data")) << ex.dump();
    EXPECT_EQ(ex["data"].value("gain", -1), 16) << ex.dump();
    const int n = int(ex["data"]["shutter"]["shutter_list"].size());
    EXPECT_EQ(ex["data"]["shutter"].value("selected_id", -1), int(std::lround((n - 1) * 0.25f))) << ex.dump();
    EXPECT_EQ(get("ptz", "ptz", "get_aperture")["data"].value("selected_id", -1), 6);
}

// A box hands the pan/tilt speed and the position query to its VISCA
// camera; image control is refused there.
TEST_F(NdiPtzE2e, BoxForwardsToItsViscaCamera) {
    const std::unique_ptr<FakeCamera> box_camera = start_box(2);
    if (!box_camera)
        return;
    FakeCamera &cam = *box_camera;

    Received r = receive({"<ntk_ptz_pan_tilt_speed pan_speed=\"1\" tilt_speed=\"0\"/>",
                          "<ntk_ptz_position action=\"get_position\"/>", image_request("b-1", "get_iris")},
                         2);
    ASSERT_TRUE(r.ok);
    ASSERT_TRUE(cam.wait_received(2, e2e::scaled_ms(10000)));
    // Left at the client's scaled step (pan factor and maximum of the speed
    // settings), then the position inquiry, always to camera 1.
    EXPECT_EQ(cam.received(), (std::vector<Bytes>{visca_bytes("81 01 06 01 05 01 01 03 FF"), visca_bytes("81 09 06 13 FF")}));
    EXPECT_TRUE(has(r, "<talvenor_image_response version=\"1\">{\"status\":\"00004\",\"rsp\":\"image control requires "
                       "a camera product\",\"data\":{},\"request_id\":\"b-1\",\"opt\":\"get_iris\"}</talvenor_image_response>"))
        << ::testing::PrintToString(r.lines);
}

// The tally lamp of a pan/tilt camera in NDI tally mode shows what its
// receivers ask for together: red on program, green on preview, dark when
// none has it on either.
TEST_F(NdiPtzE2e, CameraTallyLampShowsTheReceiversTally) {
    e2e::Options o;
    o.product_id = 0;
    o.small_picture = true; // the lamp's lines, not the picture
    o.edits.push_back({"ndi_setup", [](Json &d) { d["sysinfo"]["switch"] = 1; }});
    o.edits.push_back(
        {"system_setup", [](Json &d) { d["tally_led"] = {{"switch", 1}, {"mode_id", 2}, {"color_id", 0}}; }});
    start(o);
    if (IsSkipped() || HasFatalFailure())
        return;
    // The lamp's pair of lines on this model: 39 lights red, 37 green.
    Json gpio;
    auto lamp = [&](int red, int green) {
        return e2e::poll_until(
            [&] {
                gpio = dev_->boardctl({"get", "gpio"});
                return e2e::Device::gpio_level(gpio, 39) == red && e2e::Device::gpio_level(gpio, 37) == green;
            },
            30000, 200);
    };
    EXPECT_TRUE(lamp(0, 0)) << gpio.dump();

    auto program = hold_tally("program");
    EXPECT_TRUE(lamp(1, 0)) << gpio.dump() << dev_->log();
    auto preview = hold_tally("preview");
    program->stop();
    EXPECT_TRUE(lamp(0, 1)) << gpio.dump();
    auto off = hold_tally("off");
    preview->stop();
    EXPECT_TRUE(lamp(0, 0)) << gpio.dump();
    off->stop();
}

// Product 10 lights the tally lamp of the VISCA camera it drives: the
// command goes out when the tally changes and again while it holds, also
// while no receiver has the source on program or preview.
TEST_F(NdiPtzE2e, Product10HandsTheTallyToItsViscaCamera) {
    const std::unique_ptr<FakeCamera> box_camera = start_box(10);
    if (!box_camera)
        return;
    FakeCamera &cam = *box_camera;
    // Always to camera 1: 1 program, 2 preview, 0 neither.
    const Bytes on_program = visca_bytes("81 01 04 3F 05 01 FF"), on_preview = visca_bytes("81 01 04 3F 05 02 FF"),
                neither = visca_bytes("81 01 04 3F 05 00 FF");
    const int wait = e2e::scaled_ms(30000);
    auto count = [&](const Bytes &m) {
        int n = 0;
        for (const Bytes &b : cam.received())
            n += b == m;
        return n;
    };
    auto sent = [&]() { return ::testing::PrintToString(cam.received()); };

    EXPECT_TRUE(cam.wait_message(neither, wait)) << sent() << dev_->log();

    auto program = hold_tally("program");
    ASSERT_TRUE(cam.wait_message(on_program, wait)) << sent() << dev_->log();
    EXPECT_TRUE(e2e::poll_until([&] { return count(on_program) >= 2; }, 30000, 100)) << sent();

    auto preview = hold_tally("preview");
    program->stop();
    ASSERT_TRUE(cam.wait_message(on_preview, wait)) << sent();

    // From here on the program lamp never comes back.
    cam.clear();
    auto off = hold_tally("off");
    preview->stop();
    ASSERT_TRUE(cam.wait_message(neither, wait)) << sent();
    EXPECT_TRUE(e2e::poll_until([&] { return count(neither) >= 2; }, 30000, 100)) << sent();
    off->stop();
    for (const Bytes &b : cam.received())
        EXPECT_TRUE(b == on_preview || b == neither) << visca_hex(b);
}

} // namespace

} // namespace ndi_ptz_e2e_test
