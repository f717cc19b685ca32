#include "flagfile.h"

#include "hostroot.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int flag_file_set(const std::string &device_path) {
    std::string p = fs_path(device_path);
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    // The umask must not narrow what the other programs may do with it.
    fchmod(fd, 0666);
    close(fd);
    return 0;
}

int flag_file_clear(const std::string &device_path) {
    std::string p = fs_path(device_path);
    if (unlink(p.c_str()) != 0 && errno != ENOENT)
        return -1;
    return 0;
}

bool flag_file_exists(const std::string &device_path) {
    return access(fs_path(device_path).c_str(), F_OK) == 0;
}
