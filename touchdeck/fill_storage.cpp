// The storage settings screen's refresh: the present storage, and the
// eject, format and speed-test rows offered for a local storage whose
// record task can use it.
#include "widget.h"

#include "fill_common.h"
#include "ui_widget.h"

#include <QFrame>
#include <QLabel>

// Finds the present storage's task in the refreshed task list and turns its storage status into
// storage_state, which decides how many action rows show. focus_max_row follows the visible rows,
// so the focus can't land on a hidden one.
void Widget::Storage_setting_refresh() {
    const int p = get_present_storage();
    present_storage = p;
    // Storage 3 uses entry 2 of the name list; an id outside 0, 1 and 3 leaves the old text.
    if (p == 0 || p == 1 || p == 3)
        ui->Storage_set_icon_0->setText(fill::lang_item(*this, "ScheduledTask", "storage id", p == 3 ? 2 : p));

    get_task_list();
    bool found = false;
    if (fill::count_of(task_list) == 0) {
        storage_state = 0;
    } else {
        for (const TdJson &task : task_list) {
            if (task.at("storage_id").get<int>() != p)
                continue;
            found = true;
            const int s = task.at("storageInfo").at("status").get<int>();
            if (p == 3) {
                format_storage = 3;
            } else {
                eject_storage = p;
                format_storage = p;
                speed_storage = p;
                storage_state = 1;
            }
            // Runs after the default of 1 so that the status wins: storage 1 with status 5 ends in
            // state 2, which shows two action rows and sets focus_max_row to 2.
            if (s == 0 || s == 4)
                storage_state = 0;
            else if (s == 5)
                storage_state = 2;
            break;
        }
    }

    // The storage ids outlive a refresh, so found keeps the rows hidden when the present storage
    // has no task now.
    if (format_storage != -1 && found && storage_state != 0 && format_storage != 3) {
        ui->Storage_set_frame_1->show();
        ui->Storage_set_frame_2->show();
        if (storage_state == 2) {
            ui->Storage_set_frame_3->hide();
            focus_max_row = 2;
        } else {
            ui->Storage_set_frame_3->show();
            focus_max_row = 3;
        }
        ui->Storage_set_icon_1->setText(fill::lang_item(*this, "Storage setting", "Storage list", eject_storage));
        ui->Storage_set_icon_2->setText(fill::lang_item(*this, "Storage setting", "Storage list", format_storage));
        ui->Storage_set_icon_3->setText(fill::lang_item(*this, "Storage setting", "Storage list", speed_storage));
    } else {
        ui->Storage_set_frame_1->hide();
        ui->Storage_set_frame_2->hide();
        ui->Storage_set_frame_3->hide();
        focus_max_row = 0;
        focus_row[14] = 0;
        Storage_set_frame_focus(0);
    }
}
