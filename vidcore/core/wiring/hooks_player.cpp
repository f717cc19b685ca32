// The players' calls into the outputs above them (the live view and the
// NDI sender and finder), the SRT receiver and the camera controller.
#include "../../controller/controller.h"
#include "../../live/live.h"
#include "../../media/media.h"
#include "../../player/player.h"
#include "../../player/player_peers.h"
#include "../../push/push.h"

// Fills the players' table of default peers and then resets the peers. An entry added to the table
// belongs above the reset, with the others.
void install_player_hooks() {
    PlayerPeers &p = player_peers_defaults();
    p.websocket_server_data_feed = websocket_server_data_feed;
    p.ndi_server_data_feed = ndi_server_data_feed;
    p.websocket_server_ready_res = websocket_server_ready_res;
    p.websocket_server_clear_res = websocket_server_clear_res;
    p.websocket_ping_pong_on = websocket_ping_pong_on;
    p.websocket_ping_pong_off = websocket_ping_pong_off;
    p.ndi_pull_load_config = ndi_pull_load_config;
    p.ndi_pull_exit = ndi_pull_exit;
    p.Srt_Server_Init = Srt_Server_Init;
    p.ndi_pull_find = ndi_pull_find;
    // The type picks which SRT receiver is shut down: 0 the caller, 1 the listener, 2 the
    // rendezvous one; another value does nothing. The lambda captures nothing, so it depends on no
    // object's lifetime.
    p.srt_receiver_stop = [](int type) {
        if (type == 0)
            srtcore_caller_pull_uninit();
        else if (type == 1)
            srtcore_listener_decoder_uninit();
        else if (type == 2)
            srtcore_rendezvous_recv_uninit();
    };
    p.ctrl_list_media_stop = ctrl_list_media_stop;
    p.ctrl_list_media_resume = ctrl_list_media_resume;
    player_peers_reset();
    // The volume functions go to the media pipeline separately, as its own peers rather than as
    // part of the players' table.
    media_peers_install_player(MediaPlayerVolumePeers{MediaPlayer_GetVolume, MediaPlayer_SetVolume});
}
