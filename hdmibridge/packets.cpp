// Packets between the inputs and the outputs: the receivers' latched video
// and audio events (logged, cleared, acted on), the read of a packet from a
// receiver, its forwarding to the outputs the receiver feeds, the write and
// enable of a packet on an output, the output's colour depth, and the
// outputs' audio (set-up, channel status, N, FIFO recovery) with the audio
// re-sync each running output makes against its input. Both builds; the
// single-input chip (HDMIBRIDGE_A) builds the generator's AVI, logs no AV
// mute event and drives its outputs' packets on Tx core 0 alone.
#include "bsp.h"
#include "chip_fields.h"
#include "gsv2k2.h"

#include <cstring>
#include <utility>

namespace {

using namespace chip_fields;

// The page after the output's video page, where TxPacketWrite puts an audio infoframe whole at
// 0xA0.
uint32_t tx_frames(const AvPort *p) { return tx_video(p) + 1; }

// A packet type's registers: the Rx header and body (on the Rx packet page
// unless `hdr_page` names page 0x25), its length, and the Tx register (on
// the Tx packet page, or the video page for `tx_on_video`).
struct PacketRow {
    // `bytes` counts the three header bytes as well as the body, so reads of the body take bytes -
    // 3. `bit` is the packet's bit in the video packetMask or the audio flags.
    int type;
    uint16_t bit;
    uint8_t rx_header, rx_body, bytes, tx_reg;
    bool extended; // HDR and extended metadata: page 0x25, Tx page 0x40
};
// Up to type 9 the bit is 1 << type, but 14 and 15 have 0x2000 and 0x4000, so take it from the row
// or type_bit rather than shifting. Type 0's Tx register goes unused, as TxPacketWrite hands that
// type to TxAviUpdate.
const PacketRow kPackets[] = {
    {0, 0x0001, 0xE0, 0x00, 31, 0x00, false}, {1, 0x0002, 0xE3, 0x1C, 14, 0x5D, false},
    {2, 0x0004, 0xEF, 0x70, 31, 0x7F, false}, {3, 0x0008, 0xE6, 0x2A, 31, 0x3E, false},
    {4, 0x0010, 0xF2, 0x8C, 31, 0x9E, false}, {5, 0x0020, 0xF5, 0xA8, 31, 0xBD, false},
    {6, 0x0040, 0xF8, 0xC4, 31, 0xDC, false}, {8, 0x0100, 0xE9, 0x46, 17, 0x6E, false},
    {9, 0x0200, 0xEC, 0x54, 31, 0x00, false}, {14, 0x2000, 0x3C, 0x20, 31, 0x59, true},
    {15, 0x4000, 0x3F, 0x41, 31, 0x78, true},
};
const PacketRow *packet_row(int type) {
    for (const auto &r : kPackets)
        if (r.type == type)
            return &r;
    return nullptr;
}

// The video packets in their forwarding order, after the AVI.
const int kVideoOrder[] = {3, 14, 15, 8, 9, 4, 5, 6};
// Types 7 and 10 have a bit but no row, since they are not moved by the table. An unknown type
// gives 0, which matches no pending or changed bit.
uint16_t type_bit(int type) {
    if (type == 7)
        return 0x0080;
    if (type == 10)
        return 0x0400;
    const PacketRow *r = packet_row(type);
    return r ? r->bit : 0;
}

// The sample-rate index to its IEC 60958 code; 0xFF for none.
uint8_t rate_code(uint32_t index) {
    // The inverse of the rate table in channel_status_decode: index 4, 96 kHz, gives 0xA.
    static const uint8_t codes[] = {0x3, 0x0, 0x2, 0x8, 0xA, 0xC, 0xE, 0x9};
    return index < 8 ? codes[index] : 0xFF;
}

// The Tx ports of a tree below a port (leaves of type 5).
template <typename F> void each_tx(AvPort *p, int group, F f) {
    // Group 0 walks the video tree, any other the audio tree. `next` is cleared before the walk
    // resumes from the port just visited, and a non-zero result ends it.
    AvPort *cur = nullptr, *next = nullptr;
    while ((group ? port_next_audio_sink(p, cur, &next) : port_next_video_sink(p, cur, &next)) == 0) {
        if (next->type == kPortHdmiTx)
            f(next);
        cur = next;
        next = nullptr;
    }
}

// The port at the top of a Tx's audio tree.
AvPort *audio_root(AvPort *p) {
    // Null when the port has no audio parent, which TxAudioResync answers with -3.
    AvPort *u = p->audioParent;
    while (u && u->audioParent)
        u = u->audioParent;
    return u;
}

// The two-bit field is the table's index: 1 gives 30 and 2 gives 36, while 0 and 3 both give 24.
uint32_t rx_colour_depth(AvPort *rx) {
    static const uint32_t depths[] = {24, 30, 36, 24};
    return depths[rd(rx_core(rx), 0x03, 0x30, 4)];
}

// The GC packet of an output: sent with byte 1 (AV mute and colour depth in
// force) while its input has one, withdrawn with byte 0 otherwise.
void tx_gc(AvPort *tx, AvPort *rx, bool rx_has_gc, const char *line) {
    // The mask bit is brought into line with the input in both branches; otherwise
    // TxVideoResyncPackets would find the same difference again. Without a log line the AV mute
    // state is neither copied nor applied.
    uint8_t packet[kPacketBytes] = {};
    if (rx_has_gc) {
        tx->video->colorDepth = TxColorDepth(tx, rx->video);
        TxColorDepthWrite(tx);
        if (line) {
            tx->video->avMute = rx->video->avMute;
            DrvPrintf("%s", line);
            TxAvMute(tx);
        }
        tx->video->packetMask |= 0x0080;
        packet[0] = 1;
    } else {
        tx->video->packetMask &= uint16_t(~0x0080);
    }
    TxPacketWrite(tx, 7, packet, packet[0]);
}

} // namespace

// The buffer must hold kPacketBytes. It is cleared first, so the zero returns for a generator
// without a packet leave it empty rather than stale.
int PacketRead(AvPort *p, int type, uint8_t *buf) {
    std::memset(buf, 0, kPacketBytes);
    if (kSingleInputChip && p->type == kPortGenerator) {
        // The generator's AVI is made from its settings.
        if (type != 0 || !p->video)
            return 0;
        // An AVI header: type 0x82, version 2, 13 data bytes. Data byte n sits at buf[n + 3], so
        // the colour space goes to byte 1 and the VIC to byte 4, where avi_decode looks for them.
        buf[0] = 0x82, buf[1] = 0x02, buf[2] = 0x0D;
        buf[4] = uint8_t(p->video->colorSpace << 5);
        buf[7] = p->video->vic;
        return 0;
    }
    // The layout bit takes byte 5, beyond the five status bytes read after it, as
    // channel_status_decode expects. A pending channel-status event is acknowledged here through
    // the same bit 6 that RxAudioEvents writes.
    if (type == 10) {
        buf[5] = rd(rx_core(p), 0x00, 0x02, 1);
        RegReadBytes(dev(rx_core(p, 2)), 0x36, 5, buf);
        if (rd(0x03, 0x37, 0x10, 4))
            wr(0x03, 0x37, 0x40, 6, 1);
        return 0;
    }
    const PacketRow *r = packet_row(type);
    if (!r)
        return -4;
    // Just two header bytes are read for these packets, into bytes 1 and 2; the packet type in
    // byte 0 is filled in by hand.
    if (r->extended) {
        RegReadBytes(dev(0x25), r->rx_header, 2, buf + 1);
        RegReadBytes(dev(0x25), r->rx_body, uint32_t(r->bytes - 3), buf + 3);
        buf[0] = type == 14 ? 0x87 : 0x7F;
    } else {
        RegReadBytes(dev(rx_core(p, 4)), r->rx_header, 3, buf);
        RegReadBytes(dev(rx_core(p, 4)), r->rx_body, uint32_t(r->bytes - 3), buf + 3);
    }
    // The first body byte is kept so that RxVideoEvents can compare it with the register and
    // notice a changed AVI even when no event was latched.
    if (type == 0 && p->rxLink)
        p->rxLink->aviByte = buf[3];
    return 0;
}

// The input's mask decides between sending and withdrawing the packet. The pending bit is dropped
// in either case, so the caller need not clear it. An input without a link or video record gives
// -3.
int PacketForward(AvPort *rx, int type, uint16_t bit, int group) {
    if (!rx->rxLink || !rx->video)
        return -3;
    uint16_t &pending = group ? rx->rxLink->audioPending : rx->rxLink->videoPending;
    pending &= uint16_t(~bit);
    const uint16_t have = group ? (rx->audio ? rx->audio->flags : 0) : rx->video->packetMask;
    uint8_t packet[kPacketBytes] = {};
    const bool present = (have & bit) != 0;
    // Decoding comes before the copies are made because it may alter the packet: the channel count
    // and the cleared 3D byte reach the outputs this way.
    if (present) {
        PacketRead(rx, type, packet);
        InfoFrameDecode(rx, type, packet);
    }
    each_tx(rx, group, [&](AvPort *tx) {
        uint16_t *mask = group ? (tx->audio ? &tx->audio->flags : nullptr) : &tx->video->packetMask;
        if (!mask)
            return;
        // Every output works on its own copy, since the converter adjustment, the decode and
        // TxPacketWrite may change bytes that the next output must still get as the input sent
        // them.
        if (present) {
            uint8_t copy[kPacketBytes];
            std::memcpy(copy, packet, sizeof copy);
            tx_avi_converter_adjust(tx, type, copy);
            InfoFrameDecode(tx, type, copy);
            TxPacketWrite(tx, type, copy, 1);
            *mask |= bit;
        } else {
            // Clearing the output's bit along with the packet makes its mask equal the input's
            // again, so the re-sync sees nothing left to do.
            TxPacketEnable(tx, bit, 0);
            *mask &= uint16_t(~bit);
        }
    });
    return 0;
}

// Ports other than 4 and 5, or without a core, are passed over with 0. An unknown type gives -4.
// The packet buffer may be changed, so pass one that can be spoiled.
int TxPacketWrite(AvPort *tx, int type, uint8_t *packet, int enable) {
    if ((tx->index != 4 && tx->index != 5) || !has_core(tx))
        return 0;
    if (type == 0) {
        if (!kSingleInputChip || (tx->type == kPortHdmiTx && tx->hwIndex == 0))
            TxAviUpdate(tx, packet, enable);
        return 0;
    }
    // The general control packet is only switched here; its bytes are not copied. An output not in
    // HDMI mode has it turned off whatever the caller asks.
    if (type == 7) {
        TxPacketEnable(tx, 0x0080, tx->txLink && tx->txLink->hdmiOut ? enable : 0);
        return 0;
    }
    if (type == 10) {
        TxChannelStatus(tx);
        return 0;
    }
    const PacketRow *r = packet_row(type);
    if (!r)
        return -4;
    if (type == 1 || type == 3 || type == 9) {
        // A channel allocation past the table goes out as 19, its packet
        // kept whole in the infoframe buffer.
        if (type == 1 && packet[7] > 31) {
            // The whole packet must be written before bytes 0 and 7 are altered. Byte 7 is data
            // byte 4, the allocation: 32 goes to 0xA0 as it is and out through the ordinary
            // registers as 19. Bit 5 of 0x50 tells the two cases apart and is cleared for the next
            // ordinary packet.
            RegWriteBytes(dev(tx_frames(tx)), 0xA0, 14, packet);
            wr(0x40, 0x50, 0x20, 5, 1);
            packet[0] = 0;
            packet[7] = 19;
        } else {
            wr(0x40, 0x50, 0x20, 5, 0);
        }
    }
    // The caller's enable is applied after the bytes are in place; state 2 is set for the time of
    // the write.
    TxPacketEnable(tx, r->bit, 2);
    RegWriteBytes(dev(r->extended ? 0x40 : tx_packets(tx)), r->tx_reg, r->bytes, packet);
    TxPacketEnable(tx, r->bit, enable);
    return 0;
}

namespace {

// The input's event registers of page 0x03, 0x30..0x3E and 0x50..0x6B,
// read in two bursts; a bit, or either of a pair of bits, by register.
struct RxEventRegs {
    // Registers must lie in 0x30 to 0x3E or 0x50 to 0x6B, as `at` checks no range: 0x6A reads
    // hi[26], but 0x3F would read past `lo`.
    uint8_t lo[15], hi[28];
    // Both ranges are copied once when the object is made, so the tests of one pass all work on
    // that copy and not on registers that change meanwhile.
    RxEventRegs() {
        RegReadBytes(dev(0x03), 0x30, 15, lo);
        RegReadBytes(dev(0x03), 0x50, 28, hi);
    }
    int at(int r, int bit) const { return ((r >= 0x50 ? hi[r - 0x50] : lo[r - 0x30]) >> bit) & 1; }
    bool two(int r, int bit) const { return at(r, bit) || at(r, bit + 1); }
};

} // namespace

// One pass takes a snapshot, logs the raised events, clears them, then acts. An unstable input
// gives 0 without reading anything, and a port other than hardware input 0 gives -3.
int RxVideoEvents(AvPort *p) {
    RxLink *l = p->rxLink;
    PortVideo *v = p->video;
    if (!l->stable)
        return 0;
    if (p->hwIndex != 0)
        return -3;
    const RxEventRegs e;
    const bool avi_moved = (v->packetMask & 0x0001) && rd(rx_core(p, 4), 0x00) != l->aviByte;
    struct Event {
        // Rows that compare a bit with a stored value look at the live state beside the latched
        // bit. They are raised as long as the record disagrees, even if the latch itself was
        // missed.
        const char *name;
        bool raised;
        uint8_t clear[2][2]; // register and bit, 0 for none
    } ev[] = {
        {"AvMute", e.at(0x36, 4) || e.at(0x36, 5) != v->avMute, {{0x36, 6}, {}}},
        {"HdmiModeChg", e.at(0x35, 4) || e.at(0x35, 5) != l->hdmiMode, {{0x35, 6}, {}}},
        {"DeRegenLck", e.at(0x38, 0) || e.at(0x38, 1) != l->deRegenLock, {}},
        {nullptr, e.at(0x38, 4) || e.at(0x38, 5) != l->vLock, {}},
        {"Vid3dDet", e.at(0x39, 0) || e.at(0x39, 1) != v->vsif3d, {{0x39, 2}, {}}},
        {"NewTmds", e.two(0x58, 4), {{0x58, 6}, {}}},
        {"BadTmdsClk", e.two(0x5B, 0), {{0x5B, 2}, {}}},
        {"DeepClrChg", e.two(0x5B, 4), {{0x5B, 6}, {}}},
        {"PktErr", e.two(0x55, 0), {{0x55, 2}, {}}},
        {"AvIfValid", e.at(0x30, 0) || e.at(0x50, 0) || avi_moved, {{0x30, 2}, {0x50, 2}}},
        {"SpdValid", e.at(0x31, 0) || e.at(0x51, 0), {{0x31, 2}, {0x51, 2}}},
        {"HdrValid", e.at(0x3D, 4) || e.at(0x6A, 4), {{0x3D, 6}, {0x6A, 6}}},
        {"EmpValid", e.at(0x3E, 4) || e.at(0x6B, 0), {{0x3E, 6}, {0x6B, 2}}},
        {"MsValid", e.at(0x31, 4) || e.at(0x51, 4), {{0x31, 6}, {0x51, 6}}},
        {"VsValid", e.at(0x32, 0) || e.at(0x52, 0), {{0x32, 2}, {0x52, 2}}},
        {"Isrc1Valid", e.at(0x33, 0) || e.at(0x53, 0), {{0x33, 2}, {0x53, 2}}},
        {"Isrc2Valid", e.at(0x33, 4) || e.at(0x53, 4), {{0x33, 6}, {0x53, 6}}},
        {"GamutValid", e.at(0x34, 0) || e.at(0x54, 0), {{0x34, 2}, {0x54, 2}}},
        {"GcValid", e.at(0x35, 0) || e.at(0x35, 1) != ((v->packetMask >> 7) & 1), {{0x35, 2}, {}}},
    };
    // The names index ev[] by position, so a row added or moved there needs the same change here.
    enum { kAvMute, kHdmiMode, kDeRegen, kVLock, k3d, kNewTmds, kBadTmds, kDeepColour, kPktErr, kAvi, kSpd,
           kHdr, kEmp, kMs, kVs, kIsrc1, kIsrc2, kGamut, kGc };
    for (const Event &e : ev) {
        if (!e.raised)
            continue;
        // The single-input build acts on an AV mute event without its line.
        if (e.name && !(kSingleInputChip && &e == &ev[kAvMute]))
            DrvPrintf("Port%d: Intpt->%s", p->index, e.name);
    }
    // Clearing comes before the work below, so an event latched while that work runs is not wiped
    // along with this one. A register of 0 marks an unused pair.
    for (const Event &e : ev)
        if (e.raised)
            for (const auto &c : e.clear)
                if (c[0])
                    wr(0x03, c[0], uint8_t(1u << c[1]), c[1], 1);
    // After a change of clock or data enable the modes and packets are left alone for this pass;
    // pending bits stay set for a later one.
    if (ev[kDeRegen].raised || ev[kNewTmds].raised || ev[kBadTmds].raised)
        return 0;
    // The mute state is read afresh rather than taken from the snapshot. The outputs get the state
    // first, then the control packet in a second walk.
    if (ev[kAvMute].raised) {
        v->avMute = rd(rx_core(p), 0x00, 0x01, 0);
        each_tx(p, 0, [&](AvPort *tx) {
            tx->video->avMute = v->avMute;
            DrvPrintf("from Intpt.AvMute-->");
            TxAvMute(tx);
            tx->video->packetMask |= 0x0080;
        });
        uint8_t packet[kPacketBytes] = {1};
        each_tx(p, 0, [&](AvPort *tx) { TxPacketWrite(tx, 7, packet, 1); });
    }
    if (ev[kHdmiMode].raised) {
        l->hdmiMode = rd(rx_core(p), 0x00, 0x20, 5);
        each_tx(p, 0, [&](AvPort *tx) {
            // An output with a lock count above 5 is not switched directly: hpdState becomes 2,
            // and TxAudioSetup refuses to work until it is 1 again. With a count up to 5 the new
            // mode is written at once.
            if (tx->txLink->lockCount > 5) {
                tx->txLink->hpdState = 2;
            } else {
                tx->txLink->hdmiOut = l->hdmiMode;
                TxHdmiMode(tx);
            }
        });
    }
    if (ev[k3d].raised)
        RxReadTiming(p);
    // The input's new depth is cut down per output to what its sink takes, so two outputs may end
    // up with different depths.
    if (ev[kDeepColour].raised) {
        v->colorDepth = rx_colour_depth(p);
        each_tx(p, 0, [&](AvPort *tx) {
            tx->video->colorDepth = TxColorDepth(tx, v);
            TxColorDepthWrite(tx);
        });
    }
    static const struct {
        int event, type;
    } order[] = {{kAvi, 0}, {kSpd, 3}, {kHdr, 14}, {kEmp, 15}, {kMs, 8},
                 {kVs, 9},  {kIsrc1, 4}, {kIsrc2, 5}, {kGamut, 6}};
    // A pending bit forwards the packet without a new event. The AVI goes first, so the colour
    // space and VIC are recorded before the vendor-specific infoframe may replace the VIC.
    for (const auto &o : order) {
        const uint16_t bit = type_bit(o.type);
        if (ev[o.event].raised || (l->videoPending & bit))
            PacketForward(p, o.type, bit, 0);
    }
    // Handled apart from the table because it carries state, not bytes: mute and depth are read
    // from the receiver before tx_gc passes them to the outputs.
    if (ev[kGc].raised || (l->videoPending & 0x0080)) {
        l->videoPending &= uint16_t(~0x0080);
        const bool gc = v->packetMask & 0x0080;
        if (gc) {
            v->avMute = rd(rx_core(p), 0x00, 0x01, 0);
            v->colorDepth = rx_colour_depth(p);
        }
        each_tx(p, 0, [&](AvPort *tx) { tx_gc(tx, p, gc, "from Intpt.GcValid-->"); });
    }
    return 0;
}

// Needs a stable input with audio present and an audio record; otherwise it gives 0 and leaves the
// event bits latched.
int RxAudioEvents(AvPort *p) {
    RxLink *l = p->rxLink;
    PortAudio *a = p->audio;
    if (!l->stable || !l->audioPresent || !a)
        return 0;
    if (p->hwIndex != 0)
        return -3;
    const RxEventRegs e;
    struct Event {
        const char *name;
        bool raised;
        uint8_t clear[2][2];
    } ev[] = {
        {"AudChanMode", e.at(0x36, 0) || (!a->mute && e.at(0x36, 1) != a->layout), {{0x36, 2}, {}}},
        {"InternMute", bool(e.at(0x37, 0)), {{0x37, 2}, {}}},
        {"CsDataValid", (e.at(0x37, 4) || e.at(0x59, 4)) && l->locked && !a->mute, {{0x37, 6}, {0x59, 6}}},
        {"NChange", e.two(0x55, 4), {{0x55, 6}, {}}},
        {"CtsThresh", e.at(0x34, 4) || e.at(0x56, 0), {{0x34, 6}, {0x56, 2}}},
        {"AudFifoOv", e.two(0x56, 4), {{0x56, 6}, {}}},
        {"AudFifoUn", e.two(0x57, 0), {{0x57, 2}, {}}},
        {nullptr, e.two(0x57, 4), {{0x57, 6}, {}}},
        {"AudioPktErr", e.two(0x54, 4), {{0x54, 6}, {}}},
        {"AudModeChg", e.two(0x5A, 4), {{0x5A, 6}, {}}},
        {nullptr, e.two(0x58, 0), {{0x58, 2}, {}}},
        {"AudSampChg", e.two(0x58, 4), {{0x58, 6}, {}}},
        {"AudPrtyErr", e.two(0x5A, 0), {{0x5A, 2}, {}}},
        {"AudIfValid", e.at(0x30, 4) || e.at(0x50, 4), {{0x30, 6}, {0x50, 6}}},
        {"AcpValid", e.at(0x32, 4) || e.at(0x52, 4), {{0x32, 6}, {0x52, 6}}},
    };
    enum { kChanMode, kMute, kCs, kN, kCts, kFifoOv, kFifoUn, kUn2, kPktErr, kMode, kUn3, kSamp, kParity, kAif, kAcp };
    // A mode change has the format read here, ahead of the clearing and of the copy of streamType
    // to the sinks below.
    for (Event &e : ev) {
        if (!e.raised)
            continue;
        if (e.name)
            DrvPrintf("Port%d: Intpt->%s", p->index, e.name);
        if (&e == &ev[kMode])
            RxAudioFormat(p);
    }
    for (const Event &e : ev)
        if (e.raised)
            for (const auto &c : e.clear)
                if (c[0])
                    wr(0x03, c[0], uint8_t(1u << c[1]), c[1], 1);
    // A change of layout also calls for a new infoframe, N and channel status. They are raised
    // after the clearing loop, so latches that were not set are not written.
    if (ev[kChanMode].raised)
        ev[kAif].raised = ev[kCts].raised = ev[kCs].raised = true;
    if (ev[kMute].raised)
        RxAudioMute(p);
    if (ev[kCts].raised)
        RxAudioNRead(p);
    // Unlike each_tx this visits any sink that has an audio record, so ports between the input and
    // the outputs get the new values too.
    auto each_audio = [&](auto f) {
        AvPort *cur = nullptr, *next = nullptr;
        while (port_next_audio_sink(p, cur, &next) == 0) {
            if (next->audio)
                f(next);
            cur = next;
            next = nullptr;
        }
    };
    if (ev[kMode].raised)
        each_audio([&](AvPort *t) { t->audio->streamType = a->streamType; });
    // The N read may fail and keep the old value; the sinks then receive that old value.
    if (ev[kSamp].raised) {
        RxAudioNRead(p);
        each_audio([&](AvPort *t) { t->audio->acrN = a->acrN; });
    }
    if (ev[kAcp].raised || (l->audioPending & 0x0004))
        PacketForward(p, 2, 0x0004, 1);
    // The channel status goes before the audio infoframe, because both set the coding type and
    // channel count, and a non-zero value from the infoframe is meant to stand last.
    if (ev[kCs].raised || (l->audioPending & 0x0400))
        PacketForward(p, 10, 0x0400, 1);
    if (ev[kAif].raised || (l->audioPending & 0x0002))
        PacketForward(p, 1, 0x0002, 1);
    if (ev[kN].raised) {
        RxAudioNRead(p);
        each_audio([&](AvPort *t) {
            t->audio->acrN = a->acrN;
            if (t->type == kPortHdmiTx)
                TxAudioN(t);
        });
    }
    // Zeroed flags differ from the input's set ones, which makes TxAudioResync set the output up
    // again. This must follow the forwards above, as they set bits in the same flags.
    if (ev[kMode].raised || ev[kSamp].raised)
        each_audio([&](AvPort *t) { t->audio->flags = 0; });
    RxAudioPost(p, ev[kCs].raised, ev[kMode].raised,
                ev[kFifoUn].raised || ev[kFifoOv].raised || ev[kN].raised || ev[kChanMode].raised);
    return 0;
}

// The result is -3 for an input that is not routed (two-input build), -1 when no N is flagged or
// it reads zero; acrN keeps its old value then.
int RxAudioNRead(AvPort *p) {
    if (!kSingleInputChip && route_record()->input != p)
        return -3;
    if (!rd(0x03, 0x34, 0x20, 5))
        return -1;
    uint8_t n[3] = {};
    RegReadBytes(dev(rx_core(p)), 0x09, 3, n);
    // N has 20 bits, high part first: bytes 0x00, 0x18, 0x00 give 6144.
    const uint32_t value = uint32_t(n[0] & 0x0F) << 16 | uint32_t(n[1]) << 8 | n[2];
    if (value == 0)
        return -1;
    p->audio->acrN = value;
    return 0;
}

void RxAudioPost(AvPort *p, bool cs_valid, bool mode_changed, bool fifo_reset) {
    PortAudio *a = p->audio;
    if (cs_valid) {
        // The receiver takes the channel status it was told of.
        const uint8_t on = a->interfaceCode == 12 ? 0 : 1;
        // Interface code 12 turns both bits off and other codes turn both on; code 7 also sets bit
        // 4, and code 1 sets bit 7 of register 0x03.
        wr(rx_core(p, 2), 0x01, 0x0C, 2, uint8_t(on ? 3 : 0));
        wr(rx_core(p, 2), 0x01, 0x10, 4, a->interfaceCode == 7 ? 1 : 0);
        wr(rx_core(p, 2), 0x01, 0x02, 1, 0);
        if (a->interfaceCode == 1)
            wr(rx_core(p, 2), 0x03, 0x80, 7, 1);
    }
    if (mode_changed)
        pulse(rx_core(p, 2), 0x3F, 5);
    if (fifo_reset)
        wr(rx_core(p), 0x7A, 0x03, 0, 3);
}

// A deep colour mode needs its own capability bit and, at higher clocks, a second one, plus a
// third for 4:2:0. At 297 a 36-bit 4:2:0 input needs 0x04000000, 0x40 and 0x08. If one is missing
// the result is 24, not 30, as the second test wants a 30-bit input. Without a link the
// capabilities are 0, which also gives 24.
uint32_t TxColorDepth(AvPort *tx, const PortVideo *rx) {
    const uint32_t caps = tx->txLink ? tx->txLink->sinkCaps : 0;
    const bool y420 = rx->colorSpace == 3;
    if (rx->colorDepth == 36 && (caps & 0x04000000) &&
        (rx->pixelClock < 276 || ((caps & 0x40) && (!y420 || (caps & 0x08)))))
        return 36;
    if (rx->colorDepth == 30 && (caps & 0x08000000) &&
        (rx->pixelClock <= 275 || ((caps & 0x80) && (!y420 || (caps & 0x04)))))
        return 30;
    return 24;
}

// Codes 4, 5 and 6 stand for 24, 30 and 36 bits. Below a scaler or colour port the output starts
// from 4. The caller must have set the output's colorDepth beforehand.
void TxColorDepthWrite(AvPort *tx) {
    AvPort *up = tx->videoParent;
    uint8_t code;
    if (!up)
        code = 0;
    else if (up->type == kPortScaler || up->type == kPortColor)
        code = 4;
    else
        code = tx->video->colorDepth == 30 ? 5 : tx->video->colorDepth == 36 ? 6 : 4;
    if (kSingleInputChip) {
        // The shared core's depth follows the input while the input feeds
        // one output straight and the other on the core (the input-select
        // fields 2 and 0); a Tx without an input or generator above keeps
        // code 4.
        if (tx->hwIndex != 0)
            return;
        // Climbs past any ports in between to the input or generator that is the real source; for
        // a receiver with other select values the code found above stays.
        AvPort *u = up;
        while (u && u->type != kPortHdmiRx && u->type != kPortGenerator)
            u = u->videoParent;
        if (!u)
            code = 4;
        if (u && u->type == kPortHdmiRx && u->video) {
            const uint8_t f0 = rd(0x01, 0x09, 0x03, 0), f1 = rd(0x01, 0x09, 0x30, 4);
            if ((f0 == 2 && f1 == 0) || (f0 == 0 && f1 == 2))
                code = u->video->colorDepth == 30 ? 5 : u->video->colorDepth == 36 ? 6 : 4;
        }
    }
    if (!has_core(tx))
        return;
    // An output not in HDMI mode gets 4, 24 bits, whatever was worked out.
    wr(tx_video(tx), 0x53, 0x0F, 0, tx->txLink && tx->txLink->hdmiOut ? code : 4);
}

int TxAudioSetup(AvPort *tx) {
    PortAudio *a = tx->audio;
    // On refusal the audio infoframe bit 0x0002 and the bits 0x1800 are dropped from flags and
    // hardware. The flags then differ from an input that has them, so TxAudioResync tries again on
    // a later pass.
    if (!a || !tx->txLink || tx->txLink->hpdState != 1 || !tx->txLink->tmdsRunning) {
        if (a)
            a->flags = uint16_t(a->flags & ~0x1802);
        TxPacketEnable(tx, 0x1802, 0);
        return -2;
    }
    if (!has_core(tx))
        return 0;
    const uint32_t vp = tx_video(tx);
    wr(vp, 0x01, 0x40, 6, 1);
    wr(vp, 0x00, 0xE0, 5, uint8_t(a->streamType == 255 ? 0 : a->streamType));
    TxAudioConfig(tx);
    TxAudioRate(tx);
    TxAudioN(tx);
    // These packets are enabled last, once format, rate and N are written.
    TxPacketEnable(tx, 0x1800, 1);
    return 0;
}

void TxAudioConfig(AvPort *tx) {
    const PortAudio *a = tx->audio;
    const uint32_t vp = tx_video(tx);
    wr(vp, 0x00, 0x06, 1, uint8_t(a->audioSelect));
    wr(vp, 0x01, 0x80, 7, 0);
    auto defaults = [&] {
        wr(vp, 0xB0, 0x0C, 2, 3);
        wr(vp, 0xB3, 0xFF, 0, 2);
        wr(vp, 0xB4, 0xFF, 0, 8);
        RegWriteMulti(dev(vp), 0xDA, 0xFF, 0xFF, 0, 1, 4, 0);
    };
    switch (a->streamType) {
    case 2: {
        // The values follow channel count and layout: 8 channels in layout 1 give 8 / 4 = 2 and
        // mask 255, 2 channels in layout 0 give 2 / 2 = 1 and mask 3. The mask has one bit per
        // channel; counts other than 2, 4 and 6 take 255.
        const uint8_t n = a->channels, m = a->layout ? 4 : 2;
        wr(vp, 0xB3, 0x3F, 0, uint8_t(n / m));
        wr(vp, 0xB0, 0x0C, 2, a->layout ? 3 : 1);
        wr(vp, 0xB4, 0x3F, 0, n);
        const uint32_t mask = n == 2 ? 3 : n == 4 ? 15 : n == 6 ? 63 : 255;
        RegWriteMulti(dev(vp), 0xDA, 0xFF, 0xFF, 0, 1, 4, mask);
        wr(vp, 0x02, 0x3C, 2, 0);
        break;
    }
    case 3:
        wr(vp, 0x02, 0x03, 0, 0);
        // Bit 6 is taken low and then high, so it ends set with a rising edge even if it was set
        // before.
        wr(vp, 0x10, 0x40, 6, 0);
        wr(vp, 0x10, 0x40, 6, 1);
        wr(vp, 0x02, 0x3C, 2, 15);
        defaults();
        break;
    case 0:
        wr(vp, 0x02, 0x3C, 2, 15);
        defaults();
        break;
    default:
        wr(vp, 0x02, 0x3C, 2, 0);
        defaults();
        break;
    }
    wr(vp, 0x00, 0x18, 3, 0);
}

void TxAudioRate(AvPort *tx) {
    // An index without a code leaves the rate register as it was.
    const uint8_t code = rate_code(tx->audio->rateIndex);
    if (code != 0xFF)
        wr(tx_video(tx), 0x18, 0x0F, 0, code);
}

void TxAudioN(AvPort *tx) {
    if (!has_core(tx) || !tx->audio)
        return;
    const uint32_t vp = tx_video(tx), n = tx->audio->acrN;
    wr(vp, 0x05, 0xFF, 0, uint8_t(n));
    wr(vp, 0x06, 0xFF, 0, uint8_t(n >> 8));
    wr(vp, 0x07, 0x0F, 0, uint8_t((n >> 16) & 0x0F));
    // The register is stepped by one and put back, so the write is seen but its value ends
    // unchanged; the FIFO recovery below does the same. N 6144 goes out as 0x00, 0x18, 0x00, low
    // byte first.
    const uint8_t v = rd(tx_packets(tx), 0x64);
    wr(tx_packets(tx), 0x64, 0xFF, 0, uint8_t(v + 1));
    wr(tx_packets(tx), 0x64, 0xFF, 0, v);
}

// Writes back the fields channel_status_decode stored, so the record must be filled before. The
// rate comes from rateIndex, not from the raw status byte.
void TxChannelStatus(AvPort *tx) {
    const PortAudio *a = tx->audio;
    if (!a)
        return;
    const uint32_t vp = tx_video(tx);
    wr(vp, 0x02, 0x40, 6, 1);
    wr(vp, 0x15, 0x03, 0, a->cs0Mode);
    wr(vp, 0x15, 0x04, 2, a->cs0Emphasis);
    wr(vp, 0x15, 0x38, 3, a->cs0Copy);
    wr(vp, 0x18, 0x30, 4, a->csClockAccuracy);
    wr(vp, 0x16, 0xFF, 0, a->csCategory);
    wr(vp, 0x17, 0x0F, 0, a->csSource);
    wr(vp, 0x19, 0x0F, 0, a->csWordLength);
    wr(vp, 0x1A, 0x40, 6, a->layout);
    TxAudioRate(tx);
    wr(vp, 0x1A, 0x20, 5, 0);
}

void TxAudioFifoCheck(AvPort *tx) {
    PortAudio *a = tx->audio;
    AvPort *up = tx->audioParent;
    // Catches an output whose stream type fell behind its direct parent's, and copies rate and N
    // as well before the set-up that writes them.
    if (up && up->type == kPortHdmiRx && up->rxLink && up->rxLink->stable && up->audio &&
        up->audio->streamType != a->streamType) {
        a->streamType = up->audio->streamType;
        a->rateIndex = up->audio->rateIndex;
        a->acrN = up->audio->acrN;
        TxAudioSetup(tx);
    }
    if (kSingleInputChip && tx->hwIndex != 0)
        return;
    // Coding type 0 counts as compressed on the two-input build but not on the single-input one; 1
    // is PCM on both, and 255 from the channel status is compressed on both.
    const bool compressed = kSingleInputChip ? a->codingType > 1 : a->codingType != 1;
    // Compressed audio to a sink without this capability bit has bit 1 of 0x51 cleared, and the
    // FIFO is not looked at. txLink must not be null here.
    if (compressed && !(tx->txLink->sinkCaps & 0x10000000)) {
        if (rd(tx_video(tx), 0x51, 0x02, 1))
            wr(tx_video(tx), 0x51, 0x02, 1, 0);
        return;
    }
    if (kSingleInputChip && !(a->flags & 0x0800))
        return;
    const uint8_t flag_reg = kSingleInputChip || tx->index == 4 ? 0xE0 : 0xF0;
    // The recovery steps register 0x64 first and acknowledges the flag afterwards.
    if (rd(0x03, flag_reg, 0x02, 1)) {
        const uint8_t v = rd(tx_packets(tx), 0x64);
        wr(tx_packets(tx), 0x64, 0xFF, 0, uint8_t(v + 1));
        wr(tx_packets(tx), 0x64, 0xFF, 0, v);
        DrvPrintf("Port%d: Audio Recover From Fifo Full", tx->index);
        wr(0x03, flag_reg, 0x04, 2, 1);
    }
}

int TxAudioResync(AvPort *tx) {
    PortAudio *a = tx->audio;
    if (!a)
        return 0;
    // With the flags at zero, a later switch to HDMI shows up as a difference from the input and
    // starts the set-up.
    if (!tx->txLink->hdmiOut) {
        a->flags = 0;
        return 0;
    }
    AvPort *top = audio_root(tx);
    if (!top)
        return -3;
    if (top->type == kPortAudioIn || !top->audio)
        return 0;
    // Taken before the forwards, which change the output's flags, so the set-up below still runs.
    // Input flags 0x0402 against 0x0002 differ in 0x0400, and the channel status alone is
    // forwarded.
    const uint16_t diff = uint16_t(top->audio->flags ^ a->flags);
    // A packet the input gained or lost goes out again to the outputs below.
    if (top->rxLink)
        for (const auto &t : {std::pair<uint16_t, int>{0x0400, 10}, {0x0002, 1}, {0x0004, 2}})
            if (diff & t.first)
                PacketForward(top, t.second, t.first, 1);
    if (diff) {
        // The input's record replaces the output's whole, flags included, so the next pass finds
        // no difference unless the set-up drops some. Mute belongs to the output and is carried
        // over.
        const uint8_t mute = a->mute;
        *a = *top->audio;
        a->mute = mute;
        TxAudioSetup(tx);
    }
    TxAudioFifoCheck(tx);
    return 0;
}

// PacketForward serves the outputs below the input, not just this one, and brings their masks into
// line too. `avi_sent` keeps an AVI that the caller has already sent from going out twice.
int TxVideoResyncPackets(AvPort *tx, AvPort *rx, bool avi_sent) {
    PortVideo *v = tx->video;
    const uint16_t diff = uint16_t(rx->video->packetMask ^ v->packetMask);
    if ((diff & 0x0001) && !avi_sent)
        PacketForward(rx, 0, 0x0001, 0);
    for (int type : kVideoOrder) {
        const uint16_t bit = type_bit(type);
        if (diff & bit)
            PacketForward(rx, type, bit, 0);
    }
    if (diff & 0x0080) {
        const bool gc = rx->video->packetMask & 0x0080;
        // The depth is read again before tx_gc, which works out the output's depth from the
        // input's record.
        if (gc)
            rx->video->colorDepth = rx_colour_depth(rx);
        tx_gc(tx, rx, gc, nullptr);
    }
    return 0;
}
