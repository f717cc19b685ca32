// The NDI sender: one source carrying the main stream as its full video,
// the sub stream (below 1280 wide) as its low video, and the audio.
//
// The distributor's consumer copies each frame as one record into one of
// three rings; two threads drain them into the runtime. Nothing is decoded
// or re-encoded: the runtime takes the compressed frames as they are.
#include "live.h"

#include "framework.h"
#include "global_params.h"
#include "live_test.h"
#include "log.h"
#include "ringbuf.h"

#include "../media/media.h"
#include "../ptz/ptz.h"
#include "../system/queries/queries.h"

#include "ndi_lib.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

namespace {

constexpr uint32_t kAudioRingSize = 884736;
constexpr uint32_t kHighRingSize = 8294400;
constexpr uint32_t kLowRingSize = 921600;
constexpr size_t kMetadataTextSize = 1024;
constexpr int kDefaultFps = 60;
constexpr int kDefaultSampleRate = 48000;
constexpr int kAacSamples = 1024;
constexpr uint32_t kFourccPcmMark = NDI_LIB_FOURCC('S', '1', '6', 'p');

// Per-frame metadata of every compressed video frame.
const char kFrameMetadata[] = "<Talvenor/>";

const char kProductMetadata[] = "<ndi_product long_name=\"NDILib Live Stream .\"  short_name=\"NDILib Send\"  "
                                "manufacturer=\"Talvenor Electronics Ltd.\"  version=\"1.000.000\"  "
                                "session=\"default\"  model_name=\"S1\"  serial=\"ABCDEFG\" />";

// Ring records: the descriptors the runtime takes, the compressed header,
// then the bytes. The reader points the descriptors into its own buffer,
// so a record does not depend on where it lies.
constexpr size_t kVideoHeadSize = sizeof(NDIlib_video_frame_v2_t) + sizeof(NDIlib_compressed_packet_t);
constexpr size_t kAacHeadSize = sizeof(NDIlib_audio_frame_v3_t) + sizeof(NDIlib_compressed_packet_t);
constexpr size_t kPcmHeadSize = sizeof(NDIlib_audio_frame_v3_t) + sizeof(NDIlib_audio_frame_interleaved_16s_t);
constexpr size_t kAscSize = 2;

// One ring with its reader's buffer, the restart-sync state and (video)
// the key-frame request state.
struct NdiRing {
    std::atomic<RingBuf *> ring{nullptr};
    std::unique_ptr<uint8_t[]> read_buf; // the sender thread's own
    uint32_t capacity = 0;
    // The first packet after an encoder start arms the flag with its own
    // time; the reader drops what was queued before it.
    std::atomic<int> sync_flag{0};
    std::atomic<int64_t> sync_ts{0};
    // 0 none, 1 the runtime wants a key frame, 2 passed to the encoder.
    std::atomic<int> key_state{0};
};

struct NdiSenderState {
    std::atomic<NDIlib_send_instance_t> sender{nullptr};
    std::atomic<int> running{0};
    std::atomic<int> audio_run{0};
    std::atomic<int> video_run{0};
    // Calls in flight that use the rings or the sender handle; destroy
    // waits them out after it has closed the door on new ones.
    std::atomic<int> users{0};
    std::atomic<bool> test_hold{false};
    std::atomic<int> test_hold_seen{0}; // bit 1 video thread, bit 2 audio thread
    std::atomic<int> test_feed_pause_ms{0};
    std::atomic<int> test_paused_feeds{0};
    NdiRing audio, high, low;
    std::thread audio_thr;
    std::thread video_thr;
    bool runtime_up = false;
    bool ptz_up = false;
    // Create and destroy from one thread at a time (the delayed start and
    // a settings change may meet).
    std::mutex control_mu;
    std::mutex ip_mu;
    std::string last_ip; // guarded by ip_mu
};

NdiSenderState g_ndi;

// One use of the rings or the sender handle for the life of a call. A use
// is taken only while the door it names is open, and the door is checked
// again once the use is counted: destroy closes the door first and then
// waits for the count to fall to zero, so a caller either sees the door
// closed or is waited for. The first check keeps a tight feeding loop from
// holding the count up while destroy waits.
class NdiUse {
  public:
    template <class T> explicit NdiUse(const std::atomic<T> &door) {
        if (!door.load())
            return;
        g_ndi.users.fetch_add(1);
        counted_ = true;
        open_ = door.load() != T{};
    }
    ~NdiUse() {
        if (counted_)
            g_ndi.users.fetch_sub(1);
    }
    NdiUse(const NdiUse &) = delete;
    NdiUse &operator=(const NdiUse &) = delete;
    bool open() const { return open_; }

  private:
    bool counted_ = false;
    bool open_ = false;
};

void wait_for_users() {
    while (g_ndi.users.load() > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void sleep_10ms() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

int64_t to_100ns(int64_t us) { return us * 10; }

bool format_capabilities(const std::string &ip, char *out, size_t size) {
    int n = snprintf(out, size,
                     "<ndi_capabilities web_control=\"http://%s/\" ntk_ptz=\"TRUE\" ntk_kvm=\"TRUE\" "
                     "ntk_pan_tilt=\"TRUE\" ntk_zoom=\"TRUE\" ntk_iris=\"TRUE\" ntk_white_balance=\"TRUE\" "
                     "ntk_exposure=\"TRUE\" ntk_exposure_v2=\"TRUE\" ntk_focus=\"TRUE\" ntk_autofocus=\"TRUE\" "
                     "ntk_preset_speed=\"TRUE\" ntk_exposure_v2=\"TRUE\" />",
                     ip.c_str());
    if (n < 0 || size_t(n) >= size) {
        LOGE("capabilities text for %.64s does not fit, not offered\n", ip.c_str());
        return false;
    }
    return true;
}

void add_capabilities(NDIlib_send_instance_t s, const std::string &ip) {
    char text[kMetadataTextSize];
    if (!format_capabilities(ip, text, sizeof text))
        return;
    NDIlib_metadata_frame_t meta{};
    meta.length = int(strlen(text) + 1);
    meta.timecode = NDIlib_send_timecode_synthesize;
    meta.p_data = text;
    NDIlib_send_add_connection_metadata(s, &meta);
}

// The runtime's configuration: the `ndi` object with the keys the sender
// and the finder share. The discovery servers count only while their use
// is switched on.
std::string runtime_config(const Json &ndi, const Json &setup) {
    Json cfg = Json::object();
    if (ndi.is_object()) {
        for (const char *key : {"machinename", "groups", "networks"}) {
            auto it = ndi.find(key);
            if (it != ndi.end())
                cfg[key] = *it;
        }
        auto mc = ndi.find("multicast");
        if (mc != ndi.end() && mc->is_object() && mc->contains("send"))
            cfg["multicast"] = {{"send", (*mc)["send"]}};
    }
    int discovery_enable = 0;
    auto si = setup.find("sysinfo");
    if (si != setup.end() && si->is_object()) {
        auto de = si->find("discovery_enable");
        if (de != si->end() && de->is_number_integer())
            discovery_enable = de->get<int>();
    }
    auto nw = cfg.find("networks");
    if (nw != cfg.end() && nw->is_object() && !discovery_enable && nw->contains("discovery"))
        (*nw)["discovery"] = "";
    Json doc = Json::object();
    doc["ndi"] = cfg;
    return doc.dump();
}

// ---- the sender threads ---------------------------------------------------

// The sync rule on a record's time: true when it may go out.
bool sync_pass(NdiRing &r, int64_t ts) {
    if (!r.sync_flag.load(std::memory_order_acquire))
        return true;
    if (ts != r.sync_ts.load(std::memory_order_relaxed))
        return false;
    r.sync_flag.store(0, std::memory_order_release);
    return true;
}

// One record of a video ring, if any: true when one was taken.
bool send_one_video(NDIlib_send_instance_t s, NdiRing &r) {
    RingBuf *ring = r.ring.load();
    int n = ringbuf_read(ring, r.read_buf.get(), r.capacity);
    if (n <= 0)
        return false;
    if (size_t(n) > kVideoHeadSize) {
        uint8_t *buf = r.read_buf.get();
        NDIlib_video_frame_v2_t frame;
        NDIlib_compressed_packet_t packet;
        memcpy(&frame, buf, sizeof frame);
        memcpy(&packet, buf + sizeof frame, sizeof packet);
        frame.p_data = buf + sizeof frame;
        frame.p_metadata = kFrameMetadata;
        bool key = (packet.flags & NDIlib_compressed_packet_flags_keyframe) != 0;
        if (key && r.key_state.load() > 0)
            r.key_state.store(0);
        if (sync_pass(r, packet.pts))
            NDIlib_send_send_video_v2(s, &frame);
    }
    return true;
}

void video_frame_send_thr() {
    while (g_ndi.video_run.load()) {
        NDIlib_send_instance_t s = g_ndi.sender.load();
        if (g_ndi.test_hold.load())
            g_ndi.test_hold_seen.fetch_or(1);
        if (!s || g_ndi.test_hold.load()) {
            sleep_10ms();
            continue;
        }
        bool took = false;
        for (NdiRing *r : {&g_ndi.high, &g_ndi.low}) {
            took |= send_one_video(s, *r);
            int idle = 0;
            if (NDIlib_send_is_keyframe_required(s))
                r->key_state.compare_exchange_strong(idle, 1);
        }
        // Records dropped by the sync rule count as work: a backlog of them
        // drains at once.
        if (!took)
            sleep_10ms();
    }
}

void audio_frame_send_thr() {
    NdiRing &r = g_ndi.audio;
    while (g_ndi.audio_run.load()) {
        NDIlib_send_instance_t s = g_ndi.sender.load();
        if (g_ndi.test_hold.load())
            g_ndi.test_hold_seen.fetch_or(2);
        if (!s || g_ndi.test_hold.load()) {
            sleep_10ms();
            continue;
        }
        int n = ringbuf_read_wait(r.ring.load(), r.read_buf.get(), r.capacity, 10);
        if (n <= int(sizeof(NDIlib_audio_frame_v3_t)))
            continue;
        uint8_t *buf = r.read_buf.get();
        NDIlib_audio_frame_v3_t frame;
        memcpy(&frame, buf, sizeof frame);
        if (frame.FourCC == NDIlib_FourCC_audio_type_AAC && size_t(n) >= kAacHeadSize) {
            NDIlib_compressed_packet_t packet;
            memcpy(&packet, buf + sizeof frame, sizeof packet);
            frame.p_data = buf + sizeof frame;
            frame.p_metadata = nullptr;
            if (sync_pass(r, packet.pts))
                NDIlib_send_send_audio_v3(s, &frame);
        } else if (frame.FourCC == kFourccPcmMark && size_t(n) >= kPcmHeadSize) {
            NDIlib_audio_frame_interleaved_16s_t pcm;
            memcpy(&pcm, buf + sizeof frame, sizeof pcm);
            // The PCM bytes follow the descriptors at an even offset.
            pcm.p_data = reinterpret_cast<int16_t *>(buf + kPcmHeadSize);
            if (sync_pass(r, pcm.timecode))
                NDIlib_util_send_send_audio_interleaved_16s(s, &pcm);
        }
    }
}

// ---- the feed ---------------------------------------------------------------

void arm_sync(NdiRing &r, int64_t ts) {
    r.sync_ts.store(ts, std::memory_order_relaxed);
    r.sync_flag.store(1, std::memory_order_release);
}

// Writes a record; a first packet of a sequence that did not fit must not
// leave the reader waiting for it.
void write_record(NdiRing &r, bool first, int64_t ts, const void *const *chunks, const uint32_t *lengths,
                  int count) {
    if (first)
        arm_sync(r, ts);
    if (ringbuf_write_chunks(r.ring.load(), chunks, lengths, count) <= 0 && first)
        r.sync_flag.store(0, std::memory_order_release);
}

bool is_hevc(int type) {
    return type == ES_TYPE_H265 || type == ES_TYPE_H265_KEY || type == ES_TYPE_H265_KEY_INLINE;
}

int feed_video(es_data_packet *pkt) {
    NdiRing &r = pkt->chn == 0 ? g_ndi.high : g_ndi.low;
    if (!r.ring.load())
        return 0;
    bool key = pkt->type == ES_TYPE_H264_KEY || pkt->type == ES_TYPE_H265_KEY ||
               pkt->type == ES_TYPE_H264_KEY_INLINE || pkt->type == ES_TYPE_H265_KEY_INLINE;
    bool ps_piece = (pkt->type == ES_TYPE_H264_KEY || pkt->type == ES_TYPE_H265_KEY) && pkt->data[2] &&
                    pkt->len[2] > 0;
    uint32_t ps_len = ps_piece ? uint32_t(pkt->len[2]) : 0;
    uint32_t payload_len = pkt->data[0] && pkt->len[0] > 0 ? uint32_t(pkt->len[0]) : 0;
    int64_t pts = to_100ns(pkt->pts);

    if (pkt->framerate <= 0)
        pkt->framerate = kDefaultFps;
    bool hevc = is_hevc(pkt->type);

    NDIlib_video_frame_v2_t frame{};
    bool swap = (pkt->rotation & ~2) == 1;
    frame.xres = swap ? pkt->height : pkt->width;
    frame.yres = swap ? pkt->width : pkt->height;
    if (pkt->chn == 0)
        frame.FourCC = hevc ? NDIlib_FourCC_video_type_HEVC : NDIlib_FourCC_video_type_H264;
    else
        frame.FourCC = hevc ? NDIlib_FourCC_video_type_hevc : NDIlib_FourCC_video_type_h264;
    frame.frame_rate_N = pkt->framerate * 1000;
    frame.frame_rate_D = pkt->frac_fps > 0 ? 1001 : 1000;
    frame.picture_aspect_ratio = frame.yres > 0 ? float(frame.xres) / float(frame.yres) : 0.0f;
    frame.frame_format_type = NDIlib_frame_format_type_progressive;
    frame.timecode = to_100ns(pkt->abs_time);
    frame.data_size_in_bytes = int(sizeof(NDIlib_compressed_packet_t) + ps_len + payload_len);
    frame.timestamp = 0;

    NDIlib_compressed_packet_t packet{};
    packet.version = sizeof(NDIlib_compressed_packet_t);
    packet.fourCC = hevc ? NDIlib_FourCC_video_type_HEVC : NDIlib_FourCC_video_type_H264;
    packet.pts = packet.dts = pts;
    packet.flags = key ? NDIlib_compressed_packet_flags_keyframe : 0;
    packet.data_size = ps_len + payload_len;
    packet.extra_data_size = 0;

    const void *chunks[4] = {&frame, &packet, pkt->data[2], pkt->data[0]};
    uint32_t lengths[4] = {sizeof frame, sizeof packet, ps_len, payload_len};
    if (!ps_piece) {
        chunks[2] = pkt->data[0];
        lengths[2] = payload_len;
    }
    write_record(r, pkt->seq == 0, pts, chunks, lengths, ps_piece ? 4 : 3);

    int wanted = 1;
    bool high = g_ndi.high.key_state.compare_exchange_strong(wanted, 2);
    wanted = 1;
    bool low = g_ndi.low.key_state.compare_exchange_strong(wanted, 2);
    return high || low ? ES_REQUEST_KEYFRAME : 0;
}

// MPEG-4 sampling-frequency index, -1 outside the table.
int aac_rate_index(int rate) {
    static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                 22050, 16000, 12000, 11025, 8000,  7350};
    for (int i = 0; i < int(sizeof kRates / sizeof kRates[0]); ++i)
        if (kRates[i] == rate)
            return i;
    return -1;
}

int feed_aac(es_data_packet *pkt) {
    NdiRing &r = g_ndi.audio;
    if (!r.ring.load())
        return -1;
    bool first = pkt->seq == 0;
    int64_t pts = to_100ns(pkt->pts);
    if (pkt->sample_rate <= 0)
        pkt->sample_rate = kDefaultSampleRate;
    if (!pkt->data[0] || pkt->len[0] < 2)
        return 0;
    uint32_t header = (pkt->data[0][1] & 1) ? 7 : 9;
    if (uint32_t(pkt->len[0]) < header)
        return 0; // not even its own header
    int index = aac_rate_index(pkt->sample_rate);
    if (index < 0) {
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            LOGW("AAC at %d Hz has no MPEG-4 rate index, not sent\n", pkt->sample_rate);
        return 0;
    }
    uint32_t payload_len = uint32_t(pkt->len[0]) - header;

    NDIlib_audio_frame_v3_t frame{};
    frame.sample_rate = pkt->sample_rate;
    frame.no_channels = pkt->audio_channels;
    frame.no_samples = kAacSamples;
    frame.timecode = to_100ns(pkt->abs_time);
    frame.FourCC = NDIlib_FourCC_audio_type_AAC;
    frame.data_size_in_bytes = int(sizeof(NDIlib_compressed_packet_t) + payload_len + kAscSize);

    NDIlib_compressed_packet_t packet{};
    packet.version = sizeof(NDIlib_compressed_packet_t);
    packet.fourCC = NDIlib_FourCC_audio_type_AAC;
    packet.pts = packet.dts = pts;
    packet.flags = NDIlib_compressed_packet_flags_keyframe;
    packet.data_size = payload_len;
    packet.extra_data_size = kAscSize;

    // AudioSpecificConfig: AAC LC, rate index, channel configuration.
    uint16_t asc = uint16_t((2u << 11) | (uint32_t(index) << 7) | ((uint32_t(pkt->audio_channels) & 0xf) << 3));
    uint8_t asc_bytes[kAscSize] = {uint8_t(asc >> 8), uint8_t(asc & 0xff)};

    const void *chunks[4] = {&frame, &packet, pkt->data[0] + header, asc_bytes};
    uint32_t lengths[4] = {sizeof frame, sizeof packet, payload_len, kAscSize};
    write_record(r, first, pts, chunks, lengths, 4);
    return 0;
}

int feed_pcm(es_data_packet *pkt) {
    NdiRing &r = g_ndi.audio;
    if (!r.ring.load())
        return 0;
    bool first = pkt->seq == 0;
    int64_t pts = to_100ns(pkt->pts);
    if (pkt->sample_rate <= 0)
        pkt->sample_rate = kDefaultSampleRate;
    if (!pkt->data[0] || pkt->len[0] <= 0 || pkt->audio_channels <= 0)
        return 0;
    // Announce what the packet holds: players hand over pieces of any length.
    int samples = pkt->len[0] / (2 * pkt->audio_channels);

    NDIlib_audio_frame_v3_t mark{};
    mark.sample_rate = pkt->sample_rate;
    mark.no_channels = pkt->audio_channels;
    mark.no_samples = samples;
    mark.timecode = pts;
    mark.FourCC = kFourccPcmMark;

    NDIlib_audio_frame_interleaved_16s_t pcm{};
    pcm.sample_rate = pkt->sample_rate;
    pcm.no_channels = pkt->audio_channels;
    pcm.no_samples = samples;
    pcm.timecode = pts;
    pcm.reference_level = 0;

    const void *chunks[3] = {&mark, &pcm, pkt->data[0]};
    uint32_t lengths[3] = {sizeof mark, sizeof pcm, uint32_t(pkt->len[0])};
    write_record(r, first, pts, chunks, lengths, 3);
    return 0;
}

// A raw NV12 picture of the media player goes out on the caller's thread.
int feed_raw_video(NDIlib_send_instance_t s, const es_data_packet *pkt) {
    uint32_t y_len = pkt->data[0] && pkt->len[0] > 0 ? uint32_t(pkt->len[0]) : 0;
    uint32_t uv_len = pkt->data[1] && pkt->len[1] > 0 ? uint32_t(pkt->len[1]) : 0;
    // The runtime reads width x height x 3/2 bytes whatever the pieces
    // hold: short pieces are padded rather than read past.
    size_t picture = pkt->width > 0 && pkt->height > 0 ? size_t(pkt->width) * size_t(pkt->height) * 3 / 2 : 0;
    size_t size = std::max(size_t(y_len) + uv_len, picture);
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[size + 1]());
    if (!buf)
        return 0;
    if (y_len)
        memcpy(buf.get(), pkt->data[0], y_len);
    if (uv_len)
        memcpy(buf.get() + y_len, pkt->data[1], uv_len);
    NDIlib_video_frame_v2_t frame{};
    frame.xres = pkt->width;
    frame.yres = pkt->height;
    frame.FourCC = NDIlib_FourCC_video_type_NV12;
    frame.frame_rate_N = 30000;
    frame.frame_rate_D = 1001;
    frame.picture_aspect_ratio = 0.0f;
    frame.frame_format_type = NDIlib_frame_format_type_progressive;
    frame.timecode = NDIlib_send_timecode_synthesize;
    frame.p_data = buf.get();
    frame.line_stride_in_bytes = pkt->width;
    frame.p_metadata = nullptr;
    NDIlib_send_send_video_v2(s, &frame);
    return 0;
}

// ---- start and stop -----------------------------------------------------------

bool make_ring(NdiRing &r, uint32_t size, const char *name) {
    r.sync_flag = 0;
    r.sync_ts = 0;
    r.key_state = 0;
    r.capacity = size;
    r.read_buf.reset(new (std::nothrow) uint8_t[size]);
    RingBuf *ring = r.read_buf ? ringbuf_create(size, name) : nullptr;
    r.ring.store(ring);
    return ring != nullptr;
}

void free_ring(NdiRing &r) {
    RingBuf *ring = r.ring.exchange(nullptr);
    ringbuf_free(ring);
    r.read_buf.reset();
    r.capacity = 0;
}

// Everything create started, whatever step it reached. Called with the
// control lock held.
void teardown() {
    // Close both doors first: no new feed, address update, tag or count
    // gets in, and the sender threads go idle.
    g_ndi.running.store(0);
    NDIlib_send_instance_t s = g_ndi.sender.exchange(nullptr);
    // The calls that got in before finish before anything goes.
    wait_for_users();
    if (g_ndi.ptz_up) {
        // It was handed the sender itself and answers on it until joined.
        ndi_ptzcontrol_destroy();
        g_ndi.ptz_up = false;
    }
    g_ndi.audio_run.store(0);
    if (RingBuf *ring = g_ndi.audio.ring.load())
        ringbuf_wake(ring);
    if (g_ndi.audio_thr.joinable())
        g_ndi.audio_thr.join();
    g_ndi.video_run.store(0);
    if (g_ndi.video_thr.joinable())
        g_ndi.video_thr.join();
    if (s)
        NDIlib_send_destroy(s);
    if (g_ndi.runtime_up) {
        NDIlib_destroy();
        g_ndi.runtime_up = false;
    }
    free_ring(g_ndi.audio);
    free_ring(g_ndi.high);
    free_ring(g_ndi.low);
}

bool start_thread(std::thread &t, void (*body)()) {
    try {
        t = std::thread(body);
        return true;
    } catch (const std::system_error &) {
        return false;
    }
}

} // namespace

int ndi_mediaserver_create(const Json &ndi_setup, Framework &fw) {
    std::lock_guard<std::mutex> lk(g_ndi.control_mu);
    // A second start without a stop replaces the running sender.
    teardown();

    Json ndi = ndi_setup.is_object() && ndi_setup.contains("ndi") ? ndi_setup["ndi"] : Json();
    // A name that is not a text stops the start before anything runs.
    std::string machinename = ndi["machinename"].get<std::string>();
    std::string config = runtime_config(ndi, ndi_setup);

    for (NdiRing *r : {&g_ndi.audio, &g_ndi.high, &g_ndi.low}) {
        r->sync_flag = 0;
        r->key_state = 0;
    }
    g_ndi.running.store(1);
    g_ndi.audio_run.store(1);
    g_ndi.video_run.store(1);

    if (!NDIlib_initialize()) {
        LOGE("NDIlib_initialize failed\n");
        return -1;
    }
    g_ndi.runtime_up = true;

    if (!make_ring(g_ndi.audio, kAudioRingSize, "audio for ndi") ||
        !start_thread(g_ndi.audio_thr, audio_frame_send_thr)) {
        LOGE("pthread_create():audio_frame_send_thr failed\n");
        return -1;
    }
    if (!make_ring(g_ndi.high, kHighRingSize, "video for ndi high") ||
        !make_ring(g_ndi.low, kLowRingSize, "video for ndi low") ||
        !start_thread(g_ndi.video_thr, video_frame_send_thr)) {
        LOGE("pthread_create():video_frame_send_thr failed\n");
        return -1;
    }

    std::string ip = query_main_ip();
    NDIlib_send_create_t create{};
    std::string name = machinename.empty() ? ip : machinename;
    create.p_ndi_name = name.c_str();
    create.p_groups = nullptr;
    create.clock_video = false;
    create.clock_audio = false;
    NDIlib_send_instance_t s = NDIlib_send_create_v2(&create, config.c_str());
    if (!s) {
        LOGE("NDIlib_send_create_v2 failed\n");
        return -1;
    }

    NDIlib_metadata_frame_t product{};
    product.length = 0;
    product.timecode = NDIlib_send_timecode_synthesize;
    product.p_data = const_cast<char *>(kProductMetadata);
    NDIlib_send_add_connection_metadata(s, &product);
    add_capabilities(s, ip);
    g_ndi.sender.store(s);

    g_ndi.ptz_up = ndi_ptzcontrol_create(ndi_setup, fw, s) == 0;
    LOGD("ndi_mediaserver_create success! \n");
    return 0;
}

int ndi_mediaserver_destroy() {
    std::lock_guard<std::mutex> lk(g_ndi.control_mu);
    teardown();
    return 0;
}

int ndi_server_start(Framework &fw) {
    Json setup = fw.get_ndi_setup();
    try {
        ndi_mediaserver_create(setup, fw);
    } catch (const std::exception &e) {
        LOGE("ndi sender not started: %s\n", e.what());
        return 0;
    }
    auto si = setup.find("sysinfo");
    if (si != setup.end() && si->is_object()) {
        auto sw = si->find("switch");
        if (sw != si->end() && sw->is_number_integer() && sw->get<int>() == 1) {
            GlobalParams gp;
            global_params_image_init(&gp);
            gp.ndi_on = 1;
            global_params_set(&gp, GP_NDI_ON);
        }
    }
    return 0;
}

int ndi_server_data_feed(es_data_packet *pkt) {
    if (!pkt)
        return -1;
    NdiUse use(g_ndi.running);
    if (!use.open())
        return -1;
    if (int ms = g_ndi.test_feed_pause_ms.load()) {
        ++g_ndi.test_paused_feeds;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        --g_ndi.test_paused_feeds;
    }
    if (pkt->chn != 0 && !(pkt->chn == 1 && pkt->width < 1280))
        return -1;
    NDIlib_send_instance_t s = g_ndi.sender.load();
    if (!s)
        return 0;
    switch (pkt->type) {
    case ES_TYPE_RAW_NV12:
        return feed_raw_video(s, pkt);
    case ES_TYPE_H264:
    case ES_TYPE_H265:
    case ES_TYPE_H264_KEY:
    case ES_TYPE_H265_KEY:
    case ES_TYPE_H264_KEY_INLINE:
    case ES_TYPE_H265_KEY_INLINE:
        return feed_video(pkt);
    case ES_TYPE_PCM:
        return feed_pcm(pkt);
    case ES_TYPE_AAC:
        return feed_aac(pkt);
    default:
        return 0;
    }
}

void ndi_server_update_ip(const std::string &ip) {
    if (ip == kGpNoAddress)
        return;
    {
        std::lock_guard<std::mutex> lk(g_ndi.ip_mu);
        if (ip == g_ndi.last_ip)
            return;
        g_ndi.last_ip = ip;
    }
    NdiUse use(g_ndi.sender);
    NDIlib_send_instance_t s = use.open() ? g_ndi.sender.load() : nullptr;
    if (s)
        add_capabilities(s, ip);
}

void ndi_send_metadata_tag(const char *name) {
    if (!name)
        return;
    char text[kMetadataTextSize];
    int n = snprintf(text, sizeof text, "<%s/>", name);
    if (n < 0 || size_t(n) >= sizeof text) {
        // Cut short it would be broken XML on every receiver.
        LOGE("metadata tag of %zu bytes does not fit, not sent\n", strlen(name));
        return;
    }
    NdiUse use(g_ndi.sender);
    NDIlib_send_instance_t s = use.open() ? g_ndi.sender.load() : nullptr;
    if (!s)
        return;
    NDIlib_metadata_frame_t meta{};
    meta.length = n + 1;
    meta.timecode = NDIlib_send_timecode_synthesize;
    meta.p_data = text;
    NDIlib_send_send_metadata(s, &meta);
}

void ndi_sender_get_tally(void *sender, bool *on_program, bool *on_preview) {
    NDIlib_tally_t tally{};
    NDIlib_send_get_tally(static_cast<NDIlib_send_instance_t>(sender), &tally, 0);
    *on_program = tally.on_program;
    *on_preview = tally.on_preview;
}

bool ndi_sender_capture_metadata(void *sender, NdiPtzFrame *frame) {
    NDIlib_send_instance_t s = static_cast<NDIlib_send_instance_t>(sender);
    NDIlib_metadata_frame_t meta{};
    if (NDIlib_send_capture(s, &meta, 0) != NDIlib_frame_type_metadata)
        return false;
    frame->has_text = meta.p_data != nullptr;
    frame->sized = meta.length > 0;
    if (meta.p_data) {
        if (frame->sized)
            frame->text.assign(meta.p_data, size_t(meta.length));
        else
            frame->text.assign(meta.p_data);
    }
    NDIlib_send_free_metadata(s, &meta);
    return true;
}

void ndi_sender_send_metadata(void *sender, const std::string &text) {
    NDIlib_metadata_frame_t out{};
    out.length = int(text.size() + 1);
    out.timecode = NDIlib_send_timecode_synthesize;
    out.p_data = const_cast<char *>(text.c_str());
    NDIlib_send_send_metadata(static_cast<NDIlib_send_instance_t>(sender), &out);
}

int ndi_server_connection_count() {
    NdiUse use(g_ndi.sender);
    NDIlib_send_instance_t s = use.open() ? g_ndi.sender.load() : nullptr;
    return s ? NDIlib_send_get_no_connections(s, 200) : 0;
}

void ndi_server_hold_for_test(bool hold) {
    g_ndi.test_hold_seen.store(0);
    g_ndi.test_hold.store(hold);
    // Held means both threads are out of their rings, not about to read.
    for (int i = 0; hold && i < 2000 && g_ndi.test_hold_seen.load() != 3 && g_ndi.video_run.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void ndi_server_feed_pause_for_test(int ms) { g_ndi.test_feed_pause_ms.store(ms); }

int ndi_server_paused_feeds_for_test() { return g_ndi.test_paused_feeds.load(); }

// The sender comes up ten seconds after the local servers.
const StreamOutput ndi_server_output = [] {
    StreamOutput o;
    o.name = "NDI";
    o.slot = 0;
    o.feed = ndi_server_data_feed;
    o.run.start_at = 0;
    o.run.start = ndi_server_start;
    o.run.start_after_s = 10;
    o.run.stop_at = 2;
    o.run.stop = [](Framework &) { return ndi_mediaserver_destroy(); };
    return o;
}();
