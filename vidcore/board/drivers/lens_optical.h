// The optics of the fitted zoom lens: its parameters (tracking table, iris
// table, motor ranges and homes), and the lookups between motor positions,
// zoom ratios and subject distances that the motor manager, the internal
// PTZ and the PTZ MCU worker move zoom and focus with.
//
// Units: zoom ratios x 100 (100 = 1x); distances in the unit of the lens'
// distance table (centimetres); motor positions in steps. A table value
// times the axis' scale is a motor position.
#pragma once

#include "lens_tables_data.h"

#include <cstdint>

// What a lookup answers when it has no answer (callers treat it as any
// other position, so they keep their ratios within 100..maximum).
constexpr int LENS_NO_ANSWER = -12345678;
constexpr int LENS_BIAS_COUNT = 50; // entry i belongs to ratio i x 100
constexpr int LENS_IRIS_COUNT = 13;

// The parameters of one lens, one per motor manager (zero-filled with it;
// a zero-filled lens answers no lookup). Filled by optical_parameters.
struct LensParams {
    int32_t max_ratio;   // the minimum is always 100; 0: no lens
    int32_t zoom_groups; // 1 or 2
    // The tracking table (shared, read-only): rows x cols, row-major.
    int32_t rows, cols;
    const int32_t *table;
    int32_t iris[LENS_IRIS_COUNT];
    int32_t iris_count;
    // One distance per focus column, farthest first, then a closing 1;
    // the reference curve has one value per distance.
    const int32_t *distances;
    int32_t distance_count;
    const int32_t *reference;
    // Motor ranges in steps, upper >= lower; the focus range widened by
    // 192 steps at each end.
    int32_t zoom1_upper, zoom1_lower;
    int32_t zoom2_upper, zoom2_lower;
    int32_t focus_upper, focus_lower;
    // Homes: where each axis stands on the edge of its photo-interrupter.
    int32_t home_zoom1, home_zoom2, home_focus;
    int32_t bias[LENS_BIAS_COUNT];
    int32_t focus_sign; // 1: focus values fall toward closer distances, -1: rise
    int32_t near_margin, far_margin; // table units
    int32_t zoom_step;  // rows per lens-worker iteration, 1..10
};

// Zoom motor positions (steps). A one-group lens has no zoom2: the windows
// give it -10000 x zoom scale, out of every range.
struct LensZoom {
    int32_t zoom1;
    int32_t zoom2;
};

// Process-wide conversions between table units and steps, and the lowest
// ratio at which a focus position is turned back into a distance. Each
// optical_parameters call sets them for its lens (start values: focus -2,
// zoom 4, minimum ratio 150).
int lens_focus_scale();
int lens_zoom_scale();
int lens_min_distance_ratio();

// Fills `lens` for the model whose name `model` begins with (T5589B,
// T5589B1, T5723A, F161X1, F028X, F181X1, T5772A1, YS60A1), copies the 50
// bias values (zero when `bias` is null) and sets the zoom step to 4.
// Returns 0; LENS_NO_ANSWER for an unknown model (the lens then has only
// its bias table and zoom step, and answers no lookup) or a null lens.
int optical_parameters(LensParams *lens, const char *model, const int32_t *bias);

// The ratio of a zoom1 position: the row whose zoom1 equals it, else the
// upper row of the pair it lies between. Zoom2 is not consulted.
int lens_ratio_of(const LensParams *lens, const LensZoom *positions);

// The zoom positions and the focus window (far and near focus positions,
// moved apart by the lens' margins) at `ratio`: the row of that ratio, or
// the upper row of the pair it lies between. Returns that row's ratio.
// Null outputs are skipped.
int lens_zoom_window(const LensParams *lens, int ratio, LensZoom *positions, int *far_pos, int *near_pos);

// The focus position for a subject distance at `ratio` (row as above),
// the bias included. Past the row's last valid column one further column
// is extrapolated along the reference curve; closer distances take it.
int lens_focus_for(const LensParams *lens, int ratio, int distance);

// The subject distance of a focus position at `ratio`, written to
// *distance (which is also the distance kept while the focus stays within
// a nearly flat stretch of the curve). Below the minimum ratio for
// distances, returns `ratio` without touching *distance. Returns `ratio`.
int lens_distance_of(const LensParams *lens, int ratio, int focus, int *distance);

// The next ratio of a zoom move: mode 1 up, -1 down, 0 toward `target`
// (never past the target's row; a target between two rows ends on the
// lower one). Moves by the zoom step in table rows.
int lens_next_ratio(const LensParams *lens, int mode, int current, int target);

// The first table ratio at or above `ratio`, kept within 100..maximum.
int lens_ratio_at_or_above(const LensParams *lens, int ratio);

// Iris table entry `id` for 1..12, entry 0 for any other id.
int lens_iris_value(const LensParams *lens, int id);

// Rows per lens-worker iteration: 1..10, other values ignored.
void lens_set_zoom_step(LensParams *lens, int n);

// The calibration's conversions: the table focus of a focus position at
// `ratio` (the bias removed), and the bias of a focus position against a
// table focus.
int lens_table_focus(const LensParams *lens, int focus, int ratio);
int lens_bias_of(int focus, int table_focus);

void lens_bias_clear(LensParams *lens);

// Smooths entries 1..maximum ratio / 100 of `bias` with a three-point
// average (entry 0 becomes 0), printing the entries before and after
// (green where `quality` is above 2, red elsewhere; null quality: red),
// and copies the 50 values into the lens. Returns 50, -1 for a null lens
// or bias table.
int lens_bias_smooth(LensParams *lens, int32_t *bias, const int32_t *quality);
