// The controller state: the view (one camera, or a group's four in
// quarters), the camera under control, the keyboard slots bound to the
// visible cameras; the media thread that opens the streams and the thread
// that reinstalls a control link that stays down; the status reply.
#include "ctrl_list.h"

#include "ctrl_peers.h"
#include "log.h"
#include "ptz.h"

#include <atomic>
#include <condition_variable>
#include <cctype>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Keeps the controller's single shared view state and turns each selection into two kinds of work:
// keyboard slots are bound at once on the calling thread, while player closes, layouts and opens
// mostly go through a queue to the media thread. A change marks itself with begin_change, sets the
// mode and ids, binds the slots, and then pushes commands in the order they must run, the final
// one flagged as last. The busy flag stays up until that last command is done, and several
// selections answer -5 meanwhile. A second thread checks the bound links about once a second and
// binds again those that stay down. The status reply and its signature read the same state without
// taking the controller mutex.
constexpr int kOpenUrl = 1;

// One record serves the three command types: a close reads close, an open reads channels, a layout
// reads layout. Device records are held by value, so the media thread works from the data as it
// was when the command was made and does not go back to the device list.
struct MediaCtrlCmd {
    int type = 0; // 0 close, 1 open, 2 layout
    // Set on the final command of a change. A change that queues none with last set is released by
    // the media thread's idle count instead.
    int last = 0;
    unsigned mark = 0; // the view change it belongs to (busy_mark when queued)
    int layout = 0;
    int close[4] = {};
    DEVICE_INFO channels[4];
    // Zeroed channels read as P_NONE, which run_command skips, so a command that fills one channel
    // leaves the other players alone.
    MediaCtrlCmd() { std::memset(channels, 0, sizeof channels); }
};

// The atomics let the getters, the status reply and the media thread read without mu. The plain
// arrays retry and fail have no such protection and must be touched only with mu held. The queue
// has its own mutex, which is taken inside mu when both are needed.
struct CtrlList {
    std::atomic<int> started{0};
    std::atomic<int> ctrl_cam_id{0};
    std::atomic<int> ctrl_group_id{1};
    std::atomic<int> ctrl_group_dev_id{1};
    std::atomic<int> vo_mode{0};
    std::atomic<int> connect_status{0};
    std::atomic<int> busy{0};
    // How many view changes have begun: the media thread clears `busy`
    // only when no change began after its last command was queued.
    std::atomic<unsigned> busy_mark{0};

    std::mutex queue_mu;
    std::condition_variable queue_cv;
    std::deque<std::unique_ptr<MediaCtrlCmd>> queue;

    std::atomic<int> media_run{0};
    std::atomic<int> reconn_run{0};
    std::thread tid_media_ctrl, tid_ctrl_reconn;
    std::mutex stop_mu;
    std::condition_variable stop_cv;

    std::recursive_mutex mu; // the controller mutex
    // Counts, for each slot, the checks in a row that found its link not up. bind_slot sets it
    // back to 0.
    int retry[4] = {};
    // Is 1 when the slot's last bind was refused. The keyboard's status alone may not show that,
    // so the flag makes such a slot read as failed (2) rather than idle (0).
    uint8_t fail[4] = {};
};

// Allocated once and never freed, so no destructor runs at process exit while a thread may still
// use it, and no joinable std::thread member is destroyed, which would end the process.
CtrlList &ctl() {
    static CtrlList *c = new CtrlList;
    return *c;
}

std::atomic<bool> g_initialised{false};

// Positions count from 1 and slots from 0: position 3 of the four-channel view is slot 2. The
// single view uses slot 0 whatever the stored position is.
int current_slot(CtrlList &c) { return c.vo_mode == 1 ? c.ctrl_group_dev_id - 1 : 0; }

std::unique_ptr<DEVICE_INFO> device_of(int cam) {
    std::unique_ptr<DEVICE_INFO> d(new DEVICE_INFO);
    DeviceList_Get(cam, d.get());
    return d;
}

// Copies the whole dev_list into the caller's four ints, so the two arrays must keep the same size
// and element type. An entry of 0 means that the position is empty.
void members_of(int group, int out[4]) {
    CL_GROUP_INFO g;
    GroupList_Get(group, &g);
    std::memcpy(out, g.dev_list, sizeof g.dev_list);
}


// Builds the link settings for a keyboard slot. P_NONE gives an all-zero record, which is also
// what callers pass to unbind a slot. An NDI source may be steered over another protocol: with
// ctrl_protocol_type set, that protocol's part fills the settings from the NDI record's own visca
// block, otherwise the source stays on P_NDI_SOURCE.
PtzClientSettings device_to_ptz_config(const DEVICE_INFO &d) {
    PtzClientSettings s{};
    if (d.protocol_type == P_NONE)
        return s;
    int proto = d.protocol_type;
    if (proto == P_NDI_SOURCE)
        proto = d.ndi.ctrl_protocol_type ? d.ndi.ctrl_protocol_type : P_NDI_SOURCE;
    s.protocol = proto;
    const CtrlDevicePart *part = ctrl_device_part(proto);
    if (part && part->to_ptz)
        part->to_ptz(d, d.protocol_type == P_NDI_SOURCE ? d.ndi.visca : d.visca.p, s);
    return s;
}

// A view change begins: busy until the media thread has carried out the
// commands it queues.
void begin_change(CtrlList &c) {
    c.busy = 1;
    ++c.busy_mark;
}

// The mark is read here, so begin_change must have run before the first push of a change.
// Otherwise the command carries the mark of the change before it, and its completion would not
// match the current one.
void push(CtrlList &c, std::unique_ptr<MediaCtrlCmd> cmd) {
    cmd->mark = c.busy_mark;
    {
        std::lock_guard<std::mutex> lk(c.queue_mu);
        c.queue.push_back(std::move(cmd));
    }
    c.queue_cv.notify_all();
}

void queue_close(CtrlList &c, std::initializer_list<int> players, int last = 0) {
    std::unique_ptr<MediaCtrlCmd> cmd(new MediaCtrlCmd);
    cmd->type = 0;
    cmd->last = last;
    for (int p : players)
        cmd->close[p] = 1;
    push(c, std::move(cmd));
}

void queue_layout(CtrlList &c, int layout, int last = 0) {
    std::unique_ptr<MediaCtrlCmd> cmd(new MediaCtrlCmd);
    cmd->type = 2;
    cmd->layout = layout;
    cmd->last = last;
    push(c, std::move(cmd));
}

// An open is flagged as last from the start, so closes and layouts of the same change have to be
// pushed ahead of it.
std::unique_ptr<MediaCtrlCmd> open_cmd() {
    std::unique_ptr<MediaCtrlCmd> cmd(new MediaCtrlCmd);
    cmd->type = 1;
    cmd->last = 1;
    return cmd;
}

void send_init_info(CtrlList &c, int proto, int status) {
    Json info = Json::object();
    // The camera's own image data is asked for with protocols 1, 2 and 3 whatever the status, and
    // with 8 only when the link is up. For the rest the message carries just the view fields added
    // below.
    if (proto == 1 || proto == 2 || proto == 3 || (proto == 8 && status == 1))
        ctrl_seams().kb_transmit(Json{{"group", "image"}, {"opt", "get_init_info"}}, info);
    // The transmit call may have replaced info with something else, and setting a string key on a
    // JSON value that is neither object nor null throws.
    if (!info.is_object())
        info = Json::object();
    info["protocol_type"] = proto;
    info["ctrl_cam_id"] = c.ctrl_cam_id.load();
    info["ctrl_group_id"] = c.ctrl_group_id.load();
    info["ctrl_group_dev_id"] = c.ctrl_group_dev_id.load();
    info["vo_mode"] = c.vo_mode.load();
    ctrl_seams().notify_init_info(info);
}

int slot_protocol(int slot) {
    PtzClientSettings s{};
    ctrl_seams().kb_get_config(&s, slot);
    return s.protocol;
}

int camera_of_current(CtrlList &c) {
    if (c.vo_mode == 1) {
        int m[4];
        members_of(c.ctrl_group_id, m);
        const int p = c.ctrl_group_dev_id;
        return p >= 1 && p <= 4 ? m[p - 1] : 0;
    }
    return c.ctrl_cam_id;
}

// Works out connect_status for the current slot and sends it on. Statuses 1, 2 and 3 are taken
// over as they are; anything else becomes 2 if the last bind failed, else 0. Callers hold mu,
// since fail and retry are changed here.
void refresh_status(CtrlList &c) {
    if (!c.started) {
        c.connect_status = 0;
        send_init_info(c, 0, 0);
        return;
    }
    // Protocols 3, 4 and 5 drop their failure record at each refresh, so without a status of 1 to
    // 3 from the keyboard they show 0, not 2.
    for (int i = 0; i < 4; ++i) {
        const int p = slot_protocol(i);
        if (p == 3 || p == 4 || p == 5)
            c.fail[i] = 0, c.retry[i] = 0;
    }
    const int cur = current_slot(c);
    const int proto = slot_protocol(cur);
    const int s = ctrl_seams().kb_get_status(cur);
    if (s == 1) {
        c.connect_status = 1;
        if (proto != 0)
            ptzkeyboard_tally_sync(camera_of_current(c), proto);
    } else if (s == 2 || s == 3) {
        c.connect_status = s;
    } else {
        c.connect_status = c.fail[cur] ? 2 : 0;
    }
    send_init_info(c, proto, c.connect_status);
}

// Replaces the link of one slot and returns the keyboard's result. Clearing retry gives the new
// link its full run of checks before the next reinstall. Only the current slot may change
// connect_status, so the mode and position must already hold their new values when this is called.
int bind_slot(CtrlList &c, const PtzClientSettings &cfg, int slot) {
    if (slot < 0 || slot > 3)
        return -1;
    c.retry[slot] = 0;
    const int r = ctrl_seams().kb_set_config(cfg, slot);
    c.fail[slot] = r < 0 ? 1 : 0;
    if (slot == current_slot(c)) {
        const int s = ctrl_seams().kb_get_status(slot);
        c.connect_status = (r < 0 || s == 2) ? 2 : s == 3 ? 3 : s == 1 ? 1 : 0;
    }
    return r;
}

void bind_channel(CtrlList &c, int n, const DEVICE_INFO &d) { bind_slot(c, device_to_ptz_config(d), n - 1); }

// Unbinds slots 1 to 3, which the single view does not use, so the links of a four-channel view do
// not live on behind it.
void clear_extra_slots(CtrlList &c) {
    for (int i = 1; i <= 3; ++i)
        bind_slot(c, PtzClientSettings{}, i);
}

// Brackets a view change: the keyboard refuses PTZ commands until it ends,
// and the status is taken anew then.
struct ConfigChangeGuard {
    CtrlList &c;
    explicit ConfigChangeGuard(CtrlList &cl) : c(cl) { ctrl_seams().kb_config_begin(); }
    // Declare the guard after locking mu: locals are destroyed in reverse order, so the refresh
    // then still runs under the mutex. It also runs on early returns, and sees whatever the
    // function last stored in started and vo_mode.
    ~ConfigChangeGuard() {
        ctrl_seams().kb_config_end();
        refresh_status(c);
    }
};

// Puts the devices of the group's members into channels 1..4 and binds
// their slots; queues the open command.
void open_group(CtrlList &c, int group) {
    int m[4];
    members_of(group, m);
    std::unique_ptr<MediaCtrlCmd> cmd = open_cmd();
    for (int n = 1; n <= 4; ++n) {
        DeviceList_Get(m[n - 1], &cmd->channels[n - 1]);
        if (!m[n - 1])
            std::memset(&cmd->channels[n - 1], 0, sizeof(DEVICE_INFO));
        bind_channel(c, n, cmd->channels[n - 1]);
    }
    push(c, std::move(cmd));
}

// Binds and opens whatever the stored mode and ids name. It does not look at busy, and calling it
// on a started view binds and opens the same devices again.
void start(CtrlList &c) {
    std::lock_guard<std::recursive_mutex> lk(c.mu);
    ConfigChangeGuard guard(c);
    ctrl_seams().kb_set_current(current_slot(c));
    if (c.vo_mode == 0) {
        clear_extra_slots(c);
        std::unique_ptr<MediaCtrlCmd> cmd = open_cmd();
        DeviceList_Get(c.ctrl_cam_id, &cmd->channels[0]);
        begin_change(c);
        DEVICE_INFO *d = &cmd->channels[0];
        bind_channel(c, 1, *d);
        push(c, std::move(cmd));
    } else {
        begin_change(c);
        open_group(c, c.ctrl_group_id);
    }
    // Must be set before the guard ends, because refresh_status reports protocol 0 and status 0
    // while started is 0.
    c.started = 1;
}

// Players are closed directly here, not through the queue, and no change is begun. Clearing
// started first keeps reconnect_check from binding the slots again and makes the guard's refresh
// report a stopped view.
void close_view(CtrlList &c) {
    std::lock_guard<std::recursive_mutex> lk(c.mu);
    ConfigChangeGuard guard(c);
    c.started = 0;
    for (int n = 0; n < 4; ++n) {
        ctrl_seams().media_close(n);
        bind_slot(c, PtzClientSettings{}, n);
    }
}

// Returns -1 for an unknown mode, 0 when the mode is already set and -5 while an earlier change is
// being carried out. The mode is switched even when the view is stopped; then only closes and the
// layout are queued, and nothing is bound to a device or opened.
int change_vo_mode(CtrlList &c, int m) {
    if (m < 0 || m > 1)
        return -1;
    if (m == c.vo_mode)
        return 0;
    if (c.busy)
        return -5;
    std::lock_guard<std::recursive_mutex> lk(c.mu);
    ConfigChangeGuard guard(c);
    if (m == 0) {
        // Stored before the binds below, since bind_slot asks current_slot whose result counts.
        // With the mode still 1 and position 3, slot 2 would set connect_status instead of slot 0.
        c.vo_mode = 0;
        ctrl_seams().kb_set_current(0);
        clear_extra_slots(c);
        begin_change(c);
        queue_close(c, {0, 1, 2, 3});
        ctrl_seams().media_set_show_mode(0);
        int mem[4];
        members_of(c.ctrl_group_id, mem);
        const int p = c.ctrl_group_dev_id;
        // The single view goes on with the camera that was under control. With members {7, 0, 9,
        // 12} and position 3 it shows camera 9; at position 2 the id becomes 0, no camera.
        c.ctrl_cam_id = p >= 1 && p <= 4 ? mem[p - 1] : 0;
        if (c.started) {
            queue_layout(c, 0);
            std::unique_ptr<MediaCtrlCmd> cmd = open_cmd();
            DeviceList_Get(c.ctrl_cam_id, &cmd->channels[0]);
            bind_channel(c, 1, cmd->channels[0]);
            push(c, std::move(cmd));
        } else {
            // With the view stopped no open command follows, so the layout itself has to be the
            // last one for busy to clear promptly.
            queue_layout(c, 0, 1);
        }
    } else {
        c.vo_mode = 1;
        ctrl_seams().kb_set_current(c.ctrl_group_dev_id - 1);
        begin_change(c);
        queue_close(c, {0});
        ctrl_seams().media_set_show_mode(c.ctrl_group_dev_id - 1);
        if (c.started) {
            queue_layout(c, 1);
            open_group(c, c.ctrl_group_id);
        } else {
            queue_layout(c, 1, 1);
        }
    }
    return 0;
}

// Selects the camera of the single view. While stopped, or in the four-channel view, the id is
// only stored and its device is not looked up. In a running single view a camera without a device
// gives -1, and the id, the slot and the player stay as they were.
int change_ctrl_cam(CtrlList &c, int cam) {
    if (!ctrl_valid_cam(cam))
        return -1;
    if (c.busy)
        return -5;
    std::lock_guard<std::recursive_mutex> lk(c.mu);
    if (!c.started || c.vo_mode != 0) {
        c.ctrl_cam_id = cam;
        refresh_status(c);
        return 0;
    }
    ctrl_seams().kb_set_current(0);
    std::unique_ptr<MediaCtrlCmd> cmd = open_cmd();
    DeviceList_Get(cam, &cmd->channels[0]);
    if (cmd->channels[0].protocol_type == P_NONE)
        return -1;
    c.ctrl_cam_id = cam;
    begin_change(c);
    queue_close(c, {0});
    bind_channel(c, 1, cmd->channels[0]);
    push(c, std::move(cmd));
    refresh_status(c);
    return 0;
}

int set_1chn_and_ctrl_cam(CtrlList &c, int cam) {
    if (!ctrl_valid_cam(cam))
        return -1;
    if (c.busy)
        return -5;
    if (c.vo_mode == 0)
        return change_ctrl_cam(c, cam);
    // Checked before anything changes, so choosing a camera without a device does not tear down
    // the four-channel view.
    if (device_of(cam)->protocol_type == P_NONE)
        return -1;
    std::lock_guard<std::recursive_mutex> lk(c.mu);
    ConfigChangeGuard guard(c);
    c.vo_mode = 0;
    ctrl_seams().kb_set_current(0);
    clear_extra_slots(c);
    begin_change(c);
    queue_close(c, {0, 1, 2, 3});
    ctrl_seams().media_set_show_mode(0);
    c.ctrl_cam_id = cam;
    if (c.started) {
        queue_layout(c, 0);
        std::unique_ptr<MediaCtrlCmd> cmd = open_cmd();
        DeviceList_Get(cam, &cmd->channels[0]);
        bind_channel(c, 1, cmd->channels[0]);
        push(c, std::move(cmd));
    } else {
        queue_layout(c, 0, 1);
    }
    return 0;
}

// Step 5 of a group selection in the four-channel view: members without a
// device close their player at once.
void reopen_group_members(CtrlList &c, const int m[4]) {
    std::unique_ptr<MediaCtrlCmd> cmd = open_cmd();
    for (int n = 1; n <= 4; ++n) {
        DEVICE_INFO &ch = cmd->channels[n - 1];
        if (m[n - 1])
            DeviceList_Get(m[n - 1], &ch);
        if (!m[n - 1] || ch.protocol_type == P_NONE) {
            std::memset(&ch, 0, sizeof ch);
            queue_close(c, {n - 1});
        }
        bind_channel(c, n, ch);
    }
    push(c, std::move(cmd));
}

// While stopped, the group id is stored without checking that the group exists; a running view
// answers -1 for a group the list does not hold. In a running single view, choosing a group also
// switches to the four-channel view.
int change_ctrl_group(CtrlList &c, int g) {
    if (g < 1 || g > 255)
        return -1;
    std::lock_guard<std::recursive_mutex> lk(c.mu);
    if (c.busy)
        return -5;
    if (!c.started) {
        c.ctrl_group_id = g;
        return 0;
    }
    CL_GROUP_INFO r;
    GroupList_Get(g, &r);
    if (r.group_id == 0)
        return -1;
    ConfigChangeGuard guard(c);
    c.ctrl_group_id = g;
    if (c.vo_mode == 1) {
        begin_change(c);
        reopen_group_members(c, r.dev_list);
    } else {
        begin_change(c);
        queue_close(c, {0});
        ctrl_seams().media_set_show_mode(c.ctrl_group_dev_id - 1);
        queue_layout(c, 1);
        // Set before open_group binds the slots, for the same reason as in change_vo_mode: the
        // status must follow the group's current position, not slot 0.
        c.vo_mode = 1;
        ctrl_seams().kb_set_current(c.ctrl_group_dev_id - 1);
        open_group(c, g);
    }
    return 0;
}

// Moves control inside the group. The four slots are already bound and playing, so only the
// keyboard's current slot and the shown channel change; nothing is queued and busy is not
// consulted. Outside a running four-channel view the position is just remembered.
int change_ctrl_group_dev(CtrlList &c, int p) {
    if (p < 1 || p > 4)
        return -1;
    std::lock_guard<std::recursive_mutex> lk(c.mu);
    c.ctrl_group_dev_id = p;
    if (c.started && c.vo_mode == 1) {
        ctrl_seams().kb_set_current(p - 1);
        ctrl_seams().media_set_show_mode(p - 1);
    }
    refresh_status(c);
    return 0;
}

// Applies an edited device record to the places where it is in view. With reopen 0 only the
// control link is bound again and the picture plays on. A camera that is not in view is ignored.
void refresh_ctrl_cam(CtrlList &c, const DEVICE_INFO &d, int reopen) {
    std::lock_guard<std::recursive_mutex> lk(c.mu);
    if (!c.started)
        return;
    auto one = [&](int n) {
        if (reopen) {
            begin_change(c);
            if (d.protocol_type == P_NONE) {
                // No open follows for a device that is gone, so this close carries the last flag.
                queue_close(c, {n - 1}, 1);
            } else {
                std::unique_ptr<MediaCtrlCmd> cmd = open_cmd();
                cmd->channels[n - 1] = d;
                push(c, std::move(cmd));
            }
        }
        bind_channel(c, n, d);
    };
    if (c.vo_mode == 0 && d.cam_id == c.ctrl_cam_id) {
        ConfigChangeGuard guard(c);
        one(1);
    } else if (c.vo_mode == 1) {
        int m[4];
        members_of(c.ctrl_group_id, m);
        bool member = false;
        for (int x : m)
            member = member || (x && x == d.cam_id);
        if (!member)
            return;
        ConfigChangeGuard guard(c);
        // The same camera may stand in several positions, and each is refreshed. Each pass with
        // reopen begins its own change, so busy waits for the command of the final one.
        for (int n = 1; n <= 4; ++n)
            if (m[n - 1] == d.cam_id)
                one(n);
    }
}

// Position 0 means the whole group, 1 to 4 a single member. The record passed in is used instead
// of reading the list, and a group other than the one on view is ignored.
void refresh_ctrl_group(CtrlList &c, const CL_GROUP_INFO &r, int p) {
    if (p < 0 || p > 4)
        return;
    std::lock_guard<std::recursive_mutex> lk(c.mu);
    if (!c.started || c.vo_mode != 1 || r.group_id != c.ctrl_group_id)
        return;
    ConfigChangeGuard guard(c);
    begin_change(c);
    if (p == 0) {
        reopen_group_members(c, r.dev_list);
        return;
    }
    const int m = r.dev_list[p - 1];
    std::unique_ptr<DEVICE_INFO> d(new DEVICE_INFO);
    std::memset(d.get(), 0, sizeof *d);
    if (m)
        DeviceList_Get(m, d.get());
    if (m && d->protocol_type != P_NONE) {
        std::unique_ptr<MediaCtrlCmd> cmd = open_cmd();
        cmd->channels[p - 1] = *d;
        push(c, std::move(cmd));
    } else {
        std::memset(d.get(), 0, sizeof *d);
        queue_close(c, {p - 1}, 1);
    }
    bind_channel(c, p, *d);
}

// ---- the media thread ---------------------------------------------------------

// A login in the URL's user information: the characters that would end it
// are percent-encoded.
std::string userinfo_encode(const char *s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; ++p) {
        const unsigned char ch = *p;
        // The loop stops at the terminating zero, which strchr would otherwise count as found. The
        // unsigned type keeps isalnum within its allowed range and the shift below free of a sign.
        // The characters '@', ':' and '/' are not in the list, so "a@b" becomes "a%40b".
        if (std::isalnum(ch) || std::strchr("-._~!$&'()*+,;=", ch))
            out += static_cast<char>(ch);
        else
            out += '%', out += hex[ch >> 4], out += hex[ch & 15];
    }
    return out;
}

} // namespace

// The address a channel opener plays: with the login inserted after the
// scheme, in place of one the address already holds.
std::string ctrl_stream_address(const std::string &addr, int authorized, const char *user, const char *pass) {
    if (!authorized)
        return addr;
    size_t at = std::string::npos;
    for (const char *scheme : {"rtsp://", "rtsps://", "rtspu://"}) {
        if (addr.compare(0, std::strlen(scheme), scheme) == 0) {
            at = std::strlen(scheme);
            break;
        }
    }
    if (at == std::string::npos)
        return addr;
    std::string rest = addr.substr(at);
    const size_t slash = rest.find('/');
    const size_t amp = rest.rfind('@', slash);
    if (amp != std::string::npos)
        rest = rest.substr(amp + 1);
    return addr.substr(0, at) + userinfo_encode(user) + ":" + userinfo_encode(pass) + "@" + rest;
}

namespace {

// Opens one channel, usually on a thread of its own, so it reads just the record it was given.
// Channel n plays on player n - 1. An NDI source is opened by name; the others need an address,
// and an empty one closes the player so that no earlier picture stays up.
void channel_opener(const DEVICE_INFO &d, int n) {
    const int player = n - 1;
    CtrlSeams &p = ctrl_seams();
    const CtrlStreamParams *s = nullptr;
    std::string addr;
    int auth = 0;
    const char *user = "", *pass = "";
    const CtrlDevicePart *part = ctrl_device_part(d.protocol_type);
    if (!part)
        return;
    if (d.protocol_type == P_NDI_SOURCE) {
        p.ndi_find();
        p.media_ndi_open(d.ndi.name, d.ndi.bandwidth_type, player);
        return;
    }
    if (part->stream) {
        s = part->stream(d);
    } else {
        // ONVIF: the stream the camera named.
        addr = d.onvif.rtsp_url;
        auth = d.onvif.rtsp_authorized;
        user = d.onvif.rtsp_username;
        pass = d.onvif.rtsp_password;
    }
    if (s) {
        addr = s->stream_addr;
        auth = s->rtsp_authorized;
        user = s->rtsp_username;
        pass = s->rtsp_password;
    }
    addr = ctrl_stream_address(addr, auth, user, pass);
    if (!addr.empty())
        p.media_open(kOpenUrl, addr.c_str(), player);
    else
        p.media_close(player);
}

void run_command(const MediaCtrlCmd &cmd) {
    CtrlSeams &p = ctrl_seams();
    if (cmd.type == 1) {
        // Channels open side by side, so a slow camera does not hold up the others. The joins
        // below are required: the threads refer to records inside cmd, and the next command,
        // perhaps a close, must not overtake an open.
        std::vector<std::thread> openers;
        for (int n = 1; n <= 4; ++n) {
            const DEVICE_INFO &d = cmd.channels[n - 1];
            if (d.protocol_type == P_NONE)
                continue;
            try {
                openers.emplace_back(channel_opener, std::cref(d), n);
            } catch (const std::system_error &) {
                // No thread to spare: this channel opens here, after the
                // ones already started.
                channel_opener(d, n);
            }
        }
        for (std::thread &t : openers)
            t.join();
    } else if (cmd.type == 0) {
        for (int n = 0; n < 4; ++n)
            if (cmd.close[n])
                p.media_close(n);
    } else if (cmd.type == 2) {
        p.media_set_layout(cmd.layout);
    }
}

// Runs the queued commands one at a time and owns the clearing of busy during normal running. The
// stop flag is looked at between commands, so a stop waits for the command in progress.
void media_ctrl_thr(CtrlList &c) {
    int idle = 0, prev_last = 0;
    unsigned taken_mark = c.busy_mark, seen_mark = c.busy_mark;
    while (true) {
        if (!c.media_run) {
            LOGD("exit media_ctrl_thr !\n");
            return;
        }
        std::unique_ptr<MediaCtrlCmd> cmd;
        {
            std::unique_lock<std::mutex> lk(c.queue_mu);
            if (c.queue.empty()) {
                // A change that began after the last command was taken
                // (its commands still being made) keeps the flag, and its
                // second of grace starts anew.
                const unsigned mark = c.busy_mark;
                if (mark != seen_mark) {
                    seen_mark = mark;
                    idle = 0;
                }
                // Normally busy clears on the first empty pass after a last command whose mark is
                // still current. If no such command came, ten empty passes of up to 100 ms each
                // count idle up to 10, and the next one clears it, about a second in all.
                if ((prev_last == 1 && taken_mark == mark) || idle > 9) {
                    c.busy = 0;
                    idle = 0;
                } else if (c.busy) {
                    ++idle;
                }
                c.queue_cv.wait_for(lk, std::chrono::milliseconds(100));
                prev_last = 0;
                continue;
            }
            // The last command of a change ends it only if no other change
            // began after it was queued (that one may still be making its
            // commands).
            c.busy = 1;
            // Taken under queue_mu but run after it is released, so a slow open does not block
            // callers that push further commands.
            cmd = std::move(c.queue.front());
            taken_mark = cmd->mark;
            c.queue.pop_front();
        }
        prev_last = cmd->last;
        run_command(*cmd);
    }
}

// One round of link supervision under the controller mutex. It reads the device records afresh,
// updates connect_status from the current slot, and binds again a slot whose link has stayed down.
void reconnect_check(CtrlList &c) {
    std::lock_guard<std::recursive_mutex> lk(c.mu);
    if (!c.started)
        return;
    int cams[4] = {};
    int slots = 0, cur = 0;
    if (c.vo_mode == 0) {
        cams[0] = c.ctrl_cam_id;
        slots = 1;
    } else if (c.vo_mode == 1) {
        members_of(c.ctrl_group_id, cams);
        slots = 4;
        cur = c.ctrl_group_dev_id - 1;
    }
    std::unique_ptr<DEVICE_INFO> d(new DEVICE_INFO);
    for (int i = 0; i < slots; ++i) {
        std::memset(d.get(), 0, sizeof *d);
        if (ctrl_valid_cam(cams[i]))
            DeviceList_Get(cams[i], d.get());
        if (d->protocol_type == P_NONE) {
            if (i == cur)
                c.connect_status = 0;
            c.retry[i] = 0;
            continue;
        }
        const int s = ctrl_seams().kb_get_status(i);
        int status;
        // Status 4 is not treated as a failure: the slot's record is wiped and the current view
        // shows 0.
        if (s == 4) {
            c.fail[i] = 0;
            c.retry[i] = 0;
            if (i == cur)
                c.connect_status = 0;
            continue;
        }
        if (s == 1) {
            c.fail[i] = 0;
            status = 1;
        } else if (s == 2 || s == 3) {
            status = s;
        } else {
            status = c.fail[i] ? 2 : 0;
        }
        if (i == cur)
            c.connect_status = status;
        int proto = d->protocol_type;
        if (proto == P_NDI_SOURCE)
            proto = d->ndi.ctrl_protocol_type ? d->ndi.ctrl_protocol_type : P_NDI_SOURCE;
        // Only these control protocols are reinstalled from here. An NDI source without another
        // control protocol is included only after its bind was refused.
        const bool watched = (proto >= 1 && proto <= 5) || proto == 8 || (proto == P_NDI_SOURCE && c.fail[i]);
        if (!watched) {
            c.retry[i] = 0;
            continue;
        }
        if (status == 1) {
            c.retry[i] = 0;
            continue;
        }
        // Five checks in a row are let pass and the sixth binds again. bind_slot then clears the
        // count, so a dead link is retried about every six seconds, given one check a second.
        if (++c.retry[i] <= 5)
            continue;
        const PtzClientSettings cfg = device_to_ptz_config(*d);
        const int r = bind_slot(c, cfg, i);
        if (i == cur) {
            if (r == 0)
                ptzkeyboard_tally_sync(d->cam_id, cfg.protocol);
            send_init_info(c, cfg.protocol, c.connect_status);
        }
    }
}

void ctrl_reconn_thr(CtrlList &c) {
    while (true) {
        if (!c.reconn_run) {
            LOGD("exit ctrl_reconn_thr !\n");
            return;
        }
        reconnect_check(c);
        std::unique_lock<std::mutex> lk(c.stop_mu);
        c.stop_cv.wait_for(lk, std::chrono::seconds(1), [&] { return !c.reconn_run; });
    }
}

// A stored id outside its range, or not a number, keeps the value it had.
void take_id(const Json &section, const char *key, std::atomic<int> &field, int lo, int hi) {
    auto it = section.find(key);
    if (it == section.end() || !it->is_number_integer())
        return;
    // Compared in 64 bits before narrowing; as a plain int, 4294967297 could turn into 1 and pass
    // the range check.
    const int64_t v = it->get<int64_t>();
    if (v >= lo && v <= hi)
        field = static_cast<int>(v);
}

} // namespace

// ---- the C-style functions ------------------------------------------------------

int ctrl_list_init(const Json &section) {
    CtrlList &c = ctl();
    c.media_run = 1;
    try {
        c.tid_media_ctrl = std::thread(media_ctrl_thr, std::ref(c));
    } catch (const std::system_error &e) {
        c.media_run = 0;
        LOGE("media_ctrl_thr create fail! ret:%d\n", e.code().value());
    }
    c.reconn_run = 1;
    try {
        c.tid_ctrl_reconn = std::thread(ctrl_reconn_thr, std::ref(c));
    } catch (const std::system_error &e) {
        c.reconn_run = 0;
        LOGE("ctrl_reconn_thr create fail! ret:%d\n", e.code().value());
    }
    if (section.is_object()) {
        auto vm = section.find("vo_mode");
        if (vm != section.end() && vm->is_number_integer())
            change_vo_mode(c, vm->get<int>());
        // Read after the mode, because a change from mode 1 to mode 0 overwrites ctrl_cam_id with
        // a group member.
        take_id(section, "ctrl_cam_id", c.ctrl_cam_id, 0, 255);
        take_id(section, "ctrl_group_id", c.ctrl_group_id, 1, 255);
        take_id(section, "ctrl_group_dev_id", c.ctrl_group_dev_id, 1, 4);
    }
    // The mode change above ran before the stored position was read, so the shown channel is set
    // again here; start does the same for the keyboard's current slot.
    ctrl_seams().media_set_show_mode(c.vo_mode == 1 ? c.ctrl_group_dev_id - 1 : 0);
    start(c);
    g_initialised = true;
    return 0;
}

void ctrl_list_destroy() {
    CtrlList &c = ctl();
    g_initialised = false;
    // Returns with mu released. The joins below depend on that, since the reconnect thread needs
    // mu to finish its round.
    close_view(c);
    if (c.tid_media_ctrl.joinable()) {
        // Set without queue_mu, so the notification may be missed; the thread's wait ends after
        // 100 ms anyway.
        c.media_run = 0;
        c.queue_cv.notify_all();
        c.tid_media_ctrl.join();
        LOGD("pthread_join tid_media_ctrl Done! \n");
    }
    if (c.tid_ctrl_reconn.joinable()) {
        {
            // The other thread tests reconn_run under stop_mu, so changing it under the same lock
            // means the wake-up cannot fall between its test and its wait.
            std::lock_guard<std::mutex> lk(c.stop_mu);
            c.reconn_run = 0;
        }
        c.stop_cv.notify_all();
        c.tid_ctrl_reconn.join();
        LOGD("pthread_join tid_ctrl_reconn Done! \n");
    }
}

bool ctrl_list_initialised() { return g_initialised; }

void ctrl_list_reset() {
    CtrlList &c = ctl();
    std::lock_guard<std::recursive_mutex> lk(c.mu);
    c.started = 0;
    c.ctrl_cam_id = 0;
    c.ctrl_group_id = 1;
    c.ctrl_group_dev_id = 1;
    c.vo_mode = 0;
    c.connect_status = 0;
    c.busy = 0;
    std::memset(c.retry, 0, sizeof c.retry);
    std::memset(c.fail, 0, sizeof c.fail);
    // Taken after mu, the same order as in the functions that push while holding mu. Reversing it
    // could deadlock.
    std::lock_guard<std::mutex> q(c.queue_mu);
    c.queue.clear();
}

void ctrl_list_start() { start(ctl()); }
void ctrl_list_close() { close_view(ctl()); }

void ctrl_list_media_stop() {
    if (g_initialised)
        close_view(ctl());
}

void ctrl_list_media_resume() {
    if (g_initialised)
        start(ctl());
}

int ctrl_list_set_vo_mode(int m) { return change_vo_mode(ctl(), m); }
int ctrl_list_set_1chn_and_ctrl_cam(int cam) { return set_1chn_and_ctrl_cam(ctl(), cam); }
int ctrl_list_set_ctrl_group(int g) { return change_ctrl_group(ctl(), g); }
int ctrl_list_set_ctrl_group_dev(int p) { return change_ctrl_group_dev(ctl(), p); }
void ctrl_list_refresh_ctrl_cam(const DEVICE_INFO &d, int reopen) { refresh_ctrl_cam(ctl(), d, reopen); }
void ctrl_list_refresh_ctrl_group(const CL_GROUP_INFO &g, int p) { refresh_ctrl_group(ctl(), g, p); }
void ctrl_list_reconnect_check() { reconnect_check(ctl()); }

// In the single view this switches the camera. In the four-channel view it hands the camera to
// GroupList_Add_Dev for the group and position under control, and the result is that call's.
int ctrl_list_set_ctrl_cam(int cam) {
    CtrlList &c = ctl();
    if (c.vo_mode == 0)
        return change_ctrl_cam(c, cam);
    if (c.vo_mode == 1)
        return GroupList_Add_Dev(c.ctrl_group_id, c.ctrl_group_dev_id, cam);
    return 0;
}

int ctrl_list_group_preset(const Json &request, Json &data) {
    CtrlList &c = ctl();
    data = Json::object();
    std::lock_guard<std::recursive_mutex> lk(c.mu);
    // A group preset needs a running four-channel view; otherwise the answer is -2 with data left
    // an empty object.
    if (!c.started || c.vo_mode != 1 || c.ctrl_group_id < 1 || c.ctrl_group_id > 255)
        return -2;
    data["group_id"] = c.ctrl_group_id.load();
    KbPresetRequest req{};
    // Missing fields count as 0. A field of a wrong type, or a request that is not an object,
    // makes value() throw, which the caller has to handle.
    req.operation = request.value("op", 0u);
    req.preset_id = request.value("preset_id", 0u);
    req.pan_speed = request.value("pan_speed", 0u);
    req.tilt_speed = request.value("tilt_speed", 0u);
    req.zoom_speed = request.value("zoom_speed", 0u);
    return ctrl_seams().kb_group_preset(req, data);
}

int ctrl_list_get_vo_mode() { return ctl().vo_mode; }
int ctrl_list_get_ctrl_cam_id() { return ctl().ctrl_cam_id; }
int ctrl_list_get_ctrl_group_id() { return ctl().ctrl_group_id; }
int ctrl_list_get_ctrl_group_dev_id() { return ctl().ctrl_group_dev_id; }
int ctrl_list_get_busy() { return ctl().busy; }
int ctrl_list_get_connect_status() { return ctl().connect_status; }

int ctrl_list_current_cam() {
    CtrlList &c = ctl();
    if (c.vo_mode == 0)
        return c.ctrl_cam_id;
    if (c.vo_mode == 1)
        return camera_of_current(c);
    return 0;
}

// ---- the status reply ------------------------------------------------------------

std::string ctrl_list_status_signature() {
    CtrlList &c = ctl();
    CtrlSeams &p = ctrl_seams();
    std::string s;
    s.reserve(160);
    auto add = [&](long long v) {
        s += std::to_string(v);
        s += ',';
    };
    // Stands for the contents of the device records, which are not compared one by one: an edit
    // shows here only if it moves this number.
    add(static_cast<long long>(DeviceList_Generation()));
    const int cam = c.ctrl_cam_id, group = c.ctrl_group_id;
    add(cam);
    add(group);
    add(c.ctrl_group_dev_id.load());
    add(c.vo_mode);
    add(c.busy.load());
    add(c.connect_status.load());
    add(ctrl_list_current_cam());
    const bool tally = ptzkeyboard_tally_switch() != 0;
    add(tally);
    int m[4];
    members_of(group, m);
    for (int n = 0; n < 4; ++n) {
        add(m[n]);
        if (tally)
            add(ptzkeyboard_tally_cam_state(m[n]));
        add(p.media_get_status(n));
        int w = 0, h = 0;
        std::string fmt;
        add(p.media_get_picture(n, &w, &h, &fmt));
        add(w);
        add(h);
        s += fmt;
        s += ',';
        add(p.media_get_bandwidth(n));
    }
    if (tally)
        add(ptzkeyboard_tally_cam_state(cam));
    return s;
}

// Fills both views whatever the mode, but playing state and picture size only for the one on
// screen, as both share player 0. Entries begin with defaults, so an empty position still gives a
// complete row.
void ctrl_list_get_status_json(Json &data) {
    CtrlList &c = ctl();
    CtrlSeams &p = ctrl_seams();
    if (!data.is_object())
        data = Json::object();
    const int cam = c.ctrl_cam_id, vo = c.vo_mode;
    data["ctrl_cam_id"] = cam;
    data["ctrl_group_id"] = c.ctrl_group_id.load();
    data["ctrl_group_dev_id"] = c.ctrl_group_dev_id.load();
    data["vo_mode"] = vo;
    data["media_ctrl_status"] = c.busy.load();
    const int current = ctrl_list_current_cam();
    const bool tally = ptzkeyboard_tally_switch() != 0;
    std::unique_ptr<DEVICE_INFO> d(new DEVICE_INFO);
    // Describes the record that d holds at the moment, so d must be loaded before each call. The
    // top-level width and height are overwritten by each shown player with a picture; in the
    // four-channel view the highest such channel sets them.
    auto fill = [&](Json &e, int player, bool shown) {
        e["cam_id"] = d->cam_id;
        e["name"] = d->name;
        e["protocol_type"] = d->protocol_type;
        e["online_status"] = d->online_status;
        // Only the camera under control has a connect_status, as the controller tracks just the
        // current slot's. A camera that fills two positions of the group gets it in both rows.
        if ((vo == 0 && d->cam_id == cam) || (vo == 1 && d->cam_id == current))
            e["connect_status"] = c.connect_status.load();
        if (shown) {
            e["play_status"] = p.media_get_status(player);
            int w = 0, h = 0;
            std::string fmt;
            if (p.media_get_picture(player, &w, &h, &fmt) == 0) {
                data["height"] = h;
                data["width"] = w;
                e["height"] = h;
                e["width"] = w;
                e["bandwidth"] = static_cast<unsigned>(p.media_get_bandwidth(player));
                e["video_format"] = fmt;
            }
        }
        if (tally)
            e["tally_gpio"] = ptzkeyboard_tally_cam_state(d->cam_id);
        ctrl_device_protocol_json(*d, e, true);
    };
    Json one = Json::object();
    one["protocol_type"] = 0;
    one["cam_id"] = cam;
    one["name"] = "";
    one["play_status"] = 0;
    DeviceList_Get(cam, d.get());
    if (d->protocol_type != P_NONE)
        fill(one, 0, vo == 0);
    int m[4];
    members_of(c.ctrl_group_id, m);
    Json four = Json::array();
    for (int n = 1; n <= 4; ++n) {
        Json e = Json::object();
        e["protocol_type"] = 0;
        e["device_id"] = n;
        e["cam_id"] = 0;
        e["name"] = "";
        e["play_status"] = 0;
        // The record is reused from the row before; without clearing it an empty position would
        // repeat the previous camera.
        std::memset(d.get(), 0, sizeof *d);
        if (m[n - 1])
            DeviceList_Get(m[n - 1], d.get());
        if (d->protocol_type != P_NONE)
            fill(e, n - 1, vo == 1);
        four.push_back(std::move(e));
    }
    data["one_channel"] = std::move(one);
    data["four_channels"] = std::move(four);
}
