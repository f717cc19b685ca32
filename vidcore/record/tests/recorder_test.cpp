// The recorder against real frames and real players: every codec pair in
// every container, pause and continue, the failures of open and close, and
// what copies of a recorder may do.
#include "av_record.h"
#include "product_config.h"
#include "record.h"
#include "record_task_list.h"
#include "recorder_fixture.h"
#include "test_root.h"

#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace rec_test;

namespace {

const char *kFolder = "/mnt/sdcard/DCIM/OrvikPTZ";

// Clips are made once for the whole program: ffmpeg is the slow part.
struct Clips {
    std::string dir;
    std::map<std::string, std::vector<ClipFrame>> frames;

    Clips() {
        char tmpl[] = "/tmp/vcclipsXXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~Clips() { run_tool({"rm", "-rf", dir}); }
    // "libx264/aac" and so on; 2 s at 25 fps, a key frame every 10 frames.
    // "aac-raw" strips the ADTS headers, "aac-mono-raw" is one channel too.
    const std::vector<ClipFrame> &get(const std::string &vcodec, const std::string &acodec) {
        std::string key = vcodec + "/" + acodec;
        auto it = frames.find(key);
        if (it != frames.end())
            return it->second;
        std::string file = dir + "/" + std::to_string(frames.size()) + ".clip";
        const bool raw = acodec.find("-raw") != std::string::npos;
        const bool mono = acodec.find("-mono") != std::string::npos;
        std::vector<ClipFrame> f;
        if (make_clip(file, vcodec, acodec.substr(0, acodec.find('-')), 2.0, 10, 25, "160x96", mono ? 1 : 0))
            f = read_clip(file);
        if (raw)
            for (auto &c : f)
                if (c.type == AV_FRAME_AAC)
                    c.payload = strip_adts(c.payload);
        return frames[key] = f;
    }
};

Clips &clips() {
    static Clips c;
    return c;
}

// The thumbnail's picture conversion is the photo side's, which the wiring
// hands in. Here stand-ins take its place and note what the recorder asked
// of them: the scaler samples the nearest pixel, the writer keeps the picture.
struct ThumbnailCalls {
    int src_width = 0, src_height = 0, dst_width = 0, dst_height = 0;
    std::string src_luma, src_nv12;
    int layout = -1, width = 0, height = 0;
    std::string path, luma;
    bool folder_made = false;
    int scales = 0;
    std::vector<std::string> paths, lumas;
};
ThumbnailCalls g_thumb;
// Recorders of one task list write their thumbnails on threads of their own.
std::mutex g_thumb_mu;

int nearest_scale(const uint8_t *src, uint8_t *dst, int sw, int sh, int dw, int dh) {
    std::lock_guard<std::mutex> lk(g_thumb_mu);
    ++g_thumb.scales;
    g_thumb.src_width = sw;
    g_thumb.src_height = sh;
    g_thumb.dst_width = dw;
    g_thumb.dst_height = dh;
    g_thumb.src_luma.assign(reinterpret_cast<const char *>(src), static_cast<size_t>(sw) * sh);
    g_thumb.src_nv12.assign(reinterpret_cast<const char *>(src), static_cast<size_t>(sw) * sh * 3 / 2);
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x)
            dst[y * dw + x] = src[(y * sh / dh) * sw + x * sw / dw];
    const uint8_t *suv = src + static_cast<size_t>(sw) * sh;
    uint8_t *duv = dst + static_cast<size_t>(dw) * dh;
    for (int y = 0; y < dh / 2; ++y)
        for (int x = 0; x < dw / 2; ++x)
            for (int c = 0; c < 2; ++c)
                duv[y * dw + 2 * x + c] = suv[(y * sh / dh) * sw + 2 * (x * sw / dw) + c];
    return 0;
}

int keep_picture(int layout, const uint8_t *frame, int width, int height, const char *path) {
    std::lock_guard<std::mutex> lk(g_thumb_mu);
    g_thumb.paths.push_back(path);
    g_thumb.lumas.emplace_back(reinterpret_cast<const char *>(frame), static_cast<size_t>(width) * height);
    g_thumb.layout = layout;
    g_thumb.width = width;
    g_thumb.height = height;
    g_thumb.path = path;
    g_thumb.luma.assign(reinterpret_cast<const char *>(frame), static_cast<size_t>(width) * height);
    const std::string p = fs_path(path);
    struct stat sb {};
    g_thumb.folder_made = stat(p.substr(0, p.rfind('/')).c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
    return 0;
}

class RecorderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        make_dirs(kFolder);
        g_thumb = ThumbnailCalls();
        record_thumbnail_hooks() = RecordThumbnailHooks{nearest_scale, keep_picture};
    }
    void TearDown() override { record_thumbnail_hooks() = RecordThumbnailHooks(); }
    std::string host(const std::string &device_path) { return fs_path(device_path); }
    TestRoot root_;
};

int vcodec_id(const std::string &v) { return v == "libx265" ? 1 : 0; }
int acodec_id(const std::string &a) { return a.compare(0, 3, "aac") == 0 ? 0 : a == "libmp3lame" ? 1 : a == "pcm_alaw" ? 2 : -1; }
int format_id(const std::string &ext) { return ext == "ts" ? 1 : ext == "mov" ? 2 : 0; }

// The thumbnail beside the file: the key frame decoded at the clip's size
// (showing the test pattern, not one flat colour), scaled to 192x108 and
// written as NV12 into the thumbnail folder, made for it.
void expect_thumbnail(const AVRecorder &rec) {
    const std::string jpg = rec.thumbnail_path();
    EXPECT_EQ(jpg, std::string(kFolder) + "/.recthumbnail/" +
                       rec.recordFile.substr(rec.recordFile.rfind('/') + 1,
                                             rec.recordFile.rfind('.') - rec.recordFile.rfind('/') - 1) +
                       ".jpg");
    const ThumbnailCalls t = g_thumb;
    EXPECT_EQ(t.src_width, 160);
    EXPECT_EQ(t.src_height, 96);
    ASSERT_EQ(t.src_luma.size(), 160u * 96);
    EXPECT_NE(t.src_luma.find_first_not_of(t.src_luma[0]), std::string::npos);
    EXPECT_EQ(t.dst_width, 192);
    EXPECT_EQ(t.dst_height, 108);
    EXPECT_EQ(t.layout, 2);
    EXPECT_EQ(t.width, 192);
    EXPECT_EQ(t.height, 108);
    EXPECT_EQ(t.path, jpg);
    EXPECT_TRUE(t.folder_made) << jpg;
    ASSERT_EQ(t.luma.size(), 192u * 108);
    EXPECT_NE(t.luma.find_first_not_of(t.luma[0]), std::string::npos);
}

struct PlayCase {
    const char *vcodec, *acodec, *ext;
    const char *video_name, *profile, *audio_name;
};


// Each file opens in a player: the codecs and profile as set, the first
// packet a key frame at the file's start, audio in 1/90000 only in TS, the
// creation time stamped, and the whole file decodes without an error.
TEST_F(RecorderTest, EveryCodecPairInEveryContainerPlays) {
    const PlayCase cases[] = {
        {"libx264", "aac", "mp4", "h264", "Constrained Baseline", "aac"},
        {"libx264", "aac", "mov", "h264", "Constrained Baseline", "aac"},
        {"libx264", "aac", "ts", "h264", "Constrained Baseline", "aac"},
        {"libx265", "aac", "mp4", "hevc", "Main", "aac"},
        {"libx265", "aac", "mov", "hevc", "Main", "aac"},
        {"libx265", "aac", "ts", "hevc", "Main", "aac"},
        {"libx264", "libmp3lame", "mp4", "h264", "Constrained Baseline", "mp3"},
        {"libx264", "libmp3lame", "mov", "h264", "Constrained Baseline", "mp3"},
        {"libx265", "libmp3lame", "ts", "hevc", "Main", "mp3"},
        {"libx264", "pcm_alaw", "mov", "h264", "Constrained Baseline", "pcm_alaw"},
        {"libx265", "pcm_alaw", "mov", "hevc", "Main", "pcm_alaw"},
        // AAC without ADTS framing needs the stream's AudioSpecificConfig:
        // TS refuses it otherwise, and MP4 players could not set up.
        {"libx264", "aac-raw", "ts", "h264", "Constrained Baseline", "aac"},
        {"libx264", "aac-raw", "mp4", "h264", "Constrained Baseline", "aac"},
        {"libx265", "aac-mono-raw", "ts", "hevc", "Main", "aac"},
        {"libx265", "aac-mono-raw", "mov", "hevc", "Main", "aac"},
    };
    for (const PlayCase &c : cases) {
        SCOPED_TRACE(std::string(c.vcodec) + " " + c.acodec + " ." + c.ext);
        std::vector<ClipFrame> frames = clips().get(c.vcodec, c.acodec);
        ASSERT_GT(frames.size(), 40u);
        g_thumb = ThumbnailCalls();
        AVRecorder rec;
        std::string name = std::string("play_") + c.vcodec + "_" + c.acodec + "." + c.ext;
        setup_recorder(rec, kFolder, name, vcodec_id(c.vcodec), acodec_id(c.acodec), format_id(c.ext));
        const bool mono = std::string(c.acodec).find("mono") != std::string::npos || acodec_id(c.acodec) == 2;
        rec.enc.channel = mono ? 1 : 2;
        ASSERT_EQ(Init_AVRecorder(rec), 1);
        rec.set_state(1);
        for (int r : feed(rec, frames))
            ASSERT_GE(r, -1);
        EXPECT_EQ(Close_AVRecorder(rec), 0);
        EXPECT_EQ(rec.output, nullptr);

        const std::string file = host(rec.recordFile);
        nlohmann::json info = probe({"-show_streams", "-show_format", file});
        ASSERT_TRUE(info.contains("streams")) << file;
        ASSERT_EQ(info["streams"].size(), 2u);
        nlohmann::json v, a;
        for (auto &s : info["streams"])
            (s["codec_type"] == "video" ? v : a) = s;
        EXPECT_EQ(v.value("codec_name", ""), c.video_name);
        EXPECT_EQ(v.value("profile", ""), c.profile);
        EXPECT_EQ(a.value("codec_name", ""), c.audio_name);
        EXPECT_EQ(a.value("channels", 0), mono ? 1 : 2);
        EXPECT_EQ(a.value("time_base", "") == "1/90000", std::string(c.ext) == "ts");
        double duration = std::stod(info["format"].value("duration", "0"));
        EXPECT_NEAR(duration, 2.0, 0.15);
        if (std::string(c.ext) != "ts") {
            std::string created = info["format"]["tags"].value("creation_time", "");
            ASSERT_FALSE(created.empty());
            EXPECT_EQ(created.back(), 'Z');
        }

        nlohmann::json first = probe({"-show_packets", "-select_streams", "v", "-read_intervals", "%+#1", file});
        ASSERT_FALSE(first["packets"].empty());
        EXPECT_EQ(first["packets"][0].value("flags", "").substr(0, 1), "K");
        double start = std::stod(info["format"].value("start_time", "0"));
        EXPECT_DOUBLE_EQ(std::stod(first["packets"][0].value("pts_time", "-1")), start);
        if (std::string(c.ext) != "ts") {
            EXPECT_EQ(first["packets"][0].value("pts", -1), 0);
        }
        EXPECT_EQ(decode_errors(file), "");
        expect_thumbnail(rec);
    }
}

// Pause at 0.6 s, continue just before the key frame at 1.2 s: what came in
// between is gone, the file's timeline has no hole, its duration leaves the
// pause out, and two recorders fed alike write the same frames.
TEST_F(RecorderTest, PauseAndContinue) {
    std::vector<ClipFrame> frames = clips().get("libx264", "aac");
    ASSERT_GT(frames.size(), 40u);
    const int64_t frame_us = 40000;
    size_t pause_at = 0, continue_at = 0;
    int64_t first_video = -1;
    for (auto &f : frames)
        if (f.video() && first_video < 0)
            first_video = f.pts;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].video() && frames[i].pts == first_video + 15 * frame_us)
            pause_at = i;
        if (frames[i].video() && frames[i].key() && frames[i].pts == first_video + 30 * frame_us)
            continue_at = i - 1; // this frame meets the continue and is dropped
    }
    ASSERT_TRUE(pause_at > 0 && continue_at > pause_at);

    AVRecorder a, b;
    setup_recorder(a, kFolder, "pause_a.mp4", 0, 0, 0);
    setup_recorder(b, kFolder, "pause_b.mp4", 0, 0, 0);
    for (AVRecorder *r : {&a, &b}) {
        ASSERT_EQ(Init_AVRecorder(*r), 1);
        r->set_state(1);
    }
    int video_written = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        for (AVRecorder *r : {&a, &b}) {
            if (i == pause_at) {
                r->pause_request = 1;
                r->set_state(2);
            } else if (i == continue_at) {
                r->pause_request = 0;
                r->set_state(1);
            }
        }
        int ra = 0, rb = 0;
        {
            AVData d = frames[i].data();
            ra = av_recorder_data_write(a, &d);
        }
        {
            AVData d = frames[i].data();
            rb = av_recorder_data_write(b, &d);
        }
        EXPECT_EQ(ra, rb);
        if (i >= pause_at && i <= continue_at) {
            EXPECT_EQ(ra, 0) << "frame " << i << " while paused";
        }
        if (frames[i].video() && (i < pause_at || i > continue_at))
            ++video_written;
    }
    EXPECT_EQ(Close_AVRecorder(a), 0);
    EXPECT_EQ(Close_AVRecorder(b), 0);

    const std::string fa = host(a.recordFile), fb = host(b.recordFile);
    nlohmann::json pk = probe({"-show_packets", "-select_streams", "v", fa});
    ASSERT_EQ(pk["packets"].size(), static_cast<size_t>(video_written));
    double last = -1, widest = 0;
    for (auto &p : pk["packets"]) {
        double t = std::stod(p.value("pts_time", "0"));
        if (last >= 0)
            widest = std::max(widest, t - last);
        last = t;
    }
    // One frame is 0.04 s; the frame that met the pause and the one that
    // met the continue are the only ones missing at the seam.
    EXPECT_LE(widest, 0.081);
    nlohmann::json fmt = probe({"-show_format", fa});
    EXPECT_NEAR(std::stod(fmt["format"].value("duration", "0")), 2.0 - 0.6, 0.1);
    EXPECT_EQ(decode_errors(fa), "");
    const std::string md5 = framemd5(fa);
    EXPECT_FALSE(md5.empty());
    EXPECT_EQ(md5, framemd5(fb));
}

// The pause and the continue are each met on whatever frame comes next,
// audio or video, and the streams' stamps interleave: here the pause is met
// on an audio frame stamped before the last video frame written, and the
// continue on an audio frame stamped after the key frame that resumes. The
// video must still go on after its last frame (the muxer refuses a step
// back, and the file would be lost).
TEST_F(RecorderTest, AContinueMetOnTheOtherStreamKeepsTheVideoGoingOn) {
    std::vector<ClipFrame> frames = clips().get("libx264", "aac");
    std::vector<size_t> keys, video, audio;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].video() && frames[i].key())
            keys.push_back(i);
        if (frames[i].video())
            video.push_back(i);
        else
            audio.push_back(i);
    }
    ASSERT_GE(keys.size(), 2u);
    ASSERT_GE(audio.size(), 2u);
    auto after = [&](size_t key) {
        std::vector<size_t> run;
        for (size_t i : video)
            if (i >= key && run.size() < 5)
                run.push_back(i);
        return run;
    };
    AVRecorder r;
    setup_recorder(r, kFolder, "seam.mp4", 0, 0, 0);
    ASSERT_EQ(Init_AVRecorder(r), 1);
    r.set_state(1);
    const int64_t t0 = frames[keys[0]].pts, ms = 1000;
    auto put = [&](size_t i, int64_t at) {
        AVData d = frames[i].data();
        d.pts = t0 + at;
        return av_recorder_data_write(r, &d);
    };
    int64_t at = 0;
    for (size_t i : after(keys[0])) {
        EXPECT_EQ(put(i, at), 0) << "before the pause, " << at / ms << " ms";
        at += 40 * ms;
    }
    const int64_t last_video = at - 40 * ms;
    r.pause_request = 1;
    r.set_state(2);
    EXPECT_EQ(put(audio[0], last_video - 20 * ms), 0);
    r.pause_request = 0;
    r.set_state(1);
    EXPECT_EQ(put(audio[1], 1000 * ms), 0);
    at = 990 * ms;
    for (size_t i : after(keys[1])) {
        EXPECT_EQ(put(i, at), 0) << "after the continue, " << at / ms << " ms";
        at += 40 * ms;
    }
    EXPECT_EQ(Close_AVRecorder(r), 0);

    nlohmann::json pk = probe({"-show_packets", "-select_streams", "v", host(r.recordFile)});
    ASSERT_EQ(pk["packets"].size(), 10u);
    double last = -1;
    for (auto &p : pk["packets"]) {
        const double t = std::stod(p.value("pts_time", "0"));
        EXPECT_GT(t, last);
        last = t;
    }
}

// A power cut in the middle of a recording: the recorder's process is
// killed before any close. What was written plays, each container losing at
// most its last key-frame interval (10 frames, 0.4 s).
TEST_F(RecorderTest, AKilledRecordingPlaysUpToItsLastKeyInterval) {
    for (const char *ext : {"mp4", "mov", "ts"}) {
        SCOPED_TRACE(ext);
        const std::vector<ClipFrame> &frames = clips().get("libx264", "aac");
        ASSERT_GT(frames.size(), 40u);
        const std::string name = std::string("killed.") + ext;
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            AVRecorder rec;
            setup_recorder(rec, kFolder, name, 0, 0, format_id(ext));
            if (Init_AVRecorder(rec) != 1)
                _exit(3);
            rec.set_state(1);
            std::vector<ClipFrame> copy = frames;
            for (int r : feed(rec, copy))
                if (r < -1)
                    _exit(4);
            raise(SIGKILL);
            _exit(5);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        const std::string file = host(std::string(kFolder) + "/" + name);
        nlohmann::json fmt = probe({"-show_format", "-show_streams", file});
        ASSERT_TRUE(fmt.is_object() && fmt.contains("format")) << file;
        EXPECT_GE(std::stod(fmt["format"].value("duration", "0")), 2.0 - 0.4 - 0.1);
        EXPECT_EQ(fmt["streams"].size(), 2u);
        EXPECT_EQ(decode_errors(file), "");
    }
}

// A start's first key frame is in a fragmented file as soon as it is fed,
// not once the key frame behind it closes its fragment; the file still
// plays whole.
TEST_F(RecorderTest, TheFirstKeyFrameIsInTheFileOnceFed) {
    for (const char *ext : {"mp4", "mov"}) {
        SCOPED_TRACE(ext);
        std::vector<ClipFrame> frames = clips().get("libx264", "aac");
        size_t key = 0;
        while (key < frames.size() && frames[key].type != AV_FRAME_H264_KEY)
            ++key;
        ASSERT_LT(key, frames.size());
        AVRecorder rec;
        setup_recorder(rec, kFolder, std::string("first_key.") + ext, 0, 0, format_id(ext));
        ASSERT_EQ(Init_AVRecorder(rec), 1);
        rec.set_state(1);
        feed(rec, frames, 0, key + 1);
        // The muxer keeps a picture's bytes and only turns start codes
        // into lengths: the frame's tail is in the file as it was fed.
        const std::string &payload = frames[key].payload;
        ASSERT_GT(payload.size(), 64u);
        std::ifstream in(host(rec.recordFile), std::ios::binary);
        const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(file.find(payload.substr(payload.size() - 64)), std::string::npos) << file.size() << " bytes";
        feed(rec, frames, key + 1);
        ASSERT_EQ(Close_AVRecorder(rec), 0);
        EXPECT_EQ(decode_errors(host(rec.recordFile)), "");
        nlohmann::json fmt = probe({"-show_format", "-show_streams", host(rec.recordFile)});
        ASSERT_TRUE(fmt.is_object() && fmt.contains("streams")) << rec.recordFile;
        EXPECT_EQ(fmt["streams"].size(), 2u);
    }
}

// The key frame decoded and turned into NV12 by the scaler at the same
// size, as the thumbnail took it before it interleaved the planes itself.
std::string scaler_nv12(const ClipFrame &key, bool hevc) {
    std::string out;
    const AVCodec *codec = avcodec_find_decoder(hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *pic = av_frame_alloc(), *nv12 = av_frame_alloc();
    ctx->thread_count = 1;
    ctx->extradata = static_cast<uint8_t *>(av_mallocz(key.params.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    memcpy(ctx->extradata, key.params.data(), key.params.size());
    ctx->extradata_size = static_cast<int>(key.params.size());
    if (avcodec_open2(ctx, codec, nullptr) == 0 && av_new_packet(pkt, static_cast<int>(key.payload.size())) == 0) {
        memcpy(pkt->data, key.payload.data(), key.payload.size());
        avcodec_send_packet(ctx, pkt);
        avcodec_send_packet(ctx, nullptr);
        if (avcodec_receive_frame(ctx, pic) == 0) {
            const int w = pic->width, h = pic->height;
            nv12->format = AV_PIX_FMT_NV12;
            nv12->width = w;
            nv12->height = h;
            av_frame_get_buffer(nv12, 0);
            SwsContext *sws = sws_getContext(w, h, static_cast<AVPixelFormat>(pic->format), w, h, AV_PIX_FMT_NV12,
                                             SWS_BILINEAR, nullptr, nullptr, nullptr);
            sws_scale(sws, pic->data, pic->linesize, 0, h, nv12->data, nv12->linesize);
            sws_freeContext(sws);
            for (int y = 0; y < h; ++y)
                out.append(reinterpret_cast<const char *>(nv12->data[0] + y * nv12->linesize[0]), w);
            for (int y = 0; y < h / 2; ++y)
                out.append(reinterpret_cast<const char *>(nv12->data[1] + y * nv12->linesize[1]), w);
        }
    }
    av_frame_free(&nv12);
    av_frame_free(&pic);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return out;
}

// The picture the thumbnail is scaled from is, byte for byte, what the
// scaler made of the decoded key frame.
TEST_F(RecorderTest, ThumbnailPictureIsTheScalersNv12OfTheKeyFrame) {
    for (const char *vcodec : {"libx264", "libx265"}) {
        SCOPED_TRACE(vcodec);
        const bool hevc = vcodec_id(vcodec) == 1;
        std::vector<ClipFrame> frames = clips().get(vcodec, "aac");
        size_t key = 0;
        while (key < frames.size() && frames[key].type != (hevc ? AV_FRAME_H265_KEY : AV_FRAME_H264_KEY))
            ++key;
        ASSERT_LT(key, frames.size());
        g_thumb = ThumbnailCalls();
        AVRecorder rec;
        setup_recorder(rec, kFolder, std::string("thumb_") + vcodec + ".mp4", vcodec_id(vcodec), 0, 0);
        ASSERT_EQ(Init_AVRecorder(rec), 1);
        rec.set_state(1);
        feed(rec, frames, 0, key + 1);
        ASSERT_EQ(Close_AVRecorder(rec), 0);
        const std::string expected = scaler_nv12(frames[key], hevc);
        ASSERT_EQ(expected.size(), 160u * 96 * 3 / 2);
        EXPECT_TRUE(g_thumb.src_nv12 == expected);
    }
}

// A card that came back with links made elsewhere: the thumbnail folder,
// or the name of the file to record, leading off the card. The recording
// goes on without a thumbnail; the file is not opened; nothing is written
// where the links lead.
TEST_F(RecorderTest, LinksLeadingOffTheCardAreNotFollowed) {
    std::vector<ClipFrame> frames = clips().get("libx264", "aac");
    const std::string outside = root_.path() + "/outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    ASSERT_EQ(symlink(outside.c_str(), host(std::string(kFolder) + "/.recthumbnail").c_str()), 0);
    AVRecorder rec;
    setup_recorder(rec, kFolder, "linked_thumb.mp4", 0, 0, 0);
    ASSERT_EQ(Init_AVRecorder(rec), 1);
    rec.set_state(1);
    feed(rec, frames);
    ASSERT_EQ(Close_AVRecorder(rec), 0);
    EXPECT_EQ(rec_test::decode_errors(host(rec.recordFile)), "");
    EXPECT_TRUE(g_thumb.paths.empty()) << g_thumb.paths[0];

    // A link at the file's own name, its end not there yet.
    ASSERT_EQ(symlink((outside + "/taken.mp4").c_str(), host(std::string(kFolder) + "/taken.mp4").c_str()), 0);
    AVRecorder linked;
    setup_recorder(linked, kFolder, "taken.mp4", 0, 0, 0);
    EXPECT_EQ(Init_AVRecorder(linked), -1);
    EXPECT_EQ(Close_AVRecorder(linked), -1);
    std::string listing;
    ASSERT_EQ(run_tool({"find", outside, "-mindepth", "1"}, &listing), 0);
    EXPECT_EQ(listing, "");
}

// Two storages recording one stream start their files on the same key
// frame: it is decoded and scaled for their thumbnails once, and each file
// gets its own thumbnail of it.
TEST_F(RecorderTest, RecordersStartingOnOneKeyFrameShareItsThumbnail) {
    std::vector<ClipFrame> frames = clips().get("libx264", "aac");
    ASSERT_GT(frames.size(), 30u);
    RecordTaskList list;
    RecordTaskList::Ops ops = RecordTaskList::default_ops();
    ops.mounted = [](int) { return 1; };
    list.set_ops(ops);
    for (int i = 0; i < 2; ++i) {
        AVRecorder rec;
        setup_recorder(rec, kFolder, "shared_" + std::to_string(i) + ".mp4", 0, 0, 0);
        rec.key = rec.task.index = "shared_" + std::to_string(i);
        ASSERT_EQ(Init_AVRecorder(rec), 1);
        rec.set_state(1);
        list.add_task(std::move(rec));
    }
    g_thumb = ThumbnailCalls();
    for (size_t i = 0; i < 30; ++i) {
        AVData d = frames[i].data();
        list.sendData(&d);
    }
    list.closeRecordTaskByStroageId(0);
    std::lock_guard<std::mutex> lk(g_thumb_mu);
    EXPECT_EQ(g_thumb.scales, 1);
    ASSERT_EQ(g_thumb.paths.size(), 2u);
    EXPECT_NE(g_thumb.paths[0], g_thumb.paths[1]);
    EXPECT_TRUE(g_thumb.lumas[0] == g_thumb.lumas[1]);
    EXPECT_NE(g_thumb.lumas[0].find_first_not_of(g_thumb.lumas[0][0]), std::string::npos);
}

// The size a recording reports is what its muxer wrote (headers, indexes,
// audio), not its video payloads: the size split counts on it.
TEST_F(RecorderTest, WrittenSizeIsTheFilesSize) {
    for (const char *ext : {"mp4", "ts"}) {
        SCOPED_TRACE(ext);
        std::vector<ClipFrame> frames = clips().get("libx264", "aac");
        AVRecorder rec;
        setup_recorder(rec, kFolder, std::string("size.") + ext, 0, 0, format_id(ext));
        ASSERT_EQ(Init_AVRecorder(rec), 1);
        rec.set_state(1);
        feed(rec, frames);
        const int64_t counted = rec.kb_written.load() * 1024;
        ASSERT_EQ(Close_AVRecorder(rec), 0);
        struct stat st;
        ASSERT_EQ(stat(host(rec.recordFile).c_str(), &st), 0);
        // Below the file by at most the muxer's buffer and the fragment it
        // still held (one key-frame interval).
        EXPECT_LE(counted, st.st_size);
        EXPECT_GE(counted, st.st_size * 3 / 4) << counted << " of " << st.st_size;
    }
}

// Recorded seconds leave pauses out; the start time is as far back as the
// recorded seconds; a paused recorder holds what it recorded up to its
// pause, also when nobody asked before it paused.
TEST_F(RecorderTest, DurationAndStartTime) {
    AVRecorder rec;
    const int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
    rec.start_time_ns = now_ns - 120LL * 1000000000;
    rec.paused_seconds = 30;
    EXPECT_EQ(rec.duration(), 90);
    EXPECT_NEAR(static_cast<double>(rec.start_time()), static_cast<double>(time(nullptr) - 90), 1.0);

    AVRecorder paused;
    paused.start_time_ns = now_ns - 120LL * 1000000000;
    paused.paused_seconds = 30;
    paused.pause_start_ns = now_ns - 10LL * 1000000000;
    paused.paused = 1;
    EXPECT_EQ(paused.duration(), 80);
    EXPECT_EQ(paused.duration(), 80) << "and it stays there while paused";
    EXPECT_NEAR(static_cast<double>(paused.start_time()), static_cast<double>(time(nullptr) - 80), 1.0);
}

// What the write path answers before and around the first key frame, the
// other audio channel, and a key frame whose parameter sets outgrow the
// buffer (TS carries them in every key frame).
TEST_F(RecorderTest, WritePathAnswers) {
    std::vector<ClipFrame> frames = clips().get("libx264", "aac");
    AVRecorder rec;
    setup_recorder(rec, kFolder, "answers.ts", 0, 0, 1);
    rec.extradata_capacity = 8;
    ASSERT_EQ(Init_AVRecorder(rec), 1);
    EXPECT_EQ(av_recorder_data_write(rec, nullptr), -1);
    ClipFrame audio, inter;
    for (auto &f : frames) {
        if (!f.video() && audio.payload.empty())
            audio = f;
        if (f.video() && !f.key() && inter.payload.empty())
            inter = f;
    }
    {
        AVData d = audio.data();
        EXPECT_EQ(av_recorder_data_write(rec, &d), -1) << "not recording yet";
    }
    rec.set_state(1);
    struct Step {
        const char *what;
        ClipFrame frame;
        int type;
        int expect;
    } before_key[] = {
        {"audio before the key frame", audio, -1, -1},
        {"inter frame before the key frame", inter, -1, -1},
        {"unknown type before the key frame", inter, 8, -1},
    };
    for (Step &s : before_key) {
        AVData d = s.frame.data();
        if (s.type >= 0)
            d.frame_type = s.type;
        EXPECT_EQ(av_recorder_data_write(rec, &d), s.expect) << s.what;
    }
    size_t audio_frames = 0;
    for (auto &f : frames) {
        AVData d = f.data();
        int r = av_recorder_data_write(rec, &d);
        ASSERT_GE(r, -1);
        if (!f.video()) {
            ++audio_frames;
            ClipFrame other = f;
            other.channel = 1;
            AVData o = other.data();
            EXPECT_EQ(av_recorder_data_write(rec, &o), r == -1 ? -1 : 0) << "the other audio channel is skipped";
        }
    }
    for (int type : {0, 1, 5, 8, 11}) {
        AVData d = inter.data();
        d.frame_type = type;
        EXPECT_EQ(av_recorder_data_write(rec, &d), 0) << "type " << type;
    }
    ClipFrame key;
    for (auto &f : frames)
        if (f.key() && key.params.empty())
            key = f;
    ASSERT_GT(key.params.size(), 8u);
    EXPECT_EQ(rec.extradata_capacity, static_cast<int>(key.params.size()));
    EXPECT_GT(rec.kb_written.load(), 0);
    EXPECT_EQ(Close_AVRecorder(rec), 0);
    const std::string file = host(rec.recordFile);
    EXPECT_EQ(decode_errors(file), "");
    nlohmann::json n = probe({"-count_packets", "-show_entries", "stream=codec_type,nb_read_packets", file});
    ASSERT_EQ(n["streams"].size(), 2u);
    for (auto &s : n["streams"])
        if (s["codec_type"] == "audio") {
            // Audio before the key frame is not written.
            EXPECT_LE(std::stoul(s.value("nb_read_packets", "0")), audio_frames);
            EXPECT_GE(std::stoul(s.value("nb_read_packets", "0")), audio_frames - 2);
        }
}

// The MP4 muxer has no tag for A-law: such a task records its video rather
// than nothing, and the file plays.
TEST_F(RecorderTest, ALawInMp4RecordsTheVideo) {
    std::vector<ClipFrame> frames = clips().get("libx264", "pcm_alaw");
    ASSERT_GT(frames.size(), 40u);
    AVRecorder rec;
    setup_recorder(rec, kFolder, "alaw.mp4", 0, 2, 0);
    rec.enc.channel = 1;
    ASSERT_EQ(Init_AVRecorder(rec), 1);
    rec.set_state(1);
    for (int r : feed(rec, frames))
        ASSERT_GE(r, -1);
    EXPECT_EQ(Close_AVRecorder(rec), 0);
    const std::string file = host(rec.recordFile);
    nlohmann::json info = probe({"-show_streams", "-show_format", file});
    ASSERT_TRUE(info.contains("streams")) << file;
    ASSERT_EQ(info["streams"].size(), 1u);
    EXPECT_EQ(info["streams"][0].value("codec_name", ""), "h264");
    EXPECT_NEAR(std::stod(info["format"].value("duration", "0")), 2.0, 0.15);
    EXPECT_EQ(decode_errors(file), "");
}

// A failed open leaves no file and no muxer behind.
TEST_F(RecorderTest, FailedOpens) {
    struct Case {
        const char *what, *name;
        int vcodec, acodec, format;
        bool drop_folder;
    } cases[] = {
        {"missing record folder", "a.mp4", 0, 0, 0, true},
        {"MJPEG is not recorded", "c.mp4", 2, 0, 0, false},
        {"no container for the name", "d.xyz", 0, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AVRecorder rec;
        setup_recorder(rec, kFolder, c.name, c.vcodec, c.acodec, c.format);
        if (c.drop_folder)
            rec.task.record_folder = std::string(kFolder) + "/gone";
        rec.recordFile = rec.task.record_folder + "/" + c.name;
        EXPECT_EQ(Init_AVRecorder(rec), -1);
        EXPECT_EQ(rec.output, nullptr);
        EXPECT_NE(access(host(rec.recordFile).c_str(), F_OK), 0);
        EXPECT_EQ(Close_AVRecorder(rec), -1);
    }
}

// A file or folder that vanished under an open recorder: no trailer, the
// muxer freed all the same (the sanitizer build sees a leak), still -1.
TEST_F(RecorderTest, CloseAfterTheFileVanished) {
    std::vector<ClipFrame> frames = clips().get("libx265", "aac");
    for (bool whole_folder : {false, true}) {
        SCOPED_TRACE(whole_folder ? "folder removed" : "file removed");
        make_dirs(std::string(kFolder) + "/sub");
        AVRecorder rec;
        setup_recorder(rec, std::string(kFolder) + "/sub", "gone.mov", 1, 0, 2);
        ASSERT_EQ(Init_AVRecorder(rec), 1);
        rec.set_state(1);
        feed(rec, frames, 0, frames.size() / 2);
        if (whole_folder)
            run_tool({"rm", "-rf", host(rec.task.record_folder)});
        else
            unlink(host(rec.recordFile).c_str());
        EXPECT_EQ(Close_AVRecorder(rec), -1);
        EXPECT_EQ(rec.output, nullptr);
        EXPECT_EQ(rec.state(), 0);
        EXPECT_EQ(Close_AVRecorder(rec), -1);
    }
}

// The task list keeps recorders by value: a copy reads the statistics but
// cannot write, close or free; a move hands the muxer on.
TEST_F(RecorderTest, CopiesNeverOwnTheMuxer) {
    std::vector<ClipFrame> frames = clips().get("libx264", "aac");
    AVRecorder rec;
    setup_recorder(rec, kFolder, "owned.mp4", 0, 0, 0);
    ASSERT_EQ(Init_AVRecorder(rec), 1);
    rec.set_state(1);
    const size_t half = frames.size() / 2;
    feed(rec, frames, 0, half);

    AVRecorder snap(rec);
    EXPECT_FALSE(snap.owns_output());
    EXPECT_EQ(snap.output, nullptr);
    EXPECT_EQ(snap.extradata, nullptr);
    EXPECT_EQ(snap.recordFile, rec.recordFile);
    EXPECT_EQ(snap.kb_written.load(), rec.kb_written.load());
    EXPECT_EQ(snap.state(), 1);
    for (auto &r : feed(snap, frames, half, half + 10))
        EXPECT_LE(r, 0);
    EXPECT_EQ(Close_AVRecorder(snap), -1);
    EXPECT_EQ(Init_AVRecorder(snap), -1);
    AVRecorder other;
    other = snap;
    EXPECT_EQ(Close_AVRecorder(other), -1);

    std::vector<AVRecorder> list;
    list.push_back(std::move(rec));
    EXPECT_EQ(rec.output, nullptr);
    EXPECT_FALSE(rec.owns_output());
    EXPECT_EQ(Close_AVRecorder(rec), -1);
    AVRecorder &held = list.front();
    EXPECT_TRUE(held.owns_output());
    feed(held, frames, half);
    EXPECT_EQ(Close_AVRecorder(held), 0);
    const std::string file = host(held.recordFile);
    EXPECT_EQ(decode_errors(file), "");
    nlohmann::json fmt = probe({"-show_format", file});
    EXPECT_NEAR(std::stod(fmt["format"].value("duration", "0")), 2.0, 0.15);
}

// MP4 and MOV carry the UTC creation time and the local date with the
// configured offset.
TEST_F(RecorderTest, CreationTimeAndLocalDate) {
    std::vector<ClipFrame> frames = clips().get("libx264", "aac");
    struct Case {
        const char *name;
        int offset;
        const char *suffix;
    } cases[] = {{"utc.mov", 0, "+00:00"}, {"east.mp4", 19800, "+05:30"}, {"west.mov", -12600, "-03:30"}};
    const int saved = product_config().timezone_offset_s;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        product_config().timezone_offset_s = c.offset;
        AVRecorder rec;
        setup_recorder(rec, kFolder, c.name, 0, 0, std::string(c.name).find(".mov") != std::string::npos ? 2 : 0);
        const time_t before = time(nullptr);
        ASSERT_EQ(Init_AVRecorder(rec), 1);
        const time_t after = time(nullptr);
        rec.set_state(1);
        feed(rec, frames, 0, 20);
        ASSERT_EQ(Close_AVRecorder(rec), 0);
        nlohmann::json tags = probe({"-show_format", host(rec.recordFile)})["format"]["tags"];
        std::set<std::string> utc, local;
        for (time_t t = before; t <= after; ++t) {
            char buf[64];
            struct tm tm {};
            gmtime_r(&t, &tm);
            strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
            utc.insert(buf);
            time_t l = t + c.offset;
            gmtime_r(&l, &tm);
            strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
            local.insert(std::string(buf) + c.suffix);
        }
        EXPECT_TRUE(utc.count(tags.value("creation_time", ""))) << tags.dump();
        EXPECT_TRUE(local.count(tags.value("com.apple.quicktime.creationdate", ""))) << tags.dump();
    }
    product_config().timezone_offset_s = saved;
}

} // namespace
