// Recording through /record on a running vidcore: an ext4 image inserted as
// the SD card (a real mount in the test's own mount namespace, which vidcore
// shares), its task started, paused, continued and stopped through the API
// or started by itself, the file listed by the record pages and read back by
// ffprobe, the card's config.json following the recordings, and loop
// recording making room on a nearly full card.
#include "hotplug_device.h"
#include "pty_line.h"

#include "hostroot.h"
#include "storage_hotplug.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The names of this file stay its own: the program compiles its sources together.
namespace record_e2e_test {

using e2e::Json;

namespace {

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The factory model's record folder on the SD card, where its config.json
// lives too.
const char kRecordDir[] = "/mnt/sdcard/DCIM/OrvikPTZ";
const char kSdTask[] = "sdcard_0";

// The SD card's task as config.json keeps it.
Json sd_task_doc(int record_mode, int loop_mode, int enable) {
    return Json{{"index", kSdTask},  {"file_name_prefix", kSdTask}, {"name", "SD CARD"},
                {"record_format", 0}, {"record_mode", record_mode},  {"record_loop_mode", loop_mode},
                {"limit_type", 0},    {"size_limit", 0},             {"time_limit", 0},
                {"enable", enable},   {"storage_id", 0},             {"stream_id", 0},
                {"audio_stream_id", 0}, {"status", 0},               {"curr_file_name", ""}};
}

// A record of an earlier recording, as a closed file leaves it.
Json file_record(const std::string &name, int mib, int day) {
    char when[32];
    snprintf(when, sizeof(when), "2024-01-%02d 10:00:00", day);
    Json t{{"year", 2024}, {"month", 1}, {"day", day}, {"hour", 10}, {"minute", 0}, {"second", 0}};
    return Json{{"task_id", kSdTask},
                {"start_time", when},
                {"end_time", when},
                {"filename", name},
                {"file_url", std::string(kRecordDir) + "/" + name},
                {"file_size", mib},
                {"duration", 0},
                {"case_num", -1},
                {"start_time_obj", t},
                {"end_time_obj", t}};
}

// Seconds of a "%Y-%m-%d %H:%M:%S" time (differences are what counts).
int64_t seconds_of(const std::string &text) {
    struct tm t {};
    if (!strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &t))
        return -1;
    return static_cast<int64_t>(timegm(&t));
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

int64_t size_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Free space as the device counts it (what can be written).
int64_t free_mib(const std::string &dir) {
    struct statvfs st;
    if (statvfs(dir.c_str(), &st) != 0)
        return -1;
    return static_cast<int64_t>((static_cast<uint64_t>(st.f_frsize) * st.f_bavail) >> 20);
}

// A big old recording at no cost in data: its blocks are allocated, never
// written.
bool allocate(const std::string &path, int64_t mib) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = fallocate(fd, 0, 0, static_cast<off_t>(mib) << 20) == 0;
    close(fd);
    return ok;
}

// True when one of the process's descriptors is open on a file of that name.
bool holds_open(pid_t pid, const std::string &name) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR *d = opendir(dir.c_str());
    if (!d)
        return false;
    bool found = false;
    while (struct dirent *e = readdir(d)) {
        char target[4096];
        ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof(target) - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)).find(name) != std::string::npos)
            found = true;
    }
    closedir(d);
    return found;
}

// A recording as ffprobe reads it: its duration and the largest step
// between two video frames on its own time line.
struct Probe {
    bool ok = false;
    double duration = 0;
    double max_gap = 0;
    std::string out;
};

Probe probe(const std::string &file) {
    Probe p;
    if (e2e::run_program({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1",
                          file},
                         &p.out) != 0)
        return p;
    p.duration = atof(p.out.c_str());
    std::string pts;
    if (e2e::run_program({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time",
                          "-of", "csv=p=0", file},
                         &pts) != 0) {
        p.out += pts;
        return p;
    }
    std::vector<double> times;
    std::istringstream in(pts);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line != "N/A")
            times.push_back(atof(line.c_str()));
    std::sort(times.begin(), times.end());
    for (size_t i = 1; i < times.size(); ++i)
        p.max_gap = std::max(p.max_gap, times[i] - times[i - 1]);
    p.ok = times.size() > 1;
    if (!p.ok)
        p.out += pts;
    return p;
}

class RecordE2e : public HotplugE2e {
  protected:
    // A fresh ext4 image of `mib` MiB as the SD card's medium.
    static ::testing::AssertionResult sd_image(int mib) {
        std::string why;
        if (storage_hotplug::make_image("/mnt/img/sd.img", mib, {"mkfs.ext4", "-q", "-F", "-E", "nodiscard"}, &why))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << why;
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
    Json storage(const char *option, const Json &body) {
        return dev_->api(std::string("/storage?option=") + option, body.dump()).json();
    }
    // A device path as the test sees it.
    std::string host(const std::string &device_path) const { return dev_->root() + device_path; }
    std::string recording(const std::string &name) const { return host(kRecordDir) + "/" + name; }
    Json card_doc() const { return Json::parse(e2e::slurp(recording("config.json")), nullptr, false); }
    bool make_record_dir() const {
        for (const std::string &d : {host("/mnt/sdcard/DCIM"), host(kRecordDir)})
            if (mkdir(d.c_str(), 0755) != 0 && errno != EEXIST)
                return false;
        return true;
    }
    bool write_card_doc(const Json &doc) const {
        if (!make_record_dir())
            return false;
        std::ofstream out(recording("config.json"), std::ios::trunc);
        out << doc.dump(4) << "\n";
        return out.good();
    }
    // The names of the card's file records, newest first.
    std::vector<std::string> record_names() const {
        std::vector<std::string> names;
        Json doc = card_doc();
        if (doc.is_object() && doc.contains("storage_files"))
            for (const Json &f : doc["storage_files"])
                names.push_back(f.value("filename", std::string()));
        return names;
    }
    // The task's entry of "get_task_list"; empty while the list (answered)
    // has none. *answered tells the two apart.
    Json task_status(const std::string &index, bool *answered = nullptr) {
        Json r = record("getinfo", "get_task_list");
        const bool ok = r.contains("data") && r["data"].is_array();
        if (answered)
            *answered = ok;
        if (ok)
            for (const Json &t : r["data"])
                if (t.value("index", std::string()) == index)
                    return t;
        return Json::object();
    }
    // The card's task listed and the card itself taken as mounted: the
    // task list follows an inserted card before the card's own state does,
    // and a start in between is refused as one without a card.
    bool card_task_ready(int limit_ms) {
        return wait_until(
            [&] {
                if (task_status(kSdTask).empty())
                    return false;
                const Json e = storage_entry(*dev_, 0);
                return e.is_object() && e.value("status", 0) != 0;
            },
            limit_ms);
    }
    bool wait_until(const std::function<bool()> &done, int limit_ms) {
        const int64_t end = now_ms() + e2e::scaled_ms(limit_ms);
        while (!done()) {
            if (now_ms() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }
    // "set_task_enable" once the API's 3 s guard since the last one has
    // passed, asked again while the video pipeline is still coming up.
    // *sent and *answered: when the accepted request went and its answer came.
    Json set_enable(const std::string &index, int value, int64_t *sent = nullptr, int64_t *answered = nullptr) {
        const int64_t end = now_ms() + e2e::scaled_ms(30000);
        while (true) {
            const int64_t wait = last_enable_ms_ + 3050 - now_ms();
            if (last_enable_ms_ > 0 && wait > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(wait));
            const int64_t t0 = now_ms();
            Json r = record("setinfo", "set_task_enable", {{"index", index}, {"enable", value}});
            const int64_t t1 = now_ms();
            last_enable_ms_ = t1;
            if (sent)
                *sent = t0;
            if (answered)
                *answered = t1;
            if (r.value("status", std::string()) != "130001" || now_ms() > end)
                return r;
        }
    }
    int64_t last_enable_ms_ = 0;
};

TEST_F(RecordE2e, StartedAndStoppedThroughTheApiListedAndPlayable) {
    e2e::Device &dev = device();
    ASSERT_TRUE(sd_image(2300));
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

// A power cut while an MP4 recording runs (the daemon killed): what was
// written plays, short of at most its last key-frame interval, and after
// the restart the file is listed with the times it holds, not with a
// placeholder date and no length.
TEST_F(RecordE2e, AKilledMp4RecordingPlaysAndIsListedWithItsTimes) {
    e2e::Device &dev = device();
    ASSERT_TRUE(sd_image(2300));
    ASSERT_TRUE(dev.start());
    ASSERT_EQ(storage_hotplug::insert(0, "/mnt/img/sd.img"), 0);
    Json task = sd_task(15000);
    ASSERT_TRUE(task.is_object()) << record("getinfo", "get_task_list").dump();
    const std::string index = task["index"].get<std::string>();
    ASSERT_EQ(task.value("record_format", -1), 0) << "the factory task records MP4";
    Json r = enable(index, 1, 30000);
    ASSERT_EQ(r["status"], "00000") << r.dump();
    const std::string name = task_status(index).value("curr_file_name", std::string());
    ASSERT_FALSE(name.empty());
    int recorded = 0;
    ASSERT_TRUE(wait_until([&] { return (recorded = task_status(index).value("duration", 0)) >= 8; }, 30000));
    dev.kill9();

    Probe p = probe(recording(name));
    ASSERT_TRUE(p.ok) << p.out;
    // The key interval of the factory settings is well under 3 s.
    EXPECT_GE(p.duration, recorded - 3.0);
    EXPECT_LT(p.max_gap, 1.5);

    ASSERT_TRUE(dev.start());
    std::vector<std::string> names;
    ASSERT_TRUE(wait_until(
        [&] {
            names = record_names();
            return std::find(names.begin(), names.end(), name) != names.end();
        },
        20000))
        << card_doc().dump();
    Json rec = Json::object();
    const Json doc = card_doc();
    for (const Json &f : doc["storage_files"])
        if (f.value("filename", std::string()) == name)
            rec = f;
    EXPECT_NE(rec.value("start_time", std::string()), "2024-01-11 11:11:11") << rec.dump();
    EXPECT_NEAR(rec.value("duration", 0), p.duration, 1.5) << rec.dump();
    const int64_t start = seconds_of(rec.value("start_time", std::string()));
    const int64_t end = seconds_of(rec.value("end_time", std::string()));
    EXPECT_EQ(end - start, rec.value("duration", -1)) << rec.dump();
    EXPECT_EQ(dev.stop(), 0);
}

// vidcore's wall clock as libfaketime shifts it: its offset from the
// machine's, read again from a file each second (at every reading, the
// daemon's processor time doubled), so the test steps it
// (vidcore alone runs on it; its monotonic clock, and so the frames'
// timing, is left alone). The file's folder goes with the object.
class ShiftedWallClock {
  public:
    ShiftedWallClock() {
        char tmpl[] = "/tmp/vcclockXXXXXX";
        if (mkdtemp(tmpl))
            dir_ = tmpl;
    }
    ~ShiftedWallClock() {
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }
    static const char *library() { return "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"; }
    std::vector<std::string> env() const {
        return {std::string("LD_PRELOAD=") + library(), "FAKETIME_TIMESTAMP_FILE=" + dir_ + "/offset",
                "FAKETIME_DONT_FAKE_MONOTONIC=1", "FAKETIME_CACHE_DURATION=1"};
    }
    // The machine time (seconds) at which the shifted clock reads `local`.
    int64_t machine_time_of(const std::string &local) const {
        struct tm t {};
        strptime(local.c_str(), "%Y-%m-%d %H:%M:%S", &t);
        t.tm_isdst = -1;
        return static_cast<int64_t>(mktime(&t)) - offset_;
    }
    // From now on the clock reads `local` (this host's local time, as
    // libfaketime reads its times) plus what has passed since.
    bool set(const std::string &local) {
        struct tm t {};
        if (dir_.empty() || !strptime(local.c_str(), "%Y-%m-%d %H:%M:%S", &t))
            return false;
        t.tm_isdst = -1;
        offset_ = static_cast<int64_t>(mktime(&t)) - static_cast<int64_t>(time(nullptr));
        const std::string file = dir_ + "/offset", tmp = file + ".new";
        {
            std::ofstream out(tmp, std::ios::trunc);
            out << (offset_ >= 0 ? "+" : "") << offset_ << "\n";
            if (!out.good())
                return false;
        }
        return rename(tmp.c_str(), file.c_str()) == 0;
    }

  private:
    std::string dir_;
    int64_t offset_ = 0;
};

// A once task under a shifted wall clock: set up well before its start
// minute, the clock is then stepped to two seconds before it; recording,
// the clock is stepped again to nine seconds before its stop minute. It
// records from the one minute to the other, as the stream's own time line
// measures it: the machine time between the moments the clock read them.
TEST_F(RecordE2e, OnceScheduledTaskRecordsFromItsStartToItsStopMinute) {
    if (access(ShiftedWallClock::library(), R_OK) != 0)
        GTEST_SKIP() << "libfaketime is not installed (scripts/setup)";
    ShiftedWallClock clock;
    ASSERT_TRUE(clock.set("2024-05-01 09:50:00"));
    e2e::Options opt;
    opt.env = clock.env();
    e2e::Device &dev = device(opt);
    ASSERT_TRUE(sd_image(2300));
    ASSERT_TRUE(dev.start());
    ASSERT_EQ(storage_hotplug::insert(0, "/mnt/img/sd.img"), 0);
    Json task = sd_task(15000);
    ASSERT_TRUE(task.is_object()) << record("getinfo", "get_task_list").dump();
    const std::string index = task["index"].get<std::string>();
    auto at = [](int h, int m) { return Json{{"year", 2024}, {"month", 5}, {"day", 1}, {"hour", h}, {"minute", m}}; };
    Json r = record("setinfo", "set_ScheduledTask",
                    {{"start_time", at(10, 0)}, {"stop_time", at(10, 1)}, {"Scheduled_status", 1}});
    ASSERT_EQ(r["status"], "00000") << r.dump();
    auto sched_status = [&] { return record("getinfo", "get_ScheduledTask")["data"][0].value("status", -1); };

    ASSERT_TRUE(clock.set("2024-05-01 09:59:58"));
    const int64_t started = clock.machine_time_of("2024-05-01 10:00:00");
    ASSERT_TRUE(wait_until([&] { return task_status(index).value("duration", 0) >= 3; }, 30000))
        << record("getinfo", "get_ScheduledTask").dump();
    ASSERT_EQ(sched_status(), 1);
    ASSERT_TRUE(clock.set("2024-05-01 10:00:51"));
    const int64_t stopped = clock.machine_time_of("2024-05-01 10:01:00");
    ASSERT_TRUE(wait_until([&] { return sched_status() == 2; }, 30000))
        << record("getinfo", "get_ScheduledTask").dump();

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
    // About 12 s: a stop at the second step would leave about 4.
    EXPECT_NEAR(std::stod(out), static_cast<double>(stopped - started), 3.5);
    EXPECT_EQ(dev.stop(), 0);
}

// The road of an automatic task: the card carries it (and a key of
// somebody else's) before it goes in; once loaded, the slow monitor's
// re-initialisation starts it. Paused, continued and stopped through the
// API, its file leaves the pause out of its time line and its record lands
// in config.json; taken out while recording, the file is closed and the
// task goes, and comes back with the card.
TEST_F(RecordE2e, AutomaticTaskRecordsPausesStopsAndFollowsTheCard) {
    e2e::Device &dev = device();
    ASSERT_TRUE(sd_image(2300));
    ASSERT_EQ(storage_hotplug::insert(0, "/mnt/img/sd.img"), 0);
    const Json foreign = {{"owner", "somebody else"}, {"list", {1, 2, 3}}};
    Json doc = Json::object();
    doc["vendor_note"] = foreign;
    doc["record_task_list"] = Json::array({sd_task_doc(1, 0, 0)});
    ASSERT_TRUE(write_card_doc(doc));
    ASSERT_EQ(storage_hotplug::remove(0), 0);

    ASSERT_TRUE(dev.start());
    ASSERT_EQ(storage_hotplug::insert(0, "/mnt/img/sd.img"), 0);
    // When it started lies between the last look that saw it stopped and
    // the first that saw it recording.
    int64_t start_lo = now_ms(), start_hi = 0;
    Json t;
    ASSERT_TRUE(wait_until(
        [&] {
            const int64_t asked = now_ms();
            t = task_status(kSdTask);
            if (t.value("status", -1) == 1) {
                start_hi = now_ms();
                return true;
            }
            start_lo = asked;
            return false;
        },
        30000))
        << record("getinfo", "get_task_list").dump();
    const std::string name = t.value("curr_file_name", std::string());
    ASSERT_FALSE(name.empty()) << t.dump();

    ASSERT_TRUE(wait_until([&] { return task_status(kSdTask).value("duration", 0) >= 2; }, 15000));
    int64_t pause_sent = 0, pause_done = 0, cont_sent = 0, cont_done = 0, stop_sent = 0, stop_done = 0;
    Json r = set_enable(kSdTask, 2, &pause_sent, &pause_done);
    ASSERT_EQ(r["status"], "00000") << r.dump();
    EXPECT_EQ(task_status(kSdTask).value("status", -1), 2);
    // Paused or recording, the card is busy.
    r = storage("setinfo", {{"group", "umount_storage"}, {"storage_id", 0}});
    EXPECT_EQ(r["status"], "100015") << r.dump();
    r = set_enable(kSdTask, 3, &cont_sent, &cont_done);
    ASSERT_EQ(r["status"], "00000") << r.dump();
    EXPECT_EQ(task_status(kSdTask).value("status", -1), 1);
    r = storage("setinfo", {{"group", "choose_storage_path"}, {"data", {{"storage_id", 0}}}});
    EXPECT_EQ(r["status"], "100017") << r.dump();
    r = set_enable(kSdTask, 0, &stop_sent, &stop_done);
    ASSERT_EQ(r["status"], "00000") << r.dump();

    // Its record, first in the list; the other key where it stood.
    doc = card_doc();
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(doc.begin().key(), "vendor_note");
    EXPECT_EQ(doc["vendor_note"], foreign);
    EXPECT_EQ(doc["record_task_list"][0]["enable"], 0) << doc.dump();
    EXPECT_EQ(doc["record_task_list"][0]["record_mode"], 1) << doc.dump();
    ASSERT_EQ(record_names(), std::vector<std::string>{name}) << doc.dump();
    const Json rec = doc["storage_files"][0];
    EXPECT_EQ(rec["task_id"], kSdTask);
    EXPECT_EQ(rec["file_url"], std::string(kRecordDir) + "/" + name);
    const int duration = rec.value("duration", -1);
    const int64_t start = seconds_of(rec.value("start_time", std::string()));
    const int64_t end = seconds_of(rec.value("end_time", std::string()));
    ASSERT_GE(start, 0) << rec.dump();
    EXPECT_NEAR(static_cast<double>(end - start), duration, 1.0) << rec.dump();
    EXPECT_NEAR(rec.value("file_size", -1), static_cast<double>(size_of(recording(name)) >> 20), 1.0) << rec.dump();

    // The file's own time line: as long as the record says (the first key
    // frame after the start and after the continuation may each come up to
    // a key interval late), as long as the task ran between the requests,
    // and no hole where the pause was.
    Probe p = probe(recording(name));
    ASSERT_TRUE(p.ok) << p.out;
    EXPECT_GE(p.duration, duration - 2.5) << rec.dump();
    // The record keeps whole seconds, cut down; the file's own length also
    // counts its last picture's and sound frame's time (a tenth at most).
    EXPECT_LE(p.duration, duration + 1.1) << rec.dump();
    const double ran_min = ((pause_sent - start_hi) + (stop_sent - cont_done)) / 1000.0;
    const double ran_max = ((pause_done - start_lo) + (stop_done - cont_sent)) / 1000.0;
    EXPECT_GE(p.duration, ran_min - 2.5);
    EXPECT_LE(p.duration, ran_max + 0.5);
    // A hole where the pause was would be as long as the pause (3 s at
    // least); a busy machine's encoder may leave shorter ones anywhere.
    const double paused = (cont_sent - pause_done) / 1000.0;
    EXPECT_LT(p.max_gap, paused - 1.0) << paused << " s paused";

    // Taken out while recording: the file is closed, the task dropped. (A
    // card that went away gets no trailer, so this file is a TS one, which
    // needs none to be read.)
    r = record("setinfo", "set_task_info", {{"index", kSdTask}, {"storage_id", 0}, {"record_format", 1}});
    ASSERT_EQ(r["status"], "00000") << r.dump();
    r = set_enable(kSdTask, 1);
    ASSERT_EQ(r["status"], "00000") << r.dump();
    ASSERT_TRUE(wait_until([&] { return task_status(kSdTask).value("duration", 0) >= 2; }, 15000));
    const std::string second = task_status(kSdTask).value("curr_file_name", std::string());
    ASSERT_EQ(second.size() > 3 ? second.substr(second.size() - 3) : "", ".ts") << second;
    ASSERT_TRUE(holds_open(dev.pid(), second));
    ASSERT_EQ(storage_hotplug::remove(0), 0);
    ASSERT_TRUE(wait_until(
        [&] {
            bool answered = false;
            return task_status(kSdTask, &answered).empty() && answered;
        },
        10000))
        << record("getinfo", "get_task_list").dump();
    EXPECT_FALSE(holds_open(dev.pid(), second));

    // Back in: the task again, and the file the removal closed plays and
    // is registered by the reconciliation.
    ASSERT_EQ(storage_hotplug::insert(0, "/mnt/img/sd.img"), 0);
    ASSERT_TRUE(wait_until([&] { return !task_status(kSdTask).empty(); }, 10000))
        << record("getinfo", "get_task_list").dump();
    Probe p2 = probe(recording(second));
    ASSERT_TRUE(p2.ok) << p2.out;
    EXPECT_GT(p2.duration, 1.0);
    EXPECT_LT(p2.max_gap, 1.5);
    std::vector<std::string> names = record_names();
    EXPECT_NE(std::find(names.begin(), names.end(), second), names.end()) << card_doc().dump();
    EXPECT_EQ(dev.stop(), 0);
}

// Loop recording on a nearly full card (a 2.5 GiB image, under the 2 GiB
// free that the device counts as low space, with four old recordings):
// the slow monitor deletes the oldest, 1024 MB at least, and the recording
// goes on. With loop mode off, a card that fills up stops the task, which
// leaves its record.
TEST_F(RecordE2e, LoopRecordingFreesTheOldestAndWithoutLoopAFullCardStops) {
    e2e::Device &dev = device();
    ASSERT_TRUE(sd_image(2560));
    ASSERT_EQ(storage_hotplug::insert(0, "/mnt/img/sd.img"), 0);
    ASSERT_TRUE(make_record_dir());
    const std::string card = host("/mnt/sdcard");
    // Oldest first: three of 350 MiB, the least that frees 1024 MB, and a
    // fourth that leaves 1200 MiB free (1050 more is above 2 GiB again).
    const int64_t free0 = free_mib(card);
    const std::vector<std::string> old = {"sdcard_020240101100000.mp4", "sdcard_020240102100000.mp4",
                                          "sdcard_020240103100000.mp4", "sdcard_020240104100000.mp4"};
    const int64_t sizes[4] = {350, 350, 350, free0 - 1200 - 1050};
    ASSERT_GT(sizes[3], 50) << free0;
    Json files = Json::array();
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(allocate(recording(old[i]), sizes[i])) << old[i] << ": " << strerror(errno);
        files.insert(files.begin(), file_record(old[i], static_cast<int>(sizes[i]), i + 1));
    }
    ASSERT_TRUE(write_card_doc(Json{{"record_task_list", Json::array({sd_task_doc(0, 1, 0)})}, {"storage_files", files}}));
    ASSERT_LE(free_mib(card), 2047);
    ASSERT_EQ(storage_hotplug::remove(0), 0);

    ASSERT_TRUE(dev.start());
    ASSERT_EQ(storage_hotplug::insert(0, "/mnt/img/sd.img"), 0);
    ASSERT_TRUE(card_task_ready(15000));
    Json r = set_enable(kSdTask, 1);
    ASSERT_EQ(r["status"], "00000") << r.dump();
    const std::string first = task_status(kSdTask).value("curr_file_name", std::string());
    ASSERT_FALSE(first.empty());

    ASSERT_TRUE(wait_until([&] { return !exists(recording(old[0])) && !exists(recording(old[2])); }, 20000))
        << dev.log();
    EXPECT_FALSE(exists(recording(old[1])));
    EXPECT_TRUE(exists(recording(old[3])));
    EXPECT_GT(free_mib(card), 2047);
    // Still recording into the same file.
    const int64_t size_then = size_of(recording(first));
    ASSERT_TRUE(wait_until([&] { return size_of(recording(first)) > size_then + (256 << 10); }, 15000));
    EXPECT_EQ(task_status(kSdTask).value("curr_file_name", std::string()), first);
    r = set_enable(kSdTask, 0);
    ASSERT_EQ(r["status"], "00000") << r.dump();
    EXPECT_EQ(record_names(), (std::vector<std::string>{first, old[3]})) << card_doc().dump();
    Probe p = probe(recording(first));
    ASSERT_TRUE(p.ok) << p.out;
    EXPECT_LT(p.max_gap, 1.5);

    // Loop mode off; the card fills up while the task records.
    r = record("setinfo", "set_task_info", {{"index", kSdTask}, {"storage_id", 0}, {"record_loop_mode", 0}});
    ASSERT_EQ(r["status"], "00000") << r.dump();
    r = set_enable(kSdTask, 1);
    ASSERT_EQ(r["status"], "00000") << r.dump();
    ASSERT_TRUE(wait_until([&] { return task_status(kSdTask).value("duration", 0) >= 2; }, 15000));
    const std::string second = task_status(kSdTask).value("curr_file_name", std::string());
    ASSERT_FALSE(second.empty());
    ASSERT_NE(second, first);
    ASSERT_TRUE(allocate(card + "/filler.bin", free_mib(card) - 1900));
    ASSERT_TRUE(wait_until([&] { return record_names().size() == 3; }, 20000)) << card_doc().dump();
    EXPECT_EQ(record_names(), (std::vector<std::string>{second, first, old[3]}));
    const Json rec = card_doc()["storage_files"][0];
    Probe p2 = probe(recording(second));
    ASSERT_TRUE(p2.ok) << p2.out;
    // The record counts the whole seconds since the start; the file may
    // hold the rest of the last second and the last picture's own length
    // (a frame at 25 fps or more).
    EXPECT_GE(p2.duration, rec.value("duration", 0) - 2.0) << rec.dump();
    EXPECT_LE(p2.duration, rec.value("duration", 0) + 1.0 + 0.04) << rec.dump();
    EXPECT_EQ(task_status(kSdTask).value("duration", -1), 0);
    // Nothing was deleted for it.
    for (const std::string &f : {recording(old[3]), recording(first), card + "/filler.bin"})
        EXPECT_TRUE(exists(f)) << f;
    EXPECT_EQ(dev.stop(), 0);
}

// Loop recording on a card that deleting its recordings cannot bring above
// low space (the space is taken by other files): the start is refused as a
// full card's start is, and no recording is deleted for it.
TEST_F(RecordE2e, LoopStartThatCannotMakeRoomIsRefusedAndDeletesNothing) {
    e2e::Device &dev = device();
    ASSERT_TRUE(sd_image(2560));
    ASSERT_EQ(storage_hotplug::insert(0, "/mnt/img/sd.img"), 0);
    ASSERT_TRUE(make_record_dir());
    const std::string card = host("/mnt/sdcard");
    const std::string old = "sdcard_020240101100000.mp4";
    ASSERT_TRUE(allocate(recording(old), 50));
    ASSERT_TRUE(allocate(card + "/filler.bin", free_mib(card) - 1500));
    ASSERT_TRUE(write_card_doc(Json{{"record_task_list", Json::array({sd_task_doc(0, 1, 0)})},
                                    {"storage_files", Json::array({file_record(old, 50, 1)})}}));
    ASSERT_EQ(storage_hotplug::remove(0), 0);

    ASSERT_TRUE(dev.start());
    ASSERT_EQ(storage_hotplug::insert(0, "/mnt/img/sd.img"), 0);
    ASSERT_TRUE(card_task_ready(15000));
    Json r = set_enable(kSdTask, 1);
    EXPECT_EQ(r["status"], "100001") << r.dump();
    EXPECT_EQ(task_status(kSdTask).value("enable", -1), 0);
    EXPECT_TRUE(exists(recording(old)));
    EXPECT_EQ(record_names(), std::vector<std::string>{old}) << card_doc().dump();
    EXPECT_EQ(dev.stop(), 0);
}

// A box switched to decoder mode while it records: the recording is closed
// so that it plays to its end, the product settings keep the mode, the
// stream-play module starts and the RTSP stream goes; back in encoder mode
// the stream plays again. Refusals change nothing.
TEST_F(RecordE2e, WorkModeChangeClosesTheRecordingAndSwitchesTheMediaCore) {
    e2e::Options opt;
    opt.product_id = 2;
    e2e::Device &dev = device(opt);
    ASSERT_TRUE(sd_image(2300));
    ASSERT_TRUE(dev.start());
    // The HDMI bridge reports a source: a box records only with a signal.
    Json r = dev.setinfo("/video", {{"group", "hdmi"},
                                    {"opt", "set_source_videoinfo"},
                                    {"data", {{"vic", 4}, {"fps", 30}, {"width", 1280}, {"height", 720},
                                              {"hdmi_signal", 1}}}});
    ASSERT_EQ(r["status"], "00000") << r.dump();
    ASSERT_EQ(storage_hotplug::insert(0, "/mnt/img/sd.img"), 0);
    Json task = sd_task(15000);
    ASSERT_TRUE(task.is_object()) << record("getinfo", "get_task_list").dump();
    r = enable(task["index"].get<std::string>(), 1, 30000);
    ASSERT_EQ(r["status"], "00000") << r.dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));

    auto system = [&](const char *option, const Json &body) {
        return e2e::curl_post(dev.api_port(), std::string("/system?option=") + option, body.dump()).json();
    };
    auto change = [&](const Json &mode) {
        return system("setinfo",
                      {{"group", "workmode"}, {"opt", "change_workmode"}, {"data", {{"workmode_id", mode}}}});
    };
    auto rtsp_plays = [&] {
        std::string out;
        return e2e::run_program({"ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-show_streams",
                                 "rtsp://127.0.0.1:" + std::to_string(dev.port("rtsp")) + "/live/av0"},
                                &out, {}, 30000) == 0;
    };
    auto mpp_status = [&] { return system("getinfo", {{"group", "workmode"}, {"opt", "get_mpp_status"}}); };
    ASSERT_TRUE(rtsp_plays());

    r = change(1);
    ASSERT_EQ(r.value("status", ""), "00000") << r.dump();
    EXPECT_EQ(dev.read_doc("product_setup").value("workmode_id", -1), 1);
    EXPECT_TRUE(wait_until(
        [&] { return dev.log().find("streamplay_module_init done !!!") != std::string::npos; }, 60000));
    Json mode;
    EXPECT_TRUE(wait_until(
        [&] {
            mode = system("getinfo", {{"group", "workmode"}, {"opt", "get_workmode_id"}});
            return mode.value("workmode_id", -1) == 1;
        },
        60000))
        << mode.dump();
    EXPECT_FALSE(mode.contains("data")) << mode.dump();
    EXPECT_FALSE(rtsp_plays());
    // What was recorded was closed before the media core went.
    std::vector<std::string> files;
    for (const auto &e : std::filesystem::recursive_directory_iterator(host("/mnt/sdcard")))
        if (e.is_regular_file() && (e.path().extension() == ".mp4" || e.path().extension() == ".ts"))
            files.push_back(e.path().string());
    ASSERT_EQ(files.size(), 1u);
    Probe p = probe(files[0]);
    EXPECT_TRUE(p.ok) << p.out;
    EXPECT_GT(p.duration, 1.0) << p.out;

    // In decoder mode already; a mode that does not exist.
    EXPECT_EQ(change(1).value("status", ""), "80012");
    EXPECT_EQ(change(7).value("status", ""), "00003");
    EXPECT_EQ(dev.read_doc("product_setup").value("workmode_id", -1), 1);

    r = change(0);
    ASSERT_EQ(r.value("status", ""), "00000") << r.dump();
    EXPECT_TRUE(wait_until(rtsp_plays, 60000));
    Json st;
    EXPECT_TRUE(wait_until(
        [&] {
            st = mpp_status();
            return st.contains("data") && st["data"].value("workmode_id", -1) == 0 &&
                   st["data"].value("mpp_status", -1) == 1;
        },
        60000))
        << st.dump();
    EXPECT_EQ(dev.read_doc("product_setup").value("workmode_id", -1), 0);

    // In standby no change is made.
    EXPECT_EQ(system("setinfo", {{"group", "syscontrol"}, {"opt", "power_off"}}).value("status", ""), "00000");
    EXPECT_EQ(change(1).value("status", ""), "00003");
    EXPECT_EQ(system("setinfo", {{"group", "syscontrol"}, {"opt", "power_on"}}).value("status", ""), "00000");
    EXPECT_EQ(dev.read_doc("product_setup").value("workmode_id", -1), 0);
    EXPECT_EQ(dev.stop(), 0);
}

// A file of an unmounted ext4 image, read without mounting it; empty when
// it has none.
std::string image_file(const std::string &image, const std::string &path) {
    std::string out;
    if (e2e::run_program({"debugfs", "-R", "cat " + path, image}, &out) != 0)
        return std::string();
    // debugfs names itself on the first line of what it prints.
    const auto nl = out.find('\n');
    return nl == std::string::npos || out.compare(0, 7, "debugfs") != 0 ? out : out.substr(nl + 1);
}

int64_t board_now_ms(const e2e::Device &dev) { return dev.boardctl({"get", "clock"}).value("now_ms", int64_t(-1)); }

// The last board time the trace shows key written with value; -1 for none.
int64_t last_write(const Json &trace, const std::string &key, const std::string &value) {
    int64_t t = -1;
    if (trace.is_array())
        for (const Json &w : trace)
            if (w.value("key", "") == key && w.value("value", "") == value)
                t = w.value("t_ms", int64_t(-1));
    return t;
}

// The rugged edition losing mains with its battery at 3.7 V: at the first
// check it stops recording, counts the card's record cycle on, leaves its
// log and settings on the card, unmounts it, drops its power-hold lines and
// has the chip switch the board off. (The delay on a fuller battery is the
// board tests' and the monitor's own.)
TEST_F(RecordE2e, RuggedEditionOnALowBatterySavesItsCardAndSwitchesOff) {
    e2e::Options opt;
    opt.product_id = 5;
    e2e::Device &dev = device(opt);
    ASSERT_TRUE(sd_image(2300));
    // The test is the GNSS receiver: the shutdown puts it to sleep first.
    e2e::PtyLine gps(dev.root(), "ttyS4");
    ASSERT_TRUE(gps.ok());
    ASSERT_TRUE(dev.start());
    ASSERT_EQ(storage_hotplug::insert(0, "/mnt/img/sd.img"), 0);
    Json task = sd_task(15000);
    ASSERT_TRUE(task.is_object()) << record("getinfo", "get_task_list").dump();
    const std::string index = task["index"].get<std::string>();
    ASSERT_EQ(enable(index, 1, 30000)["status"], "00000");
    ASSERT_TRUE(wait_until([&] { return task_status(index).value("duration", 0) >= 2; }, 30000));

    const std::string folder = host("/mnt/sdcard/100QAVRE");
    int32_t cycle = 1; // what a folder without the counter counts from
    {
        std::ifstream in(folder + "/.RecCycleSize", std::ios::binary);
        in.read(reinterpret_cast<char *>(&cycle), sizeof cycle);
    }
    {
        std::ofstream log(host("/mnt/appslog/MERUDAX_LOG.log"));
        log << "<00:00:00>before the power went\n";
    }
    std::filesystem::remove(host("/mnt/sdcard/MERUDAX_SETTINGS.cfg"));

    int status = -1;
    const int before = task_status(index).value("duration", 0);
    const int64_t lost_ms = board_now_ms(dev);
    gps.read_some(SIZE_MAX, 0); // what the receiver's set-up sent
    dev.boardctl({"set", "axp233", "acin=0", "mv=3700"}, &status);
    ASSERT_EQ(status, 0);

    const std::string sleep_cmd = "$PAIR650,0*25\r\n";
    std::string to_gps;
    int64_t slept_ms = -1; // by the board clock, read just after it arrived
    ASSERT_TRUE(wait_until(
        [&] {
            const auto b = gps.read_some(SIZE_MAX, 0);
            to_gps.append(b.begin(), b.end());
            if (slept_ms < 0 && to_gps.find(sleep_cmd) != std::string::npos)
                slept_ms = board_now_ms(dev);
            return dev.boardctl({"get", "axp233"}).value("off", false);
        },
        60000));
    const auto rest = gps.read_some(SIZE_MAX, 0);
    to_gps.append(rest.begin(), rest.end());
    const size_t sleep_at = to_gps.find(sleep_cmd);
    ASSERT_NE(sleep_at, std::string::npos) << to_gps;
    EXPECT_EQ(to_gps.find(sleep_cmd, sleep_at + 1), std::string::npos) << to_gps;
    const Json chip = dev.boardctl({"trace", "axp233"});
    const int64_t off_ms = last_write(chip, "0x32", "0xcb");
    // The first check comes within a step of 3 s; the shutdown itself takes
    // a few seconds (the receiver, the record tasks, the beep, the copies).
    EXPECT_GT(off_ms, lost_ms) << chip.dump();
    EXPECT_LE(off_ms - lost_ms, 3000 + 20000) << chip.dump();

    // Lines 113 then 112 low, then the chip off.
    const Json gpio = dev.boardctl({"trace", "gpio"});
    const int64_t low113 = last_write(gpio, "gpio113/value", "0");
    const int64_t low112 = last_write(gpio, "gpio112/value", "0");
    EXPECT_GT(low113, lost_ms);
    if (slept_ms >= 0) {
        EXPECT_GT(slept_ms, lost_ms);
        EXPECT_LE(slept_ms, low113);
    }
    EXPECT_LE(low113, low112);
    EXPECT_LE(low112, off_ms);
    // The beep (the buzzer's channel at half duty) came before them.
    bool beeped = false;
    for (const Json &w : dev.boardctl({"trace", "pwm"}))
        if (w.value("key", "") == "pwm5/duty_cycle" && w.value("value", "") != "0" &&
            w.value("t_ms", int64_t(-1)) > lost_ms && w.value("t_ms", int64_t(-1)) <= low113)
            beeped = true;
    EXPECT_TRUE(beeped) << dev.boardctl({"trace", "pwm"}).dump();

    // The card is unmounted, with what the shutdown left on it.
    EXPECT_EQ(e2e::slurp(host("/proc/mounts")).find(" /mnt/sdcard "), std::string::npos);
    const std::string image = host("/mnt/img/sd.img");
    const std::string counter = image_file(image, "/100QAVRE/.RecCycleSize");
    ASSERT_EQ(counter.size(), sizeof(int32_t)) << counter;
    int32_t after = 0;
    std::memcpy(&after, counter.data(), sizeof after);
    EXPECT_EQ(after, cycle + 1);
    EXPECT_EQ(image_file(image, "/MERUDAX_LOG/MERUDAX_LOG.log").rfind("<00:00:00>before the power went\n", 0), 0u);
    EXPECT_EQ(image_file(image, "/MERUDAX_SETTINGS.cfg").rfind(";MERUDAX SETTINGS", 0), 0u);

    // The recording was closed before the card went: the file on the image
    // plays for as long as it recorded.
    std::string listing;
    ASSERT_EQ(e2e::run_program({"debugfs", "-R", "ls -l /100QAVRE", image}, &listing), 0);
    std::string name;
    std::istringstream rows(listing);
    for (std::string row; std::getline(rows, row);) {
        std::istringstream words(row);
        std::vector<std::string> w;
        for (std::string x; words >> x;)
            w.push_back(x);
        if (!w.empty() && (w.back().size() > 4 && (w.back().substr(w.back().size() - 4) == ".mp4" ||
                                                    w.back().substr(w.back().size() - 3) == ".ts")))
            name = w.back();
    }
    ASSERT_FALSE(name.empty()) << listing;
    const std::string copy = dev.root() + "/tmp/recording_" + name;
    ASSERT_EQ(e2e::run_program({"debugfs", "-R", "dump /100QAVRE/" + name + " " + copy, image}, &listing), 0);
    std::string out;
    ASSERT_EQ(e2e::run_program({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                "default=nw=1:nk=1", copy},
                               &out),
              0)
        << out;
    EXPECT_GE(std::atof(out.c_str()), double(before)) << out;
    EXPECT_EQ(dev.stop(), 0);
}

} // namespace

} // namespace record_e2e_test
