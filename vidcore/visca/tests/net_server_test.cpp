// The VISCA sockets against real sockets on loopback: how listeners cut what
// they receive, what they send back, and that connections and descriptors
// do not pile up.
#include "net_server.h"

#include "kit.h"
#include "peer_gate.h"
#include "hostroot.h"
#include "netns.h"
#include "ports.h"
#include "time_scale.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const int kWaitMs = e2e::scaled_ms(10000);

bool eventually(const std::function<bool()> &done) { return e2e::poll_until(done, kWaitMs, 10); }

int fd_count() {
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    if (!d)
        return -1;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            ++n;
    closedir(d);
    return n - 1; // the directory's own descriptor
}

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A connection to the listener on 127.0.0.1, from `source` when given.
int tcp_connect(int port, const char *source = nullptr) { return e2e::tcp_connect_loopback(port, source); }

int nodelay_of(int fd) {
    int v = -1;
    socklen_t len = sizeof v;
    if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &v, &len) != 0)
        return -1;
    return v;
}

// The descriptor of this process whose socket is the far end of `client`
// (the listener runs in this process); -1 when there is none.
int far_end_of(int client) {
    sockaddr_in mine{};
    socklen_t len = sizeof mine;
    getsockname(client, reinterpret_cast<sockaddr *>(&mine), &len);
    DIR *d = opendir("/proc/self/fd");
    int found = -1;
    while (dirent *e = d ? readdir(d) : nullptr) {
        const int fd = std::atoi(e->d_name);
        sockaddr_in peer{};
        socklen_t plen = sizeof peer;
        if (e->d_name[0] == '.' || fd == client ||
            getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &plen) != 0 || peer.sin_family != AF_INET)
            continue;
        if (peer.sin_port == mine.sin_port && peer.sin_addr.s_addr == mine.sin_addr.s_addr)
            found = fd;
    }
    if (d)
        closedir(d);
    return found;
}

// Reads until `want` bytes came or the wait ran out.
Bytes read_bytes(int fd, size_t want) {
    Bytes out;
    uint8_t buf[512];
    while (out.size() < want) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kWaitMs) <= 0)
            break;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

// One datagram, or none within the wait.
Bytes read_datagram(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kWaitMs) <= 0)
        return {};
    uint8_t buf[2048];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    return n > 0 ? Bytes(buf, buf + n) : Bytes{};
}

// Answers each message with itself from camera 1 (90 ...), then a
// completion, and keeps what it was handed.
struct Recorder {
    std::mutex mu;
    std::vector<Bytes> calls;

    ViscaHandler handler() {
        return [this](int source, const uint8_t *bytes, int count) {
            EXPECT_EQ(source, 0);
            Bytes b(bytes, bytes + count);
            {
                std::lock_guard<std::mutex> lk(mu);
                calls.push_back(b);
            }
            ViscaReply r;
            if (count > VISCA_REPLY_MAX)
                return r;
            r.ready = 1;
            std::memcpy(r.msg, bytes, static_cast<size_t>(count));
            r.msg[0] = 0x90;
            r.msgLen = count;
            const uint8_t done[] = {0x90, 0x51, 0xFF};
            std::memcpy(r.msg2, done, sizeof done);
            r.msg2Len = sizeof done;
            return r;
        };
    }
    std::vector<Bytes> seen() {
        std::lock_guard<std::mutex> lk(mu);
        return calls;
    }
};

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes kZoomTele = {0x81, 0x01, 0x04, 0x07, 0x02, 0xFF};
const Bytes kZoomInq = {0x81, 0x09, 0x04, 0x47, 0xFF};
const Bytes kDone = {0x90, 0x51, 0xFF};

Bytes answered(Bytes msg) {
    msg[0] = 0x90;
    return msg;
}

struct Listener {
    Recorder rec;
    int port = e2e::free_port();
    NetServer server;
    explicit Listener(int type) : server(type, port, false) { ready(); }
    Listener(int type, const net_guard::PeerLimits &limits) : server(type, port, false, limits) { ready(); }
    void ready() {
        server.SetViscaHandler(rec.handler());
        EXPECT_TRUE(eventually([&] { return server.listening(); }));
    }
};

// A connection the listener serves answers a command; one it refused or
// closed reads as ended.
bool served(int fd) {
    if (fd < 0 || send(fd, kZoomTele.data(), kZoomTele.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(kZoomTele.size()))
        return false;
    const Bytes want = cat({answered(kZoomTele), kDone});
    return read_bytes(fd, want.size()) == want;
}

bool closed_by_server(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kWaitMs) <= 0)
        return false;
    uint8_t b;
    return recv(fd, &b, 1, 0) <= 0;
}

TEST(NetServerTcp, SegmentOfTwoMessagesIsAnsweredInTurn) {
    Listener l(NET_SERVER_TCP);
    int fd = tcp_connect(l.port);
    ASSERT_GE(fd, 0);
    const Bytes seg = cat({kZoomTele, kZoomInq});
    ASSERT_EQ(send(fd, seg.data(), seg.size(), 0), static_cast<ssize_t>(seg.size()));
    const Bytes want = cat({answered(kZoomTele), kDone, answered(kZoomInq), kDone});
    EXPECT_EQ(read_bytes(fd, want.size()), want);
    EXPECT_EQ(l.rec.seen(), (std::vector<Bytes>{kZoomTele, kZoomInq}));
    close(fd);
}

// The end of a message that came in a later read runs with its start, once.
TEST(NetServerTcp, MessageSplitOverTwoWritesRunsOnce) {
    Listener l(NET_SERVER_TCP);
    int fd = tcp_connect(l.port);
    ASSERT_GE(fd, 0);
    const Bytes first = cat({kZoomInq, {0x81, 0x01, 0x04}});
    const Bytes second = {0x07, 0x02, 0xFF};
    ASSERT_EQ(send(fd, first.data(), first.size(), 0), static_cast<ssize_t>(first.size()));
    const Bytes want1 = cat({answered(kZoomInq), kDone});
    EXPECT_EQ(read_bytes(fd, want1.size()), want1);
    ASSERT_EQ(send(fd, second.data(), second.size(), 0), static_cast<ssize_t>(second.size()));
    const Bytes want2 = cat({answered(kZoomTele), kDone});
    EXPECT_EQ(read_bytes(fd, want2.size()), want2);
    EXPECT_EQ(l.rec.seen(), (std::vector<Bytes>{kZoomInq, kZoomTele}));
    close(fd);
}

// Unterminated bytes beyond one record are dropped: what follows the next
// terminator is still served, and nothing longer than a record reaches the
// handler.
TEST(NetServerTcp, OverlongUnterminatedRunIsDropped) {
    Listener l(NET_SERVER_TCP);
    int fd = tcp_connect(l.port);
    ASSERT_GE(fd, 0);
    const Bytes junk(300, 0x01);
    ASSERT_EQ(send(fd, junk.data(), junk.size(), 0), static_cast<ssize_t>(junk.size()));
    // Whether the junk is still pending or dropped when the next bytes come,
    // the message after the next terminator must run.
    const Bytes tail = cat({{0xFF}, kZoomTele});
    ASSERT_EQ(send(fd, tail.data(), tail.size(), 0), static_cast<ssize_t>(tail.size()));
    EXPECT_TRUE(eventually([&] {
        for (const Bytes &c : l.rec.seen())
            if (c == kZoomTele)
                return true;
        return false;
    }));
    for (const Bytes &c : l.rec.seen())
        EXPECT_LE(c.size(), static_cast<size_t>(VISCA_MESSAGE_MAX));
    close(fd);
}

TEST(NetServerTcp, ClientsThatGoAreDroppedAndNothingIsLeftOpen) {
    const int before = fd_count();
    net_guard::PeerLimits room = visca_tcp_limits();
    room.total = 128; // all hundred at once
    {
        Listener l(NET_SERVER_TCP, room);
        const int running = fd_count();
        std::vector<int> clients;
        for (int i = 0; i < 100; ++i) {
            int fd = tcp_connect(l.port);
            ASSERT_GE(fd, 0);
            clients.push_back(fd);
        }
        EXPECT_TRUE(eventually([&] { return l.server.connection_count() == 100; }));
        // Some say something before they go, one vanishes mid-message.
        for (int i = 0; i < 100; i += 10)
            send(clients[i], kZoomTele.data(), kZoomTele.size(), 0);
        send(clients[1], kZoomTele.data(), 3, 0);
        for (int fd : clients)
            close(fd);
        EXPECT_TRUE(eventually([&] { return l.server.connection_count() == 0; }));
        EXPECT_EQ(fd_count(), running);

        // Connections still open at stop are closed by it.
        clients.clear();
        for (int i = 0; i < 5; ++i)
            clients.push_back(tcp_connect(l.port));
        EXPECT_TRUE(eventually([&] { return l.server.connection_count() == 5; }));
        l.server.StopServer();
        EXPECT_EQ(l.server.connection_count(), 0u);
        for (int fd : clients) {
            EXPECT_EQ(read_bytes(fd, 1), Bytes{}) << "the server's end is closed";
            close(fd);
        }
    }
    EXPECT_EQ(fd_count(), before);
}

// The plain UDP listener runs each message of a datagram alone; the
// VISCA-over-IP one hands the datagram over whole, so a sequence number
// holding 0xFF does not cut it.
TEST(NetServerUdp, DatagramsAreCutOrHandedWholeByType) {
    const Bytes ip_cmd = {0x01, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0xFF, 0x81, 0x01, 0x04, 0x07, 0x02, 0xFF};
    struct Case {
        int type;
        Bytes datagram;
        std::vector<Bytes> calls;
    } cases[] = {
        {NET_SERVER_UDP, cat({kZoomTele, kZoomInq}), {kZoomTele, kZoomInq}},
        {NET_SERVER_UDP, cat({{0xFF, 0xFF}, kZoomTele, {0x81, 0x01}}), {kZoomTele}},
        {NET_SERVER_UDP_WHOLE, ip_cmd, {ip_cmd}},
        {NET_SERVER_UDP_WHOLE, cat({kZoomTele, kZoomInq}), {cat({kZoomTele, kZoomInq})}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + ", " + std::to_string(c.datagram.size()) + " bytes");
        Listener l(c.type);
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to = loopback(l.port);
        ASSERT_EQ(sendto(fd, c.datagram.data(), c.datagram.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to),
                  static_cast<ssize_t>(c.datagram.size()));
        for (const Bytes &call : c.calls) {
            Bytes first = call;
            first[0] = 0x90;
            EXPECT_EQ(read_datagram(fd), first);
            EXPECT_EQ(read_datagram(fd), kDone);
        }
        EXPECT_EQ(l.rec.seen(), c.calls);
        close(fd);
    }
}

// A handler that throws costs that message only; the listener goes on.
TEST(NetServerUdp, HandlerExceptionDoesNotEndTheListener) {
    Recorder rec;
    const int port = e2e::free_port();
    NetServer server(NET_SERVER_UDP, port, false);
    server.SetViscaHandler([&rec](int source, const uint8_t *bytes, int count) {
        if (count == 5)
            throw std::runtime_error("no inquiries here");
        return rec.handler()(source, bytes, count);
    });
    ASSERT_TRUE(eventually([&] { return server.listening(); }));
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to = loopback(port);
    const Bytes dg = cat({kZoomInq, kZoomTele});
    sendto(fd, dg.data(), dg.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    EXPECT_EQ(read_datagram(fd), answered(kZoomTele));
    EXPECT_EQ(read_datagram(fd), kDone);
    EXPECT_EQ(rec.seen(), std::vector<Bytes>{kZoomTele});
    close(fd);
}

// Answers as the device's execution entries do: a command of camera 1 with
// ACK and completion, anything else with the not-executable error; over
// VISCA over IP a control command with the control reply, a datagram too
// short for a message with nothing, and the rest in reply headers carrying
// the request's sequence number. It keeps what it was handed.
struct DeviceLike {
    std::mutex mu;
    std::vector<Bytes> calls;

    ViscaHandler handler(bool ip) {
        return [this, ip](int, const uint8_t *bytes, int count) {
            {
                std::lock_guard<std::mutex> lk(mu);
                calls.emplace_back(bytes, bytes + count);
            }
            ViscaReply r;
            auto put = [](uint8_t *to, int32_t *len, const Bytes &b) {
                std::memcpy(to, b.data(), b.size());
                *len = static_cast<int32_t>(b.size());
            };
            if (ip && bytes[0] == 0x02) {
                r.ready = 1;
                put(r.msg, &r.msgLen, {0x02, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01});
                return r;
            }
            const int head = ip ? VISCA_IP_HEADER_LEN : 0;
            if (count <= head)
                return r;
            const bool command = bytes[head] == 0x81 && count > head + 1 && bytes[head + 1] == 0x01;
            auto framed = [&](Bytes msg) {
                if (!ip)
                    return msg;
                Bytes out = {0x01,     0x11,     0x00,     static_cast<uint8_t>(msg.size()),
                             bytes[4], bytes[5], bytes[6], bytes[7]};
                out.insert(out.end(), msg.begin(), msg.end());
                return out;
            };
            r.ready = 1;
            if (command) {
                put(r.msg, &r.msgLen, framed({0x90, 0x41, 0xFF}));
                put(r.msg2, &r.msg2Len, framed({0x90, 0x51, 0xFF}));
            } else {
                put(r.msg, &r.msgLen, framed({0x90, 0x61, 0x41, 0xFF}));
            }
            return r;
        };
    }
    // Calls other than for `honest`.
    size_t others(const Bytes &honest) {
        std::lock_guard<std::mutex> lk(mu);
        size_t n = 0;
        for (const Bytes &c : calls)
            n += c != honest;
        return n;
    }
};

struct DeviceListener {
    DeviceLike dev;
    int port = e2e::free_port();
    NetServer server;
    explicit DeviceListener(int type) : server(type, port, false) {
        server.SetViscaHandler(dev.handler(type == NET_SERVER_UDP_WHOLE));
        EXPECT_TRUE(eventually([&] { return server.listening(); }));
    }
};

const Bytes kIpZoomStop = {0x01, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x2A, 0x81, 0x01, 0x04, 0x07, 0x00, 0xFF};
const Bytes kZoomStop = {0x81, 0x01, 0x04, 0x07, 0x00, 0xFF};

// The command an honest controller sends to `l`.
const Bytes &honest_of(const DeviceListener &l) {
    return l.server.type() == NET_SERVER_UDP_WHOLE ? kIpZoomStop : kZoomStop;
}

// An honest controller's command to `l` and the ACK and completion it
// draws, on a socket of its own (from `source` when given).
bool honest_answered(const DeviceListener &l, const char *source = nullptr) {
    const bool ip = l.server.type() == NET_SERVER_UDP_WHOLE;
    const Bytes &cmd = honest_of(l);
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (source) {
        sockaddr_in from = loopback(0);
        inet_pton(AF_INET, source, &from.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0) {
            close(fd);
            return false;
        }
    }
    sockaddr_in to = loopback(l.port);
    sendto(fd, cmd.data(), cmd.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    const Bytes ack = read_datagram(fd), done = read_datagram(fd);
    close(fd);
    const Bytes want_ack = ip ? Bytes{0x01, 0x11, 0x00, 0x03, 0x00, 0x00, 0x00, 0x2A, 0x90, 0x41, 0xFF}
                              : Bytes{0x90, 0x41, 0xFF};
    Bytes want_done = want_ack;
    want_done[want_done.size() - 2] = 0x51;
    return ack == want_ack && done == want_done;
}

// One datagram to listener A that names listener B's port as its sender:
// each answers its sender, so answers to replies would go back and forth
// between the two for ever (some 400,000 datagrams a second on loopback).
// A reply is never answered; a datagram in no known form is answered once;
// an honest controller is answered all along. All pairs run at once; an
// honest command sent after the forged datagram shows that A has taken it.
TEST(NetServerUdp, ForgedSenderStartsNoExchangeBetweenTwoListeners) {
    const struct Case {
        const char *what;
        int a_type, b_type;
        Bytes forged;
        size_t a_answers; // to B, for the forged datagram
    } cases[] = {
        {"VISCA-over-IP error reply", NET_SERVER_UDP_WHOLE, NET_SERVER_UDP_WHOLE,
         {0x01, 0x11, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x90, 0x61, 0x41, 0xFF}, 0},
        {"VISCA-over-IP ACK", NET_SERVER_UDP_WHOLE, NET_SERVER_UDP_WHOLE,
         {0x01, 0x11, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x90, 0x41, 0xFF}, 0},
        {"control reply", NET_SERVER_UDP_WHOLE, NET_SERVER_UDP_WHOLE,
         {0x02, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01}, 0},
        {"error typed as a command", NET_SERVER_UDP_WHOLE, NET_SERVER_UDP_WHOLE,
         {0x01, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x90, 0x61, 0x41, 0xFF}, 0},
        {"control command: answered, its reply is not", NET_SERVER_UDP_WHOLE, NET_SERVER_UDP_WHOLE,
         {0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x01}, 1},
        {"garbage over IP: answered once, the error is not", NET_SERVER_UDP_WHOLE, NET_SERVER_UDP_WHOLE,
         {0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x05, 0x55, 0xFF}, 1},
        {"error", NET_SERVER_UDP, NET_SERVER_UDP, {0x90, 0x61, 0x41, 0xFF}, 0},
        {"ACK and completion", NET_SERVER_UDP, NET_SERVER_UDP, {0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF}, 0},
        {"garbage: answered once, the error is not", NET_SERVER_UDP, NET_SERVER_UDP, {0x01, 0x02, 0x03, 0xFF}, 1},
        {"VISCA-over-IP error to the plain port", NET_SERVER_UDP, NET_SERVER_UDP_WHOLE,
         {0x01, 0x11, 0x00, 0x04, 0x00, 0x00, 0x00, 0xFF, 0x90, 0x61, 0x41, 0xFF}, 0},
        {"plain garbage to the plain port from the IP port", NET_SERVER_UDP, NET_SERVER_UDP_WHOLE, {0x00, 0xFF}, 1},
        {"plain inquiry answer to the IP port from the plain port", NET_SERVER_UDP_WHOLE, NET_SERVER_UDP,
         {0x90, 0x50, 0x00, 0x09, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF}, 0},
    };
    struct Pair {
        std::unique_ptr<DeviceListener> a, b;
    };
    std::vector<Pair> pairs;
    for (const Case &c : cases) {
        pairs.push_back({std::make_unique<DeviceListener>(c.a_type), std::make_unique<DeviceListener>(c.b_type)});
        std::string why;
        if (!e2e::send_forged_udp("127.0.0.1", pairs.back().b->port, "127.0.0.1", pairs.back().a->port, c.forged,
                                  &why))
            GTEST_SKIP() << why;
    }
    for (size_t i = 0; i < pairs.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_TRUE(honest_answered(*pairs[i].a));
        EXPECT_TRUE(eventually([&] { return pairs[i].a->dev.others(honest_of(*pairs[i].a)) >= cases[i].a_answers; }));
    }
    // A pair still at it would by now have swapped thousands.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    for (size_t i = 0; i < pairs.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(pairs[i].a->dev.others(honest_of(*pairs[i].a)), cases[i].a_answers);
        EXPECT_EQ(pairs[i].b->dev.others({}), 0u);
        EXPECT_TRUE(honest_answered(*pairs[i].b));
    }
}

// A datagram in no form a controller sends draws its error at most once a
// second per sender: a burst from one sender is answered once (or, on a
// machine so slow that the burst took seconds, once for each), another
// sender is answered on its own, and commands are answered throughout.
TEST(NetServerUdp, OddDatagramsAreAnsweredAtMostOnceASecondPerSender) {
    const Bytes odd = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xFF};
    for (int type : {NET_SERVER_UDP, NET_SERVER_UDP_WHOLE}) {
        SCOPED_TRACE(type == NET_SERVER_UDP ? "plain" : "VISCA over IP");
        DeviceListener l(type);
        const Bytes &cmd = honest_of(l);
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to = loopback(l.port);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 20; ++i)
            sendto(fd, odd.data(), odd.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        sendto(fd, cmd.data(), cmd.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        // Every answer up to the command's completion, which comes last.
        size_t errors = 0;
        bool done = false;
        while (!done) {
            const Bytes d = read_datagram(fd);
            ASSERT_FALSE(d.empty()) << "the command's completion never came";
            errors += d[d.size() - 3] == 0x61;
            done = d[d.size() - 2] == 0x51;
        }
        const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
        EXPECT_GE(errors, 1u);
        EXPECT_LE(errors, 1u + static_cast<size_t>(took.count()) + 1u);
        close(fd);
        EXPECT_TRUE(honest_answered(l, "127.0.0.2")) << "a command of another sender";
        int other = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in from = loopback(0);
        inet_pton(AF_INET, "127.0.0.3", &from.sin_addr);
        ASSERT_EQ(bind(other, reinterpret_cast<sockaddr *>(&from), sizeof from), 0);
        sendto(other, odd.data(), odd.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        const Bytes d = read_datagram(other);
        EXPECT_TRUE(d.size() >= 4 && d[d.size() - 3] == 0x61) << "another sender's odd datagram is answered";
        close(other);
    }
}

TEST(NetClient, TcpAndUdpRoundTrips) {
    struct Case {
        int server_type, client_type;
        bool bind_local;
    } cases[] = {{NET_SERVER_TCP, 0, false}, {NET_SERVER_UDP, 1, false}, {NET_SERVER_UDP, 1, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE("client type " + std::to_string(c.client_type) + (c.bind_local ? ", bound" : ""));
        Listener l(c.server_type);
        NetClient client(c.client_type, "127.0.0.1", l.port, c.bind_local ? e2e::free_port() : 0);
        ASSERT_GE(client.sock, 0);
        EXPECT_EQ(client.IsConnected(), 1);
        EXPECT_EQ(client.SendData(kZoomTele.data(), static_cast<int>(kZoomTele.size())), 0);
        Bytes got;
        uint8_t buf[256];
        const Bytes want = cat({answered(kZoomTele), kDone});
        ASSERT_TRUE(eventually([&] {
            int n = client.RecvData(buf, sizeof buf);
            if (n > 0)
                got.insert(got.end(), buf, buf + n);
            return got.size() >= want.size();
        }));
        EXPECT_EQ(got, want);
        if (c.client_type == 0) {
            l.server.StopServer();
            EXPECT_TRUE(eventually([&] { return client.IsConnected() == 0; }));
            EXPECT_EQ(client.sock, -1);
            EXPECT_EQ(client.RecvData(buf, sizeof buf), -1);
        }
    }
}

TEST(NetClient, OpenFailuresLeaveItClosed) {
    struct Case {
        int type;
        std::string ip;
        int port;
    } cases[] = {
        {0, "127.0.0.1", e2e::free_port()}, // nothing listens
        {0, "", 5678},
        {1, "", 5678},
        {0, "not-an-address", 5678},
        {1, "127.0.0.1.9", 5678},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ip);
        NetClient client(c.type, c.ip, c.port, 0);
        EXPECT_EQ(client.sock, -1);
        EXPECT_EQ(client.IsConnected(), 0);
        EXPECT_EQ(client.SendData(kZoomTele.data(), static_cast<int>(kZoomTele.size())), -1);
        uint8_t buf[16];
        EXPECT_EQ(client.RecvData(buf, sizeof buf), -1);
    }
}

// A send larger than the socket buffers goes out whole while the peer
// reads; a peer that stops reading fails it instead of a short count
// passing for success.
TEST(NetClient, SendsContinueUntilEveryByteIsOut) {
    for (bool reads : {true, false}) {
        SCOPED_TRACE(reads ? "peer reads" : "peer stalls");
        int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopback(0);
        ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        socklen_t alen = sizeof a;
        getsockname(lfd, reinterpret_cast<sockaddr *>(&a), &alen);
        ASSERT_EQ(listen(lfd, 1), 0);
        NetClient client(0, "127.0.0.1", ntohs(a.sin_port), 0);
        ASSERT_GE(client.sock, 0);
        int peer = accept(lfd, nullptr, nullptr);
        ASSERT_GE(peer, 0);
        std::atomic<size_t> received{0};
        std::thread reader;
        if (reads)
            reader = std::thread([&] {
                uint8_t buf[65536];
                ssize_t n;
                while (received.load() < (32u << 20) && (n = recv(peer, buf, sizeof buf, 0)) > 0)
                    received += static_cast<size_t>(n);
            });
        const Bytes big(32u << 20, 0x5A);
        EXPECT_EQ(client.SendData(big.data(), static_cast<int>(big.size())), reads ? 0 : -1);
        if (reads) {
            reader.join();
            EXPECT_EQ(received.load(), big.size());
        } else {
            EXPECT_EQ(client.sock, -1);
        }
        close(peer);
        close(lfd);
    }
}

TEST(NetServerBroadcast, FailsWithoutTheDiscoverySocket) {
    const uint8_t x = 'X';
    NetServer udp(NET_SERVER_UDP, e2e::free_port(), false);
    EXPECT_EQ(udp.BroadcastMessage(&x, 1), -1);
    NetServer unbound(NET_SERVER_DISCOVERY, -1, false);
    EXPECT_EQ(unbound.BroadcastMessage(&x, 1), -1);
    EXPECT_FALSE(unbound.listening());
}

// Both discovery sockets share one port: the searching client's inquiry
// reaches the answering socket, whose broadcast reply reaches the client.
void discovery_exchange(int port) {
    std::mutex mu;
    std::vector<std::pair<int, std::string>> seen_by_answer, seen_by_search;
    NetServer answer(NET_SERVER_DISCOVERY, port, false);
    answer.SetSearchHandler([&](int role, const uint8_t *bytes, int count) {
        std::string s(reinterpret_cast<const char *>(bytes), static_cast<size_t>(count));
        std::lock_guard<std::mutex> lk(mu);
        seen_by_answer.emplace_back(role, s);
        DiscoveryReply r;
        if (s == "ENQ") {
            r.ready = 1;
            r.msg = {'X'};
        }
        return r;
    });
    NetServer search(NET_SERVER_SEARCH, port, false);
    search.SetSearchHandler([&](int role, const uint8_t *bytes, int count) {
        std::lock_guard<std::mutex> lk(mu);
        seen_by_search.emplace_back(role, std::string(reinterpret_cast<const char *>(bytes), static_cast<size_t>(count)));
        DiscoveryReply r;
        r.ready = 1; // never sent back by the searching side
        r.msg = {'Y'};
        return r;
    });
    ASSERT_TRUE(eventually([&] { return answer.listening() && search.listening(); }));
    const uint8_t enq[] = {'E', 'N', 'Q'};
    ASSERT_EQ(search.BroadcastMessage(enq, sizeof enq), 0);
    auto saw = [&](const std::vector<std::pair<int, std::string>> &v, int role, const std::string &s) {
        std::lock_guard<std::mutex> lk(mu);
        for (const auto &e : v)
            if (e == std::make_pair(role, s))
                return true;
        return false;
    };
    EXPECT_TRUE(eventually([&] { return saw(seen_by_search, DISCOVERY_ROLE_SEARCH, "X"); }));
    EXPECT_TRUE(saw(seen_by_answer, DISCOVERY_ROLE_ANSWER, "ENQ"));
    answer.StopServer();
    search.StopServer();
    EXPECT_FALSE(saw(seen_by_answer, DISCOVERY_ROLE_ANSWER, "Y"));
    EXPECT_FALSE(answer.listening());
    EXPECT_EQ(answer.BroadcastMessage(enq, sizeof enq), -1);
}

// A host run broadcasts on loopback only.
TEST(NetServerDiscovery, HostRunUsesTheLoopbackBroadcast) {
    if (private_net_active())
        GTEST_SKIP() << "already inside a private namespace";
    char root[] = "/tmp/visca-net-root-XXXXXX";
    ASSERT_TRUE(mkdtemp(root));
    fs_root_set(root);
    ASSERT_STREQ(net_broadcast_address(), "127.255.255.255");
    discovery_exchange(e2e::free_port());
    fs_root_set("");
    rmdir(root);
}

// The device's own broadcast address and fixed port, only inside a
// namespace of its own.
TEST(NetServerDiscovery, PrivateNetworkUsesTheDeviceBroadcast) {
    std::string why;
    if (!e2e::enter_private_network(&why))
        GTEST_SKIP() << why;
    ASSERT_STREQ(net_broadcast_address(), "255.255.255.255");
    discovery_exchange(52380);
}

// Both ends of a VISCA TCP connection send their small writes at once: the
// completion that follows an ACK is not held back until the controller
// acknowledges the ACK, nor a command until the camera acknowledges the last
// one.
TEST(NetTcpNoDelay, BothEndsSendWithoutWaitingForAcknowledgements) {
    Listener l(NET_SERVER_TCP);
    int controller = tcp_connect(l.port);
    ASSERT_TRUE(served(controller));
    const int accepted = far_end_of(controller);
    ASSERT_GE(accepted, 0);
    EXPECT_EQ(nodelay_of(accepted), 1) << "the listener's accepted connection";
    EXPECT_EQ(nodelay_of(controller), 0) << "a plain socket, for contrast";
    close(controller);

    NetClient client(0, "127.0.0.1", l.port, 0);
    ASSERT_GE(client.sock, 0);
    EXPECT_EQ(nodelay_of(client.sock), 1) << "the VISCA client's connection";
}

// A connection with nothing said for the idle time is closed and its slot
// serves the next controller.
TEST(NetServerTcpSlots, IdleConnectionIsClosedAndItsSlotFreed) {
    net_guard::PeerLimits limits = visca_tcp_limits();
    limits.total = 1;
    limits.idle_ms = 300;
    Listener l(NET_SERVER_TCP, limits);
    int first = tcp_connect(l.port);
    ASSERT_TRUE(served(first));
    EXPECT_TRUE(closed_by_server(first));
    EXPECT_TRUE(eventually([&] { return l.server.connection_count() == 0; }));
    close(first);
    int next = tcp_connect(l.port);
    EXPECT_TRUE(served(next));
    close(next);
}

// Slots per remote address, for remote addresses together, and in all: a
// newcomer past one is served, and a held connection within the limit it
// met is closed for it (of the address holding the most, its oldest), so
// a crowd from a few addresses cannot lock a further controller out. Remote
// addresses are extra ones on `lo` of a private namespace.
TEST(NetServerTcpSlots, ANewcomerPastTheSlotsClosesTheMostCrowdedAddresssOldest) {
    std::string why;
    if (!e2e::enter_private_network(&why))
        GTEST_SKIP() << why;
    ASSERT_TRUE(e2e::add_lo_addresses({"192.0.2.1", "192.0.2.2"}, &why)) << why;
    net_guard::PeerLimits limits = visca_tcp_limits();
    limits.per_peer = 2;
    limits.remote_total = 3;
    limits.total = 5;
    Listener l(NET_SERVER_TCP, limits);
    struct Step {
        const char *source; // nullptr: 127.0.0.1
        int closes;         // the earlier step whose connection is closed for it, or -1
        const char *why;
    } steps[] = {
        {"192.0.2.1", -1, "first of its address"},
        {"192.0.2.1", -1, "second of its address"},
        {"192.0.2.1", 0, "past the slots of its address: its own oldest"},
        {"192.0.2.2", -1, "another address"},
        {"192.0.2.2", 1, "past remote addresses together: the crowded address's oldest"},
        {nullptr, -1, "loopback, within the total"},
        {nullptr, -1, "loopback, the last slot"},
        {nullptr, 3, "past the total: the oldest of the address holding two"},
    };
    std::vector<int> fds;
    for (const Step &st : steps) {
        SCOPED_TRACE(st.why);
        int fd = tcp_connect(l.port, st.source);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(served(fd));
        if (st.closes >= 0) {
            EXPECT_TRUE(closed_by_server(fds[st.closes]));
            close(fds[st.closes]);
            fds[st.closes] = -1;
        }
        fds.push_back(fd);
    }
    // The ones held are still served, and a slot given back is taken again
    // without closing anyone.
    for (int fd : fds) {
        if (fd >= 0) {
            EXPECT_TRUE(served(fd));
        }
    }
    close(fds[2]);
    fds[2] = -1;
    EXPECT_TRUE(eventually([&] { return l.server.connection_count() == 4; }));
    int again = tcp_connect(l.port, "192.0.2.1");
    EXPECT_TRUE(served(again));
    for (int fd : fds) {
        if (fd >= 0) {
            EXPECT_TRUE(served(fd));
        }
    }
    close(again);
    for (int fd : fds)
        if (fd >= 0)
            close(fd);
}

} // namespace
