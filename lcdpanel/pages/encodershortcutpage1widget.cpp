// The record page: three round buttons whose looks follow the record state
// and the recording storage of the last refresh. The buttons only emit;
// the main window starts, stops, pauses or resumes the recording and opens
// the choice of storage.
#include "shortcutpages.h"

#include "svgiconlabel.h"
#include "uitextmanager.h"

#include <QLabel>
#include <QMutexLocker>
#include <QPushButton>

namespace record_page {

// The three groups side by side, centred: x0 = (640 - 428) / 2, a button
// every 176 pixels, each caption 16 pixels left of its button.
constexpr int kGroupsWidth = 428;
constexpr int kGroupStep = 176;

struct Group {
    QPushButton *button;
    SvgIconLabel *icon;
    QLabel *label;
};

Group makeGroup(QWidget *page, int n, const char *iconPath, const char *state) {
    const int x = (pageframe::kStackPageSize.width() - kGroupsWidth) / 2 + kGroupStep * n;
    Group g;
    g.button = new QPushButton(page);
    g.button->setProperty("class", QStringLiteral("v2-record-btn"));
    g.button->setProperty("state", QString::fromLatin1(state));
    g.button->setGeometry(x, 14, 76, 76);
    g.icon = pageframe::makeIcon(g.button, QString::fromLatin1(iconPath), QRect(22, 22, 32, 32),
                                 QStringLiteral("v2-sys-card-icon"));
    g.label = pageframe::makeLabel(page, QStringLiteral("v2-sys-card-label"), QString(), QRect(x - 16, 96, 108, 22));
    g.label->setAlignment(Qt::AlignCenter);
    return g;
}

// The pause and record groups by record state (1 recording, 2 paused,
// anything else idle).
struct RecordLook {
    const char *pauseButtonState;
    const char *pauseIcon;
    const char *pauseIconState;
    const char *pauseTextState;
    const char *pauseKey;
    const char *recordIcon;
    const char *recordKey;
};
constexpr RecordLook kRecording = {"normal", ":/shortcut/pause.svg", "active", "normal",
                                   "encoder_shortcut.pause", ":/shortcut/stop.svg", "encoder_shortcut.stop"};
constexpr RecordLook kPaused = {"normal", ":/shortcut/resume.svg", "active", "normal",
                                "encoder_shortcut.resume", ":/shortcut/stop.svg", "encoder_shortcut.stop"};
constexpr RecordLook kIdle = {"disabled", ":/shortcut/pause.svg", "disabled", "disabled",
                              "encoder_shortcut.pause", ":/shortcut/record.svg", "encoder_shortcut.record"};

const RecordLook &recordLook(int recordState) {
    return recordState == 1 ? kRecording : recordState == 2 ? kPaused : kIdle;
}

} // namespace record_page

EncoderShortcutPage1Widget::EncoderShortcutPage1Widget(UITextManager *textManager, QWidget *parent)
    : QWidget(parent), textManager(textManager) {
    pageframe::setupPage(this, pageframe::kStackPageSize, "widget1");
    const record_page::Group pause = record_page::makeGroup(this, 0, ":/shortcut/pause.svg", "disabled");
    const record_page::Group record = record_page::makeGroup(this, 1, ":/shortcut/record.svg", "normal");
    const record_page::Group disk = record_page::makeGroup(this, 2, ":/shortcut/disk.svg", "normal");
    pauseButton = pause.button, pauseIcon = pause.icon, pauseLabel = pause.label;
    recordButton = record.button, recordIcon = record.icon, recordLabel = record.label;
    diskButton = disk.button, diskIcon = disk.icon, diskLabel = disk.label;
    connect(pauseButton, &QPushButton::clicked, this, &EncoderShortcutPage1Widget::onPauseBtnClicked);
    connect(recordButton, &QPushButton::clicked, this, &EncoderShortcutPage1Widget::onRecordBtnClicked);
    connect(diskButton, &QPushButton::clicked, this, &EncoderShortcutPage1Widget::onDiskSelectBtnClicked);
}

void EncoderShortcutPage1Widget::updateFromVm(const EncoderShortcutPageVM &vm) {
    if (retranslatePending) {
        onLanguageChanged();
        retranslatePending = false;
    }
    {
        QMutexLocker lock(&vmMutex);
        recordState = vm.recordStatus;
        storageType = vm.storageId;
        storageLevel = vm.storageLevel;
    }
    refreshControls();
}

void EncoderShortcutPage1Widget::onLanguageChanged() {
    if (!textManager)
        return;
    diskLabel->setText(textManager->text(QStringLiteral("encoder_shortcut.disk")));
    refreshControls();
}

void EncoderShortcutPage1Widget::refreshControls() {
    if (!textManager)
        return;
    const bool active = recordState == 1 || recordState == 2;
    const record_page::RecordLook &look = record_page::recordLook(recordState);

    pauseButton->setEnabled(active);
    pauseButton->setProperty("state", QString::fromLatin1(look.pauseButtonState));
    pageframe::setIconPath(pauseIcon, QString::fromLatin1(look.pauseIcon));
    pauseIcon->setProperty("icon-state", QString::fromLatin1(look.pauseIconState));
    pauseLabel->setProperty("text-state", QString::fromLatin1(look.pauseTextState));
    pauseLabel->setText(textManager->text(QString::fromLatin1(look.pauseKey)));
    refreshStyle(pauseButton, pauseIcon, pauseLabel);

    recordButton->setEnabled(true);
    recordButton->setProperty("state", QStringLiteral("normal"));
    pageframe::setIconPath(recordIcon, QString::fromLatin1(look.recordIcon));
    recordIcon->setProperty("icon-state", QStringLiteral("recording"));
    recordLabel->setProperty("text-state", QStringLiteral("normal"));
    recordLabel->setText(textManager->text(QString::fromLatin1(look.recordKey)));
    refreshStyle(recordButton, recordIcon, recordLabel);

    const QString diskState = active ? QStringLiteral("disabled") : QStringLiteral("normal");
    diskButton->setEnabled(!active);
    diskButton->setProperty("class", QStringLiteral("v2-record-btn"));
    diskButton->setProperty("state", diskState);
    diskLabel->setProperty("text-state", diskState);
    const QString path = storageIconPath(storageType, storageLevel);
    pageframe::setIconPath(diskIcon, path.isEmpty() ? QStringLiteral(":/statusbar/sdcard_unmount.svg") : path);
    const bool knownStorage = storageType == 0 || storageType == 1 || storageType == 3;
    diskIcon->setProperty("icon-state", active                                ? QStringLiteral("disabled")
                                        : knownStorage && storageLevel != 0 ? QStringLiteral("active")
                                                                            : QStringLiteral("normal"));
    refreshStyle(diskButton, diskIcon, diskLabel);
}

QString EncoderShortcutPage1Widget::storageIconPath(int storageType, int storageLevel) {
    // Per storage type the icons of levels 1 to 4 and of any other level.
    static const struct {
        int type;
        const char *icons[5];
    } kFamilies[] = {
        {0,
         {":/statusbar/sdcard_0.svg", ":/statusbar/sdcard_30.svg", ":/statusbar/sdcard_60.svg",
          ":/statusbar/sdcard_full.svg", ":/statusbar/sdcard_unmount.svg"}},
        {1,
         {":/statusbar/udisk_0.svg", ":/statusbar/udisk_30.svg", ":/statusbar/udisk_60.svg",
          ":/statusbar/udisk_full.svg", ":/statusbar/udisk_unmount.svg"}},
        {3,
         {":/statusbar/nas_0.svg", ":/statusbar/nas_30.svg", ":/statusbar/nas_60.svg", ":/statusbar/nas_full.svg",
          ":/statusbar/nas_unmount.svg"}},
    };
    for (const auto &family : kFamilies)
        if (family.type == storageType)
            return QString::fromLatin1(family.icons[storageLevel >= 1 && storageLevel <= 4 ? storageLevel - 1 : 4]);
    return QString();
}

void EncoderShortcutPage1Widget::onRecordBtnClicked() { emit recordClicked(); }
void EncoderShortcutPage1Widget::onPauseBtnClicked() { emit pauseClicked(); }
void EncoderShortcutPage1Widget::onDiskSelectBtnClicked() { emit diskSelectClicked(); }

int EncoderShortcutPage1Widget::onSwipeLeft(int) { return 3; }
int EncoderShortcutPage1Widget::onSwipeRight(int) { return 27; }
int EncoderShortcutPage1Widget::onEdgeSwipeToCenter(int) { return 3; }
int EncoderShortcutPage1Widget::onSwipeUp(int) { return 6; }
int EncoderShortcutPage1Widget::onSwipeDown(int) { return -1; }
