// The keyboard control object: its four slots, the opening and closing of
// their clients, and the one serial port that only one slot may hold.
#include "ptz_keyboard_internal.h"
#include "ptz_control_peers.h"

#include "log.h"

#include <cstring>

namespace {

using WriteLock = std::unique_lock<std::shared_mutex>;
using ReadLock = std::shared_lock<std::shared_mutex>;
using StateLock = std::unique_lock<std::mutex>;

// Keeps the clients of the keyboard's slots and decides which slot holds the serial port. Settings
// are stored in assigned_ as wanted; client_init_locked copies them to active_ and sets open_ once
// the link has connected. Slots with a serial protocol are opened by arbitrate_serial_locked
// alone, outside a configuration change. Methods that open or close clients hold rw_ exclusively
// and then state_mu_; status calls share rw_, and drop state_mu_ before they ask the client under
// its slot_mu_. The PTZ_KB functions at the end forward to the one object.
bool valid_slot(int slot) { return slot >= 0 && slot < kKbSlots; }

} // namespace

PTZKeyboardControl &ptz_keyboard_object() {
    // Never destroyed: late callers may still reach it while the process
    // exits; PTZ_KB_Control_Destroy released every client in the shutdown
    // sequence.
    static PTZKeyboardControl *obj = [] {
        // Both tables are built before the object, whose constructor makes its VISCA clients
        // through the hooks. The hooks must be installed before this first call, or the handles
        // are made null.
        ptz_control_seams();
        ptz_control_hooks();
        return new PTZKeyboardControl;
    }();
    return *obj;
}

PTZKeyboardControl::PTZKeyboardControl() {
    for (ViscaClientHandle &vc : visca_)
        vc = ptz_make_visca_client();
}

PTZKeyboardControl::~PTZKeyboardControl() {
    WriteLock w(rw_);
    StateLock s(state_mu_);
    initialised_ = 0;
    for (int i = 0; i < kKbSlots; ++i)
        reset_slot_locked(i);
}

int PTZKeyboardControl::init(PtzAttr attr, ProductConfig *cfg) {
    WriteLock w(rw_);
    StateLock s(state_mu_);
    if (!cfg)
        return -1;
    ctx_.attr = attr;
    // A failure leaves initialised_ unset on a first start, and the calls that configure a slot
    // then answer -1.
    if (ptz_control_hooks().SonyViscaDiscovery_Init(attr.product_flag) != 0) {
        LOGE("SonyViscaDiscovery initialization failed\n");
        return -1;
    }
    initialised_ = 1;
    return 0;
}

void PTZKeyboardControl::deinit() {
    WriteLock w(rw_);
    StateLock s(state_mu_);
    initialised_ = 0;
    serial_owner_ = -1;
    // With the depth at 0, an end_config_change that arrives late returns without opening
    // anything.
    change_depth_ = 0;
    for (int i = 0; i < kKbSlots; ++i) {
        assigned_[i] = PtzClientSettings{};
        reset_slot_locked(i);
    }
}

// Caller holds rw_ exclusively and state_mu_. Closes whatever the slot has open but leaves
// assigned_ alone, so the slot can be opened again from it. The new revision tells callers that
// the slot's client has changed.
void PTZKeyboardControl::reset_slot_locked(int slot) {
    PtzControlHooks &h = ptz_control_hooks();
    ++revision_[slot];
    open_[slot] = 0;
    const PtzLink *link = ptz_link(active_[slot].protocol);
    if (link && link->disconnect) {
        PtzLinkCall c = link_call(slot);
        link->disconnect(c);
    }
    if (onvif_[slot]) {
        h.Onvif_Client_Delete(onvif_[slot]);
        onvif_[slot] = nullptr;
    }
    // Cleared last: the disconnect above is chosen by this record's protocol.
    active_[slot] = PtzClientSettings{};
}

// Refuses an open slot, so callers reset it first. A serial protocol also needs slot ownership and
// no change in progress: with serial_owner_ 1, slot 2 gets -1. Protocol 0 succeeds without setting
// open_.
int PTZKeyboardControl::client_init_locked(const PtzClientSettings &s, int slot) {
    if (!initialised_ || !valid_slot(slot) || open_[slot])
        return -1;
    if (kb_serial_protocol(s.protocol) && (change_depth_ > 0 || serial_owner_ != slot))
        return -1;
    if (s.protocol == 0) {
        active_[slot] = s;
        return 0;
    }
    const PtzLink *link = ptz_link(s.protocol);
    if (!link || !link->connect) {
        LOGE("unsupported PTZ client protocol_id=%d\n", s.protocol);
        return -1;
    }
    // The clients may keep pointers into the slot's record; it stays as
    // it was when the open fails.
    const PtzClientSettings prev = active_[slot];
    active_[slot] = s;
    PtzLinkCall c = link_call(slot);
    c.attr = ctx_.attr;
    const int r = link->connect(c, active_[slot]);
    if (r != 0) {
        active_[slot] = prev;
        return r;
    }
    open_[slot] = 1;
    return 0;
}

// Leaves attr unfilled, because get_dev_status calls this after dropping state_mu_, which guards
// ctx_.attr; client_init_locked adds it.
PtzLinkCall PTZKeyboardControl::link_call(int slot) {
    PtzLinkCall c;
    c.keyboard = true;
    c.slot = slot;
    c.visca = visca_[slot].get();
    c.pelco = &pelco_[slot];
    c.onvif = &onvif_[slot];
    return c;
}

// Gives the port to the current slot if its protocol is serial, else to the lowest serial slot.
// With slots 1 and 3 serial, selecting 3 moves the port there, and selecting network slot 0 moves
// it to 1. Bit 0 of force retries an owner whose open failed.
int PTZKeyboardControl::arbitrate_serial_locked(int force) {
    int candidate = -1;
    if (valid_slot(current_) && kb_serial_protocol(assigned_[current_].protocol)) {
        candidate = current_;
    } else {
        for (int i = 0; i < kKbSlots; ++i) {
            if (kb_serial_protocol(assigned_[i].protocol)) {
                candidate = i;
                break;
            }
        }
    }
    const int old_owner = serial_owner_;
    if (candidate < 0) {
        if (valid_slot(old_owner))
            reset_slot_locked(old_owner);
        serial_owner_ = -1;
        return 0;
    }
    if (valid_slot(old_owner) && old_owner != candidate)
        reset_slot_locked(old_owner);
    // Set before the open, since client_init_locked refuses a serial slot that is not the owner.
    serial_owner_ = candidate;
    if (open_[candidate])
        return 0;
    if (old_owner == candidate && !(force & 1))
        return 0;
    const int r = client_init_locked(assigned_[candidate], candidate);
    // The slot stays owner after a failure, so its status is KB_DEV_FAILED and unforced passes do
    // not retry it.
    if (r != 0)
        reset_slot_locked(candidate);
    return r;
}

int PTZKeyboardControl::set_dev_config_locked(const PtzClientSettings &s, int slot) {
    reset_slot_locked(slot);
    // Without this, arbitration would take the slot for the old owner: it would close a network
    // client just opened here, or skip opening the new serial settings as an earlier failure.
    if (serial_owner_ == slot)
        serial_owner_ = -1;
    assigned_[slot] = s;
    const bool idle = initialised_ && change_depth_ == 0;
    if (!kb_serial_protocol(s.protocol)) {
        const int r = client_init_locked(s, slot);
        if (r == 0)
            assigned_[slot] = active_[slot];
        else
            reset_slot_locked(slot);
        if (idle)
            arbitrate_serial_locked(0);
        return r;
    }
    if (!idle)
        return 0; // opened by the end of the change
    const int r = arbitrate_serial_locked(0);
    // A slot that did not get the port is stored and answers 0; another slot's open error is not
    // reported as its own.
    return serial_owner_ == slot ? r : 0;
}

void PTZKeyboardControl::set_current_dev(int slot) {
    WriteLock w(rw_);
    StateLock s(state_mu_);
    if (!valid_slot(slot)) {
        LOGE("invalid PTZ keyboard dev_id=%d\n", slot);
        return;
    }
    current_ = slot;
    if (initialised_ && change_depth_ == 0)
        arbitrate_serial_locked(0);
}

int PTZKeyboardControl::get_current_dev() {
    StateLock s(state_mu_);
    return current_;
}

int PTZKeyboardControl::set_dev_config(PtzClientSettings settings, int slot) {
    WriteLock w(rw_);
    StateLock s(state_mu_);
    const int i = resolve_locked(slot);
    if (!initialised_ || !valid_slot(i))
        return -1;
    return set_dev_config_locked(settings, i);
}

int PTZKeyboardControl::set_dev_config_if_empty(PtzClientSettings settings, int slot) {
    WriteLock w(rw_);
    StateLock s(state_mu_);
    const int i = resolve_locked(slot);
    // Checked under the same locks as the store, so no other caller can fill the slot in between.
    if (!initialised_ || !valid_slot(i) || assigned_[i].protocol != 0)
        return -1;
    return set_dev_config_locked(settings, i);
}

void PTZKeyboardControl::clear_dev_config(int slot) {
    WriteLock w(rw_);
    StateLock s(state_mu_);
    const int i = resolve_locked(slot);
    if (!valid_slot(i))
        return;
    reset_slot_locked(i);
    assigned_[i] = PtzClientSettings{};
    if (initialised_ && change_depth_ == 0)
        arbitrate_serial_locked(0);
}

void PTZKeyboardControl::begin_config_change() {
    WriteLock w(rw_);
    StateLock s(state_mu_);
    ++change_depth_;
}

void PTZKeyboardControl::end_config_change() {
    WriteLock w(rw_);
    StateLock s(state_mu_);
    if (change_depth_ <= 0)
        return;
    // Changes nest: going from 2 to 1 opens nothing, from 1 to 0 arbitrates, with force so that a
    // failed owner gets another try.
    if (--change_depth_ == 0 && initialised_)
        arbitrate_serial_locked(1);
}

void PTZKeyboardControl::get_dev_config(PtzClientSettings *dst, int slot) {
    if (!dst)
        return;
    StateLock s(state_mu_);
    const int i = resolve_locked(slot);
    *dst = valid_slot(i) ? assigned_[i] : PtzClientSettings{};
}

int PTZKeyboardControl::get_dev_status(int slot) {
    ReadLock r(rw_);
    StateLock s(state_mu_);
    const int i = resolve_locked(slot);
    if (!valid_slot(i) || !initialised_)
        return KB_DEV_IDLE;
    const int sp = assigned_[i].protocol;
    if (kb_serial_protocol(sp)) {
        if (change_depth_ > 0)
            return KB_DEV_IDLE;
        if (serial_owner_ != i)
            return KB_DEV_SERIAL_BUSY;
        if (!open_[i])
            return KB_DEV_FAILED;
    } else if (!open_[i]) {
        return KB_DEV_IDLE;
    }
    const int ap = active_[i].protocol;
    // The client call may take time, so state_mu_ is released first. The shared rw_ still keeps
    // the client from being closed, and slot_mu_ lets in one status call per slot.
    s.unlock();
    std::lock_guard<std::mutex> slot_lock(slot_mu_[i]);
    const PtzLink *link = ptz_link(ap);
    if (!link || !link->status)
        return KB_DEV_IDLE;
    PtzLinkCall c = link_call(i);
    return link->status(c);
}

int PTZKeyboardControl::get_onvif_status(int slot) {
    ReadLock r(rw_);
    StateLock s(state_mu_);
    const int i = resolve_locked(slot);
    if (!initialised_ || !valid_slot(i) || !open_[i] || !kb_onvif_protocol(active_[i].protocol) || !onvif_[i])
        return 0;
    s.unlock();
    std::lock_guard<std::mutex> slot_lock(slot_mu_[i]);
    return ptz_control_hooks().Onvif_Client_GetConnectStatus(onvif_[i]);
}

int PTZKeyboardControl::get_visca_status(int slot) {
    ReadLock r(rw_);
    StateLock s(state_mu_);
    const int i = resolve_locked(slot);
    if (!initialised_ || !valid_slot(i) || !open_[i] || !kb_visca_protocol(active_[i].protocol))
        return 0;
    // A serial client can still be open during a change, but counts as not connected until it
    // ends.
    if (kb_serial_protocol(assigned_[i].protocol) && (change_depth_ > 0 || serial_owner_ != i))
        return 0;
    s.unlock();
    std::lock_guard<std::mutex> slot_lock(slot_mu_[i]);
    return ptz_control_hooks().Get_Connect_Status(visca_[i].get());
}

void PTZKeyboardControl::set_speed_info(int mode, int pan, int tilt, int focus, int zoom) {
    StateLock s(state_mu_);
    // Needs no rw_, as no client is touched; clients opened later receive these speeds with the
    // attribute record.
    if (!initialised_ || !valid_slot(current_))
        return;
    PtzAttr &a = ctx_.attr;
    a.speed_mode = mode;
    a.pan_speed = pan;
    a.tilt_speed = tilt;
    a.focus_speed = focus;
    a.zoom_speed = zoom;
}

PtzSpeedInfo PTZKeyboardControl::get_speed_info() {
    StateLock s(state_mu_);
    const PtzAttr &a = ctx_.attr;
    return PtzSpeedInfo{a.speed_mode, a.pan_speed, a.tilt_speed, a.focus_speed, a.zoom_speed};
}

// Two equal readings mean the slot was not reset in between; 0 is also the answer for an invalid
// slot.
uint64_t PTZKeyboardControl::revision(int slot) {
    StateLock s(state_mu_);
    const int i = resolve_locked(slot);
    return valid_slot(i) ? revision_[i] : 0;
}

// ---- the C-style functions ------------------------------------------------------

int PTZ_KB_Control_Init(const PtzAttr &attr, ProductConfig *cfg) {
    ptz_control_seams().serial_mode_gpio_init();
    const int r = ptz_keyboard_object().init(attr, cfg);
    if (r < 0)
        LOGE("PTZ_KB_Control_Init failed\n");
    return r;
}

void PTZ_KB_Control_Destroy() {
    LOGD("PTZ_KB_Control_Destroy Start\n");
    // Clients are closed before discovery is shut down.
    ptz_keyboard_object().deinit();
    ptz_control_hooks().SonyViscaDiscovery_Deinit();
    LOGD("PTZ_KB_Control_Destroy Done\n");
}

void PTZ_KB_Set_Current_Dev(int slot) { ptz_keyboard_object().set_current_dev(slot); }
void PTZ_KB_Config_Begin() { ptz_keyboard_object().begin_config_change(); }
void PTZ_KB_Config_End() { ptz_keyboard_object().end_config_change(); }
void PTZ_KB_Set_Speed_Info(int mode, int pan, int tilt, int focus, int zoom) {
    ptz_keyboard_object().set_speed_info(mode, pan, tilt, focus, zoom);
}
PtzSpeedInfo PTZ_KB_Get_Speed_Info() { return ptz_keyboard_object().get_speed_info(); }
void PTZ_KB_Get_Dev_Config(PtzClientSettings *dst, int slot) { ptz_keyboard_object().get_dev_config(dst, slot); }
int PTZ_KB_Get_Dev_Status(int slot) { return ptz_keyboard_object().get_dev_status(slot); }
int PTZ_KB_Get_Onvif_Status(int slot) { return ptz_keyboard_object().get_onvif_status(slot); }
int PTZ_KB_Get_Visca_Status(int slot) { return ptz_keyboard_object().get_visca_status(slot); }
int PTZ_KB_Set_Dev_Config(PtzClientSettings settings, int slot) {
    return ptz_keyboard_object().set_dev_config(settings, slot);
}
SonyViscaDeviceMap PTZ_KB_Search_Sony_Devices(int seconds) {
    // Goes straight to the hook without the object's locks, so a long search holds up no other
    // keyboard call.
    return ptz_control_hooks().SonyViscaDiscovery_Search(seconds);
}
