// The /dashboard answer as the route table serves it: live's stream members,
// and beside them the device summary the LCD program reads, each member as
// the route that owns it answers it, after the settings and states behind
// them changed.
#include "framework_root.h"
#include "global_params.h"
#include "message_hook.h"

#include <gtest/gtest.h>

#include <string>

namespace {

Json ask(Framework &fw, const char *path, const char *option, Json body) {
    body["target"] = {{"path", path}, {"group", option}};
    Json reply = Json::object();
    message_dispatch(fw, body.dump(), reply);
    return reply;
}

Json data_of(Framework &fw, const char *path, const Json &body) {
    const Json reply = ask(fw, path, "getinfo", body);
    EXPECT_EQ(reply.value("status", ""), "00000") << path << " " << body.dump() << " " << reply.dump();
    return reply.value("data", Json());
}

Json sys(Framework &fw, const char *group, const char *opt) {
    return data_of(fw, "system", {{"group", group}, {"opt", opt}});
}

void set_system(Framework &fw, const char *group, const char *opt, const Json &data) {
    const Json reply = ask(fw, "system", "setinfo", {{"group", group}, {"opt", opt}, {"data", data}});
    ASSERT_EQ(reply.value("status", ""), "00000") << group << " " << opt << " " << reply.dump();
}

Json dashboard(Framework &fw) {
    const Json reply = ask(fw, "dashboard", "getinfo", {{"group", "get_dashboard_info"}});
    EXPECT_EQ(reply.value("status", ""), "00000") << reply.dump();
    return reply.value("data", Json());
}

TEST(WiringDashboard, CarriesTheDeviceSummaryAsEachOwningRouteAnswersIt) {
    FrameworkRoot root;
    Framework &fw = root.make_framework();
    ASSERT_TRUE(fw.ok());
    fw.ready = 1;

    // Two rounds: the factory state, then every value behind the summary
    // changed, so a member copied from the wrong place or a constant shows.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) {
            set_system(fw, "sys_attr", "set_sys_attr_info", {{"language_id", 0}});
            set_system(fw, "tally_led", "set_tally_led_info", {{"mode_id", 1}, {"color_id", 2}});
            set_system(fw, "tally_led", "set_tally_led_switch", {{"switch", 1}});
            GlobalParams gp;
            global_params_get(&gp);
            gp.bt_status = 2;
            gp.bt_discoverable = 1;
            global_params_set(&gp, GP_BLUETOOTH);
            gp.current_storage = 3;
            global_params_set(&gp, GP_CURRENT_STORAGE);
        }
        // Not const: a member missing reads as null.
        Json d = dashboard(fw);
        ASSERT_TRUE(d.is_object()) << d.dump();
        // live's members stay as they were.
        EXPECT_TRUE(d.contains("streamlist") && d["streamlist"].contains("publish_status")) << d.dump();
        EXPECT_EQ(d.contains("publish"), fw.get_stream_setup().contains("publish"));

        const Json mpp = sys(fw, "workmode", "get_mpp_status");
        EXPECT_EQ(d["workmode_id"], mpp["workmode_id"]);
        EXPECT_EQ(d["mpp_status"], mpp["mpp_status"]);
        EXPECT_EQ(d["record"]["task_list"], data_of(fw, "record", {{"group", "record"}, {"opt", "get_task_list"}}));
        EXPECT_TRUE(d["record"]["task_list"].is_array());

        Json &s = d["system"];
        const Json language = sys(fw, "sys_language", "get_sys_language_info")["language_id"];
        EXPECT_EQ(s["sys_attr"], (Json{{"language_id", language}}));
        EXPECT_EQ(s["run_status"], sys(fw, "syscontrol", "get_run_status")["run_status"]);
        const Json tally = sys(fw, "tally_led", "get_tally_led_info");
        EXPECT_EQ(s["tally"], (Json{{"switch", tally["switch"]},
                                    {"mode_id", tally["mode_id"]},
                                    {"color_id", tally["color_id"]},
                                    {"now_color_id", sys(fw, "tally_led", "get_tally_led_color")["color_id"]}}));

        EXPECT_EQ(d["storage"], (Json{{"present_storage_id",
                                       data_of(fw, "storage", {{"group", "get_present_storage"}})["storage_id"]}}));
        GlobalParams gp;
        global_params_get(&gp);
        EXPECT_EQ(d["bt"], (Json{{"status", gp.bt_status}, {"Discoverable", gp.bt_discoverable}}));
        const Json power = sys(fw, "syscontrol", "get_power_info");
        EXPECT_EQ(d["electric"],
                  (Json{{"battery_ratio", power["battery_ratio"]}, {"vbat_direction", power["vbat_direction"]}}));

        if (round == 1) {
            EXPECT_EQ(s["sys_attr"]["language_id"], 0);
            EXPECT_EQ(s["tally"]["mode_id"], 1);
            EXPECT_EQ(s["tally"]["color_id"], 2);
            EXPECT_EQ(s["tally"]["switch"], 1);
            EXPECT_EQ(d["storage"]["present_storage_id"], 3);
            EXPECT_EQ(d["bt"]["status"], 2);
            EXPECT_EQ(d["bt"]["Discoverable"], 1);
        }
    }
}

// Before the core is ready /system answers nothing: the summary keeps
// live's members and leaves out those /system owns.
TEST(WiringDashboard, LeavesOutWhatItsRouteDoesNotAnswerYet) {
    FrameworkRoot root;
    Framework &fw = root.make_framework();
    ASSERT_TRUE(fw.ok());
    fw.ready = 0;
    const Json d = dashboard(fw);
    EXPECT_TRUE(d.contains("streamlist")) << d.dump();
    for (const char *key : {"system", "workmode_id", "mpp_status", "electric"})
        EXPECT_FALSE(d.contains(key)) << key << " " << d.dump();
}

} // namespace
