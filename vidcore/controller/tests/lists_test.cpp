// The device list, its NDI part, the group list, the search and the online
// monitor, on recording neighbours.
#include "ctrl_fakes.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <memory>

namespace {

// Tests the camera and group lists, which hold their data twice: as records in memory and as the
// JSON array that gets stored. The adds, modifies and deletes act on the records and, where given
// one, the array, so many tests check both sides after a call. Cameras also record the groups they
// belong to, which ties the two lists together. Searches and the monitor read what the test placed
// in the fakes, and monitor passes are called by hand, so no network or clock is involved.
// Expected ids assume that a test starts with empty lists.
class Lists : public ::testing::Test {
  protected:
    void SetUp() override { ctrl_fakes::install(); }
    void TearDown() override { ctrl_fakes::uninstall(); }

    // Returns what the add returned: the camera's id, or a negative code. The cam argument counts
    // only with add_type 1, which names the slot; add_type 0 takes the first free one. The port
    // sent is 5678 whatever the protocol.
    int add_visca(Json &array, int add_type = 0, int cam = 0, const char *ip = "127.0.0.2", int proto = 1) {
        Json r = {{"add_type", add_type}, {"protocol_type", proto}, {"visca", {{"ip_addr", ip}, {"port", 5678}}}};
        if (add_type == 1)
            r["cam_id"] = cam;
        return DeviceList_Add(r, array);
    }
    // The record belongs to the returned pointer, so a field reached through a temporary get(1)
    // must be used within the same expression.
    std::unique_ptr<DEVICE_INFO> get(int cam) {
        std::unique_ptr<DEVICE_INFO> d(new DEVICE_INFO);
        DeviceList_Get(cam, d.get());
        return d;
    }
};

TEST(NdiConfig, ReadsAndRefusesAsTheRulesSay) {
    struct Case {
        const char *json;
        bool accepted;
        int visca_port;       // checked when accepted and > 0
        const char *visca_ip; // likewise when not null
    } cases[] = {
        {R"({"name":"CAM A","ctrl_protocol_type":7})", true, 0, nullptr},
        {R"({"name":"A","ctrl_protocol_type":1})", false, 0, nullptr},
        {R"({"name":"A","ctrl_protocol_type":0})", false, 0, nullptr},
        {R"({"ip_addr":"192.168.1.20:5961","ctrl_protocol_type":1,"visca":{"transport_protocol":1}})", true, 1259,
         "192.168.1.20"},
        {R"({"ip_addr":"192.168.1.20:5961","ctrl_protocol_type":1,"visca":{"transport_protocol":0}})", true, 5230,
         "192.168.1.20"},
        {R"({"ctrl_protocol_type":8,"visca":{"ip_addr":"10.0.0.0","port":9,"transport_protocol":0,"device_addr":3}})",
         true, 52381, "10.0.0.0"},
        {R"({"ctrl_protocol_type":1,"visca":{"ip_addr":"192.168.1.256"}})", false, 0, nullptr},
        {R"({"ctrl_protocol_type":1,"visca":{"ip_addr":"192.168.01.2"}})", false, 0, nullptr},
        {R"({"ctrl_protocol_type":1,"visca":{"ip_addr":"10.0.0"}})", false, 0, nullptr},
        {R"({"ctrl_protocol_type":1,"visca":{"ip_addr":"1.2.3.4.5"}})", false, 0, nullptr},
        {R"({"ctrl_protocol_type":1,"visca":{"ip_addr":"1.2.3.4","device_addr":8}})", false, 0, nullptr},
        {R"({"ctrl_protocol_type":1,"visca":{"ip_addr":"1.2.3.4","pan_speed":0}})", false, 0, nullptr},
        {R"({"ctrl_protocol_type":1,"visca":{"ip_addr":"1.2.3.4","baudrate_id":5}})", false, 0, nullptr},
        {R"({"ctrl_protocol_type":1,"visca":{"ip_addr":"1.2.3.4","pan_speed":24.0}})", false, 0, nullptr},
        {R"({"name":5})", false, 0, nullptr},
        {R"([])", false, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        std::unique_ptr<CtrlNdiConfig> cfg(new CtrlNdiConfig{});
        ASSERT_EQ(ctrl_ndi_config_from_json(cfg.get(), Json::parse(c.json), nullptr), c.accepted);
        if (!c.accepted)
            continue;
        if (c.visca_port) {
            EXPECT_EQ(cfg->visca.port, c.visca_port);
        }
        if (c.visca_ip) {
            EXPECT_STREQ(cfg->visca.ip_addr, c.visca_ip);
        }
        // Control protocol 8 overrides what it is sent: the case gives port 9, transport 0 and
        // address 3, and reads back 52381, 1 and 1.
        if (cfg->ctrl_protocol_type == 8) {
            EXPECT_EQ(cfg->visca.transport_protocol, 1);
            EXPECT_EQ(cfg->visca.device_addr, 1);
        }
    }
    // Written back without "visca" when none was given; a stored 0 reads 7.
    std::unique_ptr<CtrlNdiConfig> cfg(new CtrlNdiConfig{});
    ASSERT_TRUE(ctrl_ndi_config_from_json(cfg.get(), Json::parse(R"({"name":"A"})"), nullptr));
    cfg->ctrl_protocol_type = 0;
    Json out;
    ctrl_ndi_config_to_json(out, *cfg);
    // Comparing the dumped text pins the order of the keys as well as their values; Json keeps
    // them in the order they were written.
    EXPECT_EQ(out.dump(), R"({"name":"A","ip_addr":"","url":"","bandwidth_type":0,"ctrl_protocol_type":7})");
}

TEST(NdiConfig, AModifyStartsFromThePreviousControlSettings) {
    std::unique_ptr<CtrlNdiConfig> prev(new CtrlNdiConfig{}), next(new CtrlNdiConfig{});
    ASSERT_TRUE(ctrl_ndi_config_from_json(
        prev.get(), Json::parse(R"({"name":"A","ctrl_protocol_type":1,"visca":{"ip_addr":"1.2.3.4"}})"), nullptr));
    EXPECT_EQ(prev->visca.port, 5230);
    // The protocol comes from prev, since this request names none. The port does not: it follows
    // the new transport, so 5230 becomes 1259. The name is not inherited either and ends up empty.
    ASSERT_TRUE(ctrl_ndi_config_from_json(next.get(), Json::parse(R"({"visca":{"transport_protocol":1}})"), prev.get()));
    EXPECT_EQ(next->visca.port, 1259);
    EXPECT_STREQ(next->name, "");
    ASSERT_TRUE(ctrl_ndi_config_from_json(next.get(), Json::parse(R"({"name":"B"})"), prev.get()));
    EXPECT_EQ(next->ctrl_protocol_type, 1);
    EXPECT_STREQ(next->visca.ip_addr, "1.2.3.4");
}

TEST_F(Lists, AddsInTheFirstFreeSlotAndRefusesAFullList) {
    Json array = Json::array();
    EXPECT_EQ(add_visca(array), 1);
    EXPECT_EQ(add_visca(array), 2);
    // Taking slot 4 by name leaves a gap, so the next free-slot add returns 3 and the one after it
    // 5.
    EXPECT_EQ(add_visca(array, 1, 4), 4);
    EXPECT_EQ(add_visca(array), 3);
    EXPECT_EQ(array.size(), 4u);
    // The stored entry drops add_type, gains the defaults type and device_addr, and has cam_id
    // appended last. A modify keeps the request's order instead.
    EXPECT_EQ(array[0].dump(), R"({"protocol_type":1,"visca":{"ip_addr":"127.0.0.2","port":5678,"type":1,"device_addr":1},"cam_id":1})");
    for (int i = 5; i <= 255; ++i)
        ASSERT_EQ(add_visca(array), i);
    // Slots 1 to 255 are now taken, and a full list answers -1.
    EXPECT_EQ(add_visca(array), -1);
    // Speeds stay 0 when added without them; a name defaults to "Camera".
    EXPECT_EQ(get(1)->visca.p.pan_speed, 0);
    EXPECT_STREQ(get(1)->name, "Camera");
}

TEST_F(Lists, RefusesBadRequestsBeforeAnyChange) {
    // A missing or malformed field gives -3, while a cam_id or add_type out of range gives -1.
    // Names may have 96 characters but not 97. The accepted case comes last and must get id 1,
    // which shows that none of the refused ones used up a slot.
    Json array = Json::array();
    const std::string n96(96, 'n'), n97(97, 'n');
    struct Case {
        Json req;
        int result;
    } cases[] = {
        {{{"protocol_type", 1}, {"visca", Json::object()}}, -3},
        {{{"add_type", 0}, {"visca", Json::object()}}, -3},
        {{{"add_type", 0}, {"protocol_type", 1}}, -3},
        {{{"add_type", 0}, {"protocol_type", 1}, {"name", n97}, {"visca", Json::object()}}, -3},
        {{{"add_type", 1}, {"protocol_type", 1}, {"visca", Json::object()}}, -3},
        {{{"add_type", 1}, {"cam_id", 256}, {"protocol_type", 1}, {"visca", Json::object()}}, -1},
        {{{"add_type", 2}, {"protocol_type", 1}, {"visca", Json::object()}}, -1},
        {{{"add_type", 0}, {"protocol_type", 7}, {"ndi", {{"ctrl_protocol_type", 1}}}}, -3},
        {{{"add_type", 0}, {"protocol_type", 1}, {"name", n96}, {"visca", Json::object()}}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.req.dump());
        EXPECT_EQ(DeviceList_Add(c.req, array), c.result);
    }
    EXPECT_EQ(array.size(), 1u);
    // A name of the wrong type throws instead of returning a code, so a caller has to handle both.
    EXPECT_THROW(DeviceList_Add(Json{{"add_type", 0}, {"protocol_type", 1}, {"name", 5}, {"visca", Json::object()}}, array),
                 std::exception);
    // An add may leave the name out and gets "Camera"; a modify without one is refused.
    EXPECT_EQ(DeviceList_Modify(Json{{"protocol_type", 1}, {"cam_id", 1}, {"visca", Json::object()}}, array), -3);
}

// Every VISCA camera, however it came, is one its client can address:
// camera 1 when no address was given, an address outside 1 to 7 refused,
// one stored so before read as camera 1.
TEST_F(Lists, AViscaCameraHasAnAddressItsClientTakes) {
    Json array = Json::array();
    struct Case {
        int proto;
        Json visca;
        int result, addr;
    } cases[] = {
        {1, {{"ip_addr", "127.0.0.1"}, {"port", 5230}, {"transport_protocol", 0}}, 1, 1},
        {8, {{"ip_addr", "127.0.0.2"}}, 2, 1},
        {3, {{"baudrate_id", 2}}, 3, 1},
        {3, {{"baudrate_id", 2}, {"device_addr", 7}}, 4, 7},
        {1, {{"ip_addr", "127.0.0.1"}, {"device_addr", 0}}, -3, 0},
        {3, {{"device_addr", 8}}, -3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.visca.dump());
        // The cases share one array, so accepted adds get ids 1 to 4 in turn. New entries go to
        // the end, which is why back() is the one just added.
        const int id = DeviceList_Add(Json{{"add_type", 0}, {"protocol_type", c.proto}, {"visca", c.visca}}, array);
        ASSERT_EQ(id, c.result);
        if (id > 0) {
            EXPECT_EQ(get(id)->visca.p.device_addr, c.addr);
            EXPECT_EQ(array.back()["visca"]["device_addr"], c.addr);
        }
    }
    // Address 9 is refused before the record changes, so camera 1 still has address 1 afterwards.
    EXPECT_EQ(DeviceList_Modify(Json{{"protocol_type", 1}, {"name", "Camera"}, {"cam_id", 1}, {"visca", {{"device_addr", 9}}}},
                                array),
              -3);
    EXPECT_EQ(get(1)->visca.p.device_addr, 1);
    DeviceList_Load(Json::parse(R"([{"cam_id":9,"protocol_type":1,"visca":{"ip_addr":"127.0.0.1","device_addr":0}}])"));
    EXPECT_EQ(get(9)->visca.p.device_addr, 1);
}

TEST_F(Lists, AnAddOverAUsedSlotKeepsItsGroupsAndItsOneEntry) {
    Json array = Json::array(), groups = Json::array();
    ASSERT_EQ(add_visca(array), 1);
    ASSERT_EQ(GroupList_Add(Json{{"add_type", 0}, {"dev_list", {{{"group_dev_id", 2}, {"cam_id", 1}}}}}, groups), 1);
    // Adding over camera 1 replaces its entry in place, so the array still has one element. The
    // record is replaced too, but its group membership must survive, or group 1 would list a
    // camera that does not know of it.
    ASSERT_EQ(add_visca(array, 1, 1, "127.0.0.3", 8), 1);
    EXPECT_EQ(array.size(), 1u);
    EXPECT_EQ(array[0]["visca"]["ip_addr"], "127.0.0.3");
    EXPECT_EQ(get(1)->group_ids[0], 1);
    EXPECT_EQ(get(1)->visca.p.port, 52381); // Sony keeps its port whatever it is sent
}

TEST_F(Lists, LoadsSkippingWhatItCannotUse) {
    // The entries fail in different ways: an id out of range or given as text, protocol 0, a
    // missing "visca", an address that is a number, an NDI control protocol without its settings,
    // and an element that is no object. One bad entry must not stop the load, and of two entries
    // with the same id the later wins.
    DeviceList_Load(Json::parse(R"([
        {"cam_id":0,"protocol_type":1,"visca":{}},
        {"cam_id":256,"protocol_type":1,"visca":{}},
        {"cam_id":3,"protocol_type":0},
        {"cam_id":4,"protocol_type":1},
        {"cam_id":"5","protocol_type":1,"visca":{}},
        {"cam_id":6,"protocol_type":1,"visca":{"ip_addr":7}},
        {"cam_id":7,"protocol_type":7,"ndi":{"ctrl_protocol_type":1}},
        {"cam_id":8,"protocol_type":1,"name":"first","visca":{}},
        {"cam_id":8,"protocol_type":1,"name":"second","visca":{}},
        "text"])"));
    for (int id : {1, 3, 4, 5, 6, 7})
        EXPECT_EQ(get(id)->protocol_type, 0) << id;
    EXPECT_STREQ(get(8)->name, "second");
    // A load fills absent speeds with 24 and 23, whereas an add leaves them at 0.
    EXPECT_EQ(get(8)->visca.p.pan_speed, 24);
    EXPECT_EQ(get(8)->visca.p.tilt_speed, 23);
    Json all;
    // Argument 0 lists all 255 slots, used or not; argument 1 lists just the used ones.
    DeviceList_Get_List(0, all);
    EXPECT_EQ(all.size(), 255u);
    Json used;
    DeviceList_Get_List(1, used);
    ASSERT_EQ(used.size(), 1u);
    EXPECT_EQ(used[0]["online_status"], 0);
}

TEST_F(Lists, AModifyWritesItsEntryInItsOwnOrder) {
    Json array = Json::array();
    ASSERT_EQ(DeviceList_Add(Json{{"add_type", 0}, {"protocol_type", 7}, {"ndi", {{"name", "A"}}}}, array), 1);
    EXPECT_EQ(DeviceList_Modify(Json{{"protocol_type", 7}, {"name", "x"}, {"cam_id", 1}, {"ndi", {{"name", "A"}}}}, array),
              0);
    EXPECT_EQ(array[0].dump(),
              R"({"protocol_type":7,"name":"x","cam_id":1,"ndi":{"name":"A","ip_addr":"","url":"","bandwidth_type":0,"ctrl_protocol_type":7}})");
}

// What the connect of an ONVIF camera learnt lands in its record and in the
// stored entry: an add takes the stream, the device service and the
// profiles; a modify the stream, and the profiles only when it brought none.
TEST_F(Lists, AnOnvifConnectFillsTheRecordAndTheEntry) {
    ctrl_fakes::State &s = ctrl_fakes::state();
    s.onvif_connect_result = 0;
    s.onvif_learnt.rtsp_url = "rtsp://127.0.0.1:8554/main";
    s.onvif_learnt.device_xaddr = "http://127.0.0.1:8899/onvif/device_service";
    // The middle token of 1024 characters is too long to keep, so two profiles remain and "sub"
    // moves up to index 1. The first one becomes the selected profile.
    s.onvif_learnt.profiles = {"main", std::string(1024, 'x'), "sub"};
    const Json onvif = {{"ip_addr", "127.0.0.1"}, {"port", 8899}, {"url", "typed"}, {"rtsp_url", "rtsp://typed"}};
    Json array = Json::array();
    ASSERT_EQ(DeviceList_Add(Json{{"add_type", 0}, {"protocol_type", 2}, {"onvif", onvif}}, array), 1);
    // This refers into the array, so it must not be used once a later call has changed the array.
    const Json &e = array[0]["onvif"];
    EXPECT_EQ(e["rtsp_url"], "rtsp://127.0.0.1:8554/main");
    EXPECT_EQ(e["url"], "http://127.0.0.1:8899/onvif/device_service");
    EXPECT_EQ(e["profiles"], Json({"main", "sub"})); // the long token is dropped, not cut
    EXPECT_EQ(e["profileCount"], 2);
    EXPECT_EQ(e["selectedProfileToken"], "main");
    std::unique_ptr<DEVICE_INFO> d = get(1);
    EXPECT_STREQ(d->onvif.rtsp_url, "rtsp://127.0.0.1:8554/main");
    EXPECT_STREQ(d->onvif.url, "http://127.0.0.1:8899/onvif/device_service");
    ASSERT_EQ(d->onvif.profileCount, 2);
    EXPECT_STREQ(d->onvif.profiles[1], "sub");
    EXPECT_STREQ(d->onvif.selectedProfileToken, "main");

    // A modify that brings its own profiles keeps them and its url.
    s.onvif_learnt.rtsp_url = "rtsp://127.0.0.1:8554/other";
    Json mod = {{"protocol_type", 2}, {"name", "m"}, {"cam_id", 1}, {"onvif", onvif}};
    mod["onvif"]["profiles"] = {"mine"};
    mod["onvif"]["selectedProfileToken"] = "mine";
    ASSERT_EQ(DeviceList_Modify(mod, array), 0);
    EXPECT_EQ(array[0]["onvif"]["rtsp_url"], "rtsp://127.0.0.1:8554/other");
    // An add replaced the typed url with the device service; a modify takes over the stream
    // address but leaves the url as given.
    EXPECT_EQ(array[0]["onvif"]["url"], "typed");
    EXPECT_EQ(array[0]["onvif"]["profiles"], Json({"mine"}));
    // The record has to be fetched again, because d still holds what was read before the modify.
    d = get(1);
    EXPECT_STREQ(d->onvif.rtsp_url, "rtsp://127.0.0.1:8554/other");
    EXPECT_STREQ(d->onvif.selectedProfileToken, "mine");
    ASSERT_EQ(d->onvif.profileCount, 1);

    // Without profiles of its own it takes the camera's; a camera that names
    // no stream leaves the given address; a failed connect takes nothing.
    s.onvif_learnt.rtsp_url.clear();
    mod["onvif"].erase("profiles");
    ASSERT_EQ(DeviceList_Modify(mod, array), 0);
    EXPECT_EQ(array[0]["onvif"]["rtsp_url"], "rtsp://typed");
    EXPECT_EQ(array[0]["onvif"]["profiles"], Json({"main", "sub"}));
    EXPECT_EQ(get(1)->onvif.profileCount, 2);
    s.onvif_connect_result = 99;
    ASSERT_EQ(DeviceList_Add(Json{{"add_type", 0}, {"protocol_type", 2}, {"onvif", onvif}}, array), 2);
    // The camera is added although its connect failed. Its entry equals the request exactly, with
    // no profile keys added.
    EXPECT_EQ(array[1]["onvif"], onvif);
    EXPECT_STREQ(get(2)->onvif.url, "typed");
}

TEST_F(Lists, GroupsKeepTheirInvariants) {
    Json devices = Json::array(), groups = Json::array();
    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(add_visca(devices), i);
    auto add = [&](Json data) { return GroupList_Add(data, groups); };
    // Groups fill slots like cameras do: 1, then 3 by name, then the free 2.
    EXPECT_EQ(add({{"add_type", 0}}), 1);
    EXPECT_EQ(add({{"add_type", 1}, {"group_id", 3}}), 3);
    EXPECT_EQ(add({{"add_type", 0}}), 2);
    EXPECT_EQ(groups.size(), 3u);
    // Members: the same camera twice, a position out of range or named twice.
    EXPECT_EQ(add({{"add_type", 0}, {"dev_list", {{{"group_dev_id", 1}, {"cam_id", 1}}, {{"group_dev_id", 2}, {"cam_id", 1}}}}}), -1);
    // A group has four places, so place 5 is refused with -3, as is a place named twice. The same
    // camera at two places gives -1 instead. None of these calls may leave a group behind.
    EXPECT_EQ(add({{"add_type", 0}, {"dev_list", {{{"group_dev_id", 5}, {"cam_id", 1}}}}}), -3);
    EXPECT_EQ(add({{"add_type", 0}, {"dev_list", {{{"group_dev_id", 1}, {"cam_id", 1}}, {{"group_dev_id", 1}, {"cam_id", 2}}}}}), -3);
    EXPECT_EQ(add({{"add_type", 0}, {"name", std::string(97, 'g')}}), -3);
    EXPECT_EQ(groups.size(), 3u);
    // A camera in ten groups takes no eleventh but moves inside one of them.
    for (int g = 4; g <= 10; ++g)
        ASSERT_EQ(add({{"add_type", 1}, {"group_id", g}}), g);
    // The arguments are group, place and camera. Groups 1 to 10 exist at this point, so camera 1
    // reaches its limit of ten.
    for (int g = 1; g <= 10; ++g)
        ASSERT_EQ(GroupList_Add_Dev(g, 1, 1), 0);
    EXPECT_EQ(DeviceList_Group_Count(1), 10);
    ASSERT_EQ(add({{"add_type", 1}, {"group_id", 11}}), 11);
    EXPECT_EQ(GroupList_Add_Dev(11, 1, 1), -7);
    // Camera 1 is already in group 5, so this moves it from place 1 to place 3 and the count stays
    // at 10. The limit must not be tested before that membership is looked up.
    EXPECT_EQ(GroupList_Add_Dev(5, 3, 1), 0);
    EXPECT_EQ(DeviceList_Group_Count(1), 10);
    // Stored over at its id as set differences: camera 1 keeps group 5.
    EXPECT_EQ(add({{"add_type", 1}, {"group_id", 5}, {"dev_list", {{{"group_dev_id", 1}, {"cam_id", 1}}, {{"group_dev_id", 2}, {"cam_id", 2}}}}}), 5);
    // Camera 1 was a member before and after, so it is neither removed nor counted as an eleventh;
    // camera 2 is new and goes from 0 to 1.
    EXPECT_EQ(DeviceList_Group_Count(1), 10);
    EXPECT_EQ(DeviceList_Group_Count(2), 1);
    // Renamed to "Group" without a name; delete takes the memberships.
    EXPECT_EQ(GroupList_Modify(Json{{"group_id", 5}}, groups), 0);
    Json info;
    GroupList_Get_Info(5, info);
    EXPECT_EQ(info["name"], "Group");
    // The modify brought no dev_list, so both members stay. The list shows four places even when
    // some are empty.
    EXPECT_EQ(info["dev_num"], 2);
    EXPECT_EQ(info["dev_list"].size(), 4u);
    EXPECT_EQ(GroupList_Delete(1), -1); // the current control group
    EXPECT_EQ(GroupList_Delete(5), 0);
    EXPECT_EQ(DeviceList_Group_Count(1), 9);
    // An id out of range still fills the answer: the id is echoed, with an empty name and four
    // empty places.
    GroupList_Get_Info(300, info);
    EXPECT_EQ(info.dump(), R"({"group_id":300,"name":"","dev_num":0,"dev_list":[{"group_dev_id":1,"protocol_type":0,"cam_id":0,"name":""},{"group_dev_id":2,"protocol_type":0,"cam_id":0,"name":""},{"group_dev_id":3,"protocol_type":0,"cam_id":0,"name":""},{"group_dev_id":4,"protocol_type":0,"cam_id":0,"name":""}]})");
    // Deleting the camera empties its places; the groups stay.
    EXPECT_EQ(DeviceList_Delete(1), 0);
    CL_GROUP_INFO g;
    // Group 2 held camera 1 alone, so it is now empty but still exists.
    GroupList_Get(2, &g);
    EXPECT_EQ(g.group_id, 2);
    EXPECT_EQ(g.dev_num, 0);
    Json list;
    GroupList_Get_List(0, list);
    EXPECT_EQ(list.size(), 255u);
}

TEST_F(Lists, TheLoadDropsMembersThatBreakTheInvariants) {
    Json devices = Json::array();
    ASSERT_EQ(add_visca(devices), 1);
    Json stored = Json::array();
    // Eleven stored groups claim camera 1, one more than it may join. The first ten keep it, and
    // group 11 is loaded without a member rather than dropped.
    for (int g = 1; g <= 11; ++g)
        stored.push_back({{"group_id", g}, {"name", "G"}, {"dev_list", {{{"group_dev_id", 1}, {"cam_id", 1}}}}});
    // This group asks for camera 1 yet again, and at place 9, which does not exist. The count of
    // 10 below shows that neither member was taken.
    stored.push_back({{"group_id", 12}, {"name", "twice"}, {"dev_list", {{{"group_dev_id", 1}, {"cam_id", 1}}, {{"group_dev_id", 9}, {"cam_id", 1}}}}});
    stored.push_back({{"group_id", 300}, {"name", "out"}});
    stored.push_back({{"group_id", "13"}, {"name", "text"}});
    GroupList_Init(stored);
    EXPECT_EQ(DeviceList_Group_Count(1), 10);
    CL_GROUP_INFO g;
    GroupList_Get(11, &g);
    EXPECT_EQ(g.group_id, 11);
    EXPECT_EQ(g.dev_num, 0);
    // An id stored as text is not converted: slot 13 stays empty, which reads as group_id 0.
    GroupList_Get(13, &g);
    EXPECT_EQ(g.group_id, 0);
}

TEST_F(Lists, SearchesListInAddressOrderAndMarkStoredCameras) {
    auto key = [](const char *ip) { return static_cast<int32_t>(ntohl(inet_addr(ip))); };
    {
        std::lock_guard<std::mutex> lk(ctrl_fakes::state().mu);
        for (const char *ip : {"192.168.1.30", "192.168.1.4", "10.0.0.5"}) {
            CtrlOnvifFound f;
            f.url = std::string("http://") + ip + "/onvif/device_service";
            f.ip_addr = ip;
            ctrl_fakes::state().onvif[key(ip)] = f;
        }
        ctrl_fakes::state().ndi = {{"HOST (cam)", "127.0.0.1:5961"}, {"OTHER (cam)", "127.0.0.2:5961"}};
        SonyViscaDevice s;
        s.ipadr = "127.0.0.5";
        ctrl_fakes::state().sony[key("127.0.0.5")] = s;
    }
    Json devices = Json::array();
    // Cameras 1 and 2 share an address but differ in protocol; the Sony search must mark camera 2,
    // so the address alone is no match. Cameras 3 and 4 share one ONVIF url, and the search names
    // the lower id.
    ASSERT_EQ(add_visca(devices, 0, 0, "127.0.0.5", 1), 1);
    ASSERT_EQ(add_visca(devices, 0, 0, "127.0.0.5", 8), 2);
    for (int i = 0; i < 2; ++i)
        ASSERT_GT(DeviceList_Add(Json{{"add_type", 0}, {"protocol_type", 2},
                                      {"onvif", {{"url", "http://192.168.1.4/onvif/device_service"}}}},
                                 devices),
                  0);
    Json onvif = Json::array(), ndi = Json::array(), sony = Json::array(), none = Json::array();
    DeviceList_Search_List(2, onvif);
    ASSERT_EQ(onvif.size(), 3u);
    EXPECT_EQ(onvif[0]["ip_addr"], "192.168.1.4");
    EXPECT_EQ(onvif[0]["dev_list_cam_id"], 3);
    EXPECT_EQ(onvif[1]["ip_addr"], "192.168.1.30");
    EXPECT_EQ(onvif[2]["ip_addr"], "10.0.0.5");
    EXPECT_EQ(onvif[2]["index"], 3);
    DeviceList_Search_List(7, ndi);
    ASSERT_EQ(ndi.size(), 1u);
    EXPECT_EQ(ndi[0]["index"], 1);
    DeviceList_Search_List(8, sony);
    ASSERT_EQ(sony.size(), 1u);
    EXPECT_EQ(sony[0]["dev_list_cam_id"], 2);
    EXPECT_FALSE(sony[0].contains("rtsp_port"));
    // These protocols have no search, so the array passed in stays empty.
    for (int p : {0, 1, 3})
        DeviceList_Search_List(p, none);
    EXPECT_TRUE(none.empty());
}

TEST_F(Lists, TheMonitorKeepsItsScheduleAndSweepsSixtyAPass) {
    Json devices = Json::array();
    for (int i = 1; i <= 70; ++i)
        ASSERT_EQ(add_visca(devices, 0, 0, ("127.0.1." + std::to_string(i)).c_str()), i);
    ASSERT_EQ(DeviceList_Add(Json{{"add_type", 0}, {"protocol_type", 4}, {"pelco_d", Json::object()}}, devices), 71);
    ASSERT_EQ(DeviceList_Add(Json{{"add_type", 0}, {"protocol_type", 2}, {"onvif", {{"url", "http://x"}}}}, devices), 72);
    // The fake answers pings with 1, which the monitor turns into online_status 1. A camera that
    // has not been probed keeps 0, so the two can be told apart.
    ctrl_fakes::state().ping_result = 1;
    OnlineMonitorState st;
    std::vector<int> echo_passes;
    for (int pass = 1; pass <= 400; ++pass) {
        const size_t before = ctrl_fakes::state().pinged.size();
        // The counters are read before the pass, because the pass that acts on a value above 180
        // also starts it again.
        const bool sony = st.sony > 180, discovery = st.discovery > 180;
        online_monitor_pass(st);
        if (ctrl_fakes::state().pinged.size() != before)
            echo_passes.push_back(pass);
        if (discovery) {
            EXPECT_TRUE(pass == 182 || pass == 363) << pass;
        }
        if (sony) {
            EXPECT_TRUE(pass == 122 || pass == 303) << pass;
        }
    }
    // The three jobs recur every 181 passes and are staggered by 60: echo at 62 and 243, Sony at
    // 122 and 303, discovery at 182 and 363. No pass has to do two of them.
    ASSERT_EQ(echo_passes, (std::vector<int>{62, 243}));
    const std::vector<std::string> &pinged = ctrl_fakes::state().pinged;
    ASSERT_EQ(pinged.size(), 60u + 11u);
    EXPECT_EQ(pinged.front(), "127.0.1.1");
    EXPECT_EQ(pinged[59], "127.0.1.60");
    EXPECT_EQ(pinged[60], "127.0.1.60");
    EXPECT_EQ(pinged.back(), "127.0.1.70");
    EXPECT_EQ(get(70)->online_status, 1);
    EXPECT_EQ(get(71)->online_status, 0); // Pelco-D is never probed
    EXPECT_EQ(get(72)->online_status, 1); // the discovery found no such url
}

} // namespace
