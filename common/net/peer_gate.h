// The one rule by which every server of the device keeps a client from
// locking the others out:
// - a remote address has at most `per_peer` connections at once, and remote
//   addresses together at most `remote_total`, which leaves the rest of
//   `total` to the device's own programs on loopback;
// - a newcomer that finds its limit met makes room rather than being turned
//   away, when the server lets its connections be closed for one (see
//   PeerPass::set_evict): the connection closed is one within the limit met
//   (the same address's own when that address has its fill, a remote one
//   when the remote addresses have theirs, any one otherwise), the one
//   furthest from being of use (waiting for a request before one closing,
//   before one at work), of the address holding the most connections, and
//   of those the oldest. A silent crowd thus cannot hold a newcomer off,
//   and a crowd from a few addresses loses its own connections before a
//   controller that holds one;
// - a connection brings its first whole request within `first_request_ms`
//   of being accepted;
// - a connection with nothing in progress (no stream playing, no reply
//   being written) is closed after `idle_ms` without a byte either way;
// - accept() failing for want of descriptors or memory is waited out, not
//   retried at once;
// - request and reply sockets send at once (TCP_NODELAY): a reply in two
//   small writes is not held for the peer's delayed acknowledgement.
// A server sets its own numbers; the rule is the same for all of them.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace net_guard {

struct PeerLimits {
    size_t per_peer = 16;
    size_t remote_total = 96;
    size_t total = 128;
    int first_request_ms = 5000;
    int idle_ms = 30000;
};

// Sets numbers of `limits` from a text such as
// "per_peer=2,total=6,first_request_ms=300,idle_ms=500" (the keys are the
// members' names), as a test hands a daemon other limits through its
// environment. A key of the server's own goes to `other` (false: unknown).
// The items that could not be used are returned, for the server's log.
std::vector<std::string> set_limits(PeerLimits &limits, const char *text,
                                    const std::function<bool(const std::string &key, long long value)> &other = {});

// True for 127.0.0.0/8, ::1 and IPv4-mapped 127.x.
bool is_loopback(const sockaddr_storage &a);
// The same for an address in text (IPv4 or IPv6); false for anything else,
// a list of addresses included.
bool is_loopback_text(const std::string &ip);
// The numeric host of an address ("" when it is neither IPv4 nor IPv6).
std::string host_of(const sockaddr_storage &a);
// The peer of a connected socket; false when it has none.
bool peer_of(int fd, sockaddr_storage &out);

class PeerGate;

// What an admitted connection is doing, for choosing one to make room.
enum class PassStage {
    Waiting, // for a request, or for something to serve it (as admitted)
    Closing, // said its last and is being let go
    Working, // serving: a reply being written, a stream playing
};

// One admitted connection; the slot is freed when the pass ends. An empty
// pass (`!pass`) is a refusal.
class PeerPass {
  public:
    PeerPass() = default;
    PeerPass(PeerPass &&o) noexcept { *this = std::move(o); }
    PeerPass &operator=(PeerPass &&o) noexcept;
    PeerPass(const PeerPass &) = delete;
    PeerPass &operator=(const PeerPass &) = delete;
    ~PeerPass() { release(); }

    explicit operator bool() const { return gate_ != nullptr; }
    const std::string &peer() const { return peer_; }
    bool loopback() const { return loopback_; }
    void release();

    // Lets the gate close this connection to make room for a newcomer:
    // `close` is then called once, on the newcomer's admitting thread,
    // outside the gate's lock and perhaps after the pass has ended, so it
    // may only touch what outlives the connection (wake the server's loop,
    // post a close through a weak handle). The slot is free from then on.
    // A pass without it is never closed for another.
    void set_evict(std::function<void()> close);
    void set_stage(PassStage stage);
    // True once the gate has taken the slot for a newcomer: the server
    // closes the connection.
    bool evicted() const;

  private:
    friend class PeerGate;
    struct Slot;
    PeerGate *gate_ = nullptr;
    std::shared_ptr<Slot> slot_;
    std::string peer_;
    bool loopback_ = false;
};

// The connection slots of one server, shared by its threads.
class PeerGate {
  public:
    explicit PeerGate(PeerLimits limits = {}) : limits_(limits) {}
    PeerGate(const PeerGate &) = delete;
    PeerGate &operator=(const PeerGate &) = delete;

    // A pass for a connection from `peer`, or an empty one when it would
    // pass a limit and no connection can make room.
    PeerPass admit(const std::string &peer, bool loopback);
    // The same for an accepted socket (its peer read with getpeername; a
    // socket without one is refused).
    PeerPass admit(int fd);

    const PeerLimits &limits() const { return limits_; }
    size_t connections() const;
    size_t connections_of(const std::string &peer) const;

    // Refusals are logged at most once in `every`: true when this one is to
    // be logged, with `count` the refusals since the last logged one
    // (this one included).
    bool note_refusal(size_t &count, std::chrono::milliseconds every = std::chrono::seconds(10));

  private:
    friend class PeerPass;
    void release(PeerPass::Slot &slot);
    bool fits_locked(const std::string &peer, bool loopback);
    // Takes the slot of the connection that is to make room for a newcomer
    // from `peer`; null when none may.
    std::shared_ptr<PeerPass::Slot> evict_locked(const std::string &peer, bool loopback);
    void drop_locked(PeerPass::Slot &slot);

    const PeerLimits limits_;
    mutable std::mutex mu_;
    // Every admitted connection, oldest first.
    std::list<std::shared_ptr<PeerPass::Slot>> slots_;
    std::map<std::string, size_t> remote_; // remote address -> connections
    size_t remote_count_ = 0;
    size_t count_ = 0;
    std::chrono::steady_clock::time_point noted_{};
    size_t unnoted_ = 0;
};

// The deadlines of one connection, on the monotonic clock in milliseconds
// (`now_ms()`, or a test's own clock).
class ConnDeadline {
  public:
    ConnDeadline(const PeerLimits &limits, int64_t accepted_ms)
        : first_request_ms_(limits.first_request_ms), idle_ms_(limits.idle_ms), accepted_(accepted_ms),
          last_(accepted_ms) {}

    // A whole request arrived: the first-request deadline is met.
    void request_done(int64_t now) {
        requested_ = true;
        last_ = now;
    }
    // Bytes came in or went out.
    void activity(int64_t now) { last_ = now; }
    // Something is in progress that may be silent for long (a stream
    // playing, a reply being written): the idle rule waits.
    void set_busy(bool busy, int64_t now) {
        busy_ = busy;
        last_ = now;
    }
    bool requested() const { return requested_; }
    // True when the connection is to be closed now.
    bool overdue(int64_t now) const { return ms_left(now) <= 0; }
    // Milliseconds until the next deadline (a large number when none runs).
    int64_t ms_left(int64_t now) const;

  private:
    int first_request_ms_;
    int idle_ms_;
    int64_t accepted_;
    int64_t last_;
    bool requested_ = false;
    bool busy_ = false;
};

int64_t now_ms();

// accept() failed with `err`: how long to wait before the next accept. For
// want of descriptors or memory (EMFILE, ENFILE, ENOBUFS, ENOMEM) the
// listening socket stays readable, so trying again at once only spins.
int accept_backoff_ms(int err);

// Sends a request-reply socket's small writes at once.
bool set_nodelay(int fd);

} // namespace net_guard
