// The VISCA sockets. The client is used under its VISCA client's lock with
// short waits; each listener runs on threads of its own, woken at stop by an
// event descriptor so that stopping never sits out a receive time-out.
#include "net_server.h"

#include "datagram_rate.h"
#include "hostroot.h"
#include "log.h"
#include "peer_gate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

namespace {

// How long a send may wait for room in the socket buffer before it gives up:
// a peer that stops reading must not hold a listener or a PTZ command.
constexpr int kSendWaitMs = 500;
// A TCP connection keeps at most this many bytes of an unterminated message
// for its next read; more cannot be one message record.
constexpr size_t kTcpPendingMax = VISCA_MESSAGE_MAX;
constexpr int kRecvChunk = 1024;

// Datagrams in no form a controller sends still go to the handler, which
// answers them with an error, but at most one a second per sender: with a
// peer that answers that error by something this side takes for neither a
// request nor a reply, one pair a second goes back and forth instead of
// thousands.
net_guard::DatagramLimits odd_datagram_limits() {
    net_guard::DatagramLimits l;
    l.sender_burst = 1;
    l.sender_per_s = 1;
    return l;
}

// "print" lines of the listeners: stdout, one line each.
void print_line(const char *text) {
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void print_bytes(const char *title, const uint8_t *bytes, int len) {
    std::printf("%s", title);
    for (int i = 0; i < len; ++i)
        std::printf("0x%x,", bytes[i]);
    std::printf("\n");
    std::fflush(stdout);
}

int set_int_opt(int fd, int level, int name, int value) {
    return setsockopt(fd, level, name, &value, sizeof value);
}

int set_recv_timeout(int fd, int seconds) {
    timeval tv{};
    tv.tv_sec = seconds;
    return setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void set_nonblocking(int fd) {
    int fl = fcntl(fd, F_GETFL, 0);
    if (fl >= 0)
        fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

sockaddr_in any_addr(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

bool port_valid(int port) { return port >= 0 && port <= 65535; }

// Waits for `events` on fd at most ms milliseconds: >0 ready, 0 none, <0
// failure (errno set). EINTR restarts the wait with the time left.
int wait_fd(int fd, short events, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        pollfd p{fd, events, 0};
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
        int r = poll(&p, 1, left > 0 ? left : 0);
        if (r >= 0 || errno != EINTR)
            return r;
    }
}

// Puts every byte on the wire: a stream socket continues after partial
// sends, a datagram goes out whole or not at all. When the buffer is full it
// waits for room; a peer that takes nothing for wait_ms fails the send.
// 0, or -1 with errno set.
int send_all(int fd, const uint8_t *bytes, size_t len, const sockaddr *to, socklen_t tolen, bool stream,
             int wait_ms) {
    size_t done = 0;
    for (;;) {
        ssize_t n = to ? sendto(fd, bytes + done, len - done, MSG_NOSIGNAL | MSG_DONTWAIT, to, tolen)
                       : send(fd, bytes + done, len - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            if (!stream) {
                if (static_cast<size_t>(n) == len)
                    return 0;
                errno = EMSGSIZE;
                return -1;
            }
            done += static_cast<size_t>(n);
            if (done >= len)
                return 0;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        if (wait_fd(fd, POLLOUT, wait_ms) <= 0) {
            errno = ETIMEDOUT;
            return -1;
        }
    }
}

} // namespace

// ---- NetClient -----------------------------------------------------------------

NetClient::NetClient(int type, const std::string &ip_text, int remote, int local)
    : remote_port(remote), local_port(local), client_type(type), ip(ip_text) {
    IniClient();
}

NetClient::~NetClient() { close_sock(); }

void NetClient::close_sock() {
    if (sock >= 0)
        close(sock);
    sock = -1;
}

void NetClient::IniClient() {
    close_sock();
    if (client_type == 0) {
        LOGD("NetClient::IniClient TCP_CLIENT \n");
        InitTcpClient();
    } else if (client_type == 1) {
        LOGD("NetClient::IniClient UDP_CLIENT \n");
        InitUdpClient();
    }
}

void NetClient::Reconnect() {
    close_sock();
    IniClient();
}

namespace {

// The camera's address, or false for text that is no dotted IPv4 address
// (which would otherwise turn into the broadcast address).
bool remote_of(const std::string &ip, int port, sockaddr_in *out) {
    *out = sockaddr_in{};
    out->sin_family = AF_INET;
    out->sin_port = htons(static_cast<uint16_t>(port));
    if (!port_valid(port) || inet_pton(AF_INET, ip.c_str(), &out->sin_addr) != 1) {
        LOGE("NetClient bad address %s:%d\n", ip.c_str(), port);
        return false;
    }
    return true;
}

} // namespace

// The start both kinds of client share: the camera's address checked, a
// socket with the reuse options, non-blocking. -1 when a step fails.
int NetClient::open_socket(int kind, sockaddr_in *remote) {
    if (ip.empty() || !remote_of(ip, remote_port, remote))
        return -1;
    int fd = socket(AF_INET, kind | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (kind == SOCK_STREAM)
            perror("socket");
        else
            LOGE("socket() error");
        return -1;
    }
    if (set_int_opt(fd, SOL_SOCKET, SO_REUSEADDR, 1) != 0 || set_int_opt(fd, SOL_SOCKET, SO_REUSEPORT, 1) != 0) {
        print_line("setsockopt error");
        close(fd);
        return -1;
    }
    set_nonblocking(fd);
    return fd;
}

void NetClient::InitTcpClient() {
    sockaddr_in remote{};
    int fd = open_socket(SOCK_STREAM, &remote);
    if (fd < 0)
        return;
    // A command goes out in one write, but its reply must not wait behind
    // the last one's unacknowledged bytes.
    net_guard::set_nodelay(fd);
    if (connect(fd, reinterpret_cast<const sockaddr *>(&remote), sizeof remote) != 0 && errno != EINPROGRESS) {
        perror("connect");
        LOGE("cli_fd connect error\n");
        close(fd);
        return;
    }
    int r = wait_fd(fd, POLLOUT, 50);
    if (r < 0) {
        perror("select");
        close(fd);
        return;
    }
    if (r == 0) {
        LOGE("Connection timed out\n");
        close(fd);
        return;
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
        perror("getsockopt");
        close(fd);
        return;
    }
    if (err != 0) {
        LOGE("Init Net Client TCP Connection failed: %s\n", strerror(err));
        close(fd);
        return;
    }
    LOGD("Init Net Client TCP success !!! \n");
    sock = fd;
}

void NetClient::InitUdpClient() {
    sockaddr_in remote{};
    int fd = open_socket(SOCK_DGRAM, &remote);
    if (fd < 0)
        return;
    if (local_port > 0) {
        sockaddr_in local = any_addr(local_port);
        if (!port_valid(local_port) || bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
            LOGE("bind() error,port=%d \n", local_port);
            close(fd);
            return;
        }
        if (connect(fd, reinterpret_cast<const sockaddr *>(&remote), sizeof remote) != 0) {
            close(fd);
            return;
        }
    }
    LOGD("Init Net Client UDP success !!! \n");
    sock = fd;
}

int NetClient::SendData(const uint8_t *bytes, int length) {
    if (!bytes || length < 0 || sock < 0) {
        LOGD("buffer_len < 0 || buffer == NULL || this->cli_fd < 0 \n");
        return -1;
    }
    if (client_type == 0) {
        if (send_all(sock, bytes, static_cast<size_t>(length), nullptr, 0, true, kSendWaitMs) != 0) {
            LOGE("send() error \n");
            close_sock();
            return -1;
        }
        return 0;
    }
    sockaddr_in remote{};
    if (!remote_of(ip, remote_port, &remote) ||
        send_all(sock, bytes, static_cast<size_t>(length), reinterpret_cast<const sockaddr *>(&remote),
                 sizeof remote, false, kSendWaitMs) != 0) {
        LOGE("sendto() error \n");
        close_sock();
        return -1;
    }
    return 0;
}

int NetClient::RecvTcpData(uint8_t *buffer, int size) {
    if (sock < 0 || !buffer || size <= 0)
        return -2;
    if (wait_fd(sock, POLLIN, 50) <= 0)
        return -2;
    ssize_t n = recv(sock, buffer, static_cast<size_t>(size), MSG_DONTWAIT);
    if (n > 0)
        return static_cast<int>(n);
    if (n == 0) {
        LOGD("Connection closed by peer\n");
        close_sock();
        return -2;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        LOGW("recv timeout or no data available\n");
        return -2;
    }
    LOGE("recv error: %s\n", strerror(errno));
    close_sock();
    return -2;
}

int NetClient::RecvUdpData(uint8_t *buffer, int size) {
    if (sock < 0 || !buffer || size <= 0)
        return -1;
    int r = wait_fd(sock, POLLIN, 50);
    if (r == 0)
        return -2;
    if (r < 0)
        return -1;
    ssize_t n = recvfrom(sock, buffer, static_cast<size_t>(size), MSG_DONTWAIT, nullptr, nullptr);
    if (n < 0)
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? -2 : -1;
    return static_cast<int>(n);
}

int NetClient::RecvData(uint8_t *buffer, int size) {
    if (sock < 0)
        return -1;
    return client_type == 0 ? RecvTcpData(buffer, size) : RecvUdpData(buffer, size);
}

int NetClient::IsConnected() {
    if (sock < 0)
        return 0;
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
        close_sock();
        return 0;
    }
    if (client_type != 0)
        return 1;
    uint8_t b = 0;
    ssize_t n = recv(sock, &b, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)))
        return 1;
    close_sock();
    return 0;
}

// ---- NetServer -----------------------------------------------------------------

struct NetServer::Impl {
    NetServer &owner;
    std::atomic<bool> run{false};
    // Readable from StopServer on: wakes every thread out of its wait.
    int stop_fd = -1;
    // Written by the accepting thread for each new connection, so that the
    // receiving thread adds it to what it waits on.
    int conn_fd = -1;
    std::thread main_thread, recv_thread;

    std::mutex handler_mu;
    std::shared_ptr<const ViscaHandler> visca_handler;
    std::shared_ptr<const SearchHandler> search_handler;

    // The discovery socket: the thread opens and closes it while callers
    // broadcast on it.
    std::mutex sock_mu;
    int sock = -1;

    // The TCP listener's connection slots: every connection holds a pass
    // from its accept to its close.
    net_guard::PeerGate gate;
    struct Accepted {
        int fd;
        net_guard::PeerPass pass;
        int64_t accepted_ms;
    };
    // Accepted connections not yet taken by the receiving thread, and the
    // number it holds.
    std::mutex conn_mu;
    std::vector<Accepted> incoming;
    size_t held = 0;

    // Answers to datagrams of the UDP listeners that are neither requests
    // nor replies (odd_datagram_limits).
    net_guard::DatagramRate odd{odd_datagram_limits()};

    Impl(NetServer &o, const net_guard::PeerLimits &limits) : owner(o), gate(limits) {}

    void start();
    void stop();
    bool running() const { return run.load(); }
    // Waits for fd to be readable or the stop: true when fd is readable.
    bool wait_readable(int fd, int ms);

    std::shared_ptr<const ViscaHandler> visca() {
        std::lock_guard<std::mutex> lk(handler_mu);
        return visca_handler;
    }
    std::shared_ptr<const SearchHandler> search() {
        std::lock_guard<std::mutex> lk(handler_mu);
        return search_handler;
    }
    // The handler's reply, or none when it is missing or threw.
    bool call_visca(const uint8_t *bytes, int count, ViscaReply *out);

    void wake_receiver() {
        if (conn_fd >= 0) {
            uint64_t one = 1;
            ssize_t w = write(conn_fd, &one, sizeof one);
            (void)w;
        }
    }
    void tcp_accept_loop();
    void tcp_recv_loop();
    void udp_loop(bool whole);
    void udp_split_loop() { udp_loop(false); }
    void udp_whole_loop() { udp_loop(true); }
    void discovery_loop(bool answer);
    void answer_loop() { discovery_loop(true); }
    void search_loop() { discovery_loop(false); }
    int broadcast(const uint8_t *bytes, int length);
    // Sends the reply's messages on fd (to `to` for a datagram socket);
    // false when a send failed.
    bool send_reply(int fd, const ViscaReply &r, const sockaddr *to, socklen_t tolen, bool udp);
};

bool NetServer::Impl::wait_readable(int fd, int ms) {
    pollfd p[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    int r = poll(p, 2, ms);
    if (r < 0 && errno != EINTR) {
        // Not expected with valid descriptors; a pause keeps a lasting
        // failure from spinning.
        perror("select error");
        pollfd s{stop_fd, POLLIN, 0};
        poll(&s, 1, 100);
    }
    return r > 0 && running() && (p[0].revents & (POLLIN | POLLERR | POLLHUP));
}

bool NetServer::Impl::call_visca(const uint8_t *bytes, int count, ViscaReply *out) {
    auto h = visca();
    if (!h || !*h)
        return false;
    try {
        *out = (*h)(0, bytes, count);
        return true;
    } catch (const std::exception &e) {
        LOGE("visca handler failed: %s\n", e.what());
    } catch (...) {
        LOGE("visca handler failed\n");
    }
    return false;
}

bool NetServer::Impl::send_reply(int fd, const ViscaReply &r, const sockaddr *to, socklen_t tolen, bool udp) {
    if (!r.ready)
        return true;
    struct Part {
        const uint8_t *bytes;
        int32_t len;
        const char *len_title, *msg_title, *ok_text, *fail_text;
    } parts[2] = {
        {r.msg, r.msgLen, "rri.msgLen:", "rri msg:", "udp 发送msg成功 send_num=%d \n", "udp 发送msg失败 send_num=%d \n"},
        {r.msg2, r.msg2Len, "rri.msg2Len:", "rri msg2:", "udp 发送msg2成功 send_num=%d \n",
         "udp 发送msg2失败 send_num=%d \n"},
    };
    for (const Part &p : parts) {
        if (p.len <= 0)
            continue;
        const int len = p.len < VISCA_REPLY_MAX ? p.len : VISCA_REPLY_MAX;
        const int rc = send_all(fd, p.bytes, static_cast<size_t>(len), to, tolen, !udp, kSendWaitMs);
        if (owner.debug_) {
            if (udp)
                std::printf(rc == 0 ? p.ok_text : p.fail_text, rc == 0 ? len : -1);
            std::printf("%s%d\n", p.len_title, len);
            print_bytes(p.msg_title, p.bytes, len);
        }
        if (rc != 0)
            return false;
    }
    return true;
}

void NetServer::Impl::tcp_accept_loop() {
    const int port = owner.port_;
    print_line("run ListenThr_TCP ");
    std::printf("ListenThr_TCP port= %d \n", port);
    if (!port_valid(port))
        return;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        perror("socket");
        return;
    }
    if (set_int_opt(fd, SOL_SOCKET, SO_REUSEADDR, 1) != 0 || set_int_opt(fd, SOL_SOCKET, SO_REUSEPORT, 1) != 0) {
        print_line("setsockopt error");
        close(fd);
        return;
    }
    sockaddr_in a = any_addr(port);
    if (bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
        print_line("bind error");
        close(fd);
        return;
    }
    if (listen(fd, 254) != 0) {
        print_line("listen error");
        close(fd);
        return;
    }
    owner.listening_ = true;
    while (running()) {
        if (owner.debug_)
            print_line("ListenThr_TCP wait ~~~ ");
        if (!wait_readable(fd, 1000)) {
            if (owner.debug_ && running())
                print_line("timeout occurred, no data received");
            continue;
        }
        int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (c < 0) {
            // Out of descriptors, or the peer gave up before the accept:
            // nothing to hold, and a short pause keeps a full table from
            // turning this into a busy loop.
            const int pause = net_guard::accept_backoff_ms(errno);
            if (pause > 0)
                wait_readable(-1, pause);
            continue;
        }
        net_guard::PeerPass pass = gate.admit(c);
        if (!pass) {
            // Closed at once: a peer past its slots must not hold
            // descriptors the streams and the settings need.
            sockaddr_storage peer;
            const std::string who = net_guard::peer_of(c, peer) ? net_guard::host_of(peer) : "?";
            close(c);
            size_t refused = 0;
            if (gate.note_refusal(refused))
                LOGW("VISCA TCP port %d: connection of %s refused, too many connections (%zu refused since the "
                     "previous such line)\n",
                     port, who.c_str(), refused);
            continue;
        }
        // The ACK and the completion go out as two small writes: without
        // this the completion waits for the controller's delayed ACK.
        net_guard::set_nodelay(c);
        // A connection the gate closes to make room is dropped by the
        // receiving thread, which the write below (or this one) wakes.
        pass.set_evict([this] { wake_receiver(); });
        {
            std::lock_guard<std::mutex> lk(conn_mu);
            incoming.push_back(Accepted{c, std::move(pass), net_guard::now_ms()});
        }
        wake_receiver();
        if (owner.debug_)
            std::printf("New connection accepted: %d\n", c);
    }
    close(fd);
    print_line("Exit ListenThr_TCP Success!!! ");
}

void NetServer::Impl::tcp_recv_loop() {
    std::printf("ListenThr_TCP_Recv port = %d \n", owner.port_);
    struct Conn {
        int fd;
        net_guard::PeerPass pass;
        net_guard::ConnDeadline deadline;
        std::vector<uint8_t> pending; // bytes after the last terminator
    };
    std::vector<Conn> conns;
    std::vector<pollfd> fds;
    uint8_t buf[kRecvChunk + kTcpPendingMax];
    while (running()) {
        {
            std::lock_guard<std::mutex> lk(conn_mu);
            for (Accepted &a : incoming)
                conns.push_back(Conn{a.fd, std::move(a.pass), net_guard::ConnDeadline(gate.limits(), a.accepted_ms), {}});
            incoming.clear();
            held = conns.size();
        }
        fds.assign({{stop_fd, POLLIN, 0}, {conn_fd, POLLIN, 0}});
        int64_t wait_ms = 1000;
        const int64_t before = net_guard::now_ms();
        for (const Conn &c : conns) {
            fds.push_back({c.fd, POLLIN, 0});
            wait_ms = std::min(wait_ms, std::max<int64_t>(0, c.deadline.ms_left(before)));
        }
        int r = poll(fds.data(), fds.size(), static_cast<int>(wait_ms));
        if (!running())
            break;
        if (r < 0) {
            if (errno != EINTR) {
                perror("poll");
                wait_readable(-1, 100);
            }
            continue;
        }
        if (fds[1].revents & POLLIN) {
            uint64_t n = 0;
            ssize_t rd = read(conn_fd, &n, sizeof n);
            (void)rd;
        }
        std::vector<bool> gone(conns.size(), false);
        const int64_t now = net_guard::now_ms();
        for (size_t i = 0; i < conns.size(); ++i) {
            Conn &c = conns[i];
            if (c.pass.evicted()) {
                if (owner.debug_)
                    std::printf("connection closed to make room: %d\n", c.fd);
                gone[i] = true;
                continue;
            }
            if (!(fds[i + 2].revents & (POLLIN | POLLERR | POLLHUP))) {
                // A controller that has said nothing for the idle time is
                // gone without closing, or never meant to speak.
                if (c.deadline.overdue(now)) {
                    if (owner.debug_)
                        std::printf("idle connection closed: %d\n", c.fd);
                    gone[i] = true;
                }
                continue;
            }
            const size_t kept = c.pending.size();
            if (kept > 0)
                std::memcpy(buf, c.pending.data(), kept);
            ssize_t n = recv(c.fd, buf + kept, kRecvChunk, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;
            if (n <= 0) {
                gone[i] = true;
                continue;
            }
            c.deadline.activity(now);
            const int total = static_cast<int>(kept + static_cast<size_t>(n));
            // A control packet is taken whole; otherwise the bytes after the
            // last terminator are the start of a message still on its way.
            int end = total;
            if (buf[0] != VISCA_IP_CONTROL_BYTE) {
                end = 0;
                for (int k = total; k > 0; --k)
                    if (buf[k - 1] == VISCA_TERMINATOR) {
                        end = k;
                        break;
                    }
            }
            const size_t rest = static_cast<size_t>(total - end);
            if (rest <= kTcpPendingMax)
                c.pending.assign(buf + end, buf + total);
            else
                c.pending.clear();
            for (const ViscaMessage &m : visca_split_messages(buf, end)) {
                ViscaReply reply;
                if (!call_visca(m.data, m.length, &reply))
                    continue;
                if (!send_reply(c.fd, reply, nullptr, 0, false)) {
                    gone[i] = true;
                    break;
                }
                c.deadline.request_done(net_guard::now_ms());
            }
        }
        size_t w = 0;
        for (size_t i = 0; i < conns.size(); ++i) {
            if (gone[i]) {
                if (owner.debug_)
                    std::printf("connection closed: %d\n", conns[i].fd);
                close(conns[i].fd);
            } else {
                if (w != i)
                    conns[w] = std::move(conns[i]);
                ++w;
            }
        }
        conns.erase(conns.begin() + static_cast<std::ptrdiff_t>(w), conns.end());
        std::lock_guard<std::mutex> lk(conn_mu);
        held = conns.size();
    }
    std::lock_guard<std::mutex> lk(conn_mu);
    for (const Conn &c : conns)
        close(c.fd);
    conns.clear();
    for (const Accepted &a : incoming)
        close(a.fd);
    incoming.clear();
    held = 0;
    print_line("Exit ListenThr_TCP_Recv Success!!! ");
}

void NetServer::Impl::udp_loop(bool whole) {
    const int port = owner.port_;
    std::printf("ListenThr_UDP port = %d \n", port);
    if (!port_valid(port))
        return;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        print_line("socket error ");
        return;
    }
    // The VISCA-over-IP port is also the local port of this device's own
    // VISCA-over-IP client, whose connected socket must be able to share it:
    // the camera's datagrams then reach the client, the controllers' ones
    // this listener.
    if (whole && (set_int_opt(fd, SOL_SOCKET, SO_REUSEADDR, 1) != 0 || set_int_opt(fd, SOL_SOCKET, SO_REUSEPORT, 1) != 0)) {
        print_line("setsockopt error ");
        close(fd);
        return;
    }
    sockaddr_in a = any_addr(port);
    if (bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
        print_line("bind error ");
        close(fd);
        return;
    }
    if (set_recv_timeout(fd, 2) != 0) {
        print_line("setsockopt error ");
        close(fd);
        return;
    }
    owner.listening_ = true;
    uint8_t buf[kRecvChunk];
    while (running()) {
        if (!wait_readable(fd, 2000))
            continue;
        sockaddr_in from{};
        socklen_t flen = sizeof from;
        ssize_t n = recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &flen);
        if (n <= 0)
            continue;
        const auto *to = reinterpret_cast<const sockaddr *>(&from);
        // A reply is never answered, whoever the sender names: answers
        // between two devices would otherwise go back and forth for ever.
        auto to_answer = [&](ViscaInbound kind) {
            return kind == ViscaInbound::request ||
                   (kind == ViscaInbound::other && odd.admit(to, flen, net_guard::now_ms()));
        };
        if (whole) {
            ViscaReply reply;
            if (to_answer(visca_inbound_ip(buf, static_cast<int>(n))) && call_visca(buf, static_cast<int>(n), &reply))
                send_reply(fd, reply, to, flen, true);
            continue;
        }
        // A VISCA-over-IP reply, which the splitter would cut into pieces, is
        // known by its start: none of it is answered.
        if (visca_inbound_plain(buf, static_cast<int>(n)) == ViscaInbound::reply)
            continue;
        for (const ViscaMessage &m : visca_split_messages(buf, static_cast<int>(n))) {
            ViscaReply reply;
            if (to_answer(visca_inbound_plain(m.data, m.length)) && call_visca(m.data, m.length, &reply))
                send_reply(fd, reply, to, flen, true);
        }
    }
    close(fd);
    print_line("Exit ListenThr_UDP Success!!! ");
}

void NetServer::Impl::discovery_loop(bool answer) {
    const int port = owner.port_;
    const char *name = answer ? "ListenThr_SONY_SEARCH_UDP" : "ListenThr_SONY_SEARCH_UDP_CLIENT";
    if (!port_valid(port))
        return;
    {
        std::lock_guard<std::mutex> lk(sock_mu);
        if (sock >= 0)
            return;
    }
    std::printf("%s port= %d \n", name, port);
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        perror(answer ? "socket error \n" : "socket error");
        return;
    }
    const char *failed = nullptr;
    if (set_int_opt(fd, SOL_SOCKET, SO_REUSEADDR, 1) != 0)
        failed = "setsockopt SO_REUSEADDR error";
    else if (set_int_opt(fd, SOL_SOCKET, SO_REUSEPORT, 1) != 0)
        failed = "setsockopt SO_REUSEPORT error";
    else if (set_int_opt(fd, SOL_SOCKET, SO_BROADCAST, 1) != 0)
        failed = "setsockopt error";
    if (failed) {
        perror(failed);
        close(fd);
        return;
    }
    sockaddr_in a = any_addr(port);
    if (bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
        LOGE("bind error \n");
        close(fd);
        return;
    }
    const int timeout_s = answer ? 2 : 5;
    if (set_recv_timeout(fd, timeout_s) != 0) {
        if (answer)
            print_line("setsockopt error ");
        else
            perror("setsockopt timeout error");
        close(fd);
        return;
    }
    {
        std::lock_guard<std::mutex> lk(sock_mu);
        sock = fd;
    }
    owner.listening_ = true;
    uint8_t buf[kRecvChunk];
    while (running()) {
        if (!wait_readable(fd, timeout_s * 1000))
            continue;
        ssize_t n = recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT, nullptr, nullptr);
        if (n <= 0)
            continue;
        auto h = search();
        if (!h || !*h)
            continue;
        DiscoveryReply reply;
        try {
            reply = (*h)(answer ? DISCOVERY_ROLE_ANSWER : DISCOVERY_ROLE_SEARCH, buf, static_cast<int>(n));
        } catch (const std::exception &e) {
            LOGE("search handler failed: %s\n", e.what());
            continue;
        } catch (...) {
            LOGE("search handler failed\n");
            continue;
        }
        if (answer && reply.ready && !reply.msg.empty())
            broadcast(reply.msg.data(), static_cast<int>(reply.msg.size()));
    }
    {
        std::lock_guard<std::mutex> lk(sock_mu);
        close(sock);
        sock = -1;
    }
    std::printf(answer ? "Exit %s Success!!! \n" : "Exit %s Success!!!\n", name);
    std::fflush(stdout);
}

int NetServer::Impl::broadcast(const uint8_t *bytes, int length) {
    if (!bytes || length < 0)
        return -1;
    std::lock_guard<std::mutex> lk(sock_mu);
    if (sock < 0)
        return -1;
    if (owner.debug_) {
        std::printf("BroadcastMessage:%.*s \n", length, reinterpret_cast<const char *>(bytes));
        std::fflush(stdout);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(owner.port_));
    inet_pton(AF_INET, net_broadcast_address(), &to.sin_addr);
    if (send_all(sock, bytes, static_cast<size_t>(length), reinterpret_cast<const sockaddr *>(&to), sizeof to,
                 false, kSendWaitMs) != 0) {
        perror("sendto error");
        return -1;
    }
    return 0;
}

void NetServer::Impl::start() {
    stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    run = true;
    // Every way out of a thread clears `listening`, so that a failed set-up
    // shows as such.
    auto guarded = [this](void (Impl::*loop)()) {
        return [this, loop] {
            try {
                (this->*loop)();
            } catch (const std::exception &e) {
                LOGE("listener ended: %s\n", e.what());
            } catch (...) {
                LOGE("listener ended\n");
            }
            owner.listening_ = false;
        };
    };
    switch (owner.type_) {
    case NET_SERVER_TCP:
        print_line("InitServer ListenThr_TCP ");
        conn_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        main_thread = std::thread(guarded(&Impl::tcp_accept_loop));
        recv_thread = std::thread([this] {
            try {
                tcp_recv_loop();
            } catch (...) {
                LOGE("listener ended\n");
            }
        });
        break;
    case NET_SERVER_UDP:
        print_line("InitServer ListenThr_UDP ");
        main_thread = std::thread(guarded(&Impl::udp_split_loop));
        break;
    case NET_SERVER_UDP_WHOLE:
        print_line("InitServer ListenThr_UDP ");
        main_thread = std::thread(guarded(&Impl::udp_whole_loop));
        break;
    case NET_SERVER_DISCOVERY:
        print_line("InitServer SONY SEARCH SERVER ");
        main_thread = std::thread(guarded(&Impl::answer_loop));
        break;
    case NET_SERVER_SEARCH:
        print_line("InitServer SONY SEARCH Client ");
        main_thread = std::thread(guarded(&Impl::search_loop));
        break;
    default:
        run = false;
        break;
    }
}

void NetServer::Impl::stop() {
    if (run.exchange(false) || main_thread.joinable() || recv_thread.joinable()) {
        if (stop_fd >= 0) {
            uint64_t one = 1;
            ssize_t w = write(stop_fd, &one, sizeof one);
            (void)w;
        }
        static const char *const names[] = {"run_flag_tcp_server", "run_flag_tcp_recv", "run_flag_udp_server",
                                            "run_flag_sony_search_server", "run_flag_sony_search_client"};
        const char *first = names[0];
        switch (owner.type_) {
        case NET_SERVER_UDP:
        case NET_SERVER_UDP_WHOLE: first = names[2]; break;
        case NET_SERVER_DISCOVERY: first = names[3]; break;
        case NET_SERVER_SEARCH: first = names[4]; break;
        default: break;
        }
        if (main_thread.joinable()) {
            if (owner.debug_)
                std::printf("========== need exit %s ============ \n", first);
            main_thread.join();
            if (owner.debug_)
                std::printf("========== exit %s Success ============ \n", first);
        }
        if (recv_thread.joinable()) {
            if (owner.debug_)
                std::printf("========== need exit %s ============ \n", names[1]);
            recv_thread.join();
            if (owner.debug_)
                std::printf("========== exit %s Success ============ \n", names[1]);
        }
    }
    if (stop_fd >= 0)
        close(stop_fd);
    if (conn_fd >= 0)
        close(conn_fd);
    stop_fd = conn_fd = -1;
}

net_guard::PeerLimits visca_tcp_limits() {
    net_guard::PeerLimits l;
    l.per_peer = 8;
    l.remote_total = 48;
    l.total = 64;
    l.first_request_ms = 0;
    l.idle_ms = 60000;
    return l;
}

NetServer::NetServer(int type, int port, bool debug) : NetServer(type, port, debug, visca_tcp_limits()) {}

NetServer::NetServer(int type, int port, bool debug, const net_guard::PeerLimits &limits)
    : type_(type), port_(port), debug_(debug) {
    impl_ = new Impl(*this, limits);
    impl_->start();
}

NetServer::~NetServer() {
    StopServer();
    delete impl_;
}

void NetServer::SetViscaHandler(ViscaHandler handler) {
    auto h = std::make_shared<const ViscaHandler>(std::move(handler));
    std::lock_guard<std::mutex> lk(impl_->handler_mu);
    impl_->visca_handler = std::move(h);
}

void NetServer::SetSearchHandler(SearchHandler handler) {
    auto h = std::make_shared<const SearchHandler>(std::move(handler));
    std::lock_guard<std::mutex> lk(impl_->handler_mu);
    impl_->search_handler = std::move(h);
}

void NetServer::StopServer() { impl_->stop(); }

int NetServer::BroadcastMessage(const uint8_t *bytes, int length) { return impl_->broadcast(bytes, length); }

size_t NetServer::connection_count() {
    std::lock_guard<std::mutex> lk(impl_->conn_mu);
    return impl_->incoming.size() + impl_->held;
}
