// The option, slider and confirmation dialogs built alone in both themes:
// every edit type's list, stepping by arrows and swipes, the disk mapping
// and the hardware variants; the slider types' ranges, clamps, swipe steps
// and commits by drag and tap; each action type's question and answers;
// and the tour of the settings pages and dialogs in the five languages.
#include "settingsdialogs.h"
#include "settingspages.h"

#include "page_host.h"

#include "svgiconlabel.h"

#include <gtest/gtest.h>

#include <set>

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>

namespace lcd_settingsdialogs {

using pages_test::PageHost;

// A property that was never set comes back as an empty string, so a widget without the property
// fails a comparison with "actual" or "normal" instead of passing by chance.
QString prop(const QWidget *w, const char *name) { return w->property(name).toString(); }
// The tap helpers take a point in the window's coordinates, so the widget's own centre has to be
// mapped. QWidget::mapTo needs window to be an ancestor of w.
QPoint centreIn(QWidget *w, QWidget *window) { return w->mapTo(window, w->rect().center()); }

// Builds the option page's model. current is the list index the device has now, not a value from
// the list; the disk tests rely on that, and the format test passes -1 because that list is
// searched by text.
EditModePageVM editModel(int type, int current, int hardware = 1, int returnPage = 8) {
    EditModePageVM vm;
    vm.type = type;
    vm.returnPage = returnPage;
    vm.value = current;
    vm.hardwareType = hardware;
    return vm;
}

// Looks the keys up at the moment of the call, so the result is in the language the host has then.
// A list built before a language change keeps the old words.
QStringList texts(PageHost &h, std::initializer_list<const char *> keys) {
    QStringList out;
    for (const char *k : keys)
        out << h.texts.text(k);
    return out;
}

// One page object goes through the whole table in both themes, so a refresh must fully replace the
// list before it. For example, type 5 has to empty the three fan or USB entries an earlier row
// left behind.
TEST(OptionPage, EveryEditTypeListsItsOptionsUnderItsTitle) {
    ui::fail_on_message(pages_test::kMissingText);
    PageHost h;
    auto *page = h.place(new GeneralEditPageWidget(&h.texts, &h.window));
    // These keys hold a list of texts rather than one text; entries 0 to 2 are taken in order, and
    // that order is also the option order the page must show.
    const auto entries = [&](const char *key) {
        return QStringList{h.texts.textAt(key, 0), h.texts.textAt(key, 1), h.texts.textAt(key, 2)};
    };
    // The unit is appended without a space, so a wrong separator fails here as well as a wrong
    // count. Option index m - 1 stands for m minutes: index 0 is 1 minute, index 29 is 30.
    QStringList minutes;
    for (int m = 1; m <= 30; ++m)
        minutes << QString::number(m) + h.texts.text("camera_settings.min");
    // The hardware column matters where a type appears with more than one number: type 11 offers
    // two sources on 2, three on 28 and four on 30, and type 13 drops USB on 2. A null title
    // stands for an edit type the page doesn't know, which must leave the title empty. Type 5 is
    // known and has a title, but lists nothing.
    const struct {
        int type, hardware;
        const char *title;
        QStringList options;
    } rows[] = {
        {0, 1, "system_settings.language",
         texts(h, {"language.chinese", "language.english", "language.portuguese", "language.french",
                   "language.japanese"})},
        {1, 1, "system_settings.theme", texts(h, {"theme.black", "theme.blue"})},
        {2, 1, "system_settings.workmode", texts(h, {"workmode.encode", "workmode.decode"})},
        {3, 1, "system_settings.fan", texts(h, {"fan_mode.silent", "fan_mode.standard", "fan_mode.performance"})},
        {4, 1, "system_settings.usbmode", {"HOST", "DEVICE"}},
        {5, 1, "camera_settings.ptz_protocol", {}},
        {6, 1, "camera_settings.lcd_filp", entries("camera_settings.lcd_filp_mode")},
        {7, 1, "camera_settings.lcd_sleep", minutes},
        {8, 1, "camera_settings.tally_mode", texts(h, {"tally_mode.auto", "tally_mode.manual", "tally_mode.tally"})},
        {9, 1, "camera_settings.tally_light",
         texts(h, {"tally_light.off", "tally_light.red", "tally_light.green", "tally_light.blue"})},
        {10, 1, "video_settings.vo_format",
         {"2160p30", "2160p25", "2160p24", "1080p60", "1080i60", "1080p50", "1080i50", "1080p30", "1080p25",
          "1080p24", "720p60", "720p50"}},
        {11, 2, "audio_settings.audio_source", texts(h, {"audio_source.line", "audio_source.outmic"})},
        {11, 28, "audio_settings.audio_source",
         texts(h, {"audio_source.line", "audio_source.usb", "audio_source.outmic"})},
        {11, 30, "audio_settings.audio_source",
         texts(h, {"audio_source.line", "audio_source.mic", "audio_source.usb", "audio_source.outmic"})},
        {12, 1, "media_settings.ndi_quality",
         {QString::fromUtf8("NDI\u00ae | HX1"), QString::fromUtf8("NDI\u00ae | HX2"),
          QString::fromUtf8("NDI\u00ae | HX3")}},
        {13, 2, "media_settings.disk_select", {"TF", "NAS"}},
        {13, 1, "media_settings.disk_select", {"TF", "USB", "NAS"}},
        {14, 28, "system_settings.low power mode", entries("system_settings.low power hdmi sdi")},
        {15, 1, nullptr, {}},
        {-1, 1, nullptr, {}},
    };
    // The theme is switched on the living page, not on a new one, so the lists and titles must
    // survive a change of style sheet.
    for (int theme : {0, 1}) {
        h.setTheme(theme);
        ASSERT_TRUE(h.show());
        for (const auto &r : rows) {
            SCOPED_TRACE("edit type " + std::to_string(r.type) + " on hardware " + std::to_string(r.hardware));
            page->updateFromVm(editModel(r.type, 0, r.hardware));
            EXPECT_EQ(page->options, r.options);
            EXPECT_EQ(page->titleLabel->text(), r.title ? h.texts.text(r.title) : QString());
            // With fewer than two options there is nothing to step to, so the dots are hidden.
            // isVisible() is true only when the ancestors are visible too, which is why the window
            // must be shown before this check.
            EXPECT_EQ(page->navDotsBar->isVisible(), r.options.size() >= 2);
            // Types 5, 15 and -1 have no options, and reading options[0] on an empty list would be
            // out of range.
            if (!r.options.isEmpty()) {
                EXPECT_EQ(page->optionLabel->text(), r.options[0]);
                EXPECT_EQ(prop(page->optionLabel, "option-state"), "actual");
            }
            // The spy is made after the refresh and dies with the row, so its count covers this
            // one tap and nothing an earlier row caused.
            QSignalSpy confirmed(page, &GeneralEditPageWidget::confirmed);
            ui::tap(&h.window, centreIn(page->optionButton, &h.window));
            ASSERT_EQ(confirmed.count(), 1);
            // The signal carries the edit type and the index. Rows without options are held to
            // this too: a tap on their button still reports index 0, so a receiver can't take a
            // report as proof that an option exists.
            EXPECT_EQ(confirmed[0], (QList<QVariant>{r.type, 0}));
            if (theme == 1 && (r.type == 0 || r.type == 7 || r.type == 12))
                ui::shot(&h.window, "option page, edit type " + std::to_string(r.type));
        }
        EXPECT_EQ(pages_test::joined(pages_test::missingRules(page, pageframe::loadStyleSheet(theme))), "");
    }
}

// Two indexes are followed: the option shown, which the steps move, and the device's own value,
// which stays at 2. The look is "actual" exactly while the two are equal, so coming back to
// Portuguese restores it.
TEST(OptionPage, ArrowsAndSwipesStepRoundTheListAndTheActualLookFollows) {
    ui::fail_on_message(pages_test::kMissingText);
    PageHost h;
    auto *page = h.place(new GeneralEditPageWidget(&h.texts, &h.window));
    ASSERT_TRUE(h.show());
    page->updateFromVm(editModel(0, 2));
    // Both points are taken once and used for the whole walk, so the arrows must stay in place
    // while option texts of different lengths go by.
    const QPoint left = centreIn(page->leftArrowButton, &h.window);
    const QPoint right = centreIn(page->rightArrowButton, &h.window);
    // The step text is also the instruction: its beginning picks the gesture in the loop below,
    // and the rest is explanation for the trace. Rows depend on each other, since index is the
    // position after the walk so far. With five languages, right from 4 gives 0 and right swipe
    // from 0 gives 4.
    const struct {
        const char *step;
        int index;
        const char *option;
        const char *state;
    } steps[] = {
        {"opened on the current language", 2, "language.portuguese", "actual"},
        {"right arrow", 3, "language.french", "normal"},
        {"left arrow", 2, "language.portuguese", "actual"},
        {"swipe left is the next", 3, "language.french", "normal"},
        {"right arrow", 4, "language.japanese", "normal"},
        {"right arrow from the last is the first", 0, "language.chinese", "normal"},
        {"swipe right from the first is the last", 4, "language.japanese", "normal"},
        {"swipe right", 3, "language.french", "normal"},
    };
    for (const auto &s : steps) {
        const std::string name = s.step;
        // rfind with position 0 is a starts-with test. It keeps "swipe right" apart from "right
        // arrow", and the opening row matches no branch, so it checks the state left by
        // updateFromVm.
        if (name.rfind("right arrow", 0) == 0) {
            ui::tap(&h.window, right);
        } else if (name.rfind("left arrow", 0) == 0) {
            ui::tap(&h.window, left);
        } else if (name.rfind("swipe left", 0) == 0) {
            // The swipe helpers return the page asked for, as the downward swipe in
            // GesturesAndTheHiddenBackButton shows; -1 means the swipe was used for stepping and
            // the panel stays on this page.
            EXPECT_EQ(pages_test::swipeLeft(h), -1);
        } else if (name.rfind("swipe right", 0) == 0) {
            EXPECT_EQ(pages_test::swipeRight(h), -1);
        }
        SCOPED_TRACE(s.step);
        EXPECT_EQ(page->currentIndex, s.index);
        EXPECT_EQ(page->actualIndex, 2) << "stepping never moves the device's value";
        EXPECT_EQ(page->optionLabel->text(), h.texts.text(s.option));
        EXPECT_EQ(prop(page->optionButton, "option-state"), s.state);
        EXPECT_EQ(prop(page->optionLabel, "option-state"), s.state);
        // Five dots, the active one 16 wide at the current place.
        const int first = (640 - 6 * 4 - 8 * 6) / 2;
        // Five dots take 4 * 8 + 16 = 48 pixels and four gaps take 24, so the row is 72 wide and
        // starts at (640 - 72) / 2 = 284. At index 3 the dots stand at 284, 298, 312, 326 and 348:
        // the active dot pushes the next one 8 pixels further.
        int x = first;
        for (int i = 0; i < 5; ++i) {
            QLabel *dot = page->navDots[i];
            const bool active = i == s.index;
            EXPECT_EQ(dot->geometry(), QRect(x, 2, active ? 16 : 8, 8)) << "dot " << i;
            EXPECT_EQ(pageframe::classOf(dot), active ? "navdot-active" : "navdot");
            x += (active ? 16 : 8) + 6;
        }
        // The page holds more dot labels than this list needs. The one after the last option must
        // be hidden, or the row would show a sixth place.
        EXPECT_FALSE(page->navDots[5]->isVisible());
    }
    QSignalSpy confirmed(page, &GeneralEditPageWidget::confirmed);
    ui::tap(&h.window, centreIn(page->optionButton, &h.window));
    ASSERT_EQ(confirmed.count(), 1);
    // The walk ended at index 3 while the device is still at 2. The tap reports the shown index,
    // so confirming the wrong one of the two would fail here.
    EXPECT_EQ(confirmed[0], (QList<QVariant>{0, 3}));
    EXPECT_EQ(page->currentOptionText(), h.texts.text("language.french"));
    ui::shot(&h.window, "option page, French chosen, Portuguese current");

    // Thirty minute options: thirty dots from x 109.
    page->updateFromVm(editModel(7, 0));
    // Thirty dots need 31 * 8 = 248 pixels, the active one counting twice, and 29 gaps need 174.
    // That leaves 640 - 422 = 218, half of it on the left: 109.
    EXPECT_EQ(page->navDots[0]->geometry(), QRect(109, 2, 16, 8));
    EXPECT_TRUE(page->navDots[29]->isVisible());
}

// An index outside the list falls back to the first option, which then also counts as the device's
// value. The theme list has two entries, so 2 is the first index past its end.
TEST(OptionPage, CurrentIndexOutsideTheListIsIgnored) {
    PageHost h;
    auto *page = h.place(new GeneralEditPageWidget(&h.texts, &h.window));
    for (int current : {-1, 2, 5, 1000}) {
        SCOPED_TRACE(current);
        page->updateFromVm(editModel(1, current));
        EXPECT_EQ(page->currentIndex, 0);
        EXPECT_EQ(page->actualIndex, 0);
        EXPECT_EQ(page->optionLabel->text(), h.texts.text("theme.black"));
    }
    // A list without options has no place for the current value at all.
    page->updateFromVm(editModel(5, 0));
    // Unlike the out-of-range case above, which settles on 0, an empty list must give -1, because
    // index 0 would name an option that doesn't exist.
    EXPECT_EQ(page->actualIndex, -1);
    ui::tap(&h.window, centreIn(page->rightArrowButton, &h.window));
    EXPECT_EQ(page->currentIndex, 0);
    // currentIndex is 0 here although the list has no entry 0, so currentOptionText has to check
    // the range before it reads the list.
    EXPECT_EQ(page->currentOptionText(), "");
}

// The format is matched as exact, case-sensitive text: "1080p50" is the sixth entry, index 5,
// while "1080P50" is not found. A text that isn't found still shows the first entry, but in the
// normal look, since the device's real format is not in the list.
TEST(OptionPage, OutputFormatIsFoundByItsText) {
    PageHost h;
    auto *page = h.place(new GeneralEditPageWidget(&h.texts, &h.window));
    const struct {
        const char *format;
        int index, actual;
    } rows[] = {{"1080p50", 5, 5}, {"4K", 0, -1}, {"1080P50", 0, -1}, {"", 0, 0}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.format);
        // The text has to be set before the refresh, because the refresh does the search. The
        // model's value is -1, outside the list, so a hit at index 5 can come from the text alone.
        page->setCurrentFormatText(r.format);
        page->updateFromVm(editModel(10, -1));
        EXPECT_EQ(page->currentIndex, r.index);
        EXPECT_EQ(page->actualIndex, r.actual);
        EXPECT_EQ(prop(page->optionLabel, "option-state"), r.actual >= 0 ? "actual" : "normal");
        EXPECT_EQ(page->currentOptionText(), page->options[r.index]);
    }
}

// The list index and the storage id are different numbers: on hardware 1 they agree for TF and
// USB, but NAS at index 2 has id 3. Code that needs the storage must ask selectedDiskId().
TEST(OptionPage, DiskChoiceMapsToTheStorageIds) {
    PageHost h;
    auto *page = h.place(new GeneralEditPageWidget(&h.texts, &h.window));
    ASSERT_TRUE(h.show());
    const struct {
        int hardware, current;
        const char *shown;
        int diskId;
    } rows[] = {
        {1, 0, "TF", 0}, {1, 1, "USB", 1}, {1, 2, "NAS", 3},
        // Hardware 2 has no USB port: its NAS at index 1 maps as index 1.
        {2, 0, "TF", 0}, {2, 1, "NAS", 1},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::to_string(r.hardware) + " " + r.shown);
        page->updateFromVm(editModel(13, r.current, r.hardware, 22));
        EXPECT_EQ(page->optionLabel->text(), r.shown);
        EXPECT_EQ(page->selectedDiskId(), r.diskId);
        QSignalSpy confirmed(page, &GeneralEditPageWidget::confirmed);
        ui::tap(&h.window, centreIn(page->optionButton, &h.window));
        ASSERT_EQ(confirmed.count(), 1);
        // The signal still carries the plain list index, for NAS on hardware 1 it is 2 and not 3,
        // so a receiver must not use this number as a storage id.
        EXPECT_EQ(confirmed[0], (QList<QVariant>{13, r.current}));
    }
    page->updateFromVm(editModel(4, 1));
    EXPECT_EQ(page->selectedDiskId(), -1) << "only the disk list maps to storages";
}

// The swipe down goes back to the return page in the model, here 16, while the swipe from the edge
// asks for page 3 whatever the model says. The slider page keeps the same rule with return page
// 17.
TEST(OptionPage, GesturesAndTheHiddenBackButton) {
    PageHost h;
    auto *page = h.place(new GeneralEditPageWidget(&h.texts, &h.window));
    ASSERT_TRUE(h.show());
    page->updateFromVm(editModel(1, 1, 1, 16));
    EXPECT_EQ(pages_test::swipeDown(h), 16);
    EXPECT_EQ(pages_test::swipeUp(h), -1);
    EXPECT_EQ(pages_test::edgeSwipe(h), 3);
    // The header has no height, so there is no back button to tap on the screen. click() below
    // works without a position, and shows that the button is still wired up.
    EXPECT_EQ(page->header->height(), 0);
    EXPECT_EQ(page->backLabel->text(), h.texts.text("edit_page.back"));
    QSignalSpy cancelled(page, &GeneralEditPageWidget::cancelled);
    page->backButton->click();
    ASSERT_EQ(cancelled.count(), 1);
    // Cancelling reports the return page alone. The chosen index is not part of the signal, so a
    // receiver can't apply it by mistake.
    EXPECT_EQ(cancelled[0], (QList<QVariant>{16}));
}

// The order is the point: switching the text manager and setting the flag must not touch the
// labels, which are rewritten at the next updateFromVm. The same model is passed both times, so
// the flag alone has to bring the new words in.
TEST(OptionPage, LanguageChangeShowsAtTheNextRefreshAndTheBackLabelStays) {
    ui::fail_on_message(pages_test::kMissingText);
    PageHost h;
    auto *page = h.place(new GeneralEditPageWidget(&h.texts, &h.window));
    page->updateFromVm(editModel(8, 1));
    const QString back = page->backLabel->text();
    const QString englishManual = page->optionLabel->text();
    h.texts.onSystemLanguageChanged(0);
    page->setRetranslatePending(true);
    EXPECT_EQ(page->optionLabel->text(), englishManual);
    page->updateFromVm(editModel(8, 1));
    EXPECT_EQ(page->optionLabel->text(), h.texts.text("tally_mode.manual"));
    // Without this check the comparison above would also pass if the language switch had no
    // effect, as both sides would then still be English.
    EXPECT_NE(page->optionLabel->text(), englishManual);
    EXPECT_EQ(page->titleLabel->text(), h.texts.text("camera_settings.tally_mode"));
    EXPECT_EQ(page->backLabel->text(), back);
}

// A null text manager is a supported input: the page must be built and refreshed without reading
// through it. The list stays empty even for a known type, and the back label falls back to a fixed
// English word.
TEST(OptionPage, WithoutTextManagerNothingIsListed) {
    PageHost h;
    auto *page = h.place(new GeneralEditPageWidget(nullptr, &h.window));
    page->updateFromVm(editModel(0, 2));
    EXPECT_TRUE(page->options.isEmpty());
    EXPECT_EQ(page->backLabel->text(), "Back");
    EXPECT_EQ(page->optionLabel->text(), "");
}

SliderModePageVM sliderModel(int type, int value, int returnPage = 16) {
    SliderModePageVM vm;
    vm.type = type;
    vm.returnPage = returnPage;
    vm.value = value;
    return vm;
}

// A value is first clamped into its type's range and then turned into text. Type 1 doubles the
// number in the label alone: 40 shows "80%" while the value and the slider stay at 40, and 101
// becomes 100 before it shows "200%".
TEST(SliderPage, TypesClampAndShowTheirValue) {
    ui::fail_on_message(pages_test::kMissingText);
    // The table is built before the hosts of the theme loop exist, so a temporary host supplies
    // the unit. It has to speak the same default language as those hosts for the texts to match.
    const QString min = PageHost().texts.text("camera_settings.min");
    const struct {
        int type, value;
        int shownValue, minimum, maximum;
        QString text;
    } rows[] = {
        {0, 5, 10, 10, 100, "10%"},        // brightness below its range
        {0, 55, 55, 10, 100, "55%"},
        {1, 40, 40, 0, 100, "80%"},        // encoder volume shown doubled
        {1, 101, 100, 0, 100, "200%"},
        {2, 33, 33, 0, 100, "33%"},
        {3, 0, 1, 1, 30, "1" + min},       // minutes below their range
        {3, 12, 12, 1, 30, "12" + min},
        {3, 31, 30, 1, 30, "30" + min},
        {7, 20, 20, 0, 100, "40%"},        // an unknown type is type 1
        {-1, -4, 0, 0, 100, "0%"},
    };
    for (int theme : {0, 1}) {
        PageHost h(theme);
        auto *page = h.place(new GeneralSliderPageWidget(&h.texts, &h.window));
        ASSERT_TRUE(h.show());
        // QRect built from two points includes both corners, so this area is 593 - 46 + 1 = 548
        // pixels wide and 54 high.
        EXPECT_EQ(page->trackArea, QRect(QPoint(46, 44), QPoint(593, 97)));
        for (const auto &r : rows) {
            SCOPED_TRACE("type " + std::to_string(r.type) + " value " + std::to_string(r.value));
            // The page is reused while the ranges change. Going from type 2 at 33 to type 3
            // narrows the slider to 1 to 30, and QSlider clamps its own value while its range is
            // set; the result must still be the model's value, clamped to 1, not a leftover 30.
            page->updateFromVm(sliderModel(r.type, r.value));
            EXPECT_EQ(page->value, r.shownValue);
            EXPECT_EQ(page->slider()->value(), r.shownValue);
            EXPECT_EQ(page->slider()->minimum(), r.minimum);
            EXPECT_EQ(page->slider()->maximum(), r.maximum);
            EXPECT_EQ(page->valueLabel->text(), r.text);
            if (r.type == 1 && r.value == 40)
                ui::shot(&h.window, "slider page, volume 40 (80%), theme " + std::to_string(theme));
        }
        EXPECT_TRUE(page->sliderTrackColor().isValid()) << "the sheet sets the scale's colours";
        EXPECT_TRUE(page->sliderHandleBorderColor().isValid());
        EXPECT_EQ(pages_test::joined(pages_test::missingRules(page, pageframe::loadStyleSheet(theme))), "");
    }
}

// The fraction is (value - minimum) / (maximum - minimum), spread over 512 pixels from x 64.
// Volume 40 gives 0.4 * 512 = 204.8, so the handle is at 268.8. Eleven ticks mark the tenths, and
// tick 0 always counts as passed, hence 5 ticks at 0.4 and 11 at the top.
TEST(SliderPage, TheScaleFollowsTheValue) {
    PageHost h;
    auto *page = h.place(new GeneralSliderPageWidget(&h.texts, &h.window));
    const struct {
        int type, value;
        qreal handleX, fillWidth;
        int passedTicks;
    } rows[] = {
        {1, 40, 64 + 204.8, 204.8, 5}, // ticks 0 to 4 passed
        {1, 1, 64 + 5.12, 5.12, 1},    // narrower than 12: a plain rectangle
        {0, 10, 64, 0, 1},             // at the minimum: no fill, tick 0 alone
        {0, 100, 576, 512, 11},
        {3, 30, 576, 512, 11},
        {3, 1, 64, 0, 1},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE("type " + std::to_string(r.type) + " value " + std::to_string(r.value));
        page->updateFromVm(sliderModel(r.type, r.value));
        // scale() is read right after the refresh and this test never calls show(), so the numbers
        // must come from the model and the layout and not be left over from painting.
        const GeneralSliderPageWidget::Scale s = page->scale();
        ASSERT_TRUE(s.valid);
        EXPECT_EQ(s.x0, 64);
        EXPECT_EQ(s.span, 512);
        EXPECT_EQ(s.y0, 68);
        EXPECT_NEAR(s.handleX, r.handleX, 1e-9);
        EXPECT_NEAR(s.fillWidth, r.fillWidth, 1e-9);
        EXPECT_EQ(s.passedTicks, r.passedTicks);
        // The 32-pixel handle stays inside the clipped track area.
        EXPECT_GE(s.handleX - 16, page->trackArea.left());
        // At the two ends the handle's centre is at 64 and 576, so it covers 48 to 592, inside 46
        // to 593. A wider handle or a longer scale would be cut off at the edge of the clipped
        // area.
        EXPECT_LE(s.handleX + 16, page->trackArea.right());
    }
}

TEST(SliderPage, SheetColoursOfBothThemes) {
    const struct {
        int theme;
        const char *track, *fill, *passed, *handleBorder;
    } rows[] = {{0, "#1f2937", "#2563eb", "#60a5fa", "#3b82f6"}, {1, "#062b86", "#1e5bca", "#ffd166", "#ffd166"}};
    for (const auto &r : rows) {
        PageHost h(r.theme);
        auto *page = h.place(new GeneralSliderPageWidget(&h.texts, &h.window));
        // Qt applies a style sheet's property values when the widget is polished, which happens at
        // the latest when it is first shown. Read before show(), the colours might not be the
        // sheet's yet.
        ASSERT_TRUE(h.show());
        // QColor::name() gives lower-case "#rrggbb", so the table has to be written that way even
        // if the sheet uses capitals.
        EXPECT_EQ(page->sliderTrackColor().name(), r.track);
        EXPECT_EQ(page->sliderFillColor().name(), r.fill);
        EXPECT_EQ(page->sliderPassedTickColor().name(), r.passed);
        EXPECT_EQ(page->sliderHandleBorderColor().name(), r.handleBorder);
    }
}

// A swipe right raises the value and a swipe left lowers it, by 5 for types 0 and 1 and by 1 for
// the minutes. The result is clamped afterwards: 97 + 5 stops at 100, 3 - 5 at 0, and 1 minute
// stays 1.
TEST(SliderPage, SwipesStepWithoutReporting) {
    PageHost h;
    auto *page = h.place(new GeneralSliderPageWidget(&h.texts, &h.window));
    ASSERT_TRUE(h.show());
    QSignalSpy confirmed(page, &GeneralSliderPageWidget::confirmed);
    const struct {
        int type, from;
        bool right;
        int to;
    } rows[] = {
        {0, 12, false, 10}, // not 7: the brightness stops at its minimum
        {0, 97, true, 100}, {1, 40, true, 45}, {1, 3, false, 0}, {3, 12, true, 13}, {3, 1, false, 1},
        {3, 30, true, 30},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE("type " + std::to_string(r.type) + " from " + std::to_string(r.from));
        page->updateFromVm(sliderModel(r.type, r.from, 17));
        // Below the slider: a touch on it is the slider's, not a swipe.
        EXPECT_EQ(r.right ? h.swipe(QPoint(160, 160), QPoint(480, 160)) : h.swipe(QPoint(480, 160), QPoint(160, 160)),
                  -1);
        EXPECT_EQ(page->value, r.to);
    }
    // Counted after the whole table, so no row may have reported. A swipe changes what the page
    // shows; the signal is left to commitValue.
    EXPECT_EQ(confirmed.count(), 0);
    EXPECT_EQ(pages_test::swipeDown(h), 17);
    EXPECT_EQ(pages_test::swipeUp(h), -1);
    EXPECT_EQ(pages_test::edgeSwipe(h), 3);
}

// The baseline is read after the first refresh, which has to write the label anyway. The second,
// equal model must then be recognised and skipped, and the pending flag must override that
// shortcut.
TEST(SliderPage, SameModelTwiceChangesNothing) {
    PageHost h;
    auto *page = h.place(new GeneralSliderPageWidget(&h.texts, &h.window));
    page->updateFromVm(sliderModel(3, 12));
    const int refreshes = page->labelRefreshes;
    page->updateFromVm(sliderModel(3, 12));
    EXPECT_EQ(page->labelRefreshes, refreshes);
    page->setRetranslatePending(true);
    page->updateFromVm(sliderModel(3, 12));
    EXPECT_EQ(page->labelRefreshes, refreshes + 1) << "a language change refreshes the same model";
}

// The main window's touch handling reports a tap or a release on the
// page's slider; the page commits what it reports.
TEST(SliderPage, CommitsByDragAndByTap) {
    PageHost h;
    auto *page = h.place(new GeneralSliderPageWidget(&h.texts, &h.window));
    ASSERT_TRUE(h.show());
    // The touch handler's signals say which slider they are about, so a receiver has to compare it
    // with its own before it commits. Otherwise another slider in the same window would change
    // this page's value.
    const auto commit = [page](QSlider *s, int v) {
        if (s == page->slider())
            page->commitValue(v);
    };
    // Passing page as the context object makes Qt drop the connection when the page is destroyed,
    // so the lambda can't be called with a dangling pointer.
    QObject::connect(&h.touch, &TouchEventHandler::sliderTapDetected, page, commit);
    QObject::connect(&h.touch, &TouchEventHandler::sliderReleaseDetected, page, commit);
    QSignalSpy confirmed(page, &GeneralSliderPageWidget::confirmed);
    page->updateFromVm(sliderModel(2, 50, 6));

    QSlider *s = page->slider();
    // The touch points are derived from the slider's real place in the window, so the test follows
    // a change of layout without new numbers.
    const int y = s->mapTo(&h.window, s->rect().center()).y();
    const int left = s->mapTo(&h.window, QPoint(0, 0)).x();
    ui::tap(&h.window, QPoint(left + s->width() * 3 / 4, y));
    ASSERT_EQ(confirmed.count(), 1);
    EXPECT_EQ(confirmed[0][0].toInt(), 2);
    const int tapped = confirmed[0][1].toInt();
    // The exact value at three quarters depends on how the slider turns pixels into values, so the
    // test asks for more than 50 and then checks that the page and its label agree with what was
    // reported.
    EXPECT_GT(tapped, 50);
    EXPECT_EQ(page->value, tapped);
    EXPECT_EQ(page->valueLabel->text(), QString("%1%").arg(tapped));

    ui::drag(&h.window, QPoint(left + s->width() * 3 / 4, y), QPoint(left + s->width() / 8, y));
    // The drag passes many positions but adds a single report, made at the release. Values on the
    // way must not reach the receiver.
    ASSERT_EQ(confirmed.count(), 2);
    const int dragged = confirmed[1][1].toInt();
    EXPECT_LT(dragged, tapped);
    EXPECT_EQ(page->value, dragged);

    // Clamped before it is reported; an unchanged value is reported too.
    page->updateFromVm(sliderModel(0, 50, 16));
    // Type 0 starts at 10, so the 3 must be clamped before the signal goes out, or the receiver
    // would get a brightness the slider can't show.
    page->commitValue(3);
    EXPECT_EQ(confirmed.last(), (QList<QVariant>{0, 10}));
    EXPECT_EQ(page->valueLabel->text(), "10%");
    page->commitValue(10);
    EXPECT_EQ(confirmed.last(), (QList<QVariant>{0, 10}));
    // One tap, one drag and two direct commits. The last two signals are identical, so last()
    // can't tell whether the second was sent; the count can.
    EXPECT_EQ(confirmed.count(), 4);
}

TEST(SliderPage, KeysAndTouchNeverMoveTheSliderByThemselves) {
    PageHost h;
    auto *page = h.place(new GeneralSliderPageWidget(&h.texts, &h.window));
    ASSERT_TRUE(h.show());
    page->updateFromVm(sliderModel(2, 50));
    // The slider gets the focus so that the keys reach it as they would from a real keyboard. The
    // arrows and Return must be swallowed before QSlider applies its own stepping.
    page->slider()->setFocus();
    for (Qt::Key k : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_Return})
        QTest::keyClick(page->slider(), k);
    EXPECT_EQ(page->value, 50);
    QTest::keyClick(page->slider(), Qt::Key_PageUp);
    // Page Up takes the slider's own page step, and the page's value has to follow the slider. The
    // check is for a difference, so it does not depend on the size of that step.
    EXPECT_NE(page->value, 50) << "other keys go on to the slider";
}

ConfirmDialogPageVM confirmModel(int type, int returnPage) {
    ConfirmDialogPageVM vm;
    vm.type = type;
    vm.returnPage = returnPage;
    return vm;
}

// Actions without a question, here 0, 5 and 99, must clear the message left by the row before
// them, yet both buttons still answer with their number. The receiver therefore has to ignore
// action numbers it doesn't know.
TEST(ConfirmPage, EachActionAsksItsQuestionAndAnswersWithIt) {
    ui::fail_on_message(pages_test::kMissingText);
    const struct {
        int action, returnPage;
        const char *key;
    } rows[] = {
        {1, 10, "system_settings.restart_content"},  {2, 12, "system_settings.restore_content"},
        {3, 10, "system_settings.shutdown_content"}, {4, 37, "system_settings.standby_content"},
        {6, 9, "system_settings.lowPower_content_hdmi"}, {7, 9, "system_settings.lowPower_content"},
        {5, 10, nullptr}, {0, 10, nullptr}, {99, 3, nullptr},
    };
    for (int theme : {0, 1}) {
        PageHost h(theme);
        auto *page = h.place(new GeneralConfirmPageWidget(&h.texts, &h.window));
        EXPECT_EQ(page->cancelButton->text(), h.texts.text("confirm_page.cancel")) << "texts before the first refresh";
        EXPECT_EQ(page->confirmButton->text(), h.texts.text("confirm_page.confirm"));
        // The flag starts out set, so the first refresh writes the texts even though no language
        // change has happened.
        EXPECT_TRUE(page->retranslatePending);
        ASSERT_TRUE(h.show());
        for (const auto &r : rows) {
            SCOPED_TRACE(r.action);
            page->updateFromVm(confirmModel(r.action, r.returnPage));
            EXPECT_EQ(page->messageLabel->text(), r.key ? h.texts.text(r.key) : QString());
            QSignalSpy confirmed(page, &GeneralConfirmPageWidget::confirmed);
            QSignalSpy cancelled(page, &GeneralConfirmPageWidget::cancelled);
            // Both buttons are tapped on the same model, one after the other. Confirming must not
            // hide or reset the page by itself, or the second tap would miss; leaving the page is
            // up to the receiver.
            ui::tap(&h.window, centreIn(page->confirmButton, &h.window));
            ui::tap(&h.window, centreIn(page->cancelButton, &h.window));
            ASSERT_EQ(confirmed.count(), 1);
            ASSERT_EQ(cancelled.count(), 1);
            // The return page comes first and the action second, whereas the option and slider
            // pages send their type first. Both numbers are plain ints, so swapping them would
            // compile without a word.
            EXPECT_EQ(confirmed[0], (QList<QVariant>{r.returnPage, r.action}));
            EXPECT_EQ(cancelled[0], (QList<QVariant>{r.returnPage, r.action}));
            if (r.action == 1)
                ui::shot(&h.window, "confirmation page, restart, theme " + std::to_string(theme));
        }
        EXPECT_EQ(page->warningIcon->svgPath(), ":/general/warning.svg");
        EXPECT_EQ(pages_test::joined(pages_test::missingRules(page, pageframe::loadStyleSheet(theme))), "");
        // A question can be left through its two buttons and by no gesture. Even the edge swipe,
        // which leads to page 3 from the option and slider pages, has to do nothing here.
        for (int (*swipe)(PageHost &) : {pages_test::swipeLeft, pages_test::swipeRight, pages_test::swipeUp,
                                         pages_test::swipeDown, pages_test::edgeSwipe})
            EXPECT_EQ(swipe(h), -1);
    }
}

TEST(ConfirmPage, LanguageChangeShowsAtTheNextRefresh) {
    ui::fail_on_message(pages_test::kMissingText);
    PageHost h;
    auto *page = h.place(new GeneralConfirmPageWidget(&h.texts, &h.window));
    page->updateFromVm(confirmModel(4, 10));
    const QString english = page->messageLabel->text();
    h.texts.onSystemLanguageChanged(0);
    page->setRetranslatePending(true);
    EXPECT_EQ(page->messageLabel->text(), english);
    page->updateFromVm(confirmModel(4, 10));
    EXPECT_EQ(page->messageLabel->text(), h.texts.text("system_settings.standby_content"));
    EXPECT_NE(page->messageLabel->text(), english);
    // The button texts follow the language at the refresh too, unlike the option page's back
    // label, which keeps the words it was built with.
    EXPECT_EQ(page->confirmButton->text(), h.texts.text("confirm_page.confirm"));
}

} // namespace lcd_settingsdialogs

namespace lcd_settingsdialogs {

// Every settings page and every dialog in each language, each shot as the
// window's stack shows it (one page, on the frame's own background), so
// that the shots' text check reads every text a person reads: the option
// page at its widest option of each list, the slider at each of its
// values' kinds, the question of each action.
TEST(SettingsTour, FiveLanguagesWithoutAMissingText) {
    ui::fail_on_message(pages_test::kMissingText);
    for (int language = 0; language < 5; ++language) {
        SCOPED_TRACE(language);
        PageHost h(1, language);
        // Catches a lookup that hands the key back as its own text, before dozens of screenshots
        // are taken in a language that isn't loaded.
        const QString sample = h.texts.text("system_settings.reboot");
        EXPECT_NE(sample, "system_settings.reboot");
        const std::string in = " in language " + std::to_string(language);
        std::vector<std::pair<QWidget *, std::string>> pages;
        // Placing and listing go together, so a page added here is also shot in the loop below.
        // The three dialogs are placed directly instead, as they are shot once per content.
        auto add = [&](QWidget *page, const char *name) {
            h.place(page);
            pages.push_back({page, name});
        };
        auto *p8 = new SystemSettingsPage1Widget(&h.texts, &h.window);
        auto *p9 = new SystemSettingsPage2Widget(&h.texts, &h.window);
        auto *p10 = new SystemSettingsPage3Widget(&h.texts, &h.window);
        auto *p11 = new SystemSettingsPage4Widget(&h.texts, &h.window);
        auto *p12 = new SystemSettingsPage5Widget(&h.texts, &h.window);
        SystemSettingsPageVM system;
        system.deviceName = "Studio camera A";
        system.deviceStartTime = "2026-12-31 23:58:59";
        system.persistentTime = "123:45:06";
        system.firmwareVersion = "V2.1.0";
        system.hardwareVersion = "30.0.1";
        system.serialNumber = "SN00000042";
        // Both passes run the refresh under the check for missing texts, but the shots come later
        // and so show the state of hardware 30, the last one set.
        for (int hardware : {1, 30}) {
            system.hardwareType = hardware;
            // The flag makes both passes rewrite the titles, including those that depend on the
            // hardware type.
            for (SettingsPageBase *p : std::initializer_list<SettingsPageBase *>{p8, p9, p10, p11, p12})
                p->setRetranslatePending(true);
            p8->updateFromVm(system);
            p9->updateFromVm(system);
            p10->updateFromVm(system);
            p11->updateFromVm(system);
            p12->updateFromVm(system);
        }
        // The test puts this card on the page itself, so its title appears in the shots whatever
        // the hardware offers. make() is given the text's key, and the page's refresh has already
        // run, so translate() has to follow.
        p9->lowPowerCard = SettingsCard::make(p9, 1, 3, QStringLiteral(":/system_settings/lowpower.svg"),
                                              "system_settings.low power mode");
        p9->lowPowerCard.translate(&h.texts);
        add(p8, "system page 1");
        add(p9, "system page 2");
        add(p10, "system page 3");
        add(p11, "system page 4");
        add(p12, "system page 5");
        CameraSettingsPageVM camera;
        auto *c1 = new CameraSettingsPage1Widget(&h.texts, &h.window);
        auto *c2 = new CameraSettingsPage2Widget(&h.texts, &h.window);
        auto *c3 = new CameraSettingsPage3Widget(&h.texts, &h.window);
        c1->updateFromVm(camera);
        c2->updateFromVm(camera);
        c3->updateFromVm(camera);
        add(c1, "camera page 1");
        add(c2, "camera page 2");
        add(c3, "camera page 3");
        auto *v1 = new VideoSettingsPage1Widget(&h.texts, &h.window);
        auto *v2 = new VideoSettingsPage2Widget(&h.texts, &h.window);
        v1->updateFromVm({});
        // This page gets its texts from a direct call, with no model and no pending flag involved.
        v2->onLanguageChanged();
        add(v1, "video page 1");
        add(v2, "video page 2");
        auto *audio = new Audio_settings_page_widget(&h.texts, &h.window);
        audio->updateFromVm({});
        add(audio, "audio page");
        auto *m1 = new MediaSettingsPage1Widget(&h.texts, &h.window);
        auto *m2 = new MediaSettingsPage2Widget(&h.texts, &h.window);
        m1->updateFromVm({});
        m2->updateFromVm({});
        add(m1, "streaming page 1");
        add(m2, "streaming page 2");
        auto *decoding = new Decoding_settings_page_widget(&h.texts, &h.window);
        decoding->updateFromVm({});
        add(decoding, "decoding page");
        auto *edit = new GeneralEditPageWidget(&h.texts, &h.window);
        auto *slider = new GeneralSliderPageWidget(&h.texts, &h.window);
        auto *confirm = new GeneralConfirmPageWidget(&h.texts, &h.window);
        h.place(edit);
        h.place(slider);
        h.place(confirm);
        ASSERT_TRUE(h.show());

        for (const auto &[page, name] : pages) {
            h.showOnly(page);
            ui::shot(&h.window, name + in);
        }
        // Each list at its widest option: the others fit where it does.
        h.showOnly(edit);
        // Declared inside the language loop, so the shots start afresh in each language. Within
        // one, a type whose widest option is the same on hardware 1, 2 and 28 is shot once.
        std::set<std::pair<int, QString>> seen; // a hardware's own list, once
        for (int type = 0; type <= 14; ++type)
            for (int hardware : {1, 2, 28}) {
                // Two refreshes are needed: this one fills the list so that it can be measured,
                // and the later one opens it at the index found.
                edit->updateFromVm(editModel(type, 0, hardware));
                if (edit->options.isEmpty())
                    continue; // no list (the protocol's opens nowhere)
                // Measured with the label's own font, which the style sheet may have changed;
                // another font could pick a different option as the widest.
                const QFontMetrics fm(edit->optionLabel->font());
                int widest = 0;
                for (int i = 1; i < edit->options.size(); ++i)
                    if (fm.horizontalAdvance(edit->options[i]) > fm.horizontalAdvance(edit->options[widest]))
                        widest = i;
                edit->updateFromVm(editModel(type, widest, hardware));
                if (seen.insert({type, edit->titleText + edit->currentOptionText()}).second)
                    ui::shot(&h.window, "list " + std::to_string(type) + " at " +
                                            edit->currentOptionText().toStdString() + ", hardware " +
                                            std::to_string(hardware) + in);
            }
        h.showOnly(slider);
        for (int type = 0; type <= 3; ++type) {
            // 100 is the top of types 0 to 2 and is clamped to 30 for the minutes, so one number
            // serves all four.
            slider->updateFromVm(sliderModel(type, 100));
            ui::shot(&h.window, "slider " + std::to_string(type) + " at its top" + in);
        }
        h.showOnly(confirm);
        // The range includes 0 and 5, which have no question, so the page is also shot with an
        // empty message.
        for (int action = 0; action <= 7; ++action) {
            confirm->updateFromVm(confirmModel(action, 10));
            ui::shot(&h.window, "question " + std::to_string(action) + in);
        }
    }
}

} // namespace lcd_settingsdialogs
