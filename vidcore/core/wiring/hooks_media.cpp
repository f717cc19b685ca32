// The media pipeline's calls into the panel link (the user-interface
// program's video-output layout and the overlay layouts) and into the
// outputs above it (the NDI settings, the recorder's state, the stream
// outputs of the media core's start and release).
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
    media_peers_install_outputs(live_media_outputs());
}
