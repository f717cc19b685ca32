// The time-of-flight distance sensor ("lidar"): the registers of
// ranging_kit.h at 0x29 on an I2C bus, measuring the simulated optics'
// subject from its mounting place a little in front of the lens.
//
// The sensor works in board time, worked out whenever it is reached: after a
// reset it boots for a millisecond; while started it completes a measurement
// every inter-measurement period (never faster than the timing budget),
// each replacing the one before and raising the data-ready flag.
#include "board_sim_internal.h"
#include "ranging_kit.h"

#include <algorithm>
#include <random>

namespace boardsim {

namespace {

using namespace ranging_reg;

constexpr int kRangingAddress = 0x29;
constexpr int kRangingDefaultBus = 3;
// The sensor sits this far in front of the lens.
constexpr int kMountingOffsetCm = 10;
constexpr int64_t kBootUs = 1000;

// A new model and a kInitData write both start from these defaults. Together they give one
// measurement every 100 ms, as the period is longer than the 33 ms budget.
constexpr int kDefaultMode = 2;
constexpr uint32_t kDefaultBudgetUs = 33000;
constexpr uint32_t kDefaultPeriodMs = 100;

// No thread or timer runs here: both bus transfers and get() first call advance(), which brings
// the measurement state up to the current board time.
class RangingModel : public BoardI2cDevice {
  public:
    RangingModel(int bus, uint32_t seed) : bus_(bus), rng_(seed) {}

    // The first two bytes set the register index, most significant first (0x01, 0x0A gives
    // 0x010A), and the rest go to consecutive registers. If a byte is refused, those before it
    // stay applied.
    bool i2c_write(const uint8_t *data, size_t len) override {
        // Asked before mu_ is taken, so the model never calls into the optics with its own lock
        // held.
        const int optics = optics_subject_cm();
        std::lock_guard<std::mutex> lk(mu_);
        const int64_t now = clock_now_us();
        // Must come before the bytes are applied: a measurement already due is then taken under
        // the old settings, and a clear in this message covers it too.
        advance(now, optics);
        if (len == 0)
            return true;
        if (len < 2)
            return false; // half an index
        ptr_ = uint16_t(data[0] << 8 | data[1]);
        // Readiness is checked again for each byte, because an earlier byte of the same message
        // may have put the sensor into reset.
        for (size_t i = 2; i < len; ++i, ++ptr_) {
            if (!answers(ptr_, now))
                return false;
            write_byte(ptr_, data[i], now);
        }
        // Only the index: a read follows; a booting sensor takes that much.
        return len > 2 || answers(ptr_, now);
    }

    // Reads from where the last transfer left ptr_ and leaves it after the last byte, so a further
    // read without a new index continues from there.
    bool i2c_read(uint8_t *data, size_t len) override {
        const int optics = optics_subject_cm();
        std::lock_guard<std::mutex> lk(mu_);
        const int64_t now = clock_now_us();
        advance(now, optics);
        for (size_t i = 0; i < len; ++i, ++ptr_) {
            if (!answers(ptr_, now))
                return false;
            data[i] = read_byte(ptr_, now);
        }
        return true;
    }

    // The "signal" and "ambient" given here are the settings for coming measurements; the
    // registers show the values held with the last one.
    nlohmann::json get() {
        const int optics = optics_subject_cm();
        std::lock_guard<std::mutex> lk(mu_);
        const int64_t now = clock_now_us();
        advance(now, optics);
        return {{"fitted", true},
                {"bus", bus_},
                {"booted", booted(now)},
                {"init", int(init_)},
                {"started", started_},
                {"distance_mode", int(mode_)},
                {"timing_budget_us", budget_us_},
                {"inter_period_ms", period_ms_},
                {"data_ready", ready_},
                {"last_range_mm", range_mm_},
                {"signal", signal_},
                {"ambient", ambient_},
                {"subject_cm", subject_ >= 0 ? subject_ : optics},
                {"noise_mm", noise_mm_}};
    }

    // The settings a test or boardctl gives: rates (kcps) of the next
    // measurements, the subject (cm; -1 follows the optics again) and the
    // noise (± mm).
    void set(int signal, int ambient, int subject, int noise, bool have_subject) {
        // Time is not advanced here, so a measurement that is due but not yet worked out uses the
        // new settings.
        std::lock_guard<std::mutex> lk(mu_);
        // A negative value leaves a setting alone. The subject needs its own flag because -1 is a
        // real value there.
        if (signal >= 0)
            signal_ = signal;
        if (ambient >= 0)
            ambient_ = ambient;
        if (have_subject)
            subject_ = subject;
        if (noise >= 0)
            noise_mm_ = noise;
    }

  private:
    // Both tests are needed: while reset is held, boot_done_us_ still has the time of the previous
    // boot, which has passed.
    bool booted(int64_t now) const { return !in_reset_ && now >= boot_done_us_; }

    // While it boots the sensor answers only its reset, boot state and model id.
    bool answers(uint16_t r, int64_t now) const {
        return booted(now) || r == kReset || r == kBootState || r == kModelId || r == kModelId + 1;
    }

    uint32_t interval_us() const { return std::max<uint32_t>(period_ms_ * 1000, budget_us_); }

    // However many periods have gone by, only the latest measurement is produced, with at most one
    // draw from the noise generator.
    void advance(int64_t now, int optics) {
        if (!started_ || now < next_due_us_)
            return;
        // The period and the budget can both be written as 0; the floor of 1 prevents a division
        // by zero.
        const int64_t step = std::max<int64_t>(interval_us(), 1);
        // Moves to the first due time after now without shifting the rhythm: due at 100000 with a
        // step of 100000 and now 350000, it adds 3 steps and gives 400000.
        next_due_us_ += ((now - next_due_us_) / step + 1) * step;
        const int subject = subject_ >= 0 ? subject_ : optics;
        // A subject 150 cm from the lens reads (150 - 10) * 10 = 1400 mm.
        int mm = (subject - kMountingOffsetCm) * 10;
        if (noise_mm_ > 0)
            mm += std::uniform_int_distribution<int>(-noise_mm_, noise_mm_)(rng_);
        // A subject closer than the sensor would come out negative, and the result has to fit the
        // two range registers: 10000 cm gives 99900 mm, held at 65535.
        range_mm_ = std::clamp(mm, 0, 0xffff);
        // Copied together with the range, so a later set() does not alter the rates of a finished
        // measurement.
        meas_signal_ = signal_;
        meas_ambient_ = ambient_;
        ready_ = true;
    }

    // Replaces one byte and keeps the other three: 0x80E8 with shift 8 and v 0x01 becomes 0x01E8.
    static void put_byte(uint32_t *value, int shift, uint8_t v) {
        *value = (*value & ~(uint32_t(0xff) << shift)) | uint32_t(v) << shift;
    }

    void write_byte(uint16_t r, uint8_t v, int64_t now) {
        if (r == kReset) {
            // Writing 0 holds the sensor in reset. Mode, budget and period survive it and return
            // to their defaults only at kInitData.
            if (v == 0) {
                in_reset_ = true;
                started_ = false;
                ready_ = false;
                init_ = 0;
            } else if (in_reset_) {
                // Only a held reset can be released, so a nonzero write to a running sensor does
                // not start another boot.
                in_reset_ = false;
                boot_done_us_ = now + kBootUs;
            }
        } else if (r == kInitState) {
            // The order is kInitData, then kInitStatic; the second is ignored until the first has
            // been done since the last reset.
            if (v == kInitData) {
                init_ = kInitData;
                mode_ = kDefaultMode;
                budget_us_ = kDefaultBudgetUs;
                period_ms_ = kDefaultPeriodMs;
            } else if (v == kInitStatic && init_ >= kInitData) {
                init_ = kInitStatic;
            }
        } else if (r == kDistanceMode) {
            if (v >= 1 && v <= 3)
                mode_ = v;
        } else if (r >= kTimingBudget && r < kTimingBudget + 4) {
            // The lowest address holds the most significant byte: kTimingBudget has shift 24,
            // kTimingBudget + 3 has shift 0.
            put_byte(&budget_us_, 8 * (kTimingBudget + 3 - r), v);
        } else if (r >= kInterPeriod && r < kInterPeriod + 4) {
            put_byte(&period_ms_, 8 * (kInterPeriod + 3 - r), v);
        } else if (r == kSystemStart) {
            // Starting needs the full initialisation, and a repeated start does not move the
            // schedule.
            if (v == 1 && init_ == kInitStatic && !started_) {
                started_ = true;
                // The first result comes one whole interval after the start. A period written
                // later leaves this due time alone and counts from the following one.
                next_due_us_ = now + interval_us();
            } else if (v == 0) {
                // Stopping keeps the last measurement and its ready flag readable.
                started_ = false;
            }
        } else if (r == kIntClear) {
            if (v == 1)
                ready_ = false;
        }
        // Anything else is acknowledged and ignored, as the sensor does.
    }

    // Reading changes nothing; the data-ready flag stays up until kIntClear is written or the
    // sensor is reset.
    uint8_t read_byte(uint16_t r, int64_t now) const {
        auto byte_of = [](uint32_t value, int shift) { return uint8_t(value >> shift); };
        // Before the first measurement range_mm_ is -1, which would otherwise read as 0xFFFF.
        const uint32_t range = range_mm_ < 0 ? 0 : uint32_t(range_mm_);
        switch (r) {
        case kBootState:
            return booted(now) ? 1 : 0;
        case kInitState:
            return init_;
        case kDistanceMode:
            return mode_;
        case kSystemStart:
            return started_ ? 1 : 0;
        case kDataReady:
            return ready_ ? 1 : 0;
        case kRangeMm:
            return byte_of(range, 8);
        case kRangeMm + 1:
            return byte_of(range, 0);
        case kSignalRate:
            return byte_of(uint32_t(meas_signal_), 8);
        case kSignalRate + 1:
            return byte_of(uint32_t(meas_signal_), 0);
        case kAmbientRate:
            return byte_of(uint32_t(meas_ambient_), 8);
        case kAmbientRate + 1:
            return byte_of(uint32_t(meas_ambient_), 0);
        case kModelId:
            return byte_of(kModelIdValue, 8);
        case kModelId + 1:
            return byte_of(kModelIdValue, 0);
        default:
            break;
        }
        if (r >= kTimingBudget && r < kTimingBudget + 4)
            return byte_of(budget_us_, 8 * (kTimingBudget + 3 - r));
        if (r >= kInterPeriod && r < kInterPeriod + 4)
            return byte_of(period_ms_, 8 * (kInterPeriod + 3 - r));
        return 0;
    }

    const int bus_;
    std::mutex mu_; // guards everything below
    std::mt19937 rng_;
    // Kept between messages, since an index write and the read that uses it arrive as separate
    // calls.
    uint16_t ptr_ = 0;
    bool in_reset_ = false;
    int64_t boot_done_us_ = 0; // powered up long ago
    uint8_t init_ = 0;
    uint8_t mode_ = kDefaultMode;
    uint32_t budget_us_ = kDefaultBudgetUs;
    uint32_t period_ms_ = kDefaultPeriodMs;
    bool started_ = false;
    // Meaningful only while started_ is true; each start sets it anew.
    int64_t next_due_us_ = 0;
    bool ready_ = false;
    int range_mm_ = -1; // -1 before the first measurement
    int meas_signal_ = 0;
    int meas_ambient_ = 0;
    int signal_ = 2000;
    int ambient_ = 100;
    int subject_ = -1;
    int noise_mm_ = 3;
};

// The sensor of the running board (a board has at most one; a later chip
// entry replaces an earlier one).
struct RangingFitted {
    // Guards the two weak pointers, which record the sensor and its board without keeping either
    // alive.
    std::mutex mu;
    std::weak_ptr<Board> board;
    std::weak_ptr<RangingModel> model;
};
RangingFitted &ranging_fitted() {
    // Allocated once and never deleted, so it remains usable while other statics are destroyed at
    // exit.
    static RangingFitted *f = new RangingFitted;
    return *f;
}

std::shared_ptr<RangingModel> fitted_ranging_model() {
    auto b = current_board();
    std::lock_guard<std::mutex> lk(ranging_fitted().mu);
    // A record left by an earlier board does not count as fitted on the current one.
    if (!b || ranging_fitted().board.lock() != b)
        return nullptr;
    return ranging_fitted().model.lock();
}

// Returns an error text, or an empty string on success. Everything is checked before anything is
// attached.
std::string make_ranging_model(const nlohmann::json &chip) {
    int bus = kRangingDefaultBus;
    if (chip.contains("bus")) {
        const auto &v = chip["bus"];
        if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() > 255)
            return "bus must be a whole number from 0 to 255";
        bus = v.get<int>();
    }
    // With a fixed default seed the noise sequence repeats from run to run.
    uint32_t seed = 1;
    if (chip.contains("seed")) {
        const auto &v = chip["seed"];
        if (!v.is_number_unsigned() || v.get<unsigned long long>() > 0xffffffffull)
            return "seed must be a whole number from 0 to 4294967295";
        seed = v.get<uint32_t>();
    }
    auto b = current_board();
    if (!b)
        return "no board is running";
    auto model = std::make_shared<RangingModel>(bus, seed);
    board_sim_attach_i2c(bus, kRangingAddress, model);
    std::lock_guard<std::mutex> lk(ranging_fitted().mu);
    ranging_fitted().board = b;
    ranging_fitted().model = model;
    return "";
}

} // namespace

void ranging_model_register() { board_sim_register_chip("lidar", make_ranging_model); }

nlohmann::json ranging_model_get() {
    auto m = fitted_ranging_model();
    if (!m)
        return {{"fitted", false}};
    return m->get();
}

// All pairs are checked before set() is called, so one bad pair leaves the sensor untouched. If a
// key is repeated, its last value counts. error must not be null.
bool ranging_model_set(const std::vector<std::pair<std::string, std::string>> &kv, std::string *error) {
    auto m = fitted_ranging_model();
    if (!m) {
        *error = "no lidar is fitted";
        return false;
    }
    long long signal = -1, ambient = -1, subject = -1, noise = -1;
    bool have_subject = false;
    for (auto &p : kv) {
        long long v = 0;
        // Text that is not a number fails every branch below and ends in the error message.
        const bool num = parse_int(p.second, &v);
        if ((p.first == "signal" || p.first == "ambient") && num && v >= 0 && v <= 0xffff) {
            (p.first == "signal" ? signal : ambient) = v;
        } else if (p.first == "subject" && num && v >= -1 && v <= 10000) {
            subject = v;
            have_subject = true;
        } else if (p.first == "noise" && num && v >= 0 && v <= 1000) {
            noise = v;
        } else {
            *error = "lidar takes signal=0..65535, ambient=0..65535 (kcps), subject=-1..10000 (cm, -1 the "
                     "optics' own), noise=0..1000 (mm): " +
                     p.first + "=" + p.second;
            return false;
        }
    }
    // The bounds checked above make these narrowing casts lossless.
    m->set(int(signal), int(ambient), int(subject), int(noise), have_subject);
    return true;
}

} // namespace boardsim
