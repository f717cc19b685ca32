// The settings files the poller reads at start, in a fresh root of the
// factory settings: each case changes a document and reads a new cache.
#include "http_com.h"
#include "root.h"

#include "hostroot.h"
#include "utils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <functional>
#include <string>

namespace {

// Checks what a poller started without its thread makes of the settings and sysfs files in the
// fixture's root. A case first edits a JSON document through root_ or writes a raw file with
// write, then calls start_state and compares the snapshot's fields. The change has to come first,
// because start_state builds its poller on the spot. GoogleTest makes a new fixture for each test,
// so changes don't leak between tests, but they do last from one loop round to the next within a
// test.
class SettingsReaderTest : public ::testing::Test {
  protected:
    // The poller is a temporary that is gone when the statement ends, so nothing cached by one
    // call can reach the next.
    DeviceState start_state() { return Http_com(Http_com::kNoThread).snapshot(); }
    void write(const std::string &device_path, const std::string &text) {
        const std::string path = fs_path(device_path);
        // Everything before the last slash is the directory, so /sys/a/b gives /sys/a. A failed
        // ASSERT here leaves this helper and not the test that called it.
        ASSERT_EQ(system(("mkdir -p '" + path.substr(0, path.rfind('/')) + "'").c_str()), 0);
        ASSERT_EQ(write_file_atomic(path, text), 0) << path;
    }
    ui::Root root_;
};

// Gives -1 when there is no list array, which keeps "missing" apart from an empty list's 0. The
// contains check comes first because a const JSON object must not be indexed with an absent key.
int shortcut_count(const DeviceState &s) {
    const auto *list = s.shortcutList.is_object() && s.shortcutList.contains("list") ? &s.shortcutList["list"] : nullptr;
    return list && list->is_array() ? static_cast<int>(list->size()) : -1;
}

TEST_F(SettingsReaderTest, HardwareVersionGivesTypeVariantShortcutsAndBattery) {
    struct Case {
        const char *version; // nullptr: the key is removed
        int type, variant, shortcuts;
    };
    const Case cases[] = {
        {"2.0.1.5", 2, 1, 4}, {"2.0.2", 2, 1, 4},  {"2.0.3", 2, 0, 4}, {"30.1", 30, 0, 4},
        {"", -1, 0, 3},       {nullptr, 0, 0, 3},  {"x.1", -1, 0, 3},  {"4.5.6.7.8", 4, 0, 3},
        {"#number", 0, 0, 3}, // a version of the wrong type counts as absent
    };
    // The battery of the battery-powered types, in the root's sysfs.
    write("/sys/class/power_supply/battery/status", "Charging\n");
    write("/sys/class/power_supply/cw2017-bat/capacity", "57\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version ? c.version : "(no key)");
        ASSERT_TRUE(root_.edit("system_setup", [&](auto &d) {
            // "#number" is a marker that stores a JSON number instead of text. Were 2.1 accepted
            // as a version, the type would be 2 and not the expected 0.
            if (c.version && std::string(c.version) == "#number")
                d["sys_attr"]["hardware_version"] = 2.1;
            else if (c.version)
                d["sys_attr"]["hardware_version"] = c.version;
            else
                d["sys_attr"].erase("hardware_version");
        }));
        const DeviceState s = start_state();
        EXPECT_EQ(s.hardwareType, c.type);
        EXPECT_EQ(s.hardwareVariant, c.variant);
        EXPECT_EQ(shortcut_count(s), c.shortcuts);
        EXPECT_EQ(s.shortcutList["list"][0]["function"], "LockLcd");
        EXPECT_EQ(s.shortcutList["list"][c.shortcuts - 1]["function"], "Restart");
        // The battery files exist in every round, so the 100 and 0 expected for the other types
        // show that their contents, 57 and Charging, are not used there.
        const bool battery = c.type == 2 || c.type == 30;
        EXPECT_EQ(s.batteryCapacity, battery ? 57 : 100);
        EXPECT_EQ(s.batteryCharging, battery ? 1 : 0);
    }
}

TEST_F(SettingsReaderTest, BatteryStatusMustReadExactlyCharging) {
    ASSERT_TRUE(root_.edit("system_setup", [](auto &d) { d["sys_attr"]["hardware_version"] = "30.1"; }));
    struct Case {
        const char *status, *capacity;
        int charging, level;
    };
    // Case and a trailing space both matter in the status, but the final newline does not. A
    // capacity of -3 is raised to 0, and text or a missing file also gives 0, unlike the 100 of
    // types without a battery.
    const Case cases[] = {
        {"Charging\n", "80\n", 1, 80}, {"charging\n", "80", 0, 80}, {"Charging \n", "-3\n", 0, 0},
        {"Full\n", "abc\n", 0, 0},     {nullptr, nullptr, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status ? c.status : "(no files)");
        if (c.status) {
            write("/sys/class/power_supply/battery/status", c.status);
            write("/sys/class/power_supply/cw2017-bat/capacity", c.capacity);
        } else {
            // The root still holds the files of the round before, so they must go for this row to
            // test absence.
            unlink(fs_path("/sys/class/power_supply/battery/status").c_str());
            unlink(fs_path("/sys/class/power_supply/cw2017-bat/capacity").c_str());
        }
        const DeviceState s = start_state();
        EXPECT_EQ(s.batteryCharging, c.charging);
        EXPECT_EQ(s.batteryCapacity, c.level);
    }
}

TEST_F(SettingsReaderTest, AccessPointNeedsEnableOne) {
    struct Case {
        int enable, sw;
        bool on;
        const char *ssid;
    };
    // The access point is on when both flags are 1. With enable 0 the name and key read as empty
    // although the document holds them; with only the switch at 0 they are kept.
    for (const Case &c : {Case{0, 1, false, ""}, Case{1, 1, true, "cam-ap"}, Case{1, 0, false, "cam-ap"}}) {
        SCOPED_TRACE(c.enable * 10 + c.sw);
        ASSERT_TRUE(root_.edit("network_setup", [&](auto &d) {
            d["ap"]["enable"] = c.enable;
            d["ap"]["switch"] = c.sw;
            d["ap"]["ssid"] = "cam-ap";
            d["ap"]["psk"] = "secret-psk";
        }));
        const DeviceState s = start_state();
        EXPECT_EQ(s.apSwitch, c.on);
        EXPECT_EQ(s.apSsid, c.ssid);
        EXPECT_EQ(s.apPsk, c.enable ? "secret-psk" : "");
    }
}

TEST_F(SettingsReaderTest, StreamBitrateFollowsTheNdiSwitch) {
    ASSERT_TRUE(root_.edit("video_setup", [](auto &d) {
        // Plain bitrates are divided by 1000 and cut, so 2000999 becomes 2000, while the NDI
        // values are taken as they are. The entry with id 7 belongs to neither stream: its width
        // of 1 must not replace 1920.
        d["venc"] = {{{"stream_id", 0}, {"bitrate", 8000000}, {"ndi_bitrate_pre", 100}, {"width", 1920}},
                     {{"stream_id", 1}, {"bitrate", 2000999}, {"ndi_bitrate_pre", 30}, {"height", 360}},
                     {{"stream_id", 7}, {"bitrate", 1}, {"width", 1}}};
    }));
    for (int ndi : {0, 1}) {
        SCOPED_TRACE(ndi);
        ASSERT_TRUE(root_.edit("ndi_setup", [&](auto &d) { d["sysinfo"]["switch"] = ndi; }));
        const DeviceState s = start_state();
        EXPECT_EQ(s.ndiEnabled, ndi == 1);
        EXPECT_EQ(s.ndiSwitch, ndi == 1);
        EXPECT_EQ(s.mainStreamBitrate, ndi ? 100 : 8000);
        EXPECT_EQ(s.subStreamBitrate, ndi ? 30 : 2000);
        EXPECT_EQ(s.mainStreamWidth, 1920);
        EXPECT_EQ(s.subStreamHeight, 360);
    }
}

TEST_F(SettingsReaderTest, MissingBrokenOrWrongTypedFilesLeaveTheirFieldsAtTheDefaults) {
    // Values that differ from the defaults, so that a later 0 or empty string can only mean that
    // the file was not used.
    ASSERT_TRUE(root_.edit("camera_setup", [](auto &d) { d["exposure"]["gain"] = 9; }));
    ASSERT_TRUE(root_.edit("network_setup", [](auto &d) {
        d["lan"]["run_flag"] = 1;
        d["wifi"]["mac"] = "aa:bb:cc:dd:ee:ff";
    }));
    const DeviceState factory = start_state();
    EXPECT_EQ(factory.lanConnected, 1);
    EXPECT_EQ(factory.wifiMac, "aa:bb:cc:dd:ee:ff");

    // Missing: the network fields at their defaults, the others unaffected.
    unlink(fs_path("/mnt/appsconfig/config/network_setup.json").c_str());
    // The capture has to begin before the poller is built, since the message is printed while it
    // loads.
    testing::internal::CaptureStdout();
    DeviceState s = start_state();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Failed to open JSON file"), std::string::npos);
    EXPECT_EQ(s.lanConnected, 0);
    EXPECT_EQ(s.wifiMac, "");
    EXPECT_EQ(s.apSsid, "");
    EXPECT_EQ(s.exposureGain, 9);

    // Not JSON, or keys of the wrong type: absent.
    write("/mnt/appsconfig/config/network_setup.json", "{\"lan\": ");
    write("/mnt/appsconfig/config/audio_setup.json",
          R"({"switch": "on", "volume": [3], "codec": 5, "ai_type": {"selected_id": 2.9}})");
    // A string now stands where the object with the gain was, so the 9 set earlier gives way to 0.
    ASSERT_TRUE(root_.edit("camera_setup", [](auto &d) { d["exposure"] = "manual"; }));
    // One object in place of the list of streams; the bitrate is then expected at 0.
    ASSERT_TRUE(root_.edit("video_setup", [](auto &d) { d["venc"] = {{"stream_id", 0}}; }));
    s = start_state();
    const DeviceState defaults;
    EXPECT_EQ(s.lanConnected, 0);
    EXPECT_EQ(s.audioSwitch, defaults.audioSwitch);
    EXPECT_EQ(s.audioVolume, 0);
    EXPECT_EQ(s.audioCodec, 0);
    // The selected_id of 2.9 is a number and is cut to 2, whereas the text, array and numeric
    // values of the other audio keys count as absent.
    EXPECT_EQ(s.audioInputType, 2);
    EXPECT_EQ(s.exposureGain, 0);
    EXPECT_EQ(s.mainStreamBitrate, 0);
    EXPECT_EQ(s.languageId, factory.languageId); // system_setup untouched
}

} // namespace
