// The screensaver's drifting card and the firmware download overlay.
#include "overlaypages.h"

#include "uitextmanager.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>

namespace screensaver {

QFrame *makeFrame(QWidget *parent, const char *className) {
    auto *frame = new QFrame(parent);
    frame->setProperty("class", QString::fromLatin1(className));
    frame->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    return frame;
}

QLabel *passiveLabel(QWidget *parent, const char *className, const QString &text, const QRect &geometry) {
    QLabel *label = pageframe::makeLabel(parent, QString::fromLatin1(className), text, geometry);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    return label;
}

bool hasBattery(int hardwareVersion) { return hardwareVersion == 2 || hardwareVersion == 30; }

} // namespace screensaver

// ---- screensaver -----------------------------------------------------------

DynamicScreensaverWidget::DynamicScreensaverWidget(UITextManager *textManager, QWidget *parent)
    : QWidget(parent), textManager(textManager) {
    pageframe::setupPage(this, pageframe::kOverlaySize, "dynamic-screensaver", true);
    setAttribute(Qt::WA_AcceptTouchEvents, true);
    setFocusPolicy(Qt::NoFocus);
    hardwareVersion = pageframe::askHardwareVersion();
    topEdge = screensaver::makeFrame(this, "dynamic-screensaver-edge");
    bottomEdge = screensaver::makeFrame(this, "dynamic-screensaver-edge");
    card = screensaver::makeFrame(this, "dynamic-screensaver-card");
    dateLabel = screensaver::passiveLabel(card, "dynamic-screensaver-date", QStringLiteral("----.--.--"), QRect(20, 16, 126, 22));
    timeLabel = screensaver::passiveLabel(card, "dynamic-screensaver-time", QStringLiteral("--:--:--"), QRect(18, 32, 160, 40));
    if (screensaver::hasBattery(hardwareVersion)) {
        batteryIcon = new QLabel(card);
        batteryIcon->setProperty("class", QStringLiteral("status-net-ele"));
        batteryIcon->setScaledContents(true);
        pageframe::setIconPath(batteryIcon, QStringLiteral(":/statusbar/recharge5.svg"));
        batteryText = pageframe::makeLabel(card, QStringLiteral("status-mode-text"), QStringLiteral("100%"),
                                           QRect(213, 16, 48, 24));
        batteryText->setScaledContents(true);
    }
    updateLayout();
    animationTimer = new QTimer(this);
    connect(animationTimer, &QTimer::timeout, this, &DynamicScreensaverWidget::onAnimationTick);
    hide();
}

void DynamicScreensaverWidget::updateLayout() {
    topEdge->setGeometry(0, 0, width(), 1);
    bottomEdge->setGeometry(0, height() - 1, width(), 1);
    card->setGeometry(cardPos.x(), cardPos.y(), 280, 96);
    dateLabel->setGeometry(20, 16, 126, 22);
    // The time's eight characters of the 32-pixel weight-900 monospace
    // class take some 154 pixels; the battery keeps to their right.
    timeLabel->setGeometry(18, 32, 160, 40);
    if (batteryIcon)
        batteryIcon->setGeometry(180, 16, 29, 24);
    if (batteryText)
        batteryText->setGeometry(213, 16, 48, 24);
}

void DynamicScreensaverWidget::startScreensaver() {
    cardPos = QPoint(40, 18);
    dx = 4;
    dy = 4;
    card->move(cardPos);
    animationTimer->start(500);
    show();
    raise();
}

void DynamicScreensaverWidget::stopScreensaver() {
    animationTimer->stop();
    hide();
}

void DynamicScreensaverWidget::onAnimationTick() {
    // Each axis bounces alone: the card rests on a bound for the tick that
    // reaches it and leaves it on the next.
    const int maxX = width() - 304, maxY = height() - 108;
    int x = cardPos.x() + dx;
    if (x >= maxX || x <= 24) {
        dx = -dx;
        x = std::max(std::min(x, maxX), 24);
    }
    int y = cardPos.y() + dy;
    if (y >= maxY || y <= 12) {
        dy = -dy;
        y = std::max(std::min(y, maxY), 12);
    }
    cardPos = QPoint(x, y);
    card->move(cardPos);

    // The zone file may have changed; the environment is left alone.
    overlaypages::reloadTimeZone();
    QString date = dateLabel->text(), time = timeLabel->text();
    overlaypages::localClockTexts(date, time);
    dateLabel->setText(date);
    timeLabel->setText(time);
}

QString DynamicScreensaverWidget::batteryIconPath(int level, int charging, int tempWarning, int chargeDisabled) {
    const int step = level <= 19 ? 1 : level <= 39 ? 2 : level <= 59 ? 3 : level <= 79 ? 4 : 5;
    static const char *const red[2][5] = {
        {":/statusbar/recharge1_red_nocharge.svg", ":/statusbar/recharge2_red_nocharge.svg",
         ":/statusbar/recharge3_red_nocharge.svg", ":/statusbar/recharge4_red_nocharge.svg",
         ":/statusbar/recharge5_red_nocharge.svg"},
        {":/statusbar/recharge1_red_charge.svg", ":/statusbar/recharge2_red_charge.svg",
         ":/statusbar/recharge3_red_charge.svg", ":/statusbar/recharge4_red_charge.svg",
         ":/statusbar/recharge5_red_charge.svg"}};
    static const char *const blue[2][5] = {
        {":/statusbar/recharge1_blue_nocharge.svg", ":/statusbar/recharge2_blue_nocharge.svg",
         ":/statusbar/recharge3_blue_nocharge.svg", ":/statusbar/recharge4_blue_nocharge.svg",
         ":/statusbar/recharge5_blue_nocharge.svg"},
        {":/statusbar/recharge1_blue_charge.svg", ":/statusbar/recharge2_blue_charge.svg",
         ":/statusbar/recharge3_blue_charge.svg", ":/statusbar/recharge4_blue_charge.svg",
         ":/statusbar/recharge5_blue_charge.svg"}};
    static const char *const grey[5] = {":/statusbar/recharge1_grey_charge.svg", ":/statusbar/recharge2_grey_charge.svg",
                                        ":/statusbar/recharge3_grey_charge.svg", ":/statusbar/recharge4_grey_charge.svg",
                                        ":/statusbar/recharge5_grey_charge.svg"};
    static const char *const plain[2][5] = {
        {":/statusbar/recharge1.svg", ":/statusbar/recharge2.svg", ":/statusbar/recharge3.svg",
         ":/statusbar/recharge4.svg", ":/statusbar/recharge5.svg"},
        {":/statusbar/recharge1_charge.svg", ":/statusbar/recharge2_charge.svg", ":/statusbar/recharge3_charge.svg",
         ":/statusbar/recharge4_charge.svg", ":/statusbar/recharge5_charge.svg"}};
    const int c = charging == 1 ? 1 : 0;
    const int i = step - 1;
    if (tempWarning == 1 || tempWarning == 2)
        return QString::fromLatin1(red[c][i]);
    if (tempWarning == -1)
        return QString::fromLatin1(blue[c][i]);
    if (chargeDisabled != 0)
        return QString::fromLatin1(grey[i]);
    return QString::fromLatin1(plain[c][i]);
}

void DynamicScreensaverWidget::updateFromVm(const DynamicScreensaverVM &vm) {
    if (!batteryIcon || !batteryText)
        return;
    batteryText->setText(QString::number(vm.batteryCapacity) + QLatin1Char('%'));
    pageframe::setIconPath(batteryIcon, batteryIconPath(vm.batteryCapacity, vm.batteryCharging, vm.tempWarningStatus,
                                                        vm.chargeModeDisabled));
}

void DynamicScreensaverWidget::mousePressEvent(QMouseEvent *e) {
    e->accept();
    emit wakeRequested();
}

bool DynamicScreensaverWidget::event(QEvent *e) {
    switch (e->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        e->accept();
        emit wakeRequested();
        return true;
    default:
        return QWidget::event(e);
    }
}

// ---- firmware download overlay ---------------------------------------------

UpgradeWidget::UpgradeWidget(UITextManager *textManager, QWidget *parent)
    : QWidget(parent), textManager(textManager), fonts(pageframe::makeFontTable(15)) {
    pageframe::setupPage(this, pageframe::kOverlaySize, "widget1");
    contentFrame = new QFrame(this);
    contentFrame->setProperty("class", QStringLiteral("frame8"));
    contentFrame->setGeometry(0, 0, 640, 172);
    logoLabel = new QLabel(contentFrame);
    logoLabel->setGeometry(25, 0, 230, 172);
    logoLabel->setFixedSize(230, 172);
    logoLabel->setPixmap(QPixmap(QStringLiteral(":/upgrade/logo.png")));
    divider = pageframe::makeLabel(contentFrame, QStringLiteral("v2-p1-center-divider"), QString(), QRect(255, 20, 2, 132));
    progressImage = new QLabel(contentFrame);
    progressImage->setGeometry(280, 35, 330, 100);
    progressImage->setFixedSize(330, 100);
    pageframe::setIconPath(progressImage, QStringLiteral(":/upgrade/upgrade0.png"));
    titleLabel = pageframe::makeLabel(contentFrame, QStringLiteral("bt_title"), QStringLiteral("DOWNLOADING..."),
                                      QRect(280, 0, 330, 35));
    titleLabel->setFont(fonts[10]);
    titleLabel->setAlignment(Qt::AlignCenter);
    warningBar = new QWidget(contentFrame);
    warningBar->setGeometry(280, 137, 330, 35);
    auto *row = new QHBoxLayout(warningBar);
    row->setSpacing(8);
    row->setContentsMargins(0, 0, 0, 0);
    warningIcon = new QLabel(warningBar);
    warningIcon->setFixedSize(25, 25);
    warningIcon->setPixmap(QPixmap(QStringLiteral(":/upgrade/waring.svg")));
    warningLabel = new QLabel(QStringLiteral("DO NOT POWER OFF"), warningBar);
    warningLabel->setProperty("class", QStringLiteral("upgrade"));
    warningLabel->setFont(fonts[6]);
    warningLabel->setAlignment(Qt::AlignVCenter);
    row->addStretch();
    row->addWidget(warningIcon, 0, Qt::AlignVCenter);
    row->addWidget(warningLabel, 0, Qt::AlignVCenter);
    row->addStretch();
}

void UpgradeWidget::onLanguageChanged() {
    if (!textManager)
        return;
    titleLabel->setText(textManager->text(QStringLiteral("upgrade.download")));
    warningLabel->setText(textManager->text(QStringLiteral("upgrade.waring")));
}

QString UpgradeWidget::progressPicture(int status) {
    // The download fills the pictures from 40 to 100.
    const double x = 40 + status * 0.6;
    if (x < 40)
        return QStringLiteral(":/upgrade/upgrade0.png");
    if (x < 50)
        return QStringLiteral(":/upgrade/upgrade40.png");
    if (x < 60)
        return QStringLiteral(":/upgrade/upgrade50.png");
    if (x < 70)
        return QStringLiteral(":/upgrade/upgrade60.png");
    if (x < 80)
        return QStringLiteral(":/upgrade/upgrade70.png");
    if (x < 90)
        return QStringLiteral(":/upgrade/upgrade80.png");
    if (x < 100)
        return QStringLiteral(":/upgrade/upgrade90.png");
    return QStringLiteral(":/upgrade/upgrade100.png");
}

void UpgradeWidget::updateFromVm(int status) {
    onLanguageChanged();
    pageframe::setIconPath(progressImage, progressPicture(status));
}
