// The camera settings page's row layouts.
#include "camera_set_layout.h"

#include "link_text.h"
#include "widget.h"

#include <vector>

namespace camset {
namespace {

using kb::member;

// Rows without a popup carry -1 and popup rows a null key, so code must look at kind before using
// either field. TS differs from T just in the speed flag, which makes page_layout drop the row
// while the speed mode is not 1.
#define T(k) {kTextRow, k, -1, false}
#define TS(k) {kTextRow, k, -1, true}
#define P(p) {kPopupRow, nullptr, p, false}
#define K(k) {kToggleRow, k, -1, false}
#define G {kSpeedModeRow, "speed_mode", -1, false}

// The order of the rows is their focus number, so inserting one shifts those behind it and the
// Save row. Here speed_mode is row 9: while it is 1 there are 12 rows and Save is row 12,
// otherwise 10 rows and Save is row 10.
const std::vector<RowDef> kVip0 = {T("name"), P(kProtocol), P(kCamNumber), T("ip_addr"), T("port"), T("stream_addr"),
                                   K("rtsp_authorized"), T("rtsp_username"), T("rtsp_password"), K("speed_mode"),
                                   TS("pan_speed"), TS("tilt_speed")};
const std::vector<RowDef> kOnvif0 = {T("name"), P(kProtocol), P(kCamNumber), T("ip_addr"), T("port"), P(kAuth),
                                     T("username"), T("password"), K("rtsp_authorized"), T("rtsp_username"),
                                     T("rtsp_password")};
// The address is a popup row here, while the kPelco layouts take device_addr as text.
const std::vector<RowDef> kVisca0 = {T("name"), P(kProtocol), P(kCamNumber), P(kBaud), P(kAddr), T("stream_addr"),
                                     K("rtsp_authorized"), T("rtsp_username"), T("rtsp_password"), K("speed_mode"),
                                     TS("pan_speed"), TS("tilt_speed")};
const std::vector<RowDef> kPelco0 = {T("name"), P(kProtocol), P(kCamNumber), P(kBaud), T("device_addr"),
                                     T("stream_addr"), K("rtsp_authorized"), T("rtsp_username"), T("rtsp_password")};
const std::vector<RowDef> kNdi0 = {T("name"), P(kProtocol), P(kCamNumber), T("name"), T("ip_addr"), T("url"),
                                   P(kBandwidth), P(kNdiCtrl)};
const std::vector<RowDef> kSony0 = {T("name"), P(kProtocol), P(kCamNumber), T("ip_addr"), T("stream_addr"),
                                    K("rtsp_authorized"), T("rtsp_username"), T("rtsp_password"), K("speed_mode"),
                                    TS("pan_speed"), TS("tilt_speed")};

// The digit ending a layout's name is the list_mode it is filed under in kLayouts. The layouts for
// a found camera have no protocol row, so its protocol cannot be switched on the page.
const std::vector<RowDef> kOnvif1 = {T("name"), P(kCamNumber), T("port"), P(kAuth), T("username"), T("password"),
                                     K("rtsp_authorized"), T("rtsp_username"), T("rtsp_password")};
const std::vector<RowDef> kNdi1 = {T("name"), P(kCamNumber), P(kBandwidth), P(kNdiCtrl)};
const std::vector<RowDef> kSony1 = {T("name"), P(kCamNumber), T("stream_addr"), K("rtsp_authorized"),
                                    T("rtsp_username"), T("rtsp_password"), K("speed_mode"), TS("pan_speed"),
                                    TS("tilt_speed")};

const std::vector<RowDef> kVip2 = {T("name"), T("ip_addr"), T("port"), T("stream_addr"), K("rtsp_authorized"),
                                   T("rtsp_username"), T("rtsp_password"), K("speed_mode"), TS("pan_speed"),
                                   TS("tilt_speed")};
// This is the one layout with the profile popup.
const std::vector<RowDef> kOnvif2 = {T("name"), T("ip_addr"), T("port"), P(kAuth), T("username"), T("password"),
                                     K("rtsp_authorized"), T("rtsp_username"), T("rtsp_password"), P(kProfile)};
const std::vector<RowDef> kVisca2 = {T("name"), P(kBaud), P(kAddr), T("stream_addr"), K("rtsp_authorized"),
                                     T("rtsp_username"), T("rtsp_password"), K("speed_mode"), TS("pan_speed"),
                                     TS("tilt_speed")};
const std::vector<RowDef> kPelco2 = {T("name"), P(kBaud), T("device_addr"), T("stream_addr"), K("rtsp_authorized"),
                                     T("rtsp_username"), T("rtsp_password")};
const std::vector<RowDef> kNdi2 = {T("name"), P(kBandwidth), P(kNdiCtrl)};
const std::vector<RowDef> kSony2 = {T("name"), T("ip_addr"), T("stream_addr"), K("rtsp_authorized"),
                                    T("rtsp_username"), T("rtsp_password"), K("speed_mode"), TS("pan_speed"),
                                    TS("tilt_speed")};

// The control rows of an NDI camera by its control page.
const std::vector<RowDef> kCtrlVip = {T("ip_addr"), T("port"), G, TS("pan_speed"), TS("tilt_speed")};
// These rows are appended after the camera's own rows and act on the "visca" object inside "ndi".
const std::vector<RowDef> kCtrlVisca = {P(kBaud), P(kAddr), G, TS("pan_speed"), TS("tilt_speed")};
const std::vector<RowDef> kCtrlSony = {T("ip_addr"), G, TS("pan_speed"), TS("tilt_speed")};

#undef T
#undef TS
#undef P
#undef K
#undef G

// The layouts by edit mode and protocol page; null where the page has none.
const std::vector<RowDef> *const kLayouts[3][8] = {
    {&kVip0, &kVip0, &kOnvif0, &kVisca0, &kPelco0, &kPelco0, &kNdi0, &kSony0},
    {nullptr, nullptr, &kOnvif1, nullptr, nullptr, nullptr, &kNdi1, &kSony1},
    {&kVip2, &kVip2, &kOnvif2, &kVisca2, &kPelco2, &kPelco2, &kNdi2, &kSony2},
};

// A missing speed_mode gives -1, which callers treat like any value other than 1: the speed rows
// stay out.
int speed_mode_of(const KbJson &obj) {
    int v = -1;
    return kb::int_at(obj, "speed_mode", &v) ? v : -1;
}

} // namespace

// Pages 0 and 1 name the same object, so both edit one set of values.
const char *const kObjects[8] = {"visca_over_ip", "visca_over_ip", "onvif", "visca",
                                 "pelco_d",       "pelco_p",       "ndi",   "sony_visca"};

// Rows are appended without clearing, so the caller passes an empty vector. The def pointers aim
// into the constant tables above and stay valid after the call.
bool page_layout(Widget &w, std::vector<Row> *rows) {
    const int mode = w.list_mode, page = w.list_kind;
    // The range tests must come before the table lookup, which would otherwise read outside
    // kLayouts.
    if (mode < 0 || mode > 2 || page < 0 || page > 7 || !kLayouts[mode][page])
        return false;
    const KbJson &obj = member(w.edit_device, kObjects[page]);
    const bool speeds = speed_mode_of(obj) == 1;
    for (const RowDef &d : *kLayouts[mode][page])
        if (!d.speed || speeds)
            rows->push_back({&d, false});
    // The control rows follow their own speed mode, read from "ndi" / "visca". An existing NDI
    // camera has 3 rows; with control page 0 and that speed mode at 1, kCtrlVip adds 5, so the
    // button row is row 8. With the mode at 0 it adds 3 and the button row is row 6.
    if (page == 6 && obj.is_object() && obj.contains("ctrl_protocol_type")) {
        const int c = w.Protocol_page_index();
        const std::vector<RowDef> *ctrl = c == 0 || c == 1 ? &kCtrlVip : c == 3 ? &kCtrlVisca : c == 7 ? &kCtrlSony : nullptr;
        const bool ctrl_speeds = speed_mode_of(member(obj, "visca")) == 1;
        if (ctrl)
            for (const RowDef &d : *ctrl)
                if (!d.speed || ctrl_speeds)
                    rows->push_back({&d, true});
    }
    return true;
}

} // namespace camset
