// Walking the menu tree: the menu key and knob 4's press (back one level,
// closing a popup first), the back operations of the menu pages, and the
// operations that open a sub-page from the main menu, the system page, the
// devices page, the protocol settings page and the shortcut page.
#include "pages.h"
#include "ui_widget.h"
#include "widget.h"

#include <QFrame>
#include <QTimer>

namespace {

// Gives the page number back when it can index the per-page focus arrays, else -1.
int slot(int p) { return p >= 0 && p < page::kSlots ? p : -1; }

// Both the row and the position within it go back to 0, so the page opens at its start next time.
// A page number outside the arrays is ignored rather than written out of bounds.
void clear_focus(Widget &w, int p) {
    if (slot(p) < 0)
        return;
    w.focus_index[p] = 0;
    w.focus_sub[p] = 0;
}

// Clears the focus of the page left and shows page `to`.
void go_to(Widget &w, int to) {
    // The focus has to be cleared before cur_page changes, as cur_page still names the page being
    // left. The focus of page `to` is untouched, so a parent menu comes back on the row it was
    // left on.
    clear_focus(w, w.cur_page);
    w.cur_page = to;
    w.Page_show();
}

// Opens page `to` keeping the parent's focus.
void open(Widget &w, int to) {
    w.cur_page = to;
    w.Page_show();
}

// The menu key's light and its cached state.
void menu_light(Widget &w, int on) {
    // The cached state is more than a copy of the light: Back_page4, Back_page5 and Back_page23
    // read it to tell whether they return to the devices page or to the last channel page.
    w.Menu_key_light(on);
    w.menu_key_lit = on;
}

// Leaves a calibration page with command `cmd` (0xA5 the rocker, 0xAC the
// twist): the keypad ends its calibration before the main menu is shown.
void end_calibration(Widget &w, int cmd) {
    // Both step counters are reset, whichever calibration is being left. calib_type ends at 2,
    // which is neither of the targets 0 and 1 that start_calibration is given. The main menu keeps
    // its focus, so it shows the calibration's row again.
    w.ship_step = 0;
    w.rocker_step = 0;
    w.Kb_cmd_send(cmd, 1, 0, 0, 0, 2);
    w.cur_page = page::kMainMenu;
    w.calib_type = 2;
    w.Page_show();
}

// Starts a calibration on the keypad: `target` 0 the ship keys, 1 the rocker.
void start_calibration(Widget &w, int target, int to) {
    // Only the counter of the chosen target restarts. The step and calib_type are set before the
    // two calls below, which take no arguments and so get no target from here. The page is not
    // shown here: Main_menu_enter calls Page_show afterwards.
    if (target == 0)
        w.ship_step = 0;
    else
        w.rocker_step = 0;
    w.calib_type = target;
    w.Kb_correct_step_send();
    w.Correct_page_refresh();
    w.cur_page = to;
}

// The page's row of the page table, or null for a number without a page.
const PageRow *row_of(int p) {
    // The id is compared because page_row returns a row by reference even for a number that has
    // none of its own; without the check a key could run another page's operation.
    const PageRow &r = page_row(p);
    return r.id == p ? &r : nullptr;
}

} // namespace

// A pending combination is dropped on whatever page it was begun, its timer is stopped and the
// typed number reset; the press then still does its normal work. A channel page opens the main
// menu, and another page runs the back operation of its row in the page table. Without a row or a
// back operation the key does nothing more.
void Widget::Menu_key_event() {
    if (conbination_pending == 1) {
        conbination_pending = 0;
        combination_timer->stop();
        Num_input_reset();
    }
    if (in_pages(kChannelPages, cur_page)) {
        Zone3_light(0, 2);
        Zone4_light(0, 2);
        cur_page = page::kMainMenu;
        menu_light(*this, 1);
        Page_show();
        return;
    }
    if (const PageRow *r = row_of(cur_page); r && r->back)
        (this->*r->back)();
}

// On a channel page the press goes to the camera's menu while that is open, and otherwise shows or
// hides the dashboard. On other pages it follows the page table: kKnob4Nothing wins over
// everything, then the knob 4 column, then back.
void Widget::Knob4_press_event() {
    if (in_pages(kChannelPages, cur_page)) {
        if (osd_menu_open == 1) {
            Osd_menu_cmd(QStringLiteral("back"));
        } else if (osd_menu_open == 0) {
            if (dashboard_shown == 0) {
                // The figures are refreshed before the frame is shown, so that it does not open
                // with old ones.
                Kb_info_refresh();
                ui->dashboard_frame->show();
                dashboard_shown = 1;
            } else {
                ui->dashboard_frame->hide();
                dashboard_shown = 0;
            }
        }
        return;
    }
    // A dashboard left open from a channel page is hidden here, and the same press goes on to the
    // page's own operation.
    if (dashboard_shown == 1) {
        ui->dashboard_frame->hide();
        dashboard_shown = 0;
    }
    // The page's knob 4 column where it differs from back (it confirms on
    // the lists).
    const PageRow *r = row_of(cur_page);
    if (!r || (r->flags & kKnob4Nothing))
        return;
    if (r->knob4)
        (this->*r->knob4)();
    else if (r->back)
        (this->*r->back)();
}

// Turning the menu light off also clears menu_key_lit, so a device page opened later from a
// channel page returns there and not to the devices page.
void Widget::Back_page3() {
    clear_focus(*this, page::kMainMenu);
    menu_light(*this, 0);
    cur_page = last_channel_page;
    Page_show();
}

void Widget::Back_page4() {
    // In this mode the page goes back to the group information, and neither its focus nor the key
    // lights change. In the other modes the lights go off and the menu light's state picks the
    // page to return to.
    if (device_page_mode == 1) {
        open(*this, page::kGroupInfo);
        return;
    }
    clear_focus(*this, page::kDeviceManage);
    Key7_9_light(0);
    cur_page = menu_key_lit == 1 ? page::kDevicesSet : last_channel_page;
    Page_show();
}

void Widget::Back_page5() {
    Key7_9_light(0);
    // Unlike go_to, this leaves the focus of the page being left as it is.
    open(*this, menu_key_lit == 1 ? page::kDevicesSet : last_channel_page);
}

void Widget::Back_page6() { go_to(*this, page::kMainMenu); }
void Widget::Back_page7() { go_to(*this, page::kMainMenu); }
void Widget::Back_page11() { go_to(*this, page::kSystem); }
void Widget::Back_page16() { go_to(*this, page::kMainMenu); }
void Widget::Back_page17() { go_to(*this, page::kMainMenu); }
void Widget::Back_page18() { go_to(*this, page::kProtocolSet); }

// Goes back one level per press: from the function popup to the mode popup, from there to the
// page, and from the page to the main menu.
void Widget::Back_page9() {
    if (shortcut_function_popup == 1) {
        // Only the flag needs setting, as Shortcut_set_enter leaves the mode frame shown when it
        // opens the function frame. The mode already chosen is kept here and dropped at the next
        // press.
        shortcut_mode_popup = 1;
        shortcut_function_popup = 0;
        shortcut_function_choice = 0;
        ui->Fn_function_frame->hide();
        Shortcut_set_refresh();
    } else if (shortcut_mode_popup == 1) {
        ui->Fn_function_frame->hide();
        ui->Fn_mode_frame->hide();
        shortcut_mode_popup = 0;
        shortcut_function_popup = 0;
        shortcut_mode_choice = 0;
        Shortcut_set_refresh();
    } else {
        go_to(*this, page::kMainMenu);
    }
}

// Rows 0 to 5 index kNext, so its order must match the menu's rows: row 3 opens the shortcut page.
// Rows 6 and 7 start a calibration, and another row only shows the page again. The menu's focus is
// not cleared, so coming back lands on the same row.
void Widget::Main_menu_enter() {
    static constexpr int kNext[] = {page::kDevicesSet, page::kProtocolSet, page::kNetwork, page::kShortcut,
                                    page::kTally,      page::kSystem};
    const int row = focus_index[page::kMainMenu];
    if (row >= 0 && row <= 5) {
        if (row == 2) {
            // Read before the network page is shown; the copy below must follow it, or it would
            // take the switch from an earlier read.
            Get_lan_info();
            // The rocker reaches the address rows by the switch just read.
            dhcp_switch = ip_dhcp_switch;
        }
        cur_page = kNext[row];
    } else if (row == 6) {
        start_calibration(*this, 0, page::kShipCalib);
    } else if (row == 7) {
        start_calibration(*this, 1, page::kRockerCalib);
    }
    Page_show();
}

void Widget::Main_menu_enter2() { Main_menu_enter(); }

namespace {

// The two confirm operations share this and differ in two rows: the language (4) changes only when
// `confirm` is false, and the upgrade check (7) runs only when it is true. In the opposite case
// the row just shows the page again.
void system_enter(Widget &w, bool confirm) {
    static constexpr int kOpen[] = {page::kDeviceInfo, page::kDisplay, page::kKeySounds, page::kOutput};
    const int row = w.focus_index[page::kSystem];
    if (row >= 0 && row <= 3) {
        w.cur_page = kOpen[row];
    } else if (row == 4 && !confirm) {
        const int id = w.Get_sys_language_info();
        // Swaps languages 0 and 1; another id, such as 3, is written back unchanged.
        w.Set_sys_attr_info(id == 0 ? 1 : id == 1 ? 0 : id);
        w.Get_sys_language_info();
    } else if (row == 5 || row == 6) {
        // The restart (2) and the factory restore (1) ask first.
        w.hint_id = row == 5 ? 2 : 1;
        // The hint takes its subject from hint_id, so that is set first. Page_show is skipped on
        // this path.
        w.Hint_text_show();
        return;
    } else if (row == 7 && confirm) {
        w.Upgrade_md5_check();
        return;
    }
    w.Page_show();
}

} // namespace

void Widget::System_set_enter() { system_enter(*this, false); }
void Widget::System_set_enter2() { system_enter(*this, true); }

void Widget::Devices_set_enter() {
    const int row = focus_index[page::kDevicesSet];
    if (row < 0 || row > 2) {
        Page_show();
        return;
    }
    // Cleared before the sub-page opens, so returning here starts at the first row, unlike in the
    // main menu.
    clear_focus(*this, page::kDevicesSet);
    if (row == 0) {
        // When the list cannot be read no page is opened, and the mode and the key lights stay as
        // they were.
        if (!Device_list_read())
            return;
        // Mode 0 makes Back_page4 choose its target by the menu light instead of returning to the
        // group information.
        device_page_mode = 0;
        Key7_9_light(2);
        cur_page = page::kDeviceManage;
    } else if (row == 1) {
        Key7_9_light(1);
        cur_page = page::kSearchMode;
    } else {
        group_page_mode = 0;
        // The list is rebuilt with the mode already at 0 and before the page is shown; Back_page24
        // keeps the same order.
        Group_list_refresh();
        cur_page = page::kGroups;
    }
    Page_show();
}

void Widget::Devices_set_enter2() { Devices_set_enter(); }

// Rows 0 to 2 open the NDI, RTSP and ONVIF pages and keep this page's focus for the way back.
// Another row only shows the page again.
void Widget::Procotol_set_enter() {
    const int row = focus_index[page::kProtocolSet];
    if (row == 0) {
        procotol_ndi_set_refresh();
        cur_page = page::kNdiSet;
        // The NDI page's rows are 1 to 4: it opens on the switch's row.
        if (focus_index[page::kNdiSet] < 1)
            focus_index[page::kNdiSet] = 1;
    } else if (row == 1) {
        cur_page = page::kRtspDefaults;
    } else if (row == 2) {
        cur_page = page::kOnvifDefaults;
    }
    Page_show();
}

void Widget::Procotol_set_enter2() { Procotol_set_enter(); }

// One key drives three states. With no popup it opens the mode choice. A mode other than 0 leads
// on to the function choice. Mode 0, which needs no function, or a chosen function closes both
// popups and finishes. A flag other than 0 or 1 stops it before anything changes.
void Widget::Shortcut_set_enter() {
    const int mode = shortcut_mode_popup;
    const int func = shortcut_function_popup;
    if ((mode != 0 && mode != 1) || (func != 0 && func != 1))
        return;
    if (mode == 0 && func == 0) {
        ui->Fn_mode_frame->show();
        shortcut_mode_popup = 1;
        return;
    }
    if (mode == 1 && shortcut_mode_choice != 0) {
        ui->Fn_function_frame->show();
        shortcut_function_popup = 1;
        // Exactly one of the two flags is 1 while a popup is in use, although both frames are now
        // shown; Back_page9 relies on this to step back.
        shortcut_mode_popup = 0;
        return;
    }
    ui->Fn_function_frame->hide();
    ui->Fn_mode_frame->hide();
    shortcut_mode_popup = 0;
    shortcut_function_popup = 0;
    // Must run before the mode choice is reset below, while the choice just confirmed is still in
    // place.
    Custom_cmd_get();
    shortcut_mode_choice = 0;
    Shortcut_set_refresh();
}

void Widget::Shortcut_set_enter2() { Shortcut_set_enter(); }

// ---- The pages whose back is their own --------------------------------------

void Widget::Back_page10() { go_to(*this, page::kMainMenu); }
// The device information and the sound page return to the system page.
void Widget::Back_page14() { go_to(*this, page::kSystem); }
void Widget::Correct_leave() { end_calibration(*this, 0xA5); }
void Widget::Correct_leave2() { end_calibration(*this, 0xAC); }

void Widget::Back_page23() { go_to(*this, menu_key_lit == 1 ? page::kDevicesSet : last_channel_page); }

// An open edit popup takes the press for itself and the page stays. Otherwise the group list is
// refreshed before its page is shown.
void Widget::Back_page24() {
    if (group_edit_popup == 1) {
        group_edit_popup = 0;
        ui->Groups_info_edit_frame->hide();
        return;
    }
    clear_focus(*this, page::kGroupInfo);
    group_page_mode = 0;
    cur_page = page::kGroups;
    Group_list_refresh();
    Page_show();
}

// The first open popup is closed and the page stays; the page is left only when both flags are 0.
// The device popup's frame may be null, and its flag is cleared even then.
void Widget::Back_page30() {
    if (disp_dev_popup == 1) {
        disp_dev_popup = 0;
        if (disp_dev_popup_frame)
            disp_dev_popup_frame->hide();
    } else if (output_format_popup == 1) {
        output_format_popup = 0;
        ui->output_format_frame->hide();
    } else if (disp_dev_popup == 0 && output_format_popup == 0) {
        go_to(*this, page::kSystem);
    }
}

// Closing the popup drops the camera picked in it without sending anything. With no popup open it
// returns to the tally list, which keeps its focus on the entry that was opened.
void Widget::Back_page31() {
    if (tally_cam_popup == 1) {
        tally_cam_choice = 0;
        tally_cam_popup = 0;
        ui->Tally_cam_frame->hide();
    } else if (tally_cam_popup == 0) {
        go_to(*this, page::kTally);
    }
}

// Leaving the keyboard test stops its refresh; the page opens again only
// with the next test command.
void Widget::Back_page35() {
    kb_test_timer->stop();
    kb_test_mode = 0;
    clear_focus(*this, page::kKbTest);
    cur_page = last_channel_page;
    ui->kb_test_frame->hide();
    Page_show();
}

// ---- Confirm ----------------------------------------------------------------

void Widget::Confirm_event() {
    // The page table supplies the operation for the current page; a page without a confirm entry
    // ignores the key.
    if (const PageRow *r = row_of(cur_page); r && r->confirm)
        (this->*r->confirm)();
}

// Knob 4 on the ONVIF defaults closes the authentication choice first.
void Widget::Back_page33() {
    if (auth_mode_popup == 1) {
        auth_mode_popup = 0;
        ui->Auth_mode_frame_2->hide();
    } else if (auth_mode_popup == 0) {
        Back_page18();
    }
}

// ---- The pages whose confirm is their own -----------------------------------

namespace {

// Checks only that the five keys are present, not the types of their values. Callers use it before
// they read or change an entry, so an incomplete one is never opened or sent.
bool has_tally_keys(const KbJson &e) {
    if (!e.is_object())
        return false;
    for (const char *k : {"tally_id", "gpio_mode", "gpio_active", "cam_id", "tally_mode"})
        if (!e.contains(k))
            return false;
    return true;
}

// 0 becomes 1 and 1 becomes 0; another value stays.
KbJson toggled(const KbJson &v) {
    if (v == 0)
        return 1;
    if (v == 1)
        return 0;
    return v;
}

// Sends the changed entry and takes it back from vidcore.
void tally_apply(Widget &w) {
    // The entry is sent first and then read back, so the page shows what vidcore holds. If the
    // reply has no "data" object, tally_entry keeps the local change and the page is not
    // refreshed.
    w.Modify_tally_info();
    const KbJson reply = w.Get_tally_info();
    if (reply.is_object() && reply.contains("data") && reply["data"].is_object()) {
        w.tally_entry = reply["data"];
        w.Tally_info_refresh();
    }
}

} // namespace

void Widget::Hint_answer() {
    Edit_flag_apply();
    Page_show();
}

// Each level of the reply is checked before it is entered, and a bad one leaves the page as it is.
void Widget::Tally_entry_open() {
    if (!tally_all.is_object() || !tally_all.contains("data") || !tally_all["data"].is_object())
        return;
    const KbJson &data = tally_all["data"];
    if (!data.contains("tally_list") || !data["tally_list"].is_array())
        return;
    const KbJson &list = data["tally_list"];
    const int i = focus_index[page::kTally];
    // The negative test comes before the cast, which would turn -1 into a huge index. With four
    // entries, focus 4 opens nothing.
    if (i < 0 || size_t(i) >= list.size() || !has_tally_keys(list[size_t(i)]))
        return;
    // A copy is taken, so the edits on the next page do not alter tally_all.
    tally_entry = list[size_t(i)];
    Tally_info_refresh();
    cur_page = page::kGpio;
    Page_show();
}

// With the popup open the press confirms the camera, whichever row has the focus. The popup closes
// even when the entry lacks a key and nothing is sent.
void Widget::Tally_entry_edit() {
    if (tally_cam_popup == 1) {
        if (has_tally_keys(tally_entry)) {
            tally_entry["cam_id"] = tally_cam_choice;
            tally_apply(*this);
        }
        tally_cam_choice = 0;
        tally_cam_popup = 0;
        ui->Tally_cam_frame->hide();
        return;
    }
    // Indexed by the focused row. Row 0 has no key because it opens the camera popup instead.
    static const char *const kToggled[] = {nullptr, "gpio_mode", "gpio_active", "tally_mode"};
    const int row = focus_index[page::kGpio];
    if (row == 0) {
        tally_cam_choice = 0;
        tally_cam_popup = 1;
        ui->Tally_cam_frame->show();
    } else if (row >= 1 && row <= 3 && has_tally_keys(tally_entry)) {
        // On row 2, for example, a gpio_active of 1 becomes 0 and the whole entry is sent at once.
        tally_entry[kToggled[row]] = toggled(tally_entry[kToggled[row]]);
        tally_apply(*this);
    }
}

// Only the first row has a switch. The state is read afresh before it is flipped; a value other
// than 0 or 1 is written back unchanged.
void Widget::Tap_sounds_toggle() {
    if (focus_index[page::kKeySounds] != 0)
        return;
    const int state = Get_tap_sounds_status();
    Set_tap_sounds_status(state == 0 ? 1 : state == 1 ? 0 : state);
    Get_tap_sounds_status();
}

// Open popups are tested before the row, since the focus is still on the row that opened them and
// would otherwise open them again. Each popup is closed first, then its setting is sent and the
// page refreshed.
void Widget::Output_popup_confirm() {
    if (output_format_popup == 1) {
        output_format_popup = 0;
        ui->output_format_frame->hide();
        Set_Output_info();
        Output_refrush();
    } else if (disp_dev_popup == 1) {
        disp_dev_popup = 0;
        if (disp_dev_popup_frame)
            disp_dev_popup_frame->hide();
        Set_output_disp_dev(disp_dev_choice);
        Output_refrush();
    } else if (focus_index[page::kOutput] == 0) {
        disp_dev_popup = 1;
        // The choice restarts at the first entry at each opening, not at the device in use.
        disp_dev_choice = 0;
        if (disp_dev_popup_frame)
            disp_dev_popup_frame->show();
    } else if (focus_index[page::kOutput] == 1) {
        output_format_index = 0;
        output_format_popup = 1;
        ui->output_format_frame->show();
    }
}

// Row 0 runs the light test and row 1 the GPIO test that fits the hardware: version 3 sets the
// input test, others toggle the output. Row 2 starts the refresh timer at one second, which runs
// until Back_page35 stops it.
void Widget::Kb_test_confirm() {
    const int row = focus_index[page::kKbTest];
    if (row == 0)
        Kb_light_self_test();
    else if (row == 1)
        hardware_version == 3 ? Gpio_test_in_set() : Gpio_test_out_toggle();
    else if (row == 2)
        kb_test_timer->start(1000);
}
