// The simulated board's life (start for a root, stop), its description, its
// traces, and what tests and boardctl read and change.
#include "board_sim_internal.h"
#include "json_parse.h"
#include "video_in.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace boardsim {

// True while G().board is set. Both change together under G().mu; ensure_started() reads the flag
// without the lock to keep its usual path cheap.
std::atomic<bool> g_active{false};

namespace {

// The trace's entries, one after the other in a ring of bytes taken once
// (kBoardTraceMaxBytes): each is its head and its three texts, and a new
// one overwrites the oldest. Entries written from many threads thus take
// no memory of their own, which the allocator of each writing thread would
// keep for itself as the trace moves on.
class TraceRing {
  public:
    // The caller holds trace_mu. Room is made by dropping whole entries from the old end, then the
    // head and the three texts are written behind the newest entry, each going round the end of
    // the ring where needed.
    void push(int64_t t_us, const std::string &model, const std::string &key, const std::string &value) {
        if (buf_.empty())
            buf_.resize(kBoardTraceMaxBytes);
        Head h{t_us, uint32_t(model.size()), uint32_t(key.size()), uint32_t(value.size())};
        // A text longer than the whole ring keeps its start.
        const size_t fixed = kBoardTraceHeadBytes + h.model + h.key;
        // Model and key are never shortened. If they and the head alone fill the ring, the entry
        // is left out.
        if (fixed >= buf_.size())
            return;
        // With a ring of 100 bytes, a head of 20, a model of 4 and a key of 6, `fixed` is 30 and a
        // longer value is cut to 70. `need` thus never exceeds the ring, which lets the loop below
        // end.
        h.value = uint32_t(std::min<size_t>(h.value, buf_.size() - fixed));
        const size_t need = fixed + h.value;
        while (used_ + need > buf_.size())
            drop_oldest();
        // The write position is derived, not stored: in a ring of 100 with begin_ 90 and used_ 30
        // the next entry starts at 20.
        size_t at = (begin_ + used_) % buf_.size();
        at = put(at, &h, kBoardTraceHeadBytes);
        at = put(at, model.data(), h.model);
        at = put(at, key.data(), h.key);
        put(at, value.data(), h.value);
        used_ += need;
    }
    // Every entry, oldest first.
    template <class F> void each(F &&f) const {
        // Counts down the bytes left instead of comparing offsets, because start and end coincide
        // both in an empty and in a completely full ring. Before the first push used_ is 0, so the
        // modulo by the empty buffer's size is not reached.
        size_t at = begin_, left = used_;
        while (left > 0) {
            Head h;
            size_t p = get(at, &h, kBoardTraceHeadBytes);
            // The texts are given their lengths first and then filled in place, as a text may lie
            // in two pieces at the end and the start of the ring.
            BoardTraceEntry e{h.t_us, std::string(h.model, '\0'), std::string(h.key, '\0'),
                              std::string(h.value, '\0')};
            p = get(p, &e.model[0], h.model);
            p = get(p, &e.key[0], h.key);
            get(p, &e.value[0], h.value);
            const size_t n = kBoardTraceHeadBytes + h.model + h.key + h.value;
            at = (at + n) % buf_.size();
            left -= n;
            // Each entry is a fresh copy, so `f` may move from it without touching the ring.
            f(std::move(e));
        }
    }
    // Keeps the bytes allocated for the next entries; the old content is simply no longer
    // reachable.
    void clear() { begin_ = used_ = 0; }

  private:
    // Packed, the head is 8 + 3 * 4 = 20 bytes; without it the alignment of t_us would pad it to
    // 24 and the assertion below would fail.
    struct __attribute__((packed)) Head {
        int64_t t_us;
        uint32_t model, key, value;
    };
    static_assert(sizeof(Head) == kBoardTraceHeadBytes, "a trace entry's head");
    // Needs at least one entry. It moves begin_ by the whole length read from the head, so begin_
    // keeps pointing at a head.
    void drop_oldest() {
        Head h;
        get(begin_, &h, kBoardTraceHeadBytes);
        const size_t n = kBoardTraceHeadBytes + h.model + h.key + h.value;
        begin_ = (begin_ + n) % buf_.size();
        used_ -= n;
    }
    // Copies into and out of the ring from `at` on, going round at its
    // end; the offset after.
    size_t put(size_t at, const void *p, size_t n) {
        // In a ring of 100, putting 20 bytes at 95 copies 5 to the end and 15 to the start, and
        // returns 15. When nothing goes round, the second copy has length 0. `at` must lie inside
        // the ring and `n` must not exceed its size.
        const size_t first = std::min(n, buf_.size() - at);
        memcpy(&buf_[at], p, first);
        memcpy(&buf_[0], static_cast<const char *>(p) + first, n - first);
        return (at + n) % buf_.size();
    }
    size_t get(size_t at, void *p, size_t n) const {
        const size_t first = std::min(n, buf_.size() - at);
        memcpy(p, &buf_[at], first);
        memcpy(static_cast<char *>(p) + first, &buf_[0], n - first);
        return (at + n) % buf_.size();
    }
    std::vector<char> buf_;
    size_t begin_ = 0; // the oldest entry
    size_t used_ = 0;
};

// Left alive at exit, as the daemon's threads may still call in while the
// process ends; chip types may register from static initialisers.
struct Globals {
    // Start and stop run one at a time; mu guards the pointer to the board.
    std::mutex life_mu;
    // Held briefly, just to read or swap the pointer and its companions. Code that holds it must
    // not wait for the socket thread, which takes it in current_board().
    std::mutex mu;
    std::shared_ptr<Board> board;
    std::string root_str;

    // Guards the three fields below it and makes threads that want the automatic start queue for
    // one attempt.
    std::mutex auto_mu;
    std::string failed_root;
    // The board a process starts by itself (bio_board_identity).
    std::string socket_name = "board";
    bool fit_product = true;

    // Apart from the board's locks, so that tracing does not have to wait for a start or a stop.
    std::mutex trace_mu;
    TraceRing trace;

    std::mutex chip_mu;
    std::map<std::string, BoardChipFactory> chip_types;

    std::mutex edge_id_mu;
    int next_edge_id = 1;
};
// Made at the first call, which the language guards against several threads at once. A static
// initialiser in another file can therefore register a chip type whatever the order of
// initialisation.
Globals &G() {
    static Globals *g = new Globals;
    return *g;
}

// The hardware description keys the board keeps.
const char *const kHardwareKeys[] = {"product_id", "lens_id", "pan_max", "tilt_max", "mcu_online", "fan_pwmnum"};

// 1: read into *text; 0: no such file; -1: unreadable (message in *error).
int read_file(const std::string &path, std::string *text, std::string *error) {
    // The errno of the failed open tells a missing file, which is normal, from one that cannot be
    // read, which the caller reports.
    std::ifstream f(path);
    if (!f) {
        if (errno == ENOENT)
            return 0;
        *error = std::strerror(errno);
        return -1;
    }
    std::stringstream ss;
    ss << f.rdbuf();
    *text = ss.str();
    return 1;
}

// The range is checked on the 64-bit value before the cast to int. A number written with a
// fraction, such as 5.0, is refused even if it is whole.
int json_int(const nlohmann::json &v, const char *what, long long lo, long long hi) {
    if (!v.is_number_integer() || v.get<long long>() < lo || v.get<long long>() > hi)
        throw std::runtime_error(std::string(what) + " must be a whole number from " + std::to_string(lo) + " to " +
                                 std::to_string(hi));
    return int(v.get<long long>());
}

// Takes whole numbers as well as fractions; both bounds are allowed values.
double json_num(const nlohmann::json &v, const char *what, double lo, double hi) {
    if (!v.is_number() || v.get<double>() < lo || v.get<double>() > hi)
        throw std::runtime_error(std::string(what) + " must be a number from " + std::to_string(lo) + " to " +
                                 std::to_string(hi));
    return v.get<double>();
}

// Splits at the first dot: "1.0" gives bus 1 and chip select 0, while "1.0.2" fails because "0.2"
// is no whole number. The outputs are written on success alone.
bool parse_spi_name(const std::string &s, int *bus, int *cs) {
    auto dot = s.find('.');
    long long b = 0, c = 0;
    if (dot == std::string::npos || !parse_int(s.substr(0, dot), &b) || !parse_int(s.substr(dot + 1), &c) || b < 0 ||
        c < 0 || b > 255 || c > 255)
        return false;
    *bus = int(b);
    *cs = int(c);
    return true;
}

// board.json over the description; throws with the reason for anything it
// cannot use, so the caller keeps what it had.
void apply_board_json(Description &d, const nlohmann::json &j) {
    // Keys are applied one after the other, so a throw can leave `d` half changed. Callers must
    // pass a copy and take it over on return.
    if (!j.is_object())
        throw std::runtime_error("the document is not an object");
    // These values are stored as they come, without a check of their type; readers such as
    // hw_product() look at the type themselves.
    for (const char *k : kHardwareKeys)
        if (j.contains(k))
            d.hardware[k] = j[k];
    if (j.contains("fan_pwmnum"))
        d.fan_channel = json_int(j["fan_pwmnum"], "fan_pwmnum", 0, kPwmChannels - 1);
    if (j.contains("i2c")) {
        if (!j["i2c"].is_array())
            throw std::runtime_error("i2c must be a list of bus numbers");
        // A list given here replaces the earlier buses. The gpio levels further down are merged
        // line by line instead.
        d.i2c_buses.clear();
        for (auto &b : j["i2c"])
            d.i2c_buses.push_back(json_int(b, "an i2c bus", 0, 255));
    }
    if (j.contains("spi")) {
        if (!j["spi"].is_array())
            throw std::runtime_error("spi must be a list of \"bus.cs\" names");
        d.spi.clear();
        for (auto &s : j["spi"]) {
            int b = 0, c = 0;
            if (!s.is_string() || !parse_spi_name(s.get<std::string>(), &b, &c))
                throw std::runtime_error("an spi chip select must be named \"bus.cs\"");
            d.spi.emplace_back(b, c);
        }
    }
    if (j.contains("gpio")) {
        if (!j["gpio"].is_object())
            throw std::runtime_error("gpio must map line numbers to levels");
        // JSON keys are texts, so a line arrives as "110" and is turned into a number here.
        for (auto &[k, v] : j["gpio"].items()) {
            long long line = 0;
            if (!parse_int(k, &line) || line < 0 || line > 1023)
                throw std::runtime_error("gpio line \"" + k + "\" is not a line number");
            d.gpio_levels[int(line)] = json_int(v, "a gpio level", 0, 1);
        }
    }
    if (j.contains("thermal")) {
        const auto &t = j["thermal"];
        if (!t.is_object())
            throw std::runtime_error("thermal must be an object");
        if (t.contains("load"))
            d.load = json_num(t["load"], "thermal load", 0, 100);
        if (t.contains("ambient"))
            d.ambient = json_num(t["ambient"], "thermal ambient", -40, 100);
    }
    // Read after fan_pwmnum, so this key wins when the document has both.
    if (j.contains("fan_channel"))
        d.fan_channel = json_int(j["fan_channel"], "fan_channel", 0, kPwmChannels - 1);
    if (j.contains("otg_role")) {
        // A value that is not a text compares unequal to both names and is refused with the same
        // message.
        if (j["otg_role"] != "usb_host" && j["otg_role"] != "usb_device")
            throw std::runtime_error("otg_role must be \"usb_host\" or \"usb_device\"");
        d.otg_role = j["otg_role"].get<std::string>();
    }
    if (j.contains("rtc")) {
        const auto &r = j["rtc"];
        if (!r.is_object() || (r.contains("fitted") && !r["fitted"].is_boolean()))
            throw std::runtime_error("rtc must be an object whose \"fitted\" is true or false");
        // An rtc object without "fitted" counts as fitted.
        d.rtc_fitted = r.value("fitted", true);
    }
    if (j.contains("clock")) {
        const auto &c = j["clock"];
        if (!c.is_object())
            throw std::runtime_error("clock must be an object");
        if (c.contains("mode")) {
            if (c["mode"] != "real" && c["mode"] != "scaled" && c["mode"] != "manual")
                throw std::runtime_error("clock mode must be \"real\", \"scaled\" or \"manual\"");
            d.clock_mode = c["mode"].get<std::string>();
        }
        if (c.contains("factor")) {
            d.clock_factor = json_num(c["factor"], "clock factor", 1e-6, 1e6);
            if (!(d.clock_factor > 0))
                throw std::runtime_error("clock factor must be above 0");
        }
    }
    if (j.contains("chips")) {
        if (!j["chips"].is_array())
            throw std::runtime_error("chips must be a list");
        for (auto &c : j["chips"]) {
            // board_sim_start() later reads "type" as a text without asking again, so a chip
            // without one must not get past this point.
            if (!c.is_object() || !c.contains("type") || !c["type"].is_string())
                throw std::runtime_error("every chip needs a \"type\"");
            const std::string e = sdi_hdmi_models_check(c);
            if (!e.empty())
                throw std::runtime_error(e);
            const std::string bridge_error = lt_bridge_chip_check(c);
            if (!bridge_error.empty())
                throw std::runtime_error(bridge_error);
        }
        // Taken over as a whole once each entry has passed the checks; one bad chip refuses the
        // document.
        d.chips = j["chips"];
    }
    if (j.contains("optics")) {
        optics_check(j["optics"]);
        d.optics = j["optics"];
    }
    if (j.contains("input")) {
        const std::string e = input_model_check(j["input"]);
        if (!e.empty())
            throw std::runtime_error(e);
        d.input = j["input"];
    }
    if (j.contains("repeater")) {
        const std::string e = repeater_model_check(j["repeater"]);
        if (!e.empty())
            throw std::runtime_error(e);
        d.repeater = j["repeater"];
    }
    // This check is given the whole document rather than one key. What it puts into `mech` is laid
    // over the description's own entries, key by key.
    nlohmann::json mech;
    std::string mech_error = motor_models_check(j, &mech);
    if (!mech_error.empty())
        throw std::runtime_error(mech_error);
    d.mech.update(mech);
}

void warn_file(const std::string &path, const std::string &error) {
    std::fprintf(stderr, "board sim: %s: %s; keeping the defaults\n", path.c_str(), error.c_str());
}

// The caller holds life_mu. Also used to clear the way for a new board and to undo a failed start,
// so it must cope with no board and with a board that has no server.
void stop_locked() {
    // The LCD's callbacks go while the board still answers.
    lcd_model_stop();
    oled_model_stop();
    input_model_stop();
    std::shared_ptr<Board> b;
    {
        // The pointer is taken out under the lock and the rest is done without it. From here on
        // current_board() gives null, while a caller that already holds the board keeps it alive
        // until it lets go.
        std::lock_guard<std::mutex> lk(G().mu);
        b.swap(G().board);
        g_active = false;
        G().root_str.clear();
    }
    if (b && b->server) {
        // Joins the socket thread, whose request in progress may be waiting for G().mu in
        // current_board(). Holding mu here would leave the two waiting for each other.
        b->server->stop();
        b->server.reset();
    }
    repeater_model_stop();
    if (b) {
        optics_stop();
        imu_gnss_models_stop();
        clock_board_stopped();
    }
}

// A process that ends without stopping its board (the daemon never does)
// still takes its socket file away.
void unlink_socket_at_exit() {
    // Removes just the name in the file system; the socket thread is neither woken nor joined
    // while the process ends.
    std::lock_guard<std::mutex> lk(G().mu);
    if (G().board && G().board->server)
        ::unlink(G().board->sock.c_str());
}

std::string strip_root(std::string root) {
    // Stops at one character, so "///" becomes "/" rather than an empty text; board_sim_start()
    // refuses both.
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

} // namespace

nlohmann::json Description::to_json() const {
    // Writes the description under the keys that apply_board_json() reads, for instance spi pairs
    // as "1.0" and gpio lines as text keys, on top of the hardware keys.
    nlohmann::json j = hardware;
    j["i2c"] = i2c_buses;
    nlohmann::json s = nlohmann::json::array();
    for (auto &p : spi)
        s.push_back(std::to_string(p.first) + "." + std::to_string(p.second));
    j["spi"] = s;
    nlohmann::json g = nlohmann::json::object();
    for (auto &p : gpio_levels)
        g[std::to_string(p.first)] = p.second;
    j["gpio"] = g;
    j["thermal"] = {{"load", load}, {"ambient", ambient}};
    j["fan_channel"] = fan_channel;
    j["otg_role"] = otg_role;
    j["rtc"] = {{"fitted", rtc_fitted}};
    j["clock"] = {{"mode", clock_mode}, {"factor", clock_factor}};
    j["chips"] = chips;
    j["optics"] = optics;
    j.update(mech);
    // Left out when not described, so that a null does not appear as if it were a setting.
    if (!input.is_null())
        j["input"] = input;
    if (!repeater.is_null())
        j["repeater"] = repeater;
    return j;
}

// Three layers, later ones winning: the built-in defaults, hardware.json, then board.json. A
// missing file is passed over in silence; an unreadable or wrong one is reported and skipped, so a
// description always comes back unless memory runs out.
Description load_description(const std::string &root) {
    Description d;
    std::string text, error;
    const std::string hw = root + "/mnt/hardware/hardware.json";
    int r = read_file(hw, &text, &error);
    if (r < 0) {
        warn_file(hw, error);
    } else if (r > 0) {
        try {
            auto j = json_parse<nlohmann::json>(text);
            if (!j.is_object())
                throw std::runtime_error("the document is not an object");
            // Changes go to a copy that replaces `d` after the last check. A bad fan_pwmnum thus
            // also discards the other keys of the file, not just itself.
            Description next = d;
            for (const char *k : kHardwareKeys)
                if (j.contains(k))
                    next.hardware[k] = j[k];
            if (j.contains("fan_pwmnum"))
                next.fan_channel = json_int(j["fan_pwmnum"], "fan_pwmnum", 0, kPwmChannels - 1);
            d = next;
        } catch (const std::exception &e) {
            warn_file(hw, e.what());
        }
    }
    const std::string bj = root + "/sim/board.json";
    r = read_file(bj, &text, &error);
    if (r < 0) {
        warn_file(bj, error);
    } else if (r > 0) {
        try {
            // apply_board_json() may throw halfway; `d` still holds the result of the layers
            // before.
            Description next = d;
            apply_board_json(next, json_parse<nlohmann::json>(text));
            d = next;
        } catch (const std::exception &e) {
            warn_file(bj, e.what());
        }
    }
    // The rugged edition's oil-pressure switch (line 110) rests closed, as on
    // a running engine: open, it would start the device's one-hour power-off
    // countdown. A level board.json gives the line stands.
    auto product = d.hardware.find("product_id");
    if (product != d.hardware.end() && product->is_number_integer() && product->get<long long>() == 5)
        d.gpio_levels.emplace(110, 1);
    return d;
}

// Gives a share of the board, or null. The caller can go on using it after a stop, and G().mu is
// already free again when the caller takes the board's own lock.
std::shared_ptr<Board> current_board() {
    std::lock_guard<std::mutex> lk(G().mu);
    return G().board;
}

void ensure_started() {
    // The usual path of a running board: one atomic read and no lock.
    if (g_active.load(std::memory_order_acquire))
        return;
    const char *root = std::getenv("VIDCORE_FS_ROOT");
    if (!root || !*root)
        return;
    std::lock_guard<std::mutex> lk(G().auto_mu);
    // Asked again under the lock, as another thread may have started the board, or failed to,
    // while this one waited. A root that differs from the failed one is tried.
    if (g_active.load() || G().failed_root == root)
        return;
    // A root that cannot carry a board is named once, not at every call.
    if (board_sim_start(root, true, G().socket_name, G().fit_product) != 0)
        G().failed_root = root;
}

void trace(const std::string &model, const std::string &key, std::string value) {
    // A nameless model is not traced; in board_sim_trace() an empty name means all models.
    if (model.empty())
        return;
    // Read before the lock, so two threads can store their entries slightly out of time order.
    // board_sim_trace() compares each entry's time and does not rely on sorted ones.
    const int64_t t = clock_now_us();
    // A ring bounded by the memory it holds: a camera whose lens drivers
    // write the board a hundred times a second would otherwise grow its
    // daemon by tens of megabytes over its first half hour.
    std::lock_guard<std::mutex> lk(G().trace_mu);
    G().trace.push(t, model, key, value);
}

void trace_reset() {
    std::lock_guard<std::mutex> lk(G().trace_mu);
    G().trace.clear();
}

// Adds to what `s` already holds, with a space between bytes but none in front: 0x1a and 0x05 add
// "1a 05".
void append_hex_bytes(std::string &s, const uint8_t *data, size_t len) {
    static const char digits[] = "0123456789abcdef";
    // Two digits and a space per byte, one character more than needed as the first byte has no
    // space.
    s.reserve(s.size() + len * 3);
    for (size_t i = 0; i < len; ++i) {
        if (i)
            s += ' ';
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
}

std::string hex_bytes(const uint8_t *data, size_t len) {
    std::string s;
    append_hex_bytes(s, data, len);
    return s;
}

// Like append_hex_bytes() but without spaces: 0x1a and 0x05 give "1a05".
std::string hex_of(const uint8_t *p, size_t n) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    s.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        s.push_back(d[p[i] >> 4]);
        s.push_back(d[p[i] & 15]);
    }
    return s;
}

// Gives -1 when the id is missing or not a whole number, since the hardware keys are stored
// unchecked.
int hw_product(const Description &d) {
    auto it = d.hardware.find("product_id");
    return it != d.hardware.end() && it->is_number_integer() ? int(it->get<long long>()) : -1;
}

std::string trim(const std::string &s) {
    const char *ws = " \t\r\n\v\f";
    auto a = s.find_first_not_of(ws);
    // Empty or all blanks. Past this point a character to keep exists, so the search from the back
    // finds one as well.
    if (a == std::string::npos)
        return "";
    return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

// Takes the whole text or nothing: "12", "-3" and "+5" pass; "12a", "-", an empty text and a
// number beyond 64 bits fail, and *v is then left alone.
bool parse_int(const std::string &s, long long *v) {
    if (s.empty())
        return false;
    errno = 0;
    char *end = nullptr;
    long long x = std::strtoll(s.c_str(), &end, 10);
    // strtoll skips blanks in front by itself, so they are refused separately. A text without
    // digits leaves `end` at its start, where *end is not zero.
    if (errno || *end || std::isspace(static_cast<unsigned char>(s[0])))
        return false;
    *v = x;
    return true;
}

bool device_path(const Board &b, const char *path, std::string *dev) {
    if (!path)
        return false;
    // A caller may spell the root as it was given or with its symbolic links resolved; both lead
    // to the same node.
    for (const std::string *root : {&b.root, &b.root_real}) {
        size_t n = root->size();
        // The slash after the root keeps "/tmp/board2/dev" from matching the root "/tmp/board".
        // Equal first n characters also mean that path[n] can be read.
        if (std::strncmp(path, root->c_str(), n) == 0 && path[n] == '/') {
            // Doubled and trailing slashes name the same node.
            std::string d;
            // With the root "/r", the path "/r//dev///i2c-1/" leaves "//dev///i2c-1/", which
            // becomes "/dev/i2c-1/" here and "/dev/i2c-1" after the next loop.
            for (const char *p = path + n; *p; ++p)
                if (!(*p == '/' && (d.empty() ? false : d.back() == '/')))
                    d += *p;
            while (d.size() > 1 && d.back() == '/')
                d.pop_back();
            *dev = d;
            return true;
        }
    }
    return false;
}

} // namespace boardsim

using namespace boardsim;

void bio_board_identity(const char *socket_name, bool fit_product) {
    std::lock_guard<std::mutex> lk(G().auto_mu);
    // A null or empty name falls back to "board". The values are read at the next automatic start,
    // so they must be set before it; a board already running keeps its socket.
    G().socket_name = socket_name && *socket_name ? socket_name : "board";
    G().fit_product = fit_product;
}

// Returns 0 with a board running, -1 with none. life_mu is held throughout, so nothing called from
// here may start or stop a board itself.
int board_sim_start(const std::string &root_arg, bool serve, const std::string &socket_name, bool fit_product) {
    std::lock_guard<std::mutex> life(G().life_mu);
    const std::string root = strip_root(root_arg);
    {
        std::lock_guard<std::mutex> lk(G().mu);
        // Compares the root as spelled, less trailing slashes. The same root is left running as it
        // is, whatever `serve`, `socket_name` and `fit_product` now say.
        if (G().board && G().board->root == root)
            return 0;
    }
    // The old board goes before the new root is examined, so a refused root leaves no board at
    // all.
    stop_locked();
    char real[PATH_MAX];
    struct stat st {};
    if (root.empty() || root == "/" || !realpath(root.c_str(), real) || stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "board sim: %s is no folder to run a board in\n", root.c_str());
        return -1;
    }
    const std::string sock = root + "/sim/" + socket_name + ".sock";
    // Settled before anything is built. The message names one byte less than the field's size, as
    // the terminating zero needs one.
    if (serve && sock.size() >= sizeof(sockaddr_un{}.sun_path)) {
        std::fprintf(stderr, "board sim: the socket path %s is %zu bytes, longer than a unix socket allows (%zu); use a shorter root\n",
                     sock.c_str(), sock.size(), sizeof(sockaddr_un{}.sun_path) - 1);
        return -1;
    }

    // Filled in while no other thread can see it, and published under G().mu further down; until
    // then its own lock is not needed.
    auto b = std::make_shared<Board>();
    b->root = root;
    b->sock = serve ? sock : "";
    b->root_real = real;
    b->desc = load_description(root);
    const Description &d = b->desc;
    // Indexing alone creates the entry, so a described bus exists without devices on it. A bus
    // listed twice yields one entry.
    for (int bus : d.i2c_buses)
        b->i2c[bus];
    for (auto &p : d.spi)
        b->spi[p];
    b->load = d.load;
    b->ambient = d.ambient;
    b->fan_channel = d.fan_channel;
    b->otg_role = d.otg_role;
    // The board comes up at the temperature its start load settles at.
    b->temp = d.ambient + 0.6 * d.load;
    // The clock must be set up before its time is read: the start temperature is stamped in the
    // board's time, not the host's. With ambient 25 and load 50 that temperature is 25 + 0.6 * 50
    // = 55.
    clock_apply(d.clock_mode, d.clock_factor);
    b->temp_t_us = clock_now_us();
    trace_reset();
    video_in_reset();

    {
        // Published before the server and the models start: requests find the board through
        // current_board(), and calls such as board_sim_attach_i2c() refuse to work without one.
        std::lock_guard<std::mutex> lk(G().mu);
        G().board = b;
        G().root_str = root;
        g_active = true;
    }
    if (serve) {
        // The result is not looked at, since the folder often exists already. If it cannot be
        // made, binding the socket fails and is reported there.
        mkdir((root + "/sim").c_str(), 0755);
        auto server = std::make_unique<Server>();
        if (server->start(sock) != 0) {
            // Takes the published board back. b->server is still empty at this point, and the
            // failed server has closed its own descriptors.
            stop_locked();
            return -1;
        }
        {
            // Other threads can already reach the board, and unlink_socket_at_exit() reads this
            // pointer under the same lock.
            std::lock_guard<std::mutex> lk(G().mu);
            b->server = std::move(server);
        }
        static std::once_flag at_exit;
        // Registered once per process however many boards are started; the handler looks up the
        // board that runs at exit.
        std::call_once(at_exit, [] { std::atexit(unlink_socket_at_exit); });
    }

    // The board's own chip types are known before the description names them.
    static std::once_flag own_chips;
    // The table of chip types outlives a board, so one round of registration serves all later
    // starts.
    std::call_once(own_chips, [] {
        ranging_model_register();
        mcu_model_register();
        sdi_hdmi_models_register();
        lt_bridge_models_register();
        accel_model_register();
        imu_gnss_models_register();
        power_models_register();
        lcd_model_register();
        oled_model_register();
    });
    if (!fit_product) {
        // A bridge daemon's board: its buses and its repeater, nothing of the
        // product, whose models live in vidcore's board.
        repeater_model_start(d, socket_name);
        return 0;
    }
    // Neither G().mu nor the board's lock is held during these starts, so a model can use the
    // public board functions that take them.
    optics_start(d);
    motor_models_start(d);
    mcu_model_start(d);
    sdi_hdmi_models_start(d);
    lt_bridge_models_start(d);
    accel_model_start(d);
    imu_gnss_models_start(d);
    power_models_start(d);
    lcd_model_start(d);
    oled_model_start(d);
    input_model_start(d, root);
    // Chips named in the description attach their models now.
    for (const auto &chip : d.chips) {
        // The factory is copied out under chip_mu and called without it, so it may use the chip
        // table itself. An unknown type, a returned error text and an exception all end in one
        // message; the remaining chips are still attached and the start succeeds.
        std::string type = chip["type"].get<std::string>();
        BoardChipFactory make;
        {
            std::lock_guard<std::mutex> lk(G().chip_mu);
            auto it = G().chip_types.find(type);
            if (it != G().chip_types.end())
                make = it->second;
        }
        std::string error = make ? "" : "no model of chip type \"" + type + "\"";
        if (make) {
            try {
                error = make(chip);
            } catch (const std::exception &e) {
                error = e.what();
            }
        }
        if (!error.empty())
            std::fprintf(stderr, "board sim: chip %s: %s\n", type.c_str(), error.c_str());
    }
    return 0;
}

// Harmless when no board runs, and waits for a start in progress because both take life_mu.
void board_sim_stop() {
    std::lock_guard<std::mutex> life(G().life_mu);
    stop_locked();
}

bool board_sim_active() { return g_active.load(); }

const std::string &board_sim_root() {
    std::lock_guard<std::mutex> lk(G().mu);
    return G().root_str;
}

// An empty `model` selects all of them, and `since_us` is inclusive. Writers wait while the ring
// is walked, so the result is one consistent state.
std::vector<BoardTraceEntry> board_sim_trace(const std::string &model, int64_t since_us) {
    std::lock_guard<std::mutex> lk(G().trace_mu);
    std::vector<BoardTraceEntry> out;
    G().trace.each([&](BoardTraceEntry &&e) {
        if (e.t_us >= since_us && (model.empty() || e.model == model))
            out.push_back(std::move(e));
    });
    return out;
}

void board_sim_trace_clear() { trace_reset(); }

namespace {
// Either function may be empty: without `get` the model reads as null, without `set` it answers
// that there is nothing to set.
struct AddedModel {
    BoardModelGet get;
    BoardModelSet set;
};
std::mutex g_added_mu;
// Created on first use, so that models can be added from static initialisers too. Each access goes
// through g_added_mu.
std::map<std::string, AddedModel> &added_models() {
    static std::map<std::string, AddedModel> m;
    return m;
}
// Copies both functions out, so they are called without g_added_mu and may themselves add or list
// models.
bool added_model(const std::string &name, AddedModel *out) {
    std::lock_guard<std::mutex> lk(g_added_mu);
    auto it = added_models().find(name);
    if (it == added_models().end())
        return false;
    *out = it->second;
    return true;
}
std::vector<std::string> added_model_names() {
    std::lock_guard<std::mutex> lk(g_added_mu);
    std::vector<std::string> n;
    for (auto &p : added_models())
        n.push_back(p.first);
    return n;
}
std::vector<std::string> board_sim_models_of_board();
} // namespace

// Adding a name again replaces its functions. The table belongs to the process, not the board, so
// an entry stays through stops and starts.
void board_sim_add_model(const std::string &name, BoardModelGet get, BoardModelSet set) {
    std::lock_guard<std::mutex> lk(g_added_mu);
    added_models()[name] = AddedModel{std::move(get), std::move(set)};
}

std::vector<std::string> board_sim_models() {
    auto m = board_sim_models_of_board();
    for (auto &n : added_model_names())
        m.push_back(n);
    return m;
}

namespace {
std::vector<std::string> board_sim_models_of_board() {
    std::vector<std::string> m = {"gpio", "pwm", "thermal", "otg", "rtc", "procstat", "lidar", "mcu", "accel", "imu", "gnss", "lcd",
                                  "oled", "input", "clock", "board", "optics", "video_in"};
    auto b = current_board();
    // The clock is the one built-in model that works without a board; board_sim_get() also answers
    // it before looking for one.
    if (!b)
        return {"clock"};
    if (!vcm_get().is_null())
        m.push_back("vcm");
    for (auto &n : motor_models_names())
        m.push_back(n);
    for (auto &n : sdi_hdmi_models_names())
        m.push_back(n);
    for (auto &n : lt_bridge_models_names())
        m.push_back(n);
    for (auto &n : power_models_names())
        m.push_back(n);
    if (repeater_model_knows("repeater"))
        m.push_back("repeater");
    // Attaching a device can add a bus or chip select while the board runs, so both maps are read
    // under the board's lock.
    std::lock_guard<std::mutex> lk(b->mu);
    for (auto &p : b->i2c)
        m.push_back("i2c-" + std::to_string(p.first));
    for (auto &p : b->spi)
        m.push_back("spi" + std::to_string(p.first.first) + "." + std::to_string(p.first.second));
    return m;
}
} // namespace

std::vector<std::string> board_sim_trace_models() {
    auto b = current_board();
    if (!b)
        return {};
    // Shorter than the list of models, which also has names that write no trace of their own. The
    // motors appear once as "motor", though they are read one by one under names like "motor.x".
    std::vector<std::string> m = {"gpio", "pwm", "otg", "rtc", "input"};
    if (!motor_models_names().empty())
        m.push_back("motor");
    for (auto &n : sdi_hdmi_models_names())
        m.push_back(n);
    if (power_axp233_fitted())
        m.push_back("axp233");
    std::lock_guard<std::mutex> lk(b->mu);
    for (auto &p : b->i2c)
        m.push_back("i2c-" + std::to_string(p.first));
    for (auto &p : b->spi)
        m.push_back("spi" + std::to_string(p.first.first) + "." + std::to_string(p.first.second));
    return m;
}

// Null means an unknown model or no board. Names are tried from the process-wide ones over those
// kept by model code of their own to those whose state is in Board, which need its lock.
nlohmann::json board_sim_get(const std::string &model) {
    // Comes first, so an added model hides a built-in one of the same name and answers without a
    // board.
    if (AddedModel am; added_model(model, &am))
        return am.get ? am.get() : nlohmann::json(nullptr);
    if (model == "clock")
        return clock_get();
    auto b = current_board();
    if (!b)
        return nullptr;
    if (model == "board")
        return b->desc.to_json();
    if (model == "lidar")
        return ranging_model_get();
    if (model == "mcu")
        return mcu_model_get();
    if (model == "accel")
        return accel_model_get();
    if (model == "imu" || model == "gnss")
        return imu_gnss_models_get(model);
    if (power_models_knows(model))
        return power_models_get(model);
    if (model == "lcd")
        return lcd_model_get();
    if (model == "oled")
        return oled_model_get();
    if (model == "input")
        return input_model_get();
    if (model == "optics")
        return optics_get();
    if (model == "vcm")
        return vcm_get();
    if (model == "video_in")
        return video_in_get();
    // Asked directly instead of by name: null says the name is not one of its models and the
    // search goes on.
    if (auto chip = sdi_hdmi_models_get(model); !chip.is_null())
        return chip;
    if (model == "lt8619c" || model == "lt9211c")
        return lt_bridge_models_get(model);
    if (repeater_model_knows(model))
        return repeater_model_get(model);
    if (model.compare(0, 6, "motor.") == 0 || model.compare(0, 8, "stepper.") == 0)
        return motor_models_get(model);
    // Taken after the separate models have had their turn, so none of them is called with it held.
    // What follows reads fields of the board itself.
    std::lock_guard<std::mutex> lk(b->mu);
    if (model == "gpio") {
        nlohmann::json lines = nlohmann::json::object();
        // Lines that are merely known, for instance because something drove them, are left out
        // until they are exported.
        for (auto &p : b->gpio)
            if (p.second.exported)
                lines[std::to_string(p.first)] = {{"dir", p.second.out ? "out" : "in"}, {"value", p.second.level()}};
        return {{"lines", lines}};
    }
    if (model == "pwm") {
        nlohmann::json ch = nlohmann::json::object();
        for (int i = 0; i < kPwmChannels; ++i) {
            const PwmChannel &c = b->pwm[i];
            if (c.exported)
                ch[std::to_string(i)] = {
                    {"period", c.period}, {"duty_cycle", c.duty}, {"enable", c.enable}, {"polarity", c.polarity}};
        }
        return {{"channels", ch}};
    }
    if (model == "thermal") {
        // The temperature is worked out on demand, so it has to be brought up to the present
        // before the zones and the fan are read.
        b->thermal_advance_locked(clock_now_us());
        return {{"zones", {int(b->zone_temp_locked(0)), int(b->zone_temp_locked(1))}},
                {"load", b->load},
                {"ambient", b->ambient},
                {"fan", b->fan_speed_locked()}};
    }
    if (model == "otg")
        return {{"role", b->otg_role}};
    if (model == "rtc") {
        nlohmann::json r = {{"clkout", b->rtc_clkout}, {"fitted", b->desc.rtc_fitted}, {"utc", nullptr}};
        int64_t utc = 0;
        // "utc" stays null if no clock chip is fitted or it has no time to give; the other fields
        // are answered all the same.
        if (b->desc.rtc_fitted && rtc_utc_now(*b, &utc)) {
            const time_t t = time_t(utc);
            struct tm tm {};
            char text[32];
            if (gmtime_r(&t, &tm) && std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm))
                r["utc"] = text;
        }
        return r;
    }
    if (model == "procstat")
        return {{"source", "/proc/stat"}};
    long long n = 0;
    // "i2c-7" leaves "7" as the bus number. The bus is looked up with find(), because indexing
    // would create it by merely asking.
    if (model.compare(0, 4, "i2c-") == 0 && parse_int(model.substr(4), &n)) {
        auto it = b->i2c.find(int(n));
        if (it == b->i2c.end())
            return nullptr;
        nlohmann::json devs = nlohmann::json::array();
        for (auto &p : it->second.devices) {
            char a[8];
            std::snprintf(a, sizeof a, "0x%02x", unsigned(p.first));
            devs.push_back(a);
        }
        return {{"devices", devs}};
    }
    int bus = 0, cs = 0;
    if (model.compare(0, 3, "spi") == 0 && parse_spi_name(model.substr(3), &bus, &cs)) {
        auto it = b->spi.find({bus, cs});
        if (it == b->spi.end())
            return nullptr;
        const SpiNode &s = it->second;
        return {{"mode", s.mode}, {"bits", s.bits}, {"speed", s.speed}, {"device", bool(s.dev)}};
    }
    return nullptr;
}

// Gives false with the reason in *error. The assignments are split before any model sees them, so
// a malformed one changes nothing.
bool board_sim_set(const std::string &model, const std::vector<std::string> &assignments, std::string *error) {
    std::string dummy;
    if (!error)
        error = &dummy;
    // The clock gets the raw texts ahead of the checks below and judges them itself, which also
    // lets it be set without a board.
    if (model == "clock")
        return clock_set(assignments, error);
    AddedModel am;
    const bool added = added_model(model, &am);
    auto b = current_board();
    if (!b && !added) {
        *error = "no board is running";
        return false;
    }
    std::vector<std::pair<std::string, std::string>> kv;
    for (auto &a : assignments) {
        // Split at the first '=': "a=b=c" is key "a" with value "b=c". An empty value is allowed,
        // an empty key is not.
        auto eq = a.find('=');
        if (eq == std::string::npos || eq == 0) {
            *error = "not KEY=VALUE: " + a;
            return false;
        }
        kv.emplace_back(a.substr(0, eq), a.substr(eq + 1));
    }
    if (kv.empty()) {
        *error = "nothing to set";
        return false;
    }
    if (added) {
        if (am.set)
            return am.set(kv, error);
        *error = "model " + model + " has nothing to set";
        return false;
    }
    if (model == "optics")
        return optics_set(kv, error);
    if (model == "gpio") {
        std::vector<std::pair<int, int>> drive;
        for (auto &p : kv) {
            long long line = 0, level = 0;
            if (!parse_int(p.first, &line) || line < 0 || line > 1023 || !parse_int(p.second, &level) ||
                (level != 0 && level != 1)) {
                *error = "a line is set as LINE=0 or LINE=1: " + p.first + "=" + p.second;
                return false;
            }
            drive.emplace_back(int(line), int(level));
        }
        for (auto &d : drive)
            board_sim_gpio_drive(d.first, d.second);
        return true;
    }
    if (model == "lidar")
        return ranging_model_set(kv, error);
    if (model == "input")
        return input_model_set(kv, error);
    if (model.compare(0, 6, "motor.") == 0 || model.compare(0, 8, "stepper.") == 0)
        return motor_models_set(model, kv, error);
    if (model == "mcu")
        return mcu_model_set(kv, error);
    if (model == "video_in")
        return video_in_apply(kv, error);
    for (auto &n : sdi_hdmi_models_names())
        if (n == model)
            return sdi_hdmi_models_set(model, kv, error);
    if (model == "lt8619c" || model == "lt9211c")
        return lt_bridge_models_set(model, kv, error);
    if (model == "repeater")
        return repeater_model_set(kv, error);
    if (model == "accel")
        return accel_model_set(kv, error);
    if (model == "imu" || model == "gnss")
        return imu_gnss_models_set(model, kv, error);
    if (power_models_knows(model))
        return power_models_set(model, kv, error);
    if (model == "thermal") {
        // The loop below runs at least once, as an empty list was refused above, so -1 does not
        // reach the board. If load is given twice, the last one counts.
        long long load = -1;
        for (auto &p : kv) {
            if (p.first != "load" || !parse_int(p.second, &load) || load < 0 || load > 100) {
                *error = "thermal takes load=0..100: " + p.first + "=" + p.second;
                return false;
            }
        }
        std::lock_guard<std::mutex> lk(b->mu);
        // Brings the temperature up to now while the old load still stands; otherwise the time
        // already passed would count at the new load.
        b->thermal_advance_locked(clock_now_us());
        b->load = double(load);
        return true;
    }
    // Reached by names no branch above took: it tells a model that can be read but not set, such
    // as "pwm", from one that does not exist.
    for (auto &m : board_sim_models())
        if (m == model) {
            *error = "model " + model + " has nothing to set";
            return false;
        }
    *error = "unknown model: " + model;
    return false;
}

// Gives -1 without a board and for a line that is unknown or not exported, so 0 and 1 are real
// levels.
int board_sim_gpio_get(int line) {
    auto b = current_board();
    if (!b)
        return -1;
    std::lock_guard<std::mutex> lk(b->mu);
    auto it = b->gpio.find(line);
    return it != b->gpio.end() && it->second.exported ? it->second.level() : -1;
}

void board_sim_gpio_drive(int line, int level) {
    auto b = current_board();
    if (!b)
        return;
    // Watches are collected under the board's lock and called after it is released, because a
    // watch may call back into the board. Each keeps a share of its function, so removing the
    // watch meanwhile does not destroy it, though that last call still happens.
    std::vector<PendingEdge> fire;
    {
        std::lock_guard<std::mutex> lk(b->mu);
        GpioLine &l = b->line_locked(line);
        int before = l.level();
        l.drive = level != 0;
        int after = l.level();
        // Compares the resulting levels, not the driven value: driving a line to the level it
        // already shows calls no watch.
        if (after != before)
            for (auto &e : b->edges)
                if (e.second.line == line)
                    fire.push_back({e.second.fn, line, after});
    }
    for (auto &e : fire)
        (*e.fn)(e.line, e.level);
}

namespace {

// A watch of one line in one of the board's tables; its id is unique over
// both, so either kind is taken away by the same call.
int add_line_watch(std::map<int, EdgeWatch> Board::*table, int line, std::function<void(int line, int level)> fn) {
    auto b = current_board();
    if (!b || !fn)
        return -1;
    int id;
    {
        // The counter belongs to the process and is not reset with the board, so an old id from a
        // stopped board cannot remove a watch of the next one.
        std::lock_guard<std::mutex> lk(G().edge_id_mu);
        id = G().next_edge_id++;
    }
    std::lock_guard<std::mutex> lk(b->mu);
    ((*b).*table)[id] = EdgeWatch{line, std::make_shared<const LineWatchFn>(std::move(fn))};
    return id;
}

} // namespace

int board_sim_gpio_on_edge(int line, std::function<void(int line, int level)> fn) {
    return add_line_watch(&Board::edges, line, std::move(fn));
}

int board_sim_gpio_on_write(int line, std::function<void(int line, int level)> fn) {
    return add_line_watch(&Board::value_writes, line, std::move(fn));
}

void boardsim::gpio_set_outside(int line, std::function<int()> fn) {
    auto b = current_board();
    if (!b)
        return;
    std::lock_guard<std::mutex> lk(b->mu);
    b->line_locked(line).outside = std::move(fn);
}

void boardsim::gpio_set_untraced(int line, bool untraced) {
    auto b = current_board();
    if (!b)
        return;
    std::lock_guard<std::mutex> lk(b->mu);
    // Kept as a set, so repeating either call changes nothing and there is no count to balance.
    if (untraced)
        b->untraced.insert(line);
    else
        b->untraced.erase(line);
}

void board_sim_gpio_remove_edge(int id) {
    auto b = current_board();
    if (!b)
        return;
    std::lock_guard<std::mutex> lk(b->mu);
    // The id is in one of the two tables at most. An id already removed, or the -1 of a failed
    // registration, matches nothing.
    b->edges.erase(id);
    b->value_writes.erase(id);
}

void board_sim_attach_i2c(int bus, int address, std::shared_ptr<BoardI2cDevice> dev) {
    auto b = current_board();
    if (!b || bus < 0 || address < 0 || address > 0x7f || !dev) {
        std::fprintf(stderr, "board sim: cannot attach an i2c device at %d-0x%02x\n", bus, unsigned(address));
        return;
    }
    std::lock_guard<std::mutex> lk(b->mu);
    // A bus the description did not name is created here, and a device already at the address is
    // replaced. Addresses are limited to 7 bits by the check above.
    b->i2c[bus].devices[address] = std::move(dev);
}

void board_sim_detach_i2c(int bus, int address) {
    auto b = current_board();
    if (!b)
        return;
    std::lock_guard<std::mutex> lk(b->mu);
    // Looked up without creating. The bus itself stays when its last device goes, so it is still
    // listed as a model.
    auto it = b->i2c.find(bus);
    if (it != b->i2c.end())
        it->second.devices.erase(address);
}

void board_sim_attach_spi(int bus, int cs, std::shared_ptr<BoardSpiDevice> dev) {
    auto b = current_board();
    if (!b || bus < 0 || cs < 0 || !dev) {
        std::fprintf(stderr, "board sim: cannot attach an spi device at %d.%d\n", bus, cs);
        return;
    }
    std::lock_guard<std::mutex> lk(b->mu);
    // Creates the chip select if the description lacks it; otherwise just the device is replaced
    // and the entry's mode, bits and speed remain.
    b->spi[{bus, cs}].dev = std::move(dev);
}

void board_sim_register_chip(const std::string &type, BoardChipFactory make) {
    std::lock_guard<std::mutex> lk(G().chip_mu);
    // Needs no board. The type is looked up while a board starts, so registering it later has no
    // effect on one already running; the same name again replaces the factory.
    G().chip_types[type] = std::move(make);
}
