#include "routes.h"

#include "api_entry.h"
#include "dashboard.h"
#include "framework.h"
#include "global_params.h"
#include "http_server.h"
#include "message.h"
#include "product_config.h"

#include "../board/board.h"
#include "../controller/controller.h"
#include "../live/live.h"
#include "../media/media.h"
#include "../panel/panel.h"
#include "../photo/photo.h"
#include "../player/player.h"
#include "../ptz/ptz.h"
#include "../ptz/ptzctrl_settings.h"
#include "../record/record.h"
#include "../record/storage.h"
#include "../system/system.h"
#include "../visca/visca.h"

#include <map>

namespace {

// Network settings belong to the device's web service, which answers
// /network itself; a message for them is left unanswered (the reply stays
// as it came).
int answered_by_web_service(Framework &, const std::string &, Json &) { return 0; }

// The bluetooth service answers /bluetooth; the reply is its text, as it
// came.
bool bluetooth_getinfo_text(Framework &fw, const std::string &body, std::string &text) {
    bluetooth_entry(fw, "getinfo", body, text);
    return true;
}
bool bluetooth_setinfo_text(Framework &fw, const std::string &body, std::string &text) {
    bluetooth_entry(fw, "setinfo", body, text);
    return true;
}

// Tells the user-interface program the menu rotation and the prompt mode
// once the API is bound, so that what it asks next is answered.
void notify_gui_of_start(Framework &fw) {
    Json osd = fw.get_osd_setup();
    Json sys = fw.get_system_setup();
    auto pick = [](const Json &a, const Json &b, const char *key) -> const Json * {
        if (a.contains(key))
            return &a[key];
        if (b.contains(key))
            return &b[key];
        return nullptr;
    };
    int menu_revolve = 0;
    if (const Json *m = pick(osd, sys, "menu_revolve_mode"))
        if (m->is_object() && m->value("selected_id", Json()).is_number_integer())
            menu_revolve = m->value("selected_id", 0);
    int prompt = 1;
    if (const Json *p = pick(osd, sys, "Prompt Mode"))
        if (p->is_number_integer())
            prompt = p->get<int>();
    GlobalParams gp;
    global_params_get(&gp);
    gp.display_rotation.menu_revolve_mode = menu_revolve;
    global_params_set(&gp, GP_DISPLAY_ROTATION);
    lcd_revolve_mode_publish(sys);
    ui_program_api_ready();
    // The rotation and prompt messages are the cameras' menu program's; the
    // rugged camera only shows its address, a little later.
    const int product = fw.get_product_id();
    if (product == 5)
        gui_show_ip_later();
    else if (is_camera_product(product))
        gui_init_notify(fw, menu_revolve, prompt);
}

void show_api_ready(Framework &) { PanelLED_ready_indicate(); }

bool same(const char *a, const std::string &b) { return a && b == a; }

// A row whose path refuses an option it does not serve with a JSON typed
// 400, as the clients of /ptzctrl, /ctrl_list and /keyboard expect.
ApiRoute json_refusal(ApiRoute row) {
    row.refusal_type = "application/json";
    return row;
}

} // namespace

const std::vector<ApiRoute> &api_routes() {
    // HTTP path, message path, option / group, handler; a row that only
    // messages reach names the message path first, an upload entry its
    // path alone.
    static const std::vector<ApiRoute> table = {
        {"/test", nullptr, "getinfo", test_module_entry},
        {"/test", nullptr, "setinfo", test_module_entry},
        {"/ptz", "ptz", "getinfo", ptz_module_getinfo},
        {"/ptz", "ptz", "setinfo", ptz_module_setup},
        {"/ptz", "ptz", "control", ptz_module_control},
        {"/external", "external", "getinfo", external_module_entry},
        {"/video", "video", "getinfo", video_module_getinfo, video_module_getinfo_text},
        {"/video", "video", "setinfo", video_module_setup},
        {"/camera", "camera", "getinfo", camera_module_getinfo},
        {"/camera", "camera", "setinfo", camera_module_setup},
        {"/audio", "audio", "getinfo", audio_module_getinfo},
        {"/audio", "audio", "setinfo", audio_module_setup},
        {"/stream", "stream", "getinfo", stream_module_getinfo},
        {"/stream", "stream", "setinfo", stream_module_setup},
        {"/system", "system", "getinfo", system_getinfo, system_getinfo_text},
        {"/system", "system", "setinfo", system_setup},
        {"/snapshot", nullptr, "getinfo", snapshot_getinfo},
        {"/snapshot", nullptr, "setinfo", snapshot_setup},
        {"/snapshot", "snap", "takephoto", takephoto},
        {"/storage", "storage", "getinfo", storage_module_getinfo},
        {"/storage", "storage", "setinfo", storage_module_setinfo},
        {"/record", "record", "getinfo", record_getinfo},
        {"/record", "record", "setinfo", record_setup},
        // Every other group of a record message reaches the record API too.
        {nullptr, "record", nullptr, record_setup},
        {"/streamplay", "streamplay", "getinfo", streamplay_module_getinfo},
        {"/streamplay", "streamplay", "setinfo", streamplay_module_setup},
        {"/osd", "osd", "getinfo", osd_module_getinfo},
        {"/osd", "osd", "setinfo", osd_module_setup},
        {"/patient", nullptr, "getinfo", patient_getinfo},
        {"/patient", nullptr, "setinfo", patient_setup},
        {"/mediaplayer", "mediaplayer", "getinfo", mediaplayer_module_getinfo},
        {"/mediaplayer", "mediaplayer", "setinfo", mediaplayer_module_setup},
        {"/print", nullptr, "getinfo", print_getinfo},
        {"/print", nullptr, "setinfo", print_setup},
        {"/dashboard", "dashboard", "getinfo", dashboard_summary_getinfo},
        {nullptr, "network", "getinfo", answered_by_web_service},
        {nullptr, "network", "setinfo", answered_by_web_service},
        {"visca", "getinfo", visca_module_getinfo},
        {"ptz_ctrl", "transmit", ptzctrl_module_transmit},
        {"/file", file_http_request, file_upload_sink},
        json_refusal({"/ctrl_list", nullptr, "getinfo", ctrl_list_module_getinfo, ctrl_list_getinfo_text}),
        json_refusal({"/ctrl_list", nullptr, "setinfo", ctrl_list_module_setup}),
        json_refusal({"/keyboard", nullptr, "getinfo", ptzkeyboard_module_getinfo}),
        json_refusal({"/keyboard", nullptr, "setinfo", ptzkeyboard_module_setinfo, ptzkeyboard_module_setinfo_text}),
        json_refusal({"/ptzctrl", nullptr, "getinfo", ptzctrl_module_getinfo}),
        json_refusal({"/ptzctrl", nullptr, "setinfo", ptzctrl_module_setinfo}),
        json_refusal({"/ptzctrl", nullptr, "transmit", ptzctrl_module_transmit}),
        {"/bluetooth", nullptr, "getinfo", nullptr, bluetooth_getinfo_text},
        {"/bluetooth", nullptr, "setinfo", nullptr, bluetooth_setinfo_text},
    };
    return table;
}

const ApiRoute *api_message_route(const std::string &path, const std::string &group) {
    const ApiRoute *every_group = nullptr;
    for (const ApiRoute &r : api_routes()) {
        if (!same(r.message, path))
            continue;
        if (!r.option)
            every_group = &r;
        else if (group == r.option)
            return &r;
    }
    return every_group;
}

void api_routes_install() {
    HttpApi api;
    std::map<std::string, size_t> at; // a path's place in api.routes
    for (const ApiRoute &r : api_routes()) {
        if (!r.http || !(r.upload || (r.option && (r.entry || r.text))))
            continue;
        auto it = at.find(r.http);
        if (it == at.end()) {
            it = at.emplace(r.http, api.routes.size()).first;
            api.routes.emplace_back();
            api.routes.back().path = r.http;
        }
        HttpRoute &route = api.routes[it->second];
        if (r.upload) {
            route.upload = r.upload;
            route.sink = r.sink;
        } else if (r.entry)
            route.options.emplace(r.option, r.entry);
        if (r.text && r.option)
            route.text.emplace(r.option, r.text);
        if (r.refusal_type)
            route.refusal_type = r.refusal_type;
    }
    api.local.emplace_back("/local", local_ipc_handler);
    api.bound = notify_gui_of_start;
    api.ready = show_api_ready;
    http_server_set_api(std::move(api));
}
