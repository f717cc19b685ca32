// Feeds arbitrary bytes through everything that reads what a peer sends:
// the stream records (in pieces, as a socket delivers them) and the
// discovery datagrams. A record that parses must encode back to the same
// bytes.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "ndi_wire.h"

namespace {

std::vector<uint8_t> encode(const ndiwire::Record &r) {
    const char *text = r.has_text ? r.text.c_str() : nullptr;
    switch (r.type) {
    case ndiwire::kHello:
        return ndiwire::encode_hello(r.bandwidth);
    case ndiwire::kTally:
        return ndiwire::encode_tally(r.program, r.preview);
    case ndiwire::kMetadata:
        return ndiwire::encode_metadata(r.timecode, r.text.data(), r.text.size());
    case ndiwire::kVideo:
        return ndiwire::encode_video(r.video, text, r.data.data(), r.data.size());
    case ndiwire::kAudio:
        return ndiwire::encode_audio(r.audio, text, r.data.data(), r.data.size());
    }
    return {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The first byte picks the piece size, as reads of a socket vary.
    const size_t piece = size ? 1 + data[0] % 97 : 1;
    ndiwire::RecordReader reader;
    std::vector<ndiwire::Record> recs;
    for (size_t at = size ? 1 : 0; at < size; at += piece) {
        const size_t n = std::min(piece, size - at);
        const bool ok = reader.feed(data + at, n, &recs);
        if (!ok) break;
    }
    // Texts with a zero inside do not come back whole from a C string.
    for (const ndiwire::Record &r : recs) {
        if (r.has_text && r.type != ndiwire::kMetadata && r.text.find('\0') != std::string::npos) continue;
        std::vector<uint8_t> again = encode(r);
        ndiwire::RecordReader back;
        std::vector<ndiwire::Record> out;
        if (!back.feed(again.data(), again.size(), &out) || out.size() != 1) std::abort();
        if (encode(out[0]) != again) std::abort();
    }
    ndiwire::Datagram d;
    if (ndiwire::parse_datagram(data, size, &d)) {
        std::vector<uint8_t> again = ndiwire::encode_datagram(d);
        if (again.size() != size) std::abort();
    }
    return 0;
}
