// The front-panel OLED on a running vidcore: products 24 and 25 carry it on
// the simulated board with its glyph file in the working root and show the
// menu's status page on it; other products have none.
#include "fixture.h"
#include "kit.h"

#include "../../vidcore/panel/tests/oled_picture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

// The names of this file stay its own: the program compiles its sources together.
namespace oled_e2e_test {

using e2e::Json;

namespace {

Json oled_of(const e2e::Device &dev) {
    Json r = dev.boardctl({"get", "oled"});
    return r.is_object() && r.contains("result") ? r["result"] : r;
}

// The 16 pixel rows of a status row: the label at the left, the value
// ending at column 120.
std::vector<std::string> status_row(const std::string &label, const std::string &value) {
    oled_test::Picture p(16, std::string(128, '.'));
    auto u32 = [](const std::string &t) { return std::u32string(t.begin(), t.end()); };
    oled_test::draw(p, 0, 0, u32(label));
    oled_test::draw(p, 120 - 8 * int(value.size()), 0, u32(value));
    return p;
}

// Until the first `width` columns of text row `row` of the panel show
// those of the rows.
::testing::AssertionResult shows_columns(const e2e::Device &dev, int row, const std::vector<std::string> &want,
                                         size_t width, int timeout_ms) {
    std::vector<std::string> last;
    if (e2e::poll_until(
            [&] {
                const Json oled = oled_of(dev);
                if (!oled.is_object() || !oled.contains("pixels"))
                    return false;
                const oled_test::Picture p = oled_test::picture_of(oled);
                last.clear();
                for (int y = 0; y < 16; ++y)
                    last.push_back(p[size_t(16 * row + y)].substr(0, width));
                for (int y = 0; y < 16; ++y)
                    if (last[size_t(y)] != want[size_t(y)].substr(0, width))
                        return false;
                return true;
            },
            timeout_ms, 100))
        return ::testing::AssertionSuccess();
    auto out = ::testing::AssertionFailure() << "last shown:\n";
    for (const std::string &l : last)
        out << l << "\n";
    return out;
}

// Until text row `row` of the panel shows the rows (halves alternate every
// 2 s).
::testing::AssertionResult shows(const e2e::Device &dev, int row, const std::vector<std::string> &want) {
    return shows_columns(dev, row, want, 128, 15000);
}

TEST(OledE2e, Product24HasItFittedAndDarkProduct2None) {
    for (int product : {24, 2}) {
        SCOPED_TRACE(product);
        e2e::Options opt;
        opt.product_id = product;
        opt.small_picture = true;
        e2e::Device dev(std::move(opt));
        ASSERT_TRUE(dev.start());
        const Json oled = oled_of(dev);
        ASSERT_TRUE(oled.is_object()) << oled.dump();
        EXPECT_EQ(oled["fitted"], product == 24) << oled.dump();
        if (product == 24) {
            struct stat st {};
            EXPECT_EQ(stat((dev.root() + "/mnt/apps/fonts/unicode_hzk16.dat").c_str(), &st), 0);
            EXPECT_GT(st.st_size, 8 + 34 * 1000);
        }
    }
}

TEST(OledE2e, StatusPageShowsTheDevice) {
    e2e::Options opt;
    opt.product_id = 24;
    opt.small_picture = true;
    e2e::Device dev(std::move(opt));
    ASSERT_TRUE(dev.start());
    EXPECT_TRUE(shows(dev, 1, status_row("Mode", "Encoder")));
    // The input the bridge chips report, following the simulated source.
    int status = -1;
    dev.boardctl({"set", "video_in", "format=720p50", "audio=48000"}, &status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(shows(dev, 2, status_row("Input", "720p50")));

    auto lcd = [&](const char *option, const Json &body) {
        Json req = body;
        req["group"] = "lcd";
        return e2e::curl_post(dev.api_port(), std::string("/system?option=") + option, req.dump()).json();
    };
    Json r = lcd("setinfo", {{"opt", "set_lcd_info"}, {"data", {{"lcd_bright", 40}}}});
    EXPECT_EQ(r["rsp"], "succeed") << r.dump();
    EXPECT_EQ(oled_of(dev)["contrast"], 102);
    // Of the wrong type or range: refused, nothing stored, the panel as it was.
    for (const Json &bad : {Json{{"lcd_bright", 101}}, Json{{"lcd_bright", "50"}}, Json{{"lock_stat", 2}},
                            Json{{"lcd_bright", 10}, {"lock_stat", -1}}}) {
        r = lcd("setinfo", {{"opt", "set_lcd_info"}, {"data", bad}});
        EXPECT_NE(r["rsp"], "succeed") << bad.dump();
    }
    EXPECT_EQ(oled_of(dev)["contrast"], 102);
    r = lcd("getinfo", {{"opt", "get_lcd_info"}});
    EXPECT_EQ(r["data"]["lcd_bright"], 40) << r.dump();
    EXPECT_EQ(r["data"]["lock_stat"], 0) << r.dump();

    // Locked, the status page keeps the half it had once a refresh read the
    // lock, over refreshes that would have turned it.
    r = lcd("setinfo", {{"opt", "set_lcd_info"}, {"data", {{"lock_stat", 1}}}});
    ASSERT_EQ(r["rsp"], "succeed") << r.dump();
    auto row1 = [&] {
        const oled_test::Picture p = oled_test::picture_of(oled_of(dev));
        return std::vector<std::string>(p.begin() + 16, p.begin() + 32);
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const std::vector<std::string> held = row1();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(4500);
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_EQ(row1(), held);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// The label half of a status row: the columns its text covers.
::testing::AssertionResult labelled(const e2e::Device &dev, int row, const std::string &label) {
    oled_test::Picture want(16, std::string(128, '.'));
    oled_test::draw(want, 0, 0, std::u32string(label.begin(), label.end()));
    return shows_columns(dev, row, want, 8 * label.size(), 20000);
}

// A change to the decoder mode through the API turns the status page to
// the decoder's rows once the media core has restarted.
TEST(OledE2e, WorkModeOneBringsTheDecoderStatus) {
    e2e::Options opt;
    opt.product_id = 24;
    opt.small_picture = true;
    e2e::Device dev(std::move(opt));
    ASSERT_TRUE(dev.start());
    ASSERT_TRUE(labelled(dev, 1, "Mode"));
    const Json change = {{"group", "workmode"}, {"opt", "change_workmode"}, {"data", {{"workmode_id", 1}}}};
    const Json r = e2e::curl_post(dev.api_port(), "/system?option=setinfo", change.dump()).json();
    ASSERT_EQ(r["rsp"], "succeed") << r.dump();
    EXPECT_TRUE(labelled(dev, 1, "Source"));
}

} // namespace

} // namespace oled_e2e_test
