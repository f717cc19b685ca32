// The /keyboard route's option tables against a Framework on the factory
// settings: each row's reply and whether ptzkeyboard_setup.json was saved.
#include "keyboard_fixture.h"

#include "kb_api_req_custom.h"

#include "kb_visca_custom.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

// One request and what is expected of it. The strings are held as plain pointers, so they must
// live until run_rows returns.
struct Row {
    const char *option;
    const char *body;
    const char *reply; // the whole reply, or its "rsp" when it starts with no '{'
    bool saved;
};

// Runs the rows in order against one Framework, so a row sees what the rows before it changed, and
// their order matters.
void run_rows(KeyboardApi &t, std::function<ApiHttpResponse(const std::string &, const std::string &)> http,
              std::function<bool()> saved, const std::vector<Row> &rows) {
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.option) + " " + r.body);
        ApiHttpResponse res = http(r.option, r.body);
        // The HTTP status is 200 for refusals too; the verdict is in the body's "status" and
        // "rsp".
        EXPECT_EQ(res.status, 200);
        // A reply given in full is compared as text, so the order of its keys counts as well. The
        // short form looks at "rsp" alone and leaves the rest of the reply unchecked.
        if (r.reply[0] == '{') {
            EXPECT_EQ(res.body, r.reply);
        } else {
            EXPECT_EQ(Json::parse(res.body).value("rsp", ""), r.reply);
        }
        // Asked after each row, so that a save is charged to the row that caused it: rows
        // expecting false follow rows expecting true.
        EXPECT_EQ(saved(), r.saved);
    }
    (void)t;
}

// Variadic because the preprocessor splits a braced list of rows at its commas; __VA_ARGS__ puts
// it back together. The lambdas let the free function call the fixture's http and saved.
#define RUN_ROWS(...)                                                                                                  \
    run_rows(                                                                                                          \
        *this, [this](const std::string &o, const std::string &b) { return http(o, b); }, [this] { return saved(); }, \
        __VA_ARGS__)

const char *kNeed = R"({"rsp":"need params !!! example: {\"group\":\"board\"}","status":"00003"})";
const char *kGroup = R"({"rsp":"param group not support !!!","status":"00003"})";

TEST_F(KeyboardApi, RefusesWhatItDoesNotServeAndSavesNothing) {
    start();
    // A group or opt that is missing or has the wrong type gets kNeed. An empty group is still a
    // string, so it gets kGroup like an unknown name. A right name under the wrong option is
    // refused too, as with set_preset under getinfo. The api_request_custom group answers with
    // texts of its own.
    RUN_ROWS({
        {"getinfo", "", kNeed, false},
        {"setinfo", "not json", kNeed, false},
        {"setinfo", R"({"opt":"x"})", kNeed, false},
        {"setinfo", R"({"group":{}})", kNeed, false},
        {"setinfo", R"({"group":5})", kNeed, false},
        {"setinfo", R"({"group":""})", kGroup, false},
        {"getinfo", R"({"group":"group_preset","opt":"set_preset"})", kGroup, false},
        {"getinfo", R"({"group":"board","opt":"get_nothing"})", kGroup, false},
        {"setinfo", R"({"group":"board","opt":7})", kNeed, false},
        {"getinfo", R"({"group":"api_request_custom"})", "missing or invalid opt", false},
        {"setinfo", R"({"group":"api_request_custom","opt":"add_api_request","data":[]})",
         "missing or invalid custom API request parameters", false},
    });
}

TEST_F(KeyboardApi, BoardRowsAnswerCheckEveryKeyFirstAndSave) {
    // Taking the three sections out before the start shows what the getters answer without them:
    // key_sounds and ui_mode have defaults, while key_light_bright succeeds with no data at all.
    start([](Json &d) {
        d.erase("key_sounds");
        d.erase("ui_mode");
        d.erase("key_light_bright");
    });
    // Integers are strict: "5", 2.0, 3.5 and true are all refused. One bad key refuses the whole
    // request, so the valid Common_key_tone of 30 beside a bad Knob_key_tone saves nothing. An
    // empty data object for the brightness succeeds, but there is nothing to save.
    RUN_ROWS({
        {"getinfo", R"({"group":"board","opt":"get_key_sounds"})",
         R"({"rsp":"succeed","status":"00000","data":{"Common_key_tone":20,"Knob_key_tone":10,"Joystick_tone":10,"Knob_sound":2,"Prompt_tone":10}})",
         false},
        {"getinfo", R"({"group":"board","opt":"get_ui_mode"})",
         R"({"rsp":"succeed","status":"00000","data":{"ui_mode":0}})", false},
        {"getinfo", R"({"group":"board","opt":"get_key_light_bright"})", R"({"rsp":"succeed","status":"00000"})",
         false},
        {"setinfo", R"({"group":"board","opt":"set_key_light_bright","data":{"key_light_bright":"5"}})",
         R"({"rsp":"invalid integer field: key_light_bright","status":"00003"})", false},
        {"setinfo", R"({"group":"board","opt":"set_key_light_bright","data":{}})",
         R"({"rsp":"succeed","status":"00000"})", false},
        {"setinfo", R"({"group":"board","opt":"set_key_light_bright","data":{"key_light_bright":3}})",
         R"({"rsp":"succeed","status":"00000"})", true},
        {"setinfo", R"({"group":"board","opt":"set_ui_mode","data":{"ui_mode":2.0}})",
         "invalid integer field: ui_mode", false},
        {"setinfo", R"({"group":"board","opt":"set_key_sounds","data":{"Common_key_tone":30,"Knob_key_tone":"x"}})",
         "invalid integer field: Knob_key_tone", false},
        {"setinfo", R"({"group":"board","opt":"set_key_sounds","data":{"Knob_sound":3.5}})",
         "invalid integer field: Knob_sound", false},
        {"setinfo", R"({"group":"board","opt":"set_key_sounds","data":{"Common_key_tone":-5,"Knob_key_tone":150,"Prompt_tone":5}})",
         "succeed", true},
        {"setinfo", R"({"group":"board","opt":"set_key_light_color","data":{"mode":5}})",
         R"({"rsp":"invalid integer field: mode","status":"00003"})", false},
        {"setinfo", R"({"group":"board","opt":"set_key_light_color","data":{"mode":0,"light_color":{"control_key":9,"set_key":true}}})",
         "invalid integer field: set_key", false},
        {"setinfo", R"({"group":"board","opt":"set_key_light_color","data":{"mode":0,"light_color":{"control_key":9}}})",
         "succeed", true},
        {"setinfo", R"({"group":"board","opt":"set_key_light_color","data":{"mode":3}})", "succeed", true},
    });
    Json f = file();
    EXPECT_EQ(f["key_light_bright"], 3);
    // The only attempt to set it was the refused 2.0, and reading the default did not write it to
    // the document either.
    EXPECT_FALSE(f.contains("ui_mode"));
    // Only the keys that were sent are stored. Of the values sent, -5 stays as it is, 150 becomes
    // 100 and the Prompt_tone of 5 becomes 10.
    EXPECT_EQ(f["key_sounds"].dump(), R"({"Common_key_tone":-5,"Knob_key_tone":100,"Prompt_tone":10})");
    EXPECT_EQ(f["light_color"]["light_color_mode"], 3);
    // The mode picks the element of the list, so the request with mode 0 shows in element 0. The
    // control_key sent as 9 reads back as 7.
    EXPECT_EQ(f["light_color"]["light_color_list"][0]["control_key"], 7);
    // Mode 3 was sent without colours, and element 3 holds the colours of that preset.
    EXPECT_EQ(f["light_color"]["light_color_list"][3].dump(), R"({"control_key":5,"num_key":2,"Fn_key":2,"set_key":7})");
}

// The list is indexed by mode. With the section gone, setting mode 2 has to make elements 0 and 1
// as well, and they are filled with null so that the preset lands at index 2.
TEST_F(KeyboardApi, AColourPresetCreatesTheListUpToItsMode) {
    start([](Json &d) { d.erase("light_color"); });
    EXPECT_EQ(set("board", "set_key_light_color", {{"mode", 2}})["status"], "00000");
    EXPECT_EQ(file()["light_color"].dump(),
              R"({"light_color_mode":2,"light_color_list":[null,null,{"control_key":4,"num_key":6,"Fn_key":6,"set_key":3}]})");
}

TEST_F(KeyboardApi, ShortcutRowsChangeTableAndDocumentTogether) {
    // Only keys 3 and 4 have an element in the document. The running table has all nine keys,
    // which lets the rows tell a change of the table from a change of the file.
    start([](Json &d) {
        d["shortcut_list"] = Json::parse(R"([{"shortcut_id":3,"func_type":0,"func_general_id":0},
                                             {"shortcut_id":4,"func_type":1,"func_general_id":3}])");
    });
    // Refusals differ in kind: a missing field is 00003, while a key or function type out of
    // range, such as key 10 or type 6, is 00001 from the shortcut call itself. Executing key 7,
    // whose type is 0, succeeds without doing anything that is saved.
    RUN_ROWS({
        {"setinfo", R"({"group":"shortcut","opt":"set_shortcut_info","data":{"shortcut_id":3,"func_type":2,"func_general_id":5}})",
         R"({"rsp":"succeed","status":"00000"})", true},
        {"setinfo", R"({"group":"shortcut","opt":"set_shortcut_info","data":{"shortcut_id":7,"func_type":0,"func_general_id":7}})",
         "succeed", false}, // no element of key 7: the table alone
        {"setinfo", R"({"group":"shortcut","opt":"set_shortcut_info","data":{"shortcut_id":10,"func_type":1,"func_general_id":1}})",
         R"({"rsp":"set shortcut failed","status":"00001"})", false},
        {"setinfo", R"({"group":"shortcut","opt":"set_shortcut_info","data":{"shortcut_id":2,"func_type":6,"func_general_id":1}})",
         "set shortcut failed", false},
        {"setinfo", R"({"group":"shortcut","opt":"set_shortcut_info","data":{"shortcut_id":2,"func_type":1}})",
         "invalid integer field: func_general_id", false},
        {"setinfo", R"({"group":"shortcut","opt":"clear_shortcut_info","data":{"shortcut_id":0}})",
         R"({"rsp":"clear shortcut failed","status":"00001"})", false},
        {"setinfo", R"({"group":"shortcut","opt":"clear_shortcut_info","data":{"shortcut_id":4}})", "succeed", true},
        {"setinfo", R"({"group":"shortcut","opt":"shortcut_exec","data":{"shortcut_id":12}})",
         R"({"rsp":"shortcut execute failed","status":"00001"})", false},
        {"setinfo", R"({"group":"shortcut","opt":"shortcut_exec","data":{"shortcut_id":7}})",
         R"({"rsp":"succeed","status":"00000"})", false},
    });
    // Element i of this list is key i + 1, so list[2] is key 3.
    Json list = get("shortcut", "get_shortcut_list")["data"];
    ASSERT_EQ(list.size(), 9u);
    EXPECT_EQ(list[2].dump(), R"({"shortcut_id":3,"func_type":2,"func_general_id":5})");
    EXPECT_EQ(list[3].dump(), R"({"shortcut_id":4,"func_type":0,"func_general_id":0})");
    // Key 7 was set with type 0 and function 7, but type 0 is listed with function 0.
    EXPECT_EQ(list[6].dump(), R"({"shortcut_id":7,"func_type":0,"func_general_id":0})");
    // The document still has its two elements: key 7 was not added, and the cleared key 4 stays as
    // an element of zeros.
    EXPECT_EQ(file()["shortcut_list"].dump(),
              R"([{"shortcut_id":3,"func_type":2,"func_general_id":5},{"shortcut_id":4,"func_type":0,"func_general_id":0}])");
}

TEST_F(KeyboardApi, AShortcutKeyRunsItsFunctionOnTheCurrentCamera) {
    // One key for each outcome: a camera function that sends, one that sends nothing, a system
    // function, and a VISCA command id that is not in the list.
    start([](Json &d) {
        d["shortcut_list"] = Json::parse(R"([{"shortcut_id":1,"func_type":1,"func_general_id":3},
            {"shortcut_id":2,"func_type":1,"func_general_id":9},{"shortcut_id":3,"func_type":4,"func_general_id":1},
            {"shortcut_id":4,"func_type":2,"func_general_id":40}])");
    });
    Json r = set("shortcut", "shortcut_exec", {{"shortcut_id", 1}});
    EXPECT_EQ(r.dump(), R"({"rsp":"succeed","status":"00000"})");
    std::vector<Json> sent = kb_fakes::take_sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].dump(),
              R"({"group":"ptz_ctrl","opt":"gohome","data":{"pan_speed":7,"tilt_speed":7,"zoom_speed":7}})");
    // From here on the camera refuses what it is sent, so the same key 1 now fails. Key 2 still
    // succeeds because it never gets as far as sending.
    kb_fakes::set(&kb_fakes::State::transmit_result, -1);
    EXPECT_EQ(set("shortcut", "shortcut_exec", {{"shortcut_id", 1}})["rsp"], "shortcut execute failed");
    EXPECT_EQ(set("shortcut", "shortcut_exec", {{"shortcut_id", 2}})["status"], "00000"); // nothing to send
    EXPECT_EQ(set("shortcut", "shortcut_exec", {{"shortcut_id", 4}})["status"], "00001"); // no such command
    kb_fakes::take_sent();
    // Standby: the message follows the run state.
    set("shortcut", "shortcut_exec", {{"shortcut_id", 3}});
    // Key 3 is pressed once on each side of this change: the first press asks for power_off while
    // the state counts as running, the second for power_on.
    kb_fakes::set(&kb_fakes::State::mpp_running, 0);
    set("shortcut", "shortcut_exec", {{"shortcut_id", 3}});
    ASSERT_EQ(kb_fakes::state().messages.size(), 2u);
    EXPECT_EQ(kb_fakes::state().messages[0].dump(),
              R"({"target":{"path":"system","group":"setinfo"},"group":"syscontrol","opt":"power_off"})");
    EXPECT_EQ(kb_fakes::state().messages[1]["opt"], "power_on");
    // Running a key changes neither its binding nor the document.
    EXPECT_FALSE(saved());
}

TEST_F(KeyboardApi, ViscaCommandRowsKeepTheListAndClearTheirKeys) {
    // Both keys hold the number 1, but only type 2 refers to a VISCA command. Key 2 is there to
    // show that deleting command 1 leaves a key of another type alone.
    start([](Json &d) {
        d["shortcut_list"] = Json::parse(R"([{"shortcut_id":1,"func_type":2,"func_general_id":1},
                                             {"shortcut_id":2,"func_type":3,"func_general_id":1}])");
    });
    const std::string long_text(65, '1');
    // The row built from long_text points into a temporary string. That temporary lives until the
    // end of the full statement, so the rows have to stay inside this one call and not move to a
    // variable declared before it.
    RUN_ROWS({
        {"setinfo", R"({"group":"visca_custom_cmd","opt":"add_visca_custom_cmd","data":{"name":"wb","cmd":"81 01 06 06 02 FF"}})",
         R"({"rsp":"succeed","status":"00000"})", true},
        {"setinfo", (R"({"group":"visca_custom_cmd","opt":"add_visca_custom_cmd","data":{"name":"x","cmd":")" + long_text + "\"}}").c_str(),
         R"({"rsp":"error hex_string_to_bytes","status":"00003"})", false},
        {"setinfo", R"({"group":"visca_custom_cmd","opt":"add_visca_custom_cmd","data":{"cmd":"81"}})", kNeed, false},
        {"setinfo", R"({"group":"visca_custom_cmd","opt":"modify_visca_custom_cmd","data":{"name":"x","cmd":"81","cmd_id":100}})",
         "error KB_ViscaCustom_Modify_Cmd", false},
        {"setinfo", R"({"group":"visca_custom_cmd","opt":"del_visca_custom_cmd","data":{"cmd_id":0}})",
         "error KB_ViscaCustom_Del_Cmd", false},
    });
    // The list keeps the command as the text that was sent, and the first add got id 1.
    EXPECT_EQ(get("visca_custom_cmd", "get_visca_custom_cmd_list")["data"].dump(),
              R"([{"name":"wb","cmd":"81 01 06 06 02 FF","cmd_id":1}])");
    // Deleting a command also clears the keys bound to it. The checks below look at both places
    // that hold a key, the document and the running table, which have to agree.
    EXPECT_EQ(set("visca_custom_cmd", "del_visca_custom_cmd", {{"cmd_id", 1}})["status"], "00000");
    EXPECT_TRUE(saved());
    Json f = file();
    EXPECT_EQ(f["visca_custom_list"].dump(), "[]");
    EXPECT_EQ(f["shortcut_list"].dump(),
              R"([{"shortcut_id":1,"func_type":0,"func_general_id":0},{"shortcut_id":2,"func_type":3,"func_general_id":1}])");
    ShortcutItem s{};
    ptzkeyboard_shortcut_get(1, &s);
    EXPECT_EQ(s.func_type, 0);
}

TEST_F(KeyboardApi, TallyRowsReachTheTallyAndTheirSection) {
    start();
    // Reading without a tally_id succeeds with no data, but a change needs each of its fields:
    // leaving out gpio_active refuses the request. The id 8 is refused as a field error. Opening
    // the tally a second time saves again, although the switch is already on.
    RUN_ROWS({
        {"getinfo", R"({"group":"tally","opt":"get_tally_info","data":{}})", R"({"rsp":"succeed","status":"00000"})",
         false},
        {"getinfo", R"({"group":"tally","opt":"get_tally_info","data":{"tally_id":2}})",
         R"({"rsp":"succeed","status":"00000","data":{"tally_id":2,"gpio_mode":0,"gpio_active":0,"cam_id":2,"tally_mode":0}})",
         false},
        {"setinfo", R"({"group":"tally","opt":"modify_tally_info","data":{"tally_id":2,"gpio_mode":1,"cam_id":5,"tally_mode":0}})",
         R"({"rsp":"invalid integer field: gpio_active","status":"00003"})", false},
        {"setinfo", R"({"group":"tally","opt":"modify_tally_info","data":{"tally_id":8,"gpio_mode":1,"gpio_active":1,"cam_id":5,"tally_mode":0}})",
         R"({"rsp":"invalid integer field: tally_id","status":"00003"})", false},
        {"setinfo", R"({"group":"tally","opt":"modify_tally_info","data":{"tally_id":2,"gpio_mode":1,"gpio_active":1,"cam_id":5,"tally_mode":0}})",
         "succeed", true},
        {"setinfo", R"({"group":"tally","opt":"tally_ctrl","data":{"cam_id":5,"tally_status":1}})", "succeed", false},
        {"setinfo", R"({"group":"tally","opt":"open_tally"})", "succeed", true},
        {"setinfo", R"({"group":"tally","opt":"open_tally"})", "succeed", true},
        {"setinfo", R"({"group":"tally","opt":"close_tally"})", "succeed", true},
    });
    const TallyItem it = ptzkeyboard_tally_get_item(2);
    EXPECT_EQ(it.gpio_mode, 1);
    EXPECT_EQ(it.cam_id, 5);
    Json f = file();
    // The last row closed the tally, so the switch is off in the file; the running one is checked
    // below.
    EXPECT_EQ(f["tally"]["switch"], 0);
    // Element 1 of the list is tally 2. The tally_ctrl row, which saved nothing, leaves tally_mode
    // at the 0 that was set.
    EXPECT_EQ(f["tally"]["tally_list"][1].dump(),
              R"({"tally_id":2,"gpio_mode":1,"gpio_active":1,"cam_id":5,"tally_mode":0})");
    EXPECT_EQ(ptzkeyboard_tally_switch(), 0);
}

// One change in each group is tried while the save cannot work. Each has to answer "save failed"
// and leave its running object as it was before, or the device would act on settings that are gone
// after a restart.
TEST_F(KeyboardApi, AFailedSaveAnswersAndPutsTheRunningObjectsBack) {
    start([](Json &d) { d["shortcut_list"] = Json::parse(R"([{"shortcut_id":3,"func_type":0,"func_general_id":0}])"); });
    const std::string path = root.document_file("ptzkeyboard_setup");
    ASSERT_EQ(unlink(path.c_str()), 0);
    // A directory now has the document's name, so the save fails for any user, even one whom file
    // permissions would not stop.
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0); // no file can be written there
    const char *kFailed = R"({"rsp":"save failed","status":"00001"})";
    EXPECT_EQ(set("shortcut", "set_shortcut_info", {{"shortcut_id", 3}, {"func_type", 1}, {"func_general_id", 2}}).dump(),
              kFailed);
    // Read from the running table: type 0 shows that the type 1 just sent was taken back.
    ShortcutItem s{};
    ptzkeyboard_shortcut_get(3, &s);
    EXPECT_EQ(s.func_type, 0);
    EXPECT_EQ(set("tally", "open_tally", Json::object()).dump(), kFailed);
    EXPECT_EQ(ptzkeyboard_tally_switch(), 0);
    EXPECT_EQ(set("visca_custom_cmd", "add_visca_custom_cmd", {{"name", "a"}, {"cmd", "81 01"}}).dump(), kFailed);
    EXPECT_EQ(KB_ViscaCustom_Count(), 0);
    EXPECT_EQ(set("api_request_custom", "add_api_request", {{"name", "a"}, {"url", "http://127.0.0.1/"}}).dump(), kFailed);
    // Starts at -1 so that the 0 checked below must have been written by the call.
    int count = -1;
    KB_ApiReqCustom_Count(count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(set("board", "set_ui_mode", {{"ui_mode", 3}}).dump(), kFailed);
    EXPECT_EQ(get("board", "get_ui_mode")["data"]["ui_mode"], 0);
    rmdir(path.c_str());
}

TEST_F(KeyboardApi, GroupPresetRequestsAreCheckedWhole) {
    start();
    const char *kBad = R"({"status":"00003","rsp":"invalid group preset parameters","data":{}})";
    // These requests are checked more strictly than the other groups. An extra member "x" beside
    // data refuses the request, as do a preset_id of 3.0, an id of 256, a pan_speed of 0, a
    // zoom_speed of 11 and an unknown opt. The last row, with id 255, passes the checks and is
    // then refused for the view, with 00002.
    RUN_ROWS({
        {"setinfo", R"({"group":"group_preset","opt":"set_preset","data":{"preset_id":1},"x":1})", kBad, false},
        {"setinfo", R"({"group":"group_preset","opt":"set_preset","data":{"preset_id":256}})", kBad, false},
        {"setinfo", R"({"group":"group_preset","opt":"set_preset","data":{"preset_id":3.0}})", kBad, false},
        {"setinfo", R"({"group":"group_preset","opt":"set_preset","data":{}})", kBad, false},
        {"setinfo", R"({"group":"group_preset","opt":"set_preset","data":{"preset_id":1,"pan_speed":0}})", kBad, false},
        {"setinfo", R"({"group":"group_preset","opt":"set_preset","data":{"preset_id":1,"zoom_speed":11}})", kBad, false},
        {"setinfo", R"({"group":"group_preset","opt":"move_preset","data":{"preset_id":1}})", kBad, false},
        {"setinfo", R"({"group":"group_preset","opt":"set_preset","data":[]})", kBad, false},
        // The one-channel view.
        {"setinfo", R"({"group":"group_preset","opt":"recall_preset","data":{"preset_id":255}})",
         R"({"status":"00002","rsp":"requested quad group is not ready","data":{}})", false},
    });
}

} // namespace

namespace {

// A request with its full set of members, in the form in which the document stores it. That lets a
// test compare a whole loaded list with records made here. Only the id and the URL vary.
Json request(int id, const char *url = "http://127.0.0.1:9/x") {
    return Json{{"api_req_id", id}, {"name", "r"}, {"method", 0}, {"url", url}, {"body", ""}, {"content_type", 0},
                {"connect_timeout_ms", 3000}, {"read_timeout_ms", 5000}, {"write_timeout_ms", 5000},
                {"network_interface", ""}, {"follow_redirects", false}, {"keep_alive", false}, {"url_encode", true},
                {"headers", Json::array()}};
}

TEST_F(KeyboardApi, TheRestartRewritesTheRequestListAndTheKeysBoundToIt) {
    start([](Json &d) {
        // The list has four entries of which two survive: the second 3 is a duplicate, 4 has a
        // scheme that is not served, and 5 is kept without its unknown member "colour".
        Json extra = request(5);
        extra["colour"] = "red";
        d["api_request_custom_list"] = Json::array({request(3), request(3), request(4, "ftp://127.0.0.1/x"), extra});
        d["shortcut_list"] = Json::parse(R"([{"shortcut_id":1,"func_type":5,"func_general_id":7},
            {"shortcut_id":2,"func_type":"5","func_general_id":3},{"shortcut_id":3,"func_type":5,"func_general_id":5}])");
    });
    const Json f = file();
    EXPECT_EQ(f["api_request_custom_list"], Json::array({request(3), request(5)}));
    // Key 1 is cleared because no request 7 exists. Key 2 names a request that does exist, but its
    // type is the string "5", and the element is left just as it stands. Key 3 points at request
    // 5, which survived, so it stays bound.
    EXPECT_EQ(f["shortcut_list"].dump(), R"([{"shortcut_id":1,"func_type":0,"func_general_id":0},)"
                                         R"({"shortcut_id":2,"func_type":"5","func_general_id":3},)"
                                         R"({"shortcut_id":3,"func_type":5,"func_general_id":5}])");
    KB_ApiReqCustomInfo rec;
    EXPECT_EQ(KB_ApiReqCustom_Get(5, rec), 0);
    // The dropped entry is gone from the module as well as from the file.
    EXPECT_NE(KB_ApiReqCustom_Get(4, rec), 0);
    // A document that needs nothing rewritten is left as it is.
    const ino_t before = inode();
    // The old Framework goes before the new one is made on the same root, so the second start
    // reads what the first one left on disk.
    root.drop_framework();
    fw = &root.make_framework(FrameworkSteps{});
    ptzkeyboard_api_init(*fw);
    EXPECT_EQ(inode(), before);
}

TEST_F(KeyboardApi, RequestRowsChangeTheModuleAndTheListTogether) {
    start([](Json &d) {
        d["api_request_custom_list"] = Json::array({request(3)});
        d["shortcut_list"] = Json::parse(R"([{"shortcut_id":2,"func_type":5,"func_general_id":3},
                                             {"shortcut_id":4,"func_type":2,"func_general_id":3}])");
    });
    // Called for its effect alone: it uses up the answer about the start, so that the first row is
    // judged by its own request.
    saved();
    const char *kInvalid =
        R"({"rsp":"invalid argument","status":"00003","data":{"module_code":-2,"module_message":"invalid argument"}})";
    // Types are strict here: the method is a number and not "POST", follow_redirects a boolean and
    // not 1, headers an array whose elements have a value. The rows build on each other: the add
    // gets id 1, the modify renames that record and sends its header back masked, and the delete
    // removes 3, the request key 2 is bound to.
    RUN_ROWS({
        {"setinfo", R"({"group":"api_request_custom","opt":"add_api_request","data":{"name":"a","method":"POST","url":"http://127.0.0.1/"}})",
         kInvalid, false},
        {"setinfo", R"({"group":"api_request_custom","opt":"add_api_request","data":{"name":"a","follow_redirects":1,"url":"http://127.0.0.1/"}})",
         kInvalid, false},
        {"setinfo", R"({"group":"api_request_custom","opt":"add_api_request","data":{"name":"a","headers":{},"url":"http://127.0.0.1/"}})",
         kInvalid, false},
        {"setinfo", R"({"group":"api_request_custom","opt":"add_api_request","data":{"name":"a","headers":[{"name":"X"}],"url":"http://127.0.0.1/"}})",
         kInvalid, false},
        {"setinfo", R"({"group":"api_request_custom","opt":"add_api_request","data":{"name":"a","url":"https://127.0.0.1/"}})",
         "unsupported URL scheme", false},
        {"setinfo", R"({"group":"api_request_custom","opt":"modify_api_request","data":{"api_req_id":77,"name":"b"}})",
         "api_req_id was not found", false},
        {"setinfo", R"({"group":"api_request_custom","opt":"add_api_request","data":{"name":"a","method":2,"url":"http://127.0.0.1:9/p","body":"{}","content_type":1,"headers":[{"name":"Authorization","value":"Bearer t"}]}})",
         "succeed", true},
        {"setinfo", R"({"group":"api_request_custom","opt":"modify_api_request","data":{"api_req_id":1,"name":"b","headers":[{"name":"Authorization","value":"********"}]}})",
         "succeed", true},
        {"setinfo", R"({"group":"api_request_custom","opt":"del_api_request","data":{"api_req_id":3}})",
         R"({"rsp":"succeed","status":"00000","data":{"api_req_id":3}})", true},
    });
    Json list = file()["api_request_custom_list"];
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["name"], "b");
    // The change named only the id, the name and the headers, so the method 2 from the add is
    // kept.
    EXPECT_EQ(list[0]["method"], 2);
    // The eight asterisks sent back were replaced by the stored value and not saved as a value of
    // their own.
    EXPECT_EQ(list[0]["headers"].dump(), R"([{"name":"Authorization","value":"Bearer t"}])");
    EXPECT_EQ(get("api_request_custom", "get_api_request_custom_list")["data"], list);
    {
        // From here to the end of the block the calls count as coming from the LAN and not from
        // the device itself, which is why the same list now shows the header masked.
        ApiCallerScope lan(false);
        EXPECT_EQ(get("api_request_custom", "get_api_request_custom_list")["data"][0]["headers"].dump(),
                  R"([{"name":"Authorization","value":"********"}])");
    }
    // Key 4 has the same number 3, but under type 2 it means a VISCA command, so deleting request
    // 3 does not touch it.
    EXPECT_EQ(file()["shortcut_list"].dump(), R"([{"shortcut_id":2,"func_type":0,"func_general_id":0},)"
                                              R"({"shortcut_id":4,"func_type":2,"func_general_id":3}])");
    Json keys;
    // The running table has to follow the document; keys[1] is key 2.
    ptzkeyboard_shortcut_list(keys);
    EXPECT_EQ(keys[1]["func_type"], 0);
    // A key bound to a request that did not answer gets the module's result.
    set("shortcut", "set_shortcut_info", {{"shortcut_id", 5}, {"func_type", 5}, {"func_general_id", 1}});
    Json r = set("shortcut", "shortcut_exec", {{"shortcut_id", 5}});
    EXPECT_EQ(r["status"], "00001") << r.dump();
    EXPECT_EQ(r["data"]["api_req_id"], 1) << r.dump();
    EXPECT_EQ(r["data"]["transport_success"], false);
}

// What a LAN caller sees of a request's secrets, and what a change sent
// back with the masked values keeps: each case one part of a record, as
// stored, as shown masked, and as a change sending the shown form back
// (with a new name, so the change is a real one) leaves it in the file.
TEST_F(KeyboardApi, TheListMasksEverySecretAndAMaskSentBackKeepsIt) {
    start();
    // what names the case in a failure and key is the member of the request that is looked at; url
    // and body hold text, headers an array.
    struct Case {
        const char *what, *key;
        Json stored, shown;
    };
    // Names match in any case and after percent-decoding, so "%6Bey" counts as "key". Empty values
    // stay empty, and so does a boolean such as token_enabled, while the number 123 is shown as a
    // masked string. A container such as "auth" or <Auth> is not masked as a whole; only the
    // secret fields inside it are. Text in an XML comment is left alone.
    const Case cases[] = {
        {"header by name", "headers",
         Json::parse(R"([{"name":"X-Api-Key","value":"k1"},{"name":"x-auth-token","value":"t1"},)"
                     R"({"name":"Cookie","value":"c=1"},{"name":"Accept","value":"text/plain"}])"),
         Json::parse(R"([{"name":"X-Api-Key","value":"********"},{"name":"x-auth-token","value":"********"},)"
                     R"({"name":"Cookie","value":"********"},{"name":"Accept","value":"text/plain"}])")},
        {"query values", "url", "http://127.0.0.1:9/p?user=admin&access_token=abc&Password=p%26w&key=&%6Bey=k#frag",
         "http://127.0.0.1:9/p?user=admin&access_token=********&Password=********&key=&%6Bey=********#frag"},
        {"json members, nested, in arrays", "body",
         R"({"user":"admin","password":"pw","cfg":{"apiKey":123,"list":[{"secret":"s"},{"name":"n"}]},)"
         R"("auth":{"user":"u","pass":"p"},"passphrase":"","token_enabled":true})",
         R"({"user":"admin","password":"********","cfg":{"apiKey":"********","list":[{"secret":"********"},)"
         R"({"name":"n"}]},"auth":{"user":"u","pass":"********"},"passphrase":"","token_enabled":true})"},
        {"form fields", "body", "user=admin&password=FORMPASS-666&api%5Fkey=k&token=\nline_secret=s\r\nname=n",
         "user=admin&password=********&api%5Fkey=********&token=\nline_secret=********\r\nname=n"},
        {"xml elements, prefixed, in CDATA, empty, with children", "body",
         R"(<?xml version="1.0"?><!-- <Password>c</Password> --><Login a="x>y"><User>admin</User>)"
         R"(<Password>XMLPASS-999</Password><ns:AuthKey>k</ns:AuthKey><Token><![CDATA[t<1>]]></Token>)"
         R"(<secret/><Passphrase></Passphrase><Auth><Name>n</Name><ApiKey>a</ApiKey></Auth></Login>)",
         R"(<?xml version="1.0"?><!-- <Password>c</Password> --><Login a="x>y"><User>admin</User>)"
         R"(<Password>********</Password><ns:AuthKey>********</ns:AuthKey><Token>********</Token>)"
         R"(<secret/><Passphrase></Passphrase><Auth><Name>n</Name><ApiKey>********</ApiKey></Auth></Login>)"},
        {"html fields", "body", "<html><body><p>user</p><password>pw</password></body></html>",
         "<html><body><p>user</p><password>********</password></body></html>"},
        {"a text without fields", "body", "hello world", "hello world"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Json data = {{"name", "a"}, {"url", "http://127.0.0.1:9/p"}};
        data[c.key] = c.stored;
        // A body needs a method and a content type that go with it: type 2 for a text that starts
        // with '<', type 3 for the others.
        if (std::string(c.key) == "body")
            data.update({{"method", 2}, {"content_type", c.stored.get<std::string>()[0] == '<' ? 2 : 3}});
        Json added = set("api_request_custom", "add_api_request", data);
        ASSERT_EQ(added["status"], "00000") << added.dump();
        const int id = added["data"]["api_req_id"];
        Json shown;
        {
            ApiCallerScope lan(false);
            const Json list = get("api_request_custom", "get_api_request_custom_list")["data"];
            // Looked up by id, since each round adds a record and the list grows.
            for (const Json &e : list)
                if (e["api_req_id"] == id)
                    shown = e;
            // An ASSERT, because the next step sends this very record back: with a value left
            // unmasked, the change would no longer test how a mask is resolved.
            ASSERT_EQ(shown[c.key], c.shown) << list.dump();
            shown["name"] = "b";
            Json changed = set("api_request_custom", "modify_api_request", shown);
            ASSERT_EQ(changed["status"], "00000") << changed.dump();
            // The reply of the change shows no more than the list.
            EXPECT_EQ(changed["data"][c.key], c.shown);
        }
        Json kept;
        const Json f = file();
        for (const Json &e : f["api_request_custom_list"])
            if (e["api_req_id"] == id)
                kept = e;
        EXPECT_EQ(kept["name"], "b");
        // The stored text has to come back exactly, down to its line ends, its percent escapes and
        // the number 123, which was shown as a string.
        EXPECT_EQ(kept[c.key], c.stored);
        KB_ApiReqCustomInfo rec;
        // The module's own record is checked beside the file, since it is the one a key would run.
        ASSERT_EQ(KB_ApiReqCustom_Get(id, rec), 0);
        EXPECT_EQ(api_request_custom_to_json(rec)[c.key], c.stored);
        // The device's own programs see the values themselves.
        EXPECT_EQ(get("api_request_custom", "get_api_request_custom_list")["data"].back()[c.key], c.stored);
    }

    // A changed masked member, beside one sent back masked, keeps the one
    // and takes the other.
    Json one = get("api_request_custom", "get_api_request_custom_list")["data"][2];
    one["body"] = R"({"password":"********","cfg":{"apiKey":"new"}})";
    {
        ApiCallerScope lan(false);
        ASSERT_EQ(set("api_request_custom", "modify_api_request", one)["status"], "00000");
    }
    // The body is replaced by what was sent, so "user", "auth" and the other members left out are
    // gone. The mask is resolved to the stored "pw", and the new apiKey is taken as given.
    EXPECT_EQ(file()["api_request_custom_list"][2]["body"], R"({"password":"pw","cfg":{"apiKey":"new"}})");
    // So do form fields and XML elements, by their names' order.
    const struct {
        size_t at;
        const char *sent, *kept;
    } changes[] = {
        {3, "password=********&user=root&token=t2", "password=FORMPASS-666&user=root&token=t2"},
        {4, "<a><ApiKey>new</ApiKey><Password>********</Password></a>", "<a><ApiKey>new</ApiKey><Password>XMLPASS-999</Password></a>"},
    };
    for (const auto &c : changes) {
        // Read as the device itself, so the rest of the record holds real values and the masks in
        // the new body are the only ones to resolve.
        Json rec = get("api_request_custom", "get_api_request_custom_list")["data"][c.at];
        rec["body"] = c.sent;
        {
            ApiCallerScope lan(false);
            ASSERT_EQ(set("api_request_custom", "modify_api_request", rec)["status"], "00000");
        }
        EXPECT_EQ(file()["api_request_custom_list"][c.at]["body"], c.kept);
    }

    // Masked secrets do not follow the request to another host.
    Json moved = {{"api_req_id", 1},
                  {"url", "http://127.0.0.2:9/p"},
                  {"headers", Json::parse(R"([{"name":"X-Api-Key","value":"********"}])")}};
    {
        ApiCallerScope lan(false);
        EXPECT_EQ(set("api_request_custom", "modify_api_request", moved)["status"], "00003");
        // With the secret written out, nothing has to be filled in from the old record and the
        // same move is accepted.
        moved["headers"][0]["value"] = "k2";
        EXPECT_EQ(set("api_request_custom", "modify_api_request", moved)["status"], "00000");
    }
    EXPECT_EQ(file()["api_request_custom_list"][0]["headers"], moved["headers"]);
}

} // namespace

namespace {

// A loopback listener that accepts nobody: a request to it is connected (the
// kernel's queue takes it) and then waits for a reply that never comes.
class SilentListener {
  public:
    SilentListener() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0 from the zeroed struct, so the kernel picks a free one and getsockname
        // below reports which.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // port_ is only set when all three calls succeed. After a failure it stays 0, which the
        // test checks before using it.
        if (bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && listen(fd_, 4) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
    }
    // A test may already have called shut(). That is harmless, because the first call leaves fd_
    // at -1 and the second then closes nothing.
    ~SilentListener() { shut(); }
    int port() const { return port_; }
    // True once a connection waits in the queue.
    bool connected(int timeout_ms) const {
        // A listening socket polls as readable when a connection is ready to be accepted, so this
        // sees the request arrive without accepting it.
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, timeout_ms) == 1;
    }
    // Closing resets the queued connections: their requests end at once.
    void shut() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// A key's request waiting on a silent peer holds neither the API nor the
// request list: reads, edits of that request and other keys are served
// while it waits.
TEST_F(KeyboardApi, ASlowRequestHoldsUpNoOtherRequest) {
    start();
    SilentListener peer;
    ASSERT_GT(peer.port(), 0);
    // The read timeout of 60 seconds is meant to outlast the checks below, so that the request is
    // ended by shut() and not by its own limit.
    Json r = set("api_request_custom", "add_api_request",
                 {{"name", "slow"}, {"url", "http://127.0.0.1:" + std::to_string(peer.port()) + "/"},
                  {"read_timeout_ms", 60000}});
    ASSERT_EQ(r["status"], "00000") << r.dump();
    const int id = r["data"]["api_req_id"];
    ASSERT_EQ(set("shortcut", "set_shortcut_info", {{"shortcut_id", 5}, {"func_type", 5}, {"func_general_id", id}})["status"],
              "00000");
    // done is read while the thread still runs and so is atomic. slow is a plain value and may
    // only be read after the join.
    std::atomic<bool> done{false};
    Json slow;
    std::thread key([&] {
        slow = set("shortcut", "shortcut_exec", {{"shortcut_id", 5}});
        done = true;
    });
    // Waits until the request is really on the wire. Without this the checks below could run
    // before the key's thread had started and would prove nothing.
    ASSERT_TRUE(peer.connected(20000));
    EXPECT_EQ(get("api_request_custom", "get_api_request_custom_list")["data"][0]["name"], "slow");
    // Edits the very record that is in flight, which would block here if the execution held the
    // list while waiting for its reply.
    EXPECT_EQ(set("api_request_custom", "modify_api_request", {{"api_req_id", id}, {"name", "renamed"}})["status"],
              "00000");
    // Another key, run while the first is still waiting: executions do not queue behind each
    // other.
    EXPECT_EQ(set("shortcut", "shortcut_exec", {{"shortcut_id", 1}}).dump(), R"({"rsp":"succeed","status":"00000"})");
    EXPECT_EQ(get("board", "get_ui_mode")["status"], "00000");
    // Confirms that the replies above came during the wait and not after the slow request had
    // ended.
    EXPECT_FALSE(done);
    // Ends the wait. The join has to come after it, or it would block until the read timeout runs
    // out.
    peer.shut();
    key.join();
    // It ran the record as it was when the key was pressed.
    EXPECT_EQ(slow["status"], "00001") << slow.dump();
    // The failed execution still names the request it ran, beside the module's own code for the
    // failure.
    EXPECT_EQ(slow["data"]["api_req_id"], id);
    EXPECT_EQ(slow["data"]["module_code"], -12) << slow.dump();
}

} // namespace
