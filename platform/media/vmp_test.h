// Reading the capture frame counter back out of a picture, for tests and
// benchmarks: every capture frame carries its counter as a row of 34 large
// blocks near the bottom (a white and a black reference block, then 32 bits,
// most significant first, white for 1) sized in proportion to the picture,
// so it survives scaling and lossy coding.
#pragma once

#include <cstdint>
#include <vector>

// Reads the counter from the luma plane of a picture (any size the capture
// picture was scaled to). 0 with *counter set; -1 when no counter band is
// found (bad arguments, or the reference blocks lack contrast).
int vmp_test_read_counter(const uint8_t *y, int width, int height, int stride, uint32_t *counter);

// The next n encoder opens fail as a refusing library would fail them.
void vmp_test_fail_encoder_opens(int n);

// The bitmap a region was last given, as the blend keeps it: 4 bytes a
// pixel (Y, U, V, alpha; BT.601 limited range), rows top to bottom. 0 with
// the size in *w and *h; -1 when the region does not exist or has none.
int vmp_test_rgn_bitmap(int handle, int *w, int *h, std::vector<uint8_t> *yuva);

// The latest samples an output was given (interleaved int16, up to capacity
// samples) and how long after now the last of them is heard, in ns (0 once
// it has been): when a sound in them is heard, without the output's buffer
// as an unknown. 0, or -1 when the output does not exist.
int vmp_test_ao_tail(int dev, int chn, int16_t *samples, int capacity, int *count, int64_t *tail_ahead_ns);

// What a display window was sent: with tracing on, every window records
// each picture it is given (its pts and the counter read from it, -1 when
// unreadable), the last 4096 from its creation on, oldest first.
struct VmpTestShown {
    int64_t pts_us;
    int64_t counter;
};
void vmp_test_vo_trace(bool on);
// 0 with the window's record in *out; the platform's error code when the
// window does not exist.
int vmp_test_vo_shown(int dev, int layer, int chn, std::vector<VmpTestShown> *out);
