// VISCA-over-IP discovery: answering a controller's broadcast inquiry, and
// searching for cameras (the VISCA server's searching client and the
// keyboard's standalone searcher).
#pragma once

#include "../wire/net_server.h"
#include "../visca.h"

#include <cstdint>
#include <string>

struct PtzAttr;

// The inquiry frame: 02 "ENQ:network" FF 03.
std::vector<uint8_t> visca_discovery_inquiry();

// The discovery handler the VISCA server installs on its discovery
// listeners. Role 3 answers a valid inquiry with this device's reply frame
// (name and RTSP port from attr); role 4 puts a valid reply into the
// server's device map and never answers.
DiscoveryReply visca_discovery_handler(ViscaServer *server, const PtzAttr &attr, int role, const uint8_t *bytes,
                                       int count);

// One datagram the standalone searcher received from sender_ip (dotted
// text): true, with the device and the key it is kept under, when it is a
// camera's reply worth keeping. Any input is safe.
bool visca_discovery_parse_reply(const uint8_t *bytes, int count, const char *sender_ip, int32_t *key,
                                 SonyViscaDevice *device);
