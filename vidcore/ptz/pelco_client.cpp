// The Pelco-D/P client toward an external camera: commands become frames on
// the camera serial link; the camera never answers. The client record is
// guarded by the PTZ control object (changed under its client lock, read
// under the shared one).
#include "pelco_client.h"

#include "ptz_control.h"
#include "ptz_control_internal.h"

#include "../board/board.h"
#include "api_options.h"
#include "log.h"
#include "wire/pelco_frame.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

PelcoLinkOps real_ops() {
    PelcoLinkOps o{};
    o.open = camera_serial_link_open;
    o.close = camera_serial_link_close;
    o.send = camera_serial_link_send;
    o.is_ready = camera_serial_link_is_ready;
    o.baudrate_from_id = baudrate_from_id;
    return o;
}

enum { PROTO_D = 1, PROTO_P = 2 };

// What differs between the two protocols.
struct Variant {
    int proto;
    int (*build)(uint8_t *buf, int address, int cmd1, int cmd2, int data1, int data2);
    size_t size;
    int PelcoClient::*address;
    int near_c1, near_c2, far_c1, far_c2;
};

const Variant kD = {PROTO_D, pelco_d_build_frame, PELCOD_FRAME_SIZE, &PelcoClient::pelco_d_address,
                    pelco_cmd1(PELCOD_FOCUS_NEAR), pelco_cmd2(PELCOD_FOCUS_NEAR),
                    pelco_cmd1(PELCOD_FOCUS_FAR), pelco_cmd2(PELCOD_FOCUS_FAR)};
const Variant kP = {PROTO_P, pelco_p_build_frame, PELCOP_FRAME_SIZE, &PelcoClient::pelco_p_address,
                    pelco_cmd1(PELCOP_FOCUS_NEAR), pelco_cmd2(PELCOP_FOCUS_NEAR),
                    pelco_cmd1(PELCOP_FOCUS_FAR), pelco_cmd2(PELCOP_FOCUS_FAR)};

int send(PelcoClient *c, const Variant &v, int c1, int c2, int d1, int d2) {
    uint8_t frame[PELCOP_FRAME_SIZE];
    v.build(frame, c->*v.address, c1, c2, d1, d2);
    return pelco_client_send(c, v.proto, frame, (int)v.size);
}
int send_code(PelcoClient *c, const Variant &v, int code, int d1, int d2) {
    return send(c, v, pelco_cmd1(code), pelco_cmd2(code), d1, d2);
}
int send_stop(PelcoClient *c, const Variant &v) { return send(c, v, 0, 0, 0, 0); }
int send_near(PelcoClient *c, const Variant &v) { return send(c, v, v.near_c1, v.near_c2, 0, 0); }
int send_far(PelcoClient *c, const Variant &v) { return send(c, v, v.far_c1, v.far_c2, 0, 0); }
int send_focus_mode(PelcoClient *c, const Variant &v, int mode) {
    return send_code(c, v, PELCOD_AUTO_FOCUS, 0, mode);
}

// Command 2 from the directions: positive pan drives left, positive tilt up.
int direction_code(double pan, double tilt) {
    int code = 0;
    if (pan > 0)
        code |= pelco_cmd2(PELCOD_PAN_LEFT);
    else if (pan < 0)
        code |= pelco_cmd2(PELCOD_PAN_RIGHT);
    if (tilt > 0)
        code |= pelco_cmd2(PELCOD_TILT_UP);
    else if (tilt < 0)
        code |= pelco_cmd2(PELCOD_TILT_DOWN);
    return code;
}

int init_client(PelcoClient *c, const Variant &v, int baudrate_id, int address, const char *name) {
    if (!c)
        return -1;
    if (c->is_open)
        pelco_client_close(c);
    PelcoLinkOps &ops = pelco_link_ops();
    c->*v.address = address;
    c->baud_rate = ops.baudrate_from_id(baudrate_id);
    if (ops.open(c->baud_rate) != 0) {
        c->*v.address = -1;
        c->baud_rate = -1;
        return -1;
    }
    c->is_open = true;
    LOGD("%s Serial Success!!baudrate=%d , %s=%d !\n", name, c->baud_rate,
         v.proto == PROTO_D ? "pelcod_addr" : "pelcop_addr", address);
    return 0;
}

// A move axis (-1..1) as a speed byte 0-63.
int move_speed(float value, float &clamped) {
    // A value that is no number moves nothing rather than an undefined speed.
    if (std::isnan(value))
        value = 0;
    clamped = value > 1 ? 1 : value < -1 ? -1 : value;
    if (std::fabs(value) >= 1)
        return 63;
    const float percent = value * 100.0f;
    return std::abs((int)std::trunc((double)percent * 0.63));
}

int send_move(PelcoClient *c, const Variant &v, const NdiPtzCmd &cmd) {
    switch (cmd.type) {
    case 1: {
        float pan, tilt;
        const int ps = move_speed(cmd.pan_speed, pan);
        const int ts = move_speed(cmd.tilt_speed, tilt);
        LOGD("move_pan_tilt  Move Pan, Tilt at speed = [%d, %d]\n", ps, ts);
        if (pan == 0 && tilt == 0)
            send_stop(c, v);
        else
            send(c, v, 0, direction_code(pan, tilt), ps, ts);
        break;
    }
    case 2: {
        const float z = cmd.zoom_speed;
        if (z == 0)
            send_stop(c, v);
        else if (z >= -1 && z < 0)
            send_code(c, v, PELCOD_ZOOM_WIDE, 0, 0);
        else if (z > 0 && z <= 1)
            send_code(c, v, PELCOD_ZOOM_TELE, 0, 0);
        break;
    }
    case 3:
        send_code(c, v, PELCOD_SET_PRESET, 0, cmd.preset);
        break;
    case 4:
        send_code(c, v, PELCOD_GO_TO_PRESET, 0, cmd.preset);
        break;
    case 5:
        LOGD("Pelco AUTO_FOCUS \n");
        send_focus_mode(c, v, PELCO_FOCUS_MODE_AUTO);
        break;
    case 6: {
        LOGD("Pelco MANAUL_FOCUS \n");
        send_focus_mode(c, v, PELCO_FOCUS_MODE_MANUAL);
        const float f = cmd.focus_distance;
        if (f > 0 && f < 0.5f)
            send_far(c, v);
        else if (f == 0.5f)
            send_stop(c, v);
        else if (f > 0.5f && f <= 1)
            send_near(c, v);
        break;
    }
    default:
        break;
    }
    return 0;
}

// A VISCA speed byte as a Pelco one. VISCA pans up to 24 and tilts up to 20
// steps; anything that would pass the Pelco maximum is sent at the maximum
// rather than as 0, which would stop the camera.
int visca_speed(int s) {
    const int b = (int)std::trunc(s * 6.3);
    return b < 0 ? 0 : b > PELCO_SPEED_MAX ? PELCO_SPEED_MAX : b;
}

int send_visca(PelcoClient *c, const Variant &v, const ViscaItem *item) {
    if (!item)
        return -1;
    int r = 0;
    switch (item->functionItem) {
    case 5:
        LOGD("Pelco_Parse_Visca_Zoom\n");
        switch (item->functionType) {
        case 3: r = send_stop(c, v); break;
        case 4:
        case 6: r = send_code(c, v, PELCOD_ZOOM_TELE, 0, 0); break;
        case 5:
        case 7: r = send_code(c, v, PELCOD_ZOOM_WIDE, 0, 0); break;
        default: break;
        }
        break;
    case 6:
        LOGD("Pelco_Parse_Visca_Focus\n");
        switch (item->functionType) {
        case 9: r = send_stop(c, v); break;
        case 10:
        case 12: r = send_far(c, v); break;
        case 11:
        case 13: r = send_near(c, v); break;
        case 16: r = send_focus_mode(c, v, PELCO_FOCUS_MODE_AUTO); break;
        case 17: r = send_focus_mode(c, v, PELCO_FOCUS_MODE_MANUAL); break;
        default: break;
        }
        break;
    case 19: {
        LOGD("Pelco_Parse_Visca_Preset\n");
        const int n = item->memoryNum < 256 ? item->memoryNum : 0;
        switch (item->functionType) {
        case 71: r = send_code(c, v, PELCOD_CLEAR_PRESET, 0, n); break;
        case 72: r = send_code(c, v, PELCOD_SET_PRESET, 0, n); break;
        case 73: r = send_code(c, v, PELCOD_GO_TO_PRESET, 0, n); break;
        default: break;
        }
        break;
    }
    case 34: {
        LOGD("Pelco_Parse_Visca_PanTilt\n");
        static const int kCodes[] = {0x08, 0x10, 0x04, 0x02, 0x0C, 0x0A, 0x14, 0x12};
        const int t = item->functionType;
        if (t >= 93 && t <= 100)
            r = send(c, v, 0, kCodes[t - 93], visca_speed(item->panSpeed), visca_speed(item->tiltSpeed));
        else if (t == 101)
            r = send_stop(c, v);
        break;
    }
    default:
        LOGD("cant parse this visca,functionItem %d\n", item->functionItem);
        break;
    }
    return r;
}

// ---- the "ptz_ctrl" options -------------------------------------------------------

// One JSON command's context: the client, its protocol and the command's
// "data".
struct JsonCmd {
    PelcoClient *c;
    const Variant &v;
    const Json &data;
    Framework *fw = nullptr; // the options save nothing
};

int json_pan_tilt(JsonCmd &x, Json &, Json &) {
    const int p = (int)std::trunc(ptz_json_int(x.data.at("pan_speed")) / 100.0 * 63);
    const int t = (int)std::trunc(ptz_json_int(x.data.at("tilt_speed")) / 100.0 * 63);
    if (p == 0 && t == 0)
        return send_stop(x.c, x.v);
    return send(x.c, x.v, 0, direction_code(p, t), std::abs(p), std::abs(t));
}

int json_zoom(JsonCmd &x, Json &, Json &) {
    const int z = ptz_json_int(x.data.at("zoom_speed"));
    if (z > 0)
        return send_code(x.c, x.v, PELCOD_ZOOM_TELE, 0, 0);
    if (z < 0)
        return send_code(x.c, x.v, PELCOD_ZOOM_WIDE, 0, 0);
    return send_stop(x.c, x.v);
}

int json_focus(JsonCmd &x, Json &, Json &) {
    const int f = ptz_json_int(x.data.at("focus_speed"));
    if (f == 0)
        return send_stop(x.c, x.v);
    send_focus_mode(x.c, x.v, PELCO_FOCUS_MODE_MANUAL);
    return f > 0 ? send_near(x.c, x.v) : send_far(x.c, x.v);
}

int json_preset(JsonCmd &x, int code) { return send_code(x.c, x.v, code, 0, ptz_json_int(x.data.at("preset_id"))); }
int json_set_preset(JsonCmd &x, Json &, Json &) { return json_preset(x, PELCOD_SET_PRESET); }
int json_recall_preset(JsonCmd &x, Json &, Json &) { return json_preset(x, PELCOD_GO_TO_PRESET); }
int json_clear_preset(JsonCmd &x, Json &, Json &) { return json_preset(x, PELCOD_CLEAR_PRESET); }

int json_set_focus_mode(JsonCmd &x, Json &, Json &) {
    const int mode = ptz_json_int(x.data.at("mode_id"));
    if (mode == 0)
        return send_focus_mode(x.c, x.v, PELCO_FOCUS_MODE_AUTO);
    if (mode == 1)
        return send_focus_mode(x.c, x.v, PELCO_FOCUS_MODE_MANUAL);
    return 0;
}

// Other options send nothing.
const ApiOptionTableOf<JsonCmd> &json_options() {
    static const ApiOptionTableOf<JsonCmd> t({{"pan_tilt", json_pan_tilt},
                                             {"zoom", json_zoom},
                                             {"focus", json_focus},
                                             {"set_preset", json_set_preset},
                                             {"recall_preset", json_recall_preset},
                                             {"clear_preset", json_clear_preset},
                                             {"set_focus_mode", json_set_focus_mode}},
                                            nullptr);
    return t;
}

int send_json(PelcoClient *c, const Variant &v, const Json &req) {
    // A request without its members, or with members of another type, throws
    // the JSON library's error to the router before anything is sent.
    const Json &data = req.at("data");
    const std::string group = req.at("group").get<std::string>();
    const std::string opt = req.at("opt").get<std::string>();
    if (group != "ptz_ctrl")
        return 0;
    JsonCmd x{c, v, data};
    Json unused;
    return json_options().run(opt, x, unused, unused);
}

}  // namespace

PelcoLinkOps &pelco_link_ops() {
    static PelcoLinkOps ops = real_ops();
    return ops;
}

void pelco_link_ops_reset() { pelco_link_ops() = real_ops(); }

int Init_PELCOD_Client(PelcoClient *client, int baudrate_id, int address) {
    return init_client(client, kD, baudrate_id, address, "Init_PELCOD_Client");
}

int Init_PELCOP_Client(PelcoClient *client, int baudrate_id, int address) {
    return init_client(client, kP, baudrate_id, address, "Init_PELCOP_Client");
}

int pelco_client_close(PelcoClient *client) {
    if (!client)
        return 0;
    if (client->is_open) {
        pelco_link_ops().close();
        client->is_open = false;
    }
    client->pelco_d_address = -1;
    client->pelco_p_address = -1;
    client->baud_rate = -1;
    return 0;
}

bool pelco_client_is_ready(PelcoClient *client) {
    return client && client->is_open && pelco_link_ops().is_ready() != 0;
}

int pelco_client_send(PelcoClient *client, int protocol, const uint8_t *bytes, int length) {
    if (!client || !client->is_open || !bytes || length < 1 || length > SERIAL_LINK_MAX)
        return -1;
    SerialLinkMessage request;
    SerialLinkMessage answer;
    request.msg_type = protocol == PROTO_P ? SERIAL_LINK_PELCO_P : SERIAL_LINK_PELCO_D;
    request.collect = 0;
    request.length = length;
    std::memcpy(request.data, bytes, (size_t)length);
    return pelco_link_ops().send(&request, &answer);
}

int Send_PELCOD_JSON_CMD(PelcoClient *client, const Json &req) { return client ? send_json(client, kD, req) : -1; }
int Send_PELCOP_JSON_CMD(PelcoClient *client, const Json &req) { return client ? send_json(client, kP, req) : -1; }

int Send_PELCOD_CMD(PelcoClient *client, const NdiPtzCmd &cmd) { return client ? send_move(client, kD, cmd) : 0; }
int Send_PELCOP_CMD(PelcoClient *client, const NdiPtzCmd &cmd) { return client ? send_move(client, kP, cmd) : 0; }

int Send_VISCAIP_TO_PELCOD_CMD(PelcoClient *client, const ViscaItem *item) {
    return client ? send_visca(client, kD, item) : -1;
}
int Send_VISCAIP_TO_PELCOP_CMD(PelcoClient *client, const ViscaItem *item) {
    return client ? send_visca(client, kP, item) : -1;
}
