// The IR remote side on the simulated board: frames on the receiver's node
// reaching the message hook, the switch, a missing receiver, and a stop
// through the API while the handler waits for the system guard.
#include "input.h"
#include "key_recorder.h"
#include "remote.h"

#include "board_io.h"
#include "board_sim.h"
#include "framework.h"
#include "framework_root.h"
#include "kit.h"
#include "panel.h"
#include "product_config.h"
#include "system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <linux/input.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using e2e::poll_until;
using Lines = std::vector<std::string>;

std::string reader_ptz(int opid, bool execute) {
    return std::string("msg {") + (execute ? "\"execute\":1," : "") +
           R"("target":{"path":"ptz","group":"control"},"group":"ptz","opt":"control","opid":)" + std::to_string(opid) +
           "}";
}

class RemoteReaderTest : public ::testing::Test {
  protected:
    void SetUp() override { peers = system_hooks(); }
    void TearDown() override {
        remote_server_exit();
        system_hooks() = peers;
        message_dispatcher_install(nullptr);
        RemoteKeyQueue().clear();
        root.drop_framework();
        board_sim_stop();
        ui_set_osd_state(0);
    }
    Framework &start(int product, int remote_switch = 1) {
        EXPECT_TRUE(root.set_product(product));
        std::filesystem::create_directories(root.path() + "/sim");
        std::ofstream(root.path() + "/sim/board.json") << "{\"product_id\": " << product << "}";
        board_sim_stop();
        EXPECT_EQ(board_sim_start(root.path(), false), 0);
        fw = &root.make_framework(FrameworkSteps{});
        std::lock_guard<std::recursive_mutex> lk(fw->system_lock());
        fw->doc(DOC_SYSTEM)["remote_ctrl"] = {{"switch", remote_switch}, {"addr", 1}, {"addr_list", {1, 2, 3, 4}}};
        return *fw;
    }
    static bool reader_on() {
        return poll_until([] { return board_sim_input_write("event0", {{0, EV_MSC, MSC_SCAN, 0}}) > 0; }, 5000, 10);
    }
    // A key held with frames 108 ms apart, written at once.
    static int frames(int scan, int n, int64_t t0_us) {
        std::vector<BoardInputEvent> ev;
        for (int i = 0; i < n; ++i) {
            ev.push_back({t0_us + i * 108000, EV_MSC, MSC_SCAN, scan});
            ev.push_back({t0_us + i * 108000, EV_SYN, 0, 0});
        }
        return board_sim_input_write("event0", ev);
    }
    Lines recorded(size_t n) {
        Lines out;
        poll_until(
            [&] {
                for (auto &l : rec.take())
                    out.push_back(l);
                return out.size() >= n;
            },
            5000, 5);
        return out;
    }
    int api_switch(int on) {
        Json reply = Json::object();
        return system_setup(*fw,
                            R"({"group":"remote_ctrl","opt":"set_remote_crtl_switch","data":{"remote_ctrl_switch":)" +
                                std::to_string(on) + "}}",
                            reply);
    }

    FrameworkRoot root;
    Framework *fw = nullptr;
    KeyRecorder rec;
    SystemHooks peers{};
};

TEST_F(RemoteReaderTest, Product20HeldRightPansUntilItsRelease) {
    Framework &f = start(20);
    ASSERT_EQ(remote_server_init(f), 0);
    ASSERT_TRUE(reader_on());
    ASSERT_EQ(frames(0x440A, 3, 1000000), 6);
    EXPECT_EQ(recorded(4), (Lines{reader_ptz(4, true), reader_ptz(4, true), reader_ptz(4, true), reader_ptz(6, false)}));
    // Another remote's frames queue nothing.
    ASSERT_EQ(frames(0x460A, 2, 2000000), 4);
    ASSERT_EQ(frames(0x4405, 1, 3000000), 2);
    EXPECT_EQ(recorded(2), (Lines{reader_ptz(8, true), reader_ptz(12, false)}));
    EXPECT_EQ(remote_server_exit(), 0);
    EXPECT_EQ(remote_server_exit(), -1);
}

TEST_F(RemoteReaderTest, TheSwitchStartsAndStopsTheSideOnce) {
    Framework &f = start(20, 0);
    system_hooks().remote_server_init = remote_server_init;
    system_hooks().remote_server_exit = remote_server_exit;
    // Off: a start starts nothing.
    ASSERT_EQ(remote_server_init(f), 0);
    EXPECT_EQ(remote_server_exit(), -1);
    ASSERT_GE(api_switch(1), 0);
    ASSERT_GE(api_switch(1), 0);
    EXPECT_TRUE(remote_reader_running());
    ASSERT_TRUE(reader_on());
    ASSERT_GE(api_switch(0), 0);
    EXPECT_FALSE(remote_reader_running());
    EXPECT_EQ(remote_server_exit(), -1);
    // The remote's address key stores the address the reader then obeys.
    ASSERT_GE(api_switch(1), 0);
    Json reply = Json::object();
    system_setup(f, R"({"group":"remote_ctrl","opt":"set_remote_crtl_addr","data":{"remote_ctrl_addr":2}})", reply);
    EXPECT_EQ(remote_ctrl_address(), 2);
    ASSERT_TRUE(reader_on());
    ASSERT_EQ(frames(0x4409, 1, 1000000), 2);
    ASSERT_EQ(frames(0x4509, 1, 2000000), 2);
    EXPECT_EQ(recorded(1), (Lines{reader_ptz(38, true)}));
}

TEST_F(RemoteReaderTest, AMissingReceiverEndsTheReaderUntilTheSideIsStartedAfresh) {
    Framework &f = start(20);
    system_hooks().remote_server_init = remote_server_init;
    system_hooks().remote_server_exit = remote_server_exit;
    std::string error;
    ASSERT_TRUE(board_sim_set("input", {"node=event0", "present=0"}, &error)) << error;
    ASSERT_EQ(remote_server_init(f), 0);
    EXPECT_TRUE(poll_until([] { return !remote_reader_running(); }, 5000, 10));
    std::string text;
    EXPECT_FALSE(RemoteKeyQueue().take(&text));
    // The receiver is back, but the side still runs: a start, directly or by
    // the switch set to 1 again, changes nothing and the frames go unread.
    ASSERT_TRUE(board_sim_set("input", {"node=event0", "present=1"}, &error)) << error;
    ASSERT_EQ(remote_server_init(f), 0);
    ASSERT_GE(api_switch(1), 0);
    EXPECT_FALSE(remote_reader_running());
    // Nobody holds the node open: its frames are lost.
    EXPECT_EQ(frames(0x4409, 1, 1000000), 0);
    // Switched off and on again, the side starts afresh and reads the receiver.
    ASSERT_GE(api_switch(0), 0);
    ASSERT_GE(api_switch(1), 0);
    EXPECT_TRUE(remote_reader_running());
    ASSERT_TRUE(reader_on());
    ASSERT_EQ(frames(0x4409, 1, 2000000), 2);
    EXPECT_EQ(recorded(1), (Lines{reader_ptz(38, true)}));
}

TEST_F(RemoteReaderTest, TheCameraHandlerDropsWhatIsNoKeyEventAndTakesTheNext) {
    Framework &f = start(1);
    f.last_key_time = 0;
    for (const char *t : {"not json", R"({"key":"230","key_mode":3})", "[230,3]", R"({"key":230})",
                          R"({"key":230,"key_mode":3})"})
        RemoteKeyQueue().push(t);
    ASSERT_EQ(remote_server_init(f), 0);
    EXPECT_EQ(recorded(1), (Lines{R"(msg {"execute":1,"target":{"path":"ptz","group":"control"},"group":"ptz","opt":"control","opid":29,"data":{"id":1}})"}));
    EXPECT_NE(f.last_key_time.load(), 0);
}

// The stop through the API joins a handler whose message waits for the
// system guard: it must come after the entry let go of the guard.
std::atomic<bool> g_stopping{false};

TEST_F(RemoteReaderTest, SwitchingOffWhileAMessageWaitsForTheSystemGuard) {
    Framework &f = start(20);
    g_stopping = false;
    system_hooks().remote_server_exit = [] {
        g_stopping = true;
        return remote_server_exit();
    };
    static std::atomic<bool> entered{false};
    entered = false;
    message_dispatcher_install([](Framework &fw, const std::string &, Json &) {
        entered = true;
        while (!g_stopping)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard<std::recursive_mutex> lk(fw.system_lock());
        return 0;
    });
    ASSERT_EQ(remote_server_init(f), 0);
    RemoteKeyQueue().push(R"({"target":{"path":"system","group":"setinfo"},"group":"syscontrol","opt":"power_off"})");
    ASSERT_TRUE(poll_until([] { return entered.load(); }, 5000, 5));
    std::atomic<bool> done{false};
    std::thread off([&] {
        api_switch(0);
        done = true;
    });
    if (!poll_until([&] { return done.load(); }, 10000, 10)) {
        ADD_FAILURE() << "the switch and the handler wait for each other";
        std::_Exit(1);
    }
    off.join();
    EXPECT_FALSE(remote_reader_running());
}

} // namespace
