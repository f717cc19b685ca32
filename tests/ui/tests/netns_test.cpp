// A test program declared NETNS runs in a private network namespace of its
// own: the programs' fixed /osd ports are its alone (two such tests hold
// 9460 at once), and a peer namespace posts from off loopback.
#include "input.h"
#include "kit.h"
#include "netns.h"
#include "test_main.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QTest>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

// A /osd route as the programs serve it, on 0.0.0.0 and a fixed port.
class OsdRoute {
  public:
    explicit OsdRoute(int port) {
        // This replaces httplib's own socket options. SO_REUSEADDR lets the port be bound again
        // while closed connections still linger on it, as both tests here take 9460.
        server_.set_socket_options([](socket_t sock) {
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        // The handler runs on the server's threads while the test reads from its own, hence the
        // lock. Address and body go in under one lock, so equal indexes belong to one request.
        server_.Post("/osd", [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard<std::mutex> lk(mu_);
            clients_.push_back(req.remote_addr);
            bodies_.push_back(req.body);
            res.set_content("{\"status\":\"00000\",\"rsp\":\"succeed\"}", "application/json");
        });
        // Binding apart from listening tells the constructor at once whether the port was free. If
        // it was not, no thread starts and bound() stays false.
        bound_ = server_.bind_to_port("0.0.0.0", port);
        if (bound_) {
            thread_ = std::thread([this] { server_.listen_after_bind(); });
            // Returning only once the server runs means that a request, or the stop() in the
            // destructor, cannot come too early.
            while (!server_.is_running())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~OsdRoute() {
        // stop() makes the listening thread return; joining before it would block for good. After
        // a failed bind there is no thread to join.
        server_.stop();
        if (thread_.joinable())
            thread_.join();
    }
    bool bound() const { return bound_; }
    std::vector<std::string> clients() {
        std::lock_guard<std::mutex> lk(mu_);
        return clients_;
    }
    std::vector<std::string> bodies() {
        std::lock_guard<std::mutex> lk(mu_);
        return bodies_;
    }

  private:
    httplib::Server server_;
    std::thread thread_;
    bool bound_ = false;
    std::mutex mu_;
    std::vector<std::string> clients_, bodies_;
};

TEST(UiNetns, ALanClientPostsFromItsOwnAddress) {
    if (!ui::private_network_why().empty())
        GTEST_SKIP() << ui::private_network_why();
    OsdRoute osd(9460);
    ASSERT_TRUE(osd.bound());
    e2e::PeerNamespace peer;
    std::string why;
    ASSERT_TRUE(peer.start(&why)) << why;
    std::string out;
    // -d makes curl send a POST. The query is not part of the path that httplib matches, so the
    // "/osd" route takes it.
    EXPECT_EQ(e2e::run_program(peer.inside({"curl", "-s", "--max-time", "10", "-d",
                                            R"({"group":"osd","opt":"set_key","data":{"key":28}})",
                                            std::string("http://") + e2e::PeerNamespace::kLocalAddr +
                                                ":9460/osd?option=setinfo"}),
                               &out),
              0)
        << out;
    // Exactly one request, seen under the peer's address and not loopback's.
    EXPECT_EQ(osd.clients(), std::vector<std::string>{e2e::PeerNamespace::kPeerAddr});
}

TEST(UiNetns, TheFixedPortIsThisProgramsAloneAndTakesAKey) {
    if (!ui::private_network_why().empty())
        GTEST_SKIP() << ui::private_network_why();
    OsdRoute osd(9460);
    ASSERT_TRUE(osd.bound());
    EXPECT_EQ(ui::post_key(103, 9460), 200);
    // The body is compared as text, so key order and spacing count. It is already recorded when
    // post_key returns, because the handler runs before the answer goes out.
    EXPECT_EQ(osd.bodies(), std::vector<std::string>{R"({"group":"osd","opt":"set_key","data":{"key":103}})"});
    EXPECT_EQ(osd.clients(), std::vector<std::string>{"127.0.0.1"});
}

} // namespace
