// Placeholder bodies until this concern is built.
#include "widget.h"

#include <QJsonObject>

void Widget::buildOperationOverlay() { }
void Widget::showOperationLoading() { }
void Widget::showOperationStatus(const QString &) { }
void Widget::showOperationResult(int) { }
void Widget::showOperationDone(bool) { }
void Widget::showOperationText(bool, const QString &) { }
void Widget::showOperationWarning(const QString &) { }
void Widget::layoutOperationCard(const QString &) { }
void Widget::finishOperationOverlay() { }
void Widget::startSpeedTestPoll(int, int) { }
void Widget::showOperation(QString const &) { }
void Widget::onOperationHideTimeout() { }
void Widget::onOperationLoadingTimeout() { }
void Widget::showState(int, const QString &, const QString &, const QString &, bool) { }
void Widget::updateEditIndex(int) { }
