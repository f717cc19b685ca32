// The three status pages, each built alone in both themes: one table of
// view models per page against what its children show, the stream
// alternation of page 2 on its own timer fired by hand, and the
// re-translation cycle of the page frame.
#include "statuspages.h"

#include "page_host.h"

#include "svgiconlabel.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QTimer>

namespace lcd_statuspages {

using pages_test::PageHost;

QString stateOf(const QWidget *w, const char *property = "state") { return w->property(property).toString(); }

TEST(StatusPage1, ModelsAgainstWhatItShows) {
    ui::fail_on_message(pages_test::kMissingText);
    for (int theme : {0, 1}) {
        PageHost h(theme);
        auto *page = h.place(new StatusPage1Widget(&h.texts, &h.window));
        EXPECT_EQ(page->size(), QSize(640, 142));
        EXPECT_EQ(pageframe::classOf(page), "widget1");
        EXPECT_EQ(page->downValue->x(), 448);
        ASSERT_TRUE(h.show());

        StatusPage1VM lan;
        lan.dashboardValid = 1;
        lan.cpuTempC = 70;
        lan.cpuTempF = 158;
        lan.cpuPayload = 100;
        lan.memoryUsagePercent = 34;
        lan.deviceName = "Camera-Hall-West-Balcony"; // 24 characters
        lan.viaLan = true;
        lan.lanDhcp = true;
        lan.ipAddress = "192.168.1.20";
        lan.rxMbps = 12.345;
        lan.txMbps = 0.5;
        lan.showRates = 1;
        page->updateFromVm(lan);
        EXPECT_EQ(page->cpuLabel->text(), h.texts.text("statusp1.label.cpu"));
        EXPECT_EQ(page->tempValue->text(), "70°C");
        EXPECT_EQ(stateOf(page->tempValue), "normal");
        EXPECT_EQ(page->tempFahrenheit->text(), "158°F");
        EXPECT_EQ(page->cpuPercentLabel->text(), "100%");
        EXPECT_EQ(page->cpuBar->value(), 100);
        EXPECT_EQ(page->memBar->value(), 34);
        EXPECT_EQ(page->deviceNameLabel->text(), "Camera-Hall-We...cony");
        EXPECT_EQ(page->networkBadge->text(), h.texts.text("statusp1.badge.dhcp"));
        EXPECT_EQ(pageframe::classOf(page->networkBadge), "v2-p1-badge-dhcp");
        EXPECT_EQ(page->ipValue->text(), "192.168.1.20");
        EXPECT_TRUE(page->upValue->isVisible());
        EXPECT_EQ(page->upValue->text(), "0.50");
        EXPECT_EQ(page->downValue->text(), "12.35");
        EXPECT_FALSE(page->ssidLabel->isVisible());
        ui::shot(&h.window, "status page 1: wired DHCP, theme " + std::to_string(theme));

        StatusPage1VM hot = lan;
        hot.cpuTempC = 71;
        hot.lanDhcp = false;
        hot.deviceName = "Camera-Hall-West-19"; // 19 characters stay whole
        page->updateFromVm(hot);
        EXPECT_EQ(stateOf(page->tempValue), "warning");
        EXPECT_EQ(page->networkBadge->text(), h.texts.text("statusp1.badge.static"));
        EXPECT_EQ(pageframe::classOf(page->networkBadge), "v2-p1-badge-dhcp") << "static keeps the DHCP look";
        EXPECT_EQ(page->deviceNameLabel->text(), "Camera-Hall-West-19");

        StatusPage1VM ap;
        ap.dashboardValid = 0;
        ap.viaAp = true;
        ap.ipAddress = "170.128.88.1";
        ap.apSsid = "";
        page->updateFromVm(ap);
        EXPECT_EQ(page->tempValue->text(), "--°C");
        EXPECT_EQ(stateOf(page->tempValue), "warning") << "an unreadable temperature keeps the last state";
        EXPECT_EQ(page->networkBadge->text(), "AP");
        EXPECT_FALSE(page->upValue->isVisible());
        EXPECT_FALSE(page->downArrow->isVisible());
        EXPECT_TRUE(page->ssidLabel->isVisible());
        EXPECT_EQ(page->ssidLabel->text(), "SSID:---");
        ui::shot(&h.window, "status page 1: access point, theme " + std::to_string(theme));

        StatusPage1VM wifi;
        wifi.dashboardValid = 7; // neither valid nor absent: the temperatures stay
        wifi.viaWifi = true;
        wifi.apSsid = "Office-Upstairs-5G-Extended-Net";
        page->updateFromVm(wifi);
        EXPECT_EQ(page->tempValue->text(), "--°C");
        EXPECT_EQ(page->networkBadge->text(), "WiFi");
        EXPECT_EQ(page->ssidLabel->text(), "SSID:Office-Upstair...-Net");

        StatusPage1VM offline;
        offline.apSsid = "会议室无线网络";
        page->updateFromVm(offline);
        EXPECT_EQ(page->networkBadge->text(), "OFFLINE");
        EXPECT_EQ(pageframe::classOf(page->networkBadge), "v2-p1-badge-static");
        EXPECT_EQ(page->ssidLabel->text(), "SSID:...") << "a CJK name in slot type 3";
        ui::shot(&h.window, "status page 1: offline, theme " + std::to_string(theme));
    }
}

StatusPage2VM streams() {
    StatusPage2VM vm;
    vm.hdmiOutputFormat = "1080p60";
    vm.hdmiAudioSwitch = true;
    vm.mainCodec = 0, vm.mainWidth = 1920, vm.mainHeight = 1080, vm.mainFramerate = 60, vm.mainBitrate = 8000;
    vm.subCodec = 2, vm.subWidth = 640, vm.subHeight = 360, vm.subFramerate = 30, vm.subBitrate = 1000;
    return vm;
}

TEST(StatusPage2, StreamsTakeTurnsOnTheirTimer) {
    ui::fail_on_message(pages_test::kMissingText);
    for (int theme : {0, 1}) {
        PageHost h(theme);
        auto *page = h.place(new StatusPage2Widget(&h.texts, &h.window));
        ASSERT_TRUE(h.show());
        QTimer *turns = ui::timer(page, 3000);
        ASSERT_NE(turns, nullptr);
        EXPECT_TRUE(turns->isActive());

        page->updateFromVm(streams());
        EXPECT_EQ(page->typeLabel->text(), h.texts.text("statusp2.video output"));
        EXPECT_EQ(page->outputValue->text(), "1080p60");
        EXPECT_EQ(pageframe::classOf(page->audioLabel), "v2-p2-status-label");
        EXPECT_EQ(stateOf(page->audioLabel), "normal");
        EXPECT_EQ(static_cast<SvgIconLabel *>(page->audioIcon)->svgPath(), ":/statusp2/sound.svg");
        EXPECT_EQ(page->streamBadge->text(), h.texts.text("statusp2.badge.mainstream"));
        EXPECT_EQ(pageframe::classOf(page->streamBadge), "v2-p2-badge-main");
        EXPECT_EQ(page->codecValue->text(), "H.264");
        EXPECT_EQ(page->resolutionValue->text(), "1920x1080");
        EXPECT_EQ(page->fpsValue->text(), "@ 60FPS");
        EXPECT_EQ(page->bitrateValue->text(), "8000 Kbps");
        EXPECT_TRUE(page->bitrateValue->isVisible());
        ui::shot(&h.window, "status page 2: main stream, theme " + std::to_string(theme));

        ASSERT_TRUE(ui::fire(turns));
        EXPECT_EQ(page->streamBadge->text(), h.texts.text("statusp2.badge.substream"));
        EXPECT_EQ(pageframe::classOf(page->streamBadge), "v2-p2-badge-sub");
        EXPECT_EQ(page->codecValue->text(), "MJPEG");
        EXPECT_EQ(page->resolutionValue->text(), "640x360");
        EXPECT_FALSE(page->bitrateValue->isVisible()) << "MJPEG has no bitrate line";
        EXPECT_FALSE(page->bitrateIcon->isVisible());
        ui::shot(&h.window, "status page 2: sub stream, theme " + std::to_string(theme));

        // A refresh between two ticks draws the stream that is due.
        StatusPage2VM muted = streams();
        muted.hdmiAudioSwitch = false;
        muted.bitrateIsPercent = true;
        muted.subCodec = 5;
        page->updateFromVm(muted);
        EXPECT_EQ(page->codecValue->text(), "MJPEG");
        EXPECT_TRUE(page->bitrateValue->isVisible()) << "codec 5 reads MJPEG but keeps its bitrate";
        EXPECT_EQ(page->bitrateValue->text(), "1000 %");
        EXPECT_EQ(stateOf(page->audioLabel), "active-red");
        EXPECT_EQ(static_cast<SvgIconLabel *>(page->audioIcon)->svgPath(), ":/statusp2/mute.svg");
        ASSERT_TRUE(ui::fire(turns));
        EXPECT_EQ(page->bitrateValue->text(), "8000 %");
        ui::shot(&h.window, "status page 2: muted, bitrates in percent, theme " + std::to_string(theme));
    }
}

TEST(StatusPage3, ModelsAgainstWhatItShows) {
    ui::fail_on_message(pages_test::kMissingText);
    for (int theme : {0, 1}) {
        PageHost h(theme);
        auto *page = h.place(new StatusPage3Widget(&h.texts, &h.window));
        ASSERT_TRUE(h.show());
        const struct {
            bool on;
            int volume, source, codec, rate, bitrate;
            const char *sourceText; // a key, or a fixed text
            const char *codecText, *rateText, *bitrateText, *icon;
            bool volumeRow;
        } rows[] = {
            {true, 50, 0, 0, 0, 0, "audio_source.line", "AAC", "8kHz", "32 kbps", ":/statusp3/sound.svg", true},
            {true, 0, 1, 1, 1, 1, "audio_source.mic", "MP3", "16kHz", "48 kbps", ":/statusp3/mute.svg", true},
            {true, 30, 2, 2, 2, 2, "audio_source.hdmi", "G.711A", "32kHz", "64 kbps", ":/statusp3/sound.svg", false},
            {false, 30, 3, 3, 3, 3, "audio_source.usb", "PCM", "44.1kHz", "96 kbps", ":/statusp3/mute.svg", true},
            {true, 80, 4, 4, 4, 4, "audio_source.bt", "AAC", "48kHz", "128 kbps", ":/statusp3/sound.svg", true},
            {true, 80, 5, 9, 9, 5, "audio_source.outmic", "AAC", "48kHz", "192 kbps", ":/statusp3/sound.svg", true},
            {true, 80, 6, -1, -1, 6, "Unknown", "AAC", "48kHz", "256 kbps", ":/statusp3/sound.svg", true},
            {true, 80, 9, 0, 0, 7, "Unknown", "AAC", "8kHz", "128 kbps", ":/statusp3/sound.svg", true},
            {true, 80, -1, 0, 0, -1, "Unknown", "AAC", "8kHz", "128 kbps", ":/statusp3/sound.svg", true},
        };
        for (const auto &r : rows) {
            SCOPED_TRACE(r.source);
            StatusPage3VM vm;
            vm.audioSwitch = r.on;
            vm.audioVolume = r.volume;
            vm.audioInputType = r.source;
            vm.audioCodec = r.codec;
            vm.audioSampleRateId = r.rate;
            vm.audioBitrateId = r.bitrate;
            page->updateFromVm(vm);
            EXPECT_EQ(page->audioTitle->text(), h.texts.text("statusp3.label.audio"));
            EXPECT_EQ(page->audioStatus->text(), h.texts.text(r.on ? "statusp3.status.on" : "statusp3.status.off"));
            EXPECT_EQ(pageframe::classOf(page->audioStatus), r.on ? "v2-p3-status-on" : "v2-p3-status-off");
            EXPECT_EQ(page->volumeIcon->svgPath(), r.icon);
            EXPECT_EQ(page->volumeValue->text(), QString::number(2 * r.volume));
            EXPECT_EQ(page->volumeBar->value(), r.volume);
            EXPECT_EQ(stateOf(page->volumeBar), r.on ? "enabled" : "disabled");
            EXPECT_EQ(page->volumeBar->isVisible(), r.volumeRow);
            EXPECT_EQ(page->volumeValue->isVisible(), r.volumeRow);
            EXPECT_EQ(page->volumeIcon->isVisible(), r.volumeRow);
            const QString source = QString::fromLatin1(r.sourceText);
            EXPECT_EQ(page->sourceValue->text(), source.contains('.') ? h.texts.text(source) : source);
            EXPECT_EQ(page->codecValue->text(), r.codecText);
            EXPECT_EQ(page->sampleRateValue->text(), r.rateText);
            EXPECT_EQ(page->bitrateValue->text(), r.bitrateText);
            if (r.source == 2 || r.source == 3)
                ui::shot(&h.window, "status page 3: source " + std::to_string(r.source) + ", theme " +
                                        std::to_string(theme));
        }
    }
}

TEST(StatusPages, GesturesLeadToTheirPagesInEveryWorkMode) {
    PageHost h;
    auto *p1 = new StatusPage1Widget(&h.texts, &h.window);
    auto *p2 = new StatusPage2Widget(&h.texts, &h.window);
    auto *p3 = new StatusPage3Widget(&h.texts, &h.window);
    ASSERT_TRUE(h.show());
    const struct {
        QWidget *page;
        const char *name;
        int left, right, edge, up, down;
    } rows[] = {
        {p1, "status page 1", 1, 5, 3, 6, 34},
        {p2, "status page 2", 2, 0, 3, 6, 34},
        {p3, "status page 3", -1, 1, 3, 6, 34},
    };
    for (const auto &r : rows) {
        h.place(r.page);
        r.page->raise();
        for (int mode : {0, 1}) {
            SCOPED_TRACE(std::string(r.name) + " in work mode " + std::to_string(mode));
            h.workMode = mode;
            EXPECT_EQ(pages_test::swipeLeft(h), r.left);
            EXPECT_EQ(pages_test::swipeRight(h), r.right);
            EXPECT_EQ(pages_test::edgeSwipe(h), r.edge);
            EXPECT_EQ(pages_test::swipeUp(h), r.up);
            EXPECT_EQ(pages_test::swipeDown(h), r.down);
            IGestureHandler *g = h.gestures;
            EXPECT_EQ(g->onButtonLongPress(mode, "any"), -1);
            EXPECT_EQ(g->onButtonLongPress_ZF(mode, "any"), -1);
        }
    }
}

TEST(StatusPages, ALanguageChangeShowsAtTheNextRefreshOnce) {
    ui::fail_on_message(pages_test::kMissingText);
    PageHost h(1, 1);
    auto *page = h.place(new StatusPage3Widget(&h.texts, &h.window));
    StatusPage3VM vm;
    vm.audioSwitch = true;
    page->updateFromVm(vm);
    EXPECT_EQ(page->audioTitle->text(), "AUDIO");

    // Two changes before the refresh: the page stays as it was, then takes
    // the last language at its next refresh.
    h.texts.onSystemLanguageChanged(3);
    page->setRetranslatePending(true);
    h.texts.onSystemLanguageChanged(0);
    page->setRetranslatePending(true);
    EXPECT_EQ(page->audioTitle->text(), "AUDIO");
    page->updateFromVm(vm);
    EXPECT_EQ(page->audioTitle->text(), h.texts.text("statusp3.label.audio"));
    EXPECT_NE(page->audioTitle->text(), "AUDIO");
    EXPECT_FALSE(page->retranslatePending);
    ui::shot(&h.window, "status page 3 in Chinese");
}

} // namespace lcd_statuspages
