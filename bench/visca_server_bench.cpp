// The VISCA server on loopback: what an idle TCP listener costs while it
// holds controllers' connections, and the round trip of a zoom command to
// its completion through the UDP and the VISCA-over-IP listener, decoded
// and executed against an API that accepts at once, beside a bare UDP echo
// answering the same two datagrams.
//
//   visca_server_bench [packets, default 10000]
#include "net_server.h"
#include "ports.h"
#include "visca.h"
#include "visca_exec.h"
#include "visca_server_internal.h"

#include "../vidcore/ptz/ptz_control.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Sums the processor time of every thread in the process, so a difference taken across a sleep in
// the main thread shows what the listener's threads spent.
double process_cpu() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Takes the samples by value because it sorts them, leaving the caller's order alone. The rank is
// rounded to the nearest index: for 10000 samples and q 0.99, 0.99 * 9999 + 0.5 = 9899.51 gives
// index 9899. An empty set gives 0, which main relies on when no round trip completed.
double percentile(std::vector<double> v, double q) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * double(v.size() - 1) + 0.5))];
}

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Polls up to 500 times 10 ms, about 5 s, then reports the state at that moment.
bool wait_started(NetServer &s) {
    for (int i = 0; i < 500 && !s.listening(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return s.listening();
}

// A complete VISCA message to address 1, ended by 0xFF: zoom stop.
const uint8_t kCommand[] = {0x81, 0x01, 0x04, 0x07, 0x00, 0xFF};
// Acknowledge and completion, both for socket 1. BareEcho sends the same bytes, so its datagrams
// are as small as a real command's replies.
const uint8_t kAck[] = {0x90, 0x41, 0xFF};
const uint8_t kDone[] = {0x90, 0x51, 0xFF};

ViscaReply ack_and_done() {
    ViscaReply r;
    r.ready = 1;
    std::memcpy(r.msg, kAck, sizeof kAck);
    r.msgLen = sizeof kAck;
    std::memcpy(r.msg2, kDone, sizeof kDone);
    r.msg2Len = sizeof kDone;
    return r;
}

// Processor share of this process (the listener's two threads; the main
// thread sleeps) per wall second with ten connections that say nothing.
double idle_tcp_cpu_percent() {
    const int port = e2e::free_port();
    NetServer server(NET_SERVER_TCP, port, false);
    server.SetViscaHandler([](int, const uint8_t *, int) { return ack_and_done(); });
    // A negative share marks a listener that did not start; main prints it as it is.
    if (!wait_started(server))
        return -1;
    std::vector<int> clients;
    for (int i = 0; i < 10; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopback(port);
        if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
            clients.push_back(fd);
        else
            close(fd);
    }
    // connect can succeed while the connection still waits in the listen backlog. Waiting for the
    // server's own count, at most 3 s, keeps the work of accepting out of the measured window.
    for (int i = 0; i < 300 && server.connection_count() < clients.size(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Wall time is measured too, since a sleep may overrun: 0.03 s of processor time over 3.0 s
    // gives 1 %.
    const double c0 = process_cpu();
    const auto w0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double cpu = process_cpu() - c0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    for (int fd : clients)
        close(fd);
    return 100.0 * cpu / wall;
}

// Round trips in microseconds: the command out, then `replies` datagrams in.
std::vector<double> round_trips(int port, int packets, int replies, const uint8_t *cmd = kCommand,
                                size_t cmd_len = sizeof kCommand) {
    // One command is outstanding at a time over a single socket, so the samples are latencies and
    // not a throughput. Lost trips add no sample, and the result may be shorter than `packets`.
    std::vector<double> out;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to = loopback(port);
    uint8_t buf[256];
    for (int i = 0; i < packets; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        sendto(fd, cmd, cmd_len, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        int got = 0;
        while (got < replies) {
            pollfd p{fd, POLLIN, 0};
            // The 1 s limit applies to each wait, so a trip expecting two replies can take close
            // to 2 s before it ends.
            if (poll(&p, 1, 1000) <= 0)
                break;
            if (recv(fd, buf, sizeof buf, 0) > 0)
                ++got;
        }
        if (got < replies)
            continue; // lost: not a round trip
        // The clock stops after the last expected reply, so with two replies the sample runs to
        // the completion and not to the acknowledge.
        out.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    close(fd);
    return out;
}

// The peer: blocking receive, then the same two replies, nothing else.
struct BareEcho {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int port = 0;
    std::atomic<bool> run{true};
    std::thread thr;

    BareEcho() {
        // Port 0 lets the kernel choose a free port; getsockname reads it back for the client to
        // use.
        sockaddr_in a = loopback(0);
        bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        // The 200 ms receive timeout brings the thread back to check `run`. Without it, recvfrom
        // could block for good and the join in the destructor would never return.
        timeval tv{0, 200000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        thr = std::thread([this] {
            uint8_t buf[1024];
            while (run) {
                sockaddr_in from{};
                socklen_t flen = sizeof from;
                ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &flen);
                if (n <= 0)
                    continue;
                sendto(fd, kAck, sizeof kAck, 0, reinterpret_cast<sockaddr *>(&from), flen);
                sendto(fd, kDone, sizeof kDone, 0, reinterpret_cast<sockaddr *>(&from), flen);
            }
        });
    }
    // The descriptor is closed only after the join, because the thread uses it until it leaves its
    // loop.
    ~BareEcho() {
        run = false;
        thr.join();
        close(fd);
    }
};

} // namespace

int main(int argc, char **argv) {
    // At least 100 packets, so that the warm-up of a tenth still sends 10. Text that is not a
    // number becomes 0 and is raised to 100 as well.
    const int packets = argc > 1 ? std::max(100, std::atoi(argv[1])) : 10000;

    const double idle = idle_tcp_cpu_percent();
    std::printf("%-44s %10s %10s %12s\n", "figure", "vidcore", "peer", "target");
    std::printf("%-44s %9.3f%% %10s %12s\n", "TCP listener CPU, 10 idle connections, 3 s", idle, "-", "below 1 %");

    // The executors' API: every request accepted at once.
    PtzAttr attr{};
    attr.zoom_min = 100;
    attr.zoom_max = 2000;
    attr.visca_zoom_max = 16384;
    visca_server_install(attr, 1, 0);
    visca_set_api([](const Json &, Json &reply) {
        reply = Json{{"rsp", "succeed"}, {"status", "00000"}};
        return 0;
    });
    std::vector<double> ours, ip, bare;
    {
        const int port = e2e::free_port();
        NetServer server(NET_SERVER_UDP, port, false);
        server.SetViscaHandler([](int, const uint8_t *b, int n) { return visca_exec_packet(0, b, n); });
        if (!wait_started(server)) {
            std::fprintf(stderr, "UDP listener did not start\n");
            return 1;
        }
        round_trips(port, packets / 10, 2); // warm-up
        ours = round_trips(port, packets, 2);
    }
    {
        const int port = e2e::free_port();
        NetServer server(NET_SERVER_UDP_WHOLE, port, false);
        server.SetViscaHandler([](int, const uint8_t *b, int n) { return visca_exec_ip_packet_impl(0, b, n); });
        if (!wait_started(server)) {
            std::fprintf(stderr, "VISCA-over-IP listener did not start\n");
            return 1;
        }
        // The 8-byte header in network byte order: payload type 0x0100 for a command, payload
        // length 6, sequence number 1. The buffer is never changed, so every datagram carries the
        // same sequence number.
        uint8_t framed[8 + sizeof kCommand] = {0x01, 0x00, 0x00, uint8_t(sizeof kCommand), 0, 0, 0, 1};
        std::memcpy(framed + 8, kCommand, sizeof kCommand);
        round_trips(port, packets / 10, 2, framed, sizeof framed);
        ip = round_trips(port, packets, 2, framed, sizeof framed);
    }
    {
        // Measured with the same client loop as the two listeners, so the client's own socket and
        // poll costs are in both sides of the ratio.
        BareEcho echo;
        round_trips(echo.port, packets / 10, 2);
        bare = round_trips(echo.port, packets, 2);
    }
    const double e50 = percentile(bare, 0.5), e99 = percentile(bare, 0.99);
    std::printf("%-44s %8.1fus %8.1fus %12s\n", "bare UDP echo, p50 / p99", e50, e99, "-");
    const struct {
        const char *name;
        // Refers to the vectors in main, which outlive this table, so the samples are not copied
        // here.
        const std::vector<double> &v;
    } runs[] = {{"UDP", ours}, {"VISCA over IP", ip}};
    for (const auto &r : runs) {
        const double p50 = percentile(r.v, 0.5), p99 = percentile(r.v, 0.99);
        char what[64];
        std::snprintf(what, sizeof what, "%s to completion, p50 / p99", r.name);
        std::printf("%-44s %8.1fus %8.1fus %12s\n", what, p50, p99, "-");
        std::snprintf(what, sizeof what, "%s p99 ratio to the bare echo", r.name);
        // With no echo samples e99 is 0, and the ratio prints as 0 instead of dividing by it.
        // Otherwise 300 us against 50 us prints 6.00x.
        std::printf("%-44s %9.2fx %10s %12s\n", what, e99 > 0 ? p99 / e99 : 0.0, "-", "at most 10x");
        std::snprintf(what, sizeof what, "%s round trips completed", r.name);
        // The percentiles leave lost trips out, so this row tells how many samples they rest on,
        // beside the number asked for.
        std::printf("%-44s %10zu %10d\n", what, r.v.size(), packets);
    }
    // The targets are printed for the reader and do not affect the exit status; only a UDP or
    // VISCA-over-IP listener that fails to start gives 1.
    return 0;
}

// Box products forward to their camera; none here.
void PTZControl_Forward(const PtzForwardCmd &) {}
