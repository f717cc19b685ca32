// The keyboard's cameras as its end-to-end tests set them up through
// vidcore's API.
#pragma once

#include "fixture.h"

#include <string>

// A /ctrl_list request to the keyboard's API; its answer (null when none).
inline e2e::Json kb_ctrl(const e2e::Device &dev, const char *option, const char *group, const char *opt,
                         const e2e::Json &data) {
    return e2e::curl_post(dev.api_port(), std::string("/ctrl_list?option=") + option,
                          e2e::Json{{"group", group}, {"opt", opt}, {"data", data}}.dump())
        .json();
}

// The keyboard's camera 1, "stage": VISCA over TCP to host:port, address 1,
// added as the device page adds it; the add's answer.
inline e2e::Json add_stage_camera(const e2e::Device &dev, const std::string &host, int port) {
    return kb_ctrl(dev, "setinfo", "device_list", "add_device",
                   e2e::Json::array({{{"add_type", 0},
                                      {"protocol_type", 1},
                                      {"name", "stage"},
                                      {"visca",
                                       {{"ip_addr", host}, {"port", port}, {"transport_protocol", 0}, {"device_addr", 1}}}}}));
}
