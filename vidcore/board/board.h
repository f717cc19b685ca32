// Board hardware drivers.
// What the rest of vidcore calls of this subsystem.
#pragma once

#include "api_types.h"

#include <string>

#include "board_access.h"
#include "board_leds.h"
#include "board_lines.h"
#include "fan.h"

class Framework;
struct ProductConfig;

// The GPIO table at the very start and end of main.
int gpio_init();
int gpio_exit();
// Lens start.
int orvikcam_init(Framework &fw);
int orvikcam_exit(Framework &fw);
// What the Framework construction starts of the board (bridge chips, lidar, power chip).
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

// ---- what the media pipeline calls of the lens, lidar, PTZ driver, fans and
// bridge chips ----------------------------------------------------------------
struct AfStats; // the media pipeline's per-frame focus statistics (media.h)

// The internal PTZ driver context and the operation ids the media pipeline
// uses (the driver defines the full set).
struct PtzContext;
enum PtzOpt {
    PTZOPT_SET_FOCUS_MODE = 1,
    PTZOPT_GET_FOCUS_MODE = 2,
    PTZOPT_AF_TRIGGER = 56,
};
// The PTZ driver context held by the Framework; null while there is none.
PtzContext *ptz_context_of(Framework &fw);
// 0, or -1 when the context is null or its worker does not run.
int ptz_set_opt(PtzContext *ctx, int op, int *data);
// The lidar subject distance (cm) and the selected focus-zone id.
void ptz_set_distance(PtzContext *ctx, int distance, int type);
// Hands one frame's focus statistics to the autofocus search.
int ptz_af_update(PtzContext *ctx, const AfStats *stats);
// 1 while the context's lens_adjust (focus-bias calibration) runs.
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
// 1 when the auxiliary input chip is present.
int ltchips_input_exist();
// Rate-select lines of products 24 and 25 from the reported HDMI format.
int sdi_rate_select_from_vic(int vic, int width, int height, int fps);
// CVBS output lines of the HDMI/CVBS converter products.
int cvbs_set_format_gpio(const char *format);
int cvbs_set_aspect_ratio_gpio(int aspect);

// ---- what the storage and status monitors call of the board ----------------------
// The accelerometer's orientation 0..3 (2 upside down); -1 without one.
int gsensor_read_tilt(int product_id);

// ---- bridge chips, lidar, power chip, PTZ MCU and accelerometer at start-up ----
int Start_LTCHIPS_MANAGER(Framework &fw);
int lt8631ux_http_set(int loop_out_switch);
int cvbs_hdmi_gpio_init(int input_source, int aspect_ratio);
// The lidar: 1 when open (also when it already was), -1 when no sensor
// answers; control switches ranging (1 on, 0 off) and answers the state.
int lidar_open(const char *path);
int lidar_control(int on);
void lidar_close();
int axp233_init();
int axp233_close();
int mcu_ptz_upgrade_wrap();
int accel_init(int product_id);
int accel_close();

// ---- system start-up and shutdown --------------------------------------------------
// The board's steps of the system start-up (GPIO and PWM lines, DC output,
// fan, tally and panel lamps with their boot indications) and their undoing.
int board_system_init(Framework &fw);
int board_system_release(Framework &fw);
