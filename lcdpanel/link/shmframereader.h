// The preview frame reader: the consumer side of the shared-memory hand-off
// in which vidcore's preview producer puts one small RGB picture of the live
// video at a time for the LCD. Three plain functions over one reader per
// process, called from the GUI thread alone (the preview page opens it on
// every "shared_memory_init", reads on its refresh, closes in its
// destructor): its state is that thread's and takes no lock.
//
// The only synchronisation with the producer is the semaphore pair and the
// ready flag: the pixels are copied between a successful try-wait on
// "/sem_rgb_full" and the post of "/sem_rgb_empty".
#pragma once

#include <cstddef>
#include <cstdint>

// The record vidcore's producer writes into "/shm_rgb_video": 192 x 108
// RGB24 behind the width and height words, then the ready flag the reader
// sets after each copy. Our own declaration, held to the producer's by the
// end-to-end test.
struct ShmRgbFrame {
    int32_t width;
    int32_t height;
    uint8_t pixels[192 * 108 * 3];
    int32_t ready;
};

namespace ShmFrameReader {

constexpr int kWidth = 192;
constexpr int kHeight = 108;
constexpr size_t kPixelBytes = sizeof(ShmRgbFrame::pixels); // 62208
constexpr size_t kRecordBytes = sizeof(ShmRgbFrame);        // 62220

// Opens "/shm_rgb_video" and the two semaphores by name (never creating
// them), after releasing whatever an earlier open left; prints the outcome.
// An object shorter than the record is refused ("[SHM_READ] mmap failed"):
// mapping past its end would kill the program at the first read.
void open();
// 1 when a frame was taken (copied into dst unless dst is null), 0 when
// none is ready or the reader is not open. Never blocks.
int readFrame(uint8_t *dst);
// Releases whatever is open; safe at any time, also twice.
void close();

} // namespace ShmFrameReader

static_assert(sizeof(ShmRgbFrame) == 62220, "the producer's record is 62220 bytes");
