// RTSP 1.0 server: listens on a TCP port, answers OPTIONS, DESCRIBE, SETUP
// (RTP over UDP or interleaved in the RTSP connection), PLAY, TEARDOWN and
// GET_PARAMETER, and sends the frames pushed into its media sessions to the
// clients that play them.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "xop/event_loop.h"
#include "xop/media_session.h"
#include "xop/media_source.h"
#include "xop/media.h"

namespace xop {

class RtspConnection;

// Listening socket on the event loop.
class TcpServer {
 public:
  explicit TcpServer(EventLoop *loop) : loop_(loop) {}
  virtual ~TcpServer();

  // Binds ip:port (port 0 picks a free one) and accepts clients. False when
  // the address cannot be bound or the server already listens.
  bool Start(const std::string &ip, uint16_t port);
  // Stops listening and closes every client connection. Idempotent.
  void Stop();

  uint16_t GetPort() const { return port_; }
  bool IsListening() const { return listen_fd_ >= 0; }

 protected:
  virtual void OnAccept(int fd) = 0;  // loop thread
  virtual void OnStop() {}            // loop thread, after the listener closed

  EventLoop *loop_;

 private:
  std::mutex start_mu_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
};

// Digest authentication settings (RFC 2617).
class Rtsp {
 public:
  virtual ~Rtsp() = default;

  // Switches digest authentication on for every request but OPTIONS. An
  // empty user name accepts nobody: every client is refused until a user
  // name is set.
  void SetAuthConfig(std::string realm, std::string username, std::string password);

  struct AuthConfig {
    bool enabled = false;
    std::string realm, username, password;
  };
  AuthConfig GetAuthConfig() const;

 private:
  mutable std::mutex auth_mu_;
  AuthConfig auth_;
};

class RtspServer : public Rtsp, public TcpServer, public std::enable_shared_from_this<RtspServer> {
 public:
  static std::shared_ptr<RtspServer> Create(EventLoop *loop);
  ~RtspServer() override;

  // Takes ownership of session. Returns the session's id (unique over the
  // whole run), or 0 when the name is empty or already served.
  MediaSessionId AddSession(MediaSession *session);
  // Stops serving the session and closes the connections playing it, so
  // that their players come back for what now replaces it. False when no
  // session has that id.
  bool RemoveSession(MediaSessionId session_id);

  // Packetises the frame and sends it to every client playing the session.
  // The bytes are copied into RTP packets before the call returns. False
  // when the session or the channel's source does not exist or the frame
  // is malformed.
  bool PushFrame(MediaSessionId session_id, MediaChannelId channel, const AVFrame &frame);

  // A client that sends nothing (no request, no RTCP) for this long is
  // dropped. Default 60 s. Connections that hold no session have the far
  // shorter kRequestWaitMs instead.
  void SetSessionTimeout(uint32_t seconds);
  // How long a DESCRIBE waits for the parameter sets of a video source
  // that has not seen any yet. Default 2000 ms.
  void SetDescribeWait(uint32_t milliseconds);

  // Most connections served at once. A connection that has not yet logged
  // in (or, with no login configured, sent a valid request) is a guest:
  // guests never hold the last kReservedSlots slots, and a newcomer that
  // finds no room takes the place of the guest that has waited longest
  // for its next request. A newcomer is closed at once only when every
  // slot is held by a connection that is no guest.
  static constexpr size_t kMaxConnections = 64;
  static constexpr size_t kReservedSlots = 4;
  // A connection without a session that goes this long after connecting,
  // or after its previous request, without completing a request is
  // closed: only a session is worth keeping a slot for a quiet client,
  // and bytes that never make up a request do not count.
  static constexpr uint32_t kRequestWaitMs = 5000;

 private:
  friend class RtspConnection;
  friend struct RtspTestSeam;
  explicit RtspServer(EventLoop *loop);

  void OnAccept(int fd) override;
  void OnStop() override;
  void OnTick();
  // Frees a slot for a new connection if one can be had; false when every
  // slot is held by a connection that is no guest.
  bool MakeRoom();
  void CheckPendingDescribes();
  void CloseConnection(int fd);
  std::shared_ptr<MediaSession> FindSession(const std::string &name) const;

  mutable std::mutex mu_;  // guards sessions_
  std::map<MediaSessionId, std::shared_ptr<MediaSession>> sessions_;

  // Loop thread only.
  std::map<int, std::shared_ptr<RtspConnection>> conns_;
  EventLoop::TimerId tick_timer_ = 0;

  std::atomic<uint32_t> session_timeout_ms_{60000};
  std::atomic<uint32_t> describe_wait_ms_{2000};
  std::atomic<uint32_t> request_wait_ms_{kRequestWaitMs};
  // Connections whose DESCRIBE waits for parameter sets (changed on the
  // loop thread): while any does, every pushed frame asks the loop to look
  // at them, so the answer goes out as soon as the session is complete.
  std::atomic<int> describes_waiting_{0};
};

}  // namespace xop
