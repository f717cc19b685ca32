// The zoom-tracking data of the zoom lenses the boards can carry: one record
// per lens table, plain data with no code around it beyond a lookup by
// model name. The lens driver (lens_optical) and the simulated optics of
// the simulated board read the same records, each with its own code.
//
// Units: zoom ratios x 100 (100 = 1x); distances in the lens' distance
// unit (centimetres); table values are motor positions divided by the
// axis' scale (a position is table value x scale). Ranges and home
// coordinates are kept as the lens maker gives them: either in table units
// (multiply by the axis' scale) or directly in motor steps, as their
// `unit` says.
#pragma once

#include <cstdint>

// A tracking-table cell the lens cannot focus at (only at a row's end).
constexpr int32_t LENS_CELL_NONE = -10000;

enum LensUnit : int32_t {
    LENS_UNIT_TABLE = 0, // table units: times the axis' scale
    LENS_UNIT_STEPS = 1, // motor steps already
};

// One motor range, its two ends as given (not ordered).
struct LensSpan {
    int32_t a, b;
    int32_t unit; // LensUnit
};

// One home coordinate (the position an axis has on the edge of its
// photo-interrupter after homing).
struct LensCoord {
    int32_t value;
    int32_t unit; // LensUnit
};

struct LensTableData {
    const char *model;  // the table's model name
    int32_t max_ratio;  // the minimum is always 100
    int32_t zoom_groups; // 1 (zoom1 only) or 2 (zoom1 and zoom2)

    // Tracking table, row-major: column 0 the ratio, column 1 zoom1,
    // column 2 zoom2 (two groups only), then one focus value per distance
    // entry but the closing one, farthest first. LENS_CELL_NONE only at a
    // row's end. The last row's ratio may exceed max_ratio (it is then only
    // the upper neighbour of the rows below it).
    int32_t rows, cols;
    const int32_t *cells; // rows * cols

    // Distances, farthest first, one per focus column plus a closing 1.
    int32_t distance_count;
    const int32_t *distances;
    // The reference curve (distance_count values): how a row goes on past
    // its last valid focus column.
    const int32_t *reference;

    int32_t iris_count; // 13
    const int32_t *iris;

    // 1: a row's focus values fall toward closer distances; -1: they rise.
    int32_t focus_sign;
    // Table units by which the focus window is widened at each end.
    int32_t near_margin, far_margin;

    // Motor ranges and homes as the maker gives them (see LensUnit).
    LensSpan zoom1, zoom2, focus;
    LensCoord home_zoom1, home_zoom2, home_focus;

    // Steps per table unit once this lens is fitted (a table-unit range or
    // home above is converted with these), and the lowest ratio at which a
    // focus position is turned back into a distance.
    int32_t focus_scale, zoom_scale;
    int32_t min_distance_ratio;
};

// Every table once.
extern const LensTableData *const lens_tables[];
extern const int lens_table_count;

// The model names and their tables, in the order a model text is matched
// against them.
struct LensTableName {
    const char *name;
    const LensTableData *table;
};
extern const LensTableName lens_table_names[];
extern const int lens_table_name_count;

// The table of a lens model: the first known model name (T5589B, T5589B1,
// T5723A, F161X1, F028X, F181X1, T5772A1, YS60A1) that `model` begins
// with; T5589B and T5589B1 share one table. nullptr for an unknown model
// or a null text.
const LensTableData *lens_table_find(const char *model);
