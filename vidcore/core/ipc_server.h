// vidcore's local socket server (/tmp/domain_socket_vidcore).
//
// Local programs (onvifd first of all) talk to vidcore over a unix stream
// socket. A request is "<path>?<query>\n<body>" (or "<path>\n<body>"); the
// path selects a registered handler and the handler's reply text goes back
// on the same connection, with no terminator. The connection stays open for
// further requests.
//
// One thread serves every client through epoll. The handlers run on that
// thread, one request at a time.
#pragma once

#include "hostroot.h"

#include <cstddef>
#include <functional>
#include <string>

using IpcHandler = std::function<std::string(const std::string &query, const std::string &body)>;

// Clients served at once; one more is sent "Too many clients" and closed.
constexpr int kIpcMaxClients = 100;
// Longest request taken. A request that reaches this size without being
// whole is answered with a JSON error and its connection is closed.
constexpr size_t kIpcMaxRequest = 4095;
// A partial request that gets no more bytes for this long is handled as it is.
constexpr int kIpcPartialTimeoutMs = 300;

// Registers (or replaces) the handler of a path such as "/local".
// 0, or -1 for an empty path or an empty handler. Safe at any time.
int ipc_server_register(const std::string &path, IpcHandler handler);

// Binds the socket (a stale socket file left by an earlier run is removed
// first) and starts the server thread. A client that sends nothing for more
// than idle_timeout_s seconds is closed. 0, or -1 when the server already
// runs, the path is unusable (too long, not a socket, another server is
// listening on it) or the socket cannot be set up.
int ipc_server_start(const std::string &socket_path = fs_path("/tmp/domain_socket_vidcore"),
                     int idle_timeout_s = 30);

// Stops the thread, closes every client and removes the socket file.
// Harmless when the server is not running.
void ipc_server_stop();
