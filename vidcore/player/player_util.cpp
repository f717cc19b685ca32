// The players' small rules: ADTS headers, slice and picture kinds, what
// a log line may show of a URL, which files a client may open.
#include "mediaplayer.h"

#include "hostroot.h"

#include <climits>
#include <cstdlib>
#include <cstring>

void adts_header(uint8_t *buf, int profile, int frame_length, int sample_rate, int channels) {
    static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
    int index = 5;
    for (int i = 0; i < 13; ++i)
        if (kRates[i] == sample_rate)
            index = i;
    if (profile < 0 || profile > 3)
        profile = 1;
    buf[0] = 0xFF;
    buf[1] = 0xF1;
    buf[2] = uint8_t((profile << 6) | (index << 2) | ((channels >> 2) & 1));
    buf[3] = uint8_t(((channels & 3) << 6) | ((frame_length >> 11) & 3));
    buf[4] = uint8_t((frame_length >> 3) & 0xFF);
    buf[5] = uint8_t(((frame_length & 7) << 5) | 0x1F);
    buf[6] = 0xFC;
}

namespace {
struct BitReader {
    const uint8_t *d;
    int len, pos = 0;
    int bit() {
        if (pos >= len * 8)
            return -1;
        int b = (d[pos / 8] >> (7 - pos % 8)) & 1;
        ++pos;
        return b;
    }
};
// One unsigned Exp-Golomb code; -1 when the data ends first.
long bitreader_read_ue(BitReader &br) {
    int zeros = 0, b;
    while ((b = br.bit()) == 0)
        if (++zeros > 31)
            return -1;
    if (b < 0)
        return -1;
    long v = 1;
    for (int i = 0; i < zeros; ++i) {
        if ((b = br.bit()) < 0)
            return -1;
        v = (v << 1) | b;
    }
    return v - 1;
}
} // namespace

bool h264_is_b_slice(const uint8_t *d, int len) {
    int at;
    if (len >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 1)
        at = 4;
    else if (len >= 3 && d[0] == 0 && d[1] == 0 && d[2] == 1)
        at = 3;
    else
        return false;
    if (at >= len || (d[at] & 0x1F) != 1)
        return false;
    BitReader br{d + at + 1, len - at - 1};
    if (bitreader_read_ue(br) < 0)
        return false;
    long type = bitreader_read_ue(br);
    return type == 1 || type == 6;
}

bool hevc_is_irap(const uint8_t *d, int len) {
    for (int i = 0; i + 3 < len; ++i) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1)
            continue;
        int type = (d[i + 3] >> 1) & 0x3F;
        if (type >= 32)
            continue;
        return type >= 16 && type <= 23;
    }
    return false;
}

bool es_is_reference(const uint8_t *d, int len, bool h265) {
    // An H.265 picture of a sub-layer non-reference type may still be
    // predicted from by the pictures of a higher sub-layer, which only the
    // sequence's parameters tell: every H.265 packet counts as one.
    if (h265)
        return true;
    for (int i = 0; i + 3 < len; ++i) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1)
            continue;
        const uint8_t b = d[i + 3];
        const int type = b & 0x1F;
        if (type == 1 || type == 5)
            return (b >> 5 & 3) != 0;
    }
    return true;
}

std::string player_log_url(const std::string &url) { return player_mask_url(url, "****"); }

std::string player_mask_url(const std::string &url, const char *mask) {
    std::string s = url;
    auto scheme = s.find("://");
    if (scheme != std::string::npos) {
        auto start = scheme + 3;
        auto end = s.find_first_of("/?#", start);
        auto at = s.rfind('@', end == std::string::npos ? s.size() : end);
        if (at != std::string::npos && at >= start)
            s.replace(start, at - start, mask);
    }
    for (size_t pos = 0; (pos = s.find("passphrase=", pos)) != std::string::npos;) {
        pos += strlen("passphrase=");
        auto end = s.find_first_of("&# ", pos);
        if (end == std::string::npos)
            end = s.size();
        if (end > pos) {
            s.replace(pos, end - pos, mask);
            pos += strlen(mask);
        }
    }
    return s;
}

std::string player_file_path(const std::string &path) {
    if (path.empty() || path[0] != '/')
        return {};
    char real[PATH_MAX];
    const std::string mapped = fs_path(path);
    if (!realpath(mapped.c_str(), real))
        return {};
    const std::string r = real;
    for (const char *top : {"/mnt", "/tmp"}) {
        char base[PATH_MAX];
        if (!realpath(fs_path(top).c_str(), base))
            continue;
        const std::string b = std::string(base) + "/";
        if (r.compare(0, b.size(), b) == 0)
            return r;
    }
    return {};
}
