// Each title the settings pages, the status pages and the option chooser
// show names the setting of its row, in every language of the file.
#include "settingsdialogs.h"
#include "settingspages.h"
#include "statuspages.h"

#include "page_host.h"

#include <gtest/gtest.h>

#include <QLabel>

#include <array>
#include <functional>
#include <string>

namespace lcd_rowtitles {

using pages_test::PageHost;

// The pages built once for one language, with their titles written.
struct Pages {
    explicit Pages(int languageId) : host(1, languageId) {
        QWidget *w = &host.window;
        sys1 = new SystemSettingsPage1Widget(&host.texts, w);
        sys2 = new SystemSettingsPage2Widget(&host.texts, w);
        sys3 = new SystemSettingsPage3Widget(&host.texts, w);
        sys3Reset = new SystemSettingsPage3Widget(&host.texts, w);
        sys5 = new SystemSettingsPage5Widget(&host.texts, w);
        cam1 = new CameraSettingsPage1Widget(&host.texts, w);
        cam2 = new CameraSettingsPage2Widget(&host.texts, w);
        cam3 = new CameraSettingsPage3Widget(&host.texts, w);
        video1 = new VideoSettingsPage1Widget(&host.texts, w);
        video2 = new VideoSettingsPage2Widget(&host.texts, w);
        audio = new Audio_settings_page_widget(&host.texts, w);
        media1 = new MediaSettingsPage1Widget(&host.texts, w);
        media2 = new MediaSettingsPage2Widget(&host.texts, w);
        decoding = new Decoding_settings_page_widget(&host.texts, w);
        status1 = new StatusPage1Widget(&host.texts, w);
        status2 = new StatusPage2Widget(&host.texts, w);
        status3 = new StatusPage3Widget(&host.texts, w);
        edit = new GeneralEditPageWidget(&host.texts, w);
        for (SettingsPageBase *p : std::initializer_list<SettingsPageBase *>{
                 sys1, sys2, sys3, sys3Reset, sys5, cam1, cam2, cam3, video1, video2, audio, media1, media2, decoding})
            p->onLanguageChanged();
        SystemSettingsPageVM shutdown;
        shutdown.hardwareType = 2; // the third card shuts the device down
        sys3->updateFromVm(shutdown);
        SystemSettingsPageVM reset;
        reset.hardwareType = 0; // the third card resets to the factory settings
        sys3Reset->updateFromVm(reset);
        status1->onLanguageChanged();
        status2->onLanguageChanged();
        status3->onLanguageChanged();
    }
    // The chooser's title for one edit type.
    QString editTitle(int type) {
        EditModePageVM vm;
        vm.type = type;
        edit->updateFromVm(vm);
        return edit->titleLabel->text();
    }

    PageHost host;
    SystemSettingsPage1Widget *sys1;
    SystemSettingsPage2Widget *sys2;
    SystemSettingsPage3Widget *sys3, *sys3Reset;
    SystemSettingsPage5Widget *sys5;
    CameraSettingsPage1Widget *cam1;
    CameraSettingsPage2Widget *cam2;
    CameraSettingsPage3Widget *cam3;
    VideoSettingsPage1Widget *video1;
    VideoSettingsPage2Widget *video2;
    Audio_settings_page_widget *audio;
    MediaSettingsPage1Widget *media1;
    MediaSettingsPage2Widget *media2;
    Decoding_settings_page_widget *decoding;
    StatusPage1Widget *status1;
    StatusPage2Widget *status2;
    StatusPage3Widget *status3;
    GeneralEditPageWidget *edit;
};

// One table of the rows, page by page in their order: where the title is
// read, the setting or value the row holds, and a word of each language
// (Chinese, English, Portuguese, French, Japanese, by language id) that
// the title holds. A title whose text was written for another row (a
// brightness card titled "Sleep") fails here.
TEST(RowTitles, EveryTitleNamesTheSettingOfItsRow) {
    ui::fail_on_message(pages_test::kMissingText);
    struct Row {
        std::function<QString(Pages &)> title;
        const char *value;
        std::array<const char *, 5> words;
    };
#define CARD(page, member) [](Pages &p) { return p.page->member.label->text(); }
#define LABEL(page, member) [](Pages &p) { return p.page->member->text(); }
#define EDIT(type) [](Pages &p) { return p.editTitle(type); }
    const Row rows[] = {
        // System settings: language, theme, USB mode; auto standby; standby,
        // reboot and the third card; factory reset.
        {CARD(sys1, languageCard), "the device's language", {"语言", "language", "idioma", "langue", "言語"}},
        {CARD(sys1, themeCard), "the theme", {"主题", "theme", "tema", "thème", "テーマ"}},
        {CARD(sys1, usbModeCard), "the USB port's mode", {"usb", "usb", "usb", "usb", "usb"}},
        {CARD(sys2, autoStandbyCard), "the automatic standby", {"待机", "standby", "espera", "veille", "スタンバイ"}},
        {CARD(sys3, standbyCard), "standby now", {"待机", "standby", "espera", "veille", "スタンバイ"}},
        {CARD(sys3, rebootCard), "reboot", {"重启", "reboot", "reiniciar", "redémarrer", "再起動"}},
        {CARD(sys3, shutdownCard), "shut down (hardware 2)", {"关机", "shut", "desligar", "éteindre", "シャットダウン"}},
        {CARD(sys3Reset, shutdownCard), "factory reset (other hardware)",
         {"出厂", "factory", "fábrica", "réinitialiser", "工場"}},
        {CARD(sys5, resetCard), "factory reset", {"出厂", "factory", "fábrica", "réinitialiser", "工場"}},
        // Camera settings: the screen's lock, brightness, flip; its sleep;
        // the tally switch, mode and light.
        {CARD(cam1, lcdLockCard), "the screen's lock", {"锁定", "lock", "bloqueio", "verrouillage", "ロック"}},
        {CARD(cam1, lcdBrightnessCard), "the screen's brightness",
         {"亮度", "bright", "brilho", "luminosité", "明るさ"}},
        {CARD(cam1, lcdFilpCard), "the screen's flip", {"翻转", "flip", "inverter", "retournement", "反転"}},
        {CARD(cam2, lcdSleepCard), "the screen's sleep time", {"休眠", "sleep", "repouso", "veille", "スリープ"}},
        {CARD(cam3, tallyEnableCard), "tally on or off", {"tally", "tally", "tally", "tally", "タリー"}},
        {CARD(cam3, tallyModeCard), "the tally mode", {"模式", "mode", "modo", "mode", "モード"}},
        {CARD(cam3, tallyLightCard), "the tally light's colour", {"灯", "light", "luz", "lumière", "ライト"}},
        // Video settings: output format, output mute; AI tracking, green screen.
        {CARD(video1, voFormatCard), "the output format", {"格式", "format", "formato", "format", "フォーマット"}},
        {CARD(video1, muteOutCard), "the output's mute", {"静音", "mute", "silenciar", "muette", "ミュート"}},
        {CARD(video2, aiTrackingCard), "AI tracking", {"跟踪", "track", "seguimento", "suivi", "追尾"}},
        {CARD(video2, greenScreenCard), "the green screen", {"绿幕", "green", "verde", "vert", "グリーン"}},
        // Audio settings: the audio switch, the source, the volume.
        {CARD(audio, audioSwitchCard), "audio on or off", {"音频", "audio", "áudio", "audio", "オーディオ"}},
        {CARD(audio, sourceCard), "the audio source", {"源", "source", "fonte", "source", "ソース"}},
        {CARD(audio, volumeCard), "the volume", {"音量", "volume", "volume", "volume", "音量"}},
        // Media settings: the SRT server, the storage, its speed test; NDI, its quality.
        {CARD(media1, srtSwitchCard), "the SRT server", {"srt服务", "srt server", "servidor srt", "serveur srt", "srtサーバー"}},
        {CARD(media1, diskSelectCard), "the recording storage",
         {"存储", "storage", "armazenamento", "stockage", "ストレージ"}},
        {CARD(media1, diskSpeedCard), "the storage's speed test", {"测速", "speed", "velocidade", "vitesse", "速度"}},
        {CARD(media2, ndiSwitchCard), "NDI on or off", {"ndi", "ndi", "ndi", "ndi", "ndi"}},
        {CARD(media2, ndiQualityCard), "the NDI quality", {"画质", "quality", "qualidade", "qualité", "画質"}},
        // Decoding settings: the RTMP server, the SRT server, SRT playback.
        {CARD(decoding, rtmpServerCard), "the RTMP server", {"rtmp服务", "rtmp server", "servidor rtmp", "serveur rtmp", "rtmpサーバー"}},
        {CARD(decoding, srtServerCard), "the SRT server", {"srt服务", "srt server", "servidor srt", "serveur srt", "srtサーバー"}},
        {CARD(decoding, srtPlayCard), "SRT playback", {"播放", "playback", "reprodução", "lecture", "再生"}},
        // Status page 1: the processor's and the memory's load.
        {LABEL(status1, cpuLabel), "cpuPercentLabel: the processor's load", {"cpu", "cpu", "cpu", "cpu", "cpu"}},
        {LABEL(status1, memLabel), "memPercentLabel: the memory's use", {"内存", "mem", "mem", "mém", "mem"}},
        // Status page 2: the video output's format, the output's audio (red while muted).
        {LABEL(status2, typeLabel), "outputValue: the output format", {"输出", "output", "saída", "sortie", "出力"}},
        {LABEL(status2, audioLabel), "audioIcon: the output's audio or its mute",
         {"静音", "mute", "mudo", "muet", "ミュート"}},
        // Status page 3: the audio switch.
        {LABEL(status3, audioTitle), "audioStatus: audio on or off", {"音频", "audio", "áudio", "audio", "音声"}},
        // The option chooser's title for each edit type, over its options.
        {EDIT(0), "language.*", {"语言", "language", "idioma", "langue", "言語"}},
        {EDIT(1), "theme.*", {"主题", "theme", "tema", "thème", "テーマ"}},
        {EDIT(2), "workmode.*", {"工作", "work", "trabalho", "travail", "動作"}},
        {EDIT(3), "fan_mode.*", {"风扇", "fan", "ventoinha", "ventilateur", "ファン"}},
        {EDIT(4), "HOST, DEVICE", {"usb", "usb", "usb", "usb", "usb"}},
        {EDIT(5), "the camera's PTZ protocols", {"协议", "protocol", "protocolo", "protocole", "プロトコル"}},
        {EDIT(6), "camera_settings.lcd_filp_mode", {"翻转", "flip", "inverter", "retournement", "反転"}},
        {EDIT(7), "1 to 30 minutes", {"休眠", "sleep", "repouso", "veille", "スリープ"}},
        {EDIT(8), "tally_mode.*", {"模式", "mode", "modo", "mode", "モード"}},
        {EDIT(9), "tally_light.*", {"灯", "light", "luz", "lumière", "ライト"}},
        {EDIT(10), "the output formats", {"格式", "format", "formato", "format", "フォーマット"}},
        {EDIT(11), "audio_source.*", {"源", "source", "fonte", "source", "ソース"}},
        {EDIT(12), "the NDI qualities", {"画质", "quality", "qualidade", "qualité", "画質"}},
        {EDIT(13), "TF, USB, NAS", {"存储", "storage", "armazenamento", "stockage", "ストレージ"}},
        {EDIT(14), "system_settings.low power hdmi sdi", {"低功耗", "low power", "baixo consumo", "économie", "低消費電力"}},
    };
#undef CARD
#undef LABEL
#undef EDIT
    for (int id = 0; id <= 4; ++id) {
        SCOPED_TRACE(UITextManager::languageName(id).toStdString());
        Pages p(id);
        for (const Row &r : rows) {
            const QString title = r.title(p);
            EXPECT_TRUE(title.contains(QString::fromUtf8(r.words[size_t(id)]), Qt::CaseInsensitive))
                << "\"" << title.toStdString() << "\" titles " << r.value;
        }
    }
}

} // namespace lcd_rowtitles
