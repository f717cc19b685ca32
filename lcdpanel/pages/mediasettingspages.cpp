// The camera, video, audio, media and decoding settings pages: rows of the
// settings card whose looks follow the view model.
#include "settingspages.h"

#include "svgiconlabel.h"
#include "uitextmanager.h"

#include <QLabel>
#include <QMutexLocker>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

namespace settings_families {

// State names for cards that show a switch; usable below gives those for cards that can be greyed
// out. The strings are matched by style rules, so they must not be translated.
QString onOff(bool on) { return on ? QStringLiteral("active") : QStringLiteral("normal"); }
QString usable(bool on) { return on ? QStringLiteral("normal") : QStringLiteral("disabled"); }

// Style-sheet rules that select on a property are evaluated when a widget is polished, so after
// setProperty the old style has to be taken off and applied again for the new look to show.
void repolish(QWidget *w) {
    w->style()->unpolish(w);
    w->style()->polish(w);
}

// Covers the CJK ideograph blocks: Extension A, the unified ideographs and the compatibility
// ideographs. Kana and Hangul do not count, and neither do ideographs beyond U+FFFF, which reach
// this test as two surrogates. U+4E2D gives true, U+3042 false.
bool isCjk(QChar c) {
    const ushort u = c.unicode();
    return (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF);
}

} // namespace settings_families

CameraSettingsPage1Widget::CameraSettingsPage1Widget(UITextManager *textManager, QWidget *parent)
    : SettingsPageBase(textManager, parent) {
    lcdLockCard = SettingsCard::make(this, 0, 3, QStringLiteral(":/camera_settings/lcd_lock.svg"),
                                     "camera_settings.lcd_lock");
    lcdBrightnessCard = SettingsCard::make(this, 1, 3, QStringLiteral(":/camera_settings/lcd_bright.svg"),
                                           "camera_settings.lcd_brightness");
    lcdFilpCard = SettingsCard::make(this, 2, 3, QStringLiteral(":/camera_settings/lcd_filp.svg"),
                                     "camera_settings.lcd_filp");
    connect(lcdLockCard.button, &QPushButton::clicked, this, &CameraSettingsPage1Widget::onLcdLockBtnClicked);
    connect(lcdBrightnessCard.button, &QPushButton::clicked, this,
            &CameraSettingsPage1Widget::onLcdBrightnessBtnClicked);
    connect(lcdFilpCard.button, &QPushButton::clicked, this, &CameraSettingsPage1Widget::onLcdFilpBtnClicked);
    // The list holds the addresses of member cards, not copies. Each page in this file enters all
    // its SettingsCard members here, and a new card has to be entered as well.
    translated = {&lcdLockCard, &lcdBrightnessCard, &lcdFilpCard};
}

// Takes over a pending language change, then the lock state. Brightness and flip show no state, so
// their cards are not touched.
void CameraSettingsPage1Widget::updateFromVm(const CameraSettingsPageVM &vm) {
    takeRetranslate();
    {
        // The mutex covers just the store into the shared member; the styling below runs after it
        // is released.
        QMutexLocker lock(&stateMutex);
        lcdLockOn = vm.lcdLocked;
    }
    // Updates may repeat the same state, so the card is re-styled when the value differs from the
    // one last applied. Both variables must change together, or a later change would be missed.
    if (lcdLockOn != appliedLcdLockOn) {
        appliedLcdLockOn = lcdLockOn;
        lcdLockCard.setState(settings_families::onOff(lcdLockOn));
    }
}

CameraSettingsPage2Widget::CameraSettingsPage2Widget(UITextManager *textManager, QWidget *parent)
    : SettingsPageBase(textManager, parent) {
    lcdSleepCard = SettingsCard::make(this, 0, 3, QStringLiteral(":/camera_settings/lcd_sleep.svg"),
                                      "camera_settings.lcd_sleep");
    connect(lcdSleepCard.button, &QPushButton::clicked, this, &CameraSettingsPage2Widget::onLcdSleepBtnClicked);
    translated = {&lcdSleepCard};
}

// The sleep card shows nothing from the view model, so an update just handles the language.
void CameraSettingsPage2Widget::updateFromVm(const CameraSettingsPageVM &) { takeRetranslate(); }

CameraSettingsPage3Widget::CameraSettingsPage3Widget(UITextManager *textManager, QWidget *parent)
    : SettingsPageBase(textManager, parent) {
    tallyEnableCard = SettingsCard::make(this, 0, 3, QStringLiteral(":/camera_settings/tally.svg"),
                                         "camera_settings.tally_enable");
    tallyModeCard = SettingsCard::make(this, 1, 3, QStringLiteral(":/camera_settings/tally_mode.svg"),
                                       "camera_settings.tally_mode");
    tallyLightCard = SettingsCard::make(this, 2, 3, QStringLiteral(":/camera_settings/tally_light.svg"),
                                        "camera_settings.tally_light");
    connect(tallyEnableCard.button, &QPushButton::clicked, this, &CameraSettingsPage3Widget::onTallyEnableBtnClicked);
    connect(tallyModeCard.button, &QPushButton::clicked, this, &CameraSettingsPage3Widget::onTallyModeBtnClicked);
    connect(tallyLightCard.button, &QPushButton::clicked, this, &CameraSettingsPage3Widget::onTallyLightBtnClicked);
    translated = {&tallyEnableCard, &tallyModeCard, &tallyLightCard};
}

// The tally switch decides its own card and the two that depend on it. With the tally on in mode
// 2, the mode card is normal and the light card disabled; in mode 1 both are normal; with the
// tally off both are disabled.
void CameraSettingsPage3Widget::updateFromVm(const CameraSettingsPageVM &vm) {
    takeRetranslate();
    {
        // Switch and mode are stored under one lock, so a reader that takes the mutex gets a pair
        // from the same update.
        QMutexLocker lock(&stateMutex);
        tallyOn = vm.tallyLedOn;
        tallyMode = vm.tallyLedModeId;
    }
    if (tallyOn != appliedTallyOn) {
        appliedTallyOn = tallyOn;
        tallyEnableCard.setState(settings_families::onOff(tallyOn));
    }
    // The dependent cards are re-styled only when their look is not the one
    // asked for; they have none before the first refresh.
    const QString modeState = settings_families::usable(tallyOn);
    // The comparison is with the look the button has now, not with a remembered flag, which is why
    // the first refresh styles the card whatever the tally state.
    if (tallyModeCard.buttonState() != modeState)
        tallyModeCard.setState(modeState, true);
    // The light card needs both conditions, so turning the tally off disables it even while mode 1
    // stays selected.
    const QString lightState = settings_families::usable(tallyOn && tallyMode == 1);
    if (tallyLightCard.buttonState() != lightState)
        tallyLightCard.setState(lightState, true);
}

VideoSettingsPage1Widget::VideoSettingsPage1Widget(UITextManager *textManager, QWidget *parent)
    : SettingsPageBase(textManager, parent) {
    voFormatCard = SettingsCard::make(this, 0, 2, QStringLiteral(":/video_settings/vo.svg"), "video_settings.vo_format");
    muteOutCard = SettingsCard::make(this, 1, 2, QStringLiteral(":/video_settings/mute.svg"), "video_settings.mute_out");
    connect(voFormatCard.button, &QPushButton::clicked, this, &VideoSettingsPage1Widget::onVoFormatBtnClicked);
    connect(muteOutCard.button, &QPushButton::clicked, this, &VideoSettingsPage1Widget::onMuteOutBtnClicked);
    translated = {&voFormatCard, &muteOutCard};
}

// The switch in the view model means sound is on, while the card stands for muting, so the sense
// is reversed here: hdmiAudioSwitch false shows the card as active. onOff would give the opposite
// look.
void VideoSettingsPage1Widget::updateFromVm(const VideoSettingsPageVM &vm) {
    takeRetranslate();
    {
        QMutexLocker lock(&stateMutex);
        audioOn = vm.hdmiAudioSwitch;
    }
    // The format card's values never change: no re-styling.
    voFormatCard.icon->setProperty("icon-state", QStringLiteral("normal"));
    voFormatCard.label->setProperty("text-state", QStringLiteral("normal"));
    voFormatCard.button->setProperty("btn-state", QStringLiteral("normal"));
    voFormatCard.button->setEnabled(true);
    // "active" is the output muted.
    muteOutCard.setState(audioOn ? QStringLiteral("normal") : QStringLiteral("active"));
    // Muted and not muted are both states the user can leave by tapping, so the button is enabled
    // in either.
    muteOutCard.button->setEnabled(true);
}

VideoSettingsPage2Widget::VideoSettingsPage2Widget(UITextManager *textManager, QWidget *parent)
    : SettingsPageBase(textManager, parent) {
    aiTrackingCard = SettingsCard::make(this, 0, 2, QStringLiteral(":/video_settings/ai.svg"),
                                        "video_settings.ai_function");
    greenScreenCard = SettingsCard::make(this, 1, 2, QStringLiteral(":/video_settings/gsk.svg"),
                                         "video_settings.green_screen");
    connect(aiTrackingCard.button, &QPushButton::clicked, this, &VideoSettingsPage2Widget::onAiTrackingBtnClicked);
    connect(greenScreenCard.button, &QPushButton::clicked, this, &VideoSettingsPage2Widget::onGreenScreenBtnClicked);
    translated = {&aiTrackingCard, &greenScreenCard};
}

Audio_settings_page_widget::Audio_settings_page_widget(UITextManager *textManager, QWidget *parent)
    : SettingsPageBase(textManager, parent) {
    audioSwitchCard = SettingsCard::make(this, 0, 3, QStringLiteral(":/audio_settings/mute.svg"),
                                         "audio_settings.audio_sw");
    volumeCard = SettingsCard::make(this, 2, 3, QStringLiteral(":/audio_settings/volume.svg"),
                                    "audio_settings.audio_volume");
    sourceCard = SettingsCard::make(this, 1, 3, QStringLiteral(":/audio_settings/source.svg"),
                                    "audio_settings.audio_source");
    connect(audioSwitchCard.button, &QPushButton::clicked, this, &Audio_settings_page_widget::onAudioSwBtnClicked);
    connect(sourceCard.button, &QPushButton::clicked, this, &Audio_settings_page_widget::onEncSourceBtnClicked);
    connect(volumeCard.button, &QPushButton::clicked, this, &Audio_settings_page_widget::onEncVolumeBtnClicked);
    translated = {&audioSwitchCard, &sourceCard, &volumeCard};
}

// The source card needs the audio switched on; the volume card also needs a suitable input.
// Clearing bit 2 with & ~4 maps 4 to 0 and 5 to 1, so inputs 0, 1, 4 and 5 allow the volume and 2,
// 3, 6 and 7 do not. A negative input stays negative after the mask and is turned down by the >= 0
// test.
void Audio_settings_page_widget::updateFromVm(const AudioSettingsPageVM &vm) {
    takeRetranslate();
    {
        QMutexLocker lock(&stateMutex);
        audioEnabled = vm.audioSwitch;
        audioSource = vm.audioInputType;
    }
    // The card is built with the mute icon, so the picture has to follow the switch as well as the
    // colour state does.
    setLabelIcon(audioSwitchCard.icon, audioEnabled ? QStringLiteral(":/statusp3/sound.svg")
                                                    : QStringLiteral(":/audio_settings/mute.svg"));
    audioSwitchCard.setState(settings_families::onOff(audioEnabled));
    // The volume applies to the line and microphone inputs (bit 2 aside).
    volumeCard.setState(settings_families::usable(audioEnabled && (audioSource & ~4) >= 0 && (audioSource & ~4) < 2),
                        true);
    // Does not look at the current input: with input 2 the volume is disabled, but the source can
    // still be changed to one that has it.
    sourceCard.setState(settings_families::usable(audioEnabled), true);
}

MediaSettingsPage1Widget::MediaSettingsPage1Widget(UITextManager *textManager, QWidget *parent)
    : SettingsPageBase(textManager, parent) {
    srtSwitchCard = SettingsCard::make(this, 0, 3, QStringLiteral(":/media_settings/srt_switch.svg"),
                                       "media_settings.srt_switch");
    diskSelectCard = SettingsCard::make(this, 1, 3, QStringLiteral(":/media_settings/disk.svg"),
                                        "media_settings.disk_select");
    diskSpeedCard = SettingsCard::make(this, 2, 3, QStringLiteral(":/media_settings/disk_speed.svg"),
                                       "media_settings.disk_speed");
    connect(srtSwitchCard.button, &QPushButton::clicked, this, &MediaSettingsPage1Widget::onSrtSwitchBtnClicked);
    connect(diskSelectCard.button, &QPushButton::clicked, this, &MediaSettingsPage1Widget::onDiskSelectBtnClicked);
    connect(diskSpeedCard.button, &QPushButton::clicked, this, &MediaSettingsPage1Widget::onDiskSpeedBtnClicked);
    translated = {&srtSwitchCard, &diskSelectCard, &diskSpeedCard};
}

// The SRT switch follows its own flag and stays usable during a recording; the two disk cards
// depend on recordStatus.
void MediaSettingsPage1Widget::updateFromVm(const MediaSettingsPageVM &vm) {
    takeRetranslate();
    srtOn = vm.srtLocalSwitch;
    recordStatus = vm.recordStatus;
    srtSwitchCard.setState(settings_families::onOff(srtOn));
    // The class is put back and the button polished before setState, so the state look is applied
    // on top of the card's base style.
    diskSelectCard.button->setProperty("class", QStringLiteral("v2-sys-card-btn"));
    settings_families::repolish(diskSelectCard.button);
    // A storage that records or pauses cannot be changed or tested.
    const bool busy = recordStatus == 1 || recordStatus == 2;
    // Status 1 or 2 disables both disk cards, and any other value, 0 included, makes them usable.
    diskSelectCard.setState(settings_families::usable(!busy), true);
    diskSpeedCard.setState(settings_families::usable(!busy), true);
}

// The first place is taken by a read-only panel with three text lines; the NDI switch and quality
// cards are numbered 1 and 2 of 3, after it.
MediaSettingsPage2Widget::MediaSettingsPage2Widget(UITextManager *textManager, QWidget *parent)
    : SettingsPageBase(textManager, parent) {
    // A bare QWidget in place of a SettingsCard: it borrows the card's style class but has no
    // click handler, and it is not in the translated list because its texts are not translation
    // keys.
    ndiInfoCard = new QWidget(this);
    pageframe::setClass(ndiInfoCard, "v2-sys-card-btn");
    // Asks Qt to paint the style-sheet background on this plain widget, which carries the card
    // look and its btn-state colours.
    ndiInfoCard->setAttribute(Qt::WA_StyledBackground, true);
    ndiInfoCard->setFixedSize(155, 110);
    ndiInfoCard->move(77, 10);
    // A line is 139 wide: the panel's 155 less a margin of 8 on each side.
    const auto infoLabel = [this](const QString &text, int y) {
        QLabel *l = pageframe::makeLabel(ndiInfoCard, "v2-sys-card-label", text, QRect(8, y, 139, 22));
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return l;
    };
    // The name and quality lines show the placeholder until the first update; the tail line
    // between them starts empty.
    ndiNameLabel = infoLabel(QStringLiteral("--"), 16);
    ndiNameTailLabel = infoLabel(QString(), 40);
    ndiQualityTextLabel = infoLabel(QStringLiteral("--"), 72);
    ndiSwitchCard = SettingsCard::make(this, 1, 3, QStringLiteral(":/media_settings/ndi_switch.svg"),
                                       "media_settings.ndi_switch");
    ndiQualityCard = SettingsCard::make(this, 2, 3, QStringLiteral(":/media_settings/ndi_quality.svg"),
                                        "media_settings.ndi_quality");
    // The captions are given the full card width of 155, replacing the geometry they got from
    // make.
    ndiSwitchCard.label->setGeometry(0, 66, 155, 20);
    ndiQualityCard.label->setGeometry(0, 66, 155, 20);
    connect(ndiSwitchCard.button, &QPushButton::clicked, this, &MediaSettingsPage2Widget::onNdiSwitchBtnClicked);
    connect(ndiQualityCard.button, &QPushButton::clicked, this, &MediaSettingsPage2Widget::onNdiQualityBtnClicked);
    translated = {&ndiSwitchCard, &ndiQualityCard};
}

// Modes other than 1 to 4, 0 among them, give the same placeholder as an empty machine name.
QString MediaSettingsPage2Widget::ndiQualityText(int mode) {
    switch (mode) {
    case 1: return QString::fromUtf8("NDI\u00ae | HX1");
    case 2: return QString::fromUtf8("NDI\u00ae | HX2");
    case 3: return QString::fromUtf8("NDI\u00ae | HX3");
    case 4: return QStringLiteral("Live");
    default: return QStringLiteral("--");
    }
}

// Shows the NDI state and splits a long machine name over two lines. An empty name becomes the
// placeholder, which is not split.
void MediaSettingsPage2Widget::updateFromVm(const MediaSettingsPageVM &vm) {
    takeRetranslate();
    ndiOn = vm.ndiSwitch;
    ndiMode = vm.ndiModeId;
    machineName = vm.ndiMachineName;

    const QString name = machineName.isEmpty() ? QStringLiteral("--") : machineName;
    QString first = name, second;
    if (name != QLatin1String("--")) {
        // One ideograph anywhere is enough to choose the shorter limit, since such characters are
        // drawn wider than Latin ones. A mostly Latin name with one of them is therefore cut after
        // 7 characters.
        const bool cjk = std::any_of(name.begin(), name.end(), settings_families::isCjk);
        const int split = cjk ? 7 : 12;
        // A name of exactly the limit stays on one line. The 16 characters of studio-camera-01
        // give studio-camer on the first line and pass a-01 on for the second; a longer remainder
        // goes through the same elision with 5 as its argument.
        if (name.size() > split) {
            first = name.left(split);
            second = elideMiddleText(name.mid(split), 5);
        }
    }
    ndiNameLabel->setText(first);
    ndiNameTailLabel->setText(second);
    // The tail line is hidden when unused and must be shown again when a longer name arrives, so
    // visibility is set on each update.
    ndiNameTailLabel->setVisible(!second.isEmpty());
    ndiQualityTextLabel->setText(ndiQualityText(ndiMode));
    ndiInfoCard->setProperty("btn-state", settings_families::onOff(ndiOn));
    // The panel has no setState to do this, so the property change has to be followed by a
    // repolish here.
    settings_families::repolish(ndiInfoCard);
    ndiSwitchCard.setState(settings_families::onOff(ndiOn));
    // The quality can be changed only while NDI output is off.
    ndiQualityCard.setState(settings_families::usable(!ndiOn), true);
}

Decoding_settings_page_widget::Decoding_settings_page_widget(UITextManager *textManager, QWidget *parent)
    : SettingsPageBase(textManager, parent) {
    rtmpServerCard = SettingsCard::make(this, 0, 3, QStringLiteral(":/decode_settings/rtmp_switch.svg"),
                                        "decoding_settings.rtmp_server");
    srtServerCard = SettingsCard::make(this, 1, 3, QStringLiteral(":/decode_settings/srt_switch.svg"),
                                       "decoding_settings.srt_server");
    srtPlayCard = SettingsCard::make(this, 2, 3, QStringLiteral(":/decode_settings/srt_play.svg"),
                                     "decoding_settings.srt_play");
    connect(rtmpServerCard.button, &QPushButton::clicked, this, &Decoding_settings_page_widget::onRtmpServerBtnClicked);
    connect(srtServerCard.button, &QPushButton::clicked, this, &Decoding_settings_page_widget::onSrtServerBtnClicked);
    connect(srtPlayCard.button, &QPushButton::clicked, this, &Decoding_settings_page_widget::onSrtPlayBtnClicked);
    translated = {&rtmpServerCard, &srtServerCard, &srtPlayCard};
}

// The three options are treated as flags, any non-zero value meaning on: option1 is the RTMP
// server, option2 the SRT server and option3 SRT playback. The cards are independent of each
// other, so none is disabled by another's state.
void Decoding_settings_page_widget::updateFromVm(const DecodingSettingsPageVM &vm) {
    takeRetranslate();
    {
        // All three flags are stored under one lock, so they change together for a reader that
        // takes the mutex; the cards are styled after its release.
        QMutexLocker lock(&stateMutex);
        rtmpServerEnabled = vm.option1 != 0;
        srtServerEnabled = vm.option2 != 0;
        srtPlayEnabled = vm.option3 != 0;
    }
    rtmpServerCard.setState(settings_families::onOff(rtmpServerEnabled));
    srtServerCard.setState(settings_families::onOff(srtServerEnabled));
    srtPlayCard.setState(settings_families::onOff(srtPlayEnabled));
}
