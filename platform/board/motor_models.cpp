// The internal PTZ mechanics: the three stepper driver chips on
// /dev/spidev1.0 (A), 1.1 (B) and 2.0 (C) and the five motors they drive
// (pan, tilt, zoom1, zoom2, focus), each with its end stops and its
// photo-interrupter.
//
// The chips are only written: three-byte frames {register, value bits 0-7,
// value bits 8-15} land in a register file, and the chip watches whether
// its set-up came complete and in order (either of the two set-up
// sequences; the iris start-up of the long one needs 600 ms of board time
// before the step registers are released). A channel's step word (count =
// low byte / 2, 0x0100 = decreasing) is taken on the rising edge of the
// pulse line wired to that channel; the motor then makes one step every
// 3 x period us of board time. Positions are worked out from the board
// clock whenever they are needed, so nothing runs between the driver's
// writes; a sensor line is worked out when it is read.
#include "board_sim_internal.h"
#include "lens_tables_data.h"

#include <algorithm>
#include <cstdio>

namespace boardsim {

namespace {

// The mechanical end stops lie this far beyond what the driver ever asks.
constexpr int kStopMarginSteps = 100;
// The driver widens the lens' focus range by this much on both sides.
constexpr int kFocusWideningSteps = 192;
// Where a motor stands at power-up unless the description says: a little
// way off its photo-interrupter on the dark side. 40 is a multiple of the
// fine search step (4), so a homing search from here ends on the edge.
constexpr int kStartOffsetSteps = 40;
constexpr int64_t kIrisStartUs = 600000;

struct Frame {
    uint8_t reg;
    uint16_t value;
    bool operator==(const Frame &o) const { return reg == o.reg && value == o.value; }
};

// The short set-up: motor channels only.
const Frame kSeqA[] = {{0x01, 0x0000}, {0x0B, 0x0000}, {0x20, 0x1E01}, {0x21, 0x0000},
                       {0x22, 0x0001}, {0x23, 0xF0F0}, {0x24, 0x1C00}, {0x25, 0x0400},
                       {0x27, 0x0001}, {0x28, 0xF0F0}, {0x29, 0x1C00}, {0x2A, 0x0400}};
// The long set-up with the iris channel; the step registers are held at
// 0x1400 while the iris starts and released after the wait.
const Frame kSeqB[] = {{0x20, 0x1E01}, {0x22, 0x0001}, {0x23, 0xF0F0}, {0x24, 0x1400}, {0x25, 0x0400},
                       {0x27, 0x0001}, {0x28, 0xF0F0}, {0x29, 0x1400}, {0x2A, 0x0400}, {0x21, 0x0087},
                       {0x00, 0x0000}, {0x01, 0x6000}, {0x02, 0x66F0}, {0x03, 0x0E10}, {0x04, 0xD640},
                       {0x05, 0x0024}, {0x0E, 0x0300}, {0x0B, 0x0480}, {0x24, 0x1C00}, {0x29, 0x1C00}};
// Index in kSeqB of the first write that must wait for the iris.
constexpr int kSeqBWaitIndex = 18;

std::string frame_text(const Frame &f) {
    char s[32];
    std::snprintf(s, sizeof s, "0x%02x := 0x%04x", unsigned(f.reg), unsigned(f.value));
    return s;
}

// Follows one set-up sequence through the frames a chip receives.
struct Tracker {
    Tracker(const char *n, const Frame *s, int l, int w) : name(n), seq(s), len(l), wait_index(w) {}
    const char *name;
    const Frame *seq;
    int len;
    int wait_index; // -1: no wait in this sequence
    int pos = 0;
    bool failed = false;
    int failed_at = 0; // how far it had come when it failed
    std::string error;
    int64_t before_wait_us = 0;

    bool done() const { return pos == len; }
    // Step number as the sequence counts them (the wait is a step of its own).
    int step_no(int index) const { return index + 1 + (wait_index >= 0 && index >= wait_index ? 1 : 0); }

    void restart() {
        pos = 0;
        failed = false;
        failed_at = 0;
        error.clear();
    }

    void fail(const std::string &why) {
        if (!failed) {
            failed = true;
            failed_at = pos;
            error = why;
        }
        pos = 0;
    }

    void feed(const Frame &f, int64_t now) {
        if (pos == 0 && f == seq[0]) {
            restart(); // a first step starts afresh, after a failure too
            pos = 1;
            return;
        }
        if (pos < len && f == seq[pos]) {
            if (pos == wait_index && now - before_wait_us < kIrisStartUs) {
                fail(std::string("sequence ") + name + ": " + frame_text(f) + " came " +
                     std::to_string((now - before_wait_us) / 1000) + " ms after " + frame_text(seq[pos - 1]) +
                     ", 600 ms wanted");
                return;
            }
            if (pos + 1 == wait_index)
                before_wait_us = now;
            ++pos;
            return;
        }
        if (f == seq[0]) {
            restart();
            pos = 1;
            return;
        }
        if (pos < len)
            fail(std::string("sequence ") + name + " step " + std::to_string(step_no(pos)) + ": wanted " +
                 frame_text(seq[pos]) + ", got " + frame_text(f));
    }
};

struct Chip {
    const char *name = "";
    int bus = 0, cs = 0;
    bool fitted = false;
    uint16_t regs[256] = {};
    bool written[256] = {};
    Tracker a{"A", kSeqA, int(sizeof kSeqA / sizeof *kSeqA), -1};
    Tracker b{"B", kSeqB, int(sizeof kSeqB / sizeof *kSeqB), kSeqBWaitIndex};
    std::string setup = "none"; // none, in_progress, A, B, out_of_order
    std::string error;
    long long frames = 0;
    long long bad_frames = 0;

    bool ready() const { return setup == "A" || setup == "B"; }

    void frame(const Frame &f, int64_t now) {
        ++frames;
        regs[f.reg] = f.value;
        written[f.reg] = true;
        const bool restart = f == kSeqA[0] || f == kSeqB[0];
        if (ready()) {
            if (!restart)
                return; // a write at run time
            a.restart();
            b.restart();
        }
        a.feed(f, now);
        b.feed(f, now);
        if (a.done()) {
            setup = "A";
            error.clear();
        } else if (b.done()) {
            setup = "B";
            error.clear();
        } else if (a.failed && b.failed) {
            setup = "out_of_order";
            error = b.failed_at > a.failed_at ? b.error : a.error;
        } else {
            setup = "in_progress";
            error.clear();
        }
    }
};

struct Motor {
    std::string name;
    int chip = 0;
    uint8_t step_reg = 0, period_reg = 0;
    int pulse_line = -1;
    int sensor_line = -1; // -1: no photo-interrupter
    int lit_side = 2;     // 2: lit below the edge, 1: lit above it
    int home = 0;
    int lower_stop = 0, upper_stop = 0;
    // The update in progress: from start_pos at t0, `steps` steps in
    // direction `dir` (+1/-1), one every 3 x period us.
    int start_pos = 0;
    int64_t t0_us = 0;
    int steps = 0;
    int dir = 1;
    int period = 0;

    int64_t step_us() const { return 3 * int64_t(std::max(period, 1)); }
    int clamp(int64_t p) const { return int(std::clamp<int64_t>(p, lower_stop, upper_stop)); }
    int position(int64_t now) const {
        if (steps == 0 || now <= t0_us)
            return start_pos;
        const int64_t n = std::min<int64_t>(steps, (now - t0_us) / step_us());
        return clamp(start_pos + dir * n);
    }
    int destination() const { return clamp(int64_t(start_pos) + int64_t(dir) * steps); }
    bool moving(int64_t now) const {
        return steps > 0 && now < t0_us + steps * step_us() && position(now) != destination();
    }
    int sensor(int64_t now) const {
        const int p = position(now);
        return lit_side == 2 ? (p < home ? 1 : 0) : (p > home ? 1 : 0);
    }
    void settle(int64_t now) {
        start_pos = position(now);
        steps = 0;
    }
};

class Mechanics {
  public:
    std::mutex mu; // guards every field below
    Chip chips[3];
    std::vector<Motor> motors; // the set is fixed once attached
    int lens_id = -1;
    int variant = 0;
    std::string lens_model;

    Motor *find_locked(const std::string &name) {
        for (auto &m : motors)
            if (m.name == name)
                return &m;
        return nullptr;
    }

    // Where zoom1 and focus are bound for; false when the lens has neither.
    bool lens_positions_locked(int *zoom1, int *focus) {
        Motor *z = find_locked("zoom1");
        Motor *f = find_locked("focus");
        if (!z || !f)
            return false;
        *zoom1 = z->destination();
        *focus = f->destination();
        return true;
    }

    void spi(int chip, const uint8_t *tx, size_t len) {
        std::lock_guard<std::mutex> lk(mu);
        Chip &c = chips[chip];
        if (len != 3 || !tx) {
            ++c.bad_frames;
            return;
        }
        c.frame(Frame{tx[0], uint16_t(tx[1] | tx[2] << 8)}, clock_now_us());
    }

    // A rising edge of a pulse line: every channel wired to it takes its step word.
    void latch(int line) {
        const int64_t now = clock_now_us();
        int zoom1 = 0, focus = 0;
        bool feed = false;
        {
            std::lock_guard<std::mutex> lk(mu);
            for (auto &m : motors) {
                if (m.pulse_line != line)
                    continue;
                const Chip &c = chips[m.chip];
                const uint16_t word = c.regs[m.step_reg];
                const int steps = (word & 0xff) >> 1;
                const int dir = (word & 0x0100) ? 2 : 1;
                const int period = c.regs[m.period_reg];
                const int at = m.position(now);
                char v[128];
                std::snprintf(v, sizeof v, "steps=%d dir=%d period=%d at=%d", steps, dir, period, at);
                if (!c.ready()) {
                    trace("motor", m.name, std::string(v) + " ignored: chip " + c.name + " not set up");
                    continue;
                }
                // A new word ends whatever the last update had left to do.
                m.start_pos = at;
                m.t0_us = now;
                m.steps = steps;
                m.dir = dir == 2 ? -1 : 1;
                m.period = period;
                trace("motor", m.name, v);
                if (m.name == "zoom1" || m.name == "focus")
                    feed = true;
            }
            if (feed)
                feed = lens_positions_locked(&zoom1, &focus);
        }
        // The optics see where the update leaves the lens; it gets there
        // within the update.
        if (feed)
            optics_set_motor_positions(zoom1, focus);
    }

    int sensor(size_t motor) {
        std::lock_guard<std::mutex> lk(mu);
        return motors[motor].sensor(clock_now_us());
    }

    nlohmann::json motor_json(const std::string &name) {
        std::lock_guard<std::mutex> lk(mu);
        Motor *m = find_locked(name);
        if (!m)
            return nullptr;
        const int64_t now = clock_now_us();
        char channel[16];
        std::snprintf(channel, sizeof channel, "0x%02x/0x%02x", unsigned(m->step_reg), unsigned(m->period_reg));
        return {{"position", m->position(now)},
                {"sensor", m->sensor_line >= 0 ? nlohmann::json(m->sensor(now)) : nlohmann::json(nullptr)},
                {"moving", m->moving(now)},
                {"destination", m->destination()},
                {"lower_stop", m->lower_stop},
                {"upper_stop", m->upper_stop},
                {"home", m->home},
                {"lit_side", m->lit_side},
                {"chip", chips[m->chip].name},
                {"channel", channel},
                {"pulse_gpio", m->pulse_line},
                {"sensor_gpio", m->sensor_line >= 0 ? nlohmann::json(m->sensor_line) : nlohmann::json(nullptr)}};
    }

    nlohmann::json chip_json(int chip) {
        std::lock_guard<std::mutex> lk(mu);
        const Chip &c = chips[chip];
        if (!c.fitted)
            return nullptr;
        nlohmann::json regs = nlohmann::json::object();
        for (int r = 0; r < 256; ++r)
            if (c.written[r]) {
                char k[8];
                std::snprintf(k, sizeof k, "0x%02x", unsigned(r));
                regs[k] = c.regs[r];
            }
        nlohmann::json j = {{"device", "/dev/spidev" + std::to_string(c.bus) + "." + std::to_string(c.cs)},
                            {"setup", c.setup},
                            {"ready", c.ready()},
                            {"error", c.error.empty() ? nlohmann::json(nullptr) : nlohmann::json(c.error)},
                            {"frames", c.frames},
                            {"bad_frames", c.bad_frames},
                            {"registers", regs}};
        if (chip == 0)
            j["iris"] = c.regs[0x00];
        if (chip == 1)
            j["ircut"] = c.regs[0x2C];
        return j;
    }

    // The test setter: puts a motor at `pos`, ending any update.
    std::string set_position(const std::string &name, long long pos) {
        int zoom1 = 0, focus = 0;
        bool feed = false;
        {
            std::lock_guard<std::mutex> lk(mu);
            Motor *m = find_locked(name);
            if (!m)
                return "no motor " + name + " is fitted";
            if (pos < m->lower_stop || pos > m->upper_stop)
                return "position must lie between the end stops " + std::to_string(m->lower_stop) + " and " +
                       std::to_string(m->upper_stop);
            m->settle(clock_now_us());
            m->start_pos = int(pos);
            if (name == "zoom1" || name == "focus")
                feed = lens_positions_locked(&zoom1, &focus);
        }
        if (feed)
            optics_set_motor_positions(zoom1, focus);
        return "";
    }
};

class ChipPort : public BoardSpiDevice {
  public:
    ChipPort(std::shared_ptr<Mechanics> m, int chip) : m_(std::move(m)), chip_(chip) {}
    void spi_transfer(const uint8_t *tx, uint8_t *rx, size_t len) override {
        // The chips are only written; what comes back is nothing.
        if (rx)
            std::fill(rx, rx + len, uint8_t(0));
        m_->spi(chip_, tx, len);
    }

  private:
    std::shared_ptr<Mechanics> m_;
    int chip_;
};

// The mechanics of the running board.
struct MotorFitted {
    std::mutex mu;
    std::weak_ptr<Board> board;
    std::weak_ptr<Mechanics> mech;
};
MotorFitted &motor_fitted() {
    static MotorFitted *f = new MotorFitted;
    return *f;
}

std::shared_ptr<Mechanics> fitted_mechanics() {
    auto b = current_board();
    std::lock_guard<std::mutex> lk(motor_fitted().mu);
    if (!b || motor_fitted().board.lock() != b)
        return nullptr;
    return motor_fitted().mech.lock();
}

const char *const kMotorNames[] = {"pan", "tilt", "zoom1", "zoom2", "focus"};
const char *const kChipNames[] = {"A", "B", "C"};

int hw_int(const Description &d, const char *key, int fallback) {
    auto it = d.hardware.find(key);
    return it != d.hardware.end() && it->is_number_integer() ? int(it->get<long long>()) : fallback;
}

int to_steps(int32_t value, int32_t unit, int32_t scale) { return unit == LENS_UNIT_TABLE ? value * scale : value; }

// Which side of its edge the motor manager homes a lens axis from.
int lens_home_side(int lens_id, const std::string &axis) {
    switch (lens_id) {
    case 0:
    case 8:
        return axis == "focus" ? 1 : 2;
    case 1:
        return axis == "zoom2" ? 1 : 2;
    case 10:
    case 12:
        return axis == "zoom2" ? 2 : 1;
    default:
        return 2;
    }
}

} // namespace

std::string motor_models_check(const nlohmann::json &j, nlohmann::json *mech) {
    nlohmann::json out = nlohmann::json::object();
    if (j.contains("ptz_mechanics")) {
        if (!j["ptz_mechanics"].is_boolean())
            return "ptz_mechanics must be true or false";
        out["ptz_mechanics"] = j["ptz_mechanics"];
    }
    if (j.contains("board_variant")) {
        const auto &v = j["board_variant"];
        if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() > 1)
            return "board_variant must be 0 or 1";
        out["board_variant"] = v;
    }
    if (j.contains("lens_model")) {
        const auto &v = j["lens_model"];
        if (!v.is_string() || !lens_table_find(v.get<std::string>().c_str()))
            return "lens_model must name a lens table (T5589B, T5723A, F161X1, F028X, F181X1, T5772A1, YS60A1)";
        out["lens_model"] = v;
    }
    if (j.contains("motors")) {
        const auto &m = j["motors"];
        if (!m.is_object())
            return "motors must be an object";
        for (auto &[name, v] : m.items()) {
            if (std::find(std::begin(kMotorNames), std::end(kMotorNames), name) == std::end(kMotorNames))
                return "motors: no motor " + name + " (pan, tilt, zoom1, zoom2, focus)";
            if (!v.is_object() || (v.contains("position") && (!v["position"].is_number_integer() ||
                                                              v["position"].get<long long>() < -1000000 ||
                                                              v["position"].get<long long>() > 1000000)))
                return "motors: " + name + " takes {\"position\": N}, N a whole number within +-1000000";
        }
        out["motors"] = m;
    }
    *mech = out;
    return "";
}

void motor_models_start(const Description &d) {
    {
        std::lock_guard<std::mutex> lk(motor_fitted().mu);
        motor_fitted().board.reset();
        motor_fitted().mech.reset();
    }
    if (!d.mech.value("ptz_mechanics", false))
        return;
    // The MCU drives the mechanics itself; its model takes spidev2.0.
    if (hw_int(d, "mcu_online", 0) == 1)
        return;
    auto b = current_board();
    if (!b)
        return;
    auto m = std::make_shared<Mechanics>();
    m->variant = d.mech.value("board_variant", 0);
    m->lens_id = hw_int(d, "lens_id", 0);
    const int lens_id = m->lens_id;
    m->lens_model = description_lens_model(d, lens_id);
    if (m->lens_model.empty())
        m->lens_model = "T5589B";
    const LensTableData *lens = lens_table_find(m->lens_model.c_str());
    if (!lens)
        lens = lens_table_find("T5589B");
    const bool v1 = m->variant == 1;
    const bool l1012 = lens_id == 10 || lens_id == 12;
    const int spi_at[3][2] = {{1, 0}, {1, 1}, {2, 0}};
    for (int i = 0; i < 3; ++i) {
        Chip &c = m->chips[i];
        c.name = kChipNames[i];
        c.bus = spi_at[i][0];
        c.cs = spi_at[i][1];
        // The single-chip board carries chip A only.
        c.fitted = i == 0 || !v1;
    }

    auto span = [](const LensSpan &s, int32_t scale, int widen, int *lo, int *hi) {
        const int a = to_steps(s.a, s.unit, scale), bb = to_steps(s.b, s.unit, scale);
        *lo = std::min(a, bb) - widen - kStopMarginSteps;
        *hi = std::max(a, bb) + widen + kStopMarginSteps;
    };
    auto add = [&](const char *name, int chip, bool cd, int pulse, int sensor) -> Motor & {
        Motor mo;
        mo.name = name;
        mo.chip = chip;
        mo.step_reg = cd ? 0x29 : 0x24;
        mo.period_reg = cd ? 0x2A : 0x25;
        mo.pulse_line = pulse;
        mo.sensor_line = sensor;
        m->motors.push_back(mo);
        return m->motors.back();
    };
    {
        Motor &f = add("focus", 0, l1012, l1012 ? 356 : (v1 ? 357 : 228), 354);
        span(lens->focus, lens->focus_scale, kFocusWideningSteps, &f.lower_stop, &f.upper_stop);
        f.home = to_steps(lens->home_focus.value, lens->home_focus.unit, lens->focus_scale);
        f.lit_side = lens_home_side(lens_id, "focus");
    }
    {
        Motor &z = add("zoom1", 0, !l1012, l1012 ? 357 : (v1 ? 357 : 228), 355);
        span(lens->zoom1, lens->zoom_scale, 0, &z.lower_stop, &z.upper_stop);
        z.home = to_steps(lens->home_zoom1.value, lens->home_zoom1.unit, lens->zoom_scale);
        z.lit_side = lens_home_side(lens_id, "zoom1");
    }
    if (!v1) {
        Motor &z = add("zoom2", 1, false, 233, l1012 ? 228 : 356);
        span(lens->zoom2, lens->zoom_scale, 0, &z.lower_stop, &z.upper_stop);
        z.home = to_steps(lens->home_zoom2.value, lens->home_zoom2.unit, lens->zoom_scale);
        z.lit_side = lens_home_side(lens_id, "zoom2");
        Motor &p = add("pan", 2, true, 362, 364);
        p.lower_stop = -kStopMarginSteps;
        p.upper_stop = std::max(0, hw_int(d, "pan_max", 0)) + kStopMarginSteps;
        Motor &t = add("tilt", 2, false, 363, 359);
        t.lower_stop = -kStopMarginSteps;
        t.upper_stop = std::max(0, hw_int(d, "tilt_max", 0)) + kStopMarginSteps;
    }
    const nlohmann::json starts = d.mech.value("motors", nlohmann::json::object());
    for (auto &mo : m->motors) {
        mo.start_pos = mo.home + (mo.lit_side == 2 ? kStartOffsetSteps : -kStartOffsetSteps);
        if (starts.contains(mo.name) && starts[mo.name].contains("position")) {
            const long long p = starts[mo.name]["position"].get<long long>();
            if (p < mo.lower_stop || p > mo.upper_stop)
                std::fprintf(stderr, "board sim: motors: %s position %lld lies beyond its end stops %d..%d; starting at %d\n",
                             mo.name.c_str(), p, mo.lower_stop, mo.upper_stop, mo.start_pos);
            else
                mo.start_pos = int(p);
        }
        mo.start_pos = mo.clamp(mo.start_pos);
    }

    for (int i = 0; i < 3; ++i)
        if (m->chips[i].fitted)
            board_sim_attach_spi(m->chips[i].bus, m->chips[i].cs, std::make_shared<ChipPort>(m, i));
    std::vector<int> pulses;
    for (size_t i = 0; i < m->motors.size(); ++i) {
        const Motor &mo = m->motors[i];
        if (std::find(pulses.begin(), pulses.end(), mo.pulse_line) == pulses.end())
            pulses.push_back(mo.pulse_line);
        if (mo.sensor_line >= 0)
            gpio_set_outside(mo.sensor_line, [m, i] { return m->sensor(i); });
    }
    for (int line : pulses)
        board_sim_gpio_on_edge(line, [m](int l, int level) {
            if (level)
                m->latch(l);
        });
    int zoom1 = 0, focus = 0;
    bool feed;
    {
        std::lock_guard<std::mutex> lk(m->mu);
        feed = m->lens_positions_locked(&zoom1, &focus);
    }
    if (feed)
        optics_set_motor_positions(zoom1, focus);
    std::lock_guard<std::mutex> lk(motor_fitted().mu);
    motor_fitted().board = b;
    motor_fitted().mech = m;
}

std::vector<std::string> motor_models_names() {
    auto m = fitted_mechanics();
    if (!m)
        return {};
    std::vector<std::string> out;
    std::lock_guard<std::mutex> lk(m->mu);
    for (auto &mo : m->motors)
        out.push_back("motor." + mo.name);
    for (auto &c : m->chips)
        if (c.fitted)
            out.push_back(std::string("stepper.") + c.name);
    return out;
}

nlohmann::json motor_models_get(const std::string &model) {
    auto m = fitted_mechanics();
    if (!m)
        return nullptr;
    if (model.compare(0, 6, "motor.") == 0)
        return m->motor_json(model.substr(6));
    if (model.compare(0, 8, "stepper.") == 0) {
        const std::string c = model.substr(8);
        for (int i = 0; i < 3; ++i)
            if (c == kChipNames[i])
                return m->chip_json(i);
    }
    return nullptr;
}

bool motor_models_set(const std::string &model, const std::vector<std::pair<std::string, std::string>> &kv,
                      std::string *error) {
    auto m = fitted_mechanics();
    if (!m) {
        *error = "no ptz mechanics are fitted";
        return false;
    }
    if (model.compare(0, 6, "motor.") != 0) {
        *error = "model " + model + " has nothing to set";
        return false;
    }
    const std::string name = model.substr(6);
    for (auto &p : kv) {
        long long v = 0;
        if (p.first != "position" || !parse_int(p.second, &v)) {
            *error = "a motor takes position=N (steps): " + p.first + "=" + p.second;
            return false;
        }
        *error = m->set_position(name, v);
        if (!error->empty())
            return false;
    }
    return true;
}

} // namespace boardsim
