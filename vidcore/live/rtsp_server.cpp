// The RTSP server: up to two media sessions over the RTSP kit, fed from the
// frame distributor through one ring per session, each drained by its own
// sender thread that pushes the frames into the kit. A sender sleeps on its
// ring and the distributor's write wakes it: a frame goes out as soon as it
// is encoded, and the distributor never waits on a socket.
// Each session announces the codecs the encoders run: when one changes,
// the sessions it touches are rebuilt and their players come back for the
// new description.
#include "live.h"
#include "live_test.h"

#include "framework.h"
#include "log.h"
#include "ringbuf.h"
#include "stage_trace.h"
#include "utils.h"

#include "../media/media.h"

#include <xop/rtsp_server.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

void rb_rtsp_send_thr(int idx);

namespace {

constexpr uint32_t kRingBytes = 41472000;      // about five of the largest frames
constexpr uint32_t kReadBuffer = 8294400;      // the largest main-stream record
constexpr uint32_t kLargest[2] = {8294400, 921600};
constexpr int kDefaultPort = 8554;
// How long a sender sleeps on an empty ring before it looks at its stop
// flag again; a stop also wakes it at once.
constexpr int kSenderWaitMs = 200;

struct RtspSlot {
    std::atomic<uint32_t> session_id{0};
    std::atomic<int> clients{0};
    xop::MediaSession *session = nullptr; // owned by the kit server once added
    RingBuf *ring = nullptr;
    int stream_id = -1;
    std::thread sender; // drains the ring into the kit
    // What the session was built with: the codecs its clients were told.
    std::string name;
    int framerate = 0;
    int venctype = -1;
    int aenctype = -1;
    int sample_rate = 0;
};

struct RtspServerState {
    int session_count = 0;
    RtspSlot slot[2];
    std::atomic<int> key_request[2] = {{0}, {0}};
    std::atomic<int> feed_enabled{0};
    std::atomic<bool> senders_run{false};
    std::atomic<xop::RtspServer *> server{nullptr};
    std::shared_ptr<xop::RtspServer> handle;
    int port = kDefaultPort;
    int auth_switch = 0;
    std::string auth_user;
    std::string auth_password;
    int no_audio = 0;
    // Sessions with an audio track, read by the API's codec checks.
    std::atomic<int> audio_sessions{0};
};

RtspServerState g_rtsp;

// Tests shrink the rings to make them drop frames; 0 keeps kRingBytes.
std::atomic<uint32_t> g_ring_bytes_for_test{0};
uint32_t ring_bytes() {
    uint32_t n = g_ring_bytes_for_test.load();
    return n ? n : kRingBytes;
}

// One event loop for the whole run; every server instance lives on it.
// It is never destroyed: a server handle may outlive main's return, and its
// destructor still needs the loop.
xop::EventLoop &event_loop() {
    static xop::EventLoop *loop = new xop::EventLoop(1);
    return *loop;
}

RtspSlot *slot_of(uint32_t session_id) {
    for (int i = 0; i < 2; ++i)
        if (g_rtsp.slot[i].session_id.load() == session_id && session_id != 0)
            return &g_rtsp.slot[i];
    return nullptr;
}

void on_rtsp_client_connect(uint32_t session_id, std::string ip, uint16_t port) {
    RtspSlot *s = slot_of(session_id);
    if (!s)
        return;
    // The first client starts from fresh frames: nothing is queued while the
    // session has no client, and the sender drains the ring as it fills, so
    // the ring holds nothing stale to skip here.
    int n = ++s->clients;
    LOGD("RTSP client connect, ip=%s, port=%hu , clientnum=%d\n", ip.c_str(), port, n);
    // The new client needs a key frame to start decoding.
    if (s->stream_id == 0 || s->stream_id == 1)
        g_rtsp.key_request[s->stream_id] = 1;
}

void on_rtsp_client_disconnect(uint32_t session_id, std::string ip, uint16_t port) {
    RtspSlot *s = slot_of(session_id);
    if (!s)
        return;
    int n = --s->clients;
    LOGD("RTSP client disconnect, ip=%s, port=%hu , clientnum=%d\n", ip.c_str(), port, n);
}

int count_of(const Json &rtsp) {
    if (rtsp.is_null())
        return 0;
    if (rtsp.is_array() || rtsp.is_object())
        return static_cast<int>(rtsp.size());
    return 1;
}

void push_frame(uint32_t session_id, xop::MediaChannelId chn, const uint8_t *data, uint32_t size, uint8_t type,
                uint32_t ts, uint32_t width, uint32_t height) {
    xop::RtspServer *server = g_rtsp.server.load();
    if (!server || !size)
        return;
    xop::AVFrame f;
    f.data = data;
    f.size = size;
    f.type = type;
    f.timestamp = ts;
    f.width = width;
    f.height = height;
    server->PushFrame(session_id, chn, f);
}

bool is_live_video(int type) {
    return type == ES_TYPE_H264 || type == ES_TYPE_H265 || type == ES_TYPE_H264_KEY || type == ES_TYPE_H265_KEY ||
           type == ES_TYPE_MJPEG;
}

bool carries_audio(int aenctype) { return aenctype == 0 || aenctype == 1; }

// A session of the slot's name with the slot's sources, added to the
// server; the slot keeps its id (0 when the server refused it).
void add_session(xop::RtspServer *server, RtspSlot &s) {
    xop::MediaSession *session = xop::MediaSession::CreateNew(s.name);
    uint32_t fr = s.framerate > 0 ? static_cast<uint32_t>(s.framerate) : 25;
    if (s.venctype == 0)
        session->AddSource(xop::channel_0, xop::H264Source::CreateNew(fr));
    else if (s.venctype == 1)
        session->AddSource(xop::channel_0, xop::H265Source::CreateNew(fr));
    else if (s.venctype == 2)
        session->AddSource(xop::channel_0, xop::JPEGSource::CreateNew(fr));
    if (!g_rtsp.no_audio) {
        uint32_t sr = s.sample_rate > 0 ? static_cast<uint32_t>(s.sample_rate) : 48000;
        if (s.aenctype == 0)
            session->AddSource(xop::channel_1, xop::AACSource::CreateNew(sr, 2, true));
        else if (s.aenctype == 1)
            session->AddSource(xop::channel_1, xop::MP3Source::CreateNew(sr, 2));
    }
    session->AddNotifyConnectedCallback(on_rtsp_client_connect);
    session->AddNotifyDisconnectedCallback(on_rtsp_client_disconnect);
    uint32_t id = server->AddSession(session);
    s.session = id ? session : nullptr;
    s.session_id = id;
}

int count_audio_sessions() {
    int n = 0;
    for (int i = 0; i < g_rtsp.session_count && i < 2; ++i)
        if (g_rtsp.slot[i].session && !g_rtsp.no_audio && carries_audio(g_rtsp.slot[i].aenctype))
            ++n;
    return n;
}

void start_senders() {
    g_rtsp.senders_run = true;
    for (int i = 0; i < g_rtsp.session_count; ++i) {
        RtspSlot &s = g_rtsp.slot[i];
        if (!s.ring || !s.session)
            continue;
        try {
            s.sender = std::thread(rb_rtsp_send_thr, i);
        } catch (const std::exception &) {
            LOGE("pthread_create():rb_rtsp_send_thr failed\n");
        }
    }
}

void stop_senders() {
    g_rtsp.senders_run = false;
    for (RtspSlot &s : g_rtsp.slot) {
        ringbuf_wake(s.ring);
        if (s.sender.joinable())
            s.sender.join();
    }
}

} // namespace

// Builds the kit's frames from one ring record and pushes them.
void rtsp_push_packet(uint8_t *record, uint32_t session_id) {
    es_data_packet pkt;
    memcpy(&pkt, record, sizeof pkt);
    const uint8_t *payload = record + sizeof pkt;
    const uint8_t *params = payload + pkt.len[0];
    uint32_t vts = static_cast<uint32_t>(static_cast<uint64_t>(pkt.pts) * 90 / 1000);
    switch (pkt.type) {
    case ES_TYPE_H264:
    case ES_TYPE_H265:
        push_frame(session_id, xop::channel_0, payload, pkt.len[0], xop::VIDEO_FRAME_P, vts, pkt.width, pkt.height);
        break;
    case ES_TYPE_H264_KEY:
    case ES_TYPE_H265_KEY:
        push_frame(session_id, xop::channel_0, params, pkt.len[2], xop::VIDEO_FRAME_I, vts, 0, 0);
        push_frame(session_id, xop::channel_0, payload, pkt.len[0], xop::VIDEO_FRAME_I, vts, pkt.width, pkt.height);
        break;
    case ES_TYPE_MJPEG:
        push_frame(session_id, xop::channel_0, payload, pkt.len[0], xop::VIDEO_FRAME_I, vts, pkt.width, pkt.height);
        break;
    case ES_TYPE_AAC:
    case ES_TYPE_MP3: {
        uint32_t ats = static_cast<uint32_t>(static_cast<uint64_t>(pkt.pts) * static_cast<uint64_t>(pkt.sample_rate) /
                                             1000000);
        push_frame(session_id, xop::channel_1, payload, pkt.len[0], xop::AUDIO_FRAME, ats, 0, 0);
        break;
    }
    default:
        break;
    }
    // The kit has written the frame to every playing client's socket (or
    // queued what a full socket did not take) before PushFrame returns.
    if (is_live_video(pkt.type))
        stage_stamp(STAGE_SENT, pkt.chn, static_cast<uint32_t>(pkt.seq), 0);
}

// One session's sender: it is the ring's only reader. Records left when
// the last client goes are still pushed (the kit then only packetises
// them), so a later client never starts on stale frames.
void rb_rtsp_send_thr(int idx) {
    RtspSlot &s = g_rtsp.slot[idx];
    std::vector<uint8_t> buf(kReadBuffer, 0);
    // The largest record is the one of the stream this session carries,
    // wherever the session stands in the settings.
    const uint32_t limit = kLargest[s.stream_id == 1 ? 1 : 0];
    while (g_rtsp.senders_run.load()) {
        int n = ringbuf_read_wait(s.ring, buf.data(), limit, kSenderWaitMs);
        if (n <= static_cast<int>(sizeof(es_data_packet)))
            continue;
        try {
            rtsp_push_packet(buf.data(), s.session_id.load());
        } catch (const std::exception &e) {
            LOGE("exception catched : %s\n", e.what());
        }
    }
}

int rtsp_server_auth_config(const Json &auth) {
    // Only the keys that are present are taken; a key of the wrong type
    // throws before anything is changed.
    int sw = g_rtsp.auth_switch;
    std::string user = g_rtsp.auth_user, pass = g_rtsp.auth_password;
    int no_audio = g_rtsp.no_audio;
    if (auth.contains("switch"))
        sw = auth["switch"].get<int>();
    if (auth.contains("username"))
        user = auth["username"].get<std::string>();
    if (auth.contains("password"))
        pass = auth["password"].get<std::string>();
    if (auth.contains("no_audio"))
        no_audio = auth["no_audio"].get<int>();
    g_rtsp.auth_switch = sw;
    g_rtsp.auth_user = user;
    g_rtsp.auth_password = pass;
    g_rtsp.no_audio = no_audio;
    return 0;
}

int rtsp_server_create(Json &rtsp, int port) {
    char addr[32] = "192.168.1.6";
    char ip[32];
    if (get_net_dev_ip("eth0", ip) == 0)
        snprintf(addr, sizeof addr, "%s", ip);
    g_rtsp.port = port;
    int count = count_of(rtsp);

    g_rtsp.handle = xop::RtspServer::Create(&event_loop());
    xop::RtspServer *server = g_rtsp.handle.get();
    errno = 0;
    if (!server->Start("0.0.0.0", static_cast<uint16_t>(port)))
        LOGE("RTSP server cannot listen on port %d (ports.rtsp of network_setup.json): %s\n", port,
             errno ? strerror(errno) : "not started");
    if (g_rtsp.auth_switch == 1)
        server->SetAuthConfig("-_-", g_rtsp.auth_user, g_rtsp.auth_password);

    if (count > 2)
        count = 2;
    for (int i = 0; i < count; ++i) {
        Json &e = rtsp[i];
        int sw = e["switch"].get<int>();
        int venctype = e["venctype"].get<int>();
        int aenctype = e["aenctype"].get<int>();
        int sample_rate = e["sample_rate"].get<int>();
        int framerate = e["framerate"].get<int>();
        std::string name = e["name"].get<std::string>();
        char url[512];
        snprintf(url, sizeof url, "rtsp://%s:%d/%s", addr, port, name.c_str());
        e["url"] = url;
        RtspSlot &s = g_rtsp.slot[i];
        s.stream_id = e["stream_id"].get<int>();
        s.clients = 0;
        s.name = name;
        s.framerate = framerate;
        s.venctype = venctype;
        s.aenctype = aenctype;
        s.sample_rate = sample_rate;
        // The slot counts from here, so a type error in a later entry still
        // leaves this one to be taken down by destroy.
        g_rtsp.session_count = i + 1;
        if (sw != 1)
            continue;
        s.ring = ringbuf_create(ring_bytes(), "rtsp video+audio");
        add_session(server, s);
        LOGD("create rtsp server=%s, venctype=%d \n", url, venctype);
    }
    if (count < 1)
        g_rtsp.session_count = 0;

    g_rtsp.server = server;
    g_rtsp.audio_sessions = count_audio_sessions();
    start_senders();
    g_rtsp.feed_enabled = 1;
    return 0;
}

void rtsp_server_set_ring_bytes_for_test(uint32_t bytes) { g_ring_bytes_for_test = bytes; }

int rtsp_server_data_feed(es_data_packet *pkt) {
    if (g_rtsp.feed_enabled.load() != 1 || !pkt)
        return 0;
    if (is_live_video(pkt->type))
        stage_stamp(STAGE_TO_RTSP, pkt->chn, static_cast<uint32_t>(pkt->seq), 0);
    for (int i = 0; i < g_rtsp.session_count && i < 2; ++i) {
        RtspSlot &s = g_rtsp.slot[i];
        if (!s.ring || !s.session)
            continue;
        if (s.clients.load() <= 0) {
            // Nothing is queued for a session without clients, but its
            // parameter sets go to the kit so that the first client's
            // DESCRIBE can be answered at once.
            if ((pkt->type == ES_TYPE_H264_KEY || pkt->type == ES_TYPE_H265_KEY) && pkt->chn == s.stream_id)
                push_frame(s.session_id.load(), xop::channel_0, pkt->data[2], static_cast<uint32_t>(pkt->len[2]),
                           xop::VIDEO_FRAME_I, 0, 0, 0);
            continue;
        }
        try {
            const void *chunks[3] = {pkt, pkt->data[0], pkt->data[2]};
            uint32_t lens[3] = {static_cast<uint32_t>(sizeof *pkt), static_cast<uint32_t>(pkt->len[0]),
                                static_cast<uint32_t>(pkt->len[2])};
            switch (pkt->type) {
            case ES_TYPE_H264:
            case ES_TYPE_H265:
            case ES_TYPE_MJPEG:
                if (pkt->chn == s.stream_id)
                    ringbuf_write_chunks(s.ring, chunks, lens, 2);
                break;
            case ES_TYPE_H264_KEY:
            case ES_TYPE_H265_KEY:
                // Without this key frame the session's players only get
                // pictures they cannot decode until the next natural one:
                // a key frame the ring could not take is asked for again.
                if (pkt->chn == s.stream_id && ringbuf_write_chunks(s.ring, chunks, lens, 3) == 0 &&
                    (pkt->chn == 0 || pkt->chn == 1))
                    g_rtsp.key_request[pkt->chn] = 1;
                break;
            case ES_TYPE_AAC:
            case ES_TYPE_MP3:
                if (!g_rtsp.no_audio) // the sessions have no audio track then
                    ringbuf_write_chunks(s.ring, chunks, lens, 2);
                break;
            default:
                break;
            }
        } catch (const std::exception &e) {
            LOGE("exception catched : %s\n", e.what());
        }
    }
    if (pkt->type >= ES_TYPE_H264 && pkt->type <= ES_TYPE_H265_KEY && (pkt->chn == 0 || pkt->chn == 1) &&
        g_rtsp.key_request[pkt->chn].exchange(0))
        return ES_REQUEST_KEYFRAME;
    return 0;
}

int rtsp_server_destroy() {
    g_rtsp.feed_enabled = 0;
    g_rtsp.audio_sessions = 0;
    stop_senders();
    g_rtsp.server = nullptr;
    if (g_rtsp.handle)
        g_rtsp.handle->Stop();
    int existing = g_rtsp.session_count;
    for (int i = 0; i < existing && i < 2; ++i) {
        g_rtsp.slot[i].clients = 0;
        g_rtsp.slot[i].session = nullptr;
    }
    LOGD("g_rtspserver stop done\n");
    for (int i = 0; i < existing && i < 2; ++i) {
        RtspSlot &s = g_rtsp.slot[i];
        ringbuf_free(s.ring);
        s.ring = nullptr;
        s.stream_id = -1;
        s.clients = 0;
        s.session_id = 0;
    }
    if (existing > 0) {
        g_rtsp.port = kDefaultPort;
        g_rtsp.auth_switch = 0;
    }
    g_rtsp.session_count = 0;
    return 0;
}

int rtsp_server_client_count() {
    int n = 0;
    for (int i = 0; i < g_rtsp.session_count && i < 2; ++i)
        n += g_rtsp.slot[i].clients.load();
    return n;
}

// Runs on the distributor's thread, between two packets: the feed does not
// run meanwhile, so a slot can get a new session and an emptied ring. Only
// the sessions whose codecs changed are rebuilt; their clients are closed
// and come back for the new description.
int rtsp_server_follow_codecs(const MediaCodecs &now) {
    xop::RtspServer *server = g_rtsp.server.load();
    if (g_rtsp.feed_enabled.load() != 1 || !server)
        return 0;
    bool stale[2] = {false, false};
    for (int i = 0; i < g_rtsp.session_count && i < 2; ++i) {
        RtspSlot &s = g_rtsp.slot[i];
        if (!s.session)
            continue;
        int v = s.stream_id == 0 || s.stream_id == 1 ? now.video[s.stream_id] : -1;
        if (v < 0)
            v = s.venctype;
        int a = now.audio >= 0 ? now.audio : s.aenctype;
        int r = now.audio_rate > 0 ? now.audio_rate : s.sample_rate;
        if (v == s.venctype && (g_rtsp.no_audio || (a == s.aenctype && r == s.sample_rate)))
            continue;
        stale[i] = true;
        s.venctype = v;
        if (!g_rtsp.no_audio) {
            s.aenctype = a;
            s.sample_rate = r;
        }
    }
    if (!stale[0] && !stale[1])
        return 0;
    stop_senders();
    for (int i = 0; i < 2; ++i) {
        if (!stale[i])
            continue;
        RtspSlot &s = g_rtsp.slot[i];
        server->RemoveSession(s.session_id.load());
        s.session = nullptr;
        s.session_id = 0;
        s.clients = 0;
        ringbuf_reset(s.ring);
        add_session(server, s);
        LOGD("rtsp session %s rebuilt: venctype=%d, aenctype=%d\n", s.name.c_str(), s.venctype, s.aenctype);
    }
    g_rtsp.audio_sessions = count_audio_sessions();
    start_senders();
    return 0;
}

bool rtsp_server_carries(int kind, int codec, std::string *why) {
    bool ok = kind == MEDIA_CODEC_AUDIO ? g_rtsp.audio_sessions.load() == 0 || carries_audio(codec)
                                        : codec >= 0 && codec <= 2;
    if (!ok && why)
        *why = "param error !!!";
    return ok;
}

namespace {

int int_or(const Json &j, const char *key, int dflt) {
    auto it = j.find(key);
    return it != j.end() && it->is_number_integer() ? it->get<int>() : dflt;
}

// The factory sessions and login of stream_setup.json, served when the
// stored ones cannot be read: a damaged file must not stop the daemon.
Json factory_rtsp() {
    Json e = {{"switch", 1},   {"name", "live/av0"}, {"stream_id", 0}, {"venctype", 0},
              {"aenctype", 0}, {"sample_rate", 48000}, {"framerate", 30}, {"url", ""}};
    Json sub = e;
    sub["name"] = "sub/av";
    sub["stream_id"] = 1;
    return Json::array({e, sub});
}

Json factory_rtsp_auth() { return {{"switch", 0}, {"username", ""}, {"password", ""}, {"no_audio", 0}}; }

// The RTSP server writes each session's address into the entries it is
// given: the stored ones when it can read them all, else the factory copy.
Json &rtsp_sessions(Json &stream, Json &factory) {
    auto it = stream.find("rtsp");
    std::string why = "missing";
    if (it != stream.end()) {
        bool ok = it->is_array();
        if (!ok)
            why = "not a list";
        for (size_t i = 0; ok && i < it->size() && i < 2; ++i)
            ok = rtsp_entry_valid((*it)[i], &why);
        if (ok)
            return *it;
    }
    LOGW("stream_setup rtsp: %s, serving the factory sessions\n", why.c_str());
    return factory;
}

// The login section as the server takes it. A missing one (or the null a
// read once stored) is the factory setting, no login. One that is there but
// cannot be read closes the sessions: its login may have been on, and the
// streams are not served without it.
bool rtsp_auth_of(const Json &stream, Json *auth) {
    auto it = stream.find("rtsp_auth");
    if (it == stream.end() || it->is_null()) {
        LOGW("stream_setup rtsp_auth is missing, using the factory setting (no login)\n");
        *auth = factory_rtsp_auth();
        return true;
    }
    bool ok = it->is_object();
    for (const char *k : {"switch", "no_audio"})
        ok = ok && (!it->contains(k) || it->at(k).is_number_integer());
    for (const char *k : {"username", "password"})
        ok = ok && (!it->contains(k) || it->at(k).is_string());
    if (!ok) {
        LOGE("stream_setup rtsp_auth cannot be read: no RTSP session is served until it is set again\n");
        return false;
    }
    *auth = *it;
    return true;
}

// The codec keys of the RTSP entries follow the encoders: venctype the
// codec of the entry's stream, aenctype and sample_rate the audio's. True
// when one of them changed.
bool rtsp_entries_follow(Json &rtsp, const MediaCodecs &now) {
    if (!rtsp.is_array())
        return false;
    bool changed = false;
    for (Json &e : rtsp) {
        if (!e.is_object())
            continue;
        auto set = [&](const char *key, int value) {
            auto it = e.find(key);
            if (it != e.end() && it->is_number_integer() && it->get<int>() == value)
                return;
            e[key] = value;
            changed = true;
        };
        int sid = int_or(e, "stream_id", -1);
        if ((sid == 0 || sid == 1) && now.video[sid] >= 0)
            set("venctype", now.video[sid]);
        if (now.audio >= 0)
            set("aenctype", now.audio);
        if (now.audio >= 0 && now.audio_rate > 0)
            set("sample_rate", now.audio_rate);
    }
    return changed;
}

// The server with the stored login and sessions, each announcing what the
// encoders run, whatever the entries said when they were stored.
int rtsp_output_start(const StreamOutputStart &s) {
    Framework &fw = s.fw();
    int rtsp_port = setting_or_factory(s.ports(), "rtsp", 554, "network_setup ports.rtsp").get<int>();
    std::lock_guard<std::recursive_mutex> lk(fw.stream_lock());
    Json &live_stream = fw.doc(DOC_STREAM);
    Json auth, factory = factory_rtsp(), closed = Json::array();
    bool auth_ok = rtsp_auth_of(live_stream, &auth);
    bool save = false;
    if (auth_ok) {
        rtsp_server_auth_config(auth);
        Json &sessions = rtsp_sessions(live_stream, factory);
        save = rtsp_entries_follow(sessions, media_running_codecs()) && &sessions != &factory;
        rtsp_server_create(sessions, rtsp_port);
    } else {
        rtsp_server_create(closed, rtsp_port);
    }
    if (save)
        fw.save_setup(DOC_STREAM);
    return 0;
}

// The sessions are rebuilt first, then the stored entries say what they
// now carry.
void rtsp_output_follow_codecs(Framework &fw, const MediaCodecs &now) {
    rtsp_server_follow_codecs(now);
    std::lock_guard<std::recursive_mutex> lk(fw.stream_lock());
    Json factory = factory_rtsp();
    Json &sessions = rtsp_sessions(fw.doc(DOC_STREAM), factory);
    if (&sessions != &factory && rtsp_entries_follow(sessions, now))
        fw.save_setup(DOC_STREAM);
}

} // namespace

const StreamOutput rtsp_server_output = [] {
    StreamOutput o;
    o.name = "RTSP";
    o.slot = 2;
    o.feed = rtsp_server_data_feed;
    o.core.start_at = 1;
    o.core.start = rtsp_output_start;
    o.core.stop_at = 1;
    o.core.stop = rtsp_server_destroy;
    o.codecs_changed = rtsp_output_follow_codecs;
    o.carries = rtsp_server_carries;
    return o;
}();
