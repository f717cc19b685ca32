// The VISCA server's settings and listeners: started and stopped by the
// PTZ control object with the settings of external_setup.
#include "visca.h"

#include "wire/net_server.h"
#include "product_config.h"
#include "discovery/visca_discovery.h"
#include "exec/visca_exec.h"
#include "visca_server_internal.h"

#include "../ptz/ptz.h"

#include <mutex>
#include <stdexcept>

// ---- settings and lifecycle -----------------------------------------------------

int ViscaServer_Start(ViscaServer *server, PtzServiceContext *ctx) {
    if (server == nullptr)
        return 1;
    // A second start replaces the listeners of the first.
    ViscaServer_Stop(server);
    // A copy taken under the lock stays fixed for this run: a later change to the context's record
    // reaches the listeners only at the next start.
    PtzAttr attr{};
    if (ctx != nullptr) {
        std::lock_guard<std::mutex> lk(ctx->attr_mu);
        attr = ctx->attr;
    }
    // The message function is loaded on each call, so replacing it needs no restart. The lambda
    // keeps the bare ctx pointer, which must therefore outlive its use.
    visca_set_api([ctx](const Json &req, Json &reply) -> int {
        PtzMessageFn fn = ctx != nullptr ? ctx->callback2.load() : nullptr;
        if (fn == nullptr)
            throw std::runtime_error("no API message function");
        return fn(req, reply);
    });
    // Comes before any listener exists, because a NetServer starts its thread in its constructor
    // and a packet may arrive at once.
    visca_server_install(attr, server->address, server->cameraFlag);
    const bool debug = attr.product_flag != 0;
    auto search = [server, attr](int role, const uint8_t *bytes, int count) {
        return visca_discovery_handler(server, attr, role, bytes, count);
    };
    if (attr.product_id == kKeyboardProductId) {
        server->searchServer = new NetServer(NET_SERVER_SEARCH, server->discoveryPort, debug);
        // A datagram that arrives before the handler is set on the next line is dropped.
        server->searchServer->SetSearchHandler(search);
        return 1;
    }
    auto plain = [](int, const uint8_t *bytes, int count) { return visca_exec_packet(0, bytes, count); };
    server->tcpServer = new NetServer(NET_SERVER_TCP, server->tcpPort, debug);
    server->tcpServer->SetViscaHandler(plain);
    server->udpServer = new NetServer(NET_SERVER_UDP, server->udpPort, debug);
    server->udpServer->SetViscaHandler(plain);
    // This type passes each datagram on whole, whereas the plain UDP listener first splits it into
    // messages.
    server->sonyServer = new NetServer(NET_SERVER_UDP_WHOLE, server->sonyPort, debug);
    server->sonyServer->SetViscaHandler(
        [](int, const uint8_t *bytes, int count) { return visca_exec_ip_packet_impl(0, bytes, count); });
    server->discoveryServer = new NetServer(NET_SERVER_DISCOVERY, server->discoveryPort, debug);
    server->discoveryServer->SetSearchHandler(search);
    return 1;
}

int ViscaServer_Stop(ViscaServer *server) {
    if (server == nullptr)
        return 0;
    // Walks the addresses of the members so that each can be reset to null, which makes a second
    // stop harmless. StopServer joins the threads, so no handler still uses the server afterwards.
    for (NetServer **s : {&server->searchServer, &server->discoveryServer, &server->sonyServer, &server->udpServer,
                          &server->tcpServer}) {
        if (*s == nullptr)
            continue;
        (*s)->StopServer();
        delete *s;
        *s = nullptr;
    }
    return 0;
}

ViscaServer *ViscaServer_New() { return new ViscaServer; }

// Does not stop the listeners, so ViscaServer_Stop has to come first: their search handler holds
// this pointer.
void ViscaServer_Delete(ViscaServer *server) { delete server; }

void ViscaServer_Destroy(ViscaServer *server) {
    if (server == nullptr)
        return;
    ViscaServer_Stop(server);
    // Locked only after the stop, which joins the searching thread; that thread may itself be
    // waiting for this mutex.
    std::lock_guard<std::mutex> lk(server->devices_mu);
    server->devices.clear();
}

