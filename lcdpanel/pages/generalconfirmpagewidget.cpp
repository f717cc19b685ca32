// The confirmation page: the warning, the message of the action and the
// two buttons that answer with the return page and the action type.
#include "settingsdialogs.h"

#include "svgiconlabel.h"
#include "uitextmanager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace confirmpage_detail {

// The message of each action type; any other type has none.
const char *messageKey(int actionType) {
    switch (actionType) {
    case 1: return "system_settings.restart_content";
    case 2: return "system_settings.restore_content";
    case 3: return "system_settings.shutdown_content";
    case 4: return "system_settings.standby_content";
    case 6: return "system_settings.lowPower_content_hdmi";
    case 7: return "system_settings.lowPower_content";
    default: return nullptr;
    }
}

} // namespace confirmpage_detail

GeneralConfirmPageWidget::GeneralConfirmPageWidget(UITextManager *textManager, QWidget *parent)
    : QWidget(parent), textManager(textManager) {
    pageframe::setupPage(this, pageframe::kStackPageSize, "widget1");

    warningIcon = createSvgIconLabel(this, QStringLiteral(":/general/warning.svg"), QSize(28, 28),
                                     QStringLiteral("confirm-warning-icon"));
    warningIcon->setProperty("icon-state", QStringLiteral("normal"));
    messageLabel = new QLabel(this);
    pageframe::setClass(messageLabel, "confirm-message");
    messageLabel->setAlignment(Qt::AlignCenter);
    messageLabel->setWordWrap(true);
    messageLabel->setFixedWidth(592);
    cancelButton = new QPushButton(this);
    pageframe::setClass(cancelButton, "confirm-cancel-btn");
    cancelButton->setFixedSize(160, 40);
    connect(cancelButton, &QPushButton::clicked, this, &GeneralConfirmPageWidget::onCancelButtonClicked);
    confirmButton = new QPushButton(this);
    pageframe::setClass(confirmButton, "confirm-confirm-btn");
    confirmButton->setFixedSize(160, 40);
    connect(confirmButton, &QPushButton::clicked, this, &GeneralConfirmPageWidget::onConfirmButtonClicked);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 4, 24, 12);
    column->setSpacing(4);
    auto *iconRow = new QHBoxLayout;
    iconRow->addStretch();
    iconRow->addWidget(warningIcon);
    iconRow->addStretch();
    column->addLayout(iconRow);
    auto *messageRow = new QHBoxLayout;
    messageRow->addWidget(messageLabel);
    column->addLayout(messageRow);
    column->addStretch();
    auto *buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(16);
    buttonRow->addStretch();
    buttonRow->addWidget(cancelButton);
    buttonRow->addWidget(confirmButton);
    buttonRow->addStretch();
    column->addLayout(buttonRow);

    // The buttons have their texts before the first refresh; the flag stays.
    onLanguageChanged();
}

void GeneralConfirmPageWidget::updateFromVm(const ConfirmDialogPageVM &vm) {
    actionType = vm.type;
    returnPage = vm.returnPage;
    refreshMessage();
    if (retranslatePending) {
        onLanguageChanged();
        retranslatePending = false;
    }
}

void GeneralConfirmPageWidget::onLanguageChanged() {
    if (!textManager)
        return;
    cancelButton->setText(textManager->text("confirm_page.cancel"));
    confirmButton->setText(textManager->text("confirm_page.confirm"));
    refreshMessage();
}

void GeneralConfirmPageWidget::refreshMessage() {
    if (!messageLabel || !textManager)
        return;
    const char *key = confirmpage_detail::messageKey(actionType);
    messageLabel->setText(key ? textManager->text(key) : QString());
}

void GeneralConfirmPageWidget::onCancelButtonClicked() { emit cancelled(returnPage, actionType); }
void GeneralConfirmPageWidget::onConfirmButtonClicked() { emit confirmed(returnPage, actionType); }
