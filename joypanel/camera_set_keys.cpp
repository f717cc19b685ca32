// The camera settings page's keys: right and left on its rows (popups, on/off
// rows, the text input, the button row), Back, key 9, and the save of a new
// camera, on the rows of the page's layout table (camera_set_layout.h).
#include "widget.h"

#include "camera_set_layout.h"
#include "form.h"
#include "link_text.h"
#include "pages.h"

#include <QFrame>

#include <string>
#include <vector>

namespace {

using kb::member;

using namespace camset;

// The popups' open flags, choices and frames.
struct PopupRef {
    // Both pointers aim at the Widget's own fields, so a write through them changes the page's
    // state directly. The frame may be null, which popup_show and popup_close test.
    int *open, *choice;
    QFrame *frame;
};

// The default case stands for kBandwidth. A popup added to the enum needs its own case here, or it
// would share the video stream popup's flag and frame.
PopupRef popup_ref(Widget &w, int p) {
    switch (p) {
    case kProtocol: return {&w.protocol_popup, &w.protocol_choice, w.ui->Cam_protocol_frame};
    case kBaud: return {&w.baud_rate_popup, &w.baud_rate_choice, w.ui->Baud_rate_frame};
    case kAuth: return {&w.cam_auth_popup, &w.cam_auth_choice, w.ui->Auth_mode_frame};
    case kProfile: return {&w.profile_popup, &w.profile_choice, w.ui->Profile_mode_frame};
    case kCamNumber: return {&w.cam_index_popup, &w.cam_index_choice, w.ui->Cam_frame};
    case kAddr: return {&w.device_addr_popup, &w.device_addr_choice, w.ui->Device_addr_frame};
    case kNdiCtrl: return {&w.ndi_ctrl_popup, &w.ndi_ctrl_choice, w.ndi_ctrl_frame};
    default: return {&w.video_stream_popup, &w.video_stream_choice, w.ndi_stream_frame};
    }
}

// The first open popup, or -1.
int open_popup(Widget &w) {
    // Popups are tested in enum order, so with two flags set the lower number gets the key.
    for (int p = 0; p < kPopups; ++p)
        if (*popup_ref(w, p).open == 1)
            return p;
    return -1;
}

// A popup opens on its first entry, whatever was chosen before. The flag is set even without a
// frame, so the keys still treat the popup as open.
void popup_show(Widget &w, int p) {
    const PopupRef r = popup_ref(w, p);
    if (r.frame)
        r.frame->show();
    *r.open = 1;
    *r.choice = 0;
}

// The choice is left as it is; callers that want it cleared do so themselves, as Back_page8 does
// with protocol_choice.
void popup_close(Widget &w, int p) {
    const PopupRef r = popup_ref(w, p);
    if (r.frame)
        r.frame->hide();
    *r.open = 0;
}

// The protocol code of a protocol page.
int protocol_code(int page) {
    // Pages 0 and 1 share code 1 and no page gives 6, so page 5 yields 5 but page 6 yields 7. A
    // page outside 0 to 7 yields 0.
    const int codes[8] = {1, 1, 2, 3, 4, 5, 7, 8};
    return page >= 0 && page <= 7 ? codes[page] : 0;
}

// Flips 0 and 1 of `key` in `obj` when it holds it.
void toggle(KbJson &obj, const char *key) {
    // A missing key is not created, and integers other than 0 and 1 keep their value.
    if (!obj.is_object() || !obj.contains(key) || !obj[key].is_number_integer())
        return;
    const int v = obj[key].get<int>();
    obj[key] = v == 0 ? 1 : v == 1 ? 0 : v;
}

// list_kind indexes kObjects unchecked. Both callers get their row from page_layout first, which
// refuses a list_kind outside 0 to 7.
void toggle_row(Widget &w, const Row &r) {
    KbJson &d = w.edit_device;
    if (!d.is_object())
        return;
    const char *object = kObjects[w.list_kind];
    if (!d.contains(object) || !d[object].is_object())
        return;
    KbJson &obj = d[object];
    if (r.ndi_ctrl) {
        if (obj.contains("visca"))
            toggle(obj["visca"], r.def->key);
    } else {
        toggle(obj, r.def->key);
    }
}

// Sets the state for the target page but draws nothing; the callers follow with Page_show. The
// target page keeps its own focus index.
void leave(Widget &w, int to, int keys) {
    w.focus_index[page::kCameraSet] = 0;
    w.focus_sub[page::kCameraSet] = 0;
    w.cur_page = to;
    w.Key7_9_light(keys);
}

void reread_devices(Widget &w) {
    const KbJson reply = w.Get_device_list(1);
    const KbJson &data = member(reply, "data");
    w.device_count = data.is_array() ? int(data.size()) : 0;
}

// The add request's record (one element of "data").
KbJson add_record(Widget &w) {
    // A cam_id of 0 gives add_type 0 and is not sent; another value gives add_type 1 and goes
    // along in the record.
    KbJson &d = w.edit_device;
    KbJson rec = KbJson::object();
    int cam_id = 0;
    kb::int_at(d, "cam_id", &cam_id);
    rec["add_type"] = cam_id == 0 ? 0 : 1;
    if (cam_id != 0)
        rec["cam_id"] = cam_id;
    rec["name"] = member(d, "name");
    const KbJson &type = member(d, "protocol_type");
    rec["protocol_type"] = type;
    if (d.is_object() && d.contains("index"))
        rec["index"] = d["index"];
    const int code = type.is_number_integer() ? type.get<int>() : -1;
    // The object's name can change on the way out: code 1 reads "visca_over_ip" and code 8 reads
    // "sony_visca", and both are sent as "visca". The record's protocol_type tells them apart.
    const char *from = nullptr, *to = nullptr;
    switch (code) {
    case 1: from = "visca_over_ip"; to = "visca"; break;
    case 2: from = to = "onvif"; break;
    case 3: from = to = "visca"; break;
    case 4: from = to = "pelco_d"; break;
    case 5: from = to = "pelco_p"; break;
    case 7: from = to = "ndi"; break;
    case 8: from = "sony_visca"; to = "visca"; break;
    default: break;
    }
    if (!from || !d.is_object() || !d.contains(from))
        return rec;
    // A serial camera's untouched default stream address is sent empty.
    if (code >= 3 && code <= 5) {
        // obj refers into edit_device, so clearing the address changes the edited camera too. It
        // must happen before the copy below, or the record would still carry the prefix.
        KbJson &obj = d[from];
        if (obj.is_object() && obj.contains("stream_addr") && obj["stream_addr"].is_string()
            && QString::fromStdString(obj["stream_addr"].get<std::string>()) == w.stream_addr_prefix)
            obj["stream_addr"] = "";
    }
    rec[to] = d[from];
    return rec;
}

} // namespace

// An open popup takes the press: its choice is handled, it closes, and Page_show is not called.
// With no popup open the key acts on the focused row and the page is redrawn.
void Widget::Procotol_set_apply() {
    const int open = open_popup(*this);
    if (open >= 0) {
        if (open == kProtocol) {
            // The choice is a page number, not a protocol code: choice 6 sets list_kind to 6 and
            // protocol_type to 7.
            list_kind = protocol_choice;
            if (!edit_device.is_object())
                edit_device = KbJson::object();
            edit_device["protocol_type"] = protocol_code(list_kind);
            if (list_mode == 0 && (list_kind == 0 || list_kind == 1)) {
                // Pages 0 and 1 edit the same object, so a switch between them must rewrite the
                // port. A missing object appears here as null and becomes an object on assignment;
                // other types are left alone.
                KbJson &vip = edit_device["visca_over_ip"];
                if (vip.is_object() || vip.is_null())
                    vip["port"] = list_kind == 0 ? 1259 : 5230;
            }
            protocol_choice = 0;
        } else if (open == kBaud && list_kind >= 3 && list_kind <= 5) {
            KbJson &obj = edit_device[kObjects[list_kind]];
            if (obj.is_object())
                obj["baudrate_id"] = baud_rate_choice;
        }
        popup_close(*this, open);
        return;
    }
    std::vector<Row> rows;
    if (!page_layout(*this, &rows))
        return;
    const int r = focus_index[page::kCameraSet];
    if (r == int(rows.size())) {
        // For an existing camera the button focus runs 0, 1, 2 and then stays, with a tone instead
        // of a move. A value above 2 is pulled back to 2.
        int &sub = focus_sub[page::kCameraSet];
        if (list_mode == 2) {
            if (sub < 2)
                ++sub;
            else if (sub == 2)
                Kb_prompt_tone_play(key_tone_volumes[4]);
            else
                sub = 2;
        }
    } else if (r >= 0 && r < int(rows.size())) {
        const Row &row = rows[size_t(r)];
        switch (row.def->kind) {
        case kPopupRow: popup_show(*this, row.def->popup); break;
        case kToggleRow:
        case kSpeedModeRow: toggle_row(*this, row); break;
        case kTextRow:
            // The row number is handed on, not the key, because a layout can hold a key twice:
            // kNdi0 has "name" in rows 0 and 3.
            input_target = 2;
            Input_hint_text(r);
            Input_value_load(r);
            edit_row = r;
            cur_page = page::kTextInput;
            Num_key_light(11);
            break;
        default: break;
        }
    }
    Page_show();
}

// An open popup swallows the key whether or not it closes, and its choice is not applied.
void Widget::Camera_set_left() {
    const int open = open_popup(*this);
    if (open >= 0) {
        if (list_mode == 0 && (open == kAddr || open == kNdiCtrl || open == kBandwidth))
            popup_close(*this, open);
        return;
    }
    std::vector<Row> rows;
    if (!page_layout(*this, &rows))
        return;
    const int r = focus_index[page::kCameraSet];
    if (r == int(rows.size())) {
        int &sub = focus_sub[page::kCameraSet];
        if (list_mode == 2)
            sub = sub > 0 ? sub - 1 : 0;
    } else if (r >= 0 && r < int(rows.size())) {
        const Row &row = rows[size_t(r)];
        // With two values, left and right make the same flip, so both keys share toggle_row.
        if (row.def->kind == kToggleRow || row.def->kind == kSpeedModeRow)
            toggle_row(*this, row);
    }
    Page_show();
}

// With a popup open, Back closes it and stays on the page; leaving takes another press. A
// combination of mode and entry flag not listed below changes nothing.
void Widget::Back_page8() {
    const int open = open_popup(*this);
    if (open >= 0) {
        popup_close(*this, open);
        if (open == kProtocol)
            protocol_choice = 0;
        return;
    }
    if (list_mode == 0 && add_from_device_page == 0) {
        leave(*this, last_channel_page, 0);
    } else if (list_mode == 0 && add_from_device_page == 1) {
        reread_devices(*this);
        leave(*this, page::kDeviceManage, 2);
    } else if (list_mode == 1) {
        leave(*this, page::kDeviceDiscover, 1);
        // This reads the discover page's focus index, which leave does not reset, so the edits go
        // into the entry focused there.
        Search_entry_update();
    } else if (list_mode == 2 && device_edit_direct == 1) {
        leave(*this, last_channel_page, 0);
    } else if (list_mode == 2 && device_edit_direct == 0) {
        device_page_mode = 0;
        reread_devices(*this);
        leave(*this, page::kDeviceManage, 2);
    } else {
        return;
    }
    Page_show();
}

// Besides closing the popups this starts the save through Camera_add. An existing camera
// (list_mode 2) returns at once.
void Widget::Camera_set_popups_close() {
    if (list_mode != 0 && list_mode != 1)
        return;
    for (int p = 0; p < kPopups; ++p)
        popup_close(*this, p);
    protocol_choice = 0;
    // Pages 0 and 1 share protocol_type 1, so transport_protocol carries the difference: page 0
    // stores 1, page 1 stores 0.
    if (list_mode == 0 && (list_kind == 0 || list_kind == 1) && edit_device.is_object()) {
        KbJson &vip = edit_device["visca_over_ip"];
        if (vip.is_object() || vip.is_null())
            vip["transport_protocol"] = list_kind == 0 ? 1 : 0;
    }
    Camera_add(list_mode == 0 ? 2 : 1);
}

// origin is 1 for a found camera and 2 for a typed one. A reply without data (origin 1) or with a
// status other than "00000" (origin 2) leaves the user on the settings page.
void Widget::Camera_add(int origin) {
    const KbJson reply = Add_device(KbJson::array({add_record(*this)}));
    if (origin == 1) {
        const KbJson &data = member(reply, "data");
        if (data.is_null())
            return;
        if (data.is_array() && search_result.is_array())
            for (const KbJson &e : data) {
                int cam_id = 0, index = 0;
                if (!kb::int_at(e, "cam_id", &cam_id) || !kb::int_at(e, "index", &index))
                    continue;
                // The loop does not stop at the first match, so found entries sharing the index
                // get the same cam_id.
                for (KbJson &s : search_result) {
                    int si = 0;
                    if (kb::int_at(s, "index", &si) && si == index)
                        s["dev_list_cam_id"] = cam_id;
                }
            }
        int type = 0;
        kb::int_at(edit_device, "protocol_type", &type);
        Search_list_fill(type);
        leave(*this, page::kDeviceDiscover, 1);
        Search_entry_update();
        Page_show();
    } else if (origin == 2) {
        if (!kb::status_is(reply, "00000"))
            return;
        if (add_from_device_page == 0) {
            leave(*this, menu_key_lit == 1 ? page::kDevicesSet : last_channel_page, 0);
        } else if (add_from_device_page == 1) {
            reread_devices(*this);
            leave(*this, page::kDeviceManage, 2);
        } else {
            return;
        }
        Page_show();
    }
}

void Widget::Search_entry_update() {
    const int i = focus_index[page::kDeviceDiscover];
    if (!search_result.is_array() || i < 0 || size_t(i) >= search_result.size())
        return;
    KbJson &entry = search_result[size_t(i)];
    int type = 0;
    kb::int_at(edit_device, "protocol_type", &type);
    // Keys absent from the source keep their value in the entry, so this merges rather than
    // replaces.
    auto copy = [&](const char *object, std::initializer_list<const char *> keys) {
        const KbJson &obj = member(edit_device, object);
        if (!obj.is_object())
            return;
        if (!entry.is_object())
            entry = KbJson::object();
        for (const char *k : keys)
            if (obj.contains(k))
                entry[k] = obj[k];
    };
    if (type == 2)
        copy("onvif", {"url", "ip_addr", "rtsp_url", "port", "name", "auth_mode", "username", "password"});
    else if (type == 7 && edit_device.contains("ndi"))
        entry = edit_device["ndi"];
    else if (type == 8)
        copy("sony_visca", {"ip_addr", "url", "stream_addr", "gateway", "mac", "mask", "model", "name", "softversion"});
}
