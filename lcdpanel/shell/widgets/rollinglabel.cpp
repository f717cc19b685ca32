/*
 * Moves text by redrawing it at a growing negative offset. setText decides whether the text may
 * scroll, and measure, run again on each resize and speed change, starts or stops the timer to
 * match. Each tick while visible advances the offset, and paintEvent draws the text twice with a
 * gap between, so the second copy follows the first in.
 */
#include "rollinglabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextDocument>
#include <QTimerEvent>

RollingLabel::RollingLabel(QWidget *parent) : QLabel(parent) {}

RollingLabel::~RollingLabel() { stopTimer(); }

void RollingLabel::stopTimer() {
    if (timer_id_ != -1)
        killTimer(timer_id_);
    timer_id_ = -1;
}

// Scrolling goes on only while the text is plain and wider than the label;
// once it fits, the label stays static until the next setText.
void RollingLabel::measure() {
    const QFontMetricsF fm(font());
    text_width_ = static_cast<int>(fm.horizontalAdvance(text()));
    if (width() < text_width_ && rolling_) {
        spacer_ = QStringLiteral("               ");
        spacer_width_ = static_cast<int>(fm.horizontalAdvance(spacer_));
        // The old timer goes first: startTimer always adds one, and only the id kept here can be
        // killed later. This is also how a new interval takes effect.
        stopTimer();
        timer_id_ = startTimer(interval_, Qt::CoarseTimer);
    } else {
        rolling_ = false;
        stopTimer();
    }
}

void RollingLabel::setText(QString txt) {
    rolling_ = !Qt::mightBeRichText(txt);
    QLabel::setText(txt);
    measure();
}

void RollingLabel::setPixmap(QPixmap pix) {
    rolling_ = false;
    QLabel::setPixmap(pix);
}

void RollingLabel::setspeed(int sp, int st) {
    step_ = sp;
    interval_ = st;
    measure();
}

void RollingLabel::timerEvent(QTimerEvent *e) {
    if (e->timerId() == timer_id_ && isVisible()) {
        offset_ += step_;
        // With text 300 and gap 60 wide, offset 360 puts the second copy where the first began, so
        // going back to 0 shows no break.
        if (offset_ > spacer_width_ + text_width_)
            offset_ = 0;
        update();
    }
    QLabel::timerEvent(e);
}

void RollingLabel::paintEvent(QPaintEvent *e) {
    if (!rolling_) {
        QLabel::paintEvent(e);
        return;
    }
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(foregroundRole()));
    const QRect r(QPoint(-offset_, 0), QPoint(width() - 1, height() - 1));
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text() + spacer_ + text());
}

void RollingLabel::resizeEvent(QResizeEvent *e) {
    QLabel::resizeEvent(e);
    measure();
}
