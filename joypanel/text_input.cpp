// The text-input page: multi-tap entry on the ten digit keys with its
// candidate row, the item being edited (its hint, character set, loaded
// value, masked passwords), checking and storing the typed value, and Back.
// The camera's items are read from one table of rows below.
#include "widget.h"

#include "style_class.h"

#include "camera_set_layout.h"
#include "form.h"
#include "link_text.h"
#include "pages.h"
#include "thread.h"

#include <QPushButton>
#include <QStyle>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <cstdint>
#include <string>
#include <vector>

using kb::lang_text;

namespace {

using kb::member;
using kb::object_at;

// The input targets (Widget::input_target).
enum Target : int {
    kNdiDeviceName = 1,
    kCamField = 2,
    kRtspUrlSuffix = 9,
    kGroupName = 10,
    kNdiSourceGroup = 13,
    kNdiRecvGroup = 14,
    kOnvifDefaultUsername = 15,
    kOnvifDefaultPassword = 16,
    kRtspDefaultUsername = 17,
    kRtspDefaultPassword = 18,
    kNetIpAddr = 19,
    kNetSubnetMask = 20,
    kNetGateway = 21,
    kNetDnsPreferred = 22,
    kNetDnsAlternate = 23,
};

// The character sets (Widget::Input_target_kind).
enum Charset : int { kText = 0, kDigits = 1, kAddress = 2, kHostPort = 3 };

// The candidates of each digit key in free text, candidate 1 first.
const char *const kCandidates[10][12] = {
    {"0", ".", ":", "/", "-", "?", "@", "_", "=", ",", "(", ")"},
    {"1", " "},
    {"2", "a", "A", "b", "B", "c", "C"},
    {"3", "d", "D", "e", "E", "f", "F"},
    {"4", "g", "G", "h", "H", "i", "I"},
    {"5", "j", "J", "k", "K", "l", "L"},
    {"6", "m", "M", "n", "N", "o", "O"},
    {"7", "p", "P", "q", "Q", "r", "R", "s", "S"},
    {"8", "t", "T", "u", "U", "v", "V"},
    {"9", "w", "W", "x", "X", "y", "Y", "z", "Z"},
};
constexpr int kCycleLength[10] = {12, 2, 7, 7, 7, 7, 7, 9, 7, 9};

// The candidate row's twelve keys, from the form (no search of the window's
// controls on every key).
QPushButton *char_button(Widget &w, int i) {
    static constexpr QPushButton *Ui_Widget::*kKeys[12] = {
        &Ui::Widget::char_0, &Ui::Widget::char_1, &Ui::Widget::char_2,  &Ui::Widget::char_3,
        &Ui::Widget::char_4, &Ui::Widget::char_5, &Ui::Widget::char_6,  &Ui::Widget::char_7,
        &Ui::Widget::char_8, &Ui::Widget::char_9, &Ui::Widget::char_10, &Ui::Widget::char_11};
    return i >= 0 && i < 12 ? w.ui->*kKeys[i] : nullptr;
}

// ---- The camera's items: one row per typed value (or hint-only row) ----

enum Check : int8_t { kNoCheck, kNameCheck, kIpv4Check, kRangeCheck };

// The edit modes, a bit each.
constexpr uint8_t kMode0 = 1u, kMode1 = 2u, kMode2 = 4u;

// Where a camera item stands in the page's layout (camera_set_layout.h):
// the text row of its key, the on/off row of "speed_mode", or the device
// address popup.
enum At : int8_t { kTextAt, kSpeedModeToggle, kAddrPopup };

constexpr uint8_t pg(int p) { return uint8_t(1u << p); }
constexpr uint8_t kVip = pg(0) | pg(1);
constexpr uint8_t kOnvif = pg(2);
constexpr uint8_t kVisca = pg(3);
constexpr uint8_t kPelco = pg(4) | pg(5);
constexpr uint8_t kNdi = pg(6);
constexpr uint8_t kSony = pg(7);

struct CamRow {
    uint8_t pages;      // the protocol pages (list_kind) the row belongs to
    uint8_t modes;      // the edit modes (list_mode, bit per mode) it is in
    const char *key;    // "" the top-level "name" (row 0); else the member
                        // of the protocol's object its text row edits;
                        // null: a hint and nothing typed, on the row `at`
    const char *hint;   // item of "Protocol Camera Info"
    int8_t hint_index;  // element of that item's array; -1 its text
    int8_t set;         // Charset
    int8_t check;       // Check
    int lo, hi;         // the range of kRangeCheck
    int8_t bad_hint;    // element of "Other" / "hint error" on refusal
    uint8_t rebuild;    // edit modes (bit per mode) that rebuild "stream_addr"
    bool integer;       // stored and loaded as a JSON integer
    int8_t at = kTextAt; // which layout row a row without key stands at
};

constexpr int kSpeedMax = 888888;
constexpr uint8_t kModes02 = 1u | 4u;

const CamRow kCamRows[] = {
    // The camera's name, row 0 of every protocol page.
    {kVip | kVisca | kPelco, kMode0 | kMode2, "", "Cam name", -1, kText, kNameCheck, 0, 0, 26, 0, false},
    {kOnvif | kNdi | kSony, kMode0 | kMode1 | kMode2, "", "Cam name", -1, kText, kNameCheck, 0, 0, 26, 0, false},
    // VISCA over IP.
    {kVip, kMode0 | kMode2, "ip_addr", "Visca Over IP", 0, kAddress, kIpv4Check, 0, 0, 0, kModes02, false},
    {kVip, kMode0 | kMode2, "port", "Visca Over IP", 1, kDigits, kRangeCheck, 1, 65535, 2, 0, true},
    {kVip, kMode0 | kMode2, "stream_addr", "Visca Over IP", 2, kText, kNoCheck, 0, 0, 0, 0, false},
    {kVip, kMode0 | kMode2, "rtsp_username", "Visca Over IP", 4, kText, kNoCheck, 0, 0, 0, 0, false},
    {kVip, kMode0 | kMode2, "rtsp_password", "Visca Over IP", 5, kText, kNoCheck, 0, 0, 0, 0, false},
    {kVip, kMode0 | kMode2, nullptr, "Visca Over IP", 6, kText, kNoCheck, 0, 0, 0, 0, false, kSpeedModeToggle},
    {kVip, kMode0 | kMode2, "pan_speed", "Visca Over IP", 7, kDigits, kRangeCheck, 0, kSpeedMax, 7, 0, true},
    {kVip, kMode0 | kMode2, "tilt_speed", "Visca Over IP", 8, kDigits, kRangeCheck, 0, kSpeedMax, 7, 0, true},
    // ONVIF.
    {kOnvif, kMode0 | kMode2, "ip_addr", "Onvif", 0, kAddress, kIpv4Check, 0, 0, 0, 0, false},
    {kOnvif, kMode0 | kMode1 | kMode2, "port", "Onvif", 1, kDigits, kRangeCheck, 1, 65530, 3, 0, true},
    {kOnvif, kMode0 | kMode1 | kMode2, "username", "Onvif", 4, kText, kNoCheck, 0, 0, 0, 0, false},
    {kOnvif, kMode0 | kMode1 | kMode2, "password", "Onvif", 5, kText, kNoCheck, 0, 0, 0, 0, false},
    {kOnvif, kMode0 | kMode1 | kMode2, "rtsp_username", "Onvif", 7, kText, kNoCheck, 0, 0, 0, 0, false},
    {kOnvif, kMode0 | kMode1 | kMode2, "rtsp_password", "Onvif", 8, kText, kNoCheck, 0, 0, 0, 0, false},
    // VISCA on the serial line (its address is a choice, not typed).
    {kVisca, kMode0 | kMode2, nullptr, "Serial Port Visca", 1, kDigits, kNoCheck, 0, 0, 0, 0, false, kAddrPopup},
    {kVisca, kMode0 | kMode2, "stream_addr", "Serial Port Visca", 2, kText, kNoCheck, 0, 0, 0, 0, false},
    {kVisca, kMode0 | kMode2, "rtsp_username", "Serial Port Visca", 4, kText, kNoCheck, 0, 0, 0, 0, false},
    {kVisca, kMode0 | kMode2, "rtsp_password", "Serial Port Visca", 5, kText, kNoCheck, 0, 0, 0, 0, false},
    {kVisca, kMode0 | kMode2, nullptr, "Serial Port Visca", 6, kText, kNoCheck, 0, 0, 0, 0, false, kSpeedModeToggle},
    {kVisca, kMode0 | kMode2, "pan_speed", "Serial Port Visca", 7, kDigits, kRangeCheck, 0, kSpeedMax, 7, 0, true},
    {kVisca, kMode0 | kMode2, "tilt_speed", "Serial Port Visca", 8, kDigits, kRangeCheck, 0, kSpeedMax, 7, 0, true},
    // Pelco-D and Pelco-P.
    {kPelco, kMode0 | kMode2, "device_addr", "Serial Port", 1, kDigits, kRangeCheck, 0, 255, 1, 0, true},
    {kPelco, kMode0 | kMode2, "stream_addr", "Serial Port", 2, kText, kNoCheck, 0, 0, 0, 0, false},
    {kPelco, kMode0 | kMode2, "rtsp_username", "Serial Port", 4, kText, kNoCheck, 0, 0, 0, 0, false},
    {kPelco, kMode0 | kMode2, "rtsp_password", "Serial Port", 5, kText, kNoCheck, 0, 0, 0, 0, false},
    // Sony VISCA: the hints of a new camera differ from the others'.
    {kSony, kMode0 | kMode2, "ip_addr", "Sony Visca", 0, kAddress, kIpv4Check, 0, 0, 0, 1u, false},
    {kSony, kMode0 | kMode1 | kMode2, "stream_addr", "Sony Visca", 1, kText, kNoCheck, 0, 0, 0, 0, false},
    {kSony, kMode0, "rtsp_username", "Visca Over IP", 3, kText, kNoCheck, 0, 0, 0, 0, false},
    {kSony, kMode1 | kMode2, "rtsp_username", "Sony Visca", 3, kText, kNoCheck, 0, 0, 0, 0, false},
    {kSony, kMode0, "rtsp_password", "Visca Over IP", 4, kText, kNoCheck, 0, 0, 0, 0, false},
    {kSony, kMode1 | kMode2, "rtsp_password", "Sony Visca", 4, kText, kNoCheck, 0, 0, 0, 0, false},
    {kSony, kMode0, nullptr, "Visca Over IP", 5, kText, kNoCheck, 0, 0, 0, 0, false, kSpeedModeToggle},
    {kSony, kMode1 | kMode2, nullptr, "Sony Visca", 5, kText, kNoCheck, 0, 0, 0, 0, false, kSpeedModeToggle},
    {kSony, kMode0, "pan_speed", "Visca Over IP", 7, kDigits, kRangeCheck, 0, kSpeedMax, 7, 0, true},
    {kSony, kMode1 | kMode2, "pan_speed", "Sony Visca", 6, kDigits, kRangeCheck, 0, kSpeedMax, 7, 0, true},
    {kSony, kMode0, "tilt_speed", "Visca Over IP", 8, kDigits, kRangeCheck, 0, kSpeedMax, 7, 0, true},
    {kSony, kMode1 | kMode2, "tilt_speed", "Sony Visca", 7, kDigits, kRangeCheck, 0, kSpeedMax, 7, 0, true},
    // The NDI source's own values, on a camera typed in only.
    {kNdi, kMode0, "name", "NDI", 0, kText, kNoCheck, 0, 0, 0, 0, false},
    {kNdi, kMode0, "ip_addr", "NDI", 1, kHostPort, kNoCheck, 0, 0, 0, 0, false},
    {kNdi, kMode0, "url", "NDI", 2, kHostPort, kNoCheck, 0, 0, 0, 0, false},
};

// The rows of the camera control that travels with an NDI source, by its
// control page (the "pages" bits): members of "ndi" / "visca".
const CamRow kNdiCtrlRows[] = {
    {kVisca, kMode0 | kMode1 | kMode2, "pan_speed", "Serial Port Visca", 7, kText, kRangeCheck, 0, kSpeedMax, 7, 0, true},
    {kVisca, kMode0 | kMode1 | kMode2, "tilt_speed", "Serial Port Visca", 8, kText, kRangeCheck, 0, kSpeedMax, 7, 0, true},
    {kVip, kMode0 | kMode1 | kMode2, "ip_addr", "Visca Over IP", 0, kText, kIpv4Check, 0, 0, 0, 0, false},
    {kVip, kMode0 | kMode1 | kMode2, "port", "Visca Over IP", 1, kText, kRangeCheck, 1, 65535, 2, 0, true},
    {kVip, kMode0 | kMode1 | kMode2, "pan_speed", "Visca Over IP", 7, kText, kRangeCheck, 0, kSpeedMax, 7, 0, true},
    {kVip, kMode0 | kMode1 | kMode2, "tilt_speed", "Visca Over IP", 8, kText, kRangeCheck, 0, kSpeedMax, 7, 0, true},
    {kSony, kMode0 | kMode1 | kMode2, "ip_addr", "Sony Visca", 0, kText, kIpv4Check, 0, 0, 0, 0, false},
    {kSony, kMode0 | kMode1 | kMode2, "pan_speed", "Visca Over IP", 7, kText, kRangeCheck, 0, kSpeedMax, 7, 0, true},
    {kSony, kMode0 | kMode1 | kMode2, "tilt_speed", "Visca Over IP", 8, kText, kRangeCheck, 0, kSpeedMax, 7, 0, true},
};

const char *const kProtocolObjects[8] = {"visca_over_ip", "visca_over_ip", "onvif",   "visca",
                                         "pelco_d",       "pelco_p",       "ndi",     "sony_visca"};

// The NDI camera's control page: 6 unless "ndi" names its control protocol.
int ndi_ctrl_page(Widget &w) {
    const KbJson &d = w.edit_device;
    if (d.is_object() && d.contains("ndi") && d["ndi"].is_object() && d["ndi"].contains("ctrl_protocol_type"))
        return w.Protocol_page_index();
    return 6;
}

struct CamItem {
    const CamRow *row = nullptr;
    bool ndi_ctrl = false; // a member of "ndi" / "visca"
};

// Whether camera item `r` stands at layout row `d`, the page's row `row`.
bool stands_at(const CamRow &r, const camset::RowDef &d, int row) {
    switch (r.at) {
    case kSpeedModeToggle: return d.kind == camset::kToggleRow && std::string(d.key) == "speed_mode";
    case kAddrPopup: return d.kind == camset::kPopupRow && d.popup == camset::kAddr;
    default:
        return r.key && d.kind == camset::kTextRow && (row == 0 ? *r.key == '\0' : std::string(d.key) == r.key);
    }
}

// The camera item at `row` of the current layout.
CamItem cam_item(Widget &w, int row) {
    std::vector<camset::Row> layout;
    if (!camset::page_layout(w, &layout) || row < 0 || size_t(row) >= layout.size())
        return {};
    const camset::Row &at = layout[size_t(row)];
    const int mode = w.list_mode;
    const int page = at.ndi_ctrl ? ndi_ctrl_page(w) : w.list_kind;
    if (page < 0 || page > 7)
        return {};
    auto find = [&](const auto &table) -> const CamRow * {
        for (const CamRow &r : table)
            if ((r.pages & pg(page)) && (r.modes & (1u << mode)) && stands_at(r, *at.def, row))
                return &r;
        return nullptr;
    };
    const CamRow *r = at.ndi_ctrl ? find(kNdiCtrlRows) : find(kCamRows);
    return r ? CamItem{r, at.ndi_ctrl} : CamItem{};
}

bool is_password_key(const char *key) {
    return key && (std::string(key) == "password" || std::string(key) == "rtsp_password");
}

// The item is a password: its box shows masks.
bool masked_target(Widget &w) {
    if (w.input_target == kRtspDefaultPassword || w.input_target == kOnvifDefaultPassword)
        return true;
    if (w.input_target != kCamField)
        return false;
    const CamItem it = cam_item(w, w.edit_row);
    return it.row && is_password_key(it.row->key);
}

// ---- Masking: the box shows one mask per character, the text is kept here ----

const QChar kMask(0x25CF);

// Follows the box's edits while a password is edited: every character put
// into the box goes into `text` and is shown as a mask.
class InputMask : public QObject {
  public:
    explicit InputMask(QTextEdit *box) : QObject(box), box_(box) {
        connect(box->document(), &QTextDocument::contentsChange, this, &InputMask::changed);
    }
    bool on = false;
    QString text;

    // Starts masking `value` (or stops, with on false), putting it in the box.
    void load(bool masked, const QString &value) {
        on = masked;
        text = masked ? value : QString();
        busy_ = true;
        box_->setPlainText(masked ? QString(value.size(), kMask) : value);
        busy_ = false;
    }

  private:
    void changed(int pos, int removed, int added) {
        if (!on || busy_)
            return;
        const QString shown = box_->toPlainText();
        pos = qBound(0, pos, int(text.size()));
        text.remove(pos, qMin(removed, int(text.size()) - pos));
        const QString fresh = shown.mid(pos, qMax(0, qMin(added, int(shown.size()) - pos)));
        text.insert(pos, fresh);
        if (fresh.count(kMask) == fresh.size())
            return;
        // Show the typed characters as masks, the cursor where it was.
        busy_ = true;
        const int at = box_->textCursor().position();
        QTextCursor c(box_->document());
        c.setPosition(pos);
        c.setPosition(pos + int(fresh.size()), QTextCursor::KeepAnchor);
        c.insertText(QString(fresh.size(), kMask));
        QTextCursor back = box_->textCursor();
        back.setPosition(qMin(at, int(box_->toPlainText().size())));
        box_->setTextCursor(back);
        busy_ = false;
    }

    QTextEdit *box_;
    bool busy_ = false;
};

InputMask *mask_of(Widget &w) {
    if (!w.input_mask)
        w.input_mask = new InputMask(w.ui->Input_info);
    return static_cast<InputMask *>(w.input_mask);
}

// What the box holds: the typed text itself, also while it shows masks.
QString typed_text(Widget &w) {
    InputMask *m = mask_of(w);
    return m->on ? m->text : w.ui->Input_info->toPlainText();
}

// ---- Loading ----

QString value_text(const KbJson &obj, const char *key) {
    if (!obj.is_object() || !obj.contains(key))
        return {};
    const KbJson &v = obj[key];
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    if (v.is_number_integer())
        return QString::number(v.get<long long>());
    return {};
}

// ---- Checking ----

bool name_ok(const QString &t) { return !t.isEmpty() && t.size() <= 32; }

int integer_of(const QString &t) {
    bool ok = false;
    const int v = t.toInt(&ok, 10);
    return ok ? v : 0;
}

// Shows the refusal `index` of "Other" / "hint error".
void refuse(Widget &w, int index) {
    w.ui->Hint->setText(lang_text(w.lang, "Other", "hint error", index));
    w.hint_id = 20;
    w.Hint_text_show();
}

// "rtsp://", the address and the RTSP defaults' suffix.
std::string rebuilt_stream(Widget &w, const std::string &addr) {
    std::string suffix;
    const KbJson reply = w.Get_rtsp_default_set_info();
    const KbJson &data = member(reply, "data");
    int m = -1;
    if (kb::int_at(data, "url_suffix_mode", &m)) {
        if (m == 3) {
            suffix = value_text(data, "url_suffix").toStdString();
        } else if (m >= 0 && m <= 2) {
            const KbJson &list = member(data, "url_suffix_default_list");
            if (list.is_array() && size_t(m) < list.size() && list[size_t(m)].is_string())
                suffix = list[size_t(m)].get<std::string>();
        }
    }
    return "rtsp://" + addr + suffix;
}

// Checks and stores the typed text into the camera's item; false when the
// text was refused (the hint is then shown).
bool cam_store(Widget &w, const QString &text) {
    const CamItem it = cam_item(w, w.edit_row);
    if (!it.row || !it.row->key)
        return true;
    const CamRow &r = *it.row;
    switch (r.check) {
    case kNameCheck:
        if (!name_ok(text)) {
            w.hint_id = 26;
            w.Hint_text_show();
            return false;
        }
        break;
    case kIpv4Check:
        if (!w.Ip_format_check(text)) {
            refuse(w, r.bad_hint);
            return false;
        }
        break;
    case kRangeCheck: {
        const int v = integer_of(text);
        if (v < r.lo || v > r.hi) {
            refuse(w, r.bad_hint);
            return false;
        }
        break;
    }
    default: break;
    }
    if (!w.edit_device.is_object())
        w.edit_device = KbJson::object();
    if (*r.key == '\0') {
        w.edit_device["name"] = text.toStdString();
        return true;
    }
    KbJson &p = object_at(w.edit_device, kProtocolObjects[w.list_kind]);
    KbJson &target = it.ndi_ctrl ? object_at(p, "visca") : p;
    if (r.integer)
        target[r.key] = integer_of(text);
    else
        target[r.key] = text.toStdString();
    const std::string key = r.key;
    if (!it.ndi_ctrl && w.list_kind == 6 && key == "ip_addr")
        object_at(p, "visca")["ip_addr"] = text.section(QLatin1Char(':'), 0, 0).toStdString();
    if (!it.ndi_ctrl && key == "ip_addr" && (r.rebuild & (1u << w.list_mode)))
        p["stream_addr"] = rebuilt_stream(w, text.toStdString());
    return true;
}

} // namespace

// ---- The candidate row and the multi-tap step ----

void Widget::Char_candidates_show(int key, int mode) {
    if (mode < 0 || mode > 3)
        return;
    if (key == -1) {
        for (int i = 0; i < 12; ++i)
            if (QPushButton *b = char_button(*this, i))
                b->hide();
        return;
    }
    const int d = key_digit(key);
    if (d < 0)
        return;
    const int written = (d == 0 && mode != 0) ? 10 : (d == 1 && mode == 3) ? 1 : kCycleLength[d];
    for (int i = 0; i < written; ++i) {
        QString t = QString::fromUtf8(kCandidates[d][i]);
        if (d == 0 && mode == 2 && i == 2)
            t = QStringLiteral("/");
        if (d == 0 && mode == 2 && i == 3)
            t = QStringLiteral(":");
        if (d == 0 && mode == 3 && i == 8)
            t = QStringLiteral(" ");
        if (QPushButton *b = char_button(*this, i))
            b->setText(t);
    }
    int shown = kCycleLength[d];
    if (mode == 1)
        shown = 1;
    else if (mode == 2)
        shown = d == 0 ? 2 : 1;
    else if (mode == 3)
        shown = d == 0 ? 3 : 1;
    for (int i = 0; i < 12; ++i)
        if (QPushButton *b = char_button(*this, i))
            b->setVisible(i < shown);
}

// The chosen candidate (1 to 12) marked and its text returned; another
// number marks nothing and returns the empty text. The twelve keys are
// re-polished either way and the typing cursor stays in the text box.
QString Widget::Input_button_style(int n) {
    QString text;
    for (int i = 0; i < 12; ++i) {
        QPushButton *b = char_button(*this, i);
        const bool chosen = i == n - 1;
        if (chosen)
            text = b->text();
        if (n >= 1 && n <= 12)
            set_class(b, chosen ? "pushbutton9" : "pushbutton7");
    }
    for (int i = 0; i < 12; ++i)
        repolish(char_button(*this, i));
    ui->Input_info->setFocus();
    return text;
}

int Widget::Input_target_kind() {
    if (input_target >= kNetIpAddr && input_target <= kNetDnsAlternate)
        return kAddress;
    if (input_target != kCamField)
        return kText;
    const CamItem it = cam_item(*this, edit_row);
    return it.row ? int(it.row->set) : int(kText);
}

QString Widget::Input_title_text() {
    const int d = key_digit(cur_key);
    if (d < 0)
        return {};
    const int set = Input_target_kind();
    QTextEdit *box = ui->Input_info;
    QTextCursor cursor = box->textCursor();
    QString typed;
    // The key's cycle goes on: its next candidate replaces the character
    // before the cursor.
    auto cycle = [&](int length) {
        Char_candidates_show(cur_key, set);
        tap_index = tap_index + 1 > length ? 1 : tap_index + 1;
        typed = Input_button_style(tap_index);
        cursor.deletePreviousChar();
        cursor.insertText(typed);
    };
    // A new character: the digit, the key's cycle opened.
    auto open = [&](bool keep_cycle) {
        Char_candidates_show(cur_key, set);
        typed = QString::number(d);
        cursor.insertText(typed);
        if (!keep_cycle) {
            tap_index = 1;
            tap_key = cur_key;
        }
        Input_button_style(1);
    };
    switch (set) {
    case kText:
        if (cur_key == tap_key)
            cycle(kCycleLength[d]);
        else
            open(false);
        break;
    case kDigits: open(true); break;
    case kAddress:
    case kHostPort:
        if (d == 0 && tap_key == cur_key)
            cycle(set == kAddress ? 2 : 3);
        else
            open(false);
        break;
    default: return {};
    }
    box->setTextCursor(cursor);
    return typed;
}

// ---- The page's item: hint, loaded value, check and store, Back ----

void Widget::Input_hint_text(int row) {
    QString text;
    switch (input_target) {
    case kNdiDeviceName: text = lang_text(lang, "NDI Procotol", "Device Name"); break;
    case kNdiSourceGroup: text = lang_text(lang, "NDI Procotol", "Source Group"); break;
    case kNdiRecvGroup: text = lang_text(lang, "NDI Procotol", "Managing Group"); break;
    case kRtspUrlSuffix: text = lang_text(lang, "Input hint", "url suffix"); break;
    case kRtspDefaultUsername: text = lang_text(lang, "Input hint", "rtsp name"); break;
    case kRtspDefaultPassword: text = lang_text(lang, "Input hint", "rtsp password"); break;
    case kOnvifDefaultUsername: text = lang_text(lang, "Input hint", "onvif name"); break;
    case kOnvifDefaultPassword: text = lang_text(lang, "Input hint", "onvif password"); break;
    case kGroupName: text = lang_text(lang, "Groups", "Group info title", 1); break;
    case kNetIpAddr: text = lang_text(lang, "Input hint", "IP addr"); break;
    case kNetSubnetMask: text = lang_text(lang, "Input hint", "subnet mask"); break;
    case kNetGateway: text = lang_text(lang, "Input hint", "default Gateway"); break;
    case kNetDnsPreferred: text = lang_text(lang, "Input hint", "Preferred DNS"); break;
    case kNetDnsAlternate: text = lang_text(lang, "Input hint", "Alternate DNS"); break;
    case kCamField: {
        const CamItem it = cam_item(*this, row);
        if (it.row)
            text = lang_text(lang, "Protocol Camera Info", it.row->hint, it.row->hint_index);
        break;
    }
    default: break;
    }
    ui->Input_hint->setText(text);
}

void Widget::Input_value_load(int row) {
    InputMask *mask = mask_of(*this);
    // The item whose row the masks follow is the one being opened.
    const int row_before = edit_row;
    if (input_target == kCamField)
        edit_row = row;
    const bool masked = masked_target(*this);
    edit_row = row_before;

    bool have = true;
    QString value;
    auto label = [&](QLabel *l) { value = l ? l->text() : QString(); };
    switch (input_target) {
    case kNdiDeviceName: label(ui->NDI_procotol_2_icon); break;
    case kNdiSourceGroup: label(ui->NDI_procotol_3_icon); break;
    case kNdiRecvGroup: label(ui->NDI_procotol_4_icon); break;
    case kRtspUrlSuffix: label(ui->rtsp_procotol_icon_4); break;
    case kRtspDefaultUsername: label(ui->rtsp_procotol_icon_1); break;
    case kOnvifDefaultUsername: label(ui->onvif_procotol_icon_1); break;
    case kNetIpAddr: label(ui->IP_address_info); break;
    case kNetSubnetMask: label(ui->Sub_Mask_info); break;
    case kNetGateway: label(ui->Default_Gateway_info); break;
    case kNetDnsPreferred: label(ui->Preferred_DNS_info); break;
    case kNetDnsAlternate: label(ui->Alternate_DNS_info); break;
    case kRtspDefaultPassword:
    case kOnvifDefaultPassword: {
        // The stored password itself, also where its label shows masks.
        const KbJson reply =
            input_target == kRtspDefaultPassword ? Get_rtsp_default_set_info() : Get_onvif_default_set_info();
        const char *key = input_target == kRtspDefaultPassword ? "rtsp_password" : "password";
        const KbJson &data = member(reply, "data");
        if (data.is_object() && data.contains(key))
            value = value_text(data, key);
        else
            label(input_target == kRtspDefaultPassword ? ui->rtsp_procotol_icon_2 : ui->onvif_procotol_icon_2);
        break;
    }
    case kGroupName: {
        value = QStringLiteral("Name");
        const KbJson *g = group_edit_mode == 0 ? &new_group : group_edit_mode == 1 ? &group_info : nullptr;
        if (g && g->is_object() && g->contains("name") && (*g)["name"].is_string())
            value = QString::fromStdString((*g)["name"].get<std::string>());
        break;
    }
    case kCamField: {
        const CamItem it = cam_item(*this, row);
        if (!it.row || !it.row->key || list_kind < 0 || list_kind > 7) {
            have = false;
            break;
        }
        if (*it.row->key == '\0') {
            value = value_text(edit_device, "name");
            break;
        }
        const KbJson &p = member(edit_device, kProtocolObjects[list_kind]);
        if (it.ndi_ctrl) {
            const KbJson &v = member(p, "visca");
            if (!v.is_object() || !v.contains(it.row->key))
                have = false;
            else
                value = value_text(v, it.row->key);
        } else {
            value = value_text(p, it.row->key);
        }
        break;
    }
    default: have = false; break;
    }
    if (have)
        mask->load(masked, value);
    else if (masked != mask->on)
        mask->load(masked, typed_text(*this));
    QTextCursor c = ui->Input_info->textCursor();
    c.movePosition(QTextCursor::End);
    ui->Input_info->setTextCursor(c);
}

void Widget::Input_value_check() {
    const QString text = typed_text(*this);
    auto ipv4 = [&](QLabel *l, int bad) {
        if (!Ip_format_check(text)) {
            refuse(*this, bad);
            return;
        }
        l->setText(text);
        cur_page = page::kNetwork;
    };
    switch (input_target) {
    case kNdiDeviceName:
        if (!text.isEmpty())
            Set_ndi_info(text, QString(), 0);
        procotol_ndi_set_refresh();
        cur_page = page::kNdiSet;
        break;
    case kNdiSourceGroup:
        hint_id = 10;
        Hint_text_show();
        break;
    case kNdiRecvGroup:
        cur_page = page::kNdiSet;
        Page_show();
        wait_show(*this);
        if (worker)
            worker->NDI_recv_groups(text);
        if (Time_consum_publish(10, 0))
            emit time_consum();
        break;
    case kRtspUrlSuffix:
        Set_rtsp_default_set_info(0, 0, text);
        cur_page = page::kRtspDefaults;
        break;
    case kRtspDefaultUsername:
        Set_rtsp_default_set_info(2, 0, text);
        cur_page = page::kRtspDefaults;
        break;
    case kRtspDefaultPassword:
        Set_rtsp_default_set_info(3, 0, text);
        cur_page = page::kRtspDefaults;
        break;
    case kOnvifDefaultUsername:
        Set_onvif_default_set_info(1, 0, text);
        cur_page = page::kOnvifDefaults;
        break;
    case kOnvifDefaultPassword:
        Set_onvif_default_set_info(2, 0, text);
        cur_page = page::kOnvifDefaults;
        break;
    case kCamField:
        cur_page = page::kCameraSet;
        cam_store(*this, text);
        break;
    case kGroupName:
        if (!name_ok(text)) {
            hint_id = 26;
            Hint_text_show();
            break;
        }
        if (group_edit_mode == 0) {
            if (!new_group.is_object())
                new_group = KbJson::object();
            new_group["name"] = text.toStdString();
        } else if (group_edit_mode == 1) {
            if (!group_info.is_object())
                group_info = KbJson::object();
            group_info["name"] = text.toStdString();
            Modify_group_info();
        } else {
            break;
        }
        cur_page = page::kGroupInfo;
        Group_dev_list_refresh();
        break;
    case kNetIpAddr: ipv4(ui->IP_address_info, 0); break;
    case kNetSubnetMask: ipv4(ui->Sub_Mask_info, 4); break;
    case kNetGateway: ipv4(ui->Default_Gateway_info, 5); break;
    case kNetDnsPreferred: ipv4(ui->Preferred_DNS_info, 6); break;
    case kNetDnsAlternate:
        if (text.isEmpty()) {
            ui->Alternate_DNS_info->setText(QString());
            cur_page = page::kNetwork;
        } else {
            ipv4(ui->Alternate_DNS_info, 6);
        }
        break;
    default: break;
    }
    Num_key_light(10);
    Page_show();
}

void Widget::Back_page19() {
    switch (input_target) {
    case kNdiDeviceName:
    case kNdiSourceGroup:
    case kNdiRecvGroup:
        procotol_ndi_set_refresh();
        cur_page = page::kNdiSet;
        break;
    case kRtspUrlSuffix:
    case kRtspDefaultUsername:
    case kRtspDefaultPassword: cur_page = page::kRtspDefaults; break;
    case kOnvifDefaultUsername:
    case kOnvifDefaultPassword: cur_page = page::kOnvifDefaults; break;
    case kCamField: cur_page = page::kCameraSet; break;
    case kGroupName:
        cur_page = page::kGroupInfo;
        Group_dev_list_refresh();
        break;
    default:
        if (input_target >= kNetIpAddr && input_target <= kNetDnsAlternate)
            cur_page = page::kNetwork;
        break;
    }
    Num_key_light(10);
    Page_show();
}

// The protocol page of the NDI camera's control protocol.
int Widget::Protocol_page_index() {
    const KbJson device = edit_device;
    const KbJson &ndi = member(device, "ndi");
    int c = 0;
    if (!kb::int_at(ndi, "ctrl_protocol_type", &c))
        return 6;
    switch (c) {
    case 7: return 6;
    case 1: {
        const KbJson &visca = member(device, "visca");
        int t = 0;
        if (visca.is_object() && visca.contains("transport_protocol"))
            return kb::int_at(visca, "transport_protocol", &t) && t == 1 ? 0 : 1;
        return 1;
    }
    case 8: return 7;
    case 3: return 3;
    default: return 6;
    }
}
