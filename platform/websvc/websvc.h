// websvc: the host's stand-in for the device's own web service on
// ports.http. It answers "/network", "/hardware", the reboot and reset
// operations and the upgrade by package path itself, and hands every other
// request to vidcore's API on ports.http + 8888, returning its answer as it
// came. onvifd reaches the network operations over the local socket.
#pragma once

#include <string>

// Offset of vidcore's own API port from the web port.
constexpr int kVidcoreApiOffset = 8888;

// Reads ports.http from <config_root>/config/network_setup.json, binds the
// HTTP port and the local socket and starts serving both. 0, or -1 (logged).
int websvc_start(const std::string &config_root);
// Stops both servers and removes the socket file.
void websvc_stop();
