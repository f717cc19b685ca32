// The frame distributor: one thread takes every encoded picture and audio
// frame from the encoder channels, stamps and types it, and hands it to the
// consumers of es_distribution_ctx in slot order. It sleeps in poll() on the
// encoders' descriptors, so a packet is handed on as soon as it is queued.
#include "media_internal.h"

#include "framework.h"
#include "global_params.h"
#include "log.h"
#include "supervisor.h"
#include "utils.h"
#include "vmp.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

es_distribution_ctx_t es_distribution_ctx;

namespace {

std::atomic<bool> g_distribution_run{false};
std::atomic<bool> g_pump_run{false};

std::mutex g_stats_mutex;
EsDistributionStats g_stats{};

// Rung by es_distribution_stop so the loop leaves its poll at once. Made
// once and kept for the life of the process, like the encoders' descriptors:
// a stop that comes before the loop polls leaves it readable, and a loop of
// a later start only sees one spurious wake from it.
int stop_fd() {
    static int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd;
}

void drain_fd(int fd) {
    uint64_t v;
    while (fd >= 0 && read(fd, &v, sizeof v) > 0) {
    }
}

// How often the loop logs its rates.
constexpr uint64_t kLogIntervalMs = 5000;

int64_t wall_us() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
}

struct ChannelState {
    int64_t last_keyreq_ms = -1000000;
    // A request that came inside the interval: it waits here until the
    // interval has passed, and one key frame then serves every request that
    // came meanwhile (a consumer has already cleared its own flag and will
    // not ask again).
    bool keyreq_pending = false;
    int32_t seq = 0;
    // Per-second window of the measured rates.
    uint64_t win_packets = 0;
    uint64_t win_bytes = 0;
};

struct LoopState {
    Framework *fw = nullptr;
    ChannelState ch[3];
    VencSettings venc[2];
    std::vector<uint8_t> payload[2];
    std::vector<uint8_t> params[2];
    // What the outputs were last told runs.
    MediaCodecs codecs;
    int audio_codec = 0;
    int audio_rate = 48000;
    int audio_channels = 2;
    int64_t wall_minus_platform = 0; // maps platform capture time to the wall clock
    uint64_t window_start_ms = 0;
    uint64_t last_log_ms = 0;
    uint64_t video_latency = 0;
    uint64_t audio_latency = 0;
};

int video_type(int codec, bool key, bool has_params) {
    if (codec == VMP_VCODEC_MJPEG)
        return ES_TYPE_MJPEG;
    if (codec == VMP_VCODEC_H265)
        return key && has_params ? ES_TYPE_H265_KEY : ES_TYPE_H265;
    return key && has_params ? ES_TYPE_H264_KEY : ES_TYPE_H264;
}

int audio_type(int codec) {
    return codec == VMP_ACODEC_MP3 ? ES_TYPE_MP3 : codec == VMP_ACODEC_G711A ? ES_TYPE_G711A : ES_TYPE_AAC;
}

// A consumer that throws on every packet would flood the log: one line a
// second per slot is enough to find it (the count is in the statistics).
uint64_t g_exception_logged_ms[ES_SLOT_COUNT];
bool exception_log_due(int slot) {
    uint64_t now = get_mono_ms();
    if (g_exception_logged_ms[slot] && now - g_exception_logged_ms[slot] < 1000)
        return false;
    g_exception_logged_ms[slot] = now;
    return true;
}

// Calls every filled slot with the packet; returns true when one of them
// asked for a key frame.
bool deliver(es_data_packet &pkt, bool video) {
    es_data_feed feeds[ES_SLOT_COUNT];
    int32_t ids[ES_SLOT_COUNT];
    {
        std::lock_guard<std::mutex> lk(es_distribution_ctx.lock);
        memcpy(feeds, es_distribution_ctx.feed, sizeof(feeds));
        memcpy(ids, es_distribution_ctx.slot_id, sizeof(ids));
    }
    // A very high NDI bit rate leaves no room for the other outputs: the
    // main stream then goes to the NDI sender alone.
    bool ndi_exclusive = video && pkt.chn == 0 && es_distribution_ctx.ndi_on.load() &&
                         es_distribution_ctx.ndi_bitrate.load() > ES_NDI_EXCLUSIVE_BITRATE;
    bool want_key = false;
    uint64_t skipped = 0, exceptions = 0;
    for (int i = 0; i < ES_SLOT_COUNT; ++i) {
        if (!feeds[i])
            continue;
        if (ndi_exclusive && ids[i] != 1) {
            ++skipped;
            continue;
        }
        // Each consumer gets its own copy of the record, so one that
        // scribbles on it cannot spoil the next one's packet.
        es_data_packet lent = pkt;
        try {
            if (feeds[i](&lent) == ES_REQUEST_KEYFRAME)
                want_key = true;
        } catch (const std::exception &e) {
            ++exceptions;
            if (exception_log_due(i))
                LOGE("exception catched : %s\n", e.what());
        } catch (...) {
            ++exceptions;
            if (exception_log_due(i))
                LOGE("exception catched : slot %d\n", i + 1);
        }
    }
    if (skipped || exceptions) {
        std::lock_guard<std::mutex> lk(g_stats_mutex);
        g_stats.skipped_ndi_exclusive += skipped;
        g_stats.consumer_exceptions += exceptions;
    }
    return want_key;
}

void account(LoopState &st, int idx, const es_data_packet &pkt, bool key) {
    int bytes = pkt.len[0] + pkt.len[2];
    st.ch[idx].win_packets++;
    st.ch[idx].win_bytes += bytes;
    std::lock_guard<std::mutex> lk(g_stats_mutex);
    g_stats.packets[idx]++;
    g_stats.bytes[idx] += bytes;
    if (key)
        g_stats.key_frames[idx]++;
}

int keyframe_interval_ms() {
    std::lock_guard<std::mutex> lk(es_distribution_ctx.lock);
    return es_distribution_ctx.keyframe_interval_ms;
}

void send_key_frame_request(LoopState &st, int chn, int64_t now) {
    st.ch[chn].last_keyreq_ms = now;
    st.ch[chn].keyreq_pending = false;
    soc_venc_request_idr(chn);
    std::lock_guard<std::mutex> lk(g_stats_mutex);
    g_stats.keyframe_requests_sent[chn]++;
}

void request_key_frame(LoopState &st, int chn) {
    int64_t now = static_cast<int64_t>(get_mono_ms());
    if (now - st.ch[chn].last_keyreq_ms < keyframe_interval_ms()) {
        st.ch[chn].keyreq_pending = true;
        std::lock_guard<std::mutex> lk(g_stats_mutex);
        g_stats.keyframe_requests_held[chn]++;
        return;
    }
    send_key_frame_request(st, chn, now);
}

// Sends the held requests whose interval has passed; returns how many
// milliseconds until the next one is due (-1 when none is held).
int send_due_key_frame_requests(LoopState &st) {
    int next = -1;
    int interval = -1;
    for (int chn = 0; chn < 2; ++chn) {
        if (!st.ch[chn].keyreq_pending)
            continue;
        if (interval < 0)
            interval = keyframe_interval_ms();
        int64_t now = static_cast<int64_t>(get_mono_ms());
        int64_t left = st.ch[chn].last_keyreq_ms + interval - now;
        if (left <= 0) {
            send_key_frame_request(st, chn, now);
            continue;
        }
        if (next < 0 || left < next)
            next = static_cast<int>(left);
    }
    return next;
}

int64_t stamp(const LoopState &st, int64_t capture_us, int mode) {
    return mode == 1 ? capture_us + st.wall_minus_platform : capture_us;
}

bool pump_video(LoopState &st, int chn, int mode, int frac) {
    VmpStream s{};
    // The picture is copied out under the channel's lock and the platform's
    // buffer given back at once: a settings change may re-create the
    // encoder while the consumers still read the copy.
    {
        std::lock_guard<std::mutex> lk(venc_channel_lock(chn));
        if (vmp_venc_get_stream(chn, &s, 0) != 0)
            return false;
        st.payload[chn].assign(s.data, s.data + s.len);
        if (s.param_sets && s.param_len > 0)
            st.params[chn].assign(s.param_sets, s.param_sets + s.param_len);
        else
            st.params[chn].clear();
        vmp_venc_release_stream(chn, &s);
    }
    // The settings can change under a running loop (an encoder re-created
    // with a new size): read them for every picture.
    venc_running_settings(chn, &st.venc[chn]);
    // The outputs learn of a new codec before its first packet reaches
    // them: the encoder may have been re-created in place.
    if (s.codec != st.codecs.video[chn]) {
        st.codecs.video[chn] = s.codec;
        media_codecs_changed(*st.fw, st.codecs);
    }
    const VencSettings &v = st.venc[chn];
    es_data_packet pkt{};
    pkt.chn = chn;
    bool has_params = !st.params[chn].empty();
    pkt.type = video_type(s.codec, s.is_key, has_params);
    pkt.width = v.width;
    pkt.height = v.height;
    pkt.framerate = v.fps;
    pkt.pts = stamp(st, s.pts_us, mode);
    pkt.abs_time = s.pts_us + st.wall_minus_platform;
    pkt.data[0] = st.payload[chn].data();
    pkt.len[0] = static_cast<int32_t>(st.payload[chn].size());
    if (has_params && s.is_key) {
        pkt.data[2] = st.params[chn].data();
        pkt.len[2] = static_cast<int32_t>(st.params[chn].size());
    }
    pkt.seq = static_cast<int32_t>(s.seq);
    pkt.rotation = v.rotate;
    pkt.frac_fps = frac;
    int64_t lat = vmp_sys_time_us() - s.pts_us;
    if (chn == 0 && lat >= 0)
        st.video_latency = static_cast<uint64_t>(lat);
    // A key frame that reaches every consumer after a request was held
    // serves that request: nobody waits for another one.
    if (s.is_key && has_params)
        st.ch[chn].keyreq_pending = false;
    bool want_key = deliver(pkt, true);
    account(st, chn, pkt, s.is_key || s.codec == VMP_VCODEC_MJPEG);
    if (chn == 0)
        supervisor_video_alive();
    if (want_key && s.codec != VMP_VCODEC_MJPEG)
        request_key_frame(st, chn);
    return true;
}

// Audio encoder channel `aenc` (the second one exists on the rugged
// edition only, fed by the audio pump); its packets carry that channel.
bool pump_audio(LoopState &st, int mode, int aenc) {
    VmpStream s{};
    if (vmp_aenc_get_stream(aenc, &s, 0) != 0)
        return false;
    // With the audio switched off the encoder keeps running (a restart is
    // not worth it) but nothing goes out.
    if (st.fw->get_audio_switch() == 0) {
        vmp_aenc_release_stream(aenc, &s);
        return true;
    }
    if (st.codecs.audio != st.audio_codec) {
        st.codecs.audio = st.audio_codec;
        st.codecs.audio_rate = st.audio_rate;
        media_codecs_changed(*st.fw, st.codecs);
    }
    es_data_packet pkt{};
    pkt.chn = aenc;
    pkt.type = audio_type(st.audio_codec);
    pkt.pts = stamp(st, s.pts_us, mode);
    pkt.abs_time = s.pts_us + st.wall_minus_platform;
    pkt.audio_channels = st.audio_channels;
    pkt.sample_rate = st.audio_rate;
    pkt.data[0] = s.data;
    pkt.len[0] = s.len;
    pkt.seq = static_cast<int32_t>(s.seq);
    pkt.aac_profile = pkt.type == ES_TYPE_AAC ? 2 : 0;
    int64_t lat = vmp_sys_time_us() - s.pts_us;
    if (lat >= 0)
        st.audio_latency = static_cast<uint64_t>(lat);
    deliver(pkt, false);
    account(st, 2, pkt, false);
    vmp_aenc_release_stream(aenc, &s);
    return true;
}

void close_window(LoopState &st, uint64_t now) {
    double secs = (now - st.window_start_ms) / 1000.0;
    if (secs <= 0)
        return;
    EsDistributionStats copy;
    {
        std::lock_guard<std::mutex> lk(g_stats_mutex);
        for (int i = 0; i < 3; ++i) {
            g_stats.fps[i] = st.ch[i].win_packets / secs;
            g_stats.kbps[i] = st.ch[i].win_bytes * 8.0 / 1000.0 / secs;
            st.ch[i].win_packets = st.ch[i].win_bytes = 0;
        }
        for (int c = 0; c < 2; ++c) {
            uint64_t enc = 0, drop = 0;
            if (vmp_venc_counters(c, &enc, &drop) == 0)
                g_stats.encoder_dropped[c] = drop;
        }
        copy = g_stats;
    }
    st.window_start_ms = now;
    es_distribution_publish(copy, st.video_latency, st.audio_latency);
    if (now - st.last_log_ms >= kLogIntervalMs) {
        st.last_log_ms = now;
        LOGD("es distribution: main %.1f fps %.0f kbit/s, sub %.1f fps %.0f kbit/s, audio %.1f fps %.0f kbit/s, "
             "dropped %llu/%llu\n",
             copy.fps[0], copy.kbps[0], copy.fps[1], copy.kbps[1], copy.fps[2], copy.kbps[2],
             (unsigned long long)copy.encoder_dropped[0], (unsigned long long)copy.encoder_dropped[1]);
    }
}

} // namespace

void es_distribution_clear() {
    // The loops run from here until es_distribution_stop: arming them before
    // their threads exist means a stop that comes early is never lost.
    g_distribution_run = true;
    g_pump_run = true;
    std::lock_guard<std::mutex> lk(es_distribution_ctx.lock);
    for (int i = 0; i < ES_SLOT_COUNT; ++i) {
        es_distribution_ctx.feed[i] = nullptr;
        es_distribution_ctx.slot_id[i] = 0;
    }
    es_distribution_ctx.keyframe_interval_ms = 0;
    es_distribution_ctx.timestamp_mode = 0;
    es_distribution_ctx.frac_fps = 0;
    es_distribution_ctx.ndi_on = 0;
    es_distribution_ctx.ndi_bitrate = 0;
    es_distribution_ctx.audio_on = 0;
    es_distribution_ctx.second_audio = 0;
}

int es_distribution_set_slot(int idx, es_data_feed feed) {
    if (idx < 0 || idx >= ES_SLOT_COUNT)
        return -1;
    std::lock_guard<std::mutex> lk(es_distribution_ctx.lock);
    es_distribution_ctx.feed[idx] = feed;
    es_distribution_ctx.slot_id[idx] = feed ? idx + 1 : 0;
    return 0;
}

void es_distribution_get_stats(EsDistributionStats *out) {
    if (!out)
        return;
    std::lock_guard<std::mutex> lk(g_stats_mutex);
    *out = g_stats;
}

void es_distribution_publish(const EsDistributionStats &st, uint64_t video_latency, uint64_t audio_latency) {
    GlobalParams gp;
    global_params_image_init(&gp);
    gp.av_timing.video_latency = video_latency;
    gp.av_timing.audio_latency = audio_latency;
    gp.av_timing.video_fps = static_cast<float>(st.fps[0]);
    gp.av_timing.audio_fps = static_cast<float>(st.fps[2]);
    global_params_set(&gp, GP_AV_TIMING);
}

void es_data_distribution_loop(Framework *fw) {
    if (!fw)
        return;
    {
        std::lock_guard<std::mutex> lk(g_stats_mutex);
        g_stats = EsDistributionStats{};
    }
    LoopState st;
    st.fw = fw;
    audio_running_settings(&st.audio_codec, &st.audio_rate, &st.audio_channels);
    st.wall_minus_platform = wall_us() - vmp_sys_time_us();
    st.window_start_ms = st.last_log_ms = get_mono_ms();
    const bool second_audio = fw->get_product_id() == 5;
    // What the loop sleeps on: a stop, and every encoder channel it drains.
    std::vector<pollfd> fds;
    for (int fd : {stop_fd(), vmp_venc_get_fd(0), vmp_venc_get_fd(1), vmp_aenc_get_fd(AENC_CHN),
                   second_audio ? vmp_aenc_get_fd(AENC_CHN_SECOND) : -1})
        if (fd >= 0)
            fds.push_back(pollfd{fd, POLLIN, 0});
    LOGD("es_data_distribution_loop start\n");
    // A channel may still hold packets after a round (and before the first
    // one, queued before its descriptor was asked for).
    bool more = true;
    int key_due_ms = -1; // until a held key-frame request is due
    while (g_distribution_run.load()) {
        if (!more) {
            // Until the statistics window closes or a held key-frame request
            // is due, or only briefly when an encoder gave no descriptor and
            // has to be looked at again.
            uint64_t now = get_mono_ms();
            uint64_t due = st.window_start_ms + 1000;
            int wait_ms = fds.size() < 2 ? 2 : due > now ? static_cast<int>(due - now) : 0;
            if (key_due_ms >= 0 && key_due_ms < wait_ms)
                wait_ms = key_due_ms;
            if (poll(fds.data(), fds.size(), wait_ms) < 0 && errno != EINTR)
                sleep_ms(2); // cannot happen with valid descriptors; never spin
        }
        // Re-arm before draining: a packet queued from here on rings again,
        // one queued before is taken below.
        for (const pollfd &p : fds)
            drain_fd(p.fd);
        more = false;
        int mode, frac;
        {
            std::lock_guard<std::mutex> lk(es_distribution_ctx.lock);
            mode = es_distribution_ctx.timestamp_mode;
            frac = es_distribution_ctx.frac_fps;
        }
        key_due_ms = -1;
        try {
            bool venc = fw->venc_created.load() != 0;
            // Drain each channel in turn so a busy main stream cannot
            // starve the audio; a bounded count per round keeps it fair.
            // A channel that used its whole count may hold more: the next
            // round then starts without waiting.
            auto drain = [&](int limit, auto &&pump) {
                int n = 0;
                while (n < limit && pump())
                    ++n;
                more |= n == limit;
            };
            if (venc) {
                drain(4, [&] { return pump_video(st, 0, mode, frac); });
                drain(4, [&] { return pump_video(st, 1, mode, frac); });
                key_due_ms = send_due_key_frame_requests(st);
            }
            if (fw->aenc_created.load()) {
                drain(8, [&] { return pump_audio(st, mode, AENC_CHN); });
                if (second_audio)
                    drain(8, [&] { return pump_audio(st, mode, AENC_CHN_SECOND); });
            }
        } catch (const std::exception &e) {
            LOGE("exception catched : %s\n", e.what());
        }
        uint64_t now = get_mono_ms();
        if (now - st.window_start_ms >= 1000)
            close_window(st, now);
    }
    LOGD("es_data_distribution_loop exit\n");
}

void ai_aenc_pump_loop(Framework *fw) {
    if (!fw)
        return;
    int dev = audio_input_dev();
    if (dev < 0)
        return;
    while (g_pump_run.load()) {
        VmpAudioFrame f{};
        if (vmp_ai_get_frame(dev, &f, 20) != 0)
            continue;
        vmp_aenc_send_frame(AENC_CHN, &f);
        // The second encoder carries the same sound, silenced while the
        // audio is off; with the second channel off only its right half
        // (the second channel) is silenced.
        bool on = es_distribution_ctx.audio_on.load() != 0;
        bool second = es_distribution_ctx.second_audio.load() != 0;
        if (!on || !second) {
            std::vector<int16_t> copy(f.data, f.data + f.len / 2);
            if (!on) {
                std::fill(copy.begin(), copy.end(), 0);
            } else if (f.channels == 2) {
                for (size_t i = 1; i < copy.size(); i += 2)
                    copy[i] = 0;
            }
            VmpAudioFrame g = f;
            g.data = copy.data();
            vmp_aenc_send_frame(AENC_CHN_SECOND, &g);
        } else {
            vmp_aenc_send_frame(AENC_CHN_SECOND, &f);
        }
        vmp_ai_release_frame(dev, &f);
    }
}

int es_distribution_stop(Framework &) {
    g_distribution_run = false;
    g_pump_run = false;
    const uint64_t one = 1;
    if (stop_fd() >= 0 && write(stop_fd(), &one, sizeof one) < 0)
        LOGW("es distribution: cannot wake the loop, it stops within a second\n");
    return 0;
}

bool es_distribution_deliver(es_data_packet &pkt, bool video) { return deliver(pkt, video); }
