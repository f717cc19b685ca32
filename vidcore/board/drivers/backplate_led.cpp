// The back-plate lamp: red and green beside the touch LCD of some cameras.
//
// It shows whether the media core runs, whether a recording has a storage
// problem and whether a stream goes out; where the model asks for it, it
// also flags a faulty touch panel from the touch controller's diagnostic
// attributes. The housekeeping thread refreshes it every 500 ms; start-up
// and shutdown run before and after that thread, and one lock keeps the
// lamp's record whole all the same.
#include "board_access.h"
#include "board_leds.h"
#include "board_lines.h"
#include "led_state.h"

#include "board_io.h"
#include "global_params.h"
#include "hostroot.h"
#include "log.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>

namespace {

const char *kTouchStatus = "/sys/bus/i2c/devices/1-003b/touch_status";
const char *kAbnormalCount = "/sys/bus/i2c/devices/1-003b/abnormal_data_count";

struct Backplate {
    bool enabled = false;
    int product = -1;
    int64_t step = 0;
    int red = 0;
    int green = 0;
    int touch_status_fd = -1;
    int abnormal_fd = -1;
};
std::mutex g_backplate_mu;
Backplate g_bp;

void close_nodes_locked() {
    if (g_bp.touch_status_fd >= 0)
        bio_close(g_bp.touch_status_fd);
    if (g_bp.abnormal_fd >= 0)
        bio_close(g_bp.abnormal_fd);
    g_bp.touch_status_fd = -1;
    g_bp.abnormal_fd = -1;
}

void set_color_locked(int state) {
    int r, g;
    switch (state) {
    case 0: r = 0, g = 0; break;
    case 1: r = 1, g = 0; break;
    case 2: r = 0, g = 1; break;
    case 5: r = 1, g = 1; break;
    default: return;
    }
    if (g_bp.red != 0)
        gpio_set_value(g_bp.red, r);
    if (g_bp.green != 0)
        gpio_set_value(g_bp.green, g);
}

int backplate_record_status(int storage, int input_signal) {
    int (*fn)(int, int) = board_led_hooks().Get_Record_status_info;
    return fn ? fn(storage, input_signal) : 0;
}

int live_mount_state(int storage) {
    int (*fn)(int) = board_led_hooks().storage_is_mounted;
    return fn ? fn(storage) : -1;
}

} // namespace

int BackplateLED_open_axs_lcd_nodes(int product_id, int touch_check) {
    std::lock_guard<std::mutex> lk(g_backplate_mu);
    if (backplate_led_present(product_id) == 0) {
        g_bp.enabled = false;
        return 0;
    }
    g_bp.product = product_id;
    backplate_led_gpio_request(product_id);
    int lines[2] = {0, 0};
    backplate_led_gpio_numbers(lines, product_id);
    g_bp.red = lines[0];
    g_bp.green = lines[1];
    g_bp.enabled = true;
    close_nodes_locked();
    if (touch_check) {
        g_bp.touch_status_fd = bio_open(fs_path(kTouchStatus).c_str(), O_RDONLY);
        g_bp.abnormal_fd = bio_open(fs_path(kAbnormalCount).c_str(), O_RDONLY);
        if (g_bp.touch_status_fd < 0 || g_bp.abnormal_fd < 0) {
            log_debug("backplate_led.cpp", __FUNCTION__, __LINE__, "open axs-lcd test nodes failed\n");
            close_nodes_locked();
        }
    }
    return 0;
}

void BackplateLED_boot_indicate() {
    std::lock_guard<std::mutex> lk(g_backplate_mu);
    if (g_bp.enabled)
        set_color_locked(5);
}

void BackplateLED_set_color(int state) {
    std::lock_guard<std::mutex> lk(g_backplate_mu);
    set_color_locked(state);
}

bool BackplateLED_read_node(int fd, int *value) {
    if (fd < 0 || !value)
        return false;
    if (bio_lseek(fd, 0, SEEK_SET) != 0)
        return false;
    char buf[32];
    ssize_t n = bio_read(fd, buf, 31);
    if (n <= 0)
        return false;
    buf[n] = '\0';
    errno = 0;
    char *end = nullptr;
    long v = strtol(buf, &end, 10);
    if (end == buf || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    *value = int(v);
    return true;
}

void BackplateLED_refresh() {
    std::lock_guard<std::mutex> lk(g_backplate_mu);
    if (!g_bp.enabled || !backplate_led_present(g_bp.product))
        return;
    const int64_t step = ++g_bp.step;

    // A node that cannot be read counts as no fault.
    int touch = 0, abnormal = 0;
    if (BackplateLED_read_node(g_bp.touch_status_fd, &touch) && touch != 0 &&
        BackplateLED_read_node(g_bp.abnormal_fd, &abnormal) && abnormal > 0) {
        set_color_locked(step % 2 ? 2 : 1);
        return;
    }

    GlobalParams gp{};
    if (global_params_get(&gp) != 0)
        return;
    if (gp.mpp_running != 1) {
        set_color_locked(step % 6 < 3 ? 5 : 0);
        return;
    }
    for (int i = 0; i < 4; ++i) {
        const int rec = backplate_record_status(i, gp.input_signal);
        if (rec <= 0)
            continue;
        if (gp.storage[i].status == 2 || live_mount_state(i) == 2 || rec == 2) {
            set_color_locked(step % 2 ? 0 : 5);
            return;
        }
        break;
    }
    set_color_locked(gp.ndi_on == 1 || gp.rtmp_push_on == 1 || gp.push_on == 1 ? 1 : 2);
}

void BackplateLED_close() {
    std::lock_guard<std::mutex> lk(g_backplate_mu);
    close_nodes_locked();
    g_bp.enabled = false;
}

void lamps::backplate_led_reset() {
    std::lock_guard<std::mutex> lk(g_backplate_mu);
    close_nodes_locked();
    g_bp = Backplate{};
}
