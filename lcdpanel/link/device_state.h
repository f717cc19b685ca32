// Everything lcdpanel knows about the device: the poller's cache
// (Http_com), filled at start from vidcore's settings files and then once
// a second from its API, and handed out whole as a copy by
// Http_com::snapshot. A plain copyable value: the view models are built
// from copies, never from the cache itself.
#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <array>
#include <string>
#include <vector>

struct PushTargetEntry {
    int index = 0;
    QString name;
    bool switchOn = false;
    int publishStatus = 0;
    int bandwidth = 0;
};

struct OsdLayoutEntry {
    int id = 0;
    QString name;
    bool switchOn = false;
    int layoutStatus = 0;
};

struct NasEntry {
    QString name;
    int switchOn = 0;
    int status = 0;
};

// Fields in the order of the poller's table; strings are UTF-8 bytes.
struct DeviceState {
    int appFirstUseFlag = 0;
    int batteryCapacity = 100;
    int batteryCharging = 0;
    int tempWarningStatus = 0;
    int chargeModeDisabled = 0;
    bool streamPublishing = false;
    bool recordingActive = false;
    int streamPushEnabled = 0;
    int presentStorageId = 1; // 0 SD card, 1 first USB disk, 2 second USB disk, 3 NAS
    int storageLevel = 0;     // 0 absent or unusable, 1..3 fill, 4 storage status 2
    int sdFreeSpace = 0, usbFreeSpace = 0, nasFreeSpace = 0;
    int sdRecordDuration = 0, usbRecordDuration = 0, nasRecordDuration = 0;
    int sdRecordStatus = 0, usbRecordStatus = 0, nasRecordStatus = 0;
    std::string sdRecordIndex, usbRecordIndex, nasRecordIndex;
    bool sdPresent = false, usbPresent = false, nasPresent = false;
    int lanConnected = 0;
    int lanDhcpSwitch = 0;
    bool apSwitch = false;
    bool wifiSwitch = false;
    int wifiConnectStatus = 0;
    std::string wifiSsid;
    std::string wifiMac;
    std::vector<PushTargetEntry> pushTargets;
    std::vector<OsdLayoutEntry> osdLayouts;
    int hardwareType = 0; // 30 and 2: the battery-powered hardware
    int hardwareVariant = 0;
    int languageId = 1;
    int runStatus = 1;
    int tallyColorId = 0;
    int tallyModeId = 0;
    std::array<int, 8> presetValid{};
    std::array<std::string, 8> presetName{};
    std::array<int, 8> presetAtCurrentZoom{};
    int currentFocus = 0, currentZoom = 0;
    int focusMode = 0;
    int zoomMax = 0;
    int afLockStatus = 0;
    int hybridZoomMode = 0, opticalMin = 0, opticalMax = 0, opticalCur = 0, digitalMin = 0, digitalMax = 0,
        digitalCur = 0, hybridMin = 0, hybridOptical = 0, hybridMax = 0, hybridLoseless = 0, hybridCur = 0,
        digitalZoomEnable = 0;
    int exposureModeId = 0, zoomSpeed = 0, focusSpeed = 0, nr2dId = 0, styleId = 0, wbVarId = 0, wbModeId = 0,
        apertureId = 0, shutterId = 0, exposureBias = 0, exposureGain = 0;
    int aeLockStatus = 0;
    int btStatus = -1;
    int btDiscoverable = 0;
    std::string hdmiOutputFormat;
    bool hdmiAudioSwitch = false;
    bool ndiEnabled = false;
    int mainStreamWidth = 0, mainStreamHeight = 0, mainStreamCodec = 0;
    bool audioSwitch = false;
    int audioVolume = 0, audioInputType = 0, audioCodec = 0;
    std::string deviceName;
    std::string lanIp = "0.0.0.0";
    std::string apSsid, apPsk; // the access point's pass phrase: never logged
    int dashboardValid = 0;
    int cpuTemp = 0, cpuPayload = 0, memoryUsagePercent = 0;
    double eth0RxMbps = 0, eth0TxMbps = 0, wlan0RxMbps = 0, wlan0TxMbps = 0, wlan1RxMbps = 0, wlan1TxMbps = 0;
    int mainStreamFramerate = 0, mainStreamBitrate = 0;
    int subStreamCodec = 0, subStreamWidth = 0, subStreamHeight = 0, subStreamFramerate = 0, subStreamBitrate = 0;
    int audioBitrateId = 0, audioSampleRateId = 0;
    bool ndiSwitch = false;
    int ndiModeId = 0;
    std::string ndiMachineName;
    bool srtLocalSwitch = false;
    std::vector<NasEntry> nasList;
    int usbOtgId = 0;
    int lcdThemeId = 0;
    std::string persistentTime, deviceStartTime;
    std::string hardwareVersion, firmwareVersion, serialNumber;
    int lcdLockStat = 0, lcdBright = 0, lcdRevolveMode = 0, lcdSleep = 5;
    int lowpowerSleepMode = 0;
    int tallyLedSwitch = 0, tallyLedModeId = 0, tallyLedColorId = 0;
    int lowpowerMode = 0;
    nlohmann::json shortcutList; // {"list": [{"function": "LockLcd"}, ...]}
};

// The battery-powered hardware types.
inline bool device_has_battery(int hardware_type) { return hardware_type == 30 || hardware_type == 2; }
