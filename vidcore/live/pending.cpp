// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "live.h"

#include "pending.h"

#include "../media/media.h"
#include "framework.h"
#include "log.h"

#include <thread>

// Until the stream outputs exist, the stream module only runs the frame
// distributor: an empty consumer table, the key-frame request interval and
// the distribution thread.
namespace {
std::thread g_distribution;
}

int stream_module_init(Framework &fw) {
    if (g_distribution.joinable())
        return 0;
    es_distribution_clear();
    {
        std::lock_guard<std::mutex> lk(es_distribution_ctx.lock);
        es_distribution_ctx.keyframe_interval_ms = 500;
    }
    int r = 0;
    try {
        g_distribution = std::thread(es_data_distribution_loop, &fw);
    } catch (const std::exception &e) {
        LOGE("distribution thread: %s\n", e.what());
        r = -1;
    }
    fw.stream_module_started = 1;
    return r;
}

int stream_module_release(Framework &fw) {
    es_distribution_stop(fw);
    if (g_distribution.joinable())
        g_distribution.join();
    fw.stream_module_started = 0;
    return 0;
}


int local_stream_server_init(Framework &) {
    PENDING();
    return 0;
}

int local_stream_server_exit(Framework &) {
    PENDING();
    return 0;
}


int stream_funtion(Framework &, Json &, Json &) {
    PENDING();
    return 0;
}

int websocket_ping_pong_get() {
    PENDING();
    return 0;
}

int hls_server_set_switch(Framework &, int, int) {
    PENDING();
    return 0;
}

int ndi_info_handler(Framework &, Json &, Json &, bool) {
    PENDING();
    return 0;
}

int stream_getinfo_handler(Framework &, Json &, Json &) {
    PENDING();
    return GROUP_UNKNOWN;
}

int dashboard_push_status(Framework &, Json &) {
    PENDING();
    return 0;
}

int uvcout_init(Framework &) {
    PENDING();
    return 0;
}

int uvcout_exit(Framework &) {
    PENDING();
    return 0;
}
