// PTZ command routing: JSON commands of the /ptzctrl transmit to the client
// of the configured protocol, commands that other parts of the device
// forward on behalf of their own inputs, and the raw serial send.
#include "ptz_control_internal.h"

#include <cstdio>

namespace {

PTZControl &route_obj() { return ptz_control_object(); }
bool route_initialised() { return route_obj().initialised.load() != 0; }

// A speed of the request times the client's factor; absent speeds count
// as 10. Products are stored unclamped, so they are formed in 64 bits.
void scale_speed(Json &data, const char *key, int32_t factor) {
    const int64_t v = data.contains(key) ? ptz_json_int(data[key]) : 10;
    data[key] = v * factor;
}

void route_visca(PTZControl &o, int protocol, const Json &req, Json &reply) {
    PtzControlPeers &p = ptz_control_peers();
    const int r = p.Send_VISCA_JSON_CMD(o.visca_client.get(), req, reply, protocol == P_SONY_VISCA_OVER_IP);
    const int state = p.Get_Connect_Status(o.visca_client.get());
    if (state == 2)
        reply_set(reply, "connect visca client error", "220005");
    else if (state == 0)
        reply_set(reply, "visca client not connected", "220006");
    if (r == -1)
        reply_set(reply, "not support", "00012");
}

void route_onvif(PTZControl &o, const Json &req, Json &reply) {
    PtzControlPeers &p = ptz_control_peers();
    if (!o.onvif)
        return;
    if (p.Onvif_Client_Onvif_Transmit(o.onvif, req, reply) != 99)
        return;
    if (p.Onvif_Client_GetConnectStatus(o.onvif) == 3)
        reply_set(reply, "onvif auth failed", "220004");
    else
        reply_set(reply, "connect onvif client error", "220003");
}

} // namespace

void ptz_scale_speeds(Json &req, const std::string &opt, const PtzAttr &a) {
    if (opt != "pan_tilt" && opt != "zoom" && opt != "focus" && opt != "focus_one")
        return;
    Json &data = req["data"];
    if (opt == "pan_tilt") {
        scale_speed(data, "pan_speed", a.pan_speed);
        scale_speed(data, "tilt_speed", a.tilt_speed);
    } else if (opt == "zoom") {
        scale_speed(data, "zoom_speed", a.zoom_speed);
    } else {
        scale_speed(data, "focus_speed", a.focus_speed);
    }
}

int PTZControl_Transmit(const Json &req, Json &reply) {
    reply["rsp"] = RSP_OK;
    return PTZControl_Route(req, reply);
}

int PTZControl_Route(Json req, Json &reply) {
    PTZControl &o = route_obj();
    if (!route_initialised())
        return -1;
    if (!o.client_ready.load())
        return 0;
    const std::string group = req["group"].get<std::string>();
    const std::string opt = req["opt"].get<std::string>();
    if (group == "ptz_ctrl")
        ptz_scale_speeds(req, opt, o.attr());

    std::shared_lock<std::shared_mutex> lk(o.client_mu);
    if (!o.client_ready.load())
        return 0;
    PtzControlPeers &p = ptz_control_peers();
    const int protocol = o.protocol();
    switch (protocol) {
    case P_VISCA_OVER_IP:
    case P_VISCA:
    case P_SONY_VISCA_OVER_IP:
        route_visca(o, protocol, req, reply);
        break;
    case P_ONVIF:
        route_onvif(o, req, reply);
        break;
    case P_PELOCO_D:
        p.Send_PELCOD_JSON_CMD(&o.pelco_client, req);
        break;
    case P_PELOCO_P:
        p.Send_PELCOP_JSON_CMD(&o.pelco_client, req);
        break;
    case P_NDI_SOURCE:
        p.ndi_pull_ptz_ctrl(req, p.MediaPlayer_GetShowMode(), &reply);
        break;
    case P_USB_CAMERA:
        p.MediaPlayer_uvc_ctrl(req, reply);
        break;
    default:
        // The internal VISCA port takes forwarded commands only; other
        // values name no client.
        break;
    }
    return 0;
}

void PTZControl_Forward(const PtzForwardCmd &cmd) {
    if (!route_initialised())
        return;
    const PtzForwardCmd copy = cmd;
    PTZControl_Forward_Exec(copy);
}

void PTZControl_Forward_Exec(const PtzForwardCmd &cmd) {
    PTZControl &o = route_obj();
    std::lock_guard<std::mutex> fwd(o.forward_mu);
    std::shared_lock<std::shared_mutex> lk(o.client_mu);
    if (!o.client_ready.load())
        return;
    const int protocol = o.protocol();
    switch (cmd.type) {
    case 1:
        ptz_forward_raw(protocol, &o.ctx, cmd.item);
        break;
    case 2:
        ptz_forward_by_id(protocol, &o.ctx, cmd.cmd);
        break;
    case 3:
        ptz_forward_raw_reply(protocol, &o.ctx, cmd.raw);
        break;
    default:
        break;
    }
}

void ptz_forward_raw(int protocol, PtzServiceContext *ctx, const ViscaItem *item) {
    puts("ptz_control_viscaip");
    if (!ctx || !item)
        return;
    PtzControlPeers &p = ptz_control_peers();
    switch (protocol) {
    case P_VISCA:
        // The packet as received; a length the record cannot hold is not sent.
        if (ctx->visca_client && item->packetLen >= 0 && item->packetLen <= VISCA_ITEM_PACKET_MAX)
            p.Send_Raw_CMD(ctx->visca_client, item->packet, item->packetLen);
        break;
    case P_PELOCO_D:
        if (ctx->pelco_client)
            p.Send_VISCAIP_TO_PELCOD_CMD(ctx->pelco_client, item);
        break;
    case P_PELOCO_P:
        if (ctx->pelco_client)
            p.Send_VISCAIP_TO_PELCOP_CMD(ctx->pelco_client, item);
        break;
    case P_USB_CAMERA:
        p.MediaPlayer_uvc_viscaip_ctrl(item);
        break;
    default:
        // VISCA over IP, Sony VISCA over IP, ONVIF, the internal port and the
        // NDI source take no raw VISCA.
        break;
    }
}

void ptz_forward_by_id(int protocol, PtzServiceContext *ctx, const NdiPtzCmd *record) {
    if (!ctx || !record)
        return;
    const NdiPtzCmd cmd = *record;
    PtzControlPeers &p = ptz_control_peers();
    switch (protocol) {
    case P_VISCA_OVER_IP:
    case P_VISCA:
    case P_VISCA_Internal:
        if (ctx->visca_client)
            p.Send_VISCA_CMD(ctx->visca_client, cmd);
        break;
    case P_PELOCO_D:
        if (ctx->pelco_client)
            p.Send_PELCOD_CMD(ctx->pelco_client, cmd);
        break;
    case P_PELOCO_P:
        if (ctx->pelco_client)
            p.Send_PELCOP_CMD(ctx->pelco_client, cmd);
        break;
    case P_USB_CAMERA:
        p.MediaPlayer_uvc_ptz_ctrl(cmd);
        break;
    default:
        break;
    }
}

int ptz_forward_raw_reply(int protocol, PtzServiceContext *ctx, const PtzRawPacket *raw) {
    if (!ctx || !raw || !ctx->visca_client)
        return -1;
    if (protocol != P_VISCA_OVER_IP && protocol != P_VISCA && protocol != P_SONY_VISCA_OVER_IP)
        return -1;
    if (raw->length < 0 || raw->length > static_cast<int32_t>(sizeof(raw->data)))
        return -1;
    return ptz_control_peers().Send_Raw_CMD_Reply(ctx->visca_client, raw->data, raw->length,
                                                  protocol == P_SONY_VISCA_OVER_IP);
}

int PTZControl_Serial_Send(const uint8_t *bytes, int count) {
    if (!route_initialised())
        return -1;
    PTZControl &o = route_obj();
    if (!o.ctx.serial_port || count <= 0)
        return 0;
    if (!bytes)
        return -1;
    ptz_control_peers().serial_queue_and_write(o.ctx.serial_port, 0, bytes, count);
    return 0;
}

int PTZControl_Visca_Status() {
    if (!route_initialised())
        return -1;
    PTZControl &o = route_obj();
    std::shared_lock<std::shared_mutex> lk(o.client_mu);
    const int protocol = o.protocol();
    if (protocol != P_VISCA_OVER_IP && protocol != P_VISCA && protocol != P_SONY_VISCA_OVER_IP)
        return 0;
    return ptz_control_peers().Get_Connect_Status(o.visca_client.get());
}
