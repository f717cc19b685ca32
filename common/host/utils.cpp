#include "utils.h"
#include "utils_test.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

void sleep_us(int64_t us) {
    if (us <= 0)
        return;
    struct timespec req;
    req.tv_sec = us / 1000000;
    req.tv_nsec = (us % 1000000) * 1000;
    struct timespec rem;
    while (nanosleep(&req, &rem) != 0 && errno == EINTR)
        req = rem;
}

void sleep_ms(int64_t ms) { sleep_us(ms * 1000); }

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

namespace {

std::mutex g_fail_mutex;
std::string g_fail_folder; // tests only: saves into it fail before the rename

std::string folder_of(const std::string &path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string &path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool failing_folder(const std::string &folder) {
    std::lock_guard<std::mutex> lk(g_fail_mutex);
    return !g_fail_folder.empty() && g_fail_folder == folder;
}

// The temporary names of a file: "<name>.tmp." and six characters from
// mkstemp, and the single "<name>.tmp" that earlier versions wrote.
bool is_temporary_of(const std::string &entry, const std::string &base) {
    std::string stem = base + ".tmp";
    if (entry.compare(0, stem.size(), stem) != 0)
        return false;
    return entry.size() == stem.size() || (entry.size() == stem.size() + 7 && entry[stem.size()] == '.');
}

} // namespace

void write_file_atomic_fail_in(const std::string &folder) {
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/')
        f.pop_back();
    std::lock_guard<std::mutex> lk(g_fail_mutex);
    g_fail_folder = f;
}

int write_file_atomic(const std::string &path, const std::string &data) {
    // Settings files hold passwords (stream, external, network): owner-only,
    // or the old file's own mode where that is stricter still.
    mode_t mode = 0600;
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        mode = st.st_mode & 0600;
    std::string dir = folder_of(path);
    // A name of its own for every write: two writers of one file (two
    // processes, or two threads under different locks) must never write
    // into the same temporary file, or one renames the other's half-written
    // text into place. mkstemp makes it owner-only and never reuses a name.
    std::vector<char> tmp(path.begin(), path.end());
    const char suffix[] = ".tmp.XXXXXX";
    tmp.insert(tmp.end(), suffix, suffix + sizeof suffix);
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    auto fail = [&](int open_fd) {
        if (open_fd >= 0)
            close(open_fd);
        unlink(tmp.data());
        return -1;
    };
    if (fchmod(fd, mode) != 0)
        return fail(fd);
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = write(fd, data.data() + off, data.size() - off);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(fd);
        }
        off += n;
    }
    if (fsync(fd) != 0)
        return fail(fd);
    if (close(fd) != 0)
        return fail(-1);
    if (failing_folder(dir)) {
        errno = EIO;
        return fail(-1);
    }
    if (rename(tmp.data(), path.c_str()) != 0)
        return fail(-1);
    // Make the rename itself durable.
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return 0;
}

int remove_stale_temporary_files(const std::string &path) {
    std::string base = base_of(path);
    DIR *d = opendir(folder_of(path).c_str());
    if (!d)
        return 0;
    int removed = 0;
    while (dirent *e = readdir(d)) {
        if (is_temporary_of(e->d_name, base) && unlinkat(dirfd(d), e->d_name, 0) == 0)
            ++removed;
    }
    closedir(d);
    return removed;
}

bool read_file(const std::string &path, std::string *out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    return true;
}

bool write_all_fd(int fd, const char *p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool wpa2_passphrase_ok(const std::string &phrase) {
    if (phrase.size() < 8 || phrase.size() > 63)
        return false;
    for (unsigned char c : phrase)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}
