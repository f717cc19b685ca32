// Which HTTP requests come from the device itself.
//
// A request counts as the device's own when its client is on loopback and
// nothing says it is someone else's: the web service hands on its clients'
// requests from loopback and names each client in "X-Forwarded-For"
// (replacing one a client sent), and the device marks every request it
// sends on a caller's behalf (the keyboard's custom HTTP requests) with
// kRelayedHeader. Such a request reaches its target from loopback, straight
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

namespace httplib {
struct Request;
}

namespace net_guard {

constexpr const char *kRelayedHeader = NET_RELAYED_HEADER;

// A loopback peer, no relay mark, and no address named in
// "X-Forwarded-For" off loopback.
bool request_is_local(const httplib::Request &req);

} // namespace net_guard

#endif
