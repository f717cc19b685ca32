// The focus of the settings list pages: the devices and protocol menus, the
// NDI, RTSP and ONVIF pages, the key sounds, the search mode's buttons and
// the ONVIF authentication choice. Each row frame takes its focused class
// from the page's table, every other frame its normal class.
#include "pages.h"
#include "ui_widget.h"
#include "widget.h"

#include "style_class.h"

#include <QFrame>
#include <QPushButton>
#include <QTableWidget>

#include <initializer_list>
#include <vector>

namespace {

// rows[k] takes focused[row] when k is the row's frame (frame_of(row)),
// "frame5" otherwise (last_normal for the last frame); a row without a
// focused class (null) leaves every class; "-" focuses no frame.
void paint(const std::vector<QWidget *> &rows, int row, int first_row, const std::vector<const char *> &focused,
           const char *last_normal = "frame5") {
    if (row >= 0 && size_t(row) < focused.size() && focused[size_t(row)]) {
        for (size_t k = 0; k < rows.size(); ++k) {
            const bool on = int(k) + first_row == row && focused[size_t(row)][0] != '-';
            set_class(rows[k], on ? focused[size_t(row)] : (k + 1 == rows.size() ? last_normal : "frame5"));
        }
    }
    for (QWidget *f : rows)
        repolish(f);
}

} // namespace

void Widget::Focus_devices_set_show(int i) {
    paint({ui->Devices_set_0_frame, ui->Devices_set_1_frame, ui->Devices_set_2_frame, ui->Devices_set_3_frame,
           ui->Devices_set_4_frame},
          i, 0, {"frame6", "frame6", "frame6", "frame6", "frame6"});
}

void Widget::Focus_procotol_set_show(int i) {
    paint({ui->Procotol_0_frame, ui->Procotol_1_frame, ui->Procotol_2_frame}, i, 0,
          {"frame6", "frame6", "frame6", "-"});
}

void Widget::Focus_ndi_set_show(int i) {
    paint({ui->NDI_procotol_1_frame, ui->NDI_procotol_2_frame, ui->NDI_procotol_3_frame, ui->NDI_procotol_4_frame},
          i, 1, {nullptr, "frame11", "frame11", "frame11", "frame11"});
}

void Widget::Focus_rtsp_set_show(int i) {
    paint({ui->rtsp_procotol_frame_0, ui->rtsp_procotol_frame_1, ui->rtsp_procotol_frame_2, ui->rtsp_procotol_frame_3,
           ui->rtsp_procotol_frame_4},
          i, 0, {"frame6", "frame11", "frame11", "frame11", "frame11"});
}

void Widget::Focus_onvif_set_show(int i) {
    paint({ui->onvif_procotol_frame_0, ui->onvif_procotol_frame_1, ui->onvif_procotol_frame_2}, i, 0,
          {"frame6", "frame11", "frame11"});
}

void Widget::Focus_buzz_set_show(int i) {
    paint({ui->Buzz_info_frame_0, ui->Buzz_info_frame_1, ui->Buzz_info_frame_2, ui->Buzz_info_frame_3,
           ui->Buzz_info_frame_4, ui->Buzz_info_frame_5},
          i, 0, {"frame6", "frame12", "frame12", "frame12", "frame12", "frame11"}, "frame4");
}

void Widget::Focus_search_mode_show(int) {
    QPushButton *const buttons[] = {ui->search_1, ui->search_2, ui->search_3};
    // The choice the rocker keeps in step with the focused button.
    const int m = search_mode_choice;
    if (m >= 0 && m <= 2 && (display_mode == 0 || display_mode == 1))
        for (int k = 0; k < 3; ++k)
            set_class(buttons[k], k == m ? (display_mode == 0 ? "pushbutton9" : "pushbutton6") : "pushbutton5");
    for (QPushButton *b : buttons)
        repolish(b);
}

void Widget::Focus_onvif_auth_popup_show() {
    QPushButton *const buttons[] = {ui->Auth_mode_3, ui->Auth_mode_4, ui->Auth_mode_5};
    const int e = auth_mode_choice;
    if (e >= 0) {
        const int on = e >= 2 ? 2 : e;
        for (int k = 0; k < 3; ++k)
            set_class(buttons[k], k == on ? "pushbutton6" : "pushbutton5");
    }
    for (QPushButton *b : buttons)
        repolish(b);
}

// The keyboard test's focus is the Qt keyboard focus of its buttons.
void Widget::Focus_widget_set(int row) {
    QWidget *const items[] = {ui->keyboard_panel_light, ui->tally_out, ui->tally_in};
    if (row >= 0 && row <= 2)
        items[row]->setFocus();
}

void Widget::Focus_tally_list_show(int i) { ui->tally_list->setCurrentCell(i, 0); }
