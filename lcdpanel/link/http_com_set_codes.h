// What the set-request queue's sources share among themselves (not a face
// of the library): the request codes, each run from its message.
#pragma once

#include "api_transport.h"

#include <string>

namespace http_com_set_codes {

struct Outcome {
    // The result string: the status of the request made, "00001" when none
    // was made or none answered, or a Wi-Fi value.
    std::string result = "00001";
    // The echo keys; "result" and "http_type" are added to it.
    ApiJson echo = ApiJson::object();
};

// Runs code `code` of `message` (its "data", or for the Wi-Fi command its
// top-level keys): makes the code's requests and fills `out`. True when a
// result text is to be emitted; false when the message is dropped (an
// unknown code, a missing key of a code that answers only with its keys,
// a code that never answers).
bool run_code(int code, const ApiJson &message, Outcome &out);

} // namespace http_com_set_codes
