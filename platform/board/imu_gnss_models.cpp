// The rugged edition's motion sensor and satellite receiver.
//
// "imu": the 6-axis sensor at 0x6A on i2c-3. Byte registers behind an
// auto-incrementing pointer; WHO_AM_I (0x0F) reads 0x6A; a write of CTRL3_C
// with SW_RESET set restores the defaults, and the bit reads 0 again from
// the next read on (`stuck_reset=1`: it stays set). STATUS_REG (0x1E) has
// XLDA and GDA set once a sample period of board time (CTRL1_XL / CTRL2_G
// ODR) has passed since the last read of the accelerometer or gyroscope
// outputs (0x28.. / 0x22..), which hold the set motion at the set full
// scales: acceleration ax, ay, az (m/s^2) plus gravity (9.81) turned by
// `tilt` degrees about y (x = g sin, z = g cos), rates gx, gy, gz (degrees
// per second). `set imu ax= ay= az= gx= gy= gz= tilt= stuck_reset=0|1
// present=0|1`.
//
// "gnss": the receiver behind UART 4. It opens the far end of its "tty"
// (default <root>/sim/ttyS4, the pair scripts/run makes with <root>/dev/
// ttyS4; tried again every half second until it opens). While GPIO 131
// (its power) is high it sends one $GNRMC and one $GNGGA sentence, with
// checksums, every $PAIR050 interval of board time (1000 ms at start), and
// answers $PAIR050 ("$PAIR001,050,0"), $PAIR051 ("$PAIR051,<ms>") and
// $PAIR650 ("$PAIR001,650,0"), after which it is silent until a pulse on
// GPIO 130. `set gnss fix=0|1 lat= lon= (degrees) alt= (m) sats= noise=N`
// (N bytes of line noise before every pair of sentences); a fix at 48.1173
// N, 11.5167 E, 100.4 m, 8 satellites by default.
//
// Both are fitted on product 5, or by a chips entry {"type": "imu"} or
// {"type": "gnss", "tty": PATH}. `get imu` / `get gnss` show them.
#include "board_sim_internal.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

namespace boardsim {
namespace {

constexpr int kImuBus = 3;
constexpr int kImuAddress = 0x6A;
constexpr double kG = 9.81;

int64_t period_of_odr(int odr) {
    static const double kHz[] = {0, 12.5, 26, 52, 104, 208, 416, 833, 1660, 3330, 6660};
    if (odr <= 0 || odr > 10)
        return 0;
    return int64_t(1e6 / kHz[odr]);
}

int16_t clamp16(double v) {
    v = std::round(v);
    if (v > 32767)
        return 32767;
    if (v < -32768)
        return -32768;
    return int16_t(v);
}

class ImuModel : public BoardI2cDevice {
  public:
    ImuModel() { reset_locked(); }

    bool i2c_write(const uint8_t *data, size_t len) override {
        std::lock_guard<std::mutex> lk(mu_);
        if (!present_)
            return false;
        if (len == 0)
            return true;
        ptr_ = data[0];
        for (size_t i = 1; i < len; ++i) {
            write_reg_locked(ptr_, data[i]);
            ++ptr_;
        }
        return true;
    }

    bool i2c_read(uint8_t *data, size_t len) override {
        std::lock_guard<std::mutex> lk(mu_);
        if (!present_)
            return false;
        const int64_t now = clock_now_us();
        for (size_t i = 0; i < len; ++i) {
            data[i] = read_reg_locked(ptr_, now);
            ++ptr_;
        }
        return true;
    }

    nlohmann::json get() {
        std::lock_guard<std::mutex> lk(mu_);
        return {{"fitted", true},       {"present", present_},     {"ctrl1_xl", regs_[0x10]},
                {"ctrl2_g", regs_[0x11]}, {"ctrl3_c", regs_[0x12]}, {"ctrl8_xl", regs_[0x17]},
                {"resets", resets_},    {"motion", {{"ax", m_[0]}, {"ay", m_[1]}, {"az", m_[2]}, {"gx", m_[3]},
                                                    {"gy", m_[4]}, {"gz", m_[5]}, {"tilt", tilt_}}},
                {"stuck_reset", stuck_reset_}};
    }

    bool set(const std::vector<std::pair<std::string, std::string>> &kv, std::string *error) {
        static const char *kAxes[] = {"ax", "ay", "az", "gx", "gy", "gz"};
        std::lock_guard<std::mutex> lk(mu_);
        double m[6];
        std::copy(m_, m_ + 6, m);
        double tilt = tilt_;
        bool stuck = stuck_reset_, present = present_;
        for (auto &p : kv) {
            char *end = nullptr;
            const std::string t = trim(p.second);
            const double v = std::strtod(t.c_str(), &end);
            if (t.empty() || *end || !std::isfinite(v)) {
                *error = "imu takes numbers: " + p.first + "=" + p.second;
                return false;
            }
            bool known = false;
            for (int i = 0; i < 6; ++i)
                if (p.first == kAxes[i]) {
                    m[i] = v;
                    known = true;
                }
            if (p.first == "tilt") {
                tilt = v;
                known = true;
            } else if (p.first == "stuck_reset" || p.first == "present") {
                if (v != 0 && v != 1) {
                    *error = p.first + " takes 0 or 1";
                    return false;
                }
                (p.first == "present" ? present : stuck) = v != 0;
                known = true;
            }
            if (!known) {
                *error = "imu knows ax, ay, az, gx, gy, gz, tilt, stuck_reset, present: " + p.first;
                return false;
            }
        }
        std::copy(m, m + 6, m_);
        tilt_ = tilt;
        stuck_reset_ = stuck;
        present_ = present;
        return true;
    }

  private:
    void reset_locked() {
        std::memset(regs_, 0, sizeof regs_);
        regs_[0x0F] = kImuAddress;
        regs_[0x12] = 0x04; // IF_INC
        xl_read_us_ = g_read_us_ = clock_now_us();
    }

    void write_reg_locked(uint8_t r, uint8_t v) {
        if (r == 0x0F || (r >= 0x1B && r <= 0x2D))
            return; // read-only
        if (r == 0x12 && (v & 1)) {
            reset_locked();
            ++resets_;
            regs_[0x12] = uint8_t(regs_[0x12] | 1);
            reset_pending_ = true;
            return;
        }
        regs_[r] = v;
    }

    bool due(int64_t since, int64_t now, int odr) const {
        const int64_t p = period_of_odr(odr);
        return p > 0 && now / p > since / p;
    }

    void fill_outputs_locked() {
        const double rad = tilt_ * M_PI / 180.0;
        const double a[3] = {m_[0] + kG * std::sin(rad), m_[1], m_[2] + kG * std::cos(rad)};
        static const double kXlMg[] = {0.061, 0.488, 0.122, 0.244};
        const double xl = kXlMg[regs_[0x10] >> 2 & 3] * kG / 1000.0; // m/s^2 per count
        double g_mdps = 8.75;
        switch (regs_[0x11] >> 1 & 7) {
        case 1: g_mdps = 4.375; break;
        case 2: g_mdps = 17.5; break;
        case 4: g_mdps = 35; break;
        case 6: g_mdps = 70; break;
        default: break;
        }
        for (int i = 0; i < 3; ++i) {
            const int16_t xr = clamp16(a[i] / xl), gr = clamp16(m_[3 + i] * 1000.0 / g_mdps);
            regs_[0x28 + 2 * i] = uint8_t(xr & 0xff);
            regs_[0x29 + 2 * i] = uint8_t(uint16_t(xr) >> 8);
            regs_[0x22 + 2 * i] = uint8_t(gr & 0xff);
            regs_[0x23 + 2 * i] = uint8_t(uint16_t(gr) >> 8);
        }
    }

    uint8_t read_reg_locked(uint8_t r, int64_t now) {
        if (r == 0x12) {
            const uint8_t v = regs_[0x12];
            if (reset_pending_ && !stuck_reset_) {
                // Cleared once the first read has seen it set.
                regs_[0x12] = uint8_t(regs_[0x12] & ~1u);
                reset_pending_ = false;
                return uint8_t(v & ~1u);
            }
            return v;
        }
        if (r == 0x1E) {
            uint8_t s = 0;
            if (due(xl_read_us_, now, regs_[0x10] >> 4))
                s |= 1;
            if (due(g_read_us_, now, regs_[0x11] >> 4))
                s |= 2;
            return uint8_t(s | 4);
        }
        if (r >= 0x22 && r <= 0x2D) {
            fill_outputs_locked();
            if (r == 0x22)
                g_read_us_ = now;
            if (r == 0x28)
                xl_read_us_ = now;
        }
        return regs_[r];
    }

    std::mutex mu_;
    uint8_t regs_[256];
    uint8_t ptr_ = 0;
    int64_t xl_read_us_ = 0, g_read_us_ = 0;
    double m_[6] = {};
    double tilt_ = 0;
    bool stuck_reset_ = false, reset_pending_ = false, present_ = true;
    int resets_ = 0;
};

std::string with_checksum(const std::string &body) {
    unsigned sum = 0;
    for (size_t i = 1; i < body.size(); ++i)
        sum ^= uint8_t(body[i]);
    char cs[8];
    std::snprintf(cs, sizeof cs, "*%02X\r\n", sum);
    return body + cs;
}

std::string nmea_angle(double deg, int degree_digits) {
    deg = std::fabs(deg);
    const int whole = int(deg);
    char text[32];
    std::snprintf(text, sizeof text, "%0*d%07.4f", degree_digits, whole, (deg - whole) * 60.0);
    return text;
}

class GnssModel {
  public:
    explicit GnssModel(std::string tty) : tty_(std::move(tty)) {}
    ~GnssModel() { stop(); }

    void start() {
        // The edge callback may outlive the model on a board kept alive
        // elsewhere, so it holds only the wake flag.
        auto wake = wake_;
        edge_ = board_sim_gpio_on_edge(130, [wake](int, int level) {
            if (level == 0)
                wake->store(true);
        });
        thread_ = std::thread([this] { run(); });
    }
    void stop() {
        {
            std::lock_guard<std::mutex> lk(mu_);
            if (stopping_)
                return;
            stopping_ = true;
        }
        if (thread_.joinable())
            thread_.join();
        board_sim_gpio_remove_edge(edge_);
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

    nlohmann::json get() {
        std::lock_guard<std::mutex> lk(mu_);
        return {{"fitted", true},   {"tty", tty_},     {"open", fd_ >= 0},  {"powered", powered_},
                {"asleep", asleep_}, {"interval_ms", interval_ms_}, {"fix", fix_}, {"lat", lat_},
                {"lon", lon_},      {"alt", alt_},     {"sats", sats_},     {"noise", noise_},
                {"sentences", sentences_}, {"commands", commands_}};
    }

    bool set(const std::vector<std::pair<std::string, std::string>> &kv, std::string *error) {
        std::lock_guard<std::mutex> lk(mu_);
        int fix = fix_, sats = sats_, noise = noise_;
        double lat = lat_, lon = lon_, alt = alt_;
        for (auto &p : kv) {
            char *end = nullptr;
            const std::string t = trim(p.second);
            const double v = std::strtod(t.c_str(), &end);
            if (t.empty() || *end || !std::isfinite(v)) {
                *error = "gnss takes numbers: " + p.first + "=" + p.second;
                return false;
            }
            if (p.first == "fix" && (v == 0 || v == 1))
                fix = int(v);
            else if (p.first == "lat" && std::fabs(v) <= 90)
                lat = v;
            else if (p.first == "lon" && std::fabs(v) <= 180)
                lon = v;
            else if (p.first == "alt" && std::fabs(v) < 100000)
                alt = v;
            else if (p.first == "sats" && v >= 0 && v <= 99 && v == std::floor(v))
                sats = int(v);
            else if (p.first == "noise" && v >= 0 && v <= 4096 && v == std::floor(v))
                noise = int(v);
            else {
                *error = "gnss takes fix=0|1, lat=-90..90, lon=-180..180, alt=M, sats=0..99, noise=0..4096: " +
                         p.first + "=" + p.second;
                return false;
            }
        }
        fix_ = fix;
        lat_ = lat;
        lon_ = lon;
        alt_ = alt;
        sats_ = sats;
        noise_ = noise;
        return true;
    }

  private:
    void send(const std::string &text) {
        if (fd_ < 0)
            return;
        // Nobody reading: what does not fit is lost, as on a wire.
        if (write(fd_, text.data(), text.size()) < 0 && errno != EAGAIN)
            return;
    }

    void answer(const std::string &line) {
        ++commands_;
        if (line.compare(0, 8, "$PAIR050") == 0) {
            const int ms = std::atoi(line.c_str() + 9);
            if (ms >= 50 && ms <= 1000)
                interval_ms_ = ms;
            send(with_checksum("$PAIR001,050,0"));
        } else if (line.compare(0, 8, "$PAIR051") == 0) {
            send(with_checksum("$PAIR051," + std::to_string(interval_ms_)));
        } else if (line.compare(0, 8, "$PAIR650") == 0) {
            send(with_checksum("$PAIR001,650,0"));
            asleep_ = true;
        }
    }

    void emit() {
        struct timeval tv {};
        gettimeofday(&tv, nullptr);
        const time_t t = tv.tv_sec;
        struct tm tm {};
        gmtime_r(&t, &tm);
        char hms[48], dmy[40];
        std::snprintf(hms, sizeof hms, "%02d%02d%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, int(tv.tv_usec / 1000));
        std::snprintf(dmy, sizeof dmy, "%02d%02d%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100);
        const std::string lat = nmea_angle(lat_, 2), lon = nmea_angle(lon_, 3);
        const char *ns = lat_ < 0 ? "S" : "N", *ew = lon_ < 0 ? "W" : "E";
        std::string out;
        if (noise_ > 0) {
            std::uniform_int_distribution<int> byte(0, 255);
            for (int i = 0; i < noise_; ++i)
                out.push_back(char(byte(rng_)));
            out += "\r\n";
        }
        char alt[32], sats[8];
        std::snprintf(alt, sizeof alt, "%.1f", alt_);
        std::snprintf(sats, sizeof sats, "%02d", sats_);
        out += with_checksum("$GNRMC," + std::string(hms) + "," + (fix_ ? "A" : "V") + "," + lat + "," + ns + "," +
                             lon + "," + ew + ",0.00,0.00," + dmy + ",,,A");
        out += with_checksum("$GNGGA," + std::string(hms) + "," + lat + "," + ns + "," + lon + "," + ew + "," +
                             (fix_ ? "1" : "0") + "," + sats + ",0.9," + alt + ",M,47.0,M,,");
        send(out);
        sentences_ += 2;
    }

    void run() {
        int64_t next_open_real = 0;
        int64_t next_us = 0;
        std::string pending;
        for (;;) {
            bool idle = false;
            {
                std::lock_guard<std::mutex> lk(mu_);
                if (stopping_)
                    return;
                if (wake_->exchange(false))
                    asleep_ = false;
                const int64_t real_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now().time_since_epoch())
                                            .count();
                if (fd_ < 0 && real_ms >= next_open_real) {
                    fd_ = open(tty_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
                    if (fd_ >= 0) {
                        termios t{};
                        if (tcgetattr(fd_, &t) == 0) {
                            cfmakeraw(&t);
                            tcsetattr(fd_, TCSANOW, &t);
                        }
                    }
                    next_open_real = real_ms + 500;
                }
                powered_ = board_sim_gpio_get(131) == 1;
                if (fd_ >= 0) {
                    char buf[512];
                    ssize_t n;
                    while ((n = read(fd_, buf, sizeof buf)) > 0)
                        pending.append(buf, size_t(n));
                    size_t nl;
                    while ((nl = pending.find('\n')) != std::string::npos) {
                        std::string line = pending.substr(0, nl);
                        pending.erase(0, nl + 1);
                        if (powered_)
                            answer(line);
                    }
                    if (pending.size() > 4096)
                        pending.clear();
                }
                idle = fd_ < 0 || !powered_;
                const int64_t now = clock_now_us();
                if (powered_ && !asleep_ && now >= next_us) {
                    emit();
                    next_us = now + int64_t(interval_ms_) * 1000;
                }
            }
            // A receiver without a line or power has nothing to be quick for.
            std::this_thread::sleep_for(std::chrono::milliseconds(idle ? 20 : 5));
        }
    }

    std::mutex mu_;
    std::string tty_;
    int fd_ = -1;
    int edge_ = 0;
    std::shared_ptr<std::atomic<bool>> wake_ = std::make_shared<std::atomic<bool>>(false);
    std::thread thread_;
    bool stopping_ = false;
    bool powered_ = false, asleep_ = false;
    int interval_ms_ = 1000;
    int fix_ = 1, sats_ = 8, noise_ = 0;
    double lat_ = 48.1173, lon_ = 11.5167, alt_ = 100.4;
    long sentences_ = 0, commands_ = 0;
    std::mt19937 rng_{5};
};

struct ImuGnssFitted {
    std::mutex mu;
    std::shared_ptr<ImuModel> imu;
    std::shared_ptr<GnssModel> gnss;
};
ImuGnssFitted &imu_gnss_fitted() {
    static ImuGnssFitted *f = new ImuGnssFitted;
    return *f;
}

std::string fit_imu(const nlohmann::json &) {
    auto m = std::make_shared<ImuModel>();
    board_sim_attach_i2c(kImuBus, kImuAddress, m);
    std::lock_guard<std::mutex> lk(imu_gnss_fitted().mu);
    imu_gnss_fitted().imu = m;
    return "";
}

std::string fit_gnss(const nlohmann::json &chip) {
    auto b = current_board();
    if (!b)
        return "no board is running";
    std::string tty = b->root + "/sim/ttyS4";
    if (chip.contains("tty")) {
        if (!chip["tty"].is_string() || chip["tty"].get<std::string>().empty())
            throw std::runtime_error("tty must be a path");
        tty = chip["tty"].get<std::string>();
    }
    auto m = std::make_shared<GnssModel>(tty);
    std::shared_ptr<GnssModel> old;
    {
        std::lock_guard<std::mutex> lk(imu_gnss_fitted().mu);
        old.swap(imu_gnss_fitted().gnss);
        imu_gnss_fitted().gnss = m;
    }
    if (old)
        old->stop();
    m->start();
    return "";
}

} // namespace

void imu_gnss_models_register() {
    board_sim_register_chip("imu", fit_imu);
    board_sim_register_chip("gnss", fit_gnss);
}

void imu_gnss_models_start(const Description &d) {
    auto it = d.hardware.find("product_id");
    if (it == d.hardware.end() || !it->is_number_integer() || it->get<long long>() != 5)
        return;
    fit_imu(nlohmann::json::object());
    fit_gnss(nlohmann::json::object());
}

void imu_gnss_models_stop() {
    std::shared_ptr<GnssModel> g;
    {
        std::lock_guard<std::mutex> lk(imu_gnss_fitted().mu);
        g.swap(imu_gnss_fitted().gnss);
        imu_gnss_fitted().imu.reset();
    }
    if (g)
        g->stop();
}

nlohmann::json imu_gnss_models_get(const std::string &model) {
    std::lock_guard<std::mutex> lk(imu_gnss_fitted().mu);
    if (model == "imu")
        return imu_gnss_fitted().imu ? imu_gnss_fitted().imu->get() : nlohmann::json{{"fitted", false}};
    return imu_gnss_fitted().gnss ? imu_gnss_fitted().gnss->get() : nlohmann::json{{"fitted", false}};
}

bool imu_gnss_models_set(const std::string &model, const std::vector<std::pair<std::string, std::string>> &kv,
                         std::string *error) {
    std::shared_ptr<ImuModel> imu;
    std::shared_ptr<GnssModel> gnss;
    {
        std::lock_guard<std::mutex> lk(imu_gnss_fitted().mu);
        imu = imu_gnss_fitted().imu;
        gnss = imu_gnss_fitted().gnss;
    }
    if (model == "imu" && imu)
        return imu->set(kv, error);
    if (model == "gnss" && gnss)
        return gnss->set(kv, error);
    *error = "no " + model + " is fitted";
    return false;
}

} // namespace boardsim
