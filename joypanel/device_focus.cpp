// The focus of the device-management and discovery pages: the table's
// current row and the chosen button of the row under it; on the
// management page the button row goes while the list picks a device.
#include "widget.h"

#include "form.h"

#include <QStyle>

#include <array>

namespace {

// The chosen button (1..5) takes "pushbutton2", the others "pushbutton5";
// 0 chooses none; any other value sets no class. All are re-polished.
void paint_buttons(const std::array<QPushButton *, 5> &buttons, int sub) {
    if (sub >= 0 && sub <= 5)
        for (int k = 0; k < 5; ++k)
            buttons[k]->setProperty("class", k + 1 == sub ? "pushbutton2" : "pushbutton5");
    for (QPushButton *b : buttons) {
        b->style()->unpolish(b);
        b->style()->polish(b);
    }
}

} // namespace

void Widget::Focus_discover_show(int) {
    const int r = focus_index[cur_page];
    ui->Device_Search_list->setCurrentCell(r, 0);
    paint_buttons({ui->Device_discover_edit_0, ui->Device_discover_edit_1, ui->Device_discover_edit_2,
                   ui->Device_discover_edit_3, ui->Device_discover_edit_4},
                  focus_sub[cur_page]);
}

void Widget::Focus_device_manage_show(int) {
    const int r = focus_index[cur_page];
    QTableWidget *t = ui->Device_maneger_list;
    if (device_page_mode == 0) {
        ui->Device_maneger_edit_frame->show();
        if (display_mode == 0)
            t->setGeometry(0, 6 * unit_h, 80 * unit_w, 36 * unit_h);
        else if (display_mode == 1)
            t->setGeometry(2, 3 * unit_h, 56 * unit_w - 4, 18 * unit_h);
        t->setCurrentCell(r, 0);
        paint_buttons({ui->Device_maneger_edit_0, ui->Device_maneger_edit_1, ui->Device_maneger_edit_2,
                       ui->Device_maneger_edit_3, ui->Device_maneger_edit_4},
                      focus_sub[cur_page]);
    } else if (device_page_mode >= 1 && device_page_mode <= 4) {
        t->setCurrentCell(r, 0);
        ui->Device_maneger_edit_frame->hide();
        if (display_mode == 0)
            t->setGeometry(0, 6 * unit_h, 80 * unit_w, 42 * unit_h - 2);
        else if (display_mode == 1)
            t->setGeometry(2, 3 * unit_h, 56 * unit_w - 4, 21 * unit_h - 2);
    }
}
