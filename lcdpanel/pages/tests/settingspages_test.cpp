// The settings card and the settings pages built alone in both themes: the
// card rows, view models from tables of each page's cases against the
// cards' states, the taps that emit (and the disabled cards that do not),
// one gesture table for every page, and the texts at the next refresh.
#include "settingspages.h"

#include "page_host.h"

#include "fake_api.h"

#include "svgiconlabel.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <functional>
#include <memory>

namespace lcd_settingspages {

using pages_test::PageHost;

// A property that was never set reads as an empty string, so comparing with a state such as
// "danger" also proves the state was set at all.
QString prop(const QWidget *w, const char *name) { return w->property(name).toString(); }
// Taps are given in window coordinates, while a card's button knows its place only inside its
// page. mapTo() needs the window to be an ancestor of the widget, so the page must already sit in
// that window.
QPoint centreIn(QWidget *w, QWidget *window) { return w->mapTo(window, w->rect().center()); }

// The three state properties of a card, "-" for one never set.
std::string looks(const SettingsCard &c) {
    // The parts come in the order icon, text, button. A card whose icon alone has been given a
    // state reads "normal/-/-", one that has been styled in full reads "normal/normal/normal", and
    // the tests below tell these two apart.
    const auto p = [](const QWidget *w, const char *n) {
        const QString v = w->property(n).toString();
        return v.isEmpty() ? std::string("-") : v.toStdString();
    };
    return p(c.icon, "icon-state") + "/" + p(c.label, "text-state") + "/" + p(c.button, "btn-state");
}

// A host whose fake daemon answers the hardware version ("" no daemon).
struct Host {
    // The answer is registered before the daemon starts, and the daemon listens on the port the
    // host's root names. The version is pasted into the JSON unescaped, so it must hold no quotes
    // or backslashes. With an empty version nothing is started and a request for the version finds
    // no one to answer it.
    explicit Host(const std::string &version = "", int theme = 1) : host(theme) {
        if (!version.empty()) {
            api.add({"/system", "getinfo", "get_hardware_version", "",
                     R"({"rsp":"succeed","status":"00000","data":{"hardware_version":")" + version + "\"}}"});
            std::string why;
            EXPECT_TRUE(api.start(host.root.port("http"), &why)) << why;
        }
    }
    // The order of these two members matters: the constructor needs the host's root to start the
    // daemon, and as members are destroyed in reverse order the daemon goes before the host it was
    // started for.
    PageHost host;
    ui::FakeApi api;
};

// Cards differ in their x, picture and text, the rest of the layout is fixed. Three cards stand at
// 77, 242 and 407, a step of 165 that is the width of 155 and a gap of 10. Two cards take 155 + 10
// + 155 = 320 of the page's 640, which gives 160 and 325. The icon's geometry is relative to the
// button, its parent: (155 - 28) / 2 rounds down to 63.
void expectCard(const SettingsCard &c, int x, const char *svg, const QString &text) {
    EXPECT_EQ(c.button->geometry(), QRect(x, 10, 155, 110));
    EXPECT_EQ(pageframe::classOf(c.button), "v2-sys-card-btn");
    EXPECT_EQ(c.icon->parentWidget(), c.button);
    EXPECT_EQ(c.icon->geometry(), QRect(63, 22, 28, 28));
    EXPECT_EQ(pageframe::classOf(c.icon), "v2-sys-card-icon");
    EXPECT_EQ(c.icon->svgPath(), svg);
    EXPECT_EQ(pageframe::classOf(c.label), "v2-sys-card-label");
    EXPECT_EQ(c.label->alignment(), Qt::AlignCenter);
    EXPECT_EQ(c.label->text(), text);
}

// Builds the pages anew for each theme and puts each one through the same check: layout and empty
// captions first, then one refresh, then the captions, the style rules and a picture. The expected
// captions are read from the host's own text manager, so the table holds keys and does not depend
// on the language.
TEST(SettingsPages, CardRowsTheirPicturesAndTextsAtTheFirstRefresh) {
    ui::fail_on_message(pages_test::kMissingText);
    for (int theme : {0, 1}) {
        SCOPED_TRACE(theme);
        PageHost h(theme);
        ASSERT_TRUE(h.show());
        const auto t = [&](const char *k) { return h.texts.text(k); };
        // The refresh comes in as a function because each page's updateFromVm() takes its own
        // group's view model. It has to be called inside the check, between the test for empty
        // captions and the test for the translated ones.
        const auto check = [&](QWidget *page, std::function<void()> refresh,
                               std::vector<std::tuple<const SettingsCard *, int, const char *, const char *>> cards,
                               const std::string &caption) {
            EXPECT_EQ(page->size(), QSize(640, 142));
            EXPECT_EQ(pageframe::classOf(page), "widget1");
            for (const auto &[card, x, svg, key] : cards)
                EXPECT_EQ(card->label->text(), "") << "no text before the first refresh: " << key;
            refresh();
            for (const auto &[card, x, svg, key] : cards) {
                SCOPED_TRACE(key);
                expectCard(*card, x, svg, t(key));
            }
            // Looked up after the refresh, because the refresh is what gives several cards their
            // state properties, and against the style sheet of the theme this host was built with.
            EXPECT_EQ(pages_test::joined(pages_test::missingRules(page, pageframe::loadStyleSheet(theme))), "");
            h.place(page);
            page->show();
            ui::shot(&h.window, caption + ", theme " + std::to_string(theme));
            // Pages stay in the window until the host goes, so each is hidden again to keep it out
            // of the next page's picture.
            page->hide();
        };
        auto *p8 = new SystemSettingsPage1Widget(&h.texts, &h.window);
        check(p8, [&] { p8->updateFromVm({}); },
              {{&p8->languageCard, 77, ":/system_settings/language.svg", "system_settings.language"},
               {&p8->themeCard, 242, ":/system_settings/theme.svg", "system_settings.theme"},
               {&p8->usbModeCard, 407, ":/system_settings/usbmode.svg", "system_settings.usbmode"}},
              "system settings page 8");
        auto *p12 = new SystemSettingsPage5Widget(&h.texts, &h.window);
        check(p12, [&] { p12->updateFromVm({}); },
              {{&p12->resetCard, 77, ":/system_settings/reset.svg", "system_settings.reset"}},
              "system settings page 12");
        EXPECT_EQ(prop(p12->resetCard.button, "btn-state"), "danger");
        auto *p16 = new CameraSettingsPage1Widget(&h.texts, &h.window);
        check(p16, [&] { p16->updateFromVm({}); },
              {{&p16->lcdLockCard, 77, ":/camera_settings/lcd_lock.svg", "camera_settings.lcd_lock"},
               {&p16->lcdBrightnessCard, 242, ":/camera_settings/lcd_bright.svg", "camera_settings.lcd_brightness"},
               {&p16->lcdFilpCard, 407, ":/camera_settings/lcd_filp.svg", "camera_settings.lcd_filp"}},
              "camera settings page 16");
        auto *p17 = new CameraSettingsPage2Widget(&h.texts, &h.window);
        check(p17, [&] { p17->updateFromVm({}); },
              {{&p17->lcdSleepCard, 77, ":/camera_settings/lcd_sleep.svg", "camera_settings.lcd_sleep"}},
              "camera settings page 17");
        auto *p18 = new CameraSettingsPage3Widget(&h.texts, &h.window);
        check(p18, [&] { p18->updateFromVm({}); },
              {{&p18->tallyEnableCard, 77, ":/camera_settings/tally.svg", "camera_settings.tally_enable"},
               {&p18->tallyModeCard, 242, ":/camera_settings/tally_mode.svg", "camera_settings.tally_mode"},
               {&p18->tallyLightCard, 407, ":/camera_settings/tally_light.svg", "camera_settings.tally_light"}},
              "camera settings page 18, tally off");
        auto *p19 = new VideoSettingsPage1Widget(&h.texts, &h.window);
        check(p19, [&] { p19->updateFromVm({}); },
              {{&p19->voFormatCard, 160, ":/video_settings/vo.svg", "video_settings.vo_format"},
               {&p19->muteOutCard, 325, ":/video_settings/mute.svg", "video_settings.mute_out"}},
              "video settings page 19, output muted");
        auto *p21 = new Audio_settings_page_widget(&h.texts, &h.window);
        AudioSettingsPageVM audio;
        // The switch card's picture follows this value: with the audio off the card shows mute.svg
        // and the row below would not match.
        audio.audioSwitch = true;
        check(p21, [&] { p21->updateFromVm(audio); },
              {{&p21->audioSwitchCard, 77, ":/statusp3/sound.svg", "audio_settings.audio_sw"},
               {&p21->sourceCard, 242, ":/audio_settings/source.svg", "audio_settings.audio_source"},
               {&p21->volumeCard, 407, ":/audio_settings/volume.svg", "audio_settings.audio_volume"}},
              "audio settings page, line input");
        auto *p22 = new MediaSettingsPage1Widget(&h.texts, &h.window);
        check(p22, [&] { p22->updateFromVm({}); },
              {{&p22->srtSwitchCard, 77, ":/media_settings/srt_switch.svg", "media_settings.srt_switch"},
               {&p22->diskSelectCard, 242, ":/media_settings/disk.svg", "media_settings.disk_select"},
               {&p22->diskSpeedCard, 407, ":/media_settings/disk_speed.svg", "media_settings.disk_speed"}},
              "media settings page 22");
        auto *p23 = new MediaSettingsPage2Widget(&h.texts, &h.window);
        MediaSettingsPageVM ndi;
        ndi.ndiSwitch = true;
        ndi.ndiModeId = 2;
        // Longer than the 12 characters that fit the first name line, so the picture shows both
        // lines in use.
        ndi.ndiMachineName = "STUDIO-CAMERA-NORTH-WING-01";
        // The slot at 77 belongs to the NDI info card, which is a plain widget and not a
        // SettingsCard. It cannot go into the table, so its geometry is compared on its own below.
        check(p23, [&] { p23->updateFromVm(ndi); },
              {{&p23->ndiSwitchCard, 242, ":/media_settings/ndi_switch.svg", "media_settings.ndi_switch"},
               {&p23->ndiQualityCard, 407, ":/media_settings/ndi_quality.svg", "media_settings.ndi_quality"}},
              "media settings page 23, NDI on");
        EXPECT_EQ(p23->ndiInfoCard->geometry(), QRect(77, 10, 155, 110));
        // The caption spans the full width of the card and starts at 66, clear of the icon, which
        // ends at 22 + 28 = 50.
        EXPECT_EQ(p23->ndiSwitchCard.label->geometry(), QRect(0, 66, 155, 20));
        auto *p24 = new Decoding_settings_page_widget(&h.texts, &h.window);
        DecodingSettingsPageVM decoding;
        // The check compares no card states, so this value matters for the picture alone.
        decoding.option2 = 1;
        check(p24, [&] { p24->updateFromVm(decoding); },
              {{&p24->rtmpServerCard, 77, ":/decode_settings/rtmp_switch.svg", "decoding_settings.rtmp_server"},
               {&p24->srtServerCard, 242, ":/decode_settings/srt_switch.svg", "decoding_settings.srt_server"},
               {&p24->srtPlayCard, 407, ":/decode_settings/srt_play.svg", "decoding_settings.srt_play"}},
              "decoding settings page, SRT server on");
        // Page 20 is laid out only: nothing translates its labels.
        auto *p20 = new VideoSettingsPage2Widget(&h.texts, &h.window);
        p20->updateFromVm({});
        expectCard(p20->aiTrackingCard, 160, ":/video_settings/ai.svg", "");
        expectCard(p20->greenScreenCard, 325, ":/video_settings/gsk.svg", "");
    }
}

// Page 9 gets its low power card when the leading number of the hardware version is 28. The row
// "2" shows that a version which merely starts with the same digit does not count, and the empty
// row that a version nobody answers leaves the card out.
TEST(SettingsPages, LowPowerCardOnlyOnHardware28FixedAtConstruction) {
    ui::fail_on_message(pages_test::kMissingText);
    const struct {
        const char *version;
        bool card;
    } rows[] = {{"28.1.0", true}, {"30.0.1", false}, {"2", false}, {"", false}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.version);
        // The host must exist before the page: the page settles the question of the card in its
        // constructor, so a daemon started later would change nothing.
        Host h(r.version);
        auto *page = h.host.place(new SystemSettingsPage2Widget(&h.host.texts, &h.host.window));
        EXPECT_EQ(page->hasLowPowerCard, r.card);
        // Without the card its button pointer is null, so code that touches lowPowerCard has to
        // look at hasLowPowerCard first.
        EXPECT_EQ(page->lowPowerCard.button != nullptr, r.card);
        // This model carries no hardware type, and the button count at the end shows that a
        // refresh neither adds nor removes the card.
        page->updateFromVm({});
        expectCard(page->autoStandbyCard, 77, ":/system_settings/low_power.svg",
                   h.host.texts.text("system_settings.Auto standby"));
        if (r.card) {
            expectCard(page->lowPowerCard, 242, ":/system_settings/lowpower.svg",
                       h.host.texts.text("system_settings.low power mode"));
            // A spy records from its construction on, so it is made before the tap. The window is
            // shown first because the tap has to find the button through the window.
            QSignalSpy clicked(page, &SystemSettingsPage2Widget::lowpowermodeClicked);
            ASSERT_TRUE(h.host.show());
            ui::tap(&h.host.window, centreIn(page->lowPowerCard.button, &h.host.window));
            EXPECT_EQ(clicked.count(), 1);
        }
        // Counts the buttons that exist, hidden ones included, so a low power card that was built
        // and then merely hidden would fail here.
        EXPECT_EQ(page->findChildren<QPushButton *>().size(), r.card ? 2 : 1);
    }
}

// The hardware type decides where reset lives. On types 2 and 30 the third card of page 10 is
// shutdown and reset has page 12 to itself, so swipes between 10 and 11 pass through 12. On the
// other types in the table the third card is reset, and 10 and 11 lead straight to each other. The
// card and the two swipe answers must change together, or page 12 becomes unreachable or turns up
// where it is not needed.
TEST(SettingsPages, SystemPagesFollowTheirModel) {
    ui::fail_on_message(pages_test::kMissingText);
    PageHost h;
    auto *p9 = new SystemSettingsPage2Widget(&h.texts, &h.window);
    auto *p10 = new SystemSettingsPage3Widget(&h.texts, &h.window);
    auto *p11 = new SystemSettingsPage4Widget(&h.texts, &h.window);
    EXPECT_EQ(p10->shutdownCard.label->text(), "");
    EXPECT_EQ(p10->shutdownCard.icon->svgPath(), ":/system_settings/shutdown.svg");
    EXPECT_EQ(p10->onSwipeLeft(0), 11) << "before the first refresh the stored version is 0";
    EXPECT_EQ(prop(p10->rebootCard.button, "btn-state"), "danger");
    EXPECT_EQ(prop(p10->shutdownCard.button, "btn-state"), "danger");
    EXPECT_EQ(p11->separatorLabel->text(), "|");

    // Sleep mode 7 beside 1 shows that the auto standby card goes by zero or not zero. The type -1
    // falls in with the reset group.
    const struct {
        int hardware, sleepMode;
        const char *autoStandby, *thirdKey, *thirdSvg;
        int page10Left, page11Right;
    } rows[] = {
        {30, 1, "active/active/active", "system_settings.shutdown", ":/system_settings/shutdown.svg", 12, 12},
        {2, 0, "normal/normal/normal", "system_settings.shutdown", ":/system_settings/shutdown.svg", 12, 12},
        {1, 7, "active/active/active", "system_settings.reset", ":/system_settings/reset.svg", 11, 10},
        {28, 0, "normal/normal/normal", "system_settings.reset", ":/system_settings/reset.svg", 11, 10},
        {-1, 0, "normal/normal/normal", "system_settings.reset", ":/system_settings/reset.svg", 11, 10},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE("hardware " + std::to_string(r.hardware));
        SystemSettingsPageVM vm;
        vm.hardwareType = r.hardware;
        vm.lowpowerSleepMode = r.sleepMode;
        vm.deviceName = "Studio A";
        vm.deviceStartTime = "2026-12-31 03:00:00";
        vm.persistentTime = "01:02:03";
        vm.firmwareVersion = "V2.1.0";
        vm.hardwareVersion = "30.0.1";
        vm.serialNumber = "SN0042";
        // Asks for the captions to be written again at the next refresh. The three pages are
        // reused from row to row, so a caption left from the previous hardware type must be
        // replaced. The flag belongs to the base class, which is why one loop serves three page
        // types.
        for (SettingsPageBase *p : std::initializer_list<SettingsPageBase *>{p9, p10, p11})
            p->setRetranslatePending(true);
        p9->updateFromVm(vm);
        p10->updateFromVm(vm);
        p11->updateFromVm(vm);
        EXPECT_EQ(looks(p9->autoStandbyCard), r.autoStandby);
        // "normal" here means switched off, not unavailable: the card can be tapped in both
        // states.
        EXPECT_TRUE(p9->autoStandbyCard.button->isEnabled());
        EXPECT_EQ(p10->shutdownCard.label->text(), h.texts.text(r.thirdKey));
        EXPECT_EQ(p10->shutdownCard.icon->svgPath(), r.thirdSvg);
        EXPECT_EQ(p10->onSwipeLeft(0), r.page10Left);
        EXPECT_EQ(p11->onSwipeRight(0), r.page11Right);
        EXPECT_EQ(p11->deviceNameLabel->text(), "Studio A");
        EXPECT_EQ(p11->startTimeLabel->text(), "2026-12-31 03:00:00");
        EXPECT_EQ(p11->runTimeLabel->text(), "01:02:03");
        EXPECT_EQ(p11->versionLabel->text(), "FW:V2.1.0   HW:30.0.1   SN:SN0042");
    }
    // Device names at and beyond the slot; empty versions keep the labels.
    SystemSettingsPageVM vm;
    // A name of 28 characters is shown whole.
    vm.deviceName = QString(28, 'a');
    p11->updateFromVm(vm);
    EXPECT_EQ(p11->deviceNameLabel->text(), QString(28, 'a'));
    // These 30 characters are too many: the label keeps the first 23 (a to w) and the last 4
    // (0123) with three dots between them, so x, y and z are lost. Keeping the end lets names that
    // differ in a final number stay distinguishable.
    vm.deviceName = "abcdefghijklmnopqrstuvwxyz0123";
    p11->updateFromVm(vm);
    EXPECT_EQ(p11->deviceNameLabel->text(), "abcdefghijklmnopqrstuvw...0123");
    // The page showed real versions in the rows above, so this also proves that empty values
    // overwrite the old ones instead of leaving them on screen.
    EXPECT_EQ(p11->versionLabel->text(), "FW:   HW:   SN:");
    h.place(p11);
    ASSERT_TRUE(h.show());
    h.showOnly(p11);
    ui::shot(&h.window, "system settings page 11, long device name");
}

// Follows the lock and tally cards through changes of one view model. A card that already has the
// wanted state at its first refresh is not styled again, which leaves its text and button states
// unset. That is why "normal/-/-" and "normal/normal/normal" both stand for off.
TEST(SettingsPages, CameraPagesLockAndTally) {
    PageHost h;
    auto *p16 = new CameraSettingsPage1Widget(&h.texts, &h.window);
    auto *p18 = new CameraSettingsPage3Widget(&h.texts, &h.window);
    CameraSettingsPageVM vm;
    p16->updateFromVm(vm);
    EXPECT_EQ(looks(p16->lcdLockCard), "normal/-/-") << "unlocked at the first refresh: nothing to re-style";
    vm.lcdLocked = true;
    p16->updateFromVm(vm);
    EXPECT_EQ(looks(p16->lcdLockCard), "active/active/active");
    QSignalSpy lock(p16, &CameraSettingsPage1Widget::lcdLockClicked);
    // click() needs no visible window, unlike a tap, and does nothing on a disabled button.
    p16->lcdLockCard.button->click();
    ASSERT_EQ(lock.count(), 1);
    // The signal carries the state the card shows at the moment of the click, not the state the
    // user wants. Whoever receives it has to do the inverting.
    EXPECT_EQ(lock[0][0].toBool(), true);

    // The rows run on one widget, so their order counts. The first must be the off state of a
    // fresh page ("normal/-/-"), and the last is off again after on, when the states have been
    // written in full. The mode card needs the tally on, the light card needs the tally on and
    // mode 1.
    const struct {
        bool on;
        int mode;
        const char *enable, *mode_, *light;
    } rows[] = {
        {false, 1, "normal/-/-", "disabled/disabled/disabled", "disabled/disabled/disabled"},
        {true, 1, "active/active/active", "normal/normal/normal", "normal/normal/normal"},
        {true, 2, "active/active/active", "normal/normal/normal", "disabled/disabled/disabled"},
        {false, 2, "normal/normal/normal", "disabled/disabled/disabled", "disabled/disabled/disabled"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::to_string(r.on) + " mode " + std::to_string(r.mode));
        vm.tallyLedOn = r.on;
        vm.tallyLedModeId = r.mode;
        p18->updateFromVm(vm);
        EXPECT_EQ(looks(p18->tallyEnableCard), r.enable);
        EXPECT_EQ(looks(p18->tallyModeCard), r.mode_);
        EXPECT_EQ(looks(p18->tallyLightCard), r.light);
        EXPECT_EQ(p18->tallyModeCard.button->isEnabled(), r.on);
        EXPECT_EQ(p18->tallyLightCard.button->isEnabled(), r.on && r.mode == 1);
        // A new spy for each row, so that the count of 1 is this row's click and not a running
        // total.
        QSignalSpy enable(p18, &CameraSettingsPage3Widget::tallyEnableClicked);
        p18->tallyEnableCard.button->click();
        ASSERT_EQ(enable.count(), 1);
        EXPECT_EQ(enable[0][0].toBool(), r.on);
    }
}

// Takes four groups of pages through their models. Pages 19 and 22 are tapped through the shown
// window, the others are clicked or just read without being shown.
TEST(SettingsPages, VideoMediaAudioAndDecodingCards) {
    PageHost h;
    ASSERT_TRUE(h.show());
    auto *p19 = h.place(new VideoSettingsPage1Widget(&h.texts, &h.window));
    p19->show();
    VideoSettingsPageVM video;
    for (bool audio : {false, true}) {
        video.hdmiAudioSwitch = audio;
        p19->updateFromVm(video);
        // The mute card is the inverse of the switch behind it: it is active while the HDMI audio
        // is off. Its signal still carries the audio switch, so a tap on the active card sends
        // false.
        EXPECT_EQ(looks(p19->muteOutCard), audio ? "normal/normal/normal" : "active/active/active");
        EXPECT_EQ(looks(p19->voFormatCard), "normal/normal/normal");
        QSignalSpy mute(p19, &VideoSettingsPage1Widget::muteOutClicked);
        ui::tap(&h.window, centreIn(p19->muteOutCard.button, &h.window));
        ASSERT_EQ(mute.count(), 1);
        EXPECT_EQ(mute[0][0].toBool(), audio);
    }
    // Hidden so that the taps meant for page 22, which go to the same area of the window, do not
    // land on this page.
    p19->hide();

    auto *p22 = h.place(new MediaSettingsPage1Widget(&h.texts, &h.window));
    p22->show();
    MediaSettingsPageVM media;
    // Record status 1 and 2 lock both disk cards. Ending on 3 after them shows that the cards come
    // back from disabled, and the SRT switch is turned on in that step alone to see its card in
    // both states.
    for (int status : {0, 1, 2, 3}) {
        SCOPED_TRACE(status);
        media.recordStatus = status;
        media.srtLocalSwitch = status == 3;
        p22->updateFromVm(media);
        const bool busy = status == 1 || status == 2;
        EXPECT_EQ(looks(p22->diskSelectCard), busy ? "disabled/disabled/disabled" : "normal/normal/normal");
        EXPECT_EQ(looks(p22->diskSpeedCard), busy ? "disabled/disabled/disabled" : "normal/normal/normal");
        EXPECT_EQ(looks(p22->srtSwitchCard), status == 3 ? "active/active/active" : "normal/normal/normal");
        QSignalSpy select(p22, &MediaSettingsPage1Widget::diskSelectClicked);
        QSignalSpy speed(p22, &MediaSettingsPage1Widget::diskSpeedClicked);
        // Sent through the window in the locked states too, where the disabled buttons must
        // swallow them: the counts below are then 0.
        ui::tap(&h.window, centreIn(p22->diskSelectCard.button, &h.window));
        ui::tap(&h.window, centreIn(p22->diskSpeedCard.button, &h.window));
        EXPECT_EQ(select.count(), busy ? 0 : 1);
        EXPECT_EQ(speed.count(), busy ? 0 : 1);
    }
    p22->hide();

    auto *p23 = new MediaSettingsPage2Widget(&h.texts, &h.window);
    const QString cjkName = QString::fromUtf8("演播室ABCDEF");
    // A Latin name is cut after 12 characters. Of the 26 letters a to l fill the first line, and
    // the remaining 14 are shortened to their first 5, three dots and their last 4. Exactly 12
    // characters leave the second line empty. The mixed name has just 9 characters and is still
    // cut, after 7, so the limit is not a plain character count. Modes 0 and 5 have no quality
    // text and show "--", as does an empty name.
    const struct {
        QString name;
        int mode;
        bool on;
        QString first, second, quality;
    } ndi[] = {
        {"abcdefghijklmnopqrstuvwxyz", 1, true, "abcdefghijkl", "mnopq...wxyz", QString::fromUtf8("NDI\u00ae | HX1")},
        {cjkName, 4, false, cjkName.left(7), cjkName.mid(7), "Live"},
        {"abcdefghijkl", 0, false, "abcdefghijkl", "", "--"},
        {"", 5, false, "--", "", "--"},
    };
    for (const auto &r : ndi) {
        SCOPED_TRACE(r.name.toStdString());
        media.ndiMachineName = r.name;
        media.ndiModeId = r.mode;
        media.ndiSwitch = r.on;
        p23->updateFromVm(media);
        EXPECT_EQ(p23->ndiNameLabel->text(), r.first);
        EXPECT_EQ(p23->ndiNameTailLabel->text(), r.second);
        // The page itself is not shown, so isVisible() would be false for any child. isVisibleTo()
        // tells whether the label would appear together with its page.
        EXPECT_EQ(p23->ndiNameTailLabel->isVisibleTo(p23), !r.second.isEmpty());
        EXPECT_EQ(p23->ndiQualityTextLabel->text(), r.quality);
        EXPECT_EQ(prop(p23->ndiInfoCard, "btn-state"), r.on ? "active" : "normal");
        EXPECT_EQ(looks(p23->ndiSwitchCard), r.on ? "active/active/active" : "normal/normal/normal");
        // The quality can be changed while NDI is off; switching it on locks the card.
        EXPECT_EQ(looks(p23->ndiQualityCard), r.on ? "disabled/disabled/disabled" : "normal/normal/normal");
        EXPECT_EQ(p23->ndiQualityCard.button->isEnabled(), !r.on);
    }

    auto *p21 = new Audio_settings_page_widget(&h.texts, &h.window);
    EXPECT_EQ(p21->audioSwitchCard.label->text(), "") << "captions wait for the first refresh";
    // Two things disable the volume card: audio switched off, or source 3 even with the audio on.
    // The source card depends on the switch alone, and so does the switch card's picture.
    const struct {
        bool on;
        int source;
        const char *svg, *sw, *src, *vol;
    } audio[] = {
        {true, 3, ":/statusp3/sound.svg", "active/active/active", "normal/normal/normal", "disabled/disabled/disabled"},
        {true, 5, ":/statusp3/sound.svg", "active/active/active", "normal/normal/normal", "normal/normal/normal"},
        {true, 1, ":/statusp3/sound.svg", "active/active/active", "normal/normal/normal", "normal/normal/normal"},
        {false, 0, ":/audio_settings/mute.svg", "normal/normal/normal", "disabled/disabled/disabled",
         "disabled/disabled/disabled"},
    };
    for (const auto &r : audio) {
        SCOPED_TRACE(std::to_string(r.on) + " source " + std::to_string(r.source));
        AudioSettingsPageVM vm;
        vm.audioSwitch = r.on;
        vm.audioInputType = r.source;
        p21->updateFromVm(vm);
        EXPECT_EQ(p21->audioSwitchCard.icon->svgPath(), r.svg);
        EXPECT_EQ(looks(p21->audioSwitchCard), r.sw);
        EXPECT_EQ(looks(p21->sourceCard), r.src);
        EXPECT_EQ(looks(p21->volumeCard), r.vol);
        QSignalSpy sw(p21, &Audio_settings_page_widget::audioSwClicked);
        p21->audioSwitchCard.button->click();
        ASSERT_EQ(sw.count(), 1);
        EXPECT_EQ(sw[0][0].toBool(), r.on);
    }

    auto *p24 = new Decoding_settings_page_widget(&h.texts, &h.window);
    p24->updateFromVm({});
    // A QSignalSpy cannot be copied, but the elements of a braced list are, so each spy is held by
    // a shared pointer. All three exist before the first click, and each must count its own card's
    // click and no other.
    for (auto [card, spy] : {std::pair{&p24->rtmpServerCard, std::make_shared<QSignalSpy>(p24, &Decoding_settings_page_widget::rtmpServerClicked)},
                             std::pair{&p24->srtServerCard, std::make_shared<QSignalSpy>(p24, &Decoding_settings_page_widget::srtServerClicked)},
                             std::pair{&p24->srtPlayCard, std::make_shared<QSignalSpy>(p24, &Decoding_settings_page_widget::srtPlayClicked)}}) {
        EXPECT_EQ(looks(*card), "normal/normal/normal");
        card->button->click();
        ASSERT_EQ(spy->count(), 1);
        EXPECT_EQ((*spy)[0][0].toBool(), false);
    }
}

// Every settings page's answers to the five swipes, through the touch
// handler; work mode 1 where a page looks at it.
TEST(SettingsPages, OneGestureTableForEveryPage) {
    PageHost h;
    ASSERT_TRUE(h.show());
    // The lambdas in the table hold this by reference, so it has to be declared before the table
    // and outlive it.
    SystemSettingsPageVM hw30;
    hw30.hardwareType = 30;
    // The numbers after the work mode are the pages a swipe leads to, and -1 means it leads
    // nowhere. Rows without a refresh answer for a hardware type of 0, hence 11 to the left of
    // page 10 there and 12 once the model says 30.
    const struct {
        const char *page;
        std::function<QWidget *(PageHost &)> make;
        int workMode;
        int left, right, edge, up, down;
    } rows[] = {
        {"8", [](PageHost &p) { return new SystemSettingsPage1Widget(&p.texts, &p.window); }, 0, 9, -1, 3, -1, 7},
        {"9", [](PageHost &p) { return new SystemSettingsPage2Widget(&p.texts, &p.window); }, 0, 10, 8, 3, -1, 7},
        {"10", [](PageHost &p) { return new SystemSettingsPage3Widget(&p.texts, &p.window); }, 0, 11, 9, 3, -1, 7},
        {"10 on hardware 30",
         [&](PageHost &p) {
             auto *w = new SystemSettingsPage3Widget(&p.texts, &p.window);
             // The swipe answer comes from the hardware type stored by the last refresh, so the
             // page must be refreshed before it is swiped.
             w->updateFromVm(hw30);
             return w;
         },
         0, 12, 9, 3, -1, 7},
        {"11", [](PageHost &p) { return new SystemSettingsPage4Widget(&p.texts, &p.window); }, 0, -1, 10, 3, -1, 7},
        {"11 on hardware 30",
         [&](PageHost &p) {
             auto *w = new SystemSettingsPage4Widget(&p.texts, &p.window);
             w->updateFromVm(hw30);
             return w;
         },
         0, -1, 12, 3, -1, 7},
        {"12", [](PageHost &p) { return new SystemSettingsPage5Widget(&p.texts, &p.window); }, 0, 11, 10, 3, -1, 7},
        {"16", [](PageHost &p) { return new CameraSettingsPage1Widget(&p.texts, &p.window); }, 0, 17, -1, 3, -1, 7},
        {"17", [](PageHost &p) { return new CameraSettingsPage2Widget(&p.texts, &p.window); }, 0, 18, 16, 3, -1, 7},
        {"18", [](PageHost &p) { return new CameraSettingsPage3Widget(&p.texts, &p.window); }, 0, -1, 17, 3, -1, 7},
        {"19", [](PageHost &p) { return new VideoSettingsPage1Widget(&p.texts, &p.window); }, 0, -1, -1, 3, -1, 6},
        {"20", [](PageHost &p) { return new VideoSettingsPage2Widget(&p.texts, &p.window); }, 0, -1, 19, 0, -1, 6},
        {"21", [](PageHost &p) { return new Audio_settings_page_widget(&p.texts, &p.window); }, 0, -1, -1, 3, -1, 6},
        {"22", [](PageHost &p) { return new MediaSettingsPage1Widget(&p.texts, &p.window); }, 0, 23, -1, 3, -1, 6},
        {"22 in work mode 1", [](PageHost &p) { return new MediaSettingsPage1Widget(&p.texts, &p.window); }, 1, -1,
         -1, 3, -1, 6},
        {"23", [](PageHost &p) { return new MediaSettingsPage2Widget(&p.texts, &p.window); }, 1, -1, 22, 0, -1, 6},
        {"24", [](PageHost &p) { return new Decoding_settings_page_widget(&p.texts, &p.window); }, 0, -1, -1, 3, -1,
         6},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string("page ") + r.page);
        QWidget *page = h.place(r.make(h));
        page->show();
        // Set after the page is built, so page 22 must look at the mode when the swipe comes: in
        // mode 1 its way left to page 23 is closed. Written for each row, or the 1 would carry
        // over to the rows that follow.
        h.workMode = r.workMode;
        // Swipes start off the cards' middle, as a finger that means to swipe.
        EXPECT_EQ(pages_test::swipeLeft(h), r.left);
        EXPECT_EQ(pages_test::swipeRight(h), r.right);
        EXPECT_EQ(pages_test::edgeSwipe(h), r.edge);
        EXPECT_EQ(pages_test::swipeUp(h), r.up);
        EXPECT_EQ(pages_test::swipeDown(h), r.down);
        // Takes the page out of the window, so that it cannot receive the swipes meant for the
        // next row's page.
        delete page;
    }
}

// A language change reaches the labels in two steps: the page is marked, and its next refresh
// rewrites the captions. Until then the old text stays on screen.
TEST(SettingsPages, LanguageChangeShowsAtTheNextRefresh) {
    ui::fail_on_message(pages_test::kMissingText);
    PageHost h;
    auto *p10 = new SystemSettingsPage3Widget(&h.texts, &h.window);
    SystemSettingsPageVM vm;
    // Type 2 makes the third card shutdown, the key looked up below.
    vm.hardwareType = 2;
    p10->updateFromVm(vm);
    const QString english = p10->shutdownCard.label->text();
    h.texts.onSystemLanguageChanged(0);
    p10->setRetranslatePending(true);
    EXPECT_EQ(p10->shutdownCard.label->text(), english);
    p10->updateFromVm(vm);
    EXPECT_EQ(p10->shutdownCard.label->text(), h.texts.text("system_settings.shutdown"));
    // Guards the test itself: if both languages had the same word, the comparisons above would
    // pass without any translation taking place.
    EXPECT_NE(p10->shutdownCard.label->text(), english);
    EXPECT_EQ(p10->standbyCard.label->text(), h.texts.text("system_settings.standby"));

    // Without a text manager the labels stay empty.
    SystemSettingsPage1Widget bare(nullptr, nullptr);
    bare.updateFromVm({});
    EXPECT_EQ(bare.languageCard.label->text(), "");
}

} // namespace lcd_settingspages
