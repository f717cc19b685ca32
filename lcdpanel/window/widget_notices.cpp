// Placeholder bodies until this concern is built.
#include "widget.h"

#include <QJsonObject>

void Widget::buildOverlays() { }
void Widget::buildWarningOverlay() { }
void Widget::buildGestureGuideOverlay() { }
void Widget::buildNavDots() { }
void Widget::buildEditArrows() { }
void Widget::showWarningCard(const QString &) { }
void Widget::hideWarningCard() { }
int Widget::gestureGuideId(int, int) { return -1; }
QList<QPair<QString, QString>> Widget::gestureGuideItems(int) { return {}; }
void Widget::fillGestureGuide(int) { }
void Widget::updatePageChrome(int) { }
NavDotsState Widget::navDotsStateForPage(int) const { return {}; }
void Widget::updateNavDots(const NavDotsState &) { }
void Widget::updateEditArrows(int) { }
bool Widget::editArrowsVisible(int) const { return false; }
int Widget::pageGroupPosition(int) const { return -1; }
int Widget::pageGroupSize(int) const { return -1; }
StatusBarVM Widget::statusBarVmForPage(int) const { return {}; }
void Widget::onelectricChanged(int) { }
void Widget::TempWarning_hint(int) { }
void Widget::shutdown_hint(int) { }
void Widget::enable_factory_mode(int) { }
void Widget::upgrade_hint(int) { }
void Widget::close_hdmi_out_hint() { }
void Widget::bt_connect_hint(int) { }
void Widget::hideGestureGuideOverlay() { }
void Widget::onWlanPageVisibilityChanged(bool) { }
void Widget::onWifiVmChanged() { }
void Widget::onWifiPasswordModeChanged(bool) { }
