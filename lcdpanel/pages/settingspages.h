/*
 * Declares widgets that turn a view model into touch cards, taps into Qt signals and swipes into
 * page numbers. Data comes in through a page's updateFromVm slot; a tap runs the other way, from a
 * private slot to a signal, and changes no field on its path. Signals for switches carry the flag
 * the page holds at that moment, signals for choices carry nothing. The inline swipe handlers only
 * return the index of the page to show, or -1 to stay, and leave the move to their caller.
 * SettingsPageBase holds what the pages share: the text manager, the pending-translation flag and
 * the list of translated cards.
 */
#pragma once
// The settings card and the settings pages built of it: system settings
// (page indices 8 to 12), camera (16 to 18), video (19, 20), audio (21),
// media (22, 23) and decoding (24). A card tap emits a signal; the main
// window opens the dialog or sends the request.

#include "igesturehandler.h"
#include "pageframe.h"
#include "viewmodels.h"

#include <QMutex>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class SvgIconLabel;
class UITextManager;

// A settings card: a 155x110 button holding its icon and its label, with
// the "icon-state", "text-state" and "btn-state" the style sheets select on.
struct SettingsCard {
    // Plain pointers, null until `make` has filled the card. Copying a SettingsCard copies the
    // pointers and not the widgets, so both copies then act on the same button, icon and label.
    QPushButton *button = nullptr;
    SvgIconLabel *icon = nullptr;
    QLabel *label = nullptr;
    // Not a copy of the text: the characters must outlive the card, which a string literal does.
    const char *key = nullptr; // the label's translation key

    // Place 0, 1 or 2 of a row laid out for `rowOf` (3 or 2) cards.
    static SettingsCard make(QWidget *page, int place, int rowOf, const QString &svgPath, const char *key);
    // Sets the three state properties and re-applies the style at once;
    // `governsEnabled` also enables the button for "normal" and "active".
    void setState(const QString &state, bool governsEnabled = false);
    void translate(UITextManager *texts);
    QString buttonState() const;
};

// The gesture answers every settings page gives a swipe up and a long
// press: stay.
class SettingsPageBase : public QWidget, public IGestureHandler {
    Q_OBJECT
  public:
    // QWidget has to stay the first base class, ahead of IGestureHandler: Qt's moc needs the
    // QObject branch to come first under multiple inheritance.
    SettingsPageBase(UITextManager *textManager, QWidget *parent);
    int onSwipeUp(int) override { return -1; }
    int onResetView(int) override { return kResetViewPage; }
    // Only notes that the texts are out of date; no label changes in this call.
    void setRetranslatePending(bool pending) override { retranslatePending = pending; }

  public slots:
    // Virtual, so a connection made through a base pointer still reaches a page's own override.
    // Default arguments are not inherited that way: they come from the static type of the call,
    // which is why the overrides repeat `= 0`.
    virtual void onLanguageChanged(int = 0);

  public:
    // Borrowed: the class has no destructor that would delete it, so the text manager must live as
    // long as the pages use it.
    UITextManager *textManager;
    // Starts true, so a new page counts as untranslated without anyone having to call
    // setRetranslatePending first.
    bool retranslatePending = true;

  protected:
    // The cards the page translates, in its order.
    std::vector<SettingsCard *> translated;
    void takeRetranslate();
};

// Page 8: language, theme, USB mode.
class SystemSettingsPage1Widget : public SettingsPageBase {
    Q_OBJECT
  public:
    SystemSettingsPage1Widget(UITextManager *textManager, QWidget *parent);
    // In the order of the pages a swipe left moves on and a swipe right moves back: 8 goes left to
    // 9, and 9 goes right to 8. Page 8 is the first of its group, so its swipe right stays.
    int onSwipeLeft(int) override { return 9; }
    int onSwipeRight(int) override { return -1; }
    int onEdgeSwipeToCenter(int) override { return 3; }
    // Swiping down leaves the group: the system and camera pages answer 7, the video, audio, media
    // and decoding pages 6. A page moved to another group needs this number changed along with its
    // neighbours.
    int onSwipeDown(int) override { return 7; }
  public slots:
    // The reference is good only during the call, so a page that needs a value later, for a tap or
    // a swipe, has to keep it in a member. The taps here report no value.
    void updateFromVm(const SystemSettingsPageVM &vm);
  signals:
    void languageClicked();
    void themeClicked();
    void usbModeClicked();
  private slots:
    void onLanguageBtnClicked() { emit languageClicked(); }
    void onThemeBtnClicked() { emit themeClicked(); }
    void onUsbModeBtnClicked() { emit usbModeClicked(); }
  public:
    // Held by value, so their addresses stay fixed while the page lives; a QWidget can be neither
    // copied nor moved. That is what makes it possible for `translated` to hold plain pointers to
    // cards.
    SettingsCard languageCard, themeCard, usbModeCard;
};

// Page 9: auto standby, and the low-power mode on hardware version 28.
class SystemSettingsPage2Widget : public SettingsPageBase {
    Q_OBJECT
  public:
    SystemSettingsPage2Widget(UITextManager *textManager, QWidget *parent);
    int onSwipeLeft(int) override { return 10; }
    int onSwipeRight(int) override { return 8; }
    int onEdgeSwipeToCenter(int) override { return 3; }
    int onSwipeDown(int) override { return 7; }
  public slots:
    void updateFromVm(const SystemSettingsPageVM &vm);
  signals:
    void autostandbyClicked();
    void lowpowermodeClicked();
  private slots:
    void onautostandbyBtnClicked() { emit autostandbyClicked(); }
    void onlowpowermodeBtnClicked() { emit lowpowermodeClicked(); }
  public:
    // A card that `make` has not filled has null widget pointers, so code that touches
    // lowPowerCard has to know first whether it was built.
    bool hasLowPowerCard = false;
    SettingsCard autoStandbyCard, lowPowerCard;
};

// Page 10: standby, reboot, and shutdown or reset by hardware version.
class SystemSettingsPage3Widget : public SettingsPageBase {
    Q_OBJECT
  public:
    SystemSettingsPage3Widget(UITextManager *textManager, QWidget *parent);
    int onSwipeLeft(int) override;
    int onSwipeRight(int) override { return 9; }
    int onEdgeSwipeToCenter(int) override { return 3; }
    int onSwipeDown(int) override { return 7; }
  public slots:
    void updateFromVm(const SystemSettingsPageVM &vm);
    void onLanguageChanged(int = 0) override;
  signals:
    void standbyClicked();
    void rebootClicked();
    // The one signal of the third card, whichever action that card offers. It carries no argument,
    // so the receiver has to know from elsewhere whether shutdown or reset is meant.
    void shutdownClicked();
  private slots:
    void onStandbyBtnClicked() { emit standbyClicked(); }
    void onRebootBtnClicked() { emit rebootClicked(); }
    void onshutdownBtnClicked() { emit shutdownClicked(); }
  public:
    int hardwareVersion = 0;
    SettingsCard standbyCard, rebootCard, shutdownCard;
  private:
    void applyThirdCard();
};

// Page 11: device name, start and running time, versions.
class SystemSettingsPage4Widget : public SettingsPageBase {
    Q_OBJECT
  public:
    SystemSettingsPage4Widget(UITextManager *textManager, QWidget *parent);
    int onSwipeLeft(int) override { return -1; }
    int onSwipeRight(int) override;
    int onEdgeSwipeToCenter(int) override { return 3; }
    int onSwipeDown(int) override { return 7; }
  public slots:
    void updateFromVm(const SystemSettingsPageVM &vm);
    // Does nothing on purpose of the override: the page has no SettingsCard of its own, hence no
    // card label to translate again.
    void onLanguageChanged(int = 0) override {}
  public:
    // A field apart from the one on page 10: setting one leaves the other as it was, so each page
    // needs its own refresh.
    int hardwareVersion = 0;
    SvgIconLabel *deviceNameIcon = nullptr;
    QLabel *deviceNameLabel = nullptr;
    SvgIconLabel *timeIcon = nullptr;
    QLabel *startTimeLabel = nullptr;
    QLabel *separatorLabel = nullptr;
    QLabel *runTimeLabel = nullptr;
    SvgIconLabel *versionIcon = nullptr;
    QLabel *versionLabel = nullptr;
};

// Page 12: factory reset.
class SystemSettingsPage5Widget : public SettingsPageBase {
    Q_OBJECT
  public:
    SystemSettingsPage5Widget(UITextManager *textManager, QWidget *parent);
    // Page 12 lies between 10 and 11 despite its number: left leads on to 11, right back to 10.
    // Don't derive neighbours here by adding or subtracting one.
    int onSwipeLeft(int) override { return 11; }
    int onSwipeRight(int) override { return 10; }
    int onEdgeSwipeToCenter(int) override { return 3; }
    int onSwipeDown(int) override { return 7; }
  public slots:
    void updateFromVm(const SystemSettingsPageVM &vm);
  signals:
    void resetClicked();
  private slots:
    void onResetBtnClicked() { emit resetClicked(); }
  public:
    SettingsCard resetCard;
};

// Page 16: LCD lock, brightness, flip.
class CameraSettingsPage1Widget : public SettingsPageBase {
    Q_OBJECT
  public:
    CameraSettingsPage1Widget(UITextManager *textManager, QWidget *parent);
    int onSwipeLeft(int) override { return 17; }
    int onSwipeRight(int) override { return -1; }
    int onEdgeSwipeToCenter(int) override { return 3; }
    int onSwipeDown(int) override { return 7; }
  public slots:
    void updateFromVm(const CameraSettingsPageVM &vm);
  signals:
    void lcdLockClicked(bool enabled);
    void lcdBrightnessClicked();
    void lcdFilpClicked();
    void ptzProtocolClicked();
  private slots:
    // Reports the flag as it stands and does not flip it: with lcdLockOn false the tap emits
    // false. A receiver that wants to toggle has to ask for the opposite.
    void onLcdLockBtnClicked() { emit lcdLockClicked(lcdLockOn); }
    void onLcdBrightnessBtnClicked() { emit lcdBrightnessClicked(); }
    void onLcdFilpBtnClicked() { emit lcdFilpClicked(); }
    void onPtzProtocolBtnClicked() {}
  public:
    QMutex stateMutex;
    bool lcdLockOn = false;
    bool appliedLcdLockOn = false;
    SettingsCard lcdLockCard, lcdBrightnessCard, lcdFilpCard;
};

// Page 17: LCD sleep time.
class CameraSettingsPage2Widget : public SettingsPageBase {
    Q_OBJECT
  public:
    CameraSettingsPage2Widget(UITextManager *textManager, QWidget *parent);
    // The middle of the camera row: swipes left run 16, 17, 18 and then stay, swipes right run 18,
    // 17, 16 and then stay.
    int onSwipeLeft(int) override { return 18; }
    int onSwipeRight(int) override { return 16; }
    int onEdgeSwipeToCenter(int) override { return 3; }
    int onSwipeDown(int) override { return 7; }
  public slots:
    void updateFromVm(const CameraSettingsPageVM &vm);
  signals:
    void lcdSleepClicked();
  private slots:
    void onLcdSleepBtnClicked() { emit lcdSleepClicked(); }
  public:
    SettingsCard lcdSleepCard;
};

// Page 18: tally switch, mode, light colour.
class CameraSettingsPage3Widget : public SettingsPageBase {
    Q_OBJECT
  public:
    CameraSettingsPage3Widget(UITextManager *textManager, QWidget *parent);
    int onSwipeLeft(int) override { return -1; }
    int onSwipeRight(int) override { return 17; }
    int onEdgeSwipeToCenter(int) override { return 3; }
    int onSwipeDown(int) override { return 7; }
  public slots:
    void updateFromVm(const CameraSettingsPageVM &vm);
  signals:
    void tallyEnableClicked(bool enabled);
    void tallyModeClicked();
    void tallyLightClicked();
  private slots:
    // As with the LCD lock, the value is the held state and not the wanted one; the two taps below
    // carry none.
    void onTallyEnableBtnClicked() { emit tallyEnableClicked(tallyOn); }
    void onTallyModeBtnClicked() { emit tallyModeClicked(); }
    void onTallyLightBtnClicked() { emit tallyLightClicked(); }
  public:
    QMutex stateMutex;
    bool tallyOn = false;
    int tallyMode = 0;
    bool appliedTallyOn = false;
    SettingsCard tallyEnableCard, tallyModeCard, tallyLightCard;
};

// Page 19: HDMI output format and output mute.
class VideoSettingsPage1Widget : public SettingsPageBase {
    Q_OBJECT
  public:
    VideoSettingsPage1Widget(UITextManager *textManager, QWidget *parent);
    int onSwipeLeft(int) override { return -1; }
    int onSwipeRight(int) override { return -1; }
    int onEdgeSwipeToCenter(int) override { return 3; }
    int onSwipeDown(int) override { return 6; }
  public slots:
    void updateFromVm(const VideoSettingsPageVM &vm);
  signals:
    void voFormatClicked();
    void muteOutClicked(bool enabled);
  private slots:
    void onVoFormatBtnClicked() { emit voFormatClicked(); }
    // The argument is audioOn, so true tells that the audio flag is set, not that muting is.
    // Inverting it here would turn the meaning round for every receiver.
    void onMuteOutBtnClicked() { emit muteOutClicked(audioOn); }
  public:
    QMutex stateMutex;
    // Starts true, unlike the switch flags of the other pages, so a tap before anything has
    // written it reports true.
    bool audioOn = true;
    SettingsCard voFormatCard, muteOutCard;
};

// Page 20: AI tracking and green screen, laid out only.
class VideoSettingsPage2Widget : public SettingsPageBase {
    Q_OBJECT
  public:
    VideoSettingsPage2Widget(UITextManager *textManager, QWidget *parent);
    int onSwipeLeft(int) override { return -1; }
    int onSwipeRight(int) override { return 19; }
    int onEdgeSwipeToCenter(int) override { return 0; }
    int onSwipeDown(int) override { return 6; }
  public slots:
    void updateFromVm(const VideoSettingsPageVM &) {}
  signals:
    void aiTrackingClicked(bool enabled);
    void greenScreenClicked(bool enabled);
  private slots:
    void onAiTrackingBtnClicked() {}
    void onGreenScreenBtnClicked() {}
  public:
    SettingsCard aiTrackingCard, greenScreenCard;
};

// Page 21: audio switch, source, encoder volume.
class Audio_settings_page_widget : public SettingsPageBase {
    Q_OBJECT
  public:
    Audio_settings_page_widget(UITextManager *textManager, QWidget *parent);
    int onSwipeLeft(int) override { return -1; }
    int onSwipeRight(int) override { return -1; }
    int onEdgeSwipeToCenter(int) override { return 3; }
    int onSwipeDown(int) override { return 6; }
  public slots:
    void updateFromVm(const AudioSettingsPageVM &vm);
  signals:
    // The value passed is audioEnabled, unchanged: true stands for an enabled switch, whatever the
    // parameter's name suggests.
    void audioSwClicked(bool isMuted);
    void encSourceClicked();
    void encVolumeClicked();
  private slots:
    void onAudioSwBtnClicked() { emit audioSwClicked(audioEnabled); }
    void onEncSourceBtnClicked() { emit encSourceClicked(); }
    void onEncVolumeBtnClicked() { emit encVolumeClicked(); }
  public:
    QMutex stateMutex;
    bool audioEnabled = false;
    int audioSource = 0;
    SettingsCard audioSwitchCard, sourceCard, volumeCard;
};

// Page 22: SRT local server, storage choice, storage speed test.
class MediaSettingsPage1Widget : public SettingsPageBase {
    Q_OBJECT
  public:
    MediaSettingsPage1Widget(UITextManager *textManager, QWidget *parent);
    // The one inline swipe here that looks at the work mode: mode 0 leads to page 23, any other
    // value stays on 22. The way back from 23 has no such condition.
    int onSwipeLeft(int workMode) override { return workMode == 0 ? 23 : -1; }
    int onSwipeRight(int) override { return -1; }
    int onEdgeSwipeToCenter(int) override { return 3; }
    int onSwipeDown(int) override { return 6; }
  public slots:
    void updateFromVm(const MediaSettingsPageVM &vm);
  signals:
    void srtSwitchClicked(bool enabled);
    void diskSelectClicked();
    void diskSpeedClicked();
  private slots:
    void onSrtSwitchBtnClicked() { emit srtSwitchClicked(srtOn); }
    void onDiskSelectBtnClicked() { emit diskSelectClicked(); }
    void onDiskSpeedBtnClicked() { emit diskSpeedClicked(); }
  public:
    bool srtOn = false;
    int recordStatus = 0;
    SettingsCard srtSwitchCard, diskSelectCard, diskSpeedCard;
};

// Page 23: the NDI name and quality, the NDI switch and quality choice.
class MediaSettingsPage2Widget : public SettingsPageBase {
    Q_OBJECT
  public:
    MediaSettingsPage2Widget(UITextManager *textManager, QWidget *parent);
    int onSwipeLeft(int) override { return -1; }
    int onSwipeRight(int) override { return 22; }
    // Goes to page 0, where page 22 answers 3 to the same gesture.
    int onEdgeSwipeToCenter(int) override { return 0; }
    int onSwipeDown(int) override { return 6; }
    // Static: the text depends on the mode passed in and on no page's fields, so it can be had
    // without a page.
    static QString ndiQualityText(int mode);
  public slots:
    void updateFromVm(const MediaSettingsPageVM &vm);
  signals:
    void ndiSwitchClicked(bool enabled);
    void ndiQualityClicked();
  private slots:
    void onNdiSwitchBtnClicked() { emit ndiSwitchClicked(ndiOn); }
    void onNdiQualityBtnClicked() { emit ndiQualityClicked(); }
  public:
    bool ndiOn = false;
    int ndiMode = 0;
    QString machineName;
    QWidget *ndiInfoCard = nullptr;
    QLabel *ndiNameLabel = nullptr;
    QLabel *ndiNameTailLabel = nullptr;
    QLabel *ndiQualityTextLabel = nullptr;
    SettingsCard ndiSwitchCard, ndiQualityCard;
};

// Page 24: RTMP server, SRT server and SRT playback switches.
class Decoding_settings_page_widget : public SettingsPageBase {
    Q_OBJECT
  public:
    Decoding_settings_page_widget(UITextManager *textManager, QWidget *parent);
    int onSwipeLeft(int) override { return -1; }
    int onSwipeRight(int) override { return -1; }
    int onEdgeSwipeToCenter(int) override { return 3; }
    int onSwipeDown(int) override { return 6; }
  public slots:
    void updateFromVm(const DecodingSettingsPageVM &vm);
  signals:
    void rtmpServerClicked(bool enabled);
    // Separate from page 22's srtSwitchClicked, which reports srtOn; this one reports
    // srtServerEnabled, and neither flag follows the other by itself.
    void srtServerClicked(bool enabled);
    void srtPlayClicked(bool enabled);
  private slots:
    // Since a tap leaves the flag alone, two quick taps with rtmpServerEnabled false both emit
    // false unless the field is written in between. The same goes for the two slots below.
    void onRtmpServerBtnClicked() { emit rtmpServerClicked(rtmpServerEnabled); }
    void onSrtServerBtnClicked() { emit srtServerClicked(srtServerEnabled); }
    void onSrtPlayBtnClicked() { emit srtPlayClicked(srtPlayEnabled); }
  public:
    QMutex stateMutex;
    bool rtmpServerEnabled = false;
    bool srtServerEnabled = false;
    bool srtPlayEnabled = false;
    SettingsCard rtmpServerCard, srtServerCard, srtPlayCard;
};
