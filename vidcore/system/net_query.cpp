// Questions vidcore asks of the device's web service, which owns the
// network settings.
#include "system.h"

#include "framework.h"
#include "global_params.h"

#include <httplib.h>

std::string query_main_ip() {
    Framework *fw = g_framework;
    if (!fw)
        return kGpNoAddress;
    // The web service, not vidcore's API port: only it answers /network.
    // Its callers run on start-up and monitor paths, so a service that is
    // not up must not hold them for long.
    httplib::Client cli("127.0.0.1", fw->http_port());
    cli.set_connection_timeout(1, 0);
    cli.set_read_timeout(1, 0);
    cli.set_write_timeout(1, 0);
    // The request goes out as head and body: the body must not wait for
    // the service to acknowledge the head.
    cli.set_tcp_nodelay(true);
    auto res = cli.Post("/network?option=getinfo&login_check_flag=1", R"({"group":"get_main_ip"})",
                        "application/json");
    if (!res || res->status != 200)
        return kGpNoAddress;
    Json reply = Json::parse(res->body, nullptr, false);
    if (reply.is_discarded() || !reply.is_object())
        return kGpNoAddress;
    auto data = reply.find("data");
    if (data == reply.end() || !data->is_object())
        return kGpNoAddress;
    auto ip = data->find("ip");
    if (ip == data->end() || !ip->is_string() || ip->get<std::string>().empty())
        return kGpNoAddress;
    return ip->get<std::string>();
}
