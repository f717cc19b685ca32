// The menus' resting pictures: a row per widget naming its picture and,
// for a label, its box in each layout. Night takes each picture's grey
// twin; the calibration photographs serve both themes.
#include "widget.h"

#include "customwidgets.h"
#include "shared_icon.h"
#include "ui_widget.h"

#include <QAbstractButton>
#include <QIcon>
#include <QLabel>
#include <QStringList>

namespace {

// A box side: n grid units across (x), down (y), or n halves of the width.
struct Side {
    char unit; // 'x', 'y' or 'W' (W/2)
    // Counts grid units for 'x' and 'y'. It is not read for 'W', where side_pixels gives half the
    // screen width whatever n is.
    int n;
};

// One row per widget. Menu_icon_refresh decides between button and label by the widget's real
// type, not by the row, so the boxes of a button row are never read.
struct IconRow {
    // A function rather than a pointer to the widget, because the table is a constant with no
    // window at hand; the form is passed in when the row is used.
    QWidget *(*widget)(Ui_Widget &); // the form's member
    // A leading colon marks a whole path, which picture_path returns as it is for both themes.
    const char *picture; // base name below :/icon/, or a whole ":/" path
    // Null means the night picture has the day picture's base name. Either way "_gray" is appended
    // at night, so the name here is written without it.
    const char *night;   // the night picture's base name when it differs
    Side lcd_w, lcd_h, hdmi_w, hdmi_h; // boxes of a label; n == 0 for a button
    // Set for the rows whose picture goes to a RollingLabel; the others go through QLabel.
    bool rolling;
};

constexpr Side X(int n) { return {'x', n}; }
constexpr Side Y(int n) { return {'y', n}; }
constexpr Side HalfW() { return {'W', 1}; }
// Zero units give zero pixels, which only fills the box columns of a button row.
constexpr Side None() { return {'y', 0}; }

// The lambda captures nothing, so it converts to the plain function pointer that IconRow holds.
#define FORM(w) [](Ui_Widget &u) -> QWidget * { return u.w; }
// Both the width l and the height h are in vertical units, and both layouts get the same counts:
// (4, 2) with unit_h at 10 is a box of 40 by 20 pixels. A row with a night name, a rolling label
// or other units has to be written out in full.
#define LABEL(w, p, l, h) {FORM(w), p, nullptr, Y(l), Y(l), Y(h), Y(h), false}
#define BUTTON(w, p) {FORM(w), p, nullptr, None(), None(), None(), None(), false}

// Menu_icon_refresh sets the pictures in this order. System_set_2_icon and System_set_3_icon name
// each other's picture for the night: the first shows key_sound.svg by day and pass_gray.svg at
// night, the second pass.svg and key_sound_gray.svg.
const IconRow kIcons[] = {
    LABEL(C1_hint, "add_ten", 10, 10),
    LABEL(C4_hint_0, "add_ten", 4, 4),
    LABEL(C4_hint_1, "add_ten", 4, 4),
    LABEL(C4_hint_2, "add_ten", 4, 4),
    LABEL(C4_hint_3, "add_ten", 4, 4),
    LABEL(Setting_0_icon, "devices_menager", 4, 2),
    LABEL(Setting_1_icon, "protocol_set", 4, 2),
    LABEL(Setting_2_icon, "network", 4, 2),
    LABEL(Setting_3_icon, "Fn_key", 4, 2),
    LABEL(Setting_4_icon, "Telly", 4, 2),
    LABEL(Setting_5_icon, "setting", 4, 2),
    LABEL(Setting_6_icon, "ship", 4, 2),
    LABEL(Setting_7_icon, "rock", 4, 2),
    BUTTON(Setting_0_In, "enter"), BUTTON(Setting_1_In, "enter"), BUTTON(Setting_2_In, "enter"),
    BUTTON(Setting_3_In, "enter"), BUTTON(Setting_4_In, "enter"), BUTTON(Setting_5_In, "enter"),
    BUTTON(Setting_6_In, "enter"), BUTTON(Setting_7_In, "enter"),
    BUTTON(DHCP_button, "open"),
    BUTTON(IP_address_button, "enter"), BUTTON(Sub_Mask_button, "enter"),
    BUTTON(Default_Gateway_button, "enter"), BUTTON(MAC_Address_button, "enter"),
    BUTTON(Preferred_DNS_button, "enter"), BUTTON(Alternate_DNS_button, "enter"),
    LABEL(System_set_0_icon, "devices_info", 4, 2),
    LABEL(System_set_1_icon, "kb", 4, 2),
    {FORM(System_set_2_icon), "key_sound", "pass", Y(4), Y(4), Y(2), Y(2), false},
    {FORM(System_set_3_icon), "pass", "key_sound", Y(4), Y(4), Y(2), Y(2), false},
    LABEL(System_set_4_icon, "language", 4, 2),
    LABEL(System_set_5_icon, "Restart", 4, 2),
    LABEL(System_set_6_icon, "Restore", 4, 2),
    LABEL(System_set_7_icon, "upgrade", 4, 2),
    BUTTON(System_set_0_in, "enter"), BUTTON(System_set_1_in, "enter"),
    BUTTON(System_set_2_in, "enter"), BUTTON(System_set_3_in, "enter"),
    BUTTON(Camera_info_enter_1, "enter"), BUTTON(Camera_info_enter_2, "enter"),
    BUTTON(Camera_info_enter_3, "enter"), BUTTON(Camera_info_enter_4, "enter"),
    BUTTON(Camera_info_enter_5, "enter"), BUTTON(Camera_info_enter_6, "enter"),
    BUTTON(Camera_info_enter_7, "enter"),
    LABEL(F1_icon, "F1", 5, 2), LABEL(F2_icon, "F2", 5, 2), LABEL(F3_icon, "F3", 5, 2),
    LABEL(F4_icon, "F4", 5, 2), LABEL(F5_icon, "F5", 5, 2), LABEL(F6_icon, "F6", 5, 2),
    LABEL(F7_icon, "F7", 5, 2), LABEL(F8_icon, "F8", 5, 2), LABEL(F9_icon, "F9", 5, 2),
    BUTTON(F1_set, "enter"), BUTTON(F2_set, "enter"), BUTTON(F3_set, "enter"),
    BUTTON(F4_set, "enter"), BUTTON(F5_set, "enter"), BUTTON(F6_set, "enter"),
    BUTTON(F7_set, "enter"), BUTTON(F8_set, "enter"), BUTTON(F9_set, "enter"),
    BUTTON(Devices_set_0_In, "enter"), BUTTON(Devices_set_1_In, "enter"),
    BUTTON(Devices_set_2_In, "enter"), BUTTON(Devices_set_3_In, "enter"),
    BUTTON(Devices_set_4_In, "enter"),
    LABEL(Procotol_0_icon, "devices_menager", 4, 2),
    {FORM(Procotol_1_icon), "rtsp", nullptr, Y(4), Y(4), Y(2), Y(2), true},
    {FORM(Procotol_2_icon), "onvif", nullptr, Y(4), Y(4), Y(2), Y(2), true},
    BUTTON(Procotol_0_In, "enter"), BUTTON(Procotol_1_In, "enter"), BUTTON(Procotol_2_In, "enter"),
    BUTTON(NDI_procotol_2_In, "enter"), BUTTON(NDI_procotol_3_In, "enter"),
    BUTTON(NDI_procotol_4_In, "enter"),
    BUTTON(rtsp_procotol_In_1, "enter"), BUTTON(rtsp_procotol_In_2, "enter"),
    BUTTON(onvif_procotol_In_0, "list"),
    BUTTON(onvif_procotol_In_1, "enter"), BUTTON(onvif_procotol_In_2, "enter"),
    BUTTON(Buzz_info_In_0, "open"),
    BUTTON(Gpio_icon_0, "list"),
    BUTTON(output_set_in_0, "list"), BUTTON(output_set_in_1, "list"),
    BUTTON(cam_in_0, "list"), BUTTON(cam_in_1, "enter"),
    BUTTON(cam_edit_2, "add_ten"), BUTTON(cam_edit_3, "add_ten"),
    BUTTON(cam_edit_4, "add_ten"), BUTTON(cam_edit_5, "add_ten"),
    {FORM(correct_icon), ":/icon/ship_center.png", nullptr, HalfW(), Y(40), X(18), Y(18), false},
    {FORM(correct_icon_2), ":/icon/rock_press.png", nullptr, HalfW(), Y(30), X(18), Y(18), false},
    {FORM(correct_icon_3), "right_arrows", nullptr, X(8), Y(30), X(4), Y(18), false},
};

#undef FORM
#undef LABEL
#undef BUTTON

// Turns a side into pixels with the window's current grid, so the result follows the layout in
// use: X(8) with unit_w at 10 is 80.
int side_pixels(const Widget &w, Side s) {
    if (s.unit == 'W')
        return w.screen_width / 2;
    return s.n * (s.unit == 'x' ? w.unit_w : w.unit_h);
}

// For "enter" this gives :/icon/enter.svg by day and :/icon/enter_gray.svg at night. A resource
// missing under either name would leave the widget without its picture in that theme, so a new row
// needs both files unless it names a whole path.
QString picture_path(const IconRow &r, bool night) {
    const char *base = night && r.night ? r.night : r.picture;
    if (base[0] == ':')
        return QString::fromLatin1(base);
    // The folder joined on, so that the resource check reads the table's
    // names through the pictures' list (the look test opens every path).
    return QLatin1Char(':') + QStringLiteral("/icon/%1%2.svg").arg(QLatin1String(base), night ? QStringLiteral("_gray") : QString());
}

} // namespace

// Lists two paths per row, day before night. Repeats are kept: "enter" comes once for each of its
// buttons and theme, and a whole path comes twice.
QStringList menu_icon_paths() {
    QStringList out;
    for (const IconRow &r : kIcons)
        for (bool night : {false, true})
            out << picture_path(r, night);
    return out;
}

// Works through the whole table on each call. A theme or display mode other than 0 or 1 leaves
// every picture as it was, since neither a night choice nor a box column could be picked for it.
void Widget::Menu_icon_refresh() {
    if ((theme != 0 && theme != 1) || (display_mode != 0 && display_mode != 1))
        return;
    const bool night = theme == 1, hdmi = display_mode == 1;
    for (const IconRow &r : kIcons) {
        QWidget *wd = r.widget(*ui);
        const QString path = picture_path(r, night);
        // A button takes the icon itself and scales it to its own icon size; a label has no icon
        // size, so below it gets a pixmap made for its box.
        if (auto *b = qobject_cast<QAbstractButton *>(wd)) {
            // The buzzer's tap-sound switch is the buzzer page's in the
            // night LCD look.
            if (night && !hdmi && wd == ui->Buzz_info_In_0)
                continue;
            b->setIcon(shared_icon(path));
            continue;
        }
        // Widths and heights are chosen by layout separately from the theme, so a change of either
        // one needs a new refresh.
        const QSize box(side_pixels(*this, hdmi ? r.hdmi_w : r.lcd_w), side_pixels(*this, hdmi ? r.hdmi_h : r.lcd_h));
        const QIcon &icon = shared_icon(path);
        // actualSize never gives more than the box asked for, so the picture cannot outgrow it.
        const QPixmap pixmap = icon.pixmap(icon.actualSize(box));
        if (r.rolling) {
            if (auto *rl = dynamic_cast<RollingLabel *>(wd))
                rl->setPixmap(pixmap);
        } else if (auto *l = qobject_cast<QLabel *>(wd)) {
            l->setPixmap(pixmap);
        }
    }
}
