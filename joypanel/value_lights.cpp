// The address check, the speed and exposure value lights of the keypad,
// the elision of names for the views' cells and the camera-row texts.
#include "widget.h"

#include "form.h"
#include "pages.h"
#include "shared_icon.h"

#include <QIcon>
#include <QLabel>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Shutter, iris and brightness values as a level 0 to 9 of zone 5.
int shutter_level(int v) {
    if (v == 0)
        return 0;
    if (v >= 1 && v <= 14)
        return (v + 1) / 2;
    if (v >= 15 && v <= 18)
        return 8;
    return 9;
}

int iris_level(int v) {
    if (v <= 0)
        return 0; // below 0 clamped to the lowest level
    if (v <= 15)
        return (v + 2) / 3;
    if (v <= 19)
        return 6;
    if (v <= 23)
        return 7;
    if (v <= 27)
        return 8;
    return 9; // 28, and above it clamped to the highest
}

int bright_level(int v) {
    if (v < 0 || v >= 254)
        return 9;
    if (v == 0)
        return 0;
    if (v < 150)
        return v / 25 + 1;
    if (v < 175)
        return 6; // between the ladder's ranges: the lower neighbour
    if (v < 200)
        return 7;
    return 8;
}

bool cjk(QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; }

bool all_cjk(const QString &text) {
    if (text.isEmpty())
        return false;
    static const QRegularExpression re(QStringLiteral("^[\\x{4E00}-\\x{9FFF}]+$"));
    return re.match(text).hasMatch();
}

// The first `n` bytes of the UTF-8 text, without a character cut in two.
QByteArray utf8_head(const QByteArray &bytes, int n) {
    int end = std::min(n, int(bytes.size()));
    // Back off continuation bytes, then the lead byte of a cut character.
    if (end < bytes.size() && (uchar(bytes[end]) & 0xC0) == 0x80) {
        while (end > 0 && (uchar(bytes[end]) & 0xC0) == 0x80)
            --end;
    }
    return bytes.left(end);
}

QString from_utf8(const QByteArray &b) { return QString::fromUtf8(b.constData(), b.size()); }

} // namespace

bool Widget::Ip_format_check(const QString &text) {
    static const QRegularExpression re(QStringLiteral(
        "^((([01]?\\d\\d?)|(2[0-4]\\d)|(25[0-5]))\\.){3}(([01]?\\d\\d?)|(2[0-4]\\d)|(25[0-5]))$"));
    return re.match(text).hasMatch();
}

void Widget::Speed_zone_light_refresh() {
    Zone4_light(pt_speeds[2], 1);
    if (speed_selector == 0)
        Zone3_light(pt_speeds[0], 1);
    else if (speed_selector == 1)
        Zone3_light(pt_speeds[1], 1);
}

int Widget::Get_iris() {
    char path[128] = "/ptzctrl?option=transmit";
    const KbJson reply = Http_post(path, {{"group", "image"}, {"opt", "get_iris"}});
    if (reply.is_object() && reply.value("status", KbJson()) == "00000" && reply.contains("data")
        && reply["data"].is_object() && reply["data"].contains("iris") && reply["data"]["iris"].is_number_integer())
        return reply["data"]["iris"].get<int>();
    return 0;
}

int Widget::Get_bright() {
    char path[128] = "/ptzctrl?option=transmit";
    const KbJson reply = Http_post(path, {{"group", "image"}, {"opt", "get_bright"}});
    if (reply.is_object() && reply.value("status", KbJson()) == "00000" && reply.contains("data")
        && reply["data"].is_object() && reply["data"].contains("bright")
        && reply["data"]["bright"].is_number_integer())
        return reply["data"]["bright"].get<int>();
    return 0;
}

// The value being adjusted in the exposure mode of the image panel, on
// zone 5 with key 5's lights.
void Widget::Exposure_value_light() {
    const int c = exposure_mode;
    if (c == 0) {
        Key5_light_mode(0);
        Zone5_light(0, 0);
        return;
    }
    enum { kShutter, kIris, kBright } what;
    int key_mode = 0;
    if (c == 1 && exposure_item == 1) {
        what = kShutter, key_mode = 4;
    } else if (c == 1 && exposure_item == 0) {
        what = kIris, key_mode = 3;
    } else if (c == 1 && exposure_item == 2) {
        what = kBright, key_mode = 5;
    } else if (c == 2) {
        what = kShutter, key_mode = 1;
    } else if (c == 3) {
        what = kIris, key_mode = 2;
    } else if (c == 4) {
        what = kBright, key_mode = 5;
    } else {
        return;
    }
    if (!image_state.is_object())
        image_state = KbJson::object();
    int level = 0;
    if (what == kShutter) {
        const int v = Get_shutter();
        image_state["get_shutter"]["shutter"] = v;
        level = shutter_level(v);
    } else if (what == kIris) {
        const int v = Get_iris();
        image_state["get_iris"]["iris"] = v;
        level = iris_level(v);
    } else {
        const int v = Get_bright();
        image_state["get_bright"]["bright"] = v;
        level = bright_level(v);
    }
    Zone5_light(level, 1);
    Key5_light_mode(key_mode);
}

bool Widget::Text_has_cjk(const QString &text) {
    if (text.isEmpty())
        return false;
    static const QRegularExpression re(QStringLiteral("[\\x{4E00}-\\x{9FFF}]"));
    return re.match(text).hasMatch();
}

// Shortens a name to `max_len` bytes of UTF-8, a CJK character counting
// twice in mixed text; a cut falls only between whole characters.
QString Widget::Text_elide(int max_len, const QString &text) {
    const QByteArray bytes = text.toUtf8();
    if (max_len <= 0 || bytes.size() <= max_len)
        return text;
    const QString dots = QStringLiteral("...");
    if (!Text_has_cjk(text))
        return from_utf8(utf8_head(bytes, max_len)) + dots;
    const int half = max_len / 2;
    if (all_cjk(text))
        return from_utf8(utf8_head(bytes, half)) + dots;
    QString out;
    int width = 0;
    for (int i = 0; i < text.size() && width < half; ++i) {
        const QChar c = text[i];
        out += c;
        // A surrogate pair goes whole.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += text[++i];
            width += 2;
            continue;
        }
        width += cjk(c) ? 2 : 1;
    }
    if (width >= half)
        out += dots;
    return out;
}

void Widget::Camera_info_text_1to3(const QString &t1, const QString &t2, const QString &t3) {
    ui->Camera_info_1->setText(t1);
    ui->Camera_info_2->setText(t2);
    ui->Camera_info_3->setText(t3);
}

void Widget::Camera_info_text_4to6(const QString &t4, const QString &t5, const QString &t6) {
    ui->Camera_info_4->setText(t4);
    ui->Camera_info_5->setText(t5);
    ui->Camera_info_6->setText(t6);
}

// ---- The image panel -------------------------------------------------------

namespace {

// The integer member of an object of the image state.
bool usable(const KbJson &state, const char *object, const char *member, int *out) {
    if (!state.is_object() || !state.contains(object) || !state[object].is_object() || !state[object].contains(member)
        || !state[object][member].is_number_integer())
        return false;
    *out = state[object][member].get<int>();
    return true;
}

int clamp_level(int v) { return std::clamp(v, 0, 9); }

// Draws the icon at `path` into the label `l` with a square edge of k (2, 3
// or 1.5 given as 15) grid units.
void draw_icon(Widget &w, QLabel *l, const QString &path, int k) {
    const int s = k == 15 ? int(double(w.unit_h) * 1.5) : k * w.unit_h;
    const QIcon &icon = shared_icon(path);
    l->setPixmap(icon.pixmap(icon.actualSize(QSize(s, s), QIcon::Normal, QIcon::Off), QIcon::Normal, QIcon::Off));
}

QString themed(const Widget &w, const char *base) {
    return QStringLiteral(":/icon/") + base + (w.theme == 1 ? "_gray.svg" : ".svg");
}

// Indicator 0 exposure, 1 white balance, 2 focus: its icon and size for
// the stored mode; false when the mode has none.
bool indicator(const Widget &w, int which, QString *path, int *k_lcd, int *k_hdmi) {
    static const char *const kExp[5] = {"auto_exp", "manual_exp", "shutter", "aperture_exp", "light_exp"};
    static const char *const kWb[6] = {"awb", "3000_wb", "3500_wb", "one_push_wb", "4000_wb", "mwb"};
    static const char *const kFocus[3] = {"auto_focus", "m_focus", "one_push_focus"};
    if (w.theme != 0 && w.theme != 1)
        return false;
    if (which == 0) {
        if (w.exposure_mode < 0 || w.exposure_mode > 4)
            return false;
        *path = themed(w, kExp[w.exposure_mode]);
        *k_lcd = 2, *k_hdmi = 15;
    } else if (which == 1) {
        if (w.wb_mode < 0 || w.wb_mode > 5)
            return false;
        *path = themed(w, kWb[w.wb_mode]);
        const bool one_push = w.wb_mode == 3;
        *k_lcd = one_push ? 2 : 3, *k_hdmi = one_push ? 15 : 2;
    } else {
        if (w.focus_mode < 0 || w.focus_mode > 2)
            return false;
        *path = themed(w, kFocus[w.focus_mode]);
        *k_lcd = 2, *k_hdmi = 15;
    }
    return true;
}

// Draws an indicator into the one-channel view (`cell` 0) or a cell 1..4.
void draw_indicator(Widget &w, int which, int cell) {
    QString path;
    int k_lcd = 0, k_hdmi = 0;
    if ((w.display_mode != 0 && w.display_mode != 1) || !indicator(w, which, &path, &k_lcd, &k_hdmi))
        return;
    const bool lcd = w.display_mode == 0;
    const Ui_Widget *u = w.ui;
    // The indicator labels of the views, by layout, cell and indicator.
    QLabel *const one[2][3] = {{u->C1_hint_5, u->C1_hint_6, u->C1_hint_7},
                               {u->C1_info_icon_0, u->C1_info_icon_1, u->C1_info_icon_2}};
    QLabel *const four_lcd[3] = {u->C4_hint_7, u->C4_hint_8, u->C4_hint_9};
    QLabel *const four_hdmi[4][3] = {{u->C4_info_icon_0_0, u->C4_info_icon_0_1, u->C4_info_icon_0_2},
                                     {u->C4_info_icon_1_0, u->C4_info_icon_1_1, u->C4_info_icon_1_2},
                                     {u->C4_info_icon_2_0, u->C4_info_icon_2_1, u->C4_info_icon_2_2},
                                     {u->C4_info_icon_3_0, u->C4_info_icon_3_1, u->C4_info_icon_3_2}};
    QLabel *l = nullptr;
    if (cell == 0)
        l = one[lcd ? 0 : 1][which];
    else if (cell >= 1 && cell <= 4)
        l = lcd ? four_lcd[which] : four_hdmi[cell - 1][which];
    else
        return;
    draw_icon(w, l, path, lcd ? k_lcd : k_hdmi);
}

// A partial update draws into the view on screen only.
void draw_on_screen(Widget &w, int which) {
    if (w.cur_page == page::kChannel1)
        draw_indicator(w, which, 0);
    else if (w.cur_page == page::kChannel4 && w.ctrl_group_dev_id >= 1 && w.ctrl_group_dev_id <= 4)
        draw_indicator(w, which, w.ctrl_group_dev_id);
}

void wb_step(Widget &w, const KbJson &state) {
    int id = 0;
    if (!usable(state, "get_white_balance_mode", "mode_id", &id))
        return;
    w.wb_mode = id;
    int g = 0;
    if (id == 5) {
        if (usable(state, "get_rgain", "gain", &g))
            w.Zone1_light(clamp_level(g / 27), 1);
        if (usable(state, "get_bgain", "gain", &g))
            w.Zone2_light(clamp_level(g / 27), 1);
        w.Key2_light(0);
        w.Key3_light(0);
    } else if (id >= 0 && id <= 4) {
        w.Zone1_light(0, 0);
        w.Zone2_light(0, 0);
        w.Key2_light(1);
        w.Key3_light(id == 3 ? 1 : 0);
    }
}

void exposure_step(Widget &w, const KbJson &state) {
    int id = 0;
    if (!usable(state, "get_exposure_mode", "mode_id", &id))
        return;
    w.exposure_mode = id;
    if (id == 0) {
        w.Key5_light_mode(0);
        w.Zone5_light(0, 0);
        return;
    }
    if (id == 1 && w.ctrl_protocol_type == 2 && (w.exposure_item == 1 || w.exposure_item == 2))
        w.exposure_item = 0;
    const char *object = nullptr, *member = nullptr;
    int key_mode = 0;
    int (*ladder)(int) = nullptr;
    const int item = w.exposure_item;
    if ((id == 1 && item == 0) || id == 3)
        object = "get_iris", member = "iris", ladder = iris_level, key_mode = id == 1 ? 3 : 2;
    else if ((id == 1 && item == 1) || id == 2)
        object = "get_shutter", member = "shutter", ladder = shutter_level, key_mode = id == 1 ? 4 : 1;
    else if ((id == 1 && item == 2) || id == 4)
        object = "get_bright", member = "bright", ladder = bright_level, key_mode = 5;
    else
        return;
    int v = 0;
    if (!usable(state, object, member, &v))
        return;
    w.Zone5_light(ladder(v), 1);
    w.Key5_light_mode(key_mode);
}

void osd_step(Widget &w, const KbJson &state) {
    if (state.is_object() && state.contains("get_osd_menu") && state["get_osd_menu"].is_object()
        && state["get_osd_menu"].contains("osd_menu")) {
        const std::string v = state["get_osd_menu"]["osd_menu"].get<std::string>();
        if (v == "on") {
            w.osd_menu_open = 1;
            w.Key10_light(1);
        } else if (v == "off") {
            w.osd_menu_open = 0;
            w.Key10_light(0);
        }
        return;
    }
    w.osd_menu_open = 0;
    w.Key10_light(0);
}

void focus_step(Widget &w, const KbJson &state) {
    int id = 0;
    if (!usable(state, "get_focus_mode", "mode_id", &id))
        return;
    w.focus_mode = id;
    w.Key6_light_mode(id);
}

void backlight_step(Widget &w, const KbJson &state) {
    int v = 0;
    const bool ok = usable(state, "get_backlight_mode", "backlight_mode", &v);
    if (ok && v == 1)
        w.Key18_light(1);
    else if (!ok || v == 0)
        w.Key18_light(0);
}

} // namespace

// The image panel: the camera's modes into the window, the keypad lights
// that mirror them and the channel views' indicator icons, by `mode` (0 all,
// 1 white balance, 2 exposure, 3 focus, 4 backlight, 5 the camera menu).
void Widget::Image_set_refresh(KbJson state, int mode) {
    if (mode < 0 || mode > 5)
        return;
    Kb_light_batch(1);
    try {
        switch (mode) {
        case 0:
            wb_step(*this, state);
            exposure_step(*this, state);
            osd_step(*this, state);
            focus_step(*this, state);
            backlight_step(*this, state);
            // The one-channel view's three, then the member's cell's.
            for (int which = 0; which < 3; ++which)
                draw_indicator(*this, which, 0);
            if (ctrl_group_dev_id >= 1 && ctrl_group_dev_id <= 4)
                for (int which = 0; which < 3; ++which)
                    draw_indicator(*this, which, ctrl_group_dev_id);
            break;
        case 1:
            wb_step(*this, state);
            draw_on_screen(*this, 1);
            break;
        case 2:
            exposure_step(*this, state);
            draw_on_screen(*this, 0);
            break;
        case 3:
            focus_step(*this, state);
            draw_on_screen(*this, 2);
            break;
        case 4: backlight_step(*this, state); break;
        case 5: osd_step(*this, state); break;
        }
    } catch (...) {
        // A mistyped member ends the refresh with the batch closed.
        Kb_light_batch(0);
        throw;
    }
    Kb_light_batch(0);
}
