// The table of calls a subsystem makes into its neighbours, in two copies:
// the defaults (the subsystem's own functions and those of the rows below
// it, and the functions of the rows above it once the wiring has written
// them in) and the table in use, which the code calls through and a unit
// test fills with recorders. reset() puts the defaults back.
//
//     PeerTable<StoragePeers> &table() {
//         static PeerTable<StoragePeers> t(own_peers());
//         return t;
//     }
//
// Made on first use, not at load: a test program's wiring writes its calls
// in while the program's statics are still being made. The wiring writes
// into defaults() and then resets.
#pragma once

#include <type_traits>

template <class Peers> class PeerTable {
    // Never torn down, so an object that reaches the table from its own
    // destructor at exit still finds it.
    static_assert(std::is_trivially_destructible<Peers>::value, "a table of calls holds function pointers only");

  public:
    explicit PeerTable(const Peers &own) : defaults_(own), live_(own) {}
    PeerTable(const PeerTable &) = delete;
    PeerTable &operator=(const PeerTable &) = delete;

    // The table in use. Change it only while none of its calls runs.
    Peers &live() { return live_; }
    // What reset() puts back.
    Peers &defaults() { return defaults_; }
    void reset() { live_ = defaults_; }

  private:
    Peers defaults_;
    Peers live_;
};
