// Board hardware drivers.
// What the rest of vidcore calls of this subsystem.
#pragma once

#include <cstdint>

#include "api_types.h"

#include <string>

#include "drivers/axp233.h"
#include "drivers/board_access.h"
#include "drivers/board_leds.h"
#include "drivers/board_lines.h"
#include "drivers/fan.h"
#include "drivers/kx480_battery.h"
#include "drivers/lens_optical.h"
#include "drivers/ptz_pose.h"

class Framework;
struct ProductConfig;

// The GPIO table at the very start and end of main.
int gpio_init();
int gpio_exit();
// Lens start.
int orvikcam_init(Framework &fw);
int orvikcam_exit(Framework &fw);
// What the Framework construction starts of the board (bridge chips, lidar,
// power chip, the stored fan mode).
int board_framework_init(Framework &fw);
int board_framework_exit(Framework &fw);
// IMU and GNSS logging of the rugged edition.
int InitIMUGPSDev(ProductConfig *cfg);
int imugps_stop();
// The rugged edition's GPX track and IMU CSV logs of one record file: open
// creates the file while that logging runs, close ends it (both keyed by path).
void gpx_file_open(const std::string &path);
void gpx_file_close(const std::string &path);
void imu_file_open(const std::string &path);
void imu_file_close(const std::string &path);
// The GNSS receiver into low power (1: the sleep command) or out of it (0:
// a pulse on its wake line). 0.
int gps_low_power(int on);
// The clock calls of the GNSS logging: the system sits above the board, so
// the wiring hands them in. set_time sets the clock to the local time given
// plus the offset (1 set, 0 not); rtc_save keeps it in the RTC. Null (the
// default): the clock is not set.
struct GnssClockHooks {
    int (*set_time)(int year, int month, int day, int hour, int minute, int second, int offset_seconds) = nullptr;
    int (*rtc_save)() = nullptr;
};
GnssClockHooks &gnss_clock_hooks();
// The HDMI boxes that no HDMI chip service reports for: the bridge-chip
// manager's LT6911UXC poll tells `input_signal` the signal it found (1
// present, 0 none) at its first read and at each change; the wiring points
// it at the media side, which keeps the Framework's input signal. Null (the
// default): nothing is told.
struct BridgeInputHooks {
    void (*input_signal)(Framework &fw, int present) = nullptr;
};
BridgeInputHooks &bridge_input_hooks();
// The USB OTG port. Prepares the webcam (device) role: the gadget's start
// script and the VBUS line.
int usb_otg_uvcout_prepare();
// Switches the port to host (0) or device (1) role, waiting for the
// controller when it was in the other role; any other role does nothing.
void usb_otg_set_role(int role);
// The role switched to last (0 host, also at start; 1 device).
int get_usb_otg_role();
// 1 while the USB port is in the device (webcam) role.
int usb_port_in_device_role();
// ---- the serial ports ----
// Ports 0 to 2 are the on-board UARTs (on the joystick keyboard 1 is the
// RS232 and 2 the RS485/422 side of the shared transceiver), 3 the USB
// serial adapter; which tty each is depends on the product stored by
// board_gpio_init. Every tty path goes through fs_path().
//
// The rate of a baudrate_id (2400, 4800, 9600, 19200 or 38400 for ids 0 to
// 4; 9600 for any other id).
int baudrate_from_id(int baudrate_id);
// Opens an existing tty read-write, not as controlling terminal; -1 when
// the path does not exist or the open fails.
int serial_open_dev(const char *path);
// Opens the tty of a port on this product; -1 when the product has none.
int serial_open_by_type(int port);
// Writes all `count` bytes (an interrupted write goes on): true when every
// byte is out.
bool serial_write_all(int fd, const uint8_t *bytes, int count);
// Raw terminal set-up: speed (0 hangs up), data bits 5-8, parity 'n'/'e'/'o',
// stop bits 1 or 2 (others leave the setting as it is), flow 'n'/'h'/'s'.
// 0, or -1 with the tty unchanged.
int serial_set_opt(int fd, int speed, int data_bits, char parity, int stop_bits, char flow);
// The transceiver direction: 0 and 2 line A high and B low, 1 and 3 the
// other way; other modes change nothing.
void serial_select_mode(int mode);
// Picks and requests the product's two transceiver-mode lines; on the
// joystick keyboard the transceiver then listens (mode 2).
void serial_mode_gpio_init();
// True while the USB serial adapter's tty exists.
bool has_usb_serial();
// Closes fd when it is greater than 0.
void serial_fd_close(int fd);
// Closes fd; on failure logs it and returns the negative result.
int fd_close_logged(int fd);
// A non-blocking tty opened raw at one of 1200..115200 baud, data bits 7 or
// 8, parity 'n'/'e'/'o'/'s', stop bits 1 or 2; the descriptor or -1.
int uart_open_nonblock(const char *path, int speed, int data_bits, int stop_bits, char parity);

// ---- what the media pipeline calls of the lens, lidar, PTZ driver, fans and
// bridge chips ----------------------------------------------------------------
struct AfStats; // the media pipeline's per-frame focus statistics (media.h)

// The internal PTZ: the device's own pan, tilt, zoom, focus, iris and
// IR-cut, moved by a worker that hands the wanted state to the motor
// manager every 20 ms. Every request is a ptz_set_opt with one of these ids.
enum PtzOpt {
    PTZOPT_SET_FOCUS_MODE = 1, // 0 continuous AF, 1 manual, 2 one-push
    PTZOPT_GET_FOCUS_MODE = 2,
    PTZOPT_SET_FOCUS_SPEED = 3,
    PTZOPT_GET_FOCUS_SPEED = 4,
    PTZOPT_SET_ZOOM_SPEED = 5,
    PTZOPT_GET_ZOOM_SPEED = 6,
    PTZOPT_SET_PAN_SPEED = 7,
    PTZOPT_GET_PAN_SPEED = 8,
    PTZOPT_SET_TILT_SPEED = 9,
    PTZOPT_GET_TILT_SPEED = 10,
    PTZOPT_SET_PTZ_SPEED = 11, // zoom, focus, pan, tilt
    PTZOPT_GET_PTZ_SPEED = 12,
    PTZOPT_SET_IRIS = 13,
    PTZOPT_GET_IRIS = 14,
    PTZOPT_SET_IRIS_PERCENT = 15,
    PTZOPT_GET_IRIS_PERCENT = 16,
    PTZOPT_SET_IRCUT = 17,
    PTZOPT_GET_IRCUT = 18,
    PTZOPT_SET_PRESET = 19,         // a ptzctrl: go there with its focus
    PTZOPT_SET_PRESET_REFOCUS = 20, // a ptzctrl: go there, then autofocus
    PTZOPT_GET_POSITION = 21,       // a ptzctrl
    PTZOPT_FOCUS_MOVE = 22,
    PTZOPT_SET_FOCUS = 23,
    PTZOPT_FOCUS_STEP = 24,
    PTZOPT_GET_FOCUS = 25,
    PTZOPT_GET_FOCUS_RELATIVE = 26, // 0 (far) .. 512 (near) of the focus window
    PTZOPT_SET_FOCUS_RELATIVE = 27,
    PTZOPT_ZOOM_MOVE = 28,
    PTZOPT_SET_ZOOM = 29,
    PTZOPT_ZOOM_STEP = 30,
    PTZOPT_SET_ZOOM_FOCUS = 31,
    PTZOPT_GET_ZOOM = 32,
    PTZOPT_GET_ZOOM_FOCUS_RELATIVE = 33,
    PTZOPT_SET_ZOOM_FOCUS_RELATIVE = 34,
    PTZOPT_PAN_MOVE = 35,
    PTZOPT_SET_PAN = 36,
    PTZOPT_PAN_STEP = 37,
    PTZOPT_GET_PAN = 38,
    PTZOPT_TILT_MOVE = 39,
    PTZOPT_SET_TILT = 40,
    PTZOPT_TILT_STEP = 41,
    PTZOPT_GET_TILT = 42,
    PTZOPT_PAN_TILT_MOVE = 43,
    PTZOPT_SET_PAN_TILT = 44,
    PTZOPT_GET_PAN_TILT = 45,
    PTZOPT_BURNIN = 47,
    PTZOPT_LENS_ADJUST = 48,
    PTZOPT_SET_AF_LOCK = 49,
    PTZOPT_GET_AF_LOCK = 50,
    PTZOPT_SET_AF_SENSITIVITY = 51,
    PTZOPT_GET_AF_SENSITIVITY = 52,
    PTZOPT_GET_HOMING_STATE = 53, // pan, tilt, zoom, focus: 1 homed
    PTZOPT_GET_FOCUS_RANGE = 54,
    PTZOPT_GET_ZOOM_RANGE = 55,
    PTZOPT_AF_TRIGGER = 56,
    PTZOPT_SET_FAST_PRESET = 57,
    PTZOPT_GET_FAST_PRESET = 58,
    PTZOPT_PROBE = 59, // 0 once the worker runs
};

constexpr int PTZ_BIAS_COUNT = 50;
struct PtzRuntime; // the worker, the context mutex and the motor manager

// One internal PTZ. A plain record: zero-filling it (`PtzContext c{}`,
// `*ctx = {}` or memset) gives a stopped context. The caller zero-fills it,
// fills the caller part and calls ptz_init; ptz_exit zero-fills it again.
// The driver part belongs to the driver: the fields read across threads
// without the context mutex (run state, distance type, the lens_adjust
// request) are used through atomic operations only, the rest under the
// mutex.
struct PtzContext {
    // ---- caller part ----
    char lens_model[128];
    int32_t focus_bias[PTZ_BIAS_COUNT]; // entry i belongs to ratio i x 100
    float coef;
    int32_t lens_id;
    int32_t zoom_max, zoom_min; // ratio x 100
    int32_t pan_max, tilt_max;  // steps; 0: no such axis
    int32_t aperture_id, ircut_id, aperture_percent;
    int32_t fast_preset;   // preset recalls at zoom and focus speed 10
    int32_t mcu;           // the mcu_online setting
    int32_t board_variant; // 1: the single-chip board

    // ---- driver part ----
    PtzRuntime *rt; // null while stopped
    int32_t zoom_speed, focus_speed, pan_speed, tilt_speed;
    ptzctrl target, current;
    int32_t focus_mode; // 0 continuous AF, 1 manual, 2 one-push
    int32_t zoom_dir, focus_dir, pan_dir, tilt_dir; // 0 stop, 1 up, 2 down, 3 to target
    int32_t lens_goto, ptz_goto;
    int32_t burnin_request;
    int32_t one_push;
    int32_t preset_counter;
    // Atomic-only fields last (ptz_exit clears the rest with plain writes).
    int32_t lens_adjust_request;
    int32_t distance_type;
    int32_t run_state; // 0 stopped, 1 running, 2 stopping
    int32_t users;     // calls inside the driver right now
};

// Zero-fills ctx, the atomic-only fields at its end (but the count of
// callers inside, which only they change) by atomic stores, so that threads
// that look for a running context may read it meanwhile.
void ptz_context_reset(PtzContext *ctx);
// Zero-fills ctx and fills its caller part from the settings documents as
// the PTZ start reads them: the lens entry product_setup lens_list[lens_id]
// (lens id 0 when the setting is not an index of the list; the id used is
// left in ctx->lens_id) with its model, zoom maximum and minimum; pan and
// tilt maxima, focus coefficient and mcu_online of product_setup; the IR-cut
// state and the exposure mode of camera_setup; ptz_setup's aperture (8 for
// a stored 0 under exposure modes 0 and 2) and motion_sync (the fast-preset
// flag); lensinfo's "focusbias" (always PTZ_BIAS_COUNT words: cut, padded
// with 0, non-numbers 0); and the board variant. Missing or mistyped
// settings take the driver's neutral values. Nothing for a null ctx.
void ptz_context_fill(PtzContext *ctx, const Json &product, const Json &ptz, const Json &camera, const Json &lensinfo,
                      int board_variant);
// The Framework's one context (a static of the board drivers): PTZ control
// zero-fills, fills and passes it.
PtzContext *ptz_context_slot(Framework &fw);
// That context while its worker runs; null otherwise.
PtzContext *ptz_context_of(Framework &fw);
// Starts the context the caller filled: 0, or -1 (null, already started,
// the motor manager or the worker cannot be started).
int ptz_init(PtzContext *ctx);
// Stops the worker (also one still homing), the motor manager, and
// zero-fills the context. Nothing for a context that was not started.
void ptz_exit(PtzContext *ctx);
// 0, or -1 when the context is null or its worker does not run, or when an
// id that takes data gets none. `data` holds signed 32-bit words.
int ptz_set_opt(PtzContext *ctx, int op, int *data);
// The lidar subject distance (cm) and the selected focus-zone id.
void ptz_set_distance(PtzContext *ctx, int distance, int type);
// Hands one frame's focus statistics to the autofocus search.
int ptz_af_update(PtzContext *ctx, const AfStats *stats);
// 1 while the context's lens_adjust (focus-bias calibration) is requested.
int ptz_lens_adjust_requested(PtzContext *ctx);

// The lidar distance sensor: filtered distance and the spread of the
// recent readings.
struct LidarReading {
    int distance; // cm
    float spread;
};
// Filtered distance in cm; -1 when the sensor is not open or not ranging.
int lidar_read_distance(LidarReading *rec);

// The voice-coil focus lens (lens type 4) and the GPIO lens (type 5).
struct OrvikcamVcm;
// The lens object held by the Framework; null while there is none.
OrvikcamVcm *orvikcam_vcm_of(Framework &fw);
// Opens and sets up the chip (lens type 4 only): manual focus at 512. 0 or -1.
int orvikcam_vcm_init(OrvikcamVcm *vcm);
void orvikcam_vcm_exit(OrvikcamVcm *vcm);
// Focus mode: 0 continuous autofocus, 1 manual (position given), 2 one-push.
// 0, or -1 for another lens type or a closed chip (so are the calls below).
int orvikcam_vcm_set_focus(OrvikcamVcm *vcm, int mode, int position);
int orvikcam_vcm_get_focus_mode(OrvikcamVcm *vcm);
int orvikcam_vcm_get_focus_pos(OrvikcamVcm *vcm); // the 10-bit code, 16..1007
// Manual move per frame: 0 stop, 1 down (far), 2 up (near).
void orvikcam_vcm_set_direction(OrvikcamVcm *vcm, int direction);
// One-push run (mode 2) or a new search (mode 0); nothing while AF is locked.
int orvikcam_vcm_af_trigger(OrvikcamVcm *vcm);
// Manual mode: a step of +4 (up non-zero) or -4.
int orvikcam_vcm_focus_step(OrvikcamVcm *vcm, int up);
void orvikcam_vcm_set_af_lock(OrvikcamVcm *vcm, int flag);
// The search's sensitivity 0..3.
void orvikcam_vcm_set_af_sensitivity(OrvikcamVcm *vcm, int sensitivity);
// One frame: the manual move, or the autofocus search fed with `stats`.
int orvikcam_vcm_af_step(OrvikcamVcm *vcm, const AfStats *stats);
// Lens type 5: its two lines to their start-up state. 0 or -1.
int lens_gpio_init(OrvikcamVcm *vcm);

// Video bridge chips: the HDMI chip service's start (1) or stop (0) with
// the EDID mode and input source, posted to the web service on `port`.
int gsv2001_set_state(int port, int start, int edid_mode, int input_source);
// The HDMI chip service's output: 0 stop, 1 start, 2 restart (any other
// command posts only the group).
int gsv2001_out_control(int port, int command);
// 1 when the auxiliary input chip is present (0 on the cameras).
int ltchips_input_exist();
// Video output mode 0, 1 or 2 of the output bridge (2 switches the outputs
// off).
int ltchips_set_output_mode(int mode);
// The media player's output wants the SDI transmitter configured (1) or no
// longer (0).
int ltchips_sdi_out_request(int on);
// Rate-select lines of products 24 and 25 from the reported HDMI format.
int sdi_rate_select_from_vic(int vic, int width, int height, int fps);
// The rate-select class 0..5 of a picture.
int sdi_rate_class(int width, int height, double rate, int interlaced);
// The SDI clock-select lines: 102 = 3G, 103 = 1/1.001 (then 100 ms); on
// boards with one select line 103 (104 on the KX480 board) = 3G.
void sdi_clock_gpio_set(int three_g, int div1001);
void sdi_clock_gpio_select(int three_g);
// The output chip's reset of the media core's start: the SDI transmitter
// with the auxiliary chip, else the splitter.
void video_out_chip_reset();
// CVBS output lines of the HDMI/CVBS converter products (36 and 39): line
// 103 low for "720", high for any other format; line 104 high for aspect 1.
// Nothing on the other products (-1).
int cvbs_set_format_gpio(const char *format);
int cvbs_set_aspect_ratio_gpio(int aspect);
// The input source (0 HDMI, 1 the second input) from the configured one, the
// HDMI signal and the second input's signal line, read now; *hdmi_seen and
// *line_seen (both -1 before the first poll) remember the last values, so
// the first poll decides from the present state and later ones follow only
// changes, the newest winning.
int cvbs_hdmi_input_source_poll(int configured, int hdmi_signal, int *hdmi_seen, int *line_seen);

// ---- what the storage and status monitors call of the board ----------------------
// The accelerometer's orientation 0..3 (2 upside down); -1 without one.
int gsensor_read_tilt(int product_id);

// ---- bridge chips, lidar, power chip, PTZ MCU and accelerometer at start-up ----
// The bridge chips of the product out of reset and the manager's thread on
// the panel block: 0 while it runs, -1 (no thread) for a product without
// bridge chips or an input chip that cannot be opened.
int Start_LTCHIPS_MANAGER(Framework &fw);
// Stops the thread and closes the chips: 0, -1 for a product without them.
int ltchips_close();
// The loop-out chip service: loop out (non-zero) or the output (0; product
// 10 also restarts the HDMI chip service's output).
int lt8631ux_http_set(int product_id, int loop_out_switch);
// Products 36 and 39: the CVBS lines and the second input's signal line (228,
// 105 on 39) set up, then format and aspect applied; -1 on the others.
int cvbs_hdmi_gpio_init(const char *format, int aspect_ratio, int product_id);
// The lidar: 1 when open (also when it already was), -1 when no sensor
// answers; control switches ranging (1 on, 0 off) and answers the state.
int lidar_open(const char *path);
int lidar_control(int on);
void lidar_close();
// The lidar ready flag: 1 while the sensor the framework opened is open,
// else -1 (what lidar_open answered).
int lidar_ready();
// Starts the power monitor of a model with the power chip (nothing for a
// null configuration or without the chip); close stops and joins it, then
// closes the chip and the USB-C controller.
int axp233_init(ProductConfig *cfg);
int axp233_close();
// Copies the live power status record (axp233.h) into out.
void axp233_get_status(Axp233Status *out);
// The KX480 power-off sequence, the file systems synced.
int axp233_poweroff();
// Enters (1) the charge factory mode when ACIN is present.
int axp233_factory_mode(int on);
// The KX480 battery manager: its monitor loop (-1) and its factory mode
// (0 off, 1 on).
int axp233_kx480_manager(int request);
int mcu_ptz_upgrade_wrap();
int accel_init(int product_id);
int accel_close();

// ---- system start-up and shutdown --------------------------------------------------
// The board's steps of the system start-up (GPIO and PWM lines, DC output,
// fan, tally and panel lamps with their boot indications) and their undoing.
int board_system_init(Framework &fw);
int board_system_release(Framework &fw);
