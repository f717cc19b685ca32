#include "customwidgets.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <cstdlib>

QPoint outline_baseline(OutlineAlign align, bool abs_y, int w, int h, int tw, int fh, int asc) {
    int y = (h - fh) / 2 + asc;
    if (abs_y)
        y = std::abs(y);
    int x = 0;
    if (align == OutlineAlign::Right)
        x = w - tw;
    else if (align == OutlineAlign::Centre)
        x = (w - tw) / 2;
    return QPoint(x, y);
}

namespace {

// QLabel's own paint first, then the text as a black-stroked path and the
// text again in its colour on top.
void paint_outlined(QLabel *label, OutlineAlign align, bool abs_y, const QColor &colour, int flags) {
    QPainter painter(label);
    const QFont font = label->font();
    const QFontMetrics fm(font);
    painter.setFont(font);
    const QString text = label->text();
    const QPoint at = outline_baseline(align, abs_y, label->width(), label->height(),
                                       fm.horizontalAdvance(text), fm.height(), fm.ascent());
    QPainterPath path;
    path.addText(at, font, text);
    painter.drawPath(path);
    painter.strokePath(path, QPen(Qt::black, 3, Qt::SolidLine));
    painter.fillPath(path, QBrush(Qt::black));
    painter.setPen(colour);
    painter.drawText(QRect(0, 0, label->width(), label->height()), flags, text);
}

}  // namespace

void OutlinedLabel::paintEvent(QPaintEvent *e) {
    QLabel::paintEvent(e);
    paint_outlined(this, OutlineAlign::Left, true, Qt::white, Qt::AlignLeft | Qt::AlignVCenter);
}

void RightlinedLabel::paintEvent(QPaintEvent *e) {
    QLabel::paintEvent(e);
    paint_outlined(this, OutlineAlign::Right, false, Qt::white, Qt::AlignRight | Qt::AlignVCenter);
}

void CenterlinedLabel::paintEvent(QPaintEvent *e) {
    QLabel::paintEvent(e);
    paint_outlined(this, OutlineAlign::Centre, false, QColor(255, 0, 0), Qt::AlignCenter);
}

void WCenterlineLabel::paintEvent(QPaintEvent *e) {
    QLabel::paintEvent(e);
    paint_outlined(this, OutlineAlign::Centre, false, Qt::white, Qt::AlignCenter);
}
