// Ring buffer throughput: one record written and read back, against a plain
// memcpy of the same bytes twice (in and out), for the record sizes the
// outputs carry (audio frames, sub-stream pictures, main-stream key frames).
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
    for (size_t size : sizes) {
        const size_t total = size_t(2) << 30; // 2 GiB moved per measurement
        const size_t rounds = total / size;
        std::vector<uint8_t> src(size, 0x5a), dst(size), mid(size);
        RingBuf *ring = ringbuf_create(static_cast<uint32_t>(size * 8), "bench");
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
        ringbuf_free(ring);

        double mb = double(total) / (1024 * 1024);
        printf("%-10zu %14.0f %14.0f %8.2f\n", size, mb / ring_s, mb / copy_s, copy_s / ring_s);
    }
    printf("ratio = ring throughput / memcpy throughput (1.00: the ring costs nothing over the copies)\n");
    return 0;
}
