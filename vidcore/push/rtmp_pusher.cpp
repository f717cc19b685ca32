// RTMP pusher: the main stream to up to two RTMP or RTMPS servers.
//
// The distributor's consumer copies each frame of encoder channel 0 into
// one ring; one sender thread drains it into every publishing slot; one
// monitor thread reconnects the slots whose connection broke. Each create
// starts a short-lived thread for the slot's first connection.
#include "push.h"

#include "global_params.h"
#include "log.h"
#include "ring_pages.h"
#include "ringbuf.h"
#include "rtmp_session.h"
#include "rtmp_test.h"

#include "../media/media.h"
#include "../system/queries/queries.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Upper bound for one ring record: header, parameter sets and frame together. The sender's read
// buffer has this size, and the ring holds five of them, 62,208,000 bytes, which still fits the
// uint32_t.
constexpr uint32_t kRtmpReadBufSize = 12441600;
constexpr uint32_t kRtmpRingSize = kRtmpReadBufSize * 5;
constexpr int kSlots = 2;
constexpr int kMaxReconnectAttempts = 10;

// State shared by the two threads, the feed and the control calls. When two locks are needed, mu
// is taken first and a slot's send_mu inside it. The first-connection thread takes send_mu without
// mu, which is why a caller may wait for it while holding mu.
struct Module {
    std::mutex mu; // slot creation, closing, exit and each monitor pass
    // The run flags are set by start and cleared by close, or by a failed thread start. The alive
    // flags belong to the threads, and close waits on them before it frees the ring and the
    // buffer.
    std::atomic<bool> monitor_run{false}, monitor_alive{false};
    std::atomic<bool> sender_run{false}, sender_alive{false};
    // Sampled at start and then once per monitor pass, so the feed can lag behind the cable by a
    // pass.
    std::atomic<bool> link_up{false};
    std::atomic<RingBuf *> ring{nullptr};
    std::atomic<uint8_t *> read_buf{nullptr};
    std::atomic<int> connecting{0}; // init_rtmp threads still running
    // pass_ms separates two monitor passes; retry_ms follows each reconnection attempt inside a
    // pass.
    std::atomic<int> pass_ms{2000}, retry_ms{5000};
    std::atomic<RtmpRecordHook> record_hook{nullptr};
    // Ends the threads' pauses early when the pusher stops.
    std::mutex sleep_mu;
    std::condition_variable sleep_cv;
};

// Both never freed: detached threads may still look at them while the
// process ends.
Module &mod() {
    static Module *m = new Module;
    return *m;
}

RTMPPushStream *slots() {
    static RTMPPushStream *s = new RTMPPushStream[kSlots];
    return s;
}

// Sleeps up to ms; false when the flag went down meanwhile.
bool pause_while(const std::atomic<bool> &run, int ms) {
    Module &m = mod();
    std::unique_lock<std::mutex> lk(m.sleep_mu);
    // The predicate is tested before the first wait, so a flag that is already down returns false
    // at once, and a spurious wake-up does not cut the pause short.
    return !m.sleep_cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return !run.load(); });
}

// Clear the run flag before calling this. Taking and releasing sleep_mu waits out a sleeper that
// has tested the flag but is not yet waiting; without it the notification could fall into that gap
// and the sleeper would sleep its full time.
void wake_sleepers() {
    Module &m = mod();
    { std::lock_guard<std::mutex> lk(m.sleep_mu); }
    m.sleep_cv.notify_all();
}

// Zero means the type is not pushed. The feed uses it to keep such packets out of the ring, and
// the dispatcher tests it again before sending.
int frame_code(int type) {
    switch (type) {
    case ES_TYPE_H264_KEY:
        return RTMP_FRAME_H264_KEY;
    case ES_TYPE_H265_KEY:
        return RTMP_FRAME_H265_KEY;
    case ES_TYPE_H264:
        return RTMP_FRAME_H264;
    case ES_TYPE_H265:
        return RTMP_FRAME_H265;
    case ES_TYPE_AAC:
        return RTMP_FRAME_AAC;
    case ES_TYPE_MP3:
        return RTMP_FRAME_MP3;
    case ES_TYPE_G711A:
        return RTMP_FRAME_G711A;
    default:
        return 0;
    }
}

// The frame handed on only points into the sender's read buffer, so every slot must be done with
// it before this returns and the next record overwrites it.
void rtmp_dispatch_frame(const es_data_packet &h) {
    if (h.len[0] <= 0 || h.chn != 0)
        return;
    const int code = frame_code(h.type);
    if (code == 0)
        return;
    // The hook runs before the slots are looked at, so it sees a frame even when nothing is
    // publishing.
    if (RtmpRecordHook hook = mod().record_hook.load())
        hook(&h);
    RtmpFrame f;
    f.time = uint32_t(h.pts);
    f.data = h.data[0];
    f.size = uint32_t(h.len[0]);
    f.code = code;
    f.key = code == RTMP_FRAME_H264_KEY || code == RTMP_FRAME_H265_KEY;
    if (f.key) {
        f.ps = h.data[2];
        f.ps_size = uint32_t(h.len[2]);
    }
    f.channels = h.audio_channels;
    f.sample_rate = h.sample_rate;
    // Slots are served one after the other: a send that blocks on one server delays the next slot
    // while the ring takes up new frames. The state read here is only a quick filter, since
    // SendRTMPData tests it again under send_mu.
    for (int i = 0; i < kSlots; ++i) {
        RTMPPushStream &s = slots()[i];
        if (s.state != RTMP_SLOT_PUBLISHING || s.url().empty())
            continue;
        s.last_pts = f.time;
        s.SendRTMPData(f);
    }
}

void rtmp_video_frame_send_thr() {
    Module &m = mod();
    pthread_setname_np(pthread_self(), "rtmp_send");
    m.sender_alive = true;
    RingPagesAhead pages;
    RingBuf *paged = nullptr;
    try {
        while (m.sender_run) {
            RingBuf *ring = m.ring.load();
            uint8_t *buf = m.read_buf.load();
            // Either pointer is null when its allocation failed at start. The thread then idles in
            // one-second pauses that close can end early.
            if (!ring || !buf) {
                pause_while(m.sender_run, 1000);
                continue;
            }
            if (ring != paged) {
                pages = RingPagesAhead();
                paged = ring;
            }
            pages.populate(ring);
            // A record larger than the buffer is dropped by the ring (-2).
            const int n = ringbuf_read_wait(ring, buf, kRtmpReadBufSize, 500);
            // The cast matters: compared with an unsigned sizeof, a result of -2 would turn into a
            // huge number and pass as a record. Records with a header and no payload are dropped
            // here too.
            if (n <= int(sizeof(es_data_packet)))
                continue;
            es_data_packet h;
            memcpy(&h, buf, sizeof h);
            const bool with_ps = h.type == ES_TYPE_H264_KEY || h.type == ES_TYPE_H265_KEY;
            // The lengths must account for the record exactly: with 40 bytes of parameter sets and
            // a 5,000 byte frame, n has to be sizeof h + 5040. The sum is done in 64 bits so that
            // two large 32-bit lengths cannot overflow it.
            const int64_t ps_len = with_ps ? h.len[2] : 0;
            if (ps_len < 0 || h.len[0] < 0 || int64_t(sizeof h) + ps_len + h.len[0] != n)
                continue;
            // The pointers stored in the record are the producer's and mean nothing by now. They
            // are rebuilt from the layout the feed writes: header, parameter sets, frame.
            h.data[2] = with_ps ? buf + sizeof h : nullptr;
            h.len[2] = int32_t(ps_len);
            h.data[0] = buf + sizeof h + ps_len;
            h.data[1] = nullptr;
            rtmp_dispatch_frame(h);
        }
    } catch (const std::exception &e) {
        LOGE("rtmp_video_frame_send_thr: %s\n", e.what());
    }
    LOGD("rtmp_video_frame_send_thr exit OK \n");
    m.sender_alive = false;
}

// One round over the slots, with mu held throughout, including the connection attempts and the
// pauses after them; creating or closing a stream waits that long. The outage flag lives in the
// monitor thread and limits the warning to one per outage.
void monitor_pass(bool &outage) {
    Module &m = mod();
    std::lock_guard<std::mutex> lk(m.mu);
    const bool up = eth0_link_is_up();
    // The outage is logged before the feed is told, so anyone who sees the
    // feed refuse finds the reason already in the log.
    if (!up) {
        if (!outage)
            LOGW("No network cable skipped monitoring \n");
        outage = true;
        m.link_up = false;
        return;
    }
    m.link_up = true;
    // After an outage every running slot is reconnected, even one that still looks connected and
    // one that had been given up. This is how a slot in the given-up state gets back into the
    // loop.
    if (outage) {
        for (int i = 0; i < kSlots; ++i)
            if (slots()[i].running)
                slots()[i].state = RTMP_SLOT_NET_RESTORED;
        outage = false;
    }
    for (int i = 0; i < kSlots && m.monitor_run; ++i) {
        RTMPPushStream &s = slots()[i];
        if (!s.running)
            continue;
        int st = s.state;
        if (st == RTMP_SLOT_FREE || st == RTMP_SLOT_RECONNECTING || st == RTMP_SLOT_GIVEN_UP)
            continue;
        // IsRTMPConnected takes send_mu, so this check waits for a send in progress. A restored
        // slot keeps its state because it is reconnected below anyway.
        if (!s.IsRTMPConnected() && st != RTMP_SLOT_NET_RESTORED) {
            s.state = RTMP_SLOT_FAILED;
            st = RTMP_SLOT_FAILED;
        }
        if (st != RTMP_SLOT_FAILED && st != RTMP_SLOT_NET_RESTORED)
            continue;
        s.state = RTMP_SLOT_RECONNECTING;
        // On failure InitRTMP has already chosen the state: FAILED is tried again in the next
        // pass, GIVEN_UP is skipped from then on.
        if (s.ReconnectRTMP() == 0) {
            s.reconnect_failures = 0;
            s.reconnect_attempts = 0;
            ++s.reconnect_successes;
            s.state = RTMP_SLOT_PUBLISHING;
        } else {
            ++s.reconnect_failures;
        }
        // A success zeroes the count just before this increment and so leaves it at 1. With the
        // default pauses and one failing slot, the first and the tenth attempt lie at least 9 x (5
        // + 2) = 63 seconds apart.
        if (++s.reconnect_attempts == kMaxReconnectAttempts) {
            s.state = RTMP_SLOT_GIVEN_UP;
            LOGW("A total of reconnection [%d], failure [%d], success [%d] \n", s.reconnect_attempts,
                 s.reconnect_failures, s.reconnect_successes);
        }
        pause_while(m.monitor_run, m.retry_ms);
    }
}

void rtmp_monitor_thr() {
    Module &m = mod();
    pthread_setname_np(pthread_self(), "rtmp_monitor");
    m.monitor_alive = true;
    bool outage = false;
    try {
        while (m.monitor_run) {
            monitor_pass(outage);
            pause_while(m.monitor_run, m.pass_ms);
        }
    } catch (const std::exception &e) {
        LOGE("rtmp_monitor_thr: %s\n", e.what());
    }
    LOGD("rtmp_monitor_thr exit OK \n");
    m.monitor_alive = false;
}

// Body of the thread for a slot's first connection. gen is the slot's generation at creation;
// CloseRTMP raises it, so a mismatch shows that the slot was closed, and perhaps reused, during
// the attempt.
void init_rtmp(int i, uint32_t gen) {
    Module &m = mod();
    try {
        RTMPPushStream &s = slots()[i];
        if (s.InitRTMP() == 0)
            LOGD("rtmp[%d].InitRTMP() success! \n", i);
        else
            LOGD("rtmp[%d].InitRTMP() failed! \n", i);
        std::lock_guard<std::mutex> lk(s.send_mu);
        // Tested under send_mu, where CloseRTMP changes the generation. The slot counts as running
        // even after a failed attempt, because the monitor looks at running slots only and would
        // otherwise never retry it.
        if (s.generation == gen) {
            s.running = true;
            s.init_done = 1;
        }
    } catch (const std::exception &e) {
        LOGE("init_rtmp: %s\n", e.what());
    }
    // Outside the try block, so the count goes down after an exception too; exit waits for it to
    // reach zero.
    --m.connecting;
}

// The publish URL of an entry, and whether it goes in Enhanced RTMP form
// (protocol "Enhanced_RTMP", or a live-platform target with a key).
std::string entry_url(const Json &entry, std::string *key_out, bool *enhanced) {
    // The key is cleared here, but enhanced is only ever raised, so the caller must pass it in as
    // false.
    key_out->clear();
    const std::string url = publish_entry_url(entry, key_out);
    auto sv = entry.find("service");
    if (entry.contains("key") && sv != entry.end() && sv->get<std::string>() == "youtube" && !key_out->empty())
        *enhanced = true;
    auto p = entry.find("protocol");
    if (p != entry.end() && p->get<std::string>() == "Enhanced_RTMP")
        *enhanced = true;
    return url;
}

// These readers throw when a key is missing or has the wrong type, which lets stream creation give
// up before it touches a slot.
int num(const Json &j, const char *key) { return j.at(key).get<int>(); }
int selected(const Json &j, const char *key) { return j.at(key).at("selected_id").get<int>(); }
// selected_id is a position in the list, not the value: 2 in [32000, 64000, 128000] gives 128000.
// A negative id becomes a huge size_t and at() throws.
int listed(const Json &j, const char *key, const char *list) {
    const Json &sec = j.at(key);
    return sec.at(list).at(size_t(sec.at("selected_id").get<int>())).get<int>();
}

// A lookup by URL reports a connecting slot as free, while a lookup by index reports it as
// connecting. A given-up slot shows as failed in both.
int status_of(int state, bool by_index) {
    switch (state) {
    case RTMP_SLOT_PUBLISHING:
        return RTMP_STATUS_PUBLISHING;
    case RTMP_SLOT_CONNECTING:
        return by_index ? RTMP_STATUS_CONNECTING : RTMP_STATUS_FREE;
    case RTMP_SLOT_FAILED:
    case RTMP_SLOT_GIVEN_UP:
        return RTMP_STATUS_FAILED;
    case RTMP_SLOT_NET_RESTORED:
        return RTMP_STATUS_NETWORK_RESTORED;
    case RTMP_SLOT_RECONNECTING:
        return RTMP_STATUS_RECONNECTING;
    default:
        return RTMP_STATUS_FREE;
    }
}

// Tests the condition before each sleep, so it costs nothing when already met. It does not report
// a time-out, and it counts the sleeps rather than the clock, so the real wait can exceed
// total_ms.
void wait_ms_until(const std::function<bool()> &done, int total_ms, int step_ms) {
    for (int waited = 0; waited < total_ms && !done(); waited += step_ms)
        std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
}

} // namespace

int rtmp_pusher_start() {
    LOGD("run rtmp_pusher_start \n");
    Module &m = mod();
    if (m.sender_run)
        return 0;
    rtmp_library_init();
    // Both flags go up before the threads exist: their loops test them on entry and would end at
    // once otherwise.
    m.sender_run = true;
    m.monitor_run = true;
    m.link_up = eth0_link_is_up();
    LOGD("malloc rtmp_videobuf \n");
    m.read_buf = static_cast<uint8_t *>(malloc(kRtmpReadBufSize));
    LOGD("ringbuffer_create rb_video \n");
    RingBuf *ring = ringbuf_create(kRtmpRingSize, "video for rtmp stream push");
    m.ring = ring;
    try {
        std::thread(rtmp_monitor_thr).detach();
        LOGD("detach rtmp_monitor_thr \n");
    } catch (const std::system_error &e) {
        // Lowering the flag tells rtmp_pusher_init not to wait for a thread that will never report
        // itself alive.
        m.monitor_run = false;
        LOGE("rtmp_monitor_thr create fail! ret:%d\n", e.code().value());
    }
    try {
        std::thread(rtmp_video_frame_send_thr).detach();
        LOGD("detach rtmp_video_frame_send_thr \n");
    } catch (const std::system_error &e) {
        m.sender_run = false;
        LOGE("rtmp_video_frame_send_thr create fail! ret:%d\n", e.code().value());
    }
    LOGD("run rtmp_pusher_start success! \n");
    return 0;
}

// The order is fixed: lower the flags, wake the sleepers and the ring reader, wait for both
// threads, then free what the sender reads through. It takes no lock on mu, since the monitor may
// hold that for a whole pass.
int rtmp_pusher_close() {
    LOGD("run rtmp_pusher_close \n");
    Module &m = mod();
    m.sender_run = false;
    m.monitor_run = false;
    wake_sleepers();
    if (RingBuf *ring = m.ring.load())
        ringbuf_wake(ring);
    wait_ms_until([&] { return !m.sender_alive; }, 60000, 20);
    wait_ms_until([&] { return !m.monitor_alive; }, 60000, 20);
    free(m.read_buf.exchange(nullptr));
    LOGD("free rtmp_videobuf success \n");
    ringbuf_free(m.ring.exchange(nullptr));
    LOGD("ringbuffer_destroy rb_video success \n");
    LOGD("run rtmp_pusher_close success! \n");
    return 0;
}

int rtmp_pusher_exit() {
    LOGD("run rtmp_pusher_exit \n");
    Module &m = mod();
    rtmp_pusher_close();
    // The pause before the slots are closed only lets the threads end, and
    // the close has waited for both: nothing to wait for here (a fixed
    // second would lengthen every media-core restart).
    {
        std::lock_guard<std::mutex> lk(m.mu);
        for (int i = 0; i < kSlots; ++i) {
            RTMPPushStream &s = slots()[i];
            // An attempt under way gets up to five seconds to finish. After that the slot is
            // closed regardless, and the raised generation makes the late attempt drop its own
            // connection.
            if (s.init_done == 0) {
                wait_ms_until([&] { return s.init_done != 0; }, 5000, 200);
                s.CloseRTMP();
            } else if (s.running) {
                s.CloseRTMP();
            }
        }
    }
    // A connection attempt that a close overtook ends within its link
    // time-out; nothing of the pusher outlives the exit.
    wait_ms_until([&] { return m.connecting == 0; }, 15000, 20);
    LOGD("CloseRTMP success \n");
    return 1;
}

int rtmp_pusher_init(Framework &, const Json &publish, const Json &venc0, const Json &audio) {
    LOGD("run rtmp_pusher_init \n");
    rtmp_pusher_start();
    // The threads run before the first stream is created: waited for up to
    // a second, not slept for one (every media-core start would take it).
    Module &m = mod();
    wait_ms_until([&] { return (!m.sender_run || m.sender_alive) && (!m.monitor_run || m.monitor_alive); }, 1000,
                  5);
    if (!publish.is_array() && !publish.is_object())
        return 1;
    for (const Json &entry : publish) {
        if (!entry.is_object())
            continue;
        auto p = entry.find("protocol");
        auto sw = entry.find("switch");
        if (p == entry.end() || !p->is_string() || sw == entry.end() || !sw->is_number())
            continue; // already reported by the stream start-up
        if (sw->get<int>() == 0 || (*p != "RTMP" && *p != "Enhanced_RTMP"))
            continue;
        // An entry with missing or mistyped settings throws; it is logged and the remaining
        // entries are still started.
        try {
            rtmp_pusher_create_stream(entry, venc0, audio);
        } catch (const std::exception &e) {
            LOGE("a publish entry cannot be pushed (%s)\n", e.what());
        }
    }
    return 1;
}

// Returns 1 once the attempt is under way, 7 when no slot is available and 8 for an unusable URL.
// The outcome of the connection shows only later, through the status calls. Unreadable settings
// throw to the caller.
int rtmp_pusher_create_stream(const Json &entry, const Json &venc0, const Json &audio) {
    LOGD("rtmp_pusher_create_stream() \n");
    RtmpSlotConfig c;
    c.url = entry_url(entry, &c.key, &c.enhanced);
    const std::string shown = mask_secret(c.url, c.key);
    if (has_whitespace(c.url) || !is_valid_rtmp_url(c.url)) {
        LOGE("rtmp_pusher_create_stream() rtmp_url=%s invalid \n", shown.c_str());
        return 8;
    }
    LOGD("rtmp_pusher_create_stream() rtmp_url=%s \n", shown.c_str());
    // Everything is read before a slot is touched: an entry that cannot be
    // read changes nothing.
    const int index = num(entry, "index");
    auto ua = entry.find("use_authentication");
    if (ua != entry.end() && ua->get<int>() == 1) {
        c.use_authentication = true;
        if (entry.contains("username"))
            c.username = entry.at("username").get<std::string>();
        if (entry.contains("password"))
            c.password = entry.at("password").get<std::string>();
    }
    c.vcodec = selected(venc0, "codec");
    c.vprofile = selected(venc0, "profile");
    c.ratecontrol = selected(venc0, "ratecontrol");
    c.vbitrate = num(venc0, "bitrate");
    c.width = num(venc0, "width");
    c.height = num(venc0, "height");
    c.framerate = num(venc0, "framerate");
    c.gop = num(venc0, "gop");
    c.max_qp = num(venc0, "MaxQP");
    c.min_qp = num(venc0, "MinQP");
    c.keyinterval = num(venc0, "keyinterval");
    c.key_min_qp = num(venc0, "keyMinQP");
    c.qp_level = num(venc0, "QPlevel");
    c.acodec = selected(audio, "codec");
    c.abitrate = listed(audio, "bitrate", "bitrate_list");
    c.sample_rate = listed(audio, "sample_rate", "sample_rate_list");
    c.bit_width = num(audio, "bit_width");
    c.channels = num(audio, "channel");
    c.volume = num(audio, "volume");

    Module &m = mod();
    std::lock_guard<std::mutex> lk(m.mu);
    int busy = 0, chosen = -1;
    for (int i = 0; i < kSlots; ++i) {
        RTMPPushStream &s = slots()[i];
        // A push with the same index is replaced. CloseRTMP empties the slot's URL, which makes
        // the slot eligible again further down in this same round.
        if (s.index == index) {
            s.running = false;
            s.CloseRTMP();
            s.state = RTMP_SLOT_FREE;
        }
        const std::string su = s.url();
        // A slot still making its first connection to the same URL counts as busy although it is
        // not running yet. With slot 0 publishing and slot 1 empty, busy is 1 and chosen is 1;
        // with both running, chosen stays -1 and the call returns 7.
        if (s.running)
            ++busy;
        else if (s.init_done == 0 && su == c.url)
            ++busy;
        if (chosen < 0 && ((!s.running && s.init_done == 1) || su.empty()))
            chosen = i;
    }
    LOGD("run_index=%d,index=%d \n", busy, chosen);
    if (chosen < 0 || busy >= kSlots)
        return 7;
    RTMPPushStream &s = slots()[chosen];
    s.set_config(c);
    s.index = index;
    s.reconnect_attempts = s.reconnect_failures = s.reconnect_successes = 0;
    s.init_done = 0;
    // Counted before the thread starts, so exit cannot read zero while an attempt is about to
    // begin. The configuration is already in place because the thread reads it from the slot.
    ++m.connecting;
    try {
        std::thread(init_rtmp, chosen, s.generation.load()).detach();
    } catch (const std::system_error &e) {
        --m.connecting;
        s.init_done = 1;
        s.running = true;
        s.state = RTMP_SLOT_FAILED; // the monitor tries again
        LOGE("init_rtmp create fail! ret:%d\n", e.code().value());
    }
    return 1;
}

int rtmp_pusher_close_stream(const Json &entry) {
    Module &m = mod();
    std::lock_guard<std::mutex> lk(m.mu);
    LOGD("rtmp_pusher_close_stream() \n");
    std::string key;
    bool enhanced = false;
    const std::string shown = mask_secret(entry_url(entry, &key, &enhanced), key);
    LOGD("rtmp_pusher_close_stream() rtmp url=%s \n", shown.c_str());
    const int index = num(entry, "index");
    for (int i = 0; i < kSlots; ++i) {
        RTMPPushStream &s = slots()[i];
        if (s.index != index)
            continue;
        // The first connection is still being made: nothing is changed and the caller has to ask
        // again later.
        if (s.init_done == 0)
            return -2;
        s.CloseRTMP();
        LOGD("rtmp_pusher_close_stream() rtmp url=%s OK \n", shown.c_str());
        s.running = false;
        s.state = RTMP_SLOT_FREE;
        return 0;
    }
    return 0; // nothing holds it: the push is stopped
}

// Returns -1 while the pusher is stopped or the link is down, 0 for other channels, and 1 for a
// packet that was written or that the sender would ignore.
int rtmp_pusher_data_feed(es_data_packet *pkt) {
    Module &m = mod();
    if (!m.sender_run || !pkt || !m.link_up)
        return -1;
    if (pkt->chn != 0)
        return 0;
    RingBuf *ring = m.ring.load();
    if (!ring || frame_code(pkt->type) == 0 || pkt->len[0] < 0)
        return 1; // nothing the sender would send
    es_data_packet h = *pkt;
    // Microseconds become the milliseconds RTMP uses, cut to 32 bits: 5,000,000,000 gives
    // 5,000,000, and the value wraps to 0 after 2^32 ms, about 49.7 days.
    h.pts = int64_t(uint32_t(pkt->pts / 1000));
    const void *chunks[3] = {&h, pkt->data[0], nullptr};
    uint32_t lengths[3] = {sizeof h, uint32_t(pkt->len[0]), 0};
    int count = 2;
    // Parameter sets go in front of the frame, the order in which the sender takes the record
    // apart.
    if ((pkt->type == ES_TYPE_H264_KEY || pkt->type == ES_TYPE_H265_KEY) && pkt->len[2] > 0 && pkt->data[2]) {
        chunks[1] = pkt->data[2];
        lengths[1] = uint32_t(pkt->len[2]);
        chunks[2] = pkt->data[0];
        lengths[2] = uint32_t(pkt->len[0]);
        count = 3;
    } else {
        // A key frame may announce parameter sets without a pointer to them. Left in the header, a
        // length of 40 would make the sender expect 40 bytes that were never written and drop the
        // frame.
        h.len[2] = 0;
    }
    ringbuf_write_chunks(ring, chunks, lengths, count);
    return 1;
}

// Works without mu, so a status query is not held up while the monitor reconnects a slot.
int rtmp_pusher_get_status(int index) {
    for (int i = 0; i < kSlots; ++i)
        if (slots()[i].index == index)
            return status_of(slots()[i].state, true);
    return RTMP_STATUS_FREE;
}

int rtmp_pusher_get_status_by_url(const char *url) {
    if (!url)
        return RTMP_STATUS_FREE;
    for (int i = 0; i < kSlots; ++i)
        if (slots()[i].url() == url)
            return status_of(slots()[i].state, false);
    return RTMP_STATUS_FREE;
}

// The rate is the one UpdateBandwidth last worked out, from video payload only: 1,536,000 bytes in
// 3 seconds are 12,000 kbit, so 4000.
double rtmp_pusher_get_bandwidth(int index) {
    for (int i = 0; i < kSlots; ++i) {
        RTMPPushStream &s = slots()[i];
        if (s.index == index)
            return s.state == RTMP_SLOT_PUBLISHING ? double(s.kbps.load()) : 0.0;
    }
    return 0.0;
}

RTMPPushStream *rtmp_test_slot(int i) { return &slots()[i]; }
// Unlike the status calls this takes mu, so it waits for a monitor pass to end. It returns -1 when
// no running slot has the index.
int rtmp_test_reconnections(int index) {
    std::lock_guard<std::mutex> lk(mod().mu);
    for (int i = 0; i < kSlots; ++i)
        if (slots()[i].running && slots()[i].index == index)
            return slots()[i].reconnect_successes;
    return -1;
}
RingBuf *rtmp_test_ring() { return mod().ring.load(); }
void rtmp_test_set_record_hook(RtmpRecordHook hook) { mod().record_hook = hook; }
void rtmp_test_set_pauses(int pass_ms, int retry_ms) {
    mod().pass_ms = pass_ms;
    mod().retry_ms = retry_ms;
}

namespace {

// The pushes themselves start from the whole list (rtmp_pusher_init); an
// entry switched on marks the push as on.
bool rtmp_pusher_publish(const StreamOutputStart &, const std::string &protocol, const Json &) {
    if (protocol != "RTMP")
        return false;
    GlobalParams gp;
    global_params_image_init(&gp);
    gp.rtmp_push_on = 1;
    global_params_set(&gp, GP_RTMP_PUSH_ON);
    return true;
}

bool rtmp_pusher_publish_status(const std::string &protocol, const Json &entry, const std::string &, int *status,
                                double *bandwidth) {
    if (protocol != "RTMP" && protocol != "Enhanced_RTMP")
        return false;
    // An entry without a numeric index is looked up as -1.
    int index = entry.contains("index") && entry["index"].is_number() ? entry["index"].get<int>() : -1;
    *status = rtmp_pusher_get_status(index);
    *bandwidth = rtmp_pusher_get_bandwidth(index);
    return true;
}

} // namespace

const StreamOutput rtmp_pusher_output = [] {
    StreamOutput o;
    o.name = "RTMP";
    o.slot = 5;
    o.feed = rtmp_pusher_data_feed;
    o.core.start_at = 4;
    o.core.start = [](const StreamOutputStart &s) {
        // With no encoder configured an empty object is passed instead of indexing an empty list.
        // Each enabled entry with a valid URL then fails on the missing settings and is logged.
        rtmp_pusher_init(s.fw(), s.publish(), !s.venc().empty() ? s.venc()[0] : Json::object(), s.audio());
        return 0;
    };
    o.core.stop_at = 3;
    o.core.stop = rtmp_pusher_exit;
    o.publish = rtmp_pusher_publish;
    o.publish_status = rtmp_pusher_publish_status;
    return o;
}();
