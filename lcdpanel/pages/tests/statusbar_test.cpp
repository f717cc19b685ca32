// The status bar: its layout by hardware version (asked of ui::FakeApi),
// the texts it builds, the icon files it picks and where the recording and
// live icons land.
#include "statusbarwidget.h"

#include "page_host.h"

#include "fake_api.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>

namespace lcd_statusbar {

using pages_test::PageHost;

// A bar on a host whose fake daemon reports a hardware version ("" for an
// empty version text, nullptr for no daemon at all).
struct Bar {
    explicit Bar(const char *version, int theme = 1) : host(theme) {
        if (version) {
            const std::string body =
                std::string(R"({"rsp":"succeed","status":"00000","data":{"hardware_version":")") + version + "\"}}";
            api.add({"/system", "getinfo", "get_hardware_version", "", body});
            std::string why;
            EXPECT_TRUE(api.start(host.root.port("http"), &why)) << why;
        }
        bar = host.place(new StatusBarWidget(&host.texts, &host.window), QPoint(0, 0));
    }
    PageHost host;
    ui::FakeApi api;
    StatusBarWidget *bar;
};

StatusBarVM statusPage(int page) {
    StatusBarVM vm;
    vm.pageIndex = page;
    vm.isStatusOrControlPage = page < 6;
    vm.storageId = 0;
    vm.storageLevel = 2;
    return vm;
}

// The bar's main states, in each theme.
class StatusBarThemes : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(BlackAndBlue, StatusBarThemes, ::testing::Values(0, 1));

TEST(StatusBar, TextsOfTimeAndFreeSpace) {
    EXPECT_EQ(StatusBarWidget::durationText(3725), "01:02:05");
    EXPECT_EQ(StatusBarWidget::durationText(0), "00:00:00");
    EXPECT_EQ(StatusBarWidget::durationText(100 * 3600), "100:00:00") << "hours are not kept within a day";
    const struct {
        qint64 mb;
        const char *text;
    } rows[] = {{0, "--"},          {-5, "--"},         {1, "1 MB"},           {999, "999 MB"},
                {1000, "1.0 GB"},   {102399, "100.0 GB"}, {102400, "100 GB"}, {1022976, "999 GB"},
                {1022977, "1.0 TB"}, {qint64(1) << 40, "1048576.0 TB"}};
    for (const auto &r : rows)
        EXPECT_EQ(StatusBarWidget::freeSpaceText(r.mb), r.text) << r.mb;
}

TEST(StatusBar, BatteryFilesByLevelChargingAndWarning) {
    const struct {
        int level, charging, warning;
        bool disabled;
        const char *file; // "" keeps the icon shown
    } rows[] = {
        {19, 0, 0, false, ":/statusbar/recharge1.svg"},
        {20, 0, 0, false, ":/statusbar/recharge2.svg"},
        {79, 1, 0, false, ":/statusbar/recharge4_charge.svg"},
        {80, 0, 0, false, ":/statusbar/recharge5.svg"},
        {0, 0, 0, false, ":/statusbar/recharge1.svg"},
        {150, 1, 0, false, ":/statusbar/recharge5_charge.svg"},
        {10, 0, 2, false, ":/statusbar/recharge1_red_nocharge.svg"},
        {50, 1, 1, true, ":/statusbar/recharge3_red_charge.svg"},
        {50, 0, -1, false, ":/statusbar/recharge3_blue_nocharge.svg"},
        {150, 1, -1, false, ":/statusbar/recharge5_blue_charge.svg"},
        {0, 0, 0, true, ":/statusbar/recharge1_grey_charge.svg"},
        {60, 7, 0, true, ":/statusbar/recharge4_grey_charge.svg"},
        {60, 7, 0, false, ""},
        {60, -1, 2, false, ""},
        {60, 2, -1, false, ""},
    };
    for (const auto &r : rows)
        EXPECT_EQ(StatusBarWidget::batteryIconPath(r.level, r.charging, r.warning, r.disabled), r.file)
            << r.level << " " << r.charging << " " << r.warning << " " << r.disabled;
}

TEST(StatusBar, StorageAndBluetoothFiles) {
    EXPECT_EQ(StatusBarWidget::storageIconPath(0, 1), ":/statusbar/sdcard_0.svg");
    EXPECT_EQ(StatusBarWidget::storageIconPath(1, 3), ":/statusbar/udisk_60.svg");
    EXPECT_EQ(StatusBarWidget::storageIconPath(3, 4), ":/statusbar/nas_full.svg");
    EXPECT_EQ(StatusBarWidget::storageIconPath(0, 5), ":/statusbar/sdcard_unmount.svg");
    EXPECT_EQ(StatusBarWidget::storageIconPath(1, 0), ":/statusbar/udisk_unmount.svg");
    for (int none : {2, 4, -1})
        EXPECT_EQ(StatusBarWidget::storageIconPath(none, 2), "") << none;
    const struct {
        int state;
        const char *file;
    } bt[] = {{0, ":/statusbar/bt_close.svg"},     {1, ":/statusbar/bt_disconnect.svg"},
              {8, ":/statusbar/bt_disconnect.svg"}, {2, ":/statusbar/bt_connected.svg"},
              {3, ":/statusbar/bt_connected.svg"},  {4, ":/statusbar/bt_connect.svg"},
              {5, ":/statusbar/no_bt_device.svg"},  {6, ":/statusbar/bt_close.svg"},
              {7, ":/statusbar/bt_close.svg"},      {-1, ":/statusbar/bt_close.svg"}};
    for (const auto &r : bt)
        EXPECT_EQ(StatusBarWidget::bluetoothIconPath(r.state), r.file) << r.state;
}

TEST(StatusBar, EveryBatteryPictureItCanPickIsInTheResources) {
    for (int level : {0, 20, 40, 60, 80})
        for (int charging : {0, 1})
            for (int warning : {0, 1, 2, -1})
                for (bool disabled : {false, true}) {
                    const QString file = StatusBarWidget::batteryIconPath(level, charging, warning, disabled);
                    EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
                }
}

TEST(StatusBar, LayoutByHardwareVersion) {
    ui::fail_on_message(pages_test::kMissingText);
    const struct {
        const char *version; // nullptr: no daemon
        int number;
        bool battery, ethernet;
        int anchor, networkDivider, wifiX, btX;
    } rows[] = {
        {"30.1.2", 30, true, true, 332, 377, 424, 484},
        {"2.0", 2, true, false, 362, 407, 424, 484},
        {"28.4", 28, false, true, 448, 493, 540, 600},
        {"", -1, false, true, 448, 493, 540, 600},
        {"0.9", 0, false, true, 448, 493, 540, 600},
        {nullptr, 0, false, true, 448, 493, 540, 600},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.version ? r.version : "no daemon");
        Bar b(r.version);
        StatusBarWidget *bar = b.bar;
        EXPECT_EQ(bar->hardwareVersion, r.number);
        EXPECT_EQ(bar->size(), QSize(640, 30));
        EXPECT_EQ(bar->iconAnchorX, r.anchor);
        EXPECT_EQ(bar->sdIcon->geometry(), QRect(r.anchor, 3, 29, 24));
        EXPECT_EQ(bar->networkDivider->x(), r.networkDivider);
        EXPECT_EQ(bar->wifiIcon->x(), r.wifiX);
        EXPECT_EQ(bar->btIcon->x(), r.btX);
        EXPECT_EQ(bar->ethIcon != nullptr, r.ethernet);
        if (bar->ethIcon) {
            EXPECT_EQ(bar->ethIcon->x(), r.wifiX - 30);
        }
        EXPECT_EQ(bar->batteryIcon != nullptr, r.battery);
        EXPECT_EQ(bar->batteryText != nullptr, r.battery);
        if (r.battery) {
            EXPECT_EQ(bar->batteryDivider->x(), 524);
            EXPECT_EQ(bar->batteryText->geometry(), QRect(576, 3, 48, 24));
        }
        // Every refresh runs on any layout, bad values included.
        StatusBarVM vm = statusPage(0);
        vm.batteryCapacity = 150;
        vm.btStatus = 7;
        vm.storageId = -1;
        vm.storageLevel = 5;
        bar->updateFromVm(vm);
        if (r.battery) {
            EXPECT_EQ(bar->batteryText->text(), "150%");
            EXPECT_EQ(pageframe::iconPathOf(bar->batteryIcon), ":/statusbar/recharge5.svg");
        }
        ASSERT_TRUE(b.host.show());
        ui::shot(&b.host.window, std::string("hardware ") + (r.version ? r.version : "none"));
    }
}

TEST_P(StatusBarThemes, RecordingAndLiveLeftOfTheStorageIcon) {
    ui::fail_on_message(pages_test::kMissingText);
    Bar b("1.0", GetParam());
    StatusBarWidget *bar = b.bar;
    ASSERT_TRUE(b.host.show());
    StatusBarVM vm = statusPage(0);
    vm.recordingActive = true;
    vm.streamPublishing = true;
    bar->updateFromVm(vm);
    EXPECT_TRUE(bar->streamDivider->isVisible());
    EXPECT_EQ(bar->streamDivider->geometry(), QRect(431, 5, 1, 20));
    EXPECT_EQ(bar->liveIcon->geometry(), QRect(391, 3, 24, 24));
    EXPECT_EQ(bar->recIcon->geometry(), QRect(361, 3, 24, 24));
    EXPECT_EQ(pageframe::iconPathOf(bar->recIcon), ":/statusbar/rec.svg");
    EXPECT_EQ(pageframe::iconPathOf(bar->liveIcon), ":/statusbar/live.svg");
    ui::shot(&b.host.window, "recording and live on hardware 0, theme " + std::to_string(GetParam()));

    vm.streamPublishing = false;
    bar->updateFromVm(vm);
    EXPECT_FALSE(bar->liveIcon->isVisible());
    EXPECT_EQ(bar->recIcon->geometry(), QRect(391, 3, 24, 24)) << "recording alone";

    vm.recordingActive = false;
    vm.recordStatus = 2;
    bar->updateFromVm(vm);
    EXPECT_TRUE(bar->recIcon->isVisible()) << "paused shows the icon without the recording flag";
    EXPECT_EQ(pageframe::iconPathOf(bar->recIcon), ":/statusbar/rec_pause.svg");

    vm.recordStatus = 0;
    bar->updateFromVm(vm);
    EXPECT_FALSE(bar->recIcon->isVisible());
    EXPECT_FALSE(bar->streamDivider->isVisible());
}

TEST_P(StatusBarThemes, IconsFollowTheModel) {
    ui::fail_on_message(pages_test::kMissingText);
    Bar b("30.0", GetParam());
    StatusBarWidget *bar = b.bar;
    ASSERT_TRUE(b.host.show());
    StatusBarVM vm = statusPage(3);
    vm.storageId = 1;
    vm.storageLevel = 4;
    vm.lanConnected = true;
    vm.wifiOn = true;
    vm.wifiConnected = true;
    vm.apOn = true;
    vm.btStatus = 2;
    vm.lcdLockState = 1;
    vm.batteryCapacity = 55;
    vm.batteryCharging = 1;
    bar->updateFromVm(vm);
    EXPECT_EQ(bar->modeLabel->text(), b.host.texts.textAt("page_title.page_status", 0));
    EXPECT_TRUE(bar->usbIcon->isVisible());
    EXPECT_FALSE(bar->sdIcon->isVisible());
    EXPECT_EQ(pageframe::iconPathOf(bar->usbIcon), ":/statusbar/udisk_full.svg");
    EXPECT_TRUE(bar->networkDivider->isVisible());
    EXPECT_EQ(pageframe::iconPathOf(bar->ethIcon), ":/statusbar/eth_active.svg");
    EXPECT_EQ(pageframe::iconPathOf(bar->wifiIcon), ":/statusbar/wifi_active.svg");
    EXPECT_EQ(pageframe::iconPathOf(bar->apIcon), ":/statusbar/ap_active.svg");
    EXPECT_EQ(pageframe::iconPathOf(bar->btIcon), ":/statusbar/bt_connected.svg");
    EXPECT_TRUE(bar->lockIcon->isVisible());
    EXPECT_EQ(bar->lockIcon->geometry(), QRect(244, 3, 24, 24));
    EXPECT_EQ(bar->batteryText->text(), "55%");
    EXPECT_EQ(pageframe::iconPathOf(bar->batteryIcon), ":/statusbar/recharge3_charge.svg");
    ui::shot(&b.host.window, "control page 1: USB full, every link up, locked, charging");

    // Storage types without an icon, Wi-Fi off, a charging value the sets
    // do not know (the battery icon stays).
    for (int storage : {2, 4, -1}) {
        vm.storageId = storage;
        vm.wifiOn = false;
        vm.lanConnected = false;
        vm.batteryCharging = 3;
        vm.pageIndex = 5;
        bar->updateFromVm(vm);
        EXPECT_FALSE(bar->sdIcon->isVisible() || bar->usbIcon->isVisible() || bar->nasIcon->isVisible()) << storage;
        EXPECT_FALSE(bar->networkDivider->isVisible()) << storage;
        EXPECT_EQ(pageframe::iconPathOf(bar->wifiIcon), ":/statusbar/wifi_off.svg");
        EXPECT_EQ(pageframe::iconPathOf(bar->ethIcon), ":/statusbar/eth_inactive.svg");
        EXPECT_EQ(pageframe::iconPathOf(bar->batteryIcon), ":/statusbar/recharge3_charge.svg");
        EXPECT_EQ(bar->modeLabel->text(), b.host.texts.textAt("page_title.page_status", 2));
    }
    vm.pageIndex = 1;
    vm.lcdLockState = 0;
    bar->updateFromVm(vm);
    EXPECT_EQ(bar->modeLabel->text(), b.host.texts.text("statusbar.workmode.encode"));
    EXPECT_FALSE(bar->lockIcon->isVisible());
}

TEST_P(StatusBarThemes, OtherPagesShowTheTitleAndTheRecordPageItsExtras) {
    ui::fail_on_message(pages_test::kMissingText);
    Bar b(nullptr, GetParam());
    StatusBarWidget *bar = b.bar;
    ASSERT_TRUE(b.host.show());
    StatusBarVM menu = statusPage(6);
    menu.pageTitle = "MENU";
    menu.recordingActive = true;
    bar->updateFromVm(menu);
    EXPECT_TRUE(bar->contextLabel->isVisible());
    EXPECT_EQ(bar->contextLabel->text(), "MENU");
    EXPECT_FALSE(bar->modeDot->isVisible());
    EXPECT_FALSE(bar->modeLabel->isVisible());
    for (QLabel *icon : {bar->recIcon, bar->sdIcon, bar->wifiIcon, bar->btIcon, bar->ethIcon, bar->apIcon})
        EXPECT_FALSE(icon->isVisible());
    ui::shot(&b.host.window, "main menu: the title alone");

    StatusBarVM record = statusPage(25);
    record.pageTitle = "RECORD";
    record.showRecordState = true;
    record.recordStatus = 1;
    record.recordDuration = 3725;
    record.freeSpace = 102400;
    bar->updateFromVm(record);
    EXPECT_TRUE(bar->recDuration->isVisible());
    EXPECT_EQ(bar->recDuration->text(), "01:02:05");
    EXPECT_EQ(bar->recDuration->x(), 277);
    EXPECT_TRUE(bar->diskCapacity->isVisible());
    EXPECT_EQ(bar->diskCapacity->text(), "100 GB");
    EXPECT_EQ(bar->diskCapacity->geometry(), QRect(534, 0, 90, 30));
    EXPECT_TRUE(bar->diskCapacity->alignment() & Qt::AlignRight);
    EXPECT_FALSE(bar->sdIcon->isVisible()) << "page 25 is not below 6";
    ui::shot(&b.host.window, "record page: 01:02:05 and 100 GB");

    record.recordStatus = 0;
    record.freeSpace = 0;
    bar->updateFromVm(record);
    EXPECT_FALSE(bar->recDuration->isVisible());
    EXPECT_EQ(bar->diskCapacity->text(), "--");
    record.storageId = -1;
    bar->updateFromVm(record);
    EXPECT_FALSE(bar->diskCapacity->isVisible()) << "no storage";

    StatusBarVM pairing = statusPage(35);
    pairing.showBtHint = true;
    bar->updateFromVm(pairing);
    EXPECT_TRUE(bar->btHint->isVisible());
    EXPECT_EQ(bar->btHint->text(), b.host.texts.text("bt.bt hint"));
    EXPECT_EQ(bar->btHint->geometry(), QRect(0, 0, 640, 30));
    ui::shot(&b.host.window, "Bluetooth pairing hint");
}

} // namespace lcd_statusbar
