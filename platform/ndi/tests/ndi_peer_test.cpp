// ndi-peer end to end: a clip made by ffmpeg published by `send`, received
// by `recv` into files that ffprobe reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "child.h"
#include "kit.h"
#include "netns.h"
#include "time_scale.h"

namespace {

// Runs the peer program as separate processes and judges it by the files it leaves behind. ffmpeg
// makes two short clips, one child process publishes them, two receiving runs write what they get
// to disk, and ffprobe's compact answer for a written file is turned into a frame count. The order
// matters: the clips must exist before the sender starts, the sender must report ready before a
// receiver looks for it, and the log is read after the sender has stopped.
std::string probe(const std::string &path, const std::string &format) {
    std::string out;
    e2e::run_program({"ffprobe", "-v", "error", "-f", format, "-count_frames", "-show_entries",
                      "stream=codec_name,width,height,channels,nb_read_frames", "-of", "compact=p=0:nk=0", path},
                     &out);
    return out;
}

// Gives 0 when no number follows the key, so a probe that failed ends in the caller's
// greater-than-10 check, which prints the text. For example, channels=2|nb_read_frames=95 gives
// 95.
int frames_of(const std::string &probe_out) {
    std::smatch m;
    return std::regex_search(probe_out, m, std::regex("nb_read_frames=(\\d+)")) ? std::stoi(m[1]) : 0;
}

TEST(NdiPeer, SendToRecvMakesPlayableFiles) {
    std::string why;
    if (!e2e::enter_private_network(&why)) GTEST_SKIP() << why;
    char tmpl[] = "/tmp/ndi-peer-test-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    const std::string dir = tmpl;
    std::string out;
    ASSERT_EQ(e2e::run_program({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f",
                                "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "2", "-c:v", "libx264",
                                "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", dir + "/clip.ts"},
                               &out),
              0)
        << out;
    ASSERT_EQ(e2e::run_program({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "2",
                                "-c:v", "libx264", "-g", "25", "-pix_fmt", "yuv420p", dir + "/low.ts"},
                               &out),
              0)
        << out;

    e2e::Child sender;
    ASSERT_TRUE(sender.start({NDI_PEER_BIN, "send", "Peer Cam", "--clip", dir + "/clip.ts", "--low-clip",
                              dir + "/low.ts", "--log", dir + "/send.log"}));
    std::smatch m;
    ASSERT_TRUE(sender.read_until(std::regex("ready"), &m, e2e::scaled_ms(10000))) << sender.text();

    // The quotes are &quot; entities on purpose: the sender's log must hold this text unchanged,
    // while the answer in meta.txt has plain quotes and the same request_id, 9.
    const std::string request = "<talvenor_image_control version=\"1\">{&quot;request_id&quot;:9,&quot;opt&quot;:"
                                "&quot;get_wb&quot;,&quot;data&quot;:{}}</talvenor_image_control>";
    // Stretched like the deadlines: a factor of 3 asks for 6 seconds.
    const std::string seconds = std::to_string(2 * e2e::time_scale());
    ASSERT_EQ(e2e::run_program({NDI_PEER_BIN, "recv", "Peer Cam", "--seconds", seconds, "--video", dir + "/v.h264",
                                "--audio", dir + "/a.aac", "--metadata", dir + "/meta.txt", "--tally", "program",
                                "--send", request, "--ptz", "recall_preset", "3", "0.8"},
                               &out, {}, e2e::scaled_ms(30000)),
              0)
        << out;
    ASSERT_EQ(e2e::run_program({NDI_PEER_BIN, "recv", "Peer Cam", "--low", "--seconds", seconds, "--video",
                                dir + "/low.h264"},
                               &out, {}, e2e::scaled_ms(30000)),
              0)
        << out;
    EXPECT_EQ(sender.stop(), 0);

    const std::string v = probe(dir + "/v.h264", "h264");
    EXPECT_NE(v.find("codec_name=h264|width=320|height=240"), std::string::npos) << v;
    // A clip of 2 seconds at 25 frames per second has about 50 frames; the low floor leaves room
    // for connecting and for waiting on a key frame, one in 25.
    EXPECT_GT(frames_of(v), 10) << v;
    const std::string a = probe(dir + "/a.aac", "aac");
    EXPECT_NE(a.find("codec_name=aac|channels=2"), std::string::npos) << a;
    EXPECT_GT(frames_of(a), 10) << a;
    const std::string l = probe(dir + "/low.h264", "h264");
    // The main clip is 320x240, so the size alone shows that --low picked the other stream.
    EXPECT_NE(l.find("width=160|height=120"), std::string::npos) << l;

    EXPECT_NE(e2e::slurp(dir + "/meta.txt")
                  .find("<talvenor_image_response version=\"1\">{\"request_id\":9,\"opt\":\"get_wb\",\"status\":"
                        "\"00000\",\"rsp\":\"succeed\",\"data\":{}}</talvenor_image_response>\n"),
              std::string::npos)
        << e2e::slurp(dir + "/meta.txt");
    const std::string log = e2e::slurp(dir + "/send.log");
    EXPECT_NE(log.find(request + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("<ntk_ptz_recall_preset index=\"3\" speed=\"0.8\"/>\n"), std::string::npos) << log;
    EXPECT_NE(log.find("tally program=1 preview=0\n"), std::string::npos) << log;
    e2e::run_program({"rm", "-rf", dir}, &out);
}

} // namespace
