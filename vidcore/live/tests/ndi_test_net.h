// The NDI tests' own network namespace: entered once, before any NDI socket
// or thread exists (threads and programs started later inherit it), so
// announcements and searches of parallel test programs never meet.
#pragma once

#include "netns.h"

#include <gtest/gtest.h>

#include <string>

namespace ndi_test {

inline bool private_network(std::string *why) {
    static std::string reason;
    static const bool ok = e2e::enter_private_network(&reason);
    *why = reason;
    return ok;
}

} // namespace ndi_test

#define NDI_NEED_PRIVATE_NETWORK()                                                                                     \
    do {                                                                                                               \
        std::string why_;                                                                                              \
        if (!::ndi_test::private_network(&why_))                                                                       \
            GTEST_SKIP() << why_;                                                                                      \
    } while (0)
