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
#include <QThread>

#include <string>
#include <vector>

namespace {

using ui::FakeApi;

// A wait for a state on a busy machine, scaled like the other tests'.
int e2e_wait_ms() { return e2e::scaled_ms(10000); }

class PollerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Failures come back at once: a silent fake must not hold a cycle
        // for the worker's full wait.
        saved_ = api_timeouts();
        ApiTimeouts t;
        t.connect_ms = 500;
        t.gui_io_ms = 300;
        t.worker_io_ms = 200;
        api_set_timeouts(t);
        readHttpPort();
    }
    void TearDown() override {
        api.stop();
        api_set_timeouts(saved_);
    }
    void start() {
        std::string why;
        ASSERT_TRUE(api.start(root_.port("http"), &why)) << why;
    }
    // "route group/opt" of each request from seq `from` on.
    std::vector<std::string> requests_since(size_t from) {
        std::vector<std::string> out;
        const auto all = api.requests();
        for (size_t i = from; i < all.size(); ++i)
            out.push_back(all[i].path + " " + all[i].group + (all[i].opt.empty() ? "" : "/" + all[i].opt));
        return out;
    }
    void answer(const std::string &route, const std::string &group, const std::string &opt, const std::string &data) {
        api.add({route, "", group, opt, R"({"rsp":"succeed","status":"00000","data":)" + data + "}"});
    }
    ui::Root root_;
    FakeApi api;
    ApiTimeouts saved_;
};

// What every unpaused cycle asks first, in order.
const std::vector<std::string> kEveryCycle = {
    "/system lcd/get_lcd_info",
    "/network wifi/get_wifi_info", // the MAC step, until a MAC is known
};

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
    Http_com poller(Http_com::kNoThread);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        poller.setCurrentPage(c.page);
        const size_t from = api.requests().size();
        poller.pollOnce();
        EXPECT_EQ(requests_since(from), with_prefix(c.row));
    }
}

TEST_F(PollerTest, TheBatteryPoweredHardwareHasNoLowPowerModeQuery) {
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
    answer("/ptz", "ptz", "get_presets",
           R"([{"id":2,"desc":"door","zoom":100,"focus":1},{"id":5,"desc":"desk","zoom":30,"focus":1},
               {"id":8,"desc":"eight"},{"id":-1,"desc":"minus"},{"id":3}])");
    answer("/camera", "camera", "get_exposure_info", R"({"mode":{"selected_id":2},"bias":-3})");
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
        poller.pollOnce();
        s = poller.snapshot();
        EXPECT_FALSE(s.ndiEnabled);
        EXPECT_EQ(s.mainStreamBitrate, 8000);
        EXPECT_EQ(s.subStreamBitrate, 2000);
        off.stop();
        start();
    }

    poller.setCurrentPage(0);
    poller.pollOnce();
    s = poller.snapshot();
    EXPECT_EQ(s.dashboardValid, 1);
    EXPECT_EQ(s.cpuTemp, 51);
    EXPECT_EQ(s.memoryUsagePercent, 40);
    EXPECT_DOUBLE_EQ(s.eth0RxMbps, 1.5);
}

TEST_F(PollerTest, ADaemonThatIsDownSilentOrClosingLeavesTheStartValues) {
    ASSERT_TRUE(root_.edit("camera_setup", [](auto &d) {
        d["exposure"]["gain"] = 9;
        d["nr"]["nr_2d"]["selected_id"] = 1;
    }));
    struct Case {
        const char *what;
        FakeApi::Fault fault; // kAnswer: no daemon at all
    };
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
        const DeviceState start = poller.snapshot();
        poller.pollOnce();
        const DeviceState s = poller.snapshot();
        EXPECT_EQ(s.dashboardValid, 0);
        EXPECT_EQ(s.exposureGain, 9);
        EXPECT_EQ(s.lcdSleep, start.lcdSleep);
        EXPECT_EQ(s.deviceName, start.deviceName);
        EXPECT_EQ(s.runStatus, start.runStatus);
        poller.setCurrentPage(5);
        poller.pollOnce();
        EXPECT_EQ(poller.snapshot().exposureGain, 0) << "page 5's failed queries read 0";
        EXPECT_EQ(poller.snapshot().nr2dId, 2);
        fake.stop();
    }
}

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
    QObject::connect(&poller, &Http_com::wifiStatusReady,
                     [&](unsigned long long id, const QByteArray &reply) { seen.emplace_back(id, reply.toStdString()); });
    poller.setPollPaused(1);
    poller.pollOnce();
    EXPECT_TRUE(api.requests().empty()) << "disabled and paused: nothing";

    poller.setWifiPoll(true, 7, QString::number(root_.port("http")));
    poller.pollOnce();
    EXPECT_EQ(requests_since(0), std::vector<std::string>{"/network wifi/get_wifi_info"});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, 7u);
    EXPECT_EQ(seen[0].second, R"({"data":{"wifi_connect_status":4},"rsp":"succeed","status":"00000"})");

    poller.setWifiPoll(true, 8, "abc");
    poller.pollOnce();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].first, 8u);
    EXPECT_EQ(seen[1].second, R"({"rsp":"error","status":"wifi_invalid_port"})");

    poller.setWifiPoll(false, 9, "abc");
    poller.setPollPaused(0);
    const size_t from = api.requests().size();
    poller.pollOnce();
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(requests_since(from), with_prefix({"/system sys_attr/get_sys_attr_info", "/system get_dashboard_info"}));
}

TEST_F(PollerTest, TheTemperatureWarningIsStoredAsHandedIn) {
    Http_com poller(Http_com::kNoThread);
    EXPECT_EQ(poller.snapshot().tempWarningStatus, 0);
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
    auto *worker = new WifiScanWorker;
    worker->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    thread.start();
    std::vector<std::string> got;
    QObject receiver;
    QObject::connect(worker, &WifiScanWorker::completed, &receiver,
                     [&](unsigned long long id, unsigned long long gen, const QByteArray &reply) {
                         got.push_back(std::to_string(id) + "/" + std::to_string(gen) + " " + reply.toStdString());
                     });
    const QString port = QString::number(root_.port("http"));
    QMetaObject::invokeMethod(worker, [=] { worker->scan(11, 1, port); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(worker, [=] { worker->scan(12, 2, "0"); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(worker, [=] { worker->scan(13, 2, port); }, Qt::QueuedConnection);
    EXPECT_TRUE(QTest::qWaitFor([&] { return got.size() == 3; }, e2e_wait_ms()));
    thread.quit();
    thread.wait();
    const std::string list = R"({"data":{"list":[{"signalLevel":3,"ssid":"cafe;1"}]},"rsp":"succeed","status":"00000"})";
    EXPECT_EQ(got, (std::vector<std::string>{"11/1 " + list, R"(12/2 {"rsp":"error","status":"wifi_invalid_port"})",
                                             "13/2 " + list}));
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
