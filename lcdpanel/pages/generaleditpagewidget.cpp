// The option page: the list of each edit type, stepping round it by arrows
// and swipes, the "actual" look of the device's current value and the
// page-position dots.
#include "settingsdialogs.h"

#include "svgiconlabel.h"
#include "uitextmanager.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

namespace editpage_detail {

constexpr int kNavDotPool = 30;

void repolish(QWidget *w) {
    w->style()->unpolish(w);
    w->style()->polish(w);
}

// One edit type's list: the title key and its options, each a key read
// with `text`, a key's entry read with `textAt`, or a literal.
struct OptionSource {
    enum Kind { Key, Entry, Literal } kind;
    const char *text;
    int entry;
};

struct EditList {
    int type;
    int hardwareVersion; // 0: any version without a row of its own
    const char *title;
    std::vector<OptionSource> options;
};

OptionSource key(const char *k) { return {OptionSource::Key, k, 0}; }
OptionSource entry(const char *k, int i) { return {OptionSource::Entry, k, i}; }
OptionSource literal(const char *t) { return {OptionSource::Literal, t, 0}; }

const std::vector<EditList> &editLists() {
    static const std::vector<EditList> lists = {
        {0, 0, "system_settings.language",
         {key("language.chinese"), key("language.english"), key("language.portuguese"), key("language.french"),
          key("language.japanese")}},
        {1, 0, "system_settings.theme", {key("theme.black"), key("theme.blue")}},
        {2, 0, "system_settings.workmode", {key("workmode.encode"), key("workmode.decode")}},
        {3, 0, "system_settings.fan", {key("fan_mode.silent"), key("fan_mode.standard"), key("fan_mode.performance")}},
        {4, 0, "system_settings.usbmode", {literal("HOST"), literal("DEVICE")}},
        // No protocol list is settled: the title alone, nothing to choose.
        {5, 0, "camera_settings.ptz_protocol", {}},
        {6, 0, "camera_settings.lcd_filp",
         {entry("camera_settings.lcd_filp_mode", 0), entry("camera_settings.lcd_filp_mode", 1),
          entry("camera_settings.lcd_filp_mode", 2)}},
        // Type 7's thirty minute options are built in loadOptions.
        {7, 0, "camera_settings.lcd_sleep", {}},
        {8, 0, "camera_settings.tally_mode", {key("tally_mode.auto"), key("tally_mode.manual"), key("tally_mode.tally")}},
        {9, 0, "camera_settings.tally_light",
         {key("tally_light.off"), key("tally_light.red"), key("tally_light.green"), key("tally_light.blue")}},
        {10, 0, "video_settings.vo_format",
         {literal("2160p30"), literal("2160p25"), literal("2160p24"), literal("1080p60"), literal("1080i60"),
          literal("1080p50"), literal("1080i50"), literal("1080p30"), literal("1080p25"), literal("1080p24"),
          literal("720p60"), literal("720p50")}},
        {11, 2, "audio_settings.audio_source", {key("audio_source.line"), key("audio_source.outmic")}},
        {11, 28, "audio_settings.audio_source",
         {key("audio_source.line"), key("audio_source.usb"), key("audio_source.outmic")}},
        {11, 0, "audio_settings.audio_source",
         {key("audio_source.line"), key("audio_source.mic"), key("audio_source.usb"), key("audio_source.outmic")}},
        {12, 0, "media_settings.ndi_quality",
         {literal("NDI\u00ae | HX1"), literal("NDI\u00ae | HX2"), literal("NDI\u00ae | HX3")}},
        {13, 2, "media_settings.disk_select", {literal("TF"), literal("NAS")}},
        {13, 0, "media_settings.disk_select", {literal("TF"), literal("USB"), literal("NAS")}},
        {14, 0, "system_settings.low power mode",
         {entry("system_settings.low power hdmi sdi", 0), entry("system_settings.low power hdmi sdi", 1),
          entry("system_settings.low power hdmi sdi", 2)}},
    };
    return lists;
}

// The row of a type for a hardware version: its own row, else the row for
// any version; null for a type without a list.
const EditList *findList(int type, int hardwareVersion) {
    const EditList *any = nullptr;
    for (const EditList &l : editLists()) {
        if (l.type != type)
            continue;
        if (l.hardwareVersion == hardwareVersion && hardwareVersion != 0)
            return &l;
        if (l.hardwareVersion == 0)
            any = &l;
    }
    return any;
}

} // namespace editpage_detail

GeneralEditPageWidget::GeneralEditPageWidget(UITextManager *textManager, QWidget *parent)
    : QWidget(parent), textManager(textManager) {
    pageframe::setupPage(this, pageframe::kStackPageSize, "v2-edit-page", true);

    header = new QWidget(this);
    pageframe::setClass(header, "v2-edit-header");
    backButton = new QPushButton(header);
    pageframe::setClass(backButton, "v2-edit-cancel-btn");
    connect(backButton, &QPushButton::clicked, this, &GeneralEditPageWidget::onCancelBtnClicked);
    backIcon = pageframe::makeIcon(backButton, QStringLiteral(":/general/left.svg"), QRect(8, 7, 22, 22),
                                   "v2-edit-cancel-icon");
    backLabel = pageframe::makeLabel(backButton, "v2-edit-cancel-label",
                                     textManager ? textManager->text("edit_page.back") : QStringLiteral("Back"),
                                     QRect(34, 0, 82, 36));
    titleLabel = pageframe::makeLabel(header, "v2-edit-title", QString(), QRect(170, 0, 300, 0));
    titleLabel->setAlignment(Qt::AlignCenter);

    body = new QWidget(this);
    pageframe::setClass(body, "v2-edit-body");
    leftArrowButton = new QPushButton(body);
    pageframe::setClass(leftArrowButton, "v2-edit-arrow-btn");
    leftArrowButton->setIcon(QIcon(QStringLiteral(":/general/left.svg")));
    leftArrowButton->setIconSize(QSize(48, 48));
    connect(leftArrowButton, &QPushButton::clicked, this, &GeneralEditPageWidget::onLeftArrowClicked);
    rightArrowButton = new QPushButton(body);
    pageframe::setClass(rightArrowButton, "v2-edit-arrow-btn");
    rightArrowButton->setIcon(QIcon(QStringLiteral(":/general/right.svg")));
    rightArrowButton->setIconSize(QSize(48, 48));
    connect(rightArrowButton, &QPushButton::clicked, this, &GeneralEditPageWidget::onRightArrowClicked);
    optionButton = new QPushButton(body);
    pageframe::setClass(optionButton, "v2-edit-confirm-btn");
    connect(optionButton, &QPushButton::clicked, this, &GeneralEditPageWidget::onConfirmBtnClicked);
    optionLabel = pageframe::makeLabel(optionButton, "v2-edit-option-label", QString(), QRect(0, 0, 448, 72));
    optionLabel->setAlignment(Qt::AlignCenter);

    navDotsBar = new QWidget(this);
    pageframe::setClass(navDotsBar, "navdots");
    navDotsBar->setAttribute(Qt::WA_TransparentForMouseEvents);
    navDotsBar->hide();
    for (int i = 0; i < editpage_detail::kNavDotPool; ++i) {
        auto *dot = new QLabel(navDotsBar);
        pageframe::setClass(dot, "navdot");
        dot->setFixedSize(8, 8);
        dot->hide();
        navDots.push_back(dot);
    }

    header->setGeometry(0, 0, 640, 0);
    backButton->setGeometry(8, -18, 120, 36);
    body->setGeometry(0, 0, 640, 142);
    leftArrowButton->setGeometry(8, 27, 80, 80);
    rightArrowButton->setGeometry(552, 27, 80, 80);
    optionButton->setGeometry(96, 31, 448, 72);
    navDotsBar->setGeometry(0, 126, 640, 12);
}

void GeneralEditPageWidget::loadOptions(int type) {
    if (!textManager)
        return;
    options.clear();
    currentIndex = 0;
    titleText.clear();
    if (const editpage_detail::EditList *list = editpage_detail::findList(type, hardwareVersion)) {
        titleText = textManager->text(list->title);
        for (const editpage_detail::OptionSource &o : list->options) {
            switch (o.kind) {
            case editpage_detail::OptionSource::Key: options << textManager->text(o.text); break;
            case editpage_detail::OptionSource::Entry: options << textManager->textAt(o.text, o.entry); break;
            case editpage_detail::OptionSource::Literal: options << QString::fromUtf8(o.text); break;
            }
        }
        if (type == 7) {
            const QString minutes = textManager->text("camera_settings.min");
            for (int m = 1; m <= 30; ++m)
                options << QString::number(m) + minutes;
        }
    }
    if (type == 10 && !currentFormatText.isEmpty()) {
        const int at = options.indexOf(currentFormatText);
        if (at >= 0)
            currentIndex = at;
    }
    titleLabel->setText(titleText);
}

void GeneralEditPageWidget::updateFromVm(const EditModePageVM &vm) {
    hardwareVersion = vm.hardwareType;
    editType = vm.type;
    returnPage = vm.returnPage;
    loadOptions(editType);
    if (vm.value >= 0 && vm.value < options.size()) {
        currentIndex = actualIndex = vm.value;
    } else {
        actualIndex = (currentIndex >= 0 && currentIndex < options.size()) ? currentIndex : -1;
        if (editType == 10 && !currentFormatText.isEmpty())
            actualIndex = options.indexOf(currentFormatText);
    }
    showCurrentOption();
}

void GeneralEditPageWidget::onLanguageChanged() {
    if (!backLabel || !textManager)
        return;
    const int keptCurrent = currentIndex;
    const int keptActual = actualIndex;
    loadOptions(editType);
    if (keptCurrent >= 0 && keptCurrent < options.size())
        currentIndex = keptCurrent;
    actualIndex = (keptActual >= 0 && keptActual < options.size()) ? keptActual : -1;
}

void GeneralEditPageWidget::showCurrentOption() {
    if (retranslatePending) {
        onLanguageChanged();
        retranslatePending = false;
    }
    if (currentIndex >= 0 && currentIndex < options.size())
        optionLabel->setText(options[currentIndex]);
    const QString state = currentIndex == actualIndex ? QStringLiteral("actual") : QStringLiteral("normal");
    for (QWidget *w : {static_cast<QWidget *>(optionButton), static_cast<QWidget *>(optionLabel)}) {
        if (w->property("option-state").toString() != state) {
            w->setProperty("option-state", state);
            editpage_detail::repolish(w);
        }
    }
    updateNavDots();
}

void GeneralEditPageWidget::updateNavDots() {
    const int n = options.size();
    if (n < 2) {
        navDotsBar->hide();
        return;
    }
    const int k = std::min(n, navDotLimit);
    int x = (640 - 6 * (k - 1) - 8 * (k + 1)) / 2;
    for (int i = 0; i < k; ++i) {
        QLabel *dot = navDots[i];
        const bool active = i == currentIndex;
        const int w = active ? 16 : 8;
        dot->setFixedSize(w, 8);
        dot->setGeometry(x, 2, w, 8);
        const QString cls = active ? QStringLiteral("navdot-active") : QStringLiteral("navdot");
        if (pageframe::classOf(dot) != cls) {
            pageframe::setClass(dot, cls);
            editpage_detail::repolish(dot);
        }
        dot->show();
        x += w + 6;
    }
    for (int i = k; i < editpage_detail::kNavDotPool; ++i)
        navDots[i]->hide();
    navDotsBar->show();
    navDotsBar->raise();
}

void GeneralEditPageWidget::step(int delta) {
    const int n = options.size();
    if (n == 0)
        return;
    currentIndex = ((currentIndex + delta) % n + n) % n;
    showCurrentOption();
}

void GeneralEditPageWidget::onLeftArrowClicked() { step(-1); }
void GeneralEditPageWidget::onRightArrowClicked() { step(1); }
void GeneralEditPageWidget::onConfirmBtnClicked() { emit confirmed(editType, currentIndex); }
void GeneralEditPageWidget::onCancelBtnClicked() { emit cancelled(returnPage); }

QString GeneralEditPageWidget::currentOptionText() const {
    return currentIndex >= 0 && currentIndex < options.size() ? options[currentIndex] : QString();
}

int GeneralEditPageWidget::selectedDiskId() const {
    if (editType != 13)
        return -1;
    static const int ids[] = {0, 1, 3};
    return currentIndex >= 0 && currentIndex < 3 ? ids[currentIndex] : -1;
}

int GeneralEditPageWidget::onSwipeLeft(int) {
    step(1);
    return -1;
}
int GeneralEditPageWidget::onSwipeRight(int) {
    step(-1);
    return -1;
}
int GeneralEditPageWidget::onEdgeSwipeToCenter(int) { return 3; }
int GeneralEditPageWidget::onSwipeUp(int) { return -1; }
int GeneralEditPageWidget::onSwipeDown(int) { return returnPage; }
