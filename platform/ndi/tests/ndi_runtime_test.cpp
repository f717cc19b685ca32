// The loopback NDI runtime through its public calls, each test in a network
// namespace of its own (the discovery port is fixed).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ndi_internal.h"
#include "ndi_lib.h"
#include "ndi_wire.h"
#include "kit.h"
#include "netns.h"
#include "time_scale.h"

namespace {

using Clock = std::chrono::steady_clock;

// Drives real senders, finders and receivers in one process and compares what one end gets with
// what the other sent. A test usually creates a sender, learns its address through discovery,
// connects receivers to it and waits for the connection count before sending, since an earlier
// frame would have nobody to go to. Where the library's own calls cannot misbehave enough, raw
// sockets play the other end with hand-built records. The fixture keeps the handles and destroys
// them at the end, and deadlines are scaled here so that slow machines get more time.
int wait_ms(int ms) { return e2e::scaled_ms(ms); }

// Gives a test an initialized runtime and owns the handles made through its helpers. A handle is
// recorded when its creation succeeded, so a helper may return null for the test to check. One
// destroyed early has to go through the drop helpers, or TearDown would destroy it a second time.
class NdiRuntime : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!e2e::enter_private_network(&why)) GTEST_SKIP() << why;
        ASSERT_TRUE(NDIlib_initialize());
        // Set after the runtime came up, because TearDown also runs when SetUp skipped or failed
        // and must then leave NDIlib_destroy alone.
        initialized_ = true;
    }
    void TearDown() override {
        // Receivers leave before the senders they are connected to, and the library goes last, so
        // no recorded handle is destroyed after NDIlib_destroy.
        for (auto r : receivers_) NDIlib_recv_destroy(r);
        for (auto s : senders_) NDIlib_send_destroy(s);
        for (auto f : finders_) NDIlib_find_destroy(f);
        if (initialized_) NDIlib_destroy();
    }

    // Null groups or config are passed on as they are, which lets a test reach the defaults.
    NDIlib_send_instance_t sender(const char *name, const char *groups = nullptr, const char *config = nullptr) {
        NDIlib_send_create_t c{name, groups, false, false};
        NDIlib_send_instance_t s = NDIlib_send_create_v2(&c, config);
        if (s) senders_.push_back(s);
        return s;
    }
    // The handle must still be in senders_, since erasing at the end iterator is undefined. The
    // entry is removed first, so TearDown does not see the handle again.
    void drop_sender(NDIlib_send_instance_t s) {
        senders_.erase(std::find(senders_.begin(), senders_.end(), s));
        NDIlib_send_destroy(s);
    }
    // The leading true asks for local sources, which is what the sources of these tests are.
    NDIlib_find_instance_t finder(const char *groups, const char *config = nullptr, const char *ips = nullptr) {
        NDIlib_find_create_t c{true, groups, ips};
        NDIlib_find_instance_t f = NDIlib_find_create_v3(&c, config);
        if (f) finders_.push_back(f);
        return f;
    }
    // The address of a source, found through discovery.
    std::string address_of(const char *name) {
        // This finder is in the default group, so a sender placed in other groups alone is not
        // found and the result is an empty string once five scaled seconds have passed. The finder
        // stays until TearDown, as each call adds one.
        NDIlib_find_instance_t f = finder(nullptr);
        const auto end = Clock::now() + std::chrono::milliseconds(wait_ms(5000));
        while (Clock::now() < end) {
            NDIlib_find_wait_for_sources(f, 200);
            uint32_t n = 0;
            const NDIlib_source_t *s = NDIlib_find_get_current_sources(f, &n);
            // The address is returned as a string of its own, so the caller does not depend on how
            // long the finder's array lives.
            for (uint32_t i = 0; i < n; ++i)
                if (std::string(s[i].p_ndi_name) == name) return s[i].p_url_address;
        }
        return "";
    }
    // The source name is the constant "x" whatever the sender is called: the tests connect by
    // address. A refused or unusable address gives null.
    NDIlib_recv_instance_t receiver(const std::string &address, bool low = false) {
        NDIlib_recv_create_v3_t c{};
        c.source_to_connect_to = {"x", address.c_str()};
        // Asking for compressed frames keeps H.264, HEVC and AAC as they were sent, which the byte
        // comparisons need.
        c.color_format = NDIlib_recv_color_format_compressed;
        c.bandwidth = low ? NDIlib_recv_bandwidth_lowest : NDIlib_recv_bandwidth_highest;
        c.allow_video_fields = true;
        NDIlib_recv_instance_t r = NDIlib_recv_create_v4(&c, nullptr);
        if (r) receivers_.push_back(r);
        return r;
    }
    void drop_receiver(NDIlib_recv_instance_t r) {
        receivers_.erase(std::find(receivers_.begin(), receivers_.end(), r));
        NDIlib_recv_destroy(r);
    }
    // Waits until the sender counts n connections.
    static bool connections(NDIlib_send_instance_t s, int n) {
        const auto end = Clock::now() + std::chrono::milliseconds(wait_ms(5000));
        while (Clock::now() < end) {
            // The count must be equal, not just reached, so the same wait serves for receivers
            // that join and for those that leave. The short sleep after it keeps the loop from
            // spinning should the call return at once with another number.
            if (NDIlib_send_get_no_connections(s, 50) == n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::vector<NDIlib_send_instance_t> senders_;
    std::vector<NDIlib_find_instance_t> finders_;
    std::vector<NDIlib_recv_instance_t> receivers_;
    bool initialized_ = false;
};

// A set makes the comparison blind to order and duplicates; a test that cares about order reads
// the array itself.
std::set<std::string> names(NDIlib_find_instance_t f) {
    uint32_t n = 0;
    const NDIlib_source_t *s = NDIlib_find_get_current_sources(f, &n);
    std::set<std::string> out;
    for (uint32_t i = 0; i < n; ++i) out.insert(s[i].p_ndi_name);
    return out;
}

// Compares before it waits, so a list that is already right returns at once, and once more after
// the deadline, so a change during the last wait still counts. The match is exact: an extra name
// keeps it waiting and ends in false.
bool wait_names(NDIlib_find_instance_t f, const std::set<std::string> &want, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(wait_ms(ms));
    while (Clock::now() < end) {
        if (names(f) == want) return true;
        NDIlib_find_wait_for_sources(f, 100);
    }
    return names(f) == want;
}

// A compressed frame: header, then the payload.
std::vector<uint8_t> compressed(uint32_t codec, bool key, const std::vector<uint8_t> &payload,
                                const std::vector<uint8_t> &extra = {}) {
    NDIlib_compressed_packet_t h{};
    h.version = sizeof h;
    h.fourCC = codec;
    h.pts = h.dts = 1234;
    h.flags = key ? NDIlib_compressed_packet_flags_keyframe : 0;
    // The two sizes are what separates the payload from the extra data behind it. With 300 payload
    // bytes and 2 extra bytes the result is sizeof h + 302 bytes long.
    h.data_size = uint32_t(payload.size());
    h.extra_data_size = uint32_t(extra.size());
    std::vector<uint8_t> out(sizeof h);
    std::memcpy(out.data(), &h, sizeof h);
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

// Repeatable bytes that differ by seed. In eight bits i * 131 alone repeats after 256 bytes; the i
// >> 8 term breaks that, so a lost or doubled block of 256 bytes shows up. For seed 1, byte 0 is
// 7, byte 1 is 138 and byte 256 is 6.
std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t((i * 131 + seed * 7) ^ (i >> 8));
    return v;
}

// Size and rate are fixed whatever the payload holds, since the tests compare descriptors and
// bytes and decode nothing. The buffer is lent for the duration of the call: send_numbered passes
// a temporary.
void send_video(NDIlib_send_instance_t s, uint32_t fourcc, const std::vector<uint8_t> &data, const char *meta = nullptr,
                int64_t timecode = 5550000) {
    NDIlib_video_frame_v2_t v{};
    v.xres = 1280;
    v.yres = 720;
    v.FourCC = fourcc;
    v.frame_rate_N = 30000;
    v.frame_rate_D = 1001;
    v.picture_aspect_ratio = 16.f / 9.f;
    v.frame_format_type = NDIlib_frame_format_type_progressive;
    v.timecode = timecode;
    v.p_data = const_cast<uint8_t *>(data.data());
    v.data_size_in_bytes = int(data.size());
    v.p_metadata = meta;
    NDIlib_send_send_video_v2(s, &v);
}

// A sequence-numbered H.264 frame.
void send_numbered(NDIlib_send_instance_t s, uint32_t seq, bool key, size_t size = 64) {
    std::vector<uint8_t> payload = pattern(size, seq);
    // The number takes the first four payload bytes, right behind the packet header, where
    // capture() reads it back. size must therefore be at least 4.
    std::memcpy(payload.data(), &seq, 4);
    send_video(s, NDIlib_FourCC_video_type_H264, compressed(NDIlib_FourCC_video_type_H264, key, payload));
}

// A copy of one captured frame that outlives the library's buffers. key and seq are filled for
// video other than NV12 that is long enough to hold them; otherwise they stay false and 0, so a
// seq of 0 does not by itself prove that a frame came.
struct Got {
    NDIlib_frame_type_e type = NDIlib_frame_type_none;
    uint32_t fourcc = 0;
    std::vector<uint8_t> data;
    std::string text;
    bool key = false;
    uint32_t seq = 0;
};

// The next frame of the kinds asked for (video, audio, metadata).
Got capture(NDIlib_recv_instance_t r, bool video, bool audio, bool meta, int timeout_ms = 3000) {
    NDIlib_video_frame_v2_t v{};
    NDIlib_audio_frame_v3_t a{};
    NDIlib_metadata_frame_t m{};
    Got g;
    g.type = NDIlib_recv_capture_v3(r, video ? &v : nullptr, audio ? &a : nullptr, meta ? &m : nullptr,
                                    uint32_t(wait_ms(timeout_ms)));
    if (g.type == NDIlib_frame_type_video) {
        g.fourcc = v.FourCC;
        // NV12 comes with a stride instead of a byte count, so the size is worked out as a luma
        // plane plus half as much chroma: a stride of 64 and 48 lines give 64 * 48 * 3 / 2 = 4608
        // bytes.
        const size_t n = v.FourCC == NDIlib_FourCC_video_type_NV12 ? size_t(v.line_stride_in_bytes) * v.yres * 3 / 2
                                                                    : size_t(v.data_size_in_bytes);
        g.data.assign(v.p_data, v.p_data + n);
        if (v.p_metadata) g.text = v.p_metadata;
        NDIlib_compressed_packet_t h{};
        // Raw NV12 has no packet header, and its first picture bytes read as one would give a
        // false key flag and number. Copying with memcpy avoids relying on the alignment of
        // p_data.
        if (n >= sizeof h && v.FourCC != NDIlib_FourCC_video_type_NV12) {
            std::memcpy(&h, v.p_data, sizeof h);
            g.key = h.flags & 1;
            if (n >= sizeof h + 4) std::memcpy(&g.seq, v.p_data + sizeof h, 4);
        }
        // The copies above have to come first, because the frame's pointers must not be used after
        // it is freed.
        NDIlib_recv_free_video_v2(r, &v);
    } else if (g.type == NDIlib_frame_type_audio) {
        g.fourcc = a.FourCC;
        g.data.assign(a.p_data, a.p_data + a.data_size_in_bytes);
        NDIlib_recv_free_audio_v3(r, &a);
    } else if (g.type == NDIlib_frame_type_metadata) {
        g.text = m.p_data;
        NDIlib_recv_free_metadata(r, &m);
    }
    return g;
}

// A timeout and a frame of another type both give an empty string, so the caller's comparison
// fails and shows it. The reported length includes the terminating zero: "<two/>" has 6 characters
// and a length of 7.
std::string sender_capture(NDIlib_send_instance_t s, int timeout_ms = 3000) {
    NDIlib_metadata_frame_t m{};
    if (NDIlib_send_capture(s, &m, uint32_t(wait_ms(timeout_ms))) != NDIlib_frame_type_metadata) return "";
    std::string t = m.p_data;
    EXPECT_EQ(m.length, int(t.size() + 1));
    NDIlib_send_free_metadata(s, &m);
    return t;
}

// A length of 0 goes with zero-terminated text, whose size the library then finds itself.
void send_text(NDIlib_send_instance_t s, const char *text) {
    NDIlib_metadata_frame_t m{0, NDIlib_send_timecode_synthesize, const_cast<char *>(text)};
    NDIlib_send_send_metadata(s, &m);
}

// ------------------------------------------------------------ discovery

// Groups are lists compared without case; a source is seen by the finders
// sharing one of its groups. Sender groups come from the settings or the
// configuration's groups.send, finder groups from the settings or
// groups.recv; nothing given (or an unreadable configuration) is "Public".
TEST_F(NdiRuntime, FindersSeeTheSourcesOfTheirGroups) {
    ASSERT_TRUE(sender("A", "Studio, Public"));
    ASSERT_TRUE(sender("B", "StUdIo"));
    ASSERT_TRUE(sender("C", nullptr, R"({"ndi":{"groups":{"send":"Cam,Backstage"}}})"));
    ASSERT_TRUE(sender("D", nullptr, "{not json"));
    ASSERT_TRUE(sender("E", nullptr, R"({"ndi":{"groups":{"send":""}}})"));
    // Public is matched by A and also by D, whose configuration cannot be read. The fifth case
    // names groups in both places and wants C alone, so the settings win over the configuration:
    // its "public" would have added A.
    struct Case {
        const char *groups;
        const char *config;
        std::set<std::string> want;
    } cases[] = {
        {"public", nullptr, {"A", "D", "E"}},
        {nullptr, nullptr, {"A", "D", "E"}},
        {"studio", nullptr, {"A", "B"}},
        {nullptr, R"({"ndi":{"groups":{"recv":" BACKSTAGE "}}})", {"C"}},
        {"Other,cam", R"({"ndi":{"groups":{"recv":"public"}}})", {"C"}},
        {"nobody", nullptr, {}},
    };
    std::vector<NDIlib_find_instance_t> fs;
    for (const Case &c : cases) {
        fs.push_back(finder(c.groups, c.config));
        ASSERT_TRUE(fs.back());
    }
    // A finder that should see nothing would match at once, before a source had announced itself,
    // and prove nothing. It is left to the check after the sleep.
    for (size_t i = 0; i < fs.size(); ++i)
        if (!cases[i].want.empty()) {
            EXPECT_TRUE(wait_names(fs[i], cases[i].want, 5000)) << "finder " << i;
        }
    // Every source has announced since: the one left still sees nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(ndirt::kAnnounceMs + 200));
    // The other lists are compared a second time too, which catches a wrong source that turned up
    // after the first match.
    for (size_t i = 0; i < fs.size(); ++i) EXPECT_EQ(names(fs[i]), cases[i].want) << "finder " << i;

    uint32_t n = 0;
    // The third finder is the one for "studio", so its list holds A and B, with A in front.
    const NDIlib_source_t *s = NDIlib_find_get_current_sources(fs[2], &n);
    ASSERT_EQ(n, 2u);
    EXPECT_STREQ(s[0].p_ndi_name, "A");
    // The port is not known in advance, so the prefix is all that is compared; rfind from position
    // 0 is a starts-with test.
    EXPECT_EQ(std::string(s[0].p_url_address).rfind("127.0.0.1:", 0), 0u);
}

// A unicast question reaches one of the sockets sharing the discovery port
// only; every source still answers the asker.
TEST_F(NdiRuntime, AUnicastQueryIsAnsweredByEverySource) {
    ASSERT_TRUE(sender("One"));
    ASSERT_TRUE(sender("Two", "elsewhere"));
    ASSERT_TRUE(finder("public")); // one more socket on the port
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // With port 0 the kernel picks a free one, so the asker sits outside the discovery port and
    // what it hears was sent to it directly.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    // 100 ms is short enough for the loop to come round, ask again and look at its deadline, where
    // a blocking read would hang on a lost datagram.
    timeval tv{0, 100000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ndiwire::Datagram q;
    q.kind = ndiwire::kQuery;
    const std::vector<uint8_t> b = ndiwire::encode_datagram(q);
    // From here on the same structure is the destination of the question; until now it was the
    // address to bind.
    sa.sin_port = htons(ndirt::kDiscoveryPort);
    std::set<std::string> heard;
    const auto end = Clock::now() + std::chrono::milliseconds(wait_ms(3000));
    auto next_ask = Clock::now();
    while (heard.size() < 2 && Clock::now() < end) {
        if (Clock::now() >= next_ask) {
            // Asked again every 500 ms until both sources are heard, since UDP promises no
            // delivery.
            sendto(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
            next_ask += std::chrono::milliseconds(500);
        }
        uint8_t buf[4096];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        ndiwire::Datagram d;
        // Datagrams that do not parse or are of another kind are passed over. Repeated answers
        // fall together in the set, so a size of 2 means two different sources.
        if (n > 0 && ndiwire::parse_datagram(buf, size_t(n), &d) && d.kind == ndiwire::kAnnounce)
            heard.insert(d.name + "/" + d.groups);
    }
    close(fd);
    // "Two" is not in the public group and still answers: the question names no group, and the
    // answer carries the source's groups for the asker to judge.
    EXPECT_EQ(heard, (std::set<std::string>{"One/public", "Two/elsewhere"}));

    // Asked addresses are loopback ones only.
    const std::vector<uint32_t> ips = ndirt::parse_ips(" 127.0.0.1, 10.1.2.3,bogus,127.0.0.2,192.168.1.1");
    ASSERT_EQ(ips.size(), 2u);
    EXPECT_EQ(ntohl(ips[0]), 0x7f000001u);
    EXPECT_EQ(ntohl(ips[1]), 0x7f000002u);
    EXPECT_EQ(ndirt::parse_config(R"({"ndi":{"networks":{"ips":"127.0.0.9,8.8.8.8"}}})").ips.size(), 1u);
}

// A source that goes silent leaves the finders' lists after three seconds,
// not at once.
TEST_F(NdiRuntime, ASilentSourceIsDropped) {
    NDIlib_send_instance_t gone = sender("Gone");
    ASSERT_TRUE(gone && sender("Stays"));
    NDIlib_find_instance_t f = finder(nullptr);
    ASSERT_TRUE(wait_names(f, {"Gone", "Stays"}, 5000));
    drop_sender(gone);
    // The clock starts once the sender is destroyed, but its last announcement may be up to one
    // kAnnounceMs older. The finder may thus drop it that much earlier than kSilenceMs, and the
    // lower bound below allows for it.
    const auto t0 = Clock::now();
    EXPECT_TRUE(wait_names(f, {"Stays"}, ndirt::kSilenceMs + 3000));
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(ndirt::kSilenceMs - ndirt::kAnnounceMs));
}

// A sender and a finder started while the discovery port cannot be shared
// (held by a socket that does not share it) meet once the port is free.
TEST_F(NdiRuntime, SendersAndFindersJoinTheGroupOnceTheyCan) {
    const int holder = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(ndirt::kDiscoveryPort);
    // Bound to every address, as the zeroed sin_addr is INADDR_ANY, and without an address-reuse
    // option, which keeps other sockets off the port until this one is closed.
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    // Sender and finder must both be made while the port is taken. Their creation succeeds
    // although they cannot join yet, and the wait at the end passes when they have joined by
    // themselves.
    ASSERT_TRUE(sender("Early"));
    NDIlib_find_instance_t f = finder(nullptr);
    ASSERT_TRUE(f);
    close(holder);
    EXPECT_TRUE(wait_names(f, {"Early"}, 5000));
}

// A sender binds and announces the loopback address its configuration
// names, so a receiver tells it from the device's own; any other address
// makes no sender.
TEST_F(NdiRuntime, ASenderTakesTheLoopbackAddressItIsGiven) {
    ASSERT_TRUE(sender("Ten", nullptr, R"({"ndi":{"networks":{"address":"127.0.0.10"}}})"));
    const std::string at = address_of("Ten");
    ASSERT_EQ(at.rfind("127.0.0.10:", 0), 0u) << at;
    // It listens there, not on 127.0.0.1.
    auto connects = [&](const char *ip) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(uint16_t(std::atoi(at.c_str() + 11)));
        inet_pton(AF_INET, ip, &sa.sin_addr);
        const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
        close(fd);
        return ok;
    };
    EXPECT_TRUE(connects("127.0.0.10"));
    EXPECT_FALSE(connects("127.0.0.1"));
    // One is a numeric address outside loopback, the other a host name. Both must make creation
    // fail instead of falling back to 127.0.0.1.
    for (const char *bad : {R"({"ndi":{"networks":{"address":"192.0.2.1"}}})",
                            R"({"ndi":{"networks":{"address":"localhost"}}})"})
        EXPECT_FALSE(sender("Off", nullptr, bad)) << bad;
}

// The name of 300 characters is beyond kMaxName, 253. The null name uses the create call directly,
// and the last line shows that the refusals leave the library able to make a sender.
TEST_F(NdiRuntime, SenderNamesAreChecked) {
    EXPECT_FALSE(sender(""));
    EXPECT_FALSE(sender(std::string(300, 'n').c_str()));
    NDIlib_send_create_t c{nullptr, nullptr, false, false};
    EXPECT_EQ(NDIlib_send_create_v2(&c, nullptr), nullptr);
    EXPECT_TRUE(sender("ok"));
}

// ------------------------------------------------------------ frames

// Every kind of frame arrives byte for byte with its descriptor; upper-case
// FourCCs and NV12 go to full receivers, lower-case ones to low receivers,
// audio to both. Kinds the caller passes no frame for are dropped.
TEST_F(NdiRuntime, FramesReachTheirReceiversExactly) {
    NDIlib_send_instance_t s = sender("Src");
    ASSERT_TRUE(s);
    const std::string addr = address_of("Src");
    ASSERT_FALSE(addr.empty());
    NDIlib_recv_instance_t full = receiver(addr);
    NDIlib_recv_instance_t low = receiver(addr, true);
    ASSERT_TRUE(full && low);
    // Both connections must be counted before the first send, or a receiver could miss the frames
    // that are compared below.
    ASSERT_TRUE(connections(s, 2));
    EXPECT_EQ(NDIlib_recv_get_no_connections(full), 1);

    const auto hevc = compressed(NDIlib_FourCC_video_type_HEVC, true, pattern(100000, 1));
    const auto h264_low = compressed(NDIlib_FourCC_video_type_H264, true, pattern(5000, 2));
    const auto nv12 = pattern(64 * 48 * 3 / 2, 3);
    const auto aac = compressed(NDIlib_FourCC_audio_type_AAC, true, pattern(300, 4), {0x11, 0x90});
    std::vector<int16_t> pcm(1024 * 2);
    // Steps of 37 from -20000 upwards give samples of both signs, so a slip in sign or byte order
    // would change the data.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(i * 37 - 20000);

    // The sending order is HEVC, low H.264, NV12, AAC, PCM, text, and the captures below rely on
    // it. Both compressed pictures are key frames, because a receiver gets no video before one.
    send_video(s, NDIlib_FourCC_video_type_HEVC, hevc, "<Talvenor/>", 777);
    send_video(s, NDIlib_FourCC_video_type_h264, h264_low);
    NDIlib_video_frame_v2_t v{};
    v.xres = 64;
    v.yres = 48;
    v.FourCC = NDIlib_FourCC_video_type_NV12;
    v.frame_rate_N = 30000;
    v.frame_rate_D = 1001;
    v.frame_format_type = NDIlib_frame_format_type_progressive;
    v.timecode = NDIlib_send_timecode_synthesize;
    v.p_data = const_cast<uint8_t *>(nv12.data());
    v.line_stride_in_bytes = 64;
    NDIlib_send_send_video_v2(s, &v);
    NDIlib_audio_frame_v3_t a{};
    a.sample_rate = 48000;
    a.no_channels = 2;
    a.no_samples = 1024;
    a.timecode = 999;
    a.FourCC = NDIlib_FourCC_audio_type_AAC;
    a.p_data = const_cast<uint8_t *>(aac.data());
    a.data_size_in_bytes = int(aac.size());
    NDIlib_send_send_audio_v3(s, &a);
    NDIlib_audio_frame_interleaved_16s_t p{48000, 2, 1024, 1000, 0, pcm.data()};
    NDIlib_util_send_send_audio_interleaved_16s(s, &p);
    send_text(s, "<after/>");

    // Full: HEVC with its descriptor, NV12, AAC, PCM.
    NDIlib_video_frame_v2_t fv{};
    // Captured directly because the helper keeps the bytes but not the size, rate, aspect and
    // timecode that are compared here.
    ASSERT_EQ(NDIlib_recv_capture_v3(full, &fv, nullptr, nullptr, uint32_t(wait_ms(3000))), NDIlib_frame_type_video);
    EXPECT_EQ(fv.xres, 1280);
    EXPECT_EQ(fv.yres, 720);
    EXPECT_EQ(fv.FourCC, NDIlib_FourCC_video_type_HEVC);
    EXPECT_EQ(fv.frame_rate_N, 30000);
    EXPECT_EQ(fv.frame_rate_D, 1001);
    EXPECT_EQ(fv.picture_aspect_ratio, 16.f / 9.f);
    EXPECT_EQ(fv.frame_format_type, NDIlib_frame_format_type_progressive);
    EXPECT_EQ(fv.timecode, 777);
    EXPECT_STREQ(fv.p_metadata, "<Talvenor/>");
    ASSERT_EQ(fv.data_size_in_bytes, int(hevc.size()));
    EXPECT_EQ(std::memcmp(fv.p_data, hevc.data(), hevc.size()), 0);
    NDIlib_recv_free_video_v2(full, &fv);

    // NV12 comes right after HEVC, so the low picture sent between the two did not go to the full
    // receiver.
    Got g = capture(full, true, true, false);
    EXPECT_EQ(g.fourcc, NDIlib_FourCC_video_type_NV12);
    EXPECT_EQ(g.data, nv12);
    NDIlib_audio_frame_v3_t fa{};
    ASSERT_EQ(NDIlib_recv_capture_v3(full, nullptr, &fa, nullptr, uint32_t(wait_ms(3000))), NDIlib_frame_type_audio);
    EXPECT_EQ(fa.sample_rate, 48000);
    EXPECT_EQ(fa.no_channels, 2);
    EXPECT_EQ(fa.no_samples, 1024);
    EXPECT_EQ(fa.timecode, 999);
    EXPECT_EQ(fa.FourCC, uint32_t(NDIlib_FourCC_audio_type_AAC));
    ASSERT_EQ(fa.data_size_in_bytes, int(aac.size()));
    EXPECT_EQ(std::memcmp(fa.p_data, aac.data(), aac.size()), 0);
    NDIlib_recv_free_audio_v3(full, &fa);
    g = capture(full, true, true, false);
    EXPECT_EQ(g.fourcc, uint32_t(NDIlib_FourCC_audio_type_S16i));
    // 1024 samples of 2 channels are 2048 values of two bytes, 4096 bytes in all.
    ASSERT_EQ(g.data.size(), pcm.size() * 2);
    EXPECT_EQ(std::memcmp(g.data.data(), pcm.data(), g.data.size()), 0);
    g = capture(full, true, true, true);
    EXPECT_EQ(g.type, NDIlib_frame_type_metadata);
    EXPECT_EQ(g.text, "<after/>");

    // Low: the lower-case stream and the audio; without an audio frame to
    // fill, the audio is passed over.
    g = capture(low, true, false, false);
    EXPECT_EQ(g.fourcc, NDIlib_FourCC_video_type_h264);
    EXPECT_EQ(g.data, h264_low);
    g = capture(low, false, false, true);
    EXPECT_EQ(g.type, NDIlib_frame_type_metadata);
    EXPECT_EQ(g.text, "<after/>");
    // With every kind asked for, nothing is left: the audio passed over does not come back, and
    // the HEVC and NV12 pictures were not queued for the low receiver.
    EXPECT_EQ(capture(low, true, true, true, 200).type, NDIlib_frame_type_none);
}

// Video reaches a receiver from its first key frame on, also one that joins
// in the middle of a group of pictures; the sender is told while one waits.
TEST_F(NdiRuntime, EachReceiverStartsWithAKeyFrame) {
    NDIlib_send_instance_t s = sender("Src");
    ASSERT_TRUE(s);
    const std::string addr = address_of("Src");
    NDIlib_recv_instance_t r1 = receiver(addr);
    ASSERT_TRUE(r1);
    ASSERT_TRUE(connections(s, 1));
    EXPECT_TRUE(NDIlib_send_is_keyframe_required(s));
    // Frame 0 is no key frame and comes while the receiver waits for one, so it is withheld and
    // the first number to arrive is 1.
    send_numbered(s, 0, false);
    send_numbered(s, 1, true);
    send_numbered(s, 2, false);
    EXPECT_FALSE(NDIlib_send_is_keyframe_required(s));
    Got g = capture(r1, true, false, false);
    EXPECT_EQ(g.seq, 1u);
    EXPECT_TRUE(g.key);
    EXPECT_EQ(capture(r1, true, false, false).seq, 2u);

    NDIlib_recv_instance_t r2 = receiver(addr);
    ASSERT_TRUE(connections(s, 2));
    // The first receiver is in mid-stream and needs no key frame; one newcomer that waits is
    // enough to raise the request.
    EXPECT_TRUE(NDIlib_send_is_keyframe_required(s));
    send_numbered(s, 3, false);
    send_numbered(s, 4, true);
    EXPECT_FALSE(NDIlib_send_is_keyframe_required(s));
    // The first receiver gets frame 3, which the second must miss: the wait for a key frame is
    // kept per receiver and does not hold up the others.
    EXPECT_EQ(capture(r1, true, false, false).seq, 3u);
    EXPECT_EQ(capture(r1, true, false, false).seq, 4u);
    g = capture(r2, true, false, false);
    EXPECT_EQ(g.seq, 4u);
    EXPECT_TRUE(g.key);
}

// A receiver that stops reading loses queued video and resumes at a key
// frame, while the sender's calls return at once and the other receiver
// gets everything.
TEST_F(NdiRuntime, ASlowReceiverSkipsToAKeyFrame) {
    NDIlib_send_instance_t s = sender("Src");
    ASSERT_TRUE(s);
    const std::string addr = address_of("Src");
    NDIlib_recv_instance_t slow = receiver(addr);
    NDIlib_recv_instance_t fast = receiver(addr);
    ASSERT_TRUE(slow && fast);
    ASSERT_TRUE(connections(s, 2));

    // 240 frames of 512 KiB make 120 MiB, with a key frame every 12.
    constexpr uint32_t kFrames = 240, kGop = 12;
    constexpr size_t kSize = 512 * 1024; // the whole run is far beyond every queue on the way
    std::vector<Got> fast_got;
    std::atomic<bool> sending{true};
    // The fast receiver needs a thread of its own, as this one is busy sending. The thread ends at
    // the last frame, or at a capture without video once sending is over, so a lost last frame
    // cannot hang the join.
    std::thread reader([&] {
        for (;;) {
            Got g = capture(fast, true, false, false, 500);
            if (g.type == NDIlib_frame_type_video) {
                // Number and key flag are all that is checked, so the half MiB of payload is let
                // go instead of being kept for up to 240 frames.
                g.data = {};
                fast_got.push_back(g);
                if (g.seq == kFrames - 1) break;
            } else if (!sending.load()) {
                break;
            }
        }
    });
    bool key_asked = false;
    for (uint32_t i = 0; i < kFrames; ++i) {
        // The last frame, 239, would not be a key frame by the count (239 % 12 is 11). It is made
        // one so that a receiver still skipping can resume on it and both runs end on a known
        // number.
        send_numbered(s, i, i % kGop == 0 || i == kFrames - 1, kSize);
        // The need passes when a key frame arrives, so it is gathered after each send; a single
        // look after the loop could miss it.
        key_asked |= NDIlib_send_is_keyframe_required(s);
        // Paced so that the reading receiver keeps up on a loaded machine.
        if (i % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(e2e::scaled_ms(5)));
    }
    sending = false;
    reader.join();
    EXPECT_TRUE(key_asked);

    // Numbers must rise, and a gap is accepted where the frame behind it is a key frame: 23
    // followed by 36 passes, 23 followed by 30 does not. Both ends of the run must be there for
    // the slow receiver too, as its queue still had room at the start.
    auto check = [&](const std::vector<Got> &got, const char *who) {
        ASSERT_FALSE(got.empty()) << who;
        EXPECT_EQ(got.front().seq, 0u) << who;
        EXPECT_EQ(got.back().seq, kFrames - 1) << who;
        for (size_t i = 1; i < got.size(); ++i) {
            ASSERT_GT(got[i].seq, got[i - 1].seq) << who;
            if (got[i].seq != got[i - 1].seq + 1) {
                EXPECT_TRUE(got[i].key) << who << " resumed at " << got[i].seq;
            }
        }
    };
    // Reading starts after the last send. What was queued before the receiver fell behind comes
    // first, then the frames from which it resumed.
    std::vector<Got> slow_got;
    for (;;) {
        Got g = capture(slow, true, false, false, 1000);
        if (g.type != NDIlib_frame_type_video) break;
        g.data = {};
        slow_got.push_back(g);
        if (g.seq == kFrames - 1) break;
    }
    check(slow_got, "slow");
    // Without a real loss the gap rule above would have had nothing to check for this receiver.
    EXPECT_LT(slow_got.size(), size_t(kFrames)) << "the slow receiver never fell behind";
    check(fast_got, "fast");
}

// ------------------------------------------------------------ metadata, tally

TEST_F(NdiRuntime, ConnectionMetadataGoesToEveryReceiver) {
    NDIlib_send_instance_t s = sender("Src");
    ASSERT_TRUE(s);
    NDIlib_metadata_frame_t first{0, NDIlib_send_timecode_synthesize, const_cast<char *>("<first a=\"1\"/>")};
    // Added while nobody is connected and kept for those who come, so the test need not wait for a
    // connection before capturing it.
    NDIlib_send_add_connection_metadata(s, &first);
    const std::string addr = address_of("Src");
    NDIlib_recv_instance_t r1 = receiver(addr);
    ASSERT_TRUE(r1);
    EXPECT_EQ(capture(r1, false, false, true).text, "<first a=\"1\"/>");
    // The length of 10 counts the terminating zero after the 9 characters of "<second/>".
    NDIlib_metadata_frame_t second{10, 42, const_cast<char *>("<second/>")};
    NDIlib_send_add_connection_metadata(s, &second);
    // The receiver already connected gets the new element as it is added. One that joins later
    // gets both, in the order they were added.
    EXPECT_EQ(capture(r1, false, false, true).text, "<second/>");
    NDIlib_recv_instance_t r2 = receiver(addr);
    ASSERT_TRUE(r2);
    EXPECT_EQ(capture(r2, false, false, true).text, "<first a=\"1\"/>");
    EXPECT_EQ(capture(r2, false, false, true).text, "<second/>");
}

TEST_F(NdiRuntime, MetadataTravelsBothWays) {
    NDIlib_send_instance_t s = sender("Src");
    ASSERT_TRUE(s);
    NDIlib_metadata_frame_t none{0, 0, const_cast<char *>("<nobody/>")};
    EXPECT_FALSE(NDIlib_send_send_metadata(s, &none)); // nobody connected
    NDIlib_metadata_frame_t cap{};
    EXPECT_EQ(NDIlib_send_capture(s, &cap, 10), NDIlib_frame_type_none);
    const std::string addr = address_of("Src");
    NDIlib_recv_instance_t r = receiver(addr);
    ASSERT_TRUE(r);
    ASSERT_TRUE(connections(s, 1));

    const std::string big = "<big>" + std::string(60000, 'x') + "</big>";
    // 5 + 60000 + 6 characters are 60011, and the terminating zero makes 60012. The next element
    // gives a length of 0 instead; both forms must arrive whole and in order.
    NDIlib_metadata_frame_t up{int(big.size() + 1), NDIlib_send_timecode_synthesize, const_cast<char *>(big.c_str())};
    EXPECT_TRUE(NDIlib_recv_send_metadata(r, &up));
    NDIlib_metadata_frame_t up2{0, 5, const_cast<char *>("<two/>")};
    EXPECT_TRUE(NDIlib_recv_send_metadata(r, &up2));
    EXPECT_EQ(sender_capture(s), big);
    EXPECT_EQ(sender_capture(s), "<two/>");

    NDIlib_metadata_frame_t down{0, 77, const_cast<char *>("<down/>")};
    EXPECT_TRUE(NDIlib_send_send_metadata(s, &down));
    NDIlib_metadata_frame_t m{};
    ASSERT_EQ(NDIlib_recv_capture_v3(r, nullptr, nullptr, &m, uint32_t(wait_ms(3000))), NDIlib_frame_type_metadata);
    EXPECT_STREQ(m.p_data, "<down/>");
    // "<down/>" has 7 characters, and the terminating zero makes 8.
    EXPECT_EQ(m.length, 8);
    EXPECT_EQ(m.timecode, 77);
    NDIlib_recv_free_metadata(r, &m);
}

// The sender sees the tally of all its receivers together; a receiver that
// goes takes its tally along.
TEST_F(NdiRuntime, TallyIsTheUnionOfTheReceivers) {
    NDIlib_send_instance_t s = sender("Src");
    ASSERT_TRUE(s);
    // Both flags start as true so that the call is seen to write them.
    NDIlib_tally_t t{true, true};
    EXPECT_TRUE(NDIlib_send_get_tally(s, &t, 0)); // the first call reports
    EXPECT_FALSE(t.on_program || t.on_preview);
    // Nothing has changed since the first report, so the call waits out its 20 ms and returns
    // false.
    EXPECT_FALSE(NDIlib_send_get_tally(s, &t, 20));
    const std::string addr = address_of("Src");
    NDIlib_recv_instance_t r1 = receiver(addr);
    NDIlib_recv_instance_t r2 = receiver(addr);
    ASSERT_TRUE(r1 && r2);
    ASSERT_TRUE(connections(s, 2));

    // Goes by the flags and not by the return value, because a state that was reported before
    // gives false without being wrong.
    auto tally_becomes = [&](bool program, bool preview) {
        const auto end = Clock::now() + std::chrono::milliseconds(wait_ms(3000));
        while (Clock::now() < end) {
            NDIlib_send_get_tally(s, &t, 100);
            if (t.on_program == program && t.on_preview == preview) return true;
        }
        return false;
    };
    NDIlib_tally_t prog{true, false}, prev{false, true};
    ASSERT_TRUE(NDIlib_recv_set_tally(r1, &prog));
    EXPECT_TRUE(tally_becomes(true, false));
    ASSERT_TRUE(NDIlib_recv_set_tally(r2, &prev));
    // Program comes from one receiver and preview from the other; the later tally must add to the
    // earlier one, not replace it.
    EXPECT_TRUE(tally_becomes(true, true));
    drop_receiver(r1);
    EXPECT_TRUE(tally_becomes(false, true));
    EXPECT_TRUE(connections(s, 1));
}

// Each PTZ call reaches the sender as one element.
TEST_F(NdiRuntime, PtzCallsArriveAsElements) {
    NDIlib_send_instance_t s = sender("Cam");
    ASSERT_TRUE(s);
    NDIlib_recv_instance_t r = receiver(address_of("Cam"));
    ASSERT_TRUE(r);
    // Lambdas without captures convert to plain function pointers, so calls with extra arguments
    // and calls without fit one table. Numbers are expected in the shortest form that reads back
    // as the same float: 0.1f is 0.1 and 0.123456789f is 0.12345679.
    struct Case {
        bool (*call)(NDIlib_recv_instance_t);
        const char *want;
    } cases[] = {
        {[](NDIlib_recv_instance_t x) { return NDIlib_recv_ptz_pan_tilt_speed(x, 0.5f, -0.25f); },
         "<ntk_ptz_pan_tilt_speed pan_speed=\"0.5\" tilt_speed=\"-0.25\"/>"},
        {[](NDIlib_recv_instance_t x) { return NDIlib_recv_ptz_zoom_speed(x, 0.1f); },
         "<ntk_ptz_zoom_speed zoom_speed=\"0.1\"/>"},
        {[](NDIlib_recv_instance_t x) { return NDIlib_recv_ptz_focus_speed(x, -1.f); },
         "<ntk_ptz_focus_speed distance=\"-1\"/>"},
        {[](NDIlib_recv_instance_t x) { return NDIlib_recv_ptz_store_preset(x, 7); },
         "<ntk_ptz_store_preset index=\"7\"/>"},
        {[](NDIlib_recv_instance_t x) { return NDIlib_recv_ptz_recall_preset(x, 3, 0.8f); },
         "<ntk_ptz_recall_preset index=\"3\" speed=\"0.8\"/>"},
        {[](NDIlib_recv_instance_t x) { return NDIlib_recv_ptz_focus(x, 0.123456789f); },
         "<ntk_ptz_focus mode=\"manual\" distance=\"0.12345679\"/>"},
        {NDIlib_recv_ptz_auto_focus, "<ntk_ptz_focus mode=\"auto\"/>"},
        {NDIlib_recv_ptz_exposure_auto, "<ntk_ptz_exposure mode=\"auto\"/>"},
        {NDIlib_recv_ptz_white_balance_auto, "<ntk_ptz_white_balance mode=\"auto\"/>"},
        {NDIlib_recv_ptz_white_balance_indoor, "<ntk_ptz_white_balance mode=\"indoor\"/>"},
        {NDIlib_recv_ptz_white_balance_outdoor, "<ntk_ptz_white_balance mode=\"outdoor\"/>"},
        {NDIlib_recv_ptz_white_balance_oneshot, "<ntk_ptz_white_balance mode=\"one_shot\"/>"},
    };
    // The element is taken out before the next call is made, so a call that sent two would spoil
    // the comparison after it.
    for (const Case &c : cases) {
        EXPECT_TRUE(c.call(r)) << c.want;
        EXPECT_EQ(sender_capture(s), c.want);
    }
    // Without a connection the calls fail.
    drop_sender(s);
    // Capturing the loss first makes sure that the receiver has noticed it; without this, the
    // calls below could run while the connection still looked alive.
    EXPECT_EQ(capture(r, true, true, true).type, NDIlib_frame_type_error);
    for (const Case &c : cases) EXPECT_FALSE(c.call(r)) << c.want;
    EXPECT_EQ(NDIlib_recv_ptz_zoom_speed(nullptr, 1.f), false);
}

// ------------------------------------------------------------ losses

// A receiver whose sender goes gets one error frame, then nothing, and
// counts no connection.
TEST_F(NdiRuntime, AReceiverLosingItsSenderSeesOneError) {
    NDIlib_send_instance_t s = sender("Src");
    ASSERT_TRUE(s);
    NDIlib_recv_instance_t r = receiver(address_of("Src"));
    ASSERT_TRUE(r);
    ASSERT_TRUE(connections(s, 1));
    send_text(s, "<before/>");
    // Taking the text proves the connection worked and empties the queue, so the next thing the
    // receiver reports is the loss.
    EXPECT_EQ(capture(r, false, false, true).text, "<before/>");
    drop_sender(s);
    // No kind of frame is asked for here, and the error is reported all the same.
    EXPECT_EQ(capture(r, false, false, false).type, NDIlib_frame_type_error);
    EXPECT_EQ(capture(r, true, true, true, 100).type, NDIlib_frame_type_none);
    EXPECT_EQ(NDIlib_recv_get_no_connections(r), 0);
    NDIlib_tally_t t{true, false};
    EXPECT_FALSE(NDIlib_recv_set_tally(r, &t));
    NDIlib_metadata_frame_t m{0, 0, const_cast<char *>("<x/>")};
    EXPECT_FALSE(NDIlib_recv_send_metadata(r, &m));

    // Nobody listening at an address: no receiver.
    EXPECT_EQ(receiver("127.0.0.1:1"), nullptr);
    // One address is outside loopback and the other text is no address. Both give null, not a
    // receiver that stays unconnected.
    EXPECT_EQ(receiver("10.0.0.1:5000"), nullptr);
    EXPECT_EQ(receiver("nonsense"), nullptr);
}

// A fake sender talking garbage: the receiver sees the loss, not a crash.
TEST_F(NdiRuntime, AReceiverDropsAMalformedSender) {
    const int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    // Binding to port 0 leaves the choice to the kernel; getsockname below reads it back for the
    // address the receiver is given.
    ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    ASSERT_EQ(listen(lfd, 4), 0);
    ASSERT_EQ(getsockname(lfd, reinterpret_cast<sockaddr *>(&sa), &len), 0);
    const std::string addr = "127.0.0.1:" + std::to_string(ntohs(sa.sin_port));
    // A good record, then a head claiming a frame over the cap.
    std::vector<uint8_t> bytes = ndiwire::encode_metadata(1, "<ok/>", 5);
    // A valid empty video record is built first, then the length at byte 8 of its head is
    // overwritten. 0xfffffff0 is nearly 4 GiB, far above kMaxFrameBody, 48 MiB.
    std::vector<uint8_t> huge = ndiwire::encode_video({}, nullptr, nullptr, 0);
    const uint32_t over = 0xfffffff0u;
    std::memcpy(huge.data() + 8, &over, 4);
    bytes.insert(bytes.end(), huge.begin(), huge.end());

    // The receiver can connect before accept is called, since the listen queue completes the
    // connection. That lets one thread play both ends.
    NDIlib_recv_instance_t r = receiver(addr);
    ASSERT_TRUE(r);
    const int cfd = accept(lfd, nullptr, nullptr);
    ASSERT_GE(cfd, 0);
    // Both records go out in one send, so the good one has to be handed on even though the bad
    // head may come in the same read.
    ASSERT_EQ(send(cfd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    EXPECT_EQ(capture(r, true, true, true).text, "<ok/>");
    EXPECT_EQ(capture(r, true, true, true).type, NDIlib_frame_type_error);
    EXPECT_EQ(NDIlib_recv_get_no_connections(r), 0);
    // The receiver hangs up: past its hello the fake sender reads the end.
    timeval tv{e2e::scaled_ms(3000) / 1000, 0};
    setsockopt(cfd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char b[256];
    ssize_t n;
    while ((n = recv(cfd, b, sizeof b, 0)) > 0) {
    }
    // 0 is an orderly end of the stream. A receiver that kept the connection open would run into
    // the timeout and give -1.
    EXPECT_EQ(n, 0);
    close(cfd);
    close(lfd);
}

// Whatever arrives at a sender's port costs only that connection: the
// receiver connected beside it keeps getting frames.
TEST_F(NdiRuntime, ASenderDropsBadConnectionsAndServesTheOthers) {
    NDIlib_send_instance_t s = sender("Src");
    ASSERT_TRUE(s);
    const std::string addr = address_of("Src");
    NDIlib_recv_instance_t good = receiver(addr);
    ASSERT_TRUE(good);
    ASSERT_TRUE(connections(s, 1));
    const int port = std::stoi(addr.substr(addr.find(':') + 1));

    // Builds a head by hand, because the encoders do not produce a wrong one: magic at byte 0,
    // version at 4, type at 5, two zero bytes, length at 8. The integers are copied in host order,
    // which equals the wire order on a little-endian machine.
    auto with_head = [](uint32_t magic, uint8_t version, uint8_t type, uint32_t length) {
        std::vector<uint8_t> h(12, 0);
        std::memcpy(h.data(), &magic, 4);
        h[4] = version;
        h[5] = type;
        std::memcpy(h.data() + 8, &length, 4);
        return h;
    };
    std::vector<uint8_t> hello = ndiwire::encode_hello(100);
    std::vector<uint8_t> mid = hello;
    std::vector<uint8_t> text = ndiwire::encode_metadata(0, "<cut-short/>", 12);
    // 15 bytes are the 12-byte head and 3 bytes of the body, so the sender is left in the middle
    // of the record.
    mid.insert(mid.end(), text.begin(), text.begin() + 15);
    std::vector<uint8_t> frame_up = hello;
    // This record is well formed; what makes it unacceptable is its kind, which is not in
    // kFromReceiver.
    std::vector<uint8_t> video = ndiwire::encode_video({}, nullptr, nullptr, 0);
    frame_up.insert(frame_up.end(), video.begin(), video.end());
    // Heads announcing frames within the caps, their bodies never sent: the
    // sender refuses them at the head instead of waiting to buffer 49 MiB.
    auto announced = [&](uint8_t type) {
        std::vector<uint8_t> b = hello;
        const std::vector<uint8_t> h = with_head(ndiwire::kMagic, ndiwire::kVersion, type, 49u << 20);
        b.insert(b.end(), h.begin(), h.end());
        return b;
    };
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"garbage", std::vector<uint8_t>(100, 0x5a)},
        {"wrong magic", with_head(0x12345678, ndiwire::kVersion, ndiwire::kHello, 4)},
        {"wrong version", with_head(ndiwire::kMagic, 99, ndiwire::kHello, 4)},
        {"oversized length", with_head(ndiwire::kMagic, ndiwire::kVersion, ndiwire::kMetadata, 0x7fffffff)},
        {"a frame sent up", frame_up},
        {"a 49 MiB video head sent up", announced(ndiwire::kVideo)},
        {"a 49 MiB audio head sent up", announced(ndiwire::kAudio)},
        {"cut mid-record", mid},
    };
    uint32_t seq = 0;
    send_numbered(s, seq, true);
    ASSERT_EQ(capture(good, true, false, false).seq, seq);
    for (const Case &c : cases) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(uint16_t(port));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0) << c.what;
        ASSERT_EQ(send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), ssize_t(c.bytes.size())) << c.what;
        // A partial record is no error by itself, so this side has to end the connection. The
        // count of 2 is awaited first, or the later wait for 1 could pass before the sender had
        // taken the connection at all.
        if (std::string(c.what) == "cut mid-record") {
            ASSERT_TRUE(connections(s, 2)) << c.what;
            shutdown(fd, SHUT_RDWR);
        } else {
            // The sender closes its side.
            timeval tv{e2e::scaled_ms(3000) / 1000, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            char b[256];
            ssize_t n;
            while ((n = recv(fd, b, sizeof b, 0)) > 0) {
            }
            // A reset counts as closing too: TCP sends one when a socket is closed with received
            // bytes unread. A timeout sets another errno and fails.
            EXPECT_TRUE(n == 0 || errno == ECONNRESET) << c.what;
        }
        close(fd);
        EXPECT_TRUE(connections(s, 1)) << c.what;
        // A new number for each case keeps an older frame from passing as this one, and a key
        // frame can be taken without the frames before it.
        send_numbered(s, ++seq, true);
        EXPECT_EQ(capture(good, true, false, false).seq, seq) << c.what;
    }
}

// ------------------------------------------------------------ the connection rule

// Numbers of the connection rule for the senders a test makes.
class SendLimits {
  public:
    // Made before the sender in the tests that use it, so that the numbers are in place when the
    // sender is created.
    explicit SendLimits(const char *limits) { setenv("VIDCORE_NDI_SEND_LIMITS", limits, 1); }
    // The environment belongs to the whole process: clearing the variable keeps these numbers out
    // of later tests. An earlier value is not brought back, so two of these must not overlap.
    ~SendLimits() { unsetenv("VIDCORE_NDI_SEND_LIMITS"); }
};

int port_of(const std::string &address) { return std::stoi(address.substr(address.find(':') + 1)); }

// A plain connection to 127.0.0.1:port, from `source` when given, with a
// small receive buffer when `rcvbuf` is set; -1 when it failed.
int raw_connect(int port, const char *source = nullptr, int rcvbuf = 0) {
    return e2e::tcp_connect_loopback(port, source, rcvbuf);
}

// The same, having said hello as a receiver does.
int raw_receiver(int port, const char *source = nullptr, int rcvbuf = 0) {
    const int fd = raw_connect(port, source, rcvbuf);
    const std::vector<uint8_t> hello = ndiwire::encode_hello(100);
    // A failed or short send closes the socket, so the caller gets a descriptor that has said
    // hello or -1. MSG_NOSIGNAL turns writing to a connection already closed into an error instead
    // of a SIGPIPE that would end the test program.
    if (fd >= 0 && send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) != ssize_t(hello.size())) {
        close(fd);
        return -1;
    }
    return fd;
}

// True when the sender ends the connection within the (scaled) time; what
// it sent before is read and dropped. Closes fd.
bool ended_by_sender(int fd, int ms = 5000) {
    // A connection that was not made has not been ended by the sender, so it counts as a failure.
    if (fd < 0) return false;
    // The milliseconds are split for timeval: 1500 become 1 s and 500000 µs. The timeout applies
    // to each recv, so it counts from the last bytes that came.
    timeval tv{wait_ms(ms) / 1000, (wait_ms(ms) % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char b[65536];
    ssize_t n;
    while ((n = recv(fd, b, sizeof b, 0)) > 0) {
    }
    const bool ended = n == 0 || errno == ECONNRESET;
    close(fd);
    return ended;
}

// One remote address has per_peer connections, remote addresses together
// remote_total; past that a connection is closed at once. Loopback
// receivers are still taken up to the total, and get their frames; a freed
// place is taken again.
TEST_F(NdiRuntime, ReceiversAreAdmittedPerAddressAndInAll) {
    std::string why;
    // Connections from these addresses are not from loopback, so the sender counts them as remote
    // although they stay on this machine.
    ASSERT_TRUE(e2e::add_lo_addresses({"192.0.2.1", "192.0.2.2"}, &why)) << why;
    // Ten minutes for the first record keep that timeout out of a test that is about counts.
    SendLimits limits("per_peer=2,remote_total=3,total=5,first_request_ms=600000");
    NDIlib_send_instance_t s = sender("Src");
    ASSERT_TRUE(s);
    const std::string addr = address_of("Src");
    ASSERT_FALSE(addr.empty());
    const int port = port_of(addr);

    std::vector<int> held;
    for (int i = 0; i < 2; ++i) held.push_back(raw_receiver(port, "192.0.2.1"));
    // The count is awaited before the next attempt, so that it is the third connection from this
    // address that meets per_peer=2.
    ASSERT_TRUE(connections(s, 2));
    EXPECT_TRUE(ended_by_sender(raw_receiver(port, "192.0.2.1"))) << "over per_peer";
    held.push_back(raw_receiver(port, "192.0.2.2"));
    ASSERT_TRUE(connections(s, 3));
    EXPECT_TRUE(ended_by_sender(raw_receiver(port, "192.0.2.2"))) << "over remote_total";

    NDIlib_recv_instance_t a = receiver(addr);
    NDIlib_recv_instance_t b = receiver(addr);
    ASSERT_TRUE(a && b);
    // Three remote and two loopback connections make 5, the total. The next one is refused
    // although it comes from loopback.
    ASSERT_TRUE(connections(s, 5));
    EXPECT_TRUE(ended_by_sender(raw_receiver(port))) << "over total";
    send_numbered(s, 1, true);
    EXPECT_EQ(capture(a, true, false, false).seq, 1u);
    EXPECT_EQ(capture(b, true, false, false).seq, 1u);

    close(held[0]);
    // The freed place has to be counted before it is asked for again; until then a new connection
    // would be over the limits.
    ASSERT_TRUE(connections(s, 4));
    held[0] = raw_receiver(port, "192.0.2.1");
    EXPECT_TRUE(connections(s, 5));
    for (int fd : held) close(fd);
}

// A connection that says no hello within the first-record time is closed;
// so is a receiver whose backlog stops draining (it never reads). A
// playing receiver that never says a word after its hello stays, and
// takes every frame.
TEST_F(NdiRuntime, SilentAndStuckConnectionsGoPlayingReceiversStay) {
    SendLimits limits("first_request_ms=300,idle_ms=500");
    NDIlib_send_instance_t s = sender("Src");
    ASSERT_TRUE(s);
    const std::string addr = address_of("Src");
    ASSERT_FALSE(addr.empty());
    const int port = port_of(addr);
    NDIlib_recv_instance_t playing = receiver(addr);
    ASSERT_TRUE(playing);
    ASSERT_TRUE(connections(s, 1));

    EXPECT_TRUE(ended_by_sender(raw_connect(port))) << "a silent connection";

    // The small receive buffer fills after little data, so the backlog builds up on the sender's
    // side soon.
    const int stuck = raw_receiver(port, nullptr, 4096);
    ASSERT_GE(stuck, 0);
    ASSERT_TRUE(connections(s, 2));
    // Frames until the one that never reads is gone: its socket fills, its
    // backlog stands still and the stuck time runs out.
    uint32_t seq = 0;
    const auto end = Clock::now() + std::chrono::milliseconds(wait_ms(30000));
    while (NDIlib_send_get_no_connections(s, 0) == 2 && Clock::now() < end) {
        send_numbered(s, ++seq, true, 256 << 10);
        // Taking each frame before the next is sent keeps the playing receiver's own backlog from
        // standing still. The exact number shows that the stuck neighbour costs it no frame.
        ASSERT_EQ(capture(playing, true, false, false).seq, seq);
    }
    EXPECT_EQ(NDIlib_send_get_no_connections(s, 0), 1);
    // Bytes may still lie in the socket from before it was closed; they are read through until the
    // end shows.
    EXPECT_TRUE(ended_by_sender(stuck)) << "a receiver that never reads";

    // Nothing to send: silence both ways, past both times, is fine.
    std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms(1000)));
    EXPECT_EQ(NDIlib_send_get_no_connections(s, 0), 1);
    // Being counted is not enough: a frame that arrives after the silence shows that the
    // connection still carries data.
    send_numbered(s, ++seq, true);
    EXPECT_EQ(capture(playing, true, false, false).seq, seq);
}

} // namespace
