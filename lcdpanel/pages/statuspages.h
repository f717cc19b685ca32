/*
 * Declares three QWidget pages that show read-only status, one view model type per page. Data
 * comes in through updateFromVm, which takes the whole view model by const reference, while
 * touches come in through the IGestureHandler overrides, whose int result tells the caller what to
 * do next. Translation is a separate path: setRetranslatePending only marks a page, and
 * onLanguageChanged is the slot that takes a language change. The second page also keeps its last
 * view model and a timer, because its picture changes between updates.
 */
#pragma once
// The three status pages (page indices 0 to 2): device and network, video
// output and the encoder streams, audio.

#include "igesturehandler.h"
#include "pageframe.h"
#include "viewmodels.h"

#include <QWidget>

// Forward declarations are enough because the classes below hold these types only as pointers;
// code that calls into a label or bar must include the full header itself.
class QLabel;
class QProgressBar;
class QTimer;
class SvgIconLabel;
class UITextManager;

// Page 0: temperature, CPU and memory on the left, the device name, the
// connection badge, the address and the throughput or network name right.
class StatusPage1Widget : public QWidget, public IGestureHandler {
    Q_OBJECT
  public:
    StatusPage1Widget(UITextManager *textManager, QWidget *parent);

    void updateFromVm(const StatusPage1VM &vm);

    int onSwipeLeft(int workMode) override;
    int onSwipeRight(int workMode) override;
    int onEdgeSwipeToCenter(int workMode) override;
    int onSwipeUp(int workMode) override;
    int onSwipeDown(int workMode) override;
    // The work mode is ignored, so a view reset gets the same answer in every mode.
    int onResetView(int) override { return kResetViewPage; }
    void setRetranslatePending(bool pending) override { retranslatePending = pending; }

  public slots:
    void onLanguageChanged();

  public:
    UITextManager *textManager;
    // Starts true, so a newly built page counts as not yet translated.
    bool retranslatePending = true;

    // The initialisers keep these pointers null until a widget is assigned, so an unassigned one
    // can be told from a built one.
    SvgIconLabel *tempIcon = nullptr;
    QLabel *tempValue = nullptr;
    QLabel *tempFahrenheit = nullptr;
    SvgIconLabel *cpuIcon = nullptr;
    QLabel *cpuLabel = nullptr;
    QLabel *cpuPercentLabel = nullptr;
    QProgressBar *cpuBar = nullptr;
    SvgIconLabel *memIcon = nullptr;
    QLabel *memLabel = nullptr;
    QLabel *memPercentLabel = nullptr;
    QProgressBar *memBar = nullptr;
    QLabel *centerDivider = nullptr;
    SvgIconLabel *deviceIcon = nullptr;
    QLabel *deviceNameLabel = nullptr;
    QLabel *deviceDivider = nullptr;
    QLabel *networkBadge = nullptr;
    QLabel *ipValue = nullptr;
    QLabel *upValue = nullptr;
    QLabel *upUnit = nullptr;
    QLabel *upArrow = nullptr;
    QLabel *downValue = nullptr;
    QLabel *downUnit = nullptr;
    QLabel *downArrow = nullptr;
    QLabel *ssidLabel = nullptr;
};

// Page 1: the output format and audio on the left, the main and sub
// streams taking turns every 3 s on the right.
class StatusPage2Widget : public QWidget, public IGestureHandler {
    Q_OBJECT
  public:
    StatusPage2Widget(UITextManager *textManager, QWidget *parent);
    ~StatusPage2Widget() override;

    void updateFromVm(const StatusPage2VM &vm);

    int onSwipeLeft(int workMode) override;
    int onSwipeRight(int workMode) override;
    int onEdgeSwipeToCenter(int workMode) override;
    int onSwipeUp(int workMode) override;
    int onSwipeDown(int workMode) override;
    int onResetView(int) override { return kResetViewPage; }
    void setRetranslatePending(bool pending) override { retranslatePending = pending; }

  public slots:
    void onLanguageChanged();
    // The timer's slot carries no data, so what it draws has to come from lastVm and
    // showMainStream.
    void onStreamSwitchTimeout();

  public:
    UITextManager *textManager;
    bool retranslatePending = true;
    // A full copy rather than a pointer: the view model passed to updateFromVm is only borrowed
    // for that call, while a stream switch can come long after it.
    StatusPage2VM lastVm;
    // True for the main stream, false for the sub stream; a new page begins with the main one.
    bool showMainStream = true;
    QTimer *streamSwitchTimer = nullptr;

    QLabel *typeLabel = nullptr;
    QLabel *headerDivider = nullptr;
    SvgIconLabel *outputIcon = nullptr;
    QLabel *outputValue = nullptr;
    SvgIconLabel *audioIcon = nullptr;
    QLabel *audioLabel = nullptr;
    QLabel *centerDivider = nullptr;
    QLabel *streamBadge = nullptr;
    QLabel *codecValue = nullptr;
    SvgIconLabel *formatIcon = nullptr;
    QLabel *resolutionValue = nullptr;
    QLabel *fpsValue = nullptr;
    SvgIconLabel *bitrateIcon = nullptr;
    QLabel *bitrateValue = nullptr;

  private:
    // Takes no arguments, so an update and a timer tick can share it once the members above are
    // set.
    void drawStream();
};

// Page 2: audio on or off and the volume on the left, source, codec,
// sample rate and bitrate on the right.
class StatusPage3Widget : public QWidget, public IGestureHandler {
    Q_OBJECT
  public:
    StatusPage3Widget(UITextManager *textManager, QWidget *parent);

    void updateFromVm(const StatusPage3VM &vm);

    // There is no onSwipeLeft here, unlike on the other two pages, so a left swipe gets
    // IGestureHandler's own answer.
    int onSwipeRight(int workMode) override;
    int onEdgeSwipeToCenter(int workMode) override;
    int onSwipeUp(int workMode) override;
    int onSwipeDown(int workMode) override;
    int onResetView(int) override { return kResetViewPage; }
    void setRetranslatePending(bool pending) override { retranslatePending = pending; }

  public slots:
    void onLanguageChanged();

  public:
    UITextManager *textManager;
    bool retranslatePending = true;

    QLabel *audioTitle = nullptr;
    QLabel *audioStatus = nullptr;
    SvgIconLabel *volumeIcon = nullptr;
    QLabel *volumeValue = nullptr;
    QProgressBar *volumeBar = nullptr;
    QLabel *centerDivider = nullptr;
    SvgIconLabel *sourceIcon = nullptr;
    QLabel *sourceValue = nullptr;
    QLabel *rowDivider1 = nullptr;
    SvgIconLabel *codecIcon = nullptr;
    QLabel *codecValue = nullptr;
    QLabel *sampleRateValue = nullptr;
    SvgIconLabel *sampleRateIcon = nullptr;
    QLabel *rowDivider2 = nullptr;
    SvgIconLabel *bitrateIcon = nullptr;
    QLabel *bitrateValue = nullptr;
};
