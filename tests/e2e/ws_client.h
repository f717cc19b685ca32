// Runs the websocket test client (ws_client.py under the system's python3)
// with a list of steps; the results of the steps, null when the client
// failed. The including target defines WS_CLIENT_PY, the script's path.
#pragma once

#include "fixture.h"

#include <gtest/gtest.h>
#include <string>

namespace e2e {

inline Json run_ws_client(const Json &steps, std::string *raw = nullptr) {
    std::string out;
    run_program({"/usr/bin/python3", WS_CLIENT_PY, steps.dump()}, &out, {}, 180000);
    if (raw)
        *raw = out;
    size_t brace = out.rfind("\n{");
    brace = brace == std::string::npos ? out.find('{') : brace + 1;
    Json j = brace == std::string::npos ? Json() : Json::parse(out.substr(brace), nullptr, false);
    if (!j.is_object() || !j.contains("steps")) {
        ADD_FAILURE() << "client failed: " << out;
        return Json();
    }
    return j["steps"];
}

} // namespace e2e
