/*
 * Creates the bar's labels once, at positions worked out from the hardware version, and then sets
 * them from a StatusBarVM on each update. updateFromVm chooses between mode label and page title,
 * passes the icons to applyStatusIcons or hideStatusIcons, and sets the recording time, hint and
 * free space last, because hideStatusIcons hides two of those labels too. The static functions
 * turn plain values into texts and resource paths and touch no widget. iconAnchorX, fixed in the
 * constructor, is the point from which the storage, live and recording icons are placed. Labels
 * for hardware the version lacks stay null.
 */
#include "statusbarwidget.h"

#include "uitextmanager.h"

#include <QCoreApplication>
#include <QLabel>

namespace {

constexpr int kIconY = 3;
constexpr int kIconSize = 24;
constexpr int kDividerY = 5;

// An empty path leaves the label without a picture; the recording, live and storage icons get
// theirs on a later update.
QLabel *iconLabel(QWidget *parent, const char *className, const QString &path, const QRect &geometry) {
    QLabel *label = pageframe::makeLabel(parent, QString::fromLatin1(className), QString(), geometry);
    label->setScaledContents(true);
    if (!path.isEmpty())
        pageframe::setIconPath(label, path);
    return label;
}

QLabel *divider(QWidget *parent, int x) {
    return pageframe::makeLabel(parent, QStringLiteral("status-divider"), QString(), QRect(x, kDividerY, 1, 20));
}

} // namespace

StatusBarWidget::StatusBarWidget(UITextManager *textManager, QWidget *parent)
    : QWidget(parent), textManager(textManager), fonts(pageframe::makeFontTable(15)) {
    // Without this attribute a QWidget subclass does not paint the background its style sheet
    // gives it.
    setAttribute(Qt::WA_StyledBackground, true);
    pageframe::setupPage(this, pageframe::kStatusBarSize, "widget1");
    // Has to be read before the layout below, since hasBattery and the Ethernet test depend on it.
    hardwareVersion = pageframe::askHardwareVersion();

    // From the right edge leftwards: the battery group (battery hardware)
    // ends 16 px before the edge and the Bluetooth icon starts at 484, else
    // the Bluetooth icon ends there; each network icon 30 px left of the
    // one before it.
    const int btX = hasBattery() ? 484 : 640 - 16 - kIconSize;
    const int apX = btX - 30;
    const int wifiX = apX - 30;
    const bool withEthernet = hardwareVersion != 2;
    const int leftmost = withEthernet ? wifiX - 30 : wifiX;
    const int networkDividerX = leftmost - 17;
    // The storage icon's left edge, 45 px left of the network divider. Version 30 gives Bluetooth
    // 484, access point 454, Wi-Fi 424, Ethernet 394, divider 377 and anchor 332. Version 2 has no
    // Ethernet icon, so its divider is at 407 and its anchor at 362. A version without battery
    // starts at 600 and ends with divider 493 and anchor 448.
    iconAnchorX = leftmost - 62;

    contextLabel = pageframe::makeLabel(this, QStringLiteral("statusbar-context"), QString(), QRect(16, 0, 400, 30));
    contextLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    contextLabel->hide();
    modeDot = pageframe::makeLabel(this, QStringLiteral("status-mode-dot-encode"), QString(), QRect(16, 7, 16, 16));
    modeLabel = pageframe::makeLabel(this, QStringLiteral("statusbar-context"), QStringLiteral("ENCODE"),
                                     QRect(42, 0, 250, 30));
    modeLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    recIcon = iconLabel(this, "widget1", QString(), QRect(iconAnchorX - 70, kIconY, kIconSize, kIconSize));
    liveIcon = iconLabel(this, "widget1", QString(), QRect(iconAnchorX - 40, kIconY, kIconSize, kIconSize));
    // The three storage icons share one rectangle, so no more than one of them may be shown at a
    // time.
    const QRect storage(iconAnchorX, kIconY, 29, kIconSize);
    usbIcon = iconLabel(this, "statusbar-icon", QString(), storage);
    sdIcon = iconLabel(this, "statusbar-icon", QString(), storage);
    nasIcon = iconLabel(this, "statusbar-icon", QString(), storage);
    networkDivider = divider(this, networkDividerX);
    networkDivider->hide();
    streamDivider = divider(this, iconAnchorX - 17);
    streamDivider->hide();
    // On version 2 ethIcon stays null, and later code has to test it before use.
    if (withEthernet)
        ethIcon = iconLabel(this, "statusbar-icon", QStringLiteral(":/statusbar/eth_inactive.svg"),
                            QRect(wifiX - 30, kIconY, kIconSize, kIconSize));
    wifiIcon = iconLabel(this, "statusbar-icon", QStringLiteral(":/statusbar/wifi_inactive.svg"),
                         QRect(wifiX, kIconY, kIconSize, kIconSize));
    apIcon = iconLabel(this, "statusbar-icon", QStringLiteral(":/statusbar/ap_inactive.svg"),
                       QRect(apX, kIconY, kIconSize, kIconSize));
    btIcon = iconLabel(this, "status-net-ele", QStringLiteral(":/statusbar/no_bt_device.svg"),
                       QRect(btX, kIconY, kIconSize, kIconSize));
    // Without a battery these three labels stay null. The text ends at 576 + 48 = 624, which
    // leaves the 16 px margin of a 640 px bar.
    if (hasBattery()) {
        batteryDivider = divider(this, 524);
        batteryIcon = iconLabel(this, "status-net-ele", QStringLiteral(":/statusbar/recharge5.svg"),
                                QRect(541, kIconY, 29, kIconSize));
        batteryText = pageframe::makeLabel(this, QStringLiteral("status-mode-text"), QStringLiteral("100%"),
                                           QRect(576, kIconY, 48, kIconSize));
        batteryText->setScaledContents(true);
    }
    lockIcon = iconLabel(this, "status-net-ele", QStringLiteral(":/statusbar/lock.svg"),
                         QRect(iconAnchorX - 100, kIconY, kIconSize, kIconSize));
    recDuration = pageframe::makeLabel(this, QStringLiteral("status-rec-duration"), QStringLiteral("00:00:00"),
                                       QRect(277, 0, 100, 30));
    recDuration->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    recDuration->hide();
    diskCapacity = pageframe::makeLabel(this, QStringLiteral("status-disk-capacity"), QString(),
                                        QRect(534, 0, 90, 30));
    diskCapacity->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    diskCapacity->hide();
    btHint = pageframe::makeLabel(this, QStringLiteral("bt_title"), QString(), QRect(0, 0, 640, 30));
    btHint->setFont(fonts[4]);
    btHint->hide();
}

void StatusBarWidget::onLanguageChanged() {
    // Every refresh sets the bar's translated texts again.
}

// Negative times count as zero. The width of 2 is a minimum, so hours may grow longer: 3725 gives
// 01:02:05 and 360000 gives 100:00:00.
QString StatusBarWidget::durationText(int seconds) {
    const int s = seconds < 0 ? 0 : seconds;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// The limits keep the number short rather than follow the unit sizes: 999 gives 999 MB, but 1000
// already gives 1.0 GB. From 102400 the decimals are dropped, giving 100 GB. The last GB value is
// 1022976, which is 999 * 1024; one more gives 1.0 TB. Zero and negative values show two dashes.
QString StatusBarWidget::freeSpaceText(qint64 mb) {
    if (mb <= 0)
        return QStringLiteral("--");
    if (mb <= 999)
        return QStringLiteral("%1 MB").arg(mb);
    if (mb < 102400)
        return QStringLiteral("%1 GB").arg(double(mb) / 1024.0, 0, 'f', 1);
    if (mb <= 1022976)
        return QStringLiteral("%1 GB").arg(mb / 1024);
    return QStringLiteral("%1 TB").arg(double(mb) / 1048576.0, 0, 'f', 1);
}

// The level picks one of five steps with lower bounds 20, 40, 60 and 80, so 19 gives step 1 and 80
// gives step 5. Levels outside 0 to 100 fall into the end steps.
QString StatusBarWidget::batteryIconPath(int level, int charging, int tempWarning, bool chargeDisabled) {
    const int step = level < 20 ? 1 : level < 40 ? 2 : level < 60 ? 3 : level < 80 ? 4 : 5;
    // The 35 battery pictures share one stem; the test finds each of them.
    const QString stem = QStringLiteral(":" "/statusbar/recharge%1").arg(step);
    // A temperature warning outranks the disabled charging, which in turn outranks the plain
    // charging state. Level 45 with warning 1 while charging gives recharge3_red_charge.svg;
    // warning -1 gives the blue set instead.
    if (tempWarning == 1 || tempWarning == 2 || tempWarning == -1) {
        if (charging != 0 && charging != 1)
            return {};
        const QString set = tempWarning == -1 ? QStringLiteral("_blue") : QStringLiteral("_red");
        return stem + set + (charging == 1 ? QStringLiteral("_charge.svg") : QStringLiteral("_nocharge.svg"));
    }
    // The charging value is not looked at here, so the grey picture appears for values other than
    // 0 and 1 too.
    if (chargeDisabled)
        return stem + QStringLiteral("_grey_charge.svg");
    if (charging == 1)
        return stem + QStringLiteral("_charge.svg");
    if (charging == 0)
        return stem + QStringLiteral(".svg");
    return {};
}

QString StatusBarWidget::storageIconPath(int storageIndex, int storageLevel) {
    // By fill level 1 to 4, then any other level.
    static const char *const kSd[] = {":/statusbar/sdcard_0.svg", ":/statusbar/sdcard_30.svg",
                                      ":/statusbar/sdcard_60.svg", ":/statusbar/sdcard_full.svg",
                                      ":/statusbar/sdcard_unmount.svg"};
    static const char *const kUsb[] = {":/statusbar/udisk_0.svg", ":/statusbar/udisk_30.svg",
                                       ":/statusbar/udisk_60.svg", ":/statusbar/udisk_full.svg",
                                       ":/statusbar/udisk_unmount.svg"};
    static const char *const kNas[] = {":/statusbar/nas_0.svg", ":/statusbar/nas_30.svg", ":/statusbar/nas_60.svg",
                                       ":/statusbar/nas_full.svg", ":/statusbar/nas_unmount.svg"};
    // Index 2 has no pictures and gives an empty path, like other unknown indexes.
    // applyStatusIcons picks its label by the same three numbers, so the two choices have to be
    // kept in step.
    const char *const *files = storageIndex == 0 ? kSd : storageIndex == 1 ? kUsb : storageIndex == 3 ? kNas : nullptr;
    if (!files)
        return {};
    // Level 2 takes entry 1, the 30 picture; levels such as 0 or 5 take entry 4, the unmounted
    // one.
    return QString::fromLatin1(files[storageLevel >= 1 && storageLevel <= 4 ? storageLevel - 1 : 4]);
}

QString StatusBarWidget::bluetoothIconPath(int btState) {
    switch (btState) {
    case 1:
    case 8:
        return QStringLiteral(":/statusbar/bt_disconnect.svg");
    case 2:
    case 3:
        return QStringLiteral(":/statusbar/bt_connected.svg");
    case 4:
        return QStringLiteral(":/statusbar/bt_connect.svg");
    case 5:
        return QStringLiteral(":/statusbar/no_bt_device.svg");
    default:
        return QStringLiteral(":/statusbar/bt_close.svg");
    }
}

// The null test is needed for the Ethernet and battery labels, which exist only on some hardware.
// The mode, title and hint labels are left alone, as updateFromVm sets them itself.
void StatusBarWidget::hideStatusIcons() {
    for (QLabel *label : {recIcon, recDuration, liveIcon, usbIcon, sdIcon, nasIcon, diskCapacity, networkDivider,
                          streamDivider, ethIcon, wifiIcon, apIcon, btIcon, lockIcon, batteryDivider, batteryIcon,
                          batteryText})
        if (label)
            label->hide();
}

void StatusBarWidget::applyStatusIcons(const StatusBarVM &vm) {
    const int page = vm.pageIndex;
    // Pages 3 to 5 take entries 0 to 2 of the title list. For other page numbers above 5 the label
    // keeps its last text.
    if (page >= 3 && page <= 5)
        modeLabel->setText(textManager->textAt(QStringLiteral("page_title.page_status"), page - 3));
    else if (page >= 0 && page <= 2)
        modeLabel->setText(textManager->text(QStringLiteral("statusbar.workmode.encode")));

    const bool paused = vm.recordStatus == 2;
    pageframe::setIconPath(recIcon, paused ? QStringLiteral(":/statusbar/rec_pause.svg")
                                           : QStringLiteral(":/statusbar/rec.svg"));
    recIcon->setVisible(paused || vm.recordingActive);
    pageframe::setIconPath(liveIcon, QStringLiteral(":/statusbar/live.svg"));
    liveIcon->setVisible(vm.streamPublishing);

    pageframe::setIconPath(btIcon, bluetoothIconPath(vm.btStatus));
    lockIcon->setVisible(vm.lcdLockState != 0);

    if (hasBattery()) {
        batteryText->setText(QStringLiteral("%1%").arg(vm.batteryCapacity));
        const QString battery = batteryIconPath(vm.batteryCapacity, vm.batteryCharging, vm.tempWarningStatus,
                                                vm.chargeModeDisabled != 0);
        // An empty path means that the charging value is unknown, and the picture shown before
        // stays.
        if (!battery.isEmpty())
            pageframe::setIconPath(batteryIcon, battery);
    }

    // Hidden first, so that a changed storage or an ended stream leaves nothing behind; the code
    // below shows again what applies.
    for (QLabel *label : {usbIcon, sdIcon, nasIcon, networkDivider, streamDivider})
        label->hide();
    QLabel *storage = vm.storageId == 0 ? sdIcon : vm.storageId == 1 ? usbIcon : vm.storageId == 3 ? nasIcon : nullptr;
    if (storage) {
        pageframe::setIconPath(storage, storageIconPath(vm.storageId, vm.storageLevel));
        storage->show();
        networkDivider->show();
    }
    pageframe::setIconPath(wifiIcon, !vm.wifiOn            ? QStringLiteral(":/statusbar/wifi_off.svg")
                                     : !vm.wifiConnected ? QStringLiteral(":/statusbar/wifi_inactive.svg")
                                                         : QStringLiteral(":/statusbar/wifi_active.svg"));
    wifiIcon->show();
    if (ethIcon) {
        pageframe::setIconPath(ethIcon, vm.lanConnected ? QStringLiteral(":/statusbar/eth_active.svg")
                                                        : QStringLiteral(":/statusbar/eth_inactive.svg"));
        ethIcon->show();
    }
    pageframe::setIconPath(apIcon, vm.apOn ? QStringLiteral(":/statusbar/ap_active.svg")
                                           : QStringLiteral(":/statusbar/ap_inactive.svg"));
    apIcon->show();
    btIcon->show();
    if (hasBattery()) {
        batteryDivider->show();
        batteryIcon->show();
        batteryText->show();
    }

    // Recording and live, leftwards from the storage icons.
    const bool recordingOrPaused = vm.recordingActive || paused;
    // The icons are packed without gaps for missing ones. With the anchor at 448 the divider goes
    // to 431 and x to 415; live then takes 391 to 415 and recording 361 to 385. Without a live
    // stream, recording moves up to 391.
    if (recordingOrPaused || vm.streamPublishing) {
        int x = iconAnchorX;
        streamDivider->setGeometry(x - 17, kDividerY, 1, 20);
        streamDivider->show();
        x -= 33;
        if (vm.streamPublishing) {
            liveIcon->setGeometry(x - kIconSize, kIconY, kIconSize, kIconSize);
            x -= 30;
        }
        if (recordingOrPaused)
            recIcon->setGeometry(x - kIconSize, kIconY, kIconSize, kIconSize);
    }
    // isVisibleTo asks whether the icon would show along with the bar, so this also works while
    // the bar itself is hidden. On a bar 640 px wide the icon starts at 244, inside the mode
    // label's span, and is raised above it.
    if (lockIcon->isVisibleTo(this)) {
        lockIcon->setGeometry(width() * 2 / 5 - 12, kIconY, kIconSize, kIconSize);
        lockIcon->raise();
    }
}

void StatusBarWidget::updateFromVm(const StatusBarVM &vm) {
    const bool statusPage = vm.pageIndex < 6;
    modeDot->setVisible(statusPage);
    modeLabel->setVisible(statusPage);
    contextLabel->setVisible(!statusPage);
    if (!statusPage)
        contextLabel->setText(vm.pageTitle);

    if (vm.isStatusOrControlPage)
        applyStatusIcons(vm);
    else
        hideStatusIcons();

    // The record page's extras, also without the status icons.
    if (vm.showRecordState) {
        // Set after the icon step, because hideStatusIcons has just hidden this label on pages
        // without status icons.
        recDuration->setVisible(vm.recordStatus == 1 || vm.recordStatus == 2);
        recDuration->setText(durationText(vm.recordDuration));
    } else {
        recDuration->hide();
    }
    btHint->setVisible(vm.showBtHint);
    if (vm.showBtHint)
        btHint->setText(textManager->text(QStringLiteral("bt.bt hint")));
    // A negative storageId hides the free space even on the record page.
    diskCapacity->setVisible(vm.showRecordState && vm.storageId >= 0);
    if (diskCapacity->isVisibleTo(this))
        diskCapacity->setText(freeSpaceText(vm.freeSpace));

    // Pending events are handled before the return, while user input stays queued. Timers and
    // queued slots can run in here, so the labels have to be finished by this point.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    setUpdatesEnabled(true);
}
