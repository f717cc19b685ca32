#define LOG_SOURCE_NAME "Record.cpp"

#include "record_module.h"
#include "record_task_list_json.h"

#include "log.h"
#include "../media/media.h"
#include "product_config.h"
#include "record.h"
#include "ring_pages.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <semaphore.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {


int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void sleep_us(int us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }

bool is_key_type(int32_t ft) { return ft == AV_FRAME_H264_KEY || ft == AV_FRAME_H265_KEY; }

// What only this file touches of the module: the buffers, the ring, and the
// writer thread's own bookkeeping.
struct Buffers {
    // The feed writes the ring while Record_exit may free it.
    std::mutex feed_mu;
    RingBuf *ring = nullptr; // guarded by feed_mu for the feed; the writer uses its own copy
    // The writer reads each frame in place from the ring; this holds the
    // few that wrap at the ring's end.
    std::unique_ptr<uint8_t[]> read_buf;
    // A flush asked for by another thread while the writer may be writing a
    // frame from the ring: the write index then, and bit 32 set; the writer
    // drops what came before it.
    std::atomic<uint64_t> flush_mark{0};
    std::mutex life_mu; // Record_init against Record_exit
    // The writer waits for frames on this semaphore, not on the ring's own
    // wake-up: the ring's wake-up lock would be shared by the feed and the
    // writer, and a writer preempted while holding it would hold up the
    // distributor's thread. The feed posts only when the writer said it is
    // about to wait (writer_waiting), once per wait.
    sem_t wake;
    std::atomic<int> writer_waiting{0};
    Buffers() { sem_init(&wake, 0, 0); }

    // The writer thread only.
    AVData saved{};
    std::vector<uint8_t> saved_params, saved_payload;
    // The recorders up to this mark got the key frame when it was caught.
    uint64_t caught_upto = 0;
    int64_t pending_since = 0;
    bool empty_seen = false;
    int64_t empty_since = 0;
};

Buffers &buffers() {
    // Never destroyed: the detached writer may still be ending at exit.
    static Buffers *b = new Buffers;
    return *b;
}

void drop_saved_key_frame(Buffers &b) {
    b.saved = AVData{};
    std::vector<uint8_t>().swap(b.saved_params);
    std::vector<uint8_t>().swap(b.saved_payload);
}

void keep_key_frame(Buffers &b, const AVData *frame) {
    b.saved = *frame;
    b.saved_params.clear();
    b.saved_payload.clear();
    if (frame->params && frame->params_len > 0)
        b.saved_params.assign(frame->params, frame->params + frame->params_len);
    if (frame->payload && frame->payload_len > 0)
        b.saved_payload.assign(frame->payload, frame->payload + frame->payload_len);
    b.saved.params = b.saved_params.empty() ? nullptr : b.saved_params.data();
    b.saved.params_len = static_cast<int32_t>(b.saved_params.size());
    b.saved.payload = b.saved_payload.empty() ? nullptr : b.saved_payload.data();
    b.saved.payload_len = static_cast<int32_t>(b.saved_payload.size());
}

// The kept key frame goes to the recorders opened since it was caught (the
// next file starts with it), then it is let go. The recorders that got it
// when it was caught do not get it again: a muxer refuses a second frame
// with the same time stamp, and that write error would close their file.
void release_saved_key_frame(RecordModule &m, Buffers &b) {
    AVData frame = b.saved;
    m.key_frame_pending.store(0);
    if (!m.tasks.empty())
        m.tasks.sendData(&frame, b.caught_upto);
    drop_saved_key_frame(b);
}

// The oldest frame of the ring, in place, waiting up to timeout_ms for one;
// 0 when none came. The frame stays the writer's until ringbuf_release.
int peek_frame(Buffers &b, RingBuf *ring, RingRecord *rec, int timeout_ms) {
    int n = ringbuf_peek(ring, rec);
    if (n != 0)
        return n;
    b.writer_waiting.store(1);
    // Announcing and the feed's publishing are both ordered here: either
    // the feed sees the announcement, or this read sees its frame.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    n = ringbuf_peek(ring, rec);
    if (n == 0) {
        struct timespec until;
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_nsec += static_cast<long>(timeout_ms) * 1000000L;
        until.tv_sec += until.tv_nsec / 1000000000L;
        until.tv_nsec %= 1000000000L;
        while (sem_clockwait(&b.wake, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {
        }
    }
    b.writer_waiting.store(0);
    return n != 0 ? n : ringbuf_peek(ring, rec);
}

void wake_writer(Buffers &b) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (b.writer_waiting.exchange(0))
        sem_post(&b.wake);
}

void writer_step(RecordModule &m, Buffers &b, RingBuf *ring, uint8_t *buf) {
    if (const uint64_t mark = b.flush_mark.exchange(0))
        ringbuf_reset_to(ring, static_cast<uint32_t>(mark));
    if (m.hold.load() && m.key_frame_pending.load()) {
        // Nobody opened the next file in time (a final stop, or an open that
        // failed): the recorders still open must not starve, so reading
        // resumes (the key frame goes to a file opened meanwhile, if any).
        if (steady_ns() - b.pending_since <= kRecordHandoverLimitNs) {
            sleep_us(200);
            return;
        }
        release_saved_key_frame(m, b);
    }
    if (m.tasks.empty()) {
        // The ring keeps a few seconds for a file that follows at once; with
        // nobody recording for longer, the next recording must start with
        // what is current, not with the oldest frames the ring still holds.
        int64_t now = steady_ns();
        if (!b.empty_seen) {
            b.empty_seen = true;
            b.empty_since = now;
        } else if (now - b.empty_since > kRecordHandoverLimitNs) {
            ringbuf_reset(ring);
        }
        sleep_us(200);
        return;
    }
    b.empty_seen = false;
    RingRecord rec{};
    const int n = peek_frame(b, ring, &rec, 10);
    if (n <= 0)
        return;
    // Let go of the frame however its writing ends.
    struct Release {
        RingBuf *ring;
        const RingRecord *rec;
        ~Release() { ringbuf_release(ring, rec); }
    } release{ring, &rec};
    if (n <= static_cast<int>(sizeof(AVData)))
        return;
    if (static_cast<uint32_t>(n) > kRecordFrameBufferSize) {
        LOGW("ring %s: record of %d bytes dropped, reader holds %u\n", ring->name, n, kRecordFrameBufferSize);
        return;
    }
    // The header is copied out (the ring keeps it unaligned); the frame's
    // bytes are read where they lie, unless they wrap at the ring's end.
    AVData h;
    const uint8_t *after;
    if (rec.len[1] == 0) {
        memcpy(&h, rec.part[0], sizeof h);
        after = rec.part[0] + sizeof h;
    } else {
        memcpy(buf, rec.part[0], rec.len[0]);
        memcpy(buf + rec.len[0], rec.part[1], rec.len[1]);
        memcpy(&h, buf, sizeof h);
        after = buf + sizeof h;
    }
    m.last_frame_time.store(steady_ns());
    record_frame_dispatch(&h, const_cast<uint8_t *>(after));
}

} // namespace

RecordModule &record_module() {
    // Never destroyed: the detached writer may still be ending at exit.
    static RecordModule *m = new RecordModule;
    return *m;
}

RecordTaskList &record_task_list() { return record_module().tasks; }

ProductConfig *record_product_config() { return record_module().product.load(); }
int record_product_id() {
    ProductConfig *cfg = record_product_config();
    return cfg ? cfg->product_id : -1;
}

RingBuf *record_ring() {
    Buffers &b = buffers();
    std::lock_guard<std::mutex> lk(b.feed_mu);
    return b.ring;
}

void record_ring_flush() {
    Buffers &b = buffers();
    std::lock_guard<std::mutex> lk(b.feed_mu);
    if (b.ring)
        b.flush_mark.store((uint64_t{1} << 32) | b.ring->write_index.load());
}

int record_set_product_config(ProductConfig *cfg) {
    RecordModule &m = record_module();
    m.product.store(cfg);
    m.tasks.set_product(cfg);
    record_task_list_json().set_product_config(cfg);
    return 0;
}

int record_is_running() { return record_module().tasks.empty() ? 0 : 1; }

int Record_init(Framework &) {
    RecordModule &m = record_module();
    Buffers &b = buffers();
    std::lock_guard<std::mutex> life(b.life_mu);
    if (m.inited.load())
        return 0;
    std::unique_ptr<uint8_t[]> read_buf(new (std::nothrow) uint8_t[kRecordFrameBufferSize]);
    RingBuf *ring = ringbuf_create(kRecordRingSize, "video for record");
    if (!read_buf || !ring) {
        LOGE("no memory for the record ring\n");
        ringbuf_free(ring);
        return -1;
    }
    // Every page of the ring is made here, off the distributor's thread:
    // the feed writes into the ring from now on whether anything records
    // or not, so all of them are taken within its first round anyway, and
    // faulted in one at a time they would cost the distributor's thread
    // through that round (and the writer, taking them ahead of it, cannot
    // stay ahead while a storage holds it up). The read buffer's pages come
    // as the frames that wrap at the ring's end first reach them.
    ring_pages_take_all(ring);
    b.read_buf = std::move(read_buf);
    b.flush_mark.store(0);
    {
        std::lock_guard<std::mutex> lk(b.feed_mu);
        b.ring = ring;
    }
    m.inited.store(1);
    // Set here, not by the thread: Record_exit must wait for a writer that
    // has not been scheduled yet.
    m.running.store(1);
    std::thread(record_frame_write_thr).detach();
    return 0;
}

int Record_exit() {
    RecordModule &m = record_module();
    Buffers &b = buffers();
    int32_t open = m.tasks.count();
    if (open > 0)
        return open;
    std::lock_guard<std::mutex> life(b.life_mu);
    if (!m.inited.load())
        return 0;
    m.inited.store(0);
    sem_post(&b.wake); // the writer's wait ends at once
    while (m.running.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard<std::mutex> lk(b.feed_mu);
    LOGD("free record_videobuf[%d] \n", 0);
    b.read_buf.reset();
    LOGD("free record_videobuf[%d] \n", 1);
    ringbuf_free(b.ring);
    b.ring = nullptr;
    LOGD("ringbuffer_destroy rb_video \n");
    return 0;
}

int Record_data_feed(es_data_packet *pkt) {
    RecordModule &m = record_module();
    if (!pkt || pkt->len[0] <= 0 || !m.inited.load())
        return 0;
    ProductConfig *cfg = m.product.load();
    if (cfg && cfg->product_id == kRuggedProduct)
        m.hold.store(0);
    AVData h;
    bool video = true;
    switch (pkt->type) {
    case ES_TYPE_H264:
        h.frame_type = AV_FRAME_H264;
        break;
    case ES_TYPE_H264_KEY:
        h.frame_type = AV_FRAME_H264_KEY;
        break;
    case ES_TYPE_H265:
        h.frame_type = AV_FRAME_H265;
        break;
    case ES_TYPE_H265_KEY:
        h.frame_type = AV_FRAME_H265_KEY;
        break;
    case ES_TYPE_AAC:
        h.frame_type = AV_FRAME_AAC;
        video = false;
        break;
    case ES_TYPE_MP3:
        h.frame_type = AV_FRAME_MP3;
        video = false;
        break;
    case ES_TYPE_G711A:
        h.frame_type = AV_FRAME_ALAW;
        video = false;
        break;
    default:
        return 0;
    }
    if (video && pkt->chn != 0)
        return -1;
    h.channel = pkt->chn;
    h.pts = pkt->pts;
    h.payload = pkt->data[0];
    h.payload_len = pkt->len[0];
    if (video)
        h.frame_rate = static_cast<float>(pkt->framerate);
    else
        h.sample_rate = pkt->sample_rate;

    const void *chunks[3] = {&h, nullptr, nullptr};
    uint32_t lengths[3] = {sizeof(AVData), 0, 0};
    int count = 2;
    if (is_key_type(h.frame_type) && pkt->data[2] && pkt->len[2] > 0) {
        h.params = pkt->data[2];
        h.params_len = pkt->len[2];
        chunks[1] = pkt->data[2];
        lengths[1] = static_cast<uint32_t>(pkt->len[2]);
        count = 3;
    }
    chunks[count - 1] = pkt->data[0];
    lengths[count - 1] = static_cast<uint32_t>(pkt->len[0]);

    Buffers &b = buffers();
    std::lock_guard<std::mutex> lk(b.feed_mu);
    // A full ring drops the frame; the distributor is never held up.
    if (b.ring && ringbuf_write_chunks(b.ring, chunks, lengths, count) > 0)
        wake_writer(b);
    return 0;
}

void record_frame_write_thr() {
    RecordModule &m = record_module();
    Buffers &b = buffers();
    LOGD("Start record_frame_write_thr() \n");
    pthread_setname_np(pthread_self(), "rec_writer");
    RingBuf *ring = record_ring();
    uint8_t *buf = b.read_buf.get();
    while (m.inited.load()) {
        try {
            writer_step(m, b, ring, buf);
        } catch (const std::exception &e) {
            LOGE("record frame dropped: %s\n", e.what());
        } catch (...) {
            LOGE("record frame dropped\n");
        }
    }
    LOGD("close record_frame_write_thr() \n");
    m.running.store(0);
}

void record_frame_dispatch(AVData *h, uint8_t *after) {
    RecordModule &m = record_module();
    Buffers &b = buffers();
    if (m.clearing.load())
        return;
    if (is_key_type(h->frame_type)) {
        if (h->params_len < 0)
            h->params_len = 0;
        h->params = h->params_len > 0 ? after : nullptr;
        h->payload = after + h->params_len;
    } else {
        h->params = nullptr;
        h->params_len = 0;
        h->payload = after;
    }

    if (is_key_type(h->frame_type) && m.catch_key_frame.load()) {
        keep_key_frame(b, h);
        m.tasks.sendData(h, 0, &b.caught_upto);
        b.pending_since = steady_ns();
        m.key_frame_pending.store(1);
        m.catch_key_frame.store(0);
        return;
    }
    if (m.key_frame_pending.load())
        release_saved_key_frame(m, b);
    m.tasks.sendData(h);
}

int record_handover_catch() {
    RecordModule &m = record_module();
    m.catch_key_frame.store(1);
    m.hold.store(1);
    while (m.catch_key_frame.load()) {
        if (steady_ns() - m.last_frame_time.load() > kRecordHandoverLimitNs - 1) {
            // The writer may catch one at this very moment: only a flag
            // still set here means nothing was caught.
            uint8_t set = 1;
            return m.catch_key_frame.compare_exchange_strong(set, 0) ? -1 : 0;
        }
        sleep_us(300);
    }
    return 0;
}

void record_handover_release() { record_module().hold.store(0); }

// The record tasks run for the whole run; paused tasks are closed at its
// end too, so every file gets its trailer.
const StreamOutput record_output = [] {
    StreamOutput o;
    o.name = "record";
    o.slot = 6;
    o.feed = Record_data_feed;
    o.run.start_at = 3;
    o.run.start = Record_init;
    o.run.stop_at = 3;
    o.run.stop = [](Framework &) {
        Record_exit_task_at_release();
        return Record_exit();
    };
    return o;
}();
