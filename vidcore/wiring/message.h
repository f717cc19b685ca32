// Internal messages: {"target": {"path": <module>, "group": <operation>}, ...}
// dispatched to the same module entries as the HTTP routes. The key threads,
// the IR remote, the front panels, the status monitors and the local socket
// all speak to the modules this way.
#pragma once

#include "config_document.h"
#include "message_hook.h"

#include <string>

class Framework;

// Parses the text and runs the module entry named by target.path and
// target.group; the entry fills reply. An unknown target, a request without
// one, a body that is not JSON or an exception answer {"rsp": "failed"}.
// Returns 0.
int message_handler(Framework &fw, const std::string &text, Json &reply);

// framework_message and framework_reply_text (message_hook.h) reach
// message_handler once the wiring has installed it.

// The local socket's "/local" handler: the reply as compact JSON text.
std::string local_ipc_handler(const std::string &query, const std::string &body);
