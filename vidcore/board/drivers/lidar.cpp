// The time-of-flight distance sensor: bring-up through the ranging kit, the
// filtered subject distance for focusing, and the kit's platform layer (I2C
// through the board access seam, waits on the board clock).
//
// One sensor per process. The framework opens, closes and switches it from
// its threads while the focus-statistics thread reads it every frame, so
// the state, the filter and the kit's device all sit behind one lock: a
// switch never lands between the data-ready check and the data of a read.
#include "../board.h"

#include "board_io.h"
#include "hostroot.h"
#include "ranging_kit.h"

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <mutex>

namespace {

constexpr uint8_t kLidarAddress = 0x29;
constexpr int kFilterSize = 5;

constexpr int kDistanceModeLong = RANGING_LONG;
constexpr uint32_t kTimingBudgetUs = 10000;
constexpr uint32_t kInterPeriodMs = 100;

// A reading counts only while the ambient light stays below this many
// times the signal.
constexpr int kAmbientPerSignal = 3;

struct Lidar {
    std::mutex mu; // guards everything below
    bool opened = false;
    bool ranging = false;
    int last_distance = -1; // cm; -1 until the first valid reading since the open
    RangingDev dev;
    int ring[kFilterSize] = {};
    int count = 0; // readings held, up to kFilterSize
    int next = 0;  // slot the next reading takes
};

Lidar &L() {
    static Lidar l;
    return l;
}

// ---- platform layer: the I2C device ----

// 0, or -1 with the reason printed.
int i2c_open_locked(RangingDev *dev, const char *path) {
    if (dev->fd >= 0)
        return -1;
    int fd = bio_open(fs_path(path).c_str(), O_RDWR);
    if (fd < 0) {
        printf("i2c_open failed\n");
        return -1;
    }
    if (bio_ioctl(fd, I2C_SLAVE, static_cast<unsigned long>(dev->address)) < 0) {
        bio_close(fd);
        printf("set dev addr error!\n");
        return -1;
    }
    dev->fd = fd;
    return 0;
}

void i2c_close_locked(RangingDev *dev) {
    if (dev->fd >= 0)
        bio_close(dev->fd);
    dev->fd = -1;
}

// ---- bring-up ----

// 0 with the sensor ranging, or -1 with the reason printed.
int sensor_open_locked(Lidar &l, const char *path) {
    RangingDev *dev = &l.dev;
    if (i2c_open_locked(dev, path) != 0)
        return -1;
    uint16_t id = 0;
    if (ranging_software_reset(dev) != RANGING_OK || ranging_read_model_id(dev, &id) != RANGING_OK ||
        id != ranging_reg::kModelIdValue) {
        printf("lidar model id 0x%04x, no sensor\n", id);
        i2c_close_locked(dev);
        return -1;
    }
    struct Step {
        int (*run)(RangingDev *);
        const char *failed;
    };
    static const Step steps[] = {
        {ranging_wait_boot, "Wait device Boot failed!\r"},
        {ranging_data_init, "datainit failed!\r"},
        {ranging_static_init, "StaticInit failed!\r"},
        {[](RangingDev *d) { return ranging_set_distance_mode(d, kDistanceModeLong); }, "SetDistanceMode failed!\r"},
        {[](RangingDev *d) { return ranging_set_timing_budget_us(d, kTimingBudgetUs); }, "SetMeasur failed!\r"},
        {[](RangingDev *d) { return ranging_set_inter_period_ms(d, kInterPeriodMs); }, "SetInter failed!\r"},
        {ranging_stop, "StopMeasurement failed!\r"},
        {ranging_start, "StartMeasurement failed!\r"},
    };
    for (const Step &s : steps) {
        if (s.run(dev) != RANGING_OK) {
            printf("%s", s.failed);
            i2c_close_locked(dev);
            return -1;
        }
    }
    return 0;
}

// The newest valid measurement in cm, or -1 when there is none (nothing
// ready, too much ambient light, an I2C failure).
int fetch_cm_locked(Lidar &l) {
    RangingData data{};
    if (ranging_read_latest(&l.dev, &data) != RANGING_OK)
        return -1;
    if (data.ambient_kcps >= kAmbientPerSignal * data.signal_kcps)
        return -1;
    return data.range_mm / 10;
}

void filter_reset_locked(Lidar &l) {
    l.count = 0;
    l.next = 0;
}

// Takes a reading into the ring; the mean of the ring becomes the last
// valid distance, their population standard deviation the spread.
void filter_add_locked(Lidar &l, int cm, float *spread) {
    l.ring[l.next] = cm;
    l.next = (l.next + 1) % kFilterSize;
    if (l.count < kFilterSize)
        ++l.count;
    double sum = 0;
    for (int i = 0; i < l.count; ++i)
        sum += l.ring[i];
    const double mean = sum / l.count;
    double sq = 0;
    for (int i = 0; i < l.count; ++i)
        sq += (l.ring[i] - mean) * (l.ring[i] - mean);
    l.last_distance = static_cast<int>(mean);
    *spread = l.count < 2 ? 0.0f : static_cast<float>(std::sqrt(sq / l.count));
}

} // namespace

int lidar_open(const char *path) {
    Lidar &l = L();
    std::lock_guard<std::mutex> lk(l.mu);
    if (l.opened)
        return 1;
    if (!path)
        return -1;
    l.dev.address = kLidarAddress;
    if (sensor_open_locked(l, path) != 0) {
        l.dev.address = 0;
        return -1;
    }
    filter_reset_locked(l);
    // A distance from before a close, or none at all, is no hint for the
    // autofocus: nothing until the sensor has measured again.
    l.last_distance = -1;
    l.opened = true;
    l.ranging = true;
    return 1;
}

void lidar_close() {
    Lidar &l = L();
    std::lock_guard<std::mutex> lk(l.mu);
    if (l.opened) {
        ranging_stop(&l.dev);
        i2c_close_locked(&l.dev);
        l.dev.address = 0;
    }
    l.opened = false;
    l.ranging = false;
}

int lidar_ready() {
    Lidar &l = L();
    std::lock_guard<std::mutex> lk(l.mu);
    return l.opened ? 1 : -1;
}

int lidar_control(int on) {
    Lidar &l = L();
    std::lock_guard<std::mutex> lk(l.mu);
    const bool want = on != 0;
    if (!l.opened || want == l.ranging)
        return l.ranging ? 1 : 0;
    // The flag follows the sensor: a start or stop that fails leaves it.
    if (want) {
        printf("[%s]StartMeasurement\n", "lidar_control");
        if (ranging_start(&l.dev) == RANGING_OK)
            l.ranging = true;
    } else {
        printf("[%s]StopMeasurement\n", "lidar_control");
        if (ranging_stop(&l.dev) == RANGING_OK)
            l.ranging = false;
    }
    return l.ranging ? 1 : 0;
}

int lidar_read_distance(LidarReading *rec) {
    Lidar &l = L();
    std::lock_guard<std::mutex> lk(l.mu);
    if (!l.opened || !l.ranging)
        return -1;
    const int cm = fetch_cm_locked(l);
    if (cm < 0)
        return l.last_distance;
    float spread = 0;
    filter_add_locked(l, cm, &spread);
    if (rec) {
        rec->distance = l.last_distance;
        rec->spread = spread;
    }
    return l.last_distance;
}

// ---- platform layer: register access and waits for the ranging kit ----

int ranging_plat_write_multi(RangingDev *dev, uint16_t index, const uint8_t *data, uint32_t count) {
    if (!dev || dev->fd < 0)
        return 255;
    if (count > 0 && !data)
        return 1;
    if (bio_ioctl(dev->fd, I2C_SLAVE, static_cast<unsigned long>(dev->address)) < 0) {
        printf("set dev addr error!\n");
        return 1;
    }
    uint8_t buf[2 + 64];
    if (count > sizeof buf - 2)
        return 1;
    buf[0] = static_cast<uint8_t>(index >> 8);
    buf[1] = static_cast<uint8_t>(index);
    for (uint32_t i = 0; i < count; ++i)
        buf[2 + i] = data[i];
    const ssize_t len = static_cast<ssize_t>(2 + count);
    return bio_write(dev->fd, buf, static_cast<size_t>(len)) == len ? 0 : 1;
}

int ranging_plat_read_multi(RangingDev *dev, uint16_t index, uint8_t *data, uint32_t count) {
    if (!dev || dev->fd < 0)
        return 255;
    if (!data || count == 0 || count > 0xffff)
        return 1;
    uint8_t idx[2] = {static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index)};
    i2c_msg msgs[2] = {};
    msgs[0].addr = dev->address;
    msgs[0].flags = 0;
    msgs[0].len = 2;
    msgs[0].buf = idx;
    msgs[1].addr = dev->address;
    msgs[1].flags = I2C_M_RD;
    msgs[1].len = static_cast<__u16>(count);
    msgs[1].buf = data;
    i2c_rdwr_ioctl_data xfer{};
    xfer.msgs = msgs;
    xfer.nmsgs = 2;
    return bio_ioctl(dev->fd, I2C_RDWR, &xfer) < 0 ? 1 : 0;
}

int ranging_plat_write_byte(RangingDev *dev, uint16_t index, uint8_t value) {
    return ranging_plat_write_multi(dev, index, &value, 1);
}

int ranging_plat_write_word(RangingDev *dev, uint16_t index, uint16_t value) {
    const uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    if (index & 1) {
        // A word at an odd index goes in as the high byte alone, twice,
        // before the whole word.
        for (int i = 0; i < 2; ++i)
            if (int r = ranging_plat_write_multi(dev, index, b, 1))
                return r;
    }
    return ranging_plat_write_multi(dev, index, b, 2);
}

int ranging_plat_write_dword(RangingDev *dev, uint16_t index, uint32_t value) {
    const uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                          static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return ranging_plat_write_multi(dev, index, b, 4);
}

int ranging_plat_read_byte(RangingDev *dev, uint16_t index, uint8_t *value) {
    return ranging_plat_read_multi(dev, index, value, 1);
}

int ranging_plat_read_word(RangingDev *dev, uint16_t index, uint16_t *value) {
    uint8_t b[2];
    int r = ranging_plat_read_multi(dev, index, b, 2);
    if (r == 0 && value)
        *value = static_cast<uint16_t>(b[0] << 8 | b[1]);
    return r;
}

int ranging_plat_read_dword(RangingDev *dev, uint16_t index, uint32_t *value) {
    uint8_t b[4];
    int r = ranging_plat_read_multi(dev, index, b, 4);
    if (r == 0 && value)
        *value = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
                 static_cast<uint32_t>(b[2]) << 8 | b[3];
    return r;
}

int ranging_plat_wait_ms(RangingDev *, int32_t ms) {
    board_sleep_ms(ms);
    return 0;
}

int ranging_plat_wait_us(RangingDev *, int32_t us) {
    board_sleep_us(us);
    return 0;
}
