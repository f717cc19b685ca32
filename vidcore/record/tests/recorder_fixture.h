// What the recorder tests share: real encoded frames read from small clips
// made by ffmpeg, a recorder opened on a record folder inside a test root,
// and ffprobe/ffmpeg/djpeg run as peers (directly: the command runner would
// only record them inside a test root).
#pragma once

#include "av_record.h"
#include "hostroot.h"
#include "record_types.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace rec_test {

// Runs argv (no shell) and returns its exit status; stdout (and stderr when
// merge_stderr) goes into *out.
inline int run_tool(const std::vector<std::string> &argv, std::string *out = nullptr, bool merge_stderr = false) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        dup2(fds[1], 1);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(merge_stderr ? fds[1] : devnull, 2);
        close(fds[0]);
        std::vector<char *> args;
        for (auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    std::string text;
    char buf[65536];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (out)
        *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline nlohmann::json probe(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {"ffprobe", "-v", "error", "-of", "json"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    if (run_tool(argv, &out) != 0)
        return nlohmann::json();
    return nlohmann::json::parse(out, nullptr, false);
}

// "ffmpeg -v error -xerror" decoding the whole file: the errors it printed,
// or "exit N" when it failed without a word.
inline std::string decode_errors(const std::string &file) {
    std::string out;
    int rc = run_tool({"ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", file, "-f", "null", "-"}, &out, true);
    if (rc != 0 && out.empty())
        out = "exit " + std::to_string(rc);
    return out;
}

inline std::string framemd5(const std::string &file) {
    std::string out;
    run_tool({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-map", "0:v", "-f", "framemd5", "-"}, &out);
    // Drop the header comments: they name the input.
    std::string body;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos)
            end = out.size();
        if (out[pos] != '#')
            body += out.substr(pos, end - pos + 1);
        pos = end + 1;
    }
    return body;
}

// A clip from lavfi sources: vcodec "libx264"/"libx265", acodec "aac",
// "libmp3lame", "pcm_alaw" or "". No B-frames: the device's encoders make
// none, and the recorder writes dts = pts. Key frames every `gop` frames.
inline bool make_clip(const std::string &out, const std::string &vcodec, const std::string &acodec, double seconds,
                      int gop = 10, int fps = 25, const std::string &size = "160x96", int channels = 0) {
    std::vector<std::string> a = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                  "testsrc=size=" + size + ":rate=" + std::to_string(fps)};
    const bool alaw = acodec == "pcm_alaw";
    if (!acodec.empty())
        a.insert(a.end(), {"-f", "lavfi", "-i",
                           std::string("sine=frequency=440:sample_rate=") + (alaw ? "8000" : "48000")});
    a.insert(a.end(), {"-t", std::to_string(seconds), "-c:v", vcodec, "-pix_fmt", "yuv420p", "-preset", "ultrafast",
                       "-g", std::to_string(gop), "-bf", "0"});
    if (vcodec == "libx265")
        a.insert(a.end(), {"-x265-params", "log-level=error:bframes=0:keyint=" + std::to_string(gop)});
    if (!acodec.empty())
        a.insert(a.end(), {"-c:a", acodec, "-ac", std::to_string(channels > 0 ? channels : alaw ? 1 : 2)});
    // TS keeps AAC in ADTS as the device's encoder hands it over; A-law only
    // travels in NUT.
    a.insert(a.end(), {"-f", alaw ? "nut" : "mpegts", out});
    return run_tool(a) == 0;
}

// One record frame with its own bytes.
struct ClipFrame {
    int32_t type = 0;
    int64_t pts = 0; // microseconds
    std::string params, payload;
    int32_t sample_rate = 0;
    int32_t channel = 0;
    float fps = 0;

    AVData data() {
        AVData d;
        d.frame_type = type;
        d.pts = pts;
        d.params = params.empty() ? nullptr : reinterpret_cast<uint8_t *>(&params[0]);
        d.params_len = static_cast<int32_t>(params.size());
        d.payload = reinterpret_cast<uint8_t *>(&payload[0]);
        d.payload_len = static_cast<int32_t>(payload.size());
        d.frame_rate = fps;
        d.sample_rate = sample_rate;
        d.channel = channel;
        return d;
    }
    bool video() const { return type >= AV_FRAME_H264_KEY; }
    bool key() const { return type == AV_FRAME_H264_KEY || type == AV_FRAME_H265_KEY; }
};

// Annex B NAL units of one access unit (start codes kept).
inline std::vector<std::string> split_nals(const uint8_t *p, int n) {
    std::vector<size_t> starts;
    for (int i = 0; i + 3 <= n; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            starts.push_back(i > 0 && p[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    std::vector<std::string> nals;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] : static_cast<size_t>(n);
        nals.emplace_back(reinterpret_cast<const char *>(p) + starts[k], end - starts[k]);
    }
    return nals;
}

inline int nal_type(const std::string &nal, bool hevc) {
    size_t sc = nal[2] == 1 ? 3 : 4;
    uint8_t b = static_cast<uint8_t>(nal[sc]);
    return hevc ? (b >> 1) & 0x3f : b & 0x1f;
}

// The frames of a clip as the record ring hands them over: parameter sets
// of a key frame apart from its payload, access-unit delimiters dropped,
// audio as the container holds it (ADTS from TS). In decode order.
inline std::vector<ClipFrame> read_clip(const std::string &path, int audio_channel = 0) {
    std::vector<ClipFrame> frames;
    AVFormatContext *in = nullptr;
    if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0)
        return frames;
    avformat_find_stream_info(in, nullptr);
    AVPacket *pkt = av_packet_alloc();
    while (av_read_frame(in, pkt) >= 0) {
        AVStream *st = in->streams[pkt->stream_index];
        AVCodecParameters *par = st->codecpar;
        ClipFrame f;
        int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        f.pts = av_rescale_q(ts, st->time_base, AVRational{1, 1000000});
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            const bool hevc = par->codec_id == AV_CODEC_ID_HEVC;
            const bool key = pkt->flags & AV_PKT_FLAG_KEY;
            f.type = hevc ? (key ? AV_FRAME_H265_KEY : AV_FRAME_H265) : (key ? AV_FRAME_H264_KEY : AV_FRAME_H264);
            f.fps = static_cast<float>(av_q2d(st->avg_frame_rate));
            for (auto &nal : split_nals(pkt->data, pkt->size)) {
                int t = nal_type(nal, hevc);
                bool ps = hevc ? (t >= 32 && t <= 34) : (t == 7 || t == 8);
                bool aud = hevc ? t == 35 : t == 9;
                if (aud)
                    continue;
                if (ps)
                    f.params += nal;
                else
                    f.payload += nal;
            }
            if (key && f.params.empty() && par->extradata_size > 0)
                f.params.assign(reinterpret_cast<char *>(par->extradata), par->extradata_size);
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            f.type = par->codec_id == AV_CODEC_ID_AAC   ? AV_FRAME_AAC
                     : par->codec_id == AV_CODEC_ID_MP3 ? AV_FRAME_MP3
                                                        : AV_FRAME_ALAW;
            f.payload.assign(reinterpret_cast<char *>(pkt->data), pkt->size);
            f.sample_rate = par->sample_rate;
            f.channel = audio_channel;
        } else {
            av_packet_unref(pkt);
            continue;
        }
        av_packet_unref(pkt);
        if (!f.payload.empty())
            frames.push_back(std::move(f));
    }
    av_packet_free(&pkt);
    avformat_close_input(&in);
    // The ring carries frames in the order they were made: by time.
    std::stable_sort(frames.begin(), frames.end(),
                     [](const ClipFrame &a, const ClipFrame &b) { return a.pts < b.pts; });
    return frames;
}

// An ADTS frame without its header: AAC as an encoder hands it over when
// it writes no transport framing.
inline std::string strip_adts(const std::string &frame) {
    if (frame.size() < 7 || static_cast<uint8_t>(frame[0]) != 0xff || (static_cast<uint8_t>(frame[1]) & 0xf0) != 0xf0)
        return frame;
    const size_t header = (frame[1] & 1) ? 7 : 9; // protection_absent
    return frame.substr(header);
}

// Encoder values and task of a recorder writing `file` (a device path)
// into `folder`.
inline void setup_recorder(AVRecorder &rec, const std::string &folder, const std::string &name, int vcodec,
                           int acodec, int format) {
    rec.key = "sdcard_0";
    rec.enc.codec = vcodec;
    rec.enc.profile = 3;
    rec.enc.bitrate = 500000;
    rec.enc.width = 160;
    rec.enc.height = 96;
    rec.enc.framerate = 25;
    rec.enc.audio_switch = acodec >= 0 ? 1 : 0;
    rec.enc.audio_codec = acodec < 0 ? 0 : acodec;
    rec.enc.audio_bitrate = 64000;
    rec.enc.sample_rate = acodec == 2 ? 8000 : 48000;
    rec.enc.channel = acodec == 2 ? 1 : 2;
    rec.task.index = "sdcard_0";
    rec.task.record_format = format;
    rec.task.storage_id = 0;
    rec.task.audio_stream_id = 0;
    rec.task.record_folder = folder;
    rec.params = rec.enc;
    rec.params.time_limit = 2700;
    rec.recordFile = folder + "/" + name;
}

// Writes every frame; the results in order.
inline std::vector<int> feed(AVRecorder &rec, std::vector<ClipFrame> &frames, size_t from = 0,
                             size_t to = static_cast<size_t>(-1)) {
    std::vector<int> results;
    for (size_t i = from; i < frames.size() && i < to; ++i) {
        AVData d = frames[i].data();
        results.push_back(av_recorder_data_write(rec, &d));
    }
    return results;
}

inline void make_dirs(const std::string &device_path) {
    std::string p = fs_path(device_path);
    for (size_t pos = 1; (pos = p.find('/', pos)) != std::string::npos; ++pos)
        mkdir(p.substr(0, pos).c_str(), 0755);
    mkdir(p.c_str(), 0755);
}

} // namespace rec_test
