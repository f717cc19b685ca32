// The local socket's server in this process: clients that flood it with
// requests and never read, and clients that send many at once.
#include "localsock.h"
#include "time_scale.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const std::string kNotFound = "Handler not found"; // the answer to any path but /local

int connect_unix(const std::string &path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// Reads until `want` bytes came, the server closed, or timeout_ms passed.
std::string read_some(int fd, size_t want, int timeout_ms, bool *eof = nullptr) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    if (eof)
        *eof = false;
    while (got.size() < want) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1)
            break;
        char buf[65536];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            if (eof)
                *eof = true;
            break;
        }
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

class LocalSock : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/lsXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/sock";
    }
    void TearDown() override {
        localsock_stop();
        rmdir(dir_.c_str());
    }
    std::string dir_, path_;
};

// A client that sends requests without end and never reads their answers
// fills its socket; the server then neither waits on it nor reads it, so
// another client is answered at once, and the staller is closed once it has
// taken nothing for the idle time.
TEST_F(LocalSock, ClientThatNeverReadsHoldsUpNobody) {
    // Longer than the wait below that tells the staller's socket is full.
    const int idle_ms = e2e::scaled_ms(1000);
    ASSERT_EQ(localsock_start(path_, idle_ms), 0);
    int staller = connect_unix(path_);
    ASSERT_GE(staller, 0);
    fcntl(staller, F_SETFL, O_NONBLOCK);
    std::string batch;
    for (int i = 0; i < 100; ++i)
        batch += "/x\n{}\n";
    // Until the server stops taking: the socket stays full for a while.
    size_t sent = 0;
    pollfd p{staller, POLLOUT, 0};
    while (sent < (256u << 20) && poll(&p, 1, e2e::scaled_ms(300)) == 1) {
        ssize_t n = send(staller, batch.data(), batch.size(), MSG_NOSIGNAL);
        ASSERT_TRUE(n > 0 || errno == EAGAIN) << "the server closed the staller while it was still sending";
        if (n > 0)
            sent += static_cast<size_t>(n);
    }
    ASSERT_LT(sent, 256u << 20) << "the server never stopped reading a client that does not read";

    int other = connect_unix(path_);
    ASSERT_GE(other, 0);
    const std::string ask = "/y\n{\"a\":1}";
    ASSERT_EQ(send(other, ask.data(), ask.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ask.size()));
    EXPECT_EQ(read_some(other, kNotFound.size(), e2e::scaled_ms(5000)), kNotFound);

    // The staller's socket is closed by the server (unread, so reset).
    p = {staller, POLLRDHUP, 0};
    EXPECT_EQ(poll(&p, 1, idle_ms + e2e::scaled_ms(10000)), 1);
    EXPECT_NE(p.revents & (POLLRDHUP | POLLHUP | POLLERR), 0);
    close(staller);
    close(other);
    // And the server goes on serving.
    int next = connect_unix(path_);
    ASSERT_GE(next, 0);
    ASSERT_EQ(send(next, ask.data(), ask.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ask.size()));
    EXPECT_EQ(read_some(next, kNotFound.size(), e2e::scaled_ms(5000)), kNotFound);
    close(next);
}

// Requests sent in one go, far more than one queue of replies holds, are
// each answered once, also after the client said its last word; a request
// that is not JSON is answered and ends the connection.
TEST_F(LocalSock, ManyRequestsAtOnceAreEachAnswered) {
    ASSERT_EQ(localsock_start(path_), 0);
    const int count = 20000;
    std::string all;
    for (int i = 0; i < count; ++i)
        all += "/x?n=" + std::to_string(i) + "\n{\"n\":" + std::to_string(i) + "}\r\n";
    for (bool then_invalid : {false, true}) {
        int fd = connect_unix(path_);
        ASSERT_GE(fd, 0);
        std::string text = then_invalid ? all + "/x\n{nope}" : all;
        std::thread writer([fd, &text] {
            size_t off = 0;
            while (off < text.size()) {
                ssize_t n = send(fd, text.data() + off, text.size() - off, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                off += static_cast<size_t>(n);
            }
            shutdown(fd, SHUT_WR);
        });
        std::string want;
        for (int i = 0; i < count; ++i)
            want += kNotFound;
        if (then_invalid)
            want += "{\"rsp\":\"failed\"}";
        bool eof = false;
        std::string got = read_some(fd, want.size() + 1, e2e::scaled_ms(30000), &eof);
        writer.join();
        EXPECT_EQ(got.size(), want.size()) << (then_invalid ? "then invalid" : "plain");
        EXPECT_TRUE(got == want) << (then_invalid ? "then invalid" : "plain");
        EXPECT_TRUE(eof) << (then_invalid ? "then invalid" : "plain");
        close(fd);
    }
}

} // namespace
