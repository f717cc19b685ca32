// Recording through /record on a running vidcore: an ext4 image inserted as
// the SD card (a real mount in the test's own mount namespace, which vidcore
// shares), its task started and stopped through the API, the file listed by
// the record pages and read back by ffprobe.
#include "private_mount_ns.h"
#include "fixture.h"

#include "hostroot.h"
#include "storage_hotplug.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <unistd.h>

using e2e::Json;

namespace {

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class RecordE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!private_mount_ns())
            GTEST_SKIP() << "no private mount namespace (needs root)";
        if (access("/dev/loop-control", R_OK | W_OK) != 0)
            GTEST_SKIP() << "no loop devices";
    }
    void TearDown() override {
        if (dev_) {
            for (int id : {0, 1, 2})
                storage_hotplug::remove(id);
        }
        fs_root_set("");
    }
    e2e::Device &device(e2e::Options opt = {}) {
        dev_ = std::make_unique<e2e::Device>(std::move(opt));
        fs_root_set(dev_->root());
        return *dev_;
    }
    Json record(const char *option, const std::string &opt, const Json &data = Json::object()) {
        Json body{{"group", "record"}, {"opt", opt}, {"data", data}};
        return dev_->api(std::string("/record?option=") + option, body.dump()).json();
    }
    // The SD card's task once the storage is up and its tasks are loaded.
    Json sd_task(int limit_ms) {
        const int64_t end = now_ms() + e2e::scaled_ms(limit_ms);
        while (now_ms() < end) {
            Json r = record("getinfo", "get_task_list");
            if (r.contains("data") && r["data"].is_array())
                for (const Json &t : r["data"])
                    if (t.value("storage_id", -1) == 0 && t.value("status", -1) == 0)
                        return t;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return Json();
    }
    // Asks for the enable value, again every 3 s (the API's quick-succession
    // guard) while the video pipeline is still coming up.
    Json enable(const std::string &index, int value, int limit_ms) {
        const int64_t end = now_ms() + e2e::scaled_ms(limit_ms);
        Json r;
        while (true) {
            r = record("setinfo", "set_task_enable", {{"index", index}, {"enable", value}});
            std::string st = r.value("status", std::string());
            if ((st != "130001" && st != "00009") || now_ms() > end)
                return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(3100));
        }
    }
    std::unique_ptr<e2e::Device> dev_;
};

TEST_F(RecordE2e, StartedAndStoppedThroughTheApiListedAndPlayable) {
    e2e::Device &dev = device();
    std::string why;
    ASSERT_TRUE(storage_hotplug::make_image("/mnt/img/sd.img", 2300, {"mkfs.ext4", "-q", "-F", "-E", "nodiscard"}, &why))
        << why;
    ASSERT_TRUE(dev.start());
    ASSERT_EQ(storage_hotplug::insert(0, "/mnt/img/sd.img"), 0);
    Json task = sd_task(15000);
    ASSERT_TRUE(task.is_object()) << record("getinfo", "get_task_list").dump();
    const std::string index = task["index"].get<std::string>();

    Json r = enable(index, 1, 30000);
    ASSERT_EQ(r["status"], "00000") << r.dump();
    // Again at once: too fast.
    r = record("setinfo", "set_task_enable", {{"index", index}, {"enable", 0}});
    EXPECT_EQ(r["status"], "00009");
    EXPECT_EQ(r["rsp"], "operate too fast, need to wait");
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    r = enable(index, 0, 10000);
    ASSERT_EQ(r["status"], "00000") << r.dump();

    Json page = record("getinfo", "get_task_savefiles_page",
                       {{"index", index}, {"control", {{"currentPage", 1}, {"default_Record_Num", 10}}}});
    ASSERT_EQ(page["status"], "00000") << page.dump();
    ASSERT_EQ(page["data"]["storage_files_size"], 1) << page.dump();
    Json file = page["data"]["storage_files"][0];
    std::string url = file.value("file_url", std::string());
    ASSERT_EQ(url.rfind("files/sdcard/", 0), 0u) << url;
    const std::string host_file = dev.root() + "/mnt/" + url.substr(6);

    std::string out;
    ASSERT_EQ(e2e::run_program({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                "default=nw=1:nk=1", host_file},
                               &out),
              0)
        << out;
    double duration = std::stod(out);
    EXPECT_GT(duration, 2.0);
    EXPECT_NEAR(duration, file.value("duration", 0.0), 1.5) << file.dump();

    // The record API's own refusals on a live device.
    EXPECT_EQ(record("setinfo", "del_record_file",
                     {{"filename", "../config.json"}, {"file_url", url}, {"storage_id", 0}})["status"],
              "00005");
    EXPECT_EQ(record("getinfo", "no_such_opt")["status"], "00003");
    EXPECT_EQ(dev.stop(), 0);
}

// A once task under a shifted wall clock (vidcore alone runs on it; its
// monotonic clock, and so the frames' timing, is left alone): started 20 s
// before its start minute (30 s, so a busy machine still loads the card in
// time), it records from that minute to its stop minute.
TEST_F(RecordE2e, OnceScheduledTaskRecordsFromItsStartToItsStopMinute) {
    const char *lib = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
    if (access(lib, R_OK) != 0)
        GTEST_SKIP() << "libfaketime is not installed (scripts/setup)";
    e2e::Options opt;
    opt.env = {std::string("LD_PRELOAD=") + lib, "FAKETIME=@2024-05-01 09:59:30", "FAKETIME_DONT_FAKE_MONOTONIC=1",
               "FAKETIME_NO_CACHE=1"};
    e2e::Device &dev = device(opt);
    std::string why;
    ASSERT_TRUE(storage_hotplug::make_image("/mnt/img/sd.img", 2300, {"mkfs.ext4", "-q", "-F", "-E", "nodiscard"}, &why))
        << why;
    ASSERT_TRUE(dev.start());
    ASSERT_EQ(storage_hotplug::insert(0, "/mnt/img/sd.img"), 0);
    Json task = sd_task(15000);
    ASSERT_TRUE(task.is_object()) << record("getinfo", "get_task_list").dump();
    const std::string index = task["index"].get<std::string>();
    auto at = [](int h, int m) { return Json{{"year", 2024}, {"month", 5}, {"day", 1}, {"hour", h}, {"minute", m}}; };
    Json r = record("setinfo", "set_ScheduledTask",
                    {{"start_time", at(10, 0)}, {"stop_time", at(10, 1)}, {"Scheduled_status", 1}});
    ASSERT_EQ(r["status"], "00000") << r.dump();

    // Started within its minute, finished within the next one.
    auto sched_status = [&] { return record("getinfo", "get_ScheduledTask")["data"][0].value("status", -1); };
    const int64_t end = now_ms() + e2e::scaled_ms(120000);
    while (sched_status() != 2 && now_ms() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(sched_status(), 2) << record("getinfo", "get_ScheduledTask").dump();

    Json page = record("getinfo", "get_task_savefiles_page",
                       {{"index", index}, {"control", {{"currentPage", 1}, {"default_Record_Num", 10}}}});
    ASSERT_EQ(page["data"]["storage_files_size"], 1) << page.dump();
    Json file = page["data"]["storage_files"][0];
    EXPECT_EQ(file["start_time_obj"]["hour"], 10) << file.dump();
    EXPECT_EQ(file["start_time_obj"]["minute"], 0) << file.dump();
    EXPECT_EQ(file["end_time_obj"]["minute"], 1) << file.dump();
    std::string url = file.value("file_url", std::string());
    std::string out;
    ASSERT_EQ(e2e::run_program({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                "default=nw=1:nk=1", dev.root() + "/mnt/" + url.substr(6)},
                               &out),
              0)
        << out;
    // From the start of its start minute to the start of its stop minute,
    // as the stream's own time line measures it.
    EXPECT_NEAR(std::stod(out), 60.0, 10.0);
    EXPECT_EQ(dev.stop(), 0);
}

} // namespace
