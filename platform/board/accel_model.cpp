// The cameras' three-axis accelerometer ("accel"): an I2C chip at 0x18
// whose output registers report gravity as the camera is mounted.
//
// The chip is soldered differently on each camera family, so one mounting
// of the camera (normal, upside down, turned left or right) puts gravity on
// a different axis of the chip; the placement table below says which. The
// driver's set-up decides what the outputs show: an axis reads 0 while the
// data rate (0x20, high nibble) is 0 or its enable bit (0x20, bits 0..2) is
// clear, and without high-resolution mode (0x23 bit 3) the two lowest bits
// of the 12-bit value are lost.
#include "board_sim_internal.h"

#include <algorithm>
#include <cstdio>

namespace boardsim {

namespace {

constexpr int kAccelAddress = 0x18;
constexpr int kCtrl1 = 0x20; // data rate, axis enables
constexpr int kCtrl4 = 0x23; // resolution
constexpr int kOutX = 0x28;  // x, y, z: low byte, high byte each
constexpr int kOutLast = 0x2D;
// Counts of one g at the ±2 g range (1 mg a count).
constexpr int kOneG = 1000;

struct Vec {
    int x, y, z;
};

const char *const kMountings[] = {"normal", "upside_down", "left", "right"};

// Gravity in the chip's axes for each mounting, by where the chip sits on
// the family's board.
Vec placement(int product_id, int mounting) {
    const int g = kOneG;
    auto in = [product_id](std::initializer_list<int> ids) {
        return std::find(ids.begin(), ids.end(), product_id) != ids.end();
    };
    static const Vec flat[] = {{0, 0, g}, {0, 0, -g}, {0, g, 0}, {0, -g, 0}};
    static const Vec upright[] = {{0, -g, 0}, {0, g, 0}, {0, 0, g}, {0, 0, -g}};
    static const Vec edge[] = {{g, 0, 0}, {-g, 0, 0}, {0, g, 0}, {0, -g, 0}};
    static const Vec flat_turned[] = {{0, 0, g}, {0, 0, -g}, {-g, 0, 0}, {g, 0, 0}};
    static const Vec flat_under[] = {{0, 0, -g}, {0, 0, g}, {g, 0, 0}, {-g, 0, 0}};
    if (in({21, 35, 41}))
        return upright[mounting];
    if (in({3, 12, 17, 18}))
        return edge[mounting];
    if (in({27, 29}))
        return flat_turned[mounting];
    if (product_id == 1)
        return flat_under[mounting];
    return flat[mounting];
}

// The cameras carry one: the pan/tilt, POV and field cameras.
bool fitted_on(int product_id) {
    static const int ids[] = {0, 1, 3, 5, 6, 12, 16, 17, 18, 20, 21, 22, 23, 27, 28, 29, 32, 35, 41};
    return std::find(std::begin(ids), std::end(ids), product_id) != std::end(ids);
}

int bus_of(int product_id) { return product_id == 1 || product_id == 27 || product_id == 29 ? 0 : 3; }

class AccelModel : public BoardI2cDevice {
  public:
    AccelModel(int bus, int product_id) : bus_(bus), product_id_(product_id), g_(placement(product_id, 0)) {}

    // The sub-address's bit 7 makes the pointer run on over a transfer.
    bool i2c_write(const uint8_t *data, size_t len) override {
        std::lock_guard<std::mutex> lk(mu_);
        if (len == 0)
            return true;
        ptr_ = data[0] & 0x7f;
        step_ = (data[0] & 0x80) != 0;
        for (size_t i = 1; i < len; ++i) {
            regs_[ptr_] = data[i];
            next();
        }
        return true;
    }

    bool i2c_read(uint8_t *data, size_t len) override {
        std::lock_guard<std::mutex> lk(mu_);
        for (size_t i = 0; i < len; ++i) {
            data[i] = read_locked(ptr_);
            next();
        }
        return true;
    }

    void set_mounting(int m) {
        std::lock_guard<std::mutex> lk(mu_);
        mounting_ = m;
        g_ = placement(product_id_, m);
    }
    void set_axes(const int *x, const int *y, const int *z) {
        std::lock_guard<std::mutex> lk(mu_);
        mounting_ = -1;
        if (x)
            g_.x = *x;
        if (y)
            g_.y = *y;
        if (z)
            g_.z = *z;
    }

    nlohmann::json get() {
        std::lock_guard<std::mutex> lk(mu_);
        nlohmann::json regs = nlohmann::json::object();
        for (int r : {kCtrl1, 0x21, 0x22, kCtrl4, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D}) {
            char k[8], v[8];
            std::snprintf(k, sizeof k, "0x%02x", unsigned(r));
            std::snprintf(v, sizeof v, "0x%02x", unsigned(read_locked(uint8_t(r))));
            regs[k] = v;
        }
        return {{"fitted", true},
                {"bus", bus_},
                {"address", "0x18"},
                {"mounting", mounting_ >= 0 ? nlohmann::json(kMountings[mounting_]) : nlohmann::json(nullptr)},
                {"x", g_.x},
                {"y", g_.y},
                {"z", g_.z},
                {"registers", regs}};
    }

  private:
    void next() {
        if (step_)
            ptr_ = (ptr_ + 1) & 0x7f;
    }

    // One axis as the chip puts it out: 12 bits, left-justified in 16.
    int axis_locked(int axis) const {
        const uint8_t c1 = regs_[kCtrl1];
        if ((c1 & 0xf0) == 0 || !(c1 & (1 << axis)))
            return 0;
        int v = std::clamp(axis == 0 ? g_.x : axis == 1 ? g_.y : g_.z, -2048, 2047);
        if (!(regs_[kCtrl4] & 0x08))
            v &= ~3;
        return v * 16;
    }

    uint8_t read_locked(uint8_t r) const {
        if (r >= kOutX && r <= kOutLast) {
            const uint16_t word = uint16_t(axis_locked((r - kOutX) / 2));
            return (r - kOutX) % 2 ? uint8_t(word >> 8) : uint8_t(word);
        }
        return regs_[r & 0x7f];
    }

    const int bus_;
    const int product_id_;
    std::mutex mu_; // guards everything below
    uint8_t regs_[128] = {};
    uint8_t ptr_ = 0;
    bool step_ = false;
    int mounting_ = 0; // -1 once the axes were given as counts
    Vec g_;
};

// The chip of the running board (at most one; a chips entry replaces the
// product's own, or takes it away).
struct AccelFitted {
    std::mutex mu;
    std::weak_ptr<Board> board;
    std::shared_ptr<AccelModel> model;
    int bus = -1;
};
AccelFitted &accel_fitted() {
    static AccelFitted *f = new AccelFitted;
    return *f;
}

std::shared_ptr<AccelModel> fitted_accel_model() {
    auto b = current_board();
    std::lock_guard<std::mutex> lk(accel_fitted().mu);
    if (!b || accel_fitted().board.lock() != b)
        return nullptr;
    return accel_fitted().model;
}

void remove_fitted(const std::shared_ptr<Board> &b) {
    int bus = -1;
    {
        std::lock_guard<std::mutex> lk(accel_fitted().mu);
        if (accel_fitted().board.lock() == b && accel_fitted().model)
            bus = accel_fitted().bus;
        accel_fitted().model.reset();
        accel_fitted().board = b;
    }
    if (bus >= 0)
        board_sim_detach_i2c(bus, kAccelAddress);
}

void fit_accel(const std::shared_ptr<Board> &b, int bus, int product_id) {
    remove_fitted(b);
    auto model = std::make_shared<AccelModel>(bus, product_id);
    board_sim_attach_i2c(bus, kAccelAddress, model);
    std::lock_guard<std::mutex> lk(accel_fitted().mu);
    accel_fitted().board = b;
    accel_fitted().model = model;
    accel_fitted().bus = bus;
}

int product_of(const Description &d) {
    auto it = d.hardware.find("product_id");
    return it != d.hardware.end() && it->is_number_integer() ? int(it->get<long long>()) : -1;
}

// {"type": "accel"} fits one (on "bus", else the product's bus);
// "fitted": false takes the product's own away.
std::string make_accel_model(const nlohmann::json &chip) {
    auto b = current_board();
    if (!b)
        return "no board is running";
    if (chip.contains("fitted") && !chip["fitted"].is_boolean())
        return "fitted must be true or false";
    int bus = bus_of(product_of(b->desc));
    if (chip.contains("bus")) {
        const auto &v = chip["bus"];
        if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() > 255)
            return "bus must be a whole number from 0 to 255";
        bus = v.get<int>();
    }
    if (!chip.value("fitted", true)) {
        remove_fitted(b);
        return "";
    }
    fit_accel(b, bus, product_of(b->desc));
    return "";
}

} // namespace

void accel_model_register() { board_sim_register_chip("accel", make_accel_model); }

void accel_model_start(const Description &d) {
    auto b = current_board();
    if (!b)
        return;
    remove_fitted(b);
    const int product = product_of(d);
    if (fitted_on(product))
        fit_accel(b, bus_of(product), product);
}

nlohmann::json accel_model_get() {
    auto m = fitted_accel_model();
    if (!m)
        return {{"fitted", false}};
    return m->get();
}

bool accel_model_set(const std::vector<std::pair<std::string, std::string>> &kv, std::string *error) {
    auto m = fitted_accel_model();
    if (!m) {
        *error = "no accelerometer is fitted";
        return false;
    }
    int mounting = -1;
    int axes[3];
    bool have[3] = {false, false, false};
    for (auto &p : kv) {
        long long v = 0;
        const char *const names[] = {"x", "y", "z"};
        bool taken = false;
        if (p.first == "mounting") {
            for (int i = 0; i < 4; ++i)
                if (p.second == kMountings[i]) {
                    mounting = i;
                    taken = true;
                }
        }
        for (int i = 0; i < 3; ++i)
            if (p.first == names[i] && parse_int(p.second, &v) && v >= -2048 && v <= 2047) {
                axes[i] = int(v);
                have[i] = taken = true;
            }
        if (!taken) {
            *error = "accel takes mounting=normal|upside_down|left|right or x=, y=, z= (counts, -2048..2047): " +
                     p.first + "=" + p.second;
            return false;
        }
    }
    if (mounting >= 0 && (have[0] || have[1] || have[2])) {
        *error = "accel takes a mounting or axis counts, not both";
        return false;
    }
    if (mounting >= 0)
        m->set_mounting(mounting);
    else
        m->set_axes(have[0] ? &axes[0] : nullptr, have[1] ? &axes[1] : nullptr, have[2] ? &axes[2] : nullptr);
    return true;
}

} // namespace boardsim
