// Standby of a running vidcore as the host shows it: "power_off" releases
// the media core (the RTSP stream goes, the panel lamps show the hold, the
// head parks), "power_on" brings everything back; nothing is run through a
// shell on the way.
#include "fixture.h"
#include "ptz_pose.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <sys/stat.h>

// The names of this file stay its own: the program compiles its sources together.
namespace standby_e2e_test {

using e2e::Json;

namespace {

bool eventually(const std::function<bool()> &fn, int timeout_ms) { return e2e::poll_until(fn, timeout_ms, 200); }

bool lines_are(const Json &gpio, const std::map<int, int> &want) {
    for (const auto &w : want)
        if (e2e::Device::gpio_level(gpio, w.first) != w.second)
            return false;
    return true;
}

int probe_main(const e2e::Device &dev, std::string *out) {
    return e2e::run_program({"ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-show_streams", "-of", "json",
                             "rtsp://127.0.0.1:" + std::to_string(dev.port("rtsp")) + "/live/av0"},
                            out, {}, 60000);
}

Json syscontrol(const e2e::Device &dev, const char *option, const Json &body) {
    return e2e::curl_post(dev.api_port(), std::string("/system?option=") + option, body.dump()).json();
}

int run_status(const e2e::Device &dev) {
    const Json r = syscontrol(dev, "getinfo", {{"group", "syscontrol"}, {"opt", "get_run_status"}});
    return r.contains("data") && r["data"].is_object() ? r["data"].value("run_status", -1) : -1;
}

int mode_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

TEST(StandbyE2e, PowerOffReleasesTheMediaCoreAndPowerOnRestoresIt) {
    e2e::Device dev(e2e::ptz_camera());
    ASSERT_TRUE(dev.start());
    const std::string root = dev.root();
    const std::string commands_before = e2e::slurp(root + "/tmp/commands.log");
    // Ready on the right pair, the left dark; the stream plays.
    const std::map<int, int> ready = {{269, 0}, {270, 1}, {271, 0}, {272, 0}};
    Json gpio;
    EXPECT_TRUE(eventually([&] { return lines_are(gpio = dev.boardctl({"get", "gpio"}), ready); }, 30000))
        << gpio.dump();
    std::string out;
    ASSERT_EQ(probe_main(dev, &out), 0) << out;

    // The head at rest away from pan 0 (where it homed, or moved there).
    e2e::PtzPose away = e2e::ptz_at_rest(dev);
    ASSERT_TRUE(away.ok);
    if (away.pan == 0) {
        dev.api("/ptz?option=control",
                Json{{"group", "ptz"}, {"opt", "control"}, {"opid", 37}, {"data", {{"pan", 3000}, {"tilt", 0}}}}
                    .dump());
        away = e2e::ptz_at_rest(dev);
    }
    ASSERT_NE(away.pan, 0);
    const int away_motor = dev.boardctl({"get", "motor.pan"}).value("position", -1);

    Json r = syscontrol(dev, "setinfo", {{"group", "syscontrol"}, {"opt", "power_off"}});
    EXPECT_EQ(r.value("status", ""), "00000") << r.dump();
    // The answer comes once the monitor has released the media core.
    EXPECT_EQ(run_status(dev), 0);
    EXPECT_NE(probe_main(dev, &out), 0) << out;
    EXPECT_EQ(mode_of(root + "/tmp/web_enter_standby_flag"), 0666);
    EXPECT_EQ(mode_of(root + "/tmp/http_api_use_flag"), 0666);
    EXPECT_EQ(e2e::slurp(root + "/mnt/appsconfig/config/supervisor_camera_signal.conf"), "0\n");
    // The hold on the left pair, the right dark; the head back at pan 0.
    const std::map<int, int> hold = {{269, 0}, {270, 0}, {271, 1}, {272, 1}};
    EXPECT_TRUE(eventually([&] { return lines_are(gpio = dev.boardctl({"get", "gpio"}), hold); }, 10000))
        << gpio.dump();
    Json motor;
    EXPECT_TRUE(eventually(
        [&] {
            motor = dev.boardctl({"get", "motor.pan"});
            return e2e::ptz_pose(dev).pan == 0 && motor.is_object() && !motor.value("moving", true);
        },
        60000))
        << motor.dump();
    const int parked = motor.value("position", -1);

    r = syscontrol(dev, "setinfo", {{"group", "syscontrol"}, {"opt", "power_on"}});
    EXPECT_EQ(r.value("status", ""), "00000") << r.dump();
    EXPECT_EQ(run_status(dev), 1);
    EXPECT_TRUE(eventually([&] { return probe_main(dev, &out) == 0; }, 30000)) << out;
    EXPECT_EQ(e2e::slurp(root + "/mnt/appsconfig/config/supervisor_camera_signal.conf"), "1\n");
    EXPECT_EQ(mode_of(root + "/tmp/web_enter_standby_flag"), -1);
    EXPECT_EQ(mode_of(root + "/tmp/http_api_use_flag"), 0666);
    EXPECT_TRUE(eventually([&] { return lines_are(gpio = dev.boardctl({"get", "gpio"}), ready); }, 10000))
        << gpio.dump();

    // A standby the web pages asked for leaves no flag.
    r = syscontrol(dev, "setinfo", {{"group", "syscontrol"}, {"opt", "power_off"}, {"source", "web"}});
    EXPECT_EQ(r.value("status", ""), "00000") << r.dump();
    EXPECT_EQ(run_status(dev), 0);
    EXPECT_EQ(mode_of(root + "/tmp/web_enter_standby_flag"), -1);
    // A work-mode change in standby, and on a camera at all, is refused.
    r = syscontrol(dev, "setinfo", {{"group", "workmode"}, {"opt", "change_workmode"}, {"data", {{"workmode_id", 1}}}});
    EXPECT_EQ(r.value("status", ""), "00003") << r.dump();
    r = syscontrol(dev, "setinfo", {{"group", "syscontrol"}, {"opt", "power_on"}});
    EXPECT_EQ(run_status(dev), 1);

    EXPECT_EQ(e2e::slurp(root + "/tmp/commands.log"), commands_before);
    EXPECT_NE(parked, away_motor);
    EXPECT_EQ(dev.stop(), 0);
}

} // namespace standby_e2e_test
