// The execution entries' reply forms under serial and network rules, with
// an API function that accepts everything, and the forwarding of box
// products.
#include "visca.h"
#include "visca_exec.h"
#include "visca_server_internal.h"

#include "../../ptz/ptz.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<int> g_forwarded; // functionItem of each forwarded item

// Reads hex bytes separated by spaces, so packets can be written as text. std::stoul throws on a
// token that doesn't start with a hex digit, which fails the test.
std::vector<uint8_t> bytes(const std::string &hex) {
    std::vector<uint8_t> out;
    std::istringstream in(hex);
    std::string t;
    while (in >> t)
        out.push_back(static_cast<uint8_t>(std::stoul(t, nullptr, 16)));
    return out;
}

std::string hex(const uint8_t *b, int n) {
    std::string s;
    // Room for the longest piece: a space, two digits and the terminator.
    char c[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(c, sizeof c, i ? " %02X" : "%02X", b[i]);
        s += c;
    }
    return s;
}

// The messages a reply sends, "" when it sends nothing.
std::string sent(const ViscaReply &r) {
    // An unsent reply gives "", whatever its buffers hold. A second message, when there is one,
    // follows after " | ".
    if (!r.ready)
        return "";
    std::string s = hex(r.msg, r.msgLen);
    if (r.msg2Len > 0)
        s += " | " + hex(r.msg2, r.msg2Len);
    return s;
}

PtzAttr attr_of(int product) {
    PtzAttr a{};
    a.product_id = product;
    // The API set in SetUp reports zoom 100, which equals zoom_min, so the zoom inquiry is
    // expected to answer position 0.
    a.zoom_min = 100;
    a.zoom_max = 2000;
    a.visca_zoom_max = 16384;
    return a;
}

class ViscaEntries : public ::testing::Test {
  protected:
    // The API function is shared by the whole process: each test starts with one that accepts
    // everything, and TearDown removes it again.
    void SetUp() override {
        g_forwarded.clear();
        visca_set_api([](const Json &, Json &reply) {
            reply = Json{{"rsp", "succeed"}, {"status", "00000"}, {"data", {{"zoom", 100}}}};
            return 0;
        });
    }
    void TearDown() override { visca_set_api(nullptr); }
};

TEST_F(ViscaEntries, ReplyFormsFollowTheRules) {
    // The first reply byte is (address + 8) * 16: address 1 gives 90, 2 gives A0, 7 gives F0. A
    // command draws an acknowledgement (41) and a completion (51), an inquiry a single 50 message,
    // and a refusal 61 41.
    struct Case {
        int address;
        int serial;
        const char *packet, *reply;
    } cases[] = {
        {1, 0, "81 01 04 07 02 FF", "90 41 FF | 90 51 FF"},
        {1, 0, "81 09 04 47 FF", "90 50 00 00 00 00 FF"},
        {2, 1, "82 01 04 07 02 FF", "A0 41 FF | A0 51 FF"},
        {7, 1, "87 09 06 11 FF", "F0 50 0A 0A FF"},
        {2, 0, "82 01 04 07 02 FF", "90 61 41 FF"}, // network rules take only 0x81
        {1, 0, "81 09 7E 7E 03 FF", "90 50 09 0E 09 0E 00 06 00 01 05 0C 00 07 07 FF"},
        {1, 0, "81 09 04 02 FF", "90 61 41 FF"}, // the version inquiry
        {1, 0, "FF", "90 61 41 FF"},
    };
    for (const Case &c : cases) {
        visca_server_install(attr_of(0), c.address, c.serial);
        const std::vector<uint8_t> p = bytes(c.packet);
        EXPECT_EQ(sent(visca_exec_packet(c.serial, p.data(), int(p.size()))), c.reply) << c.packet;
    }
    visca_server_install(attr_of(0), 1, 0);
    // No packet at all draws silence, while a lone FF above still draws the refusal.
    EXPECT_EQ(sent(visca_exec_packet(0, nullptr, 0)), "");
}

TEST_F(ViscaEntries, IpFormsEchoTheSequenceAndDropShortDatagrams) {
    visca_server_install(attr_of(0), 1, 0);
    // A datagram starts with 8 bytes: type, payload length and sequence number, two, two and four
    // bytes long. Each message of a reply has its own header with its own length, 3 for 90 41 FF,
    // and the sequence 2A repeated. Datagrams starting with 02 get a fixed answer with sequence 0,
    // even when only that byte arrives.
    struct Case {
        const char *datagram, *reply;
    } cases[] = {
        {"01 00 00 06 00 00 00 2A 81 01 04 07 02 FF", "01 11 00 03 00 00 00 2A 90 41 FF | 01 11 00 03 00 00 00 2A 90 51 FF"},
        {"01 10 00 05 00 00 00 FF 81 09 04 47 FF", "01 11 00 07 00 00 00 FF 90 50 00 00 00 00 FF"},
        {"02 00 00 01 00 00 00 05 01", "02 01 00 01 00 00 00 00 01"},
        {"02", "02 01 00 01 00 00 00 00 01"},
        {"01 00 00 06 00 00 00 01 82 01 04 07 02 FF", "01 11 00 04 00 00 00 01 90 61 41 FF"},
        {"01 00 00 01 00 00 00 2A", ""}, // no room for a message
        {"01 00", ""},
    };
    for (const Case &c : cases) {
        const std::vector<uint8_t> p = bytes(c.datagram);
        EXPECT_EQ(sent(visca_exec_ip_packet_impl(0, p.data(), int(p.size()))), c.reply) << c.datagram;
    }
}

TEST_F(ViscaEntries, FailingApiAnswersNotExecutable) {
    visca_server_install(attr_of(0), 1, 0);
    const std::vector<uint8_t> p = bytes("81 01 04 07 02 FF");
    // The function returns 0, so the refusal comes from the content of its reply, not from the
    // return value.
    visca_set_api([](const Json &, Json &reply) {
        reply = Json{{"rsp", "failed"}};
        return 0;
    });
    EXPECT_EQ(sent(visca_exec_packet(0, p.data(), int(p.size()))), "90 61 41 FF");
    visca_set_api(nullptr); // no API at all: the executor raises, caught
    EXPECT_EQ(sent(visca_exec_packet(0, p.data(), int(p.size()))), "90 61 41 FF");
}

TEST_F(ViscaEntries, BoxProductsForwardAndAnswerNotExecutable) {
    visca_server_install(attr_of(2), 1, 0);
    const std::vector<uint8_t> p = bytes("81 01 04 07 02 FF");
    // The API would accept the command, so the refusal belongs to the product. The item is
    // forwarded all the same.
    EXPECT_EQ(sent(visca_exec_packet(0, p.data(), int(p.size()))), "90 61 41 FF");
    EXPECT_EQ(g_forwarded, (std::vector<int>{F_I_CAM_Zoom}));
}

TEST(ViscaServerAddr, OutOfRangeBecomesOneAndARunningServerFollows) {
    ViscaServer s;
    EXPECT_EQ(ViscaServer_Set_Addr(&s, 9), 1);
    // 0 is kept as it is; 9 and -1 fall back to 1.
    EXPECT_EQ(ViscaServer_Set_Addr(&s, 0), 0);
    EXPECT_EQ(ViscaServer_Set_Addr(&s, -1), 1);
    visca_server_install(attr_of(0), 1, 1);
    visca_set_api([](const Json &, Json &reply) {
        reply = Json{{"status", "00000"}};
        return 0;
    });
    // The address set through s also reaches the installed server, which now takes 83 and answers
    // with B0, (3 + 8) * 16.
    EXPECT_EQ(ViscaServer_Set_Addr(&s, 3), 3);
    const std::vector<uint8_t> p = bytes("83 01 04 07 02 FF");
    EXPECT_EQ(sent(visca_exec_packet(1, p.data(), int(p.size()))), "B0 41 FF | B0 51 FF");
    visca_set_api(nullptr);
}

} // namespace

// Stands outside the unnamed namespace so that the linker can bind the execution code's calls to
// it. It records only type 1 commands that carry an item.
void PTZControl_Forward(const PtzForwardCmd &cmd) {
    if (cmd.type == 1 && cmd.item != nullptr)
        g_forwarded.push_back(cmd.item->functionItem);
}
