// The vidcore link of one started window against the fake API, with the
// keypad controller on its line: the request routine and its bounds, the
// worker's jobs and the shared job record, the poll's requests and results,
// the application of poll results to keypad and pages, the ten-second
// refresh, the hint dialog and the calls of the settings pages.
#include "keypad_deck.h"

#include "http_communication.h"
#include "link_text.h"
#include "serialport.h"
#include "thread.h"
#include "vidcore_request.h"
#include "form.h"

#include "fake_api.h"
#include "kit.h"
#include "netns.h"

#include <QCoreApplication>
#include <QFile>
#include <QIcon>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QTableWidgetItem>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace {

using jp_test::KeypadDeck;
using Json = ui::FakeApi::Json;

const char kOk[] = R"({"rsp":"succeed","status":"00000"})";

class Link : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!ui::private_network_why().empty())
            return;
        deck = new KeypadDeck();
        api = new ui::FakeApi;
        std::string why;
        EXPECT_TRUE(api->start(deck->root.port("http"), &why)) << why;
        // The poll runs only when a test fires it.
        QMetaObject::invokeMethod(deck->w->http_com->poll_timer, "stop", Qt::BlockingQueuedConnection);
    }
    static void TearDownTestSuite() {
        delete deck;
        deck = nullptr;
        delete api;
        api = nullptr;
    }
    void SetUp() override {
        JP_SKIP_WITHOUT_NETNS();
        Widget &w = *deck->w;
        api->set_rows({{"", "", "", "", kOk}});
        // The first-start sync and the speed fetch are done: a slot that
        // ends in the ten-second refresh makes no request of its own.
        w.poll_started = 1;
        w.speed_fetched = 1;
        w.image_refresh_done = 1;
        w.system_action = 0;
        w.upgrade_state = 0;
        w.cur_page = 3;
        w.display_mode = 0;
    }
    static Widget &w() { return *deck->w; }
    static int seq() { return int(api->requests().size()); }
    // The requests from `from` on, as "opt" texts.
    static std::vector<std::string> opts_from(int from) {
        std::vector<std::string> out;
        for (const auto &r : api->requests())
            if (r.seq >= from)
                out.push_back(r.opt);
        return out;
    }
    // Pumps the GUI thread until `done` holds.
    static bool settle(const std::function<bool()> &done) {
        return e2e::poll_until(
            [&] {
                QCoreApplication::processEvents();
                return done();
            },
            20000, 2);
    }
    // The command bytes of the frames written while `step` runs.
    static std::vector<int> commands_of(const std::function<void()> &step) {
        std::vector<int> out;
        for (const std::string &f : deck->frames_of(step))
            out.push_back(std::stoi(f.substr(3, 2), nullptr, 16));
        return out;
    }
    static void apply(const std::string &text) {
        ASSERT_TRUE(QMetaObject::invokeMethod(&w(), "onTimeDatarefrush", Qt::DirectConnection,
                                              Q_ARG(QString, QString::fromStdString(text))));
    }
    static void refresh() { ASSERT_TRUE(QMetaObject::invokeMethod(&w(), "Timed_refresh", Qt::DirectConnection)); }

    static KeypadDeck *deck;
    static ui::FakeApi *api;
};
KeypadDeck *Link::deck = nullptr;
ui::FakeApi *Link::api = nullptr;

int count_of(const std::vector<int> &v, int c) { return int(std::count(v.begin(), v.end(), c)); }

// The routine behind every call: the path's login suffix, the indented
// body, and what counts as no reply.
TEST_F(Link, RequestRoutineRepliesAndBounds) {
    struct Case {
        const char *name;
        ui::FakeApi::Row row;
        Json want; // the reply; null for none
    };
    const std::vector<Case> cases = {
        {"a reply", {"", "", "", "", R"({"status":"00000","data":{"shutter":3}})"}, Json::parse(R"({"status":"00000","data":{"shutter":3}})")},
        {"{} is an empty object", {"", "", "", "", "{}"}, Json::object()},
        {"a text body is none", {"", "", "", "", "request not supported!", ui::FakeApi::kNotJson}, Json()},
        {"an empty body is none", {"", "", "", "", "", ui::FakeApi::kEmptyBody}, Json()},
        {"a closed connection is none", {"", "", "", "", "", ui::FakeApi::kClose}, Json()},
        {"an error status with JSON is passed on", {"", "", "", "", R"({"status":"00001"})", ui::FakeApi::kServerError},
         Json::parse(R"({"status":"00001"})")},
    };
    for (const Case &c : cases) {
        api->set_rows({c.row});
        const int from = seq();
        char path[128] = "/ptzctrl?option=transmit";
        const KbJson got = w().Http_post(path, {{"group", "image"}, {"opt", "get_shutter"}});
        EXPECT_EQ(got, c.want) << c.name;
        auto req = api->wait_for("/ptzctrl", "get_shutter", 2000, from);
        ASSERT_TRUE(req) << c.name;
        EXPECT_EQ(req->query, "option=transmit&login_check_flag=1") << c.name;
        EXPECT_EQ(req->body, "{\n    \"group\": \"image\",\n    \"opt\": \"get_shutter\"\n}") << c.name;
    }

    // The getters' defaults when vidcore is silent (bounded) and when
    // nothing listens (at once).
    api->set_rows({{"", "", "", "", "", ui::FakeApi::kSilence}});
    EXPECT_EQ(w().Get_bgain(), 128);
    const QString port = w().http_port;
    w().http_port = QString::number(deck->root.port("http") + 1); // nothing listens there
    EXPECT_EQ(w().Get_rgain(), 128);
    EXPECT_EQ(w().Get_shutter(), 0);
    EXPECT_EQ(w().Get_ctrl_speed_info(), (std::array<int, 4>{1, 1, 1, 1}));
    EXPECT_EQ(w().Get_NDI_info_json(), KbJson(0));
    w().http_port = "";
    char path[128] = "/ptzctrl?option=transmit";
    EXPECT_TRUE(w().Http_post(path, {{"group", "image"}}).is_null()) << "an empty port";
    w().http_port = port;

    // Speeds need "pan_speed"; the other three alone give the defaults.
    api->set_rows({{"/ptzctrl", "getinfo", "client", "get_ctrl_speed_info",
                    R"({"status":"00000","data":{"tilt_speed":5,"zoom_speed":6,"focus_speed":7}})"}});
    EXPECT_EQ(w().Get_ctrl_speed_info(), (std::array<int, 4>{1, 1, 1, 1}));
    api->set_rows({{"/ptzctrl", "getinfo", "client", "get_ctrl_speed_info",
                    R"({"status":"00000","data":{"pan_speed":4,"tilt_speed":5,"zoom_speed":6,"focus_speed":7}})"}});
    EXPECT_EQ(w().Get_ctrl_speed_info(), (std::array<int, 4>{4, 5, 6, 7}));
}

// Each job: what it sends and the tagged reply that comes back to the
// window; the record's flags after it.
TEST_F(Link, JobsSendTheirBodyAndAnswerTagged) {
    Worker *worker = w().worker;
    std::vector<std::string> replies;
    auto conn = QObject::connect(worker, &Worker::dataReady, &w(), [&](const QString &m) { replies.push_back(m.toStdString()); },
                                 Qt::QueuedConnection);
    api->set_rows({{"", "", "", "", R"({"status":"00000"})"}});
    struct Case {
        const char *name;
        std::function<void()> start;
        const char *route, *opt;
        Json data; // the request's data
        Json reply; // the tagged reply's tags
    };
    const std::vector<Case> cases = {
        {"search", [] { ASSERT_TRUE(Time_consum_publish(5, 2)); emit w().time_consum(); }, "/ctrl_list", "get_search_list",
         Json{{"protocol_type", 2}}, Json{{"status", "00000"}, {"search_mode", 2}, {"thread_mode", 1}}},
        {"camera", [] { ASSERT_TRUE(Time_consum_publish(6, 4)); emit w().time_consum(); }, "/ctrl_list", "set_ctrl_cam",
         Json{{"cam_id", 4}}, Json{{"status", "00000"}, {"thread_mode", 2}}},
        {"group", [] { ASSERT_TRUE(Time_consum_publish(7, 3)); emit w().time_consum(); }, "/ctrl_list", "set_ctrl_group",
         Json{{"group_id", 3}}, Json{{"status", "00000"}, {"thread_mode", 3}}},
        {"NDI groups, empty text", [] {
             w().worker->NDI_recv_groups("");
             ASSERT_TRUE(Time_consum_publish(10, 0));
             emit w().time_consum();
         },
         "/streamplay", "ndi_set_recv_config", Json{{"groups", "Pubilc"}}, Json{{"status", "00000"}, {"thread_mode", 6}}},
        {"save a Sony VISCA device", [] {
             emit w().modify_device_info(R"({"cam_id":2,"name":"A","protocol_type":8,"sony_visca":{"ip":"10.0.0.2"},"onvif":{}})");
         },
         "/ctrl_list", "modify_device", Json::parse(R"({"cam_id":2,"name":"A","protocol_type":8,"visca":{"ip":"10.0.0.2"}})"),
         Json{{"status", "00000"}, {"thread_mode", 7}}},
        {"save a device of code 6", [] {
             emit w().modify_device_info(R"({"cam_id":3,"name":"B","protocol_type":6,"onvif":{"ip":"x"}})");
         },
         "/ctrl_list", "modify_device", Json::parse(R"({"cam_id":3,"name":"B","protocol_type":6})"),
         Json{{"status", "00000"}, {"thread_mode", 7}}},
    };
    for (const Case &c : cases) {
        const int from = seq();
        replies.clear();
        c.start();
        auto req = api->wait_for(c.route, c.opt, 10000, from);
        ASSERT_TRUE(req) << c.name;
        EXPECT_EQ(req->json()["data"], c.data) << c.name;
        ASSERT_TRUE(settle([&] { return !replies.empty(); })) << c.name;
        EXPECT_EQ(Json::parse(replies[0]), c.reply) << c.name;
    }
    // Every flag is back to 0 and the record names no job.
    ASSERT_TRUE(settle([] {
        std::lock_guard<std::mutex> lock(time_consum_mutex);
        const Time_consum_msg &m = time_consum_msg;
        return m.type == 0 && m.search_pending + m.cam_pending + m.group_pending + m.ndi_pending == 0;
    }));
    EXPECT_EQ(time_consum_msg.search_done, 1);

    // A reply-less job still answers with its tags; a record without a
    // required key answers nothing.
    api->set_rows({{"", "", "", "", "", ui::FakeApi::kClose}});
    replies.clear();
    ASSERT_TRUE(Time_consum_publish(5, 7));
    emit w().time_consum();
    ASSERT_TRUE(settle([&] { return !replies.empty(); }));
    EXPECT_EQ(Json::parse(replies[0]), (Json{{"search_mode", 7}, {"thread_mode", 1}}));

    // The seek's microseconds.
    api->set_rows({{"", "", "", "", kOk}});
    int from = seq();
    QMetaObject::invokeMethod(worker, "Media_seek", Qt::BlockingQueuedConnection, Q_ARG(qint64, 3));
    auto seek = api->wait_for("/mediaplayer", "media_seek", 2000, from);
    ASSERT_TRUE(seek);
    EXPECT_EQ(seek->json()["data"]["timestamp"], 3000000);
    QObject::disconnect(conn);
}

// A job published while another runs is run too, and its flag returns;
// a job still pending is not published again; the NDI job waits for an
// idle record.
TEST_F(Link, BackToBackJobsAllRunOnce) {
    api->set_rows({{"/ctrl_list", "getinfo", "search_list", "get_search_list", R"({"status":"00000"})", ui::FakeApi::kDelay, 300},
                   {"", "", "", "", kOk}});
    const int from = seq();
    ASSERT_TRUE(Time_consum_publish(5, 2));
    emit w().time_consum();
    ASSERT_TRUE(api->wait_for("/ctrl_list", "get_search_list", 5000, from));
    // The search is running: a second search and the NDI job are refused,
    // a camera job is taken.
    EXPECT_FALSE(Time_consum_publish(5, 2));
    EXPECT_FALSE(Time_consum_publish(10, 0));
    ASSERT_TRUE(Time_consum_publish(6, 9));
    emit w().time_consum();
    ASSERT_TRUE(api->wait_for("/ctrl_list", "set_ctrl_cam", 10000, from));
    ASSERT_TRUE(settle([] {
        std::lock_guard<std::mutex> lock(time_consum_mutex);
        return time_consum_msg.type == 0 && time_consum_msg.search_pending == 0 && time_consum_msg.cam_pending == 0;
    }));
    int searches = 0, cams = 0;
    for (const auto &o : opts_from(from)) {
        searches += o == "get_search_list";
        cams += o == "set_ctrl_cam";
    }
    EXPECT_EQ(searches, 1);
    EXPECT_EQ(cams, 1);
    // Both types publish again.
    EXPECT_TRUE(Time_consum_publish(10, 0));
    emit w().time_consum();
    ASSERT_TRUE(api->wait_for("/streamplay", "ndi_set_recv_config", 10000, from));
}

// vidcore gone during each job: every job still answers, and the wait
// indicator that holds the keypad's frames back comes down.
TEST_F(Link, EachJobWithoutVidcoreStillEndsTheWait) {
    Widget &win = w();
    const std::vector<std::pair<const char *, std::function<void()>>> jobs = {
        {"search", [] { ASSERT_TRUE(Time_consum_publish(5, 2)); emit w().time_consum(); }},
        {"camera", [] { ASSERT_TRUE(Time_consum_publish(6, 1)); emit w().time_consum(); }},
        {"group", [] { ASSERT_TRUE(Time_consum_publish(7, 1)); emit w().time_consum(); }},
        {"NDI groups", [] { ASSERT_TRUE(Time_consum_publish(10, 0)); emit w().time_consum(); }},
        {"device save", [] { emit w().modify_device_info(R"({"cam_id":1,"name":"A","protocol_type":2})"); }},
    };
    for (const auto &[name, start] : jobs) {
        for (ui::FakeApi::Fault f : {ui::FakeApi::kClose, ui::FakeApi::kNotJson}) {
            // The job before has been taken off the record.
            ASSERT_TRUE(settle([] {
                std::lock_guard<std::mutex> lock(time_consum_mutex);
                const Time_consum_msg &m = time_consum_msg;
                return m.type == 0 && m.search_pending + m.cam_pending + m.group_pending + m.ndi_pending == 0;
            }));
            api->set_rows({{"", "", "", "", "", f}});
            win.cur_page = 3;
            win.wait_shown = 1;
            win.ui->wait_state->show();
            start();
            EXPECT_TRUE(settle([&] { return win.wait_shown == 0; })) << name;
            EXPECT_TRUE(win.ui->wait_state->isHidden()) << name;
        }
    }
}

// The poll's requests per poll and its results, fired by hand.
// The poll and the worker are thread classes used as objects of threads of
// the window's, their own threads never started; the poll's own slots in
// their order, the port's last, and its signals one text each.
TEST_F(Link, ThePollWorkerAndPortKeepTheirSlotsInOrder) {
    auto methods = [](const QObject *o, std::vector<std::string> &own_slots, std::vector<std::string> &own_signals) {
        const QMetaObject *m = o->metaObject();
        for (int i = m->methodOffset(); i < m->methodCount(); ++i) {
            const QMetaMethod mm = m->method(i);
            (mm.methodType() == QMetaMethod::Slot ? own_slots : own_signals).push_back(mm.methodSignature().toStdString());
        }
    };
    ASSERT_NE(qobject_cast<QThread *>(w().worker), nullptr);
    EXPECT_FALSE(w().worker->isRunning());
    Http_com *h = w().http_com;
    ASSERT_NE(qobject_cast<QThread *>(h), nullptr);
    EXPECT_FALSE(h->isRunning());
    std::vector<std::string> own_slots, own_signals;
    methods(h, own_slots, own_signals);
    EXPECT_EQ(own_slots, (std::vector<std::string>{"printFunc()", "Refresh_data()", "get_init_info()", "Get_PT_speed()",
                                                   "http_port_refrush(QString)"}));
    EXPECT_EQ(own_signals, (std::vector<std::string>{"TimedataReady(QString)", "Timedatarefrush(QString)"}));

    // The worker's: the NDI groups between the control list and the NDI
    // job, the port last.
    own_slots.clear();
    own_signals.clear();
    methods(w().worker, own_slots, own_signals);
    EXPECT_EQ(own_slots,
              (std::vector<std::string>{"storage_formatting(int,int)", "start_record(int,int,int)", "Media_seek(qlonglong)",
                                        "Change_workmode(int)", "printFunc()", "Get_workmode()",
                                        "set_ctrl_device_from_device_list(int)", "Set_ctrl_group(int)", "Search_info(int)",
                                        "get_init_info()", "Get_ctrl_list()", "NDI_recv_groups(QString)",
                                        "ndi_set_recv_config()", "time_consum_run()", "nlohmannJsonToQJsonObject(KbJson)",
                                        "modifi_device(QString)", "http_port_refrush(QString)"}));
    EXPECT_EQ(own_signals, (std::vector<std::string>{"dataReady(QString)"}));

    // The keypad port's: its frame signal, then its two slots.
    own_slots.clear();
    own_signals.clear();
    methods(w().serialport, own_slots, own_signals);
    EXPECT_EQ(own_slots, (std::vector<std::string>{"printFunc()", "readData()"}));
    EXPECT_EQ(own_signals, (std::vector<std::string>{"serial_port_dataReady(QByteArray)"}));
}

// The record switch: the task by the storage index, nothing sent for a
// recording already on or an unknown icon, and its result by the status.
TEST_F(Link, StartRecordSendsTheTaskAndMapsTheStatus) {
    Worker *worker = w().worker;
    auto start = [&](int rec_flag, int video_icon, int index) {
        int result = -1;
        EXPECT_TRUE(QMetaObject::invokeMethod(worker, "start_record", Qt::BlockingQueuedConnection, Q_RETURN_ARG(int, result),
                                              Q_ARG(int, rec_flag), Q_ARG(int, video_icon), Q_ARG(int, index)));
        return result;
    };
    struct Task {
        int video_icon, index;
        const char *task;
        int enable;
    };
    for (const Task &t : {Task{0, 0, "sdcard_0", 1}, Task{1, 1, "usb1_0", 0}, Task{0, 3, "nas1_0", 1}, Task{0, 2, "sdcard_0", 1}}) {
        api->set_rows({{"", "", "", "", kOk}});
        const int from = seq();
        EXPECT_EQ(start(0, t.video_icon, t.index), 0);
        const auto req = api->wait_for("/record", "set_task_enable", 2000, from);
        ASSERT_TRUE(req) << t.index;
        EXPECT_EQ(req->json()["data"], (Json{{"index", t.task}, {"enable", t.enable}, {"record_work_mode", 1}})) << t.index;
    }
    const int from = seq();
    EXPECT_EQ(start(1, 0, 0), 0);
    EXPECT_EQ(start(0, 2, 0), 0);
    EXPECT_EQ(seq(), from) << "nothing sent";
    const std::vector<std::pair<const char *, int>> statuses = {
        {"00005", 1},  {"110002", 2}, {"100001", 3}, {"100002", 4}, {"110005", 5},
        {"110008", 6}, {"110006", 7}, {"130001", 8}, {"99999", 0},
    };
    for (const auto &[status, result] : statuses) {
        api->set_rows({{"", "", "", "", std::string(R"({"status":")") + status + "\"}"}});
        EXPECT_EQ(start(0, 0, 0), result) << status;
    }
    api->set_rows({{"", "", "", "", "", ui::FakeApi::kClose}});
    EXPECT_EQ(start(0, 0, 0), 0) << "no reply";
}

// The window's conversion of an object: numbers as floating numbers,
// arrays of their plain elements, nulls left out.
TEST_F(Link, TheWindowConvertsAnObjectMemberByMember) {
    const QJsonObject in = QJsonDocument::fromJson(
                               R"({"s":"a","n":3,"b":true,"z":null,"o":{"m":2,"y":null},"a":[1,"x",false,null,{"k":1},[2]]})")
                               .object();
    const KbJson out = w().QJsonObject_to_json(in);
    EXPECT_EQ(out, KbJson::parse(R"({"a":[1.0,"x",false],"b":true,"n":3.0,"o":{"m":2.0},"s":"a"})"));
    EXPECT_TRUE(out["n"].is_number_float());
    EXPECT_TRUE(w().QJsonObject_to_json(QJsonObject()).is_object());
}

TEST_F(Link, PollRequestsAndResults) {
    Http_com *h = w().http_com;
    QObject::disconnect(h, &Http_com::Timedatarefrush, &w(), nullptr);
    std::vector<std::string> results;
    auto conn = QObject::connect(h, &Http_com::Timedatarefrush, &w(), [&](const QString &m) { results.push_back(m.toStdString()); },
                                 Qt::QueuedConnection);
    auto poll = [&](size_t n) {
        const int from = seq();
        QMetaObject::invokeMethod(h, "Refresh_data", Qt::BlockingQueuedConnection);
        EXPECT_TRUE(settle([&] { return results.size() >= n; }));
        return int(opts_from(from).size());
    };
    // Not enabled: nothing at all.
    EXPECT_EQ(poll(0), 0);
    EXPECT_TRUE(results.empty());

    h->start_http_status(1);
    // Nothing answers usefully: "null".
    EXPECT_EQ(poll(1), 10);
    EXPECT_EQ(results.back(), "null");

    const std::vector<ui::FakeApi::Row> good = {
        {"/keyboard", "getinfo", "board", "get_key_light_color",
         R"({"status":"00000","data":{"light_color_mode":0,"light_color_list":[{"control_key":1,"Fn_key":2,"num_key":3,"set_key":4}]}})"},
        {"/keyboard", "getinfo", "board", "get_key_light_bright", R"({"status":"00003","data":{"key_light_bright":7}})"},
        {"/keyboard", "getinfo", "board", "get_ui_mode", R"({"status":"00003","data":{"ui_mode":1}})"},
        {"/ctrl_list", "getinfo", "ctrl_list", "get_ctrl_list", R"({"rsp":"succeed","status":"00000","data":{"vo_mode":0}})"},
        {"/video", "getinfo", "hdmi", "get_cur_vo_status", R"({"status":"00000","data":{"vo_mode":1,"width":0,"height":1080}})"},
        {"", "", "", "", kOk},
    };
    api->set_rows(good);
    EXPECT_EQ(poll(2), 9) << "the output status is tried again";
    Json r = Json::parse(results.back());
    EXPECT_TRUE(r.contains("light_color"));
    EXPECT_FALSE(r.contains("light_bright")) << "the light steps test the status";
    EXPECT_EQ(r["ui_channel"], (Json{{"ui_mode", 1}})) << "the others test only the data";
    EXPECT_EQ(r["ctrl_list"]["rsp"], "succeed");
    EXPECT_FALSE(r.contains("cur_vo")) << "width 0";

    auto rows = good;
    rows[4].body = R"({"status":"00000","data":{"vo_mode":1,"width":1920,"height":1080}})";
    api->set_rows(rows);
    EXPECT_EQ(poll(3), 9);
    EXPECT_EQ(Json::parse(results.back())["cur_vo"], 1);
    EXPECT_EQ(poll(4), 8) << "the output status once read";

    api->set_rows({{"", "", "", "", "", ui::FakeApi::kNotJson}});
    EXPECT_EQ(poll(5), 8);
    EXPECT_EQ(results.back(), "{}");

    QObject::disconnect(conn);
    h->start_http_status(0);
    QObject::connect(h, SIGNAL(Timedatarefrush(QString)), &w(), SLOT(onTimeDatarefrush(QString)));
}

// What the keypad and the pages get from poll results.
TEST_F(Link, PollResultsReachKeypadAndPages) {
    Widget &win = w();
    const std::string sounds = R"("key_sounds":{"Common_key_tone":20,"Knob_key_tone":10,"Joystick_tone":10,"Knob_sound":2,"Prompt_tone":10})";
    // The tones: all four for the first three results, then changes only.
    win.sound_send_count = 0;
    for (int i = 0; i < 3; ++i) {
        const auto c = commands_of([&] { apply("{" + sounds + "}"); });
        EXPECT_EQ(c, (std::vector<int>{0xB1, 0xB2, 0xB3, 0xB4})) << "result " << i + 1;
    }
    EXPECT_TRUE(commands_of([&] { apply("{" + sounds + "}"); }).empty());
    std::string knob = sounds;
    knob.replace(knob.find("\"Knob_sound\":2"), 14, "\"Knob_sound\":5");
    EXPECT_EQ(commands_of([&] { apply("{" + knob + "}"); }), (std::vector<int>{0xB4}));
    EXPECT_EQ(win.key_tone_volumes[3], 5);

    // The tap flag: sent with the first two results untouched, stored and
    // its icon set from the third on.
    win.sound_send_count = 0;
    win.tap_sounds_status = 0;
    win.theme = 1;
    const QImage before = QIcon(":/icon/open.svg").pixmap(24).toImage();
    win.ui->Buzz_info_In_0->setIcon(QIcon(":/icon/open.svg"));
    const std::string both = "{" + knob + R"(,"kb_sounds":{"tap_sounds_status":1}})";
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(count_of(commands_of([&] { apply(both); }), 0x84), 1) << "result " << i + 1;
        EXPECT_EQ(win.ui->Buzz_info_In_0->icon().pixmap(24).toImage(), before) << "untouched";
    }
    EXPECT_EQ(count_of(commands_of([&] { apply(both); }), 0x84), 1);
    EXPECT_EQ(win.tap_sounds_status, 1);
    // The night theme's icon of the state.
    ASSERT_TRUE(QFile::exists(":/icon/close_gray.svg"));
    EXPECT_EQ(win.ui->Buzz_info_In_0->icon().pixmap(24).toImage(), QIcon(":/icon/close_gray.svg").pixmap(24).toImage());
    EXPECT_NE(win.ui->Buzz_info_In_0->icon().pixmap(24).toImage(), before);
    EXPECT_EQ(count_of(commands_of([&] { apply(both); }), 0x84), 0);
    win.theme = 0;

    // Brightness and its text.
    win.bright_send_count = 3;
    apply(R"({"light_bright":{"key_light_bright":7}})");
    EXPECT_EQ(win.ui->Display_2_icon->text(), "35%");
    EXPECT_EQ(win.key_light_level, 255);
    apply(R"({"light_bright":{"key_light_bright":0}})");
    EXPECT_EQ(win.ui->Display_2_icon->text(), "0%");
    EXPECT_EQ(win.key_light_level, 0);
    win.key_light_level = 255;

    // Light style 0 shows the colour rows, another style hides them.
    win.color_send_count = 3;
    apply(R"({"light_color":{"light_color_mode":1,"light_color_list":[{},{"control_key":1,"Fn_key":2,"num_key":3,"set_key":4}]}})");
    EXPECT_TRUE(win.ui->Display_4_frame->isHidden());
    EXPECT_EQ((std::vector<int>{win.control_key_color, win.fn_key_color, win.num_key_color, win.set_key_color}),
              (std::vector<int>{1, 2, 3, 4}));
    apply(R"({"light_color":{"light_color_mode":0,"light_color_list":[{"control_key":5,"Fn_key":6,"num_key":7,"set_key":0}]}})");
    EXPECT_FALSE(win.ui->Display_4_frame->isHidden());
    EXPECT_EQ(win.control_key_color, 5);
    // A style past the language's list and a wrongly typed entry: skipped.
    apply(R"({"light_color":{"light_color_mode":99,"light_color_list":"x"}})");
    EXPECT_EQ(win.ui->Display_3_icon->text(), "");

    // Theme: an equal value leaves the wait indicator, a change hides it.
    win.wait_shown = 1;
    win.ui->wait_state->show();
    apply(R"({"ui_channel":{"ui_mode":0}})");
    EXPECT_EQ(win.wait_shown, 1);
    apply(R"({"ui_channel":{"ui_mode":1}})");
    EXPECT_EQ(win.theme, 1);
    EXPECT_EQ(win.wait_shown, 0);
    apply(R"({"ui_channel":{"ui_mode":0}})");

    // Language 2 is English.
    apply(R"({"language":{"language_id":2}})");
    EXPECT_EQ(win.lang, language_kb["English"]);

    // Key 17 follows the display device on change only.
    win.disp_dev_selected_id = 0;
    win.key_light_state[16] = 0;
    const std::string dev1 = R"({"output_info":{"disp_dev":{"selected_id":1}}})";
    EXPECT_FALSE(commands_of([&] { apply(dev1); }).empty());
    EXPECT_TRUE(commands_of([&] { apply(dev1); }).empty());

    // Bad texts: nothing sent, and the ten-second refresh still runs.
    for (const char *text : {"{}", "null", "not json", "[1,2]", R"({"key_sounds":{"Common_key_tone":"loud"},"cur_vo":"x"})"}) {
        win.image_refresh_done = 0;
        EXPECT_TRUE(commands_of([&] { apply(text); }).empty()) << text;
        EXPECT_EQ(win.image_refresh_done, 1) << text;
    }
}

// The ten-second refresh: the first run starts the poll and asks the keypad
// for its version; a confirmed restart goes out at the second run after.
TEST_F(Link, TenSecondRefresh) {
    Widget &win = w();
    api->set_rows({{"/ctrl_list", "getinfo", "ctrl_list", "get_ctrl_list",
                    R"({"status":"00000","data":{"vo_mode":1,"ctrl_group_dev_id":3,"four_channels":[
                        {"device_id":1,"protocol_type":2},{"device_id":2,"protocol_type":3},
                        {"device_id":3,"protocol_type":7,"ndi":{"ctrl_protocol_type":1}},{"device_id":4,"protocol_type":4}]}})"},
                   {"", "", "", "", kOk}});
    win.poll_started = 0;
    win.http_com->start_http_status(0);
    const int from = seq();
    const auto frames = deck->frames_of([] { refresh(); });
    EXPECT_NE(std::find(frames.begin(), frames.end(), "FF 8F 00 00 00 8F"), frames.end());
    EXPECT_EQ(win.http_com->poll_enabled.load(), 1);
    EXPECT_EQ(win.poll_started, 1);
    EXPECT_TRUE(api->wait_for("/ctrl_list", "get_ctrl_list", 1000, from));
    EXPECT_EQ(win.protocol_type, 7);
    EXPECT_EQ(win.ctrl_protocol_type, 1);
    win.http_com->start_http_status(0);

    // One channel: an NDI source without its control protocol keeps the
    // one in use; a failed list ends the run and changes neither.
    const std::vector<std::pair<const char *, std::string>> lists = {
        {"NDI without a control protocol", R"({"status":"00000","data":{"vo_mode":0,"one_channel":{"device_id":1,"protocol_type":7,"ndi":{}}}})"},
        {"no list", ""},
    };
    for (const auto &[name, list] : lists) {
        win.protocol_type = 2;
        win.ctrl_protocol_type = 1;
        api->set_rows({{"/ctrl_list", "getinfo", "ctrl_list", "get_ctrl_list", list, list.empty() ? ui::FakeApi::kClose : ui::FakeApi::kAnswer},
                       {"", "", "", "", kOk}});
        win.poll_started = 0;
        testing::internal::CaptureStdout();
        refresh();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(win.protocol_type, list.empty() ? 2 : 7) << name;
        EXPECT_EQ(win.ctrl_protocol_type, 1) << name;
        EXPECT_EQ(out.find("Failed to parse JSON: ") != std::string::npos, list.empty()) << name;
        EXPECT_EQ(win.poll_started, 1) << name;
        win.http_com->start_http_status(0);
    }

    // The next run fetches the speeds once and triggers the image panel.
    win.speed_fetched = 0;
    api->set_rows({{"/ptzctrl", "getinfo", "client", "get_ctrl_speed_info",
                    R"({"status":"00000","data":{"pan_speed":4,"tilt_speed":5,"zoom_speed":6,"focus_speed":7}})"},
                   {"", "", "", "", kOk}});
    refresh();
    EXPECT_EQ(win.pt_speeds[2], 6);
    EXPECT_EQ(win.image_refresh_done, 1);

    // A restart: due at the first run, sent (and cleared) at the second:
    // Set_reboot_info's request goes out then, not before.
    win.system_action = 2;
    int at = seq();
    refresh();
    EXPECT_EQ(win.system_action, 5);
    EXPECT_FALSE(api->wait_for("/system", "set_reboot_info", 0, at));
    refresh();
    EXPECT_EQ(win.system_action, 0);
    const auto reboot = api->wait_for("/system", "set_reboot_info", 1000, at);
    ASSERT_TRUE(reboot);
    EXPECT_EQ(reboot->json()["data"]["command"], "reboot");
    // A factory reset alike.
    win.system_action = 1;
    at = seq();
    refresh();
    EXPECT_FALSE(api->wait_for("/system", "set_reset_info", 0, at));
    refresh();
    EXPECT_TRUE(api->wait_for("/system", "set_reset_info", 1000, at));
    EXPECT_EQ(win.system_action, 0);
    // An upgrade from the USB disk: 2, then 4, then done.
    win.upgrade_state = 2;
    refresh();
    EXPECT_EQ(win.upgrade_state, 4);
    refresh();
    EXPECT_EQ(win.upgrade_state, 6);
}

// The hint dialog: buttons, choice and timer per id; the confirmations.
TEST_F(Link, HintDialog) {
    Widget &win = w();
    struct Case {
        int id;
        bool yes, no, timed;
        int choice;
    };
    const std::vector<Case> cases = {
        {1, true, true, false, 1},  {3, false, true, false, 1}, {11, false, false, false, 1},
        {21, true, true, false, 1}, {24, false, false, true, 1}, {13, false, true, false, 1},
    };
    for (const Case &c : cases) {
        win.hint_cancel_timer->stop();
        win.cur_page = 3;
        win.hint_choice = 0;
        win.hint_id = c.id;
        win.Hint_text_show();
        EXPECT_EQ(win.cur_page, 15) << c.id;
        EXPECT_EQ(win.hint_return_page, 3) << c.id;
        EXPECT_EQ(!win.ui->Yes->isHidden(), c.yes) << c.id;
        EXPECT_EQ(!win.ui->No->isHidden(), c.no) << c.id;
        EXPECT_EQ(win.hint_cancel_timer->isActive(), c.timed) << c.id;
        EXPECT_EQ(win.hint_choice, c.choice) << c.id;
        // The direction keys move the choice of a question only.
        win.Edit_lock_toggle();
        EXPECT_EQ(win.hint_choice, c.yes ? 0 : 1) << c.id;
        win.hint_choice = 5; // neither button: stays
        win.Edit_lock_toggle();
        EXPECT_EQ(win.hint_choice, 5) << c.id;
        win.hint_choice = 1;
        win.Edit_flag_apply(); // OK on No: closes
        EXPECT_EQ(win.cur_page, 3) << c.id;
        EXPECT_TRUE(win.ui->Hint_frame->isHidden()) << c.id;
    }

    // A timed message closes after the hint-cancel slot.
    win.cur_page = 4;
    win.hint_id = 25;
    win.Hint_text_show();
    ASSERT_TRUE(QMetaObject::invokeMethod(&win, "hint_time_cancel", Qt::DirectConnection));
    EXPECT_EQ(win.cur_page, 4);
    EXPECT_FALSE(win.hint_cancel_timer->isActive());

    // Confirming the restart: the status text without buttons, the wait
    // indicator, the action left for the refresh.
    win.wait_shown = 0;
    win.hint_id = 2;
    win.Hint_text_show();
    win.hint_choice = 0;
    win.Edit_flag_apply();
    EXPECT_EQ(win.system_action, 2);
    EXPECT_EQ(win.hint_id, 11);
    EXPECT_EQ(win.cur_page, 15);
    EXPECT_EQ(win.wait_shown, 1);
    EXPECT_TRUE(win.ui->Yes->isHidden() && win.ui->No->isHidden());
    win.system_action = 0;
    win.Hint_close();

    // Hint 21 deletes the checked rows in row order.
    api->set_rows({{"/ctrl_list", "getinfo", "device_list", "get_device_list", R"({"status":"00000","data":[{"cam_id":12}]})"},
                   {"", "", "", "", kOk}});
    win.cur_page = 4;
    win.device_list = KbJson::parse(R"([{"cam_id":11},{"cam_id":12},{"cam_id":13}])");
    QTableWidget *list = win.ui->Device_maneger_list;
    list->setColumnCount(std::max(2, list->columnCount()));
    list->setRowCount(3);
    for (int r = 0; r < 3; ++r) {
        auto *item = new QTableWidgetItem;
        item->setCheckState(r == 1 ? Qt::Unchecked : Qt::Checked);
        list->setItem(r, 1, item);
    }
    win.focus_index[4] = 2;
    win.hint_id = 21;
    win.Hint_text_show();
    const int from = seq();
    win.hint_choice = 0;
    win.Edit_flag_apply();
    auto del = api->wait_for("/ctrl_list", "del_device", 1000, from);
    ASSERT_TRUE(del);
    EXPECT_EQ(del->json()["data"], Json::parse(R"([{"cam_id":11},{"cam_id":13}])"));
    EXPECT_EQ(win.device_count, 1);
    EXPECT_EQ(win.focus_index[4], 0);
    EXPECT_EQ(win.cur_page, 4);
}

// The job replies' page moves.
TEST_F(Link, JobRepliesMoveThePages) {
    Widget &win = w();
    auto reply = [&](const char *text) {
        ASSERT_TRUE(QMetaObject::invokeMethod(&win, "onDataReady", Qt::DirectConnection, Q_ARG(QString, QString(text))));
    };
    win.wait_shown = 1;
    reply(R"({"status":"00000"})");
    EXPECT_EQ(win.wait_shown, 0) << "no thread_mode: the indicator alone";

    // A search without a status, or with an error status, shows the one
    // "No Devices" row and forgets the results; a successful one without
    // data leaves both as they were.
    for (const char *text : {R"({"thread_mode":1,"search_mode":2})", R"({"thread_mode":1,"search_mode":2,"status":"10001"})"}) {
        win.search_result = KbJson::parse(R"([{"a":1}])");
        win.search_count = 1;
        reply(text);
        EXPECT_EQ(win.search_result, KbJson::array()) << text;
        EXPECT_EQ(win.search_count, 0) << text;
        ASSERT_EQ(win.ui->Device_Search_list->rowCount(), 1) << text;
        ASSERT_NE(win.ui->Device_Search_list->item(0, 2), nullptr) << text;
        EXPECT_EQ(win.ui->Device_Search_list->item(0, 2)->text().toStdString(),
                  kb::lang_text(win.lang, "Devices", "No Devices").toStdString());
    }
    win.search_result = KbJson::parse(R"([{"a":1}])");
    reply(R"({"thread_mode":1,"search_mode":8,"status":"00000"})");
    EXPECT_EQ(win.search_result, KbJson::parse(R"([{"a":1}])"));

    // A group chosen while another page is shown moves nothing.
    win.group_return_mode = 0;
    win.last_channel_page = 1;
    win.cur_page = 16;
    win.wait_shown = 1;
    reply(R"({"thread_mode":3,"status":"00000"})");
    EXPECT_EQ(win.cur_page, 16);
    EXPECT_EQ(win.wait_shown, 0);
    win.cur_page = 23;
    reply(R"({"thread_mode":3,"status":"10001"})");
    EXPECT_EQ(win.cur_page, 23) << "a failed group job";
    reply(R"({"thread_mode":3,"status":"00000"})");
    EXPECT_EQ(win.cur_page, 1);

    api->set_rows({{"/ctrl_list", "getinfo", "device_list", "get_device_list", R"({"status":"00000","data":[{"cam_id":1},{"cam_id":2}]})"},
                   {"", "", "", "", kOk}});
    win.cur_page = 16;
    reply(R"({"thread_mode":7})");
    EXPECT_EQ(win.cur_page, 4);
    EXPECT_EQ(win.device_count, 2);
    reply("not json");
}

// The image panel is drawn, its lights sent to the keypad, only for the
// protocols that carry image parameters.
TEST_F(Link, TheImagePanelIsDrawnOnlyForProtocolsWithImageParameters) {
    Widget &win = w();
    const int kept = win.ctrl_protocol_type;
    for (int protocol : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
        win.ctrl_protocol_type = protocol;
        const bool drawn = protocol == 1 || protocol == 2 || protocol == 3 || protocol == 7 || protocol == 8;
        const auto frames = deck->frames_of([&] { emit win.image_data_refrush(); });
        EXPECT_EQ(!frames.empty(), drawn) << protocol;
    }
    win.ctrl_protocol_type = kept;
}

// The settings pages' calls.
// The keyboard settings read back into the pages: the tap sound's flag to
// the keypad only when it changed and its switch icon by the theme; the
// light colours and their rows by the colour mode; the brightness as a
// percentage, 0 turning the key lights off; the ui mode even from a reply
// whose status is an error.
TEST_F(Link, KeyboardSettingsReadBack) {
    Widget &win = w();
    auto same_icon = [](const QIcon &a, const char *path) {
        return a.pixmap(32, 32).toImage() == QIcon(QString::fromLatin1(path)).pixmap(32, 32).toImage();
    };
    ASSERT_FALSE(same_icon(QIcon(QStringLiteral(":/icon/open.svg")), ":/icon/close.svg"));
    auto tap = [](int v) {
        return R"({"status":"00000","data":{"tap_sounds_status":)" + std::to_string(v) + "}}";
    };
    struct Tap {
        int before, reply, theme;
        bool sends;
        const char *icon;
    } taps[] = {{0, 0, 0, false, ":/icon/open.svg"}, {0, 1, 1, true, ":/icon/close_gray.svg"},
                {1, 0, 1, true, ":/icon/open_gray.svg"}};
    for (const Tap &t : taps) {
        win.tap_sounds_status = t.before;
        win.theme = t.theme;
        api->set_rows({{"/keyboard", "getinfo", "board", "get_tap_sounds_status", tap(t.reply)}});
        int got = -1;
        const auto sent = commands_of([&] { got = win.Get_tap_sounds_status(); });
        EXPECT_EQ(got, t.reply);
        EXPECT_EQ(sent, t.sends ? std::vector<int>{0x84} : std::vector<int>{}) << t.before << "->" << t.reply;
        EXPECT_TRUE(same_icon(win.ui->Buzz_info_In_0->icon(), t.icon)) << t.icon;
    }
    win.theme = 0;
    api->set_rows({{"/keyboard", "getinfo", "board", "get_tap_sounds_status", R"({"status":"00001"})"}});
    EXPECT_EQ(win.Get_tap_sounds_status(), 0);

    // Colour mode 2 with a whole entry: the colour rows hidden, the colours
    // kept, the style's text; mode 0 lacking set_key: the rows shown,
    // nothing else changed.
    const std::string colours = R"({"control_key":1,"num_key":2,"Fn_key":3,"set_key":4})";
    api->set_rows({{"/keyboard", "getinfo", "board", "get_key_light_color",
                    R"({"status":"00000","data":{"light_color_mode":2,"light_color_list":[{},{},)" + colours + "]}}"}});
    win.Get_key_light_color();
    EXPECT_EQ(win.light_color_mode, 2);
    EXPECT_TRUE(win.ui->Display_4_frame->isHidden());
    EXPECT_EQ(std::vector<int>({win.control_key_color, win.num_key_color, win.fn_key_color, win.set_key_color}),
              std::vector<int>({1, 2, 3, 4}));
    EXPECT_EQ(win.ui->Display_3_icon->text(), kb::lang_text(win.lang, "Display Set", "Light Style", 2));
    win.ui->Display_4_icon->setText(QStringLiteral("kept"));
    api->set_rows({{"/keyboard", "getinfo", "board", "get_key_light_color",
                    R"({"status":"00000","data":{"light_color_mode":0,"light_color_list":[{"control_key":5,"num_key":5,"Fn_key":5}]}})"}});
    win.Get_key_light_color();
    EXPECT_EQ(win.light_color_mode, 0);
    EXPECT_FALSE(win.ui->Display_4_frame->isHidden());
    EXPECT_EQ(win.control_key_color, 1);
    EXPECT_EQ(win.ui->Display_4_icon->text(), "kept");

    // Brightness: 13 is 65 %; 0 is 0 % and the lights' level 0.
    for (auto [level, text] : {std::pair{13, "65%"}, {0, "0%"}}) {
        win.key_light_level = 255;
        api->set_rows({{"/keyboard", "getinfo", "board", "get_key_light_bright",
                        R"({"status":"00000","data":{"key_light_bright":)" + std::to_string(level) + "}}"}});
        win.Get_key_light_bright();
        EXPECT_EQ(win.key_light_bright, level);
        EXPECT_EQ(win.ui->Display_2_icon->text(), text);
        EXPECT_EQ(win.key_light_level, level == 0 ? 0 : 255);
    }
    win.key_light_level = 255;

    // The ui mode is taken whatever the status; none read is 0.
    api->set_rows({{"/keyboard", "getinfo", "board", "get_ui_mode", R"({"status":"00001","data":{"ui_mode":1}})"}});
    EXPECT_EQ(win.Get_ui_mode(), 1);
    EXPECT_EQ(win.ui->Display_1_icon->text(), kb::lang_text(win.lang, "Display Set", "ui mode", 1));
    api->set_rows({{"", "", "", "", "", ui::FakeApi::kClose}});
    EXPECT_EQ(win.Get_ui_mode(), 0);
    api->set_rows({{"", "", "", "", kOk}});
}

// The list calls tell no answer (an empty one too) from a failed one: 0
// for none, the reply or null for an error status, the list after
// "00000"; the shortcut list kept from the last list read.
TEST_F(Link, ListCallsTellNoAnswerFromAFailedOne) {
    Widget &win = w();
    const KbJson list = KbJson::array({{{"cmd_id", 1}, {"name", "A"}}});
    const std::string ok = R"({"status":"00000","data":)" + list.dump() + "}";
    const std::string failed = R"({"status":"00003","rsp":"x"})";
    struct Call {
        const char *route, *group, *opt;
        KbJson (Widget::*get)();
    } calls[] = {
        {"/ctrl_list", "ctrl_list", "get_ctrl_list", &Widget::Get_ctrl_list},
        {"/keyboard", "visca_custom_cmd", "get_visca_custom_cmd_list", &Widget::Get_visca_custom_cmd_list},
        {"/keyboard", "shortcut", "get_shortcut_list", &Widget::Get_shortcut_list},
    };
    for (const Call &c : calls) {
        const bool whole = std::string(c.opt) == "get_ctrl_list";
        struct Case {
            std::string body;
            KbJson want;
        } cases[] = {
            {"", KbJson(0)},
            {"{}", KbJson(0)},
            {"[]", KbJson(0)},
            {failed, whole ? KbJson::parse(failed) : KbJson()},
            {ok, whole ? KbJson::parse(ok) : list},
        };
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(c.opt) + " answered " + (k.body.empty() ? "nothing" : k.body));
            if (k.body.empty())
                api->set_rows({{"", "", "", "", "", ui::FakeApi::kClose}});
            else
                api->set_rows({{c.route, "getinfo", c.group, c.opt, k.body}});
            win.shortcut_list = KbJson::array({"kept"});
            EXPECT_EQ((win.*c.get)(), k.want);
            if (std::string(c.opt) == "get_shortcut_list")
                EXPECT_EQ(win.shortcut_list, k.body == ok ? list : KbJson::array({"kept"}));
        }
    }
    api->set_rows({{"", "", "", "", kOk}});
}

TEST_F(Link, SettingsCalls) {
    Widget &win = w();
    // The dashboard's link names the user alone, percent-encoded.
    api->set_rows({{"/system", "getinfo", "sys_attr", "get_sys_all_info",
                    R"({"status":"00000","data":{"accounts":[{"index":1,"username":"x","password":"p"},{"index":0,"username":"a b&c","password":"s&e t"}]}})"}});
    EXPECT_EQ(win.Web_login_query(), "/?user=a%20b%26c");
    api->set_rows({{"/system", "getinfo", "sys_attr", "get_sys_all_info", R"({"status":"00000","data":{"accounts":[{"index":2}]}})"}});
    EXPECT_EQ(win.Web_login_query(), "/?user=admin");
    api->set_rows({{"", "", "", "", "", ui::FakeApi::kClose}});
    EXPECT_EQ(win.Web_login_query(), "");
    EXPECT_EQ(win.Get_main_ip(), "192.168.");
    EXPECT_EQ(win.Get_url_suffix(), ":8554/main/av");
    EXPECT_EQ(win.Get_kbd_panel_version(), "1.1.34");
    EXPECT_EQ(win.Get_sys_language_info(), 1);

    // The tones of the sound page: only the changed one goes to the keypad.
    win.key_tone_volumes[0] = 20, win.key_tone_volumes[1] = 10, win.key_tone_volumes[2] = 10, win.key_tone_volumes[3] = 2;
    api->set_rows({{"/keyboard", "getinfo", "board", "get_key_sounds",
                    R"({"status":"00000","data":{"Common_key_tone":20,"Knob_key_tone":10,"Joystick_tone":10,"Knob_sound":5,"Prompt_tone":70}})"}});
    EXPECT_EQ(commands_of([&] { win.Key_sound_set_refresh(); }), (std::vector<int>{0xB4}));
    EXPECT_EQ(win.key_tone_volumes[4], 70);
    EXPECT_EQ(win.ui->Buzz_info_In_4->text(), "5");
    EXPECT_EQ(win.ui->Buzz_info_In_5->text(), "70");

    // The keypad's version is posted when vidcore holds another one, once.
    api->set_rows({{"/system", "getinfo", "sys_attr", "get_sys_attr_info", R"({"status":"00000","data":{"kbd_panel_version":"1.1.34"}})"},
                   {"", "", "", "", kOk}});
    auto frames_through = [&](const std::vector<ui::Bytes> &frames) {
        for (const ui::Bytes &f : frames)
            ASSERT_TRUE(deck->peer.send(f));
        // Type 10 has no action: the reassembly reaches it after the rest.
        win.kb_frame[1] = 0;
        ASSERT_TRUE(deck->peer.send({0xFF, 0x0A, 0x00, 0x00, 0x00, 0x00}));
        ASSERT_TRUE(settle([&] { return win.kb_frame[1] == 0x0A; }));
    };
    int at = seq();
    frames_through({{0xFF, 0x8F, 1, 1, 34, 0x00}, {0xFF, 0x8F, 1, 2, 0, 0x00}});
    int posted = 0;
    for (const auto &r : api->requests())
        if (r.seq >= at && r.opt == "set_kbd_panel_version") {
            ++posted;
            EXPECT_EQ(r.json()["data"], (Json{{"kbd_panel_version", "1.2.0"}}));
        }
    EXPECT_EQ(posted, 1);

    // One default a call.
    at = seq();
    win.Set_rtsp_default_set_info(1, 0, "ignored");
    auto set = api->wait_for("/ctrl_list", "set_rtsp_default_set_info", 1000, at);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->json()["data"], (Json{{"rtsp_authorized", 0}}));
}

// An answer longer than the longest the keyboard asks for is no reply, and
// is not read on: a big answer costs no memory.
TEST(RequestRoutine, AnAnswerPastTheBoundIsNoReply) {
    ui::FakeApi fake;
    std::string why;
    ASSERT_TRUE(fake.start(0, &why)) << why;
    const QString port = QString::number(fake.port());
    ui::expect_answers_bounded(fake, kb::kAnswerMax, [&] {
        char path[128] = "/keyboard?option=getinfo";
        const KbJson reply = kb::vidcore_request(port, path, {{"group", "shortcut"}}, kb::kGuiReadTimeoutS);
        return reply.is_object() && reply.value("status", "") == "00000";
    });
}

// An answer trickled a byte at a time, each inside the read time-out, is no
// reply once the request's own time has passed.
TEST(RequestRoutine, ATrickledAnswerIsNoReplyAfterTheRequestsTime) {
    ui::FakeApi fake;
    std::string why;
    ASSERT_TRUE(fake.start(0, &why)) << why;
    const QString port = QString::number(fake.port());
    ui::expect_answers_in_time(fake, 1000, [&] {
        char path[128] = "/keyboard?option=getinfo";
        const KbJson reply = kb::vidcore_request(port, path, {{"group", "shortcut"}}, 1);
        return reply.is_object() && reply.value("status", "") == "00000";
    });
}

} // namespace
