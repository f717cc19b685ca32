// The one-second poll: ten steps towards vidcore (fewer once the output
// status is known and between the network steps), each storing its part of
// the poll document only when the reply holds the keys tested; the document
// goes to the window as compact JSON.
#include "http_communication.h"

#include "vidcore_request.h"

#include <QDebug>
#include <QTimer>

#include <cstring>
#include <initializer_list>

Http_com::Http_com(QObject *parent) : QThread(parent) {
    poll_timer = new QTimer(this);
    connect(poll_timer, &QTimer::timeout, this, &Http_com::Refresh_data);
    poll_timer->start(1000);
}

void Http_com::start_http_status(int flag) {
    poll_enabled.store(flag);
    qDebug() << "http com start time";
}

KbJson Http_com::request(char *path, const KbJson &body) {
    return kb::vidcore_request(http_port, path, body, kb::kPollReadTimeoutS);
}

namespace {

KbJson post(Http_com &h, const char *route, const char *group, const char *opt) {
    char path[128] = {};
    strncpy(path, route, sizeof path - 1);
    return h.request(path, {{"group", group}, {"opt", opt}});
}

bool empty_reply(const KbJson &r) { return r.is_null() || ((r.is_object() || r.is_array()) && r.empty()); }

// The reply's "data" when it is an object holding every key; null otherwise.
const KbJson *data_with(const KbJson &reply, std::initializer_list<const char *> keys) {
    if (!reply.is_object() || !reply.contains("data") || !reply["data"].is_object())
        return nullptr;
    const KbJson &data = reply["data"];
    for (const char *k : keys)
        if (!data.contains(k))
            return nullptr;
    return &data;
}

bool status_ok(const KbJson &reply) {
    return !empty_reply(reply) && reply.is_object() && reply.contains("status") && reply["status"] == "00000";
}

int as_int(const KbJson &v) {
    if (v.is_number())
        return v.get<int>();
    if (v.is_string()) {
        try {
            return std::stoi(v.get<std::string>());
        } catch (const std::exception &) {
        }
    }
    return 0;
}

} // namespace

void Http_com::Refresh_data() {
    if (poll_enabled.load() == 0)
        return;
    if (poll_doc.is_object())
        poll_doc = KbJson::object();
    auto store = [this](const char *key, const KbJson &value) { poll_doc[key] = value; };

    // The keyboard's settings (steps 1 to 5): the light steps test the
    // status, the others only the data.
    struct Board {
        const char *opt;
        const char *key;
        std::initializer_list<const char *> fields;
        bool needs_status;
    };
    const Board board[] = {
        {"get_key_light_color", "light_color", {"light_color_mode", "light_color_list"}, true},
        {"get_key_light_bright", "light_bright", {"key_light_bright"}, true},
        {"get_ui_mode", "ui_channel", {"ui_mode"}, false},
        {"get_key_sounds", "key_sounds", {"Common_key_tone", "Knob_key_tone", "Joystick_tone", "Knob_sound", "Prompt_tone"}, false},
        {"get_tap_sounds_status", "kb_sounds", {"tap_sounds_status"}, false},
    };
    for (const Board &b : board) {
        const KbJson reply = post(*this, "/keyboard?option=getinfo", "board", b.opt);
        if (b.needs_status && !status_ok(reply))
            continue;
        if (const KbJson *data = data_with(reply, b.fields))
            store(b.key, *data);
    }

    // Step 6: the language.
    {
        const KbJson reply = post(*this, "/system?option=getinfo", "sys_language", "get_sys_language_info");
        if (const KbJson *data = data_with(reply, {"language_id"}))
            store("language", *data);
    }
    // Step 7: the selected display device.
    {
        const KbJson reply = post(*this, "/video?option=getinfo", "hdmi", "get_output_info");
        if (const KbJson *data = data_with(reply, {"disp_dev"}))
            if ((*data)["disp_dev"].is_object() && (*data)["disp_dev"].contains("selected_id"))
                store("output_info", *data);
    }
    // Step 8: the control list, the whole reply.
    {
        const KbJson reply = post(*this, "/ctrl_list?option=getinfo", "ctrl_list", "get_ctrl_list");
        if (reply.is_object() && reply.contains("data"))
            store("ctrl_list", reply);
    }
    // Step 9: the output status, until it has once been read.
    if (vo_known == 0) {
        const KbJson reply = post(*this, "/video?option=getinfo", "hdmi", "get_cur_vo_status");
        if (const KbJson *data = data_with(reply, {"vo_mode", "width", "height"})) {
            if (as_int((*data)["width"]) != 0 && as_int((*data)["height"]) != 0) {
                store("cur_vo", (*data)["vo_mode"]);
                vo_known = 1;
            }
        }
    }
    // Step 10: the network address, every sixth poll.
    if (lan_countdown == 0) {
        const KbJson reply = post(*this, "/network?option=getinfo", "lan", "get_lan_info");
        if (const KbJson *data = data_with(reply, {"ip", "ip_dhcp_switch"}))
            store("lan_info", *data);
        lan_countdown = 6;
    }
    --lan_countdown;
    emit Timedatarefrush(QString::fromStdString(poll_doc.dump(-1, ' ', false, KbJson::error_handler_t::replace)));
}

void Http_com::get_init_info() {
    const KbJson reply = post(*this, "/ptzctrl?option=transmit", "image", "get_init_info");
    emit TimedataReady(QString::fromStdString(reply.dump(-1, ' ', false, KbJson::error_handler_t::replace)));
}

void Http_com::Get_PT_speed() {
    const KbJson reply = post(*this, "/ptzctrl?option=getinfo", "client", "get_ctrl_speed_info");
    if (const KbJson *data = data_with(reply, {"pan_speed"}))
        poll_doc["PT_speed"] = *data;
}
