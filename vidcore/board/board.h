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
// Housekeeping round.
void StatusLED_refresh();
void BackplateLED_refresh();
// Sysfs GPIO input: 0 with the level in value.
int gpio_get_value(int gpio, int *value);
// 1 while the USB port is in the device (webcam) role.
int usb_port_in_device_role();
