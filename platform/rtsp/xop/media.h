// Frame record and the small vocabulary shared by every part of the RTSP kit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace xop {

// Frame types handed to RtspServer::PushFrame.
enum FrameType : uint8_t {
  VIDEO_FRAME_I = 0x01,  // key or intra frame (also the parameter-set frame before it)
  VIDEO_FRAME_P = 0x02,  // any other video frame
  AUDIO_FRAME = 0x11,
};

// Channel 0 carries video, channel 1 audio.
enum MediaChannelId : uint8_t {
  channel_0 = 0,
  channel_1 = 1,
};
constexpr int kMaxMediaChannel = 2;

using MediaSessionId = uint32_t;  // 0 is never a valid id

// One frame handed to the kit. The kit packetises the bytes before
// PushFrame returns, so the caller may point `data` at memory it reuses
// right after the call. When `data` is null the bytes are taken from
// `buffer` instead.
struct AVFrame {
  AVFrame() = default;
  explicit AVFrame(uint32_t capacity)
      : size(capacity),
        buffer(new uint8_t[capacity ? capacity : 1], std::default_delete<uint8_t[]>()) {}

  const uint8_t *bytes() const { return data ? data : buffer.get(); }

  const uint8_t *data = nullptr;
  uint32_t size = 0;
  uint8_t type = 0;        // FrameType
  uint32_t timestamp = 0;  // 90 kHz for video, the sample rate for audio
  uint32_t width = 0;
  uint32_t height = 0;
  std::shared_ptr<uint8_t> buffer;
};

using NotifyConnectedCallback =
    std::function<void(MediaSessionId session_id, std::string peer_ip, uint16_t peer_port)>;
using NotifyDisconnectedCallback =
    std::function<void(MediaSessionId session_id, std::string peer_ip, uint16_t peer_port)>;

}  // namespace xop
