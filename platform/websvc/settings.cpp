#include "settings.h"

#include "config_document.h"
#include "hostroot.h"
#include "json_parse.h"
#include "log.h"
#include "utils.h"

#include <mutex>

namespace {
std::mutex g_lock; // the configuration root
std::string g_config_root;

int read_object(const std::string &path, ojson *doc) {
    std::string text;
    if (!read_file(path, &text))
        return -1;
    ojson v = json_parse_or_discarded<ojson>(text);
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
    // No lock: every writer renames a whole file into place.
    return read_object(path, doc);
}

int settings_update(const std::string &path, const std::function<bool(ojson &)> &fn) {
    // vidcore writes these files too: the file's own lock, not this
    // process's, is what keeps the two from writing over each other.
    return shared_document_update(path, fn);
}

void settings_remove_stale() {
    settings_file_remove_stale(settings_network_path(), true);
    settings_file_remove_stale(settings_hardware_path(), true);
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
