/*
 * Declares two sibling menu pages that are both widgets and gesture handlers. A language change is
 * marked through setRetranslatePending and takes effect at the next updateFromVm. Taps leave a
 * page as menuItemClicked with a text key, while swipes answer with the index of the page to show.
 */
#pragma once
// The two main menu pages (page indices 6 and 7): three tiles each, every
// tile naming a group of settings by a key the main window turns into the
// page to open.

#include "igesturehandler.h"
#include "pageframe.h"

#include <QWidget>

class QLabel;
class QPushButton;
class SvgIconLabel;
class UITextManager;

// Page 6: video, audio, and streaming (decoding in a decoder work mode).
class MainMenuPage1Widget : public QWidget, public IGestureHandler {
    Q_OBJECT
  public:
    MainMenuPage1Widget(UITextManager *textManager, QWidget *parent);

    // Keeps the mode for later taps and redraws the third tile on each call.
    void updateFromVm(int workMode);

    // In both classes the swipe handlers ignore the mode passed in and return fixed pages.
    int onSwipeLeft(int workMode) override;
    int onEdgeSwipeToCenter(int workMode) override;
    int onSwipeDown(int workMode) override;
    int onResetView(int) override { return kResetViewPage; }
    // Sets the flag alone; no text changes until updateFromVm runs.
    void setRetranslatePending(bool pending) override { retranslatePending = pending; }

  signals:
    // The key is VIDEO, AUDIO, STREAMING or DECODING.
    void menuItemClicked(const QString &menuKey);

  public slots:
    void onLanguageChanged();
    void onVideoClicked();
    void onAudioClicked();
    void onStreamingClicked();

  public:
    // May be null, in which case captions and the third tile stay as they were built.
    UITextManager *textManager;
    // Starts true so that the first update fills the captions, which are created empty.
    bool retranslatePending = true;
    // 0 means streaming, anything else decoding.
    int workMode = 0;

    QPushButton *videoButton = nullptr;
    SvgIconLabel *videoIcon = nullptr;
    QLabel *videoLabel = nullptr;
    QPushButton *audioButton = nullptr;
    SvgIconLabel *audioIcon = nullptr;
    QLabel *audioLabel = nullptr;
    QPushButton *streamingButton = nullptr;
    SvgIconLabel *streamingIcon = nullptr;
    QLabel *streamingLabel = nullptr;

  private:
    void applyWorkMode();
};

// Page 7: camera, network and system.
class MainMenuPage2Widget : public QWidget, public IGestureHandler {
    Q_OBJECT
  public:
    MainMenuPage2Widget(UITextManager *textManager, QWidget *parent);

    void updateFromVm(int workMode);

    int onSwipeRight(int workMode) override;
    int onEdgeSwipeToCenter(int workMode) override;
    int onSwipeDown(int workMode) override;
    int onResetView(int) override { return kResetViewPage; }
    void setRetranslatePending(bool pending) override { retranslatePending = pending; }

  signals:
    // The key is CAMERA, NETWORK or SYSTEM.
    void menuItemClicked(const QString &menuKey);

  public slots:
    void onLanguageChanged();
    void onCameraClicked();
    void onNetworkClicked();
    void onSystemClicked();

  public:
    UITextManager *textManager;
    bool retranslatePending = true;

    QPushButton *cameraButton = nullptr;
    SvgIconLabel *cameraIcon = nullptr;
    QLabel *cameraLabel = nullptr;
    QPushButton *networkButton = nullptr;
    SvgIconLabel *networkIcon = nullptr;
    QLabel *networkLabel = nullptr;
    QPushButton *systemButton = nullptr;
    SvgIconLabel *systemIcon = nullptr;
    QLabel *systemLabel = nullptr;
};
