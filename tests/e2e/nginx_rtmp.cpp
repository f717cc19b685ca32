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

bool NginxRtmp::start(const std::string &dir, int port, bool hls) {
    stop();
    dir_ = dir;
    if (port_ == 0 || port != 0)
        port_ = port != 0 ? port : free_port();
    mkdir(dir_.c_str(), 0755);
    mkdir((dir_ + "/rec").c_str(), 0755);
    mkdir((dir_ + "/logs").c_str(), 0755);
    if (hls && http_port_ == 0)
        http_port_ = free_port();
    if (!hls)
        http_port_ = 0;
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
         << "            record_unique off;\n";
    if (http_port_ != 0)
        conf << "            hls on;\n"
             << "            hls_path " << dir_ << "/hls;\n"
             << "            hls_fragment 1s;\n"
             << "            hls_playlist_length 4s;\n";
    conf << "        }\n"
         << "    }\n"
         << "}\n";
    if (http_port_ != 0)
        conf << nginx_http_head(dir_) << "    types { application/vnd.apple.mpegurl m3u8; video/mp2t ts; }\n"
             << "    server {\n"
             << "        listen 127.0.0.1:" << http_port_ << ";\n"
             << "        location /hls/ { alias " << dir_ << "/hls/; add_header Cache-Control no-cache; }\n"
             << "    }\n"
             << "}\n";
    conf.close();
    if (!start_nginx(child_, dir_))
        return false;
    if (!tcp_port_accepts(port_, 10000) || (http_port_ != 0 && !tcp_port_accepts(http_port_, 10000))) {
        stop();
        return false;
    }
    return true;
}

std::string nginx_http_head(const std::string &dir) {
    return "http {\n"
           "    access_log off;\n"
           "    client_body_temp_path " + dir + "/body;\n"
           "    proxy_temp_path " + dir + "/proxy;\n"
           "    fastcgi_temp_path " + dir + "/fastcgi;\n"
           "    uwsgi_temp_path " + dir + "/uwsgi;\n"
           "    scgi_temp_path " + dir + "/scgi;\n";
}

bool start_nginx(Child &child, const std::string &dir) {
    ChildOptions opt;
    opt.pipe_out = false;
    return child.start({"/usr/sbin/nginx", "-p", dir + "/", "-c", dir + "/nginx.conf", "-e", dir + "/error.log", "-g",
                        "daemon off; master_process off;"},
                       opt);
}

void NginxRtmp::stop() {
    if (child_.pid() > 0)
        child_.stop(15, 5000);
}

bool NginxRtmp::restart() {
    stop();
    return start(dir_, port_, http_port_ != 0);
}

std::string NginxRtmp::url(const std::string &app) const {
    return "rtmp://127.0.0.1:" + std::to_string(port_) + "/" + app;
}

std::string NginxRtmp::hls_url(const std::string &stream_name) const {
    return "http://127.0.0.1:" + std::to_string(http_port_) + "/hls/" + stream_name + ".m3u8";
}

std::string NginxRtmp::recorded(const std::string &stream_name) const { return dir_ + "/rec/" + stream_name + ".flv"; }

std::string NginxRtmp::error_log() const {
    std::ifstream f(dir_ + "/error.log");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

} // namespace e2e
