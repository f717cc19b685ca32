// One SRT endpoint of the device: sends the device's own stream as MPEG-TS
// (caller, listener serving one player, rendezvous peer) or receives a
// transport stream and hands every frame to a callback (caller, listener
// taking one pusher, rendezvous peer). The SRT core service owns at most
// one instance per mode and calls every operation under that instance's
// lock; the instance's own threads do the socket work.
#pragma once

#include <atomic>
#include <cstdint>

#include "srtcore_types.h"
#include "ts/ts_muxer.h"

class SrtCore {
public:
    // Opens the socket of the mode at once (a caller's connect may take up
    // to its 4 s time-out); a failed open leaves the threads to retry.
    explicit SrtCore(const SrtCoreSettings &settings);
    // Stops the threads (sockets closed first, so waiting receives end) and
    // frees everything.
    ~SrtCore();
    SrtCore(const SrtCore &) = delete;
    SrtCore &operator=(const SrtCore &) = delete;

    // Starts the threads of the mode; once, after setFrameCallback for the
    // receiving modes.
    void start();
    void setFrameCallback(SrtCoreFrameCallback cb);
    int getMode() const;
    // Change the settings copy only; applyStreams hands them to the muxer.
    void setVideoCodec(int video_codec);
    void setAudioEnabled(int audio_enabled);
    void applyStreams();
    // Mode 3: 1 while a player is connected; every other mode: 1.
    int isPlayerConnected();
    // Sending modes: the frame goes through the muxer; -1 otherwise.
    int sendFrame(const TsMuxFrame &frame);

    // Read by the service's status getters from other threads.
    std::atomic<int> link_state{0};
    std::atomic<double> bandwidth{0.0};   // kbit/s, 1 kbit = 1024 bits
    std::atomic<int64_t> recv_pkt_num{0}; // frames handed to the callback
    // The service's frame feeder keeps its last timestamps here (90 kHz).
    int64_t last_video_pts = 100;
    int64_t audio_pts = 100;

private:
    struct Impl;
    Impl *impl_;
};
