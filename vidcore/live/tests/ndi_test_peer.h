// What the NDI receive tests share: the private network they search in,
// one short clip per program, and an ndi-peer sender started as a child
// process that logs every metadata element and tally change it receives.
#pragma once

#include "child.h"
#include "kit.h"
#include "ndi_test_net.h"
#include "time_scale.h"

#include "live.h"
#include "ndi_lib.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ndi_test {

// A scratch folder for this program, removed at exit.
inline const std::string &scratch_dir() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/ndirecvXXXXXX";
        std::string d = mkdtemp(tmpl);
        static struct Cleanup {
            std::string dir;
            ~Cleanup() {
                std::error_code ec;
                std::filesystem::remove_all(dir, ec);
            }
        } cleanup{d};
        return d;
    }();
    return dir;
}

// 320x240 at 25 fps with a 48 kHz tone: two seconds of H.264 and AAC in
// MPEG-TS, made once per program.
inline const std::string &clip() {
    static const std::string path = [] {
        std::string p = scratch_dir() + "/clip.ts", out;
        int rc = e2e::run_program({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
                                   "sine=frequency=440:sample_rate=48000", "-t", "2", "-c:v", "libx264", "-preset",
                                   "ultrafast", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", "-f",
                                   "mpegts", p},
                                  &out);
        if (rc != 0) {
            ADD_FAILURE() << "ffmpeg could not make the clip: " << out;
            return std::string();
        }
        return p;
    }();
    return path;
}

inline bool wait_for(const std::function<bool()> &cond, int timeout_ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(e2e::scaled_ms(timeout_ms));
    while (!cond()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// One ndi-peer sender.
class Peer {
  public:
    ~Peer() { stop(); }

    bool start(const std::string &name, const std::vector<std::string> &extra = {}) {
        name_ = name;
        log_ = scratch_dir() + "/" + name + ".log";
        unlink(log_.c_str());
        std::vector<std::string> argv = {NDI_PEER_BIN, "send", name, "--clip", clip(), "--log", log_};
        argv.insert(argv.end(), extra.begin(), extra.end());
        e2e::ChildOptions opt;
        opt.merge_stderr = true;
        if (!child_.start(argv, opt))
            return false;
        // The sender exists (and announces itself) once it says so; a
        // program that ends or hangs before that is reported as it is.
        std::smatch m;
        static const std::regex ready("(^|\n)ready\n");
        const bool up = child_.read_until(ready, &m, e2e::scaled_ms(10000));
        if (!up)
            ADD_FAILURE() << "ndi-peer " << name << " did not say it was ready (exit status " << child_.wait(0)
                          << ", -2 while it runs); its output: " << child_.text();
        child_.stop_reading();
        return up;
    }
    void stop() {
        if (child_.pid() > 0)
            child_.stop();
    }
    void kill_now() {
        if (child_.pid() > 0)
            child_.stop(9);
    }
    const std::string &name() const { return name_; }
    std::string log() const { return e2e::slurp(log_); }
    // Waits until the log holds text; false after timeout_ms.
    bool wait_log(const std::string &text, int timeout_ms = 3000) const {
        return wait_for([&] { return log().find(text) != std::string::npos; }, timeout_ms);
    }

  private:
    e2e::Child child_;
    std::string name_;
    std::string log_;
};

// The settings the stream-play start hands over: receive in "Public".
inline Json receive_settings() {
    return Json::parse(R"({"ndi": {"machinename": "", "groups": {"send": "Public", "recv": "Public"}},
                           "decoder_ndi": {"groups": "Public", "discovery_enable": 0}})");
}

// Searches until the named source is listed (or, with listed false, no
// longer listed); false when that did not happen within timeout_ms.
inline bool find_until(const std::string &name, bool listed = true, int timeout_ms = 8000) {
    auto list = std::make_unique<NdiSourceList>();
    return wait_for(
        [&] {
            if (ndi_pull_find() != 0)
                return false;
            ndi_pull_get_source_list(list.get());
            bool seen = false;
            for (int i = 0; i < list->count; i++)
                seen = seen || name == list->entries[i].name;
            return seen == listed;
        },
        timeout_ms);
}

// A video frame captured from the slot's receiver within timeout_ms.
inline bool capture_video(int slot, int timeout_ms = 3000) {
    auto recv = static_cast<NDIlib_recv_instance_t>(ndi_pull_get_recv(slot));
    if (!recv)
        return false;
    return wait_for(
        [&] {
            NDIlib_video_frame_v2_t v{};
            if (NDIlib_recv_capture_v3(recv, &v, nullptr, nullptr, 100) != NDIlib_frame_type_video)
                return false;
            NDIlib_recv_free_video_v2(recv, &v);
            return true;
        },
        timeout_ms);
}

} // namespace ndi_test
