// The internal PTZ on the simulated mechanics in this process: position
// reads, speed changes, the monitor's position keeping and moves all at
// once. Run under the sanitizers, it shows the PTZ state and ptz_setup
// shared safely; ptz_setup.json stays a whole document throughout.
#include "board.h"
#include "board_sim.h"
#include "framework.h"
#include "framework_root.h"
#include "hostroot.h"
#include "ptz.h"
#include "ptz_internal.h"
#include "time_scale.h"
#include "utils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace {

Json post(Framework &fw, int (*entry)(Framework &, const std::string &, Json &), const Json &body) {
    Json reply = Json::object();
    entry(fw, body.dump(), reply);
    return reply;
}

TEST(PtzRace, ReadsSpeedsMonitorAndMovesAtOnce) {
    FrameworkRoot root;
    mkdir((root.path() + "/sim").c_str(), 0755);
    std::ofstream(root.path() + "/sim/board.json")
        << R"({"ptz_mechanics": true, "lens_id": 0, "pan_max": 36000, "tilt_max": 9000})";
    ASSERT_EQ(board_sim_start(root.path(), false), 0);
    board_sim_clock_scaled(10);
    gpio_table_init();
    ptz_state_reset();
    ptz_seams_reset();
    {
        Framework *fw = &root.make_framework();
        ASSERT_TRUE(fw->ok());
        ASSERT_EQ(ptz_module_init(*fw), 0);
        ASSERT_EQ(fw->ptz_started.load(), 1);

        const std::string path = root.path() + "/mnt/appsconfig/config/ptz_setup.json";
        // The position keeping paces its saves by this clock: ten times the
        // host's, so a second holds five paced saves.
        ptz_seams().time_ms = [] { return get_time_ms() * 10; };
        std::atomic<bool> run{true};
        std::atomic<int> bad_files{0}, reads{0}, bad_replies{0};
        std::vector<std::thread> threads;
        threads.emplace_back([&] {
            while (run) {
                const Json r = post(*fw, ptz_module_getinfo, {{"group", "ptz"}, {"opt", "get_current_info"}});
                if (r.value("status", "") != "00000" || !r.contains("data"))
                    ++bad_replies;
                ++reads;
            }
        });
        threads.emplace_back([&] {
            for (int i = 0; run; ++i) {
                post(*fw, ptz_module_setup,
                     {{"group", "ptz"}, {"opt", "set_pan_speed"}, {"data", {{"pan", 1 + i % 10}, {"save_flag", i % 2}}}});
                sleep_ms(5);
            }
        });
        threads.emplace_back([&] {
            while (run) {
                save_ptz_current_info(*fw);
                digital_zoom_update(*fw);
                sleep_ms(20);
            }
        });
        threads.emplace_back([&] {
            const int moves[] = {2, 4, 8, 10, 31, 34, 14, 16};
            for (int i = 0; run; ++i) {
                post(*fw, ptz_module_control, {{"group", "ptz"}, {"opt", "control"}, {"opid", moves[i % 8]}});
                sleep_ms(60);
                post(*fw, ptz_module_control, {{"group", "ptz"}, {"opt", "control"}, {"opid", 43}});
            }
        });
        threads.emplace_back([&] {
            while (run) {
                std::ifstream in(path);
                const Json d = Json::parse(in, nullptr, false);
                if (!d.is_object() || !d.contains("current_info"))
                    ++bad_files;
                sleep_ms(3);
            }
        });
        // Long enough for several paced saves, and until the reader got
        // its turns (a slow build takes longer for them).
        sleep_ms(1000);
        for (int waited = 0; reads.load() <= 10 && waited < e2e::scaled_ms(60000); waited += 50)
            sleep_ms(50);
        run = false;
        for (auto &t : threads)
            t.join();
        EXPECT_EQ(bad_files.load(), 0);
        EXPECT_EQ(bad_replies.load(), 0);
        EXPECT_GT(reads.load(), 10);

        ptz_seams().sleep_ms = [](int) {};
        EXPECT_EQ(ptz_module_release(*fw), 0);
        ptz_seams_reset();
        Json d;
        ASSERT_EQ(load_json_file(path, d), 0);
        EXPECT_TRUE(d["current_info"].contains("pan"));
    }
    root.drop_framework();
    gpio_table_deinit();
    board_sim_stop();
    ptz_state_reset();
}

// A board whose mechanics never report home: the start gives up after its
// bound, stops the driver (also in the middle of its search for home) and
// goes on; nothing of the PTZ answers as running afterwards.
TEST(PtzStart, DriverThatNeverHomesIsGivenUp) {
    FrameworkRoot root;
    mkdir((root.path() + "/sim").c_str(), 0755);
    std::ofstream(root.path() + "/sim/board.json") << R"({"ptz_mechanics": false})";
    ASSERT_EQ(board_sim_start(root.path(), false), 0);
    gpio_table_init();
    ptz_state_reset();
    ptz_seams_reset();
    {
        Framework *fw = &root.make_framework();
        ASSERT_TRUE(fw->ok());
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_NE(ptz_module_init(*fw), 0);
        const auto took = std::chrono::steady_clock::now() - t0;
        // Ten seconds of probes, then the stop: not the minutes a search over
        // the whole axis would take.
        EXPECT_LT(took, std::chrono::milliseconds(e2e::scaled_ms(30000)));
        EXPECT_EQ(fw->ptz_started.load(), 0);
        EXPECT_EQ(ptz_context_of(*fw), nullptr);
        EXPECT_EQ(ptz_module_release(*fw), -1);
    }
    root.drop_framework();
    gpio_table_deinit();
    board_sim_stop();
    ptz_state_reset();
}

} // namespace
