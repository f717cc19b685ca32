// The remote's release is real silence: frames written at a remote's pace
// in real time, a held key against taps, through the reader's waits.
#include "input.h"
#include "key_recorder.h"
#include "remote.h"

#include "board_sim.h"
#include "framework.h"
#include "framework_root.h"
#include "kit.h"
#include "panel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <linux/input.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Expected lines are compared as whole strings, so key order and spacing here must match the
// recorded text exactly.
std::string ptz(int opid) {
    return R"(msg {"execute":1,"target":{"path":"ptz","group":"control"},"group":"ptz","opt":"control","opid":)" +
           std::to_string(opid) + "}";
}
std::string shown(int flag, int type, int sub) {
    return R"(gui {"group":"osd","opt":"show_operate","data":{"operate_type":)" + std::to_string(type) +
           ",\"add_sub_mode\":" + std::to_string(sub) + ",\"show_flag\":" + std::to_string(flag) +
           ",\"show_duration\":0}}";
}

TEST(RemoteTiming, FramesCloserThanAWaitAreOneHoldAndFartherAreTaps) {
    FrameworkRoot root;
    KeyRecorder rec;
    ASSERT_TRUE(root.set_product(1));
    std::filesystem::create_directories(root.path() + "/sim");
    std::ofstream(root.path() + "/sim/board.json") << "{\"product_id\": 1}";
    ASSERT_EQ(board_sim_start(root.path(), false), 0);
    Framework &fw = root.make_framework(FrameworkSteps{});
    {
        std::lock_guard<std::recursive_mutex> lk(fw.system_lock());
        fw.doc(DOC_SYSTEM)["remote_ctrl"] = {{"switch", 1}, {"addr", 1}};
    }
    ASSERT_EQ(remote_server_init(fw), 0);
    // Scan code 0 is written again until a write returns more than 0, so no timed frame is sent
    // before the board takes input.
    ASSERT_TRUE(e2e::poll_until([] { return board_sim_input_write("event0", {{0, EV_MSC, MSC_SCAN, 0}}) > 0; }, 5000, 10));
    // The up key (zoom in on the cameras) for 2 s, frames `spacing` apart.
    auto hold = [](int spacing_ms) {
        // Each frame sleeps until a time counted from the start, so late wake-ups do not add up
        // and stretch the spacing.
        const auto start = std::chrono::steady_clock::now();
        for (int t = 0; t < 2000; t += spacing_ms) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(t));
            // Stamps are in microseconds: t = 60 gives 10060000. Each call begins again at
            // 10000000, so the second burst's stamps step back.
            board_sim_input_write("event0", {{int64_t(10000 + t) * 1000, EV_MSC, MSC_SCAN, 0x4405},
                                             {int64_t(10000 + t) * 1000, EV_SYN, 0, 0}});
        }
    };
    // Gathers lines until at least n have come or 5 s pass; a short result then fails the caller's
    // comparison, and extra lines in the last batch are kept.
    auto taken = [&](size_t n) {
        Lines out;
        e2e::poll_until(
            [&] {
                for (auto &l : rec.take())
                    out.push_back(l);
                return out.size() >= n;
            },
            5000, 5);
        return out;
    };
    hold(60);
    // 34 frames (t = 0 to 1980) must give a single start pair and a single release pair.
    EXPECT_EQ(taken(4), (Lines{shown(1, 8, 1), ptz(14), shown(0, 8, 1), ptz(18)}));
    hold(170);
    const Lines taps = taken(24);
    Lines want;
    // Frames at t = 0, 170, up to 1870 make 12 taps, each giving just the release pair: 24 lines.
    for (int i = 0; i < 12; ++i) {
        want.push_back(shown(0, 8, 1));
        want.push_back(ptz(18));
    }
    EXPECT_EQ(taps, want);
    // The server was given fw, so it exits before the framework is dropped.
    EXPECT_EQ(remote_server_exit(), 0);
    RemoteKeyQueue().clear();
    root.drop_framework();
    board_sim_stop();
}

} // namespace
