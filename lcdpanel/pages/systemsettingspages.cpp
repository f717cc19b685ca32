// The settings card and its row, shared by every settings family, and the
// five system settings pages.
#include "settingspages.h"

#include "svgiconlabel.h"
#include "uitextmanager.h"

#include <QLabel>
#include <QPushButton>

// Builds one card in slot place (counted from 0) of a row of rowOf slots. The page is the button's
// parent, and the button is the parent of icon and label, so Qt deletes them with the page and the
// returned struct only points at them. The key is kept as a pointer, so it must outlive the card,
// as a string literal does; null means translate leaves the label alone.
SettingsCard SettingsCard::make(QWidget *page, int place, int rowOf, const QString &svgPath, const char *key) {
    // The row of 155-pixel cards 10 pixels apart, centred on the page.
    const int rowWidth = rowOf * 155 + (rowOf - 1) * 10;
    // The page's size is read once, here, so it must be set before the first card is made, and a
    // later resize moves nothing. Example: three slots take 3 * 155 + 2 * 10 = 485 pixels, so on a
    // page 640 wide x0 is 77 and the cards start at 77, 242 and 407.
    const int x0 = (page->width() - rowWidth) / 2;
    const int y0 = (page->height() - 122) / 2;
    SettingsCard card;
    card.key = key;
    card.button = new QPushButton(page);
    pageframe::setClass(card.button, "v2-sys-card-btn");
    card.button->setFixedSize(155, 110);
    // 165 is one card width plus one gap.
    card.button->move(x0 + place * 165, y0);
    card.icon = pageframe::makeIcon(card.button, svgPath, QRect(63, 22, 28, 28), "v2-sys-card-icon");
    card.label = pageframe::makeLabel(card.button, "v2-sys-card-label", QString(), QRect(0, 66, 155, 24));
    card.label->setAlignment(Qt::AlignCenter);
    return card;
}

// Gives the three widgets the same state under three property names, which the style sheet can
// select on. The card must be built, as the pointers are used unchecked. With governsEnabled false
// the state changes only the look; with it true, "disabled" blocks the button and any other state
// enables it again.
void SettingsCard::setState(const QString &state, bool governsEnabled) {
    icon->setProperty("icon-state", state);
    label->setProperty("text-state", state);
    button->setProperty("btn-state", state);
    // Qt does not re-evaluate property selectors when a dynamic property changes, so the widgets
    // need a restyle after the new values are in.
    refreshStyle(button, icon, label);
    if (governsEnabled)
        button->setEnabled(state != QLatin1String("disabled"));
}

// Does nothing for a card that was not built or has no key, so the caller need not check first.
void SettingsCard::translate(UITextManager *texts) {
    if (texts && label && key)
        label->setText(texts->text(key));
}

// Empty for a card that was not built, and also for a button whose state was never set.
QString SettingsCard::buttonState() const { return button ? button->property("btn-state").toString() : QString(); }

SettingsPageBase::SettingsPageBase(UITextManager *textManager, QWidget *parent)
    : QWidget(parent), textManager(textManager) {
    // Runs before the derived constructors' bodies, which place their cards by the page's size.
    pageframe::setupPage(this, pageframe::kStackPageSize, "widget1");
}

// Reaches only the cards listed in translated; a card with changing text has to be handled by its
// own page.
void SettingsPageBase::onLanguageChanged(int) {
    if (!textManager)
        return;
    for (SettingsCard *card : translated)
        card->translate(textManager);
}

// Looks the texts up once per pending mark instead of on every view model. The mark is cleared
// even when there is no text manager.
void SettingsPageBase::takeRetranslate() {
    if (retranslatePending) {
        onLanguageChanged();
        retranslatePending = false;
    }
}

namespace system_pages {

// Marks only the button; icon and label keep their own states. A later setState on the same card
// would overwrite the mark.
void danger(SettingsCard &card) {
    card.button->setProperty("btn-state", QStringLiteral("danger"));
    refreshStyle(card.button, nullptr, nullptr);
}

// Decides both what page 3's third card offers and which way the swipes on pages 3 and 4 lead, so
// these must keep asking the same function to agree. Versions 30 and 2 give true; 28, for example,
// gives false.
bool showsShutdown(int hardwareVersion) { return hardwareVersion == 30 || hardwareVersion == 2; }

} // namespace system_pages

SystemSettingsPage1Widget::SystemSettingsPage1Widget(UITextManager *textManager, QWidget *parent)
    : SettingsPageBase(textManager, parent) {
    languageCard = SettingsCard::make(this, 0, 3, QStringLiteral(":/system_settings/language.svg"),
                                      "system_settings.language");
    themeCard = SettingsCard::make(this, 1, 3, QStringLiteral(":/system_settings/theme.svg"), "system_settings.theme");
    usbModeCard = SettingsCard::make(this, 2, 3, QStringLiteral(":/system_settings/usbmode.svg"),
                                     "system_settings.usbmode");
    connect(languageCard.button, &QPushButton::clicked, this, &SystemSettingsPage1Widget::onLanguageBtnClicked);
    connect(themeCard.button, &QPushButton::clicked, this, &SystemSettingsPage1Widget::onThemeBtnClicked);
    connect(usbModeCard.button, &QPushButton::clicked, this, &SystemSettingsPage1Widget::onUsbModeBtnClicked);
    // Holds addresses of member cards, which stay valid as long as the page does. A new card with
    // a fixed key must be added here or its label stays empty.
    translated = {&languageCard, &themeCard, &usbModeCard};
}

// These cards show no device state, so the view model is not read and only a pending translation
// is done.
void SystemSettingsPage1Widget::updateFromVm(const SystemSettingsPageVM &) { takeRetranslate(); }

SystemSettingsPage2Widget::SystemSettingsPage2Widget(UITextManager *textManager, QWidget *parent)
    : SettingsPageBase(textManager, parent) {
    // Only hardware version 28 has the low-power mode; the card set stays
    // as it was built, whatever later view models say.
    hasLowPowerCard = pageframe::askHardwareVersion() == 28;
    autoStandbyCard = SettingsCard::make(this, 0, 3, QStringLiteral(":/system_settings/low_power.svg"),
                                         "system_settings.Auto standby");
    connect(autoStandbyCard.button, &QPushButton::clicked, this, &SystemSettingsPage2Widget::onautostandbyBtnClicked);
    translated = {&autoStandbyCard};
    // Without the mode, the second card is neither built nor listed, so no translation touches it.
    // Both cards count three slots to the row, so the first keeps its position either way.
    if (hasLowPowerCard) {
        lowPowerCard = SettingsCard::make(this, 1, 3, QStringLiteral(":/system_settings/lowpower.svg"),
                                          "system_settings.low power mode");
        connect(lowPowerCard.button, &QPushButton::clicked, this,
                &SystemSettingsPage2Widget::onlowpowermodeBtnClicked);
        translated.push_back(&lowPowerCard);
    }
}

void SystemSettingsPage2Widget::updateFromVm(const SystemSettingsPageVM &vm) {
    takeRetranslate();
    // Any nonzero mode counts as active. Neither state is "disabled", so this does not block the
    // button.
    autoStandbyCard.setState(vm.lowpowerSleepMode != 0 ? QStringLiteral("active") : QStringLiteral("normal"));
}

SystemSettingsPage3Widget::SystemSettingsPage3Widget(UITextManager *textManager, QWidget *parent)
    : SettingsPageBase(textManager, parent) {
    standbyCard = SettingsCard::make(this, 0, 3, QStringLiteral(":/system_settings/standby.svg"),
                                     "system_settings.standby");
    rebootCard = SettingsCard::make(this, 1, 3, QStringLiteral(":/system_settings/reboot.svg"),
                                    "system_settings.reboot");
    // The third card's key follows the hardware version (applyThirdCard).
    shutdownCard = SettingsCard::make(this, 2, 3, QStringLiteral(":/system_settings/shutdown.svg"), nullptr);
    system_pages::danger(rebootCard);
    system_pages::danger(shutdownCard);
    connect(standbyCard.button, &QPushButton::clicked, this, &SystemSettingsPage3Widget::onStandbyBtnClicked);
    connect(rebootCard.button, &QPushButton::clicked, this, &SystemSettingsPage3Widget::onRebootBtnClicked);
    connect(shutdownCard.button, &QPushButton::clicked, this, &SystemSettingsPage3Widget::onshutdownBtnClicked);
    // The shutdown card is left out because its key is null; applyThirdCard writes its text.
    translated = {&standbyCard, &rebootCard};
}

// The base translates the two listed cards, then the third gets its text again in the new
// language, chosen by the last stored hardware version.
void SystemSettingsPage3Widget::onLanguageChanged(int) {
    if (!textManager)
        return;
    SettingsPageBase::onLanguageChanged();
    applyThirdCard();
}

// Sets text and icon together so they cannot disagree. Example: version 30 shows shutdown, version
// 28 shows reset. Without a text manager the icon stays as built too.
void SystemSettingsPage3Widget::applyThirdCard() {
    if (!textManager)
        return;
    if (system_pages::showsShutdown(hardwareVersion)) {
        shutdownCard.label->setText(textManager->text("system_settings.shutdown"));
        setLabelIcon(shutdownCard.icon, QStringLiteral(":/system_settings/shutdown.svg"));
    } else {
        shutdownCard.label->setText(textManager->text("system_settings.reset"));
        setLabelIcon(shutdownCard.icon, QStringLiteral(":/system_settings/reset.svg"));
    }
}

void SystemSettingsPage3Widget::updateFromVm(const SystemSettingsPageVM &vm) {
    takeRetranslate();
    // Must be stored before applyThirdCard, which reads it; the other way round the card would
    // show the previous version's choice until the next update.
    hardwareVersion = vm.hardwareType;
    applyThirdCard();
}

// Example: version 30 goes to page index 12, version 28 skips it and goes to 11.
int SystemSettingsPage3Widget::onSwipeLeft(int) { return system_pages::showsShutdown(hardwareVersion) ? 12 : 11; }

SystemSettingsPage4Widget::SystemSettingsPage4Widget(UITextManager *textManager, QWidget *parent)
    : SettingsPageBase(textManager, parent) {
    // Centres a 490-pixel block: x0 is 75, values start 36 further at 111 and are up to 454 wide.
    // Rows are 38 apart, and each label starts 4 above its 24-pixel icon, so that both share a
    // centre line. The texts given here stand until the first updateFromVm replaces them.
    const int x0 = (640 - 490) / 2;
    deviceNameIcon = pageframe::makeIcon(this, QStringLiteral(":/system_settings/device_name.svg"),
                                         QRect(x0, 14, 24, 24), "v2-sys-info-icon");
    deviceNameLabel = pageframe::makeLabel(this, "v2-sys-info-value", QStringLiteral("OrvikBox Pro"),
                                           QRect(x0 + 36, 10, 454, 32));
    timeIcon = pageframe::makeIcon(this, QStringLiteral(":/system_settings/time.svg"), QRect(x0, 52, 24, 24),
                                   "v2-sys-info-icon");
    // A date and time with seconds is 19 characters of the 20-pixel
    // monospace class, some 229 pixels: the start time takes 236 and the
    // run time, eight characters, the 202 left to the line's end.
    startTimeLabel = pageframe::makeLabel(this, "v2-sys-info-time", QStringLiteral("2024-01-15 08:30:00"),
                                          QRect(x0 + 36, 48, 236, 32));
    separatorLabel = pageframe::makeLabel(this, "v2-sys-info-separator", QStringLiteral("|"),
                                          QRect(x0 + 272, 48, 16, 32));
    runTimeLabel = pageframe::makeLabel(this, "v2-sys-info-runtime", QStringLiteral("12:34:56"),
                                        QRect(x0 + 290, 48, 202, 32));
    versionIcon = pageframe::makeIcon(this, QStringLiteral(":/system_settings/version.svg"), QRect(x0, 90, 24, 24),
                                      "v2-sys-info-icon");
    versionLabel = pageframe::makeLabel(this, "v2-sys-info-version", QStringLiteral("FW:V1.0.0 HW:V1.0 SN:12345678"),
                                        QRect(x0 + 36, 86, 454, 32));
}

void SystemSettingsPage4Widget::updateFromVm(const SystemSettingsPageVM &vm) {
    // No card is listed for translation on this page, so the mark is just cleared.
    retranslatePending = false;
    deviceNameLabel->setText(elideMiddleText(vm.deviceName, 4));
    startTimeLabel->setText(vm.deviceStartTime);
    runTimeLabel->setText(vm.persistentTime);
    // One arg call fills all three places at once, so a value that itself contains "%2" is not
    // filled in again, as it could be with chained calls.
    versionLabel->setText(
        QStringLiteral("FW:%1   HW:%2   SN:%3").arg(vm.firmwareVersion, vm.hardwareVersion, vm.serialNumber));
    // Kept for onSwipeRight, which gets no view model.
    hardwareVersion = vm.hardwareType;
}

// Mirrors page 3's left swipe: 12 when shutdown has the third card there, otherwise straight back
// to 10.
int SystemSettingsPage4Widget::onSwipeRight(int) { return system_pages::showsShutdown(hardwareVersion) ? 12 : 10; }

SystemSettingsPage5Widget::SystemSettingsPage5Widget(UITextManager *textManager, QWidget *parent)
    : SettingsPageBase(textManager, parent) {
    // The only card, yet placed in slot 0 of three, so it sits at the left of the row and not in
    // the middle. It uses the same key and icon as page 3's third card when that one offers reset.
    resetCard = SettingsCard::make(this, 0, 3, QStringLiteral(":/system_settings/reset.svg"), "system_settings.reset");
    system_pages::danger(resetCard);
    connect(resetCard.button, &QPushButton::clicked, this, &SystemSettingsPage5Widget::onResetBtnClicked);
    translated = {&resetCard};
}

void SystemSettingsPage5Widget::updateFromVm(const SystemSettingsPageVM &) { takeRetranslate(); }
