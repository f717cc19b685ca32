// Serial lines for tests: a raw pseudo-terminal pair whose master is the far
// end of the cable, and the same pair linked into a device's root as
// <root>/dev/<name> (ttyS1, ttyS2, ttyS4, ttyUSB0, ...), so the device
// opens the slave as its UART.
#pragma once

#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace e2e {

class PtyPair {
  public:
    using Bytes = std::vector<uint8_t>;

    PtyPair() {
        char buf[64];
        if (openpty(&master, &slave, buf, nullptr, nullptr) != 0)
            return;
        name = buf;
        // Raw, so frames and answers pass untouched.
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
    }
    ~PtyPair() {
        if (master >= 0)
            close(master);
        if (slave >= 0)
            close(slave);
    }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    // On the master, as the far end.
    bool write(const Bytes &b) const {
        size_t done = 0;
        while (done < b.size()) {
            ssize_t n = ::write(master, b.data() + done, b.size() - done);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // Whatever arrives until `want` bytes are in or nothing comes for
    // `timeout_ms`.
    Bytes read_some(size_t want, int timeout_ms = 5000) const {
        Bytes out;
        while (out.size() < want) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, timeout_ms) <= 0)
                break;
            uint8_t buf[4096];
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            out.insert(out.end(), buf, buf + n);
        }
        return out;
    }
    // Everything until the line has been quiet for `quiet_ms`, the first
    // byte awaited for at most `first_ms`.
    Bytes read_until_quiet(int quiet_ms = 300, int first_ms = 5000) const {
        Bytes out = read_some(1, first_ms);
        if (out.empty())
            return out;
        Bytes more = read_some(SIZE_MAX, quiet_ms);
        out.insert(out.end(), more.begin(), more.end());
        return out;
    }
    // Nothing arrives for `ms`.
    bool silent(int ms = 300) const {
        pollfd p{master, POLLIN, 0};
        return poll(&p, 1, ms) == 0;
    }

    int master = -1;
    int slave = -1;
    std::string name; // the slave's device path
};

class PtyLine : public PtyPair {
  public:
    // Made and linked before the device starts; `root` is Device::root().
    PtyLine(const std::string &root, const std::string &tty) : link_(root + "/dev/" + tty) {
        if (master < 0)
            return;
        mkdir((root + "/dev").c_str(), 0755);
        unlink(link_.c_str());
        linked_ = symlink(name.c_str(), link_.c_str()) == 0;
    }
    ~PtyLine() { unplug(); }

    bool ok() const { return master >= 0 && linked_; }
    // The cable pulled: the device's next open fails.
    void unplug() {
        if (linked_)
            unlink(link_.c_str());
        linked_ = false;
    }

  private:
    std::string link_;
    bool linked_ = false;
};

// An NMEA sentence as a receiver sends it on its line: the body (from its
// '$') with its checksum and the line end.
inline std::string nmea(const std::string &body) {
    unsigned sum = 0;
    for (size_t i = 1; i < body.size(); ++i)
        sum ^= uint8_t(body[i]);
    char cs[8];
    std::snprintf(cs, sizeof cs, "*%02X\r\n", sum);
    return body + cs;
}

} // namespace e2e
