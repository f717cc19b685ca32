// The window's side of the vidcore link: each poll result applied (the
// keyboard settings pushed to the keypad, theme, language and display mode
// followed), the ten-second refresh, and the long jobs' replies.
#include "json_parse.h"
#include "widget.h"

#include "http_communication.h"
#include "link_text.h"
#include "pages.h"
#include "shared_icon.h"
#include "ui_widget.h"

#include <QDebug>
#include <QHeaderView>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTableWidgetItem>

#include <iostream>

using kb::has_keys;
using kb::int_at;
using kb::lang_text;

namespace {

// Logs a skipped step of the poll application once per process.
void skipped_once(const char *step) {
    // One string shared by all calls, holding the names logged so far with a semicolon after each;
    // a name found in it is not logged again.
    static std::string seen;
    if (seen.find(step) != std::string::npos)
        return;
    seen += step;
    seen += ';';
    qDebug() << "poll result: skipped" << step;
}

// The tap-sound icon for flag s in theme t; empty for other values.
QString tap_icon(int s, int t) {
    // The flag picks the row and the theme the column: flag 0 in theme 1 gives open_gray.svg. The
    // empty result tells the caller to keep the icon it has.
    if ((s != 0 && s != 1) || (t != 0 && t != 1))
        return {};
    static const char *const kIcons[2][2] = {{":/icon/open.svg", ":/icon/open_gray.svg"},
                                             {":/icon/close.svg", ":/icon/close_gray.svg"}};
    return QString::fromLatin1(kIcons[s][t]);
}

} // namespace

// Applies the document Http_com::Refresh_data builds. A key is absent when its request failed or
// was not due, so each step tests for its own key and otherwise leaves the window's state alone.
void Widget::onTimeDatarefrush(QString Msg) {
    KbJson doc;
    try {
        doc = json_parse<KbJson>(Msg.toUtf8().toStdString());
    } catch (const std::exception &) {
        skipped_once("not JSON");
    }
    // After a parse error doc is still null; as an empty object it makes every numbered step but
    // the last skip itself, and Timed_refresh still runs.
    if (!doc.is_object())
        doc = KbJson::object();

    // 1. Light colours.
    if (doc.contains("light_color") && int_at(doc["light_color"], "light_color_mode", &light_color_mode)) {
        const KbJson &lc = doc["light_color"];
        // The mode is also the index into the colour list. With a mode outside the list entry
        // stays null and holds none of the four colours.
        KbJson entry;
        if (lc.contains("light_color_list") && lc["light_color_list"].is_array() && light_color_mode >= 0
            && static_cast<size_t>(light_color_mode) < lc["light_color_list"].size())
            entry = lc["light_color_list"][static_cast<size_t>(light_color_mode)];
        int c[4];
        const bool complete = int_at(entry, "control_key", &c[0]) && int_at(entry, "Fn_key", &c[1])
                              && int_at(entry, "num_key", &c[2]) && int_at(entry, "set_key", &c[3]);
        // The colours are read into c first, so the four members change together or not at all.
        if (complete) {
            control_key_color = c[0];
            fn_key_color = c[1];
            num_key_color = c[2];
            set_key_color = c[3];
        } else {
            skipped_once("light colour entry");
        }
        // Only mode 0 has the four separate colour rows; the other modes hide them.
        const bool rows = light_color_mode == 0;
        for (QWidget *f : {static_cast<QWidget *>(ui->Display_4_frame), static_cast<QWidget *>(ui->Display_5_frame),
                           static_cast<QWidget *>(ui->Display_6_frame), static_cast<QWidget *>(ui->Display_7_frame)})
            f->setVisible(rows);
        // In mode 0 the style text waits for a complete entry, as the colour texts below do; in
        // the other modes it needs the mode alone.
        if (!rows || complete)
            ui->Display_3_icon->setText(lang_text(lang, "Display Set", "Light Style", light_color_mode));
        if (rows && complete) {
            ui->Display_4_icon->setText(lang_text(lang, "Display Set", "Light Color", control_key_color));
            ui->Display_5_icon->setText(lang_text(lang, "Display Set", "Light Color", set_key_color));
            ui->Display_6_icon->setText(lang_text(lang, "Display Set", "Light Color", num_key_color));
            ui->Display_7_icon->setText(lang_text(lang, "Display Set", "Light Color", fn_key_color));
        }
        // The first three results that carry colours send them to the keys even when nothing
        // changed; later ones update only the members and labels here. The brightness and tone
        // steps count their own first three in the same way.
        if (color_send_count < 3) {
            Key_light_refresh_all();
            ++color_send_count;
        }
    }

    // 2. Brightness.
    if (doc.contains("light_bright") && int_at(doc["light_bright"], "key_light_bright", &key_light_bright)) {
        if (bright_send_count < 3) {
            Kb_light_bright_send(key_light_bright);
            ++bright_send_count;
        }
        // One brightness step is 5 percent, so 12 shows as 60%.
        ui->Display_2_icon->setText(QString::number(key_light_bright * 5) + QStringLiteral("%"));
        if (key_light_bright == 0)
            key_light_level = 0;
    }

    // 3. Key tones.
    int tones[5];
    // The chain stops at the first tone that cannot be read, so tones is used only when all five
    // are filled.
    if (doc.contains("key_sounds") && int_at(doc["key_sounds"], "Common_key_tone", &tones[0])
        && int_at(doc["key_sounds"], "Knob_key_tone", &tones[1]) && int_at(doc["key_sounds"], "Joystick_tone", &tones[2])
        && int_at(doc["key_sounds"], "Knob_sound", &tones[3]) && int_at(doc["key_sounds"], "Prompt_tone", &tones[4])) {
        using Sender = void (Widget::*)(int);
        static const Sender kSend[4] = {&Widget::Kb_common_key_tone_send, &Widget::Kb_knob_key_tone_send,
                                        &Widget::Kb_joystick_tone_send, &Widget::Kb_knob_sound_send};
        // Decided once before the loop, so all four senders see the same answer. Afterwards only a
        // changed tone is sent: with 3 stored and 5 polled, 5 is stored and sent, and an equal
        // value sends nothing.
        const bool all = sound_send_count < 3;
        for (int i = 0; i < 4; ++i) {
            if (all || tones[i] != key_tone_volumes[i]) {
                key_tone_volumes[i] = tones[i];
                (this->*kSend[i])(tones[i]);
            }
        }
        if (all)
            ++sound_send_count;
        // The fifth tone is only stored; kSend has no sender for it.
        key_tone_volumes[4] = tones[4];
    }

    // 4. Tap sound.
    int tap = 0;
    if (doc.contains("kb_sounds") && int_at(doc["kb_sounds"], "tap_sounds_status", &tap)) {
        // This is the tone step's counter, already raised for the present result. When every
        // result carries tones, the first two send the tap sound unconditionally, and the third
        // finds 3 here and goes on to comparing and to the icon.
        if (sound_send_count < 3) {
            Kb_tap_sound_set(tap);
        } else {
            if (tap != tap_sounds_status) {
                Kb_tap_sound_set(tap);
                tap_sounds_status = tap;
            }
            const QString icon = tap_icon(tap, theme);
            if (!icon.isEmpty())
                ui->Buzz_info_In_0->setIcon(shared_icon(icon));
        }
    }

    // 5. Theme.
    int mode = 0;
    // Only a change rebuilds the look, since the poll repeats the mode every second. The wait
    // indicator comes down after ui_change has run.
    if (doc.contains("ui_channel") && int_at(doc["ui_channel"], "ui_mode", &mode) && mode != theme) {
        theme = mode;
        ui_change();
        wait_hide(*this);
    }

    // 6. Language, on every result that carries it.
    int language = 0;
    if (doc.contains("language") && int_at(doc["language"], "language_id", &language)) {
        // Language 0 is Chinese and every other number falls to English. A member missing from
        // language_kb keeps the texts in use.
        const char *member = language == 0 ? "Chinese" : "English";
        if (language_kb.is_object() && language_kb.contains(member) && language_kb[member].is_object()) {
            lang = language_kb[member];
            Language_text_refresh();
        } else {
            skipped_once("language item");
        }
    }

    // 7. Display device.
    int selected = 0;
    // The contains tests come before the brackets because on a document that is not const,
    // brackets would insert a missing key as null.
    if (doc.contains("output_info") && doc["output_info"].is_object() && doc["output_info"].contains("disp_dev")
        && int_at(doc["output_info"]["disp_dev"], "selected_id", &selected) && selected != disp_dev_selected_id) {
        disp_dev_selected_id = selected;
        Key17_light(selected);
    }

    // 8. Display mode, every time it comes.
    if (doc.contains("cur_vo") && doc["cur_vo"].is_number_integer()) {
        // Http_com stops asking for this once vo_known is set, so the signal does not follow every
        // poll.
        display_mode = doc["cur_vo"].get<int>();
        emit HDMI_LCD_change();
    }

    // 9. Control list.
    if (doc.contains("ctrl_list"))
        ctrl_list_reply = doc["ctrl_list"];

    // 10. Always.
    Timed_refresh();
}

namespace {

// The protocol of a camera entry of the control list into the window.
void take_protocol(const KbJson &e, int &protocol_type, int &ctrl_protocol_type) {
    // Protocol 7 carries its control protocol inside "ndi", while for the others the two are the
    // same: type 7 with an inner 2 gives 7 and 2, type 3 gives 3 and 3. Without "ndi" the control
    // protocol keeps its former value.
    if (!int_at(e, "protocol_type", &protocol_type))
        return;
    if (protocol_type == 7) {
        if (e.contains("ndi"))
            int_at(e["ndi"], "ctrl_protocol_type", &ctrl_protocol_type);
    } else {
        ctrl_protocol_type = protocol_type;
    }
}

} // namespace

// The first call makes the start-up sync and switches the poll on; later calls do the periodic
// work. An exception in either part ends the whole pass, the focus range included.
void Widget::Timed_refresh() {
    try {
        if (poll_started != 1) {
            // The first-start sync.
            poll_started = 1;
            http_com->start_http_status(1);
            qDebug() << "timeout http_com start";
            Get_info();
            // Cleared so that the next periodic pass emits image_data_refrush once, when
            // image_state already holds the answer fetched here.
            image_refresh_done = 0;
            image_state = Get_init_info();
            const KbJson reply = Get_ctrl_list();
            // at() throws when the reply has no "data", which leaves the sync through the catch
            // below.
            const KbJson &data = reply.at("data");
            if (data.contains("vo_mode")) {
                const int vo = data["vo_mode"].get<int>();
                if (vo == 0) {
                    if (data.contains("one_channel") && data["one_channel"].contains("protocol_type"))
                        take_protocol(data["one_channel"], protocol_type, ctrl_protocol_type);
                } else if (vo == 1) {
                    // Must be read before the loop, which looks for the channel whose device_id
                    // equals it and takes the protocol from that entry.
                    int_at(data, "ctrl_group_dev_id", &ctrl_group_dev_id);
                    for (size_t i = 0; i < 4; ++i) {
                        const KbJson &e = data.at("four_channels").at(i);
                        int id = 0;
                        if (int_at(e, "device_id", &id) && id == ctrl_group_dev_id && e.contains("protocol_type"))
                            take_protocol(e, protocol_type, ctrl_protocol_type);
                    }
                }
            }
        } else {
            // The flag is raised before the request, so the speeds are asked for once and not on
            // each pass.
            if (speed_fetched == 0) {
                speed_fetched = 1;
                const std::array<int, 4> s = Get_ctrl_speed_info();
                for (int i = 0; i < 4; ++i)
                    pt_speeds[i] = s[static_cast<size_t>(i)];
                Speed_zone_light_refresh();
            }
            if (upgrade_state == 3)
                Upgrade_file_upload(QStringLiteral("/mnt/sdcard/md5.json"), QStringLiteral("/mnt/sdcard/"));
            else if (upgrade_state == 4)
                Upgrade_file_upload(QStringLiteral("/mnt/USB1/md5.json"), QStringLiteral("/mnt/USB1/"));
            // Counting stops once the request has gone.
            if (upgrade_state != 0 && upgrade_state < 5)
                upgrade_state += 2;
            Channel_view_refresh();
            // A request waits one pass before it is carried out: 1 turns into 4 and resets on the
            // next pass, 2 turns into 5 and reboots. Both then return to 0, so neither repeats.
            switch (system_action) {
            case 1: system_action = 4; break;
            case 2: system_action = 5; break;
            case 4:
                Set_reset_info();
                system_action = 0;
                break;
            case 5:
                Set_reboot_info();
                system_action = 0;
                break;
            default: break;
            }
            if (image_refresh_done == 0) {
                image_refresh_done = 1;
                emit image_data_refrush();
            }
        }
        // Comes last, after the channel view has been refreshed, so the range is worked out from
        // the new state.
        Focus_range_update();
    } catch (const std::exception &e) {
        std::cout << "Failed to parse JSON: " << e.what() << std::endl;
    }
}

void Widget::Channel_view_refresh() {
    if (cur_page == page::kChannel1)
        Channel1_view_refresh();
    else if (cur_page == page::kChannel4)
        Channel4_view_refresh();
}

// Handles the reply of a long job, told apart by its thread_mode. The wait indicator is taken down
// before the mode is read, so a reply that does not parse or has no mode still ends the wait.
void Widget::onDataReady(QString Msg) {
    kb_guarded([&] {
        KbJson reply;
        try {
            reply = json_parse<KbJson>(Msg.toUtf8().toStdString());
        } catch (const std::exception &) {
        }
        wait_hide(*this);
        int mode = 0;
        if (!int_at(reply, "thread_mode", &mode))
            return;
        // Picks the page switch by output layout; with a display_mode other than 0 or 1 no switch
        // runs.
        auto show_page = [this] {
            if (display_mode == 0)
                Page_show_lcd();
            else if (display_mode == 1)
                Page_show_hdmi();
        };
        switch (mode) {
        case 1: {
            focus_index[cur_page] = 0;
            focus_sub[cur_page] = 0;
            int search_mode = 0;
            // Stays true unless the reply has a status, a readable search mode and the success
            // code, so a failed search shows the same row as an empty-handed one.
            bool no_devices = true;
            if (reply.contains("status") && int_at(reply, "search_mode", &search_mode)) {
                if (kb::status_is(reply, "00000")) {
                    no_devices = false;
                    if (reply.contains("data")) {
                        search_result = reply["data"];
                        Search_list_fill(search_mode);
                    }
                }
            }
            if (no_devices) {
                search_count = 0;
                QTableWidget *list = ui->Device_Search_list;
                list->setRowCount(1);
                // Widths are in units of unit_w: at 10 pixels a unit, column 2, which holds the
                // message, is 720 wide on the LCD and 320 on HDMI.
                static const int kLcd[7] = {2, 2, 72, 2, 1, 1, 0};
                static const int kHdmi[7] = {2, 2, 32, 3, 1, 1, 0};
                for (int c = 0; c < 7 && c < list->columnCount(); ++c)
                    list->setColumnWidth(c, (display_mode == 0 ? kLcd[c] : kHdmi[c]) * unit_w);
                auto *item = new QTableWidgetItem(lang_text(lang, "Devices", "No Devices"));
                item->setTextAlignment(Qt::AlignCenter);
                // The table takes ownership of an item it is given; without a third column the
                // item has no owner and is deleted here.
                if (list->columnCount() > 2)
                    list->setItem(0, 2, item);
                else
                    delete item;
                // Emptied along with the table, so no entry of an earlier search remains behind
                // the message row.
                search_result = KbJson::array();
            }
            if (display_mode == 0) {
                ui->Device_Search_list->resizeRowsToContents();
                ui->Device_Search_list->setWordWrap(true);
            }
            Focus_refresh();
            break;
        }
        case 3:
            // Acts only while the group page is still open, so a late reply does not pull the user
            // off another page. Return mode 1 leads to the device settings and 0 to the last
            // channel page; any other value shows the group page again.
            if (kb::status_is(reply, "00000") && cur_page == page::kGroups) {
                if (group_return_mode == 1 || group_return_mode == 0) {
                    focus_index[page::kGroups] = 0;
                    focus_sub[page::kGroups] = 0;
                    cur_page = group_return_mode == 1 ? page::kDevicesSet : last_channel_page;
                }
                show_page();
            }
            break;
        case 6: procotol_ndi_set_refresh(); break;
        case 7: {
            // Clears the focus of the page being left, so it has to come before cur_page changes
            // below.
            focus_index[cur_page] = 0;
            focus_sub[cur_page] = 0;
            // The list is read again after the job so that device_count matches it; a reply
            // without an array counts as 0.
            const KbJson list = Get_device_list(1);
            device_count = list.is_object() && list.contains("data") && list["data"].is_array()
                               ? static_cast<int>(list["data"].size())
                               : 0;
            device_edit_state = 0;
            cur_page = page::kDeviceManage;
            Key7_9_light(2);
            show_page();
            break;
        }
        default: break;
        }
    });
}

void Widget::onTimeDataReady() {
    try {
        // Only these control protocols take image settings. The state applied is the one
        // Timed_refresh fetched in its start-up sync.
        switch (ctrl_protocol_type) {
        case 1:
        case 2:
        case 3:
        case 7:
        case 8: Image_set_refresh(image_state, 0); break;
        default: break;
        }
    } catch (const std::exception &e) {
        std::cerr << e.what() << "\n";
    }
}

// Copies member by member and calls itself for nested objects. A null value matches no branch, so
// its key is missing from the result.
KbJson Widget::QJsonObject_to_json(const QJsonObject &obj) {
    KbJson out = KbJson::object();
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        const std::string key = it.key().toStdString();
        const QJsonValue v = it.value();
        if (v.isString()) {
            out[key] = v.toString().toStdString();
        } else if (v.isDouble()) {
            // Every number becomes a floating-point one, so 5 arrives as 5.0 and is_number_integer
            // is false for it.
            out[key] = v.toDouble();
        } else if (v.isBool()) {
            out[key] = v.toBool();
        } else if (v.isObject()) {
            out[key] = QJsonObject_to_json(v.toObject());
        } else if (v.isArray()) {
            KbJson arr = KbJson::array();
            // Only strings, numbers and booleans are carried over from an array, and positions
            // close up: "a", null, "b" becomes "a", "b".
            for (const QJsonValue e : v.toArray()) {
                if (e.isString())
                    arr.push_back(e.toString().toStdString());
                else if (e.isDouble())
                    arr.push_back(e.toDouble());
                else if (e.isBool())
                    arr.push_back(e.toBool());
            }
            out[key] = std::move(arr);
        }
    }
    return out;
}

void Widget::QJsonObject_text(const QJsonObject &obj) { (void)QJsonDocument(obj).toJson(QJsonDocument::Indented); }
