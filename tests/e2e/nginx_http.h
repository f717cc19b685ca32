// nginx as a plain HTTP server of a test or a benchmark: one process (no
// master) on a free loopback port, every path inside its folder. Its
// locations:
//   /echo        200, the body "<method> <uri> <content type>" (HEAD: none)
//   /redirect    302 to /echo
//   /files/NAME  the file NAME written with put_file (GET, HEAD)
//   anything else 404
// Stopped by its own pid only.
#pragma once

#include <string>

#include "child.h"

namespace e2e {

class NginxHttp {
  public:
    NginxHttp() = default;
    ~NginxHttp() { stop(); }
    NginxHttp(const NginxHttp &) = delete;
    NginxHttp &operator=(const NginxHttp &) = delete;

    // Writes the configuration into dir (created when missing) and starts
    // nginx on a free port; true once it accepts connections.
    bool start(const std::string &dir);
    void stop();
    // A file served as /files/<name>, written before or while nginx runs.
    bool put_file(const std::string &name, const std::string &content) const;

    int port() const { return port_; }
    // http://127.0.0.1:<port><path>
    std::string url(const std::string &path) const;

  private:
    Child child_;
    std::string dir_;
    int port_ = 0;
};

} // namespace e2e
