// The PTZ motion-controller MCU ("mcu") on SPI 2.0: its command frames,
// lens data, motion over board time, and the firmware update procedure,
// with faults a test or boardctl scripts (see board_sim.h).
//
// Each transfer is one frame: byte 0 the command, then 16-bit values least
// significant byte first; a read answers its value(s) in the bytes after
// the command. Motion is worked out whenever the MCU is reached.
#include "board_sim_internal.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace boardsim {

namespace {

constexpr int kMcuBus = 2;
constexpr int kCs = 0;

constexpr int kIdentity = 0xA541;
constexpr int kModeApp = 266;
constexpr int kModeDfu = 0x5555;
constexpr int kNewHigh = 0x0000, kNewLow = 0x0012;
constexpr int kOldHigh = 0x0000, kOldLow = 0x0011;
constexpr int kAAAA = 0xAAAA;

constexpr int kStateWait = 1, kStateStandby = 2, kStateNoData = 0xFA01;

constexpr int kUpdReady = 0xFF00, kUpdAccepted = 1, kUpdNext = 2, kUpdComplete = 4;
// What the status shows after a refused header or block: a procedure
// broken off (below 0xFE00, none of the walk's own values).
constexpr int kUpdBadHeader = 0x0E01, kUpdBadBlock = 0x0E02, kUpdOverrun = 0x0E03;
constexpr int kFlashBytes = 39884;
constexpr int kHeaderTag = 819;
constexpr int kBlockBytes = 128;

// MCU units per second for each unit of an axis' speed code.
constexpr double kUnitsPerCode = 10.0;
// The travel of every axis (MCU units): continuous moves stop here.
constexpr int kTravel = 32000;

const char *const kAxisNames[5] = {"pan", "tilt", "zoom1", "zoom2", "focus"};
const int kAxisScale[5] = {2, 4, 4, 4, 2};

// The complement of the IEEE 802.3 CRC-32: the register without its final
// inversion.
uint32_t crc_complement(const uint8_t *d, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= d[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

// Settings the description or boardctl give; -1 leaves a value unchanged.
struct Settings {
    int present = -1, garbage = -1, dfu = -1, old_version = -1;
    long stuck_status = -2, stuck_state = -2; // -2 unchanged, -1 off
    long version_high = -1, version_low = -1;
    long homing_ms = -1;
    long mode = -1;
    long long vanish_after = -2; // -2 unchanged, -1 off
};

struct Axis {
    double pos = 0; // MCU units
    int target = 0;
    int speed = 10; // 0xB4's code for the next move
    int velocity = 0; // signed code of a continuous move
    int moving = 0;   // 0 still, 1 to target, 2 continuous
};

class McuModel : public BoardSpiDevice {
  public:
    void spi_transfer(const uint8_t *tx, uint8_t *rx, size_t len) override {
        int zoom1 = 0, focus = 0;
        bool report = false;
        {
            std::lock_guard<std::mutex> lk(mu_);
            const int64_t now = clock_now_us();
            advance(now);
            std::fill(rx, rx + len, 0);
            if (vanish_after_ == 0)
                present_ = false;
            if (vanish_after_ >= 0)
                --vanish_after_;
            if (len == 0 || !present_)
                return;
            ++frames_;
            handle(tx, rx, len, now);
            advance(now);
            if (lens_known_) {
                zoom1 = int(std::lround(axes_[2].pos)) / 4;
                focus = int(std::lround(axes_[4].pos)) / 2;
                report = zoom1 != reported_zoom1_ || focus != reported_focus_ || !reported_;
                reported_zoom1_ = zoom1;
                reported_focus_ = focus;
                reported_ = true;
            }
        }
        if (report)
            optics_set_motor_positions(zoom1, focus);
    }

    void apply(const Settings &s) {
        std::lock_guard<std::mutex> lk(mu_);
        advance(clock_now_us());
        if (s.present >= 0)
            present_ = s.present != 0;
        if (s.garbage >= 0)
            garbage_ = s.garbage != 0;
        if (s.dfu >= 0)
            mode_ = s.dfu ? kModeDfu : kModeApp;
        if (s.old_version == 1) {
            version_high_ = kOldHigh;
            version_low_ = kOldLow;
        } else if (s.old_version == 0) {
            version_high_ = kNewHigh;
            version_low_ = kNewLow;
        }
        if (s.version_high >= 0)
            version_high_ = int(s.version_high);
        if (s.version_low >= 0)
            version_low_ = int(s.version_low);
        if (s.stuck_status >= -1)
            stuck_status_ = int(s.stuck_status);
        if (s.stuck_state >= -1)
            stuck_state_ = int(s.stuck_state);
        if (s.homing_ms >= 0)
            homing_us_ = s.homing_ms * 1000;
        if (s.mode >= 0)
            mode_ = int(s.mode);
        if (s.vanish_after >= -1)
            vanish_after_ = s.vanish_after;
    }

    nlohmann::json get() {
        std::lock_guard<std::mutex> lk(mu_);
        const int64_t now = clock_now_us();
        advance(now);
        auto triple = [](const int *v) { return nlohmann::json::array({v[0], v[1], v[2]}); };
        nlohmann::json pos = nlohmann::json::object();
        bool moving = false;
        for (int i = 0; i < 5; ++i) {
            pos[kAxisNames[i]] = int(std::lround(axes_[i].pos)) / kAxisScale[i];
            moving = moving || axes_[i].moving != 0;
        }
        char version[16];
        std::snprintf(version, sizeof version, "%04x%04x", unsigned(version_high_), unsigned(version_low_));
        return {{"fitted", true},
                {"present", present_},
                {"garbage", garbage_},
                {"stuck_status", stuck_status_},
                {"stuck_state", stuck_state_},
                {"state", state(now)},
                {"mode", mode_},
                {"version", version},
                {"lens",
                 {{"upper", triple(upper_)},
                  {"home", triple(home_)},
                  {"lower", triple(lower_)},
                  {"wiring1", triple(wiring1_)},
                  {"wiring2", triple(wiring2_)},
                  {"written", lens_written_}}},
                {"positions", pos},
                {"moving", moving},
                {"iris", iris_},
                {"ircut", ircut_},
                {"unify", unify_},
                {"update",
                 {{"status", status_},
                  {"length", image_len_},
                  {"blocks", blocks_done_},
                  {"of", blocks_total_},
                  {"completed", updates_},
                  {"image_crc", image_crc_},
                  {"refused", refused_}}},
                {"frames", frames_},
                {"rejected", rejected_}};
    }

  private:
    int state(int64_t now) const {
        if (stuck_state_ >= 0)
            return stuck_state_;
        if (mode_ != kModeApp)
            return 0;
        if ((lens_written_ & 7) != 7)
            return kStateNoData;
        return now < ready_us_ ? kStateWait : kStateStandby;
    }

    // A read command's value: true with it in *v.
    bool answer(int cmd, int64_t now, int *v) const {
        static const int kPosCmd[5] = {0x41, 0x42, 0x46, 0x47, 0x45};
        for (int i = 0; i < 5; ++i)
            if (cmd == kPosCmd[i]) {
                *v = int(std::lround(axes_[i].pos));
                return true;
            }
        switch (cmd) {
        case 0x20:
            *v = kIdentity;
            return true;
        case 0x21:
            *v = mode_;
            return true;
        case 0x32:
            *v = version_high_;
            return true;
        case 0x33:
            *v = version_low_;
            return true;
        case 0x34:
            *v = stuck_status_ >= 0 ? stuck_status_ : status_;
            return true;
        case 0x50:
            *v = state(now);
            return true;
        default:
            return false;
        }
    }

    static int word(const uint8_t *p) { return p[0] | p[1] << 8; }
    static int sword(const uint8_t *p) { return int16_t(uint16_t(word(p))); }
    static void put(uint8_t *p, int v) {
        p[0] = uint8_t(v & 0xff);
        p[1] = uint8_t((v >> 8) & 0xff);
    }

    int garbage_word() {
        rng_ = rng_ * 1103515245u + 12345u;
        return int((rng_ >> 8) & 0xffff);
    }

    void handle(const uint8_t *tx, uint8_t *rx, size_t len, int64_t now) {
        const int cmd = tx[0];
        if (cmd == 0x70 || cmd == 0x71 || cmd == 0x72) {
            const int *v = cmd == 0x70 ? upper_ : cmd == 0x72 ? home_ : lower_;
            for (size_t i = 0; i < 3 && 2 * i + 2 < len; ++i)
                put(rx + 1 + 2 * i, garbage_ ? garbage_word() : v[i]);
            return;
        }
        int value = 0;
        if (answer(cmd, now, &value)) {
            if (len >= 3)
                put(rx + 1, garbage_ ? garbage_word() : value);
            return;
        }
        if (len < 3) {
            ++rejected_;
            return;
        }
        const int a = word(tx + 1);
        switch (cmd) {
        case 0x87:
            if (mode_ == kModeDfu && a == 0x11A5 && status_ == kUpdReady) {
                status_ = kUpdAccepted;
                header_.clear();
            }
            return;
        case 0x88:
            header_word(a);
            return;
        case 0x89:
            data_word(a);
            return;
        case 0x8B:
            if (a != kAAAA)
                break;
            if (status_ == kUpdComplete) {
                ++updates_;
                mode_ = kModeApp;
                version_high_ = kNewHigh;
                version_low_ = kNewLow;
                image_crc_ = crc_complement(image_.data(), image_.size());
            }
            status_ = kUpdReady;
            return;
        case 0xE6:
            if (a == kAAAA) {
                mode_ = kModeDfu;
                status_ = kUpdReady;
            }
            return;
        default:
            break;
        }
        if (mode_ != kModeApp) {
            ++rejected_;
            return;
        }
        switch (cmd) {
        case 0xA0:
            unify_ = a;
            return;
        case 0xAE:
            if (a <= 2) {
                ircut_ = a;
                return;
            }
            break;
        case 0xAF:
            iris_ = a;
            return;
        case 0xB2:
        case 0xB3:
        case 0xB4:
            if (len >= 5 && a <= 4) {
                motion(cmd, a, sword(tx + 3));
                return;
            }
            break;
        case 0xC3:
        case 0xC4:
        case 0xC5:
        case 0xC6:
        case 0xC7:
            if (len >= 7) {
                int *v = cmd == 0xC3 ? upper_ : cmd == 0xC4 ? lower_ : cmd == 0xC5 ? home_ : cmd == 0xC6 ? wiring1_ : wiring2_;
                for (int i = 0; i < 3; ++i)
                    v[i] = sword(tx + 1 + 2 * i);
                if (cmd <= 0xC5) {
                    lens_written_ |= 1 << (cmd - 0xC3);
                    if ((lens_written_ & 7) == 7)
                        start_homing(now);
                }
                return;
            }
            break;
        case 0xE5:
            if (a == kAAAA) {
                lens_written_ = 0;
                for (int i = 0; i < 3; ++i)
                    upper_[i] = home_[i] = lower_[i] = wiring1_[i] = wiring2_[i] = 0;
                return;
            }
            break;
        default:
            break;
        }
        ++rejected_;
    }

    // The lens axes seek their homes while the MCU waits; then it stands by.
    void start_homing(int64_t now) {
        ready_us_ = now + homing_us_;
        const int homes[3] = {home_[1], home_[2], home_[0]}; // zoom1, zoom2, focus
        for (int i = 0; i < 3; ++i) {
            axes_[2 + i].pos = homes[i];
            axes_[2 + i].moving = 0;
        }
        lens_known_ = true;
    }

    void motion(int cmd, int axis, int v) {
        Axis &x = axes_[axis];
        if (cmd == 0xB4) {
            x.speed = std::abs(v);
        } else if (cmd == 0xB3) {
            x.target = v;
            x.moving = 1;
        } else {
            x.velocity = v;
            x.moving = v != 0 ? 2 : 0;
        }
    }

    void advance(int64_t now) {
        const double dt = double(now - last_us_) / 1e6;
        last_us_ = now;
        if (dt <= 0)
            return;
        for (Axis &x : axes_) {
            if (x.moving == 1) {
                const double step = std::max(1, x.speed) * kUnitsPerCode * dt;
                const double d = x.target - x.pos;
                x.pos = std::fabs(d) <= step ? x.target : x.pos + (d > 0 ? step : -step);
                if (x.pos == x.target)
                    x.moving = 0;
            } else if (x.moving == 2) {
                x.pos = std::clamp(x.pos + x.velocity * kUnitsPerCode * dt, double(-kTravel), double(kTravel));
            }
        }
    }

    void header_word(int w) {
        if (status_ != kUpdAccepted)
            return;
        header_.push_back(uint16_t(w));
        if (header_.size() < 6)
            return;
        const uint32_t tag = header_[0] | uint32_t(header_[1]) << 16;
        const uint32_t length = header_[2] | uint32_t(header_[3]) << 16;
        const uint32_t crc = header_[4] | uint32_t(header_[5]) << 16;
        uint8_t raw[8];
        for (int i = 0; i < 4; ++i)
            put(raw + 2 * i, header_[size_t(i)]);
        if (tag != kHeaderTag || length == 0 || length > kFlashBytes || crc != crc_complement(raw, 8)) {
            status_ = kUpdBadHeader;
            ++refused_;
            return;
        }
        image_len_ = int(length);
        blocks_total_ = int((length + kBlockBytes - 1) / kBlockBytes);
        blocks_done_ = 0;
        image_.clear();
        block_.clear();
        status_ = kUpdNext;
    }

    void data_word(int w) {
        if (status_ != kUpdNext)
            return;
        if (blocks_done_ >= blocks_total_) {
            status_ = kUpdOverrun;
            ++refused_;
            return;
        }
        block_.push_back(uint16_t(w));
        if (block_.size() < kBlockBytes / 2 + 2)
            return;
        uint8_t raw[kBlockBytes];
        for (int i = 0; i < kBlockBytes / 2; ++i)
            put(raw + 2 * i, block_[size_t(i)]);
        const uint32_t crc = block_[kBlockBytes / 2] | uint32_t(block_[kBlockBytes / 2 + 1]) << 16;
        block_.clear();
        if (crc != crc_complement(raw, kBlockBytes)) {
            status_ = kUpdBadBlock;
            ++refused_;
            return;
        }
        const size_t keep = std::min<size_t>(kBlockBytes, size_t(image_len_) - image_.size());
        image_.insert(image_.end(), raw, raw + keep);
        ++blocks_done_;
        status_ = blocks_done_ == blocks_total_ ? kUpdComplete : kUpdNext;
    }

    std::mutex mu_; // guards everything below
    bool present_ = true;
    long long vanish_after_ = -1; // frames until the MCU stops answering
    bool garbage_ = false;
    int stuck_status_ = -1;
    int stuck_state_ = -1;
    int mode_ = kModeApp;
    int version_high_ = kNewHigh, version_low_ = kNewLow;
    int64_t homing_us_ = 500000;
    int64_t ready_us_ = 0;
    int upper_[3] = {}, home_[3] = {}, lower_[3] = {}, wiring1_[3] = {}, wiring2_[3] = {};
    int lens_written_ = 0; // bits: upper, lower, home
    bool lens_known_ = false;
    Axis axes_[5];
    int64_t last_us_ = clock_now_us();
    int iris_ = 0, ircut_ = 2, unify_ = -1;
    int status_ = kUpdReady;
    std::vector<uint16_t> header_, block_;
    std::vector<uint8_t> image_;
    int image_len_ = 0, blocks_total_ = 0, blocks_done_ = 0, updates_ = 0, refused_ = 0;
    uint32_t image_crc_ = 0;
    uint32_t rng_ = 12345;
    long long frames_ = 0, rejected_ = 0;
    bool reported_ = false;
    int reported_zoom1_ = 0, reported_focus_ = 0;
};

struct McuFitted {
    std::mutex mu;
    std::weak_ptr<Board> board;
    std::weak_ptr<McuModel> model;
};
McuFitted &mcu_fitted() {
    static McuFitted *f = new McuFitted;
    return *f;
}

std::shared_ptr<McuModel> fitted_mcu_model() {
    auto b = current_board();
    std::lock_guard<std::mutex> lk(mcu_fitted().mu);
    if (!b || mcu_fitted().board.lock() != b)
        return nullptr;
    return mcu_fitted().model.lock();
}

// One setting from a text (boardctl) or a description value: "" or why not.
std::string take(Settings *s, const std::string &key, long long v) {
    auto flag = [&](int *out) {
        if (v != 0 && v != 1)
            return key + " takes 0 or 1";
        *out = int(v);
        return std::string();
    };
    auto word = [&](long *out, long lo) {
        if (v < lo || v > 0xffff)
            return key + " takes " + std::to_string(lo) + "..65535";
        *out = long(v);
        return std::string();
    };
    if (key == "present")
        return flag(&s->present);
    if (key == "garbage")
        return flag(&s->garbage);
    if (key == "dfu")
        return flag(&s->dfu);
    if (key == "old_version")
        return flag(&s->old_version);
    if (key == "stuck_status")
        return word(&s->stuck_status, -1);
    if (key == "stuck_state")
        return word(&s->stuck_state, -1);
    if (key == "version_high")
        return word(&s->version_high, 0);
    if (key == "version_low")
        return word(&s->version_low, 0);
    if (key == "mode")
        return word(&s->mode, 0);
    if (key == "vanish_after") {
        if (v < -1)
            return key + " takes -1 (off) or a count of frames";
        s->vanish_after = v;
        return "";
    }
    if (key == "homing_ms") {
        if (v < 0 || v > 600000)
            return key + " takes 0..600000";
        s->homing_ms = long(v);
        return "";
    }
    return "mcu knows present, garbage, dfu, old_version (0/1), stuck_status, stuck_state (-1 off, 0..65535), "
           "version_high, version_low, mode (0..65535), vanish_after (frames, -1 off), homing_ms: " +
           key;
}

bool parse_number(const std::string &text, long long *v) {
    const std::string t = trim(text);
    if (t.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    const long long x = std::strtoll(t.c_str(), &end, 0);
    if (errno || *end)
        return false;
    *v = x;
    return true;
}

std::shared_ptr<McuModel> attach_mcu(const std::shared_ptr<Board> &b) {
    auto model = std::make_shared<McuModel>();
    board_sim_attach_spi(kMcuBus, kCs, model);
    std::lock_guard<std::mutex> lk(mcu_fitted().mu);
    mcu_fitted().board = b;
    mcu_fitted().model = model;
    return model;
}

std::string make_mcu_model(const nlohmann::json &chip) {
    Settings s;
    for (auto it = chip.begin(); it != chip.end(); ++it) {
        if (it.key() == "type")
            continue;
        long long v = 0;
        if (it.value().is_boolean())
            v = it.value().get<bool>() ? 1 : 0;
        else if (it.value().is_number_integer())
            v = it.value().get<long long>();
        else
            return it.key() + " must be a whole number";
        std::string error = take(&s, it.key(), v);
        if (!error.empty())
            return error;
    }
    auto b = current_board();
    if (!b)
        return "no board is running";
    attach_mcu(b)->apply(s);
    return "";
}

} // namespace

void mcu_model_register() { board_sim_register_chip("mcu", make_mcu_model); }

void mcu_model_start(const Description &d) {
    auto it = d.hardware.find("mcu_online");
    if (it == d.hardware.end() || !it->is_number_integer() || it->get<long long>() != 1)
        return;
    if (auto b = current_board())
        attach_mcu(b);
}

nlohmann::json mcu_model_get() {
    auto m = fitted_mcu_model();
    if (!m)
        return {{"fitted", false}};
    return m->get();
}

bool mcu_model_set(const std::vector<std::pair<std::string, std::string>> &kv, std::string *error) {
    auto m = fitted_mcu_model();
    if (!m) {
        *error = "no mcu is fitted";
        return false;
    }
    Settings s;
    for (auto &p : kv) {
        long long v = 0;
        if (!parse_number(p.second, &v)) {
            *error = "mcu takes whole numbers: " + p.first + "=" + p.second;
            return false;
        }
        const std::string e = take(&s, p.first, v);
        if (!e.empty()) {
            *error = e;
            return false;
        }
    }
    m->apply(s);
    return true;
}

} // namespace boardsim
