// The rule by which a server that answers datagrams (WS-Discovery and the
// like) keeps its senders from making it work without end. A datagram's
// sender is whatever address it names, so a flood may come from one address
// or from as many forged ones as the flooder likes:
// - each sender has a bucket of `sender_burst` answers, refilled at
//   `sender_per_s` a second; a datagram finding its bucket empty is dropped
//   unanswered (so the answers to one address are bounded too, whoever
//   named it);
// - all senders together have one bucket of `all_burst`, refilled at
//   `all_per_s`, which bounds what forged senders together cost the server
//   and what it asks of the programs behind it;
// - at most `senders` addresses are remembered. A bucket that has filled up
//   again is no different from a new one and is forgotten when room is
//   needed; while every remembered bucket is still being spent, a datagram
//   from an address not among them is dropped. Memory stays bounded however
//   many addresses a flood names.
// Time is the caller's, in milliseconds of a monotonic clock (now_ms(), or
// a test's own).
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace net_guard {

struct DatagramLimits {
    int64_t sender_burst = 8;
    int64_t sender_per_s = 2;
    int64_t all_burst = 64;
    int64_t all_per_s = 32;
    size_t senders = 512;
};

class DatagramRate {
  public:
    explicit DatagramRate(DatagramLimits limits = {});
    DatagramRate(const DatagramRate &) = delete;
    DatagramRate &operator=(const DatagramRate &) = delete;

    // True when a datagram from `sender` (its address, no port) arriving at
    // `now_ms` is to be answered; it is then counted.
    bool admit(const std::string &sender, int64_t now_ms);
    // The same for a sender's socket address.
    bool admit(const sockaddr *from, socklen_t len, int64_t now_ms);

    // Addresses remembered now.
    size_t senders() const;

  private:
    // Answers left, in thousandths, as of `at`.
    struct Bucket {
        int64_t milli;
        int64_t at;
    };
    static void refill(Bucket &b, int64_t burst, int64_t per_s, int64_t now);
    void forget_full(int64_t now);

    const DatagramLimits limits_;
    mutable std::mutex mu_;
    std::unordered_map<std::string, Bucket> senders_;
    Bucket all_;
    int64_t next_sweep_ = INT64_MIN;
};

} // namespace net_guard
