// The media pipeline's calls into the panel link (the user-interface
// program's video-output layout and the overlay layouts) and the stream
// outputs the media core starts.
#include "../../live/live.h"
#include "../../media/media.h"
#include "../../panel/panel.h"

void install_media_hooks() {
    MediaPanelPeers panel{};
    panel.ui_get_http_started = ui_get_http_started;
    panel.vo_mode_change = vo_mode_change;
    panel.osd_module_init = osd_module_init;
    panel.osd_module_release = osd_module_release;
    media_peers_install_panel(panel);
    media_core_outputs_install({stream_module_init, stream_module_release});
}
