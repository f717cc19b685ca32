// What settings replies show of the secrets they carry: the one masking of
// passwords, so every reply that holds settings masks them alike.
#pragma once

#include "api_types.h"

#include <string>

// The document with every "password" member, at any depth, replaced by
// "********" when it holds a password and "" when it holds none.
Json mask_passwords(Json doc);

// What a masked secret reads.
constexpr const char *kSecretMask = "********";
// Whether a name (a header's, a query parameter's, a JSON member's) says
// its value is a secret: it holds, in any case, "password", "passwd",
// "passphrase", "token", "key", "secret" or "auth" ("X-Api-Key",
// "access_token", "Authorization").
bool secret_name(const std::string &name);
// Whether an HTTP header carries a login, a key or a session: a secret
// name, or Cookie (any case).
bool secret_header_name(const std::string &name);
// A header list [{"name", "value"}...] with the values of those headers
// masked.
Json mask_secret_headers(Json headers);
// A header list sent back with masked values keeps the stored values: the
// n-th masked header of a name takes the value of the n-th stored header
// of that name (any case).
void keep_secret_headers(Json &headers, const Json &stored);

// A URL with the value of every query parameter of a secret name masked
// (the name as written or percent-decoded; an empty value stays empty).
std::string mask_secret_query(const std::string &url);
// A URL sent back with masked query values keeps the stored values: the
// n-th masked parameter of a name takes the value of the n-th parameter of
// that name in the stored URL.
std::string keep_secret_query(const std::string &url, const std::string &stored);

// A request body with the value of every field of a secret name masked:
// each member of a JSON object or array at any depth (a non-empty string,
// a number, an object or an array; true, false, null and "" stay); each
// element of an XML or HTML text (the name without its prefix) that holds
// text alone or one CDATA section; otherwise each name=value field of a
// form (split at '&' and at line ends). An empty value stays empty, and a
// text with nothing to hide is shown as it is.
std::string mask_secret_body_text(const std::string &text);
// A body sent back with masked values keeps the stored values: the masked
// form of the stored text itself gives the stored text back byte for byte;
// in any other JSON text each masked member takes the stored value at the
// same place, and in XML and form texts the n-th masked value of a name
// takes the n-th stored value of that name.
std::string keep_secret_body_text(const std::string &text, const std::string &stored);
