// The IMU register layer over a fake bus: which bytes each operation writes,
// what the gets answer, and that nothing is written after a failed step.
#include "lsm6dsl_reg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Registers per bank (the bank FUNC_CFG_ACCESS selects), every write in
// order, and one register whose reads fail.
struct FakeChip {
    uint8_t user[256] = {};
    uint8_t bank_a[256] = {};
    uint8_t bank_b[256] = {};
    std::vector<std::pair<int, int>> writes; // register, byte
    int fail_read_reg = -1;
    int fail_result = -5;

    uint8_t *bank() {
        switch (user[0x01] >> 5) {
        case 4: return bank_a;
        case 5: return bank_b;
        default: return user;
        }
    }
};
FakeChip *g_chip = nullptr;

int fake_read(int, uint8_t reg, uint8_t *bytes, uint16_t len) {
    if (reg == g_chip->fail_read_reg)
        return g_chip->fail_result;
    uint8_t *regs = reg == 0x01 ? g_chip->user : g_chip->bank();
    for (int i = 0; i < len; ++i)
        bytes[i] = regs[(reg + i) & 0xff];
    return 0;
}

int fake_write(int, uint8_t reg, uint8_t *bytes, uint16_t len) {
    for (int i = 0; i < len; ++i) {
        uint8_t *regs = reg + i == 0x01 ? g_chip->user : g_chip->bank();
        regs[(reg + i) & 0xff] = bytes[i];
        g_chip->writes.emplace_back(reg + i, bytes[i]);
    }
    return 0;
}

class ImuRegTest : public ::testing::Test {
  protected:
    void SetUp() override { g_chip = &chip; }
    void TearDown() override { g_chip = nullptr; }
    FakeChip chip;
    ImuRegCtx ctx{fake_write, fake_read, 3};
};

// Sets keep the other bits of their register and write it once.
TEST_F(ImuRegTest, SetsChangeOnlyTheirField) {
    struct Case {
        const char *what;
        int (*set)(const ImuRegCtx *, uint8_t);
        uint8_t value;
        uint8_t reg, before, after;
    } cases[] = {
        {"fs_g 2000 dps keeps ODR_G", imu_reg_fs_g_set, 6, 0x11, 0xA0, 0xAC},
        {"fs_g 125 dps", imu_reg_fs_g_set, 1, 0x11, 0xAE, 0xA2},
        {"odr_xl", imu_reg_odr_xl_set, 0xA, 0x10, 0x05, 0xA5},
        {"fs_xl 16 g", imu_reg_fs_xl_set, 1, 0x10, 0xA1, 0xA5},
        {"bdu", imu_reg_bdu_set, 1, 0x12, 0x04, 0x44},
        {"sw_reset", imu_reg_sw_reset_set, 1, 0x12, 0x44, 0x45},
        {"value's low bits only", imu_reg_bw0_xl_set, 0xFE, 0x10, 0xA5, 0xA4},
        {"tilt also sets FUNC_EN", imu_reg_tilt_en_set, 1, 0x19, 0x00, 0x0C},
        {"tilt off leaves FUNC_EN", imu_reg_tilt_en_set, 0, 0x19, 0x0C, 0x04},
        {"low-pass 2", imu_reg_xl_lowpass2_set, 0x11, 0x17, 0x04, 0xA8},
        {"high-pass", imu_reg_xl_hp_bandwidth_set, 0x02, 0x17, 0x80, 0xC4},
    };
    for (const Case &c : cases) {
        std::memset(chip.user, 0, sizeof chip.user);
        chip.writes.clear();
        chip.user[c.reg] = c.before;
        EXPECT_EQ(c.set(&ctx, c.value), 0) << c.what;
        EXPECT_EQ(chip.user[c.reg], c.after) << c.what;
        EXPECT_EQ(chip.writes.size(), 1u) << c.what;
    }
}

// Enumerated gets answer the code when it is defined, else the one above
// the largest.
TEST_F(ImuRegTest, EnumeratedGetsAnswerUndefinedForOtherCodes) {
    struct Case {
        const char *what;
        int (*get)(const ImuRegCtx *, uint8_t *);
        uint8_t reg, byte, want;
    } cases[] = {
        {"odr_xl 1111", imu_reg_odr_xl_get, 0x10, 0xF0, 12},
        {"odr_xl 1011", imu_reg_odr_xl_get, 0x10, 0xB0, 11},
        {"odr_g 1011", imu_reg_odr_g_get, 0x11, 0xB0, 11},
        {"odr_g 1010", imu_reg_odr_g_get, 0x11, 0xA0, 10},
        {"fs_g 2000", imu_reg_fs_g_get, 0x11, 0x0C, 6},
        {"fs_g 011", imu_reg_fs_g_get, 0x11, 0x06, 7},
        {"fifo_mode 010", imu_reg_fifo_mode_get, 0x0A, 0x02, 8},
        {"fifo_mode 110", imu_reg_fifo_mode_get, 0x0A, 0x06, 6},
        {"st_g 10", imu_reg_st_g_get, 0x14, 0x08, 4},
        {"single bit", imu_reg_sw_reset_get, 0x12, 0x45, 1},
    };
    for (const Case &c : cases) {
        chip.user[c.reg] = c.byte;
        uint8_t v = 99;
        EXPECT_EQ(c.get(&ctx, &v), 0) << c.what;
        EXPECT_EQ(v, c.want) << c.what;
    }
}

// The first failing step's result comes back and nothing is written after it.
TEST_F(ImuRegTest, AFailedReadWritesNothingAfterIt) {
    chip.user[0x12] = 0x04;
    chip.fail_read_reg = 0x12;
    EXPECT_EQ(imu_reg_bdu_set(&ctx, 1), -5);
    EXPECT_TRUE(chip.writes.empty());
    EXPECT_EQ(chip.user[0x12], 0x04);

    // The band-pass touches CTRL7_G, CTRL6_C, CTRL4_C in turn: a failing
    // CTRL6_C read leaves CTRL4_C alone.
    chip.fail_read_reg = 0x15;
    EXPECT_EQ(imu_reg_g_bandpass_set(&ctx, 0xA8), -5);
    ASSERT_EQ(chip.writes.size(), 1u);
    EXPECT_EQ(chip.writes[0], std::make_pair(0x16, 0x60));

    chip.writes.clear();
    chip.fail_read_reg = -1;
    EXPECT_EQ(imu_reg_g_bandpass_set(&ctx, 0xA8), 0);
    EXPECT_EQ(chip.user[0x16], 0x60); // HP_EN_G, HPM_G 10
    EXPECT_EQ(chip.user[0x15], 0x00); // FTYPE 00
    EXPECT_EQ(chip.user[0x13], 0x02); // LPF1_SEL_G
}

// A bank field: the bank selected, the field written there, the user bank
// back; a failing step inside leaves the bank selected as the chip has it.
TEST_F(ImuRegTest, BankFieldsSwitchBankAndBack) {
    EXPECT_EQ(imu_reg_sm_ths_set(&ctx, 0x33), 0);
    std::vector<std::pair<int, int>> want = {{0x01, 0x80}, {0x13, 0x33}, {0x01, 0x00}};
    EXPECT_EQ(chip.writes, want);
    EXPECT_EQ(chip.bank_a[0x13], 0x33);
    EXPECT_EQ(chip.user[0x13], 0x00);

    chip.writes.clear();
    chip.bank_b[0x59] = 0x5A;
    uint8_t mask = 0;
    EXPECT_EQ(imu_reg_tilt_mask_get(&ctx, &mask), 0);
    EXPECT_EQ(mask, 0x5A);
    want = {{0x01, 0xA0}, {0x01, 0x00}};
    EXPECT_EQ(chip.writes, want);
}

TEST_F(ImuRegTest, OutputsAreLittleEndianTriplesAndConvert) {
    const uint8_t bytes[6] = {0x10, 0x27, 0xF0, 0xD8, 0x00, 0x80}; // 10000, -10000, -32768
    std::memcpy(chip.user + 0x28, bytes, 6);
    int16_t xyz[3] = {};
    ASSERT_EQ(imu_reg_acceleration_raw_get(&ctx, xyz), 0);
    EXPECT_EQ(xyz[0], 10000);
    EXPECT_EQ(xyz[1], -10000);
    EXPECT_EQ(xyz[2], -32768);

    EXPECT_FLOAT_EQ(imu_from_fs16g_to_mg(1000), 488.0f);
    EXPECT_FLOAT_EQ(imu_from_fs2g_to_mg(1000), 61.0f);
    EXPECT_FLOAT_EQ(imu_from_fs2000dps_to_mdps(100), 7000.0f);
    EXPECT_FLOAT_EQ(imu_from_fs125dps_to_mdps(8), 35.0f);
    EXPECT_FLOAT_EQ(imu_from_lsb_to_celsius(256), 26.0f);

    chip.user[0x06] = 0x34;
    chip.user[0x07] = 0xFA; // FTH high bits 010, other bits set
    uint16_t wm = 0;
    ASSERT_EQ(imu_reg_fifo_watermark_get(&ctx, &wm), 0);
    EXPECT_EQ(wm, 0x234);
    ASSERT_EQ(imu_reg_fifo_watermark_set(&ctx, 0x7FF), 0);
    EXPECT_EQ(chip.user[0x07], 0xFF);
    EXPECT_EQ(chip.user[0x06], 0xFF);
}

} // namespace
