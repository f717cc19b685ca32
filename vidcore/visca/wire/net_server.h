// The sockets that carry VISCA over the network: the client socket of a
// VISCA client and the listeners of the VISCA server.
#pragma once

#include "visca_wire.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A TCP connection to a camera, or a UDP socket aimed at it. Used only
// under its VISCA client's lock.
class NetClient {
  public:
    // type 0 TCP, 1 UDP; a local port above 0 binds it and connects the
    // UDP socket, so that only the camera's datagrams arrive.
    NetClient(int type, const std::string &ip, int remote_port, int local_port);
    ~NetClient();
    NetClient(const NetClient &) = delete;
    NetClient &operator=(const NetClient &) = delete;

    void IniClient();
    void Reconnect();
    // 0 once every byte is out; -1 otherwise (the socket is then closed).
    int SendData(const uint8_t *bytes, int length);
    // A byte count, or -2 (nothing within 50 ms, or the connection closed).
    int RecvTcpData(uint8_t *buffer, int size);
    // A datagram's size; -2 when none came within 50 ms, -1 on failure.
    int RecvUdpData(uint8_t *buffer, int size);
    // -1 when closed, else by type.
    int RecvData(uint8_t *buffer, int size);
    // 1 usable; 0 not (the socket is then closed).
    int IsConnected();

    int remote_port;
    int local_port;
    int client_type;
    std::string ip;
    int sock = -1;

  private:
    int open_socket(int kind, struct sockaddr_in *remote);
    void InitTcpClient();
    void InitUdpClient();
    void close_sock();
};

// What a listener's VISCA handler returns for one message.
using ViscaHandler = std::function<ViscaReply(int source, const uint8_t *bytes, int count)>;

// What the discovery handler returns: the frame the answering thread
// broadcasts when ready (up to a few hundred bytes).
struct DiscoveryReply {
    uint8_t ready = 0;
    std::vector<uint8_t> msg;
};
// Roles of the discovery threads.
enum : int { DISCOVERY_ROLE_ANSWER = 3, DISCOVERY_ROLE_SEARCH = 4 };
using SearchHandler = std::function<DiscoveryReply(int role, const uint8_t *bytes, int count)>;

// Listener types.
enum : int {
    NET_SERVER_TCP = 0,
    NET_SERVER_UDP = 1,       // each VISCA message of a datagram handled alone
    NET_SERVER_UDP_WHOLE = 2, // each datagram handled once, whole (VISCA over IP)
    NET_SERVER_DISCOVERY = 3, // the answering discovery socket
    NET_SERVER_SEARCH = 4,    // the searching discovery client
};

namespace net_guard {
struct PeerLimits;
}

// The connection rule of the TCP listener (common/net/peer_gate.h):
// controllers are few and each keeps one connection per camera, open
// between commands for as long as the operator works, so a connection is
// closed only after a minute without a byte either way, and none has to
// bring its first command by a deadline.
net_guard::PeerLimits visca_tcp_limits();

// One listener. Runs from its constructor to StopServer; a handler not yet
// installed means received packets are ignored. The TCP listener admits
// and closes connections by `limits` (visca_tcp_limits() unless given);
// the other types hold no connections.
class NetServer {
  public:
    NetServer(int type, int port, bool debug);
    NetServer(int type, int port, bool debug, const net_guard::PeerLimits &limits);
    ~NetServer();
    NetServer(const NetServer &) = delete;
    NetServer &operator=(const NetServer &) = delete;

    void SetViscaHandler(ViscaHandler handler);
    void SetSearchHandler(SearchHandler handler);
    // Stops the threads and waits for them; closes every socket.
    void StopServer();
    // Sends to the broadcast address of this run (net_broadcast_address)
    // at `port` on the discovery socket: 0 when every byte went out, -1
    // otherwise (also when the socket is not open yet).
    int BroadcastMessage(const uint8_t *bytes, int length);

    int port() const { return port_; }
    int type() const { return type_; }
    // True once the listening socket is bound (tests wait for it); false
    // again when the thread ended.
    bool listening() const { return listening_.load(); }
    // Accepted TCP connections now held (tests check none is left over).
    size_t connection_count();

  private:
    int type_;
    int port_;
    bool debug_;
    std::atomic<bool> listening_{false};
    struct Impl;
    Impl *impl_ = nullptr;
};
