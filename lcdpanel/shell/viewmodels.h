// The view models: one plain record for each page, built by the
// application manager from a copy of the poller's device state and handed
// to the page's updateFromVm. Each is a value (copies are whole and
// independent, the strings and lists implicitly shared) and compares equal
// to another when every field is equal: that comparison is how a builder
// tells whether its page must be refreshed, so a field left out of it is a
// page that does not update.
//
// Every record but WifiVM travels over queued signals and is a Qt meta
// type under its own name; the application manager registers the names.
#pragma once

#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <array>
#include <string>

// The status bar above the page stack. The fields marked "main window" are
// left at their defaults by the builder and set by the main window.
struct StatusBarVM {
    bool showRecordState = false; // main window: page 25, the recording indicator
    bool showBtHint = false;      // main window: page 35, the "bt.bt hint" text
    bool showAuxIcon = false;     // main window: always false
    int recordStatus = 0;         // record task of the present storage (1 and 2 record)
    int recordDuration = 0;
    qint64 freeSpace = 0; // the cache's 32-bit value widened with its sign
    int storageId = 0;    // 0 SD card, 1 USB disk, 3 NAS
    int storageLevel = 0; // 0 to 4
    bool recordingActive = false;
    bool streamPublishing = false;
    bool usbPresent = false;
    bool sdPresent = false;
    bool nasPresent = false;
    bool lanConnected = false;
    bool wifiOn = false;
    bool wifiConnected = false;
    bool apOn = false;
    bool isDialog = false;             // main window: pages 31, 32, 33
    bool isStatusOrControlPage = true; // main window: page index below 6
    int pageIndex = 0;                 // main window
    QString pageTitle;                 // main window
    int hardwareType = 0;              // 30 and 2 are the battery models
    int languageId = 0;
    int runStatus = 0;
    int btStatus = 0;
    int batteryCapacity = 0;
    int batteryCharging = 0;
    int powerHint = 0; // 0 none, 1 low battery, 2/3 temperature warning 1/2, 4 both
    int tempWarningStatus = 0;
    int chargeModeDisabled = 0;
    int lcdLockState = 0; // not 0: locked
    int reserved = 0;
};

// Status page 1: device, temperatures, network. At most one of viaLan,
// viaWifi and viaAp is set.
struct StatusPage1VM {
    int dashboardValid = 0;
    int cpuTempC = 0;
    int cpuTempF = 0; // cpuTempC * 9 / 5 + 32, truncating toward zero
    int cpuPayload = 0;
    int memoryUsagePercent = 0;
    QString deviceName;
    bool lanDhcp = false;
    bool viaLan = false;
    bool viaWifi = false;
    bool viaAp = false;
    QString ipAddress;
    double rxMbps = 0;
    double txMbps = 0;
    QString apSsid;
    int showRates = 0; // 1 for the LAN or the station, 0 for the access point or no link
    int hardwareType = 0;
};

// Status page 2: video output and encoder streams. The decoder fields
// around them are always 0 or empty here: with decoderMode 0 the page
// keeps its encoder layout.
struct StatusPage2VM {
    int decoderMode = 0; // the page's layout: 0 encoder
    int decoderWidth = 0;
    int decoderHeight = 0;
    int decoderFramerate = 0;
    QString hdmiOutputFormat;
    bool bitrateIsPercent = false;
    bool hdmiAudioSwitch = false;
    bool ndiEnabled = false;
    int mainCodec = 0;
    int mainWidth = 0;
    int mainHeight = 0;
    int mainFramerate = 0;
    int mainBitrate = 0;
    int subCodec = 0;
    int subWidth = 0;
    int subHeight = 0;
    int subFramerate = 0;
    int subBitrate = 0;
    int decoderBitrate = 0;
    int decoderReserved1 = 0;
    int decoderReserved2 = 0;
    int decoderReserved3 = 0;
    int decoderReserved4 = 0;
    QString decoderSourceName;
    QString decoderVideoCodec;
    QString decoderAudioCodec;
};

// Status page 3: audio (the choices are selected ids).
struct StatusPage3VM {
    bool audioSwitch = false;
    int audioVolume = 0;
    int audioBitrateId = 0;
    int audioSampleRateId = 0;
    int audioInputType = 0;
    int audioCodec = 0;
};

// Control page 1: zoom and focus.
struct ControlPage1VM {
    int currentFocus = 0;
    int currentZoom = 0;
    int focusMode = 0;
    int reserved = 0;
    int zoomMax = 0;
    int tallyColorId = 0;
    int afLockStatus = 0;
    int hybridZoomMode = 0;
    int opticalMin = 0;
    int opticalMax = 0;
    int opticalCur = 0;
    int digitalMin = 0;
    int digitalMax = 0;
    int digitalCur = 0;
    int hybridMin = 0;
    int hybridOptical = 0;
    int hybridMax = 0;
    int hybridLoseless = 0;
    int hybridCur = 0;
    int digitalZoomEnable = 0;
    int lcdRevolveMode = 0;
};

// Control page 2: the eight preset slots.
struct ControlPage2VM {
    std::array<int, 8> presetValid{};
    std::array<QString, 8> presetName;
    std::array<int, 8> presetAtCurrentZoom{};
    int tallyColorId = 0;
};

// Control page 3: image and lens settings.
struct ControlPage3VM {
    int exposureModeId = 0;
    int aeLockStatus = 0;
    int zoomSpeed = 0;
    int focusSpeed = 0;
    int nr2dId = 0;
    int styleId = 0;
    int wbVarId = 0;
    int wbModeId = 0;
    int apertureId = 0;
    int shutterId = 0;
    int exposureBias = 0;
    int exposureGain = 0;
    int tallyColorId = 0;
};

// The standby page: placeholders until the page fills in its clock.
struct StandbyPageVM {
    QString dateText;
    QString timeText;
    QString ipAddress; // the link status page 1 shows
};

// The battery screensaver.
struct DynamicScreensaverVM {
    QString dateText;
    QString timeText;
    int batteryCapacity = 0;
    int batteryCharging = 0;
    int tempWarningStatus = 0;
    int chargeModeDisabled = 0;
    int reserved = 0;
    bool standbyActive = false;
    int hardwareType = 0;
};

// The page that invites the phone app; its texts are UTF-8 bytes.
struct ConnectAppVM {
    bool apOn = false;
    std::string apSsid;
    std::string apPsk;
    int wifiConnectStatus = 0; // 4 connected
    std::string wifiSsid;
    int appConnectState = 0; // always 0 from the manager
    int languageId = 0;
    int btDiscoverable = 0;
    std::string wifiMac;
};

// The Bluetooth and count-down pages take their record only as the moment
// to read their texts again.
struct ConnectBTVM {
    int value = 0;
};

struct CountDownVM {
    int value = 0;
};

// The shortcut page: {"list":[{"function":...},...]}.
struct ShortcutVM {
    int hardwareType = 0;
    int btDiscoverable = 0;
    QJsonValue shortcutList;
};

// The dialogs, filled by the main window when it opens one.
struct EditModePageVM {
    int type = 0;
    int returnPage = 0;
    int value = 0; // index of the current choice; out of range: none
    int reserved = 0;
    int workMode = 0;
    int hardwareType = 0;
};

struct SliderModePageVM {
    int type = 0;
    int returnPage = 0;
    int value = 0; // the page clamps it to its range
};

struct ConfirmDialogPageVM {
    int type = 0;
    int returnPage = 0;
    int argument = 0; // handed back with the confirmation
};

// System settings pages 1 to 5.
struct SystemSettingsPageVM {
    bool reserved = false;
    int usbOtgId = 0;
    QString deviceName;
    QString deviceStartTime;
    QString persistentTime;
    QString hardwareVersion;
    QString firmwareVersion;
    QString serialNumber;
    int hardwareType = 0;
    int lowpowerSleepMode = 0;
    int lowpowerMode = 0;
};

// Network settings pages 1 to 3.
struct NetworkSettingsPageVM {
    // A NAS share of page 3. (The device state keeps records of the same
    // name and shape; the manager copies them over.)
    struct NasEntry {
        QString name;
        int switchOn = 0;
        int status = 0;
    };

    bool wifiOn = false;
    bool apOn = false;
    int btStatus = 0;
    bool anyNetwork = false;
    bool lanActive = false;
    bool wifiActive = false;
    bool lanOrWifiActive = false;
    QString apQrText; // the join code of the access point (wifiJoinCode)
    QString apWebUrl;
    QString lanWebUrl;
    QList<NasEntry> nasList;
};

// Camera settings pages 1 to 3: LCD and tally LED. The builder leaves the
// two PTZ protocol fields alone (the device state holds no protocol).
struct CameraSettingsPageVM {
    int ptzProtocol = 0;
    int ptzProtocolSet = 0; // 1: the five-entry protocol list
    bool lcdLocked = false;
    int lcdBright = 0;
    bool tallyLedOn = false;
    int tallyLedModeId = 0;
    int tallyLedColorId = 0;
    int lcdRevolveMode = 0;
    int lcdSleep = 0;
};

struct VideoSettingsPageVM {
    bool hdmiAudioSwitch = false;
    QString hdmiOutputFormat;
};

struct AudioSettingsPageVM {
    bool audioSwitch = false;
    int audioVolume = 0;
    int audioInputType = 0;
};

struct MediaSettingsPageVM {
    bool ndiSwitch = false;
    int ndiModeId = 0;
    QString ndiMachineName;
    bool srtLocalSwitch = false;
    int storageId = 0;    // 0 SD card, 1 USB disk, 3 NAS
    int recordStatus = 0; // of that storage; 0 for any other
    bool reserved = false;
};

// The page keeps its own copy of the three options; the manager sends 0.
struct DecodingSettingsPageVM {
    quint8 option1 = 0;
    quint8 option2 = 0;
    quint8 option3 = 0;
};

// Encoder shortcut pages 1 to 3: recording, push, layouts.
struct EncoderShortcutPageVM {
    // An overlay layout and a push target. (The device state keeps records
    // of the same names and shapes; the manager copies them over.)
    struct OsdLayoutEntry {
        int id = 0;
        QString name;
        bool switchOn = false;
        int layoutStatus = 0;
    };
    struct PushTargetEntry {
        int index = 0;
        QString name;
        bool switchOn = false;
        int publishStatus = 0;
        int bandwidth = 0;
    };

    int recordStatus = 0;
    QString recordIndex; // the task of the present storage; "sdcard_0" for none
    bool anyStoragePresent = false;
    int storageId = -1;
    int storageLevel = 0;
    QList<OsdLayoutEntry> osdLayouts;
    QList<PushTargetEntry> pushTargets;
};

// A source of the decoder shortcut pages.
struct DecoderShortcutItem {
    int id = 0;
    QString name;
    bool available = false;
    bool enabled = false;
    int status = 0;
    int reserved1 = 0;
    int reserved2 = 0;
    int reserved3 = 0;
};

// Decoder shortcut pages 1 to 3; the manager always sends them empty.
struct DecoderShortcutPageVM {
    QList<DecoderShortcutItem> ndiSources;
    QList<DecoderShortcutItem> pullStreams;
    QList<DecoderShortcutItem> uvcDevices;
};

// One visible or configured Wi-Fi network.
struct WifiNetwork {
    int level24 = -1; // best level 0 to 4 on 2400-2499 MHz, -1 none
    int level5 = -1;  // the same on 4900-5924 MHz
    QString ssid;
    QStringList bssids;
    QStringList frequencies;
    QStringList flags;
    int signalLevel = 0; // highest level of all reported, at least 0
    bool open = false;
    bool supported = true; // open, or a pre-shared key without EAP
    bool fromScan = false; // false: stands for the configured network
};

// The two Wi-Fi pages, kept by the manager's Wi-Fi control and handed out
// as copies by direct calls (no meta type).
struct WifiVM {
    QVector<WifiNetwork> networks;
    bool statusValid = false;
    bool wifiOn = false;
    bool hasConfiguredSsid = false;
    bool supportsOpenWifi = false;
    int connectStatus = 0; // 2 acquiring an address, 3 failed, 4 connected, 5 authentication failed
    QString ssid;
    QString configuredSsid;
    QString ip;
    QString gateway;
    QString subnetMask;
    QString dns1;
    QString bssid;
    QString wpaState;
    QString selectedSsid;
    QString targetValue; // "on"/"off" for a switch, the network of a connect or forget
    QString phase;       // "idle", "submitting", "connecting", "forgetting", "switching"
    QString statusKey;   // text key of the message shown, or empty
    QString statusDetail;
    bool commandBusy = false;
    bool scanBusy = false;
};

// The Wi-Fi join code of a network: "WIFI:S:<ssid>;T:WPA;P:<psk>;H:false;;"
// with every backslash, ";", ",", ":" and double quote of the two values
// escaped by a backslash, as the format requires (a raw ";" in the name
// would end the field early and join another network). Both values go in
// in one pass, so a "%" in them stays as it is.
QString wifiJoinCode(const QString &ssid, const QString &psk);

#define LCD_VM_EQUALITY(T)                                                                                   \
    bool operator==(const T &a, const T &b);                                                                 \
    inline bool operator!=(const T &a, const T &b) { return !(a == b); }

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

#undef LCD_VM_EQUALITY

Q_DECLARE_METATYPE(StatusBarVM)
Q_DECLARE_METATYPE(StatusPage1VM)
Q_DECLARE_METATYPE(StatusPage2VM)
Q_DECLARE_METATYPE(StatusPage3VM)
Q_DECLARE_METATYPE(ControlPage1VM)
Q_DECLARE_METATYPE(ControlPage2VM)
Q_DECLARE_METATYPE(ControlPage3VM)
Q_DECLARE_METATYPE(StandbyPageVM)
Q_DECLARE_METATYPE(DynamicScreensaverVM)
Q_DECLARE_METATYPE(ConnectAppVM)
Q_DECLARE_METATYPE(ConnectBTVM)
Q_DECLARE_METATYPE(CountDownVM)
Q_DECLARE_METATYPE(ShortcutVM)
Q_DECLARE_METATYPE(EditModePageVM)
Q_DECLARE_METATYPE(SliderModePageVM)
Q_DECLARE_METATYPE(ConfirmDialogPageVM)
Q_DECLARE_METATYPE(SystemSettingsPageVM)
Q_DECLARE_METATYPE(NetworkSettingsPageVM)
Q_DECLARE_METATYPE(CameraSettingsPageVM)
Q_DECLARE_METATYPE(VideoSettingsPageVM)
Q_DECLARE_METATYPE(AudioSettingsPageVM)
Q_DECLARE_METATYPE(MediaSettingsPageVM)
Q_DECLARE_METATYPE(DecodingSettingsPageVM)
Q_DECLARE_METATYPE(EncoderShortcutPageVM)
Q_DECLARE_METATYPE(DecoderShortcutPageVM)
