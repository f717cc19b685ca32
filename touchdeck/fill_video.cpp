// The video input screen's refresh (the signal, the CVBS input, the EDID
// mode) and the video settings screen's (the main stream's resolution,
// codec and quality, and the record settings of one storage).
#include "widget.h"

#include "fill_common.h"
#include "rollinglabel.h"
#include "ui_widget.h"

#include <QFrame>
#include <QLabel>

#include <cstdint>
#include <string>

namespace {

// Formats whose reported height is one field's.
bool field_height_format(const std::string &desc) {
    return desc == "2160i60" || desc == "2160i50" || desc == "1080i60" || desc == "1080i50" || desc == "1080i59.94";
}

// Anything but 1 reads OFF, so the callers test for 0 or 1 first and keep the old text otherwise.
QString video_on_off(const Widget &w, int v) { return fill::lang_text(w, "Other", v == 1 ? "ON" : "OFF"); }

} // namespace

// Builds the signal text in t by steps that can each replace it: no signal, the input size, the
// 2160 form, then no signal again for HDCP. The CVBS suffix comes last so that it survives them,
// and the label is written once at the end. An empty reply returns before any label changes.
void Widget::Vi_info_refresh() {
    QString t = fill::lang_text(*this, "Video", "No signal source");
    TdJson reply = get_input_info();
    if (fill::empty_reply(reply))
        return;
    if (fill::status_ok(reply)) {
        const TdJson data = reply.contains("data") ? reply["data"] : TdJson();
        // Points into data, so it's valid only while data lives. The contains test has to come
        // first, as operator[] on a const object can't add a missing key.
        const TdJson *gsv = data.is_object() && data.contains("gsv2001") ? &data["gsv2001"] : nullptr;
        if (fill::holds(data, {"hdmi_signal", "width", "height", "desc"})) {
            const std::string desc = data.at("desc").get<std::string>();
            if (data.at("hdmi_signal").get<int>() == 1) {
                int64_t h = data.at("height").get<int64_t>();
                // With 1080i50 and a reported 1920 by 540, the text becomes 1920x1080.
                if (field_height_format(desc))
                    h *= 2;
                t = QString::number(data.at("width").get<int64_t>()) + "x" + QString::number(h);
                if (gsv && fill::holds(*gsv, {"width", "height", "fps", "input_exist"}) &&
                    gsv->at("input_exist").get<int>() == 1) {
                    const int gh = gsv->at("height").get<int>();
                    const int fps = gsv->at("fps").get<int>();
                    // An input of 2160 lines at 50 or 60 shows its height and the reported format,
                    // such as 2160->1080p60.
                    if (gh == 2160 && (fps == 60 || fps == 50))
                        t = QString::number(gh) + "->" + QString::fromStdString(desc);
                }
            }
        }
        get_hdcp_enable();
        // Must follow the size text, since it replaces that text when the input has HDCP on and
        // hdcp_enabled is 0.
        if (gsv && fill::holds(*gsv, {"hdcp_enabled"}) && gsv->at("hdcp_enabled").get<int>() == 1 && hdcp_enabled == 0)
            t = fill::lang_text(*this, "Video", "No signal source");
        if (gsv && fill::holds(*gsv, {"edid_mode"})) {
            // The list has two modes: above 1 counts as 1, below 0 as 0.
            const int mode = gsv->at("edid_mode").get<int>();
            edid_mode = mode > 1 ? 1 : (mode < 0 ? 0 : mode);
            ui->Vi_icon_2->setText(fill::lang_item(*this, "Vi Input", "Edid_mode", edid_mode));
        }
    }
    get_cbvs_flag();
    if (cvbs_flag == 1) {
        ui->Vi_icon_1->setText(fill::lang_text(*this, "Other", "ON"));
        t += "(CVBS)";
    } else if (cvbs_flag == 0) {
        ui->Vi_icon_1->setText(fill::lang_text(*this, "Other", "OFF"));
    }
    ui->Vi_icon_0->setText(t);
}

// Fills the stream rows first, then the record rows for video_task_storage. The task list is
// fetched up front because the record part reads it at the end. An empty video reply leaves the
// rows as they were.
void Widget::Video_setting_refresh() {
    get_task_list();
    TdJson video = get_video_all();
    if (fill::empty_reply(video))
        return;
    // A number in place of the settings (no reply) is the library's error.
    TdJson all = video["all"];
    if (fill::holds(all, {"venc"})) {
        for (const TdJson &venc : all["venc"]) {
            // Only channel 0 is shown; other encoders are passed over.
            if (venc.at("venc_chnid").get<int>() != 0)
                continue;
            const int c = venc.at("codec").at("selected_id").get<int>();
            const int64_t width = venc.at("width").get<int64_t>();
            const int64_t height = venc.at("height").get<int64_t>();
            const int m = venc.at("mode").get<int>();
            // Mode 0 shows the size, mode 1 reads Auto, and another mode keeps the old text.
            if (m == 0)
                ui->Video_set_icon_0->setText(QString::number(width) + "x" + QString::number(height));
            else if (m == 1)
                ui->Video_set_icon_0->setText(fill::lang_text(*this, "Video", "Auto"));
            ui->Video_set_icon_1->setText(fill::lang_item(*this, "Video setting", "Codec list", c));
        }
    }
    ui->Video_set_icon_2->setText(fill::lang_item(*this, "Video setting", "Quality", get_video_quality()));

    QFrame *rows[] = {ui->Video_set_frame_3, ui->Video_set_frame_4, ui->Video_set_frame_5,
                      ui->Video_set_frame_6, ui->Video_set_frame_7, ui->Video_set_frame_8};
    if (video_task_storage == -1) {
        for (QFrame *f : rows)
            f->hide();
        return;
    }
    // All six are shown again first, since an earlier pass may have hidden them; the split type
    // below may then hide the last two.
    for (QFrame *f : rows)
        f->show();
    ui->Video_set_icon_3->setText(
        fill::lang_item(*this, "Video setting", "Storage list", video_task_storage == 3 ? 2 : video_task_storage));

    if (task_list.is_null())
        return;
    for (const TdJson &task : task_list) {
        if (task.at("storage_id").get<int>() != video_task_storage)
            continue;
        const int f = task.at("record_format").get<int>();
        const int r = task.at("record_mode").get<int>();
        const int l = task.at("record_loop_mode").get<int>();
        const int t = task.at("limit_type").get<int>();
        const int z = task.at("size_limit").get<int>();
        const int d = task.at("time_limit").get<int>();
        // Kept for Focus_position_init, which allows rows up to 8 for types 0 and 1 and up to 6
        // otherwise, matching the frames hidden below for type 2.
        split_type = t;
        ui->Video_set_info_7->setText(fill::lang_item(*this, "Video setting", "File Split Type", t));
        ui->Video_set_icon_4->setText(fill::lang_item(*this, "Video setting", "record format", f));
        if (r == 0 || r == 1)
            ui->Video_set_icon_5->setText(video_on_off(*this, r));
        if (l == 0 || l == 1)
            ui->Video_set_icon_8->setText(video_on_off(*this, l));
        ui->Video_set_icon_6->setText(fill::lang_item(*this, "Video setting", "File Split Type", t));
        // The split type picks both the limit and its list: type 0 uses size_limit as an index
        // into Size Split, type 1 uses time_limit in Time Split. Type 2 shows neither and hides
        // rows 7 and 8.
        if (t == 0) {
            ui->Video_set_frame_7->show();
            ui->Video_set_icon_7->setText(fill::lang_item(*this, "Video setting", "Size Split", z));
        } else if (t == 1) {
            ui->Video_set_frame_7->show();
            ui->Video_set_icon_7->setText(fill::lang_item(*this, "Video setting", "Time Split", d));
        } else if (t == 2) {
            ui->Video_set_frame_7->hide();
            ui->Video_set_frame_8->hide();
        }
    }
}
