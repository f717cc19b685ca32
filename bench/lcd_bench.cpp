// The status LCD driver into the board's LCD model through the board's GPIO
// layer, as the display thread drives it: a full recorder page (clear and
// draw) against the record loop's 200 ms tick, a partial redraw's writes
// against a full one's, and the writes each byte costs against the 27 of
// the serial protocol (chip select twice, register select, 8 x clock low,
// data, clock high).
#include "lcd_display.h"

#include "../vidcore/board/board.h"
#include "board_sim.h"
#include "board_test.h"
#include "global_params.h"
#include "hostroot.h"
#include "product_config.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 9;
constexpr double kTickMs = 200;
constexpr double kPageTarget = 0.5;    // a full page at most half a tick
constexpr double kPartialTarget = 0.4; // a partial redraw at most 0.4 of a full one's writes

long long counter(const char *name) { return board_sim_get("lcd")[name].get<long long>(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

LcdStatusInfo recorder_record() {
    LcdStatusInfo info{};
    info.mode = 2;
    std::strcpy(info.vi_text, "1080p60");
    std::strcpy(info.ip_text, "192.168.1.20");
    info.wifi_switch = info.lan_state = 1;
    info.storage_index = 0;
    info.status_code = 7;
    return info;
}

} // namespace

int main() {
    char tmpl[] = "/tmp/lcdbench.XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string root = tmpl;
    for (const char *d : {"/mnt", "/mnt/hardware", "/sim", "/sys"})
        mkdir((root + d).c_str(), 0755);
    std::ofstream(root + "/mnt/hardware/hardware.json") << R"({"product_id": 19})";
    fs_root_set(root);
    if (board_sim_start(root, false) != 0)
        return 1;
    static ProductConfig cfg(19, "");
    gpio_table_init();
    board_gpio_init(19, &cfg);
    GlobalParams gp;
    global_params_image_init(&gp);
    gp.product_id = 19;
    gp.storage[0].status = 1;
    gp.storage[0].free_mb = 100u << 10;
    global_params_set(&gp, GP_ALL);
    if (lcd_start_init() != 0 || !board_sim_get("lcd").value("fitted", false)) {
        std::fprintf(stderr, "lcd_bench: no LCD lines or model\n");
        return 1;
    }

    const LcdStatusInfo info = recorder_record();
    std::vector<double> page_ms, full_writes, partial_writes, per_byte;
    for (int r = 0; r < kRounds; ++r) {
        const long long w0 = counter("writes"), b0 = counter("bytes");
        const auto t0 = Clock::now();
        lcd_clear();
        lcd_draw_recorder_page(&info, 1, 0);
        page_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        const long long w1 = counter("writes");
        lcd_draw_recorder_page(&info, 1, 1);
        const long long w2 = counter("writes"), b2 = counter("bytes");
        full_writes.push_back(double(w1 - w0));
        partial_writes.push_back(double(w2 - w1));
        per_byte.push_back(double((w2 - w0)) / double(b2 - b0));
    }
    const double page = median(page_ms), full = median(full_writes), partial = median(partial_writes);
    const double byte_ratio = median(per_byte) / 27.0;
    std::printf("full recorder page: %.1f ms (median of %d), tick %.0f ms, ratio %.3f (target <= %.1f) %s\n", page,
                kRounds, kTickMs, page / kTickMs, kPageTarget, page / kTickMs <= kPageTarget ? "ok" : "MISSED");
    std::printf("partial redraw: %.0f writes against a full one's %.0f, ratio %.3f (target <= %.1f) %s\n", partial,
                full, partial / full, kPartialTarget, partial / full <= kPartialTarget ? "ok" : "MISSED");
    std::printf("writes per byte: %.3f against 27, ratio %.3f (target 1) %s\n", median(per_byte), byte_ratio,
                byte_ratio == 1.0 ? "ok" : "MISSED");

    board_lines_reset_for_test();
    gpio_table_deinit();
    board_sim_stop();
    fs_root_set("");
    std::string cmd = "rm -rf " + root; // our own mkdtemp folder
    if (std::system(cmd.c_str()) != 0) {
    }
    return 0;
}
