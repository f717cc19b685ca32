// Runs the websocket test client (ws_client.py under the system's python3)
// with a list of steps; the results of the steps, null when the client
// failed. The including target defines WS_CLIENT_PY, the script's path.
#pragma once

#include "fixture.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace e2e {

// A client that a test expects to fail at times (a server may refuse or
// drop it) passes must_succeed false: a failure is then no test failure.
inline Json run_ws_client(const Json &steps, std::string *raw = nullptr, bool must_succeed = true) {
    std::string out;
    run_program({"/usr/bin/python3", WS_CLIENT_PY, steps.dump()}, &out, {}, 180000);
    if (raw)
        *raw = out;
    size_t brace = out.rfind("\n{");
    brace = brace == std::string::npos ? out.find('{') : brace + 1;
    Json j = brace == std::string::npos ? Json() : Json::parse(out.substr(brace), nullptr, false);
    if (!j.is_object() || !j.contains("steps")) {
        if (must_succeed)
            ADD_FAILURE() << "client failed: " << out;
        return Json();
    }
    return j["steps"];
}

// A websocket connection made by hand, for what a server does with
// connections that say nothing: TCP to 127.0.0.1:port (bound to `source`
// first when given, an address a test put on `lo`), then the upgrade
// request unless `handshake` is false, and the server's answer to it.
class RawWsConnection {
  public:
    explicit RawWsConnection(int port, const char *source = nullptr, bool handshake = true,
                             int answer_ms = 5000) {
        fd_ = tcp_connect_loopback(port, source);
        if (fd_ < 0 || !handshake)
            return;
        const std::string req = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        if (send(fd_, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size()))
            return;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(scaled_ms(answer_ms));
        while (head_.find("\r\n\r\n") == std::string::npos && !eof_ && std::chrono::steady_clock::now() < end)
            read_some(50);
        upgraded_ = head_.rfind("HTTP/1.1 101", 0) == 0;
    }
    ~RawWsConnection() { reset(); }
    RawWsConnection(const RawWsConnection &) = delete;
    RawWsConnection &operator=(const RawWsConnection &) = delete;

    bool connected() const { return fd_ >= 0; }
    // The server answered the upgrade with 101.
    bool upgraded() const { return upgraded_; }
    // One short text message, masked as a client's must be.
    bool send_text(const std::string &text) {
        if (fd_ < 0 || text.size() > 125)
            return false;
        std::string f;
        f += static_cast<char>(0x81);
        f += static_cast<char>(0x80 | text.size());
        const char mask[4] = {0x12, 0x34, 0x56, 0x78};
        f.append(mask, 4);
        for (size_t i = 0; i < text.size(); ++i)
            f += static_cast<char>(text[i] ^ mask[i % 4]);
        return send(fd_, f.data(), f.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(f.size());
    }
    // True once bytes from the server wait within timeout_ms (scaled),
    // without reading them: a client that reads nothing can tell it plays.
    bool readable(int timeout_ms) const {
        pollfd p{fd_, POLLIN, 0};
        return fd_ >= 0 && poll(&p, 1, scaled_ms(timeout_ms)) > 0 && (p.revents & POLLIN);
    }
    // True once the server closes (a close message or the end of the
    // stream) within timeout_ms (scaled); the connection is never read
    // otherwise, so nothing is answered.
    bool wait_close(int timeout_ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(scaled_ms(timeout_ms));
        size_t start = head_.size();
        while (!eof_ && std::chrono::steady_clock::now() < end) {
            read_some(50);
            // After the answer a silent client gets nothing but a close.
            size_t body = upgraded_ ? head_.find("\r\n\r\n") + 4 : start;
            if (head_.size() > body && static_cast<unsigned char>(head_[body]) == 0x88)
                return true;
        }
        return eof_;
    }

  private:
    void read_some(int ms) {
        pollfd p{fd_, POLLIN, 0};
        if (fd_ < 0 || poll(&p, 1, ms) <= 0)
            return;
        char buf[4096];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n <= 0)
            eof_ = true;
        else
            head_.append(buf, static_cast<size_t>(n));
    }
    void reset() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

    int fd_ = -1;
    std::string head_;
    bool upgraded_ = false;
    bool eof_ = false;
};

} // namespace e2e
