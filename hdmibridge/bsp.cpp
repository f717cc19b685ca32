// Board support of the HDMI bridge daemons (see bsp.h). The bus is reached
// through the board access seam, so a host run talks to the simulated
// board's repeater model; sleeps and the tick run on the board clock.
#include "bsp.h"

#include "board_io.h"

#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

namespace {

#ifdef HDMIBRIDGE_A
constexpr const char *kChipName = "gsv2001";
constexpr const char *kBannerDate = "20240130";
// Made up from the chip layers' records of the single-input port list.
constexpr uint32_t kPoolSize = 2048;
#else
constexpr const char *kChipName = "gsv2002";
constexpr const char *kBannerDate = "20220623";
constexpr uint32_t kPoolSize = 2048;
#endif

int g_fd = -1;
bool g_debug = false;
FILE *g_log = nullptr;

struct Callbacks {
    RegReadFn read = nullptr;
    RegWriteFn write = nullptr;
    ConsoleWriteFn console_write = nullptr;
    ConsoleReadFn console_read = nullptr;
    TickFn tick = nullptr;
    SpareFn spare1 = nullptr;
    SpareFn spare2 = nullptr;
};
Callbacks g_cb;

alignas(8) uint8_t g_pool[kPoolSize];
uint32_t g_pool_used = 0;

int reg_read(uint32_t dev, uint32_t reg, uint8_t *buf, uint32_t count) {
    return g_cb.read ? g_cb.read(dev, reg, buf, count) : -1;
}
int reg_write(uint32_t dev, uint32_t reg, const uint8_t *buf, uint32_t count) {
    return g_cb.write ? g_cb.write(dev, reg, buf, count) : -1;
}

} // namespace

int BspInit(const char *path) {
    if (g_fd >= 0)
        return 0;
    g_fd = bio_open(path, O_RDWR);
    if (g_fd < 0) {
        std::printf("[%s] open %s failed !!!\n", "BspInit", path);
        std::fflush(stdout);
        return -1;
    }
    std::printf("[%s] open %s success !!!\n", "BspInit", path);
    uint8_t id[2] = {0, 0};
    const int r = I2cXferRead(g_fd, kChipAddress7, 0x0000, id, 2, 2);
    if (r != 0)
        std::printf("can't find %s [%s,0x%x]", kChipName, path, kChipAddress7);
    else
        std::printf("[%s] %s ready!!!\n", "BspInit", kChipName);
    std::fflush(stdout);
    return r;
}

int BspExit() {
    if (g_fd > 0) {
        bio_close(g_fd);
        g_fd = -1;
        std::printf("BspExit\n");
        std::fflush(stdout);
    }
    return 0;
}

int BspSetDebug(int flag) {
    g_debug = flag != 0;
    return g_debug ? 1 : 0;
}

void BspLogOpen(const char *path) {
    if (!g_debug) {
        std::fprintf(stderr, "Warning: Log file is not need\n");
        return;
    }
    if (g_log) {
        std::fprintf(stderr, "Warning: Log file is already open, skip re-open\n");
        return;
    }
    if (!path || !*path) {
        std::fprintf(stderr, "Error: Invalid log path (NULL or empty)\n");
        return;
    }
    g_log = std::fopen(path, "w+");
    if (!g_log) {
        const int e = errno;
        std::fprintf(stderr, "Error: Open log file %s failed: %s (errno=%d)\n", path, std::strerror(e), e);
        return;
    }
    static char buffer[8192];
    std::setvbuf(g_log, buffer, _IOLBF, sizeof buffer);
    std::printf("Success: Log file opened - %s\n", path);
}

void BspLogClose() {
    if (!g_log) {
        std::fprintf(stderr, "Warning: Log file is already closed, skip\n");
        return;
    }
    std::fflush(g_log);
    const int r = std::fclose(g_log);
    g_log = nullptr;
    if (r != 0) {
        const int e = errno;
        std::fprintf(stderr, "Error: Close log file failed: %s (errno=%d)\n", std::strerror(e), e);
    } else {
        std::printf("Success: Log file closed\n");
    }
}

int DrvCallbacksInit(RegReadFn read, RegWriteFn write, ConsoleWriteFn console_write, ConsoleReadFn console_read,
                     TickFn tick, SpareFn spare1, SpareFn spare2) {
    g_cb = Callbacks{read, write, console_write, console_read, tick, spare1, spare2};
    static const char dashes[] = "-------------------------------------------------------------------";
    DrvPrintf(" ");
    DrvPrintf("%s", dashes);
    DrvPrintf("    |> Audio/Video Software %s", kBannerDate);
    DrvPrintf("%s", dashes);
    return 0;
}

int DrvCallbacksClear() {
    g_cb = Callbacks{};
    return 0;
}

int I2cXferWrite(int fd, int address7, uint32_t reg_addr, const uint8_t *data, int addr_len, uint32_t count) {
    if (addr_len != 1 && addr_len != 2)
        return -1;
    uint8_t buf[1024];
    if (count > sizeof buf - uint32_t(addr_len))
        return -1;
    int n = 0;
    if (addr_len == 2)
        buf[n++] = uint8_t(reg_addr >> 8);
    buf[n++] = uint8_t(reg_addr);
    if (count)
        std::memcpy(buf + n, data, count);
    i2c_msg msg{uint16_t(address7), 0, uint16_t(n + count), buf};
    i2c_rdwr_ioctl_data req{&msg, 1};
    return bio_ioctl(fd, I2C_RDWR, &req) < 0 ? -1 : 0;
}

int I2cXferRead(int fd, int address7, uint32_t reg_addr, uint8_t *data, int addr_len, uint32_t count) {
    if (addr_len != 1 && addr_len != 2)
        return -1;
    uint8_t addr[2];
    int n = 0;
    if (addr_len == 2)
        addr[n++] = uint8_t(reg_addr >> 8);
    addr[n++] = uint8_t(reg_addr);
    uint8_t buf[1024];
    if (count > sizeof buf - uint32_t(addr_len))
        return -1;
    i2c_msg msgs[2] = {{uint16_t(address7), 0, uint16_t(n), addr},
                       {uint16_t(address7), I2C_M_RD, uint16_t(count), buf}};
    i2c_rdwr_ioctl_data req{msgs, 2};
    if (bio_ioctl(fd, I2C_RDWR, &req) < 0)
        return -1;
    std::memcpy(data, buf, count);
    return 0;
}

// The device word: bits 9-15 the 7-bit address, bits 16-23 the addressing
// mode, bits 0-7 the page (the high byte of a 16-bit register address).
int BspRegRead(uint32_t dev, uint32_t reg, uint8_t *buf, uint32_t count) {
    if (g_fd <= 0)
        return 0;
    const int len = (dev >> 16) & 0xFF ? 2 : 1;
    I2cXferRead(g_fd, int((dev >> 9) & 0x7F), ((dev & 0xFF) << 8) | (reg & 0xFF), buf, len, count);
    return 0;
}

int BspRegWrite(uint32_t dev, uint32_t reg, const uint8_t *buf, uint32_t count) {
    if (g_fd <= 0)
        return 0;
    const int len = (dev >> 16) & 0xFF ? 2 : 1;
    I2cXferWrite(g_fd, int((dev >> 9) & 0x7F), ((dev & 0xFF) << 8) | (reg & 0xFF), buf, len, count);
    return 0;
}

int BspConsoleWrite(const uint8_t *bytes, uint32_t count) {
    if (!g_debug)
        return 0;
#ifdef HDMIBRIDGE_A
    if (g_log) {
        std::fwrite(bytes, 1, count, g_log);
        return 0;
    }
#endif
    for (uint32_t i = 0; i < count; ++i)
        std::putchar(bytes[i]);
    std::fflush(stdout);
    return 0;
}

int BspConsoleRead(uint8_t *) { return -1; }

int BspTickMs(uint32_t *ms) {
    *ms = uint32_t(board_clock_ms());
    return 0;
}

int BspNotAvailable() { return -3; }

int RegReadBytes(uint32_t dev, uint32_t reg, uint32_t count, uint8_t *buf) { return reg_read(dev, reg, buf, count); }
int RegWriteBytes(uint32_t dev, uint32_t reg, uint32_t count, const uint8_t *buf) {
    return reg_write(dev, reg, buf, count);
}

int RegReadField(uint32_t dev, uint32_t reg, uint8_t mask, uint8_t shift, uint8_t *out) {
    uint8_t b = 0;
    const int r = reg_read(dev, reg, &b, 1);
    *out = shift >= 8 ? 0 : uint8_t((b & mask) >> shift);
    return r;
}

int RegWriteField(uint32_t dev, uint32_t reg, uint8_t mask, uint8_t shift, uint8_t value) {
    if (mask == 0xFF)
        return reg_write(dev, reg, &value, 1);
    uint8_t old = 0;
    reg_read(dev, reg, &old, 1);
    const uint8_t v = shift >= 8 ? 0 : uint8_t(value << shift);
    const uint8_t b = uint8_t((mask & v) | (old & ~mask));
    return reg_write(dev, reg, &b, 1);
}

int RegReadMulti(uint32_t dev, uint32_t reg, uint8_t mask_high, uint8_t mask_low, uint8_t shift, uint8_t order,
                 uint8_t count, uint32_t *out) {
    *out = 0;
    if (count < 1 || count > 4)
        return -4;
    uint8_t b[4] = {};
    const int r = reg_read(dev, reg, b, count);
    uint64_t v = 0;
    if (order == 1) {
        b[0] &= mask_high;
        b[count - 1] &= mask_low;
        for (int i = 0; i < count; ++i)
            v = v << 8 | b[i];
    } else {
        b[count - 1] &= mask_high;
        b[0] &= mask_low;
        for (int i = count - 1; i >= 0; --i)
            v = v << 8 | b[i];
    }
    *out = shift >= 32 ? 0 : uint32_t(v >> shift);
    return r;
}

int RegWriteMulti(uint32_t dev, uint32_t reg, uint8_t mask_high, uint8_t mask_low, uint8_t shift, uint8_t order,
                  uint8_t count, uint32_t value) {
    if (count < 1 || count > 4)
        return -4;
    uint8_t b[4] = {};
    reg_read(dev, reg, b, count);
    const uint64_t v = shift >= 32 ? 0 : uint64_t(value) << shift;
    // Byte k of the number, 0 the least significant.
    auto pos = [&](int k) { return order == 1 ? count - 1 - k : k; };
    for (int k = 0; k < count; ++k) {
        uint8_t mask = 0xFF;
        if (k == count - 1)
            mask &= mask_high;
        if (k == 0)
            mask &= mask_low;
        const uint8_t nb = uint8_t(v >> (8 * k));
        uint8_t &dst = b[pos(k)];
        dst = uint8_t((nb & mask) | (dst & ~mask));
    }
    return reg_write(dev, reg, b, count);
}

void DrvPrintf(const char *format, ...) {
    char line[128];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(line, sizeof line - 2, format, ap);
    va_end(ap);
    if (n < 0)
        n = 0;
    if (n > int(sizeof line) - 3)
        n = int(sizeof line) - 3;
    line[n] = '\r';
    line[n + 1] = '\n';
    if (g_cb.console_write)
        g_cb.console_write(reinterpret_cast<const uint8_t *>(line), uint32_t(n + 2));
}

int ConsoleWriteBytes(const uint8_t *bytes, uint32_t count) {
    return g_cb.console_write ? g_cb.console_write(bytes, count) : -1;
}
int ConsoleReadByte(uint8_t *buf) { return g_cb.console_read ? g_cb.console_read(buf) : -1; }

uint64_t getsystimeUS() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return uint64_t(tv.tv_sec) * 1000000u + uint64_t(tv.tv_usec);
}

// The board's sleeps already run their whole time.
void SleepUs(uint64_t us) { board_sleep_us(int64_t(us)); }
void SleepMs(uint64_t ms) { board_sleep_us(int64_t(ms) * 1000); }

int StaticAlloc(uint32_t size, void **out) {
    if (uint64_t(size) + g_pool_used > kPoolSize) {
        DrvPrintf("ERROR: global static buffer exhausted.");
        std::fflush(stdout);
        std::exit(1);
    }
    *out = g_pool + g_pool_used;
    g_pool_used += (size + 3) & ~3u;
    return 0;
}
uint32_t StaticPoolUsed() { return g_pool_used; }
uint32_t StaticPoolSize() { return kPoolSize; }
void StaticPoolReset() {
    std::memset(g_pool, 0, sizeof g_pool);
    g_pool_used = 0;
}

char CharToUpper(char ch) {
    if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '+' || ch == '-' || ch == '?')
        return ch;
    if (ch >= 'a' && ch <= 'z')
        return char(ch - 'a' + 'A');
    return 0;
}

uint16_t TokenCompare(const char *a, const char *b) {
    for (size_t i = 0;; ++i) {
        if (!CharToUpper(a[i]) || !CharToUpper(b[i]))
            return 0;
        if (a[i] != b[i])
            return uint16_t(uint8_t(a[i]) - uint8_t(b[i]));
    }
}

bool IsBackspaceChar(char ch) { return ch == 8; }
bool IsReturnChar(char ch) { return ch == 13; }
bool IsSpaceChar(char ch) { return ch == 32; }

uint32_t HexStrToInt(const char *text, uint32_t len) {
    if (len == 0)
        return 0;
    if (len > 256)
        len = 256;
    uint32_t v = 0;
    for (uint32_t i = 0; i < len; ++i) {
        const char c = CharToUpper(text[i]);
        uint32_t d = 0;
        if (c >= 'A' && c <= 'F')
            d = uint32_t(c - 'A' + 10);
        else if (c >= '0' && c <= '9')
            d = uint32_t(c - '0');
        else
            return 0;
        v = v * 16 + d;
    }
    return v;
}

int MemCopyChecked(void *dst, const void *src, uint32_t len) {
    if (len == 0)
        return 1;
    if (!dst || !src)
        return 0;
    std::memcpy(dst, src, len);
    return 1;
}

int MemFillChecked(void *buf, uint8_t value, uint32_t len) {
    if (len == 0)
        return 1;
    if (!buf)
        return 0;
    std::memset(buf, value, len);
    return 1;
}

uint16_t MemCompareBytes(const uint8_t *a, const uint8_t *b, uint32_t len) {
    for (uint32_t i = 0; i < len; ++i)
        if (a[i] != b[i])
            return uint16_t(a[i] - b[i]);
    return 0;
}

uint16_t ByteTableFind(const uint8_t *table, uint8_t stop_a, uint8_t stop_b, uint16_t stride) {
    uint16_t i = 0;
    while (table[i] != stop_a && table[i] != stop_b)
        i = uint16_t(i + stride);
    return i;
}
