// System and network management.
// What the rest of vidcore calls of this subsystem.
#pragma once

#include "api_types.h"

#include <string>

class Framework;
struct ProductConfig;

int system_init(Framework &fw);
int system_release(Framework &fw);
// /system groups.
int system_group_handler(Framework &fw, Json &req, Json &reply, bool setinfo);
int set_local_http_port(int port);
// Posts to the bluetooth service.
int bluetooth_http_post(const std::string &path, const std::string &body, std::string &reply);
// /file route (firmware upload).
void file_http_request(Framework &fw, const ApiHttpRequest &req, ApiHttpResponse &res);
// True for a dotted IPv4 address text.
bool is_valid_ipv4(const std::string &text);
