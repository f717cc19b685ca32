// The camera settings page's row arrows: the row list of the page's list
// mode and protocol page (for NDI also its control protocol and speed
// mode), the window that follows the focus, and the arrows of its items.
#include "widget.h"

#include "pages.h"
#include "shared_icon.h"
#include "ui_widget.h"

#include <QIcon>
#include <QPushButton>

#include <algorithm>
#include <string>

namespace {

// A row list: one letter an item (E enter arrow, L list arrow, - none),
// the highest focus the refresh acts on (-1: any), and row 7's rule.
enum Row7 { kRow7Kept, kRow7Cleared, kRow7ClearedFrom8 };
struct RowList {
    std::string items;
    int fmax = -2; // -2: no list, nothing is set
    Row7 row7 = kRow7Kept;
};

RowList plain_list(int mode, int kind) {
    switch (mode * 10 + kind) {
    case 0: case 1: return {"ELLEEEEEE", 9};
    case 2: return {"ELLEELEEEEE", 11};
    case 3: return {"ELLLLEEEE", 9};
    case 4: case 5: return {"ELLLEEEEE", 9};
    case 7: return {"ELLEEEEE", 8};
    case 12: return {"ELELEEEE", 9, kRow7ClearedFrom8};
    case 17: return {"ELEEEE", -1, kRow7Cleared};
    case 20: case 21: return {"EEEEEE", 6};
    case 22: return {"EEELEEEEEL", 10};
    case 23: return {"ELLEEEE", 6};
    case 24: case 25: return {"ELEEEEE", 6};
    case 27: return {"EEEEEE", -1};
    default: return {};
    }
}

// The speed mode of the record's ndi.visca: 0 or 1, or -1 for absent or
// any other value.
int speed_mode(const KbJson &record) {
    if (!record.is_object() || !record.contains("ndi") || !record["ndi"].is_object())
        return -1;
    const KbJson &ndi = record["ndi"];
    if (!ndi.contains("visca") || !ndi["visca"].is_object() || !ndi["visca"].contains("speed_mode"))
        return -1;
    const KbJson &s = ndi["visca"]["speed_mode"];
    long long v = -1;
    if (s.is_boolean())
        v = s.get<bool>() ? 1 : 0;
    else if (s.is_number_integer())
        v = s.get<long long>();
    else if (s.is_number_float())
        v = static_cast<long long>(s.get<double>());
    return v == 0 || v == 1 ? static_cast<int>(v) : -1;
}

// The NDI lists: base rows, control rows, speed rows. control is -1 for
// none, else 1 (the two VISCA over IP pages), 3, 6 or 7.
RowList ndi_list(int mode, int control, int s, bool night) {
    static const char *const kBase[] = {"ELLEEELL", "ELLL", "ELL"};
    std::string base = kBase[mode];
    if (mode == 1 && night)
        base[1] = 'E';
    std::string ctrl = control == 1 ? "EEE" : control == 3 ? "LLE" : control == 7 ? "EE" : "";
    std::string speed = s == 1 ? "EE" : "";
    const bool controlled = control == 1 || control == 3 || control == 7;
    const int n = static_cast<int>(base.size() + ctrl.size() + speed.size());
    switch (mode) {
    case 0:
        if (!controlled)
            return {base, control == 6 ? 9 : 7};
        return {base + ctrl + speed, s >= 0 ? n : n - 1};
    case 1:
        if (!controlled)
            return {base + "--", 5};
        if (s >= 0)
            return {base + ctrl + speed, 9};
        return {base + ctrl, control == 7 ? 5 : 6};
    default:
        if (control == -1)
            return {};
        if (control == 6)
            return {base + "---", 5};
        if (control == 7) {
            if (s == 0)
                return {base + ctrl + "-", 8};
            if (s == 1)
                return {base + ctrl + speed, 8};
            return {};
        }
        return {base + ctrl + speed, s >= 0 ? 8 : 5};
    }
}

} // namespace

void Widget::List_icon_refresh() {
    if ((theme != 0 && theme != 1) || (display_mode != 0 && display_mode != 1))
        return;
    if (list_mode < 0 || list_mode > 2 || list_kind < 0 || list_kind > 7)
        return;
    const bool night = theme == 1;
    const QIcon &enter =
        shared_icon(night ? QStringLiteral(":/icon/enter_gray.svg") : QStringLiteral(":/icon/enter.svg"));
    const QIcon &list =
        shared_icon(night ? QStringLiteral(":/icon/list_gray.svg") : QStringLiteral(":/icon/list.svg"));
    QPushButton *rows[7] = {ui->Camera_info_enter_1, ui->Camera_info_enter_2, ui->Camera_info_enter_3,
                            ui->Camera_info_enter_4, ui->Camera_info_enter_5, ui->Camera_info_enter_6,
                            ui->Camera_info_enter_7};
    auto arrow = [&](char c) { return c == 'E' ? enter : c == 'L' ? list : QIcon(); };

    RowList l;
    int control = -1;
    if (list_kind != 6) {
        l = plain_list(list_mode, list_kind);
    } else {
        const KbJson &r = edit_device;
        if (r.is_object() && r.contains("ndi") && r["ndi"].is_object() && r["ndi"].contains("ctrl_protocol_type")) {
            const int c = Protocol_page_index();
            control = c == 0 || c == 1 ? 1 : c;
        }
        l = ndi_list(list_mode, control, speed_mode(r), night);
    }
    if (l.fmax == -2)
        return;
    const int slot = cur_page >= 0 && cur_page < page::kSlots ? cur_page : page::kCameraSet;
    const int f = std::max(focus_index[slot], 0);
    if (l.fmax >= 0 && f > l.fmax)
        return;
    if (list_mode == 0 && list_kind == 6 && control == 6 && (f == 8 || f == 9)) {
        const std::string fixed = f == 8 ? "EEEELL" : "EELL";
        for (size_t i = 0; i < fixed.size(); ++i)
            rows[i]->setIcon(arrow(fixed[i]));
    } else {
        const int n = static_cast<int>(l.items.size());
        const int off = std::max(std::min(std::max(f - 5, 0), n - 6), 0);
        for (int r = 0; r < 6 && off + r < n; ++r)
            rows[r]->setIcon(arrow(l.items[static_cast<size_t>(off + r)]));
    }
    if (l.row7 == kRow7Cleared || (l.row7 == kRow7ClearedFrom8 && (f == 8 || f == 9)))
        rows[6]->setIcon(QIcon());
}
