// What the status LCD tests share: one host root with the settings and the
// simulated board (its LCD model on the default lines) for the whole
// program, since the GPIO table keeps the LCD's descriptors for the life of
// the process; a Framework without steps for the builders; the manual
// board clock; scripted neighbours; and a reader that turns the model's
// memory back into text by the glyph tables.
#pragma once

#include "lcd_display.h"
#include "lcd_font.h"
#include "lcd_peers.h"
#include "lcd_server.h"
#include "lcd_test.h"

#include "../../board/board.h"
#include "board_io.h"
#include "board_sim.h"
#include "board_test.h"
#include "board_time.h"
#include "framework_root.h"
#include "global_params.h"
#include "product_config.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace lcd_test {

using Pages = std::vector<uint8_t>; // 4 x 192

inline FrameworkRoot *&root() {
    static FrameworkRoot *r = nullptr;
    return r;
}

inline ProductConfig &config() {
    static ProductConfig c(2, "");
    return c;
}

class LcdEnv : public ::testing::Environment {
  public:
    void SetUp() override {
        root() = new FrameworkRoot();
        ASSERT_TRUE(root()->set_product(2));
        std::filesystem::create_directories(root()->path() + "/sim");
        std::ofstream(root()->path() + "/sim/board.json") << R"({"chips": [{"type": "status_lcd"}]})";
        ASSERT_EQ(board_sim_start(root()->path(), false), 0);
        gpio_table_init();
        board_gpio_init(2, &config());
        ASSERT_EQ(lcd_start_init(), 0);
        Framework &fw = root()->make_framework(FrameworkSteps{});
        ASSERT_TRUE(fw.ok());
        lcd_set_product_config(&config());
        lcd_set_framework(&fw);
    }
    void TearDown() override {
        lcd_stop();
        root()->drop_framework();
        lcd_close_for_test();
        board_lines_reset_for_test();
        gpio_table_deinit();
        board_sim_stop();
        delete root();
        root() = nullptr;
    }
};

inline Framework &fw() { return *root()->framework(); }

inline nlohmann::json lcd() { return board_sim_get("lcd"); }
inline long long counter(const char *name) { return lcd()[name].get<long long>(); }

inline Pages hex_pages(const std::string &hex) {
    Pages p;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        p.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return p;
}
inline Pages pages() { return hex_pages(lcd()["pages"].get<std::string>()); }

// The symbols read back as the characters that draw them in texts; the
// icons without one as their codes.
inline std::string small_char(int code) {
    switch (code) {
    case 127: return "^";
    case 128: return "<";
    case 129: return ">";
    case 136: return "@";
    case 137: return "[";
    case 138: return "]";
    case 139: return "{";
    case 140: return "}";
    default: return std::string(1, char(code));
    }
}

// The 5x8 text of a page from `column` on, read as the driver draws it
// (pitch 6, 5 after the left half of an icon); an unknown glyph ends it.
inline std::string small_text(const Pages &p, int page, int column = 0, bool symbols = true) {
    std::string out;
    while (column + 5 <= 192) {
        const uint8_t *at = &p[size_t(page) * 192 + size_t(column)];
        int found = -1;
        for (int i = 0; i < 113 && found < 0; ++i) {
            if (!symbols && i > 93)
                break;
            if (std::memcmp(at, lcd_font_5x8[i], 5) == 0)
                found = i + 32;
        }
        if (found < 0)
            break;
        out += symbols ? small_char(found) : std::string(1, char(found));
        const bool joins = found == 130 || found == 132 || found == 134 || found == 137 || found == 139;
        column += joins ? 5 : 6;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// The 8x16 text on pages `page` and `page` + 1 from `column` on.
inline std::string large_text(const Pages &p, int page, int column) {
    static const char kSym[] = "<>[]{}+=^&";
    std::string out;
    for (; column + 8 <= 192; column += 8) {
        int found = -1;
        for (int i = 0; i < 105 && found < 0; ++i)
            if (std::memcmp(&p[size_t(page) * 192 + size_t(column)], lcd_font_8x16[i], 8) == 0 &&
                std::memcmp(&p[size_t(page + 1) * 192 + size_t(column)], lcd_font_8x16[i] + 8, 8) == 0)
                found = i;
        if (found < 0)
            break;
        out += found < 95 ? char(found + 32) : kSym[found - 95];
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// The 8x16 text of two pages wherever on the line it starts.
inline std::string large_text_anywhere(const Pages &p, int page) {
    std::string best;
    for (int offset = 0; offset < 8; ++offset) {
        std::string t = large_text(p, page, offset);
        size_t first = t.find_first_not_of(' ');
        t = first == std::string::npos ? "" : t.substr(first);
        if (t.size() > best.size())
            best = t;
    }
    return best;
}

inline std::string trim(std::string s) {
    while (!s.empty() && s.front() == ' ')
        s.erase(s.begin());
    return s;
}

inline void gp_edit(const std::function<void(GlobalParams &)> &fn) {
    GlobalParams g;
    global_params_get(&g);
    fn(g);
    global_params_set(&g, GP_ALL);
}

// Runs fn while board time moves on in steps, until fn returns (or, with
// `step_while`, while that holds).
inline void on_board_time(const std::function<void()> &fn, int step_ms = 10,
                          std::function<bool()> step_while = nullptr) {
    test_support::run_on_board_time(fn, {step_ms, 0, std::move(step_while)});
}

// Lets the model's quiet time pass, then keeps its picture for a person:
// <build>/artifacts/lcd/<name>.png.
inline void keep_picture(const std::string &name) {
    board_sim_clock_advance_ms(100);
    const nlohmann::json j = lcd();
    const std::string dir = std::string(VIDCORE_BINARY_DIR) + "/artifacts/lcd";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::filesystem::copy_file(j["png"].get<std::string>(), dir + "/" + name + ".png",
                               std::filesystem::copy_options::overwrite_existing, ec);
}

// Scripted neighbours, set per case.
struct Script {
    static Script &now() {
        static Script s;
        return s;
    }
    std::vector<std::string> asked_urls;
    std::map<std::string, int> url_state;
    Json record_tasks = Json::array();
    Json patient = Json::object();
    int player_status = 0, player_type = 0, bandwidth = 0, tally = 0, osd = 0;
    int photos = 0, videos = 0;
    std::string ndi_source;
    float cpu = 45.5f;
    unsigned long free_ram = 300ul << 20;

    static void install() {
        now() = Script();
        LcdHooks &p = lcd_hooks();
        p.srt_send_get_status_by_url = [](const char *url) { return ask(url); };
        p.rtmp_pusher_get_status_by_url = [](const char *url) { return ask(url); };
        p.srtcore_caller_push_get_status = [] { return ask("caller"); };
        p.srtcore_rendezvous_send_get_status = [] { return ask("rendezvous"); };
        p.ndi_get_tally_state = [] { return now().tally; };
        p.ndi_pull_get_source_name = [](int) { return now().ndi_source.c_str(); };
        p.Record_get_status_json = [](int) { return now().record_tasks; };
        p.Patient_get_current = [](int) { return now().patient; };
        p.count_media_files = [](const std::string &, int *ph, int *vi) {
            *ph = now().photos;
            *vi = now().videos;
        };
        p.MediaPlayer_GetStatus = [](int) { return now().player_status; };
        p.MediaPlayer_GetBandwidth = [](int) { return now().bandwidth; };
        p.MediaPlayer_GetMediaType = [](int) { return now().player_type; };
        LcdSeams &s = lcd_seams();
        s.get_cpu_temp = [] { return now().cpu; };
        s.ui_get_osd_state = [] { return now().osd; };
        s.get_free_ram = [] { return now().free_ram; };
    }
    static int ask(const std::string &url) {
        now().asked_urls.push_back(url);
        auto it = now().url_state.find(url);
        return it == now().url_state.end() ? 0 : it->second;
    }
};

// Every test starts on the manual clock with a clear screen, cleared
// GlobalParams, scripted neighbours and the encoder page's alternation at 0.
class LcdTest : public ::testing::Test {
  protected:
    void SetUp() override {
        board_sim_clock_manual();
        lcd_stop();
        Script::install();
        lcd_pages_reset_for_test();
        GlobalParams clear;
        global_params_image_init(&clear);
        global_params_set(&clear, GP_CLEAR);
        gp_edit([](GlobalParams &g) {
            g.product_id = 2;
            g.mpp_running = 1;
        });
        lcd_clear();
    }
    void TearDown() override {
        lcd_stop();
        lcd_hooks_table().reset();
        lcd_seams_table().reset();
        board_sim_clock_real();
    }
    // Edits a settings document in the Framework.
    void doc(DocId id, const std::function<void(Json &)> &fn) {
        std::lock_guard<std::recursive_mutex> lk(fw().document(id).guard);
        fn(fw().doc(id));
    }
};

} // namespace lcd_test
