#include "hostroot.h"
#include "hostroot_c.h"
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

// The C callers' form: the same mapping, cut to their buffer and always
// terminated.
TEST(HostRoot, CallableFromCIntoABuffer) {
    TestRoot root;
    char out[256];
    hostroot_fs_path("/tmp/domain_socket_vidcore", out, sizeof out);
    EXPECT_EQ(std::string(out), root.path() + "/tmp/domain_socket_vidcore");
    char small[8];
    hostroot_fs_path("/tmp/domain_socket_vidcore", small, sizeof small);
    EXPECT_EQ(std::string(small), (root.path() + "/tmp/domain_socket_vidcore").substr(0, 7));
    hostroot_fs_path(nullptr, out, sizeof out);
    EXPECT_EQ(std::string(out), "");
}

TEST(HostRoot, IpcNamesCarryTheTag) {
    ipc_tag_set("_t42");
    EXPECT_EQ(ipc_name("/shm_rgb_video"), "/shm_rgb_video_t42");
    ipc_tag_set("");
    EXPECT_EQ(ipc_name("/sem_rgb_full"), "/sem_rgb_full");
}
