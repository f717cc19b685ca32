// The PTZ control object itself, shared by its set-up and its routing.
#pragma once

#include "ptz_control.h"
#include "ptz_control_peers.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <string>

struct PTZControl {
    PTZControl();

    ProductConfig *cfg = nullptr;
    PtzServerSettings server{}; // under state_mu
    PtzClientSettings client{}; // under state_mu; written under client_mu too
    PtzServiceContext ctx;      // its attribute record under ctx.attr_mu
    PTZSerialPort serial_port;
    ViscaServerHandle visca_server;
    PelcoReceiver pelco_receiver;
    ViscaClientHandle visca_client;
    PelcoClient pelco_client;
    Onvif_Client *onvif = nullptr; // under client_mu
    std::atomic<int> client_ready{0};
    std::mutex forward_mu;
    std::atomic<int> initialised{0};

    // Lock order: forward_mu, client_mu, then one of state_mu and
    // ctx.attr_mu (both leaves); server_mu is never held with forward_mu or
    // client_mu, and only the leaves are taken under it.
    //
    // The clients: shared while a routed or forwarded command uses them,
    // exclusive while they are opened, closed or re-configured, so a client
    // is never closed (the ONVIF one deleted) under a command in flight.
    std::shared_mutex client_mu;
    // The stored settings records.
    std::mutex state_mu;
    // Start, stop and re-configuration of the servers.
    std::mutex server_mu;

    int protocol() {
        std::lock_guard<std::mutex> lk(state_mu);
        return client.protocol;
    }
    PtzAttr attr() const {
        std::lock_guard<std::mutex> lk(ctx.attr_mu);
        return ctx.attr;
    }
};

// The one object.
PTZControl &ptz_control_object();

// The speeds of a "ptz_ctrl" command times the attribute record's factors,
// by "opt"; a speed that is no number raises the JSON library's type error.
void ptz_scale_speeds(Json &req, const std::string &opt, const PtzAttr &a);

// A setting read as a number the way the JSON library's integer read takes
// it (a fraction cut off), except that a value beyond the 32-bit range is
// held at its end instead of being converted undefinedly. Anything but a
// number raises the library's type error 302 ("type must be number, but is
// ...").
inline int32_t ptz_json_int(const Json &v) {
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        return static_cast<int32_t>(std::min(hi, std::max(lo, d)));
    }
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        return u > static_cast<uint64_t>(hi) ? static_cast<int32_t>(hi) : static_cast<int32_t>(u);
    }
    if (v.is_number_integer()) {
        const int64_t i = v.get<int64_t>();
        return static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(hi), std::max<int64_t>(static_cast<int64_t>(lo), i)));
    }
    return v.get<int32_t>();
}
