// The unix stream socket /tmp/domain_socket_web_server through which onvifd
// asks for the network settings. A request is "<path>?<query>\n<json>" (the
// framing of vidcore's own local socket); the reply is the compact JSON text
// with no terminator, and the connection stays open for the next request.
#pragma once

#include "settings.h"

#include <string>

enum LocalFrame { kLocalFrameInvalid = -1, kLocalFrameIncomplete = 0, kLocalFrameComplete = 1 };

// Most bytes a client may have pending before its request is complete.
constexpr size_t kLocalMaxPending = 64 * 1024;

// Looks for one request at the start of buf. A request is complete once its
// body is a whole JSON object, not at the first newline, so a body that
// arrives in pieces (or holds line breaks) is still read whole. On
// kLocalFrameComplete, consumed tells how many bytes it took.
int local_frame_parse(const std::string &buf, size_t *consumed, std::string *path, ojson *body);

// The reply text to one request.
std::string local_answer(const std::string &path, const ojson &body);

// Serves the socket on its own thread. A client that neither sends nor reads
// a byte for idle_ms is closed. 0, or -1 when it cannot be bound.
int localsock_start(const std::string &socket_path, int idle_ms = 30000);
void localsock_stop();
