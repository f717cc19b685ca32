// The network settings pages built alone in both themes: page 1's QR codes
// read back from the screen for each mix of access point and network, page
// 2's two toggle cards, page 3's NAS cards with their status colours and
// row, the gestures of the five network pages, their style rules and their
// texts in all five languages.
#include "networkpages.h"

#include "appmanager_test.h"
#include "qrcodewidget.h"
#include "svgiconlabel.h"

#include "page_host.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace lcd_network_pages {

using pages_test::PageHost;

// A property that was never set reads as an empty string, so a missing state fails the comparison
// with "normal" or "active" instead of passing unnoticed.
QString prop(const QWidget *w, const char *name) { return w->property(name).toString(); }
QPoint centreIn(QWidget *w, QWidget *window) { return w->mapTo(window, w->rect().center()); }
// A card's text label (its icon is a label too).
QLabel *textOf(QWidget *card) {
    // Only direct children are searched, so a label nested deeper in the card is not mistaken for
    // its caption.
    for (QLabel *l : card->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
        if (!qobject_cast<SvgIconLabel *>(l))
            return l;
    // Null means the card has no plain label. prop() dereferences its argument, so pass it only
    // cards that have a caption.
    return nullptr;
}

// The code a QR widget shows, read from what it paints: white modules on
// nothing, painted on black with a quiet zone and inverted for the reader.
std::string readCode(QrcodeWidget *qr) {
    // The extra 48 pixels give a margin of 24 on each side, matching the offset in render().
    // Without this border the reader could not tell the code from its surroundings.
    QImage img(qr->width() + 48, qr->height() + 48, QImage::Format_RGB32);
    img.fill(Qt::black);
    qr->render(&img, QPoint(24, 24), QRegion(), QWidget::DrawChildren); // its own painting alone
    img.invertPixels();
    // The directory and the picture go when the function returns, after the reader has finished. A
    // failed save gives an empty string, which matches none of the expected texts.
    QTemporaryDir dir;
    const QString path = dir.filePath("code.png");
    return img.save(path) ? ui::read_qr(path.toStdString()) : std::string();
}

// The network name and password contain the characters that a Wi-Fi join code must escape:
// backslash, semicolon, comma, colon and double quote. All three texts are filled in whatever the
// flags say, so a card can be hidden only because of ap and net, not because its text is empty.
NetworkSettingsPageVM qrVm(bool ap, bool net) {
    NetworkSettingsPageVM vm;
    vm.apOn = ap;
    vm.lanOrWifiActive = net;
    vm.apQrText = wifiJoinCode(QStringLiteral("Cam;Lab:1"), QStringLiteral("pa\\ss;w,o\"rd"));
    vm.apWebUrl = QStringLiteral("http://170.128.88.1");
    vm.lanWebUrl = QStringLiteral("http://192.168.7.21");
    return vm;
}

TEST(NetworkPage1, TheCardsThatApplyShowCodesThatReadBackAndNoneShowsTheHint) {
    ui::fail_on_message(pages_test::kMissingText);
    // Written out by hand instead of calling wifiJoinCode, so the escaping itself is tested:
    // Cam;Lab:1 must read back as Cam\;Lab\:1, and each special character of the password gains a
    // backslash in the same way.
    const std::string join = "WIFI:S:Cam\\;Lab\\:1;T:WPA;P:pa\\\\ss\\;w\\,o\\\"rd;H:false;;";
    // Indexed by card, in the order in which the page's QR widgets are found.
    const std::string texts[3] = {join, "http://170.128.88.1", "http://192.168.7.21"};
    struct Case {
        bool ap, net;
        // The indices of the visible cards from left to right. xs runs parallel to it, while width
        // and qrX are shared by all visible cards of a case.
        std::vector<int> cards;
        int width;
        std::vector<int> xs;
        int qrX;
    };
    // The visible cards divide a row of 490 pixels starting at x 75, with gaps of 8. Three cards
    // get (490 - 16) / 3 = 158 each, two get (490 - 8) / 2 = 241, so the second starts at 75 + 241
    // + 8 = 324. The 92 pixel code is centred in its card: (158 - 92) / 2 = 33, (241 - 92) / 2 =
    // 74 rounded down, (490 - 92) / 2 = 199.
    const Case cases[] = {
        {true, true, {0, 1, 2}, 158, {75, 241, 407}, 33},
        {true, false, {0, 1}, 241, {75, 324}, 74},
        {false, true, {2}, 490, {75}, 199},
        {false, false, {}, 0, {}, 0},
    };
    for (int theme : {0, 1}) {
        PageHost h(theme);
        auto *page = h.place(new NetworkSettingsPage1Widget(&h.texts, &h.window));
        ASSERT_TRUE(h.show());
        // The loop below uses one index for the code, its card and its expected text, so it relies
        // on findChildren returning the codes in card order.
        const QList<QrcodeWidget *> codes = page->findChildren<QrcodeWidget *>();
        ASSERT_EQ(codes.size(), 3);
        // The search stays at the page's own level to find the hint and not a title inside a card.
        auto *hint = page->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
        // One page goes through all the cases without being rebuilt, so cards also have to
        // disappear, widen and move when the flags change.
        for (const Case &c : cases) {
            SCOPED_TRACE(std::to_string(c.ap) + std::to_string(c.net) + " theme " + std::to_string(theme));
            page->updateFromVm(qrVm(c.ap, c.net));
            // Runs posted events, such as pending layout requests, before geometry and visibility
            // are read.
            QCoreApplication::processEvents();
            // k counts the visible cards passed so far and moves on only after a match. With cards
            // = {2}, indices 0 and 1 are expected hidden while k stays 0, then index 2 matches and
            // takes xs[0] = 75.
            size_t k = 0;
            for (int i = 0; i < 3; ++i) {
                QWidget *card = codes[i]->parentWidget();
                // The size check comes first because k reaches the end of the list once the last
                // visible card is done, and starts there when no card shows.
                const bool shows = k < c.cards.size() && c.cards[k] == i;
                EXPECT_EQ(card->isVisible(), shows) << i;
                EXPECT_EQ(codes[i]->hasCode(), shows) << "a hidden card's code is released";
                if (!shows)
                    continue;
                EXPECT_EQ(card->geometry(), QRect(c.xs[k], 2, c.width, 118));
                EXPECT_EQ(codes[i]->geometry(), QRect(c.qrX, 26, 92, 92));
                // Reading the painted pixels back tests the whole way from the view model to a
                // code that can be scanned, not just the string handed to the widget.
                EXPECT_EQ(readCode(codes[i]), texts[i]);
                ++k;
            }
            EXPECT_EQ(hint->isVisible(), c.cards.empty());
            if (c.cards.empty()) {
                EXPECT_EQ(hint->text(), h.texts.text("network_settings.qr_empty_hint"));
                EXPECT_EQ(hint->geometry(), QRect(75, 51, 490, 40));
            }
            ui::shot(&h.window, "network page 1, access point " + std::to_string(c.ap) + ", network " +
                                    std::to_string(c.net) + ", theme " + std::to_string(theme));
        }
    }
}

TEST(NetworkPage1, ALanguageChangeWhileTheHintShowsRetranslatesItAndARefusedTextLeavesNoCode) {
    PageHost h;
    auto *page = h.place(new NetworkSettingsPage1Widget(&h.texts, &h.window));
    ASSERT_TRUE(h.show());
    page->updateFromVm(qrVm(false, false));
    h.texts.onSystemLanguageChanged(0);
    // The second update brings the same values as the first, so the pending flag is what tells the
    // page that its texts have to be fetched again.
    page->setRetranslatePending(true);
    page->updateFromVm(qrVm(false, false));
    auto *hint = page->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
    EXPECT_EQ(hint->text(), h.texts.text("network_settings.qr_empty_hint"));
    // If the lookup gave back the bare key, both sides of the line above would be equal and it
    // would pass; this rules that out.
    EXPECT_NE(hint->text(), QStringLiteral("network_settings.qr_empty_hint"));
    // Too long for any QR version: the card and its title show, no code.
    NetworkSettingsPageVM vm = qrVm(false, true);
    // 7 + 8000 = 8007 characters, while the largest QR symbol holds 2953 bytes.
    vm.lanWebUrl = QStringLiteral("http://") + QString(8000, QLatin1Char('a'));
    page->updateFromVm(vm);
    QrcodeWidget *code = page->findChildren<QrcodeWidget *>()[2];
    EXPECT_TRUE(code->parentWidget()->isVisible());
    EXPECT_FALSE(code->hasCode());
    EXPECT_EQ(page->findChildren<QLabel *>()[2]->text(), h.texts.text("network_settings.qr_network_access"));
}

TEST(NetworkPage2, EachCardLightsWithItsFunctionAndATapReportsTheStateItShows) {
    struct Case {
        bool ap;
        // Three values matter: 0 is off, 1 is on, and -1 stands for a state not yet known.
        int bt;
        const char *apState, *btState;
    };
    const Case cases[] = {
        {false, -1, "normal", "active"}, // Bluetooth not yet known counts as on
        {true, 0, "active", "normal"},
        {true, 1, "active", "active"},
        {false, 0, "normal", "normal"},
    };
    PageHost h;
    auto *page = h.place(new NetworkSettingsPage2Widget(&h.texts, &h.window));
    ASSERT_TRUE(h.show());
    // Both spies live through all the cases; takeFirst below empties them, so each round again
    // expects exactly one signal per card.
    QSignalSpy ap(page, &NetworkSettingsPage2Widget::apClicked), bt(page, &NetworkSettingsPage2Widget::btClicked);
    const QList<QPushButton *> buttons = page->findChildren<QPushButton *>();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->geometry(), QRect(160, 10, 155, 110));
    EXPECT_EQ(buttons[1]->geometry(), QRect(325, 10, 155, 110));
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.ap) + " " + std::to_string(c.bt));
        NetworkSettingsPageVM vm;
        vm.apOn = c.ap;
        vm.btStatus = c.bt;
        page->updateFromVm(vm);
        page->updateFromVm(vm); // unchanged values re-apply the same states
        // The button, its icon and its caption each carry a state property of their own. All three
        // must agree, or part of a card would keep the colours of the other state.
        for (int i = 0; i < 2; ++i) {
            const char *s = i == 0 ? c.apState : c.btState;
            EXPECT_EQ(prop(buttons[i], "btn-state"), s);
            EXPECT_EQ(prop(buttons[i]->findChild<SvgIconLabel *>(), "icon-state"), s);
            EXPECT_EQ(prop(textOf(buttons[i]), "text-state"), s);
        }
        ui::tap(&h.window, centreIn(buttons[0], &h.window));
        ui::tap(&h.window, centreIn(buttons[1], &h.window));
        ASSERT_EQ(ap.size(), 1);
        ASSERT_EQ(bt.size(), 1);
        // The signal carries the state on display, not the one wanted next: a tap on a card that
        // is on reports true. For Bluetooth, -1 therefore reports true as well, in line with its
        // lit card.
        EXPECT_EQ(ap.takeFirst()[0].toBool(), c.ap);
        EXPECT_EQ(bt.takeFirst()[0].toBool(), c.bt != 0);
        // A tap changes nothing on the page itself.
        EXPECT_EQ(prop(buttons[0], "btn-state"), c.apState);
        ui::shot(&h.window, std::string("network page 2, access point ") + c.apState + ", Bluetooth " + c.btState);
    }
}

// Names run share0, share1 and so on. Only the first share is switched on, so a list of two or
// more has both an active and a normal card.
NetworkSettingsPageVM nasVm(int count, int status = 2) {
    NetworkSettingsPageVM vm;
    for (int i = 0; i < count; ++i)
        vm.nasList.append({QStringLiteral("share%1").arg(i), i == 0, status});
    return vm;
}

TEST(NetworkPage3, NasCardsShowTheirStateInTheStatusColoursAndATapReportsTheShare) {
    ui::fail_on_message(pages_test::kMissingText);
    // The colour state and caption follow status, while the button state follows on alone: status
    // 4 switched on is a warning on an active card.
    struct Case {
        int status;
        bool on;
        const char *key, *state, *btn;
    };
    // Statuses 1 to 4 have captions of their own. Everything else, here 0, 7 and -1, has to fall
    // back to nas_0 in the error colour.
    const Case cases[] = {
        {1, false, "nas_status.nas_1", "warning", "normal"}, {2, true, "nas_status.nas_2", "mounted", "active"},
        {3, false, "nas_status.nas_3", "error", "normal"},   {4, true, "nas_status.nas_4", "warning", "active"},
        {0, false, "nas_status.nas_0", "error", "normal"},   {7, false, "nas_status.nas_0", "error", "normal"},
        {-1, true, "nas_status.nas_0", "error", "active"},
    };
    for (int theme : {0, 1}) {
        PageHost h(theme);
        auto *page = h.place(new NetworkSettingsPage3Widget(&h.texts, &h.window));
        ASSERT_TRUE(h.show());
        QSignalSpy clicked(page, &NetworkSettingsPage3Widget::nasClicked);
        NetworkSettingsPageVM vm;
        for (const Case &c : cases)
            vm.nasList.append({QStringLiteral("Archive-%1-long").arg(c.status), c.on, c.status});
        page->updateFromVm(vm);
        QCoreApplication::processEvents();
        const QList<QPushButton *> cards = page->findChildren<QPushButton *>();
        ASSERT_EQ(cards.size(), int(std::size(cases)));
        for (int i = 0; i < cards.size(); ++i) {
            const Case &c = cases[i];
            SCOPED_TRACE(c.status);
            // Cards are 160 wide with a gap of 10, so card i starts at 170 * i; the position is
            // relative to the row, not the window.
            EXPECT_EQ(cards[i]->geometry(), QRect(170 * i, 0, 160, 100));
            EXPECT_EQ(prop(cards[i], "btn-state"), c.btn);
            const QList<QLabel *> labels = cards[i]->findChildren<QLabel *>();
            ASSERT_EQ(labels.size(), 2);
            EXPECT_EQ(labels[0]->text(), elideMiddleText(vm.nasList[i].name, 0));
            // Pins the shortened form itself, since the line above only compares the card with the
            // same helper. The names differ only in the middle, which is cut out, so every card
            // shows the same four characters from each end.
            EXPECT_EQ(labels[0]->text(), QStringLiteral("Arch...long"));
            EXPECT_EQ(prop(labels[1], "state"), c.state);
            // The caption is limited to 148 pixels of the 160 pixel card. The expected text is
            // elided with the label's own font, so the check holds whether or not a caption fits.
            EXPECT_EQ(labels[1]->text(),
                      labels[1]->fontMetrics().elidedText(h.texts.text(c.key), Qt::ElideRight, 148));
        }
        ui::shot(&h.window, "network page 3, NAS states, theme " + std::to_string(theme));
        // Tapped in reverse order, so the index in each signal must come from the card and not
        // from a count of taps. Cards 0 and 1 end at x 330 of the row, within the part that shows
        // without scrolling.
        ui::tap(&h.window, centreIn(cards[1], &h.window));
        ui::tap(&h.window, centreIn(cards[0], &h.window));
        ASSERT_EQ(clicked.size(), 2);
        EXPECT_EQ(clicked[0], QList<QVariant>({1, true}));
        EXPECT_EQ(clicked[1], QList<QVariant>({0, false}));
        // Empty: the hint instead of the row.
        page->updateFromVm(NetworkSettingsPageVM());
        // Carries out pending deleteLater calls now. Cards still waiting for deletion would
        // otherwise turn up in the findChildren call below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(page->findChildren<QPushButton *>().isEmpty());
        EXPECT_FALSE(page->findChild<QScrollArea *>()->isVisible());
        auto *hint = page->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
        EXPECT_TRUE(hint->isVisible());
        EXPECT_EQ(hint->text(), h.texts.text("network_settings.nas_empty"));
        ui::shot(&h.window, "network page 3, no share, theme " + std::to_string(theme));
    }
}

TEST(NetworkPage3, TwelveCardsAtMostAndTheRowMovesOneCardASwipeBeforeHandingOn) {
    PageHost h;
    auto *page = h.place(new NetworkSettingsPage3Widget(&h.texts, &h.window));
    ASSERT_TRUE(h.show());
    // One share more than the row takes, to reach the limit of twelve.
    page->updateFromVm(nasVm(13));
    QCoreApplication::processEvents();
    EXPECT_EQ(page->findChildren<QPushButton *>().size(), 12);
    QScrollArea *area = page->findChild<QScrollArea *>();
    // Twelve cards of 160 and eleven gaps of 10: 1920 + 110 = 2030.
    EXPECT_EQ(area->widget()->size(), QSize(2030, 100));
    EXPECT_EQ(area->geometry(), QRect(75, 16, 490, 110));
    QScrollBar *bar = area->horizontalScrollBar();
    // While the row can still scroll, the page uses the swipe itself and returns -1, so no page
    // change follows. One swipe moves it by 170, a card and its gap.
    EXPECT_EQ(pages_test::swipeLeft(h), -1);
    EXPECT_EQ(bar->value(), 170);
    EXPECT_EQ(pages_test::swipeRight(h), -1);
    EXPECT_EQ(bar->value(), 0);
    // With the row back at 0 there is nothing left to scroll, so the same gesture now leads to
    // another page.
    EXPECT_EQ(pages_test::swipeRight(h), 14);
    // Twelve swipes ask for 12 * 170 = 2040 pixels, more than the whole row of 2030, so the end is
    // reached whatever the exact maximum is.
    for (int i = 0; i < 12; ++i)
        pages_test::swipeLeft(h);
    EXPECT_EQ(bar->value(), bar->maximum());
    // The right end differs from the left one: a further swipe neither moves the row nor leads to
    // another page.
    EXPECT_EQ(pages_test::swipeLeft(h), -1);
    EXPECT_EQ(bar->value(), bar->maximum());
    // A narrower row: the scroll bar's new maximum limits the position.
    page->updateFromVm(nasVm(3));
    // The scroll range has to be worked out again for the shorter row before the bar is read. The
    // position was at the far end of twelve cards, so it must have been pulled back.
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_LE(bar->value(), 510 - 490);
}

// The five network pages with what each gesture leads to.
struct AllFive {
    // Declare an AllFive after its PageHost, so that it is destroyed first, while the window and
    // the texts that the pages were given still exist.
    explicit AllFive(PageHost &h)
        : manager(appManagerForTest(nullptr)), p1(new NetworkSettingsPage1Widget(&h.texts, &h.window)),
          wlan(new NetworkWlanPageWidget(&h.texts, &h.window)),
          p2(new NetworkSettingsPage2Widget(&h.texts, &h.window)),
          p3(new NetworkSettingsPage3Widget(&h.texts, &h.window)),
          wifi(new WifiSettingsPageWidget(manager.get(), &h.texts, &h.window)) {
        // The same offset of 30 pixels that the gesture test passes to place().
        for (QWidget *p : pages())
            p->move(0, 30);
    }
    // The pages go before the manager, which the Wi-Fi list calls as it hides.
    ~AllFive() {
        for (QWidget *p : pages())
            delete p;
    }
    std::vector<QWidget *> pages() const { return {p1, wlan, p2, p3, wifi}; }
    // Has to stay above the pages: members are initialised in the order of declaration, and the
    // Wi-Fi page's constructor takes manager.get().
    std::unique_ptr<AppManager> manager;
    NetworkSettingsPage1Widget *p1;
    NetworkWlanPageWidget *wlan;
    NetworkSettingsPage2Widget *p2;
    NetworkSettingsPage3Widget *p3;
    WifiSettingsPageWidget *wifi;
};

TEST(NetworkPageGestures, EachNetworkPageLeadsWhereItsGesturesSay) {
    PageHost h;
    AllFive all(h);
    ASSERT_TRUE(h.show());
    struct Row {
        QWidget *page;
        int left, right, edge, up, down;
    };
    // The neighbouring pages agree with each other: left from p1 and right from p2 both give 43,
    // while left from wlan and right from p3 both give 14. None of these depend on the work mode,
    // so each row is run in modes 0 and 1.
    const Row rows[] = {
        {all.p1, 43, -1, 3, -1, 7}, {all.wlan, 14, 13, 0, -1, 7}, {all.p2, 15, 43, 0, -1, 7},
        {all.p3, 14 /* at the row's start: right hands on */, 14, 0, -1, 7}, {all.wifi, -1, -1, 0, -1, -1},
    };
    QSignalSpy back(all.wifi, &WifiSettingsPageWidget::returnRequested);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.page->metaObject()->className());
        // All five pages share one position in the window; hiding the other four lets the gestures
        // reach the page under test.
        for (QWidget *p : all.pages())
            p->setVisible(p == r.page);
        h.place(r.page, QPoint(0, 30));
        for (int mode : {0, 1}) {
            h.workMode = mode;
            // Page 3 uses left swipes to scroll its row, which the test with twelve cards covers.
            // Its list is never filled here, so the row stays at the start and a right swipe leads
            // on at once.
            if (r.page != all.p3) {
                EXPECT_EQ(pages_test::swipeLeft(h), r.left);
            }
            EXPECT_EQ(pages_test::swipeRight(h), r.right);
            EXPECT_EQ(pages_test::edgeSwipe(h), r.edge);
            EXPECT_EQ(pages_test::swipeUp(h), r.up);
            EXPECT_EQ(pages_test::swipeDown(h), r.down);
        }
    }
    // The Wi-Fi page returns -1 for a swipe down and emits returnRequested instead, once in each
    // of the two work modes.
    EXPECT_EQ(back.size(), 2) << "a swipe down in the Wi-Fi list asks to go back";
}

TEST(NetworkPageSheets, EveryClassTheNetworkPagesSetHasARuleInBothThemes) {
    // Qt reports faults in a style sheet only as log messages and carries on, so these fragments
    // of its warnings are turned into test failures. They are set up before any page exists, to
    // cover the first styling too.
    for (const char *warning : {"Could not parse", "does not have a property named", "Unknown property"})
        ui::fail_on_message(warning);
    PageHost h;
    AllFive all(h);
    ASSERT_TRUE(h.show());
    for (int theme : {0, 1}) {
        SCOPED_TRACE(theme);
        h.setTheme(theme);
        all.p1->updateFromVm(qrVm(true, true));
        // Card 0 is switched on and the others are off; status 3 gives the error colour and card
        // 1, with status 1, the warning colour. One row thus shows both button states and two
        // status colours.
        NetworkSettingsPageVM vm = nasVm(5, 3);
        vm.nasList[1].status = 1;
        vm.apOn = true;
        vm.btStatus = 1;
        all.p2->updateFromVm(vm);
        all.p3->updateFromVm(vm);
        WifiVM wifi;
        wifi.statusValid = true;
        all.wlan->updateFromVm(wifi);
        wifi.wifiOn = true;
        all.wlan->updateFromVm(wifi); // active switch, normal refresh
        QCoreApplication::processEvents();
        // Runs after the updates, because the pages set state properties while updating and the
        // rules have to match those.
        const std::set<std::string> missing = pages_test::missingRules(&h.window, pageframe::loadStyleSheet(theme));
        EXPECT_TRUE(missing.empty()) << pages_test::joined(missing);
        for (QWidget *page : all.pages()) {
            for (QWidget *p : all.pages())
                p->setVisible(p == page);
            ui::shot(&h.window, std::string(page->metaObject()->className()) + ", theme " + std::to_string(theme));
        }
    }
}

// Texts are looked up as the pages need them, so the tour has to bring up each state with a
// caption of its own. A missing text then shows as a logged message, which the first line turns
// into a failure.
TEST(NetworkPageTexts, ATourOfTheNetworkPagesInAllFiveLanguagesFindsEveryText) {
    ui::fail_on_message(pages_test::kMissingText);
    PageHost h;
    AllFive all(h);
    ASSERT_TRUE(h.show());
    for (int language = 0; language <= 4; ++language) {
        SCOPED_TRACE(language);
        h.texts.onSystemLanguageChanged(language);
        // pages() hands out plain QWidget pointers, so the cast crosses over to the gesture
        // interface. Every page in the list has to implement it, since the result is used without
        // a null check.
        for (QWidget *page : all.pages())
            dynamic_cast<IGestureHandler *>(page)->setRetranslatePending(true);
        // Two updates are needed because the hint and the cards never show together: the first
        // brings up the hint, the second all three card titles.
        all.p1->updateFromVm(qrVm(false, false));
        all.p1->updateFromVm(qrVm(true, true));
        NetworkSettingsPageVM vm;
        // An empty list first, for the text shown when there is no share; the five cards added
        // next take in the captions nas_0 to nas_4.
        all.p3->updateFromVm(vm);
        for (int status = 0; status <= 4; ++status)
            vm.nasList.append({QStringLiteral("nas"), false, status});
        all.p2->updateFromVm(vm);
        all.p3->updateFromVm(vm);
        WifiVM wifi;
        // A connected network first and then a default WifiVM, so that the page goes through its
        // texts for both ends.
        wifi.statusValid = wifi.wifiOn = true;
        wifi.connectStatus = 4;
        wifi.wpaState = QStringLiteral("COMPLETED");
        wifi.ssid = QStringLiteral("Studio");
        wifi.ip = QStringLiteral("192.168.7.30");
        all.wlan->updateFromVm(wifi);
        all.wlan->updateFromVm(WifiVM());
        all.wifi->updateFromVm();
        // Switching to password entry and back brings up the texts of both modes and leaves the
        // page showing the list for the picture.
        all.wifi->setPasswordMode(true);
        all.wifi->setPasswordMode(false);
        for (QWidget *page : all.pages()) {
            for (QWidget *p : all.pages())
                p->setVisible(p == page);
            ui::shot(&h.window, std::string(page->metaObject()->className()) + " in language " + std::to_string(language));
        }
    }
}

} // namespace lcd_network_pages
