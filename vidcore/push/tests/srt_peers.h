// What the SRT engine's tests and its benchmark share: the frames of a short
// clip in the form the service hands them to SrtCore::sendFrame, a feeder
// thread that plays them in a loop at their own pace, and a small libsrt
// reader for what the device sends.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ports.h"
#include "srtcore.h"

// Settings of a test instance: H.264 + AAC, 120 ms latencies.
SrtCoreSettings srt_test_settings(int mode, int port, const std::string &sid = "", const std::string &pass = "",
                                  const std::string &host = "127.0.0.1");

// One instance as the service holds it: the pointer and its lock; started
// at once (with the frame callback, if any).
struct Instance {
    std::mutex lock;
    std::unique_ptr<SrtCore> core;
    explicit Instance(const SrtCoreSettings &s, SrtCoreFrameCallback cb = nullptr) : core(new SrtCore(s)) {
        if (cb)
            core->setFrameCallback(std::move(cb));
        core->start();
    }
    ~Instance() { destroy(); }
    void destroy() {
        std::lock_guard<std::mutex> lk(lock);
        core.reset();
    }
    int state() { return core->link_state.load(); }
};

struct ClipFrame {
    std::vector<uint8_t> data;
    int64_t pts; // 90 kHz
    int key;
    int codec;   // TS_CODEC_*
};

// The access units and audio PES of an H.264 + AAC transport stream, in
// stream order, as TsMuxFrame material. Empty when the file cannot be read.
std::vector<ClipFrame> clip_frames(const std::string &ts_file);
// Duration of the frames in 90 kHz units (last pts - first pts + one frame).
int64_t clip_span(const std::vector<ClipFrame> &frames);

// Plays the frames in a loop through (*core)->sendFrame, each pass shifted
// by the clip's span, paced by their timestamps (realtime) or as fast as the
// engine takes them. Every call holds `lock`, as the service's lock would,
// and skips a core that has been destroyed meanwhile.
class Feeder {
  public:
    Feeder(std::unique_ptr<SrtCore> *core, std::mutex *lock, const std::vector<ClipFrame> &frames,
           bool realtime = true);
    ~Feeder();
    void stop();
    int64_t frames_sent() const { return sent_.load(); }

  private:
    std::atomic<bool> run_{true};
    std::atomic<int64_t> sent_{0};
    std::thread thr_;
};

// Takes one reference on the SRT library for the whole test program, so
// that the last SrtCore going away does not close the tests' own sockets.
void srt_hold_library();

// A libsrt caller that reads what a device's listener or caller sends.
class SrtReader {
  public:
    ~SrtReader();
    // streamid and passphrase go in when not empty; true when connected.
    bool connect(int port, const std::string &streamid, const std::string &passphrase, int timeout_ms = 3000);
    // One message, waiting up to timeout_ms: its size, 0 on time-out, -1 on
    // a broken connection.
    int read(std::vector<uint8_t> *msg, int timeout_ms);
    int reject_reason() const { return reject_; }
    void close();

  private:
    bool connect_once(int port, const std::string &streamid, const std::string &passphrase, int timeout_ms);

    int sock_ = -1;
    int reject_ = 0;
};

using e2e::udp_port_bound;

// Waits until pred() holds, polling every 20 ms, up to timeout_ms (scaled
// for slow builds). The result of the last pred().
bool wait_until_ms(const std::function<bool()> &pred, int timeout_ms);
