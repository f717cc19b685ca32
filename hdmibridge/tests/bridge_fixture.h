// The in-process fixtures of the bridge daemons' tests: the console
// capture, a local HTTP server in vidcore's place taking the reports, and
// the board on a temporary root with the repeater fitted (the chip of the
// build the test program is compiled for), its passes on a fast board clock.
#pragma once

#include "board_sim.h"
#include "bridge.h"
#include "bsp.h"
#include "hostroot.h"
#include "ports.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

// The daemon whose board the tests run.
#ifdef HDMIBRIDGE_A
constexpr const char *kBoardName = "hdmibridge_a";
#else
constexpr const char *kBoardName = "hdmibridge_b";
#endif

// What the console callback receives.
inline std::string g_console;
inline int capture_console(const uint8_t *b, uint32_t n) {
    g_console.append(reinterpret_cast<const char *>(b), n);
    return 0;
}

class VidcoreStandIn {
  public:
    VidcoreStandIn() : port_(e2e::free_port()) {
        srv_.Post("/video", [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard<std::mutex> lk(mu_);
            targets_.push_back(req.path + "?" + query_of(req));
            bodies_.push_back(req.body);
            types_.push_back(req.get_header_value("Content-Type"));
            res.set_content(R"({"rsp":"succeed","status":"00000"})", "application/json");
        });
        bound_ = srv_.bind_to_port("127.0.0.1", port_);
        thread_ = std::thread([this] { srv_.listen_after_bind(); });
        while (bound_ && !srv_.is_running())
            std::this_thread::yield();
    }
    ~VidcoreStandIn() {
        srv_.stop();
        thread_.join();
    }
    int port() const { return port_; }
    std::vector<std::string> bodies() {
        std::lock_guard<std::mutex> lk(mu_);
        return bodies_;
    }
    std::vector<std::string> targets() {
        std::lock_guard<std::mutex> lk(mu_);
        return targets_;
    }
    std::vector<std::string> types() {
        std::lock_guard<std::mutex> lk(mu_);
        return types_;
    }

  private:
    // The query as sent: httplib splits it, so it is put together in the
    // order the client wrote it (the target line is kept whole by it).
    static std::string query_of(const httplib::Request &req) {
        const std::string &t = req.target;
        auto q = t.find('?');
        return q == std::string::npos ? "" : t.substr(q + 1);
    }
    int port_;
    bool bound_ = false;
    httplib::Server srv_;
    std::thread thread_;
    std::mutex mu_;
    std::vector<std::string> targets_, bodies_, types_;
};

class BridgeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/hbXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directories(root_ + "/sim");
        fs::create_directories(root_ + "/tmp");
        fs::create_directories(root_ + "/dev");
        fs_root_set(root_);
        g_console.clear();
        BspSetDebug(0);
    }
    void TearDown() override {
        BspExit();
        DrvCallbacksClear();
        StaticPoolReset();
        board_sim_stop();
        fs_root_set("");
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    void start_board(const std::string &board_json = "{}") {
        std::ofstream(root_ + "/sim/board.json") << board_json;
        ASSERT_EQ(board_sim_start(root_, false, kBoardName, false), 0);
        // A pass sleeps 20 ms of board time: a few microseconds here.
        board_sim_clock_scaled(100000);
    }
    void set(const std::vector<std::string> &kv) {
        std::string e;
        ASSERT_TRUE(board_sim_set("repeater", kv, &e)) << e;
    }
    // The daemon up to its loop, as main and i2c_bus_open set it up.
    void start_daemon(int http_port, int input = 0) {
        BridgeOptions o;
        o.port = http_port;
        o.name = "TestProduct";
        o.have_name = true;
        o.input = input;
        bridge_set_options(o);
        ASSERT_EQ(BspInit((root_ + "/dev/i2c-3").c_str()), 0);
        StaticPoolReset();
        bridge_setup();
    }
    std::string root_;
};

