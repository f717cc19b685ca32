// The list, slider and confirmation dialogs and the count-down: which
// button opens which dialog with which current value, what a confirmation
// queues (nothing when the device already has the value), and when the
// gesture guide of a page is shown, counted against vidcore's record.
#include "widget.h"

#include "api_storage.h"
#include "api_system.h"
#include "api_transport.h"
#include "appmanager.h"
#include "overlaypages.h"
#include "settingsdialogs.h"
#include "uitextmanager.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QMutexLocker>
#include <QTimer>

#include <cstdio>

namespace {

// The dialogs' direct requests wait the GUI class's short time-outs,
// whatever class the thread named before.
class DlgGuiCall {
  public:
    // The member initializer runs before the body, so saved_ holds the caller's class before it is
    // replaced by kGui.
    DlgGuiCall() : saved_(api_thread_class()) { api_set_thread_class(ApiThread::kGui); }
    // Runs on early returns too, such as the ones after a failed record request in
    // showGestureGuide. Without it the thread would keep the GUI time-outs for its later requests.
    ~DlgGuiCall() { api_set_thread_class(saved_); }
    // A copy would restore the class a second time, at the end of its own lifetime.
    DlgGuiCall(const DlgGuiCall &) = delete;
    DlgGuiCall &operator=(const DlgGuiCall &) = delete;

  private:
    ApiThread saved_;
};

// The audio source list of each hardware type leaves out some sources:
// the device's source id against the list's index.
int dlg_audioSourceToIndex(int hardware, int source) {
    // On type 2 source 5 sits in row 1; any other source is taken as its own row number.
    if (hardware == 2)
        return source == 5 ? 1 : source;
    // On type 28 source 3 sits in row 1 and source 5 in row 2.
    if (hardware == 28)
        return source == 5 ? 2 : source == 3 ? 1 : source;
    // On other types source 3 sits in row 2 and source 5 in row 3, while 0 and 1 keep their
    // numbers.
    return source == 5 ? 3 : source == 3 ? 2 : source;
}

// Reverses dlg_audioSourceToIndex for the listed rows, so both must change together: on type 28
// source 5 opens row 2, and row 2 gives source 5 again. If they disagreed, confirming the row
// already marked would queue a change.
int dlg_indexToAudioSource(int hardware, int index) {
    if (hardware == 2)
        return index == 1 ? 5 : index;
    if (hardware == 28)
        return index == 2 ? 5 : index == 1 ? 3 : index;
    return index == 3 ? 5 : index == 2 ? 3 : index;
}

// Storage ids: 0 SD card, 1 USB disk, 3 NAS; the list of hardware type 2
// has no USB disk entry.
int dlg_storageToIndex(int hardware, int storage) {
    // Here the NAS (id 3) takes row 1, and any other id falls to row 0.
    if (hardware == 2)
        return storage == 3 ? 1 : 0;
    // An id outside the three known ones also gives row 0.
    return storage == 1 ? 1 : storage == 3 ? 2 : 0;
}

// The PTZ protocol lists: set 1 has five entries, any other set two.
int dlg_protocolToIndex(int set, int workMode, int protocol) {
    if (set == 1) {
        switch (protocol) {
        case 1: return 0;
        case 3: return 1;
        case 4: return 2;
        case 5: return 3;
        default: return 0;
        }
    }
    return protocol == 9 && workMode == 1 ? 1 : 0;
}

// Turns the chosen row into the protocol number that is compared and sent. It needs the same set
// and work mode the device has now, so the caller reads both afresh. A row outside the list gives
// protocol 1.
int dlg_indexToProtocol(int set, int workMode, int index) {
    if (set == 1) {
        switch (index) {
        case 0: return 1;
        case 1: return 3;
        case 2: return 4;
        case 3: return 5;
        case 4: return workMode == 1 ? 9 : 1;
        default: return 1;
        }
    }
    // Outside set 1, row 1 means protocol 9 in work mode 1 alone; otherwise both rows give 1.
    return index == 1 && workMode == 1 ? 9 : 1;
}

// Keeps 1 to 30 and turns anything else into 5: 12 stays 12, while 0 and 45 become 5. Opening and
// confirming the sleep slider both use it, so the value compared is the value the slider was
// opened with.
int dlg_lcdSleepMinutes(int minutes) { return minutes >= 1 && minutes <= 30 ? minutes : 5; }

// Status 1 has no entry because onEditModeConfirmed takes it as usable storage and asks for a key
// on the other values alone. The strings are literals, so the pointer stays valid.
const char *dlg_storageRefusalKey(int status) {
    switch (status) {
    case 0: return "disk_status.disk_unmounted";
    case 2: return "disk_status.disk_full";
    case 3: return "disk_status.disk_readonly";
    case 4: return "disk_status.disk_error";
    case 5: return "disk_status.disk_fs_unsupported";
    default: return "disk_status.disk_other_error";
    }
}

// A number of the guide record (a JSON boolean is none).
bool dlg_guideNumber(const ApiJson *v, double *out) {
    // A null pointer is accepted, so the result of a member lookup can be passed in unchecked. On
    // false *out keeps the caller's value.
    if (!v || !v->is_number())
        return false;
    *out = v->get<double>();
    return true;
}

// A field of a view model built fresh from the device state, or `fallback`
// without the application manager.
template <class Vm>
int dlg_fresh(AppManager *manager, void (AppManager::*build)(Vm &, bool *), int Vm::*field, int fallback) {
    if (!manager)
        return fallback;
    // The whole model is built to read one field of it. A pointer to a member function carries no
    // default arguments, so the second argument has to be given here, though direct calls of the
    // builders leave it out.
    Vm vm;
    (manager->*build)(vm, nullptr);
    return vm.*field;
}

} // namespace

// ---- opening ---------------------------------------------------------

void Widget::openEditDialog(int type, int returnPage, int value) {
    // Without the page nothing is touched: the previous model and return page stay as they were.
    if (!editPage)
        return;
    int mode = 0;
    {
        // workMode is read under the mutex. The block ends the lock before navigateTo, so the page
        // switch does not run with the mutex held.
        QMutexLocker lock(&mutex);
        mode = workMode;
    }
    // Filled before navigateTo, so that the switch to the dialog finds the new type and value.
    // updateEditIndex later changes the value in this same model when a result moves the marked
    // row.
    editModeVm = EditModePageVM{type, returnPage, value, 0, mode, hardwareType};
    // One variable serves all three dialog kinds. Opening another dialog overwrites it, so there
    // is one way back at a time and no stack of dialogs.
    dialogReturnPage = returnPage;
    navigateTo(31);
}

// The type given here comes back in onSliderModeConfirmed and decides there which value is
// compared and which request is queued.
void Widget::openSliderDialog(int type, int returnPage, int value) {
    if (!sliderPage)
        return;
    sliderModeVm = SliderModePageVM{type, returnPage, value};
    dialogReturnPage = returnPage;
    navigateTo(32);
}

// The type comes back in onConfirmDialogConfirmed: 1, 2 and 4 lead to a request, 3 leads to the
// count-down page first.
void Widget::openConfirmDialog(int type, int returnPage, int argument) {
    if (!confirmPage)
        return;
    confirmDialogVm = ConfirmDialogPageVM{type, returnPage, argument};
    dialogReturnPage = returnPage;
    navigateTo(33);
}

// The language id serves directly as the row, and the confirmation compares the row with the same
// id.
void Widget::onLanguageClicked() { openEditDialog(0, 8, texts ? texts->currentLanguageId() : 0); }

// The theme is the GUI's own value: themeIndex is set in showOperation when a request of code 24
// succeeds, so no device state is read here.
void Widget::onThemeClicked() { openEditDialog(1, 8, themeIndex); }

void Widget::onUsbModeClicked() {
    openEditDialog(4, 8, dlg_fresh(appMgr, &AppManager::buildSystemSettingsPageVm,
                                   &SystemSettingsPageVM::usbOtgId, 0));
}

void Widget::onLowpowermodeClicked() {
    openEditDialog(14, 9, dlg_fresh(appMgr, &AppManager::buildSystemSettingsPageVm,
                                    &SystemSettingsPageVM::lowpowerMode, 0));
}

// Builds the model itself instead of using dlg_fresh, because the row depends on two of its
// fields, the protocol and its set, and both should come from one reading.
void Widget::onPtzProtocolClicked() {
    if (!appMgr)
        return;
    CameraSettingsPageVM vm;
    appMgr->buildCameraSettingsPageVm(vm);
    int mode = 0;
    {
        QMutexLocker lock(&mutex);
        mode = workMode;
    }
    openEditDialog(5, 16, dlg_protocolToIndex(vm.ptzProtocolSet, mode, vm.ptzProtocol));
}

void Widget::onLcdFilpClicked() {
    openEditDialog(6, 16, dlg_fresh(appMgr, &AppManager::buildCameraSettingsPageVm,
                                    &CameraSettingsPageVM::lcdRevolveMode, 0));
}

// Mode (type 8) and colour (type 9) are two dialogs over one pair of values; confirming either
// sends both.
void Widget::onTallyModeClicked() {
    openEditDialog(8, 18, dlg_fresh(appMgr, &AppManager::buildCameraSettingsPageVm,
                                    &CameraSettingsPageVM::tallyLedModeId, 0));
}

void Widget::onTallyLightClicked() {
    openEditDialog(9, 18, dlg_fresh(appMgr, &AppManager::buildCameraSettingsPageVm,
                                    &CameraSettingsPageVM::tallyLedColorId, 0));
}

void Widget::onVoFormatClicked() {
    if (!appMgr || !editPage)
        return;
    VideoSettingsPageVM vm;
    appMgr->buildVideoSettingsPageVm(vm);
    // This dialog works with the format's text and not with a row number. The text must be handed
    // over before the page opens, and -1 is passed in place of a row.
    editPage->setCurrentFormatText(vm.hdmiOutputFormat);
    openEditDialog(10, 19, -1);
}

void Widget::onEncSourceClicked() {
    if (!appMgr)
        return;
    AudioSettingsPageVM vm;
    appMgr->buildAudioSettingsPageVm(vm);
    // The list is shorter than the range of source ids, so the id is mapped first: source 5 on
    // hardware type 28 opens with row 2.
    openEditDialog(11, 21, dlg_audioSourceToIndex(hardwareType, vm.audioInputType));
}

void Widget::onMediaDiskSelectClicked() {
    if (!appMgr)
        return;
    MediaSettingsPageVM vm;
    appMgr->buildMediaSettingsPageVm(vm);
    openEditDialog(13, 22, dlg_storageToIndex(hardwareType, vm.storageId));
}

void Widget::onRecordDiskSelectClicked() {
    if (!appMgr)
        return;
    EncoderShortcutPageVM record;
    appMgr->buildEncoderShortcutPageVm(record);
    // While the record status is 1 or 2 the button does nothing, so the storage cannot be switched
    // from here. The status is read at the moment of the click.
    if (record.recordStatus == 1 || record.recordStatus == 2)
        return;
    MediaSettingsPageVM vm;
    appMgr->buildMediaSettingsPageVm(vm);
    // The same dialog type as the media page's button, with another page to return to.
    openEditDialog(13, 25, dlg_storageToIndex(hardwareType, vm.storageId));
}

void Widget::onNdiQualityClicked() {
    if (!appMgr)
        return;
    MediaSettingsPageVM vm;
    appMgr->buildMediaSettingsPageVm(vm);
    // Modes 1 to 4 are rows 0 to 3. The bounds catch values outside that range: mode 0 would give
    // row -1 and becomes row 0, mode 9 becomes row 3.
    openEditDialog(12, 23, qBound(0, vm.ndiModeId - 1, 3));
}

void Widget::onLcdBrightnessClicked() {
    // The 50 is a starting position for the case without the application manager; a confirmation
    // then queues nothing.
    openSliderDialog(0, 16, dlg_fresh(appMgr, &AppManager::buildCameraSettingsPageVm,
                                      &CameraSettingsPageVM::lcdBright, 50));
}

void Widget::onLcdSleepClicked() {
    // Used without the application manager, and equal to what dlg_lcdSleepMinutes gives for a
    // value out of range.
    int value = 5;
    if (appMgr) {
        CameraSettingsPageVM vm;
        appMgr->buildCameraSettingsPageVm(vm);
        value = dlg_lcdSleepMinutes(vm.lcdSleep);
    }
    openSliderDialog(3, 17, value);
}

void Widget::onEncVolumeClicked() {
    if (!appMgr)
        return;
    AudioSettingsPageVM vm;
    appMgr->buildAudioSettingsPageVm(vm);
    openSliderDialog(1, 21, vm.audioVolume);
}

void Widget::onRebootClicked() { openConfirmDialog(1, 10, 0); }

// The third button of system page 3 shuts the battery models down and
// resets the others.
void Widget::onShutdownClicked() { openConfirmDialog(hardwareType == 30 || hardwareType == 2 ? 3 : 2, 10, 0); }

void Widget::onStandbyClicked() { openConfirmDialog(4, 10, 0); }

// The same confirmation type as the reset on page 10, but a cancel has to lead back to page 12, so
// the return page differs.
void Widget::onResetClicked() { openConfirmDialog(2, 12, 0); }

// ---- cancelling --------------------------------------------------------

// Each cancel leaves the dialog for the page it was opened from.
void Widget::onEditModeCancelled(int) { onConfirmDialogCancelled(0, 0); }

// The arguments are not needed: the way back is in dialogReturnPage, whichever kind of dialog is
// open.
void Widget::onSliderModeCancelled(int) { onConfirmDialogCancelled(0, 0); }

void Widget::onConfirmDialogCancelled(int, int) {
    // The dialog state is cleared before the page switch, so the switch already runs with no
    // dialog marked as open.
    openDialog = -1;
    dialogOpen = false;
    navigateTo(dialogReturnPage);
}

// ---- confirmations -----------------------------------------------------

// A list choice: queued with the chosen row, unless the device has it.
// The dialog stays open; the result marks the row.
void Widget::onEditModeConfirmed(int type, int index) {
    // The theme is handled apart: a row other than 0 or 1 is refused on the overlay, and there is
    // no comparison with the current theme, so choosing the same one again still queues a request
    // and gets an answer.
    if (type == 1) {
        if (!appMgr || (index != 0 && index != 1)) {
            showOperationResult(-2);
            return;
        }
        showOperationLoading();
        // showOperation reads both members from the result of code 24: "index" picks the theme to
        // apply, "new_index_edit" the row to mark.
        enqueueRequest(24, QJsonObject{{"index", index}, {"new_index_edit", index}});
        return;
    }
    // Type 1 has returned above, so 7 is the one gap in the range. An unknown type leaves the
    // overlay and the dialog untouched.
    const bool known = (type >= 0 && type <= 6) || (type >= 8 && type <= 14);
    if (!known) {
        std::printf("onEditModeConfirmed: Unknown edit type: %d\n", type);
        // Output to a pipe or a file is buffered in blocks; the flush makes the message appear at
        // once.
        std::fflush(stdout);
        return;
    }
    if (!appMgr)
        return;

    // Queues `code` with `data` and the row, after the loading state.
    auto queue = [&](int code, QJsonObject data) {
        // The row travels with the request because the value sent often differs from it: fan row 0
        // sends mode 1. showOperation marks the row from this member of the result. The object was
        // taken by value, so the caller's is not changed.
        data.insert(QStringLiteral("new_index_edit"), index);
        // Loading comes before the request, so that it cannot overwrite the result that is meant
        // to end it.
        showOperationLoading();
        enqueueRequest(code, data);
    };

    // The cases compare the choice with a value read now and not with the one the dialog opened
    // with, since the device may have changed meanwhile. An equal value ends without any message.
    switch (type) {
    case 0: {
        const int current = texts ? texts->currentLanguageId() : 0;
        if (index != current)
            queue(23, {{"index", index}});
        break;
    }
    case 2: {
        int mode = 0;
        {
            QMutexLocker lock(&mutex);
            mode = workMode;
        }
        if (index != mode)
            queue(25, {{"index", index}});
        break;
    }
    case 3: {
        // Rows 0 and 1 are swapped against the device's numbers: row 0 is mode 1, row 1 is mode 0,
        // row 2 is mode 2. The comparison and the request use the device's number.
        const int fan = index == 0 ? 1 : index == 1 ? 0 : index == 2 ? 2 : 0;
        int current = 0;
        {
            // The request is made directly on this thread, so the guard keeps the wait short; the
            // block restores the class before anything is queued.
            DlgGuiCall gui;
            current = api_get_fan_mode();
        }
        if (fan != current)
            queue(26, {{"newFanMode", fan}});
        break;
    }
    case 4: {
        SystemSettingsPageVM vm;
        appMgr->buildSystemSettingsPageVm(vm);
        if (index != vm.usbOtgId)
            queue(27, {{"index", index}});
        break;
    }
    case 5: {
        CameraSettingsPageVM vm;
        appMgr->buildCameraSettingsPageVm(vm);
        int mode = 0;
        {
            QMutexLocker lock(&mutex);
            mode = workMode;
        }
        // The row has a meaning only together with the set and the work mode: in set 1 row 2 is
        // protocol 4, and row 4 is protocol 9 in work mode 1 but protocol 1 otherwise.
        const int protocol = dlg_indexToProtocol(vm.ptzProtocolSet, mode, index);
        if (protocol != vm.ptzProtocol)
            queue(28, {{"newProtocol", protocol}});
        break;
    }
    case 6: {
        CameraSettingsPageVM vm;
        appMgr->buildCameraSettingsPageVm(vm);
        // Request 4 carries several LCD settings, told apart by the member present: this one, the
        // brightness or the sleep time.
        if (index != vm.lcdRevolveMode)
            queue(4, {{"lcd_revolve_mode", index}});
        break;
    }
    case 8: {
        CameraSettingsPageVM vm;
        appMgr->buildCameraSettingsPageVm(vm);
        // Request 29 takes mode and colour together. The colour just read from the device goes
        // along, so changing the mode leaves it as it is.
        if (index != vm.tallyLedModeId)
            queue(29, {{"index", index}, {"currentTallyLight", vm.tallyLedColorId}});
        break;
    }
    case 9: {
        CameraSettingsPageVM vm;
        appMgr->buildCameraSettingsPageVm(vm);
        // The mirror of case 8: "index" is the mode the device has now and the chosen row is the
        // colour. The row to mark still goes into "new_index_edit".
        if (index != vm.tallyLedColorId)
            queue(29, {{"index", vm.tallyLedModeId}, {"currentTallyLight", index}});
        break;
    }
    case 10: {
        if (!editPage)
            break;
        // The chosen text is compared and sent, because this dialog was opened by text and its row
        // number does not name a format.
        const QString text = editPage->currentOptionText();
        VideoSettingsPageVM vm;
        appMgr->buildVideoSettingsPageVm(vm);
        if (text != vm.hdmiOutputFormat)
            queue(30, {{"format", text}});
        break;
    }
    case 11: {
        AudioSettingsPageVM vm;
        appMgr->buildAudioSettingsPageVm(vm);
        // Back from row to source id before comparing; comparing the bare row would go wrong
        // wherever the list skips a source.
        const int source = dlg_indexToAudioSource(hardwareType, index);
        if (source != vm.audioInputType)
            queue(32, {{"index", source}});
        break;
    }
    case 12: {
        // The way back from onNdiQualityClicked: rows 0, 1, 2 give modes 1, 2, 3, and row 3 or
        // above gives 4. A row of -1 gives 0, which the next check raises to 1.
        int mode = index >= 3 ? 4 : index + 1;
        if (mode <= 0)
            mode = 1;
        MediaSettingsPageVM vm;
        appMgr->buildMediaSettingsPageVm(vm);
        if (mode != vm.ndiModeId)
            queue(34, {{"backendModeId", mode}});
        break;
    }
    case 13: {
        if (!editPage)
            break;
        // The page's disk id is used here instead of the row; a negative one means there is
        // nothing to choose, and the case ends silently.
        int storage = editPage->selectedDiskId();
        if (storage < 0)
            break;
        // The NAS comes as 1 on hardware type 2 and as 2 elsewhere, but its storage id is 3. On
        // the other types 1 stays the USB disk.
        if (hardwareType == 2 ? storage == 1 : storage == 2)
            storage = 3;
        // The storage is asked before anything is queued: only status 1 goes on, and any other
        // value becomes a message that tells the reason.
        int status = -1;
        {
            DlgGuiCall gui;
            status = api_storage_status(storage);
        }
        if (status == 1) {
            int current = 0;
            {
                // A guard of its own for the second request, closed before queueing like the
                // first.
                DlgGuiCall gui;
                api_get_present_storage(current);
            }
            if (current != storage)
                queue(33, {{"storageId", storage}});
        } else {
            // Nothing is queued on this path, so there is no loading state before the message and
            // no result after it.
            showOperationText(false, texts ? texts->text(QString::fromLatin1(dlg_storageRefusalKey(status)))
                                           : QStringLiteral("Storage unavailable"));
        }
        break;
    }
    case 14: {
        SystemSettingsPageVM vm;
        appMgr->buildSystemSettingsPageVm(vm);
        if (index != vm.lowpowerMode)
            queue(90, {{"lowpower_mode", index}});
        break;
    }
    default: break;
    }
}

// A slider value: queued unless the device has it; the dialog stays open.
void Widget::onSliderModeConfirmed(int type, int value) {
    if (!appMgr)
        return;
    switch (type) {
    case 0: {
        CameraSettingsPageVM vm;
        appMgr->buildCameraSettingsPageVm(vm);
        if (value == vm.lcdBright)
            return;
        // The request carries the lock state along with the brightness. It is taken from a model
        // built after the comparison, so it is the later of the two readings.
        CameraSettingsPageVM second;
        appMgr->buildCameraSettingsPageVm(second);
        showOperationLoading();
        enqueueRequest(4, {{"currentBrightness", value}, {"newstate", second.lcdLocked ? 1 : 0}, {"lock", 0}});
        break;
    }
    // Types 1 and 2 share the volume they compare with and differ in the request code alone: 35
    // for type 1, 36 for type 2.
    case 1:
    case 2: {
        AudioSettingsPageVM vm;
        appMgr->buildAudioSettingsPageVm(vm);
        if (value == vm.audioVolume)
            return;
        showOperationLoading();
        enqueueRequest(type == 1 ? 35 : 36, {{"value", value}});
        break;
    }
    case 3: {
        CameraSettingsPageVM vm;
        appMgr->buildCameraSettingsPageVm(vm);
        // Compared after the same mapping that opened the slider: a device value of 0 was shown as
        // 5, so confirming 5 counts as no change.
        if (value == dlg_lcdSleepMinutes(vm.lcdSleep))
            return;
        showOperationLoading();
        enqueueRequest(4, {{"LCD_sleep", value}});
        break;
    }
    default: break;
    }
}

void Widget::onConfirmDialogConfirmed(int, int type) {
    switch (type) {
    case 1:
    case 2:
        if (!appMgr)
            return;
        // The dialog counts as closed, but there is no page switch: its page stays behind the
        // loading card while the request runs.
        openDialog = -1;
        dialogOpen = false;
        showOperationLoading();
        enqueueRequest(type == 1 ? 39 : 40);
        break;
    // Nothing is queued yet. The count-down runs first, and onCountDowned queues request 41 when
    // it reports type 3.
    case 3:
        if (!appMgr)
            return;
        if (countDownPage)
            countDownPage->startCountDown(3);
        navigateTo(36);
        break;
    // The dialog state is left alone here; showOperation clears it when request 37 succeeds, so
    // after a refusal the dialog is still there.
    case 4:
        if (!appMgr)
            return;
        showOperationLoading();
        enqueueRequest(37);
        break;
    // These types show no loading state and do not wait for the result: the request is queued and
    // the dialog returns to its page at once.
    case 6:
    case 7:
        enqueueRequest(89, {{"lowpower_sleep_mode", 1}});
        openDialog = -1;
        dialogOpen = false;
        navigateTo(dialogReturnPage);
        break;
    default: break;
    }
}

// Queues the same requests as onConfirmDialogConfirmed for types 1, 2 and 4; type 3 gets its
// request only here.
void Widget::onCountDowned(int type) {
    if (!appMgr)
        return;
    switch (type) {
    case 1:
    case 2:
        openDialog = -1;
        dialogOpen = false;
        showOperationLoading();
        enqueueRequest(type == 1 ? 39 : 40);
        break;
    // No loading state: the count-down page stays in view, and showOperation shows a text for code
    // 41 if the request is refused.
    case 3:
        openDialog = -1;
        dialogOpen = false;
        enqueueRequest(41);
        break;
    case 4:
        showOperationLoading();
        enqueueRequest(37);
        break;
    default: break;
    }
}

// ---- the gesture guide ---------------------------------------------------

void Widget::onLcdLockedSwipeGuide() { showGestureGuide(currentPageIndex(), false); }

// Counted: once per run and guide, and at most "max_count" times over all
// runs by vidcore's record (every time while "force_show" is 1). Not
// counted: whenever asked.
void Widget::showGestureGuide(int page, bool counted) {
    if (page == 42 || !guideOverlay || !guideCard || !appMgr || !texts)
        return;
    if (standbyActive || bootCoverShown)
        return;
    if (upgradePage && upgradePage->isVisible())
        return;
    // A counted guide must not cover a running or finished operation. After a lock change
    // finishOperationOverlay asks again, once the overlay is hidden.
    if (counted && operationState != 0)
        return;
    // A switch to another page is on its way (the end of start-up asks
    // while the stack still shows page 0): that switch hides the overlay
    // and asks for its own page's guide, so this one waits for it.
    if (counted && page != currentPage && !isDialogPage(page))
        return;

    const int id = gestureGuideId(page);
    // A negative id means the page has no guide. Guide 6 is left to the uncounted call.
    if (id < 0 || (id == 6 && counted))
        return;

    if (counted) {
        // Holds the guides decided in this run, shown or not, so the device is not asked about
        // them again.
        if (handledGuides.contains(id))
            return;
        // Checked before any request, and without marking the guide as handled, so a guide without
        // items costs no count and can be asked for later.
        if (gestureGuideItems(id).isEmpty())
            return;
        // The GUI thread's own clock (it alone asks).
        static QElapsedTimer clock;
        if (!clock.isValid())
            clock.start();
        const qint64 now = clock.elapsed();
        // A guide without an entry reads as 0 and passes at once. After a failed request it waits
        // until the stored time, so frequent page changes do not each wait for a time-out.
        if (now < guideRetryAtMs.value(id, 0))
            return;
        // Lives to the end of the counted branch and so covers both the reading and the writing of
        // the record.
        DlgGuiCall gui;
        ApiJson record;
        if (api_get_gesture_guide(record) != "00000") {
            // The guide is not marked as handled here: a failed request only postpones it, and a
            // later page change may ask again.
            guideRetryAtMs[id] = now + kGuideRetryMs;
            return;
        }

        // A record without its numbers counts as one that shows nothing.
        double force = 0, shown = 0, most = 0;
        const ApiJson *counts = record.is_object() ? api_member(record, "shown_counts") : nullptr;
        // The order of the tests matters: counts must be a present array longer than id before its
        // element is touched. The id is not negative at this point, so the cast keeps its value.
        const bool usable = record.is_object() && dlg_guideNumber(api_member(record, "force_show"), &force) &&
                            dlg_guideNumber(api_member(record, "max_count"), &most) && counts &&
                            counts->is_array() && static_cast<size_t>(id) < counts->size() &&
                            dlg_guideNumber(&(*counts)[static_cast<size_t>(id)], &shown);
        bool show = false;
        if (usable) {
            // A forced guide leaves the record alone: no count is raised and nothing is written.
            if (force == 1) {
                show = true;
            } else if (shown < most) {
                // Raised inside the record that was read, so the whole record goes back with the
                // other guides' counts as they were. With max_count 3 and a count of 2, 3 is
                // written and the guide shows; the next run finds 3 and does not show it.
                ApiJson &entry = record["shown_counts"][static_cast<size_t>(id)];
                // Keeps the kind of number found: 2.0 becomes 3.0 and 2 becomes 3.
                if (entry.is_number_float())
                    entry = shown + 1;
                else
                    entry = entry.get<long long>() + 1;
                // The count is stored before the guide shows. If storing fails the guide stays
                // hidden, since showing it uncounted could exceed the limit.
                if (api_set_gesture_guide(record) != "00000") {
                    guideRetryAtMs[id] = now + kGuideRetryMs;
                    return;
                }
                show = true;
            }
        }
        // Reached after the record was read, even when it is unusable or the count is used up; the
        // guide is then settled for this run.
        handledGuides.insert(id);
        if (!show)
            return;
    } else if (gestureGuideItems(id).isEmpty()) {
        // The uncounted call neither reads nor writes the record and does not mark the guide, so
        // it can be repeated at will.
        return;
    }

    fillGestureGuide(id);
    guideOverlay->show();
    guideOverlay->raise();
    // Starting a running timer begins it anew, so a guide asked for again gets its full 6 s.
    if (guideHideTimer)
        guideHideTimer->start(6000);
}
