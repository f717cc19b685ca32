// The output page: its focus and its two popups' focus, its value labels
// read from vidcore, and the refresh after the output layout or an output
// setting changed.
#include "link_text.h"
#include "pages.h"
#include "ui_widget.h"
#include "widget.h"

#include "style_class.h"

#include <QLabel>
#include <QPushButton>

#include <cstring>

void Widget::Focus_output_set_show(int row) {
    const int type = disp_dev_popup;
    const int format = output_format_popup;
    if (type == 1) {
        for (int i = 0; i < output_type_buttons.size(); ++i) {
            QPushButton *b = output_type_buttons[i];
            set_class(b, i == disp_dev_choice ? "pushbutton6" : "pushbutton5");
            repolish(b);
            b->setText(kb::lang_text(lang, "Output", "type", i));
        }
        return;
    }
    if (type != 0)
        return;
    if (format == 0) {
        if (row == 0 || row == 1) {
            set_class(ui->Output_setting_info_frame_0, row == 0 ? "frame6" : "frame5");
            set_class(ui->Output_setting_info_frame_1, row == 1 ? "frame6" : "frame5");
        }
        repolish(ui->Output_setting_info_frame_0);
        repolish(ui->Output_setting_info_frame_1);
    } else if (format == 1) {
        Output_format_text(output_format_index);
        QPushButton *const buttons[] = {ui->format_0, ui->format_1, ui->format_2, ui->format_3};
        const int i = output_format_index;
        if (i >= 0 && i <= 3)
            for (int k = 0; k < 4; ++k)
                set_class(buttons[k], k == i ? "pushbutton6" : "pushbutton5");
        for (QPushButton *b : buttons)
            repolish(b);
    }
}

void Widget::Output_format_refresh() {
    const KbJson reply = Get_output_info();
    if (!reply.is_object() || !reply.contains("data") || !reply["data"].is_object())
        return;
    const KbJson &data = reply["data"];
    if (data.contains("format") && data["format"].is_string())
        ui->output_set_icon_1->setText(QString::fromStdString(data["format"].get<std::string>()));
    int v = 0;
    if (data.contains("disp_dev") && kb::int_at(data["disp_dev"], "selected_id", &v))
        ui->output_set_icon_0->setText(kb::lang_text(lang, "Output", "type", v == 3 ? 2 : v));
}

void Widget::Output_refrush() {
    ui_change();
    Output_format_refresh();
    // The list shown: the page table's output_relist column.
    const PageRow &r = page_row(cur_page);
    if (r.id == cur_page && r.output_relist)
        r.output_relist(*this);
}
