// The ONVIF client's WS-Discovery probe in a network namespace of this
// program's own: scripted ProbeMatches parsed into the camera map, onvifd
// found on the wired network and, in the host form, on loopback.
#include <gtest/gtest.h>

#include <cstdlib>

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

} // namespace
} // namespace e2e
