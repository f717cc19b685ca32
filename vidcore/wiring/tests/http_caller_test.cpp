// Who an API request comes from: the device's own programs (the unix socket, a
// loopback client, the web service handing on a loopback client) against a
// client elsewhere, also one that names a loopback address itself.
#include "api_entry.h"
#include "framework_root.h"
#include "http_server.h"
#include "kit.h"
#include "netns.h"
#include "ports.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

int who_entry(Framework &, const std::string &, Json &reply) {
    reply_set(reply, RSP_OK, ST_OK);
    reply["local"] = api_caller_is_local();
    return 0;
}

// The API served on a thread of its own; it ends with the test, also one
// that failed on the way.
struct Serving {
    explicit Serving(Framework &fw) : thread([&fw] { http_server_init(fw); }) {}
    ~Serving() {
        http_server_stop();
        thread.join();
    }
    std::thread thread;
};

// curl from `source` (an address on lo) with the extra headers.
std::string ask(int port, const char *source, const std::vector<std::string> &headers) {
    std::vector<std::string> argv = {"curl", "-s", "--max-time", "20"};
    if (source)
        argv.insert(argv.end(), {"--interface", source});
    for (const std::string &h : headers)
        argv.insert(argv.end(), {"-H", h});
    argv.insert(argv.end(), {"--data-binary", "{}", "http://127.0.0.1:" + std::to_string(port) + "/who?option=get"});
    std::string out;
    e2e::run_program(argv, &out);
    Json j = Json::parse(out, nullptr, false);
    return j.is_object() && j.contains("local") ? j["local"].dump() : "no answer: " + out;
}

TEST(HttpCaller, OnlyLoopbackClientsAndTheServiceHandingThemOnAreLocal) {
    std::string why;
    if (!e2e::private_network_once(&why) || !e2e::add_lo_addresses({"192.0.2.1"}, &why))
        GTEST_SKIP() << why;
    FrameworkRoot root;
    e2e::assign_free_ports(root.config_root() + "/config");
    Framework &fw = root.make_framework();
    ASSERT_TRUE(fw.ok());
    HttpApi api;
    HttpRoute route;
    route.path = "/who";
    route.options["get"] = who_entry;
    api.routes.push_back(route);
    http_server_set_api(api);
    Serving server(fw);
    ASSERT_TRUE(e2e::poll_until([] { return http_server_running(); }, 10000, 20));
    const int port = fw.api_port();

    struct Case {
        const char *name;
        const char *source;
        std::vector<std::string> headers;
        const char *local;
    } cases[] = {
        {"loopback client", nullptr, {}, "true"},
        {"the web service for a loopback client", nullptr, {"X-Forwarded-For: 127.0.0.1"}, "true"},
        {"the web service for a LAN client", nullptr, {"X-Forwarded-For: 192.168.1.9"}, "false"},
        {"a list the service never sends", nullptr, {"X-Forwarded-For: 127.0.0.1, 192.168.1.9"}, "false"},
        {"a LAN client", "192.0.2.1", {}, "false"},
        {"a LAN client naming loopback", "192.0.2.1", {"X-Forwarded-For: 127.0.0.1"}, "false"},
        {"a request the device relays for a caller", nullptr, {"X-Vidcore-Relayed: custom-request"}, "false"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ask(port, c.source, c.headers), c.local) << c.name;
    // Requests that never came over HTTP are the device's own.
    EXPECT_TRUE(api_caller_is_local());
}

// A stop answers the run it was asked before or during, and the server of
// a process serves again at its next start (the test programs start it in
// one fixture after another).
TEST(HttpServer, ServesAgainAfterAStop) {
    FrameworkRoot root;
    e2e::assign_free_ports(root.config_root() + "/config");
    Framework &fw = root.make_framework();
    ASSERT_TRUE(fw.ok());
    http_server_set_api(HttpApi{});
    http_server_stop();
    EXPECT_EQ(http_server_init(fw), 0) << "a stop asked before the start ends that run at once";
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Serving server(fw);
        ASSERT_TRUE(e2e::poll_until([] { return http_server_running(); }, 10000, 20));
    }
}

} // namespace
