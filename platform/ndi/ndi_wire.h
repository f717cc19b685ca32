// The records our loopback runtime exchanges: on the TCP connection between
// a sender and each of its receivers, and in the discovery datagrams on the
// loopback multicast group. Everything that comes off a socket goes through
// the parsers here, which bound every length before anything is allocated.
//
// Stream record: a 12-byte head (magic "TVNR", version, type, two zero
// bytes, body length, little-endian) and the body of that length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ndiwire {

constexpr uint32_t kMagic = 0x524e5654; // "TVNR"
constexpr uint8_t kVersion = 1;
constexpr size_t kHeadSize = 12;

// Caps of what a peer may make us hold: one frame (a 4K NV12 picture is
// 12 MiB), a text (metadata, per-frame metadata).
constexpr uint32_t kMaxFrameBody = 48u << 20;
constexpr uint32_t kMaxText = 1u << 20;

enum RecordType : uint8_t {
    kHello = 1,    // receiver -> sender: the stream it wants
    kVideo = 2,    // sender -> receiver
    kAudio = 3,    // sender -> receiver
    kMetadata = 4, // both ways
    kTally = 5,    // receiver -> sender
};

// The kinds each end may be sent, as sets of (1 << type): a head of any
// other kind is refused before a byte of its body is taken in, so a
// receiver announcing a frame costs the sender nothing.
constexpr uint32_t kind_bit(RecordType t) { return 1u << t; }
constexpr uint32_t kFromReceiver = kind_bit(kHello) | kind_bit(kMetadata) | kind_bit(kTally);
constexpr uint32_t kFromSender = kind_bit(kVideo) | kind_bit(kAudio) | kind_bit(kMetadata);
constexpr uint32_t kAnyKind = kFromReceiver | kFromSender;

struct VideoHead {
    int32_t xres = 0, yres = 0;
    uint32_t fourcc = 0;
    int32_t rate_n = 0, rate_d = 0;
    float aspect = 0;
    int32_t format = 0;
    int64_t timecode = 0, timestamp = 0;
    int32_t stride_or_size = 0;
};

struct AudioHead {
    int32_t sample_rate = 0, channels = 0, samples = 0;
    int64_t timecode = 0;
    uint32_t fourcc = 0;
    int64_t timestamp = 0;
    int32_t stride_or_size = 0;
};

// One parsed record. For video and audio, `text` is the per-frame metadata
// (empty: none) and `data` the frame's bytes; for metadata `text` is the
// element and `timecode` its timecode.
struct Record {
    RecordType type = kHello;
    int32_t bandwidth = 0;                 // hello
    bool program = false, preview = false; // tally
    int64_t timecode = 0;                  // metadata
    VideoHead video;
    AudioHead audio;
    bool has_text = false;
    std::string text;
    std::vector<uint8_t> data;
};

// Whole records, ready to write.
std::vector<uint8_t> encode_hello(int32_t bandwidth);
std::vector<uint8_t> encode_tally(bool program, bool preview);
std::vector<uint8_t> encode_metadata(int64_t timecode, const char *text, size_t len);
std::vector<uint8_t> encode_video(const VideoHead &h, const char *meta, const uint8_t *data, size_t size);
std::vector<uint8_t> encode_audio(const AudioHead &h, const char *meta, const uint8_t *data, size_t size);

// Parses a stream of records fed in pieces of any size. After an error it
// stays failed: the connection it reads is to be dropped.
class RecordReader {
  public:
    // `accepted`: the kinds this end may be sent (kFromReceiver, ...).
    explicit RecordReader(uint32_t accepted = kAnyKind) : accepted_(accepted) {}
    // Appends every record completed by these bytes to *out; false once the
    // stream is malformed (bad magic or version, unknown type or one this
    // end is not sent, a length over its cap, a body that does not parse).
    bool feed(const uint8_t *p, size_t n, std::vector<Record> *out);
    bool failed() const { return failed_; }
    // True while a record is partly read (a drop now is a drop mid-record).
    bool mid_record() const { return have_ != 0; }

  private:
    uint8_t head_[kHeadSize] = {};
    size_t have_ = 0; // bytes of the current record read so far (head included)
    uint8_t type_ = 0;
    size_t want_ = 0; // the current record's body length
    std::vector<uint8_t> body_;
    uint32_t accepted_;
    bool failed_ = false;
};

// Checks a head: the record's type and body length, or false.
bool parse_head(const uint8_t *head, uint8_t *type, uint32_t *length);
// Parses a body of a known type.
bool parse_body(uint8_t type, std::vector<uint8_t> &&body, Record *out);

// Discovery datagrams on the loopback group (and unicast to a port of it).
constexpr uint32_t kDiscoveryMagic = 0x44565654; // "TVVD"
constexpr size_t kMaxDatagram = 4096;
constexpr size_t kMaxName = 253;
constexpr size_t kMaxGroups = 1024;

enum DatagramKind : uint8_t {
    kAnnounce = 1, // a source: name, groups, address
    kQuery = 2,    // "announce now"
    kRelayed = 3,  // a unicast query passed on to the group, with its asker
};

struct Datagram {
    DatagramKind kind = kQuery;
    std::string name, groups, address; // announce
    uint32_t asker_ip = 0;             // relayed: network order
    uint16_t asker_port = 0;           // relayed: network order
};

std::vector<uint8_t> encode_datagram(const Datagram &d);
bool parse_datagram(const uint8_t *p, size_t n, Datagram *out);

} // namespace ndiwire
