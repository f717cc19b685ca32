// Free loopback ports for the settings of a test device. Tests of several
// processes run side by side, each with its own device: every port a device
// listens on must be its own, or one test's server takes another's clients.
#pragma once

#include <map>
#include <string>

namespace e2e {

// One port free for TCP and UDP, between 10000 and 56000 and outside the
// kernel's ephemeral range, not handed out
// before by this process (settings that need several ports get distinct ones).
int free_port();
// Two such ports p and p + 8888 (the web service and vidcore's API).
int free_port_pair();
// Two such ports p and p + 1: an RTP receiver binds the next port for its
// control packets.
int free_rtp_port();

// The port-valued settings of a configuration folder (<root>/mnt/appsconfig/
// config): every integer member of network_setup "ports", whatever later
// issues add there, and the listening ports other documents hold (a short
// list in ports.cpp). Names: the member of "ports" ("http", "rtsp", ...), or
// "<document>/<JSON pointer>" for the others ("stream_setup/srt_servers/0/port").
std::map<std::string, int> port_settings(const std::string &config_dir);

// True while some socket has the UDP port bound (an SRT or UDP peer is
// listening there), from the kernel's tables.
bool udp_port_bound(int port);

// Writes a distinct free port into every setting port_settings finds
// (ports.http with ports.http + 8888 free too, ports.rtp with the port
// after it) and returns them.
std::map<std::string, int> assign_free_ports(const std::string &config_dir);

} // namespace e2e
