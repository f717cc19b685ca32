// PTZ command routing: JSON commands of the /ptzctrl transmit to the client
// of the configured protocol, commands that other parts of the device
// forward on behalf of their own inputs, and the raw serial send.
#include "ptz_control_internal.h"
#include "ptz_link.h"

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

// The control object's clients as a camera link's call.
PtzLinkCall route_call(PTZControl &o) {
    PtzLinkCall c;
    c.visca = o.visca_client.get();
    c.pelco = &o.pelco_client;
    c.onvif = &o.onvif;
    c.attr = o.attr();
    return c;
}

// The forwarded commands reach the clients of the service context.
PtzLinkCall forward_call(PtzServiceContext *ctx) {
    PtzLinkCall c;
    c.visca = ctx->visca_client;
    c.pelco = ctx->pelco_client;
    return c;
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
    // The internal VISCA port takes forwarded commands only; other values
    // name no client.
    const PtzLink *link = ptz_link(o.protocol());
    if (link && link->transmit) {
        PtzLinkCall c = route_call(o);
        link->transmit(c, req, reply);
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
    // VISCA over IP, Sony VISCA over IP, ONVIF, the internal port and the
    // NDI source take no raw VISCA.
    const PtzLink *link = ptz_link(protocol);
    if (link && link->forward_raw) {
        PtzLinkCall c = forward_call(ctx);
        link->forward_raw(c, item);
    }
}

void ptz_forward_by_id(int protocol, PtzServiceContext *ctx, const NdiPtzCmd *record) {
    if (!ctx || !record)
        return;
    const NdiPtzCmd cmd = *record;
    const PtzLink *link = ptz_link(protocol);
    if (link && link->forward_by_id) {
        PtzLinkCall c = forward_call(ctx);
        link->forward_by_id(c, cmd);
    }
}

int ptz_forward_raw_reply(int protocol, PtzServiceContext *ctx, const PtzRawPacket *raw) {
    if (!ctx || !raw || !ctx->visca_client)
        return -1;
    const PtzLink *link = ptz_link(protocol);
    if (!link || !link->forward_reply)
        return -1;
    if (raw->length < 0 || raw->length > static_cast<int32_t>(sizeof(raw->data)))
        return -1;
    PtzLinkCall c = forward_call(ctx);
    return link->forward_reply(c, raw->data, raw->length);
}

int PTZControl_Serial_Send(const uint8_t *bytes, int count) {
    if (!route_initialised())
        return -1;
    PTZControl &o = route_obj();
    if (!o.ctx.serial_port || count <= 0)
        return 0;
    if (!bytes)
        return -1;
    ptz_control_seams().serial_queue_and_write(o.ctx.serial_port, 0, bytes, count);
    return 0;
}

int PTZControl_Visca_Status() {
    if (!route_initialised())
        return -1;
    PTZControl &o = route_obj();
    std::shared_lock<std::shared_mutex> lk(o.client_mu);
    const PtzLink *link = ptz_link(o.protocol());
    if (!link || !link->visca_camera)
        return 0;
    return ptz_control_hooks().Get_Connect_Status(o.visca_client.get());
}
