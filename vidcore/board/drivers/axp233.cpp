// The power chip's register layer, the USB-C sink controller and the fuel
// gauge: what the power monitors read and switch. Every access goes through
// the board access seam and every path through fs_path().
#include "../board.h"

#include "board_io.h"
#include "hostroot.h"
#include "log.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <mutex>
#include <string>

namespace {

std::atomic<int> g_axp_fd{-1}; // the module's descriptor of the chip
std::mutex g_pd_mu;            // guards the controller's descriptor
int g_pd_fd = -1;
// The factory charge/discharge mode's power mode (-1 before any).
std::atomic<int> g_power_mode{-1};

// The charge-current table's codes 0..12.
constexpr int kChargeCodes = 13;

// Joins a 12-bit reading from two registers: the first holds the upper eight bits, the low nibble
// of the second the rest. 0xD4 and 0x0D give (212 << 4) | 13 = 3405. If either half cannot be read
// the result is -1, never half a value.
int read12(int fd, int high, int low) {
    const int h = axp233_reg_read_checked(fd, high);
    const int l = axp233_reg_read_checked(fd, low);
    if (h < 0 || l < 0)
        return -1;
    return (h << 4) | (l & 0x0F);
}

// One decimal integer from a sysfs attribute; false when there is none.
bool read_int_attr(const char *device_path, long *value) {
    int fd = bio_open(fs_path(device_path).c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    // The zeroed buffer, filled to at most one byte short, keeps the text terminated for strtol.
    char buf[32] = {};
    const ssize_t n = bio_read(fd, buf, sizeof buf - 1);
    bio_close(fd);
    if (n <= 0)
        return false;
    char *end = nullptr;
    // strtol sets errno only when the number is out of range, so an older error has to be cleared
    // first.
    errno = 0;
    const long v = std::strtol(buf, &end, 10);
    // The number may be followed by the end, a newline or a space: "85\n" gives 85, while "85%" or
    // an empty text is refused.
    if (errno || end == buf || (*end && *end != '\n' && *end != ' '))
        return false;
    *value = v;
    return true;
}

} // namespace

// These values stand until a first successful read, because the status readers leave the structure
// untouched when they fail.
Axp233Status axp233_status_initial() {
    Axp233Status st{};
    st.acin_exist = st.acin_avail = st.vbus_exist = st.vbus_avail = st.vbat_direction = 1;
    st.charge = st.bat_exist = 1;
    return st;
}

int axp233_fd() { return g_axp_fd; }

// Hands back the descriptor it replaces without closing it; that one is then the caller's to deal
// with.
int axp233_fd_set(int fd) { return g_axp_fd.exchange(fd); }

int axp233_open() { return bio_open(fs_path("/dev/axp233_misc_device").c_str(), O_RDWR); }

// Leaves the shared descriptor variable alone, so whoever closes the shared one must also reset it
// with axp233_fd_set(-1).
void axp233_fd_close(int fd) {
    if (fd >= 0)
        bio_close(fd);
}

int axp233_reg_read(int fd, int reg) {
    // The buffer works both ways: byte 0 carries the register number into the read, and the value
    // is taken from byte 1.
    uint8_t buf[2] = {uint8_t(reg), 0};
    if (bio_read(fd, buf, 2) != 2) {
        printf("Failed to read from device: %s\n", strerror(errno));
        return -1;
    }
    return buf[1];
}

// A negative descriptor reads as 0 rather than as an error. The callers' checks for a negative
// result therefore catch failed transfers, not a chip that was never opened.
int axp233_reg_read_checked(int fd, int reg) { return fd < 0 ? 0 : axp233_reg_read(fd, reg); }

int axp233_reg_write(int fd, int reg, int value) {
    if (fd < 0)
        return -1;
    const uint8_t buf[2] = {uint8_t(reg), uint8_t(value)};
    if (bio_write(fd, buf, 2) != 2) {
        printf("Failed to write to device: %s\n", strerror(errno));
        return -1;
    }
    return 0;
}

// Returns -1 for a missing descriptor or structure and -2 for a failed transfer; the other status
// readers keep the same codes.
int axp233_input_status_read(Axp233Status *st, int fd) {
    if (fd == -1 || !st)
        return -1;
    const int r = axp233_reg_read_checked(fd, 0x00);
    if (r < 0)
        return -2;
    st->acin_exist = (r >> 7) & 1;
    st->acin_avail = (r >> 6) & 1;
    st->vbus_exist = (r >> 5) & 1;
    st->vbus_avail = (r >> 4) & 1;
    st->vbat_direction = (r >> 2) & 1;
    return 0;
}

int axp233_charge_status_read(Axp233Status *st, int fd) {
    if (fd == -1 || !st)
        return -1;
    const int r = axp233_reg_read_checked(fd, 0x01);
    if (r < 0)
        return -2;
    st->charge = (r >> 6) & 1;
    st->bat_exist = (r >> 5) & 1;
    return 0;
}

int axp233_irq5_read(Axp233Status *st, int fd) {
    if (fd == -1 || !st)
        return -1;
    const int r = axp233_reg_read_checked(fd, 0x4C);
    if (r < 0)
        return -2;
    int *bits[8] = {&st->irq5_bit7, &st->irq5_bit6, &st->irq5_bit5, &st->irq5_bit4,
                    &st->irq5_bit3, &st->irq5_bit2, &st->irq5_bit1, &st->irq5_bit0};
    // The pointer list runs from bit 7 down to bit 0, so entry i takes bit 7 - i. The two orders
    // must stay matched.
    for (int i = 0; i < 8; ++i)
        *bits[i] = (r >> (7 - i)) & 1;
    return 0;
}

int axp233_battery_read(Axp233Status *st, int fd) {
    if (fd == -1 || !st)
        return -1;
    const int v = read12(fd, 0x78, 0x79);
    const int c = read12(fd, 0x7A, 0x7B);
    const int d = read12(fd, 0x7C, 0x7D);
    // All three pairs are read before any field is stored, so a failure leaves the previous
    // readings complete instead of mixing old and new.
    if (v < 0 || c < 0 || d < 0)
        return -2;
    // One step is 1.1 mV, kept in integer arithmetic: 3405 * 1100 / 1000 gives 3745 mV, the
    // fraction dropped.
    st->battery_mv = v * 1100 / 1000;
    st->charge_ma = c > 0 ? c : 0;
    st->discharge_ma = d > 0 ? d : 0;
    return 0;
}

// Here 0 stands for "no reading", where axp233_battery_read reports a negative code;
// axp233_battery_volts passes that 0 on as 0.0.
int axp233_battery_mv(int fd) {
    if (fd < 0)
        return 0;
    const int v = read12(fd, 0x78, 0x79);
    return v < 0 ? 0 : v * 1100 / 1000;
}

float axp233_battery_volts(int fd) {
    const int mv = axp233_battery_mv(fd);
    return mv > 0 ? float(mv) / 1000.0f : 0.0f;
}

int axp233_capacity_mah(int fd) {
    if (fd < 0)
        return 0;
    const int h = axp233_reg_read(fd, 0xE0);
    const int l = axp233_reg_read(fd, 0xE1);
    if (h < 0 || l < 0)
        return 0;
    // Bit 7 of the high byte is not part of the count and is masked off. The 15-bit rest counts
    // steps of 1.456 mAh, and the added 0.5 rounds: 0x8A and 0x00 give 2560 steps, so 3727 mAh.
    return int(double(((h & 0x7F) << 8) | l) * 1.456 + 0.5);
}

// Read-modify-write of one bit; a register that cannot be read is left
// alone rather than written from a guess.
static void set_bit(int fd, int reg, int bit, int on, bool plain_30) {
    const int before = axp233_reg_read_checked(fd, reg);
    if (before < 0)
        return;
    if (plain_30)
        printf("read axp233 0x30=0x%x\n", before);
    else
        printf("read axp233 0x%x=0x%x\n", reg, before);
    // Only the chosen bit moves: for bit 7, 0x45 becomes 0xC5 when switched on and stays 0x45 when
    // switched off.
    const int value = on ? (before | (1 << bit)) : (before & ~(1 << bit));
    if (plain_30)
        printf("write axp233 0x30=0x%x\n", value);
    else
        printf("write axp233 0x%x=0x%x\n", reg, value);
    axp233_reg_write(fd, reg, value);
    if (!plain_30)
        printf("read axp233 0x%x=0x%x\n", reg, axp233_reg_read_checked(fd, reg));
}

void axp233_charge_enable(int fd, int on) { set_bit(fd, 0x33, 7, on, false); }

void axp233_vbus_path_enable(int fd, int on) { set_bit(fd, 0x30, 7, on, true); }

// Sets the same two bits as power mode 0 but does not record a mode, so axp233_power_mode_get
// keeps its earlier answer.
void axp233_charge_disable(int fd) {
    axp233_charge_enable(fd, 0);
    axp233_vbus_path_enable(fd, 1);
}

void axp233_power_mode_set(int fd, int mode) {
    // Stored before the switch, so a mode outside 0 to 2 is remembered too, although it changes no
    // register.
    g_power_mode = mode;
    switch (mode) {
    case 0:
        axp233_charge_enable(fd, 0);
        axp233_vbus_path_enable(fd, 1);
        break;
    case 1:
        axp233_charge_enable(fd, 1);
        axp233_vbus_path_enable(fd, 1);
        break;
    case 2:
        axp233_charge_enable(fd, 1);
        axp233_vbus_path_enable(fd, 0);
        break;
    default:
        break;
    }
}

int axp233_power_mode_get() { return g_power_mode; }

// Codes 0 to 12 stand for 300 to 2100 mA in steps of 150, and only exact steps match: 900 gives
// code 4, 1000 gives -1.
int axp233_charge_code(int ma) {
    for (int code = 0; code < kChargeCodes; ++code)
        if (300 + 150 * code == ma)
            return code;
    return -1;
}

void axp233_charge_current_set(int fd, int ma) {
    const int reg = axp233_reg_read_checked(fd, 0x33);
    if (reg < 0)
        return;
    printf("read axp233 0x%x=0x%x\n", 0x33, reg);
    const int code = axp233_charge_code(ma);
    if (code < 0) {
        printf("unsupported charge current %d mA\n", ma);
        return;
    }
    // The code fills the low nibble. The high nibble is kept because it holds the charge enable at
    // bit 7: 0xC1 with 900 mA becomes 0xC4.
    const int value = (reg & 0xF0) | code;
    printf("set charge current to %d mA\n", ma);
    printf("write axp233 0x%x=0x%x\n", 0x33, value);
    axp233_reg_write(fd, 0x33, value);
}

void axp233_charge_current_set_nz(int fd, int ma) {
    if (ma != 0)
        axp233_charge_current_set(fd, ma);
}

void axp233_charge_limits_set(int fd, int ma) {
    printf("read axp233 0x%x=0x%x\n", 0x35, axp233_reg_read_checked(fd, 0x35));
    // Code 12 is the top of the table, 300 + 150 * 12 = 2100 mA. It stays in force for 2100 and
    // above and for a current the table lacks.
    int value = 0x0C;
    if (ma < 2100) {
        const int code = axp233_charge_code(ma);
        if (code >= 0)
            value = code;
        else
            printf("unsupported charge current %d mA, using 2100mA\n", ma);
    }
    axp233_reg_write(fd, 0x35, value);
    printf("read axp233 0x%x=0x%x\n", 0x35, axp233_reg_read_checked(fd, 0x35));
    // The calling thread is blocked for this second, even when a current of 0 means that no second
    // write follows.
    board_sleep_ms(1000);
    if (ma != 0)
        axp233_charge_current_set(fd, ma);
}

void axp233_charge_ctrl1_set(int on) {
    const int fd = axp233_fd();
    if (fd < 0)
        return;
    // Overwrites the whole register without reading it, so a current set earlier is lost: both
    // values carry code 1, 450 mA. They differ in bits 7 and 5.
    axp233_reg_write(fd, 0x33, on ? 0xA1 : 0x01);
}

int axp233_chip_init(int fd) {
    if (fd == -1)
        return -1;
    printf("read axp233 0x%x=0x%x\n", 0x34, axp233_reg_read_checked(fd, 0x34));
    axp233_reg_write(fd, 0x34, 0x20);
    printf("read axp233 0x%x=0x%x\n", 0x34, axp233_reg_read_checked(fd, 0x34));
    axp233_reg_write(fd, 0xB8, 0xF0);
    return 0;
}

int axp233_power_off(int fd) {
    if (fd == -1)
        return -1;
    axp233_reg_write(fd, 0x82, 0x00);
    axp233_reg_write(fd, 0xB8, 0xF0);
    axp233_reg_write(fd, 0x32, 0xCB);
    // Like axp233_chip_init, this reports only that the writes were attempted; their results are
    // not passed on.
    return 0;
}

void axp233_apply_low_power_config() {
    int fd = axp233_fd();
    // A descriptor opened here is closed here; the shared one is borrowed and must stay open for
    // its other users.
    const bool own = fd < 0;
    if (own) {
        fd = axp233_open();
        if (fd < 0) {
            LOGE("open_axp233 error,fd=%d\n", fd);
            return;
        }
    }
    // Logs the three registers and tells whether the two to be changed were readable; register
    // 0x80 is only shown and does not count.
    auto show = [fd] {
        const int r10 = axp233_reg_read(fd, 0x10), r12 = axp233_reg_read(fd, 0x12), r80 = axp233_reg_read(fd, 0x80);
        LOGD("REG10H=0x%02x(ALDO2=%d), REG12H=0x%02x(DLDO1=%d,ELDO1=%d), REG80H=0x%02x(DCDC force PWM mask=0x%02x)\n",
             r10 & 0xFF, (r10 >> 7) & 1, r12 & 0xFF, (r12 >> 3) & 1, r12 & 1, r80 & 0xFF, r80 & 0x1F);
        return r10 >= 0 && r12 >= 0;
    };
    if (show()) {
        const int r10 = axp233_reg_read(fd, 0x10), r12 = axp233_reg_read(fd, 0x12);
        // The check matters because a failed read is -1: masked and cut to a byte, it would be
        // written as 0x7F to register 0x10 and set every other bit.
        if (r10 >= 0 && r12 >= 0) {
            axp233_reg_write(fd, 0x10, r10 & ~0x80);
            // Clears bits 3 and 0, logged above as DLDO1 and ELDO1, and keeps the rest: 0x0F
            // becomes 0x06.
            axp233_reg_write(fd, 0x12, r12 & ~0x09);
        }
        show();
    }
    if (own)
        axp233_fd_close(fd);
}

void axp233_reg_dump(int fd) {
    printf("==================== AXP233 Full Register Dump ====================\n");
    printf("Reg    00  01  02  03  04  05  06  07  08  09  0A  0B  0C  0D  0E  0F\n");
    printf("--------------------------------------------------------------------\n");
    for (int row = 0; row < 16; ++row) {
        printf("0x%02X: ", row * 16);
        for (int col = 0; col < 16; ++col) {
            const int v = axp233_reg_read_checked(fd, row * 16 + col);
            // A failed read is shown as 00 to keep the columns aligned, so 00 in the dump may also
            // mean "not readable".
            printf("%02X  ", v < 0 ? 0 : v);
        }
        printf("\n");
    }
    printf("--------------------------------------------------------------------\n");
}

// ---- USB-PD sink controller ----

int pd_i2c_open() {
    // The lock covers both the check and the opening, so two first callers cannot each open the
    // bus and lose a descriptor.
    std::lock_guard<std::mutex> lk(g_pd_mu);
    if (g_pd_fd >= 0)
        return g_pd_fd;
    const int fd = bio_open(fs_path("/dev/i2c-0").c_str(), O_RDWR);
    if (fd < 0)
        return -1;
    if (bio_ioctl(fd, I2C_SLAVE, 0x08UL) < 0) {
        bio_close(fd);
        return -1;
    }
    // Stored only after the slave address is set. A failed attempt leaves -1 behind, and the next
    // call tries again.
    g_pd_fd = fd;
    return fd;
}

void pd_i2c_close() {
    std::lock_guard<std::mutex> lk(g_pd_mu);
    if (g_pd_fd >= 0)
        bio_close(g_pd_fd);
    g_pd_fd = -1;
}

int pd_reg_read(int reg, uint8_t *out) {
    if (!out)
        return -1;
    // Opens the bus on first use. The call takes g_pd_mu, which is not recursive, so no caller may
    // hold it here.
    const int fd = pd_i2c_open();
    if (fd < 0)
        return -1;
    const uint8_t r = uint8_t(reg);
    // One byte written selects the register, and the read that follows fetches its value.
    if (bio_write(fd, &r, 1) != 1 || bio_read(fd, out, 1) != 1)
        return -1;
    return 0;
}

int pd_reg_write(int reg, int value) {
    const int fd = pd_i2c_open();
    if (fd < 0)
        return -1;
    const uint8_t buf[2] = {uint8_t(reg), uint8_t(value)};
    return bio_write(fd, buf, 2) == 2 ? 0 : -1;
}

int pd_read_contract(int *attached, int *mv, int *ma) {
    static const int kMv[7] = {0, 5000, 9000, 12000, 15000, 18000, 20000};
    static const int kMa[16] = {500, 700, 1000, 1250, 1500, 1750, 2000, 2250,
                                2500, 2750, 3000, 3250, 3500, 4000, 4500, 5000};
    static const int kTypeCMa[4] = {500, 1500, 2400, 3000};
    uint8_t s1 = 0, s0 = 0;
    if (pd_reg_read(0x01, &s1) != 0 || pd_reg_read(0x00, &s0) != 0)
        return -1;
    const int att = (s1 >> 6) & 1;
    // The high nibble selects the voltage and the low one the current: 0x2A means 9000 mV and 3000
    // mA. Voltage codes 7 to 15 are outside the table and count as 0.
    const int vcode = (s0 >> 4) & 0x0F;
    int volts = vcode < 7 ? kMv[vcode] : 0;
    int amps = kMa[s0 & 0x0F];
    // Attached without a negotiated voltage: the plain Type-C figures from the other register
    // apply. 0x47 has the attach bit, bit 2 for 5000 mV and current code 3, so 3000 mA.
    if (volts == 0 && att) {
        volts = (s1 & 0x04) ? 5000 : 0;
        amps = kTypeCMa[s1 & 0x03];
    }
    if (attached)
        *attached = att;
    if (mv)
        *mv = volts;
    // With nothing attached the current still comes from the table, 500 mA for code 0, so it means
    // something only beside a voltage above 0.
    if (ma)
        *ma = amps;
    return 0;
}

// Needs bit 7 of register 0x03 set before it writes anything. A result of 0 means both writes were
// accepted; the voltage actually in force is what pd_read_contract reports.
int pd_request_9v() {
    uint8_t r3 = 0;
    if (pd_reg_read(0x03, &r3) != 0 || !(r3 & 0x80))
        return -1;
    if (pd_reg_write(0x08, 0x20) != 0 || pd_reg_write(0x09, 0x01) != 0)
        return -1;
    return 0;
}

// ---- fuel gauge ----

void cw2017_capacity_read(Axp233Status *st) {
    if (!st)
        return;
    // Cleared first, so a failed read cannot leave an old level standing; gauge_valid tells an
    // empty battery from a missing gauge.
    st->gauge_valid = 0;
    st->battery_ratio = 0;
    long v = 0;
    if (read_int_attr("/sys/class/power_supply/cw2017-bat/capacity", &v)) {
        st->gauge_valid = 1;
        st->battery_ratio = int(v);
    }
}

float cw2017_temp_read() {
    long v = 0;
    // The attribute counts tenths of a degree, so 253 gives 25.3. A failed read gives 0.0 as well,
    // which cannot be told from a real zero.
    return read_int_attr("/sys/class/power_supply/cw2017-bat/temp", &v) ? float(v) / 10.0f : 0.0f;
}

// ---- power-hold lines ----

void power_gpio112_set(int value) {
    // The line is requested as an output on each call, so callers need no set-up of their own.
    gpio_request(112, "out");
    gpio_set_value(112, value);
    printf("set gpio 112=%d \n", value);
}

void power_gpio113_set(int value) {
    gpio_request(113, "out");
    gpio_set_value(113, value);
    printf("set gpio 113=%d \n", value);
}
