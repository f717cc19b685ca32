// The camera settings page's six-row window: the values and the header of
// the device information view (Device_info_refresh), the row captions
// (Protocol_camera_info_text) and the row styles of the focus
// (Focus_style_set). Every case is a table below (its rows and the focus
// windows over them, tried in order); one applier per table reads them.
#include "widget.h"

#include "camera_set_layout.h"
#include "link_text.h"

#include "form.h"
#include "pages.h"

#include <QFrame>
#include <QLabel>
#include <QStyle>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

using kb::member;

constexpr int kLow = INT_MIN; // "a focus of 5 or less" starts here

// Indexed by list_kind: the member of the edited device that holds the protocol's settings. Kinds
// 0 and 1 read the same object and differ in the protocol name shown for them, so the order here
// has to match the "procotol" language array.
const char *const kObjects[8] = {"visca_over_ip", "visca_over_ip", "onvif", "visca",
                                 "pelco_d",       "pelco_p",       "ndi",   "sony_visca"};

// An integer value as the rows read it: a signed 32-bit integer, a number
// with a fraction by its integer part, true and false as 1 and 0.
bool int_value(const KbJson &v, int *out) {
    // On every false return *out is left as it was; ctrl_speed_mode relies on the return value to
    // tell a bad value from a number.
    if (v.is_boolean()) {
        *out = v.get<bool>() ? 1 : 0;
        return true;
    }
    // Tested before the signed branch, so a value above the signed 64-bit range is compared as
    // unsigned and refused instead of turning negative in the conversion.
    if (v.is_number_unsigned()) {
        if (v.get<unsigned long long>() > (unsigned long long)INT_MAX)
            return false;
        *out = int(v.get<unsigned long long>());
        return true;
    }
    if (v.is_number_integer()) {
        const long long n = v.get<long long>();
        if (n < INT_MIN || n > INT_MAX)
            return false;
        *out = int(n);
        return true;
    }
    // 3.9 gives 3 and -1.5 gives -1. The range test is written as a negated "inside", because a
    // NaN fails both comparisons and is then refused; converting it, or a number out of range, to
    // int would be undefined.
    if (v.is_number_float()) {
        const double d = std::trunc(v.get<double>());
        if (!(d >= double(INT_MIN) && d <= double(INT_MAX)))
            return false;
        *out = int(d);
        return true;
    }
    return false;
}

// Element `index` of a language array (or the item itself for index -1),
// when it is there and a text.
bool lang_item(const KbJson &lang, const char *section, const char *item, int index, QString *out) {
    // A negative index reads the item itself. When a negative number from the device reaches an
    // array item such as "baudrate", the item is an array and no text, so the result is false and
    // the label keeps what it shows. *out is written on success alone.
    const KbJson &v = member(member(lang, section), item);
    const KbJson *e = &v;
    if (index >= 0) {
        if (!v.is_array() || size_t(index) >= v.size())
            return false;
        e = &v[size_t(index)];
    }
    if (!e->is_string())
        return false;
    *out = QString::fromStdString(e->get<std::string>());
    return true;
}

// The focus of the page now shown, and whether there is one.
bool focus_of(const Widget &w, int *f) {
    // cur_page indexes a fixed array here, so a page number outside it means "no focus" and the
    // callers draw nothing.
    if (w.cur_page < 0 || w.cur_page >= int(sizeof w.focus_index / sizeof w.focus_index[0]))
        return false;
    *f = w.focus_index[w.cur_page];
    return true;
}

// The NDI camera's control page: 6 without "ctrl_protocol_type", else the
// control protocol's page; -1 (none) on request.
int ctrl_page(Widget &w, int none) {
    // The two callers pass different values for `none`. Device_info_refresh passes 6, so a camera
    // without a control protocol gets the case that has no control rows; caption_window passes
    // kNoCtrl, which has a bit of its own in the caption windows.
    const KbJson &ndi = member(w.edit_device, "ndi");
    return ndi.is_object() && ndi.contains("ctrl_protocol_type") ? w.Protocol_page_index() : none;
}

// The speed mode of the NDI camera's control ("ndi" / "visca" /
// "speed_mode"), or `missing` without one.
int ctrl_speed_mode(const KbJson &device, int missing) {
    // Three outcomes: the number, `missing` when the member is absent or null, and -1 when it is
    // there but no integer. The value rows pass 0 as `missing` and so treat such a camera as speed
    // mode 0; the captions pass -1, which no window that reads the speed mode accepts.
    const KbJson &v = member(member(member(device, "ndi"), "visca"), "speed_mode");
    int n = missing;
    if (!v.is_null() && !int_value(v, &n))
        n = -1;
    return n;
}

// A window of the six labels: for a focus from lo to hi (and, where given,
// the page's last focus row m and the control's speed mode v), the first
// row s shown; clear7 empties the seventh value label as well.
struct Window {
    // m and v of -1 mean "not tested". The focus counts rows from 0, so with s = 1 the labels show
    // rows 0 to 5 and a focus of 5 is on the sixth label. A focus of 7 with s = 3 shows rows 2 to
    // 7, again with the focus on the sixth label.
    int lo, hi;
    int m = -1, v = -1;
    int s = 1;
    bool clear7 = false;
};

// The first window that holds, or null.
const Window *window_for(const std::vector<Window> &windows, int f, int m, int v) {
    // Order decides: a window that tests m or v has to stand before the general one for the same
    // focus. In kNew12 the entry for focus 10 with m = 10 comes first; behind the plain entry for
    // 10 it would not be reached. The pointer refers into the table given, which must outlive its
    // use.
    for (const Window &x : windows)
        if (f >= x.lo && f <= x.hi && (x.m < 0 || m == x.m) && (x.v < 0 || v == x.v))
            return &x;
    return nullptr;
}

// ---- The device information view: the value rows ----

enum Obj : uint8_t { kDevice, kProto, kCtrl, kNoObj };
// How row_text turns a member's value into text. kProtocolName, kCtrlName and kSpeedAtV read no
// member of the device and therefore stand in rows without a key; the other formats need one.
enum Format : uint8_t {
    kText,
    kNumber,
    kNumberOrAuto,
    kBaudRate,    // "Procotol Name" / "baudrate"
    kAuthMode,    // "Procotol Name" / "auth_mode"
    kVideoStream, // "NDI" / "Video Stream"
    kOffOn,
    kProtocolName, // "procotol" at the page's protocol
    kCtrlName,     // "procotol" at the NDI camera's control page
    kMasked,
    kSpeedOrEmpty, // "Speed Mode" for 0 and 1, the empty text for another
    kSpeedAtV,     // "Speed Mode" at the control's speed mode
    kProfile,
};
// When a row has a text at all: kHasKey if the protocol's object holds the key, kV1 if the
// control's speed mode is 1, kV01 if it is 0 or 1. A row that fails its test leaves its label
// untouched.
enum Presence : uint8_t { kAlways, kHasKey, kV1, kV01 };

// The defaults stand in for an absent member alone. A member that is there with the wrong type
// gets no default and the row shows nothing.
struct InfoRow {
    Obj obj;
    const char *key;
    Format format;
    Presence presence = kAlways;
    int int_default = INT_MIN; // INT_MIN: none
    const char *text_default = nullptr;
};

// The layouts header_text builds: address(name-protocol), CAMn(protocol),
// CAMn(name-protocol-stream URL) and CAMn(name-protocol).
enum Header : uint8_t { kNoHeader, kAddressHeader, kCamHeader, kCamOnvifHeader, kCamNameHeader };

// One page layout, picked by list_mode, list_kind and, for the NDI kind, the control page. The
// position of a row in `rows` is its focus number, and the caption tables further down list their
// items in the same order; a row added or moved here needs the same change there and in the
// windows of both.
struct InfoCase {
    int mode;
    unsigned kinds; // bit per list_kind
    unsigned pages; // NDI: bit per control page
    Header header;
    std::vector<InfoRow> rows;
    std::vector<Window> windows;
};

constexpr unsigned bit(int i) { return 1u << i; }
// A filler for the kinds other than NDI: their page is -1, which switches the page test off in
// Device_info_refresh.
constexpr unsigned kAnyPage = 0xFFu;

using Rows = std::vector<InfoRow>;
// Takes the left list by value, so joining shared constants such as kSerialRows and kRtspRows
// leaves them unchanged.
Rows operator+(Rows a, const Rows &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The name of the device itself. P("name", kText) is the name inside the protocol's object, and
// the rows of a new NDI camera show both. These constants are built in the order they are written,
// so a list must stand below the rows it copies.
const InfoRow kName{kDevice, "name", kText};
const InfoRow kProtoRow{kNoObj, nullptr, kProtocolName};
const InfoRow kCamId{kDevice, "cam_id", kNumberOrAuto};
// A row read from the protocol's object, the member kObjects names, without a default.
InfoRow P(const char *key, Format f, Presence p = kAlways) { return {kProto, key, f, p}; }
const Rows kRtspRows = {P("rtsp_authorized", kOffOn), P("rtsp_username", kText), P("rtsp_password", kMasked)};
// These rows depend on their keys: an object without "pan_speed" and "tilt_speed" gives no text
// for the last two, and the list is in effect two rows shorter. The windows that test m cover that
// shorter list.
const Rows kSpeedRows = {P("speed_mode", kSpeedOrEmpty, kHasKey), P("pan_speed", kNumber, kHasKey),
                         P("tilt_speed", kNumber, kHasKey)};
const Rows kSerialRows = {P("baudrate_id", kBaudRate), P("device_addr", kNumber), P("stream_addr", kText)};
const Rows kOnvifLogin = {P("port", kNumber), P("auth_mode", kAuthMode), P("username", kText),
                          P("password", kMasked)};

// The NDI camera's control rows ("ndi" / "visca", defaults for what it lacks).
const InfoRow kCtrlBaud{kCtrl, "baudrate_id", kBaudRate, kAlways, 2};
// An absent address shows 0, while one that is present but no number leaves the label as it is.
const InfoRow kCtrlAddr{kCtrl, "device_addr", kNumber, kAlways, 0};
// INT_MIN is written out here to reach the text default behind it; the empty text blanks the label
// when there is no address, where a row without a default would keep the old text.
const InfoRow kCtrlIp{kCtrl, "ip_addr", kText, kAlways, INT_MIN, ""};
const InfoRow kCtrlPort{kCtrl, "port", kNumber, kAlways, 5678};
// The pan and tilt rows below need speed mode 1. With mode 0 the speed row is the last of the
// control rows.
const InfoRow kCtrlSpeed{kNoObj, nullptr, kSpeedAtV};
const InfoRow kCtrlPan{kCtrl, "pan_speed", kNumber, kV1, 0};
const InfoRow kCtrlTilt{kCtrl, "tilt_speed", kNumber, kV1, 0};
// Serial and IP control both have five rows, or three at speed mode 0, which is why they can share
// their window tables. kCtrlSony lacks the port row, is one shorter and needs windows of its own.
const Rows kCtrlSerial = {kCtrlBaud, kCtrlAddr, kCtrlSpeed, kCtrlPan, kCtrlTilt};
const Rows kCtrlVip = {kCtrlIp, kCtrlPort, kCtrlSpeed, kCtrlPan, kCtrlTilt};
const Rows kCtrlSony = {kCtrlIp, kCtrlSpeed, kCtrlPan, kCtrlTilt};
// Without the member, index 1 is used, the second text of "Video Stream".
const InfoRow kBandwidth{kProto, "bandwidth_type", kVideoStream, kAlways, 1};
const InfoRow kCtrlRow{kNoObj, nullptr, kCtrlName};

// The windows of a list of n rows that the general rule gives for every
// focus up to the last (s = 1, then min(f - 4, n - 5)), the last window
// also for the focus `extra` rows past the last row.
const std::vector<Window> kNew12 = {{kLow, 5}, {6, 6, -1, -1, 2}, {7, 7, -1, -1, 3}, {8, 8, -1, -1, 4},
                                    {9, 9, -1, -1, 5}, {10, 10, 10, -1, 5}, {10, 10, -1, -1, 6},
                                    {11, 11, -1, -1, 7}, {12, 12, 12, -1, 7}};
// For nine rows, 0 to 8. Focus 9 is one past the last row and keeps the window of focus 8, s = 4,
// which shows rows 3 to 8.
const std::vector<Window> kNew9 = {{kLow, 5}, {6, 6, -1, -1, 2}, {7, 7, -1, -1, 3}, {8, 9, -1, -1, 4}};
// For ten rows, or eight without pan and tilt. With m = 8 a focus of 8 is past row 7, so s stays 3
// and rows 2 to 7 remain; with m = 10 the same focus is a real row and s moves to 4, showing rows
// 3 to 8.
const std::vector<Window> kEdit10 = {{kLow, 5}, {6, 6, -1, -1, 2}, {7, 7, -1, -1, 3}, {8, 8, 8, -1, 3},
                                     {8, 8, -1, -1, 4}, {9, 9, -1, -1, 5}, {10, 10, 10, -1, 5}};
// For nine rows, or seven without pan and tilt: m = 7 keeps rows 1 to 6 at focus 7 (s = 2), and m
// = 9 keeps rows 3 to 8 at focus 9 (s = 4).
const std::vector<Window> kSonyWindows = {{kLow, 5}, {6, 6, -1, -1, 2}, {7, 7, 7, -1, 2},
                                          {7, 7, -1, -1, 3}, {8, 8, -1, -1, 4}, {9, 9, 9, -1, 4}};

// The NDI cases: the first rows by the way the page was entered, then the
// control rows of the control page.
const Rows kNdiHead0 = {kName, kProtoRow, kCamId, P("name", kText), P("ip_addr", kText), P("url", kText), kBandwidth,
                        kCtrlRow};
// The control rows follow directly on these four rows, so the first of them has focus 4. Behind
// the three rows of kNdiHead2 it has focus 3, and behind the eight of kNdiHead0 focus 8.
const Rows kNdiHead1 = {P("name", kText), kCamId, kBandwidth, kCtrlRow};
const Rows kNdiHead2 = {P("name", kText), kBandwidth, kCtrlRow};
// These windows test the speed mode v instead of m. Eight head rows and five control rows make 13:
// at v = 1 focus 12 and 13 show rows 7 to 12 (s = 8). At v = 0 only 11 rows count, and focus 11,
// one past them, shows rows 5 to 10 (s = 6).
const std::vector<Window> kNdiNewVip = {{kLow, 5},          {6, 6, -1, -1, 2},  {7, 7, -1, -1, 3}, {8, 8, -1, -1, 4},
                                        {9, 9, -1, -1, 5},  {10, 10, -1, -1, 6}, {11, 11, -1, 0, 6},
                                        {11, 11, -1, 1, 7}, {12, 13, -1, 1, 8}};
// Four head rows and five control rows: nine at v = 1, where focus 8 and 9 show rows 3 to 8, and
// seven at v = 0, where focus 7 shows rows 1 to 6.
const std::vector<Window> kNdiFoundVip = {{kLow, 5}, {6, 6, -1, -1, 2}, {7, 7, -1, 0, 2}, {7, 7, -1, 1, 3},
                                          {8, 9, -1, 1, 4}};
// Three head rows and five control rows: eight at v = 1, where focus 7 and 8 show rows 2 to 7. At
// v = 0 there are six, which fit the labels, so focus 6 still has s = 1.
const std::vector<Window> kNdiEditVip = {{kLow, 5}, {6, 6, -1, 0, 1}, {6, 6, -1, 1, 2}, {7, 8, -1, 1, 3}};

// Works on a copy, because the case of an edited camera uses kSonyWindows without the flag.
std::vector<Window> with_clear7(std::vector<Window> w) {
    for (Window &x : w)
        x.clear7 = true;
    return w;
}

// Built on the first call, when the row and window constants above exist. No two cases share a
// mode, kind and control page, so their order does not matter; the order of the windows inside a
// case does. Mode 1 has cases for kinds 2, 6 and 7, and another kind there finds none.
const std::vector<InfoCase> &info_cases() {
    static const std::vector<InfoCase> cases = {
        // New cameras.
        {0, bit(0) | bit(1), kAnyPage, kNoHeader,
         Rows{kName, kProtoRow, kCamId, P("ip_addr", kText), P("port", kNumber), P("stream_addr", kText)} + kRtspRows
             + kSpeedRows,
         kNew12},
        {0, bit(3), kAnyPage, kNoHeader, Rows{kName, kProtoRow, kCamId} + kSerialRows + kRtspRows + kSpeedRows, kNew12},
        {0, bit(4) | bit(5), kAnyPage, kNoHeader, Rows{kName, kProtoRow, kCamId} + kSerialRows + kRtspRows, kNew9},
        {0, bit(2), kAnyPage, kNoHeader, Rows{kName, kProtoRow, kCamId, P("ip_addr", kText)} + kOnvifLogin + kRtspRows,
         {{kLow, 5}, {6, 6, -1, -1, 2}, {7, 7, -1, -1, 3}, {8, 8, -1, -1, 4}, {9, 9, -1, -1, 5}, {10, 11, -1, -1, 6}}},
        {0, bit(7), kAnyPage, kNoHeader,
         Rows{kName, kProtoRow, kCamId, P("ip_addr", kText), P("stream_addr", kText)} + kRtspRows + kSpeedRows,
         {{kLow, 5}, {6, 6, -1, -1, 2}, {7, 7, -1, -1, 3}, {8, 8, -1, -1, 4}, {9, 9, 9, -1, 4}, {9, 9, -1, -1, 5},
          {10, 10, -1, -1, 6}, {11, 11, 11, -1, 6}}},
        {0, bit(6), bit(6), kNoHeader, kNdiHead0, {{kLow, 5}, {6, 6, -1, -1, 2}, {7, 8, -1, -1, 3}}},
        {0, bit(6), bit(3), kNoHeader, kNdiHead0 + kCtrlSerial, kNdiNewVip},
        {0, bit(6), bit(0) | bit(1), kNoHeader, kNdiHead0 + kCtrlVip, kNdiNewVip},
        {0, bit(6), bit(7), kNoHeader, kNdiHead0 + kCtrlSony,
         {{kLow, 5}, {6, 6, -1, -1, 2}, {7, 7, -1, -1, 3}, {8, 8, -1, -1, 4}, {9, 9, -1, -1, 5}, {10, 10, -1, 0, 5},
          {10, 10, -1, 1, 6}, {11, 12, -1, 1, 7}}},
        // Cameras from the discovery.
        {1, bit(2), kAnyPage, kAddressHeader, Rows{kName, kCamId} + kOnvifLogin + kRtspRows,
         {{kLow, 5}, {6, 6, -1, -1, 2}, {7, 7, -1, -1, 3}, {8, 9, -1, -1, 4, true}}},
        {1, bit(6), bit(6), kAddressHeader, kNdiHead1, {{kLow, 5}}},
        {1, bit(6), bit(3), kAddressHeader, kNdiHead1 + kCtrlSerial, kNdiFoundVip},
        {1, bit(6), bit(0) | bit(1), kAddressHeader, kNdiHead1 + kCtrlVip, kNdiFoundVip},
        {1, bit(6), bit(7), kAddressHeader, kNdiHead1 + kCtrlSony,
         {{kLow, 5}, {6, 6, -1, 0, 1}, {6, 6, -1, 1, 2}, {7, 9, -1, 1, 3}}},
        {1, bit(7), kAnyPage, kAddressHeader, Rows{kName, kCamId, P("stream_addr", kText)} + kRtspRows + kSpeedRows,
         with_clear7(kSonyWindows)},
        // Cameras being edited.
        {2, bit(0) | bit(1), kAnyPage, kCamHeader,
         Rows{kName, P("ip_addr", kText), P("port", kNumber), P("stream_addr", kText)} + kRtspRows + kSpeedRows,
         kEdit10},
        {2, bit(3), kAnyPage, kCamHeader, Rows{kName} + kSerialRows + kRtspRows + kSpeedRows, kEdit10},
        {2, bit(4) | bit(5), kAnyPage, kCamHeader, Rows{kName} + kSerialRows + kRtspRows,
         {{kLow, 5}, {6, 6, -1, -1, 2}}},
        {2, bit(2), kAnyPage, kCamOnvifHeader,
         Rows{kName, P("ip_addr", kText)} + kOnvifLogin + kRtspRows + Rows{P("selectedProfileToken", kProfile)},
         {{kLow, 5}, {6, 6, -1, -1, 2}, {7, 7, -1, -1, 3}, {8, 8, -1, -1, 4}, {9, 9, -1, -1, 5}}},
        {2, bit(6), bit(6), kAddressHeader, kNdiHead2, {{kLow, 5}}},
        {2, bit(6), bit(3), kAddressHeader, kNdiHead2 + kCtrlSerial, kNdiEditVip},
        {2, bit(6), bit(0) | bit(1), kAddressHeader, kNdiHead2 + kCtrlVip, kNdiEditVip},
        {2, bit(6), bit(7), kAddressHeader,
         kNdiHead2 + Rows{{kCtrl, "ip_addr", kText, kV01, INT_MIN, ""}, {kNoObj, nullptr, kSpeedAtV, kV01}, kCtrlPan,
                          kCtrlTilt},
         {{kLow, 5}, {6, 7, -1, 1, 2}}},
        {2, bit(7), kAnyPage, kCamNameHeader,
         Rows{kName, P("ip_addr", kText), P("stream_addr", kText)} + kRtspRows + kSpeedRows, kSonyWindows},
    };
    return cases;
}

// Holds references: object and ctrl may refer into the device copy made by Device_info_refresh, so
// a context must not outlive that call.
struct InfoContext {
    Widget &w;
    const KbJson &device, &object, &ctrl;
    int page, v;
};

// The text of one row; false when the row shows nothing (its label keeps
// its text): an absent optional member, an Off/on value other than 0 and
// 1, and a member missing or of another type, or a language array too
// short for it.
bool row_text(const InfoContext &c, const InfoRow &r, QString *out) {
    const KbJson &lang = c.w.lang;
    // The presence tests come before anything else, so a row that is left out does not fall back
    // to its default: kCtrlPan with v = 0 gives no text instead of 0.
    if (r.presence == kHasKey && !(c.object.is_object() && c.object.contains(r.key)))
        return false;
    if (r.presence == kV1 && c.v != 1)
        return false;
    if (r.presence == kV01 && c.v != 0 && c.v != 1)
        return false;
    // This format and the next two return before r.key is used, since their rows have a null key.
    if (r.format == kProtocolName)
        return lang_item(lang, "Procotol Name", "procotol", c.w.list_kind, out);
    if (r.format == kCtrlName)
        return lang_item(lang, "Procotol Name", "procotol", c.page, out);
    // v is -1 when the speed mode is there but no integer; the row then shows nothing.
    if (r.format == kSpeedAtV)
        return c.v >= 0 && lang_item(lang, "Other", "Speed Mode", c.v, out);
    const KbJson &src = r.obj == kDevice ? c.device : r.obj == kCtrl ? c.ctrl : c.object;
    const KbJson &value = member(src, r.key);
    // Besides giving the text, this row stores the camera's profiles in the widget. It is row 9 of
    // the edited ONVIF camera, and row_text runs just for rows in the window, so the store happens
    // when the focus is on 9 (s = 5, rows 4 to 9).
    if (r.format == kProfile) {
        if (!c.object.is_object() || !c.object.contains("selectedProfileToken") || !c.object.contains("profiles"))
            return false;
        const KbJson &profiles = c.object["profiles"];
        c.w.onvif_profiles = profiles;
        // An empty list, or a member that is no array, shows "None" whatever token is selected.
        if (!profiles.is_array() || profiles.empty()) {
            *out = QStringLiteral("None");
            return true;
        }
        if (!value.is_string())
            return false;
        *out = QString::fromStdString(value.get<std::string>());
        return true;
    }
    // Absent is kept apart from wrong type: only the first takes a default.
    const bool absent = !(src.is_object() && src.contains(r.key));
    if (r.format == kText || r.format == kMasked) {
        std::string s;
        if (absent && r.text_default)
            s = r.text_default;
        else if (value.is_string())
            s = value.get<std::string>();
        else
            return false;
        // The stars are counted by code point. A character that QString holds as two units gives
        // one star, where size() would count two.
        const QString t = QString::fromStdString(s);
        *out = r.format == kText ? t : QString(int(t.toUcs4().size()), QLatin1Char('*'));
        return true;
    }
    int n = 0;
    if (absent && r.int_default != INT_MIN)
        n = r.int_default;
    else if (!int_value(value, &n))
        return false;
    switch (r.format) {
    case kNumber: *out = QString::number(n); return true;
    // Camera number 0 stands for automatic numbering in the text shown; "Auto" is a text of its
    // own, hence the index -1.
    case kNumberOrAuto:
        if (n == 0)
            return lang_item(lang, "Other", "Auto", -1, out);
        *out = QString::number(n);
        return true;
    case kBaudRate: return lang_item(lang, "Procotol Name", "baudrate", n, out);
    case kAuthMode: return lang_item(lang, "Procotol Name", "auth_mode", n, out);
    case kVideoStream: return lang_item(lang, "NDI", "Video Stream", n, out);
    // Limited to 0 and 1 whatever the length of the language array, so another value leaves the
    // label alone.
    case kOffOn: return (n == 0 || n == 1) && lang_item(lang, "Other", "off_on", n, out);
    case kSpeedOrEmpty:
        // Returns true with an empty text, which blanks the label. A false here would leave the
        // text of the row shown before.
        if (n != 0 && n != 1) {
            out->clear();
            return true;
        }
        return lang_item(lang, "Other", "Speed Mode", n, out);
    default: return false;
    }
}

// A member's text for the header; false when it is no text.
bool text_of(const KbJson &obj, const char *key, QString *out) {
    const KbJson &v = member(obj, key);
    if (!v.is_string())
        return false;
    *out = QString::fromStdString(v.get<std::string>());
    return true;
}

// All or nothing: one missing part gives false, and the caller keeps the old header instead of
// showing half of one.
bool header_text(const InfoContext &c, Header h, QString *out) {
    QString proto, a, b;
    if (!lang_item(c.w.lang, "Procotol Name", "procotol", c.w.list_kind, &proto))
        return false;
    // The name comes from the protocol's object, not from the device. This layout needs no camera
    // number and returns before cam_id is read.
    if (h == kAddressHeader) {
        if (!text_of(c.object, "ip_addr", &a) || !text_of(c.object, "name", &b))
            return false;
        *out = a + "(" + b + "-" + proto + ")";
        return true;
    }
    QString cam;
    // Formatted by the same code as the camera number row, so number 3 begins the header with
    // "CAM3", and number 0 puts the Auto text behind "CAM".
    if (!row_text(c, kCamId, &cam))
        return false;
    if (h == kCamHeader) {
        *out = "CAM" + cam + "(" + proto + ")";
    } else if (h == kCamOnvifHeader) {
        if (!text_of(c.object, "name", &a) || !text_of(c.object, "rtsp_url", &b))
            return false;
        *out = "CAM" + cam + "(" + a + "-" + proto + "-" + b + ")";
    } else {
        if (!text_of(c.object, "name", &a))
            return false;
        *out = "CAM" + cam + "(" + a + "-" + proto + ")";
    }
    return true;
}

// ---- The row captions ----

struct Caption {
    const char *item;
    int index; // -1: the item is a text of its own
};
using Captions = std::vector<Caption>;

Captions operator+(Captions a, const Captions &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Both ends are included: from 3 to 8 gives six captions.
Captions elements(const char *item, int from, int to) {
    Captions c;
    for (int i = from; i <= to; ++i)
        c.push_back({item, i});
    return c;
}

const Caption kCamName{"Cam name", -1}, kType{"Type", -1}, kCam{"Cam", -1};

// The windows use the Window type of the value rows, but s is one less than there: the value
// window s = 3 is s = 2 here, and both begin at row 2.
struct CaptionCase {
    int mode;
    unsigned kinds;
    Captions items;
    std::vector<Window> windows; // s counts from 0 here
};

// The counterpart of info_cases for every kind but NDI. For each mode and kind the captions have
// to match the value rows in number and order: a new serial camera of kind 3 has 3 + 9 = 12
// captions for its 12 rows. Index 2 of "Onvif" is left out on purpose of the row list, which has
// no row between port and auth_mode.
const std::vector<CaptionCase> &caption_cases() {
    // Takes s before m, unlike the fields of Window, so that the common windows need three
    // numbers.
    auto w = [](int lo, int hi, int s, int m = -1) { return Window{lo, hi, m, -1, s}; };
    static const std::vector<CaptionCase> cases = {
        {0, bit(3), Captions{kCamName, kType, kCam} + elements("Serial Port Visca", 0, 8),
         {w(kLow, 5, 0), w(6, 6, 1), w(7, 7, 2), w(8, 8, 3), w(9, 9, 4), w(10, 10, 4, 10), w(10, 10, 5), w(11, 11, 6),
          w(12, 12, 6, 12)}},
        {0, bit(0) | bit(1), Captions{kCamName, kType, kCam} + elements("Visca Over IP", 0, 8),
         {w(kLow, 5, 0), w(6, 6, 1), w(7, 7, 2), w(8, 8, 3), w(9, 9, 4), w(10, 10, 4, 10), w(10, 10, 5), w(11, 11, 6),
          w(12, 12, 6, 12)}},
        {0, bit(4) | bit(5), Captions{kCamName, kType, kCam} + elements("Serial Port", 0, 5),
         {w(kLow, 5, 0), w(6, 6, 1), w(7, 7, 2), w(8, 9, 3)}},
        {0, bit(2), Captions{kCamName, kType, kCam, {"Onvif", 0}, {"Onvif", 1}} + elements("Onvif", 3, 8),
         {w(kLow, 5, 0), w(6, 6, 1), w(7, 7, 2), w(8, 8, 3), w(9, 9, 4), w(10, 11, 5)}},
        {0, bit(7), Captions{kCamName, kType, kCam} + elements("Sony Visca", 0, 7),
         {w(kLow, 5, 0), w(6, 6, 1), w(7, 7, 2), w(8, 8, 3), w(9, 9, 3, 9), w(9, 9, 4), w(10, 10, 5),
          w(11, 11, 5, 11)}},
        {1, bit(2), Captions{kCamName, kCam, {"Onvif", 1}} + elements("Onvif", 3, 8),
         {w(kLow, 5, 0), w(6, 6, 1), w(7, 7, 2), w(8, 9, 3)}},
        {1, bit(7), Captions{kCamName, kCam} + elements("Sony Visca", 1, 7),
         {w(kLow, 5, 0), w(6, 6, 1), w(7, 7, 1, 7), w(7, 7, 2), w(8, 8, 3), w(9, 9, 3, 9)}},
        {2, bit(3), Captions{kCamName} + elements("Serial Port Visca", 0, 8),
         {w(kLow, 5, 0), w(6, 6, 1), w(7, 7, 2), w(8, 8, 2, 8), w(8, 8, 3), w(9, 9, 4), w(10, 10, 4, 10)}},
        {2, bit(0) | bit(1), Captions{kCamName} + elements("Visca Over IP", 0, 8),
         {w(kLow, 5, 0), w(6, 6, 1), w(7, 7, 2), w(8, 8, 2, 8), w(8, 8, 3), w(9, 9, 4), w(10, 10, 4, 10)}},
        {2, bit(4) | bit(5), Captions{kCamName} + elements("Serial Port", 0, 5), {w(kLow, 5, 0), w(6, 6, 1)}},
        {2, bit(2), Captions{kCamName, {"Onvif", 0}, {"Onvif", 1}} + elements("Onvif", 3, 9),
         {w(kLow, 5, 0), w(6, 6, 1), w(7, 7, 2), w(8, 8, 3), w(9, 9, 4)}},
        {2, bit(7), Captions{kCamName} + elements("Sony Visca", 0, 7),
         {w(kLow, 5, 0), w(6, 6, 1), w(7, 7, 1, 7), w(7, 7, 2), w(8, 8, 3), w(9, 9, 3, 9)}},
    };
    return cases;
}

// The NDI captions: a head by the way the page was entered and a tail by
// the control page and its speed mode; the windows name the control pages
// they hold for (bit 8: a camera without a control protocol) and, where
// they read it, the speed mode.
constexpr int kNoCtrl = 8;
// Control pages 2, 4 and 5 are in no mask. For them no window holds and the captions stay as they
// are.
constexpr unsigned kNdiAll = bit(0) | bit(1) | bit(3) | bit(6) | bit(7) | bit(kNoCtrl);
constexpr unsigned kNdiVip = bit(0) | bit(1) | bit(3);

// Unlike Window, this one selects by a set of control pages and does not read the last focus row.
struct NdiWindow {
    int lo, hi;
    unsigned pages;
    int sm; // -1: not read
    int s;
};

// mode indexes the array directly; shown_window has limited it to 0 to 2 before. The three heads
// have 8, 4 and 3 captions, as many as kNdiHead0, kNdiHead1 and kNdiHead2 have rows.
const Captions &ndi_head(int mode) {
    static const Captions heads[3] = {Captions{kCamName, kType, kCam} + elements("NDI", 0, 4),
                                      Captions{kCamName, kCam} + elements("NDI", 3, 4),
                                      Captions{kCamName} + elements("NDI", 3, 4)};
    return heads[mode];
}

Captions ndi_tail(int page, int sm) {
    // Items 10 and 11 are the captions of pan and tilt. On page 0, mode 0 gives items 7 to 9 and
    // mode 1 gives 7 to 11, matching the three or five rows of kCtrlVip.
    const bool more = sm != 0; // the long form where the speed mode is not read
    if (page == 3)
        return elements("NDI", 5, 6) + Captions{{"NDI", 9}} + (more ? elements("NDI", 10, 11) : Captions{});
    if (page == 0 || page == 1)
        return elements("NDI", 7, 9) + (more ? elements("NDI", 10, 11) : Captions{});
    if (page == 7)
        return Captions{{"NDI", 7}, {"NDI", 9}} + (more ? elements("NDI", 10, 11) : Captions{});
    return {};
}

// Windows of one mode that cover the same focus differ in page or speed mode. For a new camera on
// page 7, focus 10 gives s = 4 at mode 0, the focus past ten rows, and s = 5 at mode 1, where row
// 10 is the pan speed.
const std::vector<NdiWindow> &ndi_windows(int mode) {
    const unsigned p6 = bit(6), p7 = bit(7), none = bit(kNoCtrl);
    static const std::vector<NdiWindow> windows[3] = {
        {{kLow, 5, kNdiAll, -1, 0}, {6, 6, kNdiAll, -1, 1}, {7, 7, kNdiAll, -1, 2}, {8, 8, p6, -1, 2},
         {8, 8, kNdiVip | p7, -1, 3}, {9, 9, p6 | kNdiVip | p7, -1, 4}, {10, 10, kNdiVip, -1, 5},
         {10, 10, p7, 0, 4}, {10, 10, p7, 1, 5}, {11, 11, kNdiVip, 0, 5}, {11, 11, kNdiVip, 1, 6},
         {11, 11, p7, 1, 6}, {12, 12, kNdiVip, 1, 7}, {12, 12, p7, 1, 6}, {13, 13, kNdiVip, 1, 7}},
        {{kLow, 5, p6 | none, -1, 0}, {kLow, 5, kNdiVip | p7, -1, 0}, {6, 6, kNdiVip, -1, 1}, {6, 6, p7, 0, 0},
         {6, 6, p7, 1, 1}, {7, 7, kNdiVip, 0, 1}, {7, 7, kNdiVip, 1, 2}, {7, 7, p7, 0, 0}, {7, 7, p7, 1, 2},
         {8, 9, kNdiVip, 0, 1}, {8, 9, kNdiVip, 1, 3}, {8, 9, p7, 0, 0}, {8, 9, p7, 1, 2}},
        {{kLow, 5, p6 | kNdiVip, -1, 0}, {kLow, 5, p7, 0, 0}, {kLow, 5, p7, 1, 0}, {6, 6, kNdiVip, 0, 0},
         {6, 6, kNdiVip, 1, 1}, {6, 6, p7, 0, 0}, {6, 6, p7, 1, 1}, {7, 8, kNdiVip, 0, 0}, {7, 8, kNdiVip, 1, 2},
         {7, 8, p7, 0, 0}, {7, 8, p7, 1, 1}},
    };
    return windows[mode];
}

// ---- The row styles ----

enum Marks : uint8_t { kRowMarks, kSixthMarks, kButtonMarks, kNoMarks };
// kRange reads lo and hi, kBelowMax reads lo and the last focus row, and kAtMax the last focus row
// alone.
enum Test : uint8_t { kRange, kBelowMax, kAtMax, kAnyFocus };

struct StyleTest {
    Test test;
    int lo, hi;
    Marks marks;
};

// Tests are tried in order and the first that holds gives the marks. Null means that this mode and
// kind have no marks.
const std::vector<StyleTest> *style_tests(int mode, int kind) {
    using V = std::vector<StyleTest>;
    static const V plain = {{kRange, 0, 4, kRowMarks}, {kBelowMax, 5, 0, kSixthMarks}, {kAtMax, 0, 0, kButtonMarks}};
    // The last focus row is tested first. An NDI list can be as short as three or four rows, so
    // its button may have a focus from 0 to 4 and would otherwise be marked as a row.
    static const V ndi_found = {{kAtMax, 0, 0, kButtonMarks}, {kRange, 0, 4, kRowMarks},
                                {kBelowMax, 5, 0, kSixthMarks}};
    // The list has eight or ten rows here. With a last focus row of 10, focus 8 fails the first
    // three tests and falls to the last one, the sixth frame; with 8 as the last focus row it is
    // the button.
    static const V edit_ip = {{kRange, 0, 4, kRowMarks}, {kRange, 5, 6, kSixthMarks}, {kAtMax, 0, 0, kButtonMarks},
                              {kAnyFocus, 0, 0, kSixthMarks}};
    static const V edit_sony = {{kRange, 0, 4, kRowMarks}, {kRange, 5, 5, kSixthMarks},
                                {kAtMax, 0, 0, kButtonMarks}, {kAnyFocus, 0, 0, kSixthMarks}};
    // The row count is fixed for this kind and the next, ten and seven, so the button's focus is
    // written as a number and focus_row_max is not read.
    static const V edit_onvif = {{kRange, 0, 4, kRowMarks}, {kRange, 5, 9, kSixthMarks},
                                 {kRange, 10, 10, kButtonMarks}};
    static const V edit_pelco = {{kRange, 0, 4, kRowMarks}, {kRange, 5, 6, kSixthMarks},
                                 {kRange, 7, 7, kButtonMarks}};
    if (kind < 0 || kind > 7)
        return nullptr;
    if (mode == 0)
        return &plain;
    if (mode == 1)
        return kind == 2 || kind == 7 ? &plain : kind == 6 ? &ndi_found : nullptr;
    if (mode == 2) {
        // Indexed by kind, which was limited to 0 to 7 above.
        static const V *const by_kind[8] = {&edit_ip,    &edit_ip,    &edit_onvif, &edit_ip,
                                            &edit_pelco, &edit_pelco, &ndi_found,  &edit_sony};
        return by_kind[kind];
    }
    return nullptr;
}

} // namespace

// Picks the case, then sets the header, then the window's rows. Nothing is cleared beforehand: a
// label whose row gives no text keeps its old one, and an unsupported mode, kind or focus returns
// without drawing.
void Widget::Device_info_refresh() {
    if (display_mode != 0 && display_mode != 1)
        return;
    if (list_mode < 0 || list_mode > 2 || list_kind < 0 || list_kind > 7)
        return;
    int f = 0;
    if (!focus_of(*this, &f))
        return;
    // -1 for the other kinds, which makes the lookup below skip the page test.
    const int page = list_kind == 6 ? ctrl_page(*this, 6) : -1;
    const InfoCase *found = nullptr;
    for (const InfoCase &c : info_cases())
        if (c.mode == list_mode && (c.kinds & bit(list_kind)) && (page < 0 || (page <= 7 && (c.pages & bit(page))))) {
            found = &c;
            break;
        }
    if (!found)
        return;
    // object and ctrl below refer into this copy, so it has to live until the last row is drawn.
    const KbJson device = edit_device;
    const KbJson &object = member(device, kObjects[list_kind]);
    const KbJson &ctrl = member(object, "visca");
    const int v = list_kind == 6 ? ctrl_speed_mode(device, 0) : -1;
    const InfoContext c{*this, device, object, ctrl, page, v};
    QString text;
    // Set before the window is looked up, so the header is also drawn for a focus that has no
    // window.
    if (found->header != kNoHeader && header_text(c, found->header, &text))
        ui->Cam_info->setText(text);
    const Window *win = window_for(found->windows, f, focus_row_max, v);
    if (!win)
        return;
    const Rows &rows = found->rows;
    RollingLabel *const labels[6] = {ui->Camera_info_1, ui->Camera_info_2, ui->Camera_info_3,
                                     ui->Camera_info_4, ui->Camera_info_5, ui->Camera_info_6};
    for (int k = 0; k < 6; ++k) {
        // s counts from 1 and k from 0: with s = 3 the labels take rows 2 to 7. A list shorter
        // than six rows leaves the remaining labels alone.
        const size_t r = size_t(win->s - 1 + k);
        if (r < rows.size() && row_text(c, rows[r], &text))
            labels[k]->setText(text);
    }
    if (win->clear7)
        ui->Camera_info_7->setText(QString());
}

namespace {

// The captions of the page's rows and the first of them that the six rows
// show at the focus `f`; -1 where the page keeps the rows it shows.
int caption_window(Widget &w, int f, Captions *items) {
    // NDI cameras have their own tables, because their captions depend on the control page as well
    // as on mode and kind.
    if (w.list_kind == 6) {
        const int page = ctrl_page(w, kNoCtrl);
        const int sm = page == kNoCtrl ? -1 : ctrl_speed_mode(w.edit_device, -1);
        // The tail follows the window's own speed mode if it tests one, else the camera's, with
        // anything but 0 or 1 taken as 1. A new camera on page 0 without a speed mode thus has 13
        // captions and s = 3 at focus 8, while focus 11, whose windows test the mode, gets -1.
        for (const NdiWindow &x : ndi_windows(w.list_mode)) {
            if (f < x.lo || f > x.hi || !(x.pages & bit(page)) || (x.sm >= 0 && x.sm != sm))
                continue;
            *items = ndi_head(w.list_mode) + ndi_tail(page, x.sm >= 0 ? x.sm : (sm == 0 || sm == 1 ? sm : 1));
            return x.s;
        }
        return -1;
    }
    for (const CaptionCase &c : caption_cases()) {
        if (c.mode != w.list_mode || !(c.kinds & bit(w.list_kind)))
            continue;
        // *items is filled only when a window holds, so on -1 the caller's list stays empty.
        if (const Window *x = window_for(c.windows, f, w.focus_row_max, -1)) {
            *items = c.items;
            return x->s;
        }
        return -1;
    }
    return -1;
}

// The page's window now: -1 for a layout or focus without one.
int shown_window(Widget &w, Captions *items) {
    // These checks have to come before caption_window, which uses the mode as an array index and
    // the kind as a shift count.
    if (w.display_mode != 0 && w.display_mode != 1)
        return -1;
    if (w.list_mode < 0 || w.list_mode > 2 || w.list_kind < 0 || w.list_kind > 7)
        return -1;
    int f = 0;
    if (!focus_of(w, &f))
        return -1;
    return caption_window(w, f, items);
}

} // namespace

// The first row shown, counted from 0, or -1 if the page has no window now. It is taken from the
// caption windows, so those must agree with the value windows for the result to fit the values on
// screen.
int camset::first_shown_row(Widget &w) {
    Captions items;
    return shown_window(w, &items);
}

void Widget::Protocol_camera_info_text() {
    Captions items;
    const int s = shown_window(*this, &items);
    if (s < 0)
        return;
    QLabel *const names[6] = {ui->Camera_info_name_1, ui->Camera_info_name_2, ui->Camera_info_name_3,
                              ui->Camera_info_name_4, ui->Camera_info_name_5, ui->Camera_info_name_6};
    QString texts[6];
    bool have[6] = {};
    // Captions that are past the end of the list or have no text in the language data are skipped,
    // and their labels keep the text they had.
    for (int k = 0; k < 6; ++k) {
        const size_t i = size_t(s + k);
        if (i < items.size())
            have[k] = lang_item(lang, "Protocol Camera Info", items[i].item, items[i].index, &texts[k]);
    }
    for (int k = 0; k < 6; ++k)
        if (have[k])
            names[k]->setText(texts[k]);
}

// `row` is the focus row, not a frame number: with a last focus row of 10, row 8 marks the sixth
// frame, where the scrolled list shows it.
void Widget::Focus_style_set(int row) {
    QFrame *const frames[11] = {ui->Camera_info_frame_1, ui->Camera_info_frame_2,  ui->Camera_info_frame_3,
                                ui->Camera_info_frame_4, ui->Camera_info_frame_5,  ui->Camera_info_frame_6,
                                ui->Camera_info_frame_7, ui->Camera_info_frame_8,  ui->Camera_info_frame_9,
                                ui->Camera_info_frame_10, ui->Camera_info_frame_11};
    Marks marks = kNoMarks;
    if (const std::vector<StyleTest> *tests = style_tests(list_mode, list_kind)) {
        const int m = focus_row_max;
        for (const StyleTest &t : *tests) {
            const bool holds = t.test == kRange       ? row >= t.lo && row <= t.hi
                               : t.test == kBelowMax ? row >= t.lo && row < m
                               : t.test == kAtMax    ? row == m
                                                     : true;
            if (holds) {
                marks = t.marks;
                break;
            }
        }
    }
    // An edited camera has three buttons and focus_sub says which one is marked. A value outside 0
    // to 2 fits none of them, so the classes are left as they were.
    const int sub = focus_sub[page::kCameraSet];
    if (marks == kButtonMarks && list_mode == 2 && (sub < 0 || sub > 2))
        marks = kNoMarks;
    if (marks != kNoMarks) {
        // -1 matches no frame: with the focus on a button all six row frames get their plain
        // class.
        const int focused = marks == kRowMarks ? row : marks == kSixthMarks ? 5 : -1;
        // The first frame has a pair of classes of its own, so it is set apart from the loop.
        frames[0]->setProperty("class", focused == 0 ? "frame6" : "frame10");
        for (int i = 1; i < 6; ++i)
            frames[i]->setProperty("class", focused == i ? "frame12" : "frame5");
        // In mode 2 the buttons are frames 8 to 10; in the other modes the one button is frame 11.
        // The buttons of the layout not in use keep their class.
        if (list_mode == 2) {
            for (int b = 0; b < 3; ++b)
                frames[7 + b]->setProperty("class", marks == kButtonMarks && sub == b ? "frame11" : "frame13");
        } else {
            frames[10]->setProperty("class", marks == kButtonMarks ? "frame11" : "frame13");
        }
    }
    // Qt does not apply style sheet rules again when a property they select on changes, so without
    // this unpolish and polish the new classes would not show. It runs for all the frames, also
    // when no class was set.
    for (QFrame *fr : frames) {
        fr->style()->unpolish(fr);
        fr->style()->polish(fr);
    }
}
