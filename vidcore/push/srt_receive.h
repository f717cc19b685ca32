// The receive path of the SRT core: a transport stream in, complete H.264,
// H.265 and AAC frames out. One state per receiving SrtCore; every call on
// one state is serialised inside it (the decoder listener resets it from its
// accept thread while its receive thread feeds).
#pragma once

#include <cstdint>
#include <functional>

#include "srtcore_types.h"

struct SrtRx;

// Called with every complete frame; its data is valid during the call only.
using SrtRxSink = std::function<void(const SrtCoreFrame &)>;

SrtRx *srt_demux_create(SrtRxSink sink);
// Received transport-stream bytes, any length.
void srt_demux_feed(SrtRx *rx, const uint8_t *buf, int length);
// Continuity discontinuities counted since the last reset; 0 without state.
uint64_t srt_demux_drop_count(SrtRx *rx);
// Forget what was learnt of the stream and start a new demultiplexer; a
// half-gathered unit of the old connection is dropped.
void srt_rx_reset(SrtRx *rx);
void srt_demux_free(SrtRx *rx);
