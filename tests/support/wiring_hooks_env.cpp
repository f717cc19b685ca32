// Test programs that link the whole daemon get its hooks installed before
// their first test, as main installs them before anything else.
#include "hooks.h"

namespace {
struct InstallHooks {
    InstallHooks() { wiring_install_hooks(); }
} g_install_hooks;
} // namespace
