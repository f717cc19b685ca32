// The camera keys of the channel views: number entry and the keys that use
// the typed number (presets, camera and group by number), the image keys
// per protocol, the image and focus knobs, and the page, layout and output
// keys.
#include "widget.h"

#include "form.h"
#include "pages.h"
#include "thread.h"

#include <QLabel>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

namespace {

// Most keys below return at once when this is false, so a key pressed on a menu page leaves the
// camera alone.
bool channel_page(int p) { return in_pages(kChannelPages, p); }
// The protocol types that get the long white balance and exposure cycles. Type 7 belongs here but
// has no three-way focus mode, which is why the focus keys spell out 1, 3 and 8 instead of calling
// this.
bool full_group(int p) { return p == 1 || p == 3 || p == 7 || p == 8; }
bool pelco(int p) { return p == 4 || p == 5; }

// The prompt label of the selected cell of the four-channel view and its
// address label; null outside the 2 x 2 grid.
std::pair<QLabel *, QLabel *> cell_labels(Widget &w) {
    // focus_index holds the row and focus_sub the column of the selected cell.
    const int r = w.focus_index[page::kChannel4];
    const int c = w.focus_sub[page::kChannel4];
    // Must come before the array access, since r and c are used as an index unchecked below.
    if (r < 0 || r > 1 || c < 0 || c > 1)
        return {nullptr, nullptr};
    QLabel *const prompts[4] = {w.ui->C4_0_Prompt_instruction, w.ui->C4_1_Prompt_instruction,
                                w.ui->C4_2_Prompt_instruction, w.ui->C4_3_Prompt_instruction};
    QLabel *const addresses[4] = {w.ui->C4_cammera_ip_0, w.ui->C4_cammera_ip_1, w.ui->C4_cammera_ip_2,
                                  w.ui->C4_cammera_ip_3};
    // Cells are numbered row by row: row 1, column 0 gives 2 * 1 + 0 = 2, the third label.
    return {prompts[2 * r + c], addresses[2 * r + c]};
}

// The typed number in the prompt label of the view.
void show_number(Widget &w) {
    const QString text = QString::number(w.num_input);
    if (w.cur_page == page::kChannel1) {
        w.ui->C1_Prompt_instruction_0->setText(text);
    } else if (w.cur_page == page::kChannel4) {
        // Both pointers are null together, so testing prompt covers address too. The address is
        // hidden while the number shows, and Num_input_reset brings it back.
        auto [prompt, address] = cell_labels(w);
        if (prompt) {
            prompt->setText(text);
            address->hide();
        }
    }
}

// A JSON member as an int; false when it is missing or no integer.
bool int_member(const KbJson &doc, const char *group, const char *key, int *out) {
    // The order matters: each test makes the next access valid, as reading a missing key through a
    // const JSON object is not allowed. On false, *out keeps the caller's value.
    if (!doc.is_object() || !doc.contains(group) || !doc[group].is_object() || !doc[group].contains(key)
        || !doc[group][key].is_number_integer())
        return false;
    *out = doc[group][key].get<int>();
    return true;
}

// The writing counterpart of int_member: instead of failing, it replaces anything that is not an
// object, at the top or at the group, with an empty object. Other keys of an existing group are
// kept.
void set_member(Widget &w, const char *group, const char *key, const KbJson &v) {
    if (!w.image_state.is_object())
        w.image_state = KbJson::object();
    if (!w.image_state.contains(group) || !w.image_state[group].is_object())
        w.image_state[group] = KbJson::object();
    w.image_state[group][key] = v;
}

// Shows the wait indicator until the worker's reply or the next poll.
void show_wait(Widget &w) {
    emit w.status_data_refrush();
    wait_show(w);
    // repaint() draws at once instead of waiting for the event loop, so the indicator is visible
    // before the key handler returns.
    w.repaint();
}

} // namespace

void Widget::Num_input_reset() {
    // -1 means that nothing has been typed, which keeps it apart from a typed 0; preset_key and
    // Group_number_key rely on this.
    num_input = -1;
    num_input_digits = 0;
    Func_key_light(10);
    QLabel *const prompts[4] = {ui->C4_0_Prompt_instruction, ui->C4_1_Prompt_instruction,
                                ui->C4_2_Prompt_instruction, ui->C4_3_Prompt_instruction};
    QLabel *const addresses[4] = {ui->C4_cammera_ip_0, ui->C4_cammera_ip_1, ui->C4_cammera_ip_2,
                                  ui->C4_cammera_ip_3};
    // The single view clears only its own label and the four-channel view only its cells. On any
    // other page both conditions hold, so both sets are cleared.
    if (cur_page != page::kChannel4)
        ui->C1_Prompt_instruction_0->setText(QString());
    if (cur_page != page::kChannel1) {
        // All four cells are cleared, not just the selected one, because the selection may have
        // moved since the number was shown. Key16_event does exactly that before it calls this.
        for (int i = 0; i < 4; ++i) {
            prompts[i]->setText(QString());
            addresses[i]->show();
        }
    }
}

// Channel pages use light codes 30 to 39 here, the network and text pages 0 to 9. On the text page
// Digit_key follows with the other code, so digit 4 sends 4 here and 34 there.
void Widget::Digit_key_press() {
    const int d = key_digit(cur_key);
    // key_digit gives a negative value for a key that is no digit; such a key is ignored.
    if (d < 0)
        return;
    if (channel_page(cur_page))
        Num_key_light(30 + d);
    else if (cur_page == page::kNetwork || cur_page == page::kTextInput)
        Num_key_light(d);
}

void Widget::Digit_key() {
    const int d = key_digit(cur_key);
    if (d < 0)
        return;
    hint_timer->stop();
    if (cur_page == page::kChannel1 || cur_page == page::kChannel4) {
        // This flag opens the number entry: the preset, camera and cancel keys do nothing on a
        // channel page until it is 1. Each further digit restarts the five seconds.
        conbination_pending = 1;
        combination_timer->start(5000);
        Channel_digit_input();
        show_number(*this);
    } else if (cur_page == page::kChannel9) {
        conbination_pending = 1;
        // Without an argument the timer keeps the interval it already has. This view has no prompt
        // label in show_number, so nothing is displayed here.
        combination_timer->start();
        Channel_digit_input();
    } else if (cur_page == page::kTextInput) {
        Num_key_light(30 + d);
        Input_title_text();
        // Every digit or deletion on the text page starts the two seconds afresh, so the timer
        // fires only after a pause in typing.
        input_timer->start(2000);
    }
}

void Widget::Delete_key_press() { Num_key_light(12); }

void Widget::Delete_key() {
    hint_timer->stop();
    if (cur_page == page::kChannel1) {
        // Integer division drops the last digit: 123 becomes 12, and 7 becomes 0. An unset -1 also
        // becomes 0, so both end in the branch that closes the entry.
        num_input /= 10;
        if (num_input < 1) {
            num_input_digits = 0;
            Func_key_light(10);
            ui->C1_Prompt_instruction_0->setText(QString());
            Number_entry_close();
        } else {
            Func_key_light(11);
            show_number(*this);
            conbination_pending = 1;
            combination_timer->start(5000);
        }
    } else if (cur_page == page::kChannel4) {
        // The same division as in the single view; 0, whether from one digit or from an unset
        // number, closes the entry.
        num_input /= 10;
        if (num_input > 0) {
            Func_key_light(11);
            show_number(*this);
            conbination_pending = 1;
            combination_timer->start(5000);
        } else {
            Number_entry_close();
        }
    } else if (cur_page == page::kTextInput) {
        Num_key_light(22);
        ui->Input_info->textCursor().deletePreviousChar();
        input_timer->start(2000);
    }
}

// Cancels an open number entry without sending anything; with no entry open the key has no effect.
void Widget::Key25_event() {
    if (channel_page(cur_page) && conbination_pending == 1) {
        Number_entry_close();
        Num_key_light(10);
    }
}

void Widget::Key32_event() { Key25_event(); }

namespace {

// The common steps of the preset keys: the group or camera action with
// the typed number, then its hint.
void preset_key(Widget &w, void (Widget::*group)(int), int group_hint, void (Widget::*camera)(int), int camera_hint) {
    // Both actions are passed as member pointers so that clear, set and call share one path.
    // Nothing happens unless a number entry is open.
    if (w.conbination_pending != 1)
        return;
    // The entry is open but holds no number, so it is closed without a command.
    if (w.num_input == -1) {
        w.Number_entry_close();
        w.Num_key_light(10);
        return;
    }
    // number_wait is set by Group_number_key in the four-channel view. If it is still 1 when 12
    // has been typed there, the group action gets 12; in any other case the camera action gets it.
    const bool to_group = w.cur_page == page::kChannel4 && w.number_wait == 1;
    (w.*(to_group ? group : camera))(w.num_input);
    w.conbination_pending = 0;
    w.combination_timer->stop();
    w.Num_key_light(10);
    // The hint needs the typed number, so the reset to -1 has to come after it.
    w.Func_hint_show(to_group ? group_hint : camera_hint, w.num_input);
    w.num_input = -1;
    w.num_input_digits = 0;
    w.Func_key_light(10);
}

} // namespace

void Widget::Preset_clear_key() {
    if (!channel_page(cur_page))
        return;
    // Returns before preset_key, so a number already typed stays pending. Only clearing is limited
    // by protocol here; setting and calling a preset are not.
    if (ctrl_protocol_type == 7) {
        Func_hint_show(14, 0);
        return;
    }
    const int p = ctrl_protocol_type;
    if (!(p == 1 || p == 2 || p == 3 || p == 4 || p == 5 || p == 8))
        return;
    preset_key(*this, &Widget::Group_clear_preset, 17, &Widget::Ptz_clear_preset, 5);
}

void Widget::Preset_set_key() {
    if (channel_page(cur_page))
        preset_key(*this, &Widget::Group_set_preset, 18, &Widget::Ptz_set_preset, 6);
}

void Widget::Preset_call_key() {
    if (channel_page(cur_page))
        preset_key(*this, &Widget::Group_recall_preset, 19, &Widget::Ptz_recall_preset, 7);
}

// Works in two ways. In the four-channel view with no number typed it arms number_wait, so that a
// following number and preset key can address a group. With a number already typed it requests
// that group at once.
void Widget::Group_number_key() {
    if (!channel_page(cur_page))
        return;
    if (cur_page == page::kChannel4 && num_input < 0) {
        combination_timer->start(5000);
        number_wait = 1;
        Num_key_light(11);
        return;
    }
    // Keeps an armed group wait from carrying over when the key is used in another channel view.
    if (cur_page != page::kChannel4)
        number_wait = 0;
    if (conbination_pending != 1)
        return;
    // A typed 0 sends no request, but the entry is still closed below.
    if (num_input > 0) {
        // The signal goes out only if the publish call returns true, while the wait indicator is
        // shown either way. Camera_number_key follows the same pattern with code 6 instead of 7.
        if (Time_consum_publish(7, num_input))
            emit time_consum();
        show_wait(*this);
    }
    Number_entry_close();
    Num_key_light(10);
}

void Widget::Camera_number_key() {
    if (!channel_page(cur_page) || conbination_pending != 1)
        return;
    if (num_input > 0) {
        // Assigning by key needs an object, so any other JSON value is replaced first.
        if (!edit_device.is_object())
            edit_device = KbJson::object();
        edit_device["cam_id"] = num_input;
        if (Time_consum_publish(6, num_input))
            emit time_consum();
        show_wait(*this);
    }
    Number_entry_close();
    Num_key_light(10);
}

// ---- The image keys -------------------------------------------------------

void Widget::Wb_mode_key() {
    if (!channel_page(cur_page))
        return;
    const int p = ctrl_protocol_type;
    int mode = wb_mode;
    // Returns before Number_entry_close, so an unsupported key does not discard a number being
    // typed.
    if (p == 0 || pelco(p)) {
        Func_hint_show(14, 0);
        return;
    } else if (full_group(p)) {
        Number_entry_close();
        // Indexed by the current mode, this gives the cycle 0, 1, 2, 3, 5, 0. Mode 4 is never
        // chosen, but a camera already in it moves on to 5.
        static const int kNext[6] = {1, 2, 3, 5, 5, 0};
        // The range tests protect the table index: -1 becomes 0, and a mode above 5 is left as it
        // is.
        mode = wb_mode < 0 ? wb_mode + 1 : wb_mode <= 5 ? kNext[wb_mode] : wb_mode;
    } else if (p == 2) {
        Number_entry_close();
        mode = wb_mode == 0 ? 5 : wb_mode == 5 ? 0 : wb_mode;
    } else {
        return;
    }
    // The new mode is stored before Image_set_refresh is handed image_state. wb_mode is not
    // assigned here, although the next press starts from it.
    set_member(*this, "get_white_balance_mode", "mode_id", mode);
    Set_white_balance_mode(mode);
    Image_set_refresh(image_state, 1);
    Func_hint_show(0, mode);
}

void Widget::Exposure_mode_key() {
    if (!channel_page(cur_page))
        return;
    const int p = ctrl_protocol_type;
    int mode = exposure_mode;
    if (p == 0 || pelco(p)) {
        Func_hint_show(14, 0);
        return;
    } else if (full_group(p)) {
        Number_entry_close();
        // Cycles 0, 1, 2, 3, 4 and back to 0; -1 also leads to 0, and a mode above 4 stays
        // unchanged.
        mode = exposure_mode <= 3 ? exposure_mode + 1 : exposure_mode == 4 ? 0 : exposure_mode;
    } else if (p == 2) {
        Number_entry_close();
        mode = exposure_mode == 0 ? 1 : exposure_mode == 1 ? 0 : exposure_mode;
    } else {
        return;
    }
    set_member(*this, "get_exposure_mode", "mode_id", mode);
    Set_exposure_mode(mode);
    // Fetches the values that Knob5_turn can adjust in the new mode: shutter and iris in mode 1,
    // shutter in 2, iris in 3, brightness in 4. Protocol type 2 has only mode 1 of these.
    // step_value leaves the local value alone when it is missing from image_state, hence the
    // reads.
    const bool shutter = mode == 1 || (p != 2 && mode == 2);
    const bool iris = mode == 1 || (p != 2 && mode == 3);
    if (shutter)
        set_member(*this, "get_shutter", "shutter", Get_shutter());
    if (iris)
        set_member(*this, "get_iris", "iris", Get_iris());
    if (p != 2 && mode == 4)
        set_member(*this, "get_bright", "bright", Get_bright());
    Image_set_refresh(image_state, 2);
    Func_hint_show(1, mode);
}

void Widget::Focus_mode_key() {
    if (!channel_page(cur_page))
        return;
    const int p = ctrl_protocol_type;
    // For these types the mode is tracked only in focus_toggle, and image_state is not touched.
    // Knob6_turn sets focus_toggle to 1 for types 4, 5 and 7, so the first press after a turn
    // sends 0.
    if (p == 0 || pelco(p) || p == 7) {
        Number_entry_close();
        focus_toggle = focus_toggle == 0 ? 1 : 0;
        Set_focus_mode(focus_toggle);
        Func_hint_show(2, focus_toggle);
        return;
    }
    int mode = focus_mode;
    if (p == 2)
        mode = focus_mode == 1 ? 0 : focus_mode == 0 ? 1 : focus_mode;
    else if (p == 1 || p == 3 || p == 8)
        mode = focus_mode < 0 ? focus_mode + 1 : focus_mode == 0 ? 1 : focus_mode == 1 ? 2 : focus_mode == 2 ? 0 : focus_mode;
    else
        return;
    Number_entry_close();
    set_member(*this, "get_focus_mode", "mode_id", mode);
    Set_focus_mode(mode);
    Image_set_refresh(image_state, 3);
    Func_hint_show(2, mode);
}

void Widget::Key3_press() {
    if (!channel_page(cur_page))
        return;
    const int p = ctrl_protocol_type;
    if (p == 2 || pelco(p)) {
        Func_hint_show(14, 0);
    } else if (full_group(p)) {
        Number_entry_close();
        // Mode 3 has to be set before the trigger below, but is not sent again if it is already
        // active.
        if (wb_mode != 3) {
            set_member(*this, "get_white_balance_mode", "mode_id", 3);
            Set_white_balance_mode(3);
        }
        Key3_light(0);
        One_push_wb_trigger();
        Func_hint_show(0, 3);
    }
}

// The second half of Key3_press: it restores the light and refreshes panel 1, which the press left
// out after changing image_state.
void Widget::Key3_event() {
    if (!channel_page(cur_page))
        return;
    const int p = ctrl_protocol_type;
    if (p == 2 || pelco(p)) {
        Func_hint_show(14, 0);
    } else if (full_group(p)) {
        Key3_light(1);
        Image_set_refresh(image_state, 1);
    }
}

void Widget::Key14_press() {
    if (!channel_page(cur_page))
        return;
    const int p = ctrl_protocol_type;
    if (p == 2 || pelco(p) || p == 7) {
        Func_hint_show(14, 0);
    } else if (p == 1 || p == 3 || p == 8) {
        Number_entry_close();
        // As with Key3_press, the mode the trigger belongs to is set first, here focus mode 2, and
        // only if it is not already active.
        if (focus_mode != 2) {
            set_member(*this, "get_focus_mode", "mode_id", 2);
            Set_focus_mode(2);
        }
        Key14_light(0);
        Set_focus_mode2();
        Func_hint_show(2, 2);
    }
}

void Widget::Key14_event() {
    if (!channel_page(cur_page))
        return;
    const int p = ctrl_protocol_type;
    if (p == 2 || pelco(p) || p == 7) {
        Func_hint_show(14, 0);
    } else if (p == 1 || p == 3 || p == 8) {
        // Undoes the light change of Key14_press and shows the focus mode stored there on panel 3.
        Key14_light(1);
        Image_set_refresh(image_state, 3);
    }
}

void Widget::Key10_event() {
    if (!channel_page(cur_page))
        return;
    const int p = ctrl_protocol_type;
    if (p == 2 || pelco(p) || p == 7) {
        Func_hint_show(14, 0);
        return;
    }
    if (!(p == 1 || p == 3 || p == 8))
        return;
    // The key toggles from the last known menu state, so without one there is nothing to invert
    // and it does nothing.
    if (!image_state.is_object() || !image_state.contains("get_osd_menu") || !image_state["get_osd_menu"].is_object()
        || !image_state["get_osd_menu"].contains("osd_menu"))
        return;
    // A reference, not a copy: assigning to menu below changes image_state itself, so the next
    // press sends the opposite command. A value other than "on" or "off" sends nothing.
    KbJson &menu = image_state["get_osd_menu"]["osd_menu"];
    if (menu == "on") {
        Osd_menu_cmd(QStringLiteral("off"));
        Func_hint_show(3, 1);
        menu = "off";
    } else if (menu == "off") {
        Osd_menu_cmd(QStringLiteral("on"));
        Func_hint_show(3, 0);
        menu = "on";
    }
    Image_set_refresh(image_state, 5);
}

void Widget::Key18_event() {
    if (!channel_page(cur_page))
        return;
    const int p = ctrl_protocol_type;
    if (pelco(p)) {
        Func_hint_show(14, 0);
        return;
    }
    if (!(full_group(p) || p == 2))
        return;
    int mode = 0;
    // As in Key10_event, the key needs a known state. Success also shows that the group exists, so
    // the assignment below can index it directly.
    if (!int_member(image_state, "get_backlight_mode", "backlight_mode", &mode))
        return;
    // Swaps 0 and 1; any other value is sent again unchanged.
    mode = mode == 0 ? 1 : mode == 1 ? 0 : mode;
    image_state["get_backlight_mode"]["backlight_mode"] = mode;
    Set_backlight_mode(mode);
    Image_set_refresh(image_state, 4);
    Func_hint_show(4, mode);
    Key18_light(mode);
}

// ---- The image and focus knobs --------------------------------------------

namespace {

// Describes one adjustable value: the request method, its place in image_state, its upper limit,
// and the panel and hint numbers. sub_up and sub_down pick the hint variant by direction; the
// lower limit is 0 for all.
struct Step {
    void (Widget::*request)(int);
    const char *group, *key;
    int max, panel, hint, sub_up, sub_down;
};

// The gains share panel 1 and hint 11, the exposure values panel 2 and hint 12; only the sub
// numbers tell them apart.
constexpr Step kRgain{&Widget::Image_rgain_step, "get_rgain", "gain", 255, 1, 11, 2, 3};
constexpr Step kBgain{&Widget::Image_bgain_step, "get_bgain", "gain", 255, 1, 11, 0, 1};
constexpr Step kShutter{&Widget::Image_shutter_step, "get_shutter", "shutter", 19, 2, 12, 2, 3};
constexpr Step kIris{&Widget::Image_iris_step, "get_iris", "iris", 28, 2, 12, 0, 1};
constexpr Step kBright{&Widget::Image_bright_step, "get_bright", "bright", 255, 2, 12, 4, 5};

// One step of an image value: the request, the local value, the panel
// and the hint.
void step_value(Widget &w, const Step &s, int v) {
    (w.*s.request)(v == 1 ? 1 : 0);
    // The request is sent even if no local value is known or it is at its limit; only the local
    // copy is clamped. For the iris, 27 goes to 28 and then stays there, and 0 stays 0 on a step
    // down.
    int value = 0;
    if (int_member(w.image_state, s.group, s.key, &value)) {
        value = v == 1 ? (value < s.max ? value + 1 : s.max) : (value > 0 ? value - 1 : 0);
        w.image_state[s.group][s.key] = value;
    }
    w.Image_set_refresh(w.image_state, s.panel);
    w.Func_hint_show(s.hint, v == 1 ? s.sub_up : s.sub_down);
}

void gain_knob(Widget &w, int v, const Step &s, int (Widget::*read)()) {
    if ((v != 1 && v != 2) || !channel_page(w.cur_page))
        return;
    // Gains are adjusted in white balance mode 5. On entering it the current gain is read first,
    // so the local step starts from the camera's value: a read of 128 turned up shows 129.
    if (w.wb_mode != 5) {
        w.Set_white_balance_mode(5);
        set_member(w, "get_white_balance_mode", "mode_id", 5);
        set_member(w, s.group, s.key, (w.*read)());
    }
    step_value(w, s, v);
}

// Switches to exposure mode 1 and reads both values that can be adjusted in it. exposure_item 0
// makes the iris the one that later turns change.
void manual_exposure(Widget &w) {
    w.Set_exposure_mode(1);
    set_member(w, "get_exposure_mode", "mode_id", 1);
    set_member(w, "get_iris", "iris", w.Get_iris());
    set_member(w, "get_shutter", "shutter", w.Get_shutter());
    w.exposure_item = 0;
}

} // namespace

void Widget::Knob1_turn(int v) { gain_knob(*this, v, kRgain, &Widget::Get_rgain); }
void Widget::Knob2_turn(int v) { gain_knob(*this, v, kBgain, &Widget::Get_bgain); }

void Widget::Knob5_turn(int v) {
    if (!channel_page(cur_page))
        return;
    const int p = ctrl_protocol_type;
    if (pelco(p)) {
        Func_hint_show(14, 0);
        return;
    }
    // The nine-channel view is excluded here, although it passes the channel page test above.
    if (!(full_group(p) || p == 2) || (v != 1 && v != 2) || cur_page == page::kChannel9)
        return;
    // The mode decides what the knob changes. In mode 1 exposure_item chooses: 1 for shutter, 0
    // for iris.
    const int m = exposure_mode;
    if (m == 1 && exposure_item == 1) {
        step_value(*this, kShutter, v);
    } else if (m == 1 && exposure_item == 0) {
        step_value(*this, kIris, v);
    } else if (full_group(p) && m == 2) {
        step_value(*this, kShutter, v);
    } else if (full_group(p) && m == 3) {
        step_value(*this, kIris, v);
    } else if (full_group(p) && m == 4) {
        // Reached in modes with no value of their own, such as 0, and for type 2 in every mode but
        // 1. The switch to manual comes first, so that the iris step has a freshly read value to
        // work on.
        step_value(*this, kBright, v);
    } else if (m != 1) {
        manual_exposure(*this);
        step_value(*this, kIris, v);
    }
}

void Widget::Knob6_turn(int v) {
    if ((cur_page != page::kChannel1 && cur_page != page::kChannel4) || (v != 1 && v != 2))
        return;
    const int p = ctrl_protocol_type;
    // Value 1 turns towards -10 and is remembered as direction 0; value 2 gives +10 and direction
    // 1.
    const int s = v == 1 ? -10 : 10;
    const int d = v == 1 ? 0 : 1;
    // focus_mode is assigned right here, so later turns do not send the mode request again.
    auto manual = [&] {
        if (focus_mode != 1) {
            focus_mode = 1;
            Set_focus_mode(1);
        }
    };
    const bool moving = focus_timer->isActive();
    // Type 7 sends a single step for every turn and does not use focus_timer.
    if (p == 7) {
        manual();
        focus_toggle = 1;
        Ptz_focus_one(s);
        focus_dir = d;
    } else if (pelco(p)) {
        // A turn in the same direction while the timer runs sends nothing new. Three quick turns
        // with v = 1 give one Ptz_focus(-10); a turn with v = 2 then sends Ptz_focus(10) at once.
        if (focus_dir != d || !moving) {
            manual();
            focus_toggle = 1;
            Ptz_focus(s);
            focus_dir = d;
        }
    } else if (p == 1 || p == 2 || p == 3 || p == 8) {
        if (focus_dir != d || !moving) {
            manual();
            Ptz_focus(s);
            focus_dir = d;
            set_member(*this, "get_focus_mode", "mode_id", 1);
            Image_set_refresh(image_state, 3);
        }
    } else {
        return;
    }
    Func_hint_show(13, v == 1 ? 1 : 0);
    // Each turn restarts the 110 ms, so the timer stays active as long as turns follow each other
    // faster than that.
    if (p != 7)
        focus_timer->start(110);
}

// ---- The page, layout and output keys -------------------------------------

void Widget::Search_page_key() {
    // The same key enters and leaves the search. It leaves to the device settings if menu_key_lit
    // is 1, otherwise to the channel view used last.
    if (channel_page(cur_page)) {
        Zone3_light(0, 2);
        Zone4_light(0, 2);
        cur_page = page::kSearchMode;
        Key7_9_light(1);
    } else if (cur_page == page::kDeviceDiscover || cur_page == page::kSearchMode) {
        if (cur_page == page::kDeviceDiscover) {
            focus_index[page::kDeviceDiscover] = 0;
            focus_sub[page::kDeviceDiscover] = 0;
        }
        Key7_9_light(0);
        if (menu_key_lit == 1) {
            cur_page = page::kDevicesSet;
        } else {
            // Has to be noted before cur_page is overwritten on the next line.
            const bool search = cur_page == page::kSearchMode;
            cur_page = last_channel_page;
            if (search)
                Speed_zone_light_refresh();
        }
    }
    Page_show();
}

void Widget::Device_page_key() {
    Number_entry_close();
    if (channel_page(cur_page)) {
        // If the list cannot be read, the view stays as it was, though the number entry is already
        // closed.
        if (!Device_list_read())
            return;
        Zone3_light(0, 2);
        Zone4_light(0, 2);
        device_page_mode = 0;
        cur_page = page::kDeviceManage;
        Key7_9_light(2);
    } else if (cur_page == page::kDeviceManage && device_page_mode == 1) {
        // Mode 1 goes to the group page instead of leaving; modes 0 and 4 leave through the branch
        // below, which also resets the selection to the first entry.
        cur_page = page::kGroupInfo;
    } else if (cur_page == page::kDeviceManage && (device_page_mode == 0 || device_page_mode == 4)) {
        focus_index[page::kDeviceManage] = 0;
        focus_sub[page::kDeviceManage] = 0;
        Key7_9_light(0);
        if (menu_key_lit == 1) {
            cur_page = page::kDevicesSet;
        } else {
            cur_page = last_channel_page;
            if (device_page_mode == 4)
                Speed_zone_light_refresh();
        }
    }
    Page_show();
}

void Widget::Key15_event() {
    if (!channel_page(cur_page))
        return;
    Number_entry_close();
    Set_vo_mode(0);
    emit status_data_refrush();
}

void Widget::Key16_event() {
    // Tests the last channel view, not the current page. With the four-channel view, a typed 1 to
    // 4 selects a cell; otherwise the key sets output mode 1, the counterpart of the 0 in
    // Key15_event.
    if (last_channel_page == page::kChannel4) {
        // Number 3 gives row 1, column 0, matching the row by row order in cell_labels. Entry 0
        // only fills the unused index.
        static const int kCell[5][2] = {{-1, -1}, {0, 0}, {0, 1}, {1, 0}, {1, 1}};
        // Guards both lookups below: num_input indexes kCell, where an unset -1 must not get
        // through, and cur_page indexes the focus arrays.
        if (num_input < 1 || num_input > 4 || cur_page < 0 || cur_page >= page::kSlots)
            return;
        focus_index[cur_page] = kCell[num_input][0];
        focus_sub[cur_page] = kCell[num_input][1];
        Selected_cell_apply(cur_page);
        conbination_pending = 0;
        combination_timer->stop();
        Num_input_reset();
        Num_key_light(10);
    } else if (cur_page == page::kChannel1 || cur_page == page::kChannel9) {
        Number_entry_close();
        Set_vo_mode(1);
        emit status_data_refrush();
    }
}

void Widget::Key17_event() {
    // 1 - x swaps 0 and 1; any other value is passed on unchanged.
    if (output_disp_dev == 0 || output_disp_dev == 1)
        output_disp_dev = 1 - output_disp_dev;
    Set_output_disp_dev(output_disp_dev);
    Key17_light(output_disp_dev);
}

// Knob 5's press: which exposure value the manual mode adjusts.
void Widget::Exposure_item_toggle() {
    const int p = protocol_type;
    // Type 2 stays on item 0, so Knob5_turn adjusts only its iris.
    if (p == 2) {
        if (cur_page == page::kChannel1 || cur_page == page::kChannel4) {
            exposure_item = 0;
            Exposure_value_light();
        }
    } else if (full_group(p) && (exposure_mode == 0 || exposure_mode == 1)) {
        // In mode 0 the press picks the iris, as manual_exposure does on the first turn; in mode 1
        // each press swaps iris and shutter.
        exposure_item = exposure_mode == 0 ? 0 : (exposure_item == 0 ? 1 : 0);
        Exposure_value_light();
    }
}
