// The LCD preview: ten times a second the small capture channel's picture
// becomes 192x108 RGB in /shm_rgb_video, handed to the panel program with
// the two named semaphores (empty: the panel took the last frame; full: a
// new frame waits).
#include "media_internal.h"

#include "hostroot.h"
#include "log.h"
#include "utils.h"
#include "vmp.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::mutex g_mutex; // start and stop
std::thread g_thread;
std::atomic<bool> g_run{false};
std::atomic<uint64_t> g_written{0};

struct Shm {
    int fd = -1;
    shm_rgb_frame *frame = nullptr;
    sem_t *empty = SEM_FAILED;
    sem_t *full = SEM_FAILED;
    std::string shm_name, empty_name, full_name;

    bool open() {
        shm_name = ipc_name("/shm_rgb_video");
        empty_name = ipc_name("/sem_rgb_empty");
        full_name = ipc_name("/sem_rgb_full");
        // A new producer starts from fresh objects: whatever an earlier run
        // left behind (a taken semaphore, a half frame) is gone.
        shm_unlink(shm_name.c_str());
        sem_unlink(empty_name.c_str());
        sem_unlink(full_name.c_str());
        fd = shm_open(shm_name.c_str(), O_CREAT | O_RDWR, 0666);
        if (fd < 0 || ftruncate(fd, sizeof(shm_rgb_frame)) != 0)
            return false;
        void *p = mmap(nullptr, sizeof(shm_rgb_frame), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED)
            return false;
        frame = static_cast<shm_rgb_frame *>(p);
        memset(frame, 0, sizeof(*frame));
        frame->width = SHM_RGB_WIDTH;
        frame->height = SHM_RGB_HEIGHT;
        frame->ready = 1;
        empty = sem_open(empty_name.c_str(), O_CREAT, 0666, 1);
        full = sem_open(full_name.c_str(), O_CREAT, 0666, 0);
        return empty != SEM_FAILED && full != SEM_FAILED;
    }
    void close() {
        if (frame)
            munmap(frame, sizeof(shm_rgb_frame));
        if (fd >= 0)
            ::close(fd);
        if (empty != SEM_FAILED)
            sem_close(empty);
        if (full != SEM_FAILED)
            sem_close(full);
        if (!shm_name.empty()) {
            shm_unlink(shm_name.c_str());
            sem_unlink(empty_name.c_str());
            sem_unlink(full_name.c_str());
        }
        *this = Shm{};
    }
};

void producer() {
    Shm shm;
    if (!shm.open()) {
        LOGE("preview shared memory cannot be created\n");
        shm.close();
        return;
    }
    SwsContext *sws = nullptr;
    int sws_w = 0, sws_h = 0, sws_fmt = 0;
    while (g_run.load()) {
        sleep_ms(100);
        // The panel has not taken the last frame yet: nothing to do.
        if (sem_trywait(shm.empty) != 0)
            continue;
        VmpPicture pic{};
        if (vmp_vi_get_frame(VI_DEV, VI_CHN_PREVIEW, &pic, 200) != 0) {
            sem_post(shm.empty);
            continue;
        }
        AVPixelFormat src = pic.format == VMP_PIX_NV12   ? AV_PIX_FMT_NV12
                            : pic.format == VMP_PIX_YUYV ? AV_PIX_FMT_YUYV422
                                                         : AV_PIX_FMT_YUV420P;
        if (!sws || sws_w != pic.width || sws_h != pic.height || sws_fmt != pic.format) {
            sws_freeContext(sws);
            sws = sws_getContext(pic.width, pic.height, src, SHM_RGB_WIDTH, SHM_RGB_HEIGHT, AV_PIX_FMT_RGB24,
                                 SWS_BILINEAR, nullptr, nullptr, nullptr);
            sws_w = pic.width;
            sws_h = pic.height;
            sws_fmt = pic.format;
        }
        bool ok = false;
        if (sws) {
            uint8_t *dst[4] = {shm.frame->rgb, nullptr, nullptr, nullptr};
            int dst_stride[4] = {SHM_RGB_WIDTH * 3, 0, 0, 0};
            const uint8_t *srcp[4] = {pic.plane[0], pic.plane[1], pic.plane[2], nullptr};
            int src_stride[4] = {pic.stride[0], pic.stride[1], pic.stride[2], 0};
            ok = sws_scale(sws, srcp, src_stride, 0, pic.height, dst, dst_stride) == SHM_RGB_HEIGHT;
        }
        vmp_vi_release_frame(VI_DEV, VI_CHN_PREVIEW, &pic);
        if (!ok) {
            sem_post(shm.empty);
            continue;
        }
        shm.frame->width = SHM_RGB_WIDTH;
        shm.frame->height = SHM_RGB_HEIGHT;
        shm.frame->ready = 0;
        g_written++;
        sem_post(shm.full);
    }
    sws_freeContext(sws);
    shm.close();
}

} // namespace

int preview_start(Framework &) {
    std::lock_guard<std::mutex> lk(g_mutex);
    if (g_thread.joinable())
        return 0;
    g_run = true;
    g_written = 0;
    g_thread = std::thread(producer);
    return 0;
}

void preview_stop() {
    std::lock_guard<std::mutex> lk(g_mutex);
    g_run = false;
    if (g_thread.joinable())
        g_thread.join();
}

uint64_t preview_frames_written() { return g_written.load(); }
