// Raw YUV frames into JPEG and BMP files, and the bilinear NV12 scaler of
// the thumbnails.
#include "photo.h"

#include "hostroot.h"
#include "log.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

namespace {

inline uint8_t clamp_fixed(int64_t s) {
    s += 524288;
    if (s < 0)
        s = 0;
    if (s > 268435455)
        s = 268435455;
    return static_cast<uint8_t>(s >> 20);
}

inline uint8_t clamp_double(double v) {
    int i = static_cast<int>(v); // toward zero
    return static_cast<uint8_t>(i < 0 ? 0 : i > 255 ? 255 : i);
}

// The chroma pair of pixel (row, col); false for a layout without chroma or
// an unknown one.
inline bool chroma_at(int layout, const uint8_t *f, int w, int h, int row, int col, int *u, int *v) {
    const size_t wh = static_cast<size_t>(w) * h;
    switch (layout) {
    case 0:
    case 1: {
        size_t off = static_cast<size_t>(w / 2) * (row / 2) + col / 2;
        size_t first = wh + off, second = wh + wh / 4 + off;
        *u = f[layout == 0 ? first : second];
        *v = f[layout == 0 ? second : first];
        return true;
    }
    case 2:
    case 3: {
        size_t p = wh + static_cast<size_t>(w) * (row / 2) + 2 * (col / 2);
        *u = f[layout == 2 ? p : p + 1];
        *v = f[layout == 2 ? p + 1 : p];
        return true;
    }
    case 4:
    case 5: {
        size_t p = wh + static_cast<size_t>(w) * row + 2 * (col / 2);
        *u = f[layout == 4 ? p : p + 1];
        *v = f[layout == 4 ? p + 1 : p];
        return true;
    }
    default:
        return false;
    }
}

// One pixel as R, G, B; false for an unknown layout.
inline bool pixel_rgb(int layout, const uint8_t *f, int w, int h, int row, int col, uint8_t rgb[3]) {
    const int y = f[static_cast<size_t>(row) * w + col];
    if (layout == 6) {
        rgb[0] = rgb[1] = rgb[2] = static_cast<uint8_t>(y);
        return true;
    }
    int u = 0, v = 0;
    if (!chroma_at(layout, f, w, h, row, col, &u, &v))
        return false;
    u -= 128;
    v -= 128;
    if (layout <= 3) {
        const int64_t base = static_cast<int64_t>(y) << 20;
        rgb[0] = clamp_fixed(base + 1475871LL * v);
        rgb[1] = clamp_fixed(base - 362283LL * u - 751724LL * v);
        rgb[2] = clamp_fixed(base + 1865417LL * u);
    } else {
        rgb[0] = clamp_double(y + 1.402 * v);
        rgb[1] = clamp_double((y - 0.344 * u) - 0.714 * v);
        rgb[2] = clamp_double(y + 1.772 * u);
    }
    return true;
}

inline uint8_t clamp_fixed32(int32_t s) {
    s = (s + 524288) >> 20;
    return static_cast<uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s);
}

inline void put_rgb(uint8_t *out, int32_t base, int32_t r_add, int32_t g_add, int32_t b_add) {
    out[0] = clamp_fixed32(base + r_add);
    out[1] = clamp_fixed32(base + g_add);
    out[2] = clamp_fixed32(base + b_add);
}

// One row of an NV12 (or NV21) frame as RGB, each chroma pair worked out
// once for its two columns. The same fixed-point sums as pixel_rgb: they
// stay well inside 32 bits.
void nv_row_rgb(bool nv21, const uint8_t *f, int w, int h, int row, uint8_t *out) {
    const uint8_t *luma = f + static_cast<size_t>(row) * w;
    const uint8_t *pair = f + static_cast<size_t>(w) * h + static_cast<size_t>(w) * (row / 2);
    const int ui = nv21 ? 1 : 0, vi = nv21 ? 0 : 1;
    int c = 0;
    for (; c < w; c += 2) {
        const int u = pair[c + ui] - 128;
        const int v = pair[c + vi] - 128;
        const int32_t r_add = 1475871 * v;
        const int32_t g_add = -362283 * u - 751724 * v;
        const int32_t b_add = 1865417 * u;
        put_rgb(out + 3 * c, static_cast<int32_t>(luma[c]) << 20, r_add, g_add, b_add);
        if (c + 1 < w)
            put_rgb(out + 3 * c + 3, static_cast<int32_t>(luma[c + 1]) << 20, r_add, g_add, b_add);
    }
}

// One row of any layout as RGB.
void row_rgb(int layout, const uint8_t *f, int w, int h, int row, uint8_t *out) {
    if (layout == 2 || layout == 3) {
        nv_row_rgb(layout == 3, f, w, h, row, out);
        return;
    }
    for (int c = 0; c < w; ++c)
        pixel_rgb(layout, f, w, h, row, c, out + static_cast<size_t>(c) * 3);
}

struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// What a failed write of the file left in errno when the compressor gave
// up (kept apart from the locals, which the jump leaves indeterminate).
thread_local int t_jpeg_exit_errno = 0;

void put_le32(uint8_t *p, uint32_t v) {
    p[0] = v & 0xff;
    p[1] = (v >> 8) & 0xff;
    p[2] = (v >> 16) & 0xff;
    p[3] = (v >> 24) & 0xff;
}

void put_le16(uint8_t *p, uint16_t v) {
    p[0] = v & 0xff;
    p[1] = (v >> 8) & 0xff;
}

// The picture's file, new or emptied, opened without following a link of
// its name (it may lie on a card that held links when it came in).
FILE *open_picture(const std::string &file) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    FILE *fp = fdopen(fd, "wb");
    if (!fp) {
        const int err = errno;
        close(fd);
        errno = err;
    }
    return fp;
}

// Closes the picture and, when it was not written whole, removes it; errno
// says what failed. True when the file is there whole.
bool close_picture(FILE *fp, const std::string &file, bool written) {
    int err = written ? 0 : (errno ? errno : EIO);
    if (fflush(fp) != 0 && !err)
        err = errno;
    if (fclose(fp) != 0 && !err)
        err = errno;
    if (!err)
        return true;
    unlink(file.c_str());
    errno = err;
    return false;
}

} // namespace

// libjpeg's contract: an error exit must not return. We leave the
// compressor by longjmp, and the writer removes what it had begun.
extern "C" void jpeg_error_exit_handler(j_common_ptr cinfo) {
    const int write_errno = errno;
    log_debug("yuv2jpg", __FUNCTION__, __LINE__, "jpeg_error_exit_handler error \n ");
    JpegError *err = reinterpret_cast<JpegError *>(cinfo->err);
    t_jpeg_exit_errno = write_errno;
    longjmp(err->jump, 1);
}

int yuv_to_jpeg_file(int layout, const uint8_t *frame, int width, int height, const char *path) {
    jpeg_compress_struct cinfo;
    JpegError jerr;
    cinfo.err = jpeg_std_error(&jerr.mgr);
    jerr.mgr.error_exit = jpeg_error_exit_handler;
    // Touched after setjmp: volatile, so the error path sees their values.
    FILE *volatile fp = nullptr;
    uint8_t *volatile rgb = nullptr;
    const std::string file = fs_path(path ? path : "");
    if (setjmp(jerr.jump)) {
        // A short write (a full card) ends here too: errno tells.
        const int err = t_jpeg_exit_errno ? t_jpeg_exit_errno : EIO;
        jpeg_destroy_compress(&cinfo);
        if (fp) {
            fclose(fp);
            unlink(file.c_str());
        }
        free(rgb);
        errno = err;
        return -1;
    }
    jpeg_create_compress(&cinfo);

    errno = 0;
    t_jpeg_exit_errno = 0;
    fp = open_picture(file);
    if (!fp) {
        fprintf(stderr, "can't open %s\n", path ? path : "");
        jpeg_destroy_compress(&cinfo);
        return -1;
    }
    jpeg_stdio_dest(&cinfo, fp);
    const bool doubled = 2 * height < width;
    cinfo.image_width = width;
    cinfo.image_height = doubled ? 2 * height : height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);

    // One row at a time: the compressor takes rows in order.
    const size_t row_bytes = static_cast<size_t>(width) * 3;
    rgb = static_cast<uint8_t *>(calloc(1, row_bytes ? row_bytes : 1));
    if (!rgb)
        longjmp(jerr.jump, 1); // the error path: nothing half-written stays

    for (int r = 0; r < height; ++r) {
        row_rgb(layout, frame, width, height, r, rgb);
        JSAMPROW row = rgb;
        bool stop = false;
        for (int times = doubled ? 2 : 1; times > 0; --times) {
            cinfo.err->msg_code = 0;
            jpeg_write_scanlines(&cinfo, &row, 1);
            if (cinfo.err->msg_code != 0) {
                stop = true;
                break;
            }
        }
        if (stop)
            break;
    }
    jpeg_finish_compress(&cinfo);
    FILE *done = fp;
    fp = nullptr;
    jpeg_destroy_compress(&cinfo);
    free(rgb);
    return close_picture(done, file, true) ? 0 : -1;
}

uint8_t *yuv_to_bmp_image(int layout, const uint8_t *frame, int width, int height) {
    const bool doubled = 2 * height < width;
    const int h2 = doubled ? 2 * height : height;
    const size_t row_size = static_cast<size_t>((width * 24 + 31) / 32) * 4;
    const size_t image_size = static_cast<size_t>(h2) * row_size;
    uint8_t *block = static_cast<uint8_t *>(calloc(1, image_size + 52));
    if (!block)
        return nullptr;
    // Offsets are the file's less the 2-byte signature.
    put_le32(block + 0, static_cast<uint32_t>(54 + image_size));
    put_le32(block + 8, 54);
    put_le32(block + 12, 40);
    put_le32(block + 16, static_cast<uint32_t>(width));
    put_le32(block + 20, static_cast<uint32_t>(h2));
    put_le16(block + 24, 1);
    put_le16(block + 26, 24);
    put_le32(block + 32, static_cast<uint32_t>(image_size));
    uint8_t *pixels = block + 52;
    for (int r = 0; r < height; ++r) {
        const int stored = doubled ? 2 * (height - 1 - r) : h2 - 1 - r;
        uint8_t *dst = pixels + static_cast<size_t>(stored) * row_size;
        bool known = true;
        for (int c = 0; c < width && known; ++c) {
            uint8_t rgb[3];
            known = pixel_rgb(layout, frame, width, height, r, c, rgb);
            if (known) {
                dst[c * 3] = rgb[2];
                dst[c * 3 + 1] = rgb[1];
                dst[c * 3 + 2] = rgb[0];
            }
        }
        if (doubled)
            memcpy(dst + row_size, dst, row_size);
    }
    return block;
}

int yuv_to_bmp_file(int layout, const uint8_t *frame, int width, int height, const char *path) {
    uint8_t *block = yuv_to_bmp_image(layout, frame, width, height);
    if (!block)
        return 0;
    uint32_t file_size = block[0] | (block[1] << 8) | (block[2] << 16) | (static_cast<uint32_t>(block[3]) << 24);
    const std::string file = fs_path(path ? path : "");
    FILE *fp = open_picture(file);
    if (!fp) {
        free(block);
        return 0;
    }
    errno = 0;
    const bool written = fwrite("BM", 1, 2, fp) == 2 && fwrite(block, 1, file_size - 2, fp) == file_size - 2;
    free(block);
    return close_picture(fp, file, written) ? static_cast<int>(file_size) : 0;
}

namespace {

struct Yuv420Planes {
    const uint8_t *y;
    int y_stride;
    const uint8_t *u;
    int u_stride;
    const uint8_t *v;
    int v_stride;
};

// Whole ratios (a 1080p or 2160p picture to the thumbnail): every sample
// falls on a source pixel, so each weight below is zero and each output
// sample is that pixel; the same bytes without the weights' work.
template <int kStep>
void sample_whole_into_nv12(const Yuv420Planes &src, uint8_t *dst, int sx, int sy, int dst_width, int dst_height) {
    uint8_t *dst_uv = dst + static_cast<size_t>(dst_width) * dst_height;
    for (int i = 0; i < dst_height; ++i) {
        const uint8_t *r0 = src.y + static_cast<size_t>(i) * sy * src.y_stride;
        uint8_t *out_row = dst + static_cast<size_t>(i) * dst_width;
        for (int j = 0; j < dst_width; ++j)
            out_row[j] = r0[j * sx];
        if (i % 2 != 0)
            continue;
        const size_t cy = static_cast<size_t>(i / 2) * sy;
        const uint8_t *u = src.u + cy * src.u_stride, *v = src.v + cy * src.v_stride;
        uint8_t *out_uv = dst_uv + static_cast<size_t>(i / 2) * (dst_width / 2) * 2;
        for (int j = 0; j < dst_width; j += 2) {
            const int cx = kStep * (j / 2) * sx;
            out_uv[j] = u[cx];
            out_uv[j + 1] = v[cx];
        }
    }
}

// The scaling of one picture into NV12, its chroma samples kStep bytes
// apart (2 in an interleaved plane, 1 in a plane of their own).
template <int kStep>
void scale_bilinear_into_nv12(const Yuv420Planes &src, uint8_t *dst, int src_width, int src_height, int dst_width,
                              int dst_height) {
    if (dst_width > 0 && dst_height > 0 && src_width % dst_width == 0 && src_height % dst_height == 0) {
        sample_whole_into_nv12<kStep>(src, dst, src_width / dst_width, src_height / dst_height, dst_width,
                                      dst_height);
        return;
    }
    const float rx = static_cast<float>(src_width) / dst_width;
    const float ry = static_cast<float>(src_height) / dst_height;
    uint8_t *dst_uv = dst + static_cast<size_t>(dst_width) * dst_height;
    auto lerp = [](float a, float b, float c, float d, float wx, float wy) {
        return (a * (1 - wx) + b * wx) * (1 - wy) + (c * (1 - wx) + d * wx) * wy;
    };
    auto to_byte = [](float v) { return static_cast<uint8_t>(static_cast<unsigned>(v)); };
    // The source columns and weight of every output column, worked out once
    // for all rows; for the even ones also the source chroma pair's columns.
    struct Column {
        int x0, x1;
        float wx;
        int cx, cx1;
    };
    std::vector<Column> cols(static_cast<size_t>(dst_width));
    for (int j = 0; j < dst_width; ++j) {
        Column &c = cols[static_cast<size_t>(j)];
        const float fx = j * rx;
        c.x0 = static_cast<int>(fx);
        c.wx = fx - c.x0;
        c.x1 = c.x0 + 1 < src_width ? c.x0 + 1 : src_width - 1;
        c.cx = static_cast<int>((j / 2) * rx);
        c.cx1 = c.cx + 1 < src_width / 2 ? c.cx + 1 : src_width / 2 - 1;
    }
    for (int i = 0; i < dst_height; ++i) {
        const float fy = i * ry;
        const int y0 = static_cast<int>(fy);
        const float wy = fy - y0;
        const int y1 = y0 + 1 < src_height ? y0 + 1 : src_height - 1;
        const uint8_t *r0 = src.y + static_cast<size_t>(y0) * src.y_stride;
        const uint8_t *r1 = src.y + static_cast<size_t>(y1) * src.y_stride;
        uint8_t *out_row = dst + static_cast<size_t>(i) * dst_width;
        // A zero weight leaves the neighbour out exactly (it adds +0), so a
        // sample that falls on a source pixel is that pixel's value.
        if (wy == 0) {
            for (int j = 0; j < dst_width; ++j) {
                const Column &c = cols[static_cast<size_t>(j)];
                out_row[j] = c.wx == 0 ? r0[c.x0] : to_byte(r0[c.x0] * (1 - c.wx) + r0[c.x1] * c.wx);
            }
        } else {
            for (int j = 0; j < dst_width; ++j) {
                const Column &c = cols[static_cast<size_t>(j)];
                out_row[j] = to_byte(lerp(r0[c.x0], r0[c.x1], r1[c.x0], r1[c.x1], c.wx, wy));
            }
        }
        if (i % 2 != 0)
            continue;
        // The chroma pairs take the weights of the luma sample they sit on.
        const int cy = static_cast<int>((i / 2) * ry);
        const int cy1 = cy + 1 < src_height / 2 ? cy + 1 : src_height / 2 - 1;
        const uint8_t *rows[2][2] = {
            {src.u + static_cast<size_t>(cy) * src.u_stride, src.u + static_cast<size_t>(cy1) * src.u_stride},
            {src.v + static_cast<size_t>(cy) * src.v_stride, src.v + static_cast<size_t>(cy1) * src.v_stride}};
        uint8_t *out_uv = dst_uv + static_cast<size_t>(i / 2) * (dst_width / 2) * 2;
        for (int j = 0; j < dst_width; j += 2) {
            const Column &c = cols[static_cast<size_t>(j)];
            uint8_t *out = out_uv + (j / 2) * 2;
            if (c.wx == 0 && wy == 0) {
                out[0] = rows[0][0][kStep * c.cx];
                out[1] = rows[1][0][kStep * c.cx];
                continue;
            }
            for (int k = 0; k < 2; ++k) {
                const uint8_t *c0 = rows[k][0], *c1 = rows[k][1];
                out[k] = to_byte(lerp(c0[kStep * c.cx], c0[kStep * c.cx1], c1[kStep * c.cx], c1[kStep * c.cx1], c.wx, wy));
            }
        }
    }
}

} // namespace

int nv12_scale_bilinear(const uint8_t *src, uint8_t *dst, int src_width, int src_height, int dst_width,
                        int dst_height) {
    const uint8_t *src_uv = src + static_cast<size_t>(src_width) * src_height;
    const Yuv420Planes planes{src, src_width, src_uv, src_width, src_uv + 1, src_width};
    scale_bilinear_into_nv12<2>(planes, dst, src_width, src_height, dst_width, dst_height);
    return 0;
}

int yuv420p_scale_bilinear(const uint8_t *y, int y_stride, const uint8_t *u, int u_stride, const uint8_t *v,
                           int v_stride, uint8_t *dst, int src_width, int src_height, int dst_width, int dst_height) {
    const Yuv420Planes planes{y, y_stride, u, u_stride, v, v_stride};
    scale_bilinear_into_nv12<1>(planes, dst, src_width, src_height, dst_width, dst_height);
    return 0;
}
