// The models behind the board's kernel attributes (sysfs GPIO and PWM, the
// thermal zones, the USB OTG role) and the I2C buses. Each attribute behaves
// as the kernel's does: the same words accepted, the same errors refused.
#include "board_sim_internal.h"
#include "json_parse.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace boardsim {

namespace {

// Lines the sysfs GPIO interface accepts on this board.
constexpr int kGpioLines = 1024;

// The thermal model: a first-order lag towards the temperature the load and
// the fan settle at. With these values load 100 and the fan off passes 85 °C
// within 30 s from the idle temperature, 60 % fan settles at 80 °C and the
// full fan at 70 °C.
constexpr double kDegreesPerLoad = 0.6;
// Degrees the full fan takes off the settling point, in proportion at lower speeds. At load 100
// the zones settle 60 degrees above ambient with the fan off and 35 above it at full speed.
constexpr double kFanCooling = 25;
// After this many microseconds about 37 % of the gap to the settling temperature is left.
constexpr double kTimeConstantUs = 10e6;
// Zone 1 (the second sensor) reads a little below zone 0.
constexpr double kZone1Offset = 1.5;

// PwmPeriod to PwmPolarity must stay adjacent and in this order: attr_write picks the leaf name
// for its trace by the distance from PwmPeriod.
enum class Attr {
    None,
    GpioClass,
    GpioExport,
    GpioUnexport,
    GpioLine,
    GpioValue,
    GpioDirection,
    PwmClass,
    PwmChip,
    PwmExport,
    PwmUnexport,
    PwmNpwm,
    PwmChan,
    PwmPeriod,
    PwmDuty,
    PwmEnable,
    PwmPolarity,
    Temp0,
    Temp1,
    OtgRole,
    OtgHost,
    OtgDevice,
    GaugeCapacity,
    GaugeTemp,
};

// Takes plain decimal from 0 up to but not including limit. "0" passes; "038", "+3" and an empty
// string do not, so a line has one spelling only. Six digits at most keep v far from overflowing
// an int. On failure *n is left as it was.
bool parse_index(std::string_view s, int limit, int *n) {
    if (s.empty() || s.size() > 6 || (s.size() > 1 && s[0] == '0'))
        return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    if (v >= limit)
        return false;
    *n = v;
    return true;
}

// The edges one write reports once the lock is released: a bit-banged
// line gives one or two at every write, kept here without an allocation.
class EdgeList {
  public:
    // The first four entries stay in the object; from the fifth on they go to the vector, so a
    // write with many watchers still loses none.
    void push_back(PendingEdge e) {
        if (n_ < kInline)
            in_[n_++] = std::move(e);
        else
            more_.push_back(std::move(e));
    }
    // Calls in the order of push_back, the inline entries first. attr_write relies on this to
    // report a value write ahead of the edge it causes.
    void fire() const {
        for (size_t i = 0; i < n_; ++i)
            (*in_[i].fn)(in_[i].line, in_[i].level);
        for (const PendingEdge &e : more_)
            (*e.fn)(e.line, e.level);
    }

  private:
    static constexpr size_t kInline = 4;
    PendingEdge in_[kInline];
    size_t n_ = 0;
    std::vector<PendingEdge> more_;
};

// Views, not copies: a model's line is written thousands of times a
// second, each write naming its attribute.
bool has_dir_prefix(std::string_view s, std::string_view dir) {
    // The slash is required, so "/sys/class/gpiofoo" does not count as lying under
    // "/sys/class/gpio". The size test comes first, as it keeps s[dir.size()] inside the view.
    return s.size() > dir.size() && s.compare(0, dir.size(), dir) == 0 && s[dir.size()] == '/';
}

// "gpio38" / "gpio38/value": the attribute and its line.

Attr parse_attr(const std::string &path, int *n) {
    // Only paths that name a line or a channel set *n: "/sys/class/gpio/gpio38/value" gives
    // GpioValue with 38. For other attributes the caller's value stays, so n means nothing there.
    constexpr std::string_view gpio = "/sys/class/gpio", pwm = "/sys/class/pwm", chip = "/sys/class/pwm/pwmchip0";
    const std::string_view dev(path);
    // The lines first: they are written the most.
    if (dev == gpio)
        return Attr::GpioClass;
    if (has_dir_prefix(dev, gpio)) {
        const std::string_view rest = dev.substr(gpio.size() + 1);
        if (rest == "export")
            return Attr::GpioExport;
        if (rest == "unexport")
            return Attr::GpioUnexport;
        if (rest.compare(0, 4, "gpio") != 0)
            return Attr::None;
        auto slash = rest.find('/');
        // The number lies between "gpio" and the slash, or runs to the end. In "gpio38/value" the
        // slash is at 6, which leaves two characters, "38". A bare "gpio" gives an empty string,
        // which parse_index refuses.
        if (!parse_index(rest.substr(4, slash == std::string::npos ? std::string::npos : slash - 4), kGpioLines, n))
            return Attr::None;
        if (slash == std::string::npos)
            return Attr::GpioLine;
        const std::string_view leaf = rest.substr(slash + 1);
        if (leaf == "value")
            return Attr::GpioValue;
        if (leaf == "direction")
            return Attr::GpioDirection;
        return Attr::None;
    }
    if (dev == "/sys/devices/virtual/thermal/thermal_zone0/temp")
        return Attr::Temp0;
    if (dev == "/sys/devices/virtual/thermal/thermal_zone1/temp")
        return Attr::Temp1;
    if (dev == "/sys/devices/platform/soc/usbc0/otg_role")
        return Attr::OtgRole;
    if (dev == "/sys/devices/platform/soc/usbc0/usb_host")
        return Attr::OtgHost;
    if (dev == "/sys/devices/platform/soc/usbc0/usb_device")
        return Attr::OtgDevice;
    if (dev == "/sys/class/power_supply/cw2017-bat/capacity")
        return Attr::GaugeCapacity;
    if (dev == "/sys/class/power_supply/cw2017-bat/temp")
        return Attr::GaugeTemp;
    if (dev == pwm)
        return Attr::PwmClass;
    if (dev == chip)
        return Attr::PwmChip;
    // Only pwmchip0 has attributes here; a path under another chip falls through to None.
    if (has_dir_prefix(dev, chip)) {
        const std::string_view rest = dev.substr(chip.size() + 1);
        if (rest == "export")
            return Attr::PwmExport;
        if (rest == "unexport")
            return Attr::PwmUnexport;
        if (rest == "npwm")
            return Attr::PwmNpwm;
        if (rest.compare(0, 3, "pwm") != 0)
            return Attr::None;
        auto slash = rest.find('/');
        // Passing kPwmChannels as the limit is what lets the callers index pwm[n] without a check
        // of their own.
        if (!parse_index(rest.substr(3, slash == std::string::npos ? std::string::npos : slash - 3), kPwmChannels, n))
            return Attr::None;
        if (slash == std::string::npos)
            return Attr::PwmChan;
        const std::string_view leaf = rest.substr(slash + 1);
        if (leaf == "period")
            return Attr::PwmPeriod;
        if (leaf == "duty_cycle")
            return Attr::PwmDuty;
        if (leaf == "enable")
            return Attr::PwmEnable;
        if (leaf == "polarity")
            return Attr::PwmPolarity;
        return Attr::None;
    }
    return Attr::None;
}

// Reads and writes of these answer EISDIR before the export state is looked at; attr_exists does
// look at it for a single line or channel.
bool is_dir(Attr a) {
    return a == Attr::GpioClass || a == Attr::GpioLine || a == Attr::PwmClass || a == Attr::PwmChip || a == Attr::PwmChan;
}

// The first character must be a digit because strtoull itself skips blanks and takes a sign: "-1"
// would otherwise come back as a huge positive value.
bool parse_u64(const std::string &s, uint64_t *v) {
    if (s.empty() || s[0] < '0' || s[0] > '9')
        return false;
    // strtoull sets errno only on overflow and never clears it, so an older error would look like
    // a failure of this call.
    errno = 0;
    char *end = nullptr;
    unsigned long long x = std::strtoull(s.c_str(), &end, 10);
    if (errno || *end)
        return false;
    *v = x;
    return true;
}

} // namespace

// Finds the line or creates it at first use, with the outside level the description gives it, or 0
// if it gives none. The caller holds mu.
GpioLine &Board::line_locked(int n) {
    auto it = gpio.find(n);
    if (it != gpio.end())
        return it->second;
    GpioLine &l = gpio[n];
    auto lv = desc.gpio_levels.find(n);
    l.drive = lv == desc.gpio_levels.end() ? 0 : lv->second;
    return l;
}

// The fan's speed as a share from 0 to 1: a duty of 15000 in a period of 25000 is 0.6. With no fan
// channel, or one that is unexported, disabled or without a period, it is 0, which also keeps the
// division from a zero period.
double Board::fan_speed_locked() const {
    if (fan_channel < 0 || fan_channel >= kPwmChannels)
        return 0;
    const PwmChannel &c = pwm[fan_channel];
    if (!c.exported || c.enable != 1 || c.period == 0)
        return 0;
    double s = double(c.duty) / double(c.period);
    return s > 1 ? 1 : s;
}

// Brings temp from temp_t_us up to now_us, taking load and fan as constant in between. So it must
// run before a change to either, or the time already passed would count at the new setting. The
// step is exact, so extra calls do not bend the curve. With ambient 35, load 100 and the fan off,
// a start at 35 reaches about 73 after 10 s, on the way to 95.
void Board::thermal_advance_locked(int64_t now_us) {
    int64_t dt = now_us - temp_t_us;
    if (dt <= 0)
        return;
    double settle = ambient + kDegreesPerLoad * load - kFanCooling * fan_speed_locked();
    temp = settle + (temp - settle) * std::exp(-double(dt) / kTimeConstantUs);
    temp_t_us = now_us;
}

// Rounds to whole degrees after taking off the offset: a temp of 70.2 reads 70 in zone 0 and 69 in
// zone 1. It does not advance the model; the caller does that first.
double Board::zone_temp_locked(int zone) const {
    return double(std::lround(zone == 0 ? temp : temp - kZone1Offset));
}

// Returns 0 or ENOENT. A line or channel, and the attributes under it, exist only while it is
// exported, as in sysfs.
int Board::attr_exists(const std::string &dev) {
    int n = 0;
    Attr a = parse_attr(dev, &n);
    // The gauge's values are its model's, which takes no board lock.
    if (a == Attr::GaugeCapacity || a == Attr::GaugeTemp)
        return power_gauge_exists(a == Attr::GaugeTemp) ? 0 : ENOENT;
    std::lock_guard<std::mutex> lk(mu);
    switch (a) {
    case Attr::None:
        return ENOENT;
    case Attr::GpioLine:
    case Attr::GpioValue:
    case Attr::GpioDirection: {
        // A plain find, not line_locked: asking whether a line exists must not create it.
        auto it = gpio.find(n);
        return it != gpio.end() && it->second.exported ? 0 : ENOENT;
    }
    case Attr::PwmChan:
    case Attr::PwmPeriod:
    case Attr::PwmDuty:
    case Attr::PwmEnable:
    case Attr::PwmPolarity:
        return pwm[n].exported ? 0 : ENOENT;
    default:
        return 0;
    }
}

// Returns 0 with the text and its newline in *out, or an errno value. Two of the reads also change
// state: a temperature advances the thermal model, and usb_host or usb_device switches the role.
int Board::attr_read(const std::string &dev, std::string *out) {
    int n = 0;
    Attr a = parse_attr(dev, &n);
    if (a == Attr::GaugeCapacity || a == Attr::GaugeTemp)
        return power_gauge_read(a == Attr::GaugeTemp, out);
    // Carries the new role out of the locked block, so that the trace is made without mu held.
    std::string role_switch;
    {
        std::lock_guard<std::mutex> lk(mu);
        if (is_dir(a))
            return EISDIR;
        switch (a) {
        case Attr::GpioValue:
        case Attr::GpioDirection: {
            auto it = gpio.find(n);
            if (it == gpio.end() || !it->second.exported)
                return ENODEV;
            *out = a == Attr::GpioValue ? std::to_string(it->second.level()) + "\n"
                                        : std::string(it->second.out ? "out\n" : "in\n");
            return 0;
        }
        case Attr::PwmNpwm:
            *out = std::to_string(kPwmChannels) + "\n";
            return 0;
        case Attr::PwmPeriod:
        case Attr::PwmDuty:
        case Attr::PwmEnable:
        case Attr::PwmPolarity: {
            const PwmChannel &c = pwm[n];
            if (!c.exported)
                return ENODEV;
            if (a == Attr::PwmPeriod)
                *out = std::to_string(c.period);
            else if (a == Attr::PwmDuty)
                *out = std::to_string(c.duty);
            else if (a == Attr::PwmEnable)
                *out = std::to_string(c.enable);
            else
                *out = c.polarity;
            *out += "\n";
            return 0;
        }
        case Attr::Temp0:
        case Attr::Temp1:
            // Nothing moves the temperature in the background here; the model catches up when it
            // is read.
            thermal_advance_locked(clock_now_us());
            *out = std::to_string(std::lround(zone_temp_locked(a == Attr::Temp0 ? 0 : 1))) + "\n";
            return 0;
        case Attr::OtgRole:
            *out = otg_role + "\n";
            return 0;
        case Attr::OtgHost:
        case Attr::OtgDevice:
            // Reading one of these makes the controller take that role.
            otg_role = a == Attr::OtgHost ? "usb_host" : "usb_device";
            role_switch = otg_role;
            *out = otg_role + "\n";
            // The one case that leaves by break; the others return inside the block, so the trace
            // below records role switches only.
            break;
        default:
            // export, unexport: write-only
            return EIO;
        }
    }
    trace("otg", "otg_role", role_switch);
    return 0;
}

// Changes the state under mu and only collects what has to be told to others; the trace and the
// callbacks follow once the lock is gone. A refusal that leaves the switch by break is still
// traced, one that returns from inside the block is not.
int Board::attr_write(const std::string &dev, const std::string &text) {
    int n = 0;
    Attr a = parse_attr(dev, &n);
    const std::string v = trim(text);
    EdgeList fire;
    std::string model, key;
    int err = 0;
    bool traced = true;
    {
        std::lock_guard<std::mutex> lk(mu);
        if (is_dir(a))
            return EISDIR;
        // Queues a call for each watcher of the line if its level differs from the one taken
        // before the change. The caller must read that level before it touches the line's fields.
        auto gpio_edge = [&](int line, int before) {
            int after = line_locked(line).level();
            if (after == before)
                return;
            for (auto &e : edges)
                if (e.second.line == line)
                    fire.push_back({e.second.fn, line, after});
        };
        switch (a) {
        case Attr::GpioExport:
        case Attr::GpioUnexport: {
            model = "gpio";
            key = a == Attr::GpioExport ? "export" : "unexport";
            int line = 0;
            if (!parse_index(v, kGpioLines, &line)) {
                err = EINVAL;
                break;
            }
            GpioLine &l = line_locked(line);
            if (a == Attr::GpioExport) {
                if (l.exported) {
                    err = EBUSY;
                    break;
                }
                // A newly exported line starts as an input, whatever it was used for earlier.
                l.exported = true;
                l.out = false;
            } else {
                if (!l.exported) {
                    err = EINVAL;
                    break;
                }
                // An unexported line is left to whatever drives it from outside.
                int before = l.level();
                l.exported = false;
                l.out = false;
                gpio_edge(line, before);
            }
            break;
        }
        case Attr::GpioValue:
        case Attr::GpioDirection: {
            model = "gpio"; // its key is made only for a write that is traced
            auto it = gpio.find(n);
            if (it == gpio.end() || !it->second.exported) {
                err = ENODEV;
                break;
            }
            GpioLine &l = it->second;
            int before = l.level();
            if (a == Attr::GpioDirection) {
                // As the kernel: "out" drives the line low, "high" and "low"
                // set the direction with that level.
                if (v == "in") {
                    l.out = false;
                } else if (v == "out" || v == "low") {
                    l.out = true;
                    l.out_level = 0;
                } else if (v == "high") {
                    l.out = true;
                    l.out_level = 1;
                } else {
                    err = EINVAL;
                    break;
                }
            } else {
                long long x = 0;
                // Tested before the text is parsed, so a write to an input gives EPERM even when
                // the text is no number.
                if (!l.out) {
                    err = EPERM;
                    break;
                }
                if (!parse_int(v, &x)) {
                    err = EINVAL;
                    break;
                }
                // A number other than 0 counts as high: "2" sets the level to 1.
                l.out_level = x != 0;
                // Reached only by an accepted value, so refused writes to an untraced line still
                // show in the trace.
                traced = untraced.count(n) == 0;
                // These watchers hear of each accepted value, also one that repeats the level; the
                // edge watchers hear only of changes. Writing 1 twice gives two calls here and at
                // most one edge.
                for (auto &e : value_writes)
                    if (e.second.line == n)
                        fire.push_back({e.second.fn, n, l.out_level});
            }
            gpio_edge(n, before);
            break;
        }
        case Attr::PwmExport:
        case Attr::PwmUnexport: {
            model = "pwm";
            key = a == Attr::PwmExport ? "export" : "unexport";
            int ch = 0;
            if (!parse_index(v, kPwmChannels, &ch)) {
                err = EINVAL;
                break;
            }
            // Exporting twice gives EBUSY, unexporting a channel that is not exported EINVAL.
            if (a == Attr::PwmExport ? pwm[ch].exported : !pwm[ch].exported) {
                err = a == Attr::PwmExport ? EBUSY : EINVAL;
                break;
            }
            // The time up to now has to be counted at the old fan speed, which the reset below
            // wipes out.
            if (ch == fan_channel)
                thermal_advance_locked(clock_now_us());
            // Both directions start from a fresh channel, so a period and duty set earlier do not
            // survive an unexport and a new export.
            pwm[ch] = PwmChannel();
            pwm[ch].exported = a == Attr::PwmExport;
            break;
        }
        case Attr::PwmPeriod:
        case Attr::PwmDuty:
        case Attr::PwmEnable:
        case Attr::PwmPolarity: {
            model = "pwm";
            static const char *leaf[] = {"/period", "/duty_cycle", "/enable", "/polarity"};
            key = "pwm" + std::to_string(n) + leaf[int(a) - int(Attr::PwmPeriod)];
            PwmChannel &c = pwm[n];
            if (!c.exported) {
                err = ENODEV;
                break;
            }
            // Settles the past at the old speed before period, duty or enable may change it. It
            // also runs for a write refused below, which does no harm as the fan speed is then the
            // same on both sides.
            if (n == fan_channel)
                thermal_advance_locked(clock_now_us());
            uint64_t x = 0;
            if (a == Attr::PwmPolarity) {
                if (v == "normal" || v == "inversed")
                    c.polarity = v;
                else
                    err = EINVAL;
            } else if (!parse_u64(v, &x)) {
                err = EINVAL;
            } else if (a == Attr::PwmPeriod) {
                // The period may not fall below the duty already set.
                if (x < c.duty)
                    err = EINVAL;
                else
                    c.period = x;
            } else if (a == Attr::PwmDuty) {
                // A duty equal to the period is allowed, for full speed. Together with the check
                // on the period this fixes the order of writes: to raise both, period first; to
                // lower both, duty first. From 5000 of 10000, a period of 4000 is refused until
                // the duty is 4000 or less.
                if (x > c.period)
                    err = EINVAL;
                else
                    c.duty = x;
            } else {
                if (x > 1)
                    err = EINVAL;
                else
                    c.enable = int(x);
            }
            break;
        }
        case Attr::OtgRole:
            if (v != "usb_host" && v != "usb_device")
                return EINVAL;
            otg_role = v;
            model = "otg";
            key = "otg_role";
            break;
        case Attr::None:
            return ENOENT;
        default:
            // npwm, the temperatures, usb_host, usb_device, the gauge: read-only
            return EIO;
        }
    }
    if (traced && (a == Attr::GpioValue || a == Attr::GpioDirection))
        key = "gpio" + std::to_string(n) + (a == Attr::GpioValue ? "/value" : "/direction");
    // A refused PWM write is marked in the trace; for a GPIO line the text alone is recorded.
    if (traced)
        trace(model, key, model == "pwm" && err ? v + " refused" : v);
    // mu is not recursive, so a callback that reads or writes a line would deadlock if it were
    // called inside the block above.
    fire.fire();
    return err;
}

namespace {

// One writer of rtc.json at a time in this process; the file is replaced
// whole, so a reader elsewhere sees the old or the new difference.
std::mutex g_rtc_mu;

std::string rtc_file(const Board &b) { return b.root + "/sim/rtc.json"; }

// The machine's second, from the clock the device clock is read from
// (time() reads a coarser clock, which shows a new second some
// milliseconds late).
int64_t machine_secs() {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec);
}

} // namespace

// The clock is kept as a difference to the machine's, so it runs on without being written: with
// 3600 stored it reads an hour ahead. No file means no difference. A file without a whole number
// under the key gives false and leaves *utc alone.
bool rtc_utc_now(const Board &b, int64_t *utc) {
    int64_t diff = 0;
    {
        std::lock_guard<std::mutex> lk(g_rtc_mu);
        std::ifstream in(rtc_file(b));
        if (in) {
            std::stringstream ss;
            ss << in.rdbuf();
            auto j = json_parse_or_discarded<nlohmann::json>(ss.str());
            if (!j.is_object() || !j.contains("utc_minus_machine_s") || !j["utc_minus_machine_s"].is_number_integer())
                return false;
            diff = j["utc_minus_machine_s"].get<int64_t>();
        }
    }
    *utc = machine_secs() + diff;
    return true;
}

int rtc_utc_set(const Board &b, int64_t utc) {
    const nlohmann::json j = {{"utc_minus_machine_s", utc - machine_secs()}};
    const std::string path = rtc_file(b);
    const std::string tmp = path + ".tmp";
    // The temporary file has one fixed name, so two writers at once would mix their text in it.
    std::lock_guard<std::mutex> lk(g_rtc_mu);
    ::mkdir((b.root + "/sim").c_str(), 0755);
    {
        std::ofstream out(tmp, std::ios::trunc);
        if (!out)
            return EIO;
        out << j.dump() << "\n";
        // A full disk may show only when the buffer is written out; checking here keeps a cut-off
        // file from replacing the good one.
        if (!out.flush())
            return EIO;
    }
    // The block above has closed the stream by now, and both names lie in one directory, so the
    // rename swaps the whole file in one step.
    return std::rename(tmp.c_str(), path.c_str()) == 0 ? 0 : EIO;
}

bool Board::i2c_fitted(int bus) {
    std::lock_guard<std::mutex> lk(mu);
    return i2c.count(bus) != 0;
}

bool Board::spi_fitted(int bus, int cs) {
    std::lock_guard<std::mutex> lk(mu);
    return spi.count({bus, cs}) != 0;
}

// Runs the messages in order and stops at the first failure; those before it have taken effect.
// ENODEV means no such bus, ENXIO no device at the address, EREMOTEIO that the device did not
// acknowledge.
int Board::i2c_transfer(int bus, I2cMsg *msgs, size_t n) {
    std::shared_ptr<std::mutex> xfer;
    {
        std::lock_guard<std::mutex> lk(mu);
        auto it = i2c.find(bus);
        if (it == i2c.end())
            return ENODEV;
        // Copying the pointer allows mu to be released before the wait for the bus, which may be
        // long, and keeps the mutex alive meanwhile.
        xfer = it->second.xfer_mu;
    }
    const std::string model = "i2c-" + std::to_string(bus);
    // Held over the whole transfer, so that a register select and the read after it are not split
    // by another caller. It is taken without mu, and mu is taken briefly inside it; the opposite
    // order elsewhere could deadlock.
    std::lock_guard<std::mutex> xl(*xfer);
    for (size_t i = 0; i < n; ++i) {
        I2cMsg &m = msgs[i];
        // Holds a reference of its own, so the device outlives its call even if it is detached
        // from the bus during it.
        std::shared_ptr<BoardI2cDevice> dev;
        {
            std::lock_guard<std::mutex> lk(mu);
            auto &devs = i2c[bus].devices;
            auto d = devs.find(m.addr);
            if (d != devs.end())
                dev = d->second;
        }
        char addr[8];
        std::snprintf(addr, sizeof addr, "0x%02x", unsigned(m.addr));
        // Traced before the device is called, so a probe of an empty address shows too. A read
        // gives only its length, as its bytes are not there yet.
        if (m.read)
            trace(model, addr, "r " + std::to_string(m.len));
        else
            trace(model, addr, m.len ? "w " + hex_bytes(m.buf, m.len) : "w");
        if (!dev)
            return ENXIO;
        // The device runs outside the model's lock: it may drive lines.
        bool ack = m.read ? dev->i2c_read(m.buf, m.len) : dev->i2c_write(m.buf, m.len);
        if (!ack)
            return EREMOTEIO;
    }
    return 0;
}

} // namespace boardsim

// The first byte selects a register and the rest fill the ones from there on: 10 AA BB stores AA
// in 0x10 and BB in 0x11, and leaves the pointer at 0x12.
bool BoardRegisterChip::i2c_write(const uint8_t *data, size_t len) {
    std::lock_guard<std::mutex> lk(mu_);
    // An empty write, as a bus scan sends, is acknowledged and leaves the pointer alone.
    if (len == 0)
        return true;
    ptr_ = data[0];
    for (size_t i = 1; i < len; ++i)
        regs_[ptr_++] = data[i];
    return true;
}

// Goes on from where the last write or read left the pointer, so a read of two bytes after writing
// 10 alone returns 0x10 and 0x11, and the next read starts at 0x12.
bool BoardRegisterChip::i2c_read(uint8_t *data, size_t len) {
    std::lock_guard<std::mutex> lk(mu_);
    for (size_t i = 0; i < len; ++i)
        data[i] = regs_[ptr_++];
    return true;
}

// Looks at a register from outside the bus, without moving the pointer a transfer relies on.
uint8_t BoardRegisterChip::reg(uint8_t r) const {
    std::lock_guard<std::mutex> lk(mu_);
    return regs_[r];
}

// Like reg, it leaves the pointer alone, so a value can be changed between a driver's register
// select and its read.
void BoardRegisterChip::set_reg(uint8_t r, uint8_t v) {
    std::lock_guard<std::mutex> lk(mu_);
    regs_[r] = v;
}
