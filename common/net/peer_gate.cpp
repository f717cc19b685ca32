#include "peer_gate.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <netinet/in.h>
#include <netinet/tcp.h>

namespace net_guard {

std::vector<std::string> set_limits(PeerLimits &limits, const char *text,
                                    const std::function<bool(const std::string &key, long long value)> &other) {
    std::vector<std::string> unused;
    const std::string all = text ? text : "";
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find(',', pos);
        if (end == std::string::npos)
            end = all.size();
        const std::string item = all.substr(pos, end - pos);
        pos = end + 1;
        const size_t eq = item.find('=');
        char *stop = nullptr;
        const long long v = eq == std::string::npos ? -1 : std::strtoll(item.c_str() + eq + 1, &stop, 10);
        if (eq == std::string::npos || stop == item.c_str() + eq + 1 || *stop != '\0' || v < 0 || v > INT_MAX) {
            unused.push_back(item);
            continue;
        }
        const std::string key = item.substr(0, eq);
        if (key == "per_peer")
            limits.per_peer = static_cast<size_t>(v);
        else if (key == "remote_total")
            limits.remote_total = static_cast<size_t>(v);
        else if (key == "total")
            limits.total = static_cast<size_t>(v);
        else if (key == "first_request_ms")
            limits.first_request_ms = static_cast<int>(v);
        else if (key == "idle_ms")
            limits.idle_ms = static_cast<int>(v);
        else if (!other || !other(key, v))
            unused.push_back(item);
    }
    return unused;
}

bool is_loopback(const sockaddr_storage &a) {
    if (a.ss_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in &>(a).sin_addr.s_addr) >> 24) == 127;
    if (a.ss_family == AF_INET6) {
        const in6_addr &ip = reinterpret_cast<const sockaddr_in6 &>(a).sin6_addr;
        return IN6_IS_ADDR_LOOPBACK(&ip) || (IN6_IS_ADDR_V4MAPPED(&ip) && ip.s6_addr[12] == 127);
    }
    return false;
}

bool is_loopback_text(const std::string &ip) {
    sockaddr_storage a{};
    if (inet_pton(AF_INET, ip.c_str(), &reinterpret_cast<sockaddr_in &>(a).sin_addr) == 1)
        a.ss_family = AF_INET;
    else if (inet_pton(AF_INET6, ip.c_str(), &reinterpret_cast<sockaddr_in6 &>(a).sin6_addr) == 1)
        a.ss_family = AF_INET6;
    else
        return false;
    return is_loopback(a);
}

std::string host_of(const sockaddr_storage &a) {
    char buf[INET6_ADDRSTRLEN] = "";
    if (a.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in &>(a).sin_addr, buf, sizeof buf);
    else if (a.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 &>(a).sin6_addr, buf, sizeof buf);
    return buf;
}

bool peer_of(int fd, sockaddr_storage &out) {
    out = {};
    socklen_t len = sizeof out;
    return getpeername(fd, reinterpret_cast<sockaddr *>(&out), &len) == 0 &&
           (out.ss_family == AF_INET || out.ss_family == AF_INET6);
}

PeerPass &PeerPass::operator=(PeerPass &&o) noexcept {
    if (this != &o) {
        release();
        gate_ = o.gate_;
        peer_ = std::move(o.peer_);
        loopback_ = o.loopback_;
        o.gate_ = nullptr;
    }
    return *this;
}

void PeerPass::release() {
    if (gate_)
        gate_->release(peer_, loopback_);
    gate_ = nullptr;
}

PeerPass PeerGate::admit(const std::string &peer, bool loopback) {
    PeerPass pass;
    std::lock_guard<std::mutex> lk(mu_);
    if (count_ >= limits_.total)
        return pass;
    if (!loopback) {
        if (remote_count_ >= limits_.remote_total)
            return pass;
        size_t &n = remote_[peer];
        if (n >= limits_.per_peer)
            return pass;
        ++n;
        ++remote_count_;
    }
    ++count_;
    pass.gate_ = this;
    pass.peer_ = peer;
    pass.loopback_ = loopback;
    return pass;
}

PeerPass PeerGate::admit(int fd) {
    sockaddr_storage a;
    if (!peer_of(fd, a))
        return {};
    return admit(host_of(a), is_loopback(a));
}

void PeerGate::release(const std::string &peer, bool loopback) {
    std::lock_guard<std::mutex> lk(mu_);
    --count_;
    if (loopback)
        return;
    auto it = remote_.find(peer);
    if (it != remote_.end() && --it->second == 0)
        remote_.erase(it);
    --remote_count_;
}

size_t PeerGate::connections() const {
    std::lock_guard<std::mutex> lk(mu_);
    return count_;
}

size_t PeerGate::connections_of(const std::string &peer) const {
    std::lock_guard<std::mutex> lk(mu_);
    auto it = remote_.find(peer);
    return it == remote_.end() ? 0 : it->second;
}

bool PeerGate::note_refusal(size_t &count, std::chrono::milliseconds every) {
    std::lock_guard<std::mutex> lk(mu_);
    ++unnoted_;
    auto now = std::chrono::steady_clock::now();
    if (noted_ != std::chrono::steady_clock::time_point{} && now - noted_ < every)
        return false;
    noted_ = now;
    count = unnoted_;
    unnoted_ = 0;
    return true;
}

int64_t ConnDeadline::ms_left(int64_t now) const {
    int64_t left = INT64_MAX;
    if (!requested_ && first_request_ms_ > 0)
        left = accepted_ + first_request_ms_ - now;
    if (!busy_ && idle_ms_ > 0) {
        int64_t idle_left = last_ + idle_ms_ - now;
        if (idle_left < left)
            left = idle_left;
    }
    return left;
}

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int accept_backoff_ms(int err) {
    switch (err) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return 100;
    default:
        return 0;
    }
}

bool set_nodelay(int fd) {
    int one = 1;
    return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
}

} // namespace net_guard
