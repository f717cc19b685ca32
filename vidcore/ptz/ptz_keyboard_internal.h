// The keyboard control object itself, shared by its slot management and its
// command dispatch.
#pragma once

#include "ptz_keyboard.h"
#include "ptz_link.h"

#include <cstdint>
#include <mutex>
#include <shared_mutex>

class PTZKeyboardControl {
public:
    PTZKeyboardControl();
    ~PTZKeyboardControl();
    PTZKeyboardControl(const PTZKeyboardControl &) = delete;
    PTZKeyboardControl &operator=(const PTZKeyboardControl &) = delete;

    int init(PtzAttr attr, ProductConfig *cfg);
    void deinit();
    void set_current_dev(int slot);
    int get_current_dev();
    int set_dev_config(PtzClientSettings settings, int slot);
    int set_dev_config_if_empty(PtzClientSettings settings, int slot);
    void clear_dev_config(int slot);
    void begin_config_change();
    void end_config_change();
    void get_dev_config(PtzClientSettings *dst, int slot);
    int get_dev_status(int slot);
    int get_onvif_status(int slot);
    int get_visca_status(int slot);
    void set_speed_info(int mode, int pan, int tilt, int focus, int zoom);
    PtzSpeedInfo get_speed_info();
    uint64_t revision(int slot);

    int transmit(Json &req, Json &reply);
    int group_preset(const KbPresetRequest &req, Json &reply);
    int send_raw_reply(const uint8_t *bytes, int len);

private:
    // Callers hold the write lock and the state mutex.
    void reset_slot_locked(int slot);
    int client_init_locked(const PtzClientSettings &s, int slot);
    int arbitrate_serial_locked(int force);
    int set_dev_config_locked(const PtzClientSettings &s, int slot);
    // -1 → current; the result may lie outside 0..3. Caller holds state_mu_.
    int resolve_locked(int slot) const { return slot == -1 ? current_ : slot; }
    int dispatch(int slot, int protocol, Json &req, Json &reply);
    // The slot's clients as a camera link's call (the attribute record not
    // copied: only an open, under state_mu_, reads it).
    PtzLinkCall link_call(int slot);

    int32_t current_ = 0;
    PtzClientSettings active_[kKbSlots]{};
    PtzClientSettings assigned_[kKbSlots]{};
    int32_t serial_owner_ = -1;
    int32_t change_depth_ = 0;
    PtzServiceContext ctx_;
    ViscaClientHandle visca_[kKbSlots];
    PelcoClient pelco_[kKbSlots];
    Onvif_Client *onvif_[kKbSlots] = {};
    int32_t open_[kKbSlots] = {};
    int32_t initialised_ = 0;
    // Lock order: rw_, then state_mu_, then (state_mu_ released) one
    // slot_mu_. Structural changes hold rw_ exclusively, so no slot is
    // reset while a command to any slot is in flight; commands hold it
    // shared and serialise per slot on slot_mu_.
    std::mutex state_mu_;
    std::shared_mutex rw_;
    std::mutex slot_mu_[kKbSlots];
    uint64_t revision_[kKbSlots] = {};
};

PTZKeyboardControl &ptz_keyboard_object();

inline bool kb_serial_protocol(int p) {
    const PtzLink *l = ptz_link(p);
    return l && l->serial_line;
}
inline bool kb_onvif_protocol(int p) {
    const PtzLink *l = ptz_link(p);
    return l && l->onvif_client;
}
inline bool kb_visca_protocol(int p) {
    const PtzLink *l = ptz_link(p);
    return l && l->visca_client;
}
