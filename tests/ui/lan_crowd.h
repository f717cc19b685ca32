// Hosts on the LAN that try to hold a program's /osd server, and vidcore's
// notification that must get through meanwhile. The hosts are addresses of
// a peer namespace (e2e::PeerNamespace) of the test program's private
// network namespace (NETNS): their traffic never leaves the machine, and
// their script ends by itself after the time it was given.
//
//     ui::LanCrowd crowd;
//     ASSERT_TRUE(crowd.start(9460, 10, 8, ui::LanCrowd::kTrickle, 60, &why)) << why;
//     EXPECT_EQ(ui::vidcore_post(9460, body), 200);
#pragma once

#include "child.h"
#include "netns.h"

#include <cstddef>
#include <string>

namespace ui {

// vidcore's notification as vidcore posts it: a fresh client on
// 127.0.0.1:port, 2 s to connect and 1 s for each read and write (vidcore's
// own numbers, scaled only in the builds that run slower than the device: a
// program slower than that loses the notification on the device too). The
// HTTP status, 0 when none came.
int vidcore_post(int port, const std::string &body);

// `count` of vidcore's notifications (vidcore_post), one every `every_ms`:
// how many were answered 200.
int vidcore_posts_answered(int port, const std::string &body, int count, int every_ms);

// The descriptors this process has open.
size_t open_descriptors();

// What a program's /osd server (on `port`, in this process) must stand, as
// the test of each program checks it:
// - crowds that trickle their request heads and make again what the server
//   closes, from one address (16 connections) and from ten (8 each): while
//   each holds, 10 of vidcore's notifications `body`, 0.3 s apart,
//   are all answered, and the server lets the crowd go;
// - 500 silent connections from one address: the server closes them all,
//   so its descriptors are back where they were while the crowd still
//   holds its ends, and the notifications are answered meanwhile.
// Fails the running test where it does not.
void expect_crowds_stood(int port, const std::string &body);

class LanCrowd {
  public:
    enum Kind {
        // Each connection sends a request head a byte every half second
        // and never ends it; one the server closes is made again.
        kTrickle,
        // Each connection sends nothing and is held; one the server closes
        // stays closed.
        kSilent,
    };

    LanCrowd() = default;
    ~LanCrowd(); // the script is ended, its connections with it
    LanCrowd(const LanCrowd &) = delete;
    LanCrowd &operator=(const LanCrowd &) = delete;

    // `hosts` addresses (10.99.0.1, 10.99.0.2, ...) with `per_host`
    // connections each to the test's `port`, for at most `seconds`. True
    // once every connection was opened; false, with the reason in *why,
    // when the crowd could not be made.
    bool start(int port, int hosts, int per_host, Kind kind, int seconds, std::string *why);
    // Waits until the server has closed at least `count` of the crowd's
    // connections (re-opened ones counted again); false when the (scaled)
    // time ran out first.
    bool wait_closed(size_t count, int timeout_ms);
    // How many the server has closed so far, as last read.
    size_t closed() const { return closed_; }

  private:
    e2e::PeerNamespace peer_;
    e2e::Child script_;
    size_t closed_ = 0;
};

} // namespace ui
