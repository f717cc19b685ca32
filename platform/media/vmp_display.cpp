// The board model "display": what a person in front of the device would see
// on its video outputs and hear from its audio outputs, so that a developer
// (boardctl get display) and the tests can check what a player shows.
#include "vmp_internal.h"
#include "vmp_test.h"

#include "board_sim.h"
#include "hostroot.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace vmp {

namespace {

// Fields that depend on a picture read 0 until the output has shown one, while "counter" stays
// null, because 0 is a counter value a picture can really carry.
nlohmann::json vo_json(const VoView &v) {
    nlohmann::json j = {{"dev", v.dev},
                        {"layer", v.layer},
                        {"chn", v.chn},
                        {"window", {{"x", v.x}, {"y", v.y}, {"width", v.w}, {"height", v.h}}},
                        {"started", v.started},
                        {"shown", v.shown},
                        {"width", v.last ? v.last->w : 0},
                        {"height", v.last ? v.last->h : 0},
                        {"pts_us", v.last ? v.last->pts_us : 0},
                        {"counter", nullptr}};
    uint32_t counter = 0;
    // The reader also fails on a picture under 34 x 16 or when its first two blocks, the white and
    // black references, differ by less than 60 levels, so a picture without counter blocks
    // normally reports null.
    if (v.last && vmp_test_read_counter(v.last->y(), v.last->w, v.last->h, v.last->stride, &counter) == 0)
        j["counter"] = counter;
    return j;
}

// The loudness (root mean square of the 16-bit samples) and the pitch (the
// upward zero crossings of the first channel per second) of the last second.
void ao_measure(const AoView &a, double *rms, double *freq) {
    *rms = 0;
    *freq = 0;
    // An output that has played nothing reports zeros; the divisions by the sample count and the
    // channel count below rely on this check.
    if (a.recent.empty() || a.ch < 1 || a.rate < 1) return;
    double sum = 0;
    for (int16_t s : a.recent) sum += double(s) * s;
    *rms = std::sqrt(sum / a.recent.size());
    // The pitch most 50 ms pieces have, so that a short beep (a clip's
    // whole-second mark) does not shift it.
    const size_t frames = a.recent.size() / a.ch, piece = std::max<size_t>(2, size_t(a.rate) / 20);
    std::vector<double> pitch;
    // Only whole pieces count: a shorter tail is dropped, and a recording under 50 ms leaves the
    // pitch at 0.
    for (size_t at = 0; at + piece <= frames; at += piece) {
        int crossings = 0;
        for (size_t i = at + 1; i < at + piece; ++i)
            if (a.recent[(i - 1) * a.ch] < 0 && a.recent[i * a.ch] >= 0) ++crossings;
        // At 48000 Hz a piece is 2400 frames, so 50 crossings give 50 * 48000 / 2400 = 1000 Hz and
        // one crossing more or less moves the result by 20 Hz.
        pitch.push_back(double(crossings) * a.rate / double(piece));
    }
    // The median is taken, the upper middle one for an even number: of 20 pieces, index 10 after
    // sorting.
    if (!pitch.empty()) {
        std::sort(pitch.begin(), pitch.end());
        *freq = pitch[pitch.size() / 2];
    }
}

nlohmann::json ao_json(const AoView &a) {
    double rms = 0, freq = 0;
    ao_measure(a, &rms, &freq);
    return {{"dev", a.dev},
            {"chn", a.chn},
            {"rate", a.rate},
            {"channels", a.ch},
            {"played", a.played},
            {"rms", std::round(rms * 10) / 10},
            {"frequency_hz", std::round(freq * 10) / 10}};
}

nlohmann::json display_get() {
    nlohmann::json vo = nlohmann::json::array(), ao = nlohmann::json::array();
    for (auto &v : vo_views()) vo.push_back(vo_json(v));
    for (auto &a : ao_views()) ao.push_back(ao_json(a));
    return {{"vo", vo}, {"ao", ao}};
}

// Makes each missing parent in turn: "/a/b" tries "/a", then "/a/b". Starting at 1 skips the empty
// prefix before a leading slash.
bool make_dirs(const std::string &path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        std::string part = path.substr(0, i);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

bool write_file(const std::string &path, const void *data, size_t len) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data, 1, len, f) == len;
    // fclose comes first so that the file is closed even after a short write, and its result
    // counts because buffered data may only fail to reach the disk there.
    return fclose(f) == 0 && ok;
}

// One NV12 picture as an RGB PNG file.
bool write_png(const std::string &path, const Frame &f) {
    // Everything is allocated up front and freed at the single exit, whichever step failed; the
    // free calls accept null pointers.
    bool ok = false;
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    AVCodecContext *ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame *rgb = av_frame_alloc();
    AVPacket *pkt = av_packet_alloc();
    // Source and target sizes are equal, so this converts the pixel format without resizing.
    SwsContext *sws = sws_getContext(f.w, f.h, AV_PIX_FMT_NV12, f.w, f.h, AV_PIX_FMT_RGB24, SWS_POINT, nullptr,
                                     nullptr, nullptr);
    if (ctx && rgb && pkt && sws) {
        ctx->width = f.w;
        ctx->height = f.h;
        ctx->pix_fmt = AV_PIX_FMT_RGB24;
        // The encoder will not open without a time base; for a single still the value has no other
        // effect.
        ctx->time_base = {1, 25};
        rgb->format = AV_PIX_FMT_RGB24;
        rgb->width = f.w;
        rgb->height = f.h;
        if (avcodec_open2(ctx, codec, nullptr) == 0 && av_frame_get_buffer(rgb, 0) == 0) {
            const uint8_t *src[4] = {f.y(), f.uv(), nullptr, nullptr};
            const int stride[4] = {f.stride, f.stride, 0, 0};
            sws_scale(sws, src, stride, 0, f.h, rgb->data, rgb->linesize);
            // The PNG encoder returns its packet straight after the one frame, so no flush is
            // needed.
            if (avcodec_send_frame(ctx, rgb) == 0 && avcodec_receive_packet(ctx, pkt) == 0)
                ok = write_file(path, pkt->data, pkt->size);
        }
    }
    sws_freeContext(sws);
    av_packet_free(&pkt);
    av_frame_free(&rgb);
    avcodec_free_context(&ctx);
    return ok;
}

// Lowest byte first: 44100 (0xAC44) in two bytes becomes 44 AC.
void put_le(std::string &out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
}

// The last second an output played, as a 16-bit PCM WAV file.
bool write_wav(const std::string &path, const AoView &a) {
    const uint32_t data_len = uint32_t(a.recent.size() * 2);
    std::string out = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36.
    put_le(out, 36 + data_len, 4);
    out += "WAVEfmt ";
    put_le(out, 16, 4);
    put_le(out, 1, 2);
    put_le(out, a.ch, 2);
    put_le(out, a.rate, 4);
    // Bytes a second, then bytes a frame: 48000 Hz stereo gives 192000 and 4.
    put_le(out, a.rate * a.ch * 2, 4);
    put_le(out, a.ch * 2, 2);
    put_le(out, 16, 2);
    out += "data";
    put_le(out, data_len, 4);
    for (int16_t s : a.recent) put_le(out, uint16_t(s), 2);
    return write_file(path, out.data(), out.size());
}

bool display_set(const std::vector<std::pair<std::string, std::string>> &kv, std::string *error) {
    // Every pair is checked before anything is written; an empty list passes and takes a snapshot
    // too.
    for (auto &p : kv)
        if (p.first != "snapshot" || p.second != "1") {
            *error = "display takes snapshot=1: " + p.first + "=" + p.second;
            return false;
        }
    const std::string dir = fs_root() + "/sim/display";
    if (!make_dirs(dir)) {
        *error = "cannot make " + dir;
        return false;
    }
    // File names depend only on the output's numbers, so a new snapshot overwrites the last one. A
    // failure stops here and leaves the files already written.
    for (auto &v : vo_views()) {
        if (!v.last) continue;
        std::string name = dir + "/vo-" + std::to_string(v.dev) + "-" + std::to_string(v.layer) + "-" +
                           std::to_string(v.chn) + ".png";
        if (!write_png(name, *v.last)) {
            *error = "cannot write " + name;
            return false;
        }
    }
    for (auto &a : ao_views()) {
        std::string name = dir + "/ao-" + std::to_string(a.dev) + "-" + std::to_string(a.chn) + ".wav";
        if (!write_wav(name, a)) {
            *error = "cannot write " + name;
            return false;
        }
    }
    return true;
}

}  // namespace

void display_model_register() {
    static std::once_flag once;
    std::call_once(once, [] { board_sim_add_model("display", display_get, display_set); });
}

}  // namespace vmp
