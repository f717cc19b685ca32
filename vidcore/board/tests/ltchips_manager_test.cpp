// The bridge-chip manager's pieces that need no running thread: the rate
// classes of the pictures the boxes pass on, and the exact posts to the
// HDMI chip service; and, on a running manager, the input signal an HDMI
// box without that service finds.
#include "board.h"
#include "board_sim.h"
#include "framework.h"
#include "framework_root.h"

#include "kit.h"
#include "ports.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

TEST(LtchipsManager, RateClassOfEachPicture) {
    struct Case {
        int width, height;
        double rate;
        int interlaced, cls;
    };
    const Case cases[] = {
        {3840, 2160, 60, 0, 5}, {4096, 2160, 30, 0, 4}, {3840, 2160, 30, 1, 1}, {1920, 1080, 59.94, 0, 3},
        {1920, 1080, 30, 0, 2}, {1920, 540, 50, 1, 2},  {1280, 720, 60, 0, 2},  {1440, 576, 50, 1, 1},
        {720, 480, 59.94, 0, 1}, {5120, 2880, 60, 0, 5}, {5120, 2880, 25, 0, 4}, {1024, 768, 60, 0, 1},
        {0, 1080, 60, 0, 0},     {1920, 0, 60, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sdi_rate_class(c.width, c.height, c.rate, c.interlaced), c.cls)
            << c.width << "x" << c.height << " at " << c.rate << (c.interlaced ? "i" : "p");
}

// What the service stand-in on a free loopback port received, in order.
class ServiceStandIn {
  public:
    ServiceStandIn() : port_(e2e::free_port()) {
        srv_.Post(R"(/.*)", [this](const httplib::Request &req, httplib::Response &) {
            std::lock_guard<std::mutex> lk(mu_);
            got_.push_back(req.path + "?option=" + req.get_param_value("option") +
                           "&login_check_flag=" + req.get_param_value("login_check_flag") + " " +
                           req.get_header_value("Content-Type") + " " + req.body);
        });
        ok_ = srv_.bind_to_port("127.0.0.1", port_);
        if (ok_)
            th_ = std::thread([this] { srv_.listen_after_bind(); });
    }
    ~ServiceStandIn() {
        srv_.stop();
        if (th_.joinable())
            th_.join();
    }
    int port() const { return port_; }
    bool ok() const { return ok_; }
    std::vector<std::string> got() {
        std::lock_guard<std::mutex> lk(mu_);
        return got_;
    }

  private:
    int port_;
    bool ok_ = false;
    httplib::Server srv_;
    std::thread th_;
    std::mutex mu_;
    std::vector<std::string> got_;
};

TEST(LtchipsManager, HdmiChipServicePostsCarryTheirExactBodies) {
    ServiceStandIn service;
    ASSERT_TRUE(service.ok());
    EXPECT_EQ(gsv2001_set_state(service.port(), 1, 3, 1), 0);
    EXPECT_EQ(gsv2001_set_state(service.port(), 0, 3, 1), 0);
    for (int command = 0; command <= 3; ++command)
        EXPECT_EQ(gsv2001_out_control(service.port(), command), 0);
    const std::string head = "/gsv2001?option=setinfo&login_check_flag=1 application/json ";
    const std::vector<std::string> want = {
        head + R"({"group":"gsv2001","opt":"start_gsv2001","data":{"edid_mode":3,"input_source":1}})",
        head + R"({"group":"gsv2001","opt":"stop_gsv2001"})",
        head + R"({"group":"gsv2001","opt":"stop_gsv2001_output"})",
        head + R"({"group":"gsv2001","opt":"start_gsv2001_output"})",
        head + R"({"group":"gsv2001","opt":"restart_gsv2001_output"})",
        head + R"({"group":"gsv2001"})",
    };
    EXPECT_EQ(service.got(), want);
}

// Nobody listening: the post fails at once and says so.
TEST(LtchipsManager, APostToAServiceThatIsNotThereFails) {
    const int port = e2e::free_port();
    EXPECT_EQ(gsv2001_set_state(port, 1, 0, 0), -1);
}

// A service that takes the connection and never answers: the post gives up
// after its time-out and fails, so the manager and the API go on.
TEST(LtchipsManager, APostToAServiceThatNeverAnswersGivesUp) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Listening without accepting: the connection completes in the backlog
    // and nothing is ever read or written back.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len), 0);
    const int port = ntohs(addr.sin_port);
    auto post = std::async(std::launch::async, [port] { return gsv2001_set_state(port, 1, 0, 0); });
    // Without a time-out the post would wait for ever; with one it is back
    // long before this.
    ASSERT_EQ(post.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(post.get(), -1);
    ::close(fd);
}

namespace {

std::mutex g_told_mu;
std::vector<int> g_told;

void record_signal(Framework &, int present) {
    std::lock_guard<std::mutex> lk(g_told_mu);
    g_told.push_back(present);
}

std::vector<int> told() {
    std::lock_guard<std::mutex> lk(g_told_mu);
    return g_told;
}

} // namespace

// Product 2 has no HDMI chip service: its LT6911UXC poll is what tells the
// media side that a source is on the input (the record task list reports
// by it), once at the first read and again at each change only.
TEST(LtchipsManager, AnHdmiBoxWithoutTheChipServiceTellsItsInputSignal) {
    FrameworkRoot root;
    ASSERT_TRUE(root.set_product(2));
    std::filesystem::create_directories(root.path() + "/sim");
    std::ofstream(root.path() + "/sim/board.json") << "{\"product_id\": 2}";
    ASSERT_EQ(board_sim_start(root.path(), false), 0);
    board_sim_clock_scaled(1000);
    Framework &fw = root.make_framework(FrameworkSteps{});
    ASSERT_TRUE(fw.ok());
    g_told.clear();
    bridge_input_hooks().input_signal = record_signal;
    ASSERT_EQ(Start_LTCHIPS_MANAGER(fw), 0);
    EXPECT_TRUE(e2e::poll_until([] { return !told().empty(); }, 10000, 5));
    std::string error;
    ASSERT_TRUE(board_sim_set("video_in", {"format=none"}, &error)) << error;
    EXPECT_TRUE(e2e::poll_until([] { return told().size() >= 2; }, 10000, 5));
    ASSERT_TRUE(board_sim_set("video_in", {"format=1080p60"}, &error)) << error;
    EXPECT_TRUE(e2e::poll_until([] { return told().size() >= 3; }, 10000, 5));
    ltchips_close();
    bridge_input_hooks().input_signal = nullptr;
    root.drop_framework();
    board_sim_stop();
    board_sim_clock_real();
    EXPECT_EQ(told(), (std::vector<int>{1, 0, 1}));
}
