/*
 * Builds the two main menu pages out of identical tiles and turns taps into menu keys and swipes
 * into page numbers. makeTile creates a tile with an empty caption, and the constructors store its
 * widgets in members and connect the button. Captions appear when updateFromVm finds a
 * retranslation pending and calls onLanguageChanged. The first page also keeps the work mode,
 * which decides both the look of its third tile and the key that tile emits, so the two stay in
 * step. The second page looks the same in every mode.
 */
#include "mainmenupages.h"

#include "svgiconlabel.h"
#include "uitextmanager.h"

#include <QLabel>
#include <QPushButton>

namespace {

// One tile: a button with its icon and caption, the n-th from the left,
// centred in the page with the others.
struct Tile {
    // Carries the pointers from makeTile to the constructor and owns nothing; the button belongs
    // to the page it was created on.
    QPushButton *button;
    SvgIconLabel *icon;
    QLabel *label;
};

// n runs from 0 to 2. Tiles are 140 wide and start 200 apart, so three of them span 2 * 200 + 140
// = 540, the width being centred; a fourth tile or another spacing needs that number changed too.
// Vertically a band of 122 is centred, and the button fills its upper 110.
Tile makeTile(QWidget *page, int n, const char *iconPath) {
    const QSize size = pageframe::kStackPageSize;
    const int x0 = (size.width() - 540) / 2;
    const int y = (size.height() - 122) / 2;
    Tile t;
    t.button = new QPushButton(page);
    t.button->setProperty("class", QStringLiteral("v2-menu-btn"));
    t.button->setGeometry(x0 + 200 * n, y, 140, 110);
    // Icon and caption are placed in the button's coordinates: (140 - 48) / 2 = 46 centres the
    // icon.
    t.icon = pageframe::makeIcon(t.button, QString::fromLatin1(iconPath), QRect(46, 15, 48, 48),
                                 QStringLiteral("v2-menu-icon"));
    // The caption starts empty because the text depends on the language; onLanguageChanged fills
    // it in.
    t.label = pageframe::makeLabel(t.button, QStringLiteral("v2-menu-label"), QString(), QRect(0, 71, 140, 24));
    t.label->setAlignment(Qt::AlignCenter);
    return t;
}

} // namespace

// ---- page 6 ----------------------------------------------------------------

MainMenuPage1Widget::MainMenuPage1Widget(UITextManager *textManager, QWidget *parent)
    : QWidget(parent), textManager(textManager) {
    pageframe::setupPage(this, pageframe::kStackPageSize, "widget1");
    const Tile video = makeTile(this, 0, ":/mainmenu/video.svg");
    const Tile audio = makeTile(this, 1, ":/mainmenu/audio.svg");
    const Tile streaming = makeTile(this, 2, ":/mainmenu/stream.svg");
    videoButton = video.button, videoIcon = video.icon, videoLabel = video.label;
    audioButton = audio.button, audioIcon = audio.icon, audioLabel = audio.label;
    streamingButton = streaming.button, streamingIcon = streaming.icon, streamingLabel = streaming.label;
    connect(videoButton, &QPushButton::clicked, this, &MainMenuPage1Widget::onVideoClicked);
    connect(audioButton, &QPushButton::clicked, this, &MainMenuPage1Widget::onAudioClicked);
    connect(streamingButton, &QPushButton::clicked, this, &MainMenuPage1Widget::onStreamingClicked);
}

// The mode is stored first because onLanguageChanged also ends in applyWorkMode and must already
// see the new one. The call at the end covers updates with no language change pending.
void MainMenuPage1Widget::updateFromVm(int mode) {
    workMode = mode;
    if (retranslatePending) {
        onLanguageChanged();
        retranslatePending = false;
    }
    applyWorkMode();
}

// Sets the two fixed captions and leaves the third to applyWorkMode, since that text depends on
// the mode as well as the language. Called directly as a slot, it leaves retranslatePending as it
// was.
void MainMenuPage1Widget::onLanguageChanged() {
    if (!textManager)
        return;
    videoLabel->setText(textManager->text(QStringLiteral("mainmenu.video")));
    audioLabel->setText(textManager->text(QStringLiteral("mainmenu.audio")));
    applyWorkMode();
}

// Mode 0 shows streaming and any other value decoding. Without a text manager the icon is left
// alone too, not just the caption.
void MainMenuPage1Widget::applyWorkMode() {
    if (!textManager)
        return;
    const bool decoding = workMode != 0;
    pageframe::setIconPath(streamingIcon, decoding ? QStringLiteral(":/mainmenu/decode.svg")
                                                   : QStringLiteral(":/mainmenu/stream.svg"));
    streamingLabel->setText(
        textManager->text(decoding ? QStringLiteral("mainmenu.decoding") : QStringLiteral("mainmenu.streaming")));
    // Qt does not re-evaluate style-sheet rules when a dynamic property changes, so the property
    // is set before the style is refreshed.
    streamingIcon->setProperty("icon-state", QStringLiteral("normal"));
    refreshStyle(nullptr, streamingIcon, nullptr);
}

void MainMenuPage1Widget::onVideoClicked() { emit menuItemClicked(QStringLiteral("VIDEO")); }
void MainMenuPage1Widget::onAudioClicked() { emit menuItemClicked(QStringLiteral("AUDIO")); }
// Uses the same test as applyWorkMode, so the key matches the tile on show: mode 0 emits
// STREAMING, mode 2 DECODING. The key does not depend on the language.
void MainMenuPage1Widget::onStreamingClicked() {
    emit menuItemClicked(workMode != 0 ? QStringLiteral("DECODING") : QStringLiteral("STREAMING"));
}

// Page 7 is the second menu page, whose swipe to the right returns here with 6.
int MainMenuPage1Widget::onSwipeLeft(int) { return 7; }
int MainMenuPage1Widget::onEdgeSwipeToCenter(int) { return 3; }
int MainMenuPage1Widget::onSwipeDown(int) { return 3; }

// ---- page 7 ----------------------------------------------------------------

MainMenuPage2Widget::MainMenuPage2Widget(UITextManager *textManager, QWidget *parent)
    : QWidget(parent), textManager(textManager) {
    pageframe::setupPage(this, pageframe::kStackPageSize, "widget1");
    const Tile camera = makeTile(this, 0, ":/mainmenu/ptz.svg");
    const Tile network = makeTile(this, 1, ":/mainmenu/network.svg");
    const Tile system = makeTile(this, 2, ":/mainmenu/system.svg");
    cameraButton = camera.button, cameraIcon = camera.icon, cameraLabel = camera.label;
    networkButton = network.button, networkIcon = network.icon, networkLabel = network.label;
    systemButton = system.button, systemIcon = system.icon, systemLabel = system.label;
    connect(cameraButton, &QPushButton::clicked, this, &MainMenuPage2Widget::onCameraClicked);
    connect(networkButton, &QPushButton::clicked, this, &MainMenuPage2Widget::onNetworkClicked);
    connect(systemButton, &QPushButton::clicked, this, &MainMenuPage2Widget::onSystemClicked);
}

// The mode is ignored because none of these tiles depends on it; an update just works off a
// pending language change.
void MainMenuPage2Widget::updateFromVm(int) {
    if (retranslatePending) {
        onLanguageChanged();
        retranslatePending = false;
    }
}

void MainMenuPage2Widget::onLanguageChanged() {
    if (!textManager)
        return;
    // This tile takes its caption and icon from the ptz resources, but the key it emits is CAMERA.
    cameraLabel->setText(textManager->text(QStringLiteral("mainmenu.ptz")));
    networkLabel->setText(textManager->text(QStringLiteral("mainmenu.network")));
    systemLabel->setText(textManager->text(QStringLiteral("mainmenu.system")));
}

void MainMenuPage2Widget::onCameraClicked() { emit menuItemClicked(QStringLiteral("CAMERA")); }
void MainMenuPage2Widget::onNetworkClicked() { emit menuItemClicked(QStringLiteral("NETWORK")); }
void MainMenuPage2Widget::onSystemClicked() { emit menuItemClicked(QStringLiteral("SYSTEM")); }

int MainMenuPage2Widget::onSwipeRight(int) { return 6; }
// Differs from the first menu page, where the same gesture leads to page 3.
int MainMenuPage2Widget::onEdgeSwipeToCenter(int) { return 0; }
int MainMenuPage2Widget::onSwipeDown(int) { return 3; }
