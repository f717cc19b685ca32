// The keyboard tally's passes on recorded lines and a recorded current
// camera, and shortcut keys racing table edits and tally passes.
#include "keyboard_fixture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Drives the keyboard's tally table on recorded neighbours and compares the line calls and camera
// commands with exact lists. An output item's line follows the state of its camera, while an input
// item's level sets that state and may send it on. Tally ids count from 1 and lines from 0, so
// item 2 appears as "set 1 level". Most tests call the passes, syncs and direct controls
// themselves; the closing and racing tests rely on the monitor thread. Taking a record empties it,
// so a test drains earlier calls before the step it measures.
class KeyboardTally : public KeyboardApi {
  protected:
    void SetUp() override {
        KeyboardApi::SetUp();
        DeviceList_Load(Json::parse(R"([{"cam_id":5,"protocol_type":1,"visca":{}},
            {"cam_id":6,"protocol_type":2,"pelco":{}},{"cam_id":7,"protocol_type":7,"ndi":{"ctrl_protocol_type":0}}])"));
    }
    // Whatever the selection itself sends is dropped, so a test sees just what came later. A
    // failed assertion here returns from this helper, not from the calling test.
    static void current(int cam) {
        ASSERT_EQ(ctrl_list_set_ctrl_cam(cam), 0);
        kb_fakes::take_sent();
    }
    static void passes(int n) {
        for (int i = 1; i <= n; ++i)
            ptzkeyboard_tally_pass(i);
    }
    // Renders a command as its opt plus its data where it has some, as in set_tally_info
    // {"tally_mode":3}. A command without an opt must not be recorded.
    static std::vector<std::string> tally_sends() {
        std::vector<std::string> out;
        for (const Json &j : kb_fakes::take_sent())
            out.push_back(j["opt"].get<std::string>() + (j.contains("data") ? " " + j["data"].dump() : ""));
        return out;
    }
};

TEST_F(KeyboardTally, AnOutputFollowsTheCurrentCamerasLampOnTheTenthPassAndAtOnceOnConnect) {
    // Item 2 is the one usable entry: item 8 lies past the seven lines, "junk" is no object and
    // item 3 names no camera. The exact line lists below would show a write for one of them.
    ptzkeyboard_tally_init(Json::parse(
        R"({"switch":1,"tally_list":[{"tally_id":2,"gpio_mode":1,"gpio_active":1,"cam_id":5,"tally_mode":0},
            {"tally_id":8,"gpio_mode":1,"gpio_active":1,"cam_id":5,"tally_mode":0},"junk",{"tally_id":3}]})"));
    EXPECT_EQ(ptzkeyboard_tally_switch(), 1);
    current(5);
    kb_fakes::set(&kb_fakes::State::reported_mode, 3);
    kb_fakes::take_lines();
    passes(9);
    EXPECT_EQ(tally_sends(), std::vector<std::string>{});
    ptzkeyboard_tally_pass(10);
    EXPECT_EQ(tally_sends(), std::vector<std::string>{"get_tally_info"});
    EXPECT_EQ(kb_fakes::take_lines(), std::vector<std::string>{"set 1 1"}); // lit
    EXPECT_EQ(ptzkeyboard_tally_cam_state(5), 1);
    kb_fakes::set(&kb_fakes::State::reported_mode, 2);
    // The sync polls at once instead of waiting for a tenth pass. Mode 2 becomes state 2, which
    // does not light an item of tally_mode 0, so its line gets the inverse of the active level.
    ptzkeyboard_tally_sync(5, 1);
    EXPECT_EQ(kb_fakes::take_lines(), std::vector<std::string>{"set 1 0"}); // dark
    EXPECT_EQ(ptzkeyboard_tally_cam_state(5), 2);
    EXPECT_EQ(tally_sends(), std::vector<std::string>{"get_tally_info"});
    // Over Pelco the camera is not polled: state 0, the lamp dark.
    kb_fakes::set(&kb_fakes::State::reported_mode, 3);
    ptzkeyboard_tally_sync(5, 2);
    EXPECT_TRUE(tally_sends().empty());
    EXPECT_EQ(kb_fakes::take_lines(), std::vector<std::string>{"set 1 0"});
    EXPECT_EQ(ptzkeyboard_tally_cam_state(5), 0);
    EXPECT_EQ(ptzkeyboard_tally_cam_state(0), -1);
    EXPECT_EQ(ptzkeyboard_tally_cam_state(256), -1);
    EXPECT_EQ(ptzkeyboard_tally_get_item(3).cam_id, 0); // the malformed element changed nothing
    ptzkeyboard_tally_close();
    EXPECT_EQ(ptzkeyboard_tally_cam_state(5), 0);
}

TEST_F(KeyboardTally, AnInputSendsItsEdgeOnlyToItsCurrentCameraAndRemembersIt) {
    ptzkeyboard_tally_init(Json::parse(
        R"({"switch":1,"tally_list":[{"tally_id":1,"gpio_mode":0,"gpio_active":1,"cam_id":5,"tally_mode":0}]})"));
    current(6);
    // The input is read at 0 before it is raised, so the next passes meet a change. Camera 6 is
    // current, so nothing is sent, yet camera 5's state becomes 1 and waits for its connect.
    passes(1);
    kb_fakes::set_input(0, 1);
    passes(2);
    EXPECT_TRUE(tally_sends().empty());
    EXPECT_EQ(ptzkeyboard_tally_cam_state(5), 1);
    // Camera 5 connects as the current one: the remembered state goes out.
    current(5);
    ptzkeyboard_tally_sync(5, 1);
    // State 1 goes out as tally_mode 3, the same pair the poll reads in the other direction.
    EXPECT_EQ(tally_sends(), std::vector<std::string>{R"(set_tally_info {"tally_mode":3})"});
    kb_fakes::set_input(0, 0);
    passes(3); // one send for the edge, none for the passes after it
    EXPECT_EQ(tally_sends(), std::vector<std::string>{R"(set_tally_info {"tally_mode":0})"});
}

TEST_F(KeyboardTally, DirectControlLightsOutputsUpToTheFirstInputOfItsCamera) {
    ptzkeyboard_tally_init(Json::parse(R"({"switch":1,"tally_list":[
        {"tally_id":1,"gpio_mode":1,"gpio_active":0,"cam_id":5,"tally_mode":2},
        {"tally_id":2,"gpio_mode":1,"gpio_active":0,"cam_id":5,"tally_mode":1},
        {"tally_id":3,"gpio_mode":0,"gpio_active":0,"cam_id":6,"tally_mode":0},
        {"tally_id":4,"gpio_mode":1,"gpio_active":0,"cam_id":6,"tally_mode":0}]})"));
    kb_fakes::take_lines();
    // State 2 matches item 1, whose tally_mode is 2, and active level 0 lights it. Item 2 has
    // tally_mode 1 and gets no write, not even a dark one.
    ptzkeyboard_tally_ctrl(5, 2);
    EXPECT_EQ(kb_fakes::take_lines(), std::vector<std::string>{"set 0 0"});
    // State 0 darkens both outputs whatever their tally_mode, writing 1 because their active level
    // is 0.
    ptzkeyboard_tally_ctrl(5, 0);
    EXPECT_EQ(kb_fakes::take_lines(), (std::vector<std::string>{"set 0 1", "set 1 1"}));
    // Input 3 comes first among camera 6's items and ends the walk, so output 4 is not written:
    // the order of items matters.
    ptzkeyboard_tally_ctrl(6, 1);
    EXPECT_TRUE(kb_fakes::take_lines().empty());
    ptzkeyboard_tally_close();
    kb_fakes::take_lines();
    ptzkeyboard_tally_ctrl(5, 0);
    EXPECT_TRUE(kb_fakes::take_lines().empty());
}

// An NDI camera whose control protocol is 0 is not polled: on the tenth pass
// its output goes dark, also after a direct control lit it, and the polled
// pair becomes (camera, 0).
TEST_F(KeyboardTally, ACameraWithoutControlIsNotPolledAndItsOutputGoesDark) {
    ptzkeyboard_tally_init(Json::parse(
        R"({"switch":1,"tally_list":[{"tally_id":1,"gpio_mode":1,"gpio_active":1,"cam_id":7,"tally_mode":0}]})"));
    current(7);
    kb_fakes::set(&kb_fakes::State::reported_mode, 3);
    ptzkeyboard_tally_sync(7, 1); // as over VISCA: polled, lit
    EXPECT_EQ(ptzkeyboard_tally_cam_state(7), 1);
    ptzkeyboard_tally_ctrl(7, 1);
    tally_sends();
    kb_fakes::take_lines();
    passes(10);
    EXPECT_TRUE(tally_sends().empty());
    EXPECT_EQ(kb_fakes::take_lines(), std::vector<std::string>{"set 0 0"});
    EXPECT_EQ(ptzkeyboard_tally_cam_state(7), 0);
    ptzkeyboard_tally_close();
}

TEST_F(KeyboardTally, AnItemLampIsDrivenOnlyOnAnOpenOutputWithACamera) {
    // Without "switch" the table is filled but stays closed, so a lamp call fails until the
    // explicit open.
    ptzkeyboard_tally_init(Json::parse(R"({"tally_list":[
        {"tally_id":1,"gpio_mode":1,"gpio_active":0,"cam_id":5,"tally_mode":0},
        {"tally_id":2,"gpio_mode":0,"gpio_active":1,"cam_id":5,"tally_mode":0},
        {"tally_id":3,"gpio_mode":1,"gpio_active":1,"cam_id":0,"tally_mode":0}]})"));
    kb_fakes::take_lines();
    EXPECT_EQ(ptzkeyboard_tally_set_item_lamp(1, true), -1); // closed
    EXPECT_TRUE(kb_fakes::take_lines().empty());
    ASSERT_EQ(ptzkeyboard_tally_open(), 0);
    kb_fakes::take_lines();
    struct Case {
        int tally_id;
        bool on;
        int result;
        std::vector<std::string> lines;
    } cases[] = {
        {1, true, 0, {"set 0 0"}},  // lit at its active level 0
        {1, false, 0, {"set 0 1"}}, // dark
        {2, true, -1, {}},          // an input
        {3, true, -1, {}},          // no camera
        {0, true, -1, {}},
        {8, false, -1, {}},
    };
    // Ids 0 and 8 lie just outside 1 to 7. A refused call must also leave the lines alone, which
    // the empty lists check.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.tally_id) + (c.on ? " on" : " off"));
        EXPECT_EQ(ptzkeyboard_tally_set_item_lamp(c.tally_id, c.on), c.result);
        EXPECT_EQ(kb_fakes::take_lines(), c.lines);
    }
    ptzkeyboard_tally_close();
}

// A close waits for the pass the monitor thread is in (here held in its
// camera request), then leaves every camera's state at 0.
TEST_F(KeyboardTally, CloseWaitsForTheRunningPass) {
    // Static, so that the fake reaches them without a capture. They outlive a run of the test,
    // hence the reset before use when it is repeated in one process.
    static std::mutex mu;
    static std::condition_variable cv;
    static bool entered, release;
    entered = release = false;
    ctrl_peer_table().live().kb_transmit = [](const Json &, Json &) {
        std::unique_lock<std::mutex> lk(mu);
        entered = true;
        cv.notify_all();
        cv.wait(lk, [] { return release; });
        return 0;
    };
    // Camera and input are set before the init opens the table, so the monitor thread's pass has
    // an edge to send.
    current(5);
    kb_fakes::set_input(0, 1);
    ptzkeyboard_tally_init(Json::parse(
        R"({"switch":1,"tally_list":[{"tally_id":1,"gpio_mode":0,"gpio_active":1,"cam_id":5,"tally_mode":0}]})"));
    {
        std::unique_lock<std::mutex> lk(mu);
        ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(10), [] { return entered; }));
    }
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        ptzkeyboard_tally_close();
        closed.store(true);
    });
    // The pass still holds the camera request: the close cannot be done.
    EXPECT_FALSE(closed.load());
    {
        // The fake waits on this same mutex, so it cannot leave its request while closed is
        // checked, and it cannot miss the change of release.
        std::lock_guard<std::mutex> lk(mu);
        EXPECT_FALSE(closed.load());
        release = true;
    }
    cv.notify_all();
    closer.join();
    EXPECT_EQ(ptzkeyboard_tally_switch(), 0);
    // The input still reads its active level, so this 0 comes from the close and not from the
    // line.
    EXPECT_EQ(ptzkeyboard_tally_cam_state(5), 0);
}

// Keys pressed on API workers while the table is edited and the monitor
// thread passes over the lines (run under ThreadSanitizer).
TEST_F(KeyboardTally, ShortcutsRaceTableEditsAndTallyPasses) {
    start([](Json &d) {
        d["shortcut_list"] = Json::parse(R"([{"shortcut_id":1,"func_type":1,"func_general_id":3}])");
        d["tally"] = Json::parse(
            R"({"switch":0,"tally_list":[{"tally_id":1,"gpio_mode":1,"gpio_active":1,"cam_id":5,"tally_mode":0}]})");
    });
    ptzkeyboard_tally_init(fw->copy_of(DOC_PTZKEYBOARD)["tally"]);
    current(5);
    EXPECT_EQ(set("tally", "open_tally", Json::object())["status"], "00000");
    std::atomic<bool> stop{false};
    std::vector<std::thread> th;
    for (int w = 0; w < 2; ++w)
        th.emplace_back([&] {
            while (!stop.load())
                http("setinfo", R"({"group":"shortcut","opt":"shortcut_exec","data":{"shortcut_id":1}})");
        });
    th.emplace_back([&] {
        while (!stop.load())
            ptzkeyboard_tally_cam_state(5);
    });
    for (int i = 0; i < 30; ++i) {
        set("shortcut", "set_shortcut_info", {{"shortcut_id", 1}, {"func_type", 1}, {"func_general_id", 3 + i % 2}});
        set("tally", "modify_tally_info",
            {{"tally_id", 1}, {"gpio_mode", 1}, {"gpio_active", i % 2}, {"cam_id", 5}, {"tally_mode", 0}});
        ptzkeyboard_tally_sync(5, 1);
    }
    // The threads use the API and the fixture, so they must be joined before TearDown stops the
    // one and the other is destroyed.
    stop.store(true);
    for (std::thread &t : th)
        t.join();
    EXPECT_EQ(set("tally", "close_tally", Json::object())["status"], "00000");
    EXPECT_FALSE(kb_fakes::take_sent().empty());
}

} // namespace
