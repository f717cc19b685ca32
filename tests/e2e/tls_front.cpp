#include "tls_front.h"

#include <fstream>

#include "fixture.h"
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

} // namespace

bool make_test_certs(const std::string &d) {
    const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    auto req = [&](std::vector<std::string> a) {
        std::vector<std::string> args = {"req"};
        args.insert(args.end(), ec.begin(), ec.end());
        args.insert(args.end(), a.begin(), a.end());
        return openssl(args);
    };
    std::ofstream(d + "/ext.cnf") << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                                     "extendedKeyUsage=serverAuth\n";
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
    const std::string conf = dir + "/stunnel-" + std::to_string(port_) + ".conf";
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

} // namespace e2e
