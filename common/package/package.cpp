#include "package.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <sstream>
#include <vector>

#include "cmdrun.h"
#include "hostroot.h"
#include "log.h"

namespace {

struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0)
            close(fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
};

struct MdCtx {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    ~MdCtx() { EVP_MD_CTX_free(ctx); }
    MdCtx() = default;
    MdCtx(const MdCtx &) = delete;
    MdCtx &operator=(const MdCtx &) = delete;
    bool init() { return ctx && EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) == 1; }
    std::string hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned len = 0;
        if (EVP_DigestFinal_ex(ctx, digest, &len) != 1)
            return "";
        std::string out;
        char h[3];
        for (unsigned i = 0; i < len; ++i) {
            snprintf(h, sizeof h, "%02x", digest[i]);
            out += h;
        }
        return out;
    }
};

bool write_all(int fd, const char *p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// "<name>.part" made new in the folder: a leftover of an earlier upload (or
// anything planted under that name) is removed itself, never followed.
int open_part(int dir, const std::string &part) {
    if (unlinkat(dir, part.c_str(), 0) != 0 && errno != ENOENT)
        return -1;
    return openat(dir, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

std::string lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'F')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Removes the entry `name` of the folder and, for a folder, all below it,
// never following a link (a link is removed itself).
bool remove_tree_at(int dir, const char *name) {
    struct stat st;
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return unlinkat(dir, name, 0) == 0 || errno == ENOENT;
    int fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR *d = fdopendir(fd);
    if (!d) {
        close(fd);
        return false;
    }
    bool ok = true;
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(n);
    }
    for (const auto &n : names)
        ok = remove_tree_at(dirfd(d), n.c_str()) && ok;
    closedir(d);
    return ok && unlinkat(dir, name, AT_REMOVEDIR) == 0;
}

// Empties the folder (its entries go, the folder stays). A missing folder
// is empty; one that is a link is left alone and counts as failure.
bool empty_folder(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    DIR *d = fdopendir(fd);
    if (!d) {
        close(fd);
        return false;
    }
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(n);
    }
    bool ok = true;
    for (const auto &n : names)
        ok = remove_tree_at(dirfd(d), n.c_str()) && ok;
    closedir(d);
    return ok;
}

bool real_path(const std::string &p, std::string *out) {
    char buf[PATH_MAX];
    if (!realpath(p.c_str(), buf))
        return false;
    *out = buf;
    return true;
}

bool inside(const std::string &where, const std::string &root) {
    return root == "/" || where == root || where.compare(0, root.size() + 1, root + "/") == 0;
}

// Why a member's name may not be unpacked; empty when it may.
std::string bad_name(const std::string &name) {
    if (name.empty())
        return "empty member name";
    if (name[0] == '/')
        return "absolute member " + name;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f || c == '^')
            return "odd character in member " + name;
        if (c == '\\')
            return "backslash in member " + name;
    }
    std::stringstream ss(name);
    std::string part;
    while (std::getline(ss, part, '/'))
        if (part == "..")
            return "parent folder in member " + name;
    return "";
}

// Where the member would land, resolved through what already exists under
// the target: inside the target, or a reason.
std::string bad_destination(const std::string &target, const std::string &real_target, const std::string &name) {
    std::string path = target + "/" + name;
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    // The longest part of the path that exists already decides.
    for (;;) {
        struct stat st;
        if (lstat(path.c_str(), &st) == 0) {
            std::string where;
            if (!real_path(path, &where))
                return "member through a broken link " + name;
            if (!inside(where, real_target))
                return "member outside the root through a link " + name;
            return "";
        }
        size_t slash = path.rfind('/');
        if (slash == std::string::npos || slash < target.size())
            return "";
        path.resize(slash);
    }
}

unsigned long long free_room(const std::string &target) {
    struct statvfs vs;
    if (statvfs(target.c_str(), &vs) != 0)
        return 0;
    return static_cast<unsigned long long>(vs.f_bavail) * vs.f_frsize;
}

} // namespace

bool package_name_ok(const std::string &name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255 || name.find('/') != std::string::npos)
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

int package_open_stage_dir(const std::string &path) {
    mkdir(fs_path("/tmp").c_str(), 0755);
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return -1;
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return -1;
    }
    return fd;
}

int package_copy_with_md5(const std::string &src, int dir, const std::string &name, long long max_bytes,
                          const std::string &want_md5, std::string *md5) {
    if (!package_name_ok(name))
        return -1;
    std::string part = name + ".part";
    Fd in(open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (in.fd < 0)
        return -1;
    struct stat st;
    if (fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    int r = -1;
    {
        Fd out(open_part(dir, part));
        if (out.fd < 0)
            return -1;
        MdCtx md;
        if (!md.init())
            goto done;
        {
            std::vector<char> buf(1 << 16);
            long long total = 0;
            for (;;) {
                ssize_t n = read(in.fd, buf.data(), buf.size());
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    goto done;
                if (n == 0)
                    break;
                total += n;
                if (total > max_bytes)
                    goto done; // the file grew since it was checked
                EVP_DigestUpdate(md.ctx, buf.data(), static_cast<size_t>(n));
                if (!write_all(out.fd, buf.data(), static_cast<size_t>(n)))
                    goto done;
            }
        }
        if (fsync(out.fd) != 0)
            goto done;
        *md5 = md.hex();
        if (md5->empty())
            goto done;
        if (!want_md5.empty() && lower(want_md5) != *md5) {
            r = 1;
            goto done;
        }
        if (renameat(dir, part.c_str(), dir, name.c_str()) == 0)
            return 0;
    }
done:
    unlinkat(dir, part.c_str(), 0);
    return r;
}

int package_save_bytes(int dir, const std::string &name, const std::string &bytes) {
    return package_save_parts(dir, name, &bytes, 1);
}

int package_save_parts(int dir, const std::string &name, const std::string *parts, size_t count) {
    if (!package_name_ok(name))
        return -1;
    std::string part = name + ".part";
    bool ok = true;
    {
        Fd out(open_part(dir, part));
        if (out.fd < 0)
            return -1;
        for (size_t i = 0; ok && i < count; ++i)
            ok = write_all(out.fd, parts[i].data(), parts[i].size());
        ok = ok && fsync(out.fd) == 0;
    }
    if (ok && renameat(dir, part.c_str(), dir, name.c_str()) == 0)
        return 0;
    unlinkat(dir, part.c_str(), 0);
    return -1;
}

int package_open_new(int dir, const std::string &name) {
    if (!package_name_ok(name))
        return -1;
    return open_part(dir, name);
}

int package_join_files(int dir, const std::string &name, const std::vector<std::string> &parts) {
    bool ok = package_name_ok(name);
    std::string part = name + ".part";
    if (ok) {
        if (parts.empty()) {
            Fd out(open_part(dir, part));
            ok = out.fd >= 0;
        } else {
            ok = unlinkat(dir, part.c_str(), 0) == 0 || errno == ENOENT;
            // The first part becomes the package: nothing of it is copied.
            ok = ok && renameat(dir, parts[0].c_str(), dir, part.c_str()) == 0;
        }
    }
    if (ok) {
        Fd out(openat(dir, part.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
        ok = out.fd >= 0;
        std::vector<char> buf(1 << 20);
        for (size_t i = 1; ok && i < parts.size(); ++i) {
            Fd in(openat(dir, parts[i].c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            ok = in.fd >= 0;
            while (ok) {
                ssize_t n = read(in.fd, buf.data(), buf.size());
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    ok = n == 0;
                    break;
                }
                ok = write_all(out.fd, buf.data(), static_cast<size_t>(n));
            }
            unlinkat(dir, parts[i].c_str(), 0);
        }
        ok = ok && fsync(out.fd) == 0;
    }
    for (const auto &p : parts)
        unlinkat(dir, p.c_str(), 0);
    if (ok && renameat(dir, part.c_str(), dir, name.c_str()) == 0)
        return 0;
    unlinkat(dir, part.c_str(), 0);
    return -1;
}

std::string package_file_md5(int dir, const std::string &name) {
    Fd in(openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.fd < 0)
        return "";
    MdCtx md;
    if (!md.init())
        return "";
    std::vector<char> buf(1 << 20);
    for (;;) {
        ssize_t n = read(in.fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return "";
        if (n == 0)
            break;
        EVP_DigestUpdate(md.ctx, buf.data(), static_cast<size_t>(n));
    }
    return md.hex();
}

bool package_check_zip(const std::string &archive, const std::string &target, std::string *reason) {
    std::string real_target;
    if (!real_path(target, &real_target)) {
        *reason = "no target folder";
        return false;
    }
    // The unpacker's own reading of the archive: what it lists is what it
    // would write. Each line after the two header lines is one member:
    // mode, version, system, size, kind, packed size, method, date, time,
    // then one space and the name.
    std::string out;
    int st = cmd_run({"unzip", "-Z", "-l", archive}, &out, -1, false, 64 << 20);
    if (st != 0 && st != 1) { // 1: warnings only
        *reason = "unreadable archive";
        return false;
    }
    std::istringstream in(out);
    std::string line;
    long declared = -1;
    long members = 0;
    unsigned long long total = 0;
    while (std::getline(in, line)) {
        static const char kEntries[] = "number of entries: ";
        if (line.compare(0, 14, "Zip file size:") == 0) {
            size_t at = line.find(kEntries);
            if (at != std::string::npos)
                declared = strtol(line.c_str() + at + sizeof kEntries - 1, nullptr, 10);
            continue;
        }
        if (declared < 0)
            continue; // "Archive:" and anything before the header
        if (members == declared)
            break; // the summary line
        std::istringstream fields(line);
        std::string f[9];
        for (auto &x : f)
            fields >> x;
        if (f[8].empty() || fields.get() != ' ') {
            *reason = "unreadable listing";
            return false;
        }
        std::string name;
        std::getline(fields, name);
        ++members;
        if (members > kPackageMaxMembers) {
            *reason = "too many members";
            return false;
        }
        // The first letter of the mode tells the kind: "-" a file, "d" a
        // folder, "?" a Unix mode without a kind (a file to the unpacker),
        // and the kinds of a link, device, FIFO or socket.
        char kind = f[0][0];
        if (kind == 'l' || kind == 'c' || kind == 'b' || kind == 'p' || kind == 's') {
            *reason = (kind == 'l' ? "link member " : "special member ") + name;
            return false;
        }
        std::string why = bad_name(name);
        if (why.empty())
            why = bad_destination(target, real_target, name);
        if (!why.empty()) {
            *reason = why;
            return false;
        }
        char *end = nullptr;
        unsigned long long size = strtoull(f[3].c_str(), &end, 10);
        if (!end || *end || f[3].empty()) {
            *reason = "unreadable listing";
            return false;
        }
        total += size;
        if (total < size)
            total = ~0ULL;
    }
    if (declared <= 0 || members != declared) {
        *reason = declared == 0 ? "empty archive" : "unreadable listing";
        return false;
    }
    if (total > free_room(real_target)) {
        *reason = "members larger than the free room";
        return false;
    }
    return true;
}

bool package_install_zip(const std::string &device_path, std::string *reason) {
    std::string archive = fs_path(device_path);
    std::string root = fs_path("/");
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    if (!package_check_zip(archive, root, reason)) {
        LOGE("upgrade %s refused: %s\n", device_path.c_str(), reason->c_str());
        *reason = "upgrade refused: " + *reason;
        return false;
    }
    if (!empty_folder(fs_path("/home"))) {
        *reason = "upgrade failed: /home not emptied";
        LOGE("%s\n", reason->c_str());
        return false;
    }
    std::vector<std::string> unpack = {"unzip", "-o", archive, "-d", root};
    LOGD("正在解压缩升级：%s \n", cmd_to_text(unpack).c_str());
    int st = cmd_run(unpack);
    if (st != 0) {
        *reason = "upgrade failed: unzip ended with " + std::to_string(st);
        LOGE("%s\n", reason->c_str());
        return false;
    }
    LOGD("run %s success \n", cmd_to_text(unpack).c_str());
    LOGD("正在删除 %s \n", device_path.c_str());
    if (unlink(archive.c_str()) != 0)
        LOGW("%s not removed: %s\n", device_path.c_str(), strerror(errno));
    LOGD("正在重启~~~~~ \n");
    cmd_run({"reboot", "-f"});
    return true;
}
