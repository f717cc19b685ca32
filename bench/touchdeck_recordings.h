// Short recordings on a device's inserted card, made through its API, for
// the touchdeck benchmarks' file lists.
#pragma once

#include "fixture.h"

#include <chrono>
#include <string>
#include <thread>

namespace bench {

// True once the device lists the SD card's task as present (within 30 s).
inline bool card_up(e2e::Device &dev) {
    for (int i = 0; i < 300; ++i) {
        const e2e::Json r = dev.api("/storage?option=getinfo", R"({"group":"storage_status"})").json();
        if (r.contains("data") && r["data"].is_array())
            for (const e2e::Json &e : r["data"])
                if (e.value("index", -1) == 0 && e.value("status", 0) != 0)
                    return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// `count` recordings of the SD card's task, each start and stop past the
// task's 3 s guard; the number made.
inline int make_recordings(e2e::Device &dev, int count) {
    auto enable = [&](int value) {
        for (int tries = 0; tries < 20; ++tries) {
            const e2e::Json r =
                dev.api("/record?option=setinfo",
                        e2e::Json{{"group", "record"},
                                  {"opt", "set_task_enable"},
                                  {"data", {{"index", "sdcard_0"}, {"enable", value}, {"record_work_mode", 1}}}}
                            .dump())
                    .json();
            std::this_thread::sleep_for(std::chrono::milliseconds(3100));
            if (r.value("status", std::string()) == "00000")
                return true;
        }
        return false;
    };
    int made = 0;
    for (int i = 0; i < count; ++i)
        if (enable(1) && enable(0))
            ++made;
    return made;
}

} // namespace bench
