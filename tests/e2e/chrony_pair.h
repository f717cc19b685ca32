// chrony's own daemons as the device's NTP peers, inside the test's private
// network namespace and without control of the clock (-x): a server on
// 127.0.0.1 at a fixed port ("local stratum 8"), and a client on vidcore's
// own chrony.conf whose command port is 127.0.0.1:323. vidcore reaches the
// client through a chronyc stand-in on its PATH that adds "-h 127.0.0.1"
// (the machine's own chronyd socket is not per namespace).
#pragma once

#include "child.h"

#include <string>

namespace e2e {

class ChronyPair {
  public:
    static constexpr int kServerPort = 11123;
    ~ChronyPair();

    // Finds chrony (build-peers/chrony, unpacked by scripts/setup, or an
    // installed one), enters a private network namespace and starts the
    // server. False with the reason when the test cannot have them.
    bool start_server(std::string *why);
    // Starts the client on a copy of vidcore's configuration (the text of
    // <root>/tmp/chrony.conf) with its files moved into the pair's folder.
    bool start_client(const std::string &vidcore_conf, std::string *why);
    // "PATH=<stand-in folder>:..." for vidcore.
    std::string path_env() const;
    const std::string &chronyc() const { return chronyc_; }
    // The stand-in vidcore runs as "chronyc" (a shell script that adds the
    // address): what a comparison of the same work runs too.
    std::string chronyc_stand_in() const { return dir_ + "/bin/chronyc"; }
    std::string client_output() const { return client_.text(); }

  private:
    std::string chronyd_, chronyc_, dir_;
    Child server_, client_;
};

} // namespace e2e
