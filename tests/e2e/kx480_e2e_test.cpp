// The KX480 camera board's battery manager in the running daemon: its
// notices reach the GUI program's port, its charge hold shows in
// "get_power_info", and "Shutdown" switches the board off. The GUI program
// is a recorder on 127.0.0.1:9460 inside the test's own network namespace.
#include "fixture.h"
#include "gui_recorder.h"
#include "netns.h"
#include "time_scale.h"

#include <gtest/gtest.h>

#include <filesystem>

// The names of this file stay its own: the program compiles its sources together.
namespace kx480_e2e_test {

namespace {

using e2e::Json;

bool eventually(const std::function<bool()> &fn, int timeout_ms) {
    return e2e::poll_until(fn, e2e::scaled_ms(timeout_ms), 200);
}

// The GUI program's notices so far, as JSON.
std::vector<Json> bodies(const e2e::GuiRecorder &gui) {
    std::vector<Json> out;
    for (const auto &r : gui.requests())
        out.push_back(Json::parse(r.body, nullptr, false));
    return out;
}

bool got(const e2e::GuiRecorder &gui, const Json &want) {
    for (const Json &b : bodies(gui))
        if (b == want)
            return true;
    return false;
}

e2e::Options kx480() {
    e2e::Options opt;
    opt.product_id = 1;
    opt.small_picture = true;
    opt.private_network = true;
    opt.edits.push_back({"product_setup", [](Json &p) { p["kx480_board"] = 1; }});
    return opt;
}

TEST(Kx480E2e, NoticesChargeHoldAndShutdown) {
    std::string why;
    if (!e2e::private_network_once(&why))
        GTEST_SKIP() << why;
    e2e::GuiRecorder gui;
    ASSERT_TRUE(gui.start({9460}));
    e2e::Device dev(kx480());
    ASSERT_TRUE(dev.start()) << dev.log();

    // 56 degrees: the sixth reading raises the first warning level.
    int status = -1;
    dev.boardctl({"set", "gauge", "temp=560"}, &status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(eventually(
        [&] { return got(gui, {{"group", "osd"}, {"opt", "set_temp_warning"}, {"warning_flag", 1}}); }, 30000))
        << Json(bodies(gui)).dump();

    // On battery nothing holds charging off; eth0 a USB network interface
    // does, as the system API shows.
    const auto held = [&dev](Json *info) {
        *info = dev.api("/system?option=getinfo", R"({"group":"syscontrol","opt":"get_power_info"})").json();
        return info->is_object() ? (*info)["data"].value("disable_charge_mode", -1) : -1;
    };
    dev.boardctl({"set", "axp233", "acin=0"}, &status);
    ASSERT_EQ(status, 0);
    Json info;
    EXPECT_TRUE(eventually([&] { return held(&info) == 0; }, 20000)) << info.dump();
    // The interface's files move under a USB device; its name links there.
    const std::string net = dev.root() + "/sys/class/net", usb = dev.root() + "/sys/devices/platform/usb1/1-1/net";
    std::filesystem::create_directories(net);
    std::filesystem::create_directories(usb);
    if (std::filesystem::is_directory(net + "/eth0") && !std::filesystem::is_symlink(net + "/eth0"))
        std::filesystem::rename(net + "/eth0", usb + "/eth0");
    else
        std::filesystem::create_directory(usb + "/eth0");
    std::error_code ec;
    std::filesystem::remove(net + "/eth0", ec);
    std::filesystem::create_directory_symlink("../../devices/platform/usb1/1-1/net/eth0", net + "/eth0");
    EXPECT_TRUE(eventually([&] { return held(&info) == 1; }, 20000)) << info.dump();
    EXPECT_TRUE(std::filesystem::exists(dev.root() + "/tmp/axp233_disable_charge_mode_flag"));

    // "Shutdown": the record tasks end, then the chip switches the board off.
    dev.api("/system?option=setinfo", R"({"group":"syscontrol","opt":"Shutdown"})");
    EXPECT_TRUE(eventually([&] { return dev.boardctl({"get", "axp233"}).value("off", false); }, 60000));
    dev.kill9();
}

} // namespace

} // namespace kx480_e2e_test
