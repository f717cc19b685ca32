// Truncated, corrupted and random input: nothing may crash or read outside
// its buffers (run under AddressSanitizer in the sanitizer build).
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "media_helpers.h"
#include "sps_parser.h"
#include "ts_demux.h"

namespace {

// Everything the receive path would do with what the demuxer hands out:
// PES unpacking, ADTS headers and the parameter-set parsers on every NAL.
struct Sink {
    int payloads = 0;
};

// The ASSERT macros return from this callback alone, so a failed check is recorded while the
// demuxer goes on with its input. A payload that fails to unpack is dropped before any parser sees
// it.
void hostile_es_cb(void *data, const TsPayload *p, int stream_type) {
    static_cast<Sink *>(data)->payloads++;
    TsPesPacket pes{};
    if (ts_pes_unpack(p, &pes, stream_type) < 0) return;
    const uint8_t *b = pes.payload;
    const int n = pes.payload_length;
    ASSERT_GE(n, 0);
    ASSERT_LE(n, (int)sizeof(pes.payload));
    AdtsHeader h{};
    // Tries a header at each offset, not just where a sync word stands. The bound leaves at least
    // the 7 bytes of an ADTS header without CRC.
    for (int i = 0; i + 7 <= n; ++i) adts_parse_header(b + i, n - i, &h);
    int w, hh;
    float fps;
    // Needs a 3-byte start code plus one more byte, so len below is at least 1.
    for (int i = 0; i + 4 <= n; ++i) {
        if (!has_start_code3(b + i)) continue;
        const uint8_t *nal = b + i + 3;
        const int len = n - i - 3;
        h264_nal_class(b + i, n - i);
        hevc_nal_class(b + i, n - i);
        // The geometry parsers take the NAL without its start code, while the class functions
        // above take it with the code in front.
        h264_stream_geometry(nal, len, &w, &hh, &fps);
        // One NAL serves as both VPS and SPS, so each parser also meets the wrong kind of unit.
        hevc_stream_geometry(nal, len, nal, len, &w, &hh, &fps);
    }
}

void quiet_log(void *, int, const char *, ...) {}

void run_hostile(const std::vector<uint8_t> &data, int debug = 0) {
    Sink sink;
    ts_stream_t *s = ts_stream_create(debug, quiet_log, nullptr, hostile_es_cb, &sink);
    ASSERT_NE(s, nullptr);
    // Odd piece sizes so packets straddle calls.
    size_t off = 0, piece = 1;
    while (off < data.size()) {
        const size_t n = std::min(piece, data.size() - off);
        ts_stream_process(s, data.data() + off, (int64_t)n, (int64_t)off);
        off += n;
        // Gives sizes 1, 195, 1553, 2056 and so on. After the first, each lies between 188 and
        // 3188, so the loop moves forward until the input is used up.
        piece = piece * 7 % 3001 + 188;
    }
    ts_stream_destroy(s);
}

class TsHostile : public testing::Test {
protected:
    // The demuxer's table dump goes to stdout. The tests capture stderr themselves, since gtest
    // allows one capture per stream at a time.
    void SetUp() override { testing::internal::CaptureStdout(); }
    void TearDown() override { testing::internal::GetCapturedStdout(); }
};

TEST_F(TsHostile, SeedCorpus) {
    int files = 0;
    for (const auto &e : std::filesystem::directory_iterator(VIDCORE_PUSH_CORPUS)) {
        auto data = read_file(e.path().string());
        testing::internal::CaptureStderr();
        run_hostile(data);
        // The parameter-set parsers get every file whole as well.
        int w, h;
        float fps;
        h264_stream_geometry(data.data(), (int)data.size(), &w, &h, &fps);
        hevc_stream_geometry(data.data(), (int)data.size(), data.data(), (int)data.size(), &w, &h, &fps);
        testing::internal::GetCapturedStderr();
        ++files;
    }
    // Stops an empty or half-filled corpus directory from passing without testing much.
    EXPECT_GE(files, 4);
}

TEST_F(TsHostile, RandomAndCorruptedPackets) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(20261217);
    auto corpus_file = std::string(VIDCORE_PUSH_CORPUS) + "/h264_aac.ts";
    const auto base = read_file(corpus_file);
    ASSERT_FALSE(base.empty());
    testing::internal::CaptureStderr();
    for (int round = 0; round < 60; ++round) {
        std::vector<uint8_t> d = base;
        // Flip bytes, keep most sync bytes so the packets get parsed.
        const int flips = 1 + (int)(rng() % 200);
        for (int i = 0; i < flips; ++i) d[rng() % d.size()] = (uint8_t)rng();
        // The new size runs from 0 to one less than the old one, so it may cut inside a packet or
        // leave nothing.
        if (round % 3 == 0) d.resize(rng() % d.size());  // truncated
        run_hostile(d, round % 4 == 0 ? 3 : 0);
    }
    for (int round = 0; round < 40; ++round) {
        std::vector<uint8_t> d(188 * 50);
        for (auto &b : d) b = (uint8_t)rng();
        for (size_t off = 0; off < d.size(); off += 188) {
            d[off] = 0x47;
            // Land on the table and stream PIDs often.
            static const int pids[] = {0x0000, 0x0001, 0x0011, 0x0012, 0x0013, 0x0014, 0x1000, 0x0100, 0x1FFB};
            if (rng() % 2) {
                const int pid = pids[rng() % 9];
                // Keeps the three flag bits above the PID and replaces its 13 bits: 0x1FFB puts
                // 0x1F in the low bits here and 0xFB in the next byte.
                d[off + 1] = (uint8_t)((d[off + 1] & 0xE0) | (pid >> 8));
                d[off + 2] = (uint8_t)pid;
            }
        }
        run_hostile(d);
    }
    testing::internal::GetCapturedStderr();
}

TEST_F(TsHostile, RandomParameterSets) {
    std::mt19937 rng(7);
    testing::internal::CaptureStderr();
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> d(4 + rng() % 120);
        for (auto &b : d) b = (uint8_t)rng();
        int w, h;
        float fps;
        h264_stream_geometry(d.data(), (int)d.size(), &w, &h, &fps);
        const size_t half = d.size() / 2;
        // Sizes run from 4 to 123, so both halves hold at least 2 bytes; 123 splits into 61 and
        // 62.
        hevc_stream_geometry(d.data(), (int)half, d.data() + half, (int)(d.size() - half), &w, &h, &fps);
        // Covers an SPS that arrives with no VPS at all.
        hevc_stream_geometry(nullptr, 0, d.data(), (int)d.size(), &w, &h, &fps);
    }
    testing::internal::GetCapturedStderr();
}

}  // namespace
