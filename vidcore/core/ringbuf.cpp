/*
 * Moves length-prefixed records through a fixed byte area between one writer and one reader. A
 * write lays down prefix and payload first and only then publishes them by storing the write
 * index; a read copies a record out, or exposes it in place, before storing the read index that
 * returns the space. Reading, peeking and resetting move only the read index, and writing moves
 * only the write index. A mutex and condition variable come into play only for a reader that found
 * the ring empty and for wake-up calls.
 */
#include "ringbuf.h"

#include "log.h"

#include <chrono>
#include <cstring>
#include <new>

namespace {

// Equal indices mean empty. With a capacity of 100, read at 90 and write at 10 give 100 - 90 + 10
// = 20 bytes in use.
inline uint32_t used_bytes(uint32_t rd, uint32_t wr, uint32_t cap) {
    return wr >= rd ? wr - rd : cap - rd + wr;
}

// Copies len bytes into the ring at pos, wrapping; returns the next position.
inline uint32_t put(RingBuf *r, uint32_t pos, const void *src, uint32_t len) {
    uint32_t first = r->capacity - pos;
    if (len <= first) {
        memcpy(r->data + pos, src, len);
    } else {
        memcpy(r->data + pos, src, first);
        memcpy(r->data, static_cast<const uint8_t *>(src) + first, len - first);
    }
    // The capacity limit of 0x7fffffff keeps this sum within 32 bits, and since len never exceeds
    // the capacity, one subtraction is enough to wrap.
    pos += len;
    return pos >= r->capacity ? pos - r->capacity : pos;
}

inline uint32_t get(const RingBuf *r, uint32_t pos, void *dst, uint32_t len) {
    uint32_t first = r->capacity - pos;
    if (len <= first) {
        memcpy(dst, r->data + pos, len);
    } else {
        memcpy(dst, r->data + pos, first);
        memcpy(static_cast<uint8_t *>(dst) + first, r->data, len - first);
    }
    pos += len;
    return pos >= r->capacity ? pos - r->capacity : pos;
}

// The 4-byte length prefix: one plain store or load unless it wraps.
inline uint32_t put_length(RingBuf *r, uint32_t pos, uint32_t len) {
    // Strictly more than 4, so that pos + 4 stays a valid index; with exactly 4 bytes left, put()
    // stores them and returns 0.
    if (r->capacity - pos > 4) {
        memcpy(r->data + pos, &len, 4);
        return pos + 4;
    }
    return put(r, pos, &len, 4);
}

inline uint32_t get_length(const RingBuf *r, uint32_t pos, uint32_t *len) {
    if (r->capacity - pos > 4) {
        memcpy(len, r->data + pos, 4);
        return pos + 4;
    }
    return get(r, pos, len, 4);
}

inline uint32_t advance(const RingBuf *r, uint32_t pos, uint32_t len) {
    uint64_t p = (uint64_t)pos + len;
    return static_cast<uint32_t>(p % r->capacity);
}

// The write index is loaded sequentially consistent because a reader tests this right after
// announcing itself in sleepers.
bool has_record(const RingBuf *ring) {
    return used_bytes(ring->read_index.load(std::memory_order_relaxed), ring->write_index.load(),
                      ring->capacity) > 4;
}

// The oldest record's length and its bytes' place; false when the ring
// holds none.
bool oldest_record(RingBuf *ring, uint32_t *pos, uint32_t *len) {
    const uint32_t rd = ring->read_index.load(std::memory_order_relaxed);
    // Acquire pairs with the writer's store, so the prefix and payload are visible before they are
    // read.
    const uint32_t wr = ring->write_index.load(std::memory_order_acquire);
    if (used_bytes(rd, wr, ring->capacity) <= 4)
        return false;
    *pos = get_length(ring, rd, len);
    return true;
}

// Takes the oldest record: its first head_len bytes into head, the rest into
// body. A record longer than both together is skipped uncopied.
int read_record(RingBuf *ring, void *head, uint32_t head_len, void *body, uint32_t body_max) {
    if (!ring || !head || (body_max > 0 && !body))
        return -1;
    uint32_t pos = 0, len = 0;
    if (!oldest_record(ring, &pos, &len))
        return 0;
    // Summed in 64 bits, since two large 32-bit sizes could wrap and make a fitting record look
    // too long.
    uint64_t room = static_cast<uint64_t>(head_len) + body_max;
    if (len > room) {
        // The index moves past the record even though nothing was copied; otherwise every later
        // read would meet the same record again.
        ring->read_index.store(advance(ring, pos, len), std::memory_order_release);
        ring->dropped.fetch_add(1, std::memory_order_relaxed);
        LOGW("ring %s: record of %u bytes dropped, reader holds %llu\n", ring->name, len,
             static_cast<unsigned long long>(room));
        return -2;
    }
    uint32_t in_head = len < head_len ? len : head_len;
    pos = get(ring, pos, head, in_head);
    if (len > in_head)
        pos = get(ring, pos, body, len - in_head);
    // Stored only after the copy: from here on the writer may overwrite these bytes.
    ring->read_index.store(pos, std::memory_order_release);
    return static_cast<int>(len);
}

int read_record_wait(RingBuf *ring, void *head, uint32_t head_len, void *body, uint32_t body_max,
                     int timeout_ms) {
    // The first try takes no lock. It also returns -1 for a null ring before the mutex below is
    // touched.
    int n = read_record(ring, head, head_len, body, body_max);
    if (n != 0 || timeout_ms == 0)
        return n;
    {
        std::unique_lock<std::mutex> lk(ring->wake_mu);
        ring->sleepers.fetch_add(1);
        auto ready = [ring] { return ring->wake_pending || has_record(ring); };
        if (timeout_ms < 0)
            ring->wake_cv.wait(lk, ready);
        else
            ring->wake_cv.wait_for(lk, std::chrono::milliseconds(timeout_ms), ready);
        ring->sleepers.fetch_sub(1);
        // One wake ends one wait. A wake that comes while nobody sleeps stays pending until a read
        // finds the ring empty and gets here.
        ring->wake_pending = false;
    }
    // Reads again whatever ended the wait, so a record that arrived together with a wake or
    // time-out is still delivered.
    return read_record(ring, head, head_len, body, body_max);
}

} // namespace

RingBuf *ringbuf_create(uint32_t capacity, const char *name) {
    // The upper bound lets record lengths be returned as a positive int.
    if (capacity < 8 || capacity > 0x7fffffffu)
        return nullptr;
    RingBuf *r = new (std::nothrow) RingBuf;
    if (!r)
        return nullptr;
    // The area is deliberately left unzeroed here: clearing it would touch every page at once,
    // which ring_pages.h spreads out.
    r->data = new (std::nothrow) uint8_t[capacity];
    if (!r->data) {
        delete r;
        return nullptr;
    }
    memset(r->name, 0, sizeof r->name);
    if (name)
        strncpy(r->name, name, sizeof r->name - 1);
    r->capacity = capacity;
    r->read_index.store(0);
    r->write_index.store(0);
    r->dropped.store(0);
    r->sleepers.store(0);
    r->wake_pending = false;
    return r;
}

// Nothing here waits for sleepers, so both threads must be done with the ring first.
void ringbuf_free(RingBuf *ring) {
    if (!ring)
        return;
    delete[] ring->data;
    delete ring;
}

int ringbuf_write_chunks(RingBuf *ring, const void *const *chunks, const uint32_t *lengths, int count) {
    if (!ring || count < 1 || !chunks || !lengths)
        return -1;
    uint64_t total = 0;
    for (int i = 0; i < count; ++i) {
        if (lengths[i] && !chunks[i])
            return -1;
        total += lengths[i];
    }
    uint32_t wr = ring->write_index.load(std::memory_order_relaxed);
    // A read index that is already out of date only understates the free space, so the writer can
    // never overrun the reader.
    uint32_t rd = ring->read_index.load(std::memory_order_acquire);
    // An empty ring of 100 bytes takes at most a 95-byte record: 95 + 4 = 99 is below 100.
    uint64_t free_space = ring->capacity - used_bytes(rd, wr, ring->capacity);
    // Strictly below: a full ring would look empty (read == write).
    if (total + 4 >= free_space || total > 0x7fffffffu)
        return 0;
    uint32_t len = static_cast<uint32_t>(total);
    uint32_t pos = put_length(ring, wr, len);
    for (int i = 0; i < count; ++i)
        if (lengths[i])
            pos = put(ring, pos, chunks[i], lengths[i]);
    // Sequentially consistent, like the reader's announcement in
    // ringbuf_read_wait: either this writer sees the sleeper, or the sleeper
    // sees the record before it sleeps.
    ring->write_index.store(pos);
    if (ring->sleepers.load() > 0) {
        // Taking the lock keeps the notification from falling between a reader's test of the
        // condition and its going to sleep.
        std::lock_guard<std::mutex> lk(ring->wake_mu);
        ring->wake_cv.notify_one();
    }
    return static_cast<int>(len);
}

int ringbuf_write(RingBuf *ring, const void *data, uint32_t length) {
    const void *chunks[1] = {data};
    uint32_t lengths[1] = {length};
    return ringbuf_write_chunks(ring, chunks, lengths, 1);
}

int ringbuf_read_wait(RingBuf *ring, void *dst, uint32_t max_size, int timeout_ms) {
    return read_record_wait(ring, dst, max_size, nullptr, 0, timeout_ms);
}

int ringbuf_read_split(RingBuf *ring, void *head, uint32_t head_len, void *body, uint32_t body_max,
                       int timeout_ms) {
    return read_record_wait(ring, head, head_len, body, body_max, timeout_ms);
}

void ringbuf_wake(RingBuf *ring) {
    if (!ring)
        return;
    std::lock_guard<std::mutex> lk(ring->wake_mu);
    ring->wake_pending = true;
    ring->wake_cv.notify_all();
}

int ringbuf_read(RingBuf *ring, void *dst, uint32_t max_size) { return read_record(ring, dst, max_size, nullptr, 0); }

int ringbuf_peek(RingBuf *ring, RingRecord *rec) {
    if (!ring || !rec)
        return -1;
    uint32_t pos = 0, len = 0;
    if (!oldest_record(ring, &pos, &len))
        return 0;
    // With a capacity of 100, a 25-byte record at 90 gives parts of 10 and 15 bytes and next = 15.
    const uint32_t first = ring->capacity - pos;
    rec->part[0] = ring->data + pos;
    rec->len[0] = len <= first ? len : first;
    rec->part[1] = ring->data;
    rec->len[1] = len - rec->len[0];
    rec->next = advance(ring, pos, len);
    return static_cast<int>(len);
}

// The record must come from the latest peek, with no read or reset in between, or the read index
// would jump to a stale place.
void ringbuf_release(RingBuf *ring, const RingRecord *rec) {
    if (ring && rec)
        ring->read_index.store(rec->next, std::memory_order_release);
}

// The mark must be an earlier write index, so that it falls on a record boundary. With capacity
// 100, write at 30 and mark 10, a reader at 80 moves (30 <= 50), while one already at 20 stays (90
// > 10).
void ringbuf_reset_to(RingBuf *ring, uint32_t mark) {
    if (!ring || mark >= ring->capacity)
        return;
    const uint32_t rd = ring->read_index.load(std::memory_order_relaxed);
    const uint32_t wr = ring->write_index.load(std::memory_order_acquire);
    // The writer never passes the reader: while the reader is behind the
    // mark, the mark lies between it and the write index.
    if (used_bytes(rd, mark, ring->capacity) <= used_bytes(rd, wr, ring->capacity))
        ring->read_index.store(mark, std::memory_order_release);
}

int ringbuf_reset(RingBuf *ring) {
    if (!ring)
        return -1;
    ring->read_index.store(ring->write_index.load(std::memory_order_acquire),
                           std::memory_order_release);
    return 0;
}

// The indices are loaded one after the other, so the result is only a snapshot while either thread
// is running.
uint32_t ringbuf_used(const RingBuf *ring) {
    if (!ring)
        return 0;
    return used_bytes(ring->read_index.load(std::memory_order_acquire),
                      ring->write_index.load(std::memory_order_acquire), ring->capacity);
}
