// The keyboard tally: seven items, the memories of what the inputs last
// sent and what the current camera last reported, and the monitor thread
// that reads the inputs every second and polls the camera every tenth
// pass. One mutex guards items and memories; the monitor holds it for a
// whole pass, its camera requests included.
#include "ptzkeyboard_tally.h"

#include "ctrl_list.h"
#include "ctrl_peers.h"
#include "device_list.h"
#include "kb_peers.h"
#include "log.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

constexpr int kItems = 7;

struct Tally {
    std::atomic<int> opened{0};
    TallyItem items[kItems] = {};
    int last_cam_id[kItems] = {};
    int last_state[kItems] = {};
    int polled_cam_id = 0;
    int polled_state = 0;
    std::atomic<bool> run{false};
    std::thread thread;
    std::mutex mu;
    // open, close and exit one at a time: at most one monitor thread.
    std::mutex switch_mu;
    // The wait between passes, cut short by close.
    std::mutex wait_mu;
    std::condition_variable wake;

    Tally() { reset_items(); }
    void reset_items() {
        for (int k = 0; k < kItems; ++k)
            items[k] = TallyItem{k + 1, 0, 0, 0, 0};
    }
};

Tally &tally() {
    static Tally *t = new Tally;
    return *t;
}

void lit(int k, const TallyItem &it) { kb_seams().tally_led_set(k, it.gpio_active); }
void dark(int k, const TallyItem &it) { kb_seams().tally_led_set(k, it.gpio_active == 0 ? 1 : 0); }
void reset_lines(int k) { kb_seams().tally_led_set_state(k, 1, 1); }
void set_lines(int k, const TallyItem &it) {
    if (it.cam_id != 0)
        kb_seams().tally_led_set_state(k, it.gpio_mode, it.gpio_active);
    else
        reset_lines(k);
}

int mode_of_state(int state) { return state == 1 ? 3 : state == 2 ? 2 : 0; }

void send_state(int state) {
    Json req = {{"group", "ptz_ctrl"}, {"opt", "set_tally_info"}, {"data", {{"tally_mode", mode_of_state(state)}}}};
    Json reply = Json::object();
    ctrl_seams().kb_transmit(req, reply);
}

int poll_state() {
    Json req = {{"group", "ptz_ctrl"}, {"opt", "get_tally_info"}};
    Json reply = Json::object();
    ctrl_seams().kb_transmit(req, reply);
    auto d = reply.find("data");
    if (d == reply.end() || !d->is_object())
        return 0;
    auto m = d->find("tally_mode");
    if (m == d->end() || !m->is_number())
        return 0;
    const int v = m->get<int>();
    return v == 3 ? 1 : v == 2 ? 2 : 0;
}

bool visca_protocol(int p) { return p == 1 || p == 3 || p == 8; }

// The protocol id the camera's tally goes over; 0 when none.
int protocol_of(int cam_id) {
    std::unique_ptr<DEVICE_INFO> d(new DEVICE_INFO);
    DeviceList_Get(cam_id, d.get());
    int p = d->protocol_type;
    if (p == 7)
        p = d->ndi.ctrl_protocol_type;
    return p;
}

void monitor(Tally *t) {
    int counter = 0;
    // One pass a second from the start of the last: a pass that waited for
    // a camera does not push the next input read later.
    auto next = std::chrono::steady_clock::now();
    while (t->run.load()) {
        ++counter;
        ptzkeyboard_tally_pass(counter);
        if (counter > 9)
            counter = 0;
        next += std::chrono::seconds(1);
        const auto now = std::chrono::steady_clock::now();
        if (next < now)
            next = now;
        std::unique_lock<std::mutex> lk(t->wait_mu);
        t->wake.wait_until(lk, next, [t] { return !t->run.load(); });
    }
}

// Reads a number member the way the section is written (a float is cut);
// false when it is missing or no number.
bool number_member(const Json &e, const char *key, int32_t &out) {
    auto it = e.find(key);
    if (it == e.end() || !it->is_number())
        return false;
    if (it->is_number_float()) {
        const double v = it->get<double>();
        if (!(v >= -2147483648.0 && v < 2147483648.0))
            return false;
        out = static_cast<int32_t>(v);
        return true;
    }
    if (it->is_number_unsigned() ? it->get<uint64_t>() > 2147483647u
                                 : (it->get<int64_t>() < INT32_MIN || it->get<int64_t>() > INT32_MAX))
        return false;
    out = it->get<int32_t>();
    return true;
}

int open_locked(Tally &t) {
    {
        std::lock_guard<std::mutex> lk(t.mu);
        for (int k = 0; k < kItems; ++k)
            set_lines(k, t.items[k]);
    }
    t.run.store(true);
    int r = 0;
    try {
        t.thread = std::thread(monitor, &t);
    } catch (const std::system_error &e) {
        r = e.code().value() ? e.code().value() : EAGAIN;
        t.run.store(false);
        LOGE("tally_monitor_thr pthread create fail! ret:%d\n", r);
    }
    t.opened.store(1);
    return r;
}

void close_locked(Tally &t) {
    t.opened.store(0);
    bool ran;
    {
        std::lock_guard<std::mutex> lk(t.wait_mu);
        ran = t.run.exchange(false);
    }
    t.wake.notify_all();
    if (ran) {
        if (t.thread.joinable())
            t.thread.join();
        LOGD("pthread_join kb_tally Done! \n");
    }
    std::lock_guard<std::mutex> lk(t.mu);
    t.polled_cam_id = t.polled_state = 0;
    for (int k = 0; k < kItems; ++k) {
        t.last_cam_id[k] = t.last_state[k] = 0;
        reset_lines(k);
    }
}

} // namespace

void ptzkeyboard_tally_pass(int counter) {
    Tally &t = tally();
    std::lock_guard<std::mutex> lk(t.mu);
    for (int k = 0; k < kItems; ++k) {
        const TallyItem &it = t.items[k];
        if (it.cam_id == 0 || it.gpio_mode != 0) {
            t.last_cam_id[k] = t.last_state[k] = 0;
        } else {
            const int state = kb_seams().tally_input_read(k) == it.gpio_active ? (it.tally_mode == 0 ? 1 : 2) : 0;
            if (t.last_cam_id[k] != it.cam_id || t.last_state[k] != state) {
                if (ctrl_list_current_cam() == it.cam_id)
                    send_state(state);
                t.last_cam_id[k] = it.cam_id;
                t.last_state[k] = state;
            }
        }
        if (counter > 9 && it.cam_id != 0 && ctrl_list_current_cam() == it.cam_id) {
            // A camera without a VISCA control (an NDI source whose control
            // protocol is 0 among them) is not polled: its state is 0, its
            // lamp goes dark, and the polled pair says so.
            const int state = visca_protocol(protocol_of(it.cam_id)) ? poll_state() : 0;
            if (it.gpio_mode == 1) {
                if (state == it.tally_mode + 1)
                    lit(k, it);
                else
                    dark(k, it);
            }
            t.polled_cam_id = it.cam_id;
            t.polled_state = state;
        }
    }
}

int ptzkeyboard_tally_init(const Json &section) {
    Tally &t = tally();
    LOGD("KB Tally init.\n");
    if (section.is_object()) {
        auto list = section.find("tally_list");
        if (list != section.end() && !list->is_null() && !list->is_array())
            LOGE("tally_list is not an array, ignored\n");
        if (list != section.end() && list->is_array()) {
            std::lock_guard<std::mutex> lk(t.mu);
            size_t index = 0;
            for (const Json &e : *list) {
                TallyItem it{};
                if (!e.is_object() || !number_member(e, "tally_id", it.tally_id) ||
                    !number_member(e, "gpio_mode", it.gpio_mode) || !number_member(e, "gpio_active", it.gpio_active) ||
                    !number_member(e, "cam_id", it.cam_id) || !number_member(e, "tally_mode", it.tally_mode)) {
                    LOGE("ignore malformed tally_list element %zu\n", index);
                } else if (it.tally_id >= 1 && it.tally_id <= kItems) {
                    t.items[it.tally_id - 1] = it;
                }
                ++index;
            }
        }
    }
    kb_seams().tally_gpio_init();
    if (section.is_object()) {
        auto sw = section.find("switch");
        bool on = false;
        if (sw != section.end()) {
            if (sw->is_boolean())
                on = sw->get<bool>();
            else if (sw->is_number())
                on = sw->get<double>() != 0;
            else
                LOGE("tally switch is not a number, ignored\n");
        }
        std::lock_guard<std::mutex> lk(t.switch_mu);
        if (on && t.opened.load() == 0)
            open_locked(t);
    }
    return 0;
}

int ptzkeyboard_tally_open() {
    Tally &t = tally();
    std::lock_guard<std::mutex> lk(t.switch_mu);
    return t.opened.load() == 0 ? open_locked(t) : 0;
}

void ptzkeyboard_tally_close() {
    Tally &t = tally();
    std::lock_guard<std::mutex> lk(t.switch_mu);
    if (t.opened.load() != 0)
        close_locked(t);
}

int ptzkeyboard_tally_exit() {
    Tally &t = tally();
    std::lock_guard<std::mutex> lk(t.switch_mu);
    if (t.opened.load() != 0)
        close_locked(t);
    kb_seams().tally_release_all();
    return 0;
}

int ptzkeyboard_tally_modify(const TallyItem *item) {
    if (!item || item->tally_id < 1 || item->tally_id > kItems)
        return -1;
    Tally &t = tally();
    std::lock_guard<std::mutex> lk(t.mu);
    const int k = item->tally_id - 1;
    if (item->cam_id != 0 && t.opened.load() != 0)
        kb_seams().tally_led_set_state(k, item->gpio_mode, item->gpio_active);
    else
        reset_lines(k);
    t.items[k] = *item;
    return 0;
}

void ptzkeyboard_tally_restore(const TallyItem items[7]) {
    Tally &t = tally();
    std::lock_guard<std::mutex> lk(t.mu);
    for (int k = 0; k < kItems; ++k) {
        if (std::memcmp(&t.items[k], &items[k], sizeof(TallyItem)) == 0)
            continue;
        t.items[k] = items[k];
        if (t.opened.load() != 0)
            set_lines(k, t.items[k]);
        else
            reset_lines(k);
    }
}

void ptzkeyboard_tally_ctrl(int cam_id, int status) {
    Tally &t = tally();
    if (t.opened.load() == 0 || cam_id < 1 || cam_id > 255)
        return;
    std::lock_guard<std::mutex> lk(t.mu);
    for (int k = 0; k < kItems; ++k) {
        const TallyItem &it = t.items[k];
        if (it.cam_id != cam_id)
            continue;
        if (it.gpio_mode != 1)
            break;
        if (status == 0)
            dark(k, it);
        else if ((status == 1 && it.tally_mode == 0) || (status == 2 && it.tally_mode == 2))
            lit(k, it);
    }
}

int ptzkeyboard_tally_set_item_lamp(int tally_id, bool on) {
    Tally &t = tally();
    if (t.opened.load() == 0 || tally_id < 1 || tally_id > kItems)
        return -1;
    std::lock_guard<std::mutex> lk(t.mu);
    const TallyItem &it = t.items[tally_id - 1];
    if (it.cam_id == 0 || it.gpio_mode != 1)
        return -1;
    if (on)
        lit(tally_id - 1, it);
    else
        dark(tally_id - 1, it);
    return 0;
}

void ptzkeyboard_tally_sync(int cam_id, int protocol) {
    Tally &t = tally();
    if (t.opened.load() == 0)
        return;
    std::lock_guard<std::mutex> lk(t.mu);
    for (int k = 0; k < kItems; ++k) {
        const TallyItem &it = t.items[k];
        if (it.cam_id != cam_id)
            continue;
        if (it.gpio_mode != 0) {
            const int state = visca_protocol(protocol) ? poll_state() : 0;
            if (state == it.tally_mode + 1)
                lit(k, it);
            else
                dark(k, it);
            t.polled_cam_id = cam_id;
            t.polled_state = state;
        } else if (t.last_cam_id[k] == cam_id) {
            send_state(t.last_state[k]);
        }
    }
}

int ptzkeyboard_tally_switch() { return tally().opened.load(); }

int ptzkeyboard_tally_cam_state(int cam_id) {
    if (cam_id < 1 || cam_id > 255)
        return -1;
    Tally &t = tally();
    std::lock_guard<std::mutex> lk(t.mu);
    for (int k = 0; k < kItems; ++k) {
        if (t.last_cam_id[k] == cam_id) {
            if (t.last_state[k] != 0)
                return t.last_state[k];
            break;
        }
    }
    return t.polled_cam_id == cam_id ? t.polled_state : 0;
}

TallyItem ptzkeyboard_tally_get_item(int tally_id) {
    if (tally_id < 1 || tally_id > kItems)
        return TallyItem{};
    Tally &t = tally();
    std::lock_guard<std::mutex> lk(t.mu);
    return t.items[tally_id - 1];
}

void ptzkeyboard_tally_reset() {
    Tally &t = tally();
    std::lock_guard<std::mutex> lk(t.mu);
    t.reset_items();
    t.polled_cam_id = t.polled_state = 0;
    for (int k = 0; k < kItems; ++k)
        t.last_cam_id[k] = t.last_state[k] = 0;
}
