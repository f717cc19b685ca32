// The camera settings page's focus refresh: the focused button of its open
// popup (or the focused row), then the rows, captions, values and icons,
// and the popups' places for the layout, the way the page was entered and
// the protocol; the popups and the places are tables below.
#include "widget.h"

#include "form.h"
#include "link_text.h"
#include "pages.h"

#include <QFrame>
#include <QPushButton>

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// A popup's buttons: the focused entry's button "pushbutton6", the others
// "pushbutton5"; the last button holds every entry from its place on, up
// to `last_entry`. Outside the entries nothing changes, except where
// `clear_outside` gives every button "pushbutton5".
void paint_popup(const std::vector<QPushButton *> &buttons, int entry, int last_entry, bool clear_outside) {
    const int n = int(buttons.size());
    const bool inside = entry >= 0 && entry <= last_entry;
    if (inside || clear_outside) {
        const int focused = inside ? std::min(entry, n - 1) : -1;
        for (int i = 0; i < n; ++i)
            buttons[size_t(i)]->setProperty("class", i == focused ? "pushbutton6" : "pushbutton5");
    }
    for (QPushButton *b : buttons)
        repolish(b);
}

std::vector<QPushButton *> list_of(const QList<QPushButton *> &l) { return {l.begin(), l.end()}; }

// The popups in the order the refresh tests their open flags.
enum Popup : int { kProtocol, kTransport, kBaud, kAuth, kProfile, kCamNumber, kAddr, kNdiCtrl, kNdiStream, kPopups };

// Where the popups stand: (x, y, w, h) in layout units inside the page,
// per layout, way of entering and protocols (a bit each).
struct Place {
    int popup;
    int x, y, w, h;
};
struct PlaceRow {
    int layout, mode;
    unsigned kinds;
    std::vector<Place> places;
};

constexpr unsigned bit(int i) { return 1u << i; }
constexpr unsigned kSerial = bit(3) | bit(4) | bit(5);
constexpr unsigned kIpSony = bit(0) | bit(1) | bit(7);

const std::vector<PlaceRow> &place_rows() {
    static const std::vector<PlaceRow> rows = {
        // LCD layout.
        {0, 0, kSerial, {{kProtocol, 55, 18, 25, 30}, {kBaud, 55, 30, 25, 18}, {kAddr, 55, 36, 25, 12},
                         {kCamNumber, 55, 24, 25, 24}}},
        {0, 0, kIpSony, {{kProtocol, 55, 18, 25, 30}, {kCamNumber, 55, 24, 25, 24}}},
        {0, 0, bit(2), {{kProtocol, 55, 18, 25, 30}, {kAuth, 55, 18, 25, 18}, {kCamNumber, 55, 24, 25, 24}}},
        {0, 0, bit(6), {{kProtocol, 55, 18, 25, 30}, {kNdiCtrl, 55, 6, 25, 30}, {kNdiStream, 55, 24, 25, 12},
                        {kCamNumber, 55, 24, 25, 24}}},
        {0, 1, bit(2), {{kAuth, 55, 30, 25, 18}, {kCamNumber, 55, 18, 25, 24}}},
        {0, 1, bit(6), {{kNdiCtrl, 55, 6, 25, 30}, {kNdiStream, 55, 24, 25, 12}, {kCamNumber, 55, 18, 25, 24}}},
        {0, 1, bit(7), {{kCamNumber, 55, 18, 25, 24}}},
        {0, 2, kSerial, {{kProtocol, 55, 18, 25, 30}, {kTransport, 55, 18, 25, 12}, {kBaud, 55, 18, 25, 18},
                         {kAuth, 55, 12, 25, 18}, {kCamNumber, 55, 24, 25, 24}, {kAddr, 55, 24, 25, 12}}},
        {0, 2, kIpSony | bit(2), {{kProtocol, 55, 18, 25, 30}, {kTransport, 55, 18, 25, 12}, {kBaud, 55, 30, 25, 18},
                                  {kAuth, 55, 12, 25, 18}, {kCamNumber, 55, 24, 25, 24}}},
        {0, 2, bit(6), {{kProtocol, 55, 18, 25, 30}, {kNdiCtrl, 55, 6, 25, 30}, {kNdiStream, 55, 24, 25, 12},
                        {kTransport, 55, 18, 25, 12}, {kBaud, 55, 30, 25, 18}, {kAuth, 55, 12, 25, 18},
                        {kCamNumber, 55, 24, 25, 24}}},
        // HDMI layout.
        {1, 0, kSerial, {{kProtocol, 30, 9, 10, 15}, {kBaud, 30, 15, 10, 9}, {kCamNumber, 30, 12, 10, 12},
                         {kAddr, 30, 18, 10, 6}}},
        {1, 0, kIpSony, {{kProtocol, 30, 9, 10, 15}, {kCamNumber, 30, 12, 10, 12}}},
        {1, 0, bit(2), {{kProtocol, 30, 9, 10, 15}, {kCamNumber, 30, 12, 10, 12}, {kAuth, 30, 9, 10, 9}}},
        {1, 0, bit(6), {{kProtocol, 30, 9, 10, 15}, {kNdiCtrl, 30, 3, 10, 15}, {kNdiStream, 30, 12, 10, 6},
                        {kCamNumber, 30, 12, 10, 12}}},
        {1, 1, bit(2), {{kCamNumber, 30, 9, 10, 12}, {kAuth, 30, 15, 10, 9}}},
        {1, 1, bit(6), {{kNdiCtrl, 30, 3, 10, 15}, {kNdiStream, 30, 12, 10, 6}, {kCamNumber, 30, 9, 10, 12}}},
        {1, 1, bit(7), {{kCamNumber, 30, 9, 10, 12}}},
        {1, 2, kSerial, {{kProtocol, 30, 9, 10, 15}, {kTransport, 55, 9, 10, 6}, {kBaud, 30, 9, 10, 9},
                         {kCamNumber, 30, 12, 10, 12}, {kAuth, 30, 6, 10, 9}, {kAddr, 30, 12, 10, 6}}},
        {1, 2, kIpSony | bit(2) | bit(6), {{kProtocol, 30, 9, 10, 15}, {kTransport, 55, 9, 10, 6},
                                           {kBaud, 30, 15, 10, 9}, {kCamNumber, 30, 12, 10, 12},
                                           {kAuth, 30, 6, 10, 9}}},
        {1, 2, bit(6), {{kNdiCtrl, 55, 3, 10, 15}, {kNdiStream, 55, 12, 10, 6}}},
    };
    return rows;
}

QFrame *popup_frame(Widget &w, int p) {
    switch (p) {
    case kProtocol: return w.ui->Cam_protocol_frame;
    case kTransport: return w.ui->TCP_UDP_frame;
    case kBaud: return w.ui->Baud_rate_frame;
    case kAuth: return w.ui->Auth_mode_frame;
    case kProfile: return w.ui->Profile_mode_frame;
    case kCamNumber: return w.ui->Cam_frame;
    case kAddr: return w.ui->Device_addr_frame;
    case kNdiCtrl: return w.ndi_ctrl_frame;
    default: return w.ndi_stream_frame;
    }
}

void place(Widget &w, int p, int x, int y, int width, int height) {
    if (QFrame *f = popup_frame(w, p))
        f->setGeometry(x * w.unit_w, y * w.unit_h, width * w.unit_w, height * w.unit_h);
}

} // namespace

void Widget::Focus_camera_set_show(int row) {
    // The first popup whose flag is not 0 decides: 1 paints and fills it,
    // another value paints nothing.
    struct Open {
        int flag, entry;
        void (Widget::*paint)();       // the painters that read their entry
        void (Widget::*paint_at)(int); // the NDI ones, given it
        void (Widget::*fill)(int);
    };
    const Open popups[kPopups] = {
        {protocol_popup, protocol_choice, &Widget::Focus_protocol_popup_show, nullptr, &Widget::Protocol_list_text},
        {transport_popup, transport_choice, &Widget::Focus_transport_popup_show, nullptr, nullptr},
        {baud_rate_popup, baud_rate_choice, &Widget::Focus_baud_popup_show, nullptr, &Widget::Baud_rate_list_text},
        {cam_auth_popup, cam_auth_choice, &Widget::Focus_auth_popup_show, nullptr, nullptr},
        {profile_popup, profile_choice, &Widget::Focus_profile_popup_show, nullptr, &Widget::Profile_list_text},
        {cam_index_popup, cam_index_choice, &Widget::Focus_cam_num_popup_show, nullptr, &Widget::Cam_index_list_text},
        {device_addr_popup, device_addr_choice, &Widget::Focus_addr_popup_show, nullptr, &Widget::Device_addr_list_text},
        {ndi_ctrl_popup, ndi_ctrl_choice, nullptr, &Widget::Focus_protocol_select_show, &Widget::Ndi_ctrl_protocol_text},
        {video_stream_popup, video_stream_choice, nullptr, &Widget::Focus_stream_select_show,
         &Widget::Ndi_video_stream_text},
    };
    bool any = false;
    for (const Open &p : popups) {
        if (p.flag == 0)
            continue;
        any = true;
        if (p.flag == 1) {
            if (p.paint)
                (this->*p.paint)();
            else
                (this->*p.paint_at)(p.entry);
            if (p.fill)
                (this->*p.fill)(p.entry);
        }
        break;
    }
    if (!any)
        Focus_style_set(row);
    Camera_set_rows_show();
    Protocol_camera_info_text();
    Device_info_refresh();
    List_icon_refresh();
    Focus_camera_lists_place();
}

// The popups' painters, each by its focused entry.
void Widget::Focus_protocol_popup_show() {
    paint_popup({ui->protocol_1, ui->protocol_2, ui->protocol_3, ui->protocol_4, ui->protocol_5}, protocol_choice, 7,
                false);
}

void Widget::Focus_transport_popup_show() { paint_popup({ui->TCP, ui->UDP}, transport_choice, 1, false); }

void Widget::Focus_baud_popup_show() {
    paint_popup({ui->Baud_rate_0, ui->Baud_rate_1, ui->Baud_rate_2}, baud_rate_choice, INT_MAX, false);
}

void Widget::Focus_auth_popup_show() {
    paint_popup({ui->Auth_mode_0, ui->Auth_mode_1, ui->Auth_mode_2}, cam_auth_choice, INT_MAX, false);
}

void Widget::Focus_profile_popup_show() {
    paint_popup({ui->Profile_mode_0, ui->Profile_mode_1}, profile_choice, INT_MAX, false);
}

void Widget::Focus_cam_num_popup_show() {
    paint_popup({ui->Cam_index_0, ui->Cam_index_1, ui->Cam_index_2, ui->Cam_index_3}, cam_index_choice, INT_MAX,
                false);
}

void Widget::Focus_addr_popup_show() {
    paint_popup({ui->Device_addr_0, ui->Device_addr_1}, device_addr_choice, INT_MAX, false);
}

void Widget::Focus_protocol_select_show(int e) { paint_popup(list_of(ndi_ctrl_buttons), e, 4, true); }

void Widget::Focus_stream_select_show(int e) { paint_popup(list_of(ndi_stream_buttons), e, 1, true); }

void Widget::Focus_camera_lists_place() {
    for (const PlaceRow &r : place_rows()) {
        if (r.layout != display_mode || r.mode != list_mode || list_kind < 0 || list_kind > 7
            || !(r.kinds & bit(list_kind)))
            continue;
        for (const Place &p : r.places)
            place(*this, p.popup, p.x, p.y, p.w, p.h);
    }
    // An edited ONVIF camera's profile popup: one row or two.
    if (list_mode == 2 && list_kind == 2) {
        const bool one = !onvif_profiles.is_array() || onvif_profiles.size() < 2;
        if (display_mode == 0)
            place(*this, kProfile, 55, one ? 30 : 24, 25, one ? 6 : 12);
        else if (display_mode == 1)
            place(*this, kProfile, 30, one ? 15 : 12, 10, one ? 3 : 6);
    }
}

void Widget::Protocol_list_text(int index) {
    QPushButton *const rows[5] = {ui->protocol_1, ui->protocol_2, ui->protocol_3, ui->protocol_4, ui->protocol_5};
    const int first = std::min(std::max(0, index - 4), 3);
    for (int r = 0; r < 5; ++r)
        rows[r]->setText(kb::lang_text(lang, "Procotol Name", "procotol", first + r));
}

