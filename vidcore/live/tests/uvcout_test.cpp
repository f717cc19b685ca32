// The webcam output's streaming side: probe and commit as the host sees
// them, the video configuration it asks for, frames from the feed to the
// host, and its life under start and stop.
#include "uvcout_fixture.h"

#include <atomic>

using namespace uvctest;

namespace {

class UvcOutTest : public UvcFixture {};

// One probe: what the host sends, the values it should read back after correction, and the text of
// the expected warning.
struct ProbeCase {
    const char *name;
    UvcStreamingControl sent;
    int format, frame;
    uint32_t interval, max_size;
    const char *warning; // "" when none is expected
};

// True when the console shows `text` on a warning line. The warnings are
// read from the console, where every line is printed: the log buffer skips
// a line whenever another thread holds it at that moment.
bool warned(const std::string &console, const std::string &text) {
    size_t at = console.find(text);
    if (at == std::string::npos)
        return false;
    size_t line = console.rfind('\n', at);
    // No newline before the match means that it stands on the first line, which starts at 0.
    line = line == std::string::npos ? 0 : line + 1;
    return console.substr(line, at - line).find("WARNING!") != std::string::npos;
}

TEST_F(UvcOutTest, ProbeIsCorrectedToTheFormatTable) {
    // Format 1 has two frame sizes and format 2 has three, so frame 3 is corrected in one and kept
    // in the other. A maximum size of 0 becomes 1920 * 1080 = 2073600 for frame 2, while any other
    // size in the table here is kept, even 7.
    const ProbeCase cases[] = {
        {"format 3", control(3, 1, 333333, 100), 1, 1, 333333, 100, "unsupport format index[3]"},
        {"interval 0", control(2, 2, 0, 100), 2, 2, 333333, 100, "unsupport frame interval[0]"},
        {"interval 500000", control(1, 1, 500000, 100), 1, 1, 333333, 100, "unsupport frame interval[500000]"},
        {"max size 0", control(1, 2, 166666, 0), 1, 2, 166666, 2073600, "unsupport dwMaxVideoFrameSize[0]"},
        {"frame 3 of format 1", control(1, 3, 333333, 100), 1, 1, 333333, 100, "unsupport frame index[3]"},
        {"2160p kept", control(2, 3, 416666, 7), 2, 3, 416666, 7, ""},
    };
    for (const ProbeCase &c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        UvcStreamingControl sent = c.sent;
        // The output fills in the hint and the delay itself, so 0 and 9 must come back as 1 and 0.
        // The quality of 77 passes through unchanged.
        sent.bmHint = 0;
        sent.wDelay = 9;
        sent.wCompQuality = 77;
        int set_status = set(1, 0, 1, bytes(sent));
        // The read stays inside the capture, so warnings printed until its answer are collected
        // too.
        UvcStreamingControl got = read_control(1);
        std::string console = testing::internal::GetCapturedStdout();
        // Checked after the capture has ended: an assertion that left the test earlier would leave
        // the console captured for the tests that follow.
        ASSERT_EQ(set_status, uvc::kDone);
        EXPECT_EQ(unsigned(got.bFormatIndex), unsigned(c.format));
        EXPECT_EQ(unsigned(got.bFrameIndex), unsigned(c.frame));
        EXPECT_EQ(unsigned(got.dwFrameInterval), c.interval);
        EXPECT_EQ(unsigned(got.dwMaxVideoFrameSize), c.max_size);
        EXPECT_EQ(unsigned(got.bmHint), 1u);
        EXPECT_EQ(unsigned(got.wDelay), 0u);
        EXPECT_EQ(unsigned(got.wCompQuality), 77u);
        if (*c.warning) {
            EXPECT_TRUE(warned(console, c.warning)) << console;
        }
    }
    // Format 3 gets both format warnings.
    testing::internal::CaptureStdout();
    int set_status = set(1, 0, 1, bytes(control(3, 1, 333333, 100)));
    std::string console = testing::internal::GetCapturedStdout();
    ASSERT_EQ(set_status, uvc::kDone);
    EXPECT_TRUE(warned(console, "unsupport format index[3] frame index[1]")) << console;
    EXPECT_TRUE(warned(console, "unsupport format index[3]                    use default format index")) << console;
}

TEST_F(UvcOutTest, StreamingRequestsAnswerOrStall) {
    struct Case {
        int selector;
        uint8_t request;
        int status;
        std::vector<uint8_t> data; // checked when not empty
        int code;
    };
    // The default is the first row of the table, with 1280 * 720 = 921600 as the maximum size.
    UvcStreamingControl def = control(1, 1, 333333, 921600);
    // Selector 1 is the probe and 2 the commit. The commit refuses the range and default requests
    // that the probe answers, and an unknown selector is refused in the same way, with code 6.
    const Case cases[] = {
        {1, UVC_GET_LEN_, uvc::kDone, {26}, 0},
        {2, UVC_GET_LEN_, uvc::kDone, {26}, 0},
        {1, UVC_GET_INFO_, uvc::kDone, {3}, 0},
        {2, UVC_GET_INFO_, uvc::kDone, {3}, 0},
        {1, UVC_GET_DEF_, uvc::kDone, bytes(def), 0},
        {1, UVC_GET_RES_, uvc::kDone, std::vector<uint8_t>(26, 0), 0},
        {2, UVC_GET_MIN_, uvc::kStalled, {}, 6},
        {2, UVC_GET_MAX_, uvc::kStalled, {}, 6},
        {2, UVC_GET_RES_, uvc::kStalled, {}, 6},
        {2, UVC_GET_DEF_, uvc::kStalled, {}, 6},
        {3, UVC_GET_CUR_, uvc::kStalled, {}, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "selector " << c.selector << " request " << int(c.request));
        Answer a = get(1, 0, c.selector, c.request, 26);
        EXPECT_EQ(a.status, c.status);
        if (!c.data.empty()) {
            EXPECT_EQ(a.data, c.data);
        }
        EXPECT_EQ(error_code(), c.code);
    }
}

// A camera product gets one flat message, other products a "venc" list with a key interval. The
// frame rate is 10000000 divided by the interval, so 416666 gives 24 and 200000 gives 50; the key
// interval is twice the rate, here 100.
TEST_F(UvcOutTest, CommitAsksForTheVideoConfigurationOfTheProduct) {
    struct Case {
        bool camera;
        int format, frame;
        uint32_t interval;
        const char *expected;
    };
    // In the last row format 7 and frame 9 fall back to 1 and 1, which is 1280x720, while the
    // valid interval 166666 is kept and gives 60 frames a second.
    const Case cases[] = {
        {true, 2, 3, 416666,
         R"({"target":{"path":"video","group":"setinfo"},"group":"uvcout_video_config","opt":"compressed_codec_setup",)"
         R"("data":{"codec":0,"width":3840,"height":2160,"framerate":24}})"},
        {false, 1, 2, 200000,
         R"({"target":{"path":"video","group":"setinfo"},"group":"venc","venc":[{"stream_id":0,"codec":)"
         R"({"selected_id":2},"rotate":{"selected_id":0},"width":1920,"height":1080,"framerate":50,"keyinterval":100}]})"},
        // A commit outside the table is corrected before it picks a row.
        {false, 7, 9, 166666,
         R"({"target":{"path":"video","group":"setinfo"},"group":"venc","venc":[{"stream_id":0,"codec":)"
         R"({"selected_id":2},"rotate":{"selected_id":0},"width":1280,"height":720,"framerate":60,"keyinterval":120}]})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        set_product(find_product(c.camera));
        // Drops the message of the case before, so that the first "video" request is the one this
        // commit causes.
        rec_.clear();
        ASSERT_EQ(set(1, 0, 2, bytes(control(c.format, c.frame, c.interval, 1000))), uvc::kDone);
        ASSERT_TRUE(wait_for([] { return !rec_.taken("video").empty(); }));
        EXPECT_EQ(rec_.taken("video")[0].dump(), c.expected);
    }
    // The commit reads back as corrected, 1 and 1, and not as the 7 and 9 that were sent.
    UvcStreamingControl got = read_control(2);
    EXPECT_EQ(unsigned(got.bFormatIndex), 1u);
    EXPECT_EQ(unsigned(got.bFrameIndex), 1u);
    // The product is shared by the suite, and later tests expect the camera form of the message.
    set_product(find_product(true));
}

TEST_F(UvcOutTest, RefusedConfigurationIsResentOnceNewestOnly) {
    // The message thread may still be inside the script when the test ends.
    auto refusals = std::make_shared<std::atomic<int>>(0);
    {
        std::lock_guard<std::mutex> lk(rec_.mu);
        rec_.script = [refusals](const Json &q, Json &a) {
            // fetch_add returns the old count, so the messages that see 0 and 1 are refused and
            // the third is accepted.
            if (q["target"]["path"] == "video" && refusals->fetch_add(1) < 2)
                a["status"] = "10001";
        };
    }
    ASSERT_EQ(set(1, 0, 2, bytes(control(1, 1, 333333, 1000))), uvc::kDone);
    ASSERT_EQ(set(1, 0, 2, bytes(control(1, 2, 333333, 1000))), uvc::kDone);
    // Both refusals must have happened before the wait for a resend starts, or the third message
    // could not be told from a late second one.
    ASSERT_TRUE(wait_for([] { return rec_.taken("video").size() == 2; }));
    // About eleven seconds after the first refusal the newest comes again.
    ASSERT_TRUE(wait_for([] { return rec_.taken("video").size() == 3; }, 20000));
    std::vector<Json> v = rec_.taken("video");
    // The resend equals the 1920x1080 request; the older 1280x720 one is given up.
    EXPECT_EQ(v[2], v[1]);
    EXPECT_EQ(v[2]["data"]["width"], 1920);
    // Accepted this time: nothing more comes (the countdown would be 11 s).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(rec_.taken("video").size(), 3u);
}

TEST_F(UvcOutTest, MjpegFramesOfTheCommittedSizeReachTheHost) {
    // Commits format 1 at 1280x720. Of the frames below, the first has another size, the second
    // another codec and the third another channel.
    start_stream(1, 1, 1280 * 720);
    Frame wrong(ES_TYPE_MJPEG, 1920, 1080, 3000, 0x11);
    Frame h264(ES_TYPE_H264_KEY, 1280, 720, 3000, 0x22, 20);
    Frame sub(ES_TYPE_MJPEG, 1280, 720, 3000, 0x33);
    sub.pkt.chn = 1;
    Frame good(ES_TYPE_MJPEG, 1280, 720, 150000, 0x44);
    Frame good2(ES_TYPE_MJPEG, 1280, 720, 90000, 0x55);
    // A frame that does not fit the stream is skipped without an error: feed() returns 0 for it as
    // well.
    for (Frame *f : {&wrong, &h264, &sub, &good, &good2})
        EXPECT_EQ(f->feed(), 0);
    host_->grant(2);
    std::vector<uint8_t> got;
    ASSERT_EQ(host_->next_frame(got, 5000 * time_scale()), 0);
    // The fill bytes differ from frame to frame, so a mismatch shows which frame slipped through.
    EXPECT_EQ(got, good.on_wire());
    ASSERT_EQ(host_->next_frame(got, 5000 * time_scale()), 0);
    EXPECT_EQ(got, good2.on_wire());
}

TEST_F(UvcOutTest, H264StartsAtAKeyFrameWithItsParameterSets) {
    // The first delta frame is fed before a key frame, and a decoder could do nothing with it. It
    // must be dropped, so the host's first frame is the key frame.
    start_stream(2, 2, 1920 * 1080);
    Frame p1(ES_TYPE_H264, 1920, 1080, 4000, 0x01);
    Frame key(ES_TYPE_H264_KEY, 1920, 1080, 60000, 0x02, 37);
    Frame p2(ES_TYPE_H264, 1920, 1080, 5000, 0x03);
    for (Frame *f : {&p1, &key, &p2})
        f->feed();
    host_->grant(2);
    std::vector<uint8_t> got;
    ASSERT_EQ(host_->next_frame(got, 5000 * time_scale()), 0);
    EXPECT_EQ(got, key.on_wire());
    // Checks the length by plain numbers, so the test does not rest on on_wire() alone.
    ASSERT_EQ(got.size(), 37u + 60000u);
    ASSERT_EQ(host_->next_frame(got, 5000 * time_scale()), 0);
    EXPECT_EQ(got, p2.on_wire());
}

TEST_F(UvcOutTest, FrameLongerThanTheBufferIsDroppedAndCounted) {
    // Read before the stream starts, because stream-on itself completes buffers empty and those
    // are part of the sum below.
    uint64_t empty_before = model_stats().empty_completed;
    // The maximum size of 1000 is the limit under test: 5000 bytes are too long, while 900 and
    // exactly 1000 pass.
    start_stream(1, 1, 1000);
    int buffers;
    {
        std::lock_guard<std::mutex> lk(uvcout_instance().buffer_mu);
        // The driver has a say in the number of buffers, so it is read instead of assumed, under
        // the lock that guards it.
        buffers = uvcout_instance().buffer_count;
    }
    uint64_t before = uvcout_instance().oversize_drops.load();
    Frame big(ES_TYPE_MJPEG, 1280, 720, 5000, 0x66);
    Frame small(ES_TYPE_MJPEG, 1280, 720, 900, 0x77);
    Frame exact(ES_TYPE_MJPEG, 1280, 720, 1000, 0x78);
    big.feed();
    small.feed();
    exact.feed();
    host_->grant(4);
    std::vector<uint8_t> got;
    ASSERT_EQ(host_->next_frame(got, 5000 * time_scale()), 0);
    EXPECT_EQ(got, small.on_wire());
    ASSERT_EQ(host_->next_frame(got, 5000 * time_scale()), 0);
    EXPECT_EQ(got, exact.on_wire());
    EXPECT_EQ(uvcout_instance().oversize_drops.load(), before + 1);
    // The buffer the big one would have filled went back empty: besides the
    // first empty pass of each buffer at stream-on, one empty completion.
    EXPECT_EQ(model_stats().empty_completed - empty_before, static_cast<uint64_t>(buffers) + 1);
}

// A buffer held for the next frame belongs to the buffer set it came from;
// queued into the next set it would be refused there and lose a frame.
TEST_F(UvcOutTest, HeldBufferIsForgottenWhenTheBuffersGo) {
    UvcOut &u = uvcout_instance();
    // Reads the index under its lock on each call, as the output's threads change it. A negative
    // value means that no buffer is held.
    auto held = [&u] {
        std::lock_guard<std::mutex> lk(u.buffer_mu);
        return u.held_buffer;
    };
    start_stream(1, 1, 1280 * 720);
    // No frame has been fed, so the output sits on an empty buffer. Unless this is seen first, the
    // check after stream-off would prove nothing.
    ASSERT_TRUE(wait_for([&] { return held() >= 0; }));
    ASSERT_EQ(host_->set_streaming(false), uvc::kDone);
    EXPECT_TRUE(wait_for([&] { return held() < 0; }));
    start_stream(1, 1, 1280 * 720);
    // The first frame of the second stream must arrive; a stale index from the first set would
    // cost exactly this one.
    Frame f(ES_TYPE_MJPEG, 1280, 720, 3000, 0x21);
    f.feed();
    host_->grant(1);
    std::vector<uint8_t> got;
    ASSERT_EQ(host_->next_frame(got, 5000 * time_scale()), 0);
    EXPECT_EQ(got, f.on_wire());
}

TEST_F(UvcOutTest, DriverGrantingFortyBuffersGetsThirtyTwoMapped) {
    // Has to come before the stream starts, as that is when the buffers are requested.
    ASSERT_EQ(host_->set_driver_min_buffers(40), 0);
    start_stream(1, 1, 1280 * 720);
    {
        std::lock_guard<std::mutex> lk(uvcout_instance().buffer_mu);
        EXPECT_EQ(uvcout_instance().buffer_count, 32);
    }
    // The stream must still deliver although 8 of the 40 granted buffers stay unused.
    Frame f(ES_TYPE_MJPEG, 1280, 720, 2000, 0x12);
    f.feed();
    host_->grant(1);
    std::vector<uint8_t> got;
    ASSERT_EQ(host_->next_frame(got, 5000 * time_scale()), 0);
    EXPECT_EQ(got, f.on_wire());
    // The host outlives this test, so the setting is put back for the next one.
    host_->set_driver_min_buffers(0);
}

TEST_F(UvcOutTest, StreamOffRightAfterASetCurIsNotLost) {
    start_stream(1, 1, 1280 * 720);
    // A commit (which holds its setup for 2 ms) and the alternate setting 0
    // in one write: the stream-off is queued before the commit's data stage.
    auto msg = [](uint8_t type, const std::vector<uint8_t> &payload) {
        std::vector<uint8_t> m{type};
        uint32_t n = static_cast<uint32_t>(payload.size());
        for (int i = 0; i < 4; ++i)
            m.push_back(static_cast<uint8_t>(n >> (8 * i)));
        m.insert(m.end(), payload.begin(), payload.end());
        return m;
    };
    uvc::Setup s;
    s.bmRequestType = uvc::kClassOut;
    s.bRequest = UVC_SET_CUR_;
    // Selector 2, the commit, on interface 1 with entity 0.
    s.wValue = 2 << 8;
    s.wIndex = 1;
    s.wLength = 26;
    std::vector<uint8_t> sp{0x77, 0x77, 0, 0};
    uint8_t setup[8];
    uvc::setup_pack(s, setup);
    sp.insert(sp.end(), setup, setup + 8);
    std::vector<uint8_t> ctrl = bytes(control(1, 1, 333333, 921600));
    sp.insert(sp.end(), ctrl.begin(), ctrl.end());
    std::vector<uint8_t> wire = msg('S', sp);
    std::vector<uint8_t> alt = msg('A', {0x78, 0x77, 0, 0, 0});
    wire.insert(wire.end(), alt.begin(), alt.end());
    // Goes around request(), which would wait for the commit's result and so separate the two
    // messages.
    ASSERT_EQ(host_->send_raw(wire.data(), wire.size()), 0);
    EXPECT_TRUE(wait_for([] { return uvcout_instance().streaming.load() == 0; }));
    // The commit went through too, and the host is still served.
    EXPECT_TRUE(wait_for([] { return !rec_.taken("video").empty(); }));
    // A plain query must still be answered, which shows that the event handling has survived.
    EXPECT_EQ(get(1, 0, 1, UVC_GET_LEN_, 1).status, uvc::kDone);
}

TEST_F(UvcOutTest, SecondStreamOnChangesNothingAndDisconnectStops) {
    EXPECT_TRUE(wait_for([] { return uvc_word() == 1; }));
    start_stream(1, 1, 1280 * 720);
    void *first;
    {
        std::lock_guard<std::mutex> lk(uvcout_instance().buffer_mu);
        // If the second stream-on set up the buffers again, the first one could be mapped at
        // another address.
        first = uvcout_instance().buffers[0].start;
    }
    ASSERT_EQ(host_->set_streaming(true), uvc::kDone);
    {
        std::lock_guard<std::mutex> lk(uvcout_instance().buffer_mu);
        EXPECT_EQ(uvcout_instance().buffers[0].start, first);
    }
    host_->disconnect();
    // The buffers go after the streaming flag: wait for both.
    EXPECT_TRUE(wait_for([] {
        if (uvcout_instance().streaming.load() != 0 || uvc_word() != 0)
            return false;
        // The lock is taken after the cheap checks and released between polls, so the output can
        // get at its buffers to free them.
        std::lock_guard<std::mutex> lk(uvcout_instance().buffer_mu);
        return uvcout_instance().buffer_count == 0;
    }));
    {
        std::lock_guard<std::mutex> lk(uvcout_instance().buffer_mu);
        EXPECT_EQ(uvcout_instance().buffer_count, 0);
        EXPECT_EQ(uvcout_instance().buffers[0].start, nullptr);
        EXPECT_EQ(uvcout_instance().held_buffer, -1);
    }
    // The suite shares this host, so it is connected again, and the wait lets the output notice it
    // before the next test.
    ASSERT_EQ(host_->connect(uvc::usb_socket_path()), 0);
    EXPECT_TRUE(wait_for([] { return uvc_word() == 1; }));
}

TEST_F(UvcOutTest, InitWhileRunningStartsNothingMore) {
    UvcOut &u = uvcout_instance();
    // The event thread's handle stands for the running output: a second start would replace it.
    pthread_t ev = u.event_thr;
    EXPECT_EQ(uvcout_init([](const Json &, Json &) { return 0; }), 0);
    EXPECT_TRUE(pthread_equal(ev, u.event_thr));
    // A missing handler is refused even while the output is running, although a valid one returns
    // 0.
    EXPECT_EQ(uvcout_init(nullptr), -1);
}

// Start and stop while a host streams and the distributor feeds frames.
TEST_F(UvcOutTest, FiftyStartsAndStopsWhileStreaming) {
    // The suite's host and output are taken down first, so that the shorter timing is set while
    // nothing runs.
    host_.reset();
    uvcout_stop();
    uvcout_set_timing(2, 20);
    std::atomic<bool> feeding{true};
    // Feeds without a pause through the stops as well, so feed() also gets called while the output
    // is stopping, stopped or starting.
    std::thread feeder([&feeding] {
        Frame f(ES_TYPE_MJPEG, 1280, 720, 20000, 0x5a);
        while (feeding.load()) {
            f.feed();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(start(), 0);
        start_stream(1, 1, 1280 * 720);
        host_->grant(1);
        std::vector<uint8_t> got;
        // One whole frame has to arrive in each round, which shows that the restarted output
        // really streams and was not merely started.
        EXPECT_EQ(host_->next_frame(got, 5000 * time_scale()), 0);
        EXPECT_EQ(got.size(), 20000u);
        // Odd rounds stop an output whose host has left, even rounds one that is still streaming
        // to its host.
        if (i % 2)
            host_.reset(); // half of them with the host gone first
        EXPECT_EQ(uvcout_stop(), 0);
        host_.reset();
    }
    feeding = false;
    // The thread uses the flag by reference, so it must have ended before the flag goes out of
    // scope.
    feeder.join();
    // Puts back the suite's timing and starts the output again, since TearDown and the tests after
    // this one expect it running with a host.
    uvcout_set_timing(300, 50);
    ASSERT_EQ(start(), 0);
}

} // namespace
