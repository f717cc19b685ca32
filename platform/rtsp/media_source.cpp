// RTP packetisers of the video (H.264, H.265) and audio (AAC, MP3) sources.
#include "xop/media_source.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <cstring>
#include <random>

namespace xop {

namespace {

// Uses the steady clock, so a change of the wall clock does not shift the time kept for the last
// frame.
int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One generator serves every source, hence the lock. The values become SSRCs, first sequence
// numbers and timestamp offsets.
uint32_t Random32() {
  static std::mutex mu;
  static std::mt19937 gen{std::random_device{}()};
  std::lock_guard<std::mutex> lock(mu);
  return gen();
}

// A rate's position is its AAC frequency index, so the order must stay: 48000 is 3 and 44100 is 4.
// ParseAdts refuses indexes above 12, the last slot.
const uint32_t kAacRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                              22050, 16000, 12000, 11025, 8000,  7350};

}  // namespace

namespace media_util {

// Returns pointers into data, without start codes, so they last only as long as the caller's
// buffer. For 00 00 00 01 67 AA 00 00 01 68 BB the units start at 4 and 9 and the codes at 0 and
// 6, giving 67 AA and 68 BB. No returned unit is empty, which lets callers read its first byte.
std::vector<std::pair<const uint8_t *, size_t>> SplitAnnexB(const uint8_t *data, size_t size) {
  std::vector<std::pair<const uint8_t *, size_t>> nals;
  // Offsets just after each start code (00 00 01, or 00 00 00 01).
  std::vector<size_t> starts, code_begin;
  for (size_t i = 0; i + 2 < size; i++) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      size_t b = (i > 0 && data[i - 1] == 0) ? i - 1 : i;
      code_begin.push_back(b);
      starts.push_back(i + 3);
      i += 2;
    }
  }
  // Without a start code the whole buffer is taken as one bare NAL unit.
  if (starts.empty()) {
    if (size) nals.emplace_back(data, size);
    return nals;
  }
  for (size_t k = 0; k < starts.size(); k++) {
    size_t end = k + 1 < starts.size() ? code_begin[k + 1] : size;
    // Trailing zero bytes belong to the next start code or are padding.
    while (end > starts[k] && data[end - 1] == 0) end--;
    if (end > starts[k]) nals.emplace_back(data + starts[k], end - starts[k]);
  }
  return nals;
}

// A lone last byte gives two characters and two '=' signs, so "M" becomes "TQ=="; two last bytes
// give three characters and one sign, so "Ma" becomes "TWE=".
std::string Base64(const std::string &in) {
  static const char *tbl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = ((uint8_t)in[i] << 16) | ((uint8_t)in[i + 1] << 8) | (uint8_t)in[i + 2];
    out += tbl[v >> 18];
    out += tbl[(v >> 12) & 63];
    out += tbl[(v >> 6) & 63];
    out += tbl[v & 63];
  }
  if (i + 1 == in.size()) {
    uint32_t v = (uint8_t)in[i] << 16;
    out += tbl[v >> 18];
    out += tbl[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    uint32_t v = ((uint8_t)in[i] << 16) | ((uint8_t)in[i + 1] << 8);
    out += tbl[v >> 18];
    out += tbl[(v >> 12) & 63];
    out += tbl[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Checks the header only: frame_len, which counts the header too, may exceed size, so the caller
// must compare them. *out is written only on success.
bool ParseAdts(const uint8_t *d, size_t size, AdtsHeader *out) {
  // The mask ignores the MPEG version and protection bits but demands the sync bits and a zero
  // layer.
  if (size < 7 || d[0] != 0xFF || (d[1] & 0xF6) != 0xF0) return false;
  AdtsHeader h;
  bool protection_absent = d[1] & 1;
  // When the protection-absent bit is clear, two CRC bytes follow the seven header bytes.
  h.header_len = protection_absent ? 7 : 9;
  h.profile = d[2] >> 6;
  h.freq_index = (d[2] >> 2) & 15;
  h.channel_config = ((d[2] & 1) << 2) | (d[3] >> 6);
  h.frame_len = ((size_t)(d[3] & 3) << 11) | ((size_t)d[4] << 3) | (d[5] >> 5);
  if (h.freq_index > 12 || h.frame_len <= h.header_len) return false;
  *out = h;
  return true;
}

// Packs five bits of object type, four of rate index and four of channel count: type 2, 44100 Hz
// and 2 channels give 0x1000 | 0x200 | 0x10 = 0x1210.
uint16_t AacConfig(int object_type, uint32_t samplerate, uint32_t channels) {
  int fi = 4;  // 44100 when the rate is not one AAC knows
  for (int i = 0; i < 13; i++)
    if (kAacRates[i] == samplerate) fi = i;
  return (uint16_t)(((object_type & 31) << 11) | (fi << 7) | ((channels & 15) << 3));
}

}  // namespace media_util

// ---------------------------------------------------------------- base

MediaSource::MediaSource(MediaType type, uint8_t payload_type, uint32_t clock_rate)
    : media_type_(type),
      payload_type_(payload_type),
      clock_rate_(clock_rate ? clock_rate : 90000),
      ssrc_(Random32()),
      seq_((uint16_t)Random32()),
      ts_offset_(Random32()) {}

// Common path of the codec classes: MapTimestamp converts the time, the codec's DoPacketize
// appends packets through AddPacket, and the statistics follow. An empty frame is refused, and a
// negative result leaves the statistics as they were.
int MediaSource::Packetize(const AVFrame &frame, RtpPacketList *out) {
  const uint8_t *bytes = frame.bytes();
  if (!bytes || frame.size == 0) return -1;
  // Counting starts behind the packets already in the list, so a reused list is not counted twice.
  size_t first = out->count();
  uint32_t rtp_ts = MapTimestamp(frame.timestamp) + ts_offset_;
  int n = DoPacketize(bytes, frame.size, frame.type, rtp_ts, out);
  if (n < 0) return n;
  for (size_t i = first; i < out->count(); i++) {
    stats_.packets++;
    // Octets cover the payload only, without the 12 header bytes AddPacket writes.
    stats_.octets += (uint32_t)(out->length(i) - 12);
  }
  stats_.last_rtp_ts = rtp_ts;
  stats_.last_frame_ms = MonotonicMs();
  return n;
}

// Appends one packet with its RTP header and returns the place for the payload. The caller must
// fill it before the next call, since growing bytes may move the buffer. Each call uses up one
// sequence number, which wraps from 65535 to 0.
uint8_t *MediaSource::AddPacket(RtpPacketList *out, uint32_t rtp_ts, bool marker,
                                size_t payload_len) {
  size_t off = out->bytes.size();
  out->bytes.resize(off + 12 + payload_len);
  uint8_t *p = out->bytes.data() + off;
  p[0] = 0x80;
  p[1] = (uint8_t)((marker ? 0x80 : 0) | (payload_type_ & 0x7f));
  p[2] = (uint8_t)(seq_ >> 8);
  p[3] = (uint8_t)seq_;
  seq_++;
  p[4] = (uint8_t)(rtp_ts >> 24);
  p[5] = (uint8_t)(rtp_ts >> 16);
  p[6] = (uint8_t)(rtp_ts >> 8);
  p[7] = (uint8_t)rtp_ts;
  p[8] = (uint8_t)(ssrc_ >> 24);
  p[9] = (uint8_t)(ssrc_ >> 16);
  p[10] = (uint8_t)(ssrc_ >> 8);
  p[11] = (uint8_t)ssrc_;
  out->spans.emplace_back(off, 12 + payload_len);
  return p + 12;
}

// Sends a NAL unit whole if it fits one packet, else in fragments. fu_header writes the replaced
// NAL header to head and returns the original type for the FU header, so one routine serves both
// video codecs, whose NAL headers take 1 and 2 bytes.
int MediaSource::SendNalUnits(const std::vector<std::pair<const uint8_t *, size_t>> &nals, bool has_vcl,
                              uint32_t rtp_ts, size_t nal_header, FuHeader fu_header, RtpPacketList *out) {
  const size_t fu_len = nal_header + 1;
  int count = 0;
  for (size_t i = 0; i < nals.size(); i++) {
    const uint8_t *nal = nals[i].first;
    size_t len = nals[i].second;
    // The marker ends an access unit, so a push that holds only parameter sets leaves it clear.
    bool last = has_vcl && i + 1 == nals.size();
    if (len <= kRtpMaxPayload) {
      memcpy(AddPacket(out, rtp_ts, last, len), nal, len);
      count++;
      continue;
    }
    uint8_t head[2];
    const uint8_t type = fu_header(nal, head);
    // The original NAL header is not sent as payload, because head and the type already carry its
    // content.
    size_t pos = nal_header;
    while (pos < len) {
      size_t chunk = std::min(kRtpMaxPayload - fu_len, len - pos);
      // A unit too long for one packet needs at least two fragments, so start and end are never
      // both set.
      bool start = pos == nal_header, end = pos + chunk == len;
      uint8_t *p = AddPacket(out, rtp_ts, last && end, chunk + fu_len);
      memcpy(p, head, nal_header);
      // For H.264 type 5 this byte is 0x85 on the first fragment, 0x05 in the middle and 0x45 on
      // the last.
      p[nal_header] = (uint8_t)((start ? 0x80 : 0) | (end ? 0x40 : 0) | type);
      memcpy(p + fu_len, nal + pos, chunk);
      pos += chunk;
      count++;
    }
  }
  return count;
}

// ---------------------------------------------------------------- H.264

H264Source *H264Source::CreateNew(uint32_t framerate) { return new H264Source(framerate); }

H264Source::H264Source(uint32_t framerate)
    : MediaSource(MediaType::Video, 96, 90000), framerate_(framerate) {}

std::string H264Source::GetMediaDescription() const {
  std::string s = "m=video 0 RTP/AVP 96\r\n"
                  "a=rtpmap:96 H264/90000\r\n"
                  "a=fmtp:96 packetization-mode=1";
  // Behind the NAL header byte the SPS holds profile, constraint flags and level: 67 42 E0 1E
  // gives 42E01E.
  if (sps_.size() >= 4) {
    char pli[8];
    snprintf(pli, sizeof pli, "%02X%02X%02X", (uint8_t)sps_[1], (uint8_t)sps_[2],
             (uint8_t)sps_[3]);
    s += ";profile-level-id=";
    s += pli;
  }
  // Until frames have brought both sets, the description goes out without them.
  if (!sps_.empty() && !pps_.empty())
    s += ";sprop-parameter-sets=" + media_util::Base64(sps_) + "," + media_util::Base64(pps_);
  s += "\r\n";
  if (framerate_) s += "a=framerate:" + std::to_string(framerate_) + "\r\n";
  return s;
}

// Keeps the latest SPS and PPS for GetMediaDescription and still sends them in the stream. A frame
// that holds only access unit delimiters yields 0 packets, not an error.
int H264Source::DoPacketize(const uint8_t *data, size_t size, uint8_t, uint32_t rtp_ts,
                            RtpPacketList *out) {
  auto nals = media_util::SplitAnnexB(data, size);
  bool has_vcl = false;
  std::vector<std::pair<const uint8_t *, size_t>> send;
  for (auto &n : nals) {
    int type = n.first[0] & 0x1f;
    if (n.first[0] & 0x80) return -1;  // forbidden_zero_bit: not H.264
    if (type == 7) sps_.assign((const char *)n.first, n.second);
    if (type == 8) pps_.assign((const char *)n.first, n.second);
    if (type == 9) continue;  // access unit delimiters carry nothing RTP needs
    if (type >= 1 && type <= 5) has_vcl = true;
    send.push_back(n);
  }
  // FU-A: the indicator keeps F and NRI with type 28.
  return SendNalUnits(send, has_vcl, rtp_ts, 1,
                      [](const uint8_t *nal, uint8_t *head) {
                        // A NAL header of 0x65 becomes the indicator 0x7C, and type 5 is returned.
                        head[0] = (uint8_t)((nal[0] & 0xE0) | 28);
                        return (uint8_t)(nal[0] & 0x1f);
                      },
                      out);
}

// ---------------------------------------------------------------- H.265

H265Source *H265Source::CreateNew(uint32_t framerate) { return new H265Source(framerate); }

H265Source::H265Source(uint32_t framerate)
    : MediaSource(MediaType::Video, 96, 90000), framerate_(framerate) {}

std::string H265Source::GetMediaDescription() const {
  std::string s = "m=video 0 RTP/AVP 96\r\n"
                  "a=rtpmap:96 H265/90000\r\n";
  std::string fmtp;
  if (!vps_.empty()) fmtp += "sprop-vps=" + media_util::Base64(vps_);
  if (!sps_.empty()) fmtp += std::string(fmtp.empty() ? "" : ";") + "sprop-sps=" + media_util::Base64(sps_);
  if (!pps_.empty()) fmtp += std::string(fmtp.empty() ? "" : ";") + "sprop-pps=" + media_util::Base64(pps_);
  if (!fmtp.empty()) s += "a=fmtp:96 " + fmtp + "\r\n";
  if (framerate_) s += "a=framerate:" + std::to_string(framerate_) + "\r\n";
  return s;
}

int H265Source::DoPacketize(const uint8_t *data, size_t size, uint8_t, uint32_t rtp_ts,
                            RtpPacketList *out) {
  auto nals = media_util::SplitAnnexB(data, size);
  bool has_vcl = false;
  std::vector<std::pair<const uint8_t *, size_t>> send;
  for (auto &n : nals) {
    if (n.second < 2 || (n.first[0] & 0x80)) return -1;
    int type = (n.first[0] >> 1) & 0x3f;
    if (type == 32) vps_.assign((const char *)n.first, n.second);
    if (type == 33) sps_.assign((const char *)n.first, n.second);
    if (type == 34) pps_.assign((const char *)n.first, n.second);
    if (type == 35) continue;  // access unit delimiter
    // Types below 32 are slice data; those from 32 up carry parameter sets and other side
    // information.
    if (type < 32) has_vcl = true;
    send.push_back(n);
  }
  // The payload header keeps F, the layer id and TID with type 49.
  return SendNalUnits(send, has_vcl, rtp_ts, 2,
                      [](const uint8_t *nal, uint8_t *head) {
                        // A first byte of 0x26, type 19, becomes 0x62, type 49.
                        head[0] = (uint8_t)((nal[0] & 0x81) | (49 << 1));
                        head[1] = nal[1];
                        return (uint8_t)((nal[0] >> 1) & 0x3f);
                      },
                      out);
}

// ---------------------------------------------------------------- AAC

AACSource *AACSource::CreateNew(uint32_t samplerate, uint32_t channels, bool has_adts) {
  return new AACSource(samplerate, channels, has_adts);
}

// A zero rate becomes 44100 and a zero channel count 2. The config starts out for object type 2,
// AAC LC, and the first header of an ADTS frame later replaces it.
AACSource::AACSource(uint32_t samplerate, uint32_t channels, bool has_adts)
    : MediaSource(MediaType::Audio, 97, samplerate ? samplerate : 44100),
      samplerate_(samplerate ? samplerate : 44100),
      channels_(channels ? channels : 2),
      has_adts_(has_adts),
      config_(media_util::AacConfig(2, samplerate_, channels_)) {}

std::string AACSource::GetMediaDescription() const {
  char buf[320];
  snprintf(buf, sizeof buf,
           "m=audio 0 RTP/AVP 97\r\n"
           "a=rtpmap:97 MPEG4-GENERIC/%u/%u\r\n"
           "a=fmtp:97 streamtype=5;profile-level-id=1;mode=AAC-hbr;sizelength=13;"
           "indexlength=3;indexdeltalength=3;config=%04X\r\n",
           samplerate_, channels_, config_);
  return buf;
}

int AACSource::SendAccessUnit(const uint8_t *au, size_t len, uint32_t rtp_ts,
                              RtpPacketList *out) {
  if (len == 0 || len > 8191) return -1;  // AU-size has 13 bits
  int count = 0;
  size_t pos = 0;
  // An AU bigger than one packet goes out in fragments, each with the
  // whole AU's size in its header and the marker on the last one.
  while (pos < len) {
    size_t chunk = std::min(kRtpMaxPayload - 4, len - pos);
    bool end = pos + chunk == len;
    uint8_t *p = AddPacket(out, rtp_ts, end, chunk + 4);
    p[0] = 0;
    p[1] = 16;  // AU-headers-length in bits
    // The 13-bit size sits above three zero index bits: 300 bytes give 300 << 3 = 0x0960, sent as
    // 0x09 and 0x60.
    p[2] = (uint8_t)(len >> 5);
    p[3] = (uint8_t)((len & 0x1f) << 3);
    memcpy(p + 4, au + pos, chunk);
    pos += chunk;
    count++;
  }
  return count;
}

int AACSource::DoPacketize(const uint8_t *data, size_t size, uint8_t, uint32_t rtp_ts,
                           RtpPacketList *out) {
  if (!has_adts_) return SendAccessUnit(data, size, rtp_ts, out);
  // Validate every ADTS frame first so a bad frame sends nothing.
  std::vector<std::pair<size_t, size_t>> aus;
  size_t pos = 0;
  media_util::AdtsHeader h;
  while (pos < size) {
    // The second test catches a frame cut off at the end of the buffer, which ParseAdts does not
    // look for.
    if (!media_util::ParseAdts(data + pos, size - pos, &h) || h.frame_len > size - pos) return -1;
    if (aus.empty()) {
      // ADTS stores the object type less one, hence the + 1: profile 1, index 4 and 2 channels
      // give 0x1210.
      uint16_t cfg = (uint16_t)(((h.profile + 1) << 11) | (h.freq_index << 7) |
                                (h.channel_config << 3));
      config_ = cfg;
    }
    aus.emplace_back(pos + h.header_len, h.frame_len - h.header_len);
    // ParseAdts accepts only a frame_len above header_len, so pos moves on and the loop ends.
    pos += h.frame_len;
  }
  if (aus.empty()) return -1;
  int count = 0;
  for (size_t i = 0; i < aus.size(); i++) {
    // An AAC frame covers 1024 samples and the clock runs at the sample rate, so the third frame
    // lies 2048 ticks after the first.
    int n = SendAccessUnit(data + aus[i].first, aus[i].second, rtp_ts + (uint32_t)(i * 1024), out);
    if (n < 0) return n;
    count += n;
  }
  return count;
}

// ---------------------------------------------------------------- MP3

MP3Source *MP3Source::CreateNew(uint32_t samplerate, uint32_t channels) {
  return new MP3Source(samplerate, channels);
}

// The channel count travels inside every MPEG audio frame header; the
// static payload type's description has no place for it.
MP3Source::MP3Source(uint32_t samplerate, uint32_t /*channels*/)
    : MediaSource(MediaType::Audio, 14, 90000), samplerate_(samplerate ? samplerate : 44100) {}

std::string MP3Source::GetMediaDescription() const {
  return "m=audio 0 RTP/AVP 14\r\n"
         "a=rtpmap:14 MPA/90000\r\n";
}

// Rescales the running total, not each step, so rounding errors do not add up: at 44100 Hz the
// inputs 0, 1152 and 2304 give 0, 2351 and 4702.
uint32_t MP3Source::MapTimestamp(uint32_t ts) {
  // Extend the sample-rate clock past its 32-bit wrap before rescaling, so
  // the 90 kHz clock runs on smoothly.
  if (!have_last_) {
    extended_ = ts;
    have_last_ = true;
  } else {
    // The unsigned difference carries over the wrap: from 0xFFFFFF00 to 0x100 it is 0x200.
    extended_ += (uint32_t)(ts - last_in_);
  }
  last_in_ = ts;
  return (uint32_t)(extended_ * 90000 / samplerate_);
}

int MP3Source::DoPacketize(const uint8_t *data, size_t size, uint8_t, uint32_t rtp_ts,
                           RtpPacketList *out) {
  if (size > 0xffff) return -1;  // the fragment offset has 16 bits
  int count = 0;
  size_t pos = 0;
  while (pos < size) {
    size_t chunk = std::min(kRtpMaxPayload - 4, size - pos);
    uint8_t *p = AddPacket(out, rtp_ts, false, chunk + 4);
    p[0] = 0;
    p[1] = 0;
    p[2] = (uint8_t)(pos >> 8);
    p[3] = (uint8_t)pos;
    memcpy(p + 4, data + pos, chunk);
    pos += chunk;
    count++;
  }
  return count;
}

}  // namespace xop
