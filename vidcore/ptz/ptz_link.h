// Camera links: the protocols through which the PTZ control object (a box
// driving one external camera) and the keyboard's slots reach a camera.
// Each protocol is one row: its id (PtzClientProtocol), its settings read,
// how it connects, disconnects and reports its state, where a JSON command
// goes, and which forwarded commands it takes. The callers look the row up
// by the id instead of switching on it; a protocol is added by adding its
// row. The rows reach the clients through ptz_control_hooks(), so the
// ONVIF client, the NDI receiver and the USB camera are what the wiring
// installs there (and recorders in the tests).
#pragma once

#include "ptz_control.h"

#include <cstdint>
#include <vector>

// The clients one link drives: the control object's, or one keyboard
// slot's. Built by the caller for each call, under the caller's locks.
struct PtzLinkCall {
    // A keyboard slot's link (its own replies and failures), else the PTZ
    // control object's.
    bool keyboard = false;
    // The keyboard slot; the NDI receiver of that number serves it.
    int slot = 0;
    ViscaClient *visca = nullptr;
    PelcoClient *pelco = nullptr;
    // The link's ONVIF client, which the connect makes and the disconnect
    // deletes.
    Onvif_Client **onvif = nullptr;
    // The speed factors and the product id.
    PtzAttr attr{};
};

struct PtzLink {
    int32_t id;
    const char *name;
    // The link drives the VISCA client (speeds, product id, its state).
    bool visca_client = false;
    // Raw VISCA bytes reach a camera (the internal VISCA port is the
    // device's own, not a camera).
    bool visca_camera = false;
    // The link holds the camera serial link, which one keyboard slot at a
    // time may hold.
    bool serial_line = false;
    // The link is an ONVIF client's.
    bool onvif_client = false;
    // The highest preset id a group preset reaches; 0: the link takes no
    // group presets.
    uint32_t preset_max = 0;
    // A group preset may clear a preset.
    bool preset_clear = true;

    // The protocol's part of ptz_settings "protocol_list" (`entry`, null
    // when the list has none at that position) into `c`; `modify` for the
    // API-time reading. A member of the wrong type raises the JSON
    // library's type error. Null: nothing to read.
    void (*read)(PtzClientSettings &c, Json &entry, bool modify) = nullptr;
    // Opens the link with the stored settings record `s` (the clients may
    // keep pointers into it): 0, or negative. Null: nothing to open.
    int (*connect)(PtzLinkCall &c, PtzClientSettings &s) = nullptr;
    // Closes what connect opened. Null: nothing to close.
    void (*disconnect)(PtzLinkCall &c) = nullptr;
    // The link's state for the keyboard: 0 idle, 1 connected, 2 failed,
    // 3 refused login. Null: idle.
    int (*status)(PtzLinkCall &c) = nullptr;
    // A JSON command ("group", "opt", "data") through the protocol's
    // translator; the reply's failure texts in the caller's form. The
    // keyboard's result; the control object answers 0. Null: the protocol
    // takes no JSON command.
    int (*transmit)(PtzLinkCall &c, Json &req, Json &reply) = nullptr;
    // A received VISCA command forwarded as decoded. Null: not taken.
    void (*forward_raw)(PtzLinkCall &c, const ViscaItem *item) = nullptr;
    // A command by number forwarded. Null: not taken.
    void (*forward_by_id)(PtzLinkCall &c, const NdiPtzCmd &cmd) = nullptr;
    // Raw VISCA bytes sent for the camera's reply: the client's result.
    // Null: not taken (-1).
    int (*forward_reply)(PtzLinkCall &c, const uint8_t *bytes, int len) = nullptr;
    // Whether the link can take a group preset now. Null: it can.
    bool (*ready)(PtzLinkCall &c) = nullptr;
};

// The rows by id; a second row with an id already listed is refused
// (std::logic_error), as is a row without a name.
class PtzLinkRegistry {
  public:
    explicit PtzLinkRegistry(std::vector<PtzLink> rows);
    // The row of `id`, or null.
    const PtzLink *find(int id) const;
    const std::vector<PtzLink> &rows() const { return rows_; }

  private:
    std::vector<PtzLink> rows_;
};

// The camera links of this device.
const PtzLinkRegistry &ptz_links();
// The row of protocol `id`, or null for an id no protocol has.
inline const PtzLink *ptz_link(int id) { return ptz_links().find(id); }
