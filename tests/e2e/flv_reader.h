// A small FLV reader for the tests of the RTMP push: the tags of a file as
// nginx records them or rtmpdump saves them, onMetaData's numbers, and
// HEVC video (classic codec 12 or Enhanced RTMP) turned into Annex B for
// readers that take neither form.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace e2e {

struct FlvTag {
    int type = 0;        // 8 audio, 9 video, 18 script data
    uint32_t time = 0;   // ms, with the extended byte
    std::vector<uint8_t> body;
};

// Every whole tag of the file (a cut-off last one is left out).
inline std::vector<FlvTag> flv_tags(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<FlvTag> out;
    if (d.size() < 13 || memcmp(d.data(), "FLV", 3) != 0)
        return out;
    size_t at = (size_t(d[5]) << 24 | size_t(d[6]) << 16 | size_t(d[7]) << 8 | d[8]) + 4;
    while (at + 11 <= d.size()) {
        FlvTag t;
        t.type = d[at] & 0x1F;
        size_t size = size_t(d[at + 1]) << 16 | size_t(d[at + 2]) << 8 | d[at + 3];
        t.time = uint32_t(d[at + 7]) << 24 | uint32_t(d[at + 4]) << 16 | uint32_t(d[at + 5]) << 8 | d[at + 6];
        if (at + 11 + size > d.size())
            break;
        t.body.assign(d.begin() + long(at + 11), d.begin() + long(at + 11 + size));
        out.push_back(std::move(t));
        at += 11 + size + 4;
    }
    return out;
}

// The numbers (and booleans as 0/1) of an onMetaData script tag; empty
// for any other tag.
inline std::map<std::string, double> flv_metadata(const FlvTag &t) {
    std::map<std::string, double> out;
    const std::vector<uint8_t> &b = t.body;
    size_t i = 0;
    auto str = [&](std::string *s) {
        if (i + 2 > b.size())
            return false;
        size_t n = size_t(b[i]) << 8 | b[i + 1];
        if (i + 2 + n > b.size())
            return false;
        s->assign(b.begin() + long(i + 2), b.begin() + long(i + 2 + n));
        i += 2 + n;
        return true;
    };
    std::string s;
    if (t.type != 18 || b.empty() || b[i++] != 2 || !str(&s))
        return out;
    if (s == "@setDataFrame" && (i >= b.size() || b[i++] != 2 || !str(&s)))
        return out;
    if (s != "onMetaData" || i >= b.size())
        return out;
    uint8_t marker = b[i++];
    if (marker == 8)
        i += 4;
    else if (marker != 3)
        return out;
    while (i < b.size()) {
        std::string name;
        if (!str(&name) || i >= b.size())
            break;
        uint8_t m = b[i++];
        if (name.empty() && m == 9)
            break;
        if (m == 0 && i + 8 <= b.size()) {
            uint64_t bits = 0;
            for (int k = 0; k < 8; ++k)
                bits = bits << 8 | b[i++];
            double v;
            memcpy(&v, &bits, 8);
            out[name] = v;
        } else if (m == 1 && i < b.size()) {
            out[name] = b[i++];
        } else if (m == 2) {
            std::string skip;
            if (!str(&skip))
                break;
        } else {
            break; // a type we do not need: stop here
        }
    }
    return out;
}

// What one video tag is.
struct FlvVideo {
    bool hevc = false, enhanced = false, sequence_header = false, key = false;
    size_t payload = 0; // where the record or the length-prefixed units start
};

inline FlvVideo flv_video(const FlvTag &t) {
    FlvVideo v;
    if (t.type != 9 || t.body.size() < 5)
        return v;
    const uint8_t b0 = t.body[0];
    if (b0 & 0x80) {
        v.enhanced = true;
        v.hevc = memcmp(t.body.data() + 1, "hvc1", 4) == 0;
        v.key = ((b0 >> 4) & 7) == 1;
        v.sequence_header = (b0 & 0x0F) == 0;
        v.payload = (b0 & 0x0F) == 1 ? 8 : 5; // CodedFrames carries a composition time
    } else {
        v.hevc = (b0 & 0x0F) == 12;
        v.key = (b0 >> 4) == 1;
        v.sequence_header = t.body[1] == 0;
        v.payload = 5;
    }
    return v;
}

// The HEVC video of the tags as an Annex B stream (parameter sets from the
// first sequence header before the first key frame); the first sequence
// header's record goes to *record.
inline std::vector<uint8_t> flv_hevc_annexb(const std::vector<FlvTag> &tags, std::vector<uint8_t> *record) {
    std::vector<uint8_t> out;
    const uint8_t sc[4] = {0, 0, 0, 1};
    for (const FlvTag &t : tags) {
        FlvVideo v = flv_video(t);
        if (!v.hevc)
            continue;
        const std::vector<uint8_t> &b = t.body;
        size_t i = v.payload;
        if (v.sequence_header) {
            if (!record->empty() || i + 23 > b.size())
                continue;
            record->assign(b.begin() + long(i), b.end());
            int arrays = b[i + 22];
            i += 23;
            for (int a = 0; a < arrays && i + 3 <= b.size(); ++a) {
                int count = b[i + 1] << 8 | b[i + 2];
                i += 3;
                for (int n = 0; n < count && i + 2 <= b.size(); ++n) {
                    size_t len = size_t(b[i]) << 8 | b[i + 1];
                    i += 2;
                    if (i + len > b.size())
                        break;
                    out.insert(out.end(), sc, sc + 4);
                    out.insert(out.end(), b.begin() + long(i), b.begin() + long(i + len));
                    i += len;
                }
            }
            continue;
        }
        while (i + 4 <= b.size()) {
            size_t len = size_t(b[i]) << 24 | size_t(b[i + 1]) << 16 | size_t(b[i + 2]) << 8 | b[i + 3];
            i += 4;
            if (i + len > b.size())
                break;
            out.insert(out.end(), sc, sc + 4);
            out.insert(out.end(), b.begin() + long(i), b.begin() + long(i + len));
            i += len;
        }
    }
    return out;
}

} // namespace e2e
