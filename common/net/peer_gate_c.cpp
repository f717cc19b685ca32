/*
 * Puts the C++ gate and its passes behind opaque heap objects that C code holds by pointer and
 * must hand back to the matching free or release call.
 */
#include "peer_gate_c.h"

#include "peer_gate.h"

#include <new>

struct peer_gate_c {
    net_guard::PeerGate gate;
};

struct peer_pass_c {
    net_guard::PeerPass pass;
};

extern "C" void peer_gate_default_limits(peer_limits_c *out) {
    // The values come from PeerLimits' own member defaults, so no number is repeated here.
    const net_guard::PeerLimits limits;
    out->per_peer = limits.per_peer;
    out->remote_total = limits.remote_total;
    out->total = limits.total;
    out->first_request_ms = limits.first_request_ms;
}

extern "C" peer_gate_c *peer_gate_c_new(void) { return new (std::nothrow) peer_gate_c(); }

extern "C" void peer_gate_c_free(peer_gate_c *gate) { delete gate; }

// Nothing thrown reaches the C caller: a slot that cannot be recorded is a
// refusal.
extern "C" peer_pass_c *peer_gate_c_admit(peer_gate_c *gate, int fd) {
    try {
        net_guard::PeerPass pass = gate->gate.admit(fd);
        if (!pass)
            return nullptr;
        // If this allocation throws, unwinding destroys the local pass, which gives its slot back
        // before NULL is returned.
        peer_pass_c *out = new peer_pass_c();
        out->pass = std::move(pass);
        return out;
    } catch (...) {
        return nullptr;
    }
}

// The slot is freed by the destructor of the PeerPass inside, so each pass may be released only
// once.
extern "C" void peer_pass_c_release(peer_pass_c *pass) { delete pass; }
