// The memory of a large ring, taken as its writer first reaches it.
//
// A ring of tens of megabytes gets its pages one by one as the writer (the
// frame distributor's thread, for the outputs' rings) first writes into
// them: in 4 KiB pages that is a page fault every 4 KiB of stream until the
// ring has gone round once, minutes at the usual rates, and most of what a
// feed costs meanwhile. The ring's reader takes the pages a few megabytes
// ahead of the writer, so that the distributor's thread seldom meets a
// fault at all. Huge pages are not asked for: one is zeroed whole at its
// first touch, a stall of milliseconds on the distributor's thread whenever
// the feed runs ahead of the reader.
#pragma once

#include "ringbuf.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

// Takes every page of the ring at once (a write fault on each, or zeroes
// where the system cannot): for a ring whose writer must meet no fault from
// its first byte on.
inline void ring_pages_take_all(RingBuf *ring) {
    if (!ring || !ring->data)
        return;
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (reinterpret_cast<uintptr_t>(ring->data) + page - 1) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(ring->data) + ring->capacity) & ~(page - 1);
#ifdef MADV_POPULATE_WRITE
    if (to > from && madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE) == 0)
        return;
#endif
    memset(ring->data, 0, ring->capacity);
}

// The reader's side: call populate() between reads, from the reader's
// thread only; one per ring, made anew with it.
struct RingPagesAhead {
    static constexpr uint32_t kStep = 4u << 20;
    // The ring's bytes below this offset have their pages.
    uint32_t populated = 0;

    void populate(RingBuf *ring) {
        if (!ring || !ring->data || populated >= ring->capacity)
            return;
        // The writer fills the ring from its start on and wraps only at its
        // end, by when every page is taken: only the offset ahead of it
        // matters.
        const uint32_t w = ring->write_index.load(std::memory_order_relaxed);
        if (uint64_t(w) + kStep <= populated)
            return;
        const uint32_t until = static_cast<uint32_t>(std::min<uint64_t>(ring->capacity, uint64_t(w) + 2 * kStep));
        const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        const uintptr_t from = (reinterpret_cast<uintptr_t>(ring->data) + std::max(populated, w)) & ~(page - 1);
        const uintptr_t to = reinterpret_cast<uintptr_t>(ring->data) + until;
        // A write fault on each page without a byte changed: the writer may
        // be writing into the same pages meanwhile.
#ifdef MADV_POPULATE_WRITE
        if (to > from)
            madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
#endif
        populated = until;
    }
};
