/*
 * Serves one RTSP client: it parses and answers requests and sends RTP and RTCP over UDP or
 * interleaved in the RTSP socket. The event loop calls OnEvents, and input runs from in_ through
 * HandleInput to HandleRequest and the Do methods. SETUP prepares tracks, and PLAY registers the
 * connection with its MediaSession, whose PushFrame then calls SendFrame. Replies and interleaved
 * packets meet in out_, which FlushLocked empties; send_mu_ guards it together with tracks_. Tick
 * drives waiting DESCRIBEs and sender reports, and Close takes everything down once.
 */
#include "rtsp_connection.h"
#include "clock.h"

#include <arpa/inet.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace xop {

namespace {

const char *Reason(int code) {
  switch (code) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 413: return "Request Entity Too Large";
    case 454: return "Session Not Found";
    case 455: return "Method Not Valid in This State";
    case 459: return "Aggregate Operation Not Allowed";
    case 461: return "Unsupported Transport";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 505: return "RTSP Version Not Supported";
    default: return "Error";
  }
}

constexpr uint32_t kReadEvents = EPOLLIN | EPOLLRDHUP;
// Interleaved frames carry at most 65535 bytes, requests are bounded by the
// parser; anything beyond this in the input buffer is a broken client.
constexpr size_t kMaxInput = rtsp_msg::kMaxHeaderBytes + rtsp_msg::kMaxBodyBytes + 65540;

}  // namespace

RtspConnection::RtspConnection(RtspServer *server, EventLoop *loop, int fd, const sockaddr_in &peer)
    : server_(server), loop_(loop), fd_(fd), peer_(peer), last_activity_ms_(NowMs()),
      last_request_ms_(last_activity_ms_) {
  char ip[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
  peer_ip_ = ip;
  peer_port_ = ntohs(peer.sin_port);
  // The nonce belongs to this connection and CheckAuth accepts no other, so a login computed for
  // another connection fails here.
  nonce_ = rtsp_msg::RandomHex(16);
}

RtspConnection::~RtspConnection() {
  // After Close the descriptors are already released; closing them again could hit a number that
  // has been reused elsewhere.
  if (!closed_) {
    close(fd_);
    for (auto &t : tracks_) {
      if (t.rtp_fd >= 0) close(t.rtp_fd);
      if (t.rtcp_fd >= 0) close(t.rtcp_fd);
    }
  }
}

void RtspConnection::Start() {
  // shared_from_this needs an owning shared_ptr, so Start cannot run from the constructor. Through
  // the weak_ptr the loop's callback does not keep the connection alive.
  std::weak_ptr<RtspConnection> weak = shared_from_this();
  loop_->AddChannel(fd_, kReadEvents, [weak](uint32_t ev) {
    if (auto self = weak.lock()) self->OnEvents(ev);
  });
}

void RtspConnection::OnEvents(uint32_t events) {
  if (closed_) return;
  if (events & EPOLLOUT) {
    std::lock_guard<std::mutex> lock(send_mu_);
    FlushLocked();
  }
  // Errors and hang-ups also take the read path, where recv reports them and the connection is
  // closed.
  if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) OnReadable();
}

void RtspConnection::OnReadable() {
  char buf[16384];
  // Sixteen reads of 16 KiB cap one event at 256 KiB, so a busy client cannot hold up the loop.
  for (int round = 0; round < 16 && !closed_; round++) {
    ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      last_activity_ms_ = NowMs();
      in_.append(buf, (size_t)n);
      // Checked before parsing, because in_ also grows while a waiting DESCRIBE keeps HandleInput
      // from consuming it.
      if (in_.size() > kMaxInput) {
        server_->CloseConnection(fd_);
        return;
      }
      HandleInput();
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    server_->CloseConnection(fd_);  // peer closed or the socket failed
    return;
  }
}

void RtspConnection::HandleInput() {
  // Requests behind a waiting DESCRIBE stay in in_, so answers keep the order of the requests;
  // CheckDescribe resumes them.
  while (!in_.empty() && !closed_ && !describe_pending_) {
    if (in_[0] == '$') {
      // RTCP (or anything) the client sends interleaved: skip it.
      if (in_.size() < 4) return;
      // Bytes 2 and 3 hold the payload length: 24 00 00 1C announces 28 bytes, so 32 leave the
      // buffer.
      size_t len = ((uint8_t)in_[2] << 8) | (uint8_t)in_[3];
      if (in_.size() < 4 + len) return;
      in_.erase(0, 4 + len);
      continue;
    }
    rtsp_msg::Request req;
    size_t used = 0;
    auto r = rtsp_msg::ParseRequest(in_.data(), in_.size(), &req, &used);
    if (r == rtsp_msg::ParseResult::Incomplete) return;
    if (r != rtsp_msg::ParseResult::Ok) {
      // Nothing after a broken request can be framed reliably.
      Reply(nullptr, r == rtsp_msg::ParseResult::TooLarge ? 413 : 400, "Connection: close\r\n");
      server_->CloseConnection(fd_);
      return;
    }
    in_.erase(0, used);
    HandleRequest(req);
    // The time for the next request runs from here (for a DESCRIBE that
    // waits for its session, from when its answer goes out).
    last_request_ms_ = NowMs();
  }
}

bool RtspConnection::RequestOverdue(int64_t now_ms, int64_t wait_ms) const {
  // A session keeps the session time-out: players may stay silent between
  // keep-alives, or send none at all while they read interleaved media.
  if (!session_id_.empty() || describe_pending_) return false;
  return now_ms - last_request_ms_ > wait_ms;
}

// req is null when the request could not be parsed, and the CSeq line is then left out. Each line
// in headers must bring its own CRLF, since the closing blank line follows directly.
void RtspConnection::Reply(const rtsp_msg::Request *req, int code, const std::string &headers,
                           const std::string &body) {
  std::string msg = "RTSP/1.0 " + std::to_string(code) + " " + Reason(code) + "\r\n";
  if (req) {
    if (const std::string *cseq = req->Header("CSeq")) msg += "CSeq: " + *cseq + "\r\n";
  }
  msg += "Server: xop-rtsp\r\n";
  msg += headers;
  if (!body.empty()) msg += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  msg += "\r\n";
  msg += body;
  // The limit is twice that for media: SendFrame adds nothing once the queue is past
  // kMaxQueuedBytes, which leaves a slow viewer room for answers.
  bool overflow;
  {
    std::lock_guard<std::mutex> lock(send_mu_);
    if (closed_) return;
    QueueLocked((const uint8_t *)msg.data(), msg.size());
    FlushLocked();
    // A client that sends requests but never reads the answers.
    overflow = out_.size() - out_head_ > 2 * kMaxQueuedBytes;
  }
  // Close locks send_mu_ itself and the mutex is not recursive, so closing waits until the block
  // above has released it.
  if (overflow) server_->CloseConnection(fd_);
}

void RtspConnection::HandleRequest(const rtsp_msg::Request &req) {
  if (!req.Header("CSeq")) {
    Reply(&req, 400);
    return;
  }
  if (req.version != "RTSP/1.0") {
    Reply(&req, 505);
    return;
  }
  if (req.method == "OPTIONS") {
    // It asks for no login, so it proves nothing while one is configured.
    if (!trusted_ && !server_->GetAuthConfig().enabled) trusted_ = true;
    Reply(&req, 200, "Public: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY, GET_PARAMETER\r\n");
    return;
  }
  if (!CheckAuth(req)) return;
  trusted_ = true;
  if (req.method == "DESCRIBE") DoDescribe(req);
  else if (req.method == "SETUP") DoSetup(req);
  else if (req.method == "PLAY") DoPlay(req);
  else if (req.method == "TEARDOWN") DoTeardown(req);
  else if (req.method == "GET_PARAMETER") {
    // Works as a keep-alive even before a session exists; only a Session header that does not
    // match is refused.
    if (!SessionMatches(req)) Reply(&req, 454);
    else Reply(&req, 200, session_id_.empty() ? "" : "Session: " + session_id_ + "\r\n");
  } else {
    Reply(&req, 501);
  }
}

bool RtspConnection::CheckAuth(const rtsp_msg::Request &req) {
  Rtsp::AuthConfig cfg = server_->GetAuthConfig();
  if (!cfg.enabled) return true;
  std::string challenge =
      "WWW-Authenticate: Digest realm=\"" + cfg.realm + "\", nonce=\"" + nonce_ + "\"\r\n";
  // With no user name configured nobody can log in: authentication was
  // asked for, so serving without it would leave the stream open.
  bool ok = false;
  const std::string *hdr = req.Header("Authorization");
  // A field the client left out reads as an empty string through p[...].
  std::map<std::string, std::string> p;
  if (!cfg.username.empty() && hdr && rtsp_msg::ParseDigest(*hdr, &p) &&
      p["username"] == cfg.username && p["realm"] == cfg.realm && p["nonce"] == nonce_ &&
      !p["uri"].empty() && (p["qop"].empty() || p["qop"] == "auth") &&
      // The response must have been computed for this very request's URI
      // (absolute or path form), or one answer would open every stream.
      (p["uri"] == req.uri || rtsp_msg::UrlPath(p["uri"]) == rtsp_msg::UrlPath(req.uri))) {
    // The method enters the digest, so an answer computed for DESCRIBE does not fit PLAY. The
    // client's own uri text is hashed, since it may differ in form from req.uri.
    std::string expected = rtsp_msg::DigestResponse(cfg.username, cfg.realm, cfg.password,
                                                    req.method, p["uri"], nonce_, p["qop"],
                                                    p["nc"], p["cnonce"]);
    std::string got = p["response"];
    // Hex digits may arrive in capitals.
    for (auto &c : got) c = (char)std::tolower((unsigned char)c);
    ok = rtsp_msg::SafeEqual(expected, got);
  }
  if (!ok) Reply(&req, 401, challenge);
  return ok;
}

// A missing Session header counts as a match, so DoPlay asks for the header separately.
// "12AB;timeout=60" is compared as "12AB".
bool RtspConnection::SessionMatches(const rtsp_msg::Request &req) {
  const std::string *s = req.Header("Session");
  if (!s) return true;
  std::string id = s->substr(0, s->find(';'));
  while (!id.empty() && id.back() == ' ') id.pop_back();
  return !session_id_.empty() && id == session_id_;
}

void RtspConnection::DoDescribe(const rtsp_msg::Request &req) {
  auto session = server_->FindSession(rtsp_msg::UrlPath(req.uri));
  if (!session) {
    Reply(&req, 404);
    return;
  }
  uint32_t wait = server_->describe_wait_ms_;
  if (!session->IsDescriptionComplete() && wait > 0) {
    // Answer once the parameter sets have been seen, or without them after
    // the wait; the loop goes on serving everyone else meanwhile.
    SetDescribePending(true);
    // Kept as a copy, because req belongs to HandleInput and is gone by the time CheckDescribe
    // answers.
    describe_req_ = req;
    describe_deadline_ms_ = NowMs() + wait;
    return;
  }
  describe_req_ = req;
  FinishDescribe();
}

// The early return keeps this connection's share of describes_waiting_ at 0 or 1, so Close and
// FinishDescribe may call it without checking first.
void RtspConnection::SetDescribePending(bool pending) {
  if (pending == describe_pending_) return;
  describe_pending_ = pending;
  server_->describes_waiting_ += pending ? 1 : -1;
}

void RtspConnection::FinishDescribe() {
  SetDescribePending(false);
  const rtsp_msg::Request req = describe_req_;
  // Looked up again because the session may have been removed during the wait.
  auto session = server_->FindSession(rtsp_msg::UrlPath(req.uri));
  if (!session) {
    Reply(&req, 404);
    return;
  }
  sockaddr_in local{};
  socklen_t len = sizeof local;
  char ip[INET_ADDRSTRLEN] = "0.0.0.0";
  if (getsockname(fd_, (sockaddr *)&local, &len) == 0)
    inet_ntop(AF_INET, &local.sin_addr, ip, sizeof ip);
  // With the trailing slash the relative "track0" of the SDP resolves below the stream's path:
  // live becomes live/ and then live/track0.
  std::string base = req.uri;
  if (base.empty() || base.back() != '/') base += '/';
  Reply(&req, 200, "Content-Base: " + base + "\r\nContent-Type: application/sdp\r\n",
        session->BuildSdp(ip));
}

// The zero port in the first bind lets the system choose, and an unsuitable choice is dropped for
// another try, up to 32 in all. A usable 40000 gives the pair 40000 and 40001. On false, t is
// unchanged and no socket is left open.
bool RtspConnection::OpenUdpPair(Track *t, int client_rtp, int client_rtcp) {
  for (int attempt = 0; attempt < 32; attempt++) {
    int a = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (a < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof addr;
    if (bind(a, (sockaddr *)&addr, sizeof addr) != 0 || getsockname(a, (sockaddr *)&addr, &len) != 0) {
      close(a);
      return false;
    }
    uint16_t port = ntohs(addr.sin_port);
    // RTP takes the even port, RTCP the odd one above it.
    if (port % 2 != 0 || port == 65534) {
      close(a);
      continue;
    }
    int b = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    addr.sin_port = htons(port + 1);
    // The odd port may be in use already; then both sockets are given up and the search starts
    // afresh.
    if (b < 0 || bind(b, (sockaddr *)&addr, sizeof addr) != 0) {
      if (b >= 0) close(b);
      close(a);
      continue;
    }
    int sndbuf = 1 << 20;
    setsockopt(a, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    t->rtp_fd = a;
    t->rtcp_fd = b;
    t->server_port[0] = port;
    t->server_port[1] = port + 1;
    // Media goes only to the address this RTSP connection came from.
    t->rtp_to = peer_;
    t->rtp_to.sin_port = htons((uint16_t)client_rtp);
    t->rtcp_to = peer_;
    t->rtcp_to.sin_port = htons((uint16_t)client_rtcp);
    return true;
  }
  return false;
}

void RtspConnection::DoSetup(const rtsp_msg::Request &req) {
  if (!SessionMatches(req)) {
    Reply(&req, 454);
    return;
  }
  std::string name;
  int track;
  rtsp_msg::SplitTrack(rtsp_msg::UrlPath(req.uri), &name, &track);
  auto session = server_->FindSession(name);
  if (!session || track < 0 || !session->HasSource(track)) {
    Reply(&req, 404);
    return;
  }
  // A connection is bound to one session at a time, so a track of another one is refused until
  // TEARDOWN.
  if (session_ && session_ != session) {
    Reply(&req, 459);
    return;
  }
  rtsp_msg::Transport tr;
  const std::string *th = req.Header("Transport");
  if (!th || !rtsp_msg::ParseTransport(*th, &tr)) {
    Reply(&req, 461);
    return;
  }
  int rtcp_fd = -1;
  std::string transport;
  {
    std::lock_guard<std::mutex> lock(send_mu_);
    Track &t = tracks_[track];
    // A repeated SETUP replaces the track. The loop must stop watching the descriptor before it is
    // closed, as its number can be reused at once.
    if (t.rtcp_fd >= 0) loop_->RemoveChannel(t.rtcp_fd);
    if (t.rtp_fd >= 0) close(t.rtp_fd);
    if (t.rtcp_fd >= 0) close(t.rtcp_fd);
    t = Track();
    t.tcp = tr.tcp;
    if (tr.tcp) {
      t.interleaved[0] = (uint8_t)tr.interleaved[0];
      t.interleaved[1] = (uint8_t)tr.interleaved[1];
      transport = "RTP/AVP/TCP;unicast;interleaved=" + std::to_string(tr.interleaved[0]) + "-" +
                  std::to_string(tr.interleaved[1]);
    } else {
      if (!OpenUdpPair(&t, tr.client_port[0], tr.client_port[1])) {
        // transport stays empty on this path, which leads to the 500 below.
        t = Track();
      } else {
        rtcp_fd = t.rtcp_fd;
        transport = "RTP/AVP;unicast;client_port=" + std::to_string(tr.client_port[0]) + "-" +
                    std::to_string(tr.client_port[1]) + ";server_port=" +
                    std::to_string(t.server_port[0]) + "-" + std::to_string(t.server_port[1]);
      }
    }
    if (!transport.empty()) t.setup = true;
  }
  if (transport.empty()) {
    Reply(&req, 500);
    return;
  }
  if (rtcp_fd >= 0) {
    // Receiver reports keep the session alive; their content is not needed.
    std::weak_ptr<RtspConnection> weak = shared_from_this();
    loop_->AddChannel(rtcp_fd, EPOLLIN, [weak, rtcp_fd](uint32_t) {
      char buf[2048];
      auto self = weak.lock();
      for (int i = 0; i < 16; i++) {
        if (recv(rtcp_fd, buf, sizeof buf, MSG_DONTWAIT) < 0) break;
        if (self) self->last_activity_ms_ = NowMs();
      }
    });
  }
  session_ = session;
  // A second SETUP keeps the id, so the tracks of one client share one session.
  if (session_id_.empty()) session_id_ = rtsp_msg::RandomHex(8);
  // Rounded up to whole seconds: 1500 ms gives 2499 / 1000 = 2.
  uint32_t timeout_s = (server_->session_timeout_ms_ + 999) / 1000;
  Reply(&req, 200,
        "Transport: " + transport + "\r\nSession: " + session_id_ +
            ";timeout=" + std::to_string(timeout_s) + "\r\n");
}

void RtspConnection::DoPlay(const rtsp_msg::Request &req) {
  if (session_id_.empty() || !req.Header("Session") || !SessionMatches(req)) {
    Reply(&req, 454);
    return;
  }
  bool any = false;
  {
    std::lock_guard<std::mutex> lock(send_mu_);
    for (auto &t : tracks_) any = any || t.setup;
  }
  if (!any || !session_) {
    Reply(&req, 455);
    return;
  }
  // The answer goes out before the first media packet can.
  Reply(&req, 200, "Session: " + session_id_ + "\r\nRange: npt=0.000-\r\n");
  // A repeated PLAY is answered but does not register the client again.
  if (playing_) return;
  {
    std::lock_guard<std::mutex> lock(send_mu_);
    // Must come before AddClient, after which another thread may push a frame at once; video is
    // then held back until a key frame.
    for (auto &t : tracks_) t.waiting_key = true;
  }
  playing_ = true;
  next_sr_ms_ = NowMs() + 1000;
  session_->AddClient(shared_from_this());
}

void RtspConnection::DoTeardown(const rtsp_msg::Request &req) {
  if (session_id_.empty() || !SessionMatches(req)) {
    Reply(&req, 454);
    return;
  }
  StopPlaying();
  {
    std::lock_guard<std::mutex> lock(send_mu_);
    // PushFrame works on a copied client list, so SendFrame may still arrive after RemoveClient.
    // It takes the same lock and then finds the tracks reset.
    CloseTracks();
  }
  session_.reset();
  session_id_.clear();
  Reply(&req, 200);
}

// Must run before session_ is reset, or the session would keep this connection in its client list.
// A second call does nothing.
void RtspConnection::StopPlaying() {
  if (!playing_) return;
  playing_ = false;
  if (session_) session_->RemoveClient(this);
}

// The caller must hold send_mu_, since SendFrame uses the same descriptors.
void RtspConnection::CloseTracks() {
  for (auto &t : tracks_) {
    if (t.rtcp_fd >= 0) loop_->RemoveChannel(t.rtcp_fd);
    if (t.rtp_fd >= 0) close(t.rtp_fd);
    if (t.rtcp_fd >= 0) close(t.rtcp_fd);
    t = Track();
  }
}

void RtspConnection::Close() {
  if (closed_) return;
  SetDescribePending(false);
  loop_->RemoveChannel(fd_);
  StopPlaying();
  {
    std::lock_guard<std::mutex> lock(send_mu_);
    // Set under the same lock that covers closing the sockets, so a sender that gets the lock
    // later sees the flag and does not touch a released descriptor.
    closed_ = true;
    CloseTracks();
    close(fd_);
  }
  session_.reset();
}

void RtspConnection::CheckDescribe(int64_t now_ms) {
  if (!describe_pending_ || closed_) return;
  auto session = server_->FindSession(rtsp_msg::UrlPath(describe_req_.uri));
  // A removed session ends the wait as well, and FinishDescribe then answers 404.
  if (!session || session->IsDescriptionComplete() || now_ms >= describe_deadline_ms_) {
    FinishDescribe();
    last_request_ms_ = NowMs();
    HandleInput();
  }
}

void RtspConnection::Tick(int64_t now_ms) {
  CheckDescribe(now_ms);
  if (playing_ && now_ms >= next_sr_ms_) {
    next_sr_ms_ = now_ms + 5000;
    for (int ch = 0; ch < kMaxMediaChannel; ch++) SendSenderReport(ch, now_ms);
  }
}

void RtspConnection::SendSenderReport(int channel, int64_t now_ms) {
  MediaSource::Stats st;
  uint32_t ssrc, clock;
  // A last_frame_ms of 0 means no frame has been packetized yet, so there is no timestamp to
  // report.
  if (!session_ || !session_->GetSourceInfo(channel, &st, &ssrc, &clock) || st.last_frame_ms == 0)
    return;
  // Carries the RTP clock on from the last frame: 40 ms at 90000 Hz add 3600 ticks.
  uint32_t rtp_ts = st.last_rtp_ts + (uint32_t)((uint64_t)(now_ms - st.last_frame_ms) * clock / 1000);
  timespec wall;
  clock_gettime(CLOCK_REALTIME, &wall);
  uint32_t ntp_sec = (uint32_t)(wall.tv_sec + 2208988800ULL);
  // Scales nanoseconds to NTP's 32-bit binary fraction: half a second, 500000000 ns, becomes
  // 0x80000000.
  uint32_t ntp_frac = (uint32_t)(((uint64_t)wall.tv_nsec << 32) / 1000000000ULL);

  uint8_t pkt[64];
  auto put32 = [](uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
  };
  pkt[0] = 0x80;
  pkt[1] = 200;  // SR
  pkt[2] = 0;
  // RTCP lengths count 32-bit words less one: the report's 28 bytes are 7 words, hence 6.
  pkt[3] = 6;
  put32(pkt + 4, ssrc);
  put32(pkt + 8, ntp_sec);
  put32(pkt + 12, ntp_frac);
  put32(pkt + 16, rtp_ts);
  put32(pkt + 20, st.packets);
  put32(pkt + 24, st.octets);
  // SDES with a CNAME, which a compound RTCP packet must carry.
  const char cname[] = "xop";
  size_t clen = sizeof cname - 1;
  // With a clen of 3 this is 13 / 4 = 3 words, so the chunk takes 12 bytes and total becomes 28 +
  // 4 + 12 = 44. The memset below supplies the end mark and the padding.
  size_t sdes_words = (4 + 2 + clen + 1 + 3) / 4;  // chunk: ssrc, item, end, padding
  uint8_t *s = pkt + 28;
  memset(s, 0, 4 + sdes_words * 4);
  s[0] = 0x81;
  s[1] = 202;
  s[2] = 0;
  s[3] = (uint8_t)sdes_words;
  put32(s + 4, ssrc);
  s[8] = 1;
  s[9] = (uint8_t)clen;
  memcpy(s + 10, cname, clen);
  size_t total = 28 + 4 + sdes_words * 4;

  // Taken only after GetSourceInfo has released the session's mu_, so the two locks are not nested
  // here.
  std::lock_guard<std::mutex> lock(send_mu_);
  Track &t = tracks_[channel];
  if (closed_ || !t.setup) return;
  if (t.tcp) {
    if (out_.size() - out_head_ > kMaxQueuedBytes) return;
    uint8_t hdr[4] = {'$', t.interleaved[1], (uint8_t)(total >> 8), (uint8_t)total};
    QueueLocked(hdr, 4);
    QueueLocked(pkt, total);
    FlushLocked();
  } else {
    sendto(t.rtcp_fd, pkt, total, MSG_DONTWAIT, (sockaddr *)&t.rtcp_to, sizeof t.rtcp_to);
  }
}

void RtspConnection::SendFrame(int channel, const RtpPacketList &packets, bool key_frame,
                               bool video) {
  if (closed_ || channel < 0 || channel >= kMaxMediaChannel) return;
  std::lock_guard<std::mutex> lock(send_mu_);
  Track &t = tracks_[channel];
  if (closed_ || !t.setup) return;
  if (video && t.waiting_key) {
    // A decoder can start only at a key frame.
    if (!key_frame) return;
    t.waiting_key = false;
  }
  if (t.tcp) {
    // Checked once for the frame, not for each packet, so a frame is queued whole or not at all.
    if (out_.size() - out_head_ > kMaxQueuedBytes) {
      // The client does not read fast enough: drop this frame, and for
      // video everything up to the next key frame, which needs no other.
      if (video) t.waiting_key = true;
      return;
    }
    for (size_t i = 0; i < packets.count(); i++) {
      size_t len = packets.length(i);
      // Prefix and packet are queued under one hold of send_mu_, so a reply from the loop cannot
      // land between them and break the framing.
      uint8_t hdr[4] = {'$', t.interleaved[0], (uint8_t)(len >> 8), (uint8_t)len};
      QueueLocked(hdr, 4);
      QueueLocked(packets.packet(i), len);
    }
    FlushLocked();
  } else {
    // A datagram the socket cannot take at once is dropped, as if lost on the network, so a slow
    // socket does not block the sender.
    for (size_t i = 0; i < packets.count(); i++)
      sendto(t.rtp_fd, packets.packet(i), packets.length(i), MSG_DONTWAIT,
             (sockaddr *)&t.rtp_to, sizeof t.rtp_to);
  }
}

void RtspConnection::QueueLocked(const uint8_t *data, size_t len) {
  out_.insert(out_.end(), data, data + len);
}

// The caller must hold send_mu_. out_head_ marks how much of out_ has been sent, so a partial send
// moves an index instead of the remaining bytes.
void RtspConnection::FlushLocked() {
  if (closed_) return;
  while (out_head_ < out_.size()) {
    ssize_t n = send(fd_, out_.data() + out_head_, out_.size() - out_head_,
                     MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      out_head_ += (size_t)n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // The socket failed; the loop sees the error and closes the connection.
    out_.clear();
    out_head_ = 0;
    break;
  }
  if (out_head_ == out_.size()) {
    out_.clear();
    out_head_ = 0;
  } else if (out_head_ > (1u << 20)) {
    // Sent bytes are cut off only once they exceed 1 MiB, which keeps the moving of the rest rare.
    out_.erase(out_.begin(), out_.begin() + (long)out_head_);
    out_head_ = 0;
  }
  bool want = out_head_ < out_.size();
  // EPOLLOUT is watched only while bytes remain; left on, an idle writable socket would keep
  // waking the loop.
  if (want != want_write_) {
    want_write_ = want;
    loop_->UpdateChannel(fd_, want ? (kReadEvents | EPOLLOUT) : kReadEvents);
  }
}

}  // namespace xop
