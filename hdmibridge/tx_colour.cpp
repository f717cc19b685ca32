// An output's colour: the converter's coefficient sets between the
// colorimetry codes, the output mode rule of a DVI or very fast output, the
// pixel repetition, the outgoing AVI built from the incoming one, and the
// release of a port a route no longer uses. Both builds; the single-input
// chip (HDMIBRIDGE_A) keeps the input's colorimetry fields in the AVI
// except for BT.2020, writes the repetition into it and sends its
// generator's picture as RGB.
#include "bsp.h"
#include "chip_fields.h"
#include "gsv2k2.h"

#include <cmath>
#include <cstring>

namespace {

using namespace chip_fields;

// Colorimetry codes: YQ (or Q) << 6 | C | EC << 2, 128 full-range RGB, 64
// limited RGB.
bool ycbcr_code(uint32_t c) {
    const uint32_t base = c >= 64 && c < 128 ? c - 64 : c;
    switch (base) {
    case 1: case 2: case 3: case 7: case 11: case 15: case 23: case 27:
        return true;
    default:
        return false;
    }
}

// A colour space as an affine map from normalised RGB to 8-bit codes.
struct Space {
    double a[3][3];
    double b[3];
};
Space space_of(uint32_t code) {
    Space s{};
    const bool full = (code & 64) != 0 || code == 128;
    if (code == 128 || code == 64) {
        const double k = code == 128 ? 255 : 219;
        for (int i = 0; i < 3; ++i) {
            s.a[i][i] = k;
            s.b[i] = code == 128 ? 0 : 16;
        }
        return s;
    }
    // 3 and 67 BT.601, 7 and 71 BT.709 (limited and full range).
    const bool bt709 = (code & 4) != 0;
    const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114, kg = 1 - kr - kb;
    const double ys = full ? 255 : 219, cs = full ? 255 : 224, yo = full ? 0 : 16;
    const double y[3] = {kr, kg, kb};
    // The chip's channel order: Cr beside R, Y beside G, Cb beside B.
    for (int i = 0; i < 3; ++i) {
        s.a[0][i] = cs * ((i == 0 ? 1.0 : 0.0) - y[i]) / (2 * (1 - kr)); // Cr
        s.a[1][i] = ys * y[i];                                           // Y
        s.a[2][i] = cs * ((i == 2 ? 1.0 : 0.0) - y[i]) / (2 * (1 - kb)); // Cb
    }
    s.b[0] = s.b[2] = 128;
    s.b[1] = yo;
    return s;
}

void invert(const double m[3][3], double out[3][3]) {
    const double d = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            out[i][j] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / d;
        }
}

// The chip's coefficient set for a conversion: twelve 16-bit words, most
// significant byte first, row by row (R or Cr, G or Y, B or Cb) three
// coefficients (x 2048, 13 bits)
// and the row's offset (in quarter codes, 13 bits); the first byte's top
// three bits are the set's scale code (1: the x 2048 scale).
struct Coefficients {
    uint8_t bytes[24];
};
bool known(uint32_t code) {
    return code == 128 || code == 64 || code == 3 || code == 7 || code == 67 || code == 71;
}
Coefficients coefficients(uint32_t from, uint32_t to) {
    const Space s = space_of(from), t = space_of(to);
    double inv[3][3], m[3][3];
    invert(s.a, inv);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            m[i][j] = 0;
            for (int k = 0; k < 3; ++k)
                m[i][j] += t.a[i][k] * inv[k][j];
        }
    Coefficients c{};
    for (int i = 0; i < 3; ++i) {
        double off = t.b[i];
        for (int j = 0; j < 3; ++j)
            off -= m[i][j] * s.b[j];
        const double words[4] = {m[i][0] * 2048, m[i][1] * 2048, m[i][2] * 2048, off * 4};
        for (int j = 0; j < 4; ++j) {
            const uint16_t w = uint16_t(int(std::lround(words[j])) & 0x1FFF);
            c.bytes[(i * 4 + j) * 2] = uint8_t(w >> 8);
            c.bytes[(i * 4 + j) * 2 + 1] = uint8_t(w);
        }
    }
    c.bytes[0] = uint8_t(c.bytes[0] | 0x20);
    return c;
}

// The conversions the converter has sets for, in the chip's order; a YCbCr
// limited-range input goes to either RGB range with its full-range set.
const uint8_t kConversions[26][2] = {
    {128, 71}, {128, 67}, {64, 67}, {64, 71}, {64, 7},  {128, 7}, {64, 3},  {128, 3}, {64, 128},
    {128, 64}, {7, 64},   {3, 64},  {7, 128}, {3, 128}, {71, 128}, {67, 128}, {3, 7},  {7, 3},
    {67, 7},   {7, 67},   {3, 71},  {71, 3},  {71, 64}, {67, 64}, {67, 71}, {71, 67},
};
const Coefficients &conversion_set(int row) {
    static Coefficients sets[26];
    static bool made = false;
    if (!made) {
        for (int i = 0; i < 26; ++i) {
            uint32_t to = kConversions[i][1];
            if ((kConversions[i][0] == 7 || kConversions[i][0] == 3) && to == 64)
                to = 128;
            sets[i] = coefficients(kConversions[i][0], to);
        }
        made = true;
    }
    return sets[row];
}

uint32_t normalised(uint32_t c) {
    if (c == 1 || c == 65)
        return 67;
    if (c == 2 || c == 66)
        return 71;
    return c == 0 ? 128 : c;
}

// The DVI output's YCbCr-to-RGB matrix: BT.709 or BT.601.
const Coefficients &dvi_matrix(bool bt709) {
    static const Coefficients m709 = coefficients(7, 128), m601 = coefficients(3, 128);
    return bt709 ? m709 : m601;
}

void load(AvPort *tx, const Coefficients &c) {
    RegWriteBytes(dev(tx_video(tx)), 0x2C, 24, c.bytes);
}

} // namespace

bool ColourMatrixSet(uint32_t from, uint32_t to, uint8_t out[24]) {
    if (!known(from) || !known(to))
        return false;
    const Coefficients c = coefficients(from, to);
    std::memcpy(out, c.bytes, sizeof c.bytes);
    return true;
}

int TxColorConvertRow(uint32_t from, uint32_t to) {
    for (int i = 0; i < 26; ++i)
        if (kConversions[i][0] == from && kConversions[i][1] == to)
            return i;
    return -1;
}

void TxColorConvert(AvPort *tx) {
    if (!has_core(tx))
        return;
    const PortVideo *v = tx->video;
    const uint32_t from = normalised(v->colorimetry), to = normalised(v->outColorimetry);
    const uint32_t vp = tx_video(tx);
    if (from == 255 || to == 255 || from == to || v->colorSpace == 3) {
        wr(vp, 0x2B, 0x80, 7, 0);
        return;
    }
    const int row = TxColorConvertRow(from, to);
    if (row < 0)
        return;
    const Coefficients &c = conversion_set(row);
    load(tx, c);
    wr(vp, 0x2B, 0xE0, 5, uint8_t(c.bytes[0] >> 5));
    wr(vp, 0x2B, 0x80, 7, 1);
}

void TxOutputModeRule(AvPort *tx) {
    if (!has_core(tx) || !tx->video || !tx->txLink)
        return;
    const PortVideo *v = tx->video;
    const uint32_t vp = tx_video(tx);
    if (!tx->txLink->hdmiOut) {
        wr(vp, 0x20, 0x08, 3, v->colorSpace != 0 ? 1 : 0);
        wr(vp, 0x21, 0xC0, 6, 0);
        if (v->colorSpace == 1 || v->colorSpace == 2) {
            wr(vp, 0x2B, 0x80, 7, 1);
            const Coefficients &m = dvi_matrix(v->colorimetry == 71 || v->colorimetry == 66);
            if (rd(vp, 0x2D) != m.bytes[1]) {
                load(tx, m);
                wr(vp, 0x2B, 0x60, 5, uint8_t((m.bytes[0] >> 5) & 3));
            }
        } else {
            wr(vp, 0x2B, 0x80, 7, 0);
        }
        wr(vp, 0x53, 0x0F, 0, 4);
    } else if (v->pixelClock > 450) {
        wr(vp, 0x53, 0x0F, 0, 4);
    }
}

void TxPixelRepetition(AvPort *tx) {
    const uint8_t r = tx->video->repetition;
    if (r > 3 || !has_core(tx))
        return;
    const uint8_t w = r == 3 ? 2 : r;
    wr(tx_video(tx), 0x23, 0xFC, 2, uint8_t(2 << 4 | w << 2 | w));
}

void TxAviUpdate(AvPort *p, uint8_t *packet, int enable) {
    if (!has_core(p))
        return;
    PortVideo *v = p->video;
    const uint32_t vp = tx_video(p);
    AvPort *up = p->videoParent;
    auto db = [&](int n) -> uint8_t & { return packet[n + 3]; };
    const bool hdmi = p->txLink->hdmiOut != 0;
    bool force_rgb = false;
    if (kSingleInputChip) {
        AvPort *u = up;
        while (u && u->type != kPortHdmiRx && u->type != kPortGenerator)
            u = u->videoParent;
        if (u && u->type == kPortGenerator && ycbcr_code(v->colorimetry)) {
            // The generator's picture goes out as RGB.
            v->colorimetry = 128;
            force_rgb = true;
        }
    }
    // The output colour space (RGB 0, 4:2:2 1, 4:4:4 2, 4:2:0 3), with the
    // range fields of the outgoing colorimetry; the single-input chip sends
    // its input's space.
    uint32_t space = 0;
    if (hdmi && kSingleInputChip) {
        space = force_rgb ? 0 : v->colorSpace;
    } else if (hdmi) {
        const uint32_t out = v->outColorimetry;
        if (v->colorSpace == 3) {
            space = 3;
            db(5) = uint8_t((db(5) & 0x3F) | ((out >> 6) & 3) << 6);
            db(3) = uint8_t(db(3) & ~0x0C);
        } else if (ycbcr_code(out)) {
            space = v->colorSpace == 0 ? 2 : v->colorSpace;
            db(5) = uint8_t((db(5) & 0x3F) | ((out >> 6) & 3) << 6);
            db(3) = uint8_t(db(3) & ~0x0C);
        } else {
            db(3) = uint8_t((db(3) & ~0x0C) | ((out >> 6) & 3) << 2);
            db(5) = uint8_t(db(5) & 0x3F);
        }
    } else {
        const uint32_t c = v->colorimetry;
        v->outColorimetry = c == 128 || c == 255 || !ycbcr_code(c) ? c : 64;
    }
    wr(vp, 0x20, 0x08, 3, hdmi ? (ycbcr_code(v->colorimetry) ? 1 : 0) : (v->colorSpace != 0 ? 1 : 0));
    if (up && up->type == kPortScaler && (db(3) & 0x03) == 1)
        db(1) = uint8_t(db(1) & ~0x03);
    TxColorConvert(p);
    uint8_t wide = 0;
    if (v->vic < 108)
        v->aspect = vic_picture_aspect(v->vic);
    if (v->aspect == 1) {
        db(2) = uint8_t((db(2) & ~0x30) | 0x10);
    } else if (v->aspect == 2) {
        db(2) = uint8_t((db(2) & ~0x30) | 0x20);
        wide = 1;
    } else {
        db(2) = uint8_t(db(2) & ~0x30);
    }
    wr(vp, 0x22, 0x02, 1, wide);
    TxPixelRepetition(p);
    const bool rx422 = up && up->type == kPortHdmiRx && up->video && up->video->colorSpace == 1;
    wr(vp, 0x20, 0xF0, 4, rx422 ? 1 : 0);
    db(1) = uint8_t((db(1) & ~0x60) | (space & 3) << 5);
    if (!kSingleInputChip && space != 0) {
        const uint32_t out = v->outColorimetry;
        db(2) = uint8_t((db(2) & 0x3F) | (out & 3) << 6);
        db(3) = uint8_t((db(3) & ~0x70) | ((out >> 2) & 7) << 4);
    } else if (kSingleInputChip && (v->colorimetry == 27 || v->colorimetry == 91)) {
        // BT.2020 (C1C0 3, EC 6) is written; other codes keep the input's.
        db(2) = uint8_t(db(2) | 0xC0);
        db(3) = uint8_t((db(3) & ~0x70) | (6 << 4));
    }
    if (kSingleInputChip)
        db(5) = uint8_t((db(5) & 0xF0) | (v->repetition & 0x0F));
    wr(vp, 0x21, 0xC0, 6, space == 0 ? 0 : space == 1 ? 3 : 1);
    unsigned sum = 0;
    for (int i = 0; i < 31; ++i)
        if (i != 3)
            sum += packet[i];
    packet[3] = uint8_t(0x100 - (sum & 0xFF));
    const uint32_t pp = tx_packets(p);
    wr(pp, 0x1F, 0xFF, 0, 0x82);
    wr(pp, 0x20, 0xFF, 0, packet[1]);
    wr(pp, 0x21, 0xFF, 0, packet[2]);
    TxPacketEnable(p, 0x0001, 2);
    RegWriteBytes(dev(pp), 0x22, 28, packet + 3);
    TxPacketEnable(p, 0x0001, enable);
    if (enable == 1)
        DrvPrintf("Port%d: Y1Y0 = %d", p->index, int(v->colorSpace));
}

void TxRelease(AvPort *p) {
    if (p->index == 4 || p->index == 5) {
        TxOutputReset(p);
    } else if (p->index <= 3 && p->rxLink) {
        p->rxLink->powerState = 0;
        p->rxLink->lockDelay = 0;
        RxHpdDisable(p);
    }
    p->hwIndex = 255;
}
