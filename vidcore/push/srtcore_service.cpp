// The SRT core service: the six SrtCore instances (one per mode), the data
// path that carries the device's main stream to the three sending ones, the
// hand-over of received frames to the media player, and the settings
// readers for the three ways SRT endpoints are configured.
#include "push.h"

#include "framework.h"
#include "log.h"
#include "media.h"
#include "product_config.h"
#include "ringbuf.h"
#include "srtcore.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One instance per mode; its lock guards every use after construction.
// Nobody holds two of these locks at once.
struct Instance {
    std::mutex m;
    SrtCore *core = nullptr;
    // The stream types a sending instance's muxer announces.
    int video_codec = 0;
    int audio_enabled = 0;
};
Instance g_inst[7]; // indexed by mode, 1..6

constexpr uint32_t kServiceFrameBufSize = 12441600;
constexpr uint32_t kServiceRingSize = 5 * kServiceFrameBufSize;

// The sending data path. The feed writes under g_service_feed_mu (a short
// lock, so that srtcore_Exit can wait for a feed in progress before it
// frees); the send thread owns the read buffer and is joined before
// anything is freed.
std::mutex g_service_feed_mu;
std::atomic<bool> g_initialised{false};
std::atomic<bool> g_service_run{false};
RingBuf *g_service_ring = nullptr;
std::vector<uint8_t> g_service_readbuf;
std::thread g_send_thread;

// 1/1,000,000 to 1/90,000, to the nearest, halves away from zero.
int64_t us_to_90k(int64_t us) {
    return us >= 0 ? (us * 9 + 50) / 100 : -((-us * 9 + 50) / 100);
}

// The record of one packet as the sending instances read it.
int push_packet(SrtCore *core, const es_data_packet *pkt) {
    if (!core || !pkt || pkt->chn != 0)
        return -1;
    if (core->link_state.load() != 1)
        return -1;
    if (core->getMode() == SRT_MODE_LISTENER_Server && !core->isPlayerConnected()) {
        core->last_video_pts = 100;
        core->audio_pts = 100;
        return -1;
    }
    const int64_t pts90 = us_to_90k(pkt->pts);
    TsMuxFrame f{};
    f.pts = pts90;
    switch (pkt->type) {
    case ES_TYPE_H264:
    case ES_TYPE_H265:
    case ES_TYPE_AAC:
        f.data = pkt->data[0];
        f.length = pkt->len[0];
        f.key = 0;
        f.codec = pkt->type == ES_TYPE_AAC ? TS_CODEC_AAC : pkt->type == ES_TYPE_H264 ? TS_CODEC_H264 : TS_CODEC_H265;
        if (pkt->type != ES_TYPE_AAC)
            core->last_video_pts = pts90;
        core->sendFrame(f);
        break;
    case ES_TYPE_H264_KEY:
    case ES_TYPE_H265_KEY: {
        // The muxer wants the parameter sets and the picture as one unit.
        thread_local std::vector<uint8_t> unit;
        if (pkt->len[2] > 0 && pkt->data[2] + pkt->len[2] == pkt->data[0]) {
            // The ring record already holds them side by side.
            f.data = pkt->data[2];
            f.length = pkt->len[2] + pkt->len[0];
        } else if (pkt->len[2] > 0) {
            unit.assign(pkt->data[2], pkt->data[2] + pkt->len[2]);
            unit.insert(unit.end(), pkt->data[0], pkt->data[0] + pkt->len[0]);
            f.data = unit.data();
            f.length = (int32_t)unit.size();
        } else { // already inline
            f.data = pkt->data[0];
            f.length = pkt->len[0];
        }
        f.key = 1;
        f.codec = pkt->type == ES_TYPE_H264_KEY ? TS_CODEC_H264 : TS_CODEC_H265;
        core->last_video_pts = pts90;
        core->sendFrame(f);
        break;
    }
    default:
        break;
    }
    return 1;
}

int send_to(int mode, const es_data_packet *pkt) {
    Instance &in = g_inst[mode];
    std::lock_guard<std::mutex> lk(in.m);
    if (!in.core)
        return -1;
    return push_packet(in.core, pkt);
}

void send_thread() {
    while (g_service_run.load()) {
        int n = ringbuf_read_wait(g_service_ring, g_service_readbuf.data(), (uint32_t)g_service_readbuf.size(), 10);
        if (n > (int)sizeof(es_data_packet)) {
            es_data_packet pkt;
            memcpy(&pkt, g_service_readbuf.data(), sizeof pkt);
            uint8_t *p = g_service_readbuf.data() + sizeof pkt;
            const bool key = pkt.type == ES_TYPE_H264_KEY || pkt.type == ES_TYPE_H265_KEY;
            const int32_t ps = key ? pkt.len[2] : 0;
            if (ps < 0 || pkt.len[0] < 0 || (int64_t)sizeof pkt + ps + pkt.len[0] != n)
                continue; // not a record the feed wrote
            pkt.data[2] = key ? p : nullptr;
            pkt.data[0] = p + ps;
            pkt.data[1] = nullptr;
            int sum = send_to(SRT_MODE_LISTENER_Server, &pkt) + send_to(SRT_MODE_RENDEZVOUS_Send, &pkt) +
                      send_to(SRT_MODE_CALLER_Push, &pkt);
            if (sum >= 0)
                continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    LOGD("srtcore_data_send_thr exit OK \n");
}

// The status of one instance, by the table of reported values.
int fill_status(SrtCore *core, SrtCoreStatus *st) {
    if (!st)
        return -1;
    if (!core) {
        st->status = 0;
        st->bandwidth = 0;
        st->recv_pkt_num = 0;
        return -1;
    }
    switch (core->link_state.load()) {
    case 0:
        *st = SrtCoreStatus{0, 0.0, 0};
        break;
    case 1:
        *st = SrtCoreStatus{1, core->bandwidth.load(), core->recv_pkt_num.load()};
        break;
    case 2:
        *st = SrtCoreStatus{5, 0.0, 0};
        break;
    case 3:
        *st = SrtCoreStatus{3, 0.0, 0};
        break;
    case 4:
        *st = SrtCoreStatus{6, 0.0, 0};
        break;
    default:
        break; // left as the caller filled it
    }
    return 0;
}

int inst_init(int mode, SrtCoreSettings *settings, SrtCoreFrameCallback cb) {
    Instance &in = g_inst[mode];
    if (!settings)
        return -1;
    {
        std::lock_guard<std::mutex> lk(in.m);
        if (in.core)
            return -1;
    }
    settings->mode = mode;
    // Constructing opens the socket (a caller may wait for its connect
    // time-out): not under the lock, so status readers are not held up.
    auto *core = new SrtCore(*settings);
    if (cb)
        core->setFrameCallback(std::move(cb));
    core->start();
    std::lock_guard<std::mutex> lk(in.m);
    if (in.core) { // another init won the race: keep the first
        delete core;
        return -1;
    }
    in.core = core;
    in.video_codec = settings->video_codec;
    in.audio_enabled = settings->audio_enabled;
    return 0;
}

int inst_uninit(int mode) {
    Instance &in = g_inst[mode];
    std::lock_guard<std::mutex> lk(in.m);
    if (!in.core)
        return -1;
    delete in.core;
    in.core = nullptr;
    return 0;
}

int inst_status(int mode, SrtCoreStatus *st, int missing_status) {
    Instance &in = g_inst[mode];
    std::lock_guard<std::mutex> lk(in.m);
    if (!in.core) {
        if (st)
            *st = SrtCoreStatus{missing_status, 0.0, 0};
        return -1;
    }
    return fill_status(in.core, st);
}

// A member read as the settings want it: a missing one reads as null, so a
// required number or text raises the library's type error 302.
Json member(const Json &o, const char *key) {
    if (!o.is_object())
        return Json();
    auto it = o.find(key);
    return it == o.end() ? Json() : *it;
}

template <typename T> T optional_member(const Json &o, const char *key, T fallback) {
    Json v = member(o, key);
    return v.is_null() ? fallback : v.get<T>();
}

// The API stores the key length as key_length; older settings hold pbkeylen.
int key_length_of(const Json &o) {
    Json v = member(o, "key_length");
    if (!v.is_null())
        return v.get<int>();
    return optional_member<int>(o, "pbkeylen", 32);
}

void streams_from_settings(SrtCoreSettings *s, const Json &video, const Json &audio) {
    const Json venc = member(video, "venc");
    if (!venc.is_array() && !venc.is_null())
        (void)venc[0]; // the library's type error 305: a numeric index on a value that is not a list
    int vcodec = member(member(venc.is_array() && !venc.empty() ? venc[0] : Json(), "codec"), "selected_id").get<int>();
    int acodec = member(member(audio, "codec"), "selected_id").get<int>();
    s->video_codec = vcodec == 0 ? 2 : vcodec == 1 ? 3 : 0;
    s->audio_enabled = acodec == 0 ? 1 : 0;
}

} // namespace

int srtcore_Init() {
    if (g_initialised.load())
        return 0;
    LOGD("run srtcore_Init \n");
    std::lock_guard<std::mutex> lk(g_service_feed_mu);
    LOGD("malloc srtcore_videobuf \n");
    g_service_readbuf.assign(kServiceFrameBufSize, 0);
    LOGD("ringbuffer_create rb_video \n");
    g_service_ring = ringbuf_create(kServiceRingSize, "video for srtcore streams");
    // The lines keep the words the device's logs have always shown, though
    // the thread is now joined by srtcore_Exit rather than left detached.
    LOGD("detach srtcore_data_send_thr \n");
    g_service_run = true;
    g_send_thread = std::thread(send_thread);
    LOGD("detach srtcore_data_send_thr \n");
    g_initialised = true;
    LOGD("run srtcore_Init success! \n");
    return 0;
}

int srtcore_Exit() {
    LOGD("run srtcore_Exit \n");
    {
        // Waits for a feed that already passed its checks.
        std::lock_guard<std::mutex> lk(g_service_feed_mu);
        g_initialised = false;
    }
    g_service_run = false;
    if (g_service_ring)
        ringbuf_wake(g_service_ring);
    if (g_send_thread.joinable())
        g_send_thread.join();
    std::lock_guard<std::mutex> lk(g_service_feed_mu);
    if (!g_service_readbuf.empty()) {
        std::vector<uint8_t>().swap(g_service_readbuf);
        LOGD("free srtcore_videobuf success \n");
    }
    if (g_service_ring) {
        ringbuf_free(g_service_ring);
        g_service_ring = nullptr;
        LOGD("ringbuffer_destroy rb_video success \n");
    }
    LOGD("srtcore_Exit success \n");
    return 0;
}

int srtcore_data_feed(es_data_packet *pkt) {
    if (!pkt)
        return -1;
    std::lock_guard<std::mutex> lk(g_service_feed_mu);
    if (!g_initialised.load() || !g_service_ring)
        return -1;
    if (pkt->chn != 0)
        return 0;
    es_data_packet rec{};
    rec.chn = 0;
    rec.type = pkt->type;
    rec.pts = pkt->pts;
    rec.len[0] = pkt->data[0] ? pkt->len[0] : 0;
    const bool key = pkt->type == ES_TYPE_H264_KEY || pkt->type == ES_TYPE_H265_KEY;
    rec.len[2] = key && pkt->data[2] ? pkt->len[2] : 0;
    if (rec.len[0] < 0 || rec.len[2] < 0 ||
        (uint64_t)sizeof rec + (uint64_t)rec.len[0] + (uint64_t)rec.len[2] > kServiceFrameBufSize)
        return 0; // would not fit the reader's buffer
    // Parameter sets (key frames only; empty otherwise), then the payload.
    const void *chunks[3] = {&rec, pkt->data[2], pkt->data[0]};
    uint32_t lengths[3] = {(uint32_t)sizeof rec, (uint32_t)rec.len[2], (uint32_t)rec.len[0]};
    ringbuf_write_chunks(g_service_ring, chunks, lengths, 3);
    return 0;
}

int srtcore_settings_from_publish_json(SrtCoreSettings *s, const Json &entry, const Json &video, const Json &audio) {
    if (!s)
        return -1;
    member(entry, "protocol").get<std::string>();
    s->hostname = member(entry, "hostname").get<std::string>();
    s->port = member(entry, "port").get<int>();
    s->streamId = member(entry, "streamId").get<std::string>();
    s->peer_latency_ms = member(entry, "letency_ms").get<int>();
    s->passphrase = optional_member<std::string>(entry, "passphrase", "");
    s->pbkeylen = optional_member<int>(entry, "key_length", 32);
    streams_from_settings(s, video, audio);
    return 0;
}

int srtcore_settings_from_server_json(SrtCoreSettings *s, const Json &section) {
    if (!s)
        return -1;
    s->port = member(section, "port").get<int>();
    s->hostname = member(section, "hostname").get<std::string>();
    s->streamId = member(section, "streamId").get<std::string>();
    s->passphrase = optional_member<std::string>(section, "passphrase", "");
    s->pbkeylen = key_length_of(section);
    s->rcv_latency_ms = optional_member<int>(section, "letency_ms", 0);
    return 0;
}

int srtcore_settings_from_srt_servers_json(SrtCoreSettings *s, const Json &element, const Json &video,
                                           const Json &audio) {
    if (srtcore_settings_from_server_json(s, element) != 0)
        return -1;
    streams_from_settings(s, video, audio);
    return 0;
}

int srtcore_publish_init(const Json &entry, const Json &video, const Json &audio, bool caller) {
    SrtCoreSettings settings{};
    srtcore_settings_from_publish_json(&settings, entry, video, audio);
    return caller ? srtcore_caller_push_init(&settings) : srtcore_rendezvous_send_init(&settings);
}

int srtcore_local_listener_init(const Json &element, const Json &video, const Json &audio) {
    SrtCoreSettings settings{};
    srtcore_settings_from_srt_servers_json(&settings, element, video, audio);
    return srtcore_listener_wait_pull_init(&settings);
}

int srtcore_caller_push_init(SrtCoreSettings *s) { return inst_init(SRT_MODE_CALLER_Push, s, nullptr); }
int srtcore_caller_push_uninit() {
    LOGE("Run srtcore_caller_push_uninit\n");
    return inst_uninit(SRT_MODE_CALLER_Push);
}
int srtcore_caller_push_get_status(SrtCoreStatus *st) { return inst_status(SRT_MODE_CALLER_Push, st, 2); }

int srtcore_rendezvous_send_init(SrtCoreSettings *s) { return inst_init(SRT_MODE_RENDEZVOUS_Send, s, nullptr); }
int srtcore_rendezvous_send_uninit() { return inst_uninit(SRT_MODE_RENDEZVOUS_Send); }
int srtcore_rendezvous_send_get_status(SrtCoreStatus *st) { return inst_status(SRT_MODE_RENDEZVOUS_Send, st, 2); }

int srtcore_listener_wait_pull_init(SrtCoreSettings *s) {
    int r = inst_init(SRT_MODE_LISTENER_Server, s, nullptr);
    if (r == 0)
        printf("run srtcore_listener_wait_pull_init() Success! \n");
    return r;
}
int srtcore_listener_wait_pull_uninit() { return inst_uninit(SRT_MODE_LISTENER_Server); }

int srtcore_listener_wait_pull_set_stream(int video_codec, int audio) {
    Instance &in = g_inst[SRT_MODE_LISTENER_Server];
    std::lock_guard<std::mutex> lk(in.m);
    if (!in.core)
        return -1;
    in.core->setVideoCodec(video_codec);
    in.core->setAudioEnabled(audio);
    in.core->applyStreams();
    in.video_codec = video_codec;
    in.audio_enabled = audio;
    return 0;
}

int srtcore_follow_codecs(int video_codec, int audio) {
    for (int mode : {SRT_MODE_CALLER_Push, SRT_MODE_LISTENER_Server, SRT_MODE_RENDEZVOUS_Send}) {
        Instance &in = g_inst[mode];
        std::lock_guard<std::mutex> lk(in.m);
        if (!in.core || (in.video_codec == video_codec && in.audio_enabled == audio))
            continue;
        in.core->setVideoCodec(video_codec);
        in.core->setAudioEnabled(audio);
        in.core->applyStreams();
        in.video_codec = video_codec;
        in.audio_enabled = audio;
    }
    return 0;
}

int srtcore_listener_wait_pull_is_connected(int *connected) {
    Instance &in = g_inst[SRT_MODE_LISTENER_Server];
    std::lock_guard<std::mutex> lk(in.m);
    if (!in.core) {
        if (connected)
            *connected = 0;
        return -1;
    }
    if (connected)
        *connected = in.core->isPlayerConnected();
    return 0;
}

int srtcore_caller_pull_init(SrtCoreSettings *s, SrtCoreFrameCallback cb) {
    return inst_init(SRT_MODE_CALLER_Pull, s, std::move(cb));
}
int srtcore_caller_pull_uninit() { return inst_uninit(SRT_MODE_CALLER_Pull); }
int srtcore_caller_pull_get_status(SrtCoreStatus *st) { return inst_status(SRT_MODE_CALLER_Pull, st, 0); }

int srtcore_listener_decoder_init(SrtCoreSettings *s, SrtCoreFrameCallback cb) {
    return inst_init(SRT_MODE_LISTENER_Decoder, s, std::move(cb));
}
int srtcore_listener_decoder_uninit() { return inst_uninit(SRT_MODE_LISTENER_Decoder); }
int srtcore_listener_decoder_get_status(SrtCoreStatus *st) { return inst_status(SRT_MODE_LISTENER_Decoder, st, 0); }

int srtcore_rendezvous_recv_init(SrtCoreSettings *s, SrtCoreFrameCallback cb) {
    return inst_init(SRT_MODE_RENDEZVOUS_Recv, s, std::move(cb));
}
int srtcore_rendezvous_recv_uninit() { return inst_uninit(SRT_MODE_RENDEZVOUS_Recv); }
int srtcore_rendezvous_recv_get_status(SrtCoreStatus *st) { return inst_status(SRT_MODE_RENDEZVOUS_Recv, st, 0); }

int srtcore_frame_to_packet(const SrtCoreFrame *frame, es_data_packet *pkt) {
    if (!frame || !pkt)
        return -1;
    int type;
    switch (frame->frame_type) {
    case SRTCORE_FRAME_H264_KEY: type = ES_TYPE_H264_KEY_INLINE; break;
    case SRTCORE_FRAME_H264: type = ES_TYPE_H264; break;
    case SRTCORE_FRAME_H265_KEY: type = ES_TYPE_H265_KEY_INLINE; break;
    case SRTCORE_FRAME_H265: type = ES_TYPE_H265; break;
    case SRTCORE_FRAME_AAC: type = ES_TYPE_AAC; break;
    default: return 0;
    }
    pkt->type = type;
    pkt->chn = 0;
    pkt->width = frame->width;
    pkt->height = frame->height;
    pkt->framerate = frame->fps;
    pkt->fps_f = (float)frame->fps;
    pkt->data[0] = const_cast<uint8_t *>(frame->data);
    pkt->len[0] = frame->size;
    pkt->pts = frame->pts;
    pkt->audio_channels = frame->channels;
    pkt->sample_rate = frame->sample_rate;
    pkt->aac_profile = frame->profile;
    return 0;
}

namespace {

int no_player(es_data_packet *, int) { return -1; }

} // namespace

PushHooks &push_hooks() {
    static PushHooks hooks{no_player};
    return hooks;
}

int Srt_Server_Init(const Json &stream_setup) {
    const Json section = member(stream_setup, "srt_server");
    if (member(section, "server_switch").get<int>() == 0)
        return 0;
    member(section, "play_switch").get<int>();
    const int type = member(section, "srt_type").get<int>();
    member(section, "port").get<int>();
    auto to_player = [](const SrtCoreFrame &frame) {
        es_data_packet pkt{};
        srtcore_frame_to_packet(&frame, &pkt);
        push_hooks().MediaPlayer_PutPacket(&pkt, 0);
    };
    SrtCoreSettings settings{};
    switch (type) {
    case 1:
        LOGD(" Open SRT_SERVER_TYPE_LISTENER \n");
        srtcore_settings_from_server_json(&settings, section);
        settings.hostname = "0.0.0.0";
        return srtcore_listener_decoder_init(&settings, to_player);
    case 0:
        srtcore_settings_from_server_json(&settings, section);
        return srtcore_caller_pull_init(&settings, to_player);
    case 2:
        srtcore_settings_from_server_json(&settings, section);
        return srtcore_rendezvous_recv_init(&settings, to_player);
    default:
        return 0;
    }
}

namespace {

// The stream types of the muxer: 2 H.264, 3 H.265, 0 no video; audio 1
// AAC, 0 none.
int srtcore_video_code(int codec) { return codec == 0 ? 2 : codec == 1 ? 3 : 0; }
int srtcore_audio_code(int codec) { return codec == 0 ? 1 : 0; }

// The "selected_id" of a settings choice such as "codec"; -1 when unreadable.
int selected_id_or(const Json &j, const char *key) {
    Json choice = j.value(key, Json::object());
    auto id = choice.find("selected_id");
    return id != choice.end() && id->is_number_integer() ? id->get<int>() : -1;
}

// The listener serves what the encoders were set up with.
int srtcore_output_start(const StreamOutputStart &s) {
    int vcodec = -1;
    if (!s.venc().empty() && s.venc()[0].is_object())
        vcodec = selected_id_or(s.venc()[0], "codec");
    int acodec = selected_id_or(s.audio(), "codec");
    srtcore_listener_wait_pull_set_stream(srtcore_video_code(vcodec), srtcore_audio_code(acodec));
    return 0;
}

int srtcore_output_stop() {
    srtcore_caller_push_uninit();
    srtcore_rendezvous_send_uninit();
    return 0;
}

bool srtcore_publish(const StreamOutputStart &s, const std::string &protocol, const Json &entry) {
    if (protocol != "SRT_Caller" && protocol != "SRT_Rendezvous")
        return false;
    SrtCoreSettings settings{};
    try {
        srtcore_settings_from_publish_json(&settings, entry, s.video(), s.audio());
    } catch (const std::exception &e) {
        LOGW("stream_setup publish: an %s entry that cannot be read is skipped (%s)\n", protocol.c_str(), e.what());
        return true;
    }
    if (protocol == "SRT_Caller")
        srtcore_caller_push_init(&settings);
    else
        srtcore_rendezvous_send_init(&settings);
    return true;
}

// The local SRT listener's settings at start-up. An element (or stream
// settings) that cannot be read is logged and the listener stays off, as
// the factory element has it: start-up goes on.
bool local_srt_settings(const Json &element, const Json &video, const Json &audio, SrtCoreSettings *out) {
    try {
        srtcore_settings_from_srt_servers_json(out, element, video, audio);
        return true;
    } catch (const std::exception &e) {
        LOGW("stream_setup srt_servers[0] cannot be read (%s): the local SRT server stays off\n", e.what());
        return false;
    }
}

int srtcore_output_run_start(Framework &fw) {
    srtcore_Init();
    if (product_config().local_srt_server) {
        // The factory list holds one listener, switched off.
        Json servers = setting_or_factory(fw.get_stream_setup(), "srt_servers", Json::array(),
                                          "stream_setup srt_servers");
        if (!servers.empty() &&
            setting_or_factory(servers[0], "switch", 0, "stream_setup srt_servers[0].switch").get<int>() == 1) {
            SrtCoreSettings settings{};
            if (local_srt_settings(servers[0], fw.get_video_setup(), fw.get_audio_setup(), &settings))
                srtcore_listener_wait_pull_init(&settings);
        }
    }
    return 0;
}

int srtcore_output_run_stop(Framework &) {
    srtcore_listener_wait_pull_uninit();
    srtcore_Exit();
    return 0;
}

bool srtcore_publish_status(const std::string &protocol, const Json &, const std::string &, int *status,
                            double *bandwidth) {
    if (protocol != "SRT_Caller" && protocol != "SRT_Rendezvous")
        return false;
    SrtCoreStatus st;
    if (protocol == "SRT_Caller")
        srtcore_caller_push_get_status(&st);
    else
        srtcore_rendezvous_send_get_status(&st);
    *status = st.status;
    *bandwidth = st.bandwidth;
    return true;
}

} // namespace

const StreamOutput srtcore_output = [] {
    StreamOutput o;
    o.name = "SRT";
    o.slot = 8;
    o.feed = srtcore_data_feed;
    o.core.start_at = 5;
    o.core.start = srtcore_output_start;
    o.core.stop_at = 4;
    o.core.stop = srtcore_output_stop;
    o.run.start_at = 1;
    o.run.start = srtcore_output_run_start;
    o.run.stop_at = 4;
    o.run.stop = srtcore_output_run_stop;
    o.publish = srtcore_publish;
    o.codecs_changed = [](Framework &, const MediaCodecs &now) {
        if (now.video[0] >= 0 && now.audio >= 0)
            srtcore_follow_codecs(srtcore_video_code(now.video[0]), srtcore_audio_code(now.audio));
    };
    o.publish_status = srtcore_publish_status;
    return o;
}();
