// The focus look of the page shown: the dispatcher that hands the current
// page's focus to its painter (the page table's focus column, or its
// popup_focus column where the page's popups decide: those are here), the
// painters of the four plain list pages (main menu, network, system,
// display), and the focus range of the page from the page table (with the
// ranges that hang on a page's contents, here too).
#include "camera_set_layout.h"
#include "link_text.h"
#include "pages.h"
#include "ui_widget.h"
#include "widget.h"

#include "style_class.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <initializer_list>
#include <vector>

namespace {

// A list page's rows: the focused row takes the focused class of its place
// (first, middle, last), every other row the normal class of its place; a
// row outside the list changes no class. Every frame is re-polished.
void paint_rows(std::initializer_list<QFrame *> frames, int row, const char *first_normal) {
    const int n = int(frames.size());
    if (row >= 0 && row < n) {
        int k = 0;
        for (QFrame *f : frames) {
            const bool on = k == row;
            if (k == 0)
                set_class(f, on ? "frame6" : first_normal);
            else if (k == n - 1)
                set_class(f, on ? "frame11" : "frame4");
            else
                set_class(f, on ? "frame12" : "frame5");
            ++k;
        }
    }
    for (QFrame *f : frames)
        repolish(f);
}

// An open flag of a popup: 1 open, 0 closed, anything else neither.
enum class Flag { kClosed, kOpen, kOther };
Flag flag(int v) { return v == 0 ? Flag::kClosed : v == 1 ? Flag::kOpen : Flag::kOther; }

// The camera settings page's range: the Save or button row is the row
// after the last of the layout, which hangs on how the page was entered,
// the protocol and its speed mode; three buttons on the button row.
void camera_range(Widget &w) {
    const int mode = w.list_mode;
    const int kind = w.list_kind;
    w.focus_sub_max = mode == 2 && kind >= 0 && kind <= 7 ? 2 : 0;
    // A protocol with speed rows whose speed mode is neither 0 nor 1 keeps
    // the range.
    if (kind == 0 || kind == 1 || kind == 3 || kind == 7) {
        const KbJson &d = w.edit_device;
        const char *o = camset::kObjects[kind];
        int sm = -1;
        if (!d.is_object() || !d.contains(o) || !kb::int_at(d[o], "speed_mode", &sm) || (sm != 0 && sm != 1))
            return;
    }
    // So does an NDI camera's control protocol with speed rows whose speed
    // mode is there but neither 0 nor 1 (a missing one counts as 0).
    if (kind == 6) {
        const KbJson &ndi = kb::member(w.edit_device, "ndi");
        const int c = ndi.is_object() && ndi.contains("ctrl_protocol_type") ? w.Protocol_page_index() : 6;
        const KbJson &visca = kb::member(ndi, "visca");
        int sm = 0;
        if ((c == 0 || c == 1 || c == 3 || c == 7) && visca.is_object() && visca.contains("speed_mode")
            && (!kb::int_at(visca, "speed_mode", &sm) || (sm != 0 && sm != 1)))
            return;
    }
    std::vector<camset::Row> rows;
    if (camset::page_layout(w, &rows))
        w.focus_row_max = int(rows.size());
}

} // namespace

// The page table's painters, or where the page's popups or cells decide its
// focus, its popup_focus in their place (pages without either, the
// calibration pages among them, show no focus).
void Widget::Focus_refresh() {
    const int p = cur_page;
    if (p < 0 || p >= page::kSlots)
        return;
    const PageRow &r = page_row(p);
    if (r.id != p)
        return;
    const int i = focus_index[p];
    if (r.popup_focus)
        r.popup_focus(*this, i, focus_sub[p]);
    else if (r.focus)
        (this->*r.focus)(i);
}

namespace page_focus {

void channel4(Widget &w, int i, int s) {
    if (i >= 0 && i <= 1 && s >= 0 && s <= 1)
        w.Focus_channel4_show(2 * i + s + 1);
}

void channel9(Widget &w, int i, int s) {
    if (i >= 0 && i <= 2 && s >= 0 && s <= 2)
        w.Focus_channel9_show(3 * i + s);
}

// The function choice first, then the mode choice.
void shortcut(Widget &w, int i, int) {
    const Flag func = flag(w.shortcut_function_popup);
    const Flag mode = func == Flag::kClosed ? flag(w.shortcut_mode_popup) : func;
    if (mode == Flag::kOpen) {
        w.Focus_shortcut_popup_show();
        w.Shortcut_popup_place(i);
    } else if (mode == Flag::kClosed) {
        w.Focus_shortcut_set_show(i);
    }
}

void hint(Widget &w, int, int) { w.Hint_button_style(w.hint_choice); }

// A field of the device being added or edited.
void text_input(Widget &w, int, int) {
    if (w.input_target == 2)
        w.Device_info_refresh();
}

void group_info(Widget &w, int i, int) {
    const Flag num = flag(w.group_num_popup);
    const Flag row = flag(w.group_edit_popup);
    if (num == Flag::kOpen) {
        w.Focus_group_num_show(w.group_num_choice);
        w.Group_num_popup_refresh();
    } else if (num == Flag::kClosed && row == Flag::kOpen) {
        w.Focus_group_row_menu_show(w.group_edit_choice);
    } else if (num == Flag::kClosed && row == Flag::kClosed) {
        w.Focus_group_info_show(i);
    }
}

void gpio(Widget &w, int i, int) {
    const Flag cam = flag(w.tally_cam_popup);
    if (cam == Flag::kClosed) {
        w.Focus_gpio_set_show(i);
    } else if (cam == Flag::kOpen) {
        w.Focus_tally_cam_show(w.tally_cam_choice);
        w.Tally_cam_list_refresh();
    }
}

void onvif(Widget &w, int i, int) {
    const Flag auth = flag(w.auth_mode_popup);
    if (auth == Flag::kClosed)
        w.Focus_onvif_set_show(i);
    else if (auth == Flag::kOpen)
        w.Focus_onvif_auth_popup_show();
}

} // namespace page_focus

void Widget::Focus_main_menu_show(int row) {
    paint_rows({ui->Setting_0_frame, ui->Setting_1_frame, ui->Setting_2_frame, ui->Setting_3_frame,
                ui->Setting_4_frame, ui->Setting_5_frame, ui->Setting_6_frame, ui->Setting_7_frame},
               row, "frame10");
}

void Widget::Focus_system_set_show(int row) {
    paint_rows({ui->System_set_0_frame, ui->System_set_1_frame, ui->System_set_2_frame, ui->System_set_3_frame,
                ui->System_set_4_frame, ui->System_set_5_frame, ui->System_set_6_frame, ui->System_set_7_frame},
               row, "frame10");
}

void Widget::Focus_display_show(int row) {
    // The first row is an ordinary row when not focused.
    paint_rows({ui->Display_1_frame, ui->Display_2_frame, ui->Display_3_frame, ui->Display_4_frame,
                ui->Display_5_frame, ui->Display_6_frame, ui->Display_7_frame},
               row, "frame5");
}

void Widget::Focus_net_set_show(int row) {
    const int dhcp = ip_dhcp_switch;
    QFrame *const frames[] = {ui->DHCP_frame,        ui->IP_address_frame,  ui->Sub_Mask_frame,
                              ui->Default_Gateway_frame, ui->MAC_Address_frame, ui->Preferred_DNS_frame,
                              ui->Alternate_DNS_frame,  ui->Net_Title_frame};
    QPushButton *const buttons[] = {ui->IP_address_button, ui->Sub_Mask_button, ui->Default_Gateway_button,
                                    ui->Preferred_DNS_button, ui->Alternate_DNS_button};
    QLabel *const labels[] = {ui->IP_address_info,   ui->Sub_Mask_info,      ui->Default_Gateway_info,
                              ui->MAC_Address_info,  ui->Preferred_DNS_info, ui->Alternate_DNS_info};
    paint_rows({frames[0], frames[1], frames[2], frames[3], frames[4], frames[5], frames[6], frames[7]}, row,
               "frame10");
    if (dhcp == 1 || dhcp == 0) {
        for (QPushButton *b : buttons)
            b->setVisible(dhcp == 0);
        for (QLabel *l : labels)
            set_class(l, dhcp == 1 || l == ui->MAC_Address_info ? "label1" : "label2");
    }
    for (QLabel *l : labels)
        repolish(l);
}

// The range of the page shown: the page table's rows and sub-positions,
// then its focus_range where the page's contents or state decide; a page
// without either (the hint dialog, the text input, the calibration pages,
// a number without a page) keeps the range it had.
void Widget::Focus_range_update() {
    const PageRow &r = page_row(cur_page);
    if (r.id != cur_page)
        return;
    if (r.focus_subs >= 0)
        focus_sub_max = r.focus_subs;
    if (r.focus_rows >= 0)
        focus_row_max = r.focus_rows;
    if (r.focus_range)
        r.focus_range(*this);
}

namespace page_range {

namespace {
int at_least0(int v) { return v < 0 ? 0 : v; }
} // namespace

void device_manage(Widget &w) {
    const int state = w.device_edit_state;
    if (state >= 0 && state <= 4) {
        w.focus_sub_max = state == 0 ? 4 : 0;
        w.focus_row_max = at_least0(w.device_count - 1);
    }
}

void discover(Widget &w) { w.focus_row_max = at_least0(w.search_count - 1); }

void camera_set(Widget &w) { camera_range(w); }

void display(Widget &w) { w.focus_row_max = w.light_color_mode == 0 ? 6 : 2; }

void groups(Widget &w) { w.focus_row_max = at_least0(w.group_count - 1); }

void output(Widget &w) {
    if (w.display_mode == 0 || w.display_mode == 1)
        w.focus_row_max = 1;
}

void rtsp(Widget &w) { w.focus_row_max = w.rtsp_row_max; }

} // namespace page_range
