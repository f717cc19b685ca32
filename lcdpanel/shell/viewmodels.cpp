/*
 * Compares view model records field by field and builds the text of a Wi-Fi join code. Each record
 * has a fields() overload that ties its members into a tuple of references, and the macro below
 * defines an operator== that compares two such tuples; the header's operator!= negates it. Records
 * holding lists of other records reach those records' own operators through the list comparison. A
 * member added to a record must also be added to its fields() list, or changes to it go unnoticed.
 * The join code escapes both of its values before placing them in the fixed pattern.
 */
#include "viewmodels.h"

#include <tuple>

// Every field of each record, in its order: the records compare by these.
namespace {

// The tuple holds references, so no string is copied, but it must not outlive the record;
// operator== uses it within one expression. Comparison runs left to right and stops at the first
// difference. The fields set by the main window count as well, so a record fresh from the builder
// can differ from a completed one with the same device data.
auto fields(const StatusBarVM &v) {
    return std::tie(v.showRecordState, v.showBtHint, v.showAuxIcon, v.recordStatus, v.recordDuration, v.freeSpace,
                    v.storageId, v.storageLevel, v.recordingActive, v.streamPublishing, v.usbPresent, v.sdPresent,
                    v.nasPresent, v.lanConnected, v.wifiOn, v.wifiConnected, v.apOn, v.isDialog,
                    v.isStatusOrControlPage, v.pageIndex, v.pageTitle, v.hardwareType, v.languageId, v.runStatus,
                    v.btStatus, v.batteryCapacity, v.batteryCharging, v.powerHint, v.tempWarningStatus,
                    v.chargeModeDisabled, v.lcdLockState, v.reserved);
}

// The two rates are doubles compared exactly, without tolerance: 12.5 and 12.51 make the records
// unequal.
auto fields(const StatusPage1VM &v) {
    return std::tie(v.dashboardValid, v.cpuTempC, v.cpuTempF, v.cpuPayload, v.memoryUsagePercent, v.deviceName,
                    v.lanDhcp, v.viaLan, v.viaWifi, v.viaAp, v.ipAddress, v.rxMbps, v.txMbps, v.apSsid, v.showRates,
                    v.hardwareType);
}

// The decoder fields are compared too, but while they keep their defaults they add no difference.
auto fields(const StatusPage2VM &v) {
    return std::tie(v.decoderMode, v.decoderWidth, v.decoderHeight, v.decoderFramerate, v.hdmiOutputFormat,
                    v.bitrateIsPercent, v.hdmiAudioSwitch, v.ndiEnabled, v.mainCodec, v.mainWidth, v.mainHeight,
                    v.mainFramerate, v.mainBitrate, v.subCodec, v.subWidth, v.subHeight, v.subFramerate,
                    v.subBitrate, v.decoderBitrate, v.decoderReserved1, v.decoderReserved2, v.decoderReserved3,
                    v.decoderReserved4, v.decoderSourceName, v.decoderVideoCodec, v.decoderAudioCodec);
}

auto fields(const StatusPage3VM &v) {
    return std::tie(v.audioSwitch, v.audioVolume, v.audioBitrateId, v.audioSampleRateId, v.audioInputType,
                    v.audioCodec);
}

// Limits count as well as positions: a new opticalMax makes the records unequal even if opticalCur
// stands still.
auto fields(const ControlPage1VM &v) {
    return std::tie(v.currentFocus, v.currentZoom, v.focusMode, v.reserved, v.zoomMax, v.tallyColorId,
                    v.afLockStatus, v.hybridZoomMode, v.opticalMin, v.opticalMax, v.opticalCur, v.digitalMin,
                    v.digitalMax, v.digitalCur, v.hybridMin, v.hybridOptical, v.hybridMax, v.hybridLoseless,
                    v.hybridCur, v.digitalZoomEnable, v.lcdRevolveMode);
}

// The arrays compare slot by slot, so a changed name counts even in a slot whose presetValid is 0.
auto fields(const ControlPage2VM &v) {
    return std::tie(v.presetValid, v.presetName, v.presetAtCurrentZoom, v.tallyColorId);
}

auto fields(const ControlPage3VM &v) {
    return std::tie(v.exposureModeId, v.aeLockStatus, v.zoomSpeed, v.focusSpeed, v.nr2dId, v.styleId, v.wbVarId,
                    v.wbModeId, v.apertureId, v.shutterId, v.exposureBias, v.exposureGain, v.tallyColorId);
}

// Qt treats a null string and an empty one as equal, so going from one to the other is no change.
auto fields(const StandbyPageVM &v) { return std::tie(v.dateText, v.timeText, v.ipAddress); }

auto fields(const DynamicScreensaverVM &v) {
    return std::tie(v.dateText, v.timeText, v.batteryCapacity, v.batteryCharging, v.tempWarningStatus,
                    v.chargeModeDisabled, v.reserved, v.standbyActive, v.hardwareType);
}

// The std::string members compare by bytes, so names differing only in case are different.
auto fields(const ConnectAppVM &v) {
    return std::tie(v.apOn, v.apSsid, v.apPsk, v.wifiConnectStatus, v.wifiSsid, v.appConnectState, v.languageId,
                    v.btDiscoverable, v.wifiMac);
}

// A one-field tuple lets these records use the same macro. Two with the same value are equal even
// if the language changed in between.
auto fields(const ConnectBTVM &v) { return std::tie(v.value); }
auto fields(const CountDownVM &v) { return std::tie(v.value); }
// The JSON value compares by content: the order of the list's entries matters, the order of names
// inside an object does not.
auto fields(const ShortcutVM &v) { return std::tie(v.hardwareType, v.btDiscoverable, v.shortcutList); }

// returnPage takes part, so the same choice opened from another page is a different record.
auto fields(const EditModePageVM &v) {
    return std::tie(v.type, v.returnPage, v.value, v.reserved, v.workMode, v.hardwareType);
}

auto fields(const SliderModePageVM &v) { return std::tie(v.type, v.returnPage, v.value); }
auto fields(const ConfirmDialogPageVM &v) { return std::tie(v.type, v.returnPage, v.argument); }

auto fields(const SystemSettingsPageVM &v) {
    return std::tie(v.reserved, v.usbOtgId, v.deviceName, v.deviceStartTime, v.persistentTime, v.hardwareVersion,
                    v.firmwareVersion, v.serialNumber, v.hardwareType, v.lowpowerSleepMode, v.lowpowerMode);
}

// Needed on its own because comparing the list in the page record calls the operator== of its
// elements.
auto fields(const NetworkSettingsPageVM::NasEntry &v) { return std::tie(v.name, v.switchOn, v.status); }

// Lists are equal only with the same length and equal elements in the same order; the same shares
// in another order make the record unequal.
auto fields(const NetworkSettingsPageVM &v) {
    return std::tie(v.wifiOn, v.apOn, v.btStatus, v.anyNetwork, v.lanActive, v.wifiActive, v.lanOrWifiActive,
                    v.apQrText, v.apWebUrl, v.lanWebUrl, v.nasList);
}

// The two PTZ fields count here although the builder leaves them alone.
auto fields(const CameraSettingsPageVM &v) {
    return std::tie(v.ptzProtocol, v.ptzProtocolSet, v.lcdLocked, v.lcdBright, v.tallyLedOn, v.tallyLedModeId,
                    v.tallyLedColorId, v.lcdRevolveMode, v.lcdSleep);
}

auto fields(const VideoSettingsPageVM &v) { return std::tie(v.hdmiAudioSwitch, v.hdmiOutputFormat); }
auto fields(const AudioSettingsPageVM &v) { return std::tie(v.audioSwitch, v.audioVolume, v.audioInputType); }

auto fields(const MediaSettingsPageVM &v) {
    return std::tie(v.ndiSwitch, v.ndiModeId, v.ndiMachineName, v.srtLocalSwitch, v.storageId, v.recordStatus,
                    v.reserved);
}

auto fields(const DecodingSettingsPageVM &v) { return std::tie(v.option1, v.option2, v.option3); }
auto fields(const EncoderShortcutPageVM::OsdLayoutEntry &v) { return std::tie(v.id, v.name, v.switchOn, v.layoutStatus); }

// A target whose bandwidth alone moves makes the whole page record unequal.
auto fields(const EncoderShortcutPageVM::PushTargetEntry &v) {
    return std::tie(v.index, v.name, v.switchOn, v.publishStatus, v.bandwidth);
}

auto fields(const EncoderShortcutPageVM &v) {
    return std::tie(v.recordStatus, v.recordIndex, v.anyStoragePresent, v.storageId, v.storageLevel, v.osdLayouts,
                    v.pushTargets);
}

auto fields(const DecoderShortcutItem &v) {
    return std::tie(v.id, v.name, v.available, v.enabled, v.status, v.reserved1, v.reserved2, v.reserved3);
}

auto fields(const DecoderShortcutPageVM &v) { return std::tie(v.ndiSources, v.pullStreams, v.uvcDevices); }

// The three string lists are order-sensitive: the same access points listed in another order make
// the network unequal.
auto fields(const WifiNetwork &v) {
    return std::tie(v.level24, v.level5, v.ssid, v.bssids, v.frequencies, v.flags, v.signalLevel, v.open,
                    v.supported, v.fromScan);
}

// The progress fields count too, so a change of phase or of a busy flag is enough to make two
// records differ while the networks stay the same.
auto fields(const WifiVM &v) {
    return std::tie(v.networks, v.statusValid, v.wifiOn, v.hasConfiguredSsid, v.supportsOpenWifi, v.connectStatus,
                    v.ssid, v.configuredSsid, v.ip, v.gateway, v.subnetMask, v.dns1, v.bssid, v.wpaState,
                    v.selectedSsid, v.targetValue, v.phase, v.statusKey, v.statusDetail, v.commandBusy,
                    v.scanBusy);
}

// Walks the value once and puts a backslash before each special character, so an added backslash
// is never escaped again: a;b\c becomes a\;b\\c. An empty value stays empty.
QString escapeJoinCodeValue(const QString &value) {
    QString out;
    // Leaves room for eight escapes without a new allocation; more simply make the string grow.
    out.reserve(value.size() + 8);
    for (const QChar c : value) {
        if (c == '\\' || c == ';' || c == ',' || c == ':' || c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

// The header undefines its own macro of this name, which leaves it free for this different body.
// The operators stand outside the unnamed namespace because they must match the header's
// declarations; the fields() overloads can stay private to this source.
#define LCD_VM_EQUALITY(T)                                                                                   \
    bool operator==(const T &a, const T &b) { return fields(a) == fields(b); }

// Each type declared in the header needs its line here: a missing one still compiles, but fails to
// link as soon as such records are compared.
LCD_VM_EQUALITY(StatusBarVM)
LCD_VM_EQUALITY(StatusPage1VM)
LCD_VM_EQUALITY(StatusPage2VM)
LCD_VM_EQUALITY(StatusPage3VM)
LCD_VM_EQUALITY(ControlPage1VM)
LCD_VM_EQUALITY(ControlPage2VM)
LCD_VM_EQUALITY(ControlPage3VM)
LCD_VM_EQUALITY(StandbyPageVM)
LCD_VM_EQUALITY(DynamicScreensaverVM)
LCD_VM_EQUALITY(ConnectAppVM)
LCD_VM_EQUALITY(ConnectBTVM)
LCD_VM_EQUALITY(CountDownVM)
LCD_VM_EQUALITY(ShortcutVM)
LCD_VM_EQUALITY(EditModePageVM)
LCD_VM_EQUALITY(SliderModePageVM)
LCD_VM_EQUALITY(ConfirmDialogPageVM)
LCD_VM_EQUALITY(SystemSettingsPageVM)
LCD_VM_EQUALITY(NetworkSettingsPageVM::NasEntry)
LCD_VM_EQUALITY(NetworkSettingsPageVM)
LCD_VM_EQUALITY(CameraSettingsPageVM)
LCD_VM_EQUALITY(VideoSettingsPageVM)
LCD_VM_EQUALITY(AudioSettingsPageVM)
LCD_VM_EQUALITY(MediaSettingsPageVM)
LCD_VM_EQUALITY(DecodingSettingsPageVM)
LCD_VM_EQUALITY(EncoderShortcutPageVM::OsdLayoutEntry)
LCD_VM_EQUALITY(EncoderShortcutPageVM::PushTargetEntry)
LCD_VM_EQUALITY(EncoderShortcutPageVM)
LCD_VM_EQUALITY(DecoderShortcutItem)
LCD_VM_EQUALITY(DecoderShortcutPageVM)
LCD_VM_EQUALITY(WifiNetwork)
LCD_VM_EQUALITY(WifiVM)

QString wifiJoinCode(const QString &ssid, const QString &psk) {
    // For the name Cafe;1 and the key a:b the result is WIFI:S:Cafe\;1;T:WPA;P:a\:b;H:false;; and
    // the security type stays WPA even when the key is empty.
    return QStringLiteral("WIFI:S:%1;T:WPA;P:%2;H:false;;").arg(escapeJoinCodeValue(ssid), escapeJoinCodeValue(psk));
}
