// The page frame: the font tables and the two style sheets in the resources.
#include "pageframe.h"

#include <gtest/gtest.h>

namespace lcd_pageframe {

TEST(PageFrame, TheFontTableKeepsTheDefaultFirstAndCountsUpFromTheBase) {
    const pageframe::FontTable fonts = pageframe::makeFontTable(15);
    EXPECT_EQ(fonts[0], QFont());
    EXPECT_EQ(fonts[1].pixelSize(), 15);
    EXPECT_EQ(fonts[13].pixelSize(), 27);
}

TEST(PageFrame, ThemeZeroIsBlackAndThemeOneBlue) {
    EXPECT_EQ(pageframe::styleSheetPath(0), ":/black.qss");
    EXPECT_EQ(pageframe::styleSheetPath(1), ":/blue.qss");
    EXPECT_FALSE(pageframe::loadStyleSheet(0).isEmpty());
    EXPECT_FALSE(pageframe::loadStyleSheet(1).isEmpty());
}

} // namespace lcd_pageframe
