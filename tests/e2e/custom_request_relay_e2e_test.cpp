// The keyboard's custom HTTP requests set up and fired by a LAN host (curl
// in a peer namespace): aimed at the device's own API on loopback, straight
// or through the web service, they are the LAN host's requests, not the
// device's: the admin password comes back masked and the default account's
// recovery is refused, and onvifd's "/close" leaves the service on. A
// request to another loopback port (a test camera, here nginx) still goes
// out and is answered. No route at all ends vidcore.
#include "fixture.h"
#include "kit.h"
#include "netns.h"
#include "nginx_http.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The names of this file stay its own: the program compiles its sources together.
namespace custom_request_relay_e2e_test {

namespace {

using e2e::Json;

// The password of account 0 in a system settings reply's text.
std::string password_in(const std::string &text) {
    const Json j = Json::parse(text, nullptr, false);
    return j.is_object() && j.contains("data") && j["data"].contains("accounts")
               ? j["data"]["accounts"][0].value("password", "?")
               : "no answer: " + text;
}

TEST(CustomRequestRelayE2e, ALanHostsRequestToTheDevicesOwnApiIsNotLocal) {
    e2e::PeerNamespace peer;
    std::string why;
    if (!e2e::start_lan_peer(peer, &why))
        GTEST_SKIP() << why;
    e2e::Options opt = e2e::keyboard_on_private_network();
    opt.edits.push_back({"system_setup", [](Json &sys) {
                             sys["accounts"] = {{{"index", 0}, {"username", "admin"}, {"password", "s3cret"}}};
                         }});
    e2e::Device dev(opt);
    ASSERT_TRUE(dev.start()) << dev.log();

    const Json settings = {{"group", "sys_attr"}, {"opt", "get_sys_all_info"}};
    const Json recover = {{"group", "account"}, {"opt", "recover_default_account"}};
    const std::string api = "http://127.0.0.1:" + std::to_string(dev.api_port());
    const std::string web = "http://127.0.0.1:" + std::to_string(dev.http_port());
    struct Route {
        const char *what;
        std::string getinfo, setinfo;
    };
    const Route routes[] = {
        {"straight to the API", api + "/system?option=getinfo", api + "/system?option=setinfo"},
        {"through the web service", web + "/system?option=getinfo&login_check_flag=1",
         web + "/system?option=setinfo&login_check_flag=1"},
    };
    for (const Route &r : routes) {
        SCOPED_TRACE(r.what);
        Json res = e2e::fire_custom_request_from_lan(peer, dev, r.getinfo, settings);
        EXPECT_EQ(res.value("http_status", 0), 200) << res.dump();
        EXPECT_EQ(password_in(res.value("response_body", "")), "********") << res.dump();
        res = e2e::fire_custom_request_from_lan(peer, dev, r.setinfo, recover);
        EXPECT_EQ(res.value("http_status", 0), 200) << res.dump();
        const Json answer = Json::parse(res.value("response_body", ""), nullptr, false);
        EXPECT_EQ(answer.is_object() ? answer.value("status", "") : "", "00004") << res.dump();
    }
    // The account is as it was; the device's own programs still see it.
    EXPECT_EQ(password_in(e2e::curl_post(dev.api_port(), "/system?option=getinfo", settings.dump()).body), "s3cret");

    // A test camera on another loopback port is reached as before.
    e2e::NginxHttp cam;
    ASSERT_TRUE(cam.start(dev.root() + "/nginx"));
    const Json res = e2e::fire_custom_request_from_lan(peer, dev, cam.url("/echo"), Json::object());
    EXPECT_EQ(res.value("http_status", 0), 200) << res.dump();
    EXPECT_EQ(res.value("response_body", ""), "POST /echo application/json") << res.dump();
    EXPECT_EQ(dev.log().find("s3cret"), std::string::npos);
    EXPECT_EQ(dev.stop(), 0);
}

// onvifd's "/close" serves the device alone: the same LAN host's custom
// request aimed at it comes from loopback and still leaves the service on.
TEST(CustomRequestRelayE2e, ALanHostsCloseOfOnvifdIsNotLocal) {
    e2e::PeerNamespace peer;
    std::string why;
    if (!e2e::start_lan_peer(peer, &why))
        GTEST_SKIP() << why;
    e2e::Options opt = e2e::keyboard_on_private_network();
    opt.start_onvifd = true;
    e2e::Device dev(opt);
    ASSERT_TRUE(dev.start()) << dev.log();
    const std::string service = "http://127.0.0.1:" + std::to_string(dev.onvif_port()) + "/close";
    const char kRunning[] = "<html>ONVIF service is running</html>";
    auto running = [&] {
        std::string out;
        e2e::run_program({"curl", "-s", "--max-time", "5", "http://127.0.0.1:" + std::to_string(dev.onvif_port()) + "/"},
                         &out);
        return out.find(kRunning) != std::string::npos;
    };
    // onvifd binds its port a little after its start.
    ASSERT_TRUE(e2e::poll_until(running, 30000, 200)) << e2e::slurp(dev.root() + "/onvifd.out");
    const Json res = e2e::fire_custom_request_from_lan(peer, dev, service, Json());
    EXPECT_EQ(res.value("http_status", 0), 200) << res.dump();
    EXPECT_EQ(res.value("response_body", ""), kRunning) << res.dump();
    EXPECT_TRUE(running());
    EXPECT_EQ(dev.stop(), 0);
}

// No route on a network listener ends vidcore: a POST of /stop from a LAN
// host, straight or through the web service, from loopback, or relayed to
// loopback by the LAN host's custom request, finds no such route, and the
// API answers on.
TEST(CustomRequestRelayE2e, NoRouteOnTheNetworkStopsVidcore) {
    e2e::PeerNamespace peer;
    std::string why;
    if (!e2e::start_lan_peer(peer, &why))
        GTEST_SKIP() << why;
    e2e::Device dev(e2e::keyboard_on_private_network());
    ASSERT_TRUE(dev.start()) << dev.log();
    // The HTTP status curl got from the LAN host ("000": no answer).
    auto lan_post = [&](int port) {
        std::string out;
        e2e::run_program(peer.inside({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "30",
                                      "--data-binary", "{}",
                                      std::string("http://") + e2e::PeerNamespace::kLocalAddr + ":" +
                                          std::to_string(port) + "/stop"}),
                         &out);
        return out;
    };
    EXPECT_EQ(lan_post(dev.api_port()), "404");
    EXPECT_EQ(lan_post(dev.http_port()), "404");
    EXPECT_EQ(e2e::curl_post(dev.api_port(), "/stop", "{}").status, 404);
    const std::string stop = "http://127.0.0.1:" + std::to_string(dev.api_port()) + "/stop";
    const Json relayed = e2e::fire_custom_request_from_lan(peer, dev, stop, Json::object());
    EXPECT_EQ(relayed.value("http_status", 0), 404) << relayed.dump();

    const Json version =
        e2e::curl_post(dev.api_port(), "/system?option=getinfo", R"({"group":"get_hardware_version"})").json();
    EXPECT_EQ(version.is_object() ? version.value("status", "") : "", "00000") << version.dump();
    EXPECT_TRUE(dev.running());
    EXPECT_EQ(dev.stop(), 0);
}

} // namespace

} // namespace custom_request_relay_e2e_test
