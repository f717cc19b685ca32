// Stand-in until the receive path is in: receives nothing.
#include "srt_receive.h"

struct SrtRx {};

SrtRx *srt_demux_create(SrtRxSink) { return new SrtRx; }
void srt_demux_feed(SrtRx *, const uint8_t *, int) {}
uint64_t srt_demux_drop_count(SrtRx *) { return 0; }
void srt_rx_reset(SrtRx *) {}
void srt_demux_free(SrtRx *rx) { delete rx; }
