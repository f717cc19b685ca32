// The NDI PTZ metadata commands and image control against a scripted set
// of modules standing in for message_handler: what each element or request
// turns into, and the exact replies.
#include "ndi_ptz.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The modules behind message_handler: the camera's image settings, the
// aperture, the record task list; every message is kept.
struct Modules {
    // The default 0 is treated as a camera. The tests switch it to 2 for a box, 5 for the rugged
    // camera and 10 for the product that forwards tally.
    int product = 0;
    int focusmode = 0;
    int ae_lock = 0;
    int aperture = 5;
    // While set, set_aperture still answers success but the value stays put, so the change can
    // only be found missing by reading the aperture back.
    bool aperture_stuck = false;
    bool exposure_no_status = false;
    int record_state = 0;
    // These start values show up in expected replies: "bgain down" writes 89 because bgain starts
    // at 90, and "init info" reports gains of 100 and 90.
    Json wb{{"mode", {{"selected_id", 0}}}, {"var", {{"selected_id", 0}}}, {"rgain", 100}, {"bgain", 90}};
    // The shutter list has nine entries, so the highest index is 8. The shutter limit cases and
    // the 0.25 shutter of the exposure element depend on that length.
    Json exposure{{"mode", {{"selected_id", 0}}},
                  {"backlight_enable", 0},
                  {"backlight", 0},
                  {"shutter", {{"selected_id", 3}, {"shutter_list", Json::array({0, 1, 2, 3, 4, 5, 6, 7, 8})}}}};
    Json tasks = Json::object();
    // Holds reads as well as writes, in the order they came. Tests that care only about writes go
    // through changes().
    std::vector<Json> sent;
    std::vector<std::string> tags;
    std::vector<NdiPtzCmd> forwarded;

    static Modules *current;

    // Applies a message to the stored state and builds the module's reply. An opt or path without
    // a branch here still gets the plain success reply with an empty data object, so an unexpected
    // message shows up in sent and not as a failure.
    Json answer(const Json &m) {
        const std::string path = m["target"]["path"], opt = m.value("opt", "");
        Json ok{{"status", "00000"}, {"rsp", "succeed"}, {"data", Json::object()}};
        if (path == "camera") {
            // White balance is merged at the top level only, so a new "mode" object replaces the
            // old one whole. Exposure is merged member by member: a write of
            // {"shutter":{"selected_id":2}} has to keep the shutter_list beside it, or later
            // shutter steps would find no list.
            if (opt == "get_white_balance_info")
                ok["data"] = wb;
            else if (opt == "get_exposure_info") {
                // Returns early so the reply has neither "status" nor "data", which is what the
                // "no status" case needs.
                if (exposure_no_status)
                    return Json{{"rsp", "failed"}};
                ok["data"] = exposure;
            } else if (opt == "get_ae_lock_status")
                ok["data"] = {{"ae_lock_status", ae_lock}};
            else if (opt == "set_white_balance_info")
                wb.update(m["data"]);
            else if (opt == "set_exposure_info")
                exposure.update(m["data"], true);
        } else if (path == "ptz") {
            // A stuck aperture matches none of the branches that change state, so its write drops
            // through to the success reply at the end.
            if (opt == "get_aperture")
                ok["data"] = {{"selected_id", aperture}, {"aperture_id", aperture}};
            else if (opt == "set_aperture" && !aperture_stuck)
                aperture = m["data"]["aperture"];
            else if (opt == "get_focusmode")
                ok["data"] = {{"selected_id", focusmode}};
        } else if (path == "osd") {
            ok["data"] = {{"interface", 1}};
        } else if (path == "system") {
            ok["data"] = {{"switch", 1}, {"mode_id", 1}, {"color_id", 2}};
        } else if (path == "record" && opt == "get_task_list") {
            // The task list is the whole reply, status included, so a test that uses it has to
            // supply "status" itself. The default is an empty object.
            return tasks;
        }
        return ok;
    }

    // Routes the process-wide seams to this object. It must outlive any call made through them, so
    // whoever installs a shorter-lived object has to install another or reset the seams
    // afterwards.
    void install() {
        current = this;
        NdiPtzSeams &p = ndi_ptz_seams();
        p.message = [](const std::string &text, Json &reply) {
            // Parsing here means a message that is not valid JSON throws inside the call and is
            // never recorded.
            Json m = Json::parse(text);
            current->sent.push_back(m);
            reply = current->answer(m);
            return 0;
        };
        p.product_id = [] { return current->product; };
        // The current focus mode can be had from this setup object without a message, and both
        // sources read the same field, so they cannot disagree.
        p.ptz_setup = [] { return Json{{"focusmode", {{"selected_id", current->focusmode}}}}; };
        p.record_state = [] { return current->record_state; };
        p.send_tag = [](const char *t) { current->tags.push_back(t); };
        p.forward = [](const NdiPtzCmd &c) { current->forwarded.push_back(c); };
    }

    // The messages as compact text, without the getinfo reads.
    std::vector<std::string> changes() const {
        std::vector<std::string> out;
        // Only the group decides. A get_task_list request travels in group "record", so it is kept
        // here although it only reads.
        for (const Json &m : sent)
            if (m["target"]["group"] != "getinfo")
                out.push_back(m.dump());
        return out;
    }
};
Modules *Modules::current = nullptr;

class NdiPtz : public ::testing::Test {
  protected:
    void SetUp() override {
        // The tally state lives outside the fixture, so it is reset along with the seams.
        // Otherwise the turn counts would depend on which test ran before.
        mods.install();
        ndi_tally_reset();
    }
    // The seams outlive the fixture. Left in place, they would lead a later call to a Modules that
    // has been destroyed.
    void TearDown() override { ndi_ptz_seams() = NdiPtzSeams{}; }
    // Runs an element as the metadata thread does.
    bool run(const std::string &text, NdiPtzCmd *out = nullptr) {
        NdiPtzCmd cmd{};
        const bool r = parase_ptz_cmd(text.c_str(), &cmd);
        if (r && cmd.type != 0)
            send_ptz_cmd(cmd);
        if (out)
            *out = cmd;
        return r;
    }
    Modules mods;
};

// Builds the expected text of a pan, tilt or zoom speed message. Json keeps members in the order
// given, and the tests compare dumped text, so save_flag must come before the speed here.
std::string speed(const char *opt, const char *key, int n) {
    return Json{{"target", {{"path", "ptz"}, {"group", "setinfo"}}},
                {"group", "ptz"},
                {"opt", opt},
                {"data", {{"save_flag", 0}, {key, n}}}}
        .dump();
}
// With no data the member is left out altogether, not sent empty: control(2) ends in "opid":2},
// while control(26, {"id":2}) ends in "data":{"id":2}}.
std::string control(int opid, const std::string &data = "") {
    std::string s = R"({"target":{"path":"ptz","group":"control"},"group":"ptz","opt":"control","opid":)" +
                    std::to_string(opid);
    return s + (data.empty() ? "}" : ",\"data\":" + data + "}");
}
std::string focus_mode(int m) {
    return R"({"target":{"path":"ptz","group":"setinfo"},"group":"ptz","opt":"set_focus_mode","data":{"focusmode":)" +
           std::to_string(m) + "}}";
}

// Element names, mode values and action values match in any letter case, but attribute names do
// not: ZOOM_SPEED still gives a type 2 record, with zoom 0. A number that does not parse, such as
// "abc", counts as 0. True with type 0 marks an element that is recognised but gives nothing to
// send. A missing recall speed becomes 1.0 and a missing manual focus distance 0.5.
TEST_F(NdiPtz, ElementsToRecords) {
    struct Case {
        const char *text;
        bool result;
        int type;
        float pan, tilt, zoom;
        int preset;
        float recall, distance, focus;
    } cases[] = {
        {"<NTK_PTZ_ZOOM_SPEED zoom_speed=\"0.5\"/>", true, 2, 0, 0, 0.5f, 0, 0, 0, 0},
        {"<ntk_ptz_zoom_speed ZOOM_SPEED=\"0.5\"/>", true, 2, 0, 0, 0, 0, 0, 0, 0},
        {"<ntk_ptz_pan_tilt_speed pan_speed=\"-0.25\" tilt_speed=\"abc\"/>", true, 1, -0.25f, 0, 0, 0, 0, 0, 0},
        {"<ntk_ptz_zoom zoom=\"0.3\"/>", true, 0, 0, 0, 0, 0, 0, 0, 0},
        {"<ntk_ptz_pan_tilt pan=\"0.3\" tilt=\"0.1\"/>", true, 0, 0, 0, 0, 0, 0, 0, 0},
        {"<ntk_ptz_flip enabled=\"true\"/>", true, 0, 0, 0, 0, 0, 0, 0, 0},
        {"<ntk_ptz_store_preset index=\"3\"/>", true, 3, 0, 0, 0, 3, 0, 0, 0},
        {"<ntk_ptz_recall_preset index=\"7\"/>", true, 4, 0, 0, 0, 7, 1.0f, 0, 0},
        {"<ntk_ptz_recall_preset speed=\"0.2\"/>", true, 4, 0, 0, 0, 0, 0.2f, 0, 0},
        {"<ntk_ptz_focus mode=\"MaNuAl\"/>", true, 6, 0, 0, 0, 0, 0, 0.5f, 0},
        {"<ntk_ptz_focus mode=\"manual\" distance=\"0.25\"/>", true, 6, 0, 0, 0, 0, 0, 0.25f, 0},
        {"<ntk_ptz_focus mode=\"other\"/>", true, 5, 0, 0, 0, 0, 0, 0, 0},
        {"<ntk_ptz_focus/>", true, 5, 0, 0, 0, 0, 0, 0, 0},
        {"<ntk_ptz_focus_speed distance=\"-0.5\"/>", true, 7, 0, 0, 0, 0, 0, 0, -0.5f},
        {"<ntk_ptz_position action=\"GET_POSITION\"/>", true, 9, 0, 0, 0, 0, 0, 0, 0},
        {"<ntk_ptz_position/>", false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"<ntk_ptz_position action=\"other\"/>", false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"<ntk_ptz_recording/>", false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"<ntk_ptz_unknown a=\"1\"/>", false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"<!-- only a comment -->", false, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh zeroed record for each case, so a value left by the previous element cannot
        // satisfy this one's checks.
        NdiPtzCmd cmd{};
        EXPECT_EQ(parase_ptz_cmd(c.text, &cmd), c.result);
        EXPECT_EQ(cmd.type, c.type);
        EXPECT_FLOAT_EQ(cmd.pan_speed, c.pan);
        EXPECT_FLOAT_EQ(cmd.tilt_speed, c.tilt);
        EXPECT_FLOAT_EQ(cmd.zoom_speed, c.zoom);
        EXPECT_EQ(cmd.preset, c.preset);
        EXPECT_FLOAT_EQ(cmd.recall_speed, c.recall);
        EXPECT_FLOAT_EQ(cmd.focus_distance, c.distance);
        EXPECT_FLOAT_EQ(cmd.focus_speed, c.focus);
    }
    // The loop only parses and never calls send_ptz_cmd. The check still matters because some
    // elements send their messages from within the parser.
    EXPECT_TRUE(mods.sent.empty()) << "the dropped elements sent nothing";
    NdiPtzCmd cmd{};
    // A null record or a null text is refused with false, even when the other argument is good.
    EXPECT_FALSE(parase_ptz_cmd("<ntk_ptz_zoom_speed zoom_speed=\"1\"/>", nullptr));
    EXPECT_FALSE(parase_ptz_cmd(nullptr, &cmd));
}

// Not XML raises the parser's error for the thread to log; a text above the
// metadata bound is dropped before it is parsed at all.
TEST_F(NdiPtz, BadTextsRaiseOrAreDropped) {
    // These raise an error, unlike the empty text and the lone comment in the table above, which
    // merely return false. They are JSON, an element never closed, mismatched tags, an unquoted
    // attribute and bare words.
    for (const char *t : {R"({"ntk_ptz_zoom_speed":{"zoom_speed":1}})", "<ntk_ptz_focus mode=\"auto\">",
                          "<a></b>", "<ntk_ptz_focus mode=auto/>", "plain text"}) {
        NdiPtzCmd cmd{};
        EXPECT_THROW(parase_ptz_cmd(t, &cmd), std::exception) << t;
    }
    // The padding alone is as long as the bound, so the whole text is certain to exceed it. The
    // element is otherwise well formed, which leaves its length as the only reason to drop it.
    std::string big = "<ntk_ptz_zoom_speed zoom_speed=\"1\" pad=\"" + std::string(kNdiMetadataMax, 'x') + "\"/>";
    NdiPtzCmd cmd{};
    EXPECT_FALSE(parase_ptz_cmd(big.c_str(), &cmd));
    EXPECT_EQ(cmd.type, 0);
}

// A speed is scaled by ten and kept within 1 to 10 for pan and tilt: -0.5 gives 5, 3.0 gives 10
// and 0 gives 1, with the direction carried by the opid. Focus distance is scaled by 512: the
// default 0.5 gives 256, 1 gives 512, and 1e30 stops at the largest int, 2147483647.
TEST_F(NdiPtz, CameraMovesThroughPtzMessages) {
    struct Case {
        const char *text;
        // The mode the camera is in before the element arrives. A mode message is expected only
        // when it has to change: manual focus sends focus_mode(1) from 0 but not from 1, and an
        // element without a mode sends nothing when the camera is already at 0.
        int focusmode;
        std::vector<std::string> sent;
    } cases[] = {
        {"<ntk_ptz_pan_tilt_speed pan_speed=\"1\" tilt_speed=\"0\"/>", 0,
         {speed("set_pan_speed", "pan", 10), speed("set_tilt_speed", "tilt", 1), control(2)}},
        {"<ntk_ptz_pan_tilt_speed pan_speed=\"0\" tilt_speed=\"0\"/>", 0,
         {speed("set_pan_speed", "pan", 1), speed("set_tilt_speed", "tilt", 1), control(6), control(12)}},
        {"<ntk_ptz_pan_tilt_speed pan_speed=\"3.0\" tilt_speed=\"0\"/>", 0,
         {speed("set_pan_speed", "pan", 10), speed("set_tilt_speed", "tilt", 1), control(2)}},
        {"<ntk_ptz_pan_tilt_speed pan_speed=\"-0.5\" tilt_speed=\"-1\"/>", 0,
         {speed("set_pan_speed", "pan", 5), speed("set_tilt_speed", "tilt", 10), control(34)}},
        {"<ntk_ptz_zoom_speed zoom_speed=\"1.5\"/>", 0, {speed("set_zoom_speed", "zoom", 10), control(18)}},
        {"<NTK_PTZ_ZOOM_SPEED zoom_speed=\"0.5\"/>", 0, {speed("set_zoom_speed", "zoom", 5), control(14)}},
        {"<ntk_ptz_zoom_speed ZOOM_SPEED=\"0.5\"/>", 0, {speed("set_zoom_speed", "zoom", 1), control(18)}},
        {"<ntk_ptz_zoom_speed zoom_speed=\"-1\"/>", 0, {speed("set_zoom_speed", "zoom", 10), control(16)}},
        {"<ntk_ptz_recall_preset index=\"7\"/>", 0, {control(29, R"({"id":7})")}},
        {"<ntk_ptz_recall_preset/>", 0, {control(29, R"({"id":0})")}},
        {"<ntk_ptz_store_preset index=\"2\"/>", 0, {control(26, R"({"id":2})")}},
        {"<ntk_ptz_focus mode=\"Manual\"/>", 0, {focus_mode(1), control(39, R"({"focus":256})")}},
        {"<ntk_ptz_focus mode=\"MANUAL\" distance=\"1\"/>", 1, {control(39, R"({"focus":512})")}},
        {"<ntk_ptz_focus mode=\"manual\" distance=\"1e30\"/>", 1, {control(39, R"({"focus":2147483647})")}},
        {"<ntk_ptz_focus/>", 0, {}},
        {"<ntk_ptz_focus mode=\"auto\"/>", 1, {focus_mode(0)}},
        {"<ntk_ptz_focus_speed distance=\"-1\"/>", 0,
         {R"({"target":{"path":"ptz","group":"setinfo"},"group":"ptz","opt":"set_focus_speed","data":{"focus":10,"save_flag":0}})",
          focus_mode(1), control(22)}},
        {"<ntk_ptz_focus_speed distance=\"0.5\"/>", 1,
         {R"({"target":{"path":"ptz","group":"setinfo"},"group":"ptz","opt":"set_focus_speed","data":{"focus":5,"save_flag":0}})",
          control(20)}},
        {"<ntk_ptz_position action=\"get_position\"/>", 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The cases share one Modules, so earlier messages are cleared and the focus mode is set
        // anew each time.
        mods.sent.clear();
        mods.focusmode = c.focusmode;
        run(c.text);
        std::vector<std::string> got;
        // Compares everything sent, not just changes(), so an extra read or a different order of
        // messages fails the case too.
        for (const Json &m : mods.sent)
            got.push_back(m.dump());
        EXPECT_EQ(got, c.sent);
    }
    EXPECT_TRUE(mods.forwarded.empty());
}

// A box forwards the records to the camera it drives; the rugged camera
// (product 5) and products of neither kind do nothing.
TEST_F(NdiPtz, BoxForwardsOthersDrop) {
    // The box passes the record on with its speeds unscaled, 0.5 and -0.5, and forwards a position
    // request that a camera answers with no message.
    mods.product = 2;
    run("<ntk_ptz_pan_tilt_speed pan_speed=\"0.5\" tilt_speed=\"-0.5\"/>");
    run("<ntk_ptz_position action=\"get_position\"/>");
    ASSERT_EQ(mods.forwarded.size(), 2u);
    EXPECT_EQ(mods.forwarded[0].type, 1);
    EXPECT_FLOAT_EQ(mods.forwarded[0].pan_speed, 0.5f);
    EXPECT_FLOAT_EQ(mods.forwarded[0].tilt_speed, -0.5f);
    EXPECT_EQ(mods.forwarded[1].type, 9);
    EXPECT_TRUE(mods.sent.empty());
    // Emptied so that the next check speaks only of product 5.
    mods.forwarded.clear();
    mods.product = 5;
    run("<ntk_ptz_zoom_speed zoom_speed=\"1\"/>");
    EXPECT_TRUE(mods.forwarded.empty());
    EXPECT_TRUE(mods.sent.empty());
    // Without a Framework nothing happens at all.
    ndi_ptz_seams() = NdiPtzSeams{};
    NdiPtzCmd cmd{};
    // Type 2 is a zoom record that a camera would act on, so the -1 comes from the seams being
    // back at their defaults.
    cmd.type = 2;
    EXPECT_EQ(send_ptz_cmd(cmd), -1);
}

TEST_F(NdiPtz, RecordingActionsAndReplies) {
    // Builds one entry of the task list. The members of extra land at the top level beside
    // "storageInfo", where the recording duration and file size are looked up.
    auto task = [](const char *name, int status, int storage_status, Json extra) {
        Json e{{"status", status},
               {"storageInfo", {{"name", name}, {"status", storage_status}, {"freespace", 1000}, {"totalspace", 4000}}}};
        e.update(extra);
        return e;
    };
    // The card comes first in the list but its storage status is 0, so the file and storage
    // replies must be taken from USB1.
    mods.tasks = {{"status", "00000"},
                  {"rsp", "succeed"},
                  {"data",
                   {task("TF", 0, 0, {{"duration", 5}, {"curr_file_size", 1}}),
                    task("USB1", 1, 1, {{"duration", 61}, {"curr_file_size", 3000000}})}}};
    // Answers "is_recording" through its own seam, which is why that action adds a reply below but
    // no message.
    mods.record_state = 1;
    // Each action is finished inside the parser, so even the successful ones return false and
    // leave no record to send. "other" causes neither a message nor a reply.
    for (const char *t :
         {"<ntk_ptz_recording action=\"Start\"/>", "<ntk_ptz_recording action=\"stop\"/>",
          "<ntk_ptz_recording action=\"is_recording\"/>", "<ntk_ptz_recording action=\"get_file_info\"/>",
          "<ntk_ptz_recording action=\"get_storage\"/>", "<ntk_ptz_recording action=\"other\"/>"})
        EXPECT_FALSE(run(t)) << t;
    EXPECT_EQ(mods.changes(),
              (std::vector<std::string>{
                  R"({"target":{"path":"record","group":"record"},"group":"record","opt":"set_task_enable2","data":{"enable":1}})",
                  R"({"target":{"path":"record","group":"record"},"group":"record","opt":"set_task_enable2","data":{"enable":0}})",
                  R"({"target":{"path":"record","group":"record"},"group":"record","opt":"get_task_list"})",
                  R"({"target":{"path":"record","group":"record"},"group":"record","opt":"get_task_list"})"}));
    // Start and stop send no reply. Sizes are multiplied by 1024: 3000000 becomes 3072000000,
    // which is past a 32-bit signed int, and the free 1000 becomes 1024000.
    EXPECT_EQ(mods.tags, (std::vector<std::string>{
                             R"({"ntk_ptz_recording":{"action":"get_status","status":1}})",
                             R"({"ntk_ptz_recording":{"action":"get_file_info","duration":61,"size":3072000000}})",
                             R"({"ntk_ptz_recording":{"action":"get_storage","free_size":1024000,"total_size":4096000}})"}));

    // With the card in, the card's task and sizes.
    mods.tags.clear();
    // USB1 stays in the list with its storage status at 1, so this also shows that the card is
    // preferred when both are usable.
    mods.tasks["data"][0] = task("TF", 1, 1, {{"duration", 7}, {"curr_file_size", 2}});
    // Makes the card's free space differ from USB1's 1000. Without it the storage reply would look
    // the same whichever entry was used.
    mods.tasks["data"][0]["storageInfo"]["freespace"] = 30;
    run("<ntk_ptz_recording action=\"get_file_info\"/>");
    run("<ntk_ptz_recording action=\"get_storage\"/>");
    EXPECT_EQ(mods.tags, (std::vector<std::string>{
                             R"({"ntk_ptz_recording":{"action":"get_file_info","duration":7,"size":2048}})",
                             R"({"ntk_ptz_recording":{"action":"get_storage","free_size":30720,"total_size":4096000}})"}));

    // Nothing mounted: zeros.
    mods.tags.clear();
    // An empty list still has to produce both replies, filled with zeros.
    mods.tasks = {{"status", "00000"}, {"data", Json::array()}};
    run("<ntk_ptz_recording action=\"get_file_info\"/>");
    run("<ntk_ptz_recording action=\"get_storage\"/>");
    EXPECT_EQ(mods.tags, (std::vector<std::string>{
                             R"({"ntk_ptz_recording":{"action":"get_file_info","duration":0,"size":0}})",
                             R"({"ntk_ptz_recording":{"action":"get_storage","free_size":0,"total_size":0}})"}));
}

Json image_request(const std::string &opt, const Json &data, const std::string &id = "r1") {
    Json r{{"request_id", id}, {"opt", opt}};
    // A null data leaves the member out of the request, which is how the "no data" case is made.
    if (!data.is_null())
        r["data"] = data;
    return r;
}

// The reply text inside the response element.
std::string answer_of(const Json &req) {
    // Reads the answer back through the XML reply parser, so the comparison also covers the JSON
    // text surviving its trip inside an element. If it cannot be read, the raw element is returned
    // and appears in the failed comparison.
    const std::string el = ndi_image_control_answer(req);
    Json out;
    if (!ndi_xml_parse_reply(el.c_str(), 0, "talvenor_image_response", out))
        return "unparsable: " + el;
    return out.dump();
}

// A step at a limit still writes the unchanged value and succeeds: shutter 0 or 8, iris 12, rgain
// 255. A gain step also sets the white balance mode to 1. The iris is read back after writing:
// from 5 it asks for 4, and a stuck aperture turns that into an error although the write was sent.
// An AE lock refuses exposure changes but lets white balance changes through.
TEST_F(NdiPtz, ImageControlReplies) {
    const std::string ok_tail = R"(,"request_id":"r1","opt":)";
    auto ok = [&](const char *opt, const char *data = "{}") {
        return std::string(R"({"status":"00000","rsp":"succeed","data":)") + data + ok_tail + "\"" + opt + "\"}";
    };
    // An error carries an empty data object and still names the opt. The id is a parameter because
    // a request_id of 129 characters is refused and comes back empty, while one of 128 is returned
    // in full.
    auto err = [&](const char *status, const char *rsp, const char *opt, const std::string &id = "r1") {
        return std::string(R"({"status":")") + status + R"(","rsp":")" + rsp + R"(","data":{},"request_id":")" + id +
               R"(","opt":")" + opt + "\"}";
    };
    struct Case {
        const char *name;
        // Adjusts the modules before the request is made. Null leaves them at their defaults.
        std::function<void(Modules &)> setup;
        Json req;
        std::string reply;
        std::string last_change; // the last setting written, "" none
    } cases[] = {
        {"long request_id", nullptr, image_request("get_iris", Json::object(), std::string(129, 'a')),
         err("00003", "invalid request_id", "get_iris", ""), ""},
        {"request_id of 128", nullptr, image_request("get_iris", Json::object(), std::string(128, 'a')),
         R"({"status":"00000","rsp":"succeed","data":{"iris":5},"request_id":")" + std::string(128, 'a') +
             R"(","opt":"get_iris"})",
         ""},
        {"no data", nullptr, image_request("get_iris", nullptr), err("00003", "invalid NDI image request", "get_iris"),
         ""},
        {"mode 5", nullptr, image_request("set_exposure_mode", {{"mode_id", 5}}),
         err("00003", "invalid NDI image request", "set_exposure_mode"), ""},
        {"mode 4", nullptr, image_request("set_exposure_mode", {{"mode_id", 4}}),
         err("00004", "bright-priority exposure is not supported", "set_exposure_mode"), ""},
        {"mode 1", nullptr, image_request("set_exposure_mode", {{"mode_id", 1}}), ok("set_exposure_mode"),
         R"({"mode":{"selected_id":1}})"},
        {"bright up", [](Modules &m) { m.exposure["backlight"] = 30; }, image_request("bright", {{"flag", 1}}),
         ok("bright"), R"({"backlight":32})"},
        {"bright down", [](Modules &m) { m.exposure["backlight"] = -30; }, image_request("bright", {{"flag", 0}}),
         ok("bright"), R"({"backlight":-32})"},
        {"shutter at 0", [](Modules &m) { m.exposure["shutter"]["selected_id"] = 0; },
         image_request("shutter", {{"flag", 0}}), ok("shutter"), R"({"shutter":{"selected_id":0}})"},
        {"shutter at last", [](Modules &m) { m.exposure["shutter"]["selected_id"] = 8; },
         image_request("shutter", {{"flag", 1}}), ok("shutter"), R"({"shutter":{"selected_id":8}})"},
        {"no shutters", [](Modules &m) { m.exposure["shutter"]["shutter_list"] = Json::array(); },
         image_request("shutter", {{"flag", 1}}), err("00004", "no shutter settings", "shutter"), ""},
        {"iris at 12", [](Modules &m) { m.aperture = 12; }, image_request("iris", {{"flag", 1}}),
         ok("iris", R"({"selected_id":12,"aperture_id":12})"),
         R"({"aperture":12})"},
        {"iris stuck", [](Modules &m) { m.aperture_stuck = true; }, image_request("iris", {{"flag", 0}}),
         err("00004", "iris adjustment was not applied", "iris"), R"({"aperture":4})"},
        {"locked backlight", [](Modules &m) { m.ae_lock = 1; }, image_request("set_backlight_mode", {{"backlight_mode", 1}}),
         err("00001", "ae locked, cannot modify exposure", "set_backlight_mode"), ""},
        {"locked white balance", [](Modules &m) { m.ae_lock = 1; },
         image_request("set_white_balance_mode", {{"mode_id", 1}}), ok("set_white_balance_mode"),
         R"({"mode":{"selected_id":2},"var":{"selected_id":0}})"},
        {"wb one push", nullptr, image_request("set_white_balance_mode", {{"mode_id", 3}}),
         ok("set_white_balance_mode"), R"({"mode":{"selected_id":3},"wb_adjust":1})"},
        {"rgain at 255", [](Modules &m) { m.wb["rgain"] = 255; }, image_request("rgain", {{"flag", 1}}), ok("rgain"),
         R"({"rgain":255,"mode":{"selected_id":1}})"},
        {"bgain down", nullptr, image_request("bgain", {{"flag", 0}}), ok("bgain"),
         R"({"bgain":89,"mode":{"selected_id":1}})"},
        {"wb preset 9",
         [](Modules &m) {
             // Mode 2 means that the preset in "var" applies. A preset of 9 is refused, and that
             // one bad value fails the whole get_init_info request.
             m.wb["mode"]["selected_id"] = 2;
             m.wb["var"]["selected_id"] = 9;
         },
         image_request("get_init_info", Json::object()),
         err("00001", "invalid white balance preset", "get_init_info"), ""},
        {"wb preset 3 reads as 6",
         [](Modules &m) {
             // The mode and preset pair is folded into one mode_id for the caller: 2 with preset 3
             // reads as 6. In the other direction, the "locked white balance" case writes mode_id
             // 1 as 2 with preset 0.
             m.wb["mode"]["selected_id"] = 2;
             m.wb["var"]["selected_id"] = 3;
         },
         image_request("get_white_balance_mode", Json::object()), ok("get_white_balance_mode", R"({"mode_id":6})"), ""},
        {"init info", [](Modules &m) { m.wb["mode"]["selected_id"] = 1; },
         image_request("get_init_info", Json::object()),
         ok("get_init_info",
            R"({"get_rgain":{"gain":100},"get_bgain":{"gain":90},"get_bright":{"bright":0},"get_iris":{"iris":5},)"
            R"("get_shutter":{"shutter":3},"get_white_balance_mode":{"mode_id":5},"get_backlight_mode":{"backlight_mode":0},)"
            R"("get_exposure_mode":{"mode_id":0},"get_osd_menu":{"osd_menu":"on"},"get_focus_mode":{"mode_id":0},)"
            R"("get_tally_info":{"tally_mode":3}})"),
         ""},
        {"no status", [](Modules &m) { m.exposure_no_status = true; },
         image_request("get_exposure_mode", Json::object()),
         err("00001", "camera returned no status", "get_exposure_mode"), ""},
        {"unsupported", nullptr, image_request("get_foo", Json::object()),
         err("00003", "unsupported NDI image operation", "get_foo"), ""},
        {"box", [](Modules &m) { m.product = 2; }, image_request("get_iris", Json::object()),
         err("00004", "image control requires a camera product", "get_iris"), ""},
        {"rugged camera", [](Modules &m) { m.product = 5; }, image_request("get_iris", Json::object()),
         err("00004", "image control requires a camera product", "get_iris"), ""},
        {"opt not a string", nullptr, Json{{"request_id", "r1"}, {"opt", 3}, {"data", Json::object()}},
         R"({"status":"00003","rsp":"invalid NDI image request","data":{},"request_id":"r1","opt":""})", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new Modules for each case, so one case's setup or writes cannot reach the next.
        Modules m;
        if (c.setup)
            c.setup(m);
        m.install();
        EXPECT_EQ(answer_of(c.req), c.reply);
        const std::vector<std::string> ch = m.changes();
        std::string last;
        // Calling back() on an empty list is undefined, so a case that writes nothing keeps the
        // empty text, which is what its last_change holds.
        if (!ch.empty())
            last = Json::parse(ch.back())["data"].dump();
        EXPECT_EQ(last, c.last_change);
    }
    // The seams still lead to the last case's Modules, which no longer exists, so the fixture's
    // own object is put back.
    mods.install();
}

// A module text long enough to push the reply past the metadata bound.
TEST_F(NdiPtz, OversizeReplyBecomesAnError) {
    // The stored value is text where a number is usual, and it is carried into the reply as it is.
    // That makes it a simple way to inflate the answer.
    mods.exposure["backlight"] = std::string(20000, 'x');
    Json out;
    const std::string el = ndi_image_control_answer(image_request("get_bright", Json::object()));
    // The replacement must itself be a readable element. Only the first 200 characters are printed
    // on failure, to keep a 20000-character reply out of the log.
    ASSERT_TRUE(ndi_xml_parse_reply(el.c_str(), 0, "talvenor_image_response", out)) << el.substr(0, 200);
    // The request_id and opt survive in the error, so the requester can still match it to its
    // request.
    EXPECT_EQ(out.dump(), R"({"status":"00001","rsp":"NDI image response too large","data":{},"request_id":"r1","opt":"get_bright"})");
}

// Manual values are fractions of a range: red 0.5 gives 128 (127.5 rounded up) and blue 0.2 gives
// 51 of 255, gain 1 gives 16, and shutter 0.25 gives index 2 of 0 to 8. One value that is missing,
// out of range, "nan" or followed by stray text drops the whole element, so the camera is never
// left half changed. Manual exposure takes two messages, the aperture in the second.
TEST_F(NdiPtz, WhiteBalanceAndExposureElements) {
    struct Case {
        const char *text;
        std::vector<std::string> changes;
    } cases[] = {
        {"<ntk_ptz_white_balance mode=\"manual\" red=\"0.5\" blue=\"0.2\"/>",
         {R"({"mode":{"selected_id":1},"rgain":128,"bgain":51})"}},
        {"<ntk_ptz_white_balance mode=\"manual\" red=\"1.5\" blue=\"0.2\"/>", {}},
        {"<ntk_ptz_white_balance mode=\"manual\" red=\"0.5x\" blue=\"0.2\"/>", {}},
        {"<ntk_ptz_white_balance mode=\"manual\" red=\"nan\" blue=\"0.2\"/>", {}},
        {"<ntk_ptz_white_balance mode=\"manual\" blue=\"0.2\"/>", {}},
        {"<ntk_ptz_white_balance mode=\"Outdoor\"/>", {R"({"mode":{"selected_id":2},"var":{"selected_id":1}})"}},
        {"<ntk_ptz_white_balance mode=\"oneshot\"/>", {R"({"mode":{"selected_id":3},"wb_adjust":1})"}},
        {"<ntk_ptz_white_balance mode=\"sunset\"/>", {}},
        {"<ntk_ptz_white_balance MODE=\"auto\"/>", {}},
        {"<ntk_ptz_exposure mode=\"manual\" value=\"0.5\" gain=\"1\" shutter=\"0.25\"/>",
         {R"({"mode":{"selected_id":1},"gain":16,"shutter":{"selected_id":2}})", R"({"aperture":6})"}},
        {"<ntk_ptz_exposure mode=\"manual\" value=\"0.5\" gain=\"-0.1\"/>", {}},
        {"<ntk_ptz_exposure mode=\"manual\" gain=\"0.5\"/>", {}},
        {"<ntk_ptz_exposure mode=\"AUTO\"/>", {R"({"mode":{"selected_id":0}})"}},
        {"<ntk_ptz_exposure mode=\"night\"/>", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        mods.sent.clear();
        // These elements are carried out while being parsed, so false is expected even where
        // changes follow.
        EXPECT_FALSE(run(c.text));
        std::vector<std::string> got;
        for (const std::string &s : mods.changes())
            got.push_back(Json::parse(s)["data"].dump());
        EXPECT_EQ(got, c.changes);
    }
    // AE locked: the exposure is left alone; a box changes nothing.
    mods.sent.clear();
    // The list is not cleared between the two runs below, so the single check at the end covers
    // both the locked camera and the box.
    mods.ae_lock = 1;
    run("<ntk_ptz_exposure mode=\"auto\"/>");
    mods.product = 2;
    run("<ntk_ptz_white_balance mode=\"auto\"/>");
    EXPECT_TRUE(mods.changes().empty());
}

// The tally state of each turn, and product 10's forwarding counted in
// loop turns: at a change at once, else every seventh turn.
TEST_F(NdiPtz, TallyStateAndRepeat) {
    // The state is two for program plus one for preview, so both together give 3.
    struct Flags {
        bool program, preview;
        int state;
    } states[] = {{false, false, 0}, {false, true, 1}, {true, false, 2}, {true, true, 3}};
    for (const Flags &f : states) {
        ndi_tally_turn(f.program, f.preview);
        EXPECT_EQ(ndi_get_tally_state(), f.state);
    }
    EXPECT_TRUE(mods.forwarded.empty()) << "only product 10 forwards";

    // The four turns above also went through the tally state, so it is reset to make turn 1 below
    // the first one counted.
    ndi_tally_reset();
    mods.product = 10;
    std::vector<int> sent_at;
    auto turns = [&](int from, int to, bool program, bool preview) {
        for (int t = from; t <= to; t++) {
            // Comparing the count before and after ties a forward to the turn that caused it. Two
            // forwards in one turn would be listed once, which the size check of 4 below rules
            // out.
            size_t before = mods.forwarded.size();
            ndi_tally_turn(program, preview);
            if (mods.forwarded.size() != before)
                sent_at.push_back(t);
        }
    };
    turns(1, 15, false, false);
    turns(16, 18, true, false);
    turns(19, 19, true, true);
    // With nothing changing, the first forward comes on turn 8 and the next seven turns later on
    // 15. Program going on forwards at once on 16, turns 17 and 18 are quiet, and preview going on
    // forwards again on 19.
    EXPECT_EQ(sent_at, (std::vector<int>{8, 15, 16, 19}));
    ASSERT_EQ(mods.forwarded.size(), 4u);
    // Entry 2 is the forward of turn 16, with program on and preview off. Entry 3 is that of turn
    // 19, where tally[1] shows that preview has joined.
    EXPECT_EQ(mods.forwarded[2].type, 8);
    EXPECT_EQ(mods.forwarded[2].tally[0], 1);
    EXPECT_EQ(mods.forwarded[2].tally[1], 0);
    EXPECT_EQ(mods.forwarded[3].tally[1], 1);
}

} // namespace
