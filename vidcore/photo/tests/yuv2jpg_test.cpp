// Picture conversion: colours by layout, row doubling of half-height
// frames, BMP rows, the scaler's sampling, and the JPEG writer's failures.
#include "photo.h"
#include "test_root.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

namespace {

// A frame of the layout with the same Y, U, V everywhere.
std::vector<uint8_t> uniform(int layout, int w, int h, uint8_t y, uint8_t u, uint8_t v) {
    std::vector<uint8_t> f(static_cast<size_t>(w) * h * 2, 0);
    memset(f.data(), y, static_cast<size_t>(w) * h);
    uint8_t *c = f.data() + static_cast<size_t>(w) * h;
    const size_t q = static_cast<size_t>(w) * h / 4;
    switch (layout) {
    case 0: memset(c, u, q); memset(c + q, v, q); break;
    case 1: memset(c, v, q); memset(c + q, u, q); break;
    case 2: case 3: case 4: case 5: {
        const size_t pairs = (layout <= 3 ? q : 2 * q);
        const bool uv = layout == 2 || layout == 4;
        for (size_t i = 0; i < pairs; ++i) {
            c[2 * i] = uv ? u : v;
            c[2 * i + 1] = uv ? v : u;
        }
        break;
    }
    default: break;
    }
    return f;
}

uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Width and height of a JPEG file, {0, 0} when it is not one.
std::pair<int, int> jpeg_size(const std::string &path) {
    FILE *fp = fopen(path.c_str(), "rb");
    if (!fp)
        return {0, 0};
    jpeg_decompress_struct d;
    jpeg_error_mgr e;
    d.err = jpeg_std_error(&e);
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, fp);
    std::pair<int, int> wh{0, 0};
    if (jpeg_read_header(&d, TRUE) == JPEG_HEADER_OK)
        wh = {static_cast<int>(d.image_width), static_cast<int>(d.image_height)};
    jpeg_destroy_decompress(&d);
    fclose(fp);
    return wh;
}

} // namespace

// Fixed point rounds in the 4:2:0 layouts, double precision truncates in
// the 4:2:2 ones: R 179 against 178 for Y 0, V 255.
TEST(PictureConversion, ColoursByLayout) {
    struct Case {
        uint8_t y, u, v;
        uint8_t rgb420[3], rgb422[3];
    } cases[] = {
        {16, 128, 128, {16, 16, 16}, {16, 16, 16}},
        {255, 128, 128, {255, 255, 255}, {255, 255, 255}},
        {0, 128, 255, {179, 0, 0}, {178, 0, 0}},
        {128, 0, 128, {128, 172, 0}, {128, 172, 0}},
    };
    for (const Case &c : cases) {
        for (int layout = 0; layout <= 6; ++layout) {
            SCOPED_TRACE("Y " + std::to_string(c.y) + " V " + std::to_string(c.v) + " layout " +
                         std::to_string(layout));
            std::vector<uint8_t> f = uniform(layout, 4, 4, c.y, c.u, c.v);
            uint8_t *img = yuv_to_bmp_image(layout, f.data(), 4, 4);
            ASSERT_NE(img, nullptr);
            const uint8_t *px = img + 52; // B, G, R
            const uint8_t *want = layout <= 3 ? c.rgb420 : c.rgb422;
            if (layout == 6)
                EXPECT_TRUE(px[0] == c.y && px[1] == c.y && px[2] == c.y);
            else
                EXPECT_TRUE(px[2] == want[0] && px[1] == want[1] && px[0] == want[2])
                    << int(px[2]) << "," << int(px[1]) << "," << int(px[0]);
            free(img);
        }
    }
}

// Width 6: 18 bytes of pixels and 2 of zero padding per row; a frame of
// height 2 (2·2 < 6) comes out 4 rows high, bottom row first, each frame
// row twice.
TEST(PictureConversion, BmpRowsAndDoubling) {
    TestRoot root;
    for (int layout = 0; layout <= 6; ++layout) {
        SCOPED_TRACE(layout);
        std::vector<uint8_t> f = uniform(layout, 6, 2, 0, 128, 128);
        memset(f.data(), 200, 6);     // top row bright
        memset(f.data() + 6, 50, 6);  // bottom row dark
        const std::string path = root.path() + "/tmp/p.bmp";
        ASSERT_EQ(yuv_to_bmp_file(layout, f.data(), 6, 2, path.c_str()), 54 + 4 * 20);
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(b.size(), 54u + 80u);
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        EXPECT_EQ(le32(&b[2]), 134u);
        EXPECT_EQ(le32(&b[10]), 54u);
        EXPECT_EQ(le32(&b[18]), 6u);
        EXPECT_EQ(le32(&b[22]), 4u);
        EXPECT_EQ(le32(&b[34]), 80u);
        const uint8_t *rows = &b[54];
        for (int r = 0; r < 4; ++r) {
            EXPECT_EQ(rows[r * 20 + 18], 0);
            EXPECT_EQ(rows[r * 20 + 19], 0);
            EXPECT_EQ(rows[r * 20], r < 2 ? 50 : 200) << "stored row " << r;
        }
        EXPECT_EQ(memcmp(rows, rows + 20, 20), 0);
        EXPECT_EQ(memcmp(rows + 40, rows + 60, 20), 0);
    }
    EXPECT_EQ(yuv_to_bmp_file(2, uniform(2, 6, 2, 0, 0, 0).data(), 6, 2, (root.path() + "/none/p.bmp").c_str()), 0);
    EXPECT_NE(access((root.path() + "/none/p.bmp").c_str(), F_OK), 0);
}

TEST(PictureConversion, JpegSizeAndFailures) {
    TestRoot root;
    const std::string path = root.path() + "/tmp/p.jpg";
    // Doubled only when twice the height is below the width.
    const int sizes[][4] = {{192, 54, 192, 108}, {192, 96, 192, 96}, {192, 108, 192, 108}};
    for (auto &s : sizes) {
        std::vector<uint8_t> f = uniform(2, s[0], s[1], 90, 100, 160);
        ASSERT_EQ(yuv_to_jpeg_file(2, f.data(), s[0], s[1], path.c_str()), 0);
        EXPECT_EQ(jpeg_size(path), std::make_pair(s[2], s[3])) << s[0] << "x" << s[1];
    }

    testing::internal::CaptureStderr();
    EXPECT_EQ(yuv_to_jpeg_file(2, uniform(2, 8, 8, 0, 0, 0).data(), 8, 8, (root.path() + "/none/p.jpg").c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "can't open " + root.path() + "/none/p.jpg\n");

    // The library's error exit (an empty image) leaves the writer, which
    // removes what it had begun instead of leaving a broken file.
    const std::string bad = root.path() + "/tmp/bad.jpg";
    std::vector<uint8_t> tiny = uniform(2, 8, 8, 0, 0, 0);
    EXPECT_EQ(yuv_to_jpeg_file(2, tiny.data(), 0, 8, bad.c_str()), -1);
    EXPECT_NE(access(bad.c_str(), F_OK), 0);
}

// 3840x2160 to 192x108: every output sample is source pixel (20i, 20j)
// exactly; chroma pair (i/2, j/2) is the source pair (20·i/2, 20·j/2).
TEST(PictureConversion, ScalerSamplesExactlyAndStaysInside) {
    const int sw = 3840, sh = 2160, dw = 192, dh = 108;
    std::vector<uint8_t> src(static_cast<size_t>(sw) * sh * 3 / 2);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x)
            src[static_cast<size_t>(y) * sw + x] = static_cast<uint8_t>(x * 7 + y * 13);
    uint8_t *uv = src.data() + static_cast<size_t>(sw) * sh;
    for (int y = 0; y < sh / 2; ++y)
        for (int x = 0; x < sw; ++x)
            uv[static_cast<size_t>(y) * sw + x] = static_cast<uint8_t>(x * 3 + y * 5 + (x & 1) * 100);
    std::vector<uint8_t> dst(static_cast<size_t>(dw) * dh * 3 / 2);
    ASSERT_EQ(nv12_scale_bilinear(src.data(), dst.data(), sw, sh, dw, dh), 0);
    int bad = 0;
    for (int i = 0; i < dh; ++i)
        for (int j = 0; j < dw; ++j) {
            bad += dst[static_cast<size_t>(i) * dw + j] != src[static_cast<size_t>(20 * i) * sw + 20 * j];
            if (i % 2 == 0 && j % 2 == 0) {
                const uint8_t *s = uv + static_cast<size_t>(20 * (i / 2)) * sw + 2 * (20 * (j / 2));
                const uint8_t *d = dst.data() + dw * dh + static_cast<size_t>(i / 2) * dw + 2 * (j / 2);
                bad += d[0] != s[0] || d[1] != s[1];
            }
        }
    EXPECT_EQ(bad, 0);

    // Upscaling reaches the last row and column: the neighbours are held
    // there (the sanitizer build sees any read past the exact buffer).
    std::vector<uint8_t> small(6 * 4 * 3 / 2, 77);
    std::vector<uint8_t> big(16 * 10 * 3 / 2);
    ASSERT_EQ(nv12_scale_bilinear(small.data(), big.data(), 6, 4, 16, 10), 0);
    for (uint8_t b : big)
        ASSERT_EQ(b, 77);
}

namespace {

// The scaler as first written, one pixel at a time: the thumbnails stored
// so far came from it, so the scaler must give these bytes exactly.
void scale_pixel_by_pixel(const uint8_t *src, uint8_t *dst, int src_width, int src_height, int dst_width,
                          int dst_height) {
    const float rx = static_cast<float>(src_width) / dst_width;
    const float ry = static_cast<float>(src_height) / dst_height;
    const uint8_t *src_uv = src + static_cast<size_t>(src_width) * src_height;
    uint8_t *dst_uv = dst + static_cast<size_t>(dst_width) * dst_height;
    auto lerp = [](float a, float b, float c, float d, float wx, float wy) {
        return (a * (1 - wx) + b * wx) * (1 - wy) + (c * (1 - wx) + d * wx) * wy;
    };
    for (int i = 0; i < dst_height; ++i) {
        const float fy = i * ry;
        const int y0 = static_cast<int>(fy);
        const float wy = fy - y0;
        const int y1 = y0 + 1 < src_height ? y0 + 1 : src_height - 1;
        for (int j = 0; j < dst_width; ++j) {
            const float fx = j * rx;
            const int x0 = static_cast<int>(fx);
            const float wx = fx - x0;
            const int x1 = x0 + 1 < src_width ? x0 + 1 : src_width - 1;
            const uint8_t *r0 = src + static_cast<size_t>(y0) * src_width;
            const uint8_t *r1 = src + static_cast<size_t>(y1) * src_width;
            dst[static_cast<size_t>(i) * dst_width + j] =
                static_cast<uint8_t>(static_cast<unsigned>(lerp(r0[x0], r0[x1], r1[x0], r1[x1], wx, wy)));
            if (i % 2 == 0 && j % 2 == 0) {
                const int cy = static_cast<int>((i / 2) * ry);
                const int cx = static_cast<int>((j / 2) * rx);
                const int cx1 = cx + 1 < src_width / 2 ? cx + 1 : src_width / 2 - 1;
                const int cy1 = cy + 1 < src_height / 2 ? cy + 1 : src_height / 2 - 1;
                const uint8_t *c0 = src_uv + static_cast<size_t>(cy) * src_width;
                const uint8_t *c1 = src_uv + static_cast<size_t>(cy1) * src_width;
                uint8_t *out = dst_uv + static_cast<size_t>(i / 2) * (dst_width / 2) * 2 + (j / 2) * 2;
                for (int k = 0; k < 2; ++k)
                    out[k] = static_cast<uint8_t>(static_cast<unsigned>(
                        lerp(c0[2 * cx + k], c0[2 * cx1 + k], c1[2 * cx + k], c1[2 * cx1 + k], wx, wy)));
            }
        }
    }
}

} // namespace

// Whole ratios (the 1080p and 2160p thumbnails), fractional ones both ways
// and the odd sizes: the scaler's bytes equal the pixel-by-pixel ones.
TEST(PictureConversion, ScalerBytesEqualThePixelByPixelScaler) {
    struct Case {
        int sw, sh, dw, dh;
    } cases[] = {{1920, 1080, 192, 108}, {3840, 2160, 192, 108}, {1280, 720, 192, 108}, {720, 576, 192, 108},
                 {1000, 562, 191, 107},  {6, 4, 16, 10},         {640, 480, 640, 480},  {200, 100, 64, 36},
                 {382, 214, 191, 107},   {1920, 1080, 960, 540}};
    uint32_t seed = 7;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " -> " + std::to_string(c.dw) + "x" +
                     std::to_string(c.dh));
        std::vector<uint8_t> src(static_cast<size_t>(c.sw) * c.sh * 3 / 2);
        for (uint8_t &b : src) {
            seed = seed * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(seed >> 24);
        }
        // Room past the end for the odd sizes' last chroma pair, marked.
        const size_t n = static_cast<size_t>(c.dw) * c.dh * 3 / 2 + c.dw + 2;
        std::vector<uint8_t> ours(n, 0xa5), want(n, 0xa5);
        ASSERT_EQ(nv12_scale_bilinear(src.data(), ours.data(), c.sw, c.sh, c.dw, c.dh), 0);
        scale_pixel_by_pixel(src.data(), want.data(), c.sw, c.sh, c.dw, c.dh);
        size_t first_diff = n;
        for (size_t i = 0; i < n && first_diff == n; ++i)
            if (ours[i] != want[i])
                first_diff = i;
        EXPECT_EQ(first_diff, n) << "byte " << first_diff << " of " << n;
        if (c.sw % 2 != 0 || c.sh % 2 != 0)
            continue;
        // The same picture as a decoder's planes, rows padded past the
        // width: the planar scaler gives the same bytes.
        const int ys = c.sw + 32, cs = c.sw / 2 + 16;
        std::vector<uint8_t> y(static_cast<size_t>(ys) * c.sh, 0xee), u(static_cast<size_t>(cs) * c.sh / 2, 0xee),
            v(u.size(), 0xee);
        const uint8_t *uv = src.data() + static_cast<size_t>(c.sw) * c.sh;
        for (int r = 0; r < c.sh; ++r)
            memcpy(&y[static_cast<size_t>(r) * ys], &src[static_cast<size_t>(r) * c.sw], c.sw);
        for (int r = 0; r < c.sh / 2; ++r)
            for (int x = 0; x < c.sw / 2; ++x) {
                u[static_cast<size_t>(r) * cs + x] = uv[static_cast<size_t>(r) * c.sw + 2 * x];
                v[static_cast<size_t>(r) * cs + x] = uv[static_cast<size_t>(r) * c.sw + 2 * x + 1];
            }
        std::vector<uint8_t> planar(n, 0xa5);
        ASSERT_EQ(yuv420p_scale_bilinear(y.data(), ys, u.data(), cs, v.data(), cs, planar.data(), c.sw, c.sh, c.dw,
                                         c.dh),
                  0);
        EXPECT_TRUE(planar == want) << "the planar scaler's bytes differ";
    }
}
