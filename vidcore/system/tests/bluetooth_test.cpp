// The bluetooth service client against a stand-in service on its fixed
// port (inside the test's own network namespace), the input-device search
// by table, and the launcher under a pseudo-terminal.
#include "bluetooth_test.h"
#include "framework_root.h"
#include "system.h"

#include "kit.h"
#include "netns.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace {

// ---- the input-device list ---------------------------------------------------

std::array<int, kBtInputEvents> handlers_of(const std::string &listing, const char *name = "Talvenor") {
    FILE *f = tmpfile();
    fputs(listing.c_str(), f);
    auto out = input_device_handlers(name, f);
    fclose(f);
    return out;
}

std::vector<int> found(const std::array<int, kBtInputEvents> &a) {
    std::vector<int> v;
    for (int n : a)
        if (n != -1)
            v.push_back(n);
    return v;
}

const char *kRemote = "I: Bus=0005 Vendor=1234 Product=0001 Version=0100\n"
                      "N: Name=\"Talvenor\"\n"
                      "P: Phys=aa:bb:cc:dd:ee:ff\n"
                      "H: Handlers=sysrq kbd leds event3 \n"
                      "B: EV=120013\n\n";
const char *kKeypad = "I: Bus=0003 Vendor=0001 Product=0002 Version=0110\n"
                      "N: Name=\"Panel keypad\"\n"
                      "H: Handlers=kbd event12 \n\n";

TEST(InputDeviceHandlers, FindsTheRemotesEventNumbersOnly) {
    struct Case {
        const char *what;
        std::string listing;
        std::vector<int> want;
    };
    const Case cases[] = {
        {"a trailing space after event3", kRemote, {3}},
        {"the device after the remote is not the remote's", std::string(kRemote) + kKeypad, {3}},
        {"the device before it neither", std::string(kKeypad) + kRemote, {3}},
        {"two digits", "N: Name=\"Talvenor\"\nH: Handlers=kbd event17 mouse2\n", {17}},
        {"each device of the name", std::string(kRemote) + "N: Name=\"Talvenor\"\nH: Handlers=event5\n", {3, 5}},
        {"a name without quotes", "N: Name=Talvenor\nH: Handlers=event4\n", {4}},
        {"another name that starts alike", "N: Name=\"Talvenor Mouse\"\nH: Handlers=event4\n", {}},
        {"a handler line without an event", "N: Name=\"Talvenor\"\nH: Handlers=kbd leds\nH: Handlers=eventx event\n",
         {}},
        {"no newline at the end", "N: Name=\"Talvenor\"\nH: Handlers=event9", {9}},
        {"an empty list", "", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(found(handlers_of(c.listing)), c.want) << c.what;

    std::string many;
    for (int i = 0; i < 20; ++i)
        many += "N: Name=\"Talvenor\"\nH: Handlers=event" + std::to_string(i) + "\n";
    const auto first16 = handlers_of(many);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(first16[size_t(i)], i);

    const auto none = input_device_handlers("Talvenor", nullptr);
    EXPECT_EQ(found(none), std::vector<int>{});
}

TEST(InputDeviceHandlers, ReadsTheListAfreshEachTime) {
    FILE *f = tmpfile();
    fputs(kKeypad, f);
    EXPECT_EQ(found(input_device_handlers("Talvenor", f)), std::vector<int>{});
    fputs(kRemote, f); // the remote connects
    EXPECT_EQ(found(input_device_handlers("Talvenor", f)), std::vector<int>{3});
    fclose(f);
}

TEST(ActivityTimeout, TwoMinutesWithoutKeys) {
    time_t now = 0;
    EXPECT_EQ(get_time_now(&now), now);
    EXPECT_TRUE(activity_timeout_passed(0));
    EXPECT_FALSE(activity_timeout_passed(now - 100));
    EXPECT_TRUE(activity_timeout_passed(now - 121));
}

// ---- the service -------------------------------------------------------------

// The service on 127.0.0.1:9459: answers get_bluetooth_info with the
// scripted "Powered" values in turn (the last one stays), and records the
// "opt" and "data" of every request.
class FakeService {
  public:
    explicit FakeService(std::vector<Json> powered) : powered_(std::move(powered)) {
        server_.Post("/bluetooth", [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard<std::mutex> lk(mu_);
            const Json body = Json::parse(req.body, nullptr, false);
            const std::string opt = body.is_object() ? body.value("opt", "") : "?";
            // Every operation posts to the getinfo path.
            std::string line = req.get_param_value("option") == "getinfo" ? opt : "wrong path " + req.target;
            if (body.is_object() && body.contains("data"))
                line += " " + body["data"].dump();
            calls_.push_back(line);
            Json reply = {{"status", "00000"}};
            if (opt == "get_bluetooth_info") {
                reply["data"] = {{"Powered", powered_[std::min(next_, powered_.size() - 1)]}};
                ++next_;
            }
            res.set_content(reply.dump(), "application/json");
        });
        ok_ = server_.bind_to_port("127.0.0.1", 9459);
        if (ok_)
            thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~FakeService() {
        server_.stop();
        if (thread_.joinable())
            thread_.join();
    }
    bool ok() const { return ok_; }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lk(mu_);
        return std::move(calls_);
    }

  private:
    httplib::Server server_;
    std::thread thread_;
    std::mutex mu_;
    std::vector<Json> powered_;
    size_t next_ = 0;
    std::vector<std::string> calls_;
    bool ok_ = false;
};

class BluetoothService : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!e2e::private_network_once(&why))
            GTEST_SKIP() << "no private network namespace: " << why;
        ASSERT_TRUE(root.set_product(19));
        bluetooth_monitor_reset_for_test();
    }
    Framework &framework(const Json &enable) {
        root.edit("network_setup", [&](Json &d) {
            if (enable.is_null())
                d.erase("bluetooth");
            else
                d["bluetooth"]["enable"] = enable;
        });
        Framework &fw = root.make_framework({});
        EXPECT_TRUE(fw.ok());
        return fw;
    }
    // Rounds of the monitor step as the runtime monitor runs them.
    std::vector<int> rounds(Framework &fw, int n) {
        std::vector<int> results;
        for (int i = 0; i < n; ++i) {
            result = bluetooth_monitor_step(fw, result, &poll, &search);
            results.push_back(result);
        }
        return results;
    }

    FrameworkRoot root;
    int result = 0, poll = 0, search = 0;
};

TEST_F(BluetoothService, SwitchedOnAtTheFifthRoundThenLatched) {
    FakeService svc(std::vector<Json>{0, 1});
    ASSERT_TRUE(svc.ok());
    Framework &fw = framework(nullptr); // no setting: wanted on
    EXPECT_EQ(rounds(fw, 4), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_TRUE(svc.take().empty()) << "nothing asked before the fifth round";
    EXPECT_EQ(rounds(fw, 1), std::vector<int>{0});
    EXPECT_EQ(svc.take(), (std::vector<std::string>{"get_bluetooth_info", "enable {\"power\":1}"}));
    EXPECT_EQ(rounds(fw, 4), (std::vector<int>{0, 0, 0, 1})) << "asked again every fourth round";
    EXPECT_EQ(svc.take(), std::vector<std::string>{"get_bluetooth_info"});
    EXPECT_EQ(rounds(fw, 20), std::vector<int>(20, 1));
    EXPECT_TRUE(svc.take().empty()) << "latched: the service is asked no more";
}

TEST_F(BluetoothService, WantedOffOrOddSettingsAskNothing) {
    FakeService svc(std::vector<Json>{0});
    ASSERT_TRUE(svc.ok());
    struct Case {
        Json enable;
        int result;
    };
    for (const Case &c : {Case{0, 1}, Case{2, 0}, Case{"1", 0}}) {
        root.drop_framework();
        Framework &fw = framework(c.enable);
        result = poll = search = 0;
        EXPECT_EQ(rounds(fw, 12), std::vector<int>(12, c.result)) << c.enable.dump();
        EXPECT_TRUE(svc.take().empty()) << c.enable.dump();
    }
}

TEST_F(BluetoothService, PoweredThatIsNoIntegerCountsAsMissing) {
    for (const Json &powered : {Json("1"), Json(nullptr), Json(1.5)}) {
        FakeService svc(std::vector<Json>{powered});
        ASSERT_TRUE(svc.ok());
        EXPECT_EQ(bluetooth_get_power(), -1) << powered.dump();
    }
    FakeService svc(std::vector<Json>{1});
    ASSERT_TRUE(svc.ok());
    EXPECT_EQ(bluetooth_get_power(), 1);
}

TEST_F(BluetoothService, WithoutTheServiceEveryCallSeesNoReply) {
    std::string reply = "kept";
    EXPECT_EQ(bluetooth_http_post("/bluetooth?option=getinfo&login_check_flag=1", "{}", reply), -1);
    EXPECT_EQ(reply, "kept");
    EXPECT_EQ(bluetooth_get_power(), -1);
    Framework &fw = framework(1);
    EXPECT_EQ(rounds(fw, 9), std::vector<int>(9, 0)) << "asked, no answer, asked again";
}

TEST_F(BluetoothService, ScanEndsAfterItsCountdownAndEnableCopiesThePowerState) {
    FakeService svc(std::vector<Json>{0});
    ASSERT_TRUE(svc.ok());
    Framework &fw = framework(0); // wanted off: only the count-downs ask
    fw.bt_scan_countdown = 3;
    rounds(fw, 2);
    EXPECT_TRUE(svc.take().empty());
    EXPECT_EQ(fw.bt_scan_countdown.load(), 1);
    rounds(fw, 1);
    EXPECT_EQ(svc.take(), std::vector<std::string>{"scan {\"scan\":0}"});
    EXPECT_EQ(fw.bt_scan_countdown.load(), 0);
    rounds(fw, 3);
    EXPECT_TRUE(svc.take().empty());

    // The user switched bluetooth on through the service; meanwhile the
    // web service changed another member of the shared file.
    root.edit("network_setup", [](Json &d) { d["dhcp_hostname"] = "from-the-web-service"; });
    fw.bt_enable_countdown = 4;
    EXPECT_EQ(rounds(fw, 1), std::vector<int>{1});
    EXPECT_EQ(svc.take(), std::vector<std::string>{"get_bluetooth_info"});
    Json disk;
    ASSERT_EQ(load_json_file(root.document_file("network_setup"), disk), 0);
    EXPECT_EQ(disk["bluetooth"]["enable"], 0);
    EXPECT_EQ(disk["dhcp_hostname"], "from-the-web-service");
    rounds(fw, 3);
    EXPECT_EQ(svc.take().size(), 3u) << "read again for each of the four rounds";
    rounds(fw, 3);
    EXPECT_TRUE(svc.take().empty());
}

TEST_F(BluetoothService, TheRemotesDevicesGoIntoTheEventTable) {
    FakeService svc(std::vector<Json>{1});
    ASSERT_TRUE(svc.ok());
    ASSERT_EQ(mkdir(fs_path("/proc/bus").c_str(), 0755) == 0 || errno == EEXIST, true);
    mkdir(fs_path("/proc/bus/input").c_str(), 0755);
    ASSERT_EQ(write_file_atomic(fs_path("/proc/bus/input/devices"), kKeypad), 0);
    root.edit("network_setup", [](Json &d) { d["bluetooth"]["enable"] = 0; });
    Framework &fw = root.make_framework({});
    bluetooth_openpty_for_test([](int *, int *, char *, size_t) {
        errno = ENOENT;
        return -1;
    });
    ASSERT_EQ(bluetooth_client_init(fw), 0);
    rounds(fw, 1);
    EXPECT_EQ(bt_input_events[0].load(), -1);
    // The remote connects; the search runs on every eleventh round.
    std::ofstream(fs_path("/proc/bus/input/devices")) << kKeypad << kRemote;
    rounds(fw, 10);
    EXPECT_EQ(bt_input_events[0].load(), -1);
    rounds(fw, 1);
    EXPECT_EQ(bt_input_events[0].load(), 3);
    EXPECT_EQ(bt_input_events[1].load(), -1);
    EXPECT_EQ(bluetooth_client_exit(fw), 0);
    bluetooth_openpty_for_test(nullptr);
}

TEST_F(BluetoothService, RequestsRacingTheMonitor) {
    FakeService svc(std::vector<Json>{0, 1});
    ASSERT_TRUE(svc.ok());
    Framework &fw = framework(1);
    std::atomic<bool> done{false};
    std::thread monitor([&] {
        while (!done)
            rounds(fw, 1);
    });
    for (int i = 0; i < 40; ++i) {
        std::string text;
        const Json scan = {{"group", "bluetooth"}, {"opt", "scan"}, {"data", {{"outtime", 1}}}};
        const Json enable = {{"group", "bluetooth"}, {"opt", "enable"}, {"data", {{"power", i & 1}}}};
        EXPECT_EQ(bluetooth_entry(fw, "setinfo", (i % 2 ? scan : enable).dump(), text), 0) << text;
    }
    done = true;
    monitor.join();
    // Let the count-downs run out: the last power state is kept.
    rounds(fw, 12);
    EXPECT_EQ(fw.bt_scan_countdown.load(), 0);
    EXPECT_EQ(fw.bt_enable_countdown.load(), 0);
    Json disk;
    ASSERT_EQ(load_json_file(root.document_file("network_setup"), disk), 0);
    EXPECT_TRUE(disk["bluetooth"]["enable"].is_number_integer()) << disk.dump();
}

// ---- the launcher ------------------------------------------------------------

// A stand-in service program in <root>/mnt/apps: it tells its port, its
// terminal and its session on its terminal, then waits.
void plant_pairctl(const char *script) {
    mkdir(fs_path("/mnt/apps").c_str(), 0755);
    const std::string path = fs_path("/mnt/apps/pairctl");
    ASSERT_EQ(write_file_atomic(path, script), 0);
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

TEST(BluetoothLauncher, RunsTheServiceOnATerminalAndCopiesWhatItPrints) {
    FrameworkRoot root;
    ASSERT_TRUE(root.set_product(19));
    // Fields 6 and 7 of stat: its session and its controlling terminal.
    plant_pairctl("#!/bin/sh\n"
                  "tty -s && echo \"pairctl on port $1, terminal\"\n"
                  "set -- $(cut -d' ' -f6,7 /proc/$$/stat)\n"
                  "[ \"$1\" = $$ ] && [ \"$2\" != 0 ] && echo \"own session, controlling terminal\"\n"
                  "touch \"$VIDCORE_FS_ROOT/tmp/pairctl.up\"\n"
                  "exec sleep 600\n");
    Framework &fw = root.make_framework({});
    testing::internal::CaptureStdout();
    ASSERT_EQ(bluetooth_client_init(fw), 0);
    const bool up = e2e::poll_until([] { return access(fs_path("/tmp/pairctl.up").c_str(), F_OK) == 0; }, 20000, 20);
    // The shutdown copies what is still on the terminal, then hangs it up:
    // the sleeping service ends and the join with it.
    EXPECT_EQ(bluetooth_client_exit(fw), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(up);
    EXPECT_NE(out.find("pairctl on port " + std::to_string(fw.http_port()) + ", terminal\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("own session, controlling terminal"), std::string::npos) << out;
}

TEST(BluetoothLauncher, NoServiceOrNoTerminalEndsTheLauncherOnly) {
    FrameworkRoot root;
    ASSERT_TRUE(root.set_product(19));
    Framework &fw = root.make_framework({});
    // The root ships no pairctl.
    ASSERT_EQ(bluetooth_client_init(fw), 0);
    EXPECT_EQ(bluetooth_client_exit(fw), 0);

    plant_pairctl("#!/bin/sh\nexec sleep 600\n");
    bluetooth_openpty_for_test([](int *, int *, char *, size_t) {
        errno = EAGAIN;
        return -1;
    });
    testing::internal::CaptureStderr();
    ASSERT_EQ(bluetooth_client_init(fw), 0);
    EXPECT_EQ(bluetooth_client_exit(fw), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    bluetooth_openpty_for_test(nullptr);
    EXPECT_NE(err.find("openpty: Resource temporarily unavailable"), std::string::npos) << err;
    EXPECT_TRUE(fw.ok()) << "vidcore goes on";
}

} // namespace
