// GPIO lines through sysfs and I2C chips through i2c-dev.
//
// The GPIO table keeps every requested line's value file open, so a driver
// that toggles a line at a high rate (a motor pulse, a lamp) pays one write
// and no open. The table is shared by the threads of many drivers: a request
// or a release takes the table lock, while the lookups of a set or a get
// read the entries without it. Each line belongs to one driver, which
// requests it before its threads use it, so a lookup never races with a
// request of the same line; the entries are atomics so that lookups of other
// lines stay well defined while an entry is filled.
#include "board_access.h"

#include "board_io.h"
#include "hostroot.h"
#include "log.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

constexpr int kGpioTableSize = 512;

// An entry is free while both its number and its descriptor are 0, which is
// why line 0 cannot be held in the table.
struct GpioEntry {
    std::atomic<int> gpio{0};
    std::atomic<int> fd{0};
};

struct GpioTable {
    std::array<GpioEntry, kGpioTableSize> entries;
    std::atomic<bool> initialised{false};
    std::mutex mu; // choosing and filling (or freeing) an entry
};

GpioTable &table() {
    static GpioTable t;
    return t;
}

std::string gpio_dir(int gpio) { return fs_path("/sys/class/gpio/gpio" + std::to_string(gpio)); }
std::string gpio_attr(int gpio, const char *name) { return gpio_dir(gpio) + "/" + name; }

// Writes a whole text to an attribute through a fresh descriptor.
bool write_attr(const std::string &path, const std::string &text, int flags = O_WRONLY) {
    int fd = bio_open(path.c_str(), flags);
    if (fd < 0)
        return false;
    bool ok = bio_write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    bio_close(fd);
    return ok;
}

// The kernel creates the line's folder on export; exporting a line that is
// already exported fails, so it is done only when the folder is missing.
void gpio_export_if_needed(int gpio) {
    if (bio_access(gpio_dir(gpio).c_str(), F_OK) == 0)
        return;
    if (!write_attr(fs_path("/sys/class/gpio/export"), std::to_string(gpio)))
        LOGE("export gpio%d failed\n", gpio);
}

// The entry holding the line, or -1. A line sits in one entry only (a
// request reuses the entry that holds it), and new lines fill the table
// from its top, so the search starts there: a board's few dozen lines are
// found at once instead of after hundreds of free entries.
int gpio_find(int gpio) {
    GpioTable &t = table();
    for (int i = kGpioTableSize - 1; i >= 0; --i)
        if (t.entries[i].gpio.load(std::memory_order_acquire) == gpio)
            return i;
    return -1;
}

int smbus_access(int fd, int read_write, int reg, int size, i2c_smbus_data *data) {
    i2c_smbus_ioctl_data args{};
    args.read_write = static_cast<__u8>(read_write);
    args.command = static_cast<__u8>(reg & 0xff);
    args.size = static_cast<__u32>(size);
    args.data = data;
    return bio_ioctl(fd, I2C_SMBUS, &args) < 0 ? -1 : 0;
}

} // namespace

// ---- GPIO table ----

int gpio_table_init() {
    GpioTable &t = table();
    std::lock_guard<std::mutex> lock(t.mu);
    if (t.initialised.load())
        return -1;
    for (auto &e : t.entries) {
        e.gpio.store(0);
        e.fd.store(0);
    }
    t.initialised.store(true);
    return 0;
}

int gpio_table_deinit() {
    GpioTable &t = table();
    std::lock_guard<std::mutex> lock(t.mu);
    if (!t.initialised.load())
        return -1;
    for (auto &e : t.entries) {
        e.gpio.store(0);
        int fd = e.fd.exchange(0);
        if (fd > 0)
            bio_close(fd);
    }
    t.initialised.store(false);
    return 0;
}

int gpio_request(int gpio, const char *direction) {
    if (gpio <= 0 || direction == nullptr) {
        LOGE("gpio_request: bad line %d or direction\n", gpio);
        return -1;
    }
    gpio_export_if_needed(gpio);
    // The direction is written on every request: a line another program
    // left as an input must not stay one.
    if (!write_attr(gpio_attr(gpio, "direction"), direction))
        LOGE("set gpio%d direction %s failed\n", gpio, direction);

    int flags = O_RDWR;
    if (direction[0] == 'o')
        flags = O_WRONLY;
    else if (direction[0] == 'i')
        flags = O_RDONLY;
    const std::string value_path = gpio_attr(gpio, "value");

    GpioTable &t = table();
    std::lock_guard<std::mutex> lock(t.mu);
    // The line's own entry if it has one; else the last free entry, so new
    // lines fill the table from the top; with no free entry, entry 0.
    int chosen = -1;
    int last_free = -1;
    for (int i = 0; i < kGpioTableSize; ++i) {
        int n = t.entries[i].gpio.load();
        if (n == gpio) {
            chosen = i;
            break;
        }
        if (n == 0 && t.entries[i].fd.load() == 0)
            last_free = i;
    }
    if (chosen < 0)
        chosen = last_free >= 0 ? last_free : 0;

    GpioEntry &e = t.entries[chosen];
    int fd = bio_open(value_path.c_str(), flags | O_SYNC);
    // The descriptor is in place before the number, so whoever finds the
    // number finds the new descriptor with it.
    int old = e.fd.exchange(fd, std::memory_order_acq_rel);
    e.gpio.store(gpio, std::memory_order_release);
    if (old > 0)
        bio_close(old);
    if (fd < 0)
        LOGE("open %s failed\n", value_path.c_str());
    return fd;
}

int gpio_release(int gpio) {
    if (gpio <= 0)
        return 0;
    GpioTable &t = table();
    std::lock_guard<std::mutex> lock(t.mu);
    for (auto &e : t.entries) {
        if (e.gpio.load() != gpio)
            continue;
        e.gpio.store(0, std::memory_order_release);
        int fd = e.fd.exchange(0, std::memory_order_acq_rel);
        if (fd > 0)
            bio_close(fd);
    }
    return 0;
}

int gpio_set_value(int gpio, int value) {
    if (gpio <= 0)
        return -1;
    int i = gpio_find(gpio);
    if (i < 0)
        return -1;
    return gpio_write_fd(table().entries[i].fd.load(std::memory_order_acquire), value);
}

int gpio_get_value(int gpio, int *value) {
    if (gpio <= 0 || value == nullptr)
        return -1;
    int i = gpio_find(gpio);
    if (i < 0)
        return -1;
    return gpio_read_fd(table().entries[i].fd.load(std::memory_order_acquire), value);
}

int gpio_write_fd(int fd, int value) {
    if (fd < 0)
        return -1;
    // One character travels: the first of the value's decimal text.
    char text[16];
    std::to_chars(text, text + sizeof text, value);
    return bio_write(fd, text, 1) >= 1 ? 0 : -1;
}

int gpio_read_fd(int fd, int *value) {
    if (fd < 0 || value == nullptr)
        return -1;
    if (bio_lseek(fd, 0, SEEK_SET) < 0)
        return -1;
    char c = 0;
    if (bio_read(fd, &c, 1) != 1)
        return -1;
    *value = (c >= '0' && c <= '9') ? c - '0' : 0;
    return 0;
}

int gpio_set_direct(int gpio, int value, const char *direction) {
    if (gpio < 0) {
        LOGE("gpio_set_direct: bad line %d\n", gpio);
        return -1;
    }
    gpio_export_if_needed(gpio);
    if (direction != nullptr && direction[0] != '\0') {
        const std::string path = gpio_attr(gpio, "direction");
        int fd = bio_open(path.c_str(), O_RDWR);
        if (fd < 0) {
            LOGE("open %s error \n", path.c_str());
            return -1;
        }
        size_t len = strlen(direction);
        bool ok = bio_write(fd, direction, len) == static_cast<ssize_t>(len);
        bio_close(fd);
        if (!ok) {
            LOGE("write %s error \n", path.c_str());
            return -1;
        }
    }
    // A value of 0 or less only sets the direction (an output then starts
    // low, as the kernel makes it).
    if (value > 0) {
        const std::string path = gpio_attr(gpio, "value");
        int fd = bio_open(path.c_str(), O_RDWR);
        if (fd < 0) {
            LOGE("open %s error \n", path.c_str());
            return -1;
        }
        int rc = gpio_write_fd(fd, value);
        bio_close(fd);
        if (rc != 0) {
            LOGE("write %s error \n", path.c_str());
            return -1;
        }
    }
    return 0;
}

int gpio_read_state(int gpio, int *value, char *direction) {
    if (gpio < 0 || value == nullptr || direction == nullptr) {
        LOGE("gpio_read_state: bad arguments for line %d\n", gpio);
        return -1;
    }
    gpio_export_if_needed(gpio);
    std::string path = gpio_attr(gpio, "direction");
    int fd = bio_open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return -1;
    ssize_t n = bio_read(fd, direction, 10);
    bio_close(fd);
    direction[n > 0 ? n : 0] = '\0';
    if (char *nl = strchr(direction, '\n'))
        *nl = '\0';
    LOGD("mode= %s \n", direction);

    path = gpio_attr(gpio, "value");
    fd = bio_open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        LOGE("open %s error \n", path.c_str());
        return -1;
    }
    gpio_read_fd(fd, value);
    bio_close(fd);
    return 0;
}

// ---- I2C ----

int i2c_open_device(const char *path, int address) {
    if (path == nullptr) {
        LOGE("can't open %s\n", "(null)");
        return -1;
    }
    int fd = bio_open(fs_path(path).c_str(), O_RDWR);
    if (fd < 0) {
        LOGE("can't open %s\n", path);
        return -1;
    }
    if (bio_ioctl(fd, I2C_SLAVE, static_cast<unsigned long>(address)) < 0) {
        LOGE("set dev addr error!\n");
        bio_close(fd);
        return -1;
    }
    return fd;
}

void i2c_close_device(int fd) {
    // 0 or less is the layer's "no device": never stdin, never an error.
    if (fd > 0)
        bio_close(fd);
}

int i2c_read_byte_data(int fd, int reg) {
    if (fd <= 0)
        return 0;
    i2c_smbus_data data{};
    if (smbus_access(fd, I2C_SMBUS_READ, reg, I2C_SMBUS_BYTE_DATA, &data) != 0)
        return 255;
    return data.byte;
}

int i2c_write_byte_data(int fd, int reg, int value) {
    if (fd <= 0)
        return 0;
    i2c_smbus_data data{};
    data.byte = static_cast<__u8>(value & 0xff);
    return smbus_access(fd, I2C_SMBUS_WRITE, reg, I2C_SMBUS_BYTE_DATA, &data);
}

int i2c_read_byte_data_at(int fd, int, int reg) { return i2c_read_byte_data(fd, reg); }

int i2c_write_byte_data_at(int fd, int, int reg, int value) { return i2c_write_byte_data(fd, reg, value); }

int i2c_read_block(int fd, int reg, uint8_t *buf, int len) {
    if (fd <= 0 || len == 0)
        return 0;
    if (buf == nullptr || len < 0)
        return -1;
    int result = 0;
    for (int k = 0; k < len; k += I2C_SMBUS_BLOCK_MAX) {
        int want = len - k < I2C_SMBUS_BLOCK_MAX ? len - k : I2C_SMBUS_BLOCK_MAX;
        i2c_smbus_data data{};
        data.block[0] = static_cast<__u8>(want);
        int size = want == I2C_SMBUS_BLOCK_MAX ? I2C_SMBUS_I2C_BLOCK_BROKEN : I2C_SMBUS_I2C_BLOCK_DATA;
        if (smbus_access(fd, I2C_SMBUS_READ, (reg + k) & 0xff, size, &data) != 0) {
            result = -1;
            continue;
        }
        // The driver says how many bytes came; never more than were asked
        // for, or the copy would run past this chunk (and the buffer).
        int got = data.block[0];
        if (got > want)
            got = want;
        memcpy(buf + k, data.block + 1, static_cast<size_t>(got));
        result = got;
    }
    return result;
}

int i2c_write_block(int fd, int reg, const uint8_t *data_in, int len) {
    if (fd <= 0 || len == 0)
        return 0;
    if (data_in == nullptr || len < 0)
        return -1;
    int result = 0;
    for (int k = 0; k < len; k += I2C_SMBUS_BLOCK_MAX) {
        int n = len - k < I2C_SMBUS_BLOCK_MAX ? len - k : I2C_SMBUS_BLOCK_MAX;
        i2c_smbus_data data{};
        data.block[0] = static_cast<__u8>(n);
        memcpy(data.block + 1, data_in + k, static_cast<size_t>(n));
        result = smbus_access(fd, I2C_SMBUS_WRITE, (reg + k) & 0xff, I2C_SMBUS_I2C_BLOCK_BROKEN, &data);
    }
    return result;
}

namespace {

// Opens bus `bus` at `address` for a one-shot access: the descriptor, -1
// when the bus cannot be opened, -2 when the address cannot be set.
int i2c_open_once(int bus, int address) {
    const std::string path = fs_path("/dev/i2c-" + std::to_string(bus));
    int fd = bio_open(path.c_str(), O_RDWR);
    if (fd < 0)
        return -1;
    if (bio_ioctl(fd, I2C_SLAVE, static_cast<unsigned long>(address)) < 0) {
        bio_close(fd);
        return -2;
    }
    return fd;
}

} // namespace

int i2c_reg_read_once(int bus, int address, int reg) {
    int fd = i2c_open_once(bus, address);
    if (fd < 0)
        return fd;
    uint8_t b = static_cast<uint8_t>(reg & 0xff);
    int result;
    if (bio_write(fd, &b, 1) != 1)
        result = -3;
    else if (bio_read(fd, &b, 1) != 1)
        result = -4;
    else
        result = b;
    bio_close(fd);
    return result;
}

int i2c_reg_write_once(int bus, int address, int reg, int value) {
    int fd = i2c_open_once(bus, address);
    if (fd < 0)
        return fd;
    uint8_t b[2] = {static_cast<uint8_t>(reg & 0xff), static_cast<uint8_t>(value & 0xff)};
    int result = bio_write(fd, b, 2) == 2 ? 0 : -3;
    bio_close(fd);
    return result;
}

void msleep(int ms) { board_sleep_ms(ms); }
