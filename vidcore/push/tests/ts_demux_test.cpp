/*
 * Builds small transport streams in memory, runs them through the demuxer and checks the frames,
 * counters, log lines and printed tables that come out. Audio and video come from the project's
 * own muxer, service tables from libdvbpsi's generators, and single packets are written byte by
 * byte where a test needs a malformed or rare case. demux_buffer returns the collected frames and
 * log; when given a stream pointer it also hands over the stream, which the test must destroy
 * after reading its counters. Table dumps go to stdout, so capture has to start before the demuxer
 * runs. The PES and ADTS parsers are called directly on fixed bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media_helpers.h"
#include "ts_demux.h"
#include "ts_muxer.h"

extern "C" {
#include <dvbpsi/dvbpsi.h>
#include <dvbpsi/psi.h>
#include <dvbpsi/descriptor.h>
#include <dvbpsi/cat.h>
#include <dvbpsi/eit.h>
#include <dvbpsi/nit.h>
#include <dvbpsi/sdt.h>
#include <dvbpsi/tot.h>
}

namespace {

// Returns the muxed bytes of the given number of video and audio frame pairs. Video frames are 500
// bytes, 3000 ticks apart (1/30 s at 90 kHz); audio frames are 300 bytes, 1920 ticks apart (1024
// samples at 48 kHz). Every fifth video frame, starting with frame 0, is a key frame, and tests
// rely on that spacing.
std::vector<uint8_t> mux_stream(int frames) {
    std::vector<uint8_t> out;
    // The callback appends to `out` by reference, so the muxer must be destroyed before `out` is
    // returned.
    TsMuxer *m = ts_muxer_create(TS_CODEC_AAC, TS_CODEC_H264, 1, [&](const uint8_t *p, int n, int32_t) {
        out.insert(out.end(), p, p + n);
    });
    std::vector<uint8_t> f(500, 0x11);
    for (int i = 0; i < frames; ++i) {
        TsMuxFrame v{f.data(), (int32_t)f.size(), i * 3000, i % 5 == 0, TS_CODEC_H264};
        TsMuxFrame a{f.data(), 300, i * 1920, 0, TS_CODEC_AAC};
        ts_muxer_write_frame(m, &v);
        ts_muxer_write_frame(m, &a);
    }
    ts_muxer_destroy(m);
    return out;
}

bool log_has(const Collected &c, const std::string &needle) {
    for (const auto &l : c.log)
        if (l.find(needle) != std::string::npos) return true;
    return false;
}

// One TS packet on `pid` carrying a whole PSI section (pointer_field 0).
std::vector<uint8_t> section_packet(int pid, int cc, const uint8_t *sec, size_t len) {
    std::vector<uint8_t> p(188, 0xFF);
    p[0] = 0x47;
    // 0x40 marks the start of a payload unit, without which the pointer field would not be
    // expected. The PID must fit in 13 bits, since its high part shares this byte with the flags.
    p[1] = (uint8_t)(0x40 | (pid >> 8));
    p[2] = (uint8_t)pid;
    p[3] = (uint8_t)(0x10 | (cc & 0x0F));
    p[4] = 0;
    // 183 is what remains after the 4-byte header and the pointer field. A longer section would be
    // cut and lose its CRC, so the tables here must stay small; the 0xFF fill behind a shorter one
    // is legal PSI stuffing.
    memcpy(&p[5], sec, std::min<size_t>(len, 183));
    return p;
}

// Gives each section of the list its own packet. `cc` is taken by reference so that later calls
// for the same PID continue the counter. The list still belongs to the caller.
std::vector<uint8_t> packets_of(dvbpsi_psi_section_t *s, int pid, int &cc) {
    std::vector<uint8_t> out;
    for (; s; s = s->p_next) {
        // p_payload_end stops before the CRC, so 4 bytes are added for sections with the long
        // syntax. The time table has neither that syntax nor a CRC and gets nothing extra.
        const size_t len = (size_t)(s->p_payload_end - s->p_data) + (s->b_syntax_indicator ? 4 : 0);
        auto p = section_packet(pid, cc++, s->p_data, len);
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

TEST(TsDemux, AlignedBufferHasNoLoss) {
    auto ts = mux_stream(3);
    ASSERT_GE(ts.size(), 1316u);
    // 1316 bytes are exactly 7 packets of 188.
    ts.resize(1316);
    ts_stream_t *s = nullptr;
    Collected c = demux_buffer(ts, 0, &s);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->i_packets, 7);
    EXPECT_EQ(s->i_lost_bytes, 0);
    ts_stream_destroy(s);
}

TEST(TsDemux, GarbageBeforeSyncAndPartialTailAreLost) {
    auto ts = mux_stream(3);
    std::vector<uint8_t> buf(5, 0x00);
    // After the 5 zero bytes come 1311 bytes: 6 whole packets (1128) and 183 bytes of a seventh.
    // The incomplete packet is counted as lost together with the leading bytes.
    buf.insert(buf.end(), ts.begin(), ts.begin() + 1311);
    ASSERT_EQ(buf.size(), 1316u);
    Collected c;
    ts_stream_t *s = ts_stream_create(0, collect_log_cb, &c, nullptr, nullptr);
    EXPECT_EQ(ts_stream_process(s, buf.data(), (int64_t)buf.size(), 7), 1);
    EXPECT_EQ(s->i_packets, 6);
    EXPECT_EQ(s->i_lost_bytes, 5 + 183);
    EXPECT_TRUE(log_has(c, "lost 5 bytes out of 1316"));
    EXPECT_TRUE(log_has(c, "check_sync_word Error: i >= length"));
    testing::internal::CaptureStdout();
    // A null stream has no log callback to report to, so the message is looked for on stdout.
    EXPECT_EQ(ts_stream_process(nullptr, buf.data(), 10, 0), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ts_stream_t is null"), std::string::npos);
    ts_stream_destroy(s);
}

TEST(TsDemux, RepeatedPsiOfOwnMuxerCountsDiscontinuities) {
    // PAT and PMT always carry counter 0, so each repetition after the
    // first is a continuity error for a strict receiver.
    auto ts = mux_stream(10);  // creation + 10 key-frame repetitions of 2 tables
    ts_stream_t *s = nullptr;
    Collected c = demux_buffer(ts, 0, &s);
    EXPECT_EQ(s->i_discontinuities, 2 * 2);  // key frames 0 and 5: PAT and PMT each
    EXPECT_TRUE(log_has(c, "Continuity counter discontinuity (pid 0 0x0 found 0 expected 1)"));
    ts_stream_destroy(s);
}

TEST(TsDemux, PmtDecidesWhichPidsReachTheCallback) {
    auto ts = mux_stream(6);
    // A packet on a PID the PMT never named.
    std::vector<uint8_t> stray(188, 0xAB);
    stray[0] = 0x47;
    // 0x42 and 0x00 give a payload start on PID 0x200.
    stray[1] = 0x42;
    stray[2] = 0x00;
    stray[3] = 0x10;
    ts.insert(ts.end(), stray.begin(), stray.end());
    testing::internal::CaptureStdout();
    Collected c = demux_buffer(ts);
    const std::string out = testing::internal::GetCapturedStdout();
    // Only H.264 (0x1B) and AAC (0x0F) may show up; a third type would mean the stray packet got
    // through.
    EXPECT_EQ(c.by_type.size(), 2u);
    ASSERT_EQ(c.by_type[0x1B].size(), 6u);
    ASSERT_EQ(c.by_type[0x0F].size(), 6u);
    EXPECT_EQ(c.by_type[0x1B][1].pts, 3000);
    EXPECT_EQ(c.by_type[0x1B][0].unpacked, std::vector<uint8_t>(500, 0x11));
    EXPECT_EQ(c.by_type[0x0F][0].unpacked, std::vector<uint8_t>(300, 0x11));
    EXPECT_NE(out.find("  PAT: Program Association Table"), std::string::npos);
    EXPECT_NE(out.find("\t| 0x1b @ pid 0x100 (256): AVC video stream as defined in ITU-T Rec. H.264 | ISO/IEC 14496-10 Video"),
              std::string::npos);
    EXPECT_NE(out.find("Number of packets:"), std::string::npos);
}

TEST(TsDemux, AdaptationFieldOnlyPacketDeliversNothing) {
    auto ts = mux_stream(1);
    std::vector<uint8_t> p(188, 0xFF);
    p[0] = 0x47;
    p[1] = 0x01;
    p[2] = 0x00;
    p[3] = 0x20 | 0x07;  // adaptation field only
    // The length byte plus 183 bytes fill the 184 after the header, leaving no room for payload.
    p[4] = 183;
    p[5] = 0x00;
    ts.insert(ts.end(), p.begin(), p.end());
    // And one whose adaptation field claims more than the packet holds.
    p[3] = 0x30 | 0x08;
    p[4] = 200;
    ts.insert(ts.end(), p.begin(), p.end());
    Collected c = demux_buffer(ts);
    ASSERT_EQ(c.by_type[0x1B].size(), 1u);
    // Still the full 500 bytes, so neither packet added to or cut the frame already there.
    EXPECT_EQ(c.by_type[0x1B][0].unpacked.size(), 500u);
}

TEST(TsDemux, PcrGoingBackwardsWarns) {
    auto ts = mux_stream(1);
    // Makes an adaptation-only packet on PID 0x100 whose flag 0x10 announces a PCR. The 33-bit
    // base is spread over four bytes and the top bit of the fifth; 0x7E sets the reserved bits and
    // the extension is 0. For 90000 the bytes are 00 00 AF C8 7E 00.
    auto pcr_packet = [](int64_t base, int cc) {
        std::vector<uint8_t> p(188, 0xFF);
        p[0] = 0x47;
        p[1] = 0x01;
        p[2] = 0x00;
        p[3] = (uint8_t)(0x20 | cc);
        p[4] = 183;
        p[5] = 0x10;
        p[6] = (uint8_t)(base >> 25);
        p[7] = (uint8_t)(base >> 17);
        p[8] = (uint8_t)(base >> 9);
        p[9] = (uint8_t)(base >> 1);
        p[10] = (uint8_t)(((base & 1) << 7) | 0x7E);
        p[11] = 0;
        return p;
    };
    // The muxer's video counter ends at 3 after one 500-byte frame (3 packets).
    for (auto &p : {pcr_packet(900000, 3), pcr_packet(90000, 4)}) ts.insert(ts.end(), p.begin(), p.end());
    ts_stream_t *s = nullptr;
    Collected c = demux_buffer(ts, 0, &s);
    EXPECT_TRUE(log_has(c, "dvbinfo: Warning wrapping PCR\n"));
    // The stream keeps microseconds: 900000 ticks at 90 kHz are 10 s, and 90000 ticks are 1 s.
    EXPECT_EQ(s->pid[0x100].i_first_pcr, 10000000);
    EXPECT_EQ(s->pid[0x100].i_last_pcr, 1000000);
    ts_stream_destroy(s);
}

TEST(TsDemux, PesUnpack) {
    TsPayload p{};
    // A 9-byte PES header with 5 more bytes holding the PTS, then an access unit delimiter (6
    // bytes with its start code) and an IDR slice start (6 bytes). The PTS bytes decode to (2 <<
    // 15) + 24464 = 90000.
    const uint8_t head[] = {0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 0x05, 0x21, 0x00, 0x05, 0xBF, 0x21,
                            0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x65, 0xAA};
    memcpy(p.payload, head, sizeof(head));
    p.payload_length = sizeof(head);
    p.payload_unit_start = 1;
    TsPesPacket out{};
    ASSERT_EQ(ts_pes_unpack(&p, &out, 0x1B), 0);
    EXPECT_EQ((uint32_t)out.start_code_prefix, 1u);
    EXPECT_EQ(out.stream_id, 0xE0);
    EXPECT_EQ(ts_pes_pts(&out), 90000);
    EXPECT_EQ((uint64_t)out.aud_length, 6u);
    // 26 bytes less 14 of headers leave 12, and dropping the 6-byte delimiter leaves 6, so
    // payload[4] is the IDR's NAL header.
    ASSERT_EQ((int)out.payload_length, 6);
    EXPECT_EQ(out.payload[4], 0x65);

    // The same bytes as H.265 keep the delimiter (not an H.265 one).
    ASSERT_EQ(ts_pes_unpack(&p, &out, 0x24), 0);
    EXPECT_EQ((uint64_t)out.aud_length, 0u);
    EXPECT_EQ((int)out.payload_length, 12);

    // Continuation: copied whole.
    p.payload_unit_start = 0;
    ASSERT_EQ(ts_pes_unpack(&p, &out, 0x1B), 0);
    EXPECT_EQ((int)out.payload_length, (int)sizeof(head));

    // Hostile headers are dropped without touching the record.
    struct Bad {
        int len;
        uint8_t b0, hdl;
    } bad[] = {{26, 0x01, 5}, {26, 0x00, 200}, {8, 0x00, 0}, {-1, 0, 5}, {185, 0, 5}};
    for (const auto &k : bad) {
        TsPayload q = p;
        q.payload_unit_start = 1;
        q.payload[0] = k.b0;
        q.payload[8] = k.hdl;
        q.payload_length = k.len;
        TsPesPacket o{};
        // 77 is a marker: it must survive, which shows that a rejected header leaves the output
        // length alone.
        o.payload_length = 77;
        EXPECT_EQ(ts_pes_unpack(&q, &o, 0x1B), -1);
        EXPECT_EQ((int)o.payload_length, 77);
    }
}

TEST(TsDemux, AdtsHeaders) {
    struct Case {
        uint8_t b[7];
        int profile, sfi, channels;
    } cases[] = {{{0xFF, 0xF1, 0x4C, 0x80, 0x2E, 0x7F, 0xFC}, 1, 3, 2},
                 {{0xFF, 0xF1, 0x4D, 0x80, 0x2E, 0x7F, 0xFC}, 1, 3, 6}};
    for (const auto &k : cases) {
        AdtsHeader h{};
        ASSERT_EQ(adts_parse_header(k.b, 7, &h), 0);
        EXPECT_EQ((int)h.profile, k.profile);
        EXPECT_EQ((int)h.sampling_frequency_index, k.sfi);
        EXPECT_EQ((int)h.channel_configuration, k.channels);
        // 0x2E << 3 is 368 and 0x7F >> 5 is 3, so 371 bytes; the two highest length bits, in the
        // fourth byte, are zero here.
        EXPECT_EQ((int)h.aac_frame_length, (0x2E << 3) | (0x7F >> 5));
        EXPECT_EQ((int)h.protection_absent, 1);
    }
    // 0xE1 breaks the twelve set bits of the sync word.
    const uint8_t nosync[7] = {0xFF, 0xE1, 0, 0, 0, 0, 0};
    AdtsHeader h{};
    EXPECT_EQ(adts_parse_header(nosync, 7, &h), -1);
    EXPECT_EQ(adts_parse_header(cases[0].b, 6, &h), -1) << "short buffer";
    EXPECT_EQ(adts_has_sync(nullptr), 0);
    EXPECT_EQ(adts_has_sync(cases[0].b), 1);
}

// SI tables built with the library's own generators decode and print.
TEST(TsDemux, SiTablesDecodeAndDump) {
    dvbpsi_t *gen = dvbpsi_new(nullptr, DVBPSI_MSG_NONE);
    std::vector<uint8_t> ts;
    int cc_sdt = 0, cc_eit = 0, cc_tdt = 0, cc_cat = 0, cc_nit = 0;

    dvbpsi_sdt_t *sdt = dvbpsi_sdt_new(0x42, 1, 3, true, 0x2233);
    dvbpsi_sdt_service_t *sv = dvbpsi_sdt_service_add(sdt, 1, false, true, 4, false);
    // Service type 1, then provider "Foo" and service name "Bar", each preceded by its length.
    uint8_t svc[] = {0x01, 0x03, 'F', 'o', 'o', 0x03, 'B', 'a', 'r'};
    dvbpsi_sdt_service_descriptor_add(sv, 0x48, sizeof(svc), svc);
    dvbpsi_psi_section_t *sec = dvbpsi_sdt_sections_generate(gen, sdt);
    auto pk = packets_of(sec, 0x11, cc_sdt);
    ts.insert(ts.end(), pk.begin(), pk.end());
    dvbpsi_DeletePSISections(sec);
    dvbpsi_sdt_delete(sdt);

    dvbpsi_eit_t *eit = dvbpsi_eit_new(0x4E, 1, 2, true, 1, 0x2233, 0, 0x4E);
    // The start time is a 16-bit Modified Julian Date (0xE3A1) followed by BCD 12:30:00; the
    // duration is BCD 01:30:00.
    dvbpsi_eit_event_t *ev = dvbpsi_eit_event_add(eit, 77, 0xE3A1123000ULL, 0x013000, 4, false, 0);
    uint8_t content[] = {0x12, 0x34};
    dvbpsi_eit_event_descriptor_add(ev, 0x54, sizeof(content), content);
    sec = dvbpsi_eit_sections_generate(gen, eit, 0x4E);
    // The library completes an EIT sub-table once the section repeats, as
    // broadcasters do.
    for (int i = 0; i < 2; ++i) {
        pk = packets_of(sec, 0x12, cc_eit);
        ts.insert(ts.end(), pk.begin(), pk.end());
    }
    dvbpsi_DeletePSISections(sec);
    dvbpsi_eit_delete(eit);

    // Table id 0x70 makes this a TDT, which carries only the time.
    dvbpsi_tot_t *tot = dvbpsi_tot_new(0x70, 0, 0, true, 0xE3A1123000ULL);
    sec = dvbpsi_tot_sections_generate(gen, tot);
    pk = packets_of(sec, 0x14, cc_tdt);
    ts.insert(ts.end(), pk.begin(), pk.end());
    dvbpsi_DeletePSISections(sec);
    dvbpsi_tot_delete(tot);

    dvbpsi_cat_t *cat = dvbpsi_cat_new(5, true);
    uint8_t ca[] = {0x0B, 0x00, 0xE1, 0x23};
    dvbpsi_cat_descriptor_add(cat, 0x09, sizeof(ca), ca);
    sec = dvbpsi_cat_sections_generate(gen, cat);
    pk = packets_of(sec, 0x01, cc_cat);
    ts.insert(ts.end(), pk.begin(), pk.end());
    dvbpsi_DeletePSISections(sec);
    dvbpsi_cat_delete(cat);

    dvbpsi_nit_t *nit = dvbpsi_nit_new(0x40, 9, 1, true, 9);
    // The top two bits are reserved and the other 22 hold the rate: 0x000100 = 256, the number
    // looked for in the dump.
    uint8_t mbr[] = {0xC0, 0x01, 0x00};
    dvbpsi_nit_descriptor_add(nit, 0x0E, sizeof(mbr), mbr);
    sec = dvbpsi_nit_sections_generate(gen, nit, 0x40);
    // The SDT went out on this same PID 0x11, so its counter is carried on; starting again from 0
    // would repeat the SDT packet's counter.
    pk = packets_of(sec, 0x11, cc_sdt);  // NIT sections arrive through the SI demultiplexer here
    ts.insert(ts.end(), pk.begin(), pk.end());
    dvbpsi_DeletePSISections(sec);
    dvbpsi_nit_delete(nit);
    dvbpsi_delete(gen);
    (void)cc_nit;

    ts_stream_t *s = nullptr;
    testing::internal::CaptureStdout();
    demux_buffer(ts, 0, &s);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("  SDT: Session Descriptor Table"), std::string::npos) << out;
    EXPECT_NE(out.find("(running)"), std::string::npos);
    EXPECT_NE(out.find("(User Private | service_descriptor)"), std::string::npos);
    EXPECT_NE(out.find("  EIT: Event Information Table"), std::string::npos) << out;
    EXPECT_NE(out.find("(User Private | content_descriptor)"), std::string::npos);
    EXPECT_NE(out.find("  TDT: Time and Date Table"), std::string::npos);
    EXPECT_NE(out.find("  CAT: Conditional Access Table"), std::string::npos);
    EXPECT_NE(out.find("  NIT: Network Information Table"), std::string::npos);
    EXPECT_NE(out.find("] 0x0e : Bitrate: 256 (maximum_bitrate_descriptor)"), std::string::npos);
    // 5 is the version the CAT was created with.
    EXPECT_EQ(s->cat_version, 5);
    ts_stream_destroy(s);
}

TEST(TsDemux, DebugLevelDumpsPackets) {
    auto ts = mux_stream(1);
    // Keeps the first two packets; the second is on PID 0x1000, the one whose dump is checked.
    ts.resize(188 * 2);
    testing::internal::CaptureStdout();
    Collected c = demux_buffer(ts, 3);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\tTS Packet number 2, ES number 1, pid 4096 (0x1000)"), std::string::npos);
}

}  // namespace
