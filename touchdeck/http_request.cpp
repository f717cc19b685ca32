#include "http_request.h"

#include "bounded_post.h"

#include <httplib.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

TdJson td_http_post(const QString &port_text, char *path, const TdJson &body, int read_timeout_ms) {
    TdJson result;
    std::string with_suffix = std::string(path) + "&login_check_flag=1";
    std::snprintf(path, kPathSize, "%s", with_suffix.c_str());
    bool port_ok = false;
    const int port = port_text.toInt(&port_ok);
    if (!port_ok || port <= 0 || port > 65535)
        return result;
    try {
        // Host and port as they are: no address text to take apart.
        httplib::Client cli("127.0.0.1", port);
        cli.set_read_timeout(read_timeout_ms / 1000, (read_timeout_ms % 1000) * 1000);
        auto res = net_guard::post_bounded(cli, path, td_json_dump(body, 4), "application/json", kApiAnswerMax,
                                           std::chrono::milliseconds(read_timeout_ms));
        // A status of 500 or above is no answer of vidcore's to read: the
        // web service's word that it cannot reach vidcore (killed, not yet
        // up), or vidcore's own failure. Read as the device's state it
        // cleared the screens (a recording shown stopped, for one).
        if (res && res->status < 500 && !res->body.empty())
            result = td_json_parse(res->body);
        cli.stop();
    } catch (const std::exception &) {
        result = TdJson();
    }
    return result;
}
