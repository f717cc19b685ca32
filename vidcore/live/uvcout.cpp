// The USB webcam output: the user-space side of the UVC gadget. It answers
// the host's probe and commit on the streaming interface, asks the media
// pipeline for the committed codec, size and rate, and copies the main
// stream's frames into the gadget's output buffers. The distributor only
// copies frames into a ring; the buffer thread feeds the device, so a slow
// host never holds up the other outputs.
#include "uvcout.h"

#include "global_params.h"
#include "log.h"
#include "product_config.h"
#include "ringbuf.h"
#include "uvc_dev.h"

#include "../board/board.h"
#include "../media/media.h"
#include "../ptz/ptz.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// Intervals are in units of 100 ns, so 333333 stands for 30 frames a second. Only the first
// interval_count entries count; the rest of the array is zero and is not compared with what the
// host asks for.
struct UvcFrameDesc {
    int width;
    int height;
    int interval_count;
    uint32_t intervals[5];
    // Has to be one of the listed intervals, because correct_control falls back to it without
    // checking it against the list.
    uint32_t default_interval;
};

// The host names formats and frames by indexes that count from 1, as default_frame does, so every
// lookup subtracts one: format 2 with frame 3 is kFormats[1].frames[2], H.264 at 3840x2160.
struct UvcFormatDesc {
    uint32_t fourcc;
    // Rows of frames past this count are zero. MJPEG has two sizes and H.264 three, so frame index
    // 3 is valid for H.264 only.
    int frame_count;
    int default_frame; // counted from 1
    UvcFrameDesc frames[3];
};

// Must agree with the descriptors the USB device-role start script gives
// the gadget.
const UvcFormatDesc kFormats[2] = {
    {V4L2_PIX_FMT_MJPEG,
     2,
     1,
     {{1280, 720, 4, {166666, 200000, 333333, 400000}, 333333},
      {1920, 1080, 5, {166666, 200000, 333333, 400000, 416666}, 333333},
      {}}},
    {V4L2_PIX_FMT_H264,
     3,
     1,
     {{1280, 720, 4, {166666, 200000, 333333, 400000}, 333333},
      {1920, 1080, 5, {166666, 200000, 333333, 400000, 416666}, 333333},
      {3840, 2160, 3, {333333, 400000, 416666}, 333333}}},
};

// Each ring record begins with a raw copy of the packet struct, then the payload bytes. The reader
// uses the type, size and lengths of that copy; its data pointers belong to the feeding call and
// must not be followed later.
constexpr uint32_t kUvcRecordHead = sizeof(es_data_packet);
// Only what is asked for. The driver may grant another number, and the granted one is what
// buffer_count keeps.
constexpr int kRequestBuffers = 4;

// V4L2 delivers only the events subscribed to, so a new case in handle_event needs its type here
// as well. The same list serves for unsubscribing.
const uint32_t kEventTypes[6] = {UVC_EVENT_CONNECT, UVC_EVENT_DISCONNECT, UVC_EVENT_STREAMON,
                                 UVC_EVENT_STREAMOFF, UVC_EVENT_SETUP, UVC_EVENT_DATA};

// Never null: uvcout_set_attr_getter puts the default back when it is given a null pointer, so
// uvcout_get_attr calls it without a check.
std::atomic<UvcAttrGetter> g_attr_getter{PTZControl_Get_Attr};
// Pause between mapping or releasing the buffers and switching the device stream. In a host event
// it runs on the event thread, which handles no other event meanwhile.
std::atomic<int> g_settle_ms{300};
// Longest wait of one select in the event and buffer threads, and so about how long uvcout_destroy
// may wait for them to notice that running was cleared.
std::atomic<int> g_poll_ms{1000};
// Serialises uvcout_init and uvcout_exit: the system start-up and the
// /system handler may call them from different threads.
std::mutex g_life_mu;

void sleep_ms(int ms) {
    usleep(static_cast<useconds_t>(ms) * 1000);
}

// Ten million divided by the interval, as a lookup: 166666 gives 60 and 416666 gives 24. The
// default covers 333333, the one table interval without a case of its own, and turns any unlisted
// value into 30 as well.
int frame_rate_of(uint32_t interval) {
    switch (interval) {
    case 166666:
        return 60;
    case 200000:
        return 50;
    case 400000:
        return 25;
    case 416666:
        return 24;
    default:
        return 30;
    }
}

// The first row of the table: MJPEG, 1280x720, 333333. It is both the state before the host has
// probed and the answer to GET_DEF.
UvcStreamingControl default_control() {
    UvcStreamingControl c = {};
    const UvcFormatDesc &f = kFormats[0];
    const UvcFrameDesc &fr = f.frames[f.default_frame - 1];
    c.bmHint = 1;
    c.bFormatIndex = 1;
    c.bFrameIndex = static_cast<uint8_t>(f.default_frame);
    c.dwFrameInterval = fr.default_interval;
    // One byte per pixel, so 1280x720 gives 921600. Once committed, this value is passed to the
    // driver as sizeimage.
    c.dwMaxVideoFrameSize = static_cast<uint32_t>(fr.width * fr.height);
    return c;
}

void print_control(const UvcStreamingControl &c) {
    printf("bmHint: %u\nbFormatIndex: %u\nbFrameIndex: %u\ndwFrameInterval: %u\nwKeyFrameRate: %u\n"
           "wPFrameRate: %u\nwCompQuality: %u\nwCompWindowSize: %u\nwDelay: %u\ndwMaxVideoFrameSize: %u\n"
           "dwMaxPayloadTransferSize: %u\n",
           c.bmHint, c.bFormatIndex, c.bFrameIndex, c.dwFrameInterval, c.wKeyFrameRate, c.wPFrameRate,
           c.wCompQuality, c.wCompWindowSize, c.wDelay, c.dwMaxVideoFrameSize, c.dwMaxPayloadTransferSize);
}

// The corrections a probe gets, so that what the host reads back (and what
// a commit indexes the table with) lies inside the format table.
void correct_control(UvcStreamingControl &c) {
    // Only a log line. The two indexes are corrected separately below, so format 2 with frame 9
    // becomes format 2 with frame 1.
    if (c.bFormatIndex > 2 || c.bFrameIndex > 3)
        LOGW("unsupport format index[%d] frame index[%d],                     use default format index[1] frame "
             "index[1]\n",
             c.bFormatIndex, c.bFrameIndex);
    // Must come before the table is indexed: a format index of 0 would otherwise read the row
    // before the first.
    if (c.bFormatIndex < 1 || c.bFormatIndex > 2) {
        LOGW("unsupport format index[%d]                    use default format index\n", c.bFormatIndex);
        c.bFormatIndex = 1;
    }
    const UvcFormatDesc &f = kFormats[c.bFormatIndex - 1];
    // The limit is that of the format already settled above: frame 3 stays for H.264 but becomes
    // frame 1 for MJPEG.
    if (c.bFrameIndex < 1 || c.bFrameIndex > f.frame_count) {
        LOGW("unsupport frame index[%d]                    use default frame index\n", c.bFrameIndex);
        c.bFrameIndex = static_cast<uint8_t>(f.default_frame);
    }
    const UvcFrameDesc &fr = f.frames[c.bFrameIndex - 1];
    bool known = false;
    // Compared with the corrected frame's own list. 166666 is accepted at 1920x1080, but at
    // 3840x2160 it is not listed and becomes 333333.
    for (int i = 0; i < fr.interval_count; ++i)
        known = known || fr.intervals[i] == c.dwFrameInterval;
    if (c.dwFrameInterval == 0 || !known) {
        LOGW("unsupport frame interval[%d],use default frame interval\n", static_cast<int>(c.dwFrameInterval));
        c.dwFrameInterval = fr.default_interval;
    }
    // Only zero is replaced; any other size the host names is kept and reaches the driver at
    // commit.
    if (c.dwMaxVideoFrameSize == 0) {
        LOGW("unsupport dwMaxVideoFrameSize[%d],use default dwMaxVideoFrameSize\n",
             static_cast<int>(c.dwMaxVideoFrameSize));
        c.dwMaxVideoFrameSize = static_cast<uint32_t>(fr.width * fr.height);
    }
    // Set whatever the host sent, so these two fields always read back as 1 and 0 after a
    // correction.
    c.bmHint = 1;
    c.wDelay = 0;
}

// Checks just the two indexes that pick a table row, the format first because the frame limit is
// looked up with it. The interval is not looked at, so a commit that passes here keeps the
// interval it came with.
bool in_table(const UvcStreamingControl &c) {
    return c.bFormatIndex >= 1 && c.bFormatIndex <= 2 && c.bFrameIndex >= 1 &&
           c.bFrameIndex <= kFormats[c.bFormatIndex - 1].frame_count;
}

int open_uvc_device(UvcOut &u) {
    char path[32];
    snprintf(path, sizeof path, "/dev/video%d", 4);
    // Non-blocking matters twice: event_process tries for a second event that may not be there
    // yet, and videobuffer_process dequeues while holding buffer_mu, where a blocking call would
    // also hold up the event thread.
    int fd = uvc_dev_open(path, O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        LOGE("open video device failed: device[%s] %s\n", path, strerror(errno));
        return -1;
    }
    v4l2_capability cap = {};
    if (uvc_dev_ioctl(fd, VIDIOC_QUERYCAP, &cap) < 0) {
        // Kept before anything else runs, since later calls may change errno.
        int err = errno;
        LOGE("unable to query device: %s (%d)\n", strerror(err), err);
        uvc_dev_close(fd);
        return -1;
    }
    printf("device is %s on bus %s\n", reinterpret_cast<const char *>(cap.card),
           reinterpret_cast<const char *>(cap.bus_info));
    u.fd = fd;
    return 0;
}

void subscribe_events(UvcOut &u, bool on) {
    for (uint32_t type : kEventTypes) {
        v4l2_event_subscription sub = {};
        sub.type = type;
        uvc_dev_ioctl(u.fd, on ? VIDIOC_SUBSCRIBE_EVENT : VIDIOC_UNSUBSCRIBE_EVENT, &sub);
    }
    // uvcout_start reads this to avoid subscribing twice, and uvcout_destroy to know whether there
    // is anything to undo.
    u.events_subscribed = on ? 1 : 0;
}

// Writes the activity block as an array of words so that the ACT_UVC_OUTPUT index selects the
// field. That word carries 1 on connect and 0 on disconnect, and all the others are -1.
void set_uvc_activity(int value) {
    GlobalParams img;
    memset(&img, 0, sizeof img);
    int32_t words[ACT_WORD_COUNT];
    for (int32_t &w : words)
        w = -1;
    words[ACT_UVC_OUTPUT] = value;
    memcpy(&img.activity, words, sizeof words);
    global_params_set(&img, GP_ACTIVITY);
}

// Maps and queues up to `count` buffers, or with 0 unmaps them all. Held
// under the buffer mutex so no frame is being copied meanwhile.
void videobuffer_req_release(UvcOut &u, int count) {
    std::lock_guard<std::mutex> lk(u.buffer_mu);
    if (count == 0) {
        for (int i = 0; i < u.buffer_count; ++i)
            if (u.buffers[i].start)
                uvc_dev_munmap(u.buffers[i].start, u.buffers[i].length);
        memset(u.buffers, 0, sizeof u.buffers);
        // The held index names a mapping that has just gone. videobuffer_process uses a
        // non-negative index without checking it again, so it has to be forgotten together with
        // the table.
        u.held_buffer = -1;
        // Frames of the stream that ended must not open the next one.
        ringbuf_reset(u.ring);
        u.buffer_count = 0;
        return;
    }
    // Already mapped: a further request changes nothing until a call with 0 has released the
    // buffers.
    if (u.buffer_count > 0)
        return;
    v4l2_requestbuffers rb = {};
    rb.count = static_cast<uint32_t>(count);
    rb.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    rb.memory = V4L2_MEMORY_MMAP;
    // On failure buffer_count stays 0, and videobuffer_process then turns down every index it
    // dequeues.
    if (uvc_dev_ioctl(u.fd, VIDIOC_REQBUFS, &rb) < 0) {
        LOGE("VIDIOC_REQBUFS failed!!\n");
        return;
    }
    // The table holds 32; a driver granting more keeps the rest unused.
    int granted = static_cast<int>(rb.count) > kUvcMaxBuffers ? kUvcMaxBuffers : static_cast<int>(rb.count);
    // A buffer that cannot be queried or mapped keeps a null start but is still counted, so
    // indexes go on matching the driver's. Both the release and videobuffer_process test start for
    // that reason.
    for (int i = 0; i < granted; ++i) {
        v4l2_buffer b = {};
        b.index = static_cast<uint32_t>(i);
        b.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        b.memory = V4L2_MEMORY_MMAP;
        if (uvc_dev_ioctl(u.fd, VIDIOC_QUERYBUF, &b) < 0) {
            LOGE("VIDIOC_QUERYBUF failed!!\n");
            continue;
        }
        void *p = uvc_dev_mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, u.fd, b.m.offset);
        if (p == MAP_FAILED) {
            LOGE("mmap failed!! %s (%d).\n", strerror(errno), errno);
            continue;
        }
        u.buffers[i].start = p;
        u.buffers[i].length = b.length;
        // Every mapped buffer is first handed to the driver; videobuffer_process gets them back
        // one at a time by dequeueing.
        b.bytesused = 0;
        if (uvc_dev_ioctl(u.fd, VIDIOC_QBUF, &b) < 0)
            LOGE("Unable to queue buffer: %s (%d).\n", strerror(errno), errno);
    }
    u.buffer_count = granted;
    printf("request [%d] buffers success\n", granted);
}

// Does nothing and returns 0 when the stream is already in the wanted state, so a disconnect after
// a STREAMOFF costs nothing. A refused STREAMON returns the negative errno and leaves streaming at
// 0.
int uvcout_stream_switch(UvcOut &u, int on) {
    int type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    if (on) {
        if (u.streaming.load())
            return 0;
        videobuffer_req_release(u, kRequestBuffers);
        sleep_ms(g_settle_ms.load());
        if (uvc_dev_ioctl(u.fd, VIDIOC_STREAMON, &type) < 0)
            return -errno;
        LOGD("begin to streaming\n");
        {
            std::lock_guard<std::mutex> lk(u.buffer_mu);
            // Makes an H.264 stream wait for a key frame again. The buffer thread reads and sets
            // this flag too, hence the lock.
            u.first_frame_sent = 0;
        }
        // Raised last. The feed and the buffer thread both test it, so no frame enters the ring
        // and no buffer is filled before the device is streaming.
        u.streaming = 1;
        return 0;
    }
    if (u.streaming.load() != 1)
        return 0;
    // Cleared before the buffers go, so that no new copy is started. One already under way holds
    // buffer_mu, and the release below waits for it.
    u.streaming = 0;
    videobuffer_req_release(u, 0);
    sleep_ms(g_settle_ms.load());
    if (uvc_dev_ioctl(u.fd, VIDIOC_STREAMOFF, &type) == 0) {
        std::lock_guard<std::mutex> lk(u.buffer_mu);
        u.first_frame_sent = 0;
        LOGD("stop to streaming\n");
    }
    return 0;
}

// Only queues the request; the message thread runs the handler, so a slow pipeline does not keep
// the event thread from answering the host. Camera products get one uvcout_video_config command,
// the others a venc entry for stream 0.
void uvcout_send_video_config(UvcOut &u) {
    int f = frame_rate_of(u.stream_interval);
    // The codec number the commands use: 2 for MJPEG and 0 otherwise, H.264 being the only other
    // format in the table.
    int c = u.stream_pixfmt == V4L2_PIX_FMT_MJPEG ? 2 : 0;
    GlobalParams gp;
    global_params_get(&gp);
    Json cmd = Json::object();
    cmd["target"] = {{"path", "video"}, {"group", "setinfo"}};
    if (is_camera_product(gp.product_id)) {
        cmd["group"] = "uvcout_video_config";
        cmd["opt"] = "compressed_codec_setup";
        Json data = Json::object();
        data["codec"] = c;
        data["width"] = u.stream_width;
        data["height"] = u.stream_height;
        data["framerate"] = f;
        cmd["data"] = data;
    } else {
        cmd["group"] = "venc";
        Json e = Json::object();
        e["stream_id"] = 0;
        e["codec"] = {{"selected_id", c}};
        e["rotate"] = {{"selected_id", 0}};
        e["width"] = u.stream_width;
        e["height"] = u.stream_height;
        e["framerate"] = f;
        // Twice the frame rate: 60 at 30 frames a second, 48 at 24.
        e["keyinterval"] = 2 * f;
        cmd["venc"] = Json::array({e});
    }
    uvcout_queue_command(u, std::move(cmd));
}

// Answers the setup stage of a probe or commit request. The response starts at the full size of
// the control; GET_LEN and GET_INFO cut it to one byte, and what a selector does not support goes
// to uvcout_stall.
void uvcout_event_setup_streaming(UvcOut &u, const usb_ctrlrequest &ctrl, uvc_request_data &resp) {
    int cs = u.control_selector;
    if (cs != UVC_VS_PROBE_CONTROL && cs != UVC_VS_COMMIT_CONTROL) {
        LOGW("cs %hu not support! \n", static_cast<unsigned short>(cs));
        uvcout_stall(u, resp, 6);
        return;
    }
    bool probe = cs == UVC_VS_PROBE_CONTROL;
    resp.length = sizeof(UvcStreamingControl);
    u.request_error_code = 0;
    u.error_code_len = 1;
    switch (ctrl.bRequest) {
    // Nothing is stored yet: the setup only announces the transfer. The values come with the data
    // event, where control_selector tells a probe from a commit.
    case UVC_SET_CUR_:
        u.control_selector = cs;
        if (!probe)
            sleep_ms(2);
        break;
    // For a probe this is the corrected copy, which is how the host learns what its request was
    // turned into.
    case UVC_GET_CUR_:
        memcpy(resp.data, probe ? &u.probe : &u.commit, sizeof(UvcStreamingControl));
        break;
    // Both return the current probe, so the host sees no range to choose from. A commit has no
    // such answer.
    case UVC_GET_MIN_:
    case UVC_GET_MAX_:
        if (probe)
            memcpy(resp.data, &u.probe, sizeof(UvcStreamingControl));
        else
            uvcout_stall(u, resp, 6);
        break;
    case UVC_GET_RES_:
        if (probe)
            memset(resp.data, 0, sizeof(UvcStreamingControl));
        else
            uvcout_stall(u, resp, 6);
        break;
    case UVC_GET_LEN_:
        resp.length = 1;
        resp.data[0] = sizeof(UvcStreamingControl);
        break;
    case UVC_GET_INFO_:
        resp.length = 1;
        resp.data[0] = 3;
        break;
    case UVC_GET_DEF_:
        if (probe) {
            // Built afresh, so the answer does not depend on what the host has probed so far.
            UvcStreamingControl d = default_control();
            memcpy(resp.data, &d, sizeof d);
        } else {
            uvcout_stall(u, resp, 6);
        }
        break;
    default:
        uvcout_stall(u, resp, 6);
        break;
    }
}

// Returning without touching resp leaves the kUvcStall length that handle_event put there, and
// that is what goes out for standard, vendor and other requests not handled here.
void uvcout_event_setup(UvcOut &u, const usb_ctrlrequest &ctrl, uvc_request_data &resp) {
    uint8_t type = ctrl.bRequestType & USB_TYPE_MASK;
    if (type == USB_TYPE_STANDARD || type == USB_TYPE_VENDOR) {
        printf("do not care\n");
        return;
    }
    if (type != USB_TYPE_CLASS || (ctrl.bRequestType & USB_RECIP_MASK) != USB_RECIP_INTERFACE)
        return;
    // An index of 0x0201 means interface 1 and entity 2, and a value of 0x0100 means selector 1.
    // All three are kept in u because the later data event brings only bytes, and
    // uvcout_event_data must know what they were meant for.
    u.interface_id = ctrl.wIndex & 0xff;
    u.entity_id = ctrl.wIndex >> 8;
    u.control_selector = ctrl.wValue >> 8;
    if (u.interface_id == 0)
        uvcout_event_setup_ctrl(u, ctrl, resp);
    else if (u.interface_id == 1)
        uvcout_event_setup_streaming(u, ctrl, resp);
    else
        printf("pstEvent->req.wIndex %x , pstEvent->req.wValue %x\n", ctrl.wIndex, ctrl.wValue);
}

// A probe is corrected and remembered and changes nothing else. A commit picks the table row, asks
// the pipeline for that stream, empties the ring and sets the device format, in that order.
void uvcout_event_data_streaming(UvcOut &u, const uvc_request_data &data) {
    UvcStreamingControl c = {};
    // A negative length counts as none. A transfer shorter than the struct leaves the remaining
    // fields zero, and a longer one is cut to the struct.
    int n = data.length < 0 ? 0 : data.length;
    memcpy(&c, data.data, static_cast<size_t>(n) < sizeof c ? static_cast<size_t>(n) : sizeof c);
    if (u.control_selector == UVC_VS_PROBE_CONTROL) {
        printf("setting probe control, length = %d\n", data.length);
        print_control(c);
        correct_control(c);
        u.probe = c;
        return;
    }
    if (u.control_selector != UVC_VS_COMMIT_CONTROL) {
        printf("setting unknown control, length = %d\n", data.length);
        return;
    }
    printf("setting commit control, length = %d\n", data.length);
    print_control(c);
    // A commit the host did not probe first can name any index; it is
    // corrected as a probe would be before it picks a row of the table.
    if (!in_table(c))
        correct_control(c);
    u.commit = c;
    LOGD("stream commit format_idx=[%d],frm_idx=[%d],frame_interval=[%d]\n", c.bFormatIndex, c.bFrameIndex,
         static_cast<int>(c.dwFrameInterval));
    const UvcFormatDesc &f = kFormats[c.bFormatIndex - 1];
    const UvcFrameDesc &fr = f.frames[c.bFrameIndex - 1];
    // Needs no lock: the buffer thread does not read the interval, only the format and size below.
    u.stream_interval = c.dwFrameInterval;
    {
        // The buffer thread reads the committed stream under this mutex.
        std::lock_guard<std::mutex> lk(u.buffer_mu);
        u.stream_pixfmt = f.fourcc;
        u.stream_width = fr.width;
        u.stream_height = fr.height;
    }
    // The request is only queued, so frames of the previous size or codec may keep arriving for a
    // while. videobuffer_process drops them by comparing each record with the stream set above.
    uvcout_send_video_config(u);
    {
        std::lock_guard<std::mutex> lk(u.buffer_mu);
        // Whatever was recorded for the earlier stream is dropped, and an H.264 stream starts over
        // from a key frame.
        ringbuf_reset(u.ring);
        u.first_frame_sent = 0;
    }
    v4l2_format fmt = {};
    fmt.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    fmt.fmt.pix.width = static_cast<uint32_t>(fr.width);
    fmt.fmt.pix.height = static_cast<uint32_t>(fr.height);
    fmt.fmt.pix.pixelformat = f.fourcc;
    fmt.fmt.pix.field = V4L2_FIELD_NONE;
    fmt.fmt.pix.sizeimage = c.dwMaxVideoFrameSize;
    if (uvc_dev_ioctl(u.fd, VIDIOC_S_FMT, &fmt) < 0)
        LOGE("VIDIOC_S_FMT failed!! %s (%d).\n", strerror(errno), errno);
}

// The data event does not say where it belongs; interface_id is still the one of the last class
// setup.
void uvcout_event_data(UvcOut &u, const uvc_request_data &data) {
    if (u.interface_id == 0)
        uvcout_event_data_ctrl(u, data);
    else if (u.interface_id == 1)
        uvcout_event_data_streaming(u, data);
    else
        LOGD("uvc_event_data UNKOWN interface_id: %d \n", u.interface_id);
}

void send_response(UvcOut &u, uvc_request_data &resp) {
    uvc_dev_ioctl(u.fd, UVCIOC_SEND_RESPONSE, &resp);
}

// One dequeued event. True for a SET_CUR setup, whose data stage follows.
bool handle_event(UvcOut &u, const v4l2_event &ev) {
    const uvc_event *uev = reinterpret_cast<const uvc_event *>(ev.u.data);
    uvc_request_data resp;
    memset(&resp, 0, sizeof resp);
    // Starts at kUvcStall, so a setup that no handler answers goes out with that length and not
    // with 0.
    resp.length = kUvcStall;
    switch (ev.type) {
    case UVC_EVENT_CONNECT:
        set_uvc_activity(1);
        return false;
    case UVC_EVENT_DISCONNECT:
        set_uvc_activity(0);
        // The host may vanish without a STREAMOFF, so the stream is ended here too.
        uvcout_stream_switch(u, 0);
        return false;
    case UVC_EVENT_STREAMON:
        uvcout_stream_switch(u, 1);
        return false;
    case UVC_EVENT_STREAMOFF:
        uvcout_stream_switch(u, 0);
        return false;
    case UVC_EVENT_SETUP:
        uvcout_event_setup(u, uev->req, resp);
        // Sent for every setup event, including those that uvcout_event_setup ignores.
        send_response(u, resp);
        return uev->req.bRequest == UVC_SET_CUR_;
    case UVC_EVENT_DATA:
        uvcout_event_data(u, uev->data);
        return false;
    default:
        LOGD("uvc event unknown. %u\n", ev.type);
        return false;
    }
}

void event_process(UvcOut &u) {
    v4l2_event ev;
    memset(&ev, 0, sizeof ev);
    if (uvc_dev_ioctl(u.fd, VIDIOC_DQEVENT, &ev) < 0) {
        LOGE("queue event failed!!\n");
        return;
    }
    if (!handle_event(u, ev))
        return;
    // The data stage of a SET_CUR usually follows at once: take it now and
    // close the request.
    memset(&ev, 0, sizeof ev);
    // Nothing there yet is not an error: the data event then wakes the next select and
    // handle_event stores it.
    if (uvc_dev_ioctl(u.fd, VIDIOC_DQEVENT, &ev) < 0) {
        LOGD("Try queue event failed!\n");
        return;
    }
    if (ev.type == UVC_EVENT_DATA) {
        const uvc_event *uev = reinterpret_cast<const uvc_event *>(ev.u.data);
        uvcout_event_data(u, uev->data);
        uvc_request_data resp;
        memset(&resp, 0, sizeof resp);
        resp.length = kUvcStall;
        send_response(u, resp);
        return;
    }
    // Anything else (the host went away, streaming started or stopped) is
    // an event of its own and must not be lost.
    handle_event(u, ev);
}

void *event_process_thr(void *arg) {
    UvcOut &u = *static_cast<UvcOut *>(arg);
    pthread_setname_np(pthread_self(), "uvc_event");
    LOGD("event_process_thr start\n");
    while (u.running.load()) {
        fd_set efds;
        FD_ZERO(&efds);
        FD_SET(u.fd, &efds);
        int ms = g_poll_ms.load();
        // Built anew each round because select may change it. 1500 ms becomes 1 s and 500000 us.
        timeval tv = {ms / 1000, (ms % 1000) * 1000};
        // V4L2 reports a pending event as an exceptional condition, hence the third set and not
        // the read set.
        int r = uvc_dev_select(u.fd + 1, nullptr, nullptr, &efds, &tv);
        if (r > 0 && FD_ISSET(u.fd, &efds))
            event_process(u);
    }
    LOGD("event_process_thr exit.\n");
    return nullptr;
}

// A device buffer is dequeued only when none is held, and kept until a
// record fills it: the record's payload is read straight into the mapping,
// so a frame is copied twice in all (into the ring, into the buffer).
void videobuffer_process(UvcOut &u) {
    // Held through the read into the mapping, so videobuffer_req_release cannot unmap the memory
    // halfway through a frame.
    std::lock_guard<std::mutex> lk(u.buffer_mu);
    if (u.held_buffer < 0) {
        v4l2_buffer b = {};
        b.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        b.memory = V4L2_MEMORY_MMAP;
        if (uvc_dev_ioctl(u.fd, VIDIOC_DQBUF, &b) < 0) {
            LOGE("Unable to dequeue buffer: %s (%d).\n", strerror(errno), errno);
            return;
        }
        // Also catches a pass that began just before the stream was switched off: buffer_count is
        // 0 by then, so no index is accepted.
        if (b.index >= static_cast<uint32_t>(u.buffer_count) || !u.buffers[b.index].start)
            return;
        u.held_buffer = static_cast<int>(b.index);
    }
    const UvcBuffer &buf = u.buffers[u.held_buffer];
    es_data_packet pkt;
    // The ring takes a 32-bit size, so a longer mapping is clamped instead of wrapping to a small
    // number.
    uint32_t room = buf.length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(buf.length);
    // The packet struct goes to pkt and the rest straight into the mapping. The count covers both,
    // so the payload is n minus kUvcRecordHead.
    int n = ringbuf_read_split(u.ring, &pkt, kUvcRecordHead, buf.start, room, 10);
    if (n == -2) {
        // Longer than the buffer: truncated pictures do not decode, so the
        // ring skips it and the host gets the buffer back empty.
        u.oversize_drops.fetch_add(1);
        v4l2_buffer b = {};
        b.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = static_cast<uint32_t>(u.held_buffer);
        b.bytesused = 0;
        u.held_buffer = -1;
        if (uvc_dev_ioctl(u.fd, VIDIOC_QBUF, &b) < 0)
            LOGE("Unable to requeue buffer: %s (%d).\n", strerror(errno), errno);
        return;
    }
    // A record rejected below has written into the held buffer only; the
    // next one overwrites it.
    if (n <= 0 || static_cast<uint32_t>(n) < kUvcRecordHead)
        return;
    // Frames made before the pipeline took up the committed size end here. The buffer stays held
    // for the next record.
    if (pkt.width != u.stream_width || pkt.height != u.stream_height) {
        printf("prsObj->width %d,stream_width %d,prsObj->height %d,stream_height %d\n", pkt.width, u.stream_width,
               pkt.height, u.stream_height);
        return;
    }
    if (u.stream_pixfmt == V4L2_PIX_FMT_H264) {
        if (pkt.type != ES_TYPE_H264 && pkt.type != ES_TYPE_H264_KEY)
            return;
        // A decoder cannot start on a P frame, so these are dropped until the first key frame has
        // passed. MJPEG pictures stand alone and need no such gate.
        if (!u.first_frame_sent && pkt.type != ES_TYPE_H264_KEY)
            return;
    } else if (u.stream_pixfmt == V4L2_PIX_FMT_MJPEG) {
        if (pkt.type != ES_TYPE_MJPEG)
            return;
    } else {
        return;
    }
    u.first_frame_sent = 1;
    // The feed wrote the parameter sets of a key frame in front of its
    // picture, so the buffer holds both in the order a decoder wants.
    int64_t len = pkt.len[0];
    // With 30 bytes of parameter sets and a picture of 5000 bytes the buffer holds 5030. For other
    // types len[2] is left out, as the feed does not write that part for them.
    if (pkt.type == ES_TYPE_H264_KEY)
        len += pkt.len[2];
    if (len < 0 || len > n - static_cast<int64_t>(kUvcRecordHead))
        len = 0; // a record that does not hold what its packet claims
    v4l2_buffer b = {};
    b.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    b.memory = V4L2_MEMORY_MMAP;
    b.index = static_cast<uint32_t>(u.held_buffer);
    b.bytesused = static_cast<uint32_t>(len);
    // Given up before the queue call: from then on the buffer is the driver's, and the next pass
    // has to dequeue another one.
    u.held_buffer = -1;
    if (uvc_dev_ioctl(u.fd, VIDIOC_QBUF, &b) < 0)
        LOGE("Unable to requeue buffer: %s (%d).\n", strerror(errno), errno);
    else if (len > 0)
        u.frames_queued.fetch_add(1);
}

// The answer can be out of date as soon as the lock is released, since the event thread may
// release the buffers. videobuffer_process therefore looks at held_buffer again under its own
// lock.
bool buffer_held(UvcOut &u) {
    std::lock_guard<std::mutex> lk(u.buffer_mu);
    return u.held_buffer >= 0;
}

void *videobuffer_process_thr(void *arg) {
    UvcOut &u = *static_cast<UvcOut *>(arg);
    pthread_setname_np(pthread_self(), "uvc_buffer");
    LOGD("videobuffer_process_thr start\n");
    while (u.running.load()) {
        // A held buffer is already free: only the ring is waited on.
        bool ready = buffer_held(u);
        // The device turns writable when a buffer can be dequeued. With one already held, waiting
        // for another would delay a frame that could go out now.
        if (!ready) {
            fd_set wfds;
            FD_ZERO(&wfds);
            FD_SET(u.fd, &wfds);
            int ms = g_poll_ms.load();
            timeval tv = {ms / 1000, (ms % 1000) * 1000};
            int r = uvc_dev_select(u.fd + 1, nullptr, &wfds, nullptr, &tv);
            ready = r > 0 && FD_ISSET(u.fd, &wfds);
        }
        if (ready && u.streaming.load()) {
            // Both branches sleep outside buffer_mu. This keeps the loop from spinning and gives
            // the event thread a chance to take the mutex between two frames.
            sleep_ms(1);
            videobuffer_process(u);
        } else {
            sleep_ms(1);
        }
    }
    LOGD("videobuffer_process_thr exit.\n");
    return nullptr;
}

// Runs the queued commands one after another, then does its timekeeping in rounds of 100 ms:
// forgetting the cached pan and tilt after a quiet spell, and sending a video command again when
// its reply asked for that.
void *uvcout_msg_handle_thr(void *arg) {
    UvcOut &u = *static_cast<UvcOut *>(arg);
    pthread_setname_np(pthread_self(), "uvc_msg");
    LOGD("uvcout_msg_handle_thr start.\n");
    std::vector<Json> retry;
    // Any value above 30 means there is nothing to clear. A command sets it to 0, and 31 rounds
    // later, about 3.1 s, the cache is cleared once and the count stays at 31.
    int idle = 999;
    // Rounds left until the resend, 0 when none is due. 110 rounds make about 11 s.
    int countdown = 0;
    while (u.running.load()) {
        for (;;) {
            Json cmd;
            {
                // Held only while a command is taken out, so others can queue more while the
                // handler runs, and the handler itself may do so without a deadlock.
                std::lock_guard<std::mutex> lk(u.command_mu);
                if (u.commands.empty())
                    break;
                cmd = std::move(u.commands.front());
                u.commands.pop_front();
            }
            Json reply = Json::object();
            // An exception leaving the thread function would end the whole process.
            try {
                if (u.handler)
                    u.handler(cmd, reply);
            } catch (const std::exception &e) {
                LOGE("uvcout command failed: %s\n", e.what());
            }
            const Json *target = cmd.is_object() && cmd.contains("target") ? &cmd["target"] : nullptr;
            // Compared as Json values, so a path that is not a string simply does not match, where
            // a conversion to string would throw.
            bool video = target && target->is_object() && target->value("path", Json("")) == Json("video");
            if (video && reply.is_object() && reply.contains("status") && reply["status"].is_string()) {
                const std::string st = reply["status"].get<std::string>();
                if (st == "00009" || st == "10001" || st == "10000") {
                    retry.push_back(cmd);
                    // Started by the first failure only; later ones join the same wait and do not
                    // push it back.
                    if (countdown == 0)
                        countdown = 110;
                }
            }
            idle = 0;
        }
        sleep_ms(100);
        if (idle <= 30) {
            ++idle;
            if (idle == 31) {
                printf("clean pan tilt.\n");
                u.cached_pan = kUvcNoCache;
                u.cached_tilt = kUvcNoCache;
            }
        }
        if (countdown != 0 && --countdown == 0) {
            printf("resend video msg.\n");
            if (!retry.empty()) {
                // Only the last failed command is sent again, because an older one would ask for a
                // stream that has since been replaced. It goes through the queue like any other,
                // so a further failure starts a new wait.
                Json newest = std::move(retry.back());
                retry.clear();
                std::lock_guard<std::mutex> lk(u.command_mu);
                u.commands.push_back(std::move(newest));
            }
        }
    }
    LOGD("uvcout_msg_handle_thr exit.\n");
    return nullptr;
}

// The result says whether there is a thread to join and is kept for uvcout_destroy. On failure
// running is cleared, which ends the loops of the threads already started; they still have to be
// joined by uvcout_stop.
bool make_thread(pthread_t *t, void *(*fn)(void *), UvcOut &u, const char *name, int *ret) {
    *ret = pthread_create(t, nullptr, fn, &u);
    if (*ret != 0) {
        LOGE("%s pthread create fail! ret:%d\n", name, *ret);
        u.running = 0;
        return false;
    }
    return true;
}

// Call it with g_life_mu held. A start while the output is up returns 0 and keeps the handler it
// already has.
int uvcout_start(UvcOut &u, UvcMessageHandler handler) {
    if (!handler) {
        LOGE("mhc_func null!!\n");
        return -1;
    }
    // The thread flags count as well: running may have been cleared by a failed thread creation
    // while other threads still wait to be joined.
    if (u.running.load() || u.event_thr_made || u.buffer_thr_made || u.msg_thr_made)
        return 0;
    // A ring can be left from a start that failed at opening the device; it is emptied and used
    // again.
    if (u.ring)
        ringbuf_reset(u.ring);
    else
        u.ring = ringbuf_create(kUvcRingBytes, "ringbuffer for uvc out");
    if (!u.ring) {
        LOGE("uvcout out of memory\n");
        return -1;
    }
    if (u.fd < 0 && open_uvc_device(u) < 0) {
        LOGE("open uvc video device failed!!\n");
        return -1;
    }
    // Set before the threads exist, because the message thread reads it without a lock.
    u.handler = std::move(handler);
    u.streaming = 0;
    u.probe = default_control();
    u.commit = default_control();
    if (!u.events_subscribed)
        subscribe_events(u, true);
    // Must be up before the threads are made: each loop tests it first and would end at once.
    u.running = 1;
    int ret = 0;
    u.event_thr_made = make_thread(&u.event_thr, event_process_thr, u, "event_process_thr", &ret);
    u.buffer_thr_made = make_thread(&u.buffer_thr, videobuffer_process_thr, u, "videobuffer_process_thr", &ret);
    u.msg_thr_made = make_thread(&u.msg_thr, uvcout_msg_handle_thr, u, "uvcout_msg_handle_thr", &ret);
    return ret;
}

// Works on a half-made start as well. The order is fixed: stop the threads, wait for feeds in
// progress, end the stream while the descriptor is still open, close the device, and free the ring
// last.
void uvcout_destroy(UvcOut &u) {
    if (u.event_thr_made || u.buffer_thr_made || u.msg_thr_made || u.running.load()) {
        u.running = 0;
        // The buffer thread may be waiting inside ringbuf_read_split, where it does not look at
        // running.
        if (u.ring)
            ringbuf_wake(u.ring);
        if (u.event_thr_made)
            pthread_join(u.event_thr, nullptr);
        if (u.buffer_thr_made)
            pthread_join(u.buffer_thr, nullptr);
        if (u.msg_thr_made)
            pthread_join(u.msg_thr, nullptr);
        u.event_thr_made = u.buffer_thr_made = u.msg_thr_made = false;
        LOGD("pthread_join uvcout Done! \n");
    }
    // A feed that saw running before it was cleared may still be writing
    // into the ring freed below.
    while (u.feeders.load() != 0)
        sched_yield();
    // The event thread is gone, so no STREAMOFF will be handled any more; the buffers are unmapped
    // here.
    if (u.streaming.load())
        uvcout_stream_switch(u, 0);
    if (u.fd >= 0) {
        if (u.events_subscribed)
            subscribe_events(u, false);
        uvc_dev_close(u.fd);
    }
    u.events_subscribed = 0;
    u.fd = -1;
    ringbuf_free(u.ring);
    u.ring = nullptr;
    u.buffer_count = 0;
    memset(u.buffers, 0, sizeof u.buffers);
    u.held_buffer = -1;
    memset(&u.probe, 0, sizeof u.probe);
    memset(&u.commit, 0, sizeof u.commit);
    u.interface_id = u.control_selector = u.entity_id = 0;
    // With no format or size set, videobuffer_process passes nothing on after a restart until the
    // host commits again.
    u.stream_width = u.stream_height = 0;
    u.stream_pixfmt = u.stream_interval = 0;
    u.request_error_code = 0;
    u.error_code_len = 0;
    u.cached_pan = kUvcNoCache;
    u.cached_tilt = kUvcNoCache;
    u.streaming = 0;
    u.first_frame_sent = 0;
    printf("sample_uvcout exit!\n");
}

} // namespace

// One object for the whole process, built on first use, so the feed and the start and stop calls
// work on the same state.
UvcOut &uvcout_instance() {
    static UvcOut u;
    return u;
}

// May be called from any thread. Commands run in the order they were queued, and the message
// thread looks for them about every 100 ms. They stay queued across a stop and run after the next
// start.
void uvcout_queue_command(UvcOut &u, Json cmd) {
    std::lock_guard<std::mutex> lk(u.command_mu);
    u.commands.push_back(std::move(cmd));
}

void uvcout_set_attr_getter(UvcAttrGetter getter) {
    g_attr_getter = getter ? getter : PTZControl_Get_Attr;
}

void uvcout_get_attr(void *buf) {
    g_attr_getter.load()(buf);
}

// Both are in milliseconds and are read afresh for each wait, so running threads pick them up from
// their next one.
void uvcout_set_timing(int settle_ms, int poll_ms) {
    g_settle_ms = settle_ms;
    g_poll_ms = poll_ms;
}

int uvcout_init(UvcMessageHandler handler) {
    std::lock_guard<std::mutex> lk(g_life_mu);
    return uvcout_start(uvcout_instance(), std::move(handler));
}

// Returns after the three threads have been joined, so it must not be called from the message
// handler, which runs on one of them.
int uvcout_stop() {
    std::lock_guard<std::mutex> lk(g_life_mu);
    uvcout_destroy(uvcout_instance());
    return 0;
}

int uvcout_exit(Framework &) {
    return uvcout_stop();
}

// Writes one record for a channel 0 frame: the packet struct, the parameter sets of a key frame if
// there are any, then the picture. Other channels and types are ignored, and the result is 0 in
// every case.
int uvcout_data_feed(es_data_packet *pkt) {
    if (!pkt || pkt->chn != 0)
        return 0;
    UvcOut &u = uvcout_instance();
    // Counted before running is tested. uvcout_destroy clears running first and then waits for the
    // count to reach 0, so a feed either sees the stop or is waited for, and the ring is not freed
    // under it.
    struct Feeding {
        std::atomic<int> &n;
        explicit Feeding(std::atomic<int> &c) : n(c) { n.fetch_add(1); }
        ~Feeding() { n.fetch_sub(1); }
    } feeding(u.feeders);
    if (!u.running.load() || !u.streaming.load())
        return 0;
    const void *chunks[3];
    uint32_t lens[3];
    int n = 0;
    chunks[n] = pkt;
    lens[n++] = sizeof(es_data_packet);
    // A key frame without parameter sets fails this test but is let through by the next one, and
    // is stored with its picture alone.
    if (pkt->type == ES_TYPE_H264_KEY && pkt->data[2] && pkt->len[2] > 0) {
        chunks[n] = pkt->data[2];
        lens[n++] = static_cast<uint32_t>(pkt->len[2]);
    } else if (pkt->type != ES_TYPE_H264 && pkt->type != ES_TYPE_MJPEG && pkt->type != ES_TYPE_H264_KEY) {
        return 0;
    }
    if (pkt->data[0] && pkt->len[0] > 0) {
        chunks[n] = pkt->data[0];
        lens[n++] = static_cast<uint32_t>(pkt->len[0]);
    }
    ringbuf_write_chunks(u.ring, chunks, lens, n);
    return 0;
}

// The gadget is started by the USB role's change to device; the end of the
// run closes it while the port is still in that role.
const StreamOutput uvcout_output = [] {
    StreamOutput o;
    o.name = "UVC";
    o.slot = 7;
    o.feed = uvcout_data_feed;
    o.run.stop_at = 0;
    o.run.stop = [](Framework &fw) {
        // Both conditions must hold. On a port that is no longer in device role this stop leaves
        // the output alone and still reports 0.
        if (product_config().usb_device_role && usb_port_in_device_role())
            uvcout_exit(fw);
        return 0;
    };
    return o;
}();
