// NDI image-control metadata: the checks the requesting end shares with its
// tests (the builder, parser and request check are in live.h).
#pragma once

#include "live.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The largest metadata element, its terminating zero included.
constexpr size_t kNdiMetadataMax = 16384;

// True when obj[key] exists, is an integer (a float does not count) and
// lies within [min, max].
bool json_int_in_range(const Json &obj, const char *key, int64_t min, int64_t max);

// True when every "&" of text starts one of the five named entities or a
// numeric reference to a character XML allows.
bool xml_entities_valid(std::string_view text);

// "<32 lower-case hex digits>-<n>": the digits drawn once per process, n
// counting the requests from 1.
std::string ndi_image_next_request_id();
