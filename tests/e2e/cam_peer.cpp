// A camera for a keyboard started by hand (scripts/run prints how):
//   cam-peer visca tcp|udp|ip HOST:PORT   answers VISCA as the tests' camera
//   cam-peer pelco-d TTY                  reads Pelco-D frames from a line
// Both print every message they get, one line each, until Ctrl-C.
#include "visca_peer.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Lives outside the functions because a signal handler takes no context. The handler only stores
// to it, and both read loops test it once per round.
volatile std::sig_atomic_t g_stop = 0;

void on_signal(int) { g_stop = 1; }

// The separator goes before each byte but the first, so {0x81, 0x01} gives "81 01". Four chars
// hold a space, two digits and the terminator.
std::string hex(const std::vector<uint8_t> &b) {
    std::string s;
    char buf[4];
    for (uint8_t c : b) {
        std::snprintf(buf, sizeof buf, "%s%02X", s.empty() ? "" : " ", c);
        s += buf;
    }
    return s;
}

int usage() {
    std::fprintf(stderr, "usage: cam-peer visca tcp|udp|ip HOST:PORT\n       cam-peer pelco-d TTY\n");
    return 2;
}

// The camera object does the answering; this loop only prints what it has collected. Returns 2 for
// bad arguments, 1 when it cannot listen and 0 after a signal.
int visca(const std::string &way_name, const std::string &where) {
    e2e::ViscaWay way;
    if (way_name == "tcp")
        way = e2e::ViscaWay::tcp;
    else if (way_name == "udp")
        way = e2e::ViscaWay::udp;
    else if (way_name == "ip")
        way = e2e::ViscaWay::ip;
    else
        return usage();
    // The last colon splits host from port, so a host with colons stays whole: "::1:5678" gives
    // "::1" and 5678.
    const size_t colon = where.rfind(':');
    if (colon == std::string::npos)
        return usage();
    e2e::FakeCamera cam(way, where.substr(0, colon), std::atoi(where.c_str() + colon + 1));
    if (!cam.ok()) {
        std::fprintf(stderr, "cam-peer: cannot listen on %s\n", where.c_str());
        return 1;
    }
    std::printf("cam-peer: VISCA over %s on %s:%d\n", way_name.c_str(), cam.host().c_str(), cam.port());
    std::fflush(stdout);
    // Counts the messages already printed. This relies on received() keeping earlier messages at
    // the same index.
    size_t shown = 0;
    while (!g_stop) {
        const std::vector<e2e::Bytes> got = cam.received();
        for (; shown < got.size(); ++shown)
            std::printf("%s\n", hex(got[shown]).c_str());
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

int pelco_d(const std::string &tty) {
    // O_NOCTTY keeps the line from becoming this process's controlling terminal.
    const int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY);
    if (fd < 0) {
        std::fprintf(stderr, "cam-peer: cannot open %s: %s\n", tty.c_str(), std::strerror(errno));
        return 1;
    }
    termios t{};
    // Without raw mode the terminal layer would hold bytes back until a newline and change or
    // swallow some of them. The line speed stays as it was set. Something that is not a terminal
    // is read as it is.
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    std::printf("cam-peer: Pelco-D on %s\n", tty.c_str());
    std::fflush(stdout);
    std::vector<uint8_t> pending;
    uint8_t buf[256];
    while (!g_stop) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) {
            if (n < 0 && errno != EINTR && errno != EAGAIN)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        pending.insert(pending.end(), buf, buf + n);
        // FF addr cmd1 cmd2 data1 data2 sum (sum: low byte of bytes 1..5).
        while (pending.size() >= 7) {
            // Drops one byte at a time until a frame start leads: 00 FF 01 00 08 00 20 29 loses
            // its 00, then reads as one frame whose sum is 01+00+08+00+20 = 29.
            if (pending[0] != 0xFF) {
                pending.erase(pending.begin());
                continue;
            }
            const std::vector<uint8_t> f(pending.begin(), pending.begin() + 7);
            // The cast keeps the low byte, as the sum wraps at 256. A frame with a bad sum is
            // still printed and consumed whole.
            const uint8_t sum = uint8_t(f[1] + f[2] + f[3] + f[4] + f[5]);
            std::printf("%s  address %d command %02X %02X data %02X %02X %s\n", hex(f).c_str(), f[1], f[2], f[3], f[4],
                        f[5], sum == f[6] ? "sum ok" : "BAD SUM");
            std::fflush(stdout);
            pending.erase(pending.begin(), pending.begin() + 7);
        }
    }
    close(fd);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    if (argc == 4 && std::strcmp(argv[1], "visca") == 0)
        return visca(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "pelco-d") == 0)
        return pelco_d(argv[2]);
    return usage();
}
