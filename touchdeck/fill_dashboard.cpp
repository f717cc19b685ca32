// The dashboard's refresh: the main stream's codec and quality, the input
// signal, the audio source, the scheduled tasks and the present storage,
// each in its value label of the info panel.
#include "widget.h"

#include "api_calls.h"
#include "fill_common.h"
#include "ui_widget.h"

#include <QLabel>
#include <QLocale>

#include <cstdint>
#include <string>

namespace {

// The input signal row: its text and, when the input tells, its class.
void dashboard_signal(Widget &w, const TdJson &reply) {
    QLabel *row = w.ui->check_info_name_2;
    QString t = fill::lang_text(w, "Video", "No signal source");
    const TdJson *data = reply.is_object() && reply.contains("data") ? &reply["data"] : nullptr;
    if (!fill::status_ok(reply) || !data || !fill::holds(*data, {"hdmi_signal", "audio_signal", "width", "height"})) {
        row->setText(t);
        return;
    }
    const TdJson *gsv = data->contains("gsv2001") ? &(*data)["gsv2001"] : nullptr;
    if (data->at("hdmi_signal").get<int>() == 1) {
        t = QString::number(data->at("width").get<int64_t>()) + "x" + QString::number(data->at("height").get<int64_t>());
        if (gsv && fill::holds(*gsv, {"width", "height", "fps", "input_exist"}) && data->contains("desc") &&
            gsv->at("input_exist").get<int>() == 1) {
            const std::string desc = data->at("desc").get<std::string>();
            const int height = gsv->at("height").get<int>();
            const int fps = gsv->at("fps").get<int>();
            if (height == 2160 && (fps == 60 || fps == 50))
                t = QString::number(height) + "->" + QString::fromStdString(desc);
        }
        w.get_cbvs_flag();
        if (w.cvbs_flag == 1)
            t += "(CVBS)";
        fill::set_class(row, "label");
    }
    if (gsv && fill::holds(*gsv, {"hdcp_enabled"}) && gsv->at("hdcp_enabled").get<int>() == 1 && w.hdcp_enabled == 0) {
        t = fill::lang_text(w, "Video", "Check HDMI Setting");
        fill::set_class(row, "label9");
    }
    row->setText(t);
}

// The present storage's row, from its record among the storage records.
void dashboard_storage(Widget &w, const TdJson &records, int present) {
    if (fill::count_of(records) == 0)
        return;
    const TdJson *record = nullptr;
    for (const TdJson &r : records) {
        if (r.at("index").get<int>() == present) {
            record = &r;
            break;
        }
    }
    if (!record || !record->contains("status"))
        return;
    QLabel *row = w.ui->check_info_name_5;
    const int s = record->at("status").get<int>();
    const int f = record->at("file_system").get<int>();
    const QLocale english(QLocale::English);
    switch (s) {
    case 0:
        row->setText(fill::lang_text(w, "Storage", "No disk detected"));
        fill::set_class(row, "label9");
        break;
    case 1:
        if (fill::holds(*record, {"usagespace", "totalspace"}))
            row->setText(english.toString(qlonglong(record->at("usagespace").get<int64_t>())) + "/" +
                         english.toString(qlonglong(record->at("totalspace").get<int64_t>())) + "MB");
        fill::set_class(row, "label");
        break;
    case 2:
        row->setText(fill::lang_text(w, "Storage", "Disk full"));
        fill::set_class(row, "label9");
        break;
    case 3:
        row->setText(fill::lang_text(w, "Storage", "Disk onlyread"));
        fill::set_class(row, "label9");
        break;
    case 4:
        row->setText(fill::lang_text(w, "Storage", "Disk Error"));
        fill::set_class(row, "label9");
        break;
    case 5:
        row->setText(fill::lang_item(w, "Storage", "storage format", f) + fill::lang_item(w, "Storage", "Format error", 1));
        fill::set_class(row, "label9");
        break;
    default:
        break;
    }
}

} // namespace

void Widget::Setting_refresh() {
    TdJson video = get_video_all();
    if (fill::empty_reply(video))
        return;
    // A number in place of the settings (no reply) is the library's error.
    TdJson all = video["all"];
    if (fill::holds(all, {"venc"})) {
        for (const TdJson &venc : all["venc"]) {
            if (venc.at("venc_chnid").get<int>() != 0)
                continue;
            const TdJson &codec = venc.at("codec");
            const int i = codec.at("selected_id").get<int>();
            // vidcore's channels carry no list of codec names: row 0 then
            // keeps its text and the other rows still refresh.
            if (!codec.contains("codec_list"))
                continue;
            const TdJson &names = codec.at("codec_list");
            ui->check_info_name_0->setText(
                QString::fromStdString(names.at(i < 0 ? names.size() : size_t(i)).get<std::string>()));
        }
    }
    // A read the poll has no answer to yet (the first round after the panel
    // opened) leaves its row as it was: a default shown for a second reads
    // as the device's value.
    int quality = 0;
    if (td_read_video_quality(*this, quality))
        ui->check_info_name_1->setText(fill::lang_item(*this, "Video setting", "Quality", quality));

    // No reply, or an empty one, to the audio settings leaves row 3 alone.
    TdJson audio = get_audio_all();
    if (fill::holds(audio, {"all"})) {
        audio_source_cur = audio["all"].at("ai_type").at("selected_id").get<int>();
        ui->check_info_name_3->setText(fill::lang_item(*this, "Audio setting", "Audio source", audio_source_cur));
    }

    get_hdcp_enable();
    TdJson input = get_input_info();
    if (fill::empty_reply(input))
        return;
    dashboard_signal(*this, input);

    int tasks = 0;
    if (td_read_schedule_count(*this, tasks))
        ui->check_info_name_4->setText(QString::number(tasks));

    const TdJson records = get_storage_status();
    const int present = get_present_storage();
    dashboard_storage(*this, records, present);
}
