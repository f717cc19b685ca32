// The snapshot context and its two threads: the first captures the asked
// number of full-size pictures, the second hands them to the photo module's
// handler, so a slow JPEG write never holds up the capture.
#include "media_internal.h"

#include "framework.h"
#include "log.h"
#include "vmp.h"

#include <condition_variable>
#include <cstring>
#include <thread>

namespace {

enum class SnapState { Idle, Requested, Captured };

struct SnapshotCtx {
    std::mutex mutex;
    std::condition_variable cv;
    SnapState state = SnapState::Idle;
    int count = 0;
    int format = 0;
    SnapshotFrames frames;
    SnapshotHandler handler = nullptr;
};

SnapshotCtx g_ctx;
std::thread g_thr[2];

bool running(Framework &fw, int i) { return fw.snap_thread_run[i].load() != 0; }

std::string copy_nv12(const VmpPicture &p) {
    std::string out;
    out.resize(static_cast<size_t>(p.width) * p.height * 3 / 2);
    uint8_t *d = reinterpret_cast<uint8_t *>(&out[0]);
    for (int y = 0; y < p.height; ++y)
        memcpy(d + y * p.width, p.plane[0] + y * p.stride[0], p.width);
    d += p.width * p.height;
    for (int y = 0; y < p.height / 2; ++y)
        memcpy(d + y * p.width, p.plane[1] + y * p.stride[1], p.width);
    return out;
}

void snapshot_func_thr1(Framework *fw) {
    while (running(*fw, 0)) {
        int count;
        {
            std::unique_lock<std::mutex> lk(g_ctx.mutex);
            g_ctx.cv.wait_for(lk, std::chrono::milliseconds(100),
                              [&] { return g_ctx.state == SnapState::Requested || !running(*fw, 0); });
            if (g_ctx.state != SnapState::Requested)
                continue;
            count = g_ctx.count;
        }
        SnapshotFrames frames;
        frames.count = 0;
        {
            std::lock_guard<std::mutex> lk(g_ctx.mutex);
            frames.format = g_ctx.format;
        }
        for (int i = 0; i < count && running(*fw, 0); ++i) {
            VmpPicture p{};
            if (vmp_vi_get_frame(VI_DEV, VI_CHN_SNAP, &p, 500) != 0)
                break;
            if (p.format == VMP_PIX_NV12) {
                frames.width = p.width;
                frames.height = p.height;
                frames.nv12[frames.count++] = copy_nv12(p);
            }
            vmp_vi_release_frame(VI_DEV, VI_CHN_SNAP, &p);
        }
        std::lock_guard<std::mutex> lk(g_ctx.mutex);
        g_ctx.frames = std::move(frames);
        g_ctx.state = SnapState::Captured;
        g_ctx.cv.notify_all();
    }
}

void snapshot_func_thr2(Framework *fw) {
    while (running(*fw, 1)) {
        SnapshotFrames frames;
        SnapshotHandler h;
        {
            std::unique_lock<std::mutex> lk(g_ctx.mutex);
            g_ctx.cv.wait_for(lk, std::chrono::milliseconds(100),
                              [&] { return g_ctx.state == SnapState::Captured || !running(*fw, 1); });
            if (g_ctx.state != SnapState::Captured)
                continue;
            frames = std::move(g_ctx.frames);
            h = g_ctx.handler;
        }
        try {
            if (frames.count == 0)
                LOGE("snapshot: no picture captured\n");
            // The handler hears of a burst that caught nothing too: the
            // request that posted it waits for its answer.
            if (h)
                h(*fw, frames);
        } catch (const std::exception &e) {
            LOGE("exception catched : %s\n", e.what());
        }
        std::lock_guard<std::mutex> lk(g_ctx.mutex);
        g_ctx.state = SnapState::Idle;
    }
}

} // namespace

void snapshot_set_handler(SnapshotHandler h) {
    std::lock_guard<std::mutex> lk(g_ctx.mutex);
    g_ctx.handler = h;
}

int snapshot_post_request(Framework &fw, int count, int format) {
    if (count < 1 || count > 4 || !running(fw, 0) || !running(fw, 1))
        return -1;
    std::lock_guard<std::mutex> lk(g_ctx.mutex);
    if (g_ctx.state != SnapState::Idle)
        return -2;
    g_ctx.count = count;
    g_ctx.format = format;
    g_ctx.state = SnapState::Requested;
    g_ctx.cv.notify_all();
    return 0;
}

int snapshot_threads_start(Framework &fw) {
    {
        std::lock_guard<std::mutex> lk(g_ctx.mutex);
        g_ctx.state = SnapState::Idle;
    }
    void (*bodies[2])(Framework *) = {snapshot_func_thr1, snapshot_func_thr2};
    for (int i = 0; i < 2; ++i) {
        if (g_thr[i].joinable())
            continue;
        fw.snap_thread_run[i] = 1;
        try {
            g_thr[i] = std::thread(bodies[i], &fw);
            LOGD("start image snap thread%d\n", i + 1);
        } catch (const std::exception &e) {
            fw.snap_thread_run[i] = 0;
            LOGE("snapshot thread %d: %s\n", i + 1, e.what());
        }
    }
    return 0;
}

void snapshot_threads_stop(Framework &fw) {
    fw.snap_thread_run[0] = 0;
    fw.snap_thread_run[1] = 0;
    g_ctx.cv.notify_all();
    for (auto &t : g_thr)
        if (t.joinable())
            t.join();
}
