// The /video "ndi" group: what is answered, what is stored, what is
// published to the rest of vidcore, and when the sender or the media core
// is restarted.
#include "ndi_test_util.h"

#include "api_entry.h"
#include "global_params.h"
#include "live.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

using namespace ndi_test;

namespace {

// Each test gets its own started Device. A test sends requests through call() and checks up to
// three places: the reply, the saved file (stored, stored_text) and what is published (params, the
// fields of dev.fw).
class NdiSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The macro ends in GTEST_SKIP, which returns from SetUp, so without a private network the
        // device is not started and the test body does not run.
        NDI_NEED_PRIVATE_NETWORK();
        ASSERT_TRUE(dev.start());
    }
    // gtest runs TearDown after a skipped or failed SetUp too, so this call is also made when no
    // device was started.
    void TearDown() override { ndi_mediaserver_destroy(); }

    // The group in the frame of the /video entries that hand it over: the
    // entry's parse, lock and refusal of a thrown request.
    Json call(const char *option, const Json &body) {
        // Any option other than "setinfo" is handled as a read.
        const bool setinfo = std::string(option) == "setinfo";
        Json reply = Json::object();
        // The request goes in as text, so the entry's own parser sees it. Entry and handler fill
        // the same reply object, which is why a refusal by either can be checked in the same way.
        api_run_entry(body.dump(), reply, "all", &dev.fw->video_lock(),
                      [&](Json &req) { return ndi_info_handler(*dev.fw, req, reply, setinfo); });
        return reply;
    }
    Json ndi(const std::string &opt, const Json &data = Json()) {
        Json body = {{"group", "ndi"}, {"opt", opt}};
        // A null data leaves the key out of the request; it is not sent as a null.
        if (!data.is_null())
            body["data"] = data;
        return call("setinfo", body);
    }
    // Reads the file back from disk, so a change made only in memory does not show here.
    Json stored() {
        Json d;
        load_json_file(dev.config_file("ndi_setup"), d);
        return d;
    }
    std::string stored_text() {
        std::ifstream in(dev.config_file("ndi_setup"));
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // set_ndi_info's data holding what is stored now.
    Json current() {
        Json d = call("getinfo", {{"group", "ndi"}, {"opt", "get_ndi_info"}})["data"];
        Json data = {{"mode_id", d["mode_id"]},
                     {"machinename", d["machinename"]},
                     {"groups", d["groups"]},
                     {"multicast", d["multicast"]},
                     {"discovery_enable", d["discovery_enable"]},
                     {"discovery", d["discovery"]},
                     {"ips", d["ips"]}};
        // The read answers a boolean, while a write counts the integer 1 as on, so the switch is
        // turned into 1 or 0 here. get<bool>() throws on another type, so this helper needs a
        // document whose switch is still a boolean.
        data["multicast"]["enable"] = d["multicast"]["enable"].get<bool>() ? 1 : 0;
        return data;
    }
    // Changes only the document in memory, under its own guard. Nothing is saved or published, so
    // a test that depends on either must call save_setup or refresh_ndi_params afterwards.
    void edit(const std::function<void(Json &)> &fn) {
        std::lock_guard<std::recursive_mutex> lk(dev.fw->document(DOC_NDI).guard);
        fn(dev.fw->doc(DOC_NDI));
    }
    static GlobalParams params() {
        GlobalParams gp;
        global_params_get(&gp);
        return gp;
    }

    Device dev;
};


TEST_F(NdiSettingsTest, GetInfo) {
    edit([](Json &d) {
        // With the key gone the answer below still holds discovery_enable 0, so a missing key is
        // read as 0 and does not fail the request.
        d["sysinfo"].erase("discovery_enable");
        d["ndi"]["machinename"] = "studio";
        d["ndi"]["networks"]["ips"] = "127.0.0.1";
    });
    Json r = call("getinfo", {{"group", "ndi"}, {"opt", "get_ndi_info"}});
    EXPECT_EQ(r["rsp"], "succeed");
    EXPECT_EQ(r["status"], "00000");
    Json want = Json::parse(R"({"switch":0,"mode_id":0,"machinename":"studio","groups":"public",
        "multicast":{"ttl":1,"enable":false,"netmask":"255.255.0.0","netprefix":"239.255.0.0"},
        "discovery_enable":0,"discovery":"","ips":"127.0.0.1"})");
    EXPECT_EQ(r["data"].dump(), want.dump()); // keys in this order

    // The document holds the multicast switch as a boolean, nothing else.
    edit([](Json &d) { d["ndi"]["multicast"]["send"]["enable"] = 1; });
    // The integer 1 is good in a request but not in the document: the read is refused with 00003.
    r = call("getinfo", {{"group", "ndi"}, {"opt", "get_ndi_info"}});
    EXPECT_EQ(r["status"], "00003");

    r = ndi("no_such_opt");
    EXPECT_EQ(r["rsp"], "error");
    EXPECT_EQ(r["status"], "00003");
}

TEST_F(NdiSettingsTest, SetInfoStoresAndPublishes) {
    // The encoder set-up stored the stream bit rates; they stay.
    NdiEncodeParams p = dev.fw->ndi_params();
    // Neither bit rate is part of set_ndi_info's data, so these values can only survive if the
    // handler starts from the parameters already held.
    p.main_bitrate = 7000000;
    p.sub_bitrate = 900000;
    dev.fw->set_ndi_params(p);
    edit([](Json &d) {
        // 45 differs from the 20 expected later, so finding 20 shows that choosing mode 3 writes
        // its key interval and GOP afresh.
        d["sysinfo"]["mode_list"][3]["keyinterval"] = 45;
        d["sysinfo"]["mode_list"][3]["GOP"] = 45;
    });

    Json data = current();
    data["mode_id"] = 3;
    data["machinename"] = "studio-a";
    data["groups"] = "a,b";
    data["multicast"]["enable"] = 2;
    data["multicast"]["ttl"] = 4;
    data["discovery_enable"] = 1;
    data["discovery"] = "127.0.0.1";
    Json r = ndi("set_ndi_info", data);
    EXPECT_EQ(r["rsp"], "succeed");
    EXPECT_EQ(r["status"], "00000");

    Json s = stored();
    EXPECT_EQ(s["sysinfo"]["mode_id"], 3);
    EXPECT_EQ(s["sysinfo"]["mode_list"][3]["keyinterval"], 20);
    EXPECT_EQ(s["sysinfo"]["mode_list"][3]["GOP"], 20);
    EXPECT_EQ(s["sysinfo"]["discovery_enable"], 1);
    EXPECT_EQ(s["ndi"]["machinename"], "studio-a");
    EXPECT_EQ(s["ndi"]["groups"]["send"], "a,b");
    // The request has one groups string, and it is stored for both directions.
    EXPECT_EQ(s["ndi"]["groups"]["recv"], "a,b");
    EXPECT_EQ(s["ndi"]["multicast"]["send"]["enable"], false); // only 1 is on
    EXPECT_EQ(s["ndi"]["multicast"]["send"]["ttl"], 4);
    EXPECT_EQ(s["ndi"]["networks"]["discovery"], "127.0.0.1");

    // The published copy must follow the stored mode without a restart of the program; the bit
    // rates set at the start are checked in it too.
    NdiEncodeParams now = params().ndi_encode;
    EXPECT_EQ(now.mode_id, 3);
    EXPECT_EQ(now.keyinterval, 20);
    EXPECT_EQ(now.gop, 20);
    EXPECT_EQ(now.pixel_compress, 1);
    EXPECT_EQ(now.main_bitrate, 7000000);
    EXPECT_EQ(now.sub_bitrate, 900000);
    EXPECT_EQ(dev.fw->ndi_params().main_bitrate, 7000000);

    // Only this value differs from the request before, where 2 was accepted but stored as false.
    data["multicast"]["enable"] = 1;
    ndi("set_ndi_info", data);
    EXPECT_EQ(stored()["ndi"]["multicast"]["send"]["enable"], true);
}

TEST_F(NdiSettingsTest, SetInfoRefusals) {
    std::string before = stored_text();
    Json data = current();
    // 4 is the first mode past the end. A mode out of range is answered with a text of its own in
    // rsp, while a value of the wrong type gets the plain "error" checked further down.
    data["mode_id"] = 4;
    data["machinename"] = "never-stored";
    Json r = ndi("set_ndi_info", data);
    EXPECT_EQ(r["rsp"], "mode_id: invalid , must be 0,4");
    EXPECT_EQ(r["status"], "00003");
    data["mode_id"] = -1;
    EXPECT_EQ(ndi("set_ndi_info", data)["status"], "00003");

    // A missing or mistyped key: the entry's refusal, nothing written.
    for (const char *key : {"machinename", "groups"}) {
        Json bad = current();
        bad.erase(key);
        // The mode is changed as well, so a handler that stored the good keys before meeting the
        // bad one would alter the file.
        bad["mode_id"] = 1;
        EXPECT_EQ(ndi("set_ndi_info", bad)["status"], "00003") << key;
        bad[key] = 5;
        EXPECT_EQ(ndi("set_ndi_info", bad)["status"], "00003") << key;
    }
    EXPECT_EQ(stored_text(), before);
    // Memory is checked besides the file, because a change made before the refusal and never saved
    // would leave the file as it was.
    EXPECT_EQ(dev.fw->get_ndi_setup()["ndi"]["machinename"], "");

    // The mode, the time to live and the switches are integers the sender
    // holds: a fraction is not cut to a mode, a number past an int not
    // wrapped to one, and a boolean is taken only for the multicast switch,
    // which the document keeps as one. Nothing is written for any of them.
    const Json refused[] = {0.5, 1.9, 4294967297ULL, 4294967296LL, "1", nullptr};
    const struct {
        const char *member;
        bool booleans;
    } members[] = {{"/mode_id", false}, {"/multicast/ttl", false}, {"/multicast/enable", true},
                   {"/discovery_enable", false}};
    for (const auto &m : members) {
        // Each number would turn into a valid value if converted carelessly: 0.5 cuts to 0 and 1.9
        // to 1, while 4294967297 and 4294967296 wrap to 1 and 0 in 32 bits.
        std::vector<Json> values(std::begin(refused), std::end(refused));
        if (!m.booleans)
            values.insert(values.end(), {true, false});
        for (const Json &v : values) {
            Json bad = current();
            bad["machinename"] = "never-stored";
            // The JSON pointer reaches nested keys such as /multicast/ttl as well as top-level
            // ones.
            bad[Json::json_pointer(m.member)] = v;
            const Json r = ndi("set_ndi_info", bad);
            EXPECT_EQ(r, (Json{{"rsp", "error"}, {"status", "00003"}})) << m.member << " " << v.dump();
        }
    }
    Json bad = current();
    // A time to live fills one byte in an IP packet, so 255 is the largest and 256 is the first
    // value past it.
    bad["multicast"]["ttl"] = 256;
    EXPECT_EQ(ndi("set_ndi_info", bad)["status"], "00003");
    for (const Json &v : {Json(0.5), Json(true), Json(4294967297ULL), Json("1")})
        EXPECT_EQ(ndi("ndi_switch", {{"switch", v}}), (Json{{"rsp", "error"}, {"status", "00003"}})) << v.dump();
    EXPECT_EQ(stored_text(), before);
    EXPECT_EQ(dev.fw->get_ndi_setup()["ndi"]["machinename"], "");
}

// A change restarts the sender (a connected receiver loses it and the new
// name is found); the same values leave it running.
TEST_F(NdiSettingsTest, SenderRestartsOnlyOnChange) {
    Json data = current();
    data["machinename"] = "before-change";
    ASSERT_EQ(ndi("set_ndi_info", data)["status"], "00000");
    Receiver r;
    ASSERT_TRUE(r.connect("before-change"));
    // The sender must count the receiver before the tag is sent, or the tag could go out with
    // nobody connected.
    ASSERT_TRUE(sender_sees(1));

    std::string before = stored_text();
    Json same = ndi("set_ndi_info", data);
    EXPECT_EQ(same["rsp"], "succeed");
    EXPECT_EQ(same["status"], "00000");
    EXPECT_EQ(stored_text(), before);
    ndi_send_metadata_tag("still_here");
    std::string m;
    bool tag = false;
    // Other metadata may arrive before the tag, so reading goes on until it is found or a wait
    // yields nothing.
    while (!tag && r.next_metadata(&m, 5000))
        tag = m == "<still_here/>";
    EXPECT_TRUE(tag) << "the sender was restarted";

    data["machinename"] = "after-change";
    EXPECT_EQ(ndi("set_ndi_info", data)["status"], "00000");
    EXPECT_TRUE(r.lost(5000));
    Receiver again;
    EXPECT_TRUE(again.connect("after-change"));
}

TEST_F(NdiSettingsTest, Switch) {
    // stored and mode go into the NDI document, the sizes into venc[1] and the key interval into
    // venc[0]; sw is the value requested. Switching on in mode 1 asks for no restart at 640x360
    // with interval 30, but does at 1280x720 or with interval 60. Switching off asks for one in
    // mode 3 and not in mode 1.
    struct Case {
        const char *what;
        int stored;
        int mode;
        int sub_width, sub_height;
        int main_keyinterval;
        int sw;
        bool acts;
        int restart;
    } cases[] = {
        {"already on", 1, 1, 1280, 720, 30, 1, false, 0},
        {"not 0 or 1", 0, 1, 1280, 720, 30, 2, false, 0},
        {"mode 1, sub 1280x720", 0, 1, 1280, 720, 30, 1, true, 1},
        {"mode 1, encoders ready", 0, 1, 640, 360, 30, 1, true, 0},
        {"mode 1, key interval off", 0, 1, 640, 360, 60, 1, true, 1},
        {"mode 3, key interval not twice", 0, 3, 640, 360, 30, 1, true, 1},
        {"mode 0 never", 0, 0, 1280, 720, 99, 1, true, 0},
        {"off in mode 1", 1, 1, 1280, 720, 30, 0, true, 0},
        {"off in mode 3", 1, 3, 640, 360, 60, 0, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so a request left by the case before is not counted.
        dev.fw->restart_request = 0;
        edit([&](Json &d) {
            d["sysinfo"]["switch"] = c.stored;
            d["sysinfo"]["mode_id"] = c.mode;
        });
        // edit() changed only the document; this brings the parameters derived from it in line
        // before the switch is handled.
        dev.fw->refresh_ndi_params();
        {
            std::lock_guard<std::recursive_mutex> lk(dev.fw->video_lock());
            Json &venc = dev.fw->doc(DOC_VIDEO)["venc"];
            venc[0]["keyinterval"] = c.main_keyinterval;
            venc[1]["width"] = c.sub_width;
            venc[1]["height"] = c.sub_height;
        }
        GlobalParams gp;
        global_params_image_init(&gp);
        // 7 is neither on nor off, so finding it afterwards proves that an ignored request
        // published nothing.
        gp.ndi_on = 7;
        global_params_set(&gp, GP_NDI_ON);
        // Saved before the text is taken, so the file holds this case's state and the comparison
        // does not run against the previous case's file.
        dev.fw->save_setup(DOC_NDI);
        std::string before = stored_text();

        Json r = ndi("ndi_switch", {{"switch", c.sw}});
        // An ignored request still succeeds: an integer such as 2 changes nothing and gets 00000,
        // whereas a value of the wrong type is refused.
        EXPECT_EQ(r["rsp"], "succeed");
        EXPECT_EQ(r["status"], "00000");
        EXPECT_EQ(dev.fw->restart_request.load(), c.restart);
        if (!c.acts) {
            EXPECT_EQ(stored_text(), before);
            EXPECT_EQ(params().ndi_on, 7);
            continue;
        }
        EXPECT_EQ(stored()["sysinfo"]["switch"], c.sw);
        EXPECT_EQ(params().ndi_on, c.sw);
        EXPECT_EQ(params().ndi_encode.ndi_switch, c.sw);
        EXPECT_EQ(params().ndi_encode.mode_id, c.mode);
        // The stream distribution keeps its own flag, which must follow the switch along with the
        // published parameters.
        EXPECT_EQ(es_distribution_ctx.ndi_on.load(), c.sw);
    }
    // A switch that is no integer: the entry's refusal.
    dev.fw->restart_request = 0;
    EXPECT_EQ(ndi("ndi_switch", {{"switch", "1"}})["status"], "00003");
}

} // namespace
