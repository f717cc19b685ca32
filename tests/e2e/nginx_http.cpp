#include "nginx_http.h"

#include "nginx_rtmp.h"
#include "ports.h"

#include <fstream>
#include <sys/stat.h>

namespace e2e {

bool NginxHttp::start(const std::string &dir) {
    stop();
    dir_ = dir;
    port_ = free_port();
    mkdir(dir_.c_str(), 0755);
    mkdir((dir_ + "/files").c_str(), 0755);
    mkdir((dir_ + "/logs").c_str(), 0755);
    std::ofstream conf(dir_ + "/nginx.conf");
    conf << "pid " << dir_ << "/nginx.pid;\n"
         << "events { worker_connections 256; }\n"
         << nginx_http_head(dir_) << "    default_type application/octet-stream;\n"
         << "    server {\n"
         << "        listen 127.0.0.1:" << port_ << ";\n"
         << "        location = /echo { default_type text/plain; return 200 \"$request_method $request_uri "
            "$content_type\"; }\n"
         << "        location = /redirect { return 302 /echo; }\n"
         << "        location /files/ { alias " << dir_ << "/files/; }\n"
         << "    }\n"
         << "}\n";
    conf.close();
    if (!start_nginx(child_, dir_))
        return false;
    if (!tcp_port_accepts(port_, 10000)) {
        stop();
        return false;
    }
    return true;
}

void NginxHttp::stop() {
    if (child_.pid() > 0)
        child_.stop(15, 5000);
}

bool NginxHttp::put_file(const std::string &name, const std::string &content) const {
    std::ofstream f(dir_ + "/files/" + name, std::ios::binary);
    f << content;
    return static_cast<bool>(f);
}

std::string NginxHttp::url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

} // namespace e2e
