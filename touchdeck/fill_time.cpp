// The system time screen's six fields from the date and time being edited,
// and the time zone list with the device's zone selected.
#include "widget.h"

#include "fill_common.h"
#include "ui_widget.h"

#include <QLabel>
#include <QTableWidget>
#include <QTableWidgetItem>

#include <cstdint>
#include <string>

namespace {

// Shows the edited date and time in six labels, and fills the zone list while turning the device's
// zone id into a focus row. A list row is also the zone's index in the language lists, which lets
// the focus row stand for the zone.
constexpr int kZoneRows = 25;

} // namespace

void Widget::System_time_refresh() {
    // All six keys must be there, or no label changes.
    if (!fill::holds(systime, {"year", "month", "day", "hour", "minute", "second"}))
        return;
    QLabel *fields[] = {ui->year, ui->month, ui->day, ui->hour, ui->min, ui->sec};
    const char *keys[] = {"year", "month", "day", "hour", "minute", "second"};
    for (int i = 0; i < 6; ++i)
        fields[i]->setText(QString::number(systime.at(keys[i]).get<int64_t>()));
}

void Widget::Time_zone_list_refresh() {
    TdJson reply = get_systime_info();
    if (fill::empty_reply(reply))
        return;
    if (reply.at("status") == "00000") {
        const TdJson &data = reply.at("data");
        if (fill::holds(data, {"time_format"}))
            time_format = data.at("time_format").get<int>();
        const std::string zone = data.at("time_zone_id").get<std::string>();
        // A zone id that matches no entry leaves the previous focus row.
        for (int i = 0; i < kZoneRows; ++i)
            if (fill::lang_item(*this, "System setting", "Time zone value", i).toStdString() == zone)
                focus_row[19] = i;
    }
    QTableWidget *list = ui->Time_zone_list;
    // Rows must exist before their items are set. The table takes ownership of each new item and
    // deletes the one it replaces.
    if (list->rowCount() < kZoneRows)
        list->setRowCount(kZoneRows);
    for (int i = 0; i < kZoneRows; ++i) {
        auto *item = new QTableWidgetItem(fill::lang_item(*this, "System setting", "Time zone Text", i));
        item->setTextAlignment(Qt::AlignCenter);
        list->setItem(i, 0, item);
    }
}
