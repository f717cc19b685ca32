// The access point's name and pass phrase that a device makes on its first
// start: stored, its own on every device, the access point left off.
#include "framework_root.h"
#include "system.h"
#include "utils.h"

#include <gtest/gtest.h>

#include <set>

namespace {

Json ap_in_file(const FrameworkRoot &root) {
    Json doc;
    EXPECT_EQ(load_json_file(root.document_file("network_setup"), doc), 0);
    return doc.is_object() && doc.contains("ap") ? doc["ap"] : Json();
}

TEST(Hotspot, TheFirstStartMakesANameAndAPassPhraseOfItsOwn) {
    std::set<std::string> phrases;
    for (int device = 0; device < 2; ++device) {
        // One root at a time: a root is the process's own while it lives.
        FrameworkRoot root;
        ASSERT_TRUE(root.edit("system_setup", [](Json &sys) {
            sys["sys_attr"]["device_name"] = "PTZ-Camera";
            sys["sys_attr"]["SN"] = "SN20240917";
        }));
        ASSERT_EQ(ap_in_file(root)["psk"], ""); // the factory file has none
        Framework &fw = root.make_framework(FrameworkSteps{});
        ASSERT_TRUE(fw.ok());
        ASSERT_EQ(hotspot_settings_init(fw), 0);
        const Json ap = ap_in_file(root);
        EXPECT_EQ(ap["ssid"], "PTZ-Camera-0917") << ap.dump();
        const std::string psk = ap.value("psk", "");
        EXPECT_GE(psk.size(), 12u) << ap.dump();
        EXPECT_TRUE(wpa2_passphrase_ok(psk)) << psk;
        EXPECT_EQ(ap["switch"], 0);
        EXPECT_EQ(ap["enable"], 1);
        EXPECT_EQ(fw.get_network_setup()["ap"], ap);
        phrases.insert(psk);
        // A later start keeps them.
        Framework &again = root.make_framework(FrameworkSteps{});
        ASSERT_EQ(hotspot_settings_init(again), 0);
        EXPECT_EQ(ap_in_file(root), ap);
    }
    EXPECT_EQ(phrases.size(), 2u);
}

TEST(Hotspot, NamesFitTheAirAndTheJoinCode) {
    const struct {
        const char *name, *serial, *ssid;
    } cases[] = {
        {"PTZ-Camera", "00001", "PTZ-Camera-0001"},
        {"Cam;Lab:1,\"x\"\\", "A-7", "CamLab1x-A7"},
        {"  ", "", "Device"},
        {"Box", "", "Box"},
        {"A very long device name that does not fit", "12345678", "A very long device name tha-5678"},
        {"摄像机摄像机摄像机摄像机", "99", "摄像机摄像机摄像机-99"}, // not cut inside a character
    };
    for (const auto &c : cases) {
        const std::string ssid = hotspot_ssid_for(c.name, c.serial);
        EXPECT_EQ(ssid, c.ssid) << c.name;
        EXPECT_LE(ssid.size(), 32u) << c.name;
    }
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string p = hotspot_make_passphrase();
        EXPECT_EQ(p.size(), 16u);
        EXPECT_EQ(p.find_first_of("01OlI;:,\\\""), std::string::npos) << p;
        seen.insert(p);
    }
    EXPECT_EQ(seen.size(), 50u);
}

} // namespace
