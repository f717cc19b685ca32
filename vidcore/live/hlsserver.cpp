// The HLS output: the main and the sub stream cut into MPEG-TS segments of
// about two seconds, held in memory with a live playlist of the newest five
// and served by HttpServer. The frame distributor only copies packets into
// two rings; one thread does all the multiplexing, so a slow muxer never
// holds up the other outputs.
#include "hlsserver.h"
#include "live.h"
#include "live_test.h"

#include "config_document.h"
#include "hostroot.h"
#include "log.h"
#include "ring_pages.h"
#include "ringbuf.h"

#include "../media/media.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32_t kHlsRingBytes[2] = {12441600, 3110400};
constexpr int kMaxParamSetUpdates = 3;
constexpr uint32_t kRecordHead = sizeof(es_data_packet);
// A record up to this size is read straight into a reused buffer that the
// muxer's packets then hold on to: the muxer need not copy every frame it
// keeps for interleaving, nor allocate for it. Longer ones are rare (large
// key frames) and take the old way, as do records while every buffer is
// still held.
constexpr uint32_t kPooledRecord = 256 * 1024;
constexpr size_t kPooledBuffers = 16;
// The muxer's output buffer: its bytes are appended to the segment when it
// is full and at the segment's end.
constexpr int kIoBytes = 64 * 1024;

// The record buffers of the muxer thread; one is free again once the muxer
// has let go of every packet in it.
class RecordBuffers {
  public:
    ~RecordBuffers() {
        for (AVBufferRef *&b : bufs_)
            av_buffer_unref(&b);
    }
    // A buffer no packet holds, or null when all are held.
    AVBufferRef *free_one() {
        // From the one found last: unless a record went into it, it is
        // still free, and else the ones after it were let go of longest.
        for (size_t k = 0; k < bufs_.size(); ++k) {
            const size_t i = (next_ + k) % bufs_.size();
            if (av_buffer_is_writable(bufs_[i])) {
                next_ = i;
                return bufs_[i];
            }
        }
        if (bufs_.size() >= kPooledBuffers)
            return nullptr;
        AVBufferRef *b = av_buffer_alloc(kPooledRecord);
        if (b) {
            next_ = bufs_.size();
            bufs_.push_back(b);
        }
        return b;
    }

  private:
    std::vector<AVBufferRef *> bufs_;
    size_t next_ = 0;
};

// Storage of finished segments that nobody holds any more, kept for the
// segments to come: a fresh megabyte for every segment is faulted in page
// by page and handed back to the system when the segment goes. A segment's
// last holder (the list or a connection sending it) gives it back.
//
// Room is kept while the segments held and the spare ones together are no
// more than the most segments ever held at once: the store never holds more
// memory than the stream needed, and when many segments go together (the
// retired ones of a run whose clock went back at a restart) the segments
// after them still find room that is already faulted in.
class SegmentStore {
  public:
    // Empty bytes, with the room of an earlier segment when one is spare.
    std::vector<uint8_t> take() {
        std::lock_guard<std::mutex> lk(mu_);
        if (spare_.empty())
            return {};
        std::vector<uint8_t> v = std::move(spare_.back());
        spare_.pop_back();
        return v;
    }
    std::shared_ptr<const std::vector<uint8_t>> share(std::vector<uint8_t> &&bytes) {
        auto *v = new std::vector<uint8_t>(std::move(bytes));
        {
            std::lock_guard<std::mutex> lk(mu_);
            most_held_ = std::max(most_held_, ++held_);
        }
        return std::shared_ptr<const std::vector<uint8_t>>(
            v, [this](const std::vector<uint8_t> *b) { give_back(const_cast<std::vector<uint8_t> *>(b)); });
    }

  private:
    // At least two cover a segment that is still sent while the next one
    // closes.
    static constexpr size_t kMinSpare = 2;
    void give_back(std::vector<uint8_t> *v) {
        {
            std::lock_guard<std::mutex> lk(mu_);
            --held_;
            if (spare_.size() < kMinSpare || held_ + spare_.size() < most_held_) {
                v->clear();
                spare_.push_back(std::move(*v));
            }
        }
        delete v;
    }
    std::mutex mu_;
    std::vector<std::vector<uint8_t>> spare_;
    size_t held_ = 0;      // segments shared and not yet given back
    size_t most_held_ = 0; // the most held at once
};

struct Segmenter {
    AVFormatContext *oc = nullptr;
    AVStream *video = nullptr;
    AVStream *audio = nullptr;
    int64_t first_video_us = 0;
    bool first_video_set = false;
    int64_t first_audio_us = 0;
    bool first_audio_set = false;
    int64_t segment_start_abs = 0;
    int64_t segment_start_rel = 0;
    int64_t last_video_pts = -1;
    int64_t last_audio_pts = -1;
    int counter = 0;
    int target_duration = 2;
    int playlist_length = 5;
    std::string name;
    bool open = false;
    bool initialized = false;
    std::atomic<int> sw{0};
    int framerate = 0;
    int video_codec = -1; // the selection the muxer's video stream was made for
    // The encoder of this stream sends what HLS cannot carry (a webcam
    // session's MJPEG): the playlist says the stream has ended.
    bool ended = false;
    std::vector<uint8_t> param_sets;
    std::mutex mu;
    int stream = 0; // 0 main, 1 sub
    // Bytes of the last closed segment: the next one is given about as much
    // room at its start, so it is not copied over and over while it grows.
    size_t last_segment_bytes = 0;
    // One packet for every write, blank between them (the muxer takes what
    // it holds and leaves it blank).
    AVPacket *pkt = nullptr;
};

struct HlsServer {
    Segmenter seg[2];
    RingBuf *ring[2] = {nullptr, nullptr};
    bool started = false;
    std::unique_ptr<HttpServer> http; // guarded by http_mu: the API thread switches streams on it
    std::mutex http_mu;
    int param_updates[2] = {0, 0}; // over the whole run
    MemoryFileSystem *fs = nullptr;
    pthread_t thread{};
    bool thread_made = false;
    std::atomic<int> run{0};
};

// One per stream; made before g_hls and g_memfs and so gone only after
// every segment it hands out.
SegmentStore g_segment_store[2];
HlsServer g_hls;
// Kept for the whole run: the start record and the segments the players
// know survive restarts of the media core.
HlsConfig g_hls_config;
MemoryFileSystem g_memfs;
// The HTTP server's limits; tests shorten them.
HlsHttpLimits g_http_limits;

std::mutex &stream_mutex(MemoryFileSystem *fs, int stream) { return stream == 0 ? fs->main_mutex : fs->sub_mutex; }
std::list<HlsSegment> &stream_list(MemoryFileSystem *fs, int stream) {
    return stream == 0 ? fs->main_segments : fs->sub_segments;
}
std::vector<uint8_t> &stream_current(MemoryFileSystem *fs, int stream) {
    return stream == 0 ? fs->main_current : fs->sub_current;
}
std::list<HlsRetiredSegment> &stream_retired(MemoryFileSystem *fs, int stream) {
    return stream == 0 ? fs->main_retired : fs->sub_retired;
}

// New room for a segment gets its pages in one call: faulted in one by one
// as the muxer's bytes reach them, a megabyte costs the muxer's thread a
// fault every 4 KiB. Nothing happens where the system cannot do it.
void take_pages(void *at, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (reinterpret_cast<uintptr_t>(at) + page - 1) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(at) + bytes) & ~(page - 1);
    if (to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)at;
    (void)bytes;
#endif
}

size_t room_steps(size_t bytes) { return (bytes + kHlsRoomStep - 1) / kHlsRoomStep * kHlsRoomStep; }

} // namespace

bool hls_room_prepare(std::vector<uint8_t> &room, size_t last_segment_bytes) {
    room.clear();
    const size_t start = room_steps(last_segment_bytes + last_segment_bytes / 8);
    if (last_segment_bytes > 0 && room.capacity() > 2 * start)
        std::vector<uint8_t>().swap(room);
    if (room.capacity() >= last_segment_bytes + last_segment_bytes / 16)
        return false;
    room.reserve(start);
    return true;
}

void hls_room_append(std::vector<uint8_t> &room, const uint8_t *data, size_t size) {
    if (room.size() + size > room.capacity())
        room.reserve(room_steps(room.size() + size + std::max(kHlsRoomStep, room.size() / 4)));
    room.insert(room.end(), data, data + size);
}

namespace {

int avio_write_cb(void *opaque, const uint8_t *buf, int size, int stream) {
    auto *fs = static_cast<MemoryFileSystem *>(opaque);
    if (!fs) {
        printf("[HLS] Error: opaque MemoryFileSystem is NULL!");
        return -1;
    }
    std::lock_guard<std::mutex> lk(stream_mutex(fs, stream));
    hls_room_append(stream_current(fs, stream), buf, static_cast<size_t>(size));
    return size;
}
// FFmpeg's write callback takes a const buffer from 6.1 on.
int hls_avio_write_main(void *opaque, uint8_t *buf, int size) { return avio_write_cb(opaque, buf, size, 0); }
int hls_avio_write_sub(void *opaque, uint8_t *buf, int size) { return avio_write_cb(opaque, buf, size, 1); }

void free_pb(AVFormatContext *oc) {
    if (oc && oc->pb) {
        av_freep(&oc->pb->buffer);
        avio_context_free(&oc->pb);
    }
}

int hls_segment_open(Segmenter &s) {
    {
        std::lock_guard<std::mutex> lk(stream_mutex(g_hls.fs, s.stream));
        auto &cur = stream_current(g_hls.fs, s.stream);
        if (cur.capacity() == 0)
            cur = g_segment_store[s.stream].take();
        // Reused room about as large as the last segment is kept: made
        // anew it would be faulted in again.
        if (hls_room_prepare(cur, s.last_segment_bytes))
            take_pages(cur.data(), cur.capacity());
    }
    free_pb(s.oc);
    auto *buffer = static_cast<uint8_t *>(av_malloc(kIoBytes));
    if (!buffer)
        return -1;
    s.oc->pb = avio_alloc_context(buffer, kIoBytes, 1, g_hls.fs, nullptr,
                                  s.stream == 0 ? hls_avio_write_main : hls_avio_write_sub, nullptr);
    if (!s.oc->pb) {
        av_free(buffer);
        return -1;
    }
    s.oc->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Nobody reads a segment before it is closed: its bytes need not be
    // handed on after every packet, as the muxer would for an output it
    // cannot seek in.
    s.oc->flush_packets = 0;
    // The option is taken when the muxer is first set up; later segments
    // set it on the muxer itself so each one begins with its tables.
    av_opt_set(s.oc->priv_data, "mpegts_flags", "resend_headers", 0);
    AVDictionary *opts = nullptr;
    av_dict_set(&opts, "mpegts_flags", "resend_headers", 0);
    int r = avformat_write_header(s.oc, &opts);
    av_dict_free(&opts);
    if (r < 0) {
        free_pb(s.oc);
        return r;
    }
    s.open = true;
    return 0;
}

void hls_segment_close(Segmenter &s, int64_t time_us) {
    if (!s.open || !s.oc->pb)
        return;
    // Packets still waiting to be interleaved belong to this segment.
    av_interleaved_write_frame(s.oc, nullptr);
    avio_flush(s.oc->pb);
    double duration = time_us ? (time_us - s.segment_start_abs) / 1000000.0 : 0.0;
    if (duration < 0)
        duration = 0;
    free_pb(s.oc);
    {
        std::lock_guard<std::mutex> lk(stream_mutex(g_hls.fs, s.stream));
        auto &list = stream_list(g_hls.fs, s.stream);
        HlsSegment seg;
        seg.sequence = s.counter;
        seg.duration = duration;
        s.last_segment_bytes = stream_current(g_hls.fs, s.stream).size();
        seg.bytes = g_segment_store[s.stream].share(std::move(stream_current(g_hls.fs, s.stream)));
        stream_current(g_hls.fs, s.stream).clear();
        // The playlist the oldest entries were last listed in: every entry
        // before this one came.
        double listed_s = 0;
        for (const HlsSegment &e : list)
            listed_s += e.duration;
        list.push_back(std::move(seg));
        auto &retired = stream_retired(g_hls.fs, s.stream);
        const int64_t now = time_us;
        while (static_cast<int>(list.size()) > s.playlist_length) {
            HlsRetiredSegment r;
            r.segment = std::move(list.front());
            list.pop_front();
            r.removed_us = now;
            r.keep_until_us = now + static_cast<int64_t>((r.segment.duration + listed_s) * 1000000.0);
            listed_s -= r.segment.duration;
            retired.push_back(std::move(r));
        }
        // Stream time that went back (a new run's clock) ends every wait.
        retired.remove_if(
            [now](const HlsRetiredSegment &r) { return now >= r.keep_until_us || now < r.removed_us; });
    }
    s.open = false;
}

void hls_playlist_update(Segmenter &s) {
    std::lock_guard<std::mutex> lk(stream_mutex(g_hls.fs, s.stream));
    const auto &list = stream_list(g_hls.fs, s.stream);
    std::string pl = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" + std::to_string(s.target_duration) + "\n";
    if (!list.empty()) {
        pl += "#EXT-X-MEDIA-SEQUENCE:" + std::to_string(list.front().sequence) + "\n";
        char line[160];
        for (const HlsSegment &e : list) {
            snprintf(line, sizeof(line), s.stream == 0 ? "#EXTINF:%.3f,\n%s_%d.ts\n" : "#EXTINF:%.3f,\nsub%s_%d.ts\n",
                     e.duration, s.name.c_str(), e.sequence);
            pl += line;
        }
        if (s.ended)
            pl += "#EXT-X-ENDLIST\n";
    }
    (s.stream == 0 ? g_hls.fs->main_playlist : g_hls.fs->sub_playlist) = std::move(pl);
}

// The stream's codec set-up data becomes a copy of `data` (nothing when the
// copy cannot be made).
void set_extradata(AVCodecParameters *par, const uint8_t *data, int len) {
    av_freep(&par->extradata);
    par->extradata_size = 0;
    par->extradata = static_cast<uint8_t *>(av_mallocz(len + AV_INPUT_BUFFER_PADDING_SIZE));
    if (par->extradata) {
        memcpy(par->extradata, data, len);
        par->extradata_size = len;
    }
}

bool is_key(int type) {
    return type == ES_TYPE_H264_KEY || type == ES_TYPE_H265_KEY || type == ES_TYPE_H264_KEY_INLINE ||
           type == ES_TYPE_H265_KEY_INLINE;
}

// The segmenter's packet, blank, with the frame as its data; held by `owner`
// (a reference of its own) when the frame lies in a pooled record buffer.
AVPacket *frame_packet(Segmenter &s, const uint8_t *frame, int frame_len, AVBufferRef *owner) {
    if (!s.pkt)
        s.pkt = av_packet_alloc();
    AVPacket *pkt = s.pkt;
    if (!pkt)
        return nullptr;
    av_packet_unref(pkt);
    if (owner)
        pkt->buf = av_buffer_ref(owner);
    pkt->data = const_cast<uint8_t *>(frame);
    pkt->size = frame_len;
    return pkt;
}

int hls_write_video(Segmenter &s, const es_data_packet &p, const uint8_t *frame, int frame_len, const uint8_t *ps,
                    int ps_len, AVBufferRef *owner) {
    std::lock_guard<std::mutex> lk(s.mu);
    if (!s.initialized)
        return -1;
    if (ps_len > 0 && g_hls.param_updates[s.stream] < kMaxParamSetUpdates) {
        size_t cmp = std::min<size_t>(static_cast<size_t>(ps_len), 32);
        if (s.param_sets.empty() || s.param_sets.size() != static_cast<size_t>(ps_len) ||
            memcmp(s.param_sets.data(), ps, cmp) != 0) {
            s.param_sets.assign(ps, ps + ps_len);
            set_extradata(s.video->codecpar, ps, ps_len);
            ++g_hls.param_updates[s.stream];
        }
    }
    AVPacket *pkt = frame_packet(s, frame, frame_len, owner);
    if (!pkt)
        return -1;
    pkt->stream_index = s.video->index;
    bool key = is_key(p.type);
    if (key)
        pkt->flags |= AV_PKT_FLAG_KEY;
    if (!s.first_video_set && p.pts != 0) {
        s.first_video_us = p.pts;
        s.first_video_set = true;
        s.last_video_pts = -1;
    }
    const int64_t frame_dur = s.framerate < 1 ? 3000 : 90000 / s.framerate;
    int64_t pts = av_rescale_q(p.pts - s.first_video_us, AVRational{1, 1000000}, s.video->time_base);
    if (s.last_video_pts >= 0 && pts <= s.last_video_pts)
        pts = s.last_video_pts + frame_dur;
    pkt->pts = pkt->dts = pts;
    const int64_t rel = p.pts - s.first_video_us;
    if (s.open && key && (rel - s.segment_start_rel) / 1000000.0 >= s.target_duration) {
        hls_segment_close(s, p.pts);
        hls_playlist_update(s);
    }
    if (!s.open) {
        s.segment_start_rel = rel;
        s.segment_start_abs = p.pts;
        ++s.counter;
        if (hls_segment_open(s) != 0) {
            av_packet_unref(pkt);
            return -1;
        }
    }
    int r = av_interleaved_write_frame(s.oc, pkt);
    if (r == AVERROR(EINVAL)) {
        pkt = frame_packet(s, frame, frame_len, owner);
        pkt->stream_index = s.video->index;
        pkt->flags = key ? AV_PKT_FLAG_KEY : 0;
        pkt->pts = pkt->dts = s.last_video_pts + frame_dur;
        r = av_interleaved_write_frame(s.oc, pkt);
        if (r >= 0)
            s.last_video_pts = s.last_video_pts + frame_dur;
    } else {
        s.last_video_pts = pts;
    }
    av_packet_unref(pkt);
    return r < 0 ? r : 0;
}

void hls_write_audio(const es_data_packet &p, const uint8_t *frame, int frame_len, const uint8_t *ps, int ps_len,
                     AVBufferRef *owner) {
    for (Segmenter &s : g_hls.seg) {
        if (s.sw != 1)
            continue;
        std::lock_guard<std::mutex> lk(s.mu);
        if (!s.initialized)
            continue;
        AVCodecParameters *par = s.audio->codecpar;
        if (ps_len > 0 && (par->extradata_size != ps_len || memcmp(par->extradata, ps, ps_len) != 0))
            set_extradata(par, ps, ps_len);
        if (!s.open)
            continue;
        if (!s.first_audio_set && p.pts != 0) {
            s.first_audio_us = p.pts;
            s.first_audio_set = true;
            s.last_audio_pts = -1;
        }
        int64_t pts = av_rescale_q(p.pts - s.first_audio_us, AVRational{1, 1000000}, s.audio->time_base);
        if (pts <= s.last_audio_pts)
            continue;
        int rate = par->sample_rate < 1 ? 48000 : par->sample_rate;
        AVPacket *pkt = frame_packet(s, frame, frame_len, owner);
        if (!pkt)
            continue;
        pkt->stream_index = s.audio->index;
        pkt->pts = pkt->dts = pts;
        pkt->duration = (p.type == ES_TYPE_MP3 ? 103680000 : 92160000) / rate;
        int r = av_interleaved_write_frame(s.oc, pkt);
        if (r < 0) {
            char err[AV_ERROR_MAX_STRING_SIZE] = {0};
            av_strerror(r, err, sizeof(err));
            printf("[HLS] Write audio packet error: %s\n", err);
        }
        s.last_audio_pts = pts;
        av_packet_unref(pkt);
    }
}

// The last segment of a stream that stops has no closing packet: it lasted
// until its last video picture. Under the segmenter's mutex.
void hls_segment_close_at_last_picture(Segmenter &s) {
    int64_t end = s.first_video_us +
                  av_rescale_q(std::max<int64_t>(s.last_video_pts, 0), s.video->time_base, AVRational{1, 1000000});
    hls_segment_close(s, std::max(end, s.segment_start_abs + 1));
}

// The stream's encoder now sends what HLS cannot carry: the segment under
// way ends and the playlist ends with it, so players finish what is listed
// and stop instead of waiting on a list that no longer grows.
void hls_stream_ended(Segmenter &s) {
    std::lock_guard<std::mutex> lk(s.mu);
    if (s.ended || !s.initialized)
        return;
    LOGD("HLS %s stream ended: its encoder sends no H.264 or H.265\n", s.stream == 0 ? "main" : "sub");
    if (s.open)
        hls_segment_close_at_last_picture(s);
    s.ended = true;
    hls_playlist_update(s);
}

// Pictures HLS can carry again: the playlist is live once more, the next
// segment following the listed ones.
void hls_stream_resumed(Segmenter &s) {
    std::lock_guard<std::mutex> lk(s.mu);
    if (!s.ended)
        return;
    LOGD("HLS %s stream goes on\n", s.stream == 0 ? "main" : "sub");
    s.ended = false;
    hls_playlist_update(s);
}

void hlsbuffer_process_loop();
int segmenter_init(Segmenter &s, const HlsStreamConfig &c, const char *name, int stream);
void segmenter_release(Segmenter &s);

// The encoder of a stream was re-created with another codec: the segment
// under way ends, and the muxer is made again for the new codec, the
// numbering going on after the segments still listed.
void hls_follow_codec(int stream, int codec) {
    Segmenter &s = g_hls.seg[stream];
    HlsStreamConfig &c = stream == 0 ? g_hls_config.main : g_hls_config.sub;
    LOGD("HLS %s stream follows its encoder: video codec %d -> %d\n", stream == 0 ? "main" : "sub",
         s.video_codec, codec);
    c.video_codec = codec;
    const int sw = s.sw;
    segmenter_release(s);
    g_hls.param_updates[stream] = 0;
    if (segmenter_init(s, c, stream == 0 ? "segment" : "subsegment", stream) != 0)
        LOGE("HLS %s stream cannot be made for video codec %d\n", stream == 0 ? "main" : "sub", codec);
    s.sw = sw;
}

void *hlsbuffer_process_thr(void *) {
    try {
        hlsbuffer_process_loop();
    } catch (const std::exception &e) {
        LOGE("HLS segmenting stopped: %s\n", e.what());
    }
    return nullptr;
}

void hlsbuffer_process_loop() {
    // Left unfilled: a record touches only the pages it needs.
    std::unique_ptr<uint8_t[]> buf(new uint8_t[kHlsRingBytes[0]]);
    RecordBuffers pooled;
    printf("start !!!\n");
    while (g_hls.run == 1) {
        bool any = false;
        for (int i = 0; i < 2; ++i) {
            if (!g_hls.ring[i])
                continue;
            // An empty ring costs no look for a free buffer.
            if (ringbuf_used(g_hls.ring[i]) <= 4)
                continue;
            // A record that fits lands whole in a pooled buffer; a longer
            // one spills into buf past the pooled part's length and is
            // joined there.
            AVBufferRef *rec = pooled.free_one();
            int n;
            const uint8_t *at = buf.get();
            if (rec) {
                n = ringbuf_read_split(g_hls.ring[i], rec->data, kPooledRecord, buf.get() + kPooledRecord,
                                       kHlsRingBytes[0] - kPooledRecord, 0);
                if (n > static_cast<int>(kPooledRecord))
                    memcpy(buf.get(), rec->data, kPooledRecord);
                else
                    at = rec->data;
            } else {
                n = ringbuf_read(g_hls.ring[i], buf.get(), kHlsRingBytes[0]);
            }
            AVBufferRef *owner = at == buf.get() ? nullptr : rec;
            if (n == 0 || n == -1)
                continue;
            any = true;
            if (n < static_cast<int>(kRecordHead))
                continue;
            es_data_packet p;
            memcpy(&p, at, kRecordHead);
            if (p.type == ES_TYPE_MJPEG) {
                // The feed's mark of a picture HLS cannot carry: no payload.
                if ((p.chn == 0 || p.chn == 1) && g_hls.seg[p.chn].sw == 1)
                    hls_stream_ended(g_hls.seg[p.chn]);
                continue;
            }
            if (n == static_cast<int>(kRecordHead))
                continue;
            const uint8_t *frame = at + kRecordHead;
            int64_t room = n - static_cast<int64_t>(kRecordHead);
            if (p.len[0] < 0 || p.len[2] < 0 || p.len[0] > room || p.len[2] > room - p.len[0])
                continue;
            const uint8_t *ps = frame + p.len[0];
            if (p.pts == 0)
                continue;
            if (p.type >= ES_TYPE_H264 && p.type <= ES_TYPE_H265_KEY) {
                if ((p.chn == 0 || p.chn == 1) && g_hls.seg[p.chn].sw == 1) {
                    hls_stream_resumed(g_hls.seg[p.chn]);
                    // What the stream carries is what the muxer announces.
                    const int codec = p.type == ES_TYPE_H265 || p.type == ES_TYPE_H265_KEY ? 1 : 0;
                    if (codec != g_hls.seg[p.chn].video_codec)
                        hls_follow_codec(p.chn, codec);
                    hls_write_video(g_hls.seg[p.chn], p, frame, p.len[0], ps, p.len[2], owner);
                }
            } else if (p.type == ES_TYPE_AAC || p.type == ES_TYPE_MP3) {
                hls_write_audio(p, frame, p.len[0], ps, p.len[2], owner);
            }
        }
        if (!any)
            usleep(10000);
    }
    printf("exit !!!\n");
}

int segmenter_init(Segmenter &s, const HlsStreamConfig &c, const char *name, int stream) {
    std::lock_guard<std::mutex> lk(s.mu);
    s.name = name;
    s.stream = stream;
    s.counter = 0;
    s.open = false;
    s.ended = false;
    s.target_duration = c.target_duration;
    s.playlist_length = c.playlist_length;
    s.param_sets.clear();
    {
        // Numbers go on after the ones still listed from an earlier start:
        // a player must never find one name for two segments.
        std::lock_guard<std::mutex> fl(stream_mutex(g_hls.fs, stream));
        for (const HlsSegment &e : stream_list(g_hls.fs, stream))
            s.counter = std::max(s.counter, e.sequence);
        for (const HlsRetiredSegment &e : stream_retired(g_hls.fs, stream))
            s.counter = std::max(s.counter, e.segment.sequence);
    }
    if (avformat_alloc_output_context2(&s.oc, nullptr, "mpegts", nullptr) < 0 || !s.oc)
        return -1;
    s.video = avformat_new_stream(s.oc, nullptr);
    if (!s.video)
        return -1;
    s.video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    if (c.video_codec == 0)
        s.video->codecpar->codec_id = AV_CODEC_ID_H264;
    else if (c.video_codec == 1)
        s.video->codecpar->codec_id = AV_CODEC_ID_HEVC;
    s.video->codecpar->width = c.width;
    s.video->codecpar->height = c.height;
    s.video->avg_frame_rate = AVRational{c.framerate, 1};
    s.video->time_base = AVRational{1, 90000};
    s.audio = avformat_new_stream(s.oc, nullptr);
    if (!s.audio)
        return -1;
    s.audio->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    s.audio->codecpar->codec_id = AV_CODEC_ID_AAC;
    s.audio->codecpar->format = AV_SAMPLE_FMT_S16;
    s.audio->codecpar->sample_rate = c.sample_rate;
    s.audio->codecpar->frame_size = 1024;
    av_channel_layout_default(&s.audio->codecpar->ch_layout, c.audio_channels);
    s.audio->time_base = AVRational{1, 90000};
    s.framerate = c.framerate;
    s.video_codec = c.video_codec;
    s.initialized = true;
    s.first_video_set = s.first_audio_set = false;
    s.last_video_pts = s.last_audio_pts = -1;
    s.sw = c.hls_switch;
    return 0;
}

void segmenter_release(Segmenter &s) {
    std::lock_guard<std::mutex> lk(s.mu);
    if (s.open && s.oc) {
        hls_segment_close_at_last_picture(s);
        hls_playlist_update(s);
    }
    s.initialized = false;
    s.open = false;
    free_pb(s.oc);
    if (s.oc)
        avformat_free_context(s.oc);
    s.oc = nullptr;
    s.video = s.audio = nullptr;
    s.param_sets.clear();
    av_packet_free(&s.pkt);
}

void hls_segmenter_release() {
    g_hls.run = 0;
    if (g_hls.thread_made)
        pthread_join(g_hls.thread, nullptr);
    g_hls.thread_made = false;
    for (Segmenter &s : g_hls.seg)
        segmenter_release(s);
    for (RingBuf *&r : g_hls.ring) {
        ringbuf_free(r);
        r = nullptr;
    }
}

int hls_server_init(const HlsConfig &cfg) {
    g_hls.ring[0] = ringbuf_create(kHlsRingBytes[0], "hls video+audio");
    g_hls.ring[1] = ringbuf_create(kHlsRingBytes[1], "hls video+audio");
    // Every page made at the start: faulted in one at a time they would
    // cost the thread that feeds every output, through the whole first pass.
    for (RingBuf *r : g_hls.ring)
        ring_pages_take_all(r);
    if (segmenter_init(g_hls.seg[0], cfg.main, "segment", 0) != 0)
        return -1;
    std::string root = fs_path(cfg.root);
    for (size_t at = 1; at != std::string::npos;) {
        at = root.find('/', at + 1);
        mkdir(root.substr(0, at).c_str(), 0755);
    }
    if (segmenter_init(g_hls.seg[1], cfg.sub, "subsegment", 1) != 0)
        return -1;
    g_hls.run = 1;
    int r = pthread_create(&g_hls.thread, nullptr, hlsbuffer_process_thr, nullptr);
    if (r != 0) {
        LOGE("hlsbuffer_process_thr pthread create fail! ret:%d\n", r);
        g_hls.run = 0;
    } else {
        g_hls.thread_made = true;
        pthread_setname_np(g_hls.thread, "hls:v:pr:thr");
    }
    return 0;
}

// The video codec of an encoder entry: the codec the HLS output starts
// with. The packets' own types lead from then on (hls_follow_codec).
int hls_video_codec_of(const Json &venc) { return venc["codec"]["selected_id"].get<int>(); }

// One stream's values from video_setup venc[i]; all four keys or none.
void read_venc(const Json &video, size_t i, HlsStreamConfig *c) {
    auto venc = video.find("venc");
    if (venc == video.end() || !venc->is_array() || venc->size() <= i || !(*venc)[i].is_object())
        return;
    const Json &e = (*venc)[i];
    if (!e.contains("width") || !e.contains("height") || !e.contains("framerate") || !e.contains("codec") ||
        !e["codec"].is_object() || !e["codec"].contains("selected_id"))
        return;
    c->width = e["width"].get<int>();
    c->height = e["height"].get<int>();
    c->framerate = e["framerate"].get<int>();
    c->video_codec = hls_video_codec_of(e);
}

// The factory switches, for a section that is missing or cannot be read.
bool hls_switches_of(const Json &stream, int sw[2]) {
    auto hls = stream.find("hls_servers");
    if (hls == stream.end()) {
        sw[0] = sw[1] = 1;
        return false;
    }
    if (!hls->is_array())
        return false;
    for (size_t i = 0; i < 2; ++i) {
        if (i >= hls->size() || !(*hls)[i].is_object())
            return false;
        auto s = (*hls)[i].find("switch");
        if (s == (*hls)[i].end())
            continue;
        if (!s->is_number_integer())
            return false;
    }
    for (size_t i = 0; i < 2; ++i) {
        auto s = (*hls)[i].find("switch");
        sw[i] = s == (*hls)[i].end() ? 0 : s->get<int>();
    }
    return true;
}

} // namespace

int hls_module_config(Framework &, const Json &video, const Json &audio, const Json &stream) {
    HlsConfig &cfg = g_hls_config;
    cfg = HlsConfig{};
    cfg.root = "/tmp/hls";
    for (HlsStreamConfig *c : {&cfg.main, &cfg.sub}) {
        c->target_duration = 2;
        c->playlist_length = 5;
        c->audio_channels = 2;
    }
    try {
        read_venc(video, 0, &cfg.main);
        read_venc(video, 1, &cfg.sub);
    } catch (const std::exception &e) {
        LOGE("video_setup venc cannot be read for HLS: %s\n", e.what());
    }
    try {
        auto sr = audio.find("sample_rate");
        auto codec = audio.find("codec");
        if (sr != audio.end() && codec != audio.end() && sr->contains("selected_id") &&
            codec->contains("selected_id")) {
            int rate = sr->at("sample_rate_list").at(sr->at("selected_id").get<size_t>()).get<int>();
            cfg.main.sample_rate = cfg.sub.sample_rate = rate;
            cfg.main.audio_codec = cfg.sub.audio_codec = codec->at("selected_id").get<int>();
        }
    } catch (const std::exception &e) {
        LOGE("audio_setup sample_rate or codec cannot be read for HLS: %s\n", e.what());
    }
    int sw[2] = {1, 1};
    if (!hls_switches_of(stream, sw)) {
        LOGW("stream_setup hls_servers is missing or cannot be read: both HLS streams are on\n");
        sw[0] = sw[1] = 1;
    }
    cfg.main.hls_switch = sw[0];
    cfg.sub.hls_switch = sw[1];
    return 0;
}

int hls_module_start(Framework &, int port) {
    if (g_hls.started)
        return 0;
    g_hls.started = true;
    g_hls.fs = &g_memfs;
    if (hls_server_init(g_hls_config) != 0) {
        hls_segmenter_release();
        g_hls.started = false;
        return -1;
    }
    auto http = std::make_unique<HttpServer>(g_http_limits);
    if (!http->start(port, g_hls.fs)) {
        // Nothing of this start stays behind when the port cannot be had.
        hls_segmenter_release();
        g_hls.started = false;
        return -1;
    }
    http->set_stream_enabled(g_hls_config.main.hls_switch, 0);
    http->set_stream_enabled(g_hls_config.sub.hls_switch, 1);
    std::lock_guard<std::mutex> lk(g_hls.http_mu);
    g_hls.http = std::move(http);
    return 0;
}

int hls_server_exit() {
    if (!g_hls.started)
        return 0;
    hls_segmenter_release();
    std::unique_ptr<HttpServer> http;
    {
        std::lock_guard<std::mutex> lk(g_hls.http_mu);
        http = std::move(g_hls.http);
    }
    if (http)
        http->stop();
    g_hls.started = false;
    return 0;
}

int hls_server_set_switch(Framework &, int stream_id, int sw) {
    if (stream_id == 0 || stream_id == 1) {
        g_hls.seg[stream_id].sw = sw;
        std::lock_guard<std::mutex> lk(g_hls.http_mu);
        if (g_hls.http)
            g_hls.http->set_stream_enabled(sw, stream_id);
    }
    return 0;
}

int hls_data_feed(es_data_packet *pkt) {
    try {
        if (!pkt || (pkt->chn != 0 && pkt->chn != 1) || pkt->len[0] <= 0 || !pkt->data[0])
            return 0;
        for (int i = 0; i < 2; ++i) {
            RingBuf *ring = g_hls.ring[i];
            if (!ring)
                continue;
            if (pkt->type >= ES_TYPE_H264 && pkt->type <= ES_TYPE_H265_KEY) {
                if (pkt->chn != i)
                    continue;
                const int ps_len = pkt->data[2] ? pkt->len[2] : 0;
                bool key = pkt->type == ES_TYPE_H264_KEY || pkt->type == ES_TYPE_H265_KEY;
                if (!key || ps_len <= 0) {
                    es_data_packet head = *pkt;
                    head.len[2] = ps_len > 0 ? ps_len : 0;
                    const void *chunks[3] = {&head, pkt->data[0], pkt->data[2]};
                    uint32_t lens[3] = {kRecordHead, static_cast<uint32_t>(pkt->len[0]),
                                        static_cast<uint32_t>(head.len[2])};
                    ringbuf_write_chunks(ring, chunks, lens, head.len[2] > 0 ? 3 : 2);
                } else {
                    // Parameter sets ahead of the picture, and once more apart.
                    es_data_packet head = *pkt;
                    head.len[0] = ps_len + pkt->len[0];
                    const void *chunks[4] = {&head, pkt->data[2], pkt->data[0], pkt->data[2]};
                    uint32_t lens[4] = {kRecordHead, static_cast<uint32_t>(ps_len),
                                        static_cast<uint32_t>(pkt->len[0]), static_cast<uint32_t>(ps_len)};
                    ringbuf_write_chunks(ring, chunks, lens, 4);
                }
            } else if (pkt->type == ES_TYPE_MJPEG) {
                if (pkt->chn != i)
                    continue;
                // Only the mark that the stream carries no H.264 or H.265
                // now: the picture itself is of no use here.
                es_data_packet head = *pkt;
                head.len[0] = head.len[1] = head.len[2] = 0;
                const void *chunks[1] = {&head};
                uint32_t lens[1] = {kRecordHead};
                ringbuf_write_chunks(ring, chunks, lens, 1);
            } else if (pkt->type == ES_TYPE_AAC && pkt->chn == 0) {
                es_data_packet head = *pkt;
                head.len[2] = 0;
                const void *chunks[2] = {&head, pkt->data[0]};
                uint32_t lens[2] = {kRecordHead, static_cast<uint32_t>(pkt->len[0])};
                ringbuf_write_chunks(ring, chunks, lens, 2);
            }
        }
    } catch (const std::exception &e) {
        printf("exception catched : %s\n", e.what());
    }
    return 0;
}

void hls_http_set_limits_for_test(const HlsHttpLimits *limits) { g_http_limits = limits ? *limits : HlsHttpLimits{}; }

namespace {

// A busy HLS port costs the HLS output only: every other output starts,
// and its slot stays empty.
int hls_output_start(const StreamOutputStart &s) {
    int hls_port = setting_or_factory(s.ports(), "hls", 8081, "network_setup ports.hls").get<int>();
    hls_module_config(s.fw(), s.video(), s.audio(), s.stream());
    if (hls_module_start(s.fw(), hls_port) != 0) {
        fprintf(stderr, "Failed to start HLS server\n");
        return -1;
    }
    LOGD("HLS server started\n");
    return 0;
}

} // namespace

const StreamOutput hls_output = [] {
    StreamOutput o;
    o.name = "HLS";
    o.slot = 9;
    o.feed = hls_data_feed;
    o.core.start_at = 6;
    o.core.start = hls_output_start;
    o.core.stop_at = 5;
    o.core.stop = hls_server_exit;
    return o;
}();
