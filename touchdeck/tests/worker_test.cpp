// The worker of the long jobs and the API transport against the fake API:
// each job's request and tagged answer, the refused and no-op cases, two
// job types published back to back, the work-mode wait and its bound.
#include "http_request.h"
#include "worker.h"

#include "fake_api.h"
#include "kit.h"
#include "root.h"
#include "test_main.h"
#include "time_scale.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

// The success reply most rows below give. A worker's answer to it is this object with thread_mode
// appended, and since ordered_json keeps insertion order, the expected strings compared with
// dump() must list their members in exactly that order.
const char kOk[] = R"({"rsp":"succeed","status":"00000"})";

// A worker in a thread of its own, its answers collected on this thread.
struct WorkerRig {
    // Members are destroyed in reverse order, so the root outlives the api and the thread that use
    // its port.
    ui::Root root;
    ui::FakeApi api;
    QThread thread;
    // Has no parent, as moveToThread() requires, so the destructor deletes it by hand.
    Worker *worker = new Worker;
    // Filled in the thread that emits dataReady and guarded by no lock. The tests therefore quit
    // and join the thread before they count or compare the answers.
    std::vector<Json> answers;

    WorkerRig() {
        worker->moveToThread(&thread);
        // The direct connection runs the lambda in the emitting thread, whatever thread the
        // context object lives in. A queued one would need an event loop here, and the tests run
        // none.
        QObject::connect(worker, &Worker::dataReady, &thread,
                         [this](const QString &text) { answers.push_back(Json::parse(text.toStdString())); },
                         Qt::DirectConnection);
        thread.start();
        // The port is handed over whether or not the api listens on it. A test that wants vidcore
        // down simply leaves out start().
        worker->http_port_refrush(QString::number(root.port("http")));
        // Whatever an earlier test left in the shared record goes.
        Time_consum_msg zero;
        // Held over both the reset and the drain, as request() holds it to publish.
        pthread_mutex_lock(&mut123);
        for (int job = 1; job <= 4; ++job)
            Time_consum_msg::publish(zero, job);
        // Publishing also queues the type, so the four resets are taken off again. Left queued,
        // they would be found by the test's first run in place of its own job.
        while (Time_consum_msg::take_queued() != 0) {
        }
        pthread_mutex_unlock(&mut123);
    }
    ~WorkerRig() {
        // The order matters: quit() takes effect once the running slot has returned to the event
        // loop, and wait() here has no time limit, so the worker is told to stop first. It is
        // deleted after the join, when no slot can still be using it. A test that has already
        // joined the thread passes through here without harm.
        worker->stop();
        api.stop();
        thread.quit();
        thread.wait();
        delete worker;
    }
    // Returns the result because ASSERT cannot be used in a function with a return value. The
    // caller asserts on it, and the reason is reported here.
    bool start() {
        std::string why;
        bool ok = api.start(root.port("http"), &why);
        EXPECT_TRUE(ok) << why;
        return ok;
    }
    // The requester's protocol: refused while that type is pending.
    bool request(int job, const std::function<void(Time_consum_msg &)> &fill) {
        Time_consum_msg msg;
        Time_consum_msg::fetch(msg);
        // Indexed by job number: 1 seek, 2 work mode, 3 formatting, 4 recording. Slot 0 is null
        // and there is no range check, so job must be 1 to 4.
        int *pending[] = {nullptr, &msg.seek_pending, &msg.workmode_pending, &msg.format_pending, &msg.rec_pending};
        if (*pending[job] == 1)
            return false;
        // Runs after the pending check and on the fetched copy, so a refused request changes
        // nothing in the shared record.
        fill(msg);
        *pending[job] = 1;
        // Cleared so that a 1 read after the job can only have been set for this change, not left
        // by an earlier one.
        if (job == 2)
            msg.workmode_done = 0;
        msg.type = job;
        pthread_mutex_lock(&mut123);
        Time_consum_msg::publish(msg, job);
        pthread_mutex_unlock(&mut123);
        return true;
    }
    // Returns at once; the slot runs later in the worker's thread. Calls queue up, so two calls
    // give two runs in turn.
    void run() { QMetaObject::invokeMethod(worker, "time_consum_run", Qt::QueuedConnection); }
    // Waits until no job is pending (the worker cleared every flag).
    bool idle(int ms = 5000) {
        // False when the time runs out with a flag still set. True speaks for the flags alone, so
        // callers still join the thread before they look at the answers.
        return e2e::poll_until(
            [] {
                Time_consum_msg m;
                Time_consum_msg::fetch(m);
                return !m.seek_pending && !m.workmode_pending && !m.format_pending && !m.rec_pending;
            },
            ms, 5);
    }
    // The group counts only for a request without an opt. Formatting has none and is found as
    // "storage_formatting", while a recording request is found by "set_task_enable" and not by
    // "record".
    std::vector<Json> bodies(const std::string &opt_or_group) const {
        std::vector<Json> out;
        for (const auto &r : api.requests())
            if (r.opt == opt_or_group || (r.opt.empty() && r.group == opt_or_group))
                out.push_back(r.json());
        return out;
    }
};

struct JobCase {
    const char *name;
    int job;
    std::function<void(Time_consum_msg &)> fill;
    const char *route;       // the request's path
    const char *opt;         // its opt, or group when it has none
    const char *body;        // the body as sent, compact ("" none sent)
    const char *answer;      // what dataReady carries ("" nothing emitted)
    bool vidcore_up = true;
};

TEST(Worker, EachJobSendsItsRequestAndAnswersTagged) {
    // The tag in thread_mode is not the job number: jobs 1, 3 and 4 answer 0, 1 and 2, and the
    // work mode, job 2, answers 3 in its own tests below. The seek position is multiplied by
    // 1000000, so 90 becomes 90000000.
    const std::vector<JobCase> cases = {
        {"seek of 90 s in microseconds", 1, [](Time_consum_msg &m) { m.seek_position = 90; }, "/mediaplayer",
         "media_seek", R"({"group":"mediaplayer","opt":"media_seek","data":{"timestamp":90000000}})",
         R"({"rsp":"succeed","status":"00000","thread_mode":0})"},
        {"formatting", 3,
         [](Time_consum_msg &m) {
             m.format_storage_id = 1;
             m.format_type = 1;
         },
         "/storage", "storage_formatting", R"({"group":"storage_formatting","data":{"storage_id":1,"format_type":1}})",
         R"({"rsp":"succeed","status":"00000","thread_mode":1})"},
        {"formatting with vidcore stopped", 3, [](Time_consum_msg &m) { m.format_storage_id = 0; }, "/storage",
         "storage_formatting", "", R"({"thread_mode":1})", false},
        {"recording start on the USB disk", 4, [](Time_consum_msg &m) { m.rec_index = 1; }, "/record",
         "set_task_enable",
         R"({"group":"record","opt":"set_task_enable","data":{"index":"usb1_0","enable":1,"record_work_mode":1}})",
         R"({"rsp":"succeed","status":"00000","thread_mode":2})"},
        {"recording stop, index 2 is the SD card", 4,
         [](Time_consum_msg &m) {
             // Index 1 goes out as "usb1_0" and 2 as "sdcard_0". A video_icon of 1 sends enable 0,
             // a stop; the case above leaves it as the rig reset it and gets enable 1.
             m.rec_index = 2;
             m.video_icon = 1;
         },
         "/record", "set_task_enable",
         R"({"group":"record","opt":"set_task_enable","data":{"index":"sdcard_0","enable":0,"record_work_mode":1}})",
         R"({"rsp":"succeed","status":"00000","thread_mode":2})"},
        {"recording with rec_flag 1 is a no-op", 4, [](Time_consum_msg &m) { m.rec_flag = 1; }, "/record",
         "set_task_enable", "", ""},
        {"recording with another video_icon is a no-op", 4, [](Time_consum_msg &m) { m.video_icon = 5; }, "/record",
         "set_task_enable", "", ""},
    };
    // A fresh rig for each case resets the shared record and starts with an empty request list, so
    // requests()[0] below is this case's own request.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WorkerRig rig;
        // Empty match fields fit any request, so this one row answers whatever the job sends.
        rig.api.add({"", "", "", "", kOk});
        // With vidcore down the job must still clear its pending flag, or idle() would time out.
        // The missing reply then becomes an object holding the tag alone.
        if (c.vidcore_up) {
            ASSERT_TRUE(rig.start());
        }
        ASSERT_TRUE(rig.request(c.job, c.fill));
        rig.run();
        ASSERT_TRUE(rig.idle());
        auto sent = rig.bodies(c.opt);
        if (*c.body) {
            // Asserted rather than expected, since the lines below index the first element.
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].dump(), c.body);
            EXPECT_EQ(rig.api.requests()[0].path, c.route);
            // The comparison above parses the body and dumps it compactly, which hides the layout,
            // so the indentation is looked for in the raw text.
            EXPECT_NE(rig.api.requests()[0].body.find('\n'), std::string::npos) << "indented body";
        } else {
            EXPECT_TRUE(sent.empty());
        }
        // After the join no answer can still be on its way, which makes both a count of one and an
        // empty list final.
        rig.thread.quit();
        rig.thread.wait();
        if (*c.answer) {
            ASSERT_EQ(rig.answers.size(), 1u);
            EXPECT_EQ(rig.answers[0].dump(), c.answer);
        } else {
            EXPECT_TRUE(rig.answers.empty());
        }
    }
}

TEST(Worker, ARequestOfAPendingTypeIsRefused) {
    WorkerRig rig;
    // No run is queued in this test, so nothing clears the flag and the type stays pending.
    ASSERT_TRUE(rig.request(4, [](Time_consum_msg &m) { m.rec_index = 1; }));
    Time_consum_msg before;
    Time_consum_msg::fetch(before);
    EXPECT_FALSE(rig.request(4, [](Time_consum_msg &m) { m.rec_index = 3; }));
    Time_consum_msg after;
    Time_consum_msg::fetch(after);
    EXPECT_EQ(after.rec_index, 1);
    EXPECT_EQ(after.rec_pending, 1);
    // Covers the fields the two checks above do not name.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

TEST(Worker, TwoJobTypesPublishedBackToBackBothRun) {
    WorkerRig rig;
    rig.api.add({"", "", "", "", kOk});
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.request(1, [](Time_consum_msg &m) { m.seek_position = 5; }));
    // Accepted while the seek is still pending, because each type has its own flag.
    ASSERT_TRUE(rig.request(3, [](Time_consum_msg &m) { m.format_storage_id = 1; }));
    rig.run();
    rig.run();
    ASSERT_TRUE(rig.idle());
    rig.thread.quit();
    rig.thread.wait();
    ASSERT_EQ(rig.answers.size(), 2u);
    // The answers come in the order of publishing: the seek's tag 0, then the formatting's tag 1.
    EXPECT_EQ(rig.answers[0]["thread_mode"], 0);
    EXPECT_EQ(rig.answers[1]["thread_mode"], 1);
    Time_consum_msg m;
    Time_consum_msg::fetch(m);
    EXPECT_EQ(m.seek_pending, 0);
    EXPECT_EQ(m.format_pending, 0);
}

// The media core answers in turn: restarting (0), then running in the old
// mode, then in the new one.
TEST(Worker, AWorkModeChangeIsAnsweredOnceTheCoreRunsInTheNewMode) {
    WorkerRig rig;
    rig.api.add({"/system", "setinfo", "workmode", "change_workmode", kOk});
    rig.api.add({"/system", "getinfo", "workmode", "get_mpp_status",
                 R"({"rsp":"succeed","status":"00000","data":{"mpp_status":1}})"});
    rig.api.add({"/system", "getinfo", "workmode", "get_workmode_id",
                 R"({"rsp":"succeed","status":"00000","workmode_id":0})"});
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.request(2, [](Time_consum_msg &m) { m.workmode = 1; }));
    rig.run();
    // A query for the mode shows that the worker has seen mpp_status 1 and gone on to ask. It is
    // told 0 while 1 was requested, so it must keep waiting and emit nothing yet.
    ASSERT_TRUE(rig.api.wait_for("/system", "get_workmode_id", 5000).has_value());
    EXPECT_TRUE(rig.answers.empty());
    // The new rows need none for change_workmode: the change went out before the first mode query,
    // and the count below shows it is not sent again.
    rig.api.set_rows({{"/system", "getinfo", "workmode", "get_mpp_status",
                       R"({"rsp":"succeed","status":"00000","data":{"mpp_status":1}})"},
                      {"/system", "getinfo", "workmode", "get_workmode_id",
                       R"({"rsp":"succeed","status":"00000","workmode_id":1})"}});
    ASSERT_TRUE(rig.idle(10000));
    rig.thread.quit();
    rig.thread.wait();
    ASSERT_EQ(rig.answers.size(), 1u);
    // This is the reply to the change itself, held back until the mode agreed. The replies to the
    // queries would have carried data or workmode_id.
    EXPECT_EQ(rig.answers[0].dump(), R"({"rsp":"succeed","status":"00000","thread_mode":3})");
    Time_consum_msg m;
    Time_consum_msg::fetch(m);
    EXPECT_EQ(m.workmode_done, 1);
    auto sent = rig.bodies("change_workmode");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].dump(), R"({"group":"workmode","opt":"change_workmode","data":{"workmode_id":1}})");
}

// A vidcore that takes the change and then answers nothing: past the bound
// the job ends as failed, so the overlay closes.
TEST(Worker, ASilentWorkModeWaitEndsAsAFailedJobAfterTheBound) {
    WorkerRig rig;
    // Both times are set before the job is queued, while the worker has nothing to run.
    rig.worker->set_read_timeout_ms(200);
    rig.worker->set_workmode_bound_ms(300);
    // The change itself succeeds, so the failed status checked at the end can only come from the
    // wait that follows.
    rig.api.add({"/system", "setinfo", "workmode", "change_workmode", kOk});
    rig.api.add({"/system", "getinfo", "", "", "", ui::FakeApi::kSilence});
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.request(2, [](Time_consum_msg &m) { m.workmode = 1; }));
    rig.run();
    ASSERT_TRUE(rig.idle(20000));
    rig.thread.quit();
    rig.thread.wait();
    ASSERT_EQ(rig.answers.size(), 1u);
    EXPECT_EQ(rig.answers[0]["thread_mode"], 3);
    EXPECT_NE(rig.answers[0]["status"], "00000");
}

TEST(Worker, WorkModeQueriesReadZeroFromEveryUnusableReply) {
    struct Case {
        const char *name;
        ui::FakeApi::Row row;
    } cases[] = {
        {"failure status", {"", "", "", "", R"({"rsp":"param group not support !!!","status":"00003","workmode_id":1})"}},
        {"empty object", {"", "", "", "", "{}"}},
        {"not json", {"", "", "", "", "", ui::FakeApi::kNotJson}},
        {"empty body", {"", "", "", "", "", ui::FakeApi::kEmptyBody}},
        {"server error", {"", "", "", "", R"({"status":"00001"})", ui::FakeApi::kServerError}},
        {"closed", {"", "", "", "", "", ui::FakeApi::kClose}},
        {"wrong type", {"", "", "", "", R"({"rsp":"succeed","status":"00000","workmode_id":"1"})"}},
    };
    // The two getters are called directly on this thread, without a job or a run. The first row
    // carries workmode_id 1 beside a failure status, so the status must be what discards it; the
    // last has "1" as a string, which must not be converted.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WorkerRig rig;
        rig.api.add(c.row);
        ASSERT_TRUE(rig.start());
        EXPECT_EQ(rig.worker->Get_workmode(), 0);
        EXPECT_EQ(rig.worker->Get_mpp_status(), 0);
    }
}

TEST(ApiTransport, PostsIndentedJsonWithTheLoginSuffixOnce) {
    ui::Root root;
    ui::FakeApi api;
    api.add({"/record", "getinfo", "record", "get_task_list", R"({"rsp":"succeed","status":"00000","data":[]})"});
    std::string why;
    ASSERT_TRUE(api.start(root.port("http"), &why)) << why;
    const QString port = QString::number(root.port("http"));
    Json body;
    body["group"] = "record";
    body["opt"] = "get_task_list";
    for (int round = 0; round < 2; ++round) {
        // A writable buffer of full size, because the call appends the login suffix to the path in
        // place. It is filled anew each round, so a suffix from the first call cannot carry over.
        char path[kPathSize] = {};
        std::snprintf(path, sizeof path, "/record?option=getinfo");
        Json reply = td_http_post(port, path, body, 2000);
        EXPECT_EQ(reply.value("status", ""), "00000");
        EXPECT_STREQ(path, "/record?option=getinfo&login_check_flag=1");
    }
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 2u);
    for (const auto &r : reqs) {
        EXPECT_EQ(r.query, "option=getinfo&login_check_flag=1");
        // Compared as raw text, so the four-space indentation is part of the check.
        EXPECT_EQ(r.body, body.dump(4));
    }
}

TEST(ApiTransport, EveryUnusableReplyIsNull) {
    ui::Root root;
    ui::FakeApi api;
    std::string why;
    ASSERT_TRUE(api.start(root.port("http"), &why)) << why;
    const QString port = QString::number(root.port("http"));
    struct Case {
        const char *name;
        ui::FakeApi::Fault fault;
        const char *body;
        bool null;
    } cases[] = {
        {"empty body", ui::FakeApi::kEmptyBody, "", true},
        {"not json", ui::FakeApi::kNotJson, "", true},
        {"closed", ui::FakeApi::kClose, "", true},
        {"silent past the time-out", ui::FakeApi::kSilence, "", true},
        // The web service's word that it cannot reach vidcore.
        {"500 with JSON is no reply", ui::FakeApi::kServerError, R"({"rsp":"vidcore not available","status":"00001"})", true},
        {"failure status is a reply", ui::FakeApi::kAnswer, R"({"rsp":"param group not support !!!","status":"00003"})", false},
    };
    // One api serves all the cases; swapping its row changes the fault without a restart.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        api.set_rows({{"", "", "", "", c.body, c.fault}});
        char path[kPathSize] = "/system?option=getinfo";
        Json reply = td_http_post(port, path, Json{{"group", "x"}}, 300);
        // The transport judges whether a usable JSON reply came, not what it says. A failure
        // status with a JSON body is returned as it is, for the caller to read.
        EXPECT_EQ(reply.is_null(), c.null) << reply.dump();
    }
    // No port, or vidcore stopped: null without a connection.
    char path[kPathSize] = "/system?option=getinfo";
    EXPECT_TRUE(td_http_post(QString(), path, Json{{"group", "x"}}, 300).is_null());
    api.stop();
    // A fresh buffer, since the call before may have extended the other one.
    char again[kPathSize] = "/system?option=getinfo";
    EXPECT_TRUE(td_http_post(port, again, Json{{"group", "x"}}, 300).is_null());
}

// An answer longer than the longest touchdeck asks for is no reply, and is
// not read on: a big answer costs no memory.
TEST(ApiTransport, AnAnswerPastTheBoundIsNoReply) {
    ui::Root root;
    ui::FakeApi api;
    std::string why;
    ASSERT_TRUE(api.start(root.port("http"), &why)) << why;
    const QString port = QString::number(root.port("http"));
    // The lambda reports whether a usable answer came through. Its time-out of 5000 ms is
    // generous, so that length and not time decides.
    ui::expect_answers_bounded(api, kApiAnswerMax, [&] {
        char path[kPathSize] = "/record?option=getinfo";
        const Json reply = td_http_post(port, path, Json{{"group", "record"}}, 5000);
        // is_object() has to come first: value() throws on a null reply, which is what an unusable
        // answer gives.
        return reply.is_object() && reply.value("status", "") == "00000";
    });
}

// An answer trickled a byte at a time, each inside the read time-out, is no
// reply once the request's own time has passed.
TEST(ApiTransport, ATrickledAnswerIsNoReplyAfterTheRequestsTime) {
    ui::Root root;
    ui::FakeApi api;
    std::string why;
    ASSERT_TRUE(api.start(root.port("http"), &why)) << why;
    const QString port = QString::number(root.port("http"));
    // The limit given to the helper and the time-out of the request inside are both 1000 ms and
    // must be changed together.
    ui::expect_answers_in_time(api, 1000, [&] {
        char path[kPathSize] = "/system?option=getinfo";
        const Json reply = td_http_post(port, path, Json{{"group", "x"}}, 1000);
        return reply.is_object() && reply.value("status", "") == "00000";
    });
}

} // namespace
