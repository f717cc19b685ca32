// The publish list through the stream API and the one-key switch-all: what
// is answered, what is stored, what is started, and what is refused before
// anything is stored. The targets are real peers on loopback: nginx for
// RTMP, srt-live-transmit for the SRT callers; the push outputs are those
// the wiring installs in the live hooks.
#include "framework.h"
#include "framework_root.h"
#include "global_params.h"
#include "live.h"

#include "../push/push.h"

#include "child.h"
#include "nginx_rtmp.h"
#include "ports.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <thread>

namespace {

// The reply text for status 00003 when a member is missing or has the wrong type. An unknown "opt"
// also gets 00003, but with the plain text "error".
const char *kPublishNeedParams = "need params !!! example: {\"group\":\"publish\"}";

// The key goes into the request even when it is empty: an edit of an RTMP target that leaves the
// key out is refused with 00003. The protocol is a parameter so that one helper serves RTMP,
// Enhanced_RTMP and the misspelt "rtmp" case.
Json rtmp_data(const std::string &url, const std::string &key = "", const char *protocol = "RTMP") {
    return {{"protocol", protocol}, {"service", "custom"}, {"url", url}, {"key", key}};
}

// Leaves out passphrase and key_length on purpose, so that the add has to fill in its defaults (""
// and 32). The latency of 200 is the lowest value the add accepts; 199 is refused.
Json caller_data(int port, const char *protocol = "SRT_Caller") {
    return {{"protocol", protocol}, {"service", "custom"}, {"hostname", "127.0.0.1"}, {"port", port},
            {"letency_ms", 200},    {"streamId", "cam"}};
}

// Takes its argument by value, so the caller's object stays as it was. The passphrase has 17
// characters, above the minimum of 10.
Json with_secret(Json d) {
    d["passphrase"] = "caller-passphrase";
    return d;
}

// An SRT target carries host, port and options inside the URL, unlike a caller. No name is given,
// so the stored name is the URL itself, with any passphrase in it.
Json srt_data(const std::string &url) { return {{"protocol", "SRT"}, {"service", "custom"}, {"url", url}}; }

// Returns rtmp_push_on first and push_on second, from a fresh copy of the parameters on each call.
// RTMP targets alone give (1, 0); SRT senders and callers alone give (0, 1).
std::pair<int, int> push_flags() {
    GlobalParams gp;
    global_params_get(&gp);
    return {gp.rtmp_push_on, gp.push_on};
}

// Fixture for requests sent through the module entries as JSON text. Results are looked at from
// two sides: live() shows the document in memory and stored() the file on disk, so a test can tell
// a change that was not saved from one that was. GoogleTest builds a new fixture for each test, so
// each begins with its own root and numbering from 1.
class PublishTest : public ::testing::Test {
  protected:
    // The framework comes first because the later steps take their settings from it. A failed
    // ASSERT here makes GoogleTest skip the test body, but TearDown still runs.
    void SetUp() override {
        fw = &root.make_framework();
        ASSERT_TRUE(fw->ok());
        // The statuses are the push outputs' answers: the registry lists
        // them beside this subsystem's outputs, as the wiring's does.
        stream_outputs_install({&ndi_server_output, &websocket_server_output, &rtsp_server_output, &rtp_server_output,
                                &srt_send_output, &rtmp_pusher_output, &uvcout_output, &srtcore_output, &hls_output});
        // Runs after the output table is installed, with the encoder and audio settings of this
        // test's own framework.
        srt_send_module_init(*fw, fw->get_video_setup()["venc"], fw->get_audio_setup());
        srtcore_Init();
    }
    // A test that stops early at an ASSERT can leave a sender running, so both kinds of srtcore
    // sender are ended before the core under them is shut down.
    void TearDown() override {
        srtcore_caller_push_uninit();
        srtcore_rendezvous_send_uninit();
        srtcore_Exit();
        srt_send_module_exit();
    }
    // One request to a /stream or /dashboard entry.
    Json call(const Json &body, ModuleEntry entry = stream_module_setup) {
        // The reply starts as an empty object, and the request is handed over as text, so parsing
        // is part of what is tested. Getters need their entry named, as the default is the setup
        // one.
        Json reply = Json::object();
        entry(*fw, body.dump(), reply);
        return reply;
    }
    Json pub(const char *opt, const Json &data) { return call({{"group", "publish"}, {"opt", opt}, {"data", data}}); }
    // Reads the file again on each call and never looks at memory, so a change that was made but
    // not saved shows up as a difference from live().
    Json stored() {
        Json d;
        load_json_file(root.path() + "/mnt/appsconfig/config/stream_setup.json", d);
        return d["publish"];
    }
    // Returns by value: the copy is made while the lock is still held, and the caller can then
    // walk through it without the lock.
    Json live() {
        std::lock_guard<std::recursive_mutex> lk(fw->stream_lock());
        return fw->doc(DOC_STREAM)["publish"];
    }
    // Puts entries into the list as a hand-edited file would.
    void put(const Json &list) {
        // Changes memory only. The file keeps its older list until an operation saves, which is
        // why comparing stored() with live() after an action proves that the action saved.
        std::lock_guard<std::recursive_mutex> lk(fw->stream_lock());
        fw->doc(DOC_STREAM)["publish"] = list;
    }
    // Looks an entry up by its index number, not its position, since the two part after a delete
    // or a sort. With no match it returns null, whose "status" equals no real state, so a polling
    // loop simply goes on.
    Json status_of(int index) {
        Json r = call({{"group", "getStreamStatus"}}, stream_module_getinfo);
        for (const Json &s : r["publish_status"])
            if (s["index"] == index)
                return s;
        return Json();
    }
    // An SRT listener for the callers to reach: their start connects at once.
    void srt_listener(e2e::Child &c, int port) {
        e2e::ChildOptions quiet;
        quiet.pipe_out = false;
        ASSERT_TRUE(c.start({"srt-live-transmit", "-q", "srt://:" + std::to_string(port) + "?mode=listener",
                             "file://con"},
                            quiet));
        // A started process has not yet bound its port, so this polls for up to 250 x 20 ms, about
        // 5 seconds. A failed ASSERT leaves only this helper; the calling test goes on, marked as
        // failed.
        ASSERT_TRUE(e2e::udp_port_bound(port) || [&] {
            for (int i = 0; i < 250 && !e2e::udp_port_bound(port); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // The loop can end right after its last sleep without another look, so the port is
            // checked once more.
            return e2e::udp_port_bound(port);
        }());
    }
    // Owns the framework that fw points to, so the pointer is good only as long as this member
    // lives.
    FrameworkRoot root;
    Framework *fw = nullptr; // root's
};


// Follows three adds and one delete through the file: which numbers the service gives, which
// members it fills in, and which members of the request it ignores.
TEST_F(PublishTest, AddNumbersEntriesAndStoresWhatWasAsked) {
    Json r = pub("add_publish_info", rtmp_data("rtmp://127.0.0.1:1935/live/app", "k1"));
    EXPECT_EQ(r["status"], "00000");
    EXPECT_EQ(r["rsp"], "succeed");
    r = pub("add_publish_info", caller_data(9000));
    EXPECT_EQ(r["status"], "00000");

    Json list = stored();
    // An ASSERT, because the checks below read the entries by position.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["index"], 1);
    EXPECT_EQ(list[0]["show_index"], 0);
    EXPECT_EQ(list[0]["switch"], 0);
    EXPECT_EQ(list[0]["url"], "rtmp://127.0.0.1:1935/live/app");
    EXPECT_EQ(list[0]["key"], "k1");
    // The request had no name, so the URL took its place.
    EXPECT_EQ(list[0]["name"], "rtmp://127.0.0.1:1935/live/app");
    EXPECT_EQ(list[1]["index"], 2);
    EXPECT_EQ(list[1]["show_index"], 1);
    // Neither this member nor key_length was in the request; both are defaults written by the add.
    EXPECT_EQ(list[1]["passphrase"], "");
    EXPECT_EQ(list[1]["key_length"], 32);
    // The stored document keeps the key order every reader of the file knows.
    std::vector<std::string> keys;
    for (auto it = list[0].begin(); it != list[0].end(); ++it)
        keys.push_back(it.key());
    // Compares names and order together, so a member that is added, dropped or moved fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"switch", "index", "show_index", "protocol", "venctype", "aenctype",
                                              "stream_id", "url", "name", "service", "key"}));

    // Numbers never come back after a delete; the request's own numbers and
    // switch are not taken.
    EXPECT_EQ(pub("del_publish_info", {{"index", 1}})["status"], "00000");
    // Asks for index 1, which was freed just above, and for the switch to be on. Both wishes must
    // be ignored, while the name is taken.
    Json third = srt_data("srt://127.0.0.1:9000");
    third["index"] = 1;
    third["switch"] = 1;
    third["name"] = "mine";
    EXPECT_EQ(pub("add_publish_info", third)["status"], "00000");
    list = stored();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]["index"], 3);
    // The one entry left has show_index 1, and the new one gets 2: the number follows the highest
    // in the list, not the count of entries, which would give 1.
    EXPECT_EQ(list[1]["show_index"], 2);
    EXPECT_EQ(list[1]["switch"], 0);
    EXPECT_EQ(list[1]["name"], "mine");

    // The file holds stream keys and passphrases: owner-only after a save.
    struct stat st;
    ASSERT_EQ(stat((root.path() + "/mnt/appsconfig/config/stream_setup.json").c_str(), &st), 0);
    // The mask drops the file-type bits of st_mode and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PublishTest, AddAcceptsTheBoundsAndRefusesBeyondThemStoringNothing) {
    // Returns a changed copy; a null value removes the member instead of storing null, which is
    // how the "no protocol" style of case is built.
    auto with = [](Json d, const char *k, Json v) {
        if (v.is_null())
            d.erase(k);
        else
            d[k] = v;
        return d;
    };
    // 10240 characters, to show that a very long URL gets the same answer as a short one with the
    // same flaw.
    const std::string long_tail(10 * 1024, 'a');
    // The status tells the reasons for a refusal apart, and the same flaw can differ by protocol:
    // an http URL is 60004 for RTMP but 60006 for SRT. New rows may be put anywhere, as the
    // expected list size is counted along the way.
    struct Case {
        const char *what;
        Json data;
        const char *status;
        const char *rsp;
    } cases[] = {
        {"latency 200", with(caller_data(1), "letency_ms", 200), "00000", "succeed"},
        {"latency 1500", with(caller_data(1, "SRT_Rendezvous"), "letency_ms", 1500), "00000", "succeed"},
        {"10-character passphrase, key_length 16",
         with(with(caller_data(1), "passphrase", "0123456789"), "key_length", 16), "00000", "succeed"},
        {"Enhanced RTMP over rtmps", rtmp_data("rtmps://127.0.0.1/live", "", "Enhanced_RTMP"), "00000", "succeed"},
        {"latency 199", with(caller_data(1), "letency_ms", 199), "00011", "The letency_ms is invalid."},
        {"latency 1501", with(caller_data(1), "letency_ms", 1501), "00011", "The letency_ms is invalid."},
        {"9-character passphrase", with(caller_data(1), "passphrase", "012345678"), "60014",
         "The passphrase is invalid."},
        {"80-character passphrase", with(caller_data(1), "passphrase", std::string(80, 'p')), "60014",
         "The passphrase is invalid."},
        {"key_length 20", with(caller_data(1), "key_length", 20), "60015", "The key_length is invalid."},
        {"lower-case protocol", rtmp_data("rtmp://127.0.0.1/live", "", "rtmp"), "60005",
         "protocol not support !!!"},
        {"blank in the url", rtmp_data("rtmp://127.0.0.1/li ve"), "60004", "error"},
        {"blank in the key", rtmp_data("rtmp://127.0.0.1/live", "a b"), "60004", "error"},
        {"http url for RTMP", rtmp_data("http://127.0.0.1/live"), "60004", "error"},
        {"empty path part", rtmp_data("rtmp://127.0.0.1//live"), "60004", "error"},
        {"10 KB RTMP url with a blank", rtmp_data("rtmp://127.0.0.1/" + long_tail + " x"), "60004", "error"},
        {"upper-case RTMP scheme", rtmp_data("RTMP://127.0.0.1/live"), "60006", "protocol mismatch !!!"},
        {"udp url for SRT", srt_data("udp://127.0.0.1:9000"), "60006", "protocol mismatch !!!"},
        {"10 KB http url for SRT", srt_data("http://" + long_tail), "60006", "protocol mismatch !!!"},
        {"no protocol", with(rtmp_data("rtmp://127.0.0.1/live"), "protocol", nullptr), "00003", kPublishNeedParams},
        {"no service", with(rtmp_data("rtmp://127.0.0.1/live"), "service", nullptr), "00003", kPublishNeedParams},
        {"text port", with(caller_data(1), "port", "9000"), "00003", kPublishNeedParams},
        {"no hostname", with(caller_data(1), "hostname", nullptr), "00003", kPublishNeedParams},
        {"text switch", with(rtmp_data("rtmp://127.0.0.1/live"), "switch", "1"), "00003", kPublishNeedParams},
        {"number url", with(rtmp_data("rtmp://127.0.0.1/live"), "url", 5), "00003", kPublishNeedParams},
    };
    // Grows to 4 with the first four rows and must then stay at 4 through all the refused ones.
    size_t accepted = 0;
    for (const Case &c : cases) {
        Json r = pub("add_publish_info", c.data);
        EXPECT_EQ(r["status"], c.status) << c.what;
        EXPECT_EQ(r["rsp"], c.rsp) << c.what;
        if (std::string(c.status) == "00000")
            ++accepted;
        // Memory and file are checked after each row, so an entry that slips in is reported
        // against the very row that caused it.
        EXPECT_EQ(live().size(), accepted) << c.what;
        EXPECT_EQ(stored().size(), accepted) << c.what;
    }
    Json r = pub("no_such_operation", Json::object());
    EXPECT_EQ(r["status"], "00003");
    EXPECT_EQ(r["rsp"], "error");
    // A request without "opt" gets the parameter text, unlike the unknown "opt" above.
    EXPECT_EQ(call({{"group", "publish"}, {"data", Json::object()}})["rsp"], kPublishNeedParams);
}

TEST_F(PublishTest, EditChangesOnlyAnOffEntryAndNothingOnARefusal) {
    ASSERT_EQ(pub("add_publish_info", with_secret(caller_data(9000))) ["status"], "00000");
    Json rtmp = rtmp_data("rtmp://127.0.0.1/live", "k");
    // Gives the RTMP entry a second secret beside its key, for the edit further down that must
    // keep it.
    rtmp["password"] = "rtmp-secret";
    rtmp["use_authentication"] = 1;
    ASSERT_EQ(pub("add_publish_info", rtmp)["status"], "00000");
    // The one reference for both views: after a save, memory and file hold the same list.
    const Json before = stored();

    // Half-way refusals leave the entry as it was, in memory and on disk.
    struct Case {
        // The first three rows pair a good new name with a bad value. A handler that stored
        // members while still checking would leave the new name behind.
        Json data;
        const char *status;
    } refused[] = {
        {{{"index", 1}, {"service", "custom"}, {"name", "renamed"}, {"letency_ms", 100}}, "00011"},
        {{{"index", 1}, {"service", "custom"}, {"name", "renamed"}, {"key_length", 8}}, "60015"},
        {{{"index", 2}, {"service", "custom"}, {"url", "rtmp://127.0.0.1/live"}, {"key", "a b"}, {"name", "x"}},
         "60004"},
        {{{"index", 2}, {"service", "custom"}, {"url", "rtmp://127.0.0.1/live"}}, "00003"}, // no key
    };
    for (const Case &c : refused) {
        EXPECT_EQ(pub("update_publish_info", c.data)["status"], c.status) << c.data.dump();
        EXPECT_EQ(live(), before) << c.data.dump();
        EXPECT_EQ(stored(), before) << c.data.dump();
    }

    // The shown placeholder keeps the stored secrets; other members change.
    Json r = pub("update_publish_info", {{"index", 1}, {"service", "custom"}, {"passphrase", "********"},
                                         {"letency_ms", 300}});
    // Eight asterisks are fewer than the ten characters a passphrase needs, so success means they
    // were read as "keep the stored one" and not as a new value.
    EXPECT_EQ(r["status"], "00000");
    r = pub("update_publish_info", {{"index", 2},
                                    {"service", "custom"},
                                    {"url", "rtmp://127.0.0.1/other"},
                                    {"key", "k2"},
                                    {"password", "********"},
                                    {"protocol", "SRT"},
                                    {"switch", 1}});
    EXPECT_EQ(r["status"], "00000");
    Json list = stored();
    EXPECT_EQ(list[0]["passphrase"], "caller-passphrase");
    EXPECT_EQ(list[0]["letency_ms"], 300);
    EXPECT_EQ(list[1]["password"], "rtmp-secret");
    EXPECT_EQ(list[1]["url"], "rtmp://127.0.0.1/other");
    EXPECT_EQ(list[1]["key"], "k2");
    // The edit asked for SRT and for the switch to be on. It stored neither: an entry keeps its
    // protocol, and only the switch operation turns it on.
    EXPECT_EQ(list[1]["protocol"], "RTMP");
    EXPECT_EQ(list[1]["switch"], 0);

    // An entry that is on is never edited, and that is no error.
    put([&] {
        // Sets the switch by hand without starting a push, so the edit below is held back by the
        // stored switch alone, not by a running output.
        Json l = list;
        l[0]["switch"] = 1;
        return l;
    }());
    r = pub("update_publish_info", {{"index", 1}, {"service", "custom"}, {"name", "renamed"}});
    EXPECT_EQ(r["status"], "00000");
    EXPECT_EQ(live()[0]["name"], list[0]["name"]);
}

// Every reply that carries the push targets shows their secrets only as
// set, and a settings page that saves back what it read keeps them all.
TEST_F(PublishTest, SecretsAreShownOnlyAsSetAndKeptWhenSentBack) {
    // Together the targets put a secret in each place one can be: the stream key, the RTMP
    // password, the nested tokens, a URL query and a caller's passphrase.
    Json rtmp = rtmp_data("rtmp://127.0.0.1/live", "rtmp-stream-key");
    rtmp["use_authentication"] = 1;
    rtmp["username"] = "pub";
    rtmp["password"] = "rtmp-password";
    Json yt = rtmp_data("rtmp://127.0.0.1/live2", "yt-stream-key", "Enhanced_RTMP");
    yt["service"] = "youtube";
    yt["youtube"] = {{"expires_in", 3599},
                     {"token", "yt-access-token"},
                     {"refresh_token", "yt-refresh-token"},
                     {"get_token_time", 1700000000},
                     {"url_name", "main"}};
    // No name: the URL, passphrase and all, is the name.
    const std::string srt_url = "srt://127.0.0.1:9002?streamid=cam&passphrase=srt-url-passphrase&latency=200";
    for (const Json &d : {rtmp, yt, srt_data(srt_url), with_secret(caller_data(9000)),
                          caller_data(9001, "SRT_Rendezvous")})
        ASSERT_EQ(pub("add_publish_info", d)["status"], "00000") << d.dump();
    {
        std::lock_guard<std::recursive_mutex> lk(fw->stream_lock());
        // The local listener's passphrase lies outside the publish list, so it is set directly in
        // the document. Each secret has its own text, so a failure names the place it came from.
        fw->doc(DOC_STREAM)["srt_servers"][0]["passphrase"] = "local-passphrase";
    }
    const std::vector<std::string> secrets = {"rtmp-stream-key", "rtmp-password",      "yt-stream-key",
                                              "yt-access-token", "yt-refresh-token",   "srt-url-passphrase",
                                              "caller-passphrase", "local-passphrase"};
    const Json before = stored();

    // Three getters that build their replies from the same document; each has to hide the secrets.
    Json dash = call({{"group", "get_dashboard_info"}}, dashboard_getinfo);
    Json status = call({{"group", "getStreamStatus"}}, stream_module_getinfo);
    Json local = call({{"group", "get_local_server"}}, stream_module_getinfo);
    for (const Json *reply : {&dash, &status, &local}) {
        EXPECT_EQ((*reply)["status"], "00000");
        // Searches the whole reply as text, so a secret is also found in members that merely copy
        // it, such as a name taken from the URL.
        for (const std::string &secret : secrets)
            EXPECT_EQ(reply->dump().find(secret), std::string::npos) << secret << " in " << reply->dump();
    }
    const Json shown = dash["data"]["publish"];
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0]["key"], "********");
    EXPECT_EQ(shown[0]["password"], "********");
    EXPECT_EQ(shown[0]["username"], "pub");
    EXPECT_EQ(shown[1]["youtube"]["token"], "********");
    EXPECT_EQ(shown[1]["youtube"]["refresh_token"], "********");
    EXPECT_EQ(shown[1]["youtube"]["expires_in"], 3599);
    // Only the passphrase's value is replaced; the other query parts stay readable, so the page
    // can still edit them.
    EXPECT_EQ(shown[2]["url"], "srt://127.0.0.1:9002?streamid=cam&passphrase=********&latency=200");
    EXPECT_EQ(shown[2]["name"], shown[2]["url"]);
    EXPECT_EQ(shown[2]["key"], "");
    EXPECT_EQ(shown[3]["passphrase"], "********");
    // An empty secret stays empty, which lets a page tell "not set" from "set but hidden".
    EXPECT_EQ(shown[4]["passphrase"], "");
    ASSERT_EQ(status["publish_status"].size(), 5u);
    EXPECT_EQ(status["publish_status"][2]["name"], shown[2]["url"]);
    EXPECT_EQ(dash["data"]["streamlist"]["publish_status"], status["publish_status"]);
    EXPECT_EQ(dash["data"]["srt_servers"][0]["passphrase"], "********");
    EXPECT_EQ(local["data"]["srt"][0]["passphrase"], "********");
    EXPECT_EQ(local["data"]["rtsp"][0]["name"], "live/av0");
    EXPECT_EQ(local["data"]["rtsp"][0].size(), 5u);

    // Saved back as read, every target keeps its secrets.
    for (const Json &e : shown)
        EXPECT_EQ(pub("update_publish_info", e)["status"], "00000") << e.dump();
    // Sends the token block once more through its own operation, which must treat the asterisks in
    // the same way.
    const Json tokens = {{"index", 2}, {"service", "youtube"}, {"youtube", shown[1]["youtube"]}};
    EXPECT_EQ(pub("update_publish_third_info", tokens)["status"], "00000");
    // Compares the whole list, so asterisks stored in place of any secret would fail here.
    EXPECT_EQ(stored(), before);

    // What changes around a shown secret changes; the secret stays. A new
    // secret replaces the stored one.
    Json moved = shown[2];
    moved["url"] = "srt://127.0.0.1:9003?streamid=cam&passphrase=********&latency=200";
    Json rekeyed = shown[0];
    // The password beside it is still asterisks, so each secret has to be judged by itself: this
    // one is replaced and that one kept.
    rekeyed["key"] = "new-stream-key";
    for (const Json &e : {moved, rekeyed})
        EXPECT_EQ(pub("update_publish_info", e)["status"], "00000") << e.dump();
    Json list = stored();
    EXPECT_EQ(list[2]["url"], "srt://127.0.0.1:9003?streamid=cam&passphrase=srt-url-passphrase&latency=200");
    // The name came back in its hidden form and was restored from the stored name, so it still has
    // port 9002 although the URL moved to 9003.
    EXPECT_EQ(list[2]["name"], srt_url);
    EXPECT_EQ(list[0]["key"], "new-stream-key");
    EXPECT_EQ(list[0]["password"], "rtmp-password");

    // The local listener's settings sent back as shown keep the passphrase.
    Json r = call({{"group", "set_srt_local_info"},
                   {"data", {{"port", e2e::free_port()}, {"passphrase", "********"}, {"letency_ms", 250}}}});
    EXPECT_EQ(r["status"], "00000");
    Json d;
    load_json_file(root.path() + "/mnt/appsconfig/config/stream_setup.json", d);
    EXPECT_EQ(d["srt_servers"][0]["passphrase"], "local-passphrase");
    EXPECT_EQ(d["srt_servers"][0]["letency_ms"], 250);
    EXPECT_EQ(call({{"group", "no_such_group"}}, stream_module_getinfo)["rsp"], "param group not support !!!");
}

TEST_F(PublishTest, SwitchAnswersAndTheSrtTargets) {
    // Every target has its peer, so starts and stops never wait for a
    // connection time-out.
    const int p1 = e2e::free_port(), p2 = e2e::free_port(), p3 = e2e::free_port();
    e2e::Child l1, l2, l3;
    srt_listener(l1, p1);
    srt_listener(l2, p2);
    srt_listener(l3, p3);
    // The adds below get the indexes 1 to 8: 1 and 2 share this URL, 3 goes to p3, 4 is this URL
    // with a query, 5 has a 2048-character path, 6 and 7 are callers to p2, and 8 is the
    // rendezvous.
    const std::string srt = "srt://127.0.0.1:" + std::to_string(p1);
    for (const Json &d : {srt_data(srt), srt_data(srt), // the same URL again
                          srt_data("srt://127.0.0.1:" + std::to_string(p3)), srt_data(srt + "?latency=300000"),
                          srt_data("srt://127.0.0.1:1/" + std::string(2048, 'u')), caller_data(p2),
                          caller_data(p2), caller_data(p2, "SRT_Rendezvous")})
        ASSERT_EQ(pub("add_publish_info", d)["status"], "00000");

    // The rows depend on their order. With entry 1 on, entry 2 fails as a duplicate (60001). With
    // 1 and 3 on, entry 4 meets the limit of two (60011). Switching 3 off frees a place, so entry
    // 5 gets as far as the push module and is refused there. Callers have a limit of one.
    struct Case {
        const char *what;
        Json data;
        const char *status;
        const char *rsp;
    } cases[] = {
        {"index -1", {{"index", -1}, {"switch", 1}}, "00000", "succeed"},
        {"no selector", {{"switch", 1}}, "00000", "succeed"},
        {"unknown index", {{"index", 42}, {"switch", 1}}, "00000", "succeed"},
        {"switch 2", {{"index", 1}, {"switch", 2}}, "00005", "error"},
        {"off when off", {{"index", 1}, {"switch", 0}}, "00005", "error"},
        {"text switch", {{"index", 1}, {"switch", "1"}}, "00003", kPublishNeedParams},
        {"SRT on by show_index", {{"show_index", 0}, {"switch", 1}}, "00000", "succeed"},
        {"on when on", {{"index", 1}, {"switch", 1}}, "00005", "error"},
        {"same URL twice", {{"index", 2}, {"switch", 1}}, "60001", "Srt Create ERROR!"},
        {"second SRT", {{"index", 3}, {"switch", 1}}, "00000", "succeed"},
        {"third SRT", {{"index", 4}, {"switch", 1}}, "60011", "Srt Create ERROR!"},
        {"SRT off", {{"index", 3}, {"switch", 0}}, "00000", "succeed"},
        // The push module refuses a URL this long: no success that isn't one.
        {"refused start", {{"index", 5}, {"switch", 1}}, "00005", "Srt Create ERROR!"},
        {"caller on", {{"index", 6}, {"switch", 1}}, "00000", "succeed"},
        {"second caller", {{"index", 7}, {"switch", 1}}, "60011", "error"},
    };
    for (const Case &c : cases) {
        Json r = pub("update_publish_switch", c.data);
        EXPECT_EQ(r["status"], c.status) << c.what;
        EXPECT_EQ(r["rsp"], c.rsp) << c.what;
    }
    Json list = stored();
    std::vector<int> switches;
    for (const Json &e : list)
        switches.push_back(e["switch"].get<int>());
    // Only entries 1 and 6 are on: refused starts and unmatched selectors left no mark in the
    // file.
    EXPECT_EQ(switches, (std::vector<int>{1, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(push_flags(), std::make_pair(0, 1));

    // The SRT core holds one rendezvous sender: one started outside the list
    // makes the list's start fail, and the entry stays off.
    SrtCoreSettings s{};
    // Position 7 holds the entry with index 8, so the sender started here has the same settings
    // the list would use.
    srtcore_settings_from_publish_json(&s, list[7], fw->get_video_setup(), fw->get_audio_setup());
    ASSERT_EQ(srtcore_rendezvous_send_init(&s), 0);
    Json r = pub("update_publish_switch", {{"index", 8}, {"switch", 1}});
    EXPECT_EQ(r["status"], "60011");
    EXPECT_EQ(r["rsp"], "error");
    EXPECT_EQ(stored()[7]["switch"], 0);
    srtcore_rendezvous_send_uninit();

    // Starts are refused while the media core restarts.
    fw->restart_request = 1;
    // Entry 3 started without trouble earlier and a place is free, so only the restart request can
    // explain the refusal.
    r = pub("update_publish_switch", {{"index", 3}, {"switch", 1}});
    EXPECT_EQ(r["status"], "10000");
    EXPECT_EQ(r["rsp"], "mpp restart...");
    fw->restart_request = 0;

    // A running caller is stopped before its entry goes; the flags follow.
    SrtCoreStatus st;
    // The status call returns 0 while a caller runs and -1 when there is none, so it shows the
    // push itself and not just the stored switch.
    EXPECT_EQ(srtcore_caller_push_get_status(&st), 0);
    EXPECT_EQ(pub("del_publish_info", {{"index", 6}})["status"], "00000");
    EXPECT_EQ(srtcore_caller_push_get_status(&st), -1);
    EXPECT_EQ(pub("update_publish_switch", {{"index", 1}, {"switch", 0}})["status"], "00000");
    // The last running target is off, so push_on falls back to 0.
    EXPECT_EQ(push_flags(), std::make_pair(0, 0));
    EXPECT_EQ(stored().size(), 7u);
}

TEST_F(PublishTest, OrderAndDeleteOfUnknownEntries) {
    // Nothing is switched on in this test, so these ports need no listener.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(pub("add_publish_info", srt_data("srt://127.0.0.1:900" + std::to_string(i)))["status"], "00000");
    const Json before = stored();
    EXPECT_EQ(pub("del_publish_info", {{"index", 9}})["status"], "00000");
    EXPECT_EQ(stored(), before);

    // Index 3 is named twice and the later value, 7, wins. Index 2 is not named and keeps its
    // show_index of 1.
    Json r = pub("update_streams_index", Json::array({{{"index", 3}, {"show_index", 0}},
                                                      {{"index", 1}, {"show_index", 5}},
                                                      {{"index", 3}, {"show_index", 7}}}));
    EXPECT_EQ(r["status"], "00000");
    Json list = stored();
    EXPECT_EQ(list[0]["index"], 1); // the array order stays
    EXPECT_EQ(list[0]["show_index"], 5);
    EXPECT_EQ(list[1]["show_index"], 1);
    EXPECT_EQ(list[2]["show_index"], 7);

    // A bad element anywhere changes nothing.
    r = pub("update_streams_index", Json::array({{{"index", 1}, {"show_index", 0}}, {{"index", 2}}}));
    EXPECT_EQ(r["status"], "00003");
    EXPECT_EQ(stored(), list);
    EXPECT_EQ(live(), list);
}

// The one-key action on SRT caller targets and hand-written lists.
TEST_F(PublishTest, SwitchAll) {
    const int port = e2e::free_port();
    e2e::Child listener;
    srt_listener(listener, port);
    // Builds an entry as it would stand in the file, without the API's checks or defaults. A null
    // show leaves show_index out altogether.
    auto entry = [&](int index, Json show, const char *name, const char *protocol = "SRT_Caller") {
        Json e = {{"switch", 0},         {"index", index},         {"protocol", protocol}, {"name", name},
                  {"hostname", "127.0.0.1"}, {"port", port},      {"letency_ms", 200},    {"streamId", "cam"},
                  {"service", "custom"},  {"key", ""}};
        if (!show.is_null())
            e["show_index"] = show;
        return e;
    };
    // The values come in the order of the list, not of the index, so after a sort position 0 is
    // the first target shown.
    auto switches = [&] {
        std::vector<int> v;
        for (const Json &e : live())
            v.push_back(e["switch"].get<int>());
        return v;
    };

    // Empty list: nothing happens, both flags 0.
    put(Json::array());
    {
        // Both flags are set to 1 first; otherwise the zeros expected below could simply be the
        // starting values.
        GlobalParams gp;
        global_params_image_init(&gp);
        gp.rtmp_push_on = gp.push_on = 1;
        global_params_set(&gp, GP_RTMP_PUSH_ON);
        global_params_set(&gp, GP_PUSH_ON);
    }
    EXPECT_EQ(publish_switch_all(*fw, 1), 0);
    EXPECT_EQ(push_flags(), std::make_pair(0, 0));

    // Mode 2 sorts by show_index, entries without one last by name, and
    // starts only the first caller in that order.
    put(Json::array({entry(1, 4, "d"), entry(2, nullptr, "z"), entry(3, 1, "b"), entry(4, nullptr, "a")}));
    EXPECT_EQ(publish_switch_all(*fw, 2), 0);
    std::vector<int> order;
    for (const Json &e : live())
        order.push_back(e["index"].get<int>());
    // The show_index values 1 and 4 put entries 3 and 1 first; the two without one follow by name,
    // "a" (4) before "z" (2).
    EXPECT_EQ(order, (std::vector<int>{3, 1, 4, 2}));
    EXPECT_EQ(switches(), (std::vector<int>{1, 0, 0, 0}));
    EXPECT_EQ(push_flags(), std::make_pair(0, 1));
    // ... and stores it.
    EXPECT_EQ(stored(), live());

    // Mode 1 needs a show_index in every entry.
    Json numbered = live();
    // Positions 2 and 3 are entries 4 and 2, the two without a number. Entry 3 is still on in this
    // copy, so the next press is one that switches off.
    numbered[2]["show_index"] = 7;
    numbered[3]["show_index"] = 8;
    put(numbered);

    // Anything on: the next press switches everything off and starts nothing.
    EXPECT_EQ(publish_switch_all(*fw, 1), 0);
    EXPECT_EQ(switches(), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(push_flags(), std::make_pair(0, 0));
    // Then mode 1 starts the lowest show_index.
    EXPECT_EQ(publish_switch_all(*fw, 1), 0);
    EXPECT_EQ(switches(), (std::vector<int>{1, 0, 0, 0}));
    EXPECT_EQ(stored(), live());
    SrtCoreStatus st;
    EXPECT_EQ(srtcore_caller_push_get_status(&st), 0);
    // The caller is running, so this press stops it: mode 2 switches off first, just as mode 1
    // does.
    EXPECT_EQ(publish_switch_all(*fw, 2), 0);
    EXPECT_EQ(srtcore_caller_push_get_status(&st), -1);

    // NDI busy: nothing is started, in either mode.
    {
        std::lock_guard<std::recursive_mutex> lk(fw->document(DOC_NDI).guard);
        fw->doc(DOC_NDI)["sysinfo"]["switch"] = 1;
        fw->doc(DOC_NDI)["sysinfo"]["mode_id"] = 2;
    }
    // Everything was off before each of these calls, so a press would start a caller if NDI were
    // not in the way.
    for (int mode : {1, 2}) {
        EXPECT_EQ(publish_switch_all(*fw, mode), 0);
        EXPECT_EQ(switches(), (std::vector<int>{0, 0, 0, 0})) << mode;
    }

    // A list the action cannot read is reported, not thrown at the key thread.
    put(Json::array({{{"index", 1}, {"switch", 0}}}));
    // NDI is still marked busy here, yet the answer is -1 and not 0: the busy state does not hide
    // an unreadable list.
    EXPECT_EQ(publish_switch_all(*fw, 1), -1);
}

// RTMP targets against nginx: these need the RTMP pusher.
TEST_F(PublishTest, RtmpTargetsAgainstNginx) {
    e2e::NginxRtmp nginx;
    ASSERT_TRUE(nginx.start(root.path() + "/nginx"));
    Json venc0 = fw->get_video_setup()["venc"][0];
    // The pusher is started for this test alone and ended in its last line, not in TearDown.
    rtmp_pusher_init(*fw, Json::array(), venc0, fw->get_audio_setup());
    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(pub("add_publish_info", rtmp_data(nginx.url(), "s" + std::to_string(i)))["status"], "00000");
    // A hand-edited entry whose URL the API would have refused: the pusher
    // refuses it too.
    Json list = live();
    // Copies a good entry and changes its numbers and URL, so the URL is the only reason left for
    // a refusal.
    Json bad = list[0];
    bad["index"] = 4;
    bad["show_index"] = 3;
    bad["url"] = nginx.url() + "/a b";
    list.push_back(bad);
    put(list);

    EXPECT_EQ(pub("update_publish_switch", {{"index", 4}, {"switch", 1}})["status"], "60004");
    EXPECT_EQ(pub("update_publish_switch", {{"index", 1}, {"switch", 1}})["status"], "00000");
    EXPECT_EQ(pub("update_publish_switch", {{"index", 2}, {"switch", 1}})["status"], "00000");
    // Two RTMP targets may run at once. The refused entry 4 took no place, or entry 2 would have
    // failed already.
    EXPECT_EQ(pub("update_publish_switch", {{"index", 3}, {"switch", 1}})["status"], "60011");
    EXPECT_EQ(push_flags(), std::make_pair(1, 0));
    // Both publish before they are switched off: a close while connecting
    // is refused.
    bool publishing = false;
    for (int i = 0; i < 500 && !publishing; ++i) {
        // Both must be publishing in the same pass. The loop allows 500 waits of 20 ms, at least
        // 10 seconds, before the check below fails.
        publishing = status_of(1)["status"] == RTMP_STATUS_PUBLISHING && status_of(2)["status"] == RTMP_STATUS_PUBLISHING;
        if (!publishing)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(publishing) << status_of(1).dump() << status_of(2).dump();

    // Everything off, then mode 2 starts the first two in display order.
    EXPECT_EQ(publish_switch_all(*fw, 1), 0);
    EXPECT_EQ(push_flags(), std::make_pair(0, 0));
    EXPECT_EQ(publish_switch_all(*fw, 2), 0);
    std::vector<int> on;
    for (const Json &e : live())
        on.push_back(e["switch"].get<int>());
    // The display order is the same as the list order here, and the limit of two leaves entry 3
    // off.
    EXPECT_EQ(on, (std::vector<int>{1, 1, 0, 0}));
    EXPECT_EQ(push_flags(), std::make_pair(1, 0));
    EXPECT_EQ(pub("del_publish_info", {{"index", 1}})["status"], "00000");
    // Entry 2 is still on after the delete, so this press switches off and starts nothing.
    EXPECT_EQ(publish_switch_all(*fw, 1), 0);
    rtmp_pusher_exit();
}

} // namespace
