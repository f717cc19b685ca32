// The tally pages: the table of vidcore's tally list, one tally entry's
// values and the focus of its rows, and the camera choice popup with its
// window on the controlled cameras.
#include "pages.h"
#include "widget.h"

#include "style_class.h"

#include "choice_window.h"
#include "form.h"
#include "link_text.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTableWidgetItem>

#include <string>

using kb::lang_text;

namespace {

// The five integers of a tally entry; false when one is missing.
struct Tally {
    int id = 0, gpio_mode = 0, gpio_active = 0, cam_id = 0, tally_mode = 0;
};

bool tally_of(const KbJson &e, Tally *t) {
    if (!kb::has_keys(e, {"tally_id", "gpio_mode", "gpio_active", "cam_id", "tally_mode"}))
        return false;
    auto num = [&](const char *k) { return e[k].is_number_integer() ? e[k].get<int>() : 0; };
    *t = {num("tally_id"), num("gpio_mode"), num("gpio_active"), num("cam_id"), num("tally_mode")};
    return true;
}

// A value's text of its "Tally Set" array; the empty text where the
// language has none.
QString value_text(const KbJson &lang, const char *item, int v) { return lang_text(lang, "Tally Set", item, v); }

} // namespace

void Widget::Tally_set_refresh() {
    tally_all = Get_tally_all();
    if (!tally_all.is_object() || !tally_all.contains("data") || !tally_all["data"].is_object()
        || !tally_all["data"].contains("tally_list"))
        return;
    const KbJson &list = tally_all["data"]["tally_list"];
    if (!list.is_array())
        return;
    QTableWidget *t = ui->tally_list;
    if (t->columnCount() < 6)
        return;
    for (size_t i = 0; i < list.size() && int(i) < t->rowCount(); ++i) {
        Tally e;
        if (!tally_of(list[i], &e))
            continue;
        const int r = int(i);
        t->setItem(r, 1, new QTableWidgetItem("Tally" + QString::number(e.id)));
        t->setItem(r, 3, new QTableWidgetItem(value_text(lang, "gpio mode", e.gpio_mode)));
        t->setItem(r, 4, new QTableWidgetItem(value_text(lang, "gpio active", e.gpio_active)));
        t->setItem(r, 2, new QTableWidgetItem(e.cam_id == 0 ? lang_text(lang, "Other", "None")
                                                            : "Cam" + QString::number(e.cam_id)));
        t->setItem(r, 5, new QTableWidgetItem(value_text(lang, "tally mode", e.tally_mode)));
    }
}

void Widget::Tally_info_refresh() {
    Tally e;
    if (!tally_of(tally_entry, &e))
        return;
    ui->gpio_title->setText("Tally" + QString::number(e.id));
    ui->Gpio_info_1->setText(value_text(lang, "gpio mode", e.gpio_mode));
    ui->Gpio_info_2->setText(value_text(lang, "gpio active", e.gpio_active));
    ui->Gpio_info_0->setText(e.cam_id == 0 ? lang_text(lang, "Other", "None") : QString::number(e.cam_id));
    ui->Gpio_info_3->setText(value_text(lang, "tally mode", e.tally_mode));
}

void Widget::Focus_gpio_set_show(int row) {
    QFrame *f[4] = {ui->Gpio_set_frame_0, ui->Gpio_set_frame_1, ui->Gpio_set_frame_2, ui->Gpio_set_frame_3};
    static const char *const kClasses[4][4] = {
        {"frame6", "frame5", "frame5", "frame5"},
        {"frame5", "frame12", "frame5", "frame4"},
        {"frame5", "frame5", "frame12", "frame4"},
        {"frame5", "frame5", "frame5", "frame11"},
    };
    if (row >= 0 && row <= 3)
        for (int k = 0; k < 4; ++k)
            set_class(f[k], kClasses[row][k]);
    for (QFrame *x : f)
        repolish(x);
}

void Widget::Focus_tally_cam_show(int index) {
    QPushButton *b[4] = {ui->Tally_cam_index_0, ui->Tally_cam_index_1, ui->Tally_cam_index_2, ui->Tally_cam_index_3};
    if (index >= 0) {
        const int on = index >= 3 ? 3 : index;
        for (int k = 0; k < 4; ++k)
            set_class(b[k], k == on ? "pushbutton6" : "pushbutton5");
    }
    for (QPushButton *x : b)
        repolish(x);
}

// Position p of the list is camera p + 1: popup entry n shows device entry
// n - 1, and confirming stores n as the entry's camera.
void Widget::Tally_cam_list_refresh() {
    // A failed request gives no object: the popup keeps its texts.
    const KbJson reply = Get_device_list(0);
    if (!reply.is_object() || reply.empty())
        return;
    const KbJson none;
    const KbJson &data = reply.is_object() && reply.contains("data") ? reply["data"] : none;
    const int n = data.is_array() ? int(data.size()) : 0;
    auto text = [&](int pos, QString *out) {
        if (pos < 0 || pos >= n || !kb::has_keys(data[size_t(pos)], {"cam_id", "protocol_type"}))
            return false;
        const KbJson &e = data[size_t(pos)];
        QString t = e["cam_id"].is_number_integer() ? QString::number(e["cam_id"].get<long long>()) : QString();
        const bool named = e["protocol_type"] != 0 && e.contains("name");
        if (named)
            t += "-" + (e["name"].is_string() ? QString::fromStdString(e["name"].get<std::string>()) : QString());
        *out = Text_elide(10, t);
        return true;
    };
    QPushButton *const b[4] = {ui->Tally_cam_index_0, ui->Tally_cam_index_1, ui->Tally_cam_index_2, ui->Tally_cam_index_3};
    choice_window_fill(b, tally_cam_choice, lang_text(lang, "Other", "None"), text);
}
