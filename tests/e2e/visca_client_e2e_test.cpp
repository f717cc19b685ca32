// A box model drives the camera it controls: what a VISCA controller sends
// to the box is passed on over the USB serial adapter to the camera, with
// the header byte of the camera address the settings give.
#include "fixture.h"
#include "pty_line.h"
#include "visca_peer.h"

#include <gtest/gtest.h>

// The names of this file stay its own: the program compiles its sources together.
namespace visca_client_e2e_test {

namespace {

using e2e::FakeCamera;
using e2e::ViscaPeer;
using e2e::ViscaWay;
using e2e::visca_bytes;

TEST(ViscaClientE2e, BoxPassesReceivedCommandsToTheSerialCamera) {
    e2e::Options opt;
    opt.product_id = 2;
    opt.small_picture = true;
    opt.edits.push_back({"external_setup", [](e2e::Json &d) {
                             d["ptz_settings"]["protocol"] = 3;
                             d["ptz_settings"]["protocol_list"][3] = {{"baudrate_id", 2}, {"addr", 3}, {"addr_fix", 0}};
                         }});
    e2e::Device dev(opt);
    e2e::PtyLine line(dev.root(), "ttyUSB0");
    ASSERT_TRUE(line.ok());
    FakeCamera camera(line.master);
    camera.set_address(3);
    ASSERT_TRUE(dev.start()) << dev.log();

    ViscaPeer peer(ViscaWay::udp, dev.port("external_setup/visca/udp_port"));
    ASSERT_TRUE(peer.ok());
    // The controller addresses this box; the camera behind it is number 3.
    EXPECT_EQ(peer.ask("81 01 06 01 0C 0A 01 03 FF"), "90 61 41 FF");
    ASSERT_TRUE(camera.wait_message(visca_bytes("83 01 06 01 0C 0A 01 03 FF"), 30000)) << dev.log();
    EXPECT_EQ(peer.ask("81 01 04 07 27 FF"), "90 61 41 FF");
    ASSERT_TRUE(camera.wait_received(2, 30000));
    EXPECT_EQ(camera.received(), (std::vector<e2e::Bytes>{visca_bytes("83 01 06 01 0C 0A 01 03 FF"),
                                                          visca_bytes("83 01 04 07 27 FF")}));
}

} // namespace

} // namespace visca_client_e2e_test
