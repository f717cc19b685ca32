// touchdeck's JSON: every parse and dump of the program goes through here,
// on nlohmann's insertion-ordered document.
#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <cstdint>
#include <string>

using TdJson = nlohmann::ordered_json;

// The text parsed; a null document, with the reason in *why when given,
// for a text that is no JSON.
TdJson td_json_parse(const std::string &text, std::string *why = nullptr);
// The document as text: compact for indent < 0, else indented by `indent`.
std::string td_json_dump(const TdJson &doc, int indent = -1);
// The document as compact JSON text in a QString.
QString json_to_qstring(const TdJson &doc);
// Microseconds of the monotonic clock.
int64_t get_monotonic_us();
