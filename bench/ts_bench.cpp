// MPEG-TS layer throughput: our muxer and demuxer against ffmpeg doing the
// same remultiplexing with stream copy, on the same frames. Prints MB/s for
// both and the ratio (ours / ffmpeg; above 1 means faster).
//
// The first two lines set our best of five runs in memory against one run
// of ffmpeg. The lines after them give both sides the same treatment: the
// best of five ffmpeg runs, and for the mux ffmpeg's muxer alone, its
// -f mpegts run less its -f null run on the same input (reading and
// demultiplexing the file, which our side does not do, cancel out).
//
//   ts_bench [seconds of test clip, default 20]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cmdrun.h"
#include "hostroot.h"
#include "media_helpers.h"
#include "ts_demux.h"
#include "ts_muxer.h"

namespace {

using Clock = std::chrono::steady_clock;

// The demuxer prints its table dumps to standard output; keep them out of
// the figures while timing.
struct QuietStdout {
    int saved = -1;
    QuietStdout() {
        fflush(stdout);
        saved = dup(1);
        if (!freopen(fs_path("/dev/null").c_str(), "w", stdout)) saved = -1;
    }
    ~QuietStdout() {
        fflush(stdout);
        if (saved >= 0) {
            dup2(saved, 1);
            close(saved);
        }
    }
};

struct Frame {
    std::vector<uint8_t> data;
    int64_t pts;
    int key;
    int codec;
};

// ffmpeg's own figure for the work, without process start-up: -benchmark
// prints "bench: utime=...s stime=...s rtime=...s".
double ffmpeg_rtime(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-benchmark", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    if (cmd_run(argv, &out, 300000, true) != 0) return -1;
    const auto pos = out.rfind("rtime=");
    return pos == std::string::npos ? -1 : std::atof(out.c_str() + pos + 6);
}

// The best of `reps` such runs (-1 when one fails).
double ffmpeg_best_rtime(const std::vector<std::string> &args, int reps) {
    double best = 1e9;
    for (int r = 0; r < reps; ++r) {
        const double t = ffmpeg_rtime(args);
        if (t < 0) return -1;
        best = std::min(best, t);
    }
    return best;
}

void es_to_frames(void *data, const TsPayload *p, int type) {
    auto *acc = static_cast<std::vector<Frame> *>(data);
    TsPesPacket pes;
    if (ts_pes_unpack(p, &pes, type) < 0) return;
    const int codec = type == 0x1B ? TS_CODEC_H264 : type == 0x24 ? TS_CODEC_H265 : TS_CODEC_AAC;
    if (p->payload_unit_start || acc->empty()) acc->push_back(Frame{{}, ts_pes_pts(&pes), 0, codec});
    // Continuations of another PID would interleave; PES of one PID arrive
    // in order, so append to the latest frame of the same codec.
    for (auto it = acc->rbegin(); it != acc->rend(); ++it)
        if (it->codec == codec) {
            it->data.insert(it->data.end(), pes.payload, pes.payload + pes.payload_length);
            break;
        }
}

struct DemuxSink {
    std::vector<uint8_t> video;
    size_t bytes = 0;
};

void es_to_stream(void *data, const TsPayload *p, int type) {
    auto *s = static_cast<DemuxSink *>(data);
    TsPesPacket pes;
    if (type != 0x1B || ts_pes_unpack(p, &pes, type) < 0) return;
    // Write out the elementary stream as ffmpeg -f h264 does.
    if (pes.aud_length == 6 && p->payload_unit_start) {
        static const uint8_t aud[] = {0, 0, 0, 1, 0x09, 0xF0};
        s->video.insert(s->video.end(), aud, aud + 6);
    }
    s->video.insert(s->video.end(), pes.payload, pes.payload + pes.payload_length);
    s->bytes += (size_t)pes.payload_length;
}

}  // namespace

int main(int argc, char **argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    TempDir dir;
    const std::string src = dir.file("src.ts");
    // Noise keeps the encoder from compressing the test pattern to nothing,
    // so the stream has a realistic 20 Mbit/s.
    if (!make_clip(src, "libx264", 1280, 720, 25, seconds, true,
                   {"-vf", "noise=alls=20:allf=t", "-b:v", "20M", "-maxrate", "20M", "-bufsize", "4M", "-g", "50"})) {
        fprintf(stderr, "could not make the test clip\n");
        return 1;
    }
    const auto ts = read_file(src);
    const double mb = (double)ts.size() / 1e6;

    // The frames both muxers work on.
    std::vector<Frame> frames;
    {
        QuietStdout q;
        ts_stream_t *s = ts_stream_create(0, nullptr, nullptr, es_to_frames, &frames);
        ts_stream_process(s, ts.data(), (int64_t)ts.size(), 0);
        ts_stream_destroy(s);
    }
    size_t frame_bytes = 0;
    for (auto &f : frames) {
        frame_bytes += f.data.size();
        if (f.codec == TS_CODEC_H264)
            for (size_t i = 0; i + 4 < f.data.size() && i < 200; ++i)
                if (f.data[i] == 0 && f.data[i + 1] == 0 && f.data[i + 2] == 1 && (f.data[i + 3] & 0x1F) == 5)
                    f.key = 1;
    }

    // --- mux
    const int reps = 5;
    size_t out_bytes = 0;
    double best_mux = 1e9;
    {
        QuietStdout q;
        for (int r = 0; r < reps; ++r) {
            size_t n = 0;
            const auto t0 = Clock::now();
            TsMuxer *m = ts_muxer_create(TS_CODEC_AAC, TS_CODEC_H264, 0,
                                         [&n](const uint8_t *, int size, int32_t) { n += (size_t)size; });
            for (const auto &f : frames) {
                TsMuxFrame mf{f.data.data(), (int32_t)f.data.size(), f.pts, f.key, f.codec};
                ts_muxer_write_frame(m, &mf);
            }
            ts_muxer_destroy(m);
            best_mux = std::min(best_mux, std::chrono::duration<double>(Clock::now() - t0).count());
            out_bytes = n;
        }
    }
    const std::vector<std::string> mux_args = {"-i", src, "-map", "0", "-c", "copy", "-f", "mpegts", fs_path("/dev/null")};
    const double ff_mux = ffmpeg_rtime(mux_args);
    const double ff_mux_best = ffmpeg_best_rtime(mux_args, reps);
    const double ff_null_best = ffmpeg_best_rtime({"-i", src, "-map", "0", "-c", "copy", "-f", "null", "-"}, reps);

    // --- demux
    double best_demux = 1e9;
    size_t es_bytes = 0;
    {
        QuietStdout q;
        DemuxSink sink;
        sink.video.reserve(ts.size());
        for (int r = 0; r < reps; ++r) {
            sink.video.clear();
            sink.bytes = 0;
            const auto t0 = Clock::now();
            ts_stream_t *s = ts_stream_create(0, nullptr, nullptr, es_to_stream, &sink);
            for (size_t off = 0; off < ts.size(); off += 1316)
                ts_stream_process(s, ts.data() + off, (int64_t)std::min<size_t>(1316, ts.size() - off), 0);
            ts_stream_destroy(s);
            best_demux = std::min(best_demux, std::chrono::duration<double>(Clock::now() - t0).count());
            es_bytes = sink.video.size();
        }
    }
    const std::vector<std::string> demux_args = {"-i", src, "-map", "0:v", "-c", "copy", "-f", "h264",
                                                 fs_path("/dev/null")};
    const double ff_demux = ffmpeg_rtime(demux_args);
    const double ff_demux_best = ffmpeg_best_rtime(demux_args, reps);

    printf("MPEG-TS layer throughput, %.1f s of 1280x720 H.264 20 Mbit/s + AAC (%.2f MB of TS, %zu frames, %.2f MB of frames)\n",
           seconds, mb, frames.size(), (double)frame_bytes / 1e6);
    const double mux_ours = (double)out_bytes / 1e6 / best_mux;
    const double mux_ff = ff_mux > 0 ? mb / ff_mux : 0;
    printf("mux:   ours %9.1f MB/s of TS out    ffmpeg -c copy -f mpegts %9.1f MB/s   ratio %.2f\n", mux_ours,
           mux_ff, mux_ff > 0 ? mux_ours / mux_ff : 0.0);
    const double demux_ours = mb / best_demux;
    const double demux_ff = ff_demux > 0 ? mb / ff_demux : 0;
    printf("demux: ours %9.1f MB/s of TS in     ffmpeg -c copy -f h264   %9.1f MB/s   ratio %.2f  (%zu bytes of H.264)\n",
           demux_ours, demux_ff, demux_ff > 0 ? demux_ours / demux_ff : 0.0, es_bytes);

    printf("same treatment, best of %d runs on both sides:\n", reps);
    const double mux_ff_best = ff_mux_best > 0 ? mb / ff_mux_best : 0;
    printf("mux:   ours %9.1f MB/s of TS out    ffmpeg -c copy -f mpegts %9.1f MB/s   ratio %.2f\n", mux_ours,
           mux_ff_best, mux_ff_best > 0 ? mux_ours / mux_ff_best : 0.0);
    const double ff_muxer = ff_mux_best > 0 && ff_null_best > 0 ? ff_mux_best - ff_null_best : -1;
    const double mux_ff_alone = ff_muxer > 0 ? mb / ff_muxer : 0;
    printf("mux:   ours %9.1f MB/s of TS out    ffmpeg muxer alone       %9.1f MB/s   ratio %.2f  "
           "(-f mpegts %.3f s less -f null %.3f s)\n",
           mux_ours, mux_ff_alone, mux_ff_alone > 0 ? mux_ours / mux_ff_alone : 0.0, ff_mux_best, ff_null_best);
    const double demux_ff_best = ff_demux_best > 0 ? mb / ff_demux_best : 0;
    printf("demux: ours %9.1f MB/s of TS in     ffmpeg -c copy -f h264   %9.1f MB/s   ratio %.2f  "
           "(ffmpeg reads the file, ours the same bytes in memory)\n",
           demux_ours, demux_ff_best, demux_ff_best > 0 ? demux_ours / demux_ff_best : 0.0);
    return 0;
}
