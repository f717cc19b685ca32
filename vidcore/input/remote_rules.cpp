// The IR remote reader's rules. The receiver reports every frame a remote
// sends, the first of a press and the repeats while the key is held; no
// frame marks the release, so a key counts as released when one wait of
// the reader passes without a frame. Hold times come from the frames' own
// times, so a late reader still tells a tap from a hold.
#include "remote.h"

#include "key_maps.h"

#include "ptz.h"

#include <algorithm>
#include <initializer_list>
#include <map>

namespace {

constexpr int kEvMsc = 4;
constexpr int kMscScan = 4;
constexpr int64_t kLedUs = 150000;
constexpr int64_t kLongUs = 1500000;
constexpr int64_t kPowerLongUs = 4000000;
constexpr int64_t kMenuLongUs = 5000000;
constexpr int64_t kRepeatWindowUs = 119999;
constexpr int kPowerCode = 0x441B;

bool remote_in(int v, std::initializer_list<int> l) { return std::find(l.begin(), l.end(), v) != l.end(); }

std::string key_text(int key, int mode) {
    return "{\"key\":" + std::to_string(key) + ",\"key_mode\":" + std::to_string(mode) + "}";
}

std::string stop_text(int opid) {
    return "{\"target\":{\"path\":\"ptz\",\"group\":\"control\"},\"group\":\"ptz\",\"opt\":\"control\",\"opid\":" +
           std::to_string(opid) + "}";
}

} // namespace

KeyFifo<std::string> &RemoteKeyQueue() {
    static KeyFifo<std::string> q;
    return q;
}

bool has_ir_remote(int p) { return remote_in(p, {0, 1, 16, 19, 20, 21, 22, 23, 27, 29, 33, 35, 36, 39, 41}); }

RemoteGroup remote_group(int p, bool key_events) {
    if (!has_ir_remote(p) && !remote_in(p, {28, 32}))
        return RemoteGroup::None;
    if (remote_in(p, {19, 33, 36, 39}) && key_events)
        return RemoteGroup::Box;
    if (remote_in(p, {1, 21, 27, 28, 29, 32, 35, 41}))
        return RemoteGroup::Camera;
    return RemoteGroup::Other;
}

const char *remote_device(int p) {
    return remote_in(p, {21, 28, 32, 35, 41}) ? "/dev/input/event1" : "/dev/input/event0";
}

int64_t remote_wait_us(RemoteGroup g) { return g == RemoteGroup::Other ? 110000 : 115000; }

int remote_plain_key(int code) {
    static const std::map<int, int> keys = {
        {0x441B, 116}, {0x444F, 582}, {0x4405, 103}, {0x440D, 108}, {0x4408, 105}, {0x440A, 106}, {0x4409, 353},
        {0x4443, 580}, {0x4450, 158}, {0x4451, 172}, {0x4452, 393}, {0x4453, 400}, {0x4400, 115}, {0x4404, 114},
    };
    auto it = keys.find(code);
    return it == keys.end() ? 0 : it->second;
}

RemoteRules::RemoteRules(RemoteGroup group, RemoteCalls calls) : group_(group), calls_(std::move(calls)) {}

void RemoteRules::queue_key(int key, int mode) { calls_.queue(key_text(key, mode)); }

void RemoteRules::queue_stops() {
    const std::pair<bool *, int> stops[] = {{&stop_focus_, 24}, {&stop_zoom_, 18}, {&stop_pan_, 6}, {&stop_tilt_, 12}};
    for (auto &s : stops) {
        if (*s.first)
            calls_.queue(stop_text(s.second));
        *s.first = false;
    }
}

void RemoteRules::turn(int64_t now) {
    if (press_ == 1) {
        if (group_ == RemoteGroup::Other) {
            queue_stops();
        } else {
            const int plain = remote_plain_key(current_);
            if (long_ != 2)
                queue_key(plain, 3);
            else
                queue_key(plain ? plain + 200 : 0, 4);
            long_ = 0;
        }
        press_ = 0;
    }
    if (led_ != 0 && now - led_at_ > kLedUs) {
        if (group_ == RemoteGroup::Camera) {
            calls_.camera_led(0);
        } else if (group_ == RemoteGroup::Other) {
            calls_.led(0, 0);
        }
        led_ = 0;
    }
}

void RemoteRules::silence() {
    if (press_ == 2)
        press_ = 1;
}

void RemoteRules::led_show(int colour, int64_t now) {
    // A colour shows at once over the other one; from dark only once the
    // lamp has kept its state a while, so a held key does not flicker it.
    if (led_ == colour || (led_ == 0 && now - led_at_ <= kLedUs))
        return;
    if (group_ == RemoteGroup::Camera)
        calls_.camera_led(1);
    else
        calls_.led(colour == 1 ? 1 : 0, colour == 2 ? 1 : 0);
    led_ = colour;
    led_at_ = now;
}

bool RemoteRules::frame(const KeyRecord &r, int64_t now) {
    if (r.type != kEvMsc || r.code != kMscScan)
        return true;
    const int scan = r.value & 0xFFFF;
    int addr = calls_.address ? calls_.address() : 1;
    if (addr < 1 || addr > 4)
        addr = 1;
    const int code = group_ == RemoteGroup::Box ? scan : scan - (addr - 1) * 256;
    if (group_ == RemoteGroup::Other)
        return other_frame(code, r.value, now);
    // A code the remote table refuses (a neighbour's remote) changes
    // nothing: no press starts, no release follows.
    if (!remote_key_table_check(uint32_t(code)))
        return true;
    if (group_ == RemoteGroup::Camera)
        led_show(1, now);
    key_frame(code, r.t_us);
    return true;
}

void RemoteRules::key_frame(int code, int64_t t) {
    // A frame after a release starts a new press, also of the same key.
    if (press_ == 0) {
        hold_ = t;
        hold_set_ = true;
        current_ = code;
        long_ = 0;
        press_ = 2;
        return;
    }
    press_ = 2;
    if (code != current_) {
        // Another key within one press takes over the press: its hold runs
        // from the press's start, and only a camera starts its long report
        // afresh, so a box reports the new key's release as a long one when
        // the first key's hold was reported.
        current_ = code;
        if (group_ == RemoteGroup::Camera)
            long_ = 0;
        return;
    }
    if (!hold_set_)
        return;
    const int plain = remote_plain_key(code);
    const int held = plain ? plain + 200 : 0;
    const int64_t since = t - hold_;
    if (long_ == 0 && since >= 0) {
        queue_key(held, 1);
        long_ = 1;
        power_ = false;
    }
    if (group_ == RemoteGroup::Camera) {
        if (code == kPowerCode) {
            if (since > kLongUs && !power_) {
                queue_key(316, 2);
                power_ = true;
                long_ = 2;
            } else if (since > kPowerLongUs) {
                queue_key(316, 5);
                long_ = 2;
                hold_set_ = false;
            }
        } else if (since > kLongUs) {
            queue_key(held, 2);
            long_ = 2;
            hold_set_ = false;
        }
        return;
    }
    if (code == 0x4408 || code == 0x440A) {
        // The box's left and right keys step at every repeat frame.
        queue_key(held, 2);
        long_ = 2;
    } else if (code == 0x4443) {
        if (since > kMenuLongUs) {
            const int status = calls_.player_status ? calls_.player_status() : 0;
            queue_key(status == 0 || status == 2 ? 780 : 0, 2);
            long_ = 2;
            hold_set_ = false;
        }
    } else if (since > kLongUs) {
        queue_key(held, 2);
        long_ = 2;
        hold_set_ = false;
    }
}

bool RemoteRules::other_frame(int code, int value, int64_t now) {
    if (!remote_key_table_check(uint32_t(code))) {
        if (value != 0)
            led_show(1, now);
        return true;
    }
    led_show(2, now);
    const int64_t d = now - last_call_;
    const bool direct = calls_.osd_state() == 0 && calls_.run_status() == 1;
    bool translate = false;
    if (direct) {
        if (code != last_code_)
            queue_stops();
        bool *flag = nullptr;
        if (code == 0x4400 || code == 0x4404)
            flag = &stop_zoom_;
        else if (code == 0x4401 || code == 0x4406)
            flag = &stop_focus_;
        else if (code == 0x4405 || code == 0x440D)
            flag = &stop_tilt_;
        else if (code == 0x4408 || code == 0x440A)
            flag = &stop_pan_;
        if (flag) {
            *flag = true;
            press_ = 2;
            translate = true;
        }
    }
    if (!translate && code == last_code_ && d >= 0 && d <= kRepeatWindowUs) {
        last_call_ = now;
        return true;
    }
    Json message = Json::object();
    message["execute"] = 0;
    const int r = calls_.translate(message, code, uint64_t(std::max<int64_t>(d, 0)));
    if (r < 0)
        return false;
    const Json *ex = settings_member(message, {"execute"});
    if (ex && ex->is_number() && ex->get<double>() != 0)
        calls_.queue(message.dump());
    last_code_ = code;
    last_call_ = now;
    return true;
}
