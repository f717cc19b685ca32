// The hotspot and web-page QR screen: up to three codes (the hotspot's
// Wi-Fi join text, the web pages through the hotspot's fixed address, the
// web pages through the device's network address), laid out by whether
// the device has a network address and its hotspot is on.
#include "widget.h"

#include "fill_common.h"
#include "qrcodegenerate.h"
#include "ui_widget.h"

#include <QLabel>
#include <QRect>

namespace {

// vidcore's own hotspot interface.
const char kHotspotAddress[] = "170.128.88.1";

struct QrLayout {
    QRect screen, hint, ap, ap2, next, wifi; // null: not placed
    bool hotspot_shown, wifi_shown;
    bool hint_asks; // "Please open the hotspot"
};

// The layout of a state, in the window's units: w across, h down.
QrLayout qr_layout(bool address, bool hotspot, int w, int h) {
    const int g = 20 * h + 20;  // a group's width
    const int g2 = 21 * h + 20; // the hotspot link's group with the hotspot on
    QrLayout l;
    l.screen = QRect(25 * w, 23 * h, 30 * w, 34 * h);
    l.hint = QRect(10 * h, 10 * h, 50 * h, 10 * h);
    l.hint_asks = false;
    if (!address && !hotspot) {
        l.hint = QRect(10 * h, 10 * h, 20 * w, 10 * h);
        l.ap = QRect(10 * h, 3 * h, g, 30 * h);
        l.ap2 = QRect(40 * h, 3 * h, g, 30 * h);
        l.hint_asks = true;
    } else if (!address) {
        l.ap = QRect(4 * h, 3 * h, g, 30 * h);
        l.ap2 = QRect(29 * h, 3 * h, g2, 30 * h);
        l.next = QRect(25 * h, 11 * h, 3 * h, 3 * h);
    } else if (!hotspot) {
        l.ap = QRect(26 * h, 3 * h, g, 30 * h);
        l.ap2 = QRect(50 * h, 3 * h, g, 30 * h);
        l.wifi = QRect(18 * h, 3 * h, g, 30 * h);
    } else {
        l.screen = QRect(25 * w, 8 * h, 30 * w, 64 * h);
        l.ap = QRect(4 * h, 33 * h, g, 30 * h);
        l.ap2 = QRect(29 * h, 33 * h, g2, 30 * h);
        l.next = QRect(25 * h, 41 * h, 3 * h, 3 * h);
        l.wifi = QRect(4 * h, 3 * h, g, 30 * h);
    }
    l.hotspot_shown = hotspot;
    l.wifi_shown = address;
    return l;
}

void place_if(QWidget *widget, const QRect &r) {
    if (!r.isNull())
        widget->setGeometry(r);
}

} // namespace

bool fill::qr_place(Widget &w, bool address, bool hotspot) {
    const QrLayout l = qr_layout(address, hotspot, w.unit_h, w.unit_v);
    const int h = w.unit_v;
    Ui_Widget *ui = w.ui;
    ui->QR_info_widget->setGeometry(l.screen);
    ui->qr_hint->setGeometry(l.hint);
    ui->AP_widget->setGeometry(l.ap);
    ui->AP_widget_2->setGeometry(l.ap2);
    place_if(ui->next_QR, l.next);
    place_if(ui->Wifi_widget, l.wifi);
    for (QrcodeGenerate *code : {ui->QR_AP_widget, ui->QR_AP_widget_2, ui->QR_Wifi_widget})
        code->setGeometry(10, 10, 20 * h, 20 * h);
    ui->AP_hint->setGeometry(0, 20 * h, 20 * h, 6 * h);
    ui->AP_hint_2->setGeometry(0, 20 * h, (hotspot ? 21 : 20) * h, 6 * h);
    ui->Wifi_hint->setGeometry(0, 20 * h, 20 * h, 6 * h);
    ui->AP_widget->setVisible(l.hotspot_shown);
    ui->AP_widget_2->setVisible(l.hotspot_shown);
    ui->next_QR->setVisible(l.hotspot_shown);
    ui->Wifi_widget->setVisible(l.wifi_shown);
    return l.hint_asks;
}

void Widget::QR_info_refresh() {
    const QString join = get_ap_info();
    const QString login = get_sys_all_info();
    const QString address = get_net_brief_info();
    const bool has_address = address != QLatin1String("0.0.0.0") && address != QLatin1String("---.---.---.---");
    const QString hotspot_link = QStringLiteral("http://") + kHotspotAddress + login;
    const QString network_link = QStringLiteral("http://") + address + ":" + http_port_text + login;

    if (ap_switch == 0 || ap_switch == 1) {
        const bool hotspot = ap_switch == 1;
        const bool asks = fill::qr_place(*this, has_address, hotspot);
        ui->qr_hint->setText(asks ? fill::lang_text(*this, "System", "Please open the hotspot") : QString());
        if (hotspot) {
            ui->QR_AP_widget->setString(join);
            ui->QR_AP_widget_2->setString(hotspot_link);
        }
        if (has_address)
            ui->QR_Wifi_widget->setString(network_link);
    } else if (has_address) {
        ui->QR_Wifi_widget->setString(network_link);
    }
    ui->AP_hint->setText(fill::lang_text(*this, "System", "Scan to connect Hotspot"));
    ui->AP_hint_2->setText(fill::lang_text(*this, "System", "Scan to connect Hotspot1"));
    ui->Wifi_hint->setText(fill::lang_text(*this, "System", "Scan Open Web Page"));
}
