// The USB webcam output's inside, shared by the streaming side (uvcout.cpp)
// and the camera controls (uvcout_ctrl.cpp), and reachable by their tests.
#pragma once

#include "live.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <pthread.h>

#include <linux/usb/g_uvc.h>

struct RingBuf;

// The host's probe and commit control, UVC 1.0 layout (26 bytes, little
// endian on the wire and on this machine).
#pragma pack(push, 1)
struct UvcStreamingControl {
    uint16_t bmHint;
    uint8_t bFormatIndex;
    uint8_t bFrameIndex;
    uint32_t dwFrameInterval;
    uint16_t wKeyFrameRate;
    uint16_t wPFrameRate;
    uint16_t wCompQuality;
    uint16_t wCompWindowSize;
    uint16_t wDelay;
    uint32_t dwMaxVideoFrameSize;
    uint32_t dwMaxPayloadTransferSize;
};
#pragma pack(pop)
static_assert(sizeof(UvcStreamingControl) == 26, "UVC 1.0 streaming control");

constexpr int kUvcMaxBuffers = 32;
constexpr int kUvcNoCache = 9999999;
constexpr int kUvcStall = -51;
constexpr uint32_t kUvcRingBytes = 82944000;

// UVC request codes and selectors the output answers.
enum : uint8_t {
    UVC_SET_CUR_ = 0x01,
    UVC_GET_CUR_ = 0x81,
    UVC_GET_MIN_ = 0x82,
    UVC_GET_MAX_ = 0x83,
    UVC_GET_RES_ = 0x84,
    UVC_GET_LEN_ = 0x85,
    UVC_GET_INFO_ = 0x86,
    UVC_GET_DEF_ = 0x87,
};

struct UvcBuffer {
    void *start;
    size_t length;
};

struct UvcOut {
    int fd = -1;
    int buffer_count = 0;
    UvcBuffer buffers[kUvcMaxBuffers] = {};
    // The buffer dequeued for the next frame, -1 when none; it belongs to
    // the current buffer set and is forgotten with it.
    int held_buffer = -1;
    std::mutex buffer_mu;

    UvcStreamingControl probe = {};
    UvcStreamingControl commit = {};

    int interface_id = 0;
    int control_selector = 0;
    int entity_id = 0;

    int stream_width = 0;
    int stream_height = 0;
    uint32_t stream_pixfmt = 0;
    uint32_t stream_interval = 0;

    // Written by the event thread, cleared by the message thread.
    std::atomic<int> cached_pan{kUvcNoCache};
    std::atomic<int> cached_tilt{kUvcNoCache};

    int events_subscribed = 0;
    int error_code_len = 0;
    uint8_t request_error_code = 0;

    UvcMessageHandler handler;
    std::deque<Json> commands;
    std::mutex command_mu;

    // Read by the feed on the distributor's thread without the buffer mutex.
    std::atomic<int> running{0};
    // Feeds in progress; the stop waits for them before it frees the ring.
    std::atomic<int> feeders{0};
    RingBuf *ring = nullptr;
    std::atomic<int> streaming{0};
    int first_frame_sent = 0;

    pthread_t event_thr{};
    pthread_t buffer_thr{};
    pthread_t msg_thr{};
    bool event_thr_made = false;
    bool buffer_thr_made = false;
    bool msg_thr_made = false;

    // Frames longer than the mapped buffer, dropped.
    std::atomic<uint64_t> oversize_drops{0};
    // Frames handed to the device.
    std::atomic<uint64_t> frames_queued{0};
};

UvcOut &uvcout_instance();

// Shared by both halves: the command queue, and the handlers of the control
// interface (uvcout_ctrl.cpp) that the streaming side routes to.
void uvcout_queue_command(UvcOut &u, Json cmd);
void uvcout_event_setup_ctrl(UvcOut &u, const usb_ctrlrequest &ctrl, uvc_request_data &resp);
void uvcout_event_data_ctrl(UvcOut &u, const uvc_request_data &data);
int uvc_map_range(int in_min, int in_max, int in_mid, int out_min, int out_max, int out_mid, int value);
// Stalls the control request: the reply is the stall and `code` the request
// error code the host reads next.
inline void uvcout_stall(UvcOut &u, uvc_request_data &resp, uint8_t code) {
    resp.length = kUvcStall;
    u.request_error_code = code;
    u.error_code_len = 1;
}

// Stops the output without a Framework at hand (uvcout_exit's body).
int uvcout_stop();

// Where the camera controls read the PTZ attribute record (336 bytes);
// PTZControl_Get_Attr unless a test puts its own in.
using UvcAttrGetter = void (*)(void *buf);
void uvcout_set_attr_getter(UvcAttrGetter getter);
void uvcout_get_attr(void *buf);

// Waits of the output that tests shorten: the settle time around stream on
// and off (300 ms) and the slice the threads wait on the device (1 s), which
// bounds how long a stop takes.
void uvcout_set_timing(int settle_ms, int poll_ms);
