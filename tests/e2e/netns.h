// Moves the calling test process into a network namespace of its own, with
// only a loopback interface, so it can use fixed ports and broadcast
// without reaching the machine's network or another test.
#pragma once

#include <string>

namespace e2e {

// unshare(CLONE_NEWNET), `lo` up, and a default route on `lo` with source
// 127.0.0.1 (without it 255.255.255.255 is unreachable). Programs started
// afterwards inherit the namespace. Sets VIDCORE_PRIVATE_NET=1 for them.
// False, with the reason in *why, when the process may not do it (a test
// then skips).
bool enter_private_network(std::string *why);

} // namespace e2e
