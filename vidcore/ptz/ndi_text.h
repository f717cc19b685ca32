// NDI image-control metadata as text, both ends: the receiving side's
// requests and the metadata thread's answers are built, parsed and checked
// with these, so the two cannot drift apart.
#pragma once

#include "api_types.h"

#include <cstddef>
#include <string>
#include <string_view>

// The largest metadata element, its terminating zero included.
constexpr size_t kNdiMetadataMax = 16384;

// The check's answer to an operation it does not know; the receiving side
// tells it from a malformed request by this text.
constexpr const char *RSP_UNSUPPORTED_OPERATION = "unsupported NDI image operation";

// True when req is a valid image request; else *err is "invalid NDI image
// request" or "unsupported NDI image operation".
bool ndi_image_request_parse(const Json &req, std::string *err);
// <name version="1">escaped compact JSON</name>
std::string ndi_xml_build_element(const char *name, const Json &doc);
// True when buf (len bytes, 0: zero-terminated) holds exactly that element
// with a JSON object inside, stored in out.
bool ndi_xml_parse_reply(const char *buf, size_t len, const char *name, Json &out);

// True when every "&" of text starts one of the five named entities or a
// numeric reference to a character XML allows.
bool xml_entities_valid(std::string_view text);
