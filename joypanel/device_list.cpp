// The device-management table drawn from vidcore's list of controlled
// cameras, and the discovery page's table of found cameras.
#include "device_list.h"

#include "form.h"
#include "link_text.h"

#include <QLabel>
#include <QPixmap>
#include <QTableWidget>
#include <QTableWidgetItem>

#include <string>

using kb::lang_text;

namespace {

// The value at the path of keys inside obj, or nullptr when a step is
// missing or not an object.
const KbJson *at(const KbJson &obj, std::initializer_list<const char *> path) {
    const KbJson *v = &obj;
    for (const char *k : path) {
        if (!v->is_object() || !v->contains(k))
            return nullptr;
        v = &(*v)[k];
    }
    return v;
}

QString text_of(const KbJson *v) {
    if (!v)
        return {};
    if (v->is_string())
        return QString::fromStdString(v->get<std::string>());
    if (v->is_number_integer())
        return QString::number(v->get<long long>());
    return {};
}

int int_of(const KbJson *v, int fallback) {
    return v && v->is_number_integer() ? static_cast<int>(v->get<long long>()) : fallback;
}

// "CAM<id>" and, for a camera in groups, its group ids joined by "," in
// brackets (cut before the last "," of its first 8 characters with "...").
QString id_text(const KbJson &d, bool lcd) {
    QString t = "CAM" + text_of(at(d, {"cam_id"}));
    const KbJson *groups = at(d, {"other_info", "group"});
    if (!groups)
        return t;
    QStringList ids;
    if (groups->is_array())
        for (const KbJson &g : *groups)
            ids << text_of(at(g, {"group_id"}));
    QString g = ids.join(",");
    if (g.size() > 8) {
        QString piece = g.left(8);
        const int comma = piece.lastIndexOf(',');
        if (comma >= 0)
            piece = piece.left(comma);
        g = piece + "...";
    }
    return t + (lcd ? "\n(" : "(") + g + ")";
}

// The name, with the protocol's own name after a "-" when it has one.
QString name_with(const KbJson &d, const KbJson *own) {
    QString n = text_of(at(d, {"name"}));
    const QString o = text_of(own);
    return o.isEmpty() ? n : n + "-" + o;
}

// The texts of columns 4, 6 and 8 of a record; false when its protocol is
// unknown or a key it needs is missing.
bool row_texts(const KbJson &d, const KbJson &lang, QString *name, QString *addr, QString *proto) {
    const int type = int_of(at(d, {"protocol_type"}), 0);
    auto has = [&](std::initializer_list<std::initializer_list<const char *>> paths) {
        for (auto p : paths)
            if (!at(d, p))
                return false;
        return true;
    };
    auto serial = [&](const char *sub) {
        *name = text_of(at(d, {"name"}));
        *addr = text_of(at(d, {sub, "device_addr"})) + "-"
                + lang_text(lang, "Procotol Name", "baudrate", int_of(at(d, {sub, "baudrate_id"}), -1));
    };
    switch (type) {
    case 1: {
        if (!has({{"cam_id"}, {"visca", "ip_addr"}, {"visca", "port"}, {"name"}, {"visca", "transport_protocol"}}))
            return false;
        *name = text_of(at(d, {"name"}));
        *addr = text_of(at(d, {"visca", "ip_addr"})) + ":" + text_of(at(d, {"visca", "port"}));
        const int tp = int_of(at(d, {"visca", "transport_protocol"}), -1);
        *proto = tp == 1 ? lang_text(lang, "Procotol Name", "procotol", 0)
                 : tp == 0 ? lang_text(lang, "Procotol Name", "procotol", 1)
                           : QString();
        return true;
    }
    case 2:
        if (!has({{"cam_id"}, {"onvif", "ip_addr"}, {"onvif", "name"}, {"name"}}))
            return false;
        *name = name_with(d, at(d, {"onvif", "name"}));
        *addr = text_of(at(d, {"onvif", "ip_addr"}));
        *proto = lang_text(lang, "Procotol Name", "procotol", 2);
        return true;
    case 3:
        if (!has({{"cam_id"}, {"name"}, {"visca", "baudrate_id"}, {"visca", "device_addr"}}))
            return false;
        serial("visca");
        *proto = lang_text(lang, "Procotol Name", "procotol", 3);
        return true;
    case 4:
    case 5: {
        const char *sub = type == 4 ? "pelco_d" : "pelco_p";
        if (!has({{"cam_id"}, {sub, "baudrate_id"}, {sub, "device_addr"}, {"name"}}))
            return false;
        serial(sub);
        *proto = lang_text(lang, "Procotol Name", "procotol", type);
        return true;
    }
    case 7:
        if (!has({{"cam_id"}, {"ndi", "name"}, {"ndi", "url"}, {"name"}}))
            return false;
        *name = name_with(d, at(d, {"ndi", "name"}));
        *addr = text_of(at(d, {"ndi", "url"}));
        *proto = lang_text(lang, "Procotol Name", "procotol", 6);
        return true;
    case 8:
        if (!has({{"cam_id"}, {"name"}, {"visca", "name"}, {"visca", "ip_addr"}}))
            return false;
        *name = name_with(d, at(d, {"visca", "name"}));
        *addr = text_of(at(d, {"visca", "ip_addr"}));
        *proto = lang_text(lang, "Procotol Name", "procotol", 7);
        return true;
    default:
        return false;
    }
}

void set_text(QTableWidget *t, int row, int col, const QString &text) {
    if (col < t->columnCount())
        t->setItem(row, col, new QTableWidgetItem(text));
}

} // namespace

// The device-management table drawn anew from a get type 1 reply, and the
// list kept by row.
void kb::device_table_draw(Widget &w, const KbJson &reply) {
    QTableWidget *t = w.ui->Device_maneger_list;
    w.Table_cell_labels_clear();
    const KbJson *data = at(reply, {"data"});
    const bool ok = reply.is_object() && reply.value("status", KbJson()) == "00000" && data && data->is_array()
                    && !data->empty();
    if (!ok) {
        t->setRowCount(0);
        w.device_list = KbJson::array();
        return;
    }
    w.device_list = *data;
    const int n = static_cast<int>(w.device_list.size());
    t->setRowCount(0);
    t->setRowCount(n);
    const bool lcd = w.display_mode == 0;
    const int side = lcd ? 3 * w.unit_h : w.unit_h;
    static const QPixmap online(":/icon/online.svg"), offline(":/icon/offline.svg");
    const QPixmap on = online.scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QPixmap off = offline.scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // The cells are filled with the model quiet and the view told once at
    // the end: one change per cell made the view work out each cell's place
    // anew.
    QAbstractItemModel *model = t->model();
    const bool was_blocked = model->blockSignals(true);
    for (int r = 0; r < n; ++r) {
        const KbJson &d = w.device_list[static_cast<size_t>(r)];
        if (!at(d, {"protocol_type"}))
            continue;
        // Made in the viewport the cell puts it in: its style is worked out
        // once, not again when the cell takes it.
        auto *icon = new QLabel(t->viewport());
        const int status = int_of(at(d, {"online_status"}), 0);
        if (status == 0)
            icon->setPixmap(on);
        else if (status == 1)
            icon->setPixmap(off);
        QString name, addr, proto;
        if (row_texts(d, w.lang, &name, &addr, &proto)) {
            set_text(t, r, 2, id_text(d, lcd));
            set_text(t, r, 4, name);
            set_text(t, r, 6, addr);
            set_text(t, r, 8, proto);
        }
        if (t->columnCount() > 9)
            t->setCellWidget(r, 9, icon);
        else
            delete icon;
    }
    for (int r = 0; r < n; ++r) {
        auto *box = new QTableWidgetItem;
        box->setCheckState(Qt::Unchecked);
        if (t->columnCount() > 1)
            t->setItem(r, 1, box);
        else
            delete box;
    }
    model->blockSignals(was_blocked);
    if (n > 0 && t->columnCount() > 0)
        emit model->dataChanged(model->index(0, 0), model->index(n - 1, t->columnCount() - 1));
}

bool kb::device_list_answered(const KbJson &reply) {
    const KbJson *data = at(reply, {"data"});
    return reply.is_object() && reply.value("status", KbJson()) == "00000" && data && data->is_array();
}

// The request and its reply; with get type 1 the device-management table is
// drawn anew from it, when vidcore answered with its list: a vidcore that
// does not answer (or the web service's word that it cannot reach it)
// leaves the cameras shown as they were, not an empty list.
KbJson Widget::Get_device_list(int get_type) {
    char path[128] = "/ctrl_list?option=getinfo";
    KbJson reply = Http_post(path, {{"group", "device_list"}, {"opt", "get_device_list"}, {"data", {{"get_type", get_type}}}});
    if (kb::empty_reply(reply))
        return 0;
    if (get_type == 1 && kb::device_list_answered(reply))
        kb::device_table_draw(*this, reply);
    if (display_mode == 0) {
        ui->Device_maneger_list->resizeRowsToContents();
        ui->Device_maneger_list->setWordWrap(true);
    }
    return reply;
}

bool Widget::Device_list_read() {
    const KbJson reply = Get_device_list(1);
    if (!kb::device_list_answered(reply)) {
        No_answer_hint();
        return false;
    }
    device_count = static_cast<int>(reply["data"].size());
    return true;
}

void Widget::No_answer_hint() {
    ui->Hint->setText(lang_text(lang, "Other", "no answer"));
    hint_id = 13;
    Hint_text_show();
}

// The icon labels of the device-management table, out of their cells and
// deleted later.
void Widget::Table_cell_labels_clear() {
    QTableWidget *t = ui->Device_maneger_list;
    for (int r = 0; r < t->rowCount(); ++r)
        for (int c = 0; c < t->columnCount(); ++c)
            if (auto *label = qobject_cast<QLabel *>(t->cellWidget(r, c))) {
                t->removeCellWidget(r, c);
                label->deleteLater();
            }
}

// The discovery page's rows from the last search result, in the columns of
// the search mode and layout.
void Widget::Search_list_fill(int search_mode) {
    QTableWidget *t = ui->Device_Search_list;
    const bool lcd = display_mode == 0;
    auto widths = [&](const int *w, int n) {
        for (int c = 0; c < n && c < t->columnCount(); ++c)
            t->setColumnWidth(c, w[c] * unit_w);
    };
    const bool list = search_result.is_array();
    search_count = list ? static_cast<int>(search_result.size()) : 0;
    if (search_count == 0) {
        static const int kLcd[7] = {2, 2, 72, 2, 1, 1, 0}, kHdmi[7] = {2, 2, 32, 3, 1, 5, 0};
        t->setRowCount(1);
        widths(lcd ? kLcd : kHdmi, 7);
        auto *item = new QTableWidgetItem(lang_text(lang, "Devices", "No Devices"));
        item->setTextAlignment(Qt::AlignCenter);
        if (t->columnCount() > 2)
            t->setItem(0, 2, item);
        else
            delete item;
        return;
    }
    t->setRowCount(search_count);
    static const int k7[2][10] = {{2, 5, 3, 28, 2, 26, 2, 10, 1, 1}, {1, 3, 2, 15, 1, 11, 1, 5, 1, 1}};
    static const int k2[2][10] = {{2, 5, 3, 28, 2, 19, 2, 9, 0, 10}, {1, 3, 2, 13, 1, 9, 1, 5, 0, 5}};
    static const int k8[2][10] = {{2, 5, 3, 28, 2, 26, 2, 10, 0, 2}, {1, 3, 2, 15, 1, 11, 1, 5, 0, 2}};
    const int l = lcd ? 0 : 1;
    if (search_mode == 7)
        widths(k7[l], 10);
    else if (search_mode == 2)
        widths(k2[l], 10);
    else if (search_mode == 8)
        widths(k8[l], 10);
    for (int r = 0; r < search_count; ++r) {
        const KbJson &e = search_result[static_cast<size_t>(r)];
        const KbJson *cam = at(e, {"dev_list_cam_id"});
        const QString cam_text = cam ? "Cam" + text_of(cam) : QString("-");
        auto have = [&](std::initializer_list<const char *> keys) { return kb::has_keys(e, keys); };
        if (search_mode == 7) {
            if (have({"name", "url", "index"})) {
                set_text(t, r, 1, text_of(at(e, {"index"})));
                set_text(t, r, 3, text_of(at(e, {"name"})));
                set_text(t, r, 5, text_of(at(e, {"url"})));
            }
            set_text(t, r, 7, cam_text);
            if (!cam)
                set_text(t, r, 9, QString());
        } else if (search_mode == 2) {
            if (have({"name", "ip_addr", "port", "index"})) {
                set_text(t, r, 1, text_of(at(e, {"index"})));
                set_text(t, r, 3, text_of(at(e, {"name"})));
                set_text(t, r, 5, text_of(at(e, {"ip_addr"})));
                set_text(t, r, 7, text_of(at(e, {"port"})));
            }
            set_text(t, r, 9, cam_text);
        } else if (search_mode == 8) {
            if (have({"name", "ip_addr", "index"})) {
                set_text(t, r, 1, text_of(at(e, {"index"})));
                set_text(t, r, 3, text_of(at(e, {"name"})));
                set_text(t, r, 5, text_of(at(e, {"ip_addr"})));
            }
            set_text(t, r, 7, cam_text);
            if (!cam)
                set_text(t, r, 8, QString());
        }
    }
    for (int r = 0; r < search_count; ++r) {
        auto *box = new QTableWidgetItem;
        box->setCheckState(Qt::Unchecked);
        if (t->columnCount() > 2)
            t->setItem(r, 2, box);
        else
            delete box;
    }
}
