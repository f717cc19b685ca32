// The road of a storage through a running vidcore: an ext4 image inserted
// as the SD card by the hot-plug play (a real mount in the test's own mount
// namespace, which vidcore shares), seen by the status monitor and shown by
// "storage_status", taken out, unmounted through the API, re-announced, and
// chosen for recording.
#include "hotplug_device.h"

#include "hostroot.h"
#include "mount_seam.h"
#include "storage_hotplug.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <thread>
#include <unistd.h>

// The names of this file stay its own: the program compiles its sources together.
namespace storage_e2e_test {

using e2e::Json;

namespace {

Json storage(const e2e::Device &dev, const char *option, const Json &body) {
    return dev.api(std::string("/storage?option=") + option, body.dump()).json();
}

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Polls the storage's entry until its status is the wanted one; the time it
// took (ms), or -1 when the limit passed first.
int64_t wait_status(const e2e::Device &dev, int id, int status, int limit_ms) {
    const int64_t start = now_ms();
    while (true) {
        Json e = storage_entry(dev, id);
        if (e.is_object() && e.value("status", -1) == status)
            return now_ms() - start;
        if (now_ms() - start > limit_ms)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// df's figures of a mount point in MiB: total, and what is not free for
// writing (total minus df's available space: the blocks the file system
// keeps back for its owner are no room for a recording either).
bool df_mib(const std::string &dir, uint64_t *total, uint64_t *used) {
    std::string out;
    if (e2e::run_program({"df", "-B1", "--output=size,avail", dir}, &out) != 0)
        return false;
    std::istringstream in(out);
    std::string head1, head2;
    unsigned long long size = 0, avail = 0;
    if (!(in >> head1 >> head2 >> size >> avail))
        return false;
    *total = size >> 20;
    *used = (size - avail) >> 20;
    return true;
}

using StorageRoadE2e = HotplugE2e;

TEST_F(StorageRoadE2e, SdCardComesAndGoes) {
    e2e::Device &dev = device();
    // Large enough (sparse) to leave the 2 GB that make a storage usable.
    std::string why;
    ASSERT_TRUE(storage_hotplug::make_image("/mnt/img/sd.img", 2300, {"mkfs.ext4", "-q", "-F", "-E", "nodiscard"}, &why))
        << why;
    ASSERT_TRUE(dev.start());
    EXPECT_EQ(storage_entry(dev, 0).value("status", -1), 0);

    // Inserted: shown within 3 s with df's figures.
    ASSERT_EQ(storage_hotplug::insert(0, "/mnt/img/sd.img"), 0);
    int64_t took = wait_status(dev, 0, 1, e2e::scaled_ms(3000));
    ASSERT_GE(took, 0) << storage_entry(dev, 0).dump();
    Json e = storage_entry(dev, 0);
    uint64_t total = 0, used = 0;
    ASSERT_TRUE(df_mib(dev.root() + "/mnt/sdcard", &total, &used));
    EXPECT_EQ(e["totalspace"].get<uint64_t>(), total);
    EXPECT_NEAR(static_cast<double>(e["usagespace"].get<uint64_t>()), static_cast<double>(used), 1.0);
    EXPECT_EQ(e["freespace"].get<uint64_t>() + e["usagespace"].get<uint64_t>(), total);
    EXPECT_GT(total, 2048u);
    EXPECT_NE(dev.log().find("up storage_id=0"), std::string::npos);

    // Taken out: status 0.
    ASSERT_EQ(storage_hotplug::remove(0), 0);
    EXPECT_GE(wait_status(dev, 0, 0, e2e::scaled_ms(3000)), 0);

    // Back in, then unmounted through the API: the down event comes with the answer.
    ASSERT_EQ(storage_hotplug::insert(0, "/mnt/img/sd.img"), 0);
    ASSERT_GE(wait_status(dev, 0, 1, e2e::scaled_ms(3000)), 0);
    Json r = storage(dev, "setinfo", {{"group", "umount_storage"}, {"storage_id", 0}});
    EXPECT_EQ(r["status"], "00000") << r.dump();
    EXPECT_EQ(storage_entry(dev, 0).value("status", -1), 0);
    EXPECT_EQ(e2e::slurp(mount_table_path()).find("/mnt/sdcard"), std::string::npos);

    // A disk the rules announce again: its line restored.
    ASSERT_EQ(storage_hotplug::insert(0, "/mnt/img/sd.img"), 0);
    ASSERT_GE(wait_status(dev, 0, 1, e2e::scaled_ms(3000)), 0);
    std::string line = storage_hotplug::take_line("/mnt/sdcard");
    ASSERT_FALSE(line.empty());
    EXPECT_GE(wait_status(dev, 0, 0, e2e::scaled_ms(3000)), 0);
    storage_hotplug::restore_line(line);
    EXPECT_GE(wait_status(dev, 0, 1, e2e::scaled_ms(3000)), 0);
    EXPECT_EQ(dev.stop(), 0);
}

TEST_F(StorageRoadE2e, SecondUsbDiskRaisesNothingAndStoragesAreChosen) {
    e2e::Device &dev = device();
    ASSERT_TRUE(dev.start());
    // USB2 and USB1 appear together: once USB1 is seen, the pass that saw it
    // passed USB2 by.
    ASSERT_TRUE(storage_hotplug::make_image("/mnt/img/usb2.img", 64, {"mkfs.ext4", "-q", "-F"}));
    ASSERT_TRUE(storage_hotplug::make_image("/mnt/img/usb1.img", 64, {"mkfs.ext4", "-q", "-F"}));
    ASSERT_EQ(storage_hotplug::insert(2, "/mnt/img/usb2.img"), 0);
    ASSERT_EQ(storage_hotplug::insert(1, "/mnt/img/usb1.img"), 0);
    ASSERT_GE(wait_status(dev, 1, 2, e2e::scaled_ms(3000)), 0) << "a small disk has little space: status 2";
    EXPECT_EQ(dev.log().find("storage_id=2"), std::string::npos) << dev.log();
    EXPECT_TRUE(storage_entry(dev, 2).is_null());

    Json r = storage(dev, "setinfo", {{"group", "choose_storage_path"}, {"data", {{"storage_id", 1}}}});
    EXPECT_EQ(r["status"], "00000") << r.dump();
    r = storage(dev, "getinfo", {{"group", "get_present_storage"}});
    EXPECT_EQ(r["data"]["storage_id"], 1) << r.dump();
    EXPECT_EQ(dev.read_doc("storage_setup")["choose_storage_path"], 1);
    r = storage(dev, "setinfo", {{"group", "choose_storage_path"}, {"data", {{"storage_id", 7}}}});
    EXPECT_EQ(r["status"], "100002") << r.dump();
    EXPECT_EQ(storage(dev, "getinfo", {{"group", "get_present_storage"}})["data"]["storage_id"], 1);

    ASSERT_EQ(storage_hotplug::remove(2), 0);
    EXPECT_EQ(dev.stop(), 0);
}

} // namespace

} // namespace storage_e2e_test
