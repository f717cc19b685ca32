// The request functions against vidcore behind the web service, as the LCD
// program reaches them on a device: the port read from the device's
// network_setup.json, the getters reading real replies (each field against
// the same request's reply as curl gets it), changes made through the
// setters shown by a following curl getinfo, and what the requests get
// that vidcore serves otherwise or not at all.
#include "api.h"
#include "fixture.h"
#include "hostroot.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using e2e::Json;

// The suite starts one device, points the program's file root, HTTP port and thread class at it,
// and sets root and thread class again at the end. What a test changes stays on the device for the
// next test, so expected values are either compared with a fresh curl reply or belong to settings
// that no other test here touches.
class LcdApiE2E : public ::testing::Test {
  protected:
    // One device for the tests of a run: they only read or change
    // settings, each one reading back what it changed.
    static void SetUpTestSuite() {
        e2e::Options opt;
        opt.small_picture = true;
        device_ = std::make_unique<e2e::Device>(opt);
        // A failed start is only remembered here; SetUp turns it into a failure of each test, with
        // the end of the device's log.
        started_ = device_->start();
        // The old root has to be fetched before it is replaced, and the new one set before
        // readHttpPort, which takes the port from network_setup.json under it.
        old_root_ = fs_root();
        fs_root_set(device_->root());
        readHttpPort();
        // The poller's and the queue's waits: the device may be slow on a
        // busy machine, and most of these calls are theirs.
        api_set_thread_class(ApiThread::kWorker);
    }
    static void TearDownTestSuite() {
        // Undo what SetUpTestSuite set, so that suites running later in the same program find the
        // earlier root and the GUI thread's waits.
        api_set_thread_class(ApiThread::kGui);
        fs_root_set(old_root_);
        if (device_) {
            EXPECT_EQ(device_->stop(), 0);
        }
        device_.reset();
    }
    // A fatal failure in SetUp makes googletest skip the test body, so no test sends requests to a
    // device that did not start.
    void SetUp() override { ASSERT_TRUE(started_) << device_->log_tail(4000); }

    // The request as the program posts it, through the web service, by curl.
    static Json curl(const std::string &path, const Json &body) {
        // The flag is appended with an ampersand, so path must already carry a query, as in
        // /system?option=getinfo. The web service is expected to answer 200 for refusals too:
        // those show in the reply's own status, which this function leaves to the caller.
        const e2e::CurlReply r = e2e::curl_post(device_->http_port(), path + "&login_check_flag=1", body.dump());
        EXPECT_EQ(r.status, 200) << path << " " << body.dump() << " " << r.body;
        return r.json();
    }
    // For requests that must succeed: a status other than 00000 is recorded as a failure but does
    // not end the test. A reply without data gives a null Json. Requests that may be refused, or
    // whose content is not under data, go through curl instead.
    static Json curl_data(const std::string &path, const Json &body) {
        const Json reply = curl(path, body);
        EXPECT_EQ(reply.value("status", ""), "00000") << body.dump() << " " << reply.dump();
        return reply.is_object() && reply.contains("data") ? reply["data"] : Json();
    }

    static std::unique_ptr<e2e::Device> device_;
    static bool started_;
    static std::string old_root_;
};

std::unique_ptr<e2e::Device> LcdApiE2E::device_;
bool LcdApiE2E::started_ = false;
std::string LcdApiE2E::old_root_;

// Gives UTF-8, the encoding of the strings in the JSON replies, so both sides of a comparison are
// std::string and failures print as text.
std::string text(const QString &s) { return s.toStdString(); }

// Each block calls one getter, then asks the device by curl and compares field by field. The
// blocks are only scopes: a failed ASSERT in one ends the whole test, so ASSERT is kept for
// results that later lines need.
TEST_F(LcdApiE2E, GettersParseRealReplies) {
    // The port of the device's own settings: its web service.
    EXPECT_EQ(text(http_port()), std::to_string(device_->http_port()));
    {
        DashboardInfo dash;
        ASSERT_EQ(api_get_dashboard_info(dash), "00000");
        const Json d = curl_data("/system?option=getinfo", {{"group", "get_dashboard_info"}});
        // The start is the clock less the uptime, each in whole seconds: two
        // reports may put it a second or two apart.
        const auto stamp = [](const QString &t) { return QDateTime::fromString(t, "yyyy-MM-dd HH:mm:ss"); };
        const QDateTime start = stamp(dash.device_strat_time);
        const QDateTime curl_start = stamp(QString::fromStdString(d["device_strat_time"].get<std::string>()));
        // secsTo gives 0 when either time is invalid, so without this check an unreadable text
        // would pass the comparison below.
        ASSERT_TRUE(start.isValid()) << text(dash.device_strat_time);
        EXPECT_LE(std::abs(start.secsTo(curl_start)), 2) << text(dash.device_strat_time) << " " << d.dump();
        // The hours may have more than two digits, as in 120:05:09; minutes and seconds have
        // exactly two.
        EXPECT_TRUE(QRegularExpression("^[0-9]+:[0-9]{2}:[0-9]{2}$").match(dash.persistent_time).hasMatch())
            << text(dash.persistent_time);
        EXPECT_GT(dash.memory_usage, 0) << d.dump();
        EXPECT_LE(dash.memory_usage, 100);
        EXPECT_GE(dash.cpu_payload, 0);
        EXPECT_LE(dash.cpu_payload, 100);
        // The figures move between two reports; their shapes do not.
        EXPECT_TRUE(d["cpu_temp"].is_number()) << d.dump();
        EXPECT_GE(dash.eth0_rx_mbps, 0);
        // No second Wi-Fi interface on the host: nothing ever moves there.
        EXPECT_EQ(dash.wlan1_tx_mbps, d["network_info"]["wlan1"]["tx_mbps"].get<double>());
    }
    {
        SysAttrInfo attr;
        ASSERT_EQ(api_get_sys_attr_info(attr), "00000");
        const Json d = curl_data("/system?option=getinfo", {{"group", "sys_attr"}, {"opt", "get_sys_attr_info"}});
        EXPECT_EQ(text(attr.hardware_version), d["hardware_version"].get<std::string>());
        EXPECT_EQ(text(attr.firmware_version), d["firmware_version"].get<std::string>());
        EXPECT_EQ(text(attr.device_name), d["device_name"].get<std::string>());
        EXPECT_EQ(text(attr.SN), d["SN"].get<std::string>());
        EXPECT_FALSE(attr.device_name.isEmpty());
        EXPECT_EQ(text(attr.model), d["model"].get<std::string>());
        EXPECT_FALSE(attr.model.isEmpty());
    }
    {
        LcdInfo lcd; // 0, 0, 0, 5 as the poller starts it
        ASSERT_EQ(api_get_lcd_info(lcd), "00000");
        const Json d = curl_data("/system?option=getinfo", {{"group", "lcd"}, {"opt", "get_lcd_info"}});
        EXPECT_EQ(lcd.lcd_bright, d["lcd_bright"].get<int>());
        EXPECT_EQ(lcd.lock_stat, d["lock_stat"].get<int>());
        EXPECT_EQ(lcd.LCD_sleep, d["LCD_sleep"].get<int>());
        EXPECT_EQ(lcd.lcd_revolve_mode, d["lcd_revolve_mode"]["select_id"].get<int>());
    }
    {
        // This getter returns the speeds themselves and no status, so valid is what tells that
        // they were read.
        const PtzSpeedInfo speed = api_get_ptz_speed();
        EXPECT_EQ(speed.valid, 1);
        const Json d = curl_data("/ptz?option=getinfo", {{"group", "ptz"}, {"opt", "get_ptz_speed"}});
        EXPECT_EQ(speed.pan, d["pan"].get<int>());
        EXPECT_EQ(speed.tilt, d["tilt"].get<int>());
        EXPECT_EQ(speed.zoom, d["zoom"].get<int>());
        EXPECT_EQ(speed.focus, d["focus"].get<int>());
    }
    {
        const ApiJson current = api_get_current_info();
        const Json d = curl_data("/ptz?option=getinfo", {{"group", "ptz"}, {"opt", "get_current_info"}});
        ASSERT_TRUE(current.is_object()) << current.dump();
        // curl's part goes through text to become an ApiJson, so that two values of one type are
        // compared.
        EXPECT_EQ(current["current_info"], ApiJson::parse(d["current_info"].dump()));
        EXPECT_TRUE(current["zoom"].is_number_integer()) << current.dump();
        EXPECT_TRUE(current["focus"].is_number_integer()) << current.dump();
    }
    {
        std::vector<VencInfo> venc;
        ASSERT_EQ(api_video_get_all(venc), "00000");
        // The video and audio replies carry their content in a top-level member named all, not in
        // data, so curl_data does not fit here.
        const Json all = curl("/video?option=getinfo", {{"group", "all"}})["all"];
        ASSERT_EQ(venc.size(), all["venc"].size());
        for (size_t i = 0; i < venc.size(); ++i) {
            const Json &e = all["venc"][i];
            EXPECT_EQ(venc[i].width, e["width"].get<int>()) << i;
            EXPECT_EQ(venc[i].height, e["height"].get<int>()) << i;
            EXPECT_EQ(venc[i].framerate, e["framerate"].get<int>()) << i;
            // The record keeps the bit rate in thousands, cut by integer division: a reply of
            // 4000500 is expected as 4000.
            EXPECT_EQ(venc[i].bitrate, e["bitrate"].get<int>() / 1000) << i;
            EXPECT_EQ(venc[i].profile, e["profile"]["selected_id"].get<int>()) << i;
            EXPECT_EQ(venc[i].stream_id, e["stream_id"].get<int>()) << i;
            EXPECT_EQ(text(venc[i].desc), e["desc"].get<std::string>()) << i;
        }
        // The poller's list grows with every read.
        ASSERT_EQ(api_video_get_all(venc), "00000");
        // The function appends without clearing: with two encoders the first call leaves 2 entries
        // and the second 4. A caller that wants only the current ones has to empty the vector
        // before the call.
        EXPECT_EQ(venc.size(), 2 * all["venc"].size());
    }
    {
        AudioInfo audio;
        ASSERT_EQ(api_audio_get_all(audio), "00000");
        const Json all = curl("/audio?option=getinfo", {{"group", "all"}})["all"];
        // Settings that are choice lists answer with an object whose selected_id is the current
        // choice, the others with a plain number. The function puts both kinds into single fields.
        EXPECT_EQ(audio.switch_state, all["switch"].get<int>());
        EXPECT_EQ(audio.ai_type, all["ai_type"]["selected_id"].get<int>());
        EXPECT_EQ(audio.codec, all["codec"]["selected_id"].get<int>());
        EXPECT_EQ(audio.bitrate, all["bitrate"]["selected_id"].get<int>());
        EXPECT_EQ(audio.sample_rate, all["sample_rate"]["selected_id"].get<int>());
        EXPECT_EQ(audio.bit_width, all["bit_width"].get<int>());
        EXPECT_EQ(audio.ai_chnnum_id, all["ai_chnnum_id"].get<int>());
        EXPECT_EQ(audio.volume, all["volume"].get<int>());
        EXPECT_EQ(audio.ao_volume, all["ao_volume"].get<int>());
    }
    {
        DashboardNetInfo net;
        // One call fills the record from two requests, /dashboard and /network; the checks below
        // ask the separate routes for the same facts.
        ASSERT_EQ(api_get_all_net_info(net), "00000");
        const Json d = curl_data("/network?option=getinfo", {{"group", "all"}, {"opt", "get_all_net_info"}});
        EXPECT_EQ(text(net.ip), d["ip"].get<std::string>());
        EXPECT_EQ(text(net.lan.ip), d["lan"]["ip"].get<std::string>());
        EXPECT_EQ(net.lan.ip_valid, 1);
        EXPECT_EQ(net.lan.ip_dhcp_switch, d["lan"]["ip_dhcp_switch"].get<int>());
        EXPECT_EQ(net.wifi.switch_state, d["wifi"]["switch"].get<int>());
        EXPECT_EQ(net.wifi.wifi_connect_status, d["wifi"]["wifi_connect_status"].get<int>());
        EXPECT_EQ(text(net.wifi.ssid), d["wifi"]["ssid"].get<std::string>());
        // The factory access point is configured and off.
        EXPECT_EQ(d["ap"]["enable"], 1);
        EXPECT_EQ(net.ap.switch_state, d["ap"]["switch"].get<int>());
        EXPECT_EQ(net.ap.switch_state, 0);
        // The push list comes from the dashboard route, not from the network reply, so its length
        // is compared with that route's list.
        const Json dash = curl_data("/dashboard?option=getinfo", {{"group", "get_dashboard_info"}});
        EXPECT_EQ(net.publish_status.size(), dash["streamlist"]["publish_status"].size()) << dash.dump();
        EXPECT_FALSE(net.publish_active);
        EXPECT_EQ(net.publish_enabled, 0);
        // The device summary beside the pushes: each field as the route
        // that owns it answers it.
        const auto sys = [](const char *group, const char *opt) {
            return curl_data("/system?option=getinfo", {{"group", group}, {"opt", opt}});
        };
        EXPECT_EQ(net.language_id, sys("sys_language", "get_sys_language_info")["language_id"].get<int>());
        EXPECT_EQ(net.language_id, 1); // the factory English, not the start value
        EXPECT_EQ(net.run_status, sys("syscontrol", "get_run_status")["run_status"].get<int>());
        EXPECT_EQ(net.run_status, 1);
        const Json mpp = sys("workmode", "get_mpp_status");
        EXPECT_EQ(net.workmode_id, mpp["workmode_id"].get<int>());
        EXPECT_EQ(net.mpp_status, mpp["mpp_status"].get<int>());
        // The tally fields take two requests to check: switch, mode_id and color_id come from one,
        // the present color_id from another.
        const Json tally = sys("tally_led", "get_tally_led_info");
        EXPECT_EQ(net.tally_switch, tally["switch"].get<int>());
        EXPECT_EQ(net.tally_mode_id, tally["mode_id"].get<int>());
        EXPECT_EQ(net.tally_color_id, tally["color_id"].get<int>());
        EXPECT_EQ(net.tally_now_color_id, sys("tally_led", "get_tally_led_color")["color_id"].get<int>());
        const Json power = sys("syscontrol", "get_power_info");
        EXPECT_EQ(net.battery_ratio, power["battery_ratio"].get<int>());
        EXPECT_EQ(net.vbat_direction, power["vbat_direction"].get<int>());
        EXPECT_EQ(net.present_storage_id,
                  curl_data("/storage?option=getinfo", {{"group", "get_present_storage"}})["storage_id"].get<int>());
        const Json bt = curl("/bluetooth?option=getinfo", {{"opt", "get_bluetooth_connect_status"}})["data"];
        EXPECT_EQ(net.bt.connect_status, bt["connect_status"].get<int>());
        EXPECT_EQ(net.bt.discoverable, bt["discoverable"].get<int>());
        const Json tasks = curl_data("/record?option=getinfo", {{"group", "record"}, {"opt", "get_task_list"}});
        ASSERT_EQ(net.task_list.size(), tasks.size()) << tasks.dump();
        for (size_t i = 0; i < tasks.size(); ++i) {
            EXPECT_EQ(net.task_list[i].index, tasks[i]["index"].get<std::string>()) << i;
            EXPECT_EQ(net.task_list[i].storage_id, tasks[i]["storage_id"].get<int>()) << i;
            EXPECT_EQ(net.task_list[i].status, tasks[i]["status"].get<int>()) << i;
        }
    }
}

// Each change through its function, then read back as a client elsewhere
// would: curl's getinfo shows the new value.
TEST_F(LcdApiE2E, ChangesShowInAFollowingGetinfo) {
    const Json fan_req = {{"group", "fan"}, {"opt", "get_fan_mode"}};
    // Picks a mode from 0 to 2 that differs from the current one: 0 gives 1, and 2 gives 0.
    // Setting the mode already in force would not show that the setter did anything.
    const int fan = (api_get_fan_mode() + 1) % 3;
    EXPECT_EQ(api_set_fan_mode(fan), "00000");
    EXPECT_EQ(curl_data("/system?option=getinfo", fan_req)["mode"], fan);
    EXPECT_EQ(api_get_fan_mode(), fan);

    const Json lcd_req = {{"group", "lcd"}, {"opt", "get_lcd_info"}};
    const Json lcd = curl_data("/system?option=getinfo", lcd_req);
    // Two candidates, so that the new brightness differs from the old one whatever that was: 40
    // becomes 45, everything else becomes 40.
    const int bright = lcd["lcd_bright"] == 40 ? 45 : 40;
    // Selector 5: the brightness alone; the lock stays.
    EXPECT_EQ(api_set_lcd_info(1 - lcd["lock_stat"].get<int>(), bright, 1, 1, 1, 5), "00000");
    const Json lcd_after = curl_data("/system?option=getinfo", lcd_req);
    EXPECT_EQ(lcd_after["lcd_bright"], bright);
    EXPECT_EQ(lcd_after["lock_stat"], lcd["lock_stat"]);

    const Json audio = curl("/audio?option=getinfo", {{"group", "all"}})["all"];
    const int volume = audio["volume"] == 55 ? 56 : 55;
    EXPECT_EQ(api_audio_volume(volume), "00000");
    EXPECT_EQ(curl("/audio?option=getinfo", {{"group", "all"}})["all"]["volume"], volume);

    // The queue's zoom speed step: the speeds read, the zoom advanced, the
    // others sent back as they were.
    const Json speed_req = {{"group", "ptz"}, {"opt", "get_ptz_speed"}};
    const PtzSpeedInfo speed = api_get_ptz_speed();
    // The speeds are sent back to the device below, so the test must end here if they were not
    // read.
    ASSERT_EQ(speed.valid, 1);
    // Moves one step up and starts over at the top: 4 gives 5, while 10 or more gives 1.
    const int zoom = speed.zoom >= 10 ? 1 : speed.zoom + 1;
    EXPECT_EQ(api_set_ptz_speed(speed.pan, speed.tilt, zoom, speed.focus), "00000");
    const Json speed_after = curl_data("/ptz?option=getinfo", speed_req);
    EXPECT_EQ(speed_after["zoom"], zoom);
    EXPECT_EQ(speed_after["pan"], speed.pan);
    EXPECT_EQ(speed_after["focus"], speed.focus);
}

// The requests vidcore answered with a refusal before it kept the LCD
// program's records, and those it still refuses: what each function gives
// and what the same request gets from the device.
TEST_F(LcdApiE2E, RequestsServedOtherwiseOrNotAtAll) {
    // What the device answers before any guide was written, with all seven counts at 0. It is
    // compared right after the first row's read.
    const ApiJson factory_guide = {{"force_show", 0}, {"shown_counts", {0, 0, 0, 0, 0, 0, 0}}, {"max_count", 1}};
    // Shown twice on the first page, once on the app connection page.
    const ApiJson guide = {{"force_show", 0}, {"max_count", 3}, {"shown_counts", {2, 0, 0, 1, 0, 0, 0}}};
    // A plain text, which no guide record is, so the first comparison also shows that the getter
    // replaced it.
    ApiJson read_guide = "untouched";
    std::vector<StreamplayInfo> plays(1);
    plays[0].name = "kept";
    // Each row is one request made twice: call goes through the program's function, path and body
    // go through curl. result is what the function gives, rsp and status are what the raw reply
    // holds. Getters that return a number are turned into text so that one type serves all rows.
    // The DC output getter gives 0 for a refusal, not the status.
    const struct Row {
        const char *what;
        std::function<std::string()> call;
        std::string result;
        const char *path;
        Json body;
        const char *rsp, *status;
    } rows[] = {
        {"gesture guide, factory record", [&] { return api_get_gesture_guide(read_guide); }, "00000",
         "/system?option=getinfo", {{"group", "lcd"}, {"opt", "get_gesture_guide"}}, "succeed", "00000"},
        {"gesture guide written", [&] { return api_set_gesture_guide(guide); }, "00000", "/system?option=setinfo",
         {{"group", "lcd"}, {"opt", "set_gesture_guide"}, {"data", Json::parse(guide.dump())}}, "succeed", "00000"},
        {"gesture guide read back", [&] { return api_get_gesture_guide(read_guide); }, "00000",
         "/system?option=getinfo", {{"group", "lcd"}, {"opt", "get_gesture_guide"}}, "succeed", "00000"},
        {"a guide that is no record", [&] { return api_set_gesture_guide(ApiJson::array({1, 2})); }, "00003",
         "/system?option=setinfo", {{"group", "lcd"}, {"opt", "set_gesture_guide"}, {"data", {1, 2}}}, "error",
         "00003"},
        {"theme, factory", [] { return std::to_string(api_get_lcd_theme()); }, "0", "/system?option=getinfo",
         {{"group", "lcd"}, {"opt", "get_lcd_theme"}}, "succeed", "00000"},
        {"theme 1", [] { return api_set_lcd_theme(1); }, "00000", "/system?option=setinfo",
         {{"group", "lcd"}, {"opt", "set_lcd_theme"}, {"data", {{"lcd_theme_id", 1}}}}, "succeed", "00000"},
        {"theme read back", [] { return std::to_string(api_get_lcd_theme()); }, "1", "/system?option=getinfo",
         {{"group", "lcd"}, {"opt", "get_lcd_theme"}}, "succeed", "00000"},
        {"theme 2, which there is not", [] { return api_set_lcd_theme(2); }, "00003", "/system?option=setinfo",
         {{"group", "lcd"}, {"opt", "set_lcd_theme"}, {"data", {{"lcd_theme_id", 2}}}}, "error", "00003"},
        {"automatic standby, factory", [] { return std::to_string(api_get_lowpower_sleep_mode()); }, "0",
         "/system?option=getinfo", {{"group", "lowpower_sleep_mode"}, {"opt", "get_lowpower_sleep_mode"}},
         "succeed", "00000"},
        {"automatic standby on", [] { return api_set_lowpower_sleep_mode(1); }, "00000", "/system?option=setinfo",
         {{"group", "lowpower_sleep_mode"}, {"opt", "set_lowpower_sleep_mode"}, {"data", {{"lowpower_sleep_mode", 1}}}},
         "succeed", "00000"},
        {"automatic standby read back", [] { return std::to_string(api_get_lowpower_sleep_mode()); }, "1",
         "/system?option=getinfo", {{"group", "lowpower_sleep_mode"}, {"opt", "get_lowpower_sleep_mode"}},
         "succeed", "00000"},
        {"screen sleep status", [] { return api_screen_sleep_status(1); }, "00003", "/system?option=setinfo",
         {{"group", "lcd"}, {"opt", "screen_sleep_status"}, {"data", {{"status", 1}}}}, "error", "00003"},
        {"a log line", [] { return api_set_lcd_log_2("lcdpanel e2e").dump(); }, R"({"rsp":"error","status":"00003"})",
         "/system?option=setinfo", {{"group", "lcd"}, {"opt", "set_lcd_log"}, {"log", "lcdpanel e2e"}}, "error",
         "00003"},
        {"DC output state", [] { return std::to_string(api_get_dcout_status()); }, "0", "/system?option=getinfo",
         {{"group", "get_dcout_status"}}, "param group not support !!!", "00003"},
        {"DC output on", [] { return api_dcout(1); }, "00003", "/system?option=setinfo",
         {{"group", "dcout"}, {"data", {{"switch", 1}}}}, "param group not support !!!", "00003"},
        {"auto-exposure lock", [] { return api_set_ae_lock_status(1); }, "00004", "/camera?option=setinfo",
         {{"group", "camera"}, {"opt", "set_ae_lock_status"}, {"data", {{"ae_lock_status", 1}}}},
         "operation not support !!!", "00004"},
        {"stream play on a camera model", [&] { return api_streamplay_get_all(plays); }, "00004",
         "/streamplay?option=getinfo", {{"group", "all"}}, "product is not support!", "00004"},
    };
    // The rows depend on their order: factory values are read before the rows that write, and each
    // read-back follows its write. An accepted write is made twice with the same value, by the
    // function and by curl, which leaves the setting the same.
    for (const Row &r : rows) {
        EXPECT_EQ(r.call(), r.result) << r.what;
        const Json reply = curl(r.path, r.body);
        EXPECT_EQ(reply.value("rsp", ""), r.rsp) << r.what << " " << reply.dump();
        EXPECT_EQ(reply.value("status", ""), r.status) << r.what << " " << reply.dump();
        // Compared inside the loop because the later read-back row puts the written guide into the
        // same variable.
        if (std::string(r.what) == "gesture guide, factory record") {
            EXPECT_EQ(read_guide, factory_guide);
        }
    }
    // The record as written, answered and kept.
    EXPECT_EQ(read_guide, guide);
    // The refused writes, the array sent as a guide and theme 2, came after the accepted ones, so
    // the stored document also shows that a refusal leaves the kept values alone.
    const Json stored = device_->read_doc("system_setup");
    EXPECT_EQ(stored["gesture_guide"].dump(), Json::parse(guide.dump()).dump());
    EXPECT_EQ(stored["lcd"]["lcd_theme_id"], 1);
    EXPECT_EQ(stored["lowpower_sleep_mode"], 1);
    // A refused list leaves the caller's as it was.
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(text(plays[0].name), "kept");
}

} // namespace
