/*
 * Small system helpers: sleeping, clocks, free memory, an interface's IPv4 address, and reading
 * and replacing whole files. The functions share no state. Failures come back as -1, false or 0
 * and leave the caller's output buffer as it was.
 */
#include "utils.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <net/if.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/time.h>
#include <unistd.h>

void sleep_us(int64_t us) {
    if (us <= 0)
        return;
    // Whole seconds and the rest are split because tv_nsec must stay below one second: 1500000 us
    // becomes 1 s and 500000000 ns.
    struct timespec req;
    req.tv_sec = us / 1000000;
    req.tv_nsec = (us % 1000000) * 1000;
    struct timespec rem;
    // A signal ends nanosleep early with the unslept time in rem; going on with that keeps the
    // full duration.
    while (nanosleep(&req, &rem) != 0 && errno == EINTR)
        req = rem;
}

void sleep_ms(int64_t ms) { sleep_us(ms * 1000); }

// Wall-clock time, which jumps when the system clock is set; measure intervals with get_mono_ms().
uint64_t get_time_ms() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return (uint64_t)tv.tv_sec * 1000 + tv.tv_usec / 1000;
}

uint64_t get_mono_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

unsigned long get_free_ram() {
    struct sysinfo si;
    if (sysinfo(&si) != 0)
        return 0;
    // The kernel counts freeram in units of mem_unit bytes, so the product is in bytes.
    return si.freeram * (unsigned long)si.mem_unit;
}

int get_net_dev_ip(const char *ifname, char *out) {
    if (!ifname || !out) {
        printf("[FUN]:%s name or buffer is null\n", __FUNCTION__);
        return -1;
    }
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        printf("[FUN]:%s socket create failed\n", __FUNCTION__);
        return -1;
    }
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    // Copying one byte less than the field, which was zeroed above, keeps the name terminated; a
    // longer name is cut.
    strncpy(ifr.ifr_name, ifname, IFNAMSIZ - 1);
    ifr.ifr_addr.sa_family = AF_INET;
    if (ioctl(fd, SIOCGIFADDR, &ifr) != 0) {
        close(fd);
        printf("[FUN]:%s %s has no address\n", __FUNCTION__, ifname);
        return -1;
    }
    close(fd);
    auto *sin = reinterpret_cast<struct sockaddr_in *>(&ifr.ifr_addr);
    char buf[INET_ADDRSTRLEN];
    if (!inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf)) {
        printf("[FUN]:%s address conversion failed\n", __FUNCTION__);
        return -1;
    }
    strcpy(out, buf);
    return 0;
}

// Writes a temporary file beside the target and renames it over, so a reader finds either the
// whole old content or the whole new one. The temporary name is fixed, so writers of one path must
// not overlap.
int write_file_atomic(const std::string &path, const std::string &data) {
    // Settings files hold passwords (stream, external, network): owner-only,
    // or the old file's own mode where that is stricter still.
    mode_t mode = 0600;
    struct stat st;
    // The mask can only narrow the mode: an old 0644 gives 0600, an old 0400 stays 0400.
    if (stat(path.c_str(), &st) == 0)
        mode = st.st_mode & 0600;
    std::string tmp = path + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    // A temporary file left by a power cut keeps its old mode through O_TRUNC.
    if (fchmod(fd, mode) != 0) {
        close(fd);
        unlink(tmp.c_str());
        return -1;
    }
    size_t off = 0;
    while (off < data.size()) {
        // write may take only part of the data, so off moves on by what was taken until nothing is
        // left.
        ssize_t n = write(fd, data.data() + off, data.size() - off);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            close(fd);
            unlink(tmp.c_str());
            return -1;
        }
        off += n;
    }
    // The data must be on the disk before the rename; otherwise a power cut could leave the final
    // name on a file with missing content.
    if (fsync(fd) != 0 || close(fd) != 0) {
        unlink(tmp.c_str());
        return -1;
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return -1;
    }
    // Make the rename itself durable.
    std::string dir = path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
    // A bare name such as "a.json" has no directory part and lives in the current directory.
    if (dir.empty())
        dir = ".";
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new content is already in place here, so failing to sync the directory does not fail the
    // call.
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return 0;
}

// An empty file reads as an empty string and true; false means the file could not be opened, and
// *out is then untouched.
bool read_file(const std::string &path, std::string *out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    return true;
}
