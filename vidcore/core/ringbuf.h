// Named byte ring of length-prefixed records, one writer and one reader.
//
// Each record is a 4-byte length in host order followed by its bytes; both
// wrap at the end of the area. The indices are atomics (release on publish,
// acquire on observe), so the writer thread and the reader thread need no
// lock between them. A reader may sleep until the writer publishes: the
// writer takes the wake-up lock only while a reader sleeps.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

struct RingBuf {
    char name[64];
    uint8_t *data;
    uint32_t capacity;
    std::atomic<uint32_t> read_index;
    std::atomic<uint32_t> write_index;
    // Records the reader dropped because its buffer was too small.
    std::atomic<uint32_t> dropped;
    // Readers sleeping in ringbuf_read_wait; the writer wakes them through
    // wake_cv. Announcing a sleeper and publishing a record are both
    // sequentially consistent, so one side always sees the other.
    std::atomic<int> sleepers;
    std::mutex wake_mu;
    std::condition_variable wake_cv;
    bool wake_pending; // ringbuf_wake was called (guarded by wake_mu)
};

// A new ring with an empty area of capacity bytes (at least 8), or null.
RingBuf *ringbuf_create(uint32_t capacity, const char *name);
void ringbuf_free(RingBuf *ring);

// Stores the chunks in order as one record. The record is stored only when
// its length plus the 4-byte prefix is strictly below the free space.
// Returns the record's length (the sum of the chunk lengths) after a store,
// 0 when it did not fit, -1 for a null ring, bad chunks or a count below 1.
int ringbuf_write_chunks(RingBuf *ring, const void *const *chunks, const uint32_t *lengths, int count);
int ringbuf_write(RingBuf *ring, const void *data, uint32_t length);

// Copies the oldest record into dst and removes it; returns its length.
// 0 when the ring is empty, -1 for a null ring or destination. A record
// longer than max_size is removed without being copied and counted in
// `dropped`; the result is then -2.
int ringbuf_read(RingBuf *ring, void *dst, uint32_t max_size);
// The same, but an empty ring is waited on until the writer stores a record
// (woken by it, not polled), ringbuf_wake is called, or timeout_ms passes;
// 0 then. A negative time-out waits without limit.
int ringbuf_read_wait(RingBuf *ring, void *dst, uint32_t max_size, int timeout_ms);
// The same wait, with the record scattered: its first head_len bytes go to
// head, the rest to body, so a reader can take a header apart from the
// payload and have the payload land where it is used. A record longer than
// head_len + body_max is dropped as above (-2); a shorter one than head_len
// leaves body untouched. body may be null when body_max is 0.
int ringbuf_read_split(RingBuf *ring, void *head, uint32_t head_len, void *body, uint32_t body_max,
                       int timeout_ms);
// A record read in place: its bytes lie at part[0] and, when the record
// wraps at the end of the area, go on at part[1] (len[1] is 0 otherwise).
struct RingRecord {
    const uint8_t *part[2];
    uint32_t len[2];
    uint32_t next; // the read index past the record
};
// The oldest record without a copy: it stays in the ring, out of the
// writer's reach, until ringbuf_release (the one reader's next call).
// Returns its length, 0 when the ring is empty, -1 for a null ring or rec.
int ringbuf_peek(RingBuf *ring, RingRecord *rec);
// Removes the record that ringbuf_peek gave.
void ringbuf_release(RingBuf *ring, const RingRecord *rec);
// The reader's side of a reset that another thread asked for while the
// reader may hold a record in place (where ringbuf_reset would hand that
// record's bytes to the writer): drops what was stored before the write
// index was mark, unless the reader is already past it.
void ringbuf_reset_to(RingBuf *ring, uint32_t mark);
// Makes the reader's current (or next) wait return at once: for stopping it.
void ringbuf_wake(RingBuf *ring);

// Empties the ring (read index := write index). -1 for null, else 0.
int ringbuf_reset(RingBuf *ring);

// Bytes stored (prefixes included).
uint32_t ringbuf_used(const RingBuf *ring);
