// The parsers behind the local socket's framing and the host's route and
// resolver files.
#include "localsock.h"
#include "netstate.h"

#include <gtest/gtest.h>

namespace {

// One row of the framing table; name is printed when a check fails.
struct FrameCase {
    const char *name;
    std::string buf;
    int want;
    size_t consumed; // when complete
};

TEST(LocalFrame, CompleteOnlyWhenTheJsonIsWhole) {
    // The requests end at the closing brace with no newline after it, so the size of the text is
    // also the expected consumed count. Cutting five characters off this one leaves the "opt"
    // string unterminated, which must read as incomplete and not as invalid. In the doubled case,
    // consumed must stop at the end of the first request so the second can be parsed next.
    const std::string one = "/local?local\n{\"group\":\"lan\",\"opt\":\"get_lan_info\"}";
    const std::string pretty = "/local?local\n{\n    \"group\": \"lan\"\n}";
    const FrameCase cases[] = {
        {"whole", one, kLocalFrameComplete, one.size()},
        {"no newline yet", "/local?lo", kLocalFrameIncomplete, 0},
        {"body cut short", one.substr(0, one.size() - 5), kLocalFrameIncomplete, 0},
        {"only the head", "/local?local\n", kLocalFrameIncomplete, 0},
        {"line breaks inside the body", pretty, kLocalFrameComplete, pretty.size()},
        {"two requests back to back", one + one, kLocalFrameComplete, one.size()},
        {"not json", "/local?local\n{\"group\" 12}", kLocalFrameInvalid, 0},
        {"not an object", "/local?local\n[1,2]", kLocalFrameInvalid, 0},
        {"too long without an end", "/local?local\n{\"a\":\"" + std::string(kLocalMaxPending, 'x'),
         kLocalFrameInvalid, 0},
    };
    for (const FrameCase &c : cases) {
        // The outputs are checked only for complete frames, the one result for which consumed is
        // promised. The path must come back without its "?local" query.
        size_t used = 0;
        std::string path;
        ojson body;
        EXPECT_EQ(local_frame_parse(c.buf, &used, &path, &body), c.want) << c.name;
        if (c.want == kLocalFrameComplete) {
            EXPECT_EQ(used, c.consumed) << c.name;
            EXPECT_EQ(path, "/local") << c.name;
            EXPECT_TRUE(body.is_object()) << c.name;
        }
    }
}

// An unknown path gets plain text, while a target that is not answered on /local gets a JSON
// failure.
TEST(LocalFrame, UnknownPathAndTarget) {
    EXPECT_EQ(local_answer("/other", ojson::object()), "Handler not found");
    ojson sys = {{"target", {{"path", "system"}, {"group", "getinfo"}}}, {"group", "sys_attr"}};
    EXPECT_EQ(local_answer("/local", sys), "{\"rsp\":\"failed\"}");
}

TEST(NetState, DefaultGatewayOfTheInterface) {
    // The first eth0 row is the subnet route, with flags 0001 and no gateway, and must be passed
    // over for the second. There, 0102A8C0 is stored on a little-endian host as the bytes C0 A8 02
    // 01, which reads 192.168.2.1. The wlan0 row comes first, so taking any default route would
    // give eth0 the wrong gateway.
    const std::string route =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
        "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
        "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
    EXPECT_EQ(netstate_parse_route(route, "eth0"), "192.168.2.1");
    EXPECT_EQ(netstate_parse_route(route, "wlan0"), "192.168.1.1");
    EXPECT_EQ(netstate_parse_route(route, "usb0"), "0.0.0.0");
    EXPECT_EQ(netstate_parse_route("", "eth0"), "0.0.0.0");
}

TEST(NetState, NameServersInFileOrder) {
    // Covers an IPv6 server and a bogus word, both dropped, and a line with leading blanks and a
    // tab, which still counts.
    const std::string conf = "# generated\nsearch lan\nnameserver 192.168.1.1\n"
                             "nameserver fe80::1\n  nameserver\t8.8.8.8  \nnameserver bogus\n";
    EXPECT_EQ(netstate_parse_resolv(conf), (std::vector<std::string>{"192.168.1.1", "8.8.8.8"}));
    EXPECT_TRUE(netstate_parse_resolv("").empty());
}

} // namespace

#include "handlers.h"

namespace {

// Names are checked before any file is looked at.
TEST(FilepathUpload, NamesThatNeverReachTheFileSystem) {
    // Line breaks inside the name, a USB2 path, a missing leading slash, a bare dot as file name,
    // and a last part of 304 characters, beyond the 255 bytes Linux file systems commonly allow.
    const std::string names[] = {"/mnt/USB1/a\nb.zip", "/mnt/USB1/a\rreboot.zip", "/mnt/USB2/fw.zip",
                                 "mnt/USB1/fw.zip", "/mnt/sdcard/.", "/mnt/USB1/" + std::string(300, 'a') + ".zip"};
    for (const std::string &n : names)
        EXPECT_EQ(websvc_filepath_upload(n, "{}")["status"], "00005") << n;
    // The name has none of the faults above; here the description is one byte over its limit.
    EXPECT_EQ(websvc_filepath_upload("/mnt/USB1/fw.zip", std::string(kWebsvcMaxDescription + 1, ' '))["status"],
              "00005");
}

} // namespace
