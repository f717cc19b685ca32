// Routing of the repeater: the chip's switches for every new link and the
// route manager that picks, per output, a direct link or one through the
// colour converter or the scaler (and on the two-input chip the input, -s).
// The single-input chip (HDMIBRIDGE_A) has its own switch layout: an output
// fed straight from the receiver runs without a core.
#include "bsp.h"
#include "driver.h"
#include "gsv2k2.h"

#include <cstring>
#include <initializer_list>

namespace {

RoutingRecord g_routing{nullptr, nullptr};
int g_select = 0;

bool is_rx(const AvPort *p) { return p && p->type <= 3; }
bool is_converter(const AvPort *p) { return p && (p->type == kPortScaler || p->type == kPortColor); }

void field(uint32_t page, uint32_t reg, uint8_t mask, uint8_t shift, uint8_t value) {
    RegWriteField(kChipBaseWord | page, reg, mask, shift, value);
}

AvPort *port_of(AvDevice *device, uint16_t index) {
    for (AvPort *p = device->ports; p; p = p->next)
        if (p->index == index)
            return p;
    return nullptr;
}

// The other converter leaves every tree of the device.
void take_out(AvPort *any, AvPort *other) {
    if (!other || !any->device)
        return;
    for (AvPort *q = any->device->ports; q; q = q->next) {
        if (q->videoParent == other)
            q->videoParent = nullptr;
        if (q->videoChild == other)
            q->videoChild = nullptr;
        if (q->videoNext == other)
            q->videoNext = other->videoNext;
    }
    other->videoParent = other->videoNext = other->videoChild = nullptr;
}

AvPort *other_converter(AvPort *conv) {
    if (!conv->device)
        return nullptr;
    for (AvPort *q = conv->device->ports; q; q = q->next)
        if (is_converter(q) && q != conv)
            return q;
    return nullptr;
}

bool ycbcr_colorimetry(uint32_t c) {
    const uint32_t base = c >= 64 ? c - 64 : c;
    for (uint32_t v : {1u, 2u, 3u, 7u, 11u, 15u, 23u, 27u})
        if (base == v)
            return true;
    return false;
}

// The sink capability bit for 4:2:0 at a VIC; 0 when the VIC has none.
uint32_t yuv420_bit(uint8_t vic) {
    switch (vic) {
    case 96: case 106: return 0x2000;
    case 97: case 107: return 0x4000;
    case 101: return 0x8000;
    case 102: return 0x10000;
    default: return 0;
    }
}

// The source codes of the video switches: receiver 0, converter 2,
// generator 4; false for any other upstream port.
bool video_source(const AvPort *up, uint8_t *code) {
    if (is_rx(up))
        *code = 0;
    else if (is_converter(up))
        *code = 2;
    else if (up->type == kPortGenerator)
        *code = 4;
    else
        return false;
    return true;
}

// The switches of an output (4 or 5) on the single-input chip: an output
// fed straight from the receiver (hwIndex 255) bypasses the core.
void single_input_output_switches(AvPort *up, AvPort *down, int mode) {
    const bool tx4 = down->index == 4;
    const uint8_t mask = tx4 ? 0x03 : 0x30, shift = tx4 ? 0 : 4;
    if (down->hwIndex == 255) {
        field(0x01, 0x09, mask, shift, 2);
        return;
    }
    field(0x01, 0x09, mask, shift, 0);
    uint8_t code = 0;
    if (!(is_rx(up) && mode == 1) && video_source(up, &code))
        field(0x01, 0x05, 0x07, 0, code);
    if (is_rx(up)) {
        if (mode != 0)
            field(0x00, 0x08, 0x70, 4, 1);
    } else if (up->index == 10) {
        field(0x00, 0x9D, 0xFF, 0, 0xFF);
        field(0x00, 0x0A, 0x70, 4, 0);
        field(0x00, 0x08, 0x70, 4, 5);
    } else {
        uint8_t now = 0;
        RegReadField(kChipBaseWord | 0x00, 0x08, 0x70, 4, &now);
        if (now != 5)
            field(0x00, 0x08, 0x70, 4, 1);
    }
}

// The switches of an output (4 or 5) on the two-input chip: the input
// select, then the output's own video and audio source.
void two_input_output_switches(AvPort *up, AvPort *down, int mode) {
    const bool tx4 = down->index == 4;
    if (is_rx(up) && up->index <= 1) {
        if (mode != 1) {
            field(0x00, 0x01, 0x70, 4, uint8_t(up->index));
            field(0x01, 0x05, tx4 ? 0x07 : 0x38, tx4 ? 0 : 3, 0);
        }
        if (down->audioParent == up)
            field(0x00, 0x08, tx4 ? 0xF0 : 0x0F, tx4 ? 4 : 0, 1);
    } else if (is_converter(up)) {
        field(0x01, 0x05, tx4 ? 0x07 : 0x38, tx4 ? 0 : 3, 2);
    }
}

// The audio output (8): from the receiver, or from an output's return
// channel (the single-input chip has one, of output 5).
void audio_output_switches(AvPort *up) {
    field(0x00, 0x9D, 0xFF, 0, 0xFF);
    uint8_t source = 0;
    if (is_rx(up)) {
        source = 1;
    } else if (kSingleInputChip && up->type == kPortHdmiTx) {
        field(0x00, 0x8F, 0x02, 1, 0);
        source = 4;
    } else if (!kSingleInputChip && up->type == kPortHdmiTx && (up->index == 4 || up->index == 5)) {
        field(0x00, 0x8F, up->index == 4 ? 0x01 : 0x02, up->index == 4 ? 0 : 1, 0);
        source = up->index == 4 ? 3 : 4;
    }
    field(0x00, 0x0A, kSingleInputChip ? 0x70 : 0xF0, 4, source);
}

} // namespace

RoutingRecord *route_record() { return &g_routing; }
void route_reset() { g_routing = RoutingRecord{nullptr, nullptr}; }
void route_set_input_select(int select) { g_select = select; }

int Gsv2k2RouteSetup(AvPort *up, AvPort *down, int mode) {
    const bool video = mode == 0 || mode == 2;
    // The single-input chip has outputs 4 and 5 only.
    const bool tx = down->type == kPortHdmiTx && (!kSingleInputChip || down->index == 4 || down->index == 5);
    if (video && down->type == kPortHdmiTx && down->txLink) {
        if (down->txLink->lockCount > 5)
            down->txLink->hpdState = 2; // the output restarts
        else
            down->txLink->lockCount = 0;
        if (!kSingleInputChip) {
            // The input the outputs leave is let go.
            AvPort *was = g_routing.input;
            if (is_rx(up) && was && was != up)
                TxRelease(was);
        }
        if (!kSingleInputChip || down->hwIndex != 255)
            TxOutputReset(down);
    }
    if (is_converter(down))
        take_out(down, other_converter(down));
    if (tx) {
        if (kSingleInputChip)
            down->hwIndex = up->type == kPortHdmiRx ? 255 : 0;
        else if (is_rx(up))
            up->hwIndex = 0;
        if (mode == 1) {
            if (down->audio)
                down->audio->flags = 0;
        } else {
            if (down->txLink)
                down->txLink->tmdsRunning = 0;
            if (down->audio)
                down->audio->flags = 0;
            if (down->video)
                down->video->packetMask = 0;
        }
        if (kSingleInputChip)
            TxPacketEnable(down, mode == 1 ? 0x1800 : 0xFFFF, 0);
    }
    uint8_t code = 0;
    switch (down->index) {
    case 4:
    case 5:
        if (kSingleInputChip && !tx)
            break;
        if (kSingleInputChip)
            single_input_output_switches(up, down, mode);
        else
            two_input_output_switches(up, down, mode);
        break;
    case 8:
        audio_output_switches(up);
        break;
    case 10:
        if (kSingleInputChip)
            field(0x00, 0x9D, 0xFF, 0, 0xFF);
        break;
    case 20:
    case 24:
        if (is_rx(up))
            field(0x01, 0x04, 0x03, 0, 0);
        else if (kSingleInputChip && up->type == kPortGenerator)
            field(0x01, 0x04, 0x03, 0, 3);
        field(0x12, 0x66, 0xFF, 0, 0);
        break;
    case 32:
        // No port has this index; the single-input chip's switch is written
        // as the chip has it.
        if (kSingleInputChip && video_source(up, &code))
            field(0x01, 0x04, 0x70, 4, code);
        break;
    default:
        break;
    }
    if (kSingleInputChip) {
        if (is_converter(down)) {
            std::memset(down->type == kPortScaler ? static_cast<void *>(down->scaler)
                                                  : static_cast<void *>(down->color),
                        0, 4);
            AvPort *before = g_routing.processing;
            g_routing.processing = down;
            if (before && before != down)
                before->videoParent = nullptr;
        }
        if (up->type == kPortGenerator) {
            up->hwIndex = 0;
            field(0x02, 0xFA, 0x07, 0, 0);
            if (down->type == kPortHdmiTx)
                field(0x01, 0x05, 0x07, 0, 4);
        } else if (is_rx(up)) {
            field(0x20, 0x5D, 0x40, 6, 0);
        }
        return 0;
    }
    if (down->type == kPortScaler && down->scaler)
        std::memset(down->scaler, 0, sizeof *down->scaler);
    if (down->type == kPortColor && down->color)
        std::memset(down->color, 0, sizeof *down->color);
    if (is_rx(up) && up->index < 4)
        g_routing.input = up;
    if (is_converter(down))
        g_routing.processing = down;
    return 0;
}

int RouteNeed(AvPort *rx, AvPort *tx) {
    if (!tx->txLink || tx->txLink->edidState != 5 || tx->txLink->hpdState != 1 || !rx->video)
        return 0;
    const uint32_t caps = tx->txLink->sinkCaps;
    const uint32_t p = rx->video->pixelClock;
    const uint8_t v = rx->video->vic;
    if (kSingleInputChip) {
        if ((caps & 0x01) && (caps & 0x20))
            return 1;
        if (!(caps & 0x100))
            return p < 290 ? 1 : 3;
    }
    const uint32_t bit = yuv420_bit(v);
    const bool sink_has = bit && (caps & bit);
    if (p >= 580) {
        if (v == 0)
            return 0;
        return bit ? (sink_has ? 2 : 3) : 3;
    }
    if (p >= 290 && rx->video->colorSpace == 3 && ycbcr_colorimetry(rx->video->colorimetry)) {
        if (v == 0)
            return 0;
        if (!sink_has)
            return 3;
        // The single-input chip carries 4:2:0 through at 8 bits only.
        return kSingleInputChip && rx->video->colorDepth != 24 ? 3 : 1;
    }
    return 1;
}

void RouteApply(AvPort *rx, AvPort *tx, AvPort *color, AvPort *scaler, int type) {
    if (type == 2 || type == 3) {
        AvPort *conv = type == 2 ? color : scaler;
        if (!conv || (conv->videoParent == rx && tx->videoParent == conv))
            return;
        if (conv->videoParent != rx)
            port_connect(rx, conv, 0);
        if (tx->videoParent != conv)
            port_connect(conv, tx, 0);
        DrvPrintf(type == 2 ? "New Route: Rx%d-Color-Tx%d" : "New Route: Rx%d-Scaler-Tx%d", rx->index + 1,
                  tx->index - 3);
    } else if (type == 1) {
        if (tx->videoParent == rx)
            return;
        port_connect(rx, tx, 0);
        DrvPrintf("New Route: Rx%d-Tx%d", rx->index + 1, tx->index - 3);
    }
}

int RouteUpdate(AvDevice *device) {
    if (device->chipCount != 1)
        return -4;
    AvPort *rx0 = port_of(device, 0);
    AvPort *tx4 = port_of(device, 4), *tx5 = port_of(device, 5);
    AvPort *color = port_of(device, 24), *scaler = port_of(device, 20);
    AvPort *input = rx0;
    if (kSingleInputChip) {
        if (!input || !tx4 || !tx5)
            return 0;
    } else {
        // The outputs follow the chosen input.
        AvPort *rx1 = port_of(device, 1);
        if (!rx0 || !rx1 || !tx4 || !tx5)
            return 0;
        if (port_video_root(tx4, &input) != 0)
            return 0;
        if (input == rx0 && g_select == 1) {
            port_connect(rx1, tx4, 2);
            port_connect(rx1, tx5, 2);
            input = rx1;
        } else if (input == rx1 && g_select == 0) {
            port_connect(rx0, tx4, 2);
            port_connect(rx0, tx5, 2);
            input = rx0;
        }
    }
    if (!input->rxLink || input->rxLink->locked != 1)
        return 0;
    const bool from_rx = kSingleInputChip || is_rx(input);
    int b = tx4->type == kPortHdmiTx && from_rx ? RouteNeed(input, tx4) : 0;
    int c = tx5->type == kPortHdmiTx && from_rx ? RouteNeed(input, tx5) : 0;
    if ((b == 2 && c == 3) || (b == 3 && c == 2))
        b = c = 3;
    auto current = [&](AvPort *tx) {
        AvPort *up = tx->videoParent;
        if (up == input)
            return 1;
        if (up && up->videoParent == input)
            return up == color ? 2 : up == scaler ? 3 : 0;
        return 0;
    };
    if (b != 0 && b != current(tx4))
        RouteApply(input, tx4, color, scaler, b);
    if (c != 0 && c != current(tx5))
        RouteApply(input, tx5, color, scaler, c);
    return 0;
}
