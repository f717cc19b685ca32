// Board hardware drivers.
// What the rest of vidcore calls of this subsystem.
#pragma once

#include "api_types.h"

#include <string>

class Framework;
struct ProductConfig;

// GPIO set-up at the very start of main.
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
// Housekeeping round.
void StatusLED_refresh();
void BackplateLED_refresh();
// Sysfs GPIO input: 0 with the level in value.
int gpio_get_value(int gpio, int *value);
// Sysfs GPIO line table: requests a line with direction "in" or "out"
// (its value file's descriptor, negative on failure); writes a level to a
// requested line (0, or -1 when the line was never requested).
int gpio_request(int gpio, const char *direction);
int gpio_set_value(int gpio, int value);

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
int orvikcam_vcm_init(OrvikcamVcm *vcm);
int orvikcam_vcm_set_focus(OrvikcamVcm *vcm, int mode, int position);
void orvikcam_vcm_set_af_sensitivity(OrvikcamVcm *vcm, int sensitivity);
int orvikcam_vcm_af_step(OrvikcamVcm *vcm, const AfStats *stats);
int lens_gpio_init(OrvikcamVcm *vcm);

// Fan control of the threshold-controlled fans.
int fan_set_param(int stop_c_flag, float cputemp_max, float cputemp_min);
void fan_set_target_temp(float degrees);
void fan_set_idle_duty(int per_mille);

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
struct GlobalParams;
// Front-panel status LED 1 or 2; mode 1 steady on.
void PanelLED_blink(int led, int mode);
// The temperature step: logs at 80 and 85 degrees and drives the fan.
void CPUTempMoniter(ProductConfig *cfg);
void thermal_zone_open();
void thermal_zone_close();
// Samples the "cpu " line of /proc/stat and keeps the load since the last sample.
void cpu_usage_sample();
// The accelerometer's orientation 0..3 (2 upside down); -1 without one.
int gsensor_read_tilt(int product_id);
// Rugged edition: the oil-pressure alarm step and the status LED by device state.
void oil_pressure_monitor_step(GlobalParams *image, int flag);
void panel_led_update_by_state(GlobalParams *image, int flag);
// Products 24 and 25: the USB and SD activity LEDs from the record state;
// cleanup switches them off and releases them.
void UsbSdLED_update(GlobalParams *image);
void UsbSdLED_cleanup();
// Beeps the buzzer (PWM 5) count times with that half period.
void buzzer_beep(int half_period_ms, int count);
// One beep of the PWM buzzer on that channel, repeated times times.
int pwm_beep(int duration_ms, int times, int channel);
// The rugged SD card I/O-reset line: the register writes around its check,
// and its level (-1 when it cannot be read).
void devmem_set_30090b8_b0();
void devmem_set_30090b8_b1();
int sd_ioreset_level();
// The rugged storage alarm pattern: PWM 5 at half duty and off, and a pulse
// of the LED pair (time code).
void pwm5_duty_50();
void pwm5_duty_0();
void led_pulse_pair(int time_code);
