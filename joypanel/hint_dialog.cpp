// The hint and confirmation dialog: one row per hint id (its text, its
// buttons, whether it closes itself after a second), the confirmed
// actions and the close back to the page that opened it.
#include "widget.h"

#include "link_text.h"
#include "pages.h"
#include "ui_widget.h"

#include <QCoreApplication>
#include <QStyle>
#include <QTableWidgetItem>
#include <QTimer>

using kb::lang_text;

namespace {

// Shows a hint over the current page and carries out the answer. Hint_text_show looks up hint_id
// in the table, sets text and buttons and remembers the page to return to; the keys then move
// hint_choice, and OK leads to Hint_confirm for choice 0 or Hint_close for choice 1. Both end by
// showing the page for the current display mode. Some confirmed actions switch hint_id to a
// progress hint and leave the dialog up.
enum Buttons { kNone, kOne, kTwo };

struct HintRow {
    int id;
    const char *section; // null: the caller set the label's text
    const char *key;
    int index; // element of an array text, -1 for a plain text
    Buttons buttons;
    bool timed;
};

// Looked up by id, so gaps and order do not matter. The kTwo ids are the same ones listed in
// Edit_lock_toggle; a new question must be added there too, or its choice cannot be moved off
// Cancel.
const HintRow kHints[] = {
    {1, "Restore", "Restore_sure", -1, kTwo, false},
    {2, "Restore", "Restart", -1, kTwo, false},
    {3, "Other", "Ip_format_warning", 2, kOne, false},
    {4, "Other", "Ip_format_warning", 1, kOne, false},
    {5, "Other", "Ip_format_warning", 0, kOne, false},
    {9, "Restore", "Restart hint", -1, kTwo, false},
    {10, "Restore", "Restart take effect", -1, kTwo, false},
    {11, "Restore", "Restore_status", -1, kNone, false},
    {13, nullptr, nullptr, -1, kOne, false},
    {15, "Restore", "Upgrade", -1, kTwo, false},
    {16, "Restore", "Upgrade", -1, kTwo, false},
    {17, "Restore", "No disk detected_", -1, kOne, false},
    {18, "Restore", "Upgrade_status", -1, kNone, false},
    {19, "Restore", "Upgrade_", -1, kOne, false},
    {20, nullptr, nullptr, -1, kNone, true},
    {21, "Other", "del hint", -1, kTwo, false},
    {22, nullptr, nullptr, -1, kOne, false},
    {23, nullptr, nullptr, -1, kNone, true},
    {24, "Other", "add succeed", -1, kNone, true},
    {25, "Other", "No selection", -1, kNone, true},
    {26, "Other", "name too long", -1, kNone, true},
};

// Null for an unknown id; Hint_text_show then keeps the text, buttons and choice it had but still
// shows the dialog.
const HintRow *hint_row(int id) {
    for (const HintRow &r : kHints)
        if (r.id == id)
            return &r;
    return nullptr;
}

} // namespace

void Widget::Hint_text_show() {
    // A hint that follows another keeps the first return page; otherwise the dialog would return
    // to itself.
    if (cur_page != page::kHint)
        hint_return_page = cur_page;
    cur_page = page::kHint;
    if (const HintRow *row = hint_row(hint_id)) {
        if (row->timed)
            hint_cancel_timer->start();
        if (row->section)
            ui->Hint->setText(lang_text(lang, row->section, row->key, row->index));
        switch (row->buttons) {
        case kTwo:
            ui->Yes->setText(lang_text(lang, "Other", "Confirm"));
            ui->No->setText(lang_text(lang, "Other", "Cancel"));
            ui->Yes->show();
            ui->No->show();
            break;
        case kOne:
            // The single button is the No control labelled Confirm, so OK on it runs Hint_close
            // and no action.
            ui->No->setText(lang_text(lang, "Other", "Confirm"));
            ui->Yes->hide();
            ui->No->show();
            break;
        case kNone:
            ui->Yes->hide();
            ui->No->hide();
            break;
        }
        // Each known hint starts on choice 1, so pressing OK at once on a question cancels it.
        hint_choice = 1;
    }
    Hint_button_style(hint_choice);
    ui->Hint_frame->show();
}

void Widget::Hint_button_style(int choice) {
    // Another choice keeps the classes; both are re-polished all the same.
    if (choice == 0 || choice == 1) {
        ui->Yes->setProperty("class", choice == 0 ? "pushbutton6" : "pushbutton5");
        ui->No->setProperty("class", choice == 1 ? "pushbutton6" : "pushbutton5");
    }
    for (QWidget *b : {static_cast<QWidget *>(ui->Yes), static_cast<QWidget *>(ui->No)}) {
        b->style()->unpolish(b);
        b->style()->polish(b);
    }
}

void Widget::Hint_confirm() {
    switch (hint_id) {
    case 1:
    case 2:
        wait_show(*this);
        // Handles pending events, painting among them, before the action is requested.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Read before hint_id is overwritten below, since both questions share this branch.
        system_action = hint_id == 1 ? 1 : 2;
        hint_id = 11;
        Hint_text_show();
        break;
    case 9:
        // Taken: the question is answered and the dialog closes; refused,
        // the address hint has taken its place; no answer leaves the
        // question up to be asked again or cancelled.
        if (Set_lan_info()) {
            cur_page = hint_return_page;
            ui->Hint_frame->hide();
        }
        break;
    case 10:
        // The name comes from the text input's control, and the dialog then goes to the NDI page,
        // not to the page that opened it.
        Set_ndi_info(QString(), ui->Input_info->toPlainText(), 1);
        procotol_ndi_set_refresh();
        cur_page = page::kNdiSet;
        ui->Hint_frame->hide();
        break;
    case 15:
    case 16: {
        // Kept before hint_id becomes 18, as 15 and 16 differ only in this value.
        const int which = hint_id == 15 ? 1 : 2;
        hint_id = 18;
        Hint_text_show();
        wait_show(*this);
        upgrade_state = which;
        break;
    }
    case 21: {
        // Built as an array of objects: ticked rows with cameras 4 and 9 give [{"cam_id": 4},
        // {"cam_id": 9}].
        KbJson cam_ids = KbJson::array();
        QTableWidget *list = ui->Device_maneger_list;
        for (int r = 0; r < list->rowCount(); ++r) {
            QTableWidgetItem *item = list->columnCount() > 1 ? list->item(r, 1) : nullptr;
            if (!item || item->checkState() != Qt::Checked)
                continue;
            // A table row is matched to device_list by its index, so the two must be in the same
            // order; a row past the end of the list is skipped.
            if (device_list.is_array() && static_cast<size_t>(r) < device_list.size() && device_list[static_cast<size_t>(r)].is_object()
                && device_list[static_cast<size_t>(r)].contains("cam_id"))
                cam_ids.push_back({{"cam_id", device_list[static_cast<size_t>(r)]["cam_id"]}});
        }
        Del_device(cam_ids);
        focus_sub[page::kDeviceManage] = 0;
        // The list is fetched again after the deletion, because device_count sets the focus range
        // of the device page. A reply without a "data" array counts as 0 devices.
        const KbJson reply = Get_device_list(1);
        device_count = reply.is_object() && reply.contains("data") && reply["data"].is_array()
                           ? static_cast<int>(reply["data"].size())
                           : 0;
        // A focus past the new end goes back to the top: with 5 devices left, row 5 becomes 0 and
        // row 4 stays.
        if (device_count <= focus_index[page::kDeviceManage])
            focus_index[page::kDeviceManage] = 0;
        cur_page = hint_return_page;
        ui->Hint_frame->hide();
        break;
    }
    // Hints without an action of their own just close.
    default:
        cur_page = hint_return_page;
        ui->Hint_frame->hide();
        break;
    }
    // Runs after every branch, also when the dialog stays up, and shows whatever cur_page now
    // names. A display mode other than 0 and 1 draws nothing.
    if (display_mode == 0)
        Page_show_lcd();
    else if (display_mode == 1)
        Page_show_hdmi();
}

// Leaves hint_id and hint_choice as they are; the next known hint sets its own choice.
void Widget::Hint_close() {
    cur_page = hint_return_page;
    ui->Hint_frame->hide();
    if (display_mode == 0)
        Page_show_lcd();
    else if (display_mode == 1)
        Page_show_hdmi();
}

// OK on the dialog: the chosen button's action.
void Widget::Edit_flag_apply() {
    if (hint_choice == 0)
        Hint_confirm();
    else if (hint_choice == 1)
        Hint_close();
}

// The direction keys move the choice on the questions only.
void Widget::Edit_lock_toggle() {
    switch (hint_id) {
    case 1:
    case 2:
    case 9:
    case 10:
    case 15:
    case 16:
    case 21:
        // Only the two buttons: another choice stays.
        if (hint_choice == 0 || hint_choice == 1) {
            // Swaps 0 and 1, so either direction key has the same effect.
            hint_choice = 1 - hint_choice;
            Hint_button_style(hint_choice);
        }
        break;
    default: break;
    }
}

// Posts one request for the whole array, even when it is empty.
void Widget::Del_device(const KbJson &cam_ids) {
    char path[128] = "/ctrl_list?option=setinfo";
    Http_post(path, {{"group", "device_list"}, {"opt", "del_device"}, {"data", cam_ids}});
}
