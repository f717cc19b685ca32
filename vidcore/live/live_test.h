// What only tests may reach of the live stream servers.
#pragma once

#include <cstdint>

// Byte size of the rings of the RTSP sessions created from now on (a ring
// too small for a key frame drops it); 0 restores the normal size.
void rtsp_server_set_ring_bytes_for_test(uint32_t bytes);

// Writes one websocket ring record: kind 0 video (key: a starting record,
// with the parameter sets of first when not empty), 1 audio, 2 JPEG start.
// -1 when the rings do not exist.
int websocket_queue_frame(int kind, const uint8_t *first, uint32_t first_len, const uint8_t *second,
                          uint32_t second_len, int chn, bool key);

// While held, the NDI sender's threads leave their rings alone, so a test
// can queue records behind one another; the hold returns once both threads
// have stopped reading.
void ndi_server_hold_for_test(bool hold);
// Each feed that got past the running test sleeps ms before it touches the
// rings (0: not at all); the second call counts the feeds asleep there.
void ndi_server_feed_pause_for_test(int ms);
int ndi_server_paused_feeds_for_test();

// The limits of the HLS HTTP servers started from now on (deadlines and
// slots a test can reach in seconds); nullptr restores the normal ones.
struct HlsHttpLimits;
void hls_http_set_limits_for_test(const HlsHttpLimits *limits);

// The websocket servers started from now on take their connection limits
// from this text (as VIDCORE_WS_LIMITS gives them, "total=8,idle_ms=500,...")
// instead of the environment; nullptr: from the environment again.
void websocket_set_limits_for_test(const char *limits);

// The clock by which a playing websocket client counts as held back or as
// taking nothing (milliseconds; nullptr: the network library's own).
void websocket_set_stall_clock_for_test(int64_t (*clock)());
// The websocket slots that play, and of them (when held_back is given)
// those whose records are held back (too much unsent) since a time of that
// clock.
int websocket_playing_for_test(int *held_back);
// The rounds the websocket sender thread has begun: one that begins after
// a step of the clock above has looked at every slot with it.
uint64_t websocket_send_rounds_for_test();
