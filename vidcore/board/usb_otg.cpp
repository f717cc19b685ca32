// The USB OTG port's role: host (USB disks and the like plug into the
// device) or device (the device shows itself to a computer as a webcam).
//
// The controller's role attribute tells which role it is in now; switching
// drives VBUS (line 359) and then rewrites the attribute, and the controller
// needs a few seconds before the other side sees the change. The role asked
// for last is remembered, because the shutdown and the /system handler must
// know it without reading the attribute again.
#include "board.h"
#include "board_test.h"

#include "cmdrun.h"
#include "hostroot.h"
#include "log.h"
#include "utils.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

constexpr int kVbusGpio = 359;
constexpr const char *kOtgRoleAttr = "/sys/devices/platform/soc/usbc0/otg_role";
// Sets up the kernel's webcam gadget function (descriptors, formats).
constexpr const char *kUvcoutRunScript = "/mnt/apps/uvcout_run";
constexpr int kSwitchSettleMs = 3000;

std::atomic<int> g_role{0};
std::atomic<int> g_settle_ms{kSwitchSettleMs};

// The attribute is a sysfs file: one plain write, no temporary file and
// rename (sysfs has neither).
void write_role_attr(const std::string &path, const char *text) {
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        LOGE("open %s failed\n", path.c_str());
        return;
    }
    size_t len = strlen(text);
    if (write(fd, text, len) != static_cast<ssize_t>(len))
        LOGE("write %s failed\n", path.c_str());
    close(fd);
}

} // namespace

int usb_otg_uvcout_prepare() {
    cmd_run({kUvcoutRunScript});
    gpio_request(kVbusGpio, "out");
    return 0;
}

void usb_otg_set_role(int role) {
    if (role != 0 && role != 1)
        return;
    const std::string path = fs_path(kOtgRoleAttr);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char now[12] = {};
    ssize_t n = read(fd, now, 11);
    close(fd);
    if (n < 0)
        n = 0;
    now[n] = '\0';

    const char *wanted = role == 1 ? "usb_device" : "usb_host";
    if (strncmp(now, wanted, strlen(wanted)) != 0) {
        gpio_set_value(kVbusGpio, role);
        write_role_attr(path, role == 1 ? "usb_device\n" : "usb_host\n");
        sleep_ms(g_settle_ms.load());
    }
    g_role = role;
}

int get_usb_otg_role() { return g_role.load(); }

int usb_port_in_device_role() { return get_usb_otg_role() == 1 ? 1 : 0; }

void usb_otg_settle_ms_for_test(int ms) { g_settle_ms = ms < 0 ? kSwitchSettleMs : ms; }

void usb_otg_role_reset_for_test() { g_role = 0; }
