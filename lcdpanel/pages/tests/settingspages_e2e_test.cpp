// The settings pages on a device with the web service: vidcore behind it,
// the device link's poller reading it, the application manager building the
// pages' view models, the pages showing them. A setting changed the way the
// main window's queue sends it shows on its page at the next cycle, and what
// the page shows is what curl reads from vidcore: the LCD lock, the tally,
// the output format with its output mute, NDI, and the storage.
#include "settingsdialogs.h"
#include "settingspages.h"

#include "api_system.h"
#include "api_transport.h"
#include "api_video.h"
#include "appmanager_test.h"
#include "http_com.h"
#include "svgiconlabel.h"

#include "fixture.h"
#include "kit.h"

#include "page_host.h"
#include "pages_e2e_device.h"

#include "hostroot.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include <memory>
#include <string>

namespace lcd_settings_pages_e2e {

using e2e::Json;

std::string looks(const SettingsCard &c) {
    return c.icon->property("icon-state").toString().toStdString() + "/" +
           c.button->property("btn-state").toString().toStdString();
}

class SettingsPagesE2E : public ::testing::Test {
  protected:
    // The program's one device, shared by its sources.
    static e2e::Device &device() { return pages_e2e::DeviceEnvironment::device(); }
    void SetUp() override {
        device();
        ASSERT_TRUE(pages_e2e::DeviceEnvironment::started()) << device().log_tail(4000);
        ui::fail_on_message(pages_test::kMissingText);
        // The link reads the device's root and talks to its web service, as
        // lcdpanel does on the device; the host's own root gave the texts.
        fs_root_set(device().root());
        ipc_tag_set(device().ipc_tag());
        set_http_port(QString::number(device().http_port()));
        manager.reset(appManagerForTest(nullptr));
    }
    void TearDown() override {
        manager.reset();
        set_http_port(QString());
    }

    // One cycle of the poller for the page on screen, on its own thread
    // class as the poller's thread runs it.
    void poll(int page) {
        api_set_thread_class(ApiThread::kWorker);
        manager->poller()->setCurrentPage(page);
        manager->poller()->pollOnce();
        api_set_thread_class(ApiThread::kGui);
    }
    // A getinfo of the web service (which hands vidcore's routes on), by curl.
    static Json curl_data(const std::string &path, const Json &body) {
        const e2e::CurlReply r = e2e::curl_post(device().http_port(), path + "&login_check_flag=1", body.dump());
        EXPECT_EQ(r.status, 200) << path << " " << r.body;
        const Json reply = r.json();
        EXPECT_EQ(reply.value("status", ""), "00000") << body.dump() << " " << r.body;
        return reply.is_object() && reply.contains("data") ? reply["data"] : Json();
    }

    pages_test::PageHost host;
    std::unique_ptr<AppManager> manager;
};


TEST_F(SettingsPagesE2E, TheLcdLockAndTheTallyShowWhatVidcoreHolds) {
    auto *p16 = host.place(new CameraSettingsPage1Widget(&host.texts, &host.window));
    auto *p18 = new CameraSettingsPage3Widget(&host.texts, &host.window);
    ASSERT_TRUE(host.show());
    const struct {
        int lock, tally, mode;
    } steps[] = {{1, 1, 1}, {0, 1, 2}, {0, 0, 1}};
    for (const auto &s : steps) {
        SCOPED_TRACE("lock " + std::to_string(s.lock) + " tally " + std::to_string(s.tally) + " mode " +
                     std::to_string(s.mode));
        const Json before = curl_data("/system?option=getinfo", {{"group", "lcd"}, {"opt", "get_lcd_info"}});
        ASSERT_EQ(api_set_lcd_info_2(s.lock, before.value("lcd_bright", 50)), "00000");
        ASSERT_EQ(api_set_tally_led_switch(s.tally), "00000");
        ASSERT_EQ(api_set_tally_led_info(s.mode, 1), "00000");

        poll(16);
        CameraSettingsPageVM vm;
        manager->buildCameraSettingsPageVm(vm);
        p16->updateFromVm(vm);
        p18->updateFromVm(vm);

        const Json lcd = curl_data("/system?option=getinfo", {{"group", "lcd"}, {"opt", "get_lcd_info"}});
        const Json tally = curl_data("/system?option=getinfo", {{"group", "tally_led"}, {"opt", "get_tally_led_info"}});
        EXPECT_EQ(lcd.value("lock_stat", -1), s.lock);
        EXPECT_EQ(tally.value("switch", -1), s.tally);
        EXPECT_EQ(tally.value("mode_id", -1), s.mode);
        EXPECT_EQ(p16->lcdLockOn, s.lock != 0);
        EXPECT_EQ(p16->lcdLockCard.icon->property("icon-state").toString(), s.lock ? "active" : "normal");
        EXPECT_EQ(looks(p18->tallyEnableCard), s.tally ? "active/active" : "normal/normal");
        EXPECT_EQ(p18->tallyModeCard.button->isEnabled(), s.tally != 0);
        EXPECT_EQ(p18->tallyLightCard.button->isEnabled(), s.tally != 0 && s.mode == 1);
    }
    host.showOnly(p16);
    ui::shot(&host.window, "camera settings page 16 on a device");
}

TEST_F(SettingsPagesE2E, TheOutputFormatAndItsMuteShowWhatVidcoreHolds) {
    auto *p19 = host.place(new VideoSettingsPage1Widget(&host.texts, &host.window));
    auto *edit = new GeneralEditPageWidget(&host.texts, &host.window);
    ASSERT_TRUE(host.show());
    for (int audio : {0, 1}) {
        SCOPED_TRACE(audio);
        ASSERT_EQ(api_set_output_info_audio_switch(audio), "00000");
        poll(19);
        VideoSettingsPageVM vm;
        manager->buildVideoSettingsPageVm(vm);
        p19->updateFromVm(vm);
        const Json hdmi = curl_data("/video?option=getinfo", {{"group", "hdmi"}, {"opt", "get_output_info"}});
        EXPECT_EQ(hdmi.value("audio_switch", -1), audio);
        EXPECT_EQ(looks(p19->muteOutCard), audio ? "normal/normal" : "active/active");

        // The main window hands the format text to the option page before
        // it opens the format list: vidcore's format is the "actual" one.
        const QString format = QString::fromStdString(hdmi.value("format", ""));
        EXPECT_EQ(vm.hdmiOutputFormat, format);
        edit->setCurrentFormatText(vm.hdmiOutputFormat);
        EditModePageVM list;
        list.type = 10;
        list.returnPage = 19;
        list.value = -1;
        edit->updateFromVm(list);
        ASSERT_GE(edit->options.indexOf(format), 0) << format.toStdString();
        EXPECT_EQ(edit->currentOptionText(), format);
        EXPECT_EQ(edit->optionButton->property("option-state").toString(), "actual");
    }
}

TEST_F(SettingsPagesE2E, NdiAndTheStorageShowWhatVidcoreHolds) {
    auto *p22 = host.place(new MediaSettingsPage1Widget(&host.texts, &host.window));
    auto *p23 = new MediaSettingsPage2Widget(&host.texts, &host.window);
    auto *edit = new GeneralEditPageWidget(&host.texts, &host.window);
    ASSERT_TRUE(host.show());
    for (int mode : {2, 1}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(api_set_ndi_info(mode), "00000");
        poll(22);
        MediaSettingsPageVM vm;
        manager->buildMediaSettingsPageVm(vm);
        p22->updateFromVm(vm);
        p23->updateFromVm(vm);

        const Json ndi = curl_data("/video?option=getinfo", {{"group", "ndi"}, {"opt", "get_ndi_info"}});
        EXPECT_EQ(ndi.value("mode_id", -1), mode);
        EXPECT_EQ(p23->ndiQualityTextLabel->text(), MediaSettingsPage2Widget::ndiQualityText(mode));
        const bool on = ndi.value("switch", 0) != 0;
        EXPECT_EQ(p23->ndiOn, on);
        EXPECT_EQ(p23->ndiQualityCard.button->isEnabled(), !on);
        const QString name = QString::fromStdString(ndi.value("machinename", ""));
        EXPECT_EQ(p23->ndiNameLabel->text(), name.isEmpty() ? QString("--") : name.left(12));

        // The storage the device summary names is the one the disk list
        // opens on (-1: none is present).
        const Json dash = curl_data("/dashboard?option=getinfo", {{"group", "get_dashboard_info"}});
        // A summary that names no storage leaves the SD card (0).
        const int storage = dash.contains("storage") ? dash["storage"].value("present_storage_id", 0) : 0;
        EXPECT_EQ(vm.storageId, storage);
        EXPECT_EQ(p22->diskSelectCard.button->isEnabled(), vm.recordStatus != 1 && vm.recordStatus != 2);
        EditModePageVM list;
        list.type = 13;
        list.returnPage = 22;
        // No storage present opens the list on the SD card.
        const int shown = storage == 3 || storage == 1 ? storage : 0;
        list.value = shown == 3 ? 2 : shown;
        edit->updateFromVm(list);
        EXPECT_EQ(edit->selectedDiskId(), shown);
        EXPECT_EQ(edit->optionButton->property("option-state").toString(), "actual");
    }
}

} // namespace lcd_settings_pages_e2e
