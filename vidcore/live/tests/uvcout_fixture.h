// The webcam output in process against the gadget model, with the USB host
// client playing the host, a recording message handler whose replies a test
// scripts, and a PTZ attribute record a test sets.
#pragma once

#include "global_params.h"
#include "log.h"
#include "product_config.h"
#include "test_root.h"
#include "uvc_dev_test.h"
#include "uvc_host.h"
#include "uvcout.h"

#include "../../media/media.h"
#include "../../ptz/ptz.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace uvctest {

// Slow machines can stretch the time limits with this factor. atoi gives 0 for text that is no
// number, so "abc", "0" and "-3" all fall back to 1.
inline int time_scale() {
    const char *s = getenv("VIDCORE_TEST_TIME_SCALE");
    int v = s ? atoi(s) : 1;
    return v > 0 ? v : 1;
}

// Waits for a condition, polled; the limit only ends a test that broke.
inline bool wait_for(const std::function<bool()> &cond, int timeout_ms = 10000) {
    // With a scale of 3 the default limit becomes 30 seconds. The steady clock keeps the limit
    // right when the system time is changed.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms * time_scale());
    // The condition is tested before the clock, so one that already holds returns at once, and a
    // late wake-up still gets a last test before the wait fails.
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Messages the output sent, and the replies a test scripts per path.
struct Recorder {
    // Guards both members below: the output's threads come in through handle() while the test
    // thread reads the requests and swaps the script.
    std::mutex mu;
    std::vector<Json> requests;
    std::function<void(const Json &, Json &)> script;

    // The request is recorded before the script runs, so a test may see it in taken() before its
    // reply exists. The script is called on a copy outside the lock, which lets it use the
    // recorder without a deadlock; a script just replaced can therefore still be running. The
    // return value is 0 in any case, and a refusal has to be written into the reply.
    int handle(const Json &req, Json &reply) {
        std::function<void(const Json &, Json &)> s;
        {
            std::lock_guard<std::mutex> lk(mu);
            requests.push_back(req);
            s = script;
        }
        if (s)
            s(req, reply);
        return 0;
    }
    // Returns copies in order of arrival, so the result stays valid while more requests come in.
    std::vector<Json> taken(const std::string &path) {
        std::lock_guard<std::mutex> lk(mu);
        std::vector<Json> out;
        for (const Json &r : requests)
            if (r["target"]["path"] == path)
                out.push_back(r);
        return out;
    }
    // Forgets the requests but keeps the script, so that a test can clear between its cases.
    void clear() {
        std::lock_guard<std::mutex> lk(mu);
        requests.clear();
    }
};

inline std::mutex g_attr_mu;
inline PtzAttr g_attr;
// The output calls this in place of its own attribute getter, so the buffer has to hold a whole
// PtzAttr.
inline void test_attr(void *buf) {
    std::lock_guard<std::mutex> lk(g_attr_mu);
    memcpy(buf, &g_attr, sizeof g_attr);
}
inline void set_attr(int pan_max, int tilt_max, int home_pan, int home_tilt) {
    std::lock_guard<std::mutex> lk(g_attr_mu);
    memset(&g_attr, 0, sizeof g_attr);
    g_attr.pan_max = pan_max;
    g_attr.tilt_max = tilt_max;
    g_attr.home_pan = home_pan;
    g_attr.home_tilt = home_tilt;
}

inline void set_product(int id) {
    GlobalParams img;
    memset(&img, 0, sizeof img);
    img.product_id = id;
    global_params_set(&img, GP_PRODUCT_ID);
}
// Looks for the lowest id of the wanted kind, so tests need not name a product; -1 means there is
// none.
inline int find_product(bool camera) {
    for (int id = 0; id < kProductIdCount; ++id)
        if (is_camera_product(id) == camera)
            return id;
    return -1;
}
inline int uvc_word() {
    GlobalParams gp;
    global_params_get(&gp);
    return gp.activity.uvc_output_active;
}

struct Answer {
    int status = uvc::kFailed;
    std::vector<uint8_t> data;
};

// The output running with one host connected, shared by a suite; each test
// leaves it not streaming.
class UvcFixture : public ::testing::Test {
  public:
    // The order counts: the test root and its device file, the product, the attributes and the
    // timing must be in place before start() brings up the output that uses them.
    static void SetUpTestSuite() {
        root_ = std::make_unique<TestRoot>();
        { std::ofstream(root_->path() + "/dev/video4"); }
        set_product(find_product(true));
        set_attr(10000, 4000, 5000, 2000);
        uvcout_set_attr_getter(test_attr);
        uvcout_set_timing(300, 50);
        ASSERT_EQ(start(), 0);
    }
    // Takes things down in reverse: the host first, then the output, and the getter and timing are
    // put back once it has stopped. The root goes last because the device file lies under it.
    static void TearDownTestSuite() {
        host_.reset();
        uvcout_stop();
        uvcout_set_attr_getter(nullptr);
        uvcout_set_timing(300, 1000);
        root_.reset();
    }
    static int start() {
        // rec_ is static, so the handler captures nothing and stays valid from one test object to
        // the next.
        int r = uvcout_init([](const Json &q, Json &a) { return rec_.handle(q, a); });
        if (r != 0)
            return r;
        host_ = std::make_unique<uvc::UsbHost>();
        return host_->connect(uvc::usb_socket_path());
    }

    void SetUp() override {
        // clear() takes the same mutex, which is not recursive, so it has to run before the lock
        // below.
        rec_.clear();
        std::lock_guard<std::mutex> lk(rec_.mu);
        rec_.script = nullptr;
    }
    void TearDown() override {
        {
            // The lock ends with this block. Held over the waiting below, it would block handle()
            // and with it the output's messages.
            std::lock_guard<std::mutex> lk(rec_.mu);
            rec_.script = nullptr;
        }
        // A test that failed early may have left no host, or one that is disconnected.
        if (host_ && host_->connected())
            host_->set_streaming(false);
        wait_for([] { return uvcout_instance().streaming.load() == 0; });
    }

    // The selector goes in the high byte of wValue and the entity in the high byte of wIndex,
    // above the interface: entity 1 on interface 0 gives 0x0100. The length is an upper limit, and
    // the answer can be shorter.
    static Answer get(int interface, int entity, int selector, uint8_t request, uint16_t length) {
        uvc::Setup s;
        s.bmRequestType = uvc::kClassIn;
        s.bRequest = request;
        s.wValue = static_cast<uint16_t>(selector << 8);
        s.wIndex = static_cast<uint16_t>(entity << 8 | interface);
        s.wLength = length;
        Answer a;
        a.status = host_->request(s, {}, &a.data);
        return a;
    }
    static int set(int interface, int entity, int selector, const std::vector<uint8_t> &data) {
        uvc::Setup s;
        s.bmRequestType = uvc::kClassOut;
        s.bRequest = UVC_SET_CUR_;
        s.wValue = static_cast<uint16_t>(selector << 8);
        s.wIndex = static_cast<uint16_t>(entity << 8 | interface);
        s.wLength = static_cast<uint16_t>(data.size());
        return set_raw(s, data);
    }
    // The output closes a data stage with one more (stalling) response,
    // which would answer a request the host sends meanwhile: like a host
    // that waits for the status stage, the next request waits for it.
    static int set_raw(const uvc::Setup &s, const std::vector<uint8_t> &data) {
        // Taken before the request: the extra response may come before request() returns, and a
        // later count would include it and leave the wait to run into its limit.
        uint64_t before = model_stats().unsolicited_responses;
        int r = host_->request(s, data, nullptr);
        if (r == uvc::kDone)
            wait_for([before] { return model_stats().unsolicited_responses > before; });
        return r;
    }
    static UvcModelStats model_stats() {
        UvcModelStats st;
        uvc_model_stats("/dev/video4", &st);
        return st;
    }
    // The request error code, read as a host does.
    static int error_code() {
        Answer a = get(0, 0, 2, UVC_GET_CUR_, 1);
        // The -1 stands for a failed or oddly sized answer and cannot be mistaken for a code,
        // which is one byte.
        return a.status == uvc::kDone && a.data.size() == 1 ? a.data[0] : -1;
    }
    // The interval counts units of 100 ns, so 333333 means 30 frames a second. Fields not set here
    // are zero.
    static UvcStreamingControl control(int format, int frame, uint32_t interval, uint32_t max_size) {
        UvcStreamingControl c = {};
        c.bmHint = 1;
        c.bFormatIndex = static_cast<uint8_t>(format);
        c.bFrameIndex = static_cast<uint8_t>(frame);
        c.dwFrameInterval = interval;
        c.dwMaxVideoFrameSize = max_size;
        return c;
    }
    static std::vector<uint8_t> bytes(const UvcStreamingControl &c) {
        const uint8_t *p = reinterpret_cast<const uint8_t *>(&c);
        return std::vector<uint8_t>(p, p + sizeof c);
    }
    // A failed read returns a zeroed structure, so it shows up in a test as format 0 and frame 0.
    static UvcStreamingControl read_control(int selector) {
        Answer a = get(1, 0, selector, UVC_GET_CUR_, 26);
        UvcStreamingControl c = {};
        if (a.status == uvc::kDone && a.data.size() == sizeof c)
            memcpy(&c, a.data.data(), sizeof c);
        return c;
    }
    // Probe, commit and stream on, as a host does before taking frames.
    static void start_stream(int format, int frame, uint32_t max_size) {
        // The probe is read back and that answer is committed, so the commit carries the values
        // the output settled on.
        UvcStreamingControl c = control(format, frame, 333333, max_size);
        ASSERT_EQ(set(1, 0, 1, bytes(c)), uvc::kDone);
        ASSERT_EQ(set(1, 0, 2, bytes(read_control(1))), uvc::kDone);
        ASSERT_EQ(host_->set_streaming(true), uvc::kDone);
        // These assertions leave this helper but not the test that called it. On success the
        // stream is running on return, and frames can be fed at once.
        ASSERT_TRUE(wait_for([] { return uvcout_instance().streaming.load() == 1; }));
    }

  public:
    // One set of objects serves every suite derived from this class; each suite builds them anew
    // in SetUpTestSuite.
    static std::unique_ptr<TestRoot> root_;
    static std::unique_ptr<uvc::UsbHost> host_;
    static Recorder rec_;
};

inline std::unique_ptr<TestRoot> UvcFixture::root_;
inline std::unique_ptr<uvc::UsbHost> UvcFixture::host_;
inline Recorder UvcFixture::rec_;

// One encoded frame of the main stream.
struct Frame {
    // Points into the two vectors below, so a copied Frame would still refer to the buffers of the
    // original. Tests hand frames around by pointer.
    es_data_packet pkt;
    std::vector<uint8_t> payload;
    std::vector<uint8_t> params;

    Frame(int type, int w, int h, size_t size, uint8_t fill, size_t params_size = 0) {
        memset(&pkt, 0, sizeof pkt);
        payload.assign(size, fill);
        // The inverted fill keeps the parameter sets distinct from the picture: fill 0x02 gives
        // 0xfd.
        params.assign(params_size, static_cast<uint8_t>(fill ^ 0xff));
        pkt.chn = 0;
        pkt.type = type;
        pkt.width = w;
        pkt.height = h;
        pkt.framerate = 30;
        pkt.data[0] = payload.data();
        pkt.len[0] = static_cast<int32_t>(payload.size());
        if (params_size) {
            pkt.data[2] = params.data();
            pkt.len[2] = static_cast<int32_t>(params.size());
        }
    }
    int feed() { return uvcout_data_feed(&pkt); }
    // What the host should receive: an H.264 key frame has its parameter sets in front, other
    // types are the payload alone. With 37 and 60000 bytes that makes 60037.
    std::vector<uint8_t> on_wire() const {
        std::vector<uint8_t> out = pkt.type == ES_TYPE_H264_KEY ? params : std::vector<uint8_t>();
        out.insert(out.end(), payload.begin(), payload.end());
        return out;
    }
};

} // namespace uvctest
