#include "nginx_rtmp.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "ports.h"

namespace e2e {

bool tcp_port_accepts(int port, int timeout_ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    do {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        if (fd >= 0)
            close(fd);
        if (ok)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

bool NginxRtmp::start(const std::string &dir, int port) {
    stop();
    dir_ = dir;
    if (port_ == 0 || port != 0)
        port_ = port != 0 ? port : free_port();
    mkdir(dir_.c_str(), 0755);
    mkdir((dir_ + "/rec").c_str(), 0755);
    mkdir((dir_ + "/logs").c_str(), 0755);
    std::ofstream conf(dir_ + "/nginx.conf");
    conf << "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
         << "pid " << dir_ << "/nginx.pid;\n"
         << "events { worker_connections 64; }\n"
         << "rtmp {\n"
         << "    access_log off;\n"
         << "    server {\n"
         << "        listen 127.0.0.1:" << port_ << ";\n"
         << "        application live {\n"
         << "            live on;\n"
         << "            record all;\n"
         << "            record_path " << dir_ << "/rec;\n"
         << "            record_unique off;\n"
         << "        }\n"
         << "    }\n"
         << "}\n";
    conf.close();
    ChildOptions opt;
    opt.pipe_out = false;
    if (!child_.start({"/usr/sbin/nginx", "-p", dir_ + "/", "-c", dir_ + "/nginx.conf", "-e", dir_ + "/error.log",
                       "-g", "daemon off; master_process off;"},
                      opt))
        return false;
    if (!tcp_port_accepts(port_, 10000)) {
        stop();
        return false;
    }
    return true;
}

void NginxRtmp::stop() {
    if (child_.pid() > 0)
        child_.stop(15, 5000);
}

bool NginxRtmp::restart() {
    stop();
    return start(dir_, port_);
}

std::string NginxRtmp::url(const std::string &app) const {
    return "rtmp://127.0.0.1:" + std::to_string(port_) + "/" + app;
}

std::string NginxRtmp::recorded(const std::string &stream_name) const { return dir_ + "/rec/" + stream_name + ".flv"; }

std::string NginxRtmp::error_log() const {
    std::ifstream f(dir_ + "/error.log");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

} // namespace e2e
