// Placeholder bodies until this concern is built.
#include "widget.h"

#include "http_com_set.h"

#include <QJsonDocument>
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
// ---- request helpers ---------------------------------------------------

// The message as the queue takes it: its compact text parsed again. A
// message that does not parse (it never happens for an object) is dropped.
void Widget::enqueueRequest(const QJsonObject &message)
{
    if (!httpSet)
        return;
    const QByteArray text = QJsonDocument(message).toJson(QJsonDocument::Compact);
    ApiJson json = ApiJson::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return;
    httpSet->enqueue(std::move(json));
}

// {"http_type": code, "data": data}
void Widget::enqueueRequest(int code, const QJsonObject &data)
{
    QJsonObject message;
    message.insert(QStringLiteral("http_type"), code);
    message.insert(QStringLiteral("data"), data);
    enqueueRequest(message);
}

// {"http_type": code}: the codes that carry no "data".
void Widget::enqueueRequest(int code)
{
    QJsonObject message;
    message.insert(QStringLiteral("http_type"), code);
    enqueueRequest(message);
}
