// The device's local SRT listener end to end: configured and switched
// through the API, started again at start-up, and played by ffprobe over
// loopback with its stream id and passphrase.
#include "child.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The names of this file stay its own: the program compiles its sources together.
namespace srt_e2e_test {

using e2e::Json;

namespace {

Json stream_call(e2e::Device &d, const Json &body) {
    return d.api("/stream?option=setinfo", body.dump()).json();
}

Json local_info(int port, const std::string &pass, int key_length, int latency) {
    Json data = {{"port", port}, {"streamId", "cam"}, {"passphrase", pass}, {"letency_ms", latency}};
    if (key_length)
        data["key_length"] = key_length;
    return Json{{"group", "set_srt_local_info"}, {"data", data}};
}

Json local_switch(int on) { return Json{{"group", "set_srt_local_switch"}, {"data", {{"switch", on}}}}; }

// ffprobe's streams of an SRT URL; empty when it could not read one. What
// it said goes to `output`. A busy machine's ffprobe may take long to read
// a key frame.
Json probe(const std::string &url, std::string *output = nullptr) {
    std::string local;
    std::string &out = output ? *output : local;
    int r = e2e::run_program({"ffprobe", "-v", "error", "-show_streams", "-of", "json", url}, &out, {},
                             e2e::scaled_ms(60000));
    // Decoder complaints about pictures before the first key frame come
    // on the same pipe, ahead of the JSON.
    size_t start = out.find("{\n");
    Json j = Json::parse(start == std::string::npos ? std::string() : out.substr(start), nullptr, false);
    if (r != 0 || !j.is_object() || !j.contains("streams"))
        return Json::array();
    return j["streams"];
}

TEST(SrtListener, ConfiguredSwitchedAndPlayed) {
    e2e::Options small;
    small.small_picture = true; // ffprobe reads the codec and that there is a size
    e2e::Device d(small);
    ASSERT_TRUE(d.start());
    const int port = e2e::free_port();
    const std::string pass = "0123456789-secret";

    // A UDP port some other program holds.
    const int busy = e2e::free_port();
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)busy);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, (sockaddr *)&a, sizeof a), 0);

    struct Case {
        Json request;
        const char *status;
    } cases[] = {
        {local_info(port, std::string(9, 'p'), 0, 300), "60014"},
        {local_info(port, std::string(10, 'p'), 0, 300), "00000"},
        {local_info(port, std::string(79, 'p'), 0, 300), "00000"},
        {local_info(port, std::string(80, 'p'), 0, 300), "60014"},
        {local_info(port, "", 20, 300), "60015"},
        {local_info(port, "", 16, 300), "00000"},
        {local_info(port, "", 0, 199), "00011"},
        {local_info(port, "", 0, 200), "00000"},
        {local_info(port, "", 0, 1500), "00000"},
        {local_info(port, "", 0, 1501), "00011"},
        {local_info(busy, "", 0, 300), "70032"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request.dump());
        EXPECT_EQ(stream_call(d, c.request).value("status", ""), c.status);
    }
    close(fd);

    ASSERT_EQ(stream_call(d, local_info(port, pass, 16, 300)).value("status", ""), "00000");
    EXPECT_FALSE(e2e::udp_port_bound(port));
    ASSERT_EQ(stream_call(d, local_switch(1)).value("status", ""), "00000");
    EXPECT_TRUE(e2e::udp_port_bound(port));
    // Changing it while it runs, or switching it on twice, is refused.
    EXPECT_EQ(stream_call(d, local_info(port, pass, 16, 400)).value("status", ""), "00005");
    EXPECT_EQ(stream_call(d, local_switch(1)).value("status", ""), "00005");

    const std::string base = "srt://127.0.0.1:" + std::to_string(port);
    std::string out;
    Json streams = probe(base + "?streamid=cam&passphrase=" + pass + "&pbkeylen=16", &out);
    ASSERT_FALSE(streams.empty()) << out << "\n" << d.log();
    EXPECT_EQ(streams[0].value("codec_name", ""), "h264");
    EXPECT_GT(streams[0].value("width", 0), 0);
    // The wrong stream id or passphrase gets nothing.
    EXPECT_TRUE(probe(base + "?streamid=other&passphrase=" + pass + "&pbkeylen=16").empty());
    EXPECT_TRUE(probe(base + "?streamid=cam&passphrase=9876543210-wrong&pbkeylen=16").empty());
    EXPECT_TRUE(probe(base + "?streamid=cam").empty());
    // The passphrase is nowhere in the log.
    EXPECT_EQ(d.log().find(pass), std::string::npos);

    // It comes back at the next start, as stored.
    ASSERT_EQ(d.stop(), 0);
    EXPECT_FALSE(e2e::udp_port_bound(port));
    ASSERT_TRUE(d.start());
    EXPECT_TRUE(e2e::udp_port_bound(port));
    ASSERT_FALSE(probe(base + "?streamid=cam&passphrase=" + pass + "&pbkeylen=16", &out).empty()) << out << "\n"
                                                                                                  << d.log();

    ASSERT_EQ(stream_call(d, local_switch(0)).value("status", ""), "00000");
    EXPECT_FALSE(e2e::udp_port_bound(port));
    EXPECT_EQ(d.read_doc("stream_setup")["srt_servers"][0]["switch"], 0);
}

// A listener element the start-up cannot read keeps the listener off and
// the device running.
TEST(SrtListener, UnreadableElementLeavesItOff) {
    e2e::Options opt;
    opt.small_picture = true; // the log and the API, not the picture
    opt.edits.push_back({"stream_setup", [](Json &s) {
                             s["srt_servers"][0]["switch"] = 1;
                             s["srt_servers"][0]["port"] = "9001";
                         }});
    e2e::Device d(opt);
    ASSERT_TRUE(d.start()) << d.log();
    EXPECT_EQ(d.api("/system?option=getinfo", R"({"group":"sys_attr"})").status, 200);
    EXPECT_NE(d.log().find("srt_servers[0] cannot be read"), std::string::npos) << d.log();
}

// A stored, switched-on "SRT_Caller" target reaches its listener from the
// start, encrypted as stored.
TEST(SrtCaller, StoredTargetReachesItsListener) {
    const int port = e2e::free_port();
    const std::string pass = "caller-secret-1234";
    char dir[] = "/tmp/srt_e2e_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string out = std::string(dir) + "/out.ts";
    // srt-live-transmit writes to standard output only: the shell puts it in a file.
    e2e::Child listener;
    e2e::ChildOptions quiet;
    quiet.pipe_out = false;
    ASSERT_TRUE(listener.start({"/bin/sh", "-c",
                                "exec srt-live-transmit -q 'srt://:" + std::to_string(port) +
                                    "?mode=listener&passphrase=" + pass + "&pbkeylen=16' file://con > '" + out + "'"},
                               quiet));
    e2e::Options opt;
    opt.start_websvc = false;
    opt.small_picture = true; // the codecs of what arrives, not the picture
    opt.edits.push_back({"stream_setup", [&](Json &s) {
                             s["publish"] = Json::array({Json{{"index", 0},
                                                             {"show_index", 0},
                                                             {"switch", 1},
                                                             {"protocol", "SRT_Caller"},
                                                             {"hostname", "127.0.0.1"},
                                                             {"port", port},
                                                             {"streamId", "cam"},
                                                             {"letency_ms", 200},
                                                             {"passphrase", pass},
                                                             {"key_length", 16}}});
                         }});
    e2e::Device d(opt);
    ASSERT_TRUE(d.start());
    // A few seconds of stream, then the listener's file is read.
    struct stat st {};
    for (int i = 0; i < 300 && (stat(out.c_str(), &st) != 0 || st.st_size < 300000); ++i)
        usleep(100000);
    EXPECT_EQ(d.stop(), 0);
    listener.stop();
    std::string text;
    ASSERT_EQ(e2e::run_program({"ffprobe", "-v", "quiet", "-show_streams", "-of", "json", out}, &text), 0);
    Json j = Json::parse(text, nullptr, false);
    ASSERT_TRUE(j.is_object() && j.contains("streams")) << text;
    std::vector<std::string> codecs;
    for (const Json &s : j["streams"])
        codecs.push_back(s.value("codec_name", ""));
    EXPECT_NE(std::find(codecs.begin(), codecs.end(), "h264"), codecs.end()) << text;
    EXPECT_NE(std::find(codecs.begin(), codecs.end(), "aac"), codecs.end()) << text;
    EXPECT_EQ(d.log().find(pass), std::string::npos);
    unlink(out.c_str());
    rmdir(dir);
}

} // namespace

} // namespace srt_e2e_test
