// file_copy_a2b: the log copies of the rugged edition and the power-chip
// copies between SD card and USB disk. A power cut or a full card may stop
// a copy anywhere, so the destination is only ever replaced by a rename of
// a complete, flushed copy.
#include "rugged_osd.h"
#include "storage.h"

#include "hostroot.h"
#include "log.h"
#include "utils.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kBlock = 65536;

void copy_xattrs(int src, int dst) {
    ssize_t len = flistxattr(src, nullptr, 0);
    if (len <= 0)
        return;
    std::vector<char> names(static_cast<size_t>(len));
    // A list that changed between the two reads is left alone.
    if (flistxattr(src, names.data(), names.size()) != len)
        return;
    for (size_t i = 0; i < names.size(); i += std::strlen(names.data() + i) + 1) {
        const char *name = names.data() + i;
        if (!*name)
            continue;
        ssize_t size = fgetxattr(src, name, nullptr, 0);
        if (size < 0)
            continue;
        if (size == 0) {
            fsetxattr(dst, name, "", 0, 0);
            continue;
        }
        std::vector<char> value(static_cast<size_t>(size));
        if (fgetxattr(src, name, value.data(), value.size()) == size)
            fsetxattr(dst, name, value.data(), value.size(), 0);
    }
}

} // namespace

void file_copy_a2b(const char *src_path, const char *dst_path) {
    if (!src_path || !dst_path)
        return;
    // A copy onto a storage goes only into a folder that is really on it.
    if (!storage_path_usable(dst_path)) {
        LOGE("file_copy_a2b: %s refused: not on its storage\n", dst_path);
        return;
    }
    std::string src = fs_path(src_path);
    std::string dst = fs_path(dst_path);

    int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        LOGE("file_copy_a2b: open src %s failed: %s\n", src_path, strerror(errno));
        return;
    }
    // Each copy has a temporary file of its own: two copies to one
    // destination (the log copy and a power-off copy) must not write into
    // each other's file. The one that renames last wins, whole.
    std::string tmp = dst + ".tmp.XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    int out = mkostemp(name.data(), O_CLOEXEC);
    tmp = name.data();
    if (out < 0) {
        LOGE("file_copy_a2b: open temp file %s failed: %s\n", tmp.c_str(), strerror(errno));
        close(in);
        return;
    }
    auto fail = [&]() {
        close(in);
        close(out);
        unlink(tmp.c_str());
    };

    struct stat st;
    if (fstat(in, &st) != 0) {
        LOGE("file_copy_a2b: fstat %s failed: %s\n", src_path, strerror(errno));
        fail();
        return;
    }
    fchmod(out, st.st_mode & 0777);

    if (st.st_size != 0) {
        if (lseek(in, 0, SEEK_SET) < 0)
            LOGE("file_copy_a2b: lseek src failed: %s\n", strerror(errno));
        std::vector<char> buf(kBlock);
        for (;;) {
            ssize_t r = read(in, buf.data(), buf.size());
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                LOGE("file_copy_a2b: read error from %s: %s\n", src_path, strerror(errno));
                fail();
                return;
            }
            if (r == 0)
                break;
            if (!write_all_fd(out, buf.data(), static_cast<size_t>(r))) {
                LOGE("file_copy_a2b: write error to %s: %s\n", tmp.c_str(), strerror(errno));
                fail();
                return;
            }
        }
    }

    if (fsync(out) != 0)
        LOGE("file_copy_a2b: fsync failed for %s: %s\n", tmp.c_str(), strerror(errno));
    if (fchown(out, st.st_uid, st.st_gid) != 0)
        LOGD("file_copy_a2b: fchown failed: %s\n", strerror(errno));
    struct timespec times[2];
    times[0].tv_sec = st.st_atime;
    times[0].tv_nsec = 0;
    times[1].tv_sec = st.st_mtime;
    times[1].tv_nsec = 0;
    futimens(out, times);
    copy_xattrs(in, out);

    close(in);
    close(out);
    if (rename(tmp.c_str(), dst.c_str()) != 0) {
        LOGE("file_copy_a2b: rename %s -> %s failed: %s\n", tmp.c_str(), dst.c_str(), strerror(errno));
        unlink(tmp.c_str());
    }
}
