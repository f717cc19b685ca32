// Placeholder bodies until this concern is built.
#include "widget.h"

#include <QJsonObject>

void Widget::onSwipeLeftReq() { }
void Widget::onSwipeRightReq() { }
void Widget::onEdgeSwipeToCenterReq() { }
void Widget::onSwipeUpReq() { }
void Widget::onSwipeDownReq() { }
void Widget::onButtonLongPressReq(QPushButton *) { }
void Widget::onButtonLongPressReq_ZF(QPushButton *) { }
void Widget::onSliderTapReq(QSlider *, int) { }
void Widget::onSliderReleaseReq(QSlider *, int) { }
bool Widget::handleLcdLockedSwipe() { return false; }
void Widget::onLeftArrowClicked() { }
void Widget::onRightArrowClicked() { }
