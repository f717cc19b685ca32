// The front-panel menu's edit mode and its actions: key sequences through
// oed130_handle_key, the requests they make of the daemon's entries (a
// recording dispatcher in their place) and of the web service (a recording
// peer on a free loopback port behind the local HTTP client), and what the
// panel shows after them.
#include "oed130_server.h"
#include "oled_fixture.h"
#include "oled_menu_fixture.h"
#include "panel.h"

#include "framework.h"
#include "global_params.h"
#include "message_hook.h"

#include "../../system/queries/queries.h"
#include "gui_recorder.h"
#include "ports.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

using namespace oled_test;

namespace {

// The entries' side: every request kept, answered by the test's rule.
struct Entries {
    static std::mutex mu;
    static std::vector<Json> seen;
    static Json (*answer)(const Json &request);
    static int dispatch(Framework &, const std::string &text, Json &reply) {
        const Json req = Json::parse(text);
        Json (*rule)(const Json &);
        {
            std::lock_guard<std::mutex> lk(mu);
            seen.push_back(req);
            rule = answer;
        }
        reply = rule ? rule(req) : Json{{"rsp", "succeed"}};
        return 0;
    }
    // The requests of one opt (of one group without an opt).
    static std::vector<Json> of(const std::string &name) {
        std::lock_guard<std::mutex> lk(mu);
        std::vector<Json> out;
        for (const Json &r : seen)
            if (r.value("opt", r.value("group", "")) == name)
                out.push_back(r);
        return out;
    }
};
std::mutex Entries::mu;
std::vector<Json> Entries::seen;
Json (*Entries::answer)(const Json &) = nullptr;

const Json kTask = {{"index", "0"},
                    {"enable", 0},
                    {"record_format", 0},
                    {"limit_type", 0},
                    {"size_limit", 0},
                    {"time_limit", 0},
                    {"record_loop_mode", 0},
                    {"storageInfo", {{"index", 1}, {"status", 1}, {"name", "TF"}}}};

Json one_task(int) { return Json::array({kTask}); }

Json succeed_with_tasks(const Json &req) {
    if (req.value("opt", "") == "get_task_list")
        return {{"rsp", "succeed"}, {"data", Json::array({kTask})}};
    return {{"rsp", "succeed"}};
}

class OledApply : public OledMenu {
  protected:
    void SetUp() override {
        OledMenu::SetUp();
        {
            std::lock_guard<std::mutex> lk(Entries::mu);
            Entries::seen.clear();
            Entries::answer = succeed_with_tasks;
        }
        message_dispatcher_install(&Entries::dispatch);
        lcd_hooks_table().live().Record_get_status_json = one_task;
        web_port = e2e::free_port();
        ASSERT_TRUE(web.start({web_port}, {"/network", "/system", "/streamplay"}));
        set_local_http_port(web_port);
    }
    void TearDown() override {
        OledMenu::TearDown();
        message_dispatcher_install(nullptr);
        lcd_hooks_table().reset();
        web.stop();
    }
    static void keys(std::initializer_list<int> codes) {
        for (int k : codes)
            oed130_handle_key(k);
    }
    static void press(int key, int times) {
        for (int i = 0; i < times; ++i)
            oed130_handle_key(key);
    }
    // From anywhere to item `item` of the page behind main item `main_item`.
    static void open(int main_item, int item) {
        keys({306, 108});
        press(103, main_item);
        oed130_handle_key(108);
        press(103, item);
    }
    static Oed130Server &server() { return oed130_server(); }
    template <typename Fn> static auto locked(Fn fn) {
        std::lock_guard<std::recursive_mutex> lk(server().mutex);
        return fn(server());
    }
    // A list or confirm page row: its label from column 3, its value
    // ending 10 columns from the right (read from column 6, the mark cell
    // dropped).
    static std::string label(int r) { return row_text(shown(), r, 3); }
    static bool value_ends(int r, const std::string &want) {
        std::string got = row_text(shown(), r, 6);
        if (!got.empty() && got.back() == '?')
            got.pop_back();
        return got.size() >= want.size() && got.compare(got.size() - want.size(), want.size(), want) == 0;
    }
    std::vector<Json> web_bodies() const {
        std::vector<Json> out;
        for (const auto &r : web.requests())
            out.push_back(Json::parse(r.body, nullptr, false));
        return out;
    }

    e2e::GuiRecorder web;
    int web_port = 0;
};

// Edit, step, confirm: the request each page sends.
TEST_F(OledApply, ConfirmSendsTheEditedSetting) {
    struct Case {
        const char *what;
        int main_item, item;
        int key, presses; // the edit steps
        const char *opt;  // the request's opt (or its group)
        std::function<void(const Json &)> check;
    } cases[] = {
        {"limit choice 3", 1, 3, 103, 2, "set_task_info",
         [](const Json &r) {
             EXPECT_EQ(r["data"]["limit_type"], 1);
             EXPECT_EQ(r["data"]["time_limit"], 2);
             EXPECT_EQ(r["data"]["size_limit"], 0);
             EXPECT_EQ(r["data"]["index"], "0"); // the rest of the task as it was
         }},
        {"limit choice 6", 1, 3, 103, 5, "set_task_info",
         [](const Json &r) {
             EXPECT_EQ(r["data"]["limit_type"], 0);
             EXPECT_EQ(r["data"]["size_limit"], 2);
             EXPECT_EQ(r["data"]["time_limit"], 0);
         }},
        {"limit choice 0", 1, 3, 105, 1, "set_task_info", [](const Json &r) { EXPECT_EQ(r["data"]["limit_type"], 2); }},
        {"audio source 0", 3, 0, 105, 1, "audio",
         [](const Json &r) {
             EXPECT_EQ(r["audio"]["ai_type"]["selected_id"], 2);
             EXPECT_EQ(r["audio"]["sample_rate"]["selected_id"], 4);
             EXPECT_EQ(r["audio"]["volume"], 80); // the whole document goes
         }},
        {"resolution", 2, 5, 103, 1, "venc",
         [](const Json &r) {
             ASSERT_TRUE(r["venc"].is_array());
             const Json &e = r["venc"][0];
             EXPECT_NE(std::make_pair(e["width"].get<int>(), e["height"].get<int>()), std::make_pair(1280, 720));
             EXPECT_EQ(e["bitrate"], 4000000);
         }},
        {"bitrate", 2, 1, 103, 1, "venc",
         [](const Json &r) {
             const Json &e = r["venc"][0];
             EXPECT_NE(e["bitrate"], 4000000);
             EXPECT_EQ(e["width"], 1280);
         }},
        {"work mode", 7, 1, 103, 1, "change_workmode",
         [](const Json &r) { EXPECT_EQ(r["data"], Json({{"workmode_id", 1}})); }},
        {"tally 4", 7, 2, 103, 4, "set_tally_led_info",
         [](const Json &r) { EXPECT_EQ(r["data"], Json({{"mode_id", 2}, {"color_id", 0}})); }},
        {"tally 1", 7, 2, 103, 1, "set_tally_led_info",
         [](const Json &r) { EXPECT_EQ(r["data"], Json({{"mode_id", 1}, {"color_id", 1}})); }},
        // 80 shows 90; the brightness steps up with the left key.
        {"brightness 100", 7, 3, 105, 10, "set_lcd_info",
         [](const Json &r) { EXPECT_EQ(r["data"], Json({{"lcd_bright", 90}})); }},
        {"status page fixed", 7, 4, 105, 1, "set_lcd_info",
         [](const Json &r) { EXPECT_EQ(r["data"], Json({{"lock_stat", 1}})); }},
    };
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard<std::mutex> lk(Entries::mu);
            Entries::seen.clear();
        }
        locked([](Oed130Server &s) {
            s.apply_menu_mode(0);
            return 0;
        });
        open(c.main_item, c.item);
        oed130_handle_key(108);
        ASSERT_TRUE(locked([](Oed130Server &s) { return s.editing; }));
        press(c.key, c.presses);
        oed130_handle_key(108);
        EXPECT_FALSE(locked([](Oed130Server &s) { return s.editing; }));
        const std::vector<Json> sent = Entries::of(c.opt);
        ASSERT_EQ(sent.size(), 1u);
        c.check(sent[0]);
    }
}

// The edited value shows on its row as it steps; back ends the edit
// without a request and shows the stored value again.
TEST_F(OledApply, EditShowsTheValueAndBackDropsIt) {
    start();
    open(7, 3); // System, brightness
    EXPECT_TRUE(value_ends(3, " 90"));
    oed130_handle_key(108);
    press(105, 3);
    EXPECT_TRUE(value_ends(3, " 93"));
    oed130_handle_key(106);
    EXPECT_TRUE(value_ends(3, " 90"));
    EXPECT_EQ(state().page, 10);
    oed130_handle_key(106);
    EXPECT_EQ(state().page, 1);
    EXPECT_EQ(state().selected_item, 7);
    // Confirm with the value unchanged sends nothing either.
    oed130_handle_key(108);
    press(103, 3);
    keys({108, 108});
    EXPECT_TRUE(Entries::of("set_lcd_info").empty());
}

// The overlay switch names the layout's own id, not its position, so it
// switches the right one after an earlier layout was deleted.
TEST_F(OledApply, OverlaySwitchNamesTheLayoutsId) {
    start([](Framework &fw) {
        ConfigDocument &d = fw.document(DOC_OSD);
        std::lock_guard<std::recursive_mutex> lk(d.guard);
        d.doc["osd_layout"] = Json::array({{{"id", 1}, {"name", "second"}, {"switch", 0}}});
    });
    open(5, 0);
    EXPECT_EQ(row_text(shown(), 0, 3).substr(0, 6), "second");
    keys({108, 103, 108});
    const std::vector<Json> sent = Entries::of("set_layout_switch");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["data"], Json({{"id", 1}, {"switch", 1}}));
}

// A refused request shows its status text for a second, then the page.
TEST_F(OledApply, RefusalShowsItsCodeTextThenThePage) {
    Entries::answer = [](const Json &) { return Json{{"rsp", "failed"}, {"status", "140005"}}; };
    start();
    open(7, 3);
    keys({108, 105, 108});
    EXPECT_EQ(state().page, 14);
    EXPECT_EQ(row(0), "Camera busy");
    oed130_handle_key(306); // ignored on the message page
    step_ms(1000);
    EXPECT_EQ(state().page, 10);
    EXPECT_EQ(state().selected_item, 3);
    EXPECT_TRUE(value_ends(3, " 90")); // the stored value is back
    // Without a text for the code: the generic failure text.
    Entries::answer = [](const Json &) { return Json{{"rsp", "failed"}, {"status", "999"}}; };
    keys({108, 105, 108});
    EXPECT_EQ(row(0), "Failed");
}

// The format question from a storage row: "No" returns, "Yes" formats the
// storage with the chosen type and returns to the record page.
TEST_F(OledApply, FormatAsksThenFormatsTheChosenStorage) {
    start();
    open(1, 5);
    locked([](Oed130Server &s) {
        std::snprintf(s.data.storage2_usage, sizeof s.data.storage2_usage, "1G/8G");
        return 0;
    });
    oed130_handle_key(108);
    ASSERT_EQ(state().page, 12);
    keys({103, 108}); // exFAT, the storage's type 1
    ASSERT_EQ(state().page, 13);
    EXPECT_EQ(label(0), "Format storage?");
    EXPECT_EQ(label(3).substr(0, 3), "No<");
    EXPECT_TRUE(value_ends(3, "Yes"));
    // The choice row drawn again after a key ends at the right edge.
    oed130_handle_key(103);
    EXPECT_EQ(label(3).substr(0, 3), "No ");
    const std::string r3 = row_text(shown(), 3, 0);
    EXPECT_EQ(r3.substr(r3.size() - 4), "Yes<");
    oed130_handle_key(108);
    const std::vector<Json> sent = Entries::of("storage_formatting");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["data"], Json({{"storage_id", 0}, {"format_type", 1}}));
    EXPECT_EQ(state().page, 2);
    EXPECT_EQ(state().selected_item, 5);
}

// DHCP: the question first; "No" keeps it, "Yes" sends the LAN settings
// with the new switch and the net page comes back.
TEST_F(OledApply, DhcpChangeAsksThenSendsTheLanSettings) {
    start();
    open(6, 0);
    const int was = locked([](Oed130Server &s) { return s.data.dhcp_switch; });
    keys({108, 103, 108});
    ASSERT_EQ(state().page, 13);
    EXPECT_EQ(label(0), "Restart device?");
    oed130_handle_key(108); // "No"
    EXPECT_EQ(state().page, 9);
    EXPECT_TRUE(web.requests().empty());
    keys({108, 103, 108, 103, 108});
    const std::vector<Json> bodies = web_bodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]["opt"], "set_lan_info");
    EXPECT_EQ(web.requests()[0].path, "/network");
    EXPECT_EQ(bodies[0]["data"]["ip_dhcp_switch"], 1 - was);
    EXPECT_EQ(bodies[0]["data"]["ip"], "192.168.1.6");
    EXPECT_EQ(state().page, 9);
    oed130_handle_key(106);
    EXPECT_EQ(state().page, 1);
}

// Reboot and reset: sent to the web service, then the panel takes no key
// until the device restarts.
TEST_F(OledApply, RebootAndResetBlockThePanel) {
    struct Case {
        int item;
        const char *first_row, *opt;
    } cases[] = {{5, "Restart device?", "set_reboot_info"}, {6, "Factory reset?", "set_reset_info"}};
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opt);
        web.clear();
        locked([](Oed130Server &s) { return s.busy = 0; });
        open(7, c.item);
        oed130_handle_key(108);
        EXPECT_EQ(label(0), c.first_row);
        keys({103, 108});
        const std::vector<Json> bodies = web_bodies();
        ASSERT_EQ(bodies.size(), 1u);
        EXPECT_EQ(bodies[0]["opt"], c.opt);
        EXPECT_EQ(web.requests()[0].path, "/system");
        keys({106, 306, 108});
        EXPECT_EQ(state().page, 13);
    }
    // A refused reboot returns to the system page with the failure.
    web.clear();
    locked([](Oed130Server &s) { return s.busy = 0; });
    web.answer(e2e::GuiRecorder::Answer::kGarbage);
    open(7, 5);
    keys({108, 103, 108});
    EXPECT_EQ(state().page, 14);
    step_ms(1000);
    EXPECT_EQ(state().page, 10);
    EXPECT_FALSE(locked([](Oed130Server &s) { return s.busy; }));
}

// Decoder sources that cannot start say why and send nothing; the SRT
// server's switch sends its two requests, server first.
TEST_F(OledApply, DecodeSources) {
    GlobalParams gp;
    start([&](Framework &) {
        global_params_get(&gp);
        gp.work_mode = 1;
        global_params_set(&gp, 3);
    });
    ASSERT_EQ(locked([](Oed130Server &s) { return s.menu_mode; }), 1);
    auto set_sources = [] {
        locked([](Oed130Server &s) {
            s.data.source_count = 3;
            s.data.source_types[0] = 1;
            s.data.source_types[1] = 4;
            s.data.source_types[2] = 3;
            s.data.source_index = 0;
            s.data.play_list.clear();
            s.data.play_count = 0;
            s.data.uvc_ready = 0;
            s.data.uvc_id = -1;
            return 0;
        });
    };
    struct Case {
        int presses;
        const char *says;
    } cases[] = {{1, "No stream to play"}, {2, "No UVC camera"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.says);
        open(0, 2);
        set_sources();
        oed130_handle_key(108);
        press(103, c.presses);
        oed130_handle_key(108);
        EXPECT_EQ(state().page, 14);
        const std::string more = row(1);
        EXPECT_EQ(row(0) + (more.empty() ? "" : " " + more), c.says); // wrapped at a blank
        step_ms(1000);
    }
    EXPECT_TRUE(web.requests().empty());
    EXPECT_TRUE(Entries::of("uvc_open").empty());

    open(0, 1);
    locked([](Oed130Server &s) { return s.data.srt_server_switch = 0; });
    keys({108, 103});
    // The switch waits for the SRT source on the board clock.
    on_board_time([] { oed130_handle_key(108); });
    const std::vector<Json> bodies = web_bodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0]["opt"], "server_switch");
    EXPECT_EQ(bodies[1]["opt"], "play_switch");
    EXPECT_EQ(bodies[1]["data"], Json({{"play_switch", 1}}));
    gp.work_mode = 0;
    global_params_set(&gp, 3);
}

// The held keys: record on the current task, publishing of every stream.
TEST_F(OledApply, HeldKeysToggleRecordAndPublish) {
    start([](Framework &fw) {
        ConfigDocument &d = fw.document(DOC_STREAM);
        std::lock_guard<std::recursive_mutex> lk(d.guard);
        d.doc["publish"] = Json::array({{{"index", 3}, {"switch", 0}, {"name", "a"}},
                                        {{"index", 5}, {"switch", 0}, {"name", "b"}}});
    });
    oed130_handle_key(305);
    std::vector<Json> sent = Entries::of("set_task_enable");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["data"], Json({{"index", "0"}, {"enable", 1}}));
    EXPECT_EQ(state().first_item, 4);
    EXPECT_EQ(locked([](Oed130Server &s) { return s.data.record_note; }), 0);
    // Publishing: one request per stream, all on or all off.
    const int streams = 2;
    oed130_handle_key(303);
    sent = Entries::of("update_publish_switch");
    ASSERT_EQ(int(sent.size()), streams);
    EXPECT_EQ(sent[0]["data"], Json({{"index", 3}, {"switch", 1}}));
    EXPECT_EQ(sent[1]["data"], Json({{"index", 5}, {"switch", 1}}));
    EXPECT_EQ(locked([](Oed130Server &s) { return s.data.stream_note; }), 0); // turned on
    // In decoder mode both keys do nothing.
    locked([](Oed130Server &s) { return s.data.decoder_mode = 1; });
    keys({305, 303});
    EXPECT_EQ(Entries::of("set_task_enable").size(), 1u);
    EXPECT_EQ(int(Entries::of("update_publish_switch").size()), streams);
}

// The access point goes to the web service; the net view is polled three
// times on the board clock for the new state, and the page comes back.
TEST_F(OledApply, AccessPointSwitchGoesToTheWebService) {
    start();
    open(6, 1);
    oed130_handle_key(108);
    const int was = locked([](Oed130Server &s) { return s.data.ap_switch; });
    oed130_handle_key(103);
    on_board_time([] { oed130_handle_key(108); });
    const std::vector<Json> bodies = web_bodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0], Json({{"group", "ap"}, {"opt", "ap_switch"}, {"data", {{"switch", 1 - was}}}}));
    EXPECT_EQ(web.requests()[0].path, "/network");
    EXPECT_EQ(state().page, 9);
    EXPECT_FALSE(locked([](Oed130Server &s) { return s.editing || s.busy; }));
}

// The confirm page's text: pieces at '|', blanks dropped, three rows at
// most, 16 bytes a row without cutting a character; a missing text.
TEST_F(OledApply, ConfirmPageText) {
    start();
    struct Case {
        const char *text;
        std::vector<std::string> rows;
    } cases[] = {
        {" one | \t |two|three|four", {"one", "two", "three"}},
        {"single", {"single"}},
        {"abcdefghijklmnopq", {"abcdefghijklmnop"}},
        {"abcdefghijklmno\xC3\xA9", {"abcdefghijklmno"}},
        {nullptr, {"Unknown message"}},
    };
    // Past the id an earlier question in this program left.
    int id = 0;
    locked([&](Oed130Server &s) {
        id = s.confirm.message_id + 1;
        return 0;
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(none)");
        locked([&](Oed130Server &s) {
            if (c.text)
                s.menu_text["t"] = c.text;
            else
                s.menu_text.erase("t");
            s.page = 13;
            s.confirm.choice = 1;
            EXPECT_EQ(s.update_message_page(++id, "t"), 0);
            EXPECT_EQ(s.confirm.choice, 0); // a new question starts at "No"
            EXPECT_EQ(s.confirm.row_count, int(c.rows.size()));
            for (size_t r = 0; r < c.rows.size() && r < 3; ++r)
                EXPECT_EQ(s.confirm.rows[r], c.rows[r]);
            s.confirm.choice = 1;
            s.update_message_page(id, "t");
            EXPECT_EQ(s.confirm.choice, 1); // the same one keeps it
            return 0;
        });
    }
    EXPECT_EQ(label(0), "Unknown message");
}

} // namespace
