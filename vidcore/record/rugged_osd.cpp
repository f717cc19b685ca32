// The rugged edition's OSD text thread: once a second the date/time, GPS
// and IMU overlays are redrawn and the same texts are handed to the
// user-interface program through "/shm_rugged", one message per read, paced
// by the "/sem_write" and "/sem_read" pair.
#include "rugged_osd.h"

#include "hostroot.h"
#include "panel_info.h"
#include "product_config.h"
#include "shm_tools.h"
#include "storage_peers.h"
#include "utils.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <semaphore.h>

namespace {

constexpr int64_t kPassMs = 960;

std::mutex g_sem_lock;
sem_t *g_sem_write = SEM_FAILED;
sem_t *g_sem_read = SEM_FAILED;

// The pair is made once per process: a stale pair left by an earlier run
// (with a count the reader never took) is removed first, and a restarted
// thread keeps the pair the reader has already opened.
bool semaphores_open() {
    std::lock_guard<std::mutex> lk(g_sem_lock);
    if (g_sem_write != SEM_FAILED && g_sem_read != SEM_FAILED)
        return true;
    std::string w = ipc_name("/sem_write");
    std::string r = ipc_name("/sem_read");
    if (g_sem_write == SEM_FAILED) {
        sem_unlink(w.c_str());
        g_sem_write = sem_open(w.c_str(), O_CREAT, 0666, 1);
    }
    if (g_sem_read == SEM_FAILED) {
        sem_unlink(r.c_str());
        g_sem_read = sem_open(r.c_str(), O_CREAT, 0666, 0);
    }
    if (g_sem_write == SEM_FAILED || g_sem_read == SEM_FAILED) {
        perror("sem_open");
        return false;
    }
    return true;
}

// A text of GlobalParams, bounded by its field, or the stand-in while empty.
std::string text_or(const char *field, size_t size, const char *fallback) {
    size_t n = strnlen(field, size - 1);
    return n ? std::string(field, n) : std::string(fallback);
}

void copy_osd_text(char *dst, size_t size, const std::string &text) { std::snprintf(dst, size, "%s", text.c_str()); }

} // namespace

std::string rugged_osd_time_text() {
    time_t now = time(nullptr);
    struct tm tm;
    std::memset(&tm, 0, sizeof tm);
    localtime_r(&now, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

Json rugged_osd_message(const GlobalParams &gp, const ProductConfig &cfg, const std::string &now_text) {
    StorageHooks &hooks = storage_hooks();
    OsdRuggedText rec;
    std::memset(&rec, 0, sizeof rec);
    Json msg = {{"time_show", 0}, {"gps_show", 0}, {"imu_show", 0}};
    if (cfg.Time_Date_On_Screen_Display == 1) {
        msg["time_show"] = 1;
        copy_osd_text(rec.timer, sizeof rec.timer, now_text);
        hooks.osd_rugged_set_timer_attr(&rec);
        msg["str_timer"] = rec.timer;
    }
    if (cfg.GPS_Position_On_Screen_Display == 1) {
        msg["gps_show"] = 1;
        copy_osd_text(rec.gps, sizeof rec.gps, text_or(gp.gps_text, sizeof gp.gps_text, "GPS:gps searching..."));
        hooks.osd_rugged_set_gps_attr(&rec);
        msg["str_gps"] = rec.gps;
    }
    if (cfg.imu_show == 1) {
        msg["imu_show"] = 1;
        copy_osd_text(rec.imu, sizeof rec.imu, text_or(gp.imu_text, sizeof gp.imu_text, "IMU:X:0.000,Y:0.000,Z:0.000"));
        hooks.osd_rugged_set_imu_attr(&rec);
        msg["str_imu"] = rec.imu;
    }
    return msg;
}

void rugged_osd_text_thr(const std::atomic<bool> *run, SHM_Tools *shm, int region_id, const ProductConfig *cfg) {
    if (!run)
        return;
    GlobalParams gp;
    global_params_get(&gp);
    const int product_id = gp.product_id;
    if (!semaphores_open())
        return;
    while (run->load()) {
        if (product_id == 5 && cfg) {
            global_params_get(&gp);
            Json msg = rugged_osd_message(gp, *cfg, rugged_osd_time_text());
            // A reader that never answers costs one second per message,
            // never the overlays.
            struct timespec until;
            clock_gettime(CLOCK_REALTIME, &until);
            until.tv_sec += 1;
            while (sem_timedwait(g_sem_write, &until) != 0 && errno == EINTR) {
            }
            std::string text = msg.dump(-1, ' ', false, Json::error_handler_t::replace);
            if (shm)
                shm->write_msg(region_id, text.c_str(), static_cast<int>(text.size()));
            sem_post(g_sem_read);
        }
        sleep_ms(kPassMs);
    }
}
