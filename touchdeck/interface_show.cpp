// Key dispatch and the screen switch: every /osd notification ends in one
// run of Interface_Show on the GUI thread; a screen opens through
// Screen_switch by the id in cur_screen.
#include "widget.h"

#include "roundprogressbar.h"
#include "ui_widget.h"

#include <QCheckBox>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTime>

#include <exception>
#include <iostream>
#include <map>

Widget::KeyHandler Widget::key_handler(int code) {
    static const std::map<int, KeyHandler> table = {
        {103, &Widget::Key_up},         {108, &Widget::Key_down},       {105, &Widget::Key_left},
        {106, &Widget::Key_right},      {305, &Widget::Key_left_held},  {306, &Widget::Key_right_held},
        {353, &Widget::Key_select},     {553, &Widget::Key_select_held}, {158, &Widget::Key_back},
        {172, &Widget::Key_home},       {580, &Widget::Key_menu},       {780, &Widget::Key_menu_held},
        {593, &Widget::Key_files},      {358, &Widget::Key_info},       {393, &Widget::Key_record},
        {400, &Widget::Key_snapshot},
    };
    auto it = table.find(code);
    return it == table.end() ? nullptr : it->second;
}

void Widget::volume_gauge(int t) {
    (void)t;
    RoundProgressBar *gauge = ui->Volume_widget;
    if (cur_screen == 2 || cur_screen == 3)
        gauge->setGeometry(35 * unit_h, 30 * unit_v, 20 * unit_h, 20 * unit_v);
    else
        gauge->setGeometry(65 * unit_h, 60 * unit_v, 15 * unit_h, 20 * unit_v);
    gauge->show();
    gauge->raise();
    if (work_mode == 0) {
        gauge->setRange(0, 200);
        TdJson reply = get_audio_all();
        if (reply.is_object() && reply.contains("all")) {
            const TdJson &all = reply["all"];
            audio_source_cur = all.at("ai_type").at("selected_id").get<int>();
            gauge->animateTo(2.0f * all.at("volume").get<float>());
        }
        if ((reply.is_object() || reply.is_array()) && !reply.empty() && cur_screen == 13)
            Audio_volume_refresh();
    } else if (work_mode == 1) {
        gauge->setRange(0, 100);
        gauge->animateTo(float(get_ao_volume()));
    }
}

void Widget::Interface_Show() {
    // A key's reads go as they are, also when a refresh let it run.
    Reads direct(*this, false);
    // One waiting key a run (each notification made one run), taken before
    // anything can fail: a key whose handling fails is done with.
    int code = 0;
    const bool have_key = take_key(code);
    if (have_key)
        key_code = code;
    if (busy_state != 0) {
        // The wait overlay refuses the key pressed under it.
        key_busy = keys_waiting() ? 1 : 0;
        return;
    }
    try {
        if (cur_screen == 28) {
            const int s = bt_status;
            if (s == 6)
                ui->bt_hint_2->setText(QString::fromStdString(lang.at("BT").at("bt pair error").get<std::string>()));
            else if (s == 7)
                ui->bt_hint_2->setText(QString::fromStdString(lang.at("BT").at("bt pair timeout").get<std::string>()));
            else if (s != 4) {
                cur_screen = 27;
                Screen_switch();
            }
        }
        Focus_position_init();
        if (bt_link_state == 1)
            bt_link_state = 3;
        const int t = volume_show_time;
        bool handle_key = true;
        if (t >= 2) {
            // A key taken while the gauge is up waits for it to go (the
            // refresh gives it a run).
            if (have_key)
                untake_key(code);
            volume_gauge(t);
            handle_key = false;
        } else if (t == 1) {
            ui->Volume_widget->hide();
            volume_show_time = 0;
        }
        if (handle_key) {
            last_key_time = Time_of_day_ms();
            if (KeyHandler handler = have_key ? key_handler(code) : nullptr) {
                (this->*handler)();
                if ((code == 103 || code == 108) && cur_screen == 7) {
                    get_ScheduledTask_status();
                    Scheduled_record_list_focus(focus_row[7]);
                }
            }
        }
    } catch (const std::exception &e) {
        std::cout << "Failed to parse JSON: " << e.what() << std::endl;
    }
    key_busy = keys_waiting() ? 1 : 0;
}

namespace {

// The steps of one screen id.
using ScreenSteps = void (*)(Widget &w);

void hide_gauge(Widget &w) { w.ui->Volume_widget->hide(); }

// The usual opening of a settings or list screen: OSD state 1, hide all,
// hide the gauge, show `screen`.
void open_plain(Widget &w, QWidget *screen) {
    w.set_osd_state(1);
    w.Hide_all_screens();
    hide_gauge(w);
    screen->show();
}

const std::map<int, ScreenSteps> &screen_table() {
    static const std::map<int, ScreenSteps> table = {
        {0, [](Widget &w) {
             w.Hide_all_screens();
             w.set_osd_state(0);
         }},
        {1, [](Widget &w) { open_plain(w, w.ui->widget_stream); }},
        {2, [](Widget &w) {
             w.Hide_all_screens();
             w.ui->widget_Play->show();
         }},
        {3, [](Widget &w) {
             w.set_osd_state(0);
             w.Hide_all_screens();
             w.ui->widget_record->show();
             w.ui->Time_test->setVisible(w.record_state != 1);
             w.ui->Time_test_rec->setVisible(w.record_state == 1);
         }},
        {4, [](Widget &w) { open_plain(w, w.ui->widget_video_list); }},
        {6, [](Widget &w) { open_plain(w, w.ui->Setting_menu_widget); }},
        {7, [](Widget &w) {
             w.set_osd_state(1);
             w.get_ScheduledTask_status();
             w.Scheduled_record_list_focus(w.focus_row[7]);
             w.Hide_all_screens();
             hide_gauge(w);
             w.ui->Scheduled_record_widget->show();
         }},
        {8, [](Widget &w) {
             w.set_osd_state(1);
             w.Hide_all_screens();
             w.Scheduled_record_set_show();
             hide_gauge(w);
             w.ui->Scheduled_record_set_widget->show();
         }},
        {9, [](Widget &w) { open_plain(w, w.ui->List_widget); }},
        {10, [](Widget &w) {
             w.set_osd_state(1);
             hide_gauge(w);
             w.ui->Setting_hint_frame->show();
             w.ui->Setting_hint_frame->raise();
         }},
        {12, [](Widget &w) {
             w.set_osd_state(1);
             w.Hide_all_screens();
             w.get_cbvs_flag();
             w.Video_setting_refresh();
             w.Video_set_frame_focus(w.focus_row[12]);
             hide_gauge(w);
             w.ui->Video_setting_widget->show();
         }},
        {13, [](Widget &w) {
             w.set_osd_state(1);
             w.Hide_all_screens();
             w.Audio_setting_refresh();
             w.Audio_set_frame_focus(w.focus_row[13]);
             hide_gauge(w);
             w.ui->Audio_setting_widget->show();
         }},
        {14, [](Widget &w) {
             w.set_osd_state(1);
             w.Hide_all_screens();
             w.Storage_setting_refresh();
             w.Storage_set_frame_focus(w.focus_row[14]);
             hide_gauge(w);
             w.ui->Storage_setting_widget->show();
         }},
        {15, [](Widget &w) {
             w.set_osd_state(1);
             w.Hide_all_screens();
             w.System_setting_refresh();
             w.System_set_frame_focus(w.focus_row[15]);
             hide_gauge(w);
             w.ui->System_setting_widget->show();
         }},
        {16, [](Widget &w) { open_plain(w, w.ui->Help_widget); }},
        {17, [](Widget &w) {
             w.set_osd_state(1);
             w.get_sys_attr_info();
             // The address row: the LAN address the web service answers.
             w.get_lan_info();
             w.Hide_all_screens();
             hide_gauge(w);
             w.ui->Device_info_widget->show();
         }},
        {18, [](Widget &w) {
             w.set_osd_state(1);
             w.Hide_all_screens();
             TdJson reply = w.get_systime_info();
             if (!(reply.is_object() || reply.is_array()) || reply.empty())
                 return;
             if (reply.is_object() && reply.value("status", std::string()) == "00000")
                 w.systime = reply.at("data").at("time");
             w.System_time_refresh();
             w.System_time_focus(w.focus_col[18]);
             hide_gauge(w);
             w.ui->System_time_widget->show();
         }},
        {19, [](Widget &w) {
             w.set_osd_state(1);
             w.Time_zone_list_refresh();
             w.Hide_all_screens();
             w.Time_zone_list_select(w.focus_row[19]);
             hide_gauge(w);
             w.ui->Time_zone_widget->show();
         }},
        {20, [](Widget &w) {
             w.set_osd_state(1);
             w.Hide_all_screens();
             w.get_input_text();
             w.focus_row[20] = 0;
             w.Resolution_list_select(0);
             hide_gauge(w);
             w.ui->Resolution_widget->show();
         }},
        {21, [](Widget &w) {
             w.set_osd_state(1);
             w.audio_format_list_refresh();
             w.audio_format_list_select(w.focus_row[21]);
             hide_gauge(w);
             w.Hide_all_screens();
             w.ui->widget_audio_format->show();
         }},
        {22, [](Widget &w) {
             w.set_osd_state(1);
             w.audio_source_list_refresh();
             w.audio_source_list_select(w.focus_row[22]);
             w.Hide_all_screens();
             hide_gauge(w);
             w.ui->widget_audio_source->show();
         }},
        {23, [](Widget &w) {
             w.focus_row[23] = 0;
             w.set_osd_state(1);
             w.hdcp_edit = 0;
             w.ui->checkBox->setChecked(false);
             w.ui->Support->hide();
             w.ui->Not_support->hide();
             w.Hide_all_screens();
             hide_gauge(w);
             w.ui->HDCP_widget->show();
         }},
        {24, [](Widget &w) {
             w.set_osd_state(1);
             w.QR_info_refresh();
             w.Hide_all_screens();
             hide_gauge(w);
             w.ui->QR_info_widget->show();
         }},
        {25, [](Widget &w) {
             w.focus_row[25] = 1;
             w.set_osd_state(1);
             w.Vi_info_refresh();
             w.Vi_frame_focus(1);
             w.Hide_all_screens();
             hide_gauge(w);
             w.ui->Vi_widget->show();
         }},
        {26, [](Widget &w) {
             w.set_osd_state(1);
             w.Setting_refresh();
             if (w.panel_open || !w.panel_anim)
                 return;
             const QRect out(-w.width(), 0, 18 * w.unit_h, w.screen_h);
             const QRect in(0, 0, 18 * w.unit_h, w.screen_h);
             w.panel_anim->stop();
             w.panel_anim->setStartValue(out);
             w.panel_anim->setEndValue(in);
             w.panel_anim->start();
             w.panel_open = true;
         }},
        {27, [](Widget &w) {
             w.bt_pair_list_refresh();
             w.Hide_all_screens();
             w.bt_pair_list_focus(w.focus_row[27]);
             w.ui->widget_bt_set->show();
         }},
        {28, [](Widget &w) {
             w.Hide_all_screens();
             w.ui->Auto_pair_widget->show();
         }},
    };
    return table;
}

} // namespace

void Widget::Screen_switch() {
    auto it = screen_table().find(cur_screen);
    if (it != screen_table().end())
        it->second(*this);
}
