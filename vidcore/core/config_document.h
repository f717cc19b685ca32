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

// A setting as a start-up reader takes it: the member `key` of `obj` when it
// has the kind of `factory` (object, array, text, integer, ...), else the
// factory value, logged with `where` ("stream_setup srt_servers") so that a
// damaged or hand-edited file shows in the log instead of stopping the
// daemon. A copy: the document is never touched, since operator[] on a
// missing key would add a null member that the next save stores.
Json setting_or_factory(const Json &obj, const char *key, const Json &factory, const char *where);

// Writes the document pretty-printed (indent 4, final newline) through a
// temporary file in the same folder, flushed and renamed over the old one,
// then syncs; owner-only, as write_file_atomic writes every settings file.
// Holds the document's guard while it writes. 0 / -1.
int config_document_save(ConfigDocument &d);
