// A camera of canned ONVIF replies on loopback, for the faults a real
// camera seldom shows on demand: each operation (the local name of the
// request body's first element, "GetDeviceInformation") answers with a
// given body, silence, a close in mid-reply, 401 with or without a realm,
// or oversize or malformed XML. Every request is recorded. Its UDP side
// answers a WS-Discovery probe with scripted ProbeMatches.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class CannedOnvif {
public:
    enum class Kind {
        body,          // 200 with the body inside an envelope
        fault,         // 500 with a SOAP fault of `body` as its reason
        silence,       // reads the request and never answers
        close_mid,     // half a reply, then the connection closes
        unauthorized,  // 401 with a digest challenge (realm "canned")
        no_realm,      // 401 with a challenge that names no realm
        digest,        // 401 with a challenge until a request carries a digest login, then `body`
        oversize,      // a reply of 2 MiB
        malformed,     // a 200 whose XML breaks off
        trickle,       // a whole reply, a byte every 100 ms
    };
    struct Reply {
        Kind kind = Kind::body;
        std::string body; // the Body's content
    };
    struct Request {
        std::string operation, head, body;
    };

    // Listens on 127.0.0.1, a free port; answers as a small PTZ camera
    // (every service at its own address) until told otherwise.
    CannedOnvif();
    ~CannedOnvif();
    CannedOnvif(const CannedOnvif &) = delete;
    CannedOnvif &operator=(const CannedOnvif &) = delete;

    int port() const { return port_; }
    // The address every service answers on.
    std::string xaddr() const;
    void answer(const std::string &operation, Reply reply);
    // For every operation without an answer of its own.
    void answer_all(Reply reply);

    std::vector<Request> requests() const;
    size_t count(const std::string &operation) const;
    // The body of the last request of `operation`, "" when none came.
    std::string last(const std::string &operation) const;
    void clear_requests();

    // WS-Discovery: joins 239.255.255.250:3702 (in a private namespace
    // only) and answers each probe with these datagrams, in order; "{relates}"
    // in a text becomes the probe's MessageID.
    // With `repeat_ms`, the answer goes on every repeat_ms after a probe,
    // as a chattering network would keep it.
    bool answer_probes(const std::vector<std::string> &datagrams, std::string *why, int repeat_ms = 0);
    int probes() const { return probes_.load(); }
    // A ProbeMatches datagram with one match per (xaddrs, scopes) pair.
    static std::string probe_matches(const std::vector<std::pair<std::string, std::string>> &matches,
                                     const std::string &relates = "{relates}");

private:
    void serve();
    void handle(int fd);
    void serve_udp();
    Reply reply_for(const std::string &operation) const;

    int listen_fd_ = -1, udp_fd_ = -1, port_ = 0;
    int stop_[2] = {-1, -1};
    std::atomic<int> probes_{0};
    int repeat_ms_ = 0;
    mutable std::mutex mu_;
    std::map<std::string, Reply> replies_;
    std::unique_ptr<Reply> all_;
    std::vector<Request> requests_;
    std::vector<std::string> datagrams_;
    std::vector<std::thread> workers_;
    std::thread thread_, udp_thread_;
};

} // namespace e2e
