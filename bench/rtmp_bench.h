// The sections of rtmp_bench; each prints its table and answers 0, or 1
// when it could not measure.
#pragma once

// Processor time and system calls per delivered Mbit of the RTMP pusher
// (the device with the target on minus off) against ffmpeg copying the same
// stream to the same nginx.
int rtmp_bench_rtmp();
// Processor time per delivered Mbit of the RTP/UDP/TCP output against
// ffmpeg copying the same stream as RTP MPEG-TS.
int rtmp_bench_rtp();
// The same two at the main stream's set 4 Mbit/s: a clip fed in process to
// the output's feed, its own threads against ffmpeg sending the same clip.
int rtmp_bench_rtmp_clip();
int rtmp_bench_rtp_clip();
