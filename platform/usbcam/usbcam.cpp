// The camera node model behind usbcam.h: descriptions, the V4L2 requests the
// player makes, and the sound cards of plugged microphones.
//
// One lock guards every node and open file: the calls are few and short.
// A node's state (format, stream parameters, control values, trace) lives
// as long as the process and starts again when its description changes.
#include "usbcam.h"
#include "usbcam_desc.h"
#include "usbcam_test.h"

#include "hostroot.h"
#include "json_parse.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Packs four characters into a V4L2 pixel format code, the first in the lowest byte: "MJPG"
// becomes 0x47504A4D. Any other length gives 0, which the parser takes as a bad fourcc.
uint32_t fourcc_of(const std::string &s) {
    if (s.size() != 4)
        return 0;
    return v4l2_fourcc(s[0], s[1], s[2], s[3]);
}

// The reverse of fourcc_of, used for the trace: the lowest byte comes out first, so 0x47504A4D
// reads "MJPG" again.
std::string fourcc_text(uint32_t f) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i)
        s[i] = char((f >> (8 * i)) & 0xff);
    return s;
}

struct NamedId {
    const char *name;
    uint32_t id;
};
// Names a description may use in place of a numeric control id. usbcam_control_id searches the
// table by name, and QUERYCTRL searches it by id to give the control its name.
const NamedId kControls[] = {
    {"brightness", V4L2_CID_BRIGHTNESS},       {"contrast", V4L2_CID_CONTRAST},
    {"saturation", V4L2_CID_SATURATION},       {"hue", V4L2_CID_HUE},
    {"gain", V4L2_CID_GAIN},                   {"sharpness", V4L2_CID_SHARPNESS},
    {"pan_absolute", V4L2_CID_PAN_ABSOLUTE},   {"tilt_absolute", V4L2_CID_TILT_ABSOLUTE},
    {"zoom_absolute", V4L2_CID_ZOOM_ABSOLUTE}, {"focus_absolute", V4L2_CID_FOCUS_ABSOLUTE},
};

// Serves both "size_type" and "interval_type": V4L2 gives the frame size types and the frame
// interval types the same numbers, so one result fits either field. A missing key means discrete,
// and an unknown word throws.
uint32_t interval_type_of(const Json &j, const char *key) {
    auto it = j.find(key);
    if (it == j.end())
        return V4L2_FRMIVAL_TYPE_DISCRETE;
    const std::string t = it->get<std::string>();
    if (t == "discrete")
        return V4L2_FRMIVAL_TYPE_DISCRETE;
    if (t == "continuous")
        return V4L2_FRMIVAL_TYPE_CONTINUOUS;
    if (t == "stepwise")
        return V4L2_FRMIVAL_TYPE_STEPWISE;
    throw std::runtime_error(std::string("bad ") + key);
}

// Reads through int64_t so that a negative number is seen as negative and refused. Read straight
// into uint32_t, a width of -1 would wrap to 4294967295. A missing key gives dflt, which is not
// checked against max.
uint32_t u32(const Json &j, const char *key, uint32_t dflt, uint32_t max) {
    auto it = j.find(key);
    if (it == j.end())
        return dflt;
    const int64_t v = it->get<int64_t>();
    if (v < 0 || v > int64_t(max))
        throw std::runtime_error(std::string("bad ") + key);
    return uint32_t(v);
}

int32_t i32(const Json &j, const char *key, int32_t dflt) {
    auto it = j.find(key);
    return it == j.end() ? dflt : it->get<int32_t>();
}

// The limit counts bytes, not characters. A missing key gives an empty string, and a value that is
// no string throws from the JSON library, which usbcam_desc_parse turns into a refusal.
std::string text(const Json &j, const char *key, size_t max) {
    auto it = j.find(key);
    if (it == j.end())
        return {};
    std::string s = it->get<std::string>();
    if (s.size() > max)
        throw std::runtime_error(std::string("long ") + key);
    return s;
}

// Called before a list is walked, so that an oversized list is refused before any of its entries
// is converted or stored.
template <class T> void bounded(const Json &arr, size_t max, const char *what) {
    if (!arr.is_array() || arr.size() > max)
        throw std::runtime_error(std::string("bad ") + what);
}

} // namespace

// Returns 0 for an unknown name. The parser relies on 0 never being a valid control id.
uint32_t usbcam_control_id(const std::string &name) {
    for (const auto &c : kControls)
        if (name == c.name)
            return c.id;
    return 0;
}

// sizeof kPrefix counts the closing NUL, so it is 9 for the 8 characters of the prefix. Comparing
// the size with 9 therefore demands exactly one more character: "/dev/uvc3" gives 3, while
// "/dev/uvc" and "/dev/uvc12" give -1.
int usbcam_node_index(const std::string &node) {
    static const char kPrefix[] = "/dev/uvc";
    if (node.compare(0, sizeof kPrefix - 1, kPrefix) != 0 || node.size() != sizeof kPrefix)
        return -1;
    const char c = node.back();
    return c >= '0' && c <= '9' ? c - '0' : -1;
}

// Builds the description in a local and moves it to *out only at the end, so a refused text leaves
// *out as it was. The helpers and the JSON library report trouble by throwing, and the single
// catch below turns all of that into false plus a message. err may be null.
bool usbcam_desc_parse(const std::string &s, UsbcamDesc *out, std::string *err) {
    UsbcamDesc d;
    try {
        // Checked before parsing, so the size of the input bounds the work. read_file stops
        // reading soon after this limit and depends on this check to refuse the text it cut short.
        if (s.size() > kUsbcamMaxDescBytes)
            throw std::runtime_error("too long");
        const Json j = json_parse<Json>(s);
        if (!j.is_object())
            throw std::runtime_error("not an object");
        d.card = text(j, "card", 64);
        // A description that does not mention "capture" is a capture device. With false, QUERYCAP
        // leaves out the video capture flag.
        d.capture = j.value("capture", true);
        if (j.contains("formats")) {
            const Json &fs = j["formats"];
            bounded<Json>(fs, kUsbcamMaxFormats, "formats");
            for (const Json &f : fs) {
                UsbcamFormat uf;
                uf.fourcc = fourcc_of(f.at("fourcc").get<std::string>());
                if (!uf.fourcc)
                    throw std::runtime_error("bad fourcc");
                uf.description = text(f, "description", 64);
                uf.size_type = interval_type_of(f, "size_type");
                if (f.contains("sizes")) {
                    bounded<Json>(f["sizes"], kUsbcamMaxSizes, "sizes");
                    for (const Json &z : f["sizes"]) {
                        UsbcamSize us;
                        // A missing width or height becomes 0 and is accepted. Only negative
                        // values and values above 65535 are refused.
                        us.width = u32(z, "width", 0, 65535);
                        us.height = u32(z, "height", 0, 65535);
                        us.interval_type = interval_type_of(z, "interval_type");
                        if (z.contains("intervals")) {
                            bounded<Json>(z["intervals"], kUsbcamMaxIntervals, "intervals");
                            for (const Json &iv : z["intervals"]) {
                                // An interval is a pair of numerator and denominator in seconds
                                // per frame: [1, 30] stands for 30 pictures a second.
                                if (!iv.is_array() || iv.size() != 2)
                                    throw std::runtime_error("bad interval");
                                us.intervals.push_back({iv[0].get<uint32_t>(), iv[1].get<uint32_t>()});
                            }
                        }
                        uf.sizes.push_back(us);
                    }
                }
                d.formats.push_back(std::move(uf));
            }
        }
        if (j.contains("controls")) {
            bounded<Json>(j["controls"], kUsbcamMaxControls, "controls");
            for (const Json &c : j["controls"]) {
                UsbcamControl uc;
                const Json &id = c.at("id");
                // A string goes through the name table, and a number is taken as the id itself,
                // which allows controls the table does not name. An unknown name and a literal 0
                // both end up as 0 and are refused below.
                uc.id = id.is_string() ? usbcam_control_id(id.get<std::string>()) : id.get<uint32_t>();
                if (!uc.id)
                    throw std::runtime_error("bad control id");
                uc.min = i32(c, "min", 0);
                uc.max = i32(c, "max", 0);
                uc.step = i32(c, "step", 1);
                uc.def = i32(c, "default", 0);
                uc.flags = u32(c, "flags", 0, 0xffff);
                // Rules out empty ranges, so the range test of S_CTRL can always be met by some
                // value. Equal ends are allowed: min and max both default to 0.
                if (uc.max < uc.min || uc.step <= 0)
                    throw std::runtime_error("bad control range");
                d.controls.push_back(uc);
            }
        }
        if (j.contains("fail")) {
            // The entries are request names without the VIDIOC_ prefix, such as "S_FMT". They are
            // not checked against a list, so a misspelt name is accepted and matches no request.
            bounded<Json>(j["fail"], 32, "fail");
            for (const Json &f : j["fail"])
                d.fail.push_back(f.get<std::string>());
        }
        if (j.contains("mic")) {
            const Json &m = j["mic"];
            d.mic.present = true;
            d.mic.name = text(m, "name", 64);
            d.mic.longname = text(m, "longname", 128);
            if (m.contains("formats")) {
                bounded<Json>(m["formats"], 16, "mic formats");
                // s16le is the one sample format that is recorded. Others are accepted and
                // ignored, which leaves a microphone listing only those unable to pass
                // usbcam_pcm_test.
                for (const Json &f : m["formats"])
                    if (f.get<std::string>() == "s16le")
                        d.mic.s16le = true;
            }
            for (const char *k : {"channels", "rates"}) {
                if (!m.contains(k))
                    continue;
                bounded<Json>(m[k], 16, k);
                for (const Json &v : m[k]) {
                    const unsigned x = v.get<unsigned>();
                    // One limit serves both lists. 384000 is meant for sample rates and is merely
                    // a loose upper bound for channel counts.
                    if (x == 0 || x > 384000)
                        throw std::runtime_error(std::string("bad ") + k);
                    (std::string(k) == "channels" ? d.mic.channels : d.mic.rates).push_back(x);
                }
            }
        }
    } catch (const std::exception &e) {
        if (err)
            *err = e.what();
        return false;
    }
    *out = std::move(d);
    return true;
}

namespace {

// Reads a file into *out, which stays untouched when the file cannot be opened.
bool read_file(const std::string &path, std::string *out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string s;
    char buf[65536];
    // The last, partly filled read sets the stream's fail state although it delivered bytes.
    // Testing gcount() as well keeps that tail, and without it a file shorter than the buffer
    // would read as empty.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        s.append(buf, size_t(in.gcount()));
        // Leaves the loop with more than the limit in hand, so the text is still too long for the
        // parser. Cutting it to the limit would let the beginning of a huge file pass for the
        // whole.
        if (s.size() > kUsbcamMaxDescBytes)
            break;
    }
    *out = std::move(s);
    return true;
}

} // namespace

// Reads the description afresh on each call and touches neither g_nodes nor g_mu, so it can be
// called with or without the lock. ENOENT means there is no such node, ENODEV that its text was
// refused.
bool usbcam_desc_load(const std::string &node, UsbcamDesc *out) {
    if (usbcam_node_index(node) < 0) {
        errno = ENOENT;
        return false;
    }
    std::string s;
    if (!read_file(fs_path(node), &s)) {
        errno = ENOENT;
        return false;
    }
    if (!usbcam_desc_parse(s, out, nullptr)) {
        errno = ENODEV;
        return false;
    }
    return true;
}

namespace {

// The memory sits behind a unique_ptr, so its address stays the same when the Buffer moves within
// the vector. usbcam_mmap hands that address to the caller. queued is true while the buffer waits
// to be filled, from QBUF to DQBUF or STREAMOFF.
struct Buffer {
    std::unique_ptr<uint8_t[]> mem;
    uint32_t length = 0;
    bool queued = false;
};

// What stays of a camera between opens.
struct Node {
    std::string text; // the description it was made from
    UsbcamDesc desc;
    // Shared by all opens of the node, like the interval and the control values: a format set
    // through one descriptor is what G_FMT reports on another.
    v4l2_pix_format pix{};
    v4l2_fract interval{1, 30};
    // Holds only controls that have been set. One that is missing here reads as its default from
    // the description.
    std::map<uint32_t, int32_t> values;
    std::vector<std::string> trace;
};

// What belongs to one open descriptor. It names its node by path instead of pointing at it, so
// each request finds the node that is current at that moment.
struct File {
    std::string node;
    std::vector<Buffer> bufs;
    bool streaming = false;
    Clock::time_point next_frame{};
    uint32_t sequence = 0;
};

// Guards g_nodes, g_files and what they point to. The helpers below, do_ioctl among them, do not
// lock and expect the caller to hold it. The mutex is not recursive, so they must not call the
// public functions that take it.
std::mutex g_mu;
std::map<std::string, std::shared_ptr<Node>> g_nodes;
std::map<int, std::shared_ptr<File>> g_files;

// Spacing of the offsets that stand for buffers. They are tokens and not positions in a file:
// buffer 2 has offset 2 << 24 = 33554432, and usbcam_mmap divides to get the 2 back. With at most
// eight buffers the largest offset fits the 32-bit field of v4l2_buffer.
constexpr uint32_t kOffsetStep = 1u << 24;

// True when the description asks for this request to fail. The name must match exactly.
bool fails(const Node &n, const char *what) {
    return std::find(n.desc.fail.begin(), n.desc.fail.end(), what) != n.desc.fail.end();
}

const UsbcamFormat *format_of(const Node &n, uint32_t fourcc) {
    for (const auto &f : n.desc.formats)
        if (f.fourcc == fourcc)
            return &f;
    return nullptr;
}

const UsbcamControl *control_of(const Node &n, uint32_t id) {
    for (const auto &c : n.desc.controls)
        if (c.id == id)
            return &c;
    return nullptr;
}

// Time between two pictures. The interval is seconds per frame, so 1/30 gives 1 * 1000000 / 30 =
// 33333 microseconds. The product is formed in 64 bits because a large numerator would overflow
// 32, and a zero denominator falls back to 1/30 so that nothing is divided by zero.
Clock::duration frame_time(const Node &n) {
    const v4l2_fract f = n.interval.denominator ? n.interval : v4l2_fract{1, 30};
    return std::chrono::microseconds(int64_t(f.numerator) * 1000000 / f.denominator);
}

// Size of one buffer for a format. NV12 takes 1.5 bytes a pixel and the rest are given 2, which
// for 1280x720 makes 1843200. The sum is done in 64 bits and then held between 4096 bytes and 64
// MiB, so a node whose format is still 0x0 gets usable buffers and a huge size cannot ask for
// endless memory.
uint32_t image_bytes(const v4l2_pix_format &p) {
    const uint64_t px = uint64_t(p.width) * p.height;
    const uint64_t n = p.pixelformat == V4L2_PIX_FMT_NV12 ? px * 3 / 2 : px * 2;
    return uint32_t(std::min<uint64_t>(std::max<uint64_t>(n, 4096), 64u << 20));
}

int fail_errno(int e) {
    errno = e;
    return -1;
}

// Answers one request in the manner of ioctl: 0, or -1 with errno set. It runs under g_mu, and
// usbcam_ioctl has made sure that arg is not null. f carries the state of this descriptor and n
// that of the camera, so a case touching only n affects the other opens too.
int do_ioctl(File &f, Node &n, unsigned long req, void *arg) {
    switch (req) {
    case VIDIOC_QUERYCAP: {
        if (fails(n, "QUERYCAP"))
            return fail_errno(EIO);
        auto *c = static_cast<v4l2_capability *>(arg);
        memset(c, 0, sizeof *c);
        snprintf(reinterpret_cast<char *>(c->driver), sizeof c->driver, "uvcvideo");
        snprintf(reinterpret_cast<char *>(c->card), sizeof c->card, "%s", n.desc.card.c_str());
        c->capabilities = (n.desc.capture ? V4L2_CAP_VIDEO_CAPTURE : 0) | V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
        // The capability that announces device_caps belongs only in the outer field, so it is
        // masked out here.
        c->device_caps = c->capabilities & ~V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto *e = static_cast<v4l2_fmtdesc *>(arg);
        // An index past the last format gives EINVAL, which ends the caller's enumeration. An
        // injected failure uses the same code and so looks like an empty list.
        if (fails(n, "ENUM_FMT") || e->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || e->index >= n.desc.formats.size())
            return fail_errno(EINVAL);
        const UsbcamFormat &uf = n.desc.formats[e->index];
        e->pixelformat = uf.fourcc;
        e->flags = 0;
        snprintf(reinterpret_cast<char *>(e->description), sizeof e->description, "%s", uf.description.c_str());
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto *e = static_cast<v4l2_frmsizeenum *>(arg);
        const UsbcamFormat *uf = format_of(n, e->pixel_format);
        if (!uf || fails(n, "ENUM_FRAMESIZES"))
            return fail_errno(EINVAL);
        // A format that is not discrete has a single answer, at index 0, and its "sizes" list is
        // not consulted. The range runs from 16x16 to 4096x2160, in steps of 1 for continuous and
        // 16 for stepwise.
        if (uf->size_type != V4L2_FRMSIZE_TYPE_DISCRETE) {
            if (e->index != 0)
                return fail_errno(EINVAL);
            e->type = uf->size_type;
            e->stepwise = {16, 4096, uf->size_type == V4L2_FRMSIZE_TYPE_CONTINUOUS ? 1u : 16u,
                           16, 2160, uf->size_type == V4L2_FRMSIZE_TYPE_CONTINUOUS ? 1u : 16u};
            return 0;
        }
        if (e->index >= uf->sizes.size())
            return fail_errno(EINVAL);
        e->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        e->discrete = {uf->sizes[e->index].width, uf->sizes[e->index].height};
        return 0;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto *e = static_cast<v4l2_frmivalenum *>(arg);
        const UsbcamFormat *uf = format_of(n, e->pixel_format);
        if (!uf || fails(n, "ENUM_FRAMEINTERVALS"))
            return fail_errno(EINVAL);
        // Looks for the exact size in the format's list. The first match decides, so a later
        // duplicate of the same size is not reached, and a size that is not listed has no
        // intervals.
        for (const auto &z : uf->sizes) {
            if (z.width != e->width || z.height != e->height)
                continue;
            if (z.interval_type != V4L2_FRMIVAL_TYPE_DISCRETE) {
                if (e->index != 0)
                    return fail_errno(EINVAL);
                e->type = z.interval_type;
                // The order is minimum, maximum, step: from 1/60 s to 1 s a frame.
                e->stepwise = {{1, 60}, {1, 1}, {1, 1}};
                return 0;
            }
            if (e->index >= z.intervals.size())
                return fail_errno(EINVAL);
            e->type = V4L2_FRMIVAL_TYPE_DISCRETE;
            e->discrete = {z.intervals[e->index].first, z.intervals[e->index].second};
            return 0;
        }
        return fail_errno(EINVAL);
    }
    case VIDIOC_G_FMT: {
        auto *fm = static_cast<v4l2_format *>(arg);
        if (fails(n, "G_FMT") || fm->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return fail_errno(EINVAL);
        fm->fmt.pix = n.pix;
        return 0;
    }
    case VIDIOC_S_FMT: {
        auto *fm = static_cast<v4l2_format *>(arg);
        if (fm->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return fail_errno(EINVAL);
        if (fails(n, "S_FMT"))
            return fail_errno(EIO);
        // The buffers were sized for the present format, so it stays fixed as long as this
        // descriptor holds any. A caller has to stop the stream and release them with a REQBUFS of
        // count 0 first.
        if (f.streaming || !f.bufs.empty())
            return fail_errno(EBUSY);
        n.pix.width = fm->fmt.pix.width;
        n.pix.height = fm->fmt.pix.height;
        n.pix.pixelformat = fm->fmt.pix.pixelformat;
        // Packed YUYV takes two bytes a pixel along a line: 1280 pixels make 2560 bytes. The other
        // formats report the plain width.
        n.pix.bytesperline = n.pix.pixelformat == V4L2_PIX_FMT_YUYV ? n.pix.width * 2 : n.pix.width;
        n.pix.sizeimage = image_bytes(n.pix);
        // Hands the stored format back, so the caller sees the line and image sizes worked out
        // here.
        fm->fmt.pix = n.pix;
        n.trace.push_back("S_FMT " + std::to_string(n.pix.width) + "x" + std::to_string(n.pix.height) + " " +
                          fourcc_text(n.pix.pixelformat));
        return 0;
    }
    case VIDIOC_G_PARM: {
        auto *pm = static_cast<v4l2_streamparm *>(arg);
        if (fails(n, "G_PARM") || pm->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return fail_errno(EINVAL);
        pm->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        pm->parm.capture.timeperframe = n.interval;
        return 0;
    }
    case VIDIOC_S_PARM: {
        auto *pm = static_cast<v4l2_streamparm *>(arg);
        if (pm->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return fail_errno(EINVAL);
        if (fails(n, "S_PARM"))
            return fail_errno(EIO);
        const v4l2_fract t = pm->parm.capture.timeperframe;
        // A fraction with a zero in it leaves the current rate in place. The request still
        // succeeds, and the trace records the numbers as they were asked for.
        if (t.numerator && t.denominator)
            n.interval = t;
        n.trace.push_back("S_PARM " + std::to_string(t.numerator) + "/" + std::to_string(t.denominator));
        return 0;
    }
    case VIDIOC_REQBUFS: {
        auto *rb = static_cast<v4l2_requestbuffers *>(arg);
        if (rb->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || rb->memory != V4L2_MEMORY_MMAP)
            return fail_errno(EINVAL);
        if (fails(n, "REQBUFS"))
            return fail_errno(EIO);
        if (f.streaming)
            return fail_errno(EBUSY);
        // The old buffers are freed even when the new count is 0, which is how a caller releases
        // them. Pointers obtained from usbcam_mmap end here, so they must not be used after this
        // request.
        f.bufs.clear();
        // Grants at most eight buffers and writes the granted number back: a request for 20
        // returns 8. The caller must go by the returned count.
        const uint32_t count = std::min<uint32_t>(rb->count, 8);
        const uint32_t len = image_bytes(n.pix);
        for (uint32_t i = 0; i < count; ++i) {
            Buffer b;
            // The trailing parentheses zero the memory, so a picture is all zero bytes until
            // someone writes to it.
            b.mem.reset(new uint8_t[len]());
            b.length = len;
            f.bufs.push_back(std::move(b));
        }
        rb->count = count;
        return 0;
    }
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF:
    case VIDIOC_DQBUF: {
        auto *b = static_cast<v4l2_buffer *>(arg);
        if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return fail_errno(EINVAL);
        if (req == VIDIOC_DQBUF) {
            // Does not block, whatever flags the node was opened with: before the next picture is
            // due the answer is EAGAIN, and waiting is the task of usbcam_poll.
            if (!f.streaming || Clock::now() < f.next_frame)
                return fail_errno(EAGAIN);
            // Takes the queued buffer with the lowest index, not the one queued first. With 0 and
            // 2 queued, 0 is handed out, even if 2 was queued earlier.
            for (uint32_t i = 0; i < f.bufs.size(); ++i)
                if (f.bufs[i].queued) {
                    f.bufs[i].queued = false;
                    // Advances from the time the picture was due and not from now, so a late
                    // caller does not slow the rate. At 1/30, a caller 100 ms late finds the next
                    // pictures already due and catches up.
                    f.next_frame += frame_time(n);
                    b->index = i;
                    b->bytesused = f.bufs[i].length;
                    b->sequence = f.sequence++;
                    b->m.offset = i * kOffsetStep;
                    b->length = f.bufs[i].length;
                    return 0;
                }
            return fail_errno(EAGAIN);
        }
        // Guards both QBUF and QUERYBUF. Before REQBUFS there are no buffers, so any index is
        // refused.
        if (b->index >= f.bufs.size())
            return fail_errno(EINVAL);
        if (req == VIDIOC_QBUF) {
            f.bufs[b->index].queued = true;
            return 0;
        }
        // The length and the offset are what the caller passes on to usbcam_mmap.
        b->length = f.bufs[b->index].length;
        b->m.offset = b->index * kOffsetStep;
        b->memory = V4L2_MEMORY_MMAP;
        return 0;
    }
    case VIDIOC_STREAMON:
        // Streaming needs buffers, so REQBUFS must come first. They need not be queued yet:
        // usbcam_poll and DQBUF simply have nothing to offer until one is.
        if (fails(n, "STREAMON") || f.bufs.empty())
            return fail_errno(EIO);
        f.streaming = true;
        f.next_frame = Clock::now() + frame_time(n);
        n.trace.push_back("STREAMON");
        return 0;
    case VIDIOC_STREAMOFF:
        f.streaming = false;
        // Takes back the queued buffers without freeing them, so a restarted stream must queue
        // them again before it delivers anything.
        for (auto &b : f.bufs)
            b.queued = false;
        n.trace.push_back("STREAMOFF");
        return 0;
    case VIDIOC_QUERYCTRL: {
        auto *q = static_cast<v4l2_queryctrl *>(arg);
        const UsbcamControl *c = control_of(n, q->id);
        if (!c || fails(n, "QUERYCTRL"))
            return fail_errno(EINVAL);
        // The structure is both question and answer, so the id has to be saved before the memset
        // wipes it.
        const uint32_t id = q->id;
        memset(q, 0, sizeof *q);
        q->id = id;
        q->type = V4L2_CTRL_TYPE_INTEGER;
        // The numeric name is the fallback for an id given as a number in the description. The
        // loop below overwrites it when the table knows the id.
        snprintf(reinterpret_cast<char *>(q->name), sizeof q->name, "control 0x%x", id);
        for (const auto &k : kControls)
            if (k.id == id)
                snprintf(reinterpret_cast<char *>(q->name), sizeof q->name, "%s", k.name);
        q->minimum = c->min;
        q->maximum = c->max;
        q->step = c->step;
        q->default_value = c->def;
        q->flags = c->flags;
        return 0;
    }
    case VIDIOC_G_CTRL:
    case VIDIOC_S_CTRL: {
        auto *c = static_cast<v4l2_control *>(arg);
        const UsbcamControl *uc = control_of(n, c->id);
        if (!uc)
            return fail_errno(EINVAL);
        if (fails(n, req == VIDIOC_G_CTRL ? "G_CTRL" : "S_CTRL"))
            return fail_errno(EIO);
        if (req == VIDIOC_G_CTRL) {
            auto it = n.values.find(c->id);
            c->value = it == n.values.end() ? uc->def : it->second;
            return 0;
        }
        // Out of range is refused and not clamped, and neither the stored value nor the trace
        // changes. With a range of -36000..36000, 40000 gives ERANGE.
        if (c->value < uc->min || c->value > uc->max)
            return fail_errno(ERANGE);
        n.values[c->id] = c->value;
        char line[64];
        snprintf(line, sizeof line, "S_CTRL 0x%x %d", c->id, c->value);
        n.trace.push_back(line);
        return 0;
    }
    default:
        return fail_errno(ENOTTY);
    }
}

std::shared_ptr<File> file_of(int fd) {
    auto it = g_files.find(fd);
    return it == g_files.end() ? nullptr : it->second;
}

std::shared_ptr<Node> node_of(const std::string &path) {
    auto it = g_nodes.find(path);
    return it == g_nodes.end() ? nullptr : it->second;
}

} // namespace

// Opens a node and returns a descriptor, or -1 with errno set. The description is read on each
// open, so a camera replaced between two opens is noticed, while an unchanged one keeps its
// format, rate and control values.
int usbcam_open(const char *path, int) {
    if (!path)
        return fail_errno(EINVAL);
    const std::string node = path;
    if (usbcam_node_index(node) < 0)
        return fail_errno(ENOENT);
    std::string s;
    if (!read_file(fs_path(node), &s))
        return fail_errno(ENOENT);
    std::lock_guard<std::mutex> lk(g_mu);
    std::shared_ptr<Node> &n = g_nodes[node];
    // A new or changed text starts the node again with fresh state. The comparison is on the raw
    // text, so even a change of white space counts as another camera.
    if (!n || n->text != s) {
        auto fresh = std::make_shared<Node>();
        if (!usbcam_desc_parse(s, &fresh->desc, nullptr)) {
            // The lookup above has already made an entry for this path. It is removed so that no
            // empty or outdated node stays behind, and n must not be touched after this.
            // Descriptors still open on the path then get ENODEV.
            g_nodes.erase(node);
            return fail_errno(ENODEV);
        }
        fresh->text = s;
        // The trace survives the change of description, so requests made before a replug can still
        // be collected afterwards.
        if (n)
            fresh->trace = std::move(n->trace);
        // The node starts in the first size of the first format. Without one the format stays 0x0,
        // and the image size set below comes out at the 4096-byte minimum.
        if (!fresh->desc.formats.empty() && !fresh->desc.formats[0].sizes.empty()) {
            fresh->pix.pixelformat = fresh->desc.formats[0].fourcc;
            fresh->pix.width = fresh->desc.formats[0].sizes[0].width;
            fresh->pix.height = fresh->desc.formats[0].sizes[0].height;
        }
        fresh->pix.sizeimage = image_bytes(fresh->pix);
        n = fresh;
    }
    // An eventfd serves only to obtain a real descriptor number that the kernel will not give to
    // anything else while it is open. Nothing is signalled through it, so readiness has to be
    // asked of usbcam_poll and not of the system's poll.
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0)
        return -1;
    auto f = std::make_shared<File>();
    f->node = node;
    g_files[fd] = f;
    return fd;
}

int usbcam_close(int fd) {
    std::lock_guard<std::mutex> lk(g_mu);
    // Dropping the File frees its buffers along with it. The entry goes before the descriptor is
    // closed, and both happen under the lock, so a new open that is given the same number cannot
    // meet the old entry.
    if (!g_files.erase(fd))
        return fail_errno(EBADF);
    ::close(fd);
    return 0;
}

int usbcam_ioctl(int fd, unsigned long request, void *arg) {
    std::lock_guard<std::mutex> lk(g_mu);
    auto f = file_of(fd);
    if (!f)
        return fail_errno(EBADF);
    // Looked up by path on each request. When another open has replaced the node after a change of
    // description, an older descriptor works with the new node from then on.
    auto n = node_of(f->node);
    if (!n || !arg)
        return fail_errno(n ? EFAULT : ENODEV);
    return do_ioctl(*f, *n, request, arg);
}

// Returns the buffer's own memory and makes no mapping, so the address hint, protection and flags
// are ignored. The offset must be one that QUERYBUF gave out, and length may be shorter than the
// buffer but not longer.
void *usbcam_mmap(void *, size_t length, int, int, int fd, off_t offset) {
    std::lock_guard<std::mutex> lk(g_mu);
    auto f = file_of(fd);
    if (!f || offset < 0 || offset % kOffsetStep != 0) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    const size_t i = size_t(offset / kOffsetStep);
    if (i >= f->bufs.size() || length > f->bufs[i].length) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    return f->bufs[i].mem.get();
}

// The buffers belong to the open file; releasing them (REQBUFS 0, close)
// is what frees them.
int usbcam_munmap(void *addr, size_t) { return addr && addr != MAP_FAILED ? 0 : fail_errno(EINVAL); }

// Like poll, but for descriptors of usbcam_open only: any other gets POLLNVAL, which counts as
// ready. A descriptor becomes readable when its stream is on, a buffer is queued and the next
// picture is due. A negative timeout waits without end, and 0 looks once and returns.
int usbcam_poll(struct pollfd *fds, nfds_t nfds, int timeout_ms) {
    const Clock::time_point deadline =
        timeout_ms < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int ready = 0;
        Clock::time_point wake = deadline;
        {
            // Held for one look at the descriptors and released before the sleep. Holding it while
            // sleeping would stop other threads from queueing the very buffers this call waits
            // for.
            std::lock_guard<std::mutex> lk(g_mu);
            for (nfds_t i = 0; i < nfds; ++i) {
                fds[i].revents = 0;
                auto f = file_of(fds[i].fd);
                if (!f) {
                    fds[i].revents = POLLNVAL;
                } else if (f->streaming && std::any_of(f->bufs.begin(), f->bufs.end(), [](const Buffer &b) { return b.queued; })) {
                    if (Clock::now() >= f->next_frame)
                        fds[i].revents = fds[i].events & POLLIN;
                    else
                        wake = std::min(wake, f->next_frame);
                }
                if (fds[i].revents)
                    ++ready;
            }
        }
        if (ready || Clock::now() >= deadline)
            return ready;
        // Sleeps until the next picture or the deadline, but for 50 ms at most. Nothing wakes this
        // thread when another queues a buffer, starts the stream or closes the descriptor, so it
        // has to look again by itself.
        std::this_thread::sleep_until(std::min(wake, Clock::now() + std::chrono::milliseconds(50)));
    }
}

void usbcam_trace_note(const std::string &node, std::string line) {
    std::lock_guard<std::mutex> lk(g_mu);
    // Kept with a camera node that has been opened (the player opens it
    // before its microphone); the trace of one never opened stays empty.
    if (auto n = node_of(node))
        n->trace.push_back(std::move(line));
}

// Returns the lines gathered so far and leaves the trace empty, so a second call reports only what
// came in between. A node that was never opened gives an empty list.
std::vector<std::string> usbcam_trace_take(const char *node) {
    std::lock_guard<std::mutex> lk(g_mu);
    auto n = node_of(node);
    if (!n)
        return {};
    return std::exchange(n->trace, {});
}

// Reads the value without an ioctl, so it leaves no line in the trace and is not subject to
// injected failures. A node that was never opened, or a control it does not have, gives -1.
int usbcam_control_value(const char *node, unsigned id) {
    std::lock_guard<std::mutex> lk(g_mu);
    auto n = node_of(node);
    if (!n)
        return -1;
    const UsbcamControl *c = control_of(*n, id);
    if (!c)
        return -1;
    auto it = n->values.find(id);
    return it == n->values.end() ? c->def : it->second;
}

// ---- the sound cards: one per plugged camera with a microphone ----------

namespace {

// Cards are numbered like the nodes, so only /dev/uvc0 to /dev/uvc7 can appear as sound cards,
// although node names go up to 9.
constexpr int kMaxCards = 8;

// Reads the description from the file on each call, so a card comes and goes with its camera file
// and the node need not have been opened.
bool mic_of(int card, UsbcamMic *mic) {
    if (card < 0 || card >= kMaxCards)
        return false;
    UsbcamDesc d;
    if (!usbcam_desc_load("/dev/uvc" + std::to_string(card), &d) || !d.mic.present)
        return false;
    *mic = d.mic;
    return true;
}

// Accepts "hw:" and one digit, nothing after it: "hw:0" gives 0, "hw:0,0" gives -1. The tests run
// from left to right and stop at the first mismatch, so a short string is not read past its end.
int card_of_name(const char *name) {
    if (!name || strncmp(name, "hw:", 3) != 0 || name[3] < '0' || name[3] > '9' || name[4] != 0)
        return -1;
    return name[3] - '0';
}

// Separate from g_mu, as the sound handles share no state with the camera nodes.
std::mutex g_pcm_mu;
std::map<int, UsbcamMic> g_pcm;
int g_pcm_next = 1;

} // namespace

// Steps to the next card after *card, and -1 starts from the beginning. Cameras without a
// microphone are skipped: with microphones on uvc0 and uvc2 the calls give 0, 2 and then -1.
// Reaching the end is a success too, so a caller must test *card and not the result. The sound
// functions return negative error codes and do not follow the -1 and errno of the V4L2 calls.
int usbcam_card_next(int *card) {
    if (!card)
        return -EINVAL;
    UsbcamMic m;
    for (int c = *card + 1; c < kMaxCards; ++c)
        if (mic_of(c, &m)) {
            *card = c;
            return 0;
        }
    *card = -1;
    return 0;
}

int usbcam_card_names(int card, std::string *name, std::string *longname) {
    UsbcamMic m;
    if (!mic_of(card, &m))
        return -ENODEV;
    if (name)
        *name = m.name;
    if (longname)
        *longname = m.longname;
    return 0;
}

// A name that is no card gives -1 from card_of_name, which mic_of refuses, so a bad name and an
// absent microphone both end in -ENODEV. space may be null.
int usbcam_pcm_open(const char *name, UsbcamPcmSpace *space) {
    UsbcamMic m;
    if (!mic_of(card_of_name(name), &m))
        return -ENODEV;
    if (space) {
        space->s16le = m.s16le;
        // The space holds only the lowest and highest value, not what lies between: rates 16000
        // and 48000 give that range, yet 32000 is not supported. usbcam_pcm_test checks the exact
        // lists. An empty list gives 0 for both ends.
        space->rate_min = m.rates.empty() ? 0 : *std::min_element(m.rates.begin(), m.rates.end());
        space->rate_max = m.rates.empty() ? 0 : *std::max_element(m.rates.begin(), m.rates.end());
        space->channels_min = m.channels.empty() ? 0 : *std::min_element(m.channels.begin(), m.channels.end());
        space->channels_max = m.channels.empty() ? 0 : *std::max_element(m.channels.begin(), m.channels.end());
    }
    std::lock_guard<std::mutex> lk(g_pcm_mu);
    const int h = g_pcm_next++;
    // Keeps a copy of the microphone's description, so the handle goes on answering as it did at
    // the open even after the camera is unplugged.
    g_pcm[h] = m;
    return h;
}

// True when the microphone offers s16le and lists exactly this channel count and rate. A rate of 0
// checks the channels alone. A handle that is not open gives false.
bool usbcam_pcm_test(int handle, unsigned channels, unsigned rate) {
    std::lock_guard<std::mutex> lk(g_pcm_mu);
    auto it = g_pcm.find(handle);
    if (it == g_pcm.end() || !it->second.s16le)
        return false;
    const UsbcamMic &m = it->second;
    const bool ch = std::find(m.channels.begin(), m.channels.end(), channels) != m.channels.end();
    return ch && (rate == 0 || std::find(m.rates.begin(), m.rates.end(), rate) != m.rates.end());
}

// Erasing an unknown handle does nothing, so closing twice does no harm.
void usbcam_pcm_close(int handle) {
    std::lock_guard<std::mutex> lk(g_pcm_mu);
    g_pcm.erase(handle);
}
