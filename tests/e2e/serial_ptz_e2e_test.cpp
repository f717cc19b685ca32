// The serial PTZ port of the device as a controller on the cable sees it:
// pseudo-terminals linked into the device's root as its UARTs, VISCA,
// Pelco-D and Pelco-P spoken on them, moves read back through the /ptz
// API; and the V5 commands of a box model.
#include "child.h"
#include "fixture.h"
#include "ptz_pose.h"
#include "netns.h"
#include "pty_line.h"
#include "time_scale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

// The names of this file stay its own: the program compiles its sources together.
namespace serial_ptz_e2e_test {

namespace {

using e2e::Json;
using e2e::ptz_camera;
using Pose = e2e::PtzPose;
Pose pose(const e2e::Device &dev) { return e2e::ptz_pose(dev); }
Pose at_rest(const e2e::Device &dev) { return e2e::ptz_at_rest(dev); }
using Bytes = e2e::PtyLine::Bytes;

// Away from the ends, so a move either way shows.
Pose center(const e2e::Device &dev) {
    dev.api("/ptz?option=control",
            Json{{"group", "ptz"}, {"opt", "control"}, {"opid", 37}, {"data", {{"pan", 18000}, {"tilt", 4500}}}}.dump());
    return at_rest(dev);
}

bool moved(const e2e::Device &dev, const Pose &from, bool pan) {
    return e2e::poll_until(
        [&] {
            const Pose now = pose(dev);
            return now.ok && std::abs(pan ? now.pan - from.pan : now.tilt - from.tilt) > 100;
        },
        30000, 50);
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A PTZ camera on the simulated mechanics with the serial lines plugged in
// (product 0 and 22: serial_id 0 on ttyS1, 1 on ttyS3, 2 on ttyS4).
e2e::Options camera(int product, int mode) {
    e2e::Options opt = ptz_camera(product, 20);
    opt.edits.push_back({"external_setup", [mode](Json &d) {
                             d["serial"]["model"] = mode;
                             d["visca"]["addr"] = 1;
                             d["pelco"]["addr_D"] = 1;
                             d["pelco"]["addr_P"] = 1;
                         }});
    return opt;
}

const Bytes kViscaStop = {0x81, 0x01, 0x06, 0x01, 0x0C, 0x0C, 0x03, 0x03, 0xFF};
const Bytes kPelcoDUp = {0xFF, 0x01, 0x00, 0x08, 0x00, 0x20, 0x29};
const Bytes kPelcoDStop = {0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01};
// Pan right and left; the second with the checksum that folds in the start
// and end bytes (XOR ^ 0x0F).
const Bytes kPelcoPRight = {0xA0, 0x01, 0x00, 0x02, 0x20, 0x00, 0xAF, 0x23};
const Bytes kPelcoPLeftFolded = {0xA0, 0x01, 0x00, 0x04, 0x20, 0x00, 0xAF, 0x2A};
const Bytes kPelcoPStop = {0xA0, 0x01, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x01};

// An acknowledge (90 4y FF) followed by a completion (90 5y FF).
bool ack_then_done(const Bytes &b) {
    return b.size() == 6 && b[0] == 0x90 && (b[1] & 0xF0) == 0x40 && b[2] == 0xFF && b[3] == 0x90 &&
           (b[4] & 0xF0) == 0x50 && b[5] == 0xFF;
}

struct Lines {
    e2e::PtyLine s1, s3, s4;
    explicit Lines(const e2e::Device &dev) : s1(dev.root(), "ttyS1"), s3(dev.root(), "ttyS3"), s4(dev.root(), "ttyS4") {}
    bool ok() const { return s1.ok() && s3.ok() && s4.ok(); }
};

TEST(SerialPtzPort, ViscaAddressesChainAndBroadcast) {
    e2e::Device dev(camera(0, 0));
    Lines l(dev);
    ASSERT_TRUE(l.ok());
    ASSERT_TRUE(dev.start());

    l.s1.write(kViscaStop);
    EXPECT_TRUE(ack_then_done(l.s1.read_until_quiet())) << dev.log();
    // The second PTZ line is answered on itself.
    l.s4.write(kViscaStop);
    EXPECT_TRUE(ack_then_done(l.s4.read_until_quiet()));

    // Camera 2's command goes down the chain on serial_id 1 and 2.
    Bytes next = kViscaStop;
    next[0] = 0x82;
    l.s1.write(next);
    EXPECT_EQ(l.s3.read_some(next.size(), e2e::scaled_ms(5000)), next);
    EXPECT_EQ(l.s4.read_some(next.size(), e2e::scaled_ms(5000)), next);
    EXPECT_TRUE(l.s1.read_some(1, 500).empty());

    // A broadcast is neither executed nor passed on.
    l.s1.write({0x88, 0x30, 0x01, 0xFF});
    EXPECT_TRUE(l.s3.read_some(1, 1000).empty());
    EXPECT_TRUE(l.s1.read_some(1, 200).empty());
}

TEST(SerialPtzPort, PelcoMovesTheCamera) {
    e2e::Device dev(camera(0, 0));
    Lines l(dev);
    ASSERT_TRUE(l.ok());
    ASSERT_TRUE(dev.start());
    Pose start = center(dev);

    // Pelco-D tilt up in two reads inside a second: one move.
    l.s1.write(Bytes(kPelcoDUp.begin(), kPelcoDUp.begin() + 3));
    sleep_ms(200);
    l.s1.write(Bytes(kPelcoDUp.begin() + 3, kPelcoDUp.end()));
    EXPECT_TRUE(moved(dev, start, false)) << dev.log();
    l.s1.write(kPelcoDStop);
    start = at_rest(dev);

    // The same split by a long silence is lost: the head was dropped, and
    // the tail alone is no frame.
    l.s1.write(Bytes(kPelcoDUp.begin(), kPelcoDUp.begin() + 3));
    sleep_ms(2500);
    l.s1.write(Bytes(kPelcoDUp.begin() + 3, kPelcoDUp.end()));
    // The tail goes after its own silence; a frame after that runs, and
    // frames are executed in order, so once it is answered the tail was
    // dealt with.
    sleep_ms(1500);
    l.s1.write(kViscaStop);
    EXPECT_TRUE(ack_then_done(l.s1.read_until_quiet()));
    Pose now = at_rest(dev);
    EXPECT_NEAR(now.tilt, start.tilt, 100);

    // Pelco-P with either checksum.
    l.s1.write(kPelcoPRight);
    EXPECT_TRUE(moved(dev, now, true));
    l.s1.write(kPelcoPStop);
    now = at_rest(dev);
    l.s1.write(kPelcoPLeftFolded);
    EXPECT_TRUE(moved(dev, now, true));
    l.s1.write(kPelcoPStop);
}

TEST(SerialPtzPort, ModesChooseTheProtocol) {
    struct Case {
        int mode;
        bool visca, pelco_d, pelco_p;
    };
    for (const Case c : {Case{1, true, false, false}, Case{2, false, false, true}, Case{3, false, true, false}}) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        e2e::Device dev(camera(0, c.mode));
        Lines l(dev);
        ASSERT_TRUE(l.ok());
        ASSERT_TRUE(dev.start());
        l.s1.write(kViscaStop);
        const Bytes reply = l.s1.read_until_quiet(300, c.visca ? 5000 : 1000);
        EXPECT_EQ(ack_then_done(reply), c.visca);
        if (!c.visca) {
            EXPECT_TRUE(reply.empty());
        }

        Pose start = center(dev);
        l.s1.write(kPelcoDUp);
        if (c.pelco_d) {
            EXPECT_TRUE(moved(dev, start, false));
            l.s1.write(kPelcoDStop);
            start = at_rest(dev);
        }
        l.s1.write(kPelcoPRight);
        if (c.pelco_p) {
            EXPECT_TRUE(moved(dev, start, true));
            l.s1.write(kPelcoPStop);
        }
        if (!c.pelco_d && !c.pelco_p) {
            const Pose now = at_rest(dev);
            EXPECT_NEAR(now.pan, start.pan, 100);
            EXPECT_NEAR(now.tilt, start.tilt, 100);
        }
    }
}

TEST(SerialPtzPort, Product22TakesPelcoPWithWrongStartByte) {
    e2e::Device dev(camera(22, 0));
    Lines l(dev);
    ASSERT_TRUE(l.ok());
    ASSERT_TRUE(dev.start());
    const Pose start = center(dev);
    // Start byte FF, end byte AF, no valid checksum: rewritten and run.
    l.s1.write({0xFF, 0x01, 0x00, 0x02, 0x20, 0x00, 0xAF, 0x00});
    EXPECT_TRUE(moved(dev, start, true)) << dev.log();
    l.s1.write(kPelcoPStop);
}

// A box model: serial_id 0 on ttyS1. The V5 frames reach the device's own
// API and come back as reply frames.
TEST(SerialPtzPort, BoxAnswersV5) {
    e2e::Options opt;
    opt.product_id = 10;
    opt.small_picture = true;
    e2e::Device dev(opt);
    e2e::PtyLine s1(dev.root(), "ttyS1");
    ASSERT_TRUE(s1.ok());
    ASSERT_TRUE(dev.start());

    // The clock as the device tells it: 03 04 00 and seven packed-decimal
    // bytes of the local time.
    s1.write({0x02, 0x04, 0x02, 0xFF});
    const Bytes now = s1.read_until_quiet();
    ASSERT_EQ(now.size(), 10u) << dev.log();
    EXPECT_EQ(Bytes(now.begin(), now.begin() + 3), (Bytes{0x03, 0x04, 0x00}));
    EXPECT_EQ(now[3], 0x20);
    for (size_t i = 3; i < now.size(); ++i)
        EXPECT_TRUE((now[i] >> 4) <= 9 && (now[i] & 0x0F) <= 9) << i;

    // Setting it: a real date is taken (the host's clock stays as it is), a
    // date that does not exist is refused and said so.
    s1.write({0x01, 0x04, 0x01, 0x20, 0x24, 0x03, 0x05, 0x09, 0x07, 0x02, 0xFF});
    EXPECT_EQ(s1.read_until_quiet(), (Bytes{0x03, 0x04, 0x00, 0x00}));
    s1.write({0x01, 0x04, 0x01, 0x05, 0x24, 0x02, 0x30, 0x09, 0x07, 0x02, 0xFF});
    EXPECT_EQ(s1.read_until_quiet(), (Bytes{0x03, 0x04, 0x00, 0x01}));
    // The device clock took the real date: the API and the V5 query tell
    // it (seconds on from 09:07:02), the machine's clock is still today's.
    const Json info = dev.api("/system?option=getinfo", R"({"group":"systime","opt":"get_systime_info"})").json();
    ASSERT_TRUE(info.is_object() && info["data"].is_object()) << dev.log_tail(2000);
    const Json t = info["data"]["time"];
    EXPECT_EQ(Json::array({t["year"], t["month"], t["day"], t["hour"], t["minute"]}), Json::array({2024, 3, 5, 9, 7}))
        << t.dump();
    s1.write({0x02, 0x04, 0x02, 0xFF});
    const Bytes told = s1.read_until_quiet();
    ASSERT_EQ(told.size(), 10u);
    EXPECT_EQ(Bytes(told.begin() + 3, told.begin() + 9), (Bytes{0x20, 0x24, 0x03, 0x05, 0x09, 0x07}));
    EXPECT_GE(told[9], 0x02);
    EXPECT_GT(time(nullptr), 1709629622 + 86400) << "the machine's clock is never set"; // 2024-03-05 09:07:02

    // The storage-space inquiry of the VISCA form: 13 bytes, or the short
    // form when the reply has no data.
    s1.write({0x81, 0x01, 0x06, 0x0A, 0x04, 0xFF});
    const Bytes space = s1.read_until_quiet();
    ASSERT_TRUE(space.size() == 13 || space.size() == 5) << space.size();
    EXPECT_EQ(Bytes(space.begin(), space.begin() + 4), (Bytes{0x81, 0x01, 0x06, 0x0E}));
    EXPECT_EQ(space.back(), 0xFF);

    // Unknown and unchecked frames get no answer; a Pelco-D frame is none
    // of the box's.
    s1.write({0x81, 0x01, 0x04, 0x3F, 0x03, 0x07, 0xFF});
    s1.write({0xFF, 0x01, 0x00, 0x08, 0x00, 0x20, 0x29});
    s1.write({0x04, 0x00, 0x02, 0xFF});
    EXPECT_TRUE(s1.read_some(1, 1500).empty());
    // And the line still answers after them.
    s1.write({0x02, 0x04, 0x02, 0xFF});
    EXPECT_EQ(s1.read_until_quiet().size(), 10u);
}

// Product 10 is a box whose camera reports its position on the serial
// line, cut at the report's inner 0xFF; the joined report goes out as NDI
// metadata, read here by an NDI receiver of the device's source. The
// receiver runs inside the test's own network namespace.
TEST(SerialPtzPort, Product10JoinsPositionReportsForNdi) {
    std::string why;
    if (!e2e::enter_private_network(&why))
        GTEST_SKIP() << why;
    const char *name = "E2E-SERIAL-TEN";
    e2e::Options opt;
    opt.product_id = 10;
    opt.small_picture = true;
    opt.edits.push_back({"ndi_setup", [name](Json &d) { d["ndi"]["machinename"] = name; }});
    e2e::Device dev(opt);
    e2e::PtyLine s1(dev.root(), "ttyS1");
    ASSERT_TRUE(s1.ok());
    ASSERT_TRUE(dev.start());
    const std::string meta = dev.root() + "/ten.meta";
    const std::string report =
        R"(<{"ntk_ptz_position":{"action":"get_position","p_position":255,"t_position":4660,"z_position":4660}}/>)";
    // The receiver has time to find the source (which appears seconds after
    // the start) and to be sent the report, however busy the machine; it is
    // stopped once the report is there.
    e2e::Child rx;
    ASSERT_TRUE(rx.start({NDI_PEER_BIN, "recv", name, "--seconds", std::to_string(e2e::scaled_ms(120000) / 1000),
                          "--metadata", meta}));
    // Reports go out only while a receiver is connected: the camera keeps
    // reporting until the receiver has one.
    int status = -2;
    while ((status = rx.wait(500)) == -2 && e2e::slurp(meta).find(report) == std::string::npos) {
        s1.write({0x90, 0x66, 0x00, 0xFF});
        s1.write({0x12, 0x34, 0x01, 0x02, 0x03, 0x04, 0xFF});
    }
    if (status == -2)
        status = rx.stop();
    // The receiver ends at the signal, with 1 when no picture reached it:
    // on a busy machine the report can come before the first picture.
    EXPECT_TRUE(status == 0 || status == 1) << status << " " << rx.text();
    const std::string got = e2e::slurp(meta);
    EXPECT_NE(got.find(report), std::string::npos) << rx.text() << got << dev.log();
}

} // namespace

} // namespace serial_ptz_e2e_test
