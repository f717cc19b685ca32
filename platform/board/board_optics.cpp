// The simulated optics: the subject, the lens' distance from focus and the
// blur that distance gives the picture; and the VCM chip model, whose code
// is the focus position of the VCM lens.
#include "board_optics.h"
#include "board_sim_internal.h"
#include "lens_tables_data.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace boardsim {

namespace {

constexpr int kVcmBus = 3;
constexpr int kVcmAddress = 0x0c;
constexpr int kVcmLensId = 4;
constexpr int kVcmStartCode = 512;

// Gaussian sigma, in pixels of a 1080-line picture, per unit of defocus (a
// VCM code or a focus motor step). At 0.25 the last step of a search (2
// motor steps, 4 codes) next to focus moves the sharpness of a 720p picture
// by several per cent, and a lens hundreds of units off shows a flat grey.
constexpr double kDefaultBlur = 0.25;

class VcmChip;

struct Optics {
    std::mutex mu; // guards every field
    bool running = false;
    bool enabled = false;
    int subject_cm = 150;
    double blur = kDefaultBlur;
    int lens_id = -1;
    std::string lens; // "vcm", a table's model name, or "" (no lens known)
    const LensTableData *table = nullptr; // the motorised lens' table
    int vcm_code = kVcmStartCode;
    bool motors_known = false;
    int zoom1 = 0, focus = 0;
    // Changes of the defocus since the start: a picture drawn before the
    // last of them may be blurred otherwise than one drawn now.
    uint64_t defocus_changes = 0;
    std::weak_ptr<VcmChip> vcm;
};

Optics &O() {
    static Optics *o = new Optics; // left alive: capture threads may ask at exit
    return *o;
}

// The VCM lens is in focus at a code that falls with the distance, as a
// voice coil pushes the lens out for near subjects: 180 + 27000 / d, within
// the driver's 16..1007 (150 cm: 360, 40 cm: 855).
double vcm_in_focus(int subject_cm) {
    double c = 180.0 + 27000.0 / std::max(subject_cm, 1);
    return std::round(std::min(std::max(c, 16.0), 1007.0));
}

// The motorised lenses, read from the lens maker's tables with code of our
// own: the board is the lens, so it must not borrow the driver's lookups it
// is there to check.
int32_t cell(const LensTableData &t, int row, int col) { return t.cells[size_t(row) * size_t(t.cols) + size_t(col)]; }

// The zoom ratio (x 100) the zoom1 motor gives at `zoom1` steps,
// interpolated between the rows it lies between; past the table's ends
// the end's ratio.
double lens_ratio(const LensTableData &t, int zoom1) {
    const double u = double(zoom1) / t.zoom_scale;
    for (int i = 0; i + 1 < t.rows; ++i) {
        const double v0 = cell(t, i, 1), v1 = cell(t, i + 1, 1);
        if ((u - v0) * (u - v1) <= 0) {
            const double r0 = cell(t, i, 0), r1 = cell(t, i + 1, 0);
            const double r = v1 == v0 ? r0 : r0 + (r1 - r0) * (u - v0) / (v1 - v0);
            return std::min(r, double(t.max_ratio));
        }
    }
    const double first = cell(t, 0, 1), last = cell(t, t.rows - 1, 1);
    return std::fabs(u - first) <= std::fabs(u - last) ? 100.0 : double(t.max_ratio);
}

// The table focus of one row for a subject at `cm`: linear between the two
// distances around it; farther than the first distance, the first column;
// closer than the row's last column it can focus, that column (the lens
// stops at its near end).
double row_focus(const LensTableData &t, int row, double cm) {
    const int first = t.zoom_groups == 2 ? 3 : 2;
    int last = t.cols - 1;
    while (last > first && cell(t, row, last) == LENS_CELL_NONE)
        --last;
    const int n = last - first; // index of the last valid distance
    if (cm >= t.distances[0])
        return cell(t, row, first);
    for (int k = 0; k < n; ++k) {
        const double d0 = t.distances[k], d1 = t.distances[k + 1];
        if (cm <= d0 && cm >= d1) {
            const double f0 = cell(t, row, first + k), f1 = cell(t, row, first + k + 1);
            return d0 == d1 ? f0 : f0 + (f1 - f0) * (d0 - cm) / (d0 - d1);
        }
    }
    return cell(t, row, last);
}

// The lens' own focus error at a zoom ratio, in focus steps: none at the
// wide end, growing evenly to 10 steps at the long end. A focus calibration
// finds it; a lens that follows its table alone misses focus by it.
double lens_bias_steps(const LensTableData &t, double ratio) {
    if (t.max_ratio <= 100)
        return 0;
    return std::round(10.0 * (ratio - 100) / (t.max_ratio - 100));
}

// Where the focus motor must stand (steps) for the subject at the zoom of
// the zoom1 motor.
double motor_in_focus(const LensTableData &t, int zoom1, int subject_cm) {
    const double ratio = std::max(100.0, lens_ratio(t, zoom1));
    int i = 0;
    while (i + 2 < t.rows && cell(t, i + 1, 0) <= ratio)
        ++i;
    const double r0 = cell(t, i, 0), r1 = cell(t, i + 1, 0);
    const double f0 = row_focus(t, i, subject_cm), f1 = row_focus(t, i + 1, subject_cm);
    const double w = r1 == r0 ? 0 : std::min(std::max((ratio - r0) / (r1 - r0), 0.0), 1.0);
    return std::round((f0 + (f1 - f0) * w) * t.focus_scale + lens_bias_steps(t, ratio));
}

// In-focus position and position of the lens in force, in its units; false
// when either is unknown.
bool focus_locked(const Optics &o, double *in_focus, double *position) {
    if (o.lens == "vcm") {
        *in_focus = vcm_in_focus(o.subject_cm);
        *position = o.vcm_code;
        return true;
    }
    if (o.table && o.motors_known) {
        *in_focus = motor_in_focus(*o.table, o.zoom1, o.subject_cm);
        *position = o.focus;
        return true;
    }
    return false;
}

double defocus_locked(const Optics &o) {
    double in = 0, pos = 0;
    return focus_locked(o, &in, &pos) ? pos - in : 0;
}

// Changes the optics by `change` and counts a change of the defocus.
template <typename F> void change_locked(Optics &o, F change) {
    const double before = defocus_locked(o);
    change(o);
    if (defocus_locked(o) != before)
        ++o.defocus_changes;
}

// The VCM driver chip. It takes two-byte frames only: the set-up EC A3,
// A1 (m | 4), F2 (timing x 8, left out in the chip's mode 3), DC 51 in
// this order, then position frames {code >> 4, (code << 4 | control)}, whose
// first byte is below 0x40. Anything else, and a position before the set-up
// is complete, is acknowledged (the chip does not refuse bytes) but changes
// nothing and is counted.
class VcmChip : public BoardI2cDevice {
  public:
    bool i2c_write(const uint8_t *d, size_t n) override {
        int code = kRejected;
        {
            // The bus holds its transfer lock around this call, so codes
            // reach the optics in the order the frames came.
            std::lock_guard<std::mutex> lk(mu_);
            code = take_locked(d, n);
            if (code == kRejected)
                ++rejected_;
        }
        if (code >= 0) {
            std::lock_guard<std::mutex> lk(O().mu);
            change_locked(O(), [code](Optics &o) { o.vcm_code = code; });
        }
        return true;
    }
    bool i2c_read(uint8_t *d, size_t n) override {
        if (n)
            std::memset(d, 0, n);
        return true;
    }
    nlohmann::json status() {
        std::lock_guard<std::mutex> lk(mu_);
        return {{"ready", ready_},
                {"code", code_},
                {"mode", mode_},
                {"slew", slew_},
                {"timing", timing_ >= 0 ? nlohmann::json(timing_) : nlohmann::json()},
                {"control", control_},
                {"positions", positions_},
                {"rejected", rejected_}};
    }

  private:
    static constexpr int kRejected = -1, kSetupFrame = -2;
    // The new code of an accepted position frame, kSetupFrame for a set-up
    // frame taken, kRejected for a frame that changes nothing.
    int take_locked(const uint8_t *d, size_t n) {
        if (n != 2)
            return kRejected;
        const uint8_t a = d[0], v = d[1];
        if (a < 0x40) {
            // The control bits are the slew code or 1: never above 3.
            if (!ready_ || (v & 0x0c))
                return kRejected;
            code_ = (a << 4) | (v >> 4);
            control_ = v & 3;
            ++positions_;
            return code_;
        }
        if (a == 0xec && v == 0xa3) {
            // The start of a set-up, also on a chip already set up: the
            // driver sets the chip up again when it is opened again.
            ready_ = false;
            step_ = 1;
            timing_ = -1;
            return kSetupFrame;
        }
        if (a == 0xa1 && step_ == 1 && (v & 0xf4) == 0x04) {
            mode_ = (v >> 3) & 1;
            slew_ = v & 3;
            step_ = 2;
            return kSetupFrame;
        }
        if (a == 0xf2 && step_ == 2 && (v & 7) == 0) {
            timing_ = v >> 3;
            step_ = 3;
            return kSetupFrame;
        }
        // The timing frame is left out only in a ring mode (A1's bit 3).
        if (a == 0xdc && v == 0x51 && (step_ == 3 || (step_ == 2 && mode_ == 1))) {
            ready_ = true;
            step_ = 0;
            return kSetupFrame;
        }
        return kRejected;
    }

    std::mutex mu_;
    int step_ = 0; // set-up frames taken so far in order (0: none running)
    bool ready_ = false;
    int code_ = kVcmStartCode;
    int mode_ = 0, slew_ = 0, timing_ = -1, control_ = 0;
    uint64_t positions_ = 0, rejected_ = 0;
};

std::shared_ptr<VcmChip> attach_vcm() {
    auto chip = std::make_shared<VcmChip>();
    board_sim_attach_i2c(kVcmBus, kVcmAddress, chip);
    std::lock_guard<std::mutex> lk(O().mu);
    O().vcm = chip;
    O().vcm_code = kVcmStartCode;
    return chip;
}

} // namespace

int optics_subject_cm() {
    std::lock_guard<std::mutex> lk(O().mu);
    return O().subject_cm;
}

void optics_check(const nlohmann::json &o) {
    if (!o.is_object())
        throw std::runtime_error("optics must be an object");
    if (o.contains("enabled") && !o["enabled"].is_boolean())
        throw std::runtime_error("optics enabled must be true or false");
    if (o.contains("subject_cm")) {
        const auto &v = o["subject_cm"];
        if (!v.is_number_integer() || v.get<long long>() < 1 || v.get<long long>() > 1000000)
            throw std::runtime_error("optics subject_cm must be a whole number from 1 to 1000000");
    }
    if (o.contains("blur")) {
        const auto &v = o["blur"];
        if (!v.is_number() || !(v.get<double>() >= 0) || v.get<double>() > 100)
            throw std::runtime_error("optics blur must be a number from 0 to 100");
    }
    if (o.contains("lens") && (!o["lens"].is_string() || !lens_table_find(o["lens"].get<std::string>().c_str())))
        throw std::runtime_error("optics lens must name a lens table (T5589B, T5723A, F161X1, F028X, F181X1, "
                                 "T5772A1, YS60A1)");
}

void optics_start(const Description &d) {
    static std::once_flag registered;
    std::call_once(registered, [] {
        board_sim_register_chip("vcm", [](const nlohmann::json &) -> std::string {
            attach_vcm();
            return "";
        });
    });
    const int lens_id = description_lens_id(d);
    const nlohmann::json &o = d.optics;
    {
        std::lock_guard<std::mutex> lk(O().mu);
        Optics &s = O();
        s.running = true;
        s.enabled = o.value("enabled", false);
        s.subject_cm = o.value("subject_cm", 150);
        s.blur = o.value("blur", kDefaultBlur);
        s.lens_id = lens_id;
        s.lens.clear();
        if (lens_id == kVcmLensId)
            s.lens = "vcm";
        else if (o.contains("lens"))
            s.lens = o["lens"].get<std::string>();
        else
            s.lens = description_lens_model(d, lens_id);
        s.table = s.lens.empty() || s.lens == "vcm" ? nullptr : lens_table_find(s.lens.c_str());
        s.vcm_code = kVcmStartCode;
        s.motors_known = false;
        s.zoom1 = s.focus = 0;
        s.defocus_changes = 0;
        s.vcm.reset();
    }
    if (lens_id == kVcmLensId)
        attach_vcm();
}

void optics_stop() {
    std::lock_guard<std::mutex> lk(O().mu);
    O().running = false;
    O().vcm.reset();
}

nlohmann::json optics_get() {
    std::lock_guard<std::mutex> lk(O().mu);
    const Optics &o = O();
    if (!o.running)
        return nullptr;
    nlohmann::json j = {{"enabled", o.enabled}, {"subject_cm", o.subject_cm}, {"blur", o.blur},
                        {"lens_id", o.lens_id}, {"lens", nullptr},         {"in_focus", nullptr},
                        {"position", nullptr},  {"defocus", nullptr},      {"defocus_changes", o.defocus_changes}};
    if (!o.lens.empty())
        j["lens"] = o.lens;
    double in = 0, pos = 0;
    if (focus_locked(o, &in, &pos)) {
        j["in_focus"] = in;
        j["position"] = pos;
        j["defocus"] = pos - in;
    }
    if (o.table && o.motors_known) {
        j["zoom1"] = o.zoom1;
        j["ratio"] = std::round(lens_ratio(*o.table, o.zoom1));
    }
    return j;
}

nlohmann::json vcm_get() {
    std::shared_ptr<VcmChip> chip;
    {
        std::lock_guard<std::mutex> lk(O().mu);
        chip = O().vcm.lock();
    }
    return chip ? chip->status() : nlohmann::json();
}

bool optics_set(const std::vector<std::pair<std::string, std::string>> &kv, std::string *error) {
    long long cm = -1;
    for (auto &p : kv) {
        if (p.first != "subject_cm" || !parse_int(p.second, &cm) || cm < 1 || cm > 1000000) {
            *error = "optics takes subject_cm=1..1000000: " + p.first + "=" + p.second;
            return false;
        }
    }
    std::lock_guard<std::mutex> lk(O().mu);
    change_locked(O(), [cm](Optics &o) { o.subject_cm = int(cm); });
    return true;
}

void optics_set_motor_positions(int zoom1, int focus) {
    std::lock_guard<std::mutex> lk(O().mu);
    change_locked(O(), [zoom1, focus](Optics &o) {
        o.motors_known = true;
        o.zoom1 = zoom1;
        o.focus = focus;
    });
}

int description_lens_id(const Description &d) {
    const auto it = d.hardware.find("lens_id");
    return it != d.hardware.end() && it->is_number_integer() ? int(it->get<long long>()) : -1;
}

std::string description_lens_model(const Description &d, int lens_id) {
    static const char *const by_id[] = {"T5589B", "T5723A", "F161X1", "F028X"};
    if (lens_id >= 0 && lens_id < int(sizeof by_id / sizeof *by_id))
        return by_id[lens_id];
    return d.mech.value("lens_model", std::string());
}

} // namespace boardsim

int board_optics_blur(int vi_dev, int height, double *sigma_px) {
    using namespace boardsim;
    if (sigma_px)
        *sigma_px = 0;
    // The capture may run before any driver touched the board: the optics
    // of the daemon's root are there from its first picture.
    ensure_started();
    std::lock_guard<std::mutex> lk(O().mu);
    const Optics &o = O();
    if (!o.running || !o.enabled || vi_dev != 0 || height <= 0)
        return 0;
    if (sigma_px)
        *sigma_px = o.blur * std::fabs(defocus_locked(o)) * height / 1080.0;
    return 1;
}
