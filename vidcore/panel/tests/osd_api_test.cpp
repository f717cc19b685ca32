// The /osd groups through their entries on a Framework without steps: the
// layouts and resources of osd_setup with their live overlays, the "ui"
// group's posts to the user-interface program (a recorder here), and the
// overlays of the video start.
#include "gui_peers.h"
#include "osd_engine.h"
#include "panel.h"

#include "../../media/media.h"
#include "framework_root.h"
#include "global_params.h"
#include "monitor_hooks.h"
#include "vmp.h"

#include <csignal>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Every post that reaches the recorder, in order of arrival. The list is shared by all tests of
// the process, so a test clears it before it counts or indexes posts.
std::vector<Json> g_posts;
// While this is null the recorder leaves the reply as it got it, which plays a program that does
// not answer. A test that sets it must put it back to null, or later posts are answered with the
// old value.
Json g_answer;

// Stands in for the user-interface program once it is set as the http_osd_comm seam. The message
// type goes into the stored copy as "_type", so a test can compare the body and the type in one
// go.
void record_post(int type, const Json &req, Json &reply) {
    Json r = req;
    r["_type"] = type;
    g_posts.push_back(r);
    if (!g_answer.is_null())
        reply = g_answer;
}

class OsdApi : public ::testing::Test {
  protected:
    // The platform is started before the overlay engine, which makes its regions on it; TearDown
    // goes the other way round. The font link gives the text drawing a real host font under the
    // name looked up below the test root.
    void SetUp() override {
        mkdir((root.path() + "/mnt/apps/fonts").c_str(), 0755);
        symlink("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                (root.path() + "/mnt/apps/fonts/NotoSansSC-Regular.ttf").c_str());
        g_posts.clear();
        g_answer = Json();
        gui_seams().http_osd_comm = record_post;
        ASSERT_EQ(vmp_sys_init(), 0);
        ASSERT_EQ(osd_init(), 0);
    }
    // The layouts are released through the framework only if start() ran, as fw is null until
    // then. The sweep then goes over every handle, since destroying a free one changes nothing.
    // The menu state is set back to 0 because it outlives the fixture and UiGroupPostsKeysAndModes
    // leaves it at 1.
    void TearDown() override {
        if (fw)
            osd_module_release(*fw);
        for (int h = 0; h < OSD_RGN_MAX; ++h)
            osd_rgn_destroy(h, 0);
        osd_deinit();
        gui_peer_table().reset();
        ui_set_osd_state(0);
    }
    // Must run before set() or get(), which dereference fw. A negative product keeps the one the
    // root already has; another is set before the framework is made. The empty list means no steps
    // run, so a test that wants the video start calls osd_module_init itself.
    Framework &start(int product = -1) {
        if (product >= 0)
            root.set_product(product);
        fw = &root.make_framework({});
        return *fw;
    }
    // Sends the request as text, so it passes through the parser as a client's request does. The
    // reply comes back for refused requests too, as their status and rsp are what the callers look
    // at.
    Json set(const Json &req, int want) {
        Json reply;
        EXPECT_EQ(osd_module_setup(*fw, req.dump(), reply), want) << req.dump() << " -> " << reply.dump();
        return reply;
    }
    Json get(const Json &req, int want) {
        Json reply;
        EXPECT_EQ(osd_module_getinfo(*fw, req.dump(), reply), want) << req.dump() << " -> " << reply.dump();
        return reply;
    }
    // With want left at 0 a bare call is a check in itself: the test fails if the entry refuses
    // the request.
    Json layout_op(const char *opt, const Json &data, int want = 0) {
        return set({{"group", "osd_layout"}, {"opt", opt}, {"data", data}}, want);
    }
    Json resource_op(const char *opt, const Json &data, int want = 0) {
        return set({{"group", "resource"}, {"opt", opt}, {"data", data}}, want);
    }
    // Reads the file on disk and not fw->doc(), so a match shows that a change was written out and
    // not just made in memory.
    Json saved() {
        Json d;
        load_json_file(root.document_file("osd_setup"), d);
        return d;
    }
    // Carries no position, visible or timestp_type, and the adds that use it are expected to
    // succeed without them.
    static Json time_data(int layout) {
        return {{"layout_id", layout},
                {"name", "clock"},
                {"type", "time"},
                {"font_size", 32},
                {"font_color", {{"r", 255}, {"g", 255}, {"b", 255}, {"a", 255}}},
                {"background_color", {{"r", 0}, {"g", 0}, {"b", 255}, {"a", 255}}},
                {"date_type", 2}};
    }
    // The picture is smaller than the sizes the tests ask for. That does not matter to them, as a
    // region takes its width from "size" and not from the picture.
    static std::string png_url() {
        // A 1x1 opaque PNG.
        return "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";
    }

    FrameworkRoot root;
    // Not owned: it points at the framework that root made, so it is good only as long as root is.
    Framework *fw = nullptr;
};


TEST_F(OsdApi, LayoutsAreAddedDeletedAndSwitched) {
    start();
    // A new framework stands at 4, where switching a layout on draws nothing. Writing 0 by hand
    // gives the state of running video with no layout shown, without a call to osd_module_init.
    fw->osd_layout_status = 0; // video runs
    // Ids 0 to 3 are given out in order and four is the limit, so the fifth add below is refused.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(layout_op("layout_add", {{"name", "L"}, {"weight", 1920}, {"height", 1080}})["layout_id"], i);
    Json r = layout_op("layout_add", {{"name", "L"}}, -1);
    EXPECT_EQ(r["status"], "120001");
    EXPECT_EQ(r["rsp"], "osd layout list can't add !");
    layout_op("layout_del", {{"id", 1}});
    // With 0, 2 and 3 in use the new layout gets the gap, 1. An id taken from the count would be 3
    // and would clash with the layout that already has it.
    EXPECT_EQ(layout_op("layout_add", {{"name", "again"}})["layout_id"], 1);
    EXPECT_EQ(saved()["osd_layout"].size(), 4u) << "each change is saved";

    // Both layouts are still switched off here, so the resources are just stored; their regions
    // appear with the switch. Resource ids start at 0 in each layout, hence regions (0, 0) and (2,
    // 0).
    resource_op("resource_add", time_data(0));
    resource_op("resource_add", time_data(2));
    layout_op("set_layout_switch", {{"id", 0}, {"switch", 1}});
    EXPECT_NE(osd_layout_region(0, 0), -1);
    layout_op("set_layout_switch", {{"id", 2}, {"switch", 1}});
    EXPECT_EQ(osd_layout_region(0, 0), -1) << "the shown layout is hidden first";
    EXPECT_NE(osd_layout_region(2, 0), -1);
    // At most one layout is shown at a time, so switching 2 on must also have cleared the switch
    // of 0 in the document, not merely its region.
    const Json outline = get({{"group", "osd_layout"}, {"opt", "get_layout_all_outline"}}, 0)["data"];
    for (const Json &l : outline) {
        const bool on = l["id"] == 2;
        EXPECT_EQ(l["switch"], on ? 1 : 0) << l.dump();
        EXPECT_EQ(l["layout_status"], on ? 1 : 0) << l.dump();
    }
    layout_op("set_layout_switch", {{"id", 2}, {"switch", 1}}); // unchanged
    EXPECT_EQ(layout_op("set_layout_switch", {{"id", 9}, {"switch", 1}}, -1)["rsp"], "error");
    layout_op("set_layout_switch", {{"id", 2}, {"switch", 0}});
    EXPECT_EQ(osd_layout_region(2, 0), -1);
    // Hiding the last layout goes back to 0 and not to 4, because the video still runs.
    EXPECT_EQ(fw->osd_layout_status.load(), 0);

    // Video stopped: switching on only marks the layout.
    fw->osd_layout_status = 4;
    layout_op("set_layout_switch", {{"id", 0}, {"switch", 1}});
    EXPECT_EQ(osd_layout_region(0, 0), -1);
    // The mark matters later: osd_module_init draws the first layout whose switch is 1.
    EXPECT_EQ(fw->doc(DOC_OSD)["osd_layout"][0]["switch"], 1);

    // An unknown opt is answered differently by the two entries: reading returns 0 and tells of
    // the error in the reply alone, while setting returns -1 as well. A caller that reads has to
    // look at the status.
    Json bad = get({{"group", "osd_layout"}, {"opt", "nothing"}}, 0);
    EXPECT_EQ(bad["status"], "00003");
    EXPECT_EQ(bad["rsp"], "error");
    bad = layout_op("nothing", Json::object(), -1);
    EXPECT_EQ(bad["status"], "00003");
    EXPECT_EQ(bad["rsp"], "error");
    // The data must be an object with an "id"; a bare number is refused even if it could be a
    // layout id.
    EXPECT_EQ(get({{"group", "osd_layout"}, {"opt", "get_layout_info"}, {"data", 3}}, -1)["status"], "00003");
}

TEST_F(OsdApi, ResourcesAreCheckedAddedRestackedAndDeleted) {
    start();
    // Status 1 is what osd_module_init leaves behind and counts as running video, so the switch
    // and the adds that follow make regions at once.
    fw->osd_layout_status = 1;
    layout_op("layout_add", {{"name", "L"}});
    layout_op("set_layout_switch", {{"id", 0}, {"switch", 1}});
    fw->osd_layout_status = 1;
    resource_op("resource_add", time_data(0));
    EXPECT_NE(osd_layout_region(0, 0), -1) << "added to the shown layout: drawn at once";
    Json pic = {{"layout_id", 0}, {"name", "logo"}, {"type", "image"}, {"size", {{"w", 16}, {"h", 16}}},
                {"img_base64", png_url()}};
    // Together with the clock this gives ids 0 to 4 on layers 0 to 4, the state that the refusals
    // and the deletion below start from.
    for (int i = 1; i < 5; ++i)
        resource_op("resource_add", pic);

    // Refused, nothing added.
    struct Bad {
        const char *why;
        Json data;
        const char *status, *rsp;
    };
    // Each case is a copy of a request that was accepted, with one field changed, so a refusal can
    // only come from that field.
    Json no_layout = pic, no_prefix = pic, gif = pic, text = pic, odd = pic, size_text = pic, big = pic;
    no_layout["layout_id"] = 3;
    no_prefix["img_base64"] = "iVBORw0KGgo";
    gif["img_base64"] = "data:image/gif;base64,R0lGODlh";
    text["type"] = "text";
    odd["type"] = "banner";
    size_text["size"]["w"] = "16";
    // The prefix is right and the text is well-formed base64: 3400000 characters stand for 2550000
    // bytes. That leaves the content and its size as the ground for the refusal.
    big["img_base64"] = "data:image/png;base64," + std::string(3400000, 'A');
    // Numbers are not converted: "32" is not read as 32, and a colour part of 1.5 is not cut to 1.
    Json font_text = time_data(0), colour_float = time_data(0);
    font_text["font_size"] = "32";
    colour_float["font_color"]["r"] = 1.5;
    const Bad bad[] = {
        {"no layout", no_layout, "00003", "layout id not exist!"},
        {"no prefix", no_prefix, "00003", "Error!"},
        {"gif", gif, "00003", "Error!"},
        {"text type", text, "00003", "Error!"},
        {"unlisted type", odd, "00003", "Error!"},
        {"size as text", size_text, "00003", "Error!"},
        {"too large", big, "00003", "Error!"},
        {"font size as text", font_text, "00003", "Error!"},
        {"colour not integer", colour_float, "00003", "Error!"},
    };
    // The count is checked after each refusal so that a resource appended first and found bad
    // afterwards would show up.
    for (const Bad &b : bad) {
        const Json r = resource_op("resource_add", b.data, -1);
        EXPECT_EQ(r["status"], b.status) << b.why;
        EXPECT_EQ(r["rsp"], b.rsp) << b.why;
        EXPECT_EQ(fw->doc(DOC_OSD)["osd_layout"][0]["resource"].size(), 5u) << b.why;
    }

    // Deleting the resource on layer 2 of five moves 3 and 4 down.
    resource_op("resource_del", {{"layout_id", 0}, {"resource_id", 2}});
    // A reference into the live document: the checks further down see later adds and changes
    // through it without a new lookup. It would dangle if a request replaced the whole array.
    const Json &list = fw->doc(DOC_OSD)["osd_layout"][0]["resource"];
    std::vector<int> layers;
    for (const Json &r : list)
        layers.push_back(r["layer"]);
    // Ids stay as they were, 0, 1, 3 and 4, while the layers close up from 0, 1, 3, 4 to 0, 1, 2,
    // 3. From here on an index in the list and an id agree only for the first two entries.
    EXPECT_EQ(layers, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(osd_layout_region(0, 2), -1);
    EXPECT_EQ(resource_op("resource_del", {{"layout_id", 0}, {"resource_id", 2}}, -1)["rsp"],
              "layout id or resource id not exist!");

    // Moves: unaligned places reach the region; non-integers are refused.
    resource_op("set_resource_position", {{"layout_id", 0}, {"resource_id", 1}, {"position", {{"x", 50}, {"y", 70}}}});
    RgnDisplayAttr a{};
    ASSERT_EQ(soc_rgn_get_display_attr(osd_layout_region(0, 1), 0, &a), 0);
    // A move keeps the exact place. The same x given when a region is created would be rounded
    // down to 48, the next multiple of 16.
    EXPECT_EQ(a.x, 50);
    EXPECT_EQ(resource_op("set_resource_position",
                          {{"layout_id", 0}, {"resource_id", 1}, {"position", {{"x", "5"}, {"y", 7}}}}, -1)["rsp"],
              "Error!");
    resource_op("set_resource_visible", {{"layout_id", 0}, {"resource_id", 1}, {"visible", 0}});
    // Hiding keeps the region: its handle still answers, and just the show flag changes. A
    // resource made visible again therefore needs no new drawing of its region.
    ASSERT_EQ(soc_rgn_get_display_attr(osd_layout_region(0, 1), 0, &a), 0);
    EXPECT_EQ(a.show, 0);
    EXPECT_EQ(resource_op("set_resource_layer", {{"layout_id", 0}, {"resource_id", 1}, {"layer", 9}}, -1)["rsp"],
              "Error!");
    EXPECT_EQ(resource_op("nothing", {{"layout_id", 0}}, -1)["rsp"], "Error!");

    // The web client reads the picture under "files/"; the document keeps its path.
    const Json info = get({{"group", "osd_layout"}, {"opt", "get_layout_info"}, {"data", {{"id", 0}}}}, 0)["data"];
    // The leading "/mnt/" is exchanged for "files/" in the reply alone. The "0_1_" in the name is
    // the layout id followed by the resource id. Comparing rfind(text, 0) with 0 is a test for a
    // prefix.
    const std::string web = info["resource"][1]["img_path"];
    EXPECT_EQ(web.rfind("files/appsconfig/0_1_", 0), 0u) << web;
    EXPECT_EQ(list[1]["img_path"].get<std::string>().rfind("/mnt/appsconfig/", 0), 0u);

    // A new picture after a deletion takes the freed id and the top layer.
    resource_op("resource_add", pic);
    // Ids 0, 1, 3 and 4 are in use, so the lowest free one is 2, and with four entries the top
    // layer is 4. The entry goes to the end of the list, which is thus not sorted by id.
    EXPECT_EQ(list.back()["id"], 2);
    EXPECT_EQ(list.back()["layer"], 4);
    resource_op("set_resource_attr", {{"layout_id", 0}, {"resource_id", 2}, {"name", "new"},
                                      {"size", {{"w", 32}, {"h", 32}}}, {"img_base64", png_url()}});
    EXPECT_EQ(list.back()["name"], "new");
    // The new size has to reach the engine's table as well as the document. As 32 is a multiple of
    // 16 already, rounding leaves it alone.
    EXPECT_EQ(osd_rgn_entry(osd_layout_region(0, 2)).width, 32);
}

TEST_F(OsdApi, VideoStartDrawsTheFirstShownLayoutAndSurvivesDamage) {
    // The document is changed before start(), so the framework is made with these layouts in
    // place.
    root.edit("osd_setup", [](Json &d) {
        Json clock = {{"id", 0},
                      {"type", "time"},
                      {"visible", 1},
                      {"layer", 0},
                      {"position", {{"x", 0}, {"y", 0}}},
                      {"font_size", 16},
                      {"font_color", {{"r", 255}, {"g", 255}, {"b", 255}, {"a", 255}}},
                      {"background_color", {{"r", 0}, {"g", 0}, {"b", 0}, {"a", 255}}}};
        // The damaged resource stands before the good one in the list, so the good one is drawn
        // only if the loop goes on after the failure.
        Json damaged = clock;
        damaged["id"] = 1;
        damaged["font_size"] = "huge";
        d["osd_layout"] = Json::array({Json{{"id", 1}, {"switch", 1}, {"resource", {damaged, clock}}},
                                       Json{{"id", 2}, {"switch", 1}, {"resource", {clock}}}});
    });
    start();
    EXPECT_EQ(fw->osd_layout_status.load(), 4);
    ASSERT_EQ(osd_module_init(*fw), 0);
    EXPECT_EQ(fw->osd_layout_status.load(), 1);
    EXPECT_NE(osd_layout_region(1, 0), -1);
    EXPECT_EQ(osd_layout_region(1, 1), -1);
    EXPECT_EQ(osd_layout_region(2, 0), -1) << "only the first shown layout";
    // Release destroys the regions and puts the status back to 4. TearDown releases the same
    // framework again, so a second call has to be harmless.
    ASSERT_EQ(osd_module_release(*fw), 0);
    EXPECT_EQ(fw->osd_layout_status.load(), 4);
    EXPECT_EQ(osd_layout_region(1, 0), -1);
}

TEST_F(OsdApi, DecoderBoxHasNoOverlays) {
    start(2);
    fw->set_workmode_id(1);
    // A refused start leaves the status at 4, so a layout switched on afterwards would be marked
    // and not drawn.
    EXPECT_EQ(osd_module_init(*fw), -1);
    EXPECT_EQ(fw->osd_layout_status.load(), 4);
}

TEST_F(OsdApi, UiGroupPostsKeysAndModes) {
    start();
    auto ui = [&](const Json &req, int want = 0) {
        Json full = req;
        full["group"] = "ui";
        return set(full, want);
    };
    // Indexed by opid, 0 to 5. Opid 6 has no entry: the request is accepted and nothing is posted,
    // and the loop must leave before it would read past the end of the table.
    const int codes[] = {0x4409, 0x4443, 0x4405, 0x440D, 0x4408, 0x440A};
    for (int opid = 0; opid < 7; ++opid) {
        g_posts.clear();
        ui({{"opt", "ui_control"}, {"opid", opid}});
        if (opid == 6) {
            EXPECT_TRUE(g_posts.empty());
            continue;
        }
        ASSERT_EQ(g_posts.size(), 1u);
        EXPECT_EQ(g_posts[0].dump(),
                  Json({{"group", "osd"}, {"opt", "set_cur_key"}, {"data", {{"cur_key", codes[opid]}, {"Remote_control_type", 1}}}, {"_type", 1}}).dump());
    }
    // Open and close by the program's own menu state.
    g_posts.clear();
    // State 0 is a closed menu: closing has nothing to do and opening posts. Once state 1 is
    // reported the two change places. A call that posts nothing still answers 0.
    ui({{"opt", "ui_close"}});
    EXPECT_TRUE(g_posts.empty());
    ui({{"opt", "ui_open"}});
    ASSERT_EQ(g_posts.size(), 1u);
    ui({{"opt", "set_osd_state"}, {"data", {{"osd_state", 1}}}});
    EXPECT_EQ(ui_get_osd_state(), 1);
    g_posts.clear();
    ui({{"opt", "ui_open"}});
    EXPECT_TRUE(g_posts.empty());
    ui({{"opt", "ui_close"}});
    ASSERT_EQ(g_posts.size(), 1u);
    EXPECT_EQ(g_posts[0]["opt"], "set_osd_close");

    // The rotation: five modes offered, 4 follows the sensor.
    g_posts.clear();
    fw->gforce_enable = 0;
    ui({{"opt", "set_menu_revolve_mode"}, {"data", {{"mode_id", 4}}}});
    ASSERT_EQ(g_posts.size(), 1u);
    // Mode 4 itself is not sent to the program. With the sensor disabled it gets rotation 0, while
    // the document and the global parameters keep 4 as the selected mode.
    EXPECT_EQ(g_posts[0]["data"]["menu_revolve"], 0);
    EXPECT_EQ(saved()["menu_revolve_mode"]["selected_id"], 4);
    // The global parameters need the mode too, because the monitor hook that follows the sensor
    // takes it from there and not from the document.
    GlobalParams gp;
    global_params_get(&gp);
    EXPECT_EQ(gp.display_rotation.menu_revolve_mode, 4);
    // 5 is a proper integer outside 0 to 4, so it fails the range check with "00011". A value of
    // the wrong type fails earlier, with "00003".
    Json r = ui({{"opt", "set_menu_revolve_mode"}, {"data", {{"mode_id", 5}}}}, -1);
    EXPECT_EQ(r["status"], "00011");
    ui({{"opt", "set_prompt_message_mode"}, {"data", {{"mode_id", 0}}}});
    EXPECT_EQ(saved()["Prompt Mode"], 0);
    EXPECT_EQ(ui({{"opt", "nothing"}}, -1)["rsp"], "Error!");
    // A mode is an integer: a fraction is not cut to one, a number past an
    // int not wrapped to one, a boolean is none. The entry answers "00003"
    // and neither the document nor the GUI hears of it.
    g_posts.clear();
    const std::string need = "need params !!! example: {\"group\":\"osd_layout\"}";
    for (const char *opt : {"set_menu_revolve_mode", "set_prompt_message_mode"}) {
        // Most of these would turn into a valid mode if converted carelessly: 0.5 would be cut to
        // 0 and 1.9 to 1, true would become 1, and in 32 bits 4294967297 wraps to 1 and 4294967296
        // to 0. The two large numbers also cover both the unsigned and the signed integer of Json.
        for (const Json &v : {Json(0.5), Json(1.9), Json(true), Json(false), Json(4294967297ULL),
                              Json(4294967296LL), Json("1"), Json(nullptr)}) {
            const Json r = ui({{"opt", opt}, {"data", {{"mode_id", v}}}}, -1);
            EXPECT_EQ(r, (Json{{"rsp", need}, {"status", "00003"}})) << opt << " " << v.dump();
        }
    }
    // An integer below the range passes the type check and is refused by the range check, as 5
    // was.
    EXPECT_EQ(ui({{"opt", "set_menu_revolve_mode"}, {"data", {{"mode_id", -1}}}}, -1)["status"], "00011");
    EXPECT_TRUE(g_posts.empty());
    EXPECT_EQ(saved()["menu_revolve_mode"]["selected_id"], 4);
    EXPECT_EQ(saved()["Prompt Mode"], 0);
    ui({{"opt", "set_menu_revolve_mode"}, {"data", {{"mode_id", 1}}}});
    EXPECT_EQ(saved()["menu_revolve_mode"]["selected_id"], 1);

    // The interface flag as the program answers it.
    auto flag = [&](const Json &answer, int want) {
        // The answer has to be in place before the read, since the entry asks the program during
        // the call and the recorder replies from g_answer.
        g_answer = answer;
        return get({{"group", "ui"}, {"opt", "get_ui_interface"}}, want);
    };
    // The flag is read more loosely than a mode: no answer, or data that is not an object, counts
    // as 0, true becomes 1 and 2.7 is cut to 2. Text is refused.
    EXPECT_EQ(flag(Json(), 0)["data"]["interface"], 0) << "nobody answers";
    EXPECT_EQ(flag({{"data", {{"Interface_flag", true}}}}, 0)["data"]["interface"], 1);
    EXPECT_EQ(flag({{"data", {{"Interface_flag", 2.7}}}}, 0)["data"]["interface"], 2);
    EXPECT_EQ(flag({{"data", {{"Interface_flag", "yes"}}}}, -1)["status"], "00003");
    EXPECT_EQ(flag({{"data", 5}}, 0)["data"]["interface"], 0);
    g_answer = Json();
    EXPECT_EQ(get({{"group", "ui"}, {"opt", "get_prompt_message_mode"}}, 0)["data"]["Prompt Mode"], 0);
    EXPECT_EQ(get({{"group", "ui"}, {"opt", "nothing"}}, 0)["rsp"], "error");
}

TEST_F(OsdApi, EndecoderBoxSetsButDoesNotReadUi) {
    start(19);
    // The two ui functions are called directly, past the choice by group, which is why the
    // requests carry no "group".
    Json reply;
    Json read = {{"opt", "get_prompt_message_mode"}};
    EXPECT_EQ(osd_ui_getinfo(*fw, read, reply), -1);
    EXPECT_EQ(reply["status"], "00004");
    Json req = {{"opt", "set_osd_state"}, {"data", {{"osd_state", 0}}}};
    EXPECT_EQ(osd_ui_setinfo(*fw, req, reply), 0);
}

TEST(GuiNotify, StartUpMessagesFollowRotationAndProduct) {
    // There is no fixture here, so the test sets the recorder itself and resets the peer table at
    // its end. The overlay engine is not started.
    FrameworkRoot root;
    struct Case {
        int product, rotation;
        std::vector<std::string> opts;
        // The rotation that ui_get_menu_revolve_mode() gives afterwards. Product 12 keeps the 2 it
        // was started with; product 1 posts the same messages but stays at 0. Rotation 4 sends no
        // rotation at all.
        int kept;
    } cases[] = {
        {12, 2, {"show_ip", "set_menu_revolve", "set_prompt_mode"}, 2},
        {1, 2, {"show_ip", "set_menu_revolve", "set_prompt_mode"}, 0},
        {12, 4, {"show_ip", "set_prompt_mode"}, 0},
    };
    gui_seams().http_osd_comm = record_post;
    for (const Case &c : cases) {
        root.set_product(c.product);
        Framework &fw = root.make_framework({});
        g_posts.clear();
        // Put back to 0 in each round, so that an expected 0 means "not written" and not a value
        // left from the case before.
        ui_set_menu_revolve_mode(0);
        gui_init_notify(fw, c.rotation, 3);
        std::vector<std::string> opts;
        for (const Json &p : g_posts)
            opts.push_back(p["opt"]);
        EXPECT_EQ(opts, c.opts) << c.product << " " << c.rotation;
        EXPECT_EQ(ui_get_menu_revolve_mode(), c.kept);
        EXPECT_EQ(g_posts.back()["data"]["Prompt Mode"], 3);
    }
    g_posts.clear();
    EXPECT_EQ(set_cur_key(107, 0), -1);
    EXPECT_TRUE(g_posts.empty());
    EXPECT_EQ(ui_get_http_started(), 0);
    start_http(2);
    EXPECT_EQ(ui_get_http_started(), 1);
    gui_peer_table().reset();
}

TEST(UiProgram, StandInRunsLinksAndMissingProgramsDoNot) {
    FrameworkRoot root;
    const std::string apps = root.path() + "/mnt/apps/";
    const std::string marker = root.path() + "/tmp/ran";
    {
        std::ofstream f(apps + "touchdeck");
        // The shell writes its own pid and then becomes sleep by exec, which keeps the pid. The
        // number in the marker is therefore that of the running program.
        f << "#!/bin/sh\necho $$ > " << marker << "\nexec sleep 60\n";
    }
    chmod((apps + "touchdeck").c_str(), 0755);
    // The link leads to a program that can run, so the refusal is for the link itself and not for
    // its target.
    ASSERT_EQ(symlink((apps + "touchdeck").c_str(), (apps + "lcdpanel").c_str()), 0);

    EXPECT_EQ(ui_program_start("lcdpanel"), -1) << "a link is not run";
    EXPECT_EQ(ui_program_start("osd"), -1) << "missing";
    ASSERT_EQ(ui_program_start("touchdeck"), 0);
    std::string pid_text;
    // Waits up to 200 times 20 ms, 4 seconds, for the script to get as far as writing its pid. A
    // missing file and an empty one both leave the text empty.
    for (int i = 0; i < 200 && pid_text.empty(); ++i) {
        std::ifstream in(marker);
        std::getline(in, pid_text);
        if (pid_text.empty())
            usleep(20000);
    }
    ASSERT_FALSE(pid_text.empty());
    const pid_t pid = std::stoi(pid_text);
    // Signal 0 sends nothing and just asks whether the pid exists. A process that ended but was
    // not waited for still exists, so the same call after the stop fails only if the program was
    // reaped too.
    EXPECT_EQ(kill(pid, 0), 0);
    ui_programs_stop();
    EXPECT_NE(kill(pid, 0), 0) << "ended and reaped";

    // The commands are recorded in a log under the root. The killall for lcdpanel is there
    // although its start returned -1.
    std::ifstream log(root.path() + "/tmp/commands.log");
    std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("killall -9 touchdeck"), std::string::npos) << all;
    EXPECT_NE(all.find("killall -9 lcdpanel"), std::string::npos) << all;
}

// A program that ends by itself is started again after the pause; one
// vidcore ends is not. The pids the stand-in writes are the states waited
// for.
TEST(UiProgram, AProgramThatEndsIsStartedAgainAndOneEndedByVidcoreIsNot) {
    FrameworkRoot root;
    const std::string apps = root.path() + "/mnt/apps/";
    const std::string marker = root.path() + "/tmp/pids";
    {
        std::ofstream f(apps + "touchdeck");
        // Appends where the test above overwrites: each start adds a line, so the number of lines
        // is the number of starts.
        f << "#!/bin/sh\necho $$ >> " << marker << "\nexec sleep 60\n";
    }
    chmod((apps + "touchdeck").c_str(), 0755);
    auto pids = [&] {
        std::vector<pid_t> out;
        std::ifstream in(marker);
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                out.push_back(std::stoi(line));
        return out;
    };
    // Waits up to about 30 seconds, which leaves room for the pause before a start again. On a
    // timeout it returns what there is, and the size check at the caller reports it.
    auto wait_pids = [&](size_t n) {
        for (int i = 0; i < 1500 && pids().size() < n; ++i)
            usleep(20000);
        return pids();
    };
    ASSERT_EQ(ui_program_start("touchdeck"), 0);
    std::vector<pid_t> seen = wait_pids(1);
    ASSERT_EQ(seen.size(), 1u);
    kill(seen[0], SIGKILL); // a crash
    seen = wait_pids(2);
    ASSERT_EQ(seen.size(), 2u) << "started again";
    EXPECT_NE(seen[1], seen[0]);
    EXPECT_EQ(kill(seen[1], 0), 0);
    ui_programs_stop();
    EXPECT_NE(kill(seen[1], 0), 0) << "ended and reaped";
    EXPECT_EQ(pids().size(), 2u) << "not started again once vidcore ended it";

    std::ifstream log(root.path() + "/tmp/commands.log");
    std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    // Two for the whole run of a start, a start again and a stop, so not each of the three records
    // one.
    size_t killalls = 0;
    for (size_t at = all.find("killall -9 touchdeck"); at != std::string::npos;
         at = all.find("killall -9 touchdeck", at + 1))
        ++killalls;
    EXPECT_EQ(killalls, 2u) << all;
}

// On a host run the recorded "killall -9 NAME" kills the program an
// earlier run started and left running (vidcore killed before its release)
// by the pid and start time kept in <root>/tmp, before the new one starts;
// a kept pid that now names another program, or the same program of
// another start, is left alone.
TEST(UiProgram, TheProgramAnEarlierRunLeftIsEndedByItsKeptPid) {
    FrameworkRoot root;
    const std::string apps = root.path() + "/mnt/apps/";
    // The program is a sleep that has the program's name, as the launchers
    // exec the program itself.
    const std::string bin = root.path() + "/bin";
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    {
        std::ifstream from("/bin/sleep", std::ios::binary);
        std::ofstream to(bin + "/touchdeck", std::ios::binary);
        to << from.rdbuf();
    }
    // The copy made through a stream has no execute permission, and without it neither the
    // launcher nor run() could exec it.
    chmod((bin + "/touchdeck").c_str(), 0755);
    {
        std::ofstream f(apps + "touchdeck");
        f << "#!/bin/sh\nexec " << bin << "/touchdeck 60\n";
    }
    chmod((apps + "touchdeck").c_str(), 0755);
    // The child shares the test's memory image, so if exec fails it leaves by _exit, which skips
    // the exit handlers and buffered output of the test program. The argument pointers borrow from
    // argv and need the closing null that execv looks for.
    auto run = [](const std::vector<std::string> &argv) {
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<char *> args;
            for (const auto &a : argv)
                args.push_back(const_cast<char *>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        return pid;
    };
    // Gives field 22 of /proc/PID/stat, the start time. The name in field 2 may hold spaces and
    // brackets, so reading begins after the last ')' at field 3; the loop skips fields 3 to 21.
    // The process must exist: for an empty line substr would throw.
    auto start_time = [](pid_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(in, line);
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        std::string field;
        for (int i = 3; i < 22; ++i)
            rest >> field;
        unsigned long long t = 0;
        rest >> t;
        return t;
    };
    // Writes the pid and start time as an earlier run would have left them. The temporary stream
    // closes at the end of the statement, so the file is complete before the next start reads it.
    auto keep = [&](pid_t pid, unsigned long long start) {
        std::ofstream(root.path() + "/tmp/ui_program_touchdeck.pid") << pid << " " << start << "\n";
    };
    // Ended within the time a start takes: reaped as killed.
    auto killed = [](pid_t pid) {
        // The processes are children of the test, so waitpid gives the way they ended. Only
        // SIGKILL counts; a sleep that ran out would not. The wait is at most about 5 seconds, far
        // below the 60 of the sleep.
        int status = 0;
        for (int i = 0; i < 250; ++i) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            usleep(20000);
        }
        return false;
    };
    // With WNOHANG, 0 means a child that has not ended. If it had ended, this call would reap it
    // and return its pid.
    auto runs = [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; };

    // Another program under the pid kept, and the program under it with
    // another start time: both are left alone.
    const pid_t other = run({"/bin/sleep", "60"});
    const pid_t later = run({bin + "/touchdeck", "60"});
    // Gives the children time to exec; until then they would still show the name of the test
    // program.
    usleep(100000);
    // The start time is the right one here, so the name alone tells that this is another program.
    // For "later" it is the reverse: the name fits and the start time is off by one.
    keep(other, start_time(other));
    ASSERT_EQ(ui_program_start("touchdeck"), 0);
    ui_programs_stop();
    keep(later, start_time(later) + 1);
    ASSERT_EQ(ui_program_start("touchdeck"), 0);
    ui_programs_stop();
    EXPECT_TRUE(runs(other));
    EXPECT_TRUE(runs(later));
    kill(other, SIGKILL);
    kill(later, SIGKILL);
    waitpid(other, nullptr, 0);
    waitpid(later, nullptr, 0);

    // The program an earlier start left, still the launcher's shell or
    // already the program: ended before the new one starts.
    for (const std::vector<std::string> &earlier_argv :
         {std::vector<std::string>{apps + "touchdeck"}, std::vector<std::string>{bin + "/touchdeck", "60"}}) {
        const pid_t earlier = run(earlier_argv);
        usleep(100000);
        keep(earlier, start_time(earlier));
        ASSERT_EQ(ui_program_start("touchdeck"), 0);
        // Checked before ui_programs_stop(), so the end must have come from the start and not from
        // the stop.
        EXPECT_TRUE(killed(earlier)) << earlier_argv[0];
        ui_programs_stop();
    }
}

// The pause before a start again: a few seconds, and no more than a few
// starts again within any minute.
TEST(UiProgram, RestartPauseAndLimit) {
    // Times in milliseconds, oldest start first. With starts at 0, 10000 and 20000 the minute of
    // the first ends at 60000: at 25000 the wait is 60000 - 25000 = 35000. At 58000 just 2000 are
    // left, less than the pause, so the pause holds. At 61000 the first start no longer counts.
    const struct {
        std::deque<int64_t> starts;
        int64_t now, delay;
    } cases[] = {
        {{}, 1000, kUiRestartPauseMs},
        {{0, 10000}, 20000, kUiRestartPauseMs},
        {{0, 10000, 20000}, 25000, 35000},          // the third within the minute: until it ends
        {{0, 10000, 20000}, 58000, kUiRestartPauseMs}, // the minute ends within the pause
        {{0, 10000, 20000}, 61000, kUiRestartPauseMs},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ui_restart_delay_ms(c.starts, c.now), c.delay) << c.now;
}

TEST_F(OsdApi, MenuRotationFollowsTheSensorWhileModeFourIsSelected) {
    start();
    ASSERT_EQ(panel_system_init(*fw), 0);
    fw->gforce_enable = 1;
    // Plays one round of the monitor. The parameters are read in full before two fields are
    // changed and written back, so nothing else in them is altered. Other posts of the hooks are
    // filtered out, as only the rotation is of interest.
    auto round = [&](int mode, int orientation) {
        GlobalParams gp;
        global_params_get(&gp);
        gp.display_rotation.menu_revolve_mode = mode;
        gp.display_rotation.orientation = orientation;
        global_params_set(&gp, GP_DISPLAY_ROTATION);
        g_posts.clear();
        for (auto &hook : runtime_monitor_hooks())
            hook(*fw);
        std::vector<int> sent;
        for (const Json &p : g_posts)
            if (p["opt"] == "set_menu_revolve")
                sent.push_back(p["data"]["menu_revolve"]);
        return sent;
    };
    // The sensor's orientation is translated, not passed on: 3 is sent as 2, 2 as 0 and 1 as 1. It
    // is sent when it changes or when mode 4 has just been selected, not in every round.
    EXPECT_EQ(round(4, 3), std::vector<int>{2}) << "just selected";
    EXPECT_EQ(round(4, 3), std::vector<int>{}) << "unchanged";
    EXPECT_EQ(round(4, 2), std::vector<int>{0});
    EXPECT_EQ(round(4, 1), std::vector<int>{1});
    EXPECT_EQ(round(1, 0), std::vector<int>{}) << "another mode: the sensor is not followed";
    // Rotation 1 was also the last one sent, so this post appears only if leaving mode 4 makes the
    // hook forget what it sent.
    EXPECT_EQ(round(4, 1), std::vector<int>{1}) << "selected again";
    fw->gforce_enable = 0;
    // Orientation 0 differs from the last round, so with the sensor enabled a change would be due;
    // the disabled sensor alone keeps it quiet.
    EXPECT_EQ(round(4, 0), std::vector<int>{});
    panel_system_release(*fw);
    ASSERT_EQ(osd_init(), 0); // for the fixture's own stop
}

} // namespace
