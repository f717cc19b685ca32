// What the photo list's source files share among themselves.
#pragma once

#include "api_types.h"
#include "log.h"

#include <string>

// The photo list's log lines carry the unit name the field logs know.
#define PHOTO_LOG(...) log_debug("photoTask", __FUNCTION__, __LINE__, __VA_ARGS__)

// A storage document: null when the path is empty, the file is missing, or
// it is empty and read_empty is false (an empty file read anyway throws, as
// any text that does not parse).
Json read_document(const std::string &path, bool read_empty = false);
// The whole document, indented by 4, with a closing newline; a failure is
// only logged.
void write_document(const std::string &path, const Json &doc);

void photo_list_cache_append(Json entry);
// Appends the flat layout's entry of a mounted storage, made from its
// document; a document that does not parse throws and adds none.
int photo_list_cache_load(int storage_id);
// Erases the first entry of the storage only.
void photo_list_cache_drop(int storage_id);
