// A serial line for a device under test: a pseudo-terminal pair whose
// slave is linked into the device's root as <root>/dev/<name> (ttyS1,
// ttyS2, ttyS4, ttyUSB0, ...), so the device opens it as its UART, while
// the test speaks on the master as the far end of the cable.
#pragma once

#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

class PtyLine {
  public:
    using Bytes = std::vector<uint8_t>;

    // Made and linked before the device starts; `root` is Device::root().
    PtyLine(const std::string &root, const std::string &name) : link_(root + "/dev/" + name) {
        char buf[64];
        if (openpty(&master_, &slave_, buf, nullptr, nullptr) != 0)
            return;
        termios t{};
        tcgetattr(slave_, &t);
        cfmakeraw(&t);
        tcsetattr(slave_, TCSANOW, &t);
        mkdir((root + "/dev").c_str(), 0755);
        unlink(link_.c_str());
        if (symlink(buf, link_.c_str()) == 0)
            linked_ = true;
    }
    ~PtyLine() {
        unplug();
        if (master_ >= 0)
            close(master_);
        if (slave_ >= 0)
            close(slave_);
    }
    PtyLine(const PtyLine &) = delete;
    PtyLine &operator=(const PtyLine &) = delete;

    bool ok() const { return master_ >= 0 && linked_; }
    int master() const { return master_; }
    // The cable pulled: the device's next open fails.
    void unplug() {
        if (linked_)
            unlink(link_.c_str());
        linked_ = false;
    }

    bool write(const Bytes &b) const {
        size_t done = 0;
        while (done < b.size()) {
            ssize_t n = ::write(master_, b.data() + done, b.size() - done);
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
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, timeout_ms) <= 0)
                break;
            uint8_t buf[512];
            ssize_t n = ::read(master_, buf, sizeof buf);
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
        Bytes more;
        while (!(more = read_some(4096, quiet_ms)).empty())
            out.insert(out.end(), more.begin(), more.end());
        return out;
    }

  private:
    std::string link_;
    int master_ = -1;
    int slave_ = -1;
    bool linked_ = false;
};

} // namespace e2e
