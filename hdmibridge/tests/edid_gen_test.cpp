// The generator against the sink fixtures, byte by byte, in the build this
// program is compiled for (HDMIBRIDGE_A: the GSV2001 bridge's).
#include "edid_fixtures.h"
#include "edid_gen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

enum class Policy { Single, Two };

struct Run {
    int mode = 0;
    const char *name = nullptr;
    Policy policy = Policy::Single;
};

// The settings as the program started, put back before each test (the
// generator's settings are process-wide, as on the device).
const EdidGenSettings &start_settings() {
    static const EdidGenSettings s = g_EdidGenSettings;
    return s;
}

Edid generate_once(const Edid *a, const Edid *b, const Run &run) {
    g_EdidGenSettings = start_settings();
    EdidSetCeaVicMode(run.mode);
    EdidSetVendorLetters(run.name);
    EdidSetMonitorName(run.name);
    memset(g_EdidA, 0, kEdidSize);
    memset(g_EdidB, 0, kEdidSize);
    if (a)
        memcpy(g_EdidA, a->data(), kEdidSize);
    if (b)
        memcpy(g_EdidB, b->data(), kEdidSize);
    const bool two = run.policy == Policy::Two;
    g_EdidGenSettings.CapabilityMask = kEdidCapabilityMask;
    g_EdidGenSettings.BlockDefaults = two ? kEdidTwoSinkDefaults : kEdidSingleSinkDefaults;
    g_EdidGenSettings.BlockOmit = two ? kEdidTwoSinkOmit : kEdidSingleSinkOmit;
    EdidTallyReset(&g_EdidTally);
    memset(g_EdidOut, 0, kEdidSize);
    EdidBuildBaseBlock(&g_EdidTally, g_EdidA, g_EdidB, g_EdidOut);
    EdidBuildCeaExtension(&g_EdidTally, g_EdidA, g_EdidB, g_EdidOut);
    EdidChecksum(g_EdidOut);
    Edid out;
    memcpy(out.data(), g_EdidOut, kEdidSize);
    return out;
}

// One generation, run twice: the same inputs give the same bytes.
Edid generate(const Edid *a, const Edid *b, const Run &run = {}) {
    const Edid first = generate_once(a, b, run);
    const Edid second = generate_once(a, b, run);
    EXPECT_EQ(first, second);
    return first;
}

std::vector<uint8_t> range(const Edid &e, int from, int count) {
    return std::vector<uint8_t>(e.begin() + from, e.begin() + from + count);
}

void expect_checksums(const Edid &e) {
    unsigned s0 = 0, s1 = 0;
    for (int i = 0; i < 128; ++i) {
        s0 += e[i];
        s1 += e[128 + i];
    }
    EXPECT_EQ(s0 % 256, 0u);
    EXPECT_EQ(s1 % 256, 0u);
}

// The generated extension's data block of a tag (for tag 7 the extended
// tag, for tag 3 0 = HDMI VSDB, 1 = HF-VSDB), walked as a reader walks it:
// up to the DTD offset. Empty when there is none.
std::vector<uint8_t> block(const Edid &e, int tag, int selector = 0) {
    for (int pos = 132; pos < 128 + e[130]; pos += 1 + (e[pos] & 0x1F)) {
        if (e[pos] >> 5 != tag)
            continue;
        if (tag == 7 && e[pos + 1] != selector)
            continue;
        if (tag == 3 && (e[pos + 1] == 0x03) != (selector == 0))
            continue;
        return range(e, pos, 1 + (e[pos] & 0x1F));
    }
    return {};
}

// One suite name per build, so the two programs' tests stay apart in CTest.
#ifdef HDMIBRIDGE_A
#define EdidGen EdidGenA
#else
#define EdidGen EdidGenB
#endif

class EdidGen : public ::testing::Test {
  protected:
    void SetUp() override { g_EdidGenSettings = start_settings(); }
};

TEST_F(EdidGen, NoSinkGivesTheDefaultEdid) {
    const Edid e = generate(nullptr, nullptr);
#ifdef HDMIBRIDGE_A
    const std::vector<uint8_t> base = hex_bytes(
        "00 FF FF FF FF FF FF 00 3E 56 00 01 01 00 00 00 08 1C 01 03 80 79 44 78 0A"
        "23 AD A4 54 4D 99 26 0F 47 4A 21 08 00 00 00 81 00 81 40 81 80 95 00 00 00 B3 00 A9 40"
        "08 E8 00 30 F2 70 5A 80 B0 58 8A 00 50 1D 74 00 00 1E"
        "04 74 00 30 F2 70 5A 80 B0 58 8A 00 50 1D 74 00 00 1E"
        "00 00 00 FD 00 18 55 0F 87 3C 01 0A 20 20 20 20 20 20"
        "00 00 00 FC 00 4F 72 76 69 6B 42 6F 78 00 00 00 20 20 01");
    const std::vector<uint8_t> blocks = hex_bytes(
        "02 03 4B F2"
        "57 61 60 40 3F 2F 29 64 5D 5E 5F 90 1F 04 13 05 14 20 21 22 03 12 07 16"
        "23 09 07 01 83 01 00 00"
        "6E 03 0C 00 10 00 88 44 2F 08 80 01 02 03 04"
        "6D D8 5D C4 01 78 C8 00 00 00 00 00 00 00"
        "E2 00 FF E3 05 03 00 E2 0F 03"
        "08 E8 00 30 F2 70 5A 80 B0 58 8A 00 50 1D 74 00 00 1E"
        "04 74 00 30 F2 70 5A 80 B0 58 8A 00 50 1D 74 00 00 1E");
#else
    const std::vector<uint8_t> base = hex_bytes(
        "00 FF FF FF FF FF FF 00 3E 56 00 01 01 00 00 00 08 1C 01 03 80 79 44 78 0A"
        "23 AD A4 54 4D 99 26 0F 47 4A 20 00 00 71 4F 81 00 81 40 81 80 95 00 95 0F B3 00 A9 40"
        "08 E8 00 30 F2 70 5A 80 B0 58 8A 00 50 1D 74 00 00 1E"
        "04 74 00 30 F2 70 5A 80 B0 58 8A 00 50 1D 74 00 00 1E"
        "00 00 00 FD 00 18 58 0F 87 3C 01 00 0A 20 20 20 20 20"
        "00 00 00 FC 00 4F 72 76 69 6B 42 6F 78 00 00 00 00 00 01");
    const std::vector<uint8_t> blocks = hex_bytes(
        "02 03 67 F1"
        "57 61 60 40 3F 2F 29 64 5D 5E 5F 90 1F 04 13 05 14 20 21 22 03 12 07 16"
        "2F 0F 7F 07 15 7F 50 3D 07 C0 57 06 03 5F 7E 00 83 5F 00 00"
        "6E 03 0C 00 10 00 B8 3C 2F 08 80 01 02 03 04"
        "6D D8 5D C4 01 78 C0 03 00 00 00 00 00 00"
        "E2 00 FF E3 05 E3 00 E3 06 0F 01 E2 0F 03"
        "EB 01 46 D0 00 45 0B 90 86 60 76 8F"
        "08 E8 00 30 F2 70 5A 80 B0 58 8A 00 50 1D 74 00 00 1E");
#endif
    EXPECT_EQ(range(e, 0, 127), base);
    EXPECT_EQ(range(e, 128, static_cast<int>(blocks.size())), blocks);
    for (int i = 128 + static_cast<int>(blocks.size()); i < 255; ++i)
        EXPECT_EQ(e[i], 0) << "byte " << i;
    expect_checksums(e);

    uint8_t address[2], rx0[2], rx1[2];
#ifdef HDMIBRIDGE_A
    EXPECT_EQ(EdidFindSpa(e.data(), address), 168);
#else
    EXPECT_EQ(EdidFindSpa(e.data(), address), 180);
#endif
    EdidSpaForPort(address, 0, rx0);
    EdidSpaForPort(address, 1, rx1);
    EXPECT_EQ(std::vector<uint8_t>(address, address + 2), hex_bytes("10 00"));
    EXPECT_EQ(std::vector<uint8_t>(rx0, rx0 + 2), hex_bytes("11 00"));
    EXPECT_EQ(std::vector<uint8_t>(rx1, rx1 + 2), hex_bytes("12 00"));
}

struct Case {
    const char *what;
    std::vector<Sink> sinks;
    Run run;
    std::function<void(const Edid &)> check;
};

TEST_F(EdidGen, EdgeCases) {
    using namespace fixture;
    const std::vector<Case> cases = {
        {"a VIC-16 sink under the single-sink policy keeps all 23 VICs",
         {hdmi14()},
         {},
         [](const Edid &e) {
             const auto vdb = block(e, 2);
             ASSERT_EQ(vdb.size(), 24u);
             EXPECT_EQ(vdb[11], 0x90);
         }},
        {"a 23-61 Hz, 300 MHz sink gives 24 to 61 Hz, its H rates and 600 MHz",
         {hdmi14_range23_61()},
         {},
         [](const Edid &e) { EXPECT_EQ(range(e, 95, 5), hex_bytes("18 3D 1E A0 3C")); }},
        {"range-limit clocks 300 and 170 under the two-sink policy give 170",
         {hdmi14(), hdmi14_r17()},
         {0, nullptr, Policy::Two},
         [](const Edid &e) {
             EXPECT_EQ(e[99], 17);
             EXPECT_TRUE(block(e, 3, 1).empty()) << "no HF-VSDB under the two-sink policy";
#ifndef HDMIBRIDGE_A
             // The two sinks' standard timings, each of A's once per equal
             // pair of B's.
             EXPECT_EQ(range(e, 38, 16), hex_bytes("81 C0 81 80 95 00 A9 40 01 01 01 01 01 01 01 01"));
             EXPECT_EQ(e[21], 0x50);
#endif
         }},
        {"two sinks sharing no VIC: no Video Data Block, audio at 132",
         {hdmi14(), hdmi14_vic4()},
         {0, nullptr, Policy::Two},
         [](const Edid &e) {
             EXPECT_TRUE(block(e, 2).empty());
             EXPECT_EQ(e[132] >> 5, 1);
#ifdef HDMIBRIDGE_A
             EXPECT_EQ(range(e, 132, 8), hex_bytes("23 09 07 01 83 01 00 00"));
#else
             // Both sinks' LPCM: two channels, 32-48 kHz, 16-24 bit.
             EXPECT_EQ(range(e, 132, 8), hex_bytes("23 09 07 07 83 01 00 00"));
#endif
         }},
#ifndef HDMIBRIDGE_A
        // The GSV2001 build writes its own standard timings whatever the sinks.
        {"standard timings all 01 01 merge to eight 01 01",
         {hdmi14_std0101(), hdmi14_std0101()},
         {0, nullptr, Policy::Two},
         [](const Edid &e) { EXPECT_EQ(range(e, 38, 16), std::vector<uint8_t>(16, 0x01)); }},
        {"standard timings of two sinks: A's pairs that B has, in A's order",
         {hdmi14(), patched(hdmi14(), "b", {{38, 0xA9}, {39, 0x40}, {40, 0xD1}, {41, 0xC0}})},
         {0, nullptr, Policy::Two},
         [](const Edid &e) {
             // A: 81C0 8180 9500 A940 0101 x4; B: A940 D1C0 9500 A940 0101 x4.
             EXPECT_EQ(range(e, 38, 16), hex_bytes("95 00 A9 40 A9 40 01 01 01 01 01 01 01 01 01 01"));
         }},
#endif
        {"address 2.0.0.0 is presented as 2.1.0.0 and 2.2.0.0",
         {hdmi14_spa2000()},
         {},
         [](const Edid &e) {
             uint8_t address[2], rx0[2], rx1[2];
             const int position = EdidFindSpa(e.data(), address);
             ASSERT_GT(position, 128);
             EXPECT_EQ(range(e, position, 2), hex_bytes("20 00"));
             EdidSpaForPort(address, 0, rx0);
             EdidSpaForPort(address, 1, rx1);
             EXPECT_EQ(std::vector<uint8_t>(rx0, rx0 + 2), hex_bytes("21 00"));
             EXPECT_EQ(std::vector<uint8_t>(rx1, rx1 + 2), hex_bytes("22 00"));
         }},
        {"-n TV: letters T, V, 0 and the name T, V and nine zero bytes",
         {},
         {0, "TV", Policy::Single},
         [](const Edid &e) {
#ifdef HDMIBRIDGE_A
             EXPECT_EQ(range(e, 8, 2), hex_bytes("52 A0")); // T, V, space
             EXPECT_EQ(range(e, 113, 13), hex_bytes("54 56 20 20 20 20 20 20 20 20 20 20 20"));
#else
             EXPECT_EQ(range(e, 8, 2), hex_bytes("52 80"));
             EXPECT_EQ(range(e, 113, 13), hex_bytes("54 56 00 00 00 00 00 00 00 00 00 00 00"));
#endif
         }},
        {"-m 1: 17 SVDs of VIC 95 marked native, 30 to 85 Hz, HDMI VIC 1, no 4:2:0 block",
         {},
         {1, nullptr, Policy::Single},
         [](const Edid &e) {
             std::vector<uint8_t> vdb(18, 0xDF);
             vdb[0] = 0x51;
             EXPECT_EQ(block(e, 2), vdb);
             EXPECT_EQ(range(e, 95, 2), hex_bytes("1E 55"));
             const auto vsdb = block(e, 3, 0);
             ASSERT_EQ(vsdb.size(), 12u);
             EXPECT_EQ(vsdb[11], 1);
             EXPECT_TRUE(block(e, 7, 15).empty());
             EXPECT_TRUE(block(e, 7, 14).empty());
             EXPECT_EQ(range(e, 54, 18), hex_bytes("04 74 00 30 F2 70 5A 80 B0 58 8A 00 50 1D 74 00 00 1E"));
         }},
        {"-m 2: 17 SVDs of VIC 94, 25 to 85 Hz, HDMI VIC 2",
         {},
         {2, nullptr, Policy::Single},
         [](const Edid &e) {
             std::vector<uint8_t> vdb(18, 0xDE);
             vdb[0] = 0x51;
             EXPECT_EQ(block(e, 2), vdb);
             EXPECT_EQ(range(e, 95, 2), hex_bytes("19 55"));
             EXPECT_EQ(block(e, 3, 0).back(), 2);
         }},
#ifdef HDMIBRIDGE_A
        {"an analogue sink with its own chromaticity: the bridge's own input and colour bytes",
         {uhd20_analogue()},
         {},
         [](const Edid &e) {
             EXPECT_EQ(e[20], 0x80);
             EXPECT_EQ(range(e, 21, 2), hex_bytes("79 44"));
             EXPECT_EQ(range(e, 25, 10), hex_bytes("23 AD A4 54 4D 99 26 0F 47 4A"));
             EXPECT_EQ(range(e, 35, 19), hex_bytes("21 08 00 00 00 81 00 81 40 81 80 95 00 00 00 B3 00 A9 40"));
             EXPECT_TRUE(block(e, 7, 6).empty());
             // The sink's LPCM narrows the bridge's two channels of 16 bit.
             EXPECT_EQ(block(e, 1), hex_bytes("23 09 07 01"));
         }},
        {"-m 1 clears RefreshMask bit 0: no 640x480 and no 60 Hz standard timings",
         {},
         {1, nullptr, Policy::Single},
         [](const Edid &e) { EXPECT_EQ(range(e, 35, 19), std::vector<uint8_t>(19, 0)); }},
#else
        {"a 4K HDMI 2.0 sink: its VSDB flags and 4:2:0 map agree with the bridge's",
         {uhd20()},
         {},
         [](const Edid &e) {
             EXPECT_EQ(block(e, 3, 0), hex_bytes("6E 03 0C 00 10 00 B8 3C 2F 08 80 01 02 03 04"));
             EXPECT_EQ(block(e, 3, 1), hex_bytes("6D D8 5D C4 01 78 C0 03 00 00 00 00 00 00"));
             EXPECT_EQ(block(e, 7, 5), hex_bytes("E3 05 C3 00"));
             EXPECT_EQ(block(e, 7, 6), hex_bytes("E3 06 0D 01"));
             EXPECT_EQ(block(e, 7, 0), hex_bytes("E2 00 CF"));
             EXPECT_EQ(block(e, 7, 15), hex_bytes("E2 0F 03"));
             EXPECT_TRUE(block(e, 7, 1).empty()) << "the sink has no Dolby block";
             // Only LPCM and AC-3, with the sink's channels.
             EXPECT_EQ(block(e, 1), hex_bytes("26 09 07 07 15 07 50"));
         }},
        {"a DVI monitor beside a 4K sink: its base block bytes, no extension to narrow",
         {dvi(), uhd20()},
         {0, nullptr, Policy::Two},
         [](const Edid &e) {
             EXPECT_EQ(range(e, 21, 2), hex_bytes("34 1D"));
             EXPECT_EQ(e[99], 17);
             EXPECT_EQ(range(e, 95, 4), hex_bytes("38 4B 1E 53"));
         }},
#endif
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Edid *a = c.sinks.size() > 0 ? &c.sinks[0].bytes : nullptr;
        const Edid *b = c.sinks.size() > 1 ? &c.sinks[1].bytes : nullptr;
        const Edid e = generate(a, b, c.run);
        expect_checksums(e);
        c.check(e);
    }
}

// -n of any length and any characters: the compressed-ASCII arithmetic as
// it stands, the name cut to 11 bytes and padded (zero bytes; spaces on the
// GSV2001); an empty text changes nothing.
TEST_F(EdidGen, ProductNameSetters) {
#ifdef HDMIBRIDGE_A
    const uint8_t pad = 0x20;
#else
    const uint8_t pad = 0x00;
#endif
    const struct {
        const char *name;
        const char *id;
        const char *monitor; // bytes 113-123 before the padding
    } names[] = {
        {"", "3E 56", "4F 72 76 69 6B 42 6F 78 00 00 00"}, // the default, zero-padded in both builds
        {"AAA", "04 21", "41 41 41"},
        {"ABCDEFGHIJKLMN", "04 43", "41 42 43 44 45 46 47 48 49 4A 4B"},
        // Below the capitals the division by 8 rounds down ('1' - 64 = -15).
#ifdef HDMIBRIDGE_A
        {"a1", "82 00", "61 31"}, // the third letter a space
#else
        {"a1", "82 E0", "61 31"}, // the third letter 0
#endif
    };
    for (const auto &n : names) {
        SCOPED_TRACE(n.name);
        const Edid e = generate(nullptr, nullptr, {0, n.name, Policy::Single});
        EXPECT_EQ(range(e, 8, 2), hex_bytes(n.id));
        std::vector<uint8_t> monitor = hex_bytes(n.monitor);
        monitor.resize(11, pad);
        EXPECT_EQ(range(e, 113, 11), monitor);
    }
}

TEST_F(EdidGen, SinkParse) {
    const Sink quirk = fixture::uhd20_quirk();
    EdidCapTally t;
    EdidTallyReset(&t);
    EdidParseSink(&t, quirk.bytes.data());
#ifdef HDMIBRIDGE_A
    // No quirks, no raising of the range clock to the HF-VSDB rate.
    EXPECT_EQ(t.vsdbClock, 340);
    EXPECT_EQ(t.hfRate, 600);
#else
    EXPECT_EQ(t.vsdbClock, 300);
    EXPECT_EQ(t.rangeClock, 300);
    EXPECT_EQ(t.hfRate, 300);
#endif
    // Without the quirk the 600 MHz of the HF-VSDB stands.
    const Sink plain = fixture::uhd20();
    EdidTallyReset(&t);
    EdidParseSink(&t, plain.bytes.data());
    EXPECT_EQ(t.hfRate, 600);
    EXPECT_EQ(t.vsdbClock, 300);
    EXPECT_EQ(t.hf6[7], 1) << "SCDC_Present";
    EXPECT_EQ(t.hdmiVic[0] + t.hdmiVic[1] + t.hdmiVic[2] + t.hdmiVic[3], 4);
    EXPECT_EQ(t.y420[0], 1);
    EXPECT_EQ(t.y420[1], 1);
    EXPECT_EQ(t.audio[2].count, 1);
    EXPECT_EQ(t.eotf[0] + t.eotf[1] + t.eotf[2] + t.eotf[3], 3);
}

TEST_F(EdidGen, PhysicalAddressSearch) {
    uint8_t address[2];
    // Only the first tag-3 block is looked at: an HDMI VSDB behind the
    // HF-VSDB is not found.
    EXPECT_EQ(EdidFindSpa(fixture::uhd20_hf_first().bytes.data(), address), 1);
    EXPECT_EQ(std::vector<uint8_t>(address, address + 2), hex_bytes("FF FF"));
    EXPECT_EQ(EdidFindSpa(fixture::uhd20().bytes.data(), address), 159);
    EXPECT_EQ(EdidFindSpa(fixture::dvi().bytes.data(), address), 1);

    const struct {
        const char *in;
        const char *port0, *port1;
    } ports[] = {
        {"12 30", "12 31", "12 32"}, {"12 34", "12 34", "12 34"}, {"00 00", "10 00", "20 00"},
        {"FF FF", "FF FF", "FF FF"}, {"10 00", "11 00", "12 00"},
    };
    for (const auto &p : ports) {
        SCOPED_TRACE(p.in);
        const auto in = hex_bytes(p.in);
        uint8_t out[2];
        EdidSpaForPort(in.data(), 0, out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 2), hex_bytes(p.port0));
        EdidSpaForPort(in.data(), 1, out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 2), hex_bytes(p.port1));
    }
}

// Sink bytes at offsets that would pass the buffer's end count as absent.
TEST_F(EdidGen, ReadsStopAtTheBufferEnd) {
    Edid e{};
    e[0] = 0x00;
    e[1] = 0xFF;
    e[128] = 0x02;
    e[129] = 0x03;
    // Speaker blocks of 31 and 24 bytes from 132 up to a tag-3 header at
    // 253, whose OUI would lie at 254 to 256.
    e[132] = e[164] = e[196] = 0x9F;
    e[228] = 0x98;
    e[253] = 0x63;
    e[254] = 0x03;
    e[255] = 0x0C;
    EXPECT_EQ(EdidFindBlock(e.data(), 3, 0), 0);
    uint8_t address[2];
    e[126] = 1;
    EXPECT_EQ(EdidFindSpa(e.data(), address), 1);

    // An HDMI VSDB at 240 with both latency fields: its VIC list length byte
    // is byte 254, announcing two VICs; only the one at 255 is in the buffer.
    Edid v{};
    v[1] = 0xFF;
    v[128] = 0x02;
    v[132] = v[164] = v[196] = 0x9F;
    v[228] = 0x8B;
    const std::vector<uint8_t> vsdb = hex_bytes("7F 03 0C 00 10 00 00 3C E0");
    std::copy(vsdb.begin(), vsdb.end(), v.begin() + 240);
    v[253] = 0x80; // 3D_present
    v[254] = 0x40;
    v[255] = 0x03;
    EdidCapTally t;
    EdidTallyReset(&t);
    EdidParseHdmiVsdb(&t, v.data(), EdidFindBlock(v.data(), 3, 0));
    EXPECT_EQ(std::vector<uint8_t>(t.hdmiVic, t.hdmiVic + 4), hex_bytes("00 00 01 00"));
    EXPECT_EQ(t.present3d, 1);
    EXPECT_EQ(t.vsdbClock, 300);
}

// Buffers that hold no EDID, or blocks of any length at any place: the
// generator still writes a whole EDID with valid checksums, the same each
// time.
TEST_F(EdidGen, AnyBytesGiveAWholeEdid) {
    std::vector<Edid> odd;
    Edid ones;
    ones.fill(0xFF);
    odd.push_back(ones);
    Edid zero_len{};
    zero_len[1] = 0xFF;
    zero_len[128] = 0x02;
    zero_len[130] = 0xFF;
    odd.push_back(zero_len);
    Edid overrun = fixture::uhd20().bytes;
    for (int i = 132; i < 256; i += 7)
        overrun[i] = 0xFF; // extended blocks of 31 bytes everywhere
    odd.push_back(overrun);
    Edid no_ext = fixture::hdmi14().bytes;
    no_ext[128] = 0x00;
    odd.push_back(no_ext);
    uint32_t x = 12345;
    for (int n = 0; n < 50; ++n) {
        Edid r;
        for (auto &v : r) {
            x = x * 1103515245u + 12345u;
            v = static_cast<uint8_t>(x >> 16);
        }
        r[0] = 0x00;
        r[1] = 0xFF;
        r[128] = 0x02;
        odd.push_back(r);
    }
    for (size_t i = 0; i < odd.size(); ++i) {
        SCOPED_TRACE(i);
        for (Policy p : {Policy::Single, Policy::Two}) {
            const Edid e = generate(&odd[i], &odd[(i + 1) % odd.size()], {0, nullptr, p});
            expect_checksums(e);
            EXPECT_EQ(e[128], 0x02);
            EXPECT_GE(e[130], 4);
        }
        EdidCapTally t;
        EdidTallyReset(&t);
        EdidParseSink(&t, odd[i].data());
    }
}

} // namespace
