// The "systime" group on a Framework of the factory settings: the stored
// sys_time as each option leaves it, the refusals that store nothing, and
// the old single-source form converted.
#include "board_sim.h"
#include "cmdrun.h"
#include "framework_root.h"
#include "system.h"
#include "systime.h"
#include "utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fixture for every test here: root_ holds the settings documents, and the Framework is made only
// when a test calls fw(). A document must therefore be edited before fw(), or changed later in
// place through f.doc().
class SystimeApi : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so no test works against a board
    // simulation that did not start.
    void SetUp() override { ASSERT_EQ(board_sim_start(root_.path(), false), 0); }
    // The Framework goes first, while the simulated board it was running on is still up.
    void TearDown() override {
        root_.drop_framework();
        board_sim_stop();
    }
    // The edit is applied to the stored document before the Framework is made, so the Framework
    // starts from the edited settings. The reference is good only until root_.drop_framework(); a
    // test that wants a second Framework drops the first.
    Framework &fw(const std::function<void(Json &)> &sys_time_edit = {}) {
        if (sys_time_edit)
            root_.edit("system_setup", [&](Json &d) { sys_time_edit(d["sys_time"]); });
        Framework &f = root_.make_framework();
        EXPECT_TRUE(f.ok());
        return f;
    }
    // The group as the /system entries run it: an exception answers "00003".
    Json call(Framework &f, const std::string &opt, const Json &data = Json()) {
        Json req = {{"group", "systime"}, {"opt", opt}};
        // A null data leaves the member out altogether, so options called without data see a
        // request that has no "data", not one that is null.
        if (!data.is_null())
            req["data"] = data;
        Json reply = Json::object();
        // The lock is held for the whole dispatch and let go before the reply is returned, so
        // stored() and the other helpers run after the option has finished.
        std::lock_guard<std::recursive_mutex> lk(f.system_lock());
        system_run_group(req, reply, true, [&] { return system_api_dispatch(f, req, reply, true); });
        return reply;
    }
    // Returned by value: a result kept as "before" stays as it was while later calls change the
    // settings.
    Json stored(Framework &f) { return f.copy_of(DOC_SYSTEM)["sys_time"]; }
    // Reads the settings file afresh, apart from the Framework's memory. A test that compares this
    // with stored() tells a saved change from one that is only held in memory.
    Json on_disk() {
        Json d;
        load_json_file(root_.document_file("system_setup"), d);
        return d["sys_time"];
    }
    // The whole log so far, empty if nothing was run. It grows through a test, so an expected text
    // must include the commands of earlier steps unless the log was unlinked in between.
    std::string commands() {
        std::string s;
        read_file(cmd_log_path(), &s);
        return s;
    }
    // Gives a two-element array, such as ["succeed","00000"], so one comparison covers both text
    // and status. A member the reply lacks reads as "".
    static Json answer(const Json &reply) { return {reply.value("rsp", ""), reply.value("status", "")}; }

    FrameworkRoot root_;
};

const Json kOk = {"succeed", "00000"};

TEST_F(SystimeApi, UnknownOrMissingOptIsRefused) {
    Framework &f = fw();
    EXPECT_EQ(answer(call(f, "set_systime")), Json({"error", "00003"}));
    // Built by hand because call() puts an "opt" into every request, and this case needs one
    // without it.
    Json req = {{"group", "systime"}};
    Json reply = Json::object();
    system_run_group(req, reply, true, [&] { return system_api_dispatch(f, req, reply, true); });
    EXPECT_EQ(reply.value("status", ""), "00003");
    // The refusals leave the group working, and the factory time_format is 0.
    EXPECT_EQ(answer(call(f, "get_time_format")), kOk);
    EXPECT_EQ(call(f, "get_time_format")["data"]["time_format"], 0);
}

TEST_F(SystimeApi, GetInfoConvertsTheOldFormAndAddsDefaults) {
    Framework &f = fw([](Json &st) {
        st.erase("ntp_servers");
        st.erase("minpoll");
        st.erase("enable_dst");
        st.erase("time_format");
        // Only the old name is given and no old port, which is why the converted source below gets
        // port 123.
        st["ntp_server"] = "old.example";
    });
    Json r = call(f, "get_systime_info");
    ASSERT_EQ(answer(r), kOk);
    EXPECT_EQ(r["data"]["ntp_servers"],
              Json::parse(R"([{"server":"old.example","iburst":1,"enable":1,"prefer":0,"port":123,"index":0}])"));
    // The old member is gone from the answer once it has become a list entry.
    EXPECT_FALSE(r["data"].contains("ntp_server"));
    EXPECT_EQ(r["data"]["minpoll"], 6);
    EXPECT_EQ(r["data"]["enable_dst"], 0);
    EXPECT_TRUE(r["data"]["time"].is_object());
    // Saved by the option itself.
    EXPECT_EQ(on_disk()["ntp_servers"].size(), 1u);
    EXPECT_EQ(call(f, "get_time_format")["data"]["time_format"], 0);
}

// Every read answers the clock and leaves it in the settings, over a stale
// time and again on each next read.
TEST_F(SystimeApi, GetInfoLeavesTheClockItAnsweredInTheSettings) {
    Framework &f = fw([](Json &st) {
        st["time"] = Json::parse(R"({"year":2001,"month":2,"day":3,"hour":4,"minute":5,"second":6})");
        st["timestamp"] = 1;
    });
    // The first round replaces the stale clock from the settings; the later rounds replace a clock
    // that an earlier read stored.
    for (int i = 0; i < 3; ++i) {
        Json r = call(f, "get_systime_info");
        ASSERT_EQ(answer(r), kOk);
        EXPECT_NE(r["data"]["timestamp"], 1);
        EXPECT_NE(r["data"]["time"]["year"], 2001);
        // Comparing the dumps is stricter than comparing the values: 1 and 1.0 are equal as
        // numbers but differ as text.
        EXPECT_EQ(stored(f)["time"].dump(), r["data"]["time"].dump());
        EXPECT_EQ(stored(f)["timestamp"], r["data"]["timestamp"]);
    }
}

// The clients' polled request is answered as text: the bytes the /system
// entry answers, the clock stored as that read stores it. Settings that lack
// what the read adds and saves are left to the entry, untouched.
TEST_F(SystimeApi, GetInfoTextIsTheEntrysReplyOrLeavesTheRequestToIt) {
    const std::string body = R"({"group":"systime","opt":"get_systime_info"})";
    // Two reads may fall on different seconds, so the clock is cut out before their replies are
    // compared. The parameter is a copy, so the caller's reply keeps its clock.
    auto without_clock = [](Json j) {
        j["data"].erase("time");
        j["data"].erase("timestamp");
        return api_dump(j);
    };
    {
        Framework &f = fw([](Json &st) { st["timestamp"] = 1; });
        // The text path answers only while ready is set; the same body is declined further down
        // once it is 0.
        f.ready = 1;
        std::string text;
        ASSERT_TRUE(system_getinfo_text(f, body, text));
        const Json parsed = Json::parse(text);
        // Parsing and dumping again gives the same bytes, so the text already has the form
        // api_dump() writes.
        EXPECT_EQ(api_dump(parsed), text);
        EXPECT_NE(parsed["data"]["timestamp"], 1);
        // The stored sys_time matches the answered data in full, clock included, so the 1 put
        // there before has been replaced.
        EXPECT_EQ(api_dump(stored(f)), api_dump(parsed["data"]));
        Json reply = Json::object();
        system_getinfo(f, body, reply);
        EXPECT_EQ(without_clock(reply), without_clock(parsed));
        // Another spelling of the request, and a device not ready, go the
        // entry's way.
        EXPECT_FALSE(system_getinfo_text(f, R"({"opt":"get_systime_info","group":"systime"})", text));
        f.ready = 0;
        EXPECT_FALSE(system_getinfo_text(f, body, text));
        // The next block makes Frameworks of its own on the same root, so this one has to go
        // first.
        root_.drop_framework();
    }
    // Each round lacks one member. The text path must decline, the entry then adds and saves the
    // member, and after that the same body is answered as text.
    for (const char *missing : {"enable_dst", "ntp_servers", "minpoll", "maxpoll"}) {
        Framework &f = fw([&](Json &st) {
            st.erase(missing);
            // A marker: if it is still 1 after the declined call, that call did not store a clock.
            st["timestamp"] = 1;
        });
        f.ready = 1;
        std::string text;
        EXPECT_FALSE(system_getinfo_text(f, body, text)) << missing;
        EXPECT_EQ(stored(f)["timestamp"], 1) << missing;
        Json reply = Json::object();
        system_getinfo(f, body, reply);
        EXPECT_TRUE(on_disk().contains(missing)) << missing;
        // Fatal, because the parse on the next line needs a text that was really filled in.
        ASSERT_TRUE(system_getinfo_text(f, body, text)) << missing;
        EXPECT_EQ(without_clock(Json::parse(text)), without_clock(reply)) << missing;
        root_.drop_framework();
    }
}

TEST_F(SystimeApi, SetInfoChecksEverythingBeforeItStores) {
    Framework &f = fw([](Json &st) {
        st["ntp_servers"] = Json::parse(R"([{"server":"kept.example","port":123,"iburst":1,"enable":1,"prefer":0,"index":0}])");
    });
    // Valid by itself and without "ntp_servers". Each case spoils it in one respect, and the
    // accepted request at the end shows that a missing list keeps the stored one.
    const Json base = {{"setting_mode_id", 2}, {"time_zone_id", "Asia/Tokyo"}, {"enable_dst", 1}};
    // extra is laid over base, and answer is the expected text and status; an empty text means
    // only the status is compared. Polls of 3 and 18 are out of range, and so is a minpoll of 11
    // over a maxpoll of 10. 6.0 is refused for its type, though its value equals the default 6. A
    // zone with a line break must be refused because the zone is written into a comment line of
    // chrony.conf, where the break would start a directive.
    struct Case {
        Json extra;
        Json answer;
    } cases[] = {
        {{{"minpoll", 3}}, {"poll out of range", "10002"}},
        {{{"maxpoll", 18}}, {"poll out of range", "10002"}},
        {{{"minpoll", 11}, {"maxpoll", 10}}, {"poll out of range", "10002"}},
        {{{"minpoll", 6.0}}, {"invalid minpoll", "10002"}},
        {{{"maxpoll", "9"}}, {"invalid maxpoll", "10002"}},
        {{{"time_zone_id", "UTC\ncmdallow all"}}, {"error", "00003"}},
        {{{"time_zone_id", "../../../etc/passwd"}}, {"error", "00003"}},
        {{{"ntp_servers", Json::parse(R"([{"server":"a b"}])")}}, {"error", "00003"}},
        {{{"setting_mode_id", "2"}}, {"", "00003"}},
        {{{"setting_mode_id", 1}}, {"", "00003"}}, // no "time"
    };
    const Json before = stored(f);
    for (const Case &c : cases) {
        Json data = base;
        // update() replaces members of the same name, so a case with its own time_zone_id or
        // setting_mode_id overrides the one in base.
        data.update(c.extra);
        Json r = call(f, "set_systime_info", data);
        EXPECT_EQ(r.value("status", ""), c.answer[1].get<std::string>()) << data.dump() << r.dump();
        if (!c.answer[0].get<std::string>().empty()) {
            EXPECT_EQ(r.value("rsp", ""), c.answer[0].get<std::string>()) << data.dump();
        }
        // Checked after each case, so a request that is partly valid may not leave its valid
        // members behind.
        EXPECT_EQ(stored(f), before) << data.dump();
    }
    EXPECT_EQ(commands(), "") << "nothing applied";

    // Accepted: stored, the list kept, chrony restarted on it.
    Json data = base;
    data["minpoll"] = 5;
    data["maxpoll"] = 9;
    ASSERT_EQ(answer(call(f, "set_systime_info", data)), kOk);
    const Json st = stored(f);
    EXPECT_EQ(st["setting_mode_id"], 2);
    EXPECT_EQ(st["time_zone_id"], "Asia/Tokyo");
    EXPECT_EQ(st["enable_dst"], 1);
    EXPECT_EQ(st["minpoll"], 5);
    EXPECT_EQ(st["ntp_servers"][0]["server"], "kept.example");
    // The request brought no "time", and in mode 2 that is accepted and stored as null.
    EXPECT_TRUE(st["time"].is_null());
    // The running chronyd is stopped before the new one is started on the file just written.
    EXPECT_EQ(commands(), "killall chronyd\nchronyd -f " + root_.path() + "/tmp/chrony.conf\n");
    std::string conf;
    read_file(root_.path() + "/tmp/chrony.conf", &conf);
    // The server line joins both parts: name, port and iburst come from the kept list, minpoll 5
    // and maxpoll 9 from the request. The source's prefer is 0 and adds no word.
    EXPECT_EQ(conf, "# Auto generated by SysTime\n# time_zone_id=Asia/Tokyo\n# enable_dst=1\n"
                    "driftfile /tmp/chrony.drift\nrtcsync\nmakestep 1.0 3\n"
                    "server kept.example port 123 iburst minpoll 5 maxpoll 9\n\n");
}

TEST_F(SystimeApi, ARecordTaskEnabledKeepsTheTime) {
    // One enabled task is enough, even behind a disabled one.
    root_.edit("storage_setup", [](Json &d) { d["record_task_list"] = Json::parse(R"([{"enable":0},{"enable":1}])"); });
    Framework &f = fw();
    const Json before = stored(f);
    const Json manual = {{"setting_mode_id", 1},
                         {"time_zone_id", "UTC"},
                         {"time", {{"year", 2030}, {"month", 1}, {"day", 1}, {"hour", 0}, {"minute", 0}, {"second", 0}}}};
    // The request is complete and valid for mode 1, so the recording task is what it is refused
    // for.
    EXPECT_EQ(answer(call(f, "set_systime_info", manual)), Json({"error", "110007"}));
    EXPECT_EQ(answer(call(f, "set_systime_zone", {{"time_zone_id", "Asia/Tokyo"}})), Json({"error", "110007"}));
    EXPECT_EQ(stored(f), before);
    // The sources may still change.
    EXPECT_EQ(answer(call(f, "add_ntp_source", {{"server", "a.example"}})), kOk);
}

TEST_F(SystimeApi, ZoneChangeStoresTheZoneAndLeavesTheClock) {
    Framework &f = fw([](Json &st) { st["enable_dst"] = 1; });
    ASSERT_EQ(answer(call(f, "set_systime_zone", {{"time_zone_id", "Mars/Olympus"}})), kOk);
    EXPECT_EQ(stored(f)["time_zone_id"], "Mars/Olympus") << "a zone without a file is still stored";
    EXPECT_EQ(stored(f)["enable_dst"], 1);
    // A carriage return is refused like the line feed in set_systime_info, while an unknown but
    // well-formed name is accepted.
    EXPECT_EQ(answer(call(f, "set_systime_zone", {{"time_zone_id", "Asia/Tokyo\rx"}})), Json({"error", "00003"}));
    EXPECT_EQ(call(f, "set_systime_zone", {{"enable_dst", 0}}).value("status", ""), "00003");
    EXPECT_EQ(stored(f)["time_zone_id"], "Mars/Olympus");
    // Neither the accepted zone nor the refused ones ran a command.
    EXPECT_EQ(commands(), "");
    // The value is not held to a number: an object is taken and comes back as it was given.
    ASSERT_EQ(answer(call(f, "set_time_format", {{"time_format", {{"any", "value"}}}})), kOk);
    EXPECT_EQ(call(f, "get_time_format")["data"]["time_format"], Json({{"any", "value"}}));
}

TEST_F(SystimeApi, SourcesAreAddedUpdatedAndDeletedByIndex) {
    Framework &f = fw();
    ASSERT_EQ(answer(call(f, "add_ntp_source", {{"server", "a.example"}})), kOk);
    EXPECT_EQ(stored(f)["ntp_servers"][0],
              Json::parse(R"({"server":"a.example","port":123,"iburst":1,"enable":1,"prefer":0,"index":0})"));
    EXPECT_EQ(on_disk()["ntp_servers"].size(), 1u) << "saved by the option";
    // Name and port together make a duplicate. The first add left the port out and got 123, so
    // giving 123 here names the same source.
    EXPECT_EQ(answer(call(f, "add_ntp_source", {{"server", "a.example"}, {"port", 123}})),
              Json({"ntp source already exists", "80013"}));
    ASSERT_EQ(answer(call(f, "add_ntp_source", {{"server", "b.example"}, {"index", 5}, {"prefer", 1}})), kOk);
    ASSERT_EQ(answer(call(f, "add_ntp_source", {{"server", "c.example"}, {"prefer", 1}})), kOk);
    Json list = stored(f)["ntp_servers"];
    ASSERT_EQ(list.size(), 3u);
    // A new index is one above the highest in use, not the list length: with 0 and 5 present the
    // third source gets 6, not 2.
    EXPECT_EQ(list[2]["index"], 6);
    // The second source was added with prefer 1 and loses it when the third one asks for it.
    EXPECT_EQ(list[1]["prefer"], 0);
    EXPECT_EQ(list[2]["prefer"], 1) << "the only preferred source";
    for (const char *bad : {"x y", "x\ny", "../z"})
        EXPECT_EQ(call(f, "add_ntp_source", {{"server", bad}}).value("status", ""), "00003") << bad;
    EXPECT_EQ(call(f, "add_ntp_source", {{"port", 1}}).value("status", ""), "00003");
    EXPECT_EQ(stored(f)["ntp_servers"].size(), 3u);

    EXPECT_EQ(answer(call(f, "update_ntp_source", {{"index", 7}, {"port", 1}})),
              Json({"ntp source not found", "00003"}));
    // With several sources in the list, an update that names none of them has no target.
    EXPECT_EQ(answer(call(f, "update_ntp_source", {{"port", 1}})), Json({"ntp source not found", "00003"}));
    // The index is the source's own member, not its place: index 6 stands at position 2.
    ASSERT_EQ(answer(call(f, "update_ntp_source", {{"index", 6}, {"port", 999}})), kOk);
    EXPECT_EQ(stored(f)["ntp_servers"][2]["port"], 999);
    // An update may not turn one source into a copy of another; a.example with port 123 is already
    // index 0.
    EXPECT_EQ(answer(call(f, "update_ntp_source", {{"index", 6}, {"server", "a.example"}, {"port", 123}})),
              Json({"ntp source already exists", "80013"}));
    EXPECT_EQ(call(f, "update_ntp_source", {{"index", 6}, {"server", "bad name"}}).value("status", ""), "00003");
    EXPECT_EQ(stored(f)["ntp_servers"][2]["server"], "c.example");

    // One entry of the wrong type refuses the whole request, so the valid 0 beside it is not
    // deleted either.
    EXPECT_EQ(answer(call(f, "del_ntp_sources", {{"index_array", {0, "5"}}})), Json({"error", "00003"}));
    EXPECT_EQ(stored(f)["ntp_servers"].size(), 3u);
    // An index that no source has is not an error; the list simply stays as it is.
    ASSERT_EQ(answer(call(f, "del_ntp_sources", {{"index_array", {9}}})), kOk);
    EXPECT_EQ(stored(f)["ntp_servers"].size(), 3u);
    ASSERT_EQ(answer(call(f, "del_ntp_sources", {{"index_array", {0, 5}}})), kOk);
    list = stored(f)["ntp_servers"];
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["server"], "c.example");
    EXPECT_EQ(on_disk()["ntp_servers"], list);
    // One source left: an update without index or name changes it.
    ASSERT_EQ(answer(call(f, "update_ntp_source", {{"iburst", 0}})), kOk);
    EXPECT_EQ(stored(f)["ntp_servers"][0]["iburst"], 0);
    // The remaining source keeps index 6: neither deleting nor updating renumbers the list.
    EXPECT_EQ(stored(f)["ntp_servers"][0]["index"], 6);
}

TEST_F(SystimeApi, TheOldSingleSourceUnderAdd) {
    Framework &f = fw([](Json &st) {
        st.erase("ntp_servers");
        st["ntp_server"] = "old.example";
        st["ntp_port"] = 1234;
    });
    // The old source is converted first and takes index 0 with its own port 1234, so the new one
    // is appended as index 1.
    ASSERT_EQ(answer(call(f, "add_ntp_source", {{"server", "new.example"}})), kOk);
    const Json st = stored(f);
    ASSERT_EQ(st["ntp_servers"].size(), 2u);
    EXPECT_EQ(st["ntp_servers"][0],
              Json::parse(R"({"server":"old.example","iburst":1,"enable":1,"prefer":0,"port":1234,"index":0})"));
    EXPECT_EQ(st["ntp_servers"][1]["index"], 1);
    EXPECT_EQ(st["ntp_server"], "old.example") << "add keeps the old members";
    EXPECT_EQ(st["ntp_port"], 1234);
}

// Without a list, set_systime_info takes the request's single source, else
// the stored one, each with port 123 unless an integer port came with it.
TEST_F(SystimeApi, TheOldSingleSourceUnderSetInfo) {
    Framework &f = fw([](Json &st) {
        st.erase("ntp_servers");
        st["ntp_server"] = "stored.example";
        st["ntp_port"] = "1234";
    });
    const Json base = {{"setting_mode_id", 2}, {"time_zone_id", "UTC"}};
    // Builds the one-entry list expected after a conversion; only name and port vary.
    const auto converted = [](const char *server, int port) {
        return Json::array({{{"server", server}, {"iburst", 1}, {"enable", 1}, {"prefer", 0}, {"port", port},
                             {"index", 0}}});
    };
    Json data = base;
    // The request's name wins over the stored one. It comes without a port, so the port is 123 and
    // the stored "1234" is not taken over.
    data["ntp_server"] = "req.example";
    ASSERT_EQ(answer(call(f, "set_systime_info", data)), kOk);
    Json st = stored(f);
    EXPECT_EQ(st["ntp_servers"], converted("req.example", 123)) << st.dump();
    // Unlike add_ntp_source, this option removes the old members once the list exists.
    EXPECT_FALSE(st.contains("ntp_server"));
    EXPECT_FALSE(st.contains("ntp_port"));

    // Puts the old form back straight into the live settings, without a new Framework. The list
    // has to go as well, since the single source is used only when there is none. This time the
    // port is an integer, so 4123 is kept.
    f.doc(DOC_SYSTEM)["sys_time"].erase("ntp_servers");
    f.doc(DOC_SYSTEM)["sys_time"]["ntp_server"] = "stored.example";
    f.doc(DOC_SYSTEM)["sys_time"]["ntp_port"] = 4123;
    ASSERT_EQ(answer(call(f, "set_systime_info", base)), kOk);
    EXPECT_EQ(stored(f)["ntp_servers"], converted("stored.example", 4123));
}

TEST_F(SystimeApi, ChronyRestartOnlyInNtpModeAndAFailedSaveIsAnswered) {
    Framework &f = fw();
    ASSERT_EQ(answer(call(f, "restart_ntp_chronyd")), kOk);
    EXPECT_EQ(commands(), "") << "mode 0: nothing";
    // The manual sync runs its command in mode 0 too, where the restart above did nothing.
    ASSERT_EQ(answer(call(f, "manual_ntp_sync")), kOk);
    EXPECT_EQ(commands(), "chronyc -n makestep\n");

    // The settings file cannot be replaced: the option's own save fails.
    const std::string file = root_.document_file("system_setup");
    ASSERT_EQ(unlink(file.c_str()), 0);
    ASSERT_EQ(mkdir(file.c_str(), 0755), 0);
    // With an entry inside, the folder can be neither replaced by renaming a file onto it nor
    // removed by rmdir().
    mkdir((file + "/keep").c_str(), 0755);
    EXPECT_EQ(answer(call(f, "add_ntp_source", {{"server", "a.example"}})), Json({"save failed", "00001"}));
    // The inner folder goes first, because rmdir() takes only empty ones.
    rmdir((file + "/keep").c_str());
    rmdir(file.c_str());
}

// set_systime_info saves before it applies: a failed save answers "save
// failed" with the settings as they were and neither chrony nor the clock
// touched; a chrony configuration that cannot be written is answered the
// same way, after the settings were saved.
TEST_F(SystimeApi, SetInfoAppliesOnlyWhatWasSavedAndAnswersAFailedChronyConf) {
    Framework &f = fw();
    const Json ntp = {{"setting_mode_id", 2},
                      {"time_zone_id", "Asia/Tokyo"},
                      {"ntp_servers", Json::parse(R"([{"server":"a.example","port":123,"enable":1}])")}};
    const std::string file = root_.document_file("system_setup");
    const std::string conf = root_.path() + "/tmp/chrony.conf";
    const Json before = stored(f);
    // commands is the exact log expected and saved tells whether the settings must have changed.
    // In the second case chronyd is still restarted although its file could not be written; only
    // the answer reports the failure.
    struct Case {
        const char *what;
        std::string blocked; // made a folder, so it cannot be written
        Json answer;
        std::string commands;
        bool saved;
    } cases[] = {
        {"the settings cannot be saved", file, {"save failed", "00001"}, "", false},
        {"chrony.conf cannot be written", conf, {"save failed", "00001"},
         "killall chronyd\nchronyd -f " + conf + "\n", true},
    };
    // The order matters: the case that saves nothing runs first, while the settings still equal
    // "before".
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The result is not checked, since chrony.conf need not exist yet.
        unlink(c.blocked.c_str());
        ASSERT_EQ(mkdir(c.blocked.c_str(), 0755), 0);
        mkdir((c.blocked + "/keep").c_str(), 0755);
        EXPECT_EQ(answer(call(f, "set_systime_info", ntp)), c.answer);
        EXPECT_EQ(commands(), c.commands);
        rmdir((c.blocked + "/keep").c_str());
        rmdir(c.blocked.c_str());
        if (c.saved) {
            // The first case removed the settings file, so what is read here was written by this
            // case's own save.
            EXPECT_EQ(on_disk()["ntp_servers"], ntp["ntp_servers"]);
            EXPECT_EQ(stored(f)["time_zone_id"], "Asia/Tokyo");
        } else {
            EXPECT_EQ(stored(f), before);
        }
        // Starts the next case with an empty log, because each case compares the whole of it.
        unlink(cmd_log_path().c_str());
    }
    // restart_ntp_chronyd answers the same failed write.
    ASSERT_EQ(mkdir(conf.c_str(), 0755), 0);
    EXPECT_EQ(answer(call(f, "restart_ntp_chronyd")), Json({"save failed", "00001"}));
    rmdir(conf.c_str());
    // With the folder gone the same call succeeds, so the failure leaves nothing behind that
    // blocks a later restart.
    EXPECT_EQ(answer(call(f, "restart_ntp_chronyd")), kOk);
}

} // namespace
