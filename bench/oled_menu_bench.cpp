// The front-panel OLED menu on the board's OLED model: the time from
// oed130_handle_key to the changed pixels in the model, p50 and p99 over
// 1000 keys, for a marker move, an edit step and a scroll, each against the
// wire time of the key's own transfers at the panel's 1 MHz; and one refresh
// pass (every view and the status page) against its 2 s period.
#include "oed130_server.h"
#include "panel.h"

#include "../vidcore/board/board.h"
#include "bench_util.h"
#include "board_sim.h"
#include "framework.h"
#include "hostroot.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int kKeys = 1000;
constexpr double kWireTarget = 0.5;
constexpr double kRefreshTarget = 0.02;
constexpr double kRefreshMs = 2000;
constexpr int kPasses = 15;

double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The bytes sent over the panel's bus since the trace was cleared.
size_t spi_bytes() {
    size_t n = 0;
    for (const BoardTraceEntry &e : board_sim_trace("spi2.0")) {
        const size_t at = e.value.find("tx=");
        if (e.key == "xfer" && at != std::string::npos)
            n += (e.value.size() - at - 3) / 2;
    }
    return n;
}

// keys[i % n] pressed kKeys times; prints the row, false when it misses.
bool key_row(const char *what, const std::vector<int> &keys) {
    std::vector<double> took, wire;
    for (int i = 0; i < kKeys; ++i) {
        board_sim_trace_clear();
        const auto t0 = std::chrono::steady_clock::now();
        oed130_handle_key(keys[size_t(i) % keys.size()]);
        const auto t1 = std::chrono::steady_clock::now();
        took.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        wire.push_back(double(spi_bytes()) * 8 / 1000.0); // ms at 1 MHz
    }
    const double p50 = bench::percentile(took, 0.5), p99 = bench::percentile(took, 0.99);
    const double w = bench::median(wire);
    const double ratio = w > 0 ? p99 / w : 0;
    const bool ok = w > 0 && ratio <= kWireTarget;
    std::printf("%-12s p50 %.3f ms, p99 %.3f ms against %.3f ms on the wire, p99 ratio %.3f (target <= %.1f) %s\n",
                what, p50, p99, w, ratio, kWireTarget, ok ? "ok" : "MISSED");
    return ok;
}

} // namespace

int main() {
    char tmpl[] = "/tmp/oledmenubench.XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string root = tmpl;
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::copy(OLED_BENCH_ROOTFS, root, fs::copy_options::recursive, ec);
    for (const char *d : {"/tmp", "/dev", "/sys", "/sim", "/mnt/hardware", "/mnt/apps/fonts"})
        fs::create_directories(root + d, ec);
    fs::create_symlink(OLED_BENCH_FONT, root + "/mnt/apps/fonts/unicode_hzk16.dat", ec);
    std::ofstream(root + "/mnt/hardware/hardware.json") << R"({"product_id": 24})";
    fs_root_set(root);
    if (board_sim_start(root, false) != 0)
        return 1;
    gpio_table_init();

    int rc = 0;
    {
        Framework fw(root + "/mnt/appsconfig", FrameworkSteps{});
        if (oed130_server_start(fw) != 0 || !board_sim_get("oled").value("fitted", false)) {
            std::fprintf(stderr, "oled_menu_bench: the menu did not start on the OLED model\n");
            return 1;
        }
        bool ok = true;
        // Main menu, rows 0 and 1: the marker alone moves.
        oed130_handle_key(108);
        ok &= key_row("marker move", {103, 105});
        // From the first item up to the last and back: the window moves and
        // the page is drawn whole.
        ok &= key_row("scroll", {105, 103});
        // System page, brightness in edit mode: its row is drawn again.
        oed130_handle_key(105);
        oed130_handle_key(108);
        for (int i = 0; i < 3; ++i)
            oed130_handle_key(103);
        oed130_handle_key(108);
        ok &= key_row("edit step", {103, 105});
        oed130_handle_key(106);
        oed130_handle_key(306);

        Oed130Server &s = oed130_server();
        std::vector<double> passes;
        for (int i = 0; i < kPasses; ++i) {
            std::lock_guard<std::recursive_mutex> lk(s.mutex);
            const double t0 = thread_cpu_ms();
            s.refresh_pass();
            passes.push_back(thread_cpu_ms() - t0);
        }
        const double p = bench::median(passes), pr = p / kRefreshMs;
        std::printf("refresh pass %.3f ms CPU against the %.0f ms period, ratio %.4f (target <= %.2f) %s\n", p,
                    kRefreshMs, pr, kRefreshTarget, pr <= kRefreshTarget ? "ok" : "MISSED");
        ok &= pr <= kRefreshTarget;
        if (!ok)
            rc = 2;
        oed130_server_stop();
    }
    gpio_table_deinit();
    board_sim_stop();
    fs_root_set("");
    fs::remove_all(root, ec);
    return rc;
}
