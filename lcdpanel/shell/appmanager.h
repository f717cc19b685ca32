// The model side of lcdpanel: the application manager owns the device-state
// poller and keeps the last view model it built for every page. A builder
// takes a fresh copy of the poller's cache, fills its page's record, keeps
// it and tells whether it changed; a getter hands out the kept copy. While
// building the status bar the manager notices changes of language, run
// status, LCD lock and power hint and announces them. The Wi-Fi control of
// the two Wi-Fi pages lives here as well (appmanager_wifi.cpp).
//
// Everything runs in the GUI thread. The view-model lock guards the kept
// records between the builders and the getters of the refresh cycle; it is
// never held while a snapshot is taken or a signal is emitted. The Wi-Fi
// state is the GUI thread's alone: the poll and scan replies reach it as
// queued calls, so no lock guards it.
#pragma once

#include "device_state.h"
#include "viewmodels.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>

class Http_com;

class AppManager : public QObject {
    Q_OBJECT
  public:
    explicit AppManager(QObject *parent = nullptr);
    ~AppManager() override;

    // The poller the manager owns (the main window tells it the page shown,
    // pauses it, hands it the temperature warning).
    Http_com *poller() const { return poller_.get(); }

    // Builders: a record from a fresh snapshot, kept; *changed (when given)
    // tells whether it differs from the one kept before.
    void buildStatusBarVm(StatusBarVM &vm, bool *changed = nullptr);
    void buildStatusPage1Vm(StatusPage1VM &vm, bool *changed = nullptr);
    void buildStatusPage2Vm(StatusPage2VM &vm, bool *changed = nullptr);
    void buildStatusPage3Vm(StatusPage3VM &vm, bool *changed = nullptr);
    void buildControlPage1Vm(ControlPage1VM &vm, bool *changed = nullptr);
    void buildControlPage2Vm(ControlPage2VM &vm, bool *changed = nullptr);
    // While the white balance mode id is 3 it always reports a change.
    void buildControlPage3Vm(ControlPage3VM &vm, bool *changed = nullptr);
    void buildSystemSettingsPageVm(SystemSettingsPageVM &vm, bool *changed = nullptr);
    void buildNetworkSettingsPageVm(NetworkSettingsPageVM &vm, bool *changed = nullptr);
    void buildCameraSettingsPageVm(CameraSettingsPageVM &vm, bool *changed = nullptr);
    void buildVideoSettingsPageVm(VideoSettingsPageVM &vm, bool *changed = nullptr);
    void buildAudioSettingsPageVm(AudioSettingsPageVM &vm, bool *changed = nullptr);
    void buildMediaSettingsPageVm(MediaSettingsPageVM &vm, bool *changed = nullptr);
    void buildEncoderShortcutPageVm(EncoderShortcutPageVM &vm, bool *changed = nullptr);
    void buildConnectAppVm(ConnectAppVM &vm, bool *changed = nullptr);
    void buildShortcutVm(ShortcutVM &vm, bool *changed = nullptr);
    // These four records are constant: the default record, the changed
    // flag left as the caller set it.
    void buildDecodingSettingsPageVm(DecodingSettingsPageVM &vm, bool *changed = nullptr);
    void buildDecoderShortcutPageVm(DecoderShortcutPageVM &vm, bool *changed = nullptr);
    void buildConnectBtVm(ConnectBTVM &vm, bool *changed = nullptr);
    void buildCountDownVm(CountDownVM &vm, bool *changed = nullptr);
    // Also rebuilds the kept status page 1, whose address it shows.
    StandbyPageVM buildStandbyPageVm();
    DynamicScreensaverVM buildDynamicScreensaverVm(bool standbyActive);

    // Getters: copies of the kept records.
    StatusBarVM statusBarVm() const;
    StatusPage1VM statusPage1Vm() const;
    StatusPage2VM statusPage2Vm() const;
    StatusPage3VM statusPage3Vm() const;
    ControlPage1VM controlPage1Vm() const;
    ControlPage2VM controlPage2Vm() const;
    ControlPage3VM controlPage3Vm() const;
    SystemSettingsPageVM systemSettingsPageVm() const;
    NetworkSettingsPageVM networkSettingsPageVm() const;
    CameraSettingsPageVM cameraSettingsPageVm() const;
    VideoSettingsPageVM videoSettingsPageVm() const;
    AudioSettingsPageVM audioSettingsPageVm() const;
    MediaSettingsPageVM mediaSettingsPageVm() const;
    DecodingSettingsPageVM decodingSettingsPageVm() const;
    EncoderShortcutPageVM encoderShortcutPageVm() const;
    DecoderShortcutPageVM decoderShortcutPageVm() const;
    ConnectAppVM connectAppVm() const;
    ConnectBTVM connectBtVm() const;
    CountDownVM countDownVm() const;
    ShortcutVM shortcutVm() const;

    bool isDataReady() const { return true; }

    // Wi-Fi control (appmanager_wifi.cpp). Commands leave as
    // wifiCommandRequested (the main window queues them), their results
    // come back through handleWifiResult; the station status arrives from
    // the poller's Wi-Fi poll, scans from the scan worker's thread.
    void initWifi(const QString &port);
    WifiVM wifiVm() const { return wifi_.vm; }
    bool isWifiBusy() const { return wifi_.vm.commandBusy || wifi_.vm.scanBusy; }
    void setWifiPageVisible(bool visible, bool refreshNow);
    void refreshWifiList();
    void setWifiEnabled(bool on);
    void setSelectedWifi(const QString &ssid);
    // The list's entry of the selected network (the first of that name),
    // else a network of that name taken as secured and joinable.
    WifiNetwork selectedWifiNetwork() const;
    // True when a command was sent. The pass phrase goes only into the
    // command: it is never logged nor kept.
    bool connectWifi(const QString &password);
    void forgetWifi();
    void setWifiStatusMessage(const QString &key);
    void handleWifiResult(const QString &text);

  public slots:
    void systemLanguageProcess(int language_id);
    void runStatusProcess(int run_status);
    void workModeProcess(int workmode_id);
    void onWifiTimeout();

  signals:
    void wifiVmChanged();
    void wifiCommandRequested(const QByteArray &command);
    void wifiScanRequested(unsigned long long id, unsigned long long generation, const QString &port);
    void systemLanguageChanged(int language_id);
    void runStatusChanged(int run_status);
    void workModeChanged(int work_mode);
    void lcdlockChanged(int status);
    void electricHint(int hint);

  private:
    using StateSource = std::function<DeviceState()>;
    AppManager(QObject *parent, bool pollThread, StateSource source);
    friend AppManager *appManagerForTest(QObject *parent, std::function<DeviceState()> source);

    DeviceState snapshot() const;
    template <class VM> bool keep(VM &kept, const VM &vm, bool *changed);

    // Wi-Fi steps (the algorithms of the Wi-Fi control).
    void wifiPollControl();
    void wifiFinish(const QString &key, const QString &detail);
    void wifiScanRequest();
    void wifiSend(const QString &opt, const QJsonObject &data);
    void onWifiReply(unsigned long long scanId, unsigned long long generation, bool isScan, const QByteArray &reply);
    void wifiApplyScanList(const QJsonArray &list);
    void wifiApplyStatus(const QJsonObject &status);
    void wifiShutdown();

    std::unique_ptr<Http_com> poller_;
    StateSource source_; // the test's state, when given; else the poller's cache
    QThread wifiThread_;
    QTimer wifiCommandTimer_;

    struct Wifi {
        WifiVM vm;
        QString successCode;
        QString port;
        QString lastOpt;
        unsigned long long requestCounter = 0;
        unsigned long long generation = 1;
        unsigned long long scanRequestId = 0;
        unsigned long long commandRequestId = 0;
        bool initialised = false;
        bool pageVisible = false;
        bool awaitingAck = false;
        bool scanAfterStatus = false;
        bool scannedOnce = false;
    } wifi_;

    int workMode_ = 0;
    int languageId_ = 0;
    int runStatus_ = 0;

    mutable QMutex vmMutex_; // the view-model lock: every kept record below
    StatusBarVM statusBar_;
    StatusPage1VM statusPage1_;
    StatusPage2VM statusPage2_;
    StatusPage3VM statusPage3_;
    ControlPage1VM controlPage1_;
    ControlPage2VM controlPage2_;
    ControlPage3VM controlPage3_;
    SystemSettingsPageVM systemSettings_;
    NetworkSettingsPageVM networkSettings_;
    CameraSettingsPageVM cameraSettings_;
    VideoSettingsPageVM videoSettings_;
    AudioSettingsPageVM audioSettings_;
    MediaSettingsPageVM mediaSettings_;
    DecodingSettingsPageVM decodingSettings_;
    EncoderShortcutPageVM encoderShortcut_;
    DecoderShortcutPageVM decoderShortcut_;
    ConnectAppVM connectApp_;
    ConnectBTVM connectBt_;
    CountDownVM countDown_;
    ShortcutVM shortcut_;
};
