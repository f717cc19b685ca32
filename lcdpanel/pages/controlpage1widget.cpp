// Control page 1: focus mode, one-push focus and the live preview on the
// left; the zoom and focus drive on the right (Zoom/Focus selector, zoom
// scale, step buttons, spring slider), which posts its PTZ requests itself.
#include "controlpages.h"

#include "controlpages_common.h"
#include "ptzdrive.h"

#include "hostroot.h"
#include "myqslider.h"
#include "shmframereader.h"
#include "uitextmanager.h"
#include "zoomlogscale.h"

#include <QDebug>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace {

// Three bytes a pixel, as ImgRefreshdata reads the buffer back as RGB888 with rows of kWidth * 3.
// readFrame writes straight into memory of this size, so size, format and row length have to
// change together.
constexpr int kPreviewBytes = ShmFrameReader::kWidth * ShmFrameReader::kHeight * 3;

// Operations of vidcore's PTZ control.
constexpr int kZoomTeleStep = 13;
// The operations without "Step" start a move that runs until the matching stop: the long press and
// the sliders use them. The "Step" ones serve single taps, and no stop is sent after them.
constexpr int kZoomTele = 14;
constexpr int kZoomWideStep = 15;
constexpr int kZoomWide = 16;
constexpr int kZoomStop = 18;
constexpr int kFocusNearStep = 19;
constexpr int kFocusNear = 20;
constexpr int kFocusFarStep = 21;
constexpr int kFocusFar = 22;
constexpr int kFocusStop = 24;

// Colours of the zoom scale: white for the marks up to the optical maximum, blue and orange for
// the marks and zones beyond it.
const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kBlue(0x4F, 0x8C, 0xFF);
const QColor kOrange(0xEF, 0x7B, 0x10);

// Rounds to a whole number, so the label can differ from where the mark sits: 12.4 is drawn at
// 12.4 but reads "12x".
QString factorLabel(double v) { return QString::number(v, 'f', 0) + QLatin1Char('x'); }

// The slider's band of ten (-5 to 5) and the speed it asks for.
int band(int v) { return v / 10; }
// Integer division drops towards zero, so 37 and -37 both give 2 * 3 = 6, the slider's end 50
// gives 10, and -9 to 9 give 0. The sign is lost here; the direction is sent separately.
int speedOf(int v) { return 2 * std::abs(band(v)); }

} // namespace

// Builds the page with Zoom selected: its button wears the "pitch" class and the focus slider
// starts hidden. Several buttons have no text yet; the first updateFromVm and onLanguageChanged
// fill them in.
ControlPage1Widget::ControlPage1Widget(UITextManager *textManager, QWidget *parent)
    : QWidget(parent), textManager(textManager) {
    fonts = pageframe::makeFontTable(control_pages::kFontBase);
    pageframe::setupPage(this, pageframe::kStackPageSize, "widget1");

    previewBuffer = QByteArray(kPreviewBytes, '\0');
    previewTimer = new QTimer(this);
    // Ten polls a second from construction on; a tick costs next to nothing until the preview is
    // shown and the shared memory is open.
    previewTimer->setInterval(100);
    connect(previewTimer, &QTimer::timeout, this, &ControlPage1Widget::ImgRefreshdata);
    previewTimer->start();

    tallyFrame = new QFrame(this);
    tallyFrame->setProperty("class", "frame6");
    driveFrame = new QFrame(tallyFrame);
    driveFrame->setProperty("class", "frame2");

    focusSelectButton = new QPushButton(QStringLiteral("Focus"), driveFrame);
    focusSelectButton->setProperty("class", "ctr-btn_exist_ZF");
    connect(focusSelectButton, &QPushButton::clicked, this, &ControlPage1Widget::onFChangeClicked);
    zoomSelectButton = new QPushButton(QStringLiteral("Zoom"), driveFrame);
    zoomSelectButton->setProperty("class", "ctr-btn_exist_ZF_pitch");
    connect(zoomSelectButton, &QPushButton::clicked, this, &ControlPage1Widget::onZChangeClicked);
    leftButton = new QPushButton(QStringLiteral("W"), driveFrame);
    // onButtonLongPress_ZF recognises the two drive buttons by the names "Left" and "Right"; with
    // other names a long press would do nothing.
    leftButton->setObjectName("Left");
    leftButton->setProperty("class", "ctr-btn_exist_LR");
    connect(leftButton, &QPushButton::clicked, this, &ControlPage1Widget::onLeftClicked);
    connect(leftButton, &QPushButton::released, this, &ControlPage1Widget::onLeftreleased);
    rightButton = new QPushButton(QStringLiteral("T"), driveFrame);
    rightButton->setObjectName("Right");
    rightButton->setProperty("class", "ctr-btn_exist_LR");
    connect(rightButton, &QPushButton::clicked, this, &ControlPage1Widget::onRightClicked);
    connect(rightButton, &QPushButton::released, this, &ControlPage1Widget::onRightreleased);

    leftPanel = new QFrame(this);
    leftPanel->setProperty("class", "frame2");
    focusModeButton = new QPushButton(leftPanel);
    focusModeButton->setObjectName("Focus_mode");
    focusModeButton->setProperty("class", "ctr-btn_exist");
    connect(focusModeButton, &QPushButton::clicked, this, &ControlPage1Widget::onFocus_modeClicked);
    onePushButton = new QPushButton(leftPanel);
    onePushButton->setProperty("class", "ctr-btn_exist_none");
    connect(onePushButton, &QPushButton::clicked, this, &ControlPage1Widget::onOneFocusClicked);
    previewButton = new QPushButton(leftPanel);
    previewButton->setProperty("class", "ctr-btn_exist");
    connect(previewButton, &QPushButton::clicked, this, &ControlPage1Widget::onPreviewClicked);

    previewCloseButton = new QPushButton(this);
    previewCloseButton->setProperty("class", "v2-scene-btn");
    previewCloseButton->hide();
    connect(previewCloseButton, &QPushButton::clicked, this, &ControlPage1Widget::onPreviewCloseClicked);
    previewLabel = new QLabel(this);
    previewLabel->setProperty("class", "playback");
    previewLabel->hide();
    // The button shares the label's rectangle and was created before it, so it would lie
    // underneath and get no clicks without this.
    previewCloseButton->raise();

    zoomScale = new ZoomLogScale(this);
    // Stand-by range and marks; the first updateFromVm on the zoom side replaces them with those
    // of the record.
    zoomScale->setRange(1, 12);
    zoomScale->setMarks({{1, "1x", kWhite, 10}, {3, "3x", kWhite, 10}, {6, "6x", kWhite, 10}, {12, "12x", kWhite, 10}});
    zoomScale->setDrawDirection(1);

    focusSlider = new MyQSlider(Qt::Horizontal, this);
    focusSlider->setObjectName("focus");
    focusSlider->setProperty("class", "v2-slider-control");
    // With band() dividing by ten, this range yields the bands -5 to 5. A wider one would also
    // raise the highest speed that speedOf can return.
    focusSlider->setRange(-50, 50);
    focusSlider->setValue(0);
    focusSlider->hide();
    connect(focusSlider, &QSlider::valueChanged, this, &ControlPage1Widget::onSliderValueChanged);
    zoomSlider = new MyQSlider(Qt::Horizontal, this);
    zoomSlider->setObjectName("zoom");
    zoomSlider->setProperty("class", "v2-slider-control");
    zoomSlider->setRange(-50, 50);
    zoomSlider->setValue(0);
    connect(zoomSlider, &QSlider::valueChanged, this, &ControlPage1Widget::onSliderValueChanged);

    centerDivider = new QLabel(this);
    centerDivider->setProperty("class", "v2-p1-center-divider");

    // Laid out from the page's own rectangle: two button rows in the
    // height less the frame's margins.
    const int w = width();
    const int h = height();
    // For a height of 142 this is 110 / 2 - 1 = 54. The one-push button then runs from 71 to 125,
    // and the preview button beside it, 6 + 119, ends at 125 as well.
    const int buttonHeight = (h - 1 - 31) / 2 - 1; // 54
    tallyFrame->setGeometry(0, 0, w, h);
    leftPanel->setGeometry(0, 0, 210, h);
    driveFrame->setGeometry(220, 6, w - 200, h - 12);
    focusModeButton->setGeometry(6, 6, 128, buttonHeight);
    onePushButton->setGeometry(6, 17 + buttonHeight, 128, buttonHeight);
    previewButton->setGeometry(146, 6, 54, 2 * buttonHeight + 11);
    // Same rectangle as the picture below, so a tap anywhere on the preview closes it.
    previewCloseButton->setGeometry(12, 12, ShmFrameReader::kWidth, ShmFrameReader::kHeight);
    previewLabel->setGeometry(12, 12, ShmFrameReader::kWidth, ShmFrameReader::kHeight);
    centerDivider->setGeometry(210, 5, 1, h - 25);
    focusSelectButton->setGeometry(0, 0, 90, 39);
    zoomSelectButton->setGeometry(320, 0, 90, 39);
    zoomScale->setGeometry(315, 2, 240, 76);
    leftButton->setGeometry(0, 56, 60, 64);
    rightButton->setGeometry(350, 56, 60, 64);
    // The sliders belong to the page, the step buttons to driveFrame, which starts at x = 220. The
    // left button thus ends at 220 + 60 = 280 and the right one begins at 220 + 350 = 570, and the
    // slider fills exactly that gap. Both sliders share the place because only one is shown at a
    // time.
    focusSlider->setGeometry(280, 54, 290, 76);
    zoomSlider->setGeometry(280, 54, 290, 76);
    for (QPushButton *b : {focusModeButton, onePushButton, previewButton, focusSelectButton, zoomSelectButton,
                           leftButton, rightButton})
        b->setFont(fonts[8]);

    // The picture shown before the first frame, when the device has one.
    const QString placeholder = QString::fromStdString(fs_path("/mnt/appslog/test.jpg"));
    // A missing or undecodable picture leaves the label empty until ImgRefreshdata brings a frame.
    QImageReader reader(placeholder);
    QImage picture;
    if (QFile::exists(placeholder) && reader.read(&picture))
        previewLabel->setPixmap(QPixmap::fromImage(picture));
    else
        qDebug() << "The file does not exist";

    // Has to come after all widgets are created: findChildren searches the whole tree below the
    // page, but only what exists at this moment. The zoom scale is left out and gets its events
    // unfiltered.
    installEventFilter(this);
    previewTimer->installEventFilter(this);
    for (QWidget *child : findChildren<QWidget *>())
        if (child != zoomScale)
            child->installEventFilter(this);
}

ControlPage1Widget::~ControlPage1Widget() {
    // Closes the reader only if shared_memory_init opened it.
    if (shmReady) {
        ShmFrameReader::close();
        shmReady = false;
    }
}

int ControlPage1Widget::onSwipeLeft(int) { return 4; }
int ControlPage1Widget::onSwipeRight(int) { return 25; }
int ControlPage1Widget::onEdgeSwipeToCenter(int) { return 3; }
int ControlPage1Widget::onSwipeUp(int) { return 6; }
int ControlPage1Widget::onSwipeDown(int) { return 34; }

// Only the focus mode button has a long press here; the result is -1 whether or not it matched.
int ControlPage1Widget::onButtonLongPress(int, const QString &objectName) {
    if (objectName == focusModeButton->objectName())
        emit Focus_modeClicked_long_press();
    return -1;
}

// Starts a continuous move for the held drive button. teleSide turns the side into a direction,
// and for focus the tele direction means far.
int ControlPage1Widget::onButtonLongPress_ZF(int, const QString &objectName) {
    bool leftSide;
    if (objectName == QLatin1String("Left"))
        leftSide = true;
    else if (objectName == QLatin1String("Right"))
        leftSide = false;
    else
        return -1;
    const bool tele = teleSide(leftSide);
    if (focusSelected)
        ptz_drive::control(tele ? kFocusFar : kFocusNear);
    else
        ptz_drive::control(tele ? kZoomTele : kZoomWide);
    // Tells stepButtonTapped that the click at the release has to stop this move. Without it the
    // release would send a step and no stop.
    longPressActive = true;
    return -1;
}

// Changes no text itself. The flag makes the next updateFromVm skip its shortcut, so the texts are
// renewed even when the record is the same.
void ControlPage1Widget::setRetranslatePending(bool pending) { retranslatePending = pending; }

void ControlPage1Widget::updateFromVm(const ControlPage1VM &vm) {
    // The 100 ms refresh hands over the same record while nothing changes:
    // its texts, looks and marks are on the page already, and the scale is
    // only told its value again.
    if (!retranslatePending && vmApplied && focusSelected == appliedFocusSelected && vm == appliedVm) {
        // The zoom comes in hundredths: 250 puts the scale at 2.5.
        if (!focusSelected)
            zoomScale->setValue(static_cast<float>(vm.currentZoom) / 100.0f);
        return;
    }
    // The record and the selected side are remembered together, since a switch between Zoom and
    // Focus changes the page without changing the record.
    vmApplied = true;
    appliedVm = vm;
    appliedFocusSelected = focusSelected;
    if (retranslatePending) {
        onLanguageChanged();
        retranslatePending = false;
    }
    // Any other mode leaves the flip as it was.
    if (vm.lcdRevolveMode == 1)
        gforce_imgflip_change(0);
    else if (vm.lcdRevolveMode == 2)
        gforce_imgflip_change(2);

    // The lock wins over the focus mode: while it is on, the button reads "AF Lock" whatever
    // focusMode says.
    const bool locked = vm.afLockStatus == 1;
    focusModeButton->setText(locked ? textManager->text("Focus.AF Lock")
                                    : textManager->textAt("Focus.focusmode_list", vm.focusMode));
    onePushButton->setText(textManager->text("Focus.One Push"));
    // One-push looks available only in focus mode 2 without the lock. Only the style class
    // changes; the button is not disabled here.
    pageframe::setClass(onePushButton, vm.focusMode == 2 && !locked ? "ctr-btn_exist" : "ctr-btn_exist_none");

    setDriveLabels();
    // On the focus side the scale is not rebuilt. Nothing is lost: going back to Zoom changes
    // focusSelected, so the next update gets past the shortcut and rebuilds it if its inputs have
    // changed.
    if (focusSelected) {
        zoomScale->hide();
    } else {
        zoomScale->setValue(static_cast<float>(vm.currentZoom) / 100.0f);
        zoomScale->show();
        rebuildZoomScale(vm);
    }

    control_pages::applyTally(tallyFrame, vm.tallyColorId);
}

// Holds just the preview button's text, as updateFromVm fetches the others itself.
void ControlPage1Widget::onLanguageChanged() { previewButton->setText(textManager->text("Live.Live")); }

// Until this has run, ImgRefreshdata returns at once and the preview keeps its placeholder. The
// destructor does the closing.
void ControlPage1Widget::shared_memory_init() {
    ShmFrameReader::open();
    shmReady = true;
}

void ControlPage1Widget::ImgRefreshdata() {
    if (!previewShown || !shmReady)
        return;
    // Makes the bytes this widget's own before readFrame writes into them.
    previewBuffer.detach();
    // Zero means there is no frame to show; the label keeps the last picture.
    if (ShmFrameReader::readFrame(reinterpret_cast<uint8_t *>(previewBuffer.data())) == 0)
        return;
    // The image borrows the buffer instead of copying it, so it must not outlive this call: the
    // next tick overwrites the bytes. The row length is given because QImage would otherwise
    // expect rows padded to four bytes.
    const QImage frame(reinterpret_cast<const uchar *>(previewBuffer.constData()), ShmFrameReader::kWidth,
                       ShmFrameReader::kHeight, ShmFrameReader::kWidth * 3, QImage::Format_RGB888);
    previewLabel->setPixmap(QPixmap::fromImage(frame));
}

// Only 2 counts as flipped. The button letters and the scale's direction are changed together here
// so that they keep agreeing.
void ControlPage1Widget::gforce_imgflip_change(int gforce_imgflip) {
    imageFlip = gforce_imgflip;
    setDriveLabels();
    // The same direction would only throw the drawn axis away.
    const auto direction = imageFlip == 2 ? ZoomLogScale::DrawDir_LeftStart : ZoomLogScale::DrawDir_RightStart;
    if (zoomScale->drawDirection() != direction)
        zoomScale->setDrawDirection(direction);
    zoomScale->update();
}

void ControlPage1Widget::onFocus_modeClicked() { emit Focus_modeClicked(); }
void ControlPage1Widget::onOneFocusClicked() { emit OneFocusClicked(); }
void ControlPage1Widget::onPreviewClicked() { togglePreview(); }
void ControlPage1Widget::onPreviewCloseClicked() { togglePreview(); }

// Serves both the preview button and the close button. The left panel makes room because the
// picture covers its place. previewShown also decides whether ImgRefreshdata fetches frames; the
// last picture stays in the label and is seen first at the next opening.
void ControlPage1Widget::togglePreview() {
    if (previewShown) {
        previewLabel->hide();
        previewCloseButton->hide();
        leftPanel->show();
        previewShown = false;
    } else {
        previewLabel->show();
        previewCloseButton->show();
        leftPanel->hide();
        previewShown = true;
    }
}

void ControlPage1Widget::onZChangeClicked() {
    // Set before setDriveLabels, which picks the letters by it. The slider, step and long-press
    // handlers also go by this flag.
    focusSelected = false;
    zoomSlider->show();
    focusSlider->hide();
    setDriveLabels();
    pageframe::setClass(zoomSelectButton, "ctr-btn_exist_ZF_pitch");
    pageframe::setClass(focusSelectButton, "ctr-btn_exist_ZF");
    zoomScale->show();
}

// Counterpart of onZChangeClicked; the zoom scale goes away because it has no meaning for focus.
void ControlPage1Widget::onFChangeClicked() {
    focusSelected = true;
    focusSlider->show();
    zoomSlider->hide();
    setDriveLabels();
    zoomScale->hide();
    pageframe::setClass(focusSelectButton, "ctr-btn_exist_ZF_pitch");
    pageframe::setClass(zoomSelectButton, "ctr-btn_exist_ZF");
}

// The letters have to match the direction each side drives. Unflipped, the left button reads T or
// F and the right one W or N; flipped, they change places.
void ControlPage1Widget::setDriveLabels() {
    const bool flipped = imageFlip == 2;
    if (focusSelected) {
        leftButton->setText(flipped ? "N" : "F");
        rightButton->setText(flipped ? "F" : "N");
    } else {
        leftButton->setText(flipped ? "W" : "T");
        rightButton->setText(flipped ? "T" : "W");
    }
}

void ControlPage1Widget::onLeftClicked() { stepButtonTapped(true); }
void ControlPage1Widget::onRightClicked() { stepButtonTapped(false); }

// The release of a long press clicks the button too: that click stops the
// move the press started, instead of stepping.
void ControlPage1Widget::stepButtonTapped(bool leftSide) {
    if (longPressActive) {
        ptz_drive::control(focusSelected ? kFocusStop : kZoomStop);
        // Cleared with the stop, so the next tap steps again.
        longPressActive = false;
        return;
    }
    const bool tele = teleSide(leftSide);
    if (focusSelected)
        ptz_drive::control(tele ? kFocusFarStep : kFocusNearStep);
    else
        ptz_drive::control(tele ? kZoomTeleStep : kZoomWideStep);
}

// Empty on purpose of the click handling: the stop after a long press goes out with the click, in
// stepButtonTapped.
void ControlPage1Widget::onLeftreleased() {}
void ControlPage1Widget::onRightreleased() {}

// Serves both sliders; focusSelected tells which one moved, as the other is hidden. From rest, 12
// sends a move and speed 2, 18 sends nothing, 23 sends speed 4, -15 sends the opposite move and
// speed 2, and 0 sends the stop.
void ControlPage1Widget::onSliderValueChanged(int value) {
    // References, so the assignments below land in the members of the selected drive and each
    // drive keeps its own state.
    bool &dragActive = focusSelected ? focusDragActive : zoomDragActive;
    int &last = focusSelected ? lastFocusValue : lastZoomValue;
    const int stop = focusSelected ? kFocusStop : kZoomStop;
    auto move = [this](int v) {
        // Left of the centre counts as the left button, so slider and buttons agree in direction.
        const bool tele = teleSide(v < 0);
        if (focusSelected)
            ptz_drive::control(tele ? kFocusFar : kFocusNear);
        else
            ptz_drive::control(tele ? kZoomTele : kZoomWide);
    };
    auto speed = [this](int v) {
        if (focusSelected)
            ptz_drive::focusSpeed(speedOf(v));
        else
            ptz_drive::zoomSpeed(speedOf(v));
    };

    // The centre is the one place where the slider sends a stop, so a drag has to end at 0 for the
    // drive to halt.
    if (value == 0) {
        ptz_drive::control(stop);
        dragActive = false;
        last = 0;
    } else if (!dragActive) {
        dragActive = true;
        move(value);
        speed(value);
        last = value;
    } else if (value > 0 ? last >= 0 : last <= 0) {
        // Still on the same side: a request goes out only when the band changes, for instance from
        // 19 to 21, not for every pixel of the drag.
        if (band(value) != band(last))
            speed(value);
        last = value;
    } else {
        // The value jumped across the centre without reporting 0. The direction must be sent anew
        // even if the band is equal: 8 and -8 are both in band 0.
        move(value);
        speed(value);
        last = value;
    }
}

void ControlPage1Widget::rebuildZoomScale(const ControlPage1VM &vm) {
    // The marks, range and zones follow from these fields alone, and only
    // this page sets them: the same fields would hand over the same lists.
    const ScaleInputs inputs{vm.opticalMax, vm.hybridOptical, vm.hybridLoseless, vm.hybridMax,
                             vm.digitalZoomEnable};
    // scaleBuilt covers the first call, when the inputs could happen to equal a scaleBuiltFrom
    // that was never used.
    if (scaleBuilt && inputs == scaleBuiltFrom)
        return;
    scaleBuiltFrom = inputs;
    scaleBuilt = true;

    // The record holds hundredths. 1200 gives o = 12 and half = 6, so the marks are 1, 2, 3, 6 and
    // 12; 500 gives half = 2.5 and the marks 1, 2 and 5.
    const double o = vm.opticalMax / 100.0;
    const double half = o * 0.5;
    QList<ScaleMark> marks;
    // Strictly greater, so the half mark never falls on the 3x mark: at an optical maximum of 6 it
    // is dropped.
    if (half > 3)
        marks = {{1, "1x", kWhite, 10}, {2, "2x", kWhite, 10}, {3, "3x", kWhite, 10},
                 {half, factorLabel(half), kWhite, 10}, {o, factorLabel(o), kWhite, 10}};
    else
        marks = {{1, "1x", kWhite, 10}, {2, "2x", kWhite, 10}, {o, factorLabel(o), kWhite, 10}};

    double upper;
    QList<ScaleZone> zones;
    bool setZones = true;
    if (vm.digitalZoomEnable == 0) {
        // Without digital zoom the scale ends at the optical maximum and no zone list is handed
        // over.
        upper = o;
        setZones = false;
    } else if (vm.hybridOptical < vm.hybridLoseless) {
        // With an optical maximum of 1200, hybridLoseless 1800 and hybridMax 2400, the zones are
        // blue from 12 to 18 and orange from 18 to 24, and the range ends at 24. hybridOptical
        // only decides this case; the zones start at the optical maximum.
        const double l = vm.hybridLoseless / 100.0;
        const double m = vm.hybridMax / 100.0;
        marks.append({l, factorLabel(l), kBlue, 10});
        marks.append({m, factorLabel(m), kOrange, 10});
        upper = m;
        zones = {{o, l, kBlue}, {l, m, kOrange}};
    } else {
        const double m = vm.hybridMax / 100.0;
        // If both maxima are equal, the white optical mark already stands there and a second one
        // would cover it.
        if (m != o)
            marks.append({m, factorLabel(m), kOrange, 10});
        upper = m;
        zones = {{o, m, kOrange}};
    }
    // The appended marks need not be the largest. Stable, so that of two marks with the same value
    // the white one stays first.
    std::stable_sort(marks.begin(), marks.end(),
                     [](const ScaleMark &a, const ScaleMark &b) { return a.value < b.value; });
    zoomScale->setMarks(marks);
    zoomScale->setRange(1, upper);
    if (setZones)
        zoomScale->setZones(zones);
}

// Ignored key events travel on to the parent widget.
void ControlPage1Widget::keyPressEvent(QKeyEvent *event) { event->ignore(); }
void ControlPage1Widget::keyReleaseEvent(QKeyEvent *event) { event->ignore(); }

bool ControlPage1Widget::eventFilter(QObject *watched, QEvent *event) {
    // Returning true keeps the event from the watched object. The filter sits on the page, its
    // timer and its children, so a change to this test affects taps and preview ticks alike.
    if (control_pages::consumedByControlPage(event))
        return true;
    return QWidget::eventFilter(watched, event);
}
