// Board access: the one way the board drivers reach lines, buses, kernel
// attributes and time.
//
// The drivers pass paths already mapped by fs_path() ("/sys/class/gpio/export"
// on the device, "<root>/sys/class/gpio/export" on a host run). On the
// device (no host root) every call is the system call of the same name and
// the clock is CLOCK_MONOTONIC. On a host run the simulated board answers:
//   - "/dev/i2c-N" and "/dev/spidevB.C" reach the bus models of the process
//     (I2C_SLAVE, I2C_SMBUS, I2C_RDWR, plain read and write; the spidev
//     set-up ioctls and SPI_IOC_MESSAGE); a node the board lacks fails to
//     open with ENOENT, an address nothing answers fails with ENXIO;
//   - the paths a model owns (sysfs GPIO and PWM, the thermal zones, the USB
//     OTG role attributes, /proc/stat, /dev/hym8563, /dev/rtc0, the power
//     chip's /dev/axp233_misc_device and the fuel gauge's attributes) reach that
//     model at the call, so it sees every write; /dev/rtc0 answers
//     RTC_RD_TIME and RTC_SET_TIME (UTC) from the board's battery clock;
//   - any other path is a file of the root; under /sys and /proc it behaves
//     as an attribute: a write replaces the whole value.
// The board is started for the root named by VIDCORE_FS_ROOT at the first
// call (tests may start it themselves, see board_sim.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <sys/types.h>

// Which board a host run of this process starts at its first call: the
// socket <root>/sim/<socket_name>.sock, and the product's models or (a
// bridge daemon) only the buses and the HDMI repeater. Called before the
// first board call; nothing on the device.
void bio_board_identity(const char *socket_name, bool fit_product);

int bio_open(const char *path, int flags, mode_t mode = 0);
int bio_close(int fd);
ssize_t bio_read(int fd, void *buf, size_t count);
ssize_t bio_write(int fd, const void *buf, size_t count);
off_t bio_lseek(int fd, off_t offset, int whence);
// The argument is the ioctl's one argument: a value (I2C_SLAVE's address)
// or a pointer (a request record).
int bio_ioctl(int fd, unsigned long request, unsigned long arg);
inline int bio_ioctl(int fd, unsigned long request, void *arg) {
    return bio_ioctl(fd, request, reinterpret_cast<unsigned long>(arg));
}
int bio_access(const char *path, int mode);

// The board clock: every wait and every time reading of the board drivers.
// Real on the device; on a host run real, scaled (board time runs a given
// factor faster) or manual (time stands until a test or boardctl advances
// it, and sleeps wait for that).
int64_t board_clock_us();
int64_t board_clock_ms();
// Whole seconds of the board clock (what the lamps blink by).
int board_clock_sec();
void board_sleep_us(int64_t us);
void board_sleep_ms(int64_t ms);
// A sleep a stopping thread can cut short: it ends early once `run` reads
// false after a board_sleep_wake_all(). False when it ended so.
bool board_sleep_us_while(int64_t us, const std::atomic<bool> &run);
// Makes every sleep of board_sleep_us_while look at its flag now.
void board_sleep_wake_all();
