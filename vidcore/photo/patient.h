// Patient cases of the medical edition: the records in each storage's
// config.json, the case folders and reports, and the list queries.
#pragma once

#include "api_types.h"

// "current_patient" of the storage's config.json, or null.
Json Patient_get_current(int storage_id);
