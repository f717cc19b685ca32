// The device's own Wi-Fi access point on a fresh root: the first start
// names it after the device and makes its pass phrase, both kept in
// network_setup.json with the access point still off; the web service
// answers the pass phrase to the device's own programs on loopback and
// "********" to a host on the LAN (in the test's own network namespace),
// also to one that names loopback as its client.
#include "fixture.h"
#include "kit.h"
#include "netns.h"

#include <gtest/gtest.h>

// The names of this file stay its own: the program compiles its sources together.
namespace hotspot_e2e_test {

namespace {

using e2e::Json;

const char *const kGetters[][2] = {{"ap", "get_ap_info"}, {"all", "get_all_net_info"}};

// The access point as a /network getter's reply shows it.
Json ap_of(const std::string &reply_text) {
    const Json j = Json::parse(reply_text, nullptr, false);
    if (!j.is_object() || !j.contains("data") || !j["data"].is_object())
        return Json("no answer: " + reply_text);
    const Json &d = j["data"];
    return d.contains("ap") ? d["ap"] : d;
}

TEST(HotspotE2E, TheFirstStartMakesThePassPhraseTheScreensAloneRead) {
    e2e::PeerNamespace peer;
    std::string why;
    if (!e2e::start_lan_peer(peer, &why))
        GTEST_SKIP() << why;
    e2e::Options opt;
    opt.small_picture = true;
    opt.private_network = true;
    e2e::Device dev(opt);
    const Json factory = Json::parse(e2e::slurp(dev.config_dir() + "/network_setup.json"), nullptr, false);
    ASSERT_EQ(factory["ap"].value("psk", "?"), "") << factory.dump();
    ASSERT_TRUE(dev.start());

    const Json stored = Json::parse(e2e::slurp(dev.config_dir() + "/network_setup.json"), nullptr, false)["ap"];
    EXPECT_EQ(stored["ssid"], "PTZ-Camera-0001") << stored.dump(); // the factory name and serial number
    const std::string psk = stored.value("psk", "");
    EXPECT_GE(psk.size(), 12u) << stored.dump();
    EXPECT_EQ(stored["switch"], 0);

    for (const auto &g : kGetters) {
        SCOPED_TRACE(g[1]);
        const std::string body = Json{{"group", g[0]}, {"opt", g[1]}}.dump();
        const Json local = ap_of(dev.web("/network?option=getinfo", body).body);
        EXPECT_EQ(local.value("psk", "?"), psk) << local.dump();
        EXPECT_EQ(local["ssid"], stored["ssid"]);
        for (bool forged : {false, true}) {
            std::vector<std::string> argv = {"curl", "-s", "--max-time", "20", "--data-binary", body};
            if (forged)
                argv.insert(argv.end(), {"-H", "X-Forwarded-For: 127.0.0.1"});
            argv.push_back(std::string("http://") + e2e::PeerNamespace::kLocalAddr + ":" +
                           std::to_string(dev.http_port()) + "/network?option=getinfo");
            std::string out;
            e2e::run_program(peer.inside(argv), &out);
            const Json lan = ap_of(out);
            EXPECT_EQ(lan.value("psk", "?"), "********") << forged << " " << out;
            EXPECT_EQ(lan["ssid"], stored["ssid"]) << out;
        }
    }
    EXPECT_EQ(dev.log().find(psk), std::string::npos);
    EXPECT_EQ(dev.stop(), 0);
}

} // namespace

} // namespace hotspot_e2e_test
