// Record tasks in process: a task of a staged SD card loaded from its
// config.json, started, paused, continued, split and stopped through the
// request functions while the frames of a clip flow through the record
// module; the files are read back with ffprobe, the record document from
// the card. TS files: an MP4 file's edit list hides its last frame.
#include "record_module.h"
#include "record_task_list.h"
#include "record_task_list_json.h"
#include "media_fixture.h"
#include "product_config.h"
#include "record.h"
#include "record_tasks.h"
#include "record_feed.h"
#include "recorder_fixture.h"
#include "storage.h"
#include "utils_test.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

namespace {

using media_test::wait_for;
using rec_test::ClipFrame;
using rec_test::video_md5;

Json read_json(const std::string &host_path) {
    std::ifstream in(host_path);
    return Json::parse(in, nullptr, false);
}

std::time_t parse_time(const std::string &text) {
    std::tm t{};
    if (!strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &t))
        return -1;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

int video_packets(const std::string &file) {
    auto j = rec_test::probe({"-select_streams", "v", "-count_packets", "-show_entries", "stream=nb_read_packets",
                              file});
    if (!j.is_object() || j["streams"].empty())
        return -1;
    return std::stoi(j["streams"][0]["nb_read_packets"].get<std::string>());
}

double duration_of(const std::string &file) {
    auto j = rec_test::probe({"-show_entries", "format=duration", file});
    if (!j.is_object() || !j["format"].contains("duration"))
        return -1;
    return std::stod(j["format"]["duration"].get<std::string>());
}

class RecordTasks : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        core_ = new media_test::MediaCore();
        // The product the daemon's construction hands the recording.
        record_set_product_config(&product_config());
        storage_set_product_config(&product_config());
        disk_set_product_config(&product_config());
        clip_ = new std::string(core_->root() + "/clip.ts");
        ASSERT_TRUE(rec_test::make_clip(*clip_, "libx264", "aac", 3.0));
        frames_ = new std::vector<ClipFrame>(rec_test::read_clip(*clip_));
    }
    static void TearDownTestSuite() {
        delete frames_;
        delete clip_;
        delete core_;
    }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(rec_test::stage_sd_and_usb());
        // Each test starts from a fresh card.
        std::string cmd = "rm -rf " + fs_path("/mnt/sdcard") + "/* " + fs_path("/mnt/USB1") + "/*";
        ASSERT_EQ(system(cmd.c_str()), 0);
        ASSERT_EQ(Record_update_task_list(0, 1), 0);
        std::vector<RecordTask> tasks = record_tasks_copy();
        ASSERT_EQ(tasks.size(), 1u);
        index_ = tasks[0].index;
        record_task_list_json().set_task_info_by_position(0, Json{{"record_format", 1}});

        // The clip's own format, so that the muxer's stream matches its frames.
        video_ = core_->fw().get_video_setup();
        for (Json &e : video_["venc"])
            if (e.value("stream_id", -1) == 0) {
                e["width"] = 160;
                e["height"] = 96;
                e["framerate"] = 25;
            }
        audio_ = core_->fw().get_audio_setup();
        audio_["switch"] = 1;
        audio_["codec"]["selected_id"] = 0;
        audio_["channel"] = 2;
        Json &rates = audio_["sample_rate"]["sample_rate_list"];
        for (size_t i = 0; i < rates.size(); ++i)
            if (rates[i] == 48000)
                audio_["sample_rate"]["selected_id"] = i;

        for (size_t i = 0; i < frames_->size(); ++i)
            if ((*frames_)[i].video())
                video_at_.push_back(i);
        writes_.install();
        ASSERT_EQ(Record_init(core_->fw()), 0);
    }
    void TearDown() override {
        rec_test::stop_record_module();
        for (int id = 0; id < 4; ++id)
            Record_update_task_list(id, 0);
    }

    int enable(int value) {
        return record_api_set_task_enable(Json{{"index", index_}, {"enable", value}}, audio_, video_);
    }
    // The file the task records into now ("" when none).
    std::string current_file() { return record_task_list().copy_by_index(index_).recordFile; }
    // Feeds frames [from, to) and waits until the writer has handed the
    // last one to the recorder of `file`.
    void feed(const std::string &file, size_t from, size_t to) {
        push(from, to);
        ASSERT_TRUE(wrote(file, to - 1)) << file;
    }
    // The clip's video frames [from, to) as the recorders should hold them.
    std::vector<std::string> src_md5(size_t from, size_t to) {
        auto all = video_md5(*clip_);
        return std::vector<std::string>(all.begin() + from, all.begin() + to);
    }
    // Waits until the writer has handed frame i to the recorder of file.
    bool wrote(const std::string &file, size_t i) {
        const int64_t pts = (*frames_)[i].pts;
        return writes_.wrote(file, pts);
    }
    // feed() without the wait: for frames that nobody may write yet.
    void push(size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            ASSERT_EQ(rec_test::feed_frame((*frames_)[i]), 0);
    }
    Json card_document() { return read_json(fs_path(record_task_json_path(0))); }
    int stored_enable() { return card_document()["record_task_list"][0]["enable"].get<int>(); }

    static media_test::MediaCore *core_;
    static std::string *clip_;
    static std::vector<ClipFrame> *frames_;
    std::vector<size_t> video_at_;
    std::string index_;
    Json video_, audio_;
    rec_test::WriteWatch writes_;
};
media_test::MediaCore *RecordTasks::core_ = nullptr;
std::string *RecordTasks::clip_ = nullptr;
std::vector<ClipFrame> *RecordTasks::frames_ = nullptr;

// Start, pause, continue, stop: the document follows every step, the file
// holds the frames recorded outside the pause and its time line leaves the
// pause out, and the closed file becomes one record whose start lies its
// duration before its end.
TEST_F(RecordTasks, StartPauseContinueStopWritesTheFileAndItsRecord) {
    ASSERT_EQ(enable(1), 0);
    EXPECT_EQ(stored_enable(), 1);
    EXPECT_EQ(Record_task_is_open(0), 1);
    const std::string file = current_file();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(card_document()["record_task_list"][0]["curr_file_name"], file.substr(file.rfind('/') + 1));
    int out = 0;
    record_tasks_check(0, &out);
    EXPECT_EQ(record_in_progress(), 1);

    feed(file, 0, video_at_[25]);
    ASSERT_EQ(enable(2), 0);
    EXPECT_EQ(stored_enable(), 2);
    EXPECT_EQ(Record_get_status_json(1)[0]["status"], 2);
    feed(file, video_at_[25], video_at_[50]);
    ASSERT_EQ(enable(3), 0);
    EXPECT_EQ(stored_enable(), 1) << "continue is stored as recording";
    EXPECT_EQ(Record_get_status_json(1)[0]["status"], 1);
    feed(file, video_at_[50], frames_->size());
    ASSERT_EQ(enable(0), 0);

    EXPECT_EQ(Record_task_is_open(0), 0);
    Json doc = card_document();
    EXPECT_EQ(doc["record_task_list"][0]["enable"], 0);
    ASSERT_EQ(doc["storage_files"].size(), 1u);
    const Json &rec = doc["storage_files"][0];
    EXPECT_EQ(rec["task_id"], index_);
    EXPECT_EQ(rec["file_url"], file);
    EXPECT_EQ(rec["filename"], file.substr(file.rfind('/') + 1));
    EXPECT_EQ(rec["case_num"], -1);
    EXPECT_EQ(rec["file_size"], 0) << "whole mebibytes of a small file";
    EXPECT_EQ(parse_time(rec["end_time"].get<std::string>()) - parse_time(rec["start_time"].get<std::string>()),
              rec["duration"].get<int>());
    EXPECT_EQ(rec["start_time_obj"]["year"].get<int>() * 10000 + rec["start_time_obj"]["month"].get<int>() * 100 +
                  rec["start_time_obj"]["day"].get<int>(),
              std::stoi(rec["start_time"].get<std::string>().substr(0, 4) +
                        rec["start_time"].get<std::string>().substr(5, 2) +
                        rec["start_time"].get<std::string>().substr(8, 2)));

    const std::string host = fs_path(file);
    EXPECT_EQ(rec_test::decode_errors(host), "");
    // 25 before the pause; after it the file goes on at a key frame.
    const int packets = video_packets(host);
    EXPECT_GE(packets, 35);
    EXPECT_LE(packets, 50);
    EXPECT_NEAR(duration_of(host), 2.0, 0.2) << "the pause is not in the time line";

    record_tasks_check(0, &out);
    EXPECT_EQ(out, -2);
    EXPECT_EQ(record_in_progress(), 0);
}

// Transitions the table refuses change nothing; a paused task continues.
TEST_F(RecordTasks, RefusedTransitionsChangeNothing) {
    auto task = [&] { return record_tasks_copy()[0]; };
    struct Case {
        int requested;
        int result;
        int stored;
    };
    // From stopped: pause and continue are refused, start works.
    for (Case c : {Case{2, -1, 0}, Case{3, -1, 0}, Case{1, 0, 1}}) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(record_task_set_enable_state(task(), c.requested, &audio_, &video_, 1, 0, 0), c.result);
        EXPECT_EQ(task().enable, c.stored);
    }
    // From recording: start and continue again are refused, pause works.
    for (Case c : {Case{1, -1, 1}, Case{3, -1, 1}, Case{2, 0, 2}}) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(record_task_set_enable_state(task(), c.requested, &audio_, &video_, 1, 0, 0), c.result);
        EXPECT_EQ(task().enable, c.stored);
    }
    // From paused: a start is refused, continue works.
    for (Case c : {Case{1, -1, 2}, Case{2, -1, 2}, Case{3, 0, 1}}) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(record_task_set_enable_state(task(), c.requested, &audio_, &video_, 1, 0, 0), c.result);
        EXPECT_EQ(task().enable, c.stored);
    }
    EXPECT_EQ(Record_task_is_open(0), 1);
}

// Requests that cannot be carried out, by table.
TEST_F(RecordTasks, EnableRequestErrors) {
    struct Case {
        const char *what;
        Json req;
        int result;
    };
    const std::vector<Case> before = {
        {"no enable", Json{{"index", index_}}, -1},
        {"no index", Json{{"enable", 1}}, -1},
        {"not an object", Json::array({1, 2}), -1},
        {"unknown index", Json{{"index", "nope"}, {"enable", 1}}, -2},
    };
    for (const Case &c : before) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(record_api_set_task_enable(c.req, audio_, video_), c.result);
    }
    EXPECT_EQ(stored_enable(), 0);
    EXPECT_THROW(record_api_set_task_enable(Json{{"index", 5}, {"enable", 1}}, audio_, video_), Json::type_error);

    // The product records one task at a time: a second start is refused.
    ASSERT_EQ(Record_update_task_list(1, 1), 0);
    ASSERT_EQ(enable(1), 0);
    EXPECT_EQ(Record_set_task_enable2(Json{{"enable", 1}, {"storage_id", 1}}, audio_, video_), -6);
    EXPECT_EQ(Record_task_is_open(1), 0);
    ASSERT_EQ(enable(0), 0);

    // Storage states a start meets.
    struct Storage {
        int status;
        int loop;
        int result;
    };
    for (Storage s : {Storage{0, 0, -4}, Storage{2, 0, -3}, Storage{2, 1, 0}}) {
        SCOPED_TRACE(s.status * 10 + s.loop);
        StorageInfo info = storage_info_copy(1);
        info.status = s.status;
        storage_info_store(1, info);
        record_task_list_json().set_task_info_by_position(1, Json{{"record_loop_mode", s.loop}});
        EXPECT_EQ(Record_set_task_enable2(Json{{"enable", 1}, {"storage_id", 1}, {"record_format", 2}}, audio_,
                                          video_),
                  s.result);
        EXPECT_EQ(Record_task_is_open(1), s.result == 0 ? 1 : 0);
    }
    EXPECT_EQ(current_file().size(), 0u) << "storage 1's task has its own index";
    const std::string usb = record_task_list().copy_by_index(record_tasks_copy()[1].index).recordFile;
    EXPECT_EQ(usb.substr(usb.size() - 4), ".mov") << "the request's record_format";
}

// The status monitor's split: the file is closed with its record, the task
// stays on, and the next pass of Record_init_task opens its next file.
TEST_F(RecordTasks, MonitorSplitReopensTheTask) {
    ASSERT_EQ(enable(1), 0);
    const std::string first = current_file();
    feed(first, 0, video_at_[30]);
    Json req{{"index", index_}, {"enable", 0}};
    ASSERT_EQ(record_monitor_close_task(req, audio_, video_), 0);
    EXPECT_EQ(Record_task_is_open(0), 0);
    EXPECT_EQ(stored_enable(), 1) << "a split leaves the task on";
    EXPECT_EQ(card_document()["storage_files"].size(), 1u);

    ASSERT_EQ(Record_init_task(audio_, video_), 0);
    ASSERT_EQ(Record_task_is_open(0), 1);
    const std::string second = current_file();
    EXPECT_NE(second, first);
    feed(second, video_at_[30], frames_->size());
    ASSERT_EQ(enable(0), 0);
    EXPECT_EQ(card_document()["storage_files"].size(), 2u);
    EXPECT_EQ(video_packets(fs_path(first)), 30);
    EXPECT_EQ(video_packets(fs_path(second)), 45);

    // A stopped task is not reopened.
    ASSERT_EQ(Record_init_task(audio_, video_), 0);
    EXPECT_EQ(Record_task_is_open(0), 0);
}

// The status monitor's restart (stop, then start, with the key-frame
// hand-over): the key frame after the request ends the first file and
// starts the next; no frame is lost between them.
TEST_F(RecordTasks, MonitorRestartHandsTheKeyFrameOver) {
    ASSERT_EQ(enable(1), 0);
    const std::string first = current_file();
    feed(first, 0, video_at_[15]);
    std::thread monitor([&] {
        Json req{{"index", index_}, {"umount_flag", 0}, {"beep_flag", 0}};
        EXPECT_EQ(record_monitor_split_task(req, audio_, video_), 0);
    });
    ASSERT_TRUE(wait_for([] { return record_module().catch_key_frame.load() == 1; }, 5000));
    push(video_at_[15], frames_->size());
    monitor.join();
    const std::string second = current_file();
    ASSERT_NE(second, first);
    ASSERT_TRUE(wrote(second, frames_->size() - 1));
    ASSERT_EQ(enable(0), 0);

    EXPECT_EQ(video_md5(fs_path(first)), src_md5(0, 21));
    EXPECT_EQ(video_md5(fs_path(second)), src_md5(20, 75));
    EXPECT_EQ(card_document()["storage_files"].size(), 2u);
}

// A full storage without loop recording stops its task with a record while
// the other storage's file misses no frame; the cases without a stop.
TEST_F(RecordTasks, StorageFullStopsOnlyThatStorage) {
    ASSERT_EQ(Record_update_task_list(1, 1), 0);
    EXPECT_EQ(record_storage_full(3), -1) << "no task";
    RecordTask usb = record_tasks_copy()[1];
    record_task_list_json().set_task_info_by_position(1, Json{{"record_loop_mode", 7}});
    EXPECT_EQ(record_storage_full(1), -1) << "unknown loop mode";
    record_task_list_json().set_task_info_by_position(1, Json{{"record_loop_mode", 0}, {"record_format", 1}});
    usb = record_tasks_copy()[1];

    ASSERT_EQ(enable(1), 0);
    const std::string sd = current_file();
    // The product opens one task by request; the monitor's view is per
    // storage, so the second recorder is opened directly.
    ASSERT_EQ(add_recorder_task(&video_, &audio_, usb), 0);
    record_task_list_json().set_task_enable_by_storage_id(1, 1);
    const std::string usb_file = record_task_list().copy_by_index(usb.index).recordFile;
    feed(sd, 0, video_at_[15]);
    ASSERT_TRUE(wrote(usb_file, video_at_[15] - 1));

    std::thread monitor([] { EXPECT_EQ(record_storage_full(1), 0); });
    ASSERT_TRUE(wait_for([] { return record_module().catch_key_frame.load() == 1; }, 5000));
    push(video_at_[15], frames_->size());
    monitor.join();
    ASSERT_TRUE(wrote(sd, frames_->size() - 1));
    EXPECT_EQ(Record_task_is_open(1), 0);
    EXPECT_EQ(Record_task_is_open(0), 1);
    ASSERT_EQ(enable(0), 0);

    EXPECT_EQ(video_md5(fs_path(sd)), src_md5(0, 75));
    Json usb_doc = read_json(fs_path(record_task_json_path(1)));
    ASSERT_EQ(usb_doc["storage_files"].size(), 1u);
    EXPECT_EQ(usb_doc["storage_files"][0]["file_url"], usb_file);
    // Stopped as a stop request leaves a task: a start is taken again.
    EXPECT_EQ(usb_doc["record_task_list"][0]["enable"], 0);
    EXPECT_EQ(Record_set_task_enable2(Json{{"enable", 1}, {"storage_id", 1}}, audio_, video_), 0);
    EXPECT_EQ(Record_task_is_open(1), 1);
    EXPECT_EQ(Record_set_task_enable2(Json{{"enable", 0}, {"storage_id", 1}}, audio_, video_), 0);
}

// A stop asked while the status monitor splits the file waits for the
// split and then stops the new file: it is answered, and nothing records.
TEST_F(RecordTasks, AStopDuringASplitWins) {
    ASSERT_EQ(enable(1), 0);
    feed(current_file(), 0, video_at_[15]);
    std::thread monitor([&] {
        Json req{{"index", index_}, {"umount_flag", 0}, {"beep_flag", 0}};
        EXPECT_EQ(record_monitor_split_task(req, audio_, video_), 0);
    });
    // The split holds the transition while it waits for its key frame.
    ASSERT_TRUE(wait_for([] { return record_module().catch_key_frame.load() == 1; }, 5000));
    int stopped = 1;
    std::thread user([&] { stopped = enable(0); });
    push(video_at_[15], frames_->size());
    monitor.join();
    user.join();
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(Record_task_is_open(0), 0);
    EXPECT_EQ(stored_enable(), 0);
    EXPECT_EQ(card_document()["storage_files"].size(), 2u) << "both files have their records";

    // A split that comes after the stop finds nothing to split.
    Json req{{"index", index_}};
    EXPECT_EQ(record_monitor_split_task(req, audio_, video_), -1);
    EXPECT_EQ(Record_task_is_open(0), 0);
}

// A recording stopped while paused stores what it recorded before its
// pause, with its start that long before its end.
TEST_F(RecordTasks, StoppingAPausedRecordingKeepsItsDuration) {
    ASSERT_EQ(enable(1), 0);
    const std::string file = current_file();
    feed(file, 0, video_at_[10]);
    // At least a whole second on the recorder's clock before the pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_EQ(enable(2), 0);
    feed(file, video_at_[10], video_at_[12]); // the write path meets the pause
    ASSERT_EQ(enable(0), 0);
    Json doc = card_document();
    ASSERT_EQ(doc["storage_files"].size(), 1u);
    const Json &rec = doc["storage_files"][0];
    EXPECT_GE(rec["duration"].get<int>(), 1) << rec.dump();
    EXPECT_EQ(parse_time(rec["end_time"].get<std::string>()) - parse_time(rec["start_time"].get<std::string>()),
              rec["duration"].get<int>());
}

// The product without file records: a stop clears the task and adds no
// record.
TEST_F(RecordTasks, ProductWithoutFileRecords) {
    ProductConfig *was = record_product_config();
    ProductConfig p8;
    p8.load(8, "");
    record_set_product_config(&p8);
    const int start = enable(1);
    const std::string file = current_file();
    if (start == 0)
        feed(file, 0, video_at_[10]);
    const int stop = enable(0);
    record_set_product_config(was);
    ASSERT_EQ(start, 0);
    EXPECT_EQ(stop, 0);
    EXPECT_EQ(Record_task_is_open(0), 0);
    EXPECT_EQ(record_tasks_copy()[0].enable, 0);
    EXPECT_EQ(card_document()["storage_files"].size(), 0u);
    EXPECT_EQ(video_packets(fs_path(file)), 10);
}

// An automatic task that finds the product's recorders all taken is
// switched off instead of opened.
TEST_F(RecordTasks, InitTaskBeyondTheMaximumDisablesTheTask) {
    ASSERT_EQ(Record_update_task_list(1, 1), 0);
    ASSERT_EQ(enable(1), 0);
    record_task_list_json().set_task_info_by_position(1, Json{{"record_mode", 1}});
    record_task_list_json().set_task_enable_by_storage_id(1, 1);
    ASSERT_EQ(Record_init_task(audio_, video_), 0);
    EXPECT_EQ(Record_task_is_open(1), 0);
    EXPECT_EQ(record_tasks_copy()[1].enable, 0);
    EXPECT_EQ(Record_task_is_open(0), 1);
}

// The bulk stops: Record_exit_task stops what records and leaves a paused
// task open; the stream release closes the paused one too, trailer and
// record included.
TEST_F(RecordTasks, ExitTaskLeavesPausedOpenAndTheReleaseClosesIt) {
    ASSERT_EQ(enable(1), 0);
    const std::string file = current_file();
    feed(file, 0, video_at_[20]);
    ASSERT_EQ(enable(2), 0);
    ASSERT_EQ(Record_exit_task(), 0);
    EXPECT_EQ(Record_task_is_open(0), 1);
    EXPECT_EQ(stored_enable(), 2);

    // Frames still flow at the release: the close ends at the next key frame.
    std::thread release([] { EXPECT_EQ(Record_exit_task_at_release(), 0); });
    ASSERT_TRUE(wait_for([] { return record_module().catch_key_frame.load() == 1; }, 5000));
    push(video_at_[20], frames_->size());
    release.join();
    EXPECT_EQ(Record_task_is_open(0), 0);
    EXPECT_EQ(stored_enable(), 0);
    EXPECT_EQ(card_document()["storage_files"].size(), 1u);
    EXPECT_EQ(rec_test::decode_errors(fs_path(file)), "");
    EXPECT_EQ(video_packets(fs_path(file)), 20);
}

// A work-mode change stops the recording task with its record and keeps it
// on in memory only, so it opens again afterwards.
TEST_F(RecordTasks, WorkModeChangeStopsAndReopens) {
    ASSERT_EQ(enable(1), 0);
    const std::string first = current_file();
    feed(first, 0, video_at_[12]);
    std::thread change([] { EXPECT_EQ(Record_exit_task_ChangeWorkmode(), 0); });
    ASSERT_TRUE(wait_for([] { return record_module().catch_key_frame.load() == 1; }, 5000));
    push(video_at_[12], video_at_[25]);
    change.join();
    EXPECT_EQ(Record_task_is_open(0), 0);
    EXPECT_EQ(stored_enable(), 0) << "the card keeps the stop";
    EXPECT_EQ(record_tasks_copy()[0].enable, 1);
    EXPECT_EQ(card_document()["storage_files"].size(), 1u);
    ASSERT_EQ(Record_init_task(audio_, video_), 0);
    EXPECT_EQ(Record_task_is_open(0), 1);
    EXPECT_NE(current_file(), first);
}

// A storage going away: its recorder closes without a record and the task
// is off.
TEST_F(RecordTasks, ClearRecordTaskClosesWithoutRecord) {
    ASSERT_EQ(enable(1), 0);
    const std::string file = current_file();
    feed(file, 0, video_at_[10]);
    ASSERT_EQ(ClearRecordTask(0), 0);
    EXPECT_EQ(Record_task_is_open(0), 0);
    EXPECT_EQ(record_tasks_copy()[0].enable, 0);
    EXPECT_EQ(record_tasks_copy()[0].curr_file_name, "");
    EXPECT_EQ(card_document()["storage_files"].size(), 0u);
}

// Deleting a recording: only a plain name inside the record folder.
TEST_F(RecordTasks, DeleteRecordFile) {
    const std::string folder = record_case_dir(0);
    const std::string outside = folder.substr(0, folder.rfind('/')) + "/sentinel.mp4";
    std::ofstream(fs_path(folder + "/a.mp4")) << "x";
    std::ofstream(fs_path(outside)) << "x";
    std::ofstream(fs_path("/victim.mp4")) << "x";
    struct Case {
        const char *what;
        Json req;
        int result;
    };
    const std::vector<Case> cases = {
        {"parent", Json{{"filename", "../sentinel.mp4"}, {"file_url", outside}, {"storage_id", 0}}, 255},
        {"dot dot", Json{{"filename", ".."}, {"file_url", ""}, {"storage_id", 0}}, 255},
        {"absolute", Json{{"filename", fs_path(outside)}, {"file_url", ""}, {"storage_id", 0}}, 255},
        {"wrong type", Json{{"filename", 5}, {"file_url", ""}, {"storage_id", 0}}, 255},
        {"no such storage", Json{{"filename", "victim.mp4"}, {"file_url", ""}, {"storage_id", 9}}, 255},
        {"unmounted storage", Json{{"filename", "victim.mp4"}, {"file_url", ""}, {"storage_id", 3}}, 255},
        {"missing", Json{{"filename", "gone.mp4"}, {"file_url", ""}, {"storage_id", 0}}, 1},
        {"present", Json{{"filename", "a.mp4"}, {"file_url", folder + "/a.mp4"}, {"storage_id", 0}}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Record_del_record_file(c.req), c.result);
    }
    EXPECT_EQ(access(fs_path(folder + "/a.mp4").c_str(), F_OK), -1);
    EXPECT_EQ(access(fs_path(outside).c_str(), F_OK), 0);
    EXPECT_EQ(access(fs_path("/victim.mp4").c_str(), F_OK), 0);
}

// The page of the task's recordings as the record API answers it, and
// its file names.
Json files_page(const std::string &index) {
    Json reply = Json::object();
    record_task_files_page(reply, Json{{"index", index}, {"control", {{"currentPage", 1}, {"default_Record_Num", 50}}}});
    return reply["data"];
}
std::vector<std::string> listed_names(const std::string &index) {
    std::vector<std::string> names;
    for (const Json &f : files_page(index).value("storage_files", Json::array()))
        names.push_back(f.value("filename", std::string()));
    return names;
}
bool listed(const std::string &index, const std::string &name) {
    const std::vector<std::string> names = listed_names(index);
    return std::find(names.begin(), names.end(), name) != names.end();
}
bool on_disk(const std::string &device_path) {
    struct stat st;
    return lstat(fs_path(device_path).c_str(), &st) == 0;
}

// The take a user just stopped is a finished recording: it can be deleted
// at once, and so can the file a split closed while the next one records.
TEST_F(RecordTasks, AStoppedTakeCanBeDeleted) {
    ASSERT_EQ(enable(1), 0);
    const std::string file = current_file();
    const std::string name = file.substr(file.rfind('/') + 1);
    feed(file, 0, video_at_[10]);
    ASSERT_EQ(enable(0), 0);
    EXPECT_EQ(record_tasks_copy()[0].curr_file_name, "");
    EXPECT_EQ(card_document()["record_task_list"][0]["curr_file_name"], "");
    ASSERT_TRUE(listed(index_, name));
    EXPECT_EQ(Record_del_record_file(Json{{"filename", name}, {"file_url", file}, {"storage_id", 0}}), 1);
    EXPECT_FALSE(on_disk(file));
    EXPECT_FALSE(listed(index_, name));

    ASSERT_EQ(enable(1), 0);
    const std::string first = current_file();
    feed(first, video_at_[10], video_at_[20]);
    ASSERT_EQ(record_task_split(index_, &audio_, &video_), 0);
    const std::string second = current_file();
    ASSERT_NE(second, first);
    const std::string first_name = first.substr(first.rfind('/') + 1);
    EXPECT_EQ(Record_del_record_file(Json{{"filename", first_name}, {"file_url", first}, {"storage_id", 0}}), 1);
    EXPECT_FALSE(on_disk(first));
    // The file being written is not a finished recording.
    const std::string second_name = second.substr(second.rfind('/') + 1);
    EXPECT_EQ(Record_del_record_file(Json{{"filename", second_name}, {"file_url", second}, {"storage_id", 0}}), 255);
    EXPECT_TRUE(on_disk(second));
}

// A recording copied onto the card under a name that is not UTF-8: the
// record list still saves and lists every recording, the name in the form
// that maps back to its bytes, and a delete of that name takes that file.
TEST_F(RecordTasks, ANameThatIsNotUtf8IsListedAndDeleted) {
    const std::string folder = record_case_dir(0);
    const std::string raw = "caf\xe9 \xff.mp4";  // Latin-1 bytes
    const std::string escaped = "caf%E9 %FF.mp4"; // as the list gives it
    const std::string literal = "100%FF.mp4";     // UTF-8 that only looks escaped
    for (const std::string &n : {raw, literal})
        std::ofstream(fs_path(folder + "/" + n)) << "x";
    record_task_list_json().Check_Record_file(0, true);
    Json doc = card_document();
    ASSERT_TRUE(doc.is_object());
    std::vector<std::string> stored;
    for (const Json &f : doc["storage_files"])
        stored.push_back(f["filename"]);
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<std::string>{literal, escaped}));
    EXPECT_TRUE(listed(index_, escaped));
    EXPECT_TRUE(listed(index_, literal));
    // The reply goes out as it is: nothing in it needs replacing.
    EXPECT_EQ(api_dump(files_page(index_)).find("\xef\xbf\xbd"), std::string::npos);

    // Recordings made since are listed and saved as before.
    ASSERT_EQ(enable(1), 0);
    const std::string file = current_file();
    feed(file, 0, video_at_[10]);
    ASSERT_EQ(enable(0), 0);
    const std::string name = file.substr(file.rfind('/') + 1);
    EXPECT_TRUE(listed(index_, name));
    EXPECT_EQ(card_document()["storage_files"].size(), 3u);

    // Loaded again from the card: the same names.
    ASSERT_EQ(Record_update_task_list(0, 0), 0);
    ASSERT_EQ(Record_update_task_list(0, 1), 0);
    EXPECT_TRUE(listed(index_, escaped));
    EXPECT_TRUE(listed(index_, literal));

    for (const std::string &n : {escaped, literal}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Record_del_record_file(Json{{"filename", n}, {"file_url", folder + "/" + n}, {"storage_id", 0}}), 1);
        EXPECT_FALSE(listed(index_, n));
    }
    EXPECT_FALSE(on_disk(folder + "/" + raw));
    EXPECT_FALSE(on_disk(folder + "/" + literal));
    EXPECT_TRUE(on_disk(file));
}

// A card whose record folder is a link to a folder off the card (made
// while the card was out): the folder is refused. Nothing of the folder
// is listed, deleted or written, and a start says there is no usable
// storage.
TEST_F(RecordTasks, ARecordFolderLinkedOffTheCardIsRefused) {
    const std::string folder = record_case_dir(0);
    ASSERT_EQ(Record_update_task_list(0, 0), 0);
    const std::string dcim = folder.substr(0, folder.find("/DCIM") + 5);
    const std::string outside = fs_root() + "/outside";
    const std::string outside_folder = outside + folder.substr(dcim.size());
    ASSERT_EQ(system(("rm -rf " + fs_path(dcim) + " && mkdir -p " + outside_folder).c_str()), 0);
    const std::string theirs = outside_folder + "/sdcard_020250301100000.mp4";
    std::ofstream(theirs) << "not the card's";
    ASSERT_EQ(symlink(outside.c_str(), fs_path(dcim).c_str()), 0);
    auto outside_files = [&] {
        std::string out;
        rec_test::run_tool({"find", outside, "-mindepth", "1"}, &out);
        return out;
    };
    const std::string before = outside_files();

    // The storage comes up: its task loads from no document off the card.
    ASSERT_EQ(Record_update_task_list(0, 1), 0);
    EXPECT_EQ(record_case_dir(0), "");
    EXPECT_EQ(record_task_json_path(0), "");
    EXPECT_TRUE(listed_names(index_).empty());
    EXPECT_EQ(Record_del_record_file(Json{{"filename", "sdcard_020250301100000.mp4"},
                                          {"file_url", folder + "/sdcard_020250301100000.mp4"},
                                          {"storage_id", 0}}),
              255);
    RecordTask task = default_record_task(0);
    EXPECT_EQ(startRecording(0, &video_, &audio_, task, 0), -4);
    EXPECT_EQ(Record_task_is_open(0), 0);
    EXPECT_EQ(outside_files(), before);

    // A link at the record folder's last part refuses it just the same.
    ASSERT_EQ(unlink(fs_path(dcim).c_str()), 0);
    ASSERT_TRUE(make_dirs(dcim, 0755));
    ASSERT_EQ(symlink(outside_folder.c_str(), fs_path(folder).c_str()), 0);
    EXPECT_EQ(record_root_dir(0), "");
    EXPECT_EQ(startRecording(0, &video_, &audio_, task, 0), -4);
    EXPECT_EQ(outside_files(), before);
    unlink(fs_path(folder).c_str());
    rec_test::run_tool({"rm", "-rf", outside});
}

// Settings of a stopped task, and the requests refused.
TEST_F(RecordTasks, SetTaskInfo) {
    EXPECT_EQ(Record_set_task_info(Json{{"index", index_}, {"storage_id", 0}, {"time_limit", 2}}), 0);
    EXPECT_EQ(card_document()["record_task_list"][0]["time_limit"], 2);
    EXPECT_EQ(Record_set_task_info(Json{{"index", "nope"}, {"storage_id", 0}}), -2);
    EXPECT_EQ(Record_set_task_info(Json{{"index", index_}, {"storage_id", 3}, {"time_limit", 3}}), -4);
    StorageInfo info = storage_info_copy(0);
    info.fs_type = 1;
    storage_info_store(0, info);
    EXPECT_EQ(Record_set_task_info(Json{{"index", index_}, {"storage_id", 0}, {"limit_type", 2}}), -3);
    ASSERT_EQ(enable(1), 0);
    EXPECT_EQ(Record_set_task_info(Json{{"index", index_}, {"storage_id", 0}, {"time_limit", 3}}), -1);
    EXPECT_EQ(card_document()["record_task_list"][0]["time_limit"], 2);
}

// A card whose config.json cannot be written keeps the task as it was and
// says so; a prefix that could leave the record folder changes nothing.
TEST_F(RecordTasks, SetTaskInfoThatCannotBeSavedChangesNothing) {
    const std::string doc = fs_path(record_task_json_path(0));
    write_file_atomic_fail_in(doc.substr(0, doc.rfind('/')));
    EXPECT_EQ(Record_set_task_info(Json{{"index", index_}, {"storage_id", 0}, {"time_limit", 7}}), -5);
    write_file_atomic_fail_in("");
    EXPECT_NE(card_document()["record_task_list"][0]["time_limit"], 7);
    EXPECT_NE(record_task_list_json().get_task_json_by_index(index_)["time_limit"], 7);

    EXPECT_EQ(Record_set_task_info(Json{{"index", index_}, {"storage_id", 0}, {"file_name_prefix", "../x"}}), -6);
    // A member of the wrong type changes no other member either.
    EXPECT_THROW(Record_set_task_info(Json{{"index", index_}, {"storage_id", 0}, {"time_limit", 8}, {"name", 5}}),
                 std::exception);
    EXPECT_NE(record_task_list_json().get_task_json_by_index(index_)["time_limit"], 8);
    EXPECT_EQ(Record_set_task_info(Json{{"index", index_}, {"storage_id", 0}, {"time_limit", 7}}), 0);
    EXPECT_EQ(card_document()["record_task_list"][0]["time_limit"], 7);
}

// The record status by storage state, and the flag that hides it.
TEST_F(RecordTasks, StatusJson) {
    auto status = [](int flag) { return Record_get_status_json(flag)[0]["status"].get<int>(); };
    EXPECT_EQ(status(1), 0);
    EXPECT_EQ(status(0), 5);
    ASSERT_EQ(enable(1), 0);
    EXPECT_EQ(status(1), 1);
    EXPECT_EQ(status(0), 5);
    EXPECT_EQ(Get_Record_status_info(0, 1), 1);
    struct Case {
        int storage_status;
        int code;
    };
    for (Case c : {Case{2, 3}, Case{3, 7}, Case{4, 8}, Case{0, 4}, Case{6, 9}}) {
        StorageInfo info = storage_info_copy(0);
        info.status = c.storage_status;
        storage_info_store(0, info);
        EXPECT_EQ(status(1), c.code) << "storage status " << c.storage_status;
    }
    // An unsupported card shows its default task.
    StorageInfo usb = storage_info_copy(1);
    usb.status = 5;
    storage_info_store(1, usb);
    Json all = Record_get_status_json(1);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1]["storage_id"], 1);
    EXPECT_EQ(all[1]["status"], 10);
    EXPECT_EQ(all[1]["storageInfo"]["status"], 5);
}

// The values of a start come from the main stream's encoder entry.
TEST_F(RecordTasks, StartValuesFromTheMainStream) {
    Json video = video_;
    Json sub = video["venc"][0];
    sub["stream_id"] = 1;
    sub["bitrate"] = 111;
    video["venc"] = Json::array({video_["venc"][0], sub});
    video["venc"][0]["bitrate"] = 222;
    RecordTask t = record_tasks_copy()[0];
    t.limit_type = 1;
    t.size_limit = 3;
    RecordParams rp = ParseJsonData(video, audio_, t);
    EXPECT_EQ(rp.valid, 1);
    EXPECT_EQ(rp.bitrate, 222);
    EXPECT_EQ(rp.width, 160);
    EXPECT_EQ(rp.sample_rate, 48000);
    EXPECT_EQ(rp.sizeMB, record_size_limit_kb(0)) << "time division keeps the first size";
    EXPECT_EQ(rp.extension, ".ts");
    EXPECT_EQ(rp.file_url, rp.record_folder + "/" + rp.file_name);

    // The rugged edition's companions: beside the video on the SD card, in
    // their own folders on the USB disk.
    ProductConfig *was = record_product_config();
    ProductConfig p5;
    p5.load(5, "");
    record_set_product_config(&p5);
    RecordParams sd = ParseJsonData(video, audio_, t);
    t.storage_id = 1;
    RecordParams usb = ParseJsonData(video, audio_, t);
    record_set_product_config(was);
    EXPECT_EQ(sd.gps_file_url.substr(0, sd.gps_file_url.rfind('/')), sd.record_folder);
    EXPECT_EQ(sd.imu_file_url.substr(sd.imu_file_url.size() - 4), ".csv");
    EXPECT_EQ(usb.gps_file_url.substr(0, usb.gps_file_url.rfind('/')), usb.record_folder + "/MERUDAX_GPS");
    EXPECT_EQ(usb.imu_file_url.substr(0, usb.imu_file_url.rfind('/')), usb.record_folder + "/MERUDAX_IMU");
    EXPECT_TRUE(path_is_directory(usb.record_folder + "/MERUDAX_LOG"));

    t.storage_id = 3;
    EXPECT_EQ(ParseJsonData(video, audio_, t).valid, 0) << "no NAS mounted";
    video["vi"][0]["f_framerate"] = "fast";
    EXPECT_THROW(ParseJsonData(video, audio_, t), Json::type_error);
}

} // namespace
