/*
 * Creates, fills and removes named shared-memory regions. The descriptor from shm_open serves as a
 * region's id and map key, and it stays open until destroy(), so the kernel cannot give the same
 * number to a second region meanwhile. Destroying a region, or the whole keeper, also removes the
 * name from the system.
 */
#include "shm_tools.h"

#include "hostroot.h"
#include "log.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {
constexpr size_t kMaxName = 99;
}

SHM_Tools::~SHM_Tools() {
    // destroy() erases the entry it is given, so taking the first one anew each time empties the
    // map without keeping an iterator across the erase.
    while (!regions_.empty())
        destroy(regions_.begin()->first);
}

int SHM_Tools::create(const char *name, size_t length) {
    if (!name || !*name || strlen(name) > kMaxName || length == 0)
        return -1;
    std::string ipc = ipc_name(name);
    int fd = shm_open(ipc.c_str(), O_RDWR | O_CREAT, 0666);
    if (fd < 0) {
        LOGE("shm_open %s failed\n", ipc.c_str());
        return -1;
    }
    if (ftruncate(fd, static_cast<off_t>(length)) != 0) {
        close(fd);
        return -1;
    }
    void *addr = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (addr == MAP_FAILED) {
        close(fd);
        return -1;
    }
    Region r;
    r.name = name;
    r.length = length;
    r.fd = fd;
    r.addr = addr;
    regions_[fd] = r;
    return fd;
}

int SHM_Tools::write_msg(int id, const char *text, int code) {
    auto it = regions_.find(id);
    if (it == regions_.end())
        return -1;
    Region &r = it->second;
    memset(r.addr, 0, r.length);
    // The text is cut to fit and always ends in a zero byte: code 7 with "ok" gives "7###ok", but
    // a 5-byte region holds just "7###".
    snprintf(static_cast<char *>(r.addr), r.length, "%d###%s", code, text ? text : "");
    return code;
}

void *SHM_Tools::address(int id) const {
    auto it = regions_.find(id);
    return it == regions_.end() ? nullptr : it->second.addr;
}

int SHM_Tools::destroy(int id) {
    auto it = regions_.find(id);
    if (it == regions_.end())
        return -1;
    munmap(it->second.addr, it->second.length);
    close(it->second.fd);
    // The name is read from the entry, so this must come before the erase.
    shm_unlink(ipc_name(it->second.name).c_str());
    regions_.erase(it);
    return 0;
}

int SHM_Tools::name_exists(const char *name) {
    if (!name)
        return 0;
    int fd = shm_open(ipc_name(name).c_str(), O_RDONLY, 0);
    if (fd < 0)
        return 0;
    close(fd);
    return 1;
}

int SHM_Tools::contains(const char *name) const {
    if (!name)
        return 0;
    // Region names are kept untagged, and name_exists() adds the tag itself. It is asked even
    // after a match, because another process can unlink the object while our mapping lives on.
    for (const auto &kv : regions_)
        if (kv.second.name == name)
            return name_exists(name);
    return 0;
}
