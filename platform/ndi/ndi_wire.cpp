/*
 * Converts between structs and two byte formats: length-prefixed records for a stream, and
 * self-contained discovery datagrams. The record encoders fill a Writer, which patches the body
 * length into the head last. On the receiving side, RecordReader::feed takes chunks of any size,
 * gives a complete head to parse_head, gathers the announced body and hands it to parse_body.
 * Datagrams need no such state and are parsed in one call. Encoders and parsers share no field
 * table, so the write order in one must match the read order in the other.
 */
#include "ndi_wire.h"

#include <algorithm>
#include <cstring>

namespace ndiwire {
namespace {

// Stands in for a text length when there is no text at all; a length of 0 means text that is
// present but empty.
constexpr uint32_t kNoText = 0xffffffffu;
// Body bytes ahead of the text, its length field included: nine 4-byte and two 8-byte fields give
// 36 + 16 = 52. Audio has six and two, so 24 + 16 = 40. Adding a field means changing these too.
constexpr size_t kVideoFixed = 52;
constexpr size_t kAudioFixed = 40;
constexpr size_t kMetadataFixed = 8;

class Writer {
  public:
    explicit Writer(RecordType type) {
        // The resize zero-fills the head, which leaves bytes 6 and 7 at the zero that parse_head
        // insists on.
        buf_.resize(kHeadSize);
        put32_at(0, kMagic);
        buf_[4] = kVersion;
        buf_[5] = type;
    }
    void u8(uint8_t v) { buf_.push_back(v); }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) buf_.push_back(uint8_t(v >> (8 * i)));
    }
    void i32(int32_t v) { u32(uint32_t(v)); }
    void i64(int64_t v) {
        const uint64_t u = uint64_t(v);
        for (int i = 0; i < 8; ++i) buf_.push_back(uint8_t(u >> (8 * i)));
    }
    void f32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        u32(v);
    }
    void bytes(const void *p, size_t n) {
        if (n) buf_.insert(buf_.end(), static_cast<const uint8_t *>(p), static_cast<const uint8_t *>(p) + n);
    }
    void reserve(size_t n) { buf_.reserve(kHeadSize + n); }
    // Call once, after the body is complete: the length is only known now, and the buffer is moved
    // out, leaving the Writer spent.
    std::vector<uint8_t> finish() {
        put32_at(8, uint32_t(buf_.size() - kHeadSize));
        return std::move(buf_);
    }

  private:
    void put32_at(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) buf_[at + i] = uint8_t(v >> (8 * i));
    }
    std::vector<uint8_t> buf_;
};

// Bounds-checked cursor over borrowed memory, which must outlive it. at_ never passes n_, so n_ -
// at_ cannot wrap below zero. A read that doesn't fit returns false and leaves both cursor and
// output unchanged.
class Reader {
  public:
    Reader(const uint8_t *p, size_t n) : p_(p), n_(n) {}
    bool u8(uint8_t *v) {
        if (n_ - at_ < 1) return false;
        *v = p_[at_++];
        return true;
    }
    bool u32(uint32_t *v) {
        if (n_ - at_ < 4) return false;
        uint32_t r = 0;
        for (int i = 0; i < 4; ++i) r |= uint32_t(p_[at_ + i]) << (8 * i);
        at_ += 4;
        *v = r;
        return true;
    }
    bool i32(int32_t *v) {
        uint32_t u;
        if (!u32(&u)) return false;
        *v = int32_t(u);
        return true;
    }
    bool i64(int64_t *v) {
        if (n_ - at_ < 8) return false;
        uint64_t r = 0;
        // Each byte is widened before the shift, since shifts of up to 56 bits would not fit the
        // int it otherwise promotes to.
        for (int i = 0; i < 8; ++i) r |= uint64_t(p_[at_ + i]) << (8 * i);
        at_ += 8;
        *v = int64_t(r);
        return true;
    }
    bool f32(float *f) {
        uint32_t u;
        if (!u32(&u)) return false;
        std::memcpy(f, &u, 4);
        return true;
    }
    bool str(size_t len, std::string *s) {
        if (n_ - at_ < len) return false;
        s->assign(reinterpret_cast<const char *>(p_ + at_), len);
        at_ += len;
        return true;
    }
    bool u16(uint16_t *v) {
        if (n_ - at_ < 2) return false;
        *v = uint16_t(p_[at_] | (p_[at_ + 1] << 8));
        at_ += 2;
        return true;
    }
    size_t at() const { return at_; }
    size_t left() const { return n_ - at_; }

  private:
    const uint8_t *p_;
    size_t n_;
    size_t at_ = 0;
};

// The scan stops at kMaxText + 1, so over-long text yields a length that read_text refuses.
uint32_t text_len(const char *t) { return t ? uint32_t(strnlen(t, kMaxText + 1)) : kNoText; }

bool read_text(Reader &r, Record *out) {
    uint32_t len;
    if (!r.u32(&len)) return false;
    // Tested before the size cap, so that absent text counts as success. has_text is left as it
    // was, which relies on the caller passing a fresh Record.
    if (len == kNoText) return true;
    if (len > kMaxText) return false;
    out->has_text = true;
    return r.str(len, &out->text);
}

} // namespace

std::vector<uint8_t> encode_hello(int32_t bandwidth) {
    Writer w(kHello);
    w.i32(bandwidth);
    return w.finish();
}

std::vector<uint8_t> encode_tally(bool program, bool preview) {
    Writer w(kTally);
    w.u8(program ? 1 : 0);
    w.u8(preview ? 1 : 0);
    return w.finish();
}

// Carries no text length: the text is whatever follows the 8-byte timecode, so the parser always
// reports text, even when it is empty.
std::vector<uint8_t> encode_metadata(int64_t timecode, const char *text, size_t len) {
    Writer w(kMetadata);
    w.reserve(kMetadataFixed + len);
    w.i64(timecode);
    w.bytes(text, len);
    return w.finish();
}

std::vector<uint8_t> encode_video(const VideoHead &h, const char *meta, const uint8_t *data, size_t size) {
    Writer w(kVideo);
    const uint32_t tl = text_len(meta);
    w.reserve(kVideoFixed + (tl == kNoText ? 0 : tl) + size);
    w.i32(h.xres);
    w.i32(h.yres);
    w.u32(h.fourcc);
    w.i32(h.rate_n);
    w.i32(h.rate_d);
    w.f32(h.aspect);
    w.i32(h.format);
    w.i64(h.timecode);
    w.i64(h.timestamp);
    w.i32(h.stride_or_size);
    w.u32(tl);
    if (tl != kNoText) w.bytes(meta, tl);
    w.bytes(data, size);
    return w.finish();
}

std::vector<uint8_t> encode_audio(const AudioHead &h, const char *meta, const uint8_t *data, size_t size) {
    Writer w(kAudio);
    const uint32_t tl = text_len(meta);
    w.reserve(kAudioFixed + (tl == kNoText ? 0 : tl) + size);
    w.i32(h.sample_rate);
    w.i32(h.channels);
    w.i32(h.samples);
    w.i64(h.timecode);
    w.u32(h.fourcc);
    w.i64(h.timestamp);
    w.i32(h.stride_or_size);
    w.u32(tl);
    if (tl != kNoText) w.bytes(meta, tl);
    w.bytes(data, size);
    return w.finish();
}

// Needs kHeadSize readable bytes at head, which is why the results of the reads go unchecked. The
// outputs are written only on success.
bool parse_head(const uint8_t *head, uint8_t *type, uint32_t *length) {
    Reader r(head, kHeadSize);
    uint32_t magic = 0, len = 0;
    uint8_t version = 0, t = 0, z0 = 0, z1 = 0;
    r.u32(&magic);
    r.u8(&version);
    r.u8(&t);
    r.u8(&z0);
    r.u8(&z1);
    r.u32(&len);
    if (magic != kMagic || version != kVersion || z0 || z1) return false;
    switch (t) {
    case kHello:
        if (len != 4) return false;
        break;
    case kTally:
        if (len != 2) return false;
        break;
    case kMetadata:
        if (len < kMetadataFixed || len > kMetadataFixed + kMaxText) return false;
        break;
    case kVideo:
        // Only an outer bound, as the split between text and frame is still unknown; parse_body
        // checks each part against its own limit.
        if (len < kVideoFixed || len > kVideoFixed + kMaxText + kMaxFrameBody) return false;
        break;
    case kAudio:
        if (len < kAudioFixed || len > kAudioFixed + kMaxText + kMaxFrameBody) return false;
        break;
    default:
        return false;
    }
    *type = t;
    *length = len;
    return true;
}

// On failure out may be partly filled, so the caller should discard it.
bool parse_body(uint8_t type, std::vector<uint8_t> &&body, Record *out) {
    Reader r(body.data(), body.size());
    out->type = RecordType(type);
    switch (type) {
    case kHello:
        return r.i32(&out->bandwidth) && r.left() == 0;
    case kTally: {
        uint8_t pg, pv;
        if (!r.u8(&pg) || !r.u8(&pv) || pg > 1 || pv > 1) return false;
        out->program = pg;
        out->preview = pv;
        return true;
    }
    case kMetadata:
        if (!r.i64(&out->timecode) || r.left() > kMaxText) return false;
        out->has_text = true;
        return r.str(r.left(), &out->text);
    case kVideo: {
        VideoHead &h = out->video;
        if (!(r.i32(&h.xres) && r.i32(&h.yres) && r.u32(&h.fourcc) && r.i32(&h.rate_n) && r.i32(&h.rate_d) &&
              r.f32(&h.aspect) && r.i32(&h.format) && r.i64(&h.timecode) && r.i64(&h.timestamp) &&
              r.i32(&h.stride_or_size) && read_text(r, out)))
            return false;
        break;
    }
    case kAudio: {
        AudioHead &h = out->audio;
        if (!(r.i32(&h.sample_rate) && r.i32(&h.channels) && r.i32(&h.samples) && r.i64(&h.timecode) &&
              r.u32(&h.fourcc) && r.i64(&h.timestamp) && r.i32(&h.stride_or_size) && read_text(r, out)))
            return false;
        break;
    }
    default:
        return false;
    }
    // The frame's bytes stay where they are: drop what came before them.
    if (r.left() > kMaxFrameBody) return false;
    // A video body without text has r.at() == 52, so 52 bytes go and the frame data slides to the
    // front. The text was already copied out, and r must not be read from after this.
    body.erase(body.begin(), body.begin() + long(r.at()));
    out->data = std::move(body);
    return true;
}

// have_ counts head and body bytes together, so a later call resumes at the right stage. If a
// hello's first chunk ends one byte into its body, the next call takes at most 3 more. Failure is
// permanent, though records completed before it remain in out.
bool RecordReader::feed(const uint8_t *p, size_t n, std::vector<Record> *out) {
    while (n > 0 && !failed_) {
        if (have_ < kHeadSize) {
            const size_t take = std::min(n, kHeadSize - have_);
            std::memcpy(head_ + have_, p, take);
            have_ += take;
            p += take;
            n -= take;
            if (have_ < kHeadSize) break;
            uint32_t len;
            // parse_head runs first, so type_ is a known record type by the time it is used as a
            // shift count into the accepted_ mask.
            if (!parse_head(head_, &type_, &len) || !(accepted_ & (1u << type_))) {
                failed_ = true;
                break;
            }
            // The body grows with what actually arrives, so a head that
            // claims a large frame costs nothing until the bytes come.
            want_ = len;
            body_.clear();
            body_.reserve(std::min<size_t>(len, 1u << 20));
        }
        const size_t take = std::min(n, want_ - body_.size());
        body_.insert(body_.end(), p, p + take);
        have_ += take;
        p += take;
        n -= take;
        if (body_.size() == want_) {
            Record rec;
            if (!parse_body(type_, std::move(body_), &rec)) {
                failed_ = true;
                break;
            }
            // parse_body moves the buffer out only for video and audio; a new vector gives the
            // same empty state after the other types.
            body_ = std::vector<uint8_t>();
            have_ = 0;
            out->push_back(std::move(rec));
        }
    }
    return !failed_;
}

std::vector<uint8_t> encode_datagram(const Datagram &d) {
    std::vector<uint8_t> b;
    auto put16 = [&](uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    auto put_str = [&](const std::string &s) {
        put16(uint16_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
    };
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(kDiscoveryMagic >> (8 * i)));
    b.push_back(kVersion);
    b.push_back(d.kind);
    if (d.kind == kAnnounce) {
        put_str(d.name);
        put_str(d.groups);
        put_str(d.address);
    } else if (d.kind == kRelayed) {
        // Address and port are copied in memory order, not lowest byte first like the other
        // integers; parse_datagram copies them back the same way.
        const uint8_t *ip = reinterpret_cast<const uint8_t *>(&d.asker_ip);
        b.insert(b.end(), ip, ip + 4);
        const uint8_t *port = reinterpret_cast<const uint8_t *>(&d.asker_port);
        b.insert(b.end(), port, port + 2);
    }
    return b;
}

// out->kind is set before the kind is validated, so out is meaningful only when this returns true.
bool parse_datagram(const uint8_t *p, size_t n, Datagram *out) {
    if (n > kMaxDatagram) return false;
    Reader r(p, n);
    uint32_t magic;
    uint8_t version, kind;
    if (!r.u32(&magic) || !r.u8(&version) || !r.u8(&kind) || magic != kDiscoveryMagic || version != kVersion)
        return false;
    out->kind = DatagramKind(kind);
    // Checks the length against the field's cap before copying. The && chains below also fix the
    // order in which the strings are read.
    auto get_str = [&](size_t cap, std::string *s) {
        uint16_t len;
        return r.u16(&len) && len <= cap && r.str(len, s);
    };
    switch (kind) {
    case kAnnounce:
        return get_str(kMaxName, &out->name) && !out->name.empty() && get_str(kMaxGroups, &out->groups) &&
               get_str(64, &out->address) && r.left() == 0;
    case kQuery:
        return r.left() == 0;
    case kRelayed:
        // Exactly 4 + 2 bytes must remain, which keeps both raw copies in bounds: they read
        // offsets 6 to 9 and 10 to 11.
        if (r.left() != 6) return false;
        std::memcpy(&out->asker_ip, p + r.at(), 4);
        std::memcpy(&out->asker_port, p + r.at() + 4, 2);
        return true;
    default:
        return false;
    }
}

} // namespace ndiwire
