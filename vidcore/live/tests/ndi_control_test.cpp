// NDI PTZ and image control of a received source: the request ids, the
// control replies, and the exchange with an ndi-peer sender that logs what
// it receives.
#include "ndi_control.h"
#include "ndi_pull_server.h"
#include "ndi_test_peer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Sends JSON requests through ndi_pull_ptz_ctrl and checks the return code, the reply it fills in
// and the lines a separate sender process logs. The first tests need no sender: they cover the
// request ids and the requests refused on free or invalid slots. The later ones use a fixture that
// loads the receive settings, starts a peer with a chosen way of answering, finds it, opens it on
// a slot and waits for the connection, since an unconnected slot refuses requests. PTZ operations
// are judged mainly by the peer's log, image operations by their reply too.
TEST(NdiImageRequest, RequestIdsShareOneRandomPrefixAndCount) {
    std::regex form("([0-9a-f]{32})-([0-9]+)");
    std::smatch a, b;
    std::string first = ndi_image_next_request_id(), second = ndi_image_next_request_id();
    ASSERT_TRUE(std::regex_match(first, a, form)) << first;
    ASSERT_TRUE(std::regex_match(second, b, form)) << second;
    EXPECT_EQ(a[1], b[1]);
    // Other tests in the same process may have drawn ids before, so the absolute count is open;
    // what is fixed is that it starts at 1 or above and rises by one.
    EXPECT_GE(std::stoull(a[2]), 1u);
    EXPECT_EQ(std::stoull(b[2]), std::stoull(a[2]) + 1);
}

// Control requests that never reach a receiver: the free slots and the
// refusals before them.
TEST(NdiCtrl, ErrorReplies) {
    // In these rows ret names the kind of refusal: -1 a bad parameter, -2 a source that is not
    // ready, -3 an unknown group. Image requests return -4 for every cause, and status tells the
    // causes apart. Slot 0 is not connected, yet mode_id 6 is answered with 00003 and set_zoom
    // with 00012, so the request itself is checked before the connection.
    struct Case {
        Json req;
        int slot;
        int ret;
        const char *status;
        const char *rsp;
    } cases[] = {
        {Json::array(), 0, -1, "00003", "invalid NDI control parameter"},
        {{{"opt", "zoom"}}, 0, -1, "00003", "invalid NDI control parameter"},
        {{{"group", "focus"}, {"opt", "zoom"}}, 0, -3, "00012", "not support"},
        {{{"group", "ptz_ctrl"}, {"opt", "zoom"}}, 4, -1, "00003", "invalid NDI control parameter"},
        {{{"group", "ptz_ctrl"}, {"opt", "zoom"}}, -1, -1, "00003", "invalid NDI control parameter"},
        {{{"group", "ptz_ctrl"}, {"opt", "zoom"}, {"data", {{"zoom_speed", 5}}}}, 0, -2, "00002",
         "NDI source is not ready"},
        {{{"group", "image"}, {"opt", "get_iris"}}, 4, -4, "00011", "invalid NDI stream id"},
        {{{"group", "image"}, {"opt", "get_iris"}}, 0, -4, "00002", "NDI source is not connected"},
        {{{"group", "image"}, {"opt", "get_iris"}, {"data", nullptr}}, 1, -4, "00002", "NDI source is not connected"},
        {{{"group", "image"}, {"opt", "set_white_balance_mode"}, {"data", {{"mode_id", 6}}}}, 0, -4, "00003",
         "invalid NDI image request"},
        {{{"group", "image"}, {"opt", "set_zoom"}}, 0, -4, "00012", "unsupported NDI image operation"},
    };
    for (const Case &c : cases) {
        // The reply starts out as a success, so a refusal that forgot to overwrite it would fail
        // the comparisons.
        Json reply = {{"rsp", "succeed"}, {"status", "00000"}};
        EXPECT_EQ(ndi_pull_ptz_ctrl(c.req, c.slot, &reply), c.ret) << c.req.dump();
        EXPECT_EQ(reply["status"], c.status) << c.req.dump();
        EXPECT_EQ(reply["rsp"], c.rsp) << c.req.dump();
        if (c.ret == -4) {
            EXPECT_EQ(reply["data"], Json::object()) << c.req.dump();
        }
        // The reply is optional: without one the same request must give the same code.
        EXPECT_EQ(ndi_pull_ptz_ctrl(c.req, c.slot, nullptr), c.ret) << c.req.dump();
    }
    // A group that is not a text is the caller's error to catch.
    Json reply = Json::object();
    EXPECT_THROW(ndi_pull_ptz_ctrl({{"group", 5}}, 0, &reply), Json::type_error);
}

namespace {

// A sender on one slot of the receive side, searched and opened as the
// media player does.
class NdiControlPeer : public ::testing::Test {
  protected:
    // Searches return -1 until a configuration is loaded, so the settings go in before a test
    // calls open().
    void SetUp() override {
        NDI_NEED_PRIVATE_NETWORK();
        ndi_pull_load_config(ndi_test::receive_settings());
    }
    // GoogleTest runs this after a failed assertion as well, so the process-wide receive state
    // does not carry over into the next test.
    void TearDown() override { ndi_pull_exit(); }

    // Each step needs the one before: the peer has to announce itself before a search can list it,
    // and a name that is not in the list makes ndi_pull_open return -2 instead of 0. A return of 0
    // does not yet mean connected, hence the wait at the end.
    void open(ndi_test::Peer &peer, const std::string &name, const std::string &answer, int slot) {
        ASSERT_TRUE(peer.start(name, {"--answer", answer}));
        ASSERT_TRUE(ndi_test::find_until(name)) << peer.log();
        ASSERT_EQ(ndi_pull_open(name.c_str(), 0, slot), 0);
        ASSERT_TRUE(ndi_test::wait_for([slot] { return ndi_pull_is_connected(slot) == 1; }, 3000));
    }

    // Null data leaves the key out of the request altogether, which lets a test tell a missing
    // data from an explicit empty object.
    static Json image(const std::string &opt, const Json &data, int slot, int *ret = nullptr) {
        Json req = {{"group", "image"}, {"opt", opt}};
        if (!data.is_null())
            req["data"] = data;
        Json reply = Json::object();
        int r = ndi_pull_ptz_ctrl(req, slot, &reply);
        if (ret)
            *ret = r;
        return reply;
    }

    // The log lines that begin with prefix, in order.
    static std::vector<std::string> lines_of(const ndi_test::Peer &peer, const std::string &prefix) {
        std::vector<std::string> out;
        std::istringstream in(peer.log());
        for (std::string line; std::getline(in, line);) {
            // compare stops at the end of the line, so a line shorter than the prefix counts as
            // different and is skipped.
            if (line.compare(0, prefix.size(), prefix) == 0)
                out.push_back(line);
        }
        return out;
    }
};

// Status 00001 with this text is no proof that nothing changed at the sender, unlike the refusals
// made before sending.
const char *kTimedOut = "NDI image response timed out; the command may have executed";


// Every PTZ operation with its bounds, as the sender receives it; refused
// requests send nothing.
TEST_F(NdiControlPeer, PtzOperationsReachTheSender) {
    ndi_test::Peer peer;
    open(peer, "ndi-ptz", "right", 1);
    // The rows run in order on one slot, and the focus rows build on each other because the slot
    // keeps its position. It starts at 0.5 and focus_one adds focus_speed / 10000: 100 gives 0.51,
    // 4850 gives 0.995, another 100 would give 1.005 and is held at 1, and -20000 ends at 0.
    // Inserting or moving a focus row changes the distances expected after it.
    struct Case {
        const char *opt;
        // Speeds are percentages, so 50 is sent as 0.5. A recall sends one speed, the mean of the
        // three: (30 + 60 + 90) / 3 = 60 becomes 0.6.
        Json data;
        // Preset ids must be whole numbers from 0 to 99 and recall speeds numbers from 0 to 100;
        // 60.0 passes, while the text "10" and the id 5.5 do not.
        int ret;
        const char *sent; // pattern of the element the sender logs, null: none
    } cases[] = {
        {"pan_tilt", {{"pan_speed", 50}, {"tilt_speed", -25}}, 0,
         R"(<ntk_ptz_pan_tilt_speed pan_speed="0\.5" tilt_speed="-0\.25"/>)"},
        {"zoom", {{"zoom_speed", 80}}, 0, R"(<ntk_ptz_zoom_speed zoom_speed="0\.8"/>)"},
        {"focus", {{"focus_speed", -10}}, 0, R"(<ntk_ptz_focus_speed distance="-0\.1"/>)"},
        {"set_preset", {{"preset_id", 100}}, -1, nullptr},
        {"set_preset", {{"preset_id", -1}}, -1, nullptr},
        {"set_preset", {{"preset_id", 5.5}}, -1, nullptr},
        {"set_preset", Json::object(), -1, nullptr},
        {"set_preset", {{"preset_id", 99}}, 0, R"(<ntk_ptz_store_preset index="99"/>)"},
        {"recall_preset", {{"preset_id", 7}, {"pan_speed", 100}, {"tilt_speed", 100}, {"zoom_speed", 100}}, 0,
         R"(<ntk_ptz_recall_preset index="7" speed="1"/>)"},
        {"recall_preset", {{"preset_id", 7}, {"pan_speed", 100}, {"tilt_speed", 100}, {"zoom_speed", 101}}, -1,
         nullptr},
        {"recall_preset", {{"preset_id", 7}, {"pan_speed", -1}, {"tilt_speed", 0}, {"zoom_speed", 0}}, -1, nullptr},
        {"recall_preset", {{"preset_id", 100}, {"pan_speed", 10}, {"tilt_speed", 10}, {"zoom_speed", 10}}, -1,
         nullptr},
        {"recall_preset", {{"preset_id", 7}, {"pan_speed", "10"}, {"tilt_speed", 10}, {"zoom_speed", 10}}, -1,
         nullptr},
        {"recall_preset", {{"preset_id", 0}, {"pan_speed", 30}, {"tilt_speed", 60.0}, {"zoom_speed", 90}}, 0,
         R"(<ntk_ptz_recall_preset index="0" speed="0\.6"/>)"},
        {"set_focus_mode", {{"mode_id", 0}}, 0, R"(<ntk_ptz_focus mode="auto"/>)"},
        {"set_focus_mode", {{"mode_id", 1}}, 0, R"(<ntk_ptz_focus mode="manual" distance="0\.5"/>)"},
        {"set_focus_mode", {{"mode_id", 2}}, -1, nullptr},
        {"focus_one", {{"focus_speed", 100}}, 0, R"(<ntk_ptz_focus mode="manual" distance="0\.51"/>)"},
        {"focus_one", {{"focus_speed", 4850}}, 0, R"(<ntk_ptz_focus mode="manual" distance="0\.99\d*"/>)"},
        {"focus_one", {{"focus_speed", 100}}, 0, R"(<ntk_ptz_focus mode="manual" distance="1"/>)"},
        {"set_focus_mode", {{"mode_id", 1}}, 0, R"(<ntk_ptz_focus mode="manual" distance="1"/>)"},
        {"focus_one", {{"focus_speed", -20000}}, 0, R"(<ntk_ptz_focus mode="manual" distance="0"/>)"},
        {"spin", Json::object(), -3, nullptr},
        {"zoom", Json(5), -1, nullptr},
        {nullptr, Json::object(), -1, nullptr},
    };
    // Filled in sending order and compared with the whole log at the end, so a refused row that
    // sent something after all would show up as an extra line.
    std::vector<std::string> expected;
    for (const Case &c : cases) {
        Json req = {{"group", "ptz_ctrl"}, {"data", c.data}};
        // A missing opt must come back as -1, whereas the unknown name spin gives -3.
        if (c.opt)
            req["opt"] = c.opt;
        EXPECT_EQ(ndi_pull_ptz_ctrl(req, 1, nullptr), c.ret) << req.dump();
        if (c.sent)
            expected.push_back(c.sent);
    }
    // The focus position is the slot's own; a close puts it back.
    EXPECT_FLOAT_EQ(ndi_pull_server().slot_focus(1), 0.0f);

    // A missing number is the caller's error to catch; the lock is free
    // afterwards.
    EXPECT_THROW(ndi_pull_ptz_ctrl({{"group", "ptz_ctrl"}, {"opt", "pan_tilt"}, {"data", {{"pan_speed", 1}}}}, 1,
                                   nullptr),
                 Json::type_error);
    // A missing data object throws just like a missing number inside it, while zoom with the
    // number 5 as its data is refused with -1.
    EXPECT_THROW(ndi_pull_ptz_ctrl({{"group", "ptz_ctrl"}, {"opt", "set_tally_info"}}, 1, nullptr), Json::type_error);

    // Image settings the runtime has calls for.
    const std::pair<const char *, int> runtime_image[] = {{"set_white_balance_mode", 0},
                                                          {"set_white_balance_mode", 1},
                                                          {"set_white_balance_mode", 2},
                                                          {"set_white_balance_mode", 3},
                                                          {"set_exposure_mode", 0}};
    for (const auto &[opt, mode] : runtime_image) {
        // No call here is expected to return -9, so a ret that was never written is noticed.
        int ret = -9;
        Json reply = image(opt, {{"mode_id", mode}}, 1, &ret);
        EXPECT_EQ(ret, 0) << opt << mode;
        EXPECT_EQ(reply, Json({{"status", "00000"}, {"rsp", "succeed"}, {"data", Json::object()}})) << opt << mode;
    }
    // White balance modes 0 to 3 stand for these names in this order. They arrive as ntk_ptz
    // elements, not inside the talvenor_image_control message that carries the other image
    // operations.
    for (const char *mode : {"auto", "indoor", "outdoor", "one_shot"})
        expected.push_back(std::string("<ntk_ptz_white_balance mode=\"") + mode + "\"/>");
    expected.push_back(R"(<ntk_ptz_exposure mode="auto"/>)");

    // The exposure element is sent last, so once it is logged the lines before it can be read too.
    ASSERT_TRUE(peer.wait_log("<ntk_ptz_exposure"));
    std::vector<std::string> got = lines_of(peer, "<ntk_");
    // Equal counts show that the refused requests sent nothing, and they keep expected[i] in range
    // below.
    ASSERT_EQ(got.size(), expected.size()) << peer.log();
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_TRUE(std::regex_match(got[i], std::regex(expected[i]))) << got[i] << " vs " << expected[i];

    // Tally: 1 is no mode; each change reaches the sender before the next.
    EXPECT_EQ(ndi_pull_ptz_ctrl({{"group", "ptz_ctrl"}, {"opt", "set_tally_info"}, {"data", {{"tally_mode", 1}}}}, 1,
                                nullptr),
              -1);
    // Mode 3 means preview, 2 means program and 0 clears both.
    const std::pair<int, const char *> tallies[] = {
        {3, "tally program=0 preview=1"}, {2, "tally program=1 preview=0"}, {0, "tally program=0 preview=0"}};
    for (const auto &[mode, line] : tallies) {
        EXPECT_EQ(ndi_pull_ptz_ctrl(
                      {{"group", "ptz_ctrl"}, {"opt", "set_tally_info"}, {"data", {{"tally_mode", mode}}}}, 1, nullptr),
                  0);
        EXPECT_TRUE(peer.wait_log(line)) << line << "\n" << peer.log();
    }
    // Four tally requests but three lines: the refused mode 1 left none.
    EXPECT_EQ(lines_of(peer, "tally").size(), 3u) << peer.log();

    EXPECT_EQ(ndi_pull_close(1), 0);
    // The rows above had driven the focus to 0; after the close it is at the starting 0.5 again.
    EXPECT_FLOAT_EQ(ndi_pull_server().slot_focus(1), 0.5f);
}

// The request/response exchange with a sender that answers.
TEST_F(NdiControlPeer, ImageExchangeWithAnAnsweringSender) {
    ndi_test::Peer peer;
    open(peer, "ndi-image", "right", 0);

    // No data: sent as an empty object after request_id and opt; the
    // answer's status, rsp and data come back.
    int ret = -9;
    Json reply = image("get_iris", Json(), 0, &ret);
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(reply, Json({{"status", "00000"}, {"rsp", "succeed"}, {"data", Json::object()}}));

    // Markup characters travel escaped both ways and arrive unchanged (the
    // sender answers with the request's data).
    Json data = {{"backlight_mode", 1}, {"note", "a<b>&c"}};
    reply = image("set_backlight_mode", data, 0, &ret);
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(reply["data"], data);

    // Too large to send: refused before anything goes out.
    reply = image("get_iris", {{"pad", std::string(kNdiMetadataMax, 'p')}}, 0, &ret);
    // The padding alone is kNdiMetadataMax characters long, so the request exceeds the limit
    // however short its wrapping is.
    EXPECT_EQ(ret, -4);
    EXPECT_EQ(reply["status"], "00011");
    EXPECT_EQ(reply["rsp"], "NDI image request too large");

    std::vector<std::string> sent = lines_of(peer, "<talvenor_image_control");
    // Three requests were made, and the oversized one must be missing here.
    ASSERT_EQ(sent.size(), 2u) << peer.log();
    // The pattern also fixes the key order request_id, opt, data. The raw strings need their own
    // delimiter because the pattern contains a closing parenthesis followed by a quote.
    std::regex form(R"re(<talvenor_image_control version="1">\{"request_id":"([0-9a-f]{32})-([0-9]+)","opt":"(\w+)",)re"
                    R"re("data":(.*)\}</talvenor_image_control>)re");
    std::smatch first, second;
    ASSERT_TRUE(std::regex_match(sent[0], first, form)) << sent[0];
    ASSERT_TRUE(std::regex_match(sent[1], second, form)) << sent[1];
    EXPECT_EQ(first[3], "get_iris");
    EXPECT_EQ(first[4], "{}");
    EXPECT_EQ(second[3], "set_backlight_mode");
    // The escaping is applied to the finished JSON text: the angle brackets and the ampersand are
    // replaced, the quotes stay as they are.
    EXPECT_EQ(second[4], R"({"backlight_mode":1,"note":"a&lt;b&gt;&amp;c"})");
    EXPECT_EQ(first[1], second[1]);
    EXPECT_GE(std::stoull(first[2]), 1u);
    EXPECT_EQ(std::stoull(second[2]), std::stoull(first[2]) + 1);
}

// Answers to another operation or after the wait do not count: the request
// times out, and a late answer does not satisfy the next request either.
TEST_F(NdiControlPeer, ImageAnswersThatDoNotCountTimeOut) {
    ndi_test::Peer wrong, late;
    open(wrong, "ndi-image-wrong", "wrong-opt", 0);
    open(late, "ndi-image-late", "late", 2);
    // Slot 2 is asked twice with the same operation, so the name alone could not tell a late
    // answer to the first request from a proper answer to the second.
    for (int slot : {0, 2, 2}) {
        auto start = std::chrono::steady_clock::now();
        int ret = 0;
        Json reply = image("get_bright", Json::object(), slot, &ret);
        // The lower bound shows that the call waited for an answer and was not refused at once.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
        EXPECT_EQ(ret, -4);
        EXPECT_EQ(reply, Json({{"status", "00001"}, {"rsp", kTimedOut}, {"data", Json::object()}})) << slot;
    }
    // The request did reach the sender, so the timeout on slot 0 comes from the answer not being
    // accepted.
    EXPECT_TRUE(wrong.wait_log("\"opt\":\"get_bright\""));
}

// The sender goes away while a request waits for its answer, or before.
TEST_F(NdiControlPeer, ImageConnectionLost) {
    ndi_test::Peer peer;
    open(peer, "ndi-image-lost", "none", 3);
    Json reply;
    int ret = 0;
    // The call blocks while it waits for an answer, so it needs its own thread while this one ends
    // the peer. That thread writes reply and ret, which may be read here only after the join.
    std::thread req([&] { reply = image("get_shutter", Json::object(), 3, &ret); });
    // The peer must be killed after the request has arrived and before its wait runs out;
    // otherwise the reply would be a refusal or a timeout.
    bool seen = peer.wait_log("<talvenor_image_control");
    peer.kill_now();
    req.join();
    // Checked after the join, because leaving the test with the thread still joinable would
    // terminate the process.
    ASSERT_TRUE(seen) << peer.log();
    EXPECT_EQ(ret, -4);
    EXPECT_EQ(reply["status"], "00001");
    EXPECT_EQ(reply["rsp"], "NDI connection lost while waiting for image response");

    // The slot takes a moment to notice the loss, and a request made before that could still count
    // as connected.
    ASSERT_TRUE(ndi_test::wait_for([] { return ndi_pull_is_connected(3) == 0; }, 3000));
    reply = image("get_shutter", Json::object(), 3, &ret);
    EXPECT_EQ(ret, -4);
    EXPECT_EQ(reply["status"], "00002");
    EXPECT_EQ(reply["rsp"], "NDI source is not connected");
    Json ptz_reply = Json::object();
    // On the same lost slot the PTZ group answers -2 and "not ready" where the image group answers
    // -4 and "not connected".
    EXPECT_EQ(ndi_pull_ptz_ctrl({{"group", "ptz_ctrl"}, {"opt", "zoom"}, {"data", {{"zoom_speed", 1}}}}, 3, &ptz_reply),
              -2);
    EXPECT_EQ(ptz_reply["rsp"], "NDI source is not ready");
}

} // namespace
