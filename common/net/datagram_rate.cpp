#include "datagram_rate.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "datagram_rate_c.h"
#include "peer_gate.h"

namespace net_guard {

namespace {
// A full table is looked through for buckets that have filled up again at
// most this often: under a flood from new addresses every datagram would
// otherwise walk the whole table.
constexpr int64_t kSweepEveryMs = 100;
} // namespace

DatagramRate::DatagramRate(DatagramLimits limits) : limits_(limits), all_{limits.all_burst * 1000, INT64_MIN} {}

void DatagramRate::refill(Bucket &b, int64_t burst, int64_t per_s, int64_t now) {
    // The first look starts the clock; a clock that stood still (or, wrongly,
    // went back) adds nothing.
    if (b.at == INT64_MIN)
        b.at = now;
    if (now <= b.at)
        return;
    const int64_t cap = burst * 1000;
    const int64_t need = cap - b.milli;
    // Thousandths come back at per_s for each millisecond.
    if (per_s > 0 && need > 0)
        b.milli = now - b.at >= (need + per_s - 1) / per_s ? cap : b.milli + (now - b.at) * per_s;
    b.at = now;
}

void DatagramRate::forget_full(int64_t now) {
    if (now < next_sweep_)
        return;
    next_sweep_ = now + kSweepEveryMs;
    const int64_t cap = limits_.sender_burst * 1000;
    for (auto it = senders_.begin(); it != senders_.end();) {
        refill(it->second, limits_.sender_burst, limits_.sender_per_s, now);
        if (it->second.milli >= cap)
            it = senders_.erase(it);
        else
            ++it;
    }
}

bool DatagramRate::admit(const std::string &sender, int64_t now_ms) {
    std::lock_guard<std::mutex> lk(mu_);
    refill(all_, limits_.all_burst, limits_.all_per_s, now_ms);
    auto it = senders_.find(sender);
    if (it == senders_.end()) {
        if (senders_.size() >= limits_.senders)
            forget_full(now_ms);
        if (senders_.size() >= limits_.senders)
            return false;
        it = senders_.emplace(sender, Bucket{limits_.sender_burst * 1000, now_ms}).first;
    }
    Bucket &mine = it->second;
    refill(mine, limits_.sender_burst, limits_.sender_per_s, now_ms);
    // Neither bucket is spent on a refusal: one sender's flood leaves the
    // shared bucket to the others.
    if (mine.milli < 1000 || all_.milli < 1000)
        return false;
    mine.milli -= 1000;
    all_.milli -= 1000;
    return true;
}

bool DatagramRate::admit(const sockaddr *from, socklen_t len, int64_t now_ms) {
    sockaddr_storage a{};
    if (from && len > 0)
        std::memcpy(&a, from, std::min<size_t>(static_cast<size_t>(len), sizeof a));
    // One sender whether a dual-stack socket shows it plain or mapped.
    auto *a6 = reinterpret_cast<sockaddr_in6 *>(&a);
    if (a.ss_family == AF_INET6 && IN6_IS_ADDR_V4MAPPED(&a6->sin6_addr)) {
        sockaddr_in v4{};
        v4.sin_family = AF_INET;
        std::memcpy(&v4.sin_addr, a6->sin6_addr.s6_addr + 12, 4);
        a = {};
        std::memcpy(&a, &v4, sizeof v4);
    }
    return admit(host_of(a), now_ms);
}

size_t DatagramRate::senders() const {
    std::lock_guard<std::mutex> lk(mu_);
    return senders_.size();
}

} // namespace net_guard

struct datagram_rate_c {
    net_guard::DatagramRate rate;
};

extern "C" datagram_rate_c *datagram_rate_new(void) { return new (std::nothrow) datagram_rate_c(); }

extern "C" void datagram_rate_free(datagram_rate_c *rate) { delete rate; }

extern "C" int datagram_rate_admit(datagram_rate_c *rate, const struct sockaddr *from, socklen_t len,
                                   long long now_ms) {
    if (!rate)
        return 1;
    try {
        return rate->rate.admit(from, len, now_ms) ? 1 : 0;
    } catch (...) {
        // Out of memory for a new sender's bucket: that datagram goes
        // unanswered, the server goes on.
        return 0;
    }
}

extern "C" long long datagram_rate_now_ms(void) { return net_guard::now_ms(); }
