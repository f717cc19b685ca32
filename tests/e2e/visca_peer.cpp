#include "visca_peer.h"

#include "time_scale.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>

namespace e2e {

Bytes visca_bytes(const std::string &hex) {
    Bytes out;
    std::istringstream in(hex);
    std::string tok;
    while (in >> tok)
        out.push_back(static_cast<uint8_t>(std::stoul(tok, nullptr, 16)));
    return out;
}

std::string visca_hex(const Bytes &bytes) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(b, sizeof b, "%02X", bytes[i]);
        if (i)
            s += ' ';
        s += b;
    }
    return s;
}

const char *visca_way_name(ViscaWay way) {
    switch (way) {
    case ViscaWay::tcp:
        return "tcp";
    case ViscaWay::udp:
        return "udp";
    case ViscaWay::ip:
        return "visca-over-ip";
    }
    return "?";
}

ViscaPeer::ViscaPeer(ViscaWay way, int port) : way_(way) {
    const bool tcp = way == ViscaWay::tcp;
    fd_ = socket(AF_INET, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // UDP sockets are connected too: only the device's datagrams arrive.
    if (connect(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

ViscaPeer::~ViscaPeer() {
    if (fd_ >= 0)
        close(fd_);
}

bool ViscaPeer::send_raw(const Bytes &bytes) {
    if (fd_ < 0)
        return false;
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

bool ViscaPeer::send(const Bytes &message, uint32_t seq) {
    if (way_ != ViscaWay::ip)
        return send_raw(message);
    Bytes d = {0x01,
               0x00,
               static_cast<uint8_t>(message.size() >> 8),
               static_cast<uint8_t>(message.size()),
               static_cast<uint8_t>(seq >> 24),
               static_cast<uint8_t>(seq >> 16),
               static_cast<uint8_t>(seq >> 8),
               static_cast<uint8_t>(seq)};
    d.insert(d.end(), message.begin(), message.end());
    return send_raw(d);
}

Bytes ViscaPeer::next(int timeout_ms) {
    if (fd_ < 0)
        return {};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(scaled_ms(timeout_ms));
    for (;;) {
        if (way_ == ViscaWay::tcp) {
            for (size_t i = 0; i < pending_.size(); ++i) {
                if (pending_[i] != 0xFF)
                    continue;
                Bytes m(pending_.begin(), pending_.begin() + long(i) + 1);
                pending_.erase(pending_.begin(), pending_.begin() + long(i) + 1);
                return m;
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return {};
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        uint8_t buf[2048];
        const ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            if (way_ == ViscaWay::tcp)
                return {};
            continue;
        }
        if (way_ != ViscaWay::tcp)
            return Bytes(buf, buf + n);
        pending_.insert(pending_.end(), buf, buf + n);
    }
}

std::vector<Bytes> ViscaPeer::exchange(const Bytes &message, uint32_t seq, int timeout_ms) {
    std::vector<Bytes> got;
    if (!send(message, seq))
        return got;
    for (;;) {
        Bytes r = next(timeout_ms);
        if (r.empty())
            return got;
        got.push_back(r);
        const size_t at = way_ == ViscaWay::ip && r.size() > 8 ? 8 : 0;
        if (r.size() < at + 2)
            return got;
        const uint8_t kind = r[at + 1] & 0xF0;
        if (kind == 0x50 || kind == 0x60)
            return got;
    }
}

std::string ViscaPeer::ask(const std::string &hex, uint32_t seq, int timeout_ms) {
    std::string s;
    for (const Bytes &r : exchange(visca_bytes(hex), seq, timeout_ms)) {
        if (!s.empty())
            s += " | ";
        s += visca_hex(r);
    }
    return s;
}

} // namespace e2e
