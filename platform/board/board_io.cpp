// The board access seam: the system calls themselves, until the simulated
// board answers for a host root.
#include "board_io.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

int bio_open(const char *path, int flags, mode_t mode) { return ::open(path, flags | O_CLOEXEC, mode); }
int bio_close(int fd) { return ::close(fd); }
ssize_t bio_read(int fd, void *buf, size_t count) { return ::read(fd, buf, count); }
ssize_t bio_write(int fd, const void *buf, size_t count) { return ::write(fd, buf, count); }
off_t bio_lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int bio_ioctl(int fd, unsigned long request, unsigned long arg) { return ::ioctl(fd, request, arg); }
int bio_access(const char *path, int mode) { return ::access(path, mode); }

int64_t board_clock_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
int64_t board_clock_ms() { return board_clock_us() / 1000; }
int board_clock_sec() { return int(board_clock_us() / 1000000); }
void board_sleep_us(int64_t us) {
    if (us <= 0)
        return;
    timespec req{time_t(us / 1000000), long(us % 1000000) * 1000};
    while (nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
}
void board_sleep_ms(int64_t ms) { board_sleep_us(ms * 1000); }
