/*
 * Exercises admission control for connections: a gate hands out move-only passes that each hold
 * one slot, and a deadline object tells when a connection has been silent too long. The gate tests
 * fill it to a limit, then check who is refused, whose slot is taken over and that every slot
 * comes back exactly once. Deadline tests pass the time in as plain milliseconds, so nothing
 * sleeps. The rest covers a real loopback socket pair, the throttled refusal count, the wait after
 * a failed accept and limits parsed from text.
 */
#include "peer_gate.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <vector>

using net_guard::ConnDeadline;
using net_guard::PeerGate;
using net_guard::PeerLimits;
using net_guard::PeerPass;

TEST(PeerGate, RemotePeersAreCappedAndLoopbackKeepsTheHeadroom) {
    PeerLimits l;
    l.per_peer = 2;
    l.remote_total = 3;
    l.total = 5;
    PeerGate gate(l);
    std::vector<PeerPass> held;
    held.push_back(gate.admit("10.0.0.1", false));
    held.push_back(gate.admit("10.0.0.1", false));
    // No held pass has an evict callback in this test, so a met limit can only end in refusal.
    // Here the address already holds 2 of 2, although the remote total is still at 2 of 3.
    EXPECT_FALSE(gate.admit("10.0.0.1", false)) << "a third from one address";
    held.push_back(gate.admit("10.0.0.2", false));
    EXPECT_FALSE(gate.admit("10.0.0.3", false)) << "remote addresses together are full";
    // The device's own programs still get in, up to the total.
    held.push_back(gate.admit("127.0.0.1", true));
    held.push_back(gate.admit("127.0.0.1", true));
    for (auto &p : held)
        EXPECT_TRUE(p);
    // Three remote and two loopback passes make 5, and the total binds loopback as well.
    EXPECT_FALSE(gate.admit("127.0.0.1", true));
    EXPECT_EQ(gate.connections(), 5u);

    // A pass freed (or moved and then freed) gives its slot back once.
    PeerPass moved = std::move(held[0]);
    // The move took the slot along, so releasing the emptied source changes nothing and the
    // address still counts 2.
    held[0].release();
    EXPECT_EQ(gate.connections_of("10.0.0.1"), 2u);
    moved.release();
    moved.release();
    EXPECT_EQ(gate.connections_of("10.0.0.1"), 1u);
    // The pass is a temporary that dies at the end of this statement, so its slot is free again
    // before the next line.
    EXPECT_TRUE(gate.admit("10.0.0.1", false));
    held.clear();
    EXPECT_EQ(gate.connections(), 0u);
    EXPECT_EQ(gate.connections_of("10.0.0.2"), 0u);
}

TEST(PeerGate, AcceptedSocketsAreJudgedByTheirPeer) {
    int lst = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port stays 0, so the kernel picks a free one. getsockname below writes it back into the
    // same struct, which connect then uses.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(lst, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(lst, 4), 0);
    socklen_t len = sizeof a;
    getsockname(lst, reinterpret_cast<sockaddr *>(&a), &len);
    int c = socket(AF_INET, SOCK_STREAM, 0);
    // The kernel completes the handshake from the listen backlog, so this blocking connect returns
    // before accept is called and one thread is enough.
    ASSERT_EQ(connect(c, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    int s = accept(lst, nullptr, nullptr);
    ASSERT_GE(s, 0);

    PeerGate gate;
    PeerPass p = gate.admit(s);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p.loopback());
    EXPECT_EQ(p.peer(), "127.0.0.1");
    EXPECT_FALSE(gate.admit(lst)) << "a socket with no peer";

    EXPECT_TRUE(net_guard::set_nodelay(s));
    int v = 0;
    len = sizeof v;
    getsockopt(s, IPPROTO_TCP, TCP_NODELAY, &v, &len);
    EXPECT_NE(v, 0);
    close(s);
    close(c);
    close(lst);
}

TEST(ConnDeadline, FirstRequestThenIdleUnlessBusy) {
    PeerLimits l;
    l.first_request_ms = 5000;
    l.idle_ms = 30000;
    ConnDeadline d(l, 1000);
    EXPECT_FALSE(d.overdue(5999));
    // The limit is inclusive: started at 1000 with 5000 allowed, the connection is overdue at
    // exactly 6000.
    EXPECT_TRUE(d.overdue(6000)) << "no request within its first five seconds";

    // Trickling bytes do not stand in for a whole request.
    ConnDeadline t(l, 0);
    // Activity is reported up to 4000, yet the deadline stays at 5000, counted from the start.
    for (int64_t now = 0; now < 5000; now += 1000)
        t.activity(now);
    EXPECT_TRUE(t.overdue(5000));

    ConnDeadline r(l, 0);
    // A finished request switches to the idle limit, counted from that moment: 4000 + 30000 =
    // 34000.
    r.request_done(4000);
    EXPECT_FALSE(r.overdue(33999));
    EXPECT_TRUE(r.overdue(34000)) << "idle for thirty seconds after its request";
    r.set_busy(true, 34000);
    EXPECT_FALSE(r.overdue(1000000)) << "a playing stream may be silent";
    // Leaving the busy state starts a fresh idle period, hence the full 30000 left below.
    r.set_busy(false, 1000000);
    EXPECT_EQ(r.ms_left(1000000), 30000);
}

TEST(PeerGate, RefusalsAreLoggedOnceInAWhileWithTheirCount) {
    PeerGate gate;
    size_t n = 0;
    EXPECT_TRUE(gate.note_refusal(n, std::chrono::hours(1)));
    EXPECT_EQ(n, 1u);
    EXPECT_FALSE(gate.note_refusal(n, std::chrono::hours(1)));
    EXPECT_FALSE(gate.note_refusal(n, std::chrono::hours(1)));
    // A zero interval has always passed, so this call reports. Its count covers the two silent
    // refusals plus itself, and the one reported first is not counted again.
    EXPECT_TRUE(gate.note_refusal(n, std::chrono::milliseconds(0)));
    EXPECT_EQ(n, 3u);
}

TEST(AcceptBackoff, WaitsOnlyForWantOfResources) {
    // When descriptors or memory run out, the pending connection stays queued, so retrying at once
    // would spin. The errors in the second loop call for no wait.
    for (int e : {EMFILE, ENFILE, ENOBUFS, ENOMEM})
        EXPECT_GT(net_guard::accept_backoff_ms(e), 0) << e;
    for (int e : {EINTR, ECONNABORTED, EAGAIN})
        EXPECT_EQ(net_guard::accept_backoff_ms(e), 0) << e;
}

TEST(PeerLimits, SetFromTextWithTheServersOwnKeys) {
    PeerLimits l;
    size_t unsent = 0;
    // Keys that are not limits come here; returning false marks the entry as bad, which is how
    // "x=1" ends up in the list.
    auto own = [&unsent](const std::string &key, long long v) {
        if (key != "unsent_kib")
            return false;
        unsent = static_cast<size_t>(v);
        return true;
    };
    // Bad entries are returned in text order and leave earlier values alone: "total=-1" keeps 5
    // and "idle_ms=9z" keeps 0. Zero itself is accepted.
    auto bad = net_guard::set_limits(
        l, "per_peer=2,remote_total=3,total=5,first_request_ms=300,idle_ms=0,unsent_kib=256,x=1,total=-1,idle_ms=9z,eq",
        own);
    EXPECT_EQ(l.per_peer, 2u);
    EXPECT_EQ(l.remote_total, 3u);
    EXPECT_EQ(l.total, 5u);
    EXPECT_EQ(l.first_request_ms, 300);
    EXPECT_EQ(l.idle_ms, 0);
    EXPECT_EQ(unsent, 256u);
    EXPECT_EQ(bad, (std::vector<std::string>{"x=1", "total=-1", "idle_ms=9z", "eq"}));
    EXPECT_TRUE(net_guard::set_limits(l, nullptr).empty());
}

// A newcomer finding its limit met closes a held connection within that
// limit: the one furthest from use, of the most crowded address, oldest
// first. Connections that may not be closed are never chosen.
TEST(PeerGate, ANewcomerClosesTheHeldConnectionFurthestFromUse) {
    PeerLimits l;
    l.per_peer = 3;
    l.remote_total = 5;
    l.total = 7;
    struct Held {
        const char *peer;
        net_guard::PassStage stage;
        bool evictable;
    };
    using S = net_guard::PassStage;
    struct Case {
        const char *name;
        std::vector<Held> held;
        const char *newcomer;
        int closed; // index into held, -1: the newcomer is refused
    } cases[] = {
        {"its own address is full: its own oldest goes, not another's",
         {{"10.0.0.2", S::Waiting, true}, {"10.0.0.1", S::Working, true}, {"10.0.0.1", S::Waiting, true},
          {"10.0.0.1", S::Waiting, true}},
         "10.0.0.1", 2},
        {"remote addresses full: the most crowded address loses one, loopback none",
         {{"127.0.0.1", S::Waiting, true}, {"10.0.0.2", S::Waiting, true}, {"10.0.0.1", S::Working, true},
          {"10.0.0.1", S::Waiting, true}, {"10.0.0.3", S::Waiting, true}, {"10.0.0.1", S::Waiting, true}},
         "10.0.0.4", 3},
        {"waiting goes before closing, closing before working",
         {{"10.0.0.1", S::Working, true}, {"10.0.0.2", S::Closing, true}, {"10.0.0.3", S::Working, true},
          {"10.0.0.1", S::Working, true}, {"10.0.0.4", S::Working, true}},
         "10.0.0.5", 1},
        {"all at work: the most crowded address's oldest",
         {{"10.0.0.2", S::Working, true}, {"10.0.0.1", S::Working, true}, {"10.0.0.3", S::Working, true},
          {"10.0.0.1", S::Working, true}, {"10.0.0.4", S::Working, true}},
         "10.0.0.5", 1},
        {"the total met: loopback may close a remote one",
         {{"127.0.0.1", S::Working, true}, {"127.0.0.1", S::Working, true}, {"10.0.0.1", S::Working, true},
          {"10.0.0.2", S::Waiting, true}, {"127.0.0.1", S::Working, true}, {"10.0.0.1", S::Working, true},
          {"127.0.0.1", S::Working, true}},
         "127.0.0.1", 3},
        {"none may be closed: refused",
         {{"10.0.0.1", S::Waiting, false}, {"10.0.0.1", S::Waiting, false}, {"10.0.0.1", S::Waiting, false}},
         "10.0.0.1", -1},
        {"only the unclosable ones are within the limit: refused",
         {{"10.0.0.2", S::Waiting, true}, {"10.0.0.1", S::Waiting, false}, {"10.0.0.1", S::Waiting, false},
          {"10.0.0.1", S::Waiting, false}},
         "10.0.0.1", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PeerGate gate(l);
        std::vector<PeerPass> passes;
        std::vector<int> closes(c.held.size(), 0);
        for (size_t i = 0; i < c.held.size(); ++i) {
            const Held &h = c.held[i];
            passes.push_back(gate.admit(h.peer, std::string(h.peer) == "127.0.0.1"));
            ASSERT_TRUE(passes.back());
            passes.back().set_stage(h.stage);
            // Without a callback the gate has no way to close the connection, which is what makes
            // it unclosable.
            if (h.evictable)
                passes.back().set_evict([&closes, i] { ++closes[i]; });
        }
        const size_t before = gate.connections();
        const bool newcomer_loopback = std::string(c.newcomer) == "127.0.0.1";
        PeerPass newcomer = gate.admit(c.newcomer, newcomer_loopback);
        EXPECT_EQ(static_cast<bool>(newcomer), c.closed >= 0);
        for (size_t i = 0; i < c.held.size(); ++i) {
            const bool chosen = static_cast<int>(i) == c.closed;
            EXPECT_EQ(closes[i], chosen ? 1 : 0) << "connection " << i;
            EXPECT_EQ(passes[i].evicted(), chosen) << "connection " << i;
        }
        // Holds for both outcomes: a refusal adds nothing, and an admitted newcomer takes over the
        // slot of the closed connection while that one's pass still exists.
        EXPECT_EQ(gate.connections(), before);
        if (c.closed < 0)
            continue;
        // The closed connection's pass ends later, as its server gets to
        // it: its slot is not given back twice.
        const std::string gone = c.held[c.closed].peer;
        // Read after the eviction, so it already excludes the closed connection. In the first case
        // it still counts 3, because the newcomer shares the address.
        const size_t of_gone = gate.connections_of(gone);
        passes[c.closed].release();
        EXPECT_EQ(gate.connections_of(gone), of_gone);
        EXPECT_EQ(gate.connections(), before);
        newcomer.release();
        EXPECT_EQ(gate.connections(), before - 1);
    }
}
