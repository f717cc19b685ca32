// The dashboard summary's reading rules: which members write which fields,
// the network summary's status over the dashboard's, and what a member of
// the wrong type leaves. Each case gives the two routes replies of their
// own.
#include "api_fixture.h"

#include "api_dashboard.h"

#include <functional>

namespace dashboard_test {

using lcdapi_test::ApiTest;
using lcdapi_test::ok_reply;
using lcdapi_test::status_reply;
using ui::FakeApi;
using J = ApiJson;

// A record whose every field the function may write holds a value no
// reply below gives.
DashboardNetInfo caller_record() {
    // 7, old and true serve as marks: a field that still holds its mark after the call was not
    // written. Each list starts with one element, so a length of 1 means untouched unless the
    // reply has exactly one readable element.
    DashboardNetInfo d;
    d.lan.ip_valid = 7;
    d.lan.ip_dhcp_switch = 7;
    d.lan.ip = "old";
    d.ap = {7, "old-ap", "old-psk"};
    d.wifi.switch_state = 7;
    d.wifi.wifi_connect_status = 7;
    d.wifi.ssid = "old";
    d.wifi.ip = "old";
    d.task_list.resize(1);
    d.task_list[0].name = "old";
    d.bt.connect_status = 7;
    d.bt.discoverable = 7;
    d.ip = "old";
    d.publish_status.resize(1);
    d.publish_status[0].name = "old";
    d.language_id = 7;
    d.run_status = 7;
    d.present_storage_id = 7;
    d.publish_active = true;
    d.publish_enabled = 7;
    d.tally_switch = d.tally_mode_id = d.tally_color_id = d.tally_now_color_id = 7;
    d.battery_ratio = d.vbat_direction = d.workmode_id = d.mpp_status = 7;
    return d;
}

// Runs api_get_all_net_info against two prepared routes. The function is expected to ask
// /dashboard first and /network second, and to send the second request even when the first one
// failed.
class DashboardTest : public ApiTest {
  public:
    // Serves the two routes, calls, and checks that both requests went.
    std::string run(const std::string &dash, const std::string &net, DashboardNetInfo &d,
                    FakeApi::Fault net_fault = FakeApi::kAnswer) {
        // An empty dash stands for a route that answers without a body. The network route takes
        // its fault as a parameter because its cases need more kinds of failure.
        serve({{"/dashboard", "", "", "", dash, dash.empty() ? FakeApi::kEmptyBody : FakeApi::kAnswer},
               {"/network", "", "", "", net, net_fault}});
        std::string r;
        EXPECT_NO_THROW(r = api_get_all_net_info(d));
        const auto reqs = requests();
        EXPECT_EQ(reqs.size(), 2u);
        if (reqs.size() == 2) {
            EXPECT_EQ(reqs[0].path, "/dashboard");
            EXPECT_EQ(reqs[1].path, "/network");
            EXPECT_EQ(reqs[1].query, "option=getinfo&login_check_flag=1");
        }
        return r;
    }
};

// A network reply that succeeds and names no field: it settles the result as 00000 and leaves the
// record to the dashboard reply.
const std::string kNetOk = ok_reply(J::object());

TEST_F(DashboardTest, NetworkMembersWriteTheirFieldsOnlyWhenWhole) {
    struct Case {
        const char *name;
        J data;
        std::function<void(DashboardNetInfo &)> want; // applied to the caller's record
    } cases[] = {
        {"lan 0.0.0.0", {{"lan", {{"ip_dhcp_switch", 1}, {"ip", "0.0.0.0"}}}},
         [](DashboardNetInfo &d) { d.lan.ip_valid = 0, d.lan.ip = "0.0.0.0", d.lan.ip_dhcp_switch = 1; }},
        {"lan dashes", {{"lan", {{"ip_dhcp_switch", 0}, {"ip", "---.---.---.---"}}}},
         [](DashboardNetInfo &d) { d.lan.ip_valid = 0, d.lan.ip = "---.---.---.---", d.lan.ip_dhcp_switch = 0; }},
        {"lan address", {{"lan", {{"ip_dhcp_switch", 1}, {"ip", "192.168.1.10"}}}},
         [](DashboardNetInfo &d) { d.lan.ip_valid = 1, d.lan.ip = "192.168.1.10", d.lan.ip_dhcp_switch = 1; }},
        {"lan empty ip", {{"lan", {{"ip_dhcp_switch", 1}, {"ip", ""}}}},
         [](DashboardNetInfo &d) { d.lan.ip_valid = 1, d.lan.ip = "", d.lan.ip_dhcp_switch = 1; }},
        {"lan without dhcp", {{"lan", {{"ip", "192.168.1.10"}}}}, [](DashboardNetInfo &) {}},
        {"lan ip no text", {{"lan", {{"ip_dhcp_switch", 1}, {"ip", 7}}}}, [](DashboardNetInfo &) {}},
        {"lan no object", {{"lan", "x"}}, [](DashboardNetInfo &) {}},
        {"ap disabled", {{"ap", {{"enable", 0}, {"switch", 1}, {"ssid", "a"}, {"psk", "p"}}}},
         [](DashboardNetInfo &) {}},
        {"ap without switch", {{"ap", {{"enable", 1}, {"ssid", "a"}, {"psk", "p"}}}}, [](DashboardNetInfo &) {}},
        {"ap", {{"ap", {{"enable", 1}, {"switch", 1}, {"ssid", "a"}, {"psk", "p"}}}},
         [](DashboardNetInfo &d) { d.ap = {1, "a", "p"}; }},
        {"ap without texts", {{"ap", {{"enable", true}, {"switch", 0}, {"ssid", 3}}}},
         [](DashboardNetInfo &d) { d.ap.switch_state = 0; }},
        {"main ip", {{"ip", "10.1.1.1"}}, [](DashboardNetInfo &d) { d.ip = "10.1.1.1"; }},
        {"wifi empty", {{"wifi", J::object()}}, [](DashboardNetInfo &d) { d.wifi.wifi_connect_status = 0; }},
        {"wifi no object", {{"wifi", 3}}, [](DashboardNetInfo &d) { d.wifi.wifi_connect_status = 0; }},
        {"wifi", {{"wifi", {{"switch", 1}, {"ip", "10.0.0.5"}, {"ssid", "home"}, {"wifi_connect_status", 4}}}},
         [](DashboardNetInfo &d) {
             d.wifi.switch_state = 1, d.wifi.ip = "10.0.0.5", d.wifi.ssid = "home", d.wifi.wifi_connect_status = 4;
         }},
        {"no wifi", J::object(), [](DashboardNetInfo &) {}},
        {"data no object", J::array({1}), [](DashboardNetInfo &) {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DashboardNetInfo d = caller_record();
        DashboardNetInfo want = caller_record();
        // The dashboard refused: only the network fields and the two
        // fields every call sets.
        want.run_status = 1;
        want.bt.connect_status = 0;
        // Applied last, on top of the two fixed values, so that want keeps the marks wherever the
        // case says nothing.
        c.want(want);
        // The dashboard's 00004 does not reach the caller: the network reply is usable, so its
        // 00000 is the result.
        EXPECT_EQ(run(status_reply("00004"), ok_reply(c.data), d), "00000");
        EXPECT_EQ(d.lan.ip_valid, want.lan.ip_valid);
        EXPECT_EQ(d.lan.ip_dhcp_switch, want.lan.ip_dhcp_switch);
        EXPECT_EQ(d.lan.ip, want.lan.ip);
        EXPECT_EQ(d.ap.switch_state, want.ap.switch_state);
        EXPECT_EQ(d.ap.ssid, want.ap.ssid);
        EXPECT_EQ(d.ap.psk, want.ap.psk);
        EXPECT_EQ(d.ip, want.ip);
        EXPECT_EQ(d.wifi.switch_state, want.wifi.switch_state);
        EXPECT_EQ(d.wifi.wifi_connect_status, want.wifi.wifi_connect_status);
        EXPECT_EQ(d.wifi.ssid, want.wifi.ssid);
        EXPECT_EQ(d.wifi.ip, want.wifi.ip);
        EXPECT_EQ(d.language_id, 7);
        EXPECT_EQ(d.task_list.size(), 1u);
        EXPECT_EQ(d.run_status, 1);
        EXPECT_EQ(d.bt.connect_status, 0);
    }
}

// Elements are read one by one, and a member of the wrong type ends the reading: of three tasks
// whose second has a text as status, only the first is kept. An element that is no object still
// counts, so a list of 1 and one task has length 2. An object in place of the task array empties
// the list and ends the reading; in place of the target array it leaves that list and only resets
// the two publish fields.
TEST_F(DashboardTest, ListsEndAtTheirFirstUnreadableElement) {
    struct Case {
        const char *name;
        J data;
        size_t tasks;   // the task list's length after the call
        size_t targets; // the push list's
        // true here and 7 below are the caller's marks: both publish fields are written only when
        // the reply has a publish_status.
        bool active;
        // A target's switch takes effect as soon as it is read: in the cut target the wrong index
        // drops the element, yet publish_enabled is 1.
        int enabled;
        bool whole; // false: "00001" unless the network reply replaces it
    } cases[] = {
        {"tasks an object", {{"record", {{"task_list", J::object()}}}}, 0, 1, true, 7, false},
        {"tasks empty", {{"record", {{"task_list", J::array()}}}}, 0, 1, true, 7, true},
        {"task no object", {{"record", {{"task_list", {1, {{"name", "a"}}}}}}}, 2, 1, true, 7, true},
        {"task of wrong type", {{"record", {{"task_list", {{{"name", "a"}}, {{"status", "x"}}, {{"name", "c"}}}}}}},
         1, 1, true, 7, false},
        {"record no object", {{"record", 3}}, 1, 1, true, 7, true},
        {"two targets",
         {{"streamlist", {{"publish_status", {{{"switch", 1}, {"status", 1}}, {{"switch", 0}, {"status", 2}}}}}}},
         1, 2, true, 1, true},
        {"targets off", {{"streamlist", {{"publish_status", {{{"switch", 0}, {"status", 2}}, 5}}}}}, 1, 2, false, 0,
         true},
        {"target status null", {{"streamlist", {{"publish_status", {{{"status", nullptr}}}}}}}, 1, 0, false, 0, false},
        {"target cut after its switch",
         {{"streamlist", {{"publish_status", {{{"name", "a"}}, {{"switch", 1}, {"index", "x"}}}}}}},
         1, 1, false, 1, false},
        {"targets an object", {{"streamlist", {{"publish_status", J::object()}}}}, 1, 1, false, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs once with an empty network body, where the dashboard's own result comes
        // through, and once with a network refusal, which replaces it. The fields must come out
        // the same both times.
        for (bool net_usable : {false, true}) {
            DashboardNetInfo d = caller_record();
            const std::string r = run(ok_reply(c.data), status_reply("00004"), d,
                                      net_usable ? FakeApi::kAnswer : FakeApi::kEmptyBody);
            // The task of wrong type gives 00001 without a network reply and 00004 with one; the
            // empty task list gives 00000 and 00004.
            EXPECT_EQ(r, net_usable ? "00004" : c.whole ? "00000" : "00001");
            EXPECT_EQ(d.task_list.size(), c.tasks);
            EXPECT_EQ(d.publish_status.size(), c.targets);
            EXPECT_EQ(d.publish_active, c.active);
            EXPECT_EQ(d.publish_enabled, c.enabled);
            // The network summary's fields are written on its "00000" alone.
            EXPECT_EQ(d.ip, "old");
        }
    }
}

TEST_F(DashboardTest, DashboardMembersOfTheWrongTypeCountAsAbsent) {
    // No "system": language and tally stay, run_status is 1.
    DashboardNetInfo d = caller_record();
    // The reply spells the member Discoverable, unlike the field it fills. Nothing here gives a
    // connect_status, which becomes 0.
    EXPECT_EQ(run(ok_reply({{"workmode_id", 3}, {"bt", {{"Discoverable", 1}}}}), kNetOk, d), "00000");
    EXPECT_EQ(d.workmode_id, 3);
    EXPECT_EQ(d.language_id, 7);
    EXPECT_EQ(d.tally_color_id, 7);
    EXPECT_EQ(d.run_status, 1);
    EXPECT_EQ(d.bt.connect_status, 0);
    EXPECT_EQ(d.bt.discoverable, 1);

    // A tally without "now_color_id" writes the other three, and what
    // follows it is still read.
    d = caller_record();
    // true for switch is read as 1. The missing now_color_id leaves only its own field at the
    // mark.
    EXPECT_EQ(run(ok_reply({{"system", {{"tally", {{"color_id", 1}, {"mode_id", 2}, {"switch", true}}}}},
                            {"streamlist", {{"publish_status", {{{"name", "a"}}}}}}}),
                  kNetOk, d),
              "00000");
    EXPECT_EQ(d.tally_color_id, 1);
    EXPECT_EQ(d.tally_mode_id, 2);
    EXPECT_EQ(d.tally_switch, 1);
    EXPECT_EQ(d.tally_now_color_id, 7);
    ASSERT_EQ(d.publish_status.size(), 1u);
    EXPECT_EQ(d.publish_status[0].name, "a");

    // A nested member that is no object, and members of the wrong type,
    // leave their fields; the others are read.
    d = caller_record();
    // The text 1 is not taken as a number and null is no value, so both fields keep 7, while 2.9
    // is a number and is cut to 2. present_storage_id is read in spite of the unusable members.
    EXPECT_EQ(run(ok_reply({{"system", "abc"},
                            {"mpp_status", "1"},
                            {"electric", {{"battery_ratio", nullptr}, {"vbat_direction", 2.9}}},
                            {"storage", {{"present_storage_id", 1}}}}),
                  kNetOk, d),
              "00000");
    EXPECT_EQ(d.language_id, 7);
    EXPECT_EQ(d.run_status, 1);
    EXPECT_EQ(d.mpp_status, 7);
    EXPECT_EQ(d.battery_ratio, 7);
    EXPECT_EQ(d.vbat_direction, 2);
    EXPECT_EQ(d.present_storage_id, 1);
}

// The result is the network reply's status if that is a text, else the dashboard's status, else
// 00001. Using the data is a separate matter: the refused network reply gives 00003 but its ip is
// not written, while a 500 with a readable body counts like any other reply. A dashboard whose rsp
// is a number is dropped whole, so workmode_id keeps 7.
TEST_F(DashboardTest, TheNetworkStatusDecidesWhenItsReplyIsUsable) {
    const std::string dash = ok_reply({{"workmode_id", 3}});
    const std::string net = ok_reply({{"ip", "10.1.1.1"}});
    struct Case {
        const char *name;
        std::string dash;
        std::string net;
        FakeApi::Fault net_fault;
        const char *result;
        int workmode; // 3: the dashboard was read
        const char *ip;
    } cases[] = {
        {"both", dash, net, FakeApi::kAnswer, "00000", 3, "10.1.1.1"},
        {"no dashboard reply", "", net, FakeApi::kAnswer, "00000", 7, "10.1.1.1"},
        {"dashboard refused", status_reply("00004"), net, FakeApi::kAnswer, "00000", 7, "10.1.1.1"},
        {"dashboard rsp a number", J{{"rsp", 1}, {"status", "00000"}, {"data", {{"workmode_id", 3}}}}.dump(), net,
         FakeApi::kAnswer, "00000", 7, "10.1.1.1"},
        {"network refused", dash, status_reply("00003", {{"ip", "10.1.1.1"}}), FakeApi::kAnswer, "00003", 3, "old"},
        {"network status a number", dash, J{{"rsp", "succeed"}, {"status", 0}}.dump(), FakeApi::kAnswer, "00000", 3,
         "old"},
        {"network a 500", dash, status_reply("00000", {{"ip", "10.1.1.1"}}), FakeApi::kServerError, "00000", 3,
         "10.1.1.1"},
        {"network not json", dash, "", FakeApi::kNotJson, "00000", 3, "old"},
        {"dashboard refused, no network", status_reply("00004"), "", FakeApi::kClose, "00004", 7, "old"},
        {"neither", "", "", FakeApi::kEmptyBody, "00001", 7, "old"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DashboardNetInfo d = caller_record();
        EXPECT_EQ(run(c.dash, c.net, d, c.net_fault), c.result);
        EXPECT_EQ(d.workmode_id, c.workmode);
        EXPECT_EQ(d.ip, c.ip);
        // These two values hold in every row, even when neither route gave a reply: the function
        // sets them itself and needs no data for it.
        EXPECT_EQ(d.run_status, 1);
        EXPECT_EQ(d.bt.connect_status, 0);
    }
}

} // namespace dashboard_test
