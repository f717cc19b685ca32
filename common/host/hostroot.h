// The device's fixed paths and IPC names, as seen from wherever we run.
//
// On the device VIDCORE_FS_ROOT and VIDCORE_IPC_TAG are unset and every
// function here is the identity. On a host run or in a test, the fixed paths
// (/mnt, /tmp, /dev, /sys, /proc, /etc) move under VIDCORE_FS_ROOT, and the
// POSIX shared-memory and semaphore names get VIDCORE_IPC_TAG appended, so
// several instances can run side by side without touching the machine.
#pragma once

#include <string>

// The root prefix ("" on the device). Read from the environment once; tests
// may change it with fs_root_set().
const std::string &fs_root();
bool fs_root_active();
void fs_root_set(const std::string &root);

// True when VIDCORE_PRIVATE_NET=1: a test runs us inside a private network
// namespace, where broadcasting as the device does reaches nothing else.
bool private_net_active();
// Where broadcasts go: 255.255.255.255 on the device and inside a private
// namespace; in other host runs the loopback broadcast 127.255.255.255, so
// that nothing leaves this host.
const char *net_broadcast_address();

// Maps a fixed device path to the path to open. Relative paths and paths
// already inside the root are returned unchanged.
std::string fs_path(const std::string &device_path);

// True when the (already mapped) path lies inside the host root. On the
// device every absolute path does.
bool fs_path_inside_root(const std::string &path);

// Maps a POSIX IPC name ("/shm_rgb_video") to the name to open.
std::string ipc_name(const std::string &name);
void ipc_tag_set(const std::string &tag);
