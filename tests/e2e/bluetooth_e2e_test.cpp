// A bluetooth model runs its service program on a terminal of its own,
// keeps bluetooth switched on as the settings ask, ends scans and keeps
// the power state the user chose; /bluetooth answers what the service
// answers. The service is pairctl-peer, planted as <root>/mnt/apps/pairctl,
// on its fixed port inside the test's private network namespace.
#include "fixture.h"
#include "kit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <sys/stat.h>

// The names of this file stay its own: the program compiles its sources together.
namespace bluetooth_e2e_test {

using e2e::Json;

namespace {

e2e::Options bluetooth_model(int enable) {
    e2e::Options o;
    o.product_id = 19;
    o.private_network = true;
    o.small_picture = true;
    o.edits.push_back({"network_setup", [enable](Json &d) { d["bluetooth"]["enable"] = enable; }});
    return o;
}

void plant_service(const e2e::Device &dev) {
    const std::string dir = dev.root() + "/mnt/apps";
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(PAIRCTL_PEER_BIN, dir + "/pairctl", std::filesystem::copy_options::overwrite_existing);
    chmod((dir + "/pairctl").c_str(), 0755);
}

// The requests the service got so far, one "<opt> <data>" each.
std::vector<std::string> requests(const e2e::Device &dev) {
    std::vector<std::string> lines;
    std::istringstream in(e2e::slurp(dev.root() + "/tmp/pairctl.log"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

size_t count_of(const std::vector<std::string> &lines, const std::string &line) {
    return size_t(std::count(lines.begin(), lines.end(), line));
}

bool wait_for_request(const e2e::Device &dev, const std::string &line, size_t times = 1) {
    return e2e::poll_until([&] { return count_of(requests(dev), line) >= times; }, 30000, 50);
}

// A scan of one second: the request goes on to the service, and about ten
// monitor rounds later the device ends it.
void scan_one_second(const e2e::Device &dev) {
    const Json reply = dev.setinfo("/bluetooth", {{"group", "bluetooth"}, {"opt", "scan"}, {"data", {{"outtime", 1}}}});
    EXPECT_EQ(reply["status"], "00000") << reply.dump();
    ASSERT_TRUE(wait_for_request(dev, "scan {\"outtime\":1,\"scan\":1}"));
    ASSERT_TRUE(wait_for_request(dev, "scan {\"scan\":0}"));
}

TEST(BluetoothE2E, TheServiceRunsAndBluetoothIsSwitchedOnOnce) {
    e2e::Device dev(bluetooth_model(1));
    plant_service(dev);
    ASSERT_TRUE(dev.start());

    // The service's console is vidcore's.
    ASSERT_TRUE(e2e::poll_until(
        [&] {
            return dev.log().find("pairctl: serving 127.0.0.1:9459 for web port " + std::to_string(dev.http_port())) !=
                   std::string::npos;
        },
        30000, 50))
        << dev.log_tail(4000);

    // It reports bluetooth off: the device switches it on, and once the
    // service reports it on the step asks no more.
    ASSERT_TRUE(wait_for_request(dev, "get_bluetooth_info", 2)) << dev.log_tail(4000);
    std::vector<std::string> seen = requests(dev);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 3),
              (std::vector<std::string>{"get_bluetooth_info", "enable {\"power\":1}", "get_bluetooth_info"}));
    scan_one_second(dev); // ten rounds and more
    EXPECT_EQ(count_of(requests(dev), "get_bluetooth_info"), 2u) << "latched";
    EXPECT_NE(dev.log().find("pairctl: get_bluetooth_info"), std::string::npos);

    // /bluetooth answers what the service answered, byte for byte.
    const e2e::HttpResult r =
        dev.api("/bluetooth?option=getinfo", R"({"group":"bluetooth","opt":"get_paired_devices"})");
    EXPECT_EQ(r.body, R"({"status":"00000","data":{"answered_by":"pairctl","opt":"get_paired_devices"}})");

    // The user switches bluetooth off through the service while the web
    // service changes its own part of the shared file: the device copies
    // the power state into network_setup, and the other change stays.
    const Json off = dev.setinfo("/bluetooth", {{"group", "bluetooth"}, {"opt", "enable"}, {"data", {{"power", 0}}}});
    EXPECT_EQ(off["status"], "00000") << off.dump();
    const e2e::HttpResult ap = dev.web("/network?option=setinfo&login_check_flag=1",
                                       R"({"group":"ap","opt":"ap_switch","data":{"switch":1}})");
    EXPECT_EQ(ap.json()["status"], "00000") << ap.body;
    ASSERT_TRUE(e2e::poll_until(
        [&] {
            const Json n = dev.read_doc("network_setup");
            return n["bluetooth"]["enable"] == 0 && count_of(requests(dev), "get_bluetooth_info") >= 6;
        },
        30000, 50));
    const Json net = dev.read_doc("network_setup");
    EXPECT_EQ(net["ap"]["switch"], 1);
    EXPECT_EQ(count_of(requests(dev), "get_bluetooth_info"), 6u) << "four reads after the request";

    // The shutdown hangs the service's terminal up and waits for it.
    EXPECT_EQ(dev.stop(), 0);
}

TEST(BluetoothE2E, WantedOffTheServiceIsAskedNothing) {
    e2e::Device dev(bluetooth_model(0));
    plant_service(dev);
    ASSERT_TRUE(dev.start());
    scan_one_second(dev);
    const std::vector<std::string> seen = requests(dev);
    EXPECT_EQ(seen, (std::vector<std::string>{"scan {\"outtime\":1,\"scan\":1}", "scan {\"scan\":0}"}));
    EXPECT_EQ(dev.stop(), 0);
}

TEST(BluetoothE2E, WithoutTheServiceTheDeviceServesOn) {
    e2e::Device dev(bluetooth_model(1)); // the root ships no pairctl
    ASSERT_TRUE(dev.start());
    ASSERT_TRUE(e2e::poll_until([&] { return dev.log().find("execlp: No such file or directory") != std::string::npos; },
                                30000, 50))
        << dev.log_tail(4000);
    const e2e::HttpResult r = dev.api("/bluetooth?option=getinfo", R"({"group":"bluetooth","opt":"get_paired_devices"})");
    EXPECT_EQ(r.json()["rsp"], "bluetooth service not reachable") << r.body;
    EXPECT_EQ(dev.stop(), 0);
}

} // namespace

} // namespace bluetooth_e2e_test
