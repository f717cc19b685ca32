// The record page built alone in both themes: one table of record states
// and storages against the nine children, the taps that emit (and the
// disabled buttons that do not), the gestures, and the re-translation at
// the next refresh.
#include "shortcutpages.h"

#include "page_host.h"

#include "svgiconlabel.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

namespace lcd_recordpage {

using pages_test::PageHost;

// A property that was not set reads as an empty string, so a forgotten state shows up as a failed
// comparison.
QString prop(const QWidget *w, const char *name) { return w->property(name).toString(); }
// ui::tap() takes window coordinates, while rect() starts at (0, 0) of the widget. The record
// button at (282, 14) on a page at (0, 30) has its own centre at (37, 37), which maps to (319,
// 81). `window` must be an ancestor of `w`, as mapTo() requires.
QPoint centreIn(QWidget *w, QWidget *window) { return w->mapTo(window, w->rect().center()); }

// Sets the three fields these tests vary and leaves the others at their defaults.
EncoderShortcutPageVM model(int recordStatus, int storageId, int storageLevel) {
    EncoderShortcutPageVM vm;
    vm.recordStatus = recordStatus;
    vm.storageId = storageId;
    vm.storageLevel = storageLevel;
    return vm;
}

// Looks at the page before any updateFromVm() and without showing the window, so all values come
// from the constructor. The height of 142 is the window's 172 less the 30-pixel status bar.
TEST(RecordPage, BuiltWithTheConstructionLookAndNoText) {
    PageHost h;
    auto *page = h.place(new EncoderShortcutPage1Widget(&h.texts, &h.window));
    EXPECT_EQ(page->size(), QSize(640, 142));
    EXPECT_EQ(pageframe::classOf(page), "widget1");
    // The groups repeat every 176 pixels: 106, 282, 458. An icon is a child of its button, so its
    // offset of 22 centres 32 pixels in 76. A label is a child of the page and 108 wide, so
    // starting 16 to the left of the button centres it below.
    const struct {
        QPushButton *button;
        SvgIconLabel *icon;
        QLabel *label;
        int x;
        const char *state;
        const char *svg;
    } groups[] = {
        {page->pauseButton, page->pauseIcon, page->pauseLabel, 106, "disabled", ":/shortcut/pause.svg"},
        {page->recordButton, page->recordIcon, page->recordLabel, 282, "normal", ":/shortcut/record.svg"},
        {page->diskButton, page->diskIcon, page->diskLabel, 458, "normal", ":/shortcut/disk.svg"},
    };
    for (const auto &g : groups) {
        SCOPED_TRACE(g.svg);
        EXPECT_EQ(g.button->geometry(), QRect(g.x, 14, 76, 76));
        EXPECT_EQ(g.icon->parentWidget(), g.button);
        EXPECT_EQ(g.icon->geometry(), QRect(22, 22, 32, 32));
        EXPECT_EQ(g.label->geometry(), QRect(g.x - 16, 96, 108, 22));
        EXPECT_EQ(g.label->alignment(), Qt::AlignCenter);
        EXPECT_EQ(pageframe::classOf(g.button), "v2-record-btn");
        EXPECT_EQ(pageframe::classOf(g.icon), "v2-sys-card-icon");
        EXPECT_EQ(pageframe::classOf(g.label), "v2-sys-card-label");
        EXPECT_EQ(prop(g.button, "state"), g.state);
        EXPECT_EQ(prop(g.icon, "icon-state"), "normal");
        EXPECT_EQ(g.icon->svgPath(), g.svg);
        // The labels get their texts with the first refresh, not in the constructor.
        EXPECT_EQ(g.label->text(), "");
        EXPECT_TRUE(g.button->isEnabled()) << "the pause button is drawn disabled but waits for the first refresh";
    }
    EXPECT_EQ(page->recordState, 0);
    // Storage id 0 is the SD card, so the start value has to be one that stands for no storage.
    EXPECT_EQ(page->storageType, -1);
    EXPECT_EQ(page->storageLevel, 0);
}

// Only record states 1 (recording) and 2 (paused) count as active; others, such as 3 and -1, are
// drawn as idle. While active, the pause button is enabled and the storage button disabled; when
// idle it is the other way round.
TEST(RecordPage, RecordStatesAndStoragesAgainstTheNineChildren) {
    // The label checks below take the expected text from the same text manager, so a key missing
    // from the language file could give the same result on both sides. This makes such a lookup
    // fail the test.
    ui::fail_on_message(pages_test::kMissingText);
    const char *const pauseSvg = ":/shortcut/pause.svg";
    const char *const resumeSvg = ":/shortcut/resume.svg";
    const char *const recordSvg = ":/shortcut/record.svg";
    const char *const stopSvg = ":/shortcut/stop.svg";
    const struct {
        const char *name;
        int record, storage, level;
        // Also gives the storage button's expectation, inverted.
        bool pauseOn;                                    // pause button enabled (and "state" normal)
        const char *pauseSvg, *pauseIconState, *pauseKey; // pause group
        const char *recordSvg, *recordKey;               // record group (icon always "recording")
        // The id picks the icon family (0 sdcard, 1 udisk, 3 nas) and levels 1 to 4 the suffix 0,
        // 30, 60 or full, so NAS at level 3 is nas_60.svg. Level 0 gives the unmount icon in state
        // "normal". Level 5 on the SD card also gives the unmount icon, but "active", as the level
        // is not 0. Ids 2, 4 and -1 fall back to sdcard_unmount.svg whatever the level. A running
        // or paused recording overrides the icon state with "disabled".
        const char *diskSvg, *diskIconState;             // storage group (disabled while active)
    } rows[] = {
        {"idle, SD card below 30 %", 0, 0, 1, false, pauseSvg, "disabled", "encoder_shortcut.pause", recordSvg,
         "encoder_shortcut.record", ":/statusbar/sdcard_0.svg", "active"},
        {"recording on the USB disk", 1, 1, 2, true, pauseSvg, "active", "encoder_shortcut.pause", stopSvg,
         "encoder_shortcut.stop", ":/statusbar/udisk_30.svg", "disabled"},
        {"paused on the NAS", 2, 3, 3, true, resumeSvg, "active", "encoder_shortcut.resume", stopSvg,
         "encoder_shortcut.stop", ":/statusbar/nas_60.svg", "disabled"},
        {"record state 3 is idle", 3, 3, 4, false, pauseSvg, "disabled", "encoder_shortcut.pause", recordSvg,
         "encoder_shortcut.record", ":/statusbar/nas_full.svg", "active"},
        {"record state -1 is idle", -1, 1, 4, false, pauseSvg, "disabled", "encoder_shortcut.pause", recordSvg,
         "encoder_shortcut.record", ":/statusbar/udisk_full.svg", "active"},
        {"SD card level 0", 0, 0, 0, false, pauseSvg, "disabled", "encoder_shortcut.pause", recordSvg,
         "encoder_shortcut.record", ":/statusbar/sdcard_unmount.svg", "normal"},
        {"SD card level 5", 0, 0, 5, false, pauseSvg, "disabled", "encoder_shortcut.pause", recordSvg,
         "encoder_shortcut.record", ":/statusbar/sdcard_unmount.svg", "active"},
        {"NAS level 0", 0, 3, 0, false, pauseSvg, "disabled", "encoder_shortcut.pause", recordSvg,
         "encoder_shortcut.record", ":/statusbar/nas_unmount.svg", "normal"},
        {"storage type 2", 0, 2, 1, false, pauseSvg, "disabled", "encoder_shortcut.pause", recordSvg,
         "encoder_shortcut.record", ":/statusbar/sdcard_unmount.svg", "normal"},
        {"storage type 4", 0, 4, 2, false, pauseSvg, "disabled", "encoder_shortcut.pause", recordSvg,
         "encoder_shortcut.record", ":/statusbar/sdcard_unmount.svg", "normal"},
        {"storage type -1", 0, -1, 3, false, pauseSvg, "disabled", "encoder_shortcut.pause", recordSvg,
         "encoder_shortcut.record", ":/statusbar/sdcard_unmount.svg", "normal"},
        {"recording, no storage", 1, -1, 0, true, pauseSvg, "active", "encoder_shortcut.pause", stopSvg,
         "encoder_shortcut.stop", ":/statusbar/sdcard_unmount.svg", "disabled"},
    };
    for (int theme : {0, 1}) {
        PageHost h(theme);
        auto *page = h.place(new EncoderShortcutPage1Widget(&h.texts, &h.window));
        ASSERT_TRUE(h.show());
        // The rows run in order on one page, so each also tests leaving the row before it. After
        // "paused on the NAS", for example, record state 3 must bring back the pause icon and key.
        // Moving or inserting a row changes these transitions.
        for (const auto &r : rows) {
            SCOPED_TRACE(std::string(r.name) + ", theme " + std::to_string(theme));
            page->updateFromVm(model(r.record, r.storage, r.level));
            // The page keeps the values as received, even those it draws as something else: record
            // state -1 stays -1 though it looks idle.
            EXPECT_EQ(page->recordState, r.record);
            EXPECT_EQ(page->storageType, r.storage);
            EXPECT_EQ(page->storageLevel, r.level);

            const QString pauseState = r.pauseOn ? "normal" : "disabled";
            EXPECT_EQ(page->pauseButton->isEnabled(), r.pauseOn);
            EXPECT_EQ(prop(page->pauseButton, "state"), pauseState);
            EXPECT_EQ(page->pauseIcon->svgPath(), r.pauseSvg);
            // The icon uses other words than the button and label: "active" goes with their
            // "normal", while "disabled" is shared.
            EXPECT_EQ(prop(page->pauseIcon, "icon-state"), r.pauseIconState);
            EXPECT_EQ(prop(page->pauseLabel, "text-state"), pauseState);
            EXPECT_EQ(page->pauseLabel->text(), h.texts.text(r.pauseKey));

            // Enabled in every row, even with no storage: the same button starts and stops a
            // recording.
            EXPECT_TRUE(page->recordButton->isEnabled());
            EXPECT_EQ(prop(page->recordButton, "state"), "normal");
            EXPECT_EQ(page->recordIcon->svgPath(), r.recordSvg);
            EXPECT_EQ(prop(page->recordIcon, "icon-state"), "recording");
            EXPECT_EQ(prop(page->recordLabel, "text-state"), "normal");
            EXPECT_EQ(page->recordLabel->text(), h.texts.text(r.recordKey));

            // The storage can be chosen only while nothing records.
            const QString diskState = r.pauseOn ? "disabled" : "normal";
            EXPECT_EQ(page->diskButton->isEnabled(), !r.pauseOn);
            EXPECT_EQ(pageframe::classOf(page->diskButton), "v2-record-btn");
            EXPECT_EQ(prop(page->diskButton, "state"), diskState);
            EXPECT_EQ(prop(page->diskLabel, "text-state"), diskState);
            EXPECT_EQ(page->diskLabel->text(), h.texts.text("encoder_shortcut.disk"));
            EXPECT_EQ(page->diskIcon->svgPath(), r.diskSvg);
            EXPECT_EQ(prop(page->diskIcon, "icon-state"), r.diskIconState);

            // The sheet has taken the new states: red record icon, grey when disabled.
            const QColor recordRed("#ef4444");
            // The colour comes from a style rule selected by "icon-state". Qt does not re-evaluate
            // such rules by itself when a property changes, so this fails if the page sets the
            // property without having the style applied again.
            EXPECT_EQ(page->recordIcon->iconColor(), recordRed);
            // Wrapped in QByteArray to compare the characters; == on two char pointers would
            // compare addresses. The grey is the same in both themes.
            if (QByteArray(r.diskIconState) == "disabled") {
                EXPECT_EQ(page->diskIcon->iconColor(), QColor("#6b7280"));
            }
            ui::shot(&h.window, std::string("record page: ") + r.name + ", theme " + std::to_string(theme));
        }
    }
}

// The page is driven only through updateFromVm(), and nothing is connected to its signals except
// the spies. A tap must emit without changing the page's own state: in the idle round record is
// tapped before disk, and disk still has to emit.
TEST(RecordPage, TapsEmitOnlyFromEnabledButtons) {
    PageHost h;
    auto *page = h.place(new EncoderShortcutPage1Widget(&h.texts, &h.window));
    QSignalSpy record(page, &EncoderShortcutPage1Widget::recordClicked);
    QSignalSpy pause(page, &EncoderShortcutPage1Widget::pauseClicked);
    QSignalSpy disk(page, &EncoderShortcutPage1Widget::diskSelectClicked);
    ASSERT_TRUE(h.show());
    // Taps disabled buttons too, at their real place in the window, so a disabled button has to
    // swallow the tap itself.
    const auto tapAll = [&] {
        for (QWidget *b : {static_cast<QWidget *>(page->pauseButton), static_cast<QWidget *>(page->recordButton),
                           static_cast<QWidget *>(page->diskButton)})
            ui::tap(&h.window, centreIn(b, &h.window));
        // Runs the event loop once, so that pending events are delivered before the counts are
        // read.
        QTest::qWait(0);
    };

    page->updateFromVm(model(0, 0, 2)); // idle: pause greyed
    tapAll();
    EXPECT_EQ(pause.size(), 0);
    EXPECT_EQ(record.size(), 1);
    EXPECT_EQ(disk.size(), 1);

    // The spies are not cleared, so the counts add up over the rounds: pause goes from 0 to 1,
    // record from 1 to 2, and disk stays at 1 because its button is now disabled.
    page->updateFromVm(model(1, 0, 2)); // recording: storage greyed
    tapAll();
    EXPECT_EQ(pause.size(), 1);
    EXPECT_EQ(record.size(), 2);
    EXPECT_EQ(disk.size(), 1);

    page->updateFromVm(model(2, 0, 2)); // paused: the pause button resumes
    tapAll();
    EXPECT_EQ(pause.size(), 2);
    EXPECT_EQ(record.size(), 3);
    EXPECT_EQ(disk.size(), 1);
}

// The host starts in language 1. Switching the text manager and setting the flag leave the labels
// alone; the next updateFromVm() applies the new language and the new record state together.
TEST(RecordPage, ALanguageChangeShowsAtTheNextRefreshWithTheNewState) {
    ui::fail_on_message(pages_test::kMissingText);
    PageHost h;
    auto *page = h.place(new EncoderShortcutPage1Widget(&h.texts, &h.window));
    ASSERT_TRUE(h.show());
    // Needed to have texts to compare with, since the labels are empty until a first refresh.
    page->updateFromVm(model(0, 0, 1));
    const QString englishRecord = page->recordLabel->text();
    const QString englishDisk = page->diskLabel->text();

    h.texts.onSystemLanguageChanged(0);
    page->setRetranslatePending(true);
    EXPECT_EQ(page->diskLabel->text(), englishDisk) << "nothing changes before the refresh";
    // Goes back and forth while the flag is still set. The refresh must use the language current
    // at that time, 0, not one remembered when the flag was set.
    h.texts.onSystemLanguageChanged(1);
    h.texts.onSystemLanguageChanged(0); // twice: one re-translation

    // Moves from idle to paused in the same call, so the pause and record labels change their key
    // as well as their language. Translating the old keys would leave "pause" and "record" where
    // "resume" and "stop" belong.
    page->updateFromVm(model(2, 0, 1));
    // Cleared by the refresh; otherwise later refreshes would translate again.
    EXPECT_FALSE(page->retranslatePending);
    EXPECT_EQ(page->diskLabel->text(), h.texts.text("encoder_shortcut.disk"));
    // The disk label keeps its key in every state, so a different text here can only come from the
    // language. The comparison with text() alone would also pass if the switch had had no effect.
    EXPECT_NE(page->diskLabel->text(), englishDisk);
    EXPECT_EQ(page->pauseLabel->text(), h.texts.text("encoder_shortcut.resume"));
    EXPECT_EQ(page->recordLabel->text(), h.texts.text("encoder_shortcut.stop"));
    EXPECT_NE(page->recordLabel->text(), englishRecord);
    ui::shot(&h.window, "record page: paused, in Chinese");
}

} // namespace lcd_recordpage
