// Overlay regions: bitmaps in ARGB8888 or ARGB1555, kept as Y, U, V and
// alpha so blending into an NV12 picture is a few multiplications a pixel.
#include <algorithm>

#include "vmp_internal.h"
#include "vmp_test.h"

namespace vmp {

namespace {

// Keeps overlay bitmaps in a table indexed by handle and draws them into the NV12 pictures of the
// targets they are attached to. A region starts empty, gets its pixels through vmp_rgn_set_bitmap,
// which converts them once to YUV plus alpha, and gets its places through vmp_rgn_attach, one
// display setting per target and channel. rgn_blend then collects the regions shown on one target,
// sorts them by layer and mixes them in place. A region without a bitmap is passed over, so
// attaching and setting the bitmap may come in either order. One mutex guards the whole table, and
// it is held for the full length of a blend.
struct Region {
    int w = 0, h = 0, format = 0;
    int bw = 0, bh = 0;            // bitmap size (top-left of the region)
    std::vector<uint8_t> yuva;      // bw * bh * 4
    std::map<std::pair<int, int>, VmpRgnDisplay> attached;
};

std::mutex g_rgn_mu;
std::unique_ptr<Region> g_rgn[VMP_MAX_RGN];

bool valid_target(int target, int chn) {
    if (target == VMP_RGN_TARGET_VENC) return in_range(chn, 0, VMP_MAX_VENC - 1);
    // VI channels are addressed by one flat index that runs over all devices, hence the product as
    // the limit.
    if (target == VMP_RGN_TARGET_VI) return in_range(chn, 0, VMP_MAX_VI_DEV * VMP_MAX_VI_CHN - 1);
    return false;
}

bool valid_display(const VmpRgnDisplay *d) {
    // The position is not checked against a picture size, which is unknown here; blend_one clips
    // instead. Since x and y cannot be negative, clipping at the right and bottom edges is enough.
    return d && in_range(d->x, 0, 8192) && in_range(d->y, 0, 8192) && in_range(d->layer, 0, 7) &&
           in_range(d->show, 0, 1);
}

inline uint8_t rgn_clamp8(int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

// Integer form of the matrix with coefficients scaled by 256; the 128 added before the shift
// rounds to nearest. White (255, 255, 255) gives Y = (56100 + 128 >> 8) + 16 = 235 and U = V =
// 128, and black gives Y = 16. Alpha passes through unscaled.
void to_yuva(int r, int g, int b, int a, uint8_t *out) {
    // BT.601 limited range, the range of every picture the platform makes.
    out[0] = rgn_clamp8(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
    out[1] = rgn_clamp8(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
    out[2] = rgn_clamp8(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
    out[3] = (uint8_t)a;
}

void blend_one(const Region &r, const VmpRgnDisplay &d, Frame &f) {
    // NV12 has one U, V pair for each 2x2 block of luma, so the origin is rounded down to even: x
    // = 101 draws from 100. This also makes the parity of x and y in the loops below equal to the
    // parity in the picture.
    const int x0 = d.x & ~1, y0 = d.y & ~1;
    // Clips to the picture. An origin at or past an edge gives zero or less, and the return below
    // must come before the pointers are formed.
    const int w = std::min(r.bw, f.w - x0), h = std::min(r.bh, f.h - y0);
    if (w <= 0 || h <= 0) return;
    for (int y = 0; y < h; ++y) {
        // Steps by the full bitmap width, not the clipped w, so rows stay aligned when the right
        // side is cut off.
        const uint8_t *src = r.yuva.data() + (size_t)y * r.bw * 4;
        uint8_t *dy = f.y() + (size_t)(y0 + y) * f.stride + x0;
        // The UV plane has half the rows but the same bytes per row, so the x offset is not
        // halved.
        uint8_t *duv = f.uv() + (size_t)((y0 + y) / 2) * f.stride + x0;
        const bool chroma_row = (y % 2) == 0;
        for (int x = 0; x < w; ++x, src += 4) {
            const int a = src[3];
            if (a == 0) continue;
            // Weighted mean with rounding: 16 under 235 at alpha 128 gives (16 * 127 + 235 * 128 +
            // 127) / 255 = 126. Alpha 255 yields exactly the source value.
            dy[x] = (uint8_t)((dy[x] * (255 - a) + src[0] * a + 127) / 255);
            // The chroma of a 2x2 block comes from its top left pixel alone, colour and alpha
            // both; the other three pixels affect luma only. If that pixel is fully transparent,
            // the block keeps the picture's chroma.
            if (chroma_row && (x % 2) == 0) {
                duv[x] = (uint8_t)((duv[x] * (255 - a) + src[1] * a + 127) / 255);
                duv[x + 1] = (uint8_t)((duv[x + 1] * (255 - a) + src[2] * a + 127) / 255);
            }
        }
    }
}

}  // namespace

// Applies the same test as rgn_blend but stops at the first hit. The lock is released on return,
// so the answer can be out of date by the time a blend follows.
bool rgn_any_shown(int target, int target_chn) {
    std::lock_guard<std::mutex> lk(g_rgn_mu);
    for (auto &r : g_rgn) {
        if (!r || r->yuva.empty()) continue;
        auto it = r->attached.find({target, target_chn});
        if (it != r->attached.end() && it->second.show) return true;
    }
    return false;
}

void rgn_blend(int target, int target_chn, Frame &f) {
    std::lock_guard<std::mutex> lk(g_rgn_mu);
    // Holds plain pointers into the table; they stay valid because the lock is kept until the last
    // blend is done.
    std::vector<std::pair<const Region *, VmpRgnDisplay>> list;
    for (auto &r : g_rgn) {
        if (!r || r->yuva.empty()) continue;
        auto it = r->attached.find({target, target_chn});
        if (it != r->attached.end() && it->second.show) list.push_back({r.get(), it->second});
    }
    // Lower layers first, so a higher layer ends up on top.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto &a, const auto &b) { return a.second.layer < b.second.layer; });
    // Regions on equal layers keep table order through the stable sort, so the higher handle is
    // drawn later and ends up on top.
    for (auto &e : list) blend_one(*e.first, e.second, f);
}

void rgn_destroy_all() {
    std::lock_guard<std::mutex> lk(g_rgn_mu);
    for (auto &r : g_rgn) r.reset();
}

}  // namespace vmp

using namespace vmp;

// The size given here is an upper limit for later bitmaps, not an allocation: no pixels exist
// until vmp_rgn_set_bitmap.
int vmp_rgn_create(int handle, int width, int height, int format) {
    if (!ready()) return VMP_ERR_NOT_READY;
    if (!in_range(handle, 0, VMP_MAX_RGN - 1) || !in_range(width, 2, 4096) || !in_range(height, 2, 4096) ||
        (format != VMP_RGN_ARGB8888 && format != VMP_RGN_ARGB1555))
        return VMP_ERR_PARAM;
    std::lock_guard<std::mutex> lk(g_rgn_mu);
    if (g_rgn[handle]) return VMP_ERR_EXIST;
    auto r = std::make_unique<Region>();
    r->w = width;
    r->h = height;
    r->format = format;
    g_rgn[handle] = std::move(r);
    return VMP_OK;
}

int vmp_rgn_destroy(int handle) {
    if (!in_range(handle, 0, VMP_MAX_RGN - 1)) return VMP_ERR_PARAM;
    std::lock_guard<std::mutex> lk(g_rgn_mu);
    if (!g_rgn[handle]) return VMP_ERR_UNEXIST;
    // The attachments live inside the region, so they go with it and need no detach first.
    g_rgn[handle].reset();
    return VMP_OK;
}

int vmp_rgn_attach(int handle, int target, int target_chn, const VmpRgnDisplay *disp) {
    if (!ready()) return VMP_ERR_NOT_READY;
    if (!in_range(handle, 0, VMP_MAX_RGN - 1) || !valid_target(target, target_chn) || !valid_display(disp))
        return VMP_ERR_PARAM;
    std::lock_guard<std::mutex> lk(g_rgn_mu);
    Region *r = g_rgn[handle].get();
    if (!r) return VMP_ERR_UNEXIST;
    // A second attach to the same target is refused rather than treated as an update;
    // vmp_rgn_set_display changes an existing one.
    if (r->attached.count({target, target_chn})) return VMP_ERR_EXIST;
    r->attached[{target, target_chn}] = *disp;
    return VMP_OK;
}

int vmp_rgn_detach(int handle, int target, int target_chn) {
    if (!in_range(handle, 0, VMP_MAX_RGN - 1) || !valid_target(target, target_chn)) return VMP_ERR_PARAM;
    std::lock_guard<std::mutex> lk(g_rgn_mu);
    Region *r = g_rgn[handle].get();
    if (!r || !r->attached.erase({target, target_chn})) return VMP_ERR_UNEXIST;
    return VMP_OK;
}

int vmp_rgn_get_display(int handle, int target, int target_chn, VmpRgnDisplay *disp) {
    if (!in_range(handle, 0, VMP_MAX_RGN - 1) || !valid_target(target, target_chn) || !disp)
        return VMP_ERR_PARAM;
    std::lock_guard<std::mutex> lk(g_rgn_mu);
    Region *r = g_rgn[handle].get();
    if (!r) return VMP_ERR_UNEXIST;
    auto it = r->attached.find({target, target_chn});
    if (it == r->attached.end()) return VMP_ERR_UNEXIST;
    *disp = it->second;
    return VMP_OK;
}

int vmp_rgn_set_display(int handle, int target, int target_chn, const VmpRgnDisplay *disp) {
    if (!in_range(handle, 0, VMP_MAX_RGN - 1) || !valid_target(target, target_chn) || !valid_display(disp))
        return VMP_ERR_PARAM;
    std::lock_guard<std::mutex> lk(g_rgn_mu);
    Region *r = g_rgn[handle].get();
    if (!r) return VMP_ERR_UNEXIST;
    auto it = r->attached.find({target, target_chn});
    if (it == r->attached.end()) return VMP_ERR_UNEXIST;
    // Replaces all the settings at once under the lock, so a blend sees either the old set or the
    // new one.
    it->second = *disp;
    return VMP_OK;
}

int vmp_rgn_set_bitmap(int handle, int format, int width, int height, const void *data) {
    if (!in_range(handle, 0, VMP_MAX_RGN - 1) || (format != VMP_RGN_ARGB8888 && format != VMP_RGN_ARGB1555) ||
        !data || width < 1 || height < 1)
        return VMP_ERR_PARAM;
    // Convert outside the lock: the blend in the capture and encoder threads
    // should not wait on a large bitmap.
    std::vector<uint8_t> yuva((size_t)width * height * 4);
    {
        // An early check that spares the conversion for an unknown handle or an oversized bitmap.
        // Its result does not hold once the lock is released.
        std::lock_guard<std::mutex> lk(g_rgn_mu);
        Region *r = g_rgn[handle].get();
        if (!r) return VMP_ERR_UNEXIST;
        if (width > r->w || height > r->h) return VMP_ERR_PARAM;
    }
    for (int i = 0; i < width * height; ++i) {
        int a, rr, g, b;
        if (format == VMP_RGN_ARGB8888) {
            uint32_t p;
            // Copied out because the caller's data need not be aligned for a 32-bit read. The
            // value is in native byte order with alpha in the top byte.
            memcpy(&p, (const uint8_t *)data + (size_t)i * 4, 4);
            a = p >> 24;
            rr = (p >> 16) & 0xff;
            g = (p >> 8) & 0xff;
            b = p & 0xff;
        } else {
            uint16_t p;
            memcpy(&p, (const uint8_t *)data + (size_t)i * 2, 2);
            // One alpha bit: a pixel is either opaque or absent.
            a = (p & 0x8000) ? 255 : 0;
            // Spreads 5 bits over the full 8-bit range: 31 becomes 255 and 16 becomes 131. A plain
            // shift by 3 would stop at 248.
            rr = ((p >> 10) & 0x1f) * 255 / 31;
            g = ((p >> 5) & 0x1f) * 255 / 31;
            b = (p & 0x1f) * 255 / 31;
        }
        to_yuva(rr, g, b, a, &yuva[(size_t)i * 4]);
    }
    // The region may have been destroyed, or created anew with another size, during the
    // conversion, so both checks are repeated before the bitmap is stored.
    std::lock_guard<std::mutex> lk(g_rgn_mu);
    Region *r = g_rgn[handle].get();
    if (!r) return VMP_ERR_UNEXIST;
    if (width > r->w || height > r->h) return VMP_ERR_PARAM;
    r->bw = width;
    r->bh = height;
    // Size and pixels change under one lock, as blend_one uses bw and bh to index this buffer.
    r->yuva = std::move(yuva);
    return VMP_OK;
}

int vmp_test_rgn_bitmap(int handle, int *w, int *h, std::vector<uint8_t> *yuva) {
    if (!in_range(handle, 0, VMP_MAX_RGN - 1) || !w || !h || !yuva) return -1;
    std::lock_guard<std::mutex> lk(g_rgn_mu);
    Region *r = g_rgn[handle].get();
    if (!r || r->yuva.empty()) return -1;
    *w = r->bw;
    *h = r->bh;
    *yuva = r->yuva;
    return 0;
}
