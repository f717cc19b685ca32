// The setting actions of the pages: each handler reads the device state as
// it is now (a fresh view model, or a snapshot of the poller's cache) and
// either queues one request, opens a dialog, switches the page, or shows
// why the action is refused. The results of queued requests come back
// through showOperation.
//
// The handlers' synchronous requests (the task list, a storage's status,
// the Bluetooth calls) run on the GUI thread, which keeps the request
// layer's short time-outs: only the poll and queue threads name themselves
// workers.
#include "widget.h"

#include "api_network.h"
#include "api_record.h"
#include "api_storage.h"
#include "appmanager.h"
#include "http_com.h"
#include "http_com_set.h"
#include "json_parse.h"
#include "overlaypages.h"
#include "toucheventhandler.h"
#include "uitextmanager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMutexLocker>

#include <string>
#include <vector>

namespace {

constexpr int act_kControlPage1 = 3;
constexpr int act_kShortcutPage = 37;
constexpr int act_kWifiSettingsPage = 42;
constexpr int act_kWlanPage = 43;
constexpr int act_kAutoBtPage = 35;

// Result codes of refusals (the operation overlay's texts by number).
constexpr int act_kNoSignal = -4;
constexpr int act_kDiskFull = -5;
constexpr int act_kDiskInvalid = -6;
constexpr int act_kNdiOpen = -9;
constexpr int act_kStreamOpen = -13;

QJsonObject act_newstate(int newstate) { return QJsonObject{{QStringLiteral("newstate"), newstate}}; }

// A fresh record of a page, built from the device state as it is now.
template <typename Vm> Vm act_fresh(AppManager *mgr, void (AppManager::*build)(Vm &, bool *)) {
    Vm vm;
    (mgr->*build)(vm, nullptr);
    return vm;
}

// A storage status that refuses the speed test: not mounted, read-only,
// storage error, file system not supported.
bool act_storageUnusable(int status) { return status == 0 || status == 3 || status == 4 || status == 5; }

} // namespace

// ---- camera control pages ------------------------------------------------

void Widget::onFocusModeClicked() {
    if (!appMgr)
        return;
    const int mode = appMgr->controlPage1Vm().focusMode;
    const int next = mode == 2 ? 0 : mode + 1;
    showOperationLoading();
    enqueueRequest(47, QJsonObject{{QStringLiteral("focus_mode"), next}});
}

void Widget::onFocusModeLongPress() {
    if (!appMgr || appMgr->controlPage1Vm().focusMode != 0)
        return;
    showOperationLoading();
    enqueueRequest(48, QJsonObject{{QStringLiteral("focus_mode"), 0}});
}

void Widget::onOneFocusClicked() {
    if (!appMgr)
        return;
    const ControlPage1VM vm = appMgr->controlPage1Vm();
    if (vm.afLockStatus == 1 || vm.focusMode != 2)
        return;
    showOperationLoading();
    enqueueRequest(49, QJsonObject{{QStringLiteral("type"), 25}});
}

void Widget::onPtzCtrl(int id, int type) {
    if (!appMgr)
        return;
    showOperationLoading();
    enqueueRequest(52, QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("type"), type}});
}

// Id 3 (the white balance value) only in the modes that have one; id 1
// (the exposure value) not while the exposure is locked.
void Widget::onImageCtr(int id) {
    if (!appMgr)
        return;
    const ControlPage3VM vm = appMgr->controlPage3Vm();
    if (id == 3 && vm.wbModeId != 2 && vm.wbModeId != 3)
        return;
    if (id == 1 && vm.aeLockStatus == 1)
        return;
    showOperationLoading();
    enqueueRequest(53, QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("product_id"), hardwareType}});
}

void Widget::onImageCtrLongPress(int id) {
    if (!appMgr || id != 0)
        return;
    showOperationLoading();
    enqueueRequest(54, QJsonObject{{QStringLiteral("id"), 0}, {QStringLiteral("product_id"), hardwareType}});
}

// ---- standby, Bluetooth and the Wi-Fi pages -------------------------------

void Widget::onStandbyWakeRequested() {
    if (!appMgr)
        return;
    showOperationLoading();
    enqueueRequest(38);
}

// Bluetooth on when it is off, then the automatic pairing and its page; the
// calls' answers do not stop the page switch.
void Widget::onBtClicked(bool) {
    if (!appMgr)
        return;
    if (act_fresh(appMgr, &AppManager::buildNetworkSettingsPageVm).btStatus == 0)
        api_bluetooth_enable(1);
    api_auto_pair_open();
    navigateTo(act_kAutoBtPage);
}

void Widget::onExitBtRequested() {
    if (!appMgr)
        return;
    api_auto_pair_close();
    navigateTo(14);
}

void Widget::onWlanRefreshRequested() {
    if (!appMgr)
        return;
    const WifiVM vm = appMgr->wifiVm();
    if (!vm.statusValid || !vm.wifiOn || appMgr->isWifiBusy())
        return;
    appMgr->refreshWifiList();
    navigateTo(act_kWifiSettingsPage);
}

void Widget::onWifiReturnRequested() { navigateTo(act_kWlanPage); }

// ---- switches -----------------------------------------------------------

void Widget::onApClicked(bool shown) {
    if (!appMgr)
        return;
    const bool newstate = !shown;
    if (act_fresh(appMgr, &AppManager::buildNetworkSettingsPageVm).apOn == newstate)
        return;
    showOperationLoading();
    enqueueRequest(1, act_newstate(newstate));
}

void Widget::onLcdLockClicked(bool shown) {
    if (!appMgr)
        return;
    const bool newstate = !shown;
    if (act_fresh(appMgr, &AppManager::buildCameraSettingsPageVm).lcdLocked == newstate)
        return;
    const int bright = act_fresh(appMgr, &AppManager::buildCameraSettingsPageVm).lcdBright;
    showOperationLoading();
    enqueueRequest(4, QJsonObject{{QStringLiteral("newstate"), newstate ? 1 : 0},
                                  {QStringLiteral("currentBrightness"), bright},
                                  {QStringLiteral("lock"), 1}});
}

void Widget::onTallyEnableClicked(bool shown) {
    if (!appMgr)
        return;
    const bool newstate = !shown;
    if (act_fresh(appMgr, &AppManager::buildCameraSettingsPageVm).tallyLedOn == newstate)
        return;
    showOperationLoading();
    enqueueRequest(6, act_newstate(newstate));
}

void Widget::onMuteOutClicked(bool shown) {
    if (!appMgr)
        return;
    const bool newstate = !shown;
    if (act_fresh(appMgr, &AppManager::buildVideoSettingsPageVm).hdmiAudioSwitch == newstate)
        return;
    showOperationLoading();
    enqueueRequest(7, act_newstate(newstate));
}

void Widget::onAudioSwClicked(bool shown) {
    if (!appMgr)
        return;
    const bool newstate = !shown;
    if (act_fresh(appMgr, &AppManager::buildAudioSettingsPageVm).audioSwitch == newstate)
        return;
    showOperationLoading();
    enqueueRequest(8, act_newstate(newstate));
}

void Widget::onSrtSwitchClicked(bool shown) {
    if (!appMgr)
        return;
    const bool newstate = !shown;
    if (act_fresh(appMgr, &AppManager::buildMediaSettingsPageVm).srtLocalSwitch == newstate)
        return;
    showOperationLoading();
    enqueueRequest(9, act_newstate(newstate));
}

void Widget::onRtmpServerClicked(bool shown) {
    if (!appMgr)
        return;
    const int newstate = shown ? 0 : 1;
    if (act_fresh(appMgr, &AppManager::buildDecodingSettingsPageVm).option1 == newstate)
        return;
    showOperationLoading();
    enqueueRequest(12, act_newstate(newstate));
}

void Widget::onSrtServerClicked(bool shown) {
    if (!appMgr)
        return;
    const int newstate = shown ? 0 : 1;
    if (act_fresh(appMgr, &AppManager::buildDecodingSettingsPageVm).option2 == newstate)
        return;
    showOperationLoading();
    enqueueRequest(13, act_newstate(newstate));
}

void Widget::onSrtPlayClicked(bool shown) {
    if (!appMgr)
        return;
    const int newstate = shown ? 0 : 1;
    if (act_fresh(appMgr, &AppManager::buildDecodingSettingsPageVm).option3 == newstate)
        return;
    showOperationLoading();
    enqueueRequest(14, act_newstate(newstate));
}

// ---- NAS, disk speed test, NDI -------------------------------------------

// One share open at a time: opening a second one is refused; closing never.
void Widget::onNasClicked(int index, bool shown) {
    if (!appMgr)
        return;
    const QList<NetworkSettingsPageVM::NasEntry> list =
        act_fresh(appMgr, &AppManager::buildNetworkSettingsPageVm).nasList;
    if (index < 0 || index >= list.size())
        return;
    const int newstate = shown ? 0 : 1;
    if (!shown) {
        for (int i = 0; i < list.size(); ++i) {
            if (i != index && list[i].switchOn != 0) {
                showOperationWarning(texts ? texts->text(QStringLiteral("point_info.nas_already_opened")) : QString());
                return;
            }
        }
    }
    if (list[index].switchOn == newstate)
        return;
    showOperationLoading();
    enqueueRequest(shown ? 3 : 2, QJsonObject{{QStringLiteral("index"), index}});
}

// A failed status query lets the test through.
void Widget::onDiskSpeedClicked() {
    if (!appMgr)
        return;
    const int storage = act_fresh(appMgr, &AppManager::buildMediaSettingsPageVm).storageId;
    if (act_storageUnusable(api_storage_status(storage))) {
        showOperationResult(act_kDiskInvalid);
        return;
    }
    ++pageChangeCount;
    showOperationLoading();
    enqueueRequest(10, QJsonObject{{QStringLiteral("storageId"), storage}});
}

// NDI cannot go on while a stream is pushed; it may always go off.
void Widget::onNdiSwitchClicked(bool shown) {
    if (!appMgr)
        return;
    const bool newstate = !shown;
    const MediaSettingsPageVM vm = act_fresh(appMgr, &AppManager::buildMediaSettingsPageVm);
    if (newstate && appMgr->poller()->snapshot().streamPushEnabled != 0) {
        showOperationResult(act_kStreamOpen);
        return;
    }
    if (vm.ndiSwitch == newstate)
        return;
    showOperationLoading();
    enqueueRequest(11, act_newstate(newstate));
}

// ---- the shortcut pages' lists ------------------------------------------

// No push while NDI is on in a mode other than 4, in either direction.
void Widget::onPushStreamItemClicked(int index, bool shown) {
    if (!appMgr)
        return;
    const MediaSettingsPageVM media = act_fresh(appMgr, &AppManager::buildMediaSettingsPageVm);
    if (media.ndiSwitch && media.ndiModeId != 4) {
        showOperationResult(act_kNdiOpen);
        return;
    }
    const bool newstate = !shown;
    for (const EncoderShortcutPageVM::PushTargetEntry &e :
         act_fresh(appMgr, &AppManager::buildEncoderShortcutPageVm).pushTargets) {
        if (e.index != index)
            continue;
        if (e.switchOn == newstate)
            return;
        showOperationLoading();
        enqueueRequest(15, QJsonObject{{QStringLiteral("newSwitchState"), newstate ? 1 : 0},
                                       {QStringLiteral("index"), index}});
        return;
    }
}

void Widget::onOsdItemClicked(int id, bool shown) {
    if (!appMgr)
        return;
    const bool newstate = !shown;
    for (const EncoderShortcutPageVM::OsdLayoutEntry &e :
         act_fresh(appMgr, &AppManager::buildEncoderShortcutPageVm).osdLayouts) {
        if (e.id != id)
            continue;
        if (e.switchOn == newstate)
            return;
        showOperationLoading();
        enqueueRequest(16, QJsonObject{{QStringLiteral("newSwitchState"), newstate ? 1 : 0},
                                       {QStringLiteral("id"), id}});
        return;
    }
}

void Widget::onPullItemClicked(int id, bool shown) {
    if (!appMgr)
        return;
    const bool newstate = !shown;
    for (const DecoderShortcutItem &item : act_fresh(appMgr, &AppManager::buildDecoderShortcutPageVm).pullStreams) {
        if (item.id != id)
            continue;
        if (item.enabled == newstate)
            return;
        showOperationLoading();
        enqueueRequest(17, QJsonObject{{QStringLiteral("newSwitchState"), newstate ? 1 : 0},
                                       {QStringLiteral("id"), id}});
        return;
    }
}

// The bool is the item's availability as the page holds it. A start needs
// the item's three format fields at 1.
void Widget::onUvcItemClicked(int id, bool available) {
    if (!appMgr)
        return;
    if (!available) {
        showOperationDone(false);
        return;
    }
    for (const DecoderShortcutItem &item : act_fresh(appMgr, &AppManager::buildDecoderShortcutPageVm).uvcDevices) {
        if (item.id != id)
            continue;
        if (!item.enabled && (item.reserved1 != 1 || item.reserved2 != 1 || item.reserved3 != 1)) {
            showOperationText(false, texts ? texts->text(QStringLiteral("point_info.invalid_param")) : QString());
            return;
        }
        showOperationLoading();
        enqueueRequest(item.enabled ? 19 : 18, QJsonObject{{QStringLiteral("id"), id}});
        return;
    }
}

void Widget::onNdiItemClicked(int id, bool shown) {
    if (!appMgr)
        return;
    for (const DecoderShortcutItem &item : act_fresh(appMgr, &AppManager::buildDecoderShortcutPageVm).ndiSources) {
        if (item.id != id)
            continue;
        int code = -1;
        if (shown && item.enabled)
            code = 21;
        else if (!shown && !item.enabled)
            code = 20;
        if (code < 0)
            return;
        showOperationLoading();
        enqueueRequest(code, QJsonObject{{QStringLiteral("name"), item.name}});
        return;
    }
}

// ---- recording --------------------------------------------------------

// The present storage's task is looked up in the device's task list: a
// task that cannot record says why; a failed list or no such task lets the
// request through.
void Widget::onRecordClicked() {
    if (!appMgr)
        return;
    const EncoderShortcutPageVM vm = act_fresh(appMgr, &AppManager::buildEncoderShortcutPageVm);
    std::vector<RecordTaskInfo> tasks;
    if (api_get_task_list_2(tasks) == "00000") {
        const std::string wanted = vm.recordIndex.toStdString();
        for (const RecordTaskInfo &task : tasks) {
            if (task.index != wanted)
                continue;
            const char *failure = nullptr;
            switch (task.status) {
            case 3:
                showOperationResult(act_kDiskFull);
                return;
            case 4: {
                failure = "disk_status.disk_unmounted";
                for (const RecordTaskInfo &other : tasks) {
                    if (other.status != 0 || other.storage_id == task.storage_id)
                        continue;
                    if (!other.storageInfo.name.empty())
                        failure = "disk_status.switch_disk_prompt";
                    break;
                }
                break;
            }
            case 5:
                showOperationResult(act_kNoSignal);
                return;
            case 6:
            case 9:
                failure = "disk_status.disk_other_error";
                break;
            case 7:
                failure = "disk_status.disk_readonly";
                break;
            case 8:
                failure = "disk_status.disk_error";
                break;
            default:
                break;
            }
            if (failure) {
                showOperationText(false, texts ? texts->text(QString::fromLatin1(failure)) : QString());
                return;
            }
            break;
        }
    }
    showOperationLoading();
    enqueueRequest(22, QJsonObject{{QStringLiteral("index"), vm.recordIndex},
                                   {QStringLiteral("enable"), vm.recordStatus == 0 ? 1 : 0}});
}

// Pause while recording, resume while paused; nothing while idle.
void Widget::onPauseClicked() {
    if (!appMgr)
        return;
    const EncoderShortcutPageVM vm = act_fresh(appMgr, &AppManager::buildEncoderShortcutPageVm);
    if (vm.recordStatus == 0)
        return;
    showOperationLoading();
    enqueueRequest(22, QJsonObject{{QStringLiteral("index"), vm.recordIndex},
                                   {QStringLiteral("enable"), vm.recordStatus == 1 ? 2 : 3}});
}

// ---- main menu, long press, shortcut page --------------------------------

void Widget::onMainMenuItemClicked(QString const &key) {
    if (key == QLatin1String("VIDEO")) {
        navigateTo(19);
    } else if (key == QLatin1String("AUDIO")) {
        if (currentWorkMode() == 0) {
            navigateTo(21);
        } else if (appMgr) {
            openSliderDialog(2, 6, act_fresh(appMgr, &AppManager::buildAudioSettingsPageVm).audioVolume);
        }
    } else if (key == QLatin1String("STREAMING")) {
        navigateTo(22);
    } else if (key == QLatin1String("DECODING")) {
        navigateTo(24);
    } else if (key == QLatin1String("CAMERA")) {
        navigateTo(16);
    } else if (key == QLatin1String("NETWORK")) {
        navigateTo(13);
    } else if (key == QLatin1String("SYSTEM")) {
        navigateTo(8);
    }
}

// A long press takes away a low-battery or first temperature notice, wakes
// the LCD, and then unlocks a locked LCD or opens the shortcut page. On the
// Wi-Fi settings page (its keyboard) only a locked LCD listens.
void Widget::onLongPressReq(QPointF const &) {
    if (!appMgr)
        return;
    const int hint = appMgr->statusBarVm().powerHint;
    if (hint == 1 || hint == 2)
        onelectricChanged(0);
    if (currentPageIndex() == act_kWifiSettingsPage && !(touch && touch->isLocked()))
        return;
    wakeLcd();
    if (appMgr->poller()->snapshot().lcdLockStat != 0) {
        const int bright = act_fresh(appMgr, &AppManager::buildCameraSettingsPageVm).lcdBright;
        showOperationLoading();
        enqueueRequest(4, QJsonObject{{QStringLiteral("newstate"), 0},
                                      {QStringLiteral("currentBrightness"), bright},
                                      {QStringLiteral("lock"), 1}});
        return;
    }
    if (shortcutPage)
        shortcutPage->setReturnPage(currentPageIndex());
    navigateTo(act_kShortcutPage);
}

void Widget::onShortcutKeyClicked(QString key) {
    if (!appMgr)
        return;
    if (key == QLatin1String("LockLcd")) {
        const CameraSettingsPageVM vm = act_fresh(appMgr, &AppManager::buildCameraSettingsPageVm);
        enqueueRequest(4, QJsonObject{{QStringLiteral("newstate"), !vm.lcdLocked},
                                      {QStringLiteral("currentBrightness"), vm.lcdBright},
                                      {QStringLiteral("lock"), 1}});
    } else if (key == QLatin1String("Standby")) {
        openConfirmDialog(4, act_kShortcutPage, 0);
    } else if (key == QLatin1String("ShutDown")) {
        openConfirmDialog(3, act_kShortcutPage, 0);
    } else if (key == QLatin1String("Restart")) {
        openConfirmDialog(1, act_kShortcutPage, 0);
    } else if (key == QLatin1String("SlaveBtMode")) {
        enqueueRequest(55, QJsonObject{{QStringLiteral("Discoverable"), appMgr->poller()->snapshot().btDiscoverable}});
    }
}

// The low-power sleep goes off at once; going on asks first.
void Widget::onAutostandbyClicked() {
    if (!appMgr)
        return;
    const DeviceState s = appMgr->poller()->snapshot();
    if (s.lowpowerSleepMode != 0) {
        enqueueRequest(89, QJsonObject{{QStringLiteral("lowpower_sleep_mode"), 0}});
        return;
    }
    openConfirmDialog(s.hardwareVariant == 1 ? 6 : 7, 9, 0);
}

// ---- run status, work mode, Wi-Fi commands --------------------------------

void Widget::onRunStatusChanged(int status) {
    {
        QMutexLocker lock(&mutex);
        if (runStatus == status)
            return;
        runStatus = status;
    }
    if (!appMgr)
        return;
    if (status != 0) {
        emit requestStandbyExit();
        navigateTo(act_kControlPage1);
        return;
    }
    StandbyPageVM vm;
    vm.ipAddress = QString::fromStdString(appMgr->poller()->snapshot().lanIp);
    emit requestStandbyEnter(vm);
}

void Widget::onWorkModeChanged(int mode) {
    {
        QMutexLocker lock(&mutex);
        if (workMode == mode)
            return;
        workMode = mode;
    }
    navigateTo(act_kControlPage1);
}

// A command that is no JSON object is dropped.
void Widget::onWifiCommandRequested(QByteArray const &command) {
    QJsonParseError error;
    const QJsonDocument doc = json_document_parse<QJsonDocument>(command, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return;
    QJsonObject message = doc.object();
    message.insert(QStringLiteral("http_type"), 93);
    enqueueRequest(message);
}

// ---- request helpers ---------------------------------------------------

// The message as the queue takes it: its compact text parsed again. A
// message that does not parse (it never happens for an object) is dropped.
void Widget::enqueueRequest(const QJsonObject &message) {
    if (!httpSet)
        return;
    const QByteArray text = QJsonDocument(message).toJson(QJsonDocument::Compact);
    ApiJson json = json_parse_or_discarded<ApiJson>(std::string_view(text.constData(), size_t(text.size())));
    if (json.is_discarded() || !json.is_object())
        return;
    httpSet->enqueue(std::move(json));
}

// {"http_type": code, "data": data}
void Widget::enqueueRequest(int code, const QJsonObject &data) {
    QJsonObject message;
    message.insert(QStringLiteral("http_type"), code);
    message.insert(QStringLiteral("data"), data);
    enqueueRequest(message);
}

// {"http_type": code}: the codes that carry no "data".
void Widget::enqueueRequest(int code) {
    QJsonObject message;
    message.insert(QStringLiteral("http_type"), code);
    enqueueRequest(message);
}
