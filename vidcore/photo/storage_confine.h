// Paths that a request names on a storage: the one check every operation
// that reads, writes or removes such a file makes first.
#pragma once

#include <string>

// True when device_path names a file inside the mount folder of one of the
// storages: absolute, without a ".." component, every folder on the way
// really inside that mount folder (no link leading out of it), and the file
// itself no link. The file need not exist; its folder must.
bool storage_path_confined(const std::string &device_path);
