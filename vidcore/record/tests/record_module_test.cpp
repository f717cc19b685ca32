// The record module's frame path (feed, ring, writer, key-frame hand-over)
// and the task list's write jobs, against recorders whose writes are
// recorded in memory; the real files are in record_files_test.cpp.
#include "record_module.h"
#include "record_task_list.h"
#include "media_fixture.h"
#include "global_params.h"
#include "record.h"
#include "record_feed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using media_test::wait_for;

// One frame as a recorder got it.
struct Got {
    // The numbers are copied out of the AVData and the two strings own their bytes, so a test can
    // read a Got long after the write that made it has returned.
    int32_t type, channel, sample_rate;
    int64_t pts;
    float frame_rate;
    std::string params, payload;
    bool contiguous; // a key frame's payload follows its parameter sets
};

// Every write, per recorder index; the answer of each write may be scripted.
struct Sink {
    // Guards got, answer and closed, because the writer thread appends while the test thread
    // reads. It is not recursive: code that holds it must not call pts_of() or has(), nor close a
    // recorder through the ops of sink_ops(), as these lock it too.
    std::mutex m;
    std::map<std::string, std::vector<Got>> got;
    std::function<int(const std::string &, AVData *)> answer;
    std::vector<std::string> closed;

    // Gives the time stamps in write order. Two recorders opened one after the other under the
    // same index share one list, as nothing empties it. Looking up an unknown index adds an empty
    // entry to the map, which matters to a test that checks got.size().
    std::vector<int64_t> pts_of(const std::string &key) {
        std::lock_guard<std::mutex> lk(m);
        std::vector<int64_t> v;
        for (auto &g : got[key])
            v.push_back(g.pts);
        return v;
    }
    // Searches the whole history of the index, so a time stamp already written is found at once. A
    // test that waits for a new frame needs a time stamp it has not used before.
    bool has(const std::string &key, int64_t pts) {
        for (int64_t p : pts_of(key))
            if (p == pts)
                return true;
        return false;
    }
};

// The ops keep a reference to the sink, so the sink has to outlive the last write or close made
// through them. No media file is touched: a write becomes a Got and a close becomes a state
// change.
RecordTaskList::Ops sink_ops(Sink &sink) {
    RecordTaskList::Ops ops;
    ops.write = [&sink](AVRecorder &rec, AVData *f) {
        // contiguous starts as true and is computed again just for frames with parameter sets, so
        // a test may expect it of a frame that has none.
        Got g{f->frame_type, f->channel, f->sample_rate, f->pts, f->frame_rate, {}, {}, true};
        if (f->params && f->params_len > 0) {
            g.params.assign(reinterpret_cast<char *>(f->params), f->params_len);
            g.contiguous = f->payload == f->params + f->params_len;
        }
        g.payload.assign(reinterpret_cast<char *>(f->payload), f->payload_len);
        std::function<int(const std::string &, AVData *)> answer;
        {
            std::lock_guard<std::mutex> lk(sink.m);
            sink.got[rec.key].push_back(g);
            // The answer is copied under the lock and called after it is released, so a scripted
            // answer may sleep, throw or look into the sink without blocking the other writes or
            // locking itself out.
            answer = sink.answer;
        }
        return answer ? answer(rec.key, f) : 0;
    };
    // Logs the closes in the order they happen and sets state 0, after which the recorder no
    // longer counts as open.
    ops.close = [&sink](AVRecorder &rec) {
        std::lock_guard<std::mutex> lk(sink.m);
        sink.closed.push_back(rec.key);
        rec.set_state(0);
        return 0;
    };
    // Each storage id answers as mounted, so tests need no staged disks, and a failed write has no
    // follow-up. Tests about either behaviour replace these two.
    ops.mounted = [](int) { return 1; };
    ops.close_after_failure = [](const std::string &) {};
    return ops;
}

// Makes a recorder that looks open to the task list without opening an output. State 1 or 2
// together with a file name is what makes sendData() pick it; state 0 or an empty name leaves it
// out. The sink files frames under key while the list looks recorders up by index, so both get the
// same text.
AVRecorder open_recorder(const std::string &key, int storage_id, int state = 1, const std::string &file = "f.mp4") {
    AVRecorder rec;
    rec.key = key;
    rec.task.index = key;
    rec.task.storage_id = storage_id;
    rec.recordFile = file;
    rec.set_state(state);
    return rec;
}

// The packet points into the caller's strings and copies nothing, so they must stay alive until
// Record_data_feed() has returned. Payload goes in slot 0 and parameter sets in slot 2; slot 1
// stays null, and so does slot 2 when there are no parameter sets.
es_data_packet packet(int type, int chn, int64_t pts, const std::string &payload, const std::string &params = "") {
    es_data_packet p{};
    p.chn = chn;
    p.type = type;
    p.framerate = 30;
    p.sample_rate = 48000;
    p.pts = pts;
    p.data[0] = reinterpret_cast<uint8_t *>(const_cast<char *>(payload.data()));
    p.len[0] = static_cast<int32_t>(payload.size());
    if (!params.empty()) {
        p.data[2] = reinterpret_cast<uint8_t *>(const_cast<char *>(params.data()));
        p.len[2] = static_cast<int32_t>(params.size());
    }
    return p;
}

// The time stamp is written into the bytes, so a mixed-up frame shows: key(4) carries "sps pps 4"
// and "frame 4". Types other than the two key frame types get no parameter sets.
int feed(int type, int64_t pts, int chn = 0) {
    std::string payload = "frame " + std::to_string(pts);
    std::string params = (type == ES_TYPE_H264_KEY || type == ES_TYPE_H265_KEY) ? "sps pps " + std::to_string(pts) : "";
    es_data_packet p = packet(type, chn, pts, payload, params);
    // Both strings end with this function while the writer thread handles the frame later, so the
    // tests that compare bytes also show that the queue holds its own copy.
    return Record_data_feed(&p);
}
int key(int64_t pts) { return feed(ES_TYPE_H264_KEY, pts); }
int inter(int64_t pts) { return feed(ES_TYPE_H264, pts); }

// The module is one per process: each test starts it with the recorded
// writes and leaves it stopped, with no recorder open.
class RecordModule_ : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { core_ = new media_test::MediaCore(); }
    static void TearDownTestSuite() {
        delete core_;
        core_ = nullptr;
    }
    void SetUp() override {
        // The ops are set before the module starts, so no frame of the test can reach the real
        // writes.
        record_task_list().set_ops(sink_ops(sink_));
        ASSERT_EQ(Record_init(core_->fw()), 0);
    }
    void TearDown() override {
        // This closes the recorders before it stops the module, since Record_exit() answers 1
        // while one is open. It also puts the default ops back, which drops the reference to sink_
        // before the fixture is destroyed.
        rec_test::stop_record_module();
        // This flag belongs to the process-wide module, so it is cleared here to keep a hand-over
        // in one test from reaching the next.
        record_module().key_frame_pending = 0;
    }
    // Frames are written on another thread, so a test has to poll after feeding. The answer is
    // false if the frame has not arrived within five seconds.
    bool delivered(const std::string &k, int64_t pts) {
        return wait_for([&] { return sink_.has(k, pts); }, 5000);
    }
    static media_test::MediaCore *core_;
    Sink sink_;
};
media_test::MediaCore *RecordModule_::core_ = nullptr;

TEST_F(RecordModule_, FeedQueuesMainVideoAndAllAudioAsRecordFrames) {
    record_task_list().add_task(open_recorder("sdcard_0", 0));
    struct Case {
        int type, chn, len;
        int ret;
        int32_t frame_type; // 0: not queued
    } cases[] = {
        {ES_TYPE_H264_KEY, 0, 9, 0, AV_FRAME_H264_KEY},
        {ES_TYPE_H264, 0, 9, 0, AV_FRAME_H264},
        {ES_TYPE_H265_KEY, 0, 9, 0, AV_FRAME_H265_KEY},
        {ES_TYPE_H265, 0, 9, 0, AV_FRAME_H265},
        {ES_TYPE_AAC, 0, 9, 0, AV_FRAME_AAC},
        {ES_TYPE_AAC, 1, 9, 0, AV_FRAME_AAC}, // every audio channel is queued
        {ES_TYPE_MP3, 0, 9, 0, AV_FRAME_MP3},
        {ES_TYPE_G711A, 0, 9, 0, AV_FRAME_ALAW},
        {ES_TYPE_H264, 1, 9, -1, 0}, // the sub stream is never recorded
        {ES_TYPE_H264_KEY, 1, 9, -1, 0},
        {ES_TYPE_H264, 0, 0, 0, 0}, // no payload
        {ES_TYPE_MJPEG, 0, 9, 0, 0},
        {ES_TYPE_PCM, 0, 9, 0, 0},
        {ES_TYPE_H264_KEY_INLINE, 0, 9, 0, 0},
    };
    // The stamp advances for each case, queued or not, so it identifies the case: the first gets
    // 1001 and the MP3 one, seventh in the table, gets 1007. A frame queued by mistake would show
    // up with its own number.
    int64_t pts = 1000;
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " chn " << c.chn << " len " << c.len);
        std::string payload(static_cast<size_t>(c.len), 'p');
        // Parameter sets are handed over with each type, also those that have none, to show that
        // they are kept for key frames and dropped for the rest.
        std::string params = "parameter sets";
        es_data_packet p = packet(c.type, c.chn, ++pts, payload, params);
        EXPECT_EQ(Record_data_feed(&p), c.ret);
    }
    // Frames leave the ring in the order they were fed, so once 5000 has arrived all queued cases
    // before it have been written and the list can be compared without further waiting.
    ASSERT_EQ(inter(5000), 0);
    ASSERT_TRUE(delivered("sdcard_0", 5000));
    std::vector<Got> got;
    {
        std::lock_guard<std::mutex> lk(sink_.m);
        got = sink_.got["sdcard_0"];
    }
    size_t i = 0;
    // Counts again from the same start, also past the cases that were not queued, to arrive at the
    // stamp each case was fed with.
    pts = 1000;
    for (auto &c : cases) {
        ++pts;
        if (!c.frame_type)
            continue;
        SCOPED_TRACE(testing::Message() << "type " << c.type << " chn " << c.chn);
        ASSERT_LT(i, got.size());
        const Got &g = got[i++];
        EXPECT_EQ(g.pts, pts);
        EXPECT_EQ(g.type, c.frame_type);
        EXPECT_EQ(g.channel, c.chn);
        EXPECT_EQ(g.payload, std::string(static_cast<size_t>(c.len), 'p'));
        bool key_frame = c.frame_type == AV_FRAME_H264_KEY || c.frame_type == AV_FRAME_H265_KEY;
        EXPECT_EQ(g.params, key_frame ? "parameter sets" : "");
        EXPECT_TRUE(g.contiguous);
        // Tells audio from video by the order of the ES_TYPE values: the audio types compare at or
        // above ES_TYPE_PCM, the video types queued here below it. A new type in the table has to
        // fit that order.
        if (c.type >= ES_TYPE_PCM) {
            EXPECT_EQ(g.sample_rate, 48000);
        } else {
            EXPECT_EQ(g.frame_rate, 30.0f);
        }
    }
    // Eight cases are queued, so i ends at 8 and the list holds 9 frames. A larger list would mean
    // that a frame expected to be dropped was written.
    ASSERT_EQ(i + 1, got.size()); // and the closing frame
}

TEST_F(RecordModule_, ExitRefusesWhileARecorderIsOpen) {
    record_task_list().add_task(open_recorder("sdcard_0", 0));
    EXPECT_EQ(record_is_running(), 1);
    // A refused exit must change nothing: the frame fed next still has to reach the recorder.
    EXPECT_EQ(Record_exit(), 1);
    key(1);
    EXPECT_TRUE(delivered("sdcard_0", 1)) << "the module stopped although a recorder was open";
    record_task_list().closeRecordTaskByStroageId(0);
    EXPECT_EQ(record_is_running(), 0);
    EXPECT_EQ(Record_exit(), 0);
    EXPECT_EQ(record_ring(), nullptr);
    // Feeding a stopped module answers 0 like a success, so the return value does not tell whether
    // a frame was taken. The list below shows that 2 was lost.
    EXPECT_EQ(key(2), 0); // fed after the exit: ignored
    // A new start is a fresh module.
    ASSERT_EQ(Record_init(core_->fw()), 0);
    record_task_list().add_task(open_recorder("sdcard_0", 0));
    key(3);
    ASSERT_TRUE(delivered("sdcard_0", 3));
    // The sink outlives the restart and both recorders share an index, so frame 1 is from the
    // first run and frame 3 from the second.
    EXPECT_EQ(sink_.pts_of("sdcard_0"), (std::vector<int64_t>{1, 3}));
}

// A file that follows at once gets what the ring kept in between.
TEST_F(RecordModule_, AQuickReopenGetsTheFramesQueuedMeanwhile) {
    record_task_list().add_task(open_recorder("sdcard_0", 0));
    key(1);
    ASSERT_TRUE(delivered("sdcard_0", 1));
    record_task_list().closeRecordTaskByStroageId(0);
    // A read the writer began before the close takes the next frame with
    // it; the sentinel is that frame, or stays in the ring.
    inter(2);
    key(3);
    inter(4);
    // A different index gives the second file a list of its own, so what it received can be told
    // from what the first one got.
    record_task_list().add_task(open_recorder("sdcard_1", 0));
    ASSERT_TRUE(delivered("sdcard_1", 4));
    auto p = sink_.pts_of("sdcard_1");
    if (!p.empty() && p[0] == 2)
        p.erase(p.begin());
    EXPECT_EQ(p, (std::vector<int64_t>{3, 4}));
}

TEST_F(RecordModule_, HandOverGivesTheCaughtKeyFrameToBothFiles) {
    RecordTaskList &list = record_task_list();
    list.add_task(open_recorder("sdcard_0", 0));
    list.add_task(open_recorder("usb_0", 1));
    key(1);
    inter(2);
    ASSERT_TRUE(delivered("usb_0", 2));

    // Starts at 1, which is neither the success (0) nor the time-out (-1) of the catch, so the
    // check below proves that the call's result was stored.
    std::atomic<int> caught{1};
    // The catch blocks until a key frame is written or its limit passes, so it needs its own
    // thread while this one feeds the frames.
    std::thread closer([&] { caught = record_handover_catch(); });
    // The request has to be registered before key frame 4 is fed. Otherwise the writer could pass
    // 4 as an ordinary frame, and the catch would run into its limit with no key frame left to
    // come.
    ASSERT_TRUE(wait_for([] { return record_module().catch_key_frame.load() == 1; }, 5000));
    // An inter frame does not end the wait: 3 still goes to the old file, and the key frame after
    // it completes the catch.
    inter(3);
    key(4);
    closer.join();
    EXPECT_EQ(caught.load(), 0);
    list.closeRecordTaskByStroageId(0);
    // Held: nothing is read until the next file is open.
    inter(5);
    inter(6);
    list.add_task(open_recorder("sdcard_0", 0));
    // The release comes after the new recorder is in the list. In the other order the writer could
    // read 5 and 6 while just the USB recorder was open, and the new file would miss them.
    record_handover_release();
    ASSERT_TRUE(delivered("usb_0", 6));
    ASSERT_TRUE(delivered("sdcard_0", 6));

    std::lock_guard<std::mutex> lk(sink_.m);
    std::vector<int64_t> sd, usb;
    for (auto &g : sink_.got["sdcard_0"])
        sd.push_back(g.pts);
    for (auto &g : sink_.got["usb_0"])
        usb.push_back(g.pts);
    // The closed file and the next one of the same index.
    EXPECT_EQ(sd, (std::vector<int64_t>{1, 2, 3, 4, 4, 5, 6}));
    // The other file got the key frame once: a repeated time stamp is a
    // muxer error.
    EXPECT_EQ(usb, (std::vector<int64_t>{1, 2, 3, 4, 5, 6}));
    // The kept copy carries both pieces.
    auto &second = sink_.got["sdcard_0"][4];
    // Positions 0 to 3 hold 1, 2, 3, 4 of the closed file, so position 4 is the first frame of the
    // new one: the kept key frame, written a second time.
    EXPECT_EQ(second.type, AV_FRAME_H264_KEY);
    EXPECT_EQ(second.params, "sps pps 4");
    EXPECT_EQ(second.payload, "frame 4");
}

// Key frame 1 was written before the request, so it does not count and the catch gives up with -1.
// Both flags must then be back at 0, or the writer would go on waiting for a hand-over that nobody
// finishes.
TEST_F(RecordModule_, HandOverWithoutFramesEndsByTheLimit) {
    record_task_list().add_task(open_recorder("sdcard_0", 0));
    key(1);
    ASSERT_TRUE(delivered("sdcard_0", 1));
    EXPECT_EQ(record_handover_catch(), -1);
    EXPECT_EQ(record_module().catch_key_frame.load(), 0);
    EXPECT_EQ(record_module().key_frame_pending.load(), 0);
    // Not held: the next frames flow on.
    inter(2);
    EXPECT_TRUE(delivered("sdcard_0", 2));
}

// ---- The task list on its own ----

struct ListFixture {
    // Members are destroyed in reverse order, so sink goes before list although the list's ops
    // refer to it. The destructor body therefore closes the recorders while both still exist.
    RecordTaskList list;
    Sink sink;
    ListFixture() { list.set_ops(sink_ops(sink)); }
    ~ListFixture() {
        for (int id = 0; id < 4; ++id)
            list.closeRecordTaskByStroageId(id);
    }
    // Runs sendData() on the calling thread. The frame and its one-byte payload are locals, which
    // is enough because sendData() waits for its write jobs before it returns.
    int send(int64_t pts) {
        std::string payload = "x";
        AVData f;
        f.frame_type = AV_FRAME_H264;
        f.pts = pts;
        f.payload = reinterpret_cast<uint8_t *>(payload.data());
        f.payload_len = 1;
        return list.sendData(&f);
    }
};

TEST(RecordTaskList_, SendDataChoosesOpenRecordersOfUsableStorages) {
    ListFixture fx;
    auto ops = sink_ops(fx.sink);
    // Storage 2 has low space, storage 3 is read-only.
    ops.mounted = [](int id) { return id == 2 ? 2 : id == 3 ? 3 : 1; };
    fx.list.set_ops(ops);
    // Having no recorder to write to is a success, not a failure.
    EXPECT_EQ(fx.send(1), 0); // nobody open: no job
    fx.list.add_task(open_recorder("rec", 0));
    fx.list.add_task(open_recorder("paused", 0, 2));
    fx.list.add_task(open_recorder("nofile", 0, 1, ""));
    fx.list.add_task(open_recorder("closed", 1, 0));
    fx.list.add_task(open_recorder("lowspace", 2));
    fx.list.add_task(open_recorder("readonly", 3));
    EXPECT_EQ(fx.send(2), 0);
    std::lock_guard<std::mutex> lk(fx.sink.m);
    // Three of the six recorders get the frame: rec, paused and lowspace. State 2 does not keep
    // frames away; leaving them out while paused is not the list's job. The size is checked before
    // the lookups below, as those would add missing entries.
    EXPECT_EQ(fx.sink.got.size(), 3u);
    EXPECT_EQ(fx.sink.got["rec"].size(), 1u);
    EXPECT_EQ(fx.sink.got["paused"].size(), 1u);
    EXPECT_EQ(fx.sink.got["lowspace"].size(), 1u) << "low space is still written until the task stops";
}

// Each job's answer; every job of a frame ends before a failure is acted
// on, and no exception leaves sendData.
TEST(RecordTaskList_, SendDataCollectsEveryJobBeforeActingOnFailures) {
    enum Kind { OK, FAIL1, FAIL_MUX, FAIL_MUX2, THROW_STD, THROW_OTHER, SLOW_OK };
    struct Case {
        // Position n is what the write of recorder "r<n>" does.
        std::vector<Kind> jobs;
        // The last job in list order that did not answer 0 decides the result, and an exception
        // counts as -1. So -5, 0 gives -5, as a later success does not hide it, while -7, -1 gives
        // -1. Recorders are closed for -5 and -7, not for -1 or an exception.
        int ret;
        std::vector<std::string> closed; // by index "r<n>"
    } cases[] = {
        {{OK, OK}, 0, {}},
        {{FAIL1, OK}, -1, {}},
        {{FAIL_MUX, SLOW_OK}, -5, {"r0"}},
        {{FAIL_MUX, SLOW_OK, FAIL_MUX2}, -7, {"r0", "r2"}}, // the later result in list order
        {{FAIL_MUX2, FAIL1}, -1, {"r0"}},
        {{THROW_STD, SLOW_OK}, -1, {}},
        {{FAIL_MUX, THROW_OTHER}, -1, {"r0"}},
        {{THROW_STD, FAIL_MUX}, -5, {"r1"}},
    };
    for (auto &c : cases) {
        ListFixture fx;
        std::atomic<int> running{0};
        std::vector<std::string> closed;
        bool overlapped = false;
        auto ops = sink_ops(fx.sink);
        ops.write = [&](AVRecorder &rec, AVData *) -> int {
            // The number after the "r" selects the job: "r2" gives 2, the third entry.
            Kind k = c.jobs[std::stoul(rec.key.substr(1))];
            running++;
            // Counts the job down in a destructor, so the count is also right when the write
            // leaves by an exception.
            struct Done {
                std::atomic<int> &r;
                ~Done() { r--; }
            } done{running};
            switch (k) {
            case OK:
                return 0;
            case FAIL1:
                return -1;
            case FAIL_MUX:
                return -5;
            case FAIL_MUX2:
                return -7;
            case THROW_STD:
                throw std::runtime_error("disk gone");
            case THROW_OTHER:
                // An int is not a std::exception, so this job shows that exceptions of other types
                // are held back too.
                throw 42;
            case SLOW_OK:
                // Keeps this job running well after its neighbour has failed. If the failure were
                // acted on early, running would not be 0 at that moment and overlapped would be
                // set.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return 0;
            }
            return 0;
        };
        // Receives the index and not the recorder. Calls are noted in order, so the comparison
        // below also checks that failures are handled in list order.
        ops.close_after_failure = [&](const std::string &index) {
            overlapped = overlapped || running.load() != 0;
            closed.push_back(index);
        };
        fx.list.set_ops(ops);
        for (size_t i = 0; i < c.jobs.size(); ++i)
            fx.list.add_task(open_recorder("r" + std::to_string(i), 0));
        SCOPED_TRACE(testing::Message() << "case with " << c.jobs.size() << " jobs, result " << c.ret);
        EXPECT_EQ(fx.send(1), c.ret);
        EXPECT_EQ(closed, c.closed);
        EXPECT_FALSE(overlapped) << "a failure was acted on while a job still wrote";
    }
}

TEST(RecordTaskList_, AStorageCloseWaitsForTheFrameBeingWritten) {
    ListFixture fx;
    std::atomic<bool> writing{false}, release{false}, closed_while_writing{false};
    auto ops = sink_ops(fx.sink);
    ops.write = [&](AVRecorder &, AVData *) {
        // Holds the frame in the middle of its write until the test sets release, which makes the
        // overlap with the close certain instead of a matter of timing.
        writing = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        writing = false;
        return 0;
    };
    ops.close = [&](AVRecorder &rec) {
        closed_while_writing = closed_while_writing || writing.load();
        rec.set_state(0);
        return 0;
    };
    fx.list.set_ops(ops);
    fx.list.add_task(open_recorder("sdcard_0", 0));
    std::thread writer([&] { fx.send(1); });
    // The close may start only once the write is under way; started earlier it could remove the
    // recorder before the frame got to it.
    ASSERT_TRUE(wait_for([&] { return writing.load(); }, 5000));
    std::thread closer([&] { fx.list.closeRecordTaskByStroageId(0); });
    // The close is held back until the write ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The recorder is still listed although its close has been asked for. count() is called while
    // the write hangs and release is set after it, so count() must not wait for a write, or the
    // test would never end.
    EXPECT_EQ(fx.list.count(), 1);
    release = true;
    writer.join();
    closer.join();
    EXPECT_FALSE(closed_while_writing.load());
    EXPECT_EQ(fx.list.count(), 0);
}

TEST(RecordTaskList_, LookupsStatesAndClosesByStorage) {
    ListFixture fx;
    RecordTaskList &l = fx.list;
    // Empty list.
    EXPECT_TRUE(l.empty());
    EXPECT_TRUE(l.check_tasks(1).empty());
    EXPECT_TRUE(l.status_list().empty());
    // An unknown index reads as state 0, the same as a closed recorder, and its copy is an empty
    // one with storage id -1. Callers tell the cases apart by the storage id or the file name.
    EXPECT_EQ(l.state_by_index("sdcard_0"), 0);
    AVRecorder none = l.copy_by_index("sdcard_0");
    EXPECT_EQ(none.state(), 0);
    EXPECT_EQ(none.task.storage_id, -1);
    EXPECT_TRUE(none.recordFile.empty());
    EXPECT_EQ(l.closeRecordTaskByStroageId(0), 0);

    l.add_task(open_recorder("sdcard_0", 0, 1, "/mnt/sdcard/a.mp4"));
    l.add_task(open_recorder("usb_0", 1, 1, "/mnt/USB1/b.mp4"));
    l.add_task(open_recorder("sdcard_1", 0, 1, "/mnt/sdcard/c.mp4"));
    EXPECT_EQ(l.count(), 3);
    EXPECT_EQ(l.storage_ids_copy(), (std::set<int32_t>{0, 1}));

    // Pause, resume; any other operation only answers.
    EXPECT_EQ(l.set_state_by_index("usb_0", 2), 1);
    // The operation codes are not the states: 2 pauses (state 2) and 3 resumes (state 1), while 1
    // answers 1 and leaves a paused recorder paused. An unknown index answers -1.
    EXPECT_EQ(l.state_by_index("usb_0"), 2);
    EXPECT_EQ(l.copy_by_index("usb_0").pause_request.load(), 1);
    EXPECT_EQ(l.set_state_by_index("usb_0", 1), 1);
    EXPECT_EQ(l.state_by_index("usb_0"), 2);
    EXPECT_EQ(l.set_state_by_index("usb_0", 3), 1);
    EXPECT_EQ(l.state_by_index("usb_0"), 1);
    EXPECT_EQ(l.copy_by_index("usb_0").pause_request.load(), 0);
    EXPECT_EQ(l.set_state_by_index("nas_0", 2), -1);

    AVRecorder copy = l.copy_by_index("sdcard_1");
    // A copy must not own the output. The recorder in the list stays the owner, so copies can be
    // made and dropped while it goes on writing.
    EXPECT_FALSE(copy.owns_output());
    EXPECT_EQ(copy.recordFile, "/mnt/sdcard/c.mp4");
    auto status = l.status_list();
    ASSERT_EQ(status.size(), 3u);
    EXPECT_EQ(status["usb_0"].record_file, "/mnt/USB1/b.mp4");

    // One close takes every recorder of the storage.
    EXPECT_EQ(l.closeRecordTaskByStroageId(0), 0);
    EXPECT_EQ(l.count(), 1);
    EXPECT_EQ(l.storage_ids_copy(), (std::set<int32_t>{1}));
    EXPECT_EQ(l.state_by_index("sdcard_0"), 0);
    // Declared after fx, so the lock is released before the fixture's destructor closes usb_0,
    // which takes the same mutex.
    std::lock_guard<std::mutex> lk(fx.sink.m);
    EXPECT_EQ(fx.sink.closed, (std::vector<std::string>{"sdcard_0", "sdcard_1"}));
}

TEST(RecordTaskList_, CheckTasksMarksByLimitAndStorage) {
    auto gp = std::make_unique<GlobalParams>();
    global_params_get(gp.get());
    // The parameters are shared by the whole process, so the old values are kept to be put back at
    // the end.
    const GlobalParams saved = *gp;
    // SD card FAT, USB1 exFAT at low space, USB2 exFAT, NAS at low space.
    const int fs[4] = {1, 2, 2, 4}, status[4] = {1, 2, 1, 2};
    for (int i = 0; i < 4; ++i) {
        gp->storage[i].fs_type = fs[i];
        gp->storage[i].status = status[i];
    }
    ASSERT_EQ(global_params_set(gp.get(), 20), 0);

    struct Case {
        const char *what;
        // limit_type 0 splits by size, 1 by time and 2 not at all. The size split happens at the
        // limit itself: with a limit of 100, 99 KB goes on and 100 KB restarts.
        int check, state, limit_type, storage_id;
        int64_t kb, size_limit;
        int time_limit, duration;
        bool close, restart;
    } cases[] = {
        {"check 0 closes", 0, 1, 0, 0, 0, 100, 600, 0, true, false},
        {"check 0 leaves a paused one", 0, 2, 0, 0, 0, 100, 600, 0, false, false},
        {"size below the limit", 1, 1, 0, 0, 99, 100, 600, 0, false, false},
        {"size at the limit", 1, 1, 0, 0, 100, 100, 600, 0, false, true},
        {"paused at the limit", 1, 2, 0, 0, 500, 100, 600, 0, false, false},
        {"time, FAT, below the size cap", 1, 1, 1, 0, 3984587, 0, 600, 10, false, false},
        {"time, FAT, over the size cap", 1, 1, 1, 0, 3984588, 0, 600, 10, false, true},
        {"time, FAT, duration at the limit", 1, 1, 1, 0, 0, 0, 600, 600, false, true},
        {"time, FAT, duration below", 1, 1, 1, 0, 0, 0, 600, 599, false, false},
        {"time, exFAT low space", 1, 1, 1, 1, 0, 0, 600, 10, false, true},
        {"time, exFAT, no size cap", 1, 1, 1, 2, 5000000, 0, 600, 10, false, false},
        {"time, exFAT, duration", 1, 1, 1, 2, 0, 0, 600, 600, false, true},
        {"time, NAS low space", 1, 1, 1, 3, 0, 0, 600, 10, false, true},
        {"no split", 1, 1, 2, 0, 9000000, 100, 1, 600, false, false},
    };
    RecordTaskList list;
    auto sink = std::make_unique<Sink>();
    list.set_ops(sink_ops(*sink));
    int n = 0;
    for (auto &c : cases) {
        // The index and the place in the list both follow the table, so mark i belongs to case i.
        AVRecorder rec = open_recorder("t" + std::to_string(n++), c.storage_id, c.state);
        rec.task.limit_type = c.limit_type;
        rec.kb_written = c.kb;
        rec.size_limit = c.size_limit;
        rec.time_limit = c.time_limit;
        int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
        // Sets the start back by the duration plus half a second. For 599 that is 599.5 s, which
        // in whole seconds is still 599 and below the limit of 600, even if the test takes some
        // tenths of a second to get to the check.
        rec.start_time_ns = now - c.duration * 1000000000LL - 500000000LL;
        rec.last_duration = c.duration;
        // A paused recorder has its state and both flags set together, so the check sees a
        // consistent pause whichever of them it reads.
        if (c.state == 2) {
            rec.paused = 1;
            rec.pause_request = 1;
        }
        list.add_task(std::move(rec));
    }
    // Both checks run over the full list, and each case is compared with the run its check value
    // names. Marking closes nothing, so the second run still finds all the recorders.
    auto marks = list.check_tasks(1);
    auto closing = list.check_tasks(0);
    ASSERT_EQ(marks.size(), std::size(cases));
    for (size_t i = 0; i < marks.size(); ++i) {
        const Case &c = cases[i];
        const RecordTaskMark &m = c.check == 0 ? closing[i] : marks[i];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m.index, "t" + std::to_string(i));
        EXPECT_EQ(m.is_close, c.close);
        EXPECT_EQ(m.is_restart, c.restart);
    }
    // The sink was declared after the list and is destroyed first, so the recorders are closed
    // here while their close can still write to it.
    for (int id = 0; id < 4; ++id)
        list.closeRecordTaskByStroageId(id);
    *gp = saved;
    // Without this, later tests in the same process would find the file systems and low-space
    // states set up above.
    global_params_set(gp.get(), 20);
}

} // namespace
