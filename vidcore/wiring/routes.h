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
    // option (an upload entry, which reads the option itself) or every
    // group that no row of its own names (messages).
    const char *option;
    // The handler, one of three: the request text...
    ModuleEntry entry = nullptr;
    // ... the message as parsed (messages only) ...
    GroupHandler parsed = nullptr;
    // ... or, for a path whose part "file" streams into a sink as it
    // arrives, the request with its query and that sink (HTTP only).
    UploadEntry upload = nullptr;
    // The entry's answers as finished text (HTTP only; the rest, and
    // messages, go to the entry); a row with no entry answers this text
    // alone.
    TextEntry text = nullptr;
    // Where an upload entry's part "file" is written as it arrives.
    UploadSink sink = nullptr;
    // The content type of the 400 that an option no row of the path names
    // answers (HTTP only; nullptr: text/plain). One row of a path setting it
    // sets it for the path.
    const char *refusal_type = nullptr;

    ApiRoute(const char *http_path, const char *message_path, const char *opt, ModuleEntry e, TextEntry t = nullptr)
        : http(http_path), message(message_path), option(opt), entry(e), text(t) {}
    ApiRoute(const char *message_path, const char *group, GroupHandler p)
        : http(nullptr), message(message_path), option(group), parsed(p) {}
    ApiRoute(const char *http_path, UploadEntry u, UploadSink s)
        : http(http_path), message(nullptr), option(nullptr), upload(u), sink(s) {}
};

const std::vector<ApiRoute> &api_routes();

// The row an internal message reaches (its own group first, then the row
// of every group), or nullptr.
const ApiRoute *api_message_route(const std::string &path, const std::string &group);

// Hands the HTTP server its routes, the local socket's handler and what it
// does as the API comes up.
void api_routes_install();
