// The IMU's register layer: every field access is one read, the field
// changed or extracted, and (for a set) one write of the byte back.
#include "lsm6dsl_reg.h"

namespace {

// Builds the in-place mask of a field: lsb 5 and width 3 give (8 - 1) << 5 = 0xE0, and a width of
// 8 at bit 0 gives 0xFF. lsb + width must not pass 8, or the cast drops the top of the mask.
uint8_t field_mask(int lsb, int width) { return uint8_t(((1u << width) - 1u) << lsb); }

// Reads first so that the neighbouring fields of the register survive the write. extra_set is
// OR-ed in unshifted and outside the field's mask, so a caller can raise another bit of the same
// register in the same write.
int field_set(const ImuRegCtx *ctx, uint8_t reg, int lsb, int width, uint8_t value, uint8_t extra_set = 0) {
    uint8_t b = 0;
    int ret = imu_read_reg(ctx, reg, &b, 1);
    // After a failed read b cannot be relied on, and writing it back would overwrite the
    // neighbouring fields, so the write is skipped.
    if (ret != 0)
        return ret;
    const uint8_t m = field_mask(lsb, width);
    // The shifted value is masked too, so an oversized one cannot spill over: 9 in a 3-bit field
    // at bit 5 is 0x120, which the mask 0xE0 cuts to 0x20, stored as 1.
    b = uint8_t((b & ~m) | ((unsigned(value) << lsb) & m) | extra_set);
    return imu_write_reg(ctx, reg, &b, 1);
}

// value may be null, which leaves just the read and its result. On an error *value keeps what it
// had.
int field_get(const ImuRegCtx *ctx, uint8_t reg, int lsb, int width, uint8_t *value) {
    uint8_t b = 0;
    int ret = imu_read_reg(ctx, reg, &b, 1);
    if (ret == 0 && value)
        *value = uint8_t((b & field_mask(lsb, width)) >> lsb);
    return ret;
}

// Calls the set generated further down from LSM6DSL_ENUM_FIELDS, which the header has already
// declared. It is a read and a write by itself, so a banked field set takes three such pairs:
// select, change, return.
int bank_select(const ImuRegCtx *ctx, uint8_t bank) { return imu_reg_mem_bank_set(ctx, bank); }

// A field access inside an embedded-function bank; the user bank is
// selected again after it unless a step failed before.
template <typename Fn> int in_bank(const ImuRegCtx *ctx, uint8_t bank, Fn fn) {
    // The embedded banks reuse user-bank addresses: 0x59 is tilt_mask in bank B, but tap_ths,
    // sixd_ths and d4d_en in the user bank. Without a successful switch fn would hit the wrong
    // register, hence the early return.
    int ret = bank_select(ctx, bank);
    if (ret != 0)
        return ret;
    // An error from fn goes back with no further bank switch, so the embedded bank is then still
    // selected. A caller that carries on has to select LSM6DSL_USER_BANK through
    // imu_reg_mem_bank_set before it touches user registers.
    ret = fn();
    if (ret != 0)
        return ret;
    // The result of the switch back is the result of the whole access, so a banked get can have
    // stored its value and still answer nonzero.
    return bank_select(ctx, LSM6DSL_USER_BANK);
}

// The defined codes of the enumerated fields, one bit per code.
constexpr uint32_t kDefined_mem_bank = 1u << 0 | 1u << 4 | 1u << 5;
// The enum macro pastes kDefined_ and the field name together, so a new row in LSM6DSL_ENUM_FIELDS
// needs a constant of that name here. A get tests the bit numbered by the raw code: fifo_mode 3
// finds bit 3 and answers 3, while 2 finds none and answers 8.
constexpr uint32_t kDefined_fifo_mode = 1u << 0 | 1u << 1 | 1u << 3 | 1u << 4 | 1u << 6;
constexpr uint32_t kDefined_odr_fifo = 0x7FF; // 0..10
constexpr uint32_t kDefined_odr_xl = 0xFFF;   // 0..11
// Raw codes 3, 5 and 7 have no bit here and come back as 7. The set does not consult these masks
// and writes whatever fits the width.
constexpr uint32_t kDefined_fs_g = 1u << 0 | 1u << 1 | 1u << 2 | 1u << 4 | 1u << 6;
constexpr uint32_t kDefined_odr_g = 0x7FF; // 0..10
constexpr uint32_t kDefined_st_xl = 0x7;   // 0..2
// The field is two bits wide but its undefined code is 4, which no raw value can equal. Passing
// that answer to the set would store 4 & 3 = 0, so it is meant for reading only.
constexpr uint32_t kDefined_st_g = 1u << 0 | 1u << 1 | 1u << 3;
constexpr uint32_t kDefined_den_mode = 1u << 0 | 1u << 2 | 1u << 3 | 1u << 4 | 1u << 6;

// Joins six consecutive registers into X, Y and Z, the lower address being the low byte: 0x00 then
// 0xFF is 0xFF00, or -256. xyz needs room for three values and is left alone when the read fails.
int triple_get(const ImuRegCtx *ctx, uint8_t reg, int16_t xyz[3]) {
    uint8_t b[6] = {};
    int ret = imu_read_reg(ctx, reg, b, 6);
    if (ret != 0)
        return ret;
    for (int i = 0; i < 3; ++i)
        xyz[i] = int16_t(uint16_t(b[2 * i]) | uint16_t(b[2 * i + 1]) << 8);
    return 0;
}

} // namespace

// With imu_write_reg this is the one place where the callbacks are called, so every bus error
// enters through these two functions and travels up as a plain return value.
int imu_read_reg(const ImuRegCtx *ctx, uint8_t reg, uint8_t *bytes, uint16_t len) {
    return ctx->read_reg(ctx->handle, reg, bytes, len);
}

int imu_write_reg(const ImuRegCtx *ctx, uint8_t reg, uint8_t *bytes, uint16_t len) {
    return ctx->write_reg(ctx->handle, reg, bytes, len);
}

// Nothing checks a row of the lists: a wrong bit position or width still compiles, and its set
// then changes a neighbouring field.
#define LSM6DSL_DEFINE_BIT(name, reg, lsb, width)                                                                      \
    int imu_reg_##name##_set(const ImuRegCtx *ctx, uint8_t value) { return field_set(ctx, reg, lsb, width, value); }   \
    int imu_reg_##name##_get(const ImuRegCtx *ctx, uint8_t *value) { return field_get(ctx, reg, lsb, width, value); }
LSM6DSL_BIT_FIELDS(LSM6DSL_DEFINE_BIT)

#define LSM6DSL_DEFINE_FUNC(name, reg, lsb, width)                                                                     \
    int imu_reg_##name##_set(const ImuRegCtx *ctx, uint8_t value) {                                                    \
        return field_set(ctx, reg, lsb, width, value, (value & 1) ? uint8_t(1u << 2) : uint8_t(0));                    \
    }                                                                                                                  \
    int imu_reg_##name##_get(const ImuRegCtx *ctx, uint8_t *value) { return field_get(ctx, reg, lsb, width, value); }
LSM6DSL_FUNC_FIELDS(LSM6DSL_DEFINE_FUNC)

#define LSM6DSL_DEFINE_ENUM(name, reg, lsb, width, undefined)                                                          \
    int imu_reg_##name##_set(const ImuRegCtx *ctx, uint8_t value) { return field_set(ctx, reg, lsb, width, value); }   \
    int imu_reg_##name##_get(const ImuRegCtx *ctx, uint8_t *value) {                                                   \
        uint8_t raw = 0;                                                                                               \
        int ret = field_get(ctx, reg, lsb, width, &raw);                                                               \
        if (ret == 0 && value)                                                                                         \
            *value = (kDefined_##name >> raw) & 1u ? raw : uint8_t(undefined);                                         \
        return ret;                                                                                                    \
    }
LSM6DSL_ENUM_FIELDS(LSM6DSL_DEFINE_ENUM)

#define LSM6DSL_DEFINE_BANK(name, bank, reg, lsb, width)                                                               \
    int imu_reg_##name##_set(const ImuRegCtx *ctx, uint8_t value) {                                                    \
        return in_bank(ctx, bank, [&] { return field_set(ctx, reg, lsb, width, value); });                             \
    }                                                                                                                  \
    int imu_reg_##name##_get(const ImuRegCtx *ctx, uint8_t *value) {                                                   \
        return in_bank(ctx, bank, [&] { return field_get(ctx, reg, lsb, width, value); });                             \
    }
LSM6DSL_BANK_FIELDS(LSM6DSL_DEFINE_BANK)

int imu_reg_who_am_i_get(const ImuRegCtx *ctx, uint8_t *value) { return imu_read_reg(ctx, LSM6DSL_WHO_AM_I, value, 1); }

int imu_reg_status_get(const ImuRegCtx *ctx, ImuStatus *status) {
    uint8_t b = 0;
    int ret = imu_read_reg(ctx, LSM6DSL_STATUS_REG, &b, 1);
    if (ret == 0 && status)
        *status = {uint8_t(b & 1), uint8_t(b >> 1 & 1), uint8_t(b >> 2 & 1)};
    return ret;
}

// Joined like one axis of triple_get: 0x00 then 0xFE is 0xFE00 = -512, which
// imu_from_lsb_to_celsius turns into 23 degrees.
int imu_reg_temperature_raw_get(const ImuRegCtx *ctx, int16_t *value) {
    uint8_t b[2] = {};
    int ret = imu_read_reg(ctx, LSM6DSL_OUT_TEMP_L, b, 2);
    if (ret == 0 && value)
        *value = int16_t(uint16_t(b[0]) | uint16_t(b[1]) << 8);
    return ret;
}

int imu_reg_angular_rate_raw_get(const ImuRegCtx *ctx, int16_t xyz[3]) { return triple_get(ctx, LSM6DSL_OUTX_L_G, xyz); }

int imu_reg_acceleration_raw_get(const ImuRegCtx *ctx, int16_t xyz[3]) {
    return triple_get(ctx, LSM6DSL_OUTX_L_XL, xyz);
}

int imu_reg_mag_calibrated_raw_get(const ImuRegCtx *ctx, int16_t xyz[3]) {
    return triple_get(ctx, LSM6DSL_OUT_MAG_RAW_X_L, xyz);
}

// bytes goes straight to the callback with no local copy between, so it must hold 12 bytes, and
// its content means nothing after an error.
int imu_reg_sh_read_data_raw_get(const ImuRegCtx *ctx, uint8_t bytes[12]) {
    return imu_read_reg(ctx, LSM6DSL_SENSORHUB1_REG, bytes, 12);
}

int imu_reg_fifo_raw_data_get(const ImuRegCtx *ctx, uint8_t *bytes, uint16_t len) {
    return imu_read_reg(ctx, LSM6DSL_FIFO_DATA_OUT_L, bytes, len);
}

// The second byte also carries flags, so only its low three bits join the level: 0x34 then 0x85
// gives 0x534 = 1332.
int imu_reg_fifo_data_level_get(const ImuRegCtx *ctx, uint16_t *level) {
    uint8_t b[2] = {};
    int ret = imu_read_reg(ctx, LSM6DSL_FIFO_STATUS1, b, 2);
    if (ret == 0 && level)
        *level = uint16_t(b[0] | (b[1] & 0x07) << 8);
    return ret;
}

int imu_reg_fifo_wtm_flag_get(const ImuRegCtx *ctx, uint8_t *flag) {
    return field_get(ctx, LSM6DSL_FIFO_STATUS1 + 1, 7, 1, flag);
}

// Takes two high bits where the level takes three: 0x05 then 0x02 gives 0x205 = 517.
int imu_reg_fifo_pattern_get(const ImuRegCtx *ctx, uint16_t *pattern) {
    uint8_t b[2] = {};
    int ret = imu_read_reg(ctx, LSM6DSL_FIFO_STATUS1 + 2, b, 2);
    if (ret == 0 && pattern)
        *pattern = uint16_t(b[0] | (b[1] & 0x03) << 8);
    return ret;
}

int imu_reg_xl_usr_offset_set(const ImuRegCtx *ctx, uint8_t xyz[3]) {
    return imu_write_reg(ctx, LSM6DSL_X_OFS_USR, xyz, 3);
}

int imu_reg_xl_usr_offset_get(const ImuRegCtx *ctx, uint8_t xyz[3]) { return imu_read_reg(ctx, LSM6DSL_X_OFS_USR, xyz, 3); }

// The lambda holds ctx and bytes by reference, which works because in_bank calls it before
// returning. The nine bytes go out in one transfer under a single bank switch.
int imu_reg_mag_soft_iron_set(const ImuRegCtx *ctx, uint8_t bytes[9]) {
    return in_bank(ctx, LSM6DSL_BANK_A, [&] { return imu_write_reg(ctx, LSM6DSL_MAG_SI_XX, bytes, 9); });
}

int imu_reg_mag_soft_iron_get(const ImuRegCtx *ctx, uint8_t bytes[9]) {
    return in_bank(ctx, LSM6DSL_BANK_A, [&] { return imu_read_reg(ctx, LSM6DSL_MAG_SI_XX, bytes, 9); });
}

int imu_reg_mag_hard_iron_set(const ImuRegCtx *ctx, uint8_t bytes[6]) {
    return in_bank(ctx, LSM6DSL_BANK_A, [&] { return imu_write_reg(ctx, LSM6DSL_MAG_OFFX_L, bytes, 6); });
}

int imu_reg_mag_hard_iron_get(const ImuRegCtx *ctx, uint8_t bytes[6]) {
    return in_bank(ctx, LSM6DSL_BANK_A, [&] { return imu_read_reg(ctx, LSM6DSL_MAG_OFFX_L, bytes, 6); });
}

// Changes CTRL1_XL first and CTRL8_XL second, so an error in the second part leaves the new
// lpf1_bw_sel beside the old CTRL8_XL.
int imu_reg_xl_lowpass1_set(const ImuRegCtx *ctx, uint8_t v) {
    int ret = imu_reg_lpf1_bw_sel_set(ctx, v);
    if (ret != 0)
        return ret;
    uint8_t b = 0;
    ret = imu_read_reg(ctx, LSM6DSL_CTRL8_XL, &b, 1);
    if (ret != 0)
        return ret;
    // One write clears both bits, so the chip never runs with just one of them changed. 0xC5
    // becomes 0x41: hpcf_xl and low_pass_on_6d stay.
    b = uint8_t(b & ~(1u << 7 | 1u << 2));
    return imu_write_reg(ctx, LSM6DSL_CTRL8_XL, &b, 1);
}

namespace {

// high_pass picks the bit that is raised at the end. With v = 0x12 and a register of 0, bit 4
// gives 0x08 and the low bits give 0x40; the result is 0x4C for high-pass and 0xC8 for low-pass 2.
int ctrl8_filter_set(const ImuRegCtx *ctx, uint8_t v, bool high_pass) {
    uint8_t b = 0;
    int ret = imu_read_reg(ctx, LSM6DSL_CTRL8_XL, &b, 1);
    if (ret != 0)
        return ret;
    // Bit 2 is cleared for both kinds, so a low-pass choice ends an earlier high-pass one. Bit 7
    // is not in the mask: a high-pass set leaves lpf2_xl_en as it found it.
    b = uint8_t(b & ~(1u << 3 | 3u << 5 | 1u << 2));
    b = uint8_t(b | (v >> 4 & 1u) << 3 | (v & 3u) << 5);
    if (high_pass)
        b |= 1u << 2;
    else
        b |= 1u << 7;
    return imu_write_reg(ctx, LSM6DSL_CTRL8_XL, &b, 1);
}

} // namespace

int imu_reg_xl_lowpass2_set(const ImuRegCtx *ctx, uint8_t v) { return ctrl8_filter_set(ctx, v, false); }

int imu_reg_xl_hp_bandwidth_set(const ImuRegCtx *ctx, uint8_t v) { return ctrl8_filter_set(ctx, v, true); }

// Spreads one packed code over three registers, written in turn: 0xAB puts 0x60 into CTRL7_G, 3
// into FTYPE and 1 into LPF1_SEL_G. Bits 2 and 6 of v are ignored. An error on the way leaves the
// earlier registers already changed.
int imu_reg_g_bandpass_set(const ImuRegCtx *ctx, uint8_t v) {
    uint8_t b = 0;
    int ret = imu_read_reg(ctx, LSM6DSL_CTRL7_G, &b, 1);
    if (ret != 0)
        return ret;
    // Bits 5..4 of v already stand where HPM_G needs them. Bit 7 has to move down to bit 6,
    // because bit 7 of this register is g_hm_mode and must be kept.
    b = uint8_t((b & ~(3u << 4 | 1u << 6)) | (v & 0x30u) | (v >> 7 & 1u) << 6);
    if ((ret = imu_write_reg(ctx, LSM6DSL_CTRL7_G, &b, 1)) != 0)
        return ret;
    if ((ret = field_set(ctx, LSM6DSL_CTRL6_C, 0, 2, uint8_t(v & 3u))) != 0)
        return ret;
    return field_set(ctx, LSM6DSL_CTRL4_C, 1, 1, uint8_t(v >> 3 & 1u));
}

int imu_reg_pin_int1_route_set(const ImuRegCtx *ctx, ImuInt1Route r) {
    int ret = imu_write_reg(ctx, LSM6DSL_INT1_CTRL, &r.int1_ctrl, 1);
    if (ret == 0)
        ret = imu_write_reg(ctx, LSM6DSL_MD1_CFG, &r.md1_cfg, 1);
    if (ret == 0)
        ret = imu_reg_den_drdy_int1_set(ctx, r.den_drdy_int1);
    if (ret == 0)
        ret = imu_reg_drdy_on_int1_set(ctx, r.drdy_on_int1);
    // interrupts_enable serves both pins, so the other pin's routing is read before the bit may go
    // to 0: md1_cfg 0 with MD2_CFG 0x20 still gives 1. int1_ctrl has no say in it.
    uint8_t md2 = 0;
    if (ret == 0)
        ret = imu_read_reg(ctx, LSM6DSL_MD2_CFG, &md2, 1);
    if (ret == 0)
        ret = imu_reg_interrupts_enable_set(ctx, (r.md1_cfg | md2) != 0 ? 1 : 0);
    return ret;
}

// The members of r are the read buffers themselves, so r must not be null, and an error can leave
// the first members new and the rest old.
int imu_reg_pin_int1_route_get(const ImuRegCtx *ctx, ImuInt1Route *r) {
    int ret = imu_read_reg(ctx, LSM6DSL_INT1_CTRL, &r->int1_ctrl, 1);
    if (ret == 0)
        ret = imu_read_reg(ctx, LSM6DSL_MD1_CFG, &r->md1_cfg, 1);
    if (ret == 0)
        ret = imu_reg_den_drdy_int1_get(ctx, &r->den_drdy_int1);
    if (ret == 0)
        ret = imu_reg_drdy_on_int1_get(ctx, &r->drdy_on_int1);
    return ret;
}

int imu_reg_pin_int2_route_set(const ImuRegCtx *ctx, ImuInt2Route r) {
    int ret = imu_write_reg(ctx, LSM6DSL_INT2_CTRL, &r.int2_ctrl, 1);
    if (ret == 0)
        ret = imu_write_reg(ctx, LSM6DSL_MD2_CFG, &r.md2_cfg, 1);
    if (ret == 0)
        ret = imu_reg_int2_wrist_tilt_set(ctx, r.int2_wrist_tilt);
    // The same check as for INT1 with the roles swapped: clearing the INT2 events must not switch
    // off those still routed to INT1.
    uint8_t md1 = 0;
    if (ret == 0)
        ret = imu_read_reg(ctx, LSM6DSL_MD1_CFG, &md1, 1);
    if (ret == 0)
        ret = imu_reg_interrupts_enable_set(ctx, (r.md2_cfg | md1) != 0 ? 1 : 0);
    return ret;
}

int imu_reg_pin_int2_route_get(const ImuRegCtx *ctx, ImuInt2Route *r) {
    int ret = imu_read_reg(ctx, LSM6DSL_INT2_CTRL, &r->int2_ctrl, 1);
    if (ret == 0)
        ret = imu_read_reg(ctx, LSM6DSL_MD2_CFG, &r->md2_cfg, 1);
    if (ret == 0)
        ret = imu_reg_int2_wrist_tilt_get(ctx, &r->int2_wrist_tilt);
    return ret;
}

// 37 is 0b100101: its low part 5 goes to FREE_FALL as 0x28 and its top bit to bit 7 of
// WAKE_UP_DUR. Bits 6 and 7 of value are dropped.
int imu_reg_ff_dur_set(const ImuRegCtx *ctx, uint8_t value) {
    int ret = field_set(ctx, LSM6DSL_FREE_FALL, 3, 5, uint8_t(value & 0x1F));
    if (ret != 0)
        return ret;
    return field_set(ctx, LSM6DSL_WAKE_UP_DUR, 7, 1, uint8_t(value >> 5 & 1u));
}

int imu_reg_ff_dur_get(const ImuRegCtx *ctx, uint8_t *value) {
    uint8_t low = 0, high = 0;
    int ret = field_get(ctx, LSM6DSL_FREE_FALL, 3, 5, &low);
    if (ret == 0)
        ret = field_get(ctx, LSM6DSL_WAKE_UP_DUR, 7, 1, &high);
    if (ret == 0 && value)
        *value = uint8_t(high << 5 | low);
    return ret;
}

// 1500 is 0x5DC: 0xDC goes to FIFO_CTRL1 and 5 to FIFO_CTRL2. Bits above the eleventh are dropped,
// so 2048 is stored as 0.
int imu_reg_fifo_watermark_set(const ImuRegCtx *ctx, uint16_t value) {
    uint8_t low = uint8_t(value & 0xFF);
    int ret = imu_write_reg(ctx, LSM6DSL_FIFO_CTRL1, &low, 1);
    if (ret != 0)
        return ret;
    return field_set(ctx, LSM6DSL_FIFO_CTRL2, 0, 3, uint8_t(value >> 8 & 7u));
}

int imu_reg_fifo_watermark_get(const ImuRegCtx *ctx, uint16_t *value) {
    uint8_t b[2] = {};
    int ret = imu_read_reg(ctx, LSM6DSL_FIFO_CTRL1, b, 2);
    if (ret == 0 && value)
        *value = uint16_t(b[0] | (b[1] & 7u) << 8);
    return ret;
}

int imu_reg_fifo_write_trigger_set(const ImuRegCtx *ctx, uint8_t v) {
    int ret = imu_reg_timer_pedo_fifo_drdy_set(ctx, uint8_t(v & 1u));
    if (ret != 0)
        return ret;
    return imu_reg_data_valid_sel_fifo_set(ctx, uint8_t(v >> 1 & 1u));
}

int imu_reg_fifo_write_trigger_get(const ImuRegCtx *ctx, uint8_t *v) {
    uint8_t a = 0, b = 0;
    int ret = imu_reg_timer_pedo_fifo_drdy_get(ctx, &a);
    if (ret == 0)
        ret = imu_reg_data_valid_sel_fifo_get(ctx, &b);
    if (ret == 0 && v)
        *v = uint8_t(b << 1 | a);
    return ret;
}

int imu_reg_den_enable_set(const ImuRegCtx *ctx, uint8_t v) {
    int ret = imu_reg_den_xl_g_set(ctx, uint8_t(v & 1u));
    if (ret != 0)
        return ret;
    return imu_reg_den_xl_en_set(ctx, uint8_t(v >> 1 & 1u));
}

int imu_reg_den_enable_get(const ImuRegCtx *ctx, uint8_t *v) {
    uint8_t a = 0, b = 0;
    int ret = imu_reg_den_xl_g_get(ctx, &a);
    if (ret == 0)
        ret = imu_reg_den_xl_en_get(ctx, &b);
    if (ret == 0 && v)
        *v = uint8_t(b << 1 | a);
    return ret;
}

int imu_reg_sh_slave_cfg_set(const ImuRegCtx *ctx, int slave, uint8_t address, uint8_t read, uint8_t sub_address,
                             uint8_t operations) {
    if (slave < 0 || slave > 3)
        return -1;
    // Each slave owns three registers in a row, for address, sub-address and configuration: slave
    // 2 starts at 0x02 + 6 = 0x08 and its configuration is at 0x0A.
    const uint8_t base = uint8_t(LSM6DSL_SLV0_ADD + 3 * slave);
    return in_bank(ctx, LSM6DSL_BANK_A, [&] {
        // The address is expected unshifted: 0x1E with read 1 becomes 0x3D.
        uint8_t add = uint8_t(address << 1 | (read & 1u));
        int ret = imu_write_reg(ctx, base, &add, 1);
        if (ret == 0)
            ret = imu_write_reg(ctx, uint8_t(base + 1), &sub_address, 1);
        // The configuration register also holds this slave's rate in bits 7..6, so the count goes
        // in as a 3-bit field and not as a whole byte.
        if (ret == 0)
            ret = field_set(ctx, uint8_t(base + 2), 0, 3, operations);
        return ret;
    });
}

int imu_reg_all_sources_get(const ImuRegCtx *ctx, ImuAllSources *out) {
    uint8_t b[4] = {};
    int ret = imu_read_reg(ctx, LSM6DSL_WAKE_UP_SRC, b, 4);
    if (ret != 0)
        return ret;
    uint8_t f[3] = {};
    if ((ret = imu_read_reg(ctx, LSM6DSL_FUNC_SRC1, f, 3)) != 0)
        return ret;
    // Comes last because it switches banks; the two block reads before it need the user bank.
    uint8_t mask = 0;
    if ((ret = imu_reg_tilt_mask_get(ctx, &mask)) != 0)
        return ret;
    if (out)
        *out = {b[0], b[1], b[2], b[3], f[0], f[1], f[2], mask};
    return 0;
}

float imu_from_fs2g_to_mg(int16_t lsb) { return float(lsb) * 0.061f; }
float imu_from_fs4g_to_mg(int16_t lsb) { return float(lsb) * 0.122f; }
float imu_from_fs8g_to_mg(int16_t lsb) { return float(lsb) * 0.244f; }
float imu_from_fs16g_to_mg(int16_t lsb) { return float(lsb) * 0.488f; }
float imu_from_fs125dps_to_mdps(int16_t lsb) { return float(lsb) * 4.375f; }
float imu_from_fs250dps_to_mdps(int16_t lsb) { return float(lsb) * 8.75f; }
float imu_from_fs500dps_to_mdps(int16_t lsb) { return float(lsb) * 17.5f; }
float imu_from_fs1000dps_to_mdps(int16_t lsb) { return float(lsb) * 35.0f; }
float imu_from_fs2000dps_to_mdps(int16_t lsb) { return float(lsb) * 70.0f; }
float imu_from_lsb_to_celsius(int16_t lsb) { return float(lsb) / 256.0f + 25.0f; }
