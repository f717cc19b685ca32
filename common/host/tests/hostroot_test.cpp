#include "hostroot.h"
#include "test_root.h"

#include <gtest/gtest.h>

TEST(HostRoot, IdentityWithoutRoot) {
    fs_root_set("");
    EXPECT_EQ(fs_path("/mnt/appsconfig/config/video_setup.json"), "/mnt/appsconfig/config/video_setup.json");
    EXPECT_TRUE(fs_path_inside_root("/dev/ttyS0"));
}

TEST(HostRoot, PrefixesFixedPaths) {
    TestRoot root;
    const std::string &r = root.path();
    struct Case {
        std::string in, out;
    } cases[] = {
        {"/mnt/appslog/vidcore.log", r + "/mnt/appslog/vidcore.log"},
        {"/tmp/business_idle_flag", r + "/tmp/business_idle_flag"},
        {"/dev/ttyS3", r + "/dev/ttyS3"},
        {r + "/tmp/x", r + "/tmp/x"}, // already mapped: unchanged
        {"relative/file", "relative/file"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fs_path(c.in), c.out) << c.in;
    EXPECT_TRUE(fs_path_inside_root(r + "/mnt/sdcard/a.mp4"));
    EXPECT_FALSE(fs_path_inside_root("/etc/passwd"));
    EXPECT_FALSE(fs_path_inside_root(r + "/../etc/passwd"));
    EXPECT_FALSE(fs_path_inside_root(r + "x/tmp")); // a sibling with the root as prefix
}

TEST(HostRoot, IpcNamesCarryTheTag) {
    ipc_tag_set("_t42");
    EXPECT_EQ(ipc_name("/shm_rgb_video"), "/shm_rgb_video_t42");
    ipc_tag_set("");
    EXPECT_EQ(ipc_name("/sem_rgb_full"), "/sem_rgb_full");
}
