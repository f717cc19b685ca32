// The transport-stream demultiplexer of the SRT receive path: sync and
// continuity checks, PSI/SI tables through libdvbpsi (with a readable dump),
// and the payloads of the H.264, H.265 and AAC PIDs handed to a callback.
// Everything it reads comes from the network and is treated as hostile.
#pragma once

#include <cstdint>

struct dvbpsi_s;
typedef struct dvbpsi_s dvbpsi_t;

typedef void (*ts_log_cb)(void *data, int level, const char *fmt, ...);

struct TsPayload {
    int32_t payload_unit_start;
    uint8_t payload[184];
    int32_t payload_length;
};

typedef void (*ts_es_cb)(void *data, const TsPayload *payload, int stream_type);

struct ts_pid_t {
    int32_t i_pid;
    int32_t i_cc;  // last continuity_counter
    uint8_t b_seen;
    uint8_t b_transport_error_indicator;
    uint8_t b_payload_unit_start_indicator;
    uint8_t b_transport_priority;
    uint8_t i_transport_scrambling_control;
    uint8_t b_adaptation_field;
    uint8_t b_discontinuity_indicator;
    uint8_t b_random_access_indicator;
    uint8_t b_elementary_stream_priority_indicator;
    uint8_t b_transport_private_data_flag;
    uint8_t b_splicing_point_flag;
    int8_t i_splice_countdown;
    uint8_t i_seamless_splice_type;
    uint8_t i_transport_private_data_length;
    uint8_t b_opcr;  // never set
    uint8_t b_pcr;   // this PID carries a program's PCR (from the PMT)
    int64_t i_pcr;   // microseconds
    uint8_t b_adaptation_field_extension;
    int32_t i_extension_length;
    uint8_t b_ltw;
    uint8_t b_ltw_valid;
    uint16_t i_ltw_offset;
    uint8_t b_piecewise_rate;
    int32_t i_piecewise_rate;
    uint8_t b_seamless_splice;
    int64_t i_packets;
    int64_t i_first_pcr, i_prev_pcr, i_last_pcr;
    int64_t i_prev_received, i_received;
};

struct ts_pmt_t {
    dvbpsi_t *handle;
    int32_t i_number;  // program_number
    int32_t i_version;
    ts_pid_t *pid_pmt;
    ts_pid_t *pid_pcr;
    ts_pmt_t *p_next;
    struct ts_stream_t *stream;
};

struct ts_atsc_eit_t {
    dvbpsi_t *handle;
    int32_t i_pid;
    ts_pid_t *pid;
    ts_atsc_eit_t *p_next;
};

struct ts_stream_t {
    dvbpsi_t *pat_handle;
    int32_t pat_version, pat_ts_id;
    ts_pid_t *pat_pid;
    int32_t pmt_count;
    ts_pmt_t *pmt_list;
    dvbpsi_t *cat_handle;
    int32_t cat_version;
    ts_pid_t *cat_pid;
    dvbpsi_t *rst_handle;
    ts_pid_t *rst_pid;
    dvbpsi_t *sdt_handle;
    ts_pid_t *sdt_pid;
    dvbpsi_t *eit_handle;
    ts_pid_t *eit_pid;
    dvbpsi_t *tdt_handle;
    ts_pid_t *tdt_pid;
    dvbpsi_t *atsc_handle;
    ts_pid_t *atsc_pid;
    int32_t atsc_eit_count;
    ts_atsc_eit_t *atsc_eit_list;
    ts_pid_t pid[8192];
    int level;  // -1 none, 0 error, 1 warning, 2 debug
    int64_t i_packets;
    int64_t i_null_packets;
    int64_t i_lost_bytes;
    int64_t i_discontinuities;
    ts_log_cb log;
    void *log_data;
    int32_t stream_type[8192];
    ts_es_cb es;
    void *es_data;
};

#pragma pack(push, 1)
struct TsPesPacket {
    uint32_t start_code_prefix;
    uint8_t stream_id;
    uint16_t pes_packet_length;
    uint8_t flags1;
    uint8_t flags2;
    uint8_t pes_header_data_length;
    uint32_t pts_low;   // PTS bits 31-0
    uint32_t pts_high;  // PTS bit 32
    uint8_t dts[8];     // never filled
    uint64_t aud_length;  // 6, 7 or 0
    uint8_t payload[188];
    int32_t payload_length;
};
#pragma pack(pop)

struct AdtsHeader {
    unsigned syncword : 12;
    unsigned id : 1;
    unsigned layer : 2;
    unsigned protection_absent : 1;
    unsigned profile : 2;
    unsigned sampling_frequency_index : 4;
    unsigned private_bit : 1;
    unsigned channel_configuration : 3;
    unsigned original_copy : 1;
    unsigned home : 1;
    unsigned copyright_identification_bit : 1;
    unsigned copyright_identification_start : 1;
    unsigned aac_frame_length : 13;
    unsigned adts_buffer_fullness : 11;
    unsigned number_of_raw_data_blocks_in_frame : 2;
};

ts_stream_t *ts_stream_create(int debug, ts_log_cb log, void *log_data, ts_es_cb es, void *es_data);
int ts_stream_process(ts_stream_t *s, const uint8_t *buf, int64_t length, int64_t date);
void ts_stream_destroy(ts_stream_t *s);
void ts_stream_summary(ts_stream_t *s);

int ts_pes_unpack(const TsPayload *payload, TsPesPacket *out, int stream_type);
int adts_has_sync(const uint8_t *p);
int adts_parse_header(const uint8_t *p, int length, AdtsHeader *out);

// PTS of an unpacked PES packet as one 33-bit value.
inline int64_t ts_pes_pts(const TsPesPacket *p) {
    return (int64_t)(((uint64_t)(p->pts_high & 1) << 32) | p->pts_low);
}
