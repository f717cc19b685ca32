// The test program's own mount namespace, made before any test (and so
// before any thread) runs: unshare fails in a process with threads. A
// daemon the test starts lives in it too. Tests that mount for real skip
// when it could not be made (no root, no loop devices).
#pragma once

#include "mount_seam.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace private_mount_ns_detail {

inline bool &made() {
    static bool made = false;
    return made;
}

class Env : public ::testing::Environment {
  public:
    void SetUp() override { made() = mount_namespace_make_private() == 0; }
};

inline const bool registered = (::testing::AddGlobalTestEnvironment(new Env), true);

} // namespace private_mount_ns_detail

inline bool private_mount_ns() { return private_mount_ns_detail::made(); }

// Why this test program cannot mount images for real (no private mount
// namespace, no loop devices), or nullptr when it can.
inline const char *real_mounts_unavailable() {
    if (!private_mount_ns())
        return "no private mount namespace (needs root)";
    if (access("/dev/loop-control", R_OK | W_OK) != 0)
        return "no loop devices";
    return nullptr;
}
