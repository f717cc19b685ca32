// Which HTTP requests come from the device itself.
//
// A request counts as the device's own when its client is on loopback and
// nothing says it is someone else's: the web service hands on its clients'
// requests from loopback and names each client in "X-Forwarded-For"
// (replacing one a client sent), and the device marks every request it
// sends to an address that came from outside with kRelayedHeader: the
// keyboard's custom HTTP requests, what the media player fetches (a play
// list's entries, every play list and segment an HLS list names, the
// targets of redirects) and the ONVIF client's calls to a camera's
// services. Such a request reaches its target from loopback, straight
// or through the web service, and is still the caller's. The mark only ever
// takes locality away, so it gives a client nothing to forge.
//
// vidcore's API answers by this rule (api_caller_is_local), and so do every
// route of the user-interface programs that serves vidcore alone (their
// /osd notifications) and onvifd's "/close", which is C: the mark's name is
// a macro too.
#pragma once

#define NET_RELAYED_HEADER "X-Vidcore-Relayed"

#ifdef __cplusplus

#include <string>

namespace httplib {
struct Request;
}

namespace net_guard {

constexpr const char *kRelayedHeader = NET_RELAYED_HEADER;

// A loopback peer, no relay mark, and no address named in
// "X-Forwarded-For" off loopback. A mark counts whatever its value, an
// empty one too (the guarded server keeps it where the library drops a
// header without a value).
bool request_is_local(const httplib::Request &req);

// The mark as one header line, "X-Vidcore-Relayed: <sender>" without its
// line end, for the clients that take extra request headers as text (the
// media library's "headers" option, gSOAP's extra header). `sender` names
// the part that relays, for the target's logs.
inline std::string relay_mark_line(const char *sender) { return std::string(kRelayedHeader) + ": " + sender; }

} // namespace net_guard

#endif
