// Driving the controlled camera: the /ptzctrl calls for presets, focus,
// white balance, exposure and backlight, the group presets (on /keyboard,
// where vidcore takes them), the function hint and its labels, and the
// rocker and zoom twist on the channel views and the list pages.
#include "widget.h"

#include "pages.h"

#include "form.h"

#include <QLabel>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

#include <cstring>

namespace {

// POSTs {"group", "opt", "data"} (no "data" when it is null) to the route.
KbJson ptz_post(Widget &w, const char *route, const char *group, const char *opt, const KbJson &data = KbJson()) {
    char path[128] = {};
    strncpy(path, route, sizeof path - 1);
    KbJson body = {{"group", group}, {"opt", opt}};
    if (!data.is_null())
        body["data"] = data;
    return w.Http_post(path, body);
}

constexpr char kTransmit[] = "/ptzctrl?option=transmit";
// vidcore answers group presets on its keyboard route; /ptzctrl setinfo
// refuses the group.
constexpr char kGroupPreset[] = "/keyboard?option=setinfo";

KbJson preset_with_speeds(Widget &w, int preset_id) {
    const std::array<int, 4> s = w.Get_ctrl_speed_info();
    return {{"preset_id", preset_id}, {"pan_speed", s[0]}, {"tilt_speed", s[1]}, {"zoom_speed", s[2]}};
}

bool visca_family(int p) { return p == 1 || p == 3 || p == 8; }

} // namespace

KbJson Widget::Get_init_info() {
    const KbJson reply = ptz_post(*this, kTransmit, "image", "get_init_info");
    if (reply.is_object() && reply.contains("status") && reply["status"] == "00000" && reply.contains("data"))
        return reply["data"];
    return nullptr;
}

// Whether the camera's on-screen menu is on: 1 when the reply says "on", 0
// for anything else (no reply, an error, "off").
int Widget::Get_osd_menu() {
    const KbJson reply = ptz_post(*this, kTransmit, "ptz_ctrl", "get_osd_menu");
    const KbJson *data = reply.is_object() && reply.contains("data") ? &reply["data"] : nullptr;
    osd_menu_open = data && data->is_object() && data->contains("osd_menu") && (*data)["osd_menu"] == "on" ? 1 : 0;
    return osd_menu_open;
}

void Widget::Ptz_set_preset(int preset_id) {
    ptz_post(*this, kTransmit, "ptz_ctrl", "set_preset", {{"preset_id", preset_id}});
}
void Widget::Ptz_clear_preset(int preset_id) {
    ptz_post(*this, kTransmit, "ptz_ctrl", "clear_preset", {{"preset_id", preset_id}});
}
void Widget::Ptz_recall_preset(int preset_id) {
    const KbJson data = preset_with_speeds(*this, preset_id);
    ptz_post(*this, kTransmit, "ptz_ctrl", "recall_preset", data);
}
void Widget::Group_set_preset(int preset_id) {
    ptz_post(*this, kGroupPreset, "group_preset", "set_preset", {{"preset_id", preset_id}});
}
void Widget::Group_clear_preset(int preset_id) {
    ptz_post(*this, kGroupPreset, "group_preset", "clear_preset", {{"preset_id", preset_id}});
}
void Widget::Group_recall_preset(int preset_id) {
    const KbJson data = preset_with_speeds(*this, preset_id);
    ptz_post(*this, kGroupPreset, "group_preset", "recall_preset", data);
}
void Widget::Set_focus_mode(int mode) { ptz_post(*this, kTransmit, "ptz_ctrl", "set_focus_mode", {{"mode_id", mode}}); }
void Widget::Set_focus_mode2() { ptz_post(*this, kTransmit, "ptz_ctrl", "set_focus_mode", {{"mode_id", 2}}); }
void Widget::Ptz_focus(int focus_speed) {
    ptz_post(*this, kTransmit, "ptz_ctrl", "focus", {{"focus_speed", focus_speed}});
}
void Widget::Ptz_focus_one(int step) { ptz_post(*this, kTransmit, "ptz_ctrl", "focus_one", {{"focus_speed", step}}); }
void Widget::Set_white_balance_mode(int mode) {
    ptz_post(*this, kTransmit, "image", "set_white_balance_mode", {{"mode_id", mode}});
}
// No camera link of vidcore knows the trigger; its answer is not shown.
void Widget::One_push_wb_trigger() { ptz_post(*this, kTransmit, "image", "one_push_wb_trigger"); }
void Widget::Set_exposure_mode(int mode) {
    ptz_post(*this, kTransmit, "image", "set_exposure_mode", {{"mode_id", mode}});
}
void Widget::Set_backlight_mode(int mode) {
    ptz_post(*this, kTransmit, "image", "set_backlight_mode", {{"backlight_mode", mode}});
}
void Widget::Image_bgain_step(int flag) { ptz_post(*this, kTransmit, "image", "bgain", {{"flag", flag}}); }
void Widget::Image_rgain_step(int flag) { ptz_post(*this, kTransmit, "image", "rgain", {{"flag", flag}}); }
void Widget::Image_bright_step(int flag) { ptz_post(*this, kTransmit, "image", "bright", {{"flag", flag}}); }
void Widget::Image_shutter_step(int flag) { ptz_post(*this, kTransmit, "image", "shutter", {{"flag", flag}}); }
void Widget::Image_iris_step(int flag) { ptz_post(*this, kTransmit, "image", "iris", {{"flag", flag}}); }

// The hint of `code` and `sub_code` from the language's "Func_hint", in the
// prompt label of the view (the selected cell of the four-channel view, or
// the group line for the group presets); the hint timer removes it.
void Widget::Func_hint_show(int code, int sub_code) {
    QString text;
    bool group = false;
    const KbJson hints = lang.is_object() ? lang.value("Func_hint", KbJson()) : KbJson();
    auto item = [&](const char *key, int pos) {
        if (!hints.is_object() || !hints.contains(key) || !hints[key].is_array())
            return;
        const KbJson &list = hints[key];
        if (pos >= 0 && pos < int(list.size()) && list[size_t(pos)].is_string())
            text = QString::fromStdString(list[size_t(pos)].get<std::string>());
    };
    auto single = [&](const char *key) -> QString {
        if (hints.is_object() && hints.contains(key) && hints[key].is_string())
            return QString::fromStdString(hints[key].get<std::string>());
        return {};
    };
    auto number = [&](const char *key) { text = single(key) + QString::number(sub_code); };
    static const int kWb[6] = {4, 6, 7, 5, -1, 8};
    switch (code) {
    case 0:
        if (sub_code >= 0 && sub_code <= 5)
            item("WB", kWb[sub_code]);
        break;
    case 11:
        if (sub_code >= 0 && sub_code <= 3)
            item("WB", sub_code);
        break;
    case 1:
        if (sub_code >= 0 && sub_code <= 4)
            item("EXP", sub_code + 6);
        break;
    case 12:
        if (sub_code >= 0 && sub_code <= 5)
            item("EXP", sub_code);
        break;
    case 2:
        if (sub_code >= 0 && sub_code <= 2)
            item("Focus", sub_code + 2);
        break;
    case 13:
        if (sub_code >= 0 && sub_code <= 1)
            item("Focus", sub_code);
        break;
    case 3:
        if (sub_code >= 0 && sub_code <= 1)
            item("osd menu", sub_code);
        break;
    case 4:
        if (sub_code >= 0 && sub_code <= 1)
            item("BLC", sub_code);
        break;
    case 5: number("Reset"); break;
    case 6: number("preset"); break;
    case 7: number("call"); break;
    case 17: number("group Reset"); group = true; break;
    case 18: number("group preset"); group = true; break;
    case 19: number("group call"); group = true; break;
    case 8: number("pt speed"); break;
    case 9: number("zoom speed"); break;
    case 10: number("focus speed"); break;
    case 15:
        if (sub_code == 0)
            text = single("Keyboard Locked");
        break;
    case 16:
        if (sub_code == 0)
            text = single("Kyeboard Unlocked");
        break;
    case 14:
        if (sub_code == 0)
            text = single("not support");
        break;
    default:
        break;
    }
    QLabel *const prompts[4] = {ui->C4_0_Prompt_instruction, ui->C4_1_Prompt_instruction,
                                ui->C4_2_Prompt_instruction, ui->C4_3_Prompt_instruction};
    QLabel *const addresses[4] = {ui->C4_cammera_ip_0, ui->C4_cammera_ip_1, ui->C4_cammera_ip_2,
                                  ui->C4_cammera_ip_3};
    if (cur_page == page::kChannel1) {
        ui->C1_Prompt_instruction_0->setText(text);
    } else if (cur_page == page::kChannel4 && group) {
        ui->C1_Prompt_instruction_0->setText(QString());
        for (int i = 0; i < 4; ++i) {
            prompts[i]->setText(QString());
            addresses[i]->hide();
        }
        if (channel4_hint_label)
            channel4_hint_label->setText(text);
    } else if (cur_page == page::kChannel4) {
        const int c = focus_sub[page::kChannel4];
        const int r = focus_index[page::kChannel4];
        if (c >= 0 && c <= 1 && r >= 0 && r <= 1) {
            prompts[2 * r + c]->setText(text);
            addresses[2 * r + c]->hide();
        }
    }
    hint_timer->start(2000);
    func_hint_shown = 1;
}

namespace {

// The limit tone at the prompt volume.
void limit_tone(Widget &w) { w.Kb_prompt_tone_play(w.key_tone_volumes[4]); }

// A step back of x: down by 1 from 1 or more; at 0 the limit tone; below 0
// it becomes 0.
void step_back(Widget &w, int &x) {
    if (x >= 1)
        --x;
    else if (x == 0)
        limit_tone(w);
    else
        x = 0;
}

// A step on of x up to `bound`.
void step_on(Widget &w, int &x, int bound) {
    if (x < bound)
        ++x;
    else if (x == bound)
        limit_tone(w);
    else
        x = bound;
}

// The pages whose rows the rocker's up and down simply step.
constexpr PageSet kRowPages = page_bit(page::kMainMenu) | page_bit(page::kDeviceDiscover) | page_bit(page::kSystem)
                              | page_bit(page::kTally) | page_bit(page::kDisplay) | page_bit(page::kDevicesSet)
                              | page_bit(page::kProtocolSet) | page_bit(page::kNdiSet) | page_bit(page::kKeySounds)
                              | page_bit(page::kRtspDefaults);

// The pages where left and right are the setting knob's step down and up.
constexpr PageSet kKnobPages = page_bit(page::kDeviceManage) | page_bit(page::kDeviceDiscover)
                               | page_bit(page::kNetwork) | page_bit(page::kSystem) | page_bit(page::kCameraSet)
                               | page_bit(page::kTally) | page_bit(page::kDisplay) | page_bit(page::kHint)
                               | page_bit(page::kProtocolSet) | page_bit(page::kNdiSet) | page_bit(page::kSearchMode)
                               | page_bit(page::kGroups) | page_bit(page::kKeySounds) | page_bit(page::kGpio)
                               | page_bit(page::kRtspDefaults) | page_bit(page::kOnvifDefaults);

} // namespace

namespace {

// What a step down does to a choice found past its last entry: knob 3
// leaves most where they are, takes the NDI choices back to their last
// entry, the display device there with the limit tone, and sounds the tone
// on an output format; the rocker takes each to its last entry, with the
// tone on the display device and the output format.
enum Past : char { kPastStays, kPastToLast, kPastToLastTone, kPastToneOnly };

// The popup choices of a page in their order: open flag, choice, last entry.
struct Choice {
    int *open, *choice;
    int last;
    bool toggle;
    Past past;
};

// An up or down step of the first open choice of the page (`knob` for knob
// 3, else the rocker); false when none is open.
bool choice_step(Widget &w, bool up, bool knob) {
    const int p = w.cur_page;
    const int profiles = w.onvif_profiles.is_array() ? int(w.onvif_profiles.size()) - 1 : -1;
    int formats = -1;
    if (w.lang.is_object() && w.lang.contains("Output") && w.lang["Output"].is_object()
        && w.lang["Output"].contains("Format") && w.lang["Output"]["Format"].is_array())
        formats = int(w.lang["Output"]["Format"].size()) - 1;
    Choice choices[9] = {};
    int n = 0;
    auto add = [&](int &open, int &choice, int last, bool toggle = false, Past past = kPastStays) {
        choices[n++] = {&open, &choice, last, toggle, past};
    };
    if (p == page::kCameraSet) {
        add(w.protocol_popup, w.protocol_choice, 7);
        add(w.transport_popup, w.transport_choice, 1, true);
        add(w.baud_rate_popup, w.baud_rate_choice, 4);
        add(w.cam_auth_popup, w.cam_auth_choice, 2);
        add(w.profile_popup, w.profile_choice, profiles);
        add(w.cam_index_popup, w.cam_index_choice, 255);
        add(w.device_addr_popup, w.device_addr_choice, 6);
        add(w.ndi_ctrl_popup, w.ndi_ctrl_choice, 4, false, kPastToLast);
        add(w.video_stream_popup, w.video_stream_choice, 1, false, kPastToLast);
    } else if (p == page::kShortcut) {
        add(w.shortcut_function_popup, w.shortcut_function_choice, w.shortcut_function_max);
        add(w.shortcut_mode_popup, w.shortcut_mode_choice, 5);
    } else if (p == page::kGroupInfo) {
        add(w.group_num_popup, w.group_num_choice, 255);
        add(w.group_edit_popup, w.group_edit_choice, 1);
    } else if (p == page::kOutput) {
        add(w.disp_dev_popup, w.disp_dev_choice, 2, false, kPastToLastTone);
        add(w.output_format_popup, w.output_format_index, formats, false, kPastToneOnly);
    } else if (p == page::kGpio) {
        add(w.tally_cam_popup, w.tally_cam_choice, 255);
    } else if (p == page::kOnvifDefaults) {
        add(w.auth_mode_popup, w.auth_mode_choice, 2);
    }
    for (int i = 0; i < n; ++i) {
        const Choice &c = choices[i];
        if (*c.open != 1)
            continue;
        int &x = *c.choice;
        if (c.toggle) {
            x = x == 0 ? 1 : x == 1 ? 0 : x;
        } else if (up) {
            // Knob 3 takes only the NDI choices up from below their first
            // entry.
            if (!knob || x >= 0 || c.past == kPastToLast)
                step_back(w, x);
        } else if (c.last < 0) {
            limit_tone(w); // an empty list: the entry stays
        } else if (x <= c.last) {
            step_on(w, x, c.last);
        } else {
            const bool tone = c.past == kPastToLastTone || c.past == kPastToneOnly;
            if (!knob || c.past == kPastToLast || c.past == kPastToLastTone)
                x = c.last;
            if (tone)
                limit_tone(w);
        }
        return true;
    }
    return false;
}

// An up or down step of the focused row of a menu or settings page, shared
// by the rocker's first frame and knob 3 (`knob`), with the hand-overs
// between the group list and the device list in camera selection.
void menu_row_step(Widget &w, bool up, bool knob) {
    const int p = w.cur_page;
    if (p < 0 || p >= page::kSlots)
        return;
    int &row = w.focus_index[p];
    const int max = w.focus_row_max;
    if (choice_step(w, up, knob))
        return;
    // The NDI page's first row is 1.
    if (p == page::kNdiSet && up && row <= 1) {
        row = 1;
        limit_tone(w);
        return;
    }
    if (in_pages(kRowPages, p) || (p == page::kDeviceManage && w.device_page_mode >= 0 && w.device_page_mode <= 3)
        || (p == page::kNetwork && w.dhcp_switch == 0) || (p == page::kGroups && w.group_page_mode == 0)
        || p == page::kShortcut || p == page::kGroupInfo || p == page::kOutput || p == page::kGpio
        || p == page::kOnvifDefaults) {
        up ? step_back(w, row) : step_on(w, row, max);
    } else if (p == page::kNetwork && w.dhcp_switch == 1) {
        if (up)
            row == 0 ? limit_tone(w) : void(row = 0);
        else if (row == max)
            limit_tone(w);
        else if (row == 0 || !knob)
            row = max;
    } else if (p == page::kCameraSet) {
        if (up) {
            if (row > 0)
                --row;
            else if (!knob)
                step_back(w, row);
        } else if (row < max) {
            ++row;
        } else if (w.list_mode == 2) {
            if (row == max)
                limit_tone(w);
            else if (!knob)
                row = max;
        }
    } else if (p == page::kSearchMode) {
        row = up ? (row >= 1 ? row - 1 : max) : (row < max ? row + 1 : 0);
        w.search_mode_choice = row;
    } else if (p == page::kKbTest && !knob) {
        up ? step_back(w, row) : void(row = row < max ? row + 1 : 0);
    } else if (p == page::kDeviceManage && w.device_page_mode == 4) {
        if (!up) {
            step_on(w, row, max);
        } else if (row != 0) {
            step_back(w, row);
        } else {
            w.focus_index[page::kDeviceManage] = 0;
            w.focus_sub[page::kDeviceManage] = 0;
            w.group_page_mode = 1;
            w.cur_page = page::kGroups;
            w.Group_list_refresh();
            w.Page_show();
        }
    } else if (p == page::kGroups && w.group_page_mode == 1) {
        if (up) {
            step_back(w, row);
        } else if (row < max) {
            ++row;
        } else if (row == max) {
            w.device_page_mode = 4;
            w.list_mode = 2;
            w.device_edit_direct = 0;
            w.cur_page = page::kDeviceManage;
            w.Device_edit_default();
            w.Page_show();
        }
    }
}

} // namespace

namespace {

// One pan/tilt move of the rocker on a channel view, under the movement
// rule when `rule` is set: the VISCA family only while its menu is closed.
void rocker_channel_move(Widget &w, int pan, int tilt, bool rule) {
    const int p = w.ctrl_protocol_type;
    if (!rule || p == 2 || p == 4 || p == 5 || p == 7 || (visca_family(p) && w.osd_menu_open == 0))
        w.Ptz_pan_tilt(pan, tilt);
}

} // namespace

// The four straight directions (0 left, 1 right, 2 up, 3 down).
void Widget::Rocker_straight(int direction, int pan, int tilt) {
    const bool first = rocker_far == 0 && rocker_stepped == 0;
    const int p = cur_page;
    if (in_pages(kChannelPages, p)) {
        if (rocker_button_state == 0) {
            if (first) {
                Ptz_pan_tilt(pan, tilt);
            } else {
                const bool sideways = direction <= 1;
                const bool always = sideways && (rocker_far == 0 || p == page::kChannel9);
                rocker_channel_move(*this, pan, tilt, !always);
            }
        } else if (rocker_button_state == 1 && (first || (p == page::kChannel9 && direction != 2))) {
            int &row = focus_index[p];
            int &col = focus_sub[p];
            if (p == page::kChannel4) {
                if (direction == 2)
                    row = 0;
                else if (direction == 3)
                    row = 1;
                else if (direction == 0)
                    col = 0;
                else
                    col = 1;
            } else if (p == page::kChannel9) {
                int &v = direction >= 2 ? row : col;
                const bool back = direction == 0 || direction == 2;
                if (back && (v == 1 || v == 2))
                    --v;
                else if (!back && (v == 0 || v == 1))
                    ++v;
            }
        }
        if (first)
            rocker_stepped = 1;
        return;
    }
    if (!first)
        return;
    if (direction >= 2) {
        menu_row_step(*this, direction == 2, false);
    } else {
        const bool left = direction == 0;
        if (p == page::kMainMenu) {
            if (!left)
                Main_menu_enter();
        } else if (p == page::kSystem && !left) {
            System_set_enter();
        } else if (p == page::kShortcut) {
            // Left steps an open Fn choice on, right opens or applies them.
            if (!left)
                Shortcut_set_enter();
            else
                choice_step(*this, false, false);
        } else if (p == page::kOutput && (disp_dev_popup == 1 || output_format_popup == 1)) {
            // An open choice: left steps it on, right applies it.
            if (left)
                choice_step(*this, false, false);
            else
                Output_popup_confirm();
        } else if (p == page::kDevicesSet) {
            if (!left)
                Devices_set_enter();
        } else if (p == page::kGroupInfo) {
            if (!left)
                Group_info_enter();
        } else if (p == page::kTextInput) {
            QTextCursor cursor = ui->Input_info->textCursor();
            cursor.movePosition(left ? QTextCursor::Left : QTextCursor::Right, QTextCursor::MoveAnchor);
            ui->Input_info->setTextCursor(cursor);
        } else if (in_pages(kKnobPages, p) || p == page::kOutput) {
            left ? rocker_left_setting(*this) : Knob4_turn(1);
        }
    }
    rocker_stepped = 1;
}

void Widget::Rocker_left(int pan, int tilt) { Rocker_straight(0, pan, tilt); }
void Widget::Rocker_right(int pan, int tilt) { Rocker_straight(1, pan, tilt); }
void Widget::Rocker_up(int pan, int tilt) { Rocker_straight(2, pan, tilt); }
void Widget::Rocker_down(int pan, int tilt) { Rocker_straight(3, pan, tilt); }

// The diagonals move the camera on every frame of a channel view.
void Widget::Rocker_diagonal(int pan, int tilt) {
    if (in_pages(kChannelPages, cur_page) && rocker_button_state == 0)
        Ptz_pan_tilt(pan, tilt);
}
void Widget::Rocker_up_left(int pan, int tilt) { Rocker_diagonal(pan, tilt); }
void Widget::Rocker_up_right(int pan, int tilt) { Rocker_diagonal(pan, tilt); }
void Widget::Rocker_down_left(int pan, int tilt) { Rocker_diagonal(pan, tilt); }
void Widget::Rocker_down_right(int pan, int tilt) { Rocker_diagonal(pan, tilt); }

// The zoom twist: the zoom on a channel view, the camera menu's "back" or
// the page's back action on the first frame after a far twist.
void Widget::Zoom_twist(int v) {
    const bool channel = in_pages(kChannelPages, cur_page);
    const bool zoom_ok = channel && rocker_button_state == 0 && osd_menu_open == 0;
    if (rocker_far == 0 || (rocker_far == 1 && rocker_stepped == 1)) {
        if (zoom_ok)
            Ptz_zoom(v);
        return;
    }
    if (rocker_far != 1)
        return;
    if (channel) {
        if (rocker_button_state == 0)
            osd_menu_open == 0 ? Ptz_zoom(v) : Osd_menu_cmd(QStringLiteral("back"));
    } else if (cur_page == page::kOnvifDefaults && auth_mode_popup == 1) {
        auth_mode_popup = 0;
        ui->Auth_mode_frame_2->hide();
    } else if (cur_page != page::kRockerCalib && cur_page != page::kShipCalib && cur_page != page::kKbTest) {
        // The menu key's back of the page, but a number being typed stays.
        const PageRow &r = page_row(cur_page);
        if (r.id == cur_page && r.back)
            (this->*r.back)();
    }
    rocker_stepped = 1;
}

// Knob 3: the speed on the channel views (the camera menu's cursor while a
// VISCA camera shows its menu), the focused row or choice elsewhere.
void Widget::Knob3_turn(int v) {
    if (v != 1 && v != 2)
        return;
    const int p = cur_page;
    if (p == page::kChannel1 || p == page::kChannel4) {
        if (visca_family(ctrl_protocol_type) && osd_menu_open == 1) {
            Ptz_pan_tilt(0, v == 1 ? 5 : -5);
            Ptz_pan_tilt(0, 0);
            return;
        }
        int &speed = pt_speeds[0];
        if (v == 1)
            speed < 10 ? void(++speed) : speed == 10 ? limit_tone(*this) : void(speed = 10);
        else if (speed > 1)
            --speed;
        else if (speed == 1)
            limit_tone(*this);
        Zone3_light(speed, 1);
        Func_hint_show(8, speed);
        speed_timer->start();
        return;
    }
    if (p == page::kChannel9) {
        if (v == 1 && osd_menu_open == 1) {
            Ptz_pan_tilt(0, 5);
            Ptz_pan_tilt(0, 0);
        }
        return;
    }
    menu_row_step(*this, v == 1, true);
}
