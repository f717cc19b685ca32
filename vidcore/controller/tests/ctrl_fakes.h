// Recording stand-ins for the controller's neighbours: every call is noted
// as a line of text; the slots answer the status a test sets.
#pragma once

#include "ctrl_list.h"
#include "ctrl_peers.h"
#include "live.h"
#include "ptz.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

namespace ctrl_fakes {

struct State {
    std::mutex mu;
    std::vector<std::string> calls;
    int slot_status[4] = {};
    int set_config_result = 0;
    PtzClientSettings slots[4] = {};
    std::vector<Json> init_infos;
    CtrlOnvifFoundMap onvif;
    CtrlSonyFoundMap sony;
    std::vector<std::pair<std::string, std::string>> ndi; // name, url
    std::vector<std::string> pinged;
    int ping_result = 0;
    int onvif_connect_result = -1; // what a connect answers; 0 hands over onvif_learnt
    CtrlOnvifLearnt onvif_learnt;
    std::atomic<int> sleeps{0};
    // A slot binding that takes this long notes the controller's busy flag
    // once it is done (a view change binds its slots before it queues the
    // opening of their streams).
    std::atomic<int> bind_ms{0};
    std::atomic<int> close_ms{0}; // how long a player takes to close
    std::vector<int> busy_at_bind;
};

inline State &state() {
    static State *s = new State;
    return *s;
}

inline void note(const std::string &c) {
    std::lock_guard<std::mutex> lk(state().mu);
    state().calls.push_back(c);
}

inline std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lk(state().mu);
    return state().calls;
}

inline std::vector<std::string> take_calls() {
    std::lock_guard<std::mutex> lk(state().mu);
    std::vector<std::string> c;
    c.swap(state().calls);
    return c;
}

// Installs the recorders and empties the lists and the controller.
inline void install() {
    State &s = state();
    {
        std::lock_guard<std::mutex> lk(s.mu);
        s.calls.clear();
        for (int i = 0; i < 4; ++i)
            s.slot_status[i] = 0, s.slots[i] = PtzClientSettings{};
        s.set_config_result = 0;
        s.init_infos.clear();
        s.onvif.clear();
        s.sony.clear();
        s.ndi.clear();
        s.pinged.clear();
        s.ping_result = 0;
        s.onvif_connect_result = -1;
        s.onvif_learnt = CtrlOnvifLearnt{};
        s.bind_ms = 0;
        s.close_ms = 0;
        s.busy_at_bind.clear();
    }
    CtrlSeams &p = ctrl_peer_table().live();
    p.media_open = [](int type, const char *url, int player) {
        note("open " + std::to_string(player) + " " + std::to_string(type) + " " + url);
        return 0;
    };
    p.media_ndi_open = [](const char *name, int bw, int player) {
        note("ndi_open " + std::to_string(player) + " " + name + " " + std::to_string(bw));
        return 0;
    };
    p.media_close = [](int player) {
        if (const int ms = state().close_ms.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        note("close " + std::to_string(player));
        return 0;
    };
    p.media_set_layout = [](int layout) { note("layout " + std::to_string(layout)); };
    p.media_set_show_mode = [](int player) {
        note("show " + std::to_string(player));
        return 0;
    };
    p.media_get_status = [](int) { return 1; };
    p.media_get_picture = [](int, int *w, int *h, std::string *f) {
        *w = 640, *h = 360, *f = "H264";
        return 0;
    };
    p.media_get_bandwidth = [](int) { return 800; };
    p.kb_set_current = [](int slot) { note("current " + std::to_string(slot)); };
    p.kb_config_begin = [] {};
    p.kb_config_end = [] {};
    p.kb_get_status = [](int slot) {
        std::lock_guard<std::mutex> lk(state().mu);
        return slot >= 0 && slot < 4 ? state().slot_status[slot] : 0;
    };
    p.kb_get_config = [](PtzClientSettings *dst, int slot) {
        std::lock_guard<std::mutex> lk(state().mu);
        *dst = slot >= 0 && slot < 4 ? state().slots[slot] : PtzClientSettings{};
    };
    p.kb_set_config = [](const PtzClientSettings &cfg, int slot) {
        note("bind " + std::to_string(slot) + " " + std::to_string(cfg.protocol));
        if (const int ms = state().bind_ms.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            const int busy = ctrl_list_get_busy();
            std::lock_guard<std::mutex> lk(state().mu);
            state().busy_at_bind.push_back(busy);
        }
        std::lock_guard<std::mutex> lk(state().mu);
        state().slots[slot] = cfg;
        return state().set_config_result;
    };
    p.kb_transmit = [](const Json &, Json &reply) {
        reply["brightness"] = 7;
        return 0;
    };
    p.kb_group_preset = [](const KbPresetRequest &, Json &reply) {
        reply["slots"] = Json::array();
        return 0;
    };
    p.kb_search_sony = [](int, CtrlSonyFoundMap *found) {
        std::lock_guard<std::mutex> lk(state().mu);
        *found = state().sony;
    };
    p.notify_init_info = [](const Json &info) {
        std::lock_guard<std::mutex> lk(state().mu);
        state().init_infos.push_back(info);
        return 0;
    };
    p.vo_mode_change = [](int v) {
        note("vo_mode_change " + std::to_string(v));
        return 0;
    };
    p.start_http = [](int v) {
        note("start_http " + std::to_string(v));
        return 0;
    };
    p.ui_program_start = [](const char *name) {
        note(std::string("ui ") + name);
        return 0;
    };
    p.ndi_find = [] { return 0; };
    p.ndi_sources = [](NdiSourceList *l) {
        std::lock_guard<std::mutex> lk(state().mu);
        l->count = 0;
        for (const auto &s : state().ndi) {
            NdiSourceEntry &e = l->entries[l->count++];
            std::snprintf(e.name, sizeof e.name, "%s", s.first.c_str());
            std::snprintf(e.url, sizeof e.url, "%s", s.second.c_str());
            std::snprintf(e.address, sizeof e.address, "%s", s.second.c_str());
        }
    };
    p.ping = [](const char *ip, const char *) {
        std::lock_guard<std::mutex> lk(state().mu);
        state().pinged.push_back(ip);
        return state().ping_result;
    };
    p.onvif_discover = [](CtrlOnvifFoundMap *found) {
        std::lock_guard<std::mutex> lk(state().mu);
        *found = state().onvif;
    };
    p.onvif_connect = [](const CtrlOnvifConfig &, CtrlOnvifLearnt *learnt) {
        std::lock_guard<std::mutex> lk(state().mu);
        if (state().onvif_connect_result == 0 && learnt)
            *learnt = state().onvif_learnt;
        return state().onvif_connect_result;
    };
    // The monitor's second passes at once (a thread that loops on it
    // still yields).
    p.sleep_ms = [](int) {
        ++state().sleeps;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    ctrl_list_reset();
    DeviceList_Reset();
    GroupList_Reset();
}

inline void uninstall() {
    ctrl_list_reset();
    DeviceList_Reset();
    GroupList_Reset();
    ctrl_peer_table().reset();
}

} // namespace ctrl_fakes
