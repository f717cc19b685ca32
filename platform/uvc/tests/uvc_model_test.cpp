// The gadget model against what the kernel's UVC gadget function does, with
// the host client on the other side of the socket.
#include "uvc_dev.h"
#include "uvc_dev_test.h"
#include "uvc_host.h"

#include "test_root.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <set>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kAllEvents[] = {UVC_EVENT_CONNECT, UVC_EVENT_DISCONNECT, UVC_EVENT_STREAMON,
                                   UVC_EVENT_STREAMOFF, UVC_EVENT_SETUP, UVC_EVENT_DATA};

int subscribe(int fd, uint32_t type, bool on = true) {
    v4l2_event_subscription sub{};
    sub.type = type;
    return uvc_dev_ioctl(fd, on ? VIDIOC_SUBSCRIBE_EVENT : VIDIOC_UNSUBSCRIBE_EVENT, &sub);
}

// The next event, waiting for it as the output does (select, exceptional).
std::optional<v4l2_event> next_event(int fd, int timeout_ms = 3000) {
    fd_set ex;
    FD_ZERO(&ex);
    FD_SET(fd, &ex);
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    if (uvc_dev_select(fd + 1, nullptr, nullptr, &ex, &tv) <= 0)
        return std::nullopt;
    v4l2_event ev{};
    if (uvc_dev_ioctl(fd, VIDIOC_DQEVENT, &ev) != 0)
        return std::nullopt;
    return ev;
}

uint32_t next_type(int fd, int timeout_ms = 3000) {
    auto ev = next_event(fd, timeout_ms);
    return ev ? ev->type : 0;
}

bool no_event(int fd) {
    v4l2_event ev{};
    return uvc_dev_ioctl(fd, VIDIOC_DQEVENT, &ev) == -1 && errno == ENOENT;
}

int respond(int fd, int length, const std::vector<uint8_t> &data = {}) {
    uvc_request_data r{};
    r.length = length;
    if (!data.empty())
        memcpy(r.data, data.data(), std::min(data.size(), sizeof r.data));
    return uvc_dev_ioctl(fd, UVCIOC_SEND_RESPONSE, &r);
}

bool writable(int fd, int timeout_ms) {
    fd_set w;
    FD_ZERO(&w);
    FD_SET(fd, &w);
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    return uvc_dev_select(fd + 1, nullptr, &w, nullptr, &tv) == 1 && FD_ISSET(fd, &w);
}

UvcModelStats stats() {
    UvcModelStats s;
    uvc_model_stats("/dev/video4", &s);
    return s;
}

class UvcModel : public ::testing::Test {
  protected:
    void SetUp() override {
        FILE *f = fopen((root.path() + "/dev/video4").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
        fd = uvc_dev_open("/dev/video4", O_RDWR | O_NONBLOCK);
        ASSERT_GE(fd, 0) << strerror(errno);
        for (uint32_t t : kAllEvents)
            ASSERT_EQ(subscribe(fd, t), 0);
    }
    void TearDown() override {
        host.disconnect();
        if (fd >= 0)
            uvc_dev_close(fd);
    }
    void connect() {
        ASSERT_EQ(host.connect(uvc::usb_socket_path()), 0) << strerror(errno);
        ASSERT_EQ(next_type(fd), UVC_EVENT_CONNECT);
    }
    int set_format(uint32_t sizeimage, uint32_t type = V4L2_BUF_TYPE_VIDEO_OUTPUT) {
        v4l2_format fmt{};
        fmt.type = type;
        fmt.fmt.pix.width = 1280;
        fmt.fmt.pix.height = 720;
        fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_MJPEG;
        fmt.fmt.pix.sizeimage = sizeimage;
        return uvc_dev_ioctl(fd, VIDIOC_S_FMT, &fmt);
    }
    int reqbufs(uint32_t count, uint32_t memory = V4L2_MEMORY_MMAP) {
        v4l2_requestbuffers rb{};
        rb.count = count;
        rb.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        rb.memory = memory;
        int r = uvc_dev_ioctl(fd, VIDIOC_REQBUFS, &rb);
        return r == 0 ? int(rb.count) : -errno;
    }
    v4l2_buffer buf(uint32_t index, uint32_t bytesused = 0) {
        v4l2_buffer b{};
        b.index = index;
        b.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        b.memory = V4L2_MEMORY_MMAP;
        b.bytesused = bytesused;
        return b;
    }
    int qbuf(uint32_t index, uint32_t bytesused) {
        v4l2_buffer b = buf(index, bytesused);
        return uvc_dev_ioctl(fd, VIDIOC_QBUF, &b);
    }
    int streamon(bool on) {
        int type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        return uvc_dev_ioctl(fd, on ? VIDIOC_STREAMON : VIDIOC_STREAMOFF, &type);
    }
    // Connected, host streaming, `count` buffers of `size` mapped and
    // streaming on the device side; the maps in `maps`.
    void stream(uint32_t count, uint32_t size) {
        connect();
        ASSERT_EQ(host.set_streaming(true), uvc::kDone);
        ASSERT_EQ(next_type(fd), UVC_EVENT_STREAMON);
        ASSERT_EQ(set_format(size), 0);
        ASSERT_EQ(reqbufs(count), int(count));
        for (uint32_t i = 0; i < count; ++i) {
            v4l2_buffer b = buf(i);
            ASSERT_EQ(uvc_dev_ioctl(fd, VIDIOC_QUERYBUF, &b), 0);
            void *p = uvc_dev_mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, b.m.offset);
            ASSERT_NE(p, MAP_FAILED);
            maps.push_back(static_cast<uint8_t *>(p));
        }
        ASSERT_EQ(streamon(true), 0);
    }
    void unmap(uint32_t size) {
        for (uint8_t *p : maps)
            EXPECT_EQ(uvc_dev_munmap(p, size), 0);
        maps.clear();
    }

    TestRoot root;
    int fd = -1;
    uvc::UsbHost host;
    std::vector<uint8_t *> maps;
};

TEST(UvcNode, MissingNodeFailsWithEnoent) {
    TestRoot root;
    errno = 0;
    EXPECT_EQ(uvc_dev_open("/dev/video4", O_RDWR | O_NONBLOCK), -1);
    EXPECT_EQ(errno, ENOENT);
    // Nothing listens for a host without an open node.
    uvc::UsbHost host;
    EXPECT_EQ(host.connect(uvc::usb_socket_path(), 500), -1);
}

TEST_F(UvcModel, QueryCapNamesAnOutputStreamingDevice) {
    v4l2_capability cap{};
    ASSERT_EQ(uvc_dev_ioctl(fd, VIDIOC_QUERYCAP, &cap), 0);
    EXPECT_NE(cap.card[0], 0);
    EXPECT_NE(cap.bus_info[0], 0);
    EXPECT_EQ(cap.device_caps, uint32_t(V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING));
    EXPECT_EQ(uvc_dev_ioctl(fd + 1000, VIDIOC_QUERYCAP, &cap), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(UvcModel, EventsQueueOnlyWhereSubscribed) {
    int other = uvc_dev_open("/dev/video4", O_RDWR | O_NONBLOCK);
    ASSERT_GE(other, 0);
    ASSERT_EQ(subscribe(other, UVC_EVENT_DISCONNECT), 0);
    v4l2_event_subscription bad{};
    bad.type = V4L2_EVENT_VSYNC;
    EXPECT_EQ(uvc_dev_ioctl(other, VIDIOC_SUBSCRIBE_EVENT, &bad), -1);
    EXPECT_EQ(errno, EINVAL);

    connect();
    EXPECT_TRUE(no_event(other)); // CONNECT is not among its subscriptions
    host.disconnect();
    EXPECT_EQ(next_type(fd), UVC_EVENT_DISCONNECT);
    EXPECT_EQ(next_type(other), UVC_EVENT_DISCONNECT);
    EXPECT_TRUE(no_event(fd));

    // Unsubscribing drops what is queued of the type as well.
    ASSERT_EQ(host.connect(uvc::usb_socket_path()), 0);
    ASSERT_EQ(host.set_streaming(true), uvc::kDone);
    ASSERT_EQ(subscribe(fd, UVC_EVENT_CONNECT, false), 0);
    EXPECT_EQ(next_type(fd), UVC_EVENT_STREAMON);
    EXPECT_TRUE(no_event(fd));
    uvc_dev_close(other);
}

TEST_F(UvcModel, ControlRequestsAreAnsweredStalledOrIgnored) {
    connect();
    struct Case {
        const char *name;
        uvc::Setup setup;
        std::vector<uint8_t> out;
        int length; // of the response; -51 stalls
        std::vector<uint8_t> answer_data;
        int want;
        std::vector<uint8_t> want_in;
        std::vector<uint8_t> want_data_event; // for a host-to-device request
    };
    const std::vector<Case> cases = {
        {"get answered", {0xa1, 0x81, 0x0100, 0x0001, 26}, {}, 26, std::vector<uint8_t>(26, 7), uvc::kDone,
         std::vector<uint8_t>(26, 7), {}},
        {"get cut to wLength", {0xa1, 0x85, 0x0100, 0x0001, 1}, {}, 2, {26, 99}, uvc::kDone, {26}, {}},
        {"get stalled", {0xa1, 0x82, 0x0200, 0x0001, 26}, {}, -51, {}, uvc::kStalled, {}, {}},
        {"set with data", {0x21, 0x01, 0x0100, 0x0001, 4}, {1, 2, 3, 4}, 4, {}, uvc::kDone, {}, {1, 2, 3, 4}},
        {"set short data", {0x21, 0x01, 0x0d00, 0x0100, 8}, {1, 2, 3, 4, 5, 6}, 8, {}, uvc::kDone, {},
         {1, 2, 3, 4, 5, 6}},
        {"set stalled", {0x21, 0x01, 0x0300, 0x0001, 4}, {9, 9, 9, 9}, -51, {}, uvc::kStalled, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> in;
        int result = -2;
        std::thread t([&] { result = host.request(c.setup, c.out, &in); });
        auto ev = next_event(fd);
        ASSERT_TRUE(ev);
        ASSERT_EQ(ev->type, UVC_EVENT_SETUP);
        uvc_event ue;
        memcpy(&ue, ev->u.data, sizeof ue);
        EXPECT_EQ(ue.req.bRequestType, c.setup.bmRequestType);
        EXPECT_EQ(ue.req.bRequest, c.setup.bRequest);
        EXPECT_EQ(ue.req.wValue, c.setup.wValue);
        EXPECT_EQ(ue.req.wIndex, c.setup.wIndex);
        EXPECT_EQ(ue.req.wLength, c.setup.wLength);
        ASSERT_EQ(respond(fd, c.length, c.answer_data), 0);
        if (!c.want_data_event.empty()) {
            // Dequeued at once, as the output does after a SET_CUR.
            v4l2_event de{};
            ASSERT_EQ(uvc_dev_ioctl(fd, VIDIOC_DQEVENT, &de), 0);
            ASSERT_EQ(de.type, UVC_EVENT_DATA);
            memcpy(&ue, de.u.data, sizeof ue);
            ASSERT_EQ(ue.data.length, int(c.want_data_event.size()));
            EXPECT_EQ(std::vector<uint8_t>(ue.data.data, ue.data.data + ue.data.length), c.want_data_event);
            // The output's closing response to the data stage has no request left.
            EXPECT_EQ(respond(fd, -51), 0);
        }
        t.join();
        EXPECT_EQ(result, c.want);
        EXPECT_EQ(in, c.want_in);
        EXPECT_TRUE(no_event(fd));
    }
    EXPECT_EQ(stats().unsolicited_responses, 2u);

    // Requests that the gadget function does not pass on stall without an
    // event: standard and vendor types, and more data than its buffer.
    for (const uvc::Setup &s : {uvc::Setup{0x80, 0x06, 0x0100, 0, 18}, uvc::Setup{0xc1, 0x01, 0, 0, 4},
                                uvc::Setup{0xa1, 0x81, 0x0100, 0x0001, 65}})
        EXPECT_EQ(host.request(s, {}, nullptr), uvc::kStalled);
    EXPECT_TRUE(no_event(fd));
    EXPECT_EQ(respond(fd, 1, {0}), 0);
    EXPECT_EQ(stats().unsolicited_responses, 3u);
}

TEST_F(UvcModel, FormatAndBufferRequestsFollowTheDriver) {
    EXPECT_EQ(reqbufs(4), -EINVAL); // no size image yet
    EXPECT_EQ(set_format(1000, V4L2_BUF_TYPE_VIDEO_CAPTURE), -1);
    EXPECT_EQ(errno, EINVAL);
    const uint32_t size = 921600;
    ASSERT_EQ(set_format(size), 0);
    EXPECT_EQ(reqbufs(4, V4L2_MEMORY_USERPTR), -EINVAL);
    ASSERT_EQ(reqbufs(4), 4);

    std::vector<uint32_t> offsets;
    for (uint32_t i = 0; i < 4; ++i) {
        v4l2_buffer b = buf(i);
        ASSERT_EQ(uvc_dev_ioctl(fd, VIDIOC_QUERYBUF, &b), 0);
        EXPECT_EQ(b.length, size);
        offsets.push_back(b.m.offset);
    }
    EXPECT_EQ(std::set<uint32_t>(offsets.begin(), offsets.end()).size(), 4u);
    v4l2_buffer b4 = buf(4);
    EXPECT_EQ(uvc_dev_ioctl(fd, VIDIOC_QUERYBUF, &b4), -1);

    struct MapCase {
        size_t length;
        int flags;
        off_t offset;
        bool ok;
    };
    for (const MapCase &m : {MapCase{size, MAP_SHARED, off_t(offsets[1]), true},
                             MapCase{size + 1, MAP_SHARED, off_t(offsets[1]), false},
                             MapCase{size, MAP_PRIVATE, off_t(offsets[1]), false},
                             MapCase{size, MAP_SHARED, off_t(offsets[1]) + 1, false}}) {
        void *p = uvc_dev_mmap(nullptr, m.length, PROT_READ | PROT_WRITE, m.flags, fd, m.offset);
        EXPECT_EQ(p != MAP_FAILED, m.ok) << m.length << " " << m.offset;
        if (p != MAP_FAILED) {
            static_cast<uint8_t *>(p)[size - 1] = 1; // the last byte is ours
            EXPECT_EQ(uvc_dev_munmap(p, size), 0);
            EXPECT_EQ(uvc_dev_munmap(p, size), -1);
        }
    }

    EXPECT_EQ(qbuf(0, size + 1), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(qbuf(0, size), 0);
    EXPECT_EQ(qbuf(0, 10), -1); // already queued
    v4l2_buffer d = buf(0);
    EXPECT_EQ(uvc_dev_ioctl(fd, VIDIOC_DQBUF, &d), -1);
    EXPECT_EQ(errno, EAGAIN);

    // The host's knob: the driver grants more than asked, up to its limit.
    connect();
    ASSERT_EQ(host.set_driver_min_buffers(40), 0);
    ASSERT_EQ(host.set_streaming(true), uvc::kDone); // a round trip: the knob has landed
    EXPECT_EQ(reqbufs(4), 40);
    EXPECT_EQ(reqbufs(0), 0);
}

TEST_F(UvcModel, BuffersGoToTheHostAtItsPace) {
    const uint32_t size = 4096;
    ASSERT_NO_FATAL_FAILURE(stream(3, size));
    // Empty buffers queued before stream-on complete without a frame.
    for (uint32_t i = 0; i < 3; ++i)
        ASSERT_EQ(qbuf(i, 0), 0);
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(writable(fd, 3000));
        v4l2_buffer b = buf(0);
        ASSERT_EQ(uvc_dev_ioctl(fd, VIDIOC_DQBUF, &b), 0);
        EXPECT_EQ(b.index, i);
    }
    EXPECT_EQ(stats().empty_completed, 3u);

    for (uint32_t i = 0; i < 3; ++i) {
        memset(maps[i], int('a' + i), size);
        ASSERT_EQ(qbuf(i, 100 + i), 0);
    }
    // No grant yet: nothing goes, nothing completes.
    EXPECT_FALSE(writable(fd, 50));
    ASSERT_EQ(host.grant(2), 0);
    for (uint32_t i = 0; i < 2; ++i) {
        std::vector<uint8_t> frame;
        ASSERT_EQ(host.next_frame(frame, 3000), 0);
        EXPECT_EQ(frame, std::vector<uint8_t>(100 + i, uint8_t('a' + i)));
    }
    // A buffer completes once its transfer has ended, which may be a little
    // after the host has the frame.
    v4l2_buffer b = buf(0);
    for (uint32_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(writable(fd, 3000));
        ASSERT_EQ(uvc_dev_ioctl(fd, VIDIOC_DQBUF, &b), 0);
        EXPECT_EQ(b.index, i);
        EXPECT_EQ(b.bytesused, 100u + i);
    }
    EXPECT_EQ(uvc_dev_ioctl(fd, VIDIOC_DQBUF, &b), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(stats().frames_sent, 2u);

    // Stream-off hands the still queued buffer back to the application.
    ASSERT_EQ(streamon(false), 0);
    EXPECT_EQ(qbuf(2, 1), 0);
    unmap(size);
}

TEST_F(UvcModel, SelectHonoursItsTimeOut) {
    fd_set w, e;
    FD_ZERO(&w);
    FD_ZERO(&e);
    FD_SET(fd, &w);
    FD_SET(fd, &e);
    timeval tv{0, 100000};
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(uvc_dev_select(fd + 1, nullptr, &w, &e, &tv), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
    EXPECT_FALSE(FD_ISSET(fd, &w));
    EXPECT_FALSE(FD_ISSET(fd, &e));
    EXPECT_EQ(tv.tv_sec, 0);
    EXPECT_EQ(tv.tv_usec, 0);

    // An event arriving during the wait ends it.
    std::thread t([&] { host.connect(uvc::usb_socket_path()); });
    FD_SET(fd, &e);
    tv = {30, 0};
    EXPECT_EQ(uvc_dev_select(fd + 1, nullptr, nullptr, &e, &tv), 1);
    EXPECT_TRUE(FD_ISSET(fd, &e));
    EXPECT_GT(tv.tv_sec, 0);
    t.join();
}

// The output closes a data stage with a stall of its own; a host quick to
// send its next request has it queued by then. That stall answers nothing:
// the new request waits for the response to its own event.
TEST_F(UvcModel, ResponseBeforeTheNextSetupIsTakenAnswersNothing) {
    connect();
    int set = -2;
    std::thread t([&] { set = host.request({0x21, 0x01, 0x0100, 0x0001, 4}, {1, 2, 3, 4}, nullptr); });
    ASSERT_EQ(next_type(fd), UVC_EVENT_SETUP);
    ASSERT_EQ(respond(fd, 4), 0);
    t.join();
    EXPECT_EQ(set, uvc::kDone);
    ASSERT_EQ(next_type(fd), UVC_EVENT_DATA);

    std::vector<uint8_t> in;
    int get = -2;
    std::thread t2([&] { get = host.request({0xa1, 0x81, 0x0100, 0x0001, 26}, {}, &in); });
    fd_set ex;
    FD_ZERO(&ex);
    FD_SET(fd, &ex);
    timeval tv{3, 0};
    ASSERT_EQ(uvc_dev_select(fd + 1, nullptr, nullptr, &ex, &tv), 1); // its setup is queued
    uint64_t before = stats().unsolicited_responses;
    EXPECT_EQ(respond(fd, -51), 0);
    EXPECT_EQ(stats().unsolicited_responses, before + 1);
    ASSERT_EQ(next_type(fd), UVC_EVENT_SETUP);
    ASSERT_EQ(respond(fd, 26, std::vector<uint8_t>(26, 5)), 0);
    t2.join();
    EXPECT_EQ(get, uvc::kDone);
    EXPECT_EQ(in, std::vector<uint8_t>(26, 5));
}

TEST_F(UvcModel, OddEventOrders) {
    connect();
    // Stream-off without a stream-on, and a second stream-on, change nothing.
    EXPECT_EQ(host.set_streaming(false), uvc::kDone);
    EXPECT_EQ(host.set_streaming(true), uvc::kDone);
    EXPECT_EQ(host.set_streaming(true), uvc::kDone);
    EXPECT_EQ(host.set_alt(2), uvc::kStalled);
    EXPECT_EQ(next_type(fd), UVC_EVENT_STREAMON);
    EXPECT_TRUE(no_event(fd));

    // A second host is refused while one is connected; the first goes on.
    uvc::UsbHost second;
    EXPECT_EQ(second.connect(uvc::usb_socket_path()), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_TRUE(no_event(fd));
    EXPECT_EQ(host.set_streaming(false), uvc::kDone);
    EXPECT_EQ(next_type(fd), UVC_EVENT_STREAMOFF);

    // A host that vanishes while streaming is a disconnect, without a
    // stream-off; a pending request goes with it.
    EXPECT_EQ(host.set_streaming(true), uvc::kDone);
    EXPECT_EQ(next_type(fd), UVC_EVENT_STREAMON);
    std::thread t([&] { host.request({0xa1, 0x81, 0x0100, 0x0001, 26}, {}, nullptr, 300); });
    EXPECT_EQ(next_type(fd), UVC_EVENT_SETUP);
    t.join(); // unanswered: times out
    host.close();
    EXPECT_EQ(next_type(fd), UVC_EVENT_DISCONNECT);
    EXPECT_EQ(respond(fd, 26), 0);
    EXPECT_EQ(stats().unsolicited_responses, 1u);
    EXPECT_TRUE(no_event(fd));
    EXPECT_EQ(second.connect(uvc::usb_socket_path()), 0);
    EXPECT_EQ(next_type(fd), UVC_EVENT_CONNECT);
}

TEST_F(UvcModel, GarbageClosesThatHostOnly) {
    const std::vector<std::vector<uint8_t>> garbage = {
        {'Z', 0, 0, 0, 0},                       // unknown message
        {'S', 0xff, 0xff, 0xff, 0x7f},           // length out of bounds
        {'G', 2, 0, 0, 0, 1, 0},                 // wrong length
        {'S', 13, 0, 0, 0, 1, 0, 0, 0, 0xa1, 0x81, 0, 1, 1, 0, 0, 0, 5}, // data on a device-to-host request
    };
    for (const auto &g : garbage) {
        connect();
        ASSERT_EQ(host.send_raw(g.data(), g.size()), 0);
        EXPECT_TRUE(host.wait_closed(3000));
        EXPECT_EQ(next_type(fd), UVC_EVENT_DISCONNECT);
    }
    connect();
    EXPECT_EQ(host.set_streaming(true), uvc::kDone);
}

TEST_F(UvcModel, ClosingTheNodeStopsTheSocket) {
    connect();
    ASSERT_EQ(set_format(1024), 0);
    ASSERT_EQ(reqbufs(2), 2);
    void *p = uvc_dev_mmap(nullptr, 1024, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(p, MAP_FAILED);
    ASSERT_EQ(uvc_dev_close(fd), 0);
    fd = -1;
    EXPECT_TRUE(host.wait_closed(3000));
    uvc::UsbHost again;
    EXPECT_EQ(again.connect(uvc::usb_socket_path(), 500), -1);
    // A mapping outlives the queue, as with the driver.
    static_cast<uint8_t *>(p)[1023] = 1;
    EXPECT_EQ(uvc_dev_munmap(p, 1024), 0);

    // Opened again, it listens again; removed, it is gone.
    fd = uvc_dev_open("/dev/video4", O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(subscribe(fd, UVC_EVENT_CONNECT), 0);
    connect();
    unlink((root.path() + "/dev/video4").c_str());
    EXPECT_EQ(uvc_dev_open("/dev/video4", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
}

} // namespace
