// A custom HTTP request as the settings file and the API hand it over: any
// JSON text merged into a record. A record that was taken reads back from
// its own JSON form as the same record.
#include "kb_api_req_custom.h"
#include "keyboard_api.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const bool with_id = data[0] & 1;
    const Json j = Json::parse(reinterpret_cast<const char *>(data) + 1, reinterpret_cast<const char *>(data) + size,
                               nullptr, false);
    if (j.is_discarded())
        return 0;
    KB_ApiReqCustomInfo rec;
    if (api_request_custom_from_json(j, rec, with_id) != 0)
        return 0;
    const Json once = api_request_custom_to_json(rec);
    KB_ApiReqCustomInfo again;
    if (api_request_custom_from_json(once, again, true) != 0 || api_request_custom_to_json(again) != once)
        __builtin_trap();
    return 0;
}
