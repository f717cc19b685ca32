// The notifications vidcore posts to the user-interface program's /osd
// route: fire and forget, each its own request; only the interface flag
// reads an answer.
#define LOG_SOURCE_NAME "osd_gui.cpp"

#include "gui_peers.h"
#include "panel.h"

#include "../system/queries/queries.h"
#include "framework.h"
#include "global_params.h"
#include "log.h"

#include <atomic>

namespace {

// Goes from 0 to 1 in start_http and is not set back here; atomic, so ui_get_http_started can read
// it from another thread without a lock.
std::atomic<int> g_http_started{0};

// Builds the envelope shared by the notices, for example
// {"group":"osd","opt":"show_ip","data":{...}}. With a null data the "data" key is left out
// altogether, not sent as null. The reply is dropped and the result is 0 whatever came back, so a
// caller can't tell from it whether the notice arrived.
int post(const char *group, const char *opt, const Json *data = nullptr) {
    Json req{{"group", group}, {"opt", opt}};
    if (data)
        req["data"] = *data;
    Json reply;
    gui_seams().http_osd_comm(1, req, reply);
    return 0;
}

int post_osd(const char *opt, const Json &data) { return post("osd", opt, &data); }

} // namespace

// Built on the first call, so the table is ready even for code that runs during static
// initialisation.
SeamTable<GuiSeams> &gui_peer_table() {
    static SeamTable<GuiSeams> t(GuiSeams{http_osd_comm, http_lcd_comm});
    return t;
}

// An answer without data.Interface_flag, an empty reply included, counts as 0; callers can't tell
// that from a flag that really is 0.
int get_Interface_flag() {
    Json reply;
    gui_seams().http_osd_comm(0, Json{{"group", "osd"}, {"opt", "get_Interface_flag"}}, reply);
    if (!reply.is_object() || !reply.contains("data") || !reply["data"].is_object() ||
        !reply["data"].contains("Interface_flag"))
        return 0;
    const Json &flag = reply["data"]["Interface_flag"];
    if (flag.is_boolean())
        return flag.get<bool>() ? 1 : 0;
    // The fraction is cut off, not rounded: 1.9 gives 1 and 0.9 gives 0.
    if (flag.is_number_float())
        return static_cast<int>(flag.get<double>());
    return flag.get<int>(); // anything else: the caller answers the type error
}

// Several keys may share one code: 1, 50, 125, 353 and 580 all send 0x4443. The code travels as a
// plain JSON number, so key 103 posts 17413 (0x4405). A key not listed returns -1 and posts
// nothing.
int set_cur_key(int key, int remote_control_type) {
    int code;
    switch (key) {
    case 1:
    case 50:
    case 125:
    case 353:
    case 580:
        code = 0x4443;
        break;
    case 96:
        code = 0x4409;
        break;
    case 103:
        code = 0x4405;
        break;
    case 105:
        code = 0x4408;
        break;
    case 106:
        code = 0x440A;
        break;
    case 108:
        code = 0x440D;
        break;
    case 158:
        code = 0x4450;
        break;
    default:
        return -1;
    }
    return post_osd("set_cur_key", Json{{"cur_key", code}, {"Remote_control_type", remote_control_type}});
}

int show_ip() { return post_osd("show_ip", Json{{"show_flag", 1}, {"show_duration", 10}}); }

int show_fn_mode(int fn_mode) {
    return post_osd("show_fn_mode", Json{{"fn_mode", fn_mode}, {"show_flag", 1}, {"show_duration", 3}});
}

int show_warning(int warning_type) {
    return post_osd("show_warning", Json{{"warning_type", warning_type}, {"show_flag", 1}, {"show_duration", 3}});
}

// All four are plain ints and the flag and duration come first, so swapped arguments still
// compile.
int show_operate(int show_flag, int show_duration, int operate_type, int add_sub_mode) {
    return post_osd("show_operate", Json{{"operate_type", operate_type},
                                         {"add_sub_mode", add_sub_mode},
                                         {"show_flag", show_flag},
                                         {"show_duration", show_duration}});
}

int close_show_operate() { return post("osd", "close_show_operate"); }
int set_prompt_mode(int mode) { return post_osd("set_prompt_mode", Json{{"Prompt Mode", mode}}); }
int set_menu_revolve(int revolve) { return post_osd("set_menu_revolve", Json{{"menu_revolve", revolve}}); }
int set_osd_close() { return post("osd", "set_osd_close"); }
int set_gui_close() { return post("osd", "set_gui_close"); }

int start_http(int vo_mode) {
    Json data{{"vo_mode", vo_mode}};
    post("gui", "start_http", &data);
    // Set after the post returns, whatever the answer was.
    g_http_started = 1;
    return 0;
}

int vo_mode_change(int vo_mode) {
    Json data{{"vo_mode", vo_mode}};
    return post("gui", "vo_mode_change", &data);
}

int notify_ui_dev_init_info(const Json &info) { return post("gui", "notify_ui_dev_init_info", &info); }

int ui_get_http_started() { return g_http_started; }

int gui_init_notify(Framework &fw, int menu_revolve, int prompt_mode) {
    show_ip();
    // Mode 4 has no fixed rotation to send: menu_revolve_follow posts it from the orientation
    // instead.
    if (menu_revolve != 4) {
        set_menu_revolve(menu_revolve);
        const int pid = fw.get_product_id();
        if (pid == 3 || pid == 12 || pid == 17 || pid == 18)
            ui_set_menu_revolve_mode(menu_revolve);
    }
    set_prompt_mode(prompt_mode);
    return 0;
}
