#include "config_document.h"

#include "log.h"
#include "utils.h"

#include <fstream>
#include <unistd.h>

int load_json_file(const std::string &path, Json &out) {
    std::ifstream in(path);
    if (!in) {
        LOGE("cannot open %s\n", path.c_str());
        return -1;
    }
    try {
        Json doc = Json::parse(in);
        out = std::move(doc);
        return 0;
    } catch (const std::exception &e) {
        LOGE("%s is not a JSON document: %s\n", path.c_str(), e.what());
        return -1;
    }
}

namespace {
bool same_kind(const Json &v, const Json &factory) {
    if (factory.is_number_integer())
        return v.is_number_integer();
    if (factory.is_number())
        return v.is_number();
    return v.type() == factory.type();
}
} // namespace

Json setting_or_factory(const Json &obj, const char *key, const Json &factory, const char *where) {
    auto it = obj.is_object() ? obj.find(key) : obj.end();
    if (it != obj.end() && same_kind(*it, factory))
        return *it;
    std::string value = factory.is_primitive() ? "value " + factory.dump() : "settings";
    LOGW("%s is %s, using the factory %s\n", where, it == obj.end() ? "missing" : "of the wrong type", value.c_str());
    return factory;
}

int config_document_save(ConfigDocument &d) {
    std::string text;
    {
        std::lock_guard<std::recursive_mutex> lk(d.guard);
        try {
            text = d.doc.dump(4);
        } catch (const std::exception &e) {
            // Invalid UTF-8 from a request: keep the old file rather than
            // write something that would not load again.
            LOGE("save %s refused: %s\n", d.name.c_str(), e.what());
            return -1;
        }
        text += '\n';
        if (write_file_atomic(d.path, text) != 0) {
            LOGE("save %s to %s failed\n", d.name.c_str(), d.path.c_str());
            return -1;
        }
    }
    sync();
    return 0;
}
