// One table of hostile peers: each row starts a device, lets a hostile peer
// do its worst against one server, and, while the peer keeps at it, has a
// real player get its pictures from that server. Rows of each server are
// listed in a source of their own (hostile_<server>.cpp).
#pragma once

#include "kit.h"

#include "fixture.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace hostile {

struct Row {
    std::string name; // a test name: letters and digits
    e2e::Options options;
    // Starts the hostile peer on the running device; it keeps at it (its
    // connections held, its threads running) until the returned holder is
    // destroyed. Empty text in *why when it could be started.
    std::function<std::shared_ptr<void>(e2e::Device &, std::string *why)> attack;
    // The real player, run while the attack holds: "" when it got its
    // pictures, else what it missed.
    std::function<std::string(e2e::Device &)> play;
    // How much vidcore's peak resident memory (VmHWM) may grow from before
    // the attack to after the play, in MiB; 0: not checked.
    size_t max_growth_mib = 0;
};

std::vector<Row> hls_rows();
std::vector<Row> websocket_rows();
std::vector<Row> visca_rows();
std::vector<Row> ndi_rows();

// Rows print as their name in test listings.
inline void PrintTo(const Row &r, std::ostream *os) { *os << r.name; }

using e2e::peak_kib;

} // namespace hostile
