// TLS in front of a loopback TCP server for tests of rtmps and the like:
// stunnel terminating TLS with certificates made by the openssl program.
#pragma once

#include <string>

#include "child.h"

namespace e2e {

// Writes into dir: ca.pem (a test CA), server.pem/server.key signed by it
// for the address 127.0.0.1 (IP subject alternative name), and
// self.pem/self.key, self-signed for the same address. True on success.
bool make_test_certs(const std::string &dir);

class TlsFront {
  public:
    TlsFront() = default;
    ~TlsFront() { stop(); }
    TlsFront(const TlsFront &) = delete;
    TlsFront &operator=(const TlsFront &) = delete;

    // stunnel on a free loopback port with the certificate and key files,
    // forwarding to 127.0.0.1:target_port; true once it accepts.
    bool start(const std::string &dir, const std::string &cert, const std::string &key, int target_port);
    void stop();
    int port() const { return port_; }

  private:
    Child child_;
    int port_ = 0;
};

} // namespace e2e
