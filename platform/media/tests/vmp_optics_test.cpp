// Capture behind the simulated optics: the focus target blurs as the VCM
// lens leaves focus, the statistics see it, and a capture without optics
// stays as it was.
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/i2c-dev.h>

#include "board_io.h"
#include "board_sim.h"
#include "vmp_fixture.h"
#include "vmp_internal.h"

namespace {

namespace fs = std::filesystem;

// The VCM lens focused on 150 cm is in focus at code 360.
constexpr int kInFocus = 360;

class VmpOptics : public VmpTest {
protected:
    void SetUp() override {
        VmpTest::SetUp();
        char tmpl[] = "/tmp/voXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
    }
    void TearDown() override {
        if (fd >= 0) bio_close(fd);
        VmpTest::TearDown();
        board_sim_stop();
        fs::remove_all(root);
    }
    void start_board(bool enabled) {
        fs::create_directories(root + "/mnt/hardware");
        fs::create_directories(root + "/sim");
        std::ofstream(root + "/mnt/hardware/hardware.json") << R"({"lens_id": 4})";
        std::ofstream(root + "/sim/board.json")
            << R"({"optics": {"enabled": )" << (enabled ? "true" : "false") << R"(, "subject_cm": 150}})";
        ASSERT_EQ(board_sim_start(root, false), 0);
        fd = bio_open((root + "/dev/i2c-3").c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(bio_ioctl(fd, I2C_SLAVE, 0x0c), 0);
        for (auto f : {0xeca3, 0xa104, 0xf200, 0xdc51}) write_frame(f >> 8, f & 0xff);
    }
    void write_frame(int a, int b) {
        const uint8_t fr[2] = {(uint8_t)a, (uint8_t)b};
        ASSERT_EQ(bio_write(fd, fr, 2), 2);
    }
    void set_code(int code) { write_frame(code >> 4, (code << 4) & 0xff); }
    // The statistics of a picture drawn wholly after the last change: the
    // picture in the making when the lens moved is published first (a late
    // capture may give it a number well past the last one), so the second
    // picture published after the change is the first one surely drawn
    // with the new blur.
    VmpIspStats settled_stats() {
        VmpIspStats st{};
        EXPECT_EQ(vmp_isp_get_stats_wait(&st), VMP_OK);
        for (int changes = 0; changes < 2; ++changes) {
            const uint32_t seen = st.frame_id;
            // A blurred picture takes long to draw on a busy machine under
            // the sanitizers: the wait is for the picture, however long.
            for (int i = 0; i < wait_up_to(30000) / 5 && st.frame_id == seen; ++i) {
                usleep(5000);
                vmp_isp_get_stats(0, &st);
            }
            EXPECT_NE(st.frame_id, seen);
        }
        return st;
    }
    static int vmp_isp_get_stats_wait(VmpIspStats *st) {
        int r = VMP_ERR_NOT_READY;
        for (int i = 0; i < wait_up_to(30000) / 5 && r != VMP_OK; ++i) {
            r = vmp_isp_get_stats(0, st);
            if (r != VMP_OK) usleep(5000);
        }
        return r;
    }
    // A picture of channel 0 drawn after the last change.
    bool settled_picture(VmpPicture *pic) {
        for (int i = 0; i < 3; ++i) {
            if (vmp_vi_get_frame(0, 0, pic, wait_up_to(5000)) != VMP_OK) return false;
            if (i < 2) vmp_vi_release_frame(0, 0, pic);
        }
        return true;
    }

    std::string root;
    int fd = -1;
};

// The focus target's place at 1280x720: 30-line squares, 8 x 6 of them
// inside a border of one square, centred.
constexpr int kTx = 490, kTy = 240, kTw = 300, kTh = 240;

// The statistics over a window: the histogram, the mean and the gradient
// energy across and down, as one pixel at a time gives them, for pictures
// of noise and of flat runs, windows of every width parity, clipped at the
// picture's edges, and the empty window (the whole picture).
TEST(VmpStats, HistogramMeanAndFocusOverTheWindow) {
    // The picture, the window asked for and the part of the picture it
    // covers (x0, y0, x1, y1): a window off the picture's edge is moved in
    // whole, one past it is cut.
    struct {
        int w, h, fx, fy, fw, fh, x0, y0, x1, y1;
    } cases[] = {{320, 240, 0, 0, 0, 0, 0, 0, 320, 240},         {320, 240, 13, 7, 101, 33, 13, 7, 114, 40},
                 {320, 240, 300, 230, 64, 64, 300, 230, 320, 240}, {322, 66, 1, 0, 3, 1, 1, 0, 4, 1},
                 {640, 360, 0, 0, 640, 360, 0, 0, 640, 360},       {64, 64, 63, 63, 5, 5, 63, 63, 64, 64},
                 {4096, 64, 0, 0, 4096, 2, 0, 0, 4096, 2},         {320, 240, -5, -5, 9, 9, 0, 0, 9, 9}};
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (const auto &c : cases)
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " window " + std::to_string(c.fx) + "," +
                         std::to_string(c.fy) + " " + std::to_string(c.fw) + "x" + std::to_string(c.fh) +
                         " kind " + std::to_string(kind));
            vmp::FramePtr f = vmp::frame_alloc(c.w, c.h);
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    f->y()[(size_t)y * f->stride + x] =
                        kind == 0 ? (uint8_t)(next() >> 24) : kind == 1 ? (uint8_t)((x / 7 + y / 5) % 2 ? 255 : 0) : 40;
            VmpIspStats st{};
            vmp::compute_stats(*f, c.fx, c.fy, c.fw, c.fh, 77, &st);

            uint32_t hist[256] = {};
            uint64_t sum = 0, focus = 0, n = 0;
            for (int y = c.y0; y < c.y1; ++y)
                for (int x = c.x0; x < c.x1; ++x) {
                    const uint8_t *r = f->y() + (size_t)y * f->stride;
                    hist[r[x]]++;
                    sum += r[x];
                    ++n;
                    if (x + 1 < c.x1)
                        focus += (uint64_t)((r[x + 1] - r[x]) * (r[x + 1] - r[x]));
                    if (y + 1 < c.y1)
                        focus += (uint64_t)((r[x + f->stride] - r[x]) * (r[x + f->stride] - r[x]));
                }
            EXPECT_EQ(st.frame_id, 77u);
            EXPECT_EQ(st.mean_luma, (int)(sum / n));
            EXPECT_EQ(st.focus_value, focus);
            EXPECT_EQ(memcmp(st.histogram, hist, sizeof hist), 0);
            EXPECT_EQ(st.ae_converged, 1);
        }
}

// The blur of a one-pixel line has the variance of the Gaussian asked for
// and keeps the line's light, along rows and down columns, also well below
// a pixel.
TEST(VmpBlur, ALineSpreadsByTheGaussiansVariance) {
    for (double sigma : {0.3, 0.6, 1.0, 2.0, 4.0}) {
        SCOPED_TRACE(sigma);
        vmp::FramePtr f = vmp::frame_alloc(160, 120);
        for (int y = 0; y < f->h; ++y) memset(f->y() + (size_t)y * f->stride, 16, f->w);
        for (int y = 0; y < f->h; ++y) f->y()[(size_t)y * f->stride + 40] = 235; // a column
        memset(f->y() + (size_t)70 * f->stride + 80, 235, 80);                  // a row, right half
        vmp::frame_blur(*f, sigma);
        auto moments = [](auto at, int centre, double *light, double *var) {
            *light = *var = 0;
            for (int k = -30; k <= 30; ++k) {
                const double v = at(centre + k) - 16.0;
                *light += v;
                *var += v * k * k;
            }
            *var /= *light;
        };
        double light, var;
        moments([&](int x) { return f->y()[(size_t)30 * f->stride + x]; }, 40, &light, &var);
        EXPECT_NEAR(light, 219, 219 * 0.03);
        EXPECT_NEAR(var, sigma * sigma, 0.05 + sigma * sigma * 0.06);
        moments([&](int y) { return f->y()[(size_t)y * f->stride + 120]; }, 70, &light, &var);
        EXPECT_NEAR(light, 219, 219 * 0.03);
        EXPECT_NEAR(var, sigma * sigma, 0.05 + sigma * sigma * 0.06);
    }
}

// Colour is spread as much as light: a line in one chroma component takes
// the half-resolution plane's share of the blur (half the sigma) and keeps
// its weight, and the other component is left alone.
TEST(VmpBlur, ChromaSpreadsAtHalfTheSigma) {
    for (double sigma : {1.0, 4.0, 8.0}) {
        SCOPED_TRACE(sigma);
        vmp::FramePtr f = vmp::frame_alloc(160, 120);
        memset(f->y(), 16, (size_t)f->stride * f->h);
        uint8_t *uv = f->uv();
        for (int y = 0; y < f->h / 2; ++y)
            for (int x = 0; x < f->w / 2; ++x) {
                uv[(size_t)y * f->stride + 2 * x] = x == 40 ? 228 : 128; // U: a column
                uv[(size_t)y * f->stride + 2 * x + 1] = 90;                // V: flat
            }
        vmp::frame_blur(*f, sigma);
        double light = 0, var = 0;
        for (int k = -30; k <= 30; ++k) {
            const double v = uv[(size_t)30 * f->stride + 2 * (40 + k)] - 128.0;
            light += v;
            var += v * k * k;
        }
        var /= light;
        EXPECT_NEAR(light, 100, 100 * 0.03);
        const double s2 = sigma * sigma / 4;
        EXPECT_NEAR(var, s2, 0.05 + s2 * 0.06);
        EXPECT_EQ(uv[(size_t)30 * f->stride + 2 * 40 + 1], 90);
    }
}

TEST_F(VmpOptics, FocusValueFallsSteadilyAwayFromFocus) {
    start_board(true);
    start_capture(1280, 720, 30);
    ASSERT_EQ(vmp_isp_set_focus_window(0, kTx, kTy, kTw, kTh), VMP_OK);
    // Steps of the last search stage either side of focus, then larger ones.
    const int offsets[] = {0, 4, 8, 12, 24, 48, 96, 192};
    double plus[8], minus[8];
    for (int i = 0; i < 8; ++i) {
        set_code(kInFocus + offsets[i]);
        plus[i] = (double)settled_stats().focus_value;
        set_code(kInFocus - offsets[i]);
        minus[i] = (double)settled_stats().focus_value;
    }
    EXPECT_NEAR(plus[0], minus[0], plus[0] * 0.001);
    for (int i = 1; i < 8; ++i) {
        SCOPED_TRACE(offsets[i]);
        // Either side alike, as the blur only knows the distance from focus.
        // Far out the moving bars around the target bleed in, by how much
        // depends on where they stand in the picture sampled, which a busy
        // machine shifts: there only the fall below is checked.
        if (offsets[i] <= 24) {
            EXPECT_NEAR(plus[i], minus[i], plus[i] * 0.05);
        }
        // One search step near focus is plainly seen.
        EXPECT_LT(plus[i], plus[i - 1] * 0.98);
        EXPECT_LT(minus[i], minus[i - 1] * 0.98);
    }
    EXPECT_LT(plus[7], plus[0] * 0.1);
    // The counter burnt in after the blur still reads.
    VmpPicture pic{};
    ASSERT_TRUE(settled_picture(&pic));
    uint32_t counter = 0;
    EXPECT_EQ(vmp_test_read_counter(pic.plane[0], pic.width, pic.height, pic.stride[0], &counter), 0);
    EXPECT_EQ(vmp_vi_release_frame(0, 0, &pic), VMP_OK);
}

TEST_F(VmpOptics, WithoutOpticsTheSceneIsPlainAndSharp) {
    // Optics off: no target and no blur, wherever the lens stands.
    start_board(false);
    set_code(kInFocus + 300);
    start_capture(1280, 720, 30);
    ASSERT_EQ(vmp_isp_set_focus_window(0, kTx, kTy, kTw, kTh), VMP_OK);
    VmpPicture pic{};
    ASSERT_TRUE(settled_picture(&pic));
    // Inside the target's place the bars run down unbroken, and each step
    // between two bars is a single pixel wide.
    const uint8_t *y = pic.plane[0];
    const int stride = pic.stride[0];
    const int row = kTy + 20;
    int steps = 0;
    for (int x = kTx; x < kTx + kTw; ++x) {
        EXPECT_EQ(y[(size_t)row * stride + x], y[(size_t)(row + 30) * stride + x]) << x;
        const int d = std::abs(y[(size_t)row * stride + x + 1] - y[(size_t)row * stride + x]);
        EXPECT_TRUE(d == 0 || d > 20) << x;
        steps += d > 20;
    }
    EXPECT_GE(steps, 1);
    EXPECT_EQ(vmp_vi_release_frame(0, 0, &pic), VMP_OK);
    // The same lens position with optics on: the target is there, blurred.
    vmp_vi_destroy(0);
    board_sim_stop();
    bio_close(fd);
    fd = -1;
    start_board(true);
    set_code(kInFocus + 300);
    start_capture(1280, 720, 30);
    ASSERT_TRUE(settled_picture(&pic));
    int soft = 0;
    for (int x = kTx; x < kTx + kTw; ++x) {
        const int d = std::abs(pic.plane[0][(size_t)row * stride + x + 1] - pic.plane[0][(size_t)row * stride + x]);
        soft += d > 0 && d <= 20;
    }
    EXPECT_GT(soft, 0);
    EXPECT_EQ(vmp_vi_release_frame(0, 0, &pic), VMP_OK);
}

}  // namespace
