// Feeds arbitrary bytes through everything that reads received streams: the
// demultiplexer with its table decoders, PES unpacking, ADTS headers and the
// parameter-set parsers.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "hostroot.h"
#include "sps_parser.h"
#include "ts_demux.h"

namespace {

void es_cb(void *, const TsPayload *p, int stream_type) {
    TsPesPacket pes{};
    if (ts_pes_unpack(p, &pes, stream_type) < 0) return;
    AdtsHeader h{};
    const int n = pes.payload_length;
    for (int i = 0; i + 7 <= n; ++i) adts_parse_header(pes.payload + i, n - i, &h);
    int w, hh;
    float fps;
    for (int i = 0; i + 4 <= n; ++i) {
        if (!has_start_code3(pes.payload + i)) continue;
        h264_stream_geometry(pes.payload + i + 3, n - i - 3, &w, &hh, &fps);
        hevc_stream_geometry(nullptr, 0, pes.payload + i + 3, n - i - 3, &w, &hh, &fps);
    }
}

void log_cb(void *, int, const char *, ...) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The dumps go to standard output; keep the fuzzer's console readable.
    if (!freopen(fs_path("/dev/null").c_str(), "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1 << 20)) return 0;
    ts_stream_t *s = ts_stream_create(0, log_cb, nullptr, es_cb, nullptr);
    if (!s) return 0;
    ts_stream_process(s, data, (int64_t)size, 0);
    ts_stream_destroy(s);

    // Whole input as parameter sets too (the start of a stream is as good a
    // shape as any for a mutated SPS).
    int w, h;
    float fps;
    h264_stream_geometry(data, (int)size, &w, &h, &fps);
    const size_t half = size / 2;
    hevc_stream_geometry(data, (int)half, data + half, (int)(size - half), &w, &h, &fps);
    hevc_stream_geometry(nullptr, 0, data, (int)size, &w, &h, &fps);
    return 0;
}
