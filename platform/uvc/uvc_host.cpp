// The USB host client of the gadget model's socket (see uvc_host.h).
#include "uvc_host.h"
#include "uvc_wire.h"

#include "hostroot.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace uvc {

std::string usb_socket_path() { return fs_path("/tmp/uvc_usb.sock"); }

void setup_pack(const Setup &s, uint8_t out[8]) {
    out[0] = s.bmRequestType;
    out[1] = s.bRequest;
    out[2] = uint8_t(s.wValue);
    out[3] = uint8_t(s.wValue >> 8);
    out[4] = uint8_t(s.wIndex);
    out[5] = uint8_t(s.wIndex >> 8);
    out[6] = uint8_t(s.wLength);
    out[7] = uint8_t(s.wLength >> 8);
}

Setup setup_unpack(const uint8_t in[8]) {
    Setup s;
    s.bmRequestType = in[0];
    s.bRequest = in[1];
    s.wValue = uint16_t(in[2] | in[3] << 8);
    s.wIndex = uint16_t(in[4] | in[5] << 8);
    s.wLength = uint16_t(in[6] | in[7] << 8);
    return s;
}

namespace {
using clock = std::chrono::steady_clock;
int ms_left(clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    return left < 0 ? 0 : int(left);
}
} // namespace

UsbHost::~UsbHost() { disconnect(); }

void UsbHost::drop() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    inbuf_.clear();
}

int UsbHost::connect(const std::string &socket_path, int timeout_ms) {
    disconnect();
    frames_.clear();
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (socket_path.size() >= sizeof a.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(a.sun_path, socket_path.c_str(), socket_path.size() + 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return -1;
    if (::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        int e = errno;
        drop();
        errno = e;
        return -1;
    }
    timeval tv{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    Msg m;
    int r = read_msg(m, timeout_ms);
    if (r == 1 && m.type == 'H')
        return 0;
    drop();
    errno = r == 0 ? ETIMEDOUT : (r == 1 && m.type == 'B') ? EBUSY : ECONNRESET;
    return -1;
}

void UsbHost::close() { drop(); }

void UsbHost::disconnect() {
    if (fd_ < 0)
        return;
    send_msg('D', {});
    drop();
}

int UsbHost::send_msg(uint8_t type, const std::vector<uint8_t> &payload) {
    if (fd_ < 0) {
        errno = ENOTCONN;
        return -1;
    }
    std::vector<uint8_t> m = wire::header(type, payload.size());
    m.insert(m.end(), payload.begin(), payload.end());
    if (!wire::write_all(fd_, m.data(), m.size())) {
        drop();
        errno = ENOTCONN;
        return -1;
    }
    return 0;
}

int UsbHost::send_raw(const void *data, size_t len) {
    if (fd_ < 0 || !wire::write_all(fd_, data, len)) {
        errno = ENOTCONN;
        return -1;
    }
    return 0;
}

int UsbHost::read_msg(Msg &m, int timeout_ms) {
    auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (inbuf_.size() >= wire::kHeader) {
            uint32_t len = wire::get32(inbuf_.data() + 1);
            if (len > wire::kMaxGadgetPayload) {
                drop();
                return -1;
            }
            if (inbuf_.size() >= wire::kHeader + len) {
                m.type = inbuf_[0];
                m.payload.assign(inbuf_.begin() + wire::kHeader, inbuf_.begin() + long(wire::kHeader + len));
                inbuf_.erase(inbuf_.begin(), inbuf_.begin() + long(wire::kHeader + len));
                if (m.type == 'F') {
                    frames_.push_back(std::move(m.payload));
                    m.payload.clear();
                }
                return 1;
            }
        }
        if (fd_ < 0)
            return -1;
        pollfd pf{fd_, POLLIN, 0};
        int r = ::poll(&pf, 1, ms_left(deadline));
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0)
            return 0;
        uint8_t buf[65536];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            drop();
            return -1;
        }
        inbuf_.insert(inbuf_.end(), buf, buf + n);
    }
}

int UsbHost::wait_answer(uint8_t type, uint32_t id, Msg &m, int timeout_ms) {
    auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int r = read_msg(m, ms_left(deadline));
        if (r < 0) {
            errno = ENOTCONN;
            return kFailed;
        }
        if (r == 0) {
            errno = ETIMEDOUT;
            return kFailed;
        }
        // Answers to requests that timed out earlier are stale.
        if (m.type == type && m.payload.size() >= 5 && wire::get32(m.payload.data()) == id)
            return m.payload[4] == 0 ? kDone : kStalled;
    }
}

int UsbHost::request(const Setup &setup, const std::vector<uint8_t> &out, std::vector<uint8_t> *in,
                     int timeout_ms) {
    uint8_t raw[8];
    setup_pack(setup, raw);
    return request_raw(raw, out, in, timeout_ms);
}

int UsbHost::request_raw(const uint8_t setup[8], const std::vector<uint8_t> &out, std::vector<uint8_t> *in,
                         int timeout_ms) {
    if (in)
        in->clear();
    uint32_t id = next_id_++;
    std::vector<uint8_t> p;
    wire::put32(p, id);
    p.insert(p.end(), setup, setup + 8);
    p.insert(p.end(), out.begin(), out.end());
    if (send_msg('S', p) != 0)
        return kFailed;
    Msg m;
    int r = wait_answer('R', id, m, timeout_ms);
    if (r == kDone && in)
        in->assign(m.payload.begin() + 5, m.payload.end());
    return r;
}

int UsbHost::set_streaming(bool on, int timeout_ms) { return set_alt(on ? 1 : 0, timeout_ms); }

int UsbHost::set_alt(uint8_t alt, int timeout_ms) {
    uint32_t id = next_id_++;
    std::vector<uint8_t> p;
    wire::put32(p, id);
    p.push_back(alt);
    if (send_msg('A', p) != 0)
        return kFailed;
    Msg m;
    return wait_answer('K', id, m, timeout_ms);
}

int UsbHost::grant(uint32_t n) {
    std::vector<uint8_t> p;
    wire::put32(p, n);
    return send_msg('G', p);
}

int UsbHost::set_driver_min_buffers(uint32_t n) {
    std::vector<uint8_t> p;
    wire::put32(p, n);
    return send_msg('M', p);
}

int UsbHost::next_frame(std::vector<uint8_t> &frame, int timeout_ms) {
    auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    while (frames_.empty()) {
        Msg m;
        int r = read_msg(m, ms_left(deadline));
        if (r < 0) {
            errno = ENOTCONN;
            return -1;
        }
        if (r == 0) {
            errno = ETIMEDOUT;
            return -1;
        }
    }
    frame = std::move(frames_.front());
    frames_.pop_front();
    return 0;
}

bool UsbHost::wait_closed(int timeout_ms) {
    auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    while (fd_ >= 0) {
        Msg m;
        if (read_msg(m, ms_left(deadline)) == 0)
            return false;
    }
    return true;
}

} // namespace uvc
