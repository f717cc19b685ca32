// The phone-app page (page 34) and the Bluetooth auto-pairing page (35).
#include "overlaypages.h"

#include "qrcodewidget.h"
#include "svgiconlabel.h"
#include "uitextmanager.h"

#include <QBoxLayout>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

namespace connect_pages {

// Builds two pages and keeps their texts in step with hints and view models. The phone-app page
// stacks two panels in the same place: app_connect_hint picks the visible one through
// setConnectState and records the hint, which updateFromVm later reads to choose the status text.
// The pairing page turns a pairing state into a text key with hintKey, both when a hint arrives
// and when its text must be translated again. Swipe handlers don't change pages themselves but
// return the number of the page to go to.
constexpr int kControlPage1 = 3;
constexpr int kNetworkSettingsPage2 = 14;

// The parent owns the label. A null className leaves the "class" property unset, so style rules
// that select on it don't match.
QLabel *cardLabel(QWidget *parent, const char *className, const QString &text = QString()) {
    auto *label = new QLabel(text, parent);
    if (className)
        label->setProperty("class", QString::fromLatin1(className));
    return label;
}

// The path may be empty when the picture is chosen later, as for the Android code. With scaled
// set, the picture is stretched to the label's size without regard to its proportions.
QLabel *pictureLabel(QWidget *parent, const char *className, const QString &path, QSize size, bool scaled) {
    QLabel *label = cardLabel(parent, className);
    label->setFixedSize(size);
    label->setScaledContents(scaled);
    label->setAlignment(Qt::AlignCenter);
    pageframe::setIconPath(label, path);
    return label;
}

// An icon drawn at a size (an SVG's own size may differ).
QLabel *iconLabel(QWidget *parent, const char *className, const QString &path, QSize size) {
    QLabel *label = cardLabel(parent, className);
    label->setFixedSize(size);
    label->setPixmap(QIcon(path).pixmap(size));
    // A pixmap doesn't remember where it came from, so the path is kept beside it.
    label->setProperty("iconPath", path);
    return label;
}

// The layout has no parent yet; the caller must add it to another layout, which then takes
// ownership.
QVBoxLayout *column() {
    auto *c = new QVBoxLayout;
    c->setSpacing(6);
    c->setAlignment(Qt::AlignCenter);
    return c;
}

} // namespace connect_pages

// ---- phone-app page ----------------------------------------------------------

ConnectAppWidget::ConnectAppWidget(UITextManager *texts, QWidget *parent, int languageId)
    : QWidget(parent), textManager(texts), fonts(pageframe::makeFontTable(21)), languageId(languageId) {
    pageframe::setupPage(this, pageframe::kStackPageSize, "widget1");
    appPanel = new QFrame(this);
    appPanel->setProperty("class", QStringLiteral("frame7"));
    // Both panels cover the same rectangle, so one must be hidden whenever the other is to be
    // seen.
    appPanel->setGeometry(0, 0, 640, 142);
    connectedPanel = new QFrame(this);
    connectedPanel->setProperty("class", QStringLiteral("frame7"));
    connectedPanel->setGeometry(0, 0, 640, 142);

    auto *row = new QHBoxLayout(appPanel);
    row->setAlignment(Qt::AlignCenter);

    auto *android = connect_pages::column();
    androidQrLabel = connect_pages::pictureLabel(appPanel, "v2-p2-type", QString(), QSize(92, 92), true);
    // Needs androidQrLabel to exist already, and uses the languageId set in the initializer list.
    showAndroidCode();
    androidIconLabel = connect_pages::iconLabel(appPanel, "v2-sys-card-label", QStringLiteral(":/QR/android_icon.svg"), QSize(28, 28));
    androidTextLabel = connect_pages::cardLabel(appPanel, "v2-sys-card-label", QStringLiteral("Android"));
    auto *androidName = new QHBoxLayout;
    androidName->setSpacing(4);
    androidName->setAlignment(Qt::AlignCenter);
    androidName->addWidget(androidIconLabel);
    androidName->addWidget(androidTextLabel);
    android->addWidget(androidQrLabel, 0, Qt::AlignCenter);
    android->addLayout(androidName);

    auto *ios = connect_pages::column();
    iosQrLabel = connect_pages::pictureLabel(appPanel, "v2-p2-type", QStringLiteral(":/QR/apple.jpg"), QSize(92, 92), true);
    iosIconLabel = connect_pages::iconLabel(appPanel, "v2-sys-card-label", QStringLiteral(":/QR/ios.svg"), QSize(28, 28));
    iosTextLabel = connect_pages::cardLabel(appPanel, "v2-sys-card-label", QStringLiteral("IOS"));
    iosTextLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto *iosName = new QHBoxLayout;
    iosName->setSpacing(0);
    iosName->setAlignment(Qt::AlignCenter);
    iosName->addWidget(iosIconLabel);
    iosName->addWidget(iosTextLabel);
    ios->addWidget(iosQrLabel, 0, Qt::AlignCenter);
    ios->addLayout(iosName);

    auto *logo = connect_pages::column();
    appLogoLabel = connect_pages::pictureLabel(appPanel, "status-net-ele", QStringLiteral(":/QR/talvenor.svg"), QSize(100, 30), true);
    arrowsLabel = connect_pages::iconLabel(appPanel, nullptr, QStringLiteral(":/QR/arrows.svg"), QSize(100, 32));
    arrowsLabel->setAlignment(Qt::AlignCenter);
    wifiMacLabel = connect_pages::cardLabel(appPanel, "v2-sys-card-label");
    wifiMacLabel->setAlignment(Qt::AlignCenter);
    logo->addWidget(appLogoLabel, 0, Qt::AlignCenter);
    logo->addWidget(arrowsLabel, 0, Qt::AlignCenter);
    logo->addWidget(wifiMacLabel, 0, Qt::AlignCenter);

    auto *qr = connect_pages::column();
    qrFrame = new QWidget(appPanel);
    qrFrame->setProperty("class", QStringLiteral("widget3"));
    // Lets the style sheet paint the background of this plain widget, which shows through the
    // code's transparent background.
    qrFrame->setAttribute(Qt::WA_StyledBackground, true);
    qrFrame->setFixedSize(80, 80);
    apQrCode = new QrcodeWidget(qrFrame);
    // Leaves a margin of 3 pixels on each side of the 80-pixel frame: 3 + 74 + 3.
    apQrCode->setGeometry(3, 3, 74, 74);
    apQrCode->setForegroundColor(Qt::black);
    apQrCode->setBackgroundColor(QColor(0, 0, 0, 0));
    qrDivider = connect_pages::cardLabel(appPanel, "v2-p1-center-divider");
    qrDivider->setFixedSize(80, 1);
    btIconLabel = connect_pages::cardLabel(appPanel, "v2-sys-card-label");
    btIconLabel->setAlignment(Qt::AlignCenter);
    pageframe::setIconPath(btIconLabel, QStringLiteral(":/network_settings/bt_slave.svg"));
    qr->addWidget(qrFrame, 0, Qt::AlignCenter);
    qr->addWidget(qrDivider, 0, Qt::AlignCenter);
    qr->addWidget(btIconLabel, 0, Qt::AlignCenter);

    pairDeviceLabel = connect_pages::cardLabel(appPanel, "v2-sys-card-label", QStringLiteral("Pair Device"));
    pairDeviceLabel->setAlignment(Qt::AlignCenter);

    row->addLayout(android);
    row->addSpacing(30);
    row->addLayout(ios);
    row->addSpacing(30);
    row->addLayout(logo);
    row->addSpacing(30);
    row->addLayout(qr);
    row->addSpacing(20);
    row->addWidget(pairDeviceLabel);

    auto *connected = new QHBoxLayout(connectedPanel);
    connected->setContentsMargins(40, 0, 40, 0);
    connected->setAlignment(Qt::AlignVCenter);
    auto *logoColumn = new QVBoxLayout;
    logoColumn->setAlignment(Qt::AlignVCenter);
    connectedLogoLabel =
        connect_pages::pictureLabel(connectedPanel, "ctr-btn-label", QStringLiteral(":/QR/talvenor.svg"), QSize(180, 45), true);
    logoColumn->addWidget(connectedLogoLabel, 0, Qt::AlignLeft | Qt::AlignBottom);
    logoColumn->addSpacing(30);
    connectedDivider = connect_pages::cardLabel(connectedPanel, "v2-p1-center-divider");
    connectedDivider->setFixedSize(1, 100);
    auto *textColumn = new QVBoxLayout;
    textColumn->setAlignment(Qt::AlignVCenter);
    connectTitleLabel = connect_pages::cardLabel(connectedPanel, "title");
    connectTitleLabel->setAlignment(Qt::AlignCenter);
    connectTitleLabel->setFont(fonts[13]);
    connectStatusLabel = connect_pages::cardLabel(connectedPanel, "v2-sys-card-label");
    connectStatusLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    textColumn->addWidget(connectTitleLabel, 0, Qt::AlignCenter);
    textColumn->addSpacing(10);
    textColumn->addWidget(connectStatusLabel, 0, Qt::AlignCenter);
    textColumn->addStretch();
    // The stretch factors 1 and 3 give the text column three parts of the spare width for each
    // part the logo column gets.
    connected->addLayout(logoColumn, 1);
    connected->addSpacing(5);
    connected->addWidget(connectedDivider);
    connected->addLayout(textColumn, 3);
    // A child hidden explicitly stays hidden when the page itself is shown, so the page opens on
    // the app panel.
    connectedPanel->hide();
}

// Language 0 has a picture of its own; every other id shares the second one. Runs again on each
// update, since the language may have changed.
void ConnectAppWidget::showAndroidCode() {
    pageframe::setIconPath(androidQrLabel, languageId == 0 ? QStringLiteral(":/QR/android_ch.jpg")
                                                           : QStringLiteral(":/QR/android.jpg"));
}

// Joins entry 2 of the status texts, the same entry app_connect_hint shows for status 3, with the
// network name on a second line: "\nWIFI:home" follows the text for an SSID of "home". It uses
// textManager unchecked, so callers must have tested it first, as updateFromVm does.
QString ConnectAppWidget::connectedText(const ConnectAppVM &vm) const {
    return textManager->textAt(QStringLiteral("app_connect.connect_status"), 2) + QStringLiteral("\nWIFI:") +
           QString::fromStdString(vm.wifiSsid);
}

// The language and the Android picture are updated even without a text manager; everything after
// the check needs one.
void ConnectAppWidget::updateFromVm(const ConnectAppVM &vm) {
    languageId = vm.languageId;
    showAndroidCode();
    if (!textManager)
        return;
    if (vm.apOn) {
        apQrCode->setText(wifiJoinCode(QString::fromStdString(vm.apSsid), QString::fromStdString(vm.apPsk)));
        pairDeviceLabel->setText(textManager->text(QStringLiteral("network_settings.pair Device")));
    } else {
        // With the access point off, the QR code carries this message instead of join data, so a
        // code made earlier doesn't stay on screen.
        const QString closed = textManager->text(QStringLiteral("network_settings.ap_closed"));
        apQrCode->setText(closed);
        pairDeviceLabel->setText(closed);
    }
    // Hint 2 moves on to 3 by itself once the Wi-Fi status is 4. From then on each update follows
    // the Wi-Fi status: 4 shows the connected text, any other value shows entry 1. The hint stays
    // at 3 meanwhile, so the connected text returns without a new hint.
    if (appHintStatus == 2 && vm.wifiConnectStatus == 4) {
        appHintStatus = 3;
        connectStatusLabel->setText(connectedText(vm));
    } else if (appHintStatus == 3) {
        connectStatusLabel->setText(vm.wifiConnectStatus == 4
                                        ? connectedText(vm)
                                        : textManager->textAt(QStringLiteral("app_connect.connect_status"), 1));
    }
    wifiMacLabel->setText(QString::fromStdString(vm.wifiMac));
}

// Statuses 1 to 4 show the connected panel, and any other value brings back the app panel. The
// status text is entry status - 1, and the title is entry 1 for status 4 and entry 0 otherwise:
// status 4 takes title 1 and text 3, status 2 takes title 0 and text 1.
void ConnectAppWidget::app_connect_hint(int status) {
    if (status >= 1 && status <= 4) {
        setConnectState(1);
        if (textManager) {
            connectTitleLabel->setText(textManager->textAt(QStringLiteral("app_connect.Pair"), status == 4 ? 1 : 0));
            connectStatusLabel->setText(textManager->textAt(QStringLiteral("app_connect.connect_status"), status - 1));
        }
    } else {
        setConnectState(0);
    }
    // Stored for values out of range too, so that after a hint of 0 updateFromVm leaves the status
    // text alone.
    appHintStatus = status;
}

// Does nothing when the state is unchanged. A value other than 0 or 1 is remembered but leaves
// both panels as they are.
void ConnectAppWidget::setConnectState(int state) {
    if (state == connectState)
        return;
    connectState = state;
    if (state == 1) {
        appPanel->hide();
        connectedPanel->show();
    } else if (state == 0) {
        appPanel->show();
        connectedPanel->hide();
    }
}

// Puts the app panel back before leaving, so the page doesn't reopen on the connected panel. The
// recorded hint is kept, and the next hint from 1 to 4 shows the connected panel again.
int ConnectAppWidget::onSwipeLeft(int) {
    setConnectState(0);
    return connect_pages::kControlPage1;
}
int ConnectAppWidget::onSwipeRight(int workMode) { return onSwipeLeft(workMode); }
int ConnectAppWidget::onSwipeUp(int workMode) { return onSwipeLeft(workMode); }
int ConnectAppWidget::onSwipeDown(int workMode) { return onSwipeLeft(workMode); }
// Unlike the swipes above, this leaves the visible panel as it is.
int ConnectAppWidget::onEdgeSwipeToCenter(int) { return connect_pages::kControlPage1; }

// ---- Bluetooth auto-pairing page ---------------------------------------------

AutoBtPageWidget::AutoBtPageWidget(UITextManager *texts, QWidget *parent)
    : QWidget(parent), textManager(texts), fonts(pageframe::makeFontTable(15)) {
    pageframe::setupPage(this, pageframe::kStackPageSize, "standby-page");
    btPictureLabel = new QLabel(this);
    btPictureLabel->move(20, 0);
    btPictureLabel->setFixedSize(300, 160);
    btPictureLabel->setProperty("icon-state", QStringLiteral("normal"));
    pageframe::setIconPath(btPictureLabel, QStringLiteral(":/network_settings/btyindao.svg"));
    // Read after setupPage has been given the page size, because the label and button are placed
    // from the right edge. At a width of 640 the label would start at 240 and the button would
    // span 428 to 608.
    const int W = width();
    btHintLabel = pageframe::makeLabel(this, QStringLiteral("bt_title"),
                                       texts ? texts->text(QStringLiteral("bt.bt auto")) : QString(),
                                       QRect(W - 400, 0, 400, 92));
    btHintLabel->setFont(fonts[6]);
    exitButton = new QPushButton(QStringLiteral("EXIT"), this);
    exitButton->setProperty("class", QStringLiteral("standby-wake-button"));
    exitButton->setGeometry(W - 212, 92, 180, 48);
    exitButton->setIcon(QIcon(QStringLiteral(":/standby/wakeup_28.svg")));
    exitButton->setIconSize(QSize(28, 28));
    connect(exitButton, &QPushButton::clicked, this, &AutoBtPageWidget::onWakeButtonClicked);
}

QString AutoBtPageWidget::hintKey(int state) {
    switch (state) {
    case 2:
    case 3:
        return QStringLiteral("bt.bt pair");
    case 4:
        return QStringLiteral("bt.bt auto");
    case 6:
        return QStringLiteral("bt.bt pair error");
    case 7:
        return QStringLiteral("bt.bt pair timeout");
    default:
        return QString();
    }
}

// Clears the hint before emitting, so a directly connected slot already finds the label empty. The
// pairing state is not reset here.
void AutoBtPageWidget::onWakeButtonClicked() {
    btHintLabel->setText(QString());
    emit exitbtRequested();
}

// The state is recorded even if it has no text, because a later retranslation starts from it.
// After 6 and then 5, the label still shows the pairing error, but pairingState is 5.
void AutoBtPageWidget::bt_connect_hint(int status) {
    pairingState = status;
    const QString key = hintKey(status);
    if (!key.isEmpty() && textManager)
        btHintLabel->setText(textManager->text(key));
}

// Rewrites the hint only while a retranslation is pending, so ordinary updates don't bring back a
// text the exit button cleared. Without a text manager the flag stays set and the work waits for a
// later update.
void AutoBtPageWidget::updateFromVm(const ConnectBTVM &) {
    if (!retranslatePending || !textManager)
        return;
    const QString key = hintKey(pairingState);
    btHintLabel->setText(textManager->text(key.isEmpty() ? QStringLiteral("bt.bt auto") : key));
    retranslatePending = false;
}

// Swiping down goes back to the network settings, whereas the edge swipe goes to the control page.
int AutoBtPageWidget::onSwipeDown(int) { return connect_pages::kNetworkSettingsPage2; }
int AutoBtPageWidget::onEdgeSwipeToCenter(int) { return connect_pages::kControlPage1; }
