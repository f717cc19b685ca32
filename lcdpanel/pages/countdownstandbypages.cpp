// The count-down before a power action (page 36) and the standby page.
#include "overlaypages.h"

#include "svgiconlabel.h"
#include "uitextmanager.h"

#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace standby_page {

QFrame *makeFrame(QWidget *parent, const char *className, const QRect &geometry) {
    auto *frame = new QFrame(parent);
    frame->setProperty("class", QString::fromLatin1(className));
    frame->setGeometry(geometry);
    return frame;
}

} // namespace standby_page

// ---- count-down ------------------------------------------------------------

CountDownWidget::CountDownWidget(UITextManager *textManager, QWidget *parent)
    : QWidget(parent), textManager(textManager), fonts(pageframe::makeFontTable(31)) {
    pageframe::setupPage(this, pageframe::kStackPageSize, "standby-page");
    shutdownIcon = new QLabel(this);
    shutdownIcon->setPixmap(QPixmap(QStringLiteral(":/system_settings/shutdown_big.svg")));
    shutdownIcon->setProperty("icon-state", QStringLiteral("normal"));
    countLabel = new QLabel(QStringLiteral("3"), this);
    countLabel->setProperty("class", QStringLiteral("shutdown-time"));
    countLabel->setFont(fonts[12]);
    countTimer = new QTimer(this);
    connect(countTimer, &QTimer::timeout, this, &CountDownWidget::CountDownrefrush);
    countTimer->start(1000);
    countTimer->stop();
    updateLayout();
}

void CountDownWidget::startCountDown(int action) {
    actionType = action;
    updateLayout();
    countTimer->start(1000);
}

void CountDownWidget::updateLayout() {
    if (!shutdownIcon || !countLabel)
        return;
    countLabel->ensurePolished();
    const int tw = QFontMetrics(countLabel->font()).boundingRect(countLabel->text()).width();
    const int left = (width() - tw - 95) / 2;
    const int top = (height() - 110) / 2;
    shutdownIcon->setGeometry(left, top, 65, 110);
    countLabel->setGeometry(left + 75, top, tw + 20, 110);
}

void CountDownWidget::CountDownrefrush() {
    if (remaining > 0) {
        --remaining;
        countLabel->setText(QString::number(remaining));
        updateLayout();
        return;
    }
    const char *key = actionType == 1 ? "countdown.reboot"
                      : actionType == 2 ? "countdown.reset"
                      : actionType == 3 ? "countdown.shutdown"
                                        : nullptr;
    if (key && textManager)
        countLabel->setText(textManager->text(QString::fromLatin1(key)));
    updateLayout();
    emit confirmed(actionType);
}

void CountDownWidget::updateFromVm(const CountDownVM &) {
    // Nothing of the page is translated before the count reaches zero.
    retranslatePending = false;
}

// ---- standby page ----------------------------------------------------------

StandbyPageWidget::StandbyPageWidget(UITextManager *textManager, QWidget *parent)
    : QWidget(parent), textManager(textManager) {
    pageframe::setupPage(this, pageframe::kOverlaySize, "standby-page", true);
    const int W = width(), H = height();
    mainPanel = standby_page::makeFrame(this, "standby-main-panel", QRect(24, 18, 390, 136));
    statusPanel = standby_page::makeFrame(this, "standby-status-panel", QRect(W - 220, 18, 192, 60));
    standbyIcon = createSvgIconLabel(this, QStringLiteral(":/standby/standby.svg"), QSize(34, 34),
                                     QStringLiteral("standby-icon"));
    standbyIcon->setFixedSize(34, 34);
    standbyIcon->setProperty("icon-state", QStringLiteral("active"));
    titleLabel = pageframe::makeLabel(this, QStringLiteral("standby-title"), QStringLiteral("STANDBY"), QRect());
    titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The title's own font, 20 px bold as its class draws it, so that the
    // box measured before the window's style sheet reaches the page holds
    // the title.
    QFont titleFont = titleLabel->font();
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    titleLabel->setFont(titleFont);
    ipPrefixLabel =
        pageframe::makeLabel(this, QStringLiteral("standby-ip-prefix"), QStringLiteral("IP:"), QRect(40, 112, 40, 34));
    ipPrefixLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ipValueLabel = pageframe::makeLabel(this, QStringLiteral("standby-ip-value"), QStringLiteral("---.---.---.---"),
                                        QRect(94, 112, 300, 34));
    ipValueLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    timeLabel =
        pageframe::makeLabel(this, QStringLiteral("standby-time"), QStringLiteral("--:--:--"), QRect(40, 28, 234, 58));
    timeLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    dateLabel = pageframe::makeLabel(this, QStringLiteral("standby-date"), QStringLiteral("----.--.--"),
                                     QRect(286, 42, 116, 30));
    dateLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    wakeButtonPanel = standby_page::makeFrame(this, "standby-wake-button-panel", QRect(W - 220, H - 74, 192, 60));
    wakeButtonPanel->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    wakeButton = new QPushButton(QStringLiteral("  WAKEUP"), this);
    wakeButton->setProperty("class", QStringLiteral("standby-wake-button"));
    wakeButton->setGeometry(W - 214, H - 68, 180, 48);
    wakeButton->setIcon(QIcon(QStringLiteral(":/standby/wakeup.svg")));
    wakeButton->setIconSize(QSize(34, 34));
    connect(wakeButton, &QPushButton::clicked, this, &StandbyPageWidget::onWakeButtonClicked);
    clockTimer = new QTimer(this);
    connect(clockTimer, &QTimer::timeout, this, &StandbyPageWidget::TimeUpdate);
    updateLayout();
    clockTimer->start(1000);
}

void StandbyPageWidget::onLanguageChanged() {
    if (!textManager)
        return;
    titleLabel->setText(textManager->text(QStringLiteral("standby_page.standby")));
    wakeButton->setText(QStringLiteral("  ") + textManager->text(QStringLiteral("standby_page.wake")));
    updateLayout();
}

void StandbyPageWidget::updateLayout() {
    // The icon, 8 px and the title centred together in the status panel,
    // measured in the font the style sheet gives the title.
    titleLabel->ensurePolished();
    const int textWidth = QFontMetrics(titleLabel->font()).horizontalAdvance(titleLabel->text());
    const int tw = std::min(textWidth + 4, 138);
    const int offset = (138 - tw) / 2;
    const int gx = width() - 214 + offset;
    standbyIcon->setGeometry(gx, 31, 34, 34);
    titleLabel->setGeometry(gx + 42, 24, tw, 48);
}

void StandbyPageWidget::TimeUpdate() {
    QString date = dateLabel->text(), time = timeLabel->text();
    overlaypages::localClockTexts(date, time);
    dateLabel->setText(date);
    timeLabel->setText(time);
}

void StandbyPageWidget::updateFromVm(const StandbyPageVM &vm) {
    if (retranslatePending) {
        onLanguageChanged();
        retranslatePending = false;
    }
    ipValueLabel->setText(vm.ipAddress.isEmpty() ? QStringLiteral("---.---.---.---") : vm.ipAddress);
}

void StandbyPageWidget::onWakeButtonClicked() { emit wakeRequested(); }
