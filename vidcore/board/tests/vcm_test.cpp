// The voice-coil lens driver against a plain chip on the simulated board's
// third bus: the set-up frames, the position frames, the manual moves, the
// one-push run over a synthetic contrast peak, and the other lens types.
#include "af_stats.h"
#include "board.h"
#include "board_fixture.h"
#include "vcm_test.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <memory>

namespace {

class VcmTest : public BoardTest {
  protected:
    void SetUp() override {
        BoardTest::SetUp();
        board_sim_attach_i2c(3, 0x0C, std::make_shared<BoardRegisterChip>());
        board_sim_clock_manual();
        board_sim_clock_advance_ms(1000);
    }
    void TearDown() override {
        orvikcam_vcm_test_object(0);
        BoardTest::TearDown();
    }
    // The frames the chip got, as "w xx yy".
    static Strings frames() {
        Strings out;
        for (const auto &e : board_sim_trace("i2c-3"))
            if (e.key == "0x0c")
                out.push_back(e.value);
        return out;
    }
    // One frame of type-1 statistics whose contrast peaks at `peak`, falling
    // off with the distance from it as a blurred picture's edges do.
    static AfStats stats_at(int position, int peak) {
        AfStats s{};
        s.type = 1;
        const double d = std::abs(position - peak) / 15.0;
        s.focus_value = static_cast<uint32_t>(4096.0 * 60 / (1 + d) + 4096.0 * 4);
        s.mean_luma = 110;
        s.luma_sum_even = s.luma_sum_odd = 110 * 512;
        return s;
    }
    // Runs `n` frames 70 ms apart against a peak; the positions taken.
    static std::vector<int> run(OrvikcamVcm *vcm, int n, int peak) {
        std::vector<int> at;
        for (int i = 0; i < n; ++i) {
            board_sim_clock_advance_ms(70);
            AfStats s = stats_at(orvikcam_vcm_get_focus_pos(vcm), peak);
            orvikcam_vcm_af_step(vcm, &s);
            at.push_back(orvikcam_vcm_get_focus_pos(vcm));
        }
        return at;
    }
};

TEST_F(VcmTest, InitSendsTheSetUpFramesAndStartsManualAt512) {
    OrvikcamVcm *vcm = orvikcam_vcm_test_object(4);
    ASSERT_EQ(orvikcam_vcm_init(vcm), 0);
    EXPECT_EQ(frames(), (Strings{"w ec a3", "w a1 04", "w f2 00", "w dc 51"}));
    EXPECT_EQ(orvikcam_vcm_get_focus_mode(vcm), 1);
    EXPECT_EQ(orvikcam_vcm_get_focus_pos(vcm), 512);

    // A position frame: the code in the high ten bits, the slew code low.
    board_sim_trace_clear();
    EXPECT_EQ(orvikcam_vcm_set_focus(vcm, 1, 1005), 0);
    EXPECT_EQ(frames(), (Strings{"w 3e d1"}));
    // Out of the chip's range the lens goes to the middle, and is kept there.
    board_sim_trace_clear();
    EXPECT_EQ(orvikcam_vcm_set_focus(vcm, 1, 2000), 0);
    EXPECT_EQ(frames(), (Strings{"w 1f f1"}));
    EXPECT_EQ(orvikcam_vcm_get_focus_pos(vcm), 511);

    orvikcam_vcm_exit(vcm);
    EXPECT_EQ(orvikcam_vcm_set_focus(vcm, 1, 600), -1);
}

TEST_F(VcmTest, ManualMovesStayInsideTheRange) {
    OrvikcamVcm *vcm = orvikcam_vcm_test_object(4);
    ASSERT_EQ(orvikcam_vcm_init(vcm), 0);
    ASSERT_EQ(orvikcam_vcm_set_focus(vcm, 1, 1005), 0);
    orvikcam_vcm_set_direction(vcm, 2);
    EXPECT_EQ(run(vcm, 3, 500), (std::vector<int>{1007, 1007, 1007}));
    orvikcam_vcm_set_direction(vcm, 1);
    EXPECT_EQ(run(vcm, 2, 500), (std::vector<int>{1003, 999}));
    orvikcam_vcm_set_direction(vcm, 0);

    ASSERT_EQ(orvikcam_vcm_set_focus(vcm, 1, 18), 0);
    EXPECT_EQ(orvikcam_vcm_focus_step(vcm, 0), 0);
    EXPECT_EQ(orvikcam_vcm_get_focus_pos(vcm), 16);
    EXPECT_EQ(orvikcam_vcm_focus_step(vcm, 1), 0);
    EXPECT_EQ(orvikcam_vcm_get_focus_pos(vcm), 20);

    // Locked: frames move nothing.
    orvikcam_vcm_set_af_lock(vcm, 1);
    orvikcam_vcm_set_direction(vcm, 2);
    run(vcm, 2, 500);
    EXPECT_EQ(orvikcam_vcm_get_focus_pos(vcm), 20);
}

TEST_F(VcmTest, ContinuousFocusLeavesTheStartByTheFirstStep) {
    OrvikcamVcm *vcm = orvikcam_vcm_test_object(4);
    ASSERT_EQ(orvikcam_vcm_init(vcm), 0);
    ASSERT_EQ(orvikcam_vcm_set_focus(vcm, 0, 0), 0);
    std::vector<int> at = run(vcm, 1, 700);
    EXPECT_EQ(at[0], 520);
}

TEST_F(VcmTest, OnePushEndsWhenTheSearchLocks) {
    OrvikcamVcm *vcm = orvikcam_vcm_test_object(4);
    ASSERT_EQ(orvikcam_vcm_init(vcm), 0);
    // Manual mode never searches, however the scene looks.
    run(vcm, 5, 700);
    EXPECT_EQ(orvikcam_vcm_get_focus_pos(vcm), 512);

    ASSERT_EQ(orvikcam_vcm_set_focus(vcm, 2, 0), 0);
    run(vcm, 200, 700);
    const int locked_at = orvikcam_vcm_get_focus_pos(vcm);
    EXPECT_NEAR(locked_at, 700, 8);
    // The run is over: a scene whose peak moved does not move the lens ...
    run(vcm, 60, 400);
    EXPECT_EQ(orvikcam_vcm_get_focus_pos(vcm), locked_at);
    // ... until the next push.
    EXPECT_EQ(orvikcam_vcm_af_trigger(vcm), 0);
    run(vcm, 200, 400);
    EXPECT_NEAR(orvikcam_vcm_get_focus_pos(vcm), 400, 8);
}

// A manual position given while the statistics thread runs the search
// ends where it was asked to, and the kept position is the chip's code:
// a search target worked out a moment before is not written over it.
TEST_F(VcmTest, AManualPositionWinsOverASearchStepUnderWay) {
    OrvikcamVcm *vcm = orvikcam_vcm_test_object(4);
    ASSERT_EQ(orvikcam_vcm_init(vcm), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> steps{0};
    std::thread search([&] {
        while (!stop.load()) {
            AfStats s = stats_at(orvikcam_vcm_get_focus_pos(vcm), 800);
            s.focus_value += steps.load() % 7 * 997; // keeps the search moving
            orvikcam_vcm_af_step(vcm, &s);
            steps.fetch_add(1);
        }
    });
    auto wait_steps = [&](int n) {
        const int until = steps.load() + n;
        while (steps.load() < until)
            std::this_thread::yield();
    };
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(orvikcam_vcm_set_focus(vcm, 0, 0), 0);
        board_sim_clock_advance_ms(200);
        wait_steps(3);
        const int p = 100 + round * 13;
        ASSERT_EQ(orvikcam_vcm_set_focus(vcm, 1, p), 0);
        wait_steps(3);
        ASSERT_EQ(orvikcam_vcm_get_focus_pos(vcm), p);
        const Strings f = frames();
        ASSERT_FALSE(f.empty());
        char want[16];
        std::snprintf(want, sizeof want, "w %02x %02x", p >> 4, ((p << 4) | 1) & 0xFF);
        ASSERT_EQ(f.back(), want);
    }
    stop = true;
    search.join();
    orvikcam_vcm_exit(vcm);
}

TEST_F(VcmTest, OtherLensTypesAreRefused) {
    OrvikcamVcm *vcm = orvikcam_vcm_test_object(5);
    EXPECT_EQ(orvikcam_vcm_init(vcm), -1);
    EXPECT_TRUE(frames().empty());
    AfStats s = stats_at(512, 700);
    EXPECT_EQ(orvikcam_vcm_set_focus(vcm, 1, 600), -1);
    EXPECT_EQ(orvikcam_vcm_focus_step(vcm, 1), -1);
    EXPECT_EQ(orvikcam_vcm_af_trigger(vcm), -1);
    EXPECT_EQ(orvikcam_vcm_af_step(vcm, &s), -1);
    EXPECT_TRUE(frames().empty());

    // The GPIO lens: its two lines to their start-up levels.
    EXPECT_EQ(lens_gpio_init(vcm), 0);
    EXPECT_EQ(board_sim_gpio_get(226), 0);
    EXPECT_EQ(board_sim_gpio_get(228), 1);
    EXPECT_EQ(lens_gpio_init(orvikcam_vcm_test_object(4)), -1);
}

TEST_F(VcmTest, AMissingChipFailsTheInit) {
    board_sim_detach_i2c(3, 0x0C);
    OrvikcamVcm *vcm = orvikcam_vcm_test_object(4);
    EXPECT_EQ(orvikcam_vcm_init(vcm), -1);
    EXPECT_EQ(orvikcam_vcm_set_focus(vcm, 0, 0), -1);
}

} // namespace
