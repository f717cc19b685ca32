// The bridge-chip manager's pieces that need no running thread: the rate
// classes of the pictures the boxes pass on, and the exact posts to the
// HDMI chip service.
#include "board.h"

#include "ports.h"

#include <gtest/gtest.h>
#include <httplib.h>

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
