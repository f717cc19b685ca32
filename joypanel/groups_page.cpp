// The group list page (its table from vidcore's group list, its buttons,
// its management and pick sizes) and the group information page's focus,
// its group-number popup and its row actions, and the draft of a new group.
#include "widget.h"

#include "style_class.h"

#include "choice_window.h"
#include "form.h"
#include "link_text.h"
#include "pages.h"

#include <QPushButton>
#include <QTableWidget>
#include <QTableWidgetItem>

#include <string>

using kb::lang_text;

namespace {

// Fills the group list table and the group-number popup from fetched lists, prepares the draft of
// a new group, and paints the focus of these views. Group_list_refresh also sets group_count, from
// which the page's focus range is taken. The focus painters change style classes only for a
// position they know, then re-polish their controls in either case, because Qt does not reapply a
// style sheet by itself when a property it selects on changes.
QString str(const KbJson &v) {
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    if (v.is_number_integer())
        return QString::number(v.get<long long>());
    return {};
}

// Gives 0 for a missing key or a value that is not an integer, so such a protocol_type counts as
// an empty slot.
int num(const KbJson &obj, const char *key) {
    return obj.is_object() && obj.contains(key) && obj[key].is_number_integer() ? int(obj[key].get<long long>()) : 0;
}

} // namespace

// A reply without "data" leaves the table and group_count as they were, while "data" that is not
// an array counts as no groups and empties the table.
void Widget::Group_list_refresh() {
    group_list = Get_group_list(1);
    if (!group_list.is_object() || !group_list.contains("data"))
        return;
    const KbJson &data = group_list["data"];
    const int n = data.is_array() ? int(data.size()) : 0;
    group_count = n;
    QTableWidget *t = ui->camera_groups_list;
    // The rows must exist before setItem can place cells in them.
    t->setRowCount(n);
    for (int i = 0; i < n; ++i) {
        const KbJson &g = data[size_t(i)];
        // An incomplete group is skipped but keeps its row, so row numbers still match positions
        // in the data.
        if (!kb::has_keys(g, {"group_id", "dev_list", "name", "dev_num"}))
            continue;
        QString cams;
        if (num(g, "dev_num") > 0) {
            QStringList ids;
            // Empty slots, protocol_type 0, are left out: slots with cameras 3 and 7 and two empty
            // ones give "CAM #3,7".
            if (g["dev_list"].is_array())
                for (const KbJson &d : g["dev_list"])
                    if (kb::has_keys(d, {"protocol_type", "cam_id"}) && num(d, "protocol_type") != 0)
                        ids << str(d["cam_id"]);
            cams = "CAM #" + ids.join(",");
        }
        if (t->columnCount() > 5) {
            // The table takes ownership of each item and deletes the one it replaces, so
            // refreshing again does not pile them up.
            t->setItem(i, 1, new QTableWidgetItem("Group" + str(g["group_id"])));
            t->setItem(i, 3, new QTableWidgetItem(str(g["name"])));
            t->setItem(i, 5, new QTableWidgetItem(cams));
        }
    }
}

// A new group: number 0 (automatic), the language's name, four empty slots.
void Widget::Group_name_refresh() {
    // The draft object is reused: the fields written here are reset, other keys it holds stay.
    if (!new_group.is_object())
        new_group = KbJson::object();
    new_group["group_id"] = 0;
    new_group["name"] = lang.is_object() && lang.contains("Groups") && lang["Groups"].is_object()
                                && lang["Groups"].contains("Group name")
                            ? lang["Groups"]["Group name"]
                            : KbJson("");
    KbJson &list = new_group["dev_list"];
    if (!list.is_array())
        list = KbJson::array();
    // A braced list of pairs that start with a string becomes a JSON object, not an array.
    const KbJson slot = {{"protocol_type", 0}, {"cam_id", 0}, {"name", ""}};
    for (int i = 0; i < 4; ++i) {
        // A short list is grown with a null first, so that the index below exists; entries past
        // the fourth are left alone.
        if (list.size() <= size_t(i))
            list.push_back(nullptr);
        list[size_t(i)] = slot;
        // Numbered from 1, as Group_dev_list_refresh uses this number to find the slot's row.
        list[size_t(i)]["group_dev_id"] = i + 1;
    }
}

// The argument is ignored; row and button come from focus_index and focus_sub of the groups page.
void Widget::Focus_groups_show(int) {
    const int p = page::kGroups;
    QTableWidget *t = ui->camera_groups_list;
    t->setCurrentCell(focus_index[p], 0);
    QPushButton *b[3] = {ui->Group_edit_0, ui->Group_edit_1, ui->Group_edit_2};
    const int v = focus_sub[p];
    if (v >= 0 && v <= 2)
        for (int k = 0; k < 3; ++k)
            set_class(b[k], k == v ? "pushbutton2" : "pushbutton5");
    for (QPushButton *x : b)
        repolish(x);
    const int H = unit_h, W = unit_w;
    // Mode 1 hides the button strip and gives its height to the table, mode 0 takes it back. With
    // unit_h 10, display mode 0 has a table height of 418 against 358, and display mode 1 has 208
    // against 178. Another display mode changes neither the strip nor the table.
    if (group_page_mode == 1) {
        if (display_mode == 0 || display_mode == 1)
            ui->Group_edit_frame->hide();
        if (display_mode == 0)
            t->setGeometry(0, 6 * H, 80 * W, 42 * H - 2);
        else if (display_mode == 1)
            t->setGeometry(2, 3 * H, 40 * W - 4, 21 * H - 2);
    } else if (group_page_mode == 0) {
        if (display_mode == 0 || display_mode == 1)
            ui->Group_edit_frame->show();
        if (display_mode == 0)
            t->setGeometry(0, 6 * H, 80 * W, 36 * H - 2);
        else if (display_mode == 1)
            t->setGeometry(2, 3 * H, 40 * W - 4, 18 * H - 2);
    }
}

void Widget::Focus_group_info_show(int) {
    const int row = focus_index[page::kGroupInfo];
    QFrame *f[6] = {ui->group_cam_info_0, ui->group_cam_info_1, ui->group_cam_info_2,
                    ui->group_cam_info_3, ui->group_cam_info_4, ui->group_cam_info_5};
    // Rows 0 to 5 are the frames and row 6 is the button cam_edit_6; on row 6 no frame matches, so
    // all six turn normal. cam_edit_7 never takes the focused class here.
    if (row >= 0 && row <= 6) {
        for (int k = 0; k < 6; ++k)
            set_class(f[k], k == row ? "frame6" : "frame5");
        set_class(ui->cam_edit_6, row == 6 ? "pushbutton2" : "pushbutton10");
        set_class(ui->cam_edit_7, "pushbutton10");
    }
    for (QFrame *x : f)
        repolish(x);
    repolish(ui->cam_edit_6);
    repolish(ui->cam_edit_7);
}

void Widget::Focus_group_num_show(int index) {
    QPushButton *b[4] = {ui->Group_index_0, ui->Group_index_1, ui->Group_index_2, ui->Group_index_3};
    if (index >= 0) {
        // Entries past the fourth stay on the last button: choice 7 highlights button 3, and the
        // texts move instead.
        const int on = index >= 3 ? 3 : index;
        for (int k = 0; k < 4; ++k)
            set_class(b[k], k == on ? "pushbutton6" : "pushbutton5");
    }
    for (QPushButton *x : b)
        repolish(x);
}

// The popup's four buttons: Auto and the first groups, or the five slots
// up to the focused entry, whose first four complete ones fill the buttons.
void Widget::Group_num_popup_refresh() {
    if (!group_num_list.is_object() || !group_num_list.contains("data"))
        return;
    const KbJson &data = group_num_list["data"];
    const int n = data.is_array() ? int(data.size()) : 0;
    // Label for one position in the data, such as "12-Stage", or "12" without a name. False means
    // the position is outside the data or incomplete, and the output is then untouched.
    auto text = [&](int pos, QString *out) {
        if (pos < 0 || pos >= n || !kb::has_keys(data[size_t(pos)], {"group_id", "name"}))
            return false;
        const KbJson &g = data[size_t(pos)];
        const QString name = str(g["name"]);
        *out = str(g["group_id"]) + (name.isEmpty() ? QString() : "-" + name);
        return true;
    };
    QPushButton *const b[4] = {ui->Group_index_0, ui->Group_index_1, ui->Group_index_2, ui->Group_index_3};
    choice_window_fill(b, group_num_choice, lang_text(lang, "Other", "Auto"), text);
}

// An index other than 0 and 1 keeps the present highlight.
void Widget::Focus_group_row_menu_show(int index) {
    if (index == 0) {
        set_class(ui->edit_group, "pushbutton6");
        set_class(ui->delete_group, "pushbutton5");
    } else if (index == 1) {
        set_class(ui->delete_group, "pushbutton6");
        set_class(ui->edit_group, "pushbutton5");
    }
    repolish(ui->delete_group);
    repolish(ui->edit_group);
}
