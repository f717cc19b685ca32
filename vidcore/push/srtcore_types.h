// The records the SRT core engine, its sockets, its receive path and the SRT
// core service pass between them. They only hold values, so nothing here
// needs the SRT library itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// What an SrtCore instance does. Any other value makes an instance that opens
// nothing and starts nothing.
enum SrtCoreMode {
    SRT_MODE_CALLER_Pull = 1,       // receives for the player
    SRT_MODE_CALLER_Push = 2,       // sends the device stream
    SRT_MODE_LISTENER_Server = 3,   // serves the device stream to one player
    SRT_MODE_LISTENER_Decoder = 4,  // receives from one pusher for the player
    SRT_MODE_RENDEZVOUS_Send = 5,   // sends the device stream
    SRT_MODE_RENDEZVOUS_Recv = 6,   // receives for the player
};

struct SrtCoreFrame;

// The settings an SrtCore and its socket object are configured from. A plain
// value record: it is copied into the engine and again into the socket.
struct SrtCoreSettings {
    int socket = -1;
    int mode = 0;
    std::string hostname;
    int port = -1;
    std::string streamId;
    std::string passphrase;
    int pbkeylen = 32;
    // Kept for layout compatibility with the stored settings; nothing reads them.
    int reserved_int0 = 0;
    std::string reserved_str0;
    std::string reserved_str1;
    int audio_enabled = 0;   // 1: the sending muxer carries an AAC track
    int video_codec = 0;     // 2 H.264, 3 H.265, anything else: no video
    int64_t maxbw = 1000000000;
    int mss = 1500;
    uint8_t tsbpdmode = 1;
    int reserved_int1 = 0;
    int peer_latency_ms = 0;
    int rcv_latency_ms = 0;
    uint8_t tlpktdrop = 0;
    int conn_timeout_ms = 4000;
    int peer_idle_timeout_ms = 10000;
    int sndbuf = 2000000;
    int rcvbuf = 2000000;
    int payload_size = 1316;
    // Copied along with the record; the engine never invokes them.
    std::function<void(const SrtCoreFrame &)> reserved_cb0;
    std::function<void(int)> reserved_cb1;
};

// frame_type values of SrtCoreFrame.
enum SrtCoreFrameType {
    SRTCORE_FRAME_H264_KEY = 0,
    SRTCORE_FRAME_H264 = 1,
    SRTCORE_FRAME_H265_KEY = 2,
    SRTCORE_FRAME_H265 = 3,
    SRTCORE_FRAME_AAC = 4,
    SRTCORE_FRAME_H264_SEI = 5,
};

// One received frame. data is borrowed and valid during the callback only;
// every field not meaningful for the frame type is 0.
struct SrtCoreFrame {
    int32_t frame_type = 0;
    const uint8_t *data = nullptr;
    int32_t size = 0;
    int32_t channels = 0;
    int32_t sample_rate = 0;
    int32_t profile = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t fps = 0;
    int64_t pts = 0;
};

// Installed by the SRT core service on a receiving SrtCore; called for every
// completed frame.
using SrtCoreFrameCallback = std::function<void(const SrtCoreFrame &)>;

// What the SRT core service reports of an instance.
struct SrtCoreStatus {
    int status = 0;          // 0 idle, 1 streaming, 2 no instance, 3 open failed, 5 lost, 6 ready
    double bandwidth = 0.0;  // kbit/s (1 kbit = 1024 bits)
    int64_t recv_pkt_num = 0;
};
