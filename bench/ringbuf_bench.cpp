// Ring buffer throughput: one record written and read back, against a plain
// memcpy of the same bytes twice (in and out), for the record sizes the
// outputs carry (audio frames, sub-stream pictures, main-stream key frames).
// The ring holds eight records, so its bytes pass through an area eight
// times the record: at 512 KiB that is 4 MiB, past the L2 cache, where a
// copy through one record-sized buffer stays inside it. A second reference
// copies through an area of the ring's size, a record further each time,
// so both sides touch the same footprint.
//
// At 1 KiB both copies run inside the L1 cache, and there the time of two
// copies of the same bytes depends on where the caller's buffers sit against
// the area in between: moving the destination by 4 bytes halves or doubles
// either side (the second copy reads what the first has just stored, and how
// its loads meet those stores depends on their offset). One placement then
// decides the ratio. The last table measures both sides over the sixteen
// 4-byte steps of a cache line for the destination, turn about, with the
// reference copying through the ring's own area: the same buffers, the same
// placements, the same footprint.
#include "ringbuf.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main() {
    const size_t sizes[] = {1024, 64 * 1024, 512 * 1024};
    printf("%-10s %14s %14s %8s\n", "record", "ring MB/s", "memcpy MB/s", "ratio");
    struct Row {
        size_t size;
        double ring, copy, ratio;
    };
    std::vector<Row> rows;
    for (size_t size : sizes) {
        const size_t total = size_t(2) << 30; // 2 GiB moved per measurement
        const size_t rounds = total / size;
        const size_t ring_bytes = size * 8;
        std::vector<uint8_t> src(size, 0x5a), dst(size), mid(size), area(ring_bytes);
        RingBuf *ring = ringbuf_create(static_cast<uint32_t>(ring_bytes), "bench");
        if (!ring)
            return 1;

        auto t0 = std::chrono::steady_clock::now();
        for (size_t i = 0; i < rounds; ++i) {
            src[i % size] = static_cast<uint8_t>(i);
            ringbuf_write(ring, src.data(), static_cast<uint32_t>(size));
            ringbuf_read(ring, dst.data(), static_cast<uint32_t>(size));
        }
        double ring_s = seconds_since(t0);

        t0 = std::chrono::steady_clock::now();
        for (size_t i = 0; i < rounds; ++i) {
            src[i % size] = static_cast<uint8_t>(i);
            memcpy(mid.data(), src.data(), size);
            asm volatile("" ::"r"(mid.data()) : "memory");
            memcpy(dst.data(), mid.data(), size);
            asm volatile("" ::"r"(dst.data()) : "memory");
        }
        double copy_s = seconds_since(t0);

        t0 = std::chrono::steady_clock::now();
        for (size_t i = 0; i < rounds; ++i) {
            src[i % size] = static_cast<uint8_t>(i);
            uint8_t *slot = area.data() + (i % 8) * size;
            memcpy(slot, src.data(), size);
            asm volatile("" ::"r"(slot) : "memory");
            memcpy(dst.data(), slot, size);
            asm volatile("" ::"r"(dst.data()) : "memory");
        }
        double same_s = seconds_since(t0);
        ringbuf_free(ring);

        double mb = double(total) / (1024 * 1024);
        printf("%-10zu %14.0f %14.0f %8.2f\n", size, mb / ring_s, mb / copy_s, copy_s / ring_s);
        rows.push_back({size, mb / ring_s, mb / same_s, same_s / ring_s});
    }
    printf("ratio = ring throughput / memcpy throughput (1.00: the ring costs nothing over the copies)\n");
    printf("\nthe same against memcpy through an area of the ring's size (8 records), the ring's footprint\n");
    printf("%-10s %14s %14s %8s\n", "record", "ring MB/s", "memcpy MB/s", "ratio");
    for (const Row &r : rows)
        printf("%-10zu %14.0f %14.0f %8.2f\n", r.size, r.ring, r.copy, r.ratio);

    // Both sides over every placement of the destination within a cache line.
    const size_t size = 1024, ring_bytes = size * 8;
    const size_t per_step = (size_t(2) << 30) / size / 16 / 3; // 2 GiB per side in all
    std::vector<uint8_t> src(size, 0x5a), dst_area(size + 64);
    RingBuf *ring = ringbuf_create(static_cast<uint32_t>(ring_bytes), "bench");
    if (!ring)
        return 1;
    double ring_s = 0, copy_s = 0, worst_ring = 0, worst_copy = 0, best_ring = 1e9, best_copy = 1e9;
    size_t moved = 0;
    for (int pass = 0; pass < 3; ++pass) {
        for (size_t off = 0; off < 64; off += 4) {
            uint8_t *dst = dst_area.data() + off;
            for (int side = 0; side < 2; ++side) {
                const bool ring_side = (side + pass + off / 4) % 2 == 0;
                auto t0 = std::chrono::steady_clock::now();
                if (ring_side) {
                    for (size_t i = 0; i < per_step; ++i) {
                        src[i % size] = static_cast<uint8_t>(i);
                        ringbuf_write(ring, src.data(), static_cast<uint32_t>(size));
                        ringbuf_read(ring, dst, static_cast<uint32_t>(size));
                    }
                } else {
                    // The ring is empty between its rounds: its area is free.
                    for (size_t i = 0; i < per_step; ++i) {
                        src[i % size] = static_cast<uint8_t>(i);
                        uint8_t *slot = ring->data + (i % 8) * size;
                        memcpy(slot, src.data(), size);
                        asm volatile("" ::"r"(slot) : "memory");
                        memcpy(dst, slot, size);
                        asm volatile("" ::"r"(dst) : "memory");
                    }
                }
                const double s = seconds_since(t0);
                const double ns = s * 1e9 / double(per_step);
                if (ring_side) {
                    ring_s += s;
                    worst_ring = std::max(worst_ring, ns);
                    best_ring = std::min(best_ring, ns);
                } else {
                    copy_s += s;
                    worst_copy = std::max(worst_copy, ns);
                    best_copy = std::min(best_copy, ns);
                }
            }
            moved += per_step * size;
        }
    }
    ringbuf_free(ring);
    const double mb = double(moved) / (1024 * 1024);
    printf("\n1 KiB records over the 16 placements of the destination in a cache line, memcpy through the ring's area\n");
    printf("%-10s %14s %14s %8s %22s %22s\n", "record", "ring MB/s", "memcpy MB/s", "ratio", "ring ns best-worst",
           "memcpy ns best-worst");
    printf("%-10zu %14.0f %14.0f %8.2f %10.1f-%-11.1f %10.1f-%-11.1f\n", size, mb / ring_s, mb / copy_s,
           copy_s / ring_s, best_ring, worst_ring, best_copy, worst_copy);
    printf("ratio at each side's best placement %.2f (the ring's own work on top of the copies; target >= 0.8)\n",
           best_copy / best_ring);
    return 0;
}
