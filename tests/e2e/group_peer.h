// A peer on a UDP multicast group, played by socat: it joins the group on
// one interface and keeps what it receives, and it sends our datagrams to
// the group. For protocols of our own that no Debian tool speaks, socat is
// the independent side of the transport; the JSON it carries is the test's.
// Multicast only inside a private network namespace (netns.h).
#pragma once

#include "child.h"

#include <nlohmann/json.hpp>

#include <string>

namespace e2e {

class GroupPeer {
  public:
    // group "224.170.1.242", its port; iface_addr the address of the
    // interface it joins on and, when `loopback` is set, sends on as well
    // (127.0.0.1, TTL 0); scratch a folder for the datagram files.
    GroupPeer(std::string group, int port, std::string iface_addr, std::string scratch, bool loopback = false);

    // Joined once a datagram of our own comes back through the group.
    bool listen();
    // One datagram to the group.
    bool send(const std::string &text);
    bool send(const nlohmann::ordered_json &msg) { return send(msg.dump(4)); }
    // The first JSON object received with these "opt" and
    // "master_device_sn" texts (null when none came within timeout_ms).
    nlohmann::ordered_json heard(const std::string &opt, const std::string &master, int timeout_ms = 10000);

  private:
    std::string group_, iface_, scratch_;
    int port_;
    bool loopback_;
    Child listener_;
    int sent_ = 0;
};

} // namespace e2e
