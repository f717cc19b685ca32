// The keyboard's start and release steps on a Framework of product 13
// (and another product), with the boot video's wait shortened.
#include "controller.h"
#include "ctrl_fakes.h"
#include "framework_root.h"
#include "kit.h"
#include "product_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The fakes record the module's calls as text lines, which the tests read back in order; the boot
// video's wait is 0 unless a test sets it again before init.
class KeyboardStart : public ::testing::Test {
  protected:
    void SetUp() override {
        ctrl_fakes::install();
        setenv("VIDCORE_KB_BOOT_VIDEO_MS", "0", 1);
    }
    void TearDown() override {
        unsetenv("VIDCORE_KB_BOOT_VIDEO_MS");
        // The framework goes while the fakes are still installed, so calls made as it is torn down
        // still find them.
        root.drop_framework();
        ctrl_fakes::uninstall();
    }
    Framework &make(int product) {
        EXPECT_TRUE(root.set_product(product));
        Framework &fw = root.make_framework(FrameworkSteps{});
        EXPECT_TRUE(fw.ok());
        product_config_init(product);
        return fw;
    }
    // Index of the first call equal to s, or c.size() when there is none. A missing right-hand
    // call therefore also satisfies at(a) < at(b), so a chain of comparisons needs a last one
    // against c.size().
    static size_t at(const std::vector<std::string> &c, const std::string &s) {
        return std::find(c.begin(), c.end(), s) - c.begin();
    }
    FrameworkRoot root;
};

TEST_F(KeyboardStart, OtherProductsTouchNothing) {
    Framework &fw = make(3);
    EXPECT_EQ(ptzkeyboard_module_init(fw), 0);
    EXPECT_EQ(ptzkeyboard_module_release(fw), 0);
    EXPECT_TRUE(ctrl_fakes::calls().empty());
    EXPECT_FALSE(ctrl_list_initialised());
}

TEST_F(KeyboardStart, BootVideoThenTheProgramThenTheSavedViewThenTheNotices) {
    ASSERT_TRUE(root.edit("ctrllist_setup", [](Json &d) {
        d["device_list"] = Json::parse(R"([{"cam_id":2,"protocol_type":1,"visca":{"stream_addr":"rtsp://127.0.0.1/x"}},
                                           {"cam_id":3,"protocol_type":4,"pelco_d":{"stream_addr":"rtsp://127.0.0.1/y"}}])");
        d["group_list"] = Json::parse(R"([{"group_id":4,"name":"G","dev_list":[{"group_dev_id":2,"cam_id":3}]}])");
        d["ctrl_list"] = Json{{"vo_mode", 1}, {"ctrl_cam_id", 2}, {"ctrl_group_id", 4}, {"ctrl_group_dev_id", 9}};
    }));
    Framework &fw = make(13);
    fw.mediaplay_vo_ready = true;
    ASSERT_EQ(ptzkeyboard_module_init(fw), 0);
    // Init returns while the start still runs on its own thread; both conditions are awaited so
    // that the order is checked on a finished list.
    ASSERT_TRUE(e2e::poll_until(
        [] {
            std::vector<std::string> c = ctrl_fakes::calls();
            return std::find(c.begin(), c.end(), "start_http 0") != c.end() && ctrl_list_get_busy() == 0;
        },
        10000, 10));
    std::vector<std::string> c = ctrl_fakes::calls();
    const size_t boot = at(c, "open 0 6 " + root.path() + "/mnt/apps/talvenor_logo_show.mp4");
    ASSERT_LT(boot, c.size());
    EXPECT_LT(boot, at(c, "ui joypanel"));
    EXPECT_LT(at(c, "ui joypanel"), at(c, "close 0"));
    // The saved group in quarters (the position out of range kept its 1).
    EXPECT_LT(at(c, "close 0"), at(c, "layout 1"));
    EXPECT_LT(at(c, "layout 1"), at(c, "open 1 1 rtsp://127.0.0.1/y"));
    // Closes the chain: boot < joypanel < close 0 < layout 1 < this call < size, so every one of
    // them was recorded.
    EXPECT_LT(at(c, "open 1 1 rtsp://127.0.0.1/y"), c.size());
    EXPECT_LT(at(c, "vo_mode_change 0"), at(c, "start_http 0"));
    EXPECT_EQ(ctrl_list_get_ctrl_group_dev_id(), 1);
    EXPECT_EQ(DeviceList_Group_Count(3), 1);
    // The start's calls are taken out first, so that "close 3" below can only come from the
    // release.
    ctrl_fakes::take_calls();
    EXPECT_EQ(ptzkeyboard_module_release(fw), 0);
    EXPECT_FALSE(ctrl_list_initialised());
    c = ctrl_fakes::calls();
    EXPECT_LT(at(c, "close 3"), c.size());
}

TEST_F(KeyboardStart, AReleaseDuringTheBootVideoEndsTheStartThread) {
    // Replaces the fixture's 0 before init, so the start thread is still waiting on the video when
    // the release comes.
    setenv("VIDCORE_KB_BOOT_VIDEO_MS", "12000", 1);
    Framework &fw = make(13);
    fw.mediaplay_vo_ready = true;
    ASSERT_EQ(ptzkeyboard_module_init(fw), 0);
    ASSERT_TRUE(e2e::poll_until(
        [] {
            std::vector<std::string> c = ctrl_fakes::calls();
            return !c.empty();
        },
        10000, 10));
    EXPECT_EQ(ptzkeyboard_module_release(fw), 0);
    EXPECT_FALSE(ctrl_list_initialised());
    std::vector<std::string> c = ctrl_fakes::calls();
    // An index equal to the size means the call was never recorded: the start ended before
    // reaching it.
    EXPECT_EQ(at(c, "start_http 0"), c.size());
}

} // namespace
