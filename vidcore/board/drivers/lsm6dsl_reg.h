// The rugged edition's 6-axis IMU, register by register: one small
// read-modify-write per field, block reads of the outputs, the bank switch of
// the embedded-function registers and the raw-count conversions. The layer
// knows no bus: every access goes through the two callbacks of an ImuRegCtx,
// and any result other than 0 from them is handed back unchanged, with
// nothing written to the chip after it.
#pragma once

#include <cstdint>

using ImuRegFn = int (*)(int handle, uint8_t reg, uint8_t *bytes, uint16_t len);

// Both callbacks are called without a check, so they must be set before the first use. The layer
// keeps no copy of any register: a field set is a read followed by a write, and a banked access is
// several of these. Code that shares a chip between threads therefore has to hold a lock around a
// whole call, not around a single callback.
struct ImuRegCtx {
    // Receives the register address apart from the data and stores len bytes from that address
    // upward. bytes is non-const because both callbacks share one type. It often points at a local
    // of the caller, so it must not be kept after the call.
    ImuRegFn write_reg;
    // Has to fill all len bytes before it answers 0, because the layer then decodes the buffer at
    // once, and a field set writes the changed byte back to the chip.
    ImuRegFn read_reg;
    // Passed as the first argument to both callbacks and not otherwise looked at; nothing here
    // opens or closes it.
    int handle; // the I2C descriptor
};

// The WHO_AM_I value of this chip. The layer makes no comparison itself: imu_reg_who_am_i_get
// hands out the byte as read.
constexpr uint8_t LSM6DSL_ID = 0x6A;

// Register addresses the daemon and the tests name.
enum Lsm6dslReg : uint8_t {
    // Carries mem_bank in bits 7..5: bank A is 4 << 5 = 0x80, bank B is 0xA0 and the user bank is
    // 0. It is accessed in whichever bank is selected, since the way back to the user bank goes
    // through it as well.
    LSM6DSL_FUNC_CFG_ACCESS = 0x01,
    // Holds nothing but the low byte of the FIFO threshold, so the watermark set can write it
    // without a read. The next address holds the high bits, which lets the get fetch both in one
    // block.
    LSM6DSL_FIFO_CTRL1 = 0x06,
    // Shares its byte between threshold bits 10..8 (bits 2..0), fifo_temp_en, timer_pedo_fifo_drdy
    // and timer_pedo_fifo_en, so the threshold part must go in as a field. In bank A the same
    // address holds write_once and slave1_rate.
    LSM6DSL_FIFO_CTRL2 = 0x07,
    // The int1_ fields of the list change single bits of this byte. A route set replaces it whole,
    // so bits set singly before it are lost unless the route carries them too.
    LSM6DSL_INT1_CTRL = 0x0D,
    // In bank A this address is sh_data_write, so a write meant for the interrupt pin needs the
    // user bank selected.
    LSM6DSL_INT2_CTRL = 0x0E,
    LSM6DSL_WHO_AM_I = 0x0F,
    // Holds odr_xl, fs_xl, lpf1_bw_sel and bw0_xl: odr_xl 6 with fs_xl 2 is 0x60 | 0x08 = 0x68.
    // Each field has its own set, so changing rate and range takes two writes, with a mixed
    // setting between them.
    LSM6DSL_CTRL1_XL = 0x10,
    // fs_g starts at bit 1, so its code 4 stands in the byte as 0x08 and code 6 as 0x0C; odr_g
    // fills the upper half.
    LSM6DSL_CTRL2_G = 0x11,
    // The decoders take the lower address as the low byte and count on the address rising within a
    // block. ble must therefore stay 0 and if_inc 1, or the output, FIFO level and threshold reads
    // come out wrong.
    LSM6DSL_CTRL3_C = 0x12,
    // Touched by three composite operations: the gyroscope band-pass (bit 1), the INT1 route (bit
    // 4) and DEN enable (bit 7). Each goes through a one-bit field set, so they do not disturb one
    // another.
    LSM6DSL_CTRL4_C = 0x13,
    // The band-pass changes just FTYPE here; usr_off_w, xl_hm_mode and den_mode share the byte and
    // are kept.
    LSM6DSL_CTRL6_C = 0x15,
    LSM6DSL_CTRL7_G = 0x16,
    // Low-pass 1, low-pass 2 and high-pass all rewrite this register, so the last call decides the
    // filter path. Low-pass 1 leaves HPCF_XL and INPUT_COMPOSITE at their earlier values.
    LSM6DSL_CTRL8_XL = 0x17,
    LSM6DSL_CTRL9_XL = 0x18,
    // FUNC_EN is bit 2. From 0, a pedo_en set of 1 writes 0x14 and a later set of 0 writes 0x04:
    // FUNC_EN stays on, because other embedded functions may need it, and goes off through
    // imu_reg_func_en_set.
    LSM6DSL_CTRL10_C = 0x19,
    // Besides the sensor-hub switches it holds half of the FIFO write trigger (bit 6) and one INT1
    // route bit (bit 7).
    LSM6DSL_MASTER_CONFIG = 0x1A,
    // Start of the four-byte block 0x1B..0x1E read by imu_reg_all_sources_get; the last of the
    // four is STATUS_REG.
    LSM6DSL_WAKE_UP_SRC = 0x1B,
    LSM6DSL_STATUS_REG = 0x1E,
    LSM6DSL_OUT_TEMP_L = 0x20,
    // The six gyroscope bytes end at 0x27, directly before the accelerometer's at 0x28. The two
    // gets are separate transfers, so their samples need not be from the same moment; one 12-byte
    // imu_read_reg from here covers both.
    LSM6DSL_OUTX_L_G = 0x22,
    LSM6DSL_OUTX_L_XL = 0x28,
    LSM6DSL_SENSORHUB1_REG = 0x2E,
    // First of four status bytes: 0x3A and 0x3B give the level and, in the top bit, the watermark
    // flag; 0x3C and 0x3D give the pattern.
    LSM6DSL_FIFO_STATUS1 = 0x3A,
    LSM6DSL_FIFO_DATA_OUT_L = 0x3E,
    LSM6DSL_FUNC_SRC1 = 0x53,
    // Bit 7 is interrupts_enable, which each route set recomputes, so a value set by hand lasts
    // only until the next route set.
    LSM6DSL_TAP_CFG = 0x58,
    // Bit 7 is the sixth bit of the free-fall duration; wake_dur, timer_hr and sleep_dur fill the
    // rest and are kept when that bit changes.
    LSM6DSL_WAKE_UP_DUR = 0x5C,
    // The low three bits are ff_ths, which is why the duration goes in from bit 3 upward by a
    // field set.
    LSM6DSL_FREE_FALL = 0x5D,
    // MD1_CFG and MD2_CFG have no row in the field lists. Changing one event means a route get, a
    // change of the byte and a route set.
    LSM6DSL_MD1_CFG = 0x5E,
    LSM6DSL_MD2_CFG = 0x5F,
    LSM6DSL_OUT_MAG_RAW_X_L = 0x66,
    LSM6DSL_X_OFS_USR = 0x73,
    // Embedded-function bank A.
    LSM6DSL_SLV0_ADD = 0x02,
    // Nine bytes, 0x24..0x2C, ending just before the hard-iron offsets. In the user bank these
    // addresses fall among the gyroscope and accelerometer outputs, so the bank switch decides
    // what is accessed.
    LSM6DSL_MAG_SI_XX = 0x24,
    LSM6DSL_MAG_OFFX_L = 0x2D,
    // Bank B.
    LSM6DSL_A_WRIST_TILT_MASK = 0x59,
};

// The register banks (FUNC_CFG_ACCESS bits 7..5).
enum Lsm6dslBank : uint8_t { LSM6DSL_USER_BANK = 0, LSM6DSL_BANK_A = 4, LSM6DSL_BANK_B = 5 };

// Every plain field of the family: X(name, register, lowest bit, width).
// Each gives imu_reg_<name>_set (ctx, value) and imu_reg_<name>_get (ctx,
// &value).
#define LSM6DSL_BIT_FIELDS(X)                                                                                          \
    X(tph, 0x04, 0, 4)                                                                                                 \
    X(rr, 0x05, 0, 2)                                                                                                  \
    X(fifo_temp_en, 0x07, 3, 1)                                                                                        \
    X(timer_pedo_fifo_drdy, 0x07, 6, 1)                                                                                \
    X(timer_pedo_fifo_en, 0x07, 7, 1)                                                                                  \
    X(dec_fifo_xl, 0x08, 0, 3)                                                                                         \
    X(dec_fifo_gyro, 0x08, 3, 3)                                                                                       \
    X(dec_ds3_fifo, 0x09, 0, 3)                                                                                        \
    X(dec_ds4_fifo, 0x09, 3, 3)                                                                                        \
    X(only_high_data, 0x09, 6, 1)                                                                                      \
    X(stop_on_fth, 0x09, 7, 1)                                                                                         \
    X(int2_wrist_tilt, 0x0B, 0, 1)                                                                                     \
    X(drdy_pulsed, 0x0B, 7, 1)                                                                                         \
    X(int1_drdy_xl, 0x0D, 0, 1)                                                                                        \
    X(int1_drdy_g, 0x0D, 1, 1)                                                                                         \
    X(int1_boot, 0x0D, 2, 1)                                                                                           \
    X(int1_fth, 0x0D, 3, 1)                                                                                            \
    X(int1_fifo_ovr, 0x0D, 4, 1)                                                                                       \
    X(int1_full_flag, 0x0D, 5, 1)                                                                                      \
    X(int1_sign_mot, 0x0D, 6, 1)                                                                                       \
    X(int1_step_detector, 0x0D, 7, 1)                                                                                  \
    X(int2_drdy_xl, 0x0E, 0, 1)                                                                                        \
    X(int2_drdy_g, 0x0E, 1, 1)                                                                                         \
    X(int2_drdy_temp, 0x0E, 2, 1)                                                                                      \
    X(int2_fth, 0x0E, 3, 1)                                                                                            \
    X(int2_fifo_ovr, 0x0E, 4, 1)                                                                                       \
    X(int2_full_flag, 0x0E, 5, 1)                                                                                      \
    X(int2_step_count_ov, 0x0E, 6, 1)                                                                                  \
    X(int2_step_delta, 0x0E, 7, 1)                                                                                     \
    X(bw0_xl, 0x10, 0, 1)                                                                                              \
    X(lpf1_bw_sel, 0x10, 1, 1)                                                                                         \
    X(fs_xl, 0x10, 2, 2)                                                                                               \
    X(sw_reset, 0x12, 0, 1)                                                                                            \
    X(ble, 0x12, 1, 1)                                                                                                 \
    X(if_inc, 0x12, 2, 1)                                                                                              \
    X(sim, 0x12, 3, 1)                                                                                                 \
    X(pp_od, 0x12, 4, 1)                                                                                               \
    X(h_lactive, 0x12, 5, 1)                                                                                           \
    X(bdu, 0x12, 6, 1)                                                                                                 \
    X(boot, 0x12, 7, 1)                                                                                                \
    X(lpf1_sel_g, 0x13, 1, 1)                                                                                          \
    X(i2c_disable, 0x13, 2, 1)                                                                                         \
    X(drdy_mask, 0x13, 3, 1)                                                                                           \
    X(den_drdy_int1, 0x13, 4, 1)                                                                                       \
    X(int2_on_int1, 0x13, 5, 1)                                                                                        \
    X(sleep, 0x13, 6, 1)                                                                                               \
    X(den_xl_en, 0x13, 7, 1)                                                                                           \
    X(den_lh, 0x14, 4, 1)                                                                                              \
    X(rounding, 0x14, 5, 3)                                                                                            \
    X(ftype, 0x15, 0, 2)                                                                                               \
    X(usr_off_w, 0x15, 3, 1)                                                                                           \
    X(xl_hm_mode, 0x15, 4, 1)                                                                                          \
    X(rounding_status, 0x16, 2, 1)                                                                                     \
    X(hpm_g, 0x16, 4, 2)                                                                                               \
    X(hp_en_g, 0x16, 6, 1)                                                                                             \
    X(g_hm_mode, 0x16, 7, 1)                                                                                           \
    X(low_pass_on_6d, 0x17, 0, 1)                                                                                      \
    X(hp_slope_xl_en, 0x17, 2, 1)                                                                                      \
    X(input_composite, 0x17, 3, 1)                                                                                     \
    X(hp_ref_mode, 0x17, 4, 1)                                                                                         \
    X(hpcf_xl, 0x17, 5, 2)                                                                                             \
    X(lpf2_xl_en, 0x17, 7, 1)                                                                                          \
    X(soft_en, 0x18, 2, 1)                                                                                             \
    X(den_xl_g, 0x18, 4, 1)                                                                                            \
    X(den_z, 0x18, 5, 1)                                                                                               \
    X(den_y, 0x18, 6, 1)                                                                                               \
    X(den_x, 0x18, 7, 1)                                                                                               \
    X(pedo_rst_step, 0x19, 1, 1)                                                                                       \
    X(func_en, 0x19, 2, 1)                                                                                             \
    X(master_on, 0x1A, 0, 1)                                                                                           \
    X(iron_en, 0x1A, 1, 1)                                                                                             \
    X(pass_through_mode, 0x1A, 2, 1)                                                                                   \
    X(pull_up_en, 0x1A, 3, 1)                                                                                          \
    X(start_config, 0x1A, 4, 1)                                                                                        \
    X(data_valid_sel_fifo, 0x1A, 6, 1)                                                                                 \
    X(drdy_on_int1, 0x1A, 7, 1)                                                                                        \
    X(lir, 0x58, 0, 1)                                                                                                 \
    X(tap_z_en, 0x58, 1, 1)                                                                                            \
    X(tap_y_en, 0x58, 2, 1)                                                                                            \
    X(tap_x_en, 0x58, 3, 1)                                                                                            \
    X(slope_fds, 0x58, 4, 1)                                                                                           \
    X(inact_en, 0x58, 5, 2)                                                                                            \
    X(interrupts_enable, 0x58, 7, 1)                                                                                   \
    X(tap_ths, 0x59, 0, 5)                                                                                             \
    X(sixd_ths, 0x59, 5, 2)                                                                                            \
    X(d4d_en, 0x59, 7, 1)                                                                                              \
    X(shock, 0x5A, 0, 2)                                                                                               \
    X(quiet, 0x5A, 2, 2)                                                                                               \
    X(dur, 0x5A, 4, 4)                                                                                                 \
    X(wk_ths, 0x5B, 0, 6)                                                                                              \
    X(single_double_tap, 0x5B, 7, 1)                                                                                   \
    X(sleep_dur, 0x5C, 0, 4)                                                                                           \
    X(timer_hr, 0x5C, 4, 1)                                                                                            \
    X(wake_dur, 0x5C, 5, 2)                                                                                            \
    X(ff_ths, 0x5D, 0, 3)                                                                                              \
    X(master_cmd_code, 0x60, 0, 8)                                                                                     \
    X(sens_sync_spi_error_code, 0x61, 0, 8)

// Enumerated fields: X(name, register, lowest bit, width, undefined code);
// a get answers the raw code when it is a defined one, else the undefined
// code (the defined codes are listed beside each in lsm6dsl_reg.cpp).
#define LSM6DSL_ENUM_FIELDS(X)                                                                                         \
    X(mem_bank, 0x01, 5, 3, 6)                                                                                         \
    X(fifo_mode, 0x0A, 0, 3, 8)                                                                                        \
    X(odr_fifo, 0x0A, 3, 4, 11)                                                                                        \
    X(odr_xl, 0x10, 4, 4, 12)                                                                                          \
    X(fs_g, 0x11, 1, 3, 7)                                                                                             \
    X(odr_g, 0x11, 4, 4, 11)                                                                                           \
    X(st_xl, 0x14, 0, 2, 3)                                                                                            \
    X(st_g, 0x14, 2, 2, 4)                                                                                             \
    X(den_mode, 0x15, 5, 3, 7)

// Embedded functions of CTRL10_C: a set of 1 also sets FUNC_EN (one write).
#define LSM6DSL_FUNC_FIELDS(X)                                                                                         \
    X(sign_motion_en, 0x19, 0, 1)                                                                                      \
    X(tilt_en, 0x19, 3, 1)                                                                                             \
    X(pedo_en, 0x19, 4, 1)                                                                                             \
    X(timer_en, 0x19, 5, 1)                                                                                            \
    X(wrist_tilt_en, 0x19, 7, 1)

// Fields of the embedded-function banks: X(name, bank, register, lowest bit,
// width). The bank is selected, the field accessed, the user bank selected
// again.
#define LSM6DSL_BANK_FIELDS(X)                                                                                         \
    X(aux_sens_on, LSM6DSL_BANK_A, 0x04, 4, 2)                                                                         \
    X(slave0_rate, LSM6DSL_BANK_A, 0x04, 6, 2)                                                                         \
    X(write_once, LSM6DSL_BANK_A, 0x07, 5, 1)                                                                          \
    X(slave1_rate, LSM6DSL_BANK_A, 0x07, 6, 2)                                                                         \
    X(slave2_rate, LSM6DSL_BANK_A, 0x0A, 6, 2)                                                                         \
    X(slave3_rate, LSM6DSL_BANK_A, 0x0D, 6, 2)                                                                         \
    X(sh_data_write, LSM6DSL_BANK_A, 0x0E, 0, 8)                                                                       \
    X(pedo_ths_min, LSM6DSL_BANK_A, 0x0F, 0, 5)                                                                        \
    X(pedo_fs, LSM6DSL_BANK_A, 0x0F, 7, 1)                                                                             \
    X(sm_ths, LSM6DSL_BANK_A, 0x13, 0, 8)                                                                              \
    X(deb_step, LSM6DSL_BANK_A, 0x14, 0, 3)                                                                            \
    X(deb_time, LSM6DSL_BANK_A, 0x14, 3, 5)                                                                            \
    X(step_count_delta, LSM6DSL_BANK_A, 0x15, 0, 8)                                                                    \
    X(tilt_lat, LSM6DSL_BANK_B, 0x50, 0, 8)                                                                            \
    X(tilt_ths, LSM6DSL_BANK_B, 0x54, 0, 8)                                                                            \
    X(tilt_mask, LSM6DSL_BANK_B, 0x59, 0, 8)

// Takes a whole row but uses only the name; the numbers matter where lsm6dsl_reg.cpp expands the
// same list. A new row in a four-column list therefore yields both declaration and definition with
// no other edit.
#define LSM6DSL_DECLARE4(name, reg, lsb, width)                                                                        \
    int imu_reg_##name##_set(const ImuRegCtx *ctx, uint8_t value);                                                     \
    int imu_reg_##name##_get(const ImuRegCtx *ctx, uint8_t *value);
// Serves two lists whose five columns differ in meaning (enumerated fields end with the undefined
// code, banked ones have the bank second), so the unused parameters carry neutral names.
#define LSM6DSL_DECLARE5(name, a, b, c, d)                                                                             \
    int imu_reg_##name##_set(const ImuRegCtx *ctx, uint8_t value);                                                     \
    int imu_reg_##name##_get(const ImuRegCtx *ctx, uint8_t *value);
// The sets do not reject an oversized value but cut it to the width: tap_ths is 5 bits wide, so
// 0x25 is stored as 5. A get accepts a null value and then merely performs the access.
LSM6DSL_BIT_FIELDS(LSM6DSL_DECLARE4)
LSM6DSL_FUNC_FIELDS(LSM6DSL_DECLARE4)
LSM6DSL_ENUM_FIELDS(LSM6DSL_DECLARE5)
LSM6DSL_BANK_FIELDS(LSM6DSL_DECLARE5)
#undef LSM6DSL_DECLARE4
#undef LSM6DSL_DECLARE5

// n consecutive registers (the chip increments the address).
int imu_read_reg(const ImuRegCtx *ctx, uint8_t reg, uint8_t *bytes, uint16_t len);
// Replaces whole registers without reading them, so bytes must carry the right bits for every
// field in them. The address counts in the bank selected at the time.
int imu_write_reg(const ImuRegCtx *ctx, uint8_t reg, uint8_t *bytes, uint16_t len);

// Hands value directly to the read callback with no null check, so it must point to a byte.
int imu_reg_who_am_i_get(const ImuRegCtx *ctx, uint8_t *value);

// The three low bits of STATUS_REG, each as 0 or 1: a byte of 0x05 gives xlda 1, gda 0 and tda 1.
struct ImuStatus {
    uint8_t xlda, gda, tda;
};
// status is written only after a good read and may be null. The same register arrives undecoded as
// status_reg of ImuAllSources.
int imu_reg_status_get(const ImuRegCtx *ctx, ImuStatus *status);

// Output registers as little-endian int16 triples (temperature: one value).
int imu_reg_temperature_raw_get(const ImuRegCtx *ctx, int16_t *value);
// The counts mean nothing without the range in force. The layer does not remember it, so the
// caller has to pair fs_g with the matching dps conversion below.
int imu_reg_angular_rate_raw_get(const ImuRegCtx *ctx, int16_t xyz[3]);
// As for the gyroscope, the g conversion has to match the range set through fs_xl.
int imu_reg_acceleration_raw_get(const ImuRegCtx *ctx, int16_t xyz[3]);
// No conversion to a physical unit is offered for these counts.
int imu_reg_mag_calibrated_raw_get(const ImuRegCtx *ctx, int16_t xyz[3]);
// The sensor hub's 12 bytes, the FIFO's n bytes.
int imu_reg_sh_read_data_raw_get(const ImuRegCtx *ctx, uint8_t bytes[12]);
// The level counts 16-bit words while len counts bytes, so emptying a level of 1332 takes 2664. An
// even len keeps the words whole, and the largest level, 2047, still fits: 4094 bytes.
int imu_reg_fifo_raw_data_get(const ImuRegCtx *ctx, uint8_t *bytes, uint16_t len);
// FIFO_STATUS1..4.
int imu_reg_fifo_data_level_get(const ImuRegCtx *ctx, uint16_t *level); // DIFF_FIFO, 11 bits
// Read apart from the level although both share a register, so the two answers may belong to
// different moments.
int imu_reg_fifo_wtm_flag_get(const ImuRegCtx *ctx, uint8_t *flag);     // WaterM
// Ranges over 0..1023; the upper six bits of the second byte are masked off.
int imu_reg_fifo_pattern_get(const ImuRegCtx *ctx, uint16_t *pattern);  // 10 bits
// The user offsets X, Y, Z.
int imu_reg_xl_usr_offset_set(const ImuRegCtx *ctx, uint8_t xyz[3]);
int imu_reg_xl_usr_offset_get(const ImuRegCtx *ctx, uint8_t xyz[3]);
// Bank A: the magnetometer's soft-iron matrix (9 bytes) and hard-iron
// offsets (6 bytes).
int imu_reg_mag_soft_iron_set(const ImuRegCtx *ctx, uint8_t bytes[9]);
// Bytes come in register order, undecoded. They can already be filled when the result is nonzero,
// since the return to the user bank follows the read.
int imu_reg_mag_soft_iron_get(const ImuRegCtx *ctx, uint8_t bytes[9]);
int imu_reg_mag_hard_iron_set(const ImuRegCtx *ctx, uint8_t bytes[6]);
int imu_reg_mag_hard_iron_get(const ImuRegCtx *ctx, uint8_t bytes[6]);

// Composite operations.
// Low-pass 1: LPF1_BW_SEL = v, LPF2_XL_EN = 0, HP_SLOPE_XL_EN = 0.
int imu_reg_xl_lowpass1_set(const ImuRegCtx *ctx, uint8_t v);
// Low-pass 2: INPUT_COMPOSITE = bit 4 of v, HPCF_XL = bits 1..0,
// LPF2_XL_EN = 1, HP_SLOPE_XL_EN = 0 (one read and one write).
int imu_reg_xl_lowpass2_set(const ImuRegCtx *ctx, uint8_t v);
// High-pass: INPUT_COMPOSITE = bit 4 of v, HPCF_XL = bits 1..0,
// HP_SLOPE_XL_EN = 1.
int imu_reg_xl_hp_bandwidth_set(const ImuRegCtx *ctx, uint8_t v);
// Gyroscope band-pass: HPM_G = bits 5..4, HP_EN_G = bit 7 (CTRL7_G), FTYPE =
// bits 1..0 (CTRL6_C), LPF1_SEL_G = bit 3 (CTRL4_C).
int imu_reg_g_bandpass_set(const ImuRegCtx *ctx, uint8_t v);
// Interrupt routing.
struct ImuInt1Route {
    // Written as given, not merged with what the chip holds, so a caller adding one event starts
    // from a route get.
    uint8_t int1_ctrl;     // INT1_CTRL as a byte
    // Any nonzero value here makes the route set turn interrupts_enable on.
    uint8_t md1_cfg;       // MD1_CFG as a byte
    // Goes into a one-bit field, so only bit 0 counts: 1 sets it, 2 would clear it.
    uint8_t den_drdy_int1; // CTRL4_C
    // Only bit 0 counts here as well; the sensor-hub bits in the same register are kept.
    uint8_t drdy_on_int1;  // MASTER_CONFIG
};
// Writes the routing first and interrupts_enable last, so the enable reflects the new bytes. An
// error stops the sequence with the registers already written left as they are.
int imu_reg_pin_int1_route_set(const ImuRegCtx *ctx, ImuInt1Route route);
// interrupts_enable has no member, as the set works it out again. A route read here can be changed
// and given back to the set.
int imu_reg_pin_int1_route_get(const ImuRegCtx *ctx, ImuInt1Route *route);
// The INT2 counterpart. It has one single-bit switch where INT1 has two.
struct ImuInt2Route {
    uint8_t int2_ctrl;
    // Weighed together with the MD1_CFG read from the chip: interrupts_enable goes to 0 only when
    // both bytes are 0.
    uint8_t md2_cfg;
    uint8_t int2_wrist_tilt; // DRDY_PULSE_CFG_G
};
// Independent of the INT1 set except for interrupts_enable. Either order of the two calls ends
// with the same enable bit, since each reads the other pin's byte from the chip.
int imu_reg_pin_int2_route_set(const ImuRegCtx *ctx, ImuInt2Route route);
// Needs a non-null route and fills it member by member, stopping at the first error.
int imu_reg_pin_int2_route_get(const ImuRegCtx *ctx, ImuInt2Route *route);
// Free-fall duration: 6 bits, FF_DUR (FREE_FALL 7..3) and FF_DUR5.
int imu_reg_ff_dur_set(const ImuRegCtx *ctx, uint8_t value);
// Joins the two parts again, 1 << 5 | 5 = 37, and stores the result only when both reads succeed.
int imu_reg_ff_dur_get(const ImuRegCtx *ctx, uint8_t *value);
// FIFO threshold FTH, 11 bits over FIFO_CTRL1 and FIFO_CTRL2.
int imu_reg_fifo_watermark_set(const ImuRegCtx *ctx, uint16_t value);
// Masks off the FIFO_CTRL2 bits that belong to other fields, so the answer lies in 0..2047.
int imu_reg_fifo_watermark_get(const ImuRegCtx *ctx, uint16_t *value);
// FIFO write trigger: TIMER_PEDO_FIFO_DRDY = bit 0, DATA_VALID_SEL_FIFO = bit 1.
int imu_reg_fifo_write_trigger_set(const ImuRegCtx *ctx, uint8_t v);
// The two bits come from different registers in two reads; 2 means that only DATA_VALID_SEL_FIFO
// is set.
int imu_reg_fifo_write_trigger_get(const ImuRegCtx *ctx, uint8_t *v);
// DEN enable: DEN_XL_G = bit 0, DEN_XL_EN = bit 1.
int imu_reg_den_enable_set(const ImuRegCtx *ctx, uint8_t v);
// Lives in two registers, CTRL9_XL and CTRL4_C, so a set that fails halfway has changed DEN_XL_G
// alone.
int imu_reg_den_enable_get(const ImuRegCtx *ctx, uint8_t *v);
// Sensor-hub slave 0..3 (bank A): 7-bit address with the read bit,
// sub-address, number of operations (SLAVE0_CONFIG 2..0 etc.).
int imu_reg_sh_slave_cfg_set(const ImuRegCtx *ctx, int slave, uint8_t address, uint8_t read, uint8_t sub_address,
                             uint8_t operations);
// All event sources: WAKE_UP_SRC, TAP_SRC, D6D_SRC, STATUS_REG, FUNC_SRC1,
// FUNC_SRC2, WRIST_TILT_IA, then A_WRIST_TILT_MASK of bank B.
struct ImuAllSources {
    // The members are filled by position from a brace list, and all have the same type. Reordering
    // them would still compile but put bytes under the wrong names.
    uint8_t wake_up_src, tap_src, d6d_src, status_reg, func_src1, func_src2, wrist_tilt_ia, a_wrist_tilt_mask;
};
// Fills out only after all three steps succeed, so it holds no mixture of old and new bytes. The
// last step selects bank B and returns to the user bank, which adds two writes to what is
// otherwise a read.
int imu_reg_all_sources_get(const ImuRegCtx *ctx, ImuAllSources *out);

// Raw counts to physical units.
float imu_from_fs2g_to_mg(int16_t lsb);
float imu_from_fs4g_to_mg(int16_t lsb);
float imu_from_fs8g_to_mg(int16_t lsb);
// The step doubles with the range: 2048 counts here and 16384 counts at 2 g both come to about
// 999.4 mg. The wrong function for the range is thus off by a factor of 2, 4 or 8.
float imu_from_fs16g_to_mg(int16_t lsb);
// The result is in thousandths of a degree per second: 1000 counts are 4375 mdps, or 4.375 dps.
float imu_from_fs125dps_to_mdps(int16_t lsb);
float imu_from_fs250dps_to_mdps(int16_t lsb);
float imu_from_fs500dps_to_mdps(int16_t lsb);
float imu_from_fs1000dps_to_mdps(int16_t lsb);
// Full positive deflection, 32767 counts, gives 2293690 mdps, so results can pass the nominal 2000
// dps.
float imu_from_fs2000dps_to_mdps(int16_t lsb);
// Zero counts mean 25 degrees and 256 counts make one degree, so a raw 0 is a valid reading and
// not a sign of missing data.
float imu_from_lsb_to_celsius(int16_t lsb);
