// onvifd beside a PTZ camera, driven by an ONVIF client on the shared
// service descriptions, with a login from the system settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include "fixture.h"
#include "kit.h"
#include "netns.h"
#include "ptz_pose.h"

namespace e2e {
namespace {

// A camera whose board clock runs `factor` times faster: moves take less
// of a test.
Options onvif_camera(double factor = 4) {
    Options opt = ptz_camera(0, factor);
    opt.start_onvifd = true;
    opt.edits.push_back({"system_setup", [](Json &doc) {
                             doc["accounts"] = Json::array({{{"index", 0}, {"username", "admin"}, {"password", "s3cret"}}});
                         }});
    return opt;
}

TEST(OnvifE2E, AClientLogsInReadsTheStreamAndMovesTheCamera) {
    Device dev(onvif_camera());
    ASSERT_TRUE(dev.start());
    PtzPose before = ptz_at_rest(dev);
    // The client says each step as it starts it: a minute without a word is a
    // step that hangs, however long a busy machine makes the whole.
    std::string out;
    int status = run_talking_program({"/usr/bin/python3", ONVIF_ZEEP_CLIENT, ONVIF_WSDL_DIR,
                                      std::to_string(dev.onvif_port()), "admin", "s3cret"},
                                     &out, 60000);
    ASSERT_EQ(status, 0) << out << "\n" << slurp(dev.root() + "/onvifd.out");
    Json r = Json::parse(out.substr(out.rfind('{')), nullptr, false);
    ASSERT_TRUE(r.is_object()) << out;
    EXPECT_EQ(r["profiles"], Json::array({"MainProfileToken", "SubProfileToken"}));
    std::string uri = r["uri"];
    EXPECT_EQ(uri.rfind("rtsp://127.0.0.1:" + std::to_string(dev.port("rtsp")) + "/", 0), 0u) << uri;
    EXPECT_EQ(uri.find('@'), std::string::npos) << uri;
    EXPECT_NE(r["pan_moving"], r["pan_before"]) << out;
    EXPECT_NE(ptz_at_rest(dev).pan, before.pan);
    EXPECT_NE(std::find(r["presets"].begin(), r["presets"].end(), "5"), r["presets"].end()) << out;
    EXPECT_EQ(r["node"], "PTZNode_Channel1");
    EXPECT_EQ(r["node_fault"], "ptz get node");
    EXPECT_FALSE(r["absolute_fault"].is_null()) << out;
    EXPECT_EQ(r["wrong_password"], "Sender not Authorized");

    // The services' edge cases, as the client saw them.
    const struct {
        const char *key;
        Json want;
    } cases[] = {
        {"caps_media", Json::array({"Media"})},
        {"caps_analytics", Json::array()},
        {"node3", Json::array({"PTZ_nd_token3", "PTZ_Name3"})},
        {"absolute_fault_detail", "Position is required"},
        {"scopes_set", Json::array({"location/city/Berlin", "location/country/China", "name/Cam7"})},
        {"iris", Json::array({"MANUAL", 3.0})},
    };
    for (const auto &c : cases) EXPECT_EQ(r[c.key], c.want) << c.key << "\n" << out;
    EXPECT_EQ(dev.read_doc("system_setup")["sys_attr"]["device_name"], "Cam7");
    // DNS as the web service reports the network.
    Json lan = dev.web("/network?option=getinfo&login_check_flag=1", R"({"group":"lan","opt":"get_lan_info"})").json();
    ASSERT_TRUE(lan.contains("data")) << lan.dump();
    Json dns = Json::array();
    for (const char *k : {"dns1", "dns2"})
        if (!lan["data"].value(k, "").empty()) dns.push_back(lan["data"][k]);
    EXPECT_EQ(r["dns_dhcp"], lan["data"].value("ip_dhcp_switch", -1) == 1) << lan.dump();
    EXPECT_EQ(r["dns"], dns) << lan.dump();
}

// The npm client (scripts/setup puts it in build-peers/npm), both logins.
TEST(OnvifE2E, TheNpmClientLogsInBothWaysPlaysTheStreamAndMovesTheCamera) {
    if (access((std::string(ONVIF_NPM_MODULES) + "/onvif/package.json").c_str(), R_OK) != 0)
        GTEST_SKIP() << "the npm onvif client is not there (scripts/setup installs it into build-peers/npm)";
    Device dev(onvif_camera(16));
    ASSERT_TRUE(dev.start());
    PtzPose before = ptz_at_rest(dev);
    std::string out;
    int status = run_program({"node", ONVIF_NPM_CLIENT, ONVIF_NPM_MODULES, std::to_string(dev.onvif_port()), "admin", "s3cret"},
                             &out, {}, 120000);
    ASSERT_EQ(status, 0) << out << "\n" << slurp(dev.root() + "/onvifd.out");
    Json r = Json::parse(out.substr(out.rfind('{', out.find("\"wsse\"")) ), nullptr, false);
    ASSERT_TRUE(r.is_object()) << out;
    for (const char *login : {"wsse", "digest"}) {
        const Json &l = r[login];
        EXPECT_FALSE(l.contains("error")) << login << out;
        std::string uri = l.value("uri", "");
        EXPECT_EQ(uri.rfind("rtsp://127.0.0.1:" + std::to_string(dev.port("rtsp")) + "/", 0), 0u) << login << uri;
        EXPECT_EQ(uri.find('@'), std::string::npos) << uri;
        EXPECT_TRUE(l.contains("status")) << login << out;
        EXPECT_NE(l.value("wrong_password", "let in"), "let in") << login << out;
    }
    EXPECT_NE(r["wsse"].value("wrong_password", ""), "") << out;
    EXPECT_NE(r["wsse"].value("wrong_password", "").find("Sender not Authorized"), std::string::npos) << out;
    EXPECT_NE(ptz_at_rest(dev).pan, before.pan);
    // GetStatus at each stage of the moves: a preset and home are where they
    // were stored, a continuous move leaves home and Stop holds it.
    const Json &w = r["wsse"];
    auto near = [](const Json &a, const Json &b) {
        return a.is_array() && b.is_array() && a.size() == 2 && b.size() == 2 &&
               std::abs(a[0].get<double>() - b[0].get<double>()) < 1e-4 && std::abs(a[1].get<double>() - b[1].get<double>()) < 1e-4;
    };
    EXPECT_NE(std::find(w["presets"].begin(), w["presets"].end(), "7"), w["presets"].end()) << out;
    EXPECT_FALSE(near(w["at_preset"], w["at_home"])) << out;
    EXPECT_FALSE(near(w["stopped"], w["at_home"])) << out;
    EXPECT_TRUE(near(w["stopped"], w["stopped_later"])) << out;
    EXPECT_TRUE(near(w["back_at_preset"], w["at_preset"])) << out;
    EXPECT_TRUE(near(w["back_home"], w["at_home"])) << out;
    // The exposure reaches the camera settings.
    EXPECT_EQ(w["exposure"], Json::array({"MANUAL", 9})) << out;
    Json exposure = dev.api("/camera?option=getinfo", R"({"group":"camera","opt":"get_exposure_info"})").json();
    EXPECT_EQ(exposure["data"].value("gain", -1), 9) << exposure.dump();
    std::string probe;
    EXPECT_EQ(run_program({"ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-show_entries", "stream=codec_type", "-of", "csv",
                           r["wsse"].value("uri", "")},
                          &probe, {}, 60000),
              0)
        << probe;
    EXPECT_NE(probe.find("video"), std::string::npos) << probe;
}

// The factory settings hold an empty account list, which vidcore answers
// on its local socket as it keeps it: onvifd asks for no login.
TEST(OnvifE2E, FactorySettingsHaveNoAccountsAndAskNoLogin) {
    Options opt = ptz_camera();
    opt.start_onvifd = true;
    Device dev(opt);
    ASSERT_TRUE(dev.start());
    Json msg = {{"target", {{"path", "system"}, {"group", "getinfo"}}}, {"group", "sys_attr"}, {"opt", "get_sys_all_info"}};
    Json all = Json::parse(dev.local_socket("/local?local\n" + msg.dump()), nullptr, false);
    EXPECT_EQ(all["data"]["accounts"], Json::array()) << all.dump();
    std::string out;
    run_program({"/usr/bin/curl", "-s", "-m", "20", "-w", "\n%{http_code}", "-H", "Content-Type: application/soap+xml",
                 "--data-binary",
                 "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body>"
                 "<GetDeviceInformation xmlns=\"http://www.onvif.org/ver10/device/wsdl\"/></s:Body></s:Envelope>",
                 "http://127.0.0.1:" + std::to_string(dev.onvif_port()) + "/onvif/device_service"},
                &out);
    EXPECT_EQ(out.substr(out.rfind('\n') + 1), "200") << out;
    EXPECT_NE(out.find("GetDeviceInformationResponse"), std::string::npos) << out;
}

// A UsernameToken of the account: its digest over nonce, creation time and
// password.
std::string username_token(const char *type, const std::string &nonce, const std::string &created) {
    std::string raw = nonce + created + "s3cret";
    unsigned char sha[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char *>(raw.data()), raw.size(), sha);
    auto b64 = [](const unsigned char *p, size_t n) {
        std::string out(4 * ((n + 2) / 3) + 1, '\0');
        out.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char *>(&out[0]), p, static_cast<int>(n))));
        return out;
    };
    std::string password = std::string(type) == "PasswordText" ? "s3cret" : b64(sha, sizeof sha);
    return "<wsse:Security xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\""
           " xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\">"
           "<wsse:UsernameToken><wsse:Username>admin</wsse:Username><wsse:Password Type=\"http://docs.oasis-open.org/wss/"
           "2004/01/oasis-200401-wss-username-token-profile-1.0#" + std::string(type) + "\">" + password + "</wsse:Password>"
           "<wsse:Nonce>" + b64(reinterpret_cast<const unsigned char *>(nonce.data()), nonce.size()) + "</wsse:Nonce>"
           "<wsu:Created>" + created + "</wsu:Created></wsse:UsernameToken></wsse:Security>";
}

std::string iso_utc(time_t t) {
    char buf[32];
    struct tm tm;
    strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", gmtime_r(&t, &tm));
    return buf;
}

// curl against the running daemon with an account: every row one request,
// its answer's HTTP status and a text the answer holds ("" when it has no
// body).
TEST(OnvifE2E, RawRequestsByCurl) {
    Device dev(onvif_camera());
    ASSERT_TRUE(dev.start());
    const std::string base = "http://127.0.0.1:" + std::to_string(dev.onvif_port());
    auto envelope = [](const std::string &ns, const std::string &header, const std::string &body) {
        return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" xmlns:p=\"" + ns +
               "\"><s:Header>" + header + "</s:Header><s:Body>" + body + "</s:Body></s:Envelope>";
    };
    // Without its closing tags.
    auto cut = [](std::string env) { return env.substr(0, env.size() - std::string("</s:Body></s:Envelope>").size()); };
    const std::string device = "http://www.onvif.org/ver10/device/wsdl";
    const std::string info = "<p:GetDeviceInformation/>";
    const std::string fresh = username_token("PasswordDigest", "nonce-e2e-1", iso_utc(time(nullptr)));
    struct {
        const char *what;
        std::string path;
        std::string body;
        bool digest_login;
        int status;
        std::string holds;
    } rows[] = {
        {"device default", "/onvif/device_service", envelope(device, "", "<p:GetDiscoveryMode/>"), true, 200, "GetDiscoveryModeResponse"},
        {"media default", "/onvif/media_service", envelope("http://www.onvif.org/ver10/media/wsdl", "", "<p:GetAudioSources/>"), true, 200, "GetAudioSourcesResponse"},
        {"ptz default", "/onvif/ptz_service", envelope("http://www.onvif.org/ver20/ptz/wsdl", "", "<p:GetConfigurations/>"), true, 200, "GetConfigurationsResponse"},
        {"imaging default", "/onvif/image_service", envelope("http://www.onvif.org/ver20/imaging/wsdl", "", "<p:GetStatus><p:VideoSourceToken>V</p:VideoSourceToken></p:GetStatus>"), true, 200, "GetStatusResponse"},
        {"events", "/onvif/event_service", envelope("http://www.onvif.org/ver10/events/wsdl", "", "<p:GetEventProperties/>"), true, 200, "<p:GetEventPropertiesResponse xmlns:p=\"http://www.onvif.org/ver10/events/wsdl\"/>"},
        {"Hello", "/onvif/device_service", envelope("http://schemas.xmlsoap.org/ws/2005/04/discovery", "", "<p:Hello><p:MetadataVersion>1</p:MetadataVersion></p:Hello>"), true, 202, ""},
        {"body cut inside an element", "/onvif/device_service", cut(envelope(device, "", "<p:SetHostname><p:Name>abc")), true, 400, "Malformed request body"},
        {"no login", "/onvif/device_service", envelope(device, "", info), false, 401, "Sender not Authorized"},
        {"token", "/onvif/device_service", envelope(device, fresh, info), false, 200, "GetDeviceInformationResponse"},
        {"token replayed", "/onvif/device_service", envelope(device, fresh, info), false, 400, "Sender not Authorized"},
        {"stale token", "/onvif/device_service", envelope(device, username_token("PasswordDigest", "nonce-e2e-2", iso_utc(time(nullptr) - 3600)), info), false, 400, "Sender not Authorized"},
        {"PasswordText", "/onvif/device_service", envelope(device, username_token("PasswordText", "nonce-e2e-3", iso_utc(time(nullptr))), info), false, 400, "Sender not Authorized"},
    };
    // Silent connections take workers; they delay none of the rows. Two of
    // this address's four: a digest login's two legs may overlap while the
    // first one's worker lets go.
    std::vector<int> silent;
    for (int i = 0; i < 2; i++) silent.push_back(tcp_connect_loopback(dev.onvif_port()));
    for (const auto &r : rows) {
        std::vector<std::string> argv = {"/usr/bin/curl", "-s", "-m", "20", "-o", "-", "-w", "\n%{http_code}", "-H",
                                         "Content-Type: application/soap+xml", "--data-binary", r.body, base + r.path};
        if (r.digest_login) argv.insert(argv.begin() + 1, {"--digest", "-u", "admin:s3cret"});
        std::string out;
        EXPECT_EQ(run_program(argv, &out), 0) << r.what << out;
        std::string code = out.substr(out.rfind('\n') + 1);
        std::string answer = out.substr(0, out.rfind('\n'));
        EXPECT_EQ(code, std::to_string(r.status)) << r.what << out;
        if (r.holds.empty())
            EXPECT_EQ(answer.find("Envelope"), std::string::npos) << r.what << out;
        else
            EXPECT_NE(answer.find(r.holds), std::string::npos) << r.what << out;
    }
    for (int fd : silent) close(fd);
    std::string out;
    run_program({"/usr/bin/curl", "-s", "-m", "20", "-H", "X-Forwarded-For: 192.168.1.7", base + "/close"}, &out);
    EXPECT_NE(out.find("ONVIF service is running"), std::string::npos) << out;
    run_program({"/usr/bin/curl", "-s", "-m", "20", base + "/close"}, &out);
    EXPECT_NE(out.find("close close close"), std::string::npos) << out;
}

// A WS-Discovery Probe to the group from this namespace, sent from
// `source` (an interface's address: the group is reached through that
// interface) or by the route; the answer's text ("" when none came within a
// second).
std::string multicast_probe(const std::string &message_id, const char *source = nullptr) {
    std::string msg =
        "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\""
        " xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\">"
        "<s:Header><a:MessageID>" + message_id + "</a:MessageID><a:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To>"
        "<a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</a:Action></s:Header>"
        "<s:Body><d:Probe/></s:Body></s:Envelope>";
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (source) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = inet_addr(source);
        if (bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0) {
            close(fd);
            return "";
        }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(3702);
    a.sin_addr.s_addr = inet_addr("239.255.255.250");
    sendto(fd, msg.data(), msg.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
    pollfd p{fd, POLLIN, 0};
    std::string out;
    if (poll(&p, 1, 1000) == 1) {
        char buf[8192];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0)
            out.assign(buf, static_cast<size_t>(n));
    }
    close(fd);
    return out;
}

// The text of the first element `tag` of a message ("" when none).
std::string element(const std::string &m, const std::string &tag) {
    size_t at = m.find("<" + tag + ">");
    if (at == std::string::npos)
        return "";
    at += tag.size() + 2;
    return m.substr(at, m.find("</" + tag + ">", at) - at);
}

// The device on two wired subnets: each is answered with its own service
// address, by our probe and the npm client's, and a host beyond a third
// link finds it with onvif-util; the endpoint stays until onvifd restarts;
// a subnet whose link goes is left. A host on the LAN cannot close the
// service.
TEST(OnvifE2E, DiscoveryOnTwoSubnets) {
    Options opt = onvif_camera();
    opt.private_network = true;
    Device dev(opt);
    std::string why;
    if (!private_network_once(&why))
        GTEST_SKIP() << why;
    ASSERT_TRUE(add_private_eth0(&why)) << why;
    ASSERT_TRUE(add_private_eth1(&why)) << why;
    // onvif-util probes with its multicast loop off: it runs on a host of
    // its own, where the group is routed out of its link.
    PeerNamespace peer;
    ASSERT_TRUE(peer.start(&why)) << why;
    std::string out;
    ASSERT_EQ(run_program(peer.inside({"ip", "route", "add", "224.0.0.0/4", "dev", "vcpeer1"}), &out), 0) << out;
    ASSERT_TRUE(dev.start());
    const std::string port = std::to_string(dev.onvif_port());
    auto service = [&](const char *addr) { return std::string("http://") + addr + ":" + port + "/onvif/device_service"; };
    std::string endpoint;
    for (const char *addr : {kPrivateEth0Addr, kPrivateEth1Addr}) {
        const std::string id = std::string("urn:uuid:e2e-probe-") + addr;
        std::string answer;
        poll_until([&] { return !(answer = multicast_probe(id, addr)).empty(); }, 20000, 200);
        EXPECT_EQ(element(answer, "wsdd:XAddrs"), service(addr)) << answer << slurp(dev.root() + "/onvifd.out");
        EXPECT_EQ(element(answer, "wsa:RelatesTo"), id) << answer;
        if (endpoint.empty())
            endpoint = element(answer, "wsa:Address");
        EXPECT_EQ(element(answer, "wsa:Address"), endpoint) << answer;
    }
    EXPECT_EQ(endpoint.rfind("urn:uuid:", 0), 0u) << endpoint;

    if (access((std::string(ONVIF_NPM_MODULES) + "/onvif/package.json").c_str(), R_OK) == 0) {
        ASSERT_EQ(run_program({"node", ONVIF_NPM_PROBE, ONVIF_NPM_MODULES, "eth0", "eth1"}, &out, {}, 60000), 0) << out;
        Json found = Json::parse(out.substr(out.rfind('{')), nullptr, false);
        EXPECT_EQ(found["eth0"], Json::array({service(kPrivateEth0Addr)})) << out;
        EXPECT_EQ(found["eth1"], Json::array({service(kPrivateEth1Addr)})) << out;
    }
    std::string util;
    poll_until(
        [&] {
            run_program(peer.inside({"onvif-util", "-a"}), &util, {}, 60000);
            return util.find(PeerNamespace::kLocalAddr) != std::string::npos;
        },
        20000, 200);
    EXPECT_NE(util.find(std::string(PeerNamespace::kLocalAddr) + " (PTZ-Camera"), std::string::npos) << util;

    // Naming loopback or not, a LAN host's "/close" leaves the service on.
    const std::string close_url = std::string("http://") + PeerNamespace::kLocalAddr + ":" + port + "/close";
    for (bool forged : {false, true}) {
        std::vector<std::string> argv = {"curl", "-s", "--max-time", "20", close_url};
        if (forged) argv.insert(argv.end() - 1, {"-H", "X-Forwarded-For: 127.0.0.1"});
        run_program(peer.inside(argv), &out);
        EXPECT_NE(out.find("<html>ONVIF service is running</html>"), std::string::npos) << forged << out;
    }

    // eth1's link goes (its other end down): onvifd leaves the group there.
    ASSERT_EQ(run_program({"ip", "link", "set", "vceth1peer", "down"}, &out), 0) << out;
    const std::string left = std::string("leave mcast eth1(") + kPrivateEth1Addr + ")";
    EXPECT_TRUE(poll_until([&] { return slurp(dev.root() + "/onvifd.out").find(left) != std::string::npos; }, 20000, 100))
        << slurp(dev.root() + "/onvifd.out");
    EXPECT_NE(multicast_probe("urn:uuid:e2e-still", kPrivateEth0Addr), "") << "still serving";

    ASSERT_EQ(dev.stop(), 0);
    ASSERT_TRUE(dev.start());
    std::string restarted;
    poll_until([&] { return !(restarted = multicast_probe("urn:uuid:e2e-restart", kPrivateEth0Addr)).empty(); }, 20000, 200);
    EXPECT_NE(element(restarted, "wsa:Address"), "") << restarted;
    EXPECT_NE(element(restarted, "wsa:Address"), endpoint) << restarted;
}

} // namespace
} // namespace e2e
