// The ONVIF client's WS-Discovery probe in a network namespace of this
// program's own: scripted ProbeMatches parsed into the camera map, onvifd
// found on the wired network and, in the host form, on loopback; onvifd's
// discovery port, from a host on the LAN, answering Probes only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fixture.h"
#include "kit.h"
#include "netns.h"
#include "onvif_canned.h"
#include "onvif_client.h"

namespace e2e {
namespace {

// The probe as a host run sends it (on lo) for the whole test.
struct HostForm {
    HostForm() { setenv("VIDCORE_PRIVATE_NET", "0", 1); }
    ~HostForm() { setenv("VIDCORE_PRIVATE_NET", "1", 1); }
};

bool enter(std::string *why) { return private_network_once(why); }

TEST(OnvifDiscoveryE2E, ScriptedMatchesFillTheMap) {
    std::string why;
    if (!enter(&why))
        GTEST_SKIP() << why;
    HostForm host;
    CannedOnvif cam;
    const std::vector<std::string> datagrams = {
        CannedOnvif::probe_matches({{"http://192.168.5.20/onvif/device_service",
                                     "onvif://www.onvif.org/name/IPC onvif://www.onvif.org/hardware/HW-9/extra "
                                     "onvif://www.onvif.org/location/hall"}}),
        CannedOnvif::probe_matches({{"http://192.168.5.21:8080/onvif/device_service", ""}}),
        CannedOnvif::probe_matches({{"http://192.168.5.30/a", "onvif://www.onvif.org/name/first"},
                                    {"http://192.168.5.30:81/b", "onvif://www.onvif.org/name/second"}}),
        CannedOnvif::probe_matches({{"http://192.168.5.40/x", "onvif://www.onvif.org/name/stranger"}},
                                   "urn:uuid:another-probe"),
        CannedOnvif::probe_matches({{"", "onvif://www.onvif.org/name/noaddr"}}),
        "<not xml",
    };
    ASSERT_TRUE(cam.answer_probes(datagrams, &why)) << why;

    Onvif_Client c;
    OnvifDiscoveryMap map;
    map[1] = OnvifDiscoveryResult{"kept", "0.0.0.1", 0, "", "", ""};
    c.Onvif_DiscoverDevices(map);
    EXPECT_EQ(cam.probes(), 1);

    const uint32_t a20 = Onvif_IPv4Key("192.168.5.20"), a21 = Onvif_IPv4Key("192.168.5.21"),
                   a30 = Onvif_IPv4Key("192.168.5.30");
    ASSERT_EQ(map.size(), 5u);
    EXPECT_EQ(map[1].url, "kept");
    EXPECT_EQ(map[a20].ip_addr, "192.168.5.20");
    EXPECT_EQ(map[a20].port, 0);
    EXPECT_EQ(map[a20].name, "IPC");
    EXPECT_EQ(map[a20].hardware, "HW-9");
    EXPECT_EQ(map[a20].rtsp_url, "");
    EXPECT_EQ(map[a21].port, 8080);
    EXPECT_EQ(map[a21].name, "");
    EXPECT_EQ(map[a30].name, "second"); // the later of one address
    EXPECT_EQ(map[a30].port, 81);
    EXPECT_EQ(map.count(Onvif_IPv4Key("192.168.5.40")), 0u); // not our probe's
    EXPECT_EQ(map[0].name, "noaddr");
    EXPECT_EQ(map[0].ip_addr, "");
    // The map is ordered by address.
    EXPECT_EQ(std::prev(map.end())->first, a30);
}

TEST(OnvifDiscoveryE2E, NothingAnsweringLeavesTheMap) {
    std::string why;
    if (!enter(&why))
        GTEST_SKIP() << why;
    HostForm host;
    Onvif_Client c;
    OnvifDiscoveryMap map;
    map[7] = OnvifDiscoveryResult{"kept", "0.0.0.7", 0, "", "", ""};
    c.Onvif_DiscoverDevices(map);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map[7].url, "kept");
}

// Matches that never stop coming: the probe ends all the same, with them.
TEST(OnvifDiscoveryE2E, AChatteringNetworkDoesNotHoldTheProbe) {
    std::string why;
    if (!enter(&why))
        GTEST_SKIP() << why;
    HostForm host;
    CannedOnvif cam;
    ASSERT_TRUE(cam.answer_probes({CannedOnvif::probe_matches({{"http://192.168.5.50/onvif/device_service", ""}})},
                                  &why, 200))
        << why;
    Onvif_Client c;
    OnvifDiscoveryMap map;
    c.Onvif_DiscoverDevices(map);
    EXPECT_EQ(map.count(Onvif_IPv4Key("192.168.5.50")), 1u);
}

// onvifd as the device runs it, on its wired interface; and in the host
// form on loopback only, found by the probe that stays on loopback.
TEST(OnvifDiscoveryE2E, FindsOnvifd) {
    std::string why;
    if (!enter(&why))
        GTEST_SKIP() << why;
    ASSERT_TRUE(add_private_eth0(&why)) << why;
    for (bool host_form : {false, true}) {
        SCOPED_TRACE(host_form);
        Options opt;
        opt.small_picture = true;
        opt.private_network = true;
        opt.start_onvifd = true;
        // onvifd takes the form from this process's environment.
        std::unique_ptr<HostForm> form;
        if (host_form)
            form = std::make_unique<HostForm>();
        Device dev(opt);
        ASSERT_TRUE(dev.start()) << dev.log();
        const std::string addr = host_form ? "127.0.0.1" : kPrivateEth0Addr;
        OnvifDiscoveryMap map;
        // onvifd joins the group a little after its start.
        ASSERT_TRUE(poll_until(
            [&] {
                Onvif_Client c;
                c.Onvif_DiscoverDevices(map);
                return map.count(Onvif_IPv4Key(addr)) > 0;
            },
            30000, 1))
            << slurp(dev.root() + "/onvifd.out");
        const OnvifDiscoveryResult &r = map[Onvif_IPv4Key(addr)];
        EXPECT_EQ(r.port, dev.onvif_port());
        EXPECT_EQ(r.url, "http://" + addr + ":" + std::to_string(dev.onvif_port()) + "/onvif/device_service");
        EXPECT_FALSE(r.name.empty());
    }
}

// Sends each datagram of argv[3:] from one socket to argv[1]:3702 and
// prints, as a JSON list, what comes back until a ProbeMatches arrives or
// nothing has come for argv[2] seconds.
const char *kDatagramPeer = R"(import json, socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(float(sys.argv[2]))
for m in sys.argv[3:]:
    s.sendto(m.encode(), (sys.argv[1], 3702))
got = []
try:
    while not got or 'ProbeMatches' not in got[-1]:
        got.append(s.recv(65536).decode('utf-8', 'replace'))
except socket.timeout:
    pass
print(json.dumps(got))
)";

std::string soap_datagram(const std::string &body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\""
           " xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\""
           " xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\""
           " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\"><s:Header>"
           "<a:MessageID>urn:uuid:e2e-lan-datagram</a:MessageID>"
           "<a:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To></s:Header><s:Body>" +
           body + "</s:Body></s:Envelope>";
}

// A host on the LAN sends device operations to the discovery port, then a
// Probe from the same socket: the operations are not run (the device keeps
// its name) and get no answer, the Probe is answered. onvifd serves the
// port's datagrams in turn, so an answer to either operation would come
// before the Probe's.
TEST(OnvifDiscoveryE2E, TheDiscoveryPortRunsNoOperationButTheProbe) {
    std::string why;
    if (!enter(&why))
        GTEST_SKIP() << why;
    PeerNamespace peer;
    ASSERT_TRUE(peer.start(&why)) << why;
    Options opt;
    opt.small_picture = true;
    opt.private_network = true;
    opt.start_onvifd = true;
    Device dev(opt);
    ASSERT_TRUE(dev.start()) << dev.log();
    auto device_name = [&] {
        const Json r = dev.api("/system?option=getinfo", R"({"group":"sys_attr","opt":"get_sys_all_info"})").json();
        return r.is_object() && r.contains("data") && r["data"].contains("sys_attr")
                   ? r["data"]["sys_attr"].value("device_name", "?")
                   : "no answer";
    };
    const std::string name = device_name();
    ASSERT_NE(name, "no answer");
    ASSERT_NE(name, "renamed-over-udp");

    const std::vector<std::string> argv =
        peer.inside({"/usr/bin/python3", "-c", kDatagramPeer, PeerNamespace::kLocalAddr, "3",
                     soap_datagram("<tds:SetHostname><tds:Name>renamed-over-udp</tds:Name></tds:SetHostname>"),
                     soap_datagram("<tds:SystemReboot/>"), soap_datagram("<d:Probe/>")});
    Json got;
    std::string out;
    // onvifd binds the port a little after its start.
    EXPECT_TRUE(poll_until(
        [&] {
            run_program(argv, &out);
            got = Json::parse(out.substr(out.rfind('[') == std::string::npos ? 0 : out.rfind("\n[") + 1), nullptr,
                              false);
            return got.is_array() && !got.empty();
        },
        30000, 200))
        << out << slurp(dev.root() + "/onvifd.out");
    ASSERT_EQ(got.size(), 1u) << got.dump(1);
    const std::string answer = got[0];
    EXPECT_NE(answer.find("ProbeMatches"), std::string::npos) << answer;
    EXPECT_NE(answer.find(std::string("<wsdd:XAddrs>http://") + PeerNamespace::kLocalAddr + ":" +
                          std::to_string(dev.onvif_port()) + "/onvif/device_service</wsdd:XAddrs>"),
              std::string::npos)
        << answer;
    EXPECT_EQ(device_name(), name);
}

} // namespace
} // namespace e2e
