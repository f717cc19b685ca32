#include "settings.h"

#include "hostroot.h"
#include "log.h"
#include "utils.h"

#include <mutex>
#include <sys/stat.h>

namespace {
std::mutex g_lock; // one writer at a time for both documents
std::string g_config_root;

int read_locked(const std::string &path, ojson *doc) {
    std::string text;
    if (!read_file(path, &text))
        return -1;
    ojson v = ojson::parse(text, nullptr, false);
    if (v.is_discarded() || !v.is_object())
        return -1;
    *doc = std::move(v);
    return 0;
}
} // namespace

void settings_set_config_root(const std::string &root) {
    std::lock_guard<std::mutex> lk(g_lock);
    g_config_root = fs_path(root);
    while (g_config_root.size() > 1 && g_config_root.back() == '/')
        g_config_root.pop_back();
}

std::string settings_network_path() {
    std::lock_guard<std::mutex> lk(g_lock);
    return g_config_root + "/config/network_setup.json";
}

std::string settings_hardware_path() { return fs_path("/mnt/hardware/hardware.json"); }

int settings_read(const std::string &path, ojson *doc) {
    std::lock_guard<std::mutex> lk(g_lock);
    return read_locked(path, doc);
}

int settings_update(const std::string &path, const std::function<bool(ojson &)> &fn) {
    std::lock_guard<std::mutex> lk(g_lock);
    ojson doc = ojson::object();
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && read_locked(path, &doc) != 0) {
        // Never replace a document we could not read: that would lose every
        // setting in it.
        LOGE("%s is not a JSON object, not changed\n", path.c_str());
        return -1;
    }
    if (!fn(doc))
        return -2;
    if (write_file_atomic(path, doc.dump(4) + "\n") != 0) {
        LOGE("cannot write %s\n", path.c_str());
        return -3;
    }
    return 0;
}

int settings_http_port() {
    ojson doc;
    if (settings_read(settings_network_path(), &doc) != 0)
        return -1;
    auto p = doc.find("ports");
    if (p == doc.end() || !p->is_object())
        return -1;
    auto h = p->find("http");
    if (h == p->end() || !h->is_number_integer())
        return -1;
    long v = h->get<long>();
    return (v >= 1 && v <= 65535) ? static_cast<int>(v) : -1;
}
