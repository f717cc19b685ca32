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
// Whether an HTTP header carries a login or a session (Authorization,
// Proxy-Authorization, Cookie; any case).
bool secret_header_name(const std::string &name);
// A header list [{"name", "value"}...] with the values of those headers
// masked.
Json mask_secret_headers(Json headers);
// A header list sent back with masked values keeps the stored values: the
// n-th masked header of a name takes the value of the n-th stored header
// of that name (any case).
void keep_secret_headers(Json &headers, const Json &stored);
