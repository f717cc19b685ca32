// The URL and text checks the push targets are validated with, and the
// wired link state read from the host root.
#include "system.h"
#include "test_root.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

TEST(NetChecks, RtmpUrls) {
    struct Case {
        std::string url;
        int valid;
    } cases[] = {
        {"rtmp://host/app/key", 1},
        {"rtmps://host:443/app", 1},
        {"RTMP://Host/App", 1}, // the scheme in any case
        {"rtmp://host", 1},
        {"rtmp://host/", 1},
        {"rtmp://host/app/", 1},
        {"rtmp://127.0.0.1:1935/live/a?b=c", 1},
        {"rtmp://", 0},
        {"rtmp:///app", 0},
        {"rtmp://host//app", 0},
        {"rtmp://host/app//", 0},
        {"rtmp://host/a pp", 0},
        {"rtmp://host/app\t", 0},
        {"srt://host:9000", 0},
        {"http://host/app", 0},
        {" rtmp://host/app", 0},
        {"rtmpx://host/app", 0},
        {"", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(is_valid_rtmp_url(c.url), c.valid) << c.url;
    // Long URLs are matched without running out of stack.
    std::string long_url = "rtmp://host";
    // Adds 10000 characters to the 11 of the prefix, in 5000 path segments.
    for (int i = 0; i < 5000; i++)
        long_url += "/a";
    EXPECT_EQ(is_valid_rtmp_url(long_url), 1);
    // The only fault is in the last two characters, so a check that gave up early and accepted
    // would be caught here.
    EXPECT_EQ(is_valid_rtmp_url(long_url + "//"), 0);
}

TEST(NetChecks, Whitespace) {
    EXPECT_EQ(has_whitespace("abc"), 0);
    EXPECT_EQ(has_whitespace(""), 0);
    for (const char *s : {"a b", "a\tb", "ab\n", "\r", "a\vb", "a\fb"})
        EXPECT_EQ(has_whitespace(s), 1) << s;
}

TEST(NetChecks, LinkStateFollowsOperstate) {
    TestRoot root;
    EXPECT_FALSE(eth0_link_is_up()); // no such interface
    // mkdir makes one level per call, so parents come first; /sys itself must already exist in the
    // root.
    mkdir((root.path() + "/sys/class").c_str(), 0755);
    mkdir((root.path() + "/sys/class/net").c_str(), 0755);
    mkdir((root.path() + "/sys/class/net/eth0").c_str(), 0755);
    const std::string state = root.path() + "/sys/class/net/eth0/operstate";
    // "dormant" counts as up, while "unknown" and an empty file count as down.
    for (auto [text, up] : {std::pair<const char *, bool>{"up\n", true},
                            {"dormant\n", true},
                            {"down\n", false},
                            {"unknown\n", false},
                            {"", false}}) {
        // The temporary stream truncates the old state and closes at the semicolon, so the text is
        // on file before the next line reads it.
        std::ofstream(state) << text;
        EXPECT_EQ(eth0_link_is_up(), up) << text;
    }
}

} // namespace
