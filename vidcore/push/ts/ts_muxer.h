// The transport-stream multiplexer of the SRT sending sockets: one program,
// at most one video stream (H.264 or H.265) and one AAC/ADTS audio stream.
// Every frame becomes one PES packet with a PTS; each finished 188-byte
// packet goes to the sink at once, straight from the muxer's own buffer.
#pragma once

#include <cstdint>
#include <functional>

// (packet bytes, valid during the call only; size, always 188; packet index)
using TsPacketSink = std::function<void(const uint8_t *, int, int32_t)>;

enum {
    TS_CODEC_AAC = 1,
    TS_CODEC_H264 = 2,
    TS_CODEC_H265 = 3,
};

// One encoded frame handed to the muxer; read during the call only.
struct TsMuxFrame {
    const uint8_t *data;
    int32_t length;
    int64_t pts;    // 90 kHz; the low 33 bits are written
    int32_t key;    // 1 for a key frame
    int32_t codec;  // TS_CODEC_*
};

struct TsMuxer {
    uint8_t packet[188];
    int32_t fill;
    uint8_t audio_stream_type;  // 0 none, 0x0F AAC/ADTS
    uint8_t video_stream_type;  // 0 none, 0x1B H.264, 0x24 H.265
    int32_t psi_insertions;
    int32_t audio_frame_count;
    uint8_t video_cc;
    uint8_t audio_cc;
    uint16_t video_pid;
    uint16_t audio_pid;
    int32_t packet_index;
    TsPacketSink sink;
    uint8_t psi_sent;
    uint8_t psi_every_key;
};

TsMuxer *ts_muxer_create(int audio_codec, int video_codec, int psi_every_key, TsPacketSink sink);
void ts_muxer_write_psi(TsMuxer *m, int audio_codec, int video_codec);
int ts_muxer_write_frame(TsMuxer *m, const TsMuxFrame *frame);
int ts_muxer_destroy(TsMuxer *m);

// CRC-32/MPEG-2 (poly 0x04C11DB7, init 0xFFFFFFFF, no reflection, no final XOR).
uint32_t crc32_mpeg2(const uint8_t *data, size_t len);

// Building blocks, exposed for the tests.
void ts_muxer_put_header(TsMuxer *m, int codec, uint16_t pid, int payload_unit_start,
                         int adaptation_field_control);
void ts_muxer_put_pat(TsMuxer *m);
void ts_muxer_put_pmt(TsMuxer *m);
int ts_muxer_put_pes_header(TsMuxer *m, int codec, int64_t pts, int32_t frame_length);
