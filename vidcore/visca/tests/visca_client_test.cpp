// The VISCA client against the fake camera on loopback: TCP, UDP and VISCA
// over IP, the JSON commands and inquiry answers, the commands by number
// and the focus-stop thread.
#include "visca.h"
#include "net_server.h"
#include "visca_client_internal.h"
#include "visca_peer.h"

#include "../../ptz/ptz.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <memory>

namespace {

using e2e::Bytes;
using e2e::FakeCamera;
using e2e::ViscaWay;
using e2e::visca_bytes;
using e2e::visca_hex;

// A client opened toward a fake camera of that way.
struct Rig {
    // A constructor can't use ASSERT, so the result of the open goes into opened and each test
    // checks it before doing anything else.
    explicit Rig(ViscaWay way, int address = 1)
        : cam(way, way == ViscaWay::ip ? "127.0.0.2" : "127.0.0.1") {
        // Framed messages always address camera 1.
        cam.set_address(way == ViscaWay::ip ? 1 : address);
        // The client's transport numbers: 0 is TCP, 1 is UDP and 4 is VISCA over IP.
        const int transport = way == ViscaWay::tcp ? 0 : (way == ViscaWay::udp ? 1 : 4);
        opened = Init_VISCA_Client_IP(&client, transport, cam.host().c_str(), cam.port(), address);
        // Limits of 24 (0x18) for pan and 23 (0x17) for tilt are set up front, so speeds convert
        // with known numbers and no speed inquiry goes to the camera ahead of a drive.
        Set_VISCA_Client_Speed(&client, 1, 24, 23, 0, 0);
    }
    // The messages received, as hex.
    std::vector<std::string> got() const {
        std::vector<std::string> out;
        for (const Bytes &b : cam.received())
            out.push_back(visca_hex(b));
        return out;
    }
    // Declared before client and so destroyed after it: the camera is still there while the client
    // closes.
    FakeCamera cam;
    ViscaClient client;
    int opened = -1;
};

// data defaults to an empty object for operations without parameters, such as gohome.
Json cmd(const char *group, const char *opt, Json data = Json::object()) {
    return {{"group", group}, {"opt", opt}, {"data", data}};
}

// After a call that is to send nothing, a known command goes out: it must
// be the first thing the camera sees.
const char *kMarker = "81 01 06 04 FF";
// Proves silence without waiting for a timeout: anything the call before it had sent would stand
// ahead of the marker in the camera's list.
void send_marker(ViscaClient &c) {
    Json reply;
    Send_VISCA_JSON_CMD(&c, cmd("ptz_ctrl", "gohome"), reply, 0);
}

// The two halves together fix the address range at 1..7: 0, 8 and -1 are refused although the port
// is good, and 7 opens.
TEST(ViscaClientOpen, RefusesWhatCannotOpenAndReportsClosedAfterwards) {
    FakeCamera cam(ViscaWay::udp);
    struct Case {
        int transport;
        int port;
        int address;
    } cases[] = {
        {1, cam.port(), 0},   // below the camera range
        {1, cam.port(), 8},   // the broadcast header's address
        {1, cam.port(), -1},  //
        {7, cam.port(), 1},   // no such transport
        {0, 1, 1},            // nothing listens for TCP there
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.transport) + " port " + std::to_string(c.port) + " address " +
                     std::to_string(c.address));
        ViscaClient client;
        EXPECT_EQ(Init_VISCA_Client_IP(&client, c.transport, "127.0.0.1", c.port, c.address), -1);
        // A refused open leaves transport at -1. A send then has no link to fail on and returns 1,
        // the same value as a plain command that went out, so only Get_Connect_Status tells the
        // two apart.
        EXPECT_EQ(client.transport, -1);
        EXPECT_EQ(Get_Connect_Status(&client), 0);
        Json reply;
        EXPECT_EQ(Send_VISCA_JSON_CMD(&client, cmd("ptz_ctrl", "gohome"), reply, 0), 1); // nothing to send on
    }
    ViscaClient client;
    ASSERT_EQ(Init_VISCA_Client_IP(&client, 1, "127.0.0.1", cam.port(), 7), 0);
    EXPECT_EQ(Get_Connect_Status(&client), 1);
    Close_VISCA_Client(&client);
    EXPECT_EQ(Get_Connect_Status(&client), 0);
}

TEST(ViscaClientJson, CommandsGoOutByteExact) {
    Rig r(ViscaWay::udp);
    ASSERT_EQ(r.opened, 0);
    // Percentages scale to the limits set in Rig and are cut, not rounded: pan 50 gives 50 * 24 /
    // 100 = 12 (0x0C), and pan 1 gives 0.24, so speed 00 but still direction 01. Beyond 100
    // percent the limit holds, so 5000000000 ends as 0x18. Zoom scales to 7: 10 percent is 0.7 and
    // gives 0x20, 100 gives 0x27. Values out of range are treated by operation: preset 300 is
    // refused with -1, while exposure mode 9 goes out as 00.
    struct Case {
        Json req;
        int result;
        const char *sent; // nullptr: nothing
    } cases[] = {
        {cmd("ptz_ctrl", "pan_tilt", {{"pan_speed", 50}, {"tilt_speed", 0}}), 1, "81 01 06 01 0C 00 01 03 FF"},
        {cmd("ptz_ctrl", "pan_tilt", {{"pan_speed", 1}, {"tilt_speed", 0}}), 1, "81 01 06 01 00 00 01 03 FF"},
        {cmd("ptz_ctrl", "pan_tilt", {{"pan_speed", -50}, {"tilt_speed", 100}}), 1, "81 01 06 01 0C 17 02 01 FF"},
        // The routing multiplies by its factors: far beyond 100 percent.
        {cmd("ptz_ctrl", "pan_tilt", {{"pan_speed", 5000000000LL}, {"tilt_speed", -900}}), 1,
         "81 01 06 01 18 17 01 02 FF"},
        {cmd("ptz_ctrl", "pan_tilt", {{"pan_speed", 0}, {"tilt_speed", 0}}), 1, "81 01 06 01 00 00 03 03 FF"},
        {cmd("ptz_ctrl", "zoom", {{"zoom_speed", 10}}), 1, "81 01 04 07 20 FF"},
        {cmd("ptz_ctrl", "zoom", {{"zoom_speed", 100}}), 1, "81 01 04 07 27 FF"},
        {cmd("ptz_ctrl", "zoom", {{"zoom_speed", -100}}), 1, "81 01 04 07 37 FF"},
        {cmd("ptz_ctrl", "zoom", {{"zoom_speed", 9000}}), 1, "81 01 04 07 27 FF"},
        {cmd("ptz_ctrl", "zoom", {{"zoom_speed", 0}}), 1, "81 01 04 07 00 FF"},
        {cmd("ptz_ctrl", "focus", {{"focus_speed", -3}}), 1, "81 01 04 08 02 FF"},
        {cmd("ptz_ctrl", "focus_one", {{"focus_speed", 5}}), 1, "81 01 04 08 00 FF"},
        {cmd("ptz_ctrl", "recall_preset", {{"preset_id", 127}}), 1, "81 01 04 3F 02 7F FF"},
        {cmd("ptz_ctrl", "set_preset", {{"preset_id", 300}}), -1, nullptr},
        {cmd("ptz_ctrl", "clear_preset", {{"preset_id", -1}}), -1, nullptr},
        {cmd("ptz_ctrl", "power", {{"state", "on"}}), 1, "81 01 04 00 02 FF"},
        {cmd("ptz_ctrl", "power", {{"state", "standby"}}), -1, nullptr},
        {cmd("ptz_ctrl", "osd_menu", {{"menu_commond", "up"}}), -1, nullptr},
        {cmd("ptz_ctrl", "set_tally_info", {{"tally_mode", 2}}), 1, "81 01 7E 01 0A 01 04 FF"},
        {cmd("ptz_ctrl", "set_tally_info", {{"tally_mode", 4}}), -1, nullptr},
        {cmd("image", "shutter", {{"flag", 2}}), -1, nullptr},
        {cmd("image", "set_exposure_mode", {{"mode_id", 9}}), 1, "81 01 04 39 00 FF"},
        {cmd("image", "set_white_balance_mode", {{"mode_id", 5}}), 1, "81 01 04 35 05 FF"},
        {cmd("image", "bgain", {{"flag", 0}}), 1, "81 01 04 04 03 FF"},
        {cmd("image", "zoom"), -1, nullptr},
        {cmd("camera", "gohome"), -1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.req.dump());
        // Empties the camera's list, so front() below is the first message of this row.
        r.cam.clear();
        Json reply = Json::object();
        EXPECT_EQ(Send_VISCA_JSON_CMD(&r.client, c.req, reply, 0), c.result);
        EXPECT_EQ(reply, Json::object()); // commands leave the reply alone
        // A row that sends nothing needs the marker, which also gives wait_received() something to
        // wait for.
        if (!c.sent)
            send_marker(r.client);
        ASSERT_TRUE(r.cam.wait_received(1));
        EXPECT_EQ(r.got().front(), c.sent ? c.sent : kMarker);
    }
}

// Flip and mirror have separate toggles that start with on (02). Flip gives 02 and 03, mirror its
// own 02, and the third flip 02 again. Counting on, the flip after the reopen would be 03, so its
// 02 shows that the toggle was reset.
TEST(ViscaClientJson, FlipAndMirrorToggleAndCloseResetsThem) {
    Rig r(ViscaWay::udp);
    ASSERT_EQ(r.opened, 0);
    Json reply;
    for (const char *opt : {"picture_flip", "picture_flip", "lr_reverse", "picture_flip"})
        Send_VISCA_JSON_CMD(&r.client, cmd("ptz_ctrl", opt), reply, 0);
    ASSERT_EQ(Init_VISCA_Client_IP(&r.client, 1, "127.0.0.1", r.cam.port(), 1), 0);
    Send_VISCA_JSON_CMD(&r.client, cmd("ptz_ctrl", "picture_flip"), reply, 0);
    ASSERT_TRUE(r.cam.wait_received(5));
    EXPECT_EQ(r.got(), (std::vector<std::string>{"81 01 04 66 02 FF", "81 01 04 66 03 FF", "81 01 04 61 02 FF",
                                                 "81 01 04 66 02 FF", "81 01 04 66 02 FF"}));
}

TEST(ViscaClientJson, WithoutLimitsTheCameraIsAskedForItsMaximumSpeeds) {
    Rig r(ViscaWay::udp);
    ASSERT_EQ(r.opened, 0);
    // With the limits switched off, the drive command first has to ask the camera. The answer
    // gives maxima of 0x10 = 16 and 0x08 = 8, so 50 and -50 percent become speeds 08 and 04 with
    // directions 01 and 02.
    Set_VISCA_Client_Speed(&r.client, 0, 0, 0, 0, 0);
    r.cam.set_inquiry("09 06 11", "50 10 08 FF");
    Json reply;
    EXPECT_EQ(Send_VISCA_JSON_CMD(&r.client, cmd("ptz_ctrl", "pan_tilt", {{"pan_speed", 50}, {"tilt_speed", -50}}),
                                  reply, 0),
              1);
    ASSERT_TRUE(r.cam.wait_received(2));
    EXPECT_EQ(r.got(), (std::vector<std::string>{"81 09 06 11 FF", "81 01 06 01 08 04 01 02 FF"}));
    // Start values that no answer could give, to show that an answer of the wrong length leaves
    // both outputs as they were.
    int pan = -5, tilt = -5;
    r.cam.set_inquiry("09 06 11", "50 10 08 00 FF"); // a 6-byte answer is not taken
    EXPECT_EQ(Get_PanTilt_MaxSpeed(&r.client, &pan, &tilt), 0);
    EXPECT_EQ(pan, -5);
    EXPECT_EQ(tilt, -5);
}

// An inquiry returns 0 with data filled, where a plain command returns 1. With neither an answer
// nor a remembered one it returns -1, and data is an empty object.
TEST(ViscaClientJson, InquiriesDecodeAndFallBackOnTheRememberedAnswer) {
    Rig r(ViscaWay::udp);
    ASSERT_EQ(r.opened, 0);
    Json reply = Json::object();
    // Nothing answered and nothing remembered.
    EXPECT_EQ(Send_VISCA_JSON_CMD(&r.client, cmd("image", "get_shutter"), reply, 0), -1);
    EXPECT_EQ(reply["data"], Json::object());

    // The value comes as one nibble per byte, so 00 00 01 0F is 0x1F = 31.
    r.cam.set_inquiry("09 04 4A", "50 00 00 01 0F FF");
    EXPECT_EQ(Send_VISCA_JSON_CMD(&r.client, cmd("image", "get_shutter"), reply, 0), 0);
    EXPECT_EQ(reply["data"], (Json{{"shutter", 31}}));

    // A malformed answer is skipped; the remembered one is given.
    r.cam.set_inquiry("09 04 4A", "50 01 00 02 00 FF");
    // Cleared so that 31 can't be left over from the call before. The last two nibbles of the new
    // answer would read 0x20 = 32, so 31 has to come from memory.
    reply = Json::object();
    EXPECT_EQ(Send_VISCA_JSON_CMD(&r.client, cmd("image", "get_shutter"), reply, 0), 0);
    EXPECT_EQ(reply["data"], (Json{{"shutter", 31}}));

    // Closing forgets it.
    ASSERT_EQ(Init_VISCA_Client_IP(&r.client, 1, "127.0.0.1", r.cam.port(), 1), 0);
    r.cam.set_inquiry("09 04 4A", "50 FF"); // just a terminator after y0 50
    reply = Json::object();
    // An answer without a value has nothing to fall back on after the reopen, so the same inquiry
    // that just gave 31 now fails.
    EXPECT_EQ(Send_VISCA_JSON_CMD(&r.client, cmd("image", "get_shutter"), reply, 0), -1);
    EXPECT_EQ(reply["data"], Json::object());
}

// get_init_info runs a series of inquiries and gathers the answers under the names of their
// operations. It returns -1 when none is answered; with two answered it returns 0 and leaves the
// others out of data.
TEST(ViscaClientJson, InitInfoGathersWhatTheCameraAnswers) {
    Rig r(ViscaWay::udp);
    ASSERT_EQ(r.opened, 0);
    Json reply = Json::object();
    EXPECT_EQ(Send_VISCA_JSON_CMD(&r.client, cmd("image", "get_init_info"), reply, 0), -1);
    EXPECT_EQ(reply["data"], Json::object());
    r.cam.set_inquiry("09 04 4D", "50 00 00 00 07 FF");
    r.cam.set_inquiry("09 06 06", "50 02 FF");
    EXPECT_EQ(Send_VISCA_JSON_CMD(&r.client, cmd("image", "get_init_info"), reply, 0), 0);
    EXPECT_EQ(reply["data"], (Json{{"get_bright", {{"bright", 7}}}, {"get_osd_menu", {{"osd_menu", "on"}}}}));
}

// Success is 0 for a framed command but 1 on a plain link, while a refusal by the camera is -1 on
// all three ways. A caller can't test for a single success value.
TEST(ViscaClientJson, RefusalsAndResultsFramedAndPlain) {
    for (ViscaWay way : {ViscaWay::udp, ViscaWay::ip, ViscaWay::tcp}) {
        SCOPED_TRACE(e2e::visca_way_name(way));
        Rig r(way);
        ASSERT_EQ(r.opened, 0);
        const int framed = way == ViscaWay::ip;
        Json reply;
        EXPECT_EQ(Send_VISCA_JSON_CMD(&r.client, cmd("ptz_ctrl", "gohome"), reply, framed), framed ? 0 : 1);
        r.cam.set_answer(FakeCamera::Answer::refuse);
        EXPECT_EQ(Send_VISCA_JSON_CMD(&r.client, cmd("ptz_ctrl", "gohome"), reply, framed), -1);
        ASSERT_TRUE(r.cam.wait_received(2));
        const std::string plain = "81 01 06 04 FF";
        // In front of the plain message stand the type 01 00, the length 00 05 and the sequence
        // number 00 00 00 01, as the first command took number 0.
        EXPECT_EQ(r.got().back(), framed ? "01 00 00 05 00 00 00 01 " + plain : plain);
        // A refusal is still an answer, so the link counts as connected.
        EXPECT_EQ(Get_Connect_Status(&r.client), 1);
    }
}

TEST(ViscaClientIp, SequenceWrapsAndRestartsOnReopen) {
    Rig r(ViscaWay::ip, 3);
    ASSERT_EQ(r.opened, 0);
    // Written for camera 3, the address the client is opened with, yet it has to reach the wire as
    // 0x81.
    const uint8_t home[] = {0x83, 0x01, 0x06, 0x04, 0xFF};
    // The 257 sends use the numbers 0 to 255 and then 0 again, so the next one on this link would
    // carry 1.
    for (int i = 0; i < 257; ++i)
        ASSERT_EQ(Send_Raw_CMD_Reply(&r.client, home, 5, 1), 1);
    ASSERT_EQ(Init_VISCA_Client_IP(&r.client, 4, r.cam.host().c_str(), r.cam.port(), 3), 0);
    ASSERT_EQ(Send_Raw_CMD_Reply(&r.client, home, 5, 1), 1);
    ASSERT_TRUE(r.cam.wait_received(258));
    const std::vector<Bytes> got = r.cam.received();
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        // Index 256 wraps to 0 through the cast. Index 257 would give 1, so the first message
        // after the reopen needs its own case to show the restart from 0.
        const uint8_t seq = i == 257 ? 0 : static_cast<uint8_t>(i);
        // The payload always addresses camera 1 behind the header.
        EXPECT_EQ(got[i], (Bytes{0x01, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, seq, 0x81, 0x01, 0x06, 0x04, 0xFF}));
    }
    EXPECT_EQ(r.client.link_status, 1);
}

TEST(ViscaClientIp, FramedRepliesAreTakenByTheirHeader) {
    // A framed message is an 8-byte header, with the type in bytes 0-1, the payload length in 2-3
    // and the sequence number in 4-7, and then the payload. In the first row length 3 ends the
    // message after 8 + 3 = 11 bytes; cutting at 0xFF would split it right after the header. A
    // length of 0 is also treated as plain bytes, and 01 11 holds no terminator, so it gives no
    // message.
    struct Case {
        const char *datagram;
        std::vector<std::string> messages;
    } cases[] = {
        // A sequence byte of 0xFF stays inside the message.
        {"01 11 00 03 00 00 00 FF 90 41 FF", {"01 11 00 03 00 00 00 FF 90 41 FF"}},
        {"01 11 00 03 00 00 00 01 90 41 FF 01 11 00 03 00 00 00 01 90 51 FF",
         {"01 11 00 03 00 00 00 01 90 41 FF", "01 11 00 03 00 00 00 01 90 51 FF"}},
        // A length beyond the datagram: cut as plain bytes.
        {"01 11 00 09 00 00 00 01 90 41 FF", {"01 11 00 09 00 00 00 01 90 41 FF"}},
        {"01 11 00 00 00 00 00 01 90 41 FF", {"01 11 00 00 00 00 00 01 90 41 FF"}},
        {"90 41 FF 90 51 FF", {"90 41 FF", "90 51 FF"}},
        {"01 11", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.datagram);
        const Bytes d = visca_bytes(c.datagram);
        std::vector<std::string> got;
        for (const ViscaMessage &m : visca_client_split_framed(d.data(), static_cast<int>(d.size())))
            got.push_back(visca_hex(Bytes(m.data, m.data + m.length)));
        EXPECT_EQ(got, c.messages);
    }
}

TEST(ViscaClientNet, RepliesOfTheAddressedCameraAreCollected) {
    for (ViscaWay way : {ViscaWay::udp, ViscaWay::tcp}) {
        SCOPED_TRACE(e2e::visca_way_name(way));
        Rig r(way, 2);
        ASSERT_EQ(r.opened, 0);
        // The message starts with 0x81, but the client was opened for camera 2, whose answers
        // start with 0x80 + 2 * 0x10 = 0xA0. Both are collected in order of arrival, the
        // acknowledgement 41 and the completion 51.
        const uint8_t zoom[] = {0x81, 0x01, 0x04, 0x07, 0x00, 0xFF};
        ViscaPacket pkt;
        EXPECT_EQ(Send_VISCA_Client_CMD(&r.client, zoom, 6, &pkt, 1, 0), 1);
        std::vector<std::string> replies;
        for (const ViscaMessage &m : pkt.replies)
            replies.push_back(visca_hex(Bytes(m.data, m.data + m.length)));
        EXPECT_EQ(replies, (std::vector<std::string>{"A0 41 FF", "A0 51 FF"}));
        // Bad arguments give -1 on an open link: first a null message, then a negative length.
        EXPECT_EQ(Send_VISCA_Client_CMD(&r.client, nullptr, 6, &pkt, 1, 0), -1);
        EXPECT_EQ(Send_VISCA_Client_CMD(&r.client, zoom, -1, &pkt, 1, 0), -1);
    }
}

TEST(ViscaClientNet, SilentSendsMarkTheLinkAndAnAnswerRestoresIt) {
    Rig r(ViscaWay::udp);
    ASSERT_EQ(r.opened, 0);
    r.cam.set_answer(FakeCamera::Answer::never);
    const uint8_t stop[] = {0x81, 0x01, 0x04, 0x07, 0x00, 0xFF};
    // Sends go on returning 1 while the camera is silent, and only the counter grows. link_status
    // changes from 1 to 2 once the count is above 5, so the sixth send is the first to show it.
    for (int i = 1; i <= 6; ++i) {
        EXPECT_EQ(Send_Raw_CMD(&r.client, stop, 6), 1);
        EXPECT_EQ(r.client.silent_count, i);
        EXPECT_EQ(r.client.link_status, i > 5 ? 2 : 1);
    }
    // A single answer is enough to clear both the count and the silent mark.
    r.cam.set_answer(FakeCamera::Answer::at_once);
    EXPECT_EQ(Send_Raw_CMD(&r.client, stop, 6), 1);
    EXPECT_EQ(r.client.silent_count, 0);
    EXPECT_EQ(r.client.link_status, 1);
}

TEST(ViscaClientNet, AChattyCameraCannotGrowTheRepliesWithoutBound) {
    Rig r(ViscaWay::udp);
    ASSERT_EQ(r.opened, 0);
    r.cam.set_answer(FakeCamera::Answer::never);
    const uint8_t inq[] = {0x81, 0x09, 0x04, 0x33, 0xFF};
    ASSERT_EQ(Send_Raw_CMD(&r.client, inq, 5), 1); // the socket gets its local port
    // Far more answers than a command may collect, waiting at the client.
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ASSERT_EQ(getsockname(r.client.udp_client->sock, reinterpret_cast<sockaddr *>(&sa), &len), 0);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    // Two complete answers share each datagram, so the loop queues twice VISCA_CLIENT_REPLIES_MAX
    // messages. The limit counts messages, not datagrams.
    const uint8_t ack[] = {0x90, 0x50, 0x02, 0xFF, 0x90, 0x50, 0x03, 0xFF};
    for (int i = 0; i < VISCA_CLIENT_REPLIES_MAX; ++i)
        ASSERT_EQ(sendto(fd, ack, sizeof ack, 0, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 8);
    close(fd);
    ViscaPacket pkt;
    EXPECT_EQ(Send_VISCA_Client_CMD(&r.client, inq, 5, &pkt, 0, 0), 1);
    EXPECT_EQ(pkt.replies.size(), static_cast<size_t>(VISCA_CLIENT_REPLIES_MAX));
}

TEST(ViscaClientNet, RawSendsAreBoundedAndAddressed) {
    Rig r(ViscaWay::udp, 5);
    ASSERT_EQ(r.opened, 0);
    // 33 bytes is one more than a raw message may have. Erasing the first byte further down leaves
    // 32, the longest that goes out.
    Bytes raw(33, 0x01);
    raw.back() = 0xFF;
    EXPECT_EQ(Send_Raw_CMD(&r.client, raw.data(), 33), -1);
    EXPECT_EQ(Send_Raw_CMD_Reply(&r.client, raw.data(), 33, 0), -1);
    EXPECT_EQ(Send_Raw_CMD(&r.client, nullptr, 3), -1);
    raw.erase(raw.begin());
    raw.front() = 0x81;
    EXPECT_EQ(Send_Raw_CMD(&r.client, raw.data(), 32), 1);
    ASSERT_TRUE(r.cam.wait_received(1));
    Bytes want = raw;
    // The client puts its own address in the header, 0x80 + 5 = 0x85, and leaves the other 31
    // bytes alone. As this is the first message the camera has, the refused sends put nothing on
    // the wire.
    want.front() = 0x85;
    EXPECT_EQ(r.cam.received().front(), want);
}

TEST(ViscaClientNet, TcpClientReconnectsOnceThenClosesItself) {
    // Held by pointer so that the camera can be destroyed halfway through while the client stays
    // open.
    auto cam = std::make_unique<FakeCamera>(ViscaWay::tcp);
    const int port = cam->port();
    ViscaClient client;
    ASSERT_EQ(Init_VISCA_Client_IP(&client, 0, "127.0.0.1", port, 1), 0);
    const uint8_t home[] = {0x81, 0x01, 0x06, 0x04, 0xFF};
    EXPECT_EQ(Send_Raw_CMD(&client, home, 5), 1);
    ASSERT_TRUE(cam->wait_received(1));
    cam.reset(); // the camera is gone
    int r = 1;
    // TCP may accept data for a peer that has gone and report the failure only on a later send,
    // hence up to three tries. The loop ends at the first result other than 1.
    for (int i = 0; i < 3 && r == 1; ++i) // the first send may still leave
        r = Send_Raw_CMD(&client, home, 5);
    EXPECT_EQ(r, -1);
    // Giving up puts transport back to -1, so a caller gets -1 once and 1 from then on. After that
    // the loss shows only in link_status and Get_Connect_Status.
    EXPECT_EQ(client.transport, -1);
    EXPECT_EQ(client.link_status, 2);
    EXPECT_EQ(Send_Raw_CMD(&client, home, 5), 1); // nothing to send on
    EXPECT_EQ(Get_Connect_Status(&client), 0);
}

// ---- inquiry decoding -----------------------------------------------------------

std::vector<ViscaMessage> messages(const std::vector<std::string> &hex) {
    std::vector<ViscaMessage> out;
    for (const std::string &h : hex) {
        const Bytes b = visca_bytes(h);
        ViscaMessage m;
        // Each string has to fit in m.data, since std::copy writes as many bytes as it is given.
        std::copy(b.begin(), b.end(), m.data);
        m.length = static_cast<int32_t>(b.size());
        out.push_back(m);
    }
    return out;
}

TEST(ViscaClientDecode, AnswersByOperationAndTransport) {
    // On transport 1 a reply is screened: it must come from a camera (90 or B0, not 80), carry 50
    // and hold values in range, so a backlight byte of 12 is passed over. Transport 3, the
    // internal port, takes low nibbles instead: 12 counts as 2, 1F 0F gives 0xFF, and the 1A in 00
    // 00 1A 00 is read as A, exposure mode 2. There even no reply at all decodes, to an OSD menu
    // that is off.
    struct Case {
        int transport;
        const char *opt;
        std::vector<std::string> replies;
        // When 1, the decoder wants the 8-byte header and a length that matches the payload: 00 04
        // fits 90 50 04 FF, and 00 05 does not.
        int framed;
        // 1 for a decoded answer and 0 for none, unlike the 0 and -1 that Send_VISCA_JSON_CMD
        // returns for inquiries.
        int result;
        // A failed decode leaves an empty object. The nullptr of the get_gain row means that
        // reply["data"] reads as null, as it does when nothing has set it.
        Json data;
    } cases[] = {
        {1, "get_backlight_mode", {"90 50 02 FF"}, 0, 1, {{"backlight_mode", 1}}},
        {1, "get_backlight_mode", {"90 50 12 FF"}, 0, 0, Json::object()},
        {3, "get_backlight_mode", {"90 50 12 FF"}, 0, 1, {{"backlight_mode", 1}}},
        {1, "get_focus_mode", {"90 41 FF", "90 50 04 FF"}, 0, 1, {{"mode_id", 2}}},
        {1, "get_focus_mode", {"80 50 03 FF"}, 0, 0, Json::object()}, // not from a camera
        {1, "get_exposure_mode", {"B0 50 0D FF"}, 0, 1, {{"mode_id", 4}}},
        {3, "get_exposure_mode", {"00 00 1A 00"}, 0, 1, {{"mode_id", 2}}}, // unscreened
        {1, "get_white_balance_mode", {"90 50 06 FF", "90 50 05 FF"}, 0, 1, {{"mode_id", 5}}},
        {1, "get_iris", {"90 50 00 00 01 0F FF"}, 0, 1, {{"iris", 31}}},
        {1, "get_iris", {"90 50 00 00 10 0F FF"}, 0, 0, Json::object()},
        {3, "get_iris", {"90 50 00 00 1F 0F FF"}, 0, 1, {{"iris", 0xFF}}},
        {1, "get_rgain", {"90 50 00 00 0A 0B FF"}, 0, 1, {{"gain", 0xAB}}},
        {1, "get_osd_menu", {"90 50 03 FF"}, 0, 1, {{"osd_menu", "off"}}},
        {3, "get_osd_menu", {}, 0, 1, {{"osd_menu", "off"}}},
        {1, "get_tally_info", {"90 50 05 FF"}, 0, 1, {{"tally_mode", 3}}},
        {1, "get_tally_info", {"01 11 00 04 00 00 00 FF 90 50 04 FF"}, 1, 1, {{"tally_mode", 2}}},
        {1, "get_tally_info", {"01 11 00 05 00 00 00 07 90 50 04 FF"}, 1, 0, Json::object()}, // length
        {1, "get_tally_info", {"90 50 04 FF"}, 1, 0, Json::object()},                        // unframed
        {1, "get_gain", {"90 50 00 00 01 01 FF"}, 0, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.opt) + " on " + std::to_string(c.transport) + " " +
                     (c.replies.empty() ? "" : c.replies.front()));
        // A new client for each row starts with empty caches, so the contains() check below speaks
        // for this row alone.
        ViscaClient client;
        client.transport = c.transport;
        Json reply = Json::object();
        std::vector<ViscaMessage> replies = messages(c.replies);
        EXPECT_EQ(Decode_Inquiry_Reply(&client, c.opt, reply, replies, c.framed), c.result);
        EXPECT_EQ(reply["data"], c.data);
        // Only decoded answers are remembered, each in its transport's cache.
        Json &cache = c.transport == 3 ? client.internal_inquiry_cache : client.inquiry_cache;
        EXPECT_EQ(cache.contains(c.opt), c.result == 1);
    }
}

TEST(ViscaClientDecode, RememberedAnswersSeedAndServe) {
    ViscaClient client;
    client.transport = 1;
    // Put in by hand as if an earlier answer had been decoded. With no replies the decoder gives
    // this value and returns 1.
    client.inquiry_cache["get_tally_info"] = {{"tally_mode", 2}};
    Json reply = Json::object();
    std::vector<ViscaMessage> none;
    EXPECT_EQ(Decode_Inquiry_Reply(&client, "get_tally_info", reply, none, 0), 1);
    EXPECT_EQ(reply["data"], (Json{{"tally_mode", 2}}));
    // The internal port's tally answer ignores what its cache holds.
    client.transport = 3;
    client.internal_inquiry_cache["get_tally_info"] = {{"tally_mode", 2}};
    EXPECT_EQ(Decode_Inquiry_Reply(&client, "get_tally_info", reply, none, 0), 1);
    EXPECT_EQ(reply["data"], (Json{{"tally_mode", 0}}));
    client.transport = 1;
    std::vector<ViscaMessage> junk = messages({"90 50 FF"});
    // Here the caller passes the remembered answer as the last argument. It is used when the
    // replies hold no value, and the result is 0; a null Json means nothing is remembered, which
    // gives -1 and empties data again.
    EXPECT_EQ(Apply_Inquiry_Reply(&client, "get_bright", reply, junk, 0, Json{{"bright", 4}}), 0);
    EXPECT_EQ(reply["data"], (Json{{"bright", 4}}));
    EXPECT_EQ(Apply_Inquiry_Reply(&client, "get_bright", reply, junk, 0, Json()), -1);
    EXPECT_EQ(reply["data"], Json::object());
}

// ---- commands by number ---------------------------------------------------------

NdiPtzCmd by_id(int type) {
    // The braces zero every field, so a test sets only what it wants to vary; by_id(7) alone is a
    // focus command with speed 0.
    NdiPtzCmd c{};
    c.type = type;
    return c;
}

TEST(ViscaClientById, CommandsGoOutByteExact) {
    struct Case {
        NdiPtzCmd cmd;
        int product;
        int result;
        std::vector<std::string> sent;
    };
    auto pan = [](float p, float t) {
        NdiPtzCmd c = by_id(1);
        c.pan_speed = p;
        c.tilt_speed = t;
        return c;
    };
    NdiPtzCmd zoom = by_id(2);
    // A small speed that isn't zero still moves: this one goes out as wide with speed 1 (0x31),
    // not 0x30.
    zoom.zoom_speed = -0.05f;
    NdiPtzCmd recall = by_id(4);
    recall.preset = 12;
    NdiPtzCmd big_preset = by_id(3);
    big_preset.preset = 200;
    NdiPtzCmd focus_still = by_id(7);
    NdiPtzCmd focus_far = by_id(7);
    focus_far.focus_speed = -0.35f;
    NdiPtzCmd tally = by_id(8);
    tally.tally[1] = 1;
    // Speeds here are fractions, not percentages: 1.5 is held to 0x18 and 0.5 gives 0x0C. Panning
    // without tilt still sends tilt speed 01, and direction 03 keeps that axis still. Product 10
    // swaps the pan direction between 01 and 02. NAN can't become a speed and is refused. Types 0
    // and 10 lie just outside the 1..9 that are handled.
    const Case cases[] = {
        {pan(1.5f, 0), 0, 1, {"81 01 06 01 18 01 01 03 FF"}},
        {pan(1.5f, 0), 10, 1, {"81 01 06 01 18 01 02 03 FF"}},
        {pan(0.5f, 0.5f), 0, 1, {"81 01 06 01 0C 0C 01 01 FF"}},
        {pan(0.5f, 0.5f), 10, 1, {"81 01 06 01 0C 0C 02 01 FF"}},
        {pan(0, 0), 0, 1, {"81 01 06 01 00 00 03 03 FF"}},
        {pan(NAN, 0), 0, -1, {}},
        {zoom, 0, 1, {"81 01 04 07 31 FF"}},
        {recall, 0, 1, {"81 01 04 3F 02 0C FF"}},
        {big_preset, 0, -1, {}},
        {by_id(5), 0, 1, {"81 01 04 38 02 FF"}},
        {focus_still, 0, 1, {"81 01 04 38 03 FF", "81 01 04 08 00 FF"}},
        {focus_far, 0, 1, {"81 01 04 38 03 FF", "81 01 04 08 24 FF"}},
        {tally, 0, 1, {"81 01 04 3F 05 02 FF"}},
        {by_id(9), 0, 1, {"81 09 06 13 FF"}},
        {by_id(0), 0, -1, {}},
        {by_id(10), 0, -1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.cmd.type) + " product " + std::to_string(c.product) + " " +
                     (c.sent.empty() ? "-" : c.sent.back()));
        // A new camera and client for each row, so the received list starts empty.
        Rig r(ViscaWay::udp);
        ASSERT_EQ(r.opened, 0);
        // Repeats the limits from Rig in order to bring in the product number of the row.
        Set_VISCA_Client_Speed(&r.client, 1, 24, 23, 0, c.product);
        EXPECT_EQ(Send_VISCA_CMD(&r.client, c.cmd), c.result);
        if (c.sent.empty()) {
            send_marker(r.client);
            ASSERT_TRUE(r.cam.wait_received(1));
            EXPECT_EQ(r.got().front(), kMarker);
            continue;
        }
        ASSERT_TRUE(r.cam.wait_received(c.sent.size()));
        // The whole list is compared, so order counts: a focus row needs manual mode (38 03)
        // before its drive or stop.
        EXPECT_EQ(r.got(), c.sent);
    }
}

TEST(ViscaClientById, SendFailuresAreReported) {
    ViscaClient client; // never opened: nothing to send on, as before
    EXPECT_EQ(Send_VISCA_CMD(&client, by_id(5)), 1);
    Rig r(ViscaWay::tcp);
    ASSERT_EQ(r.opened, 0);
    // transport still says TCP, but no socket stands behind it. That is a failed send and gives
    // -1, whereas the client above has no transport at all and gives 1.
    r.client.tcp_client.reset(); // the transport lost its socket
    EXPECT_EQ(Send_VISCA_CMD(&r.client, by_id(5)), -1);
}

// ---- the focus-stop thread (tsan) ------------------------------------------------

const Bytes kFocusStop = visca_bytes("81 01 04 08 00 FF");

TEST(ViscaClientFocus, StopFollowsTheLastManualFocus) {
    Rig r(ViscaWay::udp);
    ASSERT_EQ(r.opened, 0);
    NdiPtzCmd focus = by_id(6);
    focus.focus_distance = 0; // selects no drive
    // Manual mode goes out before the distance is judged, so even this refused command leaves one
    // 38 03 with the camera. The list checked below therefore begins with two of them.
    EXPECT_EQ(Send_VISCA_CMD(&r.client, focus), -1);
    focus.focus_distance = 0.75f;
    EXPECT_EQ(Send_VISCA_CMD(&r.client, focus), 1);
    // The stop is sent by a background thread after Send_VISCA_CMD has returned, so the test has
    // to wait for it before it takes the list.
    ASSERT_TRUE(r.cam.wait_message(kFocusStop, 30000));
    const std::vector<std::string> got = r.got();
    EXPECT_EQ(got, (std::vector<std::string>{"81 01 04 38 03 FF", "81 01 04 38 03 FF", "81 01 04 08 36 FF",
                                             "81 01 04 08 00 FF"}));
}

TEST(ViscaClientFocus, ClosingAClientEndsItsPendingStop) {
    // Opened first and kept outside the inner block, so this client outlives the other one and can
    // show that the thread still serves it.
    Rig other(ViscaWay::udp);
    ASSERT_EQ(other.opened, 0);
    NdiPtzCmd focus = by_id(6);
    focus.focus_distance = 0.25f;
    {
        // Outlives the client in this block, so the stop sent during its destruction has somewhere
        // to arrive.
        FakeCamera cam(ViscaWay::udp);
        auto client = std::make_unique<ViscaClient>();
        ASSERT_EQ(Init_VISCA_Client_IP(client.get(), 1, "127.0.0.1", cam.port(), 1), 0);
        EXPECT_EQ(Send_VISCA_CMD(client.get(), focus), 1);
        // Once manual mode and the drive have arrived, a third message can only be the stop.
        ASSERT_TRUE(cam.wait_received(2));
        client.reset(); // destroyed before its stop was due: it goes out now
        ASSERT_TRUE(cam.wait_received(3));
        EXPECT_EQ(cam.received().back(), kFocusStop);
    }
    // The thread carries on with the next client (and never with the gone one).
    EXPECT_EQ(Send_VISCA_CMD(&other.client, focus), 1);
    EXPECT_TRUE(other.cam.wait_message(kFocusStop, 30000));
}

} // namespace
