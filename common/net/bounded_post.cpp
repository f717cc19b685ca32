#include "bounded_post.h"

#include <cstdint>
#include <memory>

namespace net_guard {

httplib::Result post_bounded(httplib::Client &cli, const std::string &path, const std::string &body,
                             const std::string &content_type, size_t max_bytes) {
    httplib::Request req;
    req.method = "POST";
    req.path = path;
    req.headers.emplace("Content-Type", content_type);
    req.body = body;
    std::string got;
    req.response_handler = [max_bytes](const httplib::Response &r) {
        return !r.has_header("Content-Length") || r.get_header_value<uint64_t>("Content-Length") <= max_bytes;
    };
    req.content_receiver = [&got, max_bytes](const char *data, size_t n, uint64_t, uint64_t) {
        if (n > max_bytes - got.size())
            return false;
        got.append(data, n);
        return true;
    };
    auto res = std::make_unique<httplib::Response>();
    httplib::Error err = httplib::Error::Unknown;
    if (!cli.send(req, *res, err))
        return httplib::Result(nullptr, err == httplib::Error::Success ? httplib::Error::Unknown : err);
    res->body = std::move(got);
    return httplib::Result(std::move(res), httplib::Error::Success);
}

} // namespace net_guard
