// The fake API from a table file, with curl as the client.
#include "fake_api.h"
#include "kit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using ui::FakeApi;

// One finished call: curl's exit status, -1 until it has run, and what it printed.
struct Curl {
    int rc = -1;
    std::string out; // "<status>\n<body>"
};

// curl as a program's client gives up: a short time-out, the body and the
// status line apart.
Curl curl(int port, const std::string &path_query, const std::string &body, const char *max_time = "5") {
    Curl c;
    // -d makes the request a POST, and -w prints the status on a line after the body, so a reply
    // "first" with status 200 is read as "first\n200". The time-out is in seconds and may be a
    // fraction.
    c.rc = e2e::run_program({"curl", "-s", "--max-time", max_time, "-w", "\n%{http_code}", "-d", body,
                             "http://127.0.0.1:" + std::to_string(port) + path_query},
                            &c.out);
    return c;
}

// Gives each test the name of an empty file of its own, removed afterwards. Tests that need a
// table write it there; the others leave it alone.
class FakeApiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vcfakeXXXXXX";
        int fd = mkstemp(tmpl);
        // A fatal failure in SetUp keeps the test's body from running without a file.
        ASSERT_GE(fd, 0);
        close(fd);
        table_ = tmpl;
    }
    void TearDown() override { unlink(table_.c_str()); }
    std::string table_;
};

TEST_F(FakeApiTest, AnswersEachFaultOfItsTableAndTheUnknownGroupAnswerElse) {
    // A member a row leaves out matches anything: the last row answers by "opt" alone, whatever
    // the route. A body may be a JSON value or a string, which is sent as its bare text.
    std::ofstream(table_) << R"([
      {"route": "/system", "option": "getinfo", "group": "answer", "body": {"status": "00000", "data": {"a": 1}}},
      {"route": "/system", "group": "delay", "fault": "delay", "delay_ms": 30, "body": "{\"status\":\"00000\"}"},
      {"route": "/system", "group": "slow", "fault": "delay", "delay_ms": 60000},
      {"route": "/system", "group": "silence", "fault": "silence"},
      {"route": "/system", "group": "close", "fault": "close"},
      {"route": "/system", "group": "error", "fault": "server_error", "body": "{\"status\":\"00001\",\"rsp\":\"x\"}"},
      {"route": "/system", "group": "empty", "fault": "empty_body"},
      {"route": "/system", "group": "html", "fault": "not_json"},
      {"opt": "only_opt", "body": "by opt"}
    ])";
    FakeApi api;
    std::string why;
    ASSERT_TRUE(api.load(table_, &why)) << why;
    // Port 0 lets the system choose a free one, which api.port() then tells, so tests can run side
    // by side.
    ASSERT_TRUE(api.start(0, &why)) << why;

    struct Case {
        std::string path_query, body;
        // 28 is curl's time-out, 18 a transfer that ended before the whole body had come.
        int rc;               // curl's exit status
        std::string out;      // body and status; only the status when `exact` is false
        bool exact;
        const char *max_time;
    };
    const std::string unknown = std::string(FakeApi::kUnknownGroupReply) + "\n200";
    // The order matters, since requests are looked up by these positions further down. For "close"
    // the status line still arrives, hence a 200 beside the failed transfer.
    const Case cases[] = {
        {"/system?option=getinfo", R"({"group":"answer"})", 0, "{\"status\":\"00000\",\"data\":{\"a\":1}}\n200", true, "5"},
        {"/system?option=setinfo", R"({"group":"answer"})", 0, unknown, true, "5"}, // the option differs
        {"/system?option=getinfo", R"({"group":"delay"})", 0, "{\"status\":\"00000\"}\n200", true, "5"},
        // The client gives up long before either answers (not a timing
        // check: the fake holds them for a minute or until it stops).
        {"/system?option=getinfo", R"({"group":"slow"})", 28, "", false, "0.3"},
        {"/system?option=getinfo", R"({"group":"silence"})", 28, "", false, "0.3"},
        {"/system?option=getinfo", R"({"group":"close"})", 18, "200", false, "5"},
        {"/system?option=getinfo", R"({"group":"error"})", 0, "{\"status\":\"00001\",\"rsp\":\"x\"}\n500", true, "5"},
        {"/system?option=getinfo", R"({"group":"empty"})", 0, "\n200", true, "5"},
        {"/system?option=getinfo", R"({"group":"html"})", 0, "200", false, "5"},
        {"/ptz?option=control", R"({"group":"ptz","opt":"only_opt"})", 0, "by opt\n200", true, "5"},
        {"/stream?option=getinfo", R"({"group":"nobody"})", 0, unknown, true, "5"},
        {"/stream?option=getinfo", "not json", 0, unknown, true, "5"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path_query + " " + c.body);
        Curl r = curl(api.port(), c.path_query, c.body, c.max_time);
        EXPECT_EQ(r.rc, c.rc) << r.out;
        // Three degrees of strictness: the whole output, only its end, or, with an empty `out`,
        // nothing but the exit status.
        if (c.exact) {
            EXPECT_EQ(r.out, c.out);
        } else if (!c.out.empty()) {
            // Needed before the subtraction below, which would wrap around for an output shorter
            // than the expected end.
            ASSERT_GE(r.out.size(), c.out.size()) << r.out;
            EXPECT_EQ(r.out.substr(r.out.size() - c.out.size()), c.out) << r.out;
        }
    }
    // The page that is no JSON is one.
    Curl html = curl(api.port(), "/system?option=getinfo", R"({"group":"html"})");
    // The last newline is the one before the status, so the cut leaves the page whole even if it
    // has several lines. With `false` the parser returns a discarded value instead of throwing.
    EXPECT_TRUE(e2e::Json::parse(html.out.substr(0, html.out.rfind('\n')), nullptr, false).is_discarded());

    // Every request in the order it came, with what it asked.
    const auto reqs = api.requests();
    // One more than the table: the separate request for the html page.
    ASSERT_EQ(reqs.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(reqs[i].seq, static_cast<int>(i));
        EXPECT_EQ(reqs[i].path + "?" + reqs[i].query, cases[i].path_query);
        EXPECT_EQ(reqs[i].body, cases[i].body);
        EXPECT_EQ(reqs[i].client, "127.0.0.1");
    }
    EXPECT_EQ(reqs[0].option, "getinfo");
    // Position 9 is the /ptz row and 11 the "not json" one, counted from 0; a row put in before
    // them moves these numbers.
    EXPECT_EQ(reqs[9].group, "ptz");
    EXPECT_EQ(reqs[9].opt, "only_opt");
    EXPECT_TRUE(reqs[11].json().is_null());
    // The held requests end with the fake, not after their minute.
    api.stop();
}

// An empty second argument accepts any "opt", and the optional last one is the first sequence
// number that counts.
TEST_F(FakeApiTest, WaitsForARequestAndGivesUpAfterItsTime) {
    FakeApi api;
    std::string why;
    ASSERT_TRUE(api.start(0, &why)) << why;
    EXPECT_FALSE(api.wait_for("/record", "", 50));
    // Sent from a second thread because wait_for() blocks this one until the request is there.
    std::thread client([&] { curl(api.port(), "/record?option=setinfo", R"({"group":"record","opt":"set_task_enable"})"); });
    auto r = api.wait_for("/record", "set_task_enable", 10000);
    // Joined before the ASSERT: leaving the test with a running thread still attached would end
    // the whole program.
    client.join();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->group, "record");
    // From a later request on, the first one no longer counts.
    EXPECT_FALSE(api.wait_for("/record", "", 50, r->seq + 1));
}

// The body's top-level "group" and "opt" as the parsed document gives them:
// strings only, the later of two keys, nothing from a nested object or a
// body that is no JSON object.
TEST_F(FakeApiTest, TakesGroupAndOptFromTheBodysTopLevel) {
    struct Case {
        const char *body, *group, *opt;
    } cases[] = {
        {R"({"group":"record","opt":"get_record_status"})", "record", "get_record_status"},
        {R"( {"opt":"o", "x":{"group":"inner"}, "group":"g\u00e9\n"} )", "g\xc3\xa9\n", "o"},
        {R"({"group":"first","group":"second"})", "second", ""},
        {R"({"group":"first","group":7,"opt":["a"]})", "", ""},
        {R"({"group":{"group":"deep"},"opt":null,"opt":"late"})", "", "late"},
        {R"(["group","record"])", "", ""},
        {R"({"group":"record"} trailing)", "", ""},
        {R"({"group":"record",)", "", ""},
        {R"("group")", "", ""},
        {R"({"group":1e999})", "", ""},
        {"", "", ""},
    };
    // Runs without a table, as only the recorded requests matter here and the replies are dropped.
    FakeApi api;
    std::string why;
    ASSERT_TRUE(api.start(0, &why)) << why;
    for (const Case &c : cases)
        curl(api.port(), "/system?option=getinfo", c.body);
    const auto reqs = api.requests();
    // Ends the test on a lost request, since the loop pairs requests and cases by position.
    ASSERT_EQ(reqs.size(), std::size(cases));
    for (size_t i = 0; i < reqs.size(); ++i) {
        SCOPED_TRACE(cases[i].body);
        EXPECT_EQ(reqs[i].body, cases[i].body);
        EXPECT_EQ(reqs[i].group, cases[i].group);
        EXPECT_EQ(reqs[i].opt, cases[i].opt);
    }
}

TEST_F(FakeApiTest, TakesANewTableWhileItRuns) {
    FakeApi api;
    // Four empty members to match by, then the body: such a row answers every request.
    api.add({"", "", "", "", "first"});
    std::string why;
    ASSERT_TRUE(api.start(0, &why)) << why;
    EXPECT_EQ(curl(api.port(), "/system?option=getinfo", "{}").out, "first\n200");
    // The second row would fit /ptz as well, so the reply "second" shows that the /ptz row is
    // taken before it.
    api.set_rows({{"/ptz", "", "", "", "second"}, {"", "", "", "", "", FakeApi::kServerError}});
    EXPECT_EQ(curl(api.port(), "/ptz?option=getinfo", "{}").out, "second\n200");
    // The row gives no body of its own, so the fault's default one comes with the 500.
    EXPECT_EQ(curl(api.port(), "/system?option=getinfo", "{}").out, "{\"status\":\"00001\"}\n500");
    api.set_rows({});
    EXPECT_EQ(curl(api.port(), "/ptz?option=getinfo", "{}").out,
              std::string(FakeApi::kUnknownGroupReply) + "\n200");
    // The requests before each swap stay recorded.
    EXPECT_EQ(api.requests().size(), 4u);
}

TEST_F(FakeApiTest, ABadTableSaysWhatIsWrong) {
    struct Case {
        const char *table, *why;
    };
    // Rows are numbered from 0, and an empty row is valid: in [{}, {"fault": "explode"}] the
    // message has to name row 1.
    const Case cases[] = {
        {R"({"route": "/a"})", "array"},
        {R"([{"route": 1}])", "row 0: \"route\" is not a string"},
        {R"([{}, {"fault": "explode"}])", "row 1: unknown fault"},
        {R"([{"delay_ms": -1}])", "delay_ms"},
        {R"([{"rout": "/a"}])", "unknown member \"rout\""},
    };
    for (const auto &c : cases) {
        std::vector<FakeApi::Row> rows;
        std::string why;
        EXPECT_FALSE(FakeApi::parse_rows(e2e::Json::parse(c.table), &rows, &why)) << c.table;
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    FakeApi api;
    std::string why;
    // JSON that breaks off: load() has to return false with a reason, not let the parser's
    // exception out.
    std::ofstream(table_) << "[{";
    EXPECT_FALSE(api.load(table_, &why));
    EXPECT_NE(why.find("not JSON"), std::string::npos) << why;
}

TEST_F(FakeApiTest, APortTakenIsAClearFailure) {
    FakeApi first, second;
    std::string why;
    ASSERT_TRUE(first.start(0, &why)) << why;
    // `first` still listens, so its port cannot be had again. The message must hold the number,
    // for the reader to know which port is in the way.
    EXPECT_FALSE(second.start(first.port(), &why));
    EXPECT_NE(why.find(std::to_string(first.port())), std::string::npos) << why;
}

} // namespace
