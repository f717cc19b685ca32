// The HDMI receiver ("lt8619c", I2C 0x32 on bus 3) and the TTL-to-MIPI
// bridge ("lt9211c", 0x2D on bus 3) that sit behind the video ports of the
// cameras and the SDI boxes (see board_sim.h). Both follow the simulated
// video input: the receiver takes the device's own HDMI output, the bridge
// the SDI receiver's BT1120 output.
//
// Both chips are paged: register 0xFF selects the bank the other registers
// of the following accesses belong to. Registers the chips report (status,
// measurements, identity) are worked out from the input when read; every
// other register keeps what was written.
#include "board_sim_internal.h"
#include "video_in.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <map>

namespace boardsim {

namespace {

constexpr int kBridgeBus = 3;
constexpr int kReceiverAddress = 0x32;
constexpr int kBridgeAddress = 0x2D;

bool is_camera_group(int id) {
    for (int c : {0, 1, 3, 6, 12, 16, 17, 18, 20, 21, 22, 27, 28, 29, 32, 35, 41})
        if (c == id)
            return true;
    return false;
}
bool is_sdi_box(int id) { return id == 9 || id == 14 || id == 40; }

// The porches and sync widths the input's source sends (the standards' for
// the formats the input knows; a plausible split of the blanking for any
// other timing), and the lines the receivers measure: an interlaced input
// is measured a field at a time.
struct Timing {
    int h_active = 0, h_total = 0, h_sync = 0, h_back = 0;
    int v_active = 0, v_total = 0, v_sync = 0, v_back = 0;
    bool h_positive = true, v_positive = true;
};

Timing timing_of(const VideoIn &in) {
    Timing t;
    if (!in.present)
        return t;
    t.h_active = in.width;
    t.h_total = in.h_total;
    t.v_active = in.interlaced ? in.height / 2 : in.height;
    t.v_total = in.interlaced ? in.v_total / 2 : in.v_total;
    struct H {
        int width, sync, back;
    };
    static const H hs[] = {{3840, 88, 296}, {1920, 44, 148}, {1440, 126, 138}, {1280, 40, 220},
                           {1024, 136, 160}, {720, 64, 68}};
    const int h_blank = t.h_total - t.h_active;
    t.h_sync = h_blank / 4;
    t.h_back = h_blank / 2;
    for (const H &h : hs)
        if (h.width == t.h_active && h.sync + h.back < h_blank) {
            t.h_sync = h.sync;
            t.h_back = h.back;
        }
    struct V {
        int lines, sync, back;
    };
    static const V vs[] = {{2160, 10, 72}, {1080, 5, 36}, {768, 6, 29}, {720, 5, 20}, {576, 5, 39},
                           {540, 5, 15},   {480, 6, 30},  {288, 3, 19}, {240, 3, 15}};
    const int v_blank = t.v_total - t.v_active;
    t.v_sync = v_blank / 4;
    t.v_back = v_blank / 2;
    for (const V &v : vs)
        if (v.lines == t.v_active && v.sync + v.back < v_blank) {
            t.v_sync = v.sync;
            t.v_back = v.back;
        }
    // Standard-definition and VESA sources send negative syncs.
    t.h_positive = t.v_positive = in.height >= 720 && in.width != 1024;
    return t;
}

// A chip of 8-bit registers in banks selected through register 0xFF. The
// first byte of a write sets the register pointer, further bytes are stored
// from there on; reads go on from the pointer.
class PagedChip : public BoardI2cDevice {
  public:
    bool i2c_write(const uint8_t *data, size_t len) override {
        std::lock_guard<std::mutex> lk(mu_);
        if (!present_)
            return false;
        if (len == 0)
            return true;
        ptr_ = data[0];
        if (len > 2 && block_locked(page_, data + 1, len - 1))
            return true;
        for (size_t i = 1; i < len; ++i) {
            const uint8_t r = ptr_++;
            if (r == 0xFF)
                page_ = data[i];
            else
                write_locked(page_, r, data[i]);
        }
        return true;
    }
    bool i2c_read(uint8_t *data, size_t len) override {
        std::lock_guard<std::mutex> lk(mu_);
        if (!present_)
            return false;
        for (size_t i = 0; i < len; ++i) {
            const uint8_t r = ptr_++;
            data[i] = r == 0xFF ? page_ : read_locked(page_, r);
        }
        return true;
    }
    void set_present(bool on) {
        std::lock_guard<std::mutex> lk(mu_);
        present_ = on;
    }

  protected:
    // A register as written (0 when never written).
    uint8_t stored(int page, int r) const {
        auto it = regs_.find(page);
        return it == regs_.end() ? 0 : it->second[r];
    }
    int stored16(int page, int r) const { return stored(page, r) << 8 | stored(page, r + 1); }
    bool written(int page, int r) const {
        auto it = written_.find(page);
        return it != written_.end() && it->second[r];
    }
    // A write of several bytes the chip takes as a whole (a FIFO rather
    // than registers): true when it did.
    virtual bool block_locked(int page, const uint8_t *data, size_t len) {
        (void)page;
        (void)data;
        (void)len;
        return false;
    }
    virtual void write_locked(int page, int r, uint8_t v) {
        regs_[page][r] = v;
        written_[page][r] = true;
    }
    virtual uint8_t read_locked(int page, int r) { return stored(page, r); }

    mutable std::mutex mu_;
    bool present_ = true;

  private:
    std::map<int, std::array<uint8_t, 256>> regs_;
    std::map<int, std::array<bool, 256>> written_;
    uint8_t page_ = 0;
    uint8_t ptr_ = 0;
};

nlohmann::json hex_or_null(bool known, int v) {
    if (!known)
        return nullptr;
    char s[8];
    std::snprintf(s, sizeof s, "0x%02x", unsigned(v));
    return s;
}

// The HDMI receiver. Its source sends a clock while the hot-plug line
// (0x8006 bit 3) is high and the input has a signal; the PLL locks on it
// and H-sync is stable unless boardctl says otherwise. The EDID is the
// bytes block writes store while 0x808E reads 0x07, from the address 0x808F
// gave on.
class Receiver : public PagedChip {
  public:
    void configure(int pll_lock, int hsync) {
        std::lock_guard<std::mutex> lk(mu_);
        if (pll_lock >= 0)
            pll_lock_ = pll_lock != 0;
        if (hsync >= 0)
            hsync_ = hsync != 0;
    }

    nlohmann::json get() const {
        std::lock_guard<std::mutex> lk(mu_);
        const bool clock = clock_locked();
        nlohmann::json out = nlohmann::json::object();
        if (written(0x60, 0x63))
            out = {{"form", hex_or_null(true, stored(0x60, 0x60))},
                   {"interlace", hex_or_null(written(0x60, 0x68), stored(0x60, 0x68))},
                   {"h_start", stored16(0x60, 0x61)},
                   {"h_active", stored16(0x60, 0x63)},
                   {"h_total", stored16(0x60, 0x65)},
                   {"v_start", stored(0x60, 0x67)},
                   {"v_active", stored16(0x60, 0x69)},
                   {"v_total", stored16(0x60, 0x6B)}};
        return {{"fitted", true},
                {"present", present_},
                {"hot_plug", hot_plug()},
                {"clock", clock},
                {"pll_lock", clock && pll_lock_},
                {"hsync_stable", clock && pll_lock_ && hsync_},
                {"edid", hex_bytes(edid_.data(), edid_.size())},
                {"edid_bytes_written", edid_written_},
                {"output", out}};
    }

  protected:
    // In EDID mode every byte of a block write goes to the EDID memory,
    // whatever register the write started at.
    bool block_locked(int page, const uint8_t *data, size_t len) override {
        if (page != 0x80 || stored(0x80, 0x8E) != 0x07)
            return false;
        for (size_t i = 0; i < len; ++i)
            edid_[edid_ptr_++] = data[i];
        edid_written_ += int(len);
        return true;
    }
    void write_locked(int page, int r, uint8_t v) override {
        PagedChip::write_locked(page, r, v);
        if (page == 0x80 && r == 0x8F)
            edid_ptr_ = v;
    }

    uint8_t read_locked(int page, int r) override {
        const VideoIn in = video_in();
        const bool clock = clock_locked();
        const bool locked = clock && pll_lock_;
        if (page == 0x60) {
            // H-sync as sampled: it toggles while there is one.
            if (r == 0x92)
                return locked && hsync_ ? uint8_t(sample_++ & 1) : 0;
            if (r == 0x00)
                return 0x16;
            if (r == 0x01)
                return 0x04;
            if (r >= 0x10 && r <= 0x24) {
                Timing t = locked ? timing_of(in) : Timing{};
                long frame = in.fps > 0 && locked ? std::lround(in.pixel_clock_khz * 1000.0 / in.fps) : 0;
                switch (r) {
                case 0x10: return uint8_t(frame >> 16);
                case 0x11: return uint8_t(frame >> 8);
                case 0x12: return uint8_t(frame);
                case 0x13: return uint8_t(t.v_sync);
                case 0x14: return uint8_t(t.h_sync >> 8 & 0x0F);
                case 0x15: return uint8_t(t.h_sync);
                case 0x16: return uint8_t(t.v_back);
                case 0x18: return uint8_t(t.h_back >> 8 & 0x0F);
                case 0x19: return uint8_t(t.h_back);
                case 0x1C: return uint8_t(t.v_total >> 8 & 0x0F);
                case 0x1D: return uint8_t(t.v_total);
                case 0x1E: return uint8_t(t.h_total >> 8);
                case 0x1F: return uint8_t(t.h_total);
                case 0x20: return uint8_t(t.v_active >> 8 & 0x0F);
                case 0x21: return uint8_t(t.v_active);
                case 0x22: return uint8_t(t.h_active >> 8);
                case 0x23: return uint8_t(t.h_active);
                case 0x24: return uint8_t((t.h_positive ? 1 : 0) | (t.v_positive ? 2 : 0));
                default: return 0;
                }
            }
        }
        if (page == 0x80) {
            const bool hdmi = locked && hsync_ && !in.dvi;
            switch (r) {
            // The HDCP keys are loaded once their load was started.
            case 0xC0: return uint8_t((stored(0x80, 0xC0) & ~0x08) | (stored(0x80, 0xB2) == 0x50 ? 0x08 : 0));
            case 0x44: return uint8_t((stored(0x80, 0x44) & ~0x08) | (clock ? 0x08 : 0));
            // Bit 4 the PLL lock, bit 5 its settling done.
            case 0x87: return uint8_t((stored(0x80, 0x87) & ~0x30) | (locked ? 0x30 : 0));
            case 0x13: return uint8_t((locked && hsync_ ? 0x01 : 0) | (hdmi ? 0x02 : 0));
            case 0x16: return hdmi ? 0x00 : 0; // 8 bits a colour
            case 0x71: return hdmi ? 0x20 : 0; // YCbCr 4:2:2
            case 0x72: return hdmi ? (in.height >= 720 ? 0x80 : 0x40) : 0;
            case 0x73: return hdmi ? 0x04 : 0; // limited range
            case 0x74: return hdmi ? uint8_t(in.vic & 0x7F) : 0;
            // The SD interlaced formats send every pixel twice.
            case 0x75: return hdmi && in.width == 1440 && in.interlaced ? 0x01 : 0;
            default: break;
            }
        }
        return stored(page, r);
    }

  private:
    bool hot_plug() const { return (stored(0x80, 0x06) & 0x08) != 0; }
    bool clock_locked() const { return hot_plug() && video_in().present; }

    std::array<uint8_t, 256> edid_{};
    uint8_t edid_ptr_ = 0;
    int edid_written_ = 0;
    bool pll_lock_ = true;
    bool hsync_ = true;
    unsigned sample_ = 0;
};

// The TTL-to-MIPI bridge: its BT1120 input is the SDI receiver's, with
// embedded syncs. 0x863F selects what the timing registers measure: 6 the
// raw TTL words (four sync words more a line), anything else the decoded
// picture. The receive PLL calibrates on a present input; the transmit PLL
// locks once 0x8235 (M2) has a divider, and the byte clock it gives is the
// MIPI data rate of N1 (0x8232 bits 6..4) and M2 on a 25 MHz reference.
class Bridge : public PagedChip {
  public:
    void configure(long long period) {
        std::lock_guard<std::mutex> lk(mu_);
        if (period >= -1)
            period_ = period;
    }

    nlohmann::json get() const {
        std::lock_guard<std::mutex> lk(mu_);
        const bool ttl = stored(0x85, 0xC5) == 0x40 && (stored(0x85, 0xC9) & 0x05) == 0x05;
        return {{"fitted", true},
                {"present", present_},
                {"ttl_input", ttl ? "BT1120_16BIT" : "none"},
                {"rx_mode", hex_or_null(written(0x81, 0x80), stored(0x81, 0x80))},
                {"tx_mode", hex_or_null(written(0xD4, 0x89), stored(0xD4, 0x89))},
                {"mipi_on", (stored(0xD4, 0x89) & 0x20) != 0},
                {"n1", n1()},
                {"m2", stored(0x82, 0x35)},
                {"rx_timing", {{"h_active", stored16(0x85, 0xD0)}, {"h_total", stored16(0x85, 0xD8)},
                               {"v_active", stored16(0x85, 0xDA)}}},
                {"tx_timing", {{"h_active", stored16(0xD4, 0x7E)}, {"v_active", stored16(0xD4, 0x7C)}}},
                {"rddly", stored16(0xD4, 0x82)},
                {"period", period_count()}};
    }

  protected:
    uint8_t read_locked(int page, int r) override {
        const VideoIn in = video_in();
        static const uint8_t kIdentity[3] = {0x21, 0x03, 0xE1};
        if (page == 0x81 && r <= 0x02)
            return kIdentity[r];
        if (page == 0x87) {
            if (r == 0x31)
                return in.present ? 0x05 : 0x00;
            if (r == 0x30)
                return 0x2A;
            if (r == 0x2F)
                return 0x0C;
            if (r == 0x32)
                return 0x1B;
            if (r == 0x39)
                return stored(0x82, 0x35) ? 0x05 : 0x00;
        }
        if (page == 0x85 && r == 0xBF)
            return in.present && stored(0x86, 0x3F) == 6 ? 0x08 : 0x00;
        if (page == 0x86) {
            if (r >= 0x98 && r <= 0x9A) {
                const long v = meter_khz(in);
                if (r == 0x98)
                    return uint8_t(0x60 | (v >> 16 & 0x0F));
                return uint8_t(r == 0x99 ? v >> 8 : v);
            }
            if (r >= 0x43 && r <= 0x45)
                return uint8_t(period_count() >> (8 * (0x45 - r)));
            if (r == 0x4F) {
                const Timing t = timing_of(in);
                const int p = (t.h_positive ? 1 : 0) | (t.v_positive ? 2 : 0);
                return uint8_t(p | p << 2);
            }
            if (r >= 0x50 && r <= 0x63) {
                Timing t = timing_of(in);
                if (stored(0x86, 0x3F) == 6 && in.present)
                    t.h_active += 4;
                const int h_front = t.h_total - t.h_active - t.h_sync - t.h_back;
                const int v_front = t.v_total - t.v_active - t.v_sync - t.v_back;
                int v = 0;
                switch (r & ~1) {
                case 0x50: v = t.h_sync; break;
                case 0x52: v = t.v_sync; break;
                case 0x54: v = t.h_back; break;
                case 0x56: v = t.v_back; break;
                case 0x58: v = h_front; break;
                case 0x5A: v = v_front; break;
                case 0x5C: v = t.h_active; break;
                case 0x5E: v = t.v_active; break;
                case 0x60: v = t.h_total; break;
                case 0x62: v = t.v_total; break;
                }
                return uint8_t(r & 1 ? v : v >> 8);
            }
        }
        return stored(page, r);
    }

  private:
    int n1() const {
        static const int n[4] = {2, 4, 8, 16};
        const int code = stored(0x82, 0x32) >> 4 & 0x07;
        return code == 4 ? 1 : code < 4 ? n[code] : 0;
    }
    long period_count() const {
        if (period_ >= 0)
            return long(period_);
        const VideoIn in = video_in();
        return in.present && in.fps > 0 ? std::lround(25e6 / in.fps) : 0;
    }
    long meter_khz(const VideoIn &in) const {
        const int s = stored(0x86, 0x90) & 0x7F;
        if (s == 0x19 || s == 0x10)
            return in.present ? in.pixel_clock_khz : 0;
        if (s == 0x09 && n1() > 0 && stored(0x82, 0x35)) {
            long rate = long(stored(0x82, 0x35)) * 25000 / n1();
            if (stored(0x82, 0x36) & 0x10)
                rate *= 2;
            return rate / 8;
        }
        return 0;
    }

    long long period_ = -1; // a forced period count; -1 the input's
};

struct BridgeFitted {
    std::mutex mu;
    std::shared_ptr<Receiver> receiver;
    std::shared_ptr<Bridge> bridge;
};
BridgeFitted &bridge_fitted() {
    static BridgeFitted *f = new BridgeFitted;
    return *f;
}

int flag_value(const std::string &v) { return v == "1" ? 1 : v == "0" ? 0 : -1; }

template <class Chip> std::shared_ptr<Chip> attach_bridge_chip(std::shared_ptr<Chip> *slot, int bus, int address) {
    auto chip = std::make_shared<Chip>();
    board_sim_attach_i2c(bus, address, chip);
    *slot = chip;
    return chip;
}

std::string make_chip(const nlohmann::json &chip) {
    std::string error = lt_bridge_chip_check(chip);
    if (!error.empty())
        return error;
    const std::string type = chip["type"].get<std::string>();
    const bool receiver = type == "lt8619c";
    const int bus = chip.value("bus", kBridgeBus);
    const int address = chip.value("address", receiver ? kReceiverAddress : kBridgeAddress);
    std::lock_guard<std::mutex> lk(bridge_fitted().mu);
    if (!chip.value("fitted", true)) {
        board_sim_detach_i2c(bus, address);
        if (receiver)
            bridge_fitted().receiver.reset();
        else
            bridge_fitted().bridge.reset();
        return "";
    }
    const bool present = chip.value("present", true);
    if (receiver) {
        auto r = attach_bridge_chip(&bridge_fitted().receiver, bus, address);
        r->set_present(present);
        r->configure(chip.contains("pll_lock") ? int(chip["pll_lock"].get<bool>()) : -1,
                     chip.contains("hsync") ? int(chip["hsync"].get<bool>()) : -1);
    } else {
        auto b = attach_bridge_chip(&bridge_fitted().bridge, bus, address);
        b->set_present(present);
        b->configure(chip.value("period", -1LL));
    }
    return "";
}

} // namespace

std::string lt_bridge_chip_check(const nlohmann::json &chip) {
    const std::string type = chip.value("type", "");
    if (type != "lt8619c" && type != "lt9211c")
        return "";
    for (auto it = chip.begin(); it != chip.end(); ++it) {
        const std::string &k = it.key();
        const auto &v = it.value();
        if (k == "type")
            continue;
        if (k == "bus" || k == "address") {
            const long long hi = k == "bus" ? 255 : 0x7f;
            if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() > hi)
                return type + " " + k + " must be a whole number from 0 to " + std::to_string(hi);
        } else if (k == "fitted" || k == "present" || (type == "lt8619c" && (k == "pll_lock" || k == "hsync"))) {
            if (!v.is_boolean())
                return type + " " + k + " must be true or false";
        } else if (type == "lt9211c" && k == "period") {
            if (!v.is_number_integer() || v.get<long long>() < -1 || v.get<long long>() > 0xFFFFFF)
                return "lt9211c period must be -1 (the input's) or a count from 0 to 16777215";
        } else {
            return type + " knows bus, address, fitted, present" +
                   (type == "lt8619c" ? ", pll_lock, hsync" : ", period") + ": " + k;
        }
    }
    return "";
}

void lt_bridge_models_register() {
    board_sim_register_chip("lt8619c", make_chip);
    board_sim_register_chip("lt9211c", make_chip);
}

void lt_bridge_models_start(const Description &d) {
    std::lock_guard<std::mutex> lk(bridge_fitted().mu);
    bridge_fitted().receiver.reset();
    bridge_fitted().bridge.reset();
    const int id = hw_product(d);
    if (is_camera_group(id) || is_sdi_box(id))
        attach_bridge_chip(&bridge_fitted().receiver, kBridgeBus, kReceiverAddress);
    if (is_sdi_box(id))
        attach_bridge_chip(&bridge_fitted().bridge, kBridgeBus, kBridgeAddress);
}

std::vector<std::string> lt_bridge_models_names() {
    std::lock_guard<std::mutex> lk(bridge_fitted().mu);
    std::vector<std::string> names;
    if (bridge_fitted().receiver)
        names.push_back("lt8619c");
    if (bridge_fitted().bridge)
        names.push_back("lt9211c");
    return names;
}

nlohmann::json lt_bridge_models_get(const std::string &model) {
    std::shared_ptr<Receiver> r;
    std::shared_ptr<Bridge> b;
    {
        std::lock_guard<std::mutex> lk(bridge_fitted().mu);
        r = bridge_fitted().receiver;
        b = bridge_fitted().bridge;
    }
    if (model == "lt8619c")
        return r ? r->get() : nlohmann::json{{"fitted", false}};
    if (model == "lt9211c")
        return b ? b->get() : nlohmann::json{{"fitted", false}};
    return nullptr;
}

bool lt_bridge_models_set(const std::string &model, const std::vector<std::pair<std::string, std::string>> &kv,
                          std::string *error) {
    std::shared_ptr<Receiver> r;
    std::shared_ptr<Bridge> b;
    {
        std::lock_guard<std::mutex> lk(bridge_fitted().mu);
        r = bridge_fitted().receiver;
        b = bridge_fitted().bridge;
    }
    if ((model == "lt8619c" && !r) || (model == "lt9211c" && !b)) {
        *error = "no " + model + " is fitted";
        return false;
    }
    int present = -1, pll = -1, hsync = -1;
    long long period = -2;
    for (auto &p : kv) {
        const int f = flag_value(trim(p.second));
        if (p.first == "present" && f >= 0)
            present = f;
        else if (model == "lt8619c" && p.first == "pll_lock" && f >= 0)
            pll = f;
        else if (model == "lt8619c" && p.first == "hsync" && f >= 0)
            hsync = f;
        else if (model == "lt9211c" && p.first == "period" && parse_int(trim(p.second), &period) && period >= -1 &&
                 period <= 0xFFFFFF)
            continue;
        else {
            *error = model + (model == "lt8619c" ? " takes present, pll_lock, hsync (0/1)"
                                                 : " takes present (0/1), period (-1 or 0..16777215)") +
                     ": " + p.first + "=" + p.second;
            return false;
        }
    }
    if (model == "lt8619c") {
        if (present >= 0)
            r->set_present(present != 0);
        r->configure(pll, hsync);
    } else {
        if (present >= 0)
            b->set_present(present != 0);
        b->configure(period);
    }
    return true;
}

} // namespace boardsim
