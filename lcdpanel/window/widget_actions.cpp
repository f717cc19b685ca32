// Placeholder bodies until this concern is built.
#include "widget.h"

#include <QJsonObject>

void Widget::onFocusModeClicked() { }
void Widget::onFocusModeLongPress() { }
void Widget::onOneFocusClicked() { }
void Widget::onPtzCtrl(int, int) { }
void Widget::onImageCtr(int) { }
void Widget::onImageCtrLongPress(int) { }
void Widget::onStandbyWakeRequested() { }
void Widget::onApClicked(bool) { }
void Widget::onBtClicked(bool) { }
void Widget::onNasClicked(int, bool) { }
void Widget::onWlanRefreshRequested() { }
void Widget::onWifiReturnRequested() { }
void Widget::onExitBtRequested() { }
void Widget::onLcdLockClicked(bool) { }
void Widget::onTallyEnableClicked(bool) { }
void Widget::onMuteOutClicked(bool) { }
void Widget::onAudioSwClicked(bool) { }
void Widget::onSrtSwitchClicked(bool) { }
void Widget::onDiskSpeedClicked() { }
void Widget::onNdiSwitchClicked(bool) { }
void Widget::onRtmpServerClicked(bool) { }
void Widget::onSrtServerClicked(bool) { }
void Widget::onSrtPlayClicked(bool) { }
void Widget::onRecordClicked() { }
void Widget::onPauseClicked() { }
void Widget::onOsdItemClicked(int, bool) { }
void Widget::onPushStreamItemClicked(int, bool) { }
void Widget::onPullItemClicked(int, bool) { }
void Widget::onUvcItemClicked(int, bool) { }
void Widget::onNdiItemClicked(int, bool) { }
void Widget::onMainMenuItemClicked(QString const &) { }
void Widget::onShortcutKeyClicked(QString) { }
void Widget::onAutostandbyClicked() { }
void Widget::onLongPressReq(QPointF const &) { }
void Widget::onRunStatusChanged(int) { }
void Widget::onWorkModeChanged(int) { }
void Widget::onWifiCommandRequested(QByteArray const &) { }
void Widget::enqueueRequest(const QJsonObject &) { }
void Widget::enqueueRequest(int, const QJsonObject &) { }
void Widget::enqueueRequest(int) { }
