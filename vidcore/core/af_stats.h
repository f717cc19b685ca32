// The focus statistics one frame gives the autofocus searches: measured
// by the media pipeline's focus-statistics thread, read by the board's
// lens drivers.
#pragma once

#include <cstdint>

// One frame's focus statistics over the selected focus zone, as the
// autofocus searches read them.
struct AfStats {
    int32_t type;          // 1 gradient energy (the voice-coil lens), 2 edge-magnitude histogram
    uint32_t focus_value;  // low 32 bits of the 64-bit contrast figure
    int32_t mean_luma;     // 0..255
    int32_t luma_sum_even; // 32 x 32 sub-sample grid of the zone: samples 0, 2, 4, ...
    int32_t luma_sum_odd;  // samples 1, 3, 5, ...
    float high_edge_weight;   // mean edge magnitude carried by strong edges
    float percentile_ratio;   // percentile index x 100 / peak count
    float percentile_level;   // percentile index / 255
    float wide_bins;          // bins at half the peak count or more / 64
};
