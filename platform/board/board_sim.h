// The simulated board behind board_io.h: what tests, boardctl and the chip
// models of later board drivers reach. Nothing in vidcore/ includes this.
//
// Models of the board: "gpio" (sysfs GPIO lines), "pwm" (sysfs PWM chip 0),
// "thermal" (two thermal zones heated by a load and cooled by the fan's PWM
// channel), "otg" (the USB OTG role attributes), "rtc" (/dev/hym8563),
// "procstat" (the host's /proc/stat), "lidar" (the time-of-flight distance
// sensor, see below), one "i2c-N" per fitted I2C bus and one "spiB.C" per
// fitted SPI chip select, and whatever chip models attach to them. `get`
// also knows "clock" ({"mode", "factor", "now_ms"}) and "board" (the
// description in force); `set` takes "gpio" (LINE=LEVEL drives a line),
// "thermal" (load=0..100), "clock" (mode=real|scaled|manual, factor=N,
// advance=MS) and "lidar" (signal=N, ambient=N: the rates, kcps, of the
// next measurements; subject=CM: the subject's distance from the lens, -1
// for the simulated optics' own; noise=MM: the measurements' spread, ±mm).
//
// The lidar is fitted by the chips entry {"type": "lidar", "bus": 3} (bus 3
// when not given; "seed" seeds its noise): the registers of ranging_kit.h
// at 0x29, measuring the subject less the sensor's 10 cm mounting offset,
// in mm with ±3 mm of noise, one measurement per inter-measurement period
// of board time while started. `get lidar` gives {"fitted"} and, when
// fitted, "bus", "booted", "init", "started", "distance_mode",
// "timing_budget_us", "inter_period_ms", "data_ready", "last_range_mm" (-1
// before the first), "signal", "ambient", "subject_cm", "noise_mm". Its
// traffic is in the trace of its bus.
//
// The description: <root>/mnt/hardware/hardware.json gives "product_id",
// "lens_id", "pan_max", "tilt_max", "mcu_online" and "fan_pwmnum" (the fan's
// PWM channel); <root>/sim/board.json may set those and {"i2c": [0, 1, 2, 3,
// 4], "spi": ["1.0", "1.1", "2.0"], "gpio": {"38": 1}, "thermal": {"load":
// 20, "ambient": 35}, "fan_channel": 7, "otg_role": "usb_host", "clock":
// {"mode": "real", "factor": 1}, "chips": [{"type": ...}]} (the defaults
// shown). A file that cannot be used is named on stderr and changes nothing.
//
// Every write a model receives is traced with its board-clock time:
//   gpio      key "export" / "unexport" value "<line>";
//             key "gpio<line>/direction" or "gpio<line>/value", value the text
//             written (surrounding white space cut);
//   pwm       key "export" / "unexport" value "<channel>";
//             key "pwm<ch>/period", "pwm<ch>/duty_cycle", "pwm<ch>/enable",
//             "pwm<ch>/polarity", value the text written (also refused ones:
//             then the value ends with " refused");
//   otg       key "otg_role" value the role switched to ("usb_host", "usb_device");
//   rtc       key "ioctl" value the request in hex ("0x7001");
//   i2c-N     key the 7-bit address in hex ("0x3b"), value "w <hex bytes>" for
//             a write message and "r <count>" for a read message;
//   spiB.C    key "mode" / "bits" / "speed" for set-up writes (value
//             "0x0f", "8", "200000"); key "xfer" for every transfer, value
//             "mode=0x0f bits=8 speed=200000 tx=<hex bytes>".
// Hex bytes are lower-case pairs joined by single spaces ("20 01 1e").
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Starts the simulated board for a host root: reads its description (the
// root's /mnt/hardware/hardware.json, then <root>/sim/board.json over it)
// and, when `serve` is true, listens on <root>/sim/board.sock for boardctl.
// Starting it again for the same root does nothing; for another root it
// stops the running one first. 0, or -1 when the root is unusable.
int board_sim_start(const std::string &root, bool serve = true);
void board_sim_stop();
bool board_sim_active();
const std::string &board_sim_root();

// The board clock.
void board_sim_clock_real();
void board_sim_clock_scaled(double factor);
void board_sim_clock_manual();
// Manual clock only: moves board time on and wakes the sleeps now due.
void board_sim_clock_advance_ms(int64_t ms);
// How many threads wait in board_sleep_us/_ms now: a test on the manual
// clock waits for its threads to be asleep before it advances.
int board_sim_clock_sleepers();

// Traces.
struct BoardTraceEntry {
    int64_t t_us; // board clock
    std::string model;
    std::string key;
    std::string value;
};
// The model's entries from `since_us` on, oldest first ("" = every model).
std::vector<BoardTraceEntry> board_sim_trace(const std::string &model, int64_t since_us = 0);
void board_sim_trace_clear();

// What boardctl shows and changes. `get` of an unknown model is null;
// `set` takes "KEY=VALUE" texts and answers false with a reason.
std::vector<std::string> board_sim_models();
nlohmann::json board_sim_get(const std::string &model);
bool board_sim_set(const std::string &model, const std::vector<std::string> &assignments, std::string *error);

// GPIO lines. The level of a line (-1 when it is not exported); an outside
// signal driving a line (an input's level; a key, a sensor); a callback on
// every change of a line's level, whoever drove it (the callback runs on the
// driving thread, outside the model's lock). Returns an id for removal.
int board_sim_gpio_get(int line);
void board_sim_gpio_drive(int line, int level);
int board_sim_gpio_on_edge(int line, std::function<void(int line, int level)> fn);
void board_sim_gpio_remove_edge(int id);

// Chip models on the buses. An I2C device gets the messages addressed to
// it; returning false is a missing acknowledge (the transfer fails with
// EREMOTEIO). An SPI device gets each transfer, full duplex.
class BoardI2cDevice {
  public:
    virtual ~BoardI2cDevice() = default;
    virtual bool i2c_write(const uint8_t *data, size_t len) = 0;
    virtual bool i2c_read(uint8_t *data, size_t len) = 0;
};
class BoardSpiDevice {
  public:
    virtual ~BoardSpiDevice() = default;
    virtual void spi_transfer(const uint8_t *tx, uint8_t *rx, size_t len) = 0;
};
// A node appears when its bus or chip select is fitted (the description,
// or attaching a device there). Replaces a device already attached.
void board_sim_attach_i2c(int bus, int address, std::shared_ptr<BoardI2cDevice> dev);
void board_sim_detach_i2c(int bus, int address);
void board_sim_attach_spi(int bus, int cs, std::shared_ptr<BoardSpiDevice> dev);

// Chip models named by the description: board.json's "chips" list holds
// objects with a "type" (and whatever else that type reads: bus, address,
// ...). At start the board calls the factory registered for each entry's
// type, which attaches its models; it answers "" or why it could not.
using BoardChipFactory = std::function<std::string(const nlohmann::json &chip)>;
void board_sim_register_chip(const std::string &type, BoardChipFactory make);

// A plain register chip: 256 byte registers behind an address pointer (a
// write's first byte sets it, further bytes are stored from there on, reads
// go on from it, wrapping at 256). Enough for simple chips and the tests.
class BoardRegisterChip : public BoardI2cDevice {
  public:
    bool i2c_write(const uint8_t *data, size_t len) override;
    bool i2c_read(uint8_t *data, size_t len) override;
    uint8_t reg(uint8_t r) const;
    void set_reg(uint8_t r, uint8_t v);

  private:
    mutable std::mutex mu_;
    uint8_t regs_[256] = {};
    uint8_t ptr_ = 0;
};
