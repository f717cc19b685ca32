// One record file: FFmpeg muxing into MP4, MOV or TS, the file's
// statistics, pause and continue, and the thumbnail of its first key frame.
#define LOG_SOURCE_NAME "AVRecord.cpp"

#include "av_record.h"
#include "record.h"
#include "storage.h"

#include "hostroot.h"
#include "log.h"
#include "product_config.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {


int64_t recorder_clock_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool recording_path_exists(const std::string &device_path) {
    return !device_path.empty() && access(fs_path(device_path).c_str(), F_OK) == 0;
}

// The AudioSpecificConfig of an AAC-LC stream: without it the TS muxer
// refuses raw AAC and players of MP4/MOV cannot set up the decoder.
int aac_frequency_index(int rate) {
    static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                22050, 16000, 12000, 11025, 8000,  7350};
    for (int i = 0; i < 13; ++i)
        if (rates[i] == rate)
            return i;
    return -1;
}

int audio_channels(const RecordParams &enc) { return enc.channel >= 1 && enc.channel <= 8 ? enc.channel : 2; }

void set_aac_config(AVCodecParameters *par, int sample_rate, int channels) {
    int idx = aac_frequency_index(sample_rate);
    if (idx < 0)
        return; // an explicit-rate config is not what the encoders make
    uint8_t *asc = static_cast<uint8_t *>(av_mallocz(2 + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!asc)
        return;
    const int object_type = 2; // AAC LC
    asc[0] = static_cast<uint8_t>((object_type << 3) | (idx >> 1));
    asc[1] = static_cast<uint8_t>(((idx & 1) << 7) | ((channels & 0x0f) << 3));
    par->extradata = asc;
    par->extradata_size = 2;
}

AVCodecID audio_codec_id(int audio_codec) {
    switch (audio_codec) {
    case 0: return AV_CODEC_ID_AAC;
    case 1: return AV_CODEC_ID_MP3;
    case 2: return AV_CODEC_ID_PCM_ALAW;
    default: return AV_CODEC_ID_NONE;
    }
}

// False only when the container says it cannot hold the codec (a muxer that
// cannot tell is trusted).
bool container_takes_audio(const AVOutputFormat *fmt, int audio_codec) {
    AVCodecID id = audio_codec_id(audio_codec);
    return id == AV_CODEC_ID_NONE || avformat_query_codec(fmt, id, FF_COMPLIANCE_NORMAL) != 0;
}

AVStream *add_stream(AVRecorder &rec, bool video) {
    AVStream *st = avformat_new_stream(rec.output, nullptr);
    if (!st)
        return nullptr;
    AVCodecParameters *par = st->codecpar;
    const RecordParams &enc = rec.enc;
    par->codec_tag = 0;
    if (video) {
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        if (enc.codec == 0) {
            par->codec_id = AV_CODEC_ID_H264;
            par->profile = enc.profile == 2 ? FF_PROFILE_H264_MAIN
                                            : enc.profile == 3 ? FF_PROFILE_H264_HIGH : FF_PROFILE_H264_BASELINE;
            par->level = 51;
        } else if (enc.codec == 1) {
            par->codec_id = AV_CODEC_ID_HEVC;
            par->profile = FF_PROFILE_HEVC_MAIN;
            par->level = 128;
        }
        par->format = AV_PIX_FMT_YUV420P;
        par->bit_rate = enc.bitrate;
        par->width = enc.width;
        par->height = enc.height;
        par->sample_aspect_ratio = AVRational{0, 0};
        par->field_order = AV_FIELD_PROGRESSIVE;
        par->video_delay = 0;
        st->time_base = AVRational{1, 90000};
    } else {
        par->codec_type = AVMEDIA_TYPE_AUDIO;
        int rate = enc.sample_rate;
        if (enc.audio_codec == 0) {
            par->codec_id = AV_CODEC_ID_AAC;
            par->profile = FF_PROFILE_AAC_LOW;
            par->level = FF_LEVEL_UNKNOWN;
        } else if (enc.audio_codec == 1) {
            par->codec_id = AV_CODEC_ID_MP3;
            par->profile = 0;
            par->level = FF_LEVEL_UNKNOWN;
        } else if (enc.audio_codec == 2) {
            par->codec_id = AV_CODEC_ID_PCM_ALAW;
            rate = 8000;
        }
        const int channels = audio_channels(enc);
        par->format = AV_SAMPLE_FMT_S16P;
        par->bit_rate = enc.audio_bitrate;
        av_channel_layout_uninit(&par->ch_layout);
        av_channel_layout_default(&par->ch_layout, channels);
        par->sample_rate = rate;
        par->frame_size = 1024;
        if (par->codec_id == AV_CODEC_ID_AAC)
            set_aac_config(par, rate, channels);
        st->time_base = AVRational{1, rate > 0 ? rate : 90000};
    }
    return st;
}

// Frees the muxer without a trailer; the parameter-set buffer goes with the
// context once the video stream holds it.
void free_output(AVRecorder &rec) {
    if (rec.output) {
        bool handed = false;
        if (rec.video_stream_index >= 0 && rec.video_stream_index < static_cast<int>(rec.output->nb_streams)) {
            AVCodecParameters *par = rec.output->streams[rec.video_stream_index]->codecpar;
            handed = par->extradata == rec.extradata;
        }
        if (!handed)
            av_freep(&rec.extradata);
        if (!(rec.output->oformat->flags & AVFMT_NOFILE) && rec.output->pb) {
            int ret = avio_closep(&rec.output->pb);
            if (ret < 0)
                LOGD("Error occurred when closing output file. ret=%d \n", ret);
        }
        avformat_free_context(rec.output);
        rec.output = nullptr;
    } else {
        av_freep(&rec.extradata);
    }
    rec.extradata = nullptr;
}

void set_creation_time(AVRecorder &rec) {
    const char *func = "SetCreationTimeMetadata";
    time_t now = time(nullptr);
    int offset = product_config().timezone_offset_s;
    struct tm utc {};
    gmtime_r(&now, &utc);
    char creation[32];
    strftime(creation, sizeof(creation), "%Y-%m-%dT%H:%M:%SZ", &utc);
    time_t local_now = now + offset;
    struct tm local {};
    gmtime_r(&local_now, &local);
    char stamp[32];
    strftime(stamp, sizeof(stamp), "%Y-%m-%dT%H:%M:%S", &local);
    int abs_off = offset < 0 ? -offset : offset;
    char quick[64];
    snprintf(quick, sizeof(quick), "%s%c%02d:%02d", stamp, offset >= 0 ? '+' : '-', abs_off / 3600,
             (abs_off % 3600) / 60);
    av_dict_set(&rec.output->metadata, "creation_time", creation, 0);
    av_dict_set(&rec.output->metadata, "com.apple.quicktime.creationdate", quick, 0);
    log_debug("AVRecord.cpp", func, __LINE__,
              "record metadata creation_time=%s, quicktime.creationdate=%s, tz_offset=%d\n", creation, quick,
              offset);
}

struct PacketFree {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};

AVPacket *thread_packet() {
    thread_local std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
    av_packet_unref(pkt.get());
    return pkt.get();
}

// MP4 and MOV (not TS, which a reader picks up anywhere).
bool record_fragmented(const AVRecorder &rec) {
    if (!rec.output || !rec.output->oformat)
        return false;
    const char *muxer = rec.output->oformat->name;
    return strcmp(muxer, "mp4") == 0 || strcmp(muxer, "mov") == 0;
}

int write_file(AVRecorder &rec, AVData *frame, bool video) {
    if (!rec.output)
        return -1;
    int index = video ? rec.video_stream_index : rec.audio_stream_index;
    if (index < 0 || index >= static_cast<int>(rec.output->nb_streams))
        return 0;
    AVStream *st = rec.output->streams[index];
    AVRational tb{1, 90000};
    if (!video && rec.task.record_format != 1)
        tb = AVRational{1, frame->sample_rate > 0 ? frame->sample_rate : 90000};
    if (rec.base_pts_unset == -1) {
        rec.base_pts = frame->pts;
        rec.base_pts_unset = 0;
    }
    int64_t rel = frame->pts - rec.base_pts;
    // A continuation moves the time line back by the pause, measured on
    // whichever frame, audio or video, met the pause and the continue; the
    // two streams' stamps interleave, so a stream's first frame after it
    // can fall at or before that stream's last one, which the muxer refuses
    // (and the file is lost). The time line then moves on just enough.
    int64_t &last = rec.last_rel_us[video ? 0 : 1];
    if (last >= 0 && rel <= last) {
        const int64_t tick_us = std::max((1000000LL * tb.num + tb.den - 1) / tb.den,
                                         (1000000LL * st->time_base.num + st->time_base.den - 1) / st->time_base.den);
        rec.base_pts -= last + tick_us - rel;
        rel = last + tick_us;
    }
    AVPacket *pkt = thread_packet();
    pkt->stream_index = index;
    pkt->pts = av_rescale_q(rel, AVRational{1, 1000000}, tb);
    pkt->dts = pkt->pts;
    if (video) {
        pkt->flags = frame->key ? AV_PKT_FLAG_KEY : 0;
        // One frame interval: with 0 an MP4 or MOV edit list ends at the
        // last frame's start and players drop that frame.
        pkt->duration = frame->frame_rate > 0 ? static_cast<int64_t>(llround(90000.0 / frame->frame_rate)) : 0;
    } else {
        pkt->flags = AV_PKT_FLAG_KEY;
        pkt->duration = av_rescale_q(1024, AVRational{1, frame->sample_rate > 0 ? frame->sample_rate : 90000}, tb);
    }
    if (pkt->pts < 0)
        return 0;
    // The muxer may have settled on another time base than ours.
    av_packet_rescale_ts(pkt, tb, st->time_base);
    pkt->data = frame->payload;
    pkt->size = frame->payload_len;
    // The fragmenting muxer refuses AAC in ADTS framing (it converts it only
    // when it writes one index at the end): it gets the raw frame, whose
    // set-up the stream already carries.
    if (!video && record_fragmented(rec) && st->codecpar->codec_id == AV_CODEC_ID_AAC && pkt->size > 7 &&
        pkt->data[0] == 0xff && (pkt->data[1] & 0xf0) == 0xf0) {
        const int header = (pkt->data[1] & 1) ? 7 : 9; // protection_absent
        if (pkt->size > header) {
            pkt->data += header;
            pkt->size -= header;
        }
    }
    pkt->pos = -1;

    auto t0 = std::chrono::steady_clock::now();
    int ret = av_interleaved_write_frame(rec.output, pkt);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    pkt->data = nullptr;
    pkt->size = 0;
    // What the muxer has put into the file (headers, indexes and audio
    // included), not the sum of the payloads: the size split keeps a file
    // under what its file system can hold only on the real figure.
    if (rec.output->pb) {
        const int64_t written = avio_tell(rec.output->pb);
        if (written > 0)
            rec.kb_written = written / 1024;
    }
    if (ms >= 500) {
        LOGW("record [%s] write frame took too long: %lld ms\n", rec.recordFile.c_str(), static_cast<long long>(ms));
        rec.slow_writes++;
    }
    if (ret < 0) {
        char err[1024];
        av_strerror(ret, err, sizeof(err));
        printf("Error av_interleaved_write_frame: %s, err ret=%d \n", err, ret);
        rec.write_error = 1;
        return ret;
    }
    last = rel;
    return 0;
}

int write_packet(AVRecorder &rec, AVData *frame, bool video) {
    if (rec.state() == 0)
        return -1;
    if (!video && frame->channel != rec.task.audio_stream_id)
        return 0;
    return write_file(rec, frame, video);
}

} // namespace

AVRecorder::AVRecorder() = default;

AVRecorder::~AVRecorder() {
    // An owner that was never opened or is closed holds only the buffer.
    if (owner_ && !output && extradata)
        av_freep(&extradata);
}

void AVRecorder::copy_from(const AVRecorder &o) {
    key = o.key;
    key_seen = o.key_seen.load();
    started = o.started.load();
    base_pts = o.base_pts;
    video_stream_index = o.video_stream_index;
    audio_stream_index = o.audio_stream_index;
    enc = o.enc;
    kb_written = o.kb_written.load();
    size_limit = o.size_limit;
    time_limit = o.time_limit;
    task = o.task;
    pause_request = o.pause_request.load();
    paused = o.paused.load();
    params = o.params;
    medical = o.medical;
    base_pts_unset = o.base_pts_unset;
    start_time_ns = o.start_time_ns.load();
    pause_start_ns = o.pause_start_ns.load();
    pts_at_pause = o.pts_at_pause;
    last_rel_us[0] = o.last_rel_us[0];
    last_rel_us[1] = o.last_rel_us[1];
    paused_seconds = o.paused_seconds.load();
    last_duration = o.last_duration.load();
    extradata_capacity = o.extradata_capacity;
    slow_writes = o.slow_writes.load();
    write_error = o.write_error.load();
    recordFile = o.recordFile;
    state_ = o.state_.load();
}

// A snapshot carries no muxer and no buffer: whatever it is asked to do, it
// can never write, close or free what the owner holds.
AVRecorder::AVRecorder(const AVRecorder &other) { *this = other; }

AVRecorder &AVRecorder::operator=(const AVRecorder &other) {
    if (this == &other)
        return *this;
    if (owner_ && !output)
        av_freep(&extradata);
    copy_from(other);
    output = nullptr;
    extradata = nullptr;
    owner_ = false;
    return *this;
}

// A fresh recorder holds nothing, so the assignments have nothing to free.
AVRecorder::AVRecorder(AVRecorder &&other) noexcept { *this = std::move(other); }

AVRecorder &AVRecorder::operator=(AVRecorder &&other) noexcept {
    if (this == &other)
        return *this;
    if (owner_ && !output)
        av_freep(&extradata);
    copy_from(other);
    output = other.output;
    extradata = other.extradata;
    owner_ = other.owner_;
    other.output = nullptr;
    other.extradata = nullptr;
    other.owner_ = false;
    return *this;
}

int64_t AVRecorder::duration() {
    // While paused the file holds what it held when the pause began; this
    // is computed here, not taken from an earlier call (a file that nobody
    // asked about before its pause would say 0).
    const int64_t until = paused.load() ? pause_start_ns.load() : recorder_clock_ns();
    int64_t d = (until - start_time_ns.load()) / 1000000000 - paused_seconds.load();
    if (d < 0)
        d = 0;
    last_duration = d;
    return d;
}

int64_t AVRecorder::start_time() { return static_cast<int64_t>(time(nullptr)) - duration(); }

std::string AVRecorder::thumbnail_path() const {
    size_t slash = recordFile.rfind('/');
    if (slash == std::string::npos)
        return "";
    std::string name = recordFile.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return recordFile.substr(0, slash) + "/.recthumbnail/" + name + ".jpg";
}

int avError(int errnum) {
    char buf[1024];
    av_strerror(errnum, buf, sizeof(buf));
    LOGE("failed %s.\n", buf);
    return -1;
}

int Init_AVRecorder(AVRecorder &rec) {
    LOGD("Init_AVRecorder\n");
    if (!rec.owns_output())
        return -1;
    const AVOutputFormat *fmt = av_guess_format(nullptr, rec.recordFile.c_str(), nullptr);
    if (!fmt) {
        LOGE("output format not found\n");
        return -1;
    }
    int ret = avformat_alloc_output_context2(&rec.output, fmt, nullptr, rec.recordFile.c_str());
    if (ret < 0 || !rec.output) {
        avError(ret);
        LOGE("Couldn't avformat_alloc_output_context2 %d.\n", ret);
        rec.output = nullptr;
        return -1;
    }
    LOGD("avformat_alloc_output_context2 success! \n");

    if (rec.enc.codec == 2) {
        free_output(rec);
        return -1;
    }
    AVStream *vs = add_stream(rec, true);
    if (!vs) {
        free_output(rec);
        return -1;
    }
    rec.video_stream_index = vs->index;
    LOGD("add video Stream success! \n");
    if (rec.enc.audio_switch == 1 && !container_takes_audio(fmt, rec.enc.audio_codec)) {
        // The MP4 muxer has no tag for G.711 A-law: record the video rather
        // than nothing.
        LOGW("audio codec %d cannot go into a %s file: recording video only\n", rec.enc.audio_codec, fmt->name);
    } else if (rec.enc.audio_switch == 1) {
        AVStream *as = add_stream(rec, false);
        if (!as) {
            free_output(rec);
            return -1;
        }
        rec.audio_stream_index = as->index;
        LOGD("add audio Stream success! \n");
    }

    if (access(fs_path(rec.task.record_folder).c_str(), F_OK) != 0) {
        free_output(rec);
        return -1;
    }
    // A file of a storage is opened only inside it (no link on the way out,
    // none at its name).
    const int storage = storage_of_path(rec.recordFile);
    if (storage >= 0 && !storage_path_confined(rec.recordFile, storage)) {
        LOGE("record file %s refused: not on its storage\n", rec.recordFile.c_str());
        free_output(rec);
        return -1;
    }

    const std::string url = fs_path(rec.recordFile);
    ret = avio_open2(&rec.output->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr);
    if (ret < 0) {
        LOGE("Failed to open file '%s'\n", rec.recordFile.c_str());
        avError(ret);
        LOGE("Couldn't avio_open2 %d.\n", ret);
        LOGD("\n");
        if (ret == AVERROR(EROFS))
            rec.recordFile.clear();
        free_output(rec);
        return -1;
    }
    LOGD("avio_open2  success\n");

    set_creation_time(rec);

    // MP4 and MOV keep "com.apple.quicktime.creationdate" (the local date
    // with its offset) only as a metadata key; without the flag the muxer
    // drops it.
    //
    // They are also written as fragments, one per key-frame interval, each
    // with its own index: a plain MP4 has its only index in the trailer, so
    // a power cut would leave nothing a player can read. The first index
    // waits for the first fragment, by which time the key frame has given
    // the stream its parameter sets.
    AVDictionary *opts = nullptr;
    if (record_fragmented(rec))
        av_dict_set(&opts, "movflags", "use_metadata_tags+frag_keyframe+empty_moov+delay_moov+default_base_moof", 0);
    ret = avformat_write_header(rec.output, &opts);
    av_dict_free(&opts);
    if (ret < 0) {
        avError(ret);
        LOGE("Couldn't avformat_write_header %d.\n", ret);
        // Leave no empty file behind for the record document to find.
        free_output(rec);
        unlink(url.c_str());
        return -1;
    }
    LOGD("avformat_write_header success! \n");
    av_dump_format(rec.output, 0, rec.recordFile.c_str(), 1);

    rec.base_pts = 0;
    rec.pts_at_pause = 0;
    rec.last_rel_us[0] = rec.last_rel_us[1] = -1;
    rec.start_time_ns = recorder_clock_ns();
    rec.extradata = static_cast<uint8_t *>(av_mallocz(rec.extradata_capacity + AV_INPUT_BUFFER_PADDING_SIZE));
    LOGD("Divide by time: limitTimeSec= %d s \n", rec.params.time_limit);
    return 1;
}

namespace {

struct FrameFree {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

// Decodes one key frame (its parameter sets as decoder set-up); null on any
// failure.
FramePtr decode_key_frame(const AVData *frame) {
    const AVCodec *codec =
        avcodec_find_decoder(frame->frame_type == AV_FRAME_H264_KEY ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
    if (!codec)
        return nullptr;
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    AVPacket *pkt = av_packet_alloc();
    FramePtr pic(av_frame_alloc());
    bool ok = false;
    do {
        if (!ctx || !pkt || !pic)
            break;
        ctx->thread_count = 1;
        if (frame->params && frame->params_len > 0) {
            ctx->extradata = static_cast<uint8_t *>(av_mallocz(frame->params_len + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!ctx->extradata)
                break;
            memcpy(ctx->extradata, frame->params, frame->params_len);
            ctx->extradata_size = frame->params_len;
        }
        if (avcodec_open2(ctx, codec, nullptr) < 0)
            break;
        // The decoder reads past the end of a packet: give it padding.
        if (av_new_packet(pkt, frame->payload_len) < 0)
            break;
        memcpy(pkt->data, frame->payload, frame->payload_len);
        pkt->flags = AV_PKT_FLAG_KEY;
        if (avcodec_send_packet(ctx, pkt) < 0)
            break;
        avcodec_send_packet(ctx, nullptr);
        ok = avcodec_receive_frame(ctx, pic.get()) >= 0;
    } while (false);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    if (!ok)
        pic.reset();
    return pic;
}

// A decoded picture as NV12 of its size (cut to even); empty on any failure.
std::vector<uint8_t> nv12_picture(const AVFrame *pic, int *width, int *height) {
    std::vector<uint8_t> out;
    const int w = pic->width & ~1, h = pic->height & ~1;
    if (w <= 0 || h <= 0)
        return out;
    if (pic->format == AV_PIX_FMT_YUV420P && w == pic->width && h == pic->height) {
        // At the same size the scaler's conversion of planar 4:2:0 into
        // NV12 moves the bytes and nothing else: the chroma planes are
        // interleaved here straight into the picture, without the
        // scaler's own frame and the copy out of it.
        out.resize(static_cast<size_t>(w) * h * 3 / 2);
        for (int y = 0; y < h; ++y)
            memcpy(out.data() + static_cast<size_t>(y) * w, pic->data[0] + static_cast<size_t>(y) * pic->linesize[0],
                   w);
        uint8_t *uv = out.data() + static_cast<size_t>(w) * h;
        for (int y = 0; y < h / 2; ++y) {
            const uint8_t *u = pic->data[1] + static_cast<size_t>(y) * pic->linesize[1];
            const uint8_t *v = pic->data[2] + static_cast<size_t>(y) * pic->linesize[2];
            uint8_t *row = uv + static_cast<size_t>(y) * w;
            for (int x = 0; x < w / 2; ++x) {
                row[2 * x] = u[x];
                row[2 * x + 1] = v[x];
            }
        }
        *width = w;
        *height = h;
        return out;
    }
    FramePtr nv12(av_frame_alloc());
    if (!nv12)
        return out;
    nv12->format = AV_PIX_FMT_NV12;
    nv12->width = w;
    nv12->height = h;
    if (av_frame_get_buffer(nv12.get(), 0) < 0)
        return out;
    SwsContext *sws = sws_getContext(pic->width, pic->height, static_cast<AVPixelFormat>(pic->format), w, h,
                                     AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws)
        return out;
    sws_scale(sws, pic->data, pic->linesize, 0, pic->height, nv12->data, nv12->linesize);
    sws_freeContext(sws);
    out.resize(static_cast<size_t>(w) * h * 3 / 2);
    for (int y = 0; y < h; ++y)
        memcpy(out.data() + static_cast<size_t>(y) * w, nv12->data[0] + static_cast<size_t>(y) * nv12->linesize[0], w);
    uint8_t *uv = out.data() + static_cast<size_t>(w) * h;
    for (int y = 0; y < h / 2; ++y)
        memcpy(uv + static_cast<size_t>(y) * w, nv12->data[1] + static_cast<size_t>(y) * nv12->linesize[1], w);
    *width = w;
    *height = h;
    return out;
}

// The key frame decoded and scaled to the thumbnail's size; empty on any
// failure.
std::vector<uint8_t> thumbnail_picture(const RecordThumbnailHooks &peers, const AVData *frame) {
    FramePtr pic = decode_key_frame(frame);
    if (!pic)
        return {};
    std::vector<uint8_t> small(kRecordThumbWidth * kRecordThumbHeight * 3 / 2);
    if (peers.yuv420p_scale_bilinear && pic->format == AV_PIX_FMT_YUV420P && pic->width > 0 && pic->height > 0 &&
        pic->width % 2 == 0 && pic->height % 2 == 0) {
        // The scaler reads a few of the picture's rows: it reads them from
        // the decoder's planes, not from a whole NV12 copy of the picture.
        peers.yuv420p_scale_bilinear(pic->data[0], pic->linesize[0], pic->data[1], pic->linesize[1], pic->data[2],
                                     pic->linesize[2], small.data(), pic->width, pic->height, kRecordThumbWidth,
                                     kRecordThumbHeight);
        return small;
    }
    int w = 0, h = 0;
    std::vector<uint8_t> nv12 = nv12_picture(pic.get(), &w, &h);
    if (nv12.empty())
        return {};
    peers.nv12_scale_bilinear(nv12.data(), small.data(), w, h, kRecordThumbWidth, kRecordThumbHeight);
    return small;
}

void make_thumbnail(AVRecorder &rec, const AVData *frame) {
    const RecordThumbnailHooks &peers = record_thumbnail_hooks();
    if (!peers.nv12_scale_bilinear || !peers.yuv_to_jpeg_file)
        return;
    std::string path = rec.thumbnail_path();
    if (path.empty())
        return;
    std::vector<uint8_t> small;
    if (RecordThumbnailShare *share = frame->thumbnail_share) {
        std::lock_guard<std::mutex> lk(share->mu);
        if (!share->made) {
            share->picture = thumbnail_picture(peers, frame);
            share->made = true;
        }
        small = share->picture;
    } else {
        small = thumbnail_picture(peers, frame);
    }
    if (small.empty())
        return;
    // The thumbnail folder lies beside the recording on its storage: it is
    // never made, nor the picture written, through a link leading out.
    const int storage = storage_of_path(path);
    if (!make_dirs(path.substr(0, path.rfind('/')), 0777) ||
        (storage >= 0 && !storage_path_confined(path, storage))) {
        LOGE("thumbnail %s refused: not on its storage\n", path.c_str());
        return;
    }
    peers.yuv_to_jpeg_file(2, small.data(), kRecordThumbWidth, kRecordThumbHeight, path.c_str());
}

} // namespace

RecordThumbnailHooks &record_thumbnail_hooks() {
    static RecordThumbnailHooks peers;
    return peers;
}

std::vector<uint8_t> record_thumbnail_picture(const AVData *frame) {
    const RecordThumbnailHooks &peers = record_thumbnail_hooks();
    if (!frame || !peers.nv12_scale_bilinear)
        return {};
    return thumbnail_picture(peers, frame);
}

int av_recorder_data_write(AVRecorder &rec, AVData *frame) {
    if (!frame)
        return -1;
    uint8_t req = rec.pause_request.load();
    if (req != rec.paused.load()) {
        rec.paused = req;
        if (req) {
            LOGD("run pause ~~~~~~~ \n");
            rec.pause_start_ns = recorder_clock_ns();
            rec.pts_at_pause = frame->pts;
        } else {
            LOGD("run continue ~~~~~~~ \n");
            rec.paused_seconds += (recorder_clock_ns() - rec.pause_start_ns.load()) / 1000000000;
            if (rec.base_pts_unset == 0 && frame->pts > rec.pts_at_pause)
                rec.base_pts += frame->pts - rec.pts_at_pause;
            rec.key_seen = 0;
            rec.started = 0;
        }
        return 0;
    }
    if (rec.paused.load())
        return 0;
    if (rec.state() != 1)
        return -1;
    const int type = frame->frame_type;
    const bool is_key = type == AV_FRAME_H264_KEY || type == AV_FRAME_H265_KEY;
    if (!rec.key_seen.load() && !is_key)
        return -1;
    if (type > 10 || type == 0 || type == 1 || type == 5 || type == 8)
        return 0;
    if (is_key) {
        if (!rec.output || !rec.output->streams || rec.video_stream_index < 0 ||
            rec.video_stream_index >= static_cast<int>(rec.output->nb_streams))
            return 0;
        AVCodecParameters *par = rec.output->streams[rec.video_stream_index]->codecpar;
        if (!par)
            return 0;
        if (frame->params && frame->params_len > 0) {
            if (!rec.extradata || rec.extradata_capacity < frame->params_len) {
                LOGD("reset new_extradata size=%d \n", frame->params_len);
                uint8_t *fresh =
                    static_cast<uint8_t *>(av_mallocz(frame->params_len + AV_INPUT_BUFFER_PADDING_SIZE));
                if (!fresh)
                    return 0;
                // The old buffer is the stream's (or nobody's yet): it goes
                // with its replacement, never twice.
                if (par->extradata == rec.extradata) {
                    par->extradata = nullptr;
                    par->extradata_size = 0;
                }
                av_free(rec.extradata);
                rec.extradata = fresh;
                rec.extradata_capacity = frame->params_len;
            }
            memset(rec.extradata, 0, rec.extradata_capacity + AV_INPUT_BUFFER_PADDING_SIZE);
            memcpy(rec.extradata, frame->params, frame->params_len);
            if (par->extradata != rec.extradata)
                av_free(par->extradata);
            par->extradata = rec.extradata;
            par->extradata_size = frame->params_len;
        }
        rec.key_seen = 1;
        if (!rec.started.load())
            make_thumbnail(rec, frame);
        // The file's first key-frame interval (and the first after a
        // resume) goes to the medium packet by packet: a recording is then
        // in its file from its first key frame on, not only once the
        // muxer's write buffer has filled (half a second and more at the
        // usual rates).
        // A fragmented file is written a fragment at a time from the
        // muxer's own buffer: each goes to the medium whole, at once.
        if (rec.output)
            rec.output->flush_packets = rec.started.load() && !record_fragmented(rec) ? 0 : 1;
        // And what the write buffer holds goes out at every key frame, so a
        // power cut costs a stream at most its last key-frame interval.
        if (rec.output && rec.output->pb && rec.started.load())
            avio_flush(rec.output->pb);
        frame->key = 1;
        rec.started = 1;
        const bool file_empty = rec.last_rel_us[0] < 0 && rec.last_rel_us[1] < 0;
        int ret = write_packet(rec, frame, true);
        // A fragment is closed by the key frame behind it, so the file's
        // first key frame would reach the file only a key-frame interval
        // later: the first fragment is closed on it at once. The muxer
        // holds the frame for the audio beside it until its queue is
        // flushed; the first flush of a fragment writes the index alone
        // (delay_moov), the second the fragment.
        if (ret == 0 && file_empty && rec.output && record_fragmented(rec)) {
            av_interleaved_write_frame(rec.output, nullptr);
            av_write_frame(rec.output, nullptr);
            av_write_frame(rec.output, nullptr);
        }
        return ret;
    }
    if (type == AV_FRAME_H264 || type == AV_FRAME_H265) {
        if (!rec.started.load())
            return 0;
        frame->key = 0;
        return write_packet(rec, frame, true);
    }
    // audio: 2, 3, 4
    frame->key = 1;
    return write_packet(rec, frame, false);
}

int Close_AVRecorder(AVRecorder &rec) {
    if (!rec.output)
        return -1;
    rec.set_state(0);
    av_interleaved_write_frame(rec.output, nullptr);
    if (rec.recordFile.empty() || !recording_path_exists(rec.recordFile) ||
        !recording_path_exists(rec.task.record_folder)) {
        // The storage went away under the file: no trailer can land, but
        // the muxer and its memory must not outlive the recorder.
        free_output(rec);
        return -1;
    }
    int ret = av_write_trailer(rec.output);
    free_output(rec);
    if (ret < 0) {
        avError(ret);
        return -1;
    }
    rec.video_stream_index = -1;
    rec.audio_stream_index = -1;
    rec.kb_written = 0;
    rec.size_limit = 0;
    LOGD("Close_AVRecorder() [%s] success! \n", rec.recordFile.c_str());
    int fd = open(fs_path(rec.task.record_folder).c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        syncfs(fd);
        close(fd);
    }
    return 0;
}
