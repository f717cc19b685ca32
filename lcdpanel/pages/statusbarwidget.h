#pragma once
// The 30-pixel bar above the page stack: the work mode or the control
// page's name and the status icons on the status and control pages, the
// page's title on the others, the recording time and free space on the
// record page, the pairing hint on the Bluetooth pairing page. Laid out
// once by the hardware version the constructor asks for.

#include "pageframe.h"
#include "viewmodels.h"

#include <QWidget>

class QLabel;
class UITextManager;

class StatusBarWidget : public QWidget {
    Q_OBJECT
  public:
    StatusBarWidget(UITextManager *textManager, QWidget *parent);

    int hardwareVersionNumber() const { return hardwareVersion; }
    bool hasBattery() const { return hardwareVersion == 30 || hardwareVersion == 2; }

    // The texts the bar shows for a recording time and a free space.
    static QString durationText(int seconds);
    static QString freeSpaceText(qint64 freeSpaceMb);
    // The battery picture for a state; empty where the state keeps the
    // picture shown (a charging value other than 0 and 1).
    static QString batteryIconPath(int level, int charging, int tempWarning, bool chargeDisabled);
    static QString storageIconPath(int storageIndex, int storageLevel);
    static QString bluetoothIconPath(int btState);

  public slots:
    void updateFromVm(const StatusBarVM &vm);
    void onLanguageChanged();

  public:
    UITextManager *textManager;
    pageframe::FontTable fonts;
    int hardwareVersion = 0;
    int iconAnchorX = 0;

    QLabel *contextLabel = nullptr;
    QLabel *modeDot = nullptr;
    QLabel *modeLabel = nullptr;
    QLabel *recIcon = nullptr;
    QLabel *liveIcon = nullptr;
    QLabel *usbIcon = nullptr;
    QLabel *sdIcon = nullptr;
    QLabel *nasIcon = nullptr;
    QLabel *networkDivider = nullptr;
    QLabel *streamDivider = nullptr;
    QLabel *ethIcon = nullptr;
    QLabel *wifiIcon = nullptr;
    QLabel *apIcon = nullptr;
    QLabel *btIcon = nullptr;
    QLabel *batteryDivider = nullptr;
    QLabel *batteryIcon = nullptr;
    QLabel *batteryText = nullptr;
    QLabel *lockIcon = nullptr;
    QLabel *recDuration = nullptr;
    QLabel *diskCapacity = nullptr;
    QLabel *btHint = nullptr;

  private:
    void hideStatusIcons();
    void applyStatusIcons(const StatusBarVM &vm);
};
