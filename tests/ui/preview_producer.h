// The producer's side of the LCD preview hand-off, for the tests of what
// reads it: "/shm_rgb_video" (an 8-byte header of width and height, 192 x
// 108 RGB24 pixels top row first, the ready flag) and the semaphores
// "/sem_rgb_empty" and "/sem_rgb_full", made under the process's IPC tag
// as vidcore's preview producer makes them, and removed at the end as it
// removes them when it stops. A producer may also make a short object, as
// a broken one would: a reader must refuse it.
#pragma once

#include "hostroot.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ui {

class PreviewProducer {
  public:
    static constexpr int kWidth = 192;
    static constexpr int kHeight = 108;
    static constexpr size_t kPixelBytes = kWidth * kHeight * 3;
    static constexpr size_t kRecordBytes = 8 + kPixelBytes + 4;

    // The memory object `bytes` long; one shorter than the record is made
    // but not mapped (ok() is false, put() hands nothing over).
    explicit PreviewProducer(size_t bytes = kRecordBytes) {
        shm_ = ipc_name("/shm_rgb_video");
        empty_name_ = ipc_name("/sem_rgb_empty");
        full_name_ = ipc_name("/sem_rgb_full");
        fd_ = shm_open(shm_.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0666);
        if (fd_ < 0 || ftruncate(fd_, static_cast<off_t>(bytes)) != 0)
            return;
        if (bytes >= kRecordBytes) {
            void *p = mmap(nullptr, kRecordBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
            if (p != MAP_FAILED) {
                record_ = static_cast<uint8_t *>(p);
                const int32_t size[2] = {kWidth, kHeight};
                memcpy(record_, size, sizeof(size));
            }
        }
        empty_ = sem_open(empty_name_.c_str(), O_CREAT, 0666, 1);
        full_ = sem_open(full_name_.c_str(), O_CREAT, 0666, 0);
    }
    ~PreviewProducer() {
        if (record_)
            munmap(record_, kRecordBytes);
        if (fd_ >= 0)
            ::close(fd_);
        if (empty_ != SEM_FAILED)
            sem_close(empty_);
        if (full_ != SEM_FAILED)
            sem_close(full_);
        shm_unlink(shm_.c_str());
        sem_unlink(empty_name_.c_str());
        sem_unlink(full_name_.c_str());
    }
    PreviewProducer(const PreviewProducer &) = delete;
    PreviewProducer &operator=(const PreviewProducer &) = delete;

    bool ok() const { return record_ && empty_ != SEM_FAILED && full_ != SEM_FAILED; }

    // One frame handed over: the slot taken (false while the reader has not
    // taken the last one), the pixels written, the ready flag cleared, the
    // frame announced.
    bool put(const std::vector<uint8_t> &pixels) {
        if (!ok() || pixels.size() != kPixelBytes || sem_trywait(empty_) != 0)
            return false;
        memcpy(record_ + 8, pixels.data(), kPixelBytes);
        const int32_t ready = 0;
        memcpy(record_ + 8 + kPixelBytes, &ready, sizeof(ready));
        return sem_post(full_) == 0;
    }

    // The ready flag after the pixels (1 once the reader took the frame);
    // -1 when nothing is mapped.
    int32_t ready() const {
        int32_t flag = -1;
        if (record_)
            memcpy(&flag, record_ + 8 + kPixelBytes, sizeof(flag));
        return flag;
    }
    // The value of "/sem_rgb_empty": 1 while the slot is free, 0 while a
    // frame waits for the reader; -1 when there is no semaphore.
    int empty_value() const {
        int v = -1;
        if (empty_ != SEM_FAILED)
            sem_getvalue(empty_, &v);
        return v;
    }

    // A frame whose four quarters differ, so that a picture shown upside
    // down, mirrored or with red and blue swapped reads differently at its
    // corners: top left `tl`, top right `tr`, bottom left `bl`, bottom
    // right `br`, each {r, g, b}.
    struct Rgb {
        uint8_t r, g, b;
    };
    static std::vector<uint8_t> quarters(Rgb tl, Rgb tr, Rgb bl, Rgb br) {
        std::vector<uint8_t> px(kPixelBytes);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const Rgb c = y < kHeight / 2 ? (x < kWidth / 2 ? tl : tr) : (x < kWidth / 2 ? bl : br);
                uint8_t *p = &px[(static_cast<size_t>(y) * kWidth + x) * 3];
                p[0] = c.r;
                p[1] = c.g;
                p[2] = c.b;
            }
        return px;
    }

  private:
    std::string shm_, empty_name_, full_name_;
    int fd_ = -1;
    uint8_t *record_ = nullptr;
    sem_t *empty_ = SEM_FAILED;
    sem_t *full_ = SEM_FAILED;
};

} // namespace ui
