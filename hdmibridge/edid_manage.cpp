// EDID management: the sinks' capability words, the Rx EDID rebuilt from
// the sinks' EDIDs with the generator, and its load into the chip's one
// EDID RAM with each input's physical address. The single-input build
// (HDMIBRIDGE_A) always takes the single-sink policy, keeps which refresh
// rates each sink takes and presents the EDID without FRL rates.
#include "bsp.h"
#include "chip_fields.h"
#include "edid_gen.h"
#include "gsv2k2.h"

#include <cstring>
#include <initializer_list>

namespace {

using namespace chip_fields;

void dump(const uint8_t *b) {
    for (int i = 0; i < kEdidSize; i += 16)
#ifdef HDMIBRIDGE_A
        DrvPrintf("0x%02x,0x%02x,0x%02x,0x%02x,0x%02x,0x%02x,0x%02x,0x%02x,0x%02x,0x%02x,0x%02x,0x%02x,0x%02x,0x%02x,"
                  "0x%02x,0x%02x,",
#else
        DrvPrintf(" %x %x %x %x %x %x %x %x %x %x %x %x %x %x %x %x",
#endif
                  b[i], b[i + 1], b[i + 2], b[i + 3], b[i + 4], b[i + 5], b[i + 6], b[i + 7], b[i + 8], b[i + 9],
                  b[i + 10], b[i + 11], b[i + 12], b[i + 13], b[i + 14], b[i + 15]);
}

// Per output (Tx 4, Tx 5): whether its sink takes 24, 25 and 30 Hz.
bool g_takes_rate[2][3];

// The refresh rates a parsed sink takes: VicList VICs or HDMI VICs.
void note_rates(const AvPort *tx, const EdidCapTally &t) {
    auto listed = [&](std::initializer_list<uint8_t> vics) {
        for (int p = 0; p < kEdidVicCount; ++p)
            for (uint8_t v : vics)
                if (t.vic[p] && g_EdidGenSettings.VicList[p] == v)
                    return true;
        return false;
    };
    bool *r = g_takes_rate[tx->index == 5 ? 1 : 0];
    r[0] = listed({47, 93, 32}) || t.hdmiVic[2] || t.hdmiVic[3];
    r[1] = listed({41, 94, 33}) || t.hdmiVic[1];
    r[2] = listed({100, 95, 34}) || t.hdmiVic[0];
}

#ifdef HDMIBRIDGE_A
// The output EDID offers no FRL: the Max_FRL_Rate nibbles of its HF-VSDB
// (or HF-SCDB) are cleared.
void EdidStripFrl(uint8_t *out) {
    const uint16_t found = EdidFindBlock(out, 3, 1);
    if (!found)
        return;
    const int pos = found >> 8, len = found & 0xFF;
    if (len > 6 && pos + 7 < kEdidSize)
        out[pos + 7] &= 0x0F;
    if (len > 11 && pos + 12 < kEdidSize)
        out[pos + 12] &= 0x0F;
}
#endif

bool ready_sink(const AvPort *p) { return p->type == kPortHdmiTx && p->txLink && p->txLink->edidState == 5; }

// The address with its lowest non-zero nibble replaced by n.
uint16_t spa_with(uint16_t a, int n) {
    for (int shift = 0; shift < 16; shift += 4)
        if ((a >> shift) & 0xF)
            return uint16_t((a & ~(0xF << shift)) | (n << shift));
    return a;
}

} // namespace

int TxSinkCapsUpdate(AvPort *tx) {
    if (!tx->txLink)
        return 0;
    TxEdidFetch(tx, g_EdidA, kEdidSize);
    EdidCapTally t;
    EdidTallyReset(&t);
    EdidParseSink(&t, g_EdidA);
    DrvPrintf("Tx %d Read Edid Start: ", tx->index - 3);
    dump(g_EdidA);
    if (t.vsdbClock == 0)
        t.vsdbClock = t.hfRate = t.rangeClock;
    uint32_t c = 0x400;
    if (t.hf6[7]) c |= 0x01;
    if (t.hf6[6]) c |= 0x02;
    if (t.hf6[3]) c |= 0x10;
    if (t.hf7[1]) c |= 0x08;
    if (t.hf7[0]) c |= 0x04;
    if (t.hfRate >= 370) c |= 0x80;
    if (t.hfRate >= 450) c |= 0x40;
    if (t.hfRate >= 600) c |= 0x20;
    if (t.vsdbClock > 224) c |= 0x200;
    bool hdmi_vic = !kSingleInputChip;
    for (uint8_t v : t.hdmiVic)
        hdmi_vic = hdmi_vic || v;
    if (t.vsdbClock >= 300 && hdmi_vic) c |= 0x100;
    if (t.eotf[0] || t.eotf[1] || t.eotf[2] || t.eotf[3]) c |= 0x800;
    static const uint32_t y420[4] = {0x2000, 0x4000, 0x8000, 0x10000};
    for (int i = 0; i < 4; ++i)
        if (t.y420[i])
            c |= y420[i];
    if (t.colorimetry[0]) c |= 0x20000;
    if (t.colorimetry[1]) c |= 0x40000;
    if (t.colorimetry[5] || t.colorimetry[6]) c |= 0x100000;
    if (t.colorimetry[7]) c |= 0x80000;
    if (t.qy) c |= 0x200000;
    if (t.qs) c |= 0x400000;
    if (t.dc30) c |= 0x08000000;
    if (t.dc36) c |= 0x04000000;
    for (int code = 2; code <= 14; ++code)
        if (t.audio[code].count)
            c |= 0x10000000;
    tx->txLink->sinkCaps = c;
    if (kSingleInputChip)
        note_rates(tx, t);
    return 0;
}

int RxEdidRamWrite(AvPort *rx, const uint8_t *edid, int size) {
    DrvPrintf("Rx%d Writes EDID RAM1, [255]=0x%x .", rx->index + 1, edid[255]);
    wr(0x26, 0x7A, 0x03, 0, 0);
    wr(0x26, 0x7A, 0x70, 4, 0);
    RegWriteBytes(dev(0x10), 0x00, kEdidSize, edid);
    if (size > kEdidSize) {
        // The RAM's second half: a third block (384 bytes) or a fourth too.
        wr(0x26, 0x7A, 0x70, 4, 1);
        RegWriteBytes(dev(0x10), 0x00, uint32_t(size >= 2 * kEdidSize ? kEdidSize : size - kEdidSize),
                      edid + kEdidSize);
    }
    return 0;
}

int RxEdidLoadSize(const uint8_t *edid, int available) {
    // The single-input chip loads as many blocks as the EDID has, up to
    // four, where the buffer holds them.
    if (!kSingleInputChip)
        return kEdidSize;
    const int want = edid[126] >= 3 ? 2 * kEdidSize : edid[126] == 2 ? kEdidSize + 128 : kEdidSize;
    return want <= available ? want : kEdidSize;
}

int RxEdidSpaWrite(AvPort *rx, int position, const uint8_t address[2]) {
    // The single input presents the EDID as built.
    if (kSingleInputChip)
        return 0;
    wr(0x26, 0x71, 0xFF, 0, uint8_t(position));
    wr(0x26, 0x7A, 0x03, 0, 0);
    wr(0x26, 0x7A, 0x70, 4, 0);
    if (position & 0x80) {
        const uint16_t a = uint16_t(address[0] << 8 | address[1]);
        if (a == 0)
            return -1;
        const uint16_t first = spa_with(a, 1);
        const uint8_t b[2] = {uint8_t(first >> 8), uint8_t(first)};
        RegWriteBytes(dev(0x10), uint32_t(position), 2, b);
        if (rx->index == 1) {
            const uint16_t second = spa_with(a, 2);
            const uint8_t s[2] = {uint8_t(second >> 8), uint8_t(second)};
            RegWriteBytes(dev(0x26), 0x52, 2, s);
        }
        return 0;
    }
    if (rx->index == 0)
        RegWriteBytes(dev(0x10), uint32_t(position), 2, address);
    else
        RegWriteBytes(dev(0x26), 0x52, 2, address);
    return 0;
}

int RxEdidActivate(AvPort *rx) {
    if (rx->index > 1)
        return 0;
    const uint8_t b = uint8_t(rx->index);
    wr(0x26, 0x7D, uint8_t(1u << b), b, 0);
    wr(0x26, 0x77, 0x04, 2, 1);
    wr(0x26, 0x74, uint8_t(1u << b), b, 1);
    return 0;
}

#ifdef HDMIBRIDGE_A
namespace {
void build(bool strip) {
    EdidTallyReset(&g_EdidTally);
    EdidBuildBaseBlock(&g_EdidTally, g_EdidA, g_EdidB, g_EdidOut);
    EdidBuildCeaExtension(&g_EdidTally, g_EdidA, g_EdidB, g_EdidOut);
    if (strip)
        EdidStripFrl(g_EdidOut);
}
} // namespace

// Always the single-sink policy. Each ready sink starts from empty buffers:
// the first one's EDID goes into A, a further one's into B (Tx 5's is never
// read, its buffer stays zero), so with the start-up leaf order (Tx 5, then
// Tx 4) both sinks give an EDID built from Tx 4's in B.
int EdidManage(AvPort *rx) {
    if (!rx)
        return -1;
    g_EdidGenSettings.CapabilityMask = kEdidCapabilityMask;
    g_EdidGenSettings.BlockDefaults = kEdidSingleSinkDefaults;
    g_EdidGenSettings.BlockOmit = kEdidSingleSinkOmit;
    int ready = 0;
    AvPort *cur = nullptr, *next = nullptr;
    while (port_next_video_sink(rx, cur, &next) == 0) {
        if (ready_sink(next)) {
            std::memset(g_EdidA, 0, kEdidSize);
            std::memset(g_EdidB, 0, kEdidSize);
            std::memset(g_EdidOut, 0, kEdidSize);
            DrvPrintf("Rx %d Edid Manage: Read Tx %d EDID", rx->index + 1, next->index - 3);
            uint8_t *into = ready == 0 ? g_EdidA : g_EdidB;
            if (next->index != 5)
                TxEdidFetch(next, into, kEdidSize);
            if (ready > 0) {
                uint16_t &m = g_EdidGenSettings.RefreshMask;
                const uint16_t bits[3] = {0x10, 0x08, 0x04};
                for (int i = 0; i < 3; ++i)
                    m = g_takes_rate[0][i] && g_takes_rate[1][i] ? uint16_t(m | bits[i]) : uint16_t(m & ~bits[i]);
                build(true);
            }
            ++ready;
        }
        cur = next;
        next = nullptr;
    }
    if (ready == 0) {
        std::memset(g_EdidA, 0, kEdidSize);
        std::memset(g_EdidB, 0, kEdidSize);
        std::memset(g_EdidOut, 0, kEdidSize);
        build(false);
    } else if (ready == 1) {
        std::memset(g_EdidOut, 0, kEdidSize);
        build(true);
    }
    EdidChecksum(g_EdidOut);
    DrvPrintf("Rx %d Generated Edid Start: ", rx->index + 1);
    dump(g_EdidOut);
    RxEdidRamWrite(rx, g_EdidOut, RxEdidLoadSize(g_EdidOut, kEdidSize));
    RxEdidActivate(rx);
    rx->rxLink->edidState = 5;
    return 0;
}
#else
int EdidManage(AvPort *rx) {
    if (!rx)
        return -1;
    std::memset(g_EdidA, 0, kEdidSize);
    std::memset(g_EdidB, 0, kEdidSize);
    std::memset(g_EdidOut, 0, kEdidSize);
    int ready = 0, scdc = 0;
    AvPort *cur = nullptr, *next = nullptr;
    while (port_next_video_sink(rx, cur, &next) == 0) {
        if (ready_sink(next)) {
            ++ready;
            scdc += (next->txLink->sinkCaps & 1) ? 1 : 0;
        }
        cur = next;
        next = nullptr;
    }
    const bool two = ready == 2 && scdc == 0;
    g_EdidGenSettings.CapabilityMask = kEdidCapabilityMask;
    g_EdidGenSettings.BlockDefaults = two ? kEdidTwoSinkDefaults : kEdidSingleSinkDefaults;
    g_EdidGenSettings.BlockOmit = two ? kEdidTwoSinkOmit : kEdidSingleSinkOmit;
    int fetched = 0;
    cur = next = nullptr;
    while (port_next_video_sink(rx, cur, &next) == 0 && next->txLink) {
        if (ready_sink(next)) {
            DrvPrintf("Rx %d Edid Manage: Read Tx %d EDID", rx->index + 1, next->index - 3);
            if (fetched++ == 0) {
                TxEdidFetch(next, g_EdidA, kEdidSize);
            } else {
                TxEdidFetch(next, g_EdidB, kEdidSize);
                EdidTallyReset(&g_EdidTally);
                std::memset(g_EdidOut, 0, kEdidSize);
                EdidBuildBaseBlock(&g_EdidTally, g_EdidA, g_EdidB, g_EdidOut);
                EdidBuildCeaExtension(&g_EdidTally, g_EdidA, g_EdidB, g_EdidOut);
                std::memcpy(g_EdidA, g_EdidOut, kEdidSize);
                std::memset(g_EdidB, 0, kEdidSize);
            }
        }
        cur = next;
        next = nullptr;
    }
    if (fetched < 2) {
        EdidTallyReset(&g_EdidTally);
        EdidBuildBaseBlock(&g_EdidTally, g_EdidA, g_EdidB, g_EdidOut);
        EdidBuildCeaExtension(&g_EdidTally, g_EdidA, g_EdidB, g_EdidOut);
    }
    EdidChecksum(g_EdidOut);
    uint8_t spa[2], port_spa[2];
    const int position = EdidFindSpa(g_EdidOut, spa);
    EdidSpaForPort(spa, rx->index, port_spa);
    DrvPrintf("Rx %d Generated Edid Start: ", rx->index + 1);
    dump(g_EdidOut);
    RxEdidRamWrite(rx, g_EdidOut, kEdidSize);
    RxEdidSpaWrite(rx, position, port_spa);
    RxEdidActivate(rx);
    rx->rxLink->edidState = 5;
    return 0;
}
#endif
