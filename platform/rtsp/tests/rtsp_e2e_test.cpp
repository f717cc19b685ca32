// The kit against real players on loopback: ffprobe and GStreamer over TCP
// and UDP, digest authentication, several clients, and clients that break
// the rules.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rtsp_message.h"
#include "rtsp_test.h"
#include "test_media.h"
#include "time_scale.h"
#include "xop/rtsp_server.h"

using namespace rtsp_test;
using namespace std::chrono_literals;

namespace {

// One loop for the whole run, as in the device program; it is ended
// before the process exits so its thread finishes while every library is
// still in place.
xop::EventLoop *g_loop = nullptr;
// Valid only between the environment's SetUp and TearDown, since the pointer is null outside that
// span and is not checked.
xop::EventLoop &Loop() { return *g_loop; }

// gtest runs SetUp before the first test and TearDown after the last one, inside RUN_ALL_TESTS, so
// the loop's life does not depend on the order of static destruction.
class LoopEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { g_loop = new xop::EventLoop(); }
  void TearDown() override {
    delete g_loop;
    g_loop = nullptr;
  }
};
// The variable exists so that the registration runs during static initialisation, before the tests
// start. gtest owns the object and deletes it.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new LoopEnvironment);

// Pushes a stream in a loop, paced like an encoder.
class Pusher {
 public:
  // Starts the thread at once. It copies the shared pointer and so keeps the server alive, but the
  // frame lists are plain pointers and must outlive the pusher. At least one list must be given.
  Pusher(std::shared_ptr<xop::RtspServer> server, xop::MediaSessionId id,
         const std::vector<MediaFrame> *video, const std::vector<MediaFrame> *audio,
         uint32_t audio_step)
      : thread_([=] { Run(server, id, video, audio, audio_step); }) {}
  // The thread looks at stop_ between frames, so the join waits at most for the frame that is due
  // next. After it no more frames are pushed.
  ~Pusher() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run(std::shared_ptr<xop::RtspServer> server, xop::MediaSessionId id,
           const std::vector<MediaFrame> *video, const std::vector<MediaFrame> *audio,
           uint32_t audio_step) {
    auto start = std::chrono::steady_clock::now();
    uint64_t vpics = 0, aframes = 0;
    size_t vi = 0, ai = 0;
    while (!stop_) {
      // Due times are counted from the start and not from the last wake-up, so a late frame does
      // not delay those after it. 40000 microseconds a picture is 25 per second.
      auto vdue = start + std::chrono::microseconds(vpics * 40000);
      // Multiplies before it divides, so rounding does not add up: with a step of 1024 the first
      // frames are due at 0, 21333 and 42666 microseconds.
      auto adue = start + std::chrono::microseconds(aframes * audio_step * 1000000ULL / 48000);
      // Whichever stream is due first goes next, video on a tie. With one list missing the other
      // is always chosen.
      bool do_video = video && (!audio || vdue <= adue);
      auto due = do_video ? vdue : adue;
      std::this_thread::sleep_until(due);
      if (do_video) {
        // The parameter sets and the picture after them share a timestamp.
        for (;;) {
          // The index wraps to replay the list while the timestamps go on rising, so a client sees
          // one endless stream.
          const MediaFrame &f = (*video)[vi++ % video->size()];
          xop::AVFrame fr;
          fr.data = f.bytes.data();
          fr.size = (uint32_t)f.bytes.size();
          fr.type = f.type;
          // In 90 kHz ticks, 3600 for each picture at 25 per second. The audio timestamps below
          // count samples instead.
          fr.timestamp = (uint32_t)(vpics * 3600);
          fr.width = f.params ? 0 : 640;
          fr.height = f.params ? 0 : 360;
          server->PushFrame(id, xop::channel_0, fr);
          // A picture ends the inner loop, so the list must hold at least one frame that is not a
          // parameter set.
          if (!f.params) break;
        }
        vpics++;
      } else {
        const MediaFrame &f = (*audio)[ai++ % audio->size()];
        xop::AVFrame fr;
        fr.data = f.bytes.data();
        fr.size = (uint32_t)f.bytes.size();
        fr.type = xop::AUDIO_FRAME;
        fr.timestamp = (uint32_t)(aframes * audio_step);
        server->PushFrame(id, xop::channel_1, fr);
        aframes++;
      }
    }
  }
  // Declared before thread_, because members are initialised in this order and the new thread
  // reads the flag straight away.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// One callback from a media session: a client that connected, or one that disconnected if connect
// is false.
struct Event {
  bool connect;
  xop::MediaSessionId id;
  std::string ip;
  uint16_t port;
};

// Gives each test a server of its own on the shared loop, with helpers to add streams, run players
// and collect connection events. The events tell whether the server noticed that a client had
// left.
class RtspE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    media_ = &GetTestMedia();
    ASSERT_GT(media_->h264.size(), 40u);
    ASSERT_GT(media_->aac.size(), 50u);
    server_ = xop::RtspServer::Create(&Loop());
    // Port 0 lets the system pick a free port, so test runs do not collide. The real number comes
    // from GetPort.
    ASSERT_TRUE(server_->Start("0.0.0.0", 0));
    port_ = server_->GetPort();
  }
  void TearDown() override {
    // Pushers are joined first, so none pushes into a stopped server. The server goes next, while
    // the mutex and event list its callbacks use still exist.
    pushers_.clear();
    // The pointer may be null here, because gtest calls TearDown even when an ASSERT in SetUp
    // failed before the server was created.
    if (server_) server_->Stop();
    server_.reset();
  }

  // Pass null for a stream the session lacks. Video is on channel 0 and audio on channel 1, which
  // clients address as track0 and track1.
  xop::MediaSessionId Add(const std::string &name, xop::MediaSource *video, xop::MediaSource *audio) {
    xop::MediaSession *s = xop::MediaSession::CreateNew(name);
    if (video) s->AddSource(xop::channel_0, video);
    if (audio) s->AddSource(xop::channel_1, audio);
    // The callbacks are set before AddSession, so no client can connect without being recorded.
    // They capture the fixture, which has to outlive the server's use of the session.
    s->AddNotifyConnectedCallback([this](xop::MediaSessionId id, std::string ip, uint16_t port) {
      Record({true, id, ip, port});
    });
    s->AddNotifyDisconnectedCallback([this](xop::MediaSessionId id, std::string ip, uint16_t port) {
      Record({false, id, ip, port});
    });
    return server_->AddSession(s);
  }
  // The step is the number of samples in an audio frame, 1024 for AAC and 1152 for MP3. It sets
  // both pace and timestamps.
  void Push(xop::MediaSessionId id, const std::vector<MediaFrame> *video,
            const std::vector<MediaFrame> *audio, uint32_t audio_step = 1024) {
    pushers_.emplace_back(new Pusher(server_, id, video, audio, audio_step));
  }
  // The usual H.264 + AAC session.
  xop::MediaSessionId AddLive(const std::string &name) {
    auto id = Add(name, xop::H264Source::CreateNew(25), xop::AACSource::CreateNew(48000, 2, true));
    Push(id, &media_->h264, &media_->aac);
    return id;
  }

  // A login must bring its own "@", as in "admin:s3cret@".
  std::string Url(const std::string &name, const std::string &login = "") {
    return "rtsp://" + login + "127.0.0.1:" + std::to_string(port_) + "/" + name;
  }
  // The compact format prints a stream on one line with its fields split by "|", which StreamLine
  // and the two Expect helpers search for.
  ToolResult Probe(const std::string &url, const std::string &transport) {
    return RunTool({"ffprobe", "-v", "error", "-rtsp_transport", transport, "-show_entries",
                    "stream=codec_name,width,height,r_frame_rate,sample_rate,channels", "-of",
                    "compact", url},
                   20000);
  }
  static std::string StreamLine(const std::string &out, const std::string &codec) {
    // The closing "|" makes the whole name match, so a codec whose name merely starts the same is
    // passed over.
    size_t p = out.find("codec_name=" + codec + "|");
    if (p == std::string::npos) return "";
    size_t b = out.rfind('\n', p);
    size_t e = out.find('\n', p);
    // If the match is on the first line, b is npos and b + 1 wraps to 0. The length e - b - 1 then
    // comes out as e, which is right for a line that starts at 0.
    return out.substr(b == std::string::npos ? 0 : b + 1, e == std::string::npos ? e : e - b - 1);
  }
  void ExpectVideo(const ToolResult &r, const std::string &codec) {
    std::string line = StreamLine(r.output, codec);
    EXPECT_NE(line.find("width=640|height=360"), std::string::npos) << r.output;
    EXPECT_NE(line.find("r_frame_rate=25/1"), std::string::npos) << r.output;
  }
  void ExpectAudio(const ToolResult &r, const std::string &codec) {
    std::string line = StreamLine(r.output, codec);
    EXPECT_NE(line.find("sample_rate=48000|channels=2"), std::string::npos) << r.output;
  }

  // The lock is needed because the callbacks do not run on the test's thread, which reads the same
  // list.
  void Record(const Event &e) {
    std::lock_guard<std::mutex> lock(mu_);
    events_.push_back(e);
    cv_.notify_all();
  }
  // Waits until every connect has had its disconnect; returns the connects.
  int WaitBalanced(int min_connects, std::chrono::milliseconds limit = 5s) {
    std::unique_lock<std::mutex> lock(mu_);
    int c = 0;
    cv_.wait_for(lock, limit, [&] {
      c = 0;
      int d = 0;
      // The conditional picks one of the two counters as an lvalue, and that one is incremented.
      for (auto &e : events_) (e.connect ? c : d)++;
      return c >= min_connects && c == d;
    });
    int d = 0;
    c = 0;
    // Counts again after the wait, which may have ended by time-out. Only the balance is checked
    // here; a test that cares about the number of connects looks at the return value.
    for (auto &e : events_) (e.connect ? c : d)++;
    EXPECT_EQ(c, d);
    return c;
  }

  const TestMedia *media_ = nullptr;
  std::shared_ptr<xop::RtspServer> server_;
  uint16_t port_ = 0;
  std::vector<std::unique_ptr<Pusher>> pushers_;
  // Guards events_. It is not recursive, so a test must not hold it while it calls WaitBalanced.
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

// A plain socket client for the cases players never produce.
class RawClient {
 public:
  // A successful connect means that the system completed the handshake, not that the server has
  // taken the connection yet.
  explicit RawClient(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, (sockaddr *)&a, sizeof a) == 0;
  }
  ~RawClient() { close(fd_); }
  bool connected() const { return connected_; }
  // Reports what the last read found. It does not look at the socket, so a close is noticed only
  // after Response, Drain or ClosedWithin has run.
  bool closed() const { return eof_; }
  // The server sees this port as the client's, which lets a test match recorded events to this
  // socket.
  uint16_t local_port() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd_, (sockaddr *)&a, &len);
    return ntohs(a.sin_port);
  }
  // MSG_NOSIGNAL makes a send to a closed connection fail with an error, where SIGPIPE would end
  // the test program. The result is dropped because later reads show the close.
  void Send(const std::string &s) { (void)!send(fd_, s.data(), s.size(), MSG_NOSIGNAL); }
  // One response (head and body), skipping interleaved media before it.
  std::string Response(int timeout_ms = 3000) {
    // One deadline covers the whole response, so media that keeps arriving cannot extend the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      // An interleaved frame is "$", a channel byte, a two-byte length and the data. An incomplete
      // one stays in the buffer until more bytes come.
      while (buf_.size() >= 4 && buf_[0] == '$') {
        size_t len = ((uint8_t)buf_[2] << 8) | (uint8_t)buf_[3];
        if (buf_.size() < 4 + len) break;
        buf_.erase(0, 4 + len);
      }
      size_t end = buf_.find("\r\n\r\n");
      // A "$" still in front means half a media frame, whose data could contain a blank line by
      // chance. Reading index 0 of an empty string is allowed and yields a null character.
      if (buf_[0] != '$' && end != std::string::npos) {
        size_t body = 0, cl = buf_.find("Content-Length: ");
        // Sixteen is the length of "Content-Length: ". The test against end ignores a match that
        // lies in the body or in a later response.
        if (cl != std::string::npos && cl < end) body = std::stoul(buf_.substr(cl + 16));
        if (buf_.size() >= end + 4 + body) {
          std::string r = buf_.substr(0, end + 4 + body);
          // Bytes behind the response stay in the buffer for the next call.
          buf_.erase(0, end + 4 + body);
          return r;
        }
      }
      // A time-out or a close gives an empty string, which then fails the caller's check for a
      // status line.
      if (!Fill(deadline)) return "";
    }
  }
  // Reads interleaved bytes for a while; returns how many came.
  size_t Drain(std::chrono::milliseconds how_long) {
    // Includes bytes that an earlier Response call had read but not used.
    size_t total = buf_.size();
    buf_.clear();
    auto deadline = std::chrono::steady_clock::now() + how_long;
    while (Fill(deadline)) {
      total += buf_.size();
      buf_.clear();
    }
    return total;
  }
  // True when the server closed the connection within the time.
  bool ClosedWithin(std::chrono::milliseconds how_long) {
    // What arrives is thrown away, because a close shows up only once the data queued before it
    // has been read. The call returns as soon as the close is seen.
    auto deadline = std::chrono::steady_clock::now() + how_long;
    while (Fill(deadline)) buf_.clear();
    return eof_;
  }

 private:
  bool Fill(std::chrono::steady_clock::time_point deadline) {
    if (eof_) return false;
    int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                   deadline - std::chrono::steady_clock::now())
                   .count();
    // Also keeps a negative time from reaching poll, which would take it as no limit at all.
    if (left <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) return false;
    char tmp[65536];
    ssize_t n = recv(fd_, tmp, sizeof tmp, 0);
    // Zero is an orderly close and a negative value an error such as a reset. Both count as closed
    // by the server.
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    buf_.append(tmp, (size_t)n);
    return true;
  }
  int fd_;
  bool connected_ = false;
  bool eof_ = false;
  std::string buf_;
};

// Extra header lines must each bring their own line end. The last "\r\n" is the blank line that
// closes the head.
std::string Req(const std::string &method, const std::string &url, int cseq,
                const std::string &extra = "") {
  return method + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\n" + extra + "\r\n";
}

// Looks for the exact spelling and returns "" if the header is missing. In "Session: 12;timeout=2"
// the value starts at 7 + 2 = 9 and is 21 - 7 - 2 = 12 characters long.
std::string HeaderValue(const std::string &resp, const std::string &name) {
  size_t p = resp.find(name + ": ");
  if (p == std::string::npos) return "";
  size_t e = resp.find("\r\n", p);
  return resp.substr(p + name.size() + 2, e - p - name.size() - 2);
}

TEST_F(RtspE2E, FfprobeReadsH264AndAacOverTcpAndUdp) {
  AddLive("live");
  for (const char *transport : {"tcp", "udp"}) {
    SCOPED_TRACE(transport);
    ToolResult r = Probe(Url("live"), transport);
    EXPECT_EQ(r.status, 0) << r.output;
    ExpectVideo(r, "h264");
    ExpectAudio(r, "aac");
  }
  EXPECT_GE(WaitBalanced(2), 2);
  // Taken after WaitBalanced, which locks the same mutex itself.
  std::lock_guard<std::mutex> lock(mu_);
  for (auto &e : events_) EXPECT_EQ(e.ip, "127.0.0.1");
}

TEST_F(RtspE2E, FfprobeReadsH265AndJpegSessions) {
  auto hevc = Add("hevc", xop::H265Source::CreateNew(25), xop::MP3Source::CreateNew(48000, 2));
  // MP3 frames hold 1152 samples, so the default step for AAC would pace and stamp them wrongly.
  Push(hevc, &media_->h265, &media_->mp3, 1152);
  auto jpeg = Add("mjpeg", xop::JPEGSource::CreateNew(25), nullptr);
  Push(jpeg, &media_->jpeg, nullptr);

  ToolResult r = Probe(Url("hevc"), "tcp");
  EXPECT_EQ(r.status, 0) << r.output;
  ExpectVideo(r, "hevc");
  ExpectAudio(r, "mp3");

  r = Probe(Url("mjpeg"), "udp");
  EXPECT_EQ(r.status, 0) << r.output;
  ExpectVideo(r, "mjpeg");
  WaitBalanced(2);
}

TEST_F(RtspE2E, GStreamerDecodesFrames) {
  AddLive("live");
  // The sink ends the pipeline after 25 decoded pictures; a loaded machine
  // only takes longer to get there.
  ToolResult r = RunTool({"gst-launch-1.0", "-v", "rtspsrc", "location=" + Url("live"),
                          "protocols=tcp", "latency=100", "name=src", "src.", "!",
                          "application/x-rtp,media=video", "!", "decodebin", "!",
                          "video/x-raw", "!", "fakesink", "silent=false", "num-buffers=25"},
                         60000);
  EXPECT_FALSE(r.timed_out) << r.output.substr(0, 4000);
  // With -v and silent=false, fakesink prints a "chain" message for each buffer it gets, so the
  // count of those lines is the count of decoded pictures.
  size_t frames = 0;
  for (size_t p = r.output.find("last-message = chain"); p != std::string::npos;
       p = r.output.find("last-message = chain", p + 1))
    frames++;
  std::printf("GStreamer decoded %zu pictures\n", frames);
  EXPECT_GE(frames, 25u) << r.output.substr(0, 4000);
  EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output.substr(0, 4000);
  WaitBalanced(1);
}

TEST_F(RtspE2E, DigestAuthentication) {
  AddLive("live");
  server_->SetAuthConfig("-_-", "admin", "s3cret");

  RawClient raw(port_);
  raw.Send(Req("OPTIONS", Url("live"), 1));
  // OPTIONS is answered without a login, while the DESCRIBE after it is challenged.
  EXPECT_EQ(raw.Response().rfind("RTSP/1.0 200", 0), 0u);
  raw.Send(Req("DESCRIBE", Url("live"), 2));
  std::string resp = raw.Response();
  EXPECT_EQ(resp.rfind("RTSP/1.0 401", 0), 0u) << resp;
  EXPECT_NE(HeaderValue(resp, "WWW-Authenticate").find("Digest realm=\"-_-\", nonce=\""),
            std::string::npos)
      << resp;

  // A response is good only for the URI it was computed for.
  std::string nonce = HeaderValue(resp, "WWW-Authenticate");
  // Skips the seven characters of nonce=" and then cuts at the closing quote.
  nonce = nonce.substr(nonce.find("nonce=\"") + 7);
  nonce = nonce.substr(0, nonce.find('"'));
  // Computes a correct digest for DESCRIBE and the given URI with the nonce from the challenge. A
  // refusal below therefore comes from the URI and not from a wrong password or nonce.
  auto authorization = [&](const std::string &uri) {
    return "Authorization: Digest username=\"admin\", realm=\"-_-\", nonce=\"" + nonce + "\", uri=\"" + uri +
           "\", response=\"" + xop::rtsp_msg::DigestResponse("admin", "-_-", "s3cret", "DESCRIBE", uri, nonce, "", "", "") +
           "\"\r\n";
  };
  raw.Send(Req("DESCRIBE", Url("live"), 3, authorization("rtsp://127.0.0.1/anything")));
  EXPECT_EQ(raw.Response().rfind("RTSP/1.0 401", 0), 0u);
  raw.Send(Req("DESCRIBE", Url("live"), 4, authorization("/anything")));
  EXPECT_EQ(raw.Response().rfind("RTSP/1.0 401", 0), 0u);
  raw.Send(Req("DESCRIBE", Url("live"), 5, authorization(Url("live"))));
  EXPECT_EQ(raw.Response().rfind("RTSP/1.0 200", 0), 0u);
  raw.Send(Req("DESCRIBE", Url("live"), 6, authorization("/live")));  // the path form of the same URI
  EXPECT_EQ(raw.Response().rfind("RTSP/1.0 200", 0), 0u);

  ToolResult bad = Probe(Url("live", "admin:wrong@"), "tcp");
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.output.find("401"), std::string::npos) << bad.output;

  ToolResult good = Probe(Url("live", "admin:s3cret@"), "tcp");
  EXPECT_EQ(good.status, 0) << good.output;
  ExpectVideo(good, "h264");

  // Authentication on without a user name refuses everyone.
  server_->SetAuthConfig("-_-", "", "");
  // ":@" sends an empty name and password, which equal the configured ones and must still be
  // refused.
  ToolResult none = Probe(Url("live", ":@"), "tcp");
  EXPECT_NE(none.status, 0);
  EXPECT_NE(none.output.find("401"), std::string::npos) << none.output;
  RawClient raw2(port_);
  raw2.Send(Req("DESCRIBE", Url("live"), 1));
  EXPECT_EQ(raw2.Response().rfind("RTSP/1.0 401", 0), 0u);
  WaitBalanced(1);
}

TEST_F(RtspE2E, TwoSessionsAtOnceAndAClientThatComesBack) {
  auto live = AddLive("live");
  auto sub = AddLive("sub");
  ToolResult r1, r2;
  // Each thread writes a result of its own, and both are read after the joins, so they need no
  // lock.
  std::thread t1([&] { r1 = Probe(Url("live"), "tcp"); });
  std::thread t2([&] { r2 = Probe(Url("sub"), "udp"); });
  t1.join();
  t2.join();
  EXPECT_EQ(r1.status, 0) << r1.output;
  EXPECT_EQ(r2.status, 0) << r2.output;
  ExpectVideo(r1, "h264");
  ExpectVideo(r2, "h264");
  WaitBalanced(2);
  {
    // The block frees the mutex before WaitBalanced needs it further down.
    std::lock_guard<std::mutex> lock(mu_);
    bool saw_live = false, saw_sub = false;
    for (auto &e : events_) {
      saw_live = saw_live || e.id == live;
      saw_sub = saw_sub || e.id == sub;
    }
    EXPECT_TRUE(saw_live && saw_sub);
    // Cleared so that the counts below concern the vanishing client alone.
    events_.clear();
  }

  // A player that vanishes mid-stream, without TEARDOWN.
  uint16_t client_port;
  {
    RawClient raw(port_);
    // Read while the socket is open, because the events are compared with it after the client is
    // gone.
    client_port = raw.local_port();
    raw.Send(Req("DESCRIBE", Url("live"), 1));
    std::string sdp = raw.Response();
    ASSERT_EQ(sdp.rfind("RTSP/1.0 200", 0), 0u) << sdp;
    EXPECT_NE(sdp.find("sprop-parameter-sets="), std::string::npos) << sdp;
    EXPECT_NE(sdp.find("a=control:track1"), std::string::npos) << sdp;
    raw.Send(Req("SETUP", Url("live") + "/track0", 2,
                 "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"));
    std::string setup = raw.Response();
    ASSERT_EQ(setup.rfind("RTSP/1.0 200", 0), 0u) << setup;
    std::string session = HeaderValue(setup, "Session");
    // The header carries the id and a ";timeout=" part, and the client sends back just the id.
    session = session.substr(0, session.find(';'));
    raw.Send(Req("PLAY", Url("live"), 3, "Session: " + session + "\r\n"));
    ASSERT_EQ(raw.Response().rfind("RTSP/1.0 200", 0), 0u);
    // When this block ends, the destructor closes the socket in the middle of the stream, and no
    // TEARDOWN is sent.
    EXPECT_GT(raw.Drain(1500ms), 10000u);
  }
  EXPECT_EQ(WaitBalanced(1), 1);
  {
    std::lock_guard<std::mutex> lock(mu_);
    // One connect and one disconnect, in this order, both with the port of the vanished client.
    ASSERT_EQ(events_.size(), 2u);
    EXPECT_EQ(events_[0].port, client_port);
    EXPECT_EQ(events_[0].id, live);
    EXPECT_EQ(events_[1].port, client_port);
  }
  ToolResult again = Probe(Url("live"), "tcp");
  EXPECT_EQ(again.status, 0) << again.output;
  ExpectVideo(again, "h264");
}

TEST_F(RtspE2E, BadClientsNeitherCrashNorBlockOthers) {
  // Set before any client connects, so that the session below gets the short limit. The SETUP
  // answer shows it as ";timeout=2".
  server_->SetSessionTimeout(2);
  AddLive("live");

  RawClient silent(port_);
  ASSERT_TRUE(silent.connected());

  // A player that stops reading and stops talking: its frames are dropped,
  // then the time-out ends its session.
  RawClient stuck(port_);
  stuck.Send(Req("SETUP", Url("live") + "/track0", 1,
                 "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"));
  std::string setup = stuck.Response();
  std::string session = HeaderValue(setup, "Session");
  EXPECT_NE(session.find(";timeout=2"), std::string::npos) << setup;
  stuck.Send(Req("PLAY", Url("live"), 2, "Session: " + session.substr(0, session.find(';')) + "\r\n"));
  EXPECT_EQ(stuck.Response().rfind("RTSP/1.0 200", 0), 0u);

  // The second case contains a null byte, so its length is given by hand: 20 for the request line,
  // 9 for CSeq, 3 for "X: ", 3 control bytes and 4 for the line ends make 39.
  struct Case {
    std::string bytes;
    std::string status;
  } cases[] = {
      {"HELLO\r\n\r\n", "RTSP/1.0 400"},
      {std::string("OPTIONS * RTSP/1.0\r\nCSeq: 1\r\nX: \0\x01\x02\r\n\r\n", 39), "RTSP/1.0 400"},
      {std::string(20000, 'A'), "RTSP/1.0 413"},
      {"OPTIONS * RTSP/1.0\r\nCSeq: 1\r\nContent-Length: 100000\r\n\r\n", "RTSP/1.0 413"},
  };
  for (auto &c : cases) {
    RawClient bad(port_);
    bad.Send(c.bytes);
    EXPECT_EQ(bad.Response().rfind(c.status, 0), 0u) << c.bytes.substr(0, 40);
    // After input that cannot be parsed the start of the next request is unknown, so the server
    // answers and then hangs up.
    EXPECT_TRUE(bad.ClosedWithin(1s));
  }
  {
    RawClient many(port_);
    std::string req = "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n";
    // With CSeq this makes 101 header lines, though the head stays short, so it is the number that
    // gets it refused.
    for (int i = 0; i < 100; i++) req += "X-" + std::to_string(i) + ": y\r\n";
    many.Send(req + "\r\n");
    EXPECT_EQ(many.Response().rfind("RTSP/1.0 413", 0), 0u);
  }
  {
    // These requests are well formed but cannot be served. The one connection gets four different
    // errors in turn, so it must stay open after each.
    RawClient wrong(port_);
    wrong.Send(Req("DESCRIBE", Url("nothing"), 1));
    EXPECT_EQ(wrong.Response().rfind("RTSP/1.0 404", 0), 0u);
    wrong.Send(Req("PLAY", Url("live"), 2, "Session: 1234\r\n"));
    EXPECT_EQ(wrong.Response().rfind("RTSP/1.0 454", 0), 0u);
    wrong.Send(Req("SETUP", Url("live") + "/track0", 3, "Transport: RTP/AVP;multicast\r\n"));
    EXPECT_EQ(wrong.Response().rfind("RTSP/1.0 461", 0), 0u);
    wrong.Send(Req("RECORD", Url("live"), 4));
    EXPECT_EQ(wrong.Response().rfind("RTSP/1.0 501", 0), 0u);
  }

  // Meanwhile a real player is served as usual.
  ToolResult r = Probe(Url("live"), "tcp");
  EXPECT_EQ(r.status, 0) << r.output;
  ExpectVideo(r, "h264");

  EXPECT_TRUE(silent.ClosedWithin(4s));
  // The client has unread media queued, which ClosedWithin reads away before it can see the close.
  EXPECT_TRUE(stuck.ClosedWithin(2s));
  WaitBalanced(2);

  RawClient after(port_);
  after.Send(Req("OPTIONS", Url("live"), 1));
  EXPECT_EQ(after.Response().rfind("RTSP/1.0 200", 0), 0u);
}

// Silent connections cannot keep a player out: a newcomer takes the place
// of a guest, never of a connection that has logged in, and guests are
// gone soon after anyway.
TEST_F(RtspE2E, SilentConnectionsDoNotKeepOutAPlayer) {
  AddLive("live");
  // The silent connections never log in and the player does, which is the difference this test is
  // about.
  server_->SetAuthConfig("-_-", "admin", "s3cret");
  // Far longer than the test: the player must not get in merely because
  // the silent ones ran out of time.
  xop::RtspTestSeam::SetRequestWait(*server_, 600000);
  std::vector<std::unique_ptr<RawClient>> silent;
  // Opens as many connections as the server allows, so the marker and the player both come on top
  // of a full house.
  for (size_t i = 0; i < xop::RtspServer::kMaxConnections; i++) {
    silent.emplace_back(new RawClient(port_));
    ASSERT_TRUE(silent.back()->connected());
  }
  // Connections are taken in order: once this one is answered, the server
  // has taken every silent one before it, and guests fill their slots.
  RawClient marker(port_);
  marker.Send(Req("OPTIONS", Url("live"), 1));
  ASSERT_EQ(marker.Response(e2e::scaled_ms(3000)).rfind("RTSP/1.0 200", 0), 0u);
  ToolResult r = Probe(Url("live", "admin:s3cret@"), "tcp");
  EXPECT_EQ(r.status, 0) << r.output;
  ExpectVideo(r, "h264");
  WaitBalanced(1);

  int wait = e2e::scaled_ms(1000);
  // The connections are already open, so the shorter wait has to apply to them too and not just to
  // new ones.
  xop::RtspTestSeam::SetRequestWait(*server_, (uint32_t)wait);
  // Some were already closed to make room. Their sockets report it at the first read, so they pass
  // at once.
  for (auto &c : silent) EXPECT_TRUE(c->ClosedWithin(std::chrono::milliseconds(wait * 3)));
}

// Without a session a connection must keep asking: one that says nothing,
// one that trickles a request byte by byte and one that was answered and
// went quiet are all closed after the request wait, while a player that
// sends nothing while it reads interleaved media keeps its session.
TEST_F(RtspE2E, OnlyAPlayingSessionMayStaySilent) {
  AddLive("live");
  const int wait = e2e::scaled_ms(1000);
  xop::RtspTestSeam::SetRequestWait(*server_, (uint32_t)wait);
  auto start = std::chrono::steady_clock::now();

  RawClient player(port_);
  player.Send(Req("SETUP", Url("live") + "/track0", 1,
                  "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"));
  // The value still has its timeout part, which is cut off when PLAY is sent.
  std::string session = HeaderValue(player.Response(), "Session");
  ASSERT_FALSE(session.empty());
  player.Send(Req("PLAY", Url("live"), 2, "Session: " + session.substr(0, session.find(';')) + "\r\n"));
  ASSERT_EQ(player.Response().rfind("RTSP/1.0 200", 0), 0u);

  RawClient silent(port_), answered(port_), trickle(port_);
  answered.Send(Req("OPTIONS", Url("live"), 1));
  ASSERT_EQ(answered.Response().rfind("RTSP/1.0 200", 0), 0u);
  // One byte every quarter of the wait: renewed by each byte, it would
  // never be closed.
  const std::string head = "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\nX-Pad: " + std::string(1000, 'a');
  size_t sent = 0;
  // Ends when the server hangs up or after four waits. At four bytes per wait the head of over
  // 1000 bytes cannot be finished, so the request stays incomplete throughout.
  while (!trickle.closed() && sent < head.size() &&
         std::chrono::steady_clock::now() - start < std::chrono::milliseconds(wait * 4)) {
    trickle.Send(head.substr(sent++, 1));
    // The two reads last an eighth of the wait each and together space the bytes a quarter apart.
    // The first keeps the player's socket from filling up, the second lets the trickling client
    // notice a close.
    player.Drain(std::chrono::milliseconds(wait / 8));
    trickle.ClosedWithin(std::chrono::milliseconds(wait / 8));
  }
  EXPECT_TRUE(trickle.closed()) << sent << " bytes sent";
  // By now more than the request wait has normally passed, so the close is found as soon as the
  // socket is read.
  EXPECT_TRUE(silent.ClosedWithin(std::chrono::milliseconds(wait)));
  EXPECT_TRUE(answered.ClosedWithin(std::chrono::milliseconds(wait)));

  // Past the request wait several times over, the player still streams.
  while (!player.closed() && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(wait * 3))
    player.Drain(100ms);
  // Checks for fresh media as well as an open socket, since a connection could stay open with
  // nothing being sent.
  EXPECT_GT(player.Drain(500ms), 1000u);
  EXPECT_FALSE(player.closed());
}

}  // namespace
