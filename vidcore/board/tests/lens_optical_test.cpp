// The zoom lenses' tracking tables and the lookups the motor manager moves
// zoom and focus with.
#include "lens_optical.h"
#include "lens_tables_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int NONE = LENS_NO_ANSWER;

// Uses EXPECT because gtest's ASSERT macros need a void function, so a failed fit is reported and
// the test goes on with whatever was filled in. Fitting also sets the process-wide scales, so the
// last call decides what lens_focus_scale() and lens_zoom_scale() answer.
LensParams fit(const char *model, const int32_t *bias = nullptr) {
    LensParams lens{};
    EXPECT_EQ(optical_parameters(&lens, model, bias), 0) << model;
    return lens;
}

// A row is the ratio, then one cell per zoom group, then the focus columns from far to near. The
// index is widened to long before it is multiplied.
const int32_t *row(const LensParams &l, int i) { return l.table + static_cast<long>(i) * l.cols; }
const int32_t *focus_row(const LensParams &l, int i) { return row(l, i) + 1 + l.zoom_groups; }
// What is left after the ratio and the zoom cells: T5589B has 12 - 1 - 1 = 10 focus columns,
// T5723A with two zoom groups 11 - 1 - 2 = 8.
int nfocus(const LensParams &l) { return l.cols - 1 - l.zoom_groups; }
// Index of the closest distance a row can still focus, searched from the right end. T5589B's row
// at 1200 ends in three empty cells out of ten, so the answer is 6; a row of empty cells gives -1.
int last_valid(const LensParams &l, int i) {
    int j = nfocus(l) - 1;
    while (j >= 0 && focus_row(l, i)[j] == LENS_CELL_NONE)
        --j;
    return j;
}
// A row whose ratio leaves a gap of at least `gap` to the row below it
// (so a ratio lies strictly between the two).
int row_after_gap(const LensParams &l, int gap) {
    // Starts at 1 because each row is compared with the one below it. Rows above the maximum ratio
    // are passed over, since the lookups refuse such ratios; -1 means no gap was wide enough.
    for (int i = 1; i < l.rows; ++i)
        if (row(l, i)[0] - row(l, i - 1)[0] >= gap && row(l, i)[0] <= l.max_ratio)
            return i;
    return -1;
}

// ---------------------------------------------------------------------------
// The tables themselves.

struct TableCase {
    const char *model;
    // The sign is the direction of the focus columns: with -1 the values rise toward closer
    // distances, with 1 they fall. The scales turn table units into motor steps and may be
    // negative.
    int max_ratio, groups, rows, cols, sign, focus_scale, zoom_scale, min_ratio;
};

const TableCase kTables[] = {
    {"T5589B", 1200, 1, 803, 12, -1, -2, 4, 150},   {"T5723A", 1200, 2, 1004, 11, -1, -2, 2, 150},
    {"F161X1", 1800, 1, 546, 18, -1, -2, 4, 150},   {"F028X", 2500, 1, 605, 18, -1, -2, 4, 150},
    {"F181X1", 2500, 1, 630, 25, 1, -2, 4, 150},    {"T5772A1", 300, 1, 179, 16, -1, 2, 2, 100},
    {"YS60A1", 1200, 1, 752, 10, -1, -2, -4, 150},
};

// A range in table units, ordered.
std::pair<double, double> table_range(const LensSpan &s, int scale) {
    // Doubles keep the division exact, so 5 steps at scale -2 give -2.5 and no bound is rounded
    // inward.
    double a = s.a, b = s.b;
    if (s.unit == LENS_UNIT_STEPS) {
        a /= scale;
        b /= scale;
    }
    // A negative scale swaps the ends: 952 and -1236 steps at -2 become -476 and 618, so they are
    // sorted before use as bounds.
    return {std::min(a, b), std::max(a, b)};
}

TEST(LensTables, EveryModelKeepsTheShapeOfATrackingTable) {
    // Ties the number of tables to the rows of kTables, so that a table added to the data without
    // a case here fails instead of going unchecked.
    ASSERT_EQ(lens_table_count, 7);
    for (const TableCase &c : kTables) {
        SCOPED_TRACE(c.model);
        const LensTableData *d = lens_table_find(c.model);
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d->model, c.model);
        EXPECT_EQ(d->max_ratio, c.max_ratio);
        EXPECT_EQ(d->zoom_groups, c.groups);
        ASSERT_EQ(d->rows, c.rows);
        ASSERT_EQ(d->cols, c.cols);
        EXPECT_EQ(d->focus_sign, c.sign);
        EXPECT_EQ(d->focus_scale, c.focus_scale);
        EXPECT_EQ(d->zoom_scale, c.zoom_scale);
        EXPECT_EQ(d->min_distance_ratio, c.min_ratio);
        const int nf = c.cols - 1 - c.groups;
        // There is one distance more than there are focus columns. The extra last entry, 1, closes
        // the list, which is why the loops below may read element j + 1 up to nf.
        ASSERT_EQ(d->distance_count, nf + 1);
        EXPECT_EQ(d->distances[nf], 1);
        for (int j = 0; j < nf; ++j)
            EXPECT_GT(d->distances[j], d->distances[j + 1]);
        // Multiplying by the sign lets one comparison serve both directions. With sign -1 a
        // reference step from 231 to 241 gives -10 x -1 = 10, which passes; equal neighbours pass
        // too.
        for (int j = 0; j < nf; ++j)
            EXPECT_GE((d->reference[j] - d->reference[j + 1]) * c.sign, 0) << "reference " << j;
        EXPECT_EQ(d->iris_count, 13);

        auto cell = [&](int i, int j) { return d->cells[static_cast<long>(i) * c.cols + j]; };
        const int first = cell(0, 0), last = cell(c.rows - 1, 0);
        EXPECT_EQ(first, 100);
        // The last row may lie above the maximum ratio, as with F181X1, whose table ends at 2510
        // for a maximum of 2500.
        EXPECT_GE(last, c.max_ratio);
        const auto z1 = table_range(d->zoom1, c.zoom_scale), z2 = table_range(d->zoom2, c.zoom_scale);
        const auto fr = table_range(d->focus, c.focus_scale);
        int prev_missing = 0;
        // Direction of each zoom group, 0 until its first movement. Rows with equal positions
        // leave it alone, but a later turn back would make one motor position stand for two
        // separate ratios.
        int zoom_dir[2] = {0, 0};
        for (int i = 0; i < c.rows; ++i) {
            SCOPED_TRACE("row " + std::to_string(i));
            if (i > 0) {
                const int step = cell(i, 0) - cell(i - 1, 0);
                // Ratios must rise strictly, with no duplicates, so that a ratio names one row.
                ASSERT_GT(step, 0);
                // For a table from 100 to 1200 the widest step allowed is (1200 - 100) / 100 = 11.
                ASSERT_LE(step * 100, last - 100) << "coarser than 1/100 of the range";
                for (int g = 0; g < c.groups; ++g) {
                    const int dz = cell(i, 1 + g) - cell(i - 1, 1 + g);
                    if (dz != 0) {
                        const int dir = dz > 0 ? 1 : -1;
                        ASSERT_TRUE(zoom_dir[g] == 0 || zoom_dir[g] == dir) << "zoom" << g + 1 << " turns";
                        zoom_dir[g] = dir;
                    }
                }
            }
            ASSERT_GE(cell(i, 1), z1.first);
            ASSERT_LE(cell(i, 1), z1.second);
            if (c.groups == 2) {
                ASSERT_GE(cell(i, 2), z2.first);
                ASSERT_LE(cell(i, 2), z2.second);
            }
            int valid = 0;
            // Counts the filled cells from the left; the loop after it then demands that the rest
            // of the row is empty. last_valid(), which searches from the right, relies on there
            // being no holes.
            while (valid < nf && cell(i, 1 + c.groups + valid) != LENS_CELL_NONE)
                ++valid;
            for (int j = valid; j < nf; ++j)
                ASSERT_EQ(cell(i, 1 + c.groups + j), LENS_CELL_NONE) << "a gap before the row's end";
            // Two filled columns are the least that give a pair to interpolate between.
            ASSERT_GE(valid, 2);
            // The number of empty cells may grow from row to row but never shrink, so a distance
            // lost at one ratio stays lost at higher ones.
            ASSERT_GE(nf - valid, prev_missing) << "fewer unfocusable cells toward tele";
            prev_missing = nf - valid;
            for (int j = 0; j < valid; ++j) {
                const int v = cell(i, 1 + c.groups + j);
                ASSERT_GE(v, fr.first);
                ASSERT_LE(v, fr.second);
                if (j > 0) {
                    // Column c.groups + j is the focus cell just before v, because v itself sits
                    // at 1 + c.groups + j. For 80 then 83 with sign -1 the product is 3, which
                    // passes.
                    ASSERT_GE((cell(i, c.groups + j) - v) * c.sign, 0) << "focus column " << j;
                }
            }
        }
    }
}

TEST(LensTables, MeasuredRowsStandAsMeasured) {
    struct Measured {
        const char *model;
        int index;
        std::vector<int32_t> row;
    };
    const int N = LENS_CELL_NONE;
    const Measured rows[] = {
        {"T5589B", 0, {100, 1709, -446, -446, -446, -446, -445, -445, -445, -445, -443, -433}},
        {"T5589B", 401, {501, 333, 80, 83, 89, 92, 94, 98, 104, 115, 144, 276}},
        {"T5589B", 802, {1200, -70, 415, 439, 463, 495, 511, 534, 574, N, N, N}},
        {"T5723A", 0, {100, 2760, -191, -1306, -1306, -1306, -1306, -1306, -1305, -1305, -1304}},
        {"T5723A", 1003, {1200, -400, 303, 1, 13, 25, 40, 48, 80, 119, 234}},
        {"F181X1", 629, {2510, -5, 37, 37, 36, 36, 35, 33, 30, 24, 22, 18, 11, -2, -15, -40, -60, -117, -218, N, N, N, N,
                         N, N}},
        {"YS60A1", 751, {1200, -283, 247, 262, 277, 308, 353, 411, N, N}},
    };
    for (const Measured &m : rows) {
        const LensTableData *d = lens_table_find(m.model);
        ASSERT_NE(d, nullptr);
        // Checked first so that the expected row and the copied range have the same length; the
        // copy below reads d->cols cells.
        ASSERT_EQ(static_cast<int>(m.row.size()), d->cols);
        const int32_t *r = d->cells + static_cast<long>(m.index) * d->cols;
        EXPECT_EQ(std::vector<int32_t>(r, r + d->cols), m.row) << m.model << " row " << m.index;
    }
}

TEST(LensTables, ModelTextsFindTheirTable) {
    // A text matches when it begins with a table's model name, so suffixes are accepted. The
    // reverse does not hold: T5772A is shorter than T5772A1 and finds nothing.
    EXPECT_EQ(lens_table_find("T5589B1"), lens_table_find("T5589B"));
    EXPECT_EQ(lens_table_find("F161X1-rev2"), lens_table_find("F161X1"));
    EXPECT_EQ(lens_table_find("T5772A"), nullptr);
    EXPECT_EQ(lens_table_find(""), nullptr);
    EXPECT_EQ(lens_table_find(nullptr), nullptr);
}

// ---------------------------------------------------------------------------
// Fitting a lens.

TEST(LensFit, RangesHomesAndScalesOfEachModel) {
    struct Case {
        const char *model;
        int z1u, z1l, z2u, z2l, fu, fl, hz1, hf;
    };
    // Expected values are in motor steps. For T5589B the zoom ends are the table's 1709 x 4 = 6836
    // and -70 x 4 = -280, and each focus limit is widened by 192 steps. Lenses with one zoom group
    // have 0 for both zoom2 limits.
    const Case cases[] = {
        {"T5589B", 6836, -280, 0, 0, 952 + 192, -1236 - 192, 0, 0},
        {"T5723A", 5540, -860, 666, -420, 2684 + 192, -756 - 192, 0, 0},
        {"F161X1", 5748, 0, 0, 0, 256 + 192, -2286 - 192, 1780, -1872},
        {"F181X1", 5896, -40, 0, 0, 1640 + 192, -390 - 192, 1068, 390},
        {"T5772A1", 152, -1190, 0, 0, 390 + 192, -392 - 192, 0, 0},
        {"YS60A1", 1132, -4892, 0, 0, 1364 + 192, -972 - 192, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        const LensParams l = fit(c.model);
        EXPECT_EQ(l.zoom1_upper, c.z1u);
        EXPECT_EQ(l.zoom1_lower, c.z1l);
        EXPECT_EQ(l.zoom2_upper, c.z2u);
        EXPECT_EQ(l.zoom2_lower, c.z2l);
        EXPECT_EQ(l.focus_upper, c.fu);
        EXPECT_EQ(l.focus_lower, c.fl);
        EXPECT_EQ(l.home_zoom1, c.hz1);
        EXPECT_EQ(l.home_focus, c.hf);
        EXPECT_EQ(l.zoom_step, 4);
        const LensTableData *d = lens_table_find(c.model);
        // These getters answer for the lens fitted last, so they are read before the next turn of
        // the loop fits another one.
        EXPECT_EQ(lens_focus_scale(), d->focus_scale);
        EXPECT_EQ(lens_zoom_scale(), d->zoom_scale);
        EXPECT_EQ(lens_min_distance_ratio(), d->min_distance_ratio);
    }
}

// The scales are process-wide: a lens fitted after another one must not
// keep what the first one changed them to.
TEST(LensFit, ALaterLensStartsFromTheStartScales) {
    const LensParams first = fit("T5589B");
    fit("T5772A1"); // focus 2, zoom 2, minimum ratio 100
    const LensParams again = fit("T5589B");
    EXPECT_EQ(lens_focus_scale(), -2);
    EXPECT_EQ(lens_zoom_scale(), 4);
    EXPECT_EQ(lens_min_distance_ratio(), 150);
    EXPECT_EQ(again.zoom1_upper, first.zoom1_upper);
    EXPECT_EQ(again.focus_upper, first.focus_upper);
    // The first table row's zoom1 cell, 1709, at scale 4. With T5772A1's scale of 2 left in place,
    // the same steps would stand for another table position.
    const LensZoom wide{1709 * 4, 0};
    EXPECT_EQ(lens_ratio_of(&again, &wide), 100);
    // -446 x -2 = 892; a leftover focus scale of 2 would turn it into -892.
    EXPECT_EQ(lens_focus_for(&again, 100, 2000), 892);

    // T5723A's focus range is in table units: converted with the start
    // focus scale even right after a lens that changed it.
    fit("T5772A1");
    const LensParams t5723a = fit("T5723A");
    EXPECT_EQ(t5723a.focus_upper, 2684 + 192);
    EXPECT_EQ(lens_zoom_scale(), 2);

    // And an unknown model puts them back to the start values.
    fit("YS60A1");
    // YS60A1 has just set the zoom scale to -4, so reading 4 after the failed fit shows a real
    // reset and not merely an unchanged value.
    LensParams unknown{};
    EXPECT_EQ(optical_parameters(&unknown, "X1000", nullptr), NONE);
    EXPECT_EQ(lens_focus_scale(), -2);
    EXPECT_EQ(lens_zoom_scale(), 4);
}

TEST(LensFit, AnUnknownModelAnswersNothing) {
    int32_t bias[LENS_BIAS_COUNT] = {};
    // A marker to show that the caller's bias is copied even when the model is not found.
    bias[3] = 9;
    LensParams l = fit("T5589B"); // a second fit must not leave the first lens behind
    ASSERT_EQ(optical_parameters(&l, "Z999", bias), NONE);
    EXPECT_EQ(l.max_ratio, 0);
    EXPECT_EQ(l.bias[3], 9);
    EXPECT_EQ(l.zoom_step, 4);
    const LensZoom z{0, 0};
    // Recognisable starting values: a lookup that answers NONE must leave its output arguments as
    // they were.
    int far = 1, near = 2, dist = 300;
    LensZoom pos{5, 6};
    EXPECT_EQ(lens_ratio_of(&l, &z), NONE);
    EXPECT_EQ(lens_zoom_window(&l, 100, &pos, &far, &near), NONE);
    EXPECT_EQ(pos.zoom1, 5);
    EXPECT_EQ(far, 1);
    EXPECT_EQ(lens_focus_for(&l, 100, 300), NONE);
    // 200 lies above T5589B's minimum distance ratio of 150 and 100 below it; without a table both
    // are refused, where a fitted lens would answer 100 with the ratio.
    EXPECT_EQ(lens_distance_of(&l, 200, 0, &dist), NONE);
    EXPECT_EQ(lens_distance_of(&l, 100, 0, &dist), NONE);
    EXPECT_EQ(dist, 300);
    EXPECT_EQ(lens_next_ratio(&l, 1, 100, 200), NONE);
    EXPECT_EQ(lens_ratio_at_or_above(&l, 200), NONE);
    EXPECT_EQ(lens_table_focus(&l, 100, 100), NONE);
    // The iris lookup differs from the others: a lens without a table gives 0, and NONE is kept
    // for a null lens.
    EXPECT_EQ(lens_iris_value(&l, 3), 0);

    // A struct that was never fitted must behave like one whose fit failed.
    LensParams zeroed{};
    EXPECT_EQ(lens_focus_for(&zeroed, 100, 300), NONE);
}

TEST(LensFit, NullInputsAreRefused) {
    EXPECT_EQ(optical_parameters(nullptr, "T5589B", nullptr), NONE);
    LensParams l{};
    EXPECT_EQ(optical_parameters(&l, nullptr, nullptr), NONE);
    l = fit("T5589B");
    EXPECT_EQ(l.bias[1], 0); // no bias given: zero
    EXPECT_EQ(lens_ratio_of(&l, nullptr), NONE);
    EXPECT_EQ(lens_ratio_of(nullptr, nullptr), NONE);
    // The outputs of the window lookup are optional, so it can be called for the row's ratio
    // alone. lens_distance_of, by contrast, refuses a null distance.
    EXPECT_EQ(lens_zoom_window(&l, 100, nullptr, nullptr, nullptr), 100);
    EXPECT_EQ(lens_focus_for(nullptr, 100, 300), NONE);
    EXPECT_EQ(lens_distance_of(&l, 300, 0, nullptr), NONE);
    EXPECT_EQ(lens_next_ratio(nullptr, 1, 100, 100), NONE);
    EXPECT_EQ(lens_ratio_at_or_above(nullptr, 100), NONE);
    EXPECT_EQ(lens_iris_value(nullptr, 1), NONE);
    EXPECT_EQ(lens_table_focus(nullptr, 0, 100), NONE);
    // Smoothing reports bad arguments with -1, not NONE. The lens and the bias array are both
    // required, while the quality array may be null.
    EXPECT_EQ(lens_bias_smooth(nullptr, l.bias, nullptr), -1);
    EXPECT_EQ(lens_bias_smooth(&l, nullptr, nullptr), -1);
    // These two return nothing; the check is that a null lens does not crash them.
    lens_set_zoom_step(nullptr, 3);
    lens_bias_clear(nullptr);
}

// ---------------------------------------------------------------------------
// Lookups.

class T5589B : public ::testing::Test {
  protected:
    // Fitting before each test also sets the process-wide scales again, so a test does not depend
    // on which lens an earlier one fitted.
    void SetUp() override { lens = fit("T5589B"); }
    LensParams lens{};
};

TEST_F(T5589B, WideEndPositions) {
    const LensZoom z{6836, 0};
    EXPECT_EQ(lens_ratio_of(&lens, &z), 100);
    EXPECT_EQ(lens_focus_for(&lens, 100, 2000), 892);
    EXPECT_EQ(lens_focus_for(&lens, 100, 50000), 892); // beyond the farthest entry

    LensZoom pos{};
    int far = 0, near = 0;
    ASSERT_EQ(lens_zoom_window(&lens, 100, &pos, &far, &near), 100);
    EXPECT_EQ(pos.zoom1, 6836);
    EXPECT_EQ(pos.zoom2, -40000); // one group: out of every range
    EXPECT_EQ(far, 892 + 48);     // -446 x -2, widened by 24 x 2
    EXPECT_EQ(near, 866 - 80);    // -433 x -2, widened by 40 x 2
}

TEST_F(T5589B, TeleEndExtrapolatesOneColumnAndClamps) {
    // At 12x the row ends at 150 (574); the reference curve's steps 231 ->
    // 241 -> 261 double the last step: 574 + 40 x 2 = 654 for distance 100.
    const int fs = -2;
    EXPECT_EQ(lens_focus_for(&lens, 1200, 150), fs * 574);
    // 125 is halfway between 150 and 100, so the focus is halfway between 574 and 654, at 614.
    // From 100 down, including negative distances, the result stays at 654.
    EXPECT_EQ(lens_focus_for(&lens, 1200, 125), fs * 614);
    EXPECT_EQ(lens_focus_for(&lens, 1200, 100), fs * 654);
    EXPECT_EQ(lens_focus_for(&lens, 1200, 50), fs * 654);
    EXPECT_EQ(lens_focus_for(&lens, 1200, 10), fs * 654);
    EXPECT_EQ(lens_focus_for(&lens, 1200, -5), fs * 654);

    LensZoom pos{};
    int far = 0, near = 0;
    ASSERT_EQ(lens_zoom_window(&lens, 1200, &pos, &far, &near), 1200);
    EXPECT_EQ(pos.zoom1, -280);
    EXPECT_EQ(far, fs * 415 + 48); // the window's near end is the last valid column
    EXPECT_EQ(near, fs * 574 - 80);

    // And back: toward the extrapolated column, never closer than 100.
    int d = 0;
    // The distance is set to 0 before the lookups so that an output left unwritten would show. 614
    // is the halfway point from above and reads back as 125.
    EXPECT_EQ(lens_distance_of(&lens, 1200, fs * 614, &d), 1200);
    EXPECT_EQ(d, 125);
    d = 0;
    lens_distance_of(&lens, 1200, fs * 900, &d);
    EXPECT_EQ(d, 100);
    d = 0;
    lens_distance_of(&lens, 1200, fs * 300, &d); // farther than the first column
    EXPECT_EQ(d, 2000);
}

TEST_F(T5589B, ARatioBetweenRowsUsesTheUpperRowExceptAsAMoveEnd) {
    // With a gap of 2 or more, lower + 1 is a ratio that no row holds.
    const int i = row_after_gap(lens, 2);
    ASSERT_GT(i, 0);
    const int lower = row(lens, i - 1)[0], upper = row(lens, i)[0];
    const int between = lower + 1;

    LensZoom pos{};
    int far = 0, near = 0;
    EXPECT_EQ(lens_zoom_window(&lens, between, &pos, &far, &near), upper);
    EXPECT_EQ(pos.zoom1, row(lens, i)[1] * 4);
    EXPECT_EQ(lens_focus_for(&lens, between, 2000), lens_focus_for(&lens, upper, 2000));
    EXPECT_EQ(lens_ratio_at_or_above(&lens, between), upper);

    // A move toward it ends on the lower row, from either side.
    lens_set_zoom_step(&lens, 10);
    // With a step of 10 rows, a move from 100 reaches row 10 at most, so the expected end is the
    // nearer of that row and the lower neighbour.
    EXPECT_EQ(lens_next_ratio(&lens, 0, 100, between), lower == 100 ? 100 : std::min(lower, row(lens, 10)[0]));
    EXPECT_EQ(lens_next_ratio(&lens, 0, row(lens, i - 1)[0] - 1, between), lower);
    // Coming from above, the move goes past the upper row too: its end is the last row that is not
    // above the target, whichever side it starts from.
    EXPECT_EQ(lens_next_ratio(&lens, 0, row(lens, i + 1)[0], between), lower);

    // A zoom1 position strictly between the rows' positions reads the upper
    // row's ratio.
    const int za = row(lens, i - 1)[1], zb = row(lens, i)[1];
    // Positions that differ by less than 2 have no whole number strictly between them, so there
    // would be nothing to test.
    if (std::abs(za - zb) >= 2) {
        const LensZoom mid{(za + zb) / 2 * 4, 0};
        EXPECT_EQ(lens_ratio_of(&lens, &mid), upper);
    }
    // Skipped when the row before shares the same zoom1 position, because that position would then
    // stand for more than one ratio.
    if (row(lens, i - 2)[1] != za) {
        const LensZoom exact{za * 4, 0};
        EXPECT_EQ(lens_ratio_of(&lens, &exact), lower);
    }
}

TEST_F(T5589B, RatiosOutsideTheTableAnswerNothing) {
    LensZoom pos{};
    int far = 0, near = 0, d = 300;
    // 99 and 1201 are the nearest values outside the table's 100 to 1200; the others are far out,
    // zero or negative.
    for (int r : {99, 0, -100, 1201, 100000}) {
        SCOPED_TRACE(r);
        EXPECT_EQ(lens_zoom_window(&lens, r, &pos, &far, &near), NONE);
        EXPECT_EQ(lens_focus_for(&lens, r, 300), NONE);
        EXPECT_EQ(lens_table_focus(&lens, 0, r), NONE);
    }
    EXPECT_EQ(lens_distance_of(&lens, 1201, 0, &d), NONE);
    const LensZoom beyond{(1709 + 10) * 4, 0};
    EXPECT_EQ(lens_ratio_of(&lens, &beyond), NONE);
}

TEST_F(T5589B, DistanceIsLeftAloneBelowTheMinimumRatio) {
    int d = 777;
    // Below the minimum ratio the call still returns the ratio as on success, so the return value
    // alone does not tell a caller that a distance was written.
    EXPECT_EQ(lens_distance_of(&lens, 149, lens_focus_for(&lens, 149, 100), &d), 149);
    EXPECT_EQ(d, 777);
    EXPECT_EQ(lens_distance_of(&lens, 150, lens_focus_for(&lens, 150, 2000), &d), 150);
    EXPECT_NE(d, 777);

    // T5772A1 turns distances back from 1x on.
    const LensParams t5772 = fit("T5772A1");
    d = 777;
    EXPECT_EQ(lens_distance_of(&t5772, 120, lens_focus_for(&t5772, 120, 50), &d), 120);
    EXPECT_NE(d, 777);
}

TEST_F(T5589B, NextRatioAlongTheRows) {
    auto r = [&](int i) { return static_cast<int>(row(lens, i)[0]); };
    const int last = lens.rows - 1;
    struct Case {
        int mode, current, target, want;
    };
    // Mode 1 moves up, -1 moves down and both ignore the target; 0 moves toward it. A move covers
    // up to four rows here: from row 20 toward row 10 it stops at 16, while toward row 18 it stops
    // at 18. A target of -50 is clamped to 100, so row 5 goes to row 1.
    const Case cases[] = {
        {1, 100, 0, r(4)},            // four rows up
        {1, 1200, 0, 1200},           // at the top
        {1, 5000, 0, 1200},
        {1, r(last - 2), 0, 1200},    // past the last row: the maximum
        {-1, r(4), 0, 100},
        {-1, r(2), 0, 100},           // below row 0
        {-1, 100, 0, 100},
        {-1, 50, 0, 100},
        {-1, r(last), 0, r(last - 4)},
        {0, r(10), r(10), r(10)},     // there already
        {0, 100, r(2), r(2)},         // never past the target's row
        {0, r(20), r(18), r(18)},
        {0, r(20), r(10), r(16)},
        {0, r(last - 1), 9999, 1200}, // the target is clamped
        {0, r(5), -50, r(1)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lens_next_ratio(&lens, c.mode, c.current, c.target), c.want)
            << "mode " << c.mode << " from " << c.current << " to " << c.target;
    EXPECT_EQ(lens_next_ratio(&lens, 2, 100, 200), NONE);

    // 0 and 11 are outside the accepted steps and leave the 4 from the fit in place; 1 is accepted
    // below and 10 is used in an earlier test.
    lens_set_zoom_step(&lens, 0);
    lens_set_zoom_step(&lens, 11);
    EXPECT_EQ(lens.zoom_step, 4);
    lens_set_zoom_step(&lens, 1);
    EXPECT_EQ(lens_next_ratio(&lens, 1, 100, 0), r(1));
}

TEST_F(T5589B, RatioAtOrAboveAndIris) {
    // This lookup clamps where the window and focus lookups refuse: 50 gives the first ratio and
    // 3000 the maximum.
    EXPECT_EQ(lens_ratio_at_or_above(&lens, 50), 100);
    EXPECT_EQ(lens_ratio_at_or_above(&lens, 100), 100);
    EXPECT_EQ(lens_ratio_at_or_above(&lens, 501), 501);
    EXPECT_EQ(lens_ratio_at_or_above(&lens, 1200), 1200);
    EXPECT_EQ(lens_ratio_at_or_above(&lens, 3000), 1200);

    struct Case {
        int id, want;
    };
    for (const Case &c : {Case{1, 352}, Case{12, 0}, Case{6, 192}, Case{0, 512}, Case{13, 512}, Case{-1, 512}})
        EXPECT_EQ(lens_iris_value(&lens, c.id), c.want) << c.id;
}

TEST(LensLookups, TheLastRowAboveTheMaximumOnlyBoundsTheRowsBelow) {
    const LensParams l = fit("F181X1");
    EXPECT_EQ(row(l, l.rows - 1)[0], 2510);
    // The table goes on to 2510, but a move up must end at the maximum of 2500.
    EXPECT_EQ(lens_next_ratio(&l, 1, 2490, 0), 2500);
    EXPECT_EQ(lens_next_ratio(&l, 0, 2490, 2500), 2500);
    EXPECT_EQ(lens_ratio_at_or_above(&l, 2499), 2500);
    int far = 0, near = 0;
    EXPECT_EQ(lens_zoom_window(&l, 2500, nullptr, &far, &near), 2500);
    // Focus falls toward closer distances on this lens: far above near.
    EXPECT_GT(near, far);
}

TEST(LensLookups, BiasEntersPositionsAndTheCalibrationConversions) {
    // Bias entries belong to whole ratios: entry 1 to 100, entry 2 to 200, entry 5 to 500. They
    // are in table units and are added before the focus scale is applied.
    int32_t bias[LENS_BIAS_COUNT] = {};
    bias[1] = 10;
    bias[2] = 20;
    bias[5] = -8;
    const LensParams l = fit("T5589B", bias);
    EXPECT_EQ(lens_focus_for(&l, 100, 2000), -2 * (10 - 446));
    // Interpolated at the row's own ratio.
    EXPECT_EQ(lens_table_focus(&l, 100, 150), 100 / -2 - 15);
    // The reverse of the line above: 100 steps are -50 table units, and -50 - (-65) = 15, the bias
    // halfway between 10 and 20.
    EXPECT_EQ(lens_bias_of(100, -65), 15);
    // The row at 501 holds 83 for distance 1000. With the bias of -8 that is 75, or -150 steps,
    // and the lookup back must take the bias off again to reach 1000.
    EXPECT_EQ(lens_focus_for(&l, 501, 1000), -2 * (-8 + 83));
    int d = 0;
    lens_distance_of(&l, 501, -2 * (-8 + 83), &d);
    EXPECT_EQ(d, 1000);

    // A copy is cleared so that the biased lens stays as fitted.
    LensParams cleared = l;
    lens_bias_clear(&cleared);
    EXPECT_EQ(lens_focus_for(&cleared, 100, 2000), 892);
}

// Focus for a distance and back gives the distance within what the table
// can tell apart: the focus at the distance read back is the focus that
// was set, and where the curve is steep the distances agree closely; a
// distance already inside a flat stretch is kept.
TEST(LensLookups, FocusForThenDistanceOfRoundTrips) {
    for (const TableCase &c : kTables) {
        SCOPED_TRACE(c.model);
        const LensParams l = fit(c.model);
        const int fs = lens_focus_scale();
        for (int ratio : {100, 150, 200, 333, 501, 777, 1000, 1200, 1800, 2500}) {
            // Ratios the lens does not reach are skipped, and so are those below its minimum,
            // where no distance would be written.
            if (ratio > l.max_ratio || ratio < lens_min_distance_ratio())
                continue;
            SCOPED_TRACE(ratio);
            LensZoom pos{};
            const int used = lens_zoom_window(&l, ratio, &pos, nullptr, nullptr);
            int i = 0;
            // Finds the row the lookups used. It ends because the window lookup answers with the
            // ratio of a row in the table.
            while (row(l, i)[0] != used)
                ++i;
            const int32_t *f = focus_row(l, i);
            const int n = last_valid(l, i);
            for (int j = 0; j < n; ++j) {
                const int d0 = l.distances[j], d1 = l.distances[j + 1];
                // The far column, a quarter of the way, the middle, and one unit short of the near
                // column. For the pair 2000 and 1000 these are 2000, 1750, 1500 and 1001.
                for (int dist : {d0, (d0 * 3 + d1) / 4, (d0 + d1) / 2, d1 + 1}) {
                    SCOPED_TRACE(dist);
                    const int focus = lens_focus_for(&l, ratio, dist);
                    int back = 0;
                    ASSERT_EQ(lens_distance_of(&l, ratio, focus, &back), ratio);
                    const int dc = std::abs(f[j + 1] - f[j]);
                    // One distance unit moves the focus by up to dc / (d0 - d1).
                    EXPECT_LE(std::abs(lens_focus_for(&l, ratio, back) - focus),
                              std::abs(fs) * (dc / (d0 - d1) + 2));
                    // Strictly inside a pair (on a column the distance of an
                    // equal neighbour column is as good): close on a steep
                    // pair, kept on a nearly flat one.
                    const int u = focus / fs;
                    if (u == f[j] || u == f[j + 1])
                        continue;
                    // One table unit of focus spans about (d0 - d1) / dc distance units, which
                    // limits what can be read back. For a pair 1000 apart with 10 units between
                    // its columns the tolerance is 101.
                    if (dc >= 4) {
                        EXPECT_LE(std::abs(back - dist), (d0 - d1) / dc + 1);
                    } else {
                        // On a nearly flat pair many distances share one focus value, so the
                        // distance already held by the caller is passed in and must come back
                        // unchanged.
                        int kept = dist;
                        lens_distance_of(&l, ratio, focus, &kept);
                        EXPECT_EQ(kept, dist);
                    }
                }
            }
        }
    }
}

TEST(LensBias, SmoothingAveragesNeighboursWithinTheZoomRange) {
    LensParams l = fit("T5772A1"); // entries 1..3
    int32_t bias[LENS_BIAS_COUNT] = {};
    int32_t quality[LENS_BIAS_COUNT] = {};
    bias[0] = 7;
    bias[1] = 1;
    bias[2] = 2;
    bias[3] = -6;
    bias[4] = 40; // beyond 3x: neither used nor changed
    // Entry 3 keeps quality 0. The qualities affect the colours checked in the printout below,
    // while the expected averages are plain ones, without weights.
    quality[1] = 3;
    quality[2] = 2;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(lens_bias_smooth(&l, bias, quality), LENS_BIAS_COUNT);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // (1 + 2) / 2 = 1.5 -> 2; (1 + 2 - 6) / 3 = -1; (2 - 6) / 2 = -2.
    const std::vector<int32_t> want = {0, 2, -1, -2, 40};
    EXPECT_EQ(std::vector<int32_t>(bias, bias + 5), want);
    // The result goes to both places, the caller's array and the lens itself.
    EXPECT_EQ(std::vector<int32_t>(l.bias, l.bias + 5), want);

    const std::string dashes(54, '-');
    EXPECT_EQ(out.find(dashes + "\n"), 0u);
    // The printout also ends with the rule: 54 dashes and a line break make 55 characters.
    EXPECT_EQ(out.rfind(dashes + "\n"), out.size() - 55);
    // The values before smoothing, then those after. Quality 3 is printed with colour code 32,
    // qualities 2 and 0 with 31.
    EXPECT_NE(out.find("\33[0m\33[1;32m1, \33[0m\33[0m\33[1;31m2, \33[0m\33[0m\33[1;31m-6, \33[0m\n"),
              std::string::npos);
    EXPECT_NE(out.find("\33[0m\33[1;32m2, \33[0m\33[0m\33[1;31m-1, \33[0m\33[0m\33[1;31m-2, \33[0m\n"),
              std::string::npos);

    // A lens without a table smooths nothing but entry 0.
    LensParams none{};
    // With a maximum ratio of 0 no entry is in range, so 6 is copied to the lens unchanged and
    // entry 0 still becomes 0.
    int32_t b2[LENS_BIAS_COUNT] = {5, 6, 7};
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(lens_bias_smooth(&none, b2, nullptr), LENS_BIAS_COUNT);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(none.bias[0], 0);
    EXPECT_EQ(none.bias[1], 6);
}

} // namespace
