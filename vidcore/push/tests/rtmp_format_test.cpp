// The RTMP messages of one publishing slot, byte by byte: every packet the
// slot would hand to librtmp is caught at the last step before the socket.
#include "rtmp_session.h"
#include "sps_parser.h"

#include "media_helpers.h"

extern "C" {
#include <librtmp/rtmp.h>
}

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// One packet as the slot would hand it to librtmp. The header field is the chunk header type
// (RTMP_PACKET_SIZE_LARGE, MEDIUM and so on), not a byte count.
struct Sent {
    int type, channel, header;
    uint32_t ts;
    Bytes body;
};

int catch_packet(void *ctx, const RTMPPacket *p) {
    // The body is copied, so a test can compare it after the send has returned, whatever then
    // becomes of the packet's own buffer.
    static_cast<std::vector<Sent> *>(ctx)->push_back(
        {p->m_packetType, p->m_nChannel, p->m_headerType, p->m_nTimeStamp,
         Bytes(p->m_body, p->m_body + p->m_nBodySize)});
    // 1 is also what RTMP_SendPacket returns on success.
    return 1;
}

// A slot that publishes into `sent`.
struct Slot {
    RTMPPushStream s;
    std::vector<Sent> sent;
    // Puts the slot straight into the publishing state, so no connection is made. The defaults
    // mean H.264 with AAC at 48 kHz stereo; acodec 1 is MP3 and 2 is G.711.
    explicit Slot(int vcodec = 0, bool enhanced = false, int acodec = 0, int rate = 48000, int channels = 2) {
        s.cfg.vcodec = vcodec;
        s.cfg.enhanced = enhanced;
        s.cfg.acodec = acodec;
        s.cfg.sample_rate = rate;
        s.cfg.channels = channels;
        s.cfg.bit_width = 16;
        s.cfg.width = 1280;
        s.cfg.height = 720;
        s.cfg.framerate = 30;
        s.cfg.vbitrate = 4096000;
        s.cfg.abitrate = 128000;
        s.fill_metadata(s.cfg);
        s.packet_hook = catch_packet;
        // The hook keeps the address of this object's own vector, so a Slot must not be copied or
        // moved once it is built.
        s.hook_ctx = &sent;
        s.closed = false;
        s.state = RTMP_SLOT_PUBLISHING;
    }
    // The frame only borrows the pointers of data and ps, which live until the call returns. The
    // result must be 1 for dropped frames too: the tests below send frames that produce no packet
    // and still pass through this check.
    void send(int code, const Bytes &data, uint32_t time, const Bytes &ps = {}, int channels = 2) {
        RtmpFrame f;
        f.code = code;
        f.time = time;
        f.data = data.data();
        f.size = uint32_t(data.size());
        f.ps = ps.empty() ? nullptr : ps.data();
        f.ps_size = uint32_t(ps.size());
        f.key = code == RTMP_FRAME_H264_KEY || code == RTMP_FRAME_H265_KEY;
        f.channels = channels;
        EXPECT_EQ(s.SendRTMPData(f), 1);
    }
};

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Big-endian, as RTMP and the codec records store lengths: be32(13) gives 00 00 00 0D and be16(8)
// gives 00 08.
Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
Bytes be16(uint32_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }

// Bytes 1 to 3 (64 00 1F) turn up again in the expected AVC record, so changing them here means
// changing them there.
const Bytes kSps = {0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9, 0x40, 0x50};
const Bytes kPps = {0x68, 0xEB, 0xE3, 0xCB};
const Bytes kStart = {0, 0, 0, 1};

// onMetaData's numbers and flags by name.
std::map<std::string, double> read_metadata(const Bytes &b, std::vector<std::string> *order) {
    std::map<std::string, double> out;
    size_t i = 0;
    // Reads a 16-bit big-endian length and that many characters, then moves i past both. Property
    // names carry no type marker, while the two leading strings have marker 2, which the caller
    // checks first.
    auto str = [&]() {
        size_t n = (size_t(b.at(i)) << 8) | b.at(i + 1);
        std::string s(b.begin() + long(i) + 2, b.begin() + long(i + 2 + n));
        i += 2 + n;
        return s;
    };
    EXPECT_EQ(b.at(i++), 2);
    EXPECT_EQ(str(), "@setDataFrame");
    EXPECT_EQ(b.at(i++), 2);
    EXPECT_EQ(str(), "onMetaData");
    EXPECT_EQ(b.at(i++), 8);
    // The array announces 13 entries, the same number the OnMetaData test lists by name. The loop
    // below does not rely on this count but reads up to the end marker.
    EXPECT_EQ(Bytes(b.begin() + long(i), b.begin() + long(i) + 4), be32(13));
    i += 4;
    for (;;) {
        std::string name = str();
        uint8_t marker = b.at(i++);
        // An empty name followed by 9 ends the array (bytes 00 00 09). The marker is therefore
        // read before the name is tested.
        if (name.empty()) {
            EXPECT_EQ(marker, 9);
            break;
        }
        order->push_back(name);
        if (marker == 0) {
            // A number is a big-endian IEEE double. Its bits are gathered in an integer first and
            // then copied over, which avoids depending on the host's byte order: 30 arrives as 40
            // 3E and six zero bytes.
            uint64_t bits = 0;
            for (int k = 0; k < 8; ++k)
                bits = (bits << 8) | b.at(i++);
            double d;
            memcpy(&d, &bits, 8);
            out[name] = d;
        } else {
            EXPECT_EQ(marker, 1);
            out[name] = b.at(i++);
        }
    }
    // Nothing may follow the end marker.
    EXPECT_EQ(i, b.size());
    return out;
}

// After AF 00 come five bits of object type, four of rate index and four of channel count. For 48
// kHz stereo that is 00010 0011 0010 and three zero bits, or 11 90; 44.1 kHz mono has index 4 and
// one channel, giving 12 08.
TEST(RtmpFormat, AacSequenceHeaderByRateAndChannels) {
    struct Case {
        int rate, channels;
        Bytes body;
    } cases[] = {
        {48000, 2, {0xAF, 0x00, 0x11, 0x90, 0x56, 0xE5, 0x00}},
        {44100, 1, {0xAF, 0x00, 0x12, 0x08, 0x56, 0xE5, 0x00}},
        {12345, 2, {0xAF, 0x00, 0x12, 0x10, 0x56, 0xE5, 0x00}}, // unknown rate: index of 44.1 kHz
    };
    for (const Case &c : cases) {
        uint8_t out[7];
        ASSERT_EQ(rtmp_aac_sequence_header(c.rate, c.channels, out), 7u);
        EXPECT_EQ(Bytes(out, out + 7), c.body) << c.rate << " Hz";
    }
}

// The order on a fresh connection, the AVC records, and times past 2^24 ms
// going out as they are (librtmp writes the extended timestamp).
TEST(RtmpFormat, H264ConnectionOrderAndTags) {
    Slot t;
    const Bytes adts = {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC, 0x21, 0x10};
    const Bytes idr = {0x65, 0x88, 0x84, 0x00};
    const Bytes inter = {0x41, 0x9A, 0x02};
    // t0 is 16777220, just past the largest 24-bit value 16777215; t1 lies 16 ms before a 32-bit
    // time wraps to zero.
    const uint32_t t0 = 16777215u + 5, t1 = 0xFFFFFFF0u;
    t.send(RTMP_FRAME_AAC, adts, t0);                             // before the video header: dropped
    t.send(RTMP_FRAME_H264, cat({kStart, inter}), t0);              // before a key frame: dropped
    // This key frame accounts for three packets: the AAC configuration, the AVC record and the
    // frame itself. With the two sends after it that makes the five expected below.
    t.send(RTMP_FRAME_H264_KEY, cat({kStart, idr}), t0, cat({kStart, kSps, kStart, kPps}));
    t.send(RTMP_FRAME_H264, cat({kStart, inter}), t1);
    t.send(RTMP_FRAME_AAC, adts, t1);
    ASSERT_EQ(t.sent.size(), 5u);
    // Five tag bytes, then the AVC record: version, three bytes from the SPS, 0xFF for four-byte
    // NAL lengths, and one SPS and one PPS behind 16-bit lengths. The fixed part is 11 + 2 + 1 + 2
    // = 16 bytes, so the whole is 28.
    const Bytes avcc = cat({{0x17, 0x00, 0, 0, 0, 0x01, 0x64, 0x00, 0x1F, 0xFF, 0xE1}, be16(8), kSps, {0x01},
                            be16(4), kPps});
    // Both configuration packets go out at time 0, although the key frame that triggers them has
    // time t0. In the frames, the start code gives way to a four-byte length, 00 00 00 04 for idr.
    struct Want {
        int type, channel, header;
        uint32_t ts;
        Bytes body;
    } want[] = {
        {8, 4, RTMP_PACKET_SIZE_MEDIUM, 0, {0xAF, 0x00, 0x11, 0x90, 0x56, 0xE5, 0x00}},
        {9, 6, RTMP_PACKET_SIZE_LARGE, 0, avcc},
        {9, 6, RTMP_PACKET_SIZE_LARGE, t0, cat({{0x17, 0x01, 0, 0, 0}, be32(4), idr})},
        {9, 6, RTMP_PACKET_SIZE_LARGE, t1, cat({{0x27, 0x01, 0, 0, 0}, be32(3), inter})},
        {8, 4, RTMP_PACKET_SIZE_LARGE, t1, {0xAF, 0x01, 0x21, 0x10}}, // ADTS header removed
    };
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t.sent[i].type, want[i].type);
        EXPECT_EQ(t.sent[i].channel, want[i].channel);
        EXPECT_EQ(t.sent[i].header, want[i].header);
        EXPECT_EQ(t.sent[i].ts, want[i].ts);
        EXPECT_EQ(t.sent[i].body, want[i].body);
    }
    EXPECT_EQ(avcc.size(), 16 + kSps.size() + kPps.size());
}

TEST(RtmpFormat, AudioTagsByCodec) {
    const Bytes raw = {0x01, 0x02, 0x03};
    struct Case {
        int acodec, code, channels;
        Bytes head;
        int header;
    } cases[] = {
        {0, RTMP_FRAME_AAC, 1, {0xAE, 0x01}, RTMP_PACKET_SIZE_LARGE}, // no ADTS sync: sent unchanged
        {0, RTMP_FRAME_AAC, 2, {0xAF, 0x01}, RTMP_PACKET_SIZE_LARGE},
        {1, RTMP_FRAME_MP3, 2, {0x2F}, RTMP_PACKET_SIZE_LARGE},
        {2, RTMP_FRAME_G711A, 1, {0x72}, RTMP_PACKET_SIZE_MEDIUM},
        {2, RTMP_FRAME_G711A, 2, {0x73}, RTMP_PACKET_SIZE_MEDIUM},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code * 10 + c.channels);
        Slot t(0, false, c.acodec);
        // Audio is dropped until the video header has gone out, so a key frame must come first;
        // its packets are then cleared away.
        t.send(RTMP_FRAME_H264_KEY, {0x65, 0x88}, 40, cat({kStart, kSps, kStart, kPps}));
        t.sent.clear();
        t.send(c.code, raw, 1000, {}, c.channels);
        ASSERT_FALSE(t.sent.empty());
        // Looks at the last packet only, so a packet sent ahead of the audio tag would not fail
        // the test.
        const Sent &a = t.sent.back();
        EXPECT_EQ(a.type, 8);
        EXPECT_EQ(a.channel, 4);
        EXPECT_EQ(a.header, c.header);
        EXPECT_EQ(a.ts, 1000u);
        EXPECT_EQ(a.body, cat({c.head, raw}));
    }
}

// A header that cannot be built is not sent; video waits for the next key
// frame, whose good parameter sets then go out.
TEST(RtmpFormat, BadParameterSetsWaitForTheNextKeyFrame) {
    Slot t;
    const Bytes idr = {0x65, 0x88};
    Bytes big_sps = kSps;
    // 1100 bytes is past the 1024-byte limit, while the first bytes stay those of the good SPS.
    big_sps.resize(1100, 0x55);
    t.send(RTMP_FRAME_H264_KEY, idr, 0, cat({kStart, kSps}));                  // no PPS
    t.send(RTMP_FRAME_H264_KEY, idr, 33, cat({kStart, big_sps, kStart, kPps})); // over 1024 bytes
    t.send(RTMP_FRAME_H264, {0x41, 0x01}, 66);
    size_t video = 0;
    // Counts video packets alone, since an audio configuration may go out even when the video
    // header cannot be built.
    for (const Sent &s : t.sent)
        video += s.type == 9;
    EXPECT_EQ(video, 0u);
    t.send(RTMP_FRAME_H264_KEY, idr, 100, cat({kStart, kSps, kStart, kPps}));
    ASSERT_GE(t.sent.size(), 2u);
    // The last two packets must be the sequence header (second byte 0) and then the key frame,
    // which has the time 100.
    EXPECT_EQ(t.sent[t.sent.size() - 2].body[0], 0x17);
    EXPECT_EQ(t.sent[t.sent.size() - 2].body[1], 0x00);
    EXPECT_EQ(t.sent.back().ts, 100u);
}

// H.265 from libx265: the tag heads of both forms, onMetaData's codec id,
// and the hvcC profile fields as the SPS states them.
TEST(RtmpFormat, H265ClassicAndEnhanced) {
    if (!have_tool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    TempDir dir;
    ASSERT_TRUE(make_clip(dir.file("k.hevc"), "libx265", 320, 240, 25, 0.08, false,
                          {"-x265-params", "log-level=error"}, "hevc"));
    Bytes vps, sps, pps, idr;
    for (const Bytes &n : split_nals(read_file(dir.file("k.hevc")))) {
        // A start code is 00 00 01 or 00 00 00 01; a 1 in the third byte tells the short form.
        size_t sc = n[2] == 1 ? 3 : 4;
        Bytes u(n.begin() + long(sc), n.end());
        // The H.265 NAL type sits in bits 1 to 6 of the first byte, so 0x40 gives 32, a VPS. Types
        // 16 to 21 are the random access pictures, and the first of each kind is kept.
        int type = (u[0] >> 1) & 0x3F;
        if (type == 32 && vps.empty())
            vps = u;
        else if (type == 33 && sps.empty())
            sps = u;
        else if (type == 34 && pps.empty())
            pps = u;
        else if (type >= 16 && type <= 21 && idr.empty())
            idr = u;
    }
    ASSERT_FALSE(vps.empty() || sps.empty() || pps.empty() || idr.empty());
    // Skips the two-byte NAL header, so reading starts at the SPS payload.
    SpsBitReader raw = sps_reader_make(sps.data() + 2, int(sps.size()) - 2);
    SpsBitReader *clean = sps_reader_clone(&raw);
    HevcSps parsed{};
    ASSERT_EQ(hevc_parse_sps(clean, &parsed), 0);
    sps_reader_free(clean);

    struct Case {
        bool enhanced;
        Bytes seq_head, key_head, inter_head;
        // In the enhanced form the codec id is the text hvc1 read as a big-endian number:
        // 0x68766331 is 1752589105. The classic form uses the plain id 12.
        double codec_id;
    } cases[] = {
        {false, {0x1C, 0x00, 0, 0, 0}, {0x1C, 0x01, 0, 0, 0}, {0x2C, 0x01, 0, 0, 0}, 12},
        {true, {0x90, 'h', 'v', 'c', '1'}, {0x93, 'h', 'v', 'c', '1'}, {0xA3, 'h', 'v', 'c', '1'}, 1752589105},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.enhanced);
        Slot t(1, c.enhanced, 1); // MP3: no AAC configuration in between
        t.s.SendMetadata();
        t.send(RTMP_FRAME_H265_KEY, cat({kStart, idr}), 500,
               cat({kStart, vps, kStart, sps, kStart, pps}));
        t.send(RTMP_FRAME_H265, cat({kStart, {0x02, 0x01, 0xD0}}), 540);
        ASSERT_EQ(t.sent.size(), 4u);
        std::vector<std::string> order;
        EXPECT_EQ(read_metadata(t.sent[0].body, &order)["videocodecid"], c.codec_id);

        const Bytes &seq = t.sent[1].body;
        // The H.265 header carries the key frame's time, unlike the AVC record above, which goes
        // out at 0.
        EXPECT_EQ(t.sent[1].ts, 500u);
        // 43 is the five-byte tag head, 23 fixed bytes of the hvcC record and three array heads of
        // five bytes.
        ASSERT_EQ(seq.size(), 43 + vps.size() + sps.size() + pps.size());
        EXPECT_EQ(Bytes(seq.begin(), seq.begin() + 5), c.seq_head);
        // Both tag forms have a five-byte head, so the record starts at the same place and one set
        // of offsets serves both.
        const uint8_t *rec = seq.data() + 5;
        EXPECT_EQ(rec[0], 1);
        EXPECT_EQ(rec[1] >> 6, parsed.ptl.profile_space);
        EXPECT_EQ((rec[1] >> 5) & 1, parsed.ptl.tier_flag);
        EXPECT_EQ(rec[1] & 0x1F, parsed.ptl.profile_idc);
        EXPECT_EQ((uint32_t(rec[2]) << 24) | (rec[3] << 16) | (rec[4] << 8) | rec[5], parsed.ptl.compatibility_flags);
        EXPECT_EQ(rec[6] >> 7, parsed.ptl.progressive_source_flag);
        EXPECT_EQ((rec[6] >> 6) & 1, parsed.ptl.interlaced_source_flag);
        EXPECT_EQ(rec[12], parsed.ptl.level_idc);
        // The low two bits are the NAL length size minus one: 3 means four bytes, matching the
        // be32 lengths in the frames below.
        EXPECT_EQ(rec[21], 0x83);
        EXPECT_EQ(rec[22], 3);
        // The arrays start after the 23 fixed bytes. Each holds a type byte, a 16-bit count of 1,
        // a 16-bit length and the NAL unit, so the next one is 5 + size bytes further on.
        size_t at = 23;
        for (const auto &[type, nal] : {std::pair<int, const Bytes &>{0x20, vps}, {0x21, sps}, {0x22, pps}}) {
            EXPECT_EQ(rec[at], type);
            EXPECT_EQ(Bytes(rec + at + 1, rec + at + 5), cat({be16(1), be16(uint32_t(nal.size()))}));
            EXPECT_EQ(Bytes(rec + at + 5, rec + at + 5 + nal.size()), nal);
            at += 5 + nal.size();
        }
        EXPECT_EQ(t.sent[2].body, cat({c.key_head, be32(uint32_t(idr.size())), idr}));
        EXPECT_EQ(t.sent[3].body, cat({c.inter_head, be32(3), {0x02, 0x01, 0xD0}}));
    }
}

TEST(RtmpFormat, OnMetaData) {
    Slot t(0, false, 0, 44100, 1);
    t.s.SendMetadata();
    ASSERT_EQ(t.sent.size(), 1u);
    EXPECT_EQ(t.sent[0].type, 18);
    EXPECT_EQ(t.sent[0].channel, 4);
    EXPECT_EQ(t.sent[0].header, RTMP_PACKET_SIZE_LARGE);
    EXPECT_EQ(t.sent[0].ts, 0u);
    std::vector<std::string> order;
    auto m = read_metadata(t.sent[0].body, &order);
    // The order is checked on its own because the map sorts its names and would hide a repeated
    // one.
    const std::vector<std::string> names = {"duration",        "fileSize",        "width",         "height",
                                            "videocodecid",    "videodatarate",   "framerate",     "audiocodecid",
                                            "audiodatarate",   "audiosamplerate", "audiosamplesize", "audiochannels",
                                            "stereo"};
    EXPECT_EQ(order, names);
    // Bit rates are stated in kilobits, so 4096000 becomes 4096 and 128000 becomes 128. The maps
    // must match exactly, so an extra property fails the test as a missing one does.
    const std::map<std::string, double> want = {
        {"duration", 0},        {"fileSize", 0},          {"width", 1280},         {"height", 720},
        {"videocodecid", 7},    {"videodatarate", 4096},  {"framerate", 30},       {"audiocodecid", 10},
        {"audiodatarate", 128}, {"audiosamplerate", 44100}, {"audiosamplesize", 16}, {"audiochannels", 1},
        {"stereo", 0}};
    EXPECT_EQ(m, want);
}

} // namespace
