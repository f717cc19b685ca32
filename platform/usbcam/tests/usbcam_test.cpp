// The camera stand-in: descriptions, the V4L2 requests the player makes,
// the sound cards, and a camera plugged by `usbcam plug` read back through
// the demuxer inputs.
#include "usbcam.h"
#include "usbcam_desc.h"
#include "usbcam_test.h"

#include "test_paths.h"
#include "test_root.h"
#include "usbcam_child.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
}


namespace {

// Plugging a camera is no more than writing its description to /dev/uvcN below the test root. The
// stream is a temporary, so the file is flushed and closed when the statement ends and an open
// right after it reads the whole text.
void write_desc(const std::string &root, int n, const std::string &json) {
    std::ofstream(root + "/dev/uvc" + std::to_string(n)) << json;
}

// The two formats cover both ways of listing sizes: MJPG has one discrete size with two intervals,
// YUYV is stepwise and has no size list. The control leaves out "default", so it starts at 0, and
// the microphone takes one channel count and one rate.
const char *kCamera = R"({"card": "Test Cam",
  "formats": [
    {"fourcc": "MJPG", "description": "Motion-JPEG",
     "sizes": [{"width": 1280, "height": 720, "intervals": [[1, 30], [1, 15]]}]},
    {"fourcc": "YUYV", "description": "YUYV 4:2:2", "size_type": "stepwise"}],
  "controls": [{"id": "pan_absolute", "min": -36000, "max": 36000, "step": 3600}],
  "mic": {"name": "USB Audio", "longname": "USB Audio at usb-sunxi-ehci-1", "formats": ["s16le"],
          "channels": [1], "rates": [32000]}})";

// Walks one camera through the life a player gives it. The order matters: the node's format,
// control values and trace carry over from one step to the next, and the trace check near the end
// expects just the successful requests, in sequence.
TEST(UsbcamNode, AnswersTheCaptureRequestsFromItsDescription) {
    TestRoot root;
    write_desc(root.path(), 0, kCamera);
    // No description was written for uvc1, so the file is missing. /dev/video0 is refused earlier,
    // because its name is not that of a camera node.
    EXPECT_EQ(usbcam_open("/dev/uvc1", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(usbcam_open("/dev/video0", O_RDWR), -1);
    const int fd = usbcam_open("/dev/uvc0", O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);

    v4l2_capability cap{};
    ASSERT_EQ(usbcam_ioctl(fd, VIDIOC_QUERYCAP, &cap), 0);
    EXPECT_STREQ(reinterpret_cast<char *>(cap.card), "Test Cam");
    EXPECT_TRUE(cap.capabilities & V4L2_CAP_VIDEO_CAPTURE);

    v4l2_fmtdesc fd0{};
    fd0.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    ASSERT_EQ(usbcam_ioctl(fd, VIDIOC_ENUM_FMT, &fd0), 0);
    EXPECT_EQ(fd0.pixelformat, V4L2_PIX_FMT_MJPEG);
    // The description has two formats, at index 0 and 1, so index 2 is the first past the end.
    // EINVAL is how a V4L2 caller learns that the list is finished.
    fd0.index = 2;
    EXPECT_EQ(usbcam_ioctl(fd, VIDIOC_ENUM_FMT, &fd0), -1);
    EXPECT_EQ(errno, EINVAL);

    v4l2_frmsizeenum fs{};
    fs.pixel_format = V4L2_PIX_FMT_YUYV;
    ASSERT_EQ(usbcam_ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &fs), 0);
    EXPECT_EQ(fs.type, unsigned(V4L2_FRMSIZE_TYPE_STEPWISE));
    v4l2_frmivalenum fi{};
    fi.pixel_format = V4L2_PIX_FMT_MJPEG;
    fi.width = 1280;
    fi.height = 720;
    // Index 1 is the second entry of the size's interval list, [1, 15], hence the denominator 15.
    fi.index = 1;
    ASSERT_EQ(usbcam_ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &fi), 0);
    EXPECT_EQ(fi.discrete.denominator, 15u);

    // The pre-set's sequence: format, rate, buffers, a second of pictures.
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // G_FMT fills in the node's starting format, the first size of the first format. S_FMT then
    // sends back that 1280x720, which is why the trace below shows a size this test never sets
    // itself.
    ASSERT_EQ(usbcam_ioctl(fd, VIDIOC_G_FMT, &f), 0);
    f.fmt.pix.pixelformat = V4L2_PIX_FMT_MJPEG;
    ASSERT_EQ(usbcam_ioctl(fd, VIDIOC_S_FMT, &f), 0);
    v4l2_streamparm pm{};
    pm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    pm.parm.capture.timeperframe = {1, 30};
    ASSERT_EQ(usbcam_ioctl(fd, VIDIOC_S_PARM, &pm), 0);
    v4l2_requestbuffers rb{};
    // Four is below the limit of eight buffers that REQBUFS grants, so the count must come back
    // unchanged.
    rb.count = 4;
    rb.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    rb.memory = V4L2_MEMORY_MMAP;
    ASSERT_EQ(usbcam_ioctl(fd, VIDIOC_REQBUFS, &rb), 0);
    ASSERT_EQ(rb.count, 4u);
    for (unsigned i = 0; i < rb.count; ++i) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = i;
        ASSERT_EQ(usbcam_ioctl(fd, VIDIOC_QUERYBUF, &b), 0);
        // The offset from QUERYBUF is what tells the mapping call which buffer is meant, so
        // QUERYBUF has to come first. The same v4l2_buffer is then queued by its index.
        void *m = usbcam_mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, b.m.offset);
        ASSERT_NE(m, MAP_FAILED);
        ASSERT_EQ(usbcam_ioctl(fd, VIDIOC_QBUF, &b), 0);
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    ASSERT_EQ(usbcam_ioctl(fd, VIDIOC_STREAMON, &type), 0);
    pollfd p{fd, POLLIN, 0};
    // The first picture is due one frame time after STREAMON, about 33 ms at 1/30, so a wait of
    // 1000 ms leaves ample room on a slow machine.
    ASSERT_EQ(usbcam_poll(&p, 1, 1000), 1);
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    EXPECT_EQ(usbcam_ioctl(fd, VIDIOC_DQBUF, &b), 0);
    ASSERT_EQ(usbcam_ioctl(fd, VIDIOC_STREAMOFF, &type), 0);

    // 7200 lies within -36000..36000 and is stored, while 40000 lies outside and must leave the
    // stored value alone. Zoom is not in the description, so even reading it fails.
    v4l2_control c{V4L2_CID_PAN_ABSOLUTE, 7200};
    ASSERT_EQ(usbcam_ioctl(fd, VIDIOC_S_CTRL, &c), 0);
    c.value = 40000;
    EXPECT_EQ(usbcam_ioctl(fd, VIDIOC_S_CTRL, &c), -1);
    c.id = V4L2_CID_ZOOM_ABSOLUTE;
    EXPECT_EQ(usbcam_ioctl(fd, VIDIOC_G_CTRL, &c), -1);
    EXPECT_EQ(usbcam_control_value("/dev/uvc0", V4L2_CID_PAN_ABSOLUTE), 7200);
    // Refused requests leave no line, so the attempt to set 40000 is absent. 0x9a0908 is the
    // numeric id of pan_absolute.
    EXPECT_EQ(usbcam_trace_take("/dev/uvc0"),
              (std::vector<std::string>{"S_FMT 1280x720 MJPG", "S_PARM 1/30", "STREAMON", "STREAMOFF",
                                        "S_CTRL 0x9a0908 7200"}));
    EXPECT_EQ(usbcam_close(fd), 0);

    // The microphone is a sound card with its names and parameter space.
    int card = -1;
    // Starting from -1 asks for the first card. The card number equals the node number, so uvc0
    // gives card 0, and the next call reports the end of the list with -1 while still returning 0.
    ASSERT_EQ(usbcam_card_next(&card), 0);
    EXPECT_EQ(card, 0);
    std::string name, longname;
    ASSERT_EQ(usbcam_card_names(card, &name, &longname), 0);
    EXPECT_NE(longname.find("usb-sunxi-ehci"), std::string::npos);
    ASSERT_EQ(usbcam_card_next(&card), 0);
    EXPECT_EQ(card, -1);
    UsbcamPcmSpace sp{};
    const int h = usbcam_pcm_open("hw:0", &sp);
    ASSERT_GE(h, 0);
    EXPECT_TRUE(sp.s16le);
    EXPECT_TRUE(usbcam_pcm_test(h, 1, 32000));
    // A rate of 0 leaves the rate out of the question, so this fails on the channel count alone.
    // The next check has a valid channel count and fails on the rate alone.
    EXPECT_FALSE(usbcam_pcm_test(h, 2, 0));
    EXPECT_FALSE(usbcam_pcm_test(h, 1, 48000));
    usbcam_pcm_close(h);

    // Unplugged: the node no longer opens.
    unlink((root.path() + "/dev/uvc0").c_str());
    EXPECT_EQ(usbcam_open("/dev/uvc0", O_RDWR), -1);
}

// Separates the two kinds of failure: a valid description whose "fail" list makes chosen requests
// fail on an open node, and a description so wrong that the node does not open at all.
TEST(UsbcamNode, InjectedFailuresAndBadDescriptions) {
    TestRoot root;
    write_desc(root.path(), 1, R"({"card": "F", "formats": [{"fourcc": "YUYV"}], "fail": ["QUERYCAP", "S_FMT"]})");
    const int fd = usbcam_open("/dev/uvc1", O_RDWR);
    ASSERT_GE(fd, 0);
    v4l2_capability cap{};
    EXPECT_EQ(usbcam_ioctl(fd, VIDIOC_QUERYCAP, &cap), -1);
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    EXPECT_EQ(usbcam_ioctl(fd, VIDIOC_S_FMT, &f), -1);
    EXPECT_EQ(errno, EIO);
    usbcam_close(fd);

    std::string many = R"({"formats": [)";
    // 65 formats, each valid by itself, so only the limit on their number can refuse this
    // description.
    for (int i = 0; i < 65; ++i)
        many += std::string(i ? "," : "") + R"({"fourcc": "YUYV"})";
    many += "]}";
    // Each entry breaks one rule of the parser: syntax, top-level type, field type, fourcc length,
    // number range, size type, control range, control name, zero channels and list length.
    const std::string bad[] = {
        "not json",
        R"([1, 2])",
        R"({"card": 5})",
        R"({"formats": [{"fourcc": "TOOLONG"}]})",
        R"({"formats": [{"fourcc": "YUYV", "sizes": [{"width": -1, "height": 2}]}]})",
        R"({"formats": [{"fourcc": "YUYV", "size_type": "odd"}]})",
        R"({"controls": [{"id": "pan_absolute", "min": 5, "max": 1}]})",
        R"({"controls": [{"id": "no_such"}]})",
        R"({"mic": {"channels": [0]}})",
        many,
    };
    // The file exists each time, so the error has to be ENODEV (unusable description) and not
    // ENOENT (no such node).
    for (const auto &b : bad) {
        write_desc(root.path(), 2, b);
        EXPECT_EQ(usbcam_open("/dev/uvc2", O_RDWR), -1) << b;
        EXPECT_EQ(errno, ENODEV) << b;
    }
}

// `usbcam plug` through the demuxer inputs: raw pictures of the asked size
// at the asked rate, the microphone's s16le, and the end of input once the
// camera is unplugged.
TEST(UsbcamPlug, FeedsThePicturesAndTheMicrophoneUntilUnplugged) {
    TestRoot root;
    const std::string clip = root.path() + "/tmp/clip.mp4";
    const std::string mk = "ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc2=size=320x240:rate=30 -f lavfi -i "
                           "sine=frequency=1000:sample_rate=48000 -t 2 -c:v libx264 -preset ultrafast -c:a aac -y " +
                           clip;
    // Needs an ffmpeg on the PATH with the lavfi inputs and libx264. The clip is two seconds long
    // with picture and sound, so both the camera and the microphone have something to play.
    ASSERT_EQ(system(mk.c_str()), 0);
    e2e::UsbcamPlug cam(USBCAM_BIN, root.path(), clip,
                        {"--format", "yuyv", "--size", "160x120", "--fps", "30", "--mic", "48000/2"});
    ASSERT_TRUE(cam.plugged());
    UsbcamDesc d;
    ASSERT_TRUE(usbcam_desc_load("/dev/uvc0", &d));
    ASSERT_EQ(d.formats.size(), 1u);
    EXPECT_EQ(d.formats[0].fourcc, V4L2_PIX_FMT_YUYV);

    AVFormatContext *v = nullptr;
    AVDictionary *o = nullptr;
    av_dict_set(&o, "input_format", "yuyv422", 0);
    av_dict_set(&o, "video_size", "160*120", 0);
    av_dict_set(&o, "framerate", "30.00", 0);
    ASSERT_EQ(usbcam_video_open(&v, "/dev/uvc0", &o), 0);
    AVPacket *pkt = av_packet_alloc();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(av_read_frame(v, pkt), 0);
        // YUYV takes two bytes a pixel, so a 160x120 picture is 38400 bytes. The pts counts
        // pictures from 0, not milliseconds.
        EXPECT_EQ(pkt->size, 160 * 120 * 2);
        EXPECT_EQ(pkt->pts, i);
        av_packet_unref(pkt);
    }
    AVFormatContext *a = nullptr;
    av_dict_set(&o, "sample_rate", "48000", 0);
    av_dict_set(&o, "channels", "2", 0);
    ASSERT_EQ(usbcam_audio_open(&a, "hw:0", &o), 0);
    ASSERT_EQ(av_read_frame(a, pkt), 0);
    EXPECT_GT(pkt->size, 0);
    EXPECT_EQ(a->streams[0]->codecpar->sample_rate, 48000);
    av_packet_unref(pkt);

    EXPECT_EQ(cam.unplug(), 0);
    int r = 0;
    // Pictures already on their way may still arrive after the unplug, so they are drained first.
    // What ends the loop must be a proper end of input and not some other read error.
    while ((r = av_read_frame(v, pkt)) == 0)
        av_packet_unref(pkt);
    EXPECT_EQ(r, AVERROR_EOF);
    EXPECT_NE(access((root.path() + "/dev/uvc0").c_str(), F_OK), 0);
    av_packet_free(&pkt);
    usbcam_input_close(&v);
    usbcam_input_close(&a);
}

} // namespace
