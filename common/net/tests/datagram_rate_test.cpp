#include "datagram_rate.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>

using net_guard::DatagramLimits;
using net_guard::DatagramRate;

namespace {

DatagramLimits small() {
    DatagramLimits l;
    l.sender_burst = 3;
    l.sender_per_s = 2;
    l.all_burst = 7;
    l.all_per_s = 4;
    l.senders = 4;
    return l;
}

// How many of n datagrams from sender at now are admitted.
int admitted(DatagramRate &r, const std::string &sender, int n, int64_t now) {
    int ok = 0;
    for (int i = 0; i < n; i++)
        ok += r.admit(sender, now) ? 1 : 0;
    return ok;
}

} // namespace

TEST(DatagramRate, ASenderHasItsBurstThenItsRate) {
    DatagramRate r(small());
    const int64_t t0 = 5000000;
    EXPECT_EQ(admitted(r, "10.0.0.1", 10, t0), 3);
    EXPECT_EQ(admitted(r, "10.0.0.1", 10, t0 + 499), 0) << "less than one answer's worth";
    EXPECT_EQ(admitted(r, "10.0.0.1", 10, t0 + 500), 1);
    EXPECT_EQ(admitted(r, "10.0.0.1", 10, t0 + 1500), 2);
    // A long silence gives the burst back, not more.
    EXPECT_EQ(admitted(r, "10.0.0.1", 10, t0 + 3600 * 1000), 3);
    // A clock that stands still or goes back gives nothing.
    EXPECT_EQ(admitted(r, "10.0.0.1", 10, t0), 0);
}

// One address flooding spends its own bucket only; addresses together
// share the bucket of all, which refusals do not spend.
TEST(DatagramRate, OneFloodLeavesTheOthersTheirShare) {
    DatagramRate r(small());
    const int64_t t0 = 1000;
    EXPECT_EQ(admitted(r, "10.0.0.1", 1000, t0), 3);
    EXPECT_EQ(admitted(r, "10.0.0.2", 1000, t0), 3);
    EXPECT_EQ(admitted(r, "10.0.0.3", 1000, t0), 1) << "all senders together: 7";
    EXPECT_EQ(admitted(r, "10.0.0.4", 1000, t0), 0);
    // The shared bucket comes back at 4 a second.
    EXPECT_EQ(admitted(r, "10.0.0.4", 1000, t0 + 250), 1);
    EXPECT_EQ(admitted(r, "10.0.0.3", 1000, t0 + 250), 0);
}

// Addresses by the thousand, as a flood with forged senders brings them:
// the table stays at its size, a full table refuses newcomers while every
// bucket in it is still being spent, and takes them again once buckets
// have filled up.
TEST(DatagramRate, ForgedSendersDoNotGrowTheTable) {
    DatagramLimits l = small();
    l.all_burst = 1000000;
    l.all_per_s = 1000000;
    DatagramRate r(l);
    const int64_t t0 = 1000;
    int ok = 0;
    for (int i = 0; i < 5000; i++)
        ok += r.admit("10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256), t0) ? 1 : 0;
    EXPECT_EQ(ok, 4);
    EXPECT_EQ(r.senders(), 4u);
    // A remembered sender keeps its own bucket meanwhile.
    EXPECT_EQ(admitted(r, "10.1.0.0", 10, t0), 2);
    EXPECT_EQ(admitted(r, "10.9.9.9", 1, t0 + 100), 0) << "no bucket has filled up yet";
    // 1.5 s later the buckets that have filled up again are forgotten to
    // make room (10.1.0.0's, spent to the last, has not).
    for (int i = 0; i < 5000; i++)
        r.admit("10.2." + std::to_string(i / 256) + "." + std::to_string(i % 256), t0 + 1500);
    EXPECT_EQ(r.senders(), 4u);
    EXPECT_EQ(admitted(r, "10.2.0.0", 10, t0 + 1500), 2) << "a newcomer had its first";
}

// A sender is its address: any port, plain or IPv4-mapped.
TEST(DatagramRate, ASenderIsItsAddress) {
    DatagramRate r(small());
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    inet_pton(AF_INET, "192.0.2.7", &v4.sin_addr);
    sockaddr_in6 mapped{};
    mapped.sin6_family = AF_INET6;
    inet_pton(AF_INET6, "::ffff:192.0.2.7", &mapped.sin6_addr);
    int ok = 0;
    for (uint16_t port : {1000, 2000, 3000}) {
        v4.sin_port = htons(port);
        mapped.sin6_port = htons(port);
        ok += r.admit(reinterpret_cast<sockaddr *>(&v4), sizeof v4, 0) ? 1 : 0;
        ok += r.admit(reinterpret_cast<sockaddr *>(&mapped), sizeof mapped, 0) ? 1 : 0;
    }
    EXPECT_EQ(ok, 3);
    EXPECT_EQ(r.senders(), 1u);
    EXPECT_FALSE(r.admit("192.0.2.7", 0));
}
