// Time stamps of each coded picture along the live path, for the latency
// benchmark (bench/rtsp_bench): when it left the encoder, when it was
// handed to the RTSP output, when its bytes were written to the socket.
//
// Off unless the environment variable VIDCORE_STAGE_TRACE names a file when
// the first stamp is taken; a stamp then appends one line to that file:
//   <stage> <channel> <sequence> <capture time, us> <now, ns>
// both times on CLOCK_MONOTONIC (the platform clock). The sequence is the
// encoder channel's packet number (VmpStream.seq, es_data_packet.seq), which
// ties the stamps of one picture together. With the variable unset a stamp
// is one relaxed atomic load: nothing the pipeline does or answers changes.
#pragma once

#include <cstdint>

enum StageTraceStage {
    STAGE_ENCODED = 1, // the coded picture came out of the encoder
    STAGE_TO_RTSP = 2, // the distributor handed it to the RTSP output
    STAGE_SENT = 3,    // the RTSP output wrote it to its clients' sockets
};

bool stage_trace_on();
void stage_stamp(int stage, int chn, uint32_t seq, int64_t capture_us);
