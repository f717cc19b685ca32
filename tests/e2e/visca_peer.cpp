#include "visca_peer.h"

#include "time_scale.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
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

// ---- the fake camera ------------------------------------------------------------

FakeCamera::FakeCamera(ViscaWay way, const std::string &host, int port) : way_(way), host_(host) {
    const bool tcp = way == ViscaWay::tcp;
    listen_fd_ = socket(AF_INET, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0)
        return;
    const int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (way == ViscaWay::ip)
        setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &sa.sin_addr) != 1 || (ntohl(sa.sin_addr.s_addr) >> 24) != 127 ||
        bind(listen_fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || (tcp && listen(listen_fd_, 4) != 0)) {
        close(listen_fd_);
        listen_fd_ = -1;
        return;
    }
    socklen_t len = sizeof sa;
    getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    thread_ = std::thread([this] { run(); });
}

FakeCamera::FakeCamera(int fd) : line_fd_(fd) {
    if (line_fd_ >= 0)
        thread_ = std::thread([this] { run(); });
}

FakeCamera::~FakeCamera() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (conn_fd_ >= 0)
        close(conn_fd_);
    if (listen_fd_ >= 0)
        close(listen_fd_);
}

void FakeCamera::set_answer(Answer a, int delay_ms) {
    std::lock_guard<std::mutex> g(mu_);
    answer_ = a;
    delay_ms_ = delay_ms;
}

void FakeCamera::set_address(int address) {
    std::lock_guard<std::mutex> g(mu_);
    address_ = address;
}

void FakeCamera::set_inquiry(const std::string &question, const std::string &answer) {
    std::lock_guard<std::mutex> g(mu_);
    inquiries_[visca_bytes(question)] = visca_bytes(answer);
}

void FakeCamera::answer_control_inquiries() {
    set_inquiry("09 06 11", "50 18 17 FF");
    for (const char *q : {"09 04 43", "09 04 44", "09 04 4D", "09 04 4B", "09 04 4A"})
        set_inquiry(q, "50 00 00 00 08 FF");
    for (const char *q : {"09 04 35", "09 04 33", "09 04 39", "09 04 38", "09 06 06", "09 7E 01 0B"})
        set_inquiry(q, "50 00 FF");
}

std::vector<Bytes> FakeCamera::received() const {
    std::lock_guard<std::mutex> g(mu_);
    return received_;
}

bool FakeCamera::wait_received(size_t n, int timeout_ms) const {
    std::unique_lock<std::mutex> lk(mu_);
    return cv_.wait_for(lk, std::chrono::milliseconds(scaled_ms(timeout_ms)), [&] { return received_.size() >= n; });
}

bool FakeCamera::wait_message(const Bytes &m, int timeout_ms) const {
    std::unique_lock<std::mutex> lk(mu_);
    return cv_.wait_for(lk, std::chrono::milliseconds(scaled_ms(timeout_ms)),
                        [&] { return std::find(received_.begin(), received_.end(), m) != received_.end(); });
}

void FakeCamera::clear() {
    std::lock_guard<std::mutex> g(mu_);
    received_.clear();
}

void FakeCamera::record(const Bytes &m) {
    std::lock_guard<std::mutex> g(mu_);
    received_.push_back(m);
    cv_.notify_all();
}

void FakeCamera::note_answered() {
    std::lock_guard<std::mutex> g(mu_);
    last_answered_ = std::chrono::steady_clock::now();
}

std::chrono::steady_clock::time_point FakeCamera::last_answered() const {
    std::lock_guard<std::mutex> g(mu_);
    return last_answered_;
}

bool FakeCamera::write_fd(int fd, const Bytes &b) const {
    size_t done = 0;
    while (done < b.size()) {
        const ssize_t n = way_ == ViscaWay::tcp && line_fd_ < 0
                              ? ::send(fd, b.data() + done, b.size() - done, MSG_NOSIGNAL)
                              : ::write(fd, b.data() + done, b.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::vector<Bytes> FakeCamera::answers(const Bytes &message) {
    Answer answer;
    int delay, address;
    Bytes inquiry;
    bool known = false;
    {
        std::lock_guard<std::mutex> g(mu_);
        answer = answer_;
        delay = delay_ms_;
        address = address_;
        if (message.size() >= 2 && message[1] == 0x09) {
            auto it = inquiries_.find(Bytes(message.begin() + 1, message.end() - 1));
            if (it != inquiries_.end()) {
                inquiry = it->second;
                known = true;
            }
        }
    }
    const uint8_t y0 = static_cast<uint8_t>((address + 8) << 4);
    std::vector<Bytes> out;
    if (message.size() < 3)
        return out;
    if (message[1] == 0x09) {
        if (known) {
            Bytes r = {y0};
            r.insert(r.end(), inquiry.begin(), inquiry.end());
            out.push_back(r);
        }
        return out;
    }
    switch (answer) {
    case Answer::never:
        return out;
    case Answer::refuse:
        out.push_back({y0, 0x61, 0x41, 0xFF});
        return out;
    case Answer::late:
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        [[fallthrough]];
    case Answer::at_once:
        out.push_back({y0, 0x41, 0xFF});
        out.push_back({y0, 0x51, 0xFF});
        return out;
    }
    return out;
}

// Cuts the bytes at each 0xFF, records and answers each message.
void FakeCamera::serve_stream(int fd, Bytes &pending) {
    uint8_t buf[2048];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) {
        if (line_fd_ < 0) {
            close(conn_fd_);
            conn_fd_ = -1;
        }
        return;
    }
    pending.insert(pending.end(), buf, buf + n);
    for (auto end = std::find(pending.begin(), pending.end(), 0xFF); end != pending.end();
         end = std::find(pending.begin(), pending.end(), 0xFF)) {
        Bytes m(pending.begin(), end + 1);
        pending.erase(pending.begin(), end + 1);
        record(m);
        for (const Bytes &r : answers(m))
            write_fd(fd, r);
        note_answered();
    }
}

void FakeCamera::serve_datagram() {
    uint8_t buf[2048];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = recvfrom(listen_fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
    if (n <= 0)
        return;
    const Bytes d(buf, buf + n);
    auto reply = [&](const Bytes &b) {
        sendto(listen_fd_, b.data(), b.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&from), len);
    };
    if (way_ == ViscaWay::ip) {
        record(d);
        // One message behind the header; replies carry the request's
        // sequence number.
        if (d.size() < 9)
            return;
        const size_t payload = (size_t(d[2]) << 8) | d[3];
        if (payload + 8 != d.size() || d.back() != 0xFF)
            return;
        for (const Bytes &r : answers(Bytes(d.begin() + 8, d.end()))) {
            Bytes f = {0x01, 0x11, static_cast<uint8_t>(r.size() >> 8), static_cast<uint8_t>(r.size()),
                       d[4],  d[5],  d[6],
                       d[7]};
            f.insert(f.end(), r.begin(), r.end());
            reply(f);
        }
        note_answered();
        return;
    }
    Bytes start;
    for (uint8_t b : d) {
        start.push_back(b);
        if (b != 0xFF)
            continue;
        record(start);
        for (const Bytes &r : answers(start))
            reply(r);
        note_answered();
        start.clear();
    }
}

void FakeCamera::run() {
    Bytes pending;
    while (!stop_.load()) {
        int fd = line_fd_ >= 0 ? line_fd_ : (conn_fd_ >= 0 ? conn_fd_ : listen_fd_);
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        if (line_fd_ >= 0) {
            serve_stream(line_fd_, pending);
        } else if (way_ == ViscaWay::tcp) {
            if (conn_fd_ < 0) {
                conn_fd_ = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
                pending.clear();
            } else {
                serve_stream(conn_fd_, pending);
            }
        } else {
            serve_datagram();
        }
    }
}

// ---- discovery -----------------------------------------------------------------

Bytes discovery_frame(const std::vector<std::string> &fields) {
    Bytes b{0x02};
    for (const std::string &f : fields) {
        b.insert(b.end(), f.begin(), f.end());
        b.push_back(0xFF);
    }
    b.push_back(0x03);
    return b;
}

bool DiscoveryCamera::start(std::vector<Bytes> replies) {
    replies_ = std::move(replies);
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return false;
    const int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    timeval tv{0, 100 * 1000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(52380);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        return false;
    thread_ = std::thread([this] { run(); });
    return true;
}

DiscoveryCamera::~DiscoveryCamera() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (fd_ >= 0)
        close(fd_);
}

void DiscoveryCamera::run() {
    const Bytes inquiry = discovery_frame({"ENQ:network"});
    uint8_t buf[2048];
    while (!stop_) {
        const ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n != ssize_t(inquiry.size()) || std::memcmp(buf, inquiry.data(), inquiry.size()) != 0)
            continue;
        inquiries_++;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(52380);
        inet_pton(AF_INET, "255.255.255.255", &to.sin_addr);
        for (const Bytes &r : replies_)
            sendto(fd_, r.data(), r.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
}

bool DiscoveryFlood::start() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return false;
    const int one = 1;
    if (setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0)
        return false;
    thread_ = std::thread([this] { run(); });
    return true;
}

DiscoveryFlood::~DiscoveryFlood() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (fd_ >= 0)
        close(fd_);
}

void DiscoveryFlood::run() {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(52380);
    inet_pton(AF_INET, "255.255.255.255", &to.sin_addr);
    for (uint32_t i = 1; !stop_; ++i) {
        const std::string ip = "10." + std::to_string((i >> 16) & 0xFF) + "." + std::to_string((i >> 8) & 0xFF) +
                               "." + std::to_string(i & 0xFF);
        const Bytes frame =
            discovery_frame({"MAC:a0:b1:c2:d3:e4:f5", "MODEL:IPCARD", "SOFTVERSION:2.10", "IPADR:" + ip,
                             "MASK:255.0.0.0", "GATEWAY:10.0.0.254", "NAME:flood " + ip, "WRITE:on", "ZRTSPPORT:554"});
        if (sendto(fd_, frame.data(), frame.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&to), sizeof to) > 0)
            ++sent_;
        // Tens of thousands a second: more than any list holds, while the
        // device and the tests beside it keep a processor.
        if (i % 64 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace e2e
