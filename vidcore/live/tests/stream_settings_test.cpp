// The RTSP and local stream settings through the stream API: what is
// answered, what is stored, and what is refused before it is stored.
#include "framework.h"
#include "framework_root.h"
#include "live.h"

#include <gtest/gtest.h>

namespace {

class StreamSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fw = &root.make_framework();
        ASSERT_TRUE(fw->ok());
    }
    // The /stream setinfo entry, as the route table reaches it.
    Json set(const Json &body) {
        Json reply = Json::object();
        stream_module_setup(*fw, body.dump(), reply);
        return reply;
    }
    Json stored(const char *section) {
        Json d;
        load_json_file(root.path() + "/mnt/appsconfig/config/stream_setup.json", d);
        return d[section];
    }
    FrameworkRoot root;
    Framework *fw = nullptr; // root's
};

const char *kNeedParams = "need params !!! example: {\"group\":\"publish\"}";


TEST_F(StreamSettingsTest, RtspSectionIsStoredOnlyInAShapeTheServerCanRead) {
    Json before = stored("rtsp");
    Json entries = before;
    entries[1]["venctype"] = 1;
    Json r = set({{"group", "rtsp"}, {"operation", 2}, {"rtsp", entries}});
    EXPECT_EQ(r["status"], "00000");
    EXPECT_EQ(r["rtsp"], entries);
    EXPECT_EQ(stored("rtsp")[1]["venctype"], 1);

    // Shapes that would make every later server start fail are refused and
    // never stored.
    Json no_name = entries;
    no_name[0].erase("name");
    Json text_switch = entries;
    text_switch[0]["switch"] = "1";
    for (const Json &bad : {Json(no_name), Json(text_switch), Json("live"), Json({{"port", "554"}}),
                            Json({{"port", 70000}})}) {
        Json rr = set({{"group", "rtsp"}, {"operation", 2}, {"rtsp", bad}});
        EXPECT_EQ(rr["rsp"], kNeedParams) << bad.dump();
        EXPECT_EQ(rr["status"], "00003") << bad.dump();
        EXPECT_EQ(stored("rtsp")[1]["venctype"], 1) << bad.dump();
    }

    // {"port": n} moves the server's port, the entries stay.
    Json rp = set({{"group", "rtsp"}, {"operation", 2}, {"rtsp", {{"port", 8556}}}});
    EXPECT_EQ(rp["status"], "00000");
    EXPECT_EQ(fw->get_network_setup()["ports"]["rtsp"], 8556);
    EXPECT_TRUE(stored("rtsp").is_array());
}

TEST_F(StreamSettingsTest, LocalStreamStatuses) {
    // The RTP output is push's, which the wiring installs: here one that
    // makes no URL and refuses every switch, as push's does for a transport
    // it lacks, and counts what live asked of it.
    static int urls_asked, switches_asked;
    urls_asked = switches_asked = 0;
    const LivePushHooks saved = live_push_hooks();
    live_push_hooks().rtp_server_make_url = [](int protocol, const std::string &, int, std::string &) {
        EXPECT_EQ(protocol, 9);
        ++urls_asked;
        return -1;
    };
    live_push_hooks().rtp_server_switch = [](Framework &, Json &, Json &entry, const Json &) {
        EXPECT_EQ(entry["protocol_selected_id"], 9);
        ++switches_asked;
        return -1;
    };
    {
        // Entry 1 is on; entry 0 names a transport no output has, so
        // neither its URL can be made nor its output opened (nothing is
        // sent anywhere).
        std::lock_guard<std::recursive_mutex> lk(fw->stream_lock());
        fw->doc(DOC_STREAM)["localstream"][1]["switch"] = 1;
        fw->doc(DOC_STREAM)["localstream"][0]["protocol_selected_id"] = 9;
    }
    struct Case {
        Json body;
        const char *status;
    } cases[] = {
        {{{"group", "localstream"}, {"opt", "local_update_info"}, {"localstream", {{"index", 2}, {"ip", "127.0.0.1"}}}},
         "00003"},
        {{{"group", "localstream"}, {"opt", "local_update_info"}, {"localstream", {{"index", 1}, {"ip", "127.0.0.1"}}}},
         "60007"},
        {{{"group", "localstream"},
          {"opt", "local_update_info"},
          {"localstream", {{"index", 0}, {"ip", "192.168.1.300"}}}},
         "60008"},
        // No transport makes a URL of protocol 9.
        {{{"group", "localstream"}, {"opt", "local_update_info"}, {"localstream", {{"index", 0}, {"ip", "127.0.0.2"}}}},
         "60010"},
        // The output refuses to switch: only the status changes.
        {{{"group", "localstream"}, {"opt", "local_switch"}, {"localstream", {{"index", 0}, {"switch", 1}}}}, "00005"},
        {{{"group", "localstream"}, {"opt", "local_switch"}, {"localstream", {{"index", 5}, {"switch", 1}}}}, "00003"},
        {{{"group", "localstream"}, {"opt", "something_else"}, {"localstream", Json::object()}}, "00000"},
    };
    for (const Case &c : cases) {
        Json r = set(c.body);
        EXPECT_EQ(r["status"], c.status) << c.body.dump();
        EXPECT_EQ(r["rsp"], "succeed") << c.body.dump();
    }
    EXPECT_EQ(stored("localstream")[0]["switch"], 0);
    EXPECT_EQ(stored("localstream")[0]["ip"], "127.0.0.1");
    EXPECT_EQ(stored("localstream").size(), 2u);
    EXPECT_EQ(urls_asked, 1);
    EXPECT_EQ(switches_asked, 1);

    Json missing = set({{"group", "localstream"}, {"opt", "local_update_info"}, {"localstream", {{"index", 0}}}});
    EXPECT_EQ(missing["rsp"], kNeedParams);
    live_push_hooks() = saved;
}

// The web service changes network_setup.json too, from its own process and
// through the same locked update (a plain shared_document_update here). The
// RTSP port move carries its one member over whatever the file holds, in
// either order, and vidcore's copy takes in the other writer's members.
TEST_F(StreamSettingsTest, RtspPortMoveKeepsWhatTheWebServiceStored) {
    const std::string path = root.path() + "/mnt/appsconfig/config/network_setup.json";
    auto wifi_connect = [&](const char *ssid) {
        ASSERT_EQ(shared_document_update(path,
                                         [&](Json &d) {
                                             d["wifi"]["ssid"] = ssid;
                                             d["wifi"]["psk"] = "password1";
                                             return true;
                                         }),
                  0);
    };
    auto move_port = [&](int port) {
        Json r = set({{"group", "rtsp"}, {"operation", 2}, {"rtsp", {{"port", port}}}});
        EXPECT_EQ(r["status"], "00000");
    };
    auto on_disk = [&] {
        Json d;
        load_json_file(path, d);
        return d;
    };
    wifi_connect("first");
    move_port(8556);
    Json d = on_disk();
    EXPECT_EQ(d["wifi"]["ssid"], "first");
    EXPECT_EQ(d["wifi"]["psk"], "password1");
    EXPECT_EQ(d["ports"]["rtsp"], 8556);
    EXPECT_EQ(fw->get_network_setup()["wifi"]["ssid"], "first");

    move_port(8557);
    wifi_connect("second");
    d = on_disk();
    EXPECT_EQ(d["wifi"]["ssid"], "second");
    EXPECT_EQ(d["ports"]["rtsp"], 8557);
    // The rest of the document is as the factory wrote it, in its order.
    Json factory;
    ASSERT_EQ(load_json_file(std::string(VIDCORE_ROOTFS_TEMPLATE) + "/mnt/appsconfig/config/network_setup.json",
                             factory),
              0);
    factory["wifi"]["ssid"] = "second";
    factory["wifi"]["psk"] = "password1";
    factory["ports"]["rtsp"] = 8557;
    EXPECT_EQ(d.dump(), factory.dump());
}

} // namespace
