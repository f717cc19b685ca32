// The two sources that do not come through the demuxer: the SRT input that
// the device's receiver hands over packet by packet, and an NDI source
// captured from its receiver slot. Their opens, restarts and fetch threads.
#include "global_params.h"
#include "log.h"
#include "media.h"
#include "mediaplayer.h"
#include "player_peers.h"
#include "player_source.h"
#include "player_threads.h"
#include "ringbuf.h"

#include "ndi_lib.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/time.h>
}

namespace {

// Six times kPacketMax, so several records of the largest size can wait while the fetch thread is
// busy.
constexpr uint32_t kSrtRingSize = 49766400;
// Bounds a whole SRT record, header included, and the payload alone of an NDI frame.
constexpr int kPacketMax = 8294400;
constexpr int kSourceAudioPacketMax = 20480;
constexpr int kSourceHeader = int(sizeof(es_data_packet));
// Five seconds, used twice: the longest search for the formats at an open, and the longest silence
// before the input counts as lost.
constexpr int64_t kSrtSilenceUs = 5000000;

int64_t source_now_us() { return av_gettime_relative(); }

bool product_id_is_controller() {
    GlobalParams gp;
    global_params_get(&gp);
    return gp.product_id == 13;
}

bool is_h264(int t) { return t == ES_TYPE_H264 || t == ES_TYPE_H264_KEY_INLINE; }
bool is_h265(int t) { return t == ES_TYPE_H265 || t == ES_TYPE_H265_KEY_INLINE; }
bool is_key(int t) { return t == ES_TYPE_H264_KEY_INLINE || t == ES_TYPE_H265_KEY_INLINE; }

// 90 kHz ticks of the sender as the players' microseconds.
int64_t pts_us(int64_t pts90) { return pts90 * 100 / 9; }

// One record of the SRT input ring: the packet's header, then its payload.
struct SrtRecord {
    // Allocated once and reused by each read, so data points into it and is valid only until the
    // next read.
    std::vector<uint8_t> buf = std::vector<uint8_t>(size_t(kPacketMax));
    es_data_packet h{};
    uint8_t *data = nullptr;
    int len = 0;
    // 1 a record, 0 none within 10 ms, -1 a record over the buffer (dropped).
    int read(RingBuf *ring) {
        int n = ringbuf_read_wait(ring, buf.data(), uint32_t(buf.size()), 10);
        if (n == -2)
            return -1;
        // Covers the timeout as well as a record too short to hold a header.
        if (n < kSourceHeader)
            return 0;
        // The copied header still holds the payload pointer of whoever wrote the packet. Readers
        // must use data and len of this struct, which refer to the bytes in buf.
        memcpy(&h, buf.data(), size_t(kSourceHeader));
        data = buf.data() + kSourceHeader;
        len = n - kSourceHeader;
        return 1;
    }
};

void srt_input_on(mediaplayer_ctx *p) {
    // An open and a restart both come through here; a ring that already exists is kept, together
    // with the records waiting in it.
    if (p->srt_input_on)
        return;
    {
        // srt_input_put and srt_input_release use the ring under the same mutex. The switch goes
        // on only after the ring has been set up.
        std::lock_guard<std::mutex> lk(p->srt_mu);
        if (!p->srt_ring) {
            char name[96];
            snprintf(name, sizeof name, "ringbuffer for mediaplayer_srt_input playeid=%d", p->player_id);
            p->srt_ring = ringbuf_create(kSrtRingSize, name);
        }
    }
    p->srt_input_on = 1;
}

// Learns the formats from the first records of the input.
void media_srt_find_stream_info(mediaplayer_ctx *p) {
    SrtRecord rec;
    const int64_t start = source_now_us();
    bool video = false, audio = false;
    // Ends once both streams are known, so an input without sound takes the full five seconds. The
    // records read here are not played: the fetch thread starts with the next key frame that
    // arrives.
    while (!(video && audio)) {
        const int64_t now = source_now_us();
        if (now - start > kSrtSilenceUs) {
            printf("ovetime %lld,start_time %lld\n", (long long)now, (long long)start);
            break;
        }
        if (rec.read(p->srt_ring) != 1)
            continue;
        const int t = rec.h.type;
        // Only a key frame is taken for the picture's format; other video records are skipped
        // until one comes.
        if (!video && is_key(t)) {
            p->width = rec.h.width;
            p->height = rec.h.height;
            // The rate is kept as a fraction over 100: 25 frames a second become 2500/100, and
            // 12.5 become 1250/100. Decimals beyond the second are cut off.
            p->fps_den = 100;
            p->fps_num = int(rec.h.fps_f * 100);
            p->frame_rate = rec.h.fps_f;
            p->video_codec = t;
            snprintf(p->video_format, sizeof p->video_format, "%s", is_h264(t) ? "H264" : "H265");
            p->video_index = 0;
            video = true;
        } else if (!audio && t == ES_TYPE_AAC) {
            p->channels = rec.h.audio_channels;
            p->sample_rate = rec.h.sample_rate;
            p->audio_profile = rec.h.aac_profile;
            p->audio_codec = ES_TYPE_AAC;
            snprintf(p->audio_format, sizeof p->audio_format, "AAC");
            p->audio_index = 1;
            audio = true;
        }
    }
    LOGD("Video Codec width %d,height %d,frame_rate %f\n", p->width.load(), p->height.load(), p->frame_rate.load());
    LOGD("AUDIO Codec codec_id %d,sample_rate %d,channels %d\n", p->audio_codec.load(), p->sample_rate.load(),
         p->channels.load());
}

void fetching_srt_thr(mediaplayer_ctx *p) {
    LOGD("fetching_srt_thr Start\n");
    std::vector<uint8_t> adts(kSourceAudioPacketMax);
    SrtRecord rec;
    FetchProbe probe = fetch_probe_start(p);
    int64_t last = source_now_us(), bw_start = last, bw_bytes = 0;
    int b_logged = 0;
    bool failed = false;
    while (p->run_fetch) {
        if (p->pause) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        const int got = rec.read(p->srt_ring);
        if (got < 0) {
            p->input_dropped++;
            continue;
        }
        if (got == 0) {
            // Each empty read waits about 10 ms, so the loop keeps checking run_fetch during a
            // silence and gives up only after five seconds without a record.
            if (source_now_us() - last > kSrtSilenceUs) {
                failed = true;
                break;
            }
            continue;
        }
        last = source_now_us();
        bw_bytes += rec.len;
        if (last - bw_start > 1000000) {
            // Bits divided by milliseconds give kbit/s: 625000 bytes in one second are 5000000 /
            // 1000 = 5000.
            p->bandwidth = int(bw_bytes * 8 / ((last - bw_start) / 1000));
            bw_bytes = 0;
            bw_start = last;
        }
        es_data_packet h{};
        const int t = rec.h.type;
        if (is_h264(t) || is_h265(t)) {
            // The record stores the key-frame constant as its codec, so delta frames are mapped to
            // it before the comparison.
            const int codec = is_h264(t) ? ES_TYPE_H264_KEY_INLINE : ES_TYPE_H265_KEY_INLINE;
            // The decoder and outputs were opened for the learned format. A change ends the thread
            // as a lost input, so that a restart can learn the new one.
            if (codec != p->video_codec || rec.h.width != p->width || rec.h.height != p->height ||
                std::fabs(rec.h.fps_f - p->frame_rate) > 0.01f) {
                failed = true;
                break;
            }
            if (is_h264(t) && b_logged < 5 && rec.len > 5 && h264_is_b_slice(rec.data, rec.len)) {
                ++b_logged;
                LOGD("maybe B frame!\n");
            }
            // video_count stays at -1 until the first key frame, because a decoder cannot start on
            // a delta frame. That key frame gets sequence number 0.
            if (p->video_count == -1 && !is_key(t))
                continue;
            p->video_count++;
            const int64_t ts = pts_us(rec.h.pts);
            fetch_probe(p, probe, ts);
            h.type = t;
            h.seq = p->video_count;
            h.width = p->width;
            h.height = p->height;
            h.framerate = int(p->frame_rate);
            h.fps_f = p->frame_rate;
            // With rebuilt times the frame's number sets its time: frame 50 at 2500/100 gives 50 x
            // 100 x 1000000 / 2500 = 2000000 us. The cast keeps the product from overflowing an
            // int, and the fps_num test avoids a division by zero.
            h.pts = p->pts_rebuild && p->fps_num > 0 ? int64_t(h.seq) * p->fps_den * 1000000 / p->fps_num : ts;
            // Points into the record buffer, which the next read overwrites, so the payload cannot
            // be referred to after this pass of the loop.
            h.data[0] = rec.data;
            h.len[0] = rec.len;
            p->fetched_video_pts = h.pts;
            fetch_distribute(p, &h, true, true);
        } else if (t == ES_TYPE_AAC) {
            // The decoder work mode plays no sound: the input's audio is
            // left out, not taken for a format change.
            if (p->audio_index < 0 && p->workmode == 1)
                continue;
            // Sound on a player that was opened without it also counts as a change, so the restart
            // can pick it up.
            if (p->audio_codec != ES_TYPE_AAC || rec.h.sample_rate != p->sample_rate ||
                rec.h.audio_channels != p->channels || p->audio_index < 0) {
                failed = true;
                break;
            }
            // Counted before the probe test, so sequence numbers also advance for packets held
            // back while the probe runs.
            p->audio_count++;
            if (probe.left > 0)
                continue;
            uint8_t *data = rec.data;
            int len = rec.len;
            // A payload starting with 0xFF is taken to have its ADTS header already. Any other
            // gets a 7-byte header in front, so 200 bytes become 207; one of more than 20473 bytes
            // would not fit the buffer and is left out.
            if (len > 0 && data[0] != 0xFF) {
                if (len + 7 > kSourceAudioPacketMax)
                    continue;
                adts_header(adts.data(), p->audio_profile, len + 7, p->sample_rate, p->channels);
                memcpy(adts.data() + 7, data, size_t(len));
                data = adts.data();
                len += 7;
            }
            h.type = ES_TYPE_AAC;
            h.seq = p->audio_count;
            h.audio_channels = p->channels;
            h.sample_rate = p->sample_rate;
            h.pts = pts_us(rec.h.pts);
            h.data[0] = data;
            h.len[0] = len;
            p->fetched_audio_pts = h.pts;
            fetch_distribute(p, &h, false, true);
        }
    }
    p->bandwidth = 0;
    LOGD("fetching_srt_thr End\n");
    // A close or a restart under way owns the state, so a loss seen meanwhile must not overwrite
    // it. A thread stopped through run_fetch leaves the state alone too.
    if (failed && p->status != PS_CLOSING && p->status != PS_RESTARTING)
        p->status = PS_INPUT_LOST;
}

// The SRT open from the formats on (the restart's second half too).
int srt_start(mediaplayer_ctx *p) {
    p->net_delay = 0;
    srt_input_on(p);
    // Without a packet received yet the search would only wait out its five seconds, so it is
    // skipped and the outputs are opened with no formats learned here.
    if (p->srt_data_received)
        media_srt_find_stream_info(p);
    // The decoder work mode plays no sound. The index is cleared after the search, which may just
    // have set it, and before the outputs are opened from it.
    if (p->workmode == 1) {
        p->audio_index = -1;
        if (p->net_delay == 0)
            p->net_delay = 1;
    }
    return player_open_outputs(p);
}

// The open options are unused: the input has no URL to connect to, its packets arrive through
// srt_input_put.
int media_srt_open(mediaplayer_ctx *p, const PlayerOpen &) {
    int r = srt_start(p);
    if (r == 0)
        LOGD("mediaplayer open done.\n");
    return r;
}

int media_restart_part_srt_start(mediaplayer_ctx *p) {
    int r = srt_start(p);
    if (r == 0)
        LOGD("mediaplayer srt restart part2 Done!\n");
    return r;
}

// ---- NDI --------------------------------------------------------------------

int codec_of_fourcc(uint32_t fourcc) {
    // The NDI SDK has two spellings of each code, upper case for the full stream and lower case
    // for the low-bandwidth one. Both need the same decoder.
    if (fourcc == NDIlib_FourCC_video_type_H264 || fourcc == NDIlib_FourCC_video_type_h264)
        return ES_TYPE_H264_KEY_INLINE;
    if (fourcc == NDIlib_FourCC_video_type_HEVC || fourcc == NDIlib_FourCC_video_type_hevc)
        return ES_TYPE_H265_KEY_INLINE;
    return 9999;
}

} // namespace

// Checks an Annex B packet: 0 passes, 1 is no start code at the front, 2 a packet too short or
// with a bad NAL header, 3 no slice, and 4 a packet flagged as key without an IDR slice. For
// example 00 00 00 01 65 passes as a key frame, since 0x65 & 0x1f is 5, while a lone parameter set
// gives 3.
int h264_check(const uint8_t *d, int len, bool key) {
    if (len <= 4)
        return 2;
    if (!((d[0] == 0 && d[1] == 0 && d[2] == 1) || (d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 1)))
        return 1;
    bool slice = false, idr = false;
    // The bound keeps the byte after a start code readable. A four-byte start code is found one
    // position later by its last three bytes.
    for (int i = 0; i + 3 < len; ++i) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1)
            continue;
        const uint8_t nal = d[i + 3];
        // The top bit of an H.264 NAL header must be zero, so a set bit marks damaged data.
        if (nal & 0x80)
            return 2;
        const int type = nal & 0x1f;
        slice = slice || type == 1 || type == 5;
        idr = idr || type == 5;
        i += 3;
    }
    if (!slice)
        return 3;
    if (key && !idr)
        return 4;
    return 0;
}

namespace {

// Only players in the playing state count, so a player refused for its size does not block others
// in turn.
bool another_size_plays(const mediaplayer_ctx *p) {
    for (auto &o : mediaplayer_table_get().players)
        if (&o != p && o.status == PS_PLAYING && (o.width != p->width || o.height != p->height))
            return true;
    return false;
}

void fetching_ndi_thr(mediaplayer_ctx *p) {
    LOGD("ndi_fetching_thr Start\n");
    auto recv = static_cast<NDIlib_recv_instance_t>(player_hooks().ndi_pull_get_recv(p->player_id));
    // The handle is needed to give captured frames back, so the thread cannot run without it.
    if (!recv) {
        LOGE("NDIlib_recv_create_v3 error!\n");
        p->run_fetch = false;
        p->status = PS_INPUT_LOST;
        return;
    }
    std::vector<uint8_t> adts(kSourceAudioPacketMax);
    FetchProbe probe = fetch_probe_start(p);
    int empty = 0, b_logged = 0;
    bool error = false, failed = false;
    int64_t bw_start = source_now_us(), bw_bytes = 0;
    while (p->run_fetch) {
        // Errors set further down end the loop here, on the next pass. With no data at all, 21
        // captures of 100 ms make a loss after about 2.1 s; an accepted frame starts the count
        // again.
        if (empty > 20 || error) {
            failed = true;
            break;
        }
        NDIlib_video_frame_v2_t video{};
        NDIlib_audio_frame_v3_t audio{};
        const auto got =
            NDIlib_frame_type_e(player_hooks().ndi_pull_capture(p->player_id, &video, &audio, 100));
        if (got == NDIlib_frame_type_none) {
            printf("No data received.");
            p->bandwidth = 0;
            ++empty;
            continue;
        }
        if (got == NDIlib_frame_type_metadata) {
            printf("_metadata data received .");
            continue;
        }
        if (got == NDIlib_frame_type_error) {
            printf("error data received .");
            ++empty;
            continue;
        }
        if (got == NDIlib_frame_type_status_change) {
            printf("type_status_change data received .");
            continue;
        }
        if (got != NDIlib_frame_type_video && got != NDIlib_frame_type_audio) {
            printf("unknown ndi type. type %d\n", int(got));
            p->bandwidth = 0;
            ++empty;
            continue;
        }
        const auto *cp = static_cast<const NDIlib_compressed_packet_t *>(
            got == NDIlib_frame_type_video ? static_cast<void *>(video.p_data) : static_cast<void *>(audio.p_data));
        // The check below compares this size with the header first, because the unsigned
        // subtraction after it would wrap to a huge value for a shorter frame.
        const int size = got == NDIlib_frame_type_video ? video.data_size_in_bytes : audio.data_size_in_bytes;
        // A frame shorter than its own header, or longer than the buffer,
        // is outside input the decoders never see.
        if (!cp || size < int(sizeof *cp) || cp->data_size > uint32_t(size) - sizeof *cp ||
            cp->data_size > uint32_t(kPacketMax)) {
            if (got == NDIlib_frame_type_video)
                NDIlib_recv_free_video_v2(recv, &video);
            else
                NDIlib_recv_free_audio_v3(recv, &audio);
            p->input_dropped++;
            continue;
        }
        // The payload lies inside the captured frame, straight after the packet header, so it is
        // valid only until the frame is freed.
        uint8_t *payload = reinterpret_cast<uint8_t *>(const_cast<NDIlib_compressed_packet_t *>(cp)) + sizeof *cp;
        const int len = int(cp->data_size);
        const bool key = cp->flags & NDIlib_compressed_packet_flags_keyframe;
        es_data_packet h{};
        if (got == NDIlib_frame_type_video) {
            const int codec = codec_of_fourcc(video.FourCC);
            // A zero denominator gives rate 0 instead of a division by zero; 30000/1001 gives
            // about 29.97.
            const float rate = video.frame_rate_D ? float(video.frame_rate_N) / float(video.frame_rate_D) : 0.f;
            // The library owns the frame's memory, so each way out of this branch has to call this
            // exactly once.
            auto drop = [&] { NDIlib_recv_free_video_v2(recv, &video); };
            if (codec != p->video_codec || video.xres != p->width || video.yres != p->height ||
                std::fabs(rate - p->frame_rate) > 0.1f) {
                drop();
                error = true;
                continue;
            }
            if (p->video_index == -1) {
                drop();
                continue;
            }
            // Only between playing and refused: a close or restart that
            // runs keeps its state.
            if (p->workmode == 1 && another_size_plays(p)) {
                // compare_exchange_strong writes the state it found into this variable when it
                // fails, so a fresh one is used for each attempt.
                int playing = PS_PLAYING;
                p->status.compare_exchange_strong(playing, PS_SIZE_REFUSED);
                drop();
                continue;
            }
            // Reaching this point means no other size is in the way, so a refused player goes back
            // to playing. Any other state stays as it is.
            int refused = PS_SIZE_REFUSED;
            p->status.compare_exchange_strong(refused, PS_PLAYING);
            if (p->video_count == -1 && !key) {
                drop();
                continue;
            }
            p->video_count++;
            empty = 0;
            if (codec == ES_TYPE_H265_KEY_INLINE) {
                h.type = key ? ES_TYPE_H265_KEY_INLINE : ES_TYPE_H265;
            } else {
                h.type = key ? ES_TYPE_H264_KEY_INLINE : ES_TYPE_H264;
                if (!key && b_logged < 5 && h264_is_b_slice(payload, len)) {
                    ++b_logged;
                    LOGD("maybe B frame!\n");
                }
                // The frame has already been counted. Dropping it leaves a gap in the sequence,
                // and with rebuilt times the frames after it keep their own places: frame 11 has
                // the same time whether or not frame 10 was dropped.
                const int check = h264_check(payload, len, key);
                if (check) {
                    LOGW("drop invalid h264 packet: frame=%d size=%d key=%d check=%d\n", p->video_count.load(), len,
                         int(key), check);
                    drop();
                    continue;
                }
            }
            // NDI timecodes count 100 ns units, so 10000000 of them become 1000000 us.
            const int64_t ts = video.timecode / 10;
            fetch_probe(p, probe, ts);
            h.seq = p->video_count;
            h.width = p->width;
            h.height = p->height;
            h.framerate = int(p->frame_rate);
            h.fps_f = p->frame_rate;
            h.pts = p->pts_rebuild && p->fps_num > 0 ? int64_t(h.seq) * p->fps_den * 1000000 / p->fps_num : ts;
            h.data[0] = payload;
            h.len[0] = len;
            p->fetched_video_pts = h.pts;
            fetch_distribute(p, &h, true, true);
            // Comes after the distribution, since the payload handed to it is part of the frame
            // freed here.
            drop();
        } else {
            auto drop = [&] { NDIlib_recv_free_audio_v3(recv, &audio); };
            // Sound alone keeps the input alive too, so a source without a picture is not taken
            // for lost.
            empty = 0;
            // Tested before the format, so on this product a change of the sound does not end the
            // thread.
            if (product_id_is_controller()) {
                drop();
                continue;
            }
            const int codec = audio.FourCC == NDIlib_FourCC_audio_type_AAC ? ES_TYPE_AAC : 9999;
            if (codec != p->audio_codec || audio.sample_rate != p->sample_rate || audio.no_channels != p->channels) {
                drop();
                error = true;
                continue;
            }
            // When the player has a picture, sound waits for the first key frame so that both
            // start together. A player without one plays its sound at once.
            if (p->audio_index == -1 || (p->video_index >= 0 && p->video_count == -1)) {
                drop();
                continue;
            }
            p->audio_count++;
            // The length test also protects the look at the first byte below.
            if (probe.left > 0 || len <= 0) {
                drop();
                continue;
            }
            uint8_t *data = payload;
            int alen = len;
            if (data[0] != 0xFF) {
                if (alen + 7 > kSourceAudioPacketMax) {
                    drop();
                    continue;
                }
                // The NDI format record has no AAC profile, so a fixed value goes in where the SRT
                // path passes the one it learned.
                adts_header(adts.data(), 1, alen + 7, p->sample_rate, p->channels);
                memcpy(adts.data() + 7, data, size_t(alen));
                data = adts.data();
                alen += 7;
            }
            h.type = ES_TYPE_AAC;
            h.seq = p->audio_count;
            h.audio_channels = p->channels;
            h.sample_rate = p->sample_rate;
            h.pts = audio.timecode / 10;
            h.data[0] = data;
            h.len[0] = alen;
            p->fetched_audio_pts = h.pts;
            fetch_distribute(p, &h, false, true);
            drop();
        }
        // Dropped frames leave the loop earlier, so only distributed payload counts, without the
        // ADTS header added here.
        bw_bytes += len;
        const int64_t now = source_now_us();
        if (now - bw_start > 1000000) {
            p->bandwidth = int(bw_bytes * 8 / ((now - bw_start) / 1000));
            bw_bytes = 0;
            bw_start = now;
        }
    }
    p->bandwidth = 0;
    LOGD("ndi_fetching_thr End\n");
    if (failed && p->status != PS_CLOSING && p->status != PS_RESTARTING)
        p->status = PS_INPUT_LOST;
}

// The NDI open from the media information on; `restart` plays every
// audio codec the source names.
int ndi_start(mediaplayer_ctx *p, bool restart) {
    PlayerNdiFormat f{};
    // The record starts zeroed. A codec that stays 0 sets no stream index below, and its format
    // name is empty.
    player_hooks().ndi_pull_get_media_info(&f, p->player_id);
    p->video_codec = f.video_codec;
    p->audio_codec = f.audio_codec;
    p->width = f.width;
    p->height = f.height;
    p->sample_rate = f.sample_rate;
    p->channels = f.channels;
    p->frame_rate = f.frame_rate;
    p->fps_num = f.frame_rate_num;
    p->fps_den = f.frame_rate_den;
    snprintf(p->video_format, sizeof p->video_format, "%s",
             f.video_codec == ES_TYPE_H264_KEY_INLINE   ? "H264"
             : f.video_codec == ES_TYPE_H265_KEY_INLINE ? "H265"
             : f.video_codec == 0                       ? ""
                                                        : "UNKNOWN");
    snprintf(p->audio_format, sizeof p->audio_format, "%s",
             f.audio_codec == ES_TYPE_AAC ? "AAC" : f.audio_codec == 0 ? "" : "UNKNOWN");
    if (f.video_codec != 0 && f.video_codec != 9999) {
        p->video_index = 0;
        LOGD("video_codec %d, width %d, height %d ,fps.num %d, fps.den %d\n", f.video_codec, f.width, f.height,
             f.frame_rate_num, f.frame_rate_den);
    }
    if (f.audio_codec != 0 && f.audio_codec != 9999) {
        // A first open refuses, for example, 4 channels or 192000 Hz: it logs the error and does
        // not select the sound, while the picture is still opened.
        if (!restart && (f.channels > 2 || f.sample_rate > 96000)) {
            LOGE("Audio codec info not support!codec_id = %d,channels = %d,sample_rate = %d.\n", f.audio_codec,
                 f.channels, f.sample_rate);
        } else {
            p->audio_index = 1;
            LOGD("audio_codec %d, sample_rate %d, channel %d\n", f.audio_codec, f.sample_rate, f.channels);
        }
    }
    // Comes after the codec checks because it has to override the index they may have set.
    if (product_id_is_controller() || p->workmode == 1)
        p->audio_index = -1;
    return player_open_outputs(p);
}

int media_ndi_open(mediaplayer_ctx *p, const PlayerOpen &) {
    // The receiver has to exist before the formats can be asked for; MediaPlayer_ndi_Open opens it
    // just before the player.
    if (!player_hooks().ndi_pull_get_recv(p->player_id)) {
        p->status = PS_OPEN_FAILED;
        return -1;
    }
    int r = ndi_start(p, false);
    if (r == 0)
        LOGD("mediaplayer ndi open done.\n");
    return r;
}

int media_restart_part_ndi_start(mediaplayer_ctx *p) {
    int r = ndi_start(p, true);
    if (r == 0)
        LOGD("mediaplayer restart ndi part2 Done!\n");
    return r;
}

bool valid_source_player(int id) { return id >= 0 && id <= 3; }

} // namespace

void srt_input_release(mediaplayer_ctx *p) {
    // Switched off before the ring goes, and srt_input_put tests both under the mutex, so a late
    // packet gets -1 instead of a freed ring. The fetch thread reads the ring without this mutex,
    // so it must have ended before this call.
    p->srt_input_on = 0;
    std::lock_guard<std::mutex> lk(p->srt_mu);
    ringbuf_free(p->srt_ring);
    p->srt_ring = nullptr;
}

int srt_input_put(mediaplayer_ctx *p, const es_data_packet *pkt) {
    // The limit leaves room for the header, so that header and payload together fit the reader's
    // buffer. An empty payload is allowed and needs no pointer.
    if (pkt->len[0] < 0 || pkt->len[0] > kPacketMax - kSourceHeader || (pkt->len[0] > 0 && !pkt->data[0])) {
        p->input_dropped++;
        return -1;
    }
    std::lock_guard<std::mutex> lk(p->srt_mu);
    // A player whose input is not on refuses the packet without counting it as dropped.
    if (!p->srt_ring || !p->srt_input_on)
        return -1;
    // Both parts go in as one record, in the order SrtRecord::read takes them apart; an empty
    // payload is written as the header alone.
    const void *chunks[2] = {pkt, pkt->data[0]};
    const uint32_t lens[2] = {uint32_t(kSourceHeader), uint32_t(pkt->len[0])};
    return ringbuf_write_chunks(p->srt_ring, chunks, lens, pkt->len[0] > 0 ? 2 : 1) > 0 ? 0 : -1;
}

int MediaPlayer_srt_Open(int player_id) {
    if (!valid_source_player(player_id))
        return -1;
    // Whatever the player had open is closed first, and a failed close stops the open with its
    // code.
    const int r = player_close_first(player_id);
    return r < 0 ? r : player_open(MEDIA_TYPE_SRT, player_id, PlayerOpen{}, nullptr);
}

int MediaPlayer_ndi_Open(const char *name, int recv_option, int player_id) {
    if (!valid_source_player(player_id) || !name || strlen(name) < 1 || strlen(name) > 1023)
        return -1;
    printf("MediaPlayer_ndi_Open start!");
    int r = player_close_first(player_id);
    if (r < 0)
        return r;
    // Opened after the old source is closed, since that close also closes the slot's receiver, and
    // before player_open, which needs the receiver. A failure here does not stop the player's
    // open, so the reconnect pass has a player to recover.
    const int recv = player_hooks().ndi_pull_open(name, recv_option, player_id);
    if (recv < 0)
        LOGE("NDI source pending recovery, player %d,ret = %d\n", player_id, recv);
    int opened = 0;
    r = player_open(MEDIA_TYPE_NDI, player_id, PlayerOpen{}, &opened);
    // player_open can return 0 and still leave a failure in opened, which then becomes the result.
    if (r == 0)
        r = opened;
    if (r < 0)
        LOGE("media_open player_id %d FAILED!ret = %d\n", player_id, r);
    printf("MediaPlayer_ndi_Open Done!");
    // A receiver failure takes precedence over the result of the player's open, so the caller
    // learns the first cause.
    return recv < 0 ? recv : r;
}

// ---- the sources ------------------------------------------------------------

const PlayerSource ndi_source = [] {
    PlayerSource s;
    s.type = MEDIA_TYPE_NDI;
    s.name = "ndi";
    s.open = media_ndi_open;
    s.restart_start = media_restart_part_ndi_start;
    // A player refused for its picture size is left alone: its receiver
    // goes on, and the fetch thread plays it again once the size fits.
    s.restarts = [](const mediaplayer_ctx &p) { return p.status != PS_SIZE_REFUSED; };
    // Runs between the two halves of a restart, because the second half asks this receiver for its
    // formats.
    s.reconnect = [](mediaplayer_ctx *p) { return player_hooks().ndi_pull_reconnect(p->player_id); };
    s.fetch = fetching_ndi_thr;
    // The receiver goes last, once the player is released: the fetch thread uses its handle until
    // it ends.
    s.closed = [](mediaplayer_ctx *p) { player_hooks().ndi_pull_close(p->player_id); };
    return s;
}();

// There is no reconnect step, as the second half of a restart learns the formats again from the
// ring.
const PlayerSource srt_source = [] {
    PlayerSource s;
    s.type = MEDIA_TYPE_SRT;
    s.name = "srt";
    s.open = media_srt_open;
    s.restart_start = media_restart_part_srt_start;
    // Nothing to restart before the receiver has handed over a packet.
    s.restarts = [](const mediaplayer_ctx &p) { return p.srt_data_received.load() != 0; };
    s.fetch = fetching_srt_thr;
    return s;
}();
