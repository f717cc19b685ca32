#include "shmframereader.h"

#include "hostroot.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace shm_frame_reader {

// The reader's state: the GUI thread's alone (see the header).
int g_fd = -1;
ShmRgbFrame *g_frame = nullptr;
sem_t *g_empty = SEM_FAILED;
sem_t *g_full = SEM_FAILED;

void release() {
    if (g_frame) {
        munmap(g_frame, sizeof(ShmRgbFrame));
        g_frame = nullptr;
    }
    if (g_fd >= 0) {
        ::close(g_fd);
        g_fd = -1;
    }
    if (g_empty != SEM_FAILED) {
        sem_close(g_empty);
        g_empty = SEM_FAILED;
    }
    if (g_full != SEM_FAILED) {
        sem_close(g_full);
        g_full = SEM_FAILED;
    }
}

} // namespace shm_frame_reader

namespace ShmFrameReader {

using namespace shm_frame_reader;

void open() {
    // The preview page opens again on every "shared_memory_init": the
    // producer has made new objects, and the old handles only pin the old
    // ones.
    release();

    std::string shm_name = ipc_name("/shm_rgb_video");
    g_fd = shm_open(shm_name.c_str(), O_RDWR, 0666);
    if (g_fd < 0) {
        perror("[SHM_READ] shm_open failed. Make sure producer is running!");
        return;
    }
    struct stat st {};
    bool stat_ok = fstat(g_fd, &st) == 0;
    if (!stat_ok || st.st_size < static_cast<off_t>(sizeof(ShmRgbFrame))) {
        if (stat_ok)
            errno = EINVAL;
        perror("[SHM_READ] mmap failed");
        ::close(g_fd);
        g_fd = -1;
        return;
    }
    void *p = mmap(nullptr, sizeof(ShmRgbFrame), PROT_READ | PROT_WRITE, MAP_SHARED, g_fd, 0);
    if (p == MAP_FAILED) {
        perror("[SHM_READ] mmap failed");
        ::close(g_fd);
        g_fd = -1;
        return;
    }
    g_frame = static_cast<ShmRgbFrame *>(p);

    g_empty = sem_open(ipc_name("/sem_rgb_empty").c_str(), 0);
    g_full = sem_open(ipc_name("/sem_rgb_full").c_str(), 0);
    if (g_empty == SEM_FAILED || g_full == SEM_FAILED) {
        perror("[SHM_READ] sem_open failed");
        munmap(g_frame, sizeof(ShmRgbFrame));
        g_frame = nullptr;
        ::close(g_fd);
        g_fd = -1;
        // A semaphore that did open goes with the next close.
        return;
    }
    printf("[SHM_READ] Consumer initialized successfully. Ready to read.\n");
    fflush(stdout);
}

int readFrame(uint8_t *dst) {
    if (!g_frame || g_empty == SEM_FAILED || g_full == SEM_FAILED) {
        fprintf(stderr, "[SHM_READ] Error: SHM read side not initialized.\n");
        return 0;
    }
    if (sem_trywait(g_full) != 0)
        return 0;
    if (dst)
        memcpy(dst, g_frame->pixels, sizeof(g_frame->pixels));
    g_frame->ready = 1;
    sem_post(g_empty);
    return 1;
}

void close() {
    printf("[SHM_READ] Closing consumer resources...\n");
    fflush(stdout);
    release();
}

} // namespace ShmFrameReader
