// The GUI thread's requests to vidcore through the one request routine.
#include "widget.h"

#include "vidcore_request.h"

#include <cstring>

KbJson Widget::Http_post(char *path, const KbJson &body) {
    return kb::vidcore_request(http_port, path, body, kb::kGuiReadTimeoutS);
}

namespace {

// POSTs {"group", "opt", "data"} (no "data" when it is null) to the path.
KbJson post(Widget &w, const char *route, const char *group, const char *opt, const KbJson &data) {
    char path[128] = {};
    strncpy(path, route, sizeof path - 1);
    KbJson body = {{"group", group}, {"opt", opt}};
    if (!data.is_null())
        body["data"] = data;
    return w.Http_post(path, body);
}

bool status_is(const KbJson &reply, const char *status) {
    return reply.is_object() && reply.contains("status") && reply["status"] == status;
}

} // namespace

// The calls the key routing makes: the camera's move, zoom and menu, the
// speeds, the cell of the four-channel view.
void Widget::Ptz_pan_tilt(int pan_speed, int tilt_speed) {
    if (calib_type != 2)
        return;
    const KbJson reply = post(*this, "/ptzctrl?option=transmit", "ptz_ctrl", "pan_tilt",
                              {{"pan_speed", pan_speed}, {"tilt_speed", tilt_speed}});
    if (status_is(reply, "00012"))
        Func_hint_show(14, 0);
}

void Widget::Ptz_zoom(int zoom_speed) {
    if (calib_type != 2)
        return;
    const KbJson reply = post(*this, "/ptzctrl?option=transmit", "ptz_ctrl", "zoom", {{"zoom_speed", zoom_speed}});
    if (status_is(reply, "00012"))
        Func_hint_show(14, 0);
}

void Widget::Osd_menu_cmd(const QString &menu_command) {
    post(*this, "/ptzctrl?option=transmit", "ptz_ctrl", "osd_menu", {{"menu_commond", menu_command.toStdString()}});
}

void Widget::Set_ctrl_speed_info(int pan, int tilt, int zoom, int focus) {
    auto one = [](int v) { return v == 0 ? 1 : v; };
    post(*this, "/ptzctrl?option=setinfo", "client", "set_ctrl_speed_info",
         {{"mode", 0}, {"pan_speed", one(pan)}, {"tilt_speed", one(pan)}, {"zoom_speed", one(zoom)}, {"focus_speed", one(focus)}});
    (void)tilt;
}

void Widget::Set_ctrl_group_dev(int group_dev_id) {
    const KbJson reply = post(*this, "/ctrl_list?option=setinfo", "ctrl_list", "set_ctrl_group_dev", {{"group_dev_id", group_dev_id}});
    if (status_is(reply, "00000"))
        group_dev_poll_hold = 2;
}
