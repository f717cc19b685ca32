// Paths that a request names on a storage: the one check every operation
// that reads, writes or removes such a file makes first.
#pragma once

#include <string>

// True when device_path names a file inside the mount folder of one of the
// storages: absolute, without a ".." component, every folder on the way
// really inside that mount folder (no link leading out of it), and the file
// itself no link. The file need not exist; its folder must. With a storage
// id (0 to 3) only that storage's mount folder counts. A caller that only
// removes the file (unlink never follows a final link) may accept a link.
bool storage_path_confined(const std::string &device_path, int storage_id = -1, bool final_link_ok = false);
