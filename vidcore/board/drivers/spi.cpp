// SPI chips through spidev.
//
// Two kinds of chips share the process: the stepper chips want mode 0x0F at
// 200 kHz, the front-panel OLED mode 0 at 1 MHz. The OLED sets the
// process-wide options before it opens its device, and it may do so before
// or after the stepper chips open theirs. So each descriptor keeps the
// options it was opened with and every transfer on it uses them: a later
// change of the process-wide options only reaches later opens, never a
// device already set up for other options.
#include "board_access.h"

#include "board_io.h"
#include "hostroot.h"
#include "log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <map>
#include <mutex>

namespace {

std::mutex g_spi_mu; // the process-wide options and the descriptors' options
SpiOptions g_options = spi_default_options();
std::map<int, SpiOptions> g_open;

void spi_error(const char *what) { LOGE("%s: %s\n", what, strerror(errno)); }

SpiOptions options_of(int fd) {
    std::lock_guard<std::mutex> lock(g_spi_mu);
    auto it = g_open.find(fd);
    return it != g_open.end() ? it->second : g_options;
}

} // namespace

SpiOptions spi_default_options() { return SpiOptions{0x0F, 8, 200000, 0}; }

void spi_set_options(uint32_t mode, uint8_t bits, uint32_t speed_hz, uint16_t delay_us) {
    std::lock_guard<std::mutex> lock(g_spi_mu);
    g_options = SpiOptions{mode, bits, speed_hz, delay_us};
}

SpiOptions spi_current_options() {
    std::lock_guard<std::mutex> lock(g_spi_mu);
    return g_options;
}

int spi_open(const char *path) { return spi_open_with(path, spi_current_options()); }

int spi_open_with(const char *path, const SpiOptions &options) {
    if (path == nullptr) {
        LOGE("can't open device: no path\n");
        return -1;
    }
    int fd = bio_open(fs_path(path).c_str(), O_RDWR);
    if (fd < 0) {
        spi_error("can't open device");
        return -1;
    }
    // Each setting is written and read back: a controller that cannot do
    // what was asked fails here rather than on the first transfer.
    uint32_t mode = options.mode;
    uint8_t bits = options.bits;
    uint32_t speed = options.speed_hz;
    const char *failed = nullptr;
    if (bio_ioctl(fd, SPI_IOC_WR_MODE32, &mode) < 0)
        failed = "can't set spi mode";
    else if (bio_ioctl(fd, SPI_IOC_RD_MODE32, &mode) < 0)
        failed = "can't get spi mode";
    else if (bio_ioctl(fd, SPI_IOC_WR_BITS_PER_WORD, &bits) < 0)
        failed = "can't set bits per word";
    else if (bio_ioctl(fd, SPI_IOC_RD_BITS_PER_WORD, &bits) < 0)
        failed = "can't get bits per word";
    else if (bio_ioctl(fd, SPI_IOC_WR_MAX_SPEED_HZ, &speed) < 0)
        failed = "can't set max speed hz";
    else if (bio_ioctl(fd, SPI_IOC_RD_MAX_SPEED_HZ, &speed) < 0)
        failed = "can't get max speed hz";
    if (failed != nullptr) {
        spi_error(failed);
        bio_close(fd);
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_spi_mu);
    g_open[fd] = options;
    return fd;
}

void spi_close(int fd) {
    if (fd <= 0)
        return;
    {
        std::lock_guard<std::mutex> lock(g_spi_mu);
        g_open.erase(fd);
    }
    bio_close(fd);
}

int spi_transfer(int fd, const uint8_t *tx, uint8_t *rx, int len) {
    if (len < 0) {
        LOGE("can't send spi message: length %d\n", len);
        return -1;
    }
    const SpiOptions o = options_of(fd);
    spi_ioc_transfer tr{};
    tr.tx_buf = reinterpret_cast<uintptr_t>(tx);
    tr.rx_buf = reinterpret_cast<uintptr_t>(rx);
    tr.len = static_cast<uint32_t>(len);
    tr.delay_usecs = o.delay_us;
    tr.speed_hz = o.speed_hz;
    tr.bits_per_word = o.bits;
    if (o.mode & SPI_TX_QUAD)
        tr.tx_nbits = 4;
    else if (o.mode & SPI_TX_DUAL)
        tr.tx_nbits = 2;
    if (o.mode & SPI_RX_QUAD)
        tr.rx_nbits = 4;
    else if (o.mode & SPI_RX_DUAL)
        tr.rx_nbits = 2;
    // A dual or quad bus line carries one direction at a time: the buffer
    // of the other direction must not be handed to the controller.
    if (!(o.mode & SPI_LOOP)) {
        if (o.mode & (SPI_TX_QUAD | SPI_TX_DUAL))
            tr.rx_buf = 0;
        else if (o.mode & (SPI_RX_QUAD | SPI_RX_DUAL))
            tr.tx_buf = 0;
    }
    int ret = bio_ioctl(fd, SPI_IOC_MESSAGE(1), &tr);
    if (ret < 1)
        spi_error("can't send spi message");
    return ret;
}

int spi_reg_write(int fd, int reg, int value) {
    if (fd <= 0)
        return 0;
    // Register address, then the 16-bit value low byte first; what the chip
    // clocks back means nothing.
    uint8_t tx[3] = {static_cast<uint8_t>(reg & 0xff), static_cast<uint8_t>(value & 0xff),
                     static_cast<uint8_t>((value >> 8) & 0xff)};
    uint8_t rx[3] = {};
    return spi_transfer(fd, tx, rx, 3);
}
