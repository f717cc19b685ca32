// The sections of srt_bench; each prints its table and answers 0, or 1
// when it could not measure.
#pragma once

int srt_bench_latency();
