// Placeholder bodies until this concern is built.
#include "widget.h"

#include <QJsonObject>

void Widget::wakeLcd() { }
void Widget::hideScreensaver(bool) { }
void Widget::enterScreensaver() { }
void Widget::reportLcdActive(int) { }
void Widget::syncScreensaver() { }
bool Widget::standbyShown() const { return false; }
void Widget::doPageRefresh(int) { }
void Widget::on_page_refresh_timeout() { }
void Widget::on_hybrid_refresh_timeout() { }
void Widget::on_idle_home_timeout() { }
void Widget::checkDataReady() { }
void Widget::LCD_Sleep() { }
void Widget::handleLanguageChange() { }
void Widget::onTouchBeginReq() { }
void Widget::onScreensaverWakeRequested() { }
void Widget::doStandbyEnter(StandbyPageVM const &) { }
void Widget::doStandbyExit() { }
