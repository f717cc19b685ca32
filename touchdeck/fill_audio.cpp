// The audio screens' refreshes: the settings screen (format, source, the
// input volume shown doubled, the output volume), its volume rows alone,
// and the format and source lists.
#include "widget.h"

#include "customwidgets.h"
#include "fill_common.h"
#include "roundprogressbar.h"
#include "ui_widget.h"

#include <QFrame>
#include <QLabel>
#include <QTableWidget>
#include <QTableWidgetItem>

namespace {

// The input volume row of the source in audio_source_cur: shown with the
// volume for sources 0 and 1, hidden for any other.
void input_volume_rows(Widget &w, int volume) {
    if (unsigned(w.audio_source_cur) <= 1u) {
        w.ui->Audio_set_frame_4->show();
        w.ui->Audio_slider->setValue(volume);
        w.ui->Audio_set_icon_4->setText(QString::number(2 * volume));
        w.ui->Volume_widget->animateTo(float(2 * volume));
    } else {
        w.ui->Audio_set_frame_4->hide();
    }
}

void output_volume_rows(Widget &w) {
    const int o = w.get_ao_volume();
    w.ui->Audio_slider_2->setValue(o);
    w.ui->Audio_set_icon_5->setText(QString::number(o));
}

// A centred item of `text` in row `row`, column 0; the table grows to hold
// the row.
void put_centred(QTableWidget *t, int row, const QString &text) {
    if (t->rowCount() <= row)
        t->setRowCount(row + 1);
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    t->setItem(row, 0, item);
}

} // namespace

// No reply, or an empty one, leaves what the settings would fill: the
// settings screen still refreshes the output volume, the lists still fill.
void Widget::Audio_setting_refresh() {
    TdJson a = get_audio_all();
    if (fill::holds(a, {"all"})) {
        const TdJson &all = a["all"];
        const int c = all.at("codec").at("selected_id").get<int>();
        audio_source_cur = all.at("ai_type").at("selected_id").get<int>();
        const int v = all.at("volume").get<int>();
        ui->Audio_set_icon_0->setText(fill::lang_item(*this, "Audio setting", "Audio Format", c));
        ui->Audio_set_icon_1->setText(fill::lang_item(*this, "Audio setting", "Audio source", audio_source_cur));
        input_volume_rows(*this, v);
    }
    output_volume_rows(*this);
}

void Widget::Audio_volume_refresh() {
    TdJson a = get_audio_all();
    if (fill::holds(a, {"all"})) {
        const TdJson &all = a["all"];
        audio_source_cur = all.at("ai_type").at("selected_id").get<int>();
        input_volume_rows(*this, all.at("volume").get<int>());
    }
    output_volume_rows(*this);
}

void Widget::audio_format_list_refresh() {
    TdJson a = get_audio_all();
    if (fill::holds(a, {"all"})) {
        audio_codec_cur = a["all"].at("codec").at("selected_id").get<int>();
        if (audio_codec_cur <= 0)
            focus_row[21] = audio_codec_cur;
    }
    // The one format the device offers, whatever the codec id.
    put_centred(ui->audio_format_list, 0, fill::lang_item(*this, "Audio setting", "Audio Format", 0));
}

void Widget::audio_source_list_refresh() {
    TdJson a = get_audio_all();
    if (fill::holds(a, {"all"}))
        audio_source_cur = a["all"].at("ai_type").at("selected_id").get<int>();
    const size_t n = fill::count_of(audio_sources);
    for (int j = 0; j <= 3; ++j) {
        for (size_t i = 0; i < n; ++i) {
            if (audio_sources.at(i).get<int>() != j)
                continue;
            put_centred(ui->audio_source_list, int(i), fill::lang_item(*this, "Audio setting", "Audio source", j));
            if (audio_source_cur == j)
                focus_row[22] = int(i);
        }
    }
}
