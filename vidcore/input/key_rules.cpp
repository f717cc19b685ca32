/*
 * Turns raw input records into key codes and key events according to the product's device family.
 * feed routes each record by family and origin: main and node keys end as numbers in KeyQueue,
 * bluetooth and Ptz2023 keys as JSON text in KeyEventQueue. Press time, repeat state and last mode
 * live in the KeyRules object between records, so records must be fed in arrival order. The press
 * time is shared by all keys, so pressing a second key restarts the timing of the first.
 */
#include "key_rules.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

namespace {

constexpr int kEvKey = 1;

bool key_in(int v, std::initializer_list<int> l) { return std::find(l.begin(), l.end(), v) != l.end(); }

void key(int code) { KeyQueue().push(code); }
void event(int code, int mode) { KeyEventQueue().push(key_event_text(code, mode)); }

} // namespace

KeyFifo<int> &KeyQueue() {
    static KeyFifo<int> q;
    return q;
}

KeyFifo<std::string> &KeyEventQueue() {
    static KeyFifo<std::string> q;
    return q;
}

// Key 30 with mode 4 gives {"key":30,"key_mode":4}.
std::string key_event_text(int key, int key_mode) {
    return "{\"key\":" + std::to_string(key) + ",\"key_mode\":" + std::to_string(key_mode) + "}";
}

bool has_input_side(int p) {
    return key_in(p, {0, 1, 2, 3, 4, 5, 6, 8, 12, 15, 17, 18, 19, 20, 21, 23, 24, 25, 27, 28, 29, 30, 31, 32, 33, 34,
                      35, 36, 39, 41});
}

ReaderShape reader_shape(int p) {
    ReaderShape s;
    // Product 5 has an input side but gets the default shape, since its switches are read over
    // GPIO and no device reader is started for it.
    if (!has_input_side(p) || p == 5)
        return s;
    if (key_in(p, {3, 6, 12, 17, 18, 28, 32}))
        return {ReaderFamily::Panel, "/dev/input/event0", true, 0, 0, false, 150000};
    // Fifteen slots counted from 1 and sixteen counted from 0 both end at /dev/kdb15; the families
    // with a main device and slots use the first form.
    if (key_in(p, {1, 27, 29}))
        return {ReaderFamily::PanelPlus, "/dev/input/event1", false, 15, 1, true, 150000};
    if (key_in(p, {21, 35, 41}))
        return {ReaderFamily::PanelPlus, "/dev/input/event0", false, 15, 1, true, 150000};
    if (key_in(p, {24, 25}))
        return {ReaderFamily::Arrow, "/dev/input/event0", true, 15, 1, false, 150000};
    if (key_in(p, {19, 33, 36, 39}))
        return {ReaderFamily::Box, nullptr, false, 16, 0, true, 2000000};
    if (p == 4)
        return {ReaderFamily::Product4, nullptr, false, 16, 0, true, 2000000};
    if (key_in(p, {20, 23}))
        return {ReaderFamily::Ptz2023, nullptr, false, 16, 0, true, 150000};
    return {ReaderFamily::Node, nullptr, false, 16, 0, false, 2000000};
}

KeyRules::KeyRules(ReaderFamily family, KeyRuleCalls calls) : family_(family), calls_(std::move(calls)) {}

void KeyRules::feed(KeyOrigin origin, const KeyRecord &r, int64_t now_us) {
    // This family takes records of every type, because non-key records can also clear its
    // double-press state.
    if (family_ == ReaderFamily::Ptz2023) {
        ptz2023(r, now_us);
        return;
    }
    if (origin == KeyOrigin::Bluetooth) {
        if (calls_.set_key_source)
            calls_.set_key_source(0);
        if (r.type == kEvKey)
            bluetooth(r);
        return;
    }
    if (r.type != kEvKey)
        return;
    if (origin == KeyOrigin::Node) {
        // In Linux key records 1 is a press, 2 an auto-repeat and 0 a release; plain nodes report
        // presses only.
        if (r.value != 1)
            return;
        if (family_ != ReaderFamily::Node && calls_.set_key_source)
            calls_.set_key_source(1);
        key(r.code);
        return;
    }
    if (family_ == ReaderFamily::Arrow)
        main_arrow(r);
    else
        main_panel(r);
}

void KeyRules::main_panel(const KeyRecord &r) {
    const bool menu = calls_.osd_state && calls_.osd_state() != 0;
    const int code = r.code;
    if (key_in(code, {103, 105, 106, 108})) {
        // With the menu closed these codes are queued on press and again on release, so the
        // consumer can start and stop a motion. With the menu open one press gives one code.
        if (r.value == 1 || (r.value == 0 && !menu))
            key(code);
        return;
    }
    if (code == 132) {
        if (menu)
            return;
        if (r.value == 1) {
            hold_start_ = r.t_us;
        } else if (r.value == 2) {
            // Fires while the key is still held, at the first repeat past 3 s. Clearing
            // hold_start_ keeps later repeats from firing again; a shorter hold queues nothing.
            if (hold_start_ != 0 && r.t_us - hold_start_ > 3000000) {
                key(132);
                hold_start_ = 0;
                if (family_ == ReaderFamily::Panel)
                    std::printf("WB key input!\n");
            }
        } else if (r.value == 0) {
            hold_start_ = 0;
        }
        return;
    }
    if (code == 125) {
        if (menu) {
            if (r.value == 1)
                key(125);
            return;
        }
        if (r.value == 1) {
            hold_start_ = r.t_us;
        } else if (r.value == 2) {
            // A press at 10.0 s with a repeat at 13.1 s queues 133, and the release then finds
            // hold_start_ 0 and adds nothing. Released at 10.4 s instead, it queues 125.
            if (hold_start_ != 0 && r.t_us - hold_start_ > 3000000) {
                key(133);
                hold_start_ = 0;
            }
        } else if (r.value == 0) {
            if (hold_start_ != 0 && r.t_us - hold_start_ <= 2999999)
                key(125);
            hold_start_ = 0;
        }
        return;
    }
    if (r.value == 1)
        key(code);
}

void KeyRules::main_arrow(const KeyRecord &r) {
    if (!key_in(r.code, {103, 105, 106, 108}) || (calls_.osd_state && calls_.osd_state() != 0))
        return;
    if (r.value == 1) {
        hold_start_ = r.t_us;
        long_sent_ = false;
    } else if (r.value == 2) {
        // Code 103 held past 3 s queues 303 once. If no repeat record arrived, the release decides
        // by duration: 3 s or more gives 303, over 30 ms gives 103, and anything shorter is
        // dropped.
        if (hold_start_ != 0 && !long_sent_ && r.t_us - hold_start_ > 3000000) {
            key(r.code + 200);
            long_sent_ = true;
        }
    } else if (r.value == 0) {
        if (hold_start_ != 0 && !long_sent_) {
            const int64_t d = r.t_us - hold_start_;
            if (d > 2999999)
                key(r.code + 200);
            else if (d >= 30001)
                key(r.code);
        }
        hold_start_ = 0;
        long_sent_ = false;
    }
}

// bt_state_ is 0 when idle, 1 after a press and 2 once repeats have begun. A short press ends with
// mode 3; the first repeat reports code + 200 with mode 1, and long holds follow from state 2.
void KeyRules::bluetooth(const KeyRecord &r) {
    const int code = r.code;
    auto put = [this](int c, int m) {
        event(c, m);
        last_mode_ = m;
    };
    if (r.value == 1) {
        hold_start_ = r.t_us;
        if (family_ == ReaderFamily::PanelPlus && code != 582)
            put(code, 4);
        bt_state_ = 1;
        return;
    }
    if (bt_state_ == 1) {
        if (r.value == 0) {
            put(code, 3);
            bt_state_ = 0;
        } else if (r.value == 2) {
            put(code + 200, 1);
            bt_state_ = 2;
        }
        return;
    }
    if (bt_state_ != 2)
        return;
    if (r.value == 2) {
        // A zero start time means the final long-hold event has already been sent for this press.
        if (hold_start_ == 0)
            return;
        const int64_t d = r.t_us - hold_start_;
        if (family_ == ReaderFamily::PanelPlus) {
            // Code 116 has two stages: 316 with mode 2 past 1.5 s, then mode 5 past 4 s. The
            // last_mode_ test keeps the first stage from repeating.
            if (code == 116) {
                if (d > 4000000) {
                    put(316, 5);
                    hold_start_ = 0;
                } else if (d > 1500000 && last_mode_ != 2) {
                    put(316, 2);
                }
            } else if (d > 1500000) {
                put(code + 200, 2);
                hold_start_ = 0;
            }
            return;
        }
        // These two codes send mode 2 on each further repeat, as hold_start_ is left set; the
        // others send it once, after their time limit.
        if (code == 105 || code == 106) {
            put(code + 200, 2);
        } else if (code == 580) {
            if (d > 5000000) {
                put(780, 2);
                hold_start_ = 0;
            }
        } else if (d > (family_ == ReaderFamily::Product4 ? 2000000 : 1500000)) {
            put(code + 200, 2);
            hold_start_ = 0;
        }
        return;
    }
    // The Box family tells the releases apart: after a mode 2 event it sends code + 200 with mode
    // 4, otherwise the plain code with mode 3.
    if (r.value == 0) {
        if (family_ == ReaderFamily::PanelPlus)
            put(code + 200, 3);
        else if (family_ == ReaderFamily::Box)
            last_mode_ == 2 ? put(code + 200, 4) : put(code, 3);
        else
            put(code, 0);
        bt_state_ = 0;
    }
}

void KeyRules::ptz2023(const KeyRecord &r, int64_t now_us) {
    // Another key between two presses breaks the pair: code 35 clears the state of 34. Codes 0 and
    // 4 are exempt, so the sync and scan records that accompany a key do not clear it.
    for (int i = 0; i < 2; ++i)
        if (r.code != 0 && r.code != 4 && r.code != 34 + i)
            toggle_[i] = Toggle{};
    if (r.type != kEvKey)
        return;
    const int code = r.code;
    auto mode = [this] { return calls_.get_panel_key_mode ? calls_.get_panel_key_mode() : 0; };
    if (r.value == 1) {
        const int m = mode();
        if (m == 0 || m == 1 || m == 7 || code == 30)
            event(code, 4);
        hold_start_ = r.t_us;
        bt_state_ = 1;
        return;
    }
    if (bt_state_ == 1 && r.value == 0) {
        if (code == 34 || code == 35) {
            Toggle &t = toggle_[code - 34];
            // The first release of 34 sets mode 0, a second within 1.5 s sets mode 1, and a later
            // one starts again at 0. Code 35 does the same with modes 2 and 3.
            t.flag = !t.flag;
            if (now_us - t.time > 1500000)
                t.flag = true;
            const int set = code == 34 ? 0 : 2;
            if (t.flag) {
                t.time = now_us;
                if (calls_.set_panel_key_mode)
                    calls_.set_panel_key_mode(set);
            } else {
                t.time = 0;
                if (calls_.set_panel_key_mode)
                    calls_.set_panel_key_mode(set + 1);
            }
            if (calls_.stop_ptz)
                calls_.stop_ptz();
            return;
        }
        const int m = mode();
        if (((m == 0 || m == 1) && code == 30) || (m == 7 && (code == 30 || code == 48)))
            return;
        event(code, 3);
        bt_state_ = 0;
        return;
    }
    if (bt_state_ == 1 && r.value == 2) {
        // The offset is 100 here, and the second repeat counts as the long hold without a time
        // limit. Holding 48 gives 148 with mode 1, then mode 2 once, then mode 0 on release.
        event(code + 100, 1);
        bt_state_ = 2;
        return;
    }
    if (bt_state_ == 2) {
        if (r.value == 2 && hold_start_ != 0) {
            event(code + 100, 2);
            hold_start_ = 0;
        } else if (r.value == 0) {
            event(code + 100, 0);
            bt_state_ = 0;
        }
    }
}
