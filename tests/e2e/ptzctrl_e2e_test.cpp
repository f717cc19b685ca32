// The /ptzctrl group of a box model, driven with curl: the answers to
// malformed and refused requests, the server and client settings as they
// are saved and survive a restart, the camera login that never shows, and
// the commands passed on to a controlled camera that is not there.
#include "fixture.h"
#include "shared_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The names of this file stay its own: the program compiles its sources together.
namespace ptzctrl_e2e_test {

namespace {

using e2e::Json;

// box() plants this in the settings, and the tests search for it in raw reply bodies and in the
// log. It has to be text that nothing else on the device would print, or a hit would prove
// nothing.
constexpr const char *kSecret = "s3cret-login-9f27";
// Compared as a whole string, so the wording and punctuation must match the device's to the
// letter. One text serves several faults: a body that is no JSON object, a missing group or data,
// a member of the wrong type.
const char *const kNeedParams = "need params !!! example: {\"group\":\"ptzctrl\"}";

// A box model (servers and a client), with a camera login in the ONVIF
// entry that no answer may show.
e2e::Options box() {
    e2e::Options opt;
    opt.product_id = 2;
    opt.small_picture = true;
    // Entry 2 holds the login. ClientInfoHidesTheLogin and the restart test look at the same
    // index, so the three must change together.
    opt.edits.push_back({"external_setup", [](Json &doc) {
                             doc["ptz_settings"]["protocol_list"][2]["password"] = kSecret;
                         }});
    return opt;
}

// Sends the body exactly as given, so broken JSON can be posted too, and returns the whole reply:
// a test can check HTTP status, content type and raw text as well as the JSON.
e2e::CurlReply call(const e2e::Device &dev, const std::string &option, const std::string &body) {
    return e2e::curl_post(dev.api_port(), "/ptzctrl?option=" + option, body);
}

// For well-formed requests where only the JSON answer matters; the HTTP status is dropped here.
Json call_json(const e2e::Device &dev, const std::string &option, const Json &body) {
    return call(dev, option, body.dump()).json();
}

// The server settings as the device answers them now, as opposed to read_doc, which gives what is
// in the file. Only the data member is returned, so the status of this request goes unchecked.
Json serial_info(const e2e::Device &dev) {
    return call_json(dev, "getinfo", {{"group", "server"}, {"opt", "get_serial_info"}})["data"];
}

// Passes itself to its base as template argument, which lets the base name options() without an
// object. What one test sets may still be there in the next, so tests compare with a state read at
// their start or with values they set themselves, and those that choose a client go back to
// protocol 0.
class PtzctrlE2e : public e2e::SharedDevice<PtzctrlE2e> {
  public:
    static e2e::Options options() { return box(); }
};

// The body is text, not Json, so that an empty or cut-off request can be a row like any other. The
// last two members are the exact answer expected.
struct FrameCase {
    const char *option;
    const char *body;
    const char *status;
    const char *rsp;
};


// Requests that change nothing: their answers, and the file as it was.
TEST_F(PtzctrlE2e, RefusedRequestsAnswerAndChangeNothing) {
    // The rows go from the outside in: body, group, opt, data, then ranges. A wrong shape gives
    // 00003 and a number out of range 00011: addr "2" is the first, addr 8 the second. The numbers
    // lie just past the limits, so VISCA addresses run from 1 to 7, Pelco-D from 1 to 255, and
    // Pelco-P ends at 31.
    const FrameCase cases[] = {
        {"getinfo", "", "00003", kNeedParams},
        {"setinfo", "{}", "00003", kNeedParams},
        {"transmit", "[]", "00003", kNeedParams},
        {"getinfo", R"({"group":5})", "00003", kNeedParams},
        {"setinfo", R"({"group":null})", "00003", kNeedParams},
        {"getinfo", "{\"group\":", "00003", kNeedParams},
        {"getinfo", R"({"group":"other"})", "00003", "param group not support !!!"},
        {"setinfo", R"({"group":"other"})", "00003", "param group not support !!!"},
        {"transmit", R"({"group":"server"})", "00003", "param group not support !!!"},
        {"getinfo", R"({"group":"server","opt":"set_visca_addr"})", "00003", "operation not support !!!"},
        {"getinfo", R"({"group":"client"})", "00003", kNeedParams},
        {"setinfo", R"({"group":"server","opt":"get_serial_info","data":{}})", "00003", "operation not support !!!"},
        {"setinfo", R"({"group":"client","opt":"get_client_info","data":{}})", "00003", "error"},
        {"setinfo", R"({"group":"visca","opt":"search"})", "00003", "error"},
        {"setinfo", R"({"group":"server","opt":"set_visca_addr"})", "00003", kNeedParams},
        {"setinfo", R"({"group":"server","opt":"set_visca_addr","data":{"addr":"2"}})", "00003", kNeedParams},
        {"setinfo", R"({"group":"server","opt":"set_visca_addr","data":{"addr":8}})", "00011",
         "visca_addr out of range!"},
        {"setinfo", R"({"group":"server","opt":"set_visca_addr","data":{"addr":0}})", "00011",
         "visca_addr out of range!"},
        {"setinfo", R"({"group":"server","opt":"set_pelcod_addr","data":{"addr":0}})", "00011",
         "pelcod_addr out of range!"},
        {"setinfo", R"({"group":"server","opt":"set_pelcod_addr","data":{"addr":256}})", "00011",
         "pelcod_addr out of range!"},
        {"setinfo", R"({"group":"server","opt":"set_pelcop_addr","data":{"addr":32}})", "00011",
         "pelcop_addr out of range!"},
        {"setinfo", R"({"group":"server","opt":"set_serial_info","data":{"model_id":4}})", "00011",
         "mode_id out of range!"},
        {"setinfo", R"({"group":"server","opt":"set_serial_info","data":{"baudrate_id":5}})", "00011",
         "baudrate_id out of range!"},
        {"setinfo", R"({"group":"server","opt":"set_serial_info","data":{"pelcop_addr":[]}})", "00003", kNeedParams},
        {"setinfo", R"({"group":"client","opt":"set_client_info","data":{"protocol":"3"}})", "00003", kNeedParams},
        {"setinfo", R"({"group":"client","opt":"set_client_info","data":{"protocol":1,"ip":7}})", "00003",
         kNeedParams},
        {"setinfo", R"({"group":"client","opt":"set_ctrl_speed_info","data":{"mode":"fast"}})", "00003",
         kNeedParams},
        {"transmit", R"({"group":"ptz_ctrl"})", "00003", kNeedParams},
    };
    // Both the file and the live answer are kept, since a refused value could slip into memory
    // without being saved, or the reverse.
    const Json before = device_->read_doc("external_setup");
    const Json served = serial_info(*device_);
    for (const FrameCase &c : cases) {
        const e2e::CurlReply r = call(*device_, c.option, c.body);
        SCOPED_TRACE(std::string(c.option) + " " + c.body);
        // A refused request is still HTTP 200; the refusal is in the JSON status. Only an unknown
        // option gets a 400, as the next test shows.
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.content_type, "application/json");
        const Json j = r.json();
        // Has to end the test here: value() below throws on anything but an object.
        ASSERT_TRUE(j.is_object()) << r.body;
        EXPECT_EQ(j.value("status", ""), c.status) << r.body;
        EXPECT_EQ(j.value("rsp", ""), c.rsp) << r.body;
    }
    // Checked once after all rows, so a difference here does not tell which request caused it.
    EXPECT_EQ(device_->read_doc("external_setup"), before);
    EXPECT_EQ(serial_info(*device_), served);
}

// Covers an option that does not exist, no query at all and an empty option.
TEST_F(PtzctrlE2e, UnknownOptionIsBadRequest) {
    for (const char *q : {"/ptzctrl?option=control", "/ptzctrl", "/ptzctrl?option="}) {
        // The body would be acceptable to a known option, so the 400 can only come from the
        // option.
        const e2e::CurlReply r = e2e::curl_post(device_->api_port(), q, R"({"group":"server"})");
        EXPECT_EQ(r.status, 400) << q;
        // The answer is bare text despite its content type, so the raw body is compared and json()
        // is not used.
        EXPECT_EQ(r.body, "request not supported!") << q;
        EXPECT_EQ(r.content_type, "application/json") << q;
    }
}

TEST_F(PtzctrlE2e, ServerAddressesSavedAndAnswered) {
    // The values sit at limits where it matters: 255 is the highest Pelco-D address, 0 and 31 are
    // the two ends for Pelco-P. As both Pelco-P rows write the same member, 31 must stay last for
    // the file check below.
    const struct {
        const char *opt;
        int addr;
        const char *member;
    } changes[] = {{"set_visca_addr", 3, "visca_addr"}, {"set_pelcod_addr", 255, "pelcod_addr"},
                   {"set_pelcop_addr", 0, "pelcop_addr"}, {"set_pelcop_addr", 31, "pelcop_addr"}};
    for (const auto &c : changes) {
        const Json r = call_json(*device_, "setinfo", {{"group", "server"}, {"opt", c.opt}, {"data", {{"addr", c.addr}}}});
        EXPECT_EQ(r.value("status", ""), "00000") << c.opt << r.dump();
        // Read back within the loop, because the Pelco-P address 0 is overwritten by the next row
        // and could not be seen afterwards.
        EXPECT_EQ(serial_info(*device_)[c.member], c.addr) << c.opt;
    }
    // The file uses other names than the API: visca_addr is visca.addr, pelcod_addr is
    // pelco.addr_D and pelcop_addr is pelco.addr_P.
    const Json doc = device_->read_doc("external_setup");
    EXPECT_EQ(doc["visca"]["addr"], 3);
    EXPECT_EQ(doc["pelco"]["addr_D"], 255);
    EXPECT_EQ(doc["pelco"]["addr_P"], 31);
    const Json info = serial_info(*device_);
    // Whole objects are compared, so a member added to the answer fails too. Members this test
    // does not set are taken from the file, which keeps it independent of what ran before.
    EXPECT_EQ(info, (Json{{"model_id", doc["serial"]["model"]},
                          {"visca_addr", 3},
                          {"visca_addr_fix", doc["visca"]["addr_fix"]},
                          {"pelcod_addr", 255},
                          {"pelcop_addr", 31},
                          {"baudrate_id", doc["serial"]["baudrate"]["selected_id"]}}));
}

// A refused member leaves every other member of the request untaken; an
// accepted request takes them all.
TEST_F(PtzctrlE2e, SerialInfoAllOrNothing) {
    // model_id 2 is acceptable by itself, as the second request shows, while visca_addr 9 is over
    // the limit of 7. If members were stored one by one, the model could change before the address
    // is refused.
    const Json before = device_->read_doc("external_setup");
    const Json info = serial_info(*device_);
    Json r = call_json(*device_, "setinfo",
                       {{"group", "server"}, {"opt", "set_serial_info"}, {"data", {{"model_id", 2}, {"visca_addr", 9}}}});
    EXPECT_EQ(r.value("status", ""), "00011");
    EXPECT_EQ(r.value("rsp", ""), "visca_addr out of range!");
    EXPECT_EQ(serial_info(*device_), info);
    EXPECT_EQ(device_->read_doc("external_setup"), before);

    // Every member is in range; baudrate_id 4 is the highest, as 5 is refused in the table above.
    const Json all{{"model_id", 2},    {"visca_addr", 5},  {"visca_addr_fix", 1},
                   {"pelcod_addr", 9}, {"pelcop_addr", 7}, {"baudrate_id", 4}};
    r = call_json(*device_, "setinfo", {{"group", "server"}, {"opt", "set_serial_info"}, {"data", all}});
    EXPECT_EQ(r.value("status", ""), "00000") << r.dump();
    EXPECT_EQ(serial_info(*device_), (Json{{"model_id", 2},
                                           {"visca_addr", 5},
                                           {"visca_addr_fix", 1},
                                           {"pelcod_addr", 9},
                                           {"pelcop_addr", 7},
                                           {"baudrate_id", 4}}));
    const Json doc = device_->read_doc("external_setup");
    EXPECT_EQ(doc["serial"]["model"], 2);
    EXPECT_EQ(doc["serial"]["baudrate"]["selected_id"], 4);
    EXPECT_EQ(doc["pelco"]["addr_P"], 7);
}

// Unlike the serial settings, speeds are taken one by one: of the four sent only tilt_speed 4 is
// stored. The 11, the 0 and the text "9" leave their members as they were, and the answer is still
// 00000.
TEST_F(PtzctrlE2e, SpeedsInRangeTaken) {
    auto speeds = [&] {
        return call_json(*device_, "getinfo", {{"group", "client"}, {"opt", "get_ctrl_speed_info"}})["data"];
    };
    const Json before = speeds();
    const Json r = call_json(*device_, "setinfo",
                             {{"group", "client"},
                              {"opt", "set_ctrl_speed_info"},
                              {"data", {{"pan_speed", 11}, {"tilt_speed", 4}, {"focus_speed", 0}, {"zoom_speed", "9"}}}});
    EXPECT_EQ(r.value("status", ""), "00000") << r.dump();
    // Built from the state before, so the three untaken members and those never sent must all be
    // unchanged.
    Json expected = before;
    expected["tilt_speed"] = 4;
    EXPECT_EQ(speeds(), expected);
    EXPECT_EQ(device_->read_doc("external_setup")["ptz_settings"]["speed_info"], expected);
}

// The camera login is in the file, for the client, and nowhere else.
TEST_F(PtzctrlE2e, ClientInfoHidesTheLogin) {
    // Needs the raw reply: the search below covers the whole body, so the login would be found
    // under any member.
    const e2e::CurlReply r = call(*device_, "getinfo", R"({"group":"client","opt":"get_client_info"})");
    const Json j = r.json();
    ASSERT_TRUE(j.is_object()) << r.body;
    EXPECT_EQ(j.value("status", ""), "00000");
    EXPECT_EQ(r.body.find(kSecret), std::string::npos) << r.body;
    EXPECT_EQ(j["data"]["protocol_list"][2]["password"], "********");
    EXPECT_EQ(j["data"]["usb2serial"], 0);
    const Json doc = device_->read_doc("external_setup");
    // The mask belongs to the answer only. Were it written to the file, the client would lose the
    // real login.
    EXPECT_EQ(doc["ptz_settings"]["protocol_list"][2]["password"], kSecret);
    // Undoes the two known differences, the extra usb2serial and the masked password. What is left
    // must equal the file, so any third difference fails.
    Json shown = j["data"];
    shown.erase("usb2serial");
    shown["protocol_list"][2]["password"] = kSecret;
    EXPECT_EQ(shown, doc["ptz_settings"]);
    EXPECT_EQ(device_->log().find(kSecret), std::string::npos);
}

// Without a camera to drive, a command is answered by what the client knows.
TEST_F(PtzctrlE2e, TransmitWithoutCamera) {
    const Json cmd{{"group", "ptz_ctrl"}, {"opt", "pan_tilt"}, {"data", {{"pan_speed", 5}, {"tilt_speed", 0}}}};
    // With protocol 0 no camera is chosen, and a command then counts as carried out.
    Json r = call_json(*device_, "setinfo",
                       {{"group", "client"}, {"opt", "set_client_info"}, {"data", {{"protocol", 0}}}});
    ASSERT_EQ(r.value("status", ""), "00000") << r.dump();
    r = call_json(*device_, "transmit", cmd);
    EXPECT_EQ(r.value("status", ""), "00000") << r.dump();
    EXPECT_EQ(r.value("rsp", ""), "succeed") << r.dump();
    // The same through the internal messages of the local socket.
    for (const auto &c : {std::make_pair(cmd, "00000"), std::make_pair(Json{{"group", "server"}}, "00003"),
                          std::make_pair(Json{{"opt", "pan_tilt"}}, "00003")}) {
        Json msg = c.first;
        // The target takes the place of the URL and its option. Its group, transmit, is the
        // option, not the command's own group, which stays at the top level; two of the messages
        // leave out group or opt and get 00003.
        msg["target"] = {{"path", "ptz_ctrl"}, {"group", "transmit"}};
        const Json reply = Json::parse(device_->local_socket("/local\n" + msg.dump()), nullptr, false);
        EXPECT_EQ(reply.value("status", ""), c.second) << msg.dump() << reply.dump();
    }

    // VISCA over TCP toward a loopback port where nothing listens.
    const int closed = e2e::free_port();
    r = call_json(*device_, "setinfo",
                  {{"group", "client"},
                   {"opt", "set_client_info"},
                   {"data", {{"protocol", 1}, {"type", 0}, {"ip", "127.0.0.1"}, {"port", closed}, {"addr", 1}, {"addr_fix", 0}}}});
    // Choosing a camera succeeds even if it cannot be reached; the closed link shows only in the
    // answer to a command.
    ASSERT_EQ(r.value("status", ""), "00000") << r.dump();
    // The client stays closed; an image command of that name has no VISCA
    // form at all.
    for (const auto &[group, status] : {std::pair{"ptz_ctrl", "220006"}, std::pair{"image", "00012"}}) {
        // Only the group differs between the two rounds. Under image the command is unknown and
        // gets 00012, even though the client is closed, so that answer does not depend on the
        // link.
        Json c = cmd;
        c["group"] = group;
        r = call_json(*device_, "transmit", c);
        EXPECT_EQ(r.value("status", ""), status) << r.dump();
    }
    r = call_json(*device_, "setinfo",
                  {{"group", "client"}, {"opt", "set_client_info"}, {"data", {{"protocol", 0}}}});
    EXPECT_EQ(r.value("status", ""), "00000") << r.dump();
}

// VISCA over IP takes no member from the request: the client opens from
// the factory entry alone.
TEST_F(PtzctrlE2e, ViscaOverIpOpensFromTheFactoryEntry) {
    // The protocol number is also the index into protocol_list, so protocol 8 uses entry 8. It is
    // read before the request, to show that choosing the protocol leaves it alone.
    const Json factory = device_->read_doc("external_setup")["ptz_settings"]["protocol_list"][8];
    Json r = call_json(*device_, "setinfo",
                       {{"group", "client"}, {"opt", "set_client_info"}, {"data", {{"protocol", 8}}}});
    EXPECT_EQ(r.value("status", ""), "00000") << r.dump();
    const Json ps = call_json(*device_, "getinfo", {{"group", "client"}, {"opt", "get_client_info"}})["data"];
    EXPECT_EQ(ps["protocol"], 8);
    EXPECT_EQ(ps["protocol_list"][8], factory);
    // Opening needs no answer from a camera, so the log line is the evidence here, and its wording
    // is part of the test.
    EXPECT_NE(device_->log().find("Init_VISCA_Client SONY VISCA Success"), std::string::npos) << device_->log();
    r = call_json(*device_, "setinfo",
                  {{"group", "client"}, {"opt", "set_client_info"}, {"data", {{"protocol", 0}}}});
    EXPECT_EQ(r.value("status", ""), "00000") << r.dump();
}

// The search answers after its wait, each camera it found with its seven
// texts in order.
TEST_F(PtzctrlE2e, SearchAnswers) {
    const Json r = call_json(*device_, "setinfo",
                             {{"group", "visca"}, {"opt", "search_sonyViscaIP_devices"}, {"data", {{"wait_time_s", 1}}}});
    EXPECT_EQ(r.value("status", ""), "00000") << r.dump();
    EXPECT_EQ(r.value("rsp", ""), "succeed") << r.dump();
    // Finding no camera is a valid result. The contains() checks must come first, as reading a
    // missing member of a const Json is undefined.
    if (r.contains("data") && r["data"].contains("devices")) {
        for (const Json &d : r["data"]["devices"]) {
            std::vector<std::string> keys;
            for (auto it = d.begin(); it != d.end(); ++it)
                keys.push_back(it.key());
            // The comparison includes the order. As ipadr before gateway is not alphabetical, it
            // relies on Json keeping members in the order received.
            EXPECT_EQ(keys, (std::vector<std::string>{"ipadr", "gateway", "mac", "mask", "model", "name", "softversion"}));
        }
    }
}

// What a user changed is there after a restart; a client setting of the
// wrong type is refused whole and the next start opens the client.
TEST(PtzctrlRestartE2e, ChangesSurviveAndRefusedOnesLeaveNoTrace) {
    // Has a device of its own because it stops and restarts it.
    e2e::Device dev(box());
    ASSERT_TRUE(dev.start()) << dev.log();
    const Json before = dev.read_doc("external_setup");
    // In turn: a port given as text, a baud rate id that is an array, an address of 200
    // characters, and a missing baudrate_id. The overlong address has the right type but is also
    // answered 00003, not 00011.
    const Json wrong[] = {
        {{"protocol", 1}, {"type", 0}, {"ip", "127.0.0.1"}, {"port", "5230"}, {"addr", 1}, {"addr_fix", 0}},
        {{"protocol", 3}, {"baudrate_id", Json::array()}, {"addr", 1}, {"addr_fix", 0}},
        {{"protocol", 1}, {"type", 0}, {"ip", std::string(200, '1')}, {"port", 1}, {"addr", 1}, {"addr_fix", 0}},
        // A member the client needs left out: stored as null it would keep
        // the client from opening.
        {{"protocol", 4}, {"addr", 5}},
    };
    for (const Json &data : wrong) {
        const Json r = call_json(dev, "setinfo", {{"group", "client"}, {"opt", "set_client_info"}, {"data", data}});
        EXPECT_EQ(r.value("status", ""), "00003") << data.dump() << r.dump();
        // Checked after each request, so the trace of a refused one is pinned to it; the file is
        // compared once after the loop.
        EXPECT_EQ(call_json(dev, "getinfo", {{"group", "client"}, {"opt", "get_client_info"}})["data"]["protocol"],
                  before["ptz_settings"]["protocol"]);
    }
    EXPECT_EQ(dev.read_doc("external_setup"), before);

    // One change each to the client, the server and the speeds, so that all three kinds are seen
    // to come back after the restart.
    Json r = call_json(dev, "setinfo",
                       {{"group", "client"},
                        {"opt", "set_client_info"},
                        {"data", {{"protocol", 5}, {"baudrate_id", 1}, {"addr", 12}}}});
    ASSERT_EQ(r.value("status", ""), "00000") << r.dump();
    r = call_json(dev, "setinfo", {{"group", "server"}, {"opt", "set_visca_addr"}, {"data", {{"addr", 6}}}});
    ASSERT_EQ(r.value("status", ""), "00000") << r.dump();
    r = call_json(dev, "setinfo",
                  {{"group", "client"}, {"opt", "set_ctrl_speed_info"}, {"data", {{"mode", 1}, {"pan_speed", 9}}}});
    ASSERT_EQ(r.value("status", ""), "00000") << r.dump();

    // The settings below can only come from the file, as the process that accepted them has ended.
    ASSERT_EQ(dev.stop(), 0) << dev.log();
    ASSERT_TRUE(dev.start()) << dev.log();
    // Looks for the absence of a message: if its wording changes in the device, this line must
    // follow, or it will pass whatever happens.
    EXPECT_EQ(dev.log().find("PTZ client not started"), std::string::npos) << dev.log();
    EXPECT_EQ(serial_info(dev)["visca_addr"], 6);
    const Json ps = call_json(dev, "getinfo", {{"group", "client"}, {"opt", "get_client_info"}})["data"];
    EXPECT_EQ(ps["protocol"], 5);
    // Exactly the two members sent, with nothing left from the refused requests.
    EXPECT_EQ(ps["protocol_list"][5], (Json{{"baudrate_id", 1}, {"addr", 12}}));
    EXPECT_EQ(ps["protocol_list"][2]["password"], "********");
    const Json speeds =
        call_json(dev, "getinfo", {{"group", "client"}, {"opt", "get_ctrl_speed_info"}})["data"];
    EXPECT_EQ(speeds["mode"], 1);
    EXPECT_EQ(speeds["pan_speed"], 9);
    // Repeated here because this run has also opened a client and loaded the saved settings at
    // start-up.
    EXPECT_EQ(dev.log().find(kSecret), std::string::npos);
}

} // namespace

} // namespace ptzctrl_e2e_test
