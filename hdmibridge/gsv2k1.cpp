// The single-input chip's own routines (HDMIBRIDGE_A): the ports the
// two-input chip has not got (the video generator, the audio-only port), and
// the audio the audio-only port sends to the outputs (through the packet
// write and audio set-up both builds share, packets.cpp). The routines both
// chips share are gsv2k2.cpp's and processing.cpp's.
#include "gsv2k1.h"

#include "bsp.h"
#include "chip_fields.h"

#include <cstring>

namespace {

using namespace chip_fields;

// The audio clock-regeneration N by rateIndex.
const uint32_t kNTable[] = {4096, 6272, 6144, 12544, 12288, 25088, 24576, 98304, 4096};

// One supported generator format: `vic` is the lookup key, `out` the value for page 0x12 register
// 0x00, and `mode` with `data` feed Gsv2k1GeneratorLoad.
struct GeneratorRow {
    uint8_t vic, out, mode, data[4];
};
// `out` is not always the VIC itself: 97 is sent as 95 and 96 as 94, with mode 0x01 where the
// native 95 and 94 rows use 0x02.
const GeneratorRow kGeneratorTable[] = {
    {16, 16, 0x04, {}}, {97, 95, 0x01, {}}, {95, 95, 0x02, {}}, {96, 94, 0x01, {}}, {94, 94, 0x02, {}},
    {93, 93, 0x02, {}}, {98, 98, 0x02, {}}, {4, 4, 0x08, {}},   {2, 3, 0x16, {}},   {17, 17, 0x16, {}},
    {6, 6, 0x16, {}},   {21, 21, 0x16, {}}, {5, 5, 0x08, {}},   {20, 20, 0x08, {}}, {39, 39, 0x08, {}},
};

// Decides whether a sink needs its audio set up again. The last term also forces it when any of
// the 0x1C02 flag bits is missing from the sink's record, even if the format is the same.
bool audio_differs(const PortAudio &t, const PortAudio &s) {
    return t.acrN != s.acrN || t.rateIndex != s.rateIndex || t.cs0Mode != s.cs0Mode || t.cs0Emphasis != s.cs0Emphasis ||
           t.cs0Copy != s.cs0Copy || t.csCategory != s.csCategory || t.csSource != s.csSource ||
           t.csClockAccuracy != s.csClockAccuracy || t.csWordLength != s.csWordLength || t.layout != s.layout ||
           t.interfaceCode != s.interfaceCode || t.streamType != s.streamType || t.codingType != s.codingType ||
           t.audioSelect != s.audioSelect || (t.flags & 0x1C02) != 0x1C02;
}

// Channel count to the audio infoframe's speaker allocation code. 7 and 8 channels share 0x13;
// stereo, zero and counts above 8 give 0.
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

// Entries are five registers apart, so entry 1 starts at 0x77. The fifth register holds the mode
// from bit 2 up.
void Gsv2k1GeneratorLoad(int entry, uint8_t mode, const uint8_t data[4]) {
    const uint32_t base = 0x72u + 5u * uint32_t(entry);
    wr(0x15, base + 4, 0xFF, 0, uint8_t(mode << 2));
    for (uint32_t i = 0; i < 4; ++i)
        wr(0x15, base + i, 0xFF, 0, data[i]);
    // Bit 1 is pulsed only once the data bytes are in place, with the mode kept around it: mode
    // 0x16 gives 0x58, 0x5A, 0x58.
    wr(0x15, base + 4, 0xFF, 0, uint8_t((mode << 2) + 2));
    wr(0x15, base + 4, 0xFF, 0, uint8_t(mode << 2));
}

void Gsv2k1GeneratorRoutine(AvPort *p) {
    if (p->hwIndex != 255 && !rd(0x20, 0x5D, 0x40, 6))
        wr(0x20, 0x5D, 0x40, 6, 1);
    if (!rd(0x12, 0x01, 0x80, 7))
        wr(0x12, 0x01, 0x80, 7, 1);
    p->rxLink->stable = 1;
    // A VIC without a row leaves `row` null, and the timing already in the chip stays.
    const GeneratorRow *row = nullptr;
    for (const auto &r : kGeneratorTable)
        if (r.vic == p->video->vic) {
            row = &r;
            break;
        }
    // The register is read back so that repeated passes do not reload an unchanged timing.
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
        // Advancing before the filter lets a skipped sink still move the walk on.
        cur = t;
        if (t->type != kPortHdmiTx || !t->audio || !t->txLink) {
            t = nullptr;
            continue;
        }
        uint32_t rate = a->rateIndex;
        // For interface code 6 the rate comes from the chip. Code 3 maps to index 0 directly,
        // others through kAudioRateTable; an unknown code keeps the previous rate.
        if (t->audio->interfaceCode == 6 && has_core(t)) {
            const uint8_t code = rd(0x40, 0x04, 0x0F, 0);
            bool found = code == 3;
            uint32_t from = 0;
            if (!found)
                for (const auto &r : kAudioRateTable)
                    if (r[1] == code) {
                        from = r[0];
                        found = true;
                        break;
                    }
            if (found)
                a->rateIndex = rate = from;
        }
        // An index beyond the table falls back to entry 0, N 4096.
        a->acrN = kNTable[rate < 9 ? rate : 0];
        a->flags = 0x1C02;
        // A sink with a zero lockCount is not updated, so its difference remains and is sent on a
        // later pass once the count is non-zero.
        if (t->txLink->lockCount != 0 && audio_differs(*t->audio, *a)) {
            *t->audio = *a;
            uint8_t packet[kPacketBytes] = {0x84, 0x01, 0x0A};
            packet[4] = uint8_t(a->channels ? (a->channels - 1) & 0x07 : 0);
            packet[7] = channel_allocation(a->channels);
            unsigned sum = 0;
            // Covers the 4 header bytes and 10 payload bytes while packet[3] is still 0. Stereo
            // sums to 0x84 + 0x01 + 0x0A + 0x01 = 0x90, so the checksum is 0x70.
            for (int i = 0; i < 14; ++i)
                sum += packet[i];
            packet[3] = uint8_t(0x100 - (sum & 0xFF));
            TxPacketWrite(t, 1, packet, 1);
            // Not PCM: the channel status says so (bit 1).
            uint8_t &mode = t->audio->cs0Mode;
            // Changes the sink's copy only; the source's cs0Mode stays as it was.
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
        // Fields not set below, such as acrN and flags, start at zero.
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
