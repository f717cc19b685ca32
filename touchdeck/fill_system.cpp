// The system settings screen: the refresh of its fourteen rows (output
// resolution, loop-out, language, time format and mode, date and time,
// time zone, daylight saving, fan, bluetooth remote), the stacking of the
// optional rows, and the row highlight with its key hints.
#include "widget.h"

#include "fill_common.h"
#include "formtexts.h"
#include "rollinglabel.h"
#include "ui_widget.h"

#include <QFrame>
#include <QLabel>

#include <array>
#include <map>
#include <string>

namespace {

// Fills the system settings rows from several device queries, then decides which optional rows
// show and closes the gaps they leave. The refresh asks for output, language, time and hardware in
// turn; the time and hardware helpers store flags in the Widget, and the layout step reads them,
// so it must come last. Optional values that a reply lacks keep their earlier text or flag.
// Highlighting is separate: it sets a class on each frame, then has the styles applied again.
constexpr int kSystemRows = 14;
constexpr int kTimeZones = 25;

// The array index is the row number, which the layout loop and the highlight both rely on, so the
// order must hold.
std::array<QFrame *, kSystemRows> system_frames(Ui_Widget *ui) {
    return {ui->System_set_frame_0,  ui->System_set_frame_1,  ui->System_set_frame_2,  ui->System_set_frame_3,
            ui->System_set_frame_4,  ui->System_set_frame_5,  ui->System_set_frame_6,  ui->System_set_frame_7,
            ui->System_set_frame_8,  ui->System_set_frame_9,  ui->System_set_frame_10, ui->System_set_frame_11,
            ui->System_set_frame_12, ui->System_set_frame_13};
}

// Row 0 by the output format, for the formats that name a resolution.
const char *output_resolution(const std::string &format) {
    static const std::map<std::string, const char *> table = {
        {"2160p30", "3840x2160"}, {"2160p25", "3840x2160"}, {"2160p24", "3840x2160"}, {"1080p60", "1920x1080"},
        {"1080p50", "1920x1080"}, {"1080i50", "1920x1080"}, {"1080p30", "1920x1080"}, {"1080p25", "1920x1080"},
        {"1080p24", "1920x1080"}, {"720p60", "1280x720"},   {"720p50", "1280x720"},
    };
    // A format outside the table gives nullptr, and output_row then leaves the label alone.
    auto it = table.find(format);
    return it == table.end() ? nullptr : it->second;
}

void output_row(Widget &w) {
    TdJson out = w.get_output_info();
    if (!fill::status_ok(out))
        return;
    const TdJson data = out.contains("data") ? out["data"] : TdJson();
    // Mode 1 reads Auto and any other nonzero mode keeps the old text. Only mode 0 or a missing
    // mode goes on to the format, where 1080i50 shows 1920x1080.
    if (fill::holds(data, {"mode"}) && data.at("mode").get<int>() != 0) {
        if (data.at("mode").get<int>() == 1)
            w.ui->System_set_icon_0->setText(fill::lang_text(w, "Video", "Auto"));
        return;
    }
    if (fill::holds(data, {"format"})) {
        if (const char *res = output_resolution(data.at("format").get<std::string>()))
            w.ui->System_set_icon_0->setText(QString::fromLatin1(res));
    }
}

// Rows 3 to 7 from a time reply of status "00000".
void time_rows(Widget &w, const TdJson &data) {
    if (fill::holds(data, {"time_format"}))
        w.time_format = data.at("time_format").get<int>();
    const TdJson &time = data.at("time");
    w.ui->System_set_icon_3->setText(Time_text_format(w.time_format, time));
    if (fill::holds(data, {"setting_mode_id"})) {
        w.time_setting_mode = data.at("setting_mode_id").get<int>();
        w.ui->System_set_icon_4->setText(fill::lang_item(w, "System setting", "Time mode", w.time_setting_mode));
    }
    // This row uses format 3 where row 3 uses 2; other formats are shared.
    w.ui->System_set_icon_5->setText(Time_text_format(w.time_format == 2 ? 3 : w.time_format, time));
    const std::string zone = data.at("time_zone_id").get<std::string>();
    for (int i = 0; i < kTimeZones; ++i) {
        // The value, text and supports_dst lists share one index, so a match picks the zone's name
        // and its daylight saving flag together. No match keeps both as they were.
        if (fill::lang_item(w, "System setting", "Time zone value", i).toStdString() != zone)
            continue;
        w.ui->System_set_icon_6->setText(fill::lang_item(w, "System setting", "Time zone Text", i));
        w.tz_supports_dst = fill::lang_item(w, "System setting", "supports_dst", i) == "true" ? 1 : 0;
    }
    if (fill::holds(data, {"enable_dst"})) {
        const int dst = data.at("enable_dst").get<int>();
        if (dst == 1)
            w.ui->System_set_icon_7->setText(fill::lang_text(w, "Other", "ON"));
        else if (dst == 0)
            w.ui->System_set_icon_7->setText(fill::lang_text(w, "Other", "OFF"));
    }
}

// The optional rows' flags from the hardware description's functions.
void hardware_flags(Widget &w) {
    TdJson hw = w.get_hardware_version();
    if (!fill::holds(hw, {"data"}) || !fill::holds(hw["data"], {"functions"}))
        return;
    const TdJson &functions = hw["data"]["functions"];
    if (!functions.is_object())
        return;
    // A function the description doesn't name keeps its flag from before.
    if (functions.contains("remote_switch"))
        w.remote_switch = functions.at("remote_switch").get<bool>() ? 1 : 0;
    if (functions.contains("fan_type_14k_switch"))
        w.fan_switch = functions.at("fan_type_14k_switch").get<bool>() ? 1 : 0;
}

} // namespace

void Widget::System_setting_refresh() {
    output_row(*this);
    if (loop_out_switch == 1)
        ui->System_set_icon_1->setText(fill::lang_text(*this, "Other", "ON"));
    else if (loop_out_switch == 0)
        ui->System_set_icon_1->setText(fill::lang_text(*this, "Other", "OFF"));

    get_sys_language_info();
    ui->System_set_icon_2->setText(fill::lang_item(*this, "System setting", "Language list", language_id));

    TdJson reply = get_systime_info();
    // An empty reply ends the refresh here, with the optional rows left as last laid out; a reply
    // of another status only skips the time rows.
    if (fill::empty_reply(reply))
        return;
    if (reply.at("status") == "00000")
        time_rows(*this, reply.at("data"));

    hardware_flags(*this);

    const std::array<QFrame *, kSystemRows> frames = system_frames(ui);
    // Daylight saving is offered only in time mode 2 and for a zone that supports it; time_rows
    // may have just changed both values.
    const bool dst_row = time_setting_mode == 2 && tz_supports_dst == 1;
    bool shown[kSystemRows];
    for (int k = 0; k < kSystemRows; ++k)
        shown[k] = true;
    shown[7] = dst_row;
    shown[8] = fan_switch == 1;
    shown[9] = remote_switch == 1;
    for (int k = 7; k <= 9; ++k)
        frames[size_t(k)]->setVisible(shown[k]);
    // Row 8 starts at 35 units when row 7 is hidden, else one row height (4) lower. With the fan
    // shown but no daylight saving or remote, row 8 sits at 35, row 10 at 39 and row 13 at 51.
    int y = dst_row ? 39 : 35;
    for (int k = 8; k < kSystemRows; ++k) {
        if (!shown[k])
            continue;
        frames[size_t(k)]->setGeometry(0, y * unit_v, 27 * unit_h, 4 * unit_v);
        y += 4;
    }
    if (shown[8])
        ui->System_set_icon_8->setText(fill::lang_item(*this, "System setting", "fan mode", get_fan_mode()));
}

void Widget::System_set_frame_focus(int row) {
    const std::array<QFrame *, kSystemRows> frames = system_frames(ui);
    if (row >= 0 && row < kSystemRows) {
        for (int k = 0; k < kSystemRows; ++k)
            frames[size_t(k)]->setProperty("class", QString::fromLatin1(k == row ? "frame4" : "frame1"));
        const char *first = "Hint_0";
        const char *second = "Hint_1";
        // Rows 0, 5 and 6 take Hint_2, rows 1 to 4, 7 and 8 take Hint_5, and rows 9 to 13 keep the
        // initial pair.
        if (row == 0 || row == 5 || row == 6) {
            first = "Hint_2";
            second = "Hint_8";
        } else if (row <= 8) {
            first = "Hint_5";
            second = "Hint_8";
        }
        ui->System_set_hint_0->setText(fill::hint_text(*this, first));
        ui->System_set_hint_1->setText(fill::hint_text(*this, second));
    }
    for (QFrame *f : frames)
        fill::repolish(f);
}
