// The video, audio, system, network, bluetooth, scheduled-record, storage
// and stream requests against the fake API: what each sends, its defaults
// and what it writes into the screens and the window's state.
#include "data_deck.h"

#include "hostroot.h"
#include "form.h"

#include <QLabel>
#include <QTableWidget>
#include <QUrl>
#include <QUrlQuery>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

using namespace td_data;

// A well-formed refusal: it parses as JSON, but its status is not "00000" and its rsp is not
// "succeed". Tests use it beside "{}" and broken bodies because a call may treat a refusal and a
// missing reply differently.
const char kRefused[] = R"({"rsp":"param group not support !!!","status":"00003"})";

class VideoCalls : public DataTest {};

TEST_F(VideoCalls, NdiCountsAsOnOnlyWithTheSwitchOnAndAModeOtherThan4) {
    // Mode 4 reads as off even with the switch at 1, and a reply without the switch reads as off
    // too. The last row sends the switch as the string "1" and no mode_id, and still has to give 0
    // rather than fail on the type.
    struct Case {
        std::string reply;
        int on;
    } cases[] = {
        {ok_data({{"switch", 1}, {"mode_id", 4}}), 0}, {ok_data({{"switch", 1}, {"mode_id", 0}}), 1},
        {ok_data({{"mode_id", 0}}), 0},                {kRefused, 0},
        {"{}", 0},                                     {ok_data({{"switch", "1"}}), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        // Scripts the fake API before the call under test: path, option, group and opt of the
        // request, then the reply to give. The script has to be in place first, since the call
        // sends its request at once.
        deck().use({{"/video", "getinfo", "ndi", "get_ndi_info", c.reply}});
        EXPECT_EQ(w().get_ndi_info(), c.on);
    }
}

TEST_F(VideoCalls, TheEncoderChangeTouchesChannelZeroAlone) {
    // Two encoder channels with different sizes, so a change that lands on the wrong channel
    // shows. The whole object goes to set_venc_info, which sends the venc array back with channel
    // 0 edited.
    const Json settings = {{"all",
                            {{"venc",
                              {{{"venc_chnid", 0}, {"codec", {{"selected_id", 0}}}, {"width", 1920}, {"height", 1080},
                                {"mode", 0}},
                               {{"venc_chnid", 1}, {"codec", {{"selected_id", 0}}}, {"width", 640}, {"height", 360},
                                {"mode", 0}}}}}}};
    // The item argument decides which of the other arguments count. Item 0 writes the codec alone,
    // and the zero width and height do not reach the body. Item 1 writes the resolution and adds
    // "recoder": 1. With mode 1 the passed 1 x 1 is dropped and 1920 x 1080 stays; with mode 0 the
    // passed 1280 x 720 replaces it.
    struct Case {
        const char *name;
        int codec, width, height, mode, item;
        Json ch0;
    } cases[] = {
        {"codec", 1, 0, 0, 0, 0,
         {{"venc_chnid", 0}, {"codec", {{"selected_id", 1}}}, {"width", 1920}, {"height", 1080}, {"mode", 0}}},
        {"resolution by mode", 0, 1, 1, 1, 1,
         {{"venc_chnid", 0},
          {"codec", {{"selected_id", 0}}},
          {"width", 1920},
          {"height", 1080},
          {"mode", 1},
          {"recoder", 1}}},
        {"resolution by size", 0, 1280, 720, 0, 1,
         {{"venc_chnid", 0},
          {"codec", {{"selected_id", 0}}},
          {"width", 1280},
          {"height", 720},
          {"mode", 0},
          {"recoder", 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // use() gives back the sequence number from which later requests count. Passing it on to
        // sent() keeps the requests of earlier cases out of this case's count.
        const int from = deck().use({{"/video", "setinfo", "venc", "", kOk}});
        Json reply = w().set_venc_info(settings, c.codec, c.width, c.height, c.mode, c.item);
        EXPECT_EQ(reply["status"], "00000");
        auto sent = deck().sent("venc", from);
        // An ASSERT and not an EXPECT, because the lines below index sent[0] and must not run on
        // an empty list.
        ASSERT_EQ(sent.size(), 1u);
        Json body = sent[0].json();
        EXPECT_EQ(body["venc"][0], c.ch0);
        // Channel 1 is compared with the input settings, so it has to travel along unchanged;
        // leaving it out of the body fails here too.
        EXPECT_EQ(body["venc"][1], settings["all"]["venc"][1]);
        // A compact dump has no raw line feed, since JSON escapes those inside strings. Finding
        // one therefore proves that the body was dumped with an indent.
        EXPECT_NE(sent[0].body.find('\n'), std::string::npos) << "the body goes indented";
    }
    // A channel-0 codec that is no object stays as it came.
    Json odd = settings;
    // Indexing a number by a key throws in nlohmann's library, so the codec has to be checked for
    // being an object before selected_id is set. The request still goes out, with the 3 as it was.
    odd["all"]["venc"][0]["codec"] = 3;
    int from = deck().use({{"/video", "setinfo", "venc", "", kOk}});
    w().set_venc_info(odd, 1, 0, 0, 0, 0);
    auto odd_sent = deck().sent("venc", from);
    ASSERT_EQ(odd_sent.size(), 1u);
    EXPECT_EQ(odd_sent[0].json()["venc"][0]["codec"], 3);
    // Settings without a venc list: null, an empty object, and an "all" with nothing in it. Each
    // has to give a null reply and send nothing, rather than build a body from nothing.
    for (const Json &bad : {Json(), Json::object(), Json{{"all", Json::object()}}}) {
        // seq() takes the mark without scripting a reply, which suits a call that must not send at
        // all.
        const int from = deck().seq();
        EXPECT_TRUE(w().set_venc_info(bad, 1, 0, 0, 0, 0).is_null());
        EXPECT_TRUE(deck().sent("venc", from).empty());
    }
}

TEST_F(VideoCalls, TheResolutionPickerFollowsTheInputAndItsTable) {
    // The expected rectangles are in the window's grid units. One row takes 4 v around a middle at
    // 40 v: three rows give a height of 12 v and a top of 40 - 6 = 34 v, one row gives 4 v and 38
    // v. Six rows keep the top of that rule, 40 - 12 = 28 v, but have a height of 30 v.
    const int u = w().unit_h, v = w().unit_v;
    // The input's desc is the key into these tables. "three" stands in both with different rows,
    // so the result tells which table was read: three rows ending in "c" from "Recode", or the
    // single "x" from "Recode cvgs" when cvbs_flag is 1.
    w().lang["Resolution choose"]["Recode"]["six"] = {"a", "b", "c", "d", "e", "f"};
    w().lang["Resolution choose"]["Recode"]["three"] = {"a", "b", "c"};
    w().lang["Resolution choose"]["Recode cvgs"]["three"] = {"x"};
    struct Case {
        const char *name, *desc;
        int origin, cvbs;
        // row_max is the index of the last row that can be chosen, so normally rows - 1. An
        // unknown input still shows one row, but that row is only a notice and row_max is -1.
        int rows, row_max;
        QRect widget; // empty: unchanged
        const char *last;
    } cases[] = {
        {"three rows", "three", 0, 0, 3, 2, QRect(30 * u, 34 * v, 21 * u, 12 * v), "c"},
        {"six rows: the fixed window", "six", 0, 0, 6, 5, QRect(30 * u, 28 * v, 21 * u, 30 * v), "f"},
        {"cvbs table", "three", 0, 1, 1, 0, QRect(30 * u, 38 * v, 21 * u, 4 * v), "x"},
        {"unknown input: no signal row", "nothing", 0, 0, 1, -1, QRect(30 * u, 38 * v, 21 * u, 4 * v), nullptr},
        {"cvbs flag 2: picker unchanged", "three", 0, 2, 1, -1, QRect(), nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        deck().use({{"/video", "getinfo", "hdmi", "get_input_info", ok_data({{"desc", c.desc}})}});
        w().resolution_origin = c.origin;
        w().cvbs_flag = c.cvbs;
        // Taken before the call, because the flag 2 case has no rectangle of its own and is
        // compared with what the previous case left in the picker.
        const QRect before = w().ui->Resolution_widget->geometry();
        const int rows_before = w().ui->Resolution_list->rowCount();
        w().get_input_text();
        // Checked ahead of the early continue, so it also holds for the case that leaves the
        // picker alone: there res_row_max is still expected to be -1.
        EXPECT_EQ(w().res_row_max, c.row_max);
        if (c.widget.isEmpty()) {
            EXPECT_EQ(w().ui->Resolution_widget->geometry(), before);
            EXPECT_EQ(w().ui->Resolution_list->rowCount(), rows_before);
            continue;
        }
        EXPECT_EQ(w().ui->Resolution_widget->geometry(), c.widget);
        EXPECT_EQ(w().ui->Resolution_list->size(), c.widget.size());
        ASSERT_EQ(w().ui->Resolution_list->rowCount(), c.rows);
        QTableWidgetItem *item = w().ui->Resolution_list->item(c.rows - 1, 0);
        // item() gives null for a cell that was never filled, and the next lines dereference it.
        ASSERT_TRUE(item);
        // A null last in the table stands for the translated notice, which is looked up here in
        // the window's current language.
        EXPECT_EQ(item->text(), c.last ? QString(c.last) : w().text("Video", "No signal source"));
        EXPECT_EQ(item->textAlignment(), int(Qt::AlignCenter));
    }
    w().cvbs_flag = 0;
}

// Every input vidcore names, fractional rates among them, gives both
// pickers more than one row (the language file's tables, not the test's).
TEST_F(VideoCalls, EveryReportedInputHasItsResolutions) {
    struct Case {
        // The same input has two row counts, because resolution_origin picks the table: 1 the
        // output resolutions, 0 the recording ones. For 2160p30 that is 4 against 3.
        const char *desc;
        int output_rows, recode_rows;
    } cases[] = {
        {"2160p30", 4, 3},     {"2160p29.97", 4, 3},   {"2160p23.976", 4, 3}, {"1080p60", 3, 3},
        {"1080p59.94", 3, 3},  {"1080p29.97", 3, 3},   {"1080p23.976", 3, 3}, {"1080p119.88", 3, 3},
        {"1080i59.94", 3, 3},  {"1080i50", 3, 3},      {"720p59.94", 2, 2},   {"720p29.97", 2, 2},
        {"720p25", 2, 2},      {"720p100", 2, 2},
    };
    for (const Case &c : cases)
        for (int origin : {1, 0}) {
            SCOPED_TRACE(std::string(c.desc) + (origin ? " output" : " recording"));
            deck().use({{"/video", "getinfo", "hdmi", "get_input_info", ok_data({{"hdmi_signal", 1}, {"desc", c.desc}})}});
            w().resolution_origin = origin;
            w().cvbs_flag = 0;
            w().get_input_text();
            // res_row_max is an index, so one is added to get the count: 4 output rows for 2160p30
            // mean a res_row_max of 3.
            EXPECT_EQ(w().res_row_max + 1, origin ? c.output_rows : c.recode_rows);
        }
    // With the cvbs flag at 1 an analogue input has a single choice. Its only row is row 0, so
    // res_row_max is 0, which differs from the -1 of an input without a table.
    deck().use({{"/video", "getinfo", "hdmi", "get_input_info", ok_data({{"hdmi_signal", 1}, {"desc", "480i59.94"}})}});
    w().resolution_origin = 0;
    w().cvbs_flag = 1;
    w().get_input_text();
    EXPECT_EQ(w().res_row_max, 0);
    EXPECT_EQ(w().ui->Resolution_list->item(0, 0)->text(), "720x480");
    w().cvbs_flag = 0;
}

TEST_F(VideoCalls, OutputFormatHdcpAndCvbsKeepWhatTheyLastRead) {
    // The output format always goes as 1080p60 and marks the change once
    // accepted.
    int from = deck().use({{"/video", "setinfo", "hdmi", "set_output_info", kOk}});
    // Cleared first, so that the 1 expected below can only come from this accepted request.
    w().output_change_pending = 0;
    w().set_output_format(0, 1280, 720);
    auto sent = deck().sent("set_output_info", from);
    ASSERT_EQ(sent.size(), 1u);
    // Compares the dumped text and not the parsed object, so the order of the members is checked
    // as well. The 1280 x 720 of the call arrives in vo_width and vo_height while the format stays
    // 1080p60.
    EXPECT_EQ(sent[0].json()["data"].dump(),
              R"({"mode":0,"recoder":1,"vo_width":1280,"vo_height":720,"format":"1080p60"})");
    EXPECT_EQ(w().output_change_pending, 1);
    // The same request, now refused: the pending mark has to stay at 0, because it follows the
    // device's answer and not the call.
    deck().use({{"/video", "setinfo", "hdmi", "set_output_info", kRefused}});
    w().output_change_pending = 0;
    w().set_output_format(1, 0, 0);
    EXPECT_EQ(w().output_change_pending, 0);

    // The result of get_hdcp_enable and the value the window keeps are listed apart because they
    // can differ. An empty object returns 0 but leaves hdcp_enabled at 1, while a refusal or a
    // reply without the member returns the kept 1.
    struct Case {
        std::string hdcp_reply, cvbs_reply;
        int hdcp_result, hdcp_kept, cvbs_kept;
    } cases[] = {
        {ok_data({{"hdcp_enabled", 1}}), ok_data({{"cvbs_flag", 1}}), 1, 1, 1},
        {kRefused, kRefused, 1, 1, 1},
        {"{}", "{}", 0, 1, 1},
        {ok_data(Json::object()), ok_data({{"cvbs_flag", "0"}}), 1, 1, 1},
        {ok_data({{"hdcp_enabled", 0}}), ok_data({{"cvbs_flag", 0}}), 0, 0, 0},
    };
    // The rows build on one another. Starting from 0, the first row raises both values to 1, the
    // next three must leave them there, and the last brings them back to 0 with a proper reply.
    // Reordering the rows changes what they prove.
    w().hdcp_enabled = 0;
    w().cvbs_flag = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hdcp_reply + " " + c.cvbs_reply);
        from = deck().use({{"/hardware", "getinfo", "get_hdcp_enable", "", c.hdcp_reply},
                           {"/video", "getinfo", "get_cbvs_flag", "", c.cvbs_reply}});
        EXPECT_EQ(w().get_hdcp_enable(), c.hdcp_result);
        EXPECT_EQ(w().hdcp_enabled, c.hdcp_kept);
        w().get_cbvs_flag();
        // A cvbs_flag sent as the string "0" is not taken as a number, so the fourth row still
        // expects the earlier 1.
        EXPECT_EQ(w().cvbs_flag, c.cvbs_kept);
        auto cbvs = deck().sent("get_cbvs_flag", from);
        ASSERT_EQ(cbvs.size(), 1u);
        // The body holds the group alone, without opt or data. The extra parentheses keep the
        // preprocessor from splitting the macro's arguments at commas inside the braces.
        EXPECT_EQ(cbvs[0].json(), (Json{{"group", "get_cbvs_flag"}}));
    }
    from = deck().use({{"/video", "setinfo", "set_cbvs_flag", "", kOk}});
    // set_cbvs_flag takes no argument: it sends the window's own cvbs_flag, so the flag has to be
    // set before the call.
    w().cvbs_flag = 1;
    w().set_cbvs_flag();
    sent = deck().sent("set_cbvs_flag", from);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json(), (Json{{"group", "set_cbvs_flag"}, {"data", {{"cvbs_flag", 1}}}}));
    w().cvbs_flag = 0;
}

TEST_F(VideoCalls, TheAudioSettingOfEachItem) {
    // One call carries all the settings and item picks the one that is sent. The values 3, 2 and
    // 55 differ, so a mix-up shows: item 0 sends the second as ai_type, item 1 the third as
    // volume, item 2 the first as codec. An unknown item such as 9 still sends a request, but
    // without an "audio" member.
    struct Case {
        int item;
        Json audio; // null: no "audio" member
    } cases[] = {{0, {{"ai_type", {{"selected_id", 2}}}}}, {1, {{"volume", 55}}}, {2, {{"codec", {{"selected_id", 3}}}}},
                 {9, Json()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        const int from = deck().use({{"/audio", "setinfo", "audio", "", kOk}});
        EXPECT_EQ(w().set_audio_info(3, 2, 55, c.item)["status"], "00000");
        auto sent = deck().sent("audio", from);
        ASSERT_EQ(sent.size(), 1u);
        Json body = sent[0].json();
        EXPECT_EQ(body.contains("audio") ? body["audio"] : Json(), c.audio);
    }
}

class SystemCalls : public DataTest {};

TEST_F(SystemCalls, TheWebLinkNamesTheUserAloneAndNeverAPassword) {
    auto accounts = [](Json list) { return ok_data({{"accounts", list}}); };
    // The account is chosen by its index member and not by its place in the list: in the first row
    // index 0 comes second and "boss" wins. A list without index 0 and a refusal both give the
    // fallback user, while an empty object gives no query at all.
    struct Case {
        const char *name;
        std::string reply;
        const char *query;
    } cases[] = {
        {"index 0 second", accounts({{{"index", 1}, {"username", "guest"}, {"password", "g"}},
                                     {{"index", 0}, {"username", "boss"}, {"password", "qelto"}}}),
         "/?user=boss"},
        {"odd user name percent-encoded", accounts({{{"index", 0}, {"username", "a&psw=b c"}, {"password", "x"}}}),
         "/?user=a%26psw%3Db%20c"},
        {"no account 0: the fallback", accounts({{{"index", 1}, {"username", "guest"}}}), "/?user=admin"},
        {"refused: the fallback", kRefused, "/?user=admin"},
        {"no reply: empty", "{}", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        deck().use({{"/system", "getinfo", "sys_attr", "get_sys_all_info", c.reply}});
        const QString q = w().get_sys_all_info();
        EXPECT_EQ(q.toStdString(), c.query);
        // The odd user name itself contains "&psw=", so this also fails when the ampersand goes
        // out unencoded and would start a second parameter.
        EXPECT_FALSE(q.contains("&psw"));
    }
    // Changes the fallback between two calls to show that the refusal path reads this member and
    // not a fixed name. It is put back afterwards.
    w().web_fallback_user = "operator";
    deck().use({{"/system", "getinfo", "sys_attr", "get_sys_all_info", kRefused}});
    EXPECT_EQ(w().get_sys_all_info(), "/?user=operator");
    w().web_fallback_user = "admin";
}

TEST_F(SystemCalls, TheWifiJoinTextEscapesTheNameAndKey) {
    // In the join text a backslash, semicolon, comma, colon or quote inside a value has to be
    // escaped with a backslash, or it would end the field early: a;b:c becomes a\;b\:c. The C++
    // literals double each backslash once more.
    struct Case {
        std::string reply;
        int ap_switch;
        const char *text;
    } cases[] = {
        {ok_data({{"switch", 0}, {"ssid", "x"}, {"psk", "y"}}), 0, ""},
        {ok_data({{"switch", 1}, {"ssid", "deck"}, {"psk", "secret12"}}), 1, "WIFI:S:deck;T:WPA;P:secret12;H:false;;"},
        {ok_data({{"switch", 1}, {"ssid", "a;b:c"}, {"psk", "p\\q\",r"}}), 1,
         "WIFI:S:a\\;b\\:c;T:WPA;P:p\\\\q\\\"\\,r;H:false;;"},
        {R"({"rsp":"error","status":"00000","data":{"switch":0}})", 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        deck().use({{"/network", "getinfo", "ap", "get_ap_info", c.reply}});
        EXPECT_EQ(w().get_ap_info().toStdString(), c.text);
        // The rows run in order. The last reply has status "00000" but rsp "error", so its switch
        // of 0 is ignored and ap_switch keeps the 1 of the row before it.
        EXPECT_EQ(w().ap_switch, c.ap_switch);
    }
    // The LAN address shows on "succeed" whatever the status.
    deck().use({{"/network", "getinfo", "lan", "get_lan_info", R"({"rsp":"succeed","status":"00003","data":{"ip":"10.1.2.3"}})"}});
    // The address is both returned and written into the info_5 label, and the two are checked
    // separately.
    EXPECT_EQ(w().get_lan_info(), "10.1.2.3");
    EXPECT_EQ(w().ui->info_5->text(), "10.1.2.3");
    deck().use({{"/network", "getinfo", "vidcore", "get_net_brief_info", ok_data({{"ip", "192.168.9.9"}})}});
    EXPECT_EQ(w().get_net_brief_info(), "192.168.9.9");
    deck().use({{"/network", "getinfo", "vidcore", "get_net_brief_info", "", ui::FakeApi::kNotJson}});
    EXPECT_EQ(w().get_net_brief_info(), "0.0.0.0");
}

TEST_F(SystemCalls, LanguageWorkModeTimeAndFirstUse) {
    // Only id 0 selects Chinese. Any other number is stored as 1, so the 5 of the first row
    // becomes 1 and English. The refusal and the empty object come after the 0 and must still show
    // 0.
    struct Lang {
        std::string reply;
        int id;
    } langs[] = {{ok_data({{"language_id", 5}}), 1}, {ok_data({{"language_id", 0}}), 0}, {kRefused, 0}, {"{}", 0}};
    for (const Lang &c : langs) {
        SCOPED_TRACE(c.reply);
        deck().use({{"/system", "getinfo", "sys_language", "get_sys_language_info", c.reply}});
        w().get_sys_language_info();
        EXPECT_EQ(w().language_id, c.id);
        // The id alone is not enough: the window's lang has to be the matching section of the
        // language file, as the screens take their texts from it.
        EXPECT_EQ(w().lang, language_kb[c.id == 0 ? "Chinese" : "English"]);
    }
    // The reply carries workmode_id twice with different values, so the result shows which is
    // read: the 1 beside rsp and not the 0 inside data.
    deck().use({{"/system", "getinfo", "workmode", "get_workmode_id",
                 R"({"rsp":"succeed","status":"00000","workmode_id":1,"data":{"workmode_id":0}})"}});
    EXPECT_EQ(w().get_workmode_id(), 1);

    // The time record goes back whole with one member changed; an
    // unreadable record sends nothing.
    const Json record = {{"time", {{"year", 2026}, {"month", 1}}}, {"enable_dst", 0}, {"setting_mode_id", 2},
                         {"time_zone_id", "Asia/Shanghai"}};
    // Two replies are scripted because set_enable_dst first reads the record and then writes it
    // back.
    int from = deck().use({{"/system", "getinfo", "systime", "get_systime_info", ok_data(record)},
                           {"/system", "setinfo", "systime", "set_systime_info", kOk}});
    w().set_enable_dst(1);
    auto sent = deck().sent("set_systime_info", from);
    ASSERT_EQ(sent.size(), 1u);
    // The expected body is the whole record with one member replaced. A body with enable_dst alone
    // would lose the time, the setting mode and the zone.
    Json want = record;
    want["enable_dst"] = 1;
    EXPECT_EQ(sent[0].json()["data"], want);
    // The write would be accepted here, so the missing request below can only be due to the
    // refused read.
    from = deck().use({{"/system", "getinfo", "systime", "get_systime_info", kRefused},
                       {"/system", "setinfo", "systime", "set_systime_info", kOk}});
    w().set_enable_dst(1);
    EXPECT_TRUE(deck().sent("set_systime_info", from).empty());

    deck().use({{"/hardware", "getinfo", "get_first_use", "", ok_data({{"ui_first_use_flag", 0}})}});
    // Cleared so that the 1 below comes from this reply. The flag value 0 is a real answer, which
    // is why a refusal has to give -1 instead.
    w().first_use_known = 0;
    EXPECT_EQ(w().get_first_use(), 0);
    EXPECT_EQ(w().first_use_known, 1);
    deck().use({{"/hardware", "getinfo", "get_first_use", "", kRefused}});
    EXPECT_EQ(w().get_first_use(), -1);
}

TEST_F(SystemCalls, RebootResetAndBluetoothSendTheirBodies) {
    int from = deck().use({{"/system", "setinfo", "syscontrol", "", kOk}, {"/bluetooth", "", "bluetooth", "", kOk}});
    w().set_reboot_info();
    w().set_reset_info();
    auto reboot = deck().sent("set_reboot_info", from);
    auto reset = deck().sent("set_reset_info", from);
    ASSERT_EQ(reboot.size(), 1u);
    ASSERT_EQ(reset.size(), 1u);
    EXPECT_EQ(reboot[0].json()["data"], (Json{{"command", "reboot"}}));
    EXPECT_EQ(reset[0].json()["data"], (Json{{"command", "reset"}}));
    // The query repeats the option and adds login_check_flag, apart from what the body says.
    EXPECT_EQ(reboot[0].query, "option=setinfo&login_check_flag=1");

    // A fresh mark, so that the list below starts after the reboot and reset requests.
    from = deck().seq();
    w().get_paired_device_list();
    // Connected decides the request: 0 sends connect, 1 sends disconnect, and another value such
    // as 2 sends nothing. The device's "address" goes out under the name "addr".
    w().bt_connect_toggle({{"address", "aa:bb"}, {"Connected", 2}});
    w().bt_connect_toggle({{"address", "aa:bb"}, {"Connected", 0}});
    w().bt_connect_toggle({{"address", "cc:dd"}, {"Connected", 1}});
    // A device without an address cannot be named to the API, so this call must send nothing.
    w().bt_remove({{"Name", "x"}});
    w().bt_remove({{"address", "ee:ff"}});
    std::vector<std::string> got;
    // Walks the raw request list rather than asking sent() for one opt at a time, so that the
    // order is kept and an unexpected request shows up too. Six calls are made and four requests
    // are expected. A body without data is listed as {}.
    for (const auto &r : deck().api.requests())
        if (r.seq >= from && r.path == "/bluetooth")
            got.push_back(r.option + " " + r.opt + " " + r.json().value("data", Json::object()).dump());
    EXPECT_EQ(got, (std::vector<std::string>{"getinfo get_paired_device_list {}", R"(setinfo connect {"addr":"aa:bb"})",
                                             R"(setinfo disconnect {"addr":"cc:dd"})",
                                             R"(setinfo remove {"addr":"ee:ff"})"}));
}

// md5.json on the card: the product check and the upload.
TEST_F(SystemCalls, TheUpgradeSendsAPlainPackageNameOnly) {
    // The test writes through fs_path while the window is given the plain device path. Both reach
    // the same file only because the window maps its paths the same way.
    const std::string desc = fs_path("/mnt/sdcard/md5.json");
    std::filesystem::create_directories(fs_path("/mnt/sdcard"));
    // Truncates, so a short description never keeps the tail of a longer one. The stream closes
    // when the lambda returns, which puts the text on disk before the window reads it.
    auto write = [&](const std::string &text) {
        std::ofstream out(desc, std::ios::trunc);
        out << text;
    };
    // product_id has to be a string: "33" passes and the number 33 does not. "19x" passes as well,
    // so the id need not be all digits.
    struct Product {
        const char *file; // null: no file
        int ok;
    } products[] = {{R"({"product_id":"33","filename":"p.bin"})", 1},
                    {R"({"product_id":"19x"})", 1},
                    {R"({"product_id":"20"})", 0},
                    {R"({"product_id":33})", 0},
                    {R"({"filename":"p.bin"})", 0},
                    {"{not json", 0},
                    {nullptr, 0}};
    for (const Product &c : products) {
        SCOPED_TRACE(c.file ? c.file : "no file");
        // Removes the previous row's file; otherwise the "no file" row would read the description
        // left by the row before it.
        std::remove(desc.c_str());
        if (c.file)
            write(c.file);
        EXPECT_EQ(w().get_product_id("/mnt/sdcard/md5.json"), c.ok);
    }
    // Oversize descriptions are not read.
    write(R"({"product_id":"33","filename":"p.bin","pad":")" + std::string(70 * 1024, 'x') + "\"}");
    // The members are those of the first row that passed, and only the padding differs. So the 0
    // here comes from the size, about 70 KiB, and not from the content.
    EXPECT_EQ(w().get_product_id("/mnt/sdcard/md5.json"), 0);

    // The file name is joined to a directory, so it must be a bare name: a slash, a parent path, a
    // control character or 300 characters stop the upload. A space is allowed. In the control
    // character row the JSON escape turns into a real line feed only when parsed.
    struct Upload {
        const char *name;
        std::string file;
        bool sends;
    } uploads[] = {
        {"good", R"({"product_id":"33","filename":"pkg v1.bin","md5":"0123"})", true},
        {"parent path", R"({"product_id":"33","filename":"../x"})", false},
        {"directory", R"({"product_id":"33","filename":"a/b.bin"})", false},
        {"control character", "{\"product_id\":\"33\",\"filename\":\"a\\nb\"}", false},
        {"too long", R"({"product_id":"33","filename":")" + std::string(300, 'a') + "\"}", false},
        {"numeric product", R"({"product_id":33,"filename":"p.bin"})", false},
        {"no file name", R"({"product_id":"33"})", false},
    };
    for (const Upload &c : uploads) {
        SCOPED_TRACE(c.name);
        const int from = deck().use({{"/file", "filepath_upload", "", "", kOk}});
        write(c.file);
        w().File_upload("/mnt/sdcard/md5.json", "/mnt/sdcard/");
        std::vector<ui::FakeApi::Request> sent;
        // Counts requests on the path whatever their option, so a refused description cannot slip
        // through under another one.
        for (const auto &r : deck().api.requests())
            if (r.seq >= from && r.path == "/file")
                sent.push_back(r);
        ASSERT_EQ(sent.size(), c.sends ? 1u : 0u);
        // The description is removed in both cases, sent or refused, so a bad one is not met again
        // on the next try. Only text that does not parse is left in place, as the end of this test
        // shows.
        EXPECT_FALSE(std::ifstream(desc).good()) << "the description is consumed";
        if (!c.sends)
            continue;
        EXPECT_EQ(sent[0].option, "filepath_upload");
        const QUrlQuery q(QString::fromStdString(sent[0].query));
        // The name arrives joined to the directory of the call. It is decoded in full, so the
        // comparison does not depend on how the space was encoded.
        EXPECT_EQ(q.queryItemValue("filename", QUrl::FullyDecoded), "/mnt/sdcard/pkg v1.bin");
        EXPECT_EQ(q.queryItemValue("login_check_flag"), "1");
        // The body is the whole description, members such as md5 included, and not only the two
        // that were checked.
        EXPECT_EQ(sent[0].json(), Json::parse(c.file));
    }
    // A description that is no JSON stays where it is, and nothing goes.
    const int from = deck().seq();
    write("{not json");
    w().File_upload("/mnt/sdcard/md5.json", "/mnt/sdcard/");
    EXPECT_TRUE(std::ifstream(desc).good());
    // The sequence number moves with each request, so an unchanged one means that nothing was sent
    // on any path.
    EXPECT_EQ(deck().seq(), from);
    std::remove(desc.c_str());
}

class StorageCalls : public DataTest {};

TEST_F(StorageCalls, FreeSpaceAndTheStateIconOfThePresentStorage) {
    auto entry = [](int index, int status, int free, int used, int total) {
        return Json{{"index", index}, {"status", status}, {"freespace", free}, {"usagespace", used}, {"totalspace", total}};
    };
    // The expected icons fit five per storage: three fill levels, then full, then unidentified.
    // Index 0 starts at 0, index 1 at 5 and index 3 at 10, so USB at level 2 is 5 + 2 = 7 and a
    // full NAS is 10 + 3 = 13. Free space stays in MB up to 1024; above that it is divided by 1024
    // and cut, so 2047 shows as 1G.
    struct Case {
        const char *name;
        int present;
        Json entries;
        int icon; // -1: unchanged
        Json text; // a literal or [group, key]
    } cases[] = {
        {"1024MB", 0, Json::array({entry(0, 1, 1024, 10, 100)}), 0, "1024MB"},
        {"1025 is 1G", 0, Json::array({entry(0, 1, 1025, 40, 100)}), 1, "1G"},
        {"2047 is 1G, USB level 2", 1, Json::array({entry(1, 1, 2047, 70, 100)}), 7, "1G"},
        {"NAS full", 3, Json::array({entry(3, 2, 5, 100, 100)}), 13, {"Storage", "Disk Full"}},
        {"SD unidentified", 0, Json::array({entry(0, 4, 5, 1, 100)}), 4, {"Storage", "Unidentified device"}},
        {"id 2 full keeps the icon", 2, Json::array({entry(2, 2, 5, 1, 100)}), -1, {"Storage", "Disk Full"}},
        {"status 5 text, level icon", 0, Json::array({entry(0, 5, 5, 1, 100)}), 0, {"Storage", "Unidentified device"}},
        {"another storage only", 0, Json::array({entry(1, 1, 5, 1, 100)}), -1, "before"},
        {"incomplete entry", 0, Json::array({Json{{"index", 0}, {"status", 1}}}), -1, "before"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        deck().use({{"/storage", "getinfo", "storage_status", "", ok_data(c.entries)}});
        // Only the entry whose index equals present_storage counts. The row with just another
        // storage must therefore leave both the icon and the text alone.
        w().present_storage = c.present;
        // 99 is none of the expected icons and "before" none of the expected texts, so an
        // untouched value can be told from one that was written again.
        w().storage_icon = 99;
        w().ui->storage_num->setText("before");
        w().storage_status();
        EXPECT_EQ(w().storage_icon, c.icon < 0 ? 99 : c.icon);
        // A plain string in the table is compared as it stands; a pair is looked up as group and
        // key in the language file.
        const QString want = c.text.is_string() ? QString::fromStdString(c.text.get<std::string>())
                                                : text(c.text[0].get<std::string>().c_str(),
                                                       c.text[1].get<std::string>().c_str());
        EXPECT_EQ(w().ui->storage_num->text(), want);
    }
}

TEST_F(StorageCalls, TheWriteSpeedIsRoundedAndClassed) {
    // The speed is shown with two decimals and the hint goes with the rounded number: 9.996 shows
    // as 10.00 and gets hint 2, while 9.99 stays 9.99 and gets hint 1. The hint is the entry in
    // the storage_speed_hint texts.
    struct Case {
        double speed;
        const char *shown;
        int hint;
    } cases[] = {{9.996, "10.00MB/s", 2}, {15.5, "15.50MB/s", 0}, {9.99, "9.99MB/s", 1}, {25.123, "25.12MB/s", 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.speed);
        Json e = {{"index", 1}, {"speed_test_status", 2}, {"write_speed", c.speed}};
        deck().use({{"/storage", "getinfo", "storage_status", "", ok_data(Json::array({e}))}});
        w().speed_test_running = 0;
        // The return value is the entry's speed_test_status. Without a usable reply it is 0, as
        // checked after the loop.
        EXPECT_EQ(w().storage_speed_status(1), 2);
        EXPECT_EQ(w().ui->Storage_set_enter_3->text(), c.shown + text("Storage", "storage_speed_hint", c.hint));
    }
    deck().use({{"/storage", "getinfo", "storage_status", "", "{}"}});
    EXPECT_EQ(w().storage_speed_status(1), 0);
    deck().use({{"/storage", "getinfo", "get_present_storage", "", "", ui::FakeApi::kClose}});
    // The default after a closed connection is storage 1, not 0, so a caller cannot read a failure
    // from this value.
    EXPECT_EQ(w().get_present_storage(), 1);
}

TEST_F(StorageCalls, SixStreamsOnShowFourInTheInfoLines) {
    // Six targets, two more than there are info lines, with bandwidths of 0 to 500 so that each
    // row can be recognised by its number.
    Json targets = Json::array();
    for (int i = 0; i < 6; ++i)
        targets.push_back({{"index", i}, {"name", "t" + std::to_string(i)}, {"switch", 1}, {"status", 2}, {"bandwidth", 100 * i}});
    deck().use({{"/stream", "getinfo", "getStreamStatus", "",
                 Json{{"rsp", "succeed"}, {"status", "00000"}, {"publish_status", targets}}.dump()}});
    // Puts the focus on the first target before the list is filled.
    w().stream_index = 0;
    w().getStreamStatus();
    EXPECT_EQ(w().ui->stream_list->rowCount(), 6);
    EXPECT_EQ(w().stream_count, 6);
    EXPECT_EQ(w().ui->stream_info->text(), "[t0]  0kbps");
    // The fourth line is the last one on the info display, so it ends at t3, while the list goes
    // on to t5.
    EXPECT_EQ(w().ui->stream_info4->text(), "[t3]  300kbps");
    ASSERT_TRUE(w().ui->stream_list->item(5, 2));
    EXPECT_EQ(w().ui->stream_list->item(5, 2)->text(), "500kbps");
    // The status counts from 1 and the texts from 0: status 2 shows entry 1.
    EXPECT_EQ(w().ui->stream_list->item(5, 1)->text(), text("Stream", "stream status", 1));

    // The switch of the focused target flips.
    const int from = deck().use({{"/stream", "getinfo", "getStreamStatus", "",
                                  Json{{"rsp", "succeed"}, {"status", "00000"}, {"publish_status", targets}}.dump()},
                                 {"/stream", "setinfo", "publish", "update_publish_switch", kOk}});
    w().stream_view = 2;
    // The focused row is 4, and in this data row and target index are the same. The reply has its
    // switch at 1, so the request has to carry 0.
    w().stream_index = 4;
    w().update_publish_switch();
    auto sent = deck().sent("update_publish_switch", from);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json()["data"], (Json{{"index", 4}, {"switch", 0}}));

    // No targets: the hint row.
    deck().use({{"/stream", "getinfo", "getStreamStatus", "", R"({"rsp":"succeed","status":"00000","publish_status":[]})"}});
    w().getStreamStatus();
    // An empty list still leaves one row, which carries the hint in column 1. The row count alone
    // therefore does not tell whether there are targets.
    EXPECT_EQ(w().ui->stream_list->rowCount(), 1);
    EXPECT_EQ(w().ui->stream_list->item(0, 1)->text(), text("Stream", "hint"));
    EXPECT_EQ(w().stream_view, 2);
}

TEST_F(StorageCalls, ScheduledTasksListAndLoad) {
    // The two tasks differ in re_execute_time: days 1 and 3 make the first repeat, and the empty
    // list makes the second run once. The list and the edit fields show the two kinds differently.
    const Json tasks = {{{"index", 4}, {"enable", 2}, {"name", "morning"}, {"Scheduled_status", 2},
                         {"start_time", {{"year", 2026}, {"month", 1}, {"day", 2}, {"hour", 7}, {"minute", 5}}},
                         {"stop_time", {{"year", 2026}, {"month", 1}, {"day", 2}, {"hour", 8}, {"minute", 0}}},
                         {"re_execute_time", {1, 3}}},
                        {{"index", 9}, {"enable", 0}, {"name", "once"}, {"Scheduled_status", 1},
                         {"start_time", {{"year", 2026}, {"month", 5}, {"day", 6}, {"hour", 9}, {"minute", 0}}},
                         {"stop_time", {{"year", 2026}, {"month", 5}, {"day", 6}, {"hour", 10}, {"minute", 30}}},
                         {"re_execute_time", Json::array()}}};
    deck().use({{"/record", "getinfo", "record", "get_ScheduledTask", ok_data(tasks)}});
    w().time_format = 2;
    EXPECT_EQ(w().get_ScheduledTask_status(), 2);
    EXPECT_EQ(w().sched_count, 2);
    QTableWidget *list = w().ui->Scheduled_record_list;
    auto *icon = qobject_cast<QLabel *>(list->cellWidget(0, 1));
    // The cast gives null when the cell holds no widget or one of another type, and the next line
    // dereferences it.
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->pixmap(Qt::ReturnByValue).size(), QSize(30, 30)) << "enable 2: the open icon at 30 x 30";
    EXPECT_EQ(list->item(0, 4)->text(), "07:05");
    // A task that runs once needs its date, with month and day unpadded, while a repeating one
    // shows the time alone. The hour is padded in both: 07:05 and 09:00.
    EXPECT_EQ(list->item(1, 4)->text(), "2026-5-6 09:00");
    EXPECT_EQ(list->item(1, 3)->text(), text("ScheduledTask", "record mode", 0));

    // Loading: rows 0 and beyond the list change nothing.
    w().cur_screen = 7;
    // Task rows count from 1, so row 0 is no task and row 3 lies beyond the two tasks of the list.
    for (int row : {0, 3}) {
        // A marker that no reply contains, so any load, even of the wrong task, would show.
        w().sched_task = Json{{"kept", true}};
        w().focus_row[7] = row;
        w().get_ScheduledTask();
        EXPECT_EQ(w().sched_task, (Json{{"kept", true}}));
    }
    w().focus_row[7] = 1;
    w().get_ScheduledTask();
    // Row 1 loads the first task, tasks[0]. sched_index takes the task's own index, 4, and not its
    // place in the list.
    EXPECT_EQ(w().sched_task, tasks[0]);
    EXPECT_EQ(w().sched_index, 4);
    // The edit field shows the bare number 7, unlike the padded 07 in the list.
    EXPECT_EQ(w().ui->Scheduled_record_start_hour->text(), "7");
    // Days count from 1 and the texts from 0, so days 1 and 3 give entries 0 and 2. A space
    // follows each name, the last one too.
    EXPECT_EQ(w().ui->Scheduled_record_week_day->text(),
              text("ScheduledTask", "week day", 0) + " " + text("ScheduledTask", "week day", 2) + " ");

    // Refused saves raise the confirm frame's reason.
    deck().use({{"/record", "setinfo", "record", "", R"({"rsp":"x","status":"210001"})"}});
    w().sched_edit = 0;
    w().set_ScheduledTask();
    // The status code of the refusal is the key to the text shown, so the user reads the reason
    // and not just that saving failed.
    EXPECT_EQ(w().hint_reason, 2);
    EXPECT_EQ(w().ui->Setting_hint->text(), text("status code list", "210001"));

    // An empty list: one "No Schedule" row, its text across the whole row
    // (in a column of its own it was cut), and the tasks fill the columns
    // again once they come.
    deck().use({{"/record", "getinfo", "record", "get_ScheduledTask", ok_data(Json::array())}});
    EXPECT_EQ(w().get_ScheduledTask_status(), 0);
    EXPECT_EQ(list->rowCount(), 1);
    ASSERT_NE(list->item(0, 0), nullptr);
    EXPECT_EQ(list->item(0, 0)->text(), text("Other", "No Schedule"));
    // The span covers all columns, which gives the notice the width of the whole row.
    EXPECT_EQ(list->columnSpan(0, 0), list->columnCount());
    deck().use({{"/record", "getinfo", "record", "get_ScheduledTask", ok_data(tasks)}});
    EXPECT_EQ(w().get_ScheduledTask_status(), 2);
    // The span has to go back to 1, or the first cell would go on covering the other columns of
    // the first task. The notice must be gone from that cell as well.
    EXPECT_EQ(list->columnSpan(0, 0), 1);
    EXPECT_EQ(list->item(0, 0)->text(), QString());
    EXPECT_EQ(list->item(0, 4)->text(), "07:05");
}

} // namespace

namespace {

class NoReply : public DataTest {};

// Every request without a usable reply (the connection closed, an empty
// body, a body that is no JSON, an empty object): its default, and the
// screens and the state as they were.
TEST_F(NoReply, EveryCallKeepsItsDefaultAndChangesNothing) {
    // Hides the method of the same name, so the lambdas below can capture the window itself and
    // use it directly.
    Widget &w = this->w();
    // Puts the watched state and label texts into one string. Comparing it before and after a call
    // then finds a change in any of them; a member that is not listed here is not watched.
    auto snapshot = [&] {
        std::ostringstream s;
        s << w.record_state << w.rec_task_state << w.rec_flag << " " << w.cvbs_flag << w.hdcp_enabled
          << w.loop_out_switch << w.ap_switch << w.language_id << " " << w.sched_count << " " << w.storage_icon << " "
          << w.res_row_max << " " << w.stream_count << " " << w.clock_text.toStdString() << "|"
          << w.ui->REC->text().toStdString() << "|" << w.ui->Hint_label->text().toStdString() << "|"
          << w.ui->storage_num->text().toStdString() << "|" << w.ui->info_0->text().toStdString() << "|"
          << w.ui->video_list->rowCount() << w.ui->stream_list->rowCount() << w.ui->Resolution_list->rowCount()
          << w.ui->Scheduled_record_list->rowCount() << "|" << w.sched_task.dump() << "|" << w.task_list.dump();
        return s.str();
    };
    struct Call {
        const char *name;
        // Each call is wrapped to return text, so that numbers, strings and JSON documents compare
        // alike in one table. Calls checked only for their effect use the comma operator to run
        // and then give an empty string.
        std::function<std::string()> run;
        std::string result;
    };
    auto num = [](int v) { return std::to_string(v); };
    // Most numbers default to 0, with exceptions: get_first_use gives -1, get_present_storage
    // gives 1, and get_cbvs_flag gives the 1 the window holds from the setup below.
    const std::vector<Call> calls = {
        {"get_ndi_info", [&] { return num(w.get_ndi_info()); }, "0"},
        {"get_video_quality", [&] { return num(w.get_video_quality()); }, "0"},
        {"get_hdcp_enable", [&] { return num(w.get_hdcp_enable()); }, "0"},
        {"get_cbvs_flag", [&] { return num(w.get_cbvs_flag()); }, "1"},
        {"get_time_format", [&] { return num(w.get_time_format()); }, "0"},
        {"get_fan_mode", [&] { return num(w.get_fan_mode()); }, "0"},
        {"get_workmode_id", [&] { return num(w.get_workmode_id()); }, "0"},
        {"get_mpp_status", [&] { return num(w.get_mpp_status()); }, "0"},
        {"get_first_use", [&] { return num(w.get_first_use()); }, "-1"},
        {"get_present_storage", [&] { return num(w.get_present_storage()); }, "1"},
        {"get_ScheduledTask_status", [&] { return num(w.get_ScheduledTask_status()); }, "0"},
        {"get_ScheduledTask", [&] { return num(w.get_ScheduledTask()); }, "0"},
        {"get_task_savefiles_list", [&] { return num(w.get_task_savefiles_list()); }, "0"},
        {"media_get_status", [&] { return num(w.media_get_status()); }, "0"},
        {"storage_speed_status", [&] { return num(w.storage_speed_status(0)); }, "0"},
        {"get_lan_info", [&] { return w.get_lan_info().toStdString(); }, ""},
        {"get_ap_info", [&] { return w.get_ap_info().toStdString(); }, ""},
        {"get_sys_all_info", [&] { return w.get_sys_all_info().toStdString(); }, ""},
        {"get_net_brief_info", [&] { return w.get_net_brief_info().toStdString(); }, "0.0.0.0"},
        {"get_video_all", [&] { return w.get_video_all().dump(); }, "null"},
        {"get_input_info", [&] { return w.get_input_info().dump(); }, "null"},
        {"get_output_info", [&] { return w.get_output_info().dump(); }, "null"},
        {"get_storage_status", [&] { return w.get_storage_status().dump(); }, "null"},
        {"get_systime_text", [&] { return w.get_systime_text().dump(); }, "null"},
        {"get_paired_device_list", [&] { return w.get_paired_device_list().dump(); }, "null"},
        {"get_task_list", [&] { return (w.get_task_list(), std::string()); }, ""},
        {"get_task_list_status", [&] { return (w.get_task_list_status(), std::string()); }, ""},
        {"get_task_list_time", [&] { return (w.get_task_list_time(), std::string()); }, ""},
        {"get_sys_attr_info", [&] { return (w.get_sys_attr_info(), std::string()); }, ""},
        {"get_sys_language_info", [&] { return (w.get_sys_language_info(), std::string()); }, ""},
        {"get_input_text", [&] { return (w.get_input_text(), std::string()); }, ""},
        {"storage_status", [&] { return (w.storage_status(), std::string()); }, ""},
        {"getStreamStatus", [&] { return (w.getStreamStatus(), std::string()); }, ""},
        {"update_publish_switch", [&] { return (w.update_publish_switch(), std::string()); }, ""},
        {"takephoto", [&] { return (w.takephoto(), std::string()); }, ""},
        {"set_task_enable_index", [&] { return (w.set_task_enable_index(2), std::string()); }, ""},
        {"get_task_savefiles_page", [&] { return (w.get_task_savefiles_page(), std::string()); }, ""},
        {"del_record_file", [&] { return (w.del_record_file(), std::string()); }, ""},
        {"media_get_file_duration", [&] { return (w.media_get_file_duration(), std::string()); }, ""},
        {"set_enable_dst", [&] { return (w.set_enable_dst(1), std::string()); }, ""},
        {"change_ScheduledTask", [&] { return (w.change_ScheduledTask(), std::string()); }, ""},
        {"del_ScheduledTask", [&] { return (w.del_ScheduledTask(), std::string()); }, ""},
    };
    struct Fault {
        const char *name;
        ui::FakeApi::Fault fault;
        const char *body;
    } faults[] = {{"closed", ui::FakeApi::kClose, ""},
                  {"empty body", ui::FakeApi::kEmptyBody, ""},
                  {"not json", ui::FakeApi::kNotJson, ""},
                  {"empty object", ui::FakeApi::kAnswer, "{}"}};
    // Set to 1 and not 0, so that a call which wrongly resets the flag on a missing reply is
    // noticed.
    w.cvbs_flag = 1;
    w.record_state = 1; // the clock asks for the recording time
    w.cur_screen = 7;
    w.focus_row[7] = 1; // the scheduled task calls take the first task
    // Marker texts: a call that clears or rewrites these labels without a reply changes the
    // snapshot.
    w.ui->REC->setText("before");
    w.ui->Hint_label->setText("before");
    for (const Fault &f : faults) {
        SCOPED_TRACE(f.name);
        deck().use({{"", "", "", "", f.body, f.fault}});
        for (const Call &c : calls) {
            SCOPED_TRACE(c.name);
            // Taken anew for each call, so that a change is blamed on the call that made it and
            // not on those after it.
            const std::string before = snapshot();
            std::string got;
            // The assignment stands inside the macro, so a call that throws is reported and the
            // loop goes on to the next one with got still empty.
            EXPECT_NO_THROW(got = c.run());
            // The calls that return the reply return an empty one as it came.
            if (c.result == "null" && got == "{}")
                got = "null";
            EXPECT_EQ(got, c.result);
            EXPECT_EQ(snapshot(), before);
        }
    }
    // Replies of the wrong shape: whatever each makes of them, none fails.
    const char *odd[] = {
        R"({"rsp":"succeed","status":"00000","data":"x","total":"7","publish_status":{"a":1},"workmode_id":"1"})",
        R"({"rsp":"succeed","status":"00000","data":[1,"a",null,{"storage_id":"0","status":[],"index":{}}]})",
        R"({"rsp":"succeed","status":"00000","data":{"storage_files":{"x":1},"accounts":[{"index":0,"username":3}],"time":[],"functions":1,"gsv2001":2,"switch":1,"ssid":4,"file_duration":1e300}})",
        R"({"rsp":5,"status":0,"data":{}})",
        R"([{"status":"00000"}])",
    };
    // These bodies parse, but hold members of the wrong type: a string for data, an object for a
    // list, a number for a name, and a duration of 1e300 that fits no integer. nlohmann's library
    // throws when such a value is read as another type, so the calls have to check before they
    // convert.
    for (const char *body : odd) {
        SCOPED_TRACE(body);
        deck().use({{"", "", "", "", body}});
        for (const Call &c : calls) {
            SCOPED_TRACE(c.name);
            // Neither result nor snapshot is compared here, because some of these replies count as
            // accepted and may change the state.
            EXPECT_NO_THROW(c.run());
        }
    }
    // Undoes the setup, so the window does not keep recording state or the cvbs flag from this
    // test.
    w.record_state = 0;
    w.cvbs_flag = 0;
}

} // namespace
