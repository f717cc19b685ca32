// The keyboard's custom HTTP requests: what is refused before it is stored,
// the URL split, the list's ids, and executions against nginx and a
// recording socket server on loopback (the request's bytes, replies past
// the limits or slower than the time-outs, a closed port).
#include "api_entry.h"
#include "kb_api_req_custom.h"

#include "child.h"
#include "kit.h"
#include "log.h"
#include "netns.h"
#include "nginx_http.h"
#include "test_root.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

KB_ApiReqCustomInfo get_of(const std::string &url) {
    KB_ApiReqCustomInfo r;
    r.api_req_id = 1;
    r.url = url;
    r.connect_timeout_ms = 2000;
    r.read_timeout_ms = 2000;
    r.write_timeout_ms = 2000;
    return r;
}

// A TCP server on a free loopback port that records each request (header
// block and the body its Content-Length names) and answers it as told:
// with a canned reply, or not at all until release().
class RecordingServer {
  public:
    explicit RecordingServer(std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok") : reply_(std::move(reply)) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd_, 32) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        th_ = std::thread([this] { run(); });
    }
    ~RecordingServer() {
        stop_ = true;
        if (th_.joinable())
            th_.join();
        release();
        close(fd_);
    }
    void hold() { hold_ = true; }
    // Closes the connections held unanswered.
    void release() {
        std::lock_guard<std::mutex> lk(mu_);
        for (int c : held_)
            close(c);
        held_.clear();
    }
    int port() const { return port_; }
    std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::vector<std::string> requests() const {
        std::lock_guard<std::mutex> lk(mu_);
        return requests_;
    }
    bool wait_requests(size_t n) const {
        std::unique_lock<std::mutex> lk(mu_);
        return cv_.wait_for(lk, std::chrono::seconds(20), [&] { return requests_.size() >= n; });
    }

  private:
    void run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0)
                continue;
            // Kept before the reply goes out: the client may look as soon
            // as it has the reply.
            std::string req = read_request(c);
            const bool held = hold_;
            {
                std::lock_guard<std::mutex> lk(mu_);
                requests_.push_back(std::move(req));
                if (held)
                    held_.push_back(c);
                cv_.notify_all();
            }
            if (held)
                continue;
            size_t off = 0;
            while (off < reply_.size()) {
                const ssize_t n = send(c, reply_.data() + off, reply_.size() - off, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                off += static_cast<size_t>(n);
            }
            close(c);
        }
    }
    static std::string read_request(int c) {
        std::string in;
        char buf[4096];
        size_t want = std::string::npos;
        while (want == std::string::npos || in.size() < want) {
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 3000) <= 0)
                break;
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            in.append(buf, static_cast<size_t>(n));
            const size_t end = in.find("\r\n\r\n");
            if (want == std::string::npos && end != std::string::npos) {
                size_t body = 0;
                const size_t cl = in.find("Content-Length: ");
                if (cl != std::string::npos && cl < end)
                    body = std::strtoul(in.c_str() + cl + 16, nullptr, 10);
                want = end + 4 + body;
            }
        }
        return in;
    }

    std::string reply_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> hold_{false};
    std::thread th_;
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::vector<std::string> requests_;
    std::vector<int> held_;
};

class CustomRequestTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KB_ApiReqCustom_Deinit();
        KB_ApiReqCustom_Init();
    }
    void TearDown() override { KB_ApiReqCustom_Deinit(); }
    // Stores the request and runs it.
    static KB_ApiReqCustomResult run(KB_ApiReqCustomInfo req) {
        KB_ApiReqCustomResult res;
        EXPECT_EQ(KB_ApiReqCustom_Add(req), 0) << req.url;
        KB_ApiReqCustom_Execute(req.api_req_id, res);
        EXPECT_EQ(KB_ApiReqCustom_Del(req.api_req_id), 0);
        return res;
    }
    TestRoot root_; // a host run: requests stay on loopback
};

TEST(CustomRequestCheck, RefusalsComeInTheirOrderWithTheirCodes) {
    using Edit = std::function<void(KB_ApiReqCustomInfo &)>;
    struct Case {
        const char *what;
        Edit edit;
        int code;
    };
    auto post = [](KB_ApiReqCustomInfo &r) { r.method = KB_API_REQ_POST; };
    auto header = [](std::string name, std::string value) {
        return [name, value](KB_ApiReqCustomInfo &r) { r.headers.emplace_back(name, value); };
    };
    const Case cases[] = {
        {"plain GET", [](KB_ApiReqCustomInfo &) {}, 0},
        {"id 0", [](KB_ApiReqCustomInfo &r) { r.api_req_id = 0; }, -2},
        {"name 257", [](KB_ApiReqCustomInfo &r) { r.name.assign(257, 'n'); }, -16},
        {"url 4097", [](KB_ApiReqCustomInfo &r) { r.url += std::string(4097 - r.url.size(), 'p'); }, -16},
        {"body 262145",
         [&](KB_ApiReqCustomInfo &r) {
             post(r);
             r.content_type = 1;
             r.body.assign(262145, 'b');
         },
         -16},
        {"65 headers", [](KB_ApiReqCustomInfo &r) { r.headers.assign(65, {"X-A", "1"}); }, -16},
        {"interface 65", [](KB_ApiReqCustomInfo &r) { r.network_interface.assign(65, 'i'); }, -16},
        // The limits come before a bad method.
        {"limit before method",
         [](KB_ApiReqCustomInfo &r) {
             r.name.assign(257, 'n');
             r.method = 9;
         },
         -16},
        {"method 7", [](KB_ApiReqCustomInfo &r) { r.method = 7; }, -8},
        {"content type 5", [](KB_ApiReqCustomInfo &r) { r.content_type = 5; }, -14},
        {"GET with a body", [](KB_ApiReqCustomInfo &r) { r.body = "x"; }, -15},
        {"GET with a content type", [](KB_ApiReqCustomInfo &r) { r.content_type = 1; }, -14},
        {"HEAD with a body and type",
         [](KB_ApiReqCustomInfo &r) {
             r.method = KB_API_REQ_HEAD;
             r.body = "x";
             r.content_type = 1;
         },
         -15},
        {"POST body without type",
         [&](KB_ApiReqCustomInfo &r) {
             post(r);
             r.body = "x";
         },
         -14},
        {"POST type without body",
         [&](KB_ApiReqCustomInfo &r) {
             post(r);
             r.content_type = 1;
         },
         0},
        {"DELETE with a body",
         [](KB_ApiReqCustomInfo &r) {
             r.method = KB_API_REQ_DELETE;
             r.body = "x";
             r.content_type = 3;
         },
         0},
        {"empty url", [](KB_ApiReqCustomInfo &r) { r.url.clear(); }, -6},
        {"space in url", [](KB_ApiReqCustomInfo &r) { r.url = "http://cam/a b"; }, -6},
        {"backslash in url", [](KB_ApiReqCustomInfo &r) { r.url = "http://cam/a\\b"; }, -6},
        {"DEL in url", [](KB_ApiReqCustomInfo &r) { r.url = "http://cam/a\x7f"; }, -6},
        {"high bytes in url", [](KB_ApiReqCustomInfo &r) { r.url = "http://cam/\xc3\xa9"; }, 0},
        {"connect 0", [](KB_ApiReqCustomInfo &r) { r.connect_timeout_ms = 0; }, -10},
        {"write -1", [](KB_ApiReqCustomInfo &r) { r.write_timeout_ms = -1; }, -10},
        {"zero before too long",
         [](KB_ApiReqCustomInfo &r) {
             r.connect_timeout_ms = 300001;
             r.read_timeout_ms = 0;
         },
         -10},
        {"300000", [](KB_ApiReqCustomInfo &r) { r.read_timeout_ms = 300000; }, 0},
        {"300001", [](KB_ApiReqCustomInfo &r) { r.write_timeout_ms = 300001; }, -16},
        {"control byte in interface", [](KB_ApiReqCustomInfo &r) { r.network_interface = "et\x1fh0"; }, -2},
        {"high byte in interface", [](KB_ApiReqCustomInfo &r) { r.network_interface = "eth\x80"; }, 0},
        {"header name 129", header(std::string(129, 'h'), "v"), -16},
        {"header value 8193", header("X-A", std::string(8193, 'v')), -16},
        {"headers over 65536 in all",
         [](KB_ApiReqCustomInfo &r) { r.headers.assign(8, {"X", std::string(8192, 'v')}); }, -16},
        {"empty header name", header("", "v"), -9},
        {"space in a header name", header("X A", "v"), -9},
        {"colon in a header name", header("X:A", "v"), -9},
        {"tab in a value", header("X-A", "a\tb"), 0},
        {"line feed in a value", header("X-A", "a\nb"), -9},
        {"DEL in a value", header("X-A", "a\x7f"), -9},
        {"high bytes in a value", header("X-A", "\xc3\xa9"), 0},
        {"token characters", header("!#$%&'*+-.^_`|~09aZ", "v"), 0},
        {"host in mixed case", header("HoSt", "cam"), -9},
        {"expect", header("expect", "100-continue"), -9},
        {"content-length", header("Content-Length", "3"), -9},
    };
    for (const Case &c : cases) {
        KB_ApiReqCustomInfo r = get_of("http://cam/x");
        c.edit(r);
        EXPECT_EQ(KB_ApiReqCustom_Validate(r), c.code) << c.what;
    }
}

TEST(CustomRequestCheck, UrlSplitsIntoSchemeBaseAndPath) {
    struct Case {
        const char *url;
        int code;
        const char *base, *path, *host;
        int port;
    };
    const Case cases[] = {
        {"HTTP://cam:80/x?y#z", 0, "http://cam:80", "/x?y", "cam", 80},
        {"http://cam?q=1", 0, "http://cam", "/?q=1", "cam", 0},
        {"http://cam#frag", 0, "http://cam", "/", "cam", 0},
        {"http://cam", 0, "http://cam", "/", "cam", 0},
        {"http://Cam:00080/a/b", 0, "http://Cam:00080", "/a/b", "Cam", 80},
        {"http://[::1]:8080/p", 0, "http://[::1]:8080", "/p", "::1", 8080},
        {"http://[fe80::1]/", 0, "http://[fe80::1]", "/", "fe80::1", 0},
        {"https://cam/", -7, "", "", "", 0},
        {"ftp://cam/", -7, "", "", "", 0},
        {"://cam/", -6, "", "", "", 0},
        {"cam/x", -6, "", "", "", 0},
        {"http://", -6, "", "", "", 0},
        {"http:///x", -6, "", "", "", 0},
        {"http://user@cam/", -6, "", "", "", 0},
        {"http://cam:0/", -6, "", "", "", 0},
        {"http://cam:65536/", -6, "", "", "", 0},
        {"http://cam:99999999999999999999/", -6, "", "", "", 0},
        {"http://cam:/", -6, "", "", "", 0},
        {"http://cam:8a/", -6, "", "", "", 0},
        {"http://a:1:2/", -6, "", "", "", 0},
        {"http://[]/", -6, "", "", "", 0},
        {"http://[::1/", -6, "", "", "", 0},
        {"http://[::1]x/", -6, "", "", "", 0},
        {"http://a[b]/", -6, "", "", "", 0},
        {"http://:80/", -6, "", "", "", 0},
        {"http://cam/a b", -6, "", "", "", 0},
    };
    for (const Case &c : cases) {
        KbApiReqUrl u;
        u.base = "stale";
        EXPECT_EQ(KB_ApiReqCustom_Split_Url(c.url, u), c.code) << c.url;
        if (c.code != 0)
            continue;
        EXPECT_EQ(u.scheme, "http") << c.url;
        EXPECT_EQ(u.base, c.base) << c.url;
        EXPECT_EQ(u.path, c.path) << c.url;
        EXPECT_EQ(u.host, c.host) << c.url;
        EXPECT_EQ(u.port, c.port) << c.url;
    }
}

TEST_F(CustomRequestTest, ListHandsOutFreeIdsAndKeepsItsOrder) {
    KB_ApiReqCustom_Deinit();
    KB_ApiReqCustomInfo r = get_of("http://cam/");
    KB_ApiReqCustomResult res;
    int count = 5;
    EXPECT_EQ(KB_ApiReqCustom_Add(r), -1);
    EXPECT_EQ(KB_ApiReqCustom_Add_With_Id(r), -1);
    EXPECT_EQ(KB_ApiReqCustom_Modify(1, r), -1);
    EXPECT_EQ(KB_ApiReqCustom_Del(1), -1);
    EXPECT_EQ(KB_ApiReqCustom_Get(1, r), -1);
    EXPECT_EQ(KB_ApiReqCustom_Count(count), -1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(KB_ApiReqCustom_Execute(1, res), -1);
    EXPECT_EQ(res.error_message, "KB custom API request module is not initialized");
    EXPECT_EQ(KB_ApiReqCustom_Init(), 0);
    EXPECT_EQ(KB_ApiReqCustom_Init(), 0);

    for (int id : {1, 2, 4, 150}) {
        r.api_req_id = id;
        ASSERT_EQ(KB_ApiReqCustom_Add_With_Id(r), 0) << id;
    }
    EXPECT_EQ(KB_ApiReqCustom_Add_With_Id(r), -4);
    r.api_req_id = 0;
    EXPECT_EQ(KB_ApiReqCustom_Add_With_Id(r), -2);
    r.api_req_id = 77; // not looked at by add
    EXPECT_EQ(KB_ApiReqCustom_Add(r), 0);
    EXPECT_EQ(r.api_req_id, 3);
    // Refused before the list is touched.
    KB_ApiReqCustomInfo bad = get_of("https://cam/");
    EXPECT_EQ(KB_ApiReqCustom_Add(bad), -7);
    EXPECT_EQ(KB_ApiReqCustom_Modify(3, bad), -7);
    EXPECT_EQ(KB_ApiReqCustom_Count(count), 0);
    EXPECT_EQ(count, 5);

    // A change keeps the place; the id of the call wins.
    KB_ApiReqCustomInfo changed = get_of("http://other/");
    changed.api_req_id = 9;
    EXPECT_EQ(KB_ApiReqCustom_Modify(2, changed), 0);
    KB_ApiReqCustomInfo got;
    EXPECT_EQ(KB_ApiReqCustom_Get(2, got), 0);
    EXPECT_EQ(got.api_req_id, 2);
    EXPECT_EQ(got.url, "http://other/");
    for (int id : {0, -3}) {
        EXPECT_EQ(KB_ApiReqCustom_Modify(id, changed), -2);
        EXPECT_EQ(KB_ApiReqCustom_Del(id), -2);
        EXPECT_EQ(KB_ApiReqCustom_Get(id, got), -2);
        EXPECT_EQ(KB_ApiReqCustom_Execute(id, res), -2);
        EXPECT_EQ(res.api_req_id, id);
        EXPECT_EQ(res.error_message, "invalid argument");
    }
    EXPECT_EQ(KB_ApiReqCustom_Del(4), 0);
    for (int id : {4, 5}) {
        EXPECT_EQ(KB_ApiReqCustom_Del(id), -5);
        EXPECT_EQ(KB_ApiReqCustom_Modify(id, changed), -5);
        EXPECT_EQ(KB_ApiReqCustom_Get(id, got), -5);
        EXPECT_EQ(KB_ApiReqCustom_Execute(id, res), -5);
        EXPECT_EQ(res.error_message, "api_req_id was not found");
    }

    // 150 takes none of the 99 ids; the list holds at most 99.
    for (int i = 4; i <= 98; ++i)
        ASSERT_EQ(KB_ApiReqCustom_Add(r), 0);
    EXPECT_EQ(r.api_req_id, 98);
    EXPECT_EQ(KB_ApiReqCustom_Count(count), 0);
    EXPECT_EQ(count, 99);
    EXPECT_EQ(KB_ApiReqCustom_Add(r), -3);
    r.api_req_id = 500;
    EXPECT_EQ(KB_ApiReqCustom_Add_With_Id(r), -3);

    EXPECT_STREQ(KB_ApiReqCustom_Result_Text(3), "unknown module result code");
    EXPECT_STREQ(KB_ApiReqCustom_Result_Text(-17), "unknown module result code");
    EXPECT_STREQ(KB_ApiReqCustom_Result_Text(-16), "custom API request resource limit exceeded");
}

TEST_F(CustomRequestTest, EachMethodRedirectsMissingPagesAndBodyLimitsOnNginx) {
    e2e::NginxHttp nginx;
    ASSERT_TRUE(nginx.start(root_.path() + "/nginx"));
    struct Case {
        uint32_t method;
        const char *body;
    };
    const Case methods[] = {{KB_API_REQ_GET, "GET /echo?a=1 "},       {KB_API_REQ_HEAD, ""},
                            {KB_API_REQ_POST, "POST /echo?a=1 text/plain"}, {KB_API_REQ_PUT, "PUT /echo?a=1 text/plain"},
                            {KB_API_REQ_PATCH, "PATCH /echo?a=1 text/plain"},
                            {KB_API_REQ_DELETE, "DELETE /echo?a=1 text/plain"},
                            {KB_API_REQ_OPTIONS, "OPTIONS /echo?a=1 "}};
    for (const Case &c : methods) {
        KB_ApiReqCustomInfo r = get_of(nginx.url("/echo?a=1#frag"));
        r.method = c.method;
        if (c.method >= KB_API_REQ_POST && c.method <= KB_API_REQ_DELETE) {
            r.body = "hello";
            r.content_type = KB_API_REQ_CT_TEXT;
        }
        const KB_ApiReqCustomResult res = run(r);
        EXPECT_EQ(res.module_code, 0) << c.method << " " << res.error_message;
        EXPECT_TRUE(res.transport_success);
        EXPECT_EQ(res.http_status, 200);
        EXPECT_EQ(res.reason, "OK");
        EXPECT_EQ(res.httplib_error, 0);
        EXPECT_EQ(res.error_message, "Success (no error)");
        EXPECT_EQ(res.response_body, c.body) << c.method;
        bool server = false;
        for (const auto &h : res.response_headers)
            server = server || h.first == "Server";
        EXPECT_TRUE(server);
    }

    KB_ApiReqCustomInfo r = get_of(nginx.url("/redirect"));
    KB_ApiReqCustomResult res = run(r);
    EXPECT_EQ(res.module_code, 0);
    EXPECT_EQ(res.http_status, 302);
    r.follow_redirects = true;
    res = run(r);
    EXPECT_EQ(res.http_status, 200);
    EXPECT_EQ(res.response_body, "GET /echo ");

    // Any status is a transport success.
    res = run(get_of(nginx.url("/missing")));
    EXPECT_EQ(res.module_code, 0);
    EXPECT_TRUE(res.transport_success);
    EXPECT_EQ(res.http_status, 404);
    EXPECT_EQ(res.reason, "Not Found");

    ASSERT_TRUE(nginx.put_file("full", std::string(1048576, 'a')));
    ASSERT_TRUE(nginx.put_file("over", std::string(1048577, 'a')));
    res = run(get_of(nginx.url("/files/full")));
    EXPECT_EQ(res.module_code, 0);
    EXPECT_EQ(res.response_body.size(), 1048576u);
    res = run(get_of(nginx.url("/files/over")));
    EXPECT_EQ(res.module_code, -16);
    EXPECT_FALSE(res.transport_success);
    EXPECT_EQ(res.http_status, 200);
    EXPECT_EQ(res.httplib_error, static_cast<int>(httplib::Error::Canceled));
    EXPECT_EQ(res.error_message, "custom API request resource limit exceeded");
    EXPECT_TRUE(res.response_body.empty());
    EXPECT_TRUE(res.response_headers.empty());
}

long rss_kib() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// Each execution's reply of the largest size goes with its result: 200 of
// them leave the process about as large as it was after the first few.
TEST_F(CustomRequestTest, LargeRepliesLeaveMemoryFlat) {
#if defined(__SANITIZE_ADDRESS__)
#define KB_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KB_TEST_ASAN 1
#endif
#endif
#ifdef KB_TEST_ASAN
    GTEST_SKIP() << "freed replies stay in the address sanitizer's quarantine";
#endif
    e2e::NginxHttp nginx;
    ASSERT_TRUE(nginx.start(root_.path() + "/nginx"));
    ASSERT_TRUE(nginx.put_file("full", std::string(1048576, 'a')));
    KB_ApiReqCustomInfo r = get_of(nginx.url("/files/full"));
    ASSERT_EQ(KB_ApiReqCustom_Add(r), 0);
    auto execute = [&](int times) {
        for (int i = 0; i < times; ++i) {
            KB_ApiReqCustomResult res;
            ASSERT_EQ(KB_ApiReqCustom_Execute(r.api_req_id, res), 0) << i << " " << res.error_message;
            ASSERT_EQ(res.response_body.size(), 1048576u);
        }
    };
    execute(10);
    const long before = rss_kib();
    execute(200);
    const long after = rss_kib();
    // A reply kept per execution would be 200 MiB.
    EXPECT_LT(after - before, 32 * 1024) << "before " << before << " KiB, after " << after << " KiB";
}

TEST_F(CustomRequestTest, RequestBytesCarryTheStoredHeadersTypeAndBody) {
    RecordingServer server;
    ASSERT_GT(server.port(), 0);
    KB_ApiReqCustomInfo r = get_of(server.url("/set?tally=1#ignored"));
    r.method = KB_API_REQ_PUT;
    r.headers = {{"X-Token", "abc"}, {"X-Dup", "1"}, {"X-Dup", "2"}, {"Accept", "*/*"}};
    r.content_type = KB_API_REQ_CT_JSON;
    r.body = R"({"on":1})";
    KB_ApiReqCustomResult res = run(r);
    EXPECT_EQ(res.module_code, 0) << res.error_message;
    EXPECT_EQ(res.response_body, "ok");
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string got = server.requests()[0];
    EXPECT_EQ(got.rfind("PUT /set?tally=1 HTTP/1.1\r\n", 0), 0u) << got;
    for (const char *line : {"\r\nX-Token: abc\r\n", "\r\nX-Dup: 1\r\nX-Dup: 2\r\n", "\r\nAccept: */*\r\n",
                             "\r\nContent-Type: application/json\r\n", "\r\nContent-Length: 8\r\n"})
        EXPECT_NE(got.find(line), std::string::npos) << line << " in " << got;
    EXPECT_EQ(got.substr(got.size() - 8), R"({"on":1})");

    // POST with a type and no body: the type goes, with an empty body.
    r = get_of(server.url("/"));
    r.method = KB_API_REQ_POST;
    r.content_type = KB_API_REQ_CT_XML;
    EXPECT_EQ(run(r).module_code, 0);
    ASSERT_TRUE(server.wait_requests(2));
    const std::string post = server.requests()[1];
    EXPECT_EQ(post.rfind("POST / HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(post.find("\r\nContent-Type: application/xml\r\n"), std::string::npos);
    EXPECT_EQ(post.substr(post.size() - 4), "\r\n\r\n");
}

TEST_F(CustomRequestTest, RepliesPastTheHeaderLimitsAreCutOff) {
    auto headers = [](int count, size_t name_len, size_t value_len) {
        std::string h;
        for (int i = 0; i < count; ++i) {
            std::string name = "X-" + std::to_string(i);
            name.resize(std::max(name.size(), name_len), 'n');
            h += name + ": " + std::string(value_len, 'v') + "\r\n";
        }
        return h;
    };
    struct Case {
        const char *what;
        std::string extra;
        int code;
    };
    // With the reply's own Date, Content-Length and Connection headers.
    const Case cases[] = {
        {"125 headers more", headers(125, 0, 1), 0},
        {"126 headers more", headers(126, 0, 1), -16},
        {"a name of 256", headers(1, 256, 1), 0},
        {"a name of 257", headers(1, 257, 1), -16},
        {"over 131072 bytes in all", headers(17, 0, 8000), -16},
        {"under 131072 bytes in all", headers(16, 0, 8000), 0},
        // The library's own cap on a header line comes first.
        {"a line over 8192", headers(1, 0, 9000), -12},
    };
    for (const Case &c : cases) {
        RecordingServer server("HTTP/1.1 200 OK\r\nDate: x\r\nConnection: close\r\n" + c.extra +
                               "Content-Length: 2\r\n\r\nok");
        const KB_ApiReqCustomResult res = run(get_of(server.url("/")));
        EXPECT_EQ(res.module_code, c.code) << c.what << ": " << res.error_message;
        EXPECT_EQ(res.transport_success, c.code == 0) << c.what;
        if (c.code == 0)
            continue;
        EXPECT_TRUE(res.response_headers.empty()) << c.what;
        EXPECT_TRUE(res.response_body.empty()) << c.what;
    }
}

TEST_F(CustomRequestTest, SlowRepliesAndAClosedPortAreTransportErrors) {
    RecordingServer slow;
    slow.hold();
    KB_ApiReqCustomInfo r = get_of(slow.url("/"));
    r.read_timeout_ms = 200;
    KB_ApiReqCustomResult res = run(r);
    EXPECT_EQ(res.module_code, -12);
    EXPECT_FALSE(res.transport_success);
    EXPECT_EQ(res.httplib_error, static_cast<int>(httplib::Error::Read));
    EXPECT_EQ(res.error_message, "Read");
    EXPECT_GE(res.elapsed_ms, 150);
    slow.release();

    // A listener whose queue is full takes no more connections.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 0), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len), 0);
    const int port = ntohs(a.sin_port);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i)
        fillers.push_back(e2e::tcp_connect_loopback(port, nullptr, 0, true));
    r = get_of("http://127.0.0.1:" + std::to_string(port) + "/");
    r.connect_timeout_ms = 200;
    res = run(r);
    EXPECT_EQ(res.module_code, -12);
    EXPECT_EQ(res.httplib_error, static_cast<int>(httplib::Error::ConnectionTimeout));
    EXPECT_EQ(res.error_message, "ConnectionTimeout");
    for (int f : fillers)
        close(f);
    close(fd);


    // A closed port refuses at once; what it was told goes to no log.
    const int closed = e2e::free_port();
    r = get_of("http://127.0.0.1:" + std::to_string(closed) + "/");
    r.method = KB_API_REQ_POST;
    r.headers = {{"Authorization", "Bearer s3cret-token"}};
    r.content_type = KB_API_REQ_CT_TEXT;
    r.body = "s3cret-body";
    log_set_save(1);
    log_buffer_clear();
    res = run(r);
    const std::string log = log_buffer_snapshot();
    log_set_save(0);
    EXPECT_EQ(res.module_code, -12);
    EXPECT_EQ(res.httplib_error, static_cast<int>(httplib::Error::Connection));
    EXPECT_EQ(res.error_message, "Connection");
    EXPECT_LT(res.elapsed_ms, 1000);
    EXPECT_NE(log.find("custom API request"), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
}

// The send buffers of this process's own private namespace, narrowed for a
// test and put back after it; nothing happens outside that namespace.
class PrivateSendBuffers {
  public:
    bool narrow(const std::string &value, std::string *why) {
        if (!e2e::private_network_once(why))
            return false;
        if (namespace_of("/proc/self/ns/net") == namespace_of("/proc/1/ns/net")) {
            *why = "not in a private network namespace";
            return false;
        }
        old_ = e2e::slurp(kPath);
        if (old_.empty() || !write(value)) {
            *why = std::string("cannot write ") + kPath;
            return false;
        }
        return true;
    }
    ~PrivateSendBuffers() {
        if (!old_.empty())
            write(old_);
    }

  private:
    static constexpr const char *kPath = "/proc/sys/net/ipv4/tcp_wmem";
    static std::string namespace_of(const char *link) {
        char buf[128] = {};
        const ssize_t n = readlink(link, buf, sizeof buf - 1);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }
    static bool write(const std::string &v) {
        FILE *f = std::fopen(kPath, "w");
        if (!f)
            return false;
        const bool ok = std::fputs(v.c_str(), f) >= 0;
        return std::fclose(f) == 0 && ok;
    }
    std::string old_;
};

// A peer that takes the connection and never reads: with the send buffer
// held small, the largest body cannot all be handed over in time. (With the
// kernel's usual buffers on loopback the whole body fits into the client's
// send buffer at once and the exchange ends on the read time-out.)
TEST_F(CustomRequestTest, APeerThatNeverReadsIsAWriteTimeout) {
    PrivateSendBuffers buffers;
    std::string why;
    if (!buffers.narrow("4096 4096 4096", &why))
        GTEST_SKIP() << why;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int tiny = 1;
    ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &tiny, sizeof tiny), 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len), 0);
    KB_ApiReqCustomInfo r = get_of("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/");
    r.method = KB_API_REQ_POST;
    r.content_type = KB_API_REQ_CT_TEXT;
    r.body.assign(262144, 'b');
    r.write_timeout_ms = 200;
    r.read_timeout_ms = 20000;
    const KB_ApiReqCustomResult res = run(r);
    close(fd);
    EXPECT_EQ(res.module_code, -12);
    EXPECT_FALSE(res.transport_success);
    EXPECT_EQ(res.httplib_error, static_cast<int>(httplib::Error::Write));
    EXPECT_EQ(res.error_message, "Write");
}

TEST_F(CustomRequestTest, NinthExecutionInFlightIsRefused) {
    RecordingServer server;
    server.hold();
    KB_ApiReqCustomInfo r = get_of(server.url("/"));
    r.read_timeout_ms = 20000;
    ASSERT_EQ(KB_ApiReqCustom_Add(r), 0);
    std::vector<std::thread> runners;
    std::vector<KB_ApiReqCustomResult> results(kKbApiReqMaxInFlight);
    for (int i = 0; i < kKbApiReqMaxInFlight; ++i)
        runners.emplace_back([&, i] { KB_ApiReqCustom_Execute(r.api_req_id, results[i]); });
    ASSERT_TRUE(server.wait_requests(kKbApiReqMaxInFlight));
    KB_ApiReqCustomResult ninth;
    EXPECT_EQ(KB_ApiReqCustom_Execute(r.api_req_id, ninth), -16);
    EXPECT_EQ(ninth.error_message, "custom API request resource limit exceeded");
    // A Deinit while they run leaves them their list.
    KB_ApiReqCustom_Deinit();
    server.release();
    for (std::thread &t : runners)
        t.join();
    for (const KB_ApiReqCustomResult &res : results)
        EXPECT_EQ(res.module_code, -12);
    // The places are free again.
    KB_ApiReqCustom_Init();
    RecordingServer answering;
    EXPECT_EQ(run(get_of(answering.url("/"))).module_code, 0);
}

// A host run sends nothing that leaves loopback: in a private namespace,
// with the namespace's marker taken away for the call, a request to an
// address of the namespace outside 127/8 is refused without a connection.
TEST_F(CustomRequestTest, HostRunsSendOnlyToLoopback) {
    std::string why;
    if (!e2e::private_network_once(&why) || !e2e::add_lo_addresses({"192.0.2.7"}, &why))
        GTEST_SKIP() << why;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "192.0.2.7", &a.sin_addr);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len), 0);
    const std::string url = "http://192.0.2.7:" + std::to_string(ntohs(a.sin_port)) + "/";

    unsetenv("VIDCORE_PRIVATE_NET");
    KB_ApiReqCustomResult res = run(get_of(url));
    setenv("VIDCORE_PRIVATE_NET", "1", 1);
    EXPECT_EQ(res.module_code, -12);
    EXPECT_EQ(res.httplib_error, static_cast<int>(httplib::Error::Connection));
    EXPECT_EQ(res.error_message, "Connection");
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0); // nobody connected

    // Inside a private network the device's own rules hold.
    KB_ApiReqCustomInfo r = get_of(url);
    r.read_timeout_ms = 200;
    res = run(r);
    EXPECT_EQ(res.module_code, -12);
    EXPECT_EQ(res.httplib_error, static_cast<int>(httplib::Error::Read));
    EXPECT_EQ(poll(&p, 1, 0), 1);
    close(fd);
}

// Every request the device sends for a caller says so (the API never takes
// it for one of the device's own programs), a redirect's too, also the 303
// that turns a POST into a GET and drops the request's other headers.
TEST_F(CustomRequestTest, EveryRequestAndRedirectCarriesTheRelayMark) {
    RecordingServer target;
    ASSERT_GT(target.port(), 0);
    const std::string mark = std::string("\r\n") + kApiRelayedHeader + ": custom-request\r\n";
    struct Case {
        const char *status;
        uint32_t method;
        const char *arrives; // the request line the target sees
    };
    const Case cases[] = {{"302 Found", KB_API_REQ_GET, "GET /t HTTP/1.1"},
                          {"303 See Other", KB_API_REQ_POST, "GET /t HTTP/1.1"},
                          {"307 Temporary Redirect", KB_API_REQ_PUT, "PUT /t HTTP/1.1"}};
    size_t seen = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        RecordingServer redirect(std::string("HTTP/1.1 ") + c.status + "\r\nLocation: " + target.url("/t") +
                                 "\r\nContent-Length: 0\r\n\r\n");
        KB_ApiReqCustomInfo r = get_of(redirect.url("/"));
        r.method = c.method;
        r.headers = {{"X-Other", "1"}};
        if (c.method != KB_API_REQ_GET) {
            r.body = "b";
            r.content_type = KB_API_REQ_CT_TEXT;
        }
        r.follow_redirects = true;
        const KB_ApiReqCustomResult res = run(r);
        EXPECT_EQ(res.http_status, 200) << res.error_message;
        ASSERT_EQ(redirect.requests().size(), 1u);
        EXPECT_NE(redirect.requests()[0].find(mark), std::string::npos) << redirect.requests()[0];
        ASSERT_TRUE(target.wait_requests(++seen));
        const std::string got = target.requests().back();
        EXPECT_EQ(got.rfind(c.arrives, 0), 0u) << got;
        EXPECT_NE(got.find(mark), std::string::npos) << got;
    }

    // A path on the same host is followed too, up to the client's limit of
    // redirects: a server sending each request back to itself sees the
    // first one and 20 more, every one marked, and the run fails.
    RecordingServer loop("HTTP/1.1 302 Found\r\nLocation: /again?n=1\r\nContent-Length: 0\r\n\r\n");
    KB_ApiReqCustomInfo r = get_of(loop.url("/"));
    r.follow_redirects = true;
    const KB_ApiReqCustomResult res = run(r);
    EXPECT_EQ(res.module_code, KB_API_REQ_TRANSPORT_ERROR);
    EXPECT_EQ(res.httplib_error, static_cast<int>(httplib::Error::ExceedRedirectCount));
    const std::vector<std::string> got = loop.requests();
    ASSERT_EQ(got.size(), 21u);
    EXPECT_EQ(got[20].rfind("GET /again?n=1 HTTP/1.1", 0), 0u) << got[20];
    for (const std::string &one : got)
        EXPECT_NE(one.find(mark), std::string::npos) << one;
}

// Nor does a redirect: it names a host that nobody checked, so on a host
// run every socket of the request is tied to loopback. The other host is
// a peer namespace behind a veth pair, reached only off loopback.
TEST_F(CustomRequestTest, HostRunRedirectsStayOnLoopback) {
    std::string why;
    e2e::PeerNamespace peer;
    if (!e2e::private_network_once(&why) || !peer.start(&why))
        GTEST_SKIP() << why;
    const int port = e2e::free_port();
    e2e::Child http;
    e2e::ChildOptions opt;
    opt.pipe_out = false;
    ASSERT_TRUE(http.start(peer.inside({"/usr/bin/python3", "-m", "http.server", "--bind", e2e::PeerNamespace::kPeerAddr,
                                        "--directory", root_.path(), std::to_string(port)}),
                           opt));
    const std::string there = std::string("http://") + e2e::PeerNamespace::kPeerAddr + ":" + std::to_string(port) + "/";
    KbApiReqUrl u;
    ASSERT_EQ(KB_ApiReqCustom_Split_Url(there, u), 0);
    KB_ApiReqCustomInfo direct = get_of(there);
    direct.read_timeout_ms = 1000;
    ASSERT_TRUE(e2e::poll_until([&] { return run(direct).http_status == 200; }, 10000, 50));

    RecordingServer redirect("HTTP/1.1 302 Found\r\nLocation: " + there + "\r\nContent-Length: 0\r\n\r\n");
    KB_ApiReqCustomInfo r = get_of(redirect.url("/"));
    r.follow_redirects = true;
    // Inside the private network the redirect is followed ...
    const KB_ApiReqCustomResult followed = run(r);
    EXPECT_EQ(followed.http_status, 200) << followed.error_message;
    // ... on a host run it cannot leave loopback: the peer is not
    // connected to (at worst a short connect time-out is waited out).
    r.connect_timeout_ms = 300;
    unsetenv("VIDCORE_PRIVATE_NET");
    const KB_ApiReqCustomResult res = run(r);
    setenv("VIDCORE_PRIVATE_NET", "1", 1);
    EXPECT_EQ(res.module_code, -12);
    EXPECT_FALSE(res.transport_success);
    EXPECT_EQ(redirect.requests().size(), 2u);
}

} // namespace
