// Placeholder bodies until this concern is built.
#include "widget.h"

#include <QJsonObject>

void Widget::navigateTo(int) { }
int Widget::currentPageIndex() const { return -1; }
QWidget *Widget::pageAt(int) const { return nullptr; }
QString Widget::pageTitleFor(int) const { return {}; }
QString Widget::dialogTitleFor(int) const { return {}; }
void Widget::doPageSwitch(int) { }
void Widget::onLcdLockChanged(int) { }
void Widget::app_connect_hint(int) { }
void Widget::AppConnectrefresh() { }
