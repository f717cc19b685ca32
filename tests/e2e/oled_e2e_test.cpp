// The front-panel OLED on a running vidcore: products 24 and 25 carry it on
// the simulated board (fitted, dark until the menu server lights it), with
// its glyph file in the working root; other products have none.
#include "fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using e2e::Json;

namespace {

Json oled_of(const e2e::Device &dev) {
    Json r = dev.boardctl({"get", "oled"});
    return r.is_object() && r.contains("result") ? r["result"] : r;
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
            EXPECT_EQ(oled["pages"], std::string(2048, '0'));
            struct stat st {};
            EXPECT_EQ(stat((dev.root() + "/mnt/apps/fonts/unicode_hzk16.dat").c_str(), &st), 0);
            EXPECT_GT(st.st_size, 8 + 34 * 1000);
        }
    }
}

} // namespace
