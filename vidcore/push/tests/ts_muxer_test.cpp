/*
 * Drives the transport stream muxer with small synthetic frames and checks the packets it emits
 * byte by byte. A sink copies each 188-byte packet into a list, and small helpers read the header
 * fields or strip headers to rebuild the frame. Creating a muxer already emits a PAT and a PMT, so
 * tests that look at frame packets clear the list first. The expected numbers follow from 184
 * payload bytes per packet and a PES header of 20 bytes for H.264 or 21 for H.265, delimiter
 * included.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ts_muxer.h"

namespace {

struct Capture {
    std::vector<std::vector<uint8_t>> packets;
    std::vector<int32_t> indices;
    // The returned function holds a pointer to this object, so the Capture must stay in place and
    // outlive the muxer. Packet bytes are copied out during the call.
    TsPacketSink sink() {
        return [this](const uint8_t *p, int size, int32_t idx) {
            EXPECT_EQ(size, 188);
            packets.emplace_back(p, p + size);
            indices.push_back(idx);
        };
    }
};

int pid_of(const std::vector<uint8_t> &p) { return ((p[1] & 0x1F) << 8) | p[2]; }
// 1 means payload only, 3 means an adaptation field followed by payload.
int afc_of(const std::vector<uint8_t> &p) { return (p[3] >> 4) & 3; }
int cc_of(const std::vector<uint8_t> &p) { return p[3] & 0x0F; }

std::vector<uint8_t> frame_bytes(int n) {
    std::vector<uint8_t> f((size_t)n);
    // The step of 7 makes the pattern repeat after 256 bytes, not 184, so swapped or misplaced
    // packet payloads change the rebuilt frame.
    for (int i = 0; i < n; ++i) f[(size_t)i] = (uint8_t)(i * 7 + 3);
    return f;
}

// Payload of a packet after any adaptation field.
std::vector<uint8_t> payload_of(const std::vector<uint8_t> &p) {
    // The length byte at offset 4 does not count itself: a length of 0 puts the payload at 5, a
    // length of 63 at 68.
    const int start = afc_of(p) & 2 ? 5 + p[4] : 4;
    return std::vector<uint8_t>(p.begin() + start, p.end());
}

// Reassembles the frame bytes behind a PES header of length h.
std::vector<uint8_t> frame_of(const std::vector<std::vector<uint8_t>> &pkts, size_t first, size_t count, int h) {
    std::vector<uint8_t> out;
    for (size_t i = first; i < first + count; ++i) {
        auto pl = payload_of(pkts[i]);
        out.insert(out.end(), pl.begin() + (i == first ? h : 0), pl.end());
    }
    return out;
}

TEST(TsMuxer, CrcMatchesMpeg2CheckValue) {
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(crc32_mpeg2(check, sizeof(check)), 0x0376E6E7u);
}

TEST(TsMuxer, CreateWritesPatAndPmtWithTwoStreams) {
    Capture c;
    TsMuxer *m = ts_muxer_create(TS_CODEC_AAC, TS_CODEC_H264, 0, c.sink());
    ASSERT_EQ(c.packets.size(), 2u);
    const auto &pat = c.packets[0];
    const uint8_t pat_head[] = {0x47, 0x40, 0x00, 0x10, 0x00, 0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1,
                                0x00, 0x00, 0x00, 0x01, 0xF0, 0x00};
    EXPECT_TRUE(std::equal(std::begin(pat_head), std::end(pat_head), pat.begin()));
    // The section starts after the pointer field at byte 4 and spans 3 + 13 bytes. Running the CRC
    // over data that ends with its own CRC leaves 0. Stuffing therefore begins at byte 21.
    EXPECT_EQ(crc32_mpeg2(&pat[5], 16), 0u) << "section CRC must check to zero";
    EXPECT_EQ(pat[21], 0xFF);
    EXPECT_EQ(pat[187], 0xFF);

    const auto &pmt = c.packets[1];
    EXPECT_EQ(pid_of(pmt), 0x1000);
    EXPECT_EQ(cc_of(pmt), 0);
    EXPECT_EQ(pmt[6], 0xB0);
    // Section length is 9 fixed bytes, 5 per stream and 4 for the CRC: 9 + 2 * 5 + 4 = 23.
    EXPECT_EQ(pmt[7], 23);
    const uint8_t entries[] = {0x1B, 0xE1, 0x00, 0xF0, 0x00, 0x0F, 0xE1, 0x01, 0xF0, 0x00};
    // Entries start at byte 17, after the 4-byte header, the pointer field and 12 bytes of table
    // header. 0xE1 0x00 is PID 0x0100 under three reserved bits.
    EXPECT_TRUE(std::equal(std::begin(entries), std::end(entries), pmt.begin() + 4 + 13));
    EXPECT_EQ(crc32_mpeg2(&pmt[5], 3 + 23), 0u);
    EXPECT_EQ(m->video_pid, 0x0100);
    EXPECT_EQ(m->audio_pid, 0x0101);
    EXPECT_EQ(c.indices, (std::vector<int32_t>{0, 1}));
    ts_muxer_destroy(m);
}

TEST(TsMuxer, PmtSectionLengthFollowsStreamCount) {
    struct Case {
        int audio, video, len, first_type;
    } cases[] = {{1, 3, 23, 0x24}, {0, 2, 18, 0x1B}, {1, 0, 18, 0x0F}, {0, 0, 13, -1}};
    // Lengths 13, 18 and 23 stand for zero, one and two streams. With both declared, video is
    // listed first; -1 marks a table without entries.
    for (const auto &k : cases) {
        Capture c;
        TsMuxer *m = ts_muxer_create(k.audio, k.video, 0, c.sink());
        const auto &pmt = c.packets.at(1);
        EXPECT_EQ(pmt[7], k.len);
        if (k.first_type >= 0) {
            EXPECT_EQ(pmt[4 + 13], k.first_type);
            EXPECT_EQ(pmt[4 + 14], 0xE1);
            EXPECT_EQ(pmt[4 + 15], 0x00) << "first stream always on PID 0x0100";
        }
        EXPECT_EQ(crc32_mpeg2(&pmt[5], (size_t)(3 + k.len)), 0u);
        ts_muxer_destroy(m);
    }
}

// Packet layouts of single frames; H is the PES header length (20 for H.264).
TEST(TsMuxer, FrameLayouts) {
    struct Case {
        int codec, n;
        size_t packets;
        int first_afc, first_af_len;
    } cases[] = {
        {TS_CODEC_H264, 100, 1, 3, 63},   // 64-byte adaptation field
        {TS_CODEC_H264, 164, 1, 1, -1},   // exactly 184 - H: no adaptation field
        {TS_CODEC_H264, 163, 1, 3, 0},    // one-byte adaptation field
        {TS_CODEC_H264, 1000, 6, 1, -1},  // 164 + 4 x 184 + 100
        {TS_CODEC_H265, 163, 1, 1, -1},   // H = 21
        {TS_CODEC_H264, 164 + 184 + 183, 4, 1, -1},  // remainder 183: split tail
    };
    // For 100 bytes, 184 - 20 - 100 = 64 bytes are left for the adaptation field; its length byte
    // is not counted, hence 63. With 163 bytes the single spare byte is the length byte itself,
    // holding 0.
    for (const auto &k : cases) {
        Capture c;
        TsMuxer *m = ts_muxer_create(0, k.codec, 0, c.sink());
        // Drops the PAT and PMT from creation, so index 0 is the first packet of the frame.
        c.packets.clear();
        auto f = frame_bytes(k.n);
        TsMuxFrame fr{f.data(), k.n, 90000, 0, k.codec};
        EXPECT_EQ(ts_muxer_write_frame(m, &fr), (int)k.packets);
        ASSERT_EQ(c.packets.size(), k.packets) << k.n;
        EXPECT_EQ(afc_of(c.packets[0]), k.first_afc);
        // The payload unit start bit belongs on the first packet of a frame and must be clear on
        // the rest.
        EXPECT_EQ(c.packets[0][1] & 0x40, 0x40);
        if (k.first_af_len >= 0) {
            EXPECT_EQ(c.packets[0][4], k.first_af_len);
        }
        const int h = k.codec == TS_CODEC_H264 ? 20 : 21;
        EXPECT_EQ(frame_of(c.packets, 0, c.packets.size(), h), f) << k.n;
        for (size_t i = 1; i < c.packets.size(); ++i) {
            EXPECT_EQ(c.packets[i][1] & 0x40, 0);
            if (afc_of(c.packets[i]) == 3) {
                EXPECT_GT(c.packets[i][4], 0) << "no zero-length tail field";
            }
        }
        ts_muxer_destroy(m);
    }
}

TEST(TsMuxer, ThousandByteFrameTail) {
    Capture c;
    TsMuxer *m = ts_muxer_create(0, TS_CODEC_H264, 0, c.sink());
    c.packets.clear();
    auto f = frame_bytes(1000);
    TsMuxFrame fr{f.data(), 1000, 0, 0, TS_CODEC_H264};
    ts_muxer_write_frame(m, &fr);
    const auto &last = c.packets.back();
    EXPECT_EQ(afc_of(last), 3);
    // 1000 - 164 - 4 * 184 leaves 100 bytes, so the field fills 84: a length byte of 83, a flags
    // byte of 0 and 82 stuffing bytes at offsets 6 to 87.
    EXPECT_EQ(last[4], 83);
    EXPECT_EQ(last[5], 0x00);
    for (int i = 6; i < 6 + 82; ++i) EXPECT_EQ(last[(size_t)i], 0xFF);
    ts_muxer_destroy(m);
}

TEST(TsMuxer, Remainder183SplitsIntoTwoPackets) {
    Capture c;
    TsMuxer *m = ts_muxer_create(0, TS_CODEC_H264, 0, c.sink());
    c.packets.clear();
    auto f = frame_bytes(164 + 183);
    TsMuxFrame fr{f.data(), (int32_t)f.size(), 0, 0, TS_CODEC_H264};
    ts_muxer_write_frame(m, &fr);
    ASSERT_EQ(c.packets.size(), 3u);
    // A 183-byte rest would need a field of length 0. Instead a 2-byte field (length 1 plus flags)
    // goes with 182 data bytes, and the last byte gets a packet of its own with a field length of
    // 182.
    EXPECT_EQ(c.packets[1][4], 1);
    EXPECT_EQ(c.packets[1][5], 0x00);
    EXPECT_EQ(c.packets[2][4], 182);
    EXPECT_EQ(payload_of(c.packets[2]).size(), 1u);
    ts_muxer_destroy(m);
}

TEST(TsMuxer, PesHeaderAndPts) {
    Capture c;
    TsMuxer *m = ts_muxer_create(TS_CODEC_AAC, TS_CODEC_H264, 0, c.sink());
    c.packets.clear();
    auto f = frame_bytes(50);
    const int64_t pts = 0x1FEDCBA98LL;  // uses bit 32
    TsMuxFrame v{f.data(), 50, pts, 0, TS_CODEC_H264};
    TsMuxFrame a{f.data(), 50, pts, 0, TS_CODEC_AAC};
    ts_muxer_write_frame(m, &v);
    ts_muxer_write_frame(m, &a);
    ASSERT_EQ(c.packets.size(), 2u);
    auto vp = payload_of(c.packets[0]);
    // Stream id 0xE0 is video, and its PES length of 0 means unbounded. 0x80 then announces a PTS
    // alone, with 5 header bytes to follow.
    const uint8_t vh[] = {0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 0x05};
    EXPECT_TRUE(std::equal(std::begin(vh), std::end(vh), vp.begin()));
    const uint8_t aud[] = {0, 0, 0, 1, 0x09, 0xF0};
    // Offset 14 is the 9-byte fixed header plus the 5-byte PTS.
    EXPECT_TRUE(std::equal(std::begin(aud), std::end(aud), vp.begin() + 14));
    // The 33 bits are stored as 3, 8, 7, 8 and 7, with marker bits between the groups; the masks
    // and shifts remove the markers.
    const uint64_t got = ((uint64_t)(vp[9] & 0x0E) << 29) | ((uint64_t)vp[10] << 22) |
                         ((uint64_t)(vp[11] & 0xFE) << 14) | ((uint64_t)vp[12] << 7) | (vp[13] >> 1);
    EXPECT_EQ(got, (uint64_t)pts);
    EXPECT_EQ(vp[9] & 0xF1, 0x21);
    auto ap = payload_of(c.packets[1]);
    EXPECT_EQ(pid_of(c.packets[1]), 0x0101);
    EXPECT_EQ(ap[3], 0xC0);
    // Audio states its length: 3 bytes of flags and header size, 5 of PTS and 50 of data make 58.
    EXPECT_EQ((ap[4] << 8) | ap[5], 50 + 8);
    ts_muxer_destroy(m);
}

TEST(TsMuxer, PsiRepetitionAndContinuity) {
    Capture c;
    TsMuxer *m = ts_muxer_create(TS_CODEC_AAC, TS_CODEC_H264, 0, c.sink());
    auto f = frame_bytes(700);
    auto write = [&](int key, int codec) {
        TsMuxFrame fr{f.data(), 700, 0, key, codec};
        return ts_muxer_write_frame(m, &fr);
    };
    // 700 bytes take 164 + 184 + 184 and a last packet with 168, so 4 packets.
    EXPECT_EQ(write(0, TS_CODEC_H264), 4);  // no PSI before a non-key frame
    EXPECT_EQ(write(1, TS_CODEC_H264), 6);  // PAT + PMT + 4
    EXPECT_EQ(write(1, TS_CODEC_H264), 4);  // only once while the flag is clear
    write(0, TS_CODEC_AAC);
    ts_muxer_write_psi(m, 1, 2);
    // Clearing the flag makes the next key frame carry the tables again. The insertion count of 2
    // covers the two key frames that did so, not the tables from creation or the direct call
    // above.
    m->psi_sent = 0;
    EXPECT_EQ(write(1, TS_CODEC_H264), 6);
    EXPECT_EQ(m->psi_insertions, 2);

    int last_cc[0x2000];
    std::fill(std::begin(last_cc), std::end(last_cc), -1);
    for (const auto &p : c.packets) {
        const int pid = pid_of(p);
        if (pid == 0 || pid == 0x1000) {
            EXPECT_EQ(cc_of(p), 0);
            continue;
        }
        if (last_cc[pid] >= 0) {
            EXPECT_EQ(cc_of(p), (last_cc[pid] + 1) % 16) << "pid " << pid;
        }
        last_cc[pid] = cc_of(p);
    }
    // Indices run on across tables and both streams without a gap.
    for (size_t i = 0; i < c.indices.size(); ++i) EXPECT_EQ(c.indices[i], (int32_t)i);
    ts_muxer_destroy(m);
}

TEST(TsMuxer, PsiOnEveryKeyFrameWhenAsked) {
    Capture c;
    TsMuxer *m = ts_muxer_create(0, TS_CODEC_H265, 1, c.sink());
    auto f = frame_bytes(10);
    TsMuxFrame fr{f.data(), 10, 0, 1, TS_CODEC_H265};
    // 10 bytes fit in one packet, so 3 means PAT, PMT and the frame. The second call must give the
    // same, although the tables have just been sent.
    EXPECT_EQ(ts_muxer_write_frame(m, &fr), 3);
    EXPECT_EQ(ts_muxer_write_frame(m, &fr), 3);
    ts_muxer_destroy(m);
}

TEST(TsMuxer, AudioOnlyRepeatsPsiEvery200Frames) {
    Capture c;
    TsMuxer *m = ts_muxer_create(TS_CODEC_AAC, 0, 0, c.sink());
    EXPECT_EQ(m->audio_pid, 0x0100);
    auto f = frame_bytes(20);
    TsMuxFrame fr{f.data(), 20, 0, 0, TS_CODEC_AAC};
    std::vector<int> psi_before;
    // 401 frames are needed to reach the third repetition, at index 400. A return value of 3
    // identifies a call that wrote the tables before its one frame packet.
    for (int i = 0; i < 401; ++i)
        if (ts_muxer_write_frame(m, &fr) == 3) psi_before.push_back(i);
    EXPECT_EQ(psi_before, (std::vector<int>{0, 200, 400}));
    EXPECT_EQ(pid_of(c.packets.back()), 0x0100);
    ts_muxer_destroy(m);
}

TEST(TsMuxer, RefusesWhatItCannotWrite) {
    Capture c;
    EXPECT_EQ(ts_muxer_write_frame(nullptr, nullptr), 0);
    TsMuxer *m = ts_muxer_create(0, TS_CODEC_H264, 0, c.sink());
    EXPECT_EQ(ts_muxer_write_frame(m, nullptr), 0);
    uint8_t b[4] = {};
    // This muxer was created without audio, so an AAC frame has no stream to go to.
    TsMuxFrame undeclared{b, 4, 0, 0, TS_CODEC_AAC};
    TsMuxFrame negative{b, -5, 0, 0, TS_CODEC_H264};
    TsMuxFrame no_data{nullptr, 10, 0, 0, TS_CODEC_H264};
    // Taken after creation, so the PAT and PMT are included and any packet from a refused frame
    // would raise the count.
    const size_t before = c.packets.size();
    EXPECT_EQ(ts_muxer_write_frame(m, &undeclared), 0);
    EXPECT_EQ(ts_muxer_write_frame(m, &negative), 0);
    EXPECT_EQ(ts_muxer_write_frame(m, &no_data), 0);
    EXPECT_EQ(c.packets.size(), before);
    // Without a sink the packets are built and dropped.
    TsMuxer *quiet = ts_muxer_create(0, TS_CODEC_H264, 0, nullptr);
    TsMuxFrame ok{b, 4, 0, 1, TS_CODEC_H264};
    // The return value counts packets built, with or without a sink.
    EXPECT_EQ(ts_muxer_write_frame(quiet, &ok), 3);
    EXPECT_EQ(ts_muxer_destroy(quiet), 0);
    EXPECT_EQ(ts_muxer_destroy(m), 0);
    EXPECT_EQ(ts_muxer_destroy(nullptr), 0);
}

}  // namespace
