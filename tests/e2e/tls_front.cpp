/*
 * Makes throwaway certificates with the openssl program and puts stunnel processes in front of a
 * plain TCP port on loopback. The switching front runs two stunnels and listens on a port of its
 * own: an accept thread pairs each client with a new connection to one of them, and a pump thread
 * per pair copies the still encrypted bytes. The accept thread alone fills the socket and thread
 * lists while it runs, so stopping joins it before reading them.
 */
#include "tls_front.h"

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "kit.h"
#include "nginx_rtmp.h"
#include "ports.h"

namespace e2e {

namespace {

bool openssl(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {"/usr/bin/openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    return run_program(argv, &out) == 0;
}

int connect_loopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// Copies both ways until either side ends; the stop shuts the sockets down.
void pump(int a, int b) {
    // Entry i is read and entry 1 - i written, so data from a (i = 0) goes to b and the reverse.
    pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    char buf[16384];
    for (;;) {
        if (poll(p, 2, -1) < 0)
            return;
        for (int i = 0; i < 2; ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = read(p[i].fd, buf, sizeof buf);
            // End of file, a read error and a short send all end the pair. MSG_NOSIGNAL turns a
            // write to a closed peer into an error instead of a SIGPIPE that would kill the test
            // process.
            if (n <= 0 || send(p[1 - i].fd, buf, size_t(n), MSG_NOSIGNAL) != n) {
                // Only shut down here: the descriptors stay open for stop() to close, so their
                // numbers cannot be reused while fds_ still lists them.
                shutdown(a, SHUT_RDWR);
                shutdown(b, SHUT_RDWR);
                return;
            }
        }
    }
}

} // namespace

bool make_test_certs(const std::string &d) {
    const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    auto req = [&](std::vector<std::string> a) {
        std::vector<std::string> args = {"req"};
        args.insert(args.end(), ec.begin(), ec.end());
        args.insert(args.end(), a.begin(), a.end());
        return openssl(args);
    };
    // Signing a request with x509 takes its extensions from this file; the self-signed certificate
    // gets its address through -addext instead.
    std::ofstream(d + "/ext.cnf") << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                                     "extendedKeyUsage=serverAuth\n";
    // The order matters: signing needs the CA pair and the request, and the first failing step
    // ends the chain with false.
    return req({"-x509", "-days", "2", "-subj", "/CN=vidcore test CA", "-keyout", d + "/ca.key", "-out",
                d + "/ca.pem"}) &&
           req({"-subj", "/CN=127.0.0.1", "-keyout", d + "/server.key", "-out", d + "/server.csr"}) &&
           openssl({"x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key",
                    "-CAcreateserial", "-days", "2", "-extfile", d + "/ext.cnf", "-out", d + "/server.pem"}) &&
           req({"-x509", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                d + "/self.key", "-out", d + "/self.pem"});
}

bool TlsFront::start(const std::string &dir, const std::string &cert, const std::string &key, int target_port) {
    stop();
    port_ = free_port();
    // The port in the name keeps the two fronts of a switch, which share dir, from overwriting
    // each other's configuration.
    const std::string conf = dir + "/stunnel-" + std::to_string(port_) + ".conf";
    // In the foreground stunnel remains the process that child_ started, so stop() signals the
    // right one.
    std::ofstream(conf) << "foreground = yes\npid =\nsyslog = no\n[rtmps]\naccept = 127.0.0.1:" << port_
                        << "\nconnect = 127.0.0.1:" << target_port << "\ncert = " << cert << "\nkey = " << key << "\n";
    ChildOptions opt;
    opt.pipe_out = false;
    if (!child_.start({"/usr/bin/stunnel4", conf}, opt))
        return false;
    return tcp_port_accepts(port_, 10000);
}

void TlsFront::stop() {
    if (child_.pid() > 0)
        child_.stop(15, 5000);
}

bool SwitchingTlsFront::start(const std::string &dir, const std::string &first_cert, const std::string &first_key,
                              const std::string &then_cert, const std::string &then_key, int target_port) {
    stop();
    if (!first_.start(dir, first_cert, first_key, target_port) || !then_.start(dir, then_cert, then_key, target_port))
        return false;
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port stays 0, so bind picks a free one and getsockname reads it back.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        listen(listen_fd_, 8) != 0 || getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&a), &n) != 0)
        return false;
    port_ = ntohs(a.sin_port);
    stopping_ = false;
    connections_ = 0;
    acceptor_ = std::thread([this] { accept_loop(); });
    return true;
}

void SwitchingTlsFront::accept_loop() {
    for (;;) {
        int c = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0 || stopping_) {
            if (c >= 0)
                close(c);
            return;
        }
        // The old value of the counter chooses: 0 takes the first front, 1 and up the other. A
        // client counts even if the connection to its stunnel then fails.
        int s = connect_loopback(connections_++ == 0 ? first_.port() : then_.port());
        if (s < 0) {
            close(c);
            continue;
        }
        fds_.push_back(c);
        fds_.push_back(s);
        pumps_.emplace_back(pump, c, s);
    }
}

void SwitchingTlsFront::stop() {
    if (listen_fd_ >= 0) {
        stopping_ = true;
        // Wakes the accept thread from its blocking accept4; stopping_ is already set, so a client
        // accepted at that moment is closed, not pumped.
        shutdown(listen_fd_, SHUT_RDWR);
        if (acceptor_.joinable())
            acceptor_.join();
        close(listen_fd_);
        listen_fd_ = -1;
    }
    // Ends the pumps' endless poll, without which the joins would hang; closing waits until no
    // thread uses the sockets.
    for (int fd : fds_)
        shutdown(fd, SHUT_RDWR);
    for (std::thread &t : pumps_)
        t.join();
    for (int fd : fds_)
        close(fd);
    fds_.clear();
    pumps_.clear();
    first_.stop();
    then_.stop();
}

} // namespace e2e
