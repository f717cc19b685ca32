// The ranging kit's operations, each a short register sequence through the
// platform layer.
#include "ranging_kit.h"

namespace {

using namespace ranging_reg;

// How long a reset is held, and how the boot is awaited.
constexpr int32_t kResetHoldUs = 100;
constexpr int32_t kBootPollMs = 1;
// 500 polls with 1 ms between them wait at least 500 ms; the bus transfers come on top.
constexpr int kBootPolls = 500;

constexpr uint32_t kMinBudgetUs = 8000;
constexpr uint32_t kMaxBudgetUs = 1000000;

// Both platform failures, 1 and 255, become RANGING_IO_ERROR, so callers cannot tell a bus error
// from a device that is not open.
int io(int plat_result) { return plat_result == 0 ? RANGING_OK : RANGING_IO_ERROR; }

} // namespace

// Returns as soon as the reset is released, without waiting for the boot; call ranging_wait_boot
// before using registers that do not answer during it.
int ranging_software_reset(RangingDev *dev) {
    if (!dev)
        return RANGING_BAD_ARG;
    if (ranging_plat_write_byte(dev, kReset, 0) != 0)
        return RANGING_IO_ERROR;
    ranging_plat_wait_us(dev, kResetHoldUs);
    return io(ranging_plat_write_byte(dev, kReset, 1));
}

// Hands back the ID without comparing it to kModelIdValue; that is left to the caller.
int ranging_read_model_id(RangingDev *dev, uint16_t *id) {
    if (!dev || !id)
        return RANGING_BAD_ARG;
    return io(ranging_plat_read_word(dev, kModelId, id));
}

int ranging_wait_boot(RangingDev *dev) {
    if (!dev)
        return RANGING_BAD_ARG;
    for (int i = 0; i < kBootPolls; ++i) {
        uint8_t state = 0;
        // A failed read ends the wait at once; only a state other than 1 is polled again.
        if (ranging_plat_read_byte(dev, kBootState, &state) != 0)
            return RANGING_IO_ERROR;
        if (state == 1)
            return RANGING_OK;
        ranging_plat_wait_ms(dev, kBootPollMs);
    }
    return RANGING_TIMEOUT;
}

int ranging_data_init(RangingDev *dev) {
    if (!dev)
        return RANGING_BAD_ARG;
    return io(ranging_plat_write_byte(dev, kInitState, kInitData));
}

int ranging_static_init(RangingDev *dev) {
    if (!dev)
        return RANGING_BAD_ARG;
    if (ranging_plat_write_byte(dev, kInitState, kInitStatic) != 0)
        return RANGING_IO_ERROR;
    // The sensor stays in data-init state when it could not take the
    // static configuration (no data init before it).
    uint8_t state = 0;
    if (ranging_plat_read_byte(dev, kInitState, &state) != 0)
        return RANGING_IO_ERROR;
    return state == kInitStatic ? RANGING_OK : RANGING_IO_ERROR;
}

int ranging_set_distance_mode(RangingDev *dev, int mode) {
    // Relies on the modes being the consecutive values 1 to 3.
    if (!dev || mode < RANGING_SHORT || mode > RANGING_LONG)
        return RANGING_BAD_ARG;
    return io(ranging_plat_write_byte(dev, kDistanceMode, uint8_t(mode)));
}

int ranging_set_timing_budget_us(RangingDev *dev, uint32_t us) {
    if (!dev || us < kMinBudgetUs || us > kMaxBudgetUs)
        return RANGING_BAD_ARG;
    return io(ranging_plat_write_dword(dev, kTimingBudget, us));
}

// Checks against the budget now in the sensor, so set the budget first:
// ranging_set_timing_budget_us does not look at the period.
int ranging_set_inter_period_ms(RangingDev *dev, uint32_t ms) {
    if (!dev)
        return RANGING_BAD_ARG;
    // A measurement has to end before the next one starts.
    uint32_t budget_us = 0;
    if (ranging_plat_read_dword(dev, kTimingBudget, &budget_us) != 0)
        return RANGING_IO_ERROR;
    // With a 33000 µs budget, 33 ms passes and 32 ms is refused. In 32 bits, 4294968 ms times 1000
    // would wrap to 704 and be refused wrongly.
    if (uint64_t(ms) * 1000 < budget_us)
        return RANGING_BAD_ARG;
    return io(ranging_plat_write_dword(dev, kInterPeriod, ms));
}

int ranging_start(RangingDev *dev) {
    if (!dev)
        return RANGING_BAD_ARG;
    // Takes down a flag left from an earlier run, so ranging_read_latest does not report an old
    // measurement as new.
    if (ranging_plat_write_byte(dev, kIntClear, 1) != 0)
        return RANGING_IO_ERROR;
    return io(ranging_plat_write_byte(dev, kSystemStart, 1));
}

int ranging_stop(RangingDev *dev) {
    if (!dev)
        return RANGING_BAD_ARG;
    return io(ranging_plat_write_byte(dev, kSystemStart, 0));
}

int ranging_read_latest(RangingDev *dev, RangingData *data) {
    if (!dev || !data)
        return RANGING_BAD_ARG;
    uint8_t ready = 0;
    if (ranging_plat_read_byte(dev, kDataReady, &ready) != 0)
        return RANGING_IO_ERROR;
    if (ready != 1)
        return RANGING_NOT_READY;
    // Range and both rates in one read, so they belong to one measurement.
    uint8_t raw[6];
    if (ranging_plat_read_multi(dev, kRangeMm, raw, sizeof raw) != 0)
        return RANGING_IO_ERROR;
    // The flag goes down only after the values are read. If this write fails, *data is still
    // untouched.
    if (ranging_plat_write_byte(dev, kIntClear, 1) != 0)
        return RANGING_IO_ERROR;
    // The high byte comes first: 0x01, 0x2C gives 300 mm.
    data->range_mm = raw[0] << 8 | raw[1];
    data->signal_kcps = raw[2] << 8 | raw[3];
    data->ambient_kcps = raw[4] << 8 | raw[5];
    return RANGING_OK;
}
