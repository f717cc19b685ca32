// The steps of an open and a close that the camera player (uvc_player.cpp)
// shares with the other players (mediaplayer.cpp).
#pragma once

#include <cstdint>

struct AVFormatContext;
struct mediaplayer_ctx;
struct mediaplayer_table;

void channel_setup(mediaplayer_ctx *p);
int mediaplayer_vo_create(mediaplayer_ctx *p);
void mediaplayer_vo_destroy(mediaplayer_ctx *p);
int mediaplayer_ao_create(mediaplayer_ctx *p);
void mediaplayer_ao_destroy(mediaplayer_ctx *p);
int vdec_vo_init(mediaplayer_ctx *p);
int adec_ao_init(mediaplayer_ctx *p);
void vdec_destroy(mediaplayer_ctx *p);
void release_video_side(mediaplayer_ctx *p);
void release_audio_side(mediaplayer_ctx *p);
// The demuxer's interrupt: 1 once the input made no progress for 9 s.
int interrupt_callback(void *opaque);
// After an open under the table mutex: the count, the reconnect thread, and
// in decoder work mode the restart of player 3.
void player_opened_locked(mediaplayer_table &t, int player_id);

// ---- the camera player (uvc_player.cpp) --------------------------------------
// The close's camera steps: before the threads are joined (the controls,
// the microphone's thread, waiting reads) and after (buffers, inputs).
void uvc_release_begin(mediaplayer_ctx *p);
void uvc_release_inputs(mediaplayer_ctx *p);
// The second half of a camera player's restart.
int media_restart_part_uvc_start(mediaplayer_ctx *p);
// The time of PCM chunk n of 1024 sample frames (microseconds), from the
// time of chunk n - 1: exact whenever n x 1024 is a multiple of the rate.
int64_t pcm_chunk_time(int64_t n, int rate, int64_t prev);
// Raw camera pictures of another size than their mode's, dropped.
uint64_t uvc_raw_dropped(int player_id);
int find_uac_info_support(const char *name, int *channels, int *rate);
// Reads an H.264 or H.265 camera's packets up to and including the first
// whose first 32 bytes are not all zero, at most 50.
void drop_initial_empty_uvc_packets(AVFormatContext *ctx);
// The parameter-set block of the USB cameras' table for a picture size and
// integer frame rate, or null (and *len 0) when the table has none.
const uint8_t *uvc_param_set(int width, int height, int fps, int *len);
