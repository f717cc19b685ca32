// A custom HTTP request as a user stores it: the URL split and the checks
// before the list takes it. The first bytes choose the method, the content
// type and a header; the rest is the URL. A URL that splits names a base
// and a path that the client can take as they are.
#include "kb_api_req_custom.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3)
        return 0;
    KB_ApiReqCustomInfo req;
    req.api_req_id = 1;
    req.method = data[0] % 9;
    req.content_type = data[1] % 6;
    const size_t want = 3 + static_cast<size_t>(data[2] % 16);
    const size_t split = want < size ? want : size;
    const std::string header(reinterpret_cast<const char *>(data) + 3, split - 3);
    req.url.assign(reinterpret_cast<const char *>(data) + split, size - split);
    if (!header.empty())
        req.headers.emplace_back(header, header);
    if (data[0] & 0x80)
        req.body = "b";
    (void)KB_ApiReqCustom_Validate(req);

    KbApiReqUrl url;
    if (KB_ApiReqCustom_Split_Url(req.url, url) != 0)
        return 0;
    if (url.scheme != "http" || url.base.compare(0, 7, "http://") != 0 || url.base.size() > req.url.size() ||
        url.path.empty() || url.path[0] != '/' || url.host.empty() || url.port < 0 || url.port > 65535)
        __builtin_trap();
    for (unsigned char c : url.path)
        if (c <= 0x20 || c == 0x7F || c == '\\' || c == '#')
            __builtin_trap();
    for (char c : url.base.substr(7))
        if (c == '/' || c == '?' || c == '#' || c == '@')
            __builtin_trap();
    return 0;
}
