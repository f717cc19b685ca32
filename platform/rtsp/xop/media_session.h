// A media session: the stream served at rtsp://<host>:<port>/<name>, with
// one source per channel and the clients that play it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "xop/media_source.h"
#include "xop/media.h"

namespace xop {

class RtspConnection;

class MediaSession {
 public:
  // The session is served under rtsp://<host>:<port>/<name>.
  static MediaSession *CreateNew(std::string name);
  ~MediaSession();

  // Takes ownership of source. False (and the source deleted) when the
  // channel is out of range or already has a source.
  bool AddSource(MediaChannelId channel, MediaSource *source);

  void AddNotifyConnectedCallback(const NotifyConnectedCallback &cb);
  void AddNotifyDisconnectedCallback(const NotifyDisconnectedCallback &cb);

  std::string GetRtspUrlSuffix() const { return name_; }
  MediaSessionId GetMediaSessionId() const { return id_; }
  int GetNumClient() const;

 private:
  friend class RtspServer;
  friend class RtspConnection;

  explicit MediaSession(std::string name);

  bool HasSource(int channel) const;
  bool IsDescriptionComplete() const;
  std::string BuildSdp(const std::string &server_ip) const;
  bool PushFrame(MediaChannelId channel, const AVFrame &frame);
  // Called on the loop thread when a client starts or stops playing.
  void AddClient(const std::shared_ptr<RtspConnection> &conn);
  bool RemoveClient(const RtspConnection *conn);
  bool GetSourceInfo(int channel, MediaSource::Stats *stats, uint32_t *ssrc,
                     uint32_t *clock_rate) const;

  const std::string name_;
  const MediaSessionId id_;
  mutable std::mutex mu_;  // guards everything below
  std::unique_ptr<MediaSource> sources_[kMaxMediaChannel];
  std::vector<std::shared_ptr<RtspConnection>> clients_;
  std::vector<NotifyConnectedCallback> on_connect_;
  std::vector<NotifyDisconnectedCallback> on_disconnect_;
};

}  // namespace xop
