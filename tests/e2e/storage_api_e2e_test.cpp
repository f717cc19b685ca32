// The /storage groups of a running vidcore: a NAS share kept, opened and
// closed through the API (its CIFS mount recorded by the mount seam, its
// password in no reply and no log), and the storages chosen, formatted and
// measured through the API on ext4 images in the test's own mount namespace.
#include "private_mount_ns.h"
#include "fixture.h"
#include "hotplug_device.h"

#include "mount_seam.h"
#include "storage_hotplug.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <thread>
#include <sys/mount.h>
#include <unistd.h>

// The names of this file stay its own: the program compiles its sources together.
namespace storage_api_e2e_test {

using e2e::Json;

namespace {

Json storage(const e2e::Device &dev, const char *option, const Json &body) {
    return dev.api(std::string("/storage?option=") + option, body.dump()).json();
}

Json nas(const e2e::Device &dev, const std::string &opt, const Json &data) {
    return storage(dev, "setinfo", {{"group", "nas"}, {"opt", opt}, {"data", data}});
}

Json nas_list(const e2e::Device &dev) {
    return storage(dev, "getinfo", {{"group", "nas"}, {"opt", "get_nas_info_list"}})["data"];
}

// The storage groups look at no picture.
e2e::Options small() {
    e2e::Options opt;
    opt.small_picture = true;
    return opt;
}

TEST(StorageApiE2e, NasShareKeptOpenedAndClosedWithItsPasswordHidden) {
    e2e::Device dev(small());
    ASSERT_TRUE(dev.start());
    const std::string options = "username=cam,password=s3cret,vers=3.0";

    Json r = nas(dev, "nas_info_add",
                 {{"name", "archive"}, {"remote_ip", "127.0.0.1"}, {"share_dir", "rec"}, {"nas_type", 0},
                  {"mount_options", options}});
    ASSERT_EQ(r["status"], "00000") << r.dump();
    Json list = nas_list(dev);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["index"], 0);
    EXPECT_EQ(list[0]["mount_options"], "********");

    // The server refuses the first open: the answer says so and the list
    // shows the share switched on and failed until it is closed.
    std::ofstream(dev.root() + "/tmp/commands.script.json")
        << R"([{"match":"mount(2) //127.0.0.1/rec","status":13}])";
    r = nas(dev, "nas_mount", {{"index", 0}});
    EXPECT_EQ(r["rsp"], "error");
    EXPECT_EQ(r["status"], "00005");
    list = nas_list(dev);
    EXPECT_EQ(list[0]["switch"], 1);
    EXPECT_EQ(list[0]["status"], 3);
    EXPECT_EQ(nas(dev, "nas_umount", {{"index", 0}})["status"], "00000");
    EXPECT_EQ(nas_list(dev)[0]["switch"], 0);

    std::remove((dev.root() + "/tmp/commands.script.json").c_str());
    EXPECT_EQ(nas(dev, "nas_mount", {{"index", 0}})["status"], "00000");
    list = nas_list(dev);
    EXPECT_EQ(list[0]["switch"], 1);
    EXPECT_EQ(list[0]["status"], 2);
    EXPECT_EQ(list[0]["mount_options"], "********");
    EXPECT_EQ(dev.read_doc("storage_setup")["storage_nas_list"][0]["switch"], 1);

    std::string commands = e2e::slurp(dev.root() + "/tmp/commands.log");
    EXPECT_NE(commands.find("mount(2) //127.0.0.1/rec /tmp/nas1 cifs 0x0 username=cam,password=********,vers=3.0"),
              std::string::npos)
        << commands;
    // The document keeps the password for the next mount; nothing else shows it.
    EXPECT_EQ(dev.read_doc("storage_setup")["storage_nas_list"][0]["mount_options"], options);
    EXPECT_EQ(commands.find("s3cret"), std::string::npos);
    EXPECT_EQ(dev.log().find("s3cret"), std::string::npos);

    // An eleventh share is refused.
    for (int i = 1; i < 10; ++i)
        ASSERT_EQ(nas(dev, "nas_info_add",
                      {{"name", "n"}, {"remote_ip", "127.0.0.1"}, {"share_dir", "d"}, {"nas_type", 0}})["status"],
                  "00000");
    EXPECT_EQ(nas(dev, "nas_info_add",
                  {{"name", "n"}, {"remote_ip", "127.0.0.1"}, {"share_dir", "d"}, {"nas_type", 0}})["status"],
              "100010");
    EXPECT_EQ(dev.stop(), 0);
}

// What blkid, run by the test, says of an image.
std::string blkid_type(const std::string &image) {
    std::string out;
    e2e::run_program({"blkid", "-o", "value", "-s", "TYPE", image}, &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

TEST(StorageApiE2e, CardFormattedThroughTheApi) {
    if (const char *why = real_mounts_unavailable())
        GTEST_SKIP() << why;
    e2e::Device dev(small());
    ASSERT_TRUE(dev.start());
    // A blank card: an image file in the root that the node links to.
    const std::string image = dev.root() + "/sd.img";
    int fd = open(image.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 64 << 20), 0);
    close(fd);
    ASSERT_EQ(symlink(image.c_str(), (dev.root() + "/dev/sdcard").c_str()), 0);

    Json r = storage(dev, "setinfo", {{"group", "storage_formatting"}, {"data", {{"storage_id", 0}, {"format_type", 2}}}});
    EXPECT_EQ(r["status"], "00000") << r.dump() << e2e::slurp(dev.root() + "/tmp/commands.log");
    EXPECT_EQ(blkid_type(image), "ext4");
    // vidcore's mount is in the namespace the test shares with it.
    EXPECT_EQ(access((dev.root() + "/mnt/sdcard/lost+found").c_str(), F_OK), 0);
    r = storage(dev, "setinfo", {{"group", "storage_formatting"}, {"data", {{"storage_id", 3}, {"format_type", 2}}}});
    EXPECT_EQ(r["status"], "100002");
    EXPECT_EQ(dev.stop(), 0);
    umount2((dev.root() + "/mnt/sdcard").c_str(), MNT_DETACH);
}

// Polls the storage's entry until the predicate holds or the limit passes;
// the entry seen last.
template <class Pred> Json wait_entry(const e2e::Device &dev, int id, int limit_ms, Pred pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    Json e = storage_entry(dev, id);
    while (!pred(e) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        e = storage_entry(dev, id);
    }
    return e;
}

TEST(StorageApiE2e, SpeedTestOfAUsbDiskThroughTheApi) {
    if (const char *why = real_mounts_unavailable())
        GTEST_SKIP() << why;
    e2e::Device dev(small());
    // The hot-plug play works on the device's root; the disk goes before the root.
    fs_root_set(dev.root());
    struct Unplug {
        ~Unplug() {
            storage_hotplug::remove(1);
            fs_root_set("");
        }
    } unplug;
    // Sparse, and large enough to leave the 2 GB that make a disk usable.
    std::string why;
    ASSERT_TRUE(storage_hotplug::make_image("/mnt/img/usb.img", 2300, {"mkfs.ext4", "-q", "-F", "-E", "nodiscard"}, &why))
        << why;
    ASSERT_TRUE(dev.start());
    const Json start = {{"group", "test_storage_speed"}, {"data", {{"storage_id", 1}}}};
    EXPECT_EQ(storage(dev, "setinfo", start)["status"], "100016"); // no disk yet

    ASSERT_EQ(storage_hotplug::insert(1, "/mnt/img/usb.img"), 0);
    Json e = wait_entry(dev, 1, e2e::scaled_ms(5000), [](const Json &j) { return j.value("status", -1) == 1; });
    ASSERT_EQ(e.value("status", -1), 1) << e.dump();

    EXPECT_EQ(storage(dev, "setinfo", start)["status"], "00000");
    EXPECT_EQ(storage(dev, "setinfo", start)["status"], "00000"); // the running test goes on
    e = wait_entry(dev, 1, e2e::scaled_ms(120000), [](const Json &j) {
        int st = j.value("speed_test_status", -1);
        return st == 2 || st == 3;
    });
    ASSERT_EQ(e.value("speed_test_status", -1), 2) << e.dump();
    EXPECT_GT(e.value("write_speed", 0.0), 0.0);
    EXPECT_GT(e.value("read_speed", 0.0), 0.0);
    EXPECT_EQ(e.value("status", -1), 1);
    EXPECT_EQ(dev.stop(), 0);
}

} // namespace

} // namespace storage_api_e2e_test
