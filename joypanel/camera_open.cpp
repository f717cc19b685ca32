// Filling the camera settings page's record before the page opens: a new
// camera from the language file's template and vidcore's RTSP and ONVIF
// defaults, a found camera from the focused discovery entry, an existing
// one from vidcore's device list; and the number typed on a channel view.
#include "widget.h"

#include "device_add.h"
#include "link_text.h"
#include "pages.h"

#include <string>

namespace {

using kb::member;
using kb::object_at;

std::string text_of(const KbJson &v) { return v.is_string() ? v.get<std::string>() : std::string(); }

void copy_keys(KbJson &to, const KbJson &from, std::initializer_list<const char *> keys) {
    for (const char *k : keys)
        if (from.is_object() && from.contains(k))
            to[k] = from[k];
}

// The protocol page of a VISCA-over-IP transport: 0 for 1 (UDP), 1 for 0
// (TCP); another value leaves the page.
void page_from_transport(Widget &w, const KbJson &obj) {
    int t = -1;
    if (!kb::int_at(obj, "transport_protocol", &t))
        return;
    if (t == 1)
        w.list_kind = 0;
    else if (t == 0)
        w.list_kind = 1;
}

// Where a device record's protocol code keeps its settings, where the page
// edits them, and the page: VISCA over IP and Sony VISCA arrive as "visca".
struct Mapping {
    int code;
    const char *from, *to;
    int page; // -1: by the transport
};
constexpr Mapping kMappings[] = {{1, "visca", "visca_over_ip", -1}, {2, "onvif", "onvif", 2},
                                 {3, "visca", "visca", 3},          {4, "pelco_d", "pelco_d", 4},
                                 {5, "pelco_p", "pelco_p", 5},      {7, "ndi", "ndi", 6},
                                 {8, "visca", "sony_visca", 7}};

// The protocol object of device record `d` into the record being edited;
// a code outside the table copies nothing and keeps the page.
void protocol_copy(Widget &w, const KbJson &d) {
    int code = 0;
    if (!kb::int_at(d, "protocol_type", &code))
        return;
    for (const Mapping &m : kMappings) {
        if (m.code != code)
            continue;
        const KbJson &from = member(d, m.from);
        if (m.page < 0)
            page_from_transport(w, from);
        else
            w.list_kind = m.page;
        if (!from.is_null())
            w.edit_device[m.to] = from;
        return;
    }
}

void new_camera(Widget &w) {
    w.Stream_addr_default();
    KbJson &d = w.edit_device;
    d["protocol_type"] = 1;
    page_from_transport(w, member(d, "visca_over_ip"));
    if (w.list_kind == 0 || w.list_kind == 1)
        object_at(d, "visca_over_ip")["port"] = w.list_kind == 0 ? 1259 : 5230;
    const kb::RtspDefaults rtsp = kb::rtsp_defaults(w);
    if (rtsp.complete)
        for (const char *o : {"sony_visca", "visca", "onvif", "pelco_d", "pelco_p", "visca_over_ip"})
            object_at(d, o).update(rtsp.login);
    const KbJson onvif = w.Get_onvif_default_set_info();
    const KbJson &data = member(onvif, "data");
    if (kb::has_keys(data, {"auth_mode", "username", "password"}))
        copy_keys(object_at(d, "onvif"), data, {"auth_mode", "username", "password"});
    for (const char *o : {"sony_visca", "visca_over_ip"}) {
        KbJson &obj = object_at(d, o);
        obj["stream_addr"] = "rtsp://" + text_of(member(obj, "ip_addr")) + rtsp.suffix;
    }
}

void found_camera(Widget &w) {
    const int i = w.cur_page >= 0 && w.cur_page < page::kSlots ? w.focus_index[w.cur_page] : -1;
    static const KbJson none;
    const KbJson &e = w.search_result.is_array() && i >= 0 && size_t(i) < w.search_result.size()
                          ? w.search_result[size_t(i)]
                          : none;
    w.Stream_addr_default();
    KbJson &d = w.edit_device;
    if (const int code = kb::found_protocol_code(w.list_kind))
        d["protocol_type"] = code;
    copy_keys(d, e, {"index"});
    int type = 0;
    kb::int_at(d, "protocol_type", &type);
    if (type == 7) {
        d["ndi"] = e;
        kb::ndi_found_control(object_at(d, "ndi"));
    } else if (type == 8) {
        KbJson &sony = object_at(d, "sony_visca");
        copy_keys(sony, e, {"ip_addr"});
        const kb::RtspDefaults rtsp = kb::rtsp_defaults(w);
        sony.update(rtsp.login);
        std::string suffix = rtsp.suffix;
        if (e.is_object() && e.contains("rtsp_port"))
            suffix = kb::suffix_with_port(rtsp, e["rtsp_port"].is_string() ? text_of(e["rtsp_port"])
                                                                            : e["rtsp_port"].dump());
        copy_keys(sony, e, {"url"});
        sony["stream_addr"] = "rtsp://" + text_of(member(e, "ip_addr")) + suffix;
        copy_keys(sony, e, {"gateway", "mac", "mask", "model", "name", "softversion"});
    } else if (type == 2) {
        KbJson &onvif = object_at(d, "onvif");
        copy_keys(onvif, e, {"url", "ip_addr", "rtsp_url", "port", "name"});
        if (kb::has_keys(e, {"auth_mode", "username", "password"})) {
            copy_keys(onvif, e, {"auth_mode", "username", "password"});
        } else {
            const KbJson reply = w.Get_onvif_default_set_info();
            const KbJson &data = member(reply, "data");
            if (kb::has_keys(data, {"auth_mode", "username", "password"}))
                copy_keys(onvif, data, {"auth_mode", "username", "password"});
        }
        onvif.update(kb::rtsp_defaults(w).login);
    }
}

// An existing camera opened from a channel view: the record holds the
// shown camera; the device list's entry of its number completes it.
void shown_camera(Widget &w) {
    w.Get_device_list(1);
    int cam_id = 0;
    if (!kb::int_at(w.edit_device, "cam_id", &cam_id) || !w.device_list.is_array())
        return;
    for (const KbJson &d : w.device_list) {
        int id = 0;
        if (!kb::int_at(d, "cam_id", &id) || id != cam_id)
            continue;
        if (!kb::has_keys(d, {"protocol_type", "name"}))
            return;
        copy_keys(w.edit_device, d, {"protocol_type", "name"});
        protocol_copy(w, d);
        return;
    }
}

// An existing camera opened from the device list: its focused entry.
void listed_camera(Widget &w) {
    w.Stream_addr_default();
    const int i = w.cur_page >= 0 && w.cur_page < page::kSlots ? w.focus_index[w.cur_page] : -1;
    if (!w.device_list.is_array() || i < 0 || size_t(i) >= w.device_list.size())
        return;
    const KbJson &d = w.device_list[size_t(i)];
    if (!kb::has_keys(d, {"protocol_type", "cam_id", "name"}))
        return;
    copy_keys(w.edit_device, d, {"protocol_type", "cam_id", "name"});
    protocol_copy(w, d);
}

} // namespace

void Widget::Device_edit_default() {
    switch (list_mode) {
    case 0: new_camera(*this); break;
    case 1: found_camera(*this); break;
    case 2:
        if (device_edit_direct == 1)
            shown_camera(*this);
        else
            listed_camera(*this);
        break;
    default: break;
    }
}

int Widget::Shown_camera_load() {
    Stream_addr_default();
    const KbJson &data = member(ctrl_list_reply, "data");
    if (!data.is_object() || !data.contains("vo_mode"))
        return 0;
    int vo_mode = -1;
    kb::int_at(data, "vo_mode", &vo_mode);
    const KbJson *shown = nullptr;
    if (vo_mode == 0) {
        const KbJson &one = member(data, "one_channel");
        if (kb::has_keys(one, {"protocol_type", "cam_id", "name"}))
            shown = &one;
    } else if (vo_mode == 1 && kb::has_keys(data, {"ctrl_group_dev_id", "four_channels"})
               && data["four_channels"].is_array()) {
        for (const KbJson &e : data["four_channels"])
            if (e.is_object() && e.contains("device_id") && e["device_id"] == data["ctrl_group_dev_id"]
                && kb::has_keys(e, {"protocol_type", "cam_id", "name"})) {
                shown = &e;
                break;
            }
    }
    if (!shown)
        return 0;
    copy_keys(edit_device, *shown, {"protocol_type", "cam_id", "name"});
    int code = -1;
    if (kb::int_at(*shown, "protocol_type", &code) && code == 0)
        return -1;
    protocol_copy(*this, *shown);
    return 0;
}

void Widget::Channel_digit_input() {
    const int d = key_digit(cur_key);
    if (d < 0)
        return;
    num_input_digits += 1;
    Num_key_light(d);
    if (num_input == -1)
        num_input = d;
    else if (num_input * 10 + d <= 255)
        num_input = num_input * 10 + d;
    else
        return;
    Func_key_light(11);
}
