// The NDI sender in process, observed by a receiver made with the runtime:
// what each fed packet becomes, the restart sync, the key-frame requests,
// the connection metadata, and stop and start while frames are fed.
#include "ndi_test_util.h"

#include "live.h"
#include "live_test.h"

#include "../../system/queries/queries.h"

#include <httplib.h>

#include <atomic>
#include <thread>

using namespace ndi_test;

namespace {

// Runs one sender inside the test process, created from the Framework of the test device, while
// the tests watch it through receivers that connect by its name. Packet times are in microseconds
// and the receiver's in units of 100 ns, so the tests compare against pts * 10: a packet fed with
// 500 is looked for as 5000.
class NdiSenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        NDI_NEED_PRIVATE_NETWORK();
        ASSERT_TRUE(dev.start());
    }
    // The hold and the feed pause are process-wide and may still be set when a test ends early, so
    // they are lifted before the stop, which waits for feeds that are inside. The stop also runs
    // after tests that have already destroyed their sender.
    void TearDown() override {
        ndi_server_hold_for_test(false);
        ndi_server_feed_pause_for_test(0);
        ndi_mediaserver_destroy();
    }
    // Changes the machine name alone; an empty one makes the sender name itself after the main
    // address.
    Json settings(const std::string &machinename) {
        Json s = dev.fw->get_ndi_setup();
        s["ndi"]["machinename"] = machinename;
        return s;
    }
    void start(const std::string &name) { ASSERT_EQ(ndi_mediaserver_create(settings(name), *dev.fw), 0); }

    // Video frames of the receiver until the one with this pts (100 ns);
    // the frames before it are returned in *before.
    bool video_until(Receiver &r, int64_t pts, VideoSeen *out, std::vector<int64_t> *before = nullptr) {
        // One deadline covers the whole search: a wait that brings no frame leads to another try,
        // not to a failure.
        auto until = deadline_in(5000);
        while (Clock::now() < until) {
            if (!r.next_video(out, 500))
                continue;
            // Frames passed over on the way are used up, so a test has to ask for its times in the
            // order they were sent.
            if (out->packet.pts == pts)
                return true;
            if (before)
                before->push_back(out->packet.pts);
        }
        return false;
    }
    bool audio_until(Receiver &r, int64_t pts, AudioSeen *out, std::vector<int64_t> *before = nullptr) {
        auto until = deadline_in(5000);
        while (Clock::now() < until) {
            if (!r.next_audio(out, 500))
                continue;
            // AAC carries its time in the compressed packet's header. PCM has no such header, so
            // the frame's timecode is used for it.
            int64_t seen = out->frame.FourCC == NDIlib_FourCC_audio_type_AAC ? out->packet.pts : out->frame.timecode;
            if (seen == pts)
                return true;
            if (before)
                before->push_back(seen);
        }
        return false;
    }

    Device dev;
};

// Stands in for the main address while none is known, both in the capabilities text and in the
// name of an unnamed source.
const char kNoAddress[] = "---.---.---.---";


TEST_F(NdiSenderTest, FeedWithoutSenderAndOutsideItsStreams) {
    Packet p;
    make_video(p, 0, ES_TYPE_H264_KEY, 1280, 720, 1000);
    EXPECT_EQ(ndi_server_data_feed(nullptr), -1);
    EXPECT_EQ(ndi_server_data_feed(p.get()), -1); // not running
    EXPECT_EQ(ndi_server_connection_count(), 0);
    // Without a running sender the tag and the address update have nothing to act on and must
    // simply return.
    ndi_send_metadata_tag("nothing_to_send_on");
    ndi_server_update_ip("127.0.0.9");

    start("feed-refusals");
    // The sub stream, channel 1, takes pictures less than 1280 wide: 1279 returns 0, 1280 returns
    // -1. Channel 2 is refused at any rate here, while MJPEG and MP3 on channel 0 return 0, so a 0
    // does not prove that something was sent.
    struct Case {
        int chn;
        int type;
        int width;
        int result;
    } cases[] = {
        {1, ES_TYPE_H264, 1280, -1}, {1, ES_TYPE_H264, 1920, -1}, {2, ES_TYPE_H264, 640, -1},
        {0, ES_TYPE_MJPEG, 1280, 0}, {0, ES_TYPE_MP3, 0, 0},      {1, ES_TYPE_H264, 1279, 0},
    };
    for (const Case &c : cases) {
        make_video(p, c.chn, c.type, c.width, 720, 2000);
        EXPECT_EQ(ndi_server_data_feed(p.get()), c.result) << c.chn << " " << c.type << " " << c.width;
    }
}

TEST_F(NdiSenderTest, VideoRecordsAsTheReceiverSeesThem) {
    start("video-records");
    // The high receiver gets channel 0; low connects with the flag set and gets channel 1, the sub
    // stream.
    Receiver high, low;
    ASSERT_TRUE(high.connect("video-records"));
    ASSERT_TRUE(low.connect("video-records", true));
    // Feeding starts once both connections are counted, since a frame sent earlier could miss a
    // receiver and its row would then wait in vain.
    ASSERT_TRUE(sender_sees(2));

    // The FourCC of the frame tells the streams apart, upper case for the main and lower case for
    // the sub stream, while the codec in the packet header is upper case for both.
    struct Case {
        const char *what;
        int chn, type, width, height, fps, rotation, frac;
        // expected
        uint32_t fourcc, codec;
        // Rotations 1 and 3 exchange width and height, so 1920x1080 becomes 1080x1920 with an
        // aspect of 0.5625. The rate is the frame rate times 1000 over 1000, or over 1001 when
        // frac is set: 30 becomes 30000/1001.
        int xres, yres, rate_n, rate_d;
        float aspect;
        bool key;
        // Key frames get the packet's parameter sets put in front, except for the inline type,
        // whose payload goes out unchanged, as does that of a frame that is no key frame.
        bool ps; // parameter sets before the payload
    } cases[] = {
        {"frame rate 0 sent as 60", 0, ES_TYPE_H264_KEY, 1920, 1080, 0, 0, 0, NDIlib_FourCC_video_type_H264,
         NDIlib_FourCC_video_type_H264, 1920, 1080, 60000, 1000, 1920.0f / 1080.0f, true, true},
        {"rotation 1 swaps", 0, ES_TYPE_H264_KEY, 1920, 1080, 30, 1, 0, NDIlib_FourCC_video_type_H264,
         NDIlib_FourCC_video_type_H264, 1080, 1920, 30000, 1000, 0.5625f, true, true},
        {"rotation 3 swaps", 0, ES_TYPE_H264_KEY, 1920, 1080, 30, 3, 0, NDIlib_FourCC_video_type_H264,
         NDIlib_FourCC_video_type_H264, 1080, 1920, 30000, 1000, 0.5625f, true, true},
        {"rotation 2 keeps", 0, ES_TYPE_H264_KEY, 1920, 1080, 30, 2, 0, NDIlib_FourCC_video_type_H264,
         NDIlib_FourCC_video_type_H264, 1920, 1080, 30000, 1000, 1920.0f / 1080.0f, true, true},
        {"not a key frame", 0, ES_TYPE_H264, 1920, 1080, 25, 0, 0, NDIlib_FourCC_video_type_H264,
         NDIlib_FourCC_video_type_H264, 1920, 1080, 25000, 1000, 1920.0f / 1080.0f, false, false},
        {"fractional H.265", 0, ES_TYPE_H265_KEY, 1280, 720, 30, 0, 1, NDIlib_FourCC_video_type_HEVC,
         NDIlib_FourCC_video_type_HEVC, 1280, 720, 30000, 1001, 1280.0f / 720.0f, true, true},
        {"inline parameter sets", 0, ES_TYPE_H264_KEY_INLINE, 1280, 720, 30, 0, 0, NDIlib_FourCC_video_type_H264,
         NDIlib_FourCC_video_type_H264, 1280, 720, 30000, 1000, 1280.0f / 720.0f, true, false},
        {"sub stream 1279 wide", 1, ES_TYPE_H264_KEY, 1279, 720, 30, 0, 0, NDIlib_FourCC_video_type_h264,
         NDIlib_FourCC_video_type_H264, 1279, 720, 30000, 1000, 1279.0f / 720.0f, true, true},
        {"sub stream H.265", 1, ES_TYPE_H265_KEY, 640, 360, 15, 0, 0, NDIlib_FourCC_video_type_hevc,
         NDIlib_FourCC_video_type_HEVC, 640, 360, 15000, 1000, 640.0f / 360.0f, true, true},
    };
    int64_t pts = 100000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Every row gets a time of its own, by which video_until picks out its frame.
        pts += 33333;
        Packet p;
        make_video(p, c.chn, c.type, c.width, c.height, pts);
        p.pkt.framerate = c.fps;
        p.pkt.rotation = c.rotation;
        p.pkt.frac_fps = c.frac;
        int r = ndi_server_data_feed(p.get());
        // While a receiver still waits for a key frame, a feed may return the request for one; the
        // packet is sent all the same.
        EXPECT_TRUE(r == 0 || r == ES_REQUEST_KEYFRAME) << r;
        if (c.fps <= 0) {
            EXPECT_EQ(p.pkt.framerate, 60); // written back into the packet
        }

        VideoSeen v;
        ASSERT_TRUE(video_until(c.chn == 0 ? high : low, pts * 10, &v));
        EXPECT_EQ(v.frame.FourCC, c.fourcc);
        EXPECT_EQ(v.frame.xres, c.xres);
        EXPECT_EQ(v.frame.yres, c.yres);
        EXPECT_EQ(v.frame.frame_rate_N, c.rate_n);
        EXPECT_EQ(v.frame.frame_rate_D, c.rate_d);
        EXPECT_FLOAT_EQ(v.frame.picture_aspect_ratio, c.aspect);
        EXPECT_EQ(v.frame.frame_format_type, NDIlib_frame_format_type_progressive);
        EXPECT_EQ(v.frame.timecode, p.pkt.abs_time * 10);
        EXPECT_EQ(v.metadata, "<Talvenor/>");

        // Builds the bytes the receiver should find after the packet header, parameter sets first
        // where the row expects them.
        std::vector<uint8_t> want = c.ps ? p.ps : std::vector<uint8_t>();
        want.insert(want.end(), p.payload.begin(), p.payload.end());
        EXPECT_EQ(v.packet.version, sizeof(NDIlib_compressed_packet_t));
        EXPECT_EQ(v.packet.fourCC, c.codec);
        EXPECT_EQ(v.packet.dts, v.packet.pts);
        EXPECT_EQ(v.packet.flags, c.key ? 1u : 0u);
        EXPECT_EQ(v.packet.data_size, want.size());
        // The parameter sets are part of the data and counted in data_size, not announced as extra
        // data.
        EXPECT_EQ(v.packet.extra_data_size, 0u);
        EXPECT_EQ(size_t(v.frame.data_size_in_bytes), sizeof(NDIlib_compressed_packet_t) + want.size());
        EXPECT_EQ(v.payload(), want);
    }

    // A raw picture of the media player goes out as NV12, planes as given.
    Packet raw;
    raw.pkt.chn = 0;
    raw.pkt.type = ES_TYPE_RAW_NV12;
    raw.pkt.width = 64;
    raw.pkt.height = 32;
    raw.payload = bytes(64 * 32, 1);
    // NV12 has half as many chroma bytes as luma bytes: 64 * 32 = 2048 and 64 * 16 = 1024.
    raw.uv = bytes(64 * 16, 2);
    EXPECT_EQ(ndi_server_data_feed(raw.get()), 0);
    VideoSeen v;
    bool nv12 = false;
    // Frames of the rows above may still be waiting at this receiver, so it reads on until the
    // NV12 picture arrives or no more frames come.
    while (!nv12 && high.next_video(&v))
        nv12 = v.frame.FourCC == NDIlib_FourCC_video_type_NV12;
    ASSERT_TRUE(nv12);
    EXPECT_EQ(v.frame.xres, 64);
    EXPECT_EQ(v.frame.yres, 32);
    // The test sets no frame rate on this packet; the picture goes out as 30000/1001.
    EXPECT_EQ(v.frame.frame_rate_N, 30000);
    EXPECT_EQ(v.frame.frame_rate_D, 1001);
    EXPECT_EQ(v.frame.line_stride_in_bytes, 64);
    // The stride equals the width, so the chroma plane follows the luma plane without padding.
    std::vector<uint8_t> planes = raw.payload;
    planes.insert(planes.end(), raw.uv.begin(), raw.uv.end());
    EXPECT_EQ(v.data, planes);
}

// The first packet after an encoder start (sequence 0) goes out first:
// what was queued before it is dropped, on the video and the audio ring.
TEST_F(NdiSenderTest, RestartSyncDropsWhatWasQueuedBefore) {
    start("restart-sync");
    Receiver r;
    ASSERT_TRUE(r.connect("restart-sync"));
    ASSERT_TRUE(sender_sees(1));

    // While the hold is on, packets pile up in the rings. Without it the old ones could be sent
    // before the packet with sequence 0 arrives, and nothing would be left to drop.
    ndi_server_hold_for_test(true);
    Packet p;
    // The times jump back at the restart, from 3000 to 500, so it is the sequence number 0 that
    // marks the new start and not the time.
    struct Fed {
        int type;
        int64_t pts;
        int seq;
    } video[] = {{ES_TYPE_H264_KEY, 1000, 7}, {ES_TYPE_H264, 2000, 8}, {ES_TYPE_H264, 3000, 9},
                 {ES_TYPE_H264_KEY, 500, 0},  {ES_TYPE_H264, 600, 1}};
    for (const Fed &f : video) {
        make_video(p, 0, f.type, 1280, 720, f.pts, f.seq);
        ndi_server_data_feed(p.get());
    }
    Fed audio[] = {{0, 100, 5}, {0, 200, 6}, {0, 50, 0}, {0, 60, 1}};
    for (const Fed &f : audio) {
        make_aac(p, f.pts, true, 200, 48000, 2, f.seq);
        ndi_server_data_feed(p.get());
    }
    // After the release one more packet of each kind is fed, to show that the stream runs on from
    // the queued packets without a gap.
    ndi_server_hold_for_test(false);
    make_video(p, 0, ES_TYPE_H264, 1280, 720, 700, 2);
    ndi_server_data_feed(p.get());
    make_aac(p, 70, true, 200, 48000, 2, 2);
    ndi_server_data_feed(p.get());

    VideoSeen v;
    std::vector<int64_t> before;
    // The packet with sequence 0 has pts 500 and is seen as 5000. Had an old packet survived, its
    // time, such as 10000, would be in the before list.
    ASSERT_TRUE(video_until(r, 5000, &v, &before));
    EXPECT_TRUE(before.empty()) << before.size() << " frames came before the new sequence";
    ASSERT_TRUE(r.next_video(&v));
    EXPECT_EQ(v.packet.pts, 6000);
    ASSERT_TRUE(r.next_video(&v));
    EXPECT_EQ(v.packet.pts, 7000);

    AudioSeen a;
    std::vector<int64_t> audio_before;
    // The same for audio: 50 is seen as 500, and the packets fed with 100 and 200 must be gone.
    ASSERT_TRUE(audio_until(r, 500, &a, &audio_before));
    EXPECT_TRUE(audio_before.empty()) << audio_before.size() << " audio frames came before the new sequence";
    ASSERT_TRUE(r.next_audio(&a));
    EXPECT_EQ(a.packet.pts, 600);
    ASSERT_TRUE(r.next_audio(&a));
    EXPECT_EQ(a.packet.pts, 700);
}

// A receiver that waits for its first key frame gets one request passed to
// the encoder, however many frames follow, until a key frame went out.
TEST_F(NdiSenderTest, KeyFrameRequestedOncePerRequest) {
    start("key-request");
    Receiver r;
    ASSERT_TRUE(r.connect("key-request"));
    ASSERT_TRUE(sender_sees(1));

    Packet p;
    int64_t pts = 0;
    // The time is advanced before each feed, so afterwards pts is that of the last frame fed,
    // which the checks below look for.
    auto feed = [&](int type) {
        pts += 33333;
        make_video(p, 0, type, 1280, 720, pts);
        return ndi_server_data_feed(p.get());
    };
    int requests = 0;
    auto until = deadline_in(5000);
    // The receiver's request arrives some time after it connects, so ordinary frames are fed until
    // one feed returns it. The loop ends at the first, and the 20 feeds that follow show that it
    // is not repeated.
    while (requests == 0 && Clock::now() < until) {
        requests += feed(ES_TYPE_H264) == ES_REQUEST_KEYFRAME;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(requests, 1) << "no key frame was asked for";
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(feed(ES_TYPE_H264), 0) << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(feed(ES_TYPE_H264_KEY), 0);
    VideoSeen v;
    // Reading up to the key frame makes sure the receiver has it before the next 20 frames are
    // fed.
    ASSERT_TRUE(video_until(r, pts * 10, &v));
    EXPECT_EQ(v.packet.flags, 1u);
    // The receiver has its key frame: nothing more is asked for.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(feed(ES_TYPE_H264), 0) << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(video_until(r, pts * 10, &v));
    // The last frame fed is no key frame and arrives with the flag clear.
    EXPECT_EQ(v.packet.flags, 0u);
}

TEST_F(NdiSenderTest, AudioRecords) {
    start("audio-records");
    Receiver r;
    ASSERT_TRUE(r.connect("audio-records"));
    ASSERT_TRUE(sender_sees(1));

    struct Case {
        const char *what;
        // Decides the length of the ADTS header: 7 bytes without a checksum, 9 with one.
        bool protection_absent;
        size_t au_len; // bytes after the ADTS header
        int rate, channels;
        bool sent;
        int rate_sent;
        // The AAC configuration sent after the payload: 5 bits object type, 4 bits rate index, 4
        // bits channels. Type 2, index 3 (48 kHz) and 2 channels give 00010 0011 0010 000, which
        // is 0x11 0x90; index 4 (44.1 kHz) and 1 channel give 0x12 0x08.
        uint8_t asc0, asc1;
    } cases[] = {
        {"7-byte header, 48 kHz stereo", true, 300, 48000, 2, true, 48000, 0x11, 0x90},
        {"9-byte header", false, 300, 48000, 2, true, 48000, 0x11, 0x90},
        {"44.1 kHz mono", true, 100, 44100, 1, true, 44100, 0x12, 0x08},
        {"rate 0 read as 48 kHz", true, 100, 0, 2, true, 48000, 0x11, 0x90},
        {"rate outside the table", true, 100, 50000, 2, false, 0, 0, 0},
    };
    int64_t pts = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        pts += 21333;
        Packet p;
        make_aac(p, pts, c.protection_absent, c.au_len, c.rate, c.channels);
        EXPECT_EQ(ndi_server_data_feed(p.get()), 0);
        if (c.rate == 0) {
            EXPECT_EQ(p.pkt.sample_rate, 48000); // written back
        }
        // The feed returns 0 for a rate outside the table although nothing goes out. Its absence
        // is checked further down, by the before list of the next audio frame that is read.
        if (!c.sent)
            continue;
        AudioSeen a;
        std::vector<int64_t> before;
        ASSERT_TRUE(audio_until(r, pts * 10, &a, &before));
        EXPECT_TRUE(before.empty());
        EXPECT_EQ(a.frame.FourCC, NDIlib_FourCC_audio_type_AAC);
        EXPECT_EQ(a.frame.sample_rate, c.rate_sent);
        EXPECT_EQ(a.frame.no_channels, c.channels);
        EXPECT_EQ(a.frame.no_samples, 1024);
        EXPECT_EQ(a.frame.timecode, p.pkt.abs_time * 10);
        // The frame holds the packet header, the access unit and the two configuration bytes;
        // data_size counts the access unit alone and extra_data_size the two bytes.
        EXPECT_EQ(size_t(a.frame.data_size_in_bytes), sizeof(NDIlib_compressed_packet_t) + c.au_len + 2);
        EXPECT_EQ(a.packet.version, sizeof(NDIlib_compressed_packet_t));
        EXPECT_EQ(a.packet.fourCC, uint32_t(NDIlib_FourCC_audio_type_AAC));
        EXPECT_EQ(a.packet.data_size, c.au_len);
        EXPECT_EQ(a.packet.extra_data_size, 2u);
        ASSERT_EQ(a.data.size(), sizeof(NDIlib_compressed_packet_t) + c.au_len + 2);
        size_t header = c.protection_absent ? 7 : 9;
        // The ADTS header is taken off, so the comparison starts behind it in the fed payload.
        EXPECT_TRUE(std::equal(p.payload.begin() + header, p.payload.end(),
                               a.data.begin() + sizeof(NDIlib_compressed_packet_t)));
        EXPECT_EQ(a.data[a.data.size() - 2], c.asc0);
        EXPECT_EQ(a.data[a.data.size() - 1], c.asc1);
    }

    // A piece shorter than its own header is dropped; the next one is sent.
    Packet p;
    make_aac(p, pts += 21333, false, 0);
    // Five bytes are fewer than the 9 of the header that protection_absent false announces.
    p.payload.resize(5);
    EXPECT_EQ(ndi_server_data_feed(p.get()), 0);
    make_aac(p, pts += 21333, true, 10);
    EXPECT_EQ(ndi_server_data_feed(p.get()), 0);
    AudioSeen a;
    std::vector<int64_t> before;
    ASSERT_TRUE(audio_until(r, pts * 10, &a, &before));
    // An empty list covers both the short piece and the row with 50000 Hz, as either would have
    // arrived before this frame.
    EXPECT_TRUE(before.empty());

    // PCM of the media player: its samples as many as it holds.
    make_aac(p, pts += 21333, true, 0);
    p.pkt.type = ES_TYPE_PCM;
    p.payload = bytes(4000, 3); // 1000 stereo samples
    EXPECT_EQ(ndi_server_data_feed(p.get()), 0);
    ASSERT_TRUE(audio_until(r, pts * 10, &a));
    // 4000 bytes at 2 channels of 2 bytes each make 1000 samples; the 1024 of the AAC frames does
    // not apply to PCM.
    EXPECT_EQ(a.frame.no_samples, 1000);
    EXPECT_EQ(a.frame.no_channels, 2);
    EXPECT_EQ(a.frame.sample_rate, 48000);
}

// What a receiver is told on connect, and later: the product, the
// capabilities with the main address, the address updates and tags.
TEST_F(NdiSenderTest, ConnectionMetadataAndAddressUpdates) {
    start("metadata");
    Receiver r;
    ASSERT_TRUE(r.connect("metadata"));
    ASSERT_TRUE(sender_sees(1));
    // Collects the texts that come before a marker tag and uses the marker up, so the next call
    // starts right behind it. Comparing the whole list shows that nothing was missing, doubled or
    // out of order.
    auto texts_until = [&](Receiver &rx, const std::string &last) {
        std::vector<std::string> seen;
        std::string m;
        while (rx.next_metadata(&m, 5000)) {
            if (m == last)
                return seen;
            seen.push_back(m);
        }
        ADD_FAILURE() << "no " << last;
        return seen;
    };
    const std::string product = "<ndi_product long_name=\"NDILib Live Stream .\"  short_name=\"NDILib Send\"  "
                                "manufacturer=\"Talvenor Electronics Ltd.\"  version=\"1.000.000\"  "
                                "session=\"default\"  model_name=\"S1\"  serial=\"ABCDEFG\" />";
    // Compared as whole text, so a changed space or a different attribute order in the sender's
    // string fails the test.
    auto caps = [](const std::string &ip) {
        return "<ndi_capabilities web_control=\"http://" + ip +
               "/\" ntk_ptz=\"TRUE\" ntk_kvm=\"TRUE\" ntk_pan_tilt=\"TRUE\" ntk_zoom=\"TRUE\" ntk_iris=\"TRUE\" "
               "ntk_white_balance=\"TRUE\" ntk_exposure=\"TRUE\" ntk_exposure_v2=\"TRUE\" ntk_focus=\"TRUE\" "
               "ntk_autofocus=\"TRUE\" ntk_preset_speed=\"TRUE\" ntk_exposure_v2=\"TRUE\" />";
    };

    ndi_send_metadata_tag("first");
    EXPECT_EQ(texts_until(r, "<first/>"), (std::vector<std::string>{product, caps(kNoAddress)}));

    ndi_server_update_ip(kNoAddress);
    ndi_server_update_ip("127.0.0.5");
    ndi_server_update_ip("127.0.0.5");
    ndi_send_metadata_tag(std::string(1100, 'x').c_str()); // would not fit: not sent
    ndi_send_metadata_tag("second");
    EXPECT_EQ(texts_until(r, "<second/>"), std::vector<std::string>{caps("127.0.0.5")});

    // A receiver that connects now is offered everything once.
    Receiver late;
    ASSERT_TRUE(late.connect("metadata"));
    ASSERT_TRUE(sender_sees(2));
    ndi_send_metadata_tag("third");
    // The late receiver is given both capabilities texts, the older first, so the last one it
    // reads holds the current address. The earlier tags are not repeated to it.
    EXPECT_EQ(texts_until(late, "<third/>"),
              (std::vector<std::string>{product, caps(kNoAddress), caps("127.0.0.5")}));
    EXPECT_EQ(ndi_server_connection_count(), 2);
}

// Without a machine name the source is named after the main address the
// web service reports, or the placeholder when it cannot be asked.
TEST_F(NdiSenderTest, UnnamedSourceTakesTheMainAddress) {
    start("");
    Receiver r;
    EXPECT_FALSE(r.find(kNoAddress).empty());
    // The sender is created anew further down, once the web service answers, so that it asks for
    // the address again.
    ndi_mediaserver_destroy();

    // The web service on ports.http answers /network.
    httplib::Server web;
    // Atomic because the handler counts on the web server's thread while the test reads it here.
    std::atomic<int> asked{0};
    web.Post("/network", [&](const httplib::Request &req, httplib::Response &res) {
        // Parsing without exceptions turns a malformed body into a value that is no object, which
        // then gets the 400 below.
        Json body = Json::parse(req.body, nullptr, false);
        if (req.get_param_value("option") == "getinfo" && req.get_param_value("login_check_flag") == "1" &&
            body.is_object() && body.value("group", "") == "get_main_ip") {
            ++asked;
            res.set_content(R"({"rsp":"succeed","status":"00000","data":{"ip":"127.0.0.1"}})", "application/json");
        } else {
            res.status = 400;
        }
    });
    // The port is bound before the thread starts, so its number is known here and can be passed on
    // before the first query.
    int port = web.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serve([&] { web.listen_after_bind(); });
    set_local_http_port(port);
    EXPECT_EQ(query_main_ip(), "127.0.0.1");
    start("");
    EXPECT_FALSE(r.find("127.0.0.1").empty());
    // One request came from the direct query_main_ip call and one from the sender's start.
    EXPECT_EQ(asked.load(), 2);
    // listen_after_bind blocks its thread until the server is stopped, so the stop has to come
    // before the join.
    web.stop();
    serve.join();
}

// A feed already past the running test when the stop begins finishes
// before the rings go (AddressSanitizer sees it otherwise).
TEST_F(NdiSenderTest, StopWaitsForAFeedInside) {
    start("feed-inside");
    // Holds a feed for a while after it has found the sender running, which gives the stop
    // something to wait for.
    ndi_server_feed_pause_for_test(200);
    std::atomic<int> result{1};
    std::thread feeder([&] {
        Packet p;
        make_video(p, 0, ES_TYPE_H264_KEY, 1280, 720, 1000, 1, 100000);
        result = ndi_server_data_feed(p.get());
    });
    // The stop may begin only when the feed is inside; a feed that came later would be turned away
    // with -1 and the wait would go untested.
    auto until = deadline_in(5000);
    while (ndi_server_paused_feeds_for_test() == 0 && Clock::now() < until)
        std::this_thread::yield();
    ASSERT_EQ(ndi_server_paused_feeds_for_test(), 1);
    ndi_mediaserver_destroy();
    EXPECT_EQ(ndi_server_paused_feeds_for_test(), 0); // the stop waited for it
    feeder.join();
    // The feed was let in before the stop, so it completes normally.
    EXPECT_EQ(result.load(), 0);
    Packet p;
    // A feed that begins after the stop is refused.
    make_video(p, 0, ES_TYPE_H264_KEY, 1280, 720, 2000);
    EXPECT_EQ(ndi_server_data_feed(p.get()), -1);
}

// Stop and start again and again while the distributor feeds and a
// receiver is connected: nothing may touch what a stop freed.
TEST_F(NdiSenderTest, CreateDestroyCyclesWhileFed) {
    std::atomic<bool> run{true};
    std::thread feeder([&] {
        Packet v, a;
        int64_t pts = 0;
        for (int i = 0; run.load(); ++i) {
            pts += 1000;
            // Even rounds feed the main stream, odd ones the sub stream at 640, below its width
            // limit. Every 20th round brings a key frame, and as those rounds are even, all of
            // them belong to the main stream.
            make_video(v, i % 2, i % 20 == 0 ? ES_TYPE_H264_KEY : ES_TYPE_H264, i % 2 ? 640 : 1280, 360, pts, i,
                       2000);
            // The result is ignored: between a stop and the next start, -1 is the expected answer.
            ndi_server_data_feed(v.get());
            make_aac(a, pts, true, 100);
            ndi_server_data_feed(a.get());
            // The address switches back and forth, so updates that change something keep meeting a
            // sender that is starting or stopping.
            ndi_server_update_ip(i % 3 ? "127.0.0.2" : "127.0.0.3");
            if (i % 8 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::thread tagger([&] {
        for (int i = 0; run.load(); ++i) {
            ndi_send_metadata_tag("tick");
            // As the status monitor asks: now and then, for up to 200 ms.
            if (i % 1000 == 0)
                ndi_server_connection_count();
        }
    });
    Receiver r;
    int connected = 0;
    for (int cycle = 0; cycle < 50; ++cycle) {
        ASSERT_EQ(ndi_mediaserver_create(settings("cycles"), *dev.fw), 0) << cycle;
        // A receiver joins now and then: the stop then has one to drop.
        if (cycle % 10 == 0 && r.connect("cycles", cycle % 20 == 10, 5000)) {
            // Joins are tried in cycles 0, 10, 20, 30 and 40, with 10 and 30 asking for the sub
            // stream.
            ++connected;
            VideoSeen v;
            r.next_video(&v, 500);
        }
        // Both threads go on calling in while the sender is taken down, and the next cycle creates
        // it again under them.
        ndi_mediaserver_destroy();
    }
    // Cleared before the joins, since both threads loop until they see it.
    run = false;
    feeder.join();
    tagger.join();
    // At least one join must have worked, or no stop would have had a receiver to drop.
    EXPECT_GT(connected, 0);
}

} // namespace
