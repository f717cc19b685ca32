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
#include <zlib.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <vector>

#include "cmdrun.h"
#include "hostroot.h"
#include "log.h"
#include "utils.h"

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

// Copies what is left of in to out through buf; false on a failed read or
// write.
bool copy_rest(int in, int out, std::vector<char> &buf) {
    for (;;) {
        const ssize_t n = read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        if (!write_all_fd(out, buf.data(), static_cast<size_t>(n)))
            return false;
    }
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
// the target: inside the target, and of the member's own kind (a folder
// where a folder is, a file where a file is, nothing below a file), or a
// reason.
std::string bad_destination(const std::string &target, const std::string &real_target, const std::string &name,
                            bool folder) {
    std::string path = target + "/" + name;
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    // The longest part of the path that exists already decides.
    for (bool whole = true;; whole = false) {
        struct stat st;
        if (lstat(path.c_str(), &st) == 0) {
            std::string where;
            if (!real_path(path, &where) || stat(where.c_str(), &st) != 0)
                return "member through a broken link " + name;
            if (!inside(where, real_target))
                return "member outside the root through a link " + name;
            bool is_folder = S_ISDIR(st.st_mode);
            if (!whole && !is_folder)
                return "member below a file " + name;
            if (whole && folder != is_folder)
                return (folder ? "folder member over a file " : "file member over a folder ") + name;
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

unsigned long long free_room(int dir) {
    struct statvfs vs;
    if (fstatvfs(dir, &vs) != 0)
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
                if (!write_all_fd(out.fd, buf.data(), static_cast<size_t>(n)))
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
    if (!package_name_ok(name))
        return -1;
    std::string part = name + ".part";
    bool ok;
    {
        Fd out(open_part(dir, part));
        if (out.fd < 0)
            return -1;
        ok = write_all_fd(out.fd, bytes.data(), bytes.size()) && fsync(out.fd) == 0;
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
            ok = ok && copy_rest(in.fd, out.fd, buf);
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

namespace {

// One member of an archive as the unpacker lists it.
struct Member {
    std::string name;
    bool folder = false; // a name ending in "/"
    mode_t mode = 0644;
    unsigned long long size = 0;
    uint32_t crc = 0;
};

// The permission bits of a listed Unix mode ("-rwxr-x---"): set-id and
// sticky bits are dropped, as the unpacker drops them. The attributes of
// another system give the usual defaults.
mode_t listed_mode(const std::string &text, bool folder) {
    if (text.size() != 10)
        return folder ? 0755 : 0644;
    mode_t m = 0;
    for (int i = 0; i < 9; ++i) {
        char c = text[1 + i];
        bool on = i % 3 == 0 ? c == 'r' : i % 3 == 1 ? c == 'w' : c == 'x' || c == 's' || c == 't';
        if (on)
            m |= 0400 >> i;
    }
    return m;
}

// The parts of a member's name, without empty and "." parts.
std::vector<std::string> name_parts(const std::string &name) {
    std::vector<std::string> parts;
    std::stringstream ss(name);
    std::string part;
    while (std::getline(ss, part, '/'))
        if (!part.empty() && part != ".")
            parts.push_back(part);
    return parts;
}

std::string join_parts(const std::vector<std::string> &parts, size_t count) {
    std::string s;
    for (size_t i = 0; i < count; ++i)
        s += (i ? "/" : "") + parts[i];
    return s;
}

// The CRC of each member from the unpacker's table ("unzip -qv"), whose
// rows come in the order of the listing: length, method, packed size,
// ratio, date, time, CRC, then two spaces and the name. Name and length
// must agree with the listing.
bool read_crcs(const std::string &archive, std::vector<Member> *members, std::string *reason) {
    std::string out;
    int st = cmd_run({"unzip", "-qv", archive}, &out, -1, false, 64 << 20);
    if (st != 0 && st != 1) {
        *reason = "unreadable archive";
        return false;
    }
    std::istringstream in(out);
    std::string line;
    *reason = "unreadable listing";
    if (!std::getline(in, line) || line.compare(0, 7, " Length") != 0 || !std::getline(in, line))
        return false;
    for (auto &m : *members) {
        if (!std::getline(in, line))
            return false;
        std::istringstream fields(line);
        std::string f[7];
        for (auto &x : f)
            fields >> x;
        if (f[6].size() != 8 || fields.get() != ' ' || fields.get() != ' ')
            return false;
        std::string name;
        std::getline(fields, name);
        char *end = nullptr;
        unsigned long crc = strtoul(f[6].c_str(), &end, 16);
        if (*end || name != m.name || f[0] != std::to_string(m.size))
            return false;
        m.crc = static_cast<uint32_t>(crc);
    }
    reason->clear();
    return true;
}

// The unpacker's listing of the archive, checked whole: every member may
// be unpacked into the target, or *reason says why not.
bool list_members(const std::string &archive, const std::string &target, std::vector<Member> *members,
                  std::string *reason) {
    std::string real_target;
    if (!real_path(target, &real_target)) {
        *reason = "no target folder";
        return false;
    }
    // Each line after the two header lines is one member: mode, version,
    // system, size, kind, packed size, method, date, time, then one space
    // and the name.
    std::string out;
    int st = cmd_run({"unzip", "-Z", "-l", archive}, &out, -1, false, 64 << 20);
    if (st != 0 && st != 1) { // 1: warnings only
        *reason = "unreadable archive";
        return false;
    }
    std::istringstream in(out);
    std::string line;
    long declared = -1;
    unsigned long long total = 0;
    std::set<std::string> files, folders;
    members->clear();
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
        if (static_cast<long>(members->size()) == declared)
            break; // the summary line
        std::istringstream fields(line);
        std::string f[9];
        for (auto &x : f)
            fields >> x;
        if (f[8].empty() || fields.get() != ' ') {
            *reason = "unreadable listing";
            return false;
        }
        Member m;
        std::getline(fields, m.name);
        const std::string &name = m.name;
        if (static_cast<long>(members->size()) >= kPackageMaxMembers) {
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
        // A capital text or binary mark: encrypted, which the unpacker
        // would ask a password for.
        if (f[4][0] == 'B' || f[4][0] == 'T') {
            *reason = "encrypted member " + name;
            return false;
        }
        m.folder = !name.empty() && name.back() == '/';
        std::string why = bad_name(name);
        if (why.empty())
            why = bad_destination(target, real_target, name, m.folder);
        if (!why.empty()) {
            *reason = why;
            return false;
        }
        char *end = nullptr;
        m.size = strtoull(f[3].c_str(), &end, 10);
        if (!end || *end || f[3].empty()) {
            *reason = "unreadable listing";
            return false;
        }
        total += m.size;
        if (total < m.size)
            total = ~0ULL;
        m.mode = listed_mode(f[0], m.folder);
        auto parts = name_parts(name);
        for (size_t k = 1; k < parts.size(); ++k)
            folders.insert(join_parts(parts, k));
        (m.folder ? folders : files).insert(join_parts(parts, parts.size()));
        members->push_back(std::move(m));
    }
    long count = static_cast<long>(members->size());
    if (declared <= 0 || count != declared) {
        *reason = declared == 0 ? "empty archive" : "unreadable listing";
        return false;
    }
    for (const auto &f : files) {
        if (folders.count(f)) {
            *reason = "member both a file and a folder " + f;
            return false;
        }
    }
    if (total > free_room(real_target)) {
        *reason = "members larger than the free room";
        return false;
    }
    return read_crcs(archive, members, reason);
}

// Unpacks the archive into the folder `unpack`, the file member i as "<i>":
// the unpacker's output is cut into the members' listed sizes as it comes,
// each file written only when its listed size fits the free room, and each
// member's bytes checked against its listed CRC. Output past the listed
// sizes is never written: it, a shorter output, a CRC that differs or a
// failing unpacker refuse the archive.
bool stage_members(const std::string &archive, int unpack, const std::vector<Member> &members,
                   std::string *reason) {
    std::vector<std::string> argv = {"unzip", "-p", archive};
    if (cmd_is_simulated(argv)) {
        cmd_record(argv, nullptr);
        *reason = "unzip not run";
        return false;
    }
    LOGD("正在解压缩升级：%s \n", cmd_to_text(argv).c_str());
    CmdOutputReader unzip;
    if (!unzip.start(argv)) {
        *reason = "unzip not started";
        return false;
    }
    std::vector<char> buf(1 << 20);
    size_t have = 0, at = 0; // bytes in buf, and of them used
    for (size_t i = 0; i < members.size() && reason->empty(); ++i) {
        const Member &m = members[i];
        Fd out(-1);
        if (!m.folder) {
            if (m.size > free_room(unpack)) {
                *reason = "members larger than the free room";
                break;
            }
            out.fd = openat(unpack, std::to_string(i).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            0600);
            if (out.fd < 0) {
                *reason = "unpacking failed: " + std::string(strerror(errno));
                break;
            }
        }
        uLong crc = crc32(0, nullptr, 0);
        unsigned long long left = m.size;
        while (left > 0 && reason->empty()) {
            if (at == have) {
                ssize_t n = unzip.read_some(buf.data(), buf.size());
                if (n <= 0) {
                    *reason = "archive unpacks short of its listed sizes";
                    break;
                }
                have = static_cast<size_t>(n);
                at = 0;
            }
            size_t take = static_cast<size_t>(std::min<unsigned long long>(left, have - at));
            crc = crc32(crc, reinterpret_cast<const Bytef *>(buf.data() + at), static_cast<uInt>(take));
            if (out.fd >= 0 && !write_all_fd(out.fd, buf.data() + at, take))
                *reason = "unpacking failed: " + std::string(strerror(errno));
            at += take;
            left -= take;
        }
        if (reason->empty() && crc != m.crc)
            *reason = "archive does not unpack as listed at member " + m.name;
    }
    if (reason->empty() && (at < have || unzip.read_some(buf.data(), 1) != 0))
        *reason = "archive unpacks past its listed sizes";
    bool cut = !reason->empty();
    int st = unzip.finish(cut);
    if (!cut && st != 0)
        *reason = "unzip ended with " + std::to_string(st);
    return reason->empty();
}

// Makes the folder (and those above it, up to the root) where missing; a
// folder made for a folder member takes its mode.
bool make_folders(const std::string &root, const std::vector<std::string> &parts, size_t count, mode_t last_mode,
                  bool last_is_member) {
    std::string path = root;
    for (size_t k = 0; k < count; ++k) {
        path += "/" + parts[k];
        if (mkdir(path.c_str(), 0755) == 0) {
            if (last_is_member && k + 1 == count && chmod(path.c_str(), last_mode) != 0)
                return false;
            continue;
        }
        struct stat st;
        if (errno != EEXIST || stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
    }
    return true;
}

// Copies the staged file to its destination through "<destination>.part",
// for a staging folder on another file system.
bool copy_into(int unpack, const std::string &staged, const std::string &dest, mode_t mode) {
    std::string part = dest + ".part";
    bool ok = false;
    {
        Fd in(openat(unpack, staged.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (unlink(part.c_str()) != 0 && errno != ENOENT)
            return false;
        Fd out(open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        ok = in.fd >= 0 && out.fd >= 0;
        std::vector<char> buf(1 << 20);
        ok = ok && copy_rest(in.fd, out.fd, buf);
        ok = ok && fchmod(out.fd, mode) == 0 && fsync(out.fd) == 0;
    }
    if (ok && rename(part.c_str(), dest.c_str()) == 0)
        return true;
    unlink(part.c_str());
    return false;
}

// Puts the staged members in place below the root in the listing's order:
// folders made, each file moved over its destination.
bool place_members(int unpack, const std::string &root, const std::vector<Member> &members, std::string *reason) {
    for (size_t i = 0; i < members.size(); ++i) {
        const Member &m = members[i];
        auto parts = name_parts(m.name);
        if (m.folder) {
            if (!make_folders(root, parts, parts.size(), m.mode, true)) {
                *reason = "folder " + m.name + " not made";
                return false;
            }
            continue;
        }
        if (parts.empty()) {
            *reason = "member " + m.name + " names no file";
            return false;
        }
        std::string staged = std::to_string(i);
        std::string dest = root + "/" + join_parts(parts, parts.size());
        bool ok = make_folders(root, parts, parts.size() - 1, 0, false) && fchmodat(unpack, staged.c_str(), m.mode, 0) == 0;
        if (ok && renameat(unpack, staged.c_str(), AT_FDCWD, dest.c_str()) != 0)
            ok = errno == EXDEV && copy_into(unpack, staged, dest, m.mode);
        if (!ok) {
            *reason = "member " + m.name + " not placed: " + strerror(errno);
            return false;
        }
    }
    return true;
}

std::string parent_of(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

bool package_check_zip(const std::string &archive, const std::string &target, std::string *reason) {
    std::vector<Member> members;
    return list_members(archive, target, &members, reason);
}

bool package_install_zip(const std::string &device_path, std::string *reason) {
    std::string archive = fs_path(device_path);
    std::string root = fs_path("/");
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    reason->clear();
    std::vector<Member> members;
    bool ok = list_members(archive, root, &members, reason);
    // Unpacked first into a folder of its own beside the package, where
    // nothing installed is touched until every member is there and checked.
    std::string stage = parent_of(archive);
    std::string unpack_path;
    int unpack = -1;
    if (ok) {
        Fd stage_fd(package_open_stage_dir(stage));
        std::string tmpl = stage + "/.unpack-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (stage_fd.fd >= 0 && mkdtemp(buf.data())) {
            unpack_path = buf.data();
            unpack = open(unpack_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (unpack < 0)
            *reason = "no unpacking folder";
        ok = unpack >= 0 && stage_members(archive, unpack, members, reason);
    }
    auto drop_unpacked = [&]() {
        if (unpack >= 0)
            close(unpack);
        if (!unpack_path.empty()) {
            Fd stage_fd(open(stage.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            std::string name = unpack_path.substr(unpack_path.rfind('/') + 1);
            if (stage_fd.fd < 0 || !remove_tree_at(stage_fd.fd, name.c_str()))
                LOGW("%s not removed\n", unpack_path.c_str());
        }
    };
    if (!ok) {
        drop_unpacked();
        LOGE("upgrade %s refused: %s\n", device_path.c_str(), reason->c_str());
        *reason = "upgrade refused: " + *reason;
        return false;
    }
    if (!empty_folder(fs_path("/home"))) {
        drop_unpacked();
        *reason = "upgrade failed: /home not emptied";
        LOGE("%s\n", reason->c_str());
        return false;
    }
    ok = place_members(unpack, root, members, reason);
    drop_unpacked();
    if (!ok) {
        *reason = "upgrade failed: " + *reason;
        LOGE("%s\n", reason->c_str());
        return false;
    }
    LOGD("run %s success \n", cmd_to_text({"unzip", "-p", archive}).c_str());
    LOGD("正在删除 %s \n", device_path.c_str());
    if (unlink(archive.c_str()) != 0)
        LOGW("%s not removed: %s\n", device_path.c_str(), strerror(errno));
    LOGD("正在重启~~~~~ \n");
    cmd_run({"reboot", "-f"});
    return true;
}
