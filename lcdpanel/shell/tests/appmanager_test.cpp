// The application manager's builders against device states the test sets:
// the power hint, the link status page 1 shows, degrees Fahrenheit, the
// present storage, the status bar's signals, control page 3's refresh
// while the white balance mode is 3, the access point's join code read
// back from a QR code, and the seeding from the first snapshot.
#include "api_transport.h"
#include "appmanager_test.h"
#include "http_com.h"
#include "qrcodewidget.h"

#include "fake_api.h"
#include "kit.h"
#include "root.h"
#include "shot.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaType>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace lcd_appmanager {

// A manager whose builders read `state`; its poller runs no thread.
struct Manager {
    ui::Root root;
    DeviceState state;
    // Declared last so that it is destroyed first, while state, which the reader lambda reaches
    // through this, still exists. The captured pointer also means that a Manager must stay where
    // it was constructed.
    std::unique_ptr<AppManager> m;
    explicit Manager(const DeviceState &start = DeviceState()) : state(start) {
        // The lambda returns a copy of state as it is at the call, so a test changes what the next
        // build sees by assigning to state. The constructor has already filled state from start,
        // so the manager can seed itself from it.
        m.reset(appManagerForTest(nullptr, [this] { return state; }));
    }
    // The record is new at every call, so a change flag that settles to false must come from what
    // the manager remembers, not from a comparison with the caller's record.
    StatusBarVM bar(bool *changed = nullptr) {
        StatusBarVM vm;
        m->buildStatusBarVm(vm, changed);
        return vm;
    }
};

// The rows spell out one rule. The battery is low at 10% or less with charging at 0; a charging
// value of 2 counts as charging just as 1 does. Low alone gives 1, warning 1 or 2 alone gives 2 or
// 3, both together give 4, and other warnings such as -1 and 7 count as none. So 10% gives 1 and
// 11% gives 0.
TEST(LcdAppManager, PowerHintFromBatteryAndTemperature) {
    struct Case {
        int capacity, charging, warning, hint;
    };
    const Case cases[] = {
        {8, 0, 0, 1},   {8, 0, 2, 4},  {8, 0, 1, 4},  {8, 1, 2, 3},  {8, 1, 0, 0},  {50, 0, -1, 0},
        {50, 0, 1, 2},  {50, 0, 2, 3}, {50, 0, 7, 0}, {10, 0, -1, 1}, {11, 0, 0, 0}, {5, 2, 1, 2},
        {5, 2, 2, 3},   {5, 2, 0, 0},  {0, 0, 0, 1},
    };
    Manager t;
    QSignalSpy hints(t.m.get(), &AppManager::electricHint);
    // The rows share one manager, so their order matters: the signal expected for a row depends on
    // the hint of the row before. The third row repeats hint 4 and the sixth repeats 0, which are
    // the silent cases.
    int last = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.capacity << "% charging " << c.charging << " warning " << c.warning);
        t.state.batteryCapacity = c.capacity;
        t.state.batteryCharging = c.charging;
        t.state.tempWarningStatus = c.warning;
        hints.clear();
        EXPECT_EQ(t.bar().powerHint, c.hint);
        // Announced only when it changes.
        if (c.hint != last) {
            ASSERT_EQ(hints.count(), 1);
            EXPECT_EQ(hints[0][0].toInt(), c.hint);
        } else {
            EXPECT_EQ(hints.count(), 0);
        }
        last = c.hint;
    }
}

// The order of preference is LAN, Wi-Fi, access point. LAN needs a value above 0, so -1 is down;
// Wi-Fi needs both its switch and status 4, so status 3 falls through to the access point. The
// access point has its own fixed address, while the other rows show lanIp even when no link is up.
// Its rates are filled in but showRates stays 0.
TEST(LcdAppManager, StatusPage1ShowsTheFirstLinkUpAndItsRates) {
    struct Case {
        const char *name;
        int lan;
        bool wifiOn;
        int wifiStatus;
        bool ap;
        bool viaLan, viaWifi, viaAp;
        const char *ip;
        double rx;
        int showRates;
    };
    const Case cases[] = {
        {"LAN and Wi-Fi", 1, true, 4, true, true, false, false, "192.168.5.20", 11.5, 1},
        {"Wi-Fi", 0, true, 4, true, false, true, false, "192.168.5.20", 21.5, 1},
        {"Wi-Fi switched off", 0, false, 4, false, false, false, false, "192.168.5.20", 0, 0},
        {"Wi-Fi not connected, access point", 0, true, 3, true, false, false, true, "170.128.88.1", 31.5, 0},
        {"access point", 0, false, 0, true, false, false, true, "170.128.88.1", 31.5, 0},
        {"nothing", 0, false, 0, false, false, false, false, "192.168.5.20", 0, 0},
        {"LAN run flag below 0", -1, false, 0, false, false, false, false, "192.168.5.20", 0, 0},
    };
    Manager t;
    t.state.lanIp = "192.168.5.20";
    // Each interface has its own pair of rates, with transmit one above receive. A builder that
    // mixed interfaces or swapped directions would therefore fail, and the table needs to hold
    // only the receive rate.
    t.state.eth0RxMbps = 11.5;
    t.state.eth0TxMbps = 12.5;
    t.state.wlan0RxMbps = 21.5;
    t.state.wlan0TxMbps = 22.5;
    t.state.wlan1RxMbps = 31.5;
    t.state.wlan1TxMbps = 32.5;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        t.state.lanConnected = c.lan;
        t.state.wifiSwitch = c.wifiOn;
        t.state.wifiConnectStatus = c.wifiStatus;
        t.state.apSwitch = c.ap;
        StatusPage1VM vm;
        t.m->buildStatusPage1Vm(vm);
        EXPECT_EQ(vm.viaLan, c.viaLan);
        EXPECT_EQ(vm.viaWifi, c.viaWifi);
        EXPECT_EQ(vm.viaAp, c.viaAp);
        EXPECT_EQ(vm.ipAddress, c.ip);
        EXPECT_EQ(vm.rxMbps, c.rx);
        // With no link both rates are 0; otherwise transmit is receive plus 1. The .5 values are
        // exact in binary, so comparing doubles for equality is sound here.
        EXPECT_EQ(vm.txMbps, c.rx == 0 ? 0 : c.rx + 1);
        EXPECT_EQ(vm.showRates, c.showRates);
        // The manager keeps the record it has just handed out, so the getter must agree with it.
        EXPECT_EQ(t.m->statusPage1Vm(), vm);
        EXPECT_EQ(t.m->buildStandbyPageVm().ipAddress, c.ip);
    }
}

TEST(LcdAppManager, FahrenheitTruncatesTowardZero) {
    Manager t;
    // The truncation applies to the product before 32 is added. For 37, 333 / 5 is 66 and the
    // result 98. For -17, -153 / 5 is -30 and the result 2, where truncating the whole sum of 1.4
    // would give 1; -1 gives 31 in the same way.
    for (auto [c, f] : {std::pair{-40, -40}, {37, 98}, {-1, 31}, {0, 32}, {100, 212}, {-17, 2}}) {
        t.state.cpuTemp = c;
        StatusPage1VM vm;
        t.m->buildStatusPage1Vm(vm);
        EXPECT_EQ(vm.cpuTempC, c);
        EXPECT_EQ(vm.cpuTempF, f) << c;
    }
}

TEST(LcdAppManager, ThePresentStorageChoosesItsTask) {
    struct Case {
        int storage;
        int status, duration;
        qint64 freeSpace;
        const char *index;
    };
    // Ids 0, 1 and 3 select the SD, USB and NAS figures. Ids 2 and -1 match none of them: status,
    // duration and free space are 0, yet the index is still the SD card's.
    const Case cases[] = {
        {0, 1, 100, 1000, "sdcard_0"}, {1, 2, 200, -2000, "usb_0"}, {3, 1, 300, 3000, "nas_0"},
        {2, 0, 0, 0, "sdcard_0"},      {-1, 0, 0, 0, "sdcard_0"},
    };
    Manager t;
    t.state.sdRecordStatus = 1, t.state.sdRecordDuration = 100, t.state.sdFreeSpace = 1000;
    // A free space past 2^31 that the cache holds as a negative number
    // stays negative: widened with its sign.
    t.state.usbRecordStatus = 2, t.state.usbRecordDuration = 200, t.state.usbFreeSpace = -2000;
    t.state.nasRecordStatus = 1, t.state.nasRecordDuration = 300, t.state.nasFreeSpace = 3000;
    t.state.sdRecordIndex = "sdcard_0", t.state.usbRecordIndex = "usb_0", t.state.nasRecordIndex = "nas_0";
    // One device present is enough for anyStoragePresent, whichever id is selected, so the check
    // below holds even for the row with -1.
    t.state.usbPresent = true;
    t.state.storageLevel = 2;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.storage);
        t.state.presentStorageId = c.storage;
        const StatusBarVM bar = t.bar();
        EXPECT_EQ(bar.storageId, c.storage);
        EXPECT_EQ(bar.storageLevel, 2);
        EXPECT_EQ(bar.recordStatus, c.status);
        EXPECT_EQ(bar.recordDuration, c.duration);
        EXPECT_EQ(bar.freeSpace, c.freeSpace);
        // The encoder and media records must pick the same task as the status bar, since all three
        // are built from the same presentStorageId.
        EncoderShortcutPageVM enc;
        t.m->buildEncoderShortcutPageVm(enc);
        EXPECT_EQ(enc.recordStatus, c.status);
        EXPECT_EQ(enc.recordIndex, c.index);
        EXPECT_EQ(enc.storageId, c.storage);
        EXPECT_TRUE(enc.anyStoragePresent);
        MediaSettingsPageVM media;
        t.m->buildMediaSettingsPageVm(media);
        EXPECT_EQ(media.storageId, c.storage);
        EXPECT_EQ(media.recordStatus, c.status);
    }
}

TEST(LcdAppManager, LanguageAndRunStatusAreAnnouncedOnceTheLockAtEveryBuild) {
    DeviceState start;
    start.languageId = 1;
    start.runStatus = 1;
    start.lcdLockStat = 1;
    Manager t(start);
    QSignalSpy language(t.m.get(), &AppManager::systemLanguageChanged);
    QSignalSpy run(t.m.get(), &AppManager::runStatusChanged);
    QSignalSpy lock(t.m.get(), &AppManager::lcdlockChanged);

    // The language was known at the start; the manager's run status starts
    // at 0, so the device's 1 is news.
    bool changed = true;
    // The flag goes in as true, so finding it false afterwards shows that the build writes it in
    // both directions instead of only raising it.
    t.bar(&changed);
    EXPECT_EQ(language.count(), 0);
    // The run status is announced although the flag stays false: the signal and the record's
    // change flag are separate answers, and one cannot stand in for the other.
    ASSERT_EQ(run.count(), 1);
    EXPECT_EQ(run[0][0].toInt(), 1);
    EXPECT_FALSE(changed) << "the seeded fields were already known";
    t.bar(&changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(language.count(), 0);
    EXPECT_EQ(run.count(), 1);

    // Both values move at once; the first build after that reports them and the second is quiet,
    // which leaves one language signal and two run signals in total.
    t.state.languageId = 0;
    t.state.runStatus = 0;
    t.bar(&changed);
    EXPECT_TRUE(changed);
    t.bar(&changed);
    EXPECT_FALSE(changed);
    ASSERT_EQ(language.count(), 1);
    EXPECT_EQ(language[0][0].toInt(), 0);
    ASSERT_EQ(run.count(), 2);
    EXPECT_EQ(run[1][0].toInt(), 0);

    ASSERT_EQ(lock.count(), 4) << "one at every build, changed or not";
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(lock[i][0].toInt(), 1);

    QSignalSpy mode(t.m.get(), &AppManager::workModeChanged);
    // This spy was created after the four builds, so its single entry comes from this call.
    t.m->workModeProcess(1);
    ASSERT_EQ(mode.count(), 1);
    EXPECT_EQ(mode[0][0].toInt(), 1);
}

TEST(LcdAppManager, ControlPage3RefreshesAtEveryBuildWhileTheWhiteBalanceModeIs3) {
    DeviceState start;
    start.wbModeId = 1;
    start.exposureGain = 7;
    start.aeLockStatus = 1;
    Manager t(start);
    ControlPage3VM vm;
    // Building twice separates the unseeded exposure lock, which makes the first build report a
    // change, from the steady state, in which nothing does.
    bool changed = false;
    // Seeded with every field but the exposure lock.
    t.m->buildControlPage3Vm(vm, &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(vm.exposureGain, 7);
    t.m->buildControlPage3Vm(vm, &changed);
    EXPECT_FALSE(changed);
    t.state.wbModeId = 3;
    for (int i = 0; i < 3; ++i) {
        // Cleared on every round so that each true comes from that build. The first could be
        // explained by the mode going from 1 to 3; the second and third happen with no state
        // changed at all.
        changed = false;
        t.m->buildControlPage3Vm(vm, &changed);
        EXPECT_TRUE(changed) << i;
    }
    EXPECT_EQ(t.m->controlPage3Vm().wbModeId, 3);
    t.state.wbModeId = 2;
    t.m->buildControlPage3Vm(vm, &changed);
    // The first build after leaving mode 3 may still report the new mode, so the quiet result is
    // checked on the second.
    t.m->buildControlPage3Vm(vm, &changed);
    EXPECT_FALSE(changed);

    // Control page 1 is seeded too, but not with the autofocus lock.
    start.currentZoom = 250;
    // A separate manager, since seeding happens from the state given at construction. The zoom of
    // 250 is not reported as news by the first build, so it was taken over then.
    Manager t1(start);
    ControlPage1VM page1;
    t1.m->buildControlPage1Vm(page1, &changed);
    EXPECT_FALSE(changed);
    t1.state.afLockStatus = 1;
    t1.m->buildControlPage1Vm(page1, &changed);
    EXPECT_TRUE(changed);
}

TEST(LcdAppManager, TheAccessPointJoinCodeReadsBackFromAQrCode) {
    Manager t;
    // The SSID and the pass phrase between them hold the five characters that the join code
    // escapes with a backslash: semicolon, comma, colon, double quote and the backslash itself.
    // Unescaped, a semicolon in the name would end the field early.
    t.state.apSsid = "Cam;A,B";
    t.state.apPsk = "p:\"w\\d";
    t.state.lanIp = "10.1.2.3";
    // The values are name, switchOn and status in that order; the checks below use 1 and 2 so that
    // swapping the last two would show.
    t.state.nasList = {{"archive", 1, 2}, {"backup", 0, 0}};
    t.state.lanConnected = 0;
    // Status 2 already counts as active in this record, whereas status page 1 turns down 3, so the
    // two tests of the same field must not be merged.
    t.state.wifiConnectStatus = 2;
    NetworkSettingsPageVM vm;
    t.m->buildNetworkSettingsPageVm(vm);
    const QString code = "WIFI:S:Cam\\;A\\,B;T:WPA;P:p\\:\\\"w\\\\d;H:false;;";
    EXPECT_EQ(vm.apQrText, code);
    EXPECT_EQ(vm.apWebUrl, "http://170.128.88.1");
    // The address follows lanIp even though the LAN is down here.
    EXPECT_EQ(vm.lanWebUrl, "http://10.1.2.3");
    EXPECT_TRUE(vm.anyNetwork);
    EXPECT_FALSE(vm.lanActive);
    EXPECT_TRUE(vm.wifiActive);
    EXPECT_TRUE(vm.lanOrWifiActive);
    ASSERT_EQ(vm.nasList.size(), 2);
    EXPECT_EQ(vm.nasList[0].name, "archive");
    EXPECT_EQ(vm.nasList[0].switchOn, 1);
    EXPECT_EQ(vm.nasList[0].status, 2);
    EXPECT_EQ(vm.nasList[1].name, "backup");

    QWidget host;
    host.resize(300, 300);
    auto *lay = new QVBoxLayout(&host);
    // The reader looks at the whole host, so these margins supply the blank border a QR code needs
    // around it. With 24 on each side the 250 pixel code takes 298 of the 300.
    lay->setContentsMargins(24, 24, 24, 24);
    auto *qr = new QrcodeWidget(&host);
    qr->setFixedSize(250, 250);
    lay->addWidget(qr);
    host.show();
    // The code can be read only once it is painted, so the window has to be exposed first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    qr->setText(vm.apQrText);
    qr->update();
    // The decoded text is compared with its backslashes still in place: the reader returns the raw
    // payload and does not interpret the fields.
    EXPECT_EQ(ui::read_qr(&host), code.toStdString());
    ui::shot(&host, "the access point's join code");

    // An empty pass phrase leaves nothing between the two fields.
    t.state.apPsk.clear();
    t.m->buildNetworkSettingsPageVm(vm);
    EXPECT_TRUE(vm.apQrText.endsWith(";T:WPA;P:;H:false;;"));
}

TEST(LcdAppManager, BuildersCopyTheirFieldsAndTellChanges) {
    // The state is filled after construction, so these values are not part of the seeding and the
    // first build reports them as changes.
    Manager t;
    t.state.apSwitch = true;
    t.state.apSsid = "直播间";
    t.state.wifiSsid = "Büro";
    t.state.wifiMac = "00:11:22:33:44:55";
    t.state.presetValid[2] = 1;
    t.state.presetName[2] = "Stage";
    t.state.shortcutList = {{"list", {{{"function", "LockLcd"}}, {{"function", "Restart"}}}}};
    t.state.osdLayouts = {{4, "clock", true, 1}};
    t.state.pushTargets = {{0, "rtmp", true, 1, 3000}};

    ConnectAppVM app;
    bool changed = false;
    t.m->buildConnectAppVm(app, &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(app.apSsid, "直播间") << "UTF-8 bytes as they came";
    EXPECT_EQ(app.wifiSsid, "Büro");
    EXPECT_EQ(app.appConnectState, 0);
    t.m->buildConnectAppVm(app, &changed);
    EXPECT_FALSE(changed);

    ControlPage2VM presets;
    t.m->buildControlPage2Vm(presets, &changed);
    EXPECT_EQ(presets.presetName[2], "Stage");
    EXPECT_EQ(presets.presetValid[2], 1);
    t.state.presetName[2] = "Desk";
    t.m->buildControlPage2Vm(presets, &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(t.m->controlPage2Vm().presetName[2], "Desk");

    ShortcutVM shortcuts;
    t.m->buildShortcutVm(shortcuts, &changed);
    EXPECT_TRUE(changed);
    const QJsonArray list = shortcuts.shortcutList.toObject().value("list").toArray();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[1].toObject().value("function").toString(), "Restart");
    // Only the inner list grows; the map still has its single key, so the comparison has to go
    // into the nested values.
    t.state.shortcutList["list"].push_back({{"function", "Standby"}});
    t.m->buildShortcutVm(shortcuts, &changed);
    EXPECT_TRUE(changed) << "the list takes part in the comparison";

    EncoderShortcutPageVM enc;
    t.m->buildEncoderShortcutPageVm(enc, &changed);
    ASSERT_EQ(enc.osdLayouts.size(), 1);
    EXPECT_EQ(enc.osdLayouts[0].name, "clock");
    ASSERT_EQ(enc.pushTargets.size(), 1);
    EXPECT_EQ(enc.pushTargets[0].bandwidth, 3000);

    // The constant records leave the flag as the caller set it.
    for (bool given : {false, true}) {
        // Both starting values are needed: with one alone, a builder that wrote that same value
        // would look like one that leaves the flag untouched.
        changed = given;
        DecodingSettingsPageVM decoding;
        t.m->buildDecodingSettingsPageVm(decoding, &changed);
        DecoderShortcutPageVM decoder;
        t.m->buildDecoderShortcutPageVm(decoder, &changed);
        ConnectBTVM bt;
        t.m->buildConnectBtVm(bt, &changed);
        CountDownVM count;
        t.m->buildCountDownVm(count, &changed);
        EXPECT_EQ(changed, given);
    }

    t.state.batteryCapacity = 42;
    t.state.chargeModeDisabled = 1;
    t.state.hardwareType = 30;
    // This builder returns its record and takes the standby state as an argument, unlike the ones
    // above that fill the caller's record. No date or time is set here, and the texts are dashes.
    const DynamicScreensaverVM saver = t.m->buildDynamicScreensaverVm(true);
    EXPECT_EQ(saver.dateText, "----.--.--");
    EXPECT_EQ(saver.timeText, "--:--:--");
    EXPECT_EQ(saver.batteryCapacity, 42);
    EXPECT_EQ(saver.chargeModeDisabled, 1);
    EXPECT_TRUE(saver.standbyActive);
    EXPECT_EQ(saver.hardwareType, 30);
}

TEST(LcdAppManager, RegistersTheRecordsItSendsAsMetaTypes) {
    // The manager is not used further, but it has to exist before the lookup: type() finds a name
    // only once it has been registered, and queued signals need that to copy their arguments.
    Manager t;
    for (const char *name : {"StatusBarVM", "StatusPage1VM", "StatusPage2VM", "StatusPage3VM", "ControlPage1VM",
                             "ControlPage2VM", "ControlPage3VM", "SystemSettingsPageVM", "NetworkSettingsPageVM",
                             "CameraSettingsPageVM", "VideoSettingsPageVM", "AudioSettingsPageVM",
                             "MediaSettingsPageVM", "DecodingSettingsPageVM", "EncoderShortcutPageVM", "ConnectBTVM",
                             "ShortcutVM", "DynamicScreensaverVM"})
        EXPECT_NE(QMetaType::type(name), int(QMetaType::UnknownType)) << name;
}

TEST(LcdAppManager, AsTheMainWindowMakesItTheBuildersReadThePollersCache) {
    ui::Root root;
    ui::FakeApi api;
    api.add({"/system", "getinfo", "lcd", "get_lcd_info",
             R"({"rsp":"succeed","status":"00000","data":{"lock_stat":1,"lcd_bright":7,)"
             R"("lcd_revolve_mode":{"select_id":2},"LCD_sleep":3}})"});
    std::string why;
    // The server must be listening and the port read before the manager is created and told the
    // port, since its poller then fetches by itself.
    ASSERT_TRUE(api.start(root.port("http"), &why)) << why;
    readHttpPort(); // as lcdpanel does at its start
    auto m = std::make_unique<AppManager>();
    m->initWifi(QString::number(root.port("http")));
    CameraSettingsPageVM vm;
    // The answer arrives through the poller's thread, so the record is rebuilt on each round until
    // the brightness of 7 from the reply appears. The other fields come from the same reply and
    // can then be checked without waiting.
    ASSERT_TRUE(e2e::poll_until(
        [&] {
            m->buildCameraSettingsPageVm(vm);
            return vm.lcdBright == 7;
        },
        10000, 20));
    EXPECT_TRUE(vm.lcdLocked);
    EXPECT_EQ(vm.lcdRevolveMode, 2);
    EXPECT_EQ(vm.lcdSleep, 3);
    EXPECT_EQ(m->cameraSettingsPageVm(), vm);
    QSignalSpy lock(m.get(), &AppManager::lcdlockChanged);
    StatusBarVM bar;
    m->buildStatusBarVm(bar);
    ASSERT_EQ(lock.count(), 1);
    EXPECT_EQ(lock[0][0].toInt(), 1);
    // Gone while its poll thread and the scan worker's thread run.
    m.reset();
    // Runs what those threads may have queued; Qt discards events posted to an object once it is
    // destroyed, so nothing may reach the manager now.
    QCoreApplication::processEvents();
    // The port outlives this test's objects, so it is cleared to keep later tests from inheriting
    // it.
    set_http_port(QString());
}

} // namespace lcd_appmanager
