// Named byte ring of length-prefixed records, one writer and one reader.
//
// Each record is a 4-byte length in host order followed by its bytes; both
// wrap at the end of the area. The indices are atomics (release on publish,
// acquire on observe), so the writer thread and the reader thread need no
// lock between them.
#pragma once

#include <atomic>
#include <cstdint>

struct RingBuf {
    char name[64];
    uint8_t *data;
    uint32_t capacity;
    std::atomic<uint32_t> read_index;
    std::atomic<uint32_t> write_index;
    // Records the reader dropped because its buffer was too small.
    std::atomic<uint32_t> dropped;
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
// 0 when the ring is empty (ringbuf_read_wait sleeps 10 ms first), -1 for a
// null ring or destination. A record longer than max_size is removed without
// being copied and counted in `dropped`; the result is then -2.
int ringbuf_read_wait(RingBuf *ring, void *dst, uint32_t max_size);
int ringbuf_read(RingBuf *ring, void *dst, uint32_t max_size);

// Empties the ring (read index := write index). -1 for null, else 0.
int ringbuf_reset(RingBuf *ring);

// Bytes stored (prefixes included).
uint32_t ringbuf_used(const RingBuf *ring);
