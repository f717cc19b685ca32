// What only tests may reach of the /file upload.
#pragma once

#include <cstddef>
#include <cstdint>

// Stands in for the monotonic clock (milliseconds) the expiry of pending
// uploads reads; null: the real one.
void file_upload_clock_for_test(int64_t (*now_ms)());
// Bytes all pending uploads hold in the staging folder, fragments being
// written included.
size_t file_upload_held_bytes();
// Uploads pending (begun, not finished, not given up).
size_t file_upload_pending();
