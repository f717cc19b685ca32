// The device's time through /system group "systime", as a client sets it:
// by hand (the device clock, the RTC and the shutdown time follow, the
// machine's clock does not), by NTP (chrony's configuration written and its
// start recorded), in another zone; what survives a restart.
#include "chrony_pair.h"
#include "fixture.h"
#include "kit.h"
#include "time_scale.h"

#include <chrono>
#include <ctime>
#include <gtest/gtest.h>
#include <thread>

// The names of this file stay its own: the program compiles its sources together.
namespace systime_e2e_test {

using e2e::Json;

namespace {

Json systime(const e2e::Device &dev, const char *option, const std::string &opt, const Json &data = Json()) {
    Json body = {{"group", "systime"}, {"opt", opt}};
    if (!data.is_null())
        body["data"] = data;
    return dev.api(std::string("/system?option=") + option, body.dump()).json();
}

Json time_now(const e2e::Device &dev) { return systime(dev, "getinfo", "get_systime_info")["data"]; }

Json hm(const Json &t) { return Json::array({t["year"], t["month"], t["day"], t["hour"], t["minute"]}); }

TEST(SystimeE2e, ManualTimeAndZoneReachClockRtcAndFileAndOutliveARestart) {
    e2e::Options opt;
    opt.small_picture = true;
    // The older single-source form and an offset label, as an old device
    // left them.
    opt.edits.push_back({"system_setup", [](Json &d) {
                             Json &st = d["sys_time"];
                             st.erase("ntp_servers");
                             st["ntp_server"] = "old.example";
                             st["ntp_port"] = 1234;
                             st["time_zone_id"] = "GMT+0";
                         }});
    e2e::Device dev(opt);
    ASSERT_TRUE(dev.start());
    // The label became a zone name at the start, and the old form a list
    // on the first look.
    EXPECT_EQ(dev.read_doc("system_setup")["sys_time"]["time_zone_id"], "Europe/London");
    Json info = time_now(dev);
    ASSERT_TRUE(info.is_object()) << dev.log_tail(2000);
    EXPECT_EQ(info["ntp_servers"],
              Json::parse(R"([{"server":"old.example","iburst":1,"enable":1,"prefer":0,"port":1234,"index":0}])"));
    EXPECT_FALSE(dev.read_doc("system_setup")["sys_time"].contains("ntp_server"));

    const time_t machine_before = time(nullptr);
    const Json manual = {{"setting_mode_id", 1},
                         {"time_zone_id", "UTC"},
                         {"enable_dst", 0},
                         {"time", {{"year", 2024}, {"month", 3}, {"day", 5}, {"hour", 9}, {"minute", 7}, {"second", 2}}}};
    Json r = dev.setinfo("/system", {{"group", "systime"}, {"opt", "set_systime_info"}, {"data", manual}});
    ASSERT_EQ(r.value("status", ""), "00000") << r.dump();
    EXPECT_EQ(hm(time_now(dev)["time"]), Json::array({2024, 3, 5, 9, 7}));
    const Json rtc = dev.boardctl({"get", "rtc"});
    EXPECT_EQ(rtc.value("utc", std::string()).substr(0, 15), "2024-03-05 09:0") << rtc.dump();
    const Json saved = Json::parse(e2e::slurp(dev.root() + "/mnt/hardware/sys_time.json"), nullptr, false);
    EXPECT_EQ(saved["shutdown_sys_time"]["year"], 2024) << saved.dump();
    EXPECT_NE(e2e::slurp(dev.root() + "/tmp/commands.log").find("killall chronyd\n"), std::string::npos);
    EXPECT_GE(time(nullptr), machine_before) << "the machine's clock stays";

    // Tokyo is nine hours ahead of UTC.
    r = dev.setinfo("/system", {{"group", "systime"}, {"opt", "set_systime_zone"}, {"data", {{"time_zone_id", "Asia/Tokyo"}}}});
    ASSERT_EQ(r.value("status", ""), "00000") << r.dump();
    EXPECT_EQ(hm(time_now(dev)["time"]), Json::array({2024, 3, 5, 18, 7}));

    // The RTC ran on while vidcore was stopped; the zone's link stayed.
    ASSERT_EQ(dev.stop(), 0);
    ASSERT_TRUE(dev.start());
    const Json later = time_now(dev)["time"];
    EXPECT_EQ(Json::array({later["year"], later["month"], later["day"], later["hour"]}), Json::array({2024, 3, 5, 18}))
        << dev.log_tail(3000);
    EXPECT_GE(later.value("minute", -1), 7);
    EXPECT_EQ(dev.read_doc("system_setup")["sys_time"]["time_zone_id"], "Asia/Tokyo");
    EXPECT_EQ(dev.stop(), 0);
}

TEST(SystimeE2e, NtpModeSourcesAndRefusals) {
    e2e::Options opt;
    opt.small_picture = true;
    e2e::Device dev(opt);
    ASSERT_TRUE(dev.start());
    auto set = [&](const std::string &o, const Json &data) {
        return dev.setinfo("/system", {{"group", "systime"}, {"opt", o}, {"data", data}});
    };
    auto answer = [](const Json &r) { return Json::array({r.value("rsp", ""), r.value("status", "")}); };

    // Sources: index 0 first, 6 after 0 and 5, no second of the same name
    // and port; updated and deleted by index.
    EXPECT_EQ(answer(set("add_ntp_source", {{"server", "127.0.0.1"}, {"port", 12345}})), Json({"succeed", "00000"}));
    EXPECT_EQ(answer(set("add_ntp_source", {{"server", "127.0.0.1"}, {"port", 12345}})),
              Json({"ntp source already exists", "80013"}));
    EXPECT_EQ(answer(set("add_ntp_source", {{"server", "b.example"}, {"index", 5}})), Json({"succeed", "00000"}));
    EXPECT_EQ(answer(set("add_ntp_source", {{"server", "c.example"}, {"enable", 0}})), Json({"succeed", "00000"}));
    Json list = dev.read_doc("system_setup")["sys_time"]["ntp_servers"];
    ASSERT_EQ(list.size(), 3u) << list.dump();
    EXPECT_EQ(list[2]["index"], 6);
    EXPECT_EQ(answer(set("update_ntp_source", {{"index", 5}, {"port", 4123}})), Json({"succeed", "00000"}));
    EXPECT_EQ(answer(set("del_ntp_sources", {{"index_array", {6}}})), Json({"succeed", "00000"}));
    // Text that would reach chrony's configuration as more than one word.
    EXPECT_EQ(answer(set("add_ntp_source", {{"server", "x\ncmdallow all"}})), Json({"error", "00003"}));

    Json ntp = {{"setting_mode_id", 2}, {"time_zone_id", "UTC"}, {"enable_dst", 0}, {"minpoll", 3}};
    EXPECT_EQ(answer(set("set_systime_info", ntp)), Json({"poll out of range", "10002"}));
    EXPECT_EQ(dev.read_doc("system_setup")["sys_time"]["setting_mode_id"], 0) << "nothing stored";
    ntp["minpoll"] = 5;
    ntp["time_zone_id"] = "UTC\ncmdallow all";
    EXPECT_EQ(answer(set("set_systime_info", ntp)), Json({"error", "00003"}));
    ntp["time_zone_id"] = "UTC";
    EXPECT_EQ(answer(set("set_systime_info", ntp)), Json({"succeed", "00000"}));
    const std::string conf = dev.root() + "/tmp/chrony.conf";
    EXPECT_EQ(e2e::slurp(conf), "# Auto generated by SysTime\n# time_zone_id=UTC\n# enable_dst=0\n"
                                "driftfile /tmp/chrony.drift\nrtcsync\nmakestep 1.0 3\n"
                                "server 127.0.0.1 port 12345 iburst minpoll 5 maxpoll 10\n"
                                "server b.example port 4123 iburst minpoll 5 maxpoll 10\n\n");
    const std::string log = e2e::slurp(dev.root() + "/tmp/commands.log");
    EXPECT_NE(log.find("killall chronyd\nchronyd -f " + conf + "\n"), std::string::npos) << log;

    // Neither the status query nor a step records anything it need not.
    Json status = systime(dev, "getinfo", "get_ntp_sync_status");
    EXPECT_EQ(status["data"]["sync_status"].is_number_integer(), true) << status.dump();
    EXPECT_EQ(status["data"]["last_update_time_utc"]["timezone"], "UTC");
    EXPECT_EQ(answer(systime(dev, "getinfo", "set_systime")), Json({"error", "00003"}));
    EXPECT_EQ(dev.stop(), 0);
}

TEST(SystimeE2e, ARecordTaskKeepsTheTime) {
    e2e::Options opt;
    opt.small_picture = true;
    opt.edits.push_back({"storage_setup", [](Json &d) {
                             d["record_task_list"] = Json::parse(R"([{"index":"1","enable":1}])");
                         }});
    e2e::Device dev(opt);
    ASSERT_TRUE(dev.start());
    const Json before = dev.read_doc("system_setup")["sys_time"];
    Json r = dev.setinfo("/system", {{"group", "systime"},
                                     {"opt", "set_systime_zone"},
                                     {"data", {{"time_zone_id", "Asia/Tokyo"}}}});
    EXPECT_EQ(r.value("status", ""), "110007") << r.dump();
    EXPECT_EQ(dev.read_doc("system_setup")["sys_time"]["time_zone_id"], before["time_zone_id"]);
    EXPECT_EQ(dev.stop(), 0);
}

// A chrony server and a client on vidcore's own configuration, inside the
// test's network namespace: the API reports the clock synchronised to the
// server.
TEST(SystimeE2e, RealChronyPairReportsSynchronised) {
    e2e::ChronyPair pair;
    std::string why;
    if (!pair.start_server(&why))
        GTEST_SKIP() << why;
    e2e::Options opt;
    opt.small_picture = true;
    opt.env = {pair.path_env()};
    e2e::Device dev(opt);
    ASSERT_TRUE(dev.start());
    Json r = dev.setinfo("/system", {{"group", "systime"},
                                     {"opt", "set_systime_info"},
                                     {"data",
                                      {{"setting_mode_id", 2},
                                       {"time_zone_id", "UTC"},
                                       {"ntp_servers", {{{"server", "127.0.0.1"}, {"port", e2e::ChronyPair::kServerPort}}}}}}});
    ASSERT_EQ(r.value("status", ""), "00000") << r.dump();
    ASSERT_TRUE(pair.start_client(e2e::slurp(dev.root() + "/tmp/chrony.conf"), &why)) << why;

    Json status;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(e2e::scaled_ms(60000));
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        status = systime(dev, "getinfo", "get_ntp_sync_status")["data"];
    } while (status.value("sync_status", 0) != 1 && std::chrono::steady_clock::now() < end);
    EXPECT_EQ(status.value("sync_status", 0), 1) << status.dump() << "\n" << pair.client_output();
    EXPECT_EQ(status.value("current_time_source", ""), "127.0.0.1");
    EXPECT_EQ(status.value("stratum", 0), 8);
    EXPECT_EQ(status.value("leap_status", ""), "Normal");
    EXPECT_EQ(status.value("alarm_status", true), false) << status.dump();
    EXPECT_EQ(dev.stop(), 0);
}

} // namespace

} // namespace systime_e2e_test
