// Passwords kept out of the logs: a document with the text of every
// "password" and "rtsp_password" member (at any depth) replaced by as many
// mask characters, for a log line.
#pragma once

#include "kb_json.h"

#include <string>

namespace kb {

inline KbJson passwords_masked(KbJson doc) {
    if (doc.is_object()) {
        for (auto it = doc.begin(); it != doc.end(); ++it) {
            if ((it.key() == "password" || it.key() == "rtsp_password") && it.value().is_string())
                it.value() = std::string(it.value().get<std::string>().size(), '*');
            else
                it.value() = passwords_masked(it.value());
        }
    } else if (doc.is_array()) {
        for (KbJson &e : doc)
            e = passwords_masked(e);
    }
    return doc;
}

} // namespace kb
