// ndi-peer: the other end of an NDI link on this host, through our loopback
// runtime: lists sources, receives one into files, or publishes a clip.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "json_parse.h"
#include "ndi_lib.h"

namespace {

// Runs one of three commands chosen in main: listing sources, receiving one into files, or
// publishing a clip. Receiving first searches with the finder, copies the source's address and
// then captures frames until its time is up. Publishing uses one thread per clip plus a tally
// thread, while the calling thread logs metadata and answers requests; all of them share the
// sender, which is destroyed only after they are joined. The loops watch g_stop, which a signal or
// a clip that cannot be opened sets. Exit code 2 means a usage error, 1 a failure.
const char *const kUsage =
    "usage:\n"
    "  ndi-peer find [--groups G] [--seconds S]\n"
    "      prints \"name<TAB>address\" for each source found within S seconds (default 2)\n"
    "  ndi-peer recv NAME [--low] [--seconds S] [--video F] [--audio F] [--metadata F]\n"
    "                [--tally program|preview|both|off] [--send TEXT]... [--ptz CALL ARGS...]\n"
    "      receives the source NAME for S seconds (default 5; finding it counts): the\n"
    "      compressed video as Annex B into F, the AAC audio as ADTS, one line per\n"
    "      metadata text. --send sends TEXT as metadata to the source, --tally sets\n"
    "      the tally. --ptz CALL is one of:\n"
    "        pan_tilt_speed PAN TILT | zoom_speed Z | focus_speed D | store_preset I |\n"
    "        recall_preset I SPEED | focus D | auto_focus | exposure_auto |\n"
    "        white_balance auto|indoor|outdoor|one_shot\n"
    "      Prints the frame counts and the first picture's \"WxH N/D FOURCC\".\n"
    "      Exits 0 when video came.\n"
    "  ndi-peer send NAME --clip F [--low-clip F] [--fps-den N] [--answer right|wrong-opt|late|none]\n"
    "                [--log F] [--address A]\n"
    "      publishes the clip F in a loop at its own rate until stopped (SIGTERM/SIGINT):\n"
    "      an MPEG-TS with H.264 or H.265 video and AAC audio, e.g.\n"
    "        ffmpeg -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine -t 2 \\\n"
    "               -c:v libx264 -g 25 -c:a aac clip.ts\n"
    "      --low-clip is published as the low stream (its audio is not used).\n"
    "      --fps-den N sends N as the frame-rate denominator (numerator: the clip's).\n"
    "      talvenor_image_control requests are answered per --answer (default right);\n"
    "      every metadata element received and every tally change goes to --log.\n"
    "      --address A binds and announces the loopback address A (default 127.0.0.1).\n"
    "      Prints \"ready\" once the source exists.\n";

std::atomic<bool> g_stop{false};
// Set along with g_stop when a clip cannot be opened, so that cmd_send exits with 1 and not with 0
// as after a signal.
std::atomic<bool> g_failed{false};

void on_signal(int) { g_stop = true; }

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// Sleeps in slices of at most 50 ms so that a stop is noticed soon. True means t was reached, at
// once if it had already passed; false means the program is stopping.
bool sleep_until(std::chrono::steady_clock::time_point t) {
    while (!g_stop.load()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= t) return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(t - now, std::chrono::milliseconds(50)));
    }
    return false;
}

// Null becomes an empty line. Line breaks turn into spaces because the metadata file and the log
// hold one element per line.
std::string one_line(const char *text) {
    std::string s = text ? text : "";
    for (char &c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

// ---------------------------------------------------------------- find

const NDIlib_source_t *find_sources(NDIlib_find_instance_t f, double seconds, const char *want, uint32_t *n) {
    // Returns early only when want is given and listed, or on a stop; otherwise it uses up the
    // whole time. n must not be null. The result points into the finder's own storage, so callers
    // must copy or print it before the next list call or NDIlib_find_destroy.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(int64_t(seconds * 1000));
    const NDIlib_source_t *src = nullptr;
    while (!g_stop.load()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
        NDIlib_find_wait_for_sources(f, uint32_t(std::min<int64_t>(left, 200)));
        src = NDIlib_find_get_current_sources(f, n);
        if (want)
            for (uint32_t i = 0; i < *n; ++i)
                if (std::strcmp(src[i].p_ndi_name, want) == 0) return src;
    }
    // Asked once more so that the count and the result belong together even when the loop never
    // ran, as with 0 seconds.
    return NDIlib_find_get_current_sources(f, n);
}

int cmd_find(int argc, char **argv) {
    const char *groups = nullptr;
    double seconds = 2;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--groups" && i + 1 < argc)
            groups = argv[++i];
        else if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else
            return usage();
    }
    NDIlib_find_create_t fc{true, groups, nullptr};
    NDIlib_find_instance_t f = NDIlib_find_create_v3(&fc, nullptr);
    if (!f) {
        std::fprintf(stderr, "ndi-peer: cannot search\n");
        return 1;
    }
    uint32_t n = 0;
    const NDIlib_source_t *src = find_sources(f, seconds, nullptr, &n);
    for (uint32_t i = 0; i < n; ++i) std::printf("%s\t%s\n", src[i].p_ndi_name, src[i].p_url_address);
    std::fflush(stdout);
    NDIlib_find_destroy(f);
    return 0;
}

// ---------------------------------------------------------------- recv

bool run_ptz(NDIlib_recv_instance_t r, const std::vector<std::string> &p) {
    // p holds the call's name and then its arguments, and must not be empty. Each branch checks
    // the count before f or n index into p; text that is no number converts to 0. False also
    // covers a white_balance mode outside the four, which the option parser does not check.
    auto f = [&](size_t i) { return float(std::atof(p[i].c_str())); };
    auto n = [&](size_t i) { return std::atoi(p[i].c_str()); };
    const std::string &c = p[0];
    const size_t args = p.size() - 1;
    if (c == "pan_tilt_speed" && args == 2) return NDIlib_recv_ptz_pan_tilt_speed(r, f(1), f(2));
    if (c == "zoom_speed" && args == 1) return NDIlib_recv_ptz_zoom_speed(r, f(1));
    if (c == "focus_speed" && args == 1) return NDIlib_recv_ptz_focus_speed(r, f(1));
    if (c == "store_preset" && args == 1) return NDIlib_recv_ptz_store_preset(r, n(1));
    if (c == "recall_preset" && args == 2) return NDIlib_recv_ptz_recall_preset(r, n(1), f(2));
    if (c == "focus" && args == 1) return NDIlib_recv_ptz_focus(r, f(1));
    if (c == "auto_focus" && args == 0) return NDIlib_recv_ptz_auto_focus(r);
    if (c == "exposure_auto" && args == 0) return NDIlib_recv_ptz_exposure_auto(r);
    if (c == "white_balance" && args == 1) {
        if (p[1] == "auto") return NDIlib_recv_ptz_white_balance_auto(r);
        if (p[1] == "indoor") return NDIlib_recv_ptz_white_balance_indoor(r);
        if (p[1] == "outdoor") return NDIlib_recv_ptz_white_balance_outdoor(r);
        if (p[1] == "one_shot") return NDIlib_recv_ptz_white_balance_oneshot(r);
    }
    return false;
}

// The names here, in ptz_arg_count and in run_ptz must agree: one missing here is refused as a
// usage error, and one missing in run_ptz is reported as not sent.
bool ptz_known(const std::string &call) {
    for (const char *c : {"pan_tilt_speed", "zoom_speed", "focus_speed", "store_preset", "recall_preset", "focus",
                          "auto_focus", "exposure_auto", "white_balance"})
        if (call == c) return true;
    return false;
}

// Unknown names get 1 as well, so the count means something only once ptz_known has accepted the
// name.
size_t ptz_arg_count(const std::string &call) {
    if (call == "pan_tilt_speed" || call == "recall_preset") return 2;
    if (call == "auto_focus" || call == "exposure_auto") return 0;
    return 1;
}

// The payload of a compressed frame: after its header, data_size bytes,
// then the extra data.
bool split_compressed(const uint8_t *p, int size, const uint8_t **payload, uint32_t *len, const uint8_t **extra,
                      uint32_t *extra_len) {
    NDIlib_compressed_packet_t h;
    if (!p || size < int(sizeof h)) return false;
    std::memcpy(&h, p, sizeof h);
    const uint64_t total = uint64_t(size);
    // version doubles as the header's length and so as the payload's offset; the header's fields
    // add up to 44 bytes, 48 with padding. The sum is taken in 64 bits so that a large data_size
    // cannot wrap. A payload that does not fit is refused, while extra data is cut to what is
    // there: 150 bytes with version 48 and data_size 100 leave at most 2.
    if (h.version < 44 || h.version > total || uint64_t(h.version) + h.data_size > total) return false;
    *payload = p + h.version;
    *len = h.data_size;
    *extra = p + h.version + h.data_size;
    *extra_len = uint32_t(std::min<uint64_t>(h.extra_data_size, total - h.version - h.data_size));
    return true;
}

int cmd_recv(int argc, char **argv) {
    if (argc < 1 || argv[0][0] == '-') return usage();
    const char *name = argv[0];
    bool low = false;
    double seconds = 5;
    const char *video_path = nullptr, *audio_path = nullptr, *meta_path = nullptr, *tally = nullptr;
    std::vector<std::string> sends, ptz;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--low")
            low = true;
        else if (a == "--seconds" && more)
            seconds = std::atof(argv[++i]);
        else if (a == "--video" && more)
            video_path = argv[++i];
        else if (a == "--audio" && more)
            audio_path = argv[++i];
        else if (a == "--metadata" && more)
            meta_path = argv[++i];
        else if (a == "--tally" && more)
            tally = argv[++i];
        else if (a == "--send" && more)
            sends.push_back(argv[++i]);
        else if (a == "--ptz" && more) {
            // assign drops an earlier --ptz, so the last one counts. The arguments are taken by
            // number, which lets negative values such as -0.5 through. For NAME --ptz focus 0.5,
            // argc is 4 and i is now 2; 2 + 1 is below 4, so the argument exists.
            ptz.assign(1, argv[++i]);
            const size_t k = ptz_arg_count(ptz[0]);
            if (!ptz_known(ptz[0]) || i + int(k) >= argc) return usage();
            for (size_t j = 0; j < k; ++j) ptz.push_back(argv[++i]);
        } else
            return usage();
    }
    NDIlib_tally_t t{};
    if (tally) {
        const std::string s = tally;
        if (s != "program" && s != "preview" && s != "both" && s != "off") return usage();
        t.on_program = s == "program" || s == "both";
        t.on_preview = s == "preview" || s == "both";
    }
    FILE *vf = video_path ? std::fopen(video_path, "wb") : nullptr;
    FILE *af = audio_path ? std::fopen(audio_path, "wb") : nullptr;
    FILE *mf = meta_path ? std::fopen(meta_path, "w") : nullptr;
    if ((video_path && !vf) || (audio_path && !af) || (meta_path && !mf)) {
        std::fprintf(stderr, "ndi-peer: cannot write the output files\n");
        return 1;
    }

    // The deadline is set before the search, so the time spent finding counts: with 5 seconds and
    // a source found after 1.2, 3.8 remain for frames.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(int64_t(seconds * 1000));
    NDIlib_find_create_t fc{true, nullptr, nullptr};
    NDIlib_find_instance_t f = NDIlib_find_create_v3(&fc, nullptr);
    std::string url;
    if (f) {
        uint32_t n = 0;
        const NDIlib_source_t *src = find_sources(f, seconds, name, &n);
        for (uint32_t i = 0; i < n; ++i)
            if (std::strcmp(src[i].p_ndi_name, name) == 0) url = src[i].p_url_address;
        NDIlib_find_destroy(f);
    }
    if (url.empty()) {
        std::fprintf(stderr, "ndi-peer: source \"%s\" not found\n", name);
        return 1;
    }
    NDIlib_recv_create_v3_t rc{};
    rc.source_to_connect_to = {name, url.c_str()};
    rc.color_format = NDIlib_recv_color_format_compressed;
    rc.bandwidth = low ? NDIlib_recv_bandwidth_lowest : NDIlib_recv_bandwidth_highest;
    rc.allow_video_fields = true;
    NDIlib_recv_instance_t r = NDIlib_recv_create_v4(&rc, nullptr);
    if (!r) {
        std::fprintf(stderr, "ndi-peer: cannot connect to %s\n", url.c_str());
        return 1;
    }
    for (const std::string &s : sends) {
        // The length counts the terminating zero, so a text of 3 characters gives 4. A failure
        // here, or with the tally or PTZ call below, is only reported and receiving goes on.
        NDIlib_metadata_frame_t m{int(s.size() + 1), NDIlib_send_timecode_synthesize, const_cast<char *>(s.c_str())};
        if (!NDIlib_recv_send_metadata(r, &m)) std::fprintf(stderr, "ndi-peer: metadata not sent\n");
    }
    if (tally && !NDIlib_recv_set_tally(r, &t)) std::fprintf(stderr, "ndi-peer: tally not sent\n");
    if (!ptz.empty() && !run_ptz(r, ptz)) std::fprintf(stderr, "ndi-peer: PTZ call %s not sent\n", ptz[0].c_str());

    long videos = 0, audios = 0, texts = 0;
    std::string first_video; // "WxH N/D FOURCC" of the first picture
    while (!g_stop.load() && std::chrono::steady_clock::now() < end) {
        NDIlib_video_frame_v2_t v{};
        NDIlib_audio_frame_v3_t a{};
        NDIlib_metadata_frame_t m{};
        // Waits at most 100 ms so that the deadline and g_stop are looked at often. A delivered
        // frame is handed back with the free call of its kind, whether it was written or not.
        const NDIlib_frame_type_e type = NDIlib_recv_capture_v3(r, &v, &a, &m, 100);
        const uint8_t *payload, *extra;
        uint32_t len, extra_len;
        if (type == NDIlib_frame_type_video) {
            // The FourCC's first character sits in the low byte, so shifting by 0, 8, 16 and 24
            // gives the text in reading order; the fifth byte ends it.
            if (videos++ == 0) {
                char cc[5] = {char(v.FourCC), char(v.FourCC >> 8), char(v.FourCC >> 16), char(v.FourCC >> 24), 0};
                first_video = std::to_string(v.xres) + "x" + std::to_string(v.yres) + " " +
                              std::to_string(v.frame_rate_N) + "/" + std::to_string(v.frame_rate_D) + " " + cc;
            }
            // Raw NV12 has no packet header to split, so such pictures are counted but not
            // written.
            if (vf && v.FourCC != NDIlib_FourCC_video_type_NV12 &&
                split_compressed(v.p_data, v.data_size_in_bytes, &payload, &len, &extra, &extra_len))
                std::fwrite(payload, 1, len, vf);
            NDIlib_recv_free_video_v2(r, &v);
        } else if (type == NDIlib_frame_type_audio) {
            ++audios;
            // ADTS stores the frame length in 13 bits, so header and payload together must stay
            // below 8192 bytes. A larger unit is counted but left out of the file, as is one
            // without its two configuration bytes.
            if (af && a.FourCC == NDIlib_FourCC_audio_type_AAC &&
                split_compressed(a.p_data, a.data_size_in_bytes, &payload, &len, &extra, &extra_len) &&
                extra_len >= 2 && len + 7 < (1u << 13)) {
                // ADTS from the AudioSpecificConfig: object type, rate index, channels.
                const unsigned aot = extra[0] >> 3;
                // The rate index straddles the two bytes. For 0x11 0x90 the object type is 2, the
                // rate index (1 << 1) | 1 = 3 and the channel count 0x12 & 15 = 2.
                const unsigned rate = ((extra[0] & 7) << 1) | (extra[1] >> 7);
                const unsigned ch = (extra[1] >> 3) & 15;
                const unsigned flen = len + 7;
                // The seven-byte header without a checksum. The object type is stored less one,
                // and the length is split into 2, 8 and 3 bits: a 300-byte payload gives 307, so
                // 0, 38 and 3, the 3 becoming 0x60 | 0x1f = 0x7f.
                const uint8_t adts[7] = {0xff,
                                         0xf1,
                                         uint8_t((((aot - 1) & 3) << 6) | (rate << 2) | (ch >> 2)),
                                         uint8_t(((ch & 3) << 6) | (flen >> 11)),
                                         uint8_t((flen >> 3) & 0xff),
                                         uint8_t(((flen & 7) << 5) | 0x1f),
                                         0xfc};
                std::fwrite(adts, 1, sizeof adts, af);
                std::fwrite(payload, 1, len, af);
            }
            NDIlib_recv_free_audio_v3(r, &a);
        } else if (type == NDIlib_frame_type_metadata) {
            ++texts;
            if (mf) {
                std::fprintf(mf, "%s\n", one_line(m.p_data).c_str());
                std::fflush(mf);
            }
            NDIlib_recv_free_metadata(r, &m);
        } else if (type == NDIlib_frame_type_error) {
            // The runtime reports the loss once and then nothing, so waiting on would only use up
            // the time. The counts are still printed.
            std::fprintf(stderr, "ndi-peer: connection lost\n");
            break;
        }
    }
    NDIlib_recv_destroy(r);
    for (FILE *fp : {vf, af, mf})
        if (fp) std::fclose(fp);
    std::printf("video %ld audio %ld metadata %ld\n", videos, audios, texts);
    if (!first_video.empty())
        std::printf("first video %s\n", first_video.c_str());
    std::fflush(stdout);
    return videos > 0 ? 0 : 1;
}

// ---------------------------------------------------------------- send

class Log {
  public:
    // Without a path f_ stays null and line() drops its text, so callers need not ask whether
    // logging is on. Opening for append keeps what earlier runs wrote.
    explicit Log(const char *path) : f_(path ? std::fopen(path, "a") : nullptr) {}
    ~Log() {
        if (f_) std::fclose(f_);
    }
    bool bad(const char *path) const { return path && !f_; }
    void line(const std::string &s) {
        // The tally thread and the metadata loop both write here; the lock keeps their lines
        // whole.
        std::lock_guard<std::mutex> lock(mu_);
        if (!f_) return;
        std::fprintf(f_, "%s\n", s.c_str());
        std::fflush(f_);
    }

  private:
    std::mutex mu_;
    FILE *f_;
};

// One opened clip with the filter that turns its video into Annex B. publish_clip opens it again
// for each pass, so open() starts by releasing the previous pass's objects. Both free calls null
// their pointers, which lets close() be repeated, also from the destructor. hevc() needs a
// successful open().
struct Clip {
    AVFormatContext *fmt = nullptr;
    int vi = -1, ai = -1;
    AVBSFContext *bsf = nullptr;
    std::vector<uint8_t> annexb_extra; // parameter sets, Annex B

    ~Clip() { close(); }
    void close() {
        if (bsf) av_bsf_free(&bsf);
        if (fmt) avformat_close_input(&fmt);
    }
    bool open(const char *path, std::string *why) {
        close();
        if (avformat_open_input(&fmt, path, nullptr, nullptr) < 0 || avformat_find_stream_info(fmt, nullptr) < 0) {
            *why = "cannot read the clip";
            return false;
        }
        vi = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        ai = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (vi < 0) {
            *why = "the clip has no video";
            return false;
        }
        const AVCodecParameters *vp = fmt->streams[vi]->codecpar;
        if (vp->codec_id != AV_CODEC_ID_H264 && vp->codec_id != AV_CODEC_ID_HEVC) {
            *why = "the clip's video is neither H.264 nor H.265";
            return false;
        }
        if (ai >= 0 && fmt->streams[ai]->codecpar->codec_id != AV_CODEC_ID_AAC) ai = -1;
        // Length-prefixed video (MP4) becomes Annex B with the parameter
        // sets on key frames; Annex B passes through.
        const AVBitStreamFilter *f =
            av_bsf_get_by_name(vp->codec_id == AV_CODEC_ID_H264 ? "h264_mp4toannexb" : "hevc_mp4toannexb");
        if (!f || av_bsf_alloc(f, &bsf) < 0 || avcodec_parameters_copy(bsf->par_in, vp) < 0) {
            *why = "no bitstream filter";
            return false;
        }
        // Parameters and time base must be on the filter before av_bsf_init, which works out
        // time_base_out from them.
        bsf->time_base_in = fmt->streams[vi]->time_base;
        if (av_bsf_init(bsf) < 0) {
            *why = "bitstream filter failed";
            return false;
        }
        annexb_extra.clear();
        // Extradata starting 00 00 is already Annex B and is kept for key frames that lack
        // parameter sets. The MP4 forms start with 01; they leave annexb_extra empty, since the
        // filter inserts those sets itself.
        if (vp->extradata_size >= 4 && vp->extradata[0] == 0 && vp->extradata[1] == 0)
            annexb_extra.assign(vp->extradata, vp->extradata + vp->extradata_size);
        return true;
    }
    bool hevc() const { return fmt->streams[vi]->codecpar->codec_id == AV_CODEC_ID_HEVC; }
};

bool has_parameter_sets(const uint8_t *p, size_t n, bool hevc) {
    // Looks for a sequence parameter set behind a 00 00 01 start code, which also matches the end
    // of the four-byte one. H.264 keeps the type in the low 5 bits (0x67 gives 7), H.265 in the 6
    // bits above the lowest (0x42 gives 33). Fewer than 4 bytes give false.
    for (size_t i = 0; i + 3 < n; ++i) {
        if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) continue;
        const uint8_t b = p[i + 3];
        if (hevc ? ((b >> 1) & 0x3f) == 33 : (b & 0x1f) == 7) return true;
    }
    return false;
}

std::vector<uint8_t> compressed(uint32_t fourcc, int64_t pts, int64_t dts, bool key, const uint8_t *payload,
                                size_t len, const uint8_t *extra, size_t extra_len) {
    // Lays out header, payload and extra data in one buffer, the form split_compressed takes
    // apart. version carries the header's size, 48, so 1000 bytes of payload and 2 of extra data
    // make 1050.
    NDIlib_compressed_packet_t h{};
    h.version = sizeof h;
    h.fourCC = fourcc;
    h.pts = pts;
    h.dts = dts;
    h.flags = key ? NDIlib_compressed_packet_flags_keyframe : 0;
    h.data_size = uint32_t(len);
    h.extra_data_size = uint32_t(extra_len);
    std::vector<uint8_t> out(sizeof h + len + extra_len);
    std::memcpy(out.data(), &h, sizeof h);
    if (len) std::memcpy(out.data() + sizeof h, payload, len);
    if (extra_len) std::memcpy(out.data() + sizeof h + len, extra, extra_len);
    return out;
}

// The AAC access unit of an ADTS frame or of a raw packet, and its
// two-byte AudioSpecificConfig.
bool aac_unit(const AVPacket *pkt, const AVCodecParameters *par, const uint8_t **au, size_t *len, uint8_t asc[2]) {
    const uint8_t *p = pkt->data;
    const size_t n = size_t(pkt->size);
    // An ADTS frame is known by its 12 set sync bits. Header bytes 2 and 3 of 0x4c 0x80 give
    // profile 1, rate index 3 and 2 channels, and so the configuration 0x11 0x90.
    if (n >= 7 && p[0] == 0xff && (p[1] & 0xf0) == 0xf0) {
        const unsigned profile = p[2] >> 6, rate = (p[2] >> 2) & 15, ch = ((p[2] & 1) << 2) | (p[3] >> 6);
        // With the lowest bit clear, a 2-byte checksum follows the 7 header bytes and has to be
        // skipped too.
        const size_t head = (p[1] & 1) ? 7 : 9;
        if (n <= head) return false;
        const unsigned aot = profile + 1;
        asc[0] = uint8_t((aot << 3) | (rate >> 1));
        asc[1] = uint8_t(((rate & 1) << 7) | (ch << 3));
        *au = p + head;
        *len = n - head;
        return true;
    }
    // A raw packet carries no configuration, so it must come from the stream; without it the unit
    // is unusable. In both cases the unit points into the packet and lasts only until that is
    // unreferenced.
    if (par->extradata_size < 2) return false;
    asc[0] = par->extradata[0];
    asc[1] = par->extradata[1];
    *au = p;
    *len = n;
    return true;
}

// An unset time is handed on as the value the runtime fills in. Otherwise 3600 ticks at 1/90000
// are 0.04 s, hence 400000.
int64_t to_100ns(int64_t v, AVRational tb) {
    return v == AV_NOPTS_VALUE ? NDIlib_send_timecode_synthesize : av_rescale_q(v, tb, AVRational{1, 10000000});
}

struct SendOptions {
    const char *clip = nullptr;
    bool low = false;
    bool with_audio = true;
    // Separate from fps_den because 0 is itself a denominator that --fps-den can send.
    bool fps_den_set = false;
    int fps_den = 0;
};

// Publishes one clip over and over, paced by its own timestamps.
void publish_clip(NDIlib_send_instance_t s, SendOptions o) {
    Clip clip;
    std::string why;
    AVPacket *pkt = av_packet_alloc();
    int64_t loop_offset_us = 0; // added to each pass of the clip
    int64_t last_us = 0;
    const auto start = std::chrono::steady_clock::now();
    bool first_pass = true;
    // Taken from the first timed audio or video packet and kept for all passes, so a clip whose
    // times begin at 1.4 s still starts at once.
    int64_t first_us = AV_NOPTS_VALUE;
    while (!g_stop.load()) {
        if (!clip.open(o.clip, &why)) {
            std::fprintf(stderr, "ndi-peer: %s: %s\n", o.clip, why.c_str());
            g_failed = true;
            g_stop = true;
            break;
        }
        // Adds 40 ms, one picture at 25 per second, after the last packet. If the first pass ends
        // at 1960000, the second starts at 2000000 and the third at 4000000, so passes do not
        // overlap.
        if (!first_pass) loop_offset_us = last_us + 40000;
        first_pass = false;
        AVStream *vs = clip.fmt->streams[clip.vi];
        AVRational rate = vs->avg_frame_rate.num > 0 ? vs->avg_frame_rate : vs->r_frame_rate;
        if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
        // The frame's FourCC tells the stream by its case, full or low; the one in the packet
        // header names just the codec and stays upper case.
        const uint32_t fourcc = clip.hevc() ? (o.low ? NDIlib_FourCC_video_type_hevc : NDIlib_FourCC_video_type_HEVC)
                                            : (o.low ? NDIlib_FourCC_video_type_h264 : NDIlib_FourCC_video_type_H264);
        const uint32_t codec = clip.hevc() ? NDIlib_FourCC_video_type_HEVC : NDIlib_FourCC_video_type_H264;
        int64_t pass_last = 0;
        while (!g_stop.load() && av_read_frame(clip.fmt, pkt) >= 0) {
            AVStream *st = clip.fmt->streams[pkt->stream_index];
            // Pacing goes by decoding time where there is one, because presentation times jump
            // back and forth when pictures are reordered.
            const int64_t ts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
            if (ts != AV_NOPTS_VALUE && (pkt->stream_index == clip.vi || pkt->stream_index == clip.ai)) {
                const int64_t us = av_rescale_q(ts, st->time_base, AVRational{1, 1000000});
                if (first_us == AV_NOPTS_VALUE) first_us = us;
                pass_last = std::max(pass_last, us - first_us);
                // The packet is due at the pass's offset plus its time in the clip: 2000000 +
                // 40000 means 2.04 s after start. One already late goes out at once. A false
                // result means stopping; the packet still held is released by av_packet_free.
                if (!sleep_until(start + std::chrono::microseconds(loop_offset_us + us - first_us))) break;
            }
            const int64_t shift = av_rescale_q(loop_offset_us, AVRational{1, 1000000}, st->time_base);
            if (pkt->stream_index == clip.vi) {
                // On success the filter takes over the packet's data and leaves pkt blank, ready
                // for the output below, of which there may be none or several; on failure it is
                // still ours to release.
                if (av_bsf_send_packet(clip.bsf, pkt) < 0) {
                    av_packet_unref(pkt);
                    continue;
                }
                while (av_bsf_receive_packet(clip.bsf, pkt) == 0) {
                    const bool key = pkt->flags & AV_PKT_FLAG_KEY;
                    std::vector<uint8_t> payload(pkt->data, pkt->data + pkt->size);
                    // Receivers begin at a key frame and cannot decode it without parameter sets,
                    // so these are put in front when the clip holds them only in its stream
                    // header.
                    if (key && !clip.annexb_extra.empty() &&
                        !has_parameter_sets(payload.data(), payload.size(), clip.hevc()))
                        payload.insert(payload.begin(), clip.annexb_extra.begin(), clip.annexb_extra.end());
                    const AVRational tb = clip.bsf->time_base_out;
                    // An unset time has to stay AV_NOPTS_VALUE, or to_100ns would no longer
                    // recognise it. In a base of 1/90000 an offset of 2000000 us adds 180000.
                    const int64_t pts = pkt->pts == AV_NOPTS_VALUE ? pkt->pts : pkt->pts + av_rescale_q(loop_offset_us, AVRational{1, 1000000}, tb);
                    const int64_t dts = pkt->dts == AV_NOPTS_VALUE ? pkt->dts : pkt->dts + av_rescale_q(loop_offset_us, AVRational{1, 1000000}, tb);
                    std::vector<uint8_t> data = compressed(codec, to_100ns(pts, tb), to_100ns(dts, tb), key,
                                                           payload.data(), payload.size(), nullptr, 0);
                    NDIlib_video_frame_v2_t v{};
                    v.xres = vs->codecpar->width;
                    v.yres = vs->codecpar->height;
                    v.FourCC = fourcc;
                    v.frame_rate_N = rate.num;
                    v.frame_rate_D = o.fps_den_set ? o.fps_den : rate.den;
                    v.picture_aspect_ratio = v.yres > 0 ? float(v.xres) / float(v.yres) : 0.f;
                    v.frame_format_type = NDIlib_frame_format_type_progressive;
                    v.timecode = to_100ns(pts, tb);
                    // Points into data, which is enough because the send call copies the frame
                    // before it returns.
                    v.p_data = data.data();
                    v.data_size_in_bytes = int(data.size());
                    NDIlib_send_send_video_v2(s, &v);
                    av_packet_unref(pkt);
                }
            } else if (pkt->stream_index == clip.ai && o.with_audio) {
                const AVCodecParameters *par = st->codecpar;
                const uint8_t *au;
                size_t len;
                uint8_t asc[2];
                if (aac_unit(pkt, par, &au, &len, asc)) {
                    const int64_t pts = pkt->pts == AV_NOPTS_VALUE ? pkt->pts : pkt->pts + shift;
                    // Audio is not reordered, so one time serves as both pts and dts, and each
                    // unit counts as a key frame. The two configuration bytes travel as extra
                    // data, where cmd_recv reads them for its ADTS header.
                    std::vector<uint8_t> data =
                        compressed(NDIlib_FourCC_audio_type_AAC, to_100ns(pts, st->time_base),
                                   to_100ns(pts, st->time_base), true, au, len, asc, 2);
                    NDIlib_audio_frame_v3_t a{};
                    a.sample_rate = par->sample_rate;
                    a.no_channels = par->ch_layout.nb_channels;
                    a.no_samples = par->frame_size > 0 ? par->frame_size : 1024;
                    a.timecode = to_100ns(pts, st->time_base);
                    a.FourCC = NDIlib_FourCC_audio_type_AAC;
                    a.p_data = data.data();
                    a.data_size_in_bytes = int(data.size());
                    NDIlib_send_send_audio_v3(s, &a);
                }
            }
            // Releases audio packets and those of unused streams before the next read; after the
            // video loop pkt is already blank.
            av_packet_unref(pkt);
        }
        last_us = loop_offset_us + pass_last;
    }
    av_packet_free(&pkt);
}

std::string xml_unescape(const std::string &s) {
    std::string out;
    // One pass from left to right, so decoded characters are not looked at again: an escaped
    // ampersand followed by lt; yields an ampersand and those letters, not a less-than sign. An
    // ampersand that starts none of the five entities is copied as it is.
    for (size_t i = 0; i < s.size();) {
        static const std::pair<const char *, char> kEnt[] = {
            {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
        bool done = false;
        for (const auto &e : kEnt) {
            const size_t n = std::strlen(e.first);
            if (s.compare(i, n, e.first) == 0) {
                out += e.second;
                i += n;
                done = true;
                break;
            }
        }
        if (!done) out += s[i++];
    }
    return out;
}

// Goes over the input character by character, so the ampersands it adds are not escaped again.
// Quotes may stay, since the result is placed between tags and not in an attribute.
std::string xml_escape(const std::string &s) {
    std::string out;
    for (char c : s) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

// The answer to a talvenor_image_control request, or "" when the text is
// none.
std::string image_answer(const std::string &text, const std::string &mode) {
    static const std::string kOpen = "<talvenor_image_control version=\"1\">";
    static const std::string kClose = "</talvenor_image_control>";
    const size_t b = text.find(kOpen);
    const size_t e = text.find(kClose);
    // Also refuses a closing tag that comes before the opening one ends, where the length passed
    // to substr would wrap.
    if (b == std::string::npos || e == std::string::npos || e < b + kOpen.size()) return "";
    const nlohmann::json req =
        json_parse_or_discarded<nlohmann::json>(xml_unescape(text.substr(b + kOpen.size(), e - b - kOpen.size())));
    // Both are echoed in the answer, so a request lacking one of them gets none.
    if (!req.is_object() || !req.contains("request_id") || !req.contains("opt")) return "";
    nlohmann::ordered_json rsp;
    rsp["request_id"] = req["request_id"];
    // In wrong-opt mode the name is changed so that it cannot match: get becomes not_get, and a
    // value that is no string becomes not_opt.
    rsp["opt"] = mode == "wrong-opt" ? nlohmann::json("not_" + (req["opt"].is_string() ? req["opt"].get<std::string>()
                                                                                        : std::string("opt")))
                                     : req["opt"];
    rsp["status"] = "00000";
    rsp["rsp"] = "succeed";
    const auto d = req.find("data");
    // An object is echoed; a missing or different value becomes an empty object, so data is
    // present in each answer.
    rsp["data"] = d != req.end() && d->is_object() ? *d : nlohmann::json::object();
    return "<talvenor_image_response version=\"1\">" + xml_escape(rsp.dump()) + "</talvenor_image_response>";
}

int cmd_send(int argc, char **argv) {
    if (argc < 1 || argv[0][0] == '-') return usage();
    const char *name = argv[0];
    SendOptions main_o, low_o;
    std::string answer = "right";
    const char *log_path = nullptr;
    std::string config;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        if (a == "--address") {
            in_addr addr{};
            // Only a plain dotted address passes, so it can go between JSON quotes without
            // escaping.
            if (inet_pton(AF_INET, argv[i + 1], &addr) != 1) return usage();
            config = std::string("{\"ndi\":{\"networks\":{\"address\":\"") + argv[++i] + "\"}}}";
        }
        else if (a == "--clip")
            main_o.clip = argv[++i];
        else if (a == "--low-clip")
            low_o.clip = argv[++i];
        else if (a == "--fps-den") {
            main_o.fps_den_set = low_o.fps_den_set = true;
            main_o.fps_den = low_o.fps_den = std::atoi(argv[++i]);
        } else if (a == "--answer") {
            answer = argv[++i];
            if (answer != "right" && answer != "wrong-opt" && answer != "late" && answer != "none") return usage();
        } else if (a == "--log")
            log_path = argv[++i];
        else
            return usage();
    }
    if (!main_o.clip) return usage();
    low_o.low = true;
    low_o.with_audio = false;
    Log log(log_path);
    if (log.bad(log_path)) {
        std::fprintf(stderr, "ndi-peer: cannot write %s\n", log_path);
        return 1;
    }
    if (!NDIlib_initialize()) return 1;
    NDIlib_send_create_t sc{name, nullptr, false, false};
    NDIlib_send_instance_t s = NDIlib_send_create_v2(&sc, config.empty() ? nullptr : config.c_str());
    if (!s) {
        std::fprintf(stderr, "ndi-peer: cannot create the source\n");
        NDIlib_destroy();
        return 1;
    }
    // Flushed at once, so a script reading through a pipe can wait for this line before it looks
    // for the source.
    std::printf("ready\n");
    std::fflush(stdout);

    // Each publishing thread gets its own copy of the options. The tally thread below captures
    // locals by reference, so this function must not return before the joins.
    std::thread main_thr(publish_clip, s, main_o);
    std::thread low_thr;
    if (low_o.clip) low_thr = std::thread(publish_clip, s, low_o);
    std::thread tally_thr([&] {
        NDIlib_tally_t last{};
        while (!g_stop.load()) {
            NDIlib_tally_t t{};
            // The first call returns true without a change, so the state is compared as well; last
            // starts with both off, and an initial off is not logged.
            if (NDIlib_send_get_tally(s, &t, 200) &&
                (t.on_program != last.on_program || t.on_preview != last.on_preview)) {
                last = t;
                log.line(std::string("tally program=") + (t.on_program ? "1" : "0") +
                         " preview=" + (t.on_preview ? "1" : "0"));
            }
        }
    });
    while (!g_stop.load()) {
        NDIlib_metadata_frame_t m{};
        if (NDIlib_send_capture(s, &m, 200) != NDIlib_frame_type_metadata) continue;
        const std::string text = m.p_data ? m.p_data : "";
        NDIlib_send_free_metadata(s, &m);
        log.line(one_line(text.c_str()));
        if (answer == "none") continue;
        const std::string reply = image_answer(text, answer);
        if (reply.empty()) continue;
        // Holds up this loop, so later requests wait too. The result is ignored: when stopped
        // meanwhile, the reply still goes out, only earlier.
        if (answer == "late") sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(600));
        NDIlib_metadata_frame_t r{int(reply.size() + 1), NDIlib_send_timecode_synthesize,
                                  const_cast<char *>(reply.c_str())};
        NDIlib_send_send_metadata(s, &r);
    }
    main_thr.join();
    // Joinable only when --low-clip started it; joining an empty std::thread would throw.
    if (low_thr.joinable()) low_thr.join();
    tally_thr.join();
    NDIlib_send_destroy(s);
    NDIlib_destroy();
    return g_failed.load() ? 1 : 0;
}

} // namespace

int main(int argc, char **argv) {
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    // Without this, writing to a connection or pipe whose other end is gone would end the process
    // instead of returning an error.
    std::signal(SIGPIPE, SIG_IGN);
    av_log_set_level(AV_LOG_ERROR);
    if (argc < 2) return usage();
    const std::string cmd = argv[1];
    // The command sees its own arguments from index 0: for ndi-peer recv CAM --low argc is 4, and
    // cmd_recv gets 2.
    if (cmd == "find") return cmd_find(argc - 2, argv + 2);
    if (cmd == "recv") return cmd_recv(argc - 2, argv + 2);
    if (cmd == "send") return cmd_send(argc - 2, argv + 2);
    return usage();
}
