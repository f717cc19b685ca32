// The board's serial ports: which tty a port number is on each product, the
// terminal set-up every caller shares, the PTZ settings' baud-rate ids and
// the RS232/RS485 transceiver's direction lines.
#include "../board.h"

#include "board_access.h"
#include "board_lines.h"
#include "hostroot.h"
#include "log.h"
#include "product_config.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The transceiver's mode lines; the defaults stand until
// serial_mode_gpio_init picks the product's.
std::atomic<int> g_line_a{99};
std::atomic<int> g_line_b{100};

constexpr const char *kUsbSerial = "/dev/ttyUSB0";

bool port_id_in(int id, std::initializer_list<int> ids) {
    for (int i : ids)
        if (i == id)
            return true;
    return false;
}

// The device path of a port on the stored product, or null.
const char *port_device(int port) {
    // Both the product id and the kx480_board flag pick the tty; a missing config counts as the
    // flag being unset. Null means the product has no such port, and serial_open_by_type turns it
    // into -1.
    const int pid = board_product_id();
    const ProductConfig *cfg = board_product_config();
    const bool flag = cfg != nullptr && cfg->kx480_board;
    switch (port) {
    case 0:
        if (port_id_in(pid, {1, 13, 27, 29}))
            return nullptr;
        // The flag is tested before product 36, so that product loses port 0 only with the flag
        // set; without it, it gets /dev/ttyS1 like the others.
        if (!flag)
            return "/dev/ttyS1";
        if (pid == 36)
            return nullptr;
        return "/dev/ttyS2";
    case 1:
        if (port_id_in(pid, {1, 27, 29}))
            return nullptr;
        // Box and keyboard products are settled ahead of the flag, which therefore moves port 1
        // only for the remaining products.
        if (is_box_product(pid))
            return "/dev/ttyS4";
        if (pid == kKeyboardProductId)
            return "/dev/ttyS1";
        return flag ? "/dev/ttyS2" : "/dev/ttyS3";
    case 2:
        if (is_box_product(pid) || port_id_in(pid, {1, 29}))
            return nullptr;
        // Tested before is_ptz_product, so these ids get /dev/ttyS2 whatever that class check says
        // of them.
        if (port_id_in(pid, {27, 28, 32}))
            return "/dev/ttyS2";
        if (is_ptz_product(pid) || pid == kKeyboardProductId)
            return "/dev/ttyS4";
        return "/dev/ttyS2";
    case 3:
        return kUsbSerial;
    default:
        return nullptr;
    }
}

// Exact matches only: an unlisted rate returns false and leaves *out unset, so callers must check
// the result. Rate 0 is accepted as B0, which in termios means hang up rather than a speed.
bool speed_flag(int speed, speed_t *out) {
    static const struct {
        int rate;
        speed_t flag;
    } kRates[] = {{0, B0},         {50, B50},       {75, B75},       {110, B110},       {134, B134},
                  {150, B150},     {200, B200},     {300, B300},     {600, B600},       {1200, B1200},
                  {1800, B1800},   {2400, B2400},   {4800, B4800},   {9600, B9600},     {19200, B19200},
                  {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400}};
    for (const auto &r : kRates)
        if (r.rate == speed) {
            *out = r.flag;
            return true;
        }
    return false;
}

} // namespace

// The id is an index into the table: 0 gives 2400, 3 gives 19200. Ids outside 0 to 4, such as -1
// or 5, fall back to 9600.
int baudrate_from_id(int id) {
    static const int kRates[] = {2400, 4800, 9600, 19200, 38400};
    if (id < 0 || id >= static_cast<int>(sizeof kRates / sizeof kRates[0]))
        return 9600;
    return kRates[id];
}

// write() may take only part of the buffer: if 6 of 10 bytes go out, the next round starts at
// offset 6 with 4 left. False can therefore come after some bytes were already sent, and a count
// of 0 or less succeeds without writing.
bool serial_write_all(int fd, const uint8_t *bytes, int count) {
    int done = 0;
    while (done < count) {
        const ssize_t n = write(fd, bytes + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<int>(n);
    }
    return true;
}

int serial_open_dev(const char *path) {
    if (path == nullptr)
        return -1;
    const std::string p = fs_path(path);
    // An absent device node gives a quiet -1, with no log line.
    if (access(p.c_str(), F_OK) != 0)
        return -1;
    // O_NOCTTY keeps the tty from becoming the process's controlling terminal. Speed and framing
    // stay as they were until the caller runs serial_set_opt.
    return open(p.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
}

int serial_open_by_type(int port) {
    const char *dev = port_device(port);
    return dev != nullptr ? serial_open_dev(dev) : -1;
}

// Changes are gathered in a local copy and reach the port in the single tcsetattr at the end, so a
// value refused with -1 on the way leaves the port's settings untouched.
int serial_set_opt(int fd, int speed, int data_bits, char parity, int stop_bits, char flow) {
    struct termios t {};
    if (tcgetattr(fd, &t) != 0) {
        LOGE("tcgetattr failed\n");
        return -1;
    }
    speed_t rate;
    if (!speed_flag(speed, &rate)) {
        LOGE("Baud rate not supported\n");
        return -1;
    }
    cfsetispeed(&t, rate);
    cfsetospeed(&t, rate);

    // The size is a multi-bit field, so it must be cleared before a CSx value is ORed in;
    // otherwise asking for 7 bits on a port set to 8 would still give 8.
    t.c_cflag &= ~CSIZE;
    switch (data_bits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    case 8: t.c_cflag |= CS8; break;
    default: LOGE("Data bits not supported\n"); return -1;
    }

    switch (parity) {
    case 'E':
    case 'e':
        t.c_cflag |= PARENB;
        t.c_cflag &= ~PARODD;
        // ISTRIP drops the top bit of each received byte, so with parity on 0x81 is read as 0x01.
        t.c_iflag |= INPCK | ISTRIP;
        break;
    case 'N':
    case 'n':
        t.c_cflag &= ~PARENB;
        t.c_iflag &= ~INPCK;
        break;
    case 'O':
    case 'o':
        t.c_cflag |= PARENB | PARODD;
        t.c_iflag |= INPCK | ISTRIP;
        break;
    default: LOGE("Parity not supported\n"); return -1;
    }

    switch (stop_bits) {
    case 1: t.c_cflag &= ~CSTOPB; break;
    case 2: t.c_cflag |= CSTOPB; break;
    default: LOGE("Stop bits not supported\n"); break;
    }

    switch (flow) {
    case 'H':
    case 'h':
        t.c_cflag |= CRTSCTS;
        t.c_iflag &= ~(IXON | IXOFF | IXANY);
        break;
    case 'N':
    case 'n':
        t.c_cflag &= ~CRTSCTS;
        t.c_iflag &= ~(IXON | IXOFF | IXANY);
        break;
    case 'S':
    case 's':
        t.c_cflag &= ~CRTSCTS;
        t.c_iflag |= IXON | IXOFF | IXANY;
        break;
    default: LOGE("Flow control parameter error\n"); return -1;
    }

    t.c_cflag |= CLOCAL | CREAD;
    // Raw bytes from here on: ICRNL would turn a received 0x0D into 0x0A, OPOST could alter
    // output, ICANON would hold input back until a line end, and ISIG would make a signal out of
    // bytes such as 0x03.
    t.c_iflag &= ~ICRNL;
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ICANON | ECHO | ECHOE | ISIG);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 1;

    // Discards input that arrived under the old settings, which could be misread under the new
    // ones.
    tcflush(fd, TCIFLUSH);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        LOGE("tcsetattr failed\n");
        return -1;
    }
    return 0;
}

// Modes 0 and 2 drive the same levels, as do 1 and 3; other values leave the lines alone.
void serial_select_mode(int mode) {
    int a, b;
    switch (mode) {
    case 0:
    case 2: a = 1, b = 0; break;
    case 1:
    case 3: a = 0, b = 1; break;
    default: return;
    }
    gpio_set_value(g_line_a.load(), a);
    gpio_set_value(g_line_b.load(), b);
}

void serial_mode_gpio_init() {
    const int pid = board_product_id();
    if (port_id_in(pid, {1, 29, 30, 31, 33, 34, 36, 39}))
        return;
    int a = 99, b = 100;
    if (pid == kKeyboardProductId)
        a = 295, b = 296;
    else if (port_id_in(pid, {27, 28, 32}))
        a = 100, b = 96;
    g_line_a.store(a);
    g_line_b.store(b);
    gpio_request(a, "out");
    gpio_request(b, "out");
    if (pid == kKeyboardProductId)
        serial_select_mode(2);
}

// Tells only that the device node exists; opening it may still fail.
bool has_usb_serial() { return access(fs_path(kUsbSerial).c_str(), F_OK) == 0; }

// Accepts the -1 of a failed open; descriptor 0 also counts as not open.
void serial_fd_close(int fd) {
    if (fd > 0)
        close(fd);
}

int fd_close_logged(int fd) {
    const int r = close(fd);
    if (r < 0) {
        LOGE("close fd:%d failed\n", fd);
        return r;
    }
    return 0;
}

namespace {

// Works in two rounds, speed first and then framing, each with its own tcsetattr. A framing value
// refused in the second round returns false with the new speed already in force.
bool uart_setup(int fd, int speed, int data_bits, int stop_bits, char parity) {
    struct termios t {};
    if (tcgetattr(fd, &t) != 0) {
        LOGE("tcsetattr fail\n");
        return false;
    }
    static const struct {
        int rate;
        speed_t flag;
    } kRates[] = {{115200, B115200}, {38400, B38400}, {19200, B19200}, {9600, B9600},
                  {4800, B4800},     {2400, B2400},   {1200, B1200}};
    bool matched = false;
    for (const auto &r : kRates) {
        if (r.rate != speed)
            continue;
        matched = true;
        tcflush(fd, TCIOFLUSH);
        cfsetispeed(&t, r.flag);
        cfsetospeed(&t, r.flag);
        if (tcsetattr(fd, TCSANOW, &t) != 0) {
            LOGE("tcsetattr fail\n");
            return false;
        }
        // Flushed a second time because bytes caught during the rate change may be garbled.
        tcflush(fd, TCIOFLUSH);
        break;
    }
    if (!matched)
        return false;

    // Reads the settings back so that the framing is built on what the driver actually took over.
    if (tcgetattr(fd, &t) != 0) {
        LOGE("tcsetattr fail\n");
        return false;
    }
    t.c_cflag &= ~CSIZE;
    switch (data_bits) {
    case 7: t.c_cflag |= CS7; break;
    case 8: t.c_cflag |= CS8; break;
    default: LOGE("Unsupported data size\n"); return false;
    }
    switch (parity) {
    case 'E':
    case 'e':
        t.c_cflag |= PARENB;
        t.c_cflag &= ~PARODD;
        t.c_iflag |= INPCK;
        break;
    case 'N':
    case 'n':
        t.c_cflag &= ~PARENB;
        t.c_iflag &= ~INPCK;
        break;
    case 'O':
    case 'o':
        t.c_cflag |= PARENB | PARODD;
        t.c_iflag |= INPCK;
        break;
    case 'S':
    case 's': t.c_cflag &= ~PARENB; break;
    default: LOGE("Unsupported parity\n"); return false;
    }
    switch (stop_bits) {
    case 1: t.c_cflag &= ~CSTOPB; break;
    case 2: t.c_cflag |= CSTOPB; break;
    default: LOGE("Unsupported stop bits\n"); return false;
    }
    t.c_cflag &= ~CRTSCTS;
    t.c_cflag |= CLOCAL | CREAD;
    t.c_lflag &= ~(ISIG | ICANON | ECHO | ECHOE);
    t.c_iflag &= ~(ICRNL | IXON);
    t.c_oflag &= ~OPOST;
    tcflush(fd, TCIFLUSH);
    t.c_cc[VTIME] = 0;
    // Matters only once a caller makes the descriptor blocking: while O_NONBLOCK is set, a read
    // without data returns at once.
    t.c_cc[VMIN] = 1;
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        LOGE("tcsetattr fail\n");
        return false;
    }
    return true;
}

} // namespace

// Returns a descriptor ready for use, which the caller must close. If set-up fails, it is closed
// here and -1 returned, so nothing leaks.
int uart_open_nonblock(const char *path, int speed, int data_bits, int stop_bits, char parity) {
    if (path == nullptr)
        return -1;
    const int fd = open(fs_path(path).c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        LOGE("open fail\r");
        return -1;
    }
    if (!uart_setup(fd, speed, data_bits, stop_bits, parity)) {
        LOGE("uart_set fail\r");
        close(fd);
        return -1;
    }
    return fd;
}
