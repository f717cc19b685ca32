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
