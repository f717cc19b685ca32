// Internal messages: {"target": {"path": <module>, "group": <operation>}, ...}
// dispatched to the same module entries as the HTTP routes. The key threads,
// the IR remote, the front panels, the status monitors and the local socket
// all speak to the modules this way.
#pragma once

#include "config_document.h"

#include <string>

class Framework;

// Parses the text and runs the module entry named by target.path and
// target.group; the entry fills reply. An unknown target, a request without
// one, a body that is not JSON or an exception answer {"rsp": "failed"}.
// Returns 0.
int message_handler(Framework &fw, const std::string &text, Json &reply);

// Serialises the message compactly and runs message_handler of the one
// Framework on it. Callable from any thread; -1 when there is no Framework.
int framework_message(const Json &message, Json &reply);

// message_handler with an empty reply, returned as JSON text.
std::string framework_reply_text(const Json &message);

// The local socket's "/local" handler: the reply as compact JSON text.
std::string local_ipc_handler(const std::string &query, const std::string &body);
