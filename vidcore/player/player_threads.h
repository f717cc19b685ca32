// The threads of an open player: fetch, video decode and render, audio
// decode and render (player_threads.cpp).
#pragma once

struct mediaplayer_ctx;

// Starts the threads the player's streams need; a thread that cannot be
// made is logged and left out. The fetch thread is the source's own (the
// NDI and SRT inputs) or the demuxer's.
void start_player_threads(mediaplayer_ctx *p);

// What every fetch thread shares: the frame-rate and time-stamp probe of
// the first pictures, the hand-over to the rings and outputs, the measured
// bandwidth.
#include <cstdint>
struct es_data_packet;
struct FetchProbe {
    int left;
    int64_t prev;
    int abnormal;
};
FetchProbe fetch_probe_start(const mediaplayer_ctx *p);
void fetch_probe(mediaplayer_ctx *p, FetchProbe &pr, int64_t ts);
void fetch_distribute(mediaplayer_ctx *p, es_data_packet *h, bool video, bool to_outputs);

// FFmpeg's log lines as its own printer writes them, with their secrets
// masked: a URL player's failed open prints the URL, passphrase and all, at
// every retry. Installed once by the players' start.
#include <cstdarg>
void player_av_log(void *avcl, int level, const char *fmt, va_list vl);
void player_log_callback_install();
