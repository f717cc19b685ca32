// The guarded HTTP server in this process, with small limits, against raw
// TCP clients on loopback (and, for the limits per address, from addresses
// of a private network namespace).
#include "http_guard.h"

#include "kit.h"
#include "netns.h"
#include "time_scale.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int ms_since(Clock::time_point t) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// A plain TCP connection to 127.0.0.1, from `source` when one is given.
class Client {
  public:
    Client(int port, const char *source = nullptr) : fd_(e2e::tcp_connect_loopback(port, source)) {}
    ~Client() { reset(); }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    bool ok() const { return fd_ >= 0; }
    bool eof() const { return eof_; }
    const std::string &got() const { return got_; }

    bool put(const std::string &s) {
        return fd_ >= 0 && send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
    }
    // Reads what comes within timeout_ms (stops early at the server's close
    // or once `until` has arrived); true when anything came.
    bool read_for(int timeout_ms, const std::string &until = "") {
        size_t before = got_.size();
        auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!eof_ && (until.empty() || got_.find(until) == std::string::npos)) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
            pollfd p{fd_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) != 1)
                break;
            char buf[65536];
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0)
                eof_ = true;
            else
                got_.append(buf, static_cast<size_t>(n));
        }
        return got_.size() > before;
    }
    void reset() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
    std::string got_;
    bool eof_ = false;
};

class Guard : public ::testing::Test {
  protected:
    void start(const HttpGuardLimits &limits, size_t max_body = 1 << 20, size_t keep_alive_requests = 100,
               const HttpWorkers &workers = {64, 2, 0, std::chrono::seconds(30)}) {
        // Room for loopback only when the test asks for it: the limits'
        // remote_total holds otherwise.
        server_ = workers.loopback_room ? std::make_unique<GuardedHttpServer>(limits, workers)
                                        : std::make_unique<GuardedHttpServer>(limits);
        server_->set_payload_max_length(max_body);
        server_->set_keep_alive_max_count(keep_alive_requests);
        server_->set_read_timeout(60, 0);
        if (!workers.loopback_room)
            server_->new_task_queue = [workers] { return new ConnectionWorkers(workers.max, workers.kept, workers.idle_end); };
        server_->Get("/hello", [](const httplib::Request &, httplib::Response &res) { res.set_content("hi", "text/plain"); });
        server_->Post("/echo", [](const httplib::Request &req, httplib::Response &res) {
            res.set_content("got " + std::to_string(req.body.size()), "text/plain");
        });
        server_->Get("/local", [](const httplib::Request &req, httplib::Response &res) {
            res.set_content(net_guard::request_is_local(req) ? "local" : "not local", "text/plain");
        });
        port_ = server_->bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        auto end = Clock::now() + std::chrono::milliseconds(e2e::scaled_ms(5000));
        while (!server_->is_running() && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(server_->is_running());
    }
    void TearDown() override {
        if (server_) {
            server_->stop();
            thread_.join();
        }
    }

    std::unique_ptr<GuardedHttpServer> server_;
    std::thread thread_;
    int port_ = -1;
};

const std::string kHello = "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n";

// The library's keep-alive loop, taken over: requests follow one another on
// a connection (two sent at once included), and the last one it may carry
// is answered with "Connection: close" before the close.
TEST_F(Guard, KeptAliveConnectionsServeInTurn) {
    start(HttpGuardLimits{}, 1 << 20, 3);
    Client c(port_);
    ASSERT_TRUE(c.put(kHello + "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nabcde"));
    ASSERT_TRUE(c.read_for(e2e::scaled_ms(5000), "got 5"));
    EXPECT_NE(c.got().find("hi"), std::string::npos);
    EXPECT_EQ(c.got().find("Connection: close"), std::string::npos);
    ASSERT_TRUE(c.put(kHello));
    c.read_for(e2e::scaled_ms(5000));
    EXPECT_NE(c.got().find("Connection: close\r\n"), std::string::npos) << c.got();
    EXPECT_TRUE(c.eof());
}

// A request head may be as long as head_max_bytes, a byte more cuts the
// connection; a head that comes in pieces (read a byte at a time from the
// buffer and again from the socket) counts alike.
TEST_F(Guard, HeadsUpToTheirLimitAreServed) {
    HttpGuardLimits limits;
    limits.head_max_bytes = 1024;
    start(limits);
    auto head_of = [](size_t total) {
        const std::string start = "GET /hello HTTP/1.1\r\nX-Pad: ", end = "\r\n\r\n";
        return start + std::string(total - start.size() - end.size(), 'p') + end;
    };
    struct Case {
        size_t total, piece;
        bool served;
    } cases[] = {{1024, 1024, true}, {1024, 7, true}, {1025, 1025, false}, {1025, 7, false}};
    for (const Case &k : cases) {
        Client c(port_);
        const std::string head = head_of(k.total);
        for (size_t at = 0; at < head.size(); at += k.piece) {
            ASSERT_TRUE(c.put(head.substr(at, k.piece))) << k.total;
            if (k.piece < head.size())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        c.read_for(e2e::scaled_ms(5000), "hi");
        EXPECT_EQ(c.got().find("\r\n\r\nhi") != std::string::npos, k.served) << k.total << "/" << k.piece << ": "
                                                                             << c.got();
        if (!k.served) {
            c.read_for(e2e::scaled_ms(5000));
            EXPECT_TRUE(c.eof()) << k.total << "/" << k.piece;
        }
    }
}

// A request head must be whole within head_ms of its first byte, and a body
// must keep up a least rate after its grace time; one that does comes
// through however long it takes.
TEST_F(Guard, HeadAndBodyMustArriveInTime) {
    HttpGuardLimits limits;
    limits.head_ms = 500;
    limits.body_grace_ms = 500;
    limits.body_min_rate = 1000;
    start(limits);
    struct Case {
        const char *name;
        std::string first;
        std::string then; // sent every 100 ms until the connection ends
        int pieces;       // how many times at most
        const char *answer;
    } cases[] = {
        {"head a line at a time", "GET /hello HTTP/1.1\r\n", "X-Slow: 1\r\n", 100, "HTTP/1.1 400"},
        {"body at 100 bytes/s", "POST /echo HTTP/1.1\r\nContent-Length: 100000\r\n\r\n", std::string(10, 'b'), 100,
         "HTTP/1.1 400"},
        // Each piece earns three seconds, so a client held up on a busy
        // machine stays well inside its time.
        {"body at 30000 bytes/s", "POST /echo HTTP/1.1\r\nContent-Length: 33000\r\n\r\n" + std::string(3000, 'b'),
         std::string(3000, 'b'), 10, "got 33000"},
    };
    for (const Case &c : cases) {
        Client cli(port_);
        auto t0 = Clock::now();
        ASSERT_TRUE(cli.put(c.first)) << c.name;
        for (int i = 0; i < c.pieces && !cli.eof(); ++i) {
            cli.read_for(100);
            if (!cli.eof())
                cli.put(c.then);
        }
        int held_ms = ms_since(t0);
        cli.read_for(e2e::scaled_ms(5000), c.answer);
        EXPECT_NE(cli.got().find(c.answer), std::string::npos) << c.name << ": " << cli.got();
        if (std::string(c.answer) == "HTTP/1.1 400") {
            cli.read_for(e2e::scaled_ms(5000));
            EXPECT_TRUE(cli.eof()) << c.name;
            // Not before its time (a little slack: the server's clock
            // starts at the first byte and both sides round to the
            // millisecond); the end of the trickle is well before the
            // pieces run out.
            EXPECT_GE(held_ms, 450) << c.name;
            EXPECT_LT(held_ms, 100 * c.pieces) << c.name;
        }
    }
}

// A body announced over the limit is refused at once, unread, without
// "100 Continue", and the connection ends; a chunked one (which announces
// nothing) is cut at the limit. A body at the limit comes through.
TEST_F(Guard, BodyOverTheLimitIsRefusedUnread) {
    const size_t limit = 1 << 20;
    start(HttpGuardLimits{}, limit);
    const std::string over = "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(limit + 1) + "\r\n";
    std::string chunked = "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 20; ++i)
        chunked += "10000\r\n" + std::string(0x10000, 'c') + "\r\n";
    chunked += "0\r\n\r\n";
    struct Case {
        const char *name;
        std::string request;
        const char *answer;
        bool closes;
        bool says_close; // the answer tells the client so
    } cases[] = {
        {"announced, no body sent", over + "\r\n", "HTTP/1.1 413", true, true},
        {"announced, waits for 100", over + "Expect: 100-continue\r\n\r\n", "HTTP/1.1 413", true, true},
        {"chunked past the limit", chunked, "HTTP/1.1 400", true, false},
        {"at the limit",
         "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(limit) + "\r\n\r\n" +
             std::string(limit, 'a'),
         "got 1048576", false, false},
    };
    for (const Case &c : cases) {
        Client cli(port_);
        std::thread sender([&cli, &c] { cli.put(c.request); });
        cli.read_for(e2e::scaled_ms(5000), c.answer);
        cli.read_for(c.closes ? e2e::scaled_ms(5000) : 200);
        sender.join();
        EXPECT_NE(cli.got().find(c.answer), std::string::npos) << c.name << ": " << cli.got().substr(0, 200);
        EXPECT_EQ(cli.got().find("100 Continue"), std::string::npos) << c.name;
        EXPECT_EQ(cli.eof(), c.closes) << c.name;
        EXPECT_EQ(cli.got().find("Connection: close\r\n") != std::string::npos, c.says_close) << c.name;
    }
}

// A body typed as a form, as curl's -d types every body, is taken whole past
// the library's 8 kB for forms (it refused those with an empty 413), by its
// length or chunked; a short one is handled as before.
TEST_F(Guard, ABodyTypedAsAFormIsTakenWholePastTheLibrarysFormSize) {
    start(HttpGuardLimits{});
    const std::string form = "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n";
    const std::string json = "{\"a\":\"" + std::string(20000, 'j') + "\"}";
    const struct {
        const char *name;
        std::string request;
        std::string answer;
    } cases[] = {
        {"by its length", form + "Content-Length: " + std::to_string(json.size()) + "\r\n\r\n" + json,
         "got " + std::to_string(json.size())},
        {"chunked", form + "Transfer-Encoding: chunked\r\n\r\n4e28\r\n" + std::string(20008, 'c') + "\r\n0\r\n\r\n",
         "got 20008"},
        {"short", form + "Content-Length: 3\r\n\r\na=b", "got 3"},
    };
    for (const auto &c : cases) {
        Client cli(port_);
        ASSERT_TRUE(cli.put(c.request)) << c.name;
        cli.read_for(e2e::scaled_ms(5000), c.answer);
        EXPECT_NE(cli.got().find("HTTP/1.1 200"), std::string::npos) << c.name << ": " << cli.got().substr(0, 200);
        EXPECT_NE(cli.got().find(c.answer), std::string::npos) << c.name << ": " << cli.got().substr(0, 200);
    }
}

// One remote address has per_peer connections served at once, all remote
// addresses together remote_total; past that a connection is answered 503
// and closed. Loopback clients are still served, and a freed place is taken
// again.
TEST_F(Guard, ConnectionsPerRemoteAddressAreCapped) {
    std::string why;
    if (!e2e::enter_private_network(&why))
        GTEST_SKIP() << why;
    ASSERT_TRUE(e2e::add_lo_addresses({"192.0.2.1", "192.0.2.2"}, &why)) << why;
    HttpGuardLimits limits;
    limits.per_peer = 2;
    limits.remote_total = 3;
    limits.head_ms = 600000; // the held connections stay until closed
    start(limits);

    // Each connection sends the start of a head and waits; which of them
    // the server takes first is its own choice, the count is not.
    auto open_held = [this](const char *from, int n, std::vector<std::unique_ptr<Client>> &held) {
        std::vector<std::unique_ptr<Client>> conns;
        for (int i = 0; i < n; ++i) {
            conns.push_back(std::make_unique<Client>(port_, from));
            EXPECT_TRUE(conns.back()->ok() && conns.back()->put("GET /hello HTTP/1.1\r\n")) << from;
        }
        int refused = 0;
        for (auto &c : conns) {
            c->read_for(e2e::scaled_ms(1500), "too many connections");
            if (c->got().rfind("HTTP/1.1 503", 0) == 0 && c->got().find("too many connections") != std::string::npos)
                ++refused;
            else
                held.push_back(std::move(c));
        }
        return refused;
    };
    std::vector<std::unique_ptr<Client>> held;
    EXPECT_EQ(open_held("192.0.2.1", 3, held), 1);
    EXPECT_EQ(open_held("192.0.2.2", 2, held), 1);
    ASSERT_EQ(held.size(), 3u);

    Client local(port_);
    ASSERT_TRUE(local.put(kHello));
    local.read_for(e2e::scaled_ms(5000), "hi");
    EXPECT_NE(local.got().find("\r\n\r\nhi"), std::string::npos) << local.got();

    // A place given back is taken again.
    held.front()->reset();
    bool served = false;
    auto end = Clock::now() + std::chrono::milliseconds(e2e::scaled_ms(5000));
    while (!served && Clock::now() < end) {
        Client again(port_, "192.0.2.2");
        again.put(kHello);
        again.read_for(e2e::scaled_ms(2000), "\r\n\r\n");
        served = again.got().rfind("HTTP/1.1 200", 0) == 0;
    }
    EXPECT_TRUE(served);
    held.clear(); // the server's workers see the closes before it stops
}

// A server with workers of its own: remote clients together hold all but
// the room kept for loopback, and past it a remote connection is refused
// while a loopback client is still served.
TEST_F(Guard, OwnWorkersKeepRoomForLoopback) {
    std::string why;
    if (!e2e::enter_private_network(&why))
        GTEST_SKIP() << why;
    ASSERT_TRUE(e2e::add_lo_addresses({"192.0.2.1", "192.0.2.2"}, &why)) << why;
    HttpGuardLimits limits;
    limits.per_peer = 2;
    limits.head_ms = 600000; // the held connections stay until closed
    start(limits, 1 << 20, 100, HttpWorkers{5, 1, 2, std::chrono::seconds(30)});

    // Two from one address and one from the other fill the three remote
    // places; a fourth is refused.
    std::vector<std::unique_ptr<Client>> held;
    for (const char *from : {"192.0.2.1", "192.0.2.1", "192.0.2.2"}) {
        held.push_back(std::make_unique<Client>(port_, from));
        ASSERT_TRUE(held.back()->put("GET /hello HTTP/1.1\r\n"));
    }
    for (auto &c : held)
        EXPECT_FALSE(c->read_for(e2e::scaled_ms(300))) << c->got();
    Client refused(port_, "192.0.2.2");
    ASSERT_TRUE(refused.put("GET /hello HTTP/1.1\r\n"));
    refused.read_for(e2e::scaled_ms(5000), "too many connections");
    EXPECT_EQ(refused.got().rfind("HTTP/1.1 503", 0), 0u) << refused.got();
    // Loopback has its room.
    Client local(port_);
    ASSERT_TRUE(local.put(kHello));
    local.read_for(e2e::scaled_ms(5000), "hi");
    EXPECT_NE(local.got().find("\r\n\r\nhi"), std::string::npos) << local.got();
    held.clear();
}

// A program's static folder hands out only the files there for anyone: a
// file kept for its owner, or one behind a link out of the folder, is as
// absent, for GET and HEAD alike.
TEST(StaticFolder, OnlyFilesForAnyoneInsideTheFolderAreServed) {
    char tmpl[] = "/tmp/wwwXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string top = tmpl, www = top + "/www", outside = top + "/private";
    auto put = [](const std::string &path, const std::string &text, mode_t mode) {
        FILE *f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr) << path;
        fputs(text.c_str(), f);
        fclose(f);
        chmod(path.c_str(), mode);
    };
    for (const std::string &d : {www, www + "/cert", www + "/pages", outside})
        ASSERT_EQ(mkdir(d.c_str(), 0755), 0) << d;
    put(www + "/index.html", "home", 0644);
    put(www + "/pages/index.html", "pages", 0644);
    put(www + "/cert/server.crt", "certificate", 0644);
    put(www + "/cert/server.key", "key", 0600);
    put(outside + "/setting.json", "setting", 0644);
    ASSERT_EQ(symlink("server.crt", (www + "/cert/same.crt").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/setting.json").c_str(), (www + "/setting.json").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (www + "/private").c_str()), 0);

    NotificationServer server;
    EXPECT_FALSE(server.serve_static_folder(top + "/none"));
    ASSERT_TRUE(server.serve_static_folder(www + "/"));
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });

    struct Case {
        const char *path;
        int status;
        const char *body;
    } cases[] = {
        {"/", 200, "home"},
        {"/pages/", 200, "pages"},
        {"/cert/server.crt", 200, "certificate"},
        {"/cert/same.crt", 200, "certificate"},
        {"/cert/server.key", 404, ""},
        {"/setting.json", 404, ""},
        {"/private/setting.json", 404, ""},
        {"/missing.html", 404, ""},
    };
    httplib::Client cli("127.0.0.1", port);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        auto got = cli.Get(c.path);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->status, c.status);
        EXPECT_EQ(got->body, c.body);
        auto head = cli.Head(c.path);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->status, c.status);
    }
    server.stop();
    serving.join();
    std::string out;
    e2e::run_program({"rm", "-rf", top}, &out);
}

// A relay mark read off the wire counts whatever its value: the library
// drops a header line with none, and a mark with an empty value is one all
// the same. Each request of a connection is judged by its own head.
TEST_F(Guard, ARelayMarkOfAnyValueIsNotLocal) {
    start(HttpGuardLimits{});
    struct Case {
        const char *name;
        const char *line; // a header line, without its line end
        const char *answer;
    } cases[] = {
        {"no mark", "X-Other: 1", "local"},
        {"a mark", "X-Vidcore-Relayed: media-player", "not local"},
        {"an empty mark", "X-Vidcore-Relayed:", "not local"},
        {"a mark of blanks", "X-Vidcore-Relayed: \t ", "not local"},
        {"a mark in other case", "x-VIDCORE-relayed:", "not local"},
        {"a longer name", "X-Vidcore-Relayed-Not:", "local"},
        {"the name as a value", "X-Other: X-Vidcore-Relayed:", "local"},
    };
    Client c(port_);
    ASSERT_TRUE(c.ok());
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const size_t from = c.got().size();
        ASSERT_TRUE(c.put(std::string("GET /local HTTP/1.1\r\nHost: x\r\n") + k.line + "\r\n\r\n"));
        const std::string want = std::string("\r\n\r\n") + k.answer;
        auto answered = [&] { return c.got().find(want, from) != std::string::npos; };
        auto end = Clock::now() + std::chrono::milliseconds(e2e::scaled_ms(5000));
        while (!answered() && !c.eof() && Clock::now() < end)
            c.read_for(100);
        EXPECT_TRUE(answered()) << c.got().substr(from);
    }
}

// The device's own requests: a loopback peer, no relay mark, no address
// named off loopback.
TEST(LocalRequest, OnlyALoopbackPeerWithoutARelayMarkIsTheDevices) {
    struct Case {
        const char *name;
        const char *peer;
        httplib::Headers headers;
        bool local;
    } cases[] = {
        {"loopback", "127.0.0.1", {}, true},
        {"all of 127/8", "127.3.2.1", {}, true},
        {"IPv6 loopback", "::1", {}, true},
        {"the web service for a loopback client", "127.0.0.1", {{"X-Forwarded-For", "127.0.0.1"}}, true},
        {"the web service for a LAN client", "127.0.0.1", {{"X-Forwarded-For", "192.168.1.9"}}, false},
        {"a list", "127.0.0.1", {{"X-Forwarded-For", "127.0.0.1, 192.168.1.9"}}, false},
        {"relayed", "127.0.0.1", {{net_guard::kRelayedHeader, "custom-request"}}, false},
        {"relayed with an empty mark", "127.0.0.1", {{"x-vidcore-relayed", ""}}, false},
        {"a LAN client", "192.0.2.1", {}, false},
        {"a LAN client naming loopback", "192.0.2.1", {{"X-Forwarded-For", "127.0.0.1"}}, false},
        {"no peer", "", {}, false},
    };
    for (const Case &c : cases) {
        httplib::Request req;
        req.remote_addr = c.peer;
        req.headers = c.headers;
        EXPECT_EQ(net_guard::request_is_local(req), c.local) << c.name;
    }
}

} // namespace
