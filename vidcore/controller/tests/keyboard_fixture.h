// A Framework on the factory settings with the keyboard's API started, the
// controller's neighbours and the keyboard's board lines recorded, and the
// helpers that tell whether a request saved ptzkeyboard_setup.json.
#pragma once

#include "api_entry.h"
#include "controller.h"
#include "ctrl_fakes.h"
#include "framework_root.h"
#include "group_calls.h"
#include "kb_peers.h"
#include "keyboard_api.h"
#include "ptzkeyboard_shortcut.h"
#include "ptzkeyboard_tally.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <mutex>
#include <string>
#include <vector>

namespace kb_fakes {

struct State {
    std::mutex mu;
    std::vector<Json> sent;       // what reached the current camera
    std::vector<std::string> lines; // tally line calls
    int input[7] = {};            // levels the inputs read
    int reported_mode = 0;        // "tally_mode" the camera reports
    int transmit_result = 6;      // a sent command's byte count
    int mpp_running = 1;
    std::vector<Json> messages;
};

inline State &state() {
    static State *s = new State;
    return *s;
}

inline std::vector<Json> take_sent() {
    std::lock_guard<std::mutex> lk(state().mu);
    std::vector<Json> v;
    v.swap(state().sent);
    return v;
}

inline std::vector<std::string> take_lines() {
    std::lock_guard<std::mutex> lk(state().mu);
    std::vector<std::string> v;
    v.swap(state().lines);
    return v;
}

// A recorded level or answer, set under the lock the monitor thread and
// the fakes read it by.
inline void set_input(int k, int level) {
    std::lock_guard<std::mutex> lk(state().mu);
    state().input[k] = level;
}

inline void set(int State::*member, int value) {
    std::lock_guard<std::mutex> lk(state().mu);
    state().*member = value;
}

inline void line(const std::string &s) {
    std::lock_guard<std::mutex> lk(state().mu);
    state().lines.push_back(s);
}

inline void install() {
    ctrl_fakes::install();
    State &s = state();
    {
        std::lock_guard<std::mutex> lk(s.mu);
        s.sent.clear();
        s.lines.clear();
        for (int &i : s.input)
            i = 0;
        s.reported_mode = 0;
        s.transmit_result = 6;
        s.mpp_running = 1;
        s.messages.clear();
    }
    ctrl_peer_table().live().kb_transmit = [](const Json &req, Json &reply) {
        std::lock_guard<std::mutex> lk(state().mu);
        state().sent.push_back(req);
        if (req.value("opt", "") == "get_tally_info")
            reply["data"] = Json{{"tally_mode", state().reported_mode}};
        return state().transmit_result;
    };
    KbSeams &p = kb_peer_table().live();
    p.tally_gpio_init = [] { line("init"); };
    p.tally_release_all = [] { line("release"); };
    p.tally_led_set = [](int k, int level) { line("set " + std::to_string(k) + " " + std::to_string(level)); };
    p.tally_led_set_state = [](int k, int mode, int level) {
        line("state " + std::to_string(k) + " " + std::to_string(mode) + " " + std::to_string(level));
    };
    p.tally_input_read = [](int k) {
        std::lock_guard<std::mutex> lk(state().mu);
        return state().input[k];
    };
    p.mpp_running = [] {
        std::lock_guard<std::mutex> lk(state().mu);
        return state().mpp_running;
    };
    p.message = [](const Json &m, Json &) {
        std::lock_guard<std::mutex> lk(state().mu);
        state().messages.push_back(m);
        return 0;
    };
}

inline void uninstall() {
    ptzkeyboard_tally_exit();
    ptzkeyboard_tally_reset();
    ptzkeyboard_shortcut_reset();
    kb_peer_table().reset();
    ctrl_fakes::uninstall();
}

} // namespace kb_fakes

class KeyboardApi : public ::testing::Test, protected GroupCalls {
  protected:
    KeyboardApi()
        : GroupCalls({{"getinfo", ptzkeyboard_module_getinfo},
                      {"setinfo", ptzkeyboard_module_setinfo, ptzkeyboard_module_setinfo_text}},
                     "ptzkeyboard_setup") {}
    void SetUp() override {
        kb_fakes::install();
        ctrl_list_reset();
        DeviceList_Reset();
    }
    // The Framework on the settings as edited; the API started.
    Framework &start(const std::function<void(Json &)> &edit = nullptr) {
        if (edit) {
            EXPECT_TRUE(root.edit("ptzkeyboard_setup", edit));
        }
        fw = &root.make_framework(FrameworkSteps{});
        EXPECT_TRUE(fw->ok());
        ptzkeyboard_api_init(*fw);
        Json doc = fw->copy_of(DOC_PTZKEYBOARD);
        ptzkeyboard_config_load(doc);
        inode_ = inode();
        return *fw;
    }
    void TearDown() override {
        if (fw)
            ptzkeyboard_api_exit();
        root.drop_framework();
        kb_fakes::uninstall();
        ctrl_list_reset();
        DeviceList_Reset();
    }
    ino_t inode() {
        struct stat st {};
        return stat(root.document_file("ptzkeyboard_setup").c_str(), &st) == 0 ? st.st_ino : 0;
    }
    // Whether the file was written since the last call (each save makes a
    // new file in its place).
    bool saved() {
        const ino_t now = inode();
        const bool changed = now != inode_;
        inode_ = now;
        return changed;
    }
    ino_t inode_ = 0;
};
