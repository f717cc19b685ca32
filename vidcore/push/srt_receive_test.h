// What only the receive path's tests may reach: its clock and its counters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "srt_receive.h"

// Longest PES the receive path gathers: one uncompressed 4:2:0 frame of
// 3840x2160. Anything longer is dropped whole and counted.
constexpr size_t kSrtRxPesCap = 12441600;

// The arrival clock of the frame-rate estimator, in nanoseconds. The default
// is the monotonic clock; it is read once per video unit that passes the
// estimator, so a test can step it per unit.
using SrtRxClock = std::function<int64_t()>;
void srt_rx_set_clock(SrtRx *rx, SrtRxClock clock);

// PES packets dropped for exceeding kSrtRxPesCap since creation.
uint64_t srt_rx_oversize_drops(SrtRx *rx);
