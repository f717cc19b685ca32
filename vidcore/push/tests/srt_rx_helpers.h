// What the receive path's tests share: a recorded frame, ffprobe's packets,
// and ffmpeg's elementary stream cut into the units the receive path hands on.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "media_helpers.h"
#include "srtcore_types.h"

namespace srt_rx_test {

using Bytes = std::vector<uint8_t>;

struct Got {
    SrtCoreFrame f;  // data points nowhere once the call is over
    Bytes data;
};

inline Got copy_frame(const SrtCoreFrame &f) {
    Got g{f, Bytes(f.data, f.data + f.size)};
    g.f.data = nullptr;
    return g;
}

struct ProbedPacket {
    int64_t pts;
    bool key;
};

inline std::vector<ProbedPacket> probe_packets(const std::string &file, const char *stream) {
    auto j = ffprobe_json({"-select_streams", stream, "-show_entries", "packet=pts,flags", file});
    std::vector<ProbedPacket> out;
    for (const auto &p : j["packets"])
        out.push_back({p.value("pts", (int64_t)-1), p.value("flags", std::string()).find('K') != std::string::npos});
    return out;
}

// ffmpeg's elementary stream cut into the units of its transport stream:
// its muxer opens every PES with a delimiter after a four-byte start code
// (ffmpeg's parser counts that start code's first zero to the unit before).
// The delimiters themselves are left out, as the receive path leaves them.
inline std::vector<Bytes> units_of(const Bytes &es, bool hevc) {
    std::vector<std::pair<size_t, size_t>> cuts;  // {unit start, delimiter length}
    for (size_t i = 0; i + 6 <= es.size(); ++i) {
        if (es[i] || es[i + 1] || es[i + 2] || es[i + 3] != 1) continue;
        if (hevc ? ((es[i + 4] >> 1) & 0x3F) == 35 : (es[i + 4] & 0x1F) == 9) cuts.push_back({i, hevc ? 7 : 6});
    }
    std::vector<Bytes> units;
    for (size_t k = 0; k < cuts.size(); ++k) {
        const size_t end = k + 1 < cuts.size() ? cuts[k + 1].first : es.size();
        units.emplace_back(es.begin() + (long)(cuts[k].first + cuts[k].second), es.begin() + (long)end);
    }
    return units;
}

}  // namespace srt_rx_test
