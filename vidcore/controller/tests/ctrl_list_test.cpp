// The controller state, its media thread and its reconnect check, on
// recording players and keyboard slots.
#include "controller.h"
#include "ctrl_fakes.h"
#include "kit.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using ctrl_fakes::state;

class Ctrl : public ::testing::Test {
  protected:
    void SetUp() override {
        ctrl_fakes::install();
        devices = Json::array();
        groups = Json::array();
    }
    void TearDown() override {
        if (ctrl_list_initialised())
            ctrl_list_destroy();
        ctrl_fakes::uninstall();
    }
    int add(const char *stream, int proto = 1) {
        Json r = {{"add_type", 0}, {"protocol_type", proto}};
        const char *key = proto == 4 ? "pelco_d" : "visca";
        r[key] = {{"ip_addr", "127.0.0.2"}, {"stream_addr", stream}};
        return DeviceList_Add(r, devices);
    }
    int group(std::vector<std::pair<int, int>> members) {
        Json dl = Json::array();
        for (auto &m : members)
            dl.push_back({{"group_dev_id", m.first}, {"cam_id", m.second}});
        return GroupList_Add(Json{{"add_type", 0}, {"dev_list", dl}}, groups);
    }
    // Waits for the view change to be carried out; the player calls made.
    std::vector<std::string> settle() {
        EXPECT_TRUE(e2e::poll_until([] { return ctrl_list_get_busy() == 0; }, 10000, 10));
        return ctrl_fakes::take_calls();
    }
    static std::vector<std::string> players_only(std::vector<std::string> c) {
        c.erase(std::remove_if(c.begin(), c.end(),
                               [](const std::string &s) {
                                   return s.rfind("open", 0) != 0 && s.rfind("close", 0) != 0 &&
                                          s.rfind("layout", 0) != 0 && s.rfind("ndi_open", 0) != 0;
                               }),
                c.end());
        return c;
    }
    Json devices, groups;
};

TEST_F(Ctrl, TheStatusOfAControllerWithNothingConfigured) {
    Json data;
    ctrl_list_get_status_json(data);
    EXPECT_EQ(data.dump(),
              R"({"ctrl_cam_id":0,"ctrl_group_id":1,"ctrl_group_dev_id":1,"vo_mode":0,"media_ctrl_status":0,)"
              R"("one_channel":{"protocol_type":0,"cam_id":0,"name":"","play_status":0},"four_channels":[)"
              R"({"protocol_type":0,"device_id":1,"cam_id":0,"name":"","play_status":0},)"
              R"({"protocol_type":0,"device_id":2,"cam_id":0,"name":"","play_status":0},)"
              R"({"protocol_type":0,"device_id":3,"cam_id":0,"name":"","play_status":0},)"
              R"({"protocol_type":0,"device_id":4,"cam_id":0,"name":"","play_status":0}]})");
}

TEST_F(Ctrl, BeforeTheStartSelectionsOnlyRecord) {
    EXPECT_EQ(ctrl_list_set_ctrl_group(77), 0); // not in use, accepted before the start
    EXPECT_EQ(ctrl_list_get_ctrl_group_id(), 77);
    EXPECT_EQ(ctrl_list_set_ctrl_cam(5), 0);
    EXPECT_EQ(ctrl_list_get_ctrl_cam_id(), 5);
    EXPECT_EQ(ctrl_list_set_vo_mode(2), -1);
    EXPECT_EQ(ctrl_list_set_vo_mode(0), 0);
    EXPECT_EQ(ctrl_list_set_ctrl_group_dev(5), -1);
    Json data;
    EXPECT_EQ(ctrl_list_group_preset(Json::object(), data), -2);
    EXPECT_EQ(data, Json::object());
}

TEST_F(Ctrl, AGroupOpensItsFourQuartersSideBySideAndTheViewsSwitch) {
    ASSERT_EQ(add("rtsp://127.0.0.1:8554/a"), 1);
    ASSERT_EQ(add("rtsp://127.0.0.1:8554/b"), 2);
    ASSERT_EQ(add(""), 3);
    ASSERT_EQ(group({{1, 1}, {3, 2}}), 1);
    ASSERT_EQ(group({{1, 2}, {2, 1}, {3, 3}}), 2);
    ctrl_list_init(Json{{"vo_mode", 0}, {"ctrl_cam_id", 1}, {"ctrl_group_id", 1}, {"ctrl_group_dev_id", 3}});
    EXPECT_EQ(players_only(settle()), (std::vector<std::string>{"open 0 1 rtsp://127.0.0.1:8554/a"}));

    // One channel to the group: close, quarters, members side by side.
    ASSERT_EQ(ctrl_list_set_ctrl_group(1), 0);
    std::vector<std::string> c = players_only(settle());
    ASSERT_GE(c.size(), 4u);
    EXPECT_EQ(c[0], "close 0");
    EXPECT_EQ(c[1], "layout 1");
    std::vector<std::string> opens(c.begin() + 2, c.end());
    std::sort(opens.begin(), opens.end());
    EXPECT_EQ(opens, (std::vector<std::string>{"open 0 1 rtsp://127.0.0.1:8554/a", "open 2 1 rtsp://127.0.0.1:8554/b"}));
    EXPECT_EQ(ctrl_list_get_vo_mode(), 1);
    EXPECT_EQ(ctrl_list_current_cam(), 2);

    // Empty positions close at once; a camera without a stream closes its player.
    ASSERT_EQ(ctrl_list_set_ctrl_group(2), 0);
    c = players_only(settle());
    ASSERT_GE(c.size(), 1u);
    EXPECT_EQ(c[0], "close 3");
    std::sort(c.begin() + 1, c.end());
    EXPECT_EQ(std::vector<std::string>(c.begin() + 1, c.end()),
              (std::vector<std::string>{"close 2", "open 0 1 rtsp://127.0.0.1:8554/b", "open 1 1 rtsp://127.0.0.1:8554/a"}));

    // Moving control opens nothing and is taken while a change runs.
    ASSERT_EQ(ctrl_list_set_ctrl_group_dev(2), 0);
    EXPECT_EQ(players_only(ctrl_fakes::take_calls()), std::vector<std::string>{});
    EXPECT_EQ(ctrl_list_current_cam(), 1);

    // Back to one channel: the camera under control becomes the one camera.
    ASSERT_EQ(ctrl_list_set_vo_mode(0), 0);
    EXPECT_EQ(ctrl_list_get_ctrl_cam_id(), 1);
    c = players_only(settle());
    EXPECT_EQ(c, (std::vector<std::string>{"close 0", "close 1", "close 2", "close 3", "layout 0",
                                            "open 0 1 rtsp://127.0.0.1:8554/a"}));
    // Every change told the user-interface program who is controlled.
    std::lock_guard<std::mutex> lk(state().mu);
    ASSERT_FALSE(state().init_infos.empty());
    EXPECT_EQ(state().init_infos.back()["ctrl_cam_id"], 1);
    EXPECT_EQ(state().init_infos.back()["vo_mode"], 0);
    EXPECT_EQ(state().init_infos.back()["brightness"], 7);
}

// A start in the four-channel view is two changes: the view's close and
// layout, then the group's streams. When the first one's last command is
// carried out while the second still binds its slots (here a slow close
// holds the first one back), the controller stays busy until the second's
// streams are open too.
TEST_F(Ctrl, AChangeStaysBusyUntilItsOwnLastCommandRan) {
    ASSERT_EQ(add("rtsp://127.0.0.1/a"), 1);
    ASSERT_EQ(group({{1, 1}}), 1);
    state().close_ms = 150;
    state().bind_ms = 100;
    ctrl_list_init(Json{{"vo_mode", 1}, {"ctrl_group_dev_id", 4}});
    state().bind_ms = 0;
    state().close_ms = 0;
    {
        std::lock_guard<std::mutex> lk(state().mu);
        EXPECT_EQ(state().busy_at_bind, std::vector<int>(4, 1));
    }
    EXPECT_EQ(players_only(settle()),
              (std::vector<std::string>{"close 0", "layout 1", "open 0 1 rtsp://127.0.0.1/a"}));
}

TEST_F(Ctrl, ChoosingACameraInTheFourChannelViewPutsItAtTheCurrentPosition) {
    ASSERT_EQ(add("rtsp://127.0.0.1/a"), 1);
    ASSERT_EQ(add("rtsp://127.0.0.1/b"), 2);
    ASSERT_EQ(group({{1, 1}}), 1);
    ctrl_list_init(Json{{"vo_mode", 1}, {"ctrl_group_dev_id", 4}});
    settle();
    ASSERT_EQ(ctrl_list_set_ctrl_cam(2), 0);
    EXPECT_EQ(ctrl_list_get_ctrl_cam_id(), 0);
    CL_GROUP_INFO g;
    GroupList_Get(1, &g);
    EXPECT_EQ(g.dev_list[3], 2);
    EXPECT_EQ(players_only(settle()), (std::vector<std::string>{"open 3 1 rtsp://127.0.0.1/b"}));
    // Deleting a member closes each player it held.
    ASSERT_EQ(DeviceList_Delete(1), 0);
    EXPECT_EQ(players_only(settle()), (std::vector<std::string>{"close 0"}));
    // The status reply carries the player data of the shown quarters only.
    Json data;
    ctrl_list_get_status_json(data);
    EXPECT_EQ(data["four_channels"][3]["cam_id"], 2);
    EXPECT_EQ(data["four_channels"][3]["play_status"], 1);
    EXPECT_EQ(data["four_channels"][3]["width"], 640);
    EXPECT_EQ(data["four_channels"][3]["connect_status"], 0);
    EXPECT_EQ(data["width"], 640);
    EXPECT_FALSE(data["one_channel"].contains("width"));
    EXPECT_FALSE(data["four_channels"][3].contains("tally_gpio"));
}

TEST_F(Ctrl, AStopAndStartReopenTheSameView) {
    ASSERT_EQ(add("rtsp://127.0.0.1/a"), 1);
    ctrl_list_init(Json{{"ctrl_cam_id", 1}});
    settle();
    ctrl_list_media_stop();
    std::vector<std::string> c = ctrl_fakes::take_calls();
    EXPECT_EQ(players_only(c), (std::vector<std::string>{"close 0", "close 1", "close 2", "close 3"}));
    EXPECT_EQ(ctrl_list_get_connect_status(), 0);
    ctrl_list_media_resume();
    EXPECT_EQ(players_only(settle()), (std::vector<std::string>{"open 0 1 rtsp://127.0.0.1/a"}));
}

TEST_F(Ctrl, ALinkDownForSixChecksIsInstalledAgain) {
    ASSERT_EQ(add("rtsp://127.0.0.1/a"), 1);
    ASSERT_EQ(add("", 4), 2);
    ASSERT_EQ(group({{1, 1}, {2, 2}}), 1);
    ctrl_list_set_vo_mode(1);
    ctrl_list_start(); // the view without its threads: the checks are stepped here
    ctrl_fakes::take_calls();
    {
        std::lock_guard<std::mutex> lk(state().mu);
        state().slot_status[0] = 2;
        state().slot_status[1] = 4; // the serial port is another slot's: not retried
    }
    for (int i = 1; i <= 5; ++i)
        ctrl_list_reconnect_check();
    EXPECT_EQ(ctrl_fakes::take_calls(), std::vector<std::string>{});
    EXPECT_EQ(ctrl_list_get_connect_status(), 2);
    ctrl_list_reconnect_check();
    EXPECT_EQ(ctrl_fakes::take_calls(), (std::vector<std::string>{"bind 0 1"}));
    for (int i = 1; i <= 5; ++i)
        ctrl_list_reconnect_check();
    EXPECT_EQ(ctrl_fakes::take_calls(), std::vector<std::string>{});
    {
        std::lock_guard<std::mutex> lk(state().mu);
        state().slot_status[0] = 1;
    }
    ctrl_list_reconnect_check();
    EXPECT_EQ(ctrl_list_get_connect_status(), 1);
    ctrl_list_close();
}

TEST(StreamAddress, TheLoginGoesAfterTheSchemeInPlaceOfAnyOther) {
    struct Case {
        const char *addr;
        int auth;
        const char *user, *pass, *want;
    } cases[] = {
        {"rtsp://10.0.0.1/live", 1, "admin", "pw", "rtsp://admin:pw@10.0.0.1/live"},
        {"rtsps://10.0.0.1/live", 1, "admin", "pw", "rtsps://admin:pw@10.0.0.1/live"},
        {"rtspu://10.0.0.1/live", 1, "a", "b", "rtspu://a:b@10.0.0.1/live"},
        {"rtsp://old:x@10.0.0.1/live", 1, "admin", "pw", "rtsp://admin:pw@10.0.0.1/live"},
        {"rtsp://10.0.0.1/a@b", 1, "u", "p", "rtsp://u:p@10.0.0.1/a@b"},
        {"rtsp://10.0.0.1/live", 1, "a@b", "p:/w", "rtsp://a%40b:p%3A%2Fw@10.0.0.1/live"},
        {"rtsp://10.0.0.1/live", 0, "admin", "pw", "rtsp://10.0.0.1/live"},
        {"http://10.0.0.1/live", 1, "admin", "pw", "http://10.0.0.1/live"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ctrl_stream_address(c.addr, c.auth, c.user, c.pass), c.want) << c.addr;
}

} // namespace
