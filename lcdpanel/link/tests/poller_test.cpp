// The poller's cycle against ui::FakeApi on the root's ports.http: the
// requests each page makes, what the replies fill, and the rules for
// failures, pauses and flag files. Cycles are run one at a time
// (kNoThread); the threads test runs the real poll thread.
#include "http_com.h"
#include "wifiscanworker.h"
#include "root.h"

#include "fake_api.h"
#include "time_scale.h"

#include "api_transport.h"
#include "hostroot.h"
#include "utils.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <unistd.h>
#include <QThread>

#include <string>
#include <vector>

namespace {

using ui::FakeApi;

// A wait for a state on a busy machine, scaled like the other tests'.
int e2e_wait_ms() { return e2e::scaled_ms(10000); }

// Every test gets its own root and its own fake. The fake listens only once start() is called, so
// tests register their answers first, and tests that never call start() run against a port nobody
// serves.
class PollerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Failures come back at once: a silent fake must not hold a cycle
        // for the worker's full wait.
        saved_ = api_timeouts();
        // A cycle makes several requests one after another, so each wait adds up when the fake
        // stays silent. The old values are kept in saved_ because the timeouts are set for the
        // whole process, not for one poller.
        ApiTimeouts t;
        t.connect_ms = 500;
        t.gui_io_ms = 300;
        t.worker_io_ms = 200;
        api_set_timeouts(t);
        // Each test has a new root_, so the port is read again here rather than once for the
        // program. It has to happen before the first Http_com makes a request.
        readHttpPort();
    }
    // Runs after every test, including those that never started the fake or already stopped it, so
    // stop() has to accept both. The timeouts are put back last, for whatever test runs next in
    // this process.
    void TearDown() override {
        api.stop();
        api_set_timeouts(saved_);
    }
    // ASSERT_TRUE returns from this helper only: if the port can't be taken, the failure is
    // recorded but the calling test goes on. It may be called again after api.stop(), as
    // PageRepliesFillTheirFields does.
    void start() {
        std::string why;
        ASSERT_TRUE(api.start(root_.port("http"), &why)) << why;
    }
    // "route group/opt" of each request from seq `from` on.
    std::vector<std::string> requests_since(size_t from) {
        std::vector<std::string> out;
        // A copy of the list, so the size checked by the loop and the entries read in it belong
        // together. When `from` equals the size, the result is empty, which is how a cycle without
        // requests shows.
        const auto all = api.requests();
        for (size_t i = from; i < all.size(); ++i)
            out.push_back(all[i].path + " " + all[i].group + (all[i].opt.empty() ? "" : "/" + all[i].opt));
        return out;
    }
    // Wraps `data` in the reply of a successful call. The text is pasted in unquoted, so it must
    // itself be valid JSON: an object, a list or a quoted string.
    void answer(const std::string &route, const std::string &group, const std::string &opt, const std::string &data) {
        api.add({route, "", group, opt, R"({"rsp":"succeed","status":"00000","data":)" + data + "}"});
    }
    // Declared before api, so it is built first and destroyed last: the fake is gone before the
    // root it was started from.
    ui::Root root_;
    FakeApi api;
    ApiTimeouts saved_;
};

// What every unpaused cycle asks first, in order.
const std::vector<std::string> kEveryCycle = {
    "/dashboard get_dashboard_info",
    "/network all/get_all_net_info",
    "/system lcd/get_lcd_info",
    "/network wifi/get_wifi_info", // the MAC step, until a MAC is known
};

// The expected list of one unpaused cycle, order included. It holds only while no real MAC is
// known, so the fakes behind tests that use it must not supply one; otherwise the fourth request
// drops out.
std::vector<std::string> with_prefix(std::vector<std::string> page_rows) {
    std::vector<std::string> all = kEveryCycle;
    all.insert(all.end(), page_rows.begin(), page_rows.end());
    return all;
}

TEST_F(PollerTest, EachPageAsksForItsOwnRowAfterWhatEveryCycleAsks) {
    start();
    const std::string sys_attr = "/system sys_attr/get_sys_attr_info", dash = "/system get_dashboard_info",
                      otg = "/system usb_otg/get_usb_otg_id", tally = "/system tally_led/get_tally_led_info",
                      hdmi = "/video hdmi/get_output_info", ndi = "/video ndi/get_ndi_info", audio = "/audio all",
                      lowpower = "/system syscontrol/get_lowpower_info";
    struct Case {
        int page;
        std::vector<std::string> row;
    };
    // The order of the rows matters because one poller walks through all of them: page 0 comes a
    // second time straight after page 27 to show that nothing of 27's row lingers. Pages 6 and 43
    // have no row of their own, which is why other tests choose page 6 when they want only the
    // common requests.
    const Case cases[] = {
        {0, {sys_attr, dash}},
        {1, {hdmi, ndi, "/video all"}},
        {2, {audio}},
        {21, {audio}},
        {3, {"/ptz ptz/get_focusmode", "/ptz ptz/get_af_lock_status", "/ptz ptz/get_current_info",
             "/ptz ptz/get_hybrid_info"}},
        {4, {"/ptz ptz/get_presets", "/ptz ptz/get_current_info"}},
        {5, {"/camera camera/get_ae_lock_status", "/camera camera/get_exposure_info", "/ptz ptz/get_aperture",
             "/camera camera/get_white_balance_info", "/camera camera/get_nr_info", "/camera camera/get_style_info",
             "/ptz ptz/get_ptz_speed"}},
        {6, {}},
        {8, {otg, dash, sys_attr, "/system lowpower_sleep_mode/get_lowpower_sleep_mode", lowpower}},
        {11, {otg, dash, sys_attr, "/system lowpower_sleep_mode/get_lowpower_sleep_mode", lowpower}},
        {13, {"/storage nas/get_nas_info_list"}},
        {15, {"/storage nas/get_nas_info_list"}},
        {16, {tally}},
        {18, {tally}},
        {19, {hdmi}},
        {22, {"/stream get_local_server", ndi}},
        {23, {ndi}},
        {26, {"/osd osd_layout/get_layout_all_outline"}},
        {27, {ndi, "/stream getStreamStatus"}},
        // Leaving page 27 stops the stream-status query.
        {0, {sys_attr, dash}},
        {31, {otg, tally, hdmi, audio, ndi, lowpower}},
        {43, {}},
    };
    // Without the thread, pollOnce() does the whole cycle inside the call, so all its requests are
    // recorded when it returns and no waiting is needed.
    Http_com poller(Http_com::kNoThread);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        poller.setCurrentPage(c.page);
        // Taken anew for each page, so the comparison covers exactly one cycle and not the
        // requests of the pages before it.
        const size_t from = api.requests().size();
        poller.pollOnce();
        EXPECT_EQ(requests_since(from), with_prefix(c.row));
    }
}

TEST_F(PollerTest, TheBatteryPoweredHardwareHasNoLowPowerModeQuery) {
    // The version is written before the Http_com is made, so the poller meets it from its start.
    // Page 31 is a fitting page because its row in the page table ends with get_lowpower_info.
    ASSERT_TRUE(root_.edit("system_setup", [](auto &d) { d["sys_attr"]["hardware_version"] = "30.1"; }));
    start();
    Http_com poller(Http_com::kNoThread);
    poller.setCurrentPage(31);
    poller.pollOnce();
    for (const std::string &r : requests_since(0))
        EXPECT_EQ(r.find("get_lowpower_info"), std::string::npos) << r;
}

TEST_F(PollerTest, PageRepliesFillTheirFields) {
    answer("/ptz", "ptz", "get_current_info", R"({"zoom":100,"focus":7,"current_info":{"zoom_max":20}})");
    answer("/ptz", "ptz", "get_focusmode", R"({"selected_id":1})");
    // There are eight slots, 0 to 7. Ids 2 and 5 fill theirs; 8 and -1 lie outside and must be
    // dropped, not written beyond the array; 3 brings nothing but its id and does not count as a
    // preset.
    answer("/ptz", "ptz", "get_presets",
           R"([{"id":2,"desc":"door","zoom":100,"focus":1},{"id":5,"desc":"desk","zoom":30,"focus":1},
               {"id":8,"desc":"eight"},{"id":-1,"desc":"minus"},{"id":3}])");
    answer("/camera", "camera", "get_exposure_info", R"({"mode":{"selected_id":2},"bias":-3})");
    // The second selected_id is a string where a number belongs. It must read as 0 (wbVarId below)
    // without spoiling the mode id 3 beside it.
    answer("/camera", "camera", "get_white_balance_info", R"({"mode":{"selected_id":3},"var":{"selected_id":"x"}})");
    answer("/ptz", "ptz", "get_ptz_speed", R"({"zoom":4,"focus":6})");
    answer("/video", "ndi", "get_ndi_info", R"({"switch":1,"mode_id":2,"machinename":"CAM-1"})");
    // The encoders come at the top level of the reply, beside "data".
    api.add({"/video", "", "all", "",
             R"({"rsp":"succeed","status":"00000","all":{"venc":[{"stream_id":0,"bitrate":8000000,"ndi_bitrate_pre":100,"width":1920},
                                                              {"stream_id":1,"bitrate":2000000,"ndi_bitrate_pre":30}]}})"});
    answer("/system", "get_dashboard_info", "",
           R"({"cpu_temp":51,"cpu_payload":12,"memory_info":{"total":"1000","used":"400"},
               "network_info":{"eth0":{"rx_mbps":1.5,"tx_mbps":0.5}}})");
    start();
    // A start value of 1 makes the later change visible: page 5 gets no noise reduction data, and
    // nr2dId must then go to 2. The poller takes this value in its constructor, so the edit has to
    // come before it.
    ASSERT_TRUE(root_.edit("camera_setup", [](auto &d) { d["nr"]["nr_2d"]["selected_id"] = 1; }));
    Http_com poller(Http_com::kNoThread);
    ASSERT_EQ(poller.snapshot().nr2dId, 1);

    poller.setCurrentPage(3);
    poller.pollOnce();
    DeviceState s = poller.snapshot();
    EXPECT_EQ(s.focusMode, 1);
    EXPECT_EQ(s.currentZoom, 100);
    EXPECT_EQ(s.currentFocus, 7);
    EXPECT_EQ(s.zoomMax, 20);

    // The zoom of 100 is already known from page 3's cycle. Preset 2 was saved at zoom 100 and is
    // marked as the current one; preset 5 was saved at 30, so it is valid but not marked.
    poller.setCurrentPage(4);
    poller.pollOnce();
    s = poller.snapshot();
    EXPECT_EQ(s.presetValid, (std::array<int, 8>{0, 0, 1, 0, 0, 1, 0, 0}));
    // Zoom 100 marks slot 0 although the list has no preset 0.
    EXPECT_EQ(s.presetAtCurrentZoom, (std::array<int, 8>{1, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(s.presetName[2], "door");
    EXPECT_EQ(s.presetName[5], "desk");

    // Page 5: absent keys (and failed queries) read 0, nr2dId 2.
    poller.setCurrentPage(5);
    poller.pollOnce();
    s = poller.snapshot();
    EXPECT_EQ(s.exposureModeId, 2);
    EXPECT_EQ(s.exposureBias, -3);
    EXPECT_EQ(s.shutterId, 0);
    EXPECT_EQ(s.wbModeId, 3);
    EXPECT_EQ(s.wbVarId, 0);
    EXPECT_EQ(s.nr2dId, 2);
    EXPECT_EQ(s.apertureId, 0);
    EXPECT_EQ(s.zoomSpeed, 4);
    EXPECT_EQ(s.focusSpeed, 6);

    // Page 1: NDI on shows the NDI preset bitrates; off again, bitrate/1000.
    poller.setCurrentPage(1);
    poller.pollOnce();
    s = poller.snapshot();
    EXPECT_TRUE(s.ndiEnabled);
    EXPECT_EQ(s.mainStreamBitrate, 100);
    EXPECT_EQ(s.subStreamBitrate, 30);
    EXPECT_EQ(s.mainStreamWidth, 1920);
    {
        // NDI switched off in a later reply: both back to bitrate / 1000.
        api.stop();
        FakeApi off;
        off.add({"/video", "", "ndi", "get_ndi_info", R"({"rsp":"succeed","status":"00000","data":{"switch":0}})"});
        off.add({"/video", "", "all", "",
                 R"({"rsp":"succeed","status":"00000","all":{"venc":[{"stream_id":0,"bitrate":8000000,"ndi_bitrate_pre":100},{"stream_id":1,"bitrate":2000999,"ndi_bitrate_pre":30}]}})"});
        std::string why;
        ASSERT_TRUE(off.start(root_.port("http"), &why)) << why;
        // The division drops the remainder: 2000999 / 1000 gives 2000, not 2001. The
        // ndi_bitrate_pre values are still in the reply and must now be ignored.
        poller.pollOnce();
        s = poller.snapshot();
        EXPECT_FALSE(s.ndiEnabled);
        EXPECT_EQ(s.mainStreamBitrate, 8000);
        EXPECT_EQ(s.subStreamBitrate, 2000);
        // The port has to be free again before start() takes it. The answers registered on api at
        // the top outlast its stop, and the page 0 part below depends on them.
        off.stop();
        start();
    }

    poller.setCurrentPage(0);
    poller.pollOnce();
    s = poller.snapshot();
    EXPECT_EQ(s.dashboardValid, 1);
    EXPECT_EQ(s.cpuTemp, 51);
    // The sizes arrive as strings, "400" used of "1000" total, and 400 * 100 / 1000 gives 40.
    EXPECT_EQ(s.memoryUsagePercent, 40);
    EXPECT_DOUBLE_EQ(s.eth0RxMbps, 1.5);
}

TEST_F(PollerTest, ADaemonThatIsDownSilentOrClosingLeavesTheStartValues) {
    // Values that differ from what an empty reply would leave behind. If a failed cycle were
    // handled like a reply with missing keys, nr2dId would turn from 1 to 2, as it does in
    // PageRepliesFillTheirFields.
    ASSERT_TRUE(root_.edit("camera_setup", [](auto &d) {
        d["exposure"]["gain"] = 9;
        d["nr"]["nr_2d"]["selected_id"] = 1;
    }));
    struct Case {
        const char *what;
        FakeApi::Fault fault; // kAnswer: no daemon at all
    };
    // kAnswer serves only as the mark for "start no fake at all". The other three cases do accept
    // the request, then say nothing, hang up, or send something that does not parse.
    for (const Case &c : {Case{"down", FakeApi::kAnswer}, Case{"silent", FakeApi::kSilence},
                          Case{"closing", FakeApi::kClose}, Case{"not json", FakeApi::kNotJson}}) {
        SCOPED_TRACE(c.what);
        FakeApi fake;
        if (c.fault != FakeApi::kAnswer) {
            fake.add({"", "", "", "", "", c.fault});
            std::string why;
            ASSERT_TRUE(fake.start(root_.port("http"), &why)) << why;
        }
        Http_com poller(Http_com::kNoThread);
        // Taken before any cycle, so it holds only what the constructor set. Fields without a
        // fixed expected value are compared against it.
        const DeviceState start = poller.snapshot();
        poller.pollOnce();
        const DeviceState s = poller.snapshot();
        EXPECT_EQ(s.dashboardValid, 0);
        EXPECT_EQ(s.exposureGain, 9);
        EXPECT_EQ(s.lcdSleep, start.lcdSleep);
        EXPECT_EQ(s.deviceName, start.deviceName);
        EXPECT_EQ(s.runStatus, start.runStatus);
        // Page 5's queries that got no answer change nothing either.
        poller.setCurrentPage(5);
        poller.pollOnce();
        EXPECT_EQ(poller.snapshot().exposureGain, 9);
        EXPECT_EQ(poller.snapshot().nr2dId, 1);
        fake.stop();
    }
}

// The first fake's MAC is stored and shown but does not count as real, so both cycles ask for it.
// Page 6 adds no requests of its own, and the Wi-Fi status poll is off, so every get_wifi_info
// counted here comes from the MAC step.
TEST_F(PollerTest, TheMacIsAskedForUntilARealOneCame) {
    api.add({"/network", "", "wifi", "get_wifi_info", R"({"rsp":"succeed","status":"00000","data":{"mac":"00:58:72:22:4F:01"}})"});
    start();
    Http_com poller(Http_com::kNoThread);
    poller.setCurrentPage(6);
    auto mac_queries = [&] {
        int n = 0;
        for (const std::string &r : requests_since(0))
            n += r == "/network wifi/get_wifi_info";
        return n;
    };
    poller.pollOnce();
    poller.pollOnce();
    EXPECT_EQ(mac_queries(), 2);
    EXPECT_EQ(poller.snapshot().wifiMac, "00:58:72:22:4F:01");
    api.stop();
    FakeApi real;
    real.add({"/network", "", "wifi", "get_wifi_info", R"({"rsp":"succeed","status":"00000","data":{"mac":"aa:bb:cc:00:11:22"}})"});
    std::string why;
    ASSERT_TRUE(real.start(root_.port("http"), &why)) << why;
    // The first of these three cycles fetches the real MAC; the other two must leave the query
    // out. That gives one request on the new fake, where asking every cycle would give three.
    poller.pollOnce();
    poller.pollOnce();
    poller.pollOnce();
    EXPECT_EQ(poller.snapshot().wifiMac, "aa:bb:cc:00:11:22");
    int n = 0;
    for (const auto &r : real.requests())
        n += r.opt == "get_wifi_info";
    EXPECT_EQ(n, 1) << "asked once more, then never again";
    real.stop();
}

// The Wi-Fi status poll rides on every cycle, paused or not; a paused
// cycle asks nothing else.
TEST_F(PollerTest, APausedCycleMakesOnlyTheWifiStatusPoll) {
    api.add({"/network", "", "wifi", "get_wifi_info", R"({"rsp":"succeed","status":"00000","data":{"wifi_connect_status":4}})"});
    start();
    Http_com poller(Http_com::kNoThread);
    std::vector<std::pair<unsigned long long, std::string>> seen;
    // Connected without a receiver object, the lambda runs directly inside the emitting call. With
    // no poll thread that is inside pollOnce(), so `seen` is complete when it returns and no event
    // loop is needed.
    QObject::connect(&poller, &Http_com::wifiStatusReady,
                     [&](unsigned long long id, const QByteArray &reply) { seen.emplace_back(id, reply.toStdString()); });
    poller.setPollPaused(1);
    poller.pollOnce();
    EXPECT_TRUE(api.requests().empty()) << "disabled and paused: nothing";

    // The port is handed over as text along with the request id, and the id comes back with the
    // reply, so a receiver can tell which request a reply belongs to.
    poller.setWifiPoll(true, 7, QString::number(root_.port("http")));
    poller.pollOnce();
    EXPECT_EQ(requests_since(0), std::vector<std::string>{"/network wifi/get_wifi_info"});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, 7u);
    // The reply is passed on as JSON written anew with its keys sorted: the fake sent rsp, status,
    // data, and the signal carries data, rsp, status. A comparison with the text as sent would
    // fail.
    EXPECT_EQ(seen[0].second, R"({"data":{"wifi_connect_status":4},"rsp":"succeed","status":"00000"})");

    // A port that is no number still produces a signal with its id, carrying an error reply, so
    // the receiver is not left waiting for request 8.
    poller.setWifiPoll(true, 8, "abc");
    poller.pollOnce();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].first, 8u);
    EXPECT_EQ(seen[1].second, R"({"rsp":"error","status":"wifi_invalid_port"})");

    // Switching the poll off wins over the bad port: no third signal comes. The page was never
    // set, so the expected row is page 0's, where the poller starts. The get_wifi_info in this
    // cycle is the MAC step, not the status poll.
    poller.setWifiPoll(false, 9, "abc");
    poller.setPollPaused(0);
    const size_t from = api.requests().size();
    poller.pollOnce();
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(requests_since(from), with_prefix({"/system sys_attr/get_sys_attr_info", "/system get_dashboard_info"}));
}

// A dashboard reply with these record tasks (JSON elements) and this
// present storage, and a network summary.
std::string dashboard(const std::string &tasks, int present, int run_status = 1, const std::string &tally = "") {
    // `tasks` is pasted between the list brackets, so several tasks are joined with commas and an
    // empty string means a successful reply with no tasks. An empty `tally` leaves the key out
    // altogether. The fixed values, such as language_id 2 and the one push target "yt", are
    // checked by the tests further down.
    return R"({"rsp":"succeed","status":"00000","data":{"record":{"task_list":[)" + tasks +
           R"(]},"storage":{"present_storage_id":)" + std::to_string(present) +
           R"(},"system":{"run_status":)" + std::to_string(run_status) +
           (tally.empty() ? "" : R"(,"tally":)" + tally) +
           R"(,"sys_attr":{"language_id":2}},"bt":{"status":1,"Discoverable":1},
              "streamlist":{"publish_status":[{"switch":1,"index":0,"status":1,"bandwidth":900,"name":"yt"}]}}})";
}

// Two different statuses are set here: `status` is the state of the storage and goes into
// storageInfo, `task_status` is the state of the recording task itself. Mixing them up still
// compiles, as both are int.
std::string task(int storage, int status, long long used, long long total, int task_status = 0,
                 const char *index = "t") {
    return R"({"index":")" + std::string(index) + R"(","storage_id":)" + std::to_string(storage) +
           R"(,"status":)" + std::to_string(task_status) + R"(,"duration":61,"storageInfo":{"status":)" +
           std::to_string(status) + R"(,"usagespace":)" + std::to_string(used) + R"(,"totalspace":)" +
           std::to_string(total) + R"(,"freespace":)" + std::to_string(total - used) + "}}";
}

const char kNetSummary[] = R"({"rsp":"succeed","status":"00000","data":{"lan":{"ip_dhcp_switch":1,"ip":"192.168.1.10"},
    "ap":{"enable":1,"switch":1,"ssid":"cam-ap","psk":"pw"},"ip":"192.168.1.10",
    "wifi":{"switch":1,"ssid":"home","wifi_connect_status":4}}})";

TEST_F(PollerTest, TheDashboardSetsStorageFieldsAndTheLevelOfThePresentStorage) {
    // The LL suffix makes the shift 64 bits wide. Cut to 32 bits, both tb / 4 (2^38) and tb (2^40)
    // would become 0 and no share could be worked out.
    const long long tb = 1LL << 40; // past 2^31 and 2^32: the shares must not wrap
    // `level` follows the storage named by `present`, while sd, usb and nas tell which storages
    // have a task, whichever one is present.
    struct Case {
        const char *what;
        std::string tasks;
        int present;
        int level;
        bool sd, usb, nas;
    };
    // With storage status 1 the level is the used share, and each limit belongs to the higher
    // level: 25 of 100 gives 1, 50 gives 2, 75 gives 3. Status 2 gives 4 even with only 1 of 4
    // used, and statuses 3 to 5 give 0 for the same 1 of 4. Storages 0, 1 and 3 set sd, usb and
    // nas; storage 2 sets no flag but still gets its level.
    const Case cases[] = {
        {"usb only, present usb", task(1, 1, 1, 4), 1, 1, false, true, false},
        {"usb only, present sd", task(1, 1, 1, 4), 0, 0, false, true, false},
        {"status 2 is full", task(0, 2, 1, 4), 0, 4, true, false, false},
        {"0.25 of a small disk", task(0, 1, 25, 100), 0, 1, true, false, false},
        {"0.5", task(0, 1, 50, 100), 0, 2, true, false, false},
        {"0.75", task(0, 1, 75, 100), 0, 3, true, false, false},
        {"0.25 of a terabyte disk", task(0, 1, tb / 4, tb), 0, 1, true, false, false},
        {"0.5 of a terabyte disk", task(0, 1, tb / 2, tb), 0, 2, true, false, false},
        {"status 3", task(3, 3, 1, 4), 3, 0, false, false, true},
        {"status 4", task(3, 4, 1, 4), 3, 0, false, false, true},
        {"status 5", task(3, 5, 1, 4), 3, 0, false, false, true},
        {"no storage has a task", "", 1, 0, false, false, false},
        {"storage 2 has no fields", task(2, 1, 75, 100), 2, 3, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeApi fake;
        fake.add({"/dashboard", "", "get_dashboard_info", "", dashboard(c.tasks, c.present)});
        fake.add({"/network", "", "all", "get_all_net_info", kNetSummary});
        std::string why;
        ASSERT_TRUE(fake.start(root_.port("http"), &why)) << why;
        // A new poller for each case, so a level or flag left from the case before can't make this
        // one pass.
        Http_com poller(Http_com::kNoThread);
        poller.setCurrentPage(6);
        poller.pollOnce();
        const DeviceState s = poller.snapshot();
        EXPECT_EQ(s.storageLevel, c.level);
        EXPECT_EQ(s.presentStorageId, c.present);
        EXPECT_EQ(s.sdPresent, c.sd);
        EXPECT_EQ(s.usbPresent, c.usb);
        EXPECT_EQ(s.nasPresent, c.nas);
        EXPECT_EQ(s.sdRecordDuration, c.sd ? 61 : 0);
        EXPECT_EQ(s.usbRecordIndex, c.usb ? "t" : "");
        fake.stop();
    }
}

TEST_F(PollerTest, TheDashboardFillsTheSummaryAndTheLastTaskOfAStorageWins) {
    answer("/network", "all", "get_all_net_info", R"({"lan":{"ip_dhcp_switch":1,"ip":"192.168.1.10"},
        "ap":{"enable":1,"switch":1,"ssid":"cam-ap","psk":"pw"},"ip":"192.168.1.10",
        "wifi":{"switch":1,"ssid":"home","wifi_connect_status":4}})");
    // Two tasks on the same card. Every field must come from the second: index "sdcard_1", task
    // status 2, and 90 of 100 used, which is level 3. Taken from the first, 10 of 100 would give
    // level 0.
    api.add({"/dashboard", "", "get_dashboard_info", "",
             dashboard(task(0, 1, 10, 100, 0, "sdcard_0") + "," + task(0, 1, 90, 100, 2, "sdcard_1"), 0, 0,
                       R"({"switch":1,"mode_id":1,"color_id":3,"now_color_id":5})")});
    start();
    Http_com poller(Http_com::kNoThread);
    poller.setCurrentPage(6);
    poller.pollOnce();
    const DeviceState s = poller.snapshot();
    EXPECT_EQ(s.sdRecordIndex, "sdcard_1");
    EXPECT_EQ(s.sdRecordStatus, 2);
    EXPECT_EQ(s.storageLevel, 3);
    EXPECT_TRUE(s.recordingActive);
    EXPECT_EQ(s.runStatus, 0);
    EXPECT_EQ(s.tallyModeId, 1);
    EXPECT_EQ(s.tallyColorId, 3) << "mode 1 shows color_id";
    EXPECT_EQ(s.languageId, 2);
    EXPECT_EQ(s.btStatus, 1);
    EXPECT_TRUE(s.streamPublishing);
    EXPECT_EQ(s.streamPushEnabled, 1);
    ASSERT_EQ(s.pushTargets.size(), 1u);
    EXPECT_EQ(s.pushTargets[0].name, "yt");
    EXPECT_EQ(s.lanConnected, 1);
    EXPECT_EQ(s.lanIp, "192.168.1.10");
    EXPECT_TRUE(s.apSwitch);
    EXPECT_EQ(s.apSsid, "cam-ap");
    EXPECT_TRUE(s.wifiSwitch);
    EXPECT_EQ(s.wifiSsid, "home");
    EXPECT_EQ(s.wifiConnectStatus, 4);

    // Another tally mode shows now_color_id; a failed dashboard afterwards
    // leaves every field of the step as it was.
    api.stop();
    FakeApi next;
    // A successful reply with an empty task list is news, not a failure: it clears sdPresent. Mode
    // 2 takes now_color_id, so the colour changes from 3 to 5.
    next.add({"/dashboard", "", "get_dashboard_info", "",
              dashboard("", 0, 1, R"({"switch":1,"mode_id":2,"color_id":3,"now_color_id":5})")});
    next.add({"/network", "", "all", "get_all_net_info", kNetSummary});
    std::string why;
    ASSERT_TRUE(next.start(root_.port("http"), &why)) << why;
    poller.pollOnce();
    EXPECT_EQ(poller.snapshot().tallyColorId, 5);
    EXPECT_FALSE(poller.snapshot().sdPresent);
    next.stop();
    // This fake refuses the network summary and has no dashboard answer registered. `before` is
    // taken right ahead of the cycle, so the checks show that neither step touched its fields.
    FakeApi failing;
    failing.add({"/network", "", "all", "get_all_net_info", R"({"rsp":"x","status":"00002"})"});
    ASSERT_TRUE(failing.start(root_.port("http"), &why)) << why;
    const DeviceState before = poller.snapshot();
    poller.pollOnce();
    EXPECT_EQ(poller.snapshot().tallyColorId, before.tallyColorId);
    EXPECT_EQ(poller.snapshot().pushTargets.size(), before.pushTargets.size());
    EXPECT_EQ(poller.snapshot().lanIp, before.lanIp);
    failing.stop();
}

// vidcore silent or ended while the web service answers: the network
// summary still comes (the web service's own), the dashboard and the page's
// queries do not, or come as the web service's word that vidcore does not
// answer. What the device showed last stays: its language, its card and
// recording, the run state, the zoom.
TEST_F(PollerTest, ReadsVidcoreDoesNotAnswerKeepTheLastValues) {
    answer("/network", "all", "get_all_net_info", R"({"lan":{"ip_dhcp_switch":1,"ip":"192.168.1.10"},"ip":"192.168.1.10"})");
    api.add({"/dashboard", "", "get_dashboard_info", "", dashboard(task(0, 1, 10, 100, 1, "sdcard_0"), 0, 0)});
    answer("/ptz", "ptz", "get_current_info", R"({"zoom":100,"focus":7,"current_info":{"zoom_max":20}})");
    answer("/ptz", "ptz", "get_focusmode", R"({"selected_id":1})");
    start();
    Http_com poller(Http_com::kNoThread);
    poller.setCurrentPage(3);
    // One good cycle fills the fields first. The ASSERTs stop the test if it did not, since the
    // later checks for unchanged values mean something only when there are values to lose.
    poller.pollOnce();
    const DeviceState read = poller.snapshot();
    ASSERT_EQ(read.languageId, 2);
    ASSERT_TRUE(read.sdPresent);
    ASSERT_TRUE(read.recordingActive);
    ASSERT_EQ(read.currentZoom, 100);
    ASSERT_EQ(read.focusMode, 1);
    ASSERT_EQ(read.lanIp, "192.168.1.10");
    api.stop();

    struct Case {
        const char *what;
        FakeApi::Fault fault;
        const char *body;
    };
    // The web service's answer for a vidcore it cannot reach.
    const char *kGateway = R"({"rsp":"vidcore not available","status":"00001"})";
    // The same poller goes through all three kinds of failure in turn, so the values have to
    // survive several failed cycles in a row. The "ended" case is the one whose failure has a
    // readable JSON body, and that body must not be taken for data.
    for (const Case &c : {Case{"silent", FakeApi::kSilence, ""}, Case{"closing", FakeApi::kClose, ""},
                          Case{"ended", FakeApi::kServerError, kGateway}}) {
        SCOPED_TRACE(c.what);
        FakeApi web;
        web.add({"/network", "", "all", "get_all_net_info", R"({"rsp":"succeed","status":"00000","data":{"ip":"10.0.0.9"}})"});
        web.add({"", "", "", "", c.body, c.fault});
        std::string why;
        ASSERT_TRUE(web.start(root_.port("http"), &why)) << why;
        poller.pollOnce();
        const DeviceState s = poller.snapshot();
        EXPECT_EQ(s.languageId, 2);
        EXPECT_TRUE(s.sdPresent);
        EXPECT_EQ(s.sdRecordIndex, "sdcard_0");
        EXPECT_TRUE(s.recordingActive);
        EXPECT_EQ(s.runStatus, 0);
        EXPECT_EQ(s.currentZoom, 100);
        EXPECT_EQ(s.focusMode, 1);
        EXPECT_EQ(s.zoomMax, 20);
        web.stop();
    }

    // A dashboard that answers with a refusal fills nothing, while the
    // network summary that answered does.
    FakeApi refusing;
    refusing.add({"/network", "", "all", "get_all_net_info", R"({"rsp":"succeed","status":"00000","data":{"ip":"10.0.0.9"}})"});
    // This refusal is well-formed JSON without "data". Handled as an empty dashboard it would
    // clear sdPresent, as the empty task list does in the test before; its status has to be looked
    // at first.
    refusing.add({"/dashboard", "", "get_dashboard_info", "", R"({"rsp":"mpp restart...","status":"00001"})"});
    std::string why;
    ASSERT_TRUE(refusing.start(root_.port("http"), &why)) << why;
    // Page 6 asks nothing of its own, which leaves the two summaries. The network reply has no
    // "lan" object, so lanIp must come from the top-level "ip".
    poller.setCurrentPage(6);
    poller.pollOnce();
    EXPECT_EQ(poller.snapshot().languageId, 2);
    EXPECT_TRUE(poller.snapshot().sdPresent);
    EXPECT_EQ(poller.snapshot().lanIp, "10.0.0.9");
    refusing.stop();
}

// runStatus 0 from the dashboard and the two flag files in the root.
TEST_F(PollerTest, TheIdleFlagWakesTheRunStatusUnlessStandbyWasEnteredWhilePolling) {
    api.add({"/dashboard", "", "get_dashboard_info", "", dashboard("", 1, 0)});
    api.add({"/network", "", "all", "get_all_net_info", kNetSummary});
    start();
    struct Case {
        bool idle, standby, paused;
        int run_status;
    };
    // The dashboard reports 0 throughout. The idle flag alone raises it to 1. With the standby
    // flag also there, an unpaused cycle keeps 0, but a paused one still goes to 1. The standby
    // flag without the idle flag changes nothing.
    const Case cases[] = {
        {false, false, false, 0}, {true, false, false, 1}, {true, true, false, 0},
        {true, true, true, 1},    {false, true, true, 0},
    };
    const std::string idle = fs_path("/tmp/business_idle_flag"), standby = fs_path("/tmp/web_enter_standby_flag");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.idle) + std::to_string(c.standby) + std::to_string(c.paused));
        // The poller is new for each case, and its first cycle runs before any flag file exists.
        // The files therefore appear between two cycles, and the second one has to notice them.
        Http_com poller(Http_com::kNoThread);
        poller.setCurrentPage(6);
        poller.pollOnce(); // runStatus 0 from the dashboard, no flags yet
        ASSERT_EQ(poller.snapshot().runStatus, 0);
        if (c.idle) {
            ASSERT_EQ(write_file_atomic(idle, ""), 0);
        }
        if (c.standby) {
            ASSERT_EQ(write_file_atomic(standby, ""), 0);
        }
        const size_t from = api.requests().size();
        poller.setPollPaused(c.paused ? 1 : 0);
        poller.pollOnce();
        EXPECT_EQ(poller.snapshot().runStatus, c.run_status);
        // A paused cycle gets no dashboard reply, so a runStatus of 1 here can come only from the
        // flag files.
        if (c.paused) {
            EXPECT_TRUE(requests_since(from).empty());
        }
        // The poller of the next case expects to find no flags in its first cycle. Unlinking a
        // file this case did not create simply fails, and the result is not needed.
        unlink(idle.c_str());
        unlink(standby.c_str());
    }
}

TEST_F(PollerTest, TheBatteryAndChargeFlagAreReadEveryCycleOnBatteryHardware) {
    ASSERT_TRUE(root_.edit("system_setup", [](auto &d) { d["sys_attr"]["hardware_version"] = "2.0.1"; }));
    const std::string dir = fs_path("/sys/class/power_supply");
    // The charge status and the capacity are read from two different directories, so both must
    // exist before the files are written. fs_path keeps them inside the test's root rather than
    // the machine's real /sys.
    ASSERT_EQ(system(("mkdir -p '" + dir + "/battery' '" + dir + "/cw2017-bat'").c_str()), 0);
    ASSERT_EQ(write_file_atomic(dir + "/battery/status", "Discharging\n"), 0);
    ASSERT_EQ(write_file_atomic(dir + "/cw2017-bat/capacity", "40\n"), 0);
    Http_com poller(Http_com::kNoThread);
    // No cycle has run yet: the constructor has already read the battery. The files are changed
    // afterwards, so the 41 checked below can come only from pollOnce().
    EXPECT_EQ(poller.snapshot().batteryCapacity, 40);
    ASSERT_EQ(write_file_atomic(dir + "/battery/status", "Charging\n"), 0);
    ASSERT_EQ(write_file_atomic(dir + "/cw2017-bat/capacity", "41\n"), 0);
    ASSERT_EQ(write_file_atomic(fs_path("/tmp/axp233_disable_charge_mode_flag"), ""), 0);
    // Paused goes first, because after an unpaused cycle the values would already be right and a
    // paused cycle that skipped the battery would go unnoticed. No fake runs here; failed requests
    // do not hold up these reads.
    for (int paused : {1, 0}) {
        SCOPED_TRACE(paused);
        poller.setPollPaused(paused);
        poller.pollOnce();
        const DeviceState s = poller.snapshot();
        EXPECT_EQ(s.batteryCharging, 1);
        EXPECT_EQ(s.batteryCapacity, 41);
        EXPECT_EQ(s.chargeModeDisabled, 1);
    }
    // The flag counts by being there, not by its content: the file was written empty, and removing
    // it brings the field back to 0 on the next cycle.
    unlink(fs_path("/tmp/axp233_disable_charge_mode_flag").c_str());
    poller.pollOnce();
    EXPECT_EQ(poller.snapshot().chargeModeDisabled, 0);
}

TEST_F(PollerTest, TheTemperatureWarningIsStoredAsHandedIn) {
    Http_com poller(Http_com::kNoThread);
    EXPECT_EQ(poller.snapshot().tempWarningStatus, 0);
    // No cycle runs in this test, so the value must be in the snapshot as soon as the setter
    // returns.
    poller.setTempWarning(2);
    EXPECT_EQ(poller.snapshot().tempWarningStatus, 2);
}

// Scans queued on the worker's own thread run one after another and each
// answers with its own request id and generation.
TEST_F(PollerTest, ScansAnswerInRequestOrderWithTheirIds) {
    api.add({"/network", "getinfo", "wifi", "get_wifi_list",
             R"({"rsp":"succeed","status":"00000","data":{"list":[{"ssid":"cafe;1","signalLevel":3}]}})"});
    start();
    QThread thread;
    // The worker has no parent, since an object with one can't be moved to another thread. It is
    // freed through deleteLater when the thread finishes, so nothing here deletes it.
    auto *worker = new WifiScanWorker;
    worker->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    thread.start();
    std::vector<std::string> got;
    QObject receiver;
    // `receiver` lives in the test's thread, so the lambda is queued to it and `got` is touched by
    // that thread only. It runs only while events are processed, which qWaitFor below takes care
    // of.
    QObject::connect(worker, &WifiScanWorker::completed, &receiver,
                     [&](unsigned long long id, unsigned long long gen, const QByteArray &reply) {
                         got.push_back(std::to_string(id) + "/" + std::to_string(gen) + " " + reply.toStdString());
                     });
    const QString port = QString::number(root_.port("http"));
    QMetaObject::invokeMethod(worker, [=] { worker->scan(11, 1, port); }, Qt::QueuedConnection);
    // Port "0" is answered with an error reply under its own id 12, and the scan queued after it
    // must still run. Scans 12 and 13 share generation 2, so only the id tells them apart.
    QMetaObject::invokeMethod(worker, [=] { worker->scan(12, 2, "0"); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(worker, [=] { worker->scan(13, 2, port); }, Qt::QueuedConnection);
    // EXPECT rather than ASSERT, so a timeout does not leave the function early: the thread must
    // be stopped and waited for, because destroying a QThread that still runs aborts the program.
    EXPECT_TRUE(QTest::qWaitFor([&] { return got.size() == 3; }, e2e_wait_ms()));
    thread.quit();
    thread.wait();
    // Keys are sorted at the inner level too, so signalLevel comes before ssid. The semicolon in
    // the name must pass through unchanged.
    const std::string list = R"({"data":{"list":[{"signalLevel":3,"ssid":"cafe;1"}]},"rsp":"succeed","status":"00000"})";
    EXPECT_EQ(got, (std::vector<std::string>{"11/1 " + list, R"(12/2 {"rsp":"error","status":"wifi_invalid_port"})",
                                             "13/2 " + list}));
    // Three scans were queued but only two may reach the fake, since the one with port "0" fails
    // before a request to it is made. The body is compared as parsed JSON, so its key order does
    // not matter.
    int scans = 0;
    for (const auto &r : api.requests()) {
        if (r.opt == "get_wifi_list") {
            ++scans;
            EXPECT_EQ(r.json(), FakeApi::Json::parse(R"({"group":"wifi","opt":"get_wifi_list","single_scan":true})"));
        }
    }
    EXPECT_EQ(scans, 2);
}

} // namespace
