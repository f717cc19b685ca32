// The tables of calls a subsystem makes of other code, of two kinds kept
// apart:
//
// - A seam table holds the calls of the subsystem's own parts and of the
//   rows below it, as they are: the real functions. A unit test puts
//   recorders in their place; reset() puts the real ones back. Nothing
//   else writes it.
// - A hook table holds the calls upward, into the rows above it, which
//   only the wiring sees: they answer "not there" until the wiring installs
//   the real functions into installed() and resets. A unit test may put
//   stand-ins in force; reset() puts back what was installed.
//
//     SeamTable<StorageSeams> &seams() {
//         static SeamTable<StorageSeams> t(real_seams());
//         return t;
//     }
//
// Made on first use, not at load: a test program's wiring installs its
// hooks while the program's statics are still being made.
#pragma once

#include <type_traits>

namespace peer_table_detail {

// The calls put back and the calls in force.
template <class Calls> class TwoCopies {
    // Never torn down, so an object that reaches the table from its own
    // destructor at exit still finds it.
    static_assert(std::is_trivially_destructible<Calls>::value, "a table of calls holds function pointers only");

  public:
    explicit TwoCopies(const Calls &first) : kept_(first), live_(first) {}
    TwoCopies(const TwoCopies &) = delete;
    TwoCopies &operator=(const TwoCopies &) = delete;

    // The table in use. Change it only while none of its calls runs.
    Calls &live() { return live_; }
    void reset() { live_ = kept_; }

  protected:
    Calls kept_;
    Calls live_;
};

} // namespace peer_table_detail

// Test seams: the real functions, which reset() puts back.
template <class Seams> class SeamTable : public peer_table_detail::TwoCopies<Seams> {
  public:
    explicit SeamTable(const Seams &real) : peer_table_detail::TwoCopies<Seams>(real) {}
};

// The wiring's up-calls: "not there" answers until it installs the real
// ones here (then reset()).
template <class Hooks> class HookTable : public peer_table_detail::TwoCopies<Hooks> {
  public:
    explicit HookTable(const Hooks &absent) : peer_table_detail::TwoCopies<Hooks>(absent) {}
    // What reset() puts back, where the wiring installs.
    Hooks &installed() { return this->kept_; }
};
