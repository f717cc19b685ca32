// The statistics the image pipeline takes of every captured picture: the
// luma histogram and mean, and the focus value (the gradient energy) over
// the focus window. A pixel loop: it runs on every picture of a capture.
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vmp_internal.h"

namespace vmp {

namespace {

// The sum of the squared differences of two rows of n bytes (n at most
// 4096: the sum fits 32 bits). Sixteen bytes a step where the processor
// has SSE2: each half widened to 16 bits, its differences multiplied and
// added in pairs (pmaddwd), which neither compiler's vectoriser finds on
// its own for every cost model.
VMP_PIXEL_LOOP uint32_t squared_differences(const uint8_t *a, const uint8_t *b, int n) {
    uint32_t sum = 0;
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i acc = zero;
    for (; i + 16 <= n; i += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i));
        const __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
        const __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
        acc = _mm_add_epi32(acc, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
    }
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
    sum = static_cast<uint32_t>(_mm_cvtsi128_si32(acc));
#endif
    for (; i < n; ++i) {
        const int d = a[i] - b[i];
        sum += static_cast<uint32_t>(d * d);
    }
    return sum;
}

}  // namespace

VMP_PIXEL_LOOP void compute_stats(const Frame &f, int fx, int fy, int fw, int fh, uint32_t id, VmpIspStats *st) {
    if (fw <= 0 || fh <= 0) {
        fx = fy = 0;
        fw = f.w;
        fh = f.h;
    }
    const int x0 = std::min(std::max(fx, 0), f.w - 1), y0 = std::min(std::max(fy, 0), f.h - 1);
    const int x1 = std::min(x0 + fw, f.w), y1 = std::min(y0 + fh, f.h);
    const int w = x1 - x0;
    memset(st, 0, sizeof *st);
    // Four histograms, so that runs of one value do not wait on one
    // counter; the mean comes from the histogram.
    uint32_t hist[4][256];
    memset(hist, 0, sizeof hist);
    uint64_t focus = 0;
    for (int y = y0; y < y1; ++y) {
        const uint8_t *r = f.y() + (size_t)y * f.stride + x0;
        int x = 0;
        for (; x + 4 <= w; x += 4) {
            hist[0][r[x]]++;
            hist[1][r[x + 1]]++;
            hist[2][r[x + 2]]++;
            hist[3][r[x + 3]]++;
        }
        for (; x < w; ++x) hist[0][r[x]]++;
        focus += squared_differences(r + 1, r, w - 1);
        if (y + 1 < y1)
            focus += squared_differences(r + f.stride, r, w);
    }
    uint64_t sum = 0;
    for (int v = 0; v < 256; ++v) {
        st->histogram[v] = hist[0][v] + hist[1][v] + hist[2][v] + hist[3][v];
        sum += (uint64_t)v * st->histogram[v];
    }
    const uint64_t n = (uint64_t)w * (uint64_t)(y1 - y0);
    st->frame_id = id;
    st->mean_luma = n ? (int)(sum / n) : 0;
    st->focus_value = focus;
    st->ae_converged = 1;  // the drawn scene needs no exposure loop to settle
}

}  // namespace vmp
