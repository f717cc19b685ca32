// vidcore's SRT push end to end: two switched-on "SRT" publish entries
// push the main stream to two srt-live-transmit listeners at once (one of
// them encrypted); ffprobe reads what each received.
#include "child.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

// The names of this file stay its own: the program compiles its sources together.
namespace srt_send_e2e_test {

using e2e::Json;

namespace {

Json srt_entry(int index, const std::string &url, const std::string &key) {
    return Json{{"switch", 1},   {"index", index}, {"show_index", index - 1}, {"protocol", "SRT"},
                {"venctype", 0}, {"aenctype", 0},  {"stream_id", 0},          {"url", url},
                {"name", url},   {"service", "custom"}, {"key", key}};
}

std::string probe_codecs(const std::string &file, std::string *out) {
    e2e::run_program({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", file}, out);
    return *out;
}

TEST(SrtSendE2e, PushesToTwoListenersWithoutSecretsInTheLog) {
    const std::string key = "E2e-Stream-Key", pass = "E2e-Passphrase-42";
    const int p1 = e2e::free_port(), p2 = e2e::free_port();
    e2e::Child l1, l2;
    ASSERT_TRUE(l1.start({"srt-live-transmit", "-q", "srt://:" + std::to_string(p1) + "?mode=listener", "file://con"}));
    ASSERT_TRUE(l2.start({"srt-live-transmit", "-q",
                          "srt://:" + std::to_string(p2) + "?mode=listener&passphrase=" + pass, "file://con"}));

    e2e::Options o;
    o.small_picture = true;
    o.edits.push_back({"stream_setup", [&](Json &s) {
                           s["publish"] = Json::array(
                               {srt_entry(1, "srt://127.0.0.1:" + std::to_string(p1), key),
                                srt_entry(2, "srt://127.0.0.1:" + std::to_string(p2) + "?passphrase=" + pass, "")});
                       }});
    e2e::Device dev(o);
    ASSERT_TRUE(dev.start());

    // Half a megabyte of each: several seconds of the main stream.
    const size_t want = 512 * 1024;
    std::string got[2];
    e2e::Child *ls[2] = {&l1, &l2};
    for (int i = 0; i < 2; ++i) {
        got[i].resize(want);
        EXPECT_TRUE(ls[i]->read_exact(&got[i][0], want, e2e::scaled_ms(60000))) << "listener " << i;
    }
    EXPECT_EQ(dev.stop(), 0);
    l1.stop();
    l2.stop();

    for (int i = 0; i < 2; ++i) {
        const std::string file = dev.root() + "/srt" + std::to_string(i) + ".ts";
        std::ofstream(file, std::ios::binary) << got[i];
        std::string out;
        probe_codecs(file, &out);
        EXPECT_NE(out.find("h264"), std::string::npos) << "listener " << i << ": " << out;
        EXPECT_NE(out.find("aac"), std::string::npos) << "listener " << i << ": " << out;
    }
    const std::string log = dev.log();
    EXPECT_NE(log.find("srt_url"), std::string::npos);
    EXPECT_EQ(log.find(key), std::string::npos);
    EXPECT_EQ(log.find(pass), std::string::npos);
}

} // namespace

} // namespace srt_send_e2e_test
