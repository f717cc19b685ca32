// What the panel key handler sends, in order, for the key tests: messages
// at the message hook (answered by a test's replies), notices at the GUI
// peers and the local actions at the input side's peers, one text each.
#pragma once

#include "key_maps.h"

#include "message_hook.h"
#include "panel.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

// One recorder may live at a time. The installed hooks capture nothing and find it through a
// static pointer, so a second one would take over the first one's calls and clear the pointer for
// both when destroyed.
class KeyRecorder {
  public:
    KeyRecorder() {
        // Set before any hook is installed, because the hooks use the pointer without checking it.
        self() = this;
        message_dispatcher_install([](Framework &, const std::string &text, Json &reply) {
            // The message is logged before the test's reply function runs, and without one the
            // caller's reply stays as it was. The hook returns 0 either way.
            const Json m = Json::parse(text);
            self()->add("msg " + text);
            if (self()->reply)
                reply = self()->reply(m);
            return 0;
        });
        gui_peer_table().live().http_osd_comm = [](int, const Json &req, Json &) { self()->add("gui " + req.dump()); };
        KeyActionSeams &p = key_action_seam_table().live();
        // The comma expression logs the call and then yields 0 as the result, so key 5 leaves
        // "oled 5".
        p.oed130_handle_key = [](int k) { return self()->add("oled " + std::to_string(k)), 0; };
        p.lcd_notify_volume = [](int v) { self()->add("lcd volume " + std::to_string(v)); };
        p.lcd_notify_mute = [](int v) { self()->add("lcd mute " + std::to_string(v)); };
        p.MediaPlayer_SetVolume = [](int v, int pl) { return self()->add("player volume " + two(v, pl)), 0; };
        p.soc_ai_set_volume = [](int d, int v) { return self()->add("ai volume " + two(d, v)), 0; };
        p.soc_isp_ae_set_mode = [](int c, int m) { return self()->add("ae mode " + two(c, m)), 0; };
        p.set_focus_mode = [](Framework &, int m) { return self()->add("focus mode " + std::to_string(m)), 0; };
        p.publish_switch_all = [](Framework &, int m) { return self()->add("publish " + std::to_string(m)), 0; };
        p.audio_loopout_switch = [](Framework &, int on) { return self()->add("loopout " + std::to_string(on)), 0; };
        key_action_hooks().live().Patient_get_current_case = [](Json &r, int sid) {
            self()->add("patient " + std::to_string(sid));
            r = self()->patient_case;
            return 0;
        };
        // This query returns the test's list without logging, so it never appears in take().
        p.Storage_get_info_json = [] { return self()->storages; };
        p.pwm_beep = [](int ms, int n, int ch) { return self()->add("pwm " + two(ms, n) + " " + std::to_string(ch)), 0; };
        p.buzzer_beep = [](int ms, int n) { return self()->add("buzzer " + two(ms, n)), 0; };
    }
    ~KeyRecorder() {
        // The hooks are removed while the pointer is still set; clearing it first would leave them
        // calling through null.
        message_dispatcher_install(nullptr);
        gui_peer_table().reset();
        key_action_seam_table().reset();
        key_action_hooks().reset();
        self() = nullptr;
    }
    // A copy's destructor would remove the hooks the first recorder still needs.
    KeyRecorder(const KeyRecorder &) = delete;
    KeyRecorder &operator=(const KeyRecorder &) = delete;

    // What was recorded since the last take.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lk(mu_);
        std::vector<std::string> out;
        // The swap hands over the entries and empties the log under one lock, so an entry added
        // from another thread lands in this take or the next, never in both.
        out.swap(log_);
        return out;
    }

    // The lock covers only the log, so set this and the two values below before keys are sent. It
    // is not held while the function runs.
    std::function<Json(const Json &)> reply; // the answer to a message
    Json patient_case = Json::object();
    Json storages = Json::array();

  private:
    // Returns a reference so that the constructor and destructor can assign the pointer.
    static KeyRecorder *&self() {
        static KeyRecorder *r = nullptr;
        return r;
    }
    static std::string two(int a, int b) { return std::to_string(a) + " " + std::to_string(b); }
    void add(std::string s) {
        std::lock_guard<std::mutex> lk(mu_);
        log_.push_back(std::move(s));
    }
    std::mutex mu_;
    std::vector<std::string> log_;
};
