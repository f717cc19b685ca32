// The LCD preview read as the panel program reads it: the memory and its two
// semaphores opened by name only (never created or removed), a try-wait on
// "full", the pixels copied, the ready flag set and "empty" posted.
#pragma once

#include "time_scale.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <semaphore.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace e2e {

class PreviewReader {
  public:
    // The record: width and height words, 192x108 RGB pixels, the ready flag.
    static constexpr size_t kPixels = 192 * 108 * 3;
    static constexpr size_t kRecord = 8 + kPixels + 4;

    // tag: the VIDCORE_IPC_TAG of the device's programs.
    explicit PreviewReader(const std::string &tag) {
        fd_ = shm_open(("/shm_rgb_video" + tag).c_str(), O_RDWR, 0666);
        if (fd_ < 0)
            return;
        void *p = mmap(nullptr, kRecord, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        if (p != MAP_FAILED)
            rec_ = static_cast<uint8_t *>(p);
        empty_ = sem_open(("/sem_rgb_empty" + tag).c_str(), 0);
        full_ = sem_open(("/sem_rgb_full" + tag).c_str(), 0);
    }
    ~PreviewReader() {
        if (rec_)
            munmap(rec_, kRecord);
        if (fd_ >= 0)
            close(fd_);
        if (empty_ != SEM_FAILED)
            sem_close(empty_);
        if (full_ != SEM_FAILED)
            sem_close(full_);
    }
    PreviewReader(const PreviewReader &) = delete;
    PreviewReader &operator=(const PreviewReader &) = delete;

    bool is_open() const { return rec_ && empty_ != SEM_FAILED && full_ != SEM_FAILED; }

    // Takes the frame that waits, if one does.
    bool take() {
        if (!is_open() || sem_trywait(full_) != 0)
            return false;
        last_.assign(rec_ + 8, rec_ + 8 + kPixels);
        int32_t one = 1;
        memcpy(rec_ + 8 + kPixels, &one, sizeof one);
        sem_post(empty_);
        return true;
    }
    // Takes n frames as the panel would, polling ten times a second; false
    // when they did not come within the (scaled) time. The producer writes
    // a frame only after the last one was taken, so each is a new one.
    bool take_frames(int n, int timeout_ms = 30000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(scaled_ms(timeout_ms));
        while (n > 0 && std::chrono::steady_clock::now() < deadline) {
            if (take())
                --n;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return n == 0;
    }
    // The pixels of the last frame taken.
    const std::vector<uint8_t> &last() const { return last_; }
    // A real picture: not one flat colour.
    bool last_is_picture() const {
        int lo = 255, hi = 0;
        for (size_t k = 0; k < last_.size(); k += 7) {
            lo = std::min<int>(lo, last_[k]);
            hi = std::max<int>(hi, last_[k]);
        }
        return hi - lo > 64;
    }

    // What a producer killed between taking "empty" and posting "full"
    // leaves: no frame waiting and the slot not free.
    void leave_stuck() {
        while (sem_trywait(full_) == 0) {
        }
        while (sem_trywait(empty_) == 0) {
        }
    }

    // How many of the three objects exist under the names of this tag.
    static int objects_present(const std::string &tag) {
        int n = 0;
        int fd = shm_open(("/shm_rgb_video" + tag).c_str(), O_RDONLY, 0);
        if (fd >= 0) {
            close(fd);
            ++n;
        }
        for (const char *name : {"/sem_rgb_empty", "/sem_rgb_full"}) {
            sem_t *s = sem_open((name + tag).c_str(), 0);
            if (s != SEM_FAILED) {
                sem_close(s);
                ++n;
            }
        }
        return n;
    }
    static void remove_objects(const std::string &tag) {
        shm_unlink(("/shm_rgb_video" + tag).c_str());
        sem_unlink(("/sem_rgb_empty" + tag).c_str());
        sem_unlink(("/sem_rgb_full" + tag).c_str());
    }

  private:
    int fd_ = -1;
    uint8_t *rec_ = nullptr;
    sem_t *empty_ = SEM_FAILED;
    sem_t *full_ = SEM_FAILED;
    std::vector<uint8_t> last_;
};

} // namespace e2e
