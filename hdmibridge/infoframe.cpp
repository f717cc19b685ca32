// The infoframe and channel-status decode of the receive ports: the AVI and
// HDMI vendor-specific infoframes into the port's video record, the audio
// infoframe and the channel status into its audio record (the single-input
// build keeps an RGB input's extended colorimetry and takes an audio
// infoframe without coding type or channel status for PCM).
#include "bsp.h"
#include "driver.h"

// The picture aspect CEA-861 gives a VIC: 1 4:3, 2 16:9, 3 64:27, 4 256:135.
uint32_t vic_picture_aspect(uint8_t vic) {
    // VIC 0 and VICs above 107 give 0, so the upper range further down covers just 103 to 107.
    if (vic == 0 || vic > 107)
        return 0;
    static const uint8_t four_three[] = {1,  2,  6,  8,  10, 12, 14, 17, 21, 23, 25, 27,
                                         29, 35, 37, 42, 44, 48, 50, 52, 54, 56, 58};
    for (uint8_t v : four_three)
        if (v == vic)
            return 1;
    // VICs that none of the tests catch count as 16:9: 16, 93 and 97 give 2, while 103 gives 3.
    if ((vic >= 65 && vic <= 92) || vic >= 103)
        return 3;
    if (vic >= 98 && vic <= 102)
        return 4;
    return 2;
}

namespace {

// Data byte n of a packet buffer.
uint8_t &data(uint8_t *packet, int n) { return packet[n + 3]; }

// PacketForward has this run on the input's packet and then on each output's adjusted copy, so
// both records describe what that port carries.
void avi_decode(AvPort *p, uint8_t *packet) {
    PortVideo *v = p->video;
    const uint8_t vic = data(packet, 4);
    // A VIC of 0 leaves the stored one alone, perhaps one vsif_decode set from an HDMI VIC; the
    // aspect below is looked up from that stored VIC.
    if (vic != 0) {
        v->vic = vic;
        DrvPrintf("Port%d: Get Vic = [%x]", p->index, vic);
    }
    v->colorSpace = data(packet, 1) >> 5;
    // The colorimetry record packs C in bits 0-1, EC from bit 2 and the quantisation range from
    // bit 6. A YCbCr input with C 3, EC 6 and YQ 0 gives 3 + 24 = 27; with C 0 it is recorded as
    // 2, the BT.709 code.
    const uint32_t c = data(packet, 2) >> 6;
    const uint32_t ec = (data(packet, 3) >> 4) & 7;
    const uint32_t yq = data(packet, 5) >> 6;
    const uint32_t q = (data(packet, 3) >> 2) & 3;
    if (kSingleInputChip && v->colorSpace == 0 && c == 3)
        // The single-input chip takes an RGB input's extended colorimetry
        // (BT.2020 and the like) as it is signalled.
        v->colorimetry = 3 + 4 * ec + ((data(packet, 3) & 0x08) ? 64 : 0);
    else if (v->colorSpace == 0)
        v->colorimetry = q << 6;
    else if (c == 0)
        v->colorimetry = yq << 6 | 2;
    else
        v->colorimetry = yq << 6 | c | (c == 3 ? 4 * ec : 0);
    v->outColorimetry = v->colorimetry;
    // M values 0 and 3 name no picture aspect, so the VIC decides.
    const uint32_t m = (data(packet, 2) >> 4) & 3;
    v->aspect = m == 1 || m == 2 ? m : vic_picture_aspect(v->vic);
    v->repetition = data(packet, 5) & 0x0F;
}

// The first three data bytes are the vendor's identifier, low byte first. An unknown identifier
// changes nothing.
void vsif_decode(AvPort *p, uint8_t *packet) {
    const uint8_t a = data(packet, 1), b = data(packet, 2), c = data(packet, 3);
    if (a == 0x46 && b == 0xD0 && c == 0x00) {
        DrvPrintf("Port%d: DolbyVision Detected ", p->index);
    } else if (a == 0x8B && b == 0x84 && c == 0x90) {
        DrvPrintf("Port%d: HDR10+ Detected ", p->index);
    } else if (a == 0x03 && b == 0x0C && c == 0x00) {
        PortVideo *v = p->video;
        v->vsif3d = (data(packet, 4) >> 6) & 1;
        v->vsif3dStructure = data(packet, 5) >> 4;
        // Clearing byte 5 changes the caller's buffer, so PacketForward sends the cleared byte on.
        // A clock of 297 lies within 280 to 310 and goes on to the HDMI VIC below.
        if (p->type <= 3 && (v->pixelClock < 280 || v->pixelClock > 310)) {
            data(packet, 5) = 0;
            return;
        }
        // HDMI VICs 1 to 4 stand for the CEA VICs 95, 94, 93 and 98; a number outside that range
        // keeps the stored VIC.
        if (data(packet, 4) & 0x20) {
            static const uint8_t hdmi_vic[] = {0, 95, 94, 93, 98};
            const uint8_t n = data(packet, 5);
            if (n >= 1 && n <= 4)
                v->vic = hdmi_vic[n];
        }
    }
}

// Channels a CEA-861 channel allocation (0..31) carries.
int allocation_channels(uint8_t ca) {
    // Bits 0 and 1 of the allocation add one channel each and bits 2 to 4 pick the rear count:
    // 0x13 gives 2 + 1 + 1 + 4 = 8.
    static const int rear[] = {0, 1, 2, 3, 4, 2, 3, 4};
    return 2 + (ca & 1) + ((ca >> 1) & 1) + rear[(ca >> 2) & 7];
}

// db1 refers into the packet, so a count worked out from the allocation is also written into the
// infoframe that goes to the outputs. Allocation 0x13 with a count of 0 becomes code 7, 8
// channels.
void audio_infoframe_decode(AvPort *p, uint8_t *packet) {
    PortAudio *a = p->audio;
    uint8_t &db1 = data(packet, 1);
    const uint8_t cc = db1 & 7;
    if (cc != 0) {
        a->channels = uint8_t(cc + 1);
    } else {
        if (a->interfaceCode == 12)
            a->interfaceCode = a->streamType == 2 ? 7 : a->streamType == 4 ? 9 : 1;
        const uint8_t ca = data(packet, 4);
        if (ca < 32) {
            const uint8_t code = uint8_t(allocation_channels(ca) - 1);
            db1 = uint8_t((db1 & ~7) | code);
            a->channels = uint8_t(code + 1);
        }
    }
    // A coding type of 0 keeps the one already stored, such as that from the channel status, whose
    // presence is flag 0x0400.
    if (db1 >> 4)
        a->codingType = db1 >> 4;
    else if (kSingleInputChip && !(a->flags & 0x0400))
        a->codingType = 1; // no coding type, no channel status: PCM
}

// Bytes 0 to 4 are channel status as received; byte 5 is the layout bit PacketRead puts there.
void channel_status_decode(AvPort *p, const uint8_t *cs) {
    PortAudio *a = p->audio;
    a->cs0Mode = cs[0] & 3;
    a->cs0Emphasis = (cs[0] >> 2) & 1;
    a->cs0Copy = (cs[0] >> 3) & 7;
    a->csCategory = cs[1];
    a->csSource = cs[2] & 0x0F;
    a->csClockAccuracy = (cs[3] >> 4) & 3;
    a->csWordLength = cs[4] & 0x0F;
    a->layout = cs[5];
    // Bit 1 of byte 0 marks data other than PCM, stored as 255 so that TxAudioFifoCheck takes it
    // for compressed.
    a->codingType = (cs[0] & 2) ? 255 : 1;
    if (cs[2] > 15)
        a->channels = cs[2] >> 4;
    static const struct {
        uint8_t code;
        uint32_t index;
        const char *line;
    } rates[] = {{0x3, 0, "Port%d: 32KHz Detected"},  {0x0, 1, "Port%d: 44KHz Detected"},
                 {0x2, 2, "Port%d: 48KHz Detected"},  {0x8, 3, "Port%d: 88KHz Detected"},
                 {0xA, 4, "Port%d: 96KHz Detected"},  {0xC, 5, "Port%d: 176KHz Detected"},
                 {0xE, 6, "Port%d: 192KHz Detected"}, {0x9, 7, "Port%d: HBR Detected"}};
    // An unlisted code keeps the old rate, and the line is logged just when the index changes. The
    // indexes must agree with rate_code in packets.cpp, which maps them back.
    for (const auto &r : rates)
        if (r.code == (cs[3] & 0x0F)) {
            if (r.index != a->rateIndex) {
                a->rateIndex = r.index;
                DrvPrintf(r.line, p->index);
            }
            break;
        }
}

} // namespace

// Types without a decoder here give 0 or -4; PacketForward ignores the result and forwards the
// packet regardless.
int InfoFrameDecode(AvPort *port, int type, uint8_t *packet) {
    switch (type) {
    case 0:
        if (port->video)
            avi_decode(port, packet);
        return 0;
    case 9:
        if (port->video)
            vsif_decode(port, packet);
        return 0;
    case 1:
        if (port->audio)
            audio_infoframe_decode(port, packet);
        return 0;
    case 10:
        if (port->audio)
            channel_status_decode(port, packet);
        return 0;
    case 2: case 3: case 4: case 5: case 6: case 8: case 14:
        return 0;
    default:
        return -4;
    }
}
