#include "tuio.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace ui {

namespace {

// OSC's pieces: big-endian words, strings padded with NULs to a multiple of
// four (at least one NUL).
void put_word(std::string &out, uint32_t v) {
    const uint32_t be = htonl(v);
    out.append(reinterpret_cast<const char *>(&be), 4);
}

void put_string(std::string &out, const std::string &s) {
    out += s;
    out.append(4 - s.size() % 4, '\0');
}

void put_float(std::string &out, float f) {
    uint32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    put_word(out, bits);
}

// One /tuio/2Dcur message: its command and the arguments after it, each an
// int ('i') or a float ('f') as `types` says.
struct Arg {
    char type;
    int32_t i;
    float f;
};

std::string message(const std::string &command, const std::vector<Arg> &args) {
    std::string types = ",s";
    for (const Arg &a : args)
        types += a.type;
    std::string m;
    put_string(m, "/tuio/2Dcur");
    put_string(m, types);
    put_string(m, command);
    for (const Arg &a : args) {
        if (a.type == 'i')
            put_word(m, static_cast<uint32_t>(a.i));
        else
            put_float(m, a.f);
    }
    return m;
}

Arg i(int32_t v) { return Arg{'i', v, 0}; }
Arg f(float v) { return Arg{'f', 0, v}; }

} // namespace

TuioScreen::TuioScreen(QSize window) : window_(window) {
    sock_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // A free port: the one the system gives a socket bound to port 0, let
    // go at once for the program to bind.
    const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (probe >= 0 && bind(probe, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port_ = ntohs(a.sin_port);
    if (probe >= 0)
        close(probe);
}

TuioScreen::~TuioScreen() {
    if (sock_ >= 0)
        close(sock_);
}

std::pair<std::string, std::string> TuioScreen::env() const {
    return {"QT_QPA_GENERIC_PLUGINS", "tuiotouch:udp=" + std::to_string(port_)};
}

// A frame of the one finger: down at `at`, or lifted. TUIO names a finger
// by its session: the alive list holds it while it touches, and the frame
// ends with its sequence number, at which the plugin delivers the touch.
void TuioScreen::frame(bool down, QPoint at) {
    std::vector<std::string> parts;
    if (down) {
        parts.push_back(message("alive", {i(session_)}));
        const float x = window_.width() > 0 ? static_cast<float>(at.x()) / window_.width() : 0.f;
        const float y = window_.height() > 0 ? static_cast<float>(at.y()) / window_.height() : 0.f;
        parts.push_back(message("set", {i(session_), f(x), f(y), f(0), f(0), f(0)}));
    } else {
        parts.push_back(message("alive", {}));
    }
    parts.push_back(message("fseq", {i(++fseq_)}));
    std::string bundle;
    put_string(bundle, "#bundle");
    put_word(bundle, 0);
    put_word(bundle, 1); // "now"
    for (const std::string &p : parts) {
        put_word(bundle, static_cast<uint32_t>(p.size()));
        bundle += p;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port_));
    if (sock_ >= 0)
        sendto(sock_, bundle.data(), bundle.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
}

void TuioScreen::tap(QPoint at) {
    ++session_;
    frame(true, at);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    frame(false, at);
}

void TuioScreen::hold(QPoint at, int ms) {
    ++session_;
    frame(true, at);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    frame(false, at);
}

void TuioScreen::swipe(QPoint from, QPoint to, int steps, int step_ms) {
    ++session_;
    if (steps < 1)
        steps = 1;
    frame(true, from);
    for (int k = 1; k <= steps; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
        frame(true, from + (to - from) * k / steps);
    }
    frame(false, to);
}

} // namespace ui
