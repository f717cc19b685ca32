// The camera links' rows: one per protocol, each with its settings read,
// its connect and disconnect, its state, its command translator and the
// forwarded commands it takes, in the form the PTZ control object and the
// keyboard slots each answer with.
#include "ptz_link.h"
#include "ptz_control_internal.h"

#include "log.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// The Pelco calls go through these seams; the VISCA, ONVIF, NDI and player calls go through
// hooks().
PtzControlSeams &peers() { return ptz_control_seams(); }
PtzControlHooks &hooks() { return ptz_control_hooks(); }

// A failure text in the caller's form: the control object writes "rsp"
// first, the keyboard "status" (their replies keep their member order).
void link_fail(const PtzLinkCall &c, Json &reply, const char *status, const char *rsp) {
    if (c.keyboard) {
        reply["status"] = status;
        reply["rsp"] = rsp;
    } else {
        // reply_set takes the text before the status, the reverse of this function's own
        // parameters.
        reply_set(reply, rsp, status);
    }
}

// ---- the settings reads ---------------------------------------------------------

std::string json_text(const Json &v) { return v.get<std::string>(); }

// Copies at most max_chars characters and terminates the text; the buffer
// holds max_chars + 1 bytes or more.
void copy_text(char *dst, size_t max_chars, const std::string &s) {
    // Longer text is cut without an error: with max_chars 127, a text of 200 characters keeps its
    // first 127 and the terminator lands at index 127.
    const size_t n = std::min(max_chars, s.size());
    memcpy(dst, s.data(), n);
    dst[n] = '\0';
}

// Indexing a missing key adds it as null, and reading null as text throws. A missing "ip"
// therefore raises a type error before c.ip is touched.
void read_visca_ip(PtzClientSettings &c, Json &entry) { copy_text(c.ip, 127, json_text(entry["ip"])); }

// The start-up and the API-time readings differ only in the order they
// read the keys (which decides which type error a broken entry raises
// first).
void read_visca_over_ip(PtzClientSettings &c, Json &entry, bool modify) {
    if (!modify)
        read_visca_ip(c, entry);
    c.port = ptz_json_int(entry["port"]);
    c.addr = ptz_json_int(entry["addr"]);
    c.addr_fix = ptz_json_int(entry["addr_fix"]);
    c.type = ptz_json_int(entry["type"]);
    if (modify)
        read_visca_ip(c, entry);
}

// The ONVIF camera's connection block. The password is kept for the client
// only: no log line shows it. Without an entry the client opens with an
// empty block and reports its failed connection per command.
void read_onvif(PtzClientSettings &c, Json &entry, bool) {
    if (entry.is_null())
        return;
    // Every value is read into a local before the first copy below, so a type error in any key
    // leaves the whole connection block as it was.
    const std::string ip = json_text(entry["ip"]);
    LOGE("onvif ip=%s \n", ip.c_str());
    const std::string user = json_text(entry["username"]);
    const std::string password = json_text(entry["password"]);
    // /ptzctrl stores the camera's port as "onvif_port"; older settings
    // name it "port".
    const bool stored = entry.is_object() && entry.contains("onvif_port");
    // Where both names are present, "onvif_port" wins. Presence is tested with contains because
    // indexing would add the key.
    const int port = ptz_json_int(entry[stored ? "onvif_port" : "port"]);
    // The size passed is one less than the buffer, since copy_text writes its terminator after
    // max_chars characters.
    copy_text(c.onvif.ip_addr, sizeof(c.onvif.ip_addr) - 1, ip);
    copy_text(c.onvif.username, sizeof(c.onvif.username) - 1, user);
    copy_text(c.onvif.password, sizeof(c.onvif.password) - 1, password);
    c.onvif.port = port;
}

void read_visca_serial(PtzClientSettings &c, Json &entry, bool) {
    c.baudrate_id = ptz_json_int(entry["baudrate_id"]);
    c.addr = ptz_json_int(entry["addr"]);
    c.addr_fix = ptz_json_int(entry["addr_fix"]);
}

// Pelco-D, Pelco-P and VISCA keep baud rate and address in separate fields of the one record,
// though the keys in the entry are the same, so reading one protocol does not overwrite another's
// values.
void read_pelco_d(PtzClientSettings &c, Json &entry, bool) {
    c.pelco_d_baudrate_id = ptz_json_int(entry["baudrate_id"]);
    c.pelco_d_addr = ptz_json_int(entry["addr"]);
}

void read_pelco_p(PtzClientSettings &c, Json &entry, bool) {
    c.pelco_p_baudrate_id = ptz_json_int(entry["baudrate_id"]);
    c.pelco_p_addr = ptz_json_int(entry["addr"]);
}

void read_visca_internal(PtzClientSettings &c, Json &entry, bool) {
    c.addr = ptz_json_int(entry["addr"]);
    c.baudrate_id = ptz_json_int(entry["baudrate_id"]);
    c.addr_fix = ptz_json_int(entry["addr_fix"]);
}

// Sony VISCA over IP: the camera's own port, whatever "port" says.
void read_sony(PtzClientSettings &c, Json &entry, bool) {
    read_visca_ip(c, entry);
    c.port = kSonyViscaPort;
    c.addr = ptz_json_int(entry["addr"]);
    // Optional here, unlike in the other VISCA reads: without the key, addr_fix keeps the value it
    // had.
    if (entry.is_object() && entry.contains("addr_fix"))
        c.addr_fix = ptz_json_int(entry["addr_fix"]);
}

// ---- VISCA ------------------------------------------------------------------------

void give_visca_speeds(PtzLinkCall &c) {
    // Only the control object's connects call this. A keyboard slot's client is told just the
    // product, and its speeds are scaled in the command by PTZKeyboardControl::transmit.
    const PtzAttr &a = c.attr;
    hooks().Set_VISCA_Client_Speed(c.visca, a.speed_mode, a.pan_speed, a.tilt_speed, a.focus_speed, a.product_id);
}

// A keyboard slot's VISCA client after its open: closed again on a
// failure, else told the product.
int keyboard_visca_opened(PtzLinkCall &c, int r) {
    // Any result but 0 is a failure, and the caller must see it as negative: -3 stays -3, while 5
    // becomes -1. The close keeps a failed open from leaving a half-open client in the slot.
    if (r != 0) {
        hooks().Close_VISCA_Client(c.visca);
        return r < 0 ? r : -1;
    }
    hooks().ViscaClient_Set_Product_Id(c.visca, c.attr.product_id);
    return 0;
}

// The two callers learn of a failure differently. The keyboard gets it as the return value, so it
// can mark the slot; the control object gets 0 whatever happens, and a bad connection shows in the
// status and in the reply to each command.
int connect_visca_over_ip(PtzLinkCall &c, PtzClientSettings &s) {
    if (c.keyboard) {
        if (s.type != 0 && s.type != 1) {
            LOGE("invalid VISCA transport_protocol=%d\n", s.type);
            return -1;
        }
        return keyboard_visca_opened(c, hooks().Init_VISCA_Client_IP(c.visca, s.type, s.ip, s.port, s.addr));
    }
    LOGD("client_init P_VISCA_OVER_IP.\n");
    LOGD("type=%d,ip=%s,port=%d,addr=%d\n", s.type, s.ip, s.port, s.addr);
    give_visca_speeds(c);
    // For the control object any other type opens nothing; the client has only been given its
    // speeds.
    if (s.type == 0 || s.type == 1)
        hooks().Init_VISCA_Client_IP(c.visca, s.type, s.ip, s.port, s.addr);
    return 0;
}

// The serial VISCA links: the camera serial link (transport 2) and the
// internal port (transport 3).
int connect_visca_serial(PtzLinkCall &c, PtzClientSettings &s, int transport, const char *log) {
    // The keyboard needs the result of the open and gets it through keyboard_visca_opened; the
    // control object's path below drops it and returns 0.
    if (c.keyboard)
        return keyboard_visca_opened(c, hooks().Init_VISCA_Client_Serial(c.visca, transport, s.baudrate_id, s.addr));
    LOGD("%s", log);
    LOGD("baudrate_id=%d,addr=%d,addr_fix=%d \n", s.baudrate_id, s.addr, s.addr_fix);
    hooks().Init_VISCA_Client_Serial(c.visca, transport, s.baudrate_id, s.addr);
    give_visca_speeds(c);
    return 0;
}
int connect_visca(PtzLinkCall &c, PtzClientSettings &s) {
    return connect_visca_serial(c, s, 2, "client_init P_VISCA.\n");
}
int connect_visca_internal(PtzLinkCall &c, PtzClientSettings &s) {
    return connect_visca_serial(c, s, 3, "client_init P_VISCA_Internal.\n");
}

int connect_sony(PtzLinkCall &c, PtzClientSettings &s) {
    // Transport 4 is fixed for this link, so s.type is not looked at. The port is the one
    // read_sony put into the settings, not one from the entry.
    if (c.keyboard)
        return keyboard_visca_opened(c, hooks().Init_VISCA_Client_IP(c.visca, 4, s.ip, s.port, s.addr));
    LOGD("client_init P_SONY_VISCA_OVER_IP.\n");
    LOGD("ip=%s,port=%d,addr=%d\n", s.ip, s.port, s.addr);
    give_visca_speeds(c);
    hooks().Init_VISCA_Client_IP(c.visca, 4, s.ip, s.port, s.addr);
    return 0;
}

void disconnect_visca(PtzLinkCall &c) { hooks().Close_VISCA_Client(c.visca); }

int status_visca(PtzLinkCall &c) {
    const int st = hooks().Get_Connect_Status(c.visca);
    // Folds every other value into 0, so a caller sees only 0 (not connected), 1 (connected) or 2
    // (connection error).
    return st == 1 || st == 2 ? st : 0;
}

// Sends first and asks for the connection state afterwards, so the state takes in what this send
// brought to light. The last argument selects the Sony framing, the only difference between the
// two network links here.
int transmit_visca_framed(PtzLinkCall &c, Json &req, Json &reply, bool sony) {
    PtzControlHooks &h = hooks();
    const int r = h.Send_VISCA_JSON_CMD(c.visca, req, reply, sony);
    const int state = h.Get_Connect_Status(c.visca);
    // For the keyboard the state outranks the send's result: even if the send returned a count,
    // state 2 or 0 answers -1 with an error text. Only with the connection up does the client's
    // own result go back.
    if (c.keyboard) {
        if (state == 2) {
            link_fail(c, reply, "220005", "connect visca client error");
            return -1;
        }
        if (state == 0) {
            link_fail(c, reply, "220006", "visca client not connected");
            return -1;
        }
        return r;
    }
    // The control object always gets 0 and reads the outcome from the reply. A send that returned
    // -1 on a broken connection writes both texts, "not support" last.
    if (state == 2)
        link_fail(c, reply, "220005", "connect visca client error");
    else if (state == 0)
        link_fail(c, reply, "220006", "visca client not connected");
    if (r == -1)
        link_fail(c, reply, "00012", "not support");
    return 0;
}
int transmit_visca(PtzLinkCall &c, Json &req, Json &reply) { return transmit_visca_framed(c, req, reply, false); }
int transmit_sony(PtzLinkCall &c, Json &req, Json &reply) { return transmit_visca_framed(c, req, reply, true); }
// The internal port takes JSON commands from the keyboard only; the
// control object forwards to it.
int transmit_visca_internal(PtzLinkCall &c, Json &req, Json &reply) {
    return c.keyboard ? transmit_visca_framed(c, req, reply, false) : 0;
}

// The packet as received; a length the record cannot hold is not sent.
void forward_raw_visca(PtzLinkCall &c, const ViscaItem *item) {
    // The length comes with the record and decides how many bytes are read from its packet, so
    // both ends are checked. A packet of exactly VISCA_ITEM_PACKET_MAX bytes still goes out.
    if (c.visca && item->packetLen >= 0 && item->packetLen <= VISCA_ITEM_PACKET_MAX)
        hooks().Send_Raw_CMD(c.visca, item->packet, item->packetLen);
}

void forward_by_id_visca(PtzLinkCall &c, const NdiPtzCmd &cmd) {
    if (c.visca)
        hooks().Send_VISCA_CMD(c.visca, cmd);
}

// Having this handler is what lets a link take raw bytes from PTZKeyboardControl::send_raw_reply,
// which refuses links without one. The final false means plain VISCA; forward_reply_sony passes
// true.
int forward_reply_visca(PtzLinkCall &c, const uint8_t *bytes, int len) {
    return hooks().Send_Raw_CMD_Reply(c.visca, bytes, len, false);
}
int forward_reply_sony(PtzLinkCall &c, const uint8_t *bytes, int len) {
    return hooks().Send_Raw_CMD_Reply(c.visca, bytes, len, true);
}

// Asked by group_preset before it starts a thread for the slot. The serial VISCA link sets no such
// test and so counts as ready once open.
bool ready_visca_over_ip(PtzLinkCall &c) { return hooks().ViscaClient_Net_Ready(c.visca, false) != 0; }
bool ready_sony(PtzLinkCall &c) { return hooks().ViscaClient_Net_Ready(c.visca, true) != 0; }

// ---- ONVIF ------------------------------------------------------------------------

int connect_onvif(PtzLinkCall &c, PtzClientSettings &s) {
    // The keyboard creates a new client for each connect and stores it only after success, so a
    // slot's pointer is either null or a client that connected. The pointer is overwritten without
    // deleting an earlier client, so the slot must have been disconnected before.
    PtzControlHooks &h = hooks();
    if (c.keyboard) {
        Onvif_Client *oc = h.Onvif_Client_New();
        if (!oc)
            return -1;
        if (h.Onvif_Client_SetOnvifSourceInfo(oc, &s.onvif) != 0) {
            LOGE("Onvif Client SetOnvifSourceInfo connect failed\n");
            // The client is not stored anywhere yet, so this is the last chance to free it. The -2
            // tells a failed connection from the -1 for no client at all.
            h.Onvif_Client_Delete(oc);
            return -2;
        }
        // The slot's block carries the stream the connect learnt.
        const std::string url = h.Onvif_Client_GetRtspUrl(oc);
        // The settings are passed by reference, so the address lands in the caller's record;
        // snprintf cuts one that is too long and still terminates it.
        snprintf(s.onvif.rtsp_url, sizeof(s.onvif.rtsp_url), "%s", url.c_str());
        *c.onvif = oc;
        return 0;
    }
    // The control object keeps its client across re-configurations.
    if (!*c.onvif)
        *c.onvif = h.Onvif_Client_New();
    // A client that failed to connect is kept here, not deleted, so later commands still reach it
    // and can report why it failed. No client at all ends in the same -2.
    if (*c.onvif && h.Onvif_Client_SetOnvifSourceInfo(*c.onvif, &s.onvif) == 0) {
        LOGD("Onvif Client SetOnvifSourceInfo connect success\n");
        return 0;
    }
    LOGE("Onvif Client SetOnvifSourceInfo connect failed\n");
    return -2;
}

// Clearing the pointer makes a second disconnect do nothing, and it is what status_onvif and
// ready_onvif go by.
void disconnect_onvif(PtzLinkCall &c) {
    if (*c.onvif) {
        hooks().Onvif_Client_Delete(*c.onvif);
        *c.onvif = nullptr;
    }
}

int status_onvif(PtzLinkCall &c) {
    if (!*c.onvif)
        return 0;
    const int st = hooks().Onvif_Client_GetConnectStatus(*c.onvif);
    return st >= 1 && st <= 3 ? st : 0;
}

int transmit_onvif(PtzLinkCall &c, Json &req, Json &reply) {
    PtzControlHooks &h = hooks();
    // Without a client the control object gets a silent 0, while the keyboard gets an error text
    // and -1.
    if (!*c.onvif) {
        if (!c.keyboard)
            return 0;
        link_fail(c, reply, "220003", "onvif client not initialized");
        return -1;
    }
    // 99 is the one result treated as a failed command; after any other, the reply stays as the
    // client wrote it. The connection state is asked only on failure, to tell a refused login
    // (220004) from a lost or missing connection (220003).
    if (h.Onvif_Client_Onvif_Transmit(*c.onvif, req, reply) != 99)
        return 0;
    if (h.Onvif_Client_GetConnectStatus(*c.onvif) == 3)
        link_fail(c, reply, "220004", "onvif auth failed");
    else
        link_fail(c, reply, "220003", "connect onvif client error");
    return c.keyboard ? -1 : 0;
}

bool ready_onvif(PtzLinkCall &c) { return *c.onvif != nullptr; }

// ---- Pelco ------------------------------------------------------------------------

int keyboard_pelco_opened(PtzLinkCall &c, int r) {
    // Same rule as for VISCA slots: a failed open is closed again, and a positive error code
    // becomes -1 so that it reads as a failure.
    if (r != 0) {
        peers().pelco_client_close(c.pelco);
        return r < 0 ? r : -1;
    }
    return 0;
}

int connect_pelco_d(PtzLinkCall &c, PtzClientSettings &s) {
    if (!c.keyboard)
        LOGD("client_init P_PELOCO_D.\n");
    // The control object drops this result and gets 0; a port that did not open shows as state 2
    // in status_pelco.
    const int r = peers().Init_PELCOD_Client(c.pelco, s.pelco_d_baudrate_id, s.pelco_d_addr);
    return c.keyboard ? keyboard_pelco_opened(c, r) : 0;
}

int connect_pelco_p(PtzLinkCall &c, PtzClientSettings &s) {
    if (!c.keyboard)
        LOGD("client_init P_PELOCO_P.\n");
    const int r = peers().Init_PELCOP_Client(c.pelco, s.pelco_p_baudrate_id, s.pelco_p_addr);
    return c.keyboard ? keyboard_pelco_opened(c, r) : 0;
}

void disconnect_pelco(PtzLinkCall &c) { peers().pelco_client_close(c.pelco); }

// There is no "not connected" state here: a Pelco client is either ready (1) or counts as failed
// (2).
int status_pelco(PtzLinkCall &c) { return pelco_client_is_ready(c.pelco) ? 1 : 2; }

// The reply is left alone, so on the keyboard the callers fill it in: a negative result becomes
// "00012" in PTZKeyboardControl::transmit, and a count or 0 becomes "00000" in
// PTZ_KB_Control_Transmit.
int transmit_pelco_d(PtzLinkCall &c, Json &req, Json &) {
    const int r = peers().Send_PELCOD_JSON_CMD(c.pelco, req);
    return c.keyboard ? r : 0;
}
int transmit_pelco_p(PtzLinkCall &c, Json &req, Json &) {
    const int r = peers().Send_PELCOP_JSON_CMD(c.pelco, req);
    return c.keyboard ? r : 0;
}

// The whole record is handed on, not just packet and length as on a VISCA link, because the Pelco
// side has to turn it into its own command. Without a Pelco client in the call it is dropped.
void forward_raw_pelco_d(PtzLinkCall &c, const ViscaItem *item) {
    if (c.pelco)
        peers().Send_VISCAIP_TO_PELCOD_CMD(c.pelco, item);
}
void forward_raw_pelco_p(PtzLinkCall &c, const ViscaItem *item) {
    if (c.pelco)
        peers().Send_VISCAIP_TO_PELCOP_CMD(c.pelco, item);
}
void forward_by_id_pelco_d(PtzLinkCall &c, const NdiPtzCmd &cmd) {
    if (c.pelco)
        peers().Send_PELCOD_CMD(c.pelco, cmd);
}
void forward_by_id_pelco_p(PtzLinkCall &c, const NdiPtzCmd &cmd) {
    if (c.pelco)
        peers().Send_PELCOP_CMD(c.pelco, cmd);
}

// ---- the NDI source ---------------------------------------------------------------

// The NDI receiver of the same number serves the link: nothing to open.
int connect_ndi(PtzLinkCall &, PtzClientSettings &) { return 0; }

// The slot number doubles as the receiver number, so slot 2 reports on receiver 2. A receiver that
// is not connected gives 0, never the failed state 2.
int status_ndi(PtzLinkCall &c) { return hooks().ndi_pull_is_connected(c.slot) ? 1 : 0; }

// The control object's commands go to the receiver the player shows.
int transmit_ndi(PtzLinkCall &c, Json &req, Json &reply) {
    PtzControlHooks &h = hooks();
    // The keyboard addresses the receiver by slot, whatever is on screen, and gets its result
    // back; the control object follows the show mode and gets 0.
    const int r = h.ndi_pull_ptz_ctrl(req, c.keyboard ? c.slot : h.MediaPlayer_GetShowMode(), &reply);
    return c.keyboard ? r : 0;
}

// ---- the USB camera ---------------------------------------------------------------

// The player's USB camera input, which the control object alone drives.
int transmit_uvc(PtzLinkCall &c, Json &req, Json &reply) {
    // The refusal carries both a text and -1, so the keyboard's transmit finds an error status and
    // keeps it.
    if (c.keyboard) {
        link_fail(c, reply, "00012", "not support");
        return -1;
    }
    hooks().MediaPlayer_uvc_ctrl(req, reply);
    return 0;
}
void forward_raw_uvc(PtzLinkCall &, const ViscaItem *item) { hooks().MediaPlayer_uvc_viscaip_ctrl(item); }
void forward_by_id_uvc(PtzLinkCall &, const NdiPtzCmd &cmd) { hooks().MediaPlayer_uvc_ptz_ctrl(cmd); }

// Starts from a value-initialised row, so a handler that is not set later stays null. Callers rely
// on that and test before calling: dispatch checks transmit, group_preset checks ready.
PtzLink row(int32_t id, const char *name) {
    PtzLink l{};
    l.id = id;
    l.name = name;
    return l;
}

// Holds what the VISCA links share. The preset limit, the connect and the forwarding handlers are
// left to each row because they differ.
PtzLink visca_row(int32_t id, const char *name, bool camera) {
    PtzLink l = row(id, name);
    l.visca_client = true;
    l.visca_camera = camera;
    l.disconnect = disconnect_visca;
    l.status = status_visca;
    return l;
}

// serial_line puts both Pelco links under the keyboard's rule that one slot at a time owns the
// serial port; a slot that is not the owner has its commands refused.
PtzLink pelco_row(int32_t id, const char *name) {
    PtzLink l = row(id, name);
    l.serial_line = true;
    l.preset_max = 255;
    l.disconnect = disconnect_pelco;
    l.status = status_pelco;
    return l;
}

// Each lambda is called on the spot and yields a finished row. Rows are found by id, not position,
// so their order is free, but an id may appear only once. A handler left out of a row means the
// link does not offer that function.
std::vector<PtzLink> device_links() {
    return {
        row(P_NONE, "none"),
        [] {
            PtzLink l = visca_row(P_VISCA_OVER_IP, "VISCA over IP", true);
            l.preset_max = 127;
            l.read = read_visca_over_ip;
            l.connect = connect_visca_over_ip;
            l.transmit = transmit_visca;
            l.forward_by_id = forward_by_id_visca;
            l.forward_reply = forward_reply_visca;
            l.ready = ready_visca_over_ip;
            return l;
        }(),
        [] {
            PtzLink l = row(P_ONVIF, "ONVIF");
            l.onvif_client = true;
            l.preset_max = 255;
            l.read = read_onvif;
            l.connect = connect_onvif;
            l.disconnect = disconnect_onvif;
            l.status = status_onvif;
            l.transmit = transmit_onvif;
            l.ready = ready_onvif;
            return l;
        }(),
        [] {
            PtzLink l = visca_row(P_VISCA, "VISCA", true);
            // Shares the serial line with the Pelco links, so on the keyboard this link works only
            // in the slot that owns the port.
            l.serial_line = true;
            l.preset_max = 127;
            l.read = read_visca_serial;
            l.connect = connect_visca;
            l.transmit = transmit_visca;
            l.forward_raw = forward_raw_visca;
            l.forward_by_id = forward_by_id_visca;
            l.forward_reply = forward_reply_visca;
            return l;
        }(),
        [] {
            PtzLink l = pelco_row(P_PELOCO_D, "Pelco-D");
            l.read = read_pelco_d;
            l.connect = connect_pelco_d;
            l.transmit = transmit_pelco_d;
            l.forward_raw = forward_raw_pelco_d;
            l.forward_by_id = forward_by_id_pelco_d;
            return l;
        }(),
        [] {
            PtzLink l = pelco_row(P_PELOCO_P, "Pelco-P");
            l.read = read_pelco_p;
            l.connect = connect_pelco_p;
            l.transmit = transmit_pelco_p;
            l.forward_raw = forward_raw_pelco_p;
            l.forward_by_id = forward_by_id_pelco_p;
            return l;
        }(),
        [] {
            // Not marked as a serial line, so it needs no ownership of the camera port. Without
            // forward_reply, the keyboard refuses to send raw bytes to it.
            PtzLink l = visca_row(P_VISCA_Internal, "VISCA internal", false);
            l.read = read_visca_internal;
            l.connect = connect_visca_internal;
            l.transmit = transmit_visca_internal;
            l.forward_by_id = forward_by_id_visca;
            return l;
        }(),
        [] {
            PtzLink l = row(P_NDI_SOURCE, "NDI source");
            l.preset_max = 99;
            // Makes a group clear report "unsupported_operation" for this slot instead of sending
            // it a command.
            l.preset_clear = false;
            // The row has no read and no disconnect: nothing is taken from a settings entry, and
            // nothing was opened that would need closing.
            l.connect = connect_ndi;
            l.status = status_ndi;
            l.transmit = transmit_ndi;
            return l;
        }(),
        [] {
            PtzLink l = visca_row(P_SONY_VISCA_OVER_IP, "Sony VISCA over IP", true);
            l.preset_max = 127;
            l.read = read_sony;
            l.connect = connect_sony;
            l.transmit = transmit_sony;
            l.forward_reply = forward_reply_sony;
            l.ready = ready_sony;
            return l;
        }(),
        [] {
            // Sets no connect, status or disconnect, since the camera is reached through the
            // player; only commands and forwarded packets are handled.
            PtzLink l = row(P_USB_CAMERA, "USB camera");
            l.transmit = transmit_uvc;
            l.forward_raw = forward_raw_uvc;
            l.forward_by_id = forward_by_id_uvc;
            return l;
        }(),
    };
}

} // namespace

// Checks the rows after moving them in, so it must read rows_, not the parameter, which has been
// moved from. A nameless or doubled row throws std::logic_error, so a mistake in the list shows
// when the registry is built and not as a wrong link later.
PtzLinkRegistry::PtzLinkRegistry(std::vector<PtzLink> rows) : rows_(std::move(rows)) {
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (!rows_[i].name)
            throw std::logic_error("camera link without a name: " + std::to_string(rows_[i].id));
        // Compares with the earlier rows only, so a row never meets itself and each pair is looked
        // at once.
        for (size_t j = 0; j < i; ++j)
            if (rows_[i].id == rows_[j].id)
                throw std::logic_error("camera link listed twice: " + std::to_string(rows_[i].id));
    }
}

// The pointer leads into rows_ and stays valid as long as the registry does. An unknown id gives
// null, which callers must test; kb_serial_protocol, for one, takes it as "not serial".
const PtzLink *PtzLinkRegistry::find(int id) const {
    for (const PtzLink &l : rows_)
        if (l.id == id)
            return &l;
    return nullptr;
}

const PtzLinkRegistry &ptz_links() {
    // Built on the first call, which C++ makes safe when several threads arrive at once, and kept
    // until the program ends, so row pointers can be held without a lock. If the constructor
    // throws, the next call tries again.
    static const PtzLinkRegistry links(device_links());
    return links;
}
