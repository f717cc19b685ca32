// Driving an external camera through /ptzctrl: the time from a transmit
// (a zoom command) to the camera's completion, over UDP, VISCA over IP and
// a serial line (a pseudo-terminal), beside one bare /ptzctrl getinfo plus
// the same command echoed by the same fake camera over the same transport
// without the device in between.
//
// Over UDP and the serial line the device answers the request as soon as
// ACK and completion are in, so the request's round trip is the time to the
// completion seen. A framed VISCA-over-IP command collects replies until
// the camera falls silent (50 ms without a datagram) before it answers; there
// the time to the completion is when the camera sent it, and the round trip
// is printed beside it. A second table gives the API caller's own figure,
// the request's round trip, against the same baseline: over VISCA over IP
// it holds the camera's 50 ms silence window that the caller waits out.
//
//   ptz_client_bench [commands per transport, default 300]
#include "fixture.h"
#include "pty_line.h"
#include "visca_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using e2e::Bytes;
using e2e::FakeCamera;
using e2e::Json;
using e2e::ViscaWay;

double ms_since(Clock::time_point t0, Clock::time_point t1) {
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

double percentile(std::vector<double> v, double q) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * double(v.size() - 1) + 0.5))];
}

const Bytes kZoomTele = {0x81, 0x01, 0x04, 0x07, 0x27, 0xFF};

// Waits for ACK and completion on a datagram socket or a stream; false
// when they did not come within a second.
bool wait_ack_and_done(int fd, bool datagrams, bool framed) {
    int seen = 0;
    Bytes stream;
    while (seen < 2) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0)
            return false;
        uint8_t buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            return false;
        if (datagrams) {
            size_t at = framed ? 8 : 0;
            if (size_t(n) > at + 1 && (buf[at + 1] == 0x41 || buf[at + 1] == 0x51))
                ++seen;
            continue;
        }
        stream.insert(stream.end(), buf, buf + n);
        seen = int(std::count(stream.begin(), stream.end(), 0xFF));
    }
    return true;
}

struct Figures {
    std::vector<double> to_completion, round_trip, getinfo, echo;
};

struct Transport {
    const char *name;
    int protocol;
    bool framed;
};

bool run_transport(const Transport &t, int commands, Figures &f) {
    // The camera the device drives, and a second one for the bare echo.
    std::unique_ptr<FakeCamera> camera, echo_camera;
    int echo_fd = -1, pty_master = -1;
    e2e::Options opt;
    opt.product_id = 2;
    if (t.protocol == 3) {
        int slave = -1;
        if (openpty(&pty_master, &slave, nullptr, nullptr, nullptr) != 0)
            return false;
        termios tio{};
        tcgetattr(slave, &tio);
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
        echo_camera = std::make_unique<FakeCamera>(pty_master);
        echo_fd = slave;
    } else {
        const char *host = t.framed ? "127.0.0.2" : "127.0.0.1";
        // A VISCA-over-IP camera is always reached at its standard port.
        camera = std::make_unique<FakeCamera>(t.framed ? ViscaWay::ip : ViscaWay::udp, host, t.framed ? 52381 : 0);
        if (!camera->ok()) {
            fprintf(stderr, "%s: no camera port (another one in use?)\n", t.name);
            return false;
        }
        echo_camera = std::make_unique<FakeCamera>(t.framed ? ViscaWay::ip : ViscaWay::udp, host);
        echo_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(echo_camera->port()));
        inet_pton(AF_INET, host, &to.sin_addr);
        if (connect(echo_fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0)
            return false;
    }
    const int camera_port = camera ? camera->port() : 0;
    opt.edits.push_back({"external_setup", [&](Json &d) {
                             Json &s = d["ptz_settings"];
                             s["protocol"] = t.protocol;
                             // Known limits: no speed inquiry before each command.
                             s["speed_info"] = {{"mode", 1},         {"pan_speed", 10}, {"tilt_speed", 10},
                                                {"focus_speed", 10}, {"zoom_speed", 10}};
                             if (t.protocol == 1)
                                 s["protocol_list"][1] = {
                                     {"type", 1}, {"ip", "127.0.0.1"}, {"port", camera_port}, {"addr", 1}, {"addr_fix", 0}};
                             else if (t.protocol == 8)
                                 s["protocol_list"][8] = {{"ip", "127.0.0.2"}, {"port", camera_port}, {"addr", 1}};
                             else
                                 s["protocol_list"][3] = {{"baudrate_id", 2}, {"addr", 1}, {"addr_fix", 0}};
                         }});
    e2e::Device dev(opt);
    std::unique_ptr<e2e::PtyLine> line;
    if (t.protocol == 3) {
        line = std::make_unique<e2e::PtyLine>(dev.root(), "ttyUSB0");
        if (!line->ok())
            return false;
        camera = std::make_unique<FakeCamera>(line->master);
    }
    if (!dev.start()) {
        fprintf(stderr, "%s: vidcore did not start\n%s\n", t.name, dev.log().c_str());
        return false;
    }
    const std::string tele = R"({"group":"ptz_ctrl","opt":"zoom","data":{"zoom_speed":100}})";
    const std::string stop = R"({"group":"ptz_ctrl","opt":"zoom","data":{"zoom_speed":0}})";
    const std::string getinfo = R"({"group":"client","opt":"get_ctrl_speed_info"})";
    e2e::HttpResult first = dev.api("/ptzctrl?option=transmit", tele);
    if (first.json().value("status", "") != "00000" || !camera->wait_received(1, 5000)) {
        fprintf(stderr, "%s: the camera was not driven: %s\n%s\n", t.name, first.body.c_str(), dev.log().c_str());
        return false;
    }
    for (int i = 0; i < commands; ++i) {
        const size_t before = camera->received().size();
        const Clock::time_point t0 = Clock::now();
        e2e::HttpResult r = dev.api("/ptzctrl?option=transmit", i % 2 ? tele : stop);
        const Clock::time_point t1 = Clock::now();
        if (r.status != 200 || !camera->wait_received(before + 1, 5000))
            return false;
        f.round_trip.push_back(ms_since(t0, t1));
        f.to_completion.push_back(t.framed ? ms_since(t0, camera->last_answered()) : ms_since(t0, t1));

        const Clock::time_point g0 = Clock::now();
        e2e::HttpResult g = dev.api("/ptzctrl?option=getinfo", getinfo);
        f.getinfo.push_back(ms_since(g0, Clock::now()));
        if (g.status != 200)
            return false;

        Bytes m = kZoomTele;
        if (t.framed) {
            Bytes h = {0x01, 0x00, 0x00, uint8_t(m.size()), 0, 0, 0, uint8_t(i)};
            m.insert(m.begin(), h.begin(), h.end());
        }
        const Clock::time_point e0 = Clock::now();
        if (write(echo_fd, m.data(), m.size()) != ssize_t(m.size()) ||
            !wait_ack_and_done(echo_fd, t.protocol != 3, t.framed))
            return false;
        f.echo.push_back(ms_since(e0, Clock::now()));
    }
    dev.stop();
    echo_camera.reset();
    close(echo_fd);
    if (pty_master >= 0)
        close(pty_master);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    const int commands = argc > 1 ? std::max(10, atoi(argv[1])) : 300;
    const Transport transports[] = {{"UDP", 1, false}, {"VISCA over IP", 8, true}, {"serial line", 3, false}};
    printf("ptz_client_bench: %d zoom commands per transport through /ptzctrl?option=transmit\n", commands);
    printf("%-14s %12s %12s %12s %12s %12s %8s %8s\n", "transport", "p50 ms", "p99 ms", "reply p50", "getinfo p50",
           "echo p50", "ratio50", "ratio99");
    int failed = 0;
    struct Caller {
        const char *name;
        double p50, p99, base50, base99;
    };
    std::vector<Caller> callers;
    for (const Transport &t : transports) {
        Figures f;
        if (!run_transport(t, commands, f)) {
            printf("%-14s failed\n", t.name);
            ++failed;
            continue;
        }
        const double base50 = percentile(f.getinfo, 0.5) + percentile(f.echo, 0.5);
        const double base99 = percentile(f.getinfo, 0.99) + percentile(f.echo, 0.99);
        const double p50 = percentile(f.to_completion, 0.5), p99 = percentile(f.to_completion, 0.99);
        printf("%-14s %12.3f %12.3f %12.3f %12.3f %12.3f %8.2f %8.2f\n", t.name, p50, p99,
               percentile(f.round_trip, 0.5), percentile(f.getinfo, 0.5), percentile(f.echo, 0.5), p50 / base50,
               p99 / base99);
        callers.push_back({t.name, percentile(f.round_trip, 0.5), percentile(f.round_trip, 0.99), base50, base99});
    }
    printf("target: ratio at most 1.5 (to the completion against getinfo plus a bare echo)\n");
    printf("\nthe API caller's figure: the transmit request's round trip against the same baseline\n");
    printf("%-14s %12s %12s %12s %12s %8s %8s\n", "transport", "reply p50", "reply p99", "base p50", "base p99",
           "ratio50", "ratio99");
    for (const Caller &c : callers)
        printf("%-14s %12.3f %12.3f %12.3f %12.3f %8.2f %8.2f\n", c.name, c.p50, c.p99, c.base50, c.base99,
               c.p50 / c.base50, c.p99 / c.base99);
    return failed ? 1 : 0;
}
