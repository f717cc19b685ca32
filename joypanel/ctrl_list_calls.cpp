// The controlled devices and groups on vidcore's /ctrl_list route: adding
// and deleting cameras, building, filling and deleting groups, the output
// mode, and the default addresses of a camera about to be added.
#include "widget.h"

#include "secret_text.h"

#include <QDebug>

#include <cstring>

namespace {

// POSTs {"group", "opt", "data"} to the route and hands back the reply.
KbJson ctrl_call(Widget &w, const char *route, const char *group, const char *opt, const KbJson &data) {
    char path[128] = {};
    strncpy(path, route, sizeof path - 1);
    return w.Http_post(path, {{"group", group}, {"opt", opt}, {"data", data}});
}

const char kGet[] = "/ctrl_list?option=getinfo";
const char kSet[] = "/ctrl_list?option=setinfo";

} // namespace

KbJson Widget::Get_group_list(int get_type) {
    return ctrl_call(*this, kGet, "group_list", "get_group_list", {{"get_type", get_type}});
}

KbJson Widget::Get_group_info(int group_id) {
    return ctrl_call(*this, kGet, "group_list", "get_group_info", {{"group_id", group_id}});
}

void Widget::Set_vo_mode(int vo_mode) {
    ctrl_call(*this, kSet, "ctrl_list", "set_vo_mode", {{"vo_mode", vo_mode}});
}

// The array as it is; the log shows it with its passwords masked. No
// answer gives the number 0.
KbJson Widget::Add_device(const KbJson &devices) {
    qDebug().noquote() << "add_device:" << QString::fromStdString(kb::passwords_masked(devices).dump());
    const KbJson reply = ctrl_call(*this, kSet, "device_list", "add_device", devices);
    if (reply.is_null())
        return 0;
    return reply;
}

KbJson Widget::Add_group(int add_type, int group_id, const QString &name, const KbJson &dev_list) {
    return ctrl_call(*this, kSet, "group_list", "add_group",
                     {{"add_type", add_type}, {"group_id", group_id}, {"name", name.toStdString()}, {"dev_list", dev_list}});
}

// The edited group's number and name, sent only when it holds both.
void Widget::Modify_group_info() {
    if (!group_info.is_object() || !group_info.contains("group_id") || !group_info.contains("name"))
        return;
    ctrl_call(*this, kSet, "group_list", "modify_group_info",
              {{"group_id", group_info["group_id"]}, {"name", group_info["name"]}});
}

void Widget::Del_group(int group_id) {
    ctrl_call(*this, kSet, "group_list", "del_group", {{"group_id", group_id}});
}

KbJson Widget::Add_group_dev(int group_id, int cam_id, int group_dev_id) {
    return ctrl_call(*this, kSet, "group_list", "add_group_dev",
                     {{"group_id", group_id}, {"group_dev_id", group_dev_id}, {"cam_id", cam_id}});
}

void Widget::Del_group_dev(int group_id, int group_dev_id) {
    ctrl_call(*this, kSet, "group_list", "del_group_dev", {{"group_id", group_id}, {"group_dev_id", group_dev_id}});
}

// The language's "Camera Info default" record, with the main address's
// network in the IP cameras' addresses and as the stream address prefix.
void Widget::Stream_addr_default() {
    edit_device = lang.is_object() && lang.contains("Camera Info default") ? lang["Camera Info default"] : KbJson::object();
    if (!edit_device.is_object())
        edit_device = KbJson::object();
    QString ip = Get_main_ip();
    const int dot = ip.lastIndexOf('.');
    if (dot >= 0)
        ip = ip.left(dot);
    stream_addr_prefix = "rtsp://" + ip;
    for (const char *sub : {"onvif", "sony_visca", "visca_over_ip"})
        if (edit_device.contains(sub) && edit_device[sub].is_object())
            edit_device[sub]["ip_addr"] = ip.toStdString();
    for (const char *sub : {"visca", "pelco_d", "pelco_p"})
        if (edit_device.contains(sub) && edit_device[sub].is_object())
            edit_device[sub]["stream_addr"] = stream_addr_prefix.toStdString();
}

// The camera being edited, deleted by its number; one without a number is
// not sent.
void Widget::Edit_device_delete() {
    if (!edit_device.is_object() || !edit_device.contains("cam_id") || !edit_device["cam_id"].is_number_integer())
        return;
    Del_device(KbJson::array({{{"cam_id", edit_device["cam_id"]}}}));
}
