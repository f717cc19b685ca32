// Panel keys on the simulated board's key nodes: the time from a record
// written to a node to the message the panel key handler hands to the
// message hook, p50 and p99 over a run of keys, against the handler's idle
// wait that bounds it (100 ms on product 2, 10 ms on product 20); and the
// processor share of an idle reader holding 16 key-board nodes; and on
// product 24 a front key to the OLED's changed pixels against that wait plus
// the menu's own key-to-pixels time (the key handed to it directly).
// --keys N sets the runs (1000; the OLED runs a fifth of it).
#include "board.h"
#include "board_io.h"
#include "board_sim.h"
#include "framework.h"
#include "global_params.h"
#include "hostroot.h"
#include "key_rules.h"
#include "message_hook.h"
#include "panel.h"
#include "product_config.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <linux/input.h>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::atomic<int64_t> g_msg_ns{0};
std::atomic<int> g_msgs{0};

int64_t now_ns() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

int hook(Framework &, const std::string &, Json &) {
    g_msg_ns = now_ns();
    ++g_msgs;
    return 0;
}

double process_cpu_s() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double pct(std::vector<double> v, double q) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t i = size_t(q * double(v.size()));
    return v[std::min(i, v.size() - 1)];
}

bool wait_msgs(int n, int timeout_ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (g_msgs.load() < n) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// A device on its own copy of the factory settings and board.
struct Bench {
    std::string root;
    std::unique_ptr<Framework> fw;

    bool start(int product, const std::string &input, bool oled = false) {
        char tmpl[] = "/tmp/keysbench.XXXXXX";
        if (!mkdtemp(tmpl))
            return false;
        root = tmpl;
        std::error_code ec;
        fs::copy(KEYS_BENCH_ROOTFS, root, fs::copy_options::recursive, ec);
        for (const char *d : {"/tmp", "/dev", "/sys", "/sim", "/proc", "/mnt/hardware", "/mnt/apps/fonts"})
            fs::create_directories(root + d, ec);
        if (oled) {
            std::ofstream(root + "/mnt/hardware/hardware.json") << "{\"product_id\": " << product << "}";
            fs::create_symlink(KEYS_BENCH_FONT, root + "/mnt/apps/fonts/unicode_hzk16.dat", ec);
        }
        std::ofstream(root + "/sim/board.json")
            << "{\"product_id\": " << product << ", \"clock\": {\"mode\": \"real\"}" << input << "}";
        const std::string ps = root + "/mnt/appsconfig/config/product_setup.json";
        Json d = Json::parse(std::ifstream(ps), nullptr, false);
        if (!d.is_object())
            return false;
        d["product_id"] = product;
        std::ofstream(ps) << d.dump(4);
        fs_root_set(root);
        if (board_sim_start(root, false) != 0)
            return false;
        fw = std::make_unique<Framework>(root + "/mnt/appsconfig", FrameworkSteps{});
        if (!fw->ok())
            return false;
        board_gpio_init(product, &product_config_init(product));
        if (oled) {
            gpio_table_init();
            if (oed130_server_start(*fw) != 0)
                return false;
            oled_on = true;
        }
        GlobalParams gp;
        global_params_image_init(&gp);
        global_params_get(&gp);
        gp.panel_key_mode = 0;
        gp.panel_base_mode = 0;
        global_params_set(&gp, GP_PANEL_REMOTE);
        message_dispatcher_install(hook);
        return input_reader_start(*fw) == 0;
    }
    // Waits for the reader to hold the node (a record nobody reads is lost).
    static bool reader_on(const std::string &node) {
        for (int i = 0; i < 5000; ++i) {
            if (board_sim_input_write(node, {{0, EV_MSC, MSC_SCAN, 0}}) > 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    bool oled_on = false;
    ~Bench() {
        input_reader_stop();
        if (oled_on)
            oed130_server_stop();
        message_dispatcher_install(nullptr);
        fw.reset();
        board_sim_stop();
        if (!root.empty()) {
            std::error_code ec;
            fs::remove_all(root, ec);
        }
    }
};

void key(const std::string &node, int code, int value) {
    const int64_t t = board_clock_us();
    board_sim_input_write(node, {{t, EV_KEY, uint16_t(code), value}, {t, EV_SYN, SYN_REPORT, 0}});
}

// Press-to-message latencies (ms) of `n` keys; empty on a failure.
std::vector<double> latencies(int product, int code, int n) {
    Bench b;
    if (!b.start(product, "") || !Bench::reader_on("kdb0")) {
        std::fprintf(stderr, "keys_bench: product %d: no reader on kdb0\n", product);
        return {};
    }
    std::vector<double> out;
    for (int i = 0; i < n; ++i) {
        const int before = g_msgs.load();
        const int64_t t0 = now_ns();
        key("kdb0", code, 1);
        if (!wait_msgs(before + 1, 5000)) {
            std::fprintf(stderr, "keys_bench: product %d: key %d gave no message\n", product, i);
            return {};
        }
        out.push_back(double(g_msg_ns.load() - t0) / 1e6);
        // The release: product 20 stops the pan, product 2 sends nothing.
        key("kdb0", code, 0);
        if (product == 20 && !wait_msgs(before + 2, 5000))
            return {};
        // Off the handler's turn, as keys come from a hand.
        std::this_thread::sleep_for(std::chrono::microseconds(997 * (i % 7)));
    }
    return out;
}

std::string pixels() {
    const Json o = board_sim_get("oled");
    return o.is_object() && o.contains("pixels") ? o["pixels"].dump() : std::string();
}

// Until the OLED's pixels differ from `before`: the time (ms) since t0, or
// -1 after 2 s (a key the menu dropped).
double until_changed(const std::string &before, int64_t t0) {
    while (now_ns() - t0 < 2000000000LL) {
        if (pixels() != before)
            return double(now_ns() - t0) / 1e6;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return -1;
}

// Product 24's menu: keys on its front-panel node, or handed to the menu
// directly, to changed pixels; the marker goes down and up the main menu.
bool oled_latencies(int n, std::vector<double> *node, std::vector<double> *direct, int *dropped) {
    Bench b;
    if (!b.start(24, "", true) || !Bench::reader_on("event0")) {
        std::fprintf(stderr, "keys_bench: product 24: no OLED menu or reader on event0\n");
        return false;
    }
    // Opens the main menu (tapped again while the menu still starts).
    for (int i = 0; i < 50; ++i) {
        const std::string before = pixels();
        oed130_handle_key(108);
        if (until_changed(before, now_ns()) >= 0)
            break;
    }
    *dropped = 0;
    for (int i = 0; i < 2 * n; ++i) {
        const int code = i % 2 == 0 ? 103 : 105;
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + i % 7));
        const std::string before = pixels();
        const int64_t t0 = now_ns();
        double ms;
        if (i < n) {
            // A tap: pressed and released 50 ms later by the records' own times.
            const int64_t t = board_clock_us();
            board_sim_input_write("event0", {{t, EV_KEY, uint16_t(code), 1},
                                             {t, EV_SYN, SYN_REPORT, 0},
                                             {t + 50000, EV_KEY, uint16_t(code), 0},
                                             {t + 50000, EV_SYN, SYN_REPORT, 0}});
            ms = until_changed(before, t0);
            if (ms >= 0)
                node->push_back(ms);
        } else {
            oed130_handle_key(code);
            ms = until_changed(before, t0);
            if (ms >= 0)
                direct->push_back(ms);
        }
        if (ms < 0)
            ++*dropped;
    }
    return !node->empty() && !direct->empty();
}

} // namespace

int main(int argc, char **argv) {
    int keys = 1000;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--keys") == 0 && i + 1 < argc)
            keys = std::max(1, std::atoi(argv[++i]));

    int rc = 0;
    std::printf("%-34s %9s %9s %9s %11s\n", "key to message", "p50 ms", "p99 ms", "wait ms", "p99/wait");
    struct Row {
        int product, code;
        double wait_ms;
    } rows[] = {{2, 65, 100}, {20, 47, 10}};
    for (const Row &r : rows) {
        const std::vector<double> l = latencies(r.product, r.code, keys);
        if (l.empty()) {
            rc = 1;
            continue;
        }
        const double p99 = pct(l, 0.99), ratio = p99 / r.wait_ms;
        std::printf("product %-2d (%4d keys)                %9.2f %9.2f %9.0f %11.3f %s\n", r.product, keys,
                    pct(l, 0.5), p99, r.wait_ms, ratio, ratio <= 1.1 ? "ok" : "OVER 1.1");
        if (ratio > 1.1)
            rc = 1;
    }

    {
        std::vector<double> node, direct;
        int dropped = 0;
        const int n = std::max(1, keys / 5);
        if (oled_latencies(n, &node, &direct, &dropped)) {
            const double p99 = pct(node, 0.99), menu = pct(direct, 0.99), ratio = p99 / (100 + menu);
            std::printf("product 24 key to OLED pixels (%d keys): p50 %.2f ms, p99 %.2f ms; the menu alone p99 %.2f ms; "
                        "p99/(100 + menu) %.3f %s (%d dropped)\n",
                        n, pct(node, 0.5), p99, menu, ratio, ratio <= 1.1 ? "ok" : "OVER 1.1", dropped);
            if (ratio > 1.1)
                rc = 1;
        } else {
            std::fprintf(stderr, "keys_bench: product 24: %zu keys on the node and %zu to the menu changed the picture, %d did not\n",
                         node.size(), direct.size(), dropped);
            rc = 1;
        }
    }

    // An idle reader on 16 key-board nodes (product 0 reads kdb0..kdb15).
    {
        std::string input = ", \"input\": [";
        for (int k = 0; k < 16; ++k)
            input += std::string(k ? ", " : "") + "{\"node\": \"kdb" + std::to_string(k) + "\"}";
        input += "]";
        Bench b;
        bool on = b.start(0, input);
        for (int k = 0; on && k < 16; ++k)
            on = Bench::reader_on("kdb" + std::to_string(k));
        if (!on) {
            std::fprintf(stderr, "keys_bench: the 16-node reader did not open its nodes\n");
            return 1;
        }
        const double c0 = process_cpu_s();
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const double cpu = process_cpu_s() - c0;
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        const double share = 100.0 * cpu / wall;
        std::printf("idle reader, 16 nodes: %.4f %% of a core over %.1f s (limit 0.2 %%) %s\n", share, wall,
                    share < 0.2 ? "ok" : "OVER");
        if (share >= 0.2)
            rc = 1;
    }
    return rc;
}
