// The sections of srt_bench; each prints its table and answers 0, or 1
// when it could not measure.
#pragma once

// Processor time of the push through the media-format library to two
// listeners against two ffmpeg pushes.
int srt_bench_send();
// Processor time per delivered Mbit of the SRT core's caller push against
// srt-live-transmit relaying the same stream.
int srt_bench_core();
// Frames per processor second of the receive path against ffmpeg receiving
// the same push; each figure the median of `runs` runs.
int srt_bench_receive(int runs);
// Capture-to-picture latency through the local listener.
int srt_bench_latency();
