// Moves the calling test process into a network namespace of its own, with
// only a loopback interface, so it can use fixed ports and broadcast
// without reaching the machine's network or another test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "child.h"

namespace e2e {

// unshare(CLONE_NEWNET), `lo` up, and a default route on `lo` with source
// 127.0.0.1 (without it 255.255.255.255 is unreachable). Programs started
// afterwards inherit the namespace. Sets VIDCORE_PRIVATE_NET=1 for them.
// False, with the reason in *why, when the process may not do it (a test
// then skips).
bool enter_private_network(std::string *why);
// The same, done once for the whole test program: every later call gives
// the first one's answer.
bool private_network_once(std::string *why);
// Puts extra addresses ("192.0.2.1") on `lo` of the private namespace, as
// remote peers to connect from (every 127/8 address counts as loopback).
// Asking again for an address already there is no error.
bool add_lo_addresses(const std::vector<std::string> &addresses, std::string *why);

// A wired interface "eth0" in the private namespace, as the device has:
// one end of a veth pair (the other end, "vceth0peer", has no address),
// 10.77.0.2/24, with a default route via 10.77.0.1 behind the one on `lo`
// (so broadcasts keep reaching this namespace's own sockets as before), and
// multicast routed out of eth0.
// Only inside the namespace enter_private_network made; asking again when
// it is there is no error. False, with the reason in *why, otherwise.
bool add_private_eth0(std::string *why);
constexpr const char *kPrivateEth0Addr = "10.77.0.2";
constexpr const char *kPrivateEth0Gateway = "10.77.0.1";
// A second wired interface "eth1" in the private namespace, for a device on
// two subnets: a veth pair as eth0's (the other end "vceth1peer"), with
// 10.78.0.2/24 and no route of its own. Same rules as add_private_eth0.
bool add_private_eth1(std::string *why);
constexpr const char *kPrivateEth1Addr = "10.78.0.2";

// A second host for a test that needs two (an SRT rendezvous cannot meet
// itself on one address): a child network namespace, held open by a
// sleeping process, joined to the test's own namespace by a veth pair on
// link-local addresses. Only inside the namespace enter_private_network
// made, so nothing of it touches the machine's network; gone with the
// holder process when the object goes.
class PeerNamespace {
  public:
    static constexpr const char *kLocalAddr = "169.254.77.1";
    static constexpr const char *kPeerAddr = "169.254.77.2";

    PeerNamespace() = default;
    ~PeerNamespace(); // its link with it, at once
    PeerNamespace(const PeerNamespace &) = delete;
    PeerNamespace &operator=(const PeerNamespace &) = delete;

    // False, with the reason in *why, when it cannot be made.
    bool start(std::string *why);
    // argv to run a program inside the peer namespace (through nsenter).
    std::vector<std::string> inside(const std::vector<std::string> &argv) const;
    // The namespace itself ("/proc/<pid>/ns/net"), for InsidePeer.
    std::string net_ns() const;
    // Moves the far end of the private namespace's eth0 (add_private_eth0)
    // in here as this host's own "eth0", with kPrivateEth0Gateway/24: a
    // host on the device's wired network. Gone with the namespace (and the
    // device's eth0 with it; add_private_eth0 makes it again).
    bool take_eth0(std::string *why);

  private:
    Child holder_;
};

// The test's private namespace (entered once for the whole program, as
// private_network_once) and a peer host joined to it: a host on the LAN.
// False, with the reason in *why (a test then skips), when either cannot be
// made.
bool start_lan_peer(PeerNamespace &peer, std::string *why);

// While it lives, the calling thread alone is in `peer`'s network namespace:
// the sockets it opens and the programs it starts (a Device's, whose API it
// then reaches on that host's loopback) are the peer host's. ok() is false,
// with the reason in why(), when the thread could not move.
class InsidePeer {
  public:
    explicit InsidePeer(const PeerNamespace &peer);
    ~InsidePeer(); // back to the namespace the thread came from
    InsidePeer(const InsidePeer &) = delete;
    InsidePeer &operator=(const InsidePeer &) = delete;
    bool ok() const { return ok_; }
    const std::string &why() const { return why_; }

  private:
    int home_ = -1;
    bool ok_ = false;
    std::string why_;
};

// Sends one UDP datagram naming any sender, as a host that forges its
// sender's address and port would: a raw socket with the IPv4 and UDP
// headers written here (no UDP checksum), from the calling thread's network
// namespace, which needs CAP_NET_RAW there. False, with the reason in *why,
// otherwise.
bool send_forged_udp(const std::string &from_addr, int from_port, const std::string &to_addr, int to_port,
                     const std::vector<uint8_t> &payload, std::string *why);

} // namespace e2e
