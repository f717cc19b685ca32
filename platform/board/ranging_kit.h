// The ranging kit: the time-of-flight distance sensor's operations (reset,
// bring-up, settings, start and stop, the latest measurement), written on
// top of a small platform layer that its user supplies (register access by
// 16-bit index over I2C, and waits).
//
// The sensor's registers (16-bit indices, multi-byte values big-endian):
//
//   0x0000  RESET          byte  W   0 holds the sensor in reset, 1 lets it boot
//   0x0010  BOOT_STATE     byte  R   1 once the sensor has booted after a reset
//   0x0011  INIT_STATE     byte  RW  1: data init (settings to their defaults),
//                                    2: static init (ready to range)
//   0x0020  DISTANCE_MODE  byte  RW  1 short, 2 medium, 3 long
//   0x0022  TIMING_BUDGET  dword RW  time of one measurement, µs
//   0x0026  INTER_PERIOD   dword RW  time from one measurement's start to the next, ms
//   0x0030  SYSTEM_START   byte  RW  1 ranging, 0 stopped
//   0x0031  INT_CLEAR      byte  W   1 takes the data-ready flag down (the next
//                                    measurement raises it again)
//   0x0032  DATA_READY     byte  R   1 while a measurement waits to be read
//   0x0040  RANGE_MM       word  R   the latest measurement's range, mm
//   0x0042  SIGNAL_RATE    word  R   its signal return rate, kcps
//   0x0044  AMBIENT_RATE   word  R   its ambient rate, kcps
//   0x010F  MODEL_ID       word  R   0xEACC
//
// While the sensor boots only RESET, BOOT_STATE and MODEL_ID answer.
#pragma once

#include <cstdint>

namespace ranging_reg {
constexpr uint16_t kReset = 0x0000;
constexpr uint16_t kBootState = 0x0010;
constexpr uint16_t kInitState = 0x0011;
constexpr uint16_t kDistanceMode = 0x0020;
constexpr uint16_t kTimingBudget = 0x0022;
constexpr uint16_t kInterPeriod = 0x0026;
constexpr uint16_t kSystemStart = 0x0030;
constexpr uint16_t kIntClear = 0x0031;
constexpr uint16_t kDataReady = 0x0032;
constexpr uint16_t kRangeMm = 0x0040;
constexpr uint16_t kSignalRate = 0x0042;
constexpr uint16_t kAmbientRate = 0x0044;
constexpr uint16_t kModelId = 0x010F;

constexpr uint16_t kModelIdValue = 0xEACC;
constexpr uint8_t kInitData = 1;
constexpr uint8_t kInitStatic = 2;
} // namespace ranging_reg

// One sensor: its 7-bit I2C address and the platform layer's descriptor
// (-1 while the platform layer has no device open).
struct RangingDev {
    uint8_t address = 0;
    int fd = -1;
};

// One measurement.
struct RangingData {
    int range_mm;
    int signal_kcps;
    int ambient_kcps;
};

// Results of the kit's operations.
enum RangingResult {
    RANGING_OK = 0,
    RANGING_NOT_READY = -1, // ranging_read_latest: no new measurement
    RANGING_IO_ERROR = -2,  // the platform layer failed
    RANGING_BAD_ARG = -3,   // a setting out of range, a null record
    RANGING_TIMEOUT = -4,   // the sensor did not boot in time
};

enum RangingDistanceMode { RANGING_SHORT = 1, RANGING_MEDIUM = 2, RANGING_LONG = 3 };

// Holds the sensor in reset and lets it go again; it then boots.
int ranging_software_reset(RangingDev *dev);
int ranging_read_model_id(RangingDev *dev, uint16_t *id);
// Polls the boot state until the sensor has booted (RANGING_TIMEOUT after 500 ms).
int ranging_wait_boot(RangingDev *dev);
// Puts the settings to their defaults (medium distance, 33 ms budget, 100 ms period).
int ranging_data_init(RangingDev *dev);
// Readies the sensor for ranging; start is refused before it.
int ranging_static_init(RangingDev *dev);
int ranging_set_distance_mode(RangingDev *dev, int mode);
// 8000 to 1000000 µs.
int ranging_set_timing_budget_us(RangingDev *dev, uint32_t us);
// At least the timing budget (rounded up to whole ms).
int ranging_set_inter_period_ms(RangingDev *dev, uint32_t ms);
int ranging_start(RangingDev *dev);
int ranging_stop(RangingDev *dev);
// The latest measurement: RANGING_OK with *data filled and the data-ready
// flag taken down (so the next measurement raises it anew),
// RANGING_NOT_READY when none waits, RANGING_IO_ERROR.
int ranging_read_latest(RangingDev *dev, RangingData *data);

// ---- the platform layer, supplied by the kit's user ----
// Results: 0 on success, 1 on an I2C failure, 255 without an open device.
int ranging_plat_write_multi(RangingDev *dev, uint16_t index, const uint8_t *data, uint32_t count);
int ranging_plat_read_multi(RangingDev *dev, uint16_t index, uint8_t *data, uint32_t count);
int ranging_plat_write_byte(RangingDev *dev, uint16_t index, uint8_t value);
int ranging_plat_write_word(RangingDev *dev, uint16_t index, uint16_t value);
int ranging_plat_write_dword(RangingDev *dev, uint16_t index, uint32_t value);
int ranging_plat_read_byte(RangingDev *dev, uint16_t index, uint8_t *value);
int ranging_plat_read_word(RangingDev *dev, uint16_t index, uint16_t *value);
int ranging_plat_read_dword(RangingDev *dev, uint16_t index, uint32_t *value);
int ranging_plat_wait_ms(RangingDev *dev, int32_t ms);
int ranging_plat_wait_us(RangingDev *dev, int32_t us);
