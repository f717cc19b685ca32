// A plain RTSP/TCP client for the cases real players never produce
// (a client that vanishes mid-stream, broken requests, a silent socket) and
// for the benchmark's many light readers. It speaks just enough RTSP 1.0:
// DESCRIBE, SETUP of the video track over TCP-interleaved, PLAY, TEARDOWN.
// Every wait and time-out of it grows by the test time scale.
#pragma once

#include "fixture.h"
#include "time_scale.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

namespace e2e {

inline int rtsp_status(const std::string &resp) {
    if (resp.compare(0, 9, "RTSP/1.0 ") != 0 || resp.size() < 12)
        return 0;
    return std::atoi(resp.c_str() + 9);
}

inline std::string rtsp_header(const std::string &resp, const std::string &name) {
    size_t p = resp.find("\r\n" + name + ": ");
    if (p == std::string::npos)
        return "";
    p += name.size() + 4;
    size_t e = resp.find("\r\n", p);
    return resp.substr(p, e == std::string::npos ? std::string::npos : e - p);
}

class RtspClient {
  public:
    using Clock = std::chrono::steady_clock;
    // Called for every interleaved packet: channel, bytes, length.
    using PacketFn = std::function<void(int, const uint8_t *, size_t)>;

    explicit RtspClient(int port) : fd_(tcp_connect_loopback(port)), connected_(fd_ >= 0) {}
    ~RtspClient() {
        if (fd_ >= 0)
            close(fd_);
    }
    RtspClient(const RtspClient &) = delete;
    RtspClient &operator=(const RtspClient &) = delete;

    bool connected() const { return connected_; }
    uint64_t bytes_read() const { return bytes_read_; }
    const std::string &session() const { return session_; }

    void send_raw(const std::string &s) { (void)!::send(fd_, s.data(), s.size(), MSG_NOSIGNAL); }

    // Sends one request and returns its response (head and body); "" when
    // none came in time or the server closed the connection.
    std::string request(const std::string &method, const std::string &url, const std::string &extra = "",
                        int timeout_ms = 5000) {
        std::string req = method + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq_) + "\r\n";
        if (!session_.empty())
            req += "Session: " + session_ + "\r\n";
        send_raw(req + extra + "\r\n");
        return response(timeout_ms);
    }

    // The next response, skipping interleaved media ahead of it.
    std::string response(int timeout_ms = 5000) {
        auto deadline = deadline_in(timeout_ms);
        for (;;) {
            skip_packets({});
            size_t end = buf_.find("\r\n\r\n");
            if (!buf_.empty() && buf_[0] != '$' && end != std::string::npos) {
                size_t body = 0;
                std::string cl = rtsp_header(buf_.substr(0, end + 2), "Content-Length");
                if (!cl.empty())
                    body = std::strtoul(cl.c_str(), nullptr, 10);
                if (buf_.size() >= end + 4 + body) {
                    std::string r = buf_.substr(0, end + 4 + body);
                    buf_.erase(0, end + 4 + body);
                    return r;
                }
            }
            if (!fill(deadline))
                return "";
        }
    }

    // DESCRIBE, SETUP of the first video track over TCP (channels 0-1) and
    // PLAY. The status of the first request that failed, or 200.
    int play_video_tcp(const std::string &url, int timeout_ms = 8000) {
        std::string sdp = request("DESCRIBE", url, "Accept: application/sdp\r\n", timeout_ms);
        if (rtsp_status(sdp) != 200)
            return rtsp_status(sdp) ? rtsp_status(sdp) : -1;
        std::string base = rtsp_header(sdp, "Content-Base");
        if (base.empty())
            base = url + "/";
        size_t m = sdp.find("m=video");
        size_t c = m == std::string::npos ? m : sdp.find("a=control:", m);
        if (c == std::string::npos)
            return -1;
        c += 10;
        std::string control = sdp.substr(c, sdp.find_first_of("\r\n", c) - c);
        std::string track = control.compare(0, 7, "rtsp://") == 0 ? control : base + control;
        std::string setup = request("SETUP", track, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n", timeout_ms);
        if (rtsp_status(setup) != 200)
            return rtsp_status(setup) ? rtsp_status(setup) : -1;
        session_ = rtsp_header(setup, "Session");
        session_ = session_.substr(0, session_.find(';'));
        std::string play = request("PLAY", url, "Range: npt=0.000-\r\n", timeout_ms);
        return rtsp_status(play) ? rtsp_status(play) : -1;
    }

    // Reads media for a while, handing each interleaved packet to fn.
    // False when the connection ended before the time was up.
    bool read_media(int duration_ms, const PacketFn &fn = {}) {
        auto deadline = deadline_in(duration_ms);
        for (;;) {
            skip_packets(fn);
            if (!fill(deadline))
                return !eof_;
        }
    }

    // Reads media until fn says stop (true) or the time is up; true when stopped by fn.
    bool read_media_until(int timeout_ms, const std::function<bool(int, const uint8_t *, size_t)> &fn) {
        auto deadline = deadline_in(timeout_ms);
        bool done = false;
        for (;;) {
            skip_packets([&](int ch, const uint8_t *p, size_t n) { done = done || fn(ch, p, n); });
            if (done)
                return true;
            if (!fill(deadline))
                return false;
        }
    }

    // True when the server closed the connection within the time.
    bool closed_within(int timeout_ms) {
        auto deadline = deadline_in(timeout_ms);
        while (fill(deadline))
            buf_.clear();
        return eof_;
    }

  private:
    static Clock::time_point deadline_in(int ms) { return Clock::now() + std::chrono::milliseconds(scaled_ms(ms)); }

    // Hands over the whole interleaved packets at the head of the buffer.
    void skip_packets(const PacketFn &fn) {
        size_t off = 0;
        while (buf_.size() - off >= 4 && buf_[off] == '$') {
            size_t len = (static_cast<uint8_t>(buf_[off + 2]) << 8) | static_cast<uint8_t>(buf_[off + 3]);
            if (buf_.size() - off < 4 + len)
                break;
            if (fn)
                fn(static_cast<uint8_t>(buf_[off + 1]), reinterpret_cast<const uint8_t *>(buf_.data() + off + 4), len);
            off += 4 + len;
        }
        buf_.erase(0, off);
    }

    bool fill(Clock::time_point deadline) {
        if (eof_)
            return false;
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0)
            return false;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, left) <= 0)
            return false;
        char tmp[65536];
        ssize_t n = recv(fd_, tmp, sizeof tmp, 0);
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        bytes_read_ += static_cast<uint64_t>(n);
        buf_.append(tmp, static_cast<size_t>(n));
        return true;
    }

    int fd_ = -1;
    bool connected_ = false;
    bool eof_ = false;
    int cseq_ = 0;
    uint64_t bytes_read_ = 0;
    std::string session_;
    std::string buf_;
};

// Fields of an RTP packet the tests and the benchmark look at.
struct RtpHeader {
    bool marker = false;
    uint32_t timestamp = 0;
};

inline bool rtp_header(const uint8_t *p, size_t n, RtpHeader *h) {
    if (n < 12 || (p[0] >> 6) != 2)
        return false;
    h->marker = (p[1] & 0x80) != 0;
    h->timestamp = (uint32_t(p[4]) << 24) | (uint32_t(p[5]) << 16) | (uint32_t(p[6]) << 8) | p[7];
    return true;
}

} // namespace e2e
