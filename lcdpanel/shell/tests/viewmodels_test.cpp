// The view models: defaults, equality over every field (a field the
// comparison misses is a page that never refreshes), independent copies,
// the records as meta types, and the Wi-Fi join code read back from a QR
// code.
#include "qrcodewidget.h"
#include "viewmodels.h"

#include "shot.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QVBoxLayout>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <initializer_list>

namespace lcd_viewmodels {

// One step away from any value of each field type.
void bump(bool &b) { b = !b; }
// The overload is chosen by the type of the field, so a view model with a field of a new type
// needs one more bump here before F can name it.
void bump(int &i) { ++i; }
// Adding 2^33 leaves the low 32 bits as they were, so a comparison that narrows the value to an
// int would call both equal and fail the test.
void bump(qint64 &i) { i += qint64(1) << 33; }
// Wraps from 255 to 0, which is still a different value.
void bump(quint8 &i) { ++i; }
// Small enough that a comparison of rounded values, or with a wide tolerance, would miss it.
void bump(double &d) { d += 0.001; }
void bump(QString &s) { s += QStringLiteral("x"); }
void bump(std::string &s) { s += "x"; }
void bump(QStringList &l) { l << QStringLiteral("x"); }
// Replaces the value instead of changing it, so it counts as a step only while the value is not
// already the string "x".
void bump(QJsonValue &j) { j = QJsonValue(QStringLiteral("x")); }
// Changes the last of the eight elements, so a comparison that stops early is noticed.
void bump(std::array<int, 8> &a) { ++a[7]; }
void bump(std::array<QString, 8> &a) { a[7] += QStringLiteral("x"); }
// Appends a default element, which changes the length. The fields of the elements are not reached
// this way; the entry types are therefore compared in calls of their own.
template <class T> void bump(QList<T> &l) { l.append(T()); }
template <class T> void bump(QVector<T> &l) { l.append(T()); }

// Wraps a field name in a function that changes this field. The parameter is auto, so the same
// macro serves every view model, and a name the type does not have stops the build.
#define F(member) [](auto &v) { bump(v.member); }

// Checks == and != against a default object with one field changed at a time. T has to be written
// at the call, because it cannot be deduced from a braced list of lambdas. A field left out of the
// list goes unnoticed, so a new field in a view model needs its entry in the call.
template <class T> void expectEveryFieldCompared(const char *name, std::initializer_list<std::function<void(T &)>> changes) {
    const T base;
    // Two default objects must be equal first. A field without a fixed start value could differ by
    // chance and make the checks below worthless.
    EXPECT_TRUE(base == T()) << name;
    EXPECT_FALSE(base != T()) << name;
    int i = 0;
    for (const auto &change : changes) {
        // Starts from the default again in each round, so the changed field is the only difference
        // and a failure points at it alone.
        T other = base;
        change(other);
        EXPECT_FALSE(other == base) << name << ": field " << i << " is not compared";
        // Checked apart from ==, so the two operators cannot disagree about a field.
        EXPECT_TRUE(other != base) << name << ": field " << i;
        // A copy that lost the changed field would differ from its source, so this covers copying
        // field by field too.
        const T copy = other;
        EXPECT_TRUE(copy == other) << name << ": field " << i;
        // The position in the list is what a failure prints, counted from 0: "field 3" is the
        // fourth entry of the call.
        ++i;
    }
}

TEST(LcdViewModels, EveryFieldTakesPartInTheComparison) {
    // Fields named reserved are listed like the others: a change in them has to make two objects
    // differ as well.
    expectEveryFieldCompared<StatusBarVM>(
        "StatusBarVM",
        {F(showRecordState), F(showBtHint), F(showAuxIcon), F(recordStatus), F(recordDuration), F(freeSpace),
         F(storageId), F(storageLevel), F(recordingActive), F(streamPublishing), F(usbPresent), F(sdPresent),
         F(nasPresent), F(lanConnected), F(wifiOn), F(wifiConnected), F(apOn), F(isDialog),
         F(isStatusOrControlPage), F(pageIndex), F(pageTitle), F(hardwareType), F(languageId), F(runStatus),
         F(btStatus), F(batteryCapacity), F(batteryCharging), F(powerHint), F(tempWarningStatus),
         F(chargeModeDisabled), F(lcdLockState), F(reserved)});
    expectEveryFieldCompared<StatusPage1VM>(
        "StatusPage1VM", {F(dashboardValid), F(cpuTempC), F(cpuTempF), F(cpuPayload), F(memoryUsagePercent),
                          F(deviceName), F(lanDhcp), F(viaLan), F(viaWifi), F(viaAp), F(ipAddress), F(rxMbps),
                          F(txMbps), F(apSsid), F(showRates), F(hardwareType)});
    expectEveryFieldCompared<StatusPage2VM>(
        "StatusPage2VM",
        {F(decoderMode), F(decoderWidth), F(decoderHeight), F(decoderFramerate), F(hdmiOutputFormat),
         F(bitrateIsPercent), F(hdmiAudioSwitch), F(ndiEnabled), F(mainCodec), F(mainWidth), F(mainHeight),
         F(mainFramerate), F(mainBitrate), F(subCodec), F(subWidth), F(subHeight), F(subFramerate), F(subBitrate),
         F(decoderBitrate), F(decoderReserved1), F(decoderReserved2), F(decoderReserved3), F(decoderReserved4),
         F(decoderSourceName), F(decoderVideoCodec), F(decoderAudioCodec)});
    expectEveryFieldCompared<StatusPage3VM>("StatusPage3VM",
                                            {F(audioSwitch), F(audioVolume), F(audioBitrateId),
                                             F(audioSampleRateId), F(audioInputType), F(audioCodec)});
    expectEveryFieldCompared<ControlPage1VM>(
        "ControlPage1VM",
        {F(currentFocus), F(currentZoom), F(focusMode), F(reserved), F(zoomMax), F(tallyColorId), F(afLockStatus),
         F(hybridZoomMode), F(opticalMin), F(opticalMax), F(opticalCur), F(digitalMin), F(digitalMax),
         F(digitalCur), F(hybridMin), F(hybridOptical), F(hybridMax), F(hybridLoseless), F(hybridCur),
         F(digitalZoomEnable), F(lcdRevolveMode)});
    // F changes element 7 of each array. The three functions change elements 0, 0 and 3, so a
    // comparison of the last element alone would not pass.
    expectEveryFieldCompared<ControlPage2VM>(
        "ControlPage2VM", {F(presetValid), F(presetName), F(presetAtCurrentZoom), F(tallyColorId),
                           [](ControlPage2VM &v) { ++v.presetValid[0]; },
                           [](ControlPage2VM &v) { v.presetName[0] = "home"; },
                           [](ControlPage2VM &v) { ++v.presetAtCurrentZoom[3]; }});
    expectEveryFieldCompared<ControlPage3VM>(
        "ControlPage3VM", {F(exposureModeId), F(aeLockStatus), F(zoomSpeed), F(focusSpeed), F(nr2dId), F(styleId),
                           F(wbVarId), F(wbModeId), F(apertureId), F(shutterId), F(exposureBias), F(exposureGain),
                           F(tallyColorId)});
    expectEveryFieldCompared<StandbyPageVM>("StandbyPageVM", {F(dateText), F(timeText), F(ipAddress)});
    expectEveryFieldCompared<DynamicScreensaverVM>(
        "DynamicScreensaverVM", {F(dateText), F(timeText), F(batteryCapacity), F(batteryCharging),
                                 F(tempWarningStatus), F(chargeModeDisabled), F(reserved), F(standbyActive),
                                 F(hardwareType)});
    expectEveryFieldCompared<ConnectAppVM>("ConnectAppVM",
                                           {F(apOn), F(apSsid), F(apPsk), F(wifiConnectStatus), F(wifiSsid),
                                            F(appConnectState), F(languageId), F(btDiscoverable), F(wifiMac)});
    expectEveryFieldCompared<ConnectBTVM>("ConnectBTVM", {F(value)});
    expectEveryFieldCompared<CountDownVM>("CountDownVM", {F(value)});
    // The function puts an object inside an array inside an object, so the copy has to stay equal
    // through nested JSON, not just for a plain string.
    expectEveryFieldCompared<ShortcutVM>(
        "ShortcutVM", {F(hardwareType), F(btDiscoverable), F(shortcutList), [](ShortcutVM &v) {
                           v.shortcutList = QJsonObject{{"list", QJsonArray{QJsonObject{{"function", "LockLcd"}}}}};
                       }});
    expectEveryFieldCompared<EditModePageVM>(
        "EditModePageVM", {F(type), F(returnPage), F(value), F(reserved), F(workMode), F(hardwareType)});
    expectEveryFieldCompared<SliderModePageVM>("SliderModePageVM", {F(type), F(returnPage), F(value)});
    expectEveryFieldCompared<ConfirmDialogPageVM>("ConfirmDialogPageVM", {F(type), F(returnPage), F(argument)});
    expectEveryFieldCompared<SystemSettingsPageVM>(
        "SystemSettingsPageVM", {F(reserved), F(usbOtgId), F(deviceName), F(deviceStartTime), F(persistentTime),
                                 F(hardwareVersion), F(firmwareVersion), F(serialNumber), F(hardwareType),
                                 F(lowpowerSleepMode), F(lowpowerMode)});
    // A list is compared through the == of its elements, so the entry type is checked field by
    // field here and the page after it needs only the list as a whole.
    expectEveryFieldCompared<NetworkSettingsPageVM::NasEntry>("NasEntry", {F(name), F(switchOn), F(status)});
    // The list is changed twice: F appends a default entry, and the function sets one whose name
    // and switch are filled in.
    expectEveryFieldCompared<NetworkSettingsPageVM>(
        "NetworkSettingsPageVM",
        {F(wifiOn), F(apOn), F(btStatus), F(anyNetwork), F(lanActive), F(wifiActive), F(lanOrWifiActive),
         F(apQrText), F(apWebUrl), F(lanWebUrl), F(nasList),
         [](NetworkSettingsPageVM &v) { v.nasList = {NetworkSettingsPageVM::NasEntry{"a", 1, 0}}; }});
    expectEveryFieldCompared<CameraSettingsPageVM>(
        "CameraSettingsPageVM", {F(ptzProtocol), F(ptzProtocolSet), F(lcdLocked), F(lcdBright), F(tallyLedOn),
                                 F(tallyLedModeId), F(tallyLedColorId), F(lcdRevolveMode), F(lcdSleep)});
    expectEveryFieldCompared<VideoSettingsPageVM>("VideoSettingsPageVM", {F(hdmiAudioSwitch), F(hdmiOutputFormat)});
    expectEveryFieldCompared<AudioSettingsPageVM>("AudioSettingsPageVM",
                                                  {F(audioSwitch), F(audioVolume), F(audioInputType)});
    expectEveryFieldCompared<MediaSettingsPageVM>(
        "MediaSettingsPageVM", {F(ndiSwitch), F(ndiModeId), F(ndiMachineName), F(srtLocalSwitch), F(storageId),
                                F(recordStatus), F(reserved)});
    expectEveryFieldCompared<DecodingSettingsPageVM>("DecodingSettingsPageVM",
                                                     {F(option1), F(option2), F(option3)});
    expectEveryFieldCompared<EncoderShortcutPageVM::OsdLayoutEntry>("OsdLayoutEntry",
                                                                    {F(id), F(name), F(switchOn), F(layoutStatus)});
    expectEveryFieldCompared<EncoderShortcutPageVM::PushTargetEntry>("PushTargetEntry",
                                              {F(index), F(name), F(switchOn), F(publishStatus), F(bandwidth)});
    // pushTargets gets a filled entry besides the default one appended by F; the fields of both
    // entry types are covered by the two calls before.
    expectEveryFieldCompared<EncoderShortcutPageVM>(
        "EncoderShortcutPageVM",
        {F(recordStatus), F(recordIndex), F(anyStoragePresent), F(storageId), F(storageLevel), F(osdLayouts),
         F(pushTargets), [](EncoderShortcutPageVM &v) {
             v.pushTargets = {EncoderShortcutPageVM::PushTargetEntry{0, "rtmp", true, 1, 0}};
         }});
    expectEveryFieldCompared<DecoderShortcutItem>(
        "DecoderShortcutItem",
        {F(id), F(name), F(available), F(enabled), F(status), F(reserved1), F(reserved2), F(reserved3)});
    expectEveryFieldCompared<DecoderShortcutPageVM>("DecoderShortcutPageVM",
                                                    {F(ndiSources), F(pullStreams), F(uvcDevices)});
    expectEveryFieldCompared<WifiNetwork>("WifiNetwork",
                                          {F(level24), F(level5), F(ssid), F(bssids), F(frequencies), F(flags),
                                           F(signalLevel), F(open), F(supported), F(fromScan)});
    // The function stores one network and then changes a field inside it, so the copy is also
    // compared with a list whose element is not a default one.
    expectEveryFieldCompared<WifiVM>(
        "WifiVM", {F(networks), F(statusValid), F(wifiOn), F(hasConfiguredSsid), F(supportsOpenWifi),
                   F(connectStatus), F(ssid), F(configuredSsid), F(ip), F(gateway), F(subnetMask), F(dns1),
                   F(bssid), F(wpaState), F(selectedSsid), F(targetValue), F(phase), F(statusKey),
                   F(statusDetail), F(commandBusy), F(scanBusy), [](WifiVM &v) {
                       v.networks = {WifiNetwork()};
                       v.networks[0].level5 = 3;
                   }});
}

#undef F

// Pins the start values, since a field that nobody fills shows its default.
// EveryFieldTakesPartInTheComparison would accept any fixed default, so a changed one is noticed
// only here.
TEST(LcdViewModels, DefaultsAreThoseTheBuildersStartFrom) {
    // Only isStatusOrControlPage is set in a default status bar.
    const StatusBarVM bar;
    EXPECT_TRUE(bar.isStatusOrControlPage);
    // One check over all these flags: a single one set to true makes it fail, without telling
    // which.
    EXPECT_FALSE(bar.showRecordState || bar.showBtHint || bar.showAuxIcon || bar.isDialog || bar.apOn ||
                 bar.wifiOn || bar.lanConnected || bar.recordingActive);
    EXPECT_EQ(bar.freeSpace, 0);
    EXPECT_EQ(bar.storageId, 0);
    EXPECT_EQ(bar.powerHint, 0);
    EXPECT_EQ(bar.lcdLockState, 0);
    // isEmpty() accepts a null string as well as an empty one.
    EXPECT_TRUE(bar.pageTitle.isEmpty());

    const WifiNetwork net;
    // Both levels start at -1 and signalLevel at 0, so setting the whole record to zero would not
    // give these defaults.
    EXPECT_EQ(net.level24, -1);
    EXPECT_EQ(net.level5, -1);
    EXPECT_TRUE(net.supported);
    EXPECT_FALSE(net.open);
    EXPECT_FALSE(net.fromScan);
    EXPECT_EQ(net.signalLevel, 0);

    // Here storageId starts at -1, while the field of the same name in StatusBarVM starts at 0;
    // the two must not be brought into line without checking their readers.
    EXPECT_EQ(EncoderShortcutPageVM().storageId, -1);
    // Qt treats a null and an empty QString as equal, so either passes.
    EXPECT_EQ(WifiVM().phase, QString());
}

// Changes a copy and reads the source again, once for arrays held in the record and once for a
// list.
TEST(LcdViewModels, ACopyIsAValueOfItsOwn) {
    ControlPage2VM first;
    first.presetName[2] = "Stage";
    first.presetValid[2] = 1;
    ControlPage2VM copy = first;
    copy.presetName[2] = "Desk";
    copy.presetValid[2] = 0;
    EXPECT_EQ(first.presetName[2], "Stage");
    EXPECT_EQ(first.presetValid[2], 1);

    WifiVM vm;
    vm.networks.append(WifiNetwork());
    vm.networks[0].ssid = "Studio";
    // Qt lists share their data after a copy until one side writes. The write in the next line
    // must detach this list, or the name in vm would turn into "Hall".
    WifiVM shared = vm;
    shared.networks[0].ssid = "Hall";
    EXPECT_EQ(vm.networks[0].ssid, "Studio");
}

// QVariant::fromValue needs the record to be known as a meta type, which this test also proves by
// compiling.
TEST(LcdViewModels, TheRecordsTravelAsVariants) {
    StatusPage1VM page;
    // value() returns a default object when the type does not match, so fields are set to
    // something else first; otherwise a failed conversion would look equal.
    page.rxMbps = 12.25;
    page.ipAddress = "10.0.0.7";
    const QVariant v = QVariant::fromValue(page);
    EXPECT_EQ(v.value<StatusPage1VM>(), page);
    NetworkSettingsPageVM net;
    // The record with a list inside has to bring its entries back too.
    net.nasList = {NetworkSettingsPageVM::NasEntry{"nas", 1, 2}};
    EXPECT_EQ(QVariant::fromValue(net).value<NetworkSettingsPageVM>(), net);
}

// A window with the code in its middle. The widget and the layout are children of host, which
// deletes them, so qr is a plain pointer that is valid as long as this struct.
struct QrHost {
    QWidget host;
    QrcodeWidget *qr;
    QrHost() {
        host.resize(300, 300);
        auto *lay = new QVBoxLayout(&host);
        // The margins leave 300 - 2 * 24 = 252 pixels, enough for the fixed 250 of the code, and
        // keep an empty border around it, which QR readers need to find its edges.
        lay->setContentsMargins(24, 24, 24, 24);
        qr = new QrcodeWidget(&host);
        qr->setFixedSize(250, 250);
        lay->addWidget(qr);
    }
};

// Checks the join text twice: against the expected string, and by drawing it as a QR code and
// reading the picture back.
TEST(LcdViewModels, TheJoinCodeEscapesItsValuesAndReadsBackFromTheCode) {
    struct Case {
        QString ssid, psk, code;
    };
    // A backslash goes before each of ; : , " and the backslash itself, in the name and the
    // password alike: pa:ss,wd becomes pa\:ss\,wd. The source doubles every backslash once more
    // for C++. Empty values keep their fields, so the shape of the text stays the same.
    const Case cases[] = {
        {"Studio", "secret99", "WIFI:S:Studio;T:WPA;P:secret99;H:false;;"},
        // A raw ";" would end the name at "Cam" and join another network.
        {"Cam;A", "pa:ss,wd", "WIFI:S:Cam\\;A;T:WPA;P:pa\\:ss\\,wd;H:false;;"},
        {"back\\slash", "say \"hi\"", "WIFI:S:back\\\\slash;T:WPA;P:say \\\"hi\\\";H:false;;"},
        // One pass: a "%" inside a value is not an argument of the format.
        {"%2 lab", "%1%1", "WIFI:S:%2 lab;T:WPA;P:%1%1;H:false;;"},
        {"", "", "WIFI:S:;T:WPA;P:;H:false;;"},
        {QString::fromUtf8("直播间"), "12345678", QString::fromUtf8("WIFI:S:直播间;T:WPA;P:12345678;H:false;;")},
    };
    QrHost h;
    h.host.show();
    // The wait gives up after a timeout and returns false; the test then ends here instead of
    // failing in every round.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&h.host));
    // The expected string is compared for all cases. The read-back is left to names whose UTF-8
    // and Latin-1 bytes agree, which means plain ASCII, so the Chinese name stops after the first
    // check.
    for (const Case &c : cases) {
        const QString code = wifiJoinCode(c.ssid, c.psk);
        EXPECT_EQ(code, c.code) << c.ssid.toStdString();
        // zbar guesses the character set of a short byte run (these
        // three characters come back as Shift JIS): the read-back is for
        // the escapes, which are ASCII.
        if (c.ssid.toUtf8() != c.ssid.toLatin1())
            continue;
        // The same widget is used for every case. The codes all differ, so a picture left over
        // from the round before would fail the comparison.
        h.qr->setText(code);
        // Without a code there is nothing to read, so the test stops before the picture is
        // examined.
        ASSERT_TRUE(h.qr->hasCode());
        h.qr->update();
        // The escapes must come back unchanged: the reader returns the text of the code as it is,
        // and taking the backslashes away is left to the device that joins.
        EXPECT_EQ(ui::read_qr(&h.host), c.code.toStdString());
    }
    // The loop ended on another case, so the code with the escapes is set again for the picture.
    h.qr->setText(wifiJoinCode("Cam;A", "pa:ss,wd"));
    h.qr->update();
    ui::shot(&h.host, "join code of Cam;A with its escapes");
}

} // namespace lcd_viewmodels
