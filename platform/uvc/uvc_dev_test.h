// What only tests may see of the gadget model behind uvc_dev.h.
#pragma once

#include <cstdint>

struct UvcModelStats {
    uint64_t unsolicited_responses = 0; // UVCIOC_SEND_RESPONSE with no request pending (or before its setup was dequeued)
    uint64_t frames_sent = 0;           // buffers sent to the host as frames
    uint64_t empty_completed = 0;       // buffers with bytesused 0, completed without a frame
    bool host_connected = false;
    bool streaming = false;             // between VIDIOC_STREAMON and VIDIOC_STREAMOFF
    uint32_t buffers = 0;               // buffers of the last VIDIOC_REQBUFS
};

// The figures of the node at a device path ("/dev/video4"); -1 ENOENT when
// it was never opened.
int uvc_model_stats(const char *path, UvcModelStats *out);
