/*
 * Turns one run of received bytes into a filled ViscaItem, and adds a few number and text helpers
 * that stand apart from it. visca_parse_packet sorts the bytes into command or inquiry, cuts one
 * packet into the item, applies the header rule and passes the item to the matching decoder.
 * Commands branch on the category byte, then on command byte and total length; inquiries go
 * through a table. Everything found is written to the caller's item, and nothing is remembered
 * between calls. Many unrecognised packets leave the function fields untouched, so these must be 0
 * beforehand, and the caller reads them, not the return value, to learn whether a function was
 * found.
 */
#include "visca_decode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Headers addressed to one unit. The broadcast header 0x88 is outside this range, which matters to
// the packet cutting in visca_parse_packet.
inline bool is_unit_header(uint8_t b) { return b >= 0x80 && b <= 0x87; }

// Four bytes 0p 0q 0r 0s as pqrs. The high nibbles are ORed in unmasked,
// so a sender that sets them gets the value its bytes spell; well-formed
// senders keep them clear.
inline int32_t four_nibbles(const uint8_t *b) {
    // Bytes 01 02 03 04 give 0x1234, which is 4660.
    return (int32_t(b[0]) << 12) | (int32_t(b[1]) << 8) | (int32_t(b[2]) << 4) | int32_t(b[3]);
}

// Unlike four_nibbles, this masks the high nibbles, so the result stays within 0 to 255: bytes 0A
// 05 give 0xA5, which is 165.
inline int32_t two_nibbles(const uint8_t *b) { return ((b[0] & 0x0F) << 4) | (b[1] & 0x0F); }

// A pan-tilt position: four nibbles read as a signed 16-bit number.
inline int32_t position16(const uint8_t *b) { return int16_t(uint16_t(four_nibbles(b))); }

// Names the function only; each caller stores the parameters itself, next to this call.
inline void set(ViscaItem *it, int32_t item, int32_t type) {
    it->functionItem = item;
    it->functionType = type;
}

// Picks the function for a sub-command byte from parallel lists; false when
// the byte is not among them.
template <size_t N>
bool pick(ViscaItem *it, int32_t item, uint8_t sub, const uint8_t (&subs)[N], const int32_t (&types)[N]) {
    // Both arrays share N, so lists of different lengths do not compile. The item is written only
    // on a match, which lets a caller try another pattern after false.
    for (size_t i = 0; i < N; ++i) {
        if (sub == subs[i]) {
            set(it, item, types[i]);
            return true;
        }
    }
    return false;
}

// The reset / up / down triple many camera settings share (x 00, x 02, x 03).
bool reset_up_down(ViscaItem *it, int32_t item, uint8_t sub, int32_t first_type) {
    static const uint8_t subs[] = {0x00, 0x02, 0x03};
    // Built on each call because first_type differs between callers; a static array would keep the
    // numbers of whichever setting came first. With first_type 3, sub 0x02 gives type 4.
    const int32_t types[] = {first_type, first_type + 1, first_type + 2};
    return pick(it, item, sub, subs, types);
}

// On / off pairs (x 02, x 03).
bool on_off(ViscaItem *it, int32_t item, uint8_t sub, int32_t on_type) {
    static const uint8_t subs[] = {0x02, 0x03};
    // Off is always the number after on: for power, with on_type 1, sub 0x03 gives type 2.
    const int32_t types[] = {on_type, on_type + 1};
    return pick(it, item, sub, subs, types);
}

// 8x 01 04 ...: the camera category.
void decode_camera(ViscaItem *it) {
    const uint8_t *p = it->packet;
    // Lengths count header and terminator. Six bytes are 8x 01 04 cmd sub FF, with one data byte;
    // nine bytes carry four data bytes in p[4] to p[7].
    const int n = it->packetLen;
    // Read before the length is known. In a five-byte packet sub is already the terminator, so
    // cases that use it check n first.
    const uint8_t cmd = p[3], sub = p[4];
    switch (cmd) {
    case 0x00:
        if (n == 6) on_off(it, F_I_CAM_Power, sub, 1);
        return;
    case 0x07:
        if (n != 6) return;
        // Plain stop, tele and wide become types 3, 4 and 5; only when none of them matches are
        // the variable-speed forms tried.
        if (reset_up_down(it, F_I_CAM_Zoom, sub, 3)) return;
        // The high nibble gives the direction and the low nibble the speed: 0x25 is type 6 with
        // speed 5, and 0x35 is type 7 with speed 5.
        if ((sub & 0xF0) == 0x20) {
            set(it, F_I_CAM_Zoom, 6);
            it->zoomSpeed = sub - 0x20;
        } else if ((sub & 0xF0) == 0x30) {
            set(it, F_I_CAM_Zoom, 7);
            it->zoomSpeed = sub - 0x30;
        }
        return;
    case 0x47:
        if (n == 9) {
            set(it, F_I_CAM_Zoom, 8);
            it->zoomPos = four_nibbles(p + 4);
        }
        return;
    case 0x08:
        if (n != 6) return;
        if (reset_up_down(it, F_I_CAM_Focus, sub, 9)) return;
        if ((sub & 0xF0) == 0x20) {
            set(it, F_I_CAM_Focus, 12);
            it->focusSpeed = sub - 0x20;
        } else if ((sub & 0xF0) == 0x30) {
            set(it, F_I_CAM_Focus, 13);
            it->focusSpeed = sub - 0x30;
        }
        return;
    case 0x48:
        // Length separates the two forms: 9 bytes hold one position, 13 bytes hold two of four
        // nibbles each, with zoom read before focus.
        if (n == 9) {
            set(it, F_I_CAM_Focus, 14);
            it->focusPos = four_nibbles(p + 4);
        } else if (n == 13) {
            set(it, F_I_CAM_Focus, 15);
            it->zoomPos = four_nibbles(p + 4);
            it->focusPos = four_nibbles(p + 8);
        }
        return;
    case 0x38:
        if (n == 6) on_off(it, F_I_CAM_Focus, sub, 16);
        return;
    case 0x18:
        set(it, F_I_CAM_Focus, 18);  // one-push trigger, whatever follows
        return;
    case 0x35:
        // The bound keeps sub inside the eleven-entry table. The table is needed because the type
        // numbers jump: mode 05 is 24, but mode 06 is 29.
        if (n == 6 && sub <= 0x0A) {
            static const int32_t wb[] = {19, 20, 21, 22, 23, 24, 29, 30, 31, 32, 33};
            set(it, F_I_CAM_WB, wb[sub]);
        }
        return;
    case 0x10:
        // One-push white balance trigger: the same function as mode 03.
        if (n == 6) set(it, F_I_CAM_WB, 22);
        return;
    case 0x03:
        if (n == 6) reset_up_down(it, F_I_CAM_RGain, sub, 34);
        return;
    case 0x43:
        // The value sits in the last two of the four data bytes, p[6] and p[7]; the first two are
        // ignored. The other two-nibble direct settings below use the same layout.
        if (n == 9) {
            set(it, F_I_CAM_RGain, 37);
            it->rGain = two_nibbles(p + 6);
        }
        return;
    case 0x04:
        if (n == 6) reset_up_down(it, F_I_CAM_BGain, sub, 38);
        return;
    case 0x44:
        if (n == 9) {
            set(it, F_I_CAM_BGain, 41);
            it->bGain = two_nibbles(p + 6);
        }
        return;
    case 0x39:
        if (n == 6) {
            // The mode bytes have gaps, so they are listed beside their types instead of computed;
            // 0x0A, for example, gives 44.
            static const uint8_t subs[] = {0x00, 0x03, 0x0A, 0x0B, 0x0D};
            static const int32_t types[] = {42, 43, 44, 45, F_T_CAM_AE_Bright};
            pick(it, F_I_CAM_AE, sub, subs, types);
        }
        return;
    case 0x0A:
        if (n == 6) reset_up_down(it, F_I_CAM_Shutter, sub, 47);
        return;
    case 0x4A:
        if (n == 9) {
            set(it, F_I_CAM_Shutter, 50);
            it->shutterPos = two_nibbles(p + 6);
        }
        return;
    case 0x0C:
        // Gain direct travels under 0C (not 4C), told apart by its length.
        if (n == 6) {
            reset_up_down(it, F_I_CAM_Gain, sub, 51);
        } else if (n == 9) {
            set(it, F_I_CAM_Gain, 54);
            it->gainPos = two_nibbles(p + 6);
        }
        return;
    case 0x0D:
        if (n == 6) reset_up_down(it, F_I_CAM_Bright, sub, 55);
        return;
    case 0x4D:
        if (n == 9) {
            set(it, F_I_CAM_Bright, 58);
            it->brightPos = two_nibbles(p + 6);
        }
        return;
    // Exposure compensation is spread over three commands in one group: 3E switches it (59, 60),
    // 0E resets or steps it (61 to 63), and 4E sets the position (64).
    case 0x3E:
        if (n == 6) on_off(it, F_I_CAM_ExpComp, sub, F_T_CAM_ExpComp_On);
        return;
    case 0x0E:
        if (n == 6) reset_up_down(it, F_I_CAM_ExpComp, sub, 61);
        return;
    case 0x4E:
        if (n == 9) {
            set(it, F_I_CAM_ExpComp, 64);
            it->expCompPos = two_nibbles(p + 6);
        }
        return;
    case 0x33:
        if (n == 6) on_off(it, F_I_CAM_BackLight, sub, F_T_CAM_Backlight_On);
        return;
    case 0x0B:
    case 0x02:
        // Iris and aperture share one group.
        if (n == 6) reset_up_down(it, F_I_CAM_Aperture, sub, 67);
        return;
    case 0x4B:
    case 0x42:
        if (n == 9) {
            set(it, F_I_CAM_Aperture, 70);
            it->aperture = p[7] & 0x0F;
        }
        return;
    case 0x3F:
        // The sub byte picks the action and p[5] the preset: 3F 02 05 gives type 73 with memoryNum
        // 5. The preset number is stored as received.
        if (n == 7 && sub <= 0x02) {
            set(it, F_I_CAM_Memory, 71 + sub);
            it->memoryNum = p[5];
        }
        return;
    case 0x61:
        if (n == 6) on_off(it, F_I_CAM_LR_Reverse, sub, 74);
        return;
    case 0x66:
        if (n == 6) on_off(it, F_I_CAM_PictureFlip, sub, 76);
        return;
    case 0xA4:
        if (n == 6 && sub <= 0x03) set(it, F_I_CAM_Flip, 78 + sub);
        return;
    case 0x49:
        if (n == 9) {
            set(it, F_I_CAM_ColorSaturation, 82);
            // Only the low nibble of the last data byte counts, so the result is 0 to 15.
            it->saturation = p[7] & 0x0F;
        }
        return;
    case 0x53:
        // The noise reduction level is stored without a range check, here and under 54, whereas
        // flicker below accepts only 0 to 2.
        if (n == 6) {
            set(it, F_I_CAM_2D, 83);
            it->nr2d = sub;
        }
        return;
    case 0x54:
        if (n == 6) {
            set(it, F_I_CAM_3D, 84);
            it->nr3d = sub;
        }
        return;
    case 0x23:
        if (n == 6 && sub <= 0x02) set(it, F_I_CAM_Flicker, 85 + sub);
        return;
    default:
        return;
    }
}

// 8x 01 06 ...: pan-tilt and system.
void decode_pan_tilt(ViscaItem *it) {
    const uint8_t *p = it->packet;
    const int n = it->packetLen;
    const uint8_t cmd = p[3];
    switch (cmd) {
    case 0x01: {
        // A drive packet belongs to the group even when its direction is
        // unknown; the speeds say -1 until a direction matches.
        it->functionItem = F_I_Pan_tiltDrive;
        it->panSpeed = -1;
        it->tiltSpeed = -1;
        if (n != 9) return;
        // (pan byte, tilt byte) of up, down, left, right, up-left, up-right,
        // down-left, down-right, stop.
        static const uint8_t dirs[][2] = {{0x03, 0x01}, {0x03, 0x02}, {0x01, 0x03}, {0x02, 0x03}, {0x01, 0x01},
                                          {0x02, 0x01}, {0x01, 0x02}, {0x02, 0x02}, {0x03, 0x03}};
        // The row index is part of the type number, so the order of dirs must not change: pan 01
        // with tilt 03 is row 2, left, and gives type 95. Stop, the last row, gives 101.
        for (int i = 0; i < 9; ++i) {
            if (p[6] == dirs[i][0] && p[7] == dirs[i][1]) {
                it->functionType = 93 + i;
                it->panSpeed = p[4];
                it->tiltSpeed = p[5];
                return;
            }
        }
        return;
    }
    case 0x02:
    case 0x03:
        // Fifteen bytes are the header, 01 06 cmd, two speeds, four nibbles each of pan and tilt,
        // and the terminator. Pan nibbles 0F 0F 0F 0E read as 0xFFFE, which is -2.
        if (n == 15) {
            set(it, F_I_Pan_tiltDrive, cmd == 0x02 ? 102 : 103);
            it->panSpeed = p[4];
            it->tiltSpeed = p[5];
            const int32_t pan = position16(p + 6), tilt = position16(p + 10);
            // Absolute and relative targets have separate fields, so the pair not named by
            // functionType keeps its earlier contents.
            if (cmd == 0x02) {
                it->panAbs = pan;
                it->tiltAbs = tilt;
            } else {
                it->panRel = pan;
                it->tiltRel = tilt;
            }
        }
        return;
    case 0x04:
    case 0x05:
        if (n == 5) set(it, F_I_Pan_tiltDrive, cmd == 0x04 ? 104 : 105);
        return;
    case 0x06:
        // The accepted range 02 to 05 maps onto types 89 to 92; other values leave the item
        // unchanged.
        if (n == 6 && p[4] >= 0x02 && p[4] <= 0x05) set(it, F_I_SYS_Menu, 89 + (p[4] - 0x02));
        return;
    case 0x08:
        if (n == 6) on_off(it, F_I_IR_Receive, p[4], 106);
        return;
    case 0x35:
        // The value is taken from p[5]; p[4] is not examined.
        if (n == 7) {
            set(it, F_I_VideoSystem, 88);
            it->videoSystem = p[5];
        }
        return;
    default:
        return;
    }
}

// 8x 01 7E 01 0A ...: tally. Every packet of this category lands in the
// tally group; only the known lamp values name a function.
void decode_tally(ViscaItem *it) {
    const uint8_t *p = it->packet;
    it->functionItem = F_I_TALLY;
    it->functionType = 0;
    if (it->packetLen != 8 || p[3] != 0x01 || p[4] != 0x0A) return;
    const bool lamp = p[5] == 0x00 && (p[6] == 0x02 || p[6] == 0x03);
    const bool mode = p[5] == 0x01 && (p[6] == 0x00 || p[6] == 0x01 || p[6] == 0x04 || p[6] == 0x05);
    // Lamp and mode share type 109. The value alone tells them apart in it->tally, since lamp uses
    // 2 and 3 while mode uses 0, 1, 4 and 5; the two sets must stay disjoint.
    if (lamp || mode) {
        it->functionType = 109;
        it->tally = p[6];
    }
}

// Decoding reads a fixed set of positions; the packet array is always that
// large, so only the length needs bounding.
inline bool decodable(const ViscaItem *it) {
    return it && it->packetLen > 0 && it->packetLen <= VISCA_ITEM_PACKET_MAX;
}

}  // namespace

// Returns 0 whether or not a function was recognised; the outcome is in functionItem and
// functionType.
int visca_decode_command(ViscaItem *it) {
    if (!decodable(it)) return 0;
    const uint8_t *p = it->packet;
    const int n = it->packetLen;

    // The bytes 88 30 04 FF show the clash: tested by category first, new address 4 would be taken
    // for the camera category.
    if (p[1] == 0x30) {
        // Address Set comes first: under the broadcast header byte 2 is the
        // new address, not a category.
        if (n == 4) {
            it->functionItem = F_I_AddressSet;
            it->address = p[2] & 0x0F;
            // The group is recorded for any nibble, but only 1 to 7 are assignable; 0 and 8 to 15
            // leave the type at 0.
            it->functionType = (it->address >= 1 && it->address <= 7) ? 108 : 0;
        }
        return 0;
    }
    switch (p[2]) {
    case 0x04:
        decode_camera(it);
        return 0;
    case 0x06:
        decode_pan_tilt(it);
        return 0;
    case 0x7E:
        decode_tally(it);
        return 0;
    default:
        break;
    }
    // Interface clear is 8x 01 00 01 FF. Its category byte 00 matches no case above, so it gets
    // this far.
    if (p[1] == 0x01 && n == 5 && p[2] == 0x00 && p[3] == 0x01) {
        set(it, F_I_IF_Clear, 110);
    } else if (p[1] == 0x21) {
        set(it, F_I_CommandCancel, 111);
    } else {
        it->functionType = 0;
    }
    return 0;
}

int visca_decode_inquiry(ViscaItem *it) {
    if (!decodable(it)) return 0;
    const uint8_t *p = it->packet;
    const int n = it->packetLen;
    const uint8_t cc = p[2], dd = p[3];

    // Keyed by category and inquiry byte together, because one inquiry byte can occur under two
    // categories.
    struct Row {
        uint8_t cc, dd;
        int32_t item, type;
    };
    // The version inquiry is recognised but has no answer here (type 0).
    static const Row rows[] = {
        {0x04, 0x00, F_I_CAM_PowerInq, 112},        {0x04, 0x47, F_I_CAM_ZoomPosInq, 113},
        {0x04, 0x38, F_I_CAM_FocusModeInq, 114},    {0x04, 0x48, F_I_CAM_FocusPosInq, 115},
        {0x04, 0x35, F_I_CAM_WBModeInq, 116},       {0x04, 0x43, F_I_CAM_RGainInq, 117},
        {0x04, 0x44, F_I_CAM_BGainInq, 118},        {0x04, 0x39, F_I_CAM_AEModeInq, 119},
        {0x04, 0x4A, F_I_CAM_ShutterPosInq, 120},   {0x04, 0x4B, F_I_CAM_IrisPosInq, 121},
        {0x04, 0x4C, F_I_CAM_GainPosiInq, 122},     {0x04, 0x4D, F_I_CAM_BrightPosiInq, 123},
        {0x04, 0x3E, F_I_CAM_ExpCompModeInq, 124},  {0x04, 0x4E, F_I_CAM_ExpCompPosInq, 125},
        {0x04, 0x42, F_I_CAM_ApertureInq, 126},     {0x04, 0x3F, F_I_CAM_MemoryInq, 127},
        {0x06, 0x06, F_I_SYS_MenuModeInq, 128},     {0x04, 0x61, F_I_CAM_LR_ReverseInq, 129},
        {0x04, 0x66, F_I_CAM_PictureFlipInq, 130},  {0x04, 0x22, F_I_CAM_IDInq, 131},
        {0x00, 0x02, F_I_CAM_VersionInq, 0},        {0x06, 0x23, F_I_VideoSystemInq, 133},
        {0x06, 0x1A, F_I_IR_TransferInq, 134},      {0x06, 0x08, F_I_IR_ReceiveInq, 135},
        {0x06, 0x11, F_I_Pan_tiltMaxSpeedInq, 137}, {0x06, 0x12, F_I_Pan_tiltPosInq, 138},
        {0x04, 0x33, F_I_Pan_BackLightInq, 139},
    };

    switch (cc) {
    case 0x00:
    case 0x04:
    case 0x06:
        if (n != 5) return 0;
        // A pair missing from the table leaves both function fields as the caller set them.
        for (const Row &r : rows) {
            if (r.cc == cc && r.dd == dd) {
                set(it, r.item, r.type);
                return 0;
            }
        }
        return 0;
    case 0x7E:
        // These inquiries have one more selector byte, p[4], hence six bytes instead of five.
        if (n != 6) return 0;
        if (dd == 0x01 && (p[4] == 0x0A || p[4] == 0x0B)) {
            set(it, F_I_TALLYInq, p[4] == 0x0A ? 140 : 141);
        } else if (dd == 0x7E && p[4] <= 0x05) {
            set(it, F_I_BlockInq, F_T_Block_LensInq + p[4]);
        }
        return 0;
    default:
        it->functionType = 0;
        return 0;
    }
}

// A result of 1 or 2 states only the packet kind, not that a function was found. By the time -1 is
// returned, viscaType and packet have already been overwritten; only the function and parameter
// fields are untouched.
int visca_parse_packet(const ViscaExecutor *exec, const uint8_t *bytes, int count, ViscaItem *item) {
    if (!exec || !item || !bytes || count < 1) return 0;
    const uint8_t b0 = bytes[0];
    const int b1 = count > 1 ? bytes[1] : -1;

    // Header 88 counts as a command whatever the second byte is, which lets address set (88 30 0w
    // FF) through although it has no 01 there.
    if (b1 == 0x01 || b0 == 0x88) {
        item->viscaType = VISCA_TYPE_COMMAND;
    } else if (b1 == 0x09) {
        item->viscaType = VISCA_TYPE_INQUIRY;
    } else {
        return 0;
    }

    // Cut the packet out: received bytes may carry noise before the header
    // or after the terminator.
    const bool ends_ff = bytes[count - 1] == 0xFF;
    // With no terminator found, end stays -1, the length works out below 1 and the packet remains
    // empty.
    int start = 0, end = -1;  // end: index of the terminator
    if (is_unit_header(b0) && ends_ff) {
        end = count - 1;
    } else {
        // Takes the last unit header in the bytes. A broadcast packet such as 88 30 01 FF normally
        // contains none, so start stays 0 and the packet is kept from its first byte.
        for (int i = count - 1; i >= 0; --i) {
            if (is_unit_header(bytes[i])) {
                start = i;
                break;
            }
        }
        if (ends_ff) {
            end = count - 1;
        } else {
            // Without a closing FF the first one inside ends the packet: 81 01 04 00 02 FF 00 is
            // cut to its first six bytes. If that FF lies before the chosen header, the packet is
            // left empty.
            for (int i = 1; i < count; ++i) {
                if (bytes[i] == 0xFF) {
                    end = i;
                    break;
                }
            }
        }
    }
    // Clears what an earlier packet left, since the decoders read fixed positions that may lie
    // beyond a short packet's length.
    std::memset(item->packet, 0, sizeof item->packet);
    item->packetLen = 0;
    const int len = end - start + 1;
    // A packet longer than the record is refused whole: a cut one could
    // decode as something the sender never meant.
    if (end > start && len <= VISCA_ITEM_PACKET_MAX) {
        std::memcpy(item->packet, bytes + start, size_t(len));
        item->packetLen = len;
    }

    // The header rule looks at the first received byte, not the cut packet.
    const bool accepted = exec->serialMode ? (b0 == 0x88 || (b0 & 0x0F) == exec->address) : b0 == 0x81;
    // Serial rules take the broadcast header or a matching low nibble, so address 3 accepts 0x83.
    // Network rules take 0x81 alone and ignore exec->address, so 0x88 is refused there.
    if (!accepted) return -1;

    if (item->viscaType == VISCA_TYPE_COMMAND) {
        visca_decode_command(item);
        return 1;
    }
    visca_decode_inquiry(item);
    return 2;
}

double visca_map_range(double srcMin, double srcMax, double dstMin, double dstMax, double value) {
    if (srcMax - srcMin < 1e-6) return dstMin;
    // Values outside the source range extrapolate: mapping 0..10 onto 0..100 turns 12 into 120.
    return dstMin + (dstMax - dstMin) / (srcMax - srcMin) * (value - srcMin);
}

double visca_map_range_safe(double srcMin, double srcMax, double dstMin, double dstMax, double value) {
    // The absolute difference lets a falling source range work: mapping 10..0 onto 0..100 turns 3
    // into 70. Only a nearly empty range, which would divide by about zero, returns early.
    if (std::fabs(srcMax - srcMin) < 1e-9) return dstMin;
    const double v = dstMin + (dstMax - dstMin) / (srcMax - srcMin) * (value - srcMin);
    return std::max(dstMin, std::min(dstMax, v));
}

int visca_hex_digit(char ch, int fallback) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return fallback;
}

int visca_append_text(const char *text, char *buffer, int len) {
    if (!text || !buffer) return -1;
    if (len < 0) len = 0;
    const size_t n = std::strlen(text);
    // No NUL is written, so the caller must terminate the buffer itself. text must not overlap the
    // destination, as memcpy requires.
    std::memcpy(buffer + len, text, n);
    // The result can serve as len of the next call: appending two characters at offset 3 returns
    // 5.
    return len + int(n);
}

bool utf8_is_valid(const char *text) {
    if (!text) return false;
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    while (*s) {
        const unsigned char c = *s++;
        int follow;
        // The top bits of the lead byte give the number of continuation bytes. E2 82 AC has lead
        // E2, so two must follow, and both 82 and AC have the form 10xxxxxx. A continuation byte
        // in lead position, or F8 and above, matches no branch and fails.
        if (c < 0x80) {
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            follow = 1;
        } else if ((c & 0xF0) == 0xE0) {
            follow = 2;
        } else if ((c & 0xF8) == 0xF0) {
            follow = 3;
        } else {
            return false;
        }
        // A NUL ends the string and fails the continuation test, so this
        // never reads past the terminator.
        for (; follow > 0; --follow) {
            if ((*s++ & 0xC0) != 0x80) return false;
        }
    }
    return true;
}
