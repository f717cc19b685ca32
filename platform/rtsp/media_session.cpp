/*
 * Fans the frames of one stream out to its connected RTSP clients and describes that stream in
 * SDP. PushFrame has the channel's source turn a frame into RTP packets once, then hands the same
 * packet list to each client. Sources, clients and callbacks share mu_, which is released before
 * clients are sent to or callbacks run, so these may call back into the session without deadlock.
 */
#include "xop/media_session.h"

#include <atomic>

#include "rtsp_connection.h"

namespace xop {

namespace {
std::atomic<MediaSessionId> g_next_session_id{1};

// Drops control characters, CR and LF among them, so a session name cannot start a new SDP line.
// Bytes from 0x80 up stay, which keeps UTF-8 names whole.
std::string Printable(const std::string &s) {
  std::string out;
  for (unsigned char c : s)
    if (c >= 0x20 && c != 0x7f) out += (char)c;
  return out;
}
}  // namespace

MediaSession *MediaSession::CreateNew(std::string name) { return new MediaSession(std::move(name)); }

MediaSession::MediaSession(std::string name) : name_(std::move(name)), id_(g_next_session_id++) {}

MediaSession::~MediaSession() = default;

bool MediaSession::AddSource(MediaChannelId channel, MediaSource *source) {
  // Ownership passes here before any check, so a source refused for a bad or occupied channel is
  // deleted, and the caller must not use it after false.
  std::unique_ptr<MediaSource> owned(source);
  if (!source || channel >= kMaxMediaChannel) return false;
  std::lock_guard<std::mutex> lock(mu_);
  if (sources_[channel]) return false;
  sources_[channel] = std::move(owned);
  return true;
}

void MediaSession::AddNotifyConnectedCallback(const NotifyConnectedCallback &cb) {
  std::lock_guard<std::mutex> lock(mu_);
  on_connect_.push_back(cb);
}

void MediaSession::AddNotifyDisconnectedCallback(const NotifyDisconnectedCallback &cb) {
  std::lock_guard<std::mutex> lock(mu_);
  on_disconnect_.push_back(cb);
}

int MediaSession::GetNumClient() const {
  std::lock_guard<std::mutex> lock(mu_);
  return (int)clients_.size();
}

bool MediaSession::HasSource(int channel) const {
  std::lock_guard<std::mutex> lock(mu_);
  return channel >= 0 && channel < kMaxMediaChannel && sources_[channel] != nullptr;
}

// A session without sources counts as complete.
bool MediaSession::IsDescriptionComplete() const {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto &s : sources_)
    if (s && !s->IsDescriptionComplete()) return false;
  return true;
}

std::string MediaSession::BuildSdp(const std::string &server_ip) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::string sdp = "v=0\r\n"
                    "o=- " + std::to_string(id_) + " 1 IN IP4 " + server_ip + "\r\n"
                    "s=" + (name_.empty() ? std::string("-") : Printable(name_)) + "\r\n"
                    "c=IN IP4 0.0.0.0\r\n"
                    "t=0 0\r\n"
                    "a=control:*\r\n";
  for (int ch = 0; ch < kMaxMediaChannel; ch++) {
    if (!sources_[ch]) continue;
    sdp += sources_[ch]->GetMediaDescription();
    // The number is the channel index that a later SETUP looks up with HasSource.
    sdp += "a=control:track" + std::to_string(ch) + "\r\n";
  }
  return sdp;
}

bool MediaSession::PushFrame(MediaChannelId channel, const AVFrame &frame) {
  if (channel >= kMaxMediaChannel) return false;
  RtpPacketList packets;
  std::vector<std::shared_ptr<RtspConnection>> clients;
  bool video;
  {
    std::lock_guard<std::mutex> lock(mu_);
    MediaSource *src = sources_[channel].get();
    if (!src) return false;
    // Headroom for the packet headers: a 64000-byte frame reserves 64000 + 1000 + 256 bytes, which
    // saves reallocations while packets are appended.
    packets.bytes.reserve(frame.size + frame.size / 64 + 256);
    // Sequence numbers and statistics advance even without clients, so a
    // client joining later sees one continuous stream.
    if (src->Packetize(frame, &packets) < 0) return false;
    video = src->GetMediaType() == MediaType::Video;
    // The copied shared_ptrs keep each connection alive while sending, even if RemoveClient drops
    // it meanwhile.
    clients = clients_;
  }
  bool key = frame.type == VIDEO_FRAME_I;
  for (auto &c : clients) c->SendFrame(channel, packets, key, video);
  return true;
}

void MediaSession::AddClient(const std::shared_ptr<RtspConnection> &conn) {
  std::vector<NotifyConnectedCallback> cbs;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // A connection already listed is left alone, and the callbacks do not run again for it.
    for (auto &c : clients_)
      if (c == conn) return;
    clients_.push_back(conn);
    cbs = on_connect_;
  }
  for (auto &cb : cbs)
    if (cb) cb(id_, conn->peer_ip(), conn->peer_port());
}

bool MediaSession::RemoveClient(const RtspConnection *conn) {
  std::vector<NotifyDisconnectedCallback> cbs;
  // Holds the connection past its erasure, since the callbacks below still need its peer address.
  std::shared_ptr<RtspConnection> gone;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
      if (it->get() == conn) {
        gone = *it;
        clients_.erase(it);
        break;
      }
    }
    if (!gone) return false;
    cbs = on_disconnect_;
  }
  for (auto &cb : cbs)
    if (cb) cb(id_, gone->peer_ip(), gone->peer_port());
  return true;
}

bool MediaSession::GetSourceInfo(int channel, MediaSource::Stats *stats, uint32_t *ssrc,
                                 uint32_t *clock_rate) const {
  // Taken once for all three values, so PushFrame cannot change the statistics between the reads.
  // On false the outputs stay untouched.
  std::lock_guard<std::mutex> lock(mu_);
  if (channel < 0 || channel >= kMaxMediaChannel || !sources_[channel]) return false;
  *stats = sources_[channel]->GetStats();
  *ssrc = sources_[channel]->GetSsrc();
  *clock_rate = sources_[channel]->GetClockRate();
  return true;
}

}  // namespace xop
