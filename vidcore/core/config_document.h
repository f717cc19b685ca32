// One settings file held in memory: an insertion-ordered JSON document with
// the guard every reader and writer holds.
#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

using Json = nlohmann::ordered_json;

struct ConfigDocument {
    std::string name; // "video_setup", "hardware_setup", ...
    std::string path; // the file it is loaded from and saved to
    Json doc = Json::object();
    // Recursive: a handler holding the guard may save the document, and
    // save_setup takes the guard itself.
    mutable std::recursive_mutex guard;
};

// Reads and parses a JSON file into an ordered document. 0, or -1 when the
// file is missing or is not JSON (the document is then left unchanged).
int load_json_file(const std::string &path, Json &out);

// Writes the document pretty-printed (indent 4, final newline) through a
// temporary file in the same folder, flushed and renamed over the old one,
// then syncs. Holds the document's guard while it writes. 0 / -1.
int config_document_save(ConfigDocument &d);
