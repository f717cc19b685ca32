// The overlay engine on the platform's regions: sizes and places, the font,
// time texts on a fixed clock, time and picture resources and the rugged
// edition's lines, read back as the blend sees each region's bitmap.
#include "osd_engine.h"

#include "../../media/media.h"
#include "test_root.h"
#include "vmp.h"
#include "vmp_test.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_ttf.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One pixel in the order of the region's bytes: luma, blue difference, red difference, alpha.
struct Pixel {
    int y, u, v, a;
};

// Rows follow each other without padding, four bytes to a pixel. at() checks no bounds. In a
// bitmap 80 wide, at(40, 40) reads from byte (40 * 80 + 40) * 4 = 12960.
struct Bitmap {
    int w = 0, h = 0;
    std::vector<uint8_t> yuva;
    Pixel at(int x, int y) const {
        const uint8_t *p = &yuva[(static_cast<size_t>(y) * w + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

// The helper returns a value, so it can only use EXPECT, and a failed read goes on to the caller.
// Check the size before reading pixels, as an empty bitmap has none.
Bitmap bitmap_of(int handle) {
    Bitmap b;
    EXPECT_EQ(vmp_test_rgn_bitmap(handle, &b.w, &b.h, &b.yuva), 0) << "handle " << handle;
    return b;
}

// Red shows as a high V with a low U, blue the other way round. The limits are wide because the
// conversion rounds and JPEG loses detail, so exact values would not hold.
bool is_red(Pixel p) { return p.a == 255 && p.v > 200 && p.u < 128; }
bool is_blue(Pixel p) { return p.a == 255 && p.u > 200 && p.v < 128; }

// Packs three bytes into 24 bits and writes them as four groups of six. One byte left over gives
// two characters and "==", two give three and "=": "A" is 0x41, which gives 16 and 16, so "QQ==".
// The casts to uint8_t keep bytes from 0x80 up from spreading their sign over the other bits.
std::string base64(const std::string &in) {
    static const char *a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size and not i < size - 2, which would wrap around for inputs shorter
    // than two bytes.
    for (; i + 2 < in.size(); i += 3) {
        uint32_t g = uint8_t(in[i]) << 16 | uint8_t(in[i + 1]) << 8 | uint8_t(in[i + 2]);
        for (int s = 18; s >= 0; s -= 6)
            out += a[(g >> s) & 63];
    }
    if (i + 1 == in.size()) {
        uint32_t g = uint8_t(in[i]) << 16;
        out += std::string{a[g >> 18], a[(g >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        uint32_t g = uint8_t(in[i]) << 16 | uint8_t(in[i + 1]) << 8;
        out += std::string{a[g >> 18], a[(g >> 12) & 63], a[(g >> 6) & 63], '='};
    }
    return out;
}

std::string slurp_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class OsdEngine : public ::testing::Test {
  protected:
    // mkdir makes one level at a time, so apps comes before apps/fonts. The engine stores its
    // pictures in appsconfig. The platform has to run before the engine starts on it.
    void SetUp() override {
        mkdir((root_.path() + "/mnt/apps").c_str(), 0755);
        mkdir((root_.path() + "/mnt/apps/fonts").c_str(), 0755);
        mkdir((root_.path() + "/mnt/appsconfig").c_str(), 0755);
        ASSERT_EQ(symlink("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                          (root_.path() + "/mnt/apps/fonts/NotoSansSC-Regular.ttf").c_str()),
                  0);
        ASSERT_EQ(vmp_sys_init(), 0);
        ASSERT_EQ(osd_init(), 0);
    }
    // The rugged lines go first, through their own call, which also works when none were made. The
    // sweep then frees what a test left, while the engine's table still exists.
    void TearDown() override {
        osd_rugged_destroy();
        for (int h = 0; h < OSD_RGN_MAX; ++h)
            osd_rgn_destroy(h, 0);
        osd_deinit();
    }

    // A 64x64 picture of one colour whose top-left 16x16 corner is transparent.
    std::string picture(int w, int h, uint32_t argb, bool png) {
        SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        SDL_FillRect(s, nullptr, argb);
        SDL_Rect corner{0, 0, 16, 16};
        // JPEG has no alpha channel, so only a PNG gets the transparent corner. The size is that
        // of w and h.
        if (png)
            SDL_FillRect(s, &corner, 0);
        // Each call writes over the same file. That is fine because the bytes are returned and the
        // file is not used again.
        const std::string path = root_.path() + "/tmp/pic";
        if (png)
            IMG_SavePNG(s, path.c_str());
        else
            IMG_SaveJPG(s, path.c_str(), 95);
        SDL_FreeSurface(s);
        return slurp_file(path);
    }
    std::string url(const std::string &bytes, bool png) {
        return std::string(png ? "data:image/png;base64," : "data:image/jpeg;base64,") + base64(bytes);
    }
    // An img_path is absolute as seen on the device; the test root in front of it gives the place
    // on the host.
    std::string file(const std::string &img_path) { return root_.path() + img_path; }

    TestRoot root_;
};

// The position is off the grid of 16 on purpose of the checks: 40 and 20 become 32 and 16 in the
// region. Type 2 shows the time without a date, and the opaque blue background is what is_blue()
// looks for.
Json time_resource(int font_size) {
    return Json{{"id", 0},
                {"type", "time"},
                {"position", {{"x", 40}, {"y", 20}}},
                {"layer", 0},
                {"visible", 1},
                {"font_size", font_size},
                {"font_color", {{"r", 255}, {"g", 255}, {"b", 255}, {"a", 255}}},
                {"background_color", {{"r", 0}, {"g", 0}, {"b", 255}, {"a", 255}}},
                {"timestp_type", 2},
                {"date_type", 2}};
}


TEST_F(OsdEngine, RegionSizesAndPlacesAreAlignedOrRefused) {
    // Sizes are rounded up to a multiple of 16 and places down: 100 by 30 at (37, 50) becomes 112
    // by 32 at (32, 48). The four expected values have a meaning only where ok is true.
    struct Case {
        int x, y, w, h, layer;
        bool ok;
        int ex = 0, ey = 0, ew = 0, eh = 0;
    } cases[] = {
        {37, 50, 100, 30, 0, true, 32, 48, 112, 32},
        {0, 0, 4096, 16, 0, true, 0, 0, 4096, 16},
        {0, 0, 4097, 16, 0, false},
        {0, 0, 3, 16, 0, true, 0, 0, 16, 16},
        {4096, 0, 16, 16, 0, true, 4096, 0, 16, 16},
        {4100, 0, 16, 16, 0, true, 4096, 0, 16, 16},
        {4112, 0, 16, 16, 0, false},
        {0, 4636, 16, 16, 0, true, 0, 4624, 16, 16},
        {0, 4640, 16, 16, 0, false},
        {-16, 0, 16, 16, 0, false},
        {0, 0, 16, 16, 8, false},
    };
    for (const Case &c : cases) {
        // At the edges, x 4100 is accepted and lands on 4096 while 4112 is refused; y 4636 lands
        // on 4624 while 4640 is refused. Width 4096 still fits and 4097 does not. Negative places
        // and layer 8 are refused, not clamped.
        const int h = osd_rgn_create(c.x, c.y, c.w, c.h, c.layer, 0, 1);
        SCOPED_TRACE(testing::Message() << "x " << c.x << " y " << c.y << " w " << c.w << " layer " << c.layer);
        if (!c.ok) {
            EXPECT_EQ(h, -1);
            continue;
        }
        ASSERT_GE(h, 0);
        const OsdRegion e = osd_rgn_entry(h);
        EXPECT_EQ(e.x, c.ex);
        EXPECT_EQ(e.y, c.ey);
        EXPECT_EQ(e.width, c.ew);
        EXPECT_EQ(e.height, c.eh);
        // The rounded place must be the same in the engine's table and on the platform, since the
        // two are kept apart.
        RgnDisplayAttr a{};
        ASSERT_EQ(soc_rgn_get_display_attr(h, 0, &a), 0);
        EXPECT_EQ(a.x, c.ex);
        EXPECT_EQ(a.y, c.ey);
        osd_rgn_destroy(h, 0);
        EXPECT_EQ(osd_rgn_entry(h).handle, -1);
    }
}

TEST_F(OsdEngine, TableHoldsOneThousandTwentyFourRegions) {
    // Handles are given out from the lowest free one, so in an empty table the n-th region gets
    // handle n. The call after the last one finds no slot and returns -1.
    for (int i = 0; i < OSD_RGN_MAX; ++i)
        ASSERT_EQ(osd_rgn_create(0, 0, 16, 16, 0, 0, 0), i);
    EXPECT_EQ(osd_rgn_create(0, 0, 16, 16, 0, 0, 0), -1);
    // Out of range or already free: nothing changes.
    osd_rgn_destroy(2000, 0);
    osd_rgn_destroy(5, 0);
    osd_rgn_destroy(5, 0);
    // Slot 5 was destroyed twice but is free once, and it is the only free one, so the next region
    // must get it.
    EXPECT_EQ(osd_rgn_create(0, 0, 16, 16, 0, 0, 0), 5);
    // Visibility goes to the platform; the table keeps the creation value.
    osd_rgn_setup_visible(5, 0, 1);
    RgnDisplayAttr a{};
    ASSERT_EQ(soc_rgn_get_display_attr(5, 0, &a), 0);
    EXPECT_EQ(a.show, 1);
    EXPECT_EQ(osd_rgn_entry(5).visible, 0);
}

TEST_F(OsdEngine, FontSizesAreClampedAndTypesChecked) {
    // Compares sizes through the height of the opened font. A refused type gives no font and is
    // reported as -1, which no real height can equal.
    auto height = [](int size, int type) {
        TTF_Font *f = osd_font_open(size, type);
        const int h = f ? TTF_FontHeight(f) : -1;
        if (f)
            TTF_CloseFont(f);
        return h;
    };
    EXPECT_GT(height(8, 0), 0);
    // Below 8 and above 72 the size is moved to the limit and not refused. The check that 8 is
    // lower than 72 shows that the equal heights are not just a font that ignores its size.
    EXPECT_EQ(height(4, 0), height(8, 0));
    EXPECT_EQ(height(100, 1), height(72, 0));
    EXPECT_LT(height(8, 0), height(72, 0));
    EXPECT_EQ(height(20, 2), -1);
}

TEST(OsdTimeText, FormsOnAFixedClock) {
    // struct tm counts years from 1900 and months from 0. timegm works in UTC, so the weekday does
    // not depend on the time zone of the host.
    auto at = [](int y, int mo, int d, int h, int mi, int s) {
        struct tm t {};
        t.tm_year = y - 1900;
        t.tm_mon = mo - 1;
        t.tm_mday = d;
        t.tm_hour = h;
        t.tm_min = mi;
        t.tm_sec = s;
        t.tm_isdst = -1;
        timegm(&t); // fills the weekday
        return t;
    };
    // ts picks the parts: 0 date and time, 1 time and date, 2 time alone, 3 date alone. dt picks
    // the form of the date and tt the 24-hour (0) or 12-hour (1) clock. In the latter 12:30 stays
    // 12 PM and 00:15 becomes 12 AM. Values outside the lists give an empty text.
    struct Case {
        struct tm t;
        int ts, dt, tt;
        const char *text;
    } cases[] = {
        {at(2024, 2, 3, 13, 5, 9), 0, 2, 1, "2024-2-3 01:05:09 PM"},
        {at(2024, 2, 3, 12, 30, 0), 2, 0, 1, "12:30:00 PM"},
        {at(2024, 2, 3, 0, 15, 0), 2, 0, 1, "12:15:00 AM"},
        {at(2024, 2, 3, 11, 59, 59), 2, 0, 1, "11:59:59 AM"},
        {at(2024, 2, 3, 0, 15, 0), 2, 0, 0, "00:15:00"},
        {at(2022, 9, 14, 8, 0, 0), 3, 3, 0, "Wednesday,September 14,2022"},
        {at(2022, 9, 14, 8, 0, 0), 3, 4, 0, "September 14,2022"},
        {at(2022, 9, 14, 8, 0, 0), 1, 0, 0, "08:00:00 9/14/2022"},
        {at(2022, 9, 14, 8, 0, 0), 0, 1, 0, "2022/9/14 08:00:00"},
        {at(2022, 9, 14, 8, 0, 0), 5, 0, 0, ""},
        {at(2022, 9, 14, 8, 0, 0), 2, 0, 7, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(osd_format_time(c.t, c.ts, c.dt, c.tt), c.text) << c.ts << c.dt << c.tt;

    // Sample texts serve to measure the box, not to be shown, so they need not match the real
    // order: type 1 also has the date in front here. With the time alone the date type is not
    // looked at, so 9 passes; with the date alone an unknown type leaves nothing.
    struct Sample {
        int ts, dt, tt;
        const char *text;
    } samples[] = {
        {0, 2, 1, "2012-12-14 88:88:88 PM"},
        {1, 3, 0, "Wednesday,September 14,2012  88:88:88"},
        {0, 4, 0, "September 14,2012  88:88:88"},
        {2, 9, 1, "88:88:88 PM"},
        {3, 1, 1, "2012/12/14"},
        {3, 7, 0, ""},
        {5, 0, 0, ""},
    };
    for (const Sample &s : samples)
        EXPECT_STREQ(osd_time_sample_text(s.ts, s.dt, s.tt), s.text) << s.ts << s.dt << s.tt;
}

TEST_F(OsdEngine, TimeResourceIsABoxOfItsColoursSizedByItsSample) {
    Json res = time_resource(32);
    ASSERT_EQ(osd_resource_create_time(1, res), 0);
    const int h = osd_layout_region(1, 0);
    ASSERT_GE(h, 0);
    const OsdRegion e = osd_rgn_entry(h);
    EXPECT_EQ(e.x, 32);
    EXPECT_EQ(e.y, 16);
    // Creating the resource writes the measured text size into its JSON. The region is that size
    // rounded up to 16, so the two differ unless the text happens to fit the grid.
    EXPECT_EQ(e.width, osd_align16(res["size"]["w"].get<int>()));
    EXPECT_EQ(e.height, osd_align16(res["size"]["h"].get<int>()));
    Bitmap b = bitmap_of(h);
    ASSERT_EQ(b.w, e.width);
    EXPECT_TRUE(is_blue(b.at(0, 0)));
    // The blue box has a low luma, so pixels above 200 can only be text. A count is enough and
    // does not tie the test to the shapes of one font.
    int white = 0;
    for (int y = 0; y < b.h; ++y)
        for (int x = 0; x < b.w; ++x)
            white += b.at(x, y).y > 200;
    EXPECT_GT(white, 20) << "the text is drawn over the box";
    // Below the text box the bitmap stays transparent.
    EXPECT_EQ(b.at(0, b.h - 1).a, 0);

    // Redrawn on update; nothing after the engine stopped.
    EXPECT_EQ(osd_resource_update_time(), 0);
    osd_deinit();
    EXPECT_EQ(osd_resource_update_time(), 0);
    EXPECT_EQ(osd_layout_region(1, 0), -1);
    // Started again because TearDown stops the engine once more. The new table does not know h, so
    // the region left on the platform is destroyed there directly.
    ASSERT_EQ(osd_init(), 0);
    soc_rgn_destroy(h);
}

TEST_F(OsdEngine, TimeResourceRefusesFontSizesAndEmptySamples) {
    // 15 is just below the smallest size, 16, which other tests use with success. These limits of
    // the resource are separate from the clamping in osd_font_open.
    for (int size : {15, 129}) {
        Json res = time_resource(size);
        EXPECT_EQ(osd_resource_create_time(0, res), -1) << size;
        EXPECT_EQ(osd_layout_region(0, 0), -1);
    }
    Json big = time_resource(100), at72 = time_resource(72);
    ASSERT_EQ(osd_resource_create_time(0, big), 0);
    ASSERT_EQ(osd_resource_create_time(1, at72), 0);
    // 100 is accepted but the font is clamped to 72, so both texts measure the same.
    EXPECT_EQ(big["size"], at72["size"]);
    Json empty = time_resource(32);
    // A timestamp type without a sample gives no size for a region, so the creation fails before
    // one is made.
    empty["timestp_type"] = 5;
    EXPECT_EQ(osd_resource_create_time(2, empty), -1);
    EXPECT_EQ(osd_layout_region(2, 0), -1);
    Json bad = time_resource(32);
    // Layouts are numbered 0 to 3, so 4 is refused although the resource itself is good.
    EXPECT_EQ(osd_resource_create_time(4, bad), -1);
}

TEST_F(OsdEngine, AddedResourcesTakeTheLowestFreeIdAndTheTopLayer) {
    Json list = Json::array();
    // Leaves a gap at id 2. The new resource takes it, and its layer is the length of the list, 3.
    for (int id : {0, 1, 3})
        list.push_back(Json{{"id", id}, {"layer", static_cast<int>(list.size())}, {"type", "time"}});
    Json res = time_resource(32);
    res.erase("id");
    EXPECT_EQ(osd_resource_add_time(0, list, res, 0, 0), 0);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[3]["id"], 2);
    EXPECT_EQ(list[3]["layer"], 3);
    // The size is filled in even though the layout is off and has no region, so the document is
    // complete either way.
    EXPECT_GT(list[3]["size"]["w"].get<int>(), 0);
    EXPECT_EQ(osd_layout_region(0, 2), -1) << "a layout switched off draws nothing";
    // Brings the list from four to eight entries, the most a layout holds; the ninth is refused
    // and the list stays as it is. The next free id after the gap is 4, which is the region
    // checked below.
    for (int i = 0; i < 4; ++i) {
        Json more = time_resource(16);
        EXPECT_EQ(osd_resource_add_time(0, list, more, 1, 1), 0);
    }
    EXPECT_NE(osd_layout_region(0, 4), -1) << "the shown layout draws it at once";
    Json ninth = time_resource(16);
    EXPECT_EQ(osd_resource_add_time(0, list, ninth, 1, 1), -1);
    EXPECT_EQ(list.size(), 8u);
    EXPECT_EQ(osd_resource_add_time(4, list, ninth, 1, 1), -1);
}

TEST_F(OsdEngine, RestackingKeepsTheLayersAPermutation) {
    Json list = Json::array();
    for (int i = 0; i < 4; ++i) {
        Json r = time_resource(16);
        r["id"] = i;
        r["layer"] = i;
        r["position"]["y"] = 32 * i;
        ASSERT_EQ(osd_resource_create_time(2, r), 0);
        list.push_back(r);
    }
    // The layers in list order, which is id order here, so position 1 is always the resource that
    // is moved.
    auto layers = [&] {
        std::vector<int> v;
        for (const Json &r : list)
            v.push_back(r["layer"].get<int>());
        return v;
    };
    ASSERT_EQ(osd_resource_setup_layer(2, 1, 3, list), 0);
    // Moving id 1 from layer 1 up to 3 lets those on 2 and 3 sink by one. The way back lifts those
    // on 1 and 2 again, so no layer is ever used twice or left out.
    EXPECT_EQ(layers(), (std::vector<int>{0, 3, 1, 2}));
    RgnDisplayAttr a{};
    ASSERT_EQ(soc_rgn_get_display_attr(osd_layout_region(2, 1), 0, &a), 0);
    EXPECT_EQ(a.layer, 3);
    ASSERT_EQ(osd_resource_setup_layer(2, 1, 1, list), 0);
    EXPECT_EQ(layers(), (std::vector<int>{0, 1, 2, 3}));
    // Asking for the layer a resource already has is a success, while an unknown id, a layer of 8
    // and a layout of 4 are refused.
    EXPECT_EQ(osd_resource_setup_layer(2, 1, 1, list), 0);
    EXPECT_EQ(osd_resource_setup_layer(2, 6, 1, list), -1);
    EXPECT_EQ(osd_resource_setup_layer(2, 1, 8, list), -1);
    EXPECT_EQ(osd_resource_setup_layer(4, 1, 1, list), -1);

    // Position and visibility reach the region unaligned; the JSON follows.
    ASSERT_EQ(osd_resource_setup_position(2, 50, 70, list[2]), 0);
    ASSERT_EQ(soc_rgn_get_display_attr(osd_layout_region(2, 2), 0, &a), 0);
    EXPECT_EQ(a.x, 50);
    EXPECT_EQ(a.y, 70);
    EXPECT_EQ(list[2]["position"]["x"], 50);
    ASSERT_EQ(osd_resource_setup_visible(2, 0, list[2]), 0);
    ASSERT_EQ(soc_rgn_get_display_attr(osd_layout_region(2, 2), 0, &a), 0);
    EXPECT_EQ(a.show, 0);
    EXPECT_EQ(osd_resource_setup_visible(7, 0, list[2]), -1);

    // Removal frees the slot; a second one finds nothing.
    EXPECT_EQ(osd_resource_destroy(2, 2), 0);
    EXPECT_EQ(osd_layout_region(2, 2), -1);
    // An empty slot is a success, so a caller need not know whether the overlay was drawn. An id
    // outside 0 to 7 is an error.
    EXPECT_EQ(osd_resource_destroy(2, 2), 0);
    EXPECT_EQ(osd_resource_destroy(2, 8), -1);
}

TEST_F(OsdEngine, PicturesAreStoredAndDrawnUnscaledWithTheirTransparency) {
    Json list = Json::array();
    // These two only occupy ids and layers 0 and 1, so that the picture gets 2 for both. They are
    // not drawn and need no further fields.
    list.push_back(Json{{"id", 0}, {"layer", 0}, {"type", "time"}});
    list.push_back(Json{{"id", 1}, {"layer", 1}, {"type", "time"}});
    Json png = {{"name", "logo"}, {"type", "image"}, {"visible", 1}, {"position", {{"x", 64}, {"y", 32}}},
                {"size", {{"w", 80}, {"h", 64}}}};
    ASSERT_EQ(osd_resource_add_img(1, list, png, url(picture(64, 64, 0xffff0000u, true), true), 1, 1), 0);
    const Json &added = list[2];
    EXPECT_EQ(added["id"], 2);
    EXPECT_EQ(added["layer"], 2);
    const std::string path = added["img_path"];
    EXPECT_EQ(path.rfind("/mnt/appsconfig/1_2_", 0), 0u) << path;
    EXPECT_EQ(path.substr(path.size() - 4), ".png");
    EXPECT_EQ(access(file(path).c_str(), F_OK), 0);
    // The picture is 64 wide in a region of 80 and starts at its left edge. So (40, 40) lies on
    // it, (4, 4) in its transparent corner, and (70, 40) to the right of it, where nothing is
    // drawn.
    Bitmap b = bitmap_of(osd_layout_region(1, 2));
    ASSERT_EQ(b.w, 80);
    EXPECT_TRUE(is_red(b.at(40, 40)));
    EXPECT_EQ(b.at(4, 4).a, 0) << "the transparent corner";
    EXPECT_EQ(b.at(70, 40).a, 0) << "beside the picture";

    Json jpg = {{"id", 0}, {"type", "textpng"}, {"visible", 1}, {"layer", 0}, {"position", {{"x", 0}, {"y", 0}}},
                {"size", {{"w", 200}, {"h", 64}}}, {"img_path", ""}};
    Json empty = Json::array();
    ASSERT_EQ(osd_resource_add_img(0, empty, jpg, url(picture(300, 100, 0xff0000ffu, false), false), 1, 1), 0);
    b = bitmap_of(osd_layout_region(0, 0));
    // 200 is rounded up to 208. The picture of 300 by 100 is larger than the region and is cut,
    // not scaled, so it also fills the columns added by the rounding.
    EXPECT_EQ(b.w, 208);
    EXPECT_EQ(b.h, 64);
    EXPECT_TRUE(is_blue(b.at(207, 63))) << "cut at the region's edge";

    // Neither prefix: nothing added.
    Json gif = png;
    EXPECT_EQ(osd_resource_add_img(1, list, gif, "data:image/gif;base64,R0lG", 1, 1), -1);
    EXPECT_EQ(list.size(), 3u);
    // A stored file that is not a picture, and one that is gone.
    Json broken = list[2];
    std::ofstream(file(path)) << "not a picture";
    osd_resource_destroy(1, 2);
    // The two failures are told apart: -3 for a file that cannot be read as a picture, -2 for one
    // that does not exist.
    EXPECT_EQ(osd_resource_create_img(1, broken), -3);
    unlink(file(path).c_str());
    EXPECT_EQ(osd_resource_create_img(1, broken), -2);
    EXPECT_EQ(osd_layout_region(1, 2), -1);
    broken["img_path"] = 5;
    // A path of the wrong type is not turned into an error code but leaves as an exception, so a
    // caller has to be ready to catch it.
    EXPECT_THROW(osd_resource_create_img(1, broken), Json::type_error);
}

TEST_F(OsdEngine, ReplacingAndDeletingPicturesHandleTheirFiles) {
    Json list = Json::array();
    Json res = {{"type", "image"}, {"visible", 1}, {"position", {{"x", 0}, {"y", 0}}}, {"size", {{"w", 64}, {"h", 64}}}};
    const std::string red = url(picture(64, 64, 0xffff0000u, true), true);
    ASSERT_EQ(osd_resource_add_img(3, list, res, red, 0, 1), 0);
    // A reference into the list: the path that osd_resource_set_img writes through it is also in
    // the copy that the layout gets below.
    Json &r = list[0];
    const std::string first = r["img_path"];
    EXPECT_EQ(osd_layout_region(3, 0), -1);
    // Switched off: the files change, no region is made.
    sleep(1); // the next name differs by its second
    ASSERT_EQ(osd_resource_set_img(3, r, url(picture(64, 64, 0xff0000ffu, false), false)), 0);
    const std::string second = r["img_path"];
    // Replacing a picture removes the file of the old one, so no unused files pile up in
    // appsconfig.
    EXPECT_NE(access(file(first).c_str(), F_OK), 0);
    EXPECT_EQ(access(file(second).c_str(), F_OK), 0);
    EXPECT_EQ(osd_layout_region(3, 0), -1);
    // A refused picture must leave the old one in place, path included.
    EXPECT_EQ(osd_resource_set_img(3, r, "data:image/gif;base64,AAAA"), -1);
    EXPECT_EQ(r["img_path"], second);

    // A layout switched off keeps its files when deleted; one switched on
    // loses its overlays and files.
    Json layout = {{"id", 3}, {"switch", 0}, {"resource", list}};
    EXPECT_EQ(osd_layout_delete(layout), 0);
    EXPECT_EQ(access(file(second).c_str(), F_OK), 0);
    layout["switch"] = 1;
    // Drawing the layout first gives the deletion both a region and a file to remove. Deleting
    // also sets the switch in the JSON to 0.
    ASSERT_EQ(osd_layout_create(layout), 0);
    EXPECT_NE(osd_layout_region(3, 0), -1);
    EXPECT_EQ(osd_layout_delete(layout), 0);
    EXPECT_EQ(osd_layout_region(3, 0), -1);
    EXPECT_NE(access(file(second).c_str(), F_OK), 0);
    EXPECT_EQ(layout["switch"], 0);
    EXPECT_EQ(osd_resource_del_img(4, 0, second), -1);
    EXPECT_EQ(osd_resource_del_img(3, 8, second), -1);
}

TEST_F(OsdEngine, LayoutDrawingSkipsDamagedResources) {
    Json layout = {{"id", 0},
                   {"switch", 1},
                   {"resource",
                    {Json{{"id", 0}, {"type", 7}}, Json{{"id", 1}, {"type", "text"}},
                     Json{{"id", 2}, {"type", "time"}, {"font_size", "big"}}, time_resource(32)}}};
    // time_resource() always gives id 0, which the first damaged entry has. The good one comes
    // last, so it is drawn only if the loop gets past all three bad ones.
    layout["resource"][3]["id"] = 3;
    EXPECT_EQ(osd_layout_create(layout), 0);
    for (int id : {0, 1, 2})
        EXPECT_EQ(osd_layout_region(0, id), -1);
    EXPECT_NE(osd_layout_region(0, 3), -1);
    EXPECT_EQ(osd_layout_destroy(layout), 0);
    EXPECT_EQ(osd_layout_region(0, 3), -1);
}

TEST_F(OsdEngine, RuggedLinesFollowTheEncodedSize) {
    // The tops of the three lines and the width of the third; the other two are 560 and 800 wide
    // throughout. The distance from line to line is 48, 32 or 80 for the three known sizes. Any
    // region is 80 high, so at the smaller sizes they overlap. For 640 by 480 all lines start at
    // 0.
    struct Case {
        int w, h;
        int y[3];
        int imu_w;
    } cases[] = {
        {1920, 1080, {16, 64, 112}, 800},
        {1280, 720, {16, 48, 80}, 800},
        {3840, 2160, {48, 128, 208}, 720},
        {640, 480, {0, 0, 0}, 800},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.w);
        ASSERT_EQ(osd_rugged_create_venc(c.w, c.h), 0);
        const int widths[3] = {560, 800, c.imu_w};
        for (int line = 0; line < 3; ++line) {
            const OsdRegion e = osd_rgn_entry(osd_rugged_handle(line));
            EXPECT_EQ(e.x, 32);
            EXPECT_EQ(e.y, c.y[line]);
            EXPECT_EQ(e.width, widths[line]);
            EXPECT_EQ(e.height, 80);
        }
        osd_rugged_destroy();
        // The second call finds no lines and must do nothing; TearDown relies on that as well.
        osd_rugged_destroy();
        EXPECT_EQ(osd_rugged_handle(0), -1);
    }
    // Zeroed, so the text of the second line, which the test does not set, is an empty string.
    OsdRuggedText text{};
    EXPECT_EQ(osd_rugged_redraw(0, &text), -1) << "no lines yet";
    ASSERT_EQ(osd_rugged_create_venc(1920, 1080), 0);
    EXPECT_EQ(osd_rugged_redraw(0, nullptr), -1);
    snprintf(text.timer, sizeof text.timer, "2024-02-03 13:05:09");
    std::string wide(63, 'W');
    snprintf(text.imu, sizeof text.imu, "%s", wide.c_str());
    for (int line = 0; line < 3; ++line)
        ASSERT_EQ(osd_rugged_redraw(line, &text), 0);
    Bitmap timer = bitmap_of(osd_rugged_handle(0));
    EXPECT_EQ(timer.at(0, 0).a, 0x44) << "the translucent box";
    // The box is as large as the text and not as the region, so the far corner stays transparent.
    EXPECT_EQ(timer.at(559, 79).a, 0);
    Bitmap gps = bitmap_of(osd_rugged_handle(1));
    // Alpha is the last of the four bytes of a pixel, hence the start at 3 and the step of 4.
    for (size_t i = 3; i < gps.yuva.size(); i += 4)
        ASSERT_EQ(gps.yuva[i], 0) << "an empty text leaves the line transparent";
    Bitmap imu = bitmap_of(osd_rugged_handle(2));
    EXPECT_GT(imu.at(799, 5).a, 0) << "a wide text reaches the region's edge";
}

} // namespace
