#include "ipc_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

std::atomic<int> g_calls{0};

// Stands in for the "/local" handler: echoes what it got, answers a body
// that is not JSON the way the real one does, and can throw or answer big.
std::string echo_handler(const std::string &query, const std::string &body) {
    ++g_calls;
    nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_discarded())
        return R"({"rsp":"failed"})";
    if (j.is_object() && j.contains("throw"))
        throw std::runtime_error("boom");
    if (j.is_object() && j.contains("big"))
        return nlohmann::json{{"rsp", "succeed"}, {"data", std::string(j["big"].get<size_t>(), 'x')}}.dump();
    return nlohmann::json{{"rsp", "succeed"}, {"query", query}, {"body", j}}.dump();
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class Conn {
  public:
    explicit Conn(const std::string &path) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
        if (connect(fd_, (sockaddr *)&addr, sizeof(addr)) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Conn() {
        if (fd_ >= 0)
            close(fd_);
    }
    Conn(const Conn &) = delete;
    Conn &operator=(const Conn &) = delete;
    bool ok() const { return fd_ >= 0; }

    bool send_text(const std::string &s) {
        size_t off = 0;
        while (off < s.size()) {
            ssize_t n = send(fd_, s.data() + off, s.size() - off, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            off += (size_t)n;
        }
        return true;
    }

    // Reads until done(text) holds, the peer closes or timeout_ms pass; with
    // `quiet`, they count from the last bytes that came (a long reply on a
    // busy machine).
    std::string read_until(const std::function<bool(const std::string &)> &done, int timeout_ms = 5000,
                           bool quiet = false) {
        std::string text;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        eof_ = false;
        while (!done(text)) {
            int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                           end - std::chrono::steady_clock::now())
                           .count();
            if (left <= 0)
                break;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, left) <= 0)
                break;
            char buf[65536];
            ssize_t n = recv(fd_, buf, sizeof(buf), 0);
            if (n <= 0) {
                eof_ = true;
                break;
            }
            text.append(buf, (size_t)n);
            if (quiet)
                end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        }
        return text;
    }

    // One whole reply: a JSON text or one of the server's plain messages.
    std::string reply(int timeout_ms = 5000) {
        return read_until(
            [](const std::string &t) {
                return t == "Handler not found" || t == "Too many clients" || nlohmann::json::accept(t);
            },
            timeout_ms);
    }
    std::string exchange(const std::string &request) {
        if (!send_text(request))
            return "<send failed>";
        return reply();
    }
    // True when the server closes the connection within timeout_ms; what
    // arrived before is in *before.
    bool closed_within(int timeout_ms, std::string *before = nullptr) {
        std::string t = read_until([](const std::string &) { return false; }, timeout_ms);
        if (before)
            *before = t;
        return eof_;
    }

  private:
    int fd_ = -1;
    bool eof_ = false;
};

class IpcServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ipcXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        sock_ = dir_ + "/vc.sock";
        ASSERT_EQ(ipc_server_register("/local", echo_handler), 0);
        g_calls = 0;
    }
    void TearDown() override {
        ipc_server_stop();
        std::string cmd = "rm -rf " + dir_; // our own mkdtemp folder
        if (system(cmd.c_str()) != 0) {
        }
    }
    void start(int idle_s = 30) { ASSERT_EQ(ipc_server_start(sock_, idle_s), 0); }

    std::string dir_, sock_;
};

TEST_F(IpcServerTest, RequestsOnOneConnection) {
    start();
    Conn c(sock_);
    ASSERT_TRUE(c.ok());
    struct Case {
        const char *request;
        const char *reply;
    } cases[] = {
        {"/local?local\n{\"a\":1}", R"({"body":{"a":1},"query":"local","rsp":"succeed"})"},
        {"/local\n{\"a\":1}", R"({"body":{"a":1},"query":"","rsp":"succeed"})"},
        {"/other?local\n{\"a\":1}", "Handler not found"},
        {"/local?local\n[1,2]", R"({"body":[1,2],"query":"local","rsp":"succeed"})"},
        // Braces and quotes inside strings, and newlines inside the body,
        // neither end nor extend the request.
        {"/local?local\n{\"s\":\"}{\\\"[\",\n \"t\":[1,{\"u\":\"\\n\"}]}",
         R"({"body":{"s":"}{\"[","t":[1,{"u":"\n"}]},"query":"local","rsp":"succeed"})"},
    };
    for (const auto &k : cases)
        EXPECT_EQ(c.exchange(k.request), k.reply) << k.request;
    EXPECT_EQ(g_calls, 4);
}

TEST_F(IpcServerTest, BackToBackRequestsInOneWrite) {
    start();
    Conn c(sock_);
    ASSERT_TRUE(c.ok());
    // A client that ends its requests with a newline must not get a
    // spurious "Handler not found" for the trailing whitespace.
    ASSERT_TRUE(c.send_text("/local?a\n{\"n\":1}\n/local?b\n{\"n\":2}\r\n"));
    std::string want = R"({"body":{"n":1},"query":"a","rsp":"succeed"})"
                       R"({"body":{"n":2},"query":"b","rsp":"succeed"})";
    EXPECT_EQ(c.read_until([&](const std::string &t) { return t.size() >= want.size(); }), want);
    EXPECT_EQ(c.read_until([](const std::string &) { return false; }, 2 * kIpcPartialTimeoutMs), "");
}

TEST_F(IpcServerTest, RequestSplitOverSeveralWrites) {
    start();
    Conn c(sock_);
    ASSERT_TRUE(c.ok());
    const char *pieces[] = {"/local?lo", "cal\n", "{\"s\":\"a}", "\\\"b\",\n\"n\":[1,{", "\"x\":2}]}"};
    for (const char *p : pieces) {
        ASSERT_TRUE(c.send_text(p));
        sleep_ms(30);
    }
    EXPECT_EQ(c.reply(), R"({"body":{"n":[1,{"x":2}],"s":"a}\"b"},"query":"local","rsp":"succeed"})");
    EXPECT_EQ(g_calls, 1);
}

TEST_F(IpcServerTest, BadInputGetsAClearReplyAndTheConnectionGoesOn) {
    start();
    Conn c(sock_);
    ASSERT_TRUE(c.ok());
    struct Case {
        std::string request;
        const char *reply;
    } cases[] = {
        // No newline and no body: taken as it is after the quiet time-out.
        {std::string("\x01\x02garbage\xff without newline"), "Handler not found"},
        {"/local?local\nnot json", R"({"rsp":"failed"})"},
        {"/local?local\n{\"a\":", R"({"rsp":"failed"})"}, // cut short, then silence
        {"/local?local\n", R"({"rsp":"failed"})"},
        {"/local?local\n{\"throw\":1}", R"({"error":"handler failed: boom","rsp":"failed"})"},
    };
    CaptureStdout();
    for (const auto &k : cases)
        EXPECT_EQ(c.exchange(k.request), k.reply) << k.request;
    EXPECT_EQ(c.exchange("/local?local\n{}"), R"({"body":{},"query":"local","rsp":"succeed"})");
    std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("exception catched : boom\n"), std::string::npos) << out;
}

TEST_F(IpcServerTest, OversizeRequestsAreRefusedAndClosed) {
    start();
    auto request_of = [](size_t total) {
        std::string head = "/local?local\n{\"s\":\"";
        return head + std::string(total - head.size() - 2, 'x') + "\"}";
    };
    {
        Conn c(sock_);
        ASSERT_TRUE(c.ok());
        std::string req = request_of(kIpcMaxRequest);
        auto r = nlohmann::json::parse(c.exchange(req), nullptr, false);
        ASSERT_TRUE(r.is_object());
        EXPECT_EQ(r["body"]["s"].get<std::string>().size(), std::count(req.begin(), req.end(), 'x'));
    }
    const std::string too_long = R"({"error":"request longer than 4095 bytes","rsp":"failed"})";
    for (size_t size : {kIpcMaxRequest + 1, (size_t)60000}) {
        Conn c(sock_);
        ASSERT_TRUE(c.ok());
        c.send_text(request_of(size)); // the server may close before all is sent
        std::string got;
        EXPECT_TRUE(c.closed_within(5000, &got)) << size;
        EXPECT_EQ(got, too_long) << size;
    }
    {
        Conn c(sock_);
        ASSERT_TRUE(c.ok());
        c.send_text("/nowhere\n" + std::string(8000, '{'));
        std::string got;
        EXPECT_TRUE(c.closed_within(5000, &got));
        EXPECT_EQ(got, too_long);
    }
    EXPECT_EQ(g_calls, 1);
    Conn after(sock_);
    EXPECT_EQ(after.exchange("/local?local\n{}"), R"({"body":{},"query":"local","rsp":"succeed"})");
}

TEST_F(IpcServerTest, LargeReplyIsSentWholeWithoutStallingOthers) {
    start();
    const size_t big = 4 * 1024 * 1024; // far beyond what a socket buffers
    Conn a(sock_), b(sock_);
    ASSERT_TRUE(a.ok() && b.ok());
    ASSERT_TRUE(a.send_text("/local?local\n{\"big\":" + std::to_string(big) + "}"));
    sleep_ms(100); // a does not read yet: its reply is stuck in the socket
    // A server stalled on a would never answer b while a does not read; on a
    // busy machine making the big reply alone may take longer than 5 s.
    ASSERT_TRUE(b.send_text("/local?local\n{}"));
    EXPECT_EQ(b.reply(60000), R"({"body":{},"query":"local","rsp":"succeed"})");
    std::string want = R"({"data":")" + std::string(big, 'x') + R"(","rsp":"succeed"})";
    EXPECT_TRUE(a.read_until([&](const std::string &t) { return t.size() >= want.size(); }, 5000, true) == want);
    // The connection still takes requests after the big reply.
    EXPECT_EQ(a.exchange("/local?q\n{}"), R"({"body":{},"query":"q","rsp":"succeed"})");
}

TEST_F(IpcServerTest, SilentClientTimesOutWhileOthersAreServed) {
    start(1);
    CaptureStdout();
    Conn silent(sock_), busy(sock_);
    ASSERT_TRUE(silent.ok() && busy.ok());
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(busy.exchange("/local?local\n{}"), R"({"body":{},"query":"local","rsp":"succeed"})");
        sleep_ms(250);
    }
    std::string before;
    EXPECT_TRUE(silent.closed_within(5000, &before));
    EXPECT_EQ(before, "");
    EXPECT_EQ(busy.exchange("/local?local\n{}"), R"({"body":{},"query":"local","rsp":"succeed"})");
    std::string out = GetCapturedStdout();
    EXPECT_TRUE(std::regex_search(out, std::regex("Client [0-9]+ timed out\n"))) << out;
}

TEST_F(IpcServerTest, HundredAndFirstClientIsTurnedAway) {
    start();
    std::vector<std::unique_ptr<Conn>> conns;
    for (int i = 0; i < kIpcMaxClients; ++i) {
        conns.push_back(std::make_unique<Conn>(sock_));
        ASSERT_EQ(conns.back()->exchange("/local?local\n{}"), R"({"body":{},"query":"local","rsp":"succeed"})")
            << i;
    }
    {
        Conn extra(sock_);
        ASSERT_TRUE(extra.ok());
        std::string got;
        EXPECT_TRUE(extra.closed_within(5000, &got));
        EXPECT_EQ(got, "Too many clients");
    }
    // A freed place is taken by the next client once the server has seen
    // the close.
    conns.front().reset();
    std::string got;
    for (int tries = 0; tries < 100; ++tries) {
        Conn next(sock_);
        got = next.exchange("/local?local\n{}");
        if (got != "Too many clients")
            break;
        sleep_ms(20);
    }
    EXPECT_EQ(got, R"({"body":{},"query":"local","rsp":"succeed"})");
    EXPECT_EQ(conns.back()->exchange("/local?x\n{}"), R"({"body":{},"query":"x","rsp":"succeed"})");
}

TEST_F(IpcServerTest, StartChecksThePathAndStopRemovesTheSocket) {
    EXPECT_EQ(ipc_server_start(std::string(200, 'a'), 30), -1);
    EXPECT_EQ(ipc_server_start(sock_, 0), -1);

    // Something that is not a socket is never removed.
    int f = open(sock_.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(f, 0);
    close(f);
    EXPECT_EQ(ipc_server_start(sock_), -1);
    struct stat st;
    ASSERT_EQ(stat(sock_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    unlink(sock_.c_str());

    // A live server's socket is not taken over; once it is gone, the stale
    // file is replaced.
    int other = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", sock_.c_str());
    ASSERT_EQ(bind(other, (sockaddr *)&addr, sizeof(addr)), 0);
    ASSERT_EQ(listen(other, 4), 0);
    EXPECT_EQ(ipc_server_start(sock_), -1);
    close(other);
    start();
    EXPECT_EQ(ipc_server_start(sock_), -1); // already running
    {
        Conn c(sock_);
        EXPECT_EQ(c.exchange("/local?local\n{}"), R"({"body":{},"query":"local","rsp":"succeed"})");
        ipc_server_stop();
        EXPECT_TRUE(c.closed_within(1000));
    }
    EXPECT_NE(stat(sock_.c_str(), &st), 0);
    EXPECT_FALSE(Conn(sock_).ok());
    ipc_server_stop();
    start(); // and again after a stop
    EXPECT_EQ(Conn(sock_).exchange("/other\n{}"), "Handler not found");
}

TEST_F(IpcServerTest, ClientOfAnotherUserIsRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    start();
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(chmod(sock_.c_str(), 0777), 0); // only the server's own check is left
    std::string req = "/local?local\n{}";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", sock_.c_str());
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(fd, (sockaddr *)&addr, sizeof(addr)) != 0)
            _exit(2);
        send(fd, req.data(), req.size(), MSG_NOSIGNAL);
        char buf[256];
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        _exit(n > 0 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered, 2: could not connect, 3: setuid failed";
    EXPECT_EQ(g_calls, 0);
}

} // namespace
