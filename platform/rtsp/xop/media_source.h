// Media sources: each one turns the frames of one channel into RTP packets
// and describes itself in the session's SDP.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "xop/media.h"

namespace xop {

// RTP packets of one frame, stored back to back.
struct RtpPacketList {
  std::vector<uint8_t> bytes;
  std::vector<std::pair<size_t, size_t>> spans;  // offset, length in bytes

  size_t count() const { return spans.size(); }
  const uint8_t *packet(size_t i) const { return bytes.data() + spans[i].first; }
  size_t length(size_t i) const { return spans[i].second; }
  void clear() {
    bytes.clear();
    spans.clear();
  }
};

// Largest RTP payload; keeps every packet inside a 1500-byte Ethernet frame.
constexpr size_t kRtpMaxPayload = 1400;

enum class MediaType { Video, Audio };

class MediaSource {
 public:
  virtual ~MediaSource() = default;

  MediaType GetMediaType() const { return media_type_; }
  uint8_t GetPayloadType() const { return payload_type_; }
  uint32_t GetClockRate() const { return clock_rate_; }
  uint32_t GetSsrc() const { return ssrc_; }

  // The SDP media section without its control attribute.
  virtual std::string GetMediaDescription() const = 0;
  // False while a video source still waits for the parameter sets that its
  // SDP should carry.
  virtual bool IsDescriptionComplete() const { return true; }

  // Appends the RTP packets of one frame to out. Returns the number of
  // packets, or a negative number for a frame that cannot be sent.
  int Packetize(const AVFrame &frame, RtpPacketList *out);

  // What RTCP sender reports need.
  struct Stats {
    uint32_t packets = 0;
    uint32_t octets = 0;
    uint32_t last_rtp_ts = 0;
    int64_t last_frame_ms = 0;  // monotonic ms of the last frame, 0 before any
  };
  Stats GetStats() const { return stats_; }
  uint16_t NextSequence() const { return seq_; }

 protected:
  MediaSource(MediaType type, uint8_t payload_type, uint32_t clock_rate);

  // Packetises one frame; rtp_ts is already the RTP timestamp.
  virtual int DoPacketize(const uint8_t *data, size_t size, uint8_t frame_type, uint32_t rtp_ts,
                          RtpPacketList *out) = 0;
  // Maps the frame's timestamp onto the source's RTP clock.
  virtual uint32_t MapTimestamp(uint32_t ts) { return ts; }

  // Appends one RTP packet with room for payload_len bytes; returns where
  // the payload goes.
  uint8_t *AddPacket(RtpPacketList *out, uint32_t rtp_ts, bool marker, size_t payload_len);

  // Writes the payload header of a fragmentation unit of `nal` (as many
  // bytes as the NAL header has); returns the NAL type its FU header
  // carries.
  using FuHeader = uint8_t (*)(const uint8_t *nal, uint8_t *head);
  // Sends a frame's NAL units, each whole when it fits a packet, else in
  // fragmentation units with the start and end bits; the marker goes on
  // the frame's last packet when the frame holds a picture. The number of
  // packets.
  int SendNalUnits(const std::vector<std::pair<const uint8_t *, size_t>> &nals, bool has_vcl, uint32_t rtp_ts,
                   size_t nal_header, FuHeader fu_header, RtpPacketList *out);

  MediaType media_type_;
  uint8_t payload_type_;
  uint32_t clock_rate_;
  uint32_t ssrc_;
  uint16_t seq_;
  uint32_t ts_offset_;
  Stats stats_;
};

// H.264 in RFC 6184 packetisation mode 1 (single NAL unit and FU-A).
// Frames are Annex-B byte streams; the SPS and PPS seen in them go into the
// SDP's sprop-parameter-sets.
class H264Source : public MediaSource {
 public:
  static H264Source *CreateNew(uint32_t framerate = 25);
  std::string GetMediaDescription() const override;
  bool IsDescriptionComplete() const override { return !sps_.empty() && !pps_.empty(); }
  uint32_t GetFramerate() const { return framerate_; }

 protected:
  explicit H264Source(uint32_t framerate);
  int DoPacketize(const uint8_t *data, size_t size, uint8_t frame_type, uint32_t rtp_ts,
                  RtpPacketList *out) override;

 private:
  uint32_t framerate_;
  std::string sps_, pps_;
};

// H.265 per RFC 7798 (single NAL unit and fragmentation units); VPS, SPS
// and PPS go into sprop-vps/sps/pps.
class H265Source : public MediaSource {
 public:
  static H265Source *CreateNew(uint32_t framerate = 25);
  std::string GetMediaDescription() const override;
  bool IsDescriptionComplete() const override {
    return !vps_.empty() && !sps_.empty() && !pps_.empty();
  }
  uint32_t GetFramerate() const { return framerate_; }

 protected:
  explicit H265Source(uint32_t framerate);
  int DoPacketize(const uint8_t *data, size_t size, uint8_t frame_type, uint32_t rtp_ts,
                  RtpPacketList *out) override;

 private:
  uint32_t framerate_;
  std::string vps_, sps_, pps_;
};

// Baseline JPEG per RFC 2435. Frames are whole JFIF pictures; pictures
// whose Huffman tables are not the standard ones (RFC 2435 receivers always
// assume those) are re-encoded losslessly with the standard tables first.
class JPEGSource : public MediaSource {
 public:
  static JPEGSource *CreateNew(uint32_t framerate = 25);
  std::string GetMediaDescription() const override;
  uint32_t GetFramerate() const { return framerate_; }

 protected:
  explicit JPEGSource(uint32_t framerate);
  int DoPacketize(const uint8_t *data, size_t size, uint8_t frame_type, uint32_t rtp_ts,
                  RtpPacketList *out) override;

 private:
  uint32_t framerate_;
  std::vector<uint8_t> scratch_;
};

// AAC per RFC 3640 (mode AAC-hbr). With has_adts the frames carry ADTS
// headers, which are stripped; the stream's config comes from the first
// ADTS header, else from the sample rate and channel count given here.
class AACSource : public MediaSource {
 public:
  static AACSource *CreateNew(uint32_t samplerate = 44100, uint32_t channels = 2,
                              bool has_adts = true);
  std::string GetMediaDescription() const override;
  uint32_t GetSamplerate() const { return samplerate_; }
  uint32_t GetChannels() const { return channels_; }

 protected:
  AACSource(uint32_t samplerate, uint32_t channels, bool has_adts);
  int DoPacketize(const uint8_t *data, size_t size, uint8_t frame_type, uint32_t rtp_ts,
                  RtpPacketList *out) override;

 private:
  int SendAccessUnit(const uint8_t *au, size_t len, uint32_t rtp_ts, RtpPacketList *out);
  uint32_t samplerate_;
  uint32_t channels_;
  bool has_adts_;
  uint16_t config_;
};

// MPEG audio (MP3) per RFC 2250, static payload type 14 on a 90 kHz clock.
// Frame timestamps come in on the sample-rate clock and are rescaled.
class MP3Source : public MediaSource {
 public:
  static MP3Source *CreateNew(uint32_t samplerate = 44100, uint32_t channels = 2);
  std::string GetMediaDescription() const override;

 protected:
  MP3Source(uint32_t samplerate, uint32_t channels);
  int DoPacketize(const uint8_t *data, size_t size, uint8_t frame_type, uint32_t rtp_ts,
                  RtpPacketList *out) override;
  uint32_t MapTimestamp(uint32_t ts) override;

 private:
  uint32_t samplerate_;
  bool have_last_ = false;
  uint32_t last_in_ = 0;
  uint64_t extended_ = 0;
};

// Helpers shared by the sources and their tests.
namespace media_util {
// Splits an Annex-B byte stream into NAL units (without start codes).
std::vector<std::pair<const uint8_t *, size_t>> SplitAnnexB(const uint8_t *data, size_t size);
std::string Base64(const std::string &bytes);

struct AdtsHeader {
  size_t header_len = 0;  // 7 or 9
  size_t frame_len = 0;   // header included
  int profile = 0;        // object type - 1
  int freq_index = 0;
  int channel_config = 0;
};
// Parses the ADTS header at data; false when there is none.
bool ParseAdts(const uint8_t *data, size_t size, AdtsHeader *out);
// AudioSpecificConfig for AAC-LC with the sample rate and channel count.
uint16_t AacConfig(int object_type, uint32_t samplerate, uint32_t channels);

struct JpegInfo {
  int width = 0;
  int height = 0;
  int type = -1;                 // RFC 2435 type 0 (4:2:2) or 1 (4:2:0)
  uint16_t restart_interval = 0;
  std::vector<uint8_t> qtables;  // luma then chroma, 64 bytes each, zigzag order
  bool standard_huffman = true;
  size_t scan_offset = 0;        // first byte of entropy-coded data
  size_t scan_length = 0;        // up to, not including, EOI
};
// Parses a baseline JFIF picture; false when it cannot be sent over RFC 2435.
bool ParseJpeg(const uint8_t *data, size_t size, JpegInfo *out);
}  // namespace media_util

}  // namespace xop
