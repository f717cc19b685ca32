/*
 * Cuts encoded frames into 188-byte transport-stream packets and passes them to the sink.
 * ts_muxer_write_frame decides whether the PAT and PMT go first, then builds packet after packet:
 * ts_muxer_put_header starts a blank one, the other put functions append at fill, and emit hands
 * it over. They all share the single buffer in TsMuxer, so a packet must be emitted before the
 * next header is begun. Stuffing comes before the payload, so its size is worked out before the
 * payload is written.
 */
#include "ts_muxer.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr uint16_t kPatPid = 0x0000;
constexpr uint16_t kPmtPid = 0x1000;
constexpr int kTsSize = 188;
constexpr int kPayloadMax = 184;

const uint8_t kH264Aud[] = {0x00, 0x00, 0x00, 0x01, 0x09, 0xF0};
const uint8_t kH265Aud[] = {0x00, 0x00, 0x00, 0x01, 0x46, 0x01, 0x50};

// Entry i is the remainder of the single byte i after eight shift-and-XOR steps, top bit first;
// entry 1 comes out as the polynomial itself. crc32_mpeg2 can then advance a whole byte per
// lookup.
struct CrcTable {
    uint32_t t[256];
    CrcTable() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i << 24;
            for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
            t[i] = c;
        }
    }
};
const CrcTable kCrc;

void put_byte(TsMuxer *m, uint8_t b) {
    // Bytes past the end of the packet are dropped, so fill cannot exceed 188.
    if (m->fill < kTsSize) m->packet[m->fill++] = b;
}

void put_bytes(TsMuxer *m, const uint8_t *p, int n) {
    if (n <= 0) return;
    // Clamped to the room left; the excess is lost, so callers size their pieces beforehand.
    if (n > kTsSize - m->fill) n = kTsSize - m->fill;
    memcpy(m->packet + m->fill, p, (size_t)n);
    m->fill += n;
}

void put_crc(TsMuxer *m, int from) {
    // Computed before the first put_byte, because appending the CRC moves fill.
    uint32_t crc = crc32_mpeg2(m->packet + from, (size_t)(m->fill - from));
    put_byte(m, (uint8_t)(crc >> 24));
    put_byte(m, (uint8_t)(crc >> 16));
    put_byte(m, (uint8_t)(crc >> 8));
    put_byte(m, (uint8_t)crc);
}

void emit(TsMuxer *m) {
    if (m->sink) m->sink(m->packet, kTsSize, m->packet_index);
    // The index advances even without a sink, since ts_muxer_write_frame derives its return value
    // from it.
    m->packet_index++;
}

// A PSI packet: header, section, 0xFF to the end (fill keeps the section's end
// so the caller can print what was written).
void write_psi_packet(TsMuxer *m, bool pat, bool print) {
    ts_muxer_put_header(m, 0, pat ? kPatPid : kPmtPid, 1, 1);
    if (pat)
        ts_muxer_put_pat(m);
    else
        ts_muxer_put_pmt(m);
    // The PAT ends at fill 21 (4 header, 1 pointer, 12 section and 4 CRC bytes), leaving 167 bytes
    // of padding.
    memset(m->packet + m->fill, 0xFF, (size_t)(kTsSize - m->fill));
    if (print) {
        printf("%s", pat ? "PAT buf:" : "PMT buf:");
        for (int i = 0; i < m->fill; ++i) printf(" %.2X", m->packet[i]);
        printf("\n");
    }
    emit(m);
}

// Spreads 33 bits over five bytes as 3, 8, 7, 8 and 7 bits, with a marker bit of 1 closing the
// first, third and fifth. A pts of 90000 (0x15F90) becomes 21 00 05 BF 21.
void put_pts(TsMuxer *m, int64_t pts) {
    uint64_t p = (uint64_t)pts & 0x1FFFFFFFFULL;
    put_byte(m, (uint8_t)(0x21 | ((p >> 30) & 0x07) << 1));
    put_byte(m, (uint8_t)(p >> 22));
    put_byte(m, (uint8_t)((((p >> 15) & 0x7F) << 1) | 1));
    put_byte(m, (uint8_t)(p >> 7));
    put_byte(m, (uint8_t)(((p & 0x7F) << 1) | 1));
}

// Must match what ts_muxer_put_pes_header writes, access unit delimiter included: 14 bytes for
// AAC, 20 for H.264, 21 for H.265. A mismatch would make the packet too long or too short.
int pes_header_length(int codec) {
    if (codec == TS_CODEC_H264) return 14 + (int)sizeof(kH264Aud);
    if (codec == TS_CODEC_H265) return 14 + (int)sizeof(kH265Aud);
    return 14;
}

// Adaptation field of s bytes in total (length byte included): only stuffing.
void put_stuffing_af(TsMuxer *m, int s) {
    // The length byte does not count itself. With s = 1 it is 0 and stands alone; with s = 5 the
    // field is 04 00 FF FF FF. Callers pass at least 1.
    put_byte(m, (uint8_t)(s - 1));
    if (s >= 2) {
        put_byte(m, 0x00);
        for (int i = 0; i < s - 2; ++i) put_byte(m, 0xFF);
    }
}

}  // namespace

uint32_t crc32_mpeg2(const uint8_t *data, size_t len) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < len; ++i) crc = (crc << 8) ^ kCrc.t[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

// Consumes a continuity counter value for the codec's stream, so call it once per emitted packet.
// The old value goes into the packet and the stored one wraps from 15 to 0.
void ts_muxer_put_header(TsMuxer *m, int codec, uint16_t pid, int payload_unit_start,
                         int adaptation_field_control) {
    memset(m->packet, 0, sizeof(m->packet));
    m->fill = 0;
    uint8_t cc = 0;
    // PAT and PMT always go out with counter 0; the elementary streams count.
    if (pid != kPatPid && pid != kPmtPid) {
        if (codec == TS_CODEC_AAC) {
            cc = m->audio_cc;
            m->audio_cc = (uint8_t)((m->audio_cc + 1) & 0x0F);
        } else if (codec == TS_CODEC_H264 || codec == TS_CODEC_H265) {
            cc = m->video_cc;
            m->video_cc = (uint8_t)((m->video_cc + 1) & 0x0F);
        }
    }
    put_byte(m, 0x47);
    put_byte(m, (uint8_t)((payload_unit_start ? 0x40 : 0) | ((pid >> 8) & 0x1F)));
    put_byte(m, (uint8_t)(pid & 0xFF));
    put_byte(m, (uint8_t)(((adaptation_field_control & 3) << 4) | (cc & 0x0F)));
}

void ts_muxer_put_pat(TsMuxer *m) {
    put_byte(m, 0x00);  // pointer_field
    // The CRC covers the section from its table id, not the pointer field before it.
    int start = m->fill;
    const uint8_t sec[] = {0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00,
                           0x00, 0x01, (uint8_t)(0xE0 | (kPmtPid >> 8)), (uint8_t)(kPmtPid & 0xFF)};
    put_bytes(m, sec, sizeof(sec));
    put_crc(m, start);
}

void ts_muxer_put_pmt(TsMuxer *m) {
    int streams = (m->video_stream_type ? 1 : 0) + (m->audio_stream_type ? 1 : 0);
    put_byte(m, 0x00);  // pointer_field
    int start = m->fill;
    // The third byte is the section length: 9 bytes after it, 5 per stream and 4 of CRC, so 23 for
    // two streams.
    const uint8_t head[] = {0x02, 0xB0, (uint8_t)(13 + 5 * streams), 0x00, 0x01, 0xC1, 0x00, 0x00,
                            0xE1, 0x00, 0xF0, 0x00};
    put_bytes(m, head, sizeof(head));
    // The first entry gets PID 0x0100 and a second one 0x0101, matching the PIDs assigned in
    // ts_muxer_write_psi; change both together.
    uint8_t first = m->video_stream_type ? m->video_stream_type : m->audio_stream_type;
    if (first) {
        const uint8_t e[] = {first, 0xE1, 0x00, 0xF0, 0x00};
        put_bytes(m, e, sizeof(e));
    }
    if (streams == 2) {
        const uint8_t e[] = {0x0F, 0xE1, 0x01, 0xF0, 0x00};
        put_bytes(m, e, sizeof(e));
    }
    put_crc(m, start);
}

int ts_muxer_put_pes_header(TsMuxer *m, int codec, int64_t pts, int32_t frame_length) {
    const int start = m->fill;
    put_byte(m, 0x00);
    put_byte(m, 0x00);
    put_byte(m, 0x01);
    if (codec == TS_CODEC_AAC) {
        put_byte(m, 0xC0);
        // 16-bit field: a frame too long for it is written as unbounded (0)
        // rather than as a wrapped, wrong length.
        uint32_t len = (uint32_t)frame_length + 8;
        if (len > 0xFFFF) len = 0;
        put_byte(m, (uint8_t)(len >> 8));
        put_byte(m, (uint8_t)len);
    } else {
        put_byte(m, 0xE0);
        put_byte(m, 0x00);
        put_byte(m, 0x00);
    }
    put_byte(m, 0x80);
    put_byte(m, 0x80);
    put_byte(m, 0x05);
    put_pts(m, pts);
    if (codec == TS_CODEC_H264)
        put_bytes(m, kH264Aud, sizeof(kH264Aud));
    else if (codec == TS_CODEC_H265)
        put_bytes(m, kH265Aud, sizeof(kH265Aud));
    return m->fill - start;
}

TsMuxer *ts_muxer_create(int audio_codec, int video_codec, int psi_every_key, TsPacketSink sink) {
    // The parentheses zero the fields, so counters, flags and stream types start at 0.
    TsMuxer *m = new (std::nothrow) TsMuxer();
    if (!m) return nullptr;
    m->psi_every_key = psi_every_key ? 1 : 0;
    m->sink = std::move(sink);
    // The sink already receives a PAT and a PMT here, before the caller has the muxer pointer.
    ts_muxer_write_psi(m, audio_codec, video_codec);
    return m;
}

void ts_muxer_write_psi(TsMuxer *m, int audio_codec, int video_codec) {
    if (!m) return;
    // An unrecognised codec leaves the stored type as it was, so a later call can add a stream but
    // not remove one.
    if (audio_codec == TS_CODEC_AAC) m->audio_stream_type = 0x0F;
    if (video_codec == TS_CODEC_H264)
        m->video_stream_type = 0x1B;
    else if (video_codec == TS_CODEC_H265)
        m->video_stream_type = 0x24;
    printf("gen video=0x%x,audio=0x%x \n", m->video_stream_type, m->audio_stream_type);
    if (m->video_stream_type) {
        m->video_pid = 0x0100;
        if (m->audio_stream_type) m->audio_pid = 0x0101;
    } else {
        m->audio_pid = 0x0100;
    }
    write_psi_packet(m, true, false);
    write_psi_packet(m, false, false);
}

int ts_muxer_write_frame(TsMuxer *m, const TsMuxFrame *f) {
    if (!m || !f) return 0;
    const int codec = f->codec;
    const bool is_video = codec == TS_CODEC_H264 || codec == TS_CODEC_H265;
    // A frame the program does not declare, or without bytes, would make a
    // stream no receiver can map; it is not written.
    if (is_video ? !m->video_stream_type : (codec != TS_CODEC_AAC || !m->audio_stream_type)) return 0;
    // A length of 0 passes and yields one packet holding just the PES header and stuffing.
    if (f->length < 0 || (f->length > 0 && !f->data)) return 0;

    // Taken before the tables are written, so the returned count includes them.
    const int before = m->packet_index;
    if (m->video_stream_type) {
        if (f->key == 1 && (!m->psi_sent || m->psi_every_key)) {
            m->psi_sent = 1;
            m->psi_insertions++;
            write_psi_packet(m, true, true);
            write_psi_packet(m, false, true);
        }
    } else {
        // Without video there are no key frames to wait for, so the tables precede frames 0, 200,
        // 400 and so on.
        if (m->audio_frame_count % 200 == 0) {
            write_psi_packet(m, true, false);
            write_psi_packet(m, false, false);
        }
        m->audio_frame_count = (m->audio_frame_count + 1) % 200;
    }

    const uint16_t pid = is_video ? m->video_pid : m->audio_pid;
    const int H = pes_header_length(codec);
    const int N = f->length;
    const uint8_t *p = f->data;

    // The whole frame fits with at least one byte to spare for the adaptation field. For AAC that
    // means up to 169 bytes; 170 fill a packet exactly and take the path below.
    if (N < kPayloadMax - H) {
        ts_muxer_put_header(m, codec, pid, 1, 3);
        put_stuffing_af(m, kPayloadMax - H - N);
        ts_muxer_put_pes_header(m, codec, f->pts, N);
        put_bytes(m, p, N);
        emit(m);
        return m->packet_index - before;
    }

    ts_muxer_put_header(m, codec, pid, 1, 1);
    ts_muxer_put_pes_header(m, codec, f->pts, N);
    put_bytes(m, p, kPayloadMax - H);
    emit(m);
    int off = kPayloadMax - H;
    // A 1000-byte AAC frame puts 170 bytes in the first packet and leaves 830: four full packets,
    // then T = 94 behind 90 bytes of stuffing, six packets in all.
    int R = N - off;
    for (int i = 0; i < R / kPayloadMax; ++i) {
        ts_muxer_put_header(m, codec, pid, 0, 1);
        put_bytes(m, p + off, kPayloadMax);
        off += kPayloadMax;
        emit(m);
    }
    const int T = R % kPayloadMax;
    if (T == 183) {
        // A 1-byte adaptation field cannot carry 183 bytes plus stuffing
        // flags, so the tail goes out as 182 + 1.
        ts_muxer_put_header(m, codec, pid, 0, 3);
        put_stuffing_af(m, 2);
        put_bytes(m, p + off, 182);
        off += 182;
        emit(m);
        ts_muxer_put_header(m, codec, pid, 0, 3);
        put_stuffing_af(m, 183);
        put_bytes(m, p + off, 1);
        emit(m);
    } else if (T > 0) {
        ts_muxer_put_header(m, codec, pid, 0, 3);
        // T is 1 to 182 here, so the field is 2 to 183 bytes and has room for its flags byte.
        put_stuffing_af(m, kPayloadMax - T);
        put_bytes(m, p + off, T);
        emit(m);
    }
    return m->packet_index - before;
}

int ts_muxer_destroy(TsMuxer *m) {
    // No data is pending at this point, as frames are emitted in full before ts_muxer_write_frame
    // returns; a null pointer is accepted.
    delete m;
    return 0;
}
