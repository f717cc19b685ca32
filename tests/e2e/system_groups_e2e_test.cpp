// The /system groups of the attributes, language, layout, tally lamp, IR
// remote, logs, hardware version, fan and dashboard on a running device,
// asked with curl: the answers in order, what lands in the files, the lamp
// and the fan channel they drive, and the accounts' passwords as a client
// on the LAN and the device's own programs see them.
#include "fixture.h"
#include "kit.h"
#include "netns.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

// The names of this file stay its own: the program compiles its sources together.
namespace system_groups_e2e_test {

namespace {

using e2e::Device;
using e2e::Json;

// The option goes into the query string and the request itself into the body, so the same group
// and opt can be sent as "getinfo" or "setinfo" by changing one argument.
Json post(const Device &dev, const char *option, const Json &body) {
    return e2e::curl_post(dev.api_port(), std::string("/system?option=") + option, body.dump()).json();
}

// Reduces a reply to the pair [rsp, status] so that one comparison covers both. Missing members
// become empty strings. A reply that is no object becomes the plain string "no reply", which
// cannot equal an expected pair.
Json answer(const Json &reply) {
    return reply.is_object() ? Json{reply.value("rsp", ""), reply.value("status", "")} : Json("no reply");
}

// Two plain strings in braces make a JSON array, the same shape answer() builds. kError and
// kThrown share the status 00003 and differ in rsp alone, so comparing the status by itself would
// not tell them apart.
const Json kOk = {"succeed", "00000"};
const Json kError = {"error", "00003"};
// A value the handler could not take: the entry's exception answer.
const Json kThrown = {"succeed", "00003"};

// Builds a request body. Null data leaves the "data" member out altogether instead of sending a
// null, and the "no data" step depends on that.
Json req(const char *group, const char *opt, const Json &data = Json()) {
    // Each inner pair starts with a string, so nlohmann reads this list as an object, not as an
    // array of arrays.
    Json r = {{"group", group}, {"opt", opt}};
    if (!data.is_null())
        r["data"] = data;
    return r;
}

// Options shared by the tests that need product 3. The edit gives system_setup a known starting
// point that the expected answers are written against.
e2e::Options product3() {
    e2e::Options opt;
    opt.product_id = 3;
    opt.small_picture = true;
    opt.edits.push_back({"system_setup", [](Json &sys) {
                             // The lamp starts switched on with colour 1. The colour step expects
                             // switch and mode to stay 1, and the lamp test waits for both lines
                             // to be on.
                             sys["tally_led"] = {{"switch", 1}, {"mode_id", 1}, {"color_id", 1}};
                             Json &attr = sys["sys_attr"];
                             // With the first-use flags gone from the file, the first step shows
                             // that the answer supplies them itself, with the value 0.
                             attr.erase("first_use_flag");
                             attr.erase("ui_first_use_flag");
                             // Without this key, setting a panel version is answered with success
                             // but must not create it; the file is checked for that at the end of
                             // the table test.
                             attr.erase("kbd_panel_version");
                             // No stored layout, so that asking for one before the first set is an
                             // error.
                             sys.erase("ui_layout");
                         }});
    return opt;
}

// One request of the table with its expected outcome. The option is kept apart from the body
// because some groups answer under one option and not under the other.
struct Step {
    const char *what;
    const char *option;
    Json body;
    Json answer;
    std::function<bool(const Json &data)> data_ok; // null: not looked at
};

// The steps run in order on one device and build on each other: a query sees what earlier steps
// stored, so moving or removing a step can change the answers expected further down.
TEST(SystemGroupsE2E, GroupsAnswerAndStoreAsAsked) {
    Device dev(product3());
    ASSERT_TRUE(dev.start());
    // Compares the whole data, so an extra or missing member fails. The wanted value is captured
    // by copy because the temporary passed in is gone by the time the step runs.
    auto is = [](const Json &want) { return [want](const Json &d) { return d == want; }; };
    // Looks at one member and ignores the rest. The contains() test has to come first, since
    // operator[] on a const object requires the key to exist.
    auto at = [](const char *key, const Json &want) {
        return [key, want](const Json &d) { return d.is_object() && d.contains(key) && d[key] == want; };
    };
    const Step steps[] = {
        {"first-use keys appended before the chip id", "getinfo", req("sys_attr", "get_sys_attr_info"), kOk,
         [](const Json &d) {
             // The check is on position, so it holds only while Json keeps members in the order
             // received; sorted keys would put "chipid" ahead of "first_use_flag".
             std::vector<std::string> keys;
             for (auto it = d.begin(); it != d.end(); ++it)
                 keys.push_back(it.key());
             // The size test guards the unsigned subtraction: with fewer than three keys, size() -
             // 3 would wrap round to a huge index. It also asks for at least one attribute ahead
             // of the three.
             return keys.size() > 3 && keys[keys.size() - 3] == "first_use_flag" &&
                    keys[keys.size() - 2] == "ui_first_use_flag" && keys.back() == "chipid" &&
                    d["first_use_flag"] == 0 && d["ui_first_use_flag"] == 0;
         }},
        {"unknown sys_attr opt", "getinfo", req("sys_attr", "no_such"), kError, nullptr},
        {"no opt", "getinfo", {{"group", "sys_attr"}}, kThrown, nullptr},
        {"a name of the wrong type", "setinfo", req("sys_attr", "set_sys_attr_info", {{"device_name", 5}}), kThrown,
         nullptr},
        {"no data", "setinfo", req("sys_attr", "set_sys_attr_info"), kThrown, nullptr},
        {"a language with default", "setinfo",
         req("sys_attr", "set_sys_attr_info", {{"language_id", 0}, {"default", 0}}), kOk, nullptr},
        {"a language without default", "setinfo", req("sys_attr", "set_sys_attr_info", {{"language_id", 1}}), kOk,
         nullptr},
        {"a language there is none of", "setinfo", req("sys_attr", "set_sys_attr_info", {{"language_id", 3}}),
         kError, nullptr},
        {"the language", "getinfo", req("sys_language", "get_sys_language_info"), kOk, at("language_id", 1)},
        {"unknown language opt", "getinfo", req("sys_language", "no_such"), kError, nullptr},
        {"a panel version without its key", "setinfo",
         req("sys_attr", "set_kbd_panel_version", {{"kbd_panel_version", "2.0"}}), kOk, nullptr},
        {"a city", "setinfo", req("sys_attr", "set_sys_location_info", {{"city", "Oslo"}}), kOk, nullptr},
        {"no layout yet", "getinfo", req("sys_ui", "get_sysui_layout"), kError, nullptr},
        {"a layout", "setinfo", req("sys_ui", "set_sysui_layout", {{"ui_layout", {{"tiles", {1, 2}}}}}), kOk,
         nullptr},
        {"the layout", "getinfo", req("sys_ui", "get_sysui_layout"), kOk, at("ui_layout", {{"tiles", {1, 2}}})},
        {"remote address 0", "setinfo", req("remote_ctrl", "set_remote_crtl_addr", {{"remote_ctrl_addr", 0}}), kOk,
         nullptr},
        {"remote address -1", "setinfo", req("remote_ctrl", "set_remote_crtl_addr", {{"remote_ctrl_addr", -1}}), kOk,
         nullptr},
        {"remote address past the list", "setinfo",
         req("remote_ctrl", "set_remote_crtl_addr", {{"remote_ctrl_addr", 5}}), kOk, nullptr},
        {"refused addresses left it", "getinfo", req("remote_ctrl", "get_remote_crtl_info"), kOk, at("addr", 1)},
        {"the list's last address", "setinfo", req("remote_ctrl", "set_remote_crtl_addr", {{"remote_ctrl_addr", 4}}),
         kOk, nullptr},
        {"stored", "getinfo", req("remote_ctrl", "get_remote_crtl_info"), kOk, at("addr", 4)},
        {"remote address as text", "setinfo",
         req("remote_ctrl", "set_remote_crtl_addr", {{"remote_ctrl_addr", "2"}}), kError, nullptr},
        {"unknown remote opt", "setinfo", req("remote_ctrl", "no_such"), kOk, nullptr},
        {"only the colour", "setinfo", req("tally_led", "set_tally_led_info", {{"color_id", 2}}), kOk, nullptr},
        {"the mode kept", "getinfo", req("tally_led", "get_tally_led_info"), kOk,
         is({{"switch", 1}, {"mode_id", 1}, {"color_id", 2}})},
        {"unknown tally opt", "getinfo", req("tally_led", "no_such"), kOk, nullptr},
        {"download path", "getinfo", req("log", "get_log_downloadpath", {{"process_id", 0}}), kOk,
         at("log_path", "files/appslog/vidcore.log")},
        {"tail of no log", "getinfo", req("log", "get_log_tail100", {{"process_id", 9}}), kError, nullptr},
        {"log saving on", "setinfo", req("log", "modify_logsave_flag", {{"save_flag", 1}}), kOk, nullptr},
        {"saving on", "getinfo", req("log", "get_logsave_flag"), kOk, at("save_flag", 1)},
        {"no removal while saving", "setinfo", req("log", "remove_all_logfile"),
         {"The save_flag was not closed before removing the log.", "80008"}, nullptr},
        {"log saving off", "setinfo", req("log", "modify_logsave_flag", {{"save_flag", 0}}), kOk, nullptr},
        {"removal", "setinfo", req("log", "remove_all_logfile"), kOk, nullptr},
        {"unknown log opt", "getinfo", req("log", "no_such"), kError, nullptr},
        {"hardware version", "getinfo", {{"group", "get_hardware_version"}}, kOk,
         is({{"hardware_version", "1.0"},
             {"functions",
              {{"audio_input_source_list", {0, 1}}, {"remote_switch", false}, {"fan_type_14k_switch", false}}}})},
        {"fan mode unset", "getinfo", req("fan", "get_fan_mode"), kOk, at("mode", 0)},
        {"fan mode 2", "setinfo", req("fan", "set_fan_mode", {{"mode", 2}}), kOk, nullptr},
        {"fan mode 7", "setinfo", req("fan", "set_fan_mode", {{"mode", 7}}), kError, nullptr},
        {"fan mode kept", "getinfo", req("fan", "get_fan_mode"), kOk, at("mode", 2)},
        {"a duty past the period", "setinfo", req("fan", "set_fan_duty", {{"duty", 2000}}), kError, nullptr},
        {"a duty", "setinfo", req("fan", "set_fan_duty", {{"duty", 400}}), kOk, nullptr},
        {"the duty", "getinfo", req("fan", "get_fan_duty"), kOk, at("duty", 400)},
        {"unknown fan opt", "getinfo", req("fan", "no_such"), kError, nullptr},
        {"dashboard", "getinfo", {{"group", "get_dashboard_info"}}, kOk,
         [](const Json &d) {
             for (const char *k : {"persistent_time", "device_strat_time", "memory_info", "cpu_payload", "cpu_temp"})
                 if (!d.contains(k))
                     return false;
             // Rates differ from run to run, so being a number is enough for each interface.
             for (const char *i : {"eth0", "wlan0", "wlan1"})
                 if (!d["network_info"][i]["rx_mbps"].is_number() || !d["network_info"][i]["tx_mbps"].is_number())
                     return false;
             return d["cpu_payload"].is_number() && d["cpu_temp"].is_number();
         }},
        {"a group only getinfo has", "setinfo", {{"group", "get_dashboard_info"}},
         {"param group not support !!!", "00003"}, nullptr},
    };
    // EXPECT, not ASSERT, lets the remaining steps run after a failure; s.what and the raw reply
    // in the message tell which one failed.
    for (const Step &s : steps) {
        const Json reply = post(dev, s.option, s.body);
        EXPECT_EQ(answer(reply), s.answer) << s.what << ": " << reply.dump();
        if (s.data_ok) {
            // A reply without data hands the check a null. The is_object() test comes first
            // because value() throws on anything but an object.
            EXPECT_TRUE(reply.is_object() && s.data_ok(reply.value("data", Json()))) << s.what << ": " << reply.dump();
        }
    }

    // Read once after the whole table, so each value is the net result of several steps, refused
    // ones included.
    const Json sys = dev.read_doc("system_setup");
    // The one name sent was the number 5, which must not have replaced the stored text.
    EXPECT_EQ(sys["sys_attr"]["device_name"], "PTZ-Camera");
    // The table set language 0, then 1, then tried 3, which was refused, so 1 remains.
    EXPECT_EQ(sys["sys_attr"]["language_id"], 1);
    EXPECT_FALSE(sys["sys_attr"].contains("kbd_panel_version"));
    EXPECT_EQ(sys["location"]["city"], "Oslo");
    EXPECT_EQ(sys["ui_layout"], Json({{"tiles", {1, 2}}}));
    // Addresses 0, -1 and 5 were answered with success yet left the address at 1; 4 was then
    // taken.
    EXPECT_EQ(sys["remote_ctrl"]["addr"], 4);
    EXPECT_EQ(sys["log_save_enable"], 0);
    EXPECT_EQ(sys["fan"]["mode"], 2);
    // Language 0 was sent together with "default", and language 1 without it. So hardware.json
    // keeps 0 while system_setup has moved on to 1. The fallback of 1 makes a missing key fail the
    // comparison.
    EXPECT_EQ(Json::parse(e2e::slurp(dev.root() + "/mnt/hardware/hardware.json"), nullptr, false).value("language_id", 1), 0);
    EXPECT_EQ(dev.stop(), 0);
}

// True when both lines are at the wanted level. While one has changed and the other has not, it is
// false for 0 and for 1 alike, so polling on it waits for the pair.
bool tally_lines(const Device &dev, int on) {
    const Json gpio = dev.boardctl({"get", "gpio"});
    return Device::gpio_level(gpio, 269) == on && Device::gpio_level(gpio, 271) == on;
}

// Both options drive the lamp; only "setinfo" writes the file.
TEST(SystemGroupsE2E, TallySwitchDrivesTheLampAndOnlySetinfoKeepsIt) {
    Device dev(product3());
    ASSERT_TRUE(dev.start());
    // Wait for the lamp to be lit first; otherwise lines that are still low from the start could
    // pass for the switch-off below.
    ASSERT_TRUE(e2e::poll_until([&] { return tally_lines(dev, 1); }, 20000, 50));

    EXPECT_EQ(answer(post(dev, "getinfo", req("tally_led", "set_tally_led_switch", {{"switch", 0}}))), kOk);
    EXPECT_TRUE(e2e::poll_until([&] { return tally_lines(dev, 0); }, 20000, 50));
    // The file still says 1 while the query on the next line says 0: the query reports the running
    // state, not the stored one.
    EXPECT_EQ(dev.read_doc("system_setup")["tally_led"]["switch"], 1);
    EXPECT_EQ(post(dev, "getinfo", req("tally_led", "get_tally_led_info"))["data"]["switch"], 0);

    EXPECT_EQ(answer(post(dev, "setinfo", req("tally_led", "set_tally_led_switch", {{"switch", 1}}))), kOk);
    EXPECT_TRUE(e2e::poll_until([&] { return tally_lines(dev, 1); }, 20000, 50));
    EXPECT_EQ(dev.read_doc("system_setup")["tally_led"]["switch"], 1);
    // The file holds 1 up to here, so the 0 read next comes from this request. It is read without
    // polling, so the write has to be done by the time the answer arrives.
    EXPECT_EQ(answer(post(dev, "setinfo", req("tally_led", "set_tally_led_switch", {{"switch", 0}}))), kOk);
    EXPECT_EQ(dev.read_doc("system_setup")["tally_led"]["switch"], 0);
    EXPECT_EQ(dev.stop(), 0);
}

// A log whose last 100 lines are longer than a reply carries: the first
// 255,999 bytes of what tail prints.
TEST(SystemGroupsE2E, LogTailOfALongLogIsCutAtTheReplysLimit) {
    Device dev(product3());
    ASSERT_TRUE(dev.start());
    const std::string file = dev.root() + "/mnt/appslog/onvifd.log";
    {
        // The inner scope closes the stream, and so flushes it, before tail and the device read
        // the file.
        std::ofstream out(file, std::ios::trunc);
        for (int i = 0; i < 300; ++i)
            out << "line " << i << ' ' << std::string(3000, char('a' + i % 26)) << '\n';
    }
    std::string tail;
    ASSERT_EQ(e2e::run_program({"tail", "-n", "100", file}, &tail), 0);
    // A shorter tail would fit into the reply whole and leave the cut untested.
    ASSERT_GT(tail.size(), 255999u);
    const Json reply = post(dev, "getinfo", req("log", "get_log_tail100", {{"process_id", 2}}));
    ASSERT_EQ(answer(reply), kOk);
    const std::string got = reply["data"]["log_tail100"].get<std::string>();
    EXPECT_EQ(got.size(), 255999u);
    EXPECT_TRUE(got == tail.substr(0, 255999));
    EXPECT_EQ(dev.stop(), 0);
}

// New thresholds restart the fan's output: its channel released and set up
// again.
TEST(SystemGroupsE2E, FanParametersRestartTheFanChannel) {
    Device dev(product3());
    ASSERT_TRUE(dev.start());
    // Gives an empty array when boardctl returns something else, so callers can loop over it and
    // call empty() without checking.
    auto trace = [&] {
        const Json t = dev.boardctl({"trace", "pwm"});
        return t.is_array() ? t : Json::array();
    };
    // Channel 7 must have been exported once before the parameters change; otherwise that first
    // export could fall among the entries examined for the restart.
    ASSERT_TRUE(e2e::poll_until(
        [&] {
            for (const Json &e : trace())
                if (e.value("key", "") == "export" && e.value("value", "") == "7")
                    return true;
            return false;
        },
        20000, 50));
    const Json before = trace();
    // The time of the last entry so far marks where the restart's entries begin; 0 takes the trace
    // from its start.
    const long long since = before.empty() ? 0 : before.back().value("t_ms", 0LL);
    const Json reply = post(dev, "setinfo",
                            req("fan", "set_fan_param", {{"stop_c_flag", 1}, {"cputemp_max", 75.0}, {"cputemp_min", 70.0}}));
    EXPECT_EQ(answer(reply), kOk) << reply.dump();
    const Json after = dev.boardctl({"trace", "pwm", "--since", std::to_string(since)});
    bool released = false, again = false;
    // Order matters here: an export counts only once an unexport has been seen, so an export lying
    // on the time boundary cannot pass for the second setup. The trace is fetched once, so both
    // entries must be there when the answer arrives.
    for (const Json &e : after.is_array() ? after : Json::array()) {
        if (e.value("key", "") == "unexport" && e.value("value", "") == "7")
            released = true;
        else if (released && e.value("key", "") == "export" && e.value("value", "") == "7")
            again = true;
    }
    EXPECT_TRUE(released && again) << after.dump();
    const Json param = post(dev, "getinfo", req("fan", "get_fan_param"));
    // The whole object is compared, so the query has to return these three parameters and nothing
    // more.
    EXPECT_EQ(param["data"], Json({{"stop_c_flag", 1}, {"cputemp_max", 75.0}, {"cputemp_min", 70.0}}));
    EXPECT_EQ(dev.stop(), 0);
}

// The accounts' passwords leave the device only masked: a client on the
// LAN, straight to the API or through the web service, also one naming a
// loopback address, sees "********"; the device's own programs (loopback,
// the local socket) see the password.
TEST(SystemGroupsE2E, AccountPasswordsOnlyForTheDevicesOwnClients) {
    // The peer stands in for another machine on the LAN. Where it cannot be set up the test is
    // skipped with the reason, not failed.
    e2e::PeerNamespace peer;
    std::string why;
    if (!e2e::start_lan_peer(peer, &why))
        GTEST_SKIP() << why;
    e2e::Options opt;
    opt.small_picture = true;
    opt.private_network = true;
    // Replaces the accounts with a single one whose password is known, so password() can look at
    // index 0 and the log can be searched for the text.
    opt.edits.push_back({"system_setup", [](Json &sys) {
                             sys["accounts"] = {{{"index", 0}, {"username", "admin"}, {"password", "s3cret"}}};
                         }});
    Device dev(opt);
    ASSERT_TRUE(dev.start());
    const std::string body = req("sys_attr", "get_sys_all_info").dump();
    // Failures stay distinct from both expected results: "?" means the account came without a
    // password, "no answer: " that the text was no JSON or had no accounts. Parsing with
    // exceptions off lets empty curl output end up there too.
    auto password = [](const std::string &text) {
        const Json j = Json::parse(text, nullptr, false);
        return j.is_object() && j.contains("data") && j["data"].contains("accounts")
                   ? j["data"]["accounts"][0].value("password", "?")
                   : "no answer: " + text;
    };
    // Sends the request from inside the peer's namespace. Curl's exit status is not looked at,
    // because a failed call leaves text that password() reports as no answer.
    auto from_lan = [&](int port, const char *path, bool forged) {
        std::vector<std::string> argv = {"curl", "-s", "--max-time", "20", "--data-binary", body};
        // The header claims a loopback origin. The request still comes from the peer, so the
        // password must stay masked.
        if (forged)
            argv.insert(argv.end(), {"-H", "X-Forwarded-For: 127.0.0.1"});
        argv.push_back(std::string("http://") + e2e::PeerNamespace::kLocalAddr + ":" + std::to_string(port) + path);
        std::string out;
        e2e::run_program(peer.inside(argv), &out);
        return password(out);
    };
    const char *api = "/system?option=getinfo";
    const char *web = "/system?option=getinfo&login_check_flag=1";
    EXPECT_EQ(from_lan(dev.api_port(), api, false), "********");
    EXPECT_EQ(from_lan(dev.api_port(), api, true), "********");
    EXPECT_EQ(from_lan(dev.http_port(), web, false), "********");
    EXPECT_EQ(from_lan(dev.http_port(), web, true), "********");

    // The same body as from the LAN, now sent by the test itself. Getting the real text here also
    // shows that the masked answers above had a stored password behind them.
    EXPECT_EQ(password(e2e::curl_post(dev.api_port(), api, body).body), "s3cret");
    EXPECT_EQ(password(e2e::curl_post(dev.http_port(), web, body).body), "s3cret");
    // The socket has no query string, so the option travels as the group of "target", next to the
    // request's own group and opt.
    const Json msg = {{"target", {{"path", "system"}, {"group", "getinfo"}}},
                      {"group", "sys_attr"},
                      {"opt", "get_sys_all_info"}};
    // The message is a first line naming the path "/local", then the JSON.
    EXPECT_EQ(password(dev.local_socket("/local\n" + msg.dump())), "s3cret");
    // Checked after all seven requests, so neither the masked nor the unmasked answers may have
    // put the password into the log.
    EXPECT_EQ(dev.log().find("s3cret"), std::string::npos);
    EXPECT_EQ(dev.stop(), 0);
}

} // namespace

} // namespace system_groups_e2e_test
