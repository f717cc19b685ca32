#include "lan_crowd.h"

#include "kit.h"
#include "time_scale.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <dirent.h>

#include <chrono>
#include <regex>
#include <thread>
#include <vector>

namespace ui {

namespace {

// The crowd's addresses, routed to the peer namespace through its link
// address.
const char kCrowdNet[] = "10.99.0.0/24";
std::string crowd_address(int i) { return "10.99.0." + std::to_string(i + 1); }

// argv: host port per_host kind seconds source...
// Opens per_host connections from each source, says "holding N" (N of them
// opened), then every half second sends each trickling connection the next
// byte of a head that never ends, and says "closed N" whenever the server
// has closed another (N so far); a trickling one is made again. Ends after
// `seconds`.
const char kCrowd[] = R"(import errno, select, socket, sys, time
host, port, per, kind, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], float(sys.argv[5])
sources = sys.argv[6:]
end = time.monotonic() + seconds
head = b'POST /osd?option=setinfo HTTP/1.1\r\nHost: x\r\n'
pad = b'X-Pad: y\r\n'
conns = {}
closed = 0
# Connects from each source at once (one after the other would wait a
# round trip each, long on a busy machine), for 10 s at most.
def open_all(srcs):
    pending = {}
    for src in srcs:
        s = socket.socket()
        s.bind((src, 0))
        s.setblocking(False)
        if s.connect_ex((host, port)) not in (0, errno.EINPROGRESS):
            s.close()
            continue
        pending[s.fileno()] = (s, src)
    p = select.poll()
    for fd in pending:
        p.register(fd, select.POLLOUT)
    until = time.monotonic() + 10
    while pending and time.monotonic() < until:
        for fd, ev in p.poll(200):
            s, src = pending.pop(fd)
            p.unregister(fd)
            if s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) == 0:
                conns[fd] = [s, src, 0]
            else:
                s.close()
    for s, src in pending.values():
        s.close()
def next_byte(c):
    i = c[2]
    c[2] += 1
    return head[i:i + 1] if i < len(head) else pad[(i - len(head)) % len(pad):][:1]
open_all([src for src in sources for i in range(per)])
print('holding %d' % len(conns), flush=True)
while time.monotonic() < end:
    if kind == 'trickle':
        for c in list(conns.values()):
            try:
                c[0].send(next_byte(c))
            except OSError:
                pass
    p = select.poll()
    for fd in conns:
        p.register(fd, select.POLLIN)
    gone = []
    for fd, ev in p.poll(500):
        c = conns[fd]
        try:
            b = c[0].recv(65536)
        except BlockingIOError:
            continue
        except OSError:
            b = b''
        if not b:
            gone.append(fd)
    again = []
    for fd in gone:
        s, src, _ = conns.pop(fd)
        s.close()
        closed += 1
        again.append(src)
    if gone:
        print('closed %d' % closed, flush=True)
    if kind == 'trickle' and again and time.monotonic() < end:
        open_all(again)
    if kind == 'trickle':
        time.sleep(0.5)
)";

} // namespace

int vidcore_post(int port, const std::string &body) {
    httplib::Client cli("127.0.0.1", port);
    const int connect_ms = e2e::scaled_ms(2000), io_ms = e2e::scaled_ms(1000);
    cli.set_connection_timeout(connect_ms / 1000, connect_ms % 1000 * 1000);
    cli.set_read_timeout(io_ms / 1000, io_ms % 1000 * 1000);
    cli.set_write_timeout(io_ms / 1000, io_ms % 1000 * 1000);
    cli.set_tcp_nodelay(true);
    auto res = cli.Post("/osd?option=setinfo&login_check_flag=1", body, "application/json");
    return res ? res->status : 0;
}

int vidcore_posts_answered(int port, const std::string &body, int count, int every_ms) {
    int answered = 0;
    for (int i = 0; i < count; ++i) {
        const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(every_ms);
        if (vidcore_post(port, body) == 200)
            ++answered;
        std::this_thread::sleep_until(next);
    }
    return answered;
}

size_t open_descriptors() {
    size_t n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
        n -= 3; // ".", ".." and the folder's own descriptor
    }
    return n;
}

void expect_crowds_stood(int port, const std::string &body) {
    constexpr int kPosts = 10;
    struct Case {
        const char *name;
        int hosts, per_host;
    } cases[] = {
        {"one address, 16 connections", 1, 16},
        {"ten addresses, 8 connections each", 10, 8},
    };
    std::string why;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LanCrowd crowd;
        ASSERT_TRUE(crowd.start(port, c.hosts, c.per_host, LanCrowd::kTrickle, 120, &why)) << why;
        EXPECT_EQ(vidcore_posts_answered(port, body, kPosts, 300), kPosts);
        // A head never ended holds its connection no longer than its time.
        EXPECT_TRUE(crowd.wait_closed(static_cast<size_t>(c.hosts * c.per_host), 20000)) << crowd.closed();
    }
    SCOPED_TRACE("500 silent connections from one address");
    const size_t before = open_descriptors();
    LanCrowd crowd;
    ASSERT_TRUE(crowd.start(port, 1, 500, LanCrowd::kSilent, 120, &why)) << why;
    EXPECT_EQ(vidcore_posts_answered(port, body, kPosts, 300), kPosts);
    EXPECT_TRUE(crowd.wait_closed(500, 30000)) << crowd.closed();
    // The server's ends are closed: the program holds what it held before,
    // but for the crowd's own (its script's output) and one or two the
    // server may still be closing.
    EXPECT_TRUE(e2e::poll_until([&] { return open_descriptors() <= before + 4; }, 10000, 50))
        << before << " before, " << open_descriptors() << " now";
}

LanCrowd::~LanCrowd() { script_.stop(); }

bool LanCrowd::start(int port, int hosts, int per_host, Kind kind, int seconds, std::string *why) {
    if (!peer_.start(why))
        return false;
    std::string out;
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", kCrowd, e2e::PeerNamespace::kLocalAddr,
                                     std::to_string(port), std::to_string(per_host),
                                     kind == kTrickle ? "trickle" : "silent", std::to_string(seconds)};
    for (int i = 0; i < hosts; ++i) {
        const std::string a = crowd_address(i);
        if (e2e::run_program(peer_.inside({"ip", "addr", "add", a + "/32", "dev", "vcpeer1"}), &out) != 0) {
            *why = "cannot give the peer " + a + ": " + out;
            return false;
        }
        argv.push_back(a);
    }
    // A crowd before this one routed the addresses to its own peer.
    e2e::run_program({"ip", "route", "del", kCrowdNet}, &out);
    if (e2e::run_program({"ip", "route", "add", kCrowdNet, "via", e2e::PeerNamespace::kPeerAddr}, &out) != 0) {
        *why = "cannot route the crowd's addresses: " + out;
        return false;
    }
    e2e::ChildOptions opt;
    opt.end_with_parent = true;
    if (!script_.start(peer_.inside(argv), opt)) {
        *why = "cannot start the crowd";
        return false;
    }
    std::smatch m;
    if (!script_.read_until(std::regex("holding ([0-9]+)\n"), &m, e2e::scaled_ms(60000))) {
        *why = "the crowd did not open its connections: " + script_.text();
        return false;
    }
    if (std::stoi(m[1]) != hosts * per_host) {
        *why = "the crowd opened " + m[1].str() + " of its " + std::to_string(hosts * per_host) + " connections";
        return false;
    }
    return true;
}

bool LanCrowd::wait_closed(size_t count, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(e2e::scaled_ms(timeout_ms));
    static const std::regex kClosed("closed ([0-9]+)\n");
    for (;;) {
        // The last count said so far.
        const std::string &t = script_.text();
        for (auto it = std::sregex_iterator(t.begin(), t.end(), kClosed); it != std::sregex_iterator(); ++it)
            closed_ = std::stoul((*it)[1]);
        if (closed_ >= count)
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        if (!script_.read_more(static_cast<int>(left.count())))
            return false;
    }
}

} // namespace ui
