/*
 * Accepts TCP clients, keeps the table of live RTSP connections and the table of published
 * sessions, and passes pushed frames to their session. Sessions are looked up from several threads
 * and are guarded by mu_; the connection table has no lock and is touched only in work handed to
 * the event loop. A periodic tick closes idle or overdue connections and drives the others.
 * Closing goes through the table first, then the connection itself.
 */
#include "xop/rtsp_server.h"
#include "clock.h"
#include "peer_gate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>

#include "rtsp_connection.h"

namespace xop {

// ---------------------------------------------------------------- TcpServer

TcpServer::~TcpServer() { Stop(); }

// Fails if already listening or if ip is not dotted IPv4 text.
bool TcpServer::Start(const std::string &ip, uint16_t port) {
  std::lock_guard<std::mutex> lock(start_mu_);
  if (listen_fd_ >= 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1) return false;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int one = 1;
  // Lets the port be bound again while old connections on it are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd, (sockaddr *)&addr, sizeof addr) != 0 || listen(fd, 64) != 0) {
    int err = errno;  // the caller tells the user why
    close(fd);
    errno = err;
    return false;
  }
  socklen_t len = sizeof addr;
  // Port 0 asks the kernel to choose one, so the real number is read back from the socket.
  getsockname(fd, (sockaddr *)&addr, &len);
  port_ = ntohs(addr.sin_port);
  // The callback captures fd by value because it may run before listen_fd_ is set below.
  bool ok = loop_->AddChannel(fd, EPOLLIN, [this, fd](uint32_t) {
    // Take every pending connection; the listener is level-triggered, so
    // one left behind wakes the loop again.
    for (int i = 0; i < 64; i++) {
      // The listener is non-blocking, so an empty queue returns an error here instead of stalling
      // the loop.
      int c = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (c < 0) break;
      OnAccept(c);
    }
  });
  if (!ok) {
    close(fd);
    return false;
  }
  // Set last, so a failed start does not count as listening and Start can be tried again.
  listen_fd_ = fd;
  return true;
}

// May be called repeatedly or without a Start: the listener is closed only if open, while OnStop
// runs each time.
void TcpServer::Stop() {
  std::lock_guard<std::mutex> lock(start_mu_);
  loop_->RunSync([this] {
    if (listen_fd_ >= 0) {
      // Unregister before closing, since the kernel may hand the same descriptor number to a new
      // socket.
      loop_->RemoveChannel(listen_fd_);
      close(listen_fd_);
      listen_fd_ = -1;
    }
    OnStop();
  });
}

// ---------------------------------------------------------------- Rtsp

void Rtsp::SetAuthConfig(std::string realm, std::string username, std::string password) {
  std::lock_guard<std::mutex> lock(auth_mu_);
  auth_.enabled = true;
  // The realm travels inside a quoted header value.
  std::string clean;
  // Drops control characters, quotes and backslashes, so cam"1 becomes cam1; bytes above 0x7f
  // stay.
  for (unsigned char c : realm)
    if (c >= 0x20 && c != 0x7f && c != '"' && c != '\\') clean += (char)c;
  auth_.realm = clean;
  auth_.username = std::move(username);
  auth_.password = std::move(password);
}

Rtsp::AuthConfig Rtsp::GetAuthConfig() const {
  // Returns a copy made under the lock, so realm, username and password come from the same update.
  std::lock_guard<std::mutex> lock(auth_mu_);
  return auth_;
}

// ---------------------------------------------------------------- RtspServer

std::shared_ptr<RtspServer> RtspServer::Create(EventLoop *loop) {
  std::shared_ptr<RtspServer> server(new RtspServer(loop));
  // A strong pointer in the timer would keep the server alive for as long as the timer exists.
  std::weak_ptr<RtspServer> weak = server;
  server->tick_timer_ = loop->AddTimer(
      [weak] {
        auto s = weak.lock();
        if (!s) return false;
        s->OnTick();
        return true;
      },
      100);
  return server;
}

RtspServer::RtspServer(EventLoop *loop) : TcpServer(loop) {}

RtspServer::~RtspServer() {
  // Stop has to run here, while this is still an RtspServer; in the base destructor the call to
  // OnStop would no longer reach the override that closes connections.
  Stop();
  loop_->RemoveTimer(tick_timer_);
}

void RtspServer::SetSessionTimeout(uint32_t seconds) {
  // Zero is raised to one second, as a zero timeout would drop clients after a single idle
  // millisecond.
  session_timeout_ms_ = (seconds ? seconds : 1) * 1000u;
}

void RtspServer::SetDescribeWait(uint32_t milliseconds) { describe_wait_ms_ = milliseconds; }

MediaSessionId RtspServer::AddSession(MediaSession *session) {
  // Takes ownership before any check, so a rejected session is deleted and the caller's pointer
  // must not be used after a 0 return.
  std::shared_ptr<MediaSession> owned(session);
  if (!session || session->GetRtspUrlSuffix().empty()) return 0;
  std::lock_guard<std::mutex> lock(mu_);
  // FindSession looks up by suffix, so two sessions may not share one.
  for (auto &s : sessions_)
    if (s.second->GetRtspUrlSuffix() == session->GetRtspUrlSuffix()) return 0;
  sessions_[session->GetMediaSessionId()] = owned;
  return session->GetMediaSessionId();
}

bool RtspServer::RemoveSession(MediaSessionId session_id) {
  std::shared_ptr<MediaSession> gone;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = sessions_.find(session_id);
    if (it == sessions_.end()) return false;
    // Keeps the session alive past the erase. Once it is out of the map, no new client can find it
    // while its players are being closed.
    gone = it->second;
    sessions_.erase(it);
  }
  // The players were told what the session carried; left connected they
  // would wait for frames that never come.
  loop_->RunSync([this, gone] {
    std::vector<std::shared_ptr<RtspConnection>> players;
    {
      // Copies the list because closing a player makes it leave the session, which must not happen
      // under this lock or during a walk of the live list.
      std::lock_guard<std::mutex> lock(gone->mu_);
      players = gone->clients_;
    }
    for (auto &c : players) CloseConnection(c->fd());
  });
  return true;
}

bool RtspServer::PushFrame(MediaSessionId session_id, MediaChannelId channel,
                           const AVFrame &frame) {
  std::shared_ptr<MediaSession> session;
  {
    // The lock covers only the look-up; the shared pointer keeps the session valid if it is
    // removed during the push.
    std::lock_guard<std::mutex> lock(mu_);
    auto it = sessions_.find(session_id);
    if (it == sessions_.end()) return false;
    session = it->second;
  }
  bool ok = session->PushFrame(channel, frame);
  // A frame may supply what a waiting DESCRIBE needs. The counter spares the loop a posted task
  // per frame when nobody waits.
  if (ok && describes_waiting_.load() > 0) {
    std::weak_ptr<RtspServer> weak = weak_from_this();
    loop_->Post([weak] {
      if (auto s = weak.lock()) s->CheckPendingDescribes();
    });
  }
  return ok;
}

std::shared_ptr<MediaSession> RtspServer::FindSession(const std::string &name) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto &s : sessions_)
    if (s.second->GetRtspUrlSuffix() == name) return s.second;
  return nullptr;
}

void RtspServer::OnAccept(int fd) {
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  // MakeRoom comes last because it may close another client, which should not happen for a socket
  // that is refused anyway.
  if (getpeername(fd, (sockaddr *)&peer, &len) != 0 || peer.sin_family != AF_INET || !MakeRoom()) {
    close(fd);
    return;
  }
  // Replies are small writes a player waits for.
  net_guard::set_nodelay(fd);
  auto conn = std::make_shared<RtspConnection>(this, loop_, fd, peer);
  conns_[fd] = conn;
  conn->Start();
}

// Untrusted connections count as guests and have a lower limit than the total. With a limit of 100
// and 10 reserved, a newcomer arriving at 90 guests displaces the one whose last request is
// oldest. It fails only when there is no guest to displace.
bool RtspServer::MakeRoom() {
  size_t guests = 0;
  std::shared_ptr<RtspConnection> oldest;
  for (auto &c : conns_) {
    if (c.second->IsTrusted()) continue;
    guests++;
    if (!oldest || c.second->LastRequestMs() < oldest->LastRequestMs()) oldest = c.second;
  }
  if (conns_.size() < kMaxConnections && guests < kMaxConnections - kReservedSlots) return true;
  // The guest nearest its request deadline would be gone within seconds
  // anyway; letting it hold the newcomer off is what a silent flood wants.
  if (!oldest) return false;
  CloseConnection(oldest->fd());
  return true;
}

void RtspServer::CloseConnection(int fd) {
  auto it = conns_.find(fd);
  if (it == conns_.end()) return;
  // This reference keeps the connection alive after the erase. Erasing first means a nested call
  // for the same fd finds nothing.
  auto conn = it->second;
  conns_.erase(it);
  conn->Close();
}

void RtspServer::OnStop() {
  // Emptying the table first keeps this loop valid even if a Close leads back into
  // CloseConnection.
  auto conns = std::move(conns_);
  conns_.clear();
  for (auto &c : conns) c.second->Close();
}

void RtspServer::CheckPendingDescribes() {
  int64_t now = NowMs();
  std::vector<std::shared_ptr<RtspConnection>> conns;
  // Works on a copy, since a connection may be closed and erased during the check.
  for (auto &c : conns_) conns.push_back(c.second);
  for (auto &c : conns) c->CheckDescribe(now);
}

void RtspServer::OnTick() {
  int64_t now = NowMs();
  int64_t timeout = session_timeout_ms_;
  int64_t request_wait = request_wait_ms_;
  std::vector<std::shared_ptr<RtspConnection>> conns;
  for (auto &c : conns_) conns.push_back(c.second);
  for (auto &c : conns) {
    if (c->IsClosed()) continue;
    // With a 60 second timeout, a client idle for exactly 60000 ms stays and one at 60001 goes.
    // RequestOverdue applies the separate wait for clients without a session.
    if (now - c->LastActivityMs() > timeout || c->RequestOverdue(now, request_wait)) {
      CloseConnection(c->fd());
      continue;
    }
    c->Tick(now);
  }
}

}  // namespace xop
