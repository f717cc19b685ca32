// The board's key devices: FIFOs in the root that carry input event records
// the way the kernel's event and key-board nodes do. A FIFO is written only
// while a reader holds it open, so an event nobody reads is lost, as the
// kernel drops it; and the board keeps its write end open once it has one,
// so a reader never sees an end of file while the board runs.
#include "board_io.h"
#include "board_sim_internal.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <fcntl.h>
#include <linux/input.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace boardsim {

namespace {

// The kernel's auto-repeat while a key is held.
constexpr int64_t kRepeatDelayUs = 250000;
constexpr int64_t kRepeatPeriodUs = 33000;
constexpr int kMaxNode = 31;
constexpr int kMaxKey = KEY_MAX;

struct Node {
    std::string path;
    std::string name;
    int wfd = -1;
    uint64_t written = 0;
    uint64_t lost = 0;
};

struct Pending {
    int64_t t_us;
    uint64_t seq;
    std::string node;
    BoardInputEvent ev;
    bool operator<(const Pending &o) const { return t_us != o.t_us ? t_us < o.t_us : seq < o.seq; }
};

struct Model {
    std::mutex mu;
    std::condition_variable cv;
    std::string root;
    std::map<std::string, Node> nodes; // by name: "event0", "kdb1"
    std::set<Pending> pending;
    uint64_t seq = 0;
    bool stopping = false;
    // The worker's board sleep: cleared to cut it short when an earlier
    // event is queued or the board stops.
    std::atomic<bool> sleeping{false};
    std::thread worker;
};

std::mutex g_model_mu; // guards g_model
std::shared_ptr<Model> g_model;

std::shared_ptr<Model> model() {
    std::lock_guard<std::mutex> lk(g_model_mu);
    return g_model;
}

bool node_name_ok(const std::string &n, std::string *rel) {
    std::string digits;
    std::string dir;
    if (n.compare(0, 5, "event") == 0) {
        digits = n.substr(5);
        dir = "/dev/input/";
    } else if (n.compare(0, 3, "kdb") == 0) {
        digits = n.substr(3);
        dir = "/dev/";
    } else {
        return false;
    }
    if (digits.empty() || digits.size() > 2 || !std::all_of(digits.begin(), digits.end(), ::isdigit) ||
        (digits.size() == 2 && digits[0] == '0') || std::stoi(digits) > kMaxNode)
        return false;
    if (rel)
        *rel = dir + n;
    return true;
}

// The nodes a product's key reader watches first: its main device and the
// first key-board node of its slots.
std::vector<std::pair<std::string, std::string>> default_nodes(int product) {
    auto in = [product](std::initializer_list<int> l) { return std::find(l.begin(), l.end(), product) != l.end(); };
    if (in({3, 6, 12, 17, 18, 28, 32}))
        return {{"event0", "gpio-keys"}};
    if (in({1, 27, 29}))
        return {{"event1", "gpio-keys"}, {"kdb1", ""}};
    if (in({21, 35, 41, 24, 25}))
        return {{"event0", "gpio-keys"}, {"kdb1", ""}};
    if (in({19, 33, 36, 39, 4, 20, 23, 0, 2, 8, 15, 30, 31, 34}))
        return {{"kdb0", ""}};
    return {};
}

// The IR receiver of the products that have a remote: a node of its own
// beside the key devices (event1 where event0 is the panel's keys).
std::vector<std::pair<std::string, std::string>> receiver_node(int product) {
    auto in = [product](std::initializer_list<int> l) { return std::find(l.begin(), l.end(), product) != l.end(); };
    if (!in({0, 1, 16, 19, 20, 21, 22, 23, 27, 29, 33, 35, 36, 39, 41}))
        return {};
    return {{in({21, 35, 41}) ? "event1" : "event0", "ir-receiver"}};
}

std::string devices_text(const Model &m) {
    std::string out;
    int n = 0;
    for (auto &p : m.nodes) {
        if (p.first.compare(0, 5, "event") != 0)
            continue;
        out += "I: Bus=0019 Vendor=0001 Product=0001 Version=0100\n";
        out += "N: Name=\"" + p.second.name + "\"\n";
        out += "P: Phys=" + p.first + "/input" + std::to_string(n) + "\n";
        out += "S: Sysfs=/devices/virtual/input/input" + std::to_string(n) + "\n";
        out += "U: Uniq=\n";
        // No trailing space: readers take the number from the line's end.
        out += "H: Handlers=kbd " + p.first + "\n";
        out += "B: PROP=0\nB: EV=100013\n\n";
        ++n;
    }
    return out;
}

// Rewritten in place: a reader keeps the file open and rewinds it.
void write_devices_locked(const Model &m) {
    const std::string path = m.root + "/proc/bus/input/devices";
    ::mkdir((m.root + "/proc").c_str(), 0755);
    ::mkdir((m.root + "/proc/bus").c_str(), 0755);
    ::mkdir((m.root + "/proc/bus/input").c_str(), 0755);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const std::string text = devices_text(m);
    size_t off = 0;
    while (off < text.size()) {
        ssize_t w = ::write(fd, text.data() + off, text.size() - off);
        if (w <= 0)
            break;
        off += size_t(w);
    }
    ::close(fd);
}

bool add_node_locked(Model &m, const std::string &name, const std::string &label) {
    std::string rel;
    if (!node_name_ok(name, &rel))
        return false;
    if (m.nodes.count(name))
        return true;
    const std::string path = m.root + rel;
    ::mkdir((m.root + "/dev").c_str(), 0755);
    ::mkdir((m.root + "/dev/input").c_str(), 0755);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISFIFO(st.st_mode))
        ::unlink(path.c_str());
    if (::mkfifo(path.c_str(), 0644) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "board sim: input node %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    Node n;
    n.path = path;
    n.name = label.empty() ? name : label;
    m.nodes[name] = n;
    return true;
}

void remove_node_locked(Model &m, const std::string &name) {
    auto it = m.nodes.find(name);
    if (it == m.nodes.end())
        return;
    if (it->second.wfd >= 0)
        ::close(it->second.wfd);
    ::unlink(it->second.path.c_str());
    m.nodes.erase(it);
}

// One write of whole records, or none: a record nobody reads is lost. The
// write end stays open while it works; a reader gone (EPIPE) closes it.
// SIGPIPE is held back on this thread, so the process never sees it.
bool write_records_locked(Node &n, const std::vector<input_event> &recs) {
    if (n.wfd < 0) {
        n.wfd = ::open(n.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (n.wfd < 0)
            return false;
    }
    sigset_t pipe_set, old;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
    sigset_t was_pending;
    sigpending(&was_pending);
    const bool had_pipe = sigismember(&was_pending, SIGPIPE);
    const size_t len = recs.size() * sizeof(input_event);
    ssize_t w = ::write(n.wfd, recs.data(), len);
    const int err = errno;
    if (w < 0 && err == EPIPE && !had_pipe) {
        const timespec zero{0, 0};
        sigtimedwait(&pipe_set, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (w < 0 && err == EPIPE) {
        ::close(n.wfd);
        n.wfd = -1;
    }
    return w == ssize_t(len);
}

input_event record(int64_t t_us, int type, int code, int value) {
    input_event e{};
    e.time.tv_sec = time_t(t_us / 1000000);
    e.time.tv_usec = suseconds_t(t_us % 1000000);
    e.type = uint16_t(type);
    e.code = uint16_t(code);
    e.value = value;
    return e;
}

std::string describe(const BoardInputEvent &e) {
    return "type=" + std::to_string(e.type) + " code=" + std::to_string(e.code) + " value=" + std::to_string(e.value);
}

// Writes one event and, for a key, the report's end (EV_SYN) with it.
int deliver_locked(Model &m, const std::string &name, const std::vector<BoardInputEvent> &events, bool syn) {
    auto it = m.nodes.find(name);
    if (it == m.nodes.end())
        return -1;
    std::vector<input_event> recs;
    for (auto &e : events) {
        recs.push_back(record(e.t_us, e.type, e.code, e.value));
        if (syn && (e.type == EV_KEY || e.type == EV_MSC))
            recs.push_back(record(e.t_us, EV_SYN, SYN_REPORT, 0));
    }
    const bool ok = write_records_locked(it->second, recs);
    for (auto &e : events) {
        trace("input", name, describe(e) + (ok ? "" : " lost"));
        ++(ok ? it->second.written : it->second.lost);
    }
    return ok ? int(events.size()) : 0;
}

void run(std::shared_ptr<Model> m) {
    std::unique_lock<std::mutex> lk(m->mu);
    while (!m->stopping) {
        if (m->pending.empty()) {
            // Idle: no board sleep, so tests counting sleepers do not see one.
            m->cv.wait(lk);
            continue;
        }
        const int64_t now = clock_now_us();
        const Pending first = *m->pending.begin();
        if (first.t_us > now) {
            m->sleeping = true;
            lk.unlock();
            board_sleep_us_while(first.t_us - now, m->sleeping);
            lk.lock();
            m->sleeping = false;
            continue;
        }
        m->pending.erase(m->pending.begin());
        deliver_locked(*m, first.node, {first.ev}, true);
    }
}

void queue_locked(Model &m, const std::string &node, int64_t t_us, int code, int value, int type = EV_KEY) {
    m.pending.insert(Pending{t_us, m.seq++, node, BoardInputEvent{t_us, uint16_t(type), uint16_t(code), value}});
}

void wake(Model &m) {
    m.sleeping = false;
    m.cv.notify_all();
    board_sleep_wake_all();
}

bool parse_num(const std::string &s, long long lo, long long hi, long long *v) {
    return parse_int(s, v) && *v >= lo && *v <= hi;
}

} // namespace

std::string input_model_check(const nlohmann::json &input) {
    if (!input.is_array())
        return "input must be a list of {\"node\", \"name\"}";
    for (auto &n : input) {
        if (!n.is_object() || !n.contains("node") || !n["node"].is_string() || !node_name_ok(n["node"], nullptr))
            return "every input entry needs a \"node\" eventN or kdbN (N up to " + std::to_string(kMaxNode) + ")";
        if (n.contains("name") && (!n["name"].is_string() || n["name"].get<std::string>().find_first_of("\"\n") !=
                                                                 std::string::npos))
            return "an input's \"name\" is one line of text without quotes";
    }
    return "";
}

void input_model_start(const Description &d, const std::string &root) {
    input_model_stop();
    auto m = std::make_shared<Model>();
    m->root = root;
    std::vector<std::pair<std::string, std::string>> nodes;
    if (d.input.is_array()) {
        for (auto &n : d.input)
            nodes.emplace_back(n["node"].get<std::string>(), n.value("name", std::string()));
    } else if (d.hardware.contains("product_id") && d.hardware["product_id"].is_number_integer()) {
        const int product = d.hardware["product_id"].get<int>();
        nodes = default_nodes(product);
        for (auto &r : receiver_node(product))
            if (std::none_of(nodes.begin(), nodes.end(), [&](const auto &n) { return n.first == r.first; }))
                nodes.push_back(r);
    }
    {
        std::lock_guard<std::mutex> lk(m->mu);
        for (auto &n : nodes)
            add_node_locked(*m, n.first, n.second);
        write_devices_locked(*m);
    }
    m->worker = std::thread(run, m);
    std::lock_guard<std::mutex> lk(g_model_mu);
    g_model = m;
}

void input_model_stop() {
    std::shared_ptr<Model> m;
    {
        std::lock_guard<std::mutex> lk(g_model_mu);
        m.swap(g_model);
    }
    if (!m)
        return;
    {
        std::lock_guard<std::mutex> lk(m->mu);
        m->stopping = true;
        wake(*m);
    }
    if (m->worker.joinable())
        m->worker.join();
    // The FIFOs stay for the next board; only the write ends go.
    std::lock_guard<std::mutex> lk(m->mu);
    for (auto &p : m->nodes)
        if (p.second.wfd >= 0)
            ::close(p.second.wfd);
    m->nodes.clear();
    m->pending.clear();
}

nlohmann::json input_model_get() {
    auto m = model();
    if (!m)
        return nullptr;
    std::lock_guard<std::mutex> lk(m->mu);
    nlohmann::json nodes = nlohmann::json::object();
    for (auto &p : m->nodes)
        nodes[p.first] = {{"path", p.second.path.substr(m->root.size())},
                          {"name", p.second.name},
                          {"open", p.second.wfd >= 0},
                          {"written", p.second.written},
                          {"lost", p.second.lost}};
    return {{"nodes", nodes}, {"pending", m->pending.size()}};
}

bool input_model_set(const std::vector<std::pair<std::string, std::string>> &kv, std::string *error) {
    auto m = model();
    if (!m) {
        *error = "no board is running";
        return false;
    }
    std::string node, name;
    long long key = -1, hold_ms = -1, repeat = 1, value = -1, present = -1, scan = -1, spacing_ms = 108;
    bool has_name = false;
    for (auto &p : kv) {
        const std::string &k = p.first, &v = p.second;
        bool ok = true;
        if (k == "node") {
            ok = node_name_ok(v, nullptr);
            node = v;
        } else if (k == "key") {
            ok = parse_num(v, 0, kMaxKey, &key);
        } else if (k == "scan") {
            // Remote codes are written in hex (0x440A) or decimal.
            const bool hex = v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X');
            char *end = nullptr;
            errno = 0;
            scan = hex ? std::strtoll(v.c_str() + 2, &end, 16) : -1;
            ok = hex ? errno == 0 && *end == 0 && std::isxdigit(static_cast<unsigned char>(v[2])) && scan <= 0xFFFF
                     : parse_num(v, 0, 0xFFFF, &scan);
        } else if (k == "spacing_ms") {
            ok = parse_num(v, 1, 60000, &spacing_ms);
        } else if (k == "hold_ms") {
            ok = parse_num(v, 0, 600000, &hold_ms);
        } else if (k == "repeat") {
            ok = parse_num(v, 0, 1, &repeat);
        } else if (k == "value") {
            ok = parse_num(v, 0, 2, &value);
        } else if (k == "present") {
            ok = parse_num(v, 0, 1, &present);
        } else if (k == "name") {
            ok = v.find_first_of("\"\n") == std::string::npos;
            name = v;
            has_name = true;
        } else {
            *error = "input takes node=, key=, scan=, hold_ms=, spacing_ms=, repeat=, value=, present= and name=, not " + k;
            return false;
        }
        if (!ok) {
            *error = "input: bad " + k + "=" + v;
            return false;
        }
    }
    if (node.empty()) {
        *error = "input needs node=eventN or node=kdbN";
        return false;
    }
    std::lock_guard<std::mutex> lk(m->mu);
    if (present == 0) {
        remove_node_locked(*m, node);
        write_devices_locked(*m);
        return true;
    }
    if (present == 1) {
        if (!m->nodes.count(node) && !add_node_locked(*m, node, name)) {
            *error = "input: node " + node + " cannot be made";
            return false;
        }
        if (has_name)
            m->nodes[node].name = name.empty() ? node : name;
        write_devices_locked(*m);
        if (key < 0 && scan < 0)
            return true;
    }
    if (!m->nodes.count(node)) {
        *error = "input: no node " + node;
        return false;
    }
    if (key >= 0 && scan >= 0) {
        *error = "input takes key= or scan=, not both";
        return false;
    }
    if (key < 0 && scan < 0) {
        *error = "input needs key=CODE, scan=CODE (or present=)";
        return false;
    }
    const int64_t t0 = clock_now_us();
    if (scan >= 0) {
        // A remote's frames: the first at once, then one repeat frame per
        // spacing while the key is held; no frame marks the release.
        const int64_t end = t0 + std::max(0LL, hold_ms) * 1000;
        for (int64_t t = t0; t == t0 || t < end; t += spacing_ms * 1000)
            queue_locked(*m, node, t, MSC_SCAN, int(scan), EV_MSC);
    } else if (value >= 0) {
        queue_locked(*m, node, t0, int(key), int(value));
    } else {
        const int64_t end = t0 + (hold_ms < 0 ? 80 : hold_ms) * 1000;
        queue_locked(*m, node, t0, int(key), 1);
        if (repeat)
            for (int64_t t = t0 + kRepeatDelayUs; t < end; t += kRepeatPeriodUs)
                queue_locked(*m, node, t, int(key), 2);
        queue_locked(*m, node, end, int(key), 0);
    }
    wake(*m);
    return true;
}

} // namespace boardsim

int board_sim_input_write(const std::string &node, const std::vector<BoardInputEvent> &events) {
    auto m = boardsim::model();
    if (!m)
        return -1;
    std::lock_guard<std::mutex> lk(m->mu);
    return boardsim::deliver_locked(*m, node, events, false);
}

std::string board_sim_input_path(const std::string &node) {
    auto m = boardsim::model();
    if (!m)
        return "";
    std::lock_guard<std::mutex> lk(m->mu);
    auto it = m->nodes.find(node);
    return it == m->nodes.end() ? "" : it->second.path;
}
