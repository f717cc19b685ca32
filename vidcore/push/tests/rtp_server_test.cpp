// The RTP/UDP/TCP output in process: its URLs, the switch combinations, and
// frames of a real clip fed as the distributor feeds them, received on a
// loopback UDP socket and read back with ffprobe.
#include "kit.h"
#include "framework.h"
#include "framework_root.h"
#include "ports.h"
#include "push.h"
#include "media.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One encoded frame as the encoder hands it over: the parameter sets of a
// key frame apart from its picture.
struct Frame {
    bool key = false;
    std::vector<uint8_t> ps, payload;
};

// Access units of a raw H.264 stream, split at its delimiters.
std::vector<Frame> split_access_units(const std::vector<uint8_t> &es) {
    std::vector<size_t> starts, heads; // start codes (3 or 4 bytes) and NAL headers
    for (size_t i = 0; i + 3 < es.size(); ++i)
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1) {
            starts.push_back(i > 0 && es[i - 1] == 0 ? i - 1 : i);
            heads.push_back(i + 3);
        }
    std::vector<Frame> out;
    for (size_t n = 0; n < starts.size(); ++n) {
        size_t end = n + 1 < starts.size() ? starts[n + 1] : es.size();
        int type = es[heads[n]] & 0x1f;
        if (type == 9) { // delimiter: a new frame
            out.emplace_back();
            continue;
        }
        if (out.empty())
            continue;
        Frame &f = out.back();
        if (type == 5)
            f.key = true;
        auto &dst = type == 7 || type == 8 ? f.ps : f.payload;
        dst.insert(dst.end(), es.begin() + long(starts[n]), es.begin() + long(end));
    }
    return out;
}

es_data_packet packet_of(const Frame &f, int chn, int fps) {
    es_data_packet p{};
    p.chn = chn;
    p.type = f.key ? ES_TYPE_H264_KEY : ES_TYPE_H264;
    p.framerate = fps;
    p.data[0] = const_cast<uint8_t *>(f.payload.data());
    p.len[0] = int32_t(f.payload.size());
    if (f.key) {
        p.data[2] = const_cast<uint8_t *>(f.ps.data());
        p.len[2] = int32_t(f.ps.size());
    }
    return p;
}

// A loopback UDP socket that keeps every datagram it is sent.
class UdpReceiver {
  public:
    UdpReceiver() : port_(e2e::free_port()) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int size = 8 << 20;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        timeval tv{0, 50000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~UdpReceiver() { close(fd_); }
    bool ok() const { return ok_; }
    int port() const { return port_; }
    // Reads until `frames` video PES packets began or the time is up.
    int receive_frames(int frames, int ms) {
        auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (starts_ < frames && Clock::now() < end) {
            uint8_t buf[65536];
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            for (ssize_t at = 0; at + 188 <= n; at += 188) {
                const uint8_t *ts = buf + at;
                int pid = ((ts[1] & 0x1f) << 8) | ts[2];
                if (pid == 0x100 && (ts[1] & 0x40))
                    ++starts_;
            }
            if (n > 0)
                data_.insert(data_.end(), buf, buf + n);
        }
        return starts_;
    }
    const std::vector<uint8_t> &data() const { return data_; }

  private:
    int port_;
    int fd_ = -1;
    bool ok_ = false;
    int starts_ = 0;
    std::vector<uint8_t> data_;
};

// What ffprobe reads of a captured transport stream.
struct Probe {
    std::vector<std::string> codecs;
    std::vector<int64_t> pts;
    int decoded = 0;
    std::string output;
};

Probe probe(const std::string &dir, const std::vector<uint8_t> &ts) {
    const std::string file = dir + "/capture.ts";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(ts.data()), long(ts.size()));
    Probe p;
    e2e::run_program({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                      "stream=codec_name,nb_read_frames:packet=pts", "-of", "json", file},
                     &p.output);
    size_t brace = p.output.find('{');
    Json j = brace == std::string::npos ? Json() : Json::parse(p.output.substr(brace), nullptr, false);
    if (!j.is_object())
        return p;
    for (const Json &s : j.value("streams", Json::array())) {
        p.codecs.push_back(s.value("codec_name", ""));
        p.decoded += std::atoi(s.value("nb_read_frames", "0").c_str());
    }
    for (const Json &k : j.value("packets", Json::array()))
        p.pts.push_back(k.value("pts", int64_t(-1)));
    return p;
}

// Threads of this process with the sender's name.
int sender_threads() {
    int n = 0;
    DIR *d = opendir("/proc/self/task");
    while (dirent *e = d ? readdir(d) : nullptr) {
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "rtp_video_send")
            ++n;
    }
    if (d)
        closedir(d);
    return n;
}

Json entry_for(int protocol, int port, int on = 0) {
    std::string url;
    rtp_server_make_url(protocol, "127.0.0.1", port, url);
    return {{"switch", on}, {"protocol_selected_id", protocol}, {"ip", "127.0.0.1"}, {"url", url}};
}

class RtpServerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The clip first: under the host root the command runner no longer
        // starts programs.
        char tmpl[] = "/tmp/rtpclipXXXXXX";
        clip_dir_ = mkdtemp(tmpl);
        const std::string es = clip_dir_ + "/clip.h264";
        std::string out;
        e2e::run_program({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=30", "-frames:v",
                          "12", "-c:v", "libx264", "-g", "6", "-bf", "0", "-x264-params", "aud=1", "-y", es},
                         &out);
        std::ifstream in(es, std::ios::binary);
        frames_ = split_access_units(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    }
    static void TearDownTestSuite() {
        std::string out;
        e2e::run_program({"rm", "-rf", clip_dir_}, &out);
    }
    void SetUp() override {
        ASSERT_GE(frames_.size(), 12u);
        ASSERT_TRUE(frames_[0].key && !frames_[0].ps.empty());
        fw_ = &root_.make_framework();
        ASSERT_TRUE(fw_->ok());
    }
    // Switches output `index` and, on success, stores the switch in the
    // entry as the settings handler does.
    int set(int index, int on, Json &entry) {
        Json request = {{"index", index}, {"switch", on}};
        int r = rtp_server_switch(*fw_, request, entry, Json::object());
        if (r == 0)
            entry["switch"] = on;
        return r;
    }

    static inline std::string clip_dir_;
    static inline std::vector<Frame> frames_;
    FrameworkRoot root_;
    Framework *fw_ = nullptr; // root_'s
};

TEST(RtpServerUrl, FormatsEveryProtocolAndRefusesOthers) {
    struct Case {
        int protocol;
        const char *ip;
        int port;
        const char *url;
        int result;
    } cases[] = {
        {0, "127.0.0.1", 5004, "udp://@127.0.0.1:5004", 21},
        {1, "10.1.2.3", 6000, "rtp://10.1.2.3:6000", 19},
        {3, "127.0.0.1", 9000, "tcp://@127.0.0.1:9000", 21},
        {4, "192.168.1.20", 5004, "udp://@192.168.1.20:5004", 24},
        {5, "192.168.1.20", 1, "tcp://@192.168.1.20:1", 21},
        {6, "192.168.1.20", 5004, "unchanged", -1},
        {-1, "192.168.1.20", 5004, "unchanged", -1},
    };
    for (const Case &c : cases) {
        std::string url = "unchanged";
        EXPECT_EQ(rtp_server_make_url(c.protocol, c.ip, c.port, url), c.result) << c.protocol;
        EXPECT_EQ(url, c.url) << c.protocol;
    }
}

TEST_F(RtpServerTest, SwitchCombinations) {
    UdpReceiver rx;
    ASSERT_TRUE(rx.ok());
    Json entry = entry_for(0, rx.port());
    Json refused = entry_for(3, e2e::free_port()); // TCP: nobody accepts
    Json unknown = entry_for(0, rx.port());
    unknown["protocol_selected_id"] = 9;
    struct Step {
        const char *what;
        int index, on;
        Json *entry;
        int was; // the entry's stored switch before the call
        int result;
    } steps[] = {
        {"index 2", 2, 1, &entry, 0, -1},
        {"off while nothing is open but the entry says on (stored before a restart)", 0, 0, &entry, 1, 0},
        {"on while the entry says on", 0, 1, &entry, 1, -1},
        {"on", 0, 1, &entry, 0, 0},
        {"on while open", 0, 1, &entry, 0, -1},
        {"off while the entry says off", 0, 0, &entry, 0, -1},
        {"off", 0, 0, &entry, 1, 0},
        {"off while the entry says off, again", 0, 0, &entry, 0, -1},
        {"connect refused", 1, 1, &refused, 0, -1},
        {"then off: it stayed closed", 1, 0, &refused, 0, -1},
        {"unknown protocol", 1, 1, &unknown, 0, -1},
        {"a working entry after failures", 1, 1, &entry, 0, 0},
        {"and off", 1, 0, &entry, 1, 0},
    };
    for (const Step &s : steps) {
        (*s.entry)["switch"] = s.was;
        Json request = {{"index", s.index}, {"switch", s.on}};
        EXPECT_EQ(rtp_server_switch(*fw_, request, *s.entry, Json::object()), s.result) << s.what;
    }
    EXPECT_EQ(sender_threads(), 0);
}

// Only video of an open output's channel is sent, timed one frame duration
// apart at the packet's frame rate (the packet's own time is not used),
// key frames with their parameter sets in front.
TEST_F(RtpServerTest, FramesGetTheFrameRateClock) {
    struct Case {
        const char *what;
        std::vector<int> fps; // per fed frame
        std::vector<int64_t> pts;
    } cases[] = {
        {"30 fps", {30, 30, 30, 30}, {3000, 6000, 9000, 12000}},
        {"25 fps", {25, 25, 25}, {3600, 7200, 10800}},
        {"frame rate 0 keeps the clock", {0, 30, 30}, {0, 3000, 6000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UdpReceiver rx;
        ASSERT_TRUE(rx.ok());
        Json entry = entry_for(0, rx.port());
        ASSERT_EQ(set(0, 1, entry), 0);
        es_data_packet audio{};
        uint8_t adts[16] = {0xff, 0xf1};
        audio.type = ES_TYPE_AAC;
        audio.data[0] = adts;
        audio.len[0] = sizeof adts;
        for (size_t i = 0; i < c.fps.size(); ++i) {
            es_data_packet p = packet_of(frames_[i], 0, c.fps[i]);
            p.pts = 1000000 + int64_t(i) * 7; // nothing like the frame rate
            EXPECT_EQ(rtp_server_data_feed(&p), 0);
            EXPECT_EQ(rtp_server_data_feed(&audio), 0); // dropped
            es_data_packet sub = packet_of(frames_[i], 1, 30);
            EXPECT_EQ(rtp_server_data_feed(&sub), -1); // output 1 closed
            es_data_packet third = packet_of(frames_[i], 2, 30);
            EXPECT_EQ(rtp_server_data_feed(&third), -1);
        }
        EXPECT_EQ(rtp_server_data_feed(nullptr), 0);
        EXPECT_EQ(rx.receive_frames(int(c.pts.size()), 20000), int(c.pts.size()));
        ASSERT_EQ(set(0, 0, entry), 0);
        Probe p = probe(clip_dir_, rx.data());
        EXPECT_EQ(p.codecs, std::vector<std::string>{"h264"}) << p.output;
        EXPECT_EQ(p.pts, c.pts) << p.output;
        EXPECT_EQ(p.decoded, int(c.pts.size())) << p.output;
    }
}

// The sender serves both outputs and goes with the last one; frames fed
// while outputs open and close around them are sent or dropped, never
// touched after their buffers went.
TEST_F(RtpServerTest, SenderLivesWhileAnOutputIsOpen) {
    UdpReceiver rx0, rx1;
    ASSERT_TRUE(rx0.ok() && rx1.ok());
    Json e0 = entry_for(0, rx0.port()), e1 = entry_for(4, rx1.port());
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        for (size_t i = 0; !stop; i = (i + 1) % frames_.size()) {
            for (int chn : {0, 1}) {
                es_data_packet p = packet_of(frames_[i], chn, 30);
                rtp_server_data_feed(&p);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // Waits until the receiver gets more than it had.
    auto grows = [](UdpReceiver &rx) {
        size_t had = rx.data().size();
        auto end = Clock::now() + std::chrono::seconds(20);
        while (rx.data().size() == had && Clock::now() < end)
            rx.receive_frames(1 << 30, 50);
        return rx.data().size() > had;
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(set(0, 1, e0), 0);
        ASSERT_EQ(set(1, 1, e1), 0);
        EXPECT_EQ(sender_threads(), 1);
        EXPECT_TRUE(grows(rx0));
        ASSERT_EQ(set(0, 0, e0), 0);
        EXPECT_EQ(sender_threads(), 1);
        EXPECT_TRUE(grows(rx1)); // output 1 still plays
        ASSERT_EQ(set(1, 0, e1), 0);
        EXPECT_EQ(sender_threads(), 0);
    }
    stop = true;
    feeder.join();
    es_data_packet p = packet_of(frames_[0], 0, 30);
    EXPECT_EQ(rtp_server_data_feed(&p), -1);
}

} // namespace
