// The threads of an open player. The fetch thread reads the source and
// repairs what the decoders cannot take; the decode threads feed the
// platform's decoders from the rings; the render threads show the pictures
// in step with the sound (the sound is the master clock; the sound follows
// the wall clock).
#include "player_threads.h"
#include "player_internal.h"
#include "player.h"

#include "global_params.h"
#include "log.h"
#include "media.h"
#include "mediaplayer.h"
#include "player_peers.h"
#include "player_source.h"
#include "ringbuf.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/time.h>
#include <libswresample/swresample.h>
}

namespace {

// Largest video payload the decode thread can take from the ring. Its buffer is allocated once at
// this size plus kThreadHeader and reused for each packet.
constexpr int kVideoPacketMax = 8294400;
// Bounds two buffers: the fetch thread's copy of an AAC frame with its ADTS header, and the audio
// decode thread's read buffer. A raw frame longer than 20473 bytes no longer fits with its 7
// header bytes and is dropped.
constexpr int kThreadAudioPacketMax = 20480;
// A ring record starts with the raw bytes of the es_data_packet. The pointers among them refer to
// the writer's memory and mean nothing to the reader, so next_packet replaces them.
constexpr int kThreadHeader = int(sizeof(es_data_packet));

// Relative time in microseconds. Only differences between two readings have a meaning; it must not
// be mixed with wall-clock time such as progress_time.
int64_t thread_now_us() { return av_gettime_relative(); }

void sleep_us(int64_t us) {
    // Zero and negative waits return at once, so a caller may pass a net_delay of 0 or a deadline
    // that has already gone by.
    if (us > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(us));
}

bool is_key_type(int t) {
    // Covers key frames with the parameter sets inside the payload and those sent with them beside
    // it. MJPEG is not among them, though each of its pictures stands alone, so callers have to
    // test for it separately.
    return t == ES_TYPE_H264_KEY || t == ES_TYPE_H265_KEY || t == ES_TYPE_H264_KEY_INLINE ||
           t == ES_TYPE_H265_KEY_INLINE;
}

void lost(mediaplayer_ctx *p) { p->status = PS_INPUT_LOST; }

// ---- distribution -----------------------------------------------------------

void distribute(mediaplayer_ctx *p, es_data_packet *h, bool video, bool to_outputs) {
    // The network outputs carry one player at a time, the one whose id equals show_mode. They are
    // served before decode_switch is looked at, so a player can be passed on without being decoded
    // here.
    if (to_outputs && p->player_id == p->show_mode) {
        if (p->web_switch)
            player_hooks().websocket_server_data_feed(h);
        if (p->ndi_switch)
            player_hooks().ndi_server_data_feed(h);
    }
    if (!p->decode_switch)
        return;
    RingBuf *ring = video ? p->video_ring : p->audio_ring;
    if (!ring)
        return;
    // One record holds the header, then the parameter sets if there are any, then the frame. The
    // sets must come before the frame, because the reader treats all that follows the header as
    // one payload: 30 bytes of sets and a frame of 5000 reach the decoder as 5030 bytes.
    const void *chunks[3] = {h, nullptr, nullptr};
    uint32_t lens[3] = {uint32_t(kThreadHeader), 0, 0};
    int n = 1;
    if (h->data[2] && h->len[2] > 0) {
        chunks[n] = h->data[2];
        lens[n++] = uint32_t(h->len[2]);
    }
    chunks[n] = h->data[0];
    lens[n++] = uint32_t(h->len[0]);
    ringbuf_write_chunks(ring, chunks, lens, n);
}

struct Bandwidth {
    int64_t bytes = 0, start = thread_now_us();
    void add(mediaplayer_ctx *p, int len) {
        bytes += len;
        int64_t el = thread_now_us() - start;
        if (el > 1000000) {
            // Bits divided by milliseconds give kbit/s: 500000 bytes in 1000 ms are 4000. The test
            // above keeps el / 1000 at 1000 or more, so the divisor cannot be zero. The figure is
            // renewed when a packet arrives, not by a timer.
            p->bandwidth = int(bytes * 8 / (el / 1000));
            bytes = 0;
            start = thread_now_us();
        }
    }
};

// ---- fetching_thr -----------------------------------------------------------

struct Probe {
    // Video packets still to be measured. As long as this is above zero, fetching_thr also holds
    // back the sound of a source that has video.
    int left;
    int64_t prev = AV_NOPTS_VALUE;
    // Counts the bad intervals of the whole probe. A good interval does not reset it, so the
    // sixteen that turn pts_rebuild on need not follow each other.
    int abnormal = 0;
};

void run_probe(mediaplayer_ctx *p, Probe &pr, int64_t ts) {
    if (pr.left <= 0)
        return;
    --pr.left;
    // The first packet only provides a starting point, so a probe of N packets measures N - 1
    // intervals.
    if (pr.prev == AV_NOPTS_VALUE) {
        pr.prev = ts;
        return;
    }
    int64_t duration = ts - pr.prev;
    pr.prev = ts;
    float rate = p->frame_rate;
    // A stated rate outside this range is unusable and is replaced by one measured from a single
    // interval: 40000 us give 25.0, kept as fps_num 2500 over fps_den 100. Once a plausible rate
    // is stored, the following packets take the path below and are checked against it.
    if (rate > 120.1f || rate < 0.9f) {
        if (duration <= 0)
            return;
        double measured = 1000000.0 / double(duration);
        if (measured > 0.9 && measured < 120.1 && std::fabs(measured - rate) > 0.01) {
            LOGW("frame rate is abnormal %.2f ,start to recalculate the frame rate %.2f\n", rate, measured);
            p->frame_rate = float(measured);
            p->pts_rebuild = 0;
            p->fps_den = 100;
            p->fps_num = int(measured * 100);
        }
        return;
    }
    int64_t expected = int64_t(1000000 / rate);
    LOGD("duration %lld,dura_exp %lld,dura_min %lld\n", (long long)duration, (long long)expected,
         (long long)(duration - expected));
    // At 25 fps the expected 40000 us allow intervals from 20000 to 60000 us. At 60 fps the
    // expected 16666 us are less than the tolerance, so repeated timestamps would pass the second
    // test; the separate test for 0 catches them.
    if (duration == 0 || std::llabs(duration - expected) > 20000) {
        if (++pr.abnormal > 15 && !p->pts_rebuild) {
            LOGW("duration is abnormal %lld ,expect duration %lld,start to recalculate the pts\n", (long long)duration,
                 (long long)expected);
            p->pts_rebuild = 1;
        }
    }
}

bool annexb_start(const uint8_t *d, int len) {
    // Accepts the three-byte and the four-byte start code. The length is tested before the bytes
    // are read, so a packet shorter than the code gives false.
    return (len >= 3 && d[0] == 0 && d[1] == 0 && d[2] == 1) ||
           (len >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 1);
}

// A USB camera's H.264 key frame that does not start with its parameter
// sets is sent as 1003 with them beside it: from the stream's extradata
// when it has some, else from the cameras' table.
void uvc_key_param_sets(mediaplayer_ctx *p, AVBSFContext *bsf, AVStream *vst, AVPacket *pkt, es_data_packet *h,
                        std::vector<uint8_t> &buf) {
    const uint8_t *d = pkt->data;
    // The NAL type is in the low five bits of the byte after the start code. In 00 00 01 67 that
    // is d[3], and 0x67 & 0x1f is 7, a sequence parameter set: the frame brings its own and is
    // left alone. In 00 00 00 01 65 it is d[4] and gives 5, so sets are looked for.
    const int at = d[2] == 1 ? 3 : 4;
    const int nal = pkt->size > at ? d[at] & 0x1f : 0;
    if (nal == 7 || nal == 8)
        return;
    // The filter's output parameters come first because their extradata is in Annex B form, like
    // the frame they are placed in front of; the stream's own extradata is the fallback.
    const AVCodecParameters *par = bsf && bsf->par_out->extradata_size > 0 ? bsf->par_out : vst->codecpar;
    const uint8_t *block = nullptr;
    int len = 0;
    if (par->extradata_size >= 1 && par->extradata_size <= 4096) {
        // The copy goes into the caller's buffer because h->data[2] points into it after this
        // function has returned. It must stay unchanged until the packet has been distributed.
        buf.assign(par->extradata, par->extradata + par->extradata_size);
        block = buf.data();
        len = int(buf.size());
    } else {
        block = uvc_param_set(p->width, p->height, int(p->frame_rate), &len);
    }
    if (!block || len <= 0)
        return;
    // The type is changed only once a block has been found, so ES_TYPE_H264_KEY from here means
    // that data[2] is filled. With no block the frame goes out under its inline type.
    h->type = ES_TYPE_H264_KEY;
    h->data[2] = const_cast<uint8_t *>(block);
    h->len[2] = len;
}

// Each pass settles a pending pause or seek, reads one packet, brings its time to microseconds and
// hands it to distribute as an es_data_packet. That record merely points into the packet, so the
// packet may be unreferenced only after distribute has returned. Errors that cannot be waited out
// set failed and leave the loop, and the status changes after the cleanup.
void fetching_thr(mediaplayer_ctx *p) {
    LOGD("fetching_thr Start\n");
    AVBSFContext *bsf = nullptr;
    AVStream *vst = p->video_index >= 0 ? p->fmt->streams[p->video_index] : nullptr;
    AVStream *ast = p->audio_index >= 0 ? p->fmt->streams[p->audio_index] : nullptr;
    if (vst && (p->video_codec == ES_TYPE_H264_KEY_INLINE || p->video_codec == ES_TYPE_H265_KEY_INLINE)) {
        const AVBitStreamFilter *f = av_bsf_get_by_name(
            p->video_codec == ES_TYPE_H264_KEY_INLINE ? "h264_mp4toannexb" : "hevc_mp4toannexb");
        bool ok = f && av_bsf_alloc(f, &bsf) == 0 && avcodec_parameters_copy(bsf->par_in, vst->codecpar) >= 0;
        if (ok) {
            // Packets are rescaled to microseconds before they are sent to the filter, so this has
            // to be its input time base, and it has to be set before av_bsf_init.
            bsf->time_base_in = AVRational{1, 1000000};
            ok = av_bsf_init(bsf) == 0;
        }
        // This path returns before the packets are allocated, so the filter is all there is to
        // free; av_bsf_free accepts a null context. The run flag is cleared here because the loop
        // that would watch it is never entered.
        if (!ok) {
            LOGE("fetching_thr mp4toannexb filter unavailable!\n");
            av_bsf_free(&bsf);
            p->run_fetch = false;
            lost(p);
            return;
        }
    }
    const PlayerSource &source = player_source_of(*p);
    const bool file = source.file;
    std::vector<uint8_t> adts(kThreadAudioPacketMax);
    AVPacket *pkt = av_packet_alloc();
    AVPacket *out = av_packet_alloc();
    // start_flag is up at the start, after a seek and during a pause. While it is up, a file's
    // video is dropped up to the next key frame, the sound that goes with it is dropped too, and
    // the next call of pace takes a new origin.
    bool start_flag = true, failed = false, annexb_warned = false;
    Probe probe{p->probe_frames};
    Bandwidth bw;
    // read_fail counts failures in a row and is cleared by a packet with data. ts_mismatch is
    // never cleared. allow is the number of video packets that may still pass while paused, so
    // that a seek during a pause has a picture to show.
    int read_fail = 0, ts_mismatch = 0, allow = 0, b_logged = 0;
    int64_t origin_wall = 0, origin_pts = 0, prev_audio_pts = 0;
    // A USB camera's first MJPEG frames (a second of them) settle its exposure.
    int start_drop = source.camera ? int(p->frame_rate) : 0;
    std::vector<uint8_t> param_sets;
    // An avcC record starts with version byte 1, while Annex B extradata starts with zeros. Frames
    // of an avcC stream carry lengths instead of start codes, so the start code test below must
    // not be applied to them.
    const bool avcc = vst && vst->codecpar->extradata_size > 6 && vst->codecpar->extradata[0] == 1;
    // Holds a file to playing speed; other sources are paced by their arrival. With the origin at
    // pts 2000000, a packet of pts 2040000 handled 10 ms later waits 30 ms. The cap of 500 ms
    // bounds the wait after a leap in the timestamps and lets the loop notice a stop or a seek.
    auto pace = [&](int64_t pts) {
        if (!file)
            return;
        if (start_flag) {
            origin_wall = thread_now_us();
            origin_pts = pts;
            start_flag = false;
            return;
        }
        int64_t wait = (pts - origin_pts) - (thread_now_us() - origin_wall);
        if (wait >= 1)
            sleep_us(std::min<int64_t>(wait, 500000));
    };
    while (p->run_fetch) {
        // Renewed on paused passes and retries as well, so it stands still only while a single
        // pass is held up, for instance inside av_read_frame.
        p->progress_time = time(nullptr);
        if (source.seekable) {
            // A paused source stops reading once no seek is pending and the allowance is used up.
            // Raising start_flag makes a file take a new pacing origin afterwards; with the old
            // one, the length of the pause would count as lateness and the packets would rush
            // through without waiting.
            if (p->pause && p->seek_target < 0 && allow <= 0) {
                sleep_us(200000);
                start_flag = true;
                continue;
            }
            int64_t target = p->seek_target;
            if (target >= 0) {
                printf("seek_timestamp %lld\n", (long long)target);
                int r;
                if (vst || ast) {
                    AVStream *s = vst ? vst : ast;
                    // seek_target is in microseconds, but a seek on a stream expects that stream's
                    // units: 10000000 us become 900000 at a time base of 1/90000. The seek without
                    // a stream below works in microseconds and takes the target as it is.
                    int64_t ts = av_rescale_q(target, AVRational{1, 1000000}, s->time_base);
                    r = avformat_seek_file(p->fmt, s->index, INT64_MIN, ts, INT64_MAX, 0);
                } else {
                    r = avformat_seek_file(p->fmt, -1, INT64_MIN, target, INT64_MAX, 0);
                }
                if (r < 0) {
                    LOGE("Seek Err! ret = %d\n", r);
                    failed = true;
                    break;
                }
                // The filter and both rings still hold data from before the seek. If it stayed,
                // old packets would be decoded ahead of those from the new position.
                if (bsf)
                    av_bsf_flush(bsf);
                if (p->video_ring)
                    ringbuf_reset(p->video_ring);
                // Lets three video packets through although the player is paused. A file counts
                // them from its first key frame on, since packets dropped before it do not reduce
                // the allowance.
                if (p->pause)
                    allow = 3;
                if (p->audio_ring)
                    ringbuf_reset(p->audio_ring);
                p->seek_target = -1;
                start_flag = true;
            }
        }
        int r = av_read_frame(p->fmt, pkt);
        // A camera has no frame ready yet. This is not a failure, so it is neither counted nor
        // logged.
        if (r == AVERROR(EAGAIN) && source.camera)
            continue;
        if (r < 0) {
            if (p->timeout_flag) {
                LOGE("Timeout exit! \n");
                failed = true;
                break;
            }
            if (source.network) {
                // A network source may fail twenty times in a row with 10 ms between the tries;
                // the twenty-first failure ends the thread. One packet with data starts the count
                // afresh.
                if (++read_fail > 20) {
                    LOGE("Frame Over. ret = %d ,failed_flag %d\n", r, read_fail);
                    failed = true;
                    break;
                }
                sleep_us(10000);
                continue;
            }
            LOGD("Frame Over. ret = %d\n", r);
            if (source.seekable) {
                // The end of a file: it rewinds and waits paused.
                p->pause = 1;
                p->status = PS_PAUSED;
                // The next pass finds the target 0 and seeks there. As pause was set first, that
                // seek also grants the three packets, so the opening of the file is shown while it
                // waits.
                p->seek_target = 0;
                continue;
            }
            failed = true;
            break;
        }
        if (pkt->size <= 0) {
            LOGE("err pkt!\n");
            av_packet_unref(pkt);
            // Empty packets from a network source count towards the same limit as failed reads,
            // since a connection may go on delivering nothing usable. Other sources just skip
            // them.
            if (source.network && ++read_fail > 20) {
                failed = true;
                break;
            }
            continue;
        }
        read_fail = 0;
        const bool is_video = vst && pkt->stream_index == vst->index;
        const bool is_audio = ast && pkt->stream_index == ast->index;
        if (!is_video && !is_audio) {
            av_packet_unref(pkt);
            continue;
        }
        AVStream *st = is_video ? vst : ast;
        // Only a packet without either timestamp is useless. If one is missing, the two differ and
        // the next test deals with it.
        if (pkt->pts == AV_NOPTS_VALUE && pkt->dts == AV_NOPTS_VALUE) {
            LOGE("err dts or pts!\n");
            av_packet_unref(pkt);
            continue;
        }
        // Differing timestamps normally mean B frames, which are accepted if the stream has
        // extradata of 1 to 4096 bytes. Without it such packets are dropped, and the 151st in the
        // life of the thread, sound and video counted together, ends it.
        if (pkt->pts != pkt->dts) {
            ++ts_mismatch;
            const int ex = st->codecpar->extradata_size;
            if (ex <= 0 || ex > 4096) {
                if (ts_mismatch > 150) {
                    failed = true;
                    av_packet_unref(pkt);
                    break;
                }
                if (ts_mismatch < 20)
                    LOGE("sps/pps lost, dts != pts. abandon frame!\n");
                av_packet_unref(pkt);
                continue;
            }
            if (ts_mismatch < 20)
                LOGD("dts != pts.pts %llu, dts %llu.maybe B frame!\n", (unsigned long long)pkt->pts,
                     (unsigned long long)pkt->dts);
        }
        av_packet_rescale_ts(pkt, st->time_base, AVRational{1, 1000000});
        // With B frames the pts jump back and forth in reading order while the dts rise steadily.
        // Using the dts first gives run_probe even intervals to measure and pace a time that does
        // not run backwards.
        const int64_t ts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
        es_data_packet h{};
        if (is_video) {
            const bool h264 = p->video_codec == ES_TYPE_H264_KEY_INLINE;
            const bool h265 = p->video_codec == ES_TYPE_H265_KEY_INLINE;
            // Without an avcC record there is nothing to say how the frame is divided, so a packet
            // with no start code cannot be used. The warning appears once for each run of such
            // packets, because the next usable one clears annexb_warned.
            if (h264 && !avcc && !annexb_start(pkt->data, pkt->size)) {
                if (!annexb_warned)
                    LOGW("H264 packet is not Annex B; waiting for avcC extradata.\n");
                annexb_warned = true;
                av_packet_unref(pkt);
                continue;
            }
            annexb_warned = false;
            if (p->video_codec == ES_TYPE_MJPEG && start_drop > 0) {
                --start_drop;
                av_packet_unref(pkt);
                continue;
            }
            // A complete JPEG ends with the marker FF D9. A frame without it at the very end was
            // cut short and is not passed on.
            if (p->video_codec == ES_TYPE_MJPEG &&
                (pkt->size < 2 || pkt->data[pkt->size - 2] != 0xFF || pkt->data[pkt->size - 1] != 0xD9)) {
                printf("MJPEG Frame need EOI!");
                av_packet_unref(pkt);
                continue;
            }
            bool key = pkt->flags & AV_PKT_FLAG_KEY;
            if (file) {
                if (start_flag && !key) {
                    av_packet_unref(pkt);
                    continue;
                }
            } else {
                // A random access picture the demuxer did not mark is recognised from its data.
                // Unmarked, it could neither open the stream at the test below nor be a point
                // where a waiting decode thread can start.
                if (h265 && pkt->size > 5 && !key && hevc_is_irap(pkt->data, pkt->size)) {
                    key = true;
                    pkt->flags |= AV_PKT_FLAG_KEY;
                }
                // A video_count of -1 means that no video frame has been accepted yet. The first
                // accepted one must be a key frame; it gets number 0, which also releases
                // video_rendering_thr from its opening wait.
                if (p->video_count == -1 && !key) {
                    av_packet_unref(pkt);
                    continue;
                }
            }
            p->video_count++;
            if (allow > 0)
                --allow;
            AVPacket *use = pkt;
            if (bsf) {
                // Sending moves the content of pkt into the filter and leaves it blank, so from
                // here on the frame has to be taken from out. One packet is expected back for each
                // one sent, so any error on receiving, even a request for more input, ends the
                // thread.
                if ((r = av_bsf_send_packet(bsf, pkt)) < 0) {
                    LOGE("av_bsf_send_packet Failed!ret %d\n", r);
                    failed = true;
                    break;
                }
                if ((r = av_bsf_receive_packet(bsf, out)) < 0) {
                    LOGE("av_bsf_receive_packet Failed!ret %d\n", r);
                    failed = true;
                    break;
                }
                use = out;
            }
            // The probe is given the source's own time, not the rebuilt pts. Otherwise, once
            // pts_rebuild was on, it would be measuring values computed here.
            run_probe(p, probe, ts);
            h.seq = p->video_count;
            int64_t pts = ts;
            // Rebuilt times follow from the frame number alone: frame 50 at 2500/100 gives 50 *
            // 100 * 1000000 / 2500 = 2000000 us. The cast comes first so that the product is
            // formed in 64 bits.
            if (p->pts_rebuild && p->fps_num > 0)
                pts = int64_t(h.seq) * p->fps_den * 1000000 / p->fps_num;
            h.type = h265 ? (key ? ES_TYPE_H265_KEY_INLINE : ES_TYPE_H265)
                     : h264 ? (key ? ES_TYPE_H264_KEY_INLINE : ES_TYPE_H264)
                            : ES_TYPE_MJPEG;
            if (h264 && use->size > 5 && b_logged < 5 && h264_is_b_slice(use->data, use->size)) {
                ++b_logged;
                LOGD("maybe B frame!\n");
            }
            // This has to come after h.type is set, since it may replace the type, and after the
            // filter has run, since it looks at the frame in the form in which it is sent.
            if (source.camera && h264 && key && use->size > 4)
                uvc_key_param_sets(p, bsf, vst, use, &h, param_sets);
            h.width = p->width;
            h.height = p->height;
            h.framerate = int(p->frame_rate);
            h.fps_f = p->frame_rate;
            h.pts = pts;
            h.data[0] = use->data;
            h.len[0] = use->size;
            p->fetched_video_pts = pts;
            bw.add(p, use->size);
            distribute(p, &h, true, true);
            // The wait comes after the packet is handed on, so it delays the next read and not
            // this packet.
            pace(pts);
            if (use == out)
                av_packet_unref(out);
        } else {
            // Without a played video stream nothing would open the gates
            // below; such a source plays its sound from the start.
            if (file && start_flag && vst) {
                av_packet_unref(pkt);
                continue;
            }
            // Counted ahead of the probe gate below, because video frames are numbered during the
            // probe as well. A pts rebuilt from the count thus includes the sound packets that
            // were held back.
            p->audio_count++;
            if (probe.left > 0 && vst) {
                av_packet_unref(pkt);
                continue;
            }
            const uint8_t *data = pkt->data;
            int len = pkt->size;
            // An ADTS frame begins with 0xFF; other AAC packets are raw and get a 7-byte header in
            // front. The frame length in that header includes the header itself, hence len + 7.
            if (p->audio_codec == ES_TYPE_AAC && data[0] != 0xFF) {
                if (len + 7 > kThreadAudioPacketMax) {
                    av_packet_unref(pkt);
                    continue;
                }
                adts_header(adts.data(), p->audio_profile, len + 7, p->sample_rate, p->channels);
                memcpy(adts.data() + 7, data, size_t(len));
                data = adts.data();
                len += 7;
            }
            h.seq = p->audio_count;
            int64_t pts = ts;
            // A packet counts as 1024 samples. At 48000 Hz the step is cut to 21333 us, which
            // alone would lose 125 us over 375 packets. As 375 * 1024 samples are exactly 8 s,
            // that packet is set to 8000000 and the rounding error is gone.
            if (p->pts_rebuild && p->sample_rate > 0) {
                int64_t c = h.seq;
                if (c == 0)
                    pts = 0;
                else if ((c * 1024) % p->sample_rate == 0)
                    pts = (c * 1024 / p->sample_rate) * 1000000;
                else
                    pts = prev_audio_pts + int64_t(1024000000 / p->sample_rate);
            }
            prev_audio_pts = pts;
            h.type = p->audio_codec;
            h.audio_channels = p->channels;
            h.sample_rate = p->sample_rate;
            h.pts = pts;
            h.data[0] = const_cast<uint8_t *>(data);
            h.len[0] = len;
            p->fetched_audio_pts = pts;
            bw.add(p, len);
            // The network outputs get the sound only if it is AAC; the decoder's ring gets it in
            // either case.
            distribute(p, &h, false, p->audio_codec == ES_TYPE_AAC);
            if (!vst)
                start_flag = start_flag && !file;
            pace(pts);
        }
        av_packet_unref(pkt);
    }
    p->bandwidth = 0;
    av_packet_free(&pkt);
    av_packet_free(&out);
    av_bsf_free(&bsf);
    LOGD("fetching_thr End\n");
    // A close or restart that stopped the thread keeps its own state.
    if (failed && p->status != PS_CLOSING && p->status != PS_RESTARTING)
        lost(p);
}

// ---- video ------------------------------------------------------------------

// The next packet of a player's ring: its record head, its payload in
// place in `buf`. False when none came within 100 ms.
static bool next_packet(RingBuf *ring, std::vector<uint8_t> &buf, es_data_packet *h) {
    int n = ringbuf_read_wait(ring, buf.data(), uint32_t(buf.size()), 100);
    // A timeout, an error and a record without payload are treated alike, so each packet handed to
    // the caller has at least one byte.
    if (n <= kThreadHeader)
        return false;
    memcpy(h, buf.data(), sizeof *h);
    // The payload stays in buf and is valid until the next read into the same buffer. Parameter
    // sets written beside the frame are now its first bytes, so data[2] is cleared.
    h->data[0] = buf.data() + kThreadHeader;
    h->len[0] = n - kThreadHeader;
    h->data[2] = nullptr;
    h->len[2] = 0;
    return true;
}

void video_decoding_thr(mediaplayer_ctx *p) {
    LOGD("video_decoding_thr Start!\n");
    std::vector<uint8_t> buf(size_t(kVideoPacketMax) + kThreadHeader);
    // Non-zero only for network sources. With 5, the first four packets count it down to 1 and the
    // fifth, once decoded, triggers the flush below. A value of 0 means that there is no flush or
    // that it has been done.
    int flush = player_source_of(*p).network ? p->probe_frames : 0;
    bool waiting = true;
    while (p->run_vdec) {
        es_data_packet h;
        if (!next_packet(p->video_ring, buf, &h))
            continue;
        const bool key = is_key_type(h.type);
        // Until a key frame comes, the decoder has nothing to predict from, so the packets are
        // dropped. This holds at the start and again after the flush of a network stream.
        if (waiting && !key && h.type != ES_TYPE_MJPEG)
            continue;
        if (p->skip > 0 && !key) {
            // A packet that no later picture is predicted from goes
            // before the decoder. Without one of the others the pictures
            // up to the next key frame would break up: it is decoded, and
            // the render thread leaves a picture out instead (handed over
            // before the skip is taken, so that no second one is raised
            // meanwhile).
            const bool droppable = h.type == ES_TYPE_MJPEG ||
                                   !es_is_reference(h.data[0], int(h.len[0]), h.type == ES_TYPE_H265);
            if (!droppable)
                p->skip_pictures++;
            p->skip--;
            if (droppable) {
                waiting = false;
                continue;
            }
        }
        SocVdecStatus st{};
        // A brake on the input: with more than 1024000 bytes waiting in the decoder, the thread
        // pauses for one frame, 40 ms at 25 fps, before adding more. The packet is then sent even
        // if the backlog has not shrunk.
        if (soc_vdec_query(p->vdec_chn, &st) == 0 && st.left_bytes > 1024000 && p->frame_rate > 0)
            sleep_us(int64_t(1000000 / p->frame_rate));
        int r = soc_vdec_send_stream(p->vdec_chn, &h, 1000);
        if (r != 0)
            LOGE("soc_vdec_send_esframe ERROR: 0x%X.\n", r);
        if (flush == 0) {
            waiting = false;
        } else if (flush > 1) {
            --flush;
            waiting = false;
        } else {
            // A network stream decodes its first packets, then drops what
            // arrived meanwhile and goes on at the next key frame, near live.
            sleep_us(1000000);
            ringbuf_reset(p->video_ring);
            // What arrives during this second sleep is kept. It stays in the ring as a reserve of
            // about net_delay seconds, counted from the reset.
            sleep_us(int64_t(p->net_delay) * 1000000);
            waiting = true;
            flush = 0;
        }
    }
    LOGD("video_decoding_thr End!\n");
}

// Output time of picture n in microseconds; at 30000/1001, picture 30 is due at 1001000. It is
// computed from the count each time and not by adding up intervals, so rounding does not build up.
// A rate that is not yet known gives 0.
int64_t clock_at(int64_t n, int num, int den) { return num > 0 ? n * den * 1000000 / num : 0; }

void video_rendering_thr(mediaplayer_ctx *p) {
    LOGD("video_rendering_thr Start!\n");
    while (p->video_count == -1) {
        if (!p->run_vrender)
            return;
        sleep_us(10000);
    }
    GlobalParams gp;
    global_params_get(&gp);
    const int out_rate = gp.mediaplay_output.ready ? gp.mediaplay_output.framerate : 0;
    const bool file = player_source_of(*p).file;
    // The display may still be showing a picture after it was sent, so its buffer is not returned
    // to the decoder at once. After each send the slot index moves on and the oldest slot is
    // released, which leaves the last two pictures held.
    SocPicture slots[3] = {};
    bool held[3] = {false, false, false};
    int slot = 0, probe = p->probe_frames, fails = 0, sync_count = 0, late = 0, late_reports = 0;
    // n counts the steps of the output clock. The origin values are the point from which waits are
    // measured when the sound does not lead, and a prev_wall of -1 says that no previous picture
    // is there to measure from.
    int64_t n = 0, origin_wall = 0, origin_pts = 0, origin_clock = 0, prev_wall = -1, prev_clock = 0;
    int num = 0, den = 1;
    bool resync = true, sync = true, drop_mode = false, first_decimated = true;
    static std::atomic<int64_t> decimation{0};
    while (p->run_vrender) {
        SocPicture pic{};
        int r = soc_vdec_get_image(p->vdec_chn, &pic, 10);
        if (r != 0) {
            if (!p->run_vrender)
                break;
            if (p->pause) {
                prev_wall = -1;
                resync = true;
                continue;
            }
            // Each twentieth miss is logged and makes the next picture a new starting point, so
            // that a gap in the stream is not taken for lateness to be caught up.
            if (++fails % 20 == 0) {
                LOGE("get image failed! ret = %x\n", r);
                fails = 0;
                prev_wall = -1;
                resync = true;
            }
            continue;
        }
        // The pictures of the probe are discarded while the rate is settled. It is read anew for
        // each of them because run_probe may be correcting fps_num and fps_den at the same time;
        // the last reading stands.
        if (probe > 0) {
            soc_vdec_release_image(p->vdec_chn, &pic);
            --probe;
            // No configured output: the stream's own rate.
            if (out_rate > 0 && out_rate < p->frame_rate - 0.001f) {
                num = out_rate;
                den = 1;
                drop_mode = true;
            } else {
                num = p->fps_num > 0 ? p->fps_num.load() : 30;
                den = p->fps_den > 0 ? p->fps_den.load() : 1;
                drop_mode = false;
            }
            continue;
        }
        // Without probe pictures the block above never ran and there is no rate yet. It is set
        // here before clock_at needs it.
        if (num <= 0) {
            num = p->fps_num > 0 ? p->fps_num.load() : 30;
            den = p->fps_den > 0 ? p->fps_den.load() : 1;
        }
        if (file && drop_mode) {
            if (first_decimated) {
                decimation = 0;
                first_decimated = false;
            } else {
                // Thins a file's pictures evenly. At 50/1 with an output of 25, each picture adds
                // 25: the first is shown, the second reaches 25 and is dropped, the third reaches
                // 50, is shown and leaves 0.
                decimation += int64_t(p->fps_den) * out_rate;
                if (decimation < p->fps_num) {
                    soc_vdec_release_image(p->vdec_chn, &pic);
                    continue;
                }
                decimation -= p->fps_num;
            }
        }
        const int64_t cur_pts = pic.pts_us;
        const int64_t now = thread_now_us();
        const int64_t calc = clock_at(n, num, den);
        // A live stream is thinned by time, since packets may be missing from it. At 50 fps with
        // an output of 25, the picture 20000 us after the origin is behind the 40000 us of the
        // next output step and is dropped; the one at 40000 is shown. n rises only for pictures
        // that are sent.
        if (!file && drop_mode && !resync && (cur_pts - origin_pts) < (calc - origin_clock)) {
            soc_vdec_release_image(p->vdec_chn, &pic);
            continue;
        }
        // A late picture's skip the decoder could not take: this one is
        // left out, unless paused (a seek's picture is asked for).
        if (p->skip_pictures > 0 && !p->pause) {
            p->skip_pictures--;
            soc_vdec_release_image(p->vdec_chn, &pic);
            continue;
        }
        // The output is stamped with the render clock, not the decoder's
        // pts: its stamps run on evenly whatever gaps the source's hold.
        slots[slot] = pic;
        slots[slot].pts_us = calc;
        held[slot] = true;
        if (resync) {
            origin_wall = now;
            origin_pts = cur_pts;
            origin_clock = calc;
            resync = false;
        } else if (p->audio_index >= 0 && sync) {
            // What is left of the output interval since the last picture was sent: with 40000 us
            // between pictures and 15000 already gone, 25000 remain. It is negative when the
            // picture is overdue.
            int64_t base = prev_wall < 0 ? 0 : (calc - prev_clock) - (now - prev_wall);
            const int64_t apts = p->audio_pts_played;
            // Gives up following the sound for the rest of this thread, since sync is not set
            // again. The next picture becomes the origin of the wall-clock timing in the branch
            // further down.
            auto abandon = [&] {
                sync = false;
                sync_count = 0;
                resync = true;
            };
            if (apts <= 0) {
                // No sound has been played so far. Pictures run at their plain interval meanwhile,
                // and the fiftieth of them ends the attempt.
                if (++sync_count > 49) {
                    LOGW("Don't have audio stream! Abandon AV sync.\n");
                    abandon();
                }
            } else {
                // The picture is seen after the wait below, so it is held
                // against the audio clock of that moment: the last rendered
                // audio pts, run on by the time it has played since (at
                // most a few frames: a stalled sound stops the clock) and by
                // the wait itself. Against the bare pts, every picture came
                // one picture interval and part of an audio frame late.
                const int64_t played = std::min<int64_t>(std::max<int64_t>(0, now - p->audio_played_at_us), 100000);
                const int64_t diff = cur_pts - (apts + played + std::max<int64_t>(0, base));
                if (diff < -4999999 || diff > 4999999) {
                    if (!file) {
                        LOGW("Sync_time error! Abandon AV sync. aud_pts %lld, vid_pts %lld\n", (long long)apts,
                             (long long)cur_pts);
                        abandon();
                    }
                } else if (diff > 500000) {
                    // sync_count weighs bad pictures against good ones: one more than half a
                    // second off adds 10, one closer takes 1 away. Four bad ones in a row bring it
                    // to 40 and end the sync, while a single one is forgotten after ten good
                    // pictures.
                    sync_count += 10;
                    if (sync_count > 39) {
                        LOGW("Bad sync too much! Abandon AV sync.\n");
                        abandon();
                    } else {
                        LOGW("video frame wait.aud_pts %lld,vid_pts %lld,count %d\n", (long long)apts,
                             (long long)cur_pts, sync_count);
                        base += 500000;
                    }
                } else if (diff > 5000) {
                    // Small offsets are worked off at 2 ms per picture, so that the correction is
                    // not seen as a jerk. A picture 20 ms early is within the 5 ms tolerance after
                    // about eight more.
                    base += 2000;
                    sync_count = std::max(0, sync_count - 1);
                } else if (diff >= -5000) {
                    sync_count = std::max(0, sync_count - 1);
                } else if (diff >= -500000) {
                    base -= 2000;
                    sync_count = std::max(0, sync_count - 1);
                } else if (p->skip <= 0 && p->skip_pictures <= 0) {
                    sync_count += 10;
                    if (sync_count > 39) {
                        LOGW("Bad sync too much! Abandon AV sync.\n");
                        abandon();
                    } else {
                        LOGW("video frame skip.aud_pts %lld,vid_pts %lld\n", (long long)apts, (long long)cur_pts);
                        // Asks video_decoding_thr to leave a packet out, or to hand the request
                        // back through skip_pictures. While either is pending, further late
                        // pictures neither count nor ask again, so one delay does not lead to a
                        // series of gaps.
                        p->skip++;
                    }
                }
            }
            if (base >= 1)
                sleep_us(std::min<int64_t>(base, 1000000));
        } else {
            // Without a sound to follow, the picture is due at the origin plus the output time
            // since then. Ten pictures after it at 25 fps that is 400000 us; if 390000 have
            // passed, 10000 are left to wait.
            int64_t sleep = (calc - origin_clock) - (now - origin_wall);
            if (sleep >= 1) {
                late = 0;
                sleep_us(std::min<int64_t>(sleep, 500000));
            } else {
                // More than a whole interval late, the output clock leaves out a step. At 40 ms
                // per picture and 50 ms behind, the next picture is stamped 80 ms on, which takes
                // 40 ms off the delay.
                if (-sleep > calc - prev_clock)
                    n += 1;
                // A few late pictures are tolerated, and one on time clears the count. The
                // eleventh in a row moves the origin, because the clock would not be caught up
                // with.
                if (++late > 10) {
                    if (late_reports < 10) {
                        ++late_reports;
                        LOGW("player_id %d ,bad sleep_time.restart timekeeping.                                    \n "
                             "cur_pts %lld,start_pts %lld,frm_rdyplay_tm %lld start_tm %lld,sleep_time %lld\n",
                             p->player_id, (long long)calc, (long long)origin_clock, (long long)now,
                             (long long)origin_wall, (long long)sleep);
                        if (late_reports == 10)
                            LOGW("Bad sleep time restart more than 10 times.Actual frame rate may be lower than "
                                 "expected\n");
                    }
                    late = 0;
                    resync = true;
                }
            }
        }
        r = soc_vo_send_customframe(p->vo_dev, p->vo_layer, p->vo_chn, &slots[slot], 0);
        if (r != 0)
            LOGE("AW_MPI_VO_SendFrame error ! ret = 0x%X\n", r);
        else
            p->video_pts_shown = cur_pts;
        ++n;
        slot = (slot + 1) % 3;
        prev_wall = thread_now_us();
        prev_clock = calc;
        if (held[slot]) {
            if ((r = soc_vdec_release_image(p->vdec_chn, &slots[slot])) != 0)
                LOGE("AW_MPI_VDEC_ReleaseImage error ! ret = 0x%X\n", r);
            held[slot] = false;
        }
    }
    // Pictures still held belong to the decoder and have to be given back before the thread ends.
    for (int i = 0; i < 3; ++i)
        if (held[i])
            soc_vdec_release_image(p->vdec_chn, &slots[i]);
    LOGD("video_rendering_thr End!\n");
}

// ---- audio ------------------------------------------------------------------

void audio_decoding_thr(mediaplayer_ctx *p) {
    LOGD("audio_decoding_thr Start\n");
    // Playing time of one frame of 1024 samples: 21333 us at 48000 Hz, which is also the value
    // used when the rate is unknown.
    const int64_t frame_us = p->sample_rate > 0 ? 1024000000LL / p->sample_rate : 21333;
    bool start_sync = true;
    std::vector<uint8_t> buf(size_t(kThreadAudioPacketMax) + kThreadHeader);
    while (p->run_adec) {
        es_data_packet h;
        if (!next_packet(p->audio_ring, buf, &h))
            continue;
        bool drop = false;
        // Lines the sound up with the first pictures, once per thread. A frame more than 30 ms
        // ahead of the shown picture waits, one more than 10 ms behind it is dropped, and the
        // first in between ends the alignment. Beyond 8 s plus net_delay the two clocks are taken
        // as unrelated and the sound starts as it is.
        while (p->video_index >= 0 && start_sync && p->run_adec) {
            int64_t v = p->video_pts_shown;
            if (v == 0) {
                sleep_us(10000);
                continue;
            }
            int64_t diff = h.pts - v, window = int64_t(p->net_delay) * 1000000 + 8000000;
            if (diff > window || diff < -window) {
                LOGW("sync_time over time!\n");
                start_sync = false;
            } else if (diff > 30000) {
                sleep_us(10000);
            } else if (diff < -10000) {
                drop = true;
                break;
            } else {
                start_sync = false;
            }
        }
        if (drop)
            continue;
        // Slows the feeding when this frame is more than 1000 numbers ahead of the last one
        // played.
        if (uint32_t(h.seq) - p->audio_seq_out.load() > 1000)
            sleep_us(frame_us);
        // Each decoder channel gets the same frame, while audio_rendering_thr plays the output of
        // the first one.
        for (int i = 0; i < p->adec_count; ++i) {
            int r = soc_adec_send_stream(p->adec_chn[i], &h, 0);
            if (r != 0)
                LOGE("soc_adec_send_esframe ERROR: 0x%X.\n", r);
        }
    }
    LOGD("audio_decoding_thr End\n");
}

void audio_rendering_thr(mediaplayer_ctx *p) {
    LOGD("audio_rendering_thr Start\n");
    std::vector<int16_t> out;
    bool first = true;
    int fails = 0, late = 0, reclocks = 0;
    int64_t total = 0, origin_pts = 0, origin_wall = 0;
    int last_rate = 0, last_ch = 0;
    SwrContext *swr = nullptr;
    struct Correction {
        bool measuring = false, target_known = false;
        int64_t count = 0, start = 0, last = 0;
        double sum = 0, smoothed = 0, target = 0;
    } corr;
    // The loop does not end with run_arender. Frames already decoded are first taken out and
    // released unplayed; the thread leaves after more than ten empty reads, or on another decoder
    // error.
    while (true) {
        SocAudioFrame f{};
        int r = soc_adec_get_frame(p->adec_chn[0], &f, 5);
        if (r != 0) {
            if (r == SOC_ADEC_NOT_READY && ++fails > 10) {
                if (!p->run_arender)
                    break;
                // Once the decoder has run dry in a pause, the next frame sets a new time origin,
                // so the pause is not counted as lateness.
                if (p->pause)
                    first = true;
            } else if (r != SOC_ADEC_NOT_READY && !p->run_arender) {
                break;
            }
            continue;
        }
        fails = 0;
        if (!p->run_arender) {
            soc_adec_release_frame(p->adec_chn[0], &f);
            continue;
        }
        const int ch = f.sound_mode == 1 ? 2 : 1;
        const int rate = f.sample_rate > 0 ? f.sample_rate : p->sample_rate.load();
        // Samples per channel at two bytes each: 4096 bytes of stereo are 1024.
        const int samples = f.len / (2 * ch);
        if (samples <= 0 || rate <= 0) {
            LOGE("invalid audio PCM. rate=%d ch=%d size=%d\n", rate, ch, f.len);
            soc_adec_release_frame(p->adec_chn[0], &f);
            continue;
        }
        // Input and output formats are the same; the resampler is there to stretch or shorten the
        // sound slightly. It is rebuilt when the format changes and also after a failed
        // conversion, which leaves swr null.
        if (!swr || rate != last_rate || ch != last_ch) {
            swr_free(&swr);
            AVChannelLayout layout;
            av_channel_layout_default(&layout, ch);
            int e = swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_S16, rate, &layout, AV_SAMPLE_FMT_S16, rate, 0,
                                        nullptr);
            if (e < 0 || !swr || swr_init(swr) < 0) {
                LOGE("swr_alloc_set_opts failed\n");
                swr_free(&swr);
                soc_adec_release_frame(p->adec_chn[0], &f);
                continue;
            }
            // With equal rates the resampler would have nothing to do. This call with a delta of 0
            // switches resampling on before the first frame, so that later corrections do not have
            // to do it in the middle of the sound.
            if ((e = swr_set_compensation(swr, 0, rate)) < 0) {
                LOGE("swr_set_compensation init failed:%d\n", e);
                swr_free(&swr);
                soc_adec_release_frame(p->adec_chn[0], &f);
                continue;
            }
            LOGD("audio swr init: rate=%d ch=%d\n", rate, ch);
            last_rate = rate;
            last_ch = ch;
            // Output times are computed from total and rate, so a count of samples at the old rate
            // would be wrong. The time origin and the delay measurement start over with it.
            total = 0;
            first = true;
            corr = Correction{};
        }
        // The sound card's clock against the sender's: the delay between
        // what the fetch thread last read and what plays now should stay
        // where it settled in the first 5 s; the resampler takes up the
        // difference, at most 300 us per second over 10 s.
        const int64_t fetched = p->fetched_audio_pts, fpts = f.pts_us;
        // A delay that is negative or 5 s and more comes from a seek or a leap in the timestamps.
        // Such values are left out so that they do not distort the average.
        if (fetched > 0 && fpts > 0 && fetched - fpts >= 0 && fetched - fpts <= 4999999) {
            const double delay = double(fetched - fpts);
            const int64_t tnow = thread_now_us();
            if (!corr.measuring) {
                corr.measuring = true;
                corr.count = 1;
                corr.sum = delay;
                corr.smoothed = delay;
                corr.start = tnow;
            } else {
                // A slow average, so that uneven arrival does not look like drift: a single delay
                // 50 ms off moves it by 0.1 ms.
                corr.smoothed = delay * 0.002 + corr.smoothed * 0.998;
                if (!corr.target_known) {
                    corr.sum += delay;
                    corr.count++;
                    if (tnow - corr.start > 4999999) {
                        corr.target = corr.sum / corr.count;
                        corr.last = tnow;
                        corr.target_known = true;
                        LOGD("audio delay target = %.3f ms\n", corr.target / 1000);
                    }
                } else if (tnow - corr.last > 9999999) {
                    // One millisecond of excess delay gives 10 us per second. At 5 ms over the
                    // target c is 50, and over the 480000 samples of 10 s at 48000 Hz delta is 24.
                    // It is passed on negative: 24 samples fewer are put out, the sound runs
                    // faster and the delay shrinks.
                    double c = std::max(-300.0, std::min(300.0, (corr.smoothed - corr.target) / 1000 * 10));
                    const int distance = 10 * rate;
                    const int delta = int(std::llround(distance * c / 1000000));
                    // If the call fails, corr.last keeps its value and the correction is tried
                    // again with the next usable frame, not after another 10 s.
                    int e = swr_set_compensation(swr, -delta, distance);
                    if (e < 0)
                        LOGE("swr_set_compensation err:%d\n", e);
                    else
                        corr.last = tnow;
                }
            }
        }
        const int capacity = 40960 / (2 * ch);
        out.resize(size_t(capacity) * ch);
        const uint8_t *in[1] = {f.data};
        uint8_t *o[1] = {reinterpret_cast<uint8_t *>(out.data())};
        int d = swr_convert(swr, o, capacity, in, samples);
        if (d < 0) {
            LOGE("swr_convert failed:%d\n", d);
            d = 0;
            // The unconverted sound is played for this frame if it fits, which works because both
            // formats are the same. Freeing the resampler makes the next frame build a new one.
            if (f.len <= 40960) {
                memcpy(out.data(), f.data, size_t(f.len));
                d = samples;
            }
            swr_free(&swr);
        }
        out.resize(size_t(d) * ch);
        // The values needed later are copied before the frame goes back to the decoder; its
        // samples are already in out.
        const int64_t frame_pts = f.pts_us;
        const uint32_t seq = f.seq;
        if ((r = soc_adec_release_frame(p->adec_chn[0], &f)) != 0)
            LOGE("soc_adec_release_frame error ! ret = %d\n", r);
        // The resampler may keep its input at first and put out nothing. There is then no sound to
        // send and no time to advance.
        if (d <= 0)
            continue;
        const int samples_out = d;
        // The output time comes from the samples sent so far: 48000 of them at 48000 Hz make
        // 1000000 us. As the count is taken after resampling, the samples left out or added by the
        // correction shift the timing, which is how the delay is brought back.
        const int64_t pts = total * 1000000 / rate;
        const int64_t now = thread_now_us();
        if (!first) {
            // Sound is sent at its turn by the clock, measured from the first frame. A late frame
            // goes out at once, and when more than ten come late with no early one between them
            // the origin moves to the current frame.
            int64_t wait = (pts - origin_pts) - (now - origin_wall);
            if (wait >= 1) {
                sleep_us(std::min<int64_t>(wait, 500000));
                late = 0;
            } else if (++late > 10) {
                if (reclocks < 10)
                    LOGW("audio playtime err,reclocking.cur_tm %lld,cur_pts %lld\n", (long long)now, (long long)pts);
                if (++reclocks == 10)
                    LOGW("audio playtime reclock more than 10 times.\n");
                origin_pts = pts;
                origin_wall = now;
            }
        } else {
            origin_pts = pts;
            origin_wall = now;
            first = false;
        }
        if (p->pause) {
            // Frames that still come out of the decoder in a pause are sent as silence, so the
            // output and its timing carry on.
            std::fill(out.begin(), out.end(), 0);
        } else {
            const double gain = p->volume * 0.01;
            for (auto &s : out)
                s = int16_t(s * gain);
        }
        // The levels are the mean of the squared samples, taken after the volume is applied, so
        // they fall to 0 in a pause. Mono sound gives the same value for both sides.
        double l = 0, rr = 0;
        for (int i = 0; i < samples_out; ++i) {
            double a = out[size_t(i) * ch], b = ch == 2 ? out[size_t(i) * ch + 1] : a;
            l += a * a;
            rr += b * b;
        }
        p->level_l = l / samples_out;
        p->level_r = rr / samples_out;
        SocAudioFrame of{};
        of.seq = seq;
        of.pts_us = pts;
        of.sample_rate = rate;
        of.bit_width = 1;
        of.sound_mode = ch == 2 ? 1 : 0;
        // The frame points into out, which therefore must not be resized before each output has
        // been given the frame.
        of.data = reinterpret_cast<uint8_t *>(out.data());
        of.len = samples_out * ch * 2;
        for (int i = 0; i < p->ao_count; ++i)
            if ((r = soc_ao_send_frame(p->ao_dev[i], p->ao_chn, &of, 0)) != 0)
                LOGE("soc_ao_send_frame error ! ret = 0x%X\n", r);
        total += samples_out;
        p->audio_seq_out = seq;
        // The frame was sent when its turn came and the output had played
        // out the ones before it: it is heard from now on.
        p->audio_played_at_us = thread_now_us();
        // This is the source's pts, not the output time in of.pts_us: video_rendering_thr compares
        // it with the pts of the decoded pictures, which are on the same scale.
        p->audio_pts_played = frame_pts;
    }
    swr_free(&swr);
    LOGD("audio_rendering_thr End\n");
}

template <class Fn>
void spawn_player_thread(std::atomic<bool> &run, std::thread &th, Fn fn, mediaplayer_ctx *p, const char *err) {
    // The flag must be up before the thread starts, or the thread could find it down and end at
    // once. If the thread cannot be created, the flag is taken back and th stays empty; err needs
    // one place for the error number.
    run = true;
    try {
        th = std::thread(fn, p);
    } catch (const std::system_error &e) {
        run = false;
        LOGE(err, e.code().value());
    }
}

} // namespace

void start_player_threads(mediaplayer_ctx *p) {
    // A source may bring its own fetch function, which then runs in the same thread and under the
    // same run flag as fetching_thr would.
    void (*fetch)(mediaplayer_ctx *) = player_source_of(*p).fetch;
    spawn_player_thread(p->run_fetch, p->th_fetch, fetch ? fetch : fetching_thr, p,
                        "fetching_thr pthread create fail! ret:%d\n");
    if (p->video_index >= 0) {
        spawn_player_thread(p->run_vdec, p->th_vdec, video_decoding_thr, p,
                            "video_rendering_thr pthread create fail! ret:%d\n");
        if (!p->vdec_bound)
            spawn_player_thread(p->run_vrender, p->th_vrender, video_rendering_thr, p,
                                "video_rendering_thr pthread create fail! ret:%d\n");
    }
    if (p->audio_index >= 0) {
        spawn_player_thread(p->run_adec, p->th_adec, audio_decoding_thr, p,
                            "audio_decoding_thr pthread create fail! ret:%d\n");
        spawn_player_thread(p->run_arender, p->th_arender, audio_rendering_thr, p,
                            "audio_rendering_thr pthread create fail! ret:%d\n");
    }
}

void player_av_log(void *avcl, int level, const char *fmt, va_list vl) {
    std::string out;
    // A false result means that there is nothing to print for this call. Otherwise the finished
    // line goes through the masking hook before it is written.
    if (!av_log_line(avcl, level, fmt, vl, out))
        return;
    player_hooks().mask_log_line(out);
    fputs(out.c_str(), stderr);
}

void player_log_callback_install() {
    // FFmpeg has one log callback for the whole process. The once flag lets each player call this
    // without installing it again, even from several threads.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(player_av_log); });
}

// Probe is local to this file, so a source's own fetch function gets the same state in this form.
// It should be taken once, before the first video packet.
FetchProbe fetch_probe_start(const mediaplayer_ctx *p) { return FetchProbe{p->probe_frames, AV_NOPTS_VALUE, 0}; }

// Copies the state in, runs the same check as fetching_thr, and copies it back. It is meant to be
// called once for each video packet in reading order, with the time in microseconds, and may
// change the player's rate or pts_rebuild.
void fetch_probe(mediaplayer_ctx *p, FetchProbe &pr, int64_t ts) {
    Probe probe{pr.left, pr.prev, pr.abnormal};
    run_probe(p, probe, ts);
    pr = FetchProbe{probe.left, probe.prev, probe.abnormal};
}

void fetch_distribute(mediaplayer_ctx *p, es_data_packet *h, bool video, bool to_outputs) {
    // The data behind h has to stay valid until this returns, as for the packets of fetching_thr.
    distribute(p, h, video, to_outputs);
}
