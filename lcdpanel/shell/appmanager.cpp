/*
 * Turns the polled device state into the view models that the panel pages show. A builder takes
 * one snapshot, resets the caller's object, fills it and, for the pages that have data, stores a
 * copy through keep(), which tells whether anything changed since the last build. The getters
 * return the stored copies, and one mutex guards them all. The status bar build also raises the
 * signals for lock state, power hint, language and run status, so it drives more than its own
 * view. The constructor must create the poller before it takes the first snapshot.
 */
#include "appmanager.h"
#include "appmanager_test.h"

#include "http_com.h"
#include "json_parse.h"

#include <QJsonDocument>
#include <QMetaType>
#include <QMutexLocker>

namespace appmanager_builders {

// fromStdString reads the bytes as UTF-8, so names outside ASCII come through intact.
QString text(const std::string &bytes) { return QString::fromStdString(bytes); }

// The record task of the present storage: 0 SD card, 1 USB disk, 3 NAS;
// any other storage has none.
struct PresentTask {
    int status = 0;
    int duration = 0;
    qint64 freeSpace = 0;
    // Points into the DeviceState given to presentTask, so it must not be used after that object
    // is gone. It stays null when the storage has no task.
    const std::string *index = nullptr;
};

// The snapshot must be a named object that outlives the result; with a temporary the index pointer
// would dangle.
PresentTask presentTask(const DeviceState &s) {
    PresentTask t;
    switch (s.presentStorageId) {
    case 0:
        t = {s.sdRecordStatus, s.sdRecordDuration, s.sdFreeSpace, &s.sdRecordIndex};
        break;
    case 1:
        t = {s.usbRecordStatus, s.usbRecordDuration, s.usbFreeSpace, &s.usbRecordIndex};
        break;
    case 3:
        t = {s.nasRecordStatus, s.nasRecordDuration, s.nasFreeSpace, &s.nasRecordIndex};
        break;
    default:
        break;
    }
    return t;
}

// 0 none, 1 low battery, 2 and 3 temperature warning 1 and 2, 4 low
// battery with a temperature warning.
int powerHint(int capacity, int charging, int warning) {
    const auto warningHint = [warning] { return warning == 2 ? 3 : warning == 1 ? 2 : 0; };
    // A device that is charging, or has more than 10 percent left, can only get a temperature
    // hint. Capacity 8 with charging 1 and warning 2 gives 3; the same without a warning gives 0.
    if (charging == 1 || capacity > 10)
        return warningHint();
    // Low and not charging: capacity 10 with warning 0 gives 1, and with warning 1 or 2 it gives
    // 4. At 11 the line above has already returned.
    if (charging == 0)
        return warning == 1 || warning == 2 ? 4 : 1;
    // Reached when the capacity is low but charging is neither 0 nor 1; the battery is then left
    // out of the hint.
    return warningHint();
}

// The storage fields, flags and counters the constructor seeds the kept
// status bar with, as the builder fills them.
void fillStatusBarState(StatusBarVM &vm, const DeviceState &s) {
    // chargeModeDisabled and powerHint are not set here; the builder adds them. The kept power
    // hint therefore starts at its default, and one that is already due at the start is still
    // signalled by the first build.
    vm.lcdLockState = s.lcdLockStat;
    vm.storageId = s.presentStorageId;
    vm.storageLevel = s.storageLevel;
    const PresentTask t = presentTask(s);
    vm.recordStatus = t.status;
    vm.recordDuration = t.duration;
    vm.freeSpace = t.freeSpace;
    vm.recordingActive = s.recordingActive;
    vm.streamPublishing = s.streamPublishing;
    vm.usbPresent = s.usbPresent;
    vm.sdPresent = s.sdPresent;
    vm.nasPresent = s.nasPresent;
    vm.lanConnected = s.lanConnected != 0;
    vm.wifiOn = s.wifiSwitch;
    // Only status 4 counts as connected here; any other value shows the WLAN as not connected even
    // while it is switched on.
    vm.wifiConnected = s.wifiConnectStatus == 4;
    vm.apOn = s.apSwitch;
    vm.hardwareType = s.hardwareType;
    vm.btStatus = s.btStatus;
    vm.batteryCapacity = s.batteryCapacity;
    vm.batteryCharging = s.batteryCharging;
    vm.tempWarningStatus = s.tempWarningStatus;
    vm.languageId = s.languageId;
    vm.runStatus = s.runStatus;
}

// Shared by the constructor and the builder. Fields that only the builder fills are not seeded, so
// the first build can still report a change because of them.
void fillControlPage1(ControlPage1VM &vm, const DeviceState &s) {
    vm.currentFocus = s.currentFocus;
    vm.currentZoom = s.currentZoom;
    vm.focusMode = s.focusMode;
    vm.zoomMax = s.zoomMax;
    vm.tallyColorId = s.tallyColorId;
}

void fillControlPage3(ControlPage3VM &vm, const DeviceState &s) {
    vm.exposureModeId = s.exposureModeId;
    vm.zoomSpeed = s.zoomSpeed;
    vm.focusSpeed = s.focusSpeed;
    vm.nr2dId = s.nr2dId;
    vm.styleId = s.styleId;
    vm.wbVarId = s.wbVarId;
    vm.wbModeId = s.wbModeId;
    vm.apertureId = s.apertureId;
    vm.shutterId = s.shutterId;
    vm.exposureBias = s.exposureBias;
    vm.exposureGain = s.exposureGain;
    vm.tallyColorId = s.tallyColorId;
}

QJsonValue jsonValue(const nlohmann::json &j) {
    // A null value needs no round trip and maps to a null QJsonValue directly.
    if (j.is_null())
        return QJsonValue();
    // Converts by writing text and parsing it again. The value is wrapped in an array because a
    // QJsonDocument holds an array or an object at the top, not a bare value: 5 becomes [5], whose
    // first element is returned. If the parsing yields no array, the result is null.
    const std::string dumped = nlohmann::json::array({j}).dump();
    const QJsonArray one = json_document_parse<QJsonDocument>(QByteArray::fromStdString(dumped)).array();
    return one.isEmpty() ? QJsonValue() : one.first();
}

// Shown as the device address while the access point is the link in use, and always used for the
// access point's web URL.
const char kApAddress[] = "170.128.88.1";

} // namespace appmanager_builders

using namespace appmanager_builders;

// The normal way to create the manager: the poller runs its thread, and with an empty source the
// snapshots come from it.
AppManager::AppManager(QObject *parent) : AppManager(parent, true, {}) {}

AppManager::AppManager(QObject *parent, bool pollThread, StateSource source)
    : QObject(parent), source_(std::move(source)), wifiCommandTimer_(this) {
    // Registered types can be passed by value through queued signals, which Qt needs for
    // connections between threads.
    qRegisterMetaType<StatusBarVM>("StatusBarVM");
    qRegisterMetaType<StatusPage1VM>("StatusPage1VM");
    qRegisterMetaType<StatusPage2VM>("StatusPage2VM");
    qRegisterMetaType<StatusPage3VM>("StatusPage3VM");
    qRegisterMetaType<ControlPage1VM>("ControlPage1VM");
    qRegisterMetaType<ControlPage2VM>("ControlPage2VM");
    qRegisterMetaType<ControlPage3VM>("ControlPage3VM");
    qRegisterMetaType<SystemSettingsPageVM>("SystemSettingsPageVM");
    qRegisterMetaType<NetworkSettingsPageVM>("NetworkSettingsPageVM");
    qRegisterMetaType<CameraSettingsPageVM>("CameraSettingsPageVM");
    qRegisterMetaType<VideoSettingsPageVM>("VideoSettingsPageVM");
    qRegisterMetaType<AudioSettingsPageVM>("AudioSettingsPageVM");
    qRegisterMetaType<MediaSettingsPageVM>("MediaSettingsPageVM");
    qRegisterMetaType<DecodingSettingsPageVM>("DecodingSettingsPageVM");
    qRegisterMetaType<EncoderShortcutPageVM>("EncoderShortcutPageVM");
    qRegisterMetaType<ConnectBTVM>("ConnectBTVM");
    qRegisterMetaType<ShortcutVM>("ShortcutVM");
    qRegisterMetaType<DynamicScreensaverVM>("DynamicScreensaverVM");

    // Must come before the first snapshot, which reads from the poller when no source is given.
    // The object is created without a thread as well, so poller_ is valid in both cases.
    poller_.reset(pollThread ? new Http_com() : new Http_com(Http_com::kNoThread));

    // Seeded from the first snapshot, so that the first build after the
    // start reports no change for what was already known.
    const DeviceState s = snapshot();
    // Written without the mutex, since no other code can hold a pointer to this object yet.
    fillStatusBarState(statusBar_, s);
    fillControlPage1(controlPage1_, s);
    fillControlPage3(controlPage3_, s);
}

// Called while all members are still alive, as they are destroyed only after this body has run.
AppManager::~AppManager() { wifiShutdown(); }

AppManager *appManagerForTest(QObject *parent, std::function<DeviceState()> source) {
    // Runs without the polling thread, so the state changes only through the given function. With
    // an empty function the snapshots come from the threadless poller.
    return new AppManager(parent, false, std::move(source));
}

// Returns the state by value. A builder calls it once and fills all its fields from that copy,
// since two calls could return two different states.
DeviceState AppManager::snapshot() const { return source_ ? source_() : poller_->snapshot(); }

template <class VM> bool AppManager::keep(VM &kept, const VM &vm, bool *changed) {
    QMutexLocker lock(&vmMutex_);
    // Comparing and storing happen under one lock, so that no other build can slip in between and
    // falsify the result. The new vm is stored in any case, and changed may be null.
    const bool differs = !(vm == kept);
    kept = vm;
    if (changed)
        *changed = differs;
    return differs;
}

// Works in a fixed order: fill the new vm, compare it with the kept one, raise the signals, store
// it last. A slot that calls statusBarVm() during a signal therefore still gets the previous
// status bar.
void AppManager::buildStatusBarVm(StatusBarVM &vm, bool *changed) {
    vm = StatusBarVM();
    const DeviceState s = snapshot();
    fillStatusBarState(vm, s);
    // Raised on every build and not only on a change, so receivers must cope with the same value
    // again.
    emit lcdlockChanged(vm.lcdLockState);
    vm.chargeModeDisabled = s.chargeModeDisabled;
    vm.powerHint = powerHint(vm.batteryCapacity, vm.batteryCharging, vm.tempWarningStatus);
    int keptHint, keptLanguage;
    {
        QMutexLocker lock(&vmMutex_); // never held across a signal
        // Only the two values needed are copied out under the lock. A directly connected slot may
        // call a getter, which takes the same mutex.
        keptHint = statusBar_.powerHint;
        keptLanguage = statusBar_.languageId;
    }
    if (vm.powerHint != keptHint)
        emit electricHint(vm.powerHint);
    if (vm.languageId != keptLanguage)
        systemLanguageProcess(vm.languageId);
    // Compared with runStatus_ and not with the kept status bar. The constructor body does not
    // seed runStatus_, so the first build can raise this signal although the kept run status
    // already matches.
    if (vm.runStatus != runStatus_)
        runStatusProcess(vm.runStatus);
    keep(statusBar_, vm, changed);
}

void AppManager::buildStatusPage1Vm(StatusPage1VM &vm, bool *changed) {
    vm = StatusPage1VM();
    const DeviceState s = snapshot();
    vm.dashboardValid = s.dashboardValid;
    vm.cpuTempC = s.cpuTemp;
    // Multiplied before the division, so that whole numbers lose as little as possible: 50 gives
    // 450 / 5 + 32 = 122.
    vm.cpuTempF = s.cpuTemp * 9 / 5 + 32;
    vm.cpuPayload = s.cpuPayload;
    vm.memoryUsagePercent = s.memoryUsagePercent;
    vm.deviceName = text(s.deviceName);
    vm.lanDhcp = s.lanDhcpSwitch != 0;
    vm.apSsid = text(s.apSsid);
    vm.hardwareType = s.hardwareType;
    // This address stays unless the access point branch below replaces it.
    vm.ipAddress = text(s.lanIp);
    // The first link that is up wins, in the order LAN, Wi-Fi, access point. With a cable and
    // Wi-Fi both connected, only viaLan is set and the rates are those of eth0. Without any link
    // the flags and rates keep their defaults.
    if (s.lanConnected > 0) {
        vm.viaLan = true;
        vm.rxMbps = s.eth0RxMbps;
        vm.txMbps = s.eth0TxMbps;
        vm.showRates = 1;
    } else if (s.wifiSwitch && s.wifiConnectStatus == 4) {
        vm.viaWifi = true;
        vm.rxMbps = s.wlan0RxMbps;
        vm.txMbps = s.wlan0TxMbps;
        vm.showRates = 1;
    } else if (s.apSwitch) {
        // showRates is left at its default here; only the LAN and Wi-Fi branches set it.
        vm.viaAp = true;
        vm.ipAddress = kApAddress;
        vm.rxMbps = s.wlan1RxMbps;
        vm.txMbps = s.wlan1TxMbps;
    }
    keep(statusPage1_, vm, changed);
}

void AppManager::buildStatusPage2Vm(StatusPage2VM &vm, bool *changed) {
    vm = StatusPage2VM();
    const DeviceState s = snapshot();
    vm.hdmiOutputFormat = text(s.hdmiOutputFormat);
    vm.hdmiAudioSwitch = s.hdmiAudioSwitch;
    vm.ndiEnabled = s.ndiEnabled;
    vm.mainCodec = s.mainStreamCodec;
    vm.mainWidth = s.mainStreamWidth;
    vm.mainHeight = s.mainStreamHeight;
    vm.mainFramerate = s.mainStreamFramerate;
    vm.mainBitrate = s.mainStreamBitrate;
    vm.subCodec = s.subStreamCodec;
    vm.subWidth = s.subStreamWidth;
    vm.subHeight = s.subStreamHeight;
    vm.subFramerate = s.subStreamFramerate;
    vm.subBitrate = s.subStreamBitrate;
    keep(statusPage2_, vm, changed);
}

void AppManager::buildStatusPage3Vm(StatusPage3VM &vm, bool *changed) {
    vm = StatusPage3VM();
    const DeviceState s = snapshot();
    vm.audioSwitch = s.audioSwitch;
    vm.audioVolume = s.audioVolume;
    vm.audioBitrateId = s.audioBitrateId;
    vm.audioSampleRateId = s.audioSampleRateId;
    vm.audioInputType = s.audioInputType;
    vm.audioCodec = s.audioCodec;
    keep(statusPage3_, vm, changed);
}

void AppManager::buildControlPage1Vm(ControlPage1VM &vm, bool *changed) {
    vm = ControlPage1VM();
    const DeviceState s = snapshot();
    // The focus, zoom and tally fields come from the helper that also seeds the kept copy; the
    // lock state and the zoom ranges below are added only here.
    fillControlPage1(vm, s);
    vm.afLockStatus = s.afLockStatus;
    vm.hybridZoomMode = s.hybridZoomMode;
    vm.opticalMin = s.opticalMin;
    vm.opticalMax = s.opticalMax;
    vm.opticalCur = s.opticalCur;
    vm.digitalMin = s.digitalMin;
    vm.digitalMax = s.digitalMax;
    vm.digitalCur = s.digitalCur;
    vm.hybridMin = s.hybridMin;
    vm.hybridOptical = s.hybridOptical;
    vm.hybridMax = s.hybridMax;
    vm.hybridLoseless = s.hybridLoseless;
    vm.hybridCur = s.hybridCur;
    vm.digitalZoomEnable = s.digitalZoomEnable;
    vm.lcdRevolveMode = s.lcdRevolveMode;
    keep(controlPage1_, vm, changed);
}

void AppManager::buildControlPage2Vm(ControlPage2VM &vm, bool *changed) {
    vm = ControlPage2VM();
    const DeviceState s = snapshot();
    // The vm and the device state must each hold at least eight presets. Validity, name and zoom
    // match of a preset share one index.
    for (int i = 0; i < 8; ++i) {
        vm.presetValid[i] = s.presetValid[i];
        vm.presetName[i] = text(s.presetName[i]);
        vm.presetAtCurrentZoom[i] = s.presetAtCurrentZoom[i];
    }
    vm.tallyColorId = s.tallyColorId;
    keep(controlPage2_, vm, changed);
}

void AppManager::buildControlPage3Vm(ControlPage3VM &vm, bool *changed) {
    vm = ControlPage3VM();
    const DeviceState s = snapshot();
    fillControlPage3(vm, s);
    vm.aeLockStatus = s.aeLockStatus;
    // keep() overwrites *changed, so the exception below has to come after it.
    keep(controlPage3_, vm, changed);
    // The page refreshes on every navigation while the white balance mode
    // id is 3.
    if (changed && vm.wbModeId == 3)
        *changed = true;
}

void AppManager::buildSystemSettingsPageVm(SystemSettingsPageVM &vm, bool *changed) {
    vm = SystemSettingsPageVM();
    const DeviceState s = snapshot();
    vm.usbOtgId = s.usbOtgId;
    vm.deviceName = text(s.deviceName);
    vm.deviceStartTime = text(s.deviceStartTime);
    vm.persistentTime = text(s.persistentTime);
    vm.hardwareVersion = text(s.hardwareVersion);
    vm.firmwareVersion = text(s.firmwareVersion);
    vm.serialNumber = text(s.serialNumber);
    vm.hardwareType = s.hardwareType;
    vm.lowpowerSleepMode = s.lowpowerSleepMode;
    vm.lowpowerMode = s.lowpowerMode;
    keep(systemSettings_, vm, changed);
}

void AppManager::buildNetworkSettingsPageVm(NetworkSettingsPageVM &vm, bool *changed) {
    vm = NetworkSettingsPageVM();
    const DeviceState s = snapshot();
    vm.wifiOn = s.wifiSwitch;
    vm.apOn = s.apSwitch;
    vm.btStatus = s.btStatus;
    // Any Wi-Fi status above 0 is enough here, while the status bar asks for 4. With status 2, no
    // cable and the access point off, anyNetwork is true but wifiConnected is false.
    vm.anyNetwork = s.lanConnected > 0 || s.apSwitch || s.wifiConnectStatus > 0;
    vm.lanActive = s.lanConnected != 0;
    vm.wifiActive = s.wifiConnectStatus != 0;
    vm.lanOrWifiActive = vm.lanActive || vm.wifiActive;
    // Made from the name and the key of the access point, so this vm carries the key in readable
    // form. The text is built even while the access point is off.
    vm.apQrText = wifiJoinCode(text(s.apSsid), text(s.apPsk));
    vm.apWebUrl = QStringLiteral("http://") + kApAddress;
    // Built without regard to the link state; with an empty LAN address only the scheme remains.
    vm.lanWebUrl = QStringLiteral("http://%1").arg(text(s.lanIp));
    // Appends to the list, which is empty only because vm was reset at the top. Without that reset
    // a reused object would gain the same entries on every build.
    for (const NasEntry &nas : s.nasList)
        vm.nasList.append({nas.name, nas.switchOn, nas.status});
    keep(networkSettings_, vm, changed);
}

void AppManager::buildCameraSettingsPageVm(CameraSettingsPageVM &vm, bool *changed) {
    vm = CameraSettingsPageVM();
    const DeviceState s = snapshot();
    // The numeric switches become plain flags: any value but 0 counts as on.
    vm.lcdLocked = s.lcdLockStat != 0;
    vm.lcdBright = s.lcdBright;
    vm.tallyLedOn = s.tallyLedSwitch != 0;
    vm.tallyLedModeId = s.tallyLedModeId;
    vm.tallyLedColorId = s.tallyLedColorId;
    vm.lcdRevolveMode = s.lcdRevolveMode;
    vm.lcdSleep = s.lcdSleep;
    keep(cameraSettings_, vm, changed);
}

void AppManager::buildVideoSettingsPageVm(VideoSettingsPageVM &vm, bool *changed) {
    vm = VideoSettingsPageVM();
    const DeviceState s = snapshot();
    vm.hdmiAudioSwitch = s.hdmiAudioSwitch;
    vm.hdmiOutputFormat = text(s.hdmiOutputFormat);
    keep(videoSettings_, vm, changed);
}

void AppManager::buildAudioSettingsPageVm(AudioSettingsPageVM &vm, bool *changed) {
    vm = AudioSettingsPageVM();
    const DeviceState s = snapshot();
    vm.audioSwitch = s.audioSwitch;
    vm.audioVolume = s.audioVolume;
    vm.audioInputType = s.audioInputType;
    keep(audioSettings_, vm, changed);
}

void AppManager::buildMediaSettingsPageVm(MediaSettingsPageVM &vm, bool *changed) {
    vm = MediaSettingsPageVM();
    const DeviceState s = snapshot();
    vm.ndiSwitch = s.ndiSwitch;
    vm.ndiModeId = s.ndiModeId;
    vm.ndiMachineName = text(s.ndiMachineName);
    vm.srtLocalSwitch = s.srtLocalSwitch;
    vm.storageId = s.presentStorageId;
    // The status of the storage in use, or 0 if that storage has no record task.
    vm.recordStatus = presentTask(s).status;
    keep(mediaSettings_, vm, changed);
}

void AppManager::buildEncoderShortcutPageVm(EncoderShortcutPageVM &vm, bool *changed) {
    vm = EncoderShortcutPageVM();
    const DeviceState s = snapshot();
    const PresentTask t = presentTask(s);
    vm.recordStatus = t.status;
    // The pointer refers into s, which lives until the end of this method, and the text is copied
    // here. A storage without a task gets the index sdcard_0.
    vm.recordIndex = t.index ? text(*t.index) : QStringLiteral("sdcard_0");
    // True if any of the three storages is present, even when it is not the one selected by
    // storageId.
    vm.anyStoragePresent = s.sdPresent || s.usbPresent || s.nasPresent;
    vm.storageId = s.presentStorageId;
    vm.storageLevel = s.storageLevel;
    for (const OsdLayoutEntry &l : s.osdLayouts)
        vm.osdLayouts.append({l.id, l.name, l.switchOn, l.layoutStatus});
    for (const PushTargetEntry &p : s.pushTargets)
        vm.pushTargets.append({p.index, p.name, p.switchOn, p.publishStatus, p.bandwidth});
    keep(encoderShortcut_, vm, changed);
}

void AppManager::buildConnectAppVm(ConnectAppVM &vm, bool *changed) {
    vm = ConnectAppVM();
    const DeviceState s = snapshot();
    vm.apOn = s.apSwitch;
    // The names and keys are taken over as they are, without text(). Like the network settings,
    // this vm contains the key of the access point.
    vm.apSsid = s.apSsid;
    vm.apPsk = s.apPsk;
    vm.wifiConnectStatus = s.wifiConnectStatus;
    vm.wifiSsid = s.wifiSsid;
    vm.languageId = s.languageId;
    vm.btDiscoverable = s.btDiscoverable;
    vm.wifiMac = s.wifiMac;
    keep(connectApp_, vm, changed);
}

void AppManager::buildShortcutVm(ShortcutVM &vm, bool *changed) {
    vm = ShortcutVM();
    const DeviceState s = snapshot();
    vm.hardwareType = s.hardwareType;
    vm.btDiscoverable = s.btDiscoverable;
    // The list is handed on as a Qt JSON value; a null list stays null.
    vm.shortcutList = jsonValue(s.shortcutList);
    keep(shortcut_, vm, changed);
}

// These four builders only reset the caller's object. They take no snapshot, store nothing and
// leave *changed untouched, so the caller must give the flag a value before the call.
void AppManager::buildDecodingSettingsPageVm(DecodingSettingsPageVM &vm, bool *) { vm = DecodingSettingsPageVM(); }
void AppManager::buildDecoderShortcutPageVm(DecoderShortcutPageVM &vm, bool *) { vm = DecoderShortcutPageVM(); }
void AppManager::buildConnectBtVm(ConnectBTVM &vm, bool *) { vm = ConnectBTVM(); }
void AppManager::buildCountDownVm(CountDownVM &vm, bool *) { vm = CountDownVM(); }

StandbyPageVM AppManager::buildStandbyPageVm() {
    StatusPage1VM page;
    // Goes through the full page build, which also replaces the kept first status page. A change
    // picked up here is no longer reported by the next build of that page.
    buildStatusPage1Vm(page);
    return {QStringLiteral("----.--.--"), QStringLiteral("--:--:--"), page.ipAddress};
}

DynamicScreensaverVM AppManager::buildDynamicScreensaverVm(bool standbyActive) {
    const DeviceState s = snapshot();
    // Filled by position, so the values must stay in the order in which the fields are declared.
    // Unlike the page builders this result is not stored, and no change is reported.
    return {QStringLiteral("----.--.--"),
            QStringLiteral("--:--:--"),
            s.batteryCapacity,
            s.batteryCharging,
            s.tempWarningStatus,
            s.chargeModeDisabled,
            0,
            standbyActive,
            s.hardwareType};
}

// The copy for the caller is made before the locker is destroyed, so it is complete and can be
// used without the lock. It does not follow later builds.
#define LCD_VM_GETTER(T, getter, member)                                                                     \
    T AppManager::getter() const {                                                                           \
        QMutexLocker lock(&vmMutex_);                                                                        \
        return member;                                                                                       \
    }

LCD_VM_GETTER(StatusBarVM, statusBarVm, statusBar_)
LCD_VM_GETTER(StatusPage1VM, statusPage1Vm, statusPage1_)
LCD_VM_GETTER(StatusPage2VM, statusPage2Vm, statusPage2_)
LCD_VM_GETTER(StatusPage3VM, statusPage3Vm, statusPage3_)
LCD_VM_GETTER(ControlPage1VM, controlPage1Vm, controlPage1_)
LCD_VM_GETTER(ControlPage2VM, controlPage2Vm, controlPage2_)
LCD_VM_GETTER(ControlPage3VM, controlPage3Vm, controlPage3_)
LCD_VM_GETTER(SystemSettingsPageVM, systemSettingsPageVm, systemSettings_)
LCD_VM_GETTER(NetworkSettingsPageVM, networkSettingsPageVm, networkSettings_)
LCD_VM_GETTER(CameraSettingsPageVM, cameraSettingsPageVm, cameraSettings_)
LCD_VM_GETTER(VideoSettingsPageVM, videoSettingsPageVm, videoSettings_)
LCD_VM_GETTER(AudioSettingsPageVM, audioSettingsPageVm, audioSettings_)
LCD_VM_GETTER(MediaSettingsPageVM, mediaSettingsPageVm, mediaSettings_)
LCD_VM_GETTER(DecodingSettingsPageVM, decodingSettingsPageVm, decodingSettings_)
LCD_VM_GETTER(EncoderShortcutPageVM, encoderShortcutPageVm, encoderShortcut_)
LCD_VM_GETTER(DecoderShortcutPageVM, decoderShortcutPageVm, decoderShortcut_)
LCD_VM_GETTER(ConnectAppVM, connectAppVm, connectApp_)
LCD_VM_GETTER(ConnectBTVM, connectBtVm, connectBt_)
LCD_VM_GETTER(CountDownVM, countDownVm, countDown_)
LCD_VM_GETTER(ShortcutVM, shortcutVm, shortcut_)

#undef LCD_VM_GETTER

void AppManager::systemLanguageProcess(int language_id) {
    // Set before the signal, so that a slot that reads the language already sees the new one.
    languageId_ = language_id;
    emit systemLanguageChanged(language_id);
}

void AppManager::runStatusProcess(int run_status) {
    // Storing the value also stops the next status bar build from raising the signal again for the
    // same status.
    runStatus_ = run_status;
    emit runStatusChanged(run_status);
}

void AppManager::workModeProcess(int workmode_id) {
    // Makes no comparison, so every call raises the signal, even if the mode is the same as
    // before.
    workMode_ = workmode_id;
    emit workModeChanged(workmode_id);
}
