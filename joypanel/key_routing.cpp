// Where a decoded keypad event goes once the gates have passed it: keys
// through the key table, the rocker and the zoom to their handlers with
// their speeds, the knobs (knob 3's hold selects a cell of the four-channel
// view, its click opens the device page), and then the focus of the page.
#include "widget.h"

#include "keypad_frames.h"
#include "pages.h"

#include <QTimer>

namespace {

// The rocker's handlers by direction 1 to 8.
void (Widget::*const kRocker[9])(int, int) = {
    nullptr,
    &Widget::Rocker_left,
    &Widget::Rocker_right,
    &Widget::Rocker_up,
    &Widget::Rocker_down,
    &Widget::Rocker_up_left,
    &Widget::Rocker_up_right,
    &Widget::Rocker_down_left,
    &Widget::Rocker_down_right,
};

// The knob turns of knobs 4 to 6 (knobs 1 to 3 have their own rules).
void (Widget::*const kKnobTurn[7])(int) = {
    nullptr, nullptr, nullptr, nullptr, &Widget::Knob4_turn, &Widget::Knob5_turn, &Widget::Knob6_turn,
};

// Types 4 and 5 stay out because the callers treat them apart: the rocker's stop goes out for them
// as well, while knobs 1 and 2 only show a hint.
bool camera_protocol(int p) { return p == 1 || p == 2 || p == 3 || p == 7 || p == 8; }

} // namespace

// Each case ends in a break, so the two focus calls after the switch run even for an event that
// did nothing. A return inside a case would leave the lambda and skip them.
void Widget::Kb_event_route(const kb::InputEvent &event) {
    kb_guarded([&] {
        // Taken before any handler runs, since a handler may change cur_page; the later tests then
        // still speak of the page the event arrived on.
        const bool channel = in_pages(kChannelPages, cur_page);
        switch (event.type) {
        case kb::kKey: {
            // Looked up afresh for press and release: if the press changed the page, the release
            // is matched against the new page's table.
            const KeyRow *row = key_row(cur_page, event.code);
            if (event.state == 1) {
                long_press_done = 0;
                long_press_timer->start(1000);
                if (row && row->press)
                    (this->*row->press)();
            } else if (event.state == 0) {
                // A 1 here means the hold has already been acted on, so the release only clears
                // the mark and the short-press handler is skipped.
                if (long_press_done == 1) {
                    long_press_done = 0;
                    break;
                }
                long_press_timer->stop();
                if (row && row->release)
                    (this->*row->release)();
            }
            break;
        }
        case kb::kRocker: {
            // rocker_button_state is 0 when up, 2 when pressed on a channel page and 1 once a
            // rocker frame came while held. The release uses this to tell a selection from a plain
            // click.
            if (rocker_button_state == 2)
                rocker_button_state = 1;
            const int direction = event.state;
            // The centre (0) counts as a direction too, so left, centre, left clears both marks
            // twice and the second push starts afresh.
            if (direction != rocker_last_dir) {
                rocker_far = 0;
                rocker_stepped = 0;
                rocker_last_dir = direction;
            }
            // The range check guards the table index, whose entry 0 is null. Direction 0 sends the
            // stop instead, but not while the button is held, when the rocker is choosing a cell.
            if (direction >= 1 && direction <= 8) {
                (this->*kRocker[direction])(event.signed_pan, event.signed_tilt);
            } else if (direction == 0 && channel && rocker_button_state == 0
                       && (camera_protocol(ctrl_protocol_type) || ctrl_protocol_type == 4 || ctrl_protocol_type == 5)) {
                Ptz_pan_tilt(0, 0);
            }
            // Runs after the handler, which therefore sees the marks left by the previous frame.
            // Speed bytes 1 and 2 change nothing; as pan sits in the high nibble, even pan 1 alone
            // gives 16 and counts as far.
            if (event.speed_byte > 2) {
                rocker_far = 1;
            } else if (event.speed_byte == 0) {
                rocker_far = 0;
                rocker_stepped = 0;
            }
            break;
        }
        case kb::kZoomTwist:
            Zoom_twist(event.zoom);
            // Speeds from 1 to 6 either way leave the marks as they were, so only a strong twist
            // sets rocker_far and only the rest position clears it.
            if (event.zoom > 6 || event.zoom < -6) {
                rocker_far = 1;
            } else if (event.zoom == 0) {
                rocker_far = 0;
                rocker_stepped = 0;
            }
            break;
        case kb::kRockerButton:
            if (event.state == 1) {
                if (channel) {
                    rocker_button_state = 2;
                } else {
                    long_press_done = 0;
                    long_press_timer->start(1000);
                }
            } else if (event.state == 0) {
                if (channel) {
                    if (rocker_button_state == 1)
                        Selected_cell_apply(cur_page);
                    else if (rocker_button_state == 2 && osd_menu_open == 1)
                        Osd_menu_cmd(QStringLiteral("ok"));
                } else if (rocker_button_state != 1 && rocker_button_state != 2) {
                    // Reached only with the button state at 0. A press begun on a channel page
                    // that has since been left is kept out, so its release does not confirm
                    // something on the new page.
                    if (long_press_done == 1) {
                        long_press_done = 0;
                    } else {
                        long_press_timer->stop();
                        Confirm_event();
                    }
                }
                rocker_button_state = 0;
            }
            break;
        case kb::kKnobTurn:
            Knob_turn_route(event.code, event.state);
            break;
        case kb::kKnobPress:
            Knob_press_route(event.code, event.state);
            break;
        case kb::kZoomRing:
            Ptz_zoom(event.zoom);
            break;
        default:
            break;
        }
        Focus_refresh();
        Focus_range_update();
    });
}

void Widget::Knob_turn_route(int knob, int direction) {
    const bool channel = in_pages(kChannelPages, cur_page);
    if (knob == 1 || knob == 2) {
        if (ctrl_protocol_type == 4 || ctrl_protocol_type == 5)
            Func_hint_show(14, 0);
        else if (camera_protocol(ctrl_protocol_type))
            knob == 1 ? Knob1_turn(direction) : Knob2_turn(direction);
        return;
    }
    if (knob == 3) {
        // The first turn while the knob is held moves 1 to 2, which makes the coming release apply
        // a cell instead of opening the device page.
        if (channel && knob3_state == 1)
            knob3_state = 2;
        if (knob3_state == 2) {
            if (cur_page == page::kChannel4 && (direction == 1 || direction == 2)) {
                int &r = focus_index[page::kChannel4];
                int &c = focus_sub[page::kChannel4];
                // The 2 by 2 view is numbered 1 to 4 by rows. From r 1, c 0 the cell is 3;
                // direction 1 gives 4 (r 1, c 1) and the next turn wraps to 1 (r 0, c 0). A cell
                // out of range lands on 1 forward and 4 backward.
                const int cell = 2 * r + c + 1;
                const int next = direction == 1 ? (cell >= 4 || cell < 1 ? 1 : cell + 1)
                                                : (cell <= 1 || cell > 4 ? 4 : cell - 1);
                r = (next - 1) / 2;
                c = (next - 1) % 2;
            }
        } else {
            Knob3_turn(direction);
            if (channel)
                Speed_zone_light_refresh();
        }
        return;
    }
    if (knob >= 4 && knob <= 6) {
        (this->*kKnobTurn[knob])(direction);
        if (knob == 4 && channel)
            Speed_zone_light_refresh();
    }
}

// Knobs act on release; the press only starts the hold timer or, for knob 3 on a channel page,
// sets knob3_state to 1.
void Widget::Knob_press_route(int knob, int state) {
    const bool channel = in_pages(kChannelPages, cur_page);
    if (state == 1) {
        if (knob == 3) {
            if (channel)
                knob3_state = 1;
        } else {
            long_press_done = 0;
            long_press_timer->start(1000);
        }
        return;
    }
    if (state != 0)
        return;
    if (long_press_done == 1) {
        long_press_done = 0;
        return;
    }
    long_press_timer->stop();
    if (knob == 3) {
        if (!channel) {
            Confirm_event();
            return;
        }
        // Copied first because the calls below may alter the state; whether to clear it depends on
        // what it was at the release.
        const int held = knob3_state;
        if (held == 1 && osd_menu_open == 0)
            Device_page_open();
        else if (held == 1 && osd_menu_open == 1)
            Osd_menu_cmd(QStringLiteral("ok"));
        else if (held == 2 && cur_page == page::kChannel4)
            Selected_cell_apply(page::kChannel4);
        if (held == 1 || held == 2)
            knob3_state = 0;
        return;
    }
    if (const KeyRow *row = knob_row(cur_page, knob))
        if (row->release)
            (this->*row->release)();
}

// While kb_locked is 1, Kb_event_dispatch lets nothing through to Kb_event_route; a short release
// of key 1 undoes the lock.
void Widget::Lock_key() {
    Number_entry_close();
    kb_locked = 1;
    Key1_light(1);
    // Turned on whatever the stored setting is; unlocking turns it off again only if that setting
    // reads 0.
    Kb_tap_sound_set(1);
    Func_hint_show(15, 0);
}
