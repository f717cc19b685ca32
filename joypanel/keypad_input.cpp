// The keypad's input frames on the GUI thread: reassembled from 0xFF,
// passed through the gates (the firmware version, the busy wait, a
// calibration under way, the lock), decoded and handed to the routing.
#include "widget.h"

#include "keypad_frames.h"

#include <QDebug>
#include <QTimer>

#include <exception>

void Widget::readData(QByteArray data) {
    for (const char c : data) {
        if (!kb::input_step(kb_frame, kb_frame_pos, static_cast<uint8_t>(c)))
            continue;
        // No error of a key's work leaves the slot: the next frame is
        // handled all the same.
        try {
            Kb_event_dispatch();
        } catch (const std::exception &e) {
            qDebug().noquote() << "Failed to parse JSON: " << e.what();
        }
    }
}

void Widget::Kb_event_dispatch() {
    const kb::InputEvent event = kb::decode_input(kb_frame);
    // The firmware version is compared and reported whatever the gates say.
    if (event.type == kb::kVersion) {
        const QString version = QString::fromStdString(event.version);
        if (Get_kbd_panel_version() != version)
            Set_kbd_panel_version(version);
    }
    // A long job runs: every frame is dropped, without even a refresh.
    if (wait_shown == 1)
        return;
    if (calib_type != 2)
        correct_verify(kb_frame);
    if (kb_locked == 1) {
        // Only the release of key 1 is looked at: it unlocks.
        if (event.type != kb::kKey)
            return;
        cur_key = event.code;
        if (event.state != 0)
            return;
        if (long_press_done == 1) {
            long_press_done = 0;
            return;
        }
        long_press_timer->stop();
        if (event.code == 1) {
            Number_entry_close();
            kb_locked = 0;
            Key1_light(0);
            if (Get_tap_sounds_status() == 0)
                Kb_tap_sound_set(0);
            Func_hint_show(16, 0);
        }
        return;
    }
    if (event.sets_code)
        cur_key = event.code;
    Kb_event_route(event);
}
