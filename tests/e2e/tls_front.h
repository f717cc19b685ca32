// TLS in front of a loopback TCP server for tests of rtmps and the like:
// stunnel terminating TLS with certificates made by the openssl program.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

// A TLS server whose certificate changes under its clients: the first
// connection meets stunnel with one certificate, every later one stunnel
// with another, both forwarding to 127.0.0.1:target_port. A loopback
// switch in front hands each accepted connection to one of them.
class SwitchingTlsFront {
  public:
    SwitchingTlsFront() = default;
    ~SwitchingTlsFront() { stop(); }
    SwitchingTlsFront(const SwitchingTlsFront &) = delete;
    SwitchingTlsFront &operator=(const SwitchingTlsFront &) = delete;

    // The certificate and key files of the first connection, then of the
    // later ones; true once the switch accepts.
    bool start(const std::string &dir, const std::string &first_cert, const std::string &first_key,
               const std::string &then_cert, const std::string &then_key, int target_port);
    void stop();
    int port() const { return port_; }
    int connections() const { return connections_; }

  private:
    void accept_loop();

    TlsFront first_, then_;
    int listen_fd_ = -1, port_ = 0;
    std::atomic<int> connections_{0};
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::vector<std::thread> pumps_;
    std::vector<int> fds_; // every socket the pumps use, closed at the stop
};

} // namespace e2e
