/*
 * Redirects absolute device paths under a root folder and appends a tag to IPC names, both taken
 * from the environment at first use. One mutex guards the root, the tag and the loaded flag, and
 * the setters load first and then override. The C functions at the end wrap the C++ ones.
 */
#include "hostroot.h"
#include "hostroot_c.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex g_root_mutex;
bool g_loaded = false;
std::string g_root;
std::string g_tag;

// The caller holds g_root_mutex. Later calls return at once, so changes to these two variables
// after the first use have no effect.
void load_locked() {
    if (g_loaded)
        return;
    const char *r = std::getenv("VIDCORE_FS_ROOT");
    const char *t = std::getenv("VIDCORE_IPC_TAG");
    g_root = r ? r : "";
    // Trailing slashes go, so that root + "/tmp" has a single slash; a root of "/" means no root
    // at all.
    while (g_root.size() > 1 && g_root.back() == '/')
        g_root.pop_back();
    if (g_root == "/")
        g_root.clear();
    g_tag = t ? t : "";
    g_loaded = true;
}

// Matches whole path components: "/tmp/r/x" lies under "/tmp/r", "/tmp/r2" does not.
bool has_prefix(const std::string &s, const std::string &p) {
    return s.size() >= p.size() && s.compare(0, p.size(), p) == 0 &&
           (s.size() == p.size() || s[p.size()] == '/');
}

} // namespace

const std::string &fs_root() {
    std::lock_guard<std::mutex> lk(g_root_mutex);
    load_locked();
    return g_root;
}

bool fs_root_active() { return !fs_root().empty(); }

bool private_net_active() {
    const char *v = std::getenv("VIDCORE_PRIVATE_NET");
    return v != nullptr && std::string(v) == "1";
}

const char *net_broadcast_address() {
    return (!fs_root_active() || private_net_active()) ? "255.255.255.255" : "127.255.255.255";
}

void fs_root_set(const std::string &root) {
    std::lock_guard<std::mutex> lk(g_root_mutex);
    // Without this, the first later read would load the environment and overwrite the root set
    // here.
    load_locked();
    g_root = root;
    while (g_root.size() > 1 && g_root.back() == '/')
        g_root.pop_back();
    if (g_root == "/")
        g_root.clear();
}

std::string fs_path(const std::string &device_path) {
    const std::string &root = fs_root();
    if (root.empty() || device_path.empty() || device_path[0] != '/')
        return device_path;
    // Makes mapping repeatable: a path mapped twice does not get the root twice.
    if (has_prefix(device_path, root))
        return device_path;
    return root + device_path;
}

bool fs_path_inside_root(const std::string &path) {
    const std::string &root = fs_root();
    if (root.empty())
        return true;
    if (!has_prefix(path, root))
        return false;
    // No way back out of the root through "..".
    return path.find("/../") == std::string::npos &&
           (path.size() < 3 || path.compare(path.size() - 3, 3, "/..") != 0);
}

std::string ipc_name(const std::string &name) {
    std::lock_guard<std::mutex> lk(g_root_mutex);
    load_locked();
    return name + g_tag;
}

void ipc_tag_set(const std::string &tag) {
    std::lock_guard<std::mutex> lk(g_root_mutex);
    load_locked();
    g_tag = tag;
}

extern "C" void hostroot_fs_path(const char *device_path, char *out, size_t out_size) {
    if (!out || out_size == 0)
        return;
    // snprintf cuts a long path and still ends it with a null byte; a null device_path gives an
    // empty string.
    std::snprintf(out, out_size, "%s", fs_path(device_path ? device_path : "").c_str());
}

extern "C" int hostroot_private_net_active(void) { return private_net_active() ? 1 : 0; }
