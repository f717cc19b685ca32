// The chip's processing blocks, one source for both chips: the audio
// output's source and rate, the scaler and the colour converter, run every
// pass after the driver's steps filled their settings. The two-input chip
// also sets the processing path up for the input above a converter and
// copies that input's timing into the processing page (gsv2k2.cpp); the
// single-input chip (HDMIBRIDGE_A) has neither, leaves its path in mode 5
// rather than 4 when nothing is converted, and chooses the scaler's mode by
// the input's scan and clock.
#include "gsv2k2.h"

#include "bsp.h"
#include "chip_fields.h"

#include <cstddef>
#include <cstring>

const uint8_t kAudioRateTable[9][3] = {{0, 3, 1},  {1, 0, 1},  {2, 2, 1}, {3, 8, 1}, {4, 10, 1},
                                       {5, 12, 1}, {6, 14, 1}, {7, 9, 1}, {8, 0, 1}};

namespace {

using namespace chip_fields;

struct ScalerRow {
    uint8_t in, chip, out;
};
// The input VIC, the VIC the chip is told and the one it sends; a VIC not
// listed gives (0, 0).
#ifdef HDMIBRIDGE_A
const ScalerRow kScalerTable[] = {
    {5, 16, 16},    {6, 2, 2},       {7, 2, 2},      {20, 31, 31},    {21, 17, 17},   {22, 17, 17},
    {93, 93, 32},   {94, 94, 33},    {95, 95, 34},   {96, 96, 31},    {97, 97, 16},   {98, 98, 32},
    {99, 99, 33},   {100, 100, 34},  {101, 101, 31}, {102, 102, 16},  {103, 93, 32},  {104, 94, 33},
    {105, 95, 34},  {106, 96, 31},   {107, 97, 16},  {114, 93, 111},  {115, 98, 111}, {116, 93, 111},
    {117, 96, 64},  {118, 97, 63},   {119, 96, 64},  {120, 97, 63},   {218, 101, 64}, {219, 102, 63},
};
#else
const ScalerRow kScalerTable[] = {
    {93, 93, 32},   {94, 94, 33},    {95, 95, 34},   {96, 96, 31},    {98, 98, 32},   {99, 99, 33},
    {100, 100, 34}, {101, 101, 31},  {102, 102, 16}, {103, 93, 32},   {104, 94, 33},  {105, 95, 34},
    {106, 96, 31},  {114, 93, 111},  {115, 98, 111}, {116, 93, 111},  {117, 96, 64},  {118, 97, 63},
    {119, 96, 64},  {120, 97, 63},   {218, 101, 64}, {219, 102, 63},
};
#endif
// The path mode (page 0x01 register 0x01 bits 0-2) when no 4:2:0 is
// converted.
constexpr uint8_t kPlainPath = kSingleInputChip ? 5 : 4;

// The colour converter's pairs: the two-input chip's 26, then the
// single-input chip's four range conversions.
const uint8_t kColourPairs[30][2] = {
    {0x80, 0x47}, {0x80, 0x43}, {0x40, 0x43}, {0x40, 0x47}, {0x40, 0x07}, {0x80, 0x07}, {0x40, 0x03}, {0x80, 0x03},
    {0x40, 0x80}, {0x80, 0x40}, {0x07, 0x40}, {0x03, 0x40}, {0x07, 0x80}, {0x03, 0x80}, {0x47, 0x80}, {0x43, 0x80},
    {0x03, 0x07}, {0x07, 0x03}, {0x43, 0x07}, {0x07, 0x43}, {0x03, 0x47}, {0x47, 0x03}, {0x47, 0x40}, {0x43, 0x40},
    {0x43, 0x47}, {0x47, 0x43}, {0x47, 0x07}, {0x43, 0x03}, {0x07, 0x47}, {0x03, 0x43},
};
constexpr int kColourPairCount = kSingleInputChip ? 30 : 26;

// The VICs whose 4:2:0 conversion leaves page 0x12 register 0x68 bit 0
// clear.
bool colour_vic(uint8_t v) {
    static const uint8_t ranges[][2] = {{1, 4},   {16, 19}, {32, 34}, {41, 43}, {47, 49},
                                        {52, 53}, {56, 57}, {63, 64}, {68, 78}, {93, 107}};
    for (const auto &r : ranges)
        if (v >= r[0] && v <= r[1])
            return true;
    return false;
}

bool processing_below(const AvPort *p) { return route_record()->processing == p && p->videoChild; }
bool input_above(const AvPort *p) {
    const AvPort *up = p->videoParent;
    return up && up->type == kPortHdmiRx && up->rxLink && up->video;
}

#ifndef HDMIBRIDGE_A
static_assert(offsetof(PortVideo, packetMask) - offsetof(PortVideo, vic) == kTimingCopyBytes,
              "the timing copy runs from vic to frameRate");

// The processing page's timing follows the input above the converter
// whenever one of its six size words changed since the last set-up.
void timing_follow(AvPort *p, uint8_t copy[kTimingCopyBytes]) {
    AvPort *up = p->videoParent;
    if (!input_above(p) || !has_core(up) || !up->rxLink->stable)
        return;
    const uint8_t *now = reinterpret_cast<const uint8_t *>(up->video) + offsetof(PortVideo, vic);
    constexpr size_t kWords = offsetof(PortVideo, hActive) - offsetof(PortVideo, vic);
    if (std::memcmp(copy + kWords, now + kWords, 6 * sizeof(uint16_t)) == 0)
        return;
    ProcessingTimingSetup(p);
    std::memcpy(copy, now, kTimingCopyBytes);
}
#endif

} // namespace

void CHIP_ROUTINE(AudioOutRoutine)(AvPort *p) {
    AvPort *a = p->audioParent;
    const bool input = a && a->type == kPortHdmiRx && a->rxLink && a->audio;
    uint8_t source = 0xFF;
    if (a && a->type == kPortHdmiTx)
        source = 0xEF;
    else if (input && a->rxLink->audioPresent && a->audio->mute == 0)
        source = a->audio->codingType > 1 ? 0xEF : 0x00;
    if (p->audio->mute == 1) {
        write_if_differs(0x00, 0x9D, 0xFF, 0, 0xFF);
        return;
    }
    if (rd(0x00, 0x9D) != source) {
        wr(0x00, 0x9D, 0xFF, 0, source);
        if (source == 0x00 && p->audio->csWordLength != 0 && has_core(a)) {
            wr(rx_core(a, 2), 0x8A, 0x40, 6, 1);
            wr(rx_core(a, 2), 0x8A, 0x3F, 0, p->audio->csWordLength);
        }
    }
    if (source != 0x00 || !input || !has_core(a))
        return;
    uint8_t flag = 0;
    for (const auto &r : kAudioRateTable)
        if (r[0] == a->audio->rateIndex) {
            flag = r[2];
            break;
        }
    write_if_differs(rx_core(a), 0x14, 0x07, 0, flag);
}

void CHIP_ROUTINE(ScalerRoutine)(AvPort *p) {
    if (!processing_below(p)) {
        const uint8_t mode = rd(0x01, 0x01, 0x07, 0);
        if (mode == 2 || mode == 3 || (kSingleInputChip && mode == 4))
            wr(0x01, 0x01, 0x07, 0, kPlainPath);
        return;
    }
#ifndef HDMIBRIDGE_A
    ProcessingPathSetup(p);
#endif
    write_if_differs(0x01, 0x01, 0x08, 3, 1);
    ScalerSettings *s = p->scaler;
    uint8_t chip = 0, out = 0;
    for (const auto &r : kScalerTable)
        if (r.in == s->inVic) {
            chip = r.chip, out = r.out;
            break;
        }
    if (rd(0x12, 0x66) != chip) {
        s->outVic = out;
        wr(0x12, 0x66, 0xFF, 0, chip);
    }
    AvPort *up = p->videoParent;
    const bool input = input_above(p);
    // An input the chip has no scaler entry for passes through unscaled.
    const uint8_t pass = chip == 0 && input && up->rxLink->stable ? 1 : 0;
    if (rd(0x12, 0x82, 0x01, 0) != pass) {
        wr(0x12, 0x82, 0x01, 0, pass);
        wr(0x12, 0x82, 0x06, 1, pass); // bit 1 = v, bit 2 = 0
    }
#ifndef HDMIBRIDGE_A
    if (out == 0)
        timing_follow(p, s->timing);
#endif
    uint8_t mode = s->inColorSpace == 3 ? 2 : 3;
    if (kSingleInputChip && input && up->rxLink->locked) {
        if (up->video->interlaced)
            mode = 4;
        else if (up->video->pixelClock < 150)
            mode = 5;
    }
    write_if_differs(0x01, 0x01, 0x07, 0, mode);
    write_if_differs(0x12, 0x78, 0x70, 4, s->inColorSpace == 3 ? 4 : 0);
    write_if_differs(0x12, 0x78, 0x07, 0, 0);
}

void CHIP_ROUTINE(ColorRoutine)(AvPort *p) {
    if (!processing_below(p)) {
        if (rd(0x01, 0x01, 0x07, 0) <= 1)
            wr(0x01, 0x01, 0x07, 0, kPlainPath);
        return;
    }
    ColorSettings *c = p->color;
#ifndef HDMIBRIDGE_A
    ProcessingPathSetup(p);
#endif
    write_if_differs(0x12, 0x66, 0xFF, 0, c->inVic);
    const bool in420 = c->inColorSpace == 3, out420 = c->outColorSpace == 3;
    // An RGB input to a YCbCr output converts by the pair's set (the
    // generator's picture always by the first row's); anything else
    // bypasses the matrix (bit 3).
    bool converting = false;
    if (c->inColorSpace == 0 && c->outColorSpace != 0) {
        if (!kSingleInputChip && rd(0x01, 0x01, 0x08, 3))
            wr(0x01, 0x01, 0x08, 3, 0);
        auto code = [](uint32_t v) { return v == 2 || v == 0x42 ? 0x47u : v == 1 || v == 0x41 ? 0x43u : v ? v : 0x80u; };
        const uint32_t from = code(c->inColorimetry), to = code(c->outColorimetry);
        bool listed = false;
        for (int i = 0; i < kColourPairCount; ++i)
            listed = listed || (kColourPairs[i][0] == from && kColourPairs[i][1] == to);
        const bool generator = kSingleInputChip && p->videoParent && p->videoParent->type == kPortGenerator;
        uint8_t set[24];
        if (listed && ColourMatrixSet(generator ? kColourPairs[0][0] : from, generator ? kColourPairs[0][1] : to, set)) {
            uint8_t now[24];
            RegReadBytes(dev(0x12), 0x20, 24, now);
            if (std::memcmp(now + 1, set + 1, 23) != 0) {
                RegWriteBytes(dev(0x12), 0x20, 24, set);
                wr(0x12, 0x38, 0x03, 0, uint8_t((set[0] >> 5) & 3));
            }
            converting = true;
        }
    }
    write_if_differs(0x01, 0x01, 0x08, 3, converting ? 0 : 1);
    const uint8_t mode = in420 == out420 ? kPlainPath : out420 ? 1 : 0;
    write_if_differs(0x01, 0x01, 0x07, 0, mode);
    write_if_differs(0x12, 0x78, 0x70, 4, in420 && !out420 ? 4 : 0);
    write_if_differs(0x12, 0x78, 0x07, 0, out420 && !in420 ? 3 : 0);
    // 4:2:0 to or from a format outside the list sets bit 0 of 0x68 and,
    // on the two-input chip, the input's timing.
    const uint8_t unlisted = in420 != out420 && c->inVic != 31 && !colour_vic(c->inVic) ? 1 : 0;
    write_if_differs(0x12, 0x68, 0x01, 0, unlisted);
#ifndef HDMIBRIDGE_A
    if (unlisted)
        timing_follow(p, c->timing);
#endif
}
