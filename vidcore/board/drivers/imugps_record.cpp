// The rugged edition's IMU and GNSS logging: a sampler that polls the IMU
// and levels its samples, a writer that hands the queued lines to the open
// IMU CSV files, and a GNSS reader that follows the fix, writes the GPX
// tracks, sets the clock once and shows both on the overlay.
#define LOG_SOURCE_NAME "imugps_record.cpp"

#include "../board.h"
#include "board_access.h"
#include "board_io.h"
#include "board_leds.h"
#include "board_test.h"
#include "clock_seam.h"
#include "global_params.h"
#include "hostroot.h"
#include "log.h"
#include "lsm6dsl_reg.h"
#include "product_config.h"

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kImuQueueCap = 2000;
constexpr size_t kImuPathMax = 63;
constexpr size_t kGpsReadMax = 10239;
constexpr int kNotFixedAfterSec = 900;
constexpr int kSwResetWaitMs = 100;

struct GpsFix {
    int valid = 0;
    std::string time, latitude, ns, longitude, ew, quality, speed, course, date, satellites;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, fraction = 0;
    double altitude = 0, lat = 0, lon = 0, speed_ms = 0, course_deg = 0;
    int sats = 0;
};

struct Leveller {
    int count = 0;
    double sum_cos = 0, sum_sin = 0;
    double c = 0, s = 0;
};

// One kind of logging thread. The stop does not wait for it: it ends at its
// next wake. A start before then makes a new one, which waits for the one
// it replaces to end, so two samplers or two readers of the receiver's line
// never run side by side.
struct Worker {
    std::atomic<bool> run{false};
    std::atomic<unsigned> generation{0};
    std::mutex mu;
    std::condition_variable cv;
    bool busy = false; // a thread of this kind runs its loop

    bool wanted(unsigned gen) const { return run.load() && generation.load() == gen; }
};

// Left alive at exit: the detached threads may still run while the process
// ends.
struct State {
    ProductConfig *cfg = nullptr;
    std::mutex cfg_mu;

    Worker sampler, writer, gps;
    std::atomic<int> live_threads{0};

    std::mutex imu_dev_mu;
    int imu_fd = -1;
    Leveller level; // the sampler's alone

    std::mutex queue_mu;
    std::condition_variable queue_cv;
    std::deque<std::string> queue;

    std::mutex imu_files_mu;
    std::map<std::string, FILE *> imu_files;
    std::mutex gpx_files_mu;
    std::map<std::string, FILE *> gpx_files;
    std::mutex waypoints_mu;
    std::vector<std::string> waypoints;

    std::mutex gps_fd_mu;
    int gps_fd = -1;
    std::string carry; // the start of a line the last read cut, the GNSS thread's alone
    GpsFix pending;    // what the sentences since the last GGA told, the GNSS thread's alone
    bool clock_set = false;
    // Board time of the first start: the device counts its 900 s without a
    // fix from power-up, which on a host run is the first start, not the
    // host's own boot.
    std::atomic<int64_t> first_start_ms{-1};
};

State &S() {
    static State *s = new State;
    return *s;
}

ProductConfig *config() {
    std::lock_guard<std::mutex> lk(S().cfg_mu);
    return S().cfg;
}

int period_us(int rate) {
    switch (rate) {
    case 1: return 200000;
    case 2: return 100000;
    default: return 1000000;
    }
}

// ---- time texts ---------------------------------------------------------------

struct LocalNow {
    struct tm tm {};
    int usec = 0;
};

// The device clock as local time: the data's time stamps follow the clock
// the GNSS set.
LocalNow local_now() {
    LocalNow n;
    struct timeval tv {};
    wall_clock_get(&tv);
    const time_t t = tv.tv_sec;
    localtime_r(&t, &n.tm);
    n.usec = int(tv.tv_usec);
    return n;
}

std::string stamp_text(const LocalNow &n) {
    char text[64];
    strftime(text, sizeof text, "<%Y-%m-%d><%H:%M:%S>", &n.tm);
    return text;
}

// ---- I2C transfers of the register layer --------------------------------------

int imu_i2c_read(int handle, uint8_t reg, uint8_t *buf, uint16_t len) {
    if (handle == -1)
        return -1;
    if (handle <= 0)
        return 0;
    if (len > I2C_SMBUS_BLOCK_MAX)
        len = I2C_SMBUS_BLOCK_MAX;
    i2c_smbus_data data{};
    data.block[0] = uint8_t(len);
    i2c_smbus_ioctl_data args{};
    args.read_write = I2C_SMBUS_READ;
    args.command = reg;
    args.size = len < I2C_SMBUS_BLOCK_MAX ? I2C_SMBUS_I2C_BLOCK_DATA : I2C_SMBUS_I2C_BLOCK_BROKEN;
    args.data = &data;
    if (bio_ioctl(handle, I2C_SMBUS, &args) < 0)
        return -1;
    std::memcpy(buf, data.block + 1, len);
    return 0;
}

int imu_i2c_write(int handle, uint8_t reg, uint8_t *buf, uint16_t len) {
    std::printf("w 0x%x ", reg);
    for (int i = 0; i < len; ++i)
        std::printf("0x%x ", buf[i]);
    std::printf("\n");
    if (handle == -1)
        return -1;
    if (handle <= 0)
        return 0;
    if (len > I2C_SMBUS_BLOCK_MAX)
        len = I2C_SMBUS_BLOCK_MAX;
    i2c_smbus_data data{};
    data.block[0] = uint8_t(len);
    std::memcpy(data.block + 1, buf, len);
    i2c_smbus_ioctl_data args{};
    args.read_write = I2C_SMBUS_WRITE;
    args.command = reg;
    args.size = I2C_SMBUS_I2C_BLOCK_BROKEN;
    args.data = &data;
    return bio_ioctl(handle, I2C_SMBUS, &args) < 0 ? -1 : 0;
}

// ---- IMU ------------------------------------------------------------------------

void imu_level_sample(float v[6]) {
    Leveller &l = S().level;
    float &ax = v[0], &ay = v[1], &az = v[2], &gx = v[3], &gy = v[4], &gz = v[5];
    (void)ay;
    if (l.count < 30) {
        double c, s;
        if (az > 9.8) {
            c = 1;
            s = -0.0;
        } else if (az > -9.8) {
            c = az / 9.8;
            s = std::sqrt(1 - c * c);
            if (!(ax / 9.8 > 0))
                s = -s;
        } else {
            c = -1;
            s = -0.0;
        }
        l.sum_cos += c;
        l.sum_sin += s;
        ++l.count;
        return;
    }
    if (l.count == 30) {
        l.c = l.sum_cos / 30;
        l.s = l.sum_sin / 30;
        LOGD("imu level cos=%f sin=%f\n", l.c, l.s);
        l.count = 31;
        return;
    }
    const double c = l.c, s = l.s;
    const double nax = az * s - ax * c, naz = -(az * c + ax * s);
    const double ngx = 2 * (s * gz - c * gx) / 3.14 * 180, ngy = 2 * gy / 3.14 * 180,
                 ngz = -2 * (c * gz + s * gx) / 3.14 * 180;
    ax = float(nax);
    az = float(naz);
    gx = float(ngx);
    gy = float(ngy);
    gz = float(ngz);
}

void imu_sample_callback(float ax, float ay, float az, float gx, float gy, float gz) {
    float v[6] = {ax, ay, az, gx, gy, gz};
    imu_level_sample(v);
    const LocalNow n = local_now();
    char line[160];
    std::snprintf(line, sizeof line, "%02d:%02d:%02d.%03d,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f", n.tm.tm_hour, n.tm.tm_min,
                  n.tm.tm_sec, n.usec / 1000, v[0], v[1], v[2], v[3] / 1000, v[4] / 1000, v[5] / 1000);
    {
        std::lock_guard<std::mutex> lk(S().queue_mu);
        while (S().queue.size() >= kImuQueueCap)
            S().queue.pop_front();
        S().queue.emplace_back(line);
    }
    S().queue_cv.notify_one();
    GlobalParams img;
    global_params_image_init(&img);
    std::snprintf(img.imu_text, sizeof img.imu_text, "IMU:X:%.3f,Y:%.3f,Z:%.3f", v[0], v[1], v[2]);
    global_params_set(&img, 28);
}

// SW_RESET clears itself within microseconds; a chip that keeps it set
// past the wait is as unusable as a wrong one.
int imu_dev_setup(const ImuRegCtx *ctx) {
    uint8_t id = 0;
    imu_reg_who_am_i_get(ctx, &id);
    std::printf("lsm6dsl: Check device ID -> LSM6DSL_ID=%d,whoamI=%d \n", LSM6DSL_ID, id);
    if (id != LSM6DSL_ID) {
        std::printf("lsm6dsl: Check device ID -> ERROR \n");
        return -1;
    }
    std::printf("lsm6dsl: Restore default configuration\n");
    imu_reg_sw_reset_set(ctx, 1);
    const int64_t until = board_clock_ms() + kSwResetWaitMs;
    for (;;) {
        uint8_t rst = 1;
        if (imu_reg_sw_reset_get(ctx, &rst) != 0 || rst == 0)
            break;
        if (board_clock_ms() >= until) {
            std::printf("lsm6dsl: Restore default configuration -> ERROR \n");
            return -1;
        }
        board_sleep_ms(1);
    }
    std::printf("lsm6dsl: Enable Block Data Update\n");
    imu_reg_bdu_set(ctx, 1);
    std::printf("lsm6dsl: Set Output Data Rate\n");
    imu_reg_odr_xl_set(ctx, 0xA);
    imu_reg_odr_g_set(ctx, 0xA);
    std::printf("lsm6dsl: Set full scale\n");
    imu_reg_fs_xl_set(ctx, 1);
    imu_reg_fs_g_set(ctx, 6);
    std::printf("lsm6dsl: Configure filtering chain(No aux interface)\n");
    imu_reg_bw0_xl_set(ctx, 0);
    std::printf("lsm6dsl: Accelerometer - LPF1 + LPF2 path\n");
    imu_reg_xl_lowpass2_set(ctx, 0x11);
    std::printf("lsm6dsl: Gyroscope - filtering chain\n");
    imu_reg_g_bandpass_set(ctx, 0xA8);
    return 0;
}

void imu_poll(const ImuRegCtx *ctx) {
    ImuStatus st{};
    if (imu_reg_status_get(ctx, &st) != 0)
        return;
    float a[3] = {}, g[3] = {};
    if (st.xlda) {
        int16_t raw[3] = {};
        if (imu_reg_acceleration_raw_get(ctx, raw) != 0)
            raw[0] = raw[1] = raw[2] = 0;
        for (int i = 0; i < 3; ++i)
            a[i] = imu_from_fs16g_to_mg(raw[i]) * 0.00981f;
    }
    if (st.gda) {
        int16_t raw[3] = {};
        if (imu_reg_angular_rate_raw_get(ctx, raw) != 0)
            raw[0] = raw[1] = raw[2] = 0;
        for (int i = 0; i < 3; ++i)
            g[i] = imu_from_fs2000dps_to_mdps(raw[i]) * 0.00981f;
    }
    if (st.xlda && st.gda)
        imu_sample_callback(a[0], a[1], a[2], g[0], g[1], g[2]);
}

// Sleeps to the next period's start on the board clock, so the time a
// poll or a read takes does not stretch the period (and the samples and
// track points do not drift behind their source); after a late pass the
// periods start again from now instead of catching up.
class Ticker {
  public:
    void sleep(int64_t period) {
        const int64_t now = board_clock_us();
        next_ = next_ < 0 ? now + period : next_ + period;
        if (next_ < now)
            next_ = now;
        board_sleep_us(next_ - now);
    }

  private:
    int64_t next_ = -1;
};

void imu_sample_thread(unsigned gen) {
    {
        std::lock_guard<std::mutex> lk(S().imu_dev_mu);
        S().imu_fd = i2c_open_device("/dev/i2c-3", LSM6DSL_ID);
        const ImuRegCtx ctx{imu_i2c_write, imu_i2c_read, S().imu_fd};
        imu_dev_setup(&ctx); // sampling goes on: its reads then find no data
    }
    Ticker tick;
    while (S().sampler.wanted(gen)) {
        {
            std::lock_guard<std::mutex> lk(S().imu_dev_mu);
            const ImuRegCtx ctx{imu_i2c_write, imu_i2c_read, S().imu_fd};
            if (S().imu_fd != -1)
                imu_poll(&ctx);
        }
        ProductConfig *cfg = config();
        tick.sleep(period_us(cfg ? cfg->imu_rate : 0));
    }
}

void ImuJson_addLine(FILE *f, const std::string &line) {
    std::fprintf(f, "%s\r\n", line.c_str());
    std::fflush(f);
}

void imu_writer_thread(unsigned gen) {
    while (S().writer.wanted(gen)) {
        std::vector<std::string> lines;
        // The rate is read before the queue's lock: the set-up takes the
        // two locks the other way round.
        ProductConfig *cfg = config();
        const int wait_us = period_us(cfg ? cfg->imu_rate : 0);
        {
            std::unique_lock<std::mutex> lk(S().queue_mu);
            if (S().queue.empty())
                S().queue_cv.wait_for(lk, std::chrono::microseconds(wait_us));
            lines.assign(S().queue.begin(), S().queue.end());
            S().queue.clear();
        }
        if (lines.empty())
            continue;
        std::lock_guard<std::mutex> lk(S().imu_files_mu);
        for (auto &f : S().imu_files)
            for (const auto &l : lines)
                ImuJson_addLine(f.second, l);
    }
}

FILE *CreateImuJson(const std::string &path) {
    std::printf("CreateImuJson\n");
    std::printf("imu.csv fname:%s\n", path.c_str());
    char dir[128];
    std::snprintf(dir, sizeof dir, "%s/MERUDAX_IMU", "/tmp");
    const std::string host_dir = fs_path(dir);
    if (mkdir(host_dir.c_str(), 0775) != 0 && errno != EEXIST) {
        std::printf("mkdir:%s error \n", dir);
        return nullptr;
    }
    FILE *f = std::fopen(fs_path(path).c_str(), "w+");
    if (!f) {
        std::printf("fopen(%s)[%s]\n", path.c_str(), std::strerror(errno));
        return nullptr;
    }
    std::printf("file success\n");
    std::printf("ImuJson_addHead\n");
    const LocalNow n = local_now();
    std::fprintf(f, "\xEF\xBB\xBFIMU data,\r\n");
    std::fprintf(f, "File start date/time (UTC): %04d%02d%02d %02d:%02d:%02d\r\n", n.tm.tm_year + 1900,
                 n.tm.tm_mon + 1, n.tm.tm_mday, n.tm.tm_hour, n.tm.tm_min, n.tm.tm_sec);
    std::fprintf(f, "\"units time:second(s),acceleration:meters per square second(m/s^2),gyroscope:degree per "
                    "second(°/s, angular velocity)\"\r\n");
    std::fprintf(f, "time(s),accelerationx(m/s^2),accelerationy(m/s^2),accelerationz(m/s^2),gyroscopex(°/s),"
                    "gyroscopey(°/s),gyroscopez(°/s)\r\n");
    std::fflush(f);
    std::printf("create imu.json end\n");
    return f;
}

void CloseImuJson(FILE *f) {
    std::printf("CloseImuJson\n");
    if (!f)
        return;
    std::printf("ImuJson_addTail\n");
    std::fprintf(f, "\r\n");
    std::fflush(f);
    std::fclose(f);
    std::printf("ImuJson_addTail end\n");
}

// ---- GPX ------------------------------------------------------------------------

FILE *CreateGPXKML(const std::string &path) {
    std::printf("CreateGPXKML\n");
    const size_t slash = path.rfind('/');
    const std::string name = (slash == std::string::npos ? path : path.substr(slash + 1)).substr(0, 63);
    std::printf("gps.gpx fname:%s\n", name.c_str());
    FILE *f = std::fopen(fs_path(path).c_str(), "w+");
    if (!f) {
        std::printf("fopen(%s)[%s]\n", path.c_str(), std::strerror(errno));
        return nullptr;
    }
    std::printf("file success\n");
    std::printf("GPXKML_addHead\n");
    const LocalNow n = local_now();
    const struct tm &t = n.tm;
    std::fprintf(f, "<?xml version=\"1.0\"?>\r\n");
    std::fprintf(f, "<gpx version=\"1.0\" creator=\"Galdemar Cockpit Camera\" "
                    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                    "xmlns=\"http://www.topografix.com/GPX/1/0\" "
                    "xsi:schemaLocation=\"http://www.topografix.com/GPX/1/0 "
                    "http://www.topografix.com/GPX/1/0/gpx.xsd\">\r\n");
    std::fprintf(f, "<time>%04d-%02d-%02dT%02d:%02d:%02dUTC</time>\r\n", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                 t.tm_hour, t.tm_min, t.tm_sec);
    std::fprintf(f, "<desc>%04d/%02d/%02d %02d:%02d:%02dLocal</desc>\r\n", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                 t.tm_hour, t.tm_min, t.tm_sec);
    std::fprintf(f, "<comment>units ele(elevation): m(meters), speed: m/s(meters per second), bearing: ˚(degrees "
                    "from true north)</comment>\r\n");
    std::fprintf(f, "<trk><name>%s</name><trkseg>\r\n", name.c_str());
    std::fflush(f);
    std::printf("create gpx end\n");
    return f;
}

std::string point_text(const char *tag, const GpsFix &fix) {
    char date[32], time[40], text[512];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", fix.year, fix.month, fix.day);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d.%06d", fix.hour, fix.minute, fix.second, fix.fraction);
    std::snprintf(text, sizeof text,
                  "<%s lat=\"%lf\" lon=\"%lf\"> <ele>%f</ele> <time>%sT%sZ</time> <speed>%f</speed> "
                  "<bearing>%f</bearing> <sat>%d</sat></%s>",
                  tag, fix.lat, fix.lon, fix.altitude, date, time, fix.speed_ms, fix.course_deg, fix.sats, tag);
    return text;
}

void GPXKML_addTrackPoint(FILE *f, const GpsFix &fix) {
    if (!fix.valid)
        return;
    std::fprintf(f, "%s\r\n", point_text("trkpt", fix).c_str());
    std::fflush(f);
}

void GPX_addWayPoint(const GpsFix &fix) {
    std::lock_guard<std::mutex> lk(S().waypoints_mu);
    S().waypoints.push_back(point_text("wpt", fix));
}

void CloseGPXKML(FILE *f) {
    if (!f) {
        std::printf("CloseGPXKML, mFp != NULL\n");
        return;
    }
    std::printf("CloseGPXKML GPXKML_addTail\n");
    std::printf("GPXKML_addTail\n");
    std::fprintf(f, "</trkseg></trk>\r\n");
    {
        std::lock_guard<std::mutex> lk(S().waypoints_mu);
        for (const auto &w : S().waypoints)
            std::fprintf(f, "%s\r\n", w.c_str());
    }
    std::fprintf(f, "</gpx>\r\n");
    std::fflush(f);
    std::fclose(f);
    std::printf("GPXKML_addTail end\n");
}

// ---- NMEA -----------------------------------------------------------------------

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The sentence between '$' and '*' when its checksum is there and right.
bool checked_body(const std::string &line, std::string *body) {
    if (line.empty() || line[0] != '$')
        return false;
    const size_t star = line.find('*');
    if (star == std::string::npos || star + 3 > line.size())
        return false;
    const int hi = hex_digit(line[star + 1]), lo = hex_digit(line[star + 2]);
    if (hi < 0 || lo < 0)
        return false;
    for (size_t i = star + 3; i < line.size(); ++i)
        if (line[i] != '\r' && line[i] != ' ')
            return false;
    unsigned sum = 0;
    for (size_t i = 1; i < star; ++i)
        sum ^= uint8_t(line[i]);
    if (sum != unsigned(hi << 4 | lo))
        return false;
    *body = line.substr(0, star);
    return true;
}

std::vector<std::string> split_fields(const std::string &s) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t comma = s.find(',', start);
        out.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return out;
}

int digits(const std::string &s, size_t at, size_t n) {
    if (s.size() < at + n)
        return 0;
    return std::atoi(s.substr(at, n).c_str());
}

double nmea_degrees(const std::string &text, int degree_digits) {
    if (text.size() <= size_t(degree_digits))
        return 0;
    const double deg = std::atof(text.substr(0, size_t(degree_digits)).c_str());
    const double min = std::atof(text.substr(size_t(degree_digits)).c_str());
    return deg + min / 60.0;
}

// One line of the read; the caller has checked it.
void nmea_sentence(const std::string &body, GpsFix *fix) {
    const std::vector<std::string> f = split_fields(body);
    if (f.size() <= 10)
        return;
    if (body.compare(0, 6, "$GNRMC") == 0) {
        fix->speed = f[7];
        fix->course = f[8];
        fix->date = f[9];
        if (fix->date.size() == 6) {
            fix->day = digits(fix->date, 0, 2);
            fix->month = digits(fix->date, 2, 2);
            fix->year = 2000 + digits(fix->date, 4, 2);
        }
        if (!fix->speed.empty())
            fix->speed_ms = std::atof(fix->speed.c_str()) * 1852.0 / 3600.0;
        if (!fix->course.empty())
            fix->course_deg = std::atof(fix->course.c_str());
    } else if (body.compare(0, 6, "$GNGGA") == 0) {
        if (!f[9].empty())
            fix->altitude = std::atof(f[9].c_str());
        fix->quality = f[6];
        if (fix->quality == "0") {
            fix->valid = 0;
            return;
        }
        fix->valid = 1;
        fix->time = f[1];
        fix->latitude = f[2];
        fix->ns = f[3];
        fix->longitude = f[4];
        fix->ew = f[5];
        fix->satellites = f[7];
        if (fix->time.size() > 9) {
            fix->hour = digits(fix->time, 0, 2);
            fix->minute = digits(fix->time, 2, 2);
            fix->second = digits(fix->time, 4, 2);
            fix->fraction = digits(fix->time, 7, 3);
        }
        fix->lat = nmea_degrees(fix->latitude, 2);
        if (fix->ns == "S")
            fix->lat = -fix->lat;
        fix->lon = nmea_degrees(fix->longitude, 3);
        if (fix->ew == "W")
            fix->lon = -fix->lon;
        if (!fix->satellites.empty())
            fix->sats = std::atoi(fix->satellites.c_str());
    }
}

// The complete lines of `text` with the line the last read cut before it;
// what this read cuts waits for the next. The count of fixes completed (the
// last in `fix`).
int nmea_parse(const std::string &text, GpsFix *fix) {
    std::string &carry = S().carry;
    carry += text;
    int taken = 0;
    size_t start = 0;
    for (;;) {
        const size_t nl = carry.find('\n', start);
        if (nl == std::string::npos)
            break;
        std::string body;
        if (checked_body(carry.substr(start, nl - start), &body)) {
            // A fix ends with its GGA sentence; the RMC before it (its date,
            // speed and course) may have come in an earlier read.
            nmea_sentence(body, &S().pending);
            if (body.compare(0, 6, "$GNGGA") == 0) {
                *fix = S().pending;
                S().pending = GpsFix();
                ++taken;
            }
        }
        start = nl + 1;
    }
    carry.erase(0, start);
    if (carry.size() > kGpsReadMax)
        carry.clear();
    return taken;
}

// ---- GNSS -----------------------------------------------------------------------

int gps_send(const char *cmd, char *reply, int size) {
    std::unique_lock<std::mutex> lk(S().gps_fd_mu);
    const int fd = S().gps_fd;
    const size_t len = std::strlen(cmd);
    const ssize_t n = fd >= 0 ? write(fd, cmd, len) : -1;
    if (n != ssize_t(len))
        std::printf("write [%s] error \n", cmd);
    if (reply && size > 2 && fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, 1000);
        std::memset(reply, 0, size_t(size));
        if (r < 0)
            std::perror("select");
        else if (r == 0)
            std::printf("select GPS fd Timeout occurred 1.\n");
        else if (read(fd, reply, size_t(size - 1)) < 0)
            std::perror("read");
    }
    return int(n);
}

int InitGPSUart4Fd() {
    std::printf("Init GPS Uart4Fd \n");
    const int fd = serial_open_dev("/dev/ttyS4");
    std::printf("fd_uart4:%d \n", fd);
    if (fd < 0 || serial_set_opt(fd, 115200, 8, 'n', 1, 'n') != 0) {
        if (fd >= 0)
            close(fd);
        std::printf("ERR ret \n");
        return -1;
    }
    std::printf("fd_uart4=%d \n", fd);
    std::lock_guard<std::mutex> lk(S().gps_fd_mu);
    S().gps_fd = fd;
    return 0;
}

// Waits up to 1 s for the receiver in short slices. The wait holds no lock:
// a silent receiver would otherwise keep the line from the commands that
// the shutdown sends and from the stop that closes it. The line is looked
// up again before the read, so one closed meanwhile is not read.
int gps_read(GpsFix *fix) {
    std::string text;
    bool ready = false;
    for (int slice = 0; slice < 10 && !ready; ++slice) {
        int fd;
        {
            std::lock_guard<std::mutex> lk(S().gps_fd_mu);
            fd = S().gps_fd;
        }
        if (fd < 0)
            return -1;
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, 100);
        if (r < 0) {
            std::perror("select");
            return -1;
        }
        if (r == 0)
            continue;
        std::unique_lock<std::mutex> lk(S().gps_fd_mu);
        if (S().gps_fd != fd)
            return -1;
        ready = true;
        std::vector<char> buf(kGpsReadMax + 1, 0);
        const ssize_t n = read(fd, buf.data(), kGpsReadMax);
        if (n < 0) {
            std::perror("read");
            return -1;
        }
        if (n == 0)
            return -1;
        text.assign(buf.data(), size_t(n));
    }
    if (!ready) {
        std::printf("select GPS fd Timeout occurred 2.\n");
        return -1;
    }
    return nmea_parse(text, fix) > 0 ? 0 : -1;
}

void gps_power_on() {
    gpio_request(131, "out");
    gpio_set_value(131, 1);
}

void gps_setup() {
    gps_power_on();
    if (InitGPSUart4Fd() != 0)
        std::printf("ERR InitGPSUart4Fd \n");
    gps_low_power(0);
    char reply[256];
    gps_send("$PAIR050,100*22\r\n", reply, sizeof reply);
    std::printf("SetFixRate=\n%s\n", reply);
    gps_send("$PAIR051*3E\r\n", reply, sizeof reply);
    std::printf("GetFixRate=\n%s\n", reply);
    std::printf("********************************\n");
}

void publish_gps_text(const std::string &text) {
    GlobalParams img;
    global_params_image_init(&img);
    std::snprintf(img.gps_text, sizeof img.gps_text, "%s", text.c_str());
    global_params_set(&img, 29);
}

void set_clock_from(const GpsFix &fix, ProductConfig *cfg) {
    if (S().clock_set || fix.date.empty() || fix.time.empty())
        return;
    GnssClockHooks &peers = gnss_clock_hooks();
    const std::string before = stamp_text(local_now());
    const int offset = cfg->rugged_cur_cfg.utc_offset_seconds;
    if (!peers.set_time || peers.set_time(fix.year, fix.month, fix.day, fix.hour, fix.minute, fix.second, offset) != 1)
        return;
    S().clock_set = true;
    if (peers.rtc_save)
        peers.rtc_save();
    log_file_printf("%s updated to %s\n", before.c_str(), stamp_text(local_now()).c_str());
}

void gps_thread(unsigned gen) {
    gps_setup();
    log_file_printf("gps searching...\n");
    bool had_fix = false;
    Ticker tick;
    while (S().gps.wanted(gen)) {
        ProductConfig *cfg = config();
        GpsFix fix;
        if (gps_read(&fix) == 0 && cfg) {
            std::string text;
            char buf[256];
            if (fix.valid) {
                cfg->gnss_not_fixed = 0;
                if (!had_fix)
                    log_file_printf("gps fix\n");
                if (cfg->gpsOsdHeightUnit)
                    std::snprintf(buf, sizeof buf, "GPS:%f%s,%f%s,%dft", fix.lat, fix.ns.c_str(), fix.lon,
                                  fix.ew.c_str(), int(std::trunc(fix.altitude * 3.2808399 / 10 + 0.5) * 10));
                else
                    std::snprintf(buf, sizeof buf, "GPS:%f%s,%f%s,%dM", fix.lat, fix.ns.c_str(), fix.lon,
                                  fix.ew.c_str(), int(std::trunc(fix.altitude + 0.5)));
                text = buf;
                set_clock_from(fix, cfg);
                std::lock_guard<std::mutex> lk(S().gpx_files_mu);
                const LocalNow n = local_now();
                fix.year = n.tm.tm_year + 1900;
                fix.month = n.tm.tm_mon + 1;
                fix.day = n.tm.tm_mday;
                fix.hour = n.tm.tm_hour;
                fix.minute = n.tm.tm_min;
                fix.second = n.tm.tm_sec;
                fix.fraction = n.usec;
                if (cfg->waypoint_request.exchange(0) != 0) {
                    std::printf("run GPX_addWayPoint \n");
                    GPX_addWayPoint(fix);
                } else {
                    for (auto &f : S().gpx_files)
                        GPXKML_addTrackPoint(f.second, fix);
                }
            } else {
                text = "GPS:gps searching...";
                if (had_fix)
                    log_file_printf("gps searching...\n");
                else if (board_clock_ms() - S().first_start_ms.load() >= int64_t(kNotFixedAfterSec) * 1000)
                    cfg->gnss_not_fixed = 1;
            }
            had_fix = fix.valid != 0;
            publish_gps_text(text);
        }
        tick.sleep(period_us(cfg ? cfg->gps_rate : 0));
    }
    PanelLED_blink(1, 3);
}

void start_detached(Worker &w, void (*fn)(unsigned)) {
    if (w.run.exchange(true))
        return;
    unsigned gen;
    {
        std::lock_guard<std::mutex> lk(w.mu);
        gen = w.generation.fetch_add(1) + 1;
    }
    // One still waiting from an earlier start is not wanted any more.
    w.cv.notify_all();
    S().live_threads.fetch_add(1);
    std::thread([&w, gen, fn] {
        bool run = false;
        {
            std::unique_lock<std::mutex> lk(w.mu);
            w.cv.wait(lk, [&w, gen] { return !w.busy || !w.wanted(gen); });
            run = !w.busy && w.wanted(gen);
            if (run)
                w.busy = true;
        }
        if (run) {
            fn(gen);
            {
                std::lock_guard<std::mutex> lk(w.mu);
                w.busy = false;
            }
            w.cv.notify_all();
        }
        S().live_threads.fetch_sub(1);
    }).detach();
}

} // namespace

GnssClockHooks &gnss_clock_hooks() {
    static GnssClockHooks peers;
    return peers;
}

int gps_low_power(int on) {
    if (on) {
        gps_send("$PAIR650,0*25\r\n", nullptr, 0);
        std::printf("Enable GPS SetLowPower \n");
        return 0;
    }
    gpio_request(130, "out");
    gpio_set_value(130, 1);
    board_sleep_ms(100);
    gpio_set_value(130, 0);
    std::printf("Exit GPS LowPower \n");
    return 0;
}

int InitIMUGPSDev(ProductConfig *cfg) {
    if (!cfg)
        return -1;
    {
        std::lock_guard<std::mutex> lk(S().cfg_mu);
        if (!S().cfg)
            S().cfg = cfg;
        cfg = S().cfg;
    }
    int64_t unset = -1;
    S().first_start_ms.compare_exchange_strong(unset, board_clock_ms());
    LOGD("init imu dev imurate=%d \n", cfg->imu_rate);
    start_detached(S().sampler, imu_sample_thread);
    start_detached(S().writer, imu_writer_thread);
    LOGD("init imu dev gpsrate=%d\n", cfg->gps_rate);
    start_detached(S().gps, gps_thread);
    return 0;
}

int imugps_stop() {
    S().sampler.run = false;
    S().writer.run = false;
    S().queue_cv.notify_all();
    {
        std::lock_guard<std::mutex> lk(S().imu_dev_mu);
        i2c_close_device(S().imu_fd);
        S().imu_fd = -1;
    }
    S().gps.run = false;
    std::lock_guard<std::mutex> lk(S().gps_fd_mu);
    if (S().gps_fd >= 0) {
        fd_close_logged(S().gps_fd);
        S().gps_fd = -1;
    }
    return 0;
}

void imu_file_open(const std::string &path) {
    if (!S().sampler.run.load())
        return;
    if (path.size() > kImuPathMax) {
        LOGE("imu file path longer than %zu characters refused: %s\n", kImuPathMax, path.c_str());
        return;
    }
    std::lock_guard<std::mutex> lk(S().imu_files_mu);
    FILE *f = CreateImuJson(path);
    if (!f)
        return;
    auto it = S().imu_files.find(path);
    if (it != S().imu_files.end()) {
        CloseImuJson(it->second);
        it->second = f;
    } else {
        S().imu_files[path] = f;
    }
}

void imu_file_close(const std::string &path) {
    if (!S().sampler.run.load())
        return;
    std::lock_guard<std::mutex> lk(S().imu_files_mu);
    auto it = S().imu_files.find(path);
    if (it == S().imu_files.end())
        return;
    CloseImuJson(it->second);
    S().imu_files.erase(it);
}

void gpx_file_open(const std::string &path) {
    if (!S().gps.run.load())
        return;
    std::lock_guard<std::mutex> lk(S().gpx_files_mu);
    try {
        FILE *f = CreateGPXKML(path);
        if (!f)
            return;
        auto it = S().gpx_files.find(path);
        if (it != S().gpx_files.end()) {
            CloseGPXKML(it->second);
            it->second = f;
        } else {
            S().gpx_files[path] = f;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
}

void gpx_file_close(const std::string &path) {
    if (!S().gps.run.load())
        return;
    std::lock_guard<std::mutex> lk(S().gpx_files_mu);
    auto it = S().gpx_files.find(path);
    if (it == S().gpx_files.end())
        return;
    CloseGPXKML(it->second);
    S().gpx_files.erase(it);
}

int imugps_threads_for_test() { return S().live_threads.load(); }

void imugps_reset_for_test() {
    std::lock_guard<std::mutex> lk(S().cfg_mu);
    S().cfg = nullptr;
    S().level = Leveller{};
    S().carry.clear();
    S().pending = GpsFix();
    S().clock_set = false;
    S().first_start_ms = -1;
    {
        std::lock_guard<std::mutex> q(S().queue_mu);
        S().queue.clear();
    }
    std::lock_guard<std::mutex> w(S().waypoints_mu);
    S().waypoints.clear();
}

size_t imugps_queued_for_test() {
    std::lock_guard<std::mutex> lk(S().queue_mu);
    return S().queue.size();
}
