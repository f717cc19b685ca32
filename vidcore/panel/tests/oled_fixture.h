// The front-panel OLED tests' board: a private root with product 24, its
// OLED model on SPI 2.0 and the manual board clock, and readers of what the
// model shows and what went over the bus.
#pragma once

#include "oed130_driver.h"
#include "oed130_font.h"

#include "../../board/board.h"
#include "board_sim.h"
#include "board_time.h"
#include "hostroot.h"

#include <SDL2/SDL_surface.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace oled_test {

using Bytes = std::vector<uint8_t>;

inline Bytes unhex(const std::string &hex) {
    Bytes b;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        b.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return b;
}

inline nlohmann::json oled() { return board_sim_get("oled"); }
// What the glass shows: 8 pages of 128 columns.
inline Bytes shown() { return unhex(oled()["pages"].get<std::string>()); }
inline Bytes ram() { return unhex(oled()["ram"].get<std::string>()); }
inline long long count(const char *key) { return oled()[key].get<long long>(); }

// The ASCII text of a 16-pixel text row read back from the shown pages by
// the ASC16 cells, 8 columns each, from column x on: "?" for a cell that is
// no glyph, spaces at either end dropped.
inline std::string row_text(const Bytes &pages, int row, int x = 0) {
    std::string out;
    for (; x + 8 <= 128; x += 8) {
        char found = '?';
        for (int i = 0; i < 96 && found == '?'; ++i) {
            bool same = true;
            for (int c = 0; c < 8 && same; ++c)
                same = pages[size_t(2 * row * 128 + x + c)] == oed130_asc16[i][c] &&
                       pages[size_t((2 * row + 1) * 128 + x + c)] == oed130_asc16[i][8 + c];
            if (same)
                found = char(32 + i);
        }
        out += found;
    }
    const size_t a = out.find_first_not_of(' '), b = out.find_last_not_of(' ');
    return a == std::string::npos ? "" : out.substr(a, b - a + 1);
}

// Runs fn while board time moves on whenever a thread sleeps on it.
inline void run_on_board_time(const std::function<void()> &fn) { test_support::run_on_board_time(fn); }

template <typename Driver> class OledBoard : public ::testing::Test {
  protected:
    void SetUp() override { boot(R"({"clock": {"mode": "manual"}})"); }
    void TearDown() override {
        drv.reset();
        gpio_table_deinit();
        board_sim_stop();
        fs_root_set("");
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    void boot(const std::string &board_json) {
        char tmpl[] = "/tmp/od.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        for (const char *d : {"/tmp", "/dev", "/sys", "/sim", "/mnt/hardware"})
            std::filesystem::create_directories(root + d);
        std::ofstream(root + "/mnt/hardware/hardware.json") << R"({"product_id": 24})";
        std::ofstream(root + "/sim/board.json") << board_json;
        fs_root_set(root);
        ASSERT_EQ(board_sim_start(root, false), 0);
        gpio_table_init();
        board_sim_trace_clear();
        drv = std::make_unique<Driver>();
    }
    static void on_board_time(const std::function<void()> &fn) { run_on_board_time(fn); }
    void bring_up() {
        int rc = 1;
        on_board_time([&] { rc = drv->init(); });
        ASSERT_EQ(rc, 0);
        board_sim_trace_clear();
    }
    // The SPI transfers since the last trace clear (not the set-up writes).
    static std::vector<BoardTraceEntry> xfers() {
        std::vector<BoardTraceEntry> out;
        for (auto &e : board_sim_trace("spi2.0"))
            if (e.key == "xfer")
                out.push_back(e);
        return out;
    }
    // Their bytes.
    static Bytes sent() {
        Bytes out;
        for (const auto &e : xfers()) {
            const size_t at = e.value.find("tx=");
            const Bytes b = unhex(e.value.substr(at + 3));
            out.insert(out.end(), b.begin(), b.end());
        }
        return out;
    }
    static SDL_Surface *surface(int w, int h) {
        SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 8, SDL_PIXELFORMAT_INDEX8);
        EXPECT_NE(s, nullptr);
        SDL_FillRect(s, nullptr, 0);
        return s;
    }
    static void put(SDL_Surface *s, int x, int y, uint8_t v) {
        static_cast<uint8_t *>(s->pixels)[y * s->pitch + x] = v;
    }

    std::string root;
    std::unique_ptr<Driver> drv;
};

} // namespace oled_test
