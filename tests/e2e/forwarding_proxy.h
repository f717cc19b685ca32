// A loopback HTTP proxy that hands every POST on to 127.0.0.1:`port` (a
// device's web service) and keeps the target and body of each, in order:
// what a program under test sent the device, while the device answers it.
//
//     e2e::ForwardingProxy proxy(dev.http_port());
//     program.port = proxy.port;
//     ...
//     for (const auto &s : proxy.take()) ...
#pragma once

#include <httplib.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class ForwardingProxy {
  public:
    struct Sent {
        std::string target, body;
    };

    explicit ForwardingProxy(int port, int read_timeout_s = 15) {
        srv_.Post(R"(/.*)", [this, port, read_timeout_s](const httplib::Request &req, httplib::Response &res) {
            {
                std::lock_guard<std::mutex> lk(mutex_);
                sent_.push_back({req.target, req.body});
            }
            httplib::Client cli("127.0.0.1", port);
            cli.set_read_timeout(read_timeout_s, 0);
            auto r = cli.Post(req.target, req.body, "application/json");
            res.status = r ? r->status : 502;
            if (r)
                res.set_content(r->body, "application/json");
        });
        this->port = srv_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { srv_.listen_after_bind(); });
    }
    ~ForwardingProxy() {
        srv_.stop();
        thread_.join();
    }
    ForwardingProxy(const ForwardingProxy &) = delete;
    ForwardingProxy &operator=(const ForwardingProxy &) = delete;

    // What was sent since the last take.
    std::vector<Sent> take() {
        std::lock_guard<std::mutex> lk(mutex_);
        std::vector<Sent> out;
        out.swap(sent_);
        return out;
    }

    int port = -1;

  private:
    httplib::Server srv_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Sent> sent_;
};

} // namespace e2e
