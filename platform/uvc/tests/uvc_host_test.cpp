// uvc-host against a small gadget program on the model: it negotiates,
// takes frames made once with ffmpeg, and ffprobe reads what it wrote.
#include "uvc_dev.h"
#include "uvc_host.h"

#include "test_root.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Returns what the command writes to its standard output; its errors are included only if cmd
// itself redirects them. When popen fails, status is left as it was, so callers preset it to -1. A
// command ended by a signal also gives -1.
std::string run(const std::string &cmd, int *status = nullptr) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int st = pclose(p);
    if (status)
        *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

Bytes read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, not an error.
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Five 1280x720 frames of each format, made once: JPEGs one by one, and an
// H.264 stream cut at its access unit delimiters.
struct Clips {
    std::vector<Bytes> mjpeg, h264;
};
const Clips &clips() {
    // The static local makes ffmpeg run once per process, however many tests ask for the clips.
    static Clips c = [] {
        Clips c;
        char tmpl[] = "/tmp/uvcclipXXXXXX";
        std::string dir = mkdtemp(tmpl);
        const std::string src = "ffmpeg -v error -f lavfi -i testsrc=size=1280x720:rate=30 -frames:v 5 ";
        run(src + "-q:v 8 " + dir + "/f%d.jpg");
        // aud=1 writes the delimiters that the cut below relies on. keyint=5 lets the five frames
        // form one group, so a gadget that starts over after the fifth goes back to a key frame.
        run(src + "-c:v libx264 -preset ultrafast -x264-params aud=1:keyint=5 -f h264 " + dir + "/s.h264");
        for (int i = 1; i <= 5; ++i)
            c.mjpeg.push_back(read_file(dir + "/f" + std::to_string(i) + ".jpg"));
        Bytes s = read_file(dir + "/s.h264");
        // A four-byte start code and a NAL header of type 9, the access unit delimiter.
        const uint8_t aud[] = {0, 0, 0, 1, 9};
        auto at = std::search(s.begin(), s.end(), aud, aud + 5);
        while (at != s.end()) {
            // Searching from at + 5 skips the delimiter just found, which would otherwise match
            // again. The last unit has no successor, so next is s.end() and the slice takes the
            // rest.
            auto next = std::search(at + 5, s.end(), aud, aud + 5);
            c.h264.emplace_back(at, next);
            at = next;
        }
        run("rm -rf " + dir);
        return c;
    }();
    return c;
}

// What the webcam output does, cut down: answers probe and commit of the
// streaming interface, and feeds frames once the host streams.
class Gadget {
  public:
    explicit Gadget(const std::vector<Bytes> &frames) : frames_(frames) {
        fd_ = uvc_dev_open("/dev/video4", O_RDWR | O_NONBLOCK);
        // Events are queued only for types subscribed to, so this comes before a host can connect.
        for (uint32_t t = UVC_EVENT_FIRST; t <= UVC_EVENT_LAST; ++t) {
            v4l2_event_subscription sub{};
            sub.type = t;
            uvc_dev_ioctl(fd_, VIDIOC_SUBSCRIBE_EVENT, &sub);
        }
        probe_ = def();
        // Started last, because loop() uses fd_ and probe_ at once.
        thread_ = std::thread([this] { loop(); });
    }
    // The thread is joined before stream(false), since both work on maps_ and fd_ without a lock.
    // The buffers are unmapped before the node is closed.
    ~Gadget() {
        stop_ = true;
        thread_.join();
        stream(false);
        uvc_dev_close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

  private:
    // The 26-byte probe and commit block: format 1 at byte 2, frame 1 at byte 3, the interval at 4
    // in units of 100 ns (333333 is 30 frames a second) and the largest frame size at 18.
    static Bytes def() {
        Bytes d(26, 0);
        d[0] = 1;
        d[2] = 1;
        d[3] = 1;
        put32(d, 4, 333333);
        put32(d, 18, 1280 * 720);
        return d;
    }
    // Little-endian, as USB has it: 1280 * 720 = 921600 = 0x0e1000 is stored as 00 10 0e 00, the
    // bytes the script test expects.
    static void put32(Bytes &v, size_t at, uint32_t x) {
        for (int i = 0; i < 4; ++i)
            v[at + size_t(i)] = uint8_t(x >> (8 * i));
    }
    // A negative length stalls the request. With no data and a positive length, as in the first
    // answer to a SET_CUR, it accepts that many bytes from the host.
    void respond(int length, const Bytes &data = {}) {
        uvc_request_data r{};
        r.length = length;
        if (!data.empty())
            memcpy(r.data, data.data(), data.size());
        uvc_dev_ioctl(fd_, UVCIOC_SEND_RESPONSE, &r);
    }
    void setup(const usb_ctrlrequest &req) {
        // The high byte of wValue selects the control, 1 for probe and 2 for commit, and the low
        // byte of wIndex is the interface. 0x0100 with index 0x0001 is thus the probe control of
        // interface 1.
        int cs = req.wValue >> 8;
        if ((req.wIndex & 0xff) != 1 || (cs != 1 && cs != 2))
            return respond(-51);
        Bytes &ctl = cs == 1 ? probe_ : commit_;
        switch (req.bRequest) {
        case UVC_GET_DEF:
            return respond(26, def());
        case UVC_GET_CUR:
            return respond(26, ctl);
        case UVC_SET_CUR: {
            respond(26);
            v4l2_event ev{};
            // The host's bytes come as an event of their own once the request is accepted. It is
            // taken here, not in loop(), because only here is it known which control they belong
            // to.
            if (uvc_dev_ioctl(fd_, VIDIOC_DQEVENT, &ev) != 0 || ev.type != UVC_EVENT_DATA)
                return;
            uvc_event ue;
            memcpy(&ue, ev.u.data, sizeof ue);
            ctl.assign(ue.data.data, ue.data.data + 26);
            // Closes the data stage. The request was already answered by respond(26), so this
            // stall answers nothing.
            respond(-51);
            // A host may leave the frame size at zero in its probe; it is filled in so that the
            // next GET_CUR reports a usable one.
            if (cs == 1 && ctl[18] == 0 && ctl[19] == 0 && ctl[20] == 0 && ctl[21] == 0)
                put32(ctl, 18, 1280 * 720);
            // Only a commit sets the device format, and it must come before streaming: REQBUFS
            // needs the size image set here.
            if (cs == 2) {
                v4l2_format fmt{};
                fmt.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
                fmt.fmt.pix.width = 1280;
                fmt.fmt.pix.height = 720;
                fmt.fmt.pix.pixelformat = ctl[2] == 2 ? V4L2_PIX_FMT_H264 : V4L2_PIX_FMT_MJPEG;
                fmt.fmt.pix.sizeimage = 1280 * 720;
                uvc_dev_ioctl(fd_, VIDIOC_S_FMT, &fmt);
            }
            return;
        }
        default:
            return respond(-51);
        }
    }
    void stream(bool on) {
        int type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        if (!on) {
            uvc_dev_ioctl(fd_, VIDIOC_STREAMOFF, &type);
            // The length must be the one mapped in the on branch, which is the sizeimage given at
            // commit.
            for (void *p : maps_)
                uvc_dev_munmap(p, 1280 * 720);
            maps_.clear();
            return;
        }
        // Maps still held mean that streaming is already set up, so a repeated stream-on does
        // nothing.
        if (!maps_.empty())
            return;
        v4l2_requestbuffers rb{};
        rb.count = 4;
        rb.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        rb.memory = V4L2_MEMORY_MMAP;
        uvc_dev_ioctl(fd_, VIDIOC_REQBUFS, &rb);
        // The driver may grant another count than the 4 asked for, so the loop runs to the
        // rb.count it wrote back.
        for (uint32_t i = 0; i < rb.count; ++i) {
            v4l2_buffer b{};
            b.index = i;
            b.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
            b.memory = V4L2_MEMORY_MMAP;
            uvc_dev_ioctl(fd_, VIDIOC_QUERYBUF, &b);
            maps_.push_back(uvc_dev_mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, b.m.offset));
            // Queued without a frame: empty buffers complete without reaching the host, and feed()
            // then gets them back to fill.
            uvc_dev_ioctl(fd_, VIDIOC_QBUF, &b);
        }
        uvc_dev_ioctl(fd_, VIDIOC_STREAMON, &type);
    }
    void feed() {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        b.memory = V4L2_MEMORY_MMAP;
        if (uvc_dev_ioctl(fd_, VIDIOC_DQBUF, &b) != 0 || b.index >= maps_.size())
            return;
        // Frames repeat in order: for 7 frames out of five clips the indexes are 0 1 2 3 4 0 1.
        const Bytes &f = frames_[next_++ % frames_.size()];
        memcpy(maps_[b.index], f.data(), f.size());
        // The host gets bytesused bytes, not the whole buffer, so it must be the length of this
        // frame.
        b.bytesused = uint32_t(f.size());
        uvc_dev_ioctl(fd_, VIDIOC_QBUF, &b);
    }
    void loop() {
        while (!stop_) {
            fd_set w, e;
            FD_ZERO(&w);
            FD_ZERO(&e);
            FD_SET(fd_, &w);
            FD_SET(fd_, &e);
            // Sets and time-out are built anew on each pass because select overwrites them. The
            // 100 ms bound how long the destructor waits for stop_ to be noticed.
            timeval tv{0, 100000};
            if (uvc_dev_select(fd_ + 1, nullptr, &w, &e, &tv) <= 0)
                continue;
            if (FD_ISSET(fd_, &w))
                feed();
            v4l2_event ev{};
            // Pending events show as an exceptional condition. One is taken per pass; others keep
            // the node ready for the next select.
            if (!FD_ISSET(fd_, &e) || uvc_dev_ioctl(fd_, VIDIOC_DQEVENT, &ev) != 0)
                continue;
            uvc_event ue;
            memcpy(&ue, ev.u.data, sizeof ue);
            if (ev.type == UVC_EVENT_SETUP)
                setup(ue.req);
            else if (ev.type == UVC_EVENT_STREAMON)
                stream(true);
            else if (ev.type == UVC_EVENT_STREAMOFF || ev.type == UVC_EVENT_DISCONNECT)
                stream(false);
        }
    }

    std::vector<Bytes> frames_;
    int fd_ = -1;
    Bytes probe_, commit_;
    std::vector<void *> maps_;
    size_t next_ = 0;
    // Atomic because the destructor sets it while loop() reads it; the buffers, controls and next_
    // are left to the thread until it is joined.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class UvcHostProgram : public ::testing::TestWithParam<const char *> {
  protected:
    void SetUp() override {
        // The node must exist under the test root, or uvc_dev_open fails with ENOENT; an empty
        // file is enough.
        std::ofstream(root.path() + "/dev/video4").flush();
        ASSERT_FALSE(clips().mjpeg.empty());
        // A failed ffmpeg run ends here: an empty stream has no delimiter and gives no units.
        ASSERT_EQ(clips().h264.size(), 5u);
    }
    TestRoot root;
};

TEST_P(UvcHostProgram, NegotiatesAndWritesFramesFfprobeReads) {
    const std::string fmt = GetParam();
    // Opened before the host program runs, since the socket has no listener until the node is
    // open.
    Gadget gadget(fmt == "h264" ? clips().h264 : clips().mjpeg);
    ASSERT_TRUE(gadget.ok());
    const std::string out = root.path() + "/tmp/out." + fmt;
    int st = -1;
    std::string log = run(std::string(UVC_HOST_BIN) + " --socket " + uvc::usb_socket_path() + " --format " + fmt +
                              " --size 1280x720 --fps 30 --frames 7 --out " + out + " 2>&1",
                          &st);
    ASSERT_EQ(st, 0) << log;
    EXPECT_NE(log.find("committed format " + std::string(fmt == "h264" ? "2" : "1") + " frame 1 interval 333333"),
              std::string::npos)
        << log;
    // ffprobe decodes and counts the frames, so 7 also shows that the stream survives the wrap
    // from the fifth frame to the first.
    std::string probe = run("ffprobe -v error -f " + std::string(fmt == "h264" ? "h264" : "mjpeg") +
                            " -count_frames -show_entries stream=codec_name,width,height,nb_read_frames -of csv=p=0 " +
                            out);
    EXPECT_EQ(probe, fmt + ",1280,720,7\n");
}

INSTANTIATE_TEST_SUITE_P(Formats, UvcHostProgram, ::testing::Values("mjpeg", "h264"));

// A plain TEST_F on the parameterized fixture: it runs once, and must not call GetParam().
TEST_F(UvcHostProgram, ScriptOrdersAndTheirFailures) {
    Gadget gadget(clips().mjpeg);
    const std::string script = root.path() + "/tmp/script";
    auto run_script = [&](const std::string &text, std::string *log) {
        // The temporary stream is closed at the end of this statement, so the script is complete
        // on disk before the host reads it.
        std::ofstream(script) << text;
        int st = -1;
        *log = run(std::string(UVC_HOST_BIN) + " --timeout 3000 --script " + script + " 2>&1", &st);
        return st;
    };
    std::string log;
    // The order matters: no frame may come between alt 1 and the grant, and the raw message, of
    // unknown type 'Z', comes last because it costs the host its connection.
    EXPECT_EQ(run_script("connect\n"
                         "connect busy\n"
                         "request a1 87 0100 0001 26 expect=01000101151605000000000000000000000000100e0000000000\n"
                         "request a1 82 0200 0001 26 expect=stall  # not answered by this gadget\n"
                         "negotiate mjpeg 1280x720 25\n"
                         "alt 1\n"
                         "alt 3 expect=stall\n"
                         "expect-no-frame 100\n"
                         "grant 1\n"
                         "expect-frame prefix=ffd8 min=1000\n"
                         "frames 2\n"
                         "alt 0\n"
                         "raw 5a00000000\n"
                         "expect-closed\n",
                         &log),
              0)
        << log;
    // A failed expectation names its line and fails the run.
    EXPECT_EQ(run_script("connect\nrequest a1 87 0100 0001 26 expect=00\n", &log), 1);
    EXPECT_NE(log.find("line 2"), std::string::npos) << log;
}

} // namespace
