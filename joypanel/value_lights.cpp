// The address check, the speed and exposure value lights of the keypad,
// the elision of names for the views' cells and the camera-row texts.
#include "widget.h"

#include "form.h"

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
