#include "api_wifi.h"

#include "bounded_post.h"
#include "json_parse.h"

#include <httplib.h>

#include <exception>

ApiJson api_wifi_error(const char *code) { return ApiJson{{"rsp", "error"}, {"status", code}}; }

ApiJson api_wifi_request(int set, const ApiJson &request, const QString &port, int read_timeout_s) {
    try {
        bool ok = false;
        const int port_no = port.toInt(&ok, 10);
        if (!ok || port_no < 1 || port_no > 65535)
            return api_wifi_error("wifi_invalid_port");
        httplib::Client cli("127.0.0.1", port_no);
        cli.set_connection_timeout(2, 0);
        cli.set_read_timeout(read_timeout_s, 0);
        cli.set_write_timeout(5, 0);
        const char *path = set ? "/network?option=setinfo&login_check_flag=1" : "/network?option=getinfo&login_check_flag=1";
        const std::string body = request.dump(-1, ' ', false, ApiJson::error_handler_t::strict);
        auto res = net_guard::post_bounded(cli, path, body, "application/json", kApiAnswerMax,
                                           std::chrono::seconds(read_timeout_s));
        if (!res || res->status != 200)
            return api_wifi_error("wifi_transport_error");
        return json_parse<ApiJson>(res->body);
    } catch (const std::exception &) {
        return api_wifi_error("wifi_response_error");
    }
}
