// nginx with its RTMP module as the RTMP server of a test or a benchmark:
// one process (no master) on a free loopback port, application "live"
// relaying every published stream to its subscribers and recording it
// whole as FLV; with HLS, it also cuts each published stream into an HLS
// playlist of 1 s pieces that it serves over HTTP. Stopped by its own pid
// only.
#pragma once

#include <string>

#include "child.h"

namespace e2e {

class NginxRtmp {
  public:
    NginxRtmp() = default;
    ~NginxRtmp() { stop(); }
    NginxRtmp(const NginxRtmp &) = delete;
    NginxRtmp &operator=(const NginxRtmp &) = delete;

    // Writes the configuration into dir (created when missing) and starts
    // nginx on port (a free one when 0); true once it accepts connections.
    // With hls, HTTP on a free port of its own as well.
    bool start(const std::string &dir, int port = 0, bool hls = false);
    // Stops it; what it recorded stays.
    void stop();
    // Stops and starts it again on the same port.
    bool restart();
    bool running() const { return child_.pid() > 0; }

    int port() const { return port_; }
    // rtmp://127.0.0.1:<port>/<app>
    std::string url(const std::string &app = "live") const;
    // http://127.0.0.1:<http port>/hls/<stream_name>.m3u8 (start with hls).
    std::string hls_url(const std::string &stream_name) const;
    // The FLV nginx records for a stream name of application "live".
    std::string recorded(const std::string &stream_name) const;
    // nginx's error log (what it refused and why).
    std::string error_log() const;

  private:
    Child child_;
    std::string dir_;
    int port_ = 0;
    int http_port_ = 0;
};

// The opening lines of an http block whose temporary files all stay inside
// dir: nothing of this machine's nginx set-up is read or written.
std::string nginx_http_head(const std::string &dir);
// Starts nginx on dir/nginx.conf as one process (no master), its error log
// in dir.
bool start_nginx(Child &child, const std::string &dir);

// True when a TCP connection to 127.0.0.1:port is accepted within timeout_ms.
bool tcp_port_accepts(int port, int timeout_ms);

} // namespace e2e
