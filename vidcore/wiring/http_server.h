// vidcore's HTTP JSON API on 0.0.0.0 at ports.http + 8888.
//
// The server knows no module: the wiring, which sees them all, hands it the
// routes, the local socket's handlers and what to do as the API comes up,
// before http_server_init.
#pragma once

#include "api_types.h"
#include "ipc_server.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

class Framework;

// One POST route: a table of the "option"s the route serves, each answered
// by its module entry as JSON, 200; any other option is answered 400
// "request not supported!". An option with a text entry too asks that
// first; one with a text entry alone answers its text. Or an upload entry
// that answers every option itself, the part "file" written to its sink
// as it arrives, never held.
struct HttpRoute {
    std::string path;
    std::map<std::string, ModuleEntry> options;
    std::map<std::string, TextEntry> text;
    UploadEntry upload = nullptr;
    UploadSink sink = nullptr;
    // The content type of the 400 "request not supported!" that an option
    // no entry serves answers.
    const char *refusal_type = "text/plain";
};

struct HttpApi {
    std::vector<HttpRoute> routes;
    // Registered on the local socket (path such as "/local", handler).
    std::vector<std::pair<std::string, IpcHandler>> local;
    // Runs once the port is bound, before the API counts as ready.
    void (*bound)(Framework &fw) = nullptr;
    // Runs once the API is ready, before it serves.
    void (*ready)(Framework &fw) = nullptr;
};

// Takes what the next http_server_init serves.
void http_server_set_api(HttpApi api);

// Starts the local socket, registers the routes and serves the API on the
// calling thread until http_server_stop(). Returns 0 after a clean
// stop, -1 when the port could not be bound.
int http_server_init(Framework &fw);

// Ends the serving loop (safe from any thread; not from a signal handler).
void http_server_stop();

// True while the API server is listening.
bool http_server_running();
