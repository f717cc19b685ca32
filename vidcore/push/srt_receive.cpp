// The receive path of the SRT core: the demultiplexer's payloads are gathered
// into whole PES packets per stream type, classified, and handed to the
// owner's sink as SrtCoreFrame records once the video's size and frame rate
// are known. Everything here comes from the network: lengths are bounded and
// nothing is read outside the gathered bytes.
#include "srt_receive.h"

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "ts/sps_parser.h"
#include "srt_receive_test.h"
#include "ts/ts_demux.h"

namespace {

constexpr int kTypeH265 = 0x24;
constexpr int kTypeH264 = 0x1B;
constexpr int kTypeAac = 0x0F;

// Classes of a unit's first NAL unit (see h264_nal_class / hevc_nal_class).
constexpr int kAvcSlice = 0x61, kAvcIdr = 0x65, kAvcSps = 0x67, kAvcPps = 0x68;  // any other: SEI (0x06)
constexpr int kHevcPicture = 0x02, kHevcKey = 0x26, kHevcVps = 0x40, kHevcSps = 0x42, kHevcPps = 0x44;

constexpr size_t kTimeQueueMax = 120;
constexpr size_t kEstimateQueueMax = 30;
constexpr int64_t kSettleNs = 4999999999LL;

const int kAacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

}  // namespace

// The parts of a receiver's state: types of the whole program, as SrtRx is.
struct SrtRxPesBuffer {
    std::vector<uint8_t> data;
    bool opened = false;    // a unit start (with its PES header) began what is gathered
    bool oversize = false;  // the PES outgrew the cap; the rest of it is ignored
    uint8_t stream_id = 0;
    int64_t pts = 0;
    // Kept between packets: a PES header without a PTS leaves the previous one.
    TsPesPacket pes{};
};

struct SrtRxVideoInfo {
    int width = -1;
    int height = -1;
    float fps = -1.0f;
    bool estimating = false;
    bool known = false;
};

struct SrtRxFpsEstimator {
    std::deque<std::pair<int64_t, int64_t>> times;  // {PTS, arrival ns}
    std::deque<int> estimates;
    int64_t start_ns = 0;
    bool window_full = false;
};

namespace {

int64_t monotonic_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

struct SrtRx {
    // Serialises every call: the decoder listener resets from its accept
    // thread while its receive thread feeds. The sink runs under it, so a
    // sink must not call back into this state.
    std::mutex mu;
    SrtRxSink sink;
    ts_stream_t *demux = nullptr;
    SrtRxPesBuffer pes[3];  // H.265, H.264, AAC
    SrtRxVideoInfo info;
    SrtRxFpsEstimator est;
    SrtRxClock clock = monotonic_ns;
    uint64_t oversize_drops = 0;
    // The tail of the last feed that did not make a whole transport packet
    // (the demultiplexer drops partial packets); always under 188 bytes.
    std::vector<uint8_t> carry;
};

void srt_demux_log(void *data, int level, const char *fmt, ...);
static void srt_on_es_packet(void *data, const TsPayload *payload, int stream_type);

namespace {

ts_stream_t *new_demux(SrtRx *rx) { return ts_stream_create(0, srt_demux_log, rx, srt_on_es_packet, rx); }

void dump_head(const uint8_t *p, size_t len) {
    const size_t n = len < 30 ? len : 30;
    for (size_t i = 0; i < n; ++i) printf("0x%.2x,", p[i]);
    printf("\n");
}

// Length of a leading start code (3 or 4 bytes) with at least one byte after
// it, else 0.
int start_code_length(const uint8_t *p, size_t len) {
    if (len > 3 && has_start_code3(p)) return 3;
    if (len > 4 && has_start_code4(p)) return 4;
    return 0;
}

// The parameter-set table of the parser leaves out the picture types an
// ordinary H.265 stream is made of (TRAIL_N, the leading pictures, CRA and
// BLA); they are taken here: 0-9 are pictures, 16-21 key pictures.
int hevc_rx_class(const uint8_t *p, size_t len) {
    const int cls = hevc_nal_class(p, (int)len);
    if (cls != -1) return cls;
    const int sc = start_code_length(p, len);
    if (sc == 0) return -1;
    const int t = (p[sc] >> 1) & 0x3F;
    if (t <= 9) return kHevcPicture;
    if (t >= 16 && t <= 21) return kHevcKey;
    return -1;
}

// Cuts a unit at every 00 00 01 and calls visit(piece, length) for each piece
// but the last (the picture data, never a parameter set). A four-byte start
// code leaves its first zero at the end of the piece before it.
template <typename Visit>
void for_each_leading_piece(const uint8_t *p, size_t len, Visit visit) {
    size_t prev = 0;
    for (size_t i = 0; i + 4 <= len; ++i) {
        if (!has_start_code3(p + i)) continue;
        if (i > prev && !visit(p + prev, i - prev)) return;
        prev = i;
        i += 2;
    }
}

void estimator_reset(SrtRxFpsEstimator &est) {
    est.times.clear();
    est.estimates.clear();
    est.start_ns = 0;
    est.window_full = false;
}

// Learns the picture size and frame rate from the parameter sets of a key
// unit; without a frame rate there, measures the arrival rate of units.
void estimator_step(SrtRx *rx, const uint8_t *p, size_t len, bool key, bool hevc, int64_t pts) {
    SrtRxVideoInfo &info = rx->info;
    SrtRxFpsEstimator &est = rx->est;
    const int64_t now = rx->clock();
    if (key) {
        int width = 0, height = 0;
        float fps = 0.0f;
        int parsed = 0;
        if (hevc) {
            std::vector<uint8_t> vps, sps;
            for_each_leading_piece(p, len, [&](const uint8_t *piece, size_t n) {
                const int cls = hevc_nal_class(piece, (int)n);
                if (cls == kHevcVps) append_if_absent(vps, piece, n);
                if (cls == kHevcSps) append_if_absent(sps, piece, n);
                return true;
            });
            if (vps.size() > 3 && sps.size() > 3)
                parsed = hevc_stream_geometry(vps.data() + 3, (int)vps.size() - 3, sps.data() + 3,
                                              (int)sps.size() - 3, &width, &height, &fps);
        } else {
            for_each_leading_piece(p, len, [&](const uint8_t *piece, size_t n) {
                if (n <= 3 || h264_nal_class(piece, (int)n) != kAvcSps) return true;
                parsed = h264_stream_geometry(piece + 3, (int)n - 3, &width, &height, &fps);
                return false;
            });
        }
        if (parsed) {
            if (width > 0) info.width = width;
            if (height > 0) info.height = height;
        }
        if (parsed && width > 0 && height > 0 && fps > 0.0f) {
            info.fps = fps;
            info.known = true;
            info.estimating = false;
            return;
        }
        if (!info.estimating) {
            info.estimating = true;
            estimator_reset(est);
            est.start_ns = now;
        }
    }
    if (!info.estimating) return;

    est.times.emplace_back(pts, now);
    if (est.times.size() > kTimeQueueMax) {
        est.times.pop_front();
        if (!est.window_full) {
            est.window_full = true;
            est.start_ns = now;
        }
    }
    if (est.times.size() < 2 || !est.window_full) return;
    const int64_t elapsed_ms = (est.times.back().second - est.times.front().second) / 1000000;
    // Units that all arrived within one millisecond (or a clock that stood
    // still) give no rate.
    if (elapsed_ms <= 0) return;
    const double rate = (double)(est.times.size() - 1) * 1000.0 / (double)elapsed_ms;
    if (!(rate < 1e6)) return;
    est.estimates.push_back((int)std::lround(rate));
    if (est.estimates.size() > kEstimateQueueMax) est.estimates.pop_front();
    double sum = 0;
    for (int e : est.estimates) sum += e;
    const int average = (int)std::lround(sum / (double)est.estimates.size());
    if (est.estimates.size() != kEstimateQueueMax || now - est.start_ns <= kSettleNs) return;
    for (int e : est.estimates)
        if (e - average > 1 || average - e > 1) return;
    info.fps = (float)average;
    info.estimating = false;
    info.known = true;
}

void deliver_video(SrtRx *rx, const uint8_t *p, size_t len, int cls, int64_t pts, bool hevc) {
    const int key_class = hevc ? kHevcKey : kAvcIdr;
    if (!rx->info.known) {
        estimator_step(rx, p, len, cls == key_class, hevc, pts);
        return;
    }
    const SrtRxVideoInfo &info = rx->info;
    if (!(info.fps > 0.0f)) return;
    if (hevc && (info.width <= 0 || info.height <= 0)) return;
    if (!rx->sink) return;
    SrtCoreFrame f;
    if (hevc)
        f.frame_type = cls == kHevcKey ? SRTCORE_FRAME_H265_KEY : SRTCORE_FRAME_H265;
    else
        f.frame_type = cls == kAvcIdr ? SRTCORE_FRAME_H264_KEY
                       : cls == kAvcSlice ? SRTCORE_FRAME_H264
                                          : SRTCORE_FRAME_H264_SEI;
    f.data = p;
    f.size = (int32_t)len;
    f.width = info.width;
    f.height = info.height;
    f.fps = (int32_t)info.fps;
    f.pts = pts;
    rx->sink(f);
}

void srt_rx_avc(SrtRx *rx, const uint8_t *p, size_t len, int64_t pts) {
    if (len > 6 && h264_is_aud(p, (int)len)) {
        p += 6;
        len -= 6;
    }
    int cls = h264_nal_class(p, (int)len);
    if (cls == -1) {
        printf("AVC NALU类型不确定,不发送!,nalu_size=%d \n", (int)len);
        printf("NALU data数据:");
        dump_head(p, len);
        return;
    }
    if (cls == kAvcSps || cls == kAvcPps) cls = kAvcIdr;
    deliver_video(rx, p, len, cls, pts, false);
}

void srt_rx_hevc(SrtRx *rx, const uint8_t *p, size_t len, int64_t pts) {
    // A muxer may open every access unit with a delimiter (type 35): two
    // header bytes and one of picture type after the start code.
    const int sc = start_code_length(p, len);
    if (sc && ((p[sc] >> 1) & 0x3F) == 35 && len > (size_t)sc + 3) {
        p += sc + 3;
        len -= sc + 3;
    }
    int cls = hevc_rx_class(p, len);
    if (cls == -1) {
        printf("HEVC NALU类型不确定,不发送!,data_length=%d \n", (int)len);
        printf("data数据:");
        dump_head(p, len);
        return;
    }
    if (cls == kHevcVps || cls == kHevcSps || cls == kHevcPps) cls = kHevcKey;
    deliver_video(rx, p, len, cls, pts, true);
}

void srt_rx_aac(SrtRx *rx, const uint8_t *p, size_t len, int64_t pts) {
    if (len <= 7) return;
    if (!adts_has_sync(p)) {
        printf("非法ADTS ");
        return;
    }
    AdtsHeader h{};
    if (adts_parse_header(p, (int)len, &h) < 0) return;
    // Indices 13-15 name no rate; a player cannot be told one.
    if (h.sampling_frequency_index > 12) return;
    if (!rx->sink || !rx->info.known) return;
    SrtCoreFrame f;
    f.frame_type = SRTCORE_FRAME_AAC;
    f.data = p;
    f.size = (int32_t)len;
    f.channels = (int32_t)h.channel_configuration;
    f.sample_rate = kAacRates[h.sampling_frequency_index];
    f.profile = (int32_t)h.profile;
    f.pts = pts;
    rx->sink(f);
}

void hand_on(SrtRx *rx, int stream_type, SrtRxPesBuffer &b) {
    if (b.data.empty()) return;
    if (!b.opened || b.oversize) return;
    const uint8_t want = stream_type == kTypeAac ? 0xC0 : 0xE0;
    if (b.stream_id != want) return;
    if (stream_type == kTypeH265)
        srt_rx_hevc(rx, b.data.data(), b.data.size(), b.pts);
    else if (stream_type == kTypeH264)
        srt_rx_avc(rx, b.data.data(), b.data.size(), b.pts);
    else
        srt_rx_aac(rx, b.data.data(), b.data.size(), b.pts);
}

void clear_buffer(SrtRxPesBuffer &b) {
    b.data.clear();
    b.opened = false;
    b.oversize = false;
}

}  // namespace

void srt_demux_log(void *, int level, const char *fmt, ...) {
    static const char *const names[] = {"ERROR", "WARNING", "INFO"};
    if (level < 0 || level > 2 || !fmt) return;
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    fprintf(stderr, "%s: %s", names[level], text);
}

static void srt_on_es_packet(void *data, const TsPayload *payload, int stream_type) {
    SrtRx *rx = static_cast<SrtRx *>(data);
    int slot;
    switch (stream_type) {
    case kTypeH265: slot = 0; break;
    case kTypeH264: slot = 1; break;
    case kTypeAac: slot = 2; break;
    default: return;
    }
    SrtRxPesBuffer &b = rx->pes[slot];
    if (ts_pes_unpack(payload, &b.pes, stream_type) < 0) return;
    if (payload->payload_unit_start) {
        hand_on(rx, stream_type, b);
        clear_buffer(b);
        b.opened = true;
        b.stream_id = b.pes.stream_id;
        b.pts = ts_pes_pts(&b.pes);
    }
    if (b.oversize) return;
    const size_t n = (size_t)b.pes.payload_length;
    if (b.data.size() + n > kSrtRxPesCap) {
        // Dropped whole: a PES this long is no frame of ours, and gathering
        // it would let a sender grow the buffer without end.
        ++rx->oversize_drops;
        fprintf(stderr, "srt receive: PES of stream type 0x%02x over %zu bytes dropped\n", stream_type,
                kSrtRxPesCap);
        b.oversize = true;
        b.data.clear();
        b.data.shrink_to_fit();
        return;
    }
    b.data.insert(b.data.end(), b.pes.payload, b.pes.payload + n);
}

SrtRx *srt_demux_create(SrtRxSink sink) {
    SrtRx *rx = new SrtRx;
    rx->sink = std::move(sink);
    rx->demux = new_demux(rx);
    return rx;
}

void srt_demux_feed(SrtRx *rx, const uint8_t *buf, int length) {
    if (!rx || !buf || length <= 0) return;
    std::lock_guard<std::mutex> lock(rx->mu);
    if (!rx->demux) return;
    // Messages of whole packets (the usual 1316 bytes) go through in place;
    // a feed cut inside a packet keeps its tail for the next one.
    const uint8_t *p = buf;
    size_t n = (size_t)length;
    std::vector<uint8_t> joined;
    if (!rx->carry.empty()) {
        joined.reserve(rx->carry.size() + n);
        joined.assign(rx->carry.begin(), rx->carry.end());
        joined.insert(joined.end(), buf, buf + n);
        rx->carry.clear();
        p = joined.data();
        n = joined.size();
    }
    const uint8_t *sync = static_cast<const uint8_t *>(memchr(p, 0x47, n));
    const size_t first = sync ? (size_t)(sync - p) : n;
    const size_t tail = (n - first) % 188;
    if (n - tail > 0) ts_stream_process(rx->demux, p, (int64_t)(n - tail), (int64_t)time(nullptr));
    rx->carry.assign(p + n - tail, p + n);
}

uint64_t srt_demux_drop_count(SrtRx *rx) {
    if (!rx) return 0;
    std::lock_guard<std::mutex> lock(rx->mu);
    return rx->demux ? (uint64_t)rx->demux->i_discontinuities : 0;
}

void srt_rx_reset(SrtRx *rx) {
    if (!rx) return;
    std::lock_guard<std::mutex> lock(rx->mu);
    rx->info = SrtRxVideoInfo();
    estimator_reset(rx->est);
    // A PES half-gathered from the old connection would be glued to the
    // first bytes of the new one: it goes.
    for (SrtRxPesBuffer &b : rx->pes) {
        clear_buffer(b);
        b.pes = TsPesPacket{};
    }
    rx->carry.clear();
    if (rx->demux) {
        ts_stream_destroy(rx->demux);
        rx->demux = new_demux(rx);
    }
}

void srt_demux_free(SrtRx *rx) {
    if (!rx) return;
    {
        std::lock_guard<std::mutex> lock(rx->mu);
        ts_stream_destroy(rx->demux);
        rx->demux = nullptr;
    }
    delete rx;
}

void srt_rx_set_clock(SrtRx *rx, SrtRxClock clock) {
    if (!rx) return;
    std::lock_guard<std::mutex> lock(rx->mu);
    rx->clock = clock ? std::move(clock) : SrtRxClock(monotonic_ns);
}

uint64_t srt_rx_oversize_drops(SrtRx *rx) {
    if (!rx) return 0;
    std::lock_guard<std::mutex> lock(rx->mu);
    return rx->oversize_drops;
}
