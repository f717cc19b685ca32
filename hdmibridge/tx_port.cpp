// Transmit-port processing: the PlugTx machine, the chip's per-pass output
// routine (hot-plug, lock, pixel clock, bring-up, EDID reading), the output
// register operations and the fetch of a sink's EDID with its HDCP 2.2
// probe. On the single-input chip (HDMIBRIDGE_A) both outputs share Tx
// core 0 (hwIndex 0); an output fed straight from the receiver has no core
// (hwIndex 255), takes the input's clock and is passed over by the core's
// operations.
#include "bsp.h"
#include "chip_fields.h"
#include "edid_gen.h"
#include "gsv2k2.h"

#include <cstring>

namespace {

using namespace chip_fields;

// Pages by the output's index (link, EDID buffer, HDCP 2.2) and by its core
// (video, packets).
uint32_t link_page(const AvPort *p) { return p->index == 5 ? 0x70u : 0x60u; }
uint32_t edid_page(const AvPort *p) { return link_page(p) + 1; }
uint32_t h22_page(const AvPort *p) { return link_page(p) + 2; }
uint32_t video_page(const AvPort *p) { return p->hwIndex == 1 ? 0x50u : 0x40u; }
uint32_t packet_page(const AvPort *p) { return video_page(p) + 2; }
uint8_t port_bit(const AvPort *p) { return p->index == 5 ? 1 : 0; }

// The stored EDID of each output, filled by a fresh fetch.
uint8_t g_tx_copy[2][kEdidSize];

// The source of an output's video: the input, or on the single-input chip
// also the video generator.
AvPort *upstream_rx(AvPort *p) {
    for (AvPort *u = p->videoParent; u; u = u->videoParent)
        if (u->type == kPortHdmiRx || (kSingleInputChip && u->type == kPortGenerator))
            return u;
    return nullptr;
}

// The outputs on Tx core 0 whose lock count is 6 or more (single-input
// chip: the core both outputs share).
int core0_busy(const AvPort *p) {
    int n = 0;
    if (p->device)
        for (const AvPort *q = p->device->ports; q; q = q->next)
            if (q->type == kPortHdmiTx && q->hwIndex == 0 && q->txLink && q->txLink->lockCount >= 6)
                ++n;
    return n;
}

void mute(AvPort *p, uint8_t on) {
    if (!p->txLink->hdmiOut || !p->video)
        return;
    p->video->avMute = on;
    TxAvMute(p);
    p->video->videoMuted = on;
    TxVideoBlank(p);
}

void tx_reset(AvPort *p) {
    TxLink *l = p->txLink;
    std::memset(p->txHdcp, 0, sizeof *p->txHdcp);
    l->tmdsRunning = l->lockCount = l->edidRetry = 0;
    l->edidState = 0;
    l->hpdState = 0;
    l->antiDitherDone = 0;
    if (p->video)
        p->video->packetMask = 0;
    if (p->audio)
        p->audio->flags = 0;
    DrvEventHook(p, 11);
    CHIP_ROUTINE(ResetPort)(p);
    mute(p, 1);
}

void sink_lost(AvPort *p) {
    DrvEventHook(p, 5);
    tx_reset(p);
}

void unlock(AvPort *p) {
    if (p->video)
        p->video->packetMask = 0;
    if (p->audio)
        p->audio->flags = 0;
    p->txLink->lockCount = 0;
    TxOutputReset(p);
    wr(0x00, 0x02, uint8_t(0x10u << port_bit(p)), uint8_t(4 + port_bit(p)), 0);
}

void core_start(AvPort *p) {
    wr(0x00, 0x02, uint8_t(0x10u << port_bit(p)), uint8_t(4 + port_bit(p)), 0);
    AvPort *u = nullptr;
    if (port_video_root(p, &u) == 0 && u && u->type == kPortHdmiRx && u->rxLink && u->rxLink->locked)
        RxReadTiming(u);
}

// The EDID hand-over of EdidManage: the sink's EDID fetched, its header and
// physical address taken, a changed one announced.
void edid_hand_over(AvPort *p) {
    TxLink *l = p->txLink;
    uint8_t edid[kEdidSize];
    if (TxEdidFetch(p, edid, kEdidSize) != 0)
        return;
    if (edid[6] != 0xFF || edid[7] != 0x00) {
        DrvPrintf("Port %d: Edid Checksum Fail, Abort", p->index);
        l->hpdState = 2;
        return;
    }
    uint8_t spa[2];
    EdidFindSpa(edid, spa);
    l->spa = int16_t(spa[0] << 8 | spa[1]);
    l->hdmiOut = (spa[0] != 0xFF || spa[1] != 0xFF) && (spa[0] || spa[1]) ? 1 : 0;
    if (edid[127] != l->edidSum127 || edid[255] != l->edidSum255) {
        l->edidSum127 = edid[127];
        l->edidSum255 = edid[255];
        DrvEventHook(p, 15);
    }
    TxHdmiMode(p);
    TxLinkSetup(p);
}

// The EDID read of the output routine, segment by segment.
void edid_read_step(AvPort *p) {
    TxLink *l = p->txLink;
    const uint32_t lp = link_page(p);
    if (l->defaultEdid) {
        l->edidState = 5;
        return;
    }
    if (kSingleInputChip) {
        // No segments: the first block set is all this chip reads.
        if (rd(lp, 0xC5, 0x10, 4)) {
            if (l->edidState == 0) {
                l->edidState = 1;
                TxDdcAccess(p, 0, 0xA0, 0xFF, 0);
            }
            return;
        }
        if (l->hpdState == 1 && l->edidState == 0) {
            if (rd(lp, 0xC8, 0x0F, 0) != 1 && TxDdcCheck(p) == 1) {
                DrvPrintf("Port %d: DDC Fail, Abort", p->index);
                l->edidRetry = 0;
                TxHpdToggle(p);
            }
            if (rd(lp, 0xC9, 0x0F, 0) == 0) {
                DrvPrintf("Port %d: Edid Fail, Retry", p->index);
                wr(lp, 0x97, 0x80, 7, 1);
                TxHpdToggle(p);
                if (l->edidRetry != 255)
                    ++l->edidRetry;
                if (l->edidRetry == 201) {
                    l->edidRetry = 0;
                    l->edidState = 2;
                }
            }
        }
        return;
    }
    if (rd(lp, 0xC5, 0x10, 4)) {
        if (l->edidState == 5)
            return;
        if (l->edidState == 0)
            l->edidState = 1;
        const uint8_t seg = rd(lp, 0xC4);
        auto count_of = [](const uint8_t *b) { return b[0x84] == 0xE2 && b[0x85] == 0x78 ? b[0x86] : b[0x7E]; };
        const int ix = port_bit(p);
        if (seg == 0) {
            uint8_t buf[kEdidSize];
            RegReadBytes(dev(edid_page(p)), 0x00, kEdidSize, buf);
            const int n = count_of(buf);
            if (n < 2 || n > 127)
                return;
            std::memcpy(g_tx_copy[ix], buf, kEdidSize);
            DrvPrintf("Port%d: Read Segment 0", p->index);
            wr(lp, 0xC4, 0xFF, 0, 1);
        } else {
            if (seg >= count_of(g_tx_copy[ix]) / 2)
                return;
            DrvPrintf("Port%d: Read Segment %d", p->index, seg + 1);
            wr(lp, 0xC4, 0xFF, 0, uint8_t(seg + 1));
        }
        wr(lp, 0xC9, 0x10, 4, 0);
        wr(lp, 0xC9, 0x10, 4, 1);
        l->edidState = 0;
        return;
    }
    if (l->hpdState == 1 && l->edidState == 0) {
        if (TxDdcCheck(p) == 1) {
            DrvPrintf("Port %d: DDC Fail, Abort", p->index);
            l->edidRetry = 0;
            TxHpdToggle(p);
        }
        if (rd(lp, 0xC9, 0x0F, 0) == 0) {
            DrvPrintf("Port %d: Edid Fail, Retry", p->index);
            wr(lp, 0x97, 0x80, 7, 1);
            TxHpdToggle(p);
            if (l->edidRetry != 255)
                ++l->edidRetry;
            if (l->edidRetry == 201) {
                l->edidRetry = 0;
                l->edidState = 2;
            }
        }
    }
}

// The video re-sync from the Tx side: the lock count runs on to 51, and the
// packets the input gained, lost or changed are forwarded or withdrawn.
void video_resync(AvPort *p) {
    if (p->txLink->lockCount < 51)
        ++p->txLink->lockCount;
    AvPort *rx = nullptr;
    if (port_video_root(p, &rx) != 0 || !rx || !rx->video)
        return;
    PortVideo *v = p->video;
    if (kSingleInputChip && rx->type == kPortGenerator) {
        // The generator's AVI is built, not read: its colour space and VIC.
        if (!((rx->video->packetMask ^ v->packetMask) & 0x0001))
            return;
        uint8_t packet[kPacketBytes] = {0x82, 0x02, 0x0D};
        packet[4] = uint8_t(rx->video->colorSpace << 5);
        packet[7] = rx->video->vic;
        v->vic = rx->video->vic;
        v->colorSpace = rx->video->colorSpace;
        tx_avi_converter_adjust(p, 0, packet);
        TxAviUpdate(p, packet, 1);
        v->packetMask |= 0x0001;
        return;
    }
    if (rx->type != kPortHdmiRx || !has_core(rx))
        return;
    // A converter right above with fresh settings for this output's core
    // sends the AVI again at once.
    bool sent = false;
    AvPort *up = p->videoParent;
    uint8_t *fresh = !up ? nullptr
                     : up->type == kPortScaler && up->scaler ? &up->scaler->update
                     : up->type == kPortColor && up->color   ? &up->color->update
                                                             : nullptr;
    const uint8_t mine = p->hwIndex == 1 ? 0x02 : 0x01;
    if (fresh && (*fresh & mine)) {
        *fresh = uint8_t(*fresh & ~mine);
        PacketForward(rx, 0, 0x0001, 0);
        sent = true;
    }
    if (up == rx && (rx->video->packetMask & 0x0001) && rx->video->colorSpace != v->colorSpace) {
        v->colorSpace = rx->video->colorSpace;
        v->colorimetry = rx->video->colorimetry;
        v->packetMask &= uint16_t(~0x0001);
    }
    TxVideoResyncPackets(p, rx, sent);
    if (rx->rxLink && !rx->rxLink->hdmiMode) {
        // A DVI input: RGB, and what the converter above makes of it.
        v->colorSpace = 0;
        v->colorimetry = 128;
        if (up && up->type == kPortScaler && up->scaler) {
            up->scaler->inColorSpace = 0;
        } else if (up && up->type == kPortColor && up->color) {
            up->color->inColorSpace = 0;
            up->color->inColorimetry = 128;
            v->colorSpace = 3;
            v->colorimetry = 66;
        }
    }
    TxOutputModeRule(p);
}

void hdcp_check(AvPort *p) {
    if (p->txHdcp->encEnabled && p->txHdcp->ready14)
        TxHdcp14Restart(p);
}

} // namespace

void TxTmdsOutput(AvPort *p, int on) {
    const uint32_t lp = link_page(p);
    wr(lp, 0xD1, 0xF0, 4, on ? 0x0F : 0);
    wr(lp, 0xF2, 0xFF, 0, on && p->type == kPortHdmiTx ? 0xFF : 0x70);
    DrvPrintf("Port %d: Set TMDS to %d...", p->index, on ? 1 : 0);
}

void TxHpdToggle(AvPort *p) {
    const uint32_t lp = link_page(p);
    DrvPrintf("Port %d: Toggle Tx HPD...", p->index);
    wr(lp, 0x99, 0x01, 0, 1);
    wr(lp, 0xEF, 0x03, 0, 3);
    wr(lp, 0xF0, 0x80, 7, 0);
    wr(lp, 0xEF, 0x80, 7, 0);
    wr(lp, 0xEF, 0x80, 7, 1);
    wr(lp, 0xF0, 0x80, 7, 1);
    wr(lp, 0xEF, 0x03, 0, 0);
    wr(lp, 0xC9, 0x0F, 0, 0);
    wr(lp, 0x99, 0x01, 0, 0);
}

void TxAvMute(AvPort *p) {
    if ((p->index != 4 && p->index != 5) || !has_core(p) || !p->video)
        return;
    const uint32_t vp = video_page(p);
    // A shared core mutes only while no output on it runs.
    if (p->video->avMute == 1 && (!kSingleInputChip || core0_busy(p) == 0)) {
        wr(vp, 0x52, 0x80, 7, 0);
        wr(vp, 0x52, 0x40, 6, 1);
        DrvPrintf("Port %d: AVMUTE Enable...", p->index);
    } else {
        wr(vp, 0x52, 0x40, 6, 0);
        wr(vp, 0x52, 0x80, 7, 1);
        DrvPrintf("Port %d: AVMUTE Disable...", p->index);
    }
}

void TxVideoBlank(AvPort *p) {
    if (!has_core(p) || !p->video)
        return;
    const uint32_t c = p->video->colorimetry;
    const bool ycc = !(c == 0 || c == 64 || c == 128 || c == 255 || c == 19 || c == 83);
    if (ycc)
        wr(video_page(p), 0x20, 0x08, 3, 1);
    if (!kSingleInputChip || core0_busy(p) != 2)
        wr(video_page(p), 0x4E, 0x08, 3, p->video->videoMuted ? 1 : 0);
}

void TxHdmiMode(AvPort *p) {
    if (!has_core(p))
        return;
    wr(video_page(p), 0xA5, 0x80, 7, 1);
    uint8_t hdmi = p->txLink->hdmiOut ? 1 : 0;
    if (kSingleInputChip) {
        // The shared core sends DVI only when neither output on it has an
        // HDMI sink with its EDID.
        hdmi = 0;
        if (p->device)
            for (const AvPort *q = p->device->ports; q; q = q->next)
                if (q->type == kPortHdmiTx && q->hwIndex == 0 && q->txLink && q->txLink->edidState == 5 &&
                    q->txLink->hdmiOut)
                    hdmi = 1;
    }
    wr(video_page(p), 0xA5, 0x40, 6, hdmi);
}

void TxLinkSetup(AvPort *p) {
    const uint32_t lp = link_page(p);
    wr(lp, 0x01, 0x01, 0, 0);
    wr(lp, 0x02, 0x01, 0, uint8_t(p->txLink->sinkCaps & 1));
    wr(lp, 0x01, 0x02, 1, 1);
    wr(lp, 0x02, 0x02, 1, 0);
}

void TxPllReset(AvPort *p) {
    if (kSingleInputChip) {
        if (p->index != 4 || core0_busy(p) != 2)
            pulse(0x02, 0x86, 0);
        return;
    }
    pulse(0x02, p->index == 5 ? 0xB6 : 0x86, 0);
}

void TxCipherDisable(AvPort *p) {
    TxHdcp *h = p->txHdcp;
    if (h)
        h->encEnabled = h->authenticated = h->errorCount = 0;
    const uint32_t lp = link_page(p), hp = h22_page(p);
    wr(lp, 0xB0, 0x10, 4, 0);
    wr(lp, 0x97, 0x40, 6, 1);
    wr(lp, 0xB0, 0x80, 7, 0);
    DrvPrintf("Tx Port %d: Set Tx HDCP Cipher Disable", p->index - 4);
    wr(hp, 0x0B, 0x02, 1, 0);
    wr(hp, 0x28, 0x01, 0, 1);
    wr(hp, 0x00, 0x01, 0, 0);
    wr(hp, 0x28, 0x01, 0, 0);
}

void TxHdcpVersionSelect(AvPort *p, int version, int force) {
    const bool allow14 = version >= 3 && version <= 6, allow22 = version == 5 || version == 6;
    const uint8_t b = port_bit(p), m = uint8_t(1u << b);
    const uint32_t lp = link_page(p), hp = h22_page(p);
    if (force == 1 || rd(0x00, 0x94, m, b) != allow14 || rd(0x00, 0x95, m, b) != allow22) {
        wr(lp, 0xB0, 0x10, 4, 0);
        wr(hp, 0x0B, 0x02, 1, 0);
        if (kSingleInputChip)
            wr(hp, 0x28, 0x01, 0, 1);
        wr(0x00, 0x93, m, b, 0);
        wr(0x00, 0x95, m, b, allow22);
        wr(0x00, 0x94, m, b, allow14);
        wr(0x00, 0x93, m, b, 1);
        if (kSingleInputChip)
            wr(hp, 0x28, 0x01, 0, 0);
        TxHpdToggle(p);
    }
    wr(lp, 0xB0, 0x10, 4, version ? 1 : 0);
    wr(hp, 0x0B, 0x02, 1, version ? 1 : 0);
}

void TxOutputReset(AvPort *p) {
    TxCipherDisable(p);
    TxHdcpVersionSelect(p, p->txHdcp ? int(p->txHdcp->policy) : 0, 0);
    TxTmdsOutput(p, 0);
    TxLinkSetup(p);
    TxHdmiMode(p);
    if (has_core(p)) {
        const uint32_t vp = video_page(p), pp = packet_page(p);
        static const uint8_t rows[][2] = {{0x53, 0x04}, {0x23, 0x80}, {0x20, 0x00}, {0x21, 0x00},
                                          {0x00, 0x00}, {0x50, 0x00}, {0x51, 0x00}};
        for (const auto &r : rows)
            wr(vp, r[0], 0xFF, 0, r[1]);
        wr(vp, 0x2B, 0x80, 7, 0);
        wr(vp, 0x1A, 0xFF, 0, 0xB0);
        wr(pp, 0xFB, 0xFF, 0, 0);
        wr(pp, 0xFC, 0xFF, 0, 0);
    }
    const uint32_t lp = link_page(p), hp = h22_page(p);
    wr(hp, 0x0B, 0x40, 6, 1);
    wr(lp, 0x02, 0xFF, 0, 0);
    wr(lp, 0x03, 0xFF, 0, 0);
    wr(hp, 0x08, 0x01, 0, 1);
    wr(hp, 0x28, 0x01, 0, 1);
    RegWriteMulti(dev(hp), 0x06, 0xFF, 0xFF, 0, 1, 2, 330);
    wr(hp, 0x5D, 0x03, 0, 3);
    if (p->video) {
        p->video->colorSpace = 0;
        p->video->packetMask = 0;
        p->video->colorimetry = p->video->outColorimetry = 128;
    }
    if (p->audio) {
        p->audio->flags = 0;
        p->audio->acrN = 0;
    }
}

int TxDdcAccess(AvPort *p, int write, int address, int offset, int data) {
    const uint32_t lp = link_page(p);
    wr(lp, 0x1E, 0xFF, 0, uint8_t(write ? address & 0xFE : address | 1));
    wr(lp, 0x20, 0xFF, 0, uint8_t(offset));
    if (write)
        wr(lp, 0x21, 0xFF, 0, uint8_t(data));
    wr(lp, 0x22, 0x01, 0, 1);
    for (int i = 0; i < 24; ++i)
        if (rd(lp, 0x1C, 0x01, 0))
            return write ? 255 : rd(lp, 0x1D);
    return 255;
}

int TxDdcCheck(AvPort *p) {
    const uint32_t lp = link_page(p);
    wr(lp, 0xAA, 0x01, 0, 0);
    wr(lp, 0xAA, 0x01, 0, 1);
    uint32_t v = 0;
    RegReadMulti(dev(lp), 0xAB, 0x07, 0xFF, 0, 1, 2, &v);
    if (rd(lp, 0xC5, 0x08, 3)) {
        wr(lp, 0x97, 0x80, 7, 1);
        return 1;
    }
    return v == 240 ? 1 : 0;
}

void TxHdcp22Probe(AvPort *p) {
    TxHdcp *h = p->txHdcp;
    h->probed = 1;
    if (TxDdcAccess(p, 0, 0x74, 0x50, 0) == 4) {
        h->capable22 = 1;
        DrvPrintf("Port %d: Tx is HDCP 2.2 Capable", p->index);
    } else {
        h->capable22 = 0;
        DrvPrintf("Port %d: Tx is HDCP 2.2 Incapable", p->index);
    }
}

int TxEdidFetch(AvPort *p, uint8_t *buf, uint32_t len) {
    TxLink *l = p->txLink;
    const int ix = port_bit(p);
    const uint32_t lp = link_page(p);
    if (len > kEdidSize)
        len = kEdidSize;
    if (!kSingleInputChip && l->edidState == 5) {
        std::memcpy(buf, g_tx_copy[ix], len);
        DrvPrintf(ix ? "Port%d: ReRead Edid From TxBRam" : "Port%d: ReRead Edid From TxARam", p->index);
        return 0;
    }
    bool done = false;
    for (int i = 0; i < 3000 && !done; ++i) {
        done = rd(lp, 0xC5, 0x10, 4) != 0;
        if (!done && rd(lp, 0xC8, 0x0F, 0) == 1 && TxDdcCheck(p) == 1) {
            DrvPrintf("Port%d: ReRead Edid Failure", p->index);
            break;
        }
    }
    bool good = done;
    if (done) {
        RegReadBytes(dev(edid_page(p)), 0x00, kEdidSize, g_tx_copy[ix]);
        std::memcpy(buf, g_tx_copy[ix], len);
        // The single-input chip keeps no copy: every fetch reads the buffer.
        if (!kSingleInputChip)
            DrvPrintf("Port%d: Store Edid %d", p->index, 0);
        auto sums = [](const uint8_t *b) {
            uint8_t s = 0;
            for (int i = 0; i < 128; ++i)
                s = uint8_t(s + b[i]);
            return s == 0;
        };
        good = sums(g_tx_copy[ix]) && (g_tx_copy[ix][126] != 1 || sums(g_tx_copy[ix] + 128));
    }
    if (!good) {
        DrvPrintf("Port%d: Read Edid Failure", p->index);
        std::memset(buf, 0, len);
        wr(lp, 0xC9, 0x0F, 0, 0x0F);
        wr(lp, 0xC9, 0x10, 4, 0);
        wr(lp, 0xC9, 0x10, 4, 1);
        return -1;
    }
    TxHdcp22Probe(p);
    l->edidState = 5;
    return 0;
}

int CHIP_ROUTINE(TxRoutine)(AvPort *p) {
    TxLink *l = p->txLink;
    if (p->index != 4 && p->index != 5)
        return 0;
    const uint32_t lp = link_page(p);
    const uint8_t b = port_bit(p);
    const uint8_t was = l->hpdState;
    if (l->hpdState != 2 && l->hpdState != 3) {
        uint8_t s = rd(lp, 0xF1, 0x01, 0);
        const uint32_t change = b ? 0x95 : 0x91;
        if (rd(0x03, change, 0x10, 4)) {
            wr(0x03, change, 0x40, 6, 1);
            s = 0;
        } else if (s == 1 && l->hpdState == 0) {
            wr(0x00, 0x90, uint8_t(1u << b), b, 0);
            s = rd(lp, 0xF1, 0x04, 2);
            wr(0x00, 0x90, uint8_t(1u << b), b, 1);
        }
        if (kSingleInputChip) {
            // This chip's hot-plug output is left as it is.
        } else if (l->hpdState == 0 && s == 0) {
            wr(lp, 0xEF, 0x03, 0, 3);
            wr(lp, 0xEF, 0x80, 7, 0);
        } else if (l->hpdState == 1 && s == 1 && rd(lp, 0xEF, 0x03, 0) == 3) {
            wr(lp, 0xEF, 0x03, 0, 0);
        }
        l->hpdState = s;
    }
    AvPort *u = upstream_rx(p);
    bool locked = false, freq_stable = false;
    // Without a core (fed straight from the receiver) nothing is measured.
    const bool direct = kSingleInputChip && p->hwIndex == 255;
    // The counters of the output's core: both outputs share core 0's on the
    // single-input chip.
    const bool second = !kSingleInputChip && b;
    if (u && u->rxLink && (l->hpdState == 1 || was == 2 || was == 3)) {
        if (direct) {
            locked = u->rxLink->stable;
        } else {
            const bool bit =
                l->lockCount < 6 ? rd(0x02, second ? 0xBC : 0x8C, 0x80, 7) : rd(0x02, second ? 0xCB : 0x9B, 0x08, 3);
            if (!bit && l->lockCount < 6 && u->rxLink->pllLock)
                CHIP_ROUTINE(ClockCheck)(p);
            else if (!bit && l->lockCount >= 6)
                TxPllReset(p);
            locked = bit && u->rxLink->stable;
        }
    }
    if (locked && direct) {
        freq_stable = l->lockCount < 6 || u->video->tmdsClock == p->video->pixelClock;
        p->video->pixelClock = u->video->tmdsClock;
    } else if (locked) {
        const uint32_t base = second ? 0xBC : 0x8C;
        uint32_t count = 0, mul = 0;
        for (int i = 0; i < 2; ++i) {
            RegReadMulti(dev(0x02), base + 4, 0x03, 0xFF, 0, 1, 3, &count);
            const uint32_t whole = count >> 8;
            if (whole >= 1 && whole <= 254)
                break;
            wr(0x02, 0x01, 0xFF, 0, rd(0x02, 0x01) == 0 ? 15 : 0);
        }
        const uint32_t div = rd(0x02, base, 0x1F, 0);
        RegReadMulti(dev(0x02), base + 1, 0x07, 0xFF, 0, 1, 2, &mul);
        const uint32_t e = kSingleInputChip ? rd(0x02, 0xEC, b ? 0x07 : 0x70, b ? 0 : 4) : rd(0x02, base + 3, 0x07, 0);
        const uint32_t f = div ? ((count >> 8) / div * mul) / (5u << e) : 0;
        freq_stable = l->lockCount < 6 || f == p->video->pixelClock;
        p->video->pixelClock = uint16_t(f);
    }
    if (locked) {
        // The mode bit: the chip's on the two-input chip, the clock's here.
        const uint8_t m = kSingleInputChip ? (p->video->pixelClock > 340 ? 1 : 0) : rd(0x02, 0x02, uint8_t(1u << b), b);
        if (rd(lp, 0xF1, 0x20, 5) != m) {
            wr(lp, 0xF1, 0x10, 4, 1);
            wr(lp, 0xF1, 0x20, 5, m);
        }
        if (rd(lp, 0xF1, 0x80, 7) != m) {
            wr(lp, 0xF1, 0x80, 7, m);
            wr(lp, 0xF1, 0x40, 6, 1);
        }
        if (!rd(lp, 0x03, 0x01, 0))
            wr(lp, 0x03, 0x01, 0, 1);
        // The bring-up steps, one a pass while locked.
        if (l->lockCount < 5)
            ++l->lockCount;
        if (l->lockCount == 1) {
            if (!kSingleInputChip || (has_core(p) && core0_busy(p) == 0)) {
                wr(video_page(p), 0xA6, 0x20, 5, 1), wr(video_page(p), 0xA6, 0x20, 5, 0);
                pulse(video_page(p), 0x4F, 0);
            }
            wr(lp, 0xF4, 0x10, 4, 0), wr(lp, 0xF4, 0x10, 4, 1);
            TxHdmiMode(p);
        } else if (l->lockCount == 5) {
            DrvPrintf("Port %d: Tx Pixel Frequency = %d", p->index, p->video->pixelClock);
            l->lockCount = 6;
            wr(lp, 0xD4, 0xFF, 0, p->video->pixelClock < 341 ? 0x50 : 0x54);
            pulse(h22_page(p), 0x28, 0);
            wr(lp, 0x02, 0x01, 0, 0);
            if (l->sinkCaps & 1) {
                TxTmdsOutput(p, 0);
                TxDdcAccess(p, 1, 0xA8, 0x02, 1);
                TxDdcAccess(p, 1, 0xA8, 0x20, m ? 3 : 0);
                TxTmdsOutput(p, 1);
            } else if (!rd(lp, 0xF2, 0x80, 7)) {
                TxTmdsOutput(p, 1);
            }
            TxPllReset(p);
        }
    } else if (l->tmdsRunning) {
        TxTmdsOutput(p, 0);
        DrvPrintf("Port %d: PllUnlock", p->index);
    }
    const bool running = locked && freq_stable;
    if (!l->tmdsRunning && running)
        wr(lp, 0xF4, 0x10, 4, 0), wr(lp, 0xF4, 0x10, 4, 1);
    l->tmdsRunning = running ? 1 : 0;
    if (!l->tmdsRunning) {
        p->video->packetMask = 0;
        if (p->audio)
            p->audio->flags = 0;
    } else {
        PortVideo *v = p->video;
        const uint8_t r = v->repetition ? 1 : 0;
        const uint32_t shifted = uint32_t(v->pixelClock) >> r;
        v->repetition = shifted >= 1 && shifted <= 14 ? 1 : 0;
        // A DVI source sends no AVI: an HDMI output gets a blank one.
        if (l->lockCount == 1 && u && u->type == kPortHdmiRx && u->rxLink->stable && !u->rxLink->hdmiMode &&
            l->hdmiOut == 1 && !(v->packetMask & 0x0001) && (!kSingleInputChip || p->hwIndex == 0)) {
            uint8_t blank[kPacketBytes] = {0x82, 0x02, 0x0D};
            TxAviUpdate(p, blank, 1);
        }
        if (l->lockCount > 4 && has_core(p) && (!kSingleInputChip || core0_busy(p) != 2)) {
            write_if_differs(video_page(p), 0x4E, 0x08, 3, v->videoMuted ? 1 : 0);
            // The output's audio sounds only while it has something to send:
            // the audio-only port's, HBR or DST, or a channel status.
            const PortAudio *a = p->audio;
            const AvPort *ap = p->audioParent;
            const bool sounds = a && a->mute == 0 &&
                                ((ap && ap->type == kPortAudioIn) || a->streamType == 2 || a->streamType == 4 ||
                                 (a->flags & 0x0400));
            write_if_differs(video_page(p), 0x1A, 0x20, 5, sounds ? 0 : 1);
        }
    }
    // An output joining the shared core while the other one runs on it: the
    // core already sends the input's packets.
    if (kSingleInputChip && p->hwIndex == 0 && l->lockCount == 0 && core0_busy(p) == 1 && u &&
        u->type == kPortHdmiRx && u->video && u->audio) {
        p->video->packetMask = u->video->packetMask;
        if (p->audio)
            p->audio->flags = u->audio->flags;
    }
    edid_read_step(p);
    return 0;
}

void PlugTxStep(AvPort *p) {
    TxLink *l = p->txLink;
    uint8_t &s = *p->plugTxState;
    const bool enc = p->txHdcp && p->txHdcp->encEnabled;
    switch (s) {
    case PlugTxDefault:
        s = PlugTxReset;
        tx_reset(p);
        break;
    case PlugTxReset:
        if (l->hpdState == 1) {
            s = PlugTxHpdAntiDither;
            l->antiDitherDone = 1;
        } else {
            l->hpdState = 0;
        }
        break;
    case PlugTxHpdAntiDither:
        if (l->antiDitherDone) {
            s = PlugTxEnableTxCore;
            core_start(p);
        } else if (l->hpdState != 1) {
            s = PlugTxReset;
            tx_reset(p);
        }
        break;
    case PlugTxEnableTxCore:
        s = PlugTxEdid;
        break;
    case PlugTxEdid:
        if (l->hpdState != 1) {
            s = PlugTxReset;
            tx_reset(p);
        } else if (l->edidState == 2) {
            s = PlugTxEdidError;
            DrvEventHook(p, 14);
        } else if (l->edidState != 0) {
            s = PlugTxEdidManage;
        }
        break;
    case PlugTxEdidError:
        if (l->hpdState != 1) {
            s = PlugTxReset;
            tx_reset(p);
        }
        break;
    case PlugTxEdidManage:
        if (l->hpdState == 1 && l->tmdsRunning && l->edidState == 5) {
            s = PlugTxTransmitVideo;
        } else if (l->hpdState == 1) {
            if (l->edidState != 5)
                edid_hand_over(p);
        } else {
            s = PlugTxReset;
            sink_lost(p);
        }
        break;
    case PlugTxTransmitVideo:
    case PlugTxHdcp:
    case PlugTxStable:
        if (l->hpdState == 1) {
            const bool done = s == PlugTxHdcp && (p->txHdcp->authenticated || p->txHdcp->running22);
            if (s == PlugTxTransmitVideo && l->lockCount > 4) {
                s = enc ? PlugTxHdcp : PlugTxStable;
                if (!enc)
                    mute(p, 0);
            } else if (done) {
                s = PlugTxStable;
                mute(p, 0);
            } else if (!l->tmdsRunning) {
                s = PlugTxVideoUnlocked;
                unlock(p);
            } else if (s == PlugTxTransmitVideo) {
                video_resync(p);
                TxAudioResync(p);
            } else if (s == PlugTxHdcp) {
                hdcp_check(p);
            } else {
                video_resync(p);
                TxAudioResync(p);
                hdcp_check(p);
            }
        } else if (l->hpdState == 2) {
            s = PlugTxVideoUnlocked;
            l->hpdState = 1;
            unlock(p);
        } else {
            s = PlugTxReset;
            sink_lost(p);
        }
        break;
    default: // VideoUnlocked, and a port never stepped
        if (l->tmdsRunning) {
            s = PlugTxTransmitVideo;
            core_start(p);
        } else if (l->hpdState == 2) {
            s = PlugTxVideoUnlocked;
            l->hpdState = 1;
            unlock(p);
        } else if (l->hpdState != 1) {
            s = PlugTxReset;
            sink_lost(p);
        }
        break;
    }
}

void TxHdcp14Restart(AvPort *p) {
    wr(link_page(p), 0x97, 0x40, 6, 1);
    p->txHdcp->ready14 = 0;
    wr(link_page(p), 0xB0, 0x10, 4, 1);
}

void TxHdcpClearError(AvPort *p) {
    TxHdcp *h = p->txHdcp;
    if (h->capable22) {
        const uint32_t hp = h22_page(p);
        wr(hp, 0x28, 0x01, 0, 1);
        pulse(hp, 0x0B, 7);
        RegWriteMulti(dev(hp), 0x06, 0xFF, 0xFF, 0, 1, 2, 330);
        wr(hp, 0x28, 0x01, 0, 0);
    }
    wr(link_page(p), 0x97, 0x80, 7, 1);
    DrvPrintf("Port%d: Clear Tx Hdcp Error%d", p->index, h->errorCount);
}

void TxHdcpStatus(AvPort *p) {
    TxHdcp *h = p->txHdcp;
    TxLink *l = p->txLink;
    if (!h || (!h->probed && !h->capable22))
        return;
    const uint32_t lp = link_page(p), hp = h22_page(p);
    const uint8_t c14 = rd(lp, 0xB0, 0x80, 7), c22 = rd(hp, 0x00, 0x01, 0);
    h->encEnabled = c14 || c22;
    const uint8_t state = rd(lp, 0xC8, 0x0F, 0), err14 = rd(lp, 0xC5, 0x80, 7);
    h->ready14 = rd(lp, 0xC7, 0x80, 7);
    if (state == 4 && !h->authenticated)
        DrvPrintf("Port Tx %d: Tx is Running HDCP 1.4", p->index - 4);
    const uint8_t e0 = rd(hp, 0x0D), e1 = rd(hp, 0x0E), status = rd(hp, 0x14);
    bool ddc = false;
    if (status == 0 && rd(hp, 0x13) == 32) {
        DrvPrintf("Port%d: Unexpected DDC Error", p->index);
        ddc = true;
    }
    bool err22;
    if (state == 6 && c22 && status == 2) {
        err22 = true;
        h->capable22 = 1;
        h->authenticated = 0;
        if (h->running22) {
            h->running22 = 0;
            DrvPrintf("Port Tx %d: Tx is Stopping HDCP 2.2", p->index - 4);
        }
    } else {
        err22 = e0 || e1 || ddc;
        if (status == 0x80) {
            if (!h->running22)
                DrvPrintf("Port Tx %d: Tx is Running HDCP 2.2", p->index - 4);
            h->running22 = 1;
        } else if (h->running22) {
            h->running22 = (status >> 7) & 1;
            DrvPrintf(h->running22 ? "Port Tx %d: Tx is Running HDCP 2.2" : "Port Tx %d: Tx is Stopping HDCP 2.2",
                      p->index - 4);
        }
        if (state == 6)
            h->capable22 = 1;
        h->authenticated = (state == 6 && status == 0x80) || state == 4;
    }
    bool policy14 = false; // the 1.4 error the policy step sees
    if (err22 || err14) {
        ++h->errorCount;
        TxHdcpClearError(p);
        if ((l->hpdState != 1 && h->encEnabled) || !l->tmdsRunning)
            TxCipherDisable(p);
    } else if (p->video && p->video->videoMuted) {
        if (state == 6 && !(status & 0x81))
            err22 = true;
        policy14 = state == 3 || state == 5;
    }
    // The policy's status step (set by event 11: 2 here, 0 on the
    // single-input chip).
    auto mutes_follow = [&](bool error) {
        if (p->video && p->video->videoMuted != error) {
            p->video->videoMuted = error;
            TxVideoBlank(p);
        }
        if (p->audio)
            p->audio->mute = error;
    };
    auto give_up_after_four = [&] {
        if (h->errorCount > 4) {
            if (h->encEnabled)
                TxCipherDisable(p);
            h->errorCount = 5;
        }
    };
    switch (h->policy) {
    case 0:
        if (h->encEnabled)
            TxCipherDisable(p);
        break;
    case 1:
    case 3:
        mutes_follow(h->policy == 1 ? err22 || policy14 : policy14);
        if (!h->probed)
            TxTmdsOutput(p, 0);
        break;
    case 2:
        if (h->errorCount == 2 && err22) {
            TxHdcpVersionSelect(p, 4, 1);
            DrvPrintf("Port Tx %d: Tx HDCP 2.2 DownGrade to 1.4", p->index - 4);
        } else {
            give_up_after_four();
        }
        break;
    case 4:
    case 6:
        give_up_after_four();
        break;
    case 5:
        mutes_follow(err22);
        if (!h->capable22)
            TxTmdsOutput(p, 0);
        break;
    default:
        break;
    }
}

void TxCipherControl(AvPort *p) {
    TxHdcp *h = p->txHdcp;
    const uint32_t lp = link_page(p), hp = h22_page(p);
    if (!rd(lp, 0xF2, 0x80, 7))
        return;
    bool on14 = false, on22 = false;
    auto by_policy = [&] {
        if (!h->probed && !h->capable22) {
            if (p->video)
                p->video->videoMuted = 1;
            if (p->audio)
                p->audio->mute = 1;
            return;
        }
        const bool within = h->errorCount <= 4;
        switch (h->policy) {
        case 1: on14 = on22 = true; break;
        case 2: on14 = on22 = within; break;
        case 3: on14 = true; break;
        case 4: on14 = within; break;
        case 5: on22 = true; break;
        case 6: on22 = within; break;
        default: break;
        }
    };
    const uint32_t policy = h->policy;
    if (p->txLink->hdmiOut) {
        by_policy();
    } else if (h->probed && (policy == 1 || policy == 2) && h->dviPass == 1) {
        if (h->capable22) {
            wr(lp, 0x99, 0x01, 0, 1);
            TxHdcpVersionSelect(p, policy == 2 ? 4 : 3, 0);
            wr(lp, 0x99, 0x01, 0, 0);
            by_policy();
        } else {
            on14 = on22 = policy == 1 || h->errorCount < 5;
        }
    } else if (h->probed && (policy == 3 || policy == 4)) {
        on14 = policy == 3 || h->errorCount < 5;
    } else {
        // A DVI sink behind an encrypted input is blanked unless it may pass.
        const uint8_t muted = uint8_t(1 - (h->dviPass ? 1 : 0));
        if (p->video && p->video->videoMuted != muted) {
            p->video->videoMuted = muted;
            TxVideoBlank(p);
        }
        return;
    }
    if (rd(lp, 0xB0, 0x80, 7) != on14) {
        wr(lp, 0x97, 0x80, 7, 1);
        wr(lp, 0xB0, 0x80, 7, on14);
        wr(lp, 0xB0, 0x10, 4, on14);
        if (on14)
            DrvPrintf("Tx Port %d: Set Tx HDCP 1.4 Cipher Enable", p->index - 4);
    }
    if (rd(hp, 0x00, 0x01, 0) != on22) {
        pulse(hp, 0x0B, 7);
        wr(hp, 0x00, 0x01, 0, on22);
        wr(hp, 0x0B, 0x02, 1, on22);
        if (on22)
            DrvPrintf("Tx Port %d: Set Tx HDCP 2.2 Cipher Enable", p->index - 4);
    }
}

void TxPacketEnable(AvPort *p, uint16_t bits, int mode) {
    if (!has_core(p))
        return;
    // Packet bit, enable register and bit (page 0x40), hold-mask bit.
    static const struct {
        uint16_t bit;
        uint8_t reg, shift;
        uint16_t hold;
    } rows[] = {{0x0001, 0x50, 1, 0x0002}, {0x0002, 0x50, 3, 0x0008}, {0x0004, 0x51, 3, 0x0020},
                {0x0008, 0x50, 2, 0x0004}, {0x0010, 0x51, 4, 0x0040}, {0x0020, 0x51, 4, 0x0080},
                {0x0040, 0x51, 5, 0x0100}, {0x0080, 0x51, 2, 0x0200}, {0x0100, 0x50, 4, 0x0010},
                {0x0200, 0x50, 0, 0x0001}, {0x0800, 0x51, 1, 0},      {0x1000, 0x51, 0, 0},
                {0x2000, 0x51, 6, 0x0400}, {0x4000, 0x51, 7, 0x0800}};
    const uint32_t pp = packet_page(p);
    uint32_t hold = 0;
    RegReadMulti(dev(pp), 0xFB, 0x7F, 0xFF, 0, 1, 2, &hold);
    for (const auto &r : rows) {
        if (!(bits & r.bit))
            continue;
        if (mode == 2) {
            hold |= r.hold;
        } else {
            hold &= ~uint32_t(r.hold);
            wr(video_page(p), r.reg, uint8_t(1u << r.shift), r.shift, mode == 1 ? 1 : 0);
        }
    }
    RegWriteMulti(dev(pp), 0xFB, 0x7F, 0xFF, 0, 1, 2, hold);
}
