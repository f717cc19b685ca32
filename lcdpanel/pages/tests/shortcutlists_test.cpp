// The five shortcut list pages built alone in both themes: per page a
// table of item state codes against the card's looks and texts, the card
// strip's geometry, twelve cards at most, the empty hint, the taps that
// report an item as its card shows it, the strip moved one card per swipe
// and handing the swipe on at its ends, and the gestures of every shortcut
// page in both work modes.
#include "shortcutpages.h"

#include "page_host.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace lcd_shortcutlists {

using pages_test::PageHost;

// A property that was never set reads back as an empty string; the stylesheet check further down
// relies on this to skip widgets without a given state.
QString prop(const QWidget *w, const char *name) { return w->property(name).toString(); }
// Taps are delivered to the window, so a card's centre must be in window coordinates. mapTo
// includes the current scroll offset, so take the point again after a feed or a scroll.
QPoint centreIn(QWidget *w, QWidget *window) { return w->mapTo(window, w->rect().center()); }

// One item of any list: what the view model carries.
struct Item {
    int id;
    bool enabled;
    // Read by the decoder feeds alone; the encoder feeds drop it because their view model entries
    // have no place for it here.
    bool available;
    int status;
    QString name;
};

// A list page of each kind, fed items through its own view model.
struct ListPage {
    const char *name;
    int index;
    // Builds the page inside the host and returns it through the base class, so the tests can
    // treat the five kinds alike.
    std::function<ShortcutListPage *(PageHost &)> make;
    // Casts the page to its concrete class without a check, so it must be given a page that came
    // from the same kind.
    std::function<void(ShortcutListPage *, const std::vector<Item> &)> feed;
    const char *emptyKey;
};

template <class Page> ShortcutListPage *makePage(PageHost &h) { return h.place(new Page(&h.texts, &h.window)); }

// The item list goes into the layouts while the push list gets one decoy entry. A page that read
// the wrong list would show a single card, even when it is fed nothing, and the card counts would
// give it away.
void feedOsd(ShortcutListPage *p, const std::vector<Item> &items) {
    EncoderShortcutPageVM vm;
    for (const Item &i : items)
        vm.osdLayouts.append({i.id, i.name, i.enabled, i.status});
    vm.pushTargets.append({9, "not shown here", true, 1, 0});
    static_cast<EncoderShortcutPage2Widget *>(p)->updateFromVm(vm);
}
// Mirror image of the OSD feed: the items become push targets and the decoy goes into the layouts.
void feedPush(ShortcutListPage *p, const std::vector<Item> &items) {
    EncoderShortcutPageVM vm;
    for (const Item &i : items)
        vm.pushTargets.append({i.id, i.name, i.enabled, i.status, 2000});
    vm.osdLayouts.append({9, "not shown here", true, 1});
    static_cast<EncoderShortcutPage3Widget *>(p)->updateFromVm(vm);
}
QList<DecoderShortcutItem> decoderItems(const std::vector<Item> &items) {
    QList<DecoderShortcutItem> out;
    for (const Item &i : items) {
        DecoderShortcutItem d;
        d.id = i.id, d.name = i.name, d.enabled = i.enabled, d.available = i.available, d.status = i.status;
        out.append(d);
    }
    return out;
}
// The decoy for the two decoder lists a page must ignore. It holds one item, so reading the wrong
// list shows up as one card instead of the fed count or the empty hint.
const QList<DecoderShortcutItem> kOther = decoderItems({{9, true, true, 1, "not shown here"}});
void feedPull(ShortcutListPage *p, const std::vector<Item> &items) {
    // The three lists are set by position, so their order in the braces decides which page sees
    // the items: the second list feeds the pull page, the third the USB page and the first the NDI
    // page.
    DecoderShortcutPageVM vm{kOther, decoderItems(items), kOther};
    static_cast<DecoderShortcutPage1Widget *>(p)->updateFromVm(vm);
}
void feedUvc(ShortcutListPage *p, const std::vector<Item> &items) {
    DecoderShortcutPageVM vm{kOther, kOther, decoderItems(items)};
    static_cast<DecoderShortcutPage2Widget *>(p)->updateFromVm(vm);
}
void feedNdi(ShortcutListPage *p, const std::vector<Item> &items) {
    DecoderShortcutPageVM vm{decoderItems(items), kOther, kOther};
    static_cast<DecoderShortcutPage3Widget *>(p)->updateFromVm(vm);
}

const ListPage kOsd{"OSD layouts", 26, makePage<EncoderShortcutPage2Widget>, feedOsd, "encoder_shortcut.osd_empty"};
const ListPage kPush{"push targets", 27, makePage<EncoderShortcutPage3Widget>, feedPush,
                     "encoder_shortcut.stream_empty"};
const ListPage kPull{"pulled streams", 28, makePage<DecoderShortcutPage1Widget>, feedPull,
                     "decoder_shortcut.pull_empty"};
const ListPage kUvc{"USB cameras", 29, makePage<DecoderShortcutPage2Widget>, feedUvc, "decoder_shortcut.uvc_empty"};
const ListPage kNdi{"NDI sources", 30, makePage<DecoderShortcutPage3Widget>, feedNdi, "decoder_shortcut.ndi_empty"};
// The order is relied on below: lists built by looping over this table are paired with it by
// position, and lists[1] is taken to be the push targets. The status table compares these
// addresses to pick a page's rows.
const ListPage *const kPages[] = {&kOsd, &kPush, &kPull, &kUvc, &kNdi};

// The two flags run at different rhythms so that four items cover each combination: item 0 has
// both, item 1 neither, item 2 is enabled only and item 3 available only. The ids start at 100, so
// an id cannot be mistaken for a position.
std::vector<Item> items(int count, int status = 1) {
    std::vector<Item> out;
    for (int i = 0; i < count; ++i)
        out.push_back({100 + i, i % 2 == 0, i % 3 == 0, status, QStringLiteral("Item %1").arg(i)});
    return out;
}

TEST(ShortcutLists, EachPageShowsItsItemsStatesInItsCardsLooks) {
    // The expected texts come from the same text manager as the shown ones, so a missing key would
    // simply equal itself. Failing on the warning closes that gap.
    ui::fail_on_message(pages_test::kMissingText);
    // On the encoder pages the card's frame follows the switch; on the decoder pages it follows
    // the status code, so a pulled stream with code 1 is active though switched off and one with
    // code 7 is normal though switched on. Code 0 also differs by page: mounted for pulled streams
    // and NDI sources, an error for USB cameras. An OSD code outside the table borrows the text of
    // code 0 but keeps the normal state.
    const struct {
        const ListPage *page;
        int status;
        bool enabled; // the switch (the card's frame on the encoder pages)
        const char *btnState;
        const char *key; // "" for the plain "-"
        const char *state;
    } rows[] = {
        {&kOsd, 1, true, "active", "osd_status.osd_status_1", "mounted"},
        {&kOsd, 0, false, "normal", "osd_status.osd_status_0", "error"},
        {&kOsd, 2, true, "active", "osd_status.osd_status_2", "error"},
        {&kOsd, 3, false, "normal", "osd_status.osd_status_3", "error"},
        {&kOsd, 4, false, "normal", "osd_status.osd_status_4", "error"},
        {&kOsd, 7, false, "normal", "osd_status.osd_status_0", "normal"},
        {&kOsd, -1, true, "active", "osd_status.osd_status_0", "normal"},
        {&kPush, 1, true, "active", "push_status.push_stream_1", "mounted"},
        {&kPush, 0, false, "normal", "", "normal"},
        {&kPush, 5, true, "active", "push_status.push_stream_5", "warning"},
        {&kPush, 9, false, "normal", "push_status.push_stream_9", "warning"},
        {&kPush, 10, false, "normal", "push_status.push_stream_10", "warning"},
        {&kPush, 12, true, "active", "push_status.push_stream_12", "warning"},
        {&kPush, 2, false, "normal", "push_status.push_stream_2", "error"},
        {&kPush, 4, false, "normal", "push_status.push_stream_4", "error"},
        {&kPush, 7, false, "normal", "push_status.push_stream_7", "error"},
        {&kPush, 11, true, "active", "push_status.push_stream_11", "error"},
        {&kPush, 13, true, "active", "", "normal"},
        {&kPush, -3, false, "normal", "", "normal"},
        {&kPull, 0, false, "normal", "pull_status.status_on", "mounted"},
        {&kPull, 1, false, "active", "pull_status.status_1", "mounted"},
        {&kPull, 6, true, "active", "pull_status.status_6", "mounted"},
        {&kPull, 10, false, "active", "pull_status.status_10", "mounted"},
        {&kPull, 7, true, "normal", "pull_status.status_7", "normal"},
        {&kPull, 11, false, "normal", "pull_status.status_11", "error"},
        {&kUvc, 0, true, "normal", "pull_status.status_0", "error"},
        {&kUvc, 11, false, "normal", "pull_status.status_11", "error"},
        {&kUvc, 3, false, "active", "pull_status.status_3", "mounted"},
        {&kUvc, 8, false, "active", "pull_status.status_8", "mounted"},
        {&kUvc, 7, false, "normal", "pull_status.status_7", "normal"},
        {&kNdi, 0, false, "normal", "pull_status.status_on", "mounted"},
        {&kNdi, 9, false, "active", "pull_status.status_9", "mounted"},
        {&kNdi, 11, true, "normal", "pull_status.status_11", "error"},
    };
    for (int theme : {0, 1}) {
        for (const ListPage *lp : kPages) {
            PageHost h(theme);
            ShortcutListPage *page = lp->make(h);
            ASSERT_TRUE(h.show());
            // The rows of one page become one list, in table order, so card n belongs to the nth
            // row of that page. Availability is false throughout, so an active decoder card cannot
            // owe its look to it.
            std::vector<Item> list;
            for (const auto &r : rows)
                if (r.page == lp)
                    list.push_back({int(list.size()), r.enabled, false, r.status, "Item"});
            lp->feed(page, list);
            // Stops here on a mismatch, before cards are indexed by row. The push page has exactly
            // twelve rows, which is the most a strip shows, so a thirteenth would fail this check.
            ASSERT_EQ(page->cardButtons.size(), list.size()) << lp->name;
            size_t n = 0;
            for (const auto &r : rows) {
                if (r.page != lp)
                    continue;
                SCOPED_TRACE(std::string(lp->name) + ", status " + std::to_string(r.status));
                QPushButton *card = page->cardButtons[n];
                QLabel *status = page->cardStatusLabels[n];
                ++n;
                EXPECT_EQ(prop(card, "btn-state"), r.btnState);
                // An empty key stands for a code without a text, where the card shows a dash and
                // no lookup is made.
                EXPECT_EQ(status->text(), *r.key ? h.texts.text(r.key) : QString("-"));
                EXPECT_EQ(prop(status, "state"), r.state);
            }
            // Three cards fit the window whole, so steps of three bring each card into a picture.
            // The scroll bar clamps the last step: with twelve cards, card 9 would start at 1530
            // but the bar stops at 1490.
            for (int first = 0; first < int(list.size()); first += 3) {
                page->scrollArea->horizontalScrollBar()->setValue(first * ShortcutListPage::kCardPitch);
                ui::shot(&h.window, std::string(lp->name) + " from card " + std::to_string(first) + ", theme " +
                                        std::to_string(theme));
            }
        }
    }
}

TEST(ShortcutLists, CardsLayOutAsAStripOfTwelveAtMost) {
    ui::fail_on_message(pages_test::kMissingText);
    PageHost h;
    ShortcutListPage *page = kPush.make(h);
    // These values are checked before the first feed and before the window is shown, so the frame
    // of the page must be complete once it is constructed.
    EXPECT_EQ(page->size(), QSize(640, 142));
    EXPECT_EQ(pageframe::classOf(page), "widget1");
    EXPECT_EQ(page->scrollArea->geometry(), QRect(50, 16, 540, 110));
    EXPECT_EQ(page->scrollArea->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(page->scrollArea->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(page->scrollArea->widgetResizable());
    EXPECT_EQ(page->scrollArea->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(page->scrollArea->widget(), page->contentWidget);
    EXPECT_EQ(page->emptyHintLabel->geometry(), QRect(50, 16, 540, 100));
    EXPECT_TRUE(page->cardButtons.empty());
    ASSERT_TRUE(h.show());
    // A page that has not been fed yet shows no hint; only a feed with an empty list brings it up.
    EXPECT_FALSE(page->emptyHintLabel->isVisible());

    std::vector<Item> list = items(14);
    list[0].name = "Conference Room A";                 // 17 characters: shortened in the middle
    list[1].name = QString::fromUtf8("会议室一号机");   // 6 with CJK: shortened
    list[2].name = "Studio 42";                         // 9: whole
    list[3].name = QString::fromUtf8("会议室一号");     // 5 with CJK: whole
    kPush.feed(page, list);
    ASSERT_EQ(page->cardButtons.size(), 12u) << "items after the twelfth are not shown";
    // Twelve cards at a pitch of 170 take 2040 pixels, less the 10 pixel gap after the last one.
    // The window shows 540 of these 2030, which leaves 1490 to scroll.
    EXPECT_EQ(page->contentWidget->size(), QSize(2030, 100));
    EXPECT_EQ(page->scrollArea->horizontalScrollBar()->maximum(), 1490);
    // The long Latin name keeps its first four and last four characters around the dots, while the
    // CJK name keeps its first four and loses its end.
    EXPECT_EQ(page->cardNameLabels[0]->text(), "Conf...om A");
    EXPECT_EQ(page->cardNameLabels[1]->text(), QString::fromUtf8("会议室一..."));
    EXPECT_EQ(page->cardNameLabels[2]->text(), "Studio 42");
    EXPECT_EQ(page->cardNameLabels[3]->text(), QString::fromUtf8("会议室一号"));
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        QPushButton *card = page->cardButtons[size_t(i)];
        QLabel *name = page->cardNameLabels[size_t(i)];
        QLabel *status = page->cardStatusLabels[size_t(i)];
        EXPECT_EQ(card->parentWidget(), page->contentWidget);
        EXPECT_EQ(card->geometry(), QRect(i * 170, 0, 160, 100));
        EXPECT_EQ(card->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(pageframe::classOf(card), "v2-sys-card-btn");
        EXPECT_EQ(name->parentWidget(), card);
        EXPECT_EQ(name->geometry(), QRect(0, 20, 160, 24));
        EXPECT_EQ(pageframe::classOf(name), "v2-sys-card-label");
        EXPECT_EQ(name->alignment(), Qt::AlignCenter);
        EXPECT_EQ(status->parentWidget(), card);
        EXPECT_EQ(status->geometry(), QRect(0, 48, 160, 18));
        EXPECT_EQ(pageframe::classOf(status), "v2-shortcut-status");
        EXPECT_EQ(status->alignment(), Qt::AlignCenter);
        EXPECT_EQ(status->font().pixelSize(), 12) << "the sheet's font, taken before the text is cut";
        // Children added to a widget that is already on screen stay hidden until they are shown,
        // so this catches cards built without a show. It also holds for cards scrolled out of
        // sight, since Qt does not count clipping as hidden.
        EXPECT_TRUE(card->isVisible());
    }
    ui::shot(&h.window, "push targets: twelve of fourteen");

    // One to three cards fit the window: nothing to scroll.
    kPush.feed(page, items(3));
    // Three cards of 160 and two gaps of 10 make 500, which is under the 540 of the window. A
    // single card has no gap, hence 160 below.
    EXPECT_EQ(page->contentWidget->size(), QSize(500, 100));
    EXPECT_EQ(page->scrollArea->horizontalScrollBar()->maximum(), 0);
    kPush.feed(page, items(1));
    EXPECT_EQ(page->contentWidget->size(), QSize(160, 100));
    ui::shot(&h.window, "push targets: one card");
}

TEST(ShortcutLists, AnEmptyListShowsTheHintOfItsPageUntilItemsCome) {
    ui::fail_on_message(pages_test::kMissingText);
    for (int theme : {0, 1}) {
        for (const ListPage *lp : kPages) {
            SCOPED_TRACE(std::string(lp->name) + ", theme " + std::to_string(theme));
            PageHost h(theme);
            ShortcutListPage *page = lp->make(h);
            // The window has to be on screen first: isVisible is false for each child of a hidden
            // window, which would make the checks for hidden widgets pass for nothing.
            ASSERT_TRUE(h.show());
            lp->feed(page, {});
            EXPECT_FALSE(page->scrollArea->isVisible());
            EXPECT_TRUE(page->emptyHintLabel->isVisible());
            EXPECT_EQ(page->emptyHintLabel->text(), h.texts.text(lp->emptyKey));
            EXPECT_TRUE(page->emptyHintLabel->wordWrap());
            EXPECT_EQ(page->emptyHintLabel->alignment(), Qt::AlignCenter);
            EXPECT_EQ(pageframe::classOf(page->emptyHintLabel), "v2-shortcut-empty-hint");
            EXPECT_TRUE(page->cardButtons.empty());
            ui::shot(&h.window, std::string(lp->name) + ": empty, theme " + std::to_string(theme));
            // Nothing to scroll: the swipes lead on at once.
            EXPECT_EQ(pages_test::swipeLeft(h), page->onSwipeLeft(0));

            // The same page is fed again to prove that the hint and the strip change places in
            // this direction too.
            lp->feed(page, items(2));
            EXPECT_TRUE(page->scrollArea->isVisible());
            EXPECT_FALSE(page->emptyHintLabel->isVisible());
            EXPECT_EQ(page->cardButtons.size(), 2u);
        }
    }
}

TEST(ShortcutLists, ARebuildDropsTheOldCardsWhenTheEventLoopRuns) {
    PageHost h;
    ShortcutListPage *page = kOsd.make(h);
    ASSERT_TRUE(h.show());
    kOsd.feed(page, items(4));
    // QPointer turns null when its object is destroyed, so the test can ask about the old card
    // without touching freed memory.
    QPointer<QPushButton> old = page->cardButtons[0];
    QPointer<QLabel> oldName = page->cardNameLabels[0];
    kOsd.feed(page, items(2));
    EXPECT_FALSE(old.isNull()) << "deferred: the new cards exist first";
    EXPECT_EQ(page->cardButtons.size(), 2u);
    // Carries out the pending deleteLater calls, for all objects since the receiver is null,
    // without running a whole event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    // The name label is a child of its card, so it goes with it and needs no deletion of its own.
    EXPECT_TRUE(oldName.isNull());
    // Counts the real children rather than the page's own vector, which was already down to two
    // while the four old cards still existed.
    EXPECT_EQ(page->contentWidget->findChildren<QPushButton *>().size(), 2);
}

TEST(ShortcutLists, StatusCodesOutsideTheTablesShowTheirKeyCutToTheCard) {
    // These codes have no text: the text manager shows the key and warns.
    ui::clear_failing_messages();
    PageHost h;
    ShortcutListPage *page = kPull.make(h);
    ASSERT_TRUE(h.show());
    // One code just past the last one with a text, one negative, and the smallest int, whose key
    // is the longest a code can produce and has to be cut.
    kPull.feed(page, {{1, true, true, 12, "a"}, {2, true, true, -1, "b"}, {3, true, true, INT_MIN, "c"}});
    ASSERT_EQ(page->cardStatusLabels.size(), 3u);
    EXPECT_EQ(page->cardStatusLabels[0]->text(), "pull_status.status_12");
    EXPECT_EQ(prop(page->cardStatusLabels[0], "state"), "normal");
    EXPECT_EQ(prop(page->cardButtons[0], "btn-state"), "normal");
    EXPECT_EQ(page->cardStatusLabels[1]->text(), "pull_status.status_-1");
    QLabel *longest = page->cardStatusLabels[2];
    // Measured with the label's own font, so the width is the one the text really takes on the
    // card.
    const QFontMetrics metrics(longest->font());
    EXPECT_TRUE(longest->text().endsWith(QChar(0x2026))) << longest->text().toStdString();
    EXPECT_LE(metrics.horizontalAdvance(longest->text()), 148);
    // Without its ellipsis the shown text must be a beginning of the full key, which means it was
    // cut at the end and not in the middle.
    EXPECT_TRUE(QString("pull_status.status_-2147483648").startsWith(longest->text().chopped(1)));
    ui::shot(&h.window, "pulled streams: codes without a text");
}

TEST(ShortcutLists, ATapReportsTheItemAsItsCardShowsIt) {
    PageHost h;
    // The pages are created by their concrete classes here because each has its own signal, and a
    // spy needs the exact type to connect to it.
    auto *osd = new EncoderShortcutPage2Widget(&h.texts, &h.window);
    auto *push = new EncoderShortcutPage3Widget(&h.texts, &h.window);
    auto *pull = new DecoderShortcutPage1Widget(&h.texts, &h.window);
    auto *uvc = new DecoderShortcutPage2Widget(&h.texts, &h.window);
    auto *ndi = new DecoderShortcutPage3Widget(&h.texts, &h.window);
    QSignalSpy osdTaps(osd, &EncoderShortcutPage2Widget::osdItemClicked);
    QSignalSpy pushTaps(push, &EncoderShortcutPage3Widget::pushStreamItemClicked);
    QSignalSpy pullTaps(pull, &DecoderShortcutPage1Widget::pullItemClicked);
    QSignalSpy uvcTaps(uvc, &DecoderShortcutPage2Widget::uvcItemClicked);
    QSignalSpy ndiTaps(ndi, &DecoderShortcutPage3Widget::ndiItemClicked);
    ASSERT_TRUE(h.show());

    const struct {
        ShortcutListPage *page;
        const ListPage *kind;
        QSignalSpy *spy;
        bool reportsAvailable;
    } rows[] = {
        {osd, &kOsd, &osdTaps, false}, {push, &kPush, &pushTaps, false}, {pull, &kPull, &pullTaps, false},
        {uvc, &kUvc, &uvcTaps, true},  {ndi, &kNdi, &ndiTaps, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.kind->name);
        // All five pages share one window and the taps go to the window, so the page under test
        // has to lie on top to receive them.
        h.place(r.page);
        r.page->raise();
        // Switch and availability differ, so the page shows which it reports.
        r.kind->feed(r.page, {{7, true, false, 1, "on"}, {8, false, true, 2, "off"}});
        for (QPushButton *card : r.page->cardButtons)
            ui::tap(&h.window, centreIn(card, &h.window));
        // The device changed; the page was refreshed before the next tap.
        r.kind->feed(r.page, {{7, false, true, 1, "on"}});
        // Removes the cards of the first feed, so that the next tap can only land on the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::tap(&h.window, centreIn(r.page->cardButtons[0], &h.window));
        QTest::qWait(0);
        ASSERT_EQ(r.spy->size(), 3);
        const bool a = r.reportsAvailable;
        // USB cameras report availability and the other four kinds the switch. The three taps
        // therefore give false, true, true for USB cameras and true, false, false for the rest.
        const std::vector<std::pair<int, bool>> want = {{7, a ? false : true}, {8, a ? true : false}, {7, a}};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(r.spy->at(i).at(0).toInt(), want[size_t(i)].first) << i;
            EXPECT_EQ(r.spy->at(i).at(1).toBool(), want[size_t(i)].second) << i;
        }
    }
}

TEST(ShortcutLists, TheStripMovesOneCardASwipeAndHandsTheSwipeOnAtItsEnds) {
    const struct {
        const ListPage *page;
        // What the swipe returns once the strip cannot move further: the index of the page to go
        // to, or -1 to stay. A swipe that moves the strip returns -1 as well, so the tests also
        // check the bar's value to tell the two apart.
        int leftEnd, rightEnd;
    } rows[] = {{&kOsd, 27, -1}, {&kPush, 25, 26}, {&kPull, 0, 29}, {&kUvc, 28, 30}, {&kNdi, 29, -1}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.page->name);
        PageHost h;
        ShortcutListPage *page = r.page->make(h);
        ASSERT_TRUE(h.show());
        r.page->feed(page, items(13));
        QScrollBar *bar = page->scrollArea->horizontalScrollBar();
        ASSERT_EQ(bar->maximum(), 1490);
        // Nine swipes left reach the end, the ninth moving 130 pixels.
        for (int n = 1; n <= 9; ++n) {
            EXPECT_EQ(pages_test::swipeLeft(h), -1) << "swipe " << n;
            // Eight swipes of 170 reach 1360; the ninth would reach 1530 and is held at 1490.
            EXPECT_EQ(bar->value(), std::min(n * 170, 1490)) << "swipe " << n;
            EXPECT_EQ(page->contentWidget->x(), -bar->value());
        }
        ui::shot(&h.window, std::string(r.page->name) + ": at the end of the strip");
        EXPECT_EQ(pages_test::swipeLeft(h), r.leftEnd);
        EXPECT_EQ(bar->value(), 1490);

        // A narrower list keeps the place as far as the new strip reaches.
        r.page->feed(page, items(5)); // 840 wide: 300 to scroll
        // Five cards are 5 * 170 - 10 = 840 wide, so the old place of 1490 is pulled back to the
        // new maximum instead of to the start.
        EXPECT_EQ(bar->value(), 300);
        EXPECT_EQ(pages_test::swipeRight(h), -1);
        // A swipe subtracts a full pitch from wherever the strip stands, 300 - 170 = 130, and does
        // not snap to a card's edge. The next one stops at 0.
        EXPECT_EQ(bar->value(), 130);
        EXPECT_EQ(pages_test::swipeRight(h), -1);
        EXPECT_EQ(bar->value(), 0);
        EXPECT_EQ(pages_test::swipeRight(h), r.rightEnd);
        EXPECT_EQ(bar->value(), 0);
        // Up, down and the edge swipe never move the strip.
        EXPECT_EQ(pages_test::swipeUp(h), 6);
        EXPECT_EQ(pages_test::swipeDown(h), -1);
        EXPECT_EQ(pages_test::edgeSwipe(h), 3);
        EXPECT_EQ(bar->value(), 0);
    }
}

TEST(ShortcutPages, GesturesOfEveryPageInBothWorkModes) {
    PageHost h;
    auto *record = new EncoderShortcutPage1Widget(&h.texts, &h.window);
    ShortcutListPage *lists[5];
    for (int i = 0; i < 5; ++i) {
        lists[i] = kPages[i]->make(h);
        // Two cards are 330 wide, so the strip has no range and each swipe must lead to a page at
        // once.
        kPages[i]->feed(lists[i], items(2)); // nothing to scroll
    }
    record->updateFromVm(EncoderShortcutPageVM());
    ASSERT_TRUE(h.show());
    const struct {
        QWidget *page;
        const char *name;
        int left, right, edge, up, down;
    } rows[] = {
        {record, "record page", 3, 27, 3, 6, -1},
        {lists[0], "OSD layouts", 27, -1, 3, 6, -1},
        {lists[1], "push targets", 25, 26, 3, 6, -1},
        {lists[2], "pulled streams", 0, 29, 3, 6, -1},
        {lists[3], "USB cameras", 28, 30, 3, 6, -1},
        {lists[4], "NDI sources", 29, -1, 3, 6, -1},
    };
    for (const auto &r : rows) {
        h.place(r.page);
        r.page->raise();
        for (int mode : {0, 1}) {
            SCOPED_TRACE(std::string(r.name) + " in work mode " + std::to_string(mode));
            // The expected values have no column for the mode: the same targets must come back in
            // both.
            h.workMode = mode;
            EXPECT_EQ(pages_test::swipeLeft(h), r.left);
            EXPECT_EQ(pages_test::swipeRight(h), r.right);
            EXPECT_EQ(pages_test::edgeSwipe(h), r.edge);
            EXPECT_EQ(pages_test::swipeUp(h), r.up);
            EXPECT_EQ(pages_test::swipeDown(h), r.down);
            // Neither long press handler may lead anywhere from these pages, not even with the
            // record page on top.
            EXPECT_EQ(h.gestures->onButtonLongPress(mode, "recordButton"), -1);
            EXPECT_EQ(h.gestures->onButtonLongPress_ZF(mode, "recordButton"), -1);
        }
    }
}

// Every "class" and state value the shortcut pages set, in their main
// states, has a rule in both sheets; a theme switch moves nothing.
TEST(ShortcutPages, EveryClassAndStateHasARuleAndThemesChangeNoGeometry) {
    ui::fail_on_message("Could not parse");
    ui::fail_on_message("Unknown property");
    PageHost h(0);
    auto *record = h.place(new EncoderShortcutPage1Widget(&h.texts, &h.window));
    std::vector<ShortcutListPage *> lists;
    for (const ListPage *lp : kPages)
        lists.push_back(lp->make(h));
    ASSERT_TRUE(h.show());

    std::set<std::string> missing;
    // Compares by text: it looks for the selector in the sheet exactly as written here, class
    // first and then the state. A rule with the attributes in another order or with other quotes
    // would count as missing.
    const auto walk = [&](int theme) {
        const QString sheet = pageframe::loadStyleSheet(theme);
        for (QWidget *w : h.window.findChildren<QWidget *>()) {
            const QString cls = pageframe::classOf(w);
            if (cls.isEmpty())
                continue;
            const QString selector = QStringLiteral("[class=\"%1\"]").arg(cls);
            if (!sheet.contains(selector))
                missing.insert(cls.toStdString() + " in theme " + std::to_string(theme));
            for (const char *property : {"icon-state", "state", "btn-state", "text-state"}) {
                const QString value = prop(w, property);
                // A normal state needs no rule of its own because the class rule already gives
                // that look. Icon states are the exception and must be spelled out, normal
                // included.
                if (value.isEmpty() || (value == "normal" && QByteArray(property) != "icon-state"))
                    continue;
                if (!sheet.contains(selector + QStringLiteral("[%1=\"%2\"]").arg(property, value)))
                    missing.insert((cls + " " + property + "=" + value).toStdString() + " in theme " +
                                   std::to_string(theme));
            }
        }
    };
    // Every code with a text on every page (12 has one on the push page
    // alone, and shares its look with 5).
    std::vector<Item> every;
    for (int status = 0; status <= 11; ++status)
        every.push_back({status, status % 2 == 0, status % 3 == 0, status, "x"});
    // The window stays in the black theme throughout; the number only selects which sheet the
    // current properties are looked up in.
    for (int theme : {0, 1}) {
        for (int state : {0, 1, 2})
            for (int storage : {0, 2}) {
                record->updateFromVm([&] {
                    EncoderShortcutPageVM vm;
                    vm.recordStatus = state, vm.storageId = storage, vm.storageLevel = 1;
                    return vm;
                }());
                walk(theme);
            }
        for (size_t i = 0; i < lists.size(); ++i) {
            kPages[i]->feed(lists[i], {});
            walk(theme);
            // Steps by twelve because a strip shows no more than that; a longer list of codes
            // would be walked in further rounds. Today's twelve codes fit in one.
            for (size_t from = 0; from < every.size(); from += 12) {
                kPages[i]->feed(lists[i], std::vector<Item>(every.begin() + long(from), every.end()));
                // Replaced cards remain children of the window until they are deleted, and the
                // walk would visit them too.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                walk(theme);
            }
        }
    }
    // gtest evaluates the streamed message only on failure, so the list is put together just when
    // it is needed.
    EXPECT_TRUE(missing.empty()) << [&] {
        std::string s;
        for (const std::string &m : missing)
            s += m + "; ";
        return s;
    }();

    // The same cards in the other theme: colours change, geometry stays.
    kPush.feed(lists[1], items(5));
    EncoderShortcutPageVM idle;
    idle.storageId = 0, idle.storageLevel = 2;
    record->updateFromVm(idle);
    // Clears out replaced cards so that the snapshot below holds living widgets only.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Keyed by widget address, so the comparison depends on the theme switch restyling the
    // existing widgets rather than rebuilding them.
    std::map<QWidget *, std::pair<QRect, int>> black;
    for (QWidget *w : h.window.findChildren<QWidget *>())
        black[w] = {w->geometry(), w->font().pixelSize()};
    // Taken now because the icon takes its colour from the sheet in force; it is compared once the
    // other theme is on.
    const QColor blackDisabled = record->pauseIcon->iconColor();
    EXPECT_EQ(record->diskIcon->iconColor(), QColor("#3b82f6")) << "active in the black sheet";
    h.setTheme(1);
    // Lets style and layout events posted by the switch take effect before anything is measured.
    QCoreApplication::processEvents();
    // A widget that was not in the snapshot makes at() throw, which fails the test as well.
    for (QWidget *w : h.window.findChildren<QWidget *>())
        EXPECT_EQ(black.at(w), std::make_pair(w->geometry(), w->font().pixelSize()))
            << w->metaObject()->className() << " " << pageframe::classOf(w).toStdString();
    EXPECT_EQ(blackDisabled, QColor("#6b7280"));
    // The disabled grey is the same in both sheets, so it cannot show that the switch arrived; the
    // disk icon's change from blue to yellow does.
    EXPECT_EQ(record->pauseIcon->iconColor(), QColor("#6b7280"));
    EXPECT_EQ(record->diskIcon->iconColor(), QColor("#ffd166")) << "active in the blue sheet";
}

TEST(ShortcutPages, ATourInAllFiveLanguagesFindsEveryText) {
    // The loop below compares no texts itself: a key without a translation fails the test through
    // its warning.
    ui::fail_on_message(pages_test::kMissingText);
    PageHost h;
    auto *record = h.place(new EncoderShortcutPage1Widget(&h.texts, &h.window));
    std::vector<ShortcutListPage *> lists;
    for (const ListPage *lp : kPages)
        lists.push_back(lp->make(h));
    ASSERT_TRUE(h.show());
    std::vector<Item> every;
    for (int status = 0; status <= 11; ++status)
        every.push_back({status, true, true, status, "x"});
    for (int language = 0; language <= 4; ++language) {
        SCOPED_TRACE(language);
        h.texts.onSystemLanguageChanged(language);
        // Set before the updates, so that the next one runs with the retranslation pending.
        record->setRetranslatePending(true);
        for (int state : {0, 1, 2}) {
            EncoderShortcutPageVM vm;
            vm.recordStatus = state;
            record->updateFromVm(vm);
        }
        for (size_t i = 0; i < lists.size(); ++i) {
            lists[i]->setRetranslatePending(true);
            // The empty feed asks for the hint, the full one for the text of each code from 0 to
            // 11, and the last leaves a single card, with code 11, for the picture.
            kPages[i]->feed(lists[i], {});
            kPages[i]->feed(lists[i], every);
            kPages[i]->feed(lists[i], {every.back()});
        }
        h.showOnly(record);
        ui::shot(&h.window, "record page in language " + std::to_string(language));
        h.showOnly(lists[1]);
        ui::shot(&h.window, "push targets in language " + std::to_string(language));
    }
}

} // namespace lcd_shortcutlists
