// Ring buffer throughput: one record written and read back, against a plain
// memcpy of the same bytes twice (in and out), for the record sizes the
// outputs carry (audio frames, sub-stream pictures, main-stream key frames).
// The ring holds eight records, so its bytes pass through an area eight
// times the record: at 512 KiB that is 4 MiB, past the L2 cache, where a
// copy through one record-sized buffer stays inside it. A second reference
// copies through an area of the ring's size, a record further each time,
// so both sides touch the same footprint.
#include "ringbuf.h"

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
    return 0;
}
