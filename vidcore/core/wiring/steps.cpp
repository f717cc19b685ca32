// Start and release of the media core and of the front panel, as main and
// the runtime monitor run them.
#include "framework.h"

#include "log.h"
#include "product_config.h"

#include "../../board/board.h"
#include "../../live/live.h"
#include "../../media/media.h"
#include "../../panel/panel.h"
#include "../../player/player.h"

namespace {
// The decoder work mode plays streams instead of encoding them.
bool decoder_mode(const Framework &fw) {
    int pid = fw.get_product_id();
    // Both start and release ask this, so the work mode must not change between them, or the
    // release would take down modules the start never brought up.
    return fw.get_workmode_id() == 1 && (is_box_product(pid) || pid == 13);
}
} // namespace

int Framework::mppcore_start() {
    // The mutex is recursive, so a thread that already holds mpp_lock can call this.
    std::lock_guard<std::recursive_mutex> lk(mpp_lock);
    if (product_id_ == 5)
        InitIMUGPSDev(&product_config());
    if (decoder_mode(*this)) {
        int r = mediaplay_VO_init(*this);
        LOGD("streamplay_module_init !!!\n");
        // Results are added up and later steps run even after a failure: 0 and -1 give -1. The sum
        // shows that something failed, not which step.
        r += streamplay_module_init(*this);
        LOGD("streamplay_module_init done !!!\n");
        return r;
    }
    int r = audio_module_start(*this);
    r += video_module_start(*this);
    r += stream_module_init(*this);
    r += camera_module_start(*this);
    r += mpp_start(*this);
    return r;
}

int Framework::mppcore_release() {
    std::lock_guard<std::recursive_mutex> lk(mpp_lock);
    if (product_id_ == 5)
        imugps_stop();
    if (decoder_mode(*this)) {
        LOGD("streamplay_module_exit !!!\n");
        streamplay_module_exit(*this);
        LOGD("streamplay_module_exit OK !!!\n");
        mediaplay_VO_release(*this);
        return 0;
    }
    // The pipeline stops before the modules it was started after are released.
    mpp_stop(*this);
    // The stream module is released only if it is marked as started.
    if (stream_module_started.load() == 1)
        stream_module_release(*this);
    camera_module_release(*this);
    audio_module_release(*this);
    video_module_release(*this);
    return 0;
}

// The product decides which screen runs, if any; having none is a success. lcd_exit() makes the
// same choice, so a new case belongs in both.
int Framework::lcd_init() {
    if (product_id_ == 24 || product_id_ == 25) {
        oed130_server_start(*this);
        return 0;
    }
    if (product_config().status_lcd)
        return status_lcd_start(*this);
    return 0;
}

int Framework::lcd_exit() {
    if (product_id_ == 24 || product_id_ == 25)
        return oed130_server_stop();
    if (product_config().status_lcd)
        return status_lcd_stop();
    return 0;
}
