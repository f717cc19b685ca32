// The two main menu pages: the tiles by work mode, the keys they emit when
// tapped through the touch handler, the gestures.
#include "mainmenupages.h"

#include "page_host.h"

#include "svgiconlabel.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

namespace lcd_mainmenu {

using pages_test::PageHost;

// mapTo needs window to be an ancestor of w; the result is in window coordinates, which is where
// ui::tap is aimed.
QPoint centreOf(QWidget *w, QWidget *window) { return w->mapTo(window, w->rect().center()); }

// Each theme gets a fresh host and page, so the spy starts empty and the key list at the end
// covers one theme only. The steps depend on each other: captions are checked before the first
// updateFromVm, and every tap reports the look set by the refresh before it.
TEST(MainMenu, TheThirdTileFollowsTheWorkModeAtTheNextRefresh) {
    ui::fail_on_message(pages_test::kMissingText);
    for (int theme : {0, 1}) {
        PageHost h(theme);
        auto *page = h.place(new MainMenuPage1Widget(&h.texts, &h.window));
        QSignalSpy keys(page, &MainMenuPage1Widget::menuItemClicked);
        ASSERT_TRUE(h.show());
        EXPECT_EQ(page->videoLabel->text(), "") << "captions wait for the first refresh";
        EXPECT_EQ(page->videoButton->geometry(), QRect(50, 10, 140, 110));
        EXPECT_EQ(page->streamingButton->geometry(), QRect(450, 10, 140, 110));
        // The icon is centred across the tile: (140 - 48) / 2 = 46.
        EXPECT_EQ(page->streamingIcon->geometry(), QRect(46, 15, 48, 48));

        page->updateFromVm(0);
        EXPECT_EQ(page->videoLabel->text(), h.texts.text("mainmenu.video"));
        EXPECT_EQ(page->audioLabel->text(), h.texts.text("mainmenu.audio"));
        EXPECT_EQ(page->streamingLabel->text(), h.texts.text("mainmenu.streaming"));
        EXPECT_EQ(page->streamingIcon->svgPath(), ":/mainmenu/stream.svg");
        ui::shot(&h.window, "main menu 1, encoder mode, theme " + std::to_string(theme));

        page->updateFromVm(1);
        EXPECT_EQ(page->streamingLabel->text(), h.texts.text("mainmenu.decoding"));
        EXPECT_EQ(page->streamingIcon->svgPath(), ":/mainmenu/decode.svg");
        EXPECT_EQ(page->streamingIcon->property("icon-state").toString(), "normal");
        ui::shot(&h.window, "main menu 1, decoder mode, theme " + std::to_string(theme));

        // The page is still in mode 1 here, so these three taps give VIDEO, AUDIO and DECODING.
        // The casts give the braced list a single element type.
        for (QWidget *tile : {static_cast<QWidget *>(page->videoButton), static_cast<QWidget *>(page->audioButton),
                              static_cast<QWidget *>(page->streamingButton)})
            ui::tap(&h.window, centreOf(tile, &h.window));
        page->updateFromVm(7); // any mode but 0 decodes
        ui::tap(&h.window, centreOf(page->streamingButton, &h.window));
        // Going back to 0 shows that the key follows each refresh in both directions and does not
        // stick at DECODING.
        page->updateFromVm(0);
        ui::tap(&h.window, centreOf(page->streamingButton, &h.window));
        // Lets pending events run before the spy is read, so a click still in the queue is
        // counted.
        QTest::qWait(0);
        QStringList got;
        for (const QList<QVariant> &k : keys)
            got << k.at(0).toString();
        // Five taps in order: three tiles in mode 1, the third tile again in mode 7, then once
        // more in mode 0. The first two keys do not depend on the mode.
        EXPECT_EQ(got, QStringList({"VIDEO", "AUDIO", "DECODING", "DECODING", "STREAMING"}));
    }
}

// The key has to match what the user sees on the tile. The host's mode is changed to 1 without
// calling updateFromVm, so the tile still shows the look of mode 0 and must report STREAMING.
TEST(MainMenu, ATapBeforeTheRefreshEmitsTheKeyOfTheOldLook) {
    PageHost h;
    auto *page = h.place(new MainMenuPage1Widget(&h.texts, &h.window));
    QSignalSpy keys(page, &MainMenuPage1Widget::menuItemClicked);
    page->updateFromVm(0);
    // The main window's work mode changes; the page has not been refreshed.
    h.workMode = 1;
    // Calling the slot directly skips the touch path, so this test needs no shown window.
    page->onStreamingClicked();
    ASSERT_EQ(keys.size(), 1);
    EXPECT_EQ(keys.at(0).at(0).toString(), "STREAMING");
}

// The tiles of this page have fixed captions and keys, so one refresh per theme is enough.
TEST(MainMenu, PageTwoTilesAndKeys) {
    ui::fail_on_message(pages_test::kMissingText);
    for (int theme : {0, 1}) {
        PageHost h(theme);
        auto *page = h.place(new MainMenuPage2Widget(&h.texts, &h.window));
        QSignalSpy keys(page, &MainMenuPage2Widget::menuItemClicked);
        ASSERT_TRUE(h.show());
        page->updateFromVm(1);
        EXPECT_EQ(page->cameraLabel->text(), h.texts.text("mainmenu.ptz"));
        EXPECT_EQ(page->networkLabel->text(), h.texts.text("mainmenu.network"));
        EXPECT_EQ(page->systemLabel->text(), h.texts.text("mainmenu.system"));
        EXPECT_EQ(page->cameraIcon->svgPath(), ":/mainmenu/ptz.svg");
        ui::shot(&h.window, "main menu 2, theme " + std::to_string(theme));
        // The tap order is the order of the expected keys below.
        for (QPushButton *tile : {page->cameraButton, page->networkButton, page->systemButton})
            ui::tap(&h.window, centreOf(tile, &h.window));
        QTest::qWait(0);
        QStringList got;
        for (const QList<QVariant> &k : keys)
            got << k.at(0).toString();
        EXPECT_EQ(got, QStringList({"CAMERA", "NETWORK", "SYSTEM"}));
    }
}

// Both pages share one window and are tried in modes 0 and 1 with the same expected row, so a
// gesture that began to depend on the work mode would fail here.
TEST(MainMenu, GesturesInEveryWorkMode) {
    PageHost h;
    auto *p6 = new MainMenuPage1Widget(&h.texts, &h.window);
    auto *p7 = new MainMenuPage2Widget(&h.texts, &h.window);
    ASSERT_TRUE(h.show());
    // The expected result of each gesture, -1 where it leads nowhere. The sideways swipes mirror
    // each other: left on p6 gives 7, right on p7 gives 6.
    const struct {
        QWidget *page;
        const char *name;
        int left, right, edge, up, down;
    } rows[] = {
        {p6, "main menu 1", 7, -1, 3, -1, 3},
        {p7, "main menu 2", -1, 6, 0, -1, 3},
    };
    for (const auto &r : rows) {
        h.place(r.page);
        // The two pages overlap in the window, so the one under test has to be on top.
        r.page->raise();
        for (int mode : {0, 1}) {
            SCOPED_TRACE(std::string(r.name) + " in work mode " + std::to_string(mode));
            h.workMode = mode;
            EXPECT_EQ(pages_test::swipeLeft(h), r.left);
            EXPECT_EQ(pages_test::swipeRight(h), r.right);
            EXPECT_EQ(pages_test::edgeSwipe(h), r.edge);
            EXPECT_EQ(pages_test::swipeUp(h), r.up);
            EXPECT_EQ(pages_test::swipeDown(h), r.down);
            // Neither long press handler may lead anywhere, even when given the name of a button
            // that exists on page 1.
            EXPECT_EQ(h.gestures->onButtonLongPress(mode, "videoButton"), -1);
            EXPECT_EQ(h.gestures->onButtonLongPress_ZF(mode, "videoButton"), -1);
        }
    }
}

} // namespace lcd_mainmenu
