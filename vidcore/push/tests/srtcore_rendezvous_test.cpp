// Rendezvous needs two hosts: the engine binds its port on every address
// and libsrt sets no address reuse, so no peer can bind the same port beside
// it on one host. These tests move into a private network namespace and
// meet srt-live-transmit in a child namespace joined by a veth pair.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <regex>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <srt/srt.h>

#include "child.h"
#include "media_helpers.h"
#include "netns.h"
#include "srt_peers.h"
#include "srtcore.h"
#include "time_scale.h"

namespace {

const char *kRendezvousPass = "rendezvous-passphrase";
// The namespace is ours alone, so the ports are fixed; but each test has
// its own, since libsrt shares a port's UDP channel between its sockets and
// may still hold one of an earlier test's namespace.
int kPort = 9000;

SrtCoreSettings rendezvous_settings(int mode) {
    return srt_test_settings(mode, kPort, "", kRendezvousPass, e2e::PeerNamespace::kPeerAddr);
}

e2e::ChildOptions rendezvous_quiet() {
    e2e::ChildOptions o;
    o.pipe_out = false;
    return o;
}

class SrtRendezvous : public testing::Test {
  protected:
    void SetUp() override {
        if (!have_tool("ffmpeg") || !have_tool("srt-live-transmit"))
            GTEST_SKIP() << "ffmpeg or srt-live-transmit missing";
        std::string why;
        if (!e2e::enter_private_network(&why))
            GTEST_SKIP() << why;
        if (!peer_.start(&why))
            GTEST_SKIP() << why;
        srt_hold_library();
        static int next_port = 9000;
        kPort = next_port;
        next_port += 10;
        clip_ = dir_.file("clip.ts");
        ASSERT_TRUE(make_clip(clip_, "libx264", 320, 240, 25, 3.0, true, {"-g", "25"}));
        frames_ = clip_frames(clip_);
        ASSERT_FALSE(frames_.empty());
    }
    std::string peer_url() const {
        return std::string("srt://") + e2e::PeerNamespace::kLocalAddr + ":" + std::to_string(kPort) +
               "?mode=rendezvous&passphrase=" + kRendezvousPass;
    }

    e2e::PeerNamespace peer_;
    TempDir dir_;
    std::string clip_;
    std::vector<ClipFrame> frames_;
};

TEST_F(SrtRendezvous, OneHostCannotHoldBothEnds) {
    Instance rv(rendezvous_settings(SRT_MODE_RENDEZVOUS_Recv));
    SRTSOCKET s = srt_create_socket();
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(kPort));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(srt_bind(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa), SRT_ERROR);
    srt_close(s);
}

TEST_F(SrtRendezvous, SenderMeetsSrtLiveTransmit) {
    e2e::Child slt;
    ASSERT_TRUE(slt.start(peer_.inside({"srt-live-transmit", "-q", peer_url(), "file://con"})));
    Instance rv(rendezvous_settings(SRT_MODE_RENDEZVOUS_Send));
    Feeder feed(&rv.core, &rv.lock, frames_);
    // Two passes of the clip reach the peer.
    const size_t want = 2 * 188 * 400;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(e2e::scaled_ms(20000));
    while (slt.text().size() < want) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "only " << slt.text().size() << " bytes came";
        slt.read_all(200);
    }
    EXPECT_EQ(rv.state(), 1);
    feed.stop();
    slt.stop();
    const std::string got = dir_.file("got.ts");
    write_file(got, std::vector<uint8_t>(slt.text().begin(), slt.text().end()));
    auto j = ffprobe_json({"-show_streams", got});
    std::vector<std::string> codecs;
    for (const auto &s : j["streams"])
        codecs.push_back(s.value("codec_name", ""));
    EXPECT_EQ(codecs, (std::vector<std::string>{"h264", "aac"}));
}

TEST_F(SrtRendezvous, ReceiverTakesBytesFromSrtLiveTransmit) {
    const std::string udp = "udp://127.0.0.1:" + std::to_string(kPort + 2);
    e2e::Child slt, src;
    ASSERT_TRUE(slt.start(peer_.inside({"srt-live-transmit", "-q", udp, peer_url()}), rendezvous_quiet()));
    ASSERT_TRUE(src.start(peer_.inside({"ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-stream_loop", "-1",
                                        "-i", clip_, "-c", "copy", "-f", "mpegts", udp + "?pkt_size=1316"}),
                          rendezvous_quiet()));
    Instance rv(rendezvous_settings(SRT_MODE_RENDEZVOUS_Recv));
    EXPECT_TRUE(wait_until_ms([&] { return rv.state() == 1; }, 15000));
    // Lost, and met again, when the peer goes and comes back.
    slt.stop();
    EXPECT_TRUE(wait_until_ms([&] { return rv.state() == 2; }, 20000));
    e2e::Child again;
    ASSERT_TRUE(again.start(peer_.inside({"srt-live-transmit", "-q", udp, peer_url()}), rendezvous_quiet()));
    EXPECT_TRUE(wait_until_ms([&] { return rv.state() == 1; }, 15000));
}

TEST_F(SrtRendezvous, AbsentPeerStaysLostAndRetries) {
    Instance rv(rendezvous_settings(SRT_MODE_RENDEZVOUS_Send));
    Feeder feed(&rv.core, &rv.lock, frames_);
    ASSERT_TRUE(wait_until_ms([&] { return rv.state() == 2; }, 5000));
    EXPECT_FALSE(wait_until_ms([&] { return rv.state() != 2; }, 3000));
}

} // namespace
