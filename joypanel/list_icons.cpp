// The camera settings page's row arrows: each of the six rows shows the
// arrow of the setting whose caption it shows, the list arrow for a row
// that opens a list and the enter arrow for one that opens the text input
// or switches its value, from the same row layout that the page's keys
// act on and the same window that the captions follow.
#include "widget.h"

#include "camera_set_layout.h"
#include "shared_icon.h"
#include "ui_widget.h"

#include <QIcon>
#include <QPushButton>

#include <vector>

void Widget::List_icon_refresh() {
    if ((theme != 0 && theme != 1) || (display_mode != 0 && display_mode != 1))
        return;
    std::vector<camset::Row> layout;
    if (!camset::page_layout(*this, &layout))
        return;
    const int first = camset::first_shown_row(*this);
    if (first < 0)
        return;
    const bool night = theme == 1;
    const QIcon &enter =
        shared_icon(night ? QStringLiteral(":/icon/enter_gray.svg") : QStringLiteral(":/icon/enter.svg"));
    const QIcon &list =
        shared_icon(night ? QStringLiteral(":/icon/list_gray.svg") : QStringLiteral(":/icon/list.svg"));
    QPushButton *const rows[6] = {ui->Camera_info_enter_1, ui->Camera_info_enter_2, ui->Camera_info_enter_3,
                                  ui->Camera_info_enter_4, ui->Camera_info_enter_5, ui->Camera_info_enter_6};
    for (int r = 0; r < 6; ++r) {
        const size_t i = size_t(first + r);
        // A row past the layout's last setting shows no arrow.
        if (i >= layout.size())
            rows[r]->setIcon(QIcon());
        else
            rows[r]->setIcon(layout[i].def->kind == camset::kPopupRow ? list : enter);
    }
}
