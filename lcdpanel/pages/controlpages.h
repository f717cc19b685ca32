// The three camera control pages: control page 1 with the live preview and
// the zoom and focus drive (page 3), the preset pad (page 4) and the image
// controls (page 5). Each sits in a frame whose border shows the tally
// light. Pages 2 and 3 only emit signals; page 1's drive posts its PTZ
// moves, stops and speeds itself, on the GUI thread.
#pragma once

#include "igesturehandler.h"
#include "pageframe.h"
#include "viewmodels.h"

#include <QByteArray>
#include <QFont>
#include <QList>
#include <QWidget>

#include <array>

class QButtonGroup;
class QFrame;
class QLabel;
class QPushButton;
class QTimer;
class MyQSlider;
class UITextManager;
class ZoomLogScale;

// Page 3: focus mode, one-push focus and the preview on the left, the lens
// drive on the right.
class ControlPage1Widget : public QWidget, public IGestureHandler {
    Q_OBJECT
  public:
    ControlPage1Widget(UITextManager *textManager, QWidget *parent = nullptr);
    ~ControlPage1Widget() override;

    int onSwipeLeft(int workMode) override;
    int onSwipeRight(int workMode) override;
    int onEdgeSwipeToCenter(int workMode) override;
    int onSwipeUp(int workMode) override;
    int onSwipeDown(int workMode) override;
    int onButtonLongPress(int workMode, const QString &objectName) override;
    int onButtonLongPress_ZF(int workMode, const QString &objectName) override;
    int onResetView(int) override { return kResetViewPage; }
    void setRetranslatePending(bool pending) override;

  public slots:
    void updateFromVm(const ControlPage1VM &vm);
    void onLanguageChanged();
    // vidcore's preview producer is up: (re)open the reader.
    void shared_memory_init();
    // One preview refresh (every 100 ms).
    void ImgRefreshdata();
    // The LCD's mounting: 2 is rotated, which swaps the drive's sides.
    void gforce_imgflip_change(int gforce_imgflip);

    void onFocus_modeClicked();
    void onOneFocusClicked();
    void onPreviewClicked();
    void onPreviewCloseClicked();
    void onZChangeClicked();
    void onFChangeClicked();
    void onLeftClicked();
    void onRightClicked();
    void onLeftreleased();
    void onRightreleased();
    void onSliderValueChanged(int value);

  signals:
    void Focus_modeClicked();
    void Focus_modeClicked_long_press();
    void OneFocusClicked();

  protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void togglePreview();
    void setDriveLabels();
    void rebuildZoomScale(const ControlPage1VM &vm);
    // Which way a side drives: the left side is tele (far) unless the
    // LCD is mounted rotated.
    bool teleSide(bool leftSide) const { return leftSide == (imageFlip != 2); }
    void stepButtonTapped(bool leftSide);

    UITextManager *textManager;
    bool retranslatePending = true;
    pageframe::FontTable fonts;

    QFrame *tallyFrame = nullptr;
    QFrame *leftPanel = nullptr;
    QFrame *driveFrame = nullptr;
    QPushButton *focusModeButton = nullptr;
    QPushButton *onePushButton = nullptr;
    QPushButton *previewButton = nullptr;
    QPushButton *previewCloseButton = nullptr;
    QLabel *previewLabel = nullptr;
    QLabel *centerDivider = nullptr;
    QPushButton *focusSelectButton = nullptr;
    QPushButton *zoomSelectButton = nullptr;
    ZoomLogScale *zoomScale = nullptr;
    QPushButton *leftButton = nullptr;
    QPushButton *rightButton = nullptr;
    MyQSlider *focusSlider = nullptr;
    MyQSlider *zoomSlider = nullptr;

    QByteArray previewBuffer;
    QTimer *previewTimer = nullptr;
    bool previewShown = false;
    bool shmReady = false;

    bool focusSelected = false;
    int imageFlip = 0;
    // The record the page shows and the drive it showed it for: the same
    // record again for the same drive changes nothing on the page.
    bool vmApplied = false;
    ControlPage1VM appliedVm;
    bool appliedFocusSelected = false;
    bool longPressActive = false;
    bool zoomDragActive = false;
    bool focusDragActive = false;
    int lastZoomValue = 0;
    int lastFocusValue = 0;

    // The view model fields the zoom scale's marks, range and zones were
    // last built from; a refresh with the same fields leaves them alone.
    struct ScaleInputs {
        int opticalMax, hybridOptical, hybridLoseless, hybridMax, digitalZoomEnable;
        bool operator==(const ScaleInputs &o) const {
            return opticalMax == o.opticalMax && hybridOptical == o.hybridOptical &&
                   hybridLoseless == o.hybridLoseless && hybridMax == o.hybridMax &&
                   digitalZoomEnable == o.digitalZoomEnable;
        }
    };
    ScaleInputs scaleBuiltFrom{};
    bool scaleBuilt = false;
};

// Page 4: Home and presets 1 to 7; a tap recalls, a long press stores.
class ControlPage2Widget : public QWidget, public IGestureHandler {
    Q_OBJECT
  public:
    ControlPage2Widget(UITextManager *textManager, QWidget *parent = nullptr);

    int onSwipeLeft(int workMode) override;
    int onSwipeRight(int workMode) override;
    int onEdgeSwipeToCenter(int workMode) override;
    int onSwipeUp(int workMode) override;
    int onSwipeDown(int workMode) override;
    int onButtonLongPress(int workMode, const QString &objectName) override;
    int onResetView(int) override { return kResetViewPage; }
    void setRetranslatePending(bool pending) override;

  public slots:
    void updateFromVm(const ControlPage2VM &vm);
    void onLanguageChanged();
    void handleButtonAction(int id, int isLongPress);
    // The tap's highlight ends: every button shows its preset's look again.
    void press_hide();

  signals:
    void ptz_ctrl(int id, int type);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void applyLook(int i, bool withHomeIcon);

    UITextManager *textManager;
    bool retranslatePending = true;
    pageframe::FontTable fonts;

    QFrame *tallyFrame = nullptr;
    QButtonGroup *presetGroup = nullptr;
    std::array<QPushButton *, 8> presetButtons{};
    QList<QLabel *> presetIconLabels;
    QList<QLabel *> presetAddrIcons;
    QList<QLabel *> presetNameLabels;
    QTimer *pressHideTimer = nullptr;

    std::array<int, 8> presetExists{};
    std::array<QString, 8> presetName;
    std::array<int, 8> presetCurrent{};
    int tallyLight = 0;
};

// Page 5: eight buttons for exposure, white balance, lens speeds, noise
// reduction and picture style; a tap asks for the setting's next value.
class ControlPage3Widget : public QWidget, public IGestureHandler {
    Q_OBJECT
  public:
    ControlPage3Widget(UITextManager *textManager, QWidget *parent = nullptr);

    int onSwipeLeft(int workMode) override;
    int onSwipeRight(int workMode) override;
    int onEdgeSwipeToCenter(int workMode) override;
    int onSwipeUp(int workMode) override;
    int onSwipeDown(int workMode) override;
    int onButtonLongPress(int workMode, const QString &objectName) override;
    int onResetView(int) override { return kResetViewPage; }
    void setRetranslatePending(bool pending) override;

  public slots:
    void updateFromVm(const ControlPage3VM &vm);
    void onLanguageChanged();
    void handleButtonAction(int id);

  signals:
    void image_ctr(int id);
    void image_ctr_long_press(int id);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    enum class Look { Normal, Greyed, Pressed };
    void setLook(int i, Look look);

    UITextManager *textManager;
    bool retranslatePending = true;
    pageframe::FontTable fonts;

    QFrame *tallyFrame = nullptr;
    QButtonGroup *imageGroup = nullptr;
    std::array<QPushButton *, 8> imageButtons{};
    QList<QLabel *> topLabels;
    QList<QLabel *> bottomLabels;
    ControlPage3VM last;
};
