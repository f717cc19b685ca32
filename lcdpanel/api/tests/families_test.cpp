// The departures of each family from the common request: the system
// getters that ignore the status, the read-modify-write setters, the status
// records that stop at their first unreadable member, the LAN address
// check, the Wi-Fi request's own client, and the conversions and battery
// readers.
#include "api_fixture.h"

#include "api.h"

#include "hostroot.h"

#include <QList>

#include <httplib.h>

#include <fstream>
#include <thread>

namespace families_test {

using lcdapi_test::ApiTest;
using lcdapi_test::ok_reply;
using lcdapi_test::status_reply;
using ui::FakeApi;
using J = ApiJson;

class FamiliesTest : public ApiTest {};

TEST_F(FamiliesTest, ReadModifyWriteSettersSendNoWriteAfterAFailedRead) {
    struct Case {
        const char *name;
        std::function<std::string()> call;
        std::string read_reply;
        FakeApi::Fault fault;
        const char *result;
    } cases[] = {
        {"systime, no reply", [] { return api_set_systime_info_setting_mode_id(1); }, "", FakeApi::kEmptyBody, "00001"},
        {"systime, refused", [] { return api_set_systime_info_setting_mode_id(1); }, status_reply("00004"),
         FakeApi::kAnswer, "00001"},
        {"systime, no data", [] { return api_set_systime_info_enable_dst(1); }, status_reply("00000"),
         FakeApi::kAnswer, "00001"},
        {"systime, data a list", [] { return api_set_systime_info_enable_dst(1); }, ok_reply(J::array({1})),
         FakeApi::kAnswer, "00001"},
        {"lan, no reply", [] { return api_set_lan_info(1); }, "", FakeApi::kNotJson, "00001"},
        {"lan, status alone", [] { return api_set_lan_info(1); }, R"({"status":"00000","data":{}})", FakeApi::kAnswer,
         "00001"},
        {"lan, refused", [] { return api_set_lan_info(1); }, status_reply("00005"), FakeApi::kAnswer, "00005"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeApi &api = serve({{"", "getinfo", "", "", c.read_reply, c.fault}, {"", "setinfo", "", "", status_reply("00000")}});
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.call(), c.result);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(api.requests().size(), 1u);
    }
    // A read without "data" (or with a null one) writes the switch alone; a
    // write without a usable reply gives "00001".
    FakeApi &api = serve({{"", "getinfo", "", "", R"({"rsp":"succeed","status":"00000","data":null})"},
                          {"", "setinfo", "", "", "", FakeApi::kClose}});
    EXPECT_EQ(api_set_lan_info(0), "00001");
    ASSERT_EQ(api.requests().size(), 2u);
    EXPECT_EQ(api.requests()[1].json()["data"], FakeApi::Json({{"ip_dhcp_switch", 0}}));
}

TEST_F(FamiliesTest, TheDaylightSettingPrintsTheReplyOfItsWrite) {
    serve({{"", "getinfo", "", "", ok_reply({{"enable_dst", 0}})}, {"", "setinfo", "", "", "", FakeApi::kEmptyBody}});
    testing::internal::CaptureStdout();
    EXPECT_EQ(api_set_systime_info_enable_dst(1), "00001");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "null\n");
    serve({{"", "getinfo", "", "", ok_reply({{"enable_dst", 0}})}, {"", "setinfo", "", "", status_reply("00000")}});
    testing::internal::CaptureStdout();
    EXPECT_EQ(api_set_systime_info_enable_dst(1), "00000");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "{\n    \"rsp\": \"succeed\",\n    \"status\": \"00000\"\n}\n");
}

TEST_F(FamiliesTest, SystemRequestsThatDepartFromTheCommonShape) {
    // The LCD setter's selector.
    struct Lcd {
        int which;
        J data; // discarded: no "data"
    } lcd[] = {
        {1, {{"sleep_bright", 3}, {"lcd_bright", 2}}}, {2, {{"lcd_revolve_mode", {{"select_id", 4}}}}},
        {3, {{"LCD_sleep", 5}}},                       {4, {{"lock_stat", 1}}},
        {5, {{"lcd_bright", 2}}},                      {6, J(J::value_t::discarded)},
    };
    for (const Lcd &l : lcd) {
        SCOPED_TRACE(l.which);
        FakeApi &api = serve(status_reply("00000"));
        EXPECT_EQ(api_set_lcd_info(1, 2, 3, 4, 5, l.which), "00000");
        const auto body = J::parse(api.requests().at(0).body);
        EXPECT_EQ(body.contains("data"), !l.data.is_discarded());
        if (!l.data.is_discarded()) {
            EXPECT_EQ(body["data"], l.data);
        }
    }
    // The work mode comes from the top of the reply only.
    serve(ok_reply({{"workmode_id", 4}}));
    EXPECT_EQ(api_get_workmode_id(), 0);
    serve(R"({"rsp":"x","status":"00002","workmode_id":4})");
    EXPECT_EQ(api_get_workmode_id(), 0);
    // A guide reply without "data" leaves the caller's value.
    serve(status_reply("00000"));
    J guide = {{"force_show", 1}};
    EXPECT_EQ(api_get_gesture_guide(guide), "00000");
    EXPECT_EQ(guide, J({{"force_show", 1}}));
    // The first-use flag on a route that answers no JSON.
    serve("", FakeApi::kNotJson);
    EXPECT_EQ(api_get_first_use(), -1);
    EXPECT_EQ(api_set_first_use(), "00001");
    // The log line's reply as it came.
    serve(R"([1])");
    EXPECT_EQ(api_set_lcd_log_2("x"), J::array({1}));
}

TEST_F(FamiliesTest, TheDashboardStopsAtItsFirstUnreadableMember) {
    struct Case {
        const char *name;
        J data;
        int memory_usage;
        bool times_read;
        double eth0_rx; // -1: left as it was
        double wlan1_tx;
    } cases[] = {
        {"25 %", {{"memory_info", {{"total", "800"}, {"used", "200"}}}}, 25, false, -1, -1},
        {"over 100", {{"memory_info", {{"total", "800"}, {"used", "900"}}}}, 100, false, -1, -1},
        {"below 0", {{"memory_info", {{"total", "800"}, {"used", "-900"}}}}, 0, false, -1, -1},
        {"total 0", {{"memory_info", {{"total", "0"}, {"used", "9"}}}}, 7, false, -1, -1},
        {"12ab", {{"memory_info", {{"total", "12ab"}, {"used", "6"}}}}, 50, false, -1, -1},
        {"used alone", {{"memory_info", {{"used", "6"}}}}, 7, false, -1, -1},
        {"huge", {{"memory_info", {{"total", "9223372036854775807"}, {"used", "9223372036854775806"}}}}, 99, false, -1,
         -1},
        {"abc stops",
         {{"persistent_time", "1h"}, {"cpu_temp", 45.7}, {"memory_info", {{"total", "abc"}, {"used", "1"}}},
          {"network_info", {{"eth0", {{"rx_mbps", 3}}}}}},
         7, true, -1, -1},
        {"a number total stops", {{"memory_info", {{"total", 800}, {"used", "1"}}}, {"network_info", {{"eth0", {{"rx_mbps", 3}}}}}},
         7, false, -1, -1},
        {"rates", {{"network_info", {{"eth0", {{"rx_mbps", 3}}}, {"wlan1", {{"tx_mbps", 1.5}}}}}}, 7, false, 3, 1.5},
        {"true stops the rates",
         {{"network_info", {{"eth0", {{"rx_mbps", true}}}, {"wlan1", {{"tx_mbps", 1.5}}}}}}, 7, false, -1, -1},
        {"network_info a list stops", {{"network_info", J::array({1})}}, 7, false, -1, -1},
        {"cpu_temp a string stops", {{"cpu_temp", "45"}, {"memory_info", {{"total", "10"}, {"used", "5"}}}}, 7, false,
         -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        serve(ok_reply(c.data));
        DashboardInfo info;
        info.memory_usage = 7;
        info.eth0_rx_mbps = info.wlan1_tx_mbps = -1;
        EXPECT_EQ(api_get_dashboard_info(info), "00000");
        EXPECT_EQ(info.memory_usage, c.memory_usage);
        EXPECT_EQ(info.eth0_rx_mbps, c.eth0_rx);
        EXPECT_EQ(info.wlan1_tx_mbps, c.wlan1_tx);
        if (c.times_read) {
            EXPECT_EQ(info.persistent_time, QString("1h"));
            EXPECT_EQ(info.cpu_temp, 45);
        }
    }
    serve(status_reply("00011", {{"cpu_temp", 5}}));
    DashboardInfo info;
    EXPECT_EQ(api_get_dashboard_info(info), "00011");
    EXPECT_EQ(info.cpu_temp, 0);
}

TEST_F(FamiliesTest, StatusRecordsKeepWhatTheyReadBeforeAnUnreadableMember) {
    serve(ok_reply({{"hardware_version", "1"}, {"firmware_version", "2"}, {"device_name", 5}, {"SN", "x"}}));
    SysAttrInfo attr;
    attr.SN = "old";
    EXPECT_EQ(api_get_sys_attr_info(attr), "00000");
    EXPECT_EQ(attr.firmware_version, QString("2"));
    EXPECT_EQ(attr.SN, QString("old"));

    serve(ok_reply({{"lock_stat", 1}, {"lcd_revolve_mode", 3}, {"LCD_sleep", 2}}));
    LcdInfo lcd;
    lcd.lcd_revolve_mode = 9;
    EXPECT_EQ(api_get_lcd_info(lcd), "00000");
    EXPECT_EQ(lcd.lcd_revolve_mode, 9);
    EXPECT_EQ(lcd.LCD_sleep, 2);

    serve(ok_reply({{"fan", {{"mode", 2}}}, {"lcd", {{"lock_stat", 1}, {"lcd_bright", 5}, {"LCD_sleep", 4}}}}));
    SysAllInfo all;
    all.time_format = 3;
    EXPECT_EQ(api_get_sys_all_info(all), "00000");
    EXPECT_EQ(all.time_format, 3);
    EXPECT_EQ(all.fan_mode, 2);
    EXPECT_EQ(all.lcd_bright, 5);
    EXPECT_EQ(all.LCD_sleep, 4);

    serve(ok_reply({{"switch", "on"}, {"mode_id", 2}}));
    TallyLedInfo tally;
    EXPECT_EQ(api_get_tally_led_info(tally), "00000");
    EXPECT_EQ(tally.mode_id, 0);
}

TEST_F(FamiliesTest, TheLanAddressIsValidUnlessEmptyOrAPlaceholder) {
    struct Case {
        J ip; // discarded: no "ip"
        int valid;
    } cases[] = {{"0.0.0.0", 0}, {"---.---.---.---", 0}, {"", 0}, {"192.168.1.20", 1}, {J(J::value_t::discarded), 9},
                 {5, 9}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ip.dump());
        J data = {{"mac", "aa"}};
        if (!c.ip.is_discarded())
            data["ip"] = c.ip;
        serve(ok_reply(data));
        LanInfo lan;
        lan.ip_valid = 9;
        lan.ip = "kept";
        EXPECT_EQ(api_get_lan_info(lan), "00000");
        EXPECT_EQ(lan.ip_valid, c.valid);
        EXPECT_EQ(lan.mac, QString("aa"));
        if (c.valid == 9) {
            EXPECT_EQ(lan.ip, QString("kept"));
        }
    }
    // The full check wants "rsp" too, the short one "status" alone.
    serve(R"({"status":"00007"})");
    EXPECT_EQ(api_wifi_switch(1), "00001");
    EXPECT_EQ(api_bluetooth_remove("a"), "00007");
    // The paired list is refilled, not doubled, and emptied by a failure.
    serve(R"({"status":"00000","data":[{"address":"a","Paired":1}]})");
    QList<PairedDevice> list;
    api_get_paired_device_list(list);
    api_get_paired_device_list(list);
    EXPECT_EQ(list.size(), 1);
    serve(R"({"status":"00000","data":{"address":"a","Paired":1}})");
    EXPECT_EQ(api_get_paired_device_list(list), "00000");
    EXPECT_TRUE(list.isEmpty());
}

TEST_F(FamiliesTest, TheWifiRequestHasItsOwnClientAndErrorReplies) {
    FakeApi &api = serve({{"/network", "getinfo", "", "get_list", R"([1,2])"},
                          {"/network", "", "", "missing", R"({"status":"00000"})", FakeApi::kServerError},
                          {"/network", "", "", "html", "", FakeApi::kNotJson},
                          {"/network", "", "", "empty", "", FakeApi::kEmptyBody},
                          {"/network", "", "", "slow", "", FakeApi::kSilence},
                          {"/network", "setinfo", "", "", R"({"rsp":"succeed","status":"00000"})"}});
    const QString port = QString::number(api.port());
    auto status = [](const J &r) { return r.value("status", std::string("(none)")); };
    for (const char *bad : {"0", "65536", "abc", "80ab", "", "-1"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(api_wifi_request(0, {{"opt", "get_list"}}, bad, 1),
                  J({{"rsp", "error"}, {"status", "wifi_invalid_port"}}));
    }
    EXPECT_EQ(api.requests().size(), 0u);
    EXPECT_EQ(api_wifi_request(0, {{"group", "wifi"}, {"opt", "get_list"}}, port, 5), J::array({1, 2}));
    const auto first = api.requests().at(0);
    EXPECT_EQ(first.query, "option=getinfo&login_check_flag=1");
    EXPECT_EQ(first.body, R"({"group":"wifi","opt":"get_list"})");
    EXPECT_EQ(status(api_wifi_request(0, {{"opt", "missing"}}, port, 5)), "wifi_transport_error");
    EXPECT_EQ(status(api_wifi_request(0, {{"opt", "html"}}, port, 5)), "wifi_response_error");
    EXPECT_EQ(status(api_wifi_request(0, {{"opt", "empty"}}, port, 5)), "wifi_response_error");
    EXPECT_EQ(status(api_wifi_request(2, {{"opt", "wifi_switch"}}, port, 5)), "00000");
    EXPECT_EQ(api.requests().back().query, "option=setinfo&login_check_flag=1");
    // The caller's read time-out ends a silent daemon's wait.
    EXPECT_EQ(status(api_wifi_request(0, {{"opt", "slow"}}, port, 1)), "wifi_transport_error");
    // Invalid UTF-8 is never sent.
    const size_t sent = api.requests().size();
    EXPECT_EQ(status(api_wifi_request(1, {{"opt", "x"}, {"data", {{"ssid", std::string("\xc3")}}}}, port, 5)),
              "wifi_response_error");
    EXPECT_EQ(api.requests().size(), sent);
    // A 404 from a server that serves no such route, and no server at all.
    serve("");
    const QString other = QString::number(api_->port());
    api_->stop();
    EXPECT_EQ(status(api_wifi_request(0, {{"opt", "x"}}, other, 1)), "wifi_transport_error");
}

TEST_F(FamiliesTest, TheWifiRequestCountsANotFoundAsATransportError) {
    // httplib's own 404 for a route nobody serves.
    httplib::Server server;
    server.Post("/other", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("{}", "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread t([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::yield();
    EXPECT_EQ(api_wifi_request(0, {{"opt", "x"}}, QString::number(port), 2)["status"], "wifi_transport_error");
    server.stop();
    t.join();
}

TEST(EditConversions, PairRowsAndValuesBothWays) {
    for (uint32_t row : {0u, 1u, 2u})
        EXPECT_EQ(fanModeToEditIndex(editIndexToFanMode(row)), static_cast<int>(row));
    EXPECT_EQ(editIndexToFanMode(3), 0);
    EXPECT_EQ(fanModeToEditIndex(7), 1);
    EXPECT_EQ(fanModeToEditIndex(0), 1);
    for (int id = 1; id <= 4; ++id)
        EXPECT_EQ(editIndexToModeId(modeIdToEditIndex(id)), id);
    struct {
        int in, index, id;
    } ndi[] = {{0, 0, 1}, {7, 3, 4}, {-5, 0, 1}, {5, 3, 4}};
    for (const auto &n : ndi) {
        EXPECT_EQ(modeIdToEditIndex(n.in), n.index) << n.in;
        EXPECT_EQ(editIndexToModeId(n.in), n.id) << n.in;
    }
    EXPECT_EQ(editIndexToModeId(-2), 1);
    EXPECT_EQ(editIndexToModeId(INT32_MAX), 4);
    EXPECT_EQ(modeIdToEditIndex(INT32_MIN), 0);

    struct {
        int row, variant, work_mode, protocol;
        bool paired; // converts back to the row
    } ptz[] = {
        {0, 1, 2, 1, true},  {1, 1, 2, 3, true},  {2, 1, 2, 4, true}, {3, 1, 2, 5, true}, {4, 1, 1, 9, true},
        {4, 1, 2, 1, false}, {0, 0, 1, 1, true},  {1, 0, 1, 9, true}, {1, 0, 2, 1, false}, {7, 1, 1, 1, false},
        {7, 0, 1, 1, false}, {-1, 1, 1, 1, false},
    };
    for (const auto &p : ptz) {
        SCOPED_TRACE(std::to_string(p.row) + "/" + std::to_string(p.variant) + "/" + std::to_string(p.work_mode));
        EXPECT_EQ(editRowToPtzProtocol(p.row, p.variant, p.work_mode), p.protocol);
        if (p.paired) {
            EXPECT_EQ(ptzProtocolToEditRow(p.protocol, p.variant, p.work_mode), p.row);
        }
    }
    EXPECT_EQ(ptzProtocolToEditRow(9, 1, 2), 0);
    EXPECT_EQ(ptzProtocolToEditRow(3, 0, 1), 0);
    EXPECT_EQ(ptzProtocolToEditRow(0, 1, 1), 0);
}

class BatteryTest : public ApiTest {
  public:
    void put(const std::string &device_path, const char *text) {
        const std::string file = fs_path(device_path);
        const std::string dir = file.substr(0, file.rfind('/'));
        ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
        if (text)
            std::ofstream(file) << text;
        else
            std::remove(file.c_str());
    }
};

TEST_F(BatteryTest, ReadsTheAttributesFirstLine) {
    const std::string status = "/sys/class/power_supply/battery/status";
    const std::string capacity = "/sys/class/power_supply/cw2017-bat/capacity";
    struct Case {
        const char *text; // nullptr: no file
        int result;
        const char *line;
        int capacity;
    } cases[] = {
        {"Charging\n", 0, "Charging", 0}, {"Full", 0, "Full", 0},       {"87\n", 0, "87", 87},
        {"", -1, "kept", -1},             {nullptr, -1, "kept", -1},    {" -3x\n", 0, " -3x", -3},
        {"abc\n", 0, "abc", 0},           {"99999999999\n", 0, "99999999999", 2147483647},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(none)");
        put(status, c.text);
        put(capacity, c.text);
        char buf[32] = "kept";
        EXPECT_EQ(readBatteryStatus(buf, sizeof buf), c.result);
        EXPECT_STREQ(buf, c.line);
        EXPECT_EQ(readBatteryCapacity(), c.capacity);
    }
    // A line longer than the buffer is cut; a missing buffer or path fails.
    put("/sys/class/power_supply/battery/health", "Overheat-and-more\n");
    char small[5];
    EXPECT_EQ(readBatteryHealth(small, sizeof small), 0);
    EXPECT_STREQ(small, "Over");
    EXPECT_EQ(readFirstLine(nullptr, small, sizeof small), -1);
    EXPECT_EQ(readFirstLine(status.c_str(), nullptr, 5), -1);
}

} // namespace families_test
