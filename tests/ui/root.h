// The working root of a Qt program under test: the factory settings of the
// tree (FactoryRoot, no Framework), a free loopback port for every port
// setting, and VIDCORE_FS_ROOT and VIDCORE_IPC_TAG set for this process and
// the programs it starts, as scripts/run gives a device.
#pragma once

#include "factory_root.h"
#include "ports.h"

#include <map>
#include <string>

namespace ui {

class Root : public FactoryRoot {
  public:
    Root();
    ~Root();

    const std::map<std::string, int> &ports() const { return ports_; }
    // A port setting ("http": the web service, whose API the programs
    // call); -1 for an unknown name.
    int port(const std::string &name) const;
    int api_port() const { return port("http") + 8888; }
    const std::string &ipc_tag() const { return ipc_tag_; }

  private:
    std::map<std::string, int> ports_;
    std::string ipc_tag_;
};

} // namespace ui
