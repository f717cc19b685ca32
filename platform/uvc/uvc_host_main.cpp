// uvc-host: plays the USB host of the webcam gadget over its unix socket.
// No real USB host ever sees the gadget on this machine; this program
// negotiates a format as a host's video driver does, streams, and writes the
// frames it receives, or runs a script of single orders for tests.
#include "uvc_host.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kUsage[] =
    "usage: uvc-host [--socket PATH] [--format h264|mjpeg] [--size WxH] [--fps N]\n"
    "                [--frames N] [--out FILE] [--timeout MS]\n"
    "       uvc-host [--socket PATH] [--out FILE] [--timeout MS] --script FILE\n"
    "\n"
    "Without --script: connects, probes (GET_DEF, SET_CUR, GET_CUR of the probe\n"
    "control), commits the probe's answer, selects the streaming alternate\n"
    "setting, writes N frames (default 10) to FILE one after another (H.264 as\n"
    "Annex B, MJPEG as JPEGs), then streams off and disconnects. Exit 0 when all\n"
    "frames came; 1 on a stall, a time-out or a short count; 2 on bad usage.\n"
    "Formats and sizes: mjpeg 1280x720, 1920x1080; h264 1280x720, 1920x1080,\n"
    "3840x2160; fps 60, 50, 30, 25 (and 24 for the larger sizes). Default mjpeg\n"
    "1280x720 at 30. --timeout is the wait for each answer and frame (10000).\n"
    "The socket defaults to <root>/tmp/uvc_usb.sock of VIDCORE_FS_ROOT.\n"
    "\n"
    "Script: one order a line; numbers in hexadecimal where marked (h); '#'\n"
    "starts a comment. Any failed expectation ends the run with exit 1.\n"
    "  connect [busy]            connect; 'busy': a second host beside this one,\n"
    "                            expected to be refused\n"
    "  disconnect                polite disconnect\n"
    "  close                     close the socket without a word\n"
    "  request RT(h) REQ(h) VALUE(h) INDEX(h) LENGTH [out=HEX] [expect=HEX|ok|stall]\n"
    "                            one control request; expect=HEX compares the\n"
    "                            answered bytes (ok: answered, any bytes)\n"
    "  alt 0|1 [expect=ok|stall] alternate setting of the streaming interface\n"
    "  negotiate FORMAT WxH FPS  probe and commit as without --script\n"
    "  grant N                   the host can take N more frames\n"
    "  min-buffers N             the gadget grants at least N buffers per REQBUFS\n"
    "  wait MS                   sleep\n"
    "  expect-frame [prefix=HEX] [min=BYTES] [timeout=MS]\n"
    "                            the next frame (written to --out when given)\n"
    "  expect-no-frame MS        no frame arrives within MS\n"
    "  frames N [timeout=MS]     N frames, granted one by one as they come\n"
    "  raw HEX                   raw bytes on the socket\n"
    "  expect-closed [MS]        the gadget closes the connection\n";

struct Frame {
    int w, h;
    std::vector<int> intervals;
};
struct Format {
    const char *name;
    int index;
    std::vector<Frame> frames;
};
const std::vector<Format> &formats() {
    static const std::vector<Format> f = {
        {"mjpeg", 1, {{1280, 720, {166666, 200000, 333333, 400000}},
                      {1920, 1080, {166666, 200000, 333333, 400000, 416666}}}},
        {"h264", 2, {{1280, 720, {166666, 200000, 333333, 400000}},
                     {1920, 1080, {166666, 200000, 333333, 400000, 416666}},
                     {3840, 2160, {333333, 400000, 416666}}}},
    };
    return f;
}

int interval_of(int fps) {
    switch (fps) {
    case 60: return 166666;
    case 50: return 200000;
    case 30: return 333333;
    case 25: return 400000;
    case 24: return 416666;
    default: return 0;
    }
}

struct Choice {
    int format = 0, frame = 0, interval = 0;
};

// Maps a format name, size and rate to indexes of the gadget's descriptors.
bool choose(const std::string &fmt, const std::string &size, int fps, Choice &c, std::string &err) {
    int w = 0, h = 0;
    if (sscanf(size.c_str(), "%dx%d", &w, &h) != 2) {
        err = "bad size " + size;
        return false;
    }
    for (const Format &f : formats()) {
        if (fmt != f.name)
            continue;
        for (size_t i = 0; i < f.frames.size(); ++i) {
            const Frame &fr = f.frames[i];
            if (fr.w != w || fr.h != h)
                continue;
            int iv = interval_of(fps);
            for (int x : fr.intervals) {
                if (x == iv) {
                    c = {f.index, int(i) + 1, iv};
                    return true;
                }
            }
            err = "no rate " + std::to_string(fps) + " for " + fmt + " " + size;
            return false;
        }
        err = "no size " + size + " for " + fmt;
        return false;
    }
    err = "unknown format " + fmt;
    return false;
}

constexpr uint8_t kSetCur = 0x01, kGetCur = 0x81, kGetDef = 0x87;
constexpr uint16_t kProbe = 0x0100, kCommit = 0x0200, kStreamingIf = 0x0001;

std::string hex(const std::vector<uint8_t> &v) {
    std::string s;
    char b[3];
    for (uint8_t x : v) {
        snprintf(b, sizeof b, "%02x", x);
        s += b;
    }
    return s;
}

bool unhex(const std::string &s, std::vector<uint8_t> &out) {
    out.clear();
    if (s.size() % 2)
        return false;
    for (size_t i = 0; i < s.size(); i += 2) {
        char *end = nullptr;
        std::string byte = s.substr(i, 2);
        long v = strtol(byte.c_str(), &end, 16);
        if (*end)
            return false;
        out.push_back(uint8_t(v));
    }
    return true;
}

void put32(std::vector<uint8_t> &v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v[at + size_t(i)] = uint8_t(x >> (8 * i));
}
uint32_t get32(const std::vector<uint8_t> &v, size_t at) {
    return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
}

const char *result_text(int r) {
    return r == uvc::kDone ? "ok" : r == uvc::kStalled ? "stalled" : strerror(errno);
}

// Probe and commit as a host's video driver does.
bool negotiate(uvc::UsbHost &host, const Choice &c, int timeout_ms) {
    std::vector<uint8_t> def, cur;
    int r = host.request({uvc::kClassIn, kGetDef, kProbe, kStreamingIf, 26}, {}, &def, timeout_ms);
    if (r != uvc::kDone || def.size() != 26) {
        fprintf(stderr, "uvc-host: GET_DEF probe: %s (%zu bytes)\n", result_text(r), def.size());
        return false;
    }
    std::vector<uint8_t> probe = def;
    probe[2] = uint8_t(c.format);
    probe[3] = uint8_t(c.frame);
    put32(probe, 4, uint32_t(c.interval));
    put32(probe, 18, 0); // the device fills the frame size in
    r = host.request({uvc::kClassOut, kSetCur, kProbe, kStreamingIf, 26}, probe, nullptr, timeout_ms);
    if (r != uvc::kDone) {
        fprintf(stderr, "uvc-host: SET_CUR probe: %s\n", result_text(r));
        return false;
    }
    r = host.request({uvc::kClassIn, kGetCur, kProbe, kStreamingIf, 26}, {}, &cur, timeout_ms);
    if (r != uvc::kDone || cur.size() != 26) {
        fprintf(stderr, "uvc-host: GET_CUR probe: %s (%zu bytes)\n", result_text(r), cur.size());
        return false;
    }
    if (cur[2] != c.format || cur[3] != c.frame || get32(cur, 4) != uint32_t(c.interval)) {
        fprintf(stderr, "uvc-host: the device answered format %d frame %d interval %u\n", cur[2], cur[3],
                get32(cur, 4));
        return false;
    }
    r = host.request({uvc::kClassOut, kSetCur, kCommit, kStreamingIf, 26}, cur, nullptr, timeout_ms);
    if (r != uvc::kDone) {
        fprintf(stderr, "uvc-host: SET_CUR commit: %s\n", result_text(r));
        return false;
    }
    printf("committed format %d frame %d interval %u max frame %u\n", cur[2], cur[3], get32(cur, 4),
           get32(cur, 18));
    return true;
}

struct Output {
    FILE *f = nullptr;
    bool write(const std::vector<uint8_t> &frame) {
        return !f || fwrite(frame.data(), 1, frame.size(), f) == frame.size();
    }
};

// N frames, granting as they arrive so the gadget never runs ahead of us.
bool receive(uvc::UsbHost &host, int count, int timeout_ms, Output &out) {
    int granted = std::min(count, 2);
    if (granted > 0 && host.grant(uint32_t(granted)) != 0)
        return false;
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> frame;
        if (host.next_frame(frame, timeout_ms) != 0) {
            fprintf(stderr, "uvc-host: frame %d of %d: %s\n", i + 1, count, strerror(errno));
            return false;
        }
        if (!out.write(frame)) {
            fprintf(stderr, "uvc-host: cannot write the output\n");
            return false;
        }
        if (granted < count) {
            host.grant(1);
            granted++;
        }
    }
    return true;
}

// key=value options of a script line.
std::string opt(const std::vector<std::string> &t, const std::string &key, const std::string &def = "") {
    for (const auto &s : t)
        if (s.rfind(key + "=", 0) == 0)
            return s.substr(key.size() + 1);
    return def;
}

unsigned long num(const std::string &s, int base, bool &ok) {
    char *end = nullptr;
    errno = 0;
    unsigned long v = strtoul(s.c_str(), &end, base);
    if (s.empty() || *end || errno)
        ok = false;
    return v;
}

int run_script(const std::string &path, const std::string &sock, int timeout_ms, Output &out) {
    std::ifstream in(path);
    if (!in) {
        fprintf(stderr, "uvc-host: cannot read %s\n", path.c_str());
        return 2;
    }
    uvc::UsbHost host;
    std::string line;
    int lineno = 0;
    auto bad = [&](const std::string &why) {
        fprintf(stderr, "uvc-host: line %d: %s: %s\n", lineno, line.c_str(), why.c_str());
        return 1;
    };
    while (std::getline(in, line)) {
        ++lineno;
        std::string body = line.substr(0, line.find('#'));
        std::istringstream ss(body);
        std::vector<std::string> t;
        for (std::string w; ss >> w;)
            t.push_back(w);
        if (t.empty())
            continue;
        const std::string &cmd = t[0];
        bool ok = true;
        int tmo = timeout_ms;
        if (!opt(t, "timeout").empty())
            tmo = int(num(opt(t, "timeout"), 10, ok));
        if (cmd == "connect") {
            if (t.size() > 1 && t[1] == "busy") {
                // A second host beside the connected one.
                uvc::UsbHost second;
                if (!(second.connect(sock, tmo) != 0 && errno == EBUSY))
                    return bad("expected a refusal");
            } else if (host.connect(sock, tmo) != 0) {
                return bad(strerror(errno));
            }
        } else if (cmd == "disconnect") {
            host.disconnect();
        } else if (cmd == "close") {
            host.close();
        } else if (cmd == "request") {
            if (t.size() < 6)
                return bad("needs RT REQ VALUE INDEX LENGTH");
            uvc::Setup s;
            s.bmRequestType = uint8_t(num(t[1], 16, ok));
            s.bRequest = uint8_t(num(t[2], 16, ok));
            s.wValue = uint16_t(num(t[3], 16, ok));
            s.wIndex = uint16_t(num(t[4], 16, ok));
            s.wLength = uint16_t(num(t[5], 10, ok));
            std::vector<uint8_t> data, got, want;
            if (!ok || !unhex(opt(t, "out"), data))
                return bad("bad number or hex");
            int r = host.request(s, data, &got, tmo);
            std::string expect = opt(t, "expect", "ok");
            printf("request %s -> %s %s\n", body.c_str(), result_text(r), hex(got).c_str());
            if (expect == "stall") {
                if (r != uvc::kStalled)
                    return bad(std::string("expected a stall, got ") + result_text(r));
            } else if (r != uvc::kDone) {
                return bad(result_text(r));
            } else if (expect != "ok") {
                if (!unhex(expect, want))
                    return bad("bad hex");
                if (want != got)
                    return bad("answered " + hex(got));
            }
        } else if (cmd == "alt") {
            if (t.size() < 2)
                return bad("needs 0 or 1");
            int r = host.set_alt(uint8_t(num(t[1], 10, ok)), tmo);
            bool want_stall = opt(t, "expect") == "stall";
            if (!ok || r != (want_stall ? uvc::kStalled : uvc::kDone))
                return bad(result_text(r));
        } else if (cmd == "negotiate") {
            Choice c;
            std::string err;
            if (t.size() < 4 || !choose(t[1], t[2], int(num(t[3], 10, ok)), c, err))
                return bad(err.empty() ? "needs FORMAT WxH FPS" : err);
            if (!negotiate(host, c, tmo))
                return bad("negotiation failed");
        } else if (cmd == "grant" || cmd == "min-buffers") {
            unsigned long n = t.size() > 1 ? num(t[1], 10, ok) : 0;
            int r = cmd == "grant" ? host.grant(uint32_t(n)) : host.set_driver_min_buffers(uint32_t(n));
            if (!ok || r != 0)
                return bad(ok ? strerror(errno) : "bad number");
        } else if (cmd == "wait") {
            unsigned long ms = t.size() > 1 ? num(t[1], 10, ok) : 0;
            if (!ok)
                return bad("bad number");
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        } else if (cmd == "expect-frame") {
            std::vector<uint8_t> frame, prefix;
            if (!unhex(opt(t, "prefix"), prefix))
                return bad("bad hex");
            size_t min = num(opt(t, "min", "1"), 10, ok);
            if (host.next_frame(frame, tmo) != 0)
                return bad(strerror(errno));
            printf("frame %zu bytes\n", frame.size());
            if (frame.size() < min || frame.size() < prefix.size() ||
                !std::equal(prefix.begin(), prefix.end(), frame.begin()))
                return bad("frame of " + std::to_string(frame.size()) + " bytes starting " +
                           hex(std::vector<uint8_t>(frame.begin(), frame.begin() + long(std::min<size_t>(8, frame.size())))));
            if (!out.write(frame))
                return bad("cannot write the output");
        } else if (cmd == "expect-no-frame") {
            std::vector<uint8_t> frame;
            int ms = t.size() > 1 ? int(num(t[1], 10, ok)) : 500;
            if (host.next_frame(frame, ms) == 0)
                return bad("a frame of " + std::to_string(frame.size()) + " bytes came");
            if (errno != ETIMEDOUT)
                return bad(strerror(errno));
        } else if (cmd == "frames") {
            int n = t.size() > 1 ? int(num(t[1], 10, ok)) : 0;
            if (!ok || !receive(host, n, tmo, out))
                return bad("short count");
        } else if (cmd == "raw") {
            std::vector<uint8_t> bytes;
            if (t.size() < 2 || !unhex(t[1], bytes))
                return bad("bad hex");
            if (host.send_raw(bytes.data(), bytes.size()) != 0)
                return bad(strerror(errno));
        } else if (cmd == "expect-closed") {
            int ms = t.size() > 1 ? int(num(t[1], 10, ok)) : tmo;
            if (!host.wait_closed(ms))
                return bad("still open");
        } else {
            return bad("unknown order");
        }
        if (!ok)
            return bad("bad number");
        fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    std::string sock = uvc::usb_socket_path(), fmt = "mjpeg", size = "1280x720", out_path, script;
    int fps = 30, frames = 10, timeout_ms = 10000;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                fprintf(stderr, "uvc-host: %s needs a value\n%s", a.c_str(), kUsage);
                exit(2);
            }
            return argv[++i];
        };
        if (a == "--socket")
            sock = value();
        else if (a == "--format")
            fmt = value();
        else if (a == "--size")
            size = value();
        else if (a == "--fps")
            fps = atoi(value().c_str());
        else if (a == "--frames")
            frames = atoi(value().c_str());
        else if (a == "--out")
            out_path = value();
        else if (a == "--timeout")
            timeout_ms = atoi(value().c_str());
        else if (a == "--script")
            script = value();
        else if (a == "-h" || a == "--help") {
            fputs(kUsage, stdout);
            return 0;
        } else {
            fprintf(stderr, "uvc-host: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    Output out;
    if (!out_path.empty()) {
        out.f = fopen(out_path.c_str(), "wb");
        if (!out.f) {
            fprintf(stderr, "uvc-host: cannot write %s: %s\n", out_path.c_str(), strerror(errno));
            return 2;
        }
    }
    int rc;
    if (!script.empty()) {
        rc = run_script(script, sock, timeout_ms, out);
    } else {
        Choice c;
        std::string err;
        if (frames < 0 || timeout_ms <= 0 || !choose(fmt, size, fps, c, err)) {
            fprintf(stderr, "uvc-host: %s\n%s", err.empty() ? "bad number" : err.c_str(), kUsage);
            return 2;
        }
        uvc::UsbHost host;
        rc = 1;
        if (host.connect(sock, timeout_ms) != 0) {
            fprintf(stderr, "uvc-host: connect %s: %s\n", sock.c_str(), strerror(errno));
        } else if (negotiate(host, c, timeout_ms)) {
            int r = host.set_streaming(true, timeout_ms);
            if (r != uvc::kDone) {
                fprintf(stderr, "uvc-host: stream on: %s\n", result_text(r));
            } else {
                bool all = receive(host, frames, timeout_ms, out);
                host.set_streaming(false, timeout_ms);
                host.disconnect();
                if (all) {
                    printf("received %d frames\n", frames);
                    rc = 0;
                }
            }
        }
    }
    if (out.f && fclose(out.f) != 0)
        rc = rc ? rc : 1;
    return rc;
}
