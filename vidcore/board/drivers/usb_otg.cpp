// The USB OTG port's role: host (USB disks and the like plug into the
// device) or device (the device shows itself to a computer as a webcam).
//
// The controller's role attribute tells which role it is in now. Switching
// drives VBUS (line 359) and then reads the controller's "usb_host" or
// "usb_device" attribute: reading it is what makes the controller switch.
// The controller needs a few seconds before the other side sees the change.
// The role asked for last is remembered, because the shutdown and the
// /system handler must know it without reading the attribute again.
#include "../board.h"
#include "board_test.h"

#include "board_io.h"
#include "cmdrun.h"
#include "hostroot.h"
#include "log.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <string>

namespace {

constexpr int kVbusGpio = 359;
constexpr const char *kOtgRoleAttr = "/sys/devices/platform/soc/usbc0/otg_role";
constexpr const char *kHostAttr = "/sys/devices/platform/soc/usbc0/usb_host";
constexpr const char *kDeviceAttr = "/sys/devices/platform/soc/usbc0/usb_device";
// Sets up the kernel's webcam gadget function (descriptors, formats).
constexpr const char *kUvcoutRunScript = "/mnt/apps/uvcout_run";
constexpr int kSwitchSettleMs = 3000;

std::atomic<int> g_role{0};
std::atomic<int> g_settle_ms{kSwitchSettleMs};

// Reads the controller's switch attribute; what it answers does not matter.
void read_switch_attr(const char *attr) {
    const std::string path = fs_path(attr);
    int fd = bio_open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        LOGE("open %s failed\n", path.c_str());
        return;
    }
    char text[64];
    if (bio_read(fd, text, sizeof text) < 0)
        LOGE("read %s failed\n", path.c_str());
    bio_close(fd);
}

} // namespace

int usb_otg_uvcout_prepare() {
    cmd_run({kUvcoutRunScript});
    usb_otg_vbus_request();
    return 0;
}

void usb_otg_vbus_request() { gpio_request(kVbusGpio, "out"); }

void usb_otg_vbus_release() { gpio_release(kVbusGpio); }

void usb_otg_set_role(int role) {
    if (role != 0 && role != 1)
        return;
    int fd = bio_open(fs_path(kOtgRoleAttr).c_str(), O_RDONLY);
    if (fd < 0)
        return;
    char now[12] = {};
    ssize_t n = bio_read(fd, now, 11);
    bio_close(fd);
    now[n > 0 ? n : 0] = '\0';

    const char *wanted = role == 1 ? "usb_device" : "usb_host";
    if (strncmp(now, wanted, strlen(wanted)) != 0) {
        gpio_set_value(kVbusGpio, role);
        read_switch_attr(role == 1 ? kDeviceAttr : kHostAttr);
        board_sleep_ms(g_settle_ms.load());
    }
    g_role = role;
}

int get_usb_otg_role() { return g_role.load(); }

int usb_port_in_device_role() { return get_usb_otg_role() == 1 ? 1 : 0; }

void usb_otg_settle_ms_for_test(int ms) { g_settle_ms = ms < 0 ? kSwitchSettleMs : ms; }

void usb_otg_role_reset_for_test() { g_role = 0; }
