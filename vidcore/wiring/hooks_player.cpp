// The players' calls into the outputs above them (the live view and the
// NDI sender and finder), the SRT receiver and the camera controller.
#include "../controller/controller.h"
#include "../live/live.h"
#include "../media/media.h"
#include "../player/player.h"
#include "../player/player_peers.h"
#include "../push/push.h"

#include <cstring>
#include <memory>

namespace {

// Translates the push side's NdiMediaInfo into the player's own PlayerNdiFormat, field by field,
// so a field added to both must be copied here too. The copy happens whatever r is: info starts
// zeroed, so anything the call leaves unwritten reaches out as 0, and the caller has to look at
// the returned code.
int ndi_media_info(PlayerNdiFormat *out, int slot) {
    NdiMediaInfo info{};
    int r = ndi_pull_get_media_info(&info, slot);
    out->video_codec = info.video_codec;
    out->audio_codec = info.audio_codec;
    out->width = info.width;
    out->height = info.height;
    out->sample_rate = info.sample_rate;
    out->channels = info.channels;
    out->frame_rate = info.frame_rate;
    out->frame_rate_num = info.frame_rate_num;
    out->frame_rate_den = info.frame_rate_den;
    return r;
}

// The finder's list is megabytes: it is copied on the heap.
void ndi_sources(std::vector<PlayerNdiSource> *out) {
    auto list = std::make_unique<NdiSourceList>();
    // The result of the list call below is not looked at; with count at 0 beforehand, a call that
    // fills nothing leaves out empty.
    list->count = 0;
    ndi_pull_get_source_list(list.get());
    out->clear();
    for (int i = 0; i < list->count && i < 2048; ++i) {
        const NdiSourceEntry &e = list->entries[i];
        // strnlen stops at the array's size, so a name that fills its array without a closing NUL
        // is not read past its end. The strings are copies, since list is freed on return.
        out->push_back(PlayerNdiSource{e.index, std::string(e.name, strnlen(e.name, sizeof e.name)),
                                       std::string(e.url, strnlen(e.url, sizeof e.url)),
                                       std::string(e.address, strnlen(e.address, sizeof e.address)), e.in_use,
                                       e.slot});
    }
}

// Types 0, 1 and 2 select the caller, listener and rendezvous receiver, the same numbering as
// srt_receiver_stop below; the two must change together. Another type gives -1.
int srt_receiver_status(int type) {
    SrtCoreStatus st{};
    if (type == 0)
        srtcore_caller_pull_get_status(&st);
    else if (type == 1)
        srtcore_listener_decoder_get_status(&st);
    else if (type == 2)
        srtcore_rendezvous_recv_get_status(&st);
    else
        return -1;
    return st.status;
}

} // namespace

void install_player_hooks() {
    PlayerHooks &p = player_hooks_installed();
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
    // An unknown type is ignored here without a sign to the caller, as the hook returns nothing.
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
    p.ndi_pull_open = ndi_pull_open;
    p.ndi_pull_reconnect = ndi_pull_reconnect;
    p.ndi_pull_close = ndi_pull_close;
    p.ndi_pull_get_recv = ndi_pull_get_recv;
    p.ndi_pull_get_source_name = ndi_pull_get_source_name;
    p.ndi_pull_get_media_info = ndi_media_info;
    p.ndi_pull_get_sources = ndi_sources;
    p.srt_receiver_status = srt_receiver_status;
    p.ndi_pull_capture = ndi_pull_capture;
    // The media library's lines for a player are masked as the push
    // module masks its own: passphrase options, then every registered
    // stream key and passphrase.
    p.mask_log_line = [](std::string &line) {
        mask_passphrase_options(line);
        // The line is moved out and the masked result assigned back, so the caller's own string
        // changes in place.
        line = mask_registered_secrets(std::move(line));
    };
    // Runs after the last assignment through p; new entries belong above it.
    player_hooks_reset();
    // The volume pair goes to the media side's table, not the player's; it is filled by position,
    // getter first.
    media_hooks_install_player(MediaPlayerVolumeHooks{MediaPlayer_GetVolume, MediaPlayer_SetVolume});
}
