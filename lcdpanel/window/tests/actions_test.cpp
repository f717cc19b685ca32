// The window's setting actions on a device played by the fake API: what
// each one queues (the request as vidcore receives it and the code of the
// result the queue reports), what it refuses and why, and that a value the
// device already has queues nothing.
#include "widget_rig.h"

#include "api_transport.h"
#include "http_com.h"
#include "overlaypages.h"
#include "svgiconlabel.h"
#include "uitextmanager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>

#include <functional>
#include <string>
#include <vector>

namespace {

using lcd_shell::Rig;
// Requests as vidcore receives them, compared without regard to key order.
using Json = nlohmann::json;

// ---- the device, as the fake's rows -------------------------------------

struct Task {
    // The name the device gives the task. The window sends it back as the "index" of a
    // set_task_enable request, so the default "sdcard_0" is also what the record tests expect in
    // the body.
    std::string index;
    int storage = 0;
    // The tests take 0 as idle, 1 as recording and 2 as paused; the values 3 to 9 are the states
    // in which the record button refuses, one text for each except 6 and 9, which share theirs.
    int status = 0;
    // Read by the refusal for an unmounted storage: another idle task is offered in its place when
    // this name is filled, and with an empty name the plain unmounted text comes instead.
    std::string storageName = "SD card";
};

// A plain value with no link to the fake. A changed field reaches the window only after
// `rows(dev)` has been built again and handed to `set_rows`, and what the window sends never
// changes a field here: a test that needs the device to follow a request sets the field itself.
struct Device {
    int ap = 0, lcdLock = 0, lcdBright = 60, tally = 0, hdmiAudio = 0, audio = 0, volume = 40, srt = 0;
    int ndi = 0, ndiMode = 1;
    std::vector<int> nas = {0, 0}; // the switch of each share
    std::vector<int> pushes = {0}; // the switch of each push target, by index
    std::vector<int> layouts = {0, 0, 0};
    std::vector<Task> tasks = {{"sdcard_0", 0, 0}};
    // The record check's own task list; empty: the dashboard's tasks.
    std::vector<Task> taskList;
    // False makes the list request get no answer at all, so the record button has to run into its
    // own time-out; the dashboard's tasks are answered as before.
    bool taskListAnswers = true;
    // The speed test is expected to run at 1 and to be refused at 4.
    int storageStatus = 1; // of storage 0
    int focusMode = 0, afLock = 0, wbMode = 0, aeLock = 0;
    int lowpowerSleep = 0;
    // 0 brings up the standby screen, 1 takes it away again.
    int runStatus = 1;
    int btStatus = 0;
    bool setinfoAnswers = true; // false: vidcore's answer to an unknown request
};

// Wraps finished JSON text as a successful answer. `data` is pasted in unquoted and unchecked, so
// it has to be a complete value. Answers that carry their payload under another key, such as "all"
// of the audio row, are written out whole in `rows` instead.
std::string ok(const std::string &data) { return R"({"rsp":"succeed","status":"00000","data":)" + data + "}"; }

// Builds the array by joining text, without escaping: an index or a storage name with a quote or a
// backslash in it would break the JSON. No tasks give "[]".
std::string tasksJson(const std::vector<Task> &tasks) {
    std::string out = "[";
    for (const Task &t : tasks) {
        // The text starts as "[", of length 1, so the comma is put before the second and later
        // tasks but not before the first.
        if (out.size() > 1)
            out += ",";
        out += R"({"index":")" + t.index + R"(","storage_id":)" + std::to_string(t.storage) +
               R"(,"status":)" + std::to_string(t.status) + R"(,"storageInfo":{"name":")" + t.storageName +
               R"(","status":1,"totalspace":100,"usagespace":10}})";
    }
    return out + "]";
}

// Makes one object for each entry of `on`, with the entry's position written under `key`. `extra`
// is appended straight after the switch value, so it is either empty or starts with a comma. For
// example {1, 0} with the key "id" and no extra gives
// [{"id":0,"name":"n0","switch":1},{"id":1,"name":"n1","switch":0}].
std::string switches(const std::vector<int> &on, const char *key, const std::string &extra) {
    std::string out = "[";
    for (size_t i = 0; i < on.size(); ++i) {
        if (i)
            out += ",";
        out += "{\"" + std::string(key) + "\":" + std::to_string(i) + R"(,"name":"n)" + std::to_string(i) +
               R"(","switch":)" + std::to_string(on[i]) + extra + "}";
    }
    return out + "]";
}

// Turns the whole device into the fake's answers. It is called anew after each change of `dev`,
// since the texts are copies of the fields at that moment. Values no test varies are fixed in the
// text: the present storage is 0, so the tasks that matter to the record and speed tests are those
// of storage 0.
std::vector<ui::FakeApi::Row> rows(const Device &d) {
    // The dashboard and the stream status both carry the push targets. Made once and used in both,
    // the two answers cannot disagree about which target is on.
    const std::string pushes = switches(d.pushes, "index", R"(,"status":0,"bandwidth":0)");
    std::vector<ui::FakeApi::Row> r = {
        {"/dashboard", "", "get_dashboard_info", "",
         ok(R"({"record":{"task_list":)" + tasksJson(d.tasks) +
            R"(},"storage":{"present_storage_id":0},"system":{"run_status":)" + std::to_string(d.runStatus) +
            R"(,"sys_attr":{"language_id":1}},"bt":{"status":)" + std::to_string(d.btStatus) +
            R"(,"Discoverable":0},"streamlist":{"publish_status":)" + pushes + "}}")},
        {"/network", "", "all", "get_all_net_info",
         ok(R"({"lan":{"ip_dhcp_switch":1,"ip":"192.168.1.10"},"ip":"192.168.1.10","ap":{"enable":1,"switch":)" +
            std::to_string(d.ap) + R"(,"ssid":"cam-ap"}})")},
        {"/system", "", "lcd", "get_lcd_info",
         ok(R"({"lock_stat":)" + std::to_string(d.lcdLock) + R"(,"lcd_bright":)" + std::to_string(d.lcdBright) +
            R"(,"LCD_sleep":5})")},
        {"/system", "", "tally_led", "get_tally_led_info", ok(R"({"switch":)" + std::to_string(d.tally) + "}")},
        {"/video", "", "hdmi", "get_output_info",
         ok(R"({"format":"1080P60","audio_switch":)" + std::to_string(d.hdmiAudio) + "}")},
        {"/audio", "", "all", "",
         R"({"rsp":"succeed","status":"00000","all":{"switch":)" + std::to_string(d.audio) + R"(,"volume":)" +
             std::to_string(d.volume) + "}}"},
        {"/stream", "", "get_local_server", "", ok(R"({"srt":[{"switch":)" + std::to_string(d.srt) + "}]}")},
        {"/stream", "", "getStreamStatus", "", R"({"rsp":"succeed","status":"00000","publish_status":)" + pushes + "}"},
        {"/video", "", "ndi", "get_ndi_info",
         ok(R"({"switch":)" + std::to_string(d.ndi) + R"(,"mode_id":)" + std::to_string(d.ndiMode) + "}")},
        {"/storage", "", "nas", "get_nas_info_list", ok(switches(d.nas, "status", ""))},
        {"/osd", "", "osd_layout", "get_layout_all_outline", ok(switches(d.layouts, "id", R"(,"layout_status":0)"))},
        {"/storage", "", "storage_status", "", ok(R"([{"index":0,"status":)" + std::to_string(d.storageStatus) + "}]")},
        {"/ptz", "", "ptz", "get_focusmode", ok(R"({"selected_id":)" + std::to_string(d.focusMode) + "}")},
        {"/ptz", "", "ptz", "get_af_lock_status", ok(R"({"af_lock_status":)" + std::to_string(d.afLock) + "}")},
        {"/camera", "", "camera", "get_white_balance_info",
         ok(R"({"mode":{"selected_id":)" + std::to_string(d.wbMode) + R"(},"var":{"selected_id":1}})")},
        {"/camera", "", "camera", "get_ae_lock_status", ok(R"({"ae_lock_status":)" + std::to_string(d.aeLock) + "}")},
        {"/system", "", "lowpower_sleep_mode", "get_lowpower_sleep_mode",
         ok(R"({"lowpower_sleep_mode":)" + std::to_string(d.lowpowerSleep) + "}")},
    };
    // An empty `taskList` falls back to the dashboard's tasks, so most tests set `tasks` alone.
    // Once a test has filled `taskList`, a change of `tasks` no longer shows here and both have to
    // be kept in step.
    if (d.taskListAnswers)
        r.push_back({"/record", "", "record", "get_task_list", ok(tasksJson(d.taskList.empty() ? d.tasks : d.taskList))});
    else
        r.push_back({"/record", "", "record", "get_task_list", "", ui::FakeApi::kSilence});
    // One row with the route left empty stands for the set requests of all routes, so a new action
    // needs no row of its own to succeed. Leaving it out is how a test gets vidcore's answer to an
    // unknown request.
    if (d.setinfoAnswers)
        r.push_back({"", "setinfo", "", "", R"({"rsp":"succeed","status":"00000"})"});
    return r;
}

// ---- the fixture --------------------------------------------------------

class LcdShellActions : public ::testing::Test {
  protected:
    // The poller reads each change of the device within a tenth of its
    // usual second.
    void SetUp() override {
        // Set here, before a test body calls `start`, so that it is already in force while the
        // window is being built.
        ui::fail_on_message(lcd_shell::kMissingText);
        Http_com::setCyclePauseMs(100);
    }
    void TearDown() override {
        // The rig is stopped before the pause goes back to its usual value. The pause is a static
        // setting and would otherwise carry over into the next test of the process.
        rig.stop();
        Http_com::setCyclePauseMs(1000);
    }

    // With `readDevice`, up to the poller's first reading of the
    // device's summary (the present storage and its task).
    bool start(bool readDevice = false) {
        // The rows are in place before the window starts, so its first readings already come from
        // `dev`. Fields set before `start` are therefore the state the window first sees; later
        // changes go through `apply` or `set_rows`.
        rig.api.set_rows(rows(dev));
        if (!rig.start())
            return false;
        // The record, pause and speed tests need this wait: their requests name the present
        // storage or its task, which the window knows only from the summary. It expects "sdcard_0"
        // to be the task of storage 0 in `dev.tasks`.
        if (readDevice &&
            !lcd_shell::waitUntil([&] { return state().sdRecordIndex == "sdcard_0" && state().presentStorageId == 0; })) {
            ADD_FAILURE() << "the device's summary was never read";
            return false;
        }
        // With `ctx` as the receiver the lambda runs in the thread `ctx` lives in, even when the
        // signal comes from another one, so `results` needs no lock. Results that came in before
        // this line are not collected.
        QObject::connect(w()->requestQueue(), &Http_com_set::resultReady, &ctx,
                         [this](const QString &text) { results.push_back(text); });
        return true;
    }
    Widget *w() const { return rig.window(); }
    AppManager *mgr() const { return w()->appManager(); }
    DeviceState state() const { return mgr()->poller()->snapshot(); }

    // The device changes; true once the poller has read it (`ready`).
    bool apply(const std::function<bool(const DeviceState &)> &ready) {
        // `ready` should be false for the old reading. If it already holds, the wait ends at once,
        // perhaps before the new rows have been read, and the action that follows meets the old
        // device.
        rig.api.set_rows(rows(dev));
        return lcd_shell::waitUntil([&] { return ready(state()); });
    }
    // Shows `page` (its poll reads the page's own values).
    bool show(int page) {
        // Tests go to the page before they wait for a value that only this page's poll reads; in
        // the other order the wait could run out.
        w()->navigateTo(page);
        return rig.waitPage(page);
    }

    // Where the next action's requests and results start.
    void mark() {
        // The overlay of the last action is ended first, so that a state read later belongs to the
        // next one. The logs are not emptied, only their lengths are kept: with 7 requests and 2
        // results so far, the next action's are looked for from requests[7] and results[2] on. A
        // result still under way at this point would count as the next action's, so a test that
        // reads codes waits for the earlier result first.
        w()->finishOperationOverlay();
        fromSeq = static_cast<int>(rig.api.requests().size());
        fromResult = results.size();
    }
    // The "http_type" of the first result after the mark, waited for; -1
    // when none came.
    int nextResultCode() {
        // The start position does not move here, so a second call without a new mark gives the
        // same code again. A result that is not a JSON object, or has no numeric "http_type", also
        // ends as -1.
        if (!lcd_shell::waitUntil([&] { return results.size() > fromResult; }))
            return -1;
        const QJsonObject o = QJsonDocument::fromJson(results[fromResult].toUtf8()).object();
        return o.value(QStringLiteral("http_type")).toInt(-1);
    }
    // The first set request vidcore received after the mark on `route`
    // whose "opt" (or, for a request without one, "group") is `name`,
    // waited for; null when none came.
    Json received(const std::string &route, const std::string &name) {
        // Stays null when the wait runs out. Callers that index the returned value directly still
        // get a failed comparison and no exception, as indexing a temporary null with a key makes
        // it an empty object whose member is null.
        Json found;
        lcd_shell::waitUntil([&] {
            // Taken again on every turn, as the log keeps growing while the wait runs. The
            // poller's readings land in the same log; the test for "setinfo" below passes over
            // them.
            const std::vector<ui::FakeApi::Request> all = rig.api.requests();
            for (size_t i = static_cast<size_t>(fromSeq); i < all.size(); ++i) {
                const ui::FakeApi::Request &r = all[i];
                if (r.path == route && r.option == "setinfo" && (r.opt.empty() ? r.group : r.opt) == name) {
                    // Going through text brings the fake's JSON into `Json`, whose objects compare
                    // equal whatever the order of their keys.
                    found = Json::parse(r.json().dump());
                    return true;
                }
            }
            return false;
        }, 5000);
        return found;
    }
    // Nothing was queued since the mark: a request queued after it (a PTZ
    // move, code 52) is the first result the queue reports.
    bool nothingQueued() {
        // Read before the probe below, so that it is the state the action left behind and not one
        // the probe may cause.
        const int state = w()->operationStateValue();
        // The probe works because the queue reports in order: had the action wrongly queued an
        // access point request, its code 1 would come first and not 52. Afterwards the probe's own
        // result stands at the mark, so a test calls `mark` again before it looks for another
        // code.
        w()->onPtzCtrl(9, 9);
        const bool first = nextResultCode() == 52;
        EXPECT_TRUE(first) << "the first result after the action: "
                           << (results.size() > fromResult ? results[fromResult].toStdString() : "none");
        // Only the loading state is ruled out. After a refusal the state is 3 or 4, and this check
        // holds there too.
        EXPECT_NE(state, 1) << "no loading state";
        return first;
    }
    QString text(const char *key) const { return w()->textManager()->text(QString::fromLatin1(key)); }
    // A refusal shows `key`'s text in the failure (3) or warning (4) state.
    void expectRefused(int overlayState, const char *key) {
        // Called straight after the action, with no wait: a refusal has to be on the screen by the
        // time the action returns. It also has to come before the next `mark`, which ends the
        // overlay.
        EXPECT_EQ(w()->operationStateValue(), overlayState);
        // Guards the two pointers used below. A failed ASSERT leaves only this helper, not the
        // test that called it, which goes on with its next line.
        ASSERT_TRUE(w()->operationTextLabel() && w()->operationOverlayWidget()) << "the operation overlay";
        EXPECT_EQ(w()->operationTextLabel()->text(), text(key));
        EXPECT_TRUE(w()->operationOverlayWidget()->isVisible());
    }

    Rig rig;
    Device dev;
    QObject ctx;
    std::vector<QString> results;
    int fromSeq = 0;
    size_t fromResult = 0;
};

// ---- switches -----------------------------------------------------------

struct SwitchCase {
    // Used for the trace of a failure and as part of the screenshot's title.
    const char *what;
    int page;
    int Device::*field; // null: a value the device never reports (always 0)
    // Reads the switch from a page model built at the time of the call. The test waits on it, so
    // that the press is made only once the manager has the device's value.
    std::function<int(AppManager *)> fresh;
    // The argument is the state the page shows, not the one wanted: `press(true)` asks for off and
    // `press(false)` for on.
    void (Widget::*press)(bool);
    int code;
    const char *route, *opt; // null: the code sends vidcore nothing
    Json data;               // the request body's members, with "N" for the new state
};

// `Vm` is deduced from the build method, so a call names only the method, and one helper serves
// page models of different types. The null stands for the method's second output, which these
// tests have no use for.
template <typename Vm> Vm built(AppManager *m, void (AppManager::*build)(Vm &, bool *)) {
    Vm vm;
    (m->*build)(vm, nullptr);
    return vm;
}

// Every member of `want` is in `got` with the same value ("N": `n`).
bool holds(const Json &got, const Json &want, int n) {
    // The comparison goes down through objects only; any other value, an array included, is
    // compared whole. Members of `got` that `want` does not name are ignored. With n = 1,
    // {"data":{"switch":"N"}} holds for a request whose "data" is {"switch":1,"x":5}: "data" is an
    // object on both sides, and its "N" is compared with 1.
    if (!want.is_object())
        return want == "N" ? got == n : got == want;
    // Also where a request that never came ends up: `received` returned null, and that is not an
    // object.
    if (!got.is_object())
        return false;
    for (auto it = want.begin(); it != want.end(); ++it)
        if (!got.contains(it.key()) || !holds(got[it.key()], it.value(), n))
            return false;
    return true;
}

TEST_F(LcdShellActions, ASwitchQueuesTheOtherValueAndNothingForTheDevicesOwn) {
    ASSERT_TRUE(start());
    const SwitchCase cases[] = {
        {"access point", 14, &Device::ap, [](AppManager *m) { return int(built(m, &AppManager::buildNetworkSettingsPageVm).apOn); },
         &Widget::onApClicked, 1, "/network", "ap_switch", {{"data", {{"switch", "N"}}}}},
        {"tally LED", 18, &Device::tally,
         [](AppManager *m) { return int(built(m, &AppManager::buildCameraSettingsPageVm).tallyLedOn); },
         &Widget::onTallyEnableClicked, 6, "/system", "set_tally_led_switch", {{"data", {{"switch", "N"}}}}},
        {"HDMI audio", 19, &Device::hdmiAudio,
         [](AppManager *m) { return int(built(m, &AppManager::buildVideoSettingsPageVm).hdmiAudioSwitch); },
         &Widget::onMuteOutClicked, 7, "/video", "set_output_info", {{"data", {{"audio_switch", "N"}}}}},
        {"audio", 21, &Device::audio,
         [](AppManager *m) { return int(built(m, &AppManager::buildAudioSettingsPageVm).audioSwitch); },
         &Widget::onAudioSwClicked, 8, "/audio", "audio_switch", {{"switch", "N"}}},
        {"SRT server", 22, &Device::srt,
         [](AppManager *m) { return int(built(m, &AppManager::buildMediaSettingsPageVm).srtLocalSwitch); },
         &Widget::onSrtSwitchClicked, 9, "/stream", "set_srt_local_switch", {{"data", {{"switch", "N"}}}}},
        {"NDI", 23, &Device::ndi, [](AppManager *m) { return int(built(m, &AppManager::buildMediaSettingsPageVm).ndiSwitch); },
         &Widget::onNdiSwitchClicked, 11, "/video", "ndi_switch", {{"data", {{"switch", "N"}}}}},
        {"RTMP server", 24, nullptr,
         [](AppManager *m) { return int(built(m, &AppManager::buildDecodingSettingsPageVm).option1); },
         &Widget::onRtmpServerClicked, 12, nullptr, nullptr, {}},
        {"SRT play server", 24, nullptr,
         [](AppManager *m) { return int(built(m, &AppManager::buildDecodingSettingsPageVm).option2); },
         &Widget::onSrtServerClicked, 13, nullptr, nullptr, {}},
        {"SRT play", 24, nullptr,
         [](AppManager *m) { return int(built(m, &AppManager::buildDecodingSettingsPageVm).option3); },
         &Widget::onSrtPlayClicked, 14, nullptr, nullptr, {}},
    };
    for (const SwitchCase &c : cases) {
        // 1 comes before 0 so that the field is back at 0 when the next case starts. Each switch
        // is thus tried with the others off, which matters where one excludes another, as NDI and
        // a push do.
        for (int value : {1, 0}) {
            // A value the device never reports stays 0, so there is no round in which it is on.
            if (!c.field && value == 1)
                continue;
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(value));
            if (c.field)
                dev.*c.field = value;
            // The page comes before the wait for the value, since the value may be read only while
            // its page is shown.
            ASSERT_TRUE(show(c.page));
            // The snapshot is ignored on purpose: the page model is asked, as it is the model's
            // value the case is about.
            ASSERT_TRUE(apply([&](const DeviceState &) { return c.fresh(mgr()) == value; }));

            // The page shows the other value: the device already has the
            // one asked for.
            mark();
            (w()->*c.press)(value == 0);
            // The result can be dropped, as the helper records its own failures. Here the shown
            // state is wrong: at value 1 the press was `false`, a request for on, which the device
            // already is.
            nothingQueued();

            // Now the page and the device agree, so the press asks for a real change: at value 0
            // it is `press(false)` and the request has to carry 1. The device still holds its old
            // value afterwards, as the fake does not act on requests.
            mark();
            (w()->*c.press)(value == 1);
            EXPECT_EQ(w()->operationStateValue(), 1) << "loading";
            if (value == 0)
                ui::shot(w(), std::string(c.what) + ": loading");
            EXPECT_EQ(nextResultCode(), c.code);
            if (c.route) {
                // "N" is the opposite of the device's value: 1 when it was 0, and 0 when it was 1.
                const Json got = received(c.route, c.opt);
                EXPECT_TRUE(holds(got, c.data, value == 0 ? 1 : 0)) << got.dump();
            }
        }
    }
}

// ---- refusals -----------------------------------------------------------

TEST_F(LcdShellActions, NdiAndAPushExcludeEachOther) {
    dev.pushes = {1};
    ASSERT_TRUE(start());
    ASSERT_TRUE(show(23));
    ASSERT_TRUE(apply([](const DeviceState &s) { return s.streamPushEnabled == 1; }));

    mark();
    // `false` is the shown state, so this asks for NDI on, with push target 0 switched on.
    w()->onNdiSwitchClicked(false);
    expectRefused(3, "point_info.stream open");
    ui::shot(w(), "NDI on while a stream is pushed");
    nothingQueued();

    // Off is never refused. With NDI on in a mode other than 4 a push is
    // refused either way.
    dev.ndi = 1;
    dev.ndiMode = 1;
    ASSERT_TRUE(show(27));
    ASSERT_TRUE(apply([](const DeviceState &s) { return s.ndiSwitch && s.ndiModeId == 1; }));
    mark();
    // The push is still on in the device. Switching NDI off has to go through all the same, with
    // "switch" 0 in the body.
    w()->onNdiSwitchClicked(true);
    EXPECT_EQ(nextResultCode(), 11);
    EXPECT_EQ(received("/video", "ndi_switch")["data"], Json::parse(R"({"switch":0})"));
    // `shown` is true for a press that would switch the push off. Both directions are refused with
    // the same text, so the refusal depends on NDI alone and not on what the press asks for.
    for (bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "switching a push off" : "switching a push on");
        mark();
        w()->onPushStreamItemClicked(0, shown);
        expectRefused(3, "point_info.ndi open");
        if (!shown)
            ui::shot(w(), "A push while NDI is on");
        nothingQueued();
    }
    dev.ndiMode = 4;
    ASSERT_TRUE(apply([](const DeviceState &s) { return s.ndiModeId == 4; }));
    mark();
    // In mode 4 NDI and a push may run together, so the press that was refused above is queued
    // now. Target 0 is on and shown as on, hence "switch" 0.
    w()->onPushStreamItemClicked(0, true);
    EXPECT_EQ(w()->operationStateValue(), 1);
    EXPECT_EQ(nextResultCode(), 15);
    EXPECT_EQ(received("/stream", "update_publish_switch")["data"], Json::parse(R"({"index":0,"switch":0})"));
    mark();
    w()->onPushStreamItemClicked(0, false); // already on
    nothingQueued();
    mark();
    // There is one target, with index 0, so 5 lies outside the list and has to be dropped without
    // a text.
    w()->onPushStreamItemClicked(5, false); // no such target
    nothingQueued();
}

TEST_F(LcdShellActions, OneNasShareIsOpenAtATime) {
    dev.nas = {1, 0};
    ASSERT_TRUE(start());
    ASSERT_TRUE(show(15));
    ASSERT_TRUE(apply([](const DeviceState &s) { return s.nasList.size() == 2 && s.nasList[0].switchOn == 1; }));

    mark();
    // Share 0 is open, so opening share 1 is refused. This is a warning, state 4, where the other
    // refusals of this kind show state 3.
    w()->onNasClicked(1, false);
    expectRefused(4, "point_info.nas_already_opened");
    ui::shot(w(), "A second NAS share");
    nothingQueued();

    mark();
    // Closing has a request of its own, code 3 with "nas_umount", and opening is code 2 with
    // "nas_mount". The body therefore holds only the share's index and no switch value.
    w()->onNasClicked(0, true);
    EXPECT_EQ(w()->operationStateValue(), 1);
    EXPECT_EQ(nextResultCode(), 3);
    EXPECT_EQ(received("/storage", "nas_umount")["data"], Json::parse(R"({"index":0})"));

    dev.nas = {0, 0};
    ASSERT_TRUE(apply([](const DeviceState &s) { return s.nasList.size() == 2 && s.nasList[0].switchOn == 0; }));
    mark();
    w()->onNasClicked(1, false);
    EXPECT_EQ(nextResultCode(), 2);
    EXPECT_EQ(received("/storage", "nas_mount")["data"], Json::parse(R"({"index":1})"));
    // The values just outside the two shares on either side: valid indexes are 0 and 1.
    for (int index : {-1, 2}) {
        mark();
        w()->onNasClicked(index, false);
        nothingQueued();
    }
}

// The record button asks the device's task list about the present
// storage's task first.
TEST_F(LcdShellActions, RecordingIsRefusedForATaskThatCannotRecord) {
    ASSERT_TRUE(start(true));
    ASSERT_TRUE(show(25));
    struct Case {
        const char *what;
        std::vector<Task> list;
        bool answers;
        const char *refusal; // null: queued
    };
    // Three tasks on storage 1 that differ in one point each. Only the first, idle and with a
    // name, should make the window propose to switch to that storage.
    const Task other{"usb1_0", 1, 0, "USB disk"};
    const Task otherUnnamed{"usb1_0", 1, 0, ""};
    const Task busyOther{"usb1_0", 1, 1, "USB disk"};
    // The decision rests on the entry whose index is "sdcard_0". The full task "nas_0" in the case
    // without that index must not stop the recording, and neither must a list that never comes: in
    // both the request is queued.
    const Case cases[] = {
        {"full", {{"sdcard_0", 0, 3}}, true, "point_info.disk_full"},
        {"not mounted, another storage idle", {{"sdcard_0", 0, 4}, other}, true, "disk_status.switch_disk_prompt"},
        {"not mounted, the idle storage has no name", {{"sdcard_0", 0, 4}, otherUnnamed}, true,
         "disk_status.disk_unmounted"},
        {"not mounted, the other storage records", {{"sdcard_0", 0, 4}, busyOther}, true, "disk_status.disk_unmounted"},
        {"no input", {{"sdcard_0", 0, 5}}, true, "point_info.no_signal"},
        {"storage error 6", {{"sdcard_0", 0, 6}}, true, "disk_status.disk_other_error"},
        {"read-only", {{"sdcard_0", 0, 7}}, true, "disk_status.disk_readonly"},
        {"storage error", {{"sdcard_0", 0, 8}}, true, "disk_status.disk_error"},
        {"storage error 9", {{"sdcard_0", 0, 9}}, true, "disk_status.disk_other_error"},
        {"idle", {{"sdcard_0", 0, 0}}, true, nullptr},
        {"no task of that index", {{"nas_0", 3, 3}}, true, nullptr},
        {"the list is not answered", {}, false, nullptr},
    };
    // A list that is never answered ends at the GUI thread's short wait.
    ApiTimeouts shortWait = api_timeouts();
    // A copy of the usual values, put back after the loop. The loop uses no ASSERT of its own, as
    // leaving the test early would keep the short wait in force for later ones.
    const ApiTimeouts before = shortWait;
    shortWait.gui_io_ms = 300;
    api_set_timeouts(shortWait);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Only the list changes. The dashboard goes on reporting the task as idle, so a refusal
        // can come only from the list the button asks for.
        dev.taskList = c.list;
        dev.taskListAnswers = c.answers;
        // No wait for the poller is needed here, because the button asks the device itself when it
        // is pressed.
        rig.api.set_rows(rows(dev));
        mark();
        w()->onRecordClicked();
        if (c.refusal) {
            expectRefused(3, c.refusal);
            if (c.refusal == std::string("disk_status.switch_disk_prompt"))
                ui::shot(w(), "Record on an unmounted storage with another one idle");
            nothingQueued();
        } else {
            EXPECT_EQ(w()->operationStateValue(), 1);
            EXPECT_EQ(nextResultCode(), 22);
            // "enable" 1 starts a recording; the test of the pause button has the other values.
            EXPECT_EQ(received("/record", "set_task_enable")["data"], Json::parse(R"({"index":"sdcard_0","enable":1})"));
        }
    }
    api_set_timeouts(before);
    // The short wait was set for the GUI thread only. If this thread were of another class, the
    // case without an answer would not have tested that wait.
    EXPECT_EQ(api_thread_class(), ApiThread::kGui) << "the GUI thread keeps the short time-outs";
}

TEST_F(LcdShellActions, PauseActsOnlyWhileRecording) {
    ASSERT_TRUE(start(true));
    ASSERT_TRUE(show(25));
    mark();
    // The task is idle, status 0, so there is nothing to pause or to resume.
    w()->onPauseClicked();
    nothingQueued();
    for (int status : {1, 2}) {
        SCOPED_TRACE(status);
        dev.tasks = {{"sdcard_0", 0, status}};
        ASSERT_TRUE(apply([&](const DeviceState &s) { return s.sdRecordStatus == status; }));
        mark();
        w()->onPauseClicked();
        EXPECT_EQ(w()->operationStateValue(), 1);
        EXPECT_EQ(nextResultCode(), 22);
        // The same button pauses and resumes: status 1 has to send 2, and status 2 has to send 3.
        EXPECT_EQ(received("/record", "set_task_enable")["data"]["enable"], status == 1 ? 2 : 3);
        // Recording or paused: the record button stops.
        dev.taskList = dev.tasks;
        // The button asks for the task list, so the list gets the same status as the dashboard.
        // From the first round on `taskList` is filled, and without the copy the second round
        // would still answer with status 1.
        rig.api.set_rows(rows(dev));
        mark();
        w()->onRecordClicked();
        EXPECT_EQ(nextResultCode(), 22);
        EXPECT_EQ(received("/record", "set_task_enable")["data"]["enable"], 0);
    }
}

TEST_F(LcdShellActions, TheSpeedTestNeedsAUsableStorage) {
    dev.storageStatus = 4;
    ASSERT_TRUE(start(true));
    ASSERT_TRUE(show(22));
    // Kept so that both halves can be measured against it: a refused press leaves the count as it
    // was, an accepted one raises it by exactly one.
    const int generation = w()->pageChangeCount;
    mark();
    w()->onDiskSpeedClicked();
    expectRefused(3, "point_info.disk_invalid");
    EXPECT_EQ(w()->pageChangeCount, generation);
    nothingQueued();

    dev.storageStatus = 1;
    // Nothing waits for a reading between this change and the press, so the press has to learn the
    // storage's new status itself.
    rig.api.set_rows(rows(dev));
    mark();
    w()->onDiskSpeedClicked();
    EXPECT_EQ(w()->operationStateValue(), 1);
    EXPECT_EQ(w()->pageChangeCount, generation + 1);
    EXPECT_EQ(nextResultCode(), 10);
    EXPECT_EQ(received("/storage", "test_storage_speed")["data"], Json::parse(R"({"storage_id":0})"));
}

// ---- the camera control pages -------------------------------------------

TEST_F(LcdShellActions, TheFocusButtonCyclesItsModesAndQueuesEveryPress) {
    ASSERT_TRUE(start());
    // Each turn builds the model again and then looks at the one the manager keeps. The local `vm`
    // is only the call's output and is thrown away. Without the build the kept model could stay at
    // the old mode, as no page of this test refreshes it.
    const auto cachedFocus = [this](int mode) {
        return lcd_shell::waitUntil([&] {
            ControlPage1VM vm;
            mgr()->buildControlPage1Vm(vm); // what the page's refresh keeps
            return mgr()->controlPage1Vm().focusMode == mode;
        });
    };
    // The order 0, 1, 2 leaves the device in mode 2, which the one-push focus after the loop
    // depends on.
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        dev.focusMode = mode;
        rig.api.set_rows(rows(dev));
        ASSERT_TRUE(cachedFocus(mode));
        mark();
        w()->onFocusModeClicked();
        EXPECT_EQ(w()->operationStateValue(), 1);
        EXPECT_EQ(nextResultCode(), 47);
        // The next mode, wrapping round: 0 asks for 1, 1 asks for 2, and 2 asks for (2 + 1) % 3 =
        // 0.
        EXPECT_EQ(received("/ptz", "set_focus_mode")["data"]["focusmode"], (mode + 1) % 3);
    }

    // One-push focus in mode 2 only, and not while the focus is locked.
    mark();
    w()->onOneFocusClicked();
    EXPECT_EQ(nextResultCode(), 49);
    EXPECT_EQ(received("/ptz", "control")["opid"], 25);
    mark();
    w()->onFocusModeLongPress(); // only in mode 0
    nothingQueued();
    // The mode stays 2, so the lock alone is what stops the next press.
    dev.afLock = 1;
    rig.api.set_rows(rows(dev));
    ASSERT_TRUE(lcd_shell::waitUntil([&] {
        ControlPage1VM vm;
        mgr()->buildControlPage1Vm(vm);
        return vm.afLockStatus == 1;
    }));
    mark();
    w()->onOneFocusClicked();
    nothingQueued();

    dev.focusMode = 0;
    rig.api.set_rows(rows(dev));
    ASSERT_TRUE(cachedFocus(0));
    mark();
    w()->onFocusModeLongPress();
    EXPECT_EQ(nextResultCode(), 48);
    EXPECT_EQ(received("/ptz", "set_af_lock_status")["data"], Json::parse(R"({"af_lock_status":1})"));
}

TEST_F(LcdShellActions, ImageStepsFollowTheirModes) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(show(5));
    const auto cached = [this](int wb, int ae) {
        return lcd_shell::waitUntil([&] {
            ControlPage3VM vm;
            mgr()->buildControlPage3Vm(vm);
            const ControlPage3VM kept = mgr()->controlPage3Vm();
            return kept.wbModeId == wb && kept.aeLockStatus == ae;
        });
    };
    // Id 3 (the white balance value) in modes 2 and 3 alone, id 1 (the
    // exposure value) not while the exposure is locked, another id always.
    struct Case {
        int wb, ae;
        // The ids pressed in this state, each with whether a request is expected.
        std::vector<std::pair<int, bool>> ids; // id, queued
    };
    // The three rows cover both sides of each rule. In the first the exposure value passes and the
    // white balance value does not; in the third it is the other way round, and id 6 shows that
    // the exposure lock holds back id 1 and not its neighbours.
    const Case cases[] = {
        {0, 0, {{3, false}, {1, true}}},
        {2, 0, {{3, true}}},
        {3, 1, {{3, true}, {1, false}, {6, true}}},
    };
    for (const Case &c : cases) {
        dev.wbMode = c.wb;
        dev.aeLock = c.ae;
        rig.api.set_rows(rows(dev));
        ASSERT_TRUE(cached(c.wb, c.ae));
        for (const auto &id : c.ids) {
            SCOPED_TRACE("wb " + std::to_string(c.wb) + " ae " + std::to_string(c.ae) + " id " +
                         std::to_string(id.first));
            mark();
            w()->onImageCtr(id.first);
            if (id.second)
                EXPECT_EQ(nextResultCode(), 53);
            else
                nothingQueued();
        }
    }
    mark();
    w()->onImageCtrLongPress(1);
    nothingQueued();
    mark();
    w()->onImageCtrLongPress(0);
    EXPECT_EQ(nextResultCode(), 54);
    EXPECT_EQ(received("/camera", "set_ae_lock_status")["data"], Json::parse(R"({"ae_lock_status":1})"));
    mark();
    w()->onPtzCtrl(3, 1);
    EXPECT_EQ(nextResultCode(), 52);
    // The probe in `nothingQueued` sends a "control" request on this route too. The mark set just
    // before the move keeps that older one out of the search.
    const Json move = received("/ptz", "control");
    // The first argument of the move goes into "data" as the id, the second beside it as "opid".
    EXPECT_EQ(move["data"], Json::parse(R"({"id":3})"));
    EXPECT_EQ(move["opid"], 1);
}

// ---- the lists of the shortcut pages --------------------------------------

TEST_F(LcdShellActions, ALayoutSwitchQueuesOnlyAChange) {
    dev.layouts = {0, 1, 0};
    ASSERT_TRUE(start());
    ASSERT_TRUE(show(26));
    ASSERT_TRUE(apply([](const DeviceState &s) { return s.osdLayouts.size() == 3; }));
    mark();
    // Layout 1 is on in the device but shown as off, so the press asks for what is already there.
    w()->onOsdItemClicked(1, false);
    nothingQueued();
    mark();
    w()->onOsdItemClicked(2, false);
    EXPECT_EQ(w()->operationStateValue(), 1);
    EXPECT_EQ(nextResultCode(), 16);
    EXPECT_EQ(received("/osd", "set_layout_switch")["data"], Json::parse(R"({"id":2,"switch":1})"));
    // The decoder lists are empty: their items do nothing.
    mark();
    w()->onPullItemClicked(0, false);
    w()->onNdiItemClicked(0, false);
    nothingQueued();
    mark();
    // This item does not stay silent as the two above do: it has to answer with the failure state.
    w()->onUvcItemClicked(0, false);
    EXPECT_EQ(w()->operationStateValue(), 3) << "an unavailable camera";
}

// ---- the menus, the long press, the shortcut page -------------------------

TEST_F(LcdShellActions, TheMainMenuOpensItsSections) {
    ASSERT_TRUE(start());
    // Opening the audio page first lets its poll read the volume of 40, which the slider at the
    // end of this test has to start from.
    ASSERT_TRUE(show(21));
    ASSERT_TRUE(apply([](const DeviceState &s) { return s.audioVolume == 40; }));
    const std::pair<const char *, int> keys[] = {{"VIDEO", 19},  {"AUDIO", 21},   {"STREAMING", 22}, {"DECODING", 24},
                                                 {"CAMERA", 16}, {"NETWORK", 13}, {"SYSTEM", 8}};
    for (const auto &k : keys) {
        SCOPED_TRACE(k.first);
        ASSERT_TRUE(show(6));
        w()->onMainMenuItemClicked(QString::fromLatin1(k.first));
        EXPECT_TRUE(rig.waitPage(k.second));
    }
    ASSERT_TRUE(show(6));
    w()->onMainMenuItemClicked(QStringLiteral("video"));
    // A key that is not known causes nothing that could be waited for, so the events get time to
    // run before the page is checked.
    Rig::settle();
    EXPECT_EQ(w()->currentPageIndex(), 6) << "keys match by case";

    // In another work mode the audio item opens the volume slider.
    w()->onWorkModeChanged(1);
    ASSERT_TRUE(rig.waitPage(3));
    ASSERT_TRUE(show(6));
    w()->onMainMenuItemClicked(QStringLiteral("AUDIO"));
    ASSERT_TRUE(rig.waitPage(32));
    EXPECT_EQ(w()->sliderModeVm.type, 2);
    // The page the slider was opened from, here the main menu.
    EXPECT_EQ(w()->sliderModeVm.returnPage, 6);
    EXPECT_EQ(w()->sliderModeVm.value, 40);
    ui::shot(w(), "AUDIO in work mode 1");
}

TEST_F(LcdShellActions, ALongPressOpensTheShortcutPageAndUnlocksALockedLcd) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(show(2));
    ui::hold(w(), {320, 12}, 2200);
    ASSERT_TRUE(rig.waitPage(37));
    ui::shot(w(), "The shortcut page after a long press");

    // The shortcut keys.
    mark();
    w()->onShortcutKeyClicked(QStringLiteral("SlaveBtMode"));
    EXPECT_EQ(w()->operationStateValue(), 0) << "no overlay";
    EXPECT_EQ(nextResultCode(), 55);
    EXPECT_TRUE(received("/bluetooth", "open_slave_mode").is_object());
    const std::pair<const char *, int> confirmations[] = {{"Restart", 1}, {"ShutDown", 3}, {"Standby", 4}};
    for (const auto &k : confirmations) {
        SCOPED_TRACE(k.first);
        // The confirmation has replaced the shortcut page, so that page is opened again for each
        // key; it is also what `returnPage` is checked against.
        ASSERT_TRUE(show(37));
        w()->onShortcutKeyClicked(QString::fromLatin1(k.first));
        ASSERT_TRUE(rig.waitPage(33));
        EXPECT_EQ(w()->confirmDialogVm.type, k.second);
        EXPECT_EQ(w()->confirmDialogVm.returnPage, 37);
    }

    // Locking from the shortcut page, then the long press unlocks.
    ASSERT_TRUE(show(37));
    mark();
    w()->onShortcutKeyClicked(QStringLiteral("LockLcd"));
    EXPECT_EQ(nextResultCode(), 4);
    // The lock and the brightness travel in one request, so locking also has to send the
    // brightness the device has, 60, or it would change it.
    EXPECT_EQ(received("/system", "set_lcd_info")["data"], Json::parse(R"({"lock_stat":1,"lcd_bright":60})"));
    dev.lcdLock = 1;
    ASSERT_TRUE(apply([](const DeviceState &s) { return s.lcdLockStat == 1; }));
    // The window takes over the lock some time after the poller has read it, so the snapshot alone
    // is not enough for the steps that follow.
    ASSERT_TRUE(lcd_shell::waitUntil([&] { return w()->lcdLockState != 0; }));
    ASSERT_TRUE(rig.waitPage(3));
    // Runs the timer's action now instead of waiting for it, so that no overlay lies over the
    // window in the next steps.
    ui::fire(w()->operationHideTimer());
    mark();
    w()->onLcdLockClicked(false); // already locked
    nothingQueued();
    ui::fire(w()->operationHideTimer());
    mark();
    ui::hold(w(), {320, 12}, 1200); // locked: a second's touch leaves it so
    nothingQueued();
    mark();
    // Same place as the touch before, but held longer: 1200 ms must not unlock, 2300 ms must.
    ui::hold(w(), {320, 12}, 2300); // the long press unlocks
    EXPECT_EQ(nextResultCode(), 4);
    EXPECT_EQ(received("/system", "set_lcd_info")["data"], Json::parse(R"({"lock_stat":0,"lcd_bright":60})"));
    EXPECT_EQ(w()->currentPageIndex(), 3) << "no shortcut page while locked";

    // The camera settings' lock switch.
    dev.lcdLock = 0;
    ASSERT_TRUE(apply([](const DeviceState &s) { return s.lcdLockStat == 0; }));
    mark();
    w()->onLcdLockClicked(true); // already unlocked
    nothingQueued();
    mark();
    w()->onLcdLockClicked(false);
    EXPECT_EQ(w()->operationStateValue(), 1);
    EXPECT_EQ(nextResultCode(), 4);
    EXPECT_EQ(received("/system", "set_lcd_info")["data"], Json::parse(R"({"lock_stat":1,"lcd_bright":60})"));
}

TEST_F(LcdShellActions, TheWifiPagesIgnoreALongPressAndAScanWithoutTheStation) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(show(42));
    w()->onLongPressReq({320, 100});
    Rig::settle();
    EXPECT_EQ(w()->currentPageIndex(), 42);
    w()->onWifiReturnRequested();
    EXPECT_TRUE(rig.waitPage(43));
    // No scan while the station's status is unknown.
    ASSERT_FALSE(mgr()->wifiVm().statusValid);
    w()->onWlanRefreshRequested();
    Rig::settle();
    EXPECT_EQ(w()->currentPageIndex(), 43);
}

// ---- the low-power sleep switch, Bluetooth, Wi-Fi commands -----------------

TEST_F(LcdShellActions, TheLowPowerSleepGoesOffAtOnceAndOnAfterAsking) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(show(9));
    // The switch is off, so the press would turn the sleep on; that has to go through the
    // confirmation, type 7, and no request is expected yet.
    w()->onAutostandbyClicked();
    ASSERT_TRUE(rig.waitPage(33));
    EXPECT_EQ(w()->confirmDialogVm.type, 7);
    EXPECT_EQ(w()->confirmDialogVm.returnPage, 9);

    ASSERT_TRUE(show(9));
    dev.lowpowerSleep = 1;
    ASSERT_TRUE(apply([](const DeviceState &s) { return s.lowpowerSleepMode == 1; }));
    mark();
    w()->onAutostandbyClicked();
    EXPECT_EQ(w()->operationStateValue(), 0) << "no overlay";
    EXPECT_EQ(nextResultCode(), 89);
    EXPECT_EQ(received("/system", "set_lowpower_sleep_mode")["data"], Json::parse(R"({"lowpower_sleep_mode":0})"));
}

TEST_F(LcdShellActions, BluetoothPairingTurnsBluetoothOnAndComesBack) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(show(14));
    ASSERT_TRUE(apply([](const DeviceState &s) { return s.btStatus == 0; }));
    mark();
    w()->onBtClicked(false);
    ASSERT_TRUE(rig.waitPage(35));
    ui::shot(w(), "Bluetooth pairing");
    // One press sends two requests, Bluetooth on and then pairing. Each is searched for by its
    // name, so their order is not checked.
    EXPECT_EQ(received("/bluetooth", "enable")["data"], Json::parse(R"({"power":1})"));
    EXPECT_TRUE(received("/bluetooth", "auto_pair_open").is_object());
    EXPECT_EQ(w()->operationStateValue(), 0) << "no overlay";

    mark();
    w()->onExitBtRequested();
    EXPECT_TRUE(received("/bluetooth", "auto_pair_close").is_object());
    EXPECT_TRUE(rig.waitPage(14));
}

TEST_F(LcdShellActions, AWifiCommandIsQueuedAsItCameAndBrokenOnesAreDropped) {
    ASSERT_TRUE(start());
    mark();
    w()->onWifiCommandRequested("not json");
    w()->onWifiCommandRequested("[1,2]");
    // Its expiry time of 1 is long past. The command is still queued and comes back with its own
    // "request_id", but the result says that it has expired.
    w()->onWifiCommandRequested(R"({"opt":"wifi_switch","request_id":"r7","expires_at_ms":"1","data":{"switch":1}})");
    EXPECT_EQ(w()->operationStateValue(), 0) << "no overlay";
    // An ASSERT, as the next line reads results[fromResult], which does not exist when no result
    // came. The code also shows that the two broken texts before it queued nothing.
    ASSERT_EQ(nextResultCode(), 93);
    const QJsonObject result = QJsonDocument::fromJson(results[fromResult].toUtf8()).object();
    EXPECT_EQ(result.value(QStringLiteral("request_id")).toString(), QStringLiteral("r7"));
    EXPECT_EQ(result.value(QStringLiteral("result")).toString(), QStringLiteral("wifi_command_expired"));
}

// ---- run status, standby -------------------------------------------------

TEST_F(LcdShellActions, StandbyFollowsTheRunStatusAndItsWakeButtonQueuesPowerOn) {
    ASSERT_TRUE(start());
    dev.runStatus = 0;
    rig.api.set_rows(rows(dev));
    // Waits for the window itself and not for the snapshot, as the screen follows only after the
    // reading.
    ASSERT_TRUE(lcd_shell::waitUntil([&] { return w()->standbyShown(); }));
    EXPECT_EQ(w()->runStatus, 0);
    ui::shot(w(), "Standby");

    mark();
    w()->onStandbyWakeRequested();
    EXPECT_EQ(nextResultCode(), 38);
    EXPECT_TRUE(received("/system", "power_on").is_object());

    // The power-on request does not wake the fake; the test plays the device's part and sets the
    // status back.
    dev.runStatus = 1;
    rig.api.set_rows(rows(dev));
    ASSERT_TRUE(lcd_shell::waitUntil([&] { return w()->runStatus == 1; }));
    EXPECT_TRUE(rig.waitPage(3));
    EXPECT_FALSE(w()->standbyShown());
}

// ---- bad input -----------------------------------------------------------

// A request vidcore does not know shows its failure; the screen stays in
// use.
TEST_F(LcdShellActions, ARequestVidcoreAnswersAsUnknownShowsItsFailure) {
    // Set before `start`, so that no set request of this test gets a success.
    dev.setinfoAnswers = false;
    ASSERT_TRUE(start());
    ASSERT_TRUE(show(14));
    ASSERT_TRUE(apply([](const DeviceState &s) { return !s.apSwitch; }));
    mark();
    ui::tap(w(), {237, 95}); // the access point's card
    EXPECT_EQ(nextResultCode(), 1);
    EXPECT_EQ(received("/network", "ap_switch")["data"], Json::parse(R"({"switch":1})"));
    // The result is reported first and the overlay may turn from loading to failure after it, so
    // this state is waited for.
    ASSERT_TRUE(lcd_shell::waitUntil([&] { return w()->operationStateValue() == 3; }));
    ui::shot(w(), "An unknown request's failure");
    ui::fire(w()->operationHideTimer());
    EXPECT_EQ(w()->operationStateValue(), 0);
    // A swipe to the left, from x 500 to x 100, moves on from page 14 to 15: the failure must not
    // have left the window deaf to touches.
    ui::swipe(w(), {500, 100}, {100, 100});
    EXPECT_TRUE(rig.waitPage(15)) << "the page after the access point's";
}

} // namespace
