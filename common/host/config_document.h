// One settings file held in memory: an insertion-ordered JSON document with
// the guard every reader and writer holds.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

using Json = nlohmann::ordered_json;

struct ConfigDocument {
    std::string name; // "video_setup", "hardware_setup", ...
    std::string path; // the file it is loaded from and saved to
    Json doc = Json::object();
    // The document as the file held it when this process last read or
    // wrote it: what a failed save returns to, and for a shared file the
    // base that tells which members this process changed since.
    Json on_disk = Json::object();
    // Another process writes the file too (see kDocs in framework.cpp).
    bool shared = false;
    // Recursive: a handler holding the guard may save the document, and
    // save_setup takes the guard itself.
    mutable std::recursive_mutex guard;
};

// The member at `path` inside nested objects; null where a step is missing
// or is not an object.
const Json *json_find_path(const Json &j, std::initializer_list<const char *> path);
// A JSON number as a 32-bit word: integers held inside the word's range,
// other numbers cut toward zero and held likewise. False for anything else,
// a NaN included (`out` is then left alone).
bool json_to_int32(const Json &v, int32_t *out);
// True when obj[key] exists, is an integer (a float does not count) and
// lies within [min, max].
bool json_int_in_range(const Json &obj, const char *key, int64_t min, int64_t max);

// Reads and parses a JSON file into an ordered document. 0, or -1 when the
// file is missing or is not JSON (the document is then left unchanged).
int load_json_file(const std::string &path, Json &out);

// Loads a settings document at start, where one damaged file must not keep
// the device from starting. A file that holds no JSON object (empty, cut
// short, not JSON, nested deeper than the bounded parse takes, or unreadable)
// is kept aside for a person as "<path>.damaged", once: a copy an earlier
// start kept stays as it was, and a later damaged file is dropped rather
// than piled up beside it. The factory document (`factory_text`, JSON) then
// takes its place, in the file and in d, and the log names the file and
// why; a missing file takes the factory document too. A shared document is
// replaced under its file lock. 0 the file was loaded; 1 the factory
// document stands in (also when it could not be written: the next save
// tries again); -1 the file is damaged and there is no factory document,
// d unchanged.
int config_document_load(ConfigDocument &d, std::string_view factory_text);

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
// A shared document is written through shared_document_update: only the
// members changed since on_disk go over what the file holds now, and the
// document then holds the merged result. Holds the document's guard while
// it writes. 0, or -1 with the document returned to what the file holds.
int config_document_save(ConfigDocument &d);

// The one way to change a settings file that two processes write: holds an
// exclusive flock on "<path>.lock" beside it (the lock file stays, so every
// writer locks the same file), reads the file afresh, lets fn change it and
// writes it back when fn returns true, then lets go. The lock serialises
// threads of one process too, since each call opens the lock file anew.
// A missing file, or one that is not a JSON object, starts as *fallback; with
// no fallback a missing file starts empty and an unreadable one is left
// alone. *now, when given, gets the document as the file holds it after the
// call. 0; -1 the file is not a JSON object; -2 fn refused; -3 the lock or
// the write failed (the file as it was).
int shared_document_update(const std::string &path, const std::function<bool(Json &)> &fn,
                           const Json *fallback = nullptr, Json *now = nullptr);

// Removes the temporary files a cut-short write of path left, holding the
// file's lock when it is shared: at start, another process may be writing.
void settings_file_remove_stale(const std::string &path, bool shared);
