// The KX480 camera board's battery manager in the running daemon: its
// notices reach the GUI program's port, its charge hold shows in
// "get_power_info", and "Shutdown" switches the board off. The GUI program
// is a recorder on 127.0.0.1:9460 inside the test's own network namespace.
#include "fixture.h"
#include "netns.h"
#include "time_scale.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using e2e::Json;

bool eventually(const std::function<bool()> &fn, int timeout_ms) {
    return e2e::poll_until(fn, e2e::scaled_ms(timeout_ms), 200);
}

// Takes each POST on 127.0.0.1:9460, keeps its body and answers {}.
class GuiRecorder {
  public:
    bool start() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(9460);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd_, 8) != 0)
            return false;
        thread_ = std::thread([this] { serve(); });
        return true;
    }
    ~GuiRecorder() {
        run_ = false;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            close(fd_);
    }
    std::vector<Json> bodies() {
        std::lock_guard<std::mutex> lk(mu_);
        return bodies_;
    }
    bool got(const Json &want) {
        for (const Json &b : bodies())
            if (b == want)
                return true;
        return false;
    }

  private:
    void serve() {
        while (run_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                take(c);
                close(c);
            }
        }
    }
    void take(int c) {
        std::string in;
        char buf[2048];
        for (;;) {
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0)
                return;
            const ssize_t n = read(c, buf, sizeof buf);
            if (n <= 0)
                return;
            in.append(buf, size_t(n));
            const auto end = in.find("\r\n\r\n");
            if (end == std::string::npos)
                continue;
            size_t length = 0;
            const auto cl = in.find("Content-Length:");
            if (cl != std::string::npos && cl < end)
                length = size_t(std::stoul(in.substr(cl + 15)));
            if (in.size() < end + 4 + length)
                continue;
            {
                std::lock_guard<std::mutex> lk(mu_);
                bodies_.push_back(Json::parse(in.substr(end + 4, length), nullptr, false));
            }
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                      "2\r\nConnection: close\r\n\r\n{}";
            (void)!write(c, reply.data(), reply.size());
            return;
        }
    }
    int fd_ = -1;
    std::atomic<bool> run_{true};
    std::thread thread_;
    std::mutex mu_;
    std::vector<Json> bodies_;
};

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
    GuiRecorder gui;
    ASSERT_TRUE(gui.start());
    e2e::Device dev(kx480());
    ASSERT_TRUE(dev.start()) << dev.log();

    // 56 degrees: the sixth reading raises the first warning level.
    int status = -1;
    dev.boardctl({"set", "gauge", "temp=560"}, &status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(eventually(
        [&] { return gui.got({{"group", "osd"}, {"opt", "set_temp_warning"}, {"warning_flag", 1}}); }, 30000))
        << Json(gui.bodies()).dump();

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
