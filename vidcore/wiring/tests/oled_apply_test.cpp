// The front-panel menu applying a setting through the daemon's own entries:
// keys on product 24 change the panel's brightness and status-page mode in
// the system settings, and the brightness reaches the OLED's contrast; an
// overlay switch, the audio source, the tally and the work mode read back
// through the API; the network and restart actions reach the web service.
#include "../../panel/tests/oled_menu_fixture.h"

#include "message_hook.h"
#include "private_mount_ns.h"
#include "product_config.h"
#include "record.h"

#include "../../system/system.h"
#include "child.h"
#include "kit.h"
#include "ports.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>

#include <sys/mount.h>
#include <unistd.h>

using namespace oled_test;

// SDL keeps each calling thread's error state until SDL_Quit, which the
// panel does not call: the OLED's board threads end before the process,
// and their state with them (as in the panel's own OLED tests).
extern "C" const char *__lsan_default_suppressions() { return "leak:libSDL2-2.0.so.0\n"; }

namespace {

Json lcd_info() {
    Json reply;
    framework_message(
        {{"target", {{"path", "system"}, {"group", "getinfo"}}}, {"group", "lcd"}, {"opt", "get_lcd_info"}}, reply);
    return reply.value("data", Json());
}

class WiringOledApply : public OledMenu {};

TEST_F(WiringOledApply, SystemPageAppliesThroughTheEntries) {
    start();
    Framework &fw = *root.framework();
    fw.ready = 1;
    ASSERT_EQ(lcd_info()["lcd_bright"], 80);
    // System, brightness: 80 shows 90; the left key steps it up to 100.
    oed130_handle_key(108);
    oed130_handle_key(105);
    oed130_handle_key(108);
    for (int i = 0; i < 3; ++i)
        oed130_handle_key(103);
    oed130_handle_key(108);
    for (int i = 0; i < 10; ++i)
        oed130_handle_key(105);
    oed130_handle_key(108);
    EXPECT_EQ(state().page, 10);
    EXPECT_EQ(lcd_info()["lcd_bright"], 90);
    EXPECT_EQ(oled()["contrast"], 229);

    // Status page fixed: "lock_stat" 1, and the halves stop turning.
    oed130_handle_key(103);
    oed130_handle_key(108);
    oed130_handle_key(105);
    oed130_handle_key(108);
    EXPECT_EQ(lcd_info()["lock_stat"], 1);
    oed130_handle_key(306);
    step_ms(2000);
    const int half = state().first_item;
    step_ms(2000);
    EXPECT_EQ(state().first_item, half);
}

Json ask(const char *path, const char *group, const Json &body) {
    Json message = body;
    message["target"] = {{"path", path}, {"group", group}};
    Json reply;
    framework_message(message, reply);
    return reply;
}

// Keys from the main menu to a setting, an edit and a confirm; the daemon's
// own entries take the request, and their getters show what it changed.
TEST_F(WiringOledApply, SettingsReadBackThroughTheApi) {
    start([](Framework &fw) {
        ConfigDocument &d = fw.document(DOC_OSD);
        std::lock_guard<std::recursive_mutex> lk(d.guard);
        const Json none = Json::array();
        d.doc["osd_layout"] = Json::array({{{"id", 0}, {"name", "first"}, {"switch", 0}, {"resource", none}},
                                           {{"id", 1}, {"name", "second"}, {"switch", 1}, {"resource", none}}});
    });
    Framework &fw = *root.framework();
    fw.ready = 1;
    fw.run_status = 1;
    // The first layout goes: the second is now the overlay page's first row.
    Json r = ask("osd", "setinfo", {{"group", "osd_layout"}, {"opt", "layout_del"}, {"data", {{"id", 0}}}});
    ASSERT_EQ(r.value("rsp", ""), "succeed") << r.dump();
    // The tally switched on: the system page shows its mode (3, the
    // factory's mode 0) rather than "off".
    auto tally_switch = [](int on) {
        return ask("system", "setinfo",
                   {{"group", "tally_led"}, {"opt", "set_tally_led_switch"}, {"data", {{"switch", on}}}});
    };
    r = tally_switch(1);
    ASSERT_EQ(r.value("rsp", ""), "succeed") << r.dump();

    struct Case {
        const char *what;
        int main_item, item, key, presses;
        std::function<void()> check;
    } cases[] = {
        {"overlay switch after a delete", 5, 0, 103, 1,
         [] {
             const Json l =
                 ask("osd", "getinfo", {{"group", "osd_layout"}, {"opt", "get_layout_info"}, {"data", {{"id", 1}}}});
             EXPECT_EQ(l["data"]["switch"], 0) << l.dump();
         }},
        {"audio source 0", 3, 0, 105, 1,
         [] {
             const Json a = ask("audio", "getinfo", {{"group", "all"}});
             EXPECT_EQ(a["all"]["ai_type"]["selected_id"], 2) << a.dump();
             EXPECT_EQ(a["all"]["sample_rate"]["selected_id"], 4) << a.dump();
         }},
        {"tally 1", 7, 2, 105, 2,
         [] {
             const Json t = ask("system", "getinfo", {{"group", "tally_led"}, {"opt", "get_tally_led_info"}});
             EXPECT_EQ(t["data"]["mode_id"], 1) << t.dump();
             EXPECT_EQ(t["data"]["color_id"], 1) << t.dump();
         }},
        {"tally 4", 7, 2, 103, 3,
         [] {
             const Json t = ask("system", "getinfo", {{"group", "tally_led"}, {"opt", "get_tally_led_info"}});
             EXPECT_EQ(t["data"]["mode_id"], 2) << t.dump();
             EXPECT_EQ(t["data"]["color_id"], 0) << t.dump();
         }},
        {"work mode", 7, 1, 103, 1,
         [&fw] {
             ConfigDocument &d = fw.document(DOC_PRODUCT);
             std::lock_guard<std::recursive_mutex> lk(d.guard);
             EXPECT_EQ(d.doc["workmode_id"], 1);
             EXPECT_EQ(fw.restart_request.load(), 1);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        oed130_handle_key(306);
        oed130_handle_key(108);
        for (int i = 0; i < c.main_item; ++i)
            oed130_handle_key(103);
        oed130_handle_key(108);
        for (int i = 0; i < c.item; ++i)
            oed130_handle_key(103);
        oed130_handle_key(108);
        for (int i = 0; i < c.presses; ++i)
            oed130_handle_key(c.key);
        oed130_handle_key(108);
        EXPECT_NE(state().page, 14) << row(0); // no failure shown
        c.check();
        step_ms(1000);
    }
    tally_switch(0);
}

// Format from the record page: storage item 5 (the SD card) and the second
// type format an ext4 image, the card's node, as exFAT, the storage's type
// 1; real mounts only in the test program's own mount namespace.
TEST_F(WiringOledApply, FormatOfTheSdCardImage) {
    if (const char *why = real_mounts_unavailable())
        GTEST_SKIP() << why;
    const std::string r = root.path();
    for (const char *d : {"/img", "/mnt/sdcard", "/mnt/USB1", "/mnt/USB2", "/proc", "/mnt/appslog"})
        std::filesystem::create_directories(r + d);
    {
        std::ofstream(r + "/img/sd.img").close();
        ASSERT_EQ(truncate((r + "/img/sd.img").c_str(), 64 << 20), 0);
    }
    std::string out;
    ASSERT_EQ(e2e::run_program({"mkfs.ext4", "-q", "-F", r + "/img/sd.img"}, &out), 0) << out;
    std::filesystem::remove(r + "/dev/sdcard");
    std::filesystem::create_symlink(r + "/img/sd.img", r + "/dev/sdcard");
    std::ofstream(r + "/proc/mounts").close();
    start();
    Framework &fw = *root.framework();
    fw.ready = 1;
    storage_set_product_config(&product_config());

    oed130_handle_key(306);
    oed130_handle_key(108);
    oed130_handle_key(103);
    oed130_handle_key(108); // the record page
    for (int i = 0; i < 5; ++i)
        oed130_handle_key(103);
    {
        // The card as the storage view shows one that is there.
        Oed130Server &s = oed130_server();
        std::lock_guard<std::recursive_mutex> lk(s.mutex);
        std::snprintf(s.data.storage2_usage, sizeof s.data.storage2_usage, "0G/0G");
    }
    oed130_handle_key(108);
    ASSERT_EQ(state().page, 12);
    oed130_handle_key(103);
    oed130_handle_key(108);
    ASSERT_EQ(state().page, 13);
    oed130_handle_key(103); // "Yes"
    oed130_handle_key(108);
    EXPECT_EQ(state().page, 2) << row(0);
    EXPECT_EQ(state().selected_item, 5);
    ASSERT_EQ(e2e::run_program({"blkid", "-o", "value", "-s", "TYPE", r + "/img/sd.img"}, &out), 0) << out;
    EXPECT_EQ(out.substr(0, out.find('\n')), "exfat");
    while (umount2((r + "/mnt/sdcard").c_str(), MNT_DETACH) == 0) {
    }
}

// The network and restart actions through the device's web service (its
// stand-in on a free loopback port, on the same working root).
class WiringOledWeb : public OledMenu {
  protected:
    void SetUp() override {
        OledMenu::SetUp();
        port = e2e::free_port();
        ASSERT_TRUE(root.edit("network_setup", [&](Json &d) { d["ports"]["http"] = port; }));
        e2e::ChildOptions opt;
        opt.merge_stderr = true;
        opt.env = {"VIDCORE_FS_ROOT=" + root.path()};
        ASSERT_TRUE(websvc.start({WEBSVC_BIN, root.path() + "/mnt/appsconfig"}, opt));
        set_local_http_port(port);
        ASSERT_TRUE(e2e::poll_until(
            [] {
                Json reply;
                http_websvr_comm(0, "network", {{"group", "lan"}, {"opt", "get_lan_info"}}, reply);
                return reply.is_object() && reply.contains("data");
            },
            10000, 50))
            << websvc.text();
    }
    void TearDown() override {
        OledMenu::TearDown();
        websvc.stop();
    }
    Json stored_lan() const {
        std::ifstream in(root.document_file("network_setup"));
        const Json d = Json::parse(in, nullptr, false);
        return d.is_object() && d.contains("lan") ? d["lan"] : Json();
    }
    std::string commands() const {
        std::ifstream in(root.path() + "/tmp/commands.log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void keys(std::initializer_list<int> codes) {
        for (int k : codes)
            oed130_handle_key(k);
    }
    static void open(int main_item, int item) {
        keys({306, 108});
        for (int i = 0; i < main_item; ++i)
            oed130_handle_key(103);
        oed130_handle_key(108);
        for (int i = 0; i < item; ++i)
            oed130_handle_key(103);
    }
    static bool busy() {
        Oed130Server &s = oed130_server();
        std::lock_guard<std::recursive_mutex> lk(s.mutex);
        return s.busy;
    }

    int port = 0;
    e2e::Child websvc;
};

// DHCP: "No" keeps the setting; "Yes" stores the new switch in the web
// service's settings and the net page comes back, keys taken.
TEST_F(WiringOledWeb, DhcpSwitchStoredByTheWebService) {
    start();
    open(6, 0);
    // The switch the net page shows, as the web service reports it.
    const int was = [] {
        Oed130Server &s = oed130_server();
        std::lock_guard<std::recursive_mutex> lk(s.mutex);
        return int(s.data.dhcp_switch);
    }();
    const int stored = stored_lan().value("ip_dhcp_switch", -1);
    keys({108, 103, 108});
    ASSERT_EQ(state().page, 13);
    oed130_handle_key(108); // "No"
    EXPECT_EQ(state().page, 9);
    EXPECT_EQ(stored_lan().value("ip_dhcp_switch", -1), stored);
    keys({108, 103, 108, 103, 108});
    EXPECT_EQ(stored_lan().value("ip_dhcp_switch", -1), 1 - was) << websvc.text();
    EXPECT_EQ(state().page, 9);
    EXPECT_FALSE(busy());
    oed130_handle_key(106);
    EXPECT_EQ(state().page, 1);
}

// Reboot and factory reset reach the web service, which records the
// commands; the panel then takes no key.
TEST_F(WiringOledWeb, RebootAndResetRecordedAndThePanelBlocked) {
    start();
    struct Case {
        int item;
        const char *logged;
    } cases[] = {{5, "reboot"}, {6, "factory_reset"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.logged);
        {
            Oed130Server &s = oed130_server();
            std::lock_guard<std::recursive_mutex> lk(s.mutex);
            s.busy = 0; // the device restarted
        }
        open(7, c.item);
        keys({108, 103, 108});
        EXPECT_NE(commands().find(c.logged), std::string::npos) << commands() << websvc.text();
        EXPECT_TRUE(busy());
        keys({106, 306, 108});
        EXPECT_EQ(state().page, 13);
    }
}

} // namespace
