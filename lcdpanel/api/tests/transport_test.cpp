// The transport: the port from network_setup.json, the POST as sent, what
// counts as a reply, the time-outs of each thread's class, and the
// hardware-version request.
#include "api_fixture.h"

#include "hostroot.h"

#include <QString>

#include <chrono>
#include <fstream>
#include <thread>

namespace transport_test {

using lcdapi_test::ApiTest;
using lcdapi_test::ok_reply;
using ui::FakeApi;

class TransportTest : public ApiTest {};

std::string captured_stdout(const std::function<void()> &fn) {
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

TEST_F(TransportTest, ReadsThePortOfNetworkSetupAndRefusesOneThatIsNoIntegerPort) {
    const std::string file = fs_path("/mnt/appsconfig/config/network_setup.json");
    readHttpPort();
    EXPECT_EQ(http_port().toStdString(), std::to_string(root.port("http")));

    struct Case {
        const char *text; // the file's text; nullptr: no file
        const char *printed;
    } cases[] = {
        {R"({"ports": {"http": "8080"}})", "Failed to parse JSON: \"ports\".\"http\" is string, not an integer\n"},
        {R"({"ports": {"http": 80.5}})", "Failed to parse JSON: \"ports\".\"http\" is number, not an integer\n"},
        {R"({"ports": {"http": 70000}})", "Failed to parse JSON: \"ports\".\"http\" 70000 is no port\n"},
        {R"({"ports": []})", "Failed to parse JSON: no \"ports\".\"http\"\n"},
        {"{\"ports\": ", "Failed to parse JSON: [json.exception.parse_error.101]"},
        {nullptr, "Failed to open JSON file.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(no file)");
        set_http_port("1234");
        std::remove(file.c_str());
        if (c.text)
            std::ofstream(file) << c.text;
        std::string out = captured_stdout([] { readHttpPort(); });
        EXPECT_EQ(out.substr(0, std::strlen(c.printed)), c.printed);
        // A missing file leaves the port as it was; a bad one empties it.
        EXPECT_EQ(http_port().toStdString(), c.text ? "" : "1234");
    }
    std::ofstream(file) << R"({"ports": {"http": 8080}})";
    readHttpPort();
    EXPECT_EQ(http_port(), QString("8080"));
}

TEST_F(TransportTest, PostsTheSortedIndentedBodyToThePathWithTheLoginFlag) {
    FakeApi &api = serve(R"({"rsp":"succeed","status":"00000","data":{"x":1}})");
    std::string path = "/ptz?option=getinfo";
    ApiReply reply = sendApiRequest(path, ApiJson{{"opt", "get_ptz_speed"}, {"group", "ptz"}});
    EXPECT_EQ(path, "/ptz?option=getinfo&login_check_flag=1");
    EXPECT_EQ(reply["data"]["x"], 1);
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].path, "/ptz");
    EXPECT_EQ(reqs[0].query, "option=getinfo&login_check_flag=1");
    EXPECT_EQ(reqs[0].body, "{\n    \"group\": \"ptz\",\n    \"opt\": \"get_ptz_speed\"\n}");
    EXPECT_EQ(reqs[0].client, "127.0.0.1");

    // A text that is no UTF-8 sends nothing.
    path = "/system?option=setinfo";
    EXPECT_TRUE(sendApiRequest(path, ApiJson{{"group", std::string("\xff\xfe")}}).is_null());
    EXPECT_EQ(api.requests().size(), 1u);
}

// What comes back, through the transport and the four result shapes.
TEST_F(TransportTest, CountsAJsonBodyOfAnyHttpStatusAsTheReplyAndNothingElse) {
    const ApiRow value_row{"value", "/camera", "getinfo", "camera", "get_style_info", {}, "selected_id"};
    const ApiRow set_row{"set", "/camera", "setinfo", "camera", "set_style_info", {"selected_id"}};
    struct Case {
        const char *name;
        FakeApi::Fault fault;
        std::string body;
        bool reply_null; // sendApiRequest's result
        const char *status;
        int value;
        bool data_null;
    } cases[] = {
        {"success", FakeApi::kAnswer, ok_reply({{"selected_id", 4}}), false, "00000", 4, false},
        {"500 with success", FakeApi::kServerError, ok_reply({{"selected_id", 5}}), false, "00000", 5, false},
        {"500 with a failure", FakeApi::kServerError, "", false, "00001", 0, true},
        {"failure", FakeApi::kAnswer, R"({"rsp":"x","status":"00004","data":{"selected_id":4}})", false, "00004", 0,
         true},
        {"rsp alone", FakeApi::kAnswer, R"({"rsp":"succeed"})", false, "00001", 0, true},
        {"status alone", FakeApi::kAnswer, R"({"status":"00000","data":{"selected_id":4}})", false, "00001", 0, true},
        {"status a number", FakeApi::kAnswer, R"({"rsp":"succeed","status":0,"data":{"selected_id":4}})", false,
         "00001", 0, true},
        {"rsp a number", FakeApi::kAnswer, R"({"rsp":1,"status":"00000","data":{"selected_id":4}})", false, "00001",
         0, true},
        {"an array", FakeApi::kAnswer, R"(["00000"])", false, "00001", 0, true},
        {"trailing text", FakeApi::kAnswer, ok_reply(1) + "x", true, "00001", 0, true},
        {"empty body", FakeApi::kEmptyBody, "", true, "00001", 0, true},
        {"not JSON", FakeApi::kNotJson, "", true, "00001", 0, true},
        {"closed", FakeApi::kClose, "", true, "00001", 0, true},
        {"no data", FakeApi::kAnswer, R"({"rsp":"succeed","status":"00000"})", false, "00000", 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        serve(c.body, c.fault);
        std::string path = "/camera?option=getinfo";
        EXPECT_EQ(sendApiRequest(path, api_body(value_row)).is_null(), c.reply_null);
        EXPECT_EQ(api_set_args(set_row, {3}), c.status);
        EXPECT_EQ(api_value(value_row), c.value);
        EXPECT_EQ(api_data(value_row).is_null(), c.data_null);
    }
    // No daemon at all, and no port yet.
    serve("");
    set_http_port(QString::number(api_->port()));
    api_->stop();
    EXPECT_EQ(api_set_args(set_row, {3}), "00001");
    set_http_port(QString());
    EXPECT_EQ(api_value(value_row), 0);
}

// An answer longer than the longest lcdpanel asks for is no reply, and is
// not read on: a big answer costs no memory.
TEST_F(TransportTest, AnAnswerPastTheBoundIsNoReply) {
    FakeApi &api = serve("");
    ui::expect_answers_bounded(api, kApiAnswerMax, [] {
        std::string path = "/camera?option=getinfo";
        return api_reply_ok(sendApiRequest(path, ApiJson{{"group", "camera"}}));
    });
}

// An answer trickled a byte at a time, each inside the read time-out, is no
// reply once the request's own time has passed: the GUI thread that asked
// (the page refresh) is let go.
TEST_F(TransportTest, ATrickledAnswerIsNoReplyAfterTheRequestsTime) {
    FakeApi &api = serve("");
    const ApiTimeouts kept = api_timeouts();
    ApiTimeouts t = kept;
    t.gui_io_ms = 1000;
    api_set_timeouts(t);
    ui::expect_answers_in_time(api, t.gui_io_ms, [] {
        std::string path = "/system?option=getinfo";
        return api_reply_ok(sendApiRequest(path, ApiJson{{"group", "gesture_guide"}}));
    });
    api_set_timeouts(kept);
}

TEST_F(TransportTest, ReadsIntegersAsTheLibraryConvertsAndOtherTypesAsAbsent) {
    struct Case {
        const char *value;
        bool read;
        int got;
    } cases[] = {
        {"7", true, 7},          {"-3", true, -3},         {"2.9", true, 2},    {"-2.9", true, -2},
        {"true", true, 1},       {"false", true, 0},       {"4294967297", true, 1},
        {"1e300", false, 9},     {"\"5\"", false, 9},      {"null", false, 9},  {"[1]", false, 9},
        {"{\"a\":1}", false, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        int v = 9;
        EXPECT_EQ(api_read_int(ApiJson::parse(std::string("{\"k\":") + c.value + "}"), "k", &v), c.read);
        EXPECT_EQ(v, c.got);
    }
    int v = 9;
    EXPECT_FALSE(api_read_int(ApiJson::array(), "k", &v));
    EXPECT_FALSE(api_read_int(ApiJson::object(), "k", &v));
}

TEST_F(TransportTest, WaitsTheShortTimeOutOnTheGuiThreadAndTheLongOneOnAWorker) {
    // A daemon that accepts and never answers: each call gives up, the GUI
    // thread's first. Nothing here measures time; the order of the two
    // results shows which wait is the shorter.
    FakeApi &api = serve("", FakeApi::kSilence);
    const ApiRow row{"set", "/camera", "setinfo", "camera", "set_style_info", {"selected_id"}};
    api_set_timeouts({500, 300, 60000});
    std::atomic<int> order{0};
    int worker_done = -1;
    std::thread worker([&] {
        api_set_thread_class(ApiThread::kWorker);
        EXPECT_EQ(api_io_timeout_ms(), 60000);
        EXPECT_EQ(api_set_args(row, {1}), "00001");
        worker_done = order++;
    });
    ASSERT_TRUE(api.wait_for("/camera", "set_style_info", 5000).has_value());
    EXPECT_EQ(api_io_timeout_ms(), 300);
    EXPECT_EQ(api_set_args(row, {2}), "00001");
    const int gui_done = order++;
    // The fake's stop releases the worker's request; it gives up then.
    api.stop();
    worker.join();
    EXPECT_EQ(gui_done, 0);
    EXPECT_EQ(worker_done, 1);

    // A worker gives up by itself after its own class's wait.
    serve("", FakeApi::kSilence);
    api_set_timeouts({500, 60000, 300});
    std::string got;
    std::thread([&] {
        api_set_thread_class(ApiThread::kWorker);
        got = api_set_args(row, {3});
    }).join();
    EXPECT_EQ(got, "00001");
}

TEST_F(TransportTest, HardwareVersionIsTheLeadingNumberOfItsText) {
    struct Case {
        std::string body;
        int version;
    } cases[] = {
        {R"({"rsp":"succeed","status":"00000","data":{"hardware_version":"3.1.12"}})", 3},
        {R"({"rsp":"succeed","data":{"hardware_version":"12"}})", 12},
        {R"({"rsp":"succeed","data":{"hardware_version":" -4.2"}})", -4},
        {R"({"rsp":"succeed","data":{"hardware_version":""}})", -1},
        {R"({"rsp":"succeed","data":{"hardware_version":"v3.1"}})", 0},
        {R"({"rsp":"succeed","data":{"hardware_version":"99999999999.1"}})", 0},
        {R"({"rsp":"succeed","data":{"hardware_version":3}})", 0},
        {R"({"rsp":"succeed","data":{}})", 0},
        {R"({"rsp":"error","data":{"hardware_version":"3.1"}})", 0},
        {R"({"status":"00000","data":{"hardware_version":"3.1"}})", 0},
        {R"({"rsp":7,"data":{"hardware_version":"3.1"}})", 0},
        {R"([1,2])", 0},
        {"", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        FakeApi &api = serve(c.body, c.body.empty() ? FakeApi::kEmptyBody : FakeApi::kAnswer);
        EXPECT_EQ(api_get_hardware_version(), c.version);
        auto reqs = api.requests();
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].json(), FakeApi::Json({{"group", "get_hardware_version"}}));
        EXPECT_EQ(reqs[0].query, "option=getinfo&login_check_flag=1");
    }
}

TEST_F(TransportTest, ReadsAJsonFileOrSaysWhyNot) {
    const std::string file = root.path() + "/doc.json";
    std::ofstream(file) << R"({"a": [1, 2]})";
    EXPECT_EQ(readJsonFile(file), ApiJson::parse(R"({"a": [1, 2]})"));
    std::ofstream(file) << "{\"a\": // no comments\n 1}";
    EXPECT_EQ(captured_stdout([&] { EXPECT_TRUE(readJsonFile(file).is_null()); }).rfind("Failed to parse JSON: ", 0),
              0u);
    EXPECT_EQ(captured_stdout([&] { EXPECT_TRUE(readJsonFile(file + ".none").is_null()); }),
              "Failed to open JSON file: " + file + ".none\n");
}

TEST_F(TransportTest, ATableRefusesARowListedTwice) {
    static const ApiRow a{"api_a", "/ptz", "getinfo", "ptz", "a"};
    static const ApiRow b{"api_a", "/ptz", "getinfo", "ptz", "b"};
    static const ApiRow c{"api_c", "/ptz", nullptr, "ptz", "c"};
    EXPECT_THROW(ApiRowTable({&a, &b}), std::logic_error);
    EXPECT_THROW(ApiRowTable({&c}), std::logic_error);
    ApiRowTable t({&a});
    EXPECT_EQ(t.find("api_a"), &a);
    EXPECT_EQ(t.find("api_b"), nullptr);
}

} // namespace transport_test
