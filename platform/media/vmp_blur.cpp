// The defocus blur of the simulated optics: a Gaussian on every plane (a
// lens out of focus spreads colour as much as light; the chroma planes, at
// half the resolution, take half the sigma), approximated by three passes of an extended box filter each way. An
// extended box is a box of 2r + 1 taps plus one tap at each end with a
// fractional weight, chosen so that the pass has exactly the wanted
// variance; any sigma, also well below a pixel, gives a blur that grows
// smoothly with it, which a contrast autofocus climbing in small steps
// needs. Every pass costs the same few operations a pixel whatever the
// sigma: running sums along each row, and running column sums kept for a
// whole row at a time on the way down. Values between passes keep eight
// bits of fraction, so three passes do not add up rounding steps.
#include <algorithm>
#include <cmath>

#include "vmp_internal.h"

namespace vmp {

namespace {

constexpr int kPasses = 3;

// One extended box: r, and the weights of the 2r + 1 inner taps and of the
// two end taps.
struct Box {
    int r = 0;
    float inner = 1, end = 0;
};

Box box_for(double sigma) {
    const double var = sigma * sigma / kPasses;
    Box b;
    b.r = (int)std::floor(std::sqrt(12.0 * var + 1.0) / 2.0 - 0.5);
    const double r = b.r;
    // The end weight that makes the variance of the pass exactly var.
    double alpha = (2 * r + 1) * (var - r * (r + 1) / 3.0) / (2.0 * ((r + 1) * (r + 1) - var));
    alpha = std::min(std::max(alpha, 0.0), 1.0);
    const double w = 2 * r + 1 + 2 * alpha;
    b.inner = (float)(1.0 / w);
    b.end = (float)(alpha / w);
    return b;
}

struct Scratch {
    std::vector<uint16_t> a, b; // planes, value x 256
    std::vector<int32_t> row0, row1, colsum;
};

// Each capture thread keeps its buffers from picture to picture.
Scratch &scratch() {
    thread_local Scratch s;
    return s;
}

// All horizontal passes of one row: src (w values x 256, padded by p on
// each side) into dst; the padding repeats the edge values, as the sensor's
// border would.
void row_passes(const Box &bx, int w, int p, std::vector<int32_t> &cur, std::vector<int32_t> &nxt, uint16_t *out) {
    const int r = bx.r;
    for (int pass = 0; pass < kPasses; ++pass) {
        int32_t *in = cur.data() + p, *o = nxt.data() + p;
        int32_t s = 0;
        for (int k = -r; k <= r; ++k) s += in[k];
        for (int x = 0; x < w; ++x) {
            o[x] = (int32_t)((float)s * bx.inner + (float)(in[x - r - 1] + in[x + r + 1]) * bx.end + 0.5f);
            s += in[x + r + 1] - in[x - r];
        }
        std::fill(o - p, o, o[0]);
        std::fill(o + w, o + w + p, o[w - 1]);
        cur.swap(nxt);
    }
    const int32_t *in = cur.data() + p;
    for (int x = 0; x < w; ++x) out[x] = (uint16_t)in[x];
}

// The rows of a vertical pass, each a plain loop over whole rows that the
// compiler turns into vector code.
void column_row(const int32_t *__restrict cs, const uint16_t *__restrict a, const uint16_t *__restrict b,
                uint16_t *__restrict o, int w, float inner, float end) {
    for (int x = 0; x < w; ++x) o[x] = (uint16_t)(int32_t)((float)cs[x] * inner + (float)(a[x] + b[x]) * end + 0.5f);
}

void column_row_out(const int32_t *__restrict cs, const uint16_t *__restrict a, const uint16_t *__restrict b,
                    uint8_t *__restrict o, int w, float inner, float end) {
    inner *= 1.0f / 256;
    end *= 1.0f / 256;
    for (int x = 0; x < w; ++x) {
        const int32_t v = (int32_t)((float)cs[x] * inner + (float)(a[x] + b[x]) * end + 0.5f);
        o[x] = (uint8_t)(v > 255 ? 255 : v);
    }
}

void column_advance(int32_t *__restrict cs, const uint16_t *__restrict in, const uint16_t *__restrict out, int w) {
    for (int x = 0; x < w; ++x) cs[x] += (int32_t)in[x] - (int32_t)out[x];
}

// One vertical pass, rows of src into dst (or, for the last pass, into the
// 8-bit plane out), rows past the ends repeating the edge rows.
void column_pass(const Box &bx, int w, int h, const uint16_t *src, uint16_t *dst, uint8_t *out, int out_stride,
                 std::vector<int32_t> &colsum) {
    const int r = bx.r;
    auto row = [&](int y) { return src + (size_t)std::min(std::max(y, 0), h - 1) * w; };
    std::fill(colsum.begin(), colsum.end(), 0);
    int32_t *cs = colsum.data();
    for (int k = -r; k <= r; ++k) {
        const uint16_t *s = row(k);
        for (int x = 0; x < w; ++x) cs[x] += s[x];
    }
    for (int y = 0; y < h; ++y) {
        const uint16_t *above = row(y - r - 1), *below = row(y + r + 1);
        if (out)
            column_row_out(cs, above, below, out + (size_t)y * out_stride, w, bx.inner, bx.end);
        else
            column_row(cs, above, below, dst + (size_t)y * w, w, bx.inner, bx.end);
        column_advance(cs, below, row(y - r), w);
    }
}

}  // namespace

namespace {

// One 8-bit plane of w x h samples, rows `stride` bytes apart, in place.
void blur_plane(uint8_t *plane, int w, int h, int stride, double sigma) {
    if (!(sigma > 0) || w <= 0 || h <= 0) return;
    // Past the picture's size more blur only flattens it further.
    sigma = std::min(sigma, (double)std::max(w, h));
    const Box bx = box_for(sigma);
    if (bx.r == 0 && bx.end <= 0) return;
    const int p = bx.r + 1;
    Scratch &s = scratch();
    s.a.resize((size_t)w * h);
    s.b.resize((size_t)w * h);
    s.row0.resize((size_t)w + 2 * p);
    s.row1.resize((size_t)w + 2 * p);
    s.colsum.resize((size_t)w);
    for (int y = 0; y < h; ++y) {
        const uint8_t *src = plane + (size_t)y * stride;
        int32_t *in = s.row0.data() + p;
        for (int x = 0; x < w; ++x) in[x] = (int32_t)src[x] << 8;
        std::fill(in - p, in, in[0]);
        std::fill(in + w, in + w + p, in[w - 1]);
        row_passes(bx, w, p, s.row0, s.row1, s.a.data() + (size_t)y * w);
    }
    static_assert(kPasses == 3, "the passes below alternate between the two planes");
    column_pass(bx, w, h, s.a.data(), s.b.data(), nullptr, 0, s.colsum);
    column_pass(bx, w, h, s.b.data(), s.a.data(), nullptr, 0, s.colsum);
    column_pass(bx, w, h, s.a.data(), nullptr, plane, stride, s.colsum);
}

}  // namespace

void frame_blur(Frame &f, double sigma) {
    if (!(sigma > 0) || f.w <= 0 || f.h <= 0) return;
    blur_plane(f.y(), f.w, f.h, f.stride, sigma);
    // The interleaved chroma pairs (NV12) are taken apart, blurred as two
    // planes and put back. Below half a chroma sample the spread cannot be
    // seen, and the focus figures are taken from the luma alone, so a lens
    // resting near focus costs the luma pass only.
    const int cw = f.w / 2, ch = f.h / 2;
    if (cw <= 0 || ch <= 0 || sigma / 2 < 0.5) return;
    thread_local std::vector<uint8_t> u, v;
    u.resize((size_t)cw * ch);
    v.resize((size_t)cw * ch);
    uint8_t *uv = f.uv();
    for (int y = 0; y < ch; ++y) {
        const uint8_t *row = uv + (size_t)y * f.stride;
        for (int x = 0; x < cw; ++x) {
            u[(size_t)y * cw + x] = row[2 * x];
            v[(size_t)y * cw + x] = row[2 * x + 1];
        }
    }
    blur_plane(u.data(), cw, ch, cw, sigma / 2);
    blur_plane(v.data(), cw, ch, cw, sigma / 2);
    for (int y = 0; y < ch; ++y) {
        uint8_t *row = uv + (size_t)y * f.stride;
        for (int x = 0; x < cw; ++x) {
            row[2 * x] = u[(size_t)y * cw + x];
            row[2 * x + 1] = v[(size_t)y * cw + x];
        }
    }
}

}  // namespace vmp
