// The executors against a recording API function: which requests a packet
// sends, in what form and order, and what the API's replies make of the
// command or the inquiry answer.
#include "visca_exec.h"

#include "../ptz/ptz.h"
#include "visca_exec_switch.h"
#include "visca_hex.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Replies = std::vector<std::pair<const char *, const char *>>;

// The value that leaves the reply as the API function found it (null).
constexpr const char *kNoReply = "-";
// Success without any data. It is the reply to every opt a test has not scripted, so an unscripted
// get_ui_interface carries no interface value, and pan-tilt and aperture then act as with the menu
// closed.
constexpr const char *kOk = R"({"status":"00000"})";

// Replaces the API function and the clock with lambdas that work on the fixture's own members, so
// a test scripts the replies, runs one packet and compares the recorded requests, the result and
// the answer.
class ViscaExec : public ::testing::Test {
protected:
    // The scales behind the expected numbers. run() hands its address to the item, so a change
    // made here by a test reaches the executors at once.
    PtzAttr attr{};
    std::vector<std::string> sent;  // compact text of each request
    std::vector<std::string> brief; // "path.group.group opt {the rest}"
    std::map<std::string, std::string> replies; // by opt; kOk otherwise
    // Milliseconds. Time stands still unless a test adds to it.
    int64_t now = 1000000;
    // Holds the answer of the latest run() only, since each run starts with a fresh one.
    ViscaReply reply;

    void SetUp() override {
        attr.product_id = 0;
        attr.zoom_min = 100;
        attr.zoom_max = 2000;
        attr.focus_min = 0;
        attr.focus_max = 1023;
        // The VISCA zoom scale runs from 0 to 16384 against the API's 100 to 2000: 8192 is half
        // way and gives 100 + 1900 / 2 = 1050.
        attr.visca_zoom_min = 0;
        attr.visca_zoom_max = 16384;
        attr.pan_max = 2000;
        attr.tilt_max = 600;
        // Pan and tilt are counted from home in VISCA but from the end of the range in the API.
        // With home at 1000, pan 2000 is +2400 in VISCA units and pan 0 is -2400.
        attr.home_pan = 1000;
        attr.home_tilt = 300;
        // Stands in for the API. It records the request in both forms before it looks up the
        // reply, so a request that is then refused still shows up in the lists.
        visca_set_api([this](const Json &req, Json &out) {
            sent.push_back(req.dump());
            // Works on a copy, as the request is const. Taking out the routing members leaves only
            // opid and data, which brief prints behind the opt.
            Json rest = req;
            rest.erase("target");
            rest.erase("group");
            rest.erase("opt");
            std::string b = req["target"]["path"].get<std::string>() + "." +
                            req["target"]["group"].get<std::string>() + "." + req["group"].get<std::string>() + " " +
                            req.value("opt", std::string());
            // Without this test a request that has only routing members would end in " {}"; the
            // menu state query must read "osd.getinfo.ui get_ui_interface".
            if (!rest.empty())
                b += " " + rest.dump();
            brief.push_back(b);
            // The key is the opt alone, without path or group, so one scripted entry answers each
            // request with that opt during the run.
            auto it = replies.find(req.value("opt", std::string()));
            const std::string text = it == replies.end() ? kOk : it->second;
            // text is a std::string, so this compares characters and works after the marker has
            // been copied into the map. On a match out is not assigned, which is the absent reply
            // the command tests need.
            if (text != kNoReply)
                out = Json::parse(text);
            // The return value is 0 even for a scripted refusal; the failure is told by the status
            // text in the reply.
            return 0;
        });
        visca_exec_set_clock([this] { return now; });
        // The time of the last menu move is kept outside the fixture. Without the reset a move
        // made by an earlier test at the same clock value could swallow the first one here.
        visca_exec_reset_menu_stamp();
    }
    // Both lambdas hold this fixture's address, so they must be taken out before it is destroyed.
    void TearDown() override {
        visca_set_api(nullptr);
        visca_exec_set_clock(nullptr);
        visca_exec_reset_menu_stamp();
    }

    void script(const Replies &r) {
        // Drops the previous case's replies; otherwise an open menu from one table row would still
        // be open in the next.
        replies.clear();
        for (auto &p : r)
            replies[p.first] = p.second;
    }

    // Decodes the packet under the network rules and runs its executor.
    int run(const char *packet) {
        const std::vector<uint8_t> b = hex(packet);
        ViscaExecutor ex(1, 0);
        ViscaItem item;
        // The executors refuse an item without attributes, so this must be set before the switch
        // is called.
        item.attr = &attr;
        const int r = visca_parse_packet(&ex, b.data(), int(b.size()), &item);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns int. After a failure here the executor still runs.
        EXPECT_TRUE(r == 1 || r == 2) << packet;
        EXPECT_NE(item.functionType, 0) << packet;
        // Cleared after the parse and just before the executor, so the lists hold this packet's
        // requests alone. They stay readable after run() returns, until the next call.
        sent.clear();
        brief.clear();
        reply = ViscaReply();
        return visca_exec_switch(&item, &reply);
    }

    std::vector<uint8_t> answer() const {
        // With msgLen 0 the range below would begin behind its end. A length of 1, the header byte
        // alone, gives an empty vector as well.
        if (reply.msgLen < 1)
            return {};
        return std::vector<uint8_t>(reply.msg + 1, reply.msg + reply.msgLen);
    }
};

// The exact text of the requests: members in the order the API's readers
// were written against.
TEST_F(ViscaExec, RequestsAreSentInTheirExactForm) {
    // The byte 0x25 carries two values: the low nibble 5 becomes the zoom speed and the high
    // nibble 2 picks the direction, sent as opid 14. The speed has to go out first for the move to
    // use it.
    EXPECT_EQ(run("81 01 04 07 25 FF"), 1);
    // Stops the test here, since the lines below index into sent.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], R"({"target":{"path":"ptz","group":"setinfo"},"group":"ptz","opt":"set_zoom_speed",)"
                       R"("data":{"save_flag":0,"zoom":5}})");
    // A control request that needs no values has no data member at all, not an empty one.
    EXPECT_EQ(sent[1], R"({"target":{"path":"ptz","group":"control"},"group":"ptz","opt":"control","opid":14})");

    EXPECT_EQ(run("81 01 04 3F 02 07 FF"), 1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], R"({"target":{"path":"ptz","group":"control"},"group":"ptz","opt":"control","opid":29,)"
                       R"("data":{"id":7}})");

    // Four requests: the menu query, pan speed, tilt speed and the move. The speed bytes 0x18 (24)
    // and 0x14 (20) both come out as 10, and position 0 / 0 becomes home, pan 1000 and tilt 300.
    EXPECT_EQ(run("81 01 06 02 18 14 00 00 00 00 00 00 00 00 FF"), 1);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], R"({"target":{"path":"osd","group":"getinfo"},"group":"ui","opt":"get_ui_interface"})");
    EXPECT_EQ(sent[1], R"({"target":{"path":"ptz","group":"control"},"group":"ptz","opt":"set_pan_speed",)"
                       R"("data":{"pan":10,"save_flag":0}})");
    EXPECT_EQ(sent[3], R"({"target":{"path":"ptz","group":"control"},"group":"ptz","opt":"control","opid":37,)"
                       R"("data":{"tilt":300,"pan":1000,"tilt_speed":10,"pan_speed":10}})");

    EXPECT_EQ(run("81 01 04 00 03 FF"), 1);
    // Comparing the whole vector also fixes the number of requests at one.
    EXPECT_EQ(sent, std::vector<std::string>{R"({"target":{"path":"system","group":"setinfo"},)"
                                             R"("group":"syscontrol","opt":"power_off"})"});

    // An empty opt is left out of the request, not sent as an empty string.
    EXPECT_EQ(visca_api_request("osd", "getinfo", "ui", "").dump(),
              R"({"target":{"path":"osd","group":"getinfo"},"group":"ui"})");
}

// One row: the packet, the replies that differ from kOk, the full list of requests in order, and
// the executor's result.
struct CmdCase {
    const char *packet;
    Replies replies;
    std::vector<const char *> brief;
    int result;
};

// Any speed byte above 10 ends up here, so rows with 0x18 and 0x14 share these two texts.
const char *const kSpeeds10 = "ptz.control.ptz set_pan_speed {\"data\":{\"pan\":10,\"save_flag\":0}}";
const char *const kTilt10 = "ptz.control.ptz set_tilt_speed {\"data\":{\"tilt\":10,\"save_flag\":0}}";
const char *const kMenuOpen = R"({"status":"00000","data":{"interface":1}})";
const char *const kMenuClosed = R"({"status":"00000","data":{"interface":0}})";
const char *const kUiGet = "osd.getinfo.ui get_ui_interface";

// The recorded list is part of what is tested even when the result is -1. An absolute move out of
// range has already sent the menu query and both speeds before it is refused, while a bad video
// code is refused with nothing sent.
TEST_F(ViscaExec, CommandsSendTheirRequests) {
    // Clamping, traced: zoom 0F 0F 0F 0F is 65535, above 16384, so it gives 2000; focus 02 00 00
    // 00 is 8192, half of 1023 cut down to 511; shutter 01 0F is 31 and becomes 19; gain 01 02 is
    // 18 and becomes 16. Signed positions are 16-bit two's complement spread over four nibbles: 0F
    // 06 0A 00 is 0xF6A0, or -2400, still in range, and 0F 06 09 0F is one less and refused.
    const CmdCase cases[] = {
        // Zoom speed 0 is raised to 1; zoom direct maps the VISCA range onto
        // the API's, clamped.
        {"81 01 04 07 20 FF", {},
         {"ptz.setinfo.ptz set_zoom_speed {\"data\":{\"save_flag\":0,\"zoom\":1}}",
          "ptz.control.ptz control {\"opid\":14}"}, 1},
        {"81 01 04 07 3F FF", {},
         {"ptz.setinfo.ptz set_zoom_speed {\"data\":{\"save_flag\":0,\"zoom\":10}}",
          "ptz.control.ptz control {\"opid\":16}"}, 1},
        {"81 01 04 47 00 00 00 00 FF", {}, {"ptz.control.ptz control {\"opid\":17,\"data\":{\"value\":100}}"}, 1},
        {"81 01 04 47 0F 0F 0F 0F FF", {}, {"ptz.control.ptz control {\"opid\":17,\"data\":{\"value\":2000}}"}, 1},
        {"81 01 04 48 04 00 00 00 FF", {}, {"ptz.control.ptz control {\"opid\":23,\"data\":{\"value\":1023}}"}, 1},
        {"81 01 04 48 02 00 00 00 FF", {}, {"ptz.control.ptz control {\"opid\":23,\"data\":{\"value\":511}}"}, 1},
        {"81 01 04 48 02 00 00 00 02 00 00 00 FF", {},
         {"ptz.control.ptz control {\"opid\":42,\"data\":{\"focus\":511,\"zoom\":1050}}"}, 1},
        {"81 01 04 08 23 FF", {},
         {"ptz.setinfo.ptz set_focus_speed {\"data\":{\"focus\":3,\"save_flag\":0}}",
          "ptz.control.ptz control {\"opid\":22}"}, 1},
        {"81 01 04 38 03 FF", {}, {"ptz.setinfo.ptz set_focus_mode {\"data\":{\"focusmode\":1}}"}, 1},
        // Pan-tilt: speeds first for every type, clamped to 1..10.
        {"81 01 06 01 00 00 03 01 FF", {},
         {kUiGet, "ptz.control.ptz set_pan_speed {\"data\":{\"pan\":1,\"save_flag\":0}}",
          "ptz.control.ptz set_tilt_speed {\"data\":{\"tilt\":1,\"save_flag\":0}}",
          "ptz.control.ptz control {\"opid\":8}"}, 1},
        {"81 01 06 01 18 14 03 03 FF", {}, {kUiGet, kSpeeds10, kTilt10, "ptz.control.ptz control {\"opid\":35}"}, 1},
        {"81 01 06 04 FF", {},
         {kUiGet, "ptz.control.ptz set_pan_speed {\"data\":{\"pan\":1,\"save_flag\":0}}",
          "ptz.control.ptz set_tilt_speed {\"data\":{\"tilt\":1,\"save_flag\":0}}",
          "ptz.control.ptz control {\"opid\":38}"}, 1},
        // Absolute: 2400 is the end of the range; -2401 and tilt 1294 lie
        // outside VISCA's and move nothing.
        {"81 01 06 02 18 14 00 09 06 00 00 00 00 00 FF", {},
         {kUiGet, kSpeeds10, kTilt10,
          "ptz.control.ptz control {\"opid\":37,\"data\":{\"tilt\":300,\"pan\":2000,\"tilt_speed\":10,\"pan_speed\":10}}"},
         1},
        {"81 01 06 02 18 14 0F 06 0A 00 00 00 00 00 FF", {},
         {kUiGet, kSpeeds10, kTilt10,
          "ptz.control.ptz control {\"opid\":37,\"data\":{\"tilt\":300,\"pan\":0,\"tilt_speed\":10,\"pan_speed\":10}}"},
         1},
        {"81 01 06 02 18 14 0F 06 09 0F 00 00 00 00 FF", {}, {kUiGet, kSpeeds10, kTilt10}, -1},
        {"81 01 06 02 18 14 00 00 00 00 00 05 00 0E FF", {}, {kUiGet, kSpeeds10, kTilt10}, -1},
        {"81 01 06 03 05 05 0F 0F 0F 0F 00 00 00 01 FF", {},
         {kUiGet, "ptz.control.ptz set_pan_speed {\"data\":{\"pan\":5,\"save_flag\":0}}",
          "ptz.control.ptz set_tilt_speed {\"data\":{\"tilt\":5,\"save_flag\":0}}",
          "ptz.control.ptz control {\"opid\":36,\"data\":{\"tilt\":1,\"pan\":-1,\"tilt_speed\":5,\"pan_speed\":5}}"},
         1},
        // Video system by code; 12 and beyond are refused unsent.
        {"81 01 06 35 00 0B FF", {}, {"video.setinfo.hdmi set_output_info {\"data\":{\"format\":\"720p50\"}}"}, 1},
        {"81 01 06 35 00 09 FF", {}, {"video.setinfo.hdmi set_output_info {\"data\":{\"format\":\"1080p24\"}}"}, 1},
        {"81 01 06 35 00 0C FF", {}, {}, -1},
        {"81 01 06 35 00 FF FF", {}, {}, -1},
        // Exposure compensation direct: 0..5 give -3..2, beyond gives 3.
        {"81 01 04 4E 00 00 00 00 FF", {},
         {"camera.setinfo.camera set_exposure_info {\"data\":{\"backlight\":-3}}"}, 1},
        {"81 01 04 4E 00 00 00 03 FF", {}, {"camera.setinfo.camera set_exposure_info {\"data\":{\"backlight\":0}}"}, 1},
        {"81 01 04 4E 00 00 00 0E FF", {}, {"camera.setinfo.camera set_exposure_info {\"data\":{\"backlight\":3}}"}, 1},
        // Clamped directs; steps read the current value first.
        {"81 01 04 4A 00 00 01 0F FF", {},
         {"camera.setinfo.camera set_exposure_info {\"data\":{\"shutter\":{\"selected_id\":19}}}"}, 1},
        {"81 01 04 0C 00 00 01 02 FF", {}, {"camera.setinfo.camera set_exposure_info {\"data\":{\"gain\":16}}"}, 1},
        {"81 01 04 0D 02 FF", {{"get_exposure_info", R"({"status":"00000","data":{"backlight":-5}})"}},
         {"camera.getinfo.camera get_exposure_info",
          "camera.setinfo.camera set_exposure_info {\"data\":{\"backlight\":5}}"}, 1},
        {"81 01 04 49 00 00 00 0F FF", {},
         {"camera.setinfo.camera set_white_balance_info {\"data\":{\"saturation\":100}}"}, 1},
        {"81 01 04 53 09 FF", {}, {"camera.setinfo.camera set_nr_info {\"data\":{\"nr_2d\":{\"selected_id\":8}}}"}, 1},
        {"81 01 04 35 02 FF", {},
         {"camera.setinfo.camera set_white_balance_info {\"data\":{\"mode\":{\"selected_id\":2},\"var\":{\"selected_id\":1}}}"},
         1},
        {"81 01 04 10 05 FF", {},
         {"camera.setinfo.camera set_white_balance_info {\"data\":{\"mode\":{\"selected_id\":3},\"wb_adjust\":1}}"}, 1},
        // R gain up: stepped when the read succeeds, manual mode alone when
        // it fails.
        {"81 01 04 03 02 FF", {{"get_white_balance_info", R"({"status":"00000","data":{"rgain":100}})"}},
         {"camera.getinfo.camera get_white_balance_info",
          "camera.setinfo.camera set_white_balance_info {\"data\":{\"rgain\":101,\"mode\":{\"selected_id\":1}}}"}, 1},
        {"81 01 04 03 02 FF", {{"get_white_balance_info", R"({"status":"00003"})"}},
         {"camera.getinfo.camera get_white_balance_info",
          "camera.setinfo.camera set_white_balance_info {\"data\":{\"mode\":{\"selected_id\":1}}}"}, 1},
        {"81 01 04 04 00 FF", {},
         {"camera.setinfo.camera set_white_balance_info {\"data\":{\"bgain\":128,\"mode\":{\"selected_id\":1}}}"}, 1},
        // Aperture: menu closed it steps the iris, open it is enter and back.
        {"81 01 04 0B 02 FF", {{"get_aperture", R"({"status":"00000","data":{"selected_id":4}})"}},
         {kUiGet, "ptz.getinfo.ptz get_aperture", "ptz.setinfo.ptz set_aperture {\"data\":{\"aperture\":5}}"}, 1},
        {"81 01 04 0B 02 FF", {{"get_ui_interface", kMenuOpen}}, {kUiGet, "osd.setinfo.ui ui_control {\"opid\":0}"}, 1},
        {"81 01 04 0B 03 FF", {{"get_ui_interface", kMenuOpen}}, {kUiGet, "osd.setinfo.ui ui_control {\"opid\":1}"}, 1},
        {"81 01 04 0B 00 FF", {{"get_ui_interface", kMenuOpen}}, {kUiGet}, -1},
        // Menu on: back in an open menu, open otherwise; an empty reply
        // leaves the plain key.
        {"81 01 06 06 02 FF", {{"get_ui_interface", kMenuOpen}}, {kUiGet, "osd.setinfo.ui ui_control {\"opid\":1}"}, 1},
        {"81 01 06 06 02 FF", {{"get_ui_interface", kMenuClosed}}, {kUiGet, "osd.setinfo.ui ui_open"}, 1},
        {"81 01 06 06 02 FF", {{"get_ui_interface", "{}"}}, {kUiGet, "osd.setinfo.ui ui_control"}, 1},
        {"81 01 06 06 02 FF", {{"get_ui_interface", R"({"status":"00004"})"}}, {kUiGet, "osd.setinfo.ui ui_control"},
         1},
        {"81 01 06 06 03 FF", {}, {"osd.setinfo.ui ui_close"}, 1},
        // Tally: on-air red then the switch, whose reply decides.
        {"81 01 7E 01 0A 00 02 FF", {},
         {"system.setinfo.tally_led set_tally_led_info {\"data\":{\"mode_id\":1,\"color_id\":1}}",
          "system.setinfo.tally_led set_tally_led_switch {\"data\":{\"switch\":1}}"}, 1},
        {"81 01 7E 01 0A 00 02 FF", {{"set_tally_led_switch", R"({"status":"00003"})"}},
         {"system.setinfo.tally_led set_tally_led_info {\"data\":{\"mode_id\":1,\"color_id\":1}}",
          "system.setinfo.tally_led set_tally_led_switch {\"data\":{\"switch\":1}}"}, -1},
        {"81 01 7E 01 0A 00 03 FF", {}, {"system.setinfo.tally_led set_tally_led_switch {\"data\":{\"switch\":0}}"}, 1},
        {"81 01 7E 01 0A 01 05 FF", {},
         {"system.setinfo.tally_led set_tally_led_info {\"data\":{\"mode_id\":1,\"color_id\":2}}"}, 1},
        // The API's refusal and an empty or absent reply fail the command.
        {"81 01 04 07 02 FF", {{"control", R"({"rsp":"x","status":"00003"})"}},
         {"ptz.control.ptz control {\"opid\":14}"}, -1},
        {"81 01 04 07 02 FF", {{"control", "{}"}}, {"ptz.control.ptz control {\"opid\":14}"}, -1},
        {"81 01 04 07 02 FF", {{"control", kNoReply}}, {"ptz.control.ptz control {\"opid\":14}"}, -1},
    };
    // Neither the clock nor the menu stamp changes between rows. A pan-tilt row with the menu open
    // would therefore work only once; the second would be dropped, so those cases have a test of
    // their own.
    for (const CmdCase &c : cases) {
        script(c.replies);
        EXPECT_EQ(run(c.packet), c.result) << c.packet;
        // Both sides are turned into std::string, so texts are compared and not pointers. A
        // request too many fails just as a missing one does.
        EXPECT_EQ(brief, std::vector<std::string>(c.brief.begin(), c.brief.end())) << c.packet;
    }
}

// A held key in the open menu repeats faster than the menu follows: one
// move per 400 ms, on the injected clock.
TEST_F(ViscaExec, PanTiltInTheMenuIsPacedTo400Ms) {
    // Holds for the whole test, as run() leaves the script alone.
    script({{"get_ui_interface", kMenuOpen}});
    const char *up = "81 01 06 01 0C 0C 03 01 FF";
    // In the menu a move sends one key and no speed requests, although the packet carries speed
    // bytes.
    const std::vector<std::string> moved{kUiGet, "osd.setinfo.ui ui_control {\"opid\":2}"};
    // The menu state is asked even for a press that is then dropped, because only its answer tells
    // that pacing applies.
    const std::vector<std::string> dropped{kUiGet};
    EXPECT_EQ(run(up), 1);
    EXPECT_EQ(brief, moved);
    now += 100;
    // A dropped press still answers 1: to the controller it succeeded, and only the request list
    // shows the difference.
    EXPECT_EQ(run(up), 1);
    EXPECT_EQ(brief, dropped);
    now += 299; // 399 ms after the move
    EXPECT_EQ(run(up), 1);
    EXPECT_EQ(brief, dropped);
    // Exactly 400 ms after the move, so the limit itself passes. It also shows that the dropped
    // presses did not renew the stamp: counted from the last of them only 1 ms has gone by.
    now += 1;
    EXPECT_EQ(run(up), 1);
    EXPECT_EQ(brief, moved);
    // A diagonal has no menu key, but it still takes the stamp.
    now += 500;
    // Refused after the stamp was taken, so the plain up that follows at the same clock value is
    // dropped.
    EXPECT_EQ(run("81 01 06 01 0C 0C 01 01 FF"), -1);
    EXPECT_EQ(run(up), 1);
    EXPECT_EQ(brief, dropped);
    // Counted from the diagonal, the last press that took the stamp.
    now += 400;
    // The home packet acts as the enter key while the menu is open, and goes through the same
    // pacing.
    EXPECT_EQ(run("81 01 06 04 FF"), 1);
    EXPECT_EQ(brief, (std::vector<std::string>{kUiGet, "osd.setinfo.ui ui_control {\"opid\":0}"}));
}

// One row: the packet, the single API query it must cause with the reply to it, and the bytes
// expected back.
struct InqCase {
    const char *packet;
    // Used twice: as the key the reply is scripted under and as the opt the one recorded request
    // must have.
    const char *get_opt;
    const char *api_reply;
    const char *answer; // after the header byte; "" for a refusal
};

// Values travel as one hex digit per byte, so 16384 (0x4000) is sent as 04 00 00 00 and preset 12
// as the single byte 0C.
TEST_F(ViscaExec, InquiriesAnswerTheApiValues) {
    // Negative values are sent in two's complement: pan 0 lies 2400 below home and gives 0xF6A0,
    // sent as 0F 06 0A 00, and a backlight of -3 ends in 0F 0D. Full tilt, 600, gives 0x050D, or
    // 1293, the last value the absolute command accepts. Zoom 3000 stops at the top of the zoom
    // range, but focus 5000 stops only at 0x FFFF. A missing preset id reads as 0, while an
    // unknown video format or run status refuses the inquiry.
    const InqCase cases[] = {
        {"81 09 04 47 FF", "get_current_info", R"({"status":"00000","data":{"zoom":100}})", "50 00 00 00 00 FF"},
        {"81 09 04 47 FF", "get_current_info", R"({"status":"00000","data":{"zoom":2000}})", "50 04 00 00 00 FF"},
        {"81 09 04 47 FF", "get_current_info", R"({"status":"00000","data":{"zoom":3000}})", "50 04 00 00 00 FF"},
        {"81 09 04 48 FF", "get_current_info", R"({"status":"00000","data":{"focus":1023}})", "50 04 00 00 00 FF"},
        // Beyond what four nibbles hold: the nearest value, never a longer answer.
        {"81 09 04 48 FF", "get_current_info", R"({"status":"00000","data":{"focus":5000}})", "50 0F 0F 0F 0F FF"},
        {"81 09 04 48 FF", "get_current_info", R"({"status":"00000","data":{"focus":-20}})", "50 00 00 00 00 FF"},
        {"81 09 06 12 FF", "get_current_info", R"({"status":"00000","data":{"pan":1000,"tilt":300}})",
         "50 00 00 00 00 00 00 00 00 FF"},
        {"81 09 06 12 FF", "get_current_info", R"({"status":"00000","data":{"pan":0,"tilt":300}})",
         "50 0F 06 0A 00 00 00 00 00 FF"},
        {"81 09 06 12 FF", "get_current_info", R"({"status":"00000","data":{"pan":2000,"tilt":600.0}})",
         "50 00 09 06 00 00 05 00 0D FF"},
        // Just past home reads as 1, not as home.
        {"81 09 06 12 FF", "get_current_info", R"({"status":"00000","data":{"pan":1001,"tilt":301}})",
         "50 00 00 00 01 00 00 00 01 FF"},
        {"81 09 04 43 FF", "get_white_balance_info", R"({"status":"00000","data":{"rgain":128}})", "50 00 00 08 00 FF"},
        {"81 09 04 4D FF", "get_exposure_info", R"({"status":"00000","data":{"backlight":-3}})", "50 00 00 0F 0D FF"},
        {"81 09 04 35 FF", "get_white_balance_info",
         R"({"status":"00000","data":{"mode":{"selected_id":2},"var":{"selected_id":2}}})", "50 04 FF"},
        {"81 09 04 35 FF", "get_white_balance_info", R"({"status":"00000","data":{"mode":{"selected_id":1}}})",
         "50 05 FF"},
        {"81 09 06 23 FF", "get_output_info", R"({"status":"00000","data":{"format":"1080p60"}})", "50 03 FF"},
        {"81 09 06 23 FF", "get_output_info", R"({"status":"00000","data":{"format":"576i50"}})", ""},
        {"81 09 04 3F FF", "get_last_preset", R"({"status":"00000","data":{"id":12}})", "50 0C FF"},
        {"81 09 04 3F FF", "get_last_preset", R"({"status":"00000","data":{}})", "50 00 FF"},
        {"81 09 04 3F FF", "get_last_preset", R"({"status":"00000"})", "50 00 FF"},
        {"81 09 7E 01 0B FF", "get_tally_led_info", R"({"status":"00000","data":{"mode_id":1,"color_id":2}})",
         "50 05 FF"},
        {"81 09 7E 01 0B FF", "get_tally_led_info", R"({"status":"00000","data":{"mode_id":3}})", "50 FF"},
        {"81 09 7E 01 0A FF", "get_tally_led_info", R"({"status":"00000","data":{"switch":1}})", "50 02 FF"},
        {"81 09 04 3E FF", "get_exposure_info", R"({"status":"00000","data":{"mode":{"selected_id":1}}})",
         "50 03 FF"},
        {"81 09 04 3E FF", "get_exposure_info",
         R"({"status":"00000","data":{"mode":{"selected_id":3},"backlight_enable":1}})", "50 02 FF"},
        {"81 09 04 00 FF", "get_run_status", R"({"status":"00000","data":{"run_status":0}})", "50 03 FF"},
        {"81 09 04 00 FF", "get_run_status", R"({"status":"00000","data":{"run_status":2}})", ""},
        {"81 09 04 39 FF", "get_exposure_info", R"({"status":"00000","data":{"mode":{"selected_id":3}}})",
         "50 0B FF"},
        {"81 09 06 06 FF", "get_ui_interface", R"({"status":"00000","data":{"interface":2}})", "50 02 FF"},
        // The API's refusal and an empty reply refuse the inquiry.
        {"81 09 04 43 FF", "get_white_balance_info", R"({"status":"00003","data":{"rgain":128}})", ""},
        {"81 09 04 43 FF", "get_white_balance_info", "{}", ""},
    };
    for (const InqCase &c : cases) {
        script({{c.get_opt, c.api_reply}});
        // An empty text gives no bytes, and that marks a row as a refusal for the checks below.
        const std::vector<uint8_t> want = hex(c.answer);
        // 2 is the result of an answered inquiry, where a command gives 1.
        EXPECT_EQ(run(c.packet), want.empty() ? -1 : 2) << c.packet << " " << c.api_reply;
        // A refused inquiry has asked once as well. ASSERT ends the whole test, because sent[0] is
        // read next.
        ASSERT_EQ(sent.size(), 1u) << c.packet;
        EXPECT_EQ(Json::parse(sent[0]).value("opt", std::string()), c.get_opt) << c.packet;
        // For a refusal both sides are empty, so no answer byte may stand behind the header even
        // when the reply carried a usable value next to its bad status.
        EXPECT_EQ(answer(), want) << c.packet << " " << c.api_reply;
        EXPECT_EQ(reply.ready, want.empty() ? 0 : 1) << c.packet;
    }
}

// These two are refused before any API call, unlike the refusals above, which come from the reply.
TEST_F(ViscaExec, UnansweredInquiriesAskNothing) {
    EXPECT_EQ(run("81 09 04 22 FF"), -1); // ID
    EXPECT_EQ(run("81 09 06 1A FF"), -1); // IR transfer
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(reply.ready, 0);
}

// What the server catches: a reply without a text status, a read value
// that is missing or mistyped, and no API function at all.
TEST_F(ViscaExec, MalformedRepliesAndNoApiFunctionRaise) {
    // Marks the line between refusing and raising. An empty object or a status other than "00000"
    // gives -1, but an object with members and no text status raises. Likewise a preset id that is
    // missing reads as 0, while one given as "12" raises.
    const std::pair<const char *, Replies> raising[] = {
        {"81 01 04 07 02 FF", {{"control", R"({"rsp":"succeed"})"}}},
        {"81 01 04 07 02 FF", {{"control", R"({"status":0})"}}},
        {"81 01 04 07 02 FF", {{"control", "[1]"}}},
        {"81 01 04 0C 02 FF", {{"get_exposure_info", R"({"status":"00000","data":{"gain":"3"}})"}}},
        {"81 01 04 0C 02 FF", {{"get_exposure_info", R"({"status":"00000"})"}}},
        {"81 09 04 47 FF", {{"get_current_info", R"({"data":{"zoom":100}})"}}},
        {"81 09 04 47 FF", {{"get_current_info", R"({"status":"00000","data":{"zoom":true}})"}}},
        {"81 09 06 23 FF", {{"get_output_info", R"({"status":"00000","data":{"format":3}})"}}},
        {"81 09 04 3F FF", {{"get_last_preset", R"({"status":"00000","data":{"id":"12"}})"}}},
        {"81 01 06 01 0C 0C 03 01 FF", {{"get_ui_interface", R"({"data":{"interface":"open"}})"}}},
    };
    for (auto &c : raising) {
        script(c.second);
        // Any exception type will do here, since the Json type raises its own for wrong members.
        EXPECT_ANY_THROW(run(c.first)) << c.first;
    }
    // From here on there is no function to call, so run() gets as far as the executor's first
    // request. TearDown clears it again, which does no harm.
    visca_set_api(nullptr);
    EXPECT_THROW(run("81 01 04 07 02 FF"), std::runtime_error);
    Json r;
    // The direct call raises too, so the error comes from the call itself and not from an
    // executor.
    EXPECT_THROW(visca_api_call(Json::object(), r), std::runtime_error);
}

// Calls the two judging functions directly. A command needs only a good status; an inquiry needs
// that and a finished answer, and lacking either one gives -1.
TEST_F(ViscaExec, ReplyTests) {
    ViscaReply ready;
    ready.ready = 1;
    EXPECT_EQ(visca_reply_ok(Json()), -1);
    EXPECT_EQ(visca_reply_ok(Json::array()), -1);
    EXPECT_EQ(visca_reply_ok(Json::parse(kOk)), 1);
    EXPECT_EQ(visca_reply_ok(Json::parse(R"({"status":"00002"})")), -1);
    EXPECT_EQ(visca_inquiry_result(Json::parse(kOk), ready), 2);
    // The API agreed but no answer was built, so there is nothing to send back.
    EXPECT_EQ(visca_inquiry_result(Json::parse(kOk), ViscaReply()), -1);
    EXPECT_EQ(visca_inquiry_result(Json::object(), ready), -1);
    EXPECT_EQ(visca_inquiry_result(Json::parse(R"({"status":"00003"})"), ready), -1);
}

// Builds the item by hand, since run() would fill in attr. The group and type are set so that the
// missing attributes are what the executor meets.
TEST_F(ViscaExec, AnItemWithoutAttributesIsRefusedUnsent) {
    ViscaItem item;
    item.functionItem = F_I_CAM_Zoom;
    item.functionType = 4;
    EXPECT_EQ(Exec_Visca_Item_Zoom(&item), -1);
    item.functionItem = F_I_CAM_ZoomPosInq;
    item.functionType = 113;
    EXPECT_EQ(Exec_Visca_Item_ZoomPosInq(&item, &reply), -1);
    // The refusal comes before the first request, for the command and the inquiry alike.
    EXPECT_TRUE(sent.empty());
}

} // namespace
