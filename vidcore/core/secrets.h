// What settings replies show of the secrets they carry: the one masking of
// passwords, so every reply that holds settings masks them alike.
#pragma once

#include "api_types.h"

// The document with every "password" member, at any depth, replaced by
// "********" when it holds a password and "" when it holds none.
Json mask_passwords(Json doc);
