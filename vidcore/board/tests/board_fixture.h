// A simulated board on a private root for each board driver test, and the
// trace helpers the tests read it with.
#pragma once

#include "board.h"
#include "board_access.h"
#include "board_sim.h"
#include "board_test.h"
#include "global_params.h"
#include "hostroot.h"
#include "product_config.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

using Strings = std::vector<std::string>;

// The words of a text ("1 0 1" -> {"1", "0", "1"}): how the tests write
// the expected trace values of a case.
inline Strings split(const std::string &s) {
    Strings out;
    std::istringstream in(s);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

class BoardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/bl.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        for (const char *d : {"/tmp", "/mnt", "/dev", "/sys"})
            std::filesystem::create_directories(root_ + d);
        fs_root_set(root_);
        ASSERT_EQ(board_sim_start(root_, false), 0);
        gpio_table_init();
        board_sim_trace_clear();
    }
    void TearDown() override {
        // Every descriptor into the board is closed while the board still
        // answers, so nothing of this test reaches the next one.
        pwm_registry_reset_for_test();
        board_lines_reset_for_test();
        gpio_table_deinit();
        board_sim_stop();
        fs_root_set("");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // The model's writes since the last clear, as "key=value".
    static std::vector<std::string> writes(const std::string &model) {
        std::vector<std::string> out;
        for (const auto &e : board_sim_trace(model))
            out.push_back(e.key + "=" + e.value);
        return out;
    }
    // Only the GPIO value writes, as "<line>=<value>".
    static std::vector<std::string> value_writes() {
        std::vector<std::string> out;
        for (const auto &e : board_sim_trace("gpio")) {
            const std::string suffix = "/value";
            if (e.key.size() > suffix.size() + 4 && e.key.compare(0, 4, "gpio") == 0 &&
                e.key.compare(e.key.size() - suffix.size(), suffix.size(), suffix) == 0)
                out.push_back(e.key.substr(4, e.key.size() - 4 - suffix.size()) + "=" + e.value);
        }
        return out;
    }
    std::string file(const std::string &device_path) const { return root_ + device_path; }
    // Puts product `id` on the board: its lines set up as at start-up and
    // its id in the global parameters.
    static void put_product(int id, ProductConfig *cfg) {
        board_lines_reset_for_test();
        cfg->product_id = id;
        board_gpio_init(id, cfg);
        GlobalParams gp{};
        global_params_get(&gp);
        gp.product_id = id;
        global_params_set(&gp, GP_PRODUCT_ID);
    }

    std::string root_;
};
