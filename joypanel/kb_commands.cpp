// The keypad command frames and the key lights: one frame builder
// (Kb_cmd_send) under thin senders, and the light functions over the
// per-light state table.
#include "widget.h"

#include "keypad_frames.h"
#include "serialport.h"

#include <QDebug>
#include <QThread>

#include <algorithm>

namespace {

// The pause after a light, tap-sound or initialisation frame: the line
// stays quiet that long on the serial thread; the window goes on.
constexpr int kFramePauseMs = 50;

QByteArray frame_bytes(int code, int p1, int p2, int p3, int p4, int form) {
    const kb::Bytes f = kb::command_frame(code, p1, p2, p3, p4, form);
    return QByteArray(reinterpret_cast<const char *>(f.data()), static_cast<int>(f.size()));
}

// One frame and the pause after it (no frame: the pause alone).
void send_paced(Serialport *port, const QByteArray &frame) {
    if (port != nullptr)
        port->serial_port_dataWirte_paced(frame, kFramePauseMs);
}

// The four colour groups of the colour keys.
enum Group { kNone, kControl, kFn, kNum, kSet };

// Index of key_light_state for each light: keys 1 to 42, then zones 1 to 6
// at 100 + z, lights 43 and 44.
struct Light {
    int light; // key 1..44, or 100 + zone
    Group group;
};
const Light kLights[50] = {
    {1, kControl},  {2, kControl},  {3, kControl},  {5, kControl},  {6, kControl},  {14, kControl}, {7, kSet},
    {8, kSet},      {9, kSet},      {10, kControl}, {11, kNum},     {12, kNum},     {13, kNum},     {4, kSet},
    {15, kSet},     {16, kSet},     {17, kSet},     {18, kControl}, {25, kNum},     {32, kNum},     {39, kNum},
    {22, kFn},      {23, kFn},      {24, kFn},      {29, kFn},      {30, kFn},      {31, kFn},      {36, kFn},
    {37, kFn},      {38, kFn},      {42, kNum},     {40, kNum},     {33, kNum},     {34, kNum},     {35, kNum},
    {26, kNum},     {27, kNum},     {28, kNum},     {19, kNum},     {20, kNum},     {21, kNum},     {41, kNum},
    {103, kNone},   {104, kNone},   {101, kNone},   {102, kNone},   {105, kNone},   {106, kNone},   {43, kNone},
    {44, kNone},
};

int index_of(int light) {
    for (int i = 0; i < 50; ++i)
        if (kLights[i].light == light)
            return i;
    return -1;
}
int zone_index(int zone) { return index_of(100 + zone); }

// The nine channel keys, in their sending order.
const int kChannelKeys[9] = {22, 23, 24, 29, 30, 31, 36, 37, 38};
// The digit keys of digits 0 to 9.
const int kDigitKeys[10] = {41, 33, 34, 35, 26, 27, 28, 19, 20, 21};
// Operation 10/11 of the digit keys: this order, then key 40.
const int kDigitOrder[10] = {33, 34, 35, 26, 27, 28, 19, 20, 21, 41};

} // namespace

// ---- Frames and senders ----------------------------------------------------

void Widget::Kb_cmd_send(int code, int p1, int p2, int p3, int p4, int form) {
    if (serialport != nullptr)
        serialport->serial_port_dataWirte_paced(frame_bytes(code, p1, p2, p3, p4, form), 0);
}

void Widget::Kb_init_send() { send_paced(serialport, frame_bytes(0x81, 0, 0, 0, 0, 2)); }

void Widget::Kb_tap_sound_set(int status) { send_paced(serialport, frame_bytes(0x84, status, 0, 0, 0, 2)); }

void Widget::Get_info() {
    qDebug() << "gujianbanben";
    Kb_cmd_send(0x8F, 0, 0, 0, 0, 2);
}

void Widget::Key_light_set(int key, int colour, int v) {
    int c[3];
    send_paced(serialport, kb::colour_bytes(colour, v, c) ? frame_bytes(0x99, key, c[0], c[1], c[2], 1) : QByteArray());
}

void Widget::Key_light_pattern_set(int key, int colour, int v) {
    int c[3];
    send_paced(serialport, kb::colour_bytes(colour, v, c) ? frame_bytes(0x99, key, c[0], c[1], c[2], 1) : QByteArray());
}

void Widget::Key_mono_light_set(int key, int value) { send_paced(serialport, frame_bytes(0x99, key, value, 0, 0, 1)); }

void Widget::Zone_light_set(int zone, int value, int brightness) {
    send_paced(serialport, frame_bytes(0x9A, zone, brightness == 0 ? 0 : value, brightness, 0, 2));
}

void Widget::Kb_light_batch(int on) { Kb_cmd_send(0x9B, on, 0, 0, 0, 2); }

// The step command of the calibration under way (0 when none applies).
static int correct_step_code(int mode, int rock, int ship) {
    if (mode == 1 && rock >= 0 && rock <= 6)
        return 0x9D + rock;
    if (mode == 0 && ship >= 0 && ship <= 2)
        return 0xA8 + ship;
    return 0;
}

void Widget::Kb_correct_step_send() {
    const int code = correct_step_code(calib_type, rocker_step, ship_step);
    if (code != 0)
        Kb_cmd_send(code, 1, 1, 0, 0, 2);
}

void Widget::Kb_correct_step_cancel() {
    const int code = correct_step_code(calib_type, rocker_step, ship_step);
    if (code != 0)
        Kb_cmd_send(code, 1, 0, 0, 0, 2);
}

void Widget::Kb_light_bright_send(int level) { Kb_cmd_send(0xAF, level, 0, 0, 0, 2); }

static void send_volume(Widget *w, int code, int v) {
    int b[3];
    kb::volume_bytes(v, b);
    w->Kb_cmd_send(code, b[0], b[1], b[2], 0, 2);
}

void Widget::Kb_prompt_tone_play(int v) {
    if (tap_sounds_status != 0)
        return;
    send_volume(this, 0xB0, v);
}
void Widget::Kb_common_key_tone_send(int v) { send_volume(this, 0xB1, v); }
void Widget::Kb_knob_key_tone_send(int v) { send_volume(this, 0xB2, v); }
void Widget::Kb_joystick_tone_send(int v) { send_volume(this, 0xB3, v); }
void Widget::Kb_knob_sound_send(int v) { send_volume(this, 0xB4, v); }

// ---- Key lights --------------------------------------------------------------

namespace {

int group_color(const Widget &w, int key) {
    const int i = index_of(key);
    if (i < 0)
        return -1;
    switch (kLights[i].group) {
    case kControl:
        return w.control_key_color;
    case kFn:
        return w.fn_key_color;
    case kNum:
        return w.num_key_color;
    case kSet:
        return w.set_key_color;
    case kNone:
        break;
    }
    return -1;
}

// Sends key `key` lit (1) or dark (0) in its group colour and stores it;
// change-only when `compare`. Lights 43 and 44 are single-colour.
void put(Widget &w, int key, int on, bool compare) {
    if (on != 0 && on != 1)
        return;
    const int i = index_of(key);
    if (i < 0)
        return;
    if (compare && w.key_light_state[i] == on)
        return;
    if (key == 43 || key == 44)
        w.Key_mono_light_set(key, on ? w.key_light_level : 0);
    else
        w.Key_light_set(key, on ? group_color(w, key) : 0, w.key_light_level);
    w.key_light_state[i] = on;
}

} // namespace

void Widget::Key1_light(int on) { put(*this, 1, on, false); }
void Widget::Key2_light(int on) { put(*this, 2, on, true); }
void Widget::Key3_light(int on) { put(*this, 3, on, true); }
void Widget::Menu_key_light(int on) { put(*this, 4, on, true); }
void Widget::Key10_light(int on) { put(*this, 10, on, true); }
void Widget::Key14_light(int on) { put(*this, 14, on, true); }
void Widget::Key17_light(int on) { put(*this, 17, on == 3 ? 1 : on, true); }
void Widget::Key18_light(int on) { put(*this, 18, on, true); }

void Widget::Key5_light_mode(int mode) {
    // key 5, light 43, light 44 per mode
    static const int table[7][3] = {{1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, 0}};
    if (mode < 0 || mode > 6)
        return;
    put(*this, 5, table[mode][0], true);
    put(*this, 43, table[mode][1], true);
    put(*this, 44, table[mode][2], true);
}

void Widget::Key6_light_mode(int mode) {
    // key 6, key 14, zone 6 per mode
    static const int table[4][3] = {{1, 0, 0}, {0, 0, 1}, {1, 1, 0}, {0, 0, 0}};
    if (mode < 0 || mode > 3)
        return;
    put(*this, 6, table[mode][0], true);
    put(*this, 14, table[mode][1], true);
    const int z = zone_index(6);
    const int on = table[mode][2];
    if (key_light_state[z] != on) {
        Zone_light_set(6, 0, on ? key_light_level : 0);
        key_light_state[z] = on;
    }
}

void Widget::Key7_9_light(int selection) {
    Kb_light_batch(1);
    if (selection >= 0 && selection <= 3)
        for (int k = 0; k < 3; ++k)
            put(*this, 7 + k, selection == k + 1 ? 1 : 0, false);
    Kb_light_batch(0);
}

void Widget::Key15_16_light(int selection) {
    Kb_light_batch(1);
    if (selection == 0 || selection == 1) {
        put(*this, 15, selection == 0 ? 1 : 0, false);
        put(*this, 16, selection == 1 ? 1 : 0, false);
    }
    Kb_light_batch(0);
}

void Widget::Channel_key_light(int channel) {
    Kb_light_batch(1);
    if (channel >= 0 && channel <= 10)
        for (int i = 0; i < 9; ++i)
            put(*this, kChannelKeys[i], channel == 10 || channel == i + 1 ? 1 : 0, false);
    Kb_light_batch(0);
}

void Widget::Num_key_light(int op) {
    // Darken only a key whose entry is exactly 1, light only one at 0.
    auto set = [this](int key, int on) {
        const int i = index_of(key);
        if (key_light_state[i] == (on ? 0 : 1))
            put(*this, key, on, false);
    };
    Kb_light_batch(1);
    if (op >= 0 && op <= 9) {
        set(kDigitKeys[op], 0);
    } else if (op >= 30 && op <= 39) {
        set(kDigitKeys[op - 30], 1);
    } else if (op == 10 || op == 11) {
        for (int key : kDigitOrder)
            set(key, op == 11);
        set(40, op == 11);
    } else if (op == 12) {
        set(40, 0);
    } else if (op == 22) {
        set(40, 1);
    }
    Kb_light_batch(0);
}

void Widget::Func_key_light(int type) {
    Kb_light_batch(1);
    static const int single[7] = {13, 11, 12, 25, 32, 39, 42};
    if (type >= 0 && type <= 6) {
        put(*this, single[type], 1, false);
    } else if (type == 22) {
        put(*this, 40, 1, false);
    } else if (type == 10 || type == 11 || type == 12) {
        int lit[6]; // 13, 11, 12, 39, 42, 40
        if (type == 10) {
            for (int &l : lit)
                l = 0;
        } else if (type == 12) {
            const int t[6] = {1, 1, 1, 1, 0, 1};
            std::copy(t, t + 6, lit);
        } else {
            const int p = ctrl_protocol_type;
            const bool all = p == 1 || p == 2 || p == 3 || p == 4 || p == 5 || p == 8;
            lit[0] = p == 7 || all;
            lit[1] = all;
            lit[2] = p == 7 || all;
            lit[3] = lit[4] = lit[5] = 1;
        }
        const int keys[6] = {13, 11, 12, 39, 42, 40};
        for (int i = 0; i < 6; ++i)
            put(*this, keys[i], lit[i], false);
    }
    Kb_light_batch(0);
}

namespace {

// Zones 1 and 2: entry 0 off, -1 lit at level 0, n lit at level n.
void zone12(Widget &w, int zone, int level, int mode) {
    int &e = w.key_light_state[zone_index(zone)];
    if (mode == 0) {
        if (e != 0) {
            w.Zone_light_set(zone, 0, 0);
            e = 0;
        }
    } else if (mode == 1 && level != 0) {
        if (level != e) {
            w.Zone_light_set(zone, level, w.key_light_level);
            e = level;
        }
    } else if (mode == 1) {
        // Level 0: shown as -1, so that a later mode 0 still turns it off.
        if (e != -1) {
            w.Zone_light_set(zone, 0, w.key_light_level);
            e = -1;
        }
    }
}

} // namespace

void Widget::Zone1_light(int level, int mode) { zone12(*this, 1, level, mode); }
void Widget::Zone2_light(int level, int mode) { zone12(*this, 2, level, mode); }

namespace {

// Zones 3 and 4: a level of 10 is shown as 9; mode 2 sends on every call.
void zone34(Widget &w, int zone, int level, int mode) {
    int &e = w.key_light_state[zone_index(zone)];
    if (level == 10)
        level = 9;
    if (mode == 0) {
        if (e != 0) {
            w.Zone_light_set(zone, 0, 0);
            e = 0;
        }
    } else if (mode == 1) {
        if (level != e) {
            w.Zone_light_set(zone, level, w.key_light_level);
            e = level;
        }
    } else if (mode == 2) {
        w.Zone_light_set(zone, 0, w.key_light_level);
        e = 0;
    }
}

} // namespace

void Widget::Zone3_light(int level, int mode) { zone34(*this, 3, level, mode); }
void Widget::Zone4_light(int level, int mode) { zone34(*this, 4, level, mode); }

void Widget::Zone5_light(int level, int mode) {
    int &e = key_light_state[zone_index(5)];
    if (mode == 0) {
        if (e != -1) {
            Zone_light_set(5, 0, 0);
            e = -1;
        }
    } else if (mode == 1) {
        if (e == 0 || e == -1 || e != level) {
            Zone_light_set(5, level, key_light_level);
            e = level;
        }
    }
}

void Widget::Key_light_refresh_all() {
    Kb_light_batch(1);
    const int v = key_light_level;
    for (int i = 0; i < 50; ++i) {
        const int e = key_light_state[i];
        if (e == 0)
            continue;
        const int light = kLights[i].light;
        const bool zone = light > 100;
        const int z = light - 100;
        if (e == 1) {
            if (zone)
                Zone_light_set(z, 1, v);
            else if (light == 43 || light == 44)
                Key_mono_light_set(light, v);
            else
                Key_light_set(light, group_color(*this, light), v);
        } else if (zone && z != 6) {
            if (e == -1)
                Zone_light_set(z, 0, 0);
            else
                Zone_light_set(z, e, v);
        }
    }
    Kb_light_batch(0);
}

void Widget::Key_light_pattern_all(int colour, int value, int zone_value) {
    Kb_light_batch(1);
    for (int key = 1; key <= 42; ++key)
        Key_light_pattern_set(key, colour, value);
    Key_mono_light_set(43, 1);
    Key_mono_light_set(44, 1);
    for (int z = 1; z <= 6; ++z)
        Zone_light_set(z, zone_value, value);
    Kb_light_batch(0);
}

void Widget::Zone_light_all_off() {
    for (int z : {1, 2, 5, 3, 4, 6})
        Zone_light_set(z, 0, 0);
}

void Widget::Kb_light_self_test() {
    for (int k = 1; k <= 8; ++k) {
        Key_light_pattern_all(k, 255, k);
        for (int level : {0, 5, 10, 15, 20}) {
            QThread::msleep(500);
            Kb_light_bright_send(level);
        }
    }
    QThread::msleep(500);
    Key_light_pattern_all(8, 255, 9);
    QThread::msleep(500);
    Key_light_pattern_all(0, 255, 0);
    Zone_light_all_off();
}
