// The camera's accelerometer: how the camera is mounted, as the orientation
// code (0..3, 2 upside down) the fast status monitor turns the picture by.
//
// Opened at the system start and closed at its release while the status
// monitor reads it from its own thread: the descriptor sits behind a lock.
#include "../board.h"

#include "board_access.h"

#include <cmath>
#include <cstdint>
#include <mutex>

namespace {

constexpr int kGsensorAddress = 0x18;

struct Accel {
    std::mutex mu; // guards both below
    int fd = -1;
    bool open = false;
};

Accel &A() {
    static Accel a;
    return a;
}

// One axis: 12 bits left-justified in a little-endian pair; the reading
// -2048 counts as 0.
int read_axis(int fd, int low_reg) {
    const int lo = i2c_read_byte_data(fd, low_reg) & 0xff;
    const int hi = i2c_read_byte_data(fd, low_reg + 1) & 0xff;
    const int v = int16_t(uint16_t(hi << 8 | lo)) >> 4;
    return v == -2048 ? 0 : v;
}

// Whole degrees, truncated toward zero.
int tilt_degrees(int a, int b) { return int(std::atan2(double(a), double(b)) * 180.0 / 3.1415926); }

bool within(int v, int lo, int hi) { return v >= lo && v <= hi; }

bool one_of(int id, std::initializer_list<int> ids) {
    for (int i : ids)
        if (i == id)
            return true;
    return false;
}

// The families carry the chip in different places; each reads its own rule
// off the readings, tested in order.
int orientation_code(int product_id, int x, int y, int z) {
    const int a1 = tilt_degrees(x, z), a2 = tilt_degrees(y, z);
    if (one_of(product_id, {0, 16, 20, 22, 23}))
        return within(a1, -90, 90) && within(a2, -90, 90) ? 0 : 2;
    if (one_of(product_id, {21, 35, 41})) {
        if (within(a2, 46, 134))
            return 2;
        if (within(a2, -44, 44))
            return 1;
        if (a2 < -135 || a2 > 135)
            return 3;
        return 0;
    }
    if (one_of(product_id, {3, 12, 17, 18})) {
        if (within(y, -706, 706))
            return x < 0 ? 2 : 0;
        return y > 706 ? 1 : 3;
    }
    const bool level = within(a1, -44, 44) && within(a2, -89, 89);
    const bool under = !within(a1, -135, 135) && !within(a2, -90, 90);
    if (one_of(product_id, {27, 29})) {
        if (under)
            return 2;
        if (level)
            return 0;
        if (within(a1, 46, 134))
            return 3;
        if (within(a1, -134, -46))
            return 1;
        return 0;
    }
    if (product_id == 1) {
        if (level)
            return 2;
        if (under)
            return 0;
        if (within(a1, 46, 134))
            return 1;
        if (within(a1, -134, -46))
            return 3;
        return 0;
    }
    return 0;
}

} // namespace

int accel_init(int product_id) {
    Accel &a = A();
    std::lock_guard<std::mutex> lk(a.mu);
    if (a.open)
        return -1;
    const bool bus0 = product_id == 1 || product_id == 27 || product_id == 29;
    const int fd = i2c_open_device(bus0 ? "/dev/i2c-0" : "/dev/i2c-3", kGsensorAddress);
    if (fd < 0)
        return -1;
    // 50 Hz with all three axes, no filters, no interrupts, block update
    // at high resolution.
    i2c_write_byte_data(fd, 0x20, 0x47);
    i2c_write_byte_data(fd, 0x21, 0x00);
    i2c_write_byte_data(fd, 0x22, 0x00);
    i2c_write_byte_data(fd, 0x23, 0x88);
    a.fd = fd;
    a.open = true;
    return 0;
}

int accel_close() {
    Accel &a = A();
    std::lock_guard<std::mutex> lk(a.mu);
    a.open = false;
    if (a.fd >= 0)
        i2c_close_device(a.fd);
    a.fd = -1;
    return 0;
}

int gsensor_read_tilt(int product_id) {
    Accel &a = A();
    std::lock_guard<std::mutex> lk(a.mu);
    if (!a.open)
        return -1;
    const int x = read_axis(a.fd, 0x28), y = read_axis(a.fd, 0x2A), z = read_axis(a.fd, 0x2C);
    return orientation_code(product_id, x, y, z);
}
