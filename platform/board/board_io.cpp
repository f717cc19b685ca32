// The board access seam. With no board running every call is the system
// call. With one, a path inside its root that a model owns opens a reserved
// descriptor (an O_PATH descriptor of the root, so its number can never
// clash with a real file) recorded in the table below, and every later call
// on that descriptor goes to the model. Other files under /sys and /proc are
// real files of the root that behave as attributes: a write replaces the
// whole value.
#include "board_io.h"
#include "board_sim_internal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/rtc.h>
#include <linux/spi/spidev.h>
#include <sstream>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace boardsim;

namespace {

// What the kernel allows: the largest plain i2c-dev read or write and
// I2C_RDWR message, the most messages in one I2C_RDWR, spidev's buffer.
constexpr size_t kI2cMaxLen = 8192;
constexpr unsigned kI2cMaxMsgs = 42;
constexpr size_t kSpiBufSize = 4096;

// RealAttr marks a real file of the root whose writes must replace the whole value; the other
// kinds are answered by a model or, for Proc, from a snapshot. A plain real file has no kind
// because it gets no table entry, so a failed lookup means "use the system call".
enum class Kind { Attr, RealAttr, Proc, Rtc, BatteryRtc, I2c, Spi, Power };

// What one modelled or attribute descriptor remembers between calls. The fields above the mutex
// are filled in before the entry goes into the table and do not change afterwards, so they are
// read without a lock.
struct OpenFile {
    Kind kind;
    std::shared_ptr<Board> board;
    std::string dev;
    // Kept here because the reserved descriptor is opened with O_PATH and cannot carry the
    // caller's access mode; read, write and the clock's set check this value themselves.
    int acc = O_RDWR;
    int bus = 0;
    int cs = 0;

    std::mutex mu; // guards what follows
    // The attribute text of the last fresh read, or the /proc/stat snapshot taken at the open.
    std::string content;
    // False until content has been loaded. Without it, a descriptor that was first written or
    // seeked, and so has a non-zero off, would read from an empty text.
    bool have = false;
    off_t off = 0;
    // The address set by I2C_SLAVE or I2C_SLAVE_FORCE, used by plain reads, plain writes and
    // I2C_SMBUS. I2C_RDWR messages carry their own.
    int addr = 0;
};

// The descriptor table, left alive at exit like the board itself.
struct Table {
    // Guards the map only. It is released before any model runs, so a slow transfer on one
    // descriptor does not hold up opens and closes of others.
    std::mutex mu;
    std::map<int, std::shared_ptr<OpenFile>> files;
};
Table &T() {
    static Table *t = new Table;
    return *t;
}

// Hands out a shared reference, so a call already under way keeps its OpenFile alive even if
// another thread closes the descriptor and erases the entry.
std::shared_ptr<OpenFile> lookup(int fd) {
    std::lock_guard<std::mutex> lk(T().mu);
    auto it = T().files.find(fd);
    return it == T().files.end() ? nullptr : it->second;
}

int fail(int err) {
    errno = err;
    return -1;
}

bool starts_with(const std::string &s, const char *p) { return s.compare(0, std::strlen(p), p) == 0; }

// The limit of five digits keeps the std::stoi calls in owner() in range: the largest accepted
// number is 99999. An empty string is refused, so "/dev/i2c-" with no number is not a bus node.
bool all_digits(const std::string &s) {
    return !s.empty() && s.size() < 6 && s.find_first_not_of("0123456789") == std::string::npos;
}

// Which model owns a device path; bus and chip select for the bus nodes.
bool owner(const std::string &dev, Kind *k, int *bus, int *cs) {
    if (dev == "/proc/stat") {
        *k = Kind::Proc;
        return true;
    }
    if (dev == "/dev/hym8563") {
        *k = Kind::Rtc;
        return true;
    }
    if (dev == "/dev/axp233_misc_device") {
        *k = Kind::Power;
        return true;
    }
    if (dev == "/dev/rtc0") {
        *k = Kind::BatteryRtc;
        return true;
    }
    if (starts_with(dev, "/dev/i2c-") && all_digits(dev.substr(9))) {
        *k = Kind::I2c;
        *bus = std::stoi(dev.substr(9));
        return true;
    }
    if (starts_with(dev, "/dev/spidev")) {
        // For "/dev/spidev1.0" the rest is "1.0", which gives bus 1 and chip select 0. Without a
        // dot, or with anything but digits on either side of it, the path is left to the real
        // files of the root.
        std::string rest = dev.substr(11);
        auto dot = rest.find('.');
        if (dot != std::string::npos && all_digits(rest.substr(0, dot)) && all_digits(rest.substr(dot + 1))) {
            *k = Kind::Spi;
            *bus = std::stoi(rest.substr(0, dot));
            *cs = std::stoi(rest.substr(dot + 1));
            return true;
        }
        return false;
    }
    // GPIO and PWM own their whole subtree, while the others match by exact name. The slash in the
    // prefix keeps a sibling such as "/sys/class/gpiofoo" out. A /sys path that matches nothing
    // here is opened as a real attribute by bio_open().
    if (dev == "/sys/class/gpio" || starts_with(dev, "/sys/class/gpio/") || dev == "/sys/class/pwm" ||
        starts_with(dev, "/sys/class/pwm/") || dev == "/sys/devices/virtual/thermal/thermal_zone0/temp" ||
        dev == "/sys/devices/virtual/thermal/thermal_zone1/temp" ||
        dev == "/sys/devices/platform/soc/usbc0/otg_role" || dev == "/sys/devices/platform/soc/usbc0/usb_host" ||
        dev == "/sys/devices/platform/soc/usbc0/usb_device" ||
        dev == "/sys/class/power_supply/cw2017-bat/capacity" || dev == "/sys/class/power_supply/cw2017-bat/temp") {
        *k = Kind::Attr;
        return true;
    }
    return false;
}

// 0 when the node is on the board, else ENOENT.
int node_exists(Board &b, Kind k, const std::string &dev, int bus, int cs) {
    // The kinds without a case, such as Proc and Rtc, are present on every board. The result is an
    // errno value for fail(), not a -1 return.
    switch (k) {
    case Kind::Attr:
        return b.attr_exists(dev);
    case Kind::I2c:
        return b.i2c_fitted(bus) ? 0 : ENOENT;
    case Kind::Spi:
        return b.spi_fitted(bus, cs) ? 0 : ENOENT;
    case Kind::BatteryRtc:
        return b.desc.rtc_fitted ? 0 : ENOENT;
    case Kind::Power:
        return power_axp233_fitted() ? 0 : ENOENT;
    default:
        return 0;
    }
}

// Opens a real file and brings the table into line with it. With attr false no entry is left, so
// later calls on the number go straight to the system; with attr true the entry exists only to
// make bio_write() replace the value.
int real_open(const char *path, int flags, mode_t mode, bool attr, const std::shared_ptr<Board> &b) {
    int fd = ::open(path, flags | O_CLOEXEC, mode);
    if (fd < 0)
        return fd;
    std::lock_guard<std::mutex> lk(T().mu);
    // A number closed behind the seam's back may come back as a real file.
    T().files.erase(fd);
    if (attr) {
        auto f = std::make_shared<OpenFile>();
        f->kind = Kind::RealAttr;
        f->board = b;
        T().files[fd] = f;
    }
    return fd;
}

int slave(OpenFile &f) {
    std::lock_guard<std::mutex> lk(f.mu);
    return f.addr;
}

// The caller holds f.mu, since this moves the shared offset. With 5 bytes of content and off at 3,
// a request for 10 copies 2 and leaves off at 5, and the next call returns 0 as end of file. An
// offset seeked past the end also gives 0.
ssize_t copy_out(OpenFile &f, void *buf, size_t count) {
    if (f.off >= off_t(f.content.size()))
        return 0;
    size_t n = std::min(count, f.content.size() - size_t(f.off));
    std::memcpy(buf, f.content.data() + f.off, n);
    f.off += off_t(n);
    return ssize_t(n);
}

// Turns one SMBus request into one or two plain I2C messages, runs them as a single transfer, then
// copies read data back into the caller's record. The caller's data is left untouched when the
// transfer fails.
int i2c_smbus(OpenFile &f, int addr, i2c_smbus_ioctl_data *req) {
    if (!req || req->read_write > 1)
        return fail(EINVAL);
    const bool rd = req->read_write == I2C_SMBUS_READ;
    i2c_smbus_data *data = req->data;
    if (req->size != I2C_SMBUS_QUICK && !data)
        return fail(EINVAL);
    // The command byte comes first and the data follows it, so one buffer can be sent as one
    // message. It has room for the command and the largest block of 32 bytes.
    uint8_t cmd[1 + I2C_SMBUS_BLOCK_MAX] = {req->command};
    uint8_t in[I2C_SMBUS_BLOCK_MAX] = {};
    Board::I2cMsg msgs[2];
    size_t n = 0;
    switch (req->size) {
    case I2C_SMBUS_QUICK:
        // A quick command carries no bytes; the direction bit is its whole content, which is why
        // it alone may come without a data pointer.
        msgs[n++] = {addr, rd, in, 0};
        break;
    case I2C_SMBUS_BYTE:
        if (rd)
            msgs[n++] = {addr, true, in, 1};
        else
            msgs[n++] = {addr, false, cmd, 1};
        break;
    case I2C_SMBUS_BYTE_DATA:
        // A read sends the command and then reads one byte in a second message. A write sends two
        // bytes from cmd; the message points at that buffer, so the data byte stored in cmd[1]
        // just after still goes out.
        msgs[n++] = {addr, false, cmd, rd ? 1u : 2u};
        if (rd)
            msgs[n++] = {addr, true, in, 1};
        else
            cmd[1] = data->byte;
        break;
    case I2C_SMBUS_I2C_BLOCK_BROKEN:
    case I2C_SMBUS_I2C_BLOCK_DATA: {
        // The old block read always asks for a full block, whatever the
        // caller left in block[0]; the newer one reads block[0] bytes.
        size_t len = rd && req->size == I2C_SMBUS_I2C_BLOCK_BROKEN ? I2C_SMBUS_BLOCK_MAX : data->block[0];
        // Both local buffers hold at most 32 data bytes, so this must come before the copy and
        // before the read message is built.
        if (len > I2C_SMBUS_BLOCK_MAX)
            return fail(EINVAL);
        if (rd) {
            msgs[n++] = {addr, false, cmd, 1};
            msgs[n++] = {addr, true, in, len};
        } else {
            // block[0] is the length and is not sent. A write of command 0x10 with block {3, a, b,
            // c} goes out as the 4 bytes 0x10, a, b, c.
            std::memcpy(cmd + 1, data->block + 1, len);
            msgs[n++] = {addr, false, cmd, 1 + len};
        }
        break;
    }
    default:
        return fail(EINVAL);
    }
    int err = f.board->i2c_transfer(f.bus, msgs, n);
    if (err)
        return fail(err);
    if (rd && req->size == I2C_SMBUS_BYTE)
        data->byte = in[0];
    else if (rd && req->size == I2C_SMBUS_BYTE_DATA)
        data->byte = in[0];
    else if (rd && (req->size == I2C_SMBUS_I2C_BLOCK_BROKEN || req->size == I2C_SMBUS_I2C_BLOCK_DATA)) {
        // msgs[0] was the command and msgs[1] the read, so the length comes from the second. The
        // data starts at block[1], after the count.
        data->block[0] = uint8_t(msgs[1].len);
        std::memcpy(data->block + 1, in, msgs[1].len);
    }
    return 0;
}

int i2c_rdwr(OpenFile &f, i2c_rdwr_ioctl_data *req) {
    if (!req || !req->msgs || req->nmsgs > kI2cMaxMsgs)
        return fail(EINVAL);
    std::vector<Board::I2cMsg> msgs;
    // Every message is checked before the first one reaches the bus, so a bad entry fails the
    // whole request with nothing transferred. The caller's buffers are used in place, and read
    // data lands in them directly.
    for (unsigned i = 0; i < req->nmsgs; ++i) {
        const i2c_msg &m = req->msgs[i];
        if (m.len > kI2cMaxLen || (m.flags & I2C_M_TEN) || m.addr > 0x7f)
            return fail(EINVAL);
        if (m.len && !m.buf)
            return fail(EFAULT);
        msgs.push_back({m.addr, (m.flags & I2C_M_RD) != 0, m.buf, m.len});
    }
    int err = f.board->i2c_transfer(f.bus, msgs.data(), msgs.size());
    // Success is the number of messages, not of bytes.
    return err ? fail(err) : int(req->nmsgs);
}

// "mode=0x%02x bits=%u speed=%u tx=" of a transfer's trace line, written
// without the formatter: a panel makes one a byte.
std::string xfer_head(uint32_t mode, unsigned bits, unsigned speed) {
    static const char digits[] = "0123456789abcdef";
    // The longest result is 52 characters: 24 of fixed text, 8 hex digits and two decimal numbers
    // of 10 digits each. Adding a field here means checking that sum again.
    char buf[64];
    char *p = buf;
    auto put = [&p](const char *t) {
        while (*t)
            *p++ = *t++;
    };
    auto put_dec = [&p](unsigned v) {
        char tmp[12];
        int k = 0;
        // Digits come out lowest first and are then copied in reverse. The loop runs at least
        // once, so 0 is written as "0" and not as nothing.
        do {
            tmp[k++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        while (k)
            *p++ = tmp[--k];
    };
    put("mode=0x");
    // %02x: at least two digits, more for a larger value.
    char hex[8];
    int k = 0;
    uint32_t m = mode;
    do {
        hex[k++] = digits[m & 15];
        m >>= 4;
    } while (m);
    // Mode 3 gives the single digit "3", which is padded and reversed into "03"; mode 0x123
    // already has three digits and stays as it is.
    if (k < 2)
        hex[k++] = '0';
    while (k)
        *p++ = hex[--k];
    put(" bits=");
    put_dec(bits);
    put(" speed=");
    put_dec(speed);
    put(" tx=");
    return std::string(buf, size_t(p - buf));
}

std::string spi_name(int bus, int cs) { return "spi" + std::to_string(bus) + "." + std::to_string(cs); }

// Handles a transfer request first and the set-up requests after it. Both look the node up again
// under the board's lock and fail with ENODEV if it is gone.
int spi_ioctl(OpenFile &f, unsigned long request, unsigned long arg) {
    Board &b = *f.board;
    const std::string model = spi_name(f.bus, f.cs);
    // SPI_IOC_MESSAGE(n) carries the byte size of its transfer array in the request number, so it
    // differs for each n and cannot be a switch case. With 32-byte records, a size of 64 means two
    // transfers.
    if (_IOC_TYPE(request) == SPI_IOC_MAGIC && _IOC_NR(request) == 0 && _IOC_DIR(request) == _IOC_WRITE) {
        size_t size = _IOC_SIZE(request);
        if (size % sizeof(spi_ioc_transfer) != 0)
            return fail(EINVAL);
        size_t n = size / sizeof(spi_ioc_transfer);
        auto *xfers = reinterpret_cast<const spi_ioc_transfer *>(arg);
        if (n && !xfers)
            return fail(EFAULT);
        size_t total = 0;
        for (size_t i = 0; i < n; ++i)
            total += xfers[i].len;
        // The limit applies to the sum over the message, and is checked before anything is sent:
        // two transfers of 3000 bytes fail together with EMSGSIZE.
        if (total > kSpiBufSize)
            return fail(EMSGSIZE);
        SpiNode node;
        {
            std::lock_guard<std::mutex> lk(b.mu);
            auto it = b.spi.find({f.bus, f.cs});
            if (it == b.spi.end())
                return fail(ENODEV);
            // Working on a copy lets the board's lock go before the model runs, and keeps mode,
            // word size and speed the same for the whole message even if another descriptor
            // changes them meanwhile.
            node = it->second;
        }
        // The copy points at the node's own mutex, so messages to the same bus and chip select run
        // one after another, and their transfers do not mix.
        std::lock_guard<std::mutex> xl(*node.xfer_mu);
        // Panels are driven a byte a transfer: short transfers use buffers
        // on the stack, longer ones one pair of buffers for the call.
        uint8_t small_tx[64], small_rx[64];
        std::vector<uint8_t> large_tx, large_rx;
        for (size_t i = 0; i < n; ++i) {
            const spi_ioc_transfer &x = xfers[i];
            uint8_t *tx = small_tx, *rx = small_rx;
            if (x.len > sizeof small_tx) {
                large_tx.assign(x.len, 0);
                large_rx.assign(x.len, 0);
                tx = large_tx.data();
                rx = large_rx.data();
            }
            // A transfer without a send buffer is a pure read, and clocks out zeros.
            if (x.tx_buf && x.len)
                std::memcpy(tx, reinterpret_cast<const void *>(uintptr_t(x.tx_buf)), x.len);
            else
                std::memset(tx, 0, x.len);
            // Clears what an earlier transfer left in the reused buffer, so a node with no device
            // attached reads as zeros.
            std::memset(rx, 0, x.len);
            // A transfer's own word size and speed win over the device's, as
            // on the wire.
            std::string line = xfer_head(node.mode, x.bits_per_word ? x.bits_per_word : node.bits,
                                         x.speed_hz ? x.speed_hz : node.speed);
            append_hex_bytes(line, tx, x.len);
            trace(model, "xfer", std::move(line));
            if (node.dev)
                node.dev->spi_transfer(tx, rx, x.len);
            if (x.rx_buf && x.len)
                std::memcpy(reinterpret_cast<void *>(uintptr_t(x.rx_buf)), rx, x.len);
        }
        return int(total);
    }
    if (!arg)
        return fail(EFAULT);
    // Filled in under the lock and traced after it is released. The read requests return from
    // inside the switch and are not traced.
    std::string key, value;
    {
        std::lock_guard<std::mutex> lk(b.mu);
        auto it = b.spi.find({f.bus, f.cs});
        if (it == b.spi.end())
            return fail(ENODEV);
        SpiNode &s = it->second;
        char text[16];
        switch (request) {
        case SPI_IOC_RD_MODE:
            *reinterpret_cast<uint8_t *>(arg) = uint8_t(s.mode);
            return 0;
        case SPI_IOC_RD_MODE32:
            *reinterpret_cast<uint32_t *>(arg) = s.mode;
            return 0;
        case SPI_IOC_RD_BITS_PER_WORD:
            *reinterpret_cast<uint8_t *>(arg) = s.bits;
            return 0;
        case SPI_IOC_RD_MAX_SPEED_HZ:
            *reinterpret_cast<uint32_t *>(arg) = s.speed;
            return 0;
        case SPI_IOC_WR_MODE:
        case SPI_IOC_WR_MODE32:
            // The 8-bit request replaces only the low byte: with a mode of 0x1203, writing 0x01
            // gives 0x1201. The 32-bit one replaces the whole value.
            if (request == SPI_IOC_WR_MODE)
                s.mode = (s.mode & ~0xffu) | *reinterpret_cast<const uint8_t *>(arg);
            else
                s.mode = *reinterpret_cast<const uint32_t *>(arg);
            std::snprintf(text, sizeof text, "0x%02x", unsigned(s.mode));
            key = "mode";
            value = text;
            break;
        case SPI_IOC_WR_BITS_PER_WORD: {
            uint8_t bits = *reinterpret_cast<const uint8_t *>(arg);
            if (bits > 32)
                return fail(EINVAL);
            // 0 stands for the usual 8.
            s.bits = bits ? bits : 8;
            key = "bits";
            // Traces the value as requested, so a request of 0 is traced as "0" although the node
            // now holds 8.
            value = std::to_string(bits);
            break;
        }
        case SPI_IOC_WR_MAX_SPEED_HZ:
            s.speed = *reinterpret_cast<const uint32_t *>(arg);
            key = "speed";
            value = std::to_string(s.speed);
            break;
        default:
            return fail(ENOTTY);
        }
    }
    trace(model, key, value);
    return 0;
}

// The battery clock: RTC_RD_TIME and RTC_SET_TIME with the kernel's record,
// which holds UTC; a set needs a descriptor open for writing, as the
// driver's does.
int rtc_ioctl(OpenFile &f, unsigned long request, unsigned long arg) {
    if (request != RTC_RD_TIME && request != RTC_SET_TIME)
        return fail(ENOTTY);
    auto *rt = reinterpret_cast<struct rtc_time *>(arg);
    if (!rt)
        return fail(EFAULT);
    char text[16];
    std::snprintf(text, sizeof text, "0x%lx", request);
    // Traced before the access and range checks, so a set that is then refused still shows in the
    // trace.
    trace("rtc", "ioctl", text);
    if (request == RTC_RD_TIME) {
        int64_t utc = 0;
        if (!rtc_utc_now(*f.board, &utc))
            return fail(EIO);
        const time_t t = time_t(utc);
        struct tm tm {};
        if (!gmtime_r(&t, &tm))
            return fail(EIO);
        *rt = {};
        // The record was zeroed first, so the field not copied here, tm_isdst, reads as 0, which
        // fits UTC.
        rt->tm_sec = tm.tm_sec;
        rt->tm_min = tm.tm_min;
        rt->tm_hour = tm.tm_hour;
        rt->tm_mday = tm.tm_mday;
        rt->tm_mon = tm.tm_mon;
        rt->tm_year = tm.tm_year;
        rt->tm_wday = tm.tm_wday;
        rt->tm_yday = tm.tm_yday;
        return 0;
    }
    if (f.acc == O_RDONLY)
        return fail(EBADF);
    // The chip holds a calendar date of the years 1970 to 2099, as the
    // driver checks it.
    if (rt->tm_sec < 0 || rt->tm_sec > 59 || rt->tm_min < 0 || rt->tm_min > 59 || rt->tm_hour < 0 ||
        rt->tm_hour > 23 || rt->tm_mday < 1 || rt->tm_mday > 31 || rt->tm_mon < 0 || rt->tm_mon > 11 ||
        rt->tm_year < 70 || rt->tm_year > 199)
        return fail(EINVAL);
    struct tm tm {};
    tm.tm_sec = rt->tm_sec;
    tm.tm_min = rt->tm_min;
    tm.tm_hour = rt->tm_hour;
    tm.tm_mday = rt->tm_mday;
    tm.tm_mon = rt->tm_mon;
    tm.tm_year = rt->tm_year;
    // timegm() takes the fields as UTC, so the process's time zone has no effect. Years count from
    // 1900: 124 is 2024.
    const time_t utc = timegm(&tm);
    // -1 would also be the last second of 1969, but the year check above has ruled that out, so
    // here it can only mean failure.
    if (utc == time_t(-1))
        return fail(EINVAL);
    int err = rtc_utc_set(*f.board, int64_t(utc));
    return err ? fail(err) : 0;
}

} // namespace

int bio_open(const char *path, int flags, mode_t mode) {
    // Must come before current_board(), or the first call of the process could find no board.
    ensure_started();
    auto b = current_board();
    std::string dev;
    Kind k = Kind::Attr;
    int bus = 0, cs = 0;
    if (!b || !device_path(*b, path, &dev))
        return real_open(path, flags, mode, false, nullptr);
    // From here on dev, the path as the device knows it, selects the behaviour, while real files
    // are still opened by the caller's own path.
    if (!owner(dev, &k, &bus, &cs))
        return real_open(path, flags, mode, starts_with(dev, "/sys/") || starts_with(dev, "/proc/"), b);
    if (int err = node_exists(*b, k, dev, bus, cs))
        return fail(err);
    auto f = std::make_shared<OpenFile>();
    f->kind = k;
    f->board = b;
    f->dev = dev;
    f->acc = flags & O_ACCMODE;
    f->bus = bus;
    f->cs = cs;
    if (k == Kind::Proc) {
        // The host's own counters, as they stand at the open.
        std::ifstream in("/proc/stat");
        std::stringstream ss;
        ss << in.rdbuf();
        f->content = ss.str();
        f->have = true;
    }
    // Opened last, once the node is known to exist and the record is complete, so no earlier
    // failure leaves a descriptor to close.
    int fd = ::open(b->root_real.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return fd;
    std::lock_guard<std::mutex> lk(T().mu);
    // Assigning also replaces a stale entry left under the same number.
    T().files[fd] = f;
    return fd;
}

int bio_close(int fd) {
    {
        std::lock_guard<std::mutex> lk(T().mu);
        // The entry must go before the descriptor is closed. In the other order another thread
        // could be given the same number in between, and its new entry would be erased.
        T().files.erase(fd);
    }
    return ::close(fd);
}

ssize_t bio_read(int fd, void *buf, size_t count) {
    auto f = lookup(fd);
    if (!f || f->kind == Kind::RealAttr)
        return ::read(fd, buf, count);
    if (f->acc == O_WRONLY)
        return fail(EBADF);
    if (f->kind == Kind::I2c) {
        // The device model runs without the descriptor's lock held.
        Board::I2cMsg m{slave(*f), true, static_cast<uint8_t *>(buf), std::min(count, kI2cMaxLen)};
        int err = f->board->i2c_transfer(f->bus, &m, 1);
        return err ? fail(err) : ssize_t(m.len);
    }
    if (f->kind == Kind::Power)
        return power_axp233_read(static_cast<uint8_t *>(buf), count);
    // Held over the model's read as well as the copy, so two threads reading one descriptor do not
    // replace the text or move the offset under each other.
    std::lock_guard<std::mutex> lk(f->mu);
    switch (f->kind) {
    case Kind::Attr:
        // An attribute is produced afresh by a read from its start, and the
        // reads after it go on through that same text.
        if (f->off == 0 || !f->have) {
            if (int err = f->board->attr_read(f->dev, &f->content))
                return fail(err);
            f->have = true;
        }
        return copy_out(*f, buf, count);
    case Kind::Proc:
        return copy_out(*f, buf, count);
    default:
        return fail(EINVAL);
    }
}

ssize_t bio_write(int fd, const void *buf, size_t count) {
    auto f = lookup(fd);
    if (!f)
        return ::write(fd, buf, count);
    if (f->kind == Kind::RealAttr) {
        // An attribute takes a whole new value at every write.
        if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) < 0)
            return -1;
        return ::write(fd, buf, count);
    }
    if (f->acc == O_RDONLY)
        return fail(EBADF);
    if (f->kind == Kind::I2c) {
        Board::I2cMsg m{slave(*f), false, static_cast<uint8_t *>(const_cast<void *>(buf)), std::min(count, kI2cMaxLen)};
        int err = f->board->i2c_transfer(f->bus, &m, 1);
        return err ? fail(err) : ssize_t(m.len);
    }
    if (f->kind == Kind::Power)
        return power_axp233_write(static_cast<const uint8_t *>(buf), count);
    std::lock_guard<std::mutex> lk(f->mu);
    switch (f->kind) {
    case Kind::Attr: {
        // The model receives exactly the bytes of this one write as the new value, whatever the
        // offset is.
        if (int err = f->board->attr_write(f->dev, std::string(static_cast<const char *>(buf), count)))
            return fail(err);
        // The offset moves as in a file, so reading a fresh value after a write takes a seek back
        // to the start first.
        f->off += off_t(count);
        return ssize_t(count);
    }
    case Kind::Proc:
        return fail(EIO);
    default:
        return fail(EINVAL);
    }
}

off_t bio_lseek(int fd, off_t offset, int whence) {
    auto f = lookup(fd);
    if (!f || f->kind == Kind::RealAttr)
        return ::lseek(fd, offset, whence);
    // Buses, clocks and the power chip have no position to move.
    if (f->kind != Kind::Attr && f->kind != Kind::Proc)
        return fail(ESPIPE);
    std::lock_guard<std::mutex> lk(f->mu);
    off_t base = 0;
    if (whence == SEEK_CUR)
        base = f->off;
    else if (whence == SEEK_END)
        base = off_t(f->content.size());
    else if (whence != SEEK_SET)
        return fail(EINVAL);
    if (base + offset < 0)
        return fail(EINVAL);
    // A position past the end is accepted; copy_out() then reports end of file. Going back to 0 is
    // what makes the next read of an attribute ask its model again.
    f->off = base + offset;
    return f->off;
}

int bio_ioctl(int fd, unsigned long request, unsigned long arg) {
    auto f = lookup(fd);
    if (!f || f->kind == Kind::RealAttr)
        return ::ioctl(fd, request, arg);
    switch (f->kind) {
    case Kind::Rtc: {
        if (request != 0x7001 && request != 0x7002)
            return fail(EINVAL);
        {
            // The flag belongs to the board and is shared by all descriptors, so it takes the
            // board's lock and not the descriptor's. 0x7001 sets it and 0x7002 clears it.
            std::lock_guard<std::mutex> lk(f->board->mu);
            f->board->rtc_clkout = request == 0x7001;
        }
        char text[16];
        std::snprintf(text, sizeof text, "0x%lx", request);
        trace("rtc", "ioctl", text);
        return 0;
    }
    case Kind::BatteryRtc:
        return rtc_ioctl(*f, request, arg);
    case Kind::I2c: {
        int addr;
        {
            std::lock_guard<std::mutex> lk(f->mu);
            if (request == I2C_SLAVE || request == I2C_SLAVE_FORCE) {
                // The argument is the address itself, not a pointer. Only its range is checked
                // here; whether a device answers shows at the transfer.
                if (arg > 0x7f)
                    return fail(EINVAL);
                f->addr = int(arg);
                return 0;
            }
            // The board's adapters have 7-bit addresses only.
            if (request == I2C_TENBIT)
                return arg == 0 ? 0 : fail(EOPNOTSUPP);
            // Copied out so that the transfer below runs without the descriptor's lock, as in
            // bio_read().
            addr = f->addr;
        }
        if (request == I2C_SMBUS)
            return i2c_smbus(*f, addr, reinterpret_cast<i2c_smbus_ioctl_data *>(arg));
        if (request == I2C_RDWR)
            return i2c_rdwr(*f, reinterpret_cast<i2c_rdwr_ioctl_data *>(arg));
        return fail(ENOTTY);
    }
    case Kind::Spi:
        return spi_ioctl(*f, request, arg);
    default:
        return fail(ENOTTY);
    }
}

int bio_access(const char *path, int mode) {
    ensure_started();
    auto b = current_board();
    std::string dev;
    Kind k = Kind::Attr;
    int bus = 0, cs = 0;
    if (!b || !device_path(*b, path, &dev) || !owner(dev, &k, &bus, &cs))
        return ::access(path, mode);
    // A modelled node is judged by its presence alone; mode matters only for paths passed on to
    // the system.
    int err = node_exists(*b, k, dev, bus, cs);
    return err ? fail(err) : 0;
}
