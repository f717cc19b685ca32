// The rugged edition's OSD text thread (date/time, GPS and IMU overlays,
// handed to the user-interface program through "/shm_rugged"), and the
// file copy that replaces a destination only by a complete copy.
#pragma once

#include "config_document.h"
#include "global_params.h"

#include <atomic>
#include <string>

class SHM_Tools;
struct ProductConfig;

// The thread body: opens the semaphore pair once per process, then one pass
// every 960 ms while *run holds (the status monitors own the flag, the
// shared-memory keeper with the "/shm_rugged" region, -1 when it could not
// be made, and the product configuration; null config: the passes do
// nothing). Returns when *run is false or the semaphores cannot be opened.
void rugged_osd_text_thr(const std::atomic<bool> *run, SHM_Tools *shm, int region_id, const ProductConfig *cfg);

// The message of one pass, built from a GlobalParams image and the display
// switches; now_text is the date/time text. The overlay calls are made here.
Json rugged_osd_message(const GlobalParams &gp, const ProductConfig &cfg, const std::string &now_text);

// The local time as "YYYY-MM-DD hh:mm:ss".
std::string rugged_osd_time_text();

// Copies src to dst through a temporary file of its own beside dst, flushed
// and renamed over dst with src's mode, owner, times and extended
// attributes: dst is either the old file or the whole copy. Errors are
// logged. Device paths are mapped into the host root.
void file_copy_a2b(const char *src, const char *dst);
