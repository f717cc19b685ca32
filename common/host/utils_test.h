// What only tests may reach of utils.h.
#pragma once

#include <string>

// Makes every write_file_atomic into this folder fail once its temporary
// file is written, before the rename, as a full or failing disk would: the
// old file stays, the temporary file is removed. "" ends it.
void write_file_atomic_fail_in(const std::string &folder);
