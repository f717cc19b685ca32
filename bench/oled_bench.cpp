// The front-panel OLED into the board's OLED model: the host CPU a full
// screen of four mixed rows and a single text row take to compose and send,
// against the wire time of their transfers at the panel's 1 MHz (8 x 131
// and 2 x 131 one-byte transfers), and all data-manager views once against
// the menu's 2 s refresh. --png PATH keeps the screen's picture.
#include "oed130_data.h"
#include "oed130_ui.h"

#include "../vidcore/board/board.h"
#include "board_sim.h"
#include "framework.h"
#include "hostroot.h"
#include "product_config.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// With 15 samples the median is the eighth smallest, so one or two disturbed rounds do not move
// the result.
constexpr int kRounds = 15;
// Largest share of the wire time the CPU may use: 0.2 of 8.384 ms is about 1.68 ms for the full
// screen, and 0.2 of 2.096 ms about 0.42 ms for a text row.
constexpr double kWireTarget = 0.2;
constexpr double kViewTarget = 0.01;
constexpr double kRefreshMs = 2000;

// Counts the calling thread alone. Time asleep or work done on other threads is left out, so only
// differences taken on one thread mean anything.
double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Taken by value so that sorting leaves the caller's samples in order. An even count gives the
// upper of the two middle values, and no samples give 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Wire time of n one-byte transfers at 1 MHz, ms.
double wire_ms(int transfers) { return transfers * 8 / 1000.0; }

} // namespace

int main(int argc, char **argv) {
    std::string png;
    // A --png with no path after it is ignored, as is any other argument; with several, the last
    // path wins.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc)
            png = argv[++i];

    // Must be a writable array, because mkdtemp replaces the X's in place with the name it made.
    char tmpl[] = "/tmp/oledbench.XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string root = tmpl;
    namespace fs = std::filesystem;
    // With an error_code the filesystem calls do not throw. Each call overwrites it, so it only
    // tells about the latest one.
    std::error_code ec;
    fs::copy(OLED_BENCH_ROOTFS, root, fs::copy_options::recursive, ec);
    for (const char *d : {"/tmp", "/dev", "/sys", "/sim", "/mnt/hardware", "/mnt/apps/fonts"})
        fs::create_directories(root + d, ec);
    fs::create_symlink(OLED_BENCH_FONT, root + "/mnt/apps/fonts/unicode_hzk16.dat", ec);
    std::ofstream(root + "/mnt/hardware/hardware.json") << R"({"product_id": 24})";
    // The root is set before the board model and the GPIO table start, and is reset only after
    // both have stopped.
    fs_root_set(root);
    if (board_sim_start(root, false) != 0)
        return 1;
    gpio_table_init();

    int rc = 0;
    {
        // The inner scope destroys the screen, framework and view data before the GPIO table, the
        // model and the temporary tree go.
        Oed130Ui ui;
        if (ui.init() != 0 || !board_sim_get("oled").value("fitted", false)) {
            std::fprintf(stderr, "oled_bench: no OLED model or driver\n");
            return 1;
        }
        // The rows mix plain ASCII with two-byte and three-byte UTF-8 characters. A hex escape
        // swallows every hex digit after it, so text starting with a to f right after one needs a
        // split literal.
        const char *labels[4] = {"Bitrate", "\xC3\x84nderung", "\xE4\xB8\xAD\xE6\x96\x87\xE2\x84\x83",
                                 "A rather long label"};
        const char *values[4] = {"8000", "\xEF\xBC\xA1", "75\xE2\x84\x83", "on"};
        std::vector<double> screen, row;
        for (int r = 0; r < kRounds; ++r) {
            double t0 = thread_cpu_ms();
            ui.draw_rows(labels, values, 4, 2, 8);
            screen.push_back(thread_cpu_ms() - t0);
            t0 = thread_cpu_ms();
            // The row moves with the round, 0 to 3 and round again, and the next round's full draw
            // replaces it.
            ui.draw_text_row(r % 4, "Volume", "100%", 4, 2, 8);
            row.push_back(thread_cpu_ms() - t0);
        }
        // The last round (14 % 4) left "Volume" in row 2; drawing the four rows again puts the
        // mixed screen back for the kept picture.
        ui.draw_rows(labels, values, 4, 2, 8);
        const double s = median(screen), w = median(row);
        const double sr = s / wire_ms(8 * 131), wr = w / wire_ms(2 * 131);
        std::printf("full screen: %.3f ms CPU against %.3f ms on the wire, ratio %.3f (target <= %.1f) %s\n", s,
                    wire_ms(8 * 131), sr, kWireTarget, sr <= kWireTarget ? "ok" : "MISSED");
        std::printf("text row: %.3f ms CPU against %.3f ms on the wire, ratio %.3f (target <= %.1f) %s\n", w,
                    wire_ms(2 * 131), wr, kWireTarget, wr <= kWireTarget ? "ok" : "MISSED");

        Framework fw(root + "/mnt/appsconfig", FrameworkSteps{});
        ProductConfig cfg(24, "");
        Oed130DataManager dm;
        MenuData data;
        std::vector<double> views;
        for (int r = 0; r < kRounds; ++r) {
            // One sample spans all ten views, so the median is that of whole passes and not a sum
            // of medians.
            const double t0 = thread_cpu_ms();
            system_view(&dm, data, &fw, &cfg);
            network_view(&dm, data, &fw, &cfg);
            storage_view(&dm, data, &fw, &cfg);
            encode_view(&dm, data, &fw, &cfg);
            video_output_view(&dm, data, &fw, &cfg);
            audio_view(&dm, data, &fw, &cfg);
            publish_view(&dm, data, &fw, &cfg);
            osd_layout_view(&dm, data, &fw, &cfg);
            record_info_view(&dm, data, &fw, &cfg);
            streamplay_view(&dm, data, &fw, &cfg);
            views.push_back(thread_cpu_ms() - t0);
        }
        // Views that find no settings have little to do, so their time would say little. This only
        // warns; the exit code stays as it is.
        if (fw.copy_of(DOC_VIDEO).empty() || dm.encoders.empty())
            std::fprintf(stderr, "oled_bench: the views found no settings\n");
        const double v = median(views), vr = v / kRefreshMs;
        std::printf("all views once: %.3f ms CPU against the %.0f ms refresh, ratio %.6f (target <= %.2f) %s\n", v,
                    kRefreshMs, vr, kViewTarget, vr <= kViewTarget ? "ok" : "MISSED");
        // Exit code 2 means a missed target, while 1 is kept for a setup that failed.
        if (sr > kWireTarget || wr > kWireTarget || vr > kViewTarget)
            rc = 2;

        if (!png.empty()) {
            // The model writes its picture after 100 ms of quiet board time.
            for (int i = 0; i < 100 && board_sim_get("oled")["pictures"].empty(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Longer than the 100 ms of quiet, so a picture of the last draw can be written before
            // the copy.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            board_sim_get("oled");
            fs::copy_file(root + "/sim/oled.png", png, fs::copy_options::overwrite_existing, ec);
            std::printf("screen kept as %s%s\n", png.c_str(), ec ? " (failed)" : "");
        }
        ui.release();
    }
    gpio_table_deinit();
    board_sim_stop();
    fs_root_set("");
    fs::remove_all(root, ec);
    return rc;
}
