// The SDI and HDMI bridge chips of the simulated board (see
// board_sim_internal.h for what each shows and takes): the SDI receiver and
// the SDI transmitters with 16-bit registers behind a chip-select line, the
// HDMI receiver with paged 8-bit registers on I2C, and the splitter's reset.
// The receivers follow the simulated video input (video_in.h).
#include "board_sim_internal.h"
#include "video_in.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <map>

namespace boardsim {

namespace {

// The same list decides which description entries are checked, which types are registered, and
// which names get and set accept. A type left out here is ignored by sdi_hdmi_models_start() even
// if a chips entry names it.
const char *const kChipTypes[] = {"gv7601", "gv7700", "gs2972", "lt6911uxc", "lt86102uxe"};

bool is_chip_type(const std::string &t) {
    return std::find_if(std::begin(kChipTypes), std::end(kChipTypes), [&](const char *c) { return t == c; }) !=
           std::end(kChipTypes);
}

bool in(int id, std::initializer_list<int> ids) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

enum class Group { None, Camera, HdmiBox, SdiBox };

// The lists do not overlap, so their order does not matter. An id in none of them, such as 5 or
// 13, gives Group::None: nothing is fitted by default, and only chips entries of the description
// add models.
Group group_of(int product_id) {
    if (in(product_id, {0, 1, 3, 6, 12, 16, 17, 18, 20, 21, 22, 27, 28, 29, 32, 35, 41}))
        return Group::Camera;
    if (in(product_id, {2, 4, 7, 8, 10, 11, 15, 19, 24, 25, 26, 30, 31, 33, 34, 36, 39}))
        return Group::HdmiBox;
    if (in(product_id, {9, 14, 40}))
        return Group::SdiBox;
    return Group::None;
}

// The digit count is a minimum with zero padding, not a cut: hex(0x2B, 4) is "0x002b", while a
// 21-bit byte-register address with more than four digits is printed whole.
std::string hex(unsigned v, int digits) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%0*x", digits, v);
    return b;
}

// A line the chip watches (a reset or power line: 0 holds the chip). The
// level is kept from its edges, so it can be read under the board's lock
// (a line's outside level is worked out there).
struct WatchedLine {
    int line = -1;
    std::atomic<int> level{1};
    // A line of -1 means nothing is watched yet, so the chip is not held whatever the level says.
    bool held() const { return line >= 0 && level.load() == 0; }
};

// The register frame of the SDI chips, one byte at a time as it is clocked
// (a spidev transfer or the bit-banged bus). 16-bit registers: the first
// word is the address (bit 15 read, bits 11..0 the register), the second
// the value, high byte first. Bytes 0x20 / 0xA0 first start a frame of the
// byte registers: three address bytes (21 bits), then the value.
class GennumChip {
  public:
    GennumChip(std::string name, std::string device) : name_(std::move(name)), device_(std::move(device)) {}
    virtual ~GennumChip() = default;

    void frame_start() {
        std::lock_guard<std::mutex> lk(mu_);
        // Only the position needs to go back. The first byte of the next frame sets the frame
        // kind, the direction and the address again in take_locked().
        pos_ = 0;
    }
    // The byte the chip puts out while `tx` comes in.
    uint8_t exchange(uint8_t tx) {
        std::lock_guard<std::mutex> lk(mu_);
        // The answer is worked out before the incoming byte is taken, so it depends only on the
        // bytes before it, as on a full-duplex bus. Both steps share one lock, so no other call
        // can move the position between them.
        uint8_t out = respond_locked();
        take_locked(tx);
        return out;
    }
    // The bit-banged bus: the byte to put out at the frame's next byte,
    // without taking one (the bits come one edge at a time).
    uint8_t next_out() {
        // Call this once per byte: at the first value byte of a 16-bit read it counts the read and
        // latches the register value.
        std::lock_guard<std::mutex> lk(mu_);
        return respond_locked();
    }
    void take(uint8_t tx) {
        std::lock_guard<std::mutex> lk(mu_);
        take_locked(tx);
    }

    // Puts the defaults in after construction, because a virtual call from the base constructor
    // would not reach the derived class's defaults_locked(). It adds to the registers and clears
    // nothing, unlike power(0).
    void init() {
        std::lock_guard<std::mutex> lk(mu_);
        defaults_locked();
    }
    void power(int level) {
        {
            std::lock_guard<std::mutex> lk(mu_);
            // Only level 0 changes anything: written values are lost and the reset is counted.
            // Raising the line just lets the chip answer again, with the defaults already in
            // place.
            if (level == 0) {
                // Held in reset: the chip starts again from its defaults.
                regs_.clear();
                regs8_.clear();
                defaults_locked();
                ++resets_;
            }
        }
        trace(name_, "reset", level == 0 ? "0" : "1");
    }

    nlohmann::json get() {
        std::lock_guard<std::mutex> lk(mu_);
        nlohmann::json r = nlohmann::json::object(), r8 = nlohmann::json::object();
        for (auto &p : regs_)
            r[hex(p.first, 4)] = hex(p.second, 4);
        for (auto &p : regs8_)
            r8[hex(p.first, 4)] = hex(p.second, 2);
        nlohmann::json j = {{"fitted", true},       {"device", device_}, {"registers", r}, {"byte_registers", r8},
                            {"writes", writes_},    {"reads", reads_},   {"resets", resets_},
                            {"present", present_}};
        // Runs with mu_ held, and the mutex is not recursive. An override must therefore keep to
        // the _locked functions and never call reg() or get().
        extra_locked(j);
        return j;
    }
    void set_present(bool p) {
        std::lock_guard<std::mutex> lk(mu_);
        present_ = p;
    }
    // Goes through the virtual read, so the receiver gives its worked-out status here too. Neither
    // the frame position nor the read count changes.
    uint16_t reg(uint16_t r) {
        std::lock_guard<std::mutex> lk(mu_);
        return read16_locked(r);
    }

    WatchedLine reset_line;

  protected:
    virtual uint16_t read16_locked(uint16_t r) {
        // A register that was never written reads 0, and looking it up does not create an entry
        // that would then show in get().
        auto it = regs_.find(r);
        return it == regs_.end() ? 0 : it->second;
    }
    virtual void defaults_locked() {}
    virtual void extra_locked(nlohmann::json &) {}

    std::mutex mu_;
    std::string name_, device_;
    std::map<uint16_t, uint16_t> regs_;
    std::map<uint32_t, uint8_t> regs8_;
    bool present_ = true;
    long long writes_ = 0, reads_ = 0, resets_ = 0;

  private:
    bool live_locked() const { return present_ && !reset_line.held(); }

    uint8_t respond_locked() {
        // The first two bytes carry the address in either kind of frame, so the chip has nothing
        // to say yet. An absent or held chip puts out zeros throughout.
        if (!live_locked() || pos_ < 2)
            return 0;
        if (byte_frame_) {
            // The byte frame has one command byte and three address bytes, at positions 0 to 3, so
            // the value goes out at position 4 alone.
            if (!byte_read_ || pos_ != 4)
                return 0;
            auto it = regs8_.find(byte_addr_);
            return it == regs8_.end() ? 0 : it->second;
        }
        if (!read_ || pos_ > 3)
            return 0;
        // The value is latched at the high byte and its low half sent at position 3. Without this,
        // a video input that changed between the two bytes could give halves of two different
        // values.
        if (pos_ == 2) {
            ++reads_;
            read_value_ = read16_locked(reg_);
        }
        return pos_ == 2 ? uint8_t(read_value_ >> 8) : uint8_t(read_value_);
    }

    void take_locked(uint8_t tx) {
        // The position moves on even while the chip is held or absent, so a chip released in
        // mid-frame does not take a later byte for the start of an address.
        const int p = pos_++;
        if (!live_locked())
            return;
        if (p == 0) {
            // The top bit means read in both kinds of frame. For a 16-bit frame the low four bits
            // become address bits 11..8: the bytes 0x02 0x21 0x12 0x34 write 0x1234 to register
            // 0x221, and 0x82 0x21 would read it.
            byte_frame_ = tx == 0x20 || tx == 0xA0;
            byte_read_ = tx == 0xA0;
            read_ = (tx & 0x80) != 0;
            reg_ = uint16_t((tx & 0x0F) << 8);
            byte_addr_ = 0;
            return;
        }
        if (byte_frame_) {
            // Five bits of the first address byte and all of the next two make the 21 bits. The
            // frame 0x20 0x00 0x40 0x57 0x1F writes 0x1F to byte register 0x4057.
            if (p <= 3)
                byte_addr_ = (byte_addr_ << 8) | (p == 1 ? tx & 0x1F : tx);
            else if (p == 4 && !byte_read_) {
                regs8_[byte_addr_] = tx;
                ++writes_;
                trace(name_, "byte " + hex(byte_addr_, 4), hex(tx, 2));
            }
            return;
        }
        if (p == 1) {
            reg_ |= tx;
        } else if (p == 2) {
            value_hi_ = tx;
        } else if (p == 3 && !read_) {
            // The register changes only once both value bytes are in, so a frame cut short after
            // the high byte writes nothing. Bytes past this one are ignored: the address does not
            // advance, and each further register needs a new frame.
            const uint16_t v = uint16_t(value_hi_ << 8 | tx);
            regs_[reg_] = v;
            ++writes_;
            trace(name_, "reg " + hex(reg_, 4), hex(v, 4));
        }
    }

    int pos_ = 0;
    bool byte_frame_ = false, byte_read_ = false, read_ = false;
    uint16_t reg_ = 0, read_value_ = 0;
    uint8_t value_hi_ = 0;
    uint32_t byte_addr_ = 0;
};

// The SDI transmitters: what was written is what they hold. The output
// level register starts below the level the driver raises it to.
class Transmitter : public GennumChip {
  public:
    using GennumChip::GennumChip;

  protected:
    // power(0) clears the byte registers before it calls this, so a level the driver had raised
    // falls back to 0x10 at each reset and has to be written again.
    void defaults_locked() override { regs8_[0x4057] = 0x10; }
    void extra_locked(nlohmann::json &j) override {
        // Reads the stored map directly because mu_ is already held. The register numbers below
        // are decimal, so 10 and 11 are 0x0A and 0x0B. level_a is bit 9 of register 0: a stored
        // 0x0200 shows 1.
        auto at = [&](uint16_t r) {
            auto it = regs_.find(r);
            return it == regs_.end() ? 0 : int(it->second);
        };
        j["level_a"] = (at(0) >> 9) & 1;
        j["st352"] = hex(unsigned(at(10)), 4) + " " + hex(unsigned(at(11)), 4);
    }
};

// What the SDI receiver reports of the video input: its standard code
// (bits 13..8 of register 6) and the link, or false when no SDI standard
// carries the input (no lock).
struct SdiSignal {
    int std_code = 0;
    bool three_g = false, level_b = false, frac = false;
    int lines = 0; // active lines per field
};

bool sdi_signal_of(const VideoIn &v, bool level_b, SdiSignal *out) {
    // On every false return *out is left as it was.
    if (!v.present || v.dvi)
        return false;
    SdiSignal s;
    // Fractional rates are matched by their rounded value and marked apart: 59.94 gives rate 60
    // with frac set, since it lies 0.06 from the whole number, and 60.0 gives rate 60 without it.
    const double whole = std::round(v.fps);
    s.frac = std::fabs(v.fps - whole) > 0.001;
    const int rate = int(whole);
    s.lines = v.interlaced ? v.height / 2 : v.height;
    // Progressive 1080 above 30 frames is the only case that needs the 3G link, and only 50 and 60
    // are carried.
    if (v.width == 1920 && v.height == 1080 && !v.interlaced && rate > 30) {
        if (rate != 60 && rate != 50)
            return false;
        s.three_g = true;
        s.level_b = level_b;
        // Level B shares its codes with interlaced 1080: 0x0C stands for both 1080p50 level B and
        // 1080i50. A reader needs the link bits of registers 0x19 and 0x22 to tell them apart.
        s.std_code = level_b ? (rate == 50 ? 0x0C : 0x0A) : (rate == 50 ? 0x2D : 0x2B);
    } else if (v.width == 1920 && v.height == 1080 && !v.interlaced) {
        s.std_code = rate == 25 ? 0x0D : rate == 24 ? 0x10 : rate == 30 ? 0x0B : -1;
    } else if (v.width == 1920 && v.height == 1080) {
        // Interlaced input is matched on 50 or 60, so an fps of 25 or 30 here finds no code and
        // gives no lock.
        s.std_code = rate == 50 ? 0x0C : rate == 60 ? 0x0A : -1;
    } else if (v.width == 1280 && v.height == 720 && !v.interlaced) {
        s.std_code = rate == 50 ? 0x04 : rate == 60 ? 0x00 : rate == 25 ? 0x06 : rate == 30 ? 0x02 : -1;
    } else if (v.interlaced && v.height == 576) {
        // For the two standard-definition cases neither the width nor the rate is checked;
        // interlaced scan and the height decide alone.
        s.std_code = 0x18;
    } else if (v.interlaced && v.height == 480) {
        s.std_code = 0x16;
    } else {
        return false;
    }
    // A size that is known but has a rate without a code ends here as -1. It must not get out,
    // since register 6 would shift it into a false standard.
    if (s.std_code < 0)
        return false;
    *out = s;
    return true;
}

// The SDI receiver: its status registers are worked out from the video
// input at every read; written registers are kept.
class Gv7601 : public GennumChip {
  public:
    using GennumChip::GennumChip;
    // These are atomics because locked() reads them without mu_. level_b picks the 3G mapping, and
    // forced_std replaces the detected code when it is 0 or more; -1 follows the input.
    std::atomic<bool> level_b{false};
    std::atomic<int> forced_std{-1};
    std::atomic<bool> live{true}; // present, for the lock line

    // Must not take mu_: extra_locked() calls it with that mutex held and would deadlock. This is
    // why presence is kept a second time in live. A forced standard counts as lock even with no
    // usable input, but not while the chip is absent or in reset.
    bool locked() const {
        if (!live.load() || reset_line.held())
            return false;
        SdiSignal s;
        return sdi_signal_of(video_in(), level_b.load(), &s) || forced_std.load() >= 0;
    }

  protected:
    uint16_t read16_locked(uint16_t r) override {
        const VideoIn v = video_in();
        SdiSignal s;
        bool ok = sdi_signal_of(v, level_b.load(), &s);
        // A forced code replaces only the code and the line count. If the input was recognised,
        // its link and fractional flags stay; otherwise they are all false.
        if (forced_std.load() >= 0) {
            if (!ok)
                s = SdiSignal{};
            s.std_code = forced_std.load();
            s.lines = v.interlaced ? v.height / 2 : v.height;
            ok = true;
        }
        // Without lock the status registers are ordinary ones: they read what was last written to
        // them, or 0.
        if (!ok)
            return GennumChip::read16_locked(r);
        const bool audio = v.audio_rate > 0;
        // 48000 gives 0, 44100 gives 1 and any other rate 2. The code is used only when there is
        // audio.
        const int rate_code = v.audio_rate == 48000 ? 0 : v.audio_rate == 44100 ? 1 : 2;
        switch (r) {
        case 0x06:
            // Standard codes go up to 63, which fills bits 13..8 exactly: 0x2B reads as 0x2B00.
            return uint16_t(s.std_code << 8);
        case 0x19:
            return s.three_g ? (s.level_b ? 0x8A : 0x89) : 0x85;
        case 0x1F:
            return uint16_t(v.h_total & 0x3FFF);
        case 0x20:
            return uint16_t(v.h_total & 0x3FFF);
        case 0x22:
            // Bits 15..14 give the link, bit 13 the fractional rate and the low 11 bits the lines
            // per field. 1080p59.94 gives 0x8000 | 0x2000 | 0x438 = 0xA438; 576i50 has 288 lines
            // and gives 0x4000 | 0x120 = 0x4120.
            return uint16_t((s.three_g ? 2 << 14 : v.height < 720 ? 1 << 14 : 0) | (s.frac ? 1 << 13 : 0) |
                            (s.lines & 0x7FF));
        case 0x201:
            return audio ? 0x0003 : 0;
        case 0x221:
            return audio ? uint16_t(rate_code << 1) : 0;
        case 0x422:
            // The multiplication puts the code, moved up one bit, into both low nibbles: 1 becomes
            // 0x22 and 2 becomes 0x44.
            return audio ? uint16_t(rate_code * 0x22) : 0;
        default:
            return GennumChip::read16_locked(r);
        }
    }
    void extra_locked(nlohmann::json &j) override {
        j["locked"] = locked();
        j["level"] = level_b.load() ? "B" : "A";
        j["std"] = forced_std.load();
        nlohmann::json status = nlohmann::json::object();
        // Reads through the same function as the bus, so the status agrees with what a driver
        // would get, without adding to the read count.
        for (uint16_t r : {0x06, 0x19, 0x1F, 0x20, 0x22, 0x201, 0x221, 0x422})
            status[hex(r, 4)] = hex(read16_locked(r), 4);
        j["status"] = status;
    }
};

class SpiGennum : public BoardSpiDevice {
  public:
    explicit SpiGennum(std::shared_ptr<GennumChip> chip) : chip_(std::move(chip)) {}
    void spi_transfer(const uint8_t *tx, uint8_t *rx, size_t len) override {
        // The chip listens only while its select line is low.
        if (!selected.load()) {
            std::fill(rx, rx + len, 0);
            return;
        }
        for (size_t i = 0; i < len; ++i)
            rx[i] = chip_->exchange(tx[i]);
    }
    std::atomic<bool> selected{false};

  private:
    std::shared_ptr<GennumChip> chip_;
};

// The HDMI receiver: registers in pages (0xFF selects the page), a measure
// select (0x85:0x40) choosing what 0x85:0x48..0x4A read, and the input's
// timing, states and audio worked out from the video input at every read.
class Lt6911uxc : public BoardI2cDevice {
  public:
    std::atomic<bool> present{true};
    WatchedLine reset_line;

    bool ready() const { return present.load() && !reset_line.held(); }

    bool i2c_write(const uint8_t *data, size_t len) override {
        if (!ready())
            return false;
        // A write without bytes is acknowledged and leaves the register pointer where it was.
        if (len == 0)
            return true;
        // The trace entries are collected under the lock and sent after it is released.
        std::vector<std::pair<std::string, std::string>> tr;
        {
            std::lock_guard<std::mutex> lk(mu_);
            ptr_ = data[0];
            // The first byte sets the pointer and each later byte goes to the next register. The
            // pointer has 8 bits, so after 0xFF it wraps to 0x00, now in the page just selected.
            // It stays after the call, and that is where the next read begins.
            for (size_t i = 1; i < len; ++i, ++ptr_) {
                if (ptr_ == 0xFF) {
                    page_ = data[i];
                    tr.emplace_back("page", hex(page_, 2));
                } else {
                    // The key is page and register together: after 0xFF:0x85, writing 0x21 to 0x40
                    // is stored under 0x8540. Every write is stored, even to a register whose
                    // reads are worked out and so never show it.
                    regs_[page_ << 8 | ptr_] = data[i];
                    tr.emplace_back(hex(page_, 2) + ":" + hex(ptr_, 2), hex(data[i], 2));
                }
                ++writes_;
            }
        }
        for (auto &t : tr)
            trace("lt6911uxc", t.first, t.second);
        return true;
    }
    bool i2c_read(uint8_t *data, size_t len) override {
        if (!ready())
            return false;
        // One snapshot serves the whole read, so the high and low bytes of a size or total fetched
        // in one burst belong to the same input. Separate reads may see different inputs.
        const VideoIn v = video_in();
        std::lock_guard<std::mutex> lk(mu_);
        for (size_t i = 0; i < len; ++i)
            data[i] = read_locked(v, page_, ptr_++);
        ++reads_;
        return true;
    }
    nlohmann::json get() {
        const VideoIn v = video_in();
        std::lock_guard<std::mutex> lk(mu_);
        nlohmann::json w = nlohmann::json::object(), shown = nlohmann::json::object();
        for (auto &p : regs_)
            w[hex(p.first >> 8, 2) + ":" + hex(p.first & 0xFF, 2)] = hex(p.second, 2);
        // These registers are shown through read_locked(), which moves neither the page nor the
        // pointer, so looking at the state does not disturb a driver. The three measure bytes show
        // whatever the driver last selected.
        static const int kShown[][2] = {{0x86, 0xA2}, {0x86, 0xA3}, {0x86, 0xA5}, {0x86, 0xA7}, {0x86, 0xA8},
                                        {0x86, 0xA9}, {0x86, 0xAA}, {0xD4, 0x26}, {0xD4, 0x27}, {0xD4, 0x32},
                                        {0xD4, 0x33}, {0x85, 0xEA}, {0x85, 0xEB}, {0x85, 0xF0}, {0x85, 0xF1},
                                        {0x85, 0x48}, {0x85, 0x49}, {0x85, 0x4A}, {0xB0, 0xAB}};
        for (auto &pr : kShown)
            shown[hex(pr[0], 2) + ":" + hex(pr[1], 2)] = hex(read_locked(v, pr[0], pr[1]), 2);
        return {{"fitted", true},     {"device", device},      {"present", present.load()}, {"ready", ready()},
                {"page", hex(page_, 2)}, {"written", w},       {"registers", shown},        {"writes", writes_},
                {"reads", reads_}};
    }
    std::string device;

  private:
    uint8_t read_locked(const VideoIn &v, int page, int r) const {
        auto stored = [&]() -> uint8_t {
            auto it = regs_.find(page << 8 | r);
            return it == regs_.end() ? 0 : it->second;
        };
        const bool sig = v.present;
        const int ht = sig ? v.h_total : 0;
        // An interlaced input is measured a field at a time: the odd field's lines.
        const int vt = !sig ? 0 : v.interlaced ? (v.v_total + 1) / 2 : v.v_total;
        const int w = sig ? v.width : 0, h = !sig ? 0 : v.interlaced ? v.height / 2 : v.height;
        // Both the lane count register and the 0x1B measure use this value, so the two stay
        // consistent.
        const int lanes = 4;
        auto hi = [](int x) { return uint8_t((x >> 8) & 0xFF); };
        auto lo = [](int x) { return uint8_t(x & 0xFF); };
        switch (page) {
        case 0x81:
            return r == 0x00 ? 0x17 : r == 0x01 ? 0x04 : stored();
        case 0x86:
            switch (r) {
            case 0xA2:
                return lanes;
            case 0xA3:
                return sig ? 0x55 : 0x88;
            case 0xA5:
                // Audio is reported only along with a picture: an audio rate without a present
                // input still reads 0x88.
                return sig && v.audio_rate > 0 ? 0x55 : 0x88;
            case 0xA7:
            case 0xA8:
            case 0xA9:
            case 0xAA:
                // The four registers read 1, 2, 3 and 4 in order.
                return uint8_t(r - 0xA6);
            }
            return stored();
        case 0xD4:
            switch (r) {
            case 0x26:
                return hi(ht);
            case 0x27:
                return lo(ht);
            case 0x32:
                return hi(vt);
            case 0x33:
                return lo(vt);
            }
            return stored();
        case 0x85: {
            switch (r) {
            case 0xEA:
                return hi(w);
            case 0xEB:
                return lo(w);
            case 0xF0:
                return hi(h);
            case 0xF1:
                return lo(h);
            }
            if (r >= 0x48 && r <= 0x4A) {
                // The select is just a stored register. If it was never written, holds another
                // value, or no input is present, the measure is 0.
                auto sel = regs_.find(0x85 << 8 | 0x40);
                long long m = 0;
                // 0x21 gives half the pixel clock in kHz: 148500 becomes 74250 = 0x1220A, read as
                // 0x01, 0x22, 0x0A. 0x1B with four lanes gives the kHz figure itself, 148500 =
                // 0x24414. The cast is needed there, because 148500 * 1000 * 16 is 2376000000,
                // more than a 32-bit int holds.
                if (sig && sel != regs_.end() && sel->second == 0x21)
                    m = v.pixel_clock_khz / 2;
                else if (sig && sel != regs_.end() && sel->second == 0x1B)
                    m = (long long)v.pixel_clock_khz * 1000 * 16 / lanes / 4000;
                // The three registers carry 20 bits; a larger measure loses its upper bits.
                m &= 0xFFFFF;
                return r == 0x48 ? uint8_t(m >> 16) : r == 0x49 ? uint8_t(m >> 8) : uint8_t(m);
            }
            return stored();
        }
        case 0xB0:
            if (r == 0xAB)
                return sig ? uint8_t(v.audio_rate / 1000) : 0;
            return stored();
        default:
            return stored();
        }
    }

    mutable std::mutex mu_;
    int page_ = 0;
    uint8_t ptr_ = 0;
    std::map<int, uint8_t> regs_;
    long long writes_ = 0, reads_ = 0;
};

// The GS2972's bit-banged bus: select, clock, data to the chip and data
// from it, all GPIO lines. A bit is taken on the clock's rising edge, and
// the chip's bit is put out at that edge, before the driver reads it.
struct BitBus {
    static constexpr int kCs = 232, kClk = 101, kMosi = 228, kMiso = 234;
    std::shared_ptr<GennumChip> chip;
    std::mutex mu;
    bool selected = false;
    int bit = 0;
    uint8_t in = 0, out = 0;

    void on_cs(int level) {
        {
            std::lock_guard<std::mutex> lk(mu);
            // Either edge drops a half-received byte. Only the falling one starts a frame in the
            // chip, and that call is made after mu is released.
            selected = level == 0;
            bit = 0;
            in = 0;
        }
        if (level == 0)
            chip->frame_start();
    }
    void on_clock(int level) {
        if (level != 1)
            return;
        int drive = -1;
        {
            std::lock_guard<std::mutex> lk(mu);
            if (!selected)
                return;
            // The output byte is fetched once, at the first bit, and then shifted out from the
            // top. By then the chip has taken the whole previous byte, which is what lets it
            // answer the address.
            if (bit == 0)
                out = chip->next_out();
            drive = (out >> (7 - bit)) & 1;
        }
        // The bus mutex is not held across the two GPIO calls. The output bit must be driven
        // within this edge, because the driver reads it right after raising the clock.
        board_sim_gpio_drive(kMiso, drive);
        const int mosi = board_sim_gpio_get(kMosi) == 1 ? 1 : 0;
        std::lock_guard<std::mutex> lk(mu);
        in = uint8_t(in << 1 | mosi);
        // Bits arrive highest first: one 1 followed by seven 0s hands 0x80 to the chip. The chip's
        // own mutex is taken inside the bus mutex here, so chip code must not call back into the
        // bus.
        if (++bit == 8) {
            chip->take(in);
            bit = 0;
            in = 0;
        }
    }
};

// The splitter: only its reset line.
struct Lt86102uxe {
    WatchedLine reset_line;
    std::atomic<long long> resets{0};
};

struct Chips {
    // Weak, so this set does not keep a stopped board alive. current_chips() compares it with the
    // running board.
    std::weak_ptr<Board> board;
    std::shared_ptr<Gv7601> gv7601;
    std::shared_ptr<SpiGennum> gv7601_spi;
    std::shared_ptr<Transmitter> gv7700, gs2972;
    std::shared_ptr<SpiGennum> gv7700_spi;
    std::shared_ptr<BitBus> gs2972_bus;
    std::shared_ptr<Lt6911uxc> lt6911uxc;
    std::shared_ptr<Lt86102uxe> lt86102uxe;
};
struct SdiHdmiFitted {
    std::mutex mu;
    Chips chips;
};
SdiHdmiFitted &sdi_hdmi_fitted() {
    // Allocated once and never destroyed, so a call during process exit still finds a valid mutex.
    static SdiHdmiFitted *f = new SdiHdmiFitted;
    return *f;
}

// The fitted set of the running board (empty for another board).
bool current_chips(Chips *out) {
    auto b = current_board();
    std::lock_guard<std::mutex> lk(sdi_hdmi_fitted().mu);
    // The null test has to come first: with no board running, an expired weak pointer would also
    // give null and compare equal. The whole set is copied out, so the caller's pointers keep the
    // models alive after the lock is released.
    if (!b || sdi_hdmi_fitted().chips.board.lock() != b)
        return false;
    *out = sdi_hdmi_fitted().chips;
    return true;
}

// Keeps the line's level in `w` (a member of `owner`, which the watch keeps
// alive) and tells `also` of every change.
// A line's level as the board starts: what the description drives it to,
// else 0 (exported or not, a line reads its level).
int start_level(const Description &d, int line) {
    // A reset line the description does not mention therefore starts at 0 and holds its chip until
    // it is driven high. A select line left out starts at 0 too, which means selected.
    auto it = d.gpio_levels.find(line);
    return it != d.gpio_levels.end() ? it->second : 0;
}

// The starting level is only stored; it is not passed to the callback. A chip that begins in reset
// thus shows no reset in its count until an edge comes.
void watch(std::shared_ptr<void> owner, WatchedLine &w, int line, int level, std::function<void(int)> also = nullptr) {
    w.line = line;
    w.level.store(level);
    WatchedLine *at = &w;
    board_sim_gpio_on_edge(line, [owner, at, also](int, int level) {
        // Stored before the callback runs, so code called from it already sees the new held()
        // state.
        at->level.store(level);
        if (also)
            also(level);
    });
}

void watch_select(const std::shared_ptr<SpiGennum> &spi, const std::shared_ptr<GennumChip> &chip, int line,
                  int level) {
    spi->selected.store(level == 0);
    board_sim_gpio_on_edge(line, [spi, chip](int, int level) {
        spi->selected.store(level == 0);
        // Both edges restart the frame, so whatever was left unfinished when the line went high
        // cannot run into the next frame.
        chip->frame_start();
    });
}

// A chips entry of one of these types: fitted or not, and its settings.
struct Entry {
    // An unfitted chip has no model at all, while one that is fitted but not present has a model
    // that does not answer. A bus or level_b of -1 means the entry did not give one.
    bool fitted = true;
    bool present = true;
    int bus = -1;
    int level_b = -1;
};

} // namespace

std::string sdi_hdmi_models_check(const nlohmann::json &chip) {
    const std::string type = chip.value("type", "");
    // Types of other models pass without an objection, since an empty string means no error here.
    if (!is_chip_type(type))
        return "";
    for (auto &[k, v] : chip.items()) {
        if (k == "type")
            continue;
        if ((k == "fitted" || k == "present") && v.is_boolean())
            continue;
        // The integer test comes before the conversion, and the range is checked in 64 bits, so a
        // large number cannot be cut down into 0..255 and accepted.
        if (k == "bus" && type == "lt6911uxc" && v.is_number_integer() && v.get<long long>() >= 0 &&
            v.get<long long>() <= 255)
            continue;
        if (k == "level" && type == "gv7601" && (v == "A" || v == "B"))
            continue;
        return "chip " + type + ": " + k + " is not one of its keys with a value it takes (fitted, present: true or false" +
               (type == "lt6911uxc" ? std::string("; bus: 0..255") : type == "gv7601" ? "; level: \"A\" or \"B\"" : "") +
               ")";
    }
    return "";
}

void sdi_hdmi_models_register() {
    // The start fits them from the description; an entry of the list is
    // already taken into account there.
    for (const char *t : kChipTypes)
        board_sim_register_chip(t, [](const nlohmann::json &) { return std::string(); });
}

void sdi_hdmi_models_start(const Description &d) {
    auto b = current_board();
    {
        // The old set is dropped first, so queries made while the new chips are being built find
        // nothing fitted, and it stays that way if no board is running.
        std::lock_guard<std::mutex> lk(sdi_hdmi_fitted().mu);
        sdi_hdmi_fitted().chips = Chips{};
    }
    if (!b)
        return;
    const Group g = group_of(hw_product(d));
    std::map<std::string, Entry> fit;
    if (g == Group::Camera) {
        // Indexing the map is enough to add an entry with the default settings.
        fit["gv7700"];
        fit["lt86102uxe"];
    } else if (g == Group::HdmiBox) {
        fit["lt6911uxc"];
    } else if (g == Group::SdiBox) {
        fit["gv7601"];
        fit["gv7700"];
    }
    for (const auto &c : d.chips) {
        const std::string type = c.value("type", "");
        if (!is_chip_type(type))
            continue;
        // A description entry changes a default chip, adds one the group does not have, or removes
        // one with fitted false. With two entries of one type, the later sets fitted and present
        // anew, but a bus or level given only by the earlier one remains.
        Entry &e = fit[type];
        e.fitted = c.value("fitted", true);
        e.present = c.value("present", true);
        if (c.contains("bus"))
            e.bus = c["bus"].get<int>();
        if (c.contains("level"))
            e.level_b = c["level"] == "B";
    }
    Chips f;
    f.board = b;
    auto fitted = [&](const char *t) {
        auto it = fit.find(t);
        // Null both for a chip that is not in the map and for one marked unfitted. The pointer
        // stays valid, as nothing is added to the map after this.
        return it != fit.end() && it->second.fitted ? &it->second : nullptr;
    };
    if (Entry *e = fitted("gv7601")) {
        f.gv7601 = std::make_shared<Gv7601>("gv7601", "spi2.0");
        f.gv7601->set_present(e->present);
        // Presence goes into both places: set_present() governs the register bus, and live governs
        // the lock line.
        f.gv7601->live.store(e->present);
        f.gv7601->level_b.store(e->level_b == 1);
        auto chip = f.gv7601;
        watch(chip, chip->reset_line, 290, start_level(d, 290), [chip](int level) { chip->power(level); });
        f.gv7601_spi = std::make_shared<SpiGennum>(chip);
        watch_select(f.gv7601_spi, chip, 260, start_level(d, 260));
        board_sim_attach_spi(2, 0, f.gv7601_spi);
        // The lock line reads the receiver's state as it is when read.
        gpio_set_outside(303, [chip] { return chip->locked() ? 1 : 0; });
    }
    if (Entry *e = fitted("gv7700")) {
        f.gv7700 = std::make_shared<Transmitter>("gv7700", "spi3.0");
        f.gv7700->set_present(e->present);
        f.gv7700->init();
        auto chip = f.gv7700;
        const int reset = g == Group::SdiBox ? 302 : 98;
        watch(chip, chip->reset_line, reset, start_level(d, reset), [chip](int level) { chip->power(level); });
        f.gv7700_spi = std::make_shared<SpiGennum>(chip);
        watch_select(f.gv7700_spi, chip, 267, start_level(d, 267));
        board_sim_attach_spi(3, 0, f.gv7700_spi);
    }
    // No product group has this one by default, so it exists only when the description lists it.
    if (Entry *e = fitted("gs2972")) {
        f.gs2972 = std::make_shared<Transmitter>("gs2972", "gpio 232/101/228/234");
        f.gs2972->set_present(e->present);
        f.gs2972->init();
        auto chip = f.gs2972;
        watch(chip, chip->reset_line, 97, start_level(d, 97), [chip](int level) { chip->power(level); });
        f.gs2972_bus = std::make_shared<BitBus>();
        f.gs2972_bus->chip = chip;
        auto bus = f.gs2972_bus;
        // The bus starts unselected whatever level the line has, so the driver must make a falling
        // select edge before any clock counts. The data line needs no watch, as on_clock() samples
        // it.
        board_sim_gpio_on_edge(BitBus::kCs, [bus](int, int level) { bus->on_cs(level); });
        board_sim_gpio_on_edge(BitBus::kClk, [bus](int, int level) { bus->on_clock(level); });
    }
    if (Entry *e = fitted("lt6911uxc")) {
        f.lt6911uxc = std::make_shared<Lt6911uxc>();
        const int bus = e->bus >= 0 ? e->bus : 2;
        f.lt6911uxc->device = "i2c-" + std::to_string(bus) + " 0x2b";
        f.lt6911uxc->present.store(e->present);
        auto chip = f.lt6911uxc;
        // No callback is given: reset only stops this chip from answering. Its written registers,
        // page and pointer are still there when the line goes high again.
        watch(chip, chip->reset_line, 292, start_level(d, 292));
        board_sim_attach_i2c(bus, 0x2B, chip);
        // Low while the chip is ready to be read.
        gpio_set_outside(270, [chip] { return chip->ready() ? 0 : 1; });
    }
    if (fitted("lt86102uxe")) {
        f.lt86102uxe = std::make_shared<Lt86102uxe>();
        auto chip = f.lt86102uxe;
        watch(chip, chip->reset_line, 105, start_level(d, 105), [chip](int level) {
            if (level == 0)
                chip->resets.fetch_add(1);
            trace("lt86102uxe", "reset", level == 0 ? "0" : "1");
        });
    }
    // The set is published in one step once complete, so no caller sees it half built.
    std::lock_guard<std::mutex> lk(sdi_hdmi_fitted().mu);
    sdi_hdmi_fitted().chips = std::move(f);
}

std::vector<std::string> sdi_hdmi_models_names() {
    Chips f;
    std::vector<std::string> out;
    // With no board, or one this set was not built for, the list is empty.
    if (!current_chips(&f))
        return out;
    if (f.gv7601)
        out.push_back("gv7601");
    if (f.gv7700)
        out.push_back("gv7700");
    if (f.gs2972)
        out.push_back("gs2972");
    if (f.lt6911uxc)
        out.push_back("lt6911uxc");
    if (f.lt86102uxe)
        out.push_back("lt86102uxe");
    return out;
}

nlohmann::json sdi_hdmi_models_get(const std::string &model) {
    Chips f;
    // Null means the name is not one of these types or no matching board runs; a known type that
    // is not on this board gives fitted false instead.
    if (!is_chip_type(model) || !current_chips(&f))
        return nullptr;
    if (model == "gv7601" && f.gv7601)
        return f.gv7601->get();
    if (model == "gv7700" && f.gv7700)
        return f.gv7700->get();
    if (model == "gs2972" && f.gs2972)
        return f.gs2972->get();
    if (model == "lt6911uxc" && f.lt6911uxc)
        return f.lt6911uxc->get();
    if (model == "lt86102uxe" && f.lt86102uxe)
        return {{"fitted", true},
                {"reset_gpio", 105},
                {"held", f.lt86102uxe->reset_line.held()},
                {"resets", f.lt86102uxe->resets.load()}};
    return {{"fitted", false}};
}

bool sdi_hdmi_models_set(const std::string &model, const std::vector<std::pair<std::string, std::string>> &kv,
                         std::string *error) {
    Chips f;
    // The order matters: sdi_hdmi_models_get() returns null for an unknown type or with no board,
    // and value() throws on null, so those cases are tested before it.
    if (!is_chip_type(model) || !current_chips(&f) || sdi_hdmi_models_get(model).value("fitted", false) == false) {
        *error = "no " + model + " is fitted";
        return false;
    }
    // Checked whole before anything changes.
    int present = -1, level_b = -1, forced = -2;
    // Each value starts at one that cannot be given, so the code below can tell what was set. For
    // std that is -2, since -1 is a real request to follow the input again. If a key is repeated,
    // the last one counts.
    for (auto &p : kv) {
        long long n = 0;
        if (p.first == "present" && parse_int(p.second, &n) && (n == 0 || n == 1) && model != "lt86102uxe")
            present = int(n);
        else if (p.first == "level" && model == "gv7601" && (p.second == "A" || p.second == "B"))
            level_b = p.second == "B";
        else if (p.first == "std" && model == "gv7601" && parse_int(p.second, &n) && n >= -1 && n <= 63)
            forced = int(n);
        else {
            *error = model + (model == "lt86102uxe" ? " has nothing to set"
                              : model == "gv7601"  ? " takes present=0|1, level=A|B, std=-1..63"
                                                   : " takes present=0|1") +
                     ": " + p.first + "=" + p.second;
            return false;
        }
    }
    std::shared_ptr<GennumChip> g = model == "gv7601" ? std::shared_ptr<GennumChip>(f.gv7601)
                                    : model == "gv7700" ? std::shared_ptr<GennumChip>(f.gv7700)
                                    : model == "gs2972" ? std::shared_ptr<GennumChip>(f.gs2972)
                                                        : nullptr;
    // The pointer is null for the two models that are not register-frame chips; the HDMI receiver
    // has its own flag below.
    if (present >= 0 && g)
        g->set_present(present == 1);
    if (present >= 0 && f.gv7601 && model == "gv7601")
        f.gv7601->live.store(present == 1);
    if (present >= 0 && model == "lt6911uxc")
        f.lt6911uxc->present.store(present == 1);
    // Only the gv7601 branch of the loop can have set this or the forced code, so the receiver is
    // known to be fitted here.
    if (level_b >= 0)
        f.gv7601->level_b.store(level_b == 1);
    if (forced >= -1)
        f.gv7601->forced_std.store(forced);
    return true;
}

} // namespace boardsim
