#include "kb_api_req_custom.h"

int KB_ApiReqCustom_Init() { return 0; }
int KB_ApiReqCustom_Deinit() { return 0; }
int KB_ApiReqCustom_Add(KB_ApiReqCustomInfo &) { return KB_API_REQ_NOT_INITIALIZED; }
int KB_ApiReqCustom_Add_With_Id(const KB_ApiReqCustomInfo &) { return KB_API_REQ_NOT_INITIALIZED; }
int KB_ApiReqCustom_Modify(int, const KB_ApiReqCustomInfo &) { return KB_API_REQ_NOT_INITIALIZED; }
int KB_ApiReqCustom_Del(int) { return KB_API_REQ_NOT_INITIALIZED; }
int KB_ApiReqCustom_Get(int, KB_ApiReqCustomInfo &) { return KB_API_REQ_NOT_INITIALIZED; }
int KB_ApiReqCustom_Count(int &count) {
    count = 0;
    return KB_API_REQ_NOT_INITIALIZED;
}
int KB_ApiReqCustom_Execute(int id, KB_ApiReqCustomResult &result) {
    result = KB_ApiReqCustomResult{};
    result.api_req_id = id;
    result.module_code = KB_API_REQ_NOT_INITIALIZED;
    result.error_message = KB_ApiReqCustom_Result_Text(KB_API_REQ_NOT_INITIALIZED);
    return KB_API_REQ_NOT_INITIALIZED;
}
const char *KB_ApiReqCustom_Result_Text(int) { return "unknown module result code"; }
int KB_ApiReqCustom_Validate(const KB_ApiReqCustomInfo &) { return KB_API_REQ_INVALID_ARGUMENT; }
int KB_ApiReqCustom_Split_Url(const std::string &, KbApiReqUrl &) { return KB_API_REQ_INVALID_URL; }
