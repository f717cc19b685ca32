// Receive-port processing: the PlugRx and Rx machines, the hot-plug and
// power of the receivers, the receiver reset, the timing read handed to the
// outputs, and the AVI infoframe read of the receiving state. The chip's
// part of each step is gsv2k2.cpp's. The single-input build (HDMIBRIDGE_A)
// keeps a two-bit hot-plug mask, waits 30 passes before raising its
// hot-plug and reads no timing words.
#include "bsp.h"
#include "chip_fields.h"
#include "edid_gen.h"
#include "gsv2k2.h"

#include <cstring>
#include <initializer_list>

namespace {

using namespace chip_fields;

bool edid_ready(const RxLink *l) { return l->edidState == 5; }

// The passes the hot-plug waits for after +5 V, and the -r flag the Rx
// reset hands the input's HDCP (the two-input build always uses 1).
constexpr uint8_t kHpdDelay = kSingleInputChip ? 30 : 15;
uint32_t g_rx_hdcp_mode = 1;
bool powered(const RxLink *l) { return l->powerState == 1; }

void rx_reset(AvPort *p) {
    RxLink *l = p->rxLink;
    l->disabled = 1;
    l->stable = l->locked = l->encrypted = 0;
    l->edidState = 0;
    l->powerState = 0;
    l->lockDelay = 0;
    l->deRegenLock = l->pllLock = l->vLock = l->eqDone = 0;
    l->audioPresent = l->hdmiMode = 0;
    CHIP_ROUTINE(ResetPort)(p);
}

void power_down(AvPort *p) {
    RxPowerDown(p);
    // A receiver powered down again may raise its hot-plug at the next
    // control on the single-input chip.
    p->rxLink->lockDelay = kSingleInputChip && p->rxLink->powerState == 0 ? kHpdDelay : 0;
    p->rxLink->powerState = 0;
    // The source authenticates anew behind the next hot-plug: the failed
    // passes before it must not count toward cycling that new link.
    if (p->rxHdcp)
        p->rxHdcp->failCount = 0;
}

void clear_downstream(AvPort *p) {
    AvPort *cur = nullptr, *next = nullptr;
    while (port_walk_video_tree(p, cur, &next) == 0) {
        if (next->type == kPortHdmiTx || next->type == 6) {
            if (next->video)
                next->video->packetMask = 0;
            if (next->audio)
                next->audio->flags = 0;
        }
        cur = next;
        next = nullptr;
    }
}

// A reason to raise the hot-plug: an output below with its sink's EDID, or
// the audio output.
bool downstream_ready(AvPort *p) {
    AvPort *cur = nullptr, *next = nullptr;
    while (port_walk_video_tree(p, cur, &next) == 0) {
        if ((next->type == kPortHdmiTx || next->type == 6) && next->txLink && next->txLink->edidState == 5)
            return true;
        cur = next;
        next = nullptr;
    }
    for (AvPort *a = p->audioChild; a; a = a->audioNext)
        if (a->type == kPortAudioOut)
            return true;
    return false;
}

void hpd_control(AvPort *p) {
    RxLink *l = p->rxLink;
    if (l->powerState == 5) {
        power_down(p);
        if (!kSingleInputChip)
            return;
    }
    if (l->edidState == 4 || l->edidState == 5) {
        if (l->powerState == 0 && l->lockDelay > kHpdDelay - 1 && downstream_ready(p)) {
            RxPowerUp(p);
            l->powerState = 1;
            l->lockDelay = 0;
            l->edidState = 5;
        }
        return;
    }
    if (l->powerState == 1 || l->powerState == 2)
        power_down(p);
    else if (l->powerState == 3) {
        RxPowerUp(p);
        l->lockDelay = 0;
        l->powerState = 1;
    }
}

void rx_reset_entry(AvPort *p) {
    if (kSingleInputChip) {
        p->hwIndex = 0;
        wr(0x00, 0x01, 0x70, 4, 0);
    }
    if (p->index < 4)
        RxHpdDisable(p);
    std::memset(p->video, 0, sizeof *p->video);
    if (p->audio)
        std::memset(p->audio, 0, sizeof *p->audio);
    RxHdcpReset(p);
    DrvEventHook(p, 10);
}

} // namespace

#ifdef HDMIBRIDGE_A
void RxHpdDisable(AvPort *p) {
    const uint8_t old = rd(0x00, 0xBB, 0x03, 0);
    const uint8_t bit = uint8_t(1u << (p->index & 1));
    wr(0x26, 0x74, bit, p->index & 1, 0);
    if (p->hwIndex == 0) {
        wr(0x20, 0xD7, 0x01, 0, 0);
        wr(0x20, 0xDE, 0x80, 7, 0);
        pulse(0x20, 0xBE, 4);
        if (!p->rxHdcp || p->rxHdcp->mode == 0)
            wr(0x00, 0xBE, 0x01, 0, 0);
    }
    const uint8_t mask = uint8_t(old & ~bit);
    wr(0x05, 0x70, 0x02, 1, 0);
    if (mask != old) {
        wr(0x00, 0xB2, 0x03, 0, mask);
        wr(0x00, 0xBB, 0x03, 0, mask);
        wr(0x00, 0xB5, 0x03, 0, 0);
        wr(0x00, 0xB6, 0x03, 0, 0);
        DrvPrintf("Port %d: Disable Rx Hpa %d...", p->index, mask);
    }
}

void RxHpdEnable(AvPort *p) {
    const uint8_t old = rd(0x00, 0xBB, 0x03, 0);
    const uint8_t bit = uint8_t(1u << (p->index & 1));
    wr(0x26, 0x74, bit, p->index & 1, 1);
    if (p->hwIndex == 0) {
        wr(0x20, 0xD7, 0x01, 0, 1);
        wr(0x20, 0xDE, 0x80, 7, 1);
        if (p->rxHdcp && p->rxHdcp->mode != 0)
            wr(0x00, 0xBE, 0x01, 0, 1);
    }
    const uint8_t mask = uint8_t(old | bit);
    wr(0x05, 0x70, 0x02, 1, 1);
    if (mask != old) {
        wr(0x00, 0xBB, 0x03, 0, mask);
        wr(0x00, 0xB2, 0x03, 0, mask);
        wr(0x00, 0xB5, 0x03, 0, 3);
        wr(0x00, 0xB6, 0x03, 0, 3);
        DrvPrintf("Port %d: Enable Rx Hpa %d...", p->index, mask);
    }
}
#else
void RxHpdDisable(AvPort *p) {
    const uint8_t old = rd(0x00, 0xB5, 0x0F, 0);
    const uint8_t bit = uint8_t(1u << (p->index & 1));
    wr(0x26, 0x74, bit, p->index & 1, 0);
    if (p->hwIndex == 0) {
        if (p->rxLink->fiveVolt) {
            wr(0x20, 0xBE, 0x10, 4, 1);
            wr(0x20, 0xBE, 0x10, 4, 0);
        } else {
            wr(0x21, 0x1C, 0x01, 0, 1);
            wr(0x21, 0x1C, 0x01, 0, 0);
        }
        if (!p->rxHdcp || p->rxHdcp->mode == 0)
            wr(0x00, 0xBE, 0x01, 0, 0);
    }
    const uint8_t mask = uint8_t(old & ~bit);
    wr(0x05, p->index & 1 ? 0x73 : 0x70, 0x02, 1, 0);
    if (mask != old) {
        for (uint32_t r : {0xB2u, 0xBBu, 0xB5u, 0xB6u})
            wr(0x00, r, 0x0F, 0, mask);
        DrvPrintf("Port %d: Disable Rx Hpa %x...", p->index, mask);
    }
}

void RxHpdEnable(AvPort *p) {
    const uint8_t old = rd(0x00, 0xB5, 0x0F, 0);
    const uint8_t bit = uint8_t(1u << (p->index & 1));
    wr(0x26, 0x74, bit, p->index & 1, 1);
    if (p->hwIndex == 0 && p->rxHdcp && p->rxHdcp->mode != 0)
        wr(0x00, 0xBE, 0x01, 0, 1);
    const uint8_t mask = uint8_t(old | bit);
    wr(0x05, p->index & 1 ? 0x73 : 0x70, 0x02, 1, 1);
    if (mask != old) {
        wr(0x00, 0xBB, 0x0F, 0, mask);
        wr(0x00, 0xB2, 0x0F, 0, mask);
        wr(0x00, 0xB5, 0x0F, 0, 3);
        wr(0x00, 0xB6, 0x0F, 0, 3);
        DrvPrintf("Port %d: Enable Rx Hpa %x...", p->index, mask);
    }
}
#endif

void RxPowerUp(AvPort *p) {
    RxHpdEnable(p);
    DrvPrintf("---------------Rx %d Power Up------------", p->index + 1);
}

void RxPowerDown(AvPort *p) {
    RxHpdDisable(p);
    DrvPrintf("--------------Rx %d Power Down-----------", p->index + 1);
}

void RxReadTiming(AvPort *p) {
    if (!has_core(p))
        return;
    PortVideo *v = p->video;
    const uint8_t s = rd(rx_core(p), 0x0C);
    v->hsyncPol = (s >> 7) & 1;
    v->vsyncPol = (s >> 6) & 1;
    v->interlaced = (s >> 5) & 1;
#ifndef HDMIBRIDGE_A
    auto word = [&](uint32_t reg, uint16_t mask) {
        uint8_t b[2] = {};
        RegReadBytes(dev(rx_core(p)), reg, 2, b);
        return uint16_t((b[0] << 8 | b[1]) & mask);
    };
    v->hActive = word(0x0C, 0x1FFF);
    v->vActive = uint16_t(word(0x0E, 0x1FFF) << (v->interlaced ? 1 : 0));
    v->hTotal = word(0x26, 0x3FFF);
    v->vTotal = uint16_t(word(0x2E, 0x3FFF) / 2);
    v->hWord2 = word(0x2A, 0x1FFF);
    v->hWord3 = word(0x2C, 0x1FFF);
    v->vWord2 = uint16_t(word(0x36, 0x3FFF) / 2);
    v->vWord3 = uint16_t((word(0x3A, 0x3FFF) + 1) / 2);
#endif
    v->vsif3d = rd(rx_core(p, 2), 0x81, 0x01, 0);
#ifndef HDMIBRIDGE_A
    const uint64_t area = uint64_t(v->hTotal) * v->vTotal;
    v->frameRate = uint16_t(area ? uint64_t(v->pixelClock) * 1000000u / area + 1 : 0);
#endif
    static const uint32_t depths[] = {24, 30, 36, 24};
    v->colorDepth = depths[rd(rx_core(p), 0x03, 0x30, 4)];
    AvPort *cur = nullptr, *next = nullptr;
    while (port_walk_video_tree(p, cur, &next) == 0) {
        if (next->type == kPortHdmiTx && next->video) {
            PortVideo *t = next->video;
            t->vic = v->vic;
            t->hsyncPol = v->hsyncPol, t->vsyncPol = v->vsyncPol, t->interlaced = v->interlaced;
#ifndef HDMIBRIDGE_A
            t->hActive = v->hActive, t->vActive = v->vActive, t->hTotal = v->hTotal, t->vTotal = v->vTotal;
            t->hWord2 = v->hWord2, t->hWord3 = v->hWord3, t->vWord2 = v->vWord2, t->vWord3 = v->vWord3;
            t->frameRate = v->frameRate;
#endif
            // The depth this output's sink can take of the input's.
            t->colorDepth = TxColorDepth(next, v);
            if (p->rxLink->locked && (next->hwIndex == 0 || next->hwIndex == 1)) {
                const uint32_t page = next->hwIndex ? 0x50 : 0x40;
                wr(page, 0x1F, 0x02, 1, uint8_t(!v->hsyncPol));
                wr(page, 0x1F, 0x01, 0, uint8_t(!v->vsyncPol));
            }
        }
        cur = next;
        next = nullptr;
    }
}

void PlugRxStep(AvPort *p) {
    RxLink *l = p->rxLink;
    uint8_t &s = *p->plugRxState;
    const bool five = l->fiveVolt;
    switch (s) {
    case PlugRxDefault:
        s = PlugRxReset;
        rx_reset(p);
        power_down(p);
        break;
    case PlugRxReset:
        if (!l->disabled) {
            s = PlugRxPullDownHpd;
            power_down(p);
        }
        break;
    case PlugRxPullDownHpd:
        if (five && edid_ready(l)) {
            s = PlugRxDetect;
            hpd_control(p);
        } else if (!edid_ready(l)) {
            DrvEventHook(p, 12);
        }
        break;
    case PlugRxDetect:
        if (five && l->disabled) {
            s = PlugRxReset;
            rx_reset(p);
            power_down(p);
        } else if (five && edid_ready(l) && powered(l) && l->pllLock) {
            s = PlugRxPlugged;
        } else if (five && edid_ready(l)) {
            hpd_control(p);
        } else {
            s = PlugRxPullDownHpd;
            power_down(p);
        }
        break;
    case PlugRxPlugged:
        if (!l->pllLock) {
            s = PlugRxDetect;
            hpd_control(p);
        } else if (!edid_ready(l) || !powered(l)) {
            s = PlugRxPullDownHpd;
            power_down(p);
        } else if (l->locked) {
            s = PlugRxInputLock;
        }
        break;
    case PlugRxInputLock:
        if (l->disabled) {
            s = PlugRxReset;
            clear_downstream(p);
            rx_reset(p);
            power_down(p);
        } else if (l->pllLock && l->locked) {
            if (edid_ready(l) && powered(l)) {
                s = PlugRxReadTiming;
            } else {
                s = PlugRxPullDownHpd;
                power_down(p);
            }
        } else if (l->pllLock) {
            s = PlugRxPlugged;
        } else {
            s = PlugRxDetect;
            hpd_control(p);
        }
        break;
    case PlugRxReadTiming:
        if (l->pllLock) {
            s = PlugRxInfoUpdate;
            RxReadTiming(p);
        } else {
            s = PlugRxDetect;
            hpd_control(p);
        }
        break;
    case PlugRxInfoUpdate:
        if (l->pllLock) {
            s = PlugRxStable;
            l->stable = 1;
        } else {
            s = PlugRxDetect;
            hpd_control(p);
        }
        break;
    case PlugRxStable:
    default: // 0: never stepped, as Stable
        if (l->disabled) {
            s = PlugRxReset;
            clear_downstream(p);
            l->stable = 0;
            rx_reset(p);
            power_down(p);
        } else if (edid_ready(l) && five) {
            if (l->powerState == 0 || l->powerState == 2 || l->powerState == 5) {
                s = PlugRxDetect;
                clear_downstream(p);
                l->stable = 0;
                hpd_control(p);
            } else if (!l->pllLock) {
                s = PlugRxDetect;
                l->stable = 0;
                hpd_control(p);
            }
        } else {
            s = PlugRxPullDownHpd;
            clear_downstream(p);
            CHIP_ROUTINE(ResetPort)(p);
            l->stable = 0;
            power_down(p);
        }
        break;
    }
}

void RxStep(AvPort *p) {
    RxLink *l = p->rxLink;
    uint8_t &s = *p->rxState;
    auto receiving = [&] {
        s = RxReceiving;
        if (has_core(p))
            wr(rx_core(p, 2), 0x5A, 0x02, 1, 1);
    };
    switch (s) {
    case RxDefault:
        s = RxReset;
        rx_reset_entry(p);
        break;
    case RxDetect:
        if (l->disabled) {
            s = RxReset;
            rx_reset_entry(p);
        } else if (l->locked) {
            receiving();
        } else {
            s = RxFreerun;
        }
        break;
    case RxFreerun:
        if (l->disabled) {
            s = RxReset;
            rx_reset_entry(p);
        } else if (l->locked) {
            receiving();
        }
        break;
    case RxReceiving:
        if (l->disabled) {
            s = RxReset;
            rx_reset_entry(p);
        } else if (l->locked) {
            RxVideoEvents(p);
            RxAudioEvents(p);
        } else {
            s = RxFreerun;
        }
        break;
    case RxReset:
    default:
        if (!l->disabled)
            s = RxDetect;
        break;
    }
}

void RxHdcpReset(AvPort *p) {
    if (p->rxHdcp) {
        p->rxHdcp->downstreamHdcp = 0;
        p->rxHdcp->failCount = 0;
    }
    if (p->hwIndex == 0) {
        const uint8_t caps = 0x80, status[2] = {0, 0};
        RegWriteBytes(dev(0x26), 0x40, 1, &caps);
        RegWriteBytes(dev(0x26), 0x41, 2, status);
        DrvPrintf("Port %d: Set BCaps/Status REC mode", p->index);
    }
    DrvPrintf("Port %d: HDCP Reset to REC Mode", p->index);
}

int RxHdcpPoll(AvPort *p, bool *changed) {
    *changed = false;
    if ((!kSingleInputChip && route_record()->input != p) || !p->rxHdcp)
        return -4;
    RxHdcp *h = p->rxHdcp;
    RxLink *l = p->rxLink;
    const uint8_t r39 = rd(0x03, 0x39);
    h->status1 = rd(0x03, 0x5F, 0x02, 1);
    *changed = (r39 >> 4) & 1;
    l->encrypted = (r39 >> 5) & 1;
    const bool v22 = rd(0x03, 0x3A, 0x02, 1);
    if (*changed && l->encrypted)
        DrvPrintf(v22 ? "Port Rx %d: Rx is encrypted with HDCP 2.2" : "Port Rx %d: Rx is encrypted with HDCP 1.4",
                  p->index);
    // Mode 1, this build's: HDCP 2.2 offered to the source (bit 6 clear),
    // the hot-plug cycled when it was withheld.
    if (h->mode == 1) {
        const uint8_t bd = rd(0x00, 0xBD);
        if (bd & 0x40) {
            l->powerState = 5;
            wr(0x00, 0xBD, 0x40, 6, 0);
        }
    }
    if (*changed)
        wr(0x03, 0x39, 0x40, 6, 1);
    if (v22) {
        if (!h->running22) {
            h->running22 = 1;
            if (kSingleInputChip) {
                uint8_t w[2] = {};
                RegReadBytes(dev(0x21), 0x4E, 2, w);
                h->streamInfo22 = (w[0] | w[1]) ? 1 : 0;
            }
            DrvPrintf("Port Rx %d: Rx is Running HDCP 2.2", p->index);
        }
    } else if (h->running22) {
        h->running22 = 0;
        DrvPrintf("Port Rx %d: Rx is Stopping HDCP 2.2", p->index);
    }
    if (has_core(p))
        wr(rx_core(p, 1), 0x07, 0x01, 0, l->locked ? 0 : 1);
    return 0;
}

void RxHdcpStep(AvPort *p) {
    RxHdcp *h = p->rxHdcp;
    if (!h)
        return;
    if (p->type == kPortHdmiRx && h->mode != 0) {
        bool changed = false;
        if (RxHdcpPoll(p, &changed) == 0 && changed)
            DrvEventHook(p, p->rxLink->encrypted ? 2 : 3);
        if (rd(0x03, 0x5F, 0x01, 0))
            wr(0x03, 0x5F, 0x04, 2, 1);
        RxLink *l = p->rxLink;
        if (l->encrypted && l->eqDone && !l->locked && ++h->failCount >= 10) {
            l->powerState = 5;
            h->failCount = 0;
        }
    }
    // The outputs below: their HDCP status, then the cipher policy.
    h->downstreamHdcp = 0;
    AvPort *cur = nullptr, *next = nullptr;
    while (port_next_video_sink(p, cur, &next) == 0) {
        if (next->type == kPortHdmiTx && next->txHdcp) {
            TxHdcpStatus(next);
            if (next->txHdcp->probed || next->txHdcp->capable22)
                ++h->downstreamHdcp;
        }
        cur = next;
        next = nullptr;
    }
    cur = next = nullptr;
    while (port_next_video_sink(p, cur, &next) == 0) {
        if (next->type == kPortHdmiTx && next->txHdcp && p->rxLink) {
            if (p->rxLink->encrypted) {
                if (*p->plugRxState == PlugRxStable && *next->plugTxState == PlugTxStable &&
                    next->txLink->lockCount >= 50)
                    TxCipherControl(next);
            } else if (!next->txLink->hdmiOut && next->video && next->video->videoMuted == 1) {
                next->video->videoMuted = 0;
                TxVideoBlank(next);
            } else if (next->txLink->hdmiOut && next->txHdcp->encEnabled) {
                TxCipherDisable(next);
            }
        }
        cur = next;
        next = nullptr;
    }
}

void rx_set_hdcp_mode(int mode) { g_rx_hdcp_mode = mode ? 1 : 0; }

void DrvEventHook(AvPort *p, int event) {
    switch (event) {
    case 7:
        // The output's video runs: DVI while its input is not locked, else
        // the input's mode when the sink gave an address.
        if (kSingleInputChip && p->txLink) {
            AvPort *root = nullptr;
            if (port_video_root(p, &root) == 0 && root && root->type == kPortHdmiRx && root->rxLink) {
                if (!root->rxLink->locked)
                    p->txLink->hdmiOut = 1;
                else
                    p->txLink->hdmiOut = p->txLink->spa ? root->rxLink->hdmiMode : 0;
            }
            TxHdmiMode(p);
            if (p->video)
                p->video->packetMask &= uint16_t(~0x0001);
        }
        break;
    case 10:
        if (p->rxHdcp)
            p->rxHdcp->mode = kSingleInputChip ? g_rx_hdcp_mode : 1;
        break;
    case 11:
        // The single-input build's outputs never encrypt (policy 0) and
        // give a DVI sink the video of an encrypted input.
        if (p->txHdcp) {
            p->txHdcp->policy = kSingleInputChip ? 0 : 2;
            p->txHdcp->dviPass = kSingleInputChip ? 1 : 0;
        }
        break;
    case 12:
        if (p->rxLink && p->rxLink->edidState != 5)
            EdidManage(p);
        break;
    case 15: {
        TxSinkCapsUpdate(p);
        AvPort *root = nullptr;
        if (port_video_root(p, &root) == 0 && root && root->type == kPortHdmiRx && root->rxLink)
            root->rxLink->edidState = 4;
        break;
    }
    default:
        break;
    }
}
