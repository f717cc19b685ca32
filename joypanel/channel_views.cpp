// The channel views: the one- and four-channel pages drawn from the last
// controller list of vidcore, the cells' status lines, the tally borders
// and the selection painters of the four- and nine-channel views.
#include "widget.h"

#include "style_class.h"

#include "form.h"
#include "link_text.h"
#include "pages.h"
#include "shared_icon.h"

#include <QFrame>
#include <QIcon>
#include <QLabel>

namespace {

void set_text(QLabel *l, const QString &text) { l->setText(text); }
void set_visible(QWidget *x, bool on) { x->setVisible(on); }

// The views' controls by their place, reached through the form's members.
struct ViewControls {
    QLabel *c1_info[5];
    // On the LCD, 0 to 2 are the information bar and 5 to 7 take the place of the c1_icon labels.
    QLabel *c1_hint[8];
    QLabel *c1_icon[3];
    // Index 5 of each cell holds the selection mark that Focus_channel4_show writes; the refresh
    // fills the lower ones.
    QLabel *c4_info[4][6];
    QLabel *c4_ip[4];
    QWidget *c4_info_icon[4];
    // 0 to 3 are the status labels of the four cells, reached as cell - 1; 4 to 9 make up the
    // summary line of the selected camera.
    QLabel *c4_hint[10];
    QWidget *c9_cell[9];
};

// The initializer is positional, so its groups must keep the order of the fields in ViewControls.
// The result just holds pointers to the form's labels, so building it anew on each call is cheap
// and it owns nothing.
ViewControls view_controls(const Ui_Widget *u) {
    return {{u->C1_info_0, u->C1_info_1, u->C1_info_2, u->C1_info_3, u->C1_info_4},
            {u->C1_hint_0, u->C1_hint_1, u->C1_hint_2, u->C1_hint_3, u->C1_hint_4, u->C1_hint_5, u->C1_hint_6,
             u->C1_hint_7},
            {u->C1_info_icon_0, u->C1_info_icon_1, u->C1_info_icon_2},
            {{u->C4_info_0_0, u->C4_info_0_1, u->C4_info_0_2, u->C4_info_0_3, u->C4_info_0_4, u->C4_info_0_5},
             {u->C4_info_1_0, u->C4_info_1_1, u->C4_info_1_2, u->C4_info_1_3, u->C4_info_1_4, u->C4_info_1_5},
             {u->C4_info_2_0, u->C4_info_2_1, u->C4_info_2_2, u->C4_info_2_3, u->C4_info_2_4, u->C4_info_2_5},
             {u->C4_info_3_0, u->C4_info_3_1, u->C4_info_3_2, u->C4_info_3_3, u->C4_info_3_4, u->C4_info_3_5}},
            {u->C4_cammera_ip_0, u->C4_cammera_ip_1, u->C4_cammera_ip_2, u->C4_cammera_ip_3},
            {u->C4_cammera_info_icon_0, u->C4_cammera_info_icon_1, u->C4_cammera_info_icon_2, u->C4_cammera_info_icon_3},
            {u->C4_hint_0, u->C4_hint_1, u->C4_hint_2, u->C4_hint_3, u->C4_hint_4, u->C4_hint_5, u->C4_hint_6, u->C4_hint_7,
             u->C4_hint_8, u->C4_hint_9},
            {u->C9_0_Channel, u->C9_1_Channel, u->C9_2_Channel, u->C9_3_Channel, u->C9_4_Channel, u->C9_5_Channel,
             u->C9_6_Channel, u->C9_7_Channel, u->C9_8_Channel}};
}

// A value that is not an object counts as having no keys, so a reply of an unexpected shape takes
// the fallback branches instead of throwing in at().
bool has(const KbJson &o, const char *key) { return o.is_object() && o.contains(key); }

// An int member; a member of another type throws the JSON library's type
// error, which ends the refresh.
int int_of(const KbJson &o, const char *key) { return o.at(key).get<int>(); }
// Like int_of, this throws on a missing key or another type, so callers test the key with has or
// has_all first.
QString str_of(const KbJson &o, const char *key) { return QString::fromStdString(o.at(key).get<std::string>()); }

QString lang_text(const Widget &w, const char *section, const char *item, int index = -1) {
    return kb::lang_text(w.lang, section, item, index);
}

QString proto_name(const Widget &w, int i) { return lang_text(w, "Procotol Name", "procotol", i); }
QString baud_name(const Widget &w, int i) { return lang_text(w, "Procotol Name", "baudrate", i); }

// The tally value's class; null for a value without one.
const char *tally_class_of(int v) {
    // A null result tells Main_frame_class_set to keep the class the frame already has.
    static const char *const kClass[3] = {"frame2", "frame31", "frame30"};
    return v >= 0 && v <= 2 ? kClass[v] : nullptr;
}

// actualSize may give less than the asked side when the icon has no pixmap that large, so the
// result can be smaller than side.
QPixmap add_icon(const Widget &w, int side) {
    const QIcon &icon =
        shared_icon(w.theme == 1 ? QStringLiteral(":/icon/add_ten_gray.svg") : QStringLiteral(":/icon/add_ten.svg"));
    return icon.pixmap(icon.actualSize(QSize(side, side)), QIcon::Normal, QIcon::Off);
}

// The camera-control lights off inside one batch; `key6` is the mode of
// key 6 (-1: no call).
void lights_off(Widget &w, int key6) {
    // The batch opened here must be closed by the last call, so an early return must not be put in
    // between.
    w.Kb_light_batch(1);
    w.Zone1_light(0, 0);
    w.Zone2_light(0, 0);
    w.Key2_light(0);
    w.Key3_light(0);
    w.Key5_light_mode(6);
    w.Zone5_light(0, 0);
    if (key6 >= 0)
        w.Key6_light_mode(key6);
    w.Key14_light(0);
    w.osd_menu_open = 0;
    w.Key10_light(0);
    // The flag is cleared with the light, so repeated refreshes send this call just once until key
    // 18 is lit again.
    if (w.key18_lit) {
        w.Key_light_set(18, 0, 0);
        w.key18_lit = 0;
    }
    w.Kb_light_batch(0);
}

// The page of the output mode, when a channel page shows the other one;
// the one-channel view also relights keys 15 and 16 (`lights`).
void follow_vo_mode(Widget &w, const KbJson &data, bool lights) {
    // A reply without vo_mode leaves the stored mode, and the page is still compared with it
    // below.
    if (has(data, "vo_mode")) {
        w.vo_mode = int_of(data, "vo_mode");
        if (lights)
            w.Key15_16_light(w.vo_mode);
    }
    // vo_mode doubles as a page number: with mode 1 while page 0 is shown, the page becomes 1 and
    // is redrawn for the current display. Pages other than 0 and 1 are left alone, so a settings
    // page is not closed by a change of mode.
    if (w.cur_page != w.vo_mode && (w.cur_page == 0 || w.cur_page == 1)) {
        w.cur_page = w.vo_mode;
        if (w.display_mode == 0)
            w.Page_show_lcd();
        else if (w.display_mode == 1)
            w.Page_show_hdmi();
    }
}

bool has_all(const KbJson &o, std::initializer_list<const char *> keys) {
    for (const char *k : keys)
        if (!has(o, k))
            return false;
    return true;
}

} // namespace

// tally_state[0] belongs to the one-channel view and 1 to 4 to the frames of the four-channel
// view. Only the page being shown is restyled; on other pages the stored values wait for a later
// call.
void Widget::Main_frame_class_set() {
    if (cur_page == page::kChannel1) {
        if (const char *c = tally_class_of(tally_state[0]))
            set_class(ui->C1_Channel, c);
        repolish(ui->C1_Channel);
    } else if (cur_page == page::kChannel4) {
        QWidget *frames[4] = {ui->tally_status_frame_0, ui->tally_status_frame_1, ui->tally_status_frame_2,
                              ui->tally_status_frame_3};
        for (int i = 0; i < 4; ++i)
            if (const char *c = tally_class_of(tally_state[i + 1]))
                set_class(frames[i], c);
        for (QWidget *f : frames)
            repolish(f);
    }
}

// n is the 1-based device number of the group. A number outside 1 to 4 leaves classes and geometry
// as they were and just repolishes the widgets.
void Widget::Focus_channel4_show(int n) {
    QWidget *cells[4] = {ui->C4_0_Channel, ui->C4_1_Channel, ui->C4_2_Channel, ui->C4_3_Channel};
    QWidget *lines[4] = {ui->line_up, ui->line_down, ui->line_right, ui->line_left};
    if ((display_mode == 0 || display_mode == 1) && n >= 1 && n <= 4) {
        const int c = n - 1;
        // Indexed by display mode, cell and then selection: on the LCD cell 2 has "frame23", and
        // "frame24" when selected.
        static const char *const kClass[2][4][2] = {
            {{"frame17", "frame18"}, {"frame19", "frame20"}, {"frame23", "frame24"}, {"frame21", "frame22"}},
            {{"frame32", "frame33"}, {"frame34", "frame35"}, {"frame38", "frame39"}, {"frame36", "frame37"}},
        };
        const ViewControls vc = view_controls(ui);
        for (int i = 0; i < 4; ++i)
            set_text(vc.c4_info[i][5], i == c ? QStringLiteral("\u25B7") : QString());
        for (int i = 0; i < 4; ++i)
            set_class(cells[i], kClass[display_mode][i][i == c ? 1 : 0]);
        // The lines next to each cell: up, down, right, left.
        static const bool kNext[4][4] = {{1, 0, 0, 1}, {1, 0, 1, 0}, {0, 1, 0, 1}, {0, 1, 1, 0}};
        // line_up and line_down are the halves of the vertical divider, line_left and line_right
        // those of the horizontal one. Cell 0, top left, therefore touches up and left.
        for (int l = 0; l < 4; ++l)
            set_class(lines[l], kNext[c][l] ? "label4" : "label3");
        // The screen is laid out as 80 by 48 units, with cells 40 units wide. On HDMI the two rows
        // take 24 units each; on the LCD a strip of 3 units stays free at the top, and two rows of
        // 22.5 units fill the rest (3 + 22.5 + 22.5 = 48).
        const int W = unit_w, H = unit_h;
        const bool lcd = display_mode == 0;
        QWidget *frames[4] = {ui->tally_status_frame_0, ui->tally_status_frame_1, ui->tally_status_frame_2,
                              ui->tally_status_frame_3};
        for (int i = 0; i < 4; ++i) {
            // The inset leaves room for the cell's border, which needs more when selected. Taking
            // 2 * d off the size keeps the frame centred: with a unit_w of 10 and d = 4, cell 1
            // starts at 404 and is 392 wide.
            const int d = lcd ? (i == c ? 4 : 2) : (i == c ? 2 : 1);
            const int x = (i % 2) * 40 * W + d;
            if (lcd) {
                // Half units need a double when unit_h is odd; the cut to int comes last. With a
                // unit_h of 11 the lower row starts at 280.5, and an inset of 4 gives 284.
                const double top = i < 2 ? 3 * H : 25.5 * H;
                frames[i]->setGeometry(x, int(top + d), 40 * W - 2 * d, int(22.5 * H - 2 * d));
            } else {
                frames[i]->setGeometry(x, (i < 2 ? 0 : 24 * H) + d, 40 * W - 2 * d, 24 * H - 2 * d);
            }
        }
        if (lcd) {
            // On the LCD a line next to the selected cell is 2 pixels thick and the others 1, so
            // the lines must be placed again whenever the selection changes.
            auto t = [&](int l) { return kNext[c][l] ? 2 : 1; };
            lines[0]->setGeometry(40 * W, 3 * H, t(0), int(22.5 * H));
            lines[1]->setGeometry(40 * W, int(25.5 * H), t(1), int(22.5 * H));
            lines[2]->setGeometry(40 * W, int(25.5 * H), 40 * W, t(2));
            lines[3]->setGeometry(0, int(25.5 * H), 40 * W, t(3));
        } else {
            // On HDMI the thickness is fixed at 2, starting one pixel before the boundary so that
            // the line covers both sides of it equally.
            lines[0]->setGeometry(40 * W - 1, 0, 2, 24 * H);
            lines[1]->setGeometry(40 * W - 1, 24 * H, 2, 24 * H);
            lines[2]->setGeometry(40 * W, 24 * H - 1, 40 * W, 2);
            lines[3]->setGeometry(0, 24 * H - 1, 40 * W, 2);
        }
    }
    for (QWidget *x : cells)
        repolish(x);
    for (QWidget *x : lines)
        repolish(x);
}

// k counts from 0, unlike the argument of Focus_channel4_show, which counts from 1. An index
// outside 0 to 8 keeps the present selection.
void Widget::Focus_channel9_show(int k) {
    const ViewControls vc = view_controls(ui);
    QWidget *const *cells = vc.c9_cell;
    if ((display_mode == 0 || display_mode == 1) && k >= 0 && k <= 8)
        for (int i = 0; i < 9; ++i)
            set_class(cells[i], i == k ? "frame9" : "frame1");
    for (int i = 0; i < 9; ++i)
        repolish(cells[i]);
}

// The status line of one cell: the link, the online state or the video.
void Widget::Channel_status_show(int play, int cell, KbJson entry, const QString &format, int media) {
    // Cell 0 is the one-channel view and 1 to 4 are the cells of the four-channel view; another
    // number draws nothing.
    QLabel *l = nullptr;
    if (cell == 0)
        l = ui->C1_hint;
    else if (cell >= 1 && cell <= 4)
        l = view_controls(ui).c4_hint[cell - 1];
    if (!l)
        return;
    // The label may have been hidden by an earlier status or may hold the add icon, so it is shown
    // and emptied before the new text.
    auto show = [&](const QString &text) {
        l->show();
        l->clear();
        l->setText(text);
    };
    const char *kInfo = "Camera Info";
    // The media state outranks the camera's own states, but only in the one-channel view.
    if (cell == 0 && media == 1) {
        show(lang_text(*this, kInfo, "media_ctrl_status"));
        return;
    }
    const int P = ctrl_protocol_type;
    const bool visca = P == 1 || P == 3 || P == 8;
    const bool online = has(entry, "online_status") && int_of(entry, "online_status") == 1;
    const bool playing = play == 2 || play == 8;
    bool shown = false;
    if (!visca && has(entry, "connect_status")) {
        // A link state of 1 draws nothing here and falls through to the video states. For 0 and 2
        // the online text replaces the link text when the camera is online and play is 2 or 8: the
        // second show overwrites the first.
        const int c = int_of(entry, "connect_status");
        if (c != 1) {
            show(lang_text(*this, kInfo, "connect status", c));
            shown = true;
            if ((c == 0 || c == 2) && playing && online)
                show(lang_text(*this, kInfo, "online status", 1));
        }
    } else if (!visca) {
        // Without a link state the online line appears in the cells only; the one-channel view
        // goes on to the video states.
        if (cell != 0 && playing && online) {
            show(lang_text(*this, kInfo, "online status", 1));
            shown = true;
        }
    } else if (has(entry, "connect_status") && int_of(entry, "connect_status") == 2) {
        // A VISCA camera's link has no states worth a line but this one:
        // vidcore could not reach the camera (it went away, or never came),
        // which the video's own state ("connecting" for ever) does not say.
        show(lang_text(*this, kInfo, "connect status", 2));
        shown = true;
    } else if (playing && online) {
        show(lang_text(*this, kInfo, "online status", 1));
        shown = true;
    }
    // A line drawn above wins over the video state, which would otherwise overwrite it in the same
    // label.
    if (shown)
        return;
    switch (play) {
    case 0:
    case 2:
    case 3:
    case 9: show(lang_text(*this, kInfo, "video error", play)); break;
    case 1:
    case 5:
    case 6:
    case 7:
    case 10:
        // bandwidth_high comes from the refresh, which must compute it before it calls here.
        // Without it these states have nothing to report, so the label is hidden to leave the
        // picture free.
        if (bandwidth_high == 1)
            show(lang_text(*this, kInfo, "bandwidth high"));
        else
            l->hide();
        break;
    case 4: {
        l->show();
        l->clear();
        QString text = lang_text(*this, kInfo, "video error", 4);
        if (has(entry, "video_format"))
            text += "(" + Text_elide(cell == 0 ? 7 : 6, str_of(entry, "video_format")) + ")";
        l->setText(text);
        break;
    }
    // format is the "width x height" text from the refresh, empty when the reply lacks either
    // size. It is appended for a cell but not for the one-channel view.
    case 11: show(lang_text(*this, kInfo, "video error", 11) + (cell == 0 ? QString() : format)); break;
    default: break;
    }
}

// Draws from the stored reply and sends no request. Missing objects become empty ones, so the has
// tests below skip their parts. The icons, lights and page change at the end run even when the
// status is not "00000", on the control protocol kept from an earlier refresh.
void Widget::Channel1_view_refresh() {
    const ViewControls vc = view_controls(ui);
    const KbJson &reply = ctrl_list_reply;
    const KbJson data = has(reply, "data") ? reply["data"] : KbJson::object();
    const KbJson one = has(data, "one_channel") ? data["one_channel"] : KbJson::object();
    const int media = has(data, "media_ctrl_status") ? int_of(data, "media_ctrl_status") : 0;
    // The limit itself does not count as high: 60000 gives 0 and 60001 gives 1.
    bandwidth_high = has(one, "bandwidth") && int_of(one, "bandwidth") > 60000 ? 1 : 0;
    if (has(reply, "status") && reply["status"] == "00000") {
        QString format;
        if (has(data, "width") && has(data, "height"))
            format = QString::number(int_of(data, "width")) + "x" + QString::number(int_of(data, "height"));
        if (has(data, "ctrl_cam_id") && has_all(one, {"protocol_type", "cam_id", "name", "play_status"})) {
            const QString name = Text_elide(20, str_of(one, "name"));
            protocol_type = int_of(one, "protocol_type");
            // For protocol 7 the keys are governed by the control protocol inside "ndi"; for the
            // others it is the protocol itself. Without the nested value the previous one stays in
            // force.
            if (protocol_type == 7) {
                if (has(one, "ndi") && has(one["ndi"], "ctrl_protocol_type"))
                    ctrl_protocol_type = int_of(one["ndi"], "ctrl_protocol_type");
            } else {
                ctrl_protocol_type = protocol_type;
            }
            const int play = int_of(one, "play_status");
            // A control protocol of 0 gets the add icon in the status label instead of a status
            // text.
            if (ctrl_protocol_type != 0) {
                Channel_status_show(play, 0, one, format, media);
            } else {
                ui->C1_hint->show();
                ui->C1_hint->setPixmap(add_icon(*this, 10 * unit_h));
            }
            const QString cam = "CAM" + QString::number(int_of(one, "cam_id"));
            const int t = protocol_type;
            // The reply names its objects as the add request does, not as kObjects: types 1, 3 and
            // 8 all come under "visca". The empty names at 0 and 6 are not found in a normal
            // reply, which leaves sub empty.
            static const char *const kSub[9] = {"", "visca", "onvif", "visca", "pelco_d", "pelco_p", "", "ndi", "visca"};
            const KbJson sub = t >= 1 && t <= 8 && has(one, kSub[t]) ? one[kSub[t]] : KbJson::object();
            // The two transports have the first two protocol names, in reverse: value 1 takes name
            // 0 and value 0 takes name 1. Another value returns false and leaves the text null,
            // which net and bar take as "keep the old text".
            auto transport_name = [&](QString *out) {
                const int tp = int_of(sub, "transport_protocol");
                if (tp == 1 || tp == 0)
                    *out = proto_name(*this, tp == 1 ? 0 : 1);
                return tp == 1 || tp == 0;
            };
            const QString address = t == 3 || t == 4 || t == 5
                                        ? (has(sub, "device_addr") ? lang_text(*this, "Camera Info", "Camera address") + ":"
                                                                         + QString::number(int_of(sub, "device_addr"))
                                                                   : QString())
                                        : QString();
            if (display_mode == 1) {
                // Network cameras use three labels and the address label, which appears only while
                // info_shown is 1. The port is read just when asked for, since sub is not required
                // to hold it for type 7.
                auto net = [&](bool port, const QString &n, const QString &proto) {
                    for (int i = 0; i < 3; ++i)
                        set_visible(vc.c1_info[i], true);
                    set_visible(vc.c1_info[3], false);
                    set_visible(vc.c1_info[4], false);
                    if (info_shown == 1 || info_shown == 0)
                        ui->C1_cammera_ip_0->setVisible(info_shown == 1);
                    ui->C1_cammera_ip_0->setText(str_of(sub, "ip_addr")
                                                 + (port ? ":" + QString::number(int_of(sub, "port")) : QString()));
                    set_text(vc.c1_info[0], cam);
                    set_text(vc.c1_info[1], n);
                    if (!proto.isNull())
                        set_text(vc.c1_info[2], proto);
                };
                // Serial cameras have no IP address, so that label is hidden and the two further
                // labels carry the baud rate and the protocol name.
                auto serial = [&](const QString &baud, int proto) {
                    for (int i = 0; i < 5; ++i)
                        set_visible(vc.c1_info[i], true);
                    ui->C1_cammera_ip_0->hide();
                    set_text(vc.c1_info[0], cam);
                    set_text(vc.c1_info[1], name);
                    set_text(vc.c1_info[2], address);
                    set_text(vc.c1_info[3], baud);
                    set_text(vc.c1_info[4], proto_name(*this, proto));
                };
                if (t == 1 && has_all(sub, {"ip_addr", "port", "transport_protocol"})) {
                    QString proto;
                    transport_name(&proto);
                    net(true, name, proto);
                } else if (t == 2 && has_all(sub, {"ip_addr", "port", "name"})) {
                    net(true, Text_elide(20, str_of(sub, "name")), proto_name(*this, 2));
                } else if (t == 3 && has_all(sub, {"device_addr", "baudrate_id"})) {
                    serial(baud_name(*this, int_of(sub, "baudrate_id")), 3);
                } else if ((t == 4 || t == 5) && has_all(sub, {"device_addr", "baudrate_id"})) {
                    serial(lang_text(*this, "Camera Info", "Baudrate") + ":" + baud_name(*this, int_of(sub, "baudrate_id")), t);
                } else if ((t == 7 && has_all(sub, {"ip_addr", "name"})) || (t == 8 && has_all(sub, {"ip_addr", "port", "name"}))) {
                    // The protocol names are listed by page number, not by code, so codes 7 and 8
                    // take names 6 and 7. This is protocol_code of the settings page read
                    // backwards.
                    net(false, Text_elide(20, str_of(sub, "name")), proto_name(*this, t == 7 ? 6 : 7));
                } else if (t == 0) {
                    for (int i = 0; i < 5; ++i)
                        set_visible(vc.c1_info[i], false);
                    ui->C1_cammera_ip_0->hide();
                }
            } else if (display_mode == 0) {
                // The LCD variant puts the details into one line of text. A null line leaves the
                // old text, while an empty one would clear it, hence isNull and not isEmpty.
                auto bar = [&](std::initializer_list<QWidget *> shown, std::initializer_list<QWidget *> hidden,
                               const QString &line) {
                    for (QWidget *x : shown)
                        set_visible(x, true);
                    for (QWidget *x : hidden)
                        set_visible(x, false);
                    set_text(vc.c1_hint[0], cam);
                    if (!line.isNull())
                        set_text(vc.c1_hint[1], line);
                };
                // The lists are named variables because an initializer_list does not own its
                // elements; their arrays last as long as these names, through the calls below.
                const std::initializer_list<QWidget *> all3 = {vc.c1_hint[0], vc.c1_hint[1], vc.c1_hint[2]};
                const std::initializer_list<QWidget *> info34 = {vc.c1_info[3], vc.c1_info[4]};
                if (t == 1 && has_all(sub, {"ip_addr", "port", "transport_protocol"})) {
                    QString proto;
                    const bool known = transport_name(&proto);
                    bar(all3, info34,
                        known ? proto + ", " + str_of(sub, "ip_addr") + ":" + QString::number(int_of(sub, "port")) : QString());
                } else if (t == 2 && has_all(sub, {"ip_addr", "port", "name"})) {
                    bar(all3, info34,
                        Text_elide(15, str_of(sub, "name")) + ", " + proto_name(*this, 2) + ", " + str_of(sub, "ip_addr") + ":"
                            + QString::number(int_of(sub, "port")));
                } else if ((t == 3 || t == 4 || t == 5) && has_all(sub, {"device_addr", "baudrate_id"})) {
                    const QString line = proto_name(*this, t) + ", " + QString::number(int_of(sub, "device_addr")) + ", "
                                         + baud_name(*this, int_of(sub, "baudrate_id"));
                    if (t == 3)
                        bar({vc.c1_hint[0], vc.c1_hint[1], vc.c1_info[3], vc.c1_info[4]}, {vc.c1_hint[2]}, line);
                    else if (t == 4)
                        bar({vc.c1_hint[0], vc.c1_hint[1], vc.c1_hint[2], vc.c1_info[3], vc.c1_info[4]}, {}, line);
                    else
                        bar({vc.c1_hint[0], vc.c1_hint[1]}, {vc.c1_hint[2]}, line);
                } else if (t == 7 && has_all(sub, {"ip_addr", "name"})) {
                    bar(all3, info34, Text_elide(15, str_of(sub, "name")) + ", " + proto_name(*this, 6) + ", " + str_of(sub, "ip_addr"));
                } else if (t == 8 && has_all(sub, {"ip_addr", "port", "name"})) {
                    const QString n = Text_elide(15, str_of(sub, "name"));
                    // An empty name is dropped together with its comma, so the line does not start
                    // with a separator.
                    bar(all3, info34, (n.isEmpty() ? QString() : n + ", ") + proto_name(*this, 7) + ", " + str_of(sub, "ip_addr"));
                } else if (t == 0) {
                    for (QWidget *x : {vc.c1_hint[0], vc.c1_hint[1], vc.c1_hint[2], vc.c1_info[3], vc.c1_info[4]})
                        set_visible(x, false);
                }
            }
        }
        if (has(one, "tally_gpio")) {
            const int v = int_of(one, "tally_gpio");
            // Restyling is done on a change only, to spare the frame a repolish on each refresh. A
            // reply without the value resets the tally to 0 and restyles in any case.
            if (v != tally_state[0]) {
                tally_state[0] = v;
                Main_frame_class_set();
            }
        } else {
            tally_state[0] = 0;
            Main_frame_class_set();
        }
    }
    // From here on the control protocol decides, not the camera's own type: an NDI camera
    // controlled as type 1 gets the icons of a type 1 camera.
    const int c = ctrl_protocol_type;
    auto icons = [&](bool on) {
        for (int i = 0; i < 3; ++i)
            set_visible(display_mode == 0 ? vc.c1_hint[5 + i] : vc.c1_icon[i], on);
    };
    if (c == 1 || c == 2 || c == 3 || c == 8) {
        icons(true);
    } else if (c == 4 || c == 5) {
        icons(false);
        // A focus_toggle of 0 or 1 is passed on as the mode of key 6; with another value
        // lights_off makes no call for that key.
        lights_off(*this, focus_toggle == 0 || focus_toggle == 1 ? focus_toggle : -1);
    } else if (c == 0) {
        icons(false);
        lights_off(*this, 3);
    } else if (c == 7) {
        icons(false);
    }
    // This comes last because it can change cur_page and redraw, while the code above draws for
    // the page in force at the start.
    follow_vo_mode(*this, data, true);
}

// Where the one-channel view describes one camera, this one also tracks which device of the group
// is selected. protocol_type and ctrl_protocol_type are taken from that device's entry.
void Widget::Channel4_view_refresh() {
    const ViewControls vc = view_controls(ui);
    const KbJson reply = ctrl_list_reply;
    const KbJson data = has(reply, "data") ? reply["data"] : KbJson::object();
    const KbJson channels = has(data, "four_channels") ? data["four_channels"] : KbJson::array();
    // A missing list was replaced by an empty array above and passes; a list of another type ends
    // the refresh here.
    if (!channels.is_array())
        throw std::invalid_argument("four_channels is not an array");
    int sum = 0;
    // The limit applies to the sum of the first four entries: four channels at 16000 make 64000
    // and count as high, though none does alone.
    for (size_t j = 0; j < 4 && j < channels.size(); ++j)
        if (has(channels[j], "bandwidth"))
            sum += int_of(channels[j], "bandwidth");
    bandwidth_high = sum > 60000 ? 1 : 0;
    if (has(reply, "status") && reply["status"] == "00000" && has(data, "ctrl_group_id")
        && has(data, "ctrl_group_dev_id")) {
        QString format;
        if (has(data, "width") && has(data, "height"))
            format = QString::number(int_of(data, "width")) + "x" + QString::number(int_of(data, "height"));
        const QString group = "Group: " + QString::number(int_of(data, "ctrl_group_id"));
        ctrl_group_dev_id = int_of(data, "ctrl_group_dev_id");
        // While the hold is above 0 the selection does not follow the reply, and each refresh that
        // gets this far takes one off. With a hold of 3, three refreshes are passed over and the
        // fourth follows again.
        if (group_dev_poll_hold == 0) {
            if (ctrl_group_dev_id != followed_group_dev_id) {
                if (rocker_button_state == 0) {
                    if (ctrl_group_dev_id >= 1 && ctrl_group_dev_id <= 4) {
                        // The device number becomes a place in the 2 by 2 grid: device 3 gives row
                        // 1 and column 0, device 4 gives row 1 and column 1.
                        focus_index[cur_page] = (ctrl_group_dev_id - 1) / 2;
                        focus_sub[cur_page] = (ctrl_group_dev_id - 1) % 2;
                    }
                    Focus_channel4_show(ctrl_group_dev_id);
                }
                followed_group_dev_id = ctrl_group_dev_id;
            }
        } else {
            --group_dev_poll_hold;
        }
        for (size_t j = 0; j < channels.size(); ++j) {
            const KbJson &e = channels[j];
            // An incomplete entry is skipped as a whole, so its cell keeps what an earlier refresh
            // drew.
            if (!has_all(e, {"device_id", "protocol_type", "name", "cam_id", "play_status"}))
                continue;
            // The cell comes from device_id, not from the place in the list: device 3 is drawn in
            // cell index 2 even if it is listed first.
            const int dev = int_of(e, "device_id");
            const int c = dev - 1;
            const int t = int_of(e, "protocol_type");
            const bool selected = dev == ctrl_group_dev_id;
            if (selected) {
                protocol_type = t;
                if (t != 7)
                    ctrl_protocol_type = t;
                else if (has(e, "ndi") && has(e["ndi"], "ctrl_protocol_type"))
                    ctrl_protocol_type = int_of(e["ndi"], "ctrl_protocol_type");
            }
            // A fifth entry or later has no cell and no tally frame.
            if (j < 4) {
                const int v = has(e, "tally_gpio") ? int_of(e, "tally_gpio") : 0;
                if (!has(e, "tally_gpio") || v != tally_state[j + 1]) {
                    tally_state[j + 1] = v;
                    Main_frame_class_set();
                }
            }
            // Guards the label arrays, which have four rows; an entry with another device number
            // can still set the protocol or the summary line, but no cell.
            const bool cell = dev >= 1 && dev <= 4;
            if (cell && t != 0) {
                Channel_status_show(int_of(e, "play_status"), dev, e, format, 0);
            } else if (cell) {
                QLabel *hint = vc.c4_hint[c];
                hint->show();
                if (display_mode == 0 || display_mode == 1)
                    hint->setPixmap(add_icon(*this, 4 * unit_h));
            }
            // The details of the cell and the summary line.
            static const char *const kSub[9] = {"", "visca", "onvif", "visca", "pelco_d", "pelco_p", "", "ndi", "visca"};
            const KbJson sub = t >= 1 && t <= 8 && has(e, kSub[t]) ? e[kSub[t]] : KbJson::object();
            // Set once the type's object has the keys its text needs. Otherwise the cell keeps its
            // old details and the summary is not touched.
            bool drawn = false;
            QString summary;
            if (t == 0) {
                if (cell) {
                    for (int i = 0; i < 5; ++i)
                        set_visible(vc.c4_info[c][i], false);
                    set_visible(vc.c4_info_icon[c], false);
                    // The status label carries the add icon of an empty cell, so it stays visible
                    // while the details are hidden.
                    set_visible(vc.c4_hint[c], true);
                    set_text(vc.c4_ip[c], QString());
                }
            } else {
                QString ip, n1, n2, n3;
                // Set for a transport other than 0 and 1, which has no name: the label keeps its
                // text, and the null summary keeps the old summary line in the same way.
                bool keep2 = false;
                if (t == 1 && has_all(sub, {"ip_addr", "port", "device_addr"})) {
                    ip = str_of(sub, "ip_addr") + ":" + QString::number(int_of(sub, "port"));
                    n1 = str_of(e, "name");
                    const int tp = has(sub, "transport_protocol") ? int_of(sub, "transport_protocol") : -1;
                    keep2 = tp != 0 && tp != 1;
                    n2 = keep2 ? QString() : proto_name(*this, tp == 1 ? 0 : 1);
                    summary = n2;
                    drawn = true;
                } else if (t == 2 && has_all(sub, {"ip_addr", "port", "name"})) {
                    ip = str_of(sub, "ip_addr") + ":" + QString::number(int_of(sub, "port"));
                    n1 = str_of(sub, "name");
                    n2 = proto_name(*this, 2);
                    summary = Text_elide(10, n1) + ", " + n2;
                    drawn = true;
                } else if ((t == 3 || t == 4 || t == 5) && has_all(sub, {"device_addr", "baudrate_id"})) {
                    // A serial camera has no IP address, so its name goes into the address label
                    // and the next label shows the device address.
                    ip = str_of(e, "name");
                    n1 = lang_text(*this, "Camera Info", "Camera address") + ":" + QString::number(int_of(sub, "device_addr"));
                    const QString baud = baud_name(*this, int_of(sub, "baudrate_id"));
                    n2 = lang_text(*this, "Camera Info", "Baudrate") + ":" + baud;
                    n3 = proto_name(*this, t);
                    summary = n3 + ", " + QString::number(int_of(sub, "device_addr")) + ", " + baud;
                    drawn = true;
                } else if (t == 7 && has_all(sub, {"ip_addr", "name"})) {
                    ip = str_of(sub, "ip_addr");
                    n1 = str_of(sub, "name");
                    n2 = proto_name(*this, 6);
                    summary = Text_elide(10, n1) + ", " + n2;
                    drawn = true;
                } else if (t == 8 && has_all(sub, {"ip_addr", "port", "device_addr", "name"})) {
                    ip = str_of(sub, "ip_addr");
                    n1 = str_of(sub, "name");
                    n2 = proto_name(*this, 7);
                    summary = Text_elide(10, n1) + ", " + n2;
                    drawn = true;
                }
                if (drawn && cell) {
                    set_text(vc.c4_info[c][0],
                             lang_text(*this, "Camera Info", "CAM1") + QString::number(int_of(e, "cam_id")));
                    set_text(vc.c4_ip[c], ip);
                    set_text(vc.c4_info[c][1], n1);
                    if (!keep2)
                        set_text(vc.c4_info[c][2], n2);
                    if (!n3.isNull())
                        set_text(vc.c4_info[c][3], n3);
                    if (display_mode == 0 || display_mode == 1) {
                        const bool hdmi = display_mode == 1;
                        // The LCD cell shows the camera number alone and leaves the details to the
                        // summary line. HDMI adds name and protocol, and the fourth label only for
                        // the serial types, the ones that fill n3.
                        auto vis = [&](int i, bool on) { set_visible(vc.c4_info[c][i], on); };
                        vis(0, true);
                        vis(1, hdmi);
                        vis(2, hdmi);
                        vis(3, hdmi && (t == 3 || t == 4 || t == 5));
                        vis(4, false);
                        set_visible(vc.c4_info_icon[c], hdmi && (t == 1 || t == 2 || t == 3 || t == 8));
                    }
                }
            }
            // The summary line describes the selected device alone. An empty device resets it on
            // both displays; a camera writes it on the LCD only, and only if its details were
            // drawn in this pass.
            if (selected && (t == 0 || (drawn && display_mode == 0))) {
                auto hints = [&](int from, int to, bool on) {
                    for (int i = from; i <= to; ++i)
                        set_visible(vc.c4_hint[i], on);
                };
                if (t == 0) {
                    set_text(vc.c4_hint[4], group);
                    hints(4, 4, true);
                    hints(5, 9, false);
                } else {
                    // For group 2 and camera 5 this reads "Group: 2→CAM5".
                    set_text(vc.c4_hint[4], group + "\u2192CAM" + QString::number(int_of(e, "cam_id")));
                    if (!(t == 1 && summary.isNull()))
                        set_text(vc.c4_hint[5], summary);
                    // Serial and NDI cameras use labels 4 to 6 and must hide 7 to 9, which an
                    // earlier selection of another type may have left visible.
                    const bool narrow = t == 3 || t == 4 || t == 5 || t == 7;
                    hints(4, narrow ? 6 : 9, true);
                    if (narrow)
                        hints(7, 9, false);
                }
            }
        }
    }
    // Like the end of the one-channel refresh, this runs whatever the reply's status, on the
    // control protocol last stored.
    if (ctrl_protocol_type == 0) {
        for (QLabel *x : view_controls(ui).c1_icon)
            set_visible(x, false);
        lights_off(*this, 3);
    }
    // false leaves keys 15 and 16 as they are; the mode and the page still follow the reply.
    follow_vo_mode(*this, has(ctrl_list_reply, "data") ? ctrl_list_reply["data"] : KbJson::object(), false);
}

// The camera-information overlays of the channel views, as info_shown says.
void Widget::Hint_popup_hide() {
    // A value other than 0 and 1 leaves the overlays as they are.
    if (info_shown != 0 && info_shown != 1)
        return;
    // With 1 the same loop shows the overlays, so the method serves both directions. The widgets
    // of both channel views are set together, whichever page is open.
    for (QWidget *x : {static_cast<QWidget *>(ui->cammera_info), static_cast<QWidget *>(ui->cammera_info_icon),
                       static_cast<QWidget *>(ui->C1_cammera_ip_0), static_cast<QWidget *>(ui->C4_0_info),
                       static_cast<QWidget *>(ui->C4_1_info), static_cast<QWidget *>(ui->C4_2_info),
                       static_cast<QWidget *>(ui->C4_3_info), static_cast<QWidget *>(ui->C4_cammera_ip_0),
                       static_cast<QWidget *>(ui->C4_cammera_ip_1), static_cast<QWidget *>(ui->C4_cammera_ip_2),
                       static_cast<QWidget *>(ui->C4_cammera_ip_3)})
        set_visible(x, info_shown == 1);
}

