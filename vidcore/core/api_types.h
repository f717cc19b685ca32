// What the API layer hands to the module entries and the group handlers.
#pragma once

#include "config_document.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>

class Framework;

// Status texts shared by every module.
constexpr const char *ST_OK = "00000";
constexpr const char *ST_NOT_READY = "00002";
constexpr const char *ST_PARAM = "00003";
constexpr const char *ST_NOT_SUPPORTED = "00004";
constexpr const char *ST_MPP_RESTART = "10000";
constexpr const char *ST_NO_SIGNAL = "10001";
// A change that could not be written to its settings file (the web service
// answers its own failed saves the same way).
constexpr const char *ST_SAVE_FAILED = "00001";

constexpr const char *RSP_OK = "succeed";
constexpr const char *RSP_GROUP_NOT_SUPPORTED = "param group not support !!!";
constexpr const char *RSP_OPERATION_NOT_SUPPORTED = "operation not support !!!";
constexpr const char *RSP_SAVE_FAILED = "save failed";

// Result of a group handler that does not know the group: the entry then
// answers "param group not support !!!" with "00003".
constexpr int GROUP_UNKNOWN = -1000;

// A group handler: the parsed request and the reply to fill. 0 on success
// (the entry then saves its document), negative on failure.
using GroupHandler = int (*)(Framework &fw, Json &req, Json &reply);

// A module entry of the API: the request body text in, an ApiReply
// {"rsp", "status", "data"} filled; 0, or -1 when the request failed.
using ModuleEntry = int (*)(Framework &fw, const std::string &body, Json &reply);

// An HTTP option's answer as finished text, for a reply too large to build
// and serialise per request: true with the text (the very bytes the
// option's module entry would have answered), false to leave the request to
// the module entry. An option with a text entry alone answers its text
// whatever it returns (a service's own text, which is no JSON of ours).
using TextEntry = bool (*)(Framework &fw, const std::string &body, std::string &text);

// Where a route's multipart part "file" is written while the request is
// read, for a route whose parts are too large to hold (a fragment of a
// firmware package is up to a whole request body): its bytes, in order.
class ApiFileSink {
  public:
    virtual ~ApiFileSink() = default;
    virtual void write(const char *data, size_t n) = 0;
};

// The multipart form part named "file" of a request, when it has one.
struct ApiHttpFile {
    bool present = false;
    // Mutable so a handler can take the bytes over (a fragment of a firmware
    // package is up to a whole request body: it is moved, never copied).
    mutable std::string content;
    std::string content_type;
    // On a route that streams its part: the sink the bytes went to (content
    // stays empty).
    std::shared_ptr<ApiFileSink> sink;
};
struct ApiHttpRequest {
    std::string path;
    std::string option;
    std::string body;
    std::map<std::string, std::string> params; // query parameters
    ApiHttpFile file;
};
struct ApiHttpResponse {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
};
// A route's streaming-body form, for a route whose part "file" is too large
// to hold (/file): the entry answers every option of its path itself, from
// the query and the sink the part went to.
using UploadEntry = void (*)(Framework &fw, const ApiHttpRequest &req, ApiHttpResponse &res);
// The sink of an upload route's part "file", asked once the query is known
// and before the body is read; null: the part is read and dropped. The
// entry then gets the request with the sink, once the whole body has come;
// a body that ends early drops the sink unhandled.
using UploadSink = std::shared_ptr<ApiFileSink> (*)(Framework &fw, const ApiHttpRequest &req);

// A reply as the API sends it: compact, UTF-8 kept, bytes that are not
// UTF-8 replaced.
inline std::string api_dump(const Json &j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Reply helpers.
inline void reply_set(Json &reply, const char *rsp, const char *status) {
    reply["rsp"] = rsp;
    reply["status"] = status;
}
inline std::string need_params_text(const char *example_group) {
    return std::string("need params !!! example: {\"group\":\"") + example_group + "\"}";
}
