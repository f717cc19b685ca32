// The simulated board behind board_io.h: what tests, boardctl and the chip
// models of later board drivers reach. Nothing of the daemon includes this;
// its tests and its host tool ptzdrive do.
//
// Models of the board: "gpio" (sysfs GPIO lines), "pwm" (sysfs PWM chip 0),
// "thermal" (two thermal zones heated by a load and cooled by the fan's PWM
// channel), "otg" (the USB OTG role attributes), "rtc" (/dev/hym8563's
// clock output, and the battery clock /dev/rtc0: UTC kept as a difference
// from the machine's clock in <root>/sim/rtc.json, none meaning in step, so
// it runs on while vidcore is stopped; `get rtc` gives {"clkout", "fitted",
// "utc" ("YYYY-MM-DD HH:MM:SS", null when not fitted)}),
// "procstat" (the host's /proc/stat), "lidar" (the time-of-flight distance
// sensor, see below), "imu" and "gnss" (the rugged edition's motion sensor
// and GNSS receiver, described in imu_gnss_models.cpp), one "i2c-N" per
// fitted I2C bus and one "spiB.C" per
// fitted SPI chip select, and whatever chip models attach to them. `get`
// also knows "clock" ({"mode", "factor", "now_ms"}) and "board" (the
// description in force); `set` takes "gpio" (LINE=LEVEL drives a line),
// "thermal" (load=0..100), "clock" (mode=real|scaled|manual, factor=N,
// advance=MS) and "lidar" (signal=N, ambient=N: the rates, kcps, of the
// next measurements; subject=CM: the subject's distance from the lens, -1
// for the simulated optics' own; noise=MM: the measurements' spread, ±mm).
// "video_in" is the video input every receiver model follows (video_in.h):
// `get video_in`, `set video_in format=NAME audio=RATE`. The bridge chips
// that follow it, "gv7601", "gv7700", "gs2972", "lt6911uxc" and
// "lt86102uxe", fitted by product or board.json's "chips", are described
// in board_sim_internal.h; `get <chip>` shows their registers.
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
// 20, "ambient": 35}, "fan_channel": 7, "otg_role": "usb_host", "rtc":
// {"fitted": true}, "clock":
// {"mode": "real", "factor": 1}, "chips": [{"type": ...}]} (the defaults
// shown; product 5 adds "110": 1, its oil-pressure switch closed). A file
// that cannot be used is named on stderr and changes nothing.
//
// The optics: board.json's "optics": {"enabled": false, "subject_cm": 150,
// "blur": 0.25, "lens": "<model>"} (defaults shown; "lens" names a lens
// table for a lens id without one). The lens is the description's "lens_id":
// 0..3 the motorised T5589B, T5723A, F161X1, F028X, 4 the VCM lens. The
// lens stands `defocus` = position - in_focus units (VCM codes, focus motor
// steps) from focus:
//   VCM lens   position = the VCM chip's code (512 until one is written);
//              in_focus = 180 + 27000 / subject_cm, rounded, within 16..1007.
//   motorised  position = the focus motor's steps; in_focus = the table's
//              focus at the zoom ratio of the zoom1 motor and the subject
//              (interpolated between rows, and linearly between distances;
//              closer than a row focuses, its last column),
//              times the focus scale, plus the lens' own per-zoom bias of
//              round(10 x (ratio - 100) / (maximum - 100)) steps (0 at the
//              wide end, 10 at the long end), which a focus calibration
//              finds. The motor models report their positions through
//              optics_set_motor_positions (board_sim_internal.h); until the
//              first report the lens counts as in focus.
// With optics enabled, capture device 0 draws a fixed high-contrast target
// in the middle of its scene and blurs the scene (not the burnt-in clock
// and counter) by a Gaussian of sigma = blur x |defocus| x lines / 1080
// pixels. `get optics` gives {"enabled", "subject_cm", "blur", "lens_id",
// "lens", "in_focus", "position", "defocus"} (null where unknown; with a
// motorised lens also "zoom1" and its "ratio" once the motors reported) and
// "defocus_changes", how often the defocus changed since the start (a
// picture drawn before the last change may be blurred otherwise than one
// drawn now); `set optics subject_cm=N` (1..1000000) moves the subject.
//
// The VCM chip ("vcm", I2C 0x0c on bus 3; attached for lens id 4 or by a
// {"type": "vcm"} chip): two-byte frames, the set-up EC A3, A1 (m | 4), F2
// (timing x 8; left out when A1's bit 3 is set), DC 51, in this order (EC A3
// starts it again at any time), then position frames {code >> 4, (code << 4
// | control) & 0xff} (first byte below 0x40, control 0..3). Other frames,
// and positions before a complete set-up, are acknowledged, change nothing
// and count as rejected. `get vcm` gives {"ready", "code" (10 bits, 512 at
// start), "mode" (A1's bit 3), "slew", "timing" (null while unknown),
// "control", "positions" (taken), "rejected"}.
//
// The PTZ mechanics (board.json "ptz_mechanics": true; not with "mcu_online"
// 1, when the MCU drives them): stepper chips A, B, C on spidev1.0, 1.1,
// 2.0 (the single-chip board, "board_variant": 1, has A only) taking
// three-byte frames {register, value low, value high}. A chip checks its
// set-up: either register sequence, complete and in order, the long one
// with 600 ms of board time before its step registers are released. On a
// set-up chip the step word of channel 0x24/0x25 or 0x29/0x2A (count = low
// byte / 2, 0x0100 decreasing) is taken on the rising edge of the pulse
// line wired to that channel (focus/zoom1 on chip A: 228, or 357 on the
// single-chip board, or 356/357 on lenses 10 and 12; zoom2 233 on B; tilt
// 363 and pan 362 on C), and the motor makes one step every 3 x period us,
// stopping at its end stops (100 steps beyond the driver's limits: 0..
// "pan_max"/"tilt_max", the lens' ranges). Each motor's photo-interrupter
// (focus 354, zoom1 355, zoom2 356 or 228 on lenses 10 and 12, pan 364,
// tilt 359) reads 1 beyond its edge (the home coordinate) on the side the
// axis is homed from, 0 on the edge and on the other side. The lens is
// "lens_id" 0..3 (T5589B, T5723A, F161X1, F028X), else "lens_model"
// (default T5589B; the optics take it too unless "optics" names a lens); "motors": {"pan": {"position": N}, ...} places the
// motors (default 40 steps off the edge on the dark side). zoom1 and focus
// report where each update leaves them to the optics. `get motor.<pan|tilt|
// zoom1|zoom2|focus>` gives {"position", "sensor", "moving", "destination",
// "lower_stop", "upper_stop", "home", "lit_side", "chip", "channel",
// "pulse_gpio", "sensor_gpio"}; `set motor.<axis> position=N` puts a motor
// within its stops; `get stepper.<A|B|C>` gives {"device", "setup" (none,
// in_progress, A, B, out_of_order), "ready", "error", "frames",
// "bad_frames", "registers", and "iris" (A) or "ircut" (B)}. Trace: model
// "motor", key the axis, value "steps=N dir=1|2 period=P at=POSITION" for
// every latch (" ignored: chip X not set up" appended on a chip without set-up).

// The PTZ MCU ("mcu", SPI 2.0; attached when the description's
// "mcu_online" is 1, or by a {"type": "mcu", ...} chip carrying the
// settings below): one frame per transfer, byte 0 the command, 16-bit values
// low byte first; reads answer in the bytes after the command. Reads: 0x20
// identity 0xA541, 0x21 mode (266 running, 0x5555 update mode), 0x32/0x33
// version (0000 0012, the image's), 0x34 update status, 0x41 0x42 0x46 0x47
// 0x45 positions of pan, tilt, zoom1, zoom2, focus (MCU units: steps x 2
// for pan and focus, x 4 otherwise), 0x50 state (0xFA01 until the upper
// 0xC3, lower 0xC4 and home 0xC5 lens triples are all written; then 1 for
// homing_ms of board time with the lens axes put on the homes, then 2),
// 0x70/0x72/0x71 the upper, home and lower triples. Writes: 0xC6/0xC7
// wiring triples, 0xE5 0xAAAA clears the lens data, 0xA0 unify, 0xAE
// IR-cut 0..2, 0xAF iris, 0xB4 (axis, speed code) the next move's speed,
// 0xB3 (axis, position) a move there at code x 10 units/s, 0xB2 (axis,
// signed code) a continuous move (0 stops; ends at ±32000). The zoom1 and
// focus positions reach the optics. Motion and lens commands count as
// rejected outside the running mode. Update: 0xE6 0xAAAA enters update mode
// (status 0xFF00); 0x87 0x11A5 makes it 1; six 0x88 words (819, length
// 1..39884, the complement of the CRC-32 of those 8 bytes, as 32-bit
// values low half first) make it 2, a bad header 0x0E01; each block of 64
// 0x89 words and two CRC words (the complement of the block's CRC-32) makes
// it 2, after the last 4; a bad block 0x0E02, words past the last 0x0E03.
// 0x8B 0xAAAA ends a procedure (status 0xFF00); after a complete one the
// MCU runs the new version 0000 0012. Settings (description values or
// `set mcu KEY=N`, N decimal or 0x hex): present=0|1 (0: every answer is
// zero bytes), garbage=0|1 (reads answer noise), dfu=0|1 (the mode),
// mode=N (any mode word), vanish_after=N (answers N more frames, then is
// as present=0; -1 off), old_version=0|1 (0000 0011 / 0000 0012), version_high, version_low,
// stuck_status, stuck_state (0..65535 read whatever happens; -1 off),
// homing_ms (500). `get mcu` gives {"fitted"} and, when fitted, "present",
// "garbage", "stuck_status", "stuck_state", "state", "mode", "version"
// (8 hex digits), "lens" {"upper", "home", "lower", "wiring1", "wiring2"
// (MCU units, wiring raw), "written" (bits: upper, lower, home)},
// "positions" (steps), "moving" (an axis on its way to a target or in a
// continuous move), "iris", "ircut", "unify" (-1 before any), "update"
// {"status", "length", "blocks", "of", "completed", "image_crc" (the
// complement CRC-32 of the last image taken), "refused"}, "frames",
// "rejected". Its frames are in the trace of spi2.0.
//
// The HDMI repeater ("repeater", I2C 0x58 with 16-bit register addresses,
// bus 3 or board.json "repeater"."bus") is fitted only on a bridge daemon's
// own board (board_sim_start without the product's models,
// <root>/sim/hdmibridge_b.sock or hdmibridge_a.sock); it plays the daemon's
// chip (the two-input gsv2002, on hdmibridge_a's board the single-input
// gsv2001; board.json "repeater"."chip" names one). repeater_model.cpp
// describes its registers, `set repeater` and `get repeater` /
// `get repeater.pNN`.
//
// The video receivers follow the simulated input (video_in.h). The HDMI
// receiver ("lt8619c", I2C 0x32 on bus 3; fitted on the camera products
// and the SDI boxes) keeps the EDID its driver writes and sees a clock
// while its hot-plug line is high and the input has a signal; `get lt8619c`
// gives {"fitted", "present", "hot_plug", "clock", "pll_lock",
// "hsync_stable", "edid" (256 bytes in hex), "edid_bytes_written",
// "output" (the BT1120 output timing written: "form", "interlace",
// "h_start", "h_active", "h_total", "v_start", "v_active", "v_total")};
// `set lt8619c present=0|1 pll_lock=0|1 hsync=0|1` (a chip that does not
// answer, a PLL that does not lock, an H-sync that is never stable). The
// TTL-to-MIPI bridge ("lt9211c", 0x2D on bus 3; SDI boxes) measures the
// SDI receiver's BT1120 output; `get lt9211c` gives {"fitted", "present",
// "ttl_input", "rx_mode", "tx_mode", "mipi_on", "n1", "m2", "rx_timing",
// "tx_timing", "rddly", "period" (the frame period count of 25 MHz)};
// `set lt9211c present=0|1 period=N` (-1: the input's). A chips entry of
// either type fits one more (its keys as the set names, plus "bus",
// "address"), or takes the product's away with "fitted": false.
// The accelerometer ("accel", I2C 0x18 on bus 0 on products 1, 27 and 29,
// bus 3 on the others; fitted on the camera products of the description,
// also by a {"type": "accel", "bus": N} chip, and taken away by {"type":
// "accel", "fitted": false}): registers 0x20..0x23 are set-up, 0x28..0x2D
// the x, y, z outputs (12 bits left-justified, low byte first; 1000 counts
// a g; 0 while 0x20's data rate or the axis's enable bit is clear; the two
// lowest bits cut without 0x23's bit 3); a sub-address with bit 7 set runs
// on over the transfer. `set accel mounting=normal|upside_down|left|right`
// puts gravity where that mounting puts it on the product's board; `x=N
// y=N z=N` (-2048..2047) gives the counts. `get accel` gives {"fitted"}
// and, when fitted, "bus", "address", "mounting" (null after counts), "x",
// "y", "z", "registers" (hex, as the chip reads them out). Its traffic is
// in the trace of its bus.
// The power chip ("axp233", /dev/axp233_misc_device; fitted on products 1,
// 5 and 29, elsewhere by a {"type": "axp233"} chip): a read of 2 bytes
// answers the register named in byte 0 in byte 1, a write of 2 bytes stores
// (register, value). 0x00 inputs (bit 7/6 ACIN, 5/4 VBUS, 2 charging), 0x01
// (bit 6 charging, 5 battery), 0x4C bit 3 the held power key, 0x78/0x79
// the battery voltage (12 bits, mV x 1000 / 1100), 0x7A/0x7B charge and
// 0x7C/0x7D discharge current (mA), 0xE0/0xE1 the capacity (mAh / 1.456);
// others read what was written. A 4200 mAh cell charges at 0x33's current
// code while 0x33 bit 7 is set and an input is there, drains at
// discharge_ma without one; its voltage follows the level (3.3 V at 0 %,
// 4.2 V at 100 %) unless mv pins it. 0x32 with bit 7 switches the board
// off: later accesses fail. `set axp233 acin= vbus= battery= key= (0/1)
// level= (0..100) mv= (-1 follows the level) discharge_ma= fail_reads=N`
// (the next N reads fail with EIO); `get axp233` gives those and
// "charging", "charge_ma", "off", "writes"; trace: key the register
// ("0x32"), value the byte written ("0xcb").
// The USB-C sink controller ("usbpd", 0x08 on i2c-0; products 1 and 29 or a
// chip entry): S0 (0x00) the contract's voltage code << 4 | current code,
// 0 without a contract (mv=0), S1 (0x01) bit 6 attached, bit 2 a source,
// bits 1-0 its advertised current (500, 1500, 2400, 3000 mA), 0x03 bit 7
// while 9 V is offered; 0x20 into
// 0x08 and then 0x01 into 0x09 take 9 V. `set usbpd attached= offer_9v=
// (0/1) mv= ma=`. The fuel gauge ("gauge", products 1 and 29 or a chip
// entry): /sys/class/power_supply/cw2017-bat/capacity (the chip's level
// unless set) and temp (tenths of °C, 250); `set gauge capacity= temp=`
// takes a number, any other text (the file holds it), none (no file) or,
// for the capacity, auto.
// The status LCD ("lcd"; fitted on the products that carry one, 2, 4, 7,
// 9, 10, 11, 14, 15, 19, 26, 30, 31, 33, 34, 40, or by a chips entry
// {"type": "status_lcd", "lines": [cs, reset, rs, clock, data]}, default
// 109, 108, 107, 111, 110): the serial controller of lcd_model.cpp. `get
// lcd` gives {"fitted"} and, when fitted, "lines", "on", "scan" ("normal",
// or "flipped" under 0xC4), "pages" (768 bytes in hex, page by page),
// "writes" (value writes to its lines), "bytes", "unknown" (commands),
// "overruns", "cut" (bytes), "pictures" [{"t_ms", "pages"}] and "png"
// (<root>/sim/lcd.png, written with <root>/sim/lcd.pages after 100 ms of
// quiet board time). The value writes to its lines are counted there, not
// traced (a screen takes 21060 of them).
// The front-panel OLED ("oled"; on SPI 2.0 of products 24 and 25 when the
// description fits 2.0, or by a chips entry {"type": "oled"}): the page
// controller of oled_model.cpp, line 107 data/command, 112 power, 108 reset.
// `get oled` gives {"fitted"} and, when fitted, "powered", "on", "contrast",
// "pages" (the 1024 bytes shown, in hex, page by page), "ram" (8 pages of
// 132 columns), "pixels" (64 rows of 128 "#"/"."), "transfers",
// "commands", "data_bytes", "unknown", "pictures" [{"t_ms", "pages"}] and
// "png" (<root>/sim/oled.png, written with <root>/sim/oled.pages after
// 100 ms of quiet board time).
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
//             "mode=0x0f bits=8 speed=200000 tx=<hex bytes>";
//   motor     (PTZ mechanics fitted) key the motor's name ("pan"), value
//             "steps=<n> dir=<1|2> period=<p> at=<position>" for every step
//             word a pulse latched, followed by " ignored: chip <name> not
//             set up" when its chip was not ready.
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
// and, when `serve` is true, listens on <root>/sim/<socket_name>.sock for
// boardctl. Models are per process: with `fit_product` the product's models
// and the description's chips are fitted (vidcore's board); without, only
// the buses and the HDMI repeater (a bridge daemon's board). Starting it
// again for the same root does nothing; for another root it stops the
// running one first. 0, or -1 when the root is unusable.
int board_sim_start(const std::string &root, bool serve = true, const std::string &socket_name = "board",
                    bool fit_product = true);
void board_sim_stop();
bool board_sim_active();
const std::string &board_sim_root();

// The board clock.
void board_sim_clock_real();
void board_sim_clock_scaled(double factor);
void board_sim_clock_manual();
// Manual clock only: moves board time on and wakes the sleeps now due.
void board_sim_clock_advance_ms(int64_t ms);
void board_sim_clock_advance_us(int64_t us);
// How many threads wait in board_sleep_us/_ms now: a test on the manual
// clock waits for its threads to be asleep before it advances.
int board_sim_clock_sleepers();
// Waits (real time, at most `timeout_ms`) until `n` threads sleep with
// their end still ahead of board time, and answers how many do. Unlike
// board_sim_clock_sleepers, a sleeper an advance made due counts no more,
// even before it has run: a test stepping the clock in lockstep with its
// threads waits on this between two advances.
int board_sim_clock_wait_asleep(int n, int timeout_ms);
// The board time (us) at which the first of those sleeps ends; -1 when no
// thread sleeps with its end ahead.
int64_t board_sim_clock_next_wake_us();

// Traces.
struct BoardTraceEntry {
    int64_t t_us; // board clock
    std::string model;
    std::string key;
    std::string value;
};
// The trace keeps the recent past of every model together: the latest
// entries that fit in this much memory, taken once (each entry its three
// texts and a head of kBoardTraceHeadBytes; some 70,000 short entries), so
// that a daemon on a board its drivers write all the time reaches its size
// within minutes and stays there.
constexpr size_t kBoardTraceMaxBytes = size_t(4) << 20;
constexpr size_t kBoardTraceHeadBytes = 20;
// The model's entries from `since_us` on, oldest first ("" = every model).
std::vector<BoardTraceEntry> board_sim_trace(const std::string &model, int64_t since_us = 0);
void board_sim_trace_clear();
// Every model above that the running board traces (its fitted buses, and
// "motor" with the mechanics); empty without a board.
std::vector<std::string> board_sim_trace_models();

// What boardctl shows and changes. `get` of an unknown model is null;
// `set` takes "KEY=VALUE" texts and answers false with a reason.
std::vector<std::string> board_sim_models();
nlohmann::json board_sim_get(const std::string &model);
bool board_sim_set(const std::string &model, const std::vector<std::string> &assignments, std::string *error);
// One boardctl request line answered in this process: the reply document
// board.sock would send ({"ok", "result"} or {"ok": false, "error"}).
nlohmann::json board_sim_request(const std::string &line);
// A model another layer of the stand-in keeps (the media platform's
// outputs, ...): `get` and `set` run on the asking thread; `set` gets the
// parsed KEY=VALUE pairs and may be empty (nothing to set). A second add
// of a name replaces the first; these models answer with or without a
// running board.
using BoardModelGet = std::function<nlohmann::json()>;
using BoardModelSet =
    std::function<bool(const std::vector<std::pair<std::string, std::string>> &kv, std::string *error)>;
void board_sim_add_model(const std::string &name, BoardModelGet get, BoardModelSet set);

// GPIO lines. The level of a line (-1 when it is not exported); an outside
// signal driving a line (an input's level; a key, a sensor); a callback on
// every change of a line's level, whoever drove it (the callback runs on the
// driving thread, outside the model's lock). Returns an id for removal.
int board_sim_gpio_get(int line);
void board_sim_gpio_drive(int line, int level);
int board_sim_gpio_on_edge(int line, std::function<void(int line, int level)> fn);
// A callback on every write of a line's value file, also one that leaves
// the level as it was (a model counting its bus traffic); removed as an
// edge callback is.
int board_sim_gpio_on_write(int line, std::function<void(int line, int level)> fn);
void board_sim_gpio_remove_edge(int id);

// The key devices ("input"): FIFOs <root>/dev/input/eventN and
// <root>/dev/kdbN carrying the build target's input event records
// (struct input_event, board-clock times), written only while a reader has
// the node open; otherwise the record is lost, as the kernel's. Made at
// board start: the product's main key device and first key-board node
// (none on products without keys) and, on the products with an IR remote,
// its receiver ("ir-receiver": event1 on 21, 35 and 41, else event0), or
// board.json's "input": [{"node":
// "event0", "name": "gpio-keys"}, {"node": "kdb0"}]. The event nodes are
// listed in <root>/proc/bus/input/devices ("N: Name=\"NAME\"", "H:
// Handlers=kbd eventN"), rewritten in place. `set input node=N key=CODE
// [hold_ms=80] [repeat=1]` presses, auto-repeats while held (250 ms, then
// every 33 ms; repeat=0 none) and releases, each event followed by EV_SYN;
// `value=0|1|2` writes one event; `scan=CODE [hold_ms=0]
// [spacing_ms=108]` sends a remote's frames (EV_MSC/MSC_SCAN with the
// 16-bit code, hex 0x440A or decimal, then EV_SYN): the first at once, a
// repeat every spacing_ms of board time while held, nothing at the release; `present=0|1 [name=TEXT]` removes or adds
// a node. `get input` gives {"nodes": {NAME: {"path", "name", "open" (a
// write end is held), "written", "lost"}}, "pending"}. Trace: model
// "input", key the node, value "type=1 code=47 value=1" (" lost" appended
// when nobody read it).
struct BoardInputEvent {
    int64_t t_us; // board time the record carries
    uint16_t type;
    uint16_t code;
    int32_t value;
};
// Writes the records at once, in one write and exactly as given: the
// count written, 0 when nobody reads the node (lost), -1 without the node.
int board_sim_input_write(const std::string &node, const std::vector<BoardInputEvent> &events);
// The node's FIFO ("" without the node).
std::string board_sim_input_path(const std::string &node);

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
