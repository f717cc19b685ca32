#include "root.h"

#include "hostroot.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace ui {

Root::Root() {
    ports_ = e2e::assign_free_ports(config_root() + "/config");
    // A tag of this process and root alone, so the preview memory of two
    // roots side by side is never shared.
    static std::atomic<int> counter{0};
    ipc_tag_ = "ui" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    setenv("VIDCORE_IPC_TAG", ipc_tag_.c_str(), 1);
    ipc_tag_set(ipc_tag_);
}

Root::~Root() {
    ipc_tag_set("");
    unsetenv("VIDCORE_IPC_TAG");
}

int Root::port(const std::string &name) const {
    auto it = ports_.find(name);
    return it == ports_.end() ? -1 : it->second;
}

} // namespace ui
