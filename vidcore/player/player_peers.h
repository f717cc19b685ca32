// What the players and the stream-play module call of the subsystems that
// build on them (the live-view and NDI outputs, the NDI finder, the SRT
// receiver). The defaults do nothing; the wiring installs the real calls.
#pragma once

#include "api_types.h"

struct es_data_packet;

struct PlayerPeers {
    int (*websocket_server_data_feed)(es_data_packet *pkt);
    int (*ndi_server_data_feed)(es_data_packet *pkt);
    int (*websocket_server_ready_res)();
    int (*websocket_server_clear_res)();
    void (*websocket_ping_pong_on)();
    void (*websocket_ping_pong_off)();
    void (*ndi_pull_load_config)(const Json &ndi_setup);
    void (*ndi_pull_exit)();
    int (*Srt_Server_Init)(const Json &stream_setup);
    int (*ndi_pull_find)();
    // Stops the SRT receiver of an "srt_type" (0 caller, 1 listener, 2
    // rendezvous).
    void (*srt_receiver_stop)(int srt_type);
    // The camera controller's own media view (product 13).
    void (*ctrl_list_media_stop)();
    void (*ctrl_list_media_resume)();
};

PlayerPeers &player_peers();
PlayerPeers &player_peers_defaults();
void player_peers_reset();
