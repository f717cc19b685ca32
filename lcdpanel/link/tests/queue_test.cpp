// The set-request queue against ui::FakeApi: each code's message, the
// requests it makes and the result text it answers with (or none); the
// order of results; the Wi-Fi command's expiry, port and option rules.
#include "http_com_set.h"
#include "queue_results.h"

#include "fake_api.h"
#include "root.h"
#include "time_scale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Row = ui::FakeApi::Row;
using Request = ui::FakeApi::Request;
using Results = lcdlink_test::QueueResults;

const char *const kOk = R"({"rsp":"succeed","status":"00000"})";

std::string ok_with(const ApiJson &data) { return ApiJson{{"rsp", "succeed"}, {"status", "00000"}, {"data", data}}.dump(); }

class QueueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = api_timeouts();
        api_set_timeouts({500, 1500, 4000});
        set_ = std::make_unique<Http_com_set>();
        results_ = std::make_unique<Results>(*set_);
    }
    void TearDown() override {
        results_.reset();
        set_.reset();
        api_.reset();
        set_http_port(QString());
        api_set_timeouts(saved_);
    }
    // A fresh fake: `rows` first, then a success for any other request.
    ui::FakeApi &serve(const std::vector<Row> &rows, const char *fallback = kOk) {
        api_.reset();
        api_ = std::make_unique<ui::FakeApi>();
        for (const Row &r : rows)
            api_->add(r);
        api_->add({"", "", "", "", fallback});
        std::string why;
        EXPECT_TRUE(api_->start(0, &why)) << why;
        set_http_port(QString::number(api_->port()));
        return *api_;
    }
    // Queues `message` and, behind it, code 21 (which always answers
    // without a request): when that answer is there, everything `message`
    // did is done. The result texts before it.
    std::vector<std::string> run(const ApiJson &message) {
        results_->clear();
        set_->enqueue(message);
        set_->enqueue({{"http_type", 21}});
        std::vector<std::string> got = results_->wait_for_text(kMarker);
        EXPECT_FALSE(got.empty());
        if (!got.empty() && got.back() == kMarker)
            got.pop_back();
        return got;
    }
    static constexpr const char *kMarker = R"({"http_type":21,"result":"00001"})";

    ui::Root root_;
    std::unique_ptr<ui::FakeApi> api_;
    std::unique_ptr<Http_com_set> set_;
    std::unique_ptr<Results> results_;
    ApiTimeouts saved_;
};

// `sub`'s members are in `body`, objects compared member by member.
bool has_subset(const ApiJson &body, const ApiJson &sub) {
    if (sub.is_null())
        return true;
    if (!sub.is_object())
        return body == sub;
    if (!body.is_object())
        return false;
    for (auto it = sub.begin(); it != sub.end(); ++it)
        if (!body.contains(it.key()) || !has_subset(body[it.key()], it.value()))
            return false;
    return true;
}

struct Sent {
    const char *route, *option, *group, *opt;
    ApiJson sub; // members the body must have (null: any body)
};

struct CodeCase {
    const char *name;
    ApiJson message;
    std::vector<Sent> sent;
    const char *result; // nullptr: no result text
    std::vector<Row> rows = {};
};

ApiJson msg(int code, const ApiJson &data = nullptr) {
    ApiJson m{{"http_type", code}};
    if (!data.is_null())
        m["data"] = data;
    return m;
}

void check(QueueTest &t, std::vector<std::string> got, ui::FakeApi &api, const CodeCase &c) {
    if (c.result) {
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], c.result);
    } else {
        EXPECT_TRUE(got.empty()) << got[0];
    }
    const std::vector<Request> reqs = api.requests();
    ASSERT_EQ(reqs.size(), c.sent.size());
    for (size_t i = 0; i < reqs.size(); ++i) {
        const Sent &s = c.sent[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(reqs[i].path, s.route);
        EXPECT_EQ(reqs[i].option, s.option);
        EXPECT_EQ(reqs[i].group, s.group);
        EXPECT_EQ(reqs[i].opt, s.opt);
        EXPECT_TRUE(has_subset(ApiJson::parse(reqs[i].body, nullptr, false), s.sub)) << reqs[i].body;
    }
    (void)t;
}

ApiJson d(const char *key, const ApiJson &v) { return {{"data", {{key, v}}}}; }
ApiJson top(const char *key, const ApiJson &v) { return {{key, v}}; }

TEST_F(QueueTest, EveryCodeSendsItsRequestsAndAnswersWithItsEchoKeys) {
    const char *S = "setinfo";
    const char *G = "getinfo";
    const ApiJson exposure = {{"mode", {{"selected_id", 0}}}, {"bias", 3}, {"gain", 2}};
    const CodeCase cases[] = {
        {"wifi switch", msg(0, {{"newstate", 1}}), {{"/network", S, "wifi", "wifi_switch", d("switch", 1)}},
         R"({"http_type":0,"result":"00000"})"},
        {"ap switch", msg(1, {{"newstate", 0}}), {{"/network", S, "ap", "ap_switch", d("switch", 0)}},
         R"({"http_type":1,"result":"00000"})"},
        {"nas mount", msg(2, {{"index", 3}}), {{"/storage", S, "nas", "nas_mount", d("index", 3)}},
         R"({"http_type":2,"result":"00000"})"},
        {"nas umount", msg(3, {{"index", 3}}), {{"/storage", S, "nas", "nas_umount", d("index", 3)}},
         R"({"http_type":3,"result":"00000"})"},
        {"lcd lock and brightness, locked",
         msg(4, {{"newstate", 1}, {"currentBrightness", 70}, {"lock", 1}}),
         {{"/system", S, "lcd", "set_lcd_info", {{"data", {{"lock_stat", 1}, {"lcd_bright", 70}}}}}},
         R"({"http_type":4,"lock_stat":1,"result":"00000"})"},
        {"lcd revolve", msg(4, {{"lcd_revolve_mode", 2}}),
         {{"/system", S, "lcd", "set_lcd_info", d("lcd_revolve_mode", {{"select_id", 2}})}},
         R"({"http_type":4,"result":"00000"})"},
        {"lcd both brightnesses", msg(4, {{"lcd_bright", 80}, {"sleep_bright", 20}}),
         {{"/system", S, "lcd", "set_lcd_info", {{"data", {{"lcd_bright", 80}, {"sleep_bright", 20}}}}}},
         R"({"http_type":4,"result":"00000","sleep_bright":1})"},
        {"lcd brightness alone", msg(4, {{"lcd_bright", 80}, {"new_index_edit", 4}}),
         {{"/system", S, "lcd", "set_lcd_info", d("lcd_bright", 80)}},
         R"({"http_type":4,"new_index_edit":4,"result":"00000"})"},
        {"lcd sleep and lock status", msg(4, {{"LCD_sleep", 1}, {"lock_status", 0}}),
         {{"/system", S, "lcd", "set_lcd_info", d("LCD_sleep", 1)},
          {"/system", S, "lcd", "set_lcd_info", d("lock_stat", 0)}},
         R"({"http_type":4,"result":"00000"})"},
        {"lcd nothing known", msg(4, {{"brightness", 1}}), {}, nullptr},
        {"screen sleep never answers", msg(5, {{"status", 1}}),
         {{"/system", S, "lcd", "screen_sleep_status", d("status", 1)}}, nullptr},
        {"tally switch", msg(6, {{"newstate", 1}}),
         {{"/system", S, "tally_led", "set_tally_led_switch", d("switch", 1)}},
         R"({"http_type":6,"result":"00000"})"},
        {"hdmi audio", msg(7, {{"newstate", 1}}),
         {{"/video", S, "hdmi", "set_output_info", d("audio_switch", 1)}}, R"({"http_type":7,"result":"00000"})"},
        {"audio switch", msg(8, {{"newstate", 1}}), {{"/audio", S, "audio_switch", "", top("switch", 1)}},
         R"({"http_type":8,"result":"00000"})"},
        {"srt local", msg(9, {{"newstate", 1}}), {{"/stream", S, "set_srt_local_switch", "", d("switch", 1)}},
         R"({"http_type":9,"result":"00000"})"},
        {"storage speed", msg(10, {{"storageId", 2}}),
         {{"/storage", S, "test_storage_speed", "", d("storage_id", 2)}},
         R"({"http_type":10,"result":"00000","storageId":2})"},
        {"ndi switch", msg(11, {{"newstate", 0}}), {{"/video", S, "ndi", "ndi_switch", d("switch", 0)}},
         R"({"http_type":11,"result":"00000"})"},
        {"decoder switch", msg(13, {{"newstate", 1}}), {}, R"({"http_type":13,"result":"00001"})"},
        {"decoder switch without key", msg(14, {}), {}, nullptr},
        {"publish switch", msg(15, {{"index", 1}, {"newSwitchState", 1}}),
         {{"/stream", S, "publish", "update_publish_switch", {{"data", {{"index", 1}, {"switch", 1}}}}}},
         R"({"http_type":15,"result":"00000"})"},
        {"layout switch", msg(16, {{"id", 4}, {"newSwitchState", 0}}),
         {{"/osd", S, "osd_layout", "set_layout_switch", {{"data", {{"id", 4}, {"switch", 0}}}}}},
         R"({"http_type":16,"result":"00000"})"},
        {"pull item", msg(17, {{"id", 1}, {"newSwitchState", 1}}), {}, R"({"http_type":17,"result":"00001"})"},
        {"uvc item", msg(19, {{"id", 1}}), {}, R"({"http_type":19,"result":"00001"})"},
        {"ndi source", msg(20, {{"name", "cam"}}), {}, R"({"http_type":20,"result":"00001"})"},
        {"task enable", msg(22, {{"index", "sdcard_0"}, {"enable", 1}}),
         {{"/record", S, "record", "set_task_enable", {{"data", {{"index", "sdcard_0"}, {"enable", 1}}}}}},
         R"({"http_type":22,"result":"00000"})"},
        {"task enable with an int index", msg(22, {{"index", 0}, {"enable", 1}}), {}, nullptr},
        {"language", msg(23, {{"index", 2}, {"new_index_edit", 2}}),
         {{"/system", S, "sys_attr", "set_sys_attr_info", d("language_id", 2)}},
         R"({"http_type":23,"new_index_edit":2,"result":"00000"})"},
        {"theme", msg(24, {{"index", 1}, {"new_index_edit", 2}}),
         {{"/system", S, "lcd", "set_lcd_theme", d("lcd_theme_id", 1)}},
         R"({"http_type":24,"index":1,"new_index_edit":2,"result":"00000"})"},
        {"theme without index", msg(24, ApiJson::object()), {}, nullptr},
        {"work mode", msg(25, {{"index", 1}}), {{"/system", S, "workmode", "change_workmode", d("workmode_id", 1)}},
         R"({"http_type":25,"result":"00000"})"},
        {"fan", msg(26, {{"newFanMode", 2}, {"new_index_edit", 2}}),
         {{"/system", S, "fan", "set_fan_mode", d("mode", 2)}},
         R"({"http_type":26,"new_index_edit":2,"result":"00000"})"},
        {"usb otg", msg(27, {{"index", 1}}), {{"/system", S, "usb_otg", "set_usb_otg_id", d("usb_otg_id", 1)}},
         R"({"http_type":27,"result":"00000"})"},
        {"ptz protocol", msg(28, {{"newProtocol", 1}, {"new_index_edit", 1}}),
         {{"/ptzctrl", G, "client", "get_client_info", {}},
          {"/ptzctrl", S, "client", "set_client_info", d("protocol", 1)}},
         R"({"http_type":28,"new_index_edit":1,"result":"00000"})",
         {{"/ptzctrl", "getinfo", "client", "get_client_info",
           ok_with({{"protocol_list", {{{"index", 0}}, {{"index", 1}}}}})}}},
        {"tally mode", msg(29, {{"index", 1}, {"currentTallyLight", 2}}),
         {{"/system", S, "tally_led", "set_tally_led_info", {{"data", {{"mode_id", 1}, {"color_id", 2}}}}}},
         R"({"http_type":29,"result":"00000"})"},
        {"hdmi format", msg(30, {{"format", "1080p50"}}),
         {{"/video", S, "hdmi", "set_output_info", d("format", "1080p50")}}, R"({"http_type":30,"result":"00000"})"},
        {"hdmi mode", msg(31, {{"vo_width", 1920}, {"vo_height", 1080}, {"mode", 1}}),
         {{"/video", S, "hdmi", "set_output_info",
           {{"data", {{"mode", 1}, {"recoder", 1}, {"vo_width", 1920}, {"vo_height", 1080}, {"format", "1080p60"}}}}}},
         R"({"http_type":31,"result":"00000"})"},
        {"audio input", msg(32, {{"index", 1}}),
         {{"/audio", S, "audio", "", {{"audio", {{"ai_type", {{"selected_id", 1}}}}}}}},
         R"({"http_type":32,"result":"00000"})"},
        {"storage path", msg(33, {{"storageId", 2}}),
         {{"/storage", S, "choose_storage_path", "", d("storage_id", 2)}}, R"({"http_type":33,"result":"00000"})"},
        {"ndi mode", msg(34, {{"backendModeId", 2}}),
         {{"/video", G, "ndi", "get_ndi_info", {}}, {"/video", S, "ndi", "set_ndi_info",
                                                     {{"data", {{"mode_id", 2}, {"switch", 1}}}}}},
         R"({"http_type":34,"result":"00000"})",
         {{"/video", "getinfo", "ndi", "get_ndi_info", ok_with({{"mode_id", 0}, {"switch", 1}})}}},
        {"volume", msg(35, {{"value", 40}}), {{"/audio", S, "audio", "", {{"audio", {{"volume", 40}}}}}},
         R"({"http_type":35,"result":"00000"})"},
        {"ao volume", msg(36, {{"value", 30}}), {{"/audio", S, "set_ao_volume", "", {{"audio", {{"ao_volume", 30}}}}}},
         R"({"http_type":36,"result":"00000"})"},
        {"power off without data", msg(37), {{"/system", S, "syscontrol", "power_off", {}}},
         R"({"http_type":37,"result":"00000"})"},
        {"power on", msg(38), {{"/system", S, "syscontrol", "power_on", {}}}, R"({"http_type":38,"result":"00000"})"},
        {"reboot", msg(39), {{"/system", S, "syscontrol", "set_reboot_info", d("command", "reboot")}},
         R"({"http_type":39,"result":"00000"})"},
        {"reset", msg(40), {{"/system", S, "syscontrol", "set_reset_info", d("command", "reset")}},
         R"({"http_type":40,"result":"00000"})"},
        {"shutdown", msg(41), {{"/system", S, "syscontrol", "Shutdown", {}}}, R"({"http_type":41,"result":"00000"})"},
        {"code 42 is not in the table", msg(42, {{"newstate", 1}}), {}, nullptr},
        {"loop out", msg(44, {{"loop_out_switch", 1}}),
         {{"/video", S, "hdmi", "set_output_info", d("loop_out_switch", 1)}}, R"({"http_type":44,"result":"00000"})"},
        {"focus mode, unlocked", msg(47, {{"focus_mode", 2}}),
         {{"/ptz", G, "ptz", "get_af_lock_status", {}}, {"/ptz", S, "ptz", "set_focus_mode", d("focusmode", 2)}},
         R"({"http_type":47,"result":"00000"})",
         {{"/ptz", "getinfo", "ptz", "get_af_lock_status", ok_with({{"af_lock_status", 0}})}}},
        {"focus mode while the AF lock is on only unlocks", msg(47, {{"focus_mode", 2}}),
         {{"/ptz", G, "ptz", "get_af_lock_status", {}},
          {"/ptz", S, "ptz", "set_af_lock_status", d("af_lock_status", 0)}},
         R"({"http_type":47,"result":"00000"})",
         {{"/ptz", "getinfo", "ptz", "get_af_lock_status", ok_with({{"af_lock_status", 1}})}}},
        {"af lock", msg(48, {{"focus_mode", "any"}}),
         {{"/ptz", S, "ptz", "set_af_lock_status", d("af_lock_status", 1)}}, R"({"http_type":48,"result":"00000"})"},
        {"ptz control", msg(49, {{"type", 7}}), {{"/ptz", S, "ptz", "control", {{"opid", 7}, {"data", nullptr}}}},
         R"({"http_type":49,"result":"00000"})"},
        {"preset call", msg(52, {{"id", 3}, {"type", 9}}),
         {{"/ptz", S, "ptz", "control", {{"opid", 9}, {"data", {{"id", 3}}}}}}, R"({"http_type":52,"result":"00000"})"},
        {"step style 5 wraps to 0", msg(53, {{"id", 7}}),
         {{"/camera", G, "camera", "get_style_info", {}}, {"/camera", S, "camera", "set_style_info", {}}},
         R"({"http_type":53,"result":"00000"})",
         {{"/camera", "getinfo", "camera", "get_style_info", ok_with({{"selected_id", 5}})}}},
        {"step bias 3 wraps to -3", msg(53, {{"id", 1}}),
         {{"/camera", G, "camera", "get_exposure_info", {}},
          {"/camera", S, "camera", "set_exposure_info", d("bias", -3)}},
         R"({"http_type":53,"result":"00000"})",
         {{"/camera", "getinfo", "camera", "get_exposure_info", ok_with(exposure)}}},
        {"step exposure mode while the AE lock is on only unlocks", msg(53, {{"id", 0}}),
         {{"/camera", G, "camera", "get_ae_lock_status", {}},
          {"/camera", S, "camera", "set_ae_lock_status", d("ae_lock_status", 0)}},
         R"({"http_type":53,"result":"00000"})",
         {{"/camera", "getinfo", "camera", "get_ae_lock_status", ok_with({{"ae_lock_status", 1}})}}},
        {"step exposure mode 1 wraps to 0 on product 2", msg(53, {{"id", 0}, {"product_id", 2}}),
         {{"/camera", G, "camera", "get_ae_lock_status", {}},
          {"/camera", G, "camera", "get_exposure_info", {}},
          {"/camera", S, "camera", "set_exposure_info", d("mode", {{"selected_id", 0}})}},
         R"({"http_type":53,"result":"00000"})",
         {{"/camera", "getinfo", "camera", "get_ae_lock_status", ok_with({{"ae_lock_status", 0}})},
          {"/camera", "getinfo", "camera", "get_exposure_info", ok_with({{"mode", {{"selected_id", 1}}}})}}},
        {"step zoom speed 10 wraps to 1", msg(53, {{"id", 4}}),
         {{"/ptz", G, "ptz", "get_ptz_speed", {}}, {"/ptz", S, "ptz", "set_ptz_speed", {}}},
         R"({"http_type":53,"result":"00000"})",
         {{"/ptz", "getinfo", "ptz", "get_ptz_speed", ok_with({{"pan", 3}, {"tilt", 4}, {"zoom", 10}, {"focus", 5}})}}},
        {"step with an unknown id", msg(53, {{"id", 9}}), {}, R"({"http_type":53,"result":"00001"})"},
        {"ae lock", msg(54, {{"id", 0}}), {{"/camera", S, "camera", "set_ae_lock_status", d("ae_lock_status", 1)}},
         R"({"http_type":54,"result":"00000"})"},
        {"ae lock of another id", msg(54, {{"id", 1}}), {}, R"({"http_type":54,"result":"00001"})"},
        {"slave mode on", msg(55, {{"Discoverable", 0}}), {{"/bluetooth", S, "bluetooth", "open_slave_mode", {}}},
         R"({"http_type":55,"result":"00000"})"},
        {"discoverable 2", msg(55, {{"Discoverable", 2}}), {}, R"({"http_type":55,"result":"00001"})"},
        {"bluetooth power", msg(56, {{"newstate", 1}}), {{"/bluetooth", S, "bluetooth", "enable", d("power", 1)}},
         R"({"http_type":56,"result":"00000"})"},
        {"auto pair", msg(57), {{"/bluetooth", S, "bluetooth", "auto_pair_open", {}}},
         R"({"http_type":57,"result":"00000"})"},
        {"bt connect", msg(59, {{"address", "AA:BB"}}), {{"/bluetooth", S, "bluetooth", "connect", d("addr", "AA:BB")}},
         R"({"http_type":59,"result":"00000"})"},
        {"bt remove", msg(61, {{"address", "AA:BB"}}), {{"/bluetooth", S, "bluetooth", "remove", d("addr", "AA:BB")}},
         R"({"http_type":61,"result":"00000"})"},
        {"main encoder codec", msg(62, {{"codec", 1}, {"width", 0}, {"height", 0}, {"resolution_mode", 0}, {"mode", 0}}),
         {{"/video", G, "all", "", {}}, {"/video", S, "venc", "", {}}}, R"({"http_type":62,"result":"00000"})",
         {{"/video", "getinfo", "all", "",
           ApiJson{{"rsp", "succeed"}, {"status", "00000"}, {"all", {{"venc", {{{"venc_chnid", 0}}}}}},
                   {"data", {{"all", {{"venc", {{{"venc_chnid", 0}}}}}}}}}.dump()}}},
        {"main encoder without keys", msg(62, {{"codec", 1}}), {}, R"({"http_type":62,"result":"00001"})"},
        {"video quality", msg(63, {{"quality", 2}}),
         {{"/video", S, "med_venc", "set_video_quality", d("video_quality", 2)}},
         R"({"http_type":63,"result":"00000"})"},
        {"task settings", msg(66, {{"index", "sdcard_0"}, {"limit_type", 1}}),
         {{"/record", S, "record", "set_task_info", {{"data", {{"index", "sdcard_0"}, {"limit_type", 1}}}}}},
         R"({"http_type":66,"result":"00000"})"},
        {"format", msg(69, {{"storageId", 1}, {"format_type", 0}}),
         {{"/storage", S, "storage_formatting", "", {{"data", {{"storage_id", 1}, {"format_type", 0}}}}}},
         R"({"http_type":69,"result":"00000"})"},
        {"umount", msg(70, {{"storageId", 1}}), {{"/storage", S, "umount_storage", "", top("storage_id", 1)}},
         R"({"http_type":70,"result":"00000"})"},
        {"audio codec", msg(71, {{"codec_id", 1}}),
         {{"/audio", S, "audio", "", {{"audio", {{"codec", {{"selected_id", 1}}}}}}}},
         R"({"http_type":71,"result":"00000"})"},
        {"edid", msg(72, {{"edid_mode", 1}}),
         {{"/video", S, "hdmi", "set_input_info", d("gsv2001", {{"edid_mode", 1}})}},
         R"({"http_type":72,"result":"00000"})"},
        {"cvbs input", msg(73, {{"input_source", 1}}),
         {{"/video", S, "hdmi_cvbs", "set_hdmi_cvbs_input", {{"data", {{"input_source", 1}}}}}},
         R"({"http_type":73,"result":"00000"})"},
        {"cvbs resolution", msg(75, {{"cvbs_resolution", "PAL"}}),
         {{"/video", S, "hdmi_cvbs", "set_hdmi_cvbs_input", {{"data", {{"cvbs_resolution", "PAL"}}}}}},
         R"({"http_type":75,"result":"00000"})"},
        {"scheduled task", msg(76, {{"enable", 1}, {"start", "08:00"}}),
         {{"/record", S, "record", "change_ScheduledTask", {{"data", {{"enable", 1}, {"start", "08:00"}}}}}},
         R"({"http_type":76,"result":"00000"})"},
        {"time format", msg(77, {{"format", 1}}), {{"/system", S, "systime", "set_time_format", d("time_format", 1)}},
         R"({"http_type":77,"result":"00000"})"},
        {"time zone", msg(79, {{"time_zone_id", "Europe/Paris"}}),
         {{"/system", S, "systime", "set_systime_zone", d("time_zone_id", "Europe/Paris")}},
         R"({"http_type":79,"result":"00000"})"},
        {"media open", msg(81, {{"file_path", "/mnt/sd/a.mp4"}}),
         {{"/mediaplayer", S, "mediaplayer", "media_open", d("path", "/mnt/sd/a.mp4")}},
         R"({"file_path":"/mnt/sd/a.mp4","http_type":81,"result":"00000"})"},
        {"work mode with a file", msg(82, {{"workmode_id", 2}, {"file_path", "/mnt/sd/a.mp4"}}),
         {{"/system", S, "workmode", "change_workmode", d("workmode_id", 2)}},
         R"({"file_path":"/mnt/sd/a.mp4","http_type":82,"result":"00000","workmode_id":2})"},
        {"work mode without a file", msg(82, {{"workmode_id", 2}}),
         {{"/system", S, "workmode", "change_workmode", d("workmode_id", 2)}},
         R"({"http_type":82,"result":"00000","workmode_id":2})"},
        {"dhcp", msg(83, {{"dhcp_switch", 1}}),
         {{"/network", G, "lan", "get_lan_info", {}},
          {"/network", S, "lan", "set_lan_info", {{"data", {{"ip_dhcp_switch", 1}, {"ip", "10.0.0.2"}}}}}},
         R"({"http_type":83,"result":"00000"})",
         {{"/network", "getinfo", "lan", "get_lan_info", ok_with({{"ip_dhcp_switch", 0}, {"ip", "10.0.0.2"}})}}},
        {"dhcp without key", msg(83), {}, R"({"http_type":83,"result":"00001"})"},
        {"media close", msg(84), {{"/mediaplayer", S, "mediaplayer", "media_close", {}}},
         R"({"http_type":84,"result":"00000"})"},
        {"media pause", msg(85), {{"/mediaplayer", S, "mediaplayer", "media_pause", {}}},
         R"({"http_type":85,"result":"00000"})"},
        {"media resume", msg(86), {{"/mediaplayer", S, "mediaplayer", "media_resume", {}}},
         R"({"http_type":86,"result":"00000"})"},
        {"hdmi output", msg(88, {{"hdmi_output_switch", 0}}),
         {{"/video", S, "hdmi", "set_output_info", d("hdmi_output_switch", 0)}}, R"({"http_type":88,"result":"00000"})"},
        {"sleep mode", msg(89, {{"lowpower_sleep_mode", 1}}),
         {{"/system", S, "lowpower_sleep_mode", "set_lowpower_sleep_mode", d("lowpower_sleep_mode", 1)}},
         R"({"http_type":89,"result":"00000"})"},
        {"low power", msg(90, {{"lowpower_mode", 1}, {"new_index_edit", 1}}),
         {{"/system", S, "syscontrol", "set_lowpower_info", d("lowpower_mode", 1)}},
         R"({"http_type":90,"new_index_edit":1,"result":"00000"})"},
        {"photo", msg(91, {{"num", 3}}), {{"/snapshot", "takephoto", "", "", top("num", 3)}},
         R"({"http_type":91,"result":"00000"})"},
        {"first use", msg(92), {{"/hardware", S, "set_first_use", "", d("ui_first_use_flag", 1)}},
         R"({"http_type":92,"result":"00000"})"},
        {"a data value of the wrong type", msg(0, {{"newstate", "1"}}), {}, nullptr},
        {"data that is no object", msg(24, ApiJson::array({1})), {}, nullptr},
        {"no http_type", ApiJson{{"data", {{"newstate", 1}}}}, {}, nullptr},
        {"a code past the table", msg(94), {}, nullptr},
    };
    for (const CodeCase &c : cases) {
        SCOPED_TRACE(c.name);
        ui::FakeApi &api = serve(c.rows);
        check(*this, run(c.message), api, c);
    }
}

TEST_F(QueueTest, DaemonStatusAndUnreachableDaemonAreTheResult) {
    serve({}, R"({"rsp":"error","status":"00005"})");
    EXPECT_EQ(run(msg(26, {{"newFanMode", 1}})), std::vector<std::string>{R"({"http_type":26,"result":"00005"})"});
    // Nothing listens on the port any more.
    api_->stop();
    EXPECT_EQ(run(msg(26, {{"newFanMode", 1}})), std::vector<std::string>{R"({"http_type":26,"result":"00001"})"});
}

TEST_F(QueueTest, MessagesQueuedTogetherAnswerInOrder) {
    ui::FakeApi &api = serve({});
    set_->enqueue(msg(24, {{"index", 1}}));
    set_->enqueue(msg(42));
    set_->enqueue(msg(26, {{"newFanMode", 2}}));
    set_->enqueue(msg(37));
    const std::vector<std::string> got = results_->wait(3);
    EXPECT_EQ(got, (std::vector<std::string>{R"({"http_type":24,"index":1,"result":"00000"})",
                                             R"({"http_type":26,"result":"00000"})",
                                             R"({"http_type":37,"result":"00000"})"}));
    const auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].opt, "set_lcd_theme");
    EXPECT_EQ(reqs[1].opt, "set_fan_mode");
    EXPECT_EQ(reqs[2].opt, "power_off");
}

// Producers on several threads at once: every message is answered once,
// and each producer's messages in the order it queued them.
TEST_F(QueueTest, ProducersOnSeveralThreadsKeepTheirOrder) {
    serve({});
    constexpr int kThreads = 4, kEach = 40;
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([this, t] {
            for (int i = 0; i < kEach; ++i)
                set_->enqueue(msg(24, {{"index", t * 1000 + i}}));
        });
    for (std::thread &p : producers)
        p.join();
    const std::vector<std::string> got = results_->wait(kThreads * kEach, 60000);
    ASSERT_EQ(got.size(), static_cast<size_t>(kThreads * kEach));
    std::vector<int> next(kThreads, 0);
    for (const std::string &text : got) {
        const int index = ApiJson::parse(text)["index"].get<int>();
        ASSERT_LT(index / 1000, kThreads) << text;
        EXPECT_EQ(index % 1000, next[index / 1000]++) << text;
    }
}

// The queue dropped while its worker waits for an answer: the destructor
// waits for the worker, which emits nothing for the gone object.
TEST_F(QueueTest, DroppedWhileARequestIsInFlightEmitsNothing) {
    ui::FakeApi &api = serve({{"/system", "setinfo", "fan", "set_fan_mode", kOk, ui::FakeApi::kDelay, 300}});
    set_->enqueue(msg(26, {{"newFanMode", 1}}));
    ASSERT_TRUE(api.wait_for("/system", "set_fan_mode", 5000));
    set_.reset();
    EXPECT_TRUE(results_->wait(1, 0).empty());
    // A new instance drains the queue again.
    set_ = std::make_unique<Http_com_set>();
    results_ = std::make_unique<Results>(*set_);
    EXPECT_TRUE(run(msg(42)).empty());
}

// A Wi-Fi command as the Wi-Fi control builds it.
ApiJson wifi(const std::string &opt, long long expires, const std::string &port, const ApiJson &data = nullptr) {
    ApiJson m{{"http_type", 93},      {"opt", opt},       {"port", port}, {"request_id", "r7"},
              {"origin", "wifi_ui"}, {"expires_at_ms", std::to_string(expires)}};
    if (!data.is_null())
        m["data"] = data;
    return m;
}

long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

TEST_F(QueueTest, WifiCommandsAnswerWithOriginAndRequestId) {
    const std::string secret = "s3cr3t-Pass";
    ui::FakeApi &api = serve({{"/network", "setinfo", "wifi", "wifi_connect",
                               R"({"rsp":"succeed","status":"00000","data":{"status":4}})"}});
    const std::string port = std::to_string(api.port());
    const long long later = now_ms() + 60000;
    const ApiJson join = {{"ssid", "Office;1"}, {"psk", secret}};

    // Standard error and output while the commands run, for the pass phrase.
    fflush(stdout);
    fflush(stderr);
    char path[] = "/tmp/lcdqueue-logXXXXXX";
    const int log = mkstemp(path);
    ASSERT_GE(log, 0);
    const int out = dup(1), err = dup(2);
    dup2(log, 1);
    dup2(log, 2);

    struct Case {
        const char *name;
        ApiJson message;
        const char *result;
        int sent;
    };
    const Case cases[] = {
        {"connect", wifi("wifi_connect", later, port, join), R"({"http_type":93,"origin":"wifi_ui","request_id":"r7","result":"00000"})", 1},
        {"expired", wifi("wifi_connect", now_ms() - 1, port, join),
         R"({"http_type":93,"origin":"wifi_ui","request_id":"r7","result":"wifi_command_expired"})", 0},
        {"no expiry", ApiJson{{"http_type", 93}, {"opt", "wifi_clear"}, {"port", port}},
         R"({"http_type":93,"origin":"wifi_ui","request_id":"","result":"wifi_command_expired"})", 0},
        {"expiry no number", ApiJson{{"http_type", 93}, {"opt", "wifi_clear"}, {"port", port}, {"expires_at_ms", "soon"}},
         R"({"http_type":93,"origin":"wifi_ui","request_id":"","result":"wifi_command_expired"})", 0},
        {"unknown opt", wifi("wifi_scan", later, port), R"({"http_type":93,"origin":"wifi_ui","request_id":"r7","result":"00001"})", 0},
        {"port 0", wifi("wifi_connect", later, "0", join),
         R"({"http_type":93,"origin":"wifi_ui","request_id":"r7","result":"wifi_invalid_port"})", 0},
        {"port 70000", wifi("wifi_switch", later, "70000", {{"switch", 1}}),
         R"({"http_type":93,"origin":"wifi_ui","request_id":"r7","result":"wifi_invalid_port"})", 0},
        {"switch", wifi("wifi_switch", later, port, {{"switch", 0}}),
         R"({"http_type":93,"origin":"wifi_ui","request_id":"r7","result":"00000"})", 1},
    };
    std::vector<std::string> texts;
    size_t before = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> got = run(c.message);
        texts.insert(texts.end(), got.begin(), got.end());
        EXPECT_EQ(got, std::vector<std::string>{c.result});
        EXPECT_EQ(api.requests().size(), before + c.sent);
        before = api.requests().size();
    }
    fflush(stdout);
    fflush(stderr);
    dup2(out, 1);
    dup2(err, 2);
    close(out);
    close(err);

    // The connect went with its data as it was queued.
    const auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].path, "/network");
    EXPECT_EQ(reqs[0].query, "option=setinfo&login_check_flag=1");
    EXPECT_EQ(ApiJson::parse(reqs[0].body), ApiJson::parse(
                                  R"({"group":"wifi","opt":"wifi_connect","data":{"ssid":"Office;1","psk":"s3cr3t-Pass"}})"));
    EXPECT_EQ(ApiJson::parse(reqs[1].body)["data"], ApiJson::parse(R"({"switch":0})"));

    // The pass phrase is in no result text and in no log line.
    for (const std::string &t : texts)
        EXPECT_EQ(t.find(secret), std::string::npos) << t;
    std::string logged;
    char buf[4096];
    lseek(log, 0, SEEK_SET);
    for (ssize_t n; (n = read(log, buf, sizeof buf)) > 0;)
        logged.append(buf, static_cast<size_t>(n));
    close(log);
    unlink(path);
    EXPECT_EQ(logged.find(secret), std::string::npos) << logged;
}

TEST_F(QueueTest, WifiCommandTransportAndReplyFaults) {
    const long long later = now_ms() + 60000;
    struct Case {
        ui::FakeApi::Fault fault;
        const char *body;
        const char *result;
    } cases[] = {
        {ui::FakeApi::kServerError, "", "wifi_transport_error"},
        {ui::FakeApi::kClose, "", "wifi_transport_error"},
        {ui::FakeApi::kNotJson, "", "wifi_response_error"},
        {ui::FakeApi::kAnswer, R"({"rsp":"succeed","status":3})", "00001"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.result);
        ui::FakeApi &api = serve({{"/network", "setinfo", "wifi", "", c.body, c.fault}});
        const auto got = run(wifi("wifi_clear", later, std::to_string(api.port())));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(ApiJson::parse(got[0])["result"], c.result);
    }
}

TEST_F(QueueTest, LcdLogGoesAtOnceWithTheLineAtTheTop) {
    ui::FakeApi &api = serve({});
    const ApiJson reply = set_->api_set_lcd_log("screen saver on");
    EXPECT_EQ(reply["status"], "00000");
    const auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].path, "/system");
    EXPECT_EQ(reqs[0].option, "setinfo");
    EXPECT_EQ(ApiJson::parse(reqs[0].body), ApiJson::parse(R"({"group":"lcd","opt":"set_lcd_log","log":"screen saver on"})"));
    // No result text: the queue's next answer is the marker's.
    EXPECT_TRUE(run(msg(42)).empty());
}

// lcdpanel keeps its queue for the whole run and ends while the worker
// waits or works: the queue, its lock and its wake-up outlive the worker,
// so the end races nothing (a sanitizer report fails the child's exit).
TEST(QueueExit, ProgramEndsWhileTheWorkerRuns) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            Http_com_set *kept = new Http_com_set;
            for (int i = 0; i < 3; ++i)
                kept->enqueue(msg(21));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
