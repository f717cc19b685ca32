/*
 * Counts a server's open connections per remote address and in total, decides which newcomer gets
 * a slot, and takes slots back from others when a limit is met. PeerGate::admit tests the limits,
 * evicts if it must and hands out a PeerPass; the pass and the gate's list share one Slot, and the
 * gate's mutex guards the counts and the slot state that both sides change. A slot is given back
 * once, by the pass ending or by eviction, whichever comes first. The rest reads limits from text,
 * classifies socket addresses, and computes deadlines and accept delays.
 */
#include "peer_gate.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <netinet/in.h>
#include <netinet/tcp.h>

namespace net_guard {

std::vector<std::string> set_limits(PeerLimits &limits, const char *text,
                                    const std::function<bool(const std::string &key, long long value)> &other) {
    std::vector<std::string> unused;
    const std::string all = text ? text : "";
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find(',', pos);
        if (end == std::string::npos)
            end = all.size();
        const std::string item = all.substr(pos, end - pos);
        // Skips the comma. A trailing comma ends the loop without an empty item, while "a=1,,b=2"
        // yields one, which is returned as unused.
        pos = end + 1;
        const size_t eq = item.find('=');
        char *stop = nullptr;
        const long long v = eq == std::string::npos ? -1 : std::strtoll(item.c_str() + eq + 1, &stop, 10);
        // The missing "=" must be tested first: `stop` is still null then. "per_peer=" fails as no
        // digits were read, "per_peer=5x" on the leftover text, and the INT_MAX bound keeps the
        // casts below from losing bits.
        if (eq == std::string::npos || stop == item.c_str() + eq + 1 || *stop != '\0' || v < 0 || v > INT_MAX) {
            unused.push_back(item);
            continue;
        }
        const std::string key = item.substr(0, eq);
        if (key == "per_peer")
            limits.per_peer = static_cast<size_t>(v);
        else if (key == "remote_total")
            limits.remote_total = static_cast<size_t>(v);
        else if (key == "total")
            limits.total = static_cast<size_t>(v);
        else if (key == "first_request_ms")
            limits.first_request_ms = static_cast<int>(v);
        else if (key == "idle_ms")
            limits.idle_ms = static_cast<int>(v);
        else if (!other || !other(key, v))
            unused.push_back(item);
    }
    return unused;
}

bool is_loopback(const sockaddr_storage &a) {
    if (a.ss_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in &>(a).sin_addr.s_addr) >> 24) == 127;
    if (a.ss_family == AF_INET6) {
        const in6_addr &ip = reinterpret_cast<const sockaddr_in6 &>(a).sin6_addr;
        return IN6_IS_ADDR_LOOPBACK(&ip) || (IN6_IS_ADDR_V4MAPPED(&ip) && ip.s6_addr[12] == 127);
    }
    return false;
}

bool is_loopback_text(const std::string &ip) {
    sockaddr_storage a{};
    // inet_pton parses numeric addresses only and looks nothing up, so a host name such as
    // "localhost" gives false.
    if (inet_pton(AF_INET, ip.c_str(), &reinterpret_cast<sockaddr_in &>(a).sin_addr) == 1)
        a.ss_family = AF_INET;
    else if (inet_pton(AF_INET6, ip.c_str(), &reinterpret_cast<sockaddr_in6 &>(a).sin6_addr) == 1)
        a.ss_family = AF_INET6;
    else
        return false;
    return is_loopback(a);
}

std::string host_of(const sockaddr_storage &a) {
    char buf[INET6_ADDRSTRLEN] = "";
    if (a.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in &>(a).sin_addr, buf, sizeof buf);
    else if (a.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 &>(a).sin6_addr, buf, sizeof buf);
    return buf;
}

bool peer_of(int fd, sockaddr_storage &out) {
    out = {};
    socklen_t len = sizeof out;
    return getpeername(fd, reinterpret_cast<sockaddr *>(&out), &len) == 0 &&
           (out.ss_family == AF_INET || out.ss_family == AF_INET6);
}

// Guarded by the gate's lock, but for `evicted`, which the connection's
// owner reads on its own.
struct PeerPass::Slot {
    std::string peer;
    bool loopback = false;
    PassStage stage = PassStage::Waiting;
    std::function<void()> evict;
    std::atomic<bool> evicted{false};
    // Cleared when the slot leaves the counts, so an eviction followed by the pass's own release
    // does not subtract twice.
    bool held = true; // counted in the gate
    // The slot's own place in the gate's list, for removal without a search; valid only while
    // `held`.
    std::list<std::shared_ptr<Slot>>::iterator at;
};

PeerPass &PeerPass::operator=(PeerPass &&o) noexcept {
    if (this != &o) {
        // The slot this pass already holds goes back first; overwriting the pointers alone would
        // leave it counted in the gate.
        release();
        gate_ = o.gate_;
        slot_ = std::move(o.slot_);
        peer_ = std::move(o.peer_);
        loopback_ = o.loopback_;
        o.gate_ = nullptr;
        o.slot_.reset();
    }
    return *this;
}

void PeerPass::release() {
    // The gate is held by plain pointer and its mutex is locked here, so it must outlive its
    // passes.
    if (gate_ && slot_)
        gate_->release(*slot_);
    gate_ = nullptr;
    slot_.reset();
}

void PeerPass::set_evict(std::function<void()> close) {
    if (!gate_ || !slot_)
        return;
    std::lock_guard<std::mutex> lk(gate_->mu_);
    // A slot already evicted takes no callback: nothing would call it.
    if (slot_->held)
        slot_->evict = std::move(close);
}

void PeerPass::set_stage(PassStage stage) {
    if (!gate_ || !slot_)
        return;
    std::lock_guard<std::mutex> lk(gate_->mu_);
    slot_->stage = stage;
}

bool PeerPass::evicted() const { return slot_ && slot_->evicted.load(); }

bool PeerGate::fits_locked(const std::string &peer, bool loopback) {
    // The total binds loopback too. With the default limits remote addresses stop at 96 of 128,
    // which leaves 32 that only loopback can fill.
    if (count_ >= limits_.total)
        return false;
    if (loopback)
        return true;
    if (remote_count_ >= limits_.remote_total)
        return false;
    auto it = remote_.find(peer);
    return (it == remote_.end() ? 0 : it->second) < limits_.per_peer;
}

void PeerGate::drop_locked(PeerPass::Slot &slot) {
    if (!slot.held)
        return;
    slot.held = false;
    // This drops the list's reference, so the caller must hold another one: `slot` is still read
    // below.
    slots_.erase(slot.at);
    --count_;
    if (slot.loopback)
        return;
    auto it = remote_.find(slot.peer);
    if (it != remote_.end() && --it->second == 0)
        remote_.erase(it);
    --remote_count_;
}

std::shared_ptr<PeerPass::Slot> PeerGate::evict_locked(const std::string &peer, bool loopback) {
    enum { kAny, kRemote, kSame } within = kAny;
    auto own = remote_.find(peer);
    // The narrowest limit met decides whose connections are eligible. An address with 16 of 16
    // gives up one of its own even when the remote total is full as well, and that one eviction
    // lowers both counts.
    if (!loopback && own != remote_.end() && own->second >= limits_.per_peer)
        within = kSame;
    else if (!loopback && remote_count_ >= limits_.remote_total)
        within = kRemote;
    std::shared_ptr<PeerPass::Slot> best;
    size_t best_peers = 0;
    for (const auto &s : slots_) {
        if (!s->evict)
            continue;
        if (within == kSame && (s->loopback || s->peer != peer))
            continue;
        if (within == kRemote && s->loopback)
            continue;
        // The device's own programs on loopback count as no address's crowd.
        const size_t peers = s->loopback ? 0 : remote_[s->peer];
        // Oldest first: a later one replaces the best only by being
        // further from use, or as far and of a larger crowd.
        if (!best || s->stage < best->stage || (s->stage == best->stage && peers > best_peers)) {
            // Example, all Waiting: A holds 5 connections, B holds 9. A's slot, being older, is
            // taken first, B's oldest replaces it (9 > 5), and B's later ones do not (9 > 9
            // fails), so B loses its oldest.
            best = s;
            best_peers = peers;
        }
    }
    if (best) {
        drop_locked(*best);
        best->evicted = true;
    }
    return best;
}

PeerPass PeerGate::admit(const std::string &peer, bool loopback) {
    PeerPass pass;
    // Callbacks are collected under the lock and run after it is released, since one that came
    // back into the gate would block on the same mutex.
    std::vector<std::function<void()>> closes;
    {
        std::lock_guard<std::mutex> lk(mu_);
        // One eviction frees the limit met; the loop only guards against a
        // slot that freed some other limit alone.
        while (!fits_locked(peer, loopback)) {
            std::shared_ptr<PeerPass::Slot> gone = evict_locked(peer, loopback);
            if (!gone)
                break;
            closes.push_back(std::move(gone->evict));
        }
        if (fits_locked(peer, loopback)) {
            auto slot = std::make_shared<PeerPass::Slot>();
            slot->peer = peer;
            slot->loopback = loopback;
            // Appending keeps the list oldest first, the order on which eviction's tie-break
            // relies.
            slot->at = slots_.insert(slots_.end(), slot);
            if (!loopback) {
                ++remote_[peer];
                ++remote_count_;
            }
            ++count_;
            pass.gate_ = this;
            pass.slot_ = std::move(slot);
            pass.peer_ = peer;
            pass.loopback_ = loopback;
        }
    }
    for (auto &close : closes)
        if (close)
            close();
    return pass;
}

PeerPass PeerGate::admit(int fd) {
    sockaddr_storage a;
    if (!peer_of(fd, a))
        return {};
    return admit(host_of(a), is_loopback(a));
}

void PeerGate::release(PeerPass::Slot &slot) {
    std::lock_guard<std::mutex> lk(mu_);
    drop_locked(slot);
    slot.evict = nullptr;
}

size_t PeerGate::connections() const {
    std::lock_guard<std::mutex> lk(mu_);
    return count_;
}

size_t PeerGate::connections_of(const std::string &peer) const {
    std::lock_guard<std::mutex> lk(mu_);
    auto it = remote_.find(peer);
    // Loopback connections are not in this map, so a loopback address gives 0.
    return it == remote_.end() ? 0 : it->second;
}

bool PeerGate::note_refusal(size_t &count, std::chrono::milliseconds every) {
    std::lock_guard<std::mutex> lk(mu_);
    ++unnoted_;
    auto now = std::chrono::steady_clock::now();
    // The first refusal passes at once, as `noted_` is still zero. With `every` at 10 s, refusals
    // at 0, 3, 9 and 11 s return true at 0 (count 1) and at 11 (count 3).
    if (noted_ != std::chrono::steady_clock::time_point{} && now - noted_ < every)
        return false;
    noted_ = now;
    count = unnoted_;
    unnoted_ = 0;
    return true;
}

int64_t ConnDeadline::ms_left(int64_t now) const {
    int64_t left = INT64_MAX;
    // Counted from acceptance, so bytes trickling in do not extend it. With limits of 5000 and
    // 30000 ms and no request 2000 ms after accepting, 3000 is left. A limit of 0 switches its
    // rule off.
    if (!requested_ && first_request_ms_ > 0)
        left = accepted_ + first_request_ms_ - now;
    if (!busy_ && idle_ms_ > 0) {
        int64_t idle_left = last_ + idle_ms_ - now;
        if (idle_left < left)
            left = idle_left;
    }
    return left;
}

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int accept_backoff_ms(int err) {
    switch (err) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return 100;
    default:
        return 0;
    }
}

bool set_nodelay(int fd) {
    int one = 1;
    return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
}

} // namespace net_guard
