// The /ptzctrl group's entries and its merge of a client-settings request
// into external_setup "ptz_settings".
#pragma once

#include "api_types.h"

#include <string>

// The three entries of /ptzctrl: the body text in, the reply filled. 0, or
// -1 when the request failed (no body, a refused value, a failed save).
int ptzctrl_module_getinfo(Framework &fw, const std::string &body, Json &reply);
int ptzctrl_module_setinfo(Framework &fw, const std::string &body, Json &reply);
int ptzctrl_module_transmit(Framework &fw, const std::string &body, Json &reply);

// Merges a "set_client_info" request's data into ptz_settings: the protocol
// id and the members of that protocol's protocol_list entry (created when
// missing; a member missing from data is stored as null). A "protocol" that
// is neither a number nor a boolean raises the JSON library's type error.
// 1 merged; -1 the protocol is outside 0 to 9; -2 a member of data has the
// wrong JSON type, or "ip" is longer than the client keeps. ptz_settings is
// unchanged unless the result is 1.
int ptzctrl_set_client_settings(Json &ptz_settings, const Json &data);
