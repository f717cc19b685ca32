// The setting knob (knob 4's turn) page by page, and the settings pages'
// enter actions it shares with the rocker's right: the zoom speed on the
// channel views, the edit buttons of the lists, the network, system,
// display, sound, output, tally, NDI, RTSP and ONVIF rows, and the theme's
// "please wait", which lasts only while vidcore switches and never longer
// than its bound.
#include "link_text.h"
#include "pages.h"
#include "shared_icon.h"
#include "thread.h"
#include "ui_widget.h"
#include "widget.h"

#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

namespace {

constexpr int kUp = 1;
constexpr int kDown = 2;

// The longest the theme's "please wait" holds the keypad.
constexpr int kThemeWaitMs = 5000;

int &row_of(Widget &w) { return w.focus_index[w.cur_page >= 0 && w.cur_page < page::kSlots ? w.cur_page : 0]; }

void limit_tone(Widget &w) { w.Kb_prompt_tone_play(w.key_tone_volumes[4]); }

int flipped(int v) { return v == 0 ? 1 : v == 1 ? 0 : v; }

// The rocker's left takes a value other than 0 and 1 for 1: it asks for 0.
int flipped_or_off(int v) { return v == 0 ? 1 : 0; }

int wrap(int v, int step, int max) {
    v += step;
    return v < 0 ? max : v > max ? 0 : v;
}

// A choice of 0..max one step on: up steps within the range and wraps max
// to 0, down wraps 0 to max; a value above the range only steps down, one
// below it stays (it is sent as it is).
int cycle(int v, int step, int max) {
    if (step > 0)
        return v >= 0 && v < max ? v + 1 : v == max ? 0 : v;
    return v > 0 ? v - 1 : v == 0 ? max : v;
}

int clamp(int v, int step, int lo, int hi) {
    v += step;
    return v < lo ? lo : v > hi ? hi : v;
}

// Opens the text input for `target`, starting with the focused row's value.
void open_input(Widget &w, int target) {
    w.input_target = target;
    w.Input_hint_text(row_of(w));
    w.Input_value_load(row_of(w));
    w.cur_page = page::kTextInput;
    w.Num_key_light(11);
    w.Page_show();
}

// The zoom speed (pt_speeds[2]) on the channel views.
void zoom_step(Widget &w, int dir) {
    int &z = w.pt_speeds[2];
    if (dir == kDown)
        z = z > 1 ? z - 1 : (z == 1 ? (limit_tone(w), 1) : 1);
    else
        z = z <= 9 ? z + 1 : (z == 10 ? (limit_tone(w), 10) : 10);
    w.Func_hint_show(9, z);
    w.speed_timer->start();
}

void sub_step(Widget &w, int dir) {
    int &s = w.focus_sub[w.cur_page];
    s = wrap(s, dir == kUp ? 1 : -1, w.focus_sub_max);
}

// The theme's wait ends when a poll reports the new mode or at its bound.
QTimer *theme_wait_timer(Widget &w) {
    if (!w.theme_wait_timer) {
        w.theme_wait_timer = new QTimer(&w);
        w.theme_wait_timer->setSingleShot(true);
        w.theme_wait_timer->setInterval(kThemeWaitMs);
        QObject::connect(w.theme_wait_timer, &QTimer::timeout, &w, [&w] { wait_hide(w); });
    }
    return w.theme_wait_timer;
}

// Asks vidcore for the other theme; waits only when the mode read back
// differs, and a failed read-back starts no wait. A theme other than 0 and
// 1 asks for nothing, or for 0 from the rocker's left.
void theme_step(Widget &w, bool rocker) {
    if (!rocker && w.theme != 0 && w.theme != 1)
        return;
    w.Set_ui_mode(w.theme == 0 ? 1 : 0);
    char path[128] = "/keyboard?option=getinfo";
    const KbJson reply = w.Http_post(path, {{"group", "board"}, {"opt", "get_ui_mode"}});
    int mode = 0;
    if (!reply.is_object() || !reply.contains("data") || !kb::int_at(reply["data"], "ui_mode", &mode))
        return;
    w.ui->Display_1_icon->setText(kb::lang_text(w.lang, "Display Set", "ui mode", mode));
    if (mode == w.theme)
        return;
    wait_show(w);
    theme_wait_timer(w)->start();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void brightness_sent(Widget &w) {
    w.Set_key_light_bright();
    w.Get_key_light_bright();
    w.Kb_light_bright_send(w.key_light_bright);
    if (w.key_light_bright == 0) {
        w.key_light_level = 0;
        w.Key_light_refresh_all();
    } else if (w.key_light_level == 0) {
        w.key_light_level = 255;
        w.Key_light_refresh_all();
    }
}

void colors_sent(Widget &w) {
    w.Set_key_light_color();
    w.Get_key_light_color();
    w.Key_light_refresh_all();
}

// One step of the display page's focused row (-1 down, +1 up; `rocker` for
// the rocker's left).
void display_step(Widget &w, int step, bool rocker = false) {
    int *const colors[] = {&w.control_key_color, &w.set_key_color, &w.num_key_color, &w.fn_key_color};
    const int row = w.focus_index[page::kDisplay];
    if (row == 0) {
        theme_step(w, rocker);
    } else if (row == 1) {
        w.key_light_bright = clamp(w.key_light_bright, step, 0, 20);
        brightness_sent(w);
    } else if (row == 2) {
        w.light_color_mode = cycle(w.light_color_mode, step, 4);
        colors_sent(w);
    } else if (row >= 3 && row <= 6) {
        *colors[row - 3] = cycle(*colors[row - 3], step, 7);
        colors_sent(w);
    }
}

// One step of the sound page's focused row. The rocker's left sends a
// volume at or below its floor (0, the prompt tone's 10) as the floor, where
// the knob sends it unchanged.
void sound_step(Widget &w, int step, bool rocker = false) {
    const int row = w.focus_index[page::kKeySounds];
    if (row == 0) {
        const int state = w.Get_tap_sounds_status();
        w.Set_tap_sounds_status(rocker ? flipped_or_off(state) : flipped(state));
        w.Get_tap_sounds_status();
        return;
    }
    if (row < 1 || row > 5)
        return;
    int v[5];
    for (int i = 0; i < 5; ++i)
        v[i] = w.key_tone_volumes[i];
    int &x = v[row - 1];
    const int lo = row == 5 ? 10 : 0;
    if (step < 0 && x > lo)
        --x;
    else if (step < 0 && rocker)
        x = lo;
    else if (step > 0 && x < 100)
        ++x;
    w.Set_key_sounds(v[0], v[1], v[2], v[3], v[4]);
    w.Key_sound_set_refresh();
}

// A switch value other than 0 or 1 sends nothing; the page is refreshed and
// the restart notice opens all the same.
void ndi_switch_step(Widget &w) {
    if (w.ndi_switch == 0 || w.ndi_switch == 1)
        w.Set_ndi_switch(w.ndi_switch == 0 ? 1 : 0);
    w.procotol_ndi_set_refresh();
    w.ui->Hint->setText(kb::lang_text(w.lang, "Other", "effect restart"));
    w.hint_id = 22;
    w.Hint_text_show();
}

// The RTSP login default and URL suffix mode, read-modify-write. A
// negative mode is sent unchanged, or as 3 from the rocker's left (as 0).
void rtsp_step(Widget &w, int row, int step, bool rocker = false) {
    const KbJson reply = w.Get_rtsp_default_set_info();
    const KbJson *data = reply.is_object() && reply.contains("data") ? &reply["data"] : nullptr;
    int v = 0;
    if (row == 0 && data && kb::int_at(*data, "rtsp_authorized", &v) && (v == 0 || v == 1))
        w.Set_rtsp_default_set_info(1, v == 1 ? 0 : 1, QString());
    else if (row == 3 && data && kb::int_at(*data, "url_suffix_mode", &v))
        w.Set_rtsp_default_set_info(4, rocker && v < 0 ? 3 : cycle(v, step, 3), QString());
    w.procotol_rtsp_set_refresh();
}

void output_step(Widget &w) {
    if (w.output_format_popup != 0 || w.disp_dev_popup != 0)
        return;
    const int row = w.focus_index[page::kOutput];
    if (row == 0) {
        w.disp_dev_popup = 1;
        w.disp_dev_choice = 0;
        if (w.disp_dev_popup_frame)
            w.disp_dev_popup_frame->show();
    } else if (row == 1) {
        w.output_format_index = 0;
        w.output_format_popup = 1;
        w.ui->output_format_frame->show();
    }
}

void tally_step(Widget &w) {
    if (w.tally_cam_popup == 1) {
        w.tally_cam_choice = 0;
        w.tally_cam_popup = 0;
        w.ui->Tally_cam_frame->hide();
        return;
    }
    // Rows 0 to 3 with the popup closed: as the confirm key.
    w.Tally_entry_edit();
}

void network_step(Widget &w) {
    static constexpr int kTargets[] = {0, 19, 20, 21, 0, 22, 23};
    const int row = w.focus_index[page::kNetwork];
    if (row == 0) {
        w.ip_dhcp_switch = flipped(w.ip_dhcp_switch);
        w.dhcp_switch = w.ip_dhcp_switch;
        // A switch or theme outside 0 and 1 keeps the icon.
        const int d = w.ip_dhcp_switch, t = w.theme;
        if ((d == 0 || d == 1) && (t == 0 || t == 1)) {
            static const char *const kIcon[2][2] = {{":/icon/close.svg", ":/icon/close_gray.svg"},
                                                    {":/icon/open.svg", ":/icon/open_gray.svg"}};
            w.ui->DHCP_button->setIcon(shared_icon(QString::fromLatin1(kIcon[d][t])));
        }
    } else if (row >= 1 && row <= 6 && kTargets[row] != 0) {
        open_input(w, kTargets[row]);
    }
}

void system_step(Widget &w) {
    const int row = w.focus_index[page::kSystem];
    if (row == 4) {
        const int id = w.Get_sys_language_info();
        w.Set_sys_attr_info(flipped(id));
        w.Get_sys_language_info();
    } else if (row == 5 || row == 6) {
        w.hint_id = row == 5 ? 2 : 1;
        w.Hint_text_show();
    }
    if (row >= 0 && row <= 6)
        w.Page_show();
}

} // namespace

namespace {

bool two_button_hint(int id) { return id == 1 || id == 2 || id == 9 || id == 10 || id == 15 || id == 16 || id == 21; }

// What one step does on each page: `up` true for a step up.
struct KnobStep {
    int page;
    void (*step)(Widget &w, bool up);
};
const KnobStep kKnobSteps[] = {
    {page::kChannel1, [](Widget &w, bool up) { zoom_step(w, up ? kUp : kDown); }},
    {page::kChannel4, [](Widget &w, bool up) { zoom_step(w, up ? kUp : kDown); }},
    {page::kDeviceManage, [](Widget &w, bool up) { if (w.device_page_mode == 0) sub_step(w, up ? kUp : kDown); }},
    {page::kDeviceDiscover, [](Widget &w, bool up) { sub_step(w, up ? kUp : kDown); }},
    {page::kGroups, [](Widget &w, bool up) { if (w.group_page_mode == 0) sub_step(w, up ? kUp : kDown); }},
    {page::kSearchMode, [](Widget &w, bool up) { if (up) w.Device_discover_enter(); }},
    {page::kNetwork, [](Widget &w, bool up) { up ? w.Net_set_enter() : network_step(w); }},
    {page::kSystem, [](Widget &w, bool) { system_step(w); }},
    // The page's Left is knob 4 turned backward too (the page's own key
    // table), not the step-down of the other pages' knob.
    {page::kCameraSet, [](Widget &w, bool up) { up ? w.Procotol_set_apply() : w.Camera_set_left(); }},
    {page::kTally, [](Widget &w, bool) { w.Tally_entry_open(); }},
    {page::kGpio, [](Widget &w, bool) { tally_step(w); }},
    {page::kDisplay, [](Widget &w, bool up) { up ? w.Display_set_enter() : display_step(w, -1); }},
    {page::kOutput, [](Widget &w, bool) { output_step(w); }},
    {page::kKeySounds, [](Widget &w, bool up) { up ? w.Buzz_set_enter() : sound_step(w, -1); }},
    {page::kHint, [](Widget &w, bool up) {
         if (up)
             w.Edit_lock_toggle();
         else if (two_button_hint(w.hint_id))
             w.hint_choice = flipped(w.hint_choice);
     }},
    {page::kProtocolSet, [](Widget &w, bool up) { if (up) w.Procotol_set_enter(); }},
    {page::kNdiSet, [](Widget &w, bool up) {
         if (up)
             w.Ndi_set_enter();
         else if (w.focus_index[page::kNdiSet] == 1)
             ndi_switch_step(w);
     }},
    {page::kRtspDefaults, [](Widget &w, bool up) {
         const int row = w.focus_index[page::kRtspDefaults];
         if (up)
             w.Rtsp_onvif_set_enter();
         else if (row == 0 || row == 3)
             rtsp_step(w, row, -1);
     }},
    {page::kOnvifDefaults, [](Widget &w, bool up) { if (up) w.Popup_close(); }},
};

} // namespace

void Widget::Knob4_turn(int direction) {
    if (direction != kUp && direction != kDown)
        return;
    for (const KnobStep &k : kKnobSteps) {
        if (k.page == cur_page) {
            k.step(*this, direction == kUp);
            return;
        }
    }
}

namespace {

// The rows where the rocker's left differs from the knob's step down: a
// theme or tap-sound value other than 0 and 1 taken for 1, a volume at or
// below its floor sent as the floor, a negative URL suffix mode sent as 3
// (the language read is 0 or 1 already).
const KnobStep kRockerLeftSteps[] = {
    {page::kDisplay, [](Widget &w, bool) { display_step(w, -1, true); }},
    {page::kKeySounds, [](Widget &w, bool) { sound_step(w, -1, true); }},
    {page::kRtspDefaults, [](Widget &w, bool) {
         const int row = w.focus_index[page::kRtspDefaults];
         if (row == 0 || row == 3)
             rtsp_step(w, row, -1, true);
     }},
};

} // namespace

void rocker_left_setting(Widget &w) {
    for (const KnobStep &k : kRockerLeftSteps) {
        if (k.page == w.cur_page) {
            k.step(w, false);
            return;
        }
    }
    w.Knob4_turn(kDown);
}

// ---- The enter actions of the settings pages ---------------------------------

void Widget::Net_set_enter() { network_step(*this); }
void Widget::Display_set_enter() { display_step(*this, 1); }
void Widget::Buzz_set_enter() { sound_step(*this, 1); }

namespace {

// The text input of a settings page's row: its hint, its value, the digit
// keys lit, then page 19.
void open_settings_input(Widget &w, int target) {
    w.cur_page = page::kTextInput;
    w.input_target = target;
    w.Input_hint_text(-1);
    w.Input_value_load(-1);
    w.Num_key_light(11);
    w.Page_show();
}

} // namespace

void Widget::Ndi_set_enter() {
    static constexpr int kTargets[] = {0, 0, 1, 13, 14};
    const int row = focus_index[page::kNdiSet];
    if (row == 1) {
        ndi_switch_step(*this);
    } else if (row >= 2 && row <= 4) {
        open_settings_input(*this, kTargets[row]);
        return;
    }
    Page_show();
}
void Widget::Ndi_set_enter2() { Ndi_set_enter(); }

void Widget::Rtsp_set_enter() {
    static constexpr int kTargets[] = {0, 17, 18, 0, 9};
    const int row = focus_index[page::kRtspDefaults];
    if (row == 0 || row == 3) {
        rtsp_step(*this, row, 1);
    } else if (row == 1 || row == 2 || row == 4) {
        open_settings_input(*this, kTargets[row]);
        return;
    }
    Page_show();
}
void Widget::Rtsp_set_enter2() { Rtsp_set_enter(); }
// The RTSP page's enter under its other names (knob 4, confirm).
void Widget::Rtsp_onvif_set_enter() { Rtsp_set_enter(); }
void Widget::Rtsp_onvif_set_enter2() { Rtsp_set_enter(); }

namespace {

// The ONVIF defaults: the authentication choice or the text inputs; only
// the confirm stores the chosen mode.
void onvif_enter(Widget &w, bool store) {
    if (w.auth_mode_popup == 1) {
        w.ui->Auth_mode_frame_2->hide();
        w.auth_mode_popup = 0;
        if (store) {
            w.Set_onvif_default_set_info(0, w.auth_mode_choice, QString());
            w.procotol_onvif_set_refresh();
        }
        return;
    }
    if (w.auth_mode_popup != 0)
        return;
    const int row = w.focus_index[page::kOnvifDefaults];
    if (row == 0) {
        w.auth_mode_popup = 1;
        w.ui->Auth_mode_frame_2->show();
    } else if (row == 1 || row == 2) {
        open_settings_input(w, row == 1 ? 15 : 16);
        return;
    }
    w.Page_show();
}

} // namespace

void Widget::Onvif_set_enter() { onvif_enter(*this, false); }
void Widget::Onvif_set_enter2() { onvif_enter(*this, true); }
// The ONVIF page's enter under its other names (knob 4, confirm).
void Widget::Popup_close() { onvif_enter(*this, false); }
void Widget::Popup_open() { onvif_enter(*this, true); }

void Widget::Net_set_enter2() {
    if (focus_index[page::kNetwork] == 7) {
        hint_id = 9;
        Hint_text_show();
        return;
    }
    network_step(*this);
}

// ---- The search mode ----------------------------------------------------------

namespace {

// Starts the search of the focused row (ONVIF, NDI sources, Sony VISCA) on
// the worker and opens the results page; a search still pending is left to
// finish.
void search_start(Widget &w) {
    struct Search {
        int protocol_type, kind, title;
    };
    static constexpr Search kSearches[] = {{2, 2, 0}, {7, 6, 1}, {8, 7, 2}};
    const int row = w.focus_index[page::kSearchMode];
    if (row >= 0 && row <= 2) {
        const Search &s = kSearches[row];
        wait_show(w);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        w.list_kind = s.kind;
        w.ui->Title_search->setText(kb::lang_text(w.lang, "Devices", "Discovery", s.title));
        w.search_count = 0;
        w.ui->Device_Search_list->setRowCount(0);
        w.search_result = KbJson::array();
        if (Time_consum_publish(5, s.protocol_type))
            emit w.time_consum();
    }
    w.ui->Search_mode_frame->hide();
    w.cur_page = page::kDeviceDiscover;
    w.focus_index[page::kDeviceDiscover] = 0;
    w.focus_sub[page::kDeviceDiscover] = 0;
    w.Page_show();
}

} // namespace

void Widget::Device_discover_enter() { search_start(*this); }
void Widget::Device_discover_enter2() { search_start(*this); }

// The camera settings page's step down: an open popup closes (the page's
// back closes the first open one); else the focused on/off row flips, as
// the rocker's left step flips it (the button row below the rows is left
// alone).
void Widget::Camera_set_save() {
    for (int open : {protocol_popup, baud_rate_popup, cam_auth_popup, profile_popup, cam_index_popup,
                     device_addr_popup, ndi_ctrl_popup, video_stream_popup}) {
        if (open == 1) {
            Back_page8();
            return;
        }
    }
    if (focus_index[page::kCameraSet] < focus_row_max)
        Camera_set_left();
}
