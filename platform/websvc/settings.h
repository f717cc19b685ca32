// The two settings documents the web service answers from and writes to:
// network_setup.json of the configuration root and the factory document
// /mnt/hardware/hardware.json. vidcore changes both files too and keeps its
// own copy of them, so every request reads the file afresh and every change
// is a read-modify-write under the file's lock, which vidcore takes as well
// (shared_document_update), written through a temporary file and a rename
// so no reader ever sees half a document.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

using ojson = nlohmann::ordered_json;

// The folder holding config/network_setup.json (websvc's command-line root).
void settings_set_config_root(const std::string &root);
std::string settings_network_path();
std::string settings_hardware_path();

// Reads a document that must be a JSON object. 0, or -1 when the file is
// missing, unreadable or not an object.
int settings_read(const std::string &path, ojson *doc);

// Reads the document under the file's lock (an empty object when the file
// does not exist yet), lets fn change it and writes it back when fn returns
// true. 0 on success, -1 when the file exists but is not a JSON object (it
// is left alone), -2 when fn refused, -3 when the lock or the write failed.
int settings_update(const std::string &path, const std::function<bool(ojson &)> &fn);

// Removes what a save cut short by a power cut left beside both documents
// (under their locks: vidcore may be saving). Called at start.
void settings_remove_stale();

// ports.http of network_setup.json; -1 when missing or out of 1..65535.
int settings_http_port();
