// The single-input chip's own routines (HDMIBRIDGE_A): the ports the
// two-input chip has not got (the video generator, the audio-only port), its
// audio output, scaler and colour converter, and the audio the audio-only
// port sends to the outputs (through the packet write and audio set-up both
// builds share, packets.cpp). The routines both chips share are gsv2k2.cpp's.
#include "gsv2k1.h"

#include "bsp.h"
#include "chip_fields.h"

#include <cstring>

namespace {

using namespace chip_fields;

bool has_core(const AvPort *p) { return p->hwIndex == 0 || p->hwIndex == 1; }

// rateIndex, channel-status sampling-frequency code, flag.
const uint8_t kRateTable[][3] = {{0, 3, 1}, {1, 0, 1}, {2, 2, 1},  {3, 8, 1}, {4, 10, 1},
                                 {5, 12, 1}, {6, 14, 1}, {7, 9, 1}, {8, 0, 1}};
// The audio clock-regeneration N by rateIndex.
const uint32_t kNTable[] = {4096, 6272, 6144, 12544, 12288, 25088, 24576, 98304, 4096};

struct ScalerRow {
    uint8_t in, chip, out;
};
// Input VICs 5 to 219; a VIC not listed gives (0, 0).
const ScalerRow kScalerTable[] = {
    {5, 16, 16},    {6, 2, 2},       {7, 2, 2},      {20, 31, 31},    {21, 17, 17},   {22, 17, 17},
    {93, 93, 32},   {94, 94, 33},    {95, 95, 34},   {96, 96, 31},    {97, 97, 16},   {98, 98, 32},
    {99, 99, 33},   {100, 100, 34},  {101, 101, 31}, {102, 102, 16},  {103, 93, 32},  {104, 94, 33},
    {105, 95, 34},  {106, 96, 31},   {107, 97, 16},  {114, 93, 111},  {115, 98, 111}, {116, 93, 111},
    {117, 96, 64},  {118, 97, 63},   {119, 96, 64},  {120, 97, 63},   {218, 101, 64}, {219, 102, 63},
};

struct GeneratorRow {
    uint8_t vic, out, mode, data[4];
};
const GeneratorRow kGeneratorTable[] = {
    {16, 16, 0x04, {}}, {97, 95, 0x01, {}}, {95, 95, 0x02, {}}, {96, 94, 0x01, {}}, {94, 94, 0x02, {}},
    {93, 93, 0x02, {}}, {98, 98, 0x02, {}}, {4, 4, 0x08, {}},   {2, 3, 0x16, {}},   {17, 17, 0x16, {}},
    {6, 6, 0x16, {}},   {21, 21, 0x16, {}}, {5, 5, 0x08, {}},   {20, 20, 0x08, {}}, {39, 39, 0x08, {}},
};

// The colour converter's pairs: the two-input chip's 26, then this chip's
// four range conversions.
const uint8_t kColourPairs[30][2] = {
    {0x80, 0x47}, {0x80, 0x43}, {0x40, 0x43}, {0x40, 0x47}, {0x40, 0x07}, {0x80, 0x07}, {0x40, 0x03}, {0x80, 0x03},
    {0x40, 0x80}, {0x80, 0x40}, {0x07, 0x40}, {0x03, 0x40}, {0x07, 0x80}, {0x03, 0x80}, {0x47, 0x80}, {0x43, 0x80},
    {0x03, 0x07}, {0x07, 0x03}, {0x43, 0x07}, {0x07, 0x43}, {0x03, 0x47}, {0x47, 0x03}, {0x47, 0x40}, {0x43, 0x40},
    {0x43, 0x47}, {0x47, 0x43}, {0x47, 0x07}, {0x43, 0x03}, {0x07, 0x47}, {0x03, 0x43},
};

void write_if_differs(uint32_t page, uint32_t reg, uint8_t mask, uint8_t shift, uint8_t value) {
    if (rd(page, reg, mask, shift) != value)
        wr(page, reg, mask, shift, value);
}

bool processing_below(const AvPort *p) { return route_record()->processing == p && p->videoChild; }

bool audio_differs(const PortAudio &t, const PortAudio &s) {
    return t.acrN != s.acrN || t.rateIndex != s.rateIndex || t.cs0Mode != s.cs0Mode || t.cs0Emphasis != s.cs0Emphasis ||
           t.cs0Copy != s.cs0Copy || t.csCategory != s.csCategory || t.csSource != s.csSource ||
           t.csClockAccuracy != s.csClockAccuracy || t.csWordLength != s.csWordLength || t.layout != s.layout ||
           t.interfaceCode != s.interfaceCode || t.streamType != s.streamType || t.codingType != s.codingType ||
           t.audioSelect != s.audioSelect || (t.flags & 0x1C02) != 0x1C02;
}

uint8_t channel_allocation(int channels) {
    switch (channels) {
    case 3: return 0x01;
    case 4: return 0x03;
    case 5: return 0x07;
    case 6: return 0x0B;
    case 7:
    case 8: return 0x13;
    default: return 0x00;
    }
}

} // namespace

void Gsv2k1AudioOutRoutine(AvPort *p) {
    AvPort *a = p->audioParent;
    uint8_t source = 0xFF;
    if (a && a->type == kPortHdmiTx)
        source = 0xEF;
    else if (a && a->type == kPortHdmiRx && a->rxLink && a->audio && a->rxLink->audioPresent && a->audio->mute == 0)
        source = a->audio->codingType > 1 ? 0xEF : 0x00;
    if (p->audio->mute == 1) {
        write_if_differs(0x00, 0x9D, 0xFF, 0, 0xFF);
        return;
    }
    if (rd(0x00, 0x9D) != source) {
        wr(0x00, 0x9D, 0xFF, 0, source);
        if (source == 0x00 && p->audio->csWordLength != 0) {
            wr(0x22, 0x8A, 0x40, 6, 1);
            wr(0x22, 0x8A, 0x3F, 0, p->audio->csWordLength);
        }
    }
    if (source != 0x00 || !a || a->type != kPortHdmiRx)
        return;
    uint8_t flag = 0;
    for (const auto &r : kRateTable)
        if (r[0] == a->audio->rateIndex)
            flag = r[2];
    write_if_differs(0x20, 0x14, 0x07, 0, flag);
}

void Gsv2k1ScalerRoutine(AvPort *p) {
    if (!processing_below(p)) {
        const uint8_t mode = rd(0x01, 0x01, 0x07, 0);
        if (mode >= 2 && mode <= 4)
            wr(0x01, 0x01, 0x07, 0, 5);
        return;
    }
    if (!rd(0x01, 0x01, 0x08, 3))
        wr(0x01, 0x01, 0x08, 3, 1);
    ScalerSettings *s = p->scaler;
    uint8_t chip = 0, out = 0;
    for (const auto &r : kScalerTable)
        if (r.in == s->inVic)
            chip = r.chip, out = r.out;
    if (rd(0x12, 0x66) != chip) {
        s->outVic = out;
        wr(0x12, 0x66, 0xFF, 0, chip);
    }
    AvPort *up = p->videoParent;
    const bool input = up && up->type == kPortHdmiRx && up->rxLink;
    const uint8_t pass = chip == 0 && input && up->rxLink->stable ? 1 : 0;
    if (rd(0x12, 0x82, 0x01, 0) != pass) {
        wr(0x12, 0x82, 0x01, 0, pass);
        wr(0x12, 0x82, 0x06, 1, uint8_t(pass << 1));
    }
    uint8_t mode = s->inColorSpace == 3 ? 2 : 3;
    if (input && up->rxLink->locked && up->video) {
        if (up->video->interlaced)
            mode = 4;
        else if (up->video->pixelClock < 150)
            mode = 5;
    }
    write_if_differs(0x01, 0x01, 0x07, 0, mode);
    write_if_differs(0x12, 0x78, 0x70, 4, s->inColorSpace == 3 ? 4 : 0);
    write_if_differs(0x12, 0x78, 0x07, 0, 0);
}

void Gsv2k1ColorRoutine(AvPort *p) {
    if (!processing_below(p)) {
        if (rd(0x01, 0x01, 0x07, 0) <= 1)
            wr(0x01, 0x01, 0x07, 0, 5);
        return;
    }
    const ColorSettings *c = p->color;
    const bool in420 = c->inColorSpace == 3, out420 = c->outColorSpace == 3;
    // An RGB input to a YCbCr output converts by the pair's set (the
    // generator's picture always by the first row's); anything else
    // bypasses the matrix.
    bool converting = false;
    if (c->inColorSpace == 0 && c->outColorSpace != 0) {
        auto code = [](uint32_t v) { return v == 2 || v == 0x42 ? 0x47u : v == 1 || v == 0x41 ? 0x43u : v ? v : 0x80u; };
        const uint32_t from = code(c->inColorimetry), to = code(c->outColorimetry);
        bool listed = false;
        for (const auto &pair : kColourPairs)
            listed = listed || (pair[0] == from && pair[1] == to);
        const bool generator = p->videoParent && p->videoParent->type == kPortGenerator;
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
    const uint8_t mode = in420 == out420 ? 5 : out420 ? 1 : 0;
    write_if_differs(0x01, 0x01, 0x07, 0, mode);
    write_if_differs(0x12, 0x78, 0x70, 4, in420 && !out420 ? 4 : 0);
    write_if_differs(0x12, 0x78, 0x07, 0, out420 && !in420 ? 3 : 0);
}

void Gsv2k1GeneratorLoad(int entry, uint8_t mode, const uint8_t data[4]) {
    const uint32_t base = 0x72u + 5u * uint32_t(entry);
    wr(0x15, base + 4, 0xFF, 0, uint8_t(mode << 2));
    for (uint32_t i = 0; i < 4; ++i)
        wr(0x15, base + i, 0xFF, 0, data[i]);
    wr(0x15, base + 4, 0xFF, 0, uint8_t((mode << 2) + 2));
    wr(0x15, base + 4, 0xFF, 0, uint8_t(mode << 2));
}

void Gsv2k1GeneratorRoutine(AvPort *p) {
    if (p->hwIndex != 255 && !rd(0x20, 0x5D, 0x40, 6))
        wr(0x20, 0x5D, 0x40, 6, 1);
    if (!rd(0x12, 0x01, 0x80, 7))
        wr(0x12, 0x01, 0x80, 7, 1);
    p->rxLink->stable = 1;
    const GeneratorRow *row = nullptr;
    for (const auto &r : kGeneratorTable)
        if (r.vic == p->video->vic) {
            row = &r;
            break;
        }
    if (row && rd(0x12, 0x00) != row->out) {
        wr(0x12, 0x00, 0xFF, 0, row->out);
        if (p->hwIndex == 0) {
            wr(0x15, 0x70, 0xF0, 4, 0);
            Gsv2k1GeneratorLoad(0, row->mode, row->data);
        }
    }
    write_if_differs(0x12, 0x01, 0x7C, 2, uint8_t(p->generator->pattern & 0x1F));
    if (rd(0x12, 0x02, 0x01, 0))
        wr(0x12, 0x02, 0x01, 0, 0);
}

void Gsv2k1AudioInRoutine(AvPort *p) {
    PortAudio *a = p->audio;
    AvPort *cur = nullptr, *t = nullptr;
    while (port_next_audio_sink(p, cur, &t) == 0) {
        cur = t;
        if (t->type != kPortHdmiTx || !t->audio || !t->txLink) {
            t = nullptr;
            continue;
        }
        uint32_t rate = a->rateIndex;
        if (t->audio->interfaceCode == 6 && has_core(t)) {
            const uint8_t code = rd(0x40, 0x04, 0x0F, 0);
            bool found = code == 3;
            uint32_t from = 0;
            if (!found)
                for (const auto &r : kRateTable)
                    if (r[1] == code) {
                        from = r[0];
                        found = true;
                        break;
                    }
            if (found)
                a->rateIndex = rate = from;
        }
        a->acrN = kNTable[rate < 9 ? rate : 0];
        a->flags = 0x1C02;
        if (t->txLink->lockCount != 0 && audio_differs(*t->audio, *a)) {
            *t->audio = *a;
            uint8_t packet[kPacketBytes] = {0x84, 0x01, 0x0A};
            packet[4] = uint8_t(a->channels ? (a->channels - 1) & 0x07 : 0);
            packet[7] = channel_allocation(a->channels);
            unsigned sum = 0;
            for (int i = 0; i < 14; ++i)
                sum += packet[i];
            packet[3] = uint8_t(0x100 - (sum & 0xFF));
            TxPacketWrite(t, 1, packet, 1);
            // Not PCM: the channel status says so (bit 1).
            uint8_t &mode = t->audio->cs0Mode;
            mode = t->audio->codingType > 1 ? uint8_t(mode | 0x02) : uint8_t(mode & 0x01);
            TxPacketWrite(t, 10, packet, 1);
            TxAudioSetup(t);
        }
        if (t->hwIndex == 0)
            wr(0x03, 0xE0, 0x04, 2, 1);
        t = nullptr;
    }
}

void gsv2k1_presets(AvPort *generator, AvPort *audio_out, int edid_mode) {
    if (generator && generator->video && generator->generator) {
        generator->video->vic = edid_mode == 1 ? 95 : edid_mode == 2 ? 94 : 97;
        generator->video->colorSpace = 0;
        generator->video->colorDepth = 24;
        generator->video->packetMask = 1;
        generator->generator->pattern = 31;
    }
    if (audio_out && audio_out->audio) {
        PortAudio *a = audio_out->audio;
        std::memset(a, 0, sizeof *a);
        a->interfaceCode = 1;
        a->streamType = 0;
        a->codingType = 1;
        a->audioSelect = 1;
        a->channels = 2;
        a->rateIndex = 2;
        a->csClockAccuracy = 0;
        a->csWordLength = 11;
        a->mute = 0;
    }
}
