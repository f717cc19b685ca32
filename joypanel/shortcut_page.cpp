// The shortcut page's rows: the function each of F1 to F9 is bound to in
// vidcore's shortcut list (4 a keyboard function, 5 a custom API request).
#include "widget.h"

#include "form.h"
#include "link_text.h"

#include <QLabel>

using kb::lang_text;

namespace {

// True when the language's "Fn Key" list holds a text at the index.
bool has_text(const KbJson &lang, const char *list, int index) {
    if (index < 0 || !lang.is_object() || !lang.contains("Fn Key") || !lang["Fn Key"].is_object()
        || !lang["Fn Key"].contains(list))
        return false;
    const KbJson &a = lang["Fn Key"][list];
    return a.is_array() && size_t(index) < a.size() && a[size_t(index)].is_string();
}

} // namespace

void Widget::Shortcut_set_refresh() {
    const KbJson list = Get_shortcut_list();
    if (!list.is_array())
        return;
    QLabel *rows[9] = {ui->F1_shortcut, ui->F2_shortcut, ui->F3_shortcut, ui->F4_shortcut, ui->F5_shortcut,
                       ui->F6_shortcut, ui->F7_shortcut, ui->F8_shortcut, ui->F9_shortcut};
    for (const KbJson &e : list) {
        int key = 0, type = 0, id = 0;
        if (!kb::int_at(e, "shortcut_id", &key) || !kb::int_at(e, "func_type", &type)
            || !kb::int_at(e, "func_general_id", &id))
            continue;
        QString text = lang_text(lang, "Fn Key", "mode", 0);
        switch (type) {
        case 1:
            if (has_text(lang, "Camera", id))
                text = lang_text(lang, "Fn Key", "Camera", id);
            break;
        case 2: text = Visca_custom_cmd_list_show(id); break;
        case 3:
            if (id != 0)
                text = "CAM" + QString::number(id);
            break;
        case 4:
            if (has_text(lang, "Keyboard", id))
                text = lang_text(lang, "Fn Key", "Keyboard", id);
            break;
        case 5: text = Api_request_custom_list_show(id); break;
        default: break;
        }
        if (key >= 1 && key <= 9)
            rows[key - 1]->setText(text);
    }
}
