// Running an operation while the board's manual clock moves: the operation
// runs on a thread of its own and board time steps on whenever a thread
// sleeps on it, until the operation returns (the manual clock wakes a sleep
// only when it is moved). Board time moves only while the operation sleeps,
// so what it writes between two sleeps carries the time it really slept.
#pragma once

#include "board_sim.h"

#include <atomic>
#include <functional>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <utility>

namespace test_support {

struct BoardTimeSteps {
    int step_ms = 1;
    // After each step, the woken thread gets this long to run before the
    // sleepers are counted again (0: none). A woken sleeper may still count
    // as one until it runs, so without it board time can run a little ahead
    // of the wait.
    int settle_us = 0;
    // Board time steps only while this holds (none: until the operation
    // returns). An operation that starts a thread of its own ends its
    // sleeps first: that thread's sleeps are then the caller's to step,
    // where a busy machine could otherwise move them on by seconds before
    // the operation is seen to have returned.
    std::function<bool()> step_while = nullptr;
};

// fn's result (nothing for a void fn).
template <typename Fn> auto run_on_board_time(Fn &&fn, BoardTimeSteps steps = {}) {
    using Result = std::invoke_result_t<Fn &>;
    std::atomic<bool> done{false};
    auto drive = [&] {
        while (!done) {
            if (board_sim_clock_sleepers() > 0 && (!steps.step_while || steps.step_while())) {
                board_sim_clock_advance_ms(steps.step_ms);
                if (steps.settle_us > 0)
                    usleep(useconds_t(steps.settle_us));
            } else {
                std::this_thread::yield();
            }
        }
    };
    if constexpr (std::is_void_v<Result>) {
        std::thread t([&] {
            fn();
            done = true;
        });
        drive();
        t.join();
    } else {
        Result result{};
        std::thread t([&] {
            result = fn();
            done = true;
        });
        drive();
        t.join();
        return result;
    }
}

} // namespace test_support
