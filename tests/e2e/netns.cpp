#include "netns.h"

#include "fixture.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace e2e {

bool enter_private_network(std::string *why) {
    if (unshare(CLONE_NEWNET) != 0) {
        if (why)
            *why = std::string("cannot make a private network namespace: ") + strerror(errno);
        return false;
    }
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    if (up) {
        ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
        up = ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    }
    int err = errno;
    if (fd >= 0)
        close(fd);
    if (!up) {
        if (why)
            *why = std::string("cannot bring up lo in the private namespace: ") + strerror(err);
        return false;
    }
    std::string out;
    if (run_program({"ip", "route", "add", "default", "dev", "lo", "src", "127.0.0.1"}, &out) != 0) {
        if (why)
            *why = "cannot add the default route on lo: " + out;
        return false;
    }
    setenv("VIDCORE_PRIVATE_NET", "1", 1);
    return true;
}

} // namespace e2e
