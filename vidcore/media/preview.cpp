// The LCD preview: ten times a second the small capture channel's picture
// becomes 192x108 RGB in /shm_rgb_video, handed to the panel program with
// the two named semaphores (empty: the panel took the last frame; full: a
// new frame waits). The LCD program hears "shared_memory_init" each time
// the producer starts on the objects.
#include "media_internal.h"
#include "peers.h"

#include "hostroot.h"
#include "log.h"
#include "utils.h"
#include "vmp.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::mutex g_mutex; // start, stop and release
std::thread g_preview_thread;
std::atomic<bool> g_preview_run{false};
// The producer's pause between frames, which a stop cuts short.
std::mutex g_preview_pause_mutex;
std::condition_variable g_preview_pause;

bool pause_while_running(int ms) {
    std::unique_lock<std::mutex> lk(g_preview_pause_mutex);
    return !g_preview_pause.wait_for(lk, std::chrono::milliseconds(ms), [] { return !g_preview_run.load(); });
}

std::atomic<uint64_t> g_written{0};
// The names this process created (empty: found, not created). The panel
// program opens the objects once and keeps them, so they outlive one
// producer: a media-core restart, or a daemon started again after a crash,
// carries on in the objects already there rather than in new ones the
// panel would never see. Only what this process created is removed, and
// only when the media platform goes down for good; another device on the
// host may own objects of the same names.
std::string g_created_shm, g_created_empty, g_created_full;

// Opens the named semaphore, creating it when there is none; true in
// *created when this call made it.
sem_t *open_sem(const std::string &name, unsigned value, bool *created) {
    *created = false;
    sem_t *s = sem_open(name.c_str(), O_CREAT | O_EXCL, 0666, value);
    if (s != SEM_FAILED) {
        *created = true;
        return s;
    }
    return errno == EEXIST ? sem_open(name.c_str(), 0) : SEM_FAILED;
}

void sem_set(sem_t *s, int value) {
    while (sem_trywait(s) == 0) {
    }
    for (int i = 0; i < value; ++i)
        sem_post(s);
}

struct Shm {
    int fd = -1;
    shm_rgb_frame *frame = nullptr;
    sem_t *empty = SEM_FAILED;
    sem_t *full = SEM_FAILED;

    // Called with g_mutex held.
    bool open() {
        std::string shm_name = ipc_name("/shm_rgb_video");
        std::string empty_name = ipc_name("/sem_rgb_empty");
        std::string full_name = ipc_name("/sem_rgb_full");
        bool made = false;
        fd = shm_open(shm_name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0666);
        if (fd >= 0) {
            made = true;
            g_created_shm = shm_name;
        } else if (errno == EEXIST) {
            fd = shm_open(shm_name.c_str(), O_RDWR, 0666);
        }
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0)
            return false;
        // Never shrunk: a reader may map the whole record of an older object.
        if (st.st_size < static_cast<off_t>(sizeof(shm_rgb_frame)) && ftruncate(fd, sizeof(shm_rgb_frame)) != 0)
            return false;
        void *p = mmap(nullptr, sizeof(shm_rgb_frame), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED)
            return false;
        frame = static_cast<shm_rgb_frame *>(p);
        if (made)
            memset(frame, 0, sizeof(*frame));
        frame->width = SHM_RGB_WIDTH;
        frame->height = SHM_RGB_HEIGHT;
        bool made_empty = false, made_full = false;
        empty = open_sem(empty_name, 1, &made_empty);
        full = open_sem(full_name, 0, &made_full);
        if (made_empty)
            g_created_empty = empty_name;
        if (made_full)
            g_created_full = full_name;
        if (empty == SEM_FAILED || full == SEM_FAILED)
            return false;
        // Found objects hold whatever the last producer left: one killed
        // between taking "empty" and posting "full" leaves both at 0 and the
        // panel waiting for good. Start from the idle state: no frame
        // waiting, the slot free.
        sem_set(full, 0);
        frame->ready = 1;
        sem_set(empty, 1);
        return true;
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
        *this = Shm{};
    }
};

void producer(Shm shm) {
    // The LCD program opens the memory when it hears of it: each making of
    // the objects is announced, from here so that a program that does not
    // answer holds up no start.
    {
        Json reply;
        media_hooks().http_lcd_comm(1, Json{{"group", "osd"}, {"opt", "shared_memory_init"}}, reply);
    }
    SwsContext *sws = nullptr;
    int sws_w = 0, sws_h = 0, sws_fmt = 0;
    while (pause_while_running(100)) {
        // The panel has not taken the last frame yet: nothing to do.
        if (sem_trywait(shm.empty) != 0)
            continue;
        // A panel that was copying while the values were reset posts once
        // more than the one slot there is: extra counts are dropped.
        while (sem_trywait(shm.empty) == 0) {
        }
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
    if (g_preview_thread.joinable())
        return 0;
    Shm shm;
    if (!shm.open()) {
        LOGE("preview shared memory cannot be opened: %s\n", strerror(errno));
        shm.close();
        return 0;
    }
    g_preview_run = true;
    g_written = 0;
    g_preview_thread = std::thread(producer, shm);
    return 0;
}

void preview_stop() {
    std::lock_guard<std::mutex> lk(g_mutex);
    {
        std::lock_guard<std::mutex> pause(g_preview_pause_mutex);
        g_preview_run = false;
    }
    g_preview_pause.notify_all();
    if (g_preview_thread.joinable())
        g_preview_thread.join();
}

void preview_release() {
    preview_stop();
    std::lock_guard<std::mutex> lk(g_mutex);
    if (!g_created_shm.empty())
        shm_unlink(g_created_shm.c_str());
    for (const std::string *name : {&g_created_empty, &g_created_full})
        if (!name->empty())
            sem_unlink(name->c_str());
    g_created_shm.clear();
    g_created_empty.clear();
    g_created_full.clear();
}

uint64_t preview_frames_written() { return g_written.load(); }
