// VISCA-over-IP discovery: the answer to an inquiry, the server's searching
// client and its device map, and the standalone searcher against a peer
// that plays cameras inside a private network namespace.
#include "visca_discovery.h"
#include "net_server.h"

#include "../ptz/ptz.h"
#include "kit.h"
#include "netns.h"
#include "test_root.h"
#include "visca_peer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// 02, each field followed by FF, 03: the frame a camera sends.
Bytes frame(const std::vector<std::string> &fields) { return e2e::discovery_frame(fields); }

// 02 <content> FF 03.
Bytes content_frame(const std::string &content) { return frame({content}); }

// The memset ends a short name with zeros. A name as long as the field or longer is cut to it and
// has no terminator, so readers of device_name must stop at the field's size.
PtzAttr attr_with(const std::string &name, int rtsp_port) {
    PtzAttr a;
    std::memset(&a, 0, sizeof a);
    std::memcpy(a.device_name, name.data(), std::min(name.size(), sizeof a.device_name));
    a.rtsp_port = rtsp_port;
    return a;
}

// The key of a dotted text, first group in the highest byte, computed here
// on its own in 32-bit arithmetic.
int32_t key_of(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return static_cast<int32_t>((a << 24) + (b << 16) + (c << 8) + d);
}

// Read from the steady clock, so setting the system time during a search can't bend the measured
// length.
double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A reply of a camera at ip, the standard fields with those given replaced.
std::vector<std::string> camera_fields(const std::string &mac, const std::string &ip, const std::string &name) {
    std::vector<std::string> f;
    // The caller passes the whole field, "MAC:" included, so a test can send a malformed one. An
    // empty string leaves the field out and moves the others forward by one; with a MAC, index 3
    // is IPADR and index 4 is MASK.
    if (!mac.empty())
        f.push_back(mac);
    f.insert(f.end(), {"MODEL:IPCARD", "SOFTVERSION:2.10", "IPADR:" + ip, "MASK:255.255.255.0",
                       "GATEWAY:10.1.2.254", "NAME:" + name, "WRITE:on", "ZRTSPPORT:554"});
    return f;
}

// ---- the answer ---------------------------------------------------------------

TEST(DiscoveryAnswer, InquiryDrawsTheNineFieldsInOrder) {
    // The answer carries the wired interface's data: a namespace of the
    // test's own, first without eth0, then with one.
    std::string why;
    // The expected answers depend on which interfaces exist, so without a namespace of its own the
    // test skips instead of failing on the host's network.
    if (!e2e::private_network_once(&why))
        GTEST_SKIP() << why;
    TestRoot root;
    // /proc/self/net shows the network namespace of the process that reads it, so the test root's
    // proc/net follows the private namespace, including the eth0 added halfway through.
    ASSERT_EQ(symlink("/proc/self/net", (root.path() + "/proc/net").c_str()), 0);
    const PtzAttr attr = attr_with("Cam 1", 554);
    // Runs one inquiry through the answering role and returns the reply bytes. That role works
    // without a server object, hence the null first argument.
    auto answer = [&](const std::string &content) {
        const Bytes in = content_frame(content);
        DiscoveryReply r = visca_discovery_handler(nullptr, attr, DISCOVERY_ROLE_ANSWER, in.data(), int(in.size()));
        EXPECT_EQ(r.ready, 1) << content;
        return r.msg;
    };
    // Neither eth0 nor Wi-Fi: the answer's own forms of no data.
    const Bytes none = frame({"MAC:00:00:00:00:00:00", "MODEL:IPCARD", "SOFTVERSION:..", "IPADR:0.0.0.0",
                              "MASK:0.0.0.0", "GATEWAY:0.0.0.0", "NAME:Cam 1", "WRITE:on", "ZRTSPPORT:554"});
    // Has to come before eth0 is added, since it checks the zero addresses given when there is no
    // interface to read.
    EXPECT_EQ(answer("ENQ:network"), none);

    ASSERT_TRUE(e2e::add_private_eth0(&why)) << why;
    std::string link;
    // The expected MAC is taken from the ip tool, not from the code under test. With -o each link
    // is printed on one line; "link/ether " is 11 characters long and the address after it is 17,
    // which gives the substr arguments.
    ASSERT_EQ(e2e::run_program({"ip", "-o", "link", "show", "eth0"}, &link), 0);
    const size_t at = link.find("link/ether ");
    ASSERT_NE(at, std::string::npos) << link;
    const Bytes wired = frame({"MAC:" + link.substr(at + 11, 17), "MODEL:IPCARD", "SOFTVERSION:..",
                               std::string("IPADR:") + e2e::kPrivateEth0Addr, "MASK:255.255.255.0",
                               std::string("GATEWAY:") + e2e::kPrivateEth0Gateway, "NAME:Cam 1", "WRITE:on",
                               "ZRTSPPORT:554"});
    // The bare three letters draw the same answer as the full text, so what follows ENQ is not
    // required.
    for (const std::string content : {"ENQ:network", "ENQ"})
        EXPECT_EQ(answer(content), wired) << content;
    EXPECT_EQ(visca_discovery_inquiry(), content_frame("ENQ:network"));
    // 14 bytes: the leading 02, the 11 characters of ENQ:network, then FF and 03.
    EXPECT_EQ(visca_discovery_inquiry().size(), 14u);
}

TEST(DiscoveryAnswer, OtherDatagramsDrawNothing) {
    const PtzAttr attr = attr_with("Cam 1", 554);
    const std::string enq = "ENQ:network";
    // Each of the next three frames is the valid inquiry with exactly one framing byte missing, so
    // a rejection can only come from that byte.
    Bytes no_start(enq.begin(), enq.end());
    no_start.insert(no_start.end(), {0xFF, 0x03});
    Bytes no_end = content_frame(enq);
    no_end.pop_back();
    Bytes no_ff = content_frame(enq);
    // The FF is second from the end, just before 03. Erasing it leaves the start and end bytes in
    // place.
    no_ff.erase(no_ff.end() - 2);
    const std::vector<std::pair<const char *, Bytes>> cases = {
        {"ENX", content_frame("ENX:network")},
        {"a camera's reply", frame(camera_fields("MAC:a0:b1:c2:d3:e4:f5", "10.1.2.3", "x"))},
        {"no 02", no_start},
        {"no 03", no_end},
        {"no final FF", no_ff},
        {"empty content", Bytes{0x02, 0xFF, 0x03}},
        {"two letters", content_frame("EN")},
        {"one byte", Bytes{0x02}},
        {"nothing", Bytes{}},
    };
    for (const auto &c : cases) {
        DiscoveryReply r =
            visca_discovery_handler(nullptr, attr, DISCOVERY_ROLE_ANSWER, c.second.data(), int(c.second.size()));
        EXPECT_EQ(r.ready, 0) << c.first;
        EXPECT_TRUE(r.msg.empty()) << c.first;
    }
    // The length is that of a valid inquiry, so only the null pointer can cause the rejection.
    EXPECT_EQ(visca_discovery_handler(nullptr, attr, DISCOVERY_ROLE_ANSWER, nullptr, 14).ready, 0);
    // The searching client never answers.
    ViscaServer server;
    const Bytes in = content_frame(enq);
    // A well-formed inquiry given to the searching role must neither draw a reply nor enter the
    // map, as it is not a camera's reply.
    EXPECT_EQ(visca_discovery_handler(&server, attr, DISCOVERY_ROLE_SEARCH, in.data(), int(in.size())).ready, 0);
    EXPECT_TRUE(server.devices.empty());
}

TEST(DiscoveryAnswer, LongestNameAndPortStayWithinTheReply) {
    // A name filling the whole record, without a terminator, and a number
    // longer than any port.
    PtzAttr attr = attr_with("", 1234567);
    // Overwrites all of device_name, so no zero is left in it and the handler has to find the end
    // by the field's size.
    std::memset(attr.device_name, 'n', sizeof attr.device_name);
    const Bytes in = content_frame("ENQ:network");
    DiscoveryReply r = visca_discovery_handler(nullptr, attr, DISCOVERY_ROLE_ANSWER, in.data(), int(in.size()));
    ASSERT_EQ(r.ready, 1);
    // The largest possible sum: 1 for the 02, then with their FFs MAC 22, MODEL 13, SOFTVERSION
    // 15, IPADR 22, MASK 21, GATEWAY 24, NAME 261, WRITE 9 and ZRTSPPORT 16, and 1 for the 03, 405
    // in all. The three addresses are counted at 15 characters each.
    EXPECT_LE(r.msg.size(), 405u);
    const std::string text(r.msg.begin(), r.msg.end());
    // The FF on both sides of the text shows that the name was cut to 255 characters and that its
    // neighbours are still separate fields.
    EXPECT_NE(text.find("\xFFNAME:" + std::string(255, 'n') + "\xFF"), std::string::npos);
    EXPECT_NE(text.find("\xFFZRTSPPORT:12345\xFF\x03"), std::string::npos);

    // An empty name keeps its field with nothing after the colon. Against the 405 above, 255 name
    // characters and two port digits are gone, so the reply is at most 148 bytes.
    r = visca_discovery_handler(nullptr, attr_with("", 554), DISCOVERY_ROLE_ANSWER, in.data(), int(in.size()));
    EXPECT_NE(std::string(r.msg.begin(), r.msg.end()).find("\xFFNAME:\xFF"), std::string::npos);
    EXPECT_LE(r.msg.size(), 150u);
}

// ---- the server's searching client and device map ----------------------------

class SearchClientTest : public ::testing::Test {
  protected:
    // Passes one camera reply to the searching role. That role reports ready 0 even for a frame it
    // accepts, so the tests look for its effect in server_.devices.
    void put(const std::vector<std::string> &fields) {
        const Bytes b = frame(fields);
        DiscoveryReply r = visca_discovery_handler(&server_, attr_, DISCOVERY_ROLE_SEARCH, b.data(), int(b.size()));
        EXPECT_EQ(r.ready, 0);
    }
    ViscaServer server_;
    PtzAttr attr_ = attr_with("here", 554);
};

TEST_F(SearchClientTest, RepliesFillTheMapByAddress) {
    put(camera_fields("MAC:a0:b1:c2:d3:e4:f5", "10.1.2.3", "Old"));
    put(camera_fields("MAC:a0:b1:c2:d3:e4:f6", "10.1.2.3", "Cam 1"));
    // Both replies give the same IPADR and differ in MAC and name. One entry holding the second
    // reply's values shows that the address alone is the key and that a later reply replaces the
    // earlier one.
    ASSERT_EQ(server_.devices.size(), 1u);
    const SonyViscaDevice &d = server_.devices.at(key_of(10, 1, 2, 3));
    EXPECT_EQ(d.mac, "a0:b1:c2:d3:e4:f6");
    EXPECT_EQ(d.model, "IPCARD");
    EXPECT_EQ(d.softversion, ".");
    EXPECT_EQ(d.ipadr, "10.1.2.3");
    EXPECT_EQ(d.mask, "255.255.255.0");
    EXPECT_EQ(d.gateway, "10.1.2.254");
    EXPECT_EQ(d.name, "Cam 1");
    // The frame's last field is not read by the searching client.
    EXPECT_EQ(d.zrtspport, "");

    // The key comes from the text digit by digit, whatever it says.
    put(camera_fields("MAC:a0:b1:c2:d3:e4:f7", "999.1.1.1", "Wide"));
    ASSERT_EQ(server_.devices.count(key_of(999, 1, 1, 1)), 1u);
    EXPECT_EQ(server_.devices.at(key_of(999, 1, 1, 1)).ipadr, "999.1.1.1");

    // A MAC field of 15 characters or fewer is no MAC field.
    put(camera_fields("MAC:12:34", "10.1.2.4", "Short"));
    // The entry is still stored: a missing MAC leaves mac empty and doesn't reject the reply,
    // unlike the standalone parser, which drops a frame without a MAC field.
    EXPECT_EQ(server_.devices.at(key_of(10, 1, 2, 4)).mac, "");
    EXPECT_EQ(server_.devices.at(key_of(10, 1, 2, 4)).name, "Short");

    // A MAC that is not UTF-8 in its first 17 characters is read for 12, then given up.
    put(camera_fields("MAC:a0:b1:c2:d3:\xE4:f5", "10.1.2.5", "x"));
    // E4 opens a multi-byte UTF-8 character but a colon follows it. It is the 13th byte of the
    // address, so the first 12 are still plain text.
    EXPECT_EQ(server_.devices.at(key_of(10, 1, 2, 5)).mac, "a0:b1:c2:d3:");
    put(camera_fields("MAC:a0:\xC3(1:c2:d3:e4:f5", "10.1.2.6", "x"));
    // Here the broken sequence starts at the fourth byte, inside the first 12 as well, so the
    // shorter reading fails too and the zero address is stored.
    EXPECT_EQ(server_.devices.at(key_of(10, 1, 2, 6)).mac, "00:00:00:00:00:00");
    EXPECT_EQ(server_.devices.size(), 5u);
}

TEST_F(SearchClientTest, OverlongFieldsAreCutToTheirRecord) {
    const std::string long_name(1000, 'x');
    // A MAC is given, so the indexes used below hold: fields[4] is the mask.
    std::vector<std::string> fields = camera_fields("MAC:" + std::string(500, 'a'), "10.0.0.9", long_name);
    put(fields);
    const SonyViscaDevice &d = server_.devices.at(key_of(10, 0, 0, 9));
    EXPECT_EQ(d.mac, std::string(17, 'a'));
    // A field is kept to 128 characters with its key, and "NAME:" uses 5 of them, which leaves 123
    // for the value.
    EXPECT_EQ(d.name, std::string(128 - 5, 'x'));
    // A field cut before its key is no field of that key.
    fields = camera_fields("MAC:a0:b1:c2:d3:e4:f5", "10.0.0.8", "n");
    // The 200 spaces alone exceed the 128 characters kept, so the cut removes the MASK: key with
    // its value.
    fields[4] = std::string(200, ' ') + "MASK:255.0.0.0";
    put(fields);
    EXPECT_EQ(server_.devices.at(key_of(10, 0, 0, 8)).mask, "");
}

TEST_F(SearchClientTest, PutDeviceKeysAndCounts) {
    // The return value is the number of entries after the call, so it stays the same when an
    // address is put again.
    SonyViscaDevice a;
    a.name = "a";
    EXPECT_EQ(ViscaServer_Put_Device(&server_, "192.168.1.10", a), 1);
    EXPECT_EQ(ViscaServer_Put_Device(&server_, "10.0.0.1", a), 2);
    a.name = "b";
    EXPECT_EQ(ViscaServer_Put_Device(&server_, "192.168.1.10", a), 2);
    // An empty and a null address both give key 0. The second of these calls replaces the first
    // one's entry and the count stays at 3.
    EXPECT_EQ(ViscaServer_Put_Device(&server_, "", a), 3);
    EXPECT_EQ(ViscaServer_Put_Device(&server_, nullptr, a), 3);
    EXPECT_EQ(ViscaServer_Put_Device(nullptr, "1.2.3.4", a), 0);
    ASSERT_EQ(server_.devices.count(key_of(192, 168, 1, 10)), 1u);
    EXPECT_LT(key_of(192, 168, 1, 10), 0);
    EXPECT_EQ(server_.devices.begin()->first, key_of(192, 168, 1, 10)); // sorts first
    EXPECT_EQ(server_.devices.at(key_of(192, 168, 1, 10)).name, "b");
    EXPECT_EQ(server_.devices.count(0), 1u);
}

// A full map takes no further address, counts what it turned away, and
// still takes new texts for the addresses it holds.
TEST_F(SearchClientTest, MapHoldsAtMostItsRoom) {
    SonyViscaDevice d;
    // Runs 44 addresses past the room. The third group takes the high bits of i, so i = 256 gives
    // 10.0.1.0. The expected count climbs with i and then stays at the maximum.
    for (uint32_t i = 0; i < kSonyViscaDevicesMax + 44; ++i) {
        const std::string ip = "10.0." + std::to_string(i >> 8) + "." + std::to_string(i & 0xFF);
        d.name = ip;
        EXPECT_EQ(ViscaServer_Put_Device(&server_, ip.c_str(), d), int(std::min<size_t>(i + 1, kSonyViscaDevicesMax)));
    }
    EXPECT_EQ(server_.devices.size(), kSonyViscaDevicesMax);
    EXPECT_EQ(server_.devices_dropped, 44u);
    EXPECT_EQ(server_.devices.count(key_of(10, 0, 1, 0)), 0u) << "the first one past the room";
    d.name = "renamed";
    // The address is already in the full map, so its record is replaced. Only new addresses are
    // turned away.
    EXPECT_EQ(ViscaServer_Put_Device(&server_, "10.0.0.7", d), int(kSonyViscaDevicesMax));
    EXPECT_EQ(server_.devices.at(key_of(10, 0, 0, 7)).name, "renamed");
    // A search starts with an empty map and nothing turned away.
    Search_SonyViscaDevices(&server_, 3);
    EXPECT_TRUE(server_.devices.empty());
    EXPECT_EQ(server_.devices_dropped, 0u);
}

TEST_F(SearchClientTest, SearchWithoutClientIsEmptyAtOnce) {
    // Leaves an entry behind, so that an empty map at the end proves the search cleared it and did
    // not merely find nothing.
    put(camera_fields("MAC:a0:b1:c2:d3:e4:f5", "10.1.2.3", "x"));
    const auto t0 = Clock::now();
    EXPECT_TRUE(Search_SonyViscaDevices(&server_, 5).empty());
    // A search that ran would have slept at least 3 s.
    EXPECT_LT(seconds_since(t0), 3.0);
    EXPECT_TRUE(server_.devices.empty());
}

// ---- the standalone searcher's parse --------------------------------------------

TEST(DiscoveryParse, RulesOfTheStandaloneSearcher) {
    // One frame and what the parser must make of it. The key and the texts are compared only when
    // kept is true.
    struct Case {
        const char *what;
        std::vector<std::string> fields;
        bool kept;
        int32_t key;
        std::string mac, ipadr, name, zrtspport;
    };
    // Where these rules differ from the server's client: control bytes are removed, a MAC under 12
    // characters becomes the zero address, and an invalid or absent IPADR is replaced by the
    // sender's address passed to the parser. A missing MAC field drops the frame. The literal
    // "10.1.\x7f" "2.3" is split because a hex escape takes every hex digit that follows, and
    // \x7f2 would be one character.
    const std::vector<Case> cases = {
        {"normal", camera_fields("MAC:a0:b1:c2:d3:e4:f5", "10.1.2.3", "Cam 1"), true, key_of(10, 1, 2, 3),
         "a0:b1:c2:d3:e4:f5", "10.1.2.3", "Cam 1", "554"},
        {"control bytes removed", camera_fields("MAC:a0:b1:c2\x01:d3:e4:f5", "10.1.\x7f" "2.3", "Cam\x1f 1"), true,
         key_of(10, 1, 2, 3), "a0:b1:c2:d3:e4:f5", "10.1.2.3", "Cam 1", "554"},
        {"short MAC", camera_fields("MAC:12:34", "10.1.2.4", "x"), true, key_of(10, 1, 2, 4), "00:00:00:00:00:00",
         "10.1.2.4", "x", "554"},
        {"MAC of 11", camera_fields("MAC:a0:b1:c2:d3", "10.1.2.4", "x"), true, key_of(10, 1, 2, 4),
         "00:00:00:00:00:00", "10.1.2.4", "x", "554"},
        {"MAC of 12", camera_fields("MAC:a0:b1:c2:d3:", "10.1.2.4", "x"), true, key_of(10, 1, 2, 4), "a0:b1:c2:d3:",
         "10.1.2.4", "x", "554"},
        {"MAC not ASCII", camera_fields("MAC:a0:b1:c2:d3:e4:\xC3\xA9", "10.1.2.4", "x"), true, key_of(10, 1, 2, 4),
         "00:00:00:00:00:00", "10.1.2.4", "x", "554"},
        {"bad address", camera_fields("MAC:a0:b1:c2:d3:e4:f5", "999.1.1.1", "x"), true, key_of(127, 0, 0, 1),
         "a0:b1:c2:d3:e4:f5", "127.0.0.1", "x", "554"},
        {"no address", {"MAC:a0:b1:c2:d3:e4:f5"}, true, key_of(127, 0, 0, 1), "a0:b1:c2:d3:e4:f5", "127.0.0.1", "",
         ""},
        {"no MAC", camera_fields("", "10.1.2.5", "x"), false, 0, "", "", "", ""},
        {"MAC not first in its field", camera_fields(" MAC:a0:b1:c2:d3:e4:f5", "10.1.2.5", "x"), false, 0, "", "",
         "", ""},
        {"the inquiry", {"ENQ:network"}, false, 0, "", "", "", ""},
    };
    for (const Case &c : cases) {
        const Bytes b = frame(c.fields);
        int32_t key = 0;
        SonyViscaDevice d;
        // ASSERT stops the test here on a mismatch, so the checks below never read a device the
        // parser did not fill.
        ASSERT_EQ(visca_discovery_parse_reply(b.data(), int(b.size()), "127.0.0.1", &key, &d), c.kept) << c.what;
        if (!c.kept)
            continue;
        EXPECT_EQ(key, c.key) << c.what;
        EXPECT_EQ(d.mac, c.mac) << c.what;
        EXPECT_EQ(d.ipadr, c.ipadr) << c.what;
        EXPECT_EQ(d.name, c.name) << c.what;
        EXPECT_EQ(d.zrtspport, c.zrtspport) << c.what;
        // The frame made of a MAC field alone carries no SOFTVERSION, so the text stays empty
        // there.
        EXPECT_EQ(d.softversion, c.fields.size() > 1 ? "." : "") << c.what;
    }
    // Frames it never takes.
    int32_t key = 0;
    SonyViscaDevice d;
    // Correct start and end bytes with no content between them.
    const Bytes three{0x02, 0xFF, 0x03};
    EXPECT_FALSE(visca_discovery_parse_reply(three.data(), 3, "127.0.0.1", &key, &d));
    Bytes open = frame(camera_fields("MAC:a0:b1:c2:d3:e4:f5", "10.1.2.3", "x"));
    open.pop_back();
    EXPECT_FALSE(visca_discovery_parse_reply(open.data(), int(open.size()), "127.0.0.1", &key, &d));
    EXPECT_FALSE(visca_discovery_parse_reply(nullptr, 40, "127.0.0.1", &key, &d));
}

// ---- the standalone searcher on the network ---------------------------------------


class StandaloneSearch : public ::testing::Test {
  protected:
    // Deinit puts the searcher into its disabled state whatever ran before in this process.
    // googletest calls TearDown even when SetUp skips, so Deinit must also cope with no Init
    // before it.
    void SetUp() override {
        std::string why;
        if (!e2e::enter_private_network(&why))
            GTEST_SKIP() << why;
        SonyViscaDiscovery_Deinit();
    }
    void TearDown() override { SonyViscaDiscovery_Deinit(); }
};

TEST_F(StandaloneSearch, CollectsThePeersCameras) {
    e2e::DiscoveryCamera peer;
    // The peer has to be up before the search sends its inquiry, because the test expects exactly
    // one inquiry and it would not be repeated.
    ASSERT_TRUE(peer.start({
        frame(camera_fields("MAC:a0:b1:c2:d3:e4:f5", "10.1.2.3", "Old")),
        frame(camera_fields("MAC:a0:b1:c2:d3:e4:f5", "10.1.2.3", "Cam 1")),
        frame(camera_fields("MAC:a0:b1:c2:d3:e4:f6", "999.1.1.1", "Wide")),
        frame(camera_fields("MAC:12:34", "10.1.2.4", "Short")),
        frame(camera_fields("", "10.1.2.5", "Nameless")),
    }));
    ASSERT_EQ(SonyViscaDiscovery_Init(0), 0);
    const auto t0 = Clock::now();
    // A request for 0 seconds is raised to the 3 second minimum.
    const SonyViscaDeviceMap found = SonyViscaDiscovery_Search(0);
    const double took = seconds_since(t0);
    EXPECT_GE(took, 2.99); // the deadline counts whole milliseconds
    // The extra 10 seconds are slack for a loaded machine; the lower bound is the strict one.
    EXPECT_LT(took, 3.0 + 10.0);
    EXPECT_EQ(peer.inquiries(), 1);

    ASSERT_EQ(found.size(), 3u);
    const SonyViscaDevice &cam = found.at(key_of(10, 1, 2, 3));
    EXPECT_EQ(cam.name, "Cam 1");
    EXPECT_EQ(cam.mac, "a0:b1:c2:d3:e4:f5");
    EXPECT_EQ(cam.model, "IPCARD");
    EXPECT_EQ(cam.softversion, ".");
    EXPECT_EQ(cam.mask, "255.255.255.0");
    EXPECT_EQ(cam.gateway, "10.1.2.254");
    EXPECT_EQ(cam.zrtspport, "554");
    // Stored under the address the reply came from.
    ASSERT_EQ(found.count(key_of(127, 0, 0, 1)), 1u);
    EXPECT_EQ(found.at(key_of(127, 0, 0, 1)).ipadr, "127.0.0.1");
    EXPECT_EQ(found.at(key_of(127, 0, 0, 1)).name, "Wide");
    EXPECT_EQ(found.at(key_of(10, 1, 2, 4)).mac, "00:00:00:00:00:00");
}

// The VISCA server's own search: its searching client fills the device map
// by the server's rules while the search waits.
TEST_F(StandaloneSearch, TheServersSearchingClientCollectsByItsOwnRules) {
    e2e::DiscoveryCamera peer;
    ASSERT_TRUE(peer.start({
        frame(camera_fields("MAC:a0:b1:c2:d3:e4:f5", "10.1.2.3", "Old")),
        frame(camera_fields("MAC:a0:b1:c2:d3:e4:f5", "10.1.2.3", "Cam 1")),
        frame(camera_fields("MAC:a0:b1:c2:d3:e4:f6", "999.1.1.1", "Wide")),
        frame(camera_fields("MAC:12:34", "10.1.2.4", "Short")),
    }));
    ViscaServer server;
    const PtzAttr attr = attr_with("kb", 554);
    server.searchServer = new NetServer(NET_SERVER_SEARCH, 52380, false);
    // The handler holds the server by reference and writes to its map, so the client must be
    // stopped before the server goes out of scope. The attributes are captured by copy.
    server.searchServer->SetSearchHandler([&server, attr](int role, const uint8_t *b, int n) {
        return visca_discovery_handler(&server, attr, role, b, n);
    });
    // Waits up to 5 seconds, 500 rounds of 10 ms, for the client to listen. Answers to an inquiry
    // sent earlier could be lost.
    for (int i = 0; i < 500 && !server.searchServer->listening(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(server.searchServer->listening());
    const auto t0 = Clock::now();
    // One second is requested, yet the search lasts at least three, as with the standalone
    // searcher.
    const SonyViscaDeviceMap found = Search_SonyViscaDevices(&server, 1);
    EXPECT_GE(seconds_since(t0), 2.99);
    // Stop first, then delete, then clear the pointer, so the server is never left pointing at a
    // freed client.
    server.searchServer->StopServer();
    delete server.searchServer;
    server.searchServer = nullptr;
    EXPECT_EQ(peer.inquiries(), 1);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found.at(key_of(10, 1, 2, 3)).name, "Cam 1");
    EXPECT_EQ(found.at(key_of(10, 1, 2, 3)).softversion, ".");
    // The text itself makes the key, whatever it says.
    ASSERT_EQ(found.count(key_of(999, 1, 1, 1)), 1u);
    EXPECT_EQ(found.at(key_of(999, 1, 1, 1)).ipadr, "999.1.1.1");
    // A MAC field this short is no MAC field here.
    EXPECT_EQ(found.at(key_of(10, 1, 2, 4)).mac, "");
}

// A flood of answers, each for an address of its own, fills the list to
// its room and no further.
TEST_F(StandaloneSearch, AFloodOfAnswersKeepsTheListBounded) {
    e2e::DiscoveryFlood flood;
    ASSERT_TRUE(flood.start());
    ASSERT_EQ(SonyViscaDiscovery_Init(0), 0);
    const SonyViscaDeviceMap found = SonyViscaDiscovery_Search(3);
    // Shows that the peer really sent more answers than there is room for; otherwise the size
    // check would prove nothing.
    EXPECT_GT(flood.sent(), kSonyViscaDevicesMax);
    EXPECT_EQ(found.size(), kSonyViscaDevicesMax);
}

TEST_F(StandaloneSearch, LastsThreeToTenSeconds) {
    ASSERT_EQ(SonyViscaDiscovery_Init(1), 0);
    const auto t0 = Clock::now();
    // 20 seconds are cut to 10. No peer is started, so the map stays empty and the search runs its
    // whole time.
    EXPECT_TRUE(SonyViscaDiscovery_Search(20).empty());
    const double took = seconds_since(t0);
    EXPECT_GE(took, 9.99);
    EXPECT_LT(took, 10.0 + 10.0);
}

TEST_F(StandaloneSearch, DisabledSearcherAnswersEmptyAtOnce) {
    e2e::DiscoveryCamera peer;
    ASSERT_TRUE(peer.start({frame(camera_fields("MAC:a0:b1:c2:d3:e4:f5", "10.1.2.3", "Cam 1"))}));
    auto t0 = Clock::now();
    // SetUp has left the searcher disabled and nothing has called Init yet.
    EXPECT_TRUE(SonyViscaDiscovery_Search(5).empty());
    EXPECT_LT(seconds_since(t0), 3.0);
    // The same must hold after an Init that was undone, so Deinit has to disable the searcher
    // again.
    SonyViscaDiscovery_Init(0);
    SonyViscaDiscovery_Deinit();
    t0 = Clock::now();
    EXPECT_TRUE(SonyViscaDiscovery_Search(5).empty());
    EXPECT_LT(seconds_since(t0), 3.0);
    // The peer was listening throughout, so a count of 0 shows that a disabled search sends
    // nothing.
    EXPECT_EQ(peer.inquiries(), 0);
}

} // namespace
