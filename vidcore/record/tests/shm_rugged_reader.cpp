// The reading side of "/shm_rugged" as the user-interface program has it,
// in a process of its own: opens the region and the two semaphores by name
// (never creates them), then for each message waits on "/sem_read", prints
// the region's text on one line and posts "/sem_write".
//
//   shm_rugged_reader <ipc tag> <messages>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <semaphore.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc != 3)
        return 2;
    std::string tag = argv[1];
    int count = std::atoi(argv[2]);
    constexpr size_t kRegion = 1024;
    int fd = shm_open(("/shm_rugged" + tag).c_str(), O_RDONLY, 0);
    sem_t *w = sem_open(("/sem_write" + tag).c_str(), 0);
    sem_t *r = sem_open(("/sem_read" + tag).c_str(), 0);
    if (fd < 0 || w == SEM_FAILED || r == SEM_FAILED)
        return 3;
    void *p = mmap(nullptr, kRegion, PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED)
        return 4;
    const char *text = static_cast<const char *>(p);
    for (int i = 0; i < count; ++i) {
        struct timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += 30;
        if (sem_timedwait(r, &until) != 0)
            return 5;
        std::printf("%.*s\n", static_cast<int>(kRegion), text);
        std::fflush(stdout);
        sem_post(w);
    }
    return 0;
}
