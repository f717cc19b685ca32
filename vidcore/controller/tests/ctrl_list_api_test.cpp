// The /ctrl_list route against a Framework on the factory settings, with
// the controller's neighbours recorded.
#include "api_entry.h"
#include "controller.h"
#include "ctrl_fakes.h"
#include "framework_root.h"
#include "group_calls.h"
#include "gui_recorder.h"
#include "kit.h"
#include "netns.h"
#include "panel.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace {

class CtrlApi : public ::testing::Test, protected GroupCalls {
  protected:
    CtrlApi()
        : GroupCalls({{"getinfo", ctrl_list_module_getinfo, ctrl_list_getinfo_text}, {"setinfo", ctrl_list_module_setup}},
                     "ctrllist_setup") {}
    void SetUp() override {
        ctrl_fakes::install();
        fw = &root.make_framework(FrameworkSteps{});
        ASSERT_TRUE(fw->ok());
    }
    void TearDown() override {
        if (ctrl_list_initialised())
            ctrl_list_destroy();
        root.drop_framework();
        ctrl_fakes::uninstall();
    }
    static Json visca(const char *stream = "rtsp://127.0.0.1/a") {
        return Json{{"protocol_type", 1},
                    {"add_type", 0},
                    {"name", "cam"},
                    {"visca", {{"ip_addr", "127.0.0.2"}, {"port", 5678}, {"stream_addr", stream},
                               {"rtsp_authorized", 1}, {"rtsp_username", "u"}, {"rtsp_password", "secret"}}}};
    }
};

TEST_F(CtrlApi, RefusesWhatItDoesNotServe) {
    const Json before = file();
    const std::string need = R"({"rsp":"need params !!! example: {\"group\":\"ctrllist\"}","status":"00003"})";
    struct Case {
        const char *option, *body, *reply;
    } cases[] = {
        {"getinfo", "{}", need.c_str()},
        {"setinfo", "{}", need.c_str()},
        {"setinfo", "not json", need.c_str()},
        {"getinfo", R"({"group":"ctrl_list"})", need.c_str()},
        {"setinfo", R"({"group":"ctrl_list","opt":5})", need.c_str()},
        {"setinfo", R"({"group":"ctrl_list","opt":"set_vo_mode","data":{"vo_mode":"1"}})", need.c_str()},
        {"setinfo", R"({"group":"search_list","opt":"get_search_list"})",
         R"({"rsp":"param group not support !!!","status":"00003"})"},
        {"getinfo", R"({"group":"group_list","opt":"nothing"})", R"({"rsp":"operation not support !!!","status":"00003"})"},
        {"setinfo", R"({"group":"ctrl_list","opt":"set_vo_mode","data":{"vo_mode":2}})",
         R"({"rsp":"vo mode set failed !","status":"230006"})"},
        {"setinfo", R"({"group":"ctrl_list","opt":"set_ctrl_group_dev","data":{"group_dev_id":5}})",
         R"({"rsp":"ctrl group dev set failed!","status":"230007"})"},
        {"setinfo", R"({"group":"device_list","opt":"modify_device","data":{"protocol_type":1,"cam_id":1}})",
         R"({"rsp":"device modify failed !!!","status":"230003"})"},
        {"setinfo", R"({"group":"group_list","opt":"modify_group_info","data":{"group_id":9}})",
         R"({"rsp":"group modify failed !!!","status":"230003"})"},
        {"setinfo", R"({"group":"group_list","opt":"add_group","data":{"add_type":0,"dev_list":[{"group_dev_id":0,"cam_id":1}]}})",
         R"({"rsp":"group add failed !!!","status":"230001"})"},
        {"getinfo", R"({"group":"group_list","opt":"get_group_list","data":{"get_type":1}})",
         R"({"rsp":"succeed","status":"00000","data":[]})"},
    };
    for (const Case &c : cases) {
        ApiHttpResponse res = http(c.option, c.body);
        EXPECT_EQ(res.status, 200) << c.body;
        EXPECT_EQ(res.body, c.reply) << c.body;
    }
    EXPECT_EQ(file(), before);
}

// Every refusal on lists that hold a camera in a group: the reply names
// it, and neither the lists nor the file nor the document changed.
TEST_F(CtrlApi, EachRefusalLeavesTheListsAndTheFileAsTheyWere) {
    ASSERT_EQ(set("device_list", "add_device", Json::array({visca()}))["status"], "00000");
    ASSERT_EQ(set("group_list", "add_group", {{"add_type", 0}, {"dev_list", {{{"group_dev_id", 1}, {"cam_id", 1}}}}})["status"],
              "00000");
    const Json before = file();
    const Json doc_before = fw->copy_of(DOC_CTRLLIST);
    const Json devices_before = get("device_list", "get_device_list", {{"get_type", 1}})["data"];
    const Json groups_before = get("group_list", "get_group_list", {{"get_type", 1}})["data"];
    const std::string long_name(1024, 'n');
    Json add2 = visca();
    add2["add_type"] = 2;
    Json long_cam = visca();
    long_cam["name"] = long_name;
    Json slot_zero = visca();
    slot_zero["add_type"] = 1;
    slot_zero["cam_id"] = 0;
    Json no_proto = visca();
    no_proto["protocol_type"] = 0;
    const Json bad_ndi = {{"protocol_type", 7}, {"add_type", 0}, {"ndi", {{"name", 5}}}};
    Json modify_free = visca();
    modify_free.erase("add_type");
    modify_free["cam_id"] = 300;
    struct Case {
        const char *group, *opt;
        Json data;
        const char *status;
    };
    auto refuse = [&](const Case &c) {
        SCOPED_TRACE(std::string(c.group) + " " + c.opt + " " + c.data.dump().substr(0, 120));
        const Json r = set(c.group, c.opt, c.data);
        EXPECT_EQ(r["status"], c.status) << r.dump().substr(0, 300);
        EXPECT_EQ(fw->copy_of(DOC_CTRLLIST), doc_before);
    };
    const Case refused[] = {
        {"device_list", "add_device", Json::array({add2}), "230001"},
        {"device_list", "add_device", Json::array({long_cam}), "230001"},
        {"device_list", "add_device", Json::array({slot_zero}), "230001"},
        {"device_list", "add_device", Json::array({no_proto}), "230001"},
        {"device_list", "add_device", Json::array({bad_ndi}), "230001"},
        {"device_list", "del_device", Json::array({{{"cam_id", 300}}}), "230002"},
        {"device_list", "modify_device", modify_free, "230003"},
        {"ctrl_list", "set_vo_mode", {{"vo_mode", -1}}, "230006"},
        {"ctrl_list", "set_ctrl_group_dev", {{"group_dev_id", 0}}, "230007"},
        {"group_list", "add_group", {{"add_type", 0}, {"dev_list", {{{"group_dev_id", 5}, {"cam_id", 1}}}}}, "230001"},
        {"group_list", "add_group",
         {{"add_type", 0}, {"dev_list", {{{"group_dev_id", 2}, {"cam_id", 1}}, {{"group_dev_id", 2}, {"cam_id", 1}}}}},
         "230001"},
        {"group_list", "add_group", {{"add_type", 2}, {"group_id", 3}}, "230001"},
        {"group_list", "add_group", {{"add_type", 1}, {"group_id", 3}, {"name", long_name}}, "230001"},
        {"group_list", "add_group_dev", {{"group_id", 9}, {"group_dev_id", 1}, {"cam_id", 1}}, "230001"},
        {"group_list", "add_group_dev", {{"group_id", 1}, {"group_dev_id", 5}, {"cam_id", 1}}, "230001"},
        {"group_list", "del_group_dev", {{"group_id", 9}, {"group_dev_id", 1}}, "230003"},
        {"group_list", "modify_group_info", {{"group_id", 1}, {"name", long_name}}, "230003"},
    };
    for (const Case &c : refused)
        refuse(c);
    // The ids, types and modes the lists keep are integers: a fraction, a
    // boolean or a number past an int names no camera, group or type (and
    // would be stored as it came), so it is refused like any other.
    for (const Json &v : {Json(1.5), Json(0.5), Json(true), Json(false), Json(4294967297ULL), Json(4294967296LL),
                          Json("1"), Json(nullptr)}) {
        auto with = [&](Json d, const char *key) {
            d[key] = v;
            return d;
        };
        Json slot_one = visca();
        slot_one["add_type"] = 1;
        slot_one["cam_id"] = 1;
        Json modify = visca();
        modify.erase("add_type");
        modify["cam_id"] = 1;
        const Json group = {{"add_type", 1}, {"group_id", 1}, {"dev_list", {{{"group_dev_id", 1}, {"cam_id", 1}}}}};
        const Case cases[] = {
            {"device_list", "add_device", Json::array({with(visca(), "protocol_type")}), "230001"},
            {"device_list", "add_device", Json::array({with(visca(), "add_type")}), "230001"},
            {"device_list", "add_device", Json::array({with(slot_one, "cam_id")}), "230001"},
            {"device_list", "modify_device", with(modify, "protocol_type"), "230003"},
            {"device_list", "modify_device", with(modify, "cam_id"), "230003"},
            {"group_list", "add_group", with(group, "add_type"), "230001"},
            {"group_list", "add_group", with(group, "group_id"), "230001"},
            {"group_list", "add_group", {{"add_type", 0}, {"dev_list", {{{"group_dev_id", v}, {"cam_id", 1}}}}},
             "230001"},
            {"group_list", "add_group", {{"add_type", 0}, {"dev_list", {{{"group_dev_id", 1}, {"cam_id", v}}}}},
             "230001"},
            {"ctrl_list", "set_vo_mode", {{"vo_mode", v}}, "00003"},
            {"ctrl_list", "set_ctrl_cam", {{"cam_id", v}}, "00003"},
            {"ctrl_list", "set_ctrl_group", {{"group_id", v}}, "00003"},
        };
        for (const Case &c : cases)
            refuse(c);
    }
    EXPECT_EQ(get("device_list", "get_device_list", {{"get_type", 1}})["data"], devices_before);
    EXPECT_EQ(get("group_list", "get_group_list", {{"get_type", 1}})["data"], groups_before);
    // Requests of the wrong shape are refused before they change anything:
    // the records read as they did, not as a start-up would read them.
    const Case malformed[] = {
        {"device_list", "add_device", visca(), "00003"},
        {"device_list", "del_device", Json::array({{{"cam_id", "1"}}}), "00003"},
        {"device_list", "set_rtsp_default_set_info", {{"url_suffix_mode", "one"}}, "00003"},
        {"device_list", "nothing", Json::object(), "00003"},
        {"ctrl_list", "set_ctrl_cam", {{"cam_id", "1"}}, "00003"},
        {"group_list", "modify_group_info", {{"group_id", 1}, {"name", 5}}, "00003"},
    };
    for (const Case &c : malformed)
        refuse(c);
    EXPECT_EQ(file(), before);
    EXPECT_EQ(get("device_list", "get_device_list", {{"get_type", 1}})["data"], devices_before);
    EXPECT_EQ(get("group_list", "get_group_list", {{"get_type", 1}})["data"], groups_before);
}

TEST_F(CtrlApi, AddsEachElementAndSavesWhatWasAdded) {
    Json bad = visca();
    bad.erase("visca");
    bad["index"] = 8;
    Json r = set("device_list", "add_device", Json::array({visca(), bad}));
    EXPECT_EQ(r["rsp"], "device add failed !!!");
    EXPECT_EQ(r["status"], "230001");
    EXPECT_EQ(r["data"].dump(),
              R"([{"rsp":"succeed","status":"00000","cam_id":1},{"index":8,"rsp":"device add failed !!!","status":"230001"}])");
    Json f = file();
    ASSERT_EQ(f["device_list"].size(), 1u);
    EXPECT_EQ(f["device_list"][0]["cam_id"], 1);
    // A wrong-typed element leaves nothing of the request behind.
    Json typed = visca();
    typed["name"] = 5;
    r = set("device_list", "add_device", Json::array({visca(), typed}));
    EXPECT_EQ(r["status"], "00003");
    Json used = get("device_list", "get_device_list", {{"get_type", 1}});
    EXPECT_EQ(used["data"].size(), 1u);
    EXPECT_EQ(fw->copy_of(DOC_CTRLLIST)["device_list"].size(), 1u);
}

TEST_F(CtrlApi, DeletingACameraTakesItOutOfItsGroupsInTheFile) {
    set("device_list", "add_device", Json::array({visca(), visca()}));
    for (int g : {1, 2, 3, 4, 5})
        ASSERT_EQ(set("group_list", "add_group", {{"add_type", 1}, {"group_id", g}, {"name", "G"}})["status"], "00000");
    for (int g : {2, 5})
        ASSERT_EQ(set("group_list", "add_group_dev", {{"group_id", g}, {"group_dev_id", 3}, {"cam_id", 2}})["status"],
                  "00000");
    Json r = set("device_list", "del_device", Json::array({{{"cam_id", 2}, {"index", 1}}, {{"cam_id", 300}}}));
    EXPECT_EQ(r["data"].dump(),
              R"([{"index":1,"rsp":"succeed","status":"00000"},{"rsp":"device del failed !!!","status":"230002"}])");
    Json f = file();
    EXPECT_EQ(f["device_list"].size(), 1u);
    for (const Json &g : f["group_list"])
        EXPECT_TRUE(g["dev_list"].empty()) << g.dump();
    EXPECT_EQ(f["group_list"].size(), 5u);
    EXPECT_EQ(set("group_list", "del_group", {{"group_id", 1}})["status"], "230002"); // the current group
    EXPECT_EQ(set("group_list", "del_group", {{"group_id", 2}})["status"], "00000");
    EXPECT_EQ(file()["group_list"].size(), 4u);
}

TEST_F(CtrlApi, TheDefaultLoginsComeFromTheSettings) {
    fw->document(DOC_CTRLLIST).doc.erase("rtsp_default_info");
    Json r = get("device_list", "get_rtsp_default_set_info");
    EXPECT_EQ(r["data"].dump(),
              R"({"url_suffix_mode":0,"url_suffix_default_list":[":554/sub/av",":554/live/av0","/2"],"url_suffix":":554/sub/av","rtsp_authorized":0,"rtsp_username":"admin","rtsp_password":"qelto"})");
    fw->document(DOC_CTRLLIST).doc["rtsp_default_info"] = {{"url_suffix", "/x"}};
    EXPECT_EQ(get("device_list", "get_rtsp_default_set_info")["data"]["url_suffix"], ":554/sub/av");
    EXPECT_EQ(set("device_list", "set_rtsp_default_set_info", {{"url_suffix_mode", "one"}, {"url_suffix", "/y"}})["status"],
              "00003");
    EXPECT_EQ(fw->copy_of(DOC_CTRLLIST)["rtsp_default_info"].dump(), R"({"url_suffix":"/x"})");
    EXPECT_EQ(set("device_list", "set_onvif_default_set_info", {{"username", "op"}})["status"], "00000");
    EXPECT_EQ(file()["onvif_default_info"]["username"], "op");
}

TEST_F(CtrlApi, TheFourChannelViewMakesItsGroupAndGuardsTheTenGroupLimit) {
    set("device_list", "add_device", Json::array({visca()}));
    Json r = set("ctrl_list", "set_vo_mode", {{"vo_mode", 1}});
    EXPECT_EQ(r["status"], "00000");
    Json f = file();
    ASSERT_EQ(f["group_list"].size(), 1u);
    EXPECT_EQ(f["group_list"][0].dump(), R"({"group_id":1,"name":"Group","dev_list":[]})");
    EXPECT_EQ(f["ctrl_list"]["vo_mode"], 1);
    for (int g = 2; g <= 11; ++g)
        set("group_list", "add_group", {{"add_type", 0}, {"dev_list", {{{"group_dev_id", 1}, {"cam_id", 1}}}}});
    EXPECT_EQ(DeviceList_Group_Count(1), 10);
    r = set("ctrl_list", "set_ctrl_cam", {{"cam_id", 1}});
    EXPECT_EQ(r["rsp"], "device's group num is max!");
    EXPECT_EQ(r["status"], "230008");
    set("group_list", "add_group", {{"add_type", 1}, {"group_id", 12}});
    EXPECT_EQ(set("group_list", "add_group_dev", {{"group_id", 12}, {"group_dev_id", 2}, {"cam_id", 1}})["status"],
              "230008");
    EXPECT_EQ(set("group_list", "add_group_dev", {{"group_id", 2}, {"group_dev_id", 4}, {"cam_id", 1}})["status"],
              "00000"); // a move inside a group it is in
    EXPECT_EQ(file()["group_list"][1]["dev_list"].dump(), R"([{"group_dev_id":4,"cam_id":1}])");
}

TEST_F(CtrlApi, AFailedSaveAnswersAndTheListsFollowTheFile) {
    const std::string path = root.document_file("ctrllist_setup");
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0); // no file can be written there
    Json r = set("device_list", "add_device", Json::array({visca()}));
    EXPECT_EQ(r["rsp"], "save failed");
    EXPECT_EQ(r["status"], "00001");
    std::unique_ptr<DEVICE_INFO> d(new DEVICE_INFO);
    DeviceList_Get(1, d.get());
    EXPECT_EQ(d->protocol_type, 0);
    rmdir(path.c_str());
}

TEST_F(CtrlApi, RepliesShowSecretsOnlyToTheDeviceItself) {
    set("device_list", "add_device", Json::array({visca("rtsp://me:pw@127.0.0.1/a")}));
    Json local = get("device_list", "get_device_list", {{"get_type", 1}});
    EXPECT_EQ(local["data"][0]["visca"]["rtsp_password"], "secret");
    {
        ApiCallerScope lan(false);
        Json remote = get("device_list", "get_device_list", {{"get_type", 1}});
        const Json &v = remote["data"][0]["visca"];
        EXPECT_EQ(v["rtsp_password"], "********");
        EXPECT_EQ(v["stream_addr"], "rtsp://********:********@127.0.0.1/a");
        EXPECT_EQ(get("device_list", "get_onvif_default_set_info")["data"]["password"], "********");
        // What a LAN client sends back of it keeps the stored secrets.
        Json mod = visca(v["stream_addr"].get<std::string>().c_str());
        mod.erase("add_type");
        mod["cam_id"] = 1;
        mod["visca"]["rtsp_password"] = "********";
        EXPECT_EQ(set("device_list", "modify_device", mod)["status"], "00000");
    }
    Json again = get("device_list", "get_device_list", {{"get_type", 1}});
    EXPECT_EQ(again["data"][0]["visca"]["rtsp_password"], "secret");
    EXPECT_EQ(again["data"][0]["visca"]["stream_addr"], "rtsp://me:pw@127.0.0.1/a");
}

// The controller's status, polled by the keyboard's own screen and by web
// pages on the LAN: an ONVIF camera's two passwords and its stream login
// reach only the device itself, and a LAN page that changes the camera
// with what it was shown keeps them.
TEST_F(CtrlApi, TheStatusShowsTheCamerasPasswordsOnlyToTheDevice) {
    ctrl_fakes::state().onvif_connect_result = 0;
    ctrl_fakes::state().onvif_learnt = {"rtsp://viewer:rtsp-s3cret@127.0.0.2/s", "http://127.0.0.2/onvif/device_service",
                                        {"Profile_1", "Profile_2"}};
    const Json onvif = {{"ip_addr", "127.0.0.2"}, {"port", 80},           {"auth_mode", 0},
                        {"username", "admin"},    {"password", "onvif-s3cret"}, {"rtsp_authorized", 1},
                        {"rtsp_username", "viewer"}, {"rtsp_password", "rtsp-s3cret"}};
    ASSERT_EQ(set("device_list", "add_device",
                  Json::array({{{"add_type", 0}, {"protocol_type", 2}, {"name", "cam"}, {"onvif", onvif}}}))["status"],
              "00000");
    ASSERT_EQ(set("ctrl_list", "set_ctrl_cam", {{"cam_id", 1}})["status"], "00000");
    auto status = [&] { return Json::parse(http("getinfo", R"({"group":"ctrl_list","opt":"get_ctrl_list"})").body); };
    const Json local = status()["data"]["one_channel"]["onvif"];
    EXPECT_EQ(local["password"], "onvif-s3cret") << local.dump();
    EXPECT_EQ(local["rtsp_password"], "rtsp-s3cret");
    EXPECT_EQ(local["rtsp_url"], "rtsp://viewer:rtsp-s3cret@127.0.0.2/s");
    Json shown;
    {
        ApiCallerScope lan(false);
        const Json reply = status();
        shown = reply["data"]["one_channel"]["onvif"];
        EXPECT_EQ(shown["password"], "********") << shown.dump();
        EXPECT_EQ(shown["rtsp_password"], "********");
        EXPECT_EQ(shown["rtsp_url"], "rtsp://********:********@127.0.0.2/s");
        EXPECT_EQ(shown["selectedProfileToken"], "Profile_1"); // a reference, no secret
        EXPECT_EQ(reply.dump().find("s3cret"), std::string::npos) << reply.dump();
        // The camera renamed and given its other profile, with the rest as
        // it was shown.
        shown["selectedProfileToken"] = "Profile_2";
        Json mod = {{"protocol_type", 2}, {"cam_id", 1}, {"name", "renamed"}, {"onvif", shown}};
        ASSERT_EQ(set("device_list", "modify_device", mod)["status"], "00000");
        // The masks do not take the passwords to another camera, changed
        // or added.
        mod["onvif"]["ip_addr"] = "127.0.0.3";
        EXPECT_EQ(set("device_list", "modify_device", mod)["status"], "230003");
        mod["add_type"] = 0;
        EXPECT_EQ(set("device_list", "add_device", Json::array({mod}))["status"], "230001");
    }
    const Json after = status()["data"]["one_channel"];
    EXPECT_EQ(after["name"], "renamed");
    EXPECT_EQ(after["onvif"]["selectedProfileToken"], "Profile_2");
    EXPECT_EQ(after["onvif"]["password"], "onvif-s3cret") << after.dump();
    EXPECT_EQ(after["onvif"]["rtsp_password"], "rtsp-s3cret");
    EXPECT_EQ(after["onvif"]["rtsp_url"], "rtsp://viewer:rtsp-s3cret@127.0.0.2/s");
    EXPECT_EQ(file()["device_list"][0]["onvif"]["password"], "onvif-s3cret") << file().dump();
}

// Four cameras' group on view; the next view change's player calls.
class CtrlApiView : public CtrlApi {
  protected:
    void SetUp() override {
        CtrlApi::SetUp();
        set("device_list", "add_device",
            Json::array({visca("rtsp://127.0.0.1/a"), visca("rtsp://127.0.0.1/b"), visca("rtsp://127.0.0.1/c"),
                         visca("rtsp://127.0.0.1/d")}));
        set("group_list", "add_group",
            {{"add_type", 0},
             {"dev_list",
              {{{"group_dev_id", 1}, {"cam_id", 1}},
               {{"group_dev_id", 2}, {"cam_id", 2}},
               {{"group_dev_id", 3}, {"cam_id", 3}},
               {{"group_dev_id", 4}, {"cam_id", 4}}}}});
        ctrl_list_init(Json{{"vo_mode", 1}, {"ctrl_group_id", 1}, {"ctrl_group_dev_id", 1}});
        // The start's four opens run on the media thread.
        EXPECT_TRUE(e2e::poll_until(
            [] {
                const std::vector<std::string> c = ctrl_fakes::calls();
                return std::count_if(c.begin(), c.end(), [](const std::string &s) { return s.rfind("open", 0) == 0; }) ==
                       4;
            },
            10000, 1));
        player_calls();
    }
    static std::vector<std::string> player_calls(bool with_current = true) {
        EXPECT_TRUE(e2e::poll_until([] { return ctrl_list_get_busy() == 0; }, 10000, 1));
        std::vector<std::string> c;
        for (const std::string &s : ctrl_fakes::take_calls())
            if (s.rfind("open", 0) == 0 || s.rfind("ndi_open", 0) == 0 || s.rfind("close", 0) == 0 ||
                s.rfind("layout", 0) == 0 || (with_current && s.rfind("current", 0) == 0))
                c.push_back(s);
        return c;
    }
};

TEST_F(CtrlApiView, MovingControlInsideTheGroupOpensNoStream) {
    for (int p : {2, 3, 4, 1}) {
        ASSERT_EQ(set("ctrl_list", "set_ctrl_group_dev", {{"group_dev_id", p}})["status"], "00000");
        EXPECT_EQ(player_calls(), std::vector<std::string>{"current " + std::to_string(p - 1)});
        EXPECT_EQ(file()["ctrl_list"]["ctrl_group_dev_id"], p);
    }
    EXPECT_EQ(get("ctrl_list", "get_ctrl_list")["data"]["media_ctrl_status"], 0);
    // The media thread works in order: a stray open from the moves would
    // come before the one-channel view's calls.
    ASSERT_EQ(set("ctrl_list", "set_vo_mode", {{"vo_mode", 0}})["status"], "00000");
    EXPECT_EQ(player_calls(false), (std::vector<std::string>{"close 0", "close 1", "close 2", "close 3", "layout 0",
                                                              "open 0 1 rtsp://u:secret@127.0.0.1/a"}));
}

// The user-interface program hears who is controlled after each move, over
// its real link (port 9458, so in the program's private network).
TEST_F(CtrlApiView, EachMoveTellsTheUserInterfaceProgram) {
    std::string why;
    if (!e2e::private_network_once(&why))
        GTEST_SKIP() << why;
    e2e::GuiRecorder gui;
    ASSERT_TRUE(gui.start({9458}));
    ctrl_peer_table().live().notify_init_info = notify_ui_dev_init_info;
    ASSERT_EQ(set("ctrl_list", "set_ctrl_group_dev", {{"group_dev_id", 3}})["status"], "00000");
    ASSERT_TRUE(e2e::poll_until([&] { return !gui.requests().empty(); }, 10000, 1));
    const e2e::GuiRecorder::Request r = gui.requests().back();
    EXPECT_EQ(r.path, "/osd");
    const Json body = Json::parse(r.body);
    EXPECT_EQ(body["group"], "gui");
    EXPECT_EQ(body["opt"], "notify_ui_dev_init_info");
    EXPECT_EQ(body["data"]["ctrl_group_id"], 1);
    EXPECT_EQ(body["data"]["ctrl_group_dev_id"], 3);
    EXPECT_EQ(body["data"]["vo_mode"], 1);
    EXPECT_EQ(body["data"]["brightness"], 7); // the camera's own answer comes along
}

std::atomic<bool> g_search_held{false}, g_search_release{false};

TEST_F(CtrlApi, ASearchNeverStallsAStatusPoll) {
    ctrl_peer_table().live().sleep_ms = [](int) {
        g_search_held = true;
        while (!g_search_release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    std::thread search([&] { get("search_list", "get_search_list", {{"protocol_type", 7}}); });
    ASSERT_TRUE(e2e::poll_until([] { return g_search_held.load(); }, 10000, 1));
    EXPECT_EQ(get("ctrl_list", "get_ctrl_list")["status"], "00000");
    EXPECT_EQ(get("device_list", "get_device_list", {{"get_type", 1}})["status"], "00000");
    g_search_release = true;
    search.join();
}

TEST_F(CtrlApi, StatusPollsSearchesAndChangesAtOnce) {
    set("device_list", "add_device", Json::array({visca(), visca()}));
    std::atomic<bool> stop{false};
    std::thread poll([&] {
        while (!stop)
            get("ctrl_list", "get_ctrl_list");
    });
    std::thread search([&] {
        while (!stop)
            get("search_list", "get_search_list", {{"protocol_type", 8}});
    });
    for (int i = 0; i < 30; ++i) {
        set("ctrl_list", "set_ctrl_cam", {{"cam_id", 1 + i % 2}});
        set("group_list", "add_group", {{"add_type", 1}, {"group_id", 1 + i % 3}, {"dev_list", {{{"group_dev_id", 1}, {"cam_id", 1}}}}});
        Json d;
        ASSERT_EQ(load_json_file(root.document_file("ctrllist_setup"), d), 0);
    }
    stop = true;
    poll.join();
    search.join();
}

} // namespace

namespace {

std::atomic<int> g_play_status{1};

// The status poll answers from the text of the one before only while
// nothing it shows changed: a record, the player's state, the caller's
// right to the secrets.
TEST_F(CtrlApi, AStatusPollFollowsEveryChange) {
    ctrl_peer_table().live().media_get_status = [](int) { return g_play_status.load(); };
    set("device_list", "add_device", Json::array({visca("rtsp://me:pw@127.0.0.1/a")}));
    set("ctrl_list", "set_ctrl_cam", {{"cam_id", 1}});
    auto poll = [&] { return http("getinfo", R"({"group":"ctrl_list","opt":"get_ctrl_list"})").body; };
    const std::string first = poll();
    EXPECT_EQ(poll(), first);
    Json one = Json::parse(first)["data"]["one_channel"];
    EXPECT_EQ(one["visca"]["rtsp_password"], "secret");
    {
        ApiCallerScope lan(false);
        EXPECT_EQ(Json::parse(poll())["data"]["one_channel"]["visca"]["rtsp_password"], "********");
    }
    EXPECT_EQ(poll(), first);
    g_play_status = 2;
    EXPECT_EQ(Json::parse(poll())["data"]["one_channel"]["play_status"], 2);
    g_play_status = 1;
    Json mod = visca("rtsp://127.0.0.1/b");
    mod.erase("add_type");
    mod["cam_id"] = 1;
    mod["name"] = "renamed";
    ASSERT_EQ(set("device_list", "modify_device", mod)["status"], "00000");
    one = Json::parse(poll())["data"]["one_channel"];
    EXPECT_EQ(one["name"], "renamed");
    EXPECT_EQ(one["visca"]["stream_addr"], "rtsp://127.0.0.1/b");
    // The same bytes as the reply made in full.
    Json full;
    ctrl_list_module_getinfo(*fw, R"({"group":"ctrl_list","opt":"get_ctrl_list"})", full);
    EXPECT_EQ(poll(), api_dump(full));
}

} // namespace
