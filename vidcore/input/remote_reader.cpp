// The IR remote side: its start and stop, the reader on the receiver's node
// (waited on with poll, a turn per wait) and the remote key handler. The
// reader only builds queue texts; the handler sends them, so a message
// that waits for a guard never holds up the reading of frames.
#include "input.h"
#include "key_maps.h"
#include "remote.h"

#include "board.h"
#include "board_io.h"
#include "clock_seam.h"
#include "framework.h"
#include "hostroot.h"
#include "json_parse.h"
#include "log.h"
#include "message_hook.h"
#include "panel.h"
#include "player.h"
#include "product_config.h"
#include "system.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <linux/input.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

struct RemoteSide {
    std::mutex mu; // start and stop
    std::atomic<bool> run{false};
    std::atomic<bool> reader_ended{false};
    bool started = false;
    std::thread reader, handler;
};
RemoteSide &R() {
    static RemoteSide s;
    return s;
}

RemoteGroup group_of(int product) { return remote_group(product, product_config().ir_remote_key_events != 0); }

RemoteCalls remote_device_calls(Framework &fw) {
    RemoteCalls c;
    c.address = [] { return remote_ctrl_address(); };
    c.osd_state = [] { return ui_get_osd_state(); };
    c.run_status = [&fw] { return fw.run_status.load(); };
    c.player_status = [] { return MediaPlayer_GetStatus(0); };
    c.camera_led = [](int on) { PanelLED_update_from_status(on); };
    c.led = [](int first, int second) {
        if (first == 0 && second == 0) {
            PanelLED_signal_second(0);
            PanelLED_signal_first(0);
        } else {
            PanelLED_signal_first(first);
            PanelLED_signal_second(second);
        }
    };
    c.translate = [&fw](Json &m, int code, uint64_t elapsed) {
        // Only the two documents the translator reads are copied.
        return RemoteCtrl_Handle_Key(m, code, elapsed, fw.run_status.load(), fw.get_ptz_setup(),
                                     fw.get_camera_setup());
    };
    c.queue = [](const std::string &t) { RemoteKeyQueue().push(t); };
    return c;
}

// The turn clock: the waits are real silence, as on the device, so the
// repeat window, the combinations and the lamp run on real time too, also
// while the board's clock is scaled (the frames' own times are board time).
int64_t turn_clock_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A node whose writer went away is opened again after one wait.
bool open_node(const std::string &path, int *fd) {
    if (bio_access(path.c_str(), F_OK) != 0)
        return false;
    const int f = bio_open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (f < 1) {
        if (f >= 0)
            bio_close(f);
        return false;
    }
    *fd = f;
    return true;
}

void remote_control_thr(Framework &fw) {
    const RemoteGroup group = group_of(fw.get_product_id());
    const std::string path = fs_path(remote_device(fw.get_product_id()));
    const int64_t wait_us = remote_wait_us(group);
    RemoteRules rules(group, remote_device_calls(fw));
    int fd = -1;
    if (!open_node(path, &fd)) {
        LOGE("open %s failed\n", path.c_str());
        R().reader_ended = true;
        return;
    }
    while (R().run) {
        rules.turn(turn_clock_us());
        if (fd < 0) {
            // The writer went away: one wait, then the node again; a node
            // that is gone ends the reader as a missing device does.
            board_sleep_us_while(wait_us, R().run);
            rules.silence();
            if (!R().run)
                break;
            if (!open_node(path, &fd)) {
                LOGE("open %s failed\n", path.c_str());
                break;
            }
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, int(wait_us / 1000));
        if (r == 0) {
            rules.silence();
            continue;
        }
        if (r < 0) {
            if (errno != EINTR)
                std::printf("select error! can not read input remote device!\n");
            continue;
        }
        input_event e{};
        const ssize_t n = bio_read(fd, &e, sizeof e);
        if (n == 0) {
            bio_close(fd);
            fd = -1;
            continue;
        }
        if (n != ssize_t(sizeof e))
            continue;
        const KeyRecord rec{int64_t(e.time.tv_sec) * 1000000 + e.time.tv_usec, e.type, e.code, e.value};
        if (!rules.frame(rec, turn_clock_us()))
            break;
    }
    if (fd >= 0)
        bio_close(fd);
    R().reader_ended = true;
    LOGD("exit remote_control_thr !!!\n");
}

bool take_key_event(const std::string &text, int *key, int *key_mode) {
    const Json ev = json_parse_or_discarded<Json>(text);
    if (!ev.is_object() || !ev.contains("key") || !ev.contains("key_mode") || !ev["key"].is_number() ||
        !ev["key_mode"].is_number())
        return false;
    *key = ev["key"].get<int>();
    *key_mode = ev["key_mode"].get<int>();
    return true;
}

int stop_locked(RemoteSide &s) {
    if (!s.started)
        return -1;
    s.run = false;
    board_sleep_wake_all();
    if (s.reader.joinable())
        s.reader.join();
    if (s.handler.joinable())
        s.handler.join();
    s.started = false;
    return 0;
}

} // namespace

void remote_msg_handler_thr(Framework &fw) {
    const RemoteGroup group = group_of(fw.get_product_id());
    KeyMapState idle_state;
    while (R().run) {
        std::string text;
        if (!RemoteKeyQueue().take(&text)) {
            if (group == RemoteGroup::Camera)
                key_map_idle(fw, idle_state);
            board_sleep_us_while(100000, R().run);
            continue;
        }
        // Every item counts as a key, also one that is dropped.
        if (group == RemoteGroup::Camera)
            fw.last_key_time = long(wall_clock_now());
        if (group == RemoteGroup::Other) {
            Json reply = Json::object();
            message_dispatch(fw, text, reply);
            continue;
        }
        int key = 0, key_mode = 0;
        if (!take_key_event(text, &key, &key_mode))
            continue;
        if (group == RemoteGroup::Box)
            remote_box_event(fw, key, key_mode);
        else
            remote_camera_event(fw, key, key_mode);
    }
    LOGD("exit remote_msg_handler_thr !!!\n");
}

const std::atomic<bool> &remote_run_flag() { return R().run; }

bool remote_reader_running() { return R().run && !R().reader_ended; }

int remote_server_init(Framework &fw) {
    const int product = fw.get_product_id();
    if (!has_ir_remote(product))
        return 0;
    RemoteSide &s = R();
    std::lock_guard<std::mutex> lk(s.mu);
    // A side that runs stays as it is, also when its reader ended on a
    // missing receiver: that reader is tried again only after a stop.
    if (s.started)
        return 0;
    const Json sys = fw.get_system_setup();
    const Json *sw = settings_member(sys, {"remote_ctrl", "switch"});
    if (!sw || !sw->is_number_integer() || sw->get<int>() != 1)
        return 0;
    const Json *addr = settings_member(sys, {"remote_ctrl", "addr"});
    const int a = addr && addr->is_number_integer() ? addr->get<int>() : 1;
    remote_ctrl_address_set(a >= 1 && a <= 4 ? a : 1);
    s.run = true;
    s.reader_ended = false;
    try {
        s.reader = std::thread(remote_control_thr, std::ref(fw));
    } catch (const std::exception &) {
        LOGE("Do pthread_create fail! ret:%d\n", -1);
        s.run = false;
        return -3;
    }
    try {
        s.handler = std::thread(remote_msg_handler_thr, std::ref(fw));
    } catch (const std::exception &) {
        LOGE("Do pthread_create fail! ret:%d\n", -1);
        s.run = false;
        s.reader.join();
        return -4;
    }
    s.started = true;
    return 0;
}

int remote_server_exit() {
    RemoteSide &s = R();
    std::lock_guard<std::mutex> lk(s.mu);
    return stop_locked(s);
}
