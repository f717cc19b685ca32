// The bluetooth screen's list of paired devices: name, address and
// connection icon a row, rebuilt from the bluetooth service's list, with a
// copy of that list kept for the keys that act on the selected device.
#include "widget.h"

#include "fill_common.h"
#include "ui_widget.h"

#include <QLabel>
#include <QPixmap>
#include <QTableWidget>
#include <QTableWidgetItem>

#include <string>

namespace {

QPixmap bt_state_icon(const char *path, int side) {
    return QPixmap(QString::fromLatin1(path)).scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

void Widget::bt_pair_list_refresh() {
    TdJson reply = get_paired_device_list();
    if (!fill::holds(reply, {"data"}))
        return;
    const TdJson &data = reply["data"];
    const size_t count = fill::count_of(data);
    bt_paired_list = data;
    QTableWidget *list = ui->bt_pair_list;
    if (count == 0) {
        list->setRowCount(1);
        list->clearContents();
        list->setRowCount(1);
        list->setItem(0, 3, new QTableWidgetItem(fill::lang_text(*this, "Other", "No bt dev")));
        return;
    }
    list->setRowCount(int(count));
    const int side = 3 * unit_v;
    for (size_t i = 0; i < count; ++i) {
        const TdJson &device = data.at(i);
        if (!fill::holds(device, {"address", "Connected", "Name"}))
            continue;
        const int connected = device.at("Connected").get<int>();
        const QString name = QString::fromStdString(device.at("Name").get<std::string>());
        const QString address = QString::fromStdString(device.at("address").get<std::string>());
        auto *state = new QLabel(QString());
        state->setPixmap(bt_state_icon(":/icon/bt_connected.svg", 30));
        if (connected == 0)
            state->setPixmap(bt_state_icon(":/icon/bt_disconnect.svg", side));
        else if (connected == 1)
            state->setPixmap(bt_state_icon(":/icon/bt_connected.svg", side));
        list->setItem(int(i), 1, new QTableWidgetItem(name));
        list->setItem(int(i), 3, new QTableWidgetItem(address));
        list->setCellWidget(int(i), 5, state);
    }
}
