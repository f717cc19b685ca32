// The Wi-Fi station's traffic (the Wi-Fi page's commands, its status poll,
// its scans) on a client of its own: the port comes from the caller, the
// body goes compact, only a 200 counts, and every failure is a Wi-Fi error
// reply {"rsp": "error", "status": code} instead of an empty answer.
#pragma once

#include "api_transport.h"

#include <QString>

// The daemon's answer to a 200, whatever JSON it is, or the error reply
// "wifi_invalid_port" (a port text that is no number of 1 to 65535; nothing
// is sent), "wifi_transport_error" (no response, or not a 200) or
// "wifi_response_error" (a body that is no JSON, a request that cannot be
// written). Waits at most 2 s to connect, 5 s to write and
// `read_timeout_s` for the answer. Never throws.
ApiJson api_wifi_request(int set, const ApiJson &request, const QString &port, int read_timeout_s);

// {"rsp": "error", "status": code}
ApiJson api_wifi_error(const char *code);
