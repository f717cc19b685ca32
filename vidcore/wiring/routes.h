// The API's one route table: every way into the module entries, HTTP POST
// and the internal messages (the key threads, the panels, the monitors and
// the local socket) alike. A new API group is a row here.
#pragma once

#include "api_types.h"

#include <string>
#include <vector>

struct ApiRoute {
    // The path HTTP posts to; nullptr when HTTP does not reach the row.
    const char *http;
    // The target.path of an internal message; nullptr when messages do not
    // reach the row. It differs from the HTTP path for some ("snap").
    const char *message;
    // HTTP's "option" and the message's target.group. nullptr: every
    // option (a raw HTTP handler, which reads the option itself) or every
    // group that no row of its own names (messages).
    const char *option;
    // The handler, one of three: the request text...
    ModuleEntry entry = nullptr;
    // ... the message as parsed (messages only) ...
    GroupHandler parsed = nullptr;
    // ... or the HTTP request as it came (HTTP only).
    RawRouteHandler raw = nullptr;
    // The entry's large answers as finished text (HTTP only; the rest, and
    // messages, go to the entry).
    TextEntry text = nullptr;
    // Where a raw handler's part "file" is written as it arrives (HTTP only).
    RawRouteSink sink = nullptr;
    // The content type of the 400 that an option no row of the path names
    // answers (HTTP only; nullptr: text/plain). One row of a path setting it
    // sets it for the path.
    const char *refusal_type = nullptr;

    ApiRoute(const char *http_path, const char *message_path, const char *opt, ModuleEntry e, TextEntry t = nullptr)
        : http(http_path), message(message_path), option(opt), entry(e), text(t) {}
    ApiRoute(const char *message_path, const char *group, GroupHandler p)
        : http(nullptr), message(message_path), option(group), parsed(p) {}
    ApiRoute(const char *http_path, RawRouteHandler r, RawRouteSink s = nullptr)
        : http(http_path), message(nullptr), option(nullptr), raw(r), sink(s) {}
};

const std::vector<ApiRoute> &api_routes();

// The row an internal message reaches (its own group first, then the row
// of every group), or nullptr.
const ApiRoute *api_message_route(const std::string &path, const std::string &group);

// Hands the HTTP server its routes, the local socket's handler and what it
// does as the API comes up.
void api_routes_install();
