// The main window from its start: the boot cover until the first data,
// then page 3.
#include "widget_rig.h"

#include "statusbarwidget.h"

namespace {

using lcd_shell::Rig;

TEST(LcdShellStart, TheWindowIsTheWholeLcdWithoutCursor) {
    ui::fail_on_message(lcd_shell::kMissingText);
    Rig rig;
    ASSERT_TRUE(rig.start(false));
    Widget *w = rig.window();
    EXPECT_EQ(w->size(), QSize(640, 172));
    EXPECT_EQ(w->cursor().shape(), Qt::BlankCursor);
    EXPECT_TRUE(w->bootCoverWidget()->isVisible());
}

} // namespace
