// The threads of an open player: fetch, video decode and render, audio
// decode and render (player_threads.cpp).
#pragma once

struct mediaplayer_ctx;

// Starts the threads the player's streams need; a thread that cannot be
// made is logged and left out.
void start_player_threads(mediaplayer_ctx *p);
