// The group information page's rows: the group's number and name and its
// four slots, each with its camera's name, number, protocol and address,
// or the add icon of the theme when it is empty.
#include "widget.h"

#include "form.h"
#include "link_text.h"
#include "shared_icon.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include <string>

using kb::lang_text;

namespace {

// Draws the group being added or edited into the form. group_edit_mode picks the source, the new
// group's draft or the existing group's data, and each complete entry of its dev_list is drawn
// into one of four rows. The row follows from the entry's own group_dev_id, not from its place in
// the list. The small readers turn a missing or wrongly typed value into 0, an empty text or a
// null object, so absent protocol details leave a blank instead of stopping the row.
bool has(const KbJson &obj, std::initializer_list<const char *> keys) { return kb::has_keys(obj, keys); }

// A text such as "5" or a fraction reads as 0 just like a missing key, so callers cannot tell
// these from a stored 0.
int int_in(const KbJson &obj, const char *key) {
    return obj.is_object() && obj.contains(key) && obj[key].is_number_integer() ? int(obj[key].get<long long>()) : 0;
}

// An integer becomes its decimal text, so a numeric device_addr is shown like a textual one.
QString text_in(const KbJson &obj, const char *key) {
    if (!obj.is_object() || !obj.contains(key))
        return {};
    const KbJson &v = obj[key];
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    if (v.is_number_integer())
        return QString::number(v.get<long long>());
    return {};
}

// The result is a reference, so the fallback is a static null that outlives the call; the readers
// above find nothing in it.
const KbJson &sub(const KbJson &obj, const char *key) {
    static const KbJson kNone;
    return obj.is_object() && obj.contains(key) ? obj[key] : kNone;
}

} // namespace

void Widget::Group_dev_list_refresh() {
    const KbJson *group = nullptr;
    if (group_edit_mode == 0) {
        ui->cam_in_0->show();
        group = &new_group;
    } else if (group_edit_mode == 1) {
        ui->cam_in_0->hide();
        group = &group_info;
    } else {
        return;
    }
    if (!has(*group, {"group_id", "name", "dev_list"}))
        return;
    const int id = int_in(*group, "group_id");
    // Only a draft shows 0 as Auto; an existing group shows its number even when that is 0.
    ui->cam_procotol_0->setText(group_edit_mode == 0 && id == 0 ? lang_text(lang, "Other", "Auto") : QString::number(id));
    ui->cam_procotol_1->setText(text_in(*group, "name"));

    struct Row {
        QPushButton *edit;
        QLabel *name, *num, *proto, *info;
    };
    const Row rows[4] = {{ui->cam_edit_2, ui->cam_name_2, ui->cam_num_2, ui->cam_procotol_2, ui->cam_info_2},
                         {ui->cam_edit_3, ui->cam_name_3, ui->cam_num_3, ui->cam_procotol_3, ui->cam_info_3},
                         {ui->cam_edit_4, ui->cam_name_4, ui->cam_num_4, ui->cam_procotol_4, ui->cam_info_4},
                         {ui->cam_edit_5, ui->cam_name_5, ui->cam_num_5, ui->cam_procotol_5, ui->cam_info_5}};
    const KbJson &list = (*group)["dev_list"];
    // A draft is walked over its whole list, an existing group over four places; places past the
    // end of a short list get kEmpty, which fails the key check, so nothing is drawn for them.
    const size_t n = group_edit_mode == 0 ? (list.is_array() ? list.size() : 0) : 4;
    static const KbJson kEmpty = KbJson::object();
    for (size_t i = 0; i < n; ++i) {
        const KbJson &e = list.is_array() && i < list.size() ? list[i] : kEmpty;
        if (!has(e, {"group_dev_id", "protocol_type", "cam_id", "name"}))
            continue;
        // A group_dev_id of 3 picks rows[2], the controls ending in _4. An id outside 1 to 4 has
        // no row and is dropped.
        const int k = int_in(e, "group_dev_id");
        const int t = int_in(e, "protocol_type");
        const Row *row = k >= 1 && k <= 4 ? &rows[k - 1] : nullptr;
        // Type 0 marks an empty slot. A theme other than 0 and 1 keeps the icon the button had,
        // but the four labels are cleared all the same.
        if (t == 0) {
            if (!row)
                continue;
            if (theme == 0)
                row->edit->setIcon(shared_icon(QStringLiteral(":/icon/add_ten.svg")));
            else if (theme == 1)
                row->edit->setIcon(shared_icon(QStringLiteral(":/icon/add_ten_gray.svg")));
            for (QLabel *l : {row->name, row->num, row->proto, row->info})
                l->setText(QString());
            continue;
        }
        QString name = text_in(e, "name"), addr;
        // The protocol's own name after a "-", when it has one.
        auto own_name = [&](const KbJson &s) {
            const QString own = text_in(s, "name");
            if (!own.isEmpty())
                name += "-" + own;
        };
        // Entry in the language's protocol names, which is not protocol_type: type 7 shows entry 6
        // and type 8 entry 7. It stays 0 for a type the switch does not list.
        int p = 0;
        auto serial = [&](const char *key, int entry) {
            const KbJson &s = sub(e, key);
            if (has(s, {"baudrate_id", "device_addr"}))
                addr = text_in(s, "device_addr") + "-"
                       + lang_text(lang, "Procotol Name", "baudrate", int_in(s, "baudrate_id"));
            // Set outside the key check, so the protocol is still named when its address details
            // are incomplete.
            p = entry;
        };
        auto named = [&](const char *key, std::initializer_list<const char *> keys, const char *addr_key, int entry) {
            const KbJson &s = sub(e, key);
            if (has(s, keys)) {
                own_name(s);
                addr = text_in(s, addr_key);
            }
            p = entry;
        };
        switch (t) {
        case 1: {
            const KbJson &s = sub(e, "visca");
            if (has(s, {"name", "transport_protocol", "ip_addr", "port"})) {
                own_name(s);
                addr = text_in(s, "ip_addr");
                // The two are swapped: transport_protocol 0 shows entry 1, anything else entry 0.
                p = int_in(s, "transport_protocol") == 0 ? 1 : 0;
            }
            break;
        }
        case 2: named("onvif", {"name", "ip_addr"}, "ip_addr", 2); break;
        case 3: serial("visca", 3); break;
        case 4: serial("pelco_d", 4); break;
        case 5: serial("pelco_p", 5); break;
        case 7: named("ndi", {"name", "url"}, "url", 6); break;
        case 8: named("visca", {"name", "ip_addr"}, "ip_addr", 7); break;
        default: break;
        }
        name = Text_elide(17, name);
        if (!row)
            continue;
        // Clears the add icon left from when the slot was empty.
        row->edit->setIcon(QIcon());
        row->num->setText("Cam" + QString::number(int_in(e, "cam_id")));
        row->proto->setText(lang_text(lang, "Procotol Name", "procotol", p));
        row->name->setText(name);
        row->info->setText(addr);
    }
}
