// The shortcut page: the function each of F1 to F9 is bound to in
// vidcore's shortcut list (4 a keyboard function, 5 a custom API request),
// the rows' focus, the two Fn popups (the type, then the function of that
// type) with their texts and places, and the commit of a choice.
#include "widget.h"

#include "style_class.h"

#include "form.h"
#include "link_text.h"
#include "pages.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <string>

using kb::lang_text;

namespace {

// True when the language's "Fn Key" list holds a text at the index.
bool has_text(const KbJson &lang, const char *list, int index) {
    // A negative index is refused first, and each key is tested with contains before it is read,
    // because reading a missing key from a const object is not allowed.
    if (index < 0 || !lang.is_object() || !lang.contains("Fn Key") || !lang["Fn Key"].is_object()
        || !lang["Fn Key"].contains(list))
        return false;
    const KbJson &a = lang["Fn Key"][list];
    // An index equal to the size is already past the end: in a list of 6 texts, 5 is the last that
    // gives true.
    return a.is_array() && size_t(index) < a.size() && a[size_t(index)].is_string();
}

} // namespace

// Each entry picks its label by shortcut_id and its text by func_type. An entry without one of the
// three integers is skipped, and a label that no entry names keeps the text it had.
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
        // The first "mode" text is the fallback. It stays for type 0, for an unknown type, for an
        // id the language has no text for and for camera 0.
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
        // The key comes from the list, so it is checked before it indexes rows: 1 to 9 map to
        // rows[0] to rows[8].
        if (key >= 1 && key <= 9)
            rows[key - 1]->setText(text);
    }
}

namespace {

// A missing or malformed list counts as 0, so a caller that takes size - 1 as the last position
// gets -1.
int array_size(const KbJson &lang, const char *list) {
    if (!lang.is_object() || !lang.contains("Fn Key") || !lang["Fn Key"].is_object() || !lang["Fn Key"].contains(list)
        || !lang["Fn Key"][list].is_array())
        return 0;
    return int(lang["Fn Key"][list].size());
}

// The two helpers below return references. This shared empty array outlives every call, where a
// local one would leave the reference dangling.
const KbJson kNoList = KbJson::array();

// The reply's "data" array, or an empty one.
const KbJson &list_in(const KbJson &reply) {
    // The result points into reply, so the caller must hold the reply in a variable for as long as
    // it uses the list.
    return reply.is_object() && reply.contains("data") && reply["data"].is_array() ? reply["data"] : kNoList;
}

// For a reply that is itself the array, as the VISCA command list is, with no "data" around it.
const KbJson &array_or_empty(const KbJson &list) { return list.is_array() ? list : kNoList; }

// The caller must have checked that e is an object holding "name". A name that is not a string
// gives the empty text.
QString name_of(const KbJson &e) {
    const KbJson &v = e["name"];
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString();
}

// The first position of a four-button window whose highlight walks the
// first three buttons and then stays on the fourth.
int window_first(int p) { return p <= 2 ? 0 : p - 3; }

// Mode index 5, the keyboard functions, are stored as func_type 4, the type
// vidcore runs as a keyboard function and the page refresh shows as one.
constexpr int kKeyboardMode = 5;
constexpr int kKeyboardFuncType = 4;

} // namespace

// Lays out the nine row frames, then sets their classes. F1 to F8 hold eight slots with F9 below
// them; focusing F9 (row 8) moves F2 to F9 up into those slots. F9's top on the first layout is
// thus 48 * H normally and 42 * H when focused.
void Widget::Focus_shortcut_set_show(int row) {
    QFrame *f[9] = {ui->frame_F1, ui->frame_F2, ui->frame_F3, ui->frame_F4, ui->frame_F5,
                    ui->frame_F6, ui->frame_F7, ui->frame_F8, ui->frame_F9};
    const int W = unit_w, H = unit_h;
    if (display_mode == 0) {
        if (row == 8) {
            for (int k = 1; k < 9; ++k)
                f[k]->setGeometry(0, 6 * (k - 1) * H, 80 * W, 6 * H);
        } else {
            // A row outside 0 to 8 also gets this unscrolled layout, although the classes further
            // down are then left alone.
            for (int k = 0; k < 9; ++k)
                f[k]->setGeometry(0, 6 * k * H, 80 * W, 6 * H);
        }
    } else if (display_mode == 1) {
        // This layout keeps 2 pixels free at each side. The first slot starts 2 down and the last
        // ends 2 short of 24 * H, so the eighth slot needs its own height in both branches.
        const int w = 40 * W - 4;
        if (row == 8) {
            f[1]->setGeometry(2, 2, w, 3 * H);
            for (int k = 2; k < 8; ++k)
                f[k]->setGeometry(2, 3 * (k - 1) * H, w, 3 * H);
            f[8]->setGeometry(2, 21 * H, w, 3 * H - 2);
        } else {
            f[0]->setGeometry(2, 2, w, 3 * H);
            for (int k = 1; k < 7; ++k)
                f[k]->setGeometry(2, 3 * k * H, w, 3 * H);
            f[7]->setGeometry(2, 21 * H, w, 3 * H - 2);
            f[8]->setGeometry(0, 24 * H, w, 3 * H);
        }
    }
    if (row >= 0 && row <= 8) {
        // The focused class depends on the place in the list: frame6 for the first row, frame12
        // for the middle ones, frame11 for the last. The last row also has its own normal class,
        // frame4.
        for (int k = 0; k < 8; ++k)
            set_class(f[k], k != row ? "frame5" : k == 0 ? "frame6" : "frame12");
        set_class(f[8], row == 8 ? "frame11" : "frame4");
    }
    // A changed property alone does not make Qt apply the style sheet again, so the frames are
    // repolished after the classes are set.
    for (QFrame *x : f)
        repolish(x);
}

// Sets the highlight, the texts and shortcut_function_max from the two choices.
// Shortcut_popup_place sizes the function popup by that maximum, so it needs this method to have
// run for the current type. If both popup flags are 1, the function popup gets the highlight.
void Widget::Focus_shortcut_popup_show() {
    QPushButton *mode_b[4] = {ui->Fn_mode_0, ui->Fn_mode_1, ui->Fn_mode_2, ui->Fn_mode_3};
    QPushButton *func_b[4] = {ui->Fn_func_0, ui->Fn_func_1, ui->Fn_func_2, ui->Fn_func_3};
    const int mode = shortcut_mode_choice;
    if (shortcut_function_popup == 1) {
        // From position 3 on the highlight stays on the fourth button while the texts move: choice
        // 6 lights button 3, which then shows position 6.
        const int on = shortcut_function_choice >= 3 ? 3 : shortcut_function_choice;
        for (int k = 0; k < 4; ++k)
            set_class(func_b[k], k == on ? "pushbutton6" : "pushbutton5");
        for (QPushButton *b : func_b)
            repolish(b);
    } else if (shortcut_mode_popup == 1) {
        const int on = mode >= 3 ? 3 : mode;
        for (int k = 0; k < 4; ++k)
            set_class(mode_b[k], k == on ? "pushbutton6" : "pushbutton5");
        for (QPushButton *b : mode_b)
            repolish(b);
        // A position in one type's list means nothing in another's, so choosing a type starts its
        // functions at 0. This has to come before the choice is read for the texts below.
        shortcut_function_choice = 0;
        for (QPushButton *b : func_b)
            set_class(b, "pushbutton5");
        for (QPushButton *b : func_b)
            repolish(b);
        repolish(ui->Fn_func_4);
    }

    // The mode texts: the six types in a window of four.
    if (mode >= 0 && mode <= kKeyboardMode) {
        // With mode 5 the window starts at 2, so the buttons show types 2 to 5 and the highlighted
        // fourth is type 5.
        const int first = window_first(mode);
        for (int k = 0; k < 4; ++k)
            if (has_text(lang, "mode", first + k))
                mode_b[k]->setText(lang_text(lang, "Fn Key", "mode", first + k));
    }

    // The function texts of the chosen type, in the window on position p.
    const int p = shortcut_function_choice;
    const int first = window_first(p);
    const QString none = lang_text(lang, "Fn Key", "mode", 0);
    // Takes a position in the whole list and ignores those outside the window, so the loops below
    // may pass every entry. With first at 2, position 4 goes to button 2.
    auto at = [&](int pos, const QString &text) {
        if (pos >= first && pos < first + 4)
            func_b[pos - first]->setText(text);
    };
    switch (mode) {
    case 0:
        func_b[0]->setText(QStringLiteral(".........."));
        for (int k = 1; k < 4; ++k)
            func_b[k]->setText(QString());
        break;
    case 1:
    case kKeyboardMode: {
        const char *list = mode == 1 ? "Camera" : "Keyboard";
        for (int pos = first; pos < first + 4; ++pos)
            if (has_text(lang, list, pos))
                at(pos, lang_text(lang, "Fn Key", list, pos));
        break;
    }
    case 2: {
        const KbJson reply = Get_visca_custom_cmd_list();
        const KbJson &list = array_or_empty(reply);
        // This list has no entry for "none" of its own; the text only fills the first button when
        // there are no commands.
        if (p <= 2 && list.empty())
            func_b[0]->setText(none);
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].is_object() && list[i].contains("name"))
                at(int(i), name_of(list[i]));
        break;
    }
    case 3: {
        const KbJson reply = Get_device_list(0);
        const KbJson &list = list_in(reply);
        at(0, none);
        // Position 0 is the "none" entry, so position pos shows list entry pos - 1, and starting
        // at 1 at the least keeps that index from going below 0. With p at 4 the window is
        // positions 1 to 4, entries 0 to 3.
        for (int pos = std::max(first, 1); pos < first + 4; ++pos) {
            if (size_t(pos - 1) >= list.size())
                break;
            const KbJson &e = list[size_t(pos - 1)];
            int id = 0;
            if (!kb::has_keys(e, {"cam_id", "name"}) || !kb::int_at(e, "cam_id", &id))
                continue;
            const QString name = name_of(e);
            at(pos, "CAM" + QString::number(id) + (name.isEmpty() ? QString() : "-" + name));
        }
        break;
    }
    case 4: {
        const KbJson reply = Get_api_request_custom_list();
        const KbJson &list = list_in(reply);
        at(0, none);
        // Shifted by one for the "none" entry at position 0, the same shift Custom_cmd_get undoes
        // when it commits.
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].is_object() && list[i].contains("name"))
                at(int(i) + 1, name_of(list[i]));
        break;
    }
    default: break;
    }

    // The last position of the list.
    switch (mode) {
    case 0: shortcut_function_max = 0; break;
    // Becomes -1 when the language has no such list; Shortcut_popup_place then leaves the function
    // popup where it is.
    case 1: shortcut_function_max = array_size(lang, "Camera") - 1; break;
    case 2: {
        const KbJson reply = Get_visca_custom_cmd_list();
        const KbJson &list = array_or_empty(reply);
        // Commands start at position 0, so three of them end at 2. The API requests below start at
        // 1 after "none", so three of them end at 3.
        shortcut_function_max = list.empty() ? 0 : int(list.size()) - 1;
        break;
    }
    // Fixed and not taken from the device list, so the function popup is four slots high for this
    // type.
    case 3: shortcut_function_max = 255; break;
    case 4: {
        const KbJson reply = Get_api_request_custom_list();
        shortcut_function_max = int(list_in(reply).size());
        break;
    }
    case kKeyboardMode: shortcut_function_max = array_size(lang, "Keyboard") - 1; break;
    default: break;
    }
}

// Puts the type popup next to the rows and the function popup against its right edge: 30 + 25 = 55
// units on the first layout, 20 + 10 = 30 on the second.
void Widget::Shortcut_popup_place(int row) {
    const int mode = shortcut_mode_choice;
    // Row and mode index the tables below, so values out of range must leave here.
    if ((display_mode != 0 && display_mode != 1) || row < 0 || row > 8 || mode < 0 || mode > kKeyboardMode)
        return;
    const bool lcd = display_mode == 0;
    // A slot is the row height used by Focus_shortcut_set_show, which keeps the popups in line
    // with the rows.
    const int W = unit_w, slot = (lcd ? 6 : 3) * unit_h;
    // F1 to F4 open the popup in the four slots below their row, F5 to F8 in the four above: F8,
    // in slot 7, covers slots 3 to 6. F9 sits in slot 7 when focused and so shares F8's value.
    static const int kModeTop[9] = {1, 2, 3, 4, 0, 1, 2, 3, 3};
    ui->Fn_mode_frame->setGeometry((lcd ? 30 : 20) * W, kModeTop[row] * slot, (lcd ? 25 : 10) * W, 4 * slot);
    if (shortcut_function_max < 0)
        return;
    // Between 1 and 4, which makes n - 1 a valid last index of the tables.
    const int n = shortcut_function_max >= 3 ? 4 : shortcut_function_max + 1;
    // The function popup's top slot by row, mode column (0, 1, 2, and 3 for
    // modes 3 to 5) and height 1 to 4; the two layouts differ in F1 to F4.
    static const int kLcd[9][4][4] = {
        {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}, {4, 4, 4, 4}},
        {{2, 2, 2, 2}, {3, 3, 3, 3}, {4, 4, 4, 4}, {5, 5, 5, 2}},
        {{3, 3, 3, 3}, {4, 4, 4, 4}, {5, 5, 5, 3}, {6, 6, 3, 3}},
        {{4, 4, 4, 4}, {4, 4, 4, 4}, {6, 6, 4, 4}, {7, 6, 5, 4}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {2, 2, 1, 0}, {3, 2, 1, 0}},
        {{1, 1, 1, 1}, {1, 1, 1, 1}, {3, 3, 2, 1}, {4, 3, 2, 1}},
        {{2, 2, 2, 2}, {0, 0, 0, 0}, {4, 4, 3, 2}, {5, 4, 3, 2}},
        {{3, 3, 3, 3}, {1, 1, 1, 1}, {5, 5, 4, 3}, {6, 5, 4, 3}},
        {{3, 3, 3, 3}, {1, 1, 1, 1}, {5, 5, 4, 3}, {6, 5, 4, 3}},
    };
    // In both tables top plus height stays within the eight slots: F4, type 3 and two entries give
    // top 6, ending at 8. A changed value has to keep to that.
    static const int kHdmiHead[4][4][4] = {
        {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}, {3, 3, 3, 3}},
        {{2, 2, 2, 2}, {3, 3, 3, 3}, {4, 4, 4, 4}, {4, 4, 4, 2}},
        {{3, 3, 3, 3}, {4, 4, 4, 4}, {5, 5, 3, 3}, {5, 5, 3, 3}},
        {{4, 4, 4, 4}, {4, 4, 4, 4}, {6, 6, 5, 4}, {7, 6, 5, 4}},
    };
    const int col = mode >= 3 ? 3 : mode;
    // The row < 4 test guards the shorter table, which has no rows for F5 to F9.
    const int top = !lcd && row < 4 ? kHdmiHead[row][col][n - 1] : kLcd[row][col][n - 1];
    ui->Fn_function_frame->setGeometry((lcd ? 55 : 30) * W, top * slot, (lcd ? 25 : 10) * W, n * slot);
}

// Stores the chosen type and function for the focused row, whose shortcut_id is row + 1. Types 4
// and 5 swap numbers on the way: API requests are stored as 5, keyboard functions as 4.
void Widget::Custom_cmd_get() {
    const int row = focus_index[page::kShortcut];
    const int id = row + 1;
    const int mode = shortcut_mode_choice;
    const int pos = shortcut_function_choice;
    if (mode == 2) {
        const KbJson list = Get_visca_custom_cmd_list();
        int cmd_id = 0;
        // The command's own cmd_id is stored, not its position. If the list no longer reaches that
        // position, nothing is sent and the old binding stays.
        if (list.is_array() && pos >= 0 && size_t(pos) < list.size() && kb::int_at(list[size_t(pos)], "cmd_id", &cmd_id))
            set_shortcut_list(id, 2, cmd_id);
    } else if (mode == 4) {
        const KbJson reply = Get_api_request_custom_list();
        // "None" is stored as request 0 without looking at the list, so it also works when the
        // list is empty.
        if (pos == 0) {
            set_shortcut_list(id, 5, 0);
            return;
        }
        const KbJson &list = list_in(reply);
        int req_id = 0;
        // Undoes the popup's shift: position 2 stores the api_req_id of list entry 1.
        if (pos >= 1 && size_t(pos - 1) < list.size() && kb::int_at(list[size_t(pos - 1)], "api_req_id", &req_id))
            set_shortcut_list(id, 5, req_id);
    } else if (mode == kKeyboardMode) {
        set_shortcut_list(id, kKeyboardFuncType, pos);
    } else {
        set_shortcut_list(id, mode, pos);
    }
}
