// The joystick keyboard's custom HTTP requests: up to 99 user-defined
// plain-HTTP requests that a shortcut key fires at some other device. The
// list lives in memory only; the /keyboard API keeps its JSON copy in
// ptzkeyboard_setup.json and reloads it here (Deinit, Init, Add_With_Id for
// each record). Every operation returns one of the codes below.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum KbApiReqMethod : uint32_t {
    KB_API_REQ_GET = 0,
    KB_API_REQ_HEAD = 1,
    KB_API_REQ_POST = 2,
    KB_API_REQ_PUT = 3,
    KB_API_REQ_PATCH = 4,
    KB_API_REQ_DELETE = 5,
    KB_API_REQ_OPTIONS = 6,
};

enum KbApiReqContentType : uint32_t {
    KB_API_REQ_CT_NONE = 0,
    KB_API_REQ_CT_JSON = 1, // application/json
    KB_API_REQ_CT_XML = 2,  // application/xml
    KB_API_REQ_CT_TEXT = 3, // text/plain
    KB_API_REQ_CT_HTML = 4, // text/html
};

enum KbApiReqCode : int {
    KB_API_REQ_OK = 0,
    KB_API_REQ_NOT_INITIALIZED = -1,
    KB_API_REQ_INVALID_ARGUMENT = -2,
    KB_API_REQ_QUEUE_FULL = -3,
    KB_API_REQ_ID_EXISTS = -4,
    KB_API_REQ_ID_NOT_FOUND = -5,
    KB_API_REQ_INVALID_URL = -6,
    KB_API_REQ_UNSUPPORTED_SCHEME = -7,
    KB_API_REQ_INVALID_METHOD = -8,
    KB_API_REQ_INVALID_HEADER = -9,
    KB_API_REQ_INVALID_TIMEOUT = -10,
    KB_API_REQ_CLIENT_INVALID = -11,
    KB_API_REQ_TRANSPORT_ERROR = -12,
    KB_API_REQ_INTERNAL_ERROR = -13,
    KB_API_REQ_INVALID_CONTENT_TYPE = -14,
    KB_API_REQ_BODY_NOT_ALLOWED = -15,
    KB_API_REQ_RESOURCE_LIMIT = -16,
};

using KbHttpHeaders = std::vector<std::pair<std::string, std::string>>;

// One stored request. The field names are the JSON keys of its record in
// ptzkeyboard_setup.json.
struct KB_ApiReqCustomInfo {
    int32_t api_req_id = 0;
    std::string name;             // at most 256 bytes
    uint32_t method = KB_API_REQ_GET;
    std::string url;              // absolute http:// URL, 1..4096 bytes
    KbHttpHeaders headers;        // at most 64 (name, value) pairs, duplicates kept
    std::string body;             // at most 262144 bytes
    uint32_t content_type = KB_API_REQ_CT_NONE;
    int32_t connect_timeout_ms = 3000; // each 1..300000
    int32_t read_timeout_ms = 5000;
    int32_t write_timeout_ms = 5000;
    std::string network_interface; // empty: any; at most 64 bytes
    bool follow_redirects = false;
    bool keep_alive = false;
    bool url_encode = true;
};

// The outcome of one execution; every execution starts from these values.
struct KB_ApiReqCustomResult {
    int32_t api_req_id = 0;
    int32_t module_code = 0;
    bool transport_success = false;
    int32_t http_status = -1;
    std::string reason;
    KbHttpHeaders response_headers;
    std::string response_body; // at most 1048576 bytes
    int32_t httplib_error = 1; // the client's httplib::Error number
    std::string error_message;
    int64_t elapsed_ms = 0;
};

// What the URL split makes of a URL: the lower-case scheme, the base
// ("http://" and the authority as written) and the path with its query.
// host and port (0: none written) are the authority's parts, the host
// without brackets.
struct KbApiReqUrl {
    std::string scheme;
    std::string base;
    std::string path;
    std::string host;
    int port = 0;
};

int KB_ApiReqCustom_Init();
int KB_ApiReqCustom_Deinit();
// Stores a copy under the lowest free id 1..99 and writes the id back.
int KB_ApiReqCustom_Add(KB_ApiReqCustomInfo &req);
// Reload: stores the request under its own id (positive, may exceed 99).
int KB_ApiReqCustom_Add_With_Id(const KB_ApiReqCustomInfo &req);
int KB_ApiReqCustom_Modify(int id, const KB_ApiReqCustomInfo &req);
int KB_ApiReqCustom_Del(int id);
int KB_ApiReqCustom_Get(int id, KB_ApiReqCustomInfo &out);
int KB_ApiReqCustom_Count(int &count);
// One exchange on a copy of the stored request, with no module lock held;
// returns the code it writes into result.module_code. At most
// kKbApiReqMaxInFlight run at once; one more is refused with -16.
int KB_ApiReqCustom_Execute(int id, KB_ApiReqCustomResult &result);
const char *KB_ApiReqCustom_Result_Text(int code);

// The checks behind add and modify, open for the API's own use and tests.
int KB_ApiReqCustom_Validate(const KB_ApiReqCustomInfo &req);
int KB_ApiReqCustom_Split_Url(const std::string &url, KbApiReqUrl &out);

constexpr int kKbApiReqMaxRequests = 99;
constexpr int kKbApiReqMaxInFlight = 8;
