#pragma once
// The three dialogs the settings pages open through the main window: the
// option page (page index 31), the slider page (32) and the confirmation
// page (33). Each reports the answer and changes nothing itself.

#include "igesturehandler.h"
#include "pageframe.h"
#include "viewmodels.h"

#include <QColor>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;
class QSlider;
class SvgIconLabel;
class UITextManager;

// Page 31: one option of a fixed list between two arrows; a tap on it
// reports its position in the list.
class GeneralEditPageWidget : public QWidget, public IGestureHandler {
    Q_OBJECT
  public:
    GeneralEditPageWidget(UITextManager *textManager, QWidget *parent);

    void setCurrentFormatText(const QString &text) { currentFormatText = text; }
    QString currentOptionText() const;
    int selectedDiskId() const;

    int onSwipeLeft(int workMode) override;
    int onSwipeRight(int workMode) override;
    int onEdgeSwipeToCenter(int workMode) override;
    int onSwipeUp(int workMode) override;
    int onSwipeDown(int workMode) override;
    int onResetView(int) override { return 0; }
    void setRetranslatePending(bool pending) override { retranslatePending = pending; }

  public slots:
    void updateFromVm(const EditModePageVM &vm);
    void onLanguageChanged();

  signals:
    void confirmed(int editType, int index);
    void cancelled(int returnPage);

  private slots:
    void onLeftArrowClicked();
    void onRightArrowClicked();
    void onConfirmBtnClicked();
    void onCancelBtnClicked();

  public:
    UITextManager *textManager;
    bool retranslatePending = true;

    int editType = 0;
    int returnPage = 0;
    QString titleText;
    QStringList options;
    int currentIndex = 0;
    int actualIndex = -1;
    int hardwareVersion = 0;
    QString currentFormatText;
    std::vector<QLabel *> navDots;
    int navDotLimit = 30;

    QWidget *header = nullptr;
    QPushButton *backButton = nullptr;
    SvgIconLabel *backIcon = nullptr;
    QLabel *backLabel = nullptr;
    QLabel *titleLabel = nullptr;
    QWidget *body = nullptr;
    QPushButton *leftArrowButton = nullptr;
    QPushButton *rightArrowButton = nullptr;
    QPushButton *optionButton = nullptr;
    QLabel *optionLabel = nullptr;
    QWidget *navDotsBar = nullptr;

  private:
    void loadOptions(int type);
    void showCurrentOption();
    void step(int delta);
    void updateNavDots();
};

// Page 32: a value on a painted scale, under a transparent QSlider that the
// main window's touch handling drags; `commitValue` reports it.
class GeneralSliderPageWidget : public QWidget, public IGestureHandler {
    Q_OBJECT
    Q_PROPERTY(QColor sliderTrackColor READ sliderTrackColor WRITE setSliderTrackColor)
    Q_PROPERTY(QColor sliderTrackBorderColor READ sliderTrackBorderColor WRITE setSliderTrackBorderColor)
    Q_PROPERTY(QColor sliderFillColor READ sliderFillColor WRITE setSliderFillColor)
    Q_PROPERTY(QColor sliderTickColor READ sliderTickColor WRITE setSliderTickColor)
    Q_PROPERTY(QColor sliderPassedTickColor READ sliderPassedTickColor WRITE setSliderPassedTickColor)
    Q_PROPERTY(QColor sliderHandleFillColor READ sliderHandleFillColor WRITE setSliderHandleFillColor)
    Q_PROPERTY(QColor sliderHandleBorderColor READ sliderHandleBorderColor WRITE setSliderHandleBorderColor)
  public:
    GeneralSliderPageWidget(UITextManager *textManager, QWidget *parent);

    QSlider *slider() const { return sliderControl; }
    void commitValue(int value);

    // Where the scale is painted for the value shown: the track's start,
    // length and top, the handle's centre, the fill's width (0: none) and
    // the ticks drawn in the passed colour. Not valid while nothing is
    // painted (no track area, an empty range).
    struct Scale {
        bool valid = false;
        qreal x0 = 0, span = 0, y0 = 0, handleX = 0, fillWidth = 0;
        int passedTicks = 0;
    };
    Scale scale() const;

    QColor sliderTrackColor() const { return colors[0]; }
    QColor sliderTrackBorderColor() const { return colors[1]; }
    QColor sliderFillColor() const { return colors[2]; }
    QColor sliderTickColor() const { return colors[3]; }
    QColor sliderPassedTickColor() const { return colors[4]; }
    QColor sliderHandleFillColor() const { return colors[5]; }
    QColor sliderHandleBorderColor() const { return colors[6]; }
    void setSliderTrackColor(const QColor &c) { setColor(0, c); }
    void setSliderTrackBorderColor(const QColor &c) { setColor(1, c); }
    void setSliderFillColor(const QColor &c) { setColor(2, c); }
    void setSliderTickColor(const QColor &c) { setColor(3, c); }
    void setSliderPassedTickColor(const QColor &c) { setColor(4, c); }
    void setSliderHandleFillColor(const QColor &c) { setColor(5, c); }
    void setSliderHandleBorderColor(const QColor &c) { setColor(6, c); }

    int onSwipeLeft(int workMode) override;
    int onSwipeRight(int workMode) override;
    int onEdgeSwipeToCenter(int workMode) override;
    int onSwipeUp(int workMode) override;
    int onSwipeDown(int workMode) override;
    int onResetView(int) override { return 0; }
    void setRetranslatePending(bool pending) override { retranslatePending = pending; }

    bool eventFilter(QObject *watched, QEvent *event) override;

  public slots:
    void updateFromVm(const SliderModePageVM &vm);
    void onLanguageChanged();

  signals:
    void confirmed(int sliderType, int value);
    void cancelled(int returnPage);

  private slots:
    void onSliderValueChanged(int value);

  protected:
    void paintEvent(QPaintEvent *event) override;

  public:
    UITextManager *textManager;
    bool retranslatePending = true;

    int sliderType = 0;
    int returnPage = 0;
    int value = 0;
    int minimum = 0;
    int maximum = 100;
    int valueFormat = 0;
    QRect trackArea;
    // Label refreshes so far: an unchanged view model adds none.
    int labelRefreshes = 0;

    QLabel *valueLabel = nullptr;
    QSlider *sliderControl = nullptr;

  private:
    void applySliderType(int type);
    void refreshValueLabel();
    void setColor(int index, const QColor &color);
    QColor resolved(int index) const;

    QColor colors[7];
};

// Page 33: the yes-or-no question before an action that interrupts the
// device; gestures do nothing here.
class GeneralConfirmPageWidget : public QWidget, public IGestureHandler {
    Q_OBJECT
  public:
    GeneralConfirmPageWidget(UITextManager *textManager, QWidget *parent);

    int onResetView(int) override { return kResetViewPage; }
    void setRetranslatePending(bool pending) override { retranslatePending = pending; }

  public slots:
    void updateFromVm(const ConfirmDialogPageVM &vm);
    void onLanguageChanged();

  signals:
    void confirmed(int returnPage, int actionType);
    void cancelled(int returnPage, int actionType);

  private slots:
    void onCancelButtonClicked();
    void onConfirmButtonClicked();

  public:
    UITextManager *textManager;
    bool retranslatePending = true;

    int actionType = 0;
    int returnPage = 0;

    SvgIconLabel *warningIcon = nullptr;
    QLabel *messageLabel = nullptr;
    QPushButton *cancelButton = nullptr;
    QPushButton *confirmButton = nullptr;

  private:
    void refreshMessage();
};
