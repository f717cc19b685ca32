// What the confirm keys do on the pages that build and use camera groups:
// the device-management page (checks, a group of the checked cameras,
// edit, add and delete, a camera picked for a slot or to be controlled),
// the group list (a group controlled, opened, started anew or deleted) and
// the group information page (its number, name and slots, and the add or
// delete of the whole group).
#include "widget.h"

#include "form.h"
#include "link_text.h"
#include "pages.h"
#include "thread.h"

#include <QLabel>
#include <QTableWidget>
#include <QTableWidgetItem>

using kb::has_keys;
using kb::lang_text;
using kb::status_is;

namespace {

const KbJson kNone;

// The focused entry of a JSON array, or null past its end.
const KbJson &entry_at(const KbJson &list, int i) {
    return list.is_array() && i >= 0 && size_t(i) < list.size() ? list[size_t(i)] : kNone;
}

const KbJson &data_of(const KbJson &reply) {
    return reply.is_object() && reply.contains("data") ? reply["data"] : kNone;
}

int int_of(const KbJson &v) { return v.is_number_integer() ? v.get<int>() : 0; }

// The check item of a row of the device-management table (column 1).
QTableWidgetItem *check_item(QTableWidget *t, int row) { return t->columnCount() > 1 ? t->item(row, 1) : nullptr; }

bool checked(QTableWidget *t, int row) {
    QTableWidgetItem *item = check_item(t, row);
    return item && item->checkState() == Qt::Checked;
}

// The camera list read again; the table is drawn anew with no check.
void devices_reread(Widget &w) {
    const KbJson reply = w.Get_device_list(1);
    const KbJson &data = data_of(reply);
    w.device_count = data.is_array() ? int(data.size()) : 0;
}

// The one-button hint with the status's text, or the group add error.
void add_error_hint(Widget &w, const KbJson &reply) {
    w.ui->Hint->setText(status_is(reply, "230008") ? lang_text(w.lang, "status code list", "230008")
                                                   : lang_text(w.lang, "Groups", "Group add error"));
    w.hint_id = 13;
    w.Hint_text_show();
}

// The sub-object a camera of this protocol carries its settings in.
const char *protocol_key(int protocol_type) {
    switch (protocol_type) {
    case 1:
    case 3:
    case 8: return "visca";
    case 2: return "onvif";
    case 4: return "pelco_d";
    case 5: return "pelco_p";
    case 7: return "ndi";
    default: return nullptr;
    }
}

// The slot popup beside slot row 2 to 5 of the group information page.
void slot_popup_place(Widget &w, int row) {
    if (row < 2 || row > 5)
        return;
    const int k = row - 2, W = w.unit_w, H = w.unit_h;
    if (w.display_mode == 0)
        w.ui->Groups_info_edit_frame->setGeometry(55 * W, (18 + 6 * k) * H, 25 * W, 12 * H);
    else if (w.display_mode == 1)
        w.ui->Groups_info_edit_frame->setGeometry(30 * W, (9 + 3 * k) * H, 10 * W, 6 * H);
}

void slot_popup_open(Widget &w, int row) {
    w.group_edit_popup = 1;
    slot_popup_place(w, row);
    w.ui->Groups_info_edit_frame->show();
}

// The record page 24 shows and edits.
KbJson &edited_group(Widget &w) { return w.group_edit_mode == 0 ? w.new_group : w.group_info; }

// Page 4 opened to pick the camera of a slot.
void slot_pick(Widget &w, int slot) {
    edited_group(w)["group_dev_id"] = slot;
    w.device_page_mode = 1;
    devices_reread(w);
    w.cur_page = page::kDeviceManage;
    w.focus_index[page::kDeviceManage] = 0;
    w.Page_show();
}

// The group being edited read again from vidcore.
void group_reread(Widget &w, const KbJson &group_id) {
    const KbJson reply = w.Get_group_info(int_of(group_id));
    if (status_is(reply, "00000") && reply.contains("data")) {
        w.group_info = reply["data"];
        w.Group_dev_list_refresh();
    }
}

// Closing the number chooser: a new group takes the chosen number.
void number_chooser_close(Widget &w) {
    w.group_num_popup = 0;
    w.ui->Groups_info_num_frame->hide();
    if (w.group_edit_mode == 0) {
        if (!w.new_group.is_object())
            w.new_group = KbJson::object();
        w.new_group["group_id"] = w.group_num_choice;
    }
    w.Group_dev_list_refresh();
}

// Rows 0 and 1 of page 24: the number chooser, the name on the text-input
// page.
void number_or_name(Widget &w, int row) {
    if (row == 0) {
        w.ui->Groups_info_num_frame->show();
        w.group_num_popup = 1;
        w.group_num_list = w.Get_group_list(0);
    } else if (row == 1) {
        w.input_target = 10;
        w.Input_hint_text(row);
        w.Input_value_load(row);
        w.cur_page = page::kTextInput;
        w.Num_key_light(11);
        w.Page_show();
    }
}

// Row 6's button by what page 24 edits: the add of a new group or the
// delete of an existing one. The page's texts are set when the window is
// built, before any group is opened, so the button follows the mode here.
void row6_text(Widget &w) {
    if (w.group_edit_mode == 0)
        w.ui->cam_edit_6->setText(lang_text(w.lang, "Other", "Add"));
    else if (w.group_edit_mode == 1)
        w.ui->cam_edit_6->setText(lang_text(w.lang, "Protocol Camera Info", "Del"));
}

// Back to the group list, read again.
void groups_page_open(Widget &w) {
    w.focus_index[page::kGroupInfo] = 0;
    w.focus_sub[page::kGroupInfo] = 0;
    w.group_page_mode = 0;
    w.cur_page = page::kGroups;
    w.Group_list_refresh();
    w.Page_show();
}

// The device-management page's confirm; `toggle` is false for knob 4,
// which does not check or uncheck.
void device_page_confirm(Widget &w, bool toggle) {
    QTableWidget *t = w.ui->Device_maneger_list;
    const int p = page::kDeviceManage;
    if (w.device_page_mode == 1) {
        w.Group_dev_add();
    } else if (w.device_page_mode == 4) {
        const KbJson &cam = entry_at(w.device_list, w.focus_index[p]);
        if (has_keys(cam, {"cam_id"})) {
            wait_show(w);
            if (!w.edit_device.is_object())
                w.edit_device = KbJson::object();
            w.edit_device["cam_id"] = cam["cam_id"];
            if (Time_consum_publish(6, int_of(cam["cam_id"])))
                emit w.time_consum();
            emit w.status_data_refrush();
            w.focus_index[p] = 0;
            w.focus_sub[p] = 0;
            w.Key7_9_light(0);
            w.cur_page = w.menu_key_lit == 1 ? page::kDevicesSet : w.last_channel_page;
        }
    } else if (w.device_page_mode == 0) {
        switch (w.focus_sub[p]) {
        case 0: {
            if (!toggle || !w.device_list.is_array() || w.device_list.empty())
                break;
            int n = 0;
            for (int r = 0; r < t->rowCount(); ++r)
                n += checked(t, r) ? 1 : 0;
            // At most four cameras are checked: a fifth check is refused.
            if (QTableWidgetItem *item = check_item(t, w.focus_index[p])) {
                if (item->checkState() == Qt::Checked)
                    item->setCheckState(Qt::Unchecked);
                else if (n <= 3)
                    item->setCheckState(Qt::Checked);
            }
            break;
        }
        case 1: {
            KbJson dev_list = KbJson::array();
            for (int r = 0; r < t->rowCount(); ++r) {
                const KbJson &cam = entry_at(w.device_list, r);
                if (checked(t, r) && has_keys(cam, {"cam_id"}))
                    dev_list.push_back({{"cam_id", cam["cam_id"]}, {"group_dev_id", int(dev_list.size()) + 1}});
            }
            if (dev_list.empty())
                break;
            const KbJson reply = w.Add_group(0, 0, lang_text(w.lang, "Groups", "Group name"), dev_list);
            w.focus_sub[p] = 0;
            if (status_is(reply, "00000")) {
                devices_reread(w);
                const KbJson &data = data_of(reply);
                if (has_keys(data, {"group_id"})) {
                    w.ui->Hint->setText(lang_text(w.lang, "Other", "add group succeed1")
                                        + QString::number(int_of(data["group_id"]))
                                        + lang_text(w.lang, "Other", "add succeed2"));
                    w.hint_id = 23;
                    w.Hint_text_show();
                    return;
                }
            } else if (reply.is_object() && reply.contains("status")) {
                add_error_hint(w, reply);
                return;
            }
            break;
        }
        case 2: {
            const KbJson &cam = entry_at(w.device_list, w.focus_index[p]);
            if (has_keys(cam, {"protocol_type", "cam_id", "name"})) {
                w.list_mode = 2;
                w.device_edit_direct = 0;
                w.Device_edit_default();
                w.cur_page = page::kCameraSet;
            }
            break;
        }
        case 3:
            w.add_from_device_page = 1;
            w.list_mode = 0;
            w.Device_edit_default();
            w.cur_page = page::kCameraSet;
            w.Key7_9_light(3);
            break;
        case 4: {
            KbJson cam_ids = KbJson::array();
            for (int r = 0; r < t->rowCount(); ++r) {
                const KbJson &cam = entry_at(w.device_list, r);
                if (checked(t, r) && has_keys(cam, {"cam_id"}))
                    cam_ids.push_back({{"cam_id", cam["cam_id"]}});
            }
            if (cam_ids.size() == 1) {
                w.Del_device(cam_ids);
                w.focus_sub[p] = 0;
                devices_reread(w);
                if (w.focus_index[p] >= w.device_count)
                    w.focus_index[p] = 0;
            } else if (cam_ids.size() >= 2) {
                // Hint_confirm deletes every checked camera in one request.
                w.hint_id = 21;
                w.Hint_text_show();
                return;
            } else {
                w.Kb_prompt_tone_play(w.key_tone_volumes[4]);
                w.hint_id = 25;
                w.Hint_text_show();
                return;
            }
            break;
        }
        default: break;
        }
    }
    w.Page_show();
}

} // namespace

void Widget::Group_add() { device_page_confirm(*this, true); }

void Widget::Group_add2() { device_page_confirm(*this, false); }

void Widget::Group_dev_add() {
    const KbJson &cam = entry_at(device_list, focus_index[page::kDeviceManage]);
    if (group_edit_mode == 1) {
        if (!has_keys(cam, {"cam_id"}) || !has_keys(group_info, {"group_id", "group_dev_id"}))
            return;
        const KbJson group_id = group_info["group_id"];
        const KbJson reply = Add_group_dev(int_of(group_id), int_of(cam["cam_id"]), int_of(group_info["group_dev_id"]));
        if (!reply.is_object() || !reply.contains("status"))
            return;
        // The group as vidcore now holds it, also under the hint.
        cur_page = page::kGroupInfo;
        group_reread(*this, group_id);
        if (!status_is(reply, "00000"))
            add_error_hint(*this, reply);
    } else if (group_edit_mode == 0) {
        if (!has_keys(cam, {"cam_id", "protocol_type", "name"}) || !has_keys(new_group, {"group_dev_id"}))
            return;
        const char *key = protocol_key(int_of(cam["protocol_type"]));
        if (new_group.contains("dev_list") && new_group["dev_list"].is_array())
            for (KbJson &slot : new_group["dev_list"]) {
                if (!slot.is_object() || !slot.contains("group_dev_id") || slot["group_dev_id"] != new_group["group_dev_id"])
                    continue;
                if (key && cam.contains(key))
                    slot[key] = cam[key];
                for (const char *k : {"protocol_type", "cam_id", "name"})
                    slot[k] = cam[k];
            }
        cur_page = page::kGroupInfo;
        Group_dev_list_refresh();
    }
}

void Widget::Group_select_apply() {
    const KbJson &group = entry_at(data_of(group_list), focus_index[page::kGroups]);
    if (group_page_mode == 1) {
        if (!has_keys(group, {"group_id"}))
            return;
        wait_show(*this);
        // Where the reply of set_ctrl_group returns to.
        group_return_mode = menu_key_lit;
        if (Time_consum_publish(7, int_of(group["group_id"])))
            emit time_consum();
        emit status_data_refrush();
        return;
    }
    if (group_page_mode != 0)
        return;
    switch (focus_sub[page::kGroups]) {
    case 0: {
        group_edit_mode = 1;
        if (!has_keys(group, {"group_id"}))
            return;
        const KbJson reply = Get_group_info(int_of(group["group_id"]));
        if (!status_is(reply, "00000") || !reply.contains("data"))
            return;
        group_info = reply["data"];
        cur_page = page::kGroupInfo;
        focus_index[page::kGroupInfo] = 1;
        Group_dev_list_refresh();
        row6_text(*this);
        Page_show();
        return;
    }
    case 1:
        group_edit_mode = 0;
        Group_name_refresh();
        cur_page = page::kGroupInfo;
        Group_dev_list_refresh();
        row6_text(*this);
        Page_show();
        return;
    case 2:
        // Deleted at once, without a question, as the group pages do.
        if (has_keys(group, {"group_id"})) {
            Del_group(int_of(group["group_id"]));
            Group_list_refresh();
        }
        return;
    default: return;
    }
}

void Widget::Group_dev_save() {
    const int row = focus_index[page::kGroupInfo];
    if (group_num_popup == 1) {
        number_chooser_close(*this);
        return;
    }
    if (group_edit_popup == 1) {
        const int slot = row - 1;
        if (group_edit_choice == 0) {
            group_edit_popup = 0;
            ui->Groups_info_edit_frame->hide();
            slot_pick(*this, slot);
            return;
        }
        if (group_edit_choice == 1) {
            if (group_edit_mode == 0) {
                if (new_group.contains("dev_list") && new_group["dev_list"].is_array())
                    for (KbJson &e : new_group["dev_list"])
                        if (e.is_object() && e.contains("group_dev_id") && e["group_dev_id"] == slot)
                            e = {{"protocol_type", 0}, {"cam_id", 0}, {"name", ""}, {"group_dev_id", slot}};
                Group_dev_list_refresh();
            } else if (group_edit_mode == 1 && has_keys(group_info, {"group_id"})) {
                const KbJson group_id = group_info["group_id"];
                Del_group_dev(int_of(group_id), slot);
                group_reread(*this, group_id);
            }
        }
        group_edit_popup = 0;
        ui->Groups_info_edit_frame->hide();
        return;
    }
    if (row == 0 || row == 1) {
        number_or_name(*this, row);
    } else if (row >= 2 && row <= 5) {
        const KbJson &g = edited_group(*this);
        if (!has_keys(g, {"dev_list"}) || !g["dev_list"].is_array())
            return;
        for (const KbJson &e : g["dev_list"]) {
            if (!has_keys(e, {"group_dev_id", "protocol_type"}) || e["group_dev_id"] != row - 1)
                continue;
            if (int_of(e["protocol_type"]) != 0)
                slot_popup_open(*this, row);
            else
                slot_pick(*this, row - 1);
            return;
        }
    } else if (row == 6 && group_edit_mode == 0) {
        if (!has_keys(new_group, {"group_id", "name", "dev_list"}))
            return;
        const int group_id = int_of(new_group["group_id"]);
        KbJson dev_list = KbJson::array();
        if (new_group["dev_list"].is_array())
            for (const KbJson &e : new_group["dev_list"])
                if (has_keys(e, {"cam_id", "group_dev_id"}))
                    dev_list.push_back({{"cam_id", e["cam_id"]}, {"group_dev_id", e["group_dev_id"]}});
        const QString name =
            new_group["name"].is_string() ? QString::fromStdString(new_group["name"].get<std::string>()) : QString();
        const KbJson reply = Add_group(group_id != 0 ? 1 : 0, group_id, name, dev_list);
        if (status_is(reply, "00000"))
            groups_page_open(*this);
        else if (reply.is_object() && reply.contains("status"))
            add_error_hint(*this, reply);
    } else if (row == 6 && group_edit_mode == 1) {
        if (!has_keys(group_info, {"group_id"}))
            return;
        // Deleted at once, without a question, as the group pages do.
        Del_group(int_of(group_info["group_id"]));
        groups_page_open(*this);
    }
}

void Widget::Group_info_enter() {
    const int row = focus_index[page::kGroupInfo];
    if (group_num_popup == 1) {
        number_chooser_close(*this);
    } else if (group_edit_popup == 1) {
        group_edit_popup = 0;
        ui->Groups_info_edit_frame->hide();
    } else if (row == 0 || row == 1) {
        number_or_name(*this, row);
    } else if (row >= 2 && row <= 5) {
        slot_popup_open(*this, row);
    }
}
