// Placeholder bodies until this concern is built.
#include "widget.h"

#include <QJsonObject>

void Widget::openEditDialog(int, int, int) { }
void Widget::openSliderDialog(int, int, int) { }
void Widget::openConfirmDialog(int, int, int) { }
void Widget::showGestureGuide(int, bool) { }
void Widget::onLanguageClicked() { }
void Widget::onThemeClicked() { }
void Widget::onUsbModeClicked() { }
void Widget::onLowpowermodeClicked() { }
void Widget::onPtzProtocolClicked() { }
void Widget::onLcdFilpClicked() { }
void Widget::onTallyModeClicked() { }
void Widget::onTallyLightClicked() { }
void Widget::onVoFormatClicked() { }
void Widget::onEncSourceClicked() { }
void Widget::onMediaDiskSelectClicked() { }
void Widget::onRecordDiskSelectClicked() { }
void Widget::onNdiQualityClicked() { }
void Widget::onLcdBrightnessClicked() { }
void Widget::onLcdSleepClicked() { }
void Widget::onEncVolumeClicked() { }
void Widget::onRebootClicked() { }
void Widget::onShutdownClicked() { }
void Widget::onStandbyClicked() { }
void Widget::onResetClicked() { }
void Widget::onLcdLockedSwipeGuide() { }
void Widget::onEditModeConfirmed(int, int) { }
void Widget::onEditModeCancelled(int) { }
void Widget::onSliderModeConfirmed(int, int) { }
void Widget::onSliderModeCancelled(int) { }
void Widget::onConfirmDialogConfirmed(int, int) { }
void Widget::onConfirmDialogCancelled(int, int) { }
void Widget::onCountDowned(int) { }
