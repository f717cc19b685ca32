// The operations the device's web service answers itself. Each takes the
// request's option ("getinfo" or "setinfo", from the query or from the
// local socket message's target) and the JSON body, and returns the reply
// object: "rsp" ("succeed" or an error text), "status" ("00000" on success)
// and "data" where there is a payload.
#pragma once

#include "settings.h"

#include <string>

ojson websvc_reply(const std::string &rsp, const std::string &status);

// "/network": addresses, the Ethernet, Wi-Fi and access-point settings.
// `local`: the request is the device's own (a loopback client the web
// service names no one else for, or the local socket); a client elsewhere
// sees the access point's pass phrase masked.
ojson websvc_network(const std::string &option, const ojson &req, bool local);

// "/hardware": the first-use flag, the HDCP support switch and the GPIO
// lines, for the device's own programs alone (the server answers no other
// caller).
ojson websvc_hardware(const std::string &option, const ojson &req);

// The two "syscontrol" operations of "/system" that vidcore does not serve.
bool websvc_syscontrol_is_ours(const std::string &option, const ojson &req);
ojson websvc_syscontrol(const ojson &req);

// The "filepath_upload" option of "/file": the package at the device path
// `filename` on removable storage, described by the JSON text `body`.
ojson websvc_filepath_upload(const std::string &filename, const std::string &body);

// Limits of the upgrade upload.
constexpr size_t kWebsvcMaxDescription = 64 * 1024;
constexpr long long kWebsvcMaxPackage = 314572800LL; // the same 300 MiB vidcore accepts
