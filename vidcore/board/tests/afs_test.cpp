// The contrast autofocus search against synthetic scenes on the manual
// board clock: each sample is the contrast a scene shows at the position
// the search chose last, stamped 66 ms (gradient statistics) or 132 ms
// (edge statistics) after the one before.
#include "afs.h"
#include "board_fixture.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// The stage tables of the two lens drivers.
struct Tables {
    const char *name;
    int type;          // statistics type the lens uses
    int64_t period_ms; // sample interval the search climbs at
    float thresholds[5];
    int steps[5];
    int lower, upper;
};
const Tables kVcm = {"vcm", 1, 66, {0.16f, 0.12f, 0.05f, 0.02f, 0.40f}, {32, 16, 8, 4, 1}, 16, 1007};
const Tables kMotor = {"motor", 2, 132, {0.12f, 0.08f, 0.04f, 0.02f, 0.36f}, {16, 8, 4, 2, 1}, 0, 1500};

// One frame's statistics: a usable exposure, a steady brightness, and
// strong edges (edge figure A) in proportion to the contrast.
AfStats stats(int type, int64_t contrast, int32_t bright = 300000, int32_t luma = 128) {
    AfStats s{};
    s.type = type;
    s.focus_value = uint32_t(contrast);
    s.mean_luma = luma;
    s.luma_sum_even = bright;
    s.luma_sum_odd = bright;
    s.high_edge_weight = float(contrast) / 100.0f;
    s.percentile_ratio = 40;
    s.percentile_level = 24;
    s.wide_bins = 8;
    return s;
}

// A contrast peak over the focus positions, sharp at the top as a focus
// curve is, on a floor of scene texture, with seeded noise in proportion
// to the figure. Strong edges show only near the peak and come from the
// image's structure, not from the sensor noise the sum carries.
struct Scene {
    int peak;
    double width;  // positions over which the contrast falls by e
    double noise;  // relative standard deviation of the contrast
    double height = 400000, floor = 12000;
    std::mt19937 rng{1234};
    double sharpness(int pos) const { return std::exp(-std::abs(pos - peak) / width); }
    AfStats at(int type, int pos) {
        std::normal_distribution<double> n(0.0, noise);
        const double c = (floor + height * sharpness(pos)) * (1.0 + (noise > 0 ? n(rng) : 0.0));
        AfStats s = stats(type, std::max<int64_t>(0, int64_t(c)));
        s.high_edge_weight = float(std::max(0.0, 100.0 * (sharpness(pos) - 0.3)));
        s.percentile_level = 10;
        return s;
    }
};

class AfsTest : public BoardTest {
  protected:
    void SetUp() override {
        BoardTest::SetUp();
        board_sim_clock_manual();
        afs_init(&afs_);
    }
    void TearDown() override {
        board_sim_clock_real();
        BoardTest::TearDown();
    }
    // One frame: time moves on, the statistics arrive, the search answers.
    int frame(const Tables &t, const AfStats &s, int pos, int64_t advance_ms = -1) {
        board_sim_clock_advance_ms(advance_ms < 0 ? t.period_ms : advance_ms);
        afs_feed(&afs_, &s);
        return afs_next_position(&afs_, 4, t.thresholds, t.steps, pos, t.lower, t.upper);
    }
    // Climbs a scene from `start` until the search locks; the position
    // after the lock (-1 when it never locked within `max_frames`).
    int climb(const Tables &t, Scene &scene, int start, int max_frames, int *frames = nullptr) {
        int pos = start;
        for (int i = 0; i < max_frames; ++i) {
            pos = frame(t, scene.at(t.type, pos), pos);
            if (afs_is_locked(&afs_)) {
                if (frames)
                    *frames = i + 1;
                return pos;
            }
        }
        return -1;
    }
    AfsSearch afs_{};
};

TEST_F(AfsTest, StartsTowardTheFarEndOrHalfwayToAHint) {
    struct Case {
        const char *what;
        int hint, far_end, near_end, pos;
        int want_first, want_second; // targets of the first two frames
    } cases[] = {
        // With edges in view the climb refines at once (stage 2, step 4).
        {"no hint, near below far: toward far", -10000, 1500, 0, 700, 704, 708},
        {"no hint, far below near: toward far", -10000, 0, 1500, 700, 696, 692},
        {"hint inside: halfway, then climbing", 1100, 1500, 0, 700, 900, 904},
        {"hint below: halfway down", 100, 0, 1500, 700, 400, 396},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        afs_init(&afs_);
        afs_set_hint(&afs_, c.hint, c.far_end, c.near_end);
        af_state_reset(&afs_);
        int pos = frame(kMotor, stats(2, 20000), c.pos);
        EXPECT_EQ(pos, c.want_first);
        afs_set_hint(&afs_, c.hint, c.far_end, c.near_end); // as the motor manager does every step
        EXPECT_EQ(frame(kMotor, stats(2, 20000), pos), c.want_second);
    }
}

TEST_F(AfsTest, GradientStageZeroStepsGrowWhileTheContrastRisesSlowly) {
    // A fall from below one unit turns back without refining; from there
    // the contrast rises 1 % a frame.
    int pos = frame(kMotor, stats(1, 3000), 500);
    EXPECT_EQ(pos, 504);
    std::vector<int> moves;
    int64_t c = 2000;
    for (int i = 0; i < 7; ++i, c += c / 100) {
        const int next = frame(kMotor, stats(1, c), pos);
        moves.push_back(next - pos);
        pos = next;
    }
    EXPECT_EQ(moves, (std::vector<int>{-4, -4, -8, -8, -16, -16, -32}));
    EXPECT_EQ(afs_.stage, 0);
}

TEST_F(AfsTest, AFallBeyondTheThresholdRefinesOnlyFromOneUnitUp) {
    struct Case {
        int64_t before, after;
        int want_stage, want_move; // the move after the fall
    } cases[] = {
        {10000, 8800, 1, -8}, // 12 % from above U: refine, step 8 back
        {4096, 3604, 1, -8},  // exactly one unit
        {4000, 3520, 0, -4},  // below one unit: back at the coarse step
        {10000, 8900, 0, 8},  // 11 %: keeps climbing
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " -> " + std::to_string(c.after));
        afs_init(&afs_);
        const int pos = frame(kMotor, stats(1, c.before), 500);
        const int next = frame(kMotor, stats(1, c.after), pos);
        EXPECT_EQ(afs_.stage, c.want_stage);
        EXPECT_EQ(next - pos, c.want_move);
    }
}

TEST_F(AfsTest, TheFourthReversalLocksOneStepBackTowardThePeak) {
    // Every frame a clear fall: four reversals, one per stage.
    const int64_t contrasts[] = {100000, 80000, 60000, 45000, 30000};
    const int want[] = {504, 496, 500, 498, 500};
    int pos = 500;
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(afs_is_locked(&afs_)) << "frame " << i;
        pos = frame(kMotor, stats(1, contrasts[i]), pos);
        EXPECT_EQ(pos, want[i]) << "frame " << i;
    }
    EXPECT_TRUE(afs_is_locked(&afs_));
    EXPECT_EQ(afs_.best.contrast, 45000);
    // Locked: the focus stays on a steady scene.
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(frame(kMotor, stats(1, 45000), pos), 500);
    EXPECT_TRUE(afs_is_locked(&afs_));

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(afs_quality(&afs_), 2);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "AFS_LOCKED(gradient=45000), quality: GOOD\n");
}

TEST_F(AfsTest, QualityGrades) {
    struct Case {
        int type;
        int32_t contrast;
        int want;
    } cases[] = {
        {1, 2 * 4096 - 1, 0}, {1, 2 * 4096, 1}, {1, 8 * 4096, 2}, {1, 32 * 4096, 3}, {1, 128 * 4096, 4},
        {2, 999, 0},          {2, 1000, 1},     {2, 3999, 2},     {2, 4000, 3},      {2, 8000, 4},
    };
    for (const Case &c : cases) {
        afs_.type = c.type;
        afs_.best.contrast = c.contrast;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(afs_quality(&afs_), c.want) << c.type << " " << c.contrast;
        ::testing::internal::GetCapturedStdout();
    }
}

TEST_F(AfsTest, AHoldKeepsTheLockThroughAMove) {
    // The same change of scene (half the contrast, 10 % brighter) with and
    // without a hold around it.
    for (bool held : {true, false}) {
        SCOPED_TRACE(held ? "held" : "not held");
        afs_init(&afs_);
        int pos = 500;
        for (int64_t c : {100000, 80000, 60000, 45000, 30000})
            pos = frame(kMotor, stats(1, c), pos);
        ASSERT_TRUE(afs_is_locked(&afs_));
        if (held)
            afs_hold(&afs_, 1);
        int unlocked_at = -1;
        for (int i = 0; i < 80 && unlocked_at < 0; ++i) {
            pos = frame(kMotor, stats(1, 20000, 330000), pos);
            if (!afs_is_locked(&afs_))
                unlocked_at = i;
        }
        if (held) {
            EXPECT_EQ(unlocked_at, -1);
            EXPECT_EQ(afs_.hold, 0);
        } else {
            EXPECT_GE(unlocked_at, 0);
            EXPECT_LE(unlocked_at, 32);
        }
    }
}

TEST_F(AfsTest, EdgeSearchTimeoutJumpsToThePeakSeen) {
    // Too little contrast for any fall to count and no edges: the search
    // wanders until its timeout, then goes back to the best position seen.
    // Window 0..400: the timeout is 114 samples.
    const Tables t = {"low", 2, 132, {0.12f, 0.08f, 0.04f, 0.02f, 0.36f}, {16, 8, 4, 2, 1}, 0, 400};
    auto scene = [](int pos) { return int64_t(380 - std::abs(pos - 230) / 2); };
    int pos = 40, best_pos = -1;
    int64_t best = -1;
    int frames = 0;
    while (!afs_is_locked(&afs_) && frames < 200) {
        const int64_t c = scene(pos);
        if (c > best) {
            best = c;
            best_pos = pos;
        }
        AfStats s = stats(2, c);
        s.high_edge_weight = 0;
        s.percentile_level = 10;
        pos = frame(t, s, pos);
        ++frames;
    }
    EXPECT_EQ(frames, 114);
    EXPECT_TRUE(afs_is_locked(&afs_));
    EXPECT_EQ(pos, best_pos);
    EXPECT_EQ(afs_.best.contrast, best);
    // The lock came from the timeout: a scene without edges keeps it.
    for (int i = 0; i < 40; ++i) {
        AfStats s = stats(2, scene(pos));
        s.high_edge_weight = 0;
        s.percentile_level = 10;
        ASSERT_EQ(frame(t, s, pos), pos);
    }
    EXPECT_TRUE(afs_is_locked(&afs_));
}

TEST_F(AfsTest, GradientSearchTimeoutLocksOnTheHighestContrastAndHoldsIt) {
    // A gentle slope well above one unit shows no fall the thresholds count:
    // the search times out (window 16..1007: 187 samples) and locks on the
    // highest contrast it saw, which the steady scene then keeps locked.
    auto scene = [](int pos) { return int64_t(60000 + pos * 10); };
    int pos = 500, frames = 0;
    int64_t best = -1;
    while (!afs_is_locked(&afs_) && frames < 400) {
        best = std::max(best, scene(pos));
        pos = frame(kVcm, stats(1, scene(pos)), pos);
        ++frames;
    }
    ASSERT_TRUE(afs_is_locked(&afs_));
    EXPECT_EQ(frames, 187);
    EXPECT_EQ(afs_.best.contrast, best);
    for (int i = 0; i < 200; ++i)
        pos = frame(kVcm, stats(1, scene(pos)), pos);
    EXPECT_TRUE(afs_is_locked(&afs_));
}

TEST_F(AfsTest, LocksNearThePeakFromAnyStart) {
    struct Case {
        const Tables *t;
        int peak;
        double width;
        int start;
        double noise;
    } cases[] = {
        {&kVcm, 600, 40, 16, 0.0},    {&kVcm, 600, 40, 16, 0.004},  {&kVcm, 600, 40, 1007, 0.004},
        {&kVcm, 300, 40, 900, 0.004}, {&kVcm, 300, 40, 512, 0.008}, {&kVcm, 850, 40, 100, 0.008},
        {&kMotor, 700, 60, 0, 0.0},   {&kMotor, 700, 60, 0, 0.004}, {&kMotor, 700, 60, 1500, 0.004},
        {&kMotor, 300, 60, 1000, 0.008}, {&kMotor, 1200, 60, 650, 0.008},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.t->name) + " peak " + std::to_string(c.peak) + " from " +
                     std::to_string(c.start) + " noise " + std::to_string(c.noise));
        afs_init(&afs_);
        Scene scene{c.peak, c.width, c.noise};
        int frames = 0;
        const int pos = climb(*c.t, scene, c.start, 400, &frames);
        EXPECT_NEAR(pos, c.peak, 2) << "after " << frames << " frames";
    }
}

TEST_F(AfsTest, ABrightnessJumpRestartsTheSearch) {
    // Climbing on edges: a 5 % step in brightness starts over at once.
    int pos = 500;
    for (int i = 0; i < 4; ++i)
        pos = frame(kMotor, stats(2, 20000 + 2000 * i), pos);
    ASSERT_EQ(afs_.stage, 2);
    pos = frame(kMotor, stats(2, 30000, 315000), pos);
    EXPECT_EQ(afs_.stage, 0);
    EXPECT_EQ(afs_.step_count, 0);
    EXPECT_EQ(afs_.peak.contrast, 0);

    // Locked: a lasting change of brightness ends the lock after 32 frames,
    // a passing one does not.
    for (bool lasting : {false, true}) {
        SCOPED_TRACE(lasting ? "lasting" : "passing");
        afs_init(&afs_);
        pos = 500;
        for (int64_t c : {100000, 80000, 60000, 45000, 30000})
            pos = frame(kMotor, stats(1, c), pos);
        ASSERT_TRUE(afs_is_locked(&afs_));
        int unlocked_at = -1;
        for (int i = 0; i < 60 && unlocked_at < 0; ++i) {
            const bool bright = lasting || i < 20;
            pos = frame(kMotor, stats(1, 45000, bright ? 312000 : 300000), pos);
            if (!afs_is_locked(&afs_))
                unlocked_at = i;
        }
        EXPECT_EQ(unlocked_at, lasting ? 31 : -1); // the 32nd frame
    }
}

TEST_F(AfsTest, ZeroContrastNeverDivides) {
    // 0 after 0 is no change (the steps keep growing), a rise from 0 is
    // beyond every threshold (the count holds), a fall to 0 reverses.
    int pos = 500;
    std::vector<int> moves;
    for (int64_t c : {0, 0, 0, 5000, 5000, 0}) {
        const int next = frame(kMotor, stats(1, c), pos);
        moves.push_back(next - pos);
        pos = next;
    }
    EXPECT_EQ(moves, (std::vector<int>{4, 8, 8, 8, 16, -8}));
    EXPECT_EQ(afs_.stage, 1);
}

TEST_F(AfsTest, StagesStayInTheirTables) {
    // A gradient search that times out in stage 0 steps back by the
    // coarsest step, never by an entry before the table.
    int pos = 500, frames = 0;
    while (!afs_is_locked(&afs_) && frames < 300) {
        pos = frame(kVcm, stats(1, 50000), pos);
        ++frames;
    }
    EXPECT_EQ(frames, 187); // (1007 - 16) / 8 + 64
    EXPECT_EQ(afs_.stage, 0);

    // Short tables: one stage of one step.
    const float th[2] = {0.1f, 0.36f};
    const int steps[2] = {8, 1};
    afs_init(&afs_);
    std::mt19937 rng(7);
    for (int s = 0; s < 2; ++s) {
        pos = 100;
        for (int i = 0; i < 400; ++i) {
            board_sim_clock_advance_ms(132);
            const AfStats st = stats(1 + s, 1000 + rng() % 60000);
            afs_feed(&afs_, &st);
            pos = afs_next_position(&afs_, 1, th, steps, pos, 0, 200);
            ASSERT_GE(pos, 0);
            ASSERT_LE(pos, 200);
            ASSERT_EQ(afs_.stage, 0);
        }
    }
}

TEST_F(AfsTest, OutsideFiguresAreClampedOrRefused) {
    AfStats s = stats(1, 0);
    s.focus_value = 0xFFFFFFF0u;
    s.high_edge_weight = std::nanf("");
    s.percentile_ratio = 1e20f;
    s.percentile_level = -1e20f;
    s.wide_bins = 3.9f;
    afs_feed(&afs_, &s);
    EXPECT_EQ(afs_.current.contrast, INT32_MAX);
    EXPECT_EQ(afs_.current.edge_a, 0);
    EXPECT_EQ(afs_.current.edge_b, INT32_MAX);
    EXPECT_EQ(afs_.current.edge_c, INT32_MIN);
    EXPECT_EQ(afs_.current.edge_d, 3);

    // Statistics of no known type are not taken.
    AfStats odd = stats(1, 7777);
    odd.type = 5;
    afs_feed(&afs_, &odd);
    EXPECT_EQ(afs_.current.contrast, INT32_MAX);
}

TEST_F(AfsTest, BadInputLeavesTheFocusWhereItIs) {
    struct Case {
        const char *what;
        AfStats s;
        int want;
    } cases[] = {
        {"all zero", AfStats{}, 500},
        {"dark", stats(1, 90000, 300000, 11), 500},
        {"saturated", stats(1, 90000, 300000, 251), 500},
        {"usable", stats(1, 90000, 300000, 250), 504},
    };
    for (const Case &c : cases) {
        afs_init(&afs_);
        EXPECT_EQ(frame(kMotor, c.s, 500), c.want) << c.what;
    }

    const AfStats s = stats(1, 90000);
    EXPECT_EQ(afs_next_position(nullptr, 4, kVcm.thresholds, kVcm.steps, 2000, 16, 1007), 1007);
    EXPECT_EQ(afs_next_position(&afs_, 4, nullptr, kVcm.steps, 500, 16, 1007), 500);
    EXPECT_EQ(afs_next_position(&afs_, 4, kVcm.thresholds, nullptr, 500, 16, 1007), 500);
    EXPECT_EQ(afs_next_position(&afs_, 0, kVcm.thresholds, kVcm.steps, 500, 16, 1007), 500);
    afs_feed(nullptr, &s);
    afs_feed(&afs_, nullptr);
    afs_init(nullptr);
    afs_restart(nullptr);
    afs_hold(nullptr, 1);
    EXPECT_EQ(afs_is_locked(nullptr), 0);
    EXPECT_EQ(afs_quality(nullptr), -1);

    // Window ends given the wrong way round still bound the target.
    afs_init(&afs_);
    EXPECT_EQ(frame(kVcm, s, 2000, 66), 1007);
    afs_init(&afs_);
    board_sim_clock_advance_ms(66);
    afs_feed(&afs_, &s);
    EXPECT_EQ(afs_next_position(&afs_, 4, kVcm.thresholds, kVcm.steps, 5, 1007, 16), 24);

    // Sensitivity outside 0..3 is ignored; a huge hold does not overflow.
    afs_set_sensitivity(&afs_, 2);
    afs_set_sensitivity(&afs_, 4);
    afs_set_sensitivity(&afs_, -1);
    EXPECT_EQ(afs_get_sensitivity(&afs_), 2);
    afs_hold(&afs_, INT_MAX);
    EXPECT_GT(afs_.hold, 0);
}

} // namespace
