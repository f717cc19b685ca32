// The NDI, RTSP-default and ONVIF-default pages filled from vidcore: the NDI
// switch, names and groups, the RTSP login and URL suffix, the ONVIF
// authentication; the passwords shown masked, one mask character each.
#include "customwidgets.h"
#include "link_text.h"
#include "shared_icon.h"
#include "ui_widget.h"
#include "widget.h"

#include <QDebug>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include <string>

namespace {

// A value that is not a string gives an empty text, so a null or numeric member clears its label
// instead of throwing from get.
QString text_of(const KbJson &v) { return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString(); }

// One mask character a password character, never the password.
QString masked(const KbJson &v) { return QString(text_of(v).size(), QChar(0x25CF)); }

// The pointer leads into reply itself and is valid only while reply lives, so a caller keeps the
// reply in a local until its last label is filled. Null means the reply has no usable data.
const KbJson *data_with(const KbJson &reply, std::initializer_list<const char *> keys) {
    if (!reply.is_object() || !reply.contains("data") || !kb::has_keys(reply["data"], keys))
        return nullptr;
    return &reply["data"];
}

} // namespace

// Tests the reply's status first, which the RTSP and ONVIF refreshes below do not. Each early
// return comes before the first change, so a failed request leaves the page and ndi_switch as they
// were.
void Widget::procotol_ndi_set_refresh() {
    const KbJson reply = Get_NDI_info_json();
    if (!kb::status_is(reply, "00000")) {
        // The is_object test comes first because value() throws on anything but an object; a null
        // reply is logged as "null".
        qDebug().noquote() << 7026 << QString::fromStdString(reply.is_object() ? reply.value("rsp", KbJson()).dump(4) : "null");
        return;
    }
    const KbJson *data = data_with(reply, {"machinename", "groups", "switch"});
    // The type is tested here because get<int> on a string or null would throw.
    if (!data || !(*data)["switch"].is_number_integer())
        return;
    ndi_switch = (*data)["switch"].get<int>();
    for (QFrame *f : {ui->NDI_procotol_1_frame, ui->NDI_procotol_2_frame, ui->NDI_procotol_3_frame, ui->NDI_procotol_4_frame})
        f->show();
    ui->NDI_procotol_4_icon->setText(Ndi_get_recv_config());
    ui->NDI_procotol_2_icon->setText(text_of((*data)["machinename"]));
    ui->NDI_procotol_3_icon->setText(text_of((*data)["groups"]));
    // Both numbers index the table, theme choosing the row and the switch the column: theme 1 with
    // switch 0 gives close_gray.svg. Any other value keeps the icon already shown.
    if ((ndi_switch == 0 || ndi_switch == 1) && (theme == 0 || theme == 1)) {
        static const char *const kIcons[2][2] = {{":/icon/close.svg", ":/icon/open.svg"},
                                                 {":/icon/close_gray.svg", ":/icon/open_gray.svg"}};
        ui->NDI_procotol_1_In->setIcon(shared_icon(QString::fromLatin1(kIcons[theme][ndi_switch])));
    }
}

void Widget::procotol_rtsp_set_refresh() {
    const KbJson reply = Get_rtsp_default_set_info();
    const KbJson *data = data_with(
        reply, {"url_suffix", "url_suffix_mode", "url_suffix_default_list", "rtsp_authorized", "rtsp_username", "rtsp_password"});
    if (!data)
        return;
    int mode = 0;
    // Without a readable mode nothing on the page is touched, since the row count and the suffix
    // text both hang on it.
    if (!kb::int_at(*data, "url_suffix_mode", &mode))
        return;
    QString mode_text;
    // Mode 3 is the custom suffix and has a row of its own; rtsp_row_max and the frame's
    // visibility change together in both branches and must stay in step.
    if (mode == 3) {
        rtsp_row_max = 4;
        ui->rtsp_procotol_frame_4->show();
        mode_text = kb::lang_text(lang, "Procotol", "custom");
    } else {
        rtsp_row_max = 3;
        ui->rtsp_procotol_frame_4->hide();
        const KbJson &list = (*data)["url_suffix_default_list"];
        // The mode counts from 0 in the list but from 1 on the screen: mode 1 shows the suffix
        // word, then 2 and the list's second entry in brackets. A mode outside the list leaves the
        // brackets empty.
        const QString suffix = list.is_array() && mode >= 0 && size_t(mode) < list.size() ? text_of(list[size_t(mode)]) : QString();
        mode_text = kb::lang_text(lang, "Procotol", "suffix") + QString::number(mode + 1) + QStringLiteral("(") + suffix
                    + QStringLiteral(")");
    }
    ui->rtsp_procotol_icon_3->setText(mode_text);
    int auth = -1;
    if (kb::int_at(*data, "rtsp_authorized", &auth) && (auth == 0 || auth == 1))
        ui->rtsp_procotol_icon_0->setText(kb::lang_text(lang, "Other", "off_on", auth));
    ui->rtsp_procotol_icon_4->setText(text_of((*data)["url_suffix"]));
    ui->rtsp_procotol_icon_1->setText(text_of((*data)["rtsp_username"]));
    ui->rtsp_procotol_icon_2->setText(masked((*data)["rtsp_password"]));
}

void Widget::procotol_onvif_set_refresh() {
    const KbJson reply = Get_onvif_default_set_info();
    const KbJson *data = data_with(reply, {"auth_mode", "username", "password"});
    if (!data)
        return;
    int mode = 0;
    // An unreadable mode skips this label alone; the user name and password below are still
    // filled.
    if (kb::int_at(*data, "auth_mode", &mode))
        ui->onvif_procotol_icon_0->setText(kb::lang_text(lang, "Procotol Name", "auth_mode", mode));
    ui->onvif_procotol_icon_1->setText(text_of((*data)["username"]));
    ui->onvif_procotol_icon_2->setText(masked((*data)["password"]));
}
