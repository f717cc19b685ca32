// The media pipeline's calls into the panel link (the user-interface
// program's video-output layout, the overlay layouts and the LCD program's
// notification route) and into the
// outputs above it (the NDI settings, the recorder's state, the stream
// outputs of the media core's start and release); the output registry of
// the distribution (live, push and record outputs); and the converter
// boxes' input source, which the runtime monitor follows.
#include "../live/live.h"
#include "../media/media.h"
#include "../panel/panel.h"
#include "../push/push.h"
#include "../record/record.h"
#include "../system/system.h"

#include "monitor_hooks.h"

#include <mutex>

void install_media_hooks() {
    MediaPanelHooks panel{};
    panel.ui_get_http_started = ui_get_http_started;
    panel.vo_mode_change = vo_mode_change;
    panel.osd_module_init = osd_module_init;
    panel.osd_module_release = osd_module_release;
    panel.http_lcd_comm = http_lcd_comm;
    media_hooks_install_panel(panel);
    MediaOutputHooks outputs = live_media_outputs();
    outputs.record_is_running = record_is_running;
    media_hooks_install_outputs(outputs);
    // The output registry: every output of the distribution, in slot order.
    stream_outputs_install({
        &ndi_server_output, &websocket_server_output, &rtsp_server_output, &rtp_server_output, &srt_send_output,
        &rtmp_pusher_output, &record_output, &uvcout_output, &srtcore_output, &hls_output,
    });

    static std::once_flag once;
    std::call_once(once, [] {
        runtime_monitor_add_hook([](Framework &fw) {
            // Only the monitor's thread runs this; a new Framework polls
            // afresh, as the device's monitor does at its start.
            static Framework *watched = nullptr;
            static CvbsSourceWatch watch;
            if (watched != &fw) {
                watched = &fw;
                watch = CvbsSourceWatch{};
            }
            cvbs_input_source_follow(fw, watch);
        });
    });
}
