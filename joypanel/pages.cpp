// The page table and the key table, and what reads them here: the page
// switch (Page_show_lcd, Page_show_hdmi), the hiding of every page, the
// keyboard test's opening and the long press.
#include "pages.h"

#include "ui_widget.h"
#include "widget.h"

#include <QFrame>
#include <QLabel>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>

#include <iterator>

namespace {

using W = Widget;

// The output change's re-reads (Output_refrush).
void relist_devices(W &w) { w.Get_device_list(1); }
void relist_search(W &w) {
    const int k = w.list_kind;
    if (k == 7 || k == 2 || k == 6)
        w.Search_list_fill(k == 7 ? 8 : k == 2 ? 2 : 7);
}
void relist_tally(W &w) { w.Tally_set_refresh(); }
void relist_ndi(W &w) { w.procotol_ndi_set_refresh(); }
void relist_groups(W &w) { w.Group_list_refresh(); }
void relist_group_info(W &w) { w.Group_dev_list_refresh(); }

// Columns: id, frame, frame2, flags, before; confirm, knob4, back; focus,
// popup_focus, focus rows, focus subs, focus_range; refresh, output_relist.
// clang-format off
const PageRow kPages[] = {
    {page::kChannel1, &Ui_Widget::Channel_1_frame, nullptr, kSpeedZones, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, &W::Channel1_view_refresh, nullptr},
    {page::kChannel4, &Ui_Widget::Channel_4_frame, nullptr, kSpeedZones, nullptr,
     nullptr, nullptr, nullptr, &W::Focus_channel4_show, page_focus::channel4, 1, 1, nullptr, &W::Channel4_view_refresh, nullptr},
    {page::kChannel9, &Ui_Widget::Channel_9_frame, nullptr, 0, nullptr,
     nullptr, nullptr, nullptr, &W::Focus_channel9_show, page_focus::channel9, 2, 2, nullptr, nullptr, nullptr},
    {page::kMainMenu, &Ui_Widget::Main_menu_frame, nullptr, kMenuLight, nullptr,
     &W::Main_menu_enter2, nullptr, &W::Back_page3, &W::Focus_main_menu_show, nullptr, 7, 0, nullptr, nullptr, nullptr},
    {page::kDeviceManage, &Ui_Widget::Device_maneger_frame, nullptr, kManegerHint, nullptr,
     &W::Group_add, &W::Group_add2, &W::Back_page4, &W::Focus_device_manage_show, nullptr, -1, -1, page_range::device_manage, nullptr, relist_devices},
    {page::kDeviceDiscover, &Ui_Widget::Device_discover_frame, nullptr, 0, nullptr,
     &W::Device_add_from_search, &W::Device_add_from_search2, &W::Back_page5, &W::Focus_discover_show, nullptr, -1, 3, page_range::discover, nullptr, relist_search},
    {page::kNetwork, &Ui_Widget::Net_set_frame, nullptr, 0, nullptr,
     &W::Net_set_enter2, nullptr, &W::Back_page6, &W::Focus_net_set_show, nullptr, 7, 0, nullptr, nullptr, nullptr},
    {page::kSystem, &Ui_Widget::System_set_frame, nullptr, 0, [](W &w) { w.Get_sys_language_info(); },
     &W::System_set_enter2, nullptr, &W::Back_page7, &W::Focus_system_set_show, nullptr, 7, 0, nullptr, nullptr, nullptr},
    {page::kCameraSet, &Ui_Widget::Camera_set_frame, nullptr, kProtocolFreeze, nullptr,
     &W::Select_Camera_set, nullptr, &W::Back_page8, &W::Focus_camera_set_show, nullptr, -1, -1, page_range::camera_set, &W::Camera_set_rows_show, nullptr},
    {page::kShortcut, &Ui_Widget::Kb_shortcut_set_frame, nullptr, 0, [](W &w) { w.Shortcut_set_refresh(); },
     &W::Shortcut_set_enter2, nullptr, &W::Back_page9, &W::Focus_shortcut_set_show, page_focus::shortcut, 8, 0, nullptr, &W::Shortcut_set_refresh, nullptr},
    {page::kTally, &Ui_Widget::Tally_set_frame, nullptr, 0, [](W &w) { w.Tally_set_refresh(); },
     &W::Tally_entry_open, nullptr, &W::Back_page10, &W::Focus_tally_list_show, nullptr, 6, 0, nullptr, &W::Tally_set_refresh, relist_tally},
    {page::kDisplay, &Ui_Widget::Display_frame, nullptr, 0,
     [](W &w) { w.Get_ui_mode(); w.Get_key_light_color(); w.Get_key_light_bright(); },
     &W::Display_set_enter, nullptr, &W::Back_page11, &W::Focus_display_show, nullptr, -1, 0, page_range::display, nullptr, nullptr},
    {page::kPasswordSet, &Ui_Widget::Password_Set_frame, nullptr, kLcdNothing, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0, nullptr, nullptr, nullptr},
    {page::kPassword, &Ui_Widget::Password_frame, nullptr, kLcdNothing, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, 7, 0, nullptr, nullptr, nullptr},
    {page::kDeviceInfo, &Ui_Widget::Device_frame, nullptr, 0, [](W &w) { w.Get_sys_attr_info(); },
     nullptr, nullptr, &W::Back_page14, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr},
    {page::kHint, nullptr, nullptr, kShowNothing, nullptr,
     &W::Hint_answer, nullptr, nullptr, nullptr, page_focus::hint, -1, -1, nullptr, nullptr, nullptr},
    {page::kDevicesSet, &Ui_Widget::Devices_set_frame, nullptr, 0, nullptr,
     &W::Devices_set_enter2, nullptr, &W::Back_page16, &W::Focus_devices_set_show, nullptr, 2, 0, nullptr, nullptr, nullptr},
    {page::kProtocolSet, &Ui_Widget::Procotol_set_frame, nullptr, 0, nullptr,
     &W::Procotol_set_enter2, nullptr, &W::Back_page17, &W::Focus_procotol_set_show, nullptr, 3, 0, nullptr, nullptr, nullptr},
    {page::kNdiSet, &Ui_Widget::NDI_procotol_set_frame, nullptr, 0, nullptr,
     &W::Ndi_set_enter2, nullptr, &W::Back_page18, &W::Focus_ndi_set_show, nullptr, 4, 0, nullptr, &W::procotol_ndi_set_refresh, relist_ndi},
    {page::kTextInput, &Ui_Widget::Input_info_frame, &Ui_Widget::char_info_frame, kTextInput, nullptr,
     &W::Input_value_check, nullptr, &W::Back_page19, nullptr, page_focus::text_input, -1, -1, nullptr, nullptr, nullptr},
    {page::kSearchMode, &Ui_Widget::Search_mode_frame, nullptr, kSearchPlace, nullptr,
     &W::Device_discover_enter2, nullptr, &W::Back_page5, &W::Focus_search_mode_show, nullptr, 2, 0, nullptr, nullptr, nullptr},
    {page::kRockerCalib, &Ui_Widget::correct_frame, nullptr, 0, nullptr,
     &W::Correct_cancel, nullptr, &W::Correct_leave, nullptr, nullptr, -1, -1, nullptr, &W::Correct_page_refresh, nullptr},
    {page::kShipCalib, &Ui_Widget::correct_frame, nullptr, 0, nullptr,
     &W::Correct_cancel2, nullptr, &W::Correct_leave2, nullptr, nullptr, -1, -1, nullptr, &W::Correct_page_refresh, nullptr},
    {page::kGroups, &Ui_Widget::Camera_groups_frame, nullptr, kGroupHint, nullptr,
     &W::Group_select_apply, &W::Group_select_apply, &W::Back_page23, &W::Focus_groups_show, nullptr, -1, 2, page_range::groups, &W::Group_list_refresh, relist_groups},
    {page::kGroupInfo, &Ui_Widget::Camera_groups_info_frame, nullptr, kGroupPopups, nullptr,
     &W::Group_dev_save, nullptr, &W::Back_page24, &W::Focus_group_info_show, page_focus::group_info, 6, 0, nullptr, &W::Group_dev_list_refresh, relist_group_info},
    {page::kKeySounds, &Ui_Widget::Buzz_set_frame, nullptr, 0,
     [](W &w) { w.Get_tap_sounds_status(); w.Key_sound_set_refresh(); },
     &W::Tap_sounds_toggle, nullptr, &W::Back_page14, &W::Focus_buzz_set_show, nullptr, 5, 0, nullptr, &W::Key_sound_set_refresh, nullptr},
    {page::kOutput, &Ui_Widget::Output_setting_frame, nullptr, 0, [](W &w) { w.Output_format_refresh(); },
     &W::Output_popup_confirm, nullptr, &W::Back_page30, &W::Focus_output_set_show, nullptr, -1, 0, page_range::output, &W::Output_format_refresh, nullptr},
    {page::kGpio, &Ui_Widget::Gpio_set_frame, nullptr, 0, nullptr,
     &W::Tally_entry_edit, nullptr, &W::Back_page31, &W::Focus_gpio_set_show, page_focus::gpio, 3, 0, nullptr, nullptr, nullptr},
    {page::kRtspDefaults, &Ui_Widget::rtsp_procotol_set_frame, nullptr, 0, [](W &w) { w.procotol_rtsp_set_refresh(); },
     &W::Rtsp_onvif_set_enter2, nullptr, &W::Back_page18, &W::Focus_rtsp_set_show, nullptr, -1, 0, page_range::rtsp, &W::procotol_rtsp_set_refresh, nullptr},
    {page::kOnvifDefaults, &Ui_Widget::onvif_procotol_set_frame, nullptr, 0, [](W &w) { w.procotol_onvif_set_refresh(); },
     &W::Popup_open, &W::Back_page33, &W::Back_page18, &W::Focus_onvif_set_show, page_focus::onvif, 2, 0, nullptr, &W::procotol_onvif_set_refresh, nullptr},
    // Opened by the keyboard test's notification alone (Interface_Show);
    // only key 4 leaves it.
    {page::kKbTest, &Ui_Widget::kb_test_frame, nullptr, kShowNothing | kKnob4Nothing, nullptr,
     &W::Kb_test_confirm, nullptr, &W::Back_page35, &W::Focus_widget_set, nullptr, 2, 0, nullptr, nullptr, nullptr},
};
// clang-format on

// The row of every number without a page: the switch does nothing.
const PageRow kNoPage = {-1, nullptr, nullptr, kShowNothing, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, -1, -1, nullptr, nullptr, nullptr};

constexpr int kKnob = 100;

// The keys, then the knobs' presses (kKnob + knob). A key whose long press
// differs on some pages has a row for those pages first.
// clang-format off
const KeyRow kKeys[] = {
    {1, kAllPages, &W::Lock_key, nullptr, &W::Lock_key},
    {2, kAllPages, &W::Wb_mode_key, nullptr, &W::Wb_mode_key},
    {3, kAllPages, &W::Key3_event, &W::Key3_press, &W::Key3_event},
    {4, kAllPages, &W::Menu_key_event, nullptr, &W::Menu_key_event},
    {5, kAllPages, &W::Exposure_mode_key, nullptr, &W::Exposure_mode_key},
    {6, kAllPages, &W::Focus_mode_key, nullptr, &W::Focus_mode_key},
    {7, kAllPages, &W::Search_page_key, nullptr, &W::Search_page_key},
    {8, kAllPages, &W::Device_page_key, nullptr, &W::Device_page_key},
    {9, kAllPages, &W::Add_key_event, nullptr, &W::Add_key_event},
    {10, kChannelPages, &W::Key10_event, nullptr, &W::Key10_long},
    {10, kAllPages, &W::Key10_event, nullptr, nullptr},
    {11, kAllPages, &W::Preset_clear_key, nullptr, &W::Preset_clear_key},
    {12, kAllPages, &W::Preset_set_key, nullptr, &W::Preset_set_key},
    {13, kAllPages, &W::Preset_call_key, nullptr, &W::Preset_call_key},
    {14, kAllPages, &W::Key14_event, &W::Key14_press, &W::Key14_event},
    {15, kChannelPages, &W::Key15_event, nullptr, &W::Key15_long},
    {15, kAllPages, &W::Key15_event, nullptr, nullptr},
    {16, kAllPages, &W::Key16_event, nullptr, &W::Key16_long},
    {17, kAllPages, &W::Key17_event, nullptr, &W::Key17_event},
    {18, kAllPages, &W::Key18_event, nullptr, &W::Key18_event},
    {19, kAllPages, &W::Digit_key, &W::Digit_key_press, &W::Digit_key},
    {20, kAllPages, &W::Digit_key, &W::Digit_key_press, &W::Digit_key},
    {21, kAllPages, &W::Digit_key, &W::Digit_key_press, &W::Digit_key},
    {22, kAllPages, &W::Shortcut_exec, nullptr, &W::Shortcut_exec},
    {23, kAllPages, &W::Shortcut_exec, nullptr, &W::Shortcut_exec},
    {24, kAllPages, &W::Shortcut_exec, nullptr, &W::Shortcut_exec},
    {25, kAllPages, &W::Key25_event, nullptr, &W::Key25_event},
    {26, kAllPages, &W::Digit_key, &W::Digit_key_press, &W::Digit_key},
    {27, kAllPages, &W::Digit_key, &W::Digit_key_press, &W::Digit_key},
    {28, kAllPages, &W::Digit_key, &W::Digit_key_press, &W::Digit_key},
    {29, kAllPages, &W::Shortcut_exec, nullptr, &W::Shortcut_exec},
    {30, kAllPages, &W::Shortcut_exec, nullptr, &W::Shortcut_exec},
    {31, kAllPages, &W::Shortcut_exec, nullptr, &W::Shortcut_exec},
    {32, kAllPages, &W::Key32_event, nullptr, &W::Key32_event},
    {33, kAllPages, &W::Digit_key, &W::Digit_key_press, &W::Digit_key},
    {34, kAllPages, &W::Digit_key, &W::Digit_key_press, &W::Digit_key},
    {35, kAllPages, &W::Digit_key, &W::Digit_key_press, &W::Digit_key},
    {36, kAllPages, &W::Shortcut_exec, nullptr, &W::Shortcut_exec},
    {37, kAllPages, &W::Shortcut_exec, nullptr, &W::Shortcut_exec},
    {38, kAllPages, &W::Shortcut_exec, nullptr, &W::Shortcut_exec},
    {39, kChannelPages, &W::Group_number_key, nullptr, &W::Key39_long},
    {39, kAllPages, &W::Group_number_key, nullptr, nullptr},
    {40, kAllPages, &W::Delete_key, &W::Delete_key_press, &W::Delete_key},
    {41, kAllPages, &W::Digit_key, &W::Digit_key_press, &W::Digit_key},
    {42, kAllPages, &W::Camera_number_key, nullptr, &W::Camera_number_key},
    // Knob presses: knob 3 is the routing's own (its hold and turn).
    {kKnob + 4, kChannelPages, &W::Knob4_press_event, nullptr, &W::Knob4_long},
    {kKnob + 4, kAllPages, &W::Knob4_press_event, nullptr, &W::Knob4_press_event},
    {kKnob + 5, kAllPages, &W::Exposure_item_toggle, nullptr, &W::Exposure_item_toggle},
    {kKnob + 6, kChannelPages, &W::Focus_speed_step, nullptr, &W::Focus_speed_step},
};
// clang-format on

} // namespace

const PageRow &page_row(int p) {
    for (const PageRow &row : kPages)
        if (row.id == p)
            return row;
    return kNoPage;
}

const PageRow *page_rows(size_t *count) {
    *count = std::size(kPages);
    return kPages;
}

const KeyRow *key_row(int p, int k) {
    for (const KeyRow &row : kKeys)
        if (row.key == k && in_pages(row.pages, p))
            return &row;
    return nullptr;
}

const KeyRow *knob_row(int p, int knob) { return key_row(p, kKnob + knob); }

// Every page frame of the table (the channel views among them) and the
// keyboard-info overlay; the hint box, the wait indicator and the test page
// stay as they are.
void Widget::Page_hide_all() {
    size_t n = 0;
    const PageRow *rows = page_rows(&n);
    for (size_t i = 0; i < n; ++i) {
        if (rows[i].id == page::kKbTest)
            continue;
        for (QFrame *Ui_Widget::*frame : {rows[i].frame, rows[i].frame2})
            if (frame)
                (ui->*frame)->hide();
    }
    ui->dashboard_frame->hide();
    dashboard_shown = 0;
}

namespace {

// Shows cur_page: hdmi selects the HDMI layout's variant.
void page_show(Widget &w, bool hdmi) {
    const PageRow &row = page_row(w.cur_page);
    if (row.flags & kShowNothing)
        return;
    if ((row.flags & kLcdNothing) && !hdmi)
        return;
    if ((row.flags & kProtocolFreeze) && w.protocol_popup != 0)
        return;
    // The channel view shown is the one the menus return to.
    if (in_pages(kChannelPages, w.cur_page))
        w.last_channel_page = w.cur_page;
    Ui_Widget *ui = w.ui;
    if ((row.flags & kSpeedZones) && w.speed_fetched == 1)
        w.Speed_zone_light_refresh();
    if (row.flags & kManegerHint) {
        if (w.device_page_mode >= 0 && w.device_page_mode <= 3)
            ui->maneger_hint->hide();
        else if (w.device_page_mode == 4)
            ui->maneger_hint->show();
    }
    if (row.flags & kTextInput) {
        w.Char_candidates_show(-1, 0);
        w.tap_key = -1;
        ui->Input_info->setFocus();
    }
    if (row.flags & kGroupHint) {
        if (w.group_page_mode != 0) {
            w.group_page_mode = 1;
            ui->Group_list_hint->show();
        } else {
            ui->Group_list_hint->hide();
        }
    }
    if (row.flags & kGroupPopups) {
        w.group_num_popup = 0;
        ui->Groups_info_num_frame->hide();
        w.group_num_choice = 0;
        w.group_edit_popup = 0;
        ui->Groups_info_edit_frame->hide();
        w.group_edit_choice = 0;
    }
    if (row.before)
        row.before(w);
    if (row.flags & kSearchPlace) {
        if (hdmi)
            ui->Search_mode_frame->setGeometry(30 * w.unit_w, 19 * w.unit_h, 20 * w.unit_w, 9 * w.unit_h);
        else
            ui->Search_mode_frame->setGeometry(20 * w.unit_w, 15 * w.unit_h, 40 * w.unit_w, 18 * w.unit_h);
    }
    w.Page_hide_all();
    for (QFrame *Ui_Widget::*frame : {row.frame, row.frame2})
        if (frame)
            (ui->*frame)->show();
    if (row.flags & kMenuLight)
        w.Menu_key_light(1);
}

} // namespace

void Widget::Page_show_lcd() { page_show(*this, false); }

void Widget::Page_show_hdmi() { page_show(*this, true); }

void Widget::Page_show() {
    if (display_mode == 0)
        Page_show_lcd();
    else if (display_mode == 1)
        Page_show_hdmi();
}

void Widget::Interface_Show() {
    kb_guarded([&] {
        if (kb_test_mode != 1)
            return;
        Get_hardware_version();
        cur_page = page::kKbTest;
        ui->kb_test_frame->show();
        Focus_widget_set(focus_index[page::kKbTest]);
        // Opened from /osd, not by a key: the page's focus range is taken
        // here, or its first rocker step would use the page before.
        Focus_range_update();
    });
}

// The long press: the action of the held key or knob at the second's mark;
// its release is then swallowed.
void Widget::Input_event_time_long() {
    kb_guarded([&] {
        long_press_done = 1;
        long_press_timer->stop();
        const int type = kb_frame[1];
        if (type == 1 || type == 4 || type == 8)
            cur_key = kb_frame[2];
        const KeyRow *row = nullptr;
        if (type == 1)
            row = key_row(cur_page, cur_key);
        else if (type == 8)
            row = knob_row(cur_page, cur_key);
        if (row && row->long_press)
            (this->*row->long_press)();
        Focus_refresh();
    });
}

void Widget::Key10_long() {
    info_shown = info_shown == 1 ? 0 : 1;
    Hint_popup_hide();
}

// Keys 15 and 16 held: the one- or four-channel layout, with the wait
// indicator until the poll answers.
void Widget::Layout_switch_long(int vo_mode) {
    Number_entry_close();
    Set_vo_mode(vo_mode);
    emit status_data_refrush();
    wait_show(*this);
}

void Widget::Key15_long() { Layout_switch_long(0); }

void Widget::Key16_long() {
    if (last_channel_page == page::kChannel4)
        Key16_event();
    else if (cur_page == page::kChannel1 || cur_page == page::kChannel9)
        Layout_switch_long(1);
}

void Widget::Key39_long() {
    Zone3_light(0, 2);
    Zone4_light(0, 2);
    group_page_mode = 0;
    cur_page = page::kGroups;
    Group_list_refresh();
    Page_show();
}

void Widget::Knob4_long() {
    if (Shown_camera_load() != 0)
        return;
    list_mode = 2;
    device_edit_direct = 1;
    cur_page = page::kCameraSet;
    Device_edit_default();
    Page_show();
}

void Widget::Number_entry_close() {
    if (conbination_pending != 1)
        return;
    conbination_pending = 0;
    combination_timer->stop();
    Num_input_reset();
}

void Widget::Selected_cell_apply(int p) {
    const int r = focus_index[p];
    const int c = focus_sub[p];
    if (r == 0 && c == 0)
        Set_ctrl_group_dev(1);
    else if (r == 0 && c == 1)
        Set_ctrl_group_dev(2);
    else if (r == 1 && c == 0)
        Set_ctrl_group_dev(3);
    else if (r == 1 && c == 1)
        Set_ctrl_group_dev(4);
}

void Widget::Focus_speed_step() {
    if (!in_pages(kChannelPages, cur_page))
        return;
    int &focus = pt_speeds[3];
    if (focus <= 9)
        focus += 1;
    else if (focus == 10)
        focus = 1;
    Set_ctrl_speed_info(pt_speeds[0], pt_speeds[1], pt_speeds[2], pt_speeds[3]);
    Func_hint_show(10, pt_speeds[3]);
}

void Widget::Device_page_open() {
    if (!Device_list_read())
        return;
    Zone3_light(0, 2);
    Zone4_light(0, 2);
    device_page_mode = 4;
    list_mode = 2;
    device_edit_direct = 0;
    cur_page = page::kDeviceManage;
    Device_edit_default();
    Page_show();
}

void wait_show(Widget &w) {
    if (w.wait_shown != 0)
        return;
    w.wait_shown = 1;
    w.ui->wait_state->show();
}

void repolish(QWidget *wd) {
    if (!wd)
        return;
    wd->style()->unpolish(wd);
    wd->style()->polish(wd);
}

void wait_hide(Widget &w) {
    if (w.wait_shown != 1)
        return;
    w.wait_shown = 0;
    w.ui->wait_state->hide();
}
