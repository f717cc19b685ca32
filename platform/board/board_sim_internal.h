// What the parts of the simulated board share among themselves: the board
// record with its models, the trace ring and the clock's hooks. Nothing
// outside platform/board includes this.
#pragma once

#include "board_sim.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace boardsim {

// The description in force, decoded from hardware.json and board.json.
struct Description {
    nlohmann::json hardware = nlohmann::json::object(); // the kept hardware.json keys
    std::vector<int> i2c_buses{0, 1, 2, 3, 4};
    std::vector<std::pair<int, int>> spi{{1, 0}, {1, 1}, {2, 0}};
    std::map<int, int> gpio_levels{{38, 1}};
    double load = 20;
    double ambient = 35;
    int fan_channel = 7;
    std::string otg_role = "usb_host";
    bool rtc_fitted = true; // board.json "rtc": {"fitted": false} takes /dev/rtc0 away
    std::string clock_mode = "real";
    double clock_factor = 1;
    nlohmann::json chips = nlohmann::json::array();
    nlohmann::json optics = nlohmann::json::object(); // board.json's "optics", checked
    // board.json's "ptz_mechanics", "board_variant", "lens_model" and
    // "motors", checked.
    nlohmann::json mech = nlohmann::json::object();
    // board.json's "input" nodes, checked; null: the product's own.
    nlohmann::json input;
    // board.json's "repeater" start state, checked; null: the defaults.
    nlohmann::json repeater;

    nlohmann::json to_json() const;
};

// Reads <root>/mnt/hardware/hardware.json and <root>/sim/board.json; a
// file that cannot be used is named on stderr and leaves the values before it.
Description load_description(const std::string &root);

struct GpioLine {
    bool exported = false;
    bool out = false;
    int out_level = 0;
    int drive = 0; // what the outside drives; the level of an input
    // A model that works its level out when it is read (a sensor on a
    // moving motor) instead of driving it; called under the board's lock.
    std::function<int()> outside;
    int level() const { return out ? out_level : outside ? outside() : drive; }
};

struct PwmChannel {
    bool exported = false;
    uint64_t period = 0;
    uint64_t duty = 0;
    int enable = 0;
    std::string polarity = "normal";
};

constexpr int kPwmChannels = 8;

struct I2cBus {
    std::map<int, std::shared_ptr<BoardI2cDevice>> devices;
    // Held for a whole transfer, as the adapter lock is: a register pointer
    // write and the read after it are never split by another descriptor.
    std::shared_ptr<std::mutex> xfer_mu = std::make_shared<std::mutex>();
};

struct SpiNode {
    std::shared_ptr<BoardSpiDevice> dev;
    uint32_t mode = 0;
    uint8_t bits = 8;
    uint32_t speed = 500000;
    std::shared_ptr<std::mutex> xfer_mu = std::make_shared<std::mutex>();
};

// Shared, so that an edge taken out to report after the model's lock
// costs no copy of the callback: a bit-banged line fires at every write.
using LineWatchFn = std::function<void(int, int)>;
struct EdgeWatch {
    int line;
    std::shared_ptr<const LineWatchFn> fn;
};
// An edge to report once the model's lock is released.
struct PendingEdge {
    std::shared_ptr<const LineWatchFn> fn;
    int line;
    int level;
};

class Server;

struct Board {
    std::string root;      // as given, without trailing slashes
    std::string root_real; // resolved
    std::string sock;      // the socket this process serves ("" when none)
    Description desc;

    // Guards every model record below.
    std::mutex mu;
    std::map<int, GpioLine> gpio;
    std::map<int, EdgeWatch> edges;
    std::map<int, EdgeWatch> value_writes; // board_sim_gpio_on_write
    // Lines whose value writes a model counts instead of the trace.
    std::set<int> untraced;
    PwmChannel pwm[kPwmChannels];
    double load = 20;
    double ambient = 35;
    double temp = 0;    // zone 0, °C
    int64_t temp_t_us = 0; // board time the temperature stands at
    int fan_channel = 7;
    std::string otg_role;
    bool rtc_clkout = false;
    std::map<int, I2cBus> i2c;
    std::map<std::pair<int, int>, SpiNode> spi;

    std::unique_ptr<Server> server;

    // Model attributes: 0 or an errno.
    int attr_exists(const std::string &dev);
    int attr_read(const std::string &dev, std::string *out);
    int attr_write(const std::string &dev, const std::string &text);
    // Bus transfers: 0 or an errno (ENXIO: nothing answers the address;
    // EREMOTEIO: the device did not acknowledge).
    struct I2cMsg {
        int addr;
        bool read;
        uint8_t *buf;
        size_t len;
    };
    int i2c_transfer(int bus, I2cMsg *msgs, size_t n);
    bool i2c_fitted(int bus);
    bool spi_fitted(int bus, int cs);

    GpioLine &line_locked(int n);
    void thermal_advance_locked(int64_t now_us);
    double fan_speed_locked() const;
    double zone_temp_locked(int zone) const;
};

// The battery clock behind /dev/rtc0: it keeps UTC as a difference from the
// machine's clock in <root>/sim/rtc.json ({"utc_minus_machine_s": N}; no
// file: in step), so it goes on running while no program holds the board.
// The RTC's UTC now (whole seconds); false when the file cannot be used.
bool rtc_utc_now(const Board &b, int64_t *utc);
// Makes the RTC read `utc` now: 0, or an errno.
int rtc_utc_set(const Board &b, int64_t utc);

// The running board (null when none).
std::shared_ptr<Board> current_board();

// Traces.
void trace(const std::string &model, const std::string &key, std::string value);
void trace_reset();
std::string hex_bytes(const uint8_t *data, size_t len);
// hex_bytes(data, len) appended to s.
void append_hex_bytes(std::string &s, const uint8_t *data, size_t len);
// The bytes as hex digits, two a byte with nothing between.
std::string hex_of(const uint8_t *p, size_t n);

// The description's hardware.json "product_id" (-1 without a whole number).
int hw_product(const Description &d);

// Paths: true with the device path (after the root) when `path` lies inside
// the board's root.
bool device_path(const Board &b, const char *path, std::string *dev);

// The board clock's side of start and stop: applies a description's mode,
// and at stop goes back to real time and releases every waiting sleep.
void clock_apply(const std::string &mode, double factor);
// Board time without the start on first use (for the models, which run
// inside a started board).
int64_t clock_now_us();
void clock_board_stopped();
nlohmann::json clock_get();
bool clock_set(const std::vector<std::string> &args, std::string *error);

// Start, once, for $VIDCORE_FS_ROOT when no board runs.
void ensure_started();
extern std::atomic<bool> g_active;

// The boardctl socket.
class Server {
  public:
    ~Server();
    // 0, or -1 with a message on stderr.
    int start(const std::string &path);
    void stop();

  private:
    void run();
    std::string path_;
    int listen_fd_ = -1;
    int wake_fd_ = -1;
    std::thread thread_;
};

// One request of the socket: the reply document.
nlohmann::json handle_request(const std::string &line);

// The simulated optics and the VCM chip model (board_optics.cpp).
// The distance of the subject from the lens, cm.
int optics_subject_cm();
// Checks board.json's "optics" entry; throws with the reason.
void optics_check(const nlohmann::json &optics);
// The optics' side of the board's life: start (the board already current,
// before the named chips attach) takes the description's optics and lens
// and attaches the VCM chip model when the lens is the VCM lens; stop
// forgets them, so the media stand-in sees no optics without a board.
void optics_start(const Description &d);
void optics_stop();
// What `get optics` and `get vcm` show (null when there is none) and what
// `set optics` takes.
nlohmann::json optics_get();
nlohmann::json vcm_get();
bool optics_set(const std::vector<std::pair<std::string, std::string>> &kv, std::string *error);
// Where the motors of a motorised lens stand, in motor steps: the motor
// models report every move here. Until the first report the lens counts as
// in focus.
void optics_set_motor_positions(int zoom1, int focus);

// The distance sensor (chip type "lidar"): registers its type with the
// board, and answers board_sim_get/set for "lidar".
void ranging_model_register();
nlohmann::json ranging_model_get();
bool ranging_model_set(const std::vector<std::pair<std::string, std::string>> &kv, std::string *error);

// The internal PTZ mechanics (motor_models.cpp): the stepper chips on
// spidev1.0, 1.1 and 2.0 and the five motors behind them. Check takes
// board.json's keys of the mechanics into *mech, or answers why not; start
// (the board already current) attaches them when the description fits
// them; get/set answer "motor.<axis>" and "stepper.<A|B|C>".
std::string motor_models_check(const nlohmann::json &board_json, nlohmann::json *mech);
void motor_models_start(const Description &d);
std::vector<std::string> motor_models_names();
nlohmann::json motor_models_get(const std::string &model);
bool motor_models_set(const std::string &model, const std::vector<std::pair<std::string, std::string>> &kv,
                      std::string *error);

// Leaves a line's value writes out of the trace (or puts them back): the
// status LCD's lines carry 21060 writes a screen, which its model counts.
void gpio_set_untraced(int line, bool untraced);

// Gives a line a model that works out its outside level when read (see
// GpioLine::outside); the function must not call back into the board.
void gpio_set_outside(int line, std::function<int()> fn);

// The status LCD (model "lcd", chip type "status_lcd"): registers its
// type; start fits it on the products that carry one; stop (before the
// board goes) takes its callbacks away; get answers `get lcd`.
void lcd_model_register();
void lcd_model_start(const Description &d);
void lcd_model_stop();
// Told by the board clock as a thread begins a sleep: when that thread drew
// on the status LCD since it last slept, its drawing pass has ended, and
// the LCD keeps the picture it left.
void lcd_model_writer_sleeps();
nlohmann::json lcd_model_get();

// The front-panel OLED (model and chip type "oled", oled_model.cpp) on SPI
// 2.0 of products 24 and 25; the same four calls as the status LCD's.
void oled_model_register();
void oled_model_start(const Description &d);
void oled_model_stop();
nlohmann::json oled_model_get();

// An 8-bit gray picture as a PNG file, written beside and renamed into
// place (lcd_model.cpp): false when it could not be written.
bool png_write_gray_file(const std::string &path, const uint8_t *gray, int w, int h);

// The PTZ MCU on SPI 2.0 (chip type "mcu"): registers its type; start
// attaches it when the description says "mcu_online": 1; answers
// board_sim_get/set for "mcu".
void mcu_model_register();
void mcu_model_start(const Description &d);
nlohmann::json mcu_model_get();
bool mcu_model_set(const std::vector<std::pair<std::string, std::string>> &kv, std::string *error);

// The SDI and HDMI bridge chips (sdi_hdmi_models.cpp), fitted by the
// product's group (hardware.json "product_id"): cameras the GV7700 SDI
// transmitter (spidev3.0, select line 267, reset 98) and the LT86102UXE
// splitter (reset line 105); HDMI boxes the LT6911UXC receiver (i2c-2 at
// 0x2b, reset 292, line 270 low while it can be read); SDI boxes the GV7601
// SDI receiver (spidev2.0, select 260, reset 290, lock line 303 high while
// locked) and the GV7700 (spidev3.0, select 267, reset 302). A chips entry
// {"type": "gv7601"|"gv7700"|"gs2972"|"lt6911uxc"|"lt86102uxe"} fits one
// more ("fitted": false takes one away; "present": false leaves it silent;
// "bus" places the LT6911UXC, "level": "A"|"B" sets how the GV7601 sees a
// 3G input, default A). The GS2972 (the KX480 camera board's transmitter)
// sits on the GPIO lines 232 (select), 101 (clock), 228 (data in) and 234
// (data out), reset 97, taking a bit at each rising clock edge. A reset
// line at 0 holds its chip (its registers back to their defaults). Check
// answers why an entry of these types cannot be used ("" for any other).
// Trace: the chip's name, key "reg 0x000a" (value "0xcb89") or "byte
// 0x487b" ("0x0a") for the SPI chips, "0x85:0x40" ("0x21") or "page"
// ("0x85") for the LT6911UXC, "reset" ("0"/"1") for every reset line edge.
std::string sdi_hdmi_models_check(const nlohmann::json &chip);
void sdi_hdmi_models_register();
void sdi_hdmi_models_start(const Description &d);
std::vector<std::string> sdi_hdmi_models_names();
nlohmann::json sdi_hdmi_models_get(const std::string &model);
bool sdi_hdmi_models_set(const std::string &model, const std::vector<std::pair<std::string, std::string>> &kv,
                         std::string *error);

// The HDMI receiver ("lt8619c") and the TTL-to-MIPI bridge ("lt9211c") on
// I2C bus 3 (lt_bridge_models.cpp): registers both chip types; start (the
// board already current) fits the receiver on the camera products and both
// on the SDI boxes; a chips entry {"type": "lt8619c"|"lt9211c"} adds one
// ("bus", "address", "present", and "pll_lock", "hsync" or "period") or,
// with "fitted": false, takes it away. Check answers why a chips entry of
// those types cannot be used ("" for any other type).
void lt_bridge_models_register();
void lt_bridge_models_start(const Description &d);
std::string lt_bridge_chip_check(const nlohmann::json &chip);
std::vector<std::string> lt_bridge_models_names();
nlohmann::json lt_bridge_models_get(const std::string &model);
bool lt_bridge_models_set(const std::string &model, const std::vector<std::pair<std::string, std::string>> &kv,
                          std::string *error);

// The cameras' accelerometer (chip type "accel"): registers its type; start
// fits it on the camera products of the description; answers
// board_sim_get/set for "accel".
void accel_model_register();
void accel_model_start(const Description &d);
nlohmann::json accel_model_get();
bool accel_model_set(const std::vector<std::pair<std::string, std::string>> &kv, std::string *error);


// The rugged edition's IMU (chip type "imu") and GNSS receiver ("gnss",
// imu_gnss_models.cpp): register their types; start fits both on product 5;
// stop ends the receiver's thread; get/set answer "imu" and "gnss".
void imu_gnss_models_register();
void imu_gnss_models_start(const Description &d);
void imu_gnss_models_stop();
nlohmann::json imu_gnss_models_get(const std::string &model);
bool imu_gnss_models_set(const std::string &model, const std::vector<std::pair<std::string, std::string>> &kv,
                         std::string *error);

// The lens the description fits: hardware.json's "lens_id" (-1 when it
// has none), and the lens model of a lens id: the product's lens list for
// ids 0..3, else the mechanics' "lens_model" ("" when none is named).
int description_lens_id(const Description &d);
std::string description_lens_model(const Description &d, int lens_id);

// The power chip, the USB-C sink controller and the fuel gauge
// (power_models.cpp): chip types "axp233", "usbpd", "gauge"; start fits
// them on the products that carry them; get/set answer those names.
void power_models_register();
void power_models_start(const Description &d);
std::vector<std::string> power_models_names();
bool power_models_knows(const std::string &model);
nlohmann::json power_models_get(const std::string &model);
bool power_models_set(const std::string &model, const std::vector<std::pair<std::string, std::string>> &kv,
                      std::string *error);
// /dev/axp233_misc_device: byte 0 the register, byte 1 the value.
bool power_axp233_fitted();
ssize_t power_axp233_read(uint8_t *buf, size_t count);
ssize_t power_axp233_write(const uint8_t *buf, size_t count);
// The gauge's sysfs capacity (temp false) and temp attributes: 0 or an errno.
int power_gauge_read(bool temp, std::string *out);
bool power_gauge_exists(bool temp);

// The key devices (input_model.cpp): check answers why board.json's
// "input" cannot be used ("" when it can); start makes the nodes' FIFOs and
// <root>/proc/bus/input/devices and runs the thread that writes held keys
// on board time; stop ends it and closes the write ends.
std::string input_model_check(const nlohmann::json &input);
void input_model_start(const Description &d, const std::string &root);
void input_model_stop();
nlohmann::json input_model_get();
bool input_model_set(const std::vector<std::pair<std::string, std::string>> &kv, std::string *error);

// The two-input HDMI repeater (repeater_model.cpp, "repeater"): fitted
// only on the board of a bridge daemon's process (its own socket, no
// product models); check answers why board.json's "repeater" cannot be used.
std::string repeater_model_check(const nlohmann::json &j);
// The chip is the one of the daemon whose board it is (socket_name).
void repeater_model_start(const Description &d, const std::string &socket_name);
void repeater_model_stop();
bool repeater_model_knows(const std::string &model);
nlohmann::json repeater_model_get(const std::string &model);
bool repeater_model_set(const std::vector<std::pair<std::string, std::string>> &kv, std::string *error);

std::string trim(const std::string &s);
bool parse_int(const std::string &s, long long *v);

} // namespace boardsim
