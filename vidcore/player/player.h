// Media player and stream play.
// What the rest of vidcore calls of this subsystem.
#pragma once

#include "api_types.h"

#include <string>

class Framework;
struct ProductConfig;

int streamplay_module_init(Framework &fw);
int streamplay_module_exit(Framework &fw);
// /streamplay groups.
int streamplay_group_handler(Framework &fw, Json &req, Json &reply, bool setinfo);
// /mediaplayer groups.
int mediaplayer_group_handler(Framework &fw, Json &req, Json &reply, bool setinfo);
// The /streamplay and /mediaplayer route entries (player_entries.cpp).
int streamplay_module_getinfo(Framework &fw, const std::string &body, Json &reply);
int streamplay_module_setup(Framework &fw, const std::string &body, Json &reply);
int mediaplayer_module_getinfo(Framework &fw, const std::string &body, Json &reply);
int mediaplayer_module_setup(Framework &fw, const std::string &body, Json &reply);

// The last left and right audio levels (dB) of a player. 0.
int MediaPlayer_GetVolumeDb(double *left, double *right, int player);
// A received stream packet for a player (it copies what it keeps; the
// packet may be reused after the call).
struct es_data_packet;
int MediaPlayer_PutPacket(es_data_packet *pkt, int player);

// Fills each USB camera entry of the media player's "uvc" value with its
// status and checks; negative on failure.
int MediaPlayer_uvc_GetInfo(Json &uvc);
// The players' reports: status keys added to every entry of a source list
// (stream-play list, play servers), to a copy of stream_setup "srt_server",
// and one object appended per NDI source found. 0.
int MediaPlayer_GetInfo(Json &list);
int MediaPlayer_srt_GetInfo(Json &srt_server);
int MediaPlayer_ndi_GetInfo(Json &sources);

// A player's status: 0 idle, 1 playing, 2 reconnecting, 3 no video codec,
// 4 unsupported video, 5 no audio codec, 6 unsupported audio, 7 paused,
// 8 and 11 further stop states.
int MediaPlayer_GetStatus(int player);
// The player's receive bandwidth (kbit/s) and the type of what it plays
// (1 stream, 3 NDI, 4 USB camera, 5 SRT server; 0 none).
int MediaPlayer_GetBandwidth(int player);
int MediaPlayer_GetMediaType(int player);
// A player's output volume (0..100); setting one outside that is -1.
int MediaPlayer_GetVolume(int player);
int MediaPlayer_SetVolume(int volume, int player);

// ---- PTZ control of the USB camera input ------------------------------------
struct NdiPtzCmd;
struct ViscaItem;
// The display mode shared by all players.
int MediaPlayer_GetShowMode();
// A JSON "ptz_ctrl" request on the USB camera input; fills the reply.
int MediaPlayer_uvc_ctrl(const Json &req, Json &reply);
// A move by command number (pan, tilt and zoom speeds, presets).
void MediaPlayer_uvc_ptz_ctrl(const NdiPtzCmd &cmd);
// A decoded VISCA command (pan/tilt, zoom, presets).
void MediaPlayer_uvc_viscaip_ctrl(const ViscaItem *item);

// ---- the views of other subsystems (the camera controller) ------------------
// What a playing player reports of its stream.
struct MediaInfo {
    int video_codec;
    char video_format[8];
    int audio_codec;
    char audio_format[8];
    int width;
    int height;
    int sample_rate;
    int channels;
    float frame_rate;
};
// Type 1 a file or network address, 6 the boot video; the player is closed
// first. The open's result.
int MediaPlayer_Open(int media_type, const char *in_url, int player_id);
int MediaPlayer_ndi_Open(const char *name, int recv_option, int player_id);
int MediaPlayer_Close(int player_id);
// 0 one full window, 1 four quarters (players 0..3 from the top left).
void MediaPlayer_SetWorkMode(int mode);
// The player whose picture the live outputs carry.
int MediaPlayer_SetShowMode(int mode);
// 0 and the stream's picture and codecs while the player plays; -1 otherwise.
int MediaPlayer_GetMediaInfo(MediaInfo *info, int player_id);
