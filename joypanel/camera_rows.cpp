// The camera settings page's rows and choice lists: which of its eleven row
// frames are shown for the way it was entered and the camera's protocol,
// the scrolling windows of the protocol, baud-rate, device-address, ONVIF
// profile and output-format lists, the NDI control and stream choices, the
// camera index choice, and the setters of the six visible rows' captions
// and values.
#include "widget.h"

#include "choice_window.h"
#include "form.h"
#include "link_text.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <string>
#include <vector>

using kb::lang_text;

namespace {

// The first entry of a window of `rows` rows keeping entry `index` shown.
int window_first(int index, int rows) { return std::max(0, index - (rows - 1)); }

QFrame *row_frame(Widget &w, int n) {
    QFrame *const rows[] = {w.ui->Camera_info_frame_1, w.ui->Camera_info_frame_2, w.ui->Camera_info_frame_3,
                            w.ui->Camera_info_frame_4, w.ui->Camera_info_frame_5, w.ui->Camera_info_frame_6,
                            w.ui->Camera_info_frame_7, w.ui->Camera_info_frame_8, w.ui->Camera_info_frame_9,
                            w.ui->Camera_info_frame_10, w.ui->Camera_info_frame_11};
    return n >= 1 && n <= 11 ? rows[n - 1] : nullptr;
}

void show_rows(Widget &w, std::initializer_list<int> rows, bool shown) {
    for (int n : rows)
        if (QFrame *f = row_frame(w, n))
            f->setVisible(shown);
}

// The source protocol of an NDI camera: -1 when its record names none.
int source_protocol(Widget &w) {
    const KbJson &d = w.edit_device;
    if (d.is_object() && d.contains("ndi") && d["ndi"].is_object() && d["ndi"].contains("ctrl_protocol_type"))
        return w.Protocol_page_index();
    return -1;
}

QString std_text(const std::string &s) { return QString::fromUtf8(s.data(), int(s.size())); }

} // namespace

void Widget::Camera_set_rows_show() {
    const int mode = list_mode, kind = list_kind;
    if (kind < 0 || kind > 7)
        return;
    if (mode == 0 || (mode == 1 && (kind == 2 || kind == 7))) {
        show_rows(*this, {1, 2, 3, 4, 5, 6, 11}, true);
        show_rows(*this, {7, 8, 9, 10}, false);
    } else if (mode == 1 && kind == 6) {
        show_rows(*this, {1, 2, 3, 4, 11}, true);
        show_rows(*this, {7, 8, 9, 10}, false);
        const int p = source_protocol(*this);
        show_rows(*this, {5, 6}, p >= 0 && p != 6);
    } else if (mode == 2 && kind != 6) {
        show_rows(*this, {1, 2, 3, 4, 5, 6, 8, 9, 10}, true);
        show_rows(*this, {7, 11}, false);
    } else if (mode == 2) {
        show_rows(*this, {1, 8, 9, 10}, true);
        show_rows(*this, {7, 11}, false);
        const int p = source_protocol(*this);
        if (p == 6) {
            show_rows(*this, {2, 3}, true);
            show_rows(*this, {4, 5, 6}, false);
        } else if (p == 7) {
            int speed_mode = -1;
            const KbJson &ndi = edit_device["ndi"];
            if (ndi.contains("visca") && kb::int_at(ndi["visca"], "speed_mode", &speed_mode)) {
                if (speed_mode == 0) {
                    show_rows(*this, {2, 3, 4, 5}, true);
                    show_rows(*this, {6}, false);
                } else if (speed_mode == 1) {
                    show_rows(*this, {2, 3, 4, 5, 6}, true);
                }
            }
        } else if (p >= 0) {
            show_rows(*this, {2, 3, 4, 5, 6}, true);
        }
    }
}

void Widget::Baud_rate_list_text(int index) {
    if (index < 0 || index > 4)
        return;
    const int first = window_first(index, 3);
    QPushButton *const rows[] = {ui->Baud_rate_0, ui->Baud_rate_1, ui->Baud_rate_2};
    for (int r = 0; r < 3; ++r)
        rows[r]->setText(lang_text(lang, "Procotol Name", "baudrate", first + r));
}

void Widget::Device_addr_list_text(int index) {
    const int first = window_first(std::max(0, index), 2);
    ui->Device_addr_0->setText(QString::number(first + 1));
    ui->Device_addr_1->setText(QString::number(first + 2));
}

void Widget::Ndi_ctrl_protocol_text(int) {
    const int names[] = {6, 1, 0, 3, 7};
    for (int i = 0; i < 5 && i < ndi_ctrl_buttons.size(); ++i)
        ndi_ctrl_buttons[i]->setText(lang_text(lang, "Procotol Name", "procotol", names[i]));
}

void Widget::Ndi_video_stream_text(int) {
    for (int i = 0; i < 2 && i < ndi_stream_buttons.size(); ++i)
        ndi_stream_buttons[i]->setText(lang_text(lang, "NDI", "Video Stream", i));
}

void Widget::Output_format_text(int index) {
    const KbJson *formats = nullptr;
    if (lang.is_object() && lang.contains("Output") && lang["Output"].is_object() && lang["Output"].contains("Format"))
        formats = &lang["Output"]["Format"];
    const int n = formats && formats->is_array() ? int(formats->size()) : 0;
    if (index < 0 || index >= n)
        return;
    const int first = window_first(index, 4);
    QPushButton *const rows[] = {ui->format_0, ui->format_1, ui->format_2, ui->format_3};
    for (int r = 0; r < 4; ++r)
        rows[r]->setText(lang_text(lang, "Output", "Format", first + r));
}

void Widget::Profile_list_text(int index) {
    std::vector<QString> names;
    if (onvif_profiles.is_array())
        for (const KbJson &p : onvif_profiles)
            names.push_back(p.is_string() ? Text_elide(15, std_text(p.get<std::string>())) : QString());
    if (names.empty()) {
        ui->Profile_mode_0->setText(lang_text(lang, "Other", "None"));
        return;
    }
    if (names.size() == 1) {
        ui->Profile_mode_0->setText(names[0]);
        return;
    }
    const int first = std::min(std::max(0, index - 1), int(names.size()) - 2);
    ui->Profile_mode_0->setText(names[size_t(first)]);
    ui->Profile_mode_1->setText(names[size_t(first) + 1]);
}

void Widget::Cam_index_list_text(int index) {
    if (list_mode < 0 || list_mode > 2)
        return;
    const KbJson reply = Get_device_list(0);
    if (!reply.is_object() || reply.empty())
        return;
    const KbJson none = KbJson::array();
    const KbJson &data = reply.contains("data") && reply["data"].is_array() ? reply["data"] : none;
    // The text of element e, or nothing when it is not usable.
    auto entry = [&](int e, QString *out) {
        if (e < 0 || size_t(e) >= data.size())
            return false;
        const KbJson &d = data[size_t(e)];
        int id = 0, protocol = 0;
        if (!kb::int_at(d, "cam_id", &id) || !kb::int_at(d, "protocol_type", &protocol))
            return false;
        QString t = QString::number(id);
        if (protocol != 0 && d.contains("name") && d["name"].is_string())
            t += QLatin1Char('-') + std_text(d["name"].get<std::string>());
        *out = Text_elide(10, t);
        return true;
    };
    QPushButton *const rows[4] = {ui->Cam_index_0, ui->Cam_index_1, ui->Cam_index_2, ui->Cam_index_3};
    if (list_mode == 2) {
        // No "Auto" in this list: its window is the four entries up to the
        // focused one.
        const int from = index <= 3 ? 0 : index - 3;
        int row = 0;
        for (int e = from; e <= from + 3 && row < 4; ++e) {
            QString t;
            if (entry(e, &t))
                rows[row++]->setText(t);
        }
        return;
    }
    choice_window_fill(rows, index, lang_text(lang, "Other", "Auto"), entry);
}

void Widget::Camera_info_name_text_1to6(const QString &t1, const QString &t2, const QString &t3, const QString &t4,
                                        const QString &t5, const QString &t6) {
    Camera_info_name_text_list({t1, t2, t3, t4, t5, t6});
}

void Widget::Camera_info_name_text_1to4(const QString &t1, const QString &t2, const QString &t3,
                                        const QString &t4) {
    Camera_info_name_text_list({t1, t2, t3, t4});
}

void Widget::Camera_info_name_text_5to6(const QString &t5, const QString &t6) {
    ui->Camera_info_name_5->setText(t5);
    ui->Camera_info_name_6->setText(t6);
}

void Widget::Camera_info_name_text_list(const QStringList &texts) {
    QLabel *const names[] = {ui->Camera_info_name_1, ui->Camera_info_name_2, ui->Camera_info_name_3,
                             ui->Camera_info_name_4, ui->Camera_info_name_5, ui->Camera_info_name_6};
    for (int i = 0; i < 6 && i < texts.size(); ++i)
        names[i]->setText(texts[i]);
}

void Widget::Camera_info_text_1to6(const QString &t1, const QString &t2, const QString &t3, const QString &t4,
                                   const QString &t5, const QString &t6) {
    Camera_info_text_1to4(t1, t2, t3, t4);
    Camera_info_text_5to6(t5, t6);
}

void Widget::Camera_info_text_1to4(const QString &t1, const QString &t2, const QString &t3, const QString &t4) {
    ui->Camera_info_1->setText(t1);
    ui->Camera_info_2->setText(t2);
    ui->Camera_info_3->setText(t3);
    ui->Camera_info_4->setText(t4);
}

void Widget::Camera_info_text_5to6(const QString &t5, const QString &t6) {
    ui->Camera_info_5->setText(t5);
    ui->Camera_info_6->setText(t6);
}
