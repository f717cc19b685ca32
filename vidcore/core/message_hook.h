// Requests one part of the daemon makes of another through the daemon's own
// API entries, as the API's clients would (the power switch asking the media
// player, the webcam output changing the encoder, the PTZ controller asking
// for its state). The entries sit above every subsystem, so the dispatcher
// is installed at start-up by the code that knows them all; until then every
// request fails.
#pragma once

#include "config_document.h"

#include <string>

class Framework;

using MessageDispatcher = int (*)(Framework &fw, const std::string &text, Json &reply);

void message_dispatcher_install(MessageDispatcher dispatcher);

// One request text against the installed entries; -1 when none are.
int message_dispatch(Framework &fw, const std::string &text, Json &reply);

// A request of the form {"target": {"path", "group"}, ...} against the
// running Framework: -1 when there is none, else 0 with the reply filled
// (failed replies included).
int framework_message(const Json &message, Json &reply);

// The same, with the reply as its text.
std::string framework_reply_text(const Json &message);
