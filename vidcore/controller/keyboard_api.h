// The /keyboard API's pieces that other parts of the controller and its
// tests reach: the module entries, the custom request records as JSON and
// the replies of a shortcut execution and of a group preset.
#pragma once

#include "api_types.h"

#include <cstdint>
#include <string>

class Framework;
struct KB_ApiReqCustomInfo;
struct KB_ApiReqCustomResult;

int ptzkeyboard_module_getinfo(Framework &fw, const std::string &body, Json &reply);
int ptzkeyboard_module_setinfo(Framework &fw, const std::string &body, Json &reply);

// Merges the keys present into rec: 0, or -2 (the record is then to be
// discarded). with_id: "api_req_id" is required and read too.
int api_request_custom_from_json(const Json &obj, KB_ApiReqCustomInfo &rec, bool with_id);
Json api_request_custom_to_json(const KB_ApiReqCustomInfo &rec);
Json api_request_custom_result_to_json(const KB_ApiReqCustomResult &result);
// The module's text and the status of a module result code; the code.
int reply_module_result(Json &reply, int code);
// The reply of a shortcut execution with its code and result record.
int shortcut_exec_reply(int code, const KB_ApiReqCustomResult &result, Json &reply);
// Fills the custom request module from the document's list, rewrites the
// list and the shortcuts bound to requests that are gone, and saves the
// document when that changed it.
void api_request_custom_load_from_config();

// The group preset request: the reply replaced, the handler code returned.
int ptzkeyboard_group_preset_set(const Json &request, Json &reply);
int ptzkeyboard_group_preset_reply(int code, const Json &data, Json &reply);
bool json_int_in_range(const Json &v, int low, int high, int &out);
