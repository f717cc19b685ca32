#include "customwidgets.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QTimerEvent>

#include <cstdlib>

RollingLabel::RollingLabel(QWidget *parent) : QLabel(parent) {}

RollingLabel::~RollingLabel() {
    if (timer_id != -1)
        killTimer(timer_id);
}

// Scrolls only while the text is plain and wider than the label; a text
// that fits turns scrolling off until the next setText. The offset is kept:
// a text changed while scrolling goes on from where it was.
void RollingLabel::scroll_update() {
    const QFontMetricsF fm(font());
    text_width = static_cast<int>(fm.horizontalAdvance(text()));
    if (text_width > width() && scrolling) {
        gap = QStringLiteral("               ");
        gap_width = static_cast<int>(fm.horizontalAdvance(gap));
        if (timer_id != -1)
            killTimer(timer_id);
        timer_id = startTimer(interval, Qt::CoarseTimer);
        return;
    }
    scrolling = false;
    if (timer_id != -1) {
        killTimer(timer_id);
        timer_id = -1;
    }
}

void RollingLabel::setText(QString txt) {
    scrolling = !Qt::mightBeRichText(txt);
    QLabel::setText(txt);
    scroll_update();
}

void RollingLabel::setPixmap(QPixmap pix) {
    scrolling = false;
    QLabel::setPixmap(pix);
}

void RollingLabel::setspeed(int sp, int st) {
    step = sp;
    interval = st;
    scroll_update();
}

void RollingLabel::resizeEvent(QResizeEvent *e) {
    QLabel::resizeEvent(e);
    scroll_update();
}

void RollingLabel::timerEvent(QTimerEvent *e) {
    if (e->timerId() == timer_id && isVisible()) {
        offset += step;
        if (offset > text_width + gap_width)
            offset = 0;
        update();
    }
    QObject::timerEvent(e);
}

// The text twice with the gap between: the second copy reaches the left
// edge just as the offset wraps to 0, so the loop shows no jump.
void RollingLabel::paintEvent(QPaintEvent *e) {
    if (!scrolling) {
        QLabel::paintEvent(e);
        return;
    }
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    QRect r = rect();
    r.setLeft(-offset);
    painter.drawText(r, Qt::AlignVCenter, text() + gap + text());
}

QPoint outline_origin(bool right, int w, int h, int tw, int fh, int asc) {
    int y = (h - fh) / 2 + asc;
    if (!right)
        y = std::abs(y);
    return QPoint(right ? w - tw : 0, y);
}

namespace {

// QLabel's own paint first, then the text as a path drawn, stroked 3 px
// black and filled black, and the text again in white on top: the white
// covers the inner half of the stroke and leaves a rim.
void paint_outlined(QLabel *label, bool right) {
    QPainter painter(label);
    QFont font = label->font();
    const QFontMetrics fm(font);
    const QString text = label->text();
    if (!right && text == QStringLiteral("▷"))
        font.setWeight(75);
    painter.setFont(font);
    const QPoint at = outline_origin(right, label->width(), label->height(),
                                     fm.horizontalAdvance(text), fm.height(), fm.ascent());
    QPainterPath path;
    path.addText(at, font, text);
    painter.drawPath(path);
    painter.strokePath(path, QPen(QColor(0, 0, 0, 255), 3));
    painter.fillPath(path, QBrush(QColor(0, 0, 0, 255)));
    painter.setPen(QColor(255, 255, 255, 255));
    painter.drawText(label->rect(), (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, text);
}

}  // namespace

void OutlinedLabel::paintEvent(QPaintEvent *e) {
    QLabel::paintEvent(e);
    paint_outlined(this, false);
}

void RightlinedLabel::paintEvent(QPaintEvent *e) {
    QLabel::paintEvent(e);
    paint_outlined(this, true);
}
