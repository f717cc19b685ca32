// The USB camera's modes: the format table, the three mode lists, the
// rules on what the player takes, the check of a stored mode and the
// automatic choice. Every operation opens the node, asks and closes it
// again: they share no state and need no lock.
#include "uvc_input.h"

#include "board.h"
#include "log.h"
#include "usbcam.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace {

// One format: the V4L2 code the camera reports, the name handed out by uvc_input_format_name and
// the name shown to users.
struct FormatRow {
    uint32_t fourcc;
    const char *input;
    const char *name;
};
// The row number is the format_type kept in the settings and sent to clients, so rows must not be
// reordered. Code below also relies on positions: 0 in the MJPEG rules, 3 in the H264 rate rule, 4
// for AVC1 in the automatic choice. HEVC has two rows because cameras may report either code.
const FormatRow kFormats[7] = {
    {V4L2_PIX_FMT_MJPEG, "mjpeg", "MJPEG"}, {V4L2_PIX_FMT_YUYV, "yuyv422", "YUY2"},
    {V4L2_PIX_FMT_NV12, "nv12", "NV12"},    {V4L2_PIX_FMT_H264, "h264", "H264"},
    {v4l2_fourcc('A', 'V', 'C', '1'), "avc1", "AVC1"}, {v4l2_fourcc('H', '2', '6', '5'), "hevc", "H265"},
    {V4L2_PIX_FMT_HEVC, "hevc", "HEVC"},
};

bool valid_format(int t) { return t >= 0 && t < 7; }

// The common opening: a descriptor of a capture node, or -1.
int open_capture(int dev_id, bool say) {
    // An id outside 0..4 gives an empty path, which ends the call before any device is touched; so
    // does a nonzero OTG role.
    const std::string node = uvc_device_path(dev_id);
    if (node.empty() || get_usb_otg_role() != 0)
        return -1;
    const int fd = usbcam_open(node.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        if (say)
            printf("open uvc ERROR !\n");
        return -1;
    }
    v4l2_capability cap{};
    if (usbcam_ioctl(fd, VIDIOC_QUERYCAP, &cap) != 0) {
        if (say)
            printf("VIDIOC_QUERYCAP ERROR !\n");
        usbcam_close(fd);
        return -1;
    }
    // Every refusal after the open closes the descriptor first, so the caller owns one only when
    // the result is not negative, and must then close it.
    if (!(cap.capabilities & V4L2_CAP_VIDEO_CAPTURE)) {
        if (say)
            printf("V4L2_CAP_VIDEO_CAPTURE ERROR !\n");
        usbcam_close(fd);
        return -1;
    }
    return fd;
}

// False ends an enumeration: the driver refuses the first index past its last entry. The struct is
// cleared each time because V4L2 wants the reserved fields zero.
bool enum_fmt(int fd, unsigned index, v4l2_fmtdesc *d) {
    *d = {};
    d->index = index;
    d->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    return usbcam_ioctl(fd, VIDIOC_ENUM_FMT, d) == 0;
}

bool enum_size(int fd, uint32_t fourcc, unsigned index, v4l2_frmsizeenum *s) {
    *s = {};
    s->index = index;
    s->pixel_format = fourcc;
    return usbcam_ioctl(fd, VIDIOC_ENUM_FRAMESIZES, s) == 0;
}

bool enum_ival(int fd, uint32_t fourcc, uint32_t w, uint32_t h, unsigned index, v4l2_frmivalenum *v) {
    *v = {};
    v->index = index;
    v->pixel_format = fourcc;
    v->width = w;
    v->height = h;
    return usbcam_ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, v) == 0;
}

// The 4096 limits are tested on the unsigned values first, so the casts to int cannot turn a huge
// size into a negative one that would pass.
bool size_takeable(int format_type, uint32_t w, uint32_t h) {
    return w <= 4096 && h <= 4096 && uvc_mjpeg_size_ok(format_type, int(w), int(h));
}

} // namespace

std::string uvc_device_path(int dev_id) {
    if (dev_id < 0 || dev_id > 4)
        return "";
    return "/dev/uvc" + std::to_string(dev_id);
}

uint32_t uvc_fourcc(int t) { return valid_format(t) ? kFormats[t].fourcc : UVC_FORMAT_UNKNOWN; }
const char *uvc_input_format_name(int t) { return valid_format(t) ? kFormats[t].input : ""; }
const char *uvc_format_name(int t) { return valid_format(t) ? kFormats[t].name : ""; }

// Gives the row number for a camera's code, or UVC_FORMAT_UNKNOWN with an empty name. The name
// buffer may be null when only the number is wanted.
int uvc_format_from_fourcc(uint32_t fourcc, char name[32]) {
    for (int i = 0; i < 7; ++i)
        if (kFormats[i].fourcc == fourcc) {
            if (name)
                snprintf(name, 32, "%s", kFormats[i].name);
            return i;
        }
    if (name)
        name[0] = 0;
    return UVC_FORMAT_UNKNOWN;
}

// Takes frames over seconds, so 30000 and 1001 give "29.97". Callers holding a V4L2 interval must
// pass its two parts swapped.
void uvc_fps_text(int fps_num, int fps_den, char out[32]) {
    // A zero denominator has no rate: shown as none rather than inf or nan.
    snprintf(out, 32, "%.2f", fps_den == 0 ? 0.0 : double(float(fps_num) / float(fps_den)));
}

// Lists what the camera reports, including formats the table lacks: those carry UVC_FORMAT_UNKNOWN
// and the driver's own description, and MediaPlayer_uvc_GetFormatList drops them.
int find_format_list(const uvc_params *p, uvc_format_list *out) {
    out->count = 0;
    // A null p turns into id -1, which open_capture refuses.
    const int fd = open_capture(p ? p->dev_id : -1, true);
    if (fd < 0)
        return -1;
    v4l2_fmtdesc d;
    for (unsigned i = 0; i < UVC_LIST_MAX && enum_fmt(fd, i, &d); ++i) {
        auto &e = out->entry[out->count++];
        e.format_type = uvc_format_from_fourcc(d.pixelformat, e.name);
        if (e.format_type == UVC_FORMAT_UNKNOWN) {
            LOGW("Not support format %d,%s\n", int(d.pixelformat), reinterpret_cast<char *>(d.description));
            snprintf(e.name, sizeof e.name, "%s", reinterpret_cast<char *>(d.description));
        }
    }
    usbcam_close(fd);
    return 0;
}

int find_framesize_list(const uvc_params *p, uvc_size_list *out) {
    out->count = 0;
    if (!p || p->format_type > 6)
        return -1;
    const int fd = open_capture(p->dev_id, true);
    if (fd < 0)
        return -1;
    int r = 0;
    v4l2_frmsizeenum s;
    for (unsigned i = 0; i < UVC_LIST_MAX && enum_size(fd, uvc_fourcc(p->format_type), i, &s); ++i) {
        // A stepwise or continuous answer describes a range and not single sizes, so the whole
        // list is emptied and the call fails.
        if (s.type != V4L2_FRMSIZE_TYPE_DISCRETE) {
            out->count = 0;
            LOGW("Not support frmsize.type %d!\n", int(s.type));
            r = -1;
            break;
        }
        auto &e = out->entry[out->count++];
        e.width = int(s.discrete.width);
        e.height = int(s.discrete.height);
        snprintf(e.desc, sizeof e.desc, "%dx%d", e.width, e.height);
    }
    usbcam_close(fd);
    return r;
}

int find_fps_list(const uvc_params *p, uvc_rate_list *out) {
    out->count = 0;
    if (!p || p->format_type > 6)
        return -1;
    const int fd = open_capture(p->dev_id, true);
    if (fd < 0)
        return -1;
    int r = 0;
    v4l2_frmivalenum v;
    for (unsigned i = 0;
         i < UVC_LIST_MAX && enum_ival(fd, uvc_fourcc(p->format_type), uint32_t(p->width), uint32_t(p->height), i, &v);
         ++i) {
        if (v.type != V4L2_FRMIVAL_TYPE_DISCRETE) {
            out->count = 0;
            LOGW("Not support frmival.type %d!\n", int(v.type));
            r = -1;
            break;
        }
        auto &e = out->entry[out->count++];
        e.numerator = int(v.discrete.numerator);
        e.denominator = int(v.discrete.denominator);
        // V4L2 gives the time per frame and not the rate, so the parts go in swapped: an interval
        // of 1/30 is shown as "30.00".
        uvc_fps_text(e.denominator, e.numerator, e.desc);
    }
    usbcam_close(fd);
    return r;
}

// Applies to format 0 (MJPEG) only. 1920x1080 passes, 2560x1440 is too large, and the widths
// listed below are refused at any height: 848x480 fails while 640x480 passes.
bool uvc_mjpeg_size_ok(int format_type, int width, int height) {
    if (format_type != 0)
        return true;
    if (width > 1920 || height > 1080)
        return false;
    for (int w : {176, 424, 432, 720, 752, 848})
        if (width == w)
            return false;
    return true;
}

// The same limits as size_takeable, for sizes already held as int.
bool uvc_list_size_ok(int format_type, int width, int height) {
    return width <= 4096 && height <= 4096 && uvc_mjpeg_size_ok(format_type, width, height);
}

// Tells whether the player takes this rate at this size. The limits sit a little above the round
// figures so that a rate of exactly 60 or 30 passes: 3840x2160 is taken at 30 and refused at 60.
bool uvc_fps_ok(int format_type, int width, int height, float rate) {
    const double r = rate;
    if (r > 60.01)
        return false;
    if ((height >= 2160 || width >= 3840) && r > 30.01)
        return false;
    // H264 that is 1080 wide or 1920 high is refused at 30 and at 24 frames, while the nearby
    // 29.97 and 23.976 fall below the two bands and pass, as does 25.
    if (format_type == 3) {
        if (height == 1920 || width == 1080)
            if ((r > 29.98 && r < 30.01) || (r > 23.98 && r < 24.01))
                return false;
        return true;
    }
    // MJPEG from 1920 wide upward passes at 30 and fails at 60.
    if (format_type == 0 && width >= 1920)
        return r <= 31.0;
    return true;
}

// Each check builds on the one before, and the first failure leaves the rest at 0: a present
// camera without the stored format gives 1, 0, 0, 0. The result is cleared first, so a null p or a
// camera that cannot be opened reads as all 0.
void uvc_check_params(const uvc_params *p, uvc_check_result *out) {
    if (!out)
        return;
    *out = {};
    if (!p)
        return;
    const int fd = open_capture(p->dev_id, false);
    if (fd < 0)
        return;
    out->dev_check = 1;
    // The lambda lets any check stop early with a plain return and still reach the one
    // usbcam_close below.
    [&] {
        if (p->format_type > 6 || p->format_type < 0)
            return;
        const uint32_t fourcc = uvc_fourcc(p->format_type);
        v4l2_fmtdesc d;
        for (unsigned i = 0; enum_fmt(fd, i, &d); ++i)
            if (d.pixelformat == fourcc) {
                out->format_check = 1;
                break;
            }
        if (!out->format_check || p->width <= 0 || p->height <= 0)
            return;
        v4l2_frmsizeenum s;
        if (!enum_size(fd, fourcc, 0, &s))
            return;
        if (s.type != V4L2_FRMSIZE_TYPE_DISCRETE) {
            out->format_check = 0; // stepwise and continuous sizes are not offered
            return;
        }
        // Sizes the player cannot take fail here even if the camera offers them, so the check
        // agrees with what the size list shows.
        if (!size_takeable(p->format_type, uint32_t(p->width), uint32_t(p->height)))
            return;
        for (unsigned i = 0; enum_size(fd, fourcc, i, &s); ++i)
            if (s.discrete.width == uint32_t(p->width) && s.discrete.height == uint32_t(p->height)) {
                out->resolution_check = 1;
                break;
            }
        if (!out->resolution_check || p->fps_den <= 0 || p->fps_num <= 0)
            return;
        v4l2_frmivalenum v;
        if (!enum_ival(fd, fourcc, uint32_t(p->width), uint32_t(p->height), 0, &v))
            return;
        // The size was found, but without single rates it is of no use, so the mark already given
        // is taken back and the resolution is reported as the unfit part.
        if (v.type != V4L2_FRMIVAL_TYPE_DISCRETE) {
            out->resolution_check = 0;
            return;
        }
        // The player's rule comes before the search, so a rate the camera offers can still fail.
        // The casts keep 30000/1001 from being cut to 29.
        if (!uvc_fps_ok(p->format_type, p->width, p->height, float(p->fps_num) / float(p->fps_den)))
            return;
        // Stored rate and interval are inverse: num 30 and den 1 match an interval of 1/30. The
        // parts are compared as they stand and not reduced, so 60 over 2 does not match it.
        for (unsigned i = 0; enum_ival(fd, fourcc, uint32_t(p->width), uint32_t(p->height), i, &v); ++i)
            if (v.discrete.numerator == uint32_t(p->fps_den) && v.discrete.denominator == uint32_t(p->fps_num)) {
                out->fps_check = 1;
                break;
            }
    }();
    usbcam_close(fd);
}

// Leaves a mode that passes all checks as it is and returns 0. Otherwise it takes the first mode
// that fits, going through formats in the camera's order and sizes from last to first. When none
// fits it returns -1 with p unchanged.
int uvc_auto_select(uvc_params *p) {
    if (!p || uvc_device_path(p->dev_id).empty() || get_usb_otg_role() != 0)
        return -1;
    uvc_check_result c;
    uvc_check_params(p, &c);
    if (!c.dev_check)
        return -1;
    if (c.format_check && c.resolution_check && c.fps_check)
        return 0;
    // uvc_check_params has closed its own descriptor by now, and has already shown that the node
    // is a capture device, so a plain open is enough.
    const int fd = usbcam_open(uvc_device_path(p->dev_id).c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return -1;
    v4l2_fmtdesc d;
    for (unsigned fi = 0; enum_fmt(fd, fi, &d); ++fi) {
        const uint32_t f = d.pixelformat;
        // Narrower than the table: the two HEVC rows can be stored and listed but are never picked
        // automatically.
        if (f != V4L2_PIX_FMT_H264 && f != kFormats[4].fourcc && f != V4L2_PIX_FMT_NV12 && f != V4L2_PIX_FMT_MJPEG &&
            f != V4L2_PIX_FMT_YUYV)
            continue;
        const int type = uvc_format_from_fourcc(f, nullptr);
        v4l2_frmsizeenum s;
        unsigned count = 0;
        // V4L2 does not tell the number of sizes, so they are counted by asking until the driver
        // refuses; the cap ends the loop for a driver that never does.
        while (count < 4096 && enum_size(fd, f, count, &s))
            ++count;
        // Signed, so that the loop can end below 0. With a count of 3 the indices tried are 2, 1
        // and 0.
        for (int si = int(count) - 1; si >= 0; --si) {
            // The order matters: s must be filled for this index before its type and size are
            // read.
            if (!enum_size(fd, f, unsigned(si), &s) || s.type != V4L2_FRMSIZE_TYPE_DISCRETE ||
                !size_takeable(type, s.discrete.width, s.discrete.height))
                continue;
            v4l2_frmivalenum v;
            // Only the first interval of a size is tried; if it does not fit, the search moves to
            // the next size. The zero test protects the division below.
            if (!enum_ival(fd, f, s.discrete.width, s.discrete.height, 0, &v) || v.type != V4L2_FRMIVAL_TYPE_DISCRETE ||
                v.discrete.numerator == 0)
                continue;
            const float rate = float(v.discrete.denominator) / float(v.discrete.numerator);
            if (!uvc_fps_ok(type, int(s.discrete.width), int(s.discrete.height), rate))
                continue;
            // p is written only here, once format, size and rate have all passed, so it never
            // holds a mixture of two modes.
            p->format_type = uvc_format_from_fourcc(f, p->format_desc);
            p->width = int(s.discrete.width);
            p->height = int(s.discrete.height);
            snprintf(p->resolution_desc, sizeof p->resolution_desc, "%dx%d", p->width, p->height);
            // The interval is turned back into a rate: 1/30 becomes fps_num 30 and fps_den 1, the
            // form uvc_check_params compares with.
            p->fps_den = int(v.discrete.numerator);
            p->fps_num = int(v.discrete.denominator);
            uvc_fps_text(p->fps_num, p->fps_den, p->fps_desc);
            usbcam_close(fd);
            return 0;
        }
    }
    usbcam_close(fd);
    return -1;
}

// The three mode texts are made from p alone, so they are filled even when the camera cannot be
// opened; dev_name then keeps what it held. An id outside 0..4 or a nonzero OTG role returns -1
// with all texts untouched.
int uvc_fill_names(uvc_params *p) {
    if (!p || uvc_device_path(p->dev_id).empty() || get_usb_otg_role() != 0)
        return -1;
    const int fd = usbcam_open(uvc_device_path(p->dev_id).c_str(), O_RDWR | O_NONBLOCK);
    if (fd >= 0) {
        v4l2_capability cap{};
        if (usbcam_ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0 && (cap.capabilities & V4L2_CAP_VIDEO_CAPTURE))
            snprintf(p->dev_name, sizeof p->dev_name, "%s", reinterpret_cast<char *>(cap.card));
        usbcam_close(fd);
    }
    snprintf(p->format_desc, sizeof p->format_desc, "%s", uvc_format_name(p->format_type));
    snprintf(p->resolution_desc, sizeof p->resolution_desc, "%dx%d", p->width, p->height);
    uvc_fps_text(p->fps_num, p->fps_den, p->fps_desc);
    return 0;
}

// Throws when a member is missing or has the wrong type, so a caller never gets a half-read mode.
// MediaPlayer_uvc_GetInfo catches that and goes on with the id alone.
uvc_params uvc_params_from_json(const Json &e) {
    uvc_params p{};
    p.dev_id = e.at("id").get<int>();
    p.format_type = e.at("format").at("format_type").get<int>();
    p.width = e.at("resolution").at("width").get<int>();
    p.height = e.at("resolution").at("height").get<int>();
    p.fps_num = e.at("fps").at("num").get<int>();
    p.fps_den = e.at("fps").at("den").get<int>();
    return p;
}

int MediaPlayer_uvc_GetFormatList(uvc_params p, Json &list) {
    uvc_format_list l;
    if (find_format_list(&p, &l) != 0)
        return -1;
    for (int i = 0; i < l.count; ++i)
        if (l.entry[i].format_type != UVC_FORMAT_UNKNOWN)
            list.push_back({{"format_type", l.entry[i].format_type}, {"desc", l.entry[i].name}});
    return 0;
}

int MediaPlayer_uvc_GetFrameSizeList(uvc_params p, Json &list) {
    uvc_size_list l;
    if (find_framesize_list(&p, &l) != 0)
        return -1;
    // The player's limits are applied here and not in find_framesize_list, which returns whatever
    // the camera offers.
    for (int i = 0; i < l.count; ++i)
        if (uvc_list_size_ok(p.format_type, l.entry[i].width, l.entry[i].height))
            list.push_back({{"width", l.entry[i].width}, {"height", l.entry[i].height}, {"desc", l.entry[i].desc}});
    return 0;
}

int MediaPlayer_uvc_GetFpsList(uvc_params p, Json &list) {
    uvc_rate_list l;
    if (find_fps_list(&p, &l) != 0)
        return -1;
    for (int i = 0; i < l.count; ++i) {
        const auto &e = l.entry[i];
        // The numerator test comes first to keep the division from zero. An interval of 1/25 goes
        // out as num 25, den 1 and desc "25.00", the same form set_info stores.
        if (e.numerator > 0 && uvc_fps_ok(p.format_type, p.width, p.height, float(e.denominator) / float(e.numerator)))
            list.push_back({{"num", e.denominator}, {"den", e.numerator}, {"desc", e.desc}});
    }
    return 0;
}

// Returns 0 even when no camera is there; the answer lies in result alone, which needs room for
// four ints in the order device, format, resolution, rate. A later entry is 1 only if the earlier
// ones are.
int MediaPlayer_uvc_CheckInfo(const uvc_params *params, int *result) {
    uvc_check_result r{};
    uvc_check_params(params, &r);
    if (result) {
        result[0] = r.dev_check;
        result[1] = r.format_check;
        result[2] = r.resolution_check;
        result[3] = r.fps_check;
    }
    return 0;
}

// Changes only the struct passed in; nothing is set on the camera or stored. The caller has to
// copy the mode into the settings, as uvcinfo_match_tvn does.
int MediaPlayer_uvc_SetInfo(uvc_params *params) { return uvc_auto_select(params); }

const char *MediaPlayer_uvc_GetFormatName(int format_index) { return uvc_format_name(format_index); }
