// The power parts of the battery models: the power-management chip behind
// /dev/axp233_misc_device ("axp233"), the USB-C sink controller at 0x08 on
// i2c-0 ("usbpd") and the fuel gauge's two sysfs attributes ("gauge").
//
// The chip's battery charges from an input and drains into the load in
// board time, worked out whenever the chip is reached: a 4200 mAh cell,
// charged at the current of register 0x33's code while charging is on and
// an input is there, drained at discharge_ma otherwise. Its voltage
// follows the charge level (3.3 V empty, 4.2 V full) unless `mv` pins it.
// A write of register 0x32 with bit 7 set switches the board off: the chip
// then takes nothing more and reads fail, as a dead board's would.
#include "board_sim_internal.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace boardsim {

namespace {

constexpr double kCellMah = 4200;
constexpr int kPdBus = 0;
constexpr int kPdAddress = 0x08;

// Expects lo <= hi; with the bounds swapped it would give lo whatever v is.
long long clampll(long long v, long long lo, long long hi) { return std::max(lo, std::min(hi, v)); }

// Base 0 lets strtoll pick the base from the prefix: "16" and "0x10" both give 16, while "010" is
// octal and gives 8. Empty text, trailing characters and values that overflow give false, and *v
// is then left as it was.
bool number(const std::string &text, long long *v) {
    const std::string t = trim(text);
    if (t.empty())
        return false;
    char *end = nullptr;
    // strtoll reports overflow only through errno and never clears it, so an old error would make
    // a good number fail here.
    errno = 0;
    const long long x = std::strtoll(t.c_str(), &end, 0);
    if (errno || *end)
        return false;
    *v = x;
    return true;
}

// Methods ending in _locked expect the caller to hold mu; they take no lock themselves, so they
// can call each other. The charge is not updated by a timer: a caller runs advance_locked first
// and then reads or changes the state.
struct Axp233Model {
    std::mutex mu; // guards everything below
    uint8_t regs[256] = {};
    bool acin = true;
    bool vbus = false;
    bool battery = true;
    // 80 % of the cell is 3360 mAh, so a fresh model reads level 80 and 4020 mV.
    double charge_mah = kCellMah * 0.8;
    int mv_pin = -1; // -1: the voltage follows the level
    int discharge_ma = 300;
    bool key = false;
    // How many of the coming device reads fail with EIO; each failed read takes one off.
    int fail_reads = 0;
    bool off = false;
    // The time up to which charge_mah is worked out.
    int64_t t_us = 0;
    long writes = 0;

    Axp233Model() {
        regs[0x33] = 0xA1; // charging on, 4.2 V, 450 mA
        regs[0x30] = 0x80; // the VBUS path on
        // Starting from the present keeps the first advance_locked from counting the time before
        // the model existed.
        t_us = clock_now_us();
    }

    // The low four bits select the current in 150 mA steps: code 1 gives 450 mA, code 12 gives
    // 2100 mA, and codes 13 to 15 are held at 2100 mA.
    int charge_code_ma_locked() const {
        const int code = regs[0x33] & 0x0F;
        return 300 + 150 * std::min(code, 12);
    }
    // VBUS counts as an input only while bit 7 of register 0x30 is set; ACIN needs no such switch.
    bool input_locked() const { return acin || (vbus && (regs[0x30] & 0x80)); }
    // The level compared is the rounded one, so charging ends once it rounds to 100, at about 4179
    // of 4200 mAh, and starts again when the level falls to 99.
    bool charging_locked() const {
        return !off && battery && input_locked() && (regs[0x33] & 0x80) && level_locked() < 100;
    }
    int level_locked() const { return int(std::lround(100.0 * charge_mah / kCellMah)); }
    // A missing battery reads 0 mV even when a voltage is pinned. Otherwise each percent adds 9
    // mV: half full gives 3300 + 450 = 3750 mV. A pin of 0 is a real pin, as only negative values
    // mean "follow the level".
    int mv_locked() const {
        if (!battery)
            return 0;
        return mv_pin >= 0 ? mv_pin : int(std::lround(3300 + 9.0 * 100.0 * charge_mah / kCellMah));
    }
    int charge_ma_locked() const { return charging_locked() ? charge_code_ma_locked() : 0; }
    // Any input carries the load, even with charging turned off, so the battery drains only
    // without one. Charging needs an input, so the charge and discharge currents are never both
    // above zero.
    int discharge_ma_locked() const { return !off && battery && !input_locked() ? discharge_ma : 0; }

    // Counts the time since the last call at the present currents, so it must run before a setting
    // or register that affects them changes. 3.6e9 µs make an hour: 300 mA drained for half an
    // hour takes off 150 mAh.
    void advance_locked() {
        const int64_t now = clock_now_us();
        const double h = double(now - t_us) / 3.6e9;
        // The mark moves even when the function returns early, so time spent without a battery is
        // not counted once the battery is back, and a clock that stepped back only sets a new
        // start.
        t_us = now;
        if (h <= 0 || !battery)
            return;
        charge_mah += h * (charge_ma_locked() - discharge_ma_locked());
        // One long gap is counted in a single step and can overshoot, so the charge is held
        // between empty and the full cell.
        charge_mah = std::max(0.0, std::min(kCellMah, charge_mah));
    }

    // Status and measurement registers are worked out from the model's state, so a value written
    // to one of them is stored but not read back. Other registers return what was last stored.
    uint8_t read_locked(uint8_t r) const {
        // Splits a 12-bit value over two registers, the upper eight bits in the first and the
        // lower four in the second. Larger values are held at 0xFFF, so they do not wrap round to
        // a small reading.
        auto adc12 = [](int value, bool high) {
            value = int(clampll(value, 0, 0xFFF));
            return uint8_t(high ? value >> 4 : value & 0x0F);
        };
        switch (r) {
        case 0x00:
            // With the starting state, ACIN present and charging, this gives 0xC0 | 0x04 = 0xC4.
            return uint8_t((acin ? 0xC0 : 0) | (vbus ? 0x30 : 0) | (charging_locked() ? 0x04 : 0));
        case 0x01:
            return uint8_t((charging_locked() ? 0x40 : 0) | (battery ? 0x20 : 0));
        case 0x4C:
            return uint8_t(key ? 0x08 : 0);
        case 0x78:
        case 0x79:
            // One count is 1.1 mV, and adding 550 rounds to the nearest count. 4020 mV becomes
            // 3655 = 0xE47, read as 0xE4 from 0x78 and 0x07 from 0x79.
            return adc12((mv_locked() * 1000 + 550) / 1100, r == 0x78);
        case 0x7A:
        case 0x7B:
            // Here one count is 1 mA: 450 mA is 0x1C2, read as 0x1C and then 0x02.
            return adc12(charge_ma_locked(), r == 0x7A);
        case 0x7C:
        case 0x7D:
            return adc12(discharge_ma_locked(), r == 0x7C);
        case 0xE0:
        case 0xE1: {
            // 4200 / 1.456 is cut to 2884 = 0x0B44, so 0xE0 reads 0x0B and 0xE1 reads 0x44.
            // Without a battery both read 0.
            const int raw = battery ? int(kCellMah / 1.456) & 0x7FFF : 0;
            return uint8_t(r == 0xE0 ? (raw >> 8) & 0x7F : raw & 0xFF);
        }
        default:
            return regs[r];
        }
    }

    // charge_ma is the current flowing now, but discharge_ma is the configured load: it shows 300
    // even while an input is present and nothing drains. Call advance_locked first, or the level
    // is an old one.
    nlohmann::json get_locked() const {
        return {{"fitted", true},
                {"acin", acin},
                {"vbus", vbus},
                {"battery", battery},
                {"level", level_locked()},
                {"mv", mv_locked()},
                {"charging", charging_locked()},
                {"charge_ma", charge_ma_locked()},
                {"discharge_ma", discharge_ma},
                {"key", key},
                {"fail_reads", fail_reads},
                {"off", off},
                {"writes", writes}};
    }
};

// The USB-C sink controller: S0 (0x00) the contract's voltage and current
// codes, S1 (0x01) bit 6 attached, bit 2 a 5 V source, bits 1-0 the
// advertised current of a source without a contract; 0x03 bit 7 set while
// the source offers 9 V, which 0x20 in 0x08 and then 0x01 in 0x09 take.
class UsbPdModel : public BoardI2cDevice {
  public:
    bool i2c_write(const uint8_t *data, size_t len) override {
        std::lock_guard<std::mutex> lk(mu);
        if (len == 0)
            return true;
        // The first byte only sets the register pointer. A write of one byte thus stores nothing
        // and picks where the next read starts.
        ptr = data[0];
        // The pointer moves on with each byte and, being 8 bits wide, wraps from 0xFF to 0x00, so
        // it cannot run past regs.
        for (size_t i = 1; i < len; ++i, ++ptr) {
            regs[ptr] = data[i];
            // The test runs after each stored byte, so the request works as two writes or as one
            // burst 0x08, 0x20, 0x01. 0x08 has to hold 0x20 before 0x01 reaches 0x09; a request
            // that comes while detached or without the 9 V offer changes no contract.
            if (ptr == 0x09 && data[i] == 0x01 && regs[0x08] == 0x20 && offer_9v && attached) {
                mv = 9000;
                ++requests;
            }
        }
        return true;
    }
    bool i2c_read(uint8_t *data, size_t len) override {
        std::lock_guard<std::mutex> lk(mu);
        // Reading goes on from the pointer that the last write or read left, and moves it too.
        for (size_t i = 0; i < len; ++i, ++ptr)
            data[i] = reg_locked(ptr);
        return true;
    }
    // Needs mu held. With a source attached at 5000 mV and 3000 mA, register 0x00 gives voltage
    // code 1 and current code 10, so 0x1A; after a 9 V request it gives 0x2A.
    uint8_t reg_locked(uint8_t r) const {
        static const int kMv[] = {0, 5000, 9000, 12000, 15000, 18000, 20000};
        static const int kMa[] = {500, 700, 1000, 1250, 1500, 1750, 2000, 2250,
                                  2500, 2750, 3000, 3250, 3500, 4000, 4500, 5000};
        if (r == 0x00) {
            // No contract (a plain USB-C source) reads as voltage code 0.
            if (!attached || mv == 0)
                return 0;
            int vc = 0, cc = 0;
            for (int i = 0; i < 7; ++i)
                if (kMv[i] == mv)
                    vc = i;
            // kMa rises, so the last match is the largest step not above ma: 2900 mA gives code 9
            // (2750 mA). Below 500 mA the code stays 0.
            for (int i = 0; i < 16; ++i)
                if (kMa[i] <= ma)
                    cc = i;
            return uint8_t(vc << 4 | cc);
        }
        if (r == 0x01) {
            // Bits 1-0: the current a source without a contract advertises.
            const int adv = ma >= 3000 ? 3 : ma >= 2400 ? 2 : ma >= 1500 ? 1 : 0;
            // An attached 3000 mA source reads 0x47 and a 2000 mA one 0x45; detached reads 0.
            return uint8_t(attached ? 0x40 | 0x04 | adv : 0);
        }
        if (r == 0x03)
            return uint8_t((offer_9v && attached ? 0x80 : 0) | (regs[0x03] & 0x7F));
        return regs[r];
    }

    std::mutex mu; // guards everything below
    uint8_t regs[256] = {};
    uint8_t ptr = 0;
    bool attached = false;
    int mv = 5000;
    int ma = 3000;
    bool offer_9v = true;
    int requests = 0;
};

// The gauge's values: a number, a text that is no number, or no file.
struct GaugeValue {
    // Auto makes a reading follow the battery level; None makes it fail as a missing file would.
    enum Kind { Auto, Number, Text, None } kind = Auto;
    long long number = 0;
    std::string text;
};

// mu guards which models are fitted and the gauge's values, while each chip model's state has its
// own mutex. The functions here do not hold both at once; keep it so, or two threads could lock
// them in opposite order. The weak pointer does not keep a stopped board alive.
struct PowerFitted {
    std::mutex mu;
    std::weak_ptr<Board> board;
    std::shared_ptr<Axp233Model> axp;
    std::shared_ptr<UsbPdModel> pd;
    bool gauge = false;
    GaugeValue capacity;
    GaugeValue temp{GaugeValue::Number, 250, ""};
};
PowerFitted &power_fitted() {
    // The object is never deleted, so it stays usable while the process shuts down.
    static PowerFitted *f = new PowerFitted;
    return *f;
}

// The models of the running board; stale ones of a stopped board count as none.
void fitted_power_chips(std::shared_ptr<Axp233Model> *axp, std::shared_ptr<UsbPdModel> *pd, bool *gauge) {
    auto b = current_board();
    std::lock_guard<std::mutex> lk(power_fitted().mu);
    const bool ours = b && power_fitted().board.lock() == b;
    if (axp)
        *axp = ours ? power_fitted().axp : nullptr;
    if (pd)
        *pd = ours ? power_fitted().pd : nullptr;
    if (gauge)
        *gauge = ours && power_fitted().gauge;
}

// The caller holds mu. On a new board the old models and gauge values are dropped, so nothing
// carries over; for the same board nothing changes.
void claim(const std::shared_ptr<Board> &b) {
    if (power_fitted().board.lock() != b) {
        power_fitted().board = b;
        power_fitted().axp.reset();
        power_fitted().pd.reset();
        power_fitted().gauge = false;
        power_fitted().capacity = GaugeValue{};
        power_fitted().temp = GaugeValue{GaugeValue::Number, 250, ""};
    }
}

// The fit functions return an empty text on success. Fitting the chip again on the same board
// keeps the model with its charge and registers.
std::string fit_axp233() {
    auto b = current_board();
    if (!b)
        return "no board is running";
    std::lock_guard<std::mutex> lk(power_fitted().mu);
    claim(b);
    if (!power_fitted().axp)
        power_fitted().axp = std::make_shared<Axp233Model>();
    return "";
}

std::string fit_usbpd() {
    auto b = current_board();
    if (!b)
        return "no board is running";
    std::shared_ptr<UsbPdModel> pd;
    {
        std::lock_guard<std::mutex> lk(power_fitted().mu);
        claim(b);
        if (!power_fitted().pd)
            power_fitted().pd = std::make_shared<UsbPdModel>();
        pd = power_fitted().pd;
    }
    // Attached after mu is released, through the local copy, so no call leaves this code with mu
    // held.
    board_sim_attach_i2c(kPdBus, kPdAddress, pd);
    return "";
}

std::string fit_gauge() {
    auto b = current_board();
    if (!b)
        return "no board is running";
    std::lock_guard<std::mutex> lk(power_fitted().mu);
    claim(b);
    power_fitted().gauge = true;
    return "";
}

// A chips entry's settings go through the same keys as `set`.
std::string from_chip(const nlohmann::json &chip, const std::string &model) {
    std::vector<std::pair<std::string, std::string>> kv;
    for (auto it = chip.begin(); it != chip.end(); ++it) {
        if (it.key() == "type")
            continue;
        const auto &v = it.value();
        if (v.is_boolean())
            kv.emplace_back(it.key(), v.get<bool>() ? "1" : "0");
        else if (v.is_number_integer())
            kv.emplace_back(it.key(), std::to_string(v.get<long long>()));
        else if (v.is_string())
            kv.emplace_back(it.key(), v.get<std::string>());
        else
            return it.key() + " must be a whole number or a text";
    }
    std::string error;
    // A refused setting leaves the part fitted with the values it had, as power_models_set stores
    // nothing on failure.
    if (!kv.empty() && !power_models_set(model, kv, &error))
        return error;
    return "";
}

// Takes 0 or 1 in any form number() reads, "0x1" included; *out is unchanged on failure.
bool take_flag(const std::string &v, bool *out) {
    long long x = 0;
    if (!number(v, &x) || (x != 0 && x != 1))
        return false;
    *out = x == 1;
    return true;
}

// Cannot fail: what is neither a keyword nor a number is kept as text, spaces included. A number
// loses its spelling, so "0x10" is later read back as 16.
bool take_gauge(const std::string &v, GaugeValue *out) {
    long long x = 0;
    if (v == "none")
        *out = GaugeValue{GaugeValue::None, 0, ""};
    else if (v == "auto")
        *out = GaugeValue{};
    else if (number(v, &x))
        *out = GaugeValue{GaugeValue::Number, x, ""};
    else
        *out = GaugeValue{GaugeValue::Text, 0, v};
    return true;
}

// None and Auto come back as the same words that take_gauge accepts.
nlohmann::json gauge_json(const GaugeValue &g) {
    switch (g.kind) {
    case GaugeValue::Number:
        return g.number;
    case GaugeValue::Text:
        return g.text;
    case GaugeValue::None:
        return "none";
    default:
        return "auto";
    }
}

} // namespace

// Each callback fits its part first, as power_models_set refuses a part that is not fitted, and
// passes on the first error text.
void power_models_register() {
    board_sim_register_chip("axp233", [](const nlohmann::json &chip) {
        std::string e = fit_axp233();
        return e.empty() ? from_chip(chip, "axp233") : e;
    });
    board_sim_register_chip("usbpd", [](const nlohmann::json &chip) {
        std::string e = fit_usbpd();
        return e.empty() ? from_chip(chip, "usbpd") : e;
    });
    board_sim_register_chip("gauge", [](const nlohmann::json &chip) {
        std::string e = fit_gauge();
        return e.empty() ? from_chip(chip, "gauge") : e;
    });
}

void power_models_start(const Description &d) {
    auto it = d.hardware.find("product_id");
    // A missing or non-integer product_id becomes -1, which matches no product, so nothing is
    // fitted.
    const int product = it != d.hardware.end() && it->is_number_integer() ? it->get<int>() : -1;
    // The fit results are not looked at, so current_board() must already give the board when this
    // runs. Product 5 gets only the axp233.
    if (product == 1 || product == 5 || product == 29)
        fit_axp233();
    if (product == 1 || product == 29) {
        fit_usbpd();
        fit_gauge();
    }
}

std::vector<std::string> power_models_names() {
    std::shared_ptr<Axp233Model> axp;
    std::shared_ptr<UsbPdModel> pd;
    bool gauge = false;
    fitted_power_chips(&axp, &pd, &gauge);
    std::vector<std::string> out;
    if (axp)
        out.push_back("axp233");
    if (pd)
        out.push_back("usbpd");
    if (gauge)
        out.push_back("gauge");
    return out;
}

// Tells only whether the name is valid; the part need not be fitted.
bool power_models_knows(const std::string &model) {
    return model == "axp233" || model == "usbpd" || model == "gauge";
}

// A known part that is not fitted gives {"fitted": false}, and an unknown name gives JSON null.
nlohmann::json power_models_get(const std::string &model) {
    std::shared_ptr<Axp233Model> axp;
    std::shared_ptr<UsbPdModel> pd;
    bool gauge = false;
    fitted_power_chips(&axp, &pd, &gauge);
    if (model == "axp233") {
        if (!axp)
            return {{"fitted", false}};
        std::lock_guard<std::mutex> lk(axp->mu);
        // Brings the charge up to now, so the level and voltage are current.
        axp->advance_locked();
        return axp->get_locked();
    }
    if (model == "usbpd") {
        if (!pd)
            return {{"fitted", false}};
        std::lock_guard<std::mutex> lk(pd->mu);
        // s0 and s1 are computed as an I2C read would give them, but without moving the register
        // pointer.
        return {{"fitted", true},      {"attached", pd->attached}, {"mv", pd->mv},
                {"ma", pd->ma},        {"offer_9v", pd->offer_9v}, {"requests_9v", pd->requests},
                {"s0", pd->reg_locked(0)}, {"s1", pd->reg_locked(1)}};
    }
    if (model == "gauge") {
        if (!gauge)
            return {{"fitted", false}};
        std::lock_guard<std::mutex> lk(power_fitted().mu);
        return {{"fitted", true},
                {"capacity", gauge_json(power_fitted().capacity)},
                {"temp", gauge_json(power_fitted().temp)}};
    }
    return nullptr;
}

// All or nothing: the first bad key or value sets *error and returns false with no field stored.
// When a key is given twice, the last one wins. *error is left alone on success.
bool power_models_set(const std::string &model, const std::vector<std::pair<std::string, std::string>> &kv,
                      std::string *error) {
    std::shared_ptr<Axp233Model> axp;
    std::shared_ptr<UsbPdModel> pd;
    bool gauge = false;
    fitted_power_chips(&axp, &pd, &gauge);
    if (model == "axp233") {
        if (!axp) {
            *error = "no axp233 is fitted";
            return false;
        }
        // Every value is checked before any is taken.
        Axp233Model next;
        {
            // Only the fields that can be set are copied; registers, the off state and the write
            // count stay with the live model. The mutex keeps the struct from being copied whole.
            std::lock_guard<std::mutex> lk(axp->mu);
            axp->advance_locked();
            next.acin = axp->acin;
            next.vbus = axp->vbus;
            next.battery = axp->battery;
            next.charge_mah = axp->charge_mah;
            next.mv_pin = axp->mv_pin;
            next.discharge_ma = axp->discharge_ma;
            next.key = axp->key;
            next.fail_reads = axp->fail_reads;
        }
        for (auto &p : kv) {
            long long x = 0;
            bool ok = true;
            if (p.first == "acin")
                ok = take_flag(p.second, &next.acin);
            else if (p.first == "vbus")
                ok = take_flag(p.second, &next.vbus);
            else if (p.first == "battery")
                ok = take_flag(p.second, &next.battery);
            else if (p.first == "key")
                ok = take_flag(p.second, &next.key);
            else if (p.first == "level") {
                ok = number(p.second, &x) && x >= 0 && x <= 100;
                // Level 50 becomes 2100 mAh. A value out of range does land in next, but the ok
                // check below returns before next is used.
                next.charge_mah = kCellMah * double(x) / 100.0;
            } else if (p.first == "mv") {
                ok = number(p.second, &x) && x >= -1 && x <= 5000;
                next.mv_pin = int(x);
            } else if (p.first == "discharge_ma") {
                // 4095 is the most that the 12-bit current registers can show.
                ok = number(p.second, &x) && x >= 0 && x <= 4095;
                next.discharge_ma = int(x);
            } else if (p.first == "fail_reads") {
                ok = number(p.second, &x) && x >= 0 && x <= 1000000000;
                next.fail_reads = int(x);
            } else {
                *error = "axp233 knows acin, vbus, battery, key (0/1), level (0..100), mv (-1 follows the level, "
                         "0..5000), discharge_ma (0..4095), fail_reads (N): " +
                         p.first;
                return false;
            }
            if (!ok) {
                *error = "axp233: bad value " + p.first + "=" + p.second;
                return false;
            }
        }
        std::lock_guard<std::mutex> lk(axp->mu);
        // Moves the time mark to now before the new values go in, so the time already passed is
        // not counted at the new currents.
        axp->advance_locked();
        axp->acin = next.acin;
        axp->vbus = next.vbus;
        axp->battery = next.battery;
        axp->charge_mah = next.charge_mah;
        axp->mv_pin = next.mv_pin;
        axp->discharge_ma = next.discharge_ma;
        axp->key = next.key;
        axp->fail_reads = next.fail_reads;
        return true;
    }
    if (model == "usbpd") {
        if (!pd) {
            *error = "no usbpd is fitted";
            return false;
        }
        std::lock_guard<std::mutex> lk(pd->mu);
        bool attached = pd->attached, offer = pd->offer_9v;
        int mv = pd->mv, ma = pd->ma;
        for (auto &p : kv) {
            long long x = 0;
            bool ok = true;
            if (p.first == "attached")
                ok = take_flag(p.second, &attached);
            else if (p.first == "offer_9v")
                ok = take_flag(p.second, &offer);
            else if (p.first == "mv") {
                // These are the entries of kMv in reg_locked; another voltage would find no match
                // there and read as code 0, the same as no contract.
                ok = number(p.second, &x) &&
                     (x == 0 || x == 5000 || x == 9000 || x == 12000 || x == 15000 || x == 18000 || x == 20000);
                mv = int(x);
            } else if (p.first == "ma") {
                ok = number(p.second, &x) && x >= 0 && x <= 5000;
                ma = int(x);
            } else {
                *error = "usbpd knows attached, offer_9v (0/1), mv (0, 5000, 9000, ... 20000), ma (0..5000): " + p.first;
                return false;
            }
            if (!ok) {
                *error = "usbpd: bad value " + p.first + "=" + p.second;
                return false;
            }
        }
        // A new attach starts at the source's first contract again.
        if (attached && !pd->attached)
            pd->requests = 0;
        // Stored only after the test above, which needs the old attached value: setting attached=1
        // on an attached source keeps the request count.
        pd->attached = attached;
        pd->offer_9v = offer;
        pd->mv = mv;
        pd->ma = ma;
        return true;
    }
    if (model == "gauge") {
        if (!gauge) {
            *error = "no gauge is fitted";
            return false;
        }
        GaugeValue capacity, temp;
        {
            // Works on copies, so an unknown key after a good one leaves both gauge values as they
            // were.
            std::lock_guard<std::mutex> lk(power_fitted().mu);
            capacity = power_fitted().capacity;
            temp = power_fitted().temp;
        }
        for (auto &p : kv) {
            if (p.first == "capacity")
                take_gauge(p.second, &capacity);
            else if (p.first == "temp")
                take_gauge(p.second, &temp);
            else {
                *error = "gauge knows capacity and temp (a number, a text, none; capacity auto follows the "
                         "battery): " +
                         p.first;
                return false;
            }
        }
        std::lock_guard<std::mutex> lk(power_fitted().mu);
        power_fitted().capacity = capacity;
        power_fitted().temp = temp;
        return true;
    }
    *error = "unknown model: " + model;
    return false;
}

bool power_axp233_fitted() {
    std::shared_ptr<Axp233Model> axp;
    fitted_power_chips(&axp, nullptr, nullptr);
    return bool(axp);
}

// The misc device: a read gives back the buffer with the value of the
// register named in byte 0 in byte 1; a write of (register, value) stores it.
ssize_t power_axp233_read(uint8_t *buf, size_t count) {
    std::shared_ptr<Axp233Model> axp;
    fitted_power_chips(&axp, nullptr, nullptr);
    if (!axp) {
        errno = ENODEV;
        return -1;
    }
    std::lock_guard<std::mutex> lk(axp->mu);
    // Checked before fail_reads, so a board that is off does not use up the failures asked for.
    if (axp->off) {
        errno = EIO;
        return -1;
    }
    // With fail_reads at 3 the next three reads fail and the fourth works. A read with too small a
    // count uses one up too, as the size is checked later.
    if (axp->fail_reads > 0) {
        --axp->fail_reads;
        errno = EIO;
        return -1;
    }
    if (count < 2) {
        errno = EINVAL;
        return -1;
    }
    axp->advance_locked();
    buf[1] = axp->read_locked(buf[0]);
    // Two bytes are reported however large the buffer is; buf[0] keeps the register number.
    return 2;
}

// Needs at least two bytes and ignores the rest, yet reports the full count as written. fail_reads
// does not affect writes.
ssize_t power_axp233_write(const uint8_t *buf, size_t count) {
    std::shared_ptr<Axp233Model> axp;
    fitted_power_chips(&axp, nullptr, nullptr);
    if (!axp) {
        errno = ENODEV;
        return -1;
    }
    if (count < 2) {
        errno = EINVAL;
        return -1;
    }
    char key[8], value[8];
    std::snprintf(key, sizeof key, "0x%02x", unsigned(buf[0]));
    std::snprintf(value, sizeof value, "0x%02x", unsigned(buf[1]));
    {
        std::lock_guard<std::mutex> lk(axp->mu);
        if (axp->off) {
            errno = EIO;
            return -1;
        }
        // Must come before the store: a write to 0x33 or 0x30 can change the charge current, and
        // the time already passed belongs to the old one.
        axp->advance_locked();
        axp->regs[buf[0]] = buf[1];
        ++axp->writes;
        // The write that switches off still succeeds, is counted and traced; later ones get EIO.
        // No setting clears off, so only a new model, made for a new board, works again.
        if (buf[0] == 0x32 && (buf[1] & 0x80))
            axp->off = true;
    }
    trace("axp233", key, value);
    return ssize_t(count);
}

// Returns the error number itself, or 0 on success, unlike the axp233 functions, which return -1
// and set errno. *out is written only on success.
int power_gauge_read(bool temp, std::string *out) {
    std::shared_ptr<Axp233Model> axp;
    bool gauge = false;
    fitted_power_chips(&axp, nullptr, &gauge);
    if (!gauge)
        return ENOENT;
    GaugeValue v;
    {
        std::lock_guard<std::mutex> lk(power_fitted().mu);
        v = temp ? power_fitted().temp : power_fitted().capacity;
    }
    switch (v.kind) {
    case GaugeValue::None:
        return ENOENT;
    case GaugeValue::Text:
        *out = v.text + "\n";
        return 0;
    case GaugeValue::Number:
        *out = std::to_string(v.number) + "\n";
        return 0;
    default: {
        int level = 0;
        // The level comes straight from the model, so it is still given when the chip is off or
        // its reads are set to fail. Without a chip or battery it is 0.
        if (axp) {
            std::lock_guard<std::mutex> lk(axp->mu);
            axp->advance_locked();
            level = axp->battery ? axp->level_locked() : 0;
        }
        *out = std::to_string(level) + "\n";
        return 0;
    }
    }
}

// Does a full read and drops the text, so it agrees with power_gauge_read on what exists. It uses
// up none of the axp233's fail_reads.
bool power_gauge_exists(bool temp) {
    std::string dummy;
    return power_gauge_read(temp, &dummy) == 0;
}

} // namespace boardsim
