// One RTSP client connection (kit internal). Requests are handled on the
// loop thread; media is sent from whichever thread pushes frames.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rtsp_message.h"
#include "xop/media_session.h"
#include "xop/rtsp_server.h"

namespace xop {

class RtspConnection : public std::enable_shared_from_this<RtspConnection> {
 public:
  // Bytes queued for a TCP client beyond which new frames are dropped for
  // it instead of queued: a slow reader never grows memory without bound.
  static constexpr size_t kMaxQueuedBytes = 4 * 1024 * 1024;

  RtspConnection(RtspServer *server, EventLoop *loop, int fd, const sockaddr_in &peer);
  ~RtspConnection();

  // Loop thread.
  void Start();
  void OnEvents(uint32_t events);
  // Closes the socket and leaves the session (firing the disconnect
  // notification when the client was playing).
  void Close();
  bool IsClosed() const { return closed_; }
  int64_t LastActivityMs() const { return last_activity_ms_; }
  // When the last request was answered (or the connection was made).
  int64_t LastRequestMs() const { return last_request_ms_; }
  // Logged in, or sent a valid request while no login is configured.
  bool IsTrusted() const { return trusted_; }
  // Holds no session and has let wait_ms pass without a complete request.
  bool RequestOverdue(int64_t now_ms, int64_t wait_ms) const;
  void Tick(int64_t now_ms);  // pending DESCRIBE and sender reports
  // Answers a pending DESCRIBE once its session can be described (or the
  // wait is over).
  void CheckDescribe(int64_t now_ms);

  // Any thread: sends one frame's packets on the channel.
  void SendFrame(int channel, const RtpPacketList &packets, bool key_frame, bool video);

  int fd() const { return fd_; }
  const std::string &peer_ip() const { return peer_ip_; }
  uint16_t peer_port() const { return peer_port_; }

 private:
  struct Track {
    bool setup = false;
    bool tcp = false;
    uint8_t interleaved[2] = {0, 1};
    int rtp_fd = -1, rtcp_fd = -1;
    sockaddr_in rtp_to{}, rtcp_to{};
    uint16_t server_port[2] = {0, 0};
    bool waiting_key = true;
  };

  void OnReadable();
  void HandleInput();
  void HandleRequest(const rtsp_msg::Request &req);
  void Reply(const rtsp_msg::Request *req, int code, const std::string &headers = "",
             const std::string &body = "");
  bool CheckAuth(const rtsp_msg::Request &req);
  void DoDescribe(const rtsp_msg::Request &req);
  void FinishDescribe();
  void SetDescribePending(bool pending);  // keeps the server's count
  void DoSetup(const rtsp_msg::Request &req);
  void DoPlay(const rtsp_msg::Request &req);
  void DoTeardown(const rtsp_msg::Request &req);
  bool SessionMatches(const rtsp_msg::Request &req);
  void StopPlaying();
  void CloseTracks();
  bool OpenUdpPair(Track *t, int client_rtp, int client_rtcp);
  void SendSenderReport(int channel, int64_t now_ms);

  // Queue bytes for the socket and send what the socket takes (send_mu_ held).
  void QueueLocked(const uint8_t *data, size_t len);
  void FlushLocked();

  RtspServer *server_;
  EventLoop *loop_;
  const int fd_;
  sockaddr_in peer_;
  std::string peer_ip_;
  uint16_t peer_port_;
  std::atomic<int64_t> last_activity_ms_;

  // Loop thread only.
  int64_t last_request_ms_;
  bool trusted_ = false;
  std::string in_;
  std::string nonce_;
  std::shared_ptr<MediaSession> session_;
  std::string session_id_;
  bool playing_ = false;
  bool describe_pending_ = false;
  rtsp_msg::Request describe_req_;
  int64_t describe_deadline_ms_ = 0;
  int64_t next_sr_ms_ = 0;

  // Shared with pushing threads.
  std::mutex send_mu_;
  std::atomic<bool> closed_{false};
  std::vector<uint8_t> out_;
  size_t out_head_ = 0;
  bool want_write_ = false;
  Track tracks_[kMaxMediaChannel];
};

}  // namespace xop
