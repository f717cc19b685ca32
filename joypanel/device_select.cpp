// The camera settings page's confirm: an open choice stored, the focused
// row's choice or text input opened, an NDI camera's speed mode flipped, and
// on the last row the save of a new or found camera or the modify, control
// and delete buttons of an existing one.
#include "widget.h"

#include "camera_set_layout.h"
#include "form.h"
#include "link_text.h"
#include "pages.h"
#include "thread.h"

#include <QCoreApplication>
#include <QFrame>

#include <string>
#include <vector>

namespace {

using kb::member;
using kb::object_at;

const int kCodes[8] = {1, 1, 2, 3, 4, 5, 7, 8};

// The rows of the current layout, one letter a row: T a text row, K an
// on/off row (the right push flips it, confirm leaves it), G an NDI
// camera's speed-mode row (flipped by confirm too), and the choices: p
// protocol, c camera number, b baud rate, a device address, u
// authentication, f ONVIF profile, w NDI bandwidth, n NDI control protocol.
// The row after the last is the Save or button row. False when the mode or
// page has none.
bool confirm_rows(Widget &w, std::string *rows) {
    std::vector<camset::Row> layout;
    if (!camset::page_layout(w, &layout))
        return false;
    static const char kPopupLetters[camset::kPopups + 1] = "pbufcanw";
    for (const camset::Row &r : layout) {
        const camset::RowDef &d = *r.def;
        rows->push_back(d.kind == camset::kPopupRow ? kPopupLetters[d.popup] : d.kind);
    }
    return true;
}

// The choices of the page, in the order every operation tests them.
struct Choice {
    char row;
    int Widget::*open;
    int Widget::*cursor;
};
const Choice kChoices[] = {
    {'p', &Widget::protocol_popup, &Widget::protocol_choice},
    {'b', &Widget::baud_rate_popup, &Widget::baud_rate_choice},
    {'u', &Widget::cam_auth_popup, &Widget::cam_auth_choice},
    {'f', &Widget::profile_popup, &Widget::profile_choice},
    {'c', &Widget::cam_index_popup, &Widget::cam_index_choice},
    {'a', &Widget::device_addr_popup, &Widget::device_addr_choice},
    {'n', &Widget::ndi_ctrl_popup, &Widget::ndi_ctrl_choice},
    {'w', &Widget::video_stream_popup, &Widget::video_stream_choice},
};

QFrame *frame_of(Widget &w, char row) {
    switch (row) {
    case 'p': return w.ui->Cam_protocol_frame;
    case 'b': return w.ui->Baud_rate_frame;
    case 'u': return w.ui->Auth_mode_frame;
    case 'f': return w.ui->Profile_mode_frame;
    case 'c': return w.ui->Cam_frame;
    case 'a': return w.ui->Device_addr_frame;
    case 'n': return w.ndi_ctrl_frame;
    default: return w.ndi_stream_frame;
    }
}

void choice_open(Widget &w, const Choice &c) {
    if (QFrame *f = frame_of(w, c.row))
        f->show();
    w.*c.open = 1;
    w.*c.cursor = 0;
}

// The open choice's value stored into the record and the choice closed;
// false when none is open.
bool choice_confirm(Widget &w) {
    const Choice *open = nullptr;
    for (const Choice &c : kChoices)
        if (w.*c.open == 1) {
            open = &c;
            break;
        }
    if (!open)
        return false;
    KbJson &d = w.edit_device;
    if (!d.is_object())
        d = KbJson::object();
    const int v = w.*open->cursor;
    const int page = w.list_kind;
    switch (open->row) {
    case 'p':
        if (v >= 0 && v <= 7) {
            w.list_kind = v;
            d["protocol_type"] = kCodes[v];
            if (v == 0 || v == 1)
                object_at(d, "visca_over_ip")["port"] = v == 0 ? 1259 : 5230;
        }
        w.protocol_choice = 0;
        break;
    case 'b':
        if (page >= 3 && page <= 5)
            object_at(d, camset::kObjects[page])["baudrate_id"] = v;
        break;
    case 'u': object_at(d, "onvif")["auth_mode"] = v; break;
    case 'f':
        if (w.onvif_profiles.is_array() && v >= 0 && size_t(v) < w.onvif_profiles.size())
            object_at(d, "onvif")["selectedProfileToken"] = w.onvif_profiles[size_t(v)];
        break;
    case 'c': d["cam_id"] = v; break;
    case 'a':
        if (page == 3)
            object_at(d, "visca")["device_addr"] = v + 1;
        break;
    case 'n': {
        static const int kCtrl[5] = {7, 1, 1, 3, 8};
        object_at(d, "ndi")["ctrl_protocol_type"] = v >= 0 && v <= 4 ? kCtrl[v] : 7;
        if (v == 1 || v == 2)
            object_at(d, "visca")["transport_protocol"] = v == 1 ? 0 : 1;
        break;
    }
    case 'w': object_at(d, "ndi")["bandwidth_type"] = v; break;
    default: break;
    }
    if (QFrame *f = frame_of(w, open->row))
        f->hide();
    w.*open->open = 0;
    return true;
}

void leave_page(Widget &w) {
    w.focus_index[page::kCameraSet] = 0;
    w.focus_sub[page::kCameraSet] = 0;
}

// The buttons of an existing camera: modify, control, delete.
void buttons(Widget &w) {
    switch (w.focus_sub[page::kCameraSet]) {
    case 0:
        wait_show(w);
        emit w.modify_device_info(QString::fromStdString(w.edit_device.dump()));
        break;
    case 1: {
        wait_show(w);
        int cam_id = 0;
        kb::int_at(w.edit_device, "cam_id", &cam_id);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (Time_consum_publish(6, cam_id))
            emit w.time_consum();
        emit w.status_data_refrush();
        leave_page(w);
        w.cur_page = w.device_edit_direct == 1 || w.menu_key_lit != 1 ? w.last_channel_page : page::kDevicesSet;
        w.Key7_9_light(0);
        w.Page_show();
        break;
    }
    case 2:
        w.Edit_device_delete();
        leave_page(w);
        if (w.device_edit_direct == 1) {
            w.cur_page = w.last_channel_page;
            w.Key7_9_light(0);
        } else {
            const KbJson reply = w.Get_device_list(1);
            const KbJson &data = member(reply, "data");
            w.device_count = data.is_array() ? int(data.size()) : 0;
            w.device_page_mode = 0;
            w.cur_page = page::kDeviceManage;
            w.Key7_9_light(2);
        }
        w.Page_show();
        break;
    default: break;
    }
}

} // namespace

void Widget::Select_Camera_set() {
    const int mode = list_mode;
    if (mode < 0 || mode > 2)
        return;
    if (choice_confirm(*this))
        return;
    std::string rows;
    if (!confirm_rows(*this, &rows))
        return;
    const int page = list_kind;
    if (mode == 2 && (page == 0 || page == 1))
        object_at(edit_device, "visca_over_ip")["transport_protocol"] = page == 0 ? 1 : 0;
    const int r = focus_index[page::kCameraSet];
    if (r == int(rows.size())) {
        if (mode == 2) {
            buttons(*this);
        } else {
            if (mode == 0 && (page == 0 || page == 1))
                object_at(edit_device, "visca_over_ip")["transport_protocol"] = page == 0 ? 1 : 0;
            Camera_add(mode == 0 ? 2 : 1);
        }
        return;
    }
    if (r < 0 || r > int(rows.size()))
        return;
    const char kind = rows[size_t(r)];
    switch (kind) {
    case 'T':
        input_target = 2;
        Input_hint_text(r);
        Input_value_load(r);
        edit_row = r;
        cur_page = page::kTextInput;
        Num_key_light(11);
        Page_show();
        break;
    case 'G': {
        KbJson *ndi = edit_device.is_object() && edit_device.contains("ndi") ? &edit_device["ndi"] : nullptr;
        KbJson *visca = ndi && ndi->is_object() && ndi->contains("visca") ? &(*ndi)["visca"] : nullptr;
        int v = 0;
        if (visca && kb::int_at(*visca, "speed_mode", &v))
            (*visca)["speed_mode"] = v == 0 ? 1 : v == 1 ? 0 : v;
        break;
    }
    case 'K': break;
    default:
        for (const Choice &c : kChoices)
            if (c.row == kind)
                choice_open(*this, c);
        break;
    }
}
