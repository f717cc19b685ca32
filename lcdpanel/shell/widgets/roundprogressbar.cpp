/*
 * Paints a gauge from a value, a range and a ring geometry that are each kept apart. resizeEvent
 * alone works out the geometry, spanAngle and text derive the arc and the label from value and
 * range on demand, and paintEvent puts them together. Animated changes pass through the _value
 * property, so they reach setValue and its repaint like direct ones.
 */
#include "roundprogressbar.h"

#include <QEasingCurve>
#include <QLinearGradient>
#include <QPainter>
#include <QPropertyAnimation>

#include <algorithm>
#include <cmath>

RoundProgressBar::RoundProgressBar(QWidget *parent) : QWidget(parent) {
    setRange(0, 200);
    animateTo(75);
}

void RoundProgressBar::setValue(float v) {
    // The value is stored as given, even outside the range; spanAngle does the limiting.
    value_ = v;
    repaint();
}

void RoundProgressBar::animateTo(float target) {
    // Starts from the value held now, so a new target continues from where the gauge stands. The
    // gauge is the parent, and the animation deletes itself once stopped.
    auto *anim = new QPropertyAnimation(this, "_value", this);
    anim->setDuration(500);
    anim->setStartValue(value_);
    anim->setEndValue(target);
    anim->setEasingCurve(QEasingCurve::OutQuad);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void RoundProgressBar::setRange(float min, float max) {
    if (max < min)
        return;
    minimum_ = min;
    maximum_ = max;
}

void RoundProgressBar::setStartAngle(int degrees, bool clockwise) {
    start_angle_ = degrees;
    clockwise_ = clockwise;
}

void RoundProgressBar::setArcGradient(const QColor &start, const QColor &end) {
    arc_start_color_ = start;
    arc_end_color_ = end;
}

void RoundProgressBar::resizeEvent(QResizeEvent *) {
    // The wider stroke sets the inset, half of it plus one pixel on each side, so the ring stays
    // inside the widget. With widths 26 and 24 in a 240 square: minimum size 208, origin 14,
    // diameter 212, centre 120.
    const float m = std::max(track_width_, arc_width_);
    const int least = static_cast<int>(m * 8);
    setMinimumSize(least, least);
    const int side = std::min(width(), height());
    ring_origin_ = 1 + m * 0.5f;
    ring_diameter_ = side - m - 2;
    centre_ = ring_origin_ + ring_diameter_ * 0.5f;
}

int RoundProgressBar::spanAngle() const {
    // An empty range has no arc; past the ends the ring is full (the span is
    // held to one turn, which draws the same and stays an int).
    const float range = maximum_ - minimum_;
    float share = range > 0 ? (value_ - minimum_) / range : 0.0f;
    // A NaN would pass through the clamp, and casting it to int is undefined.
    if (!std::isfinite(share))
        share = 0;
    share = std::clamp(share, -1.0f, 1.0f);
    const float s = clockwise_ ? -1.0f : 1.0f;
    // Qt counts positive angles counter-clockwise, hence the minus for clockwise: 50 in 0 to 200
    // is a quarter, so -1440.
    return static_cast<int>(s * share * 360 * 16);
}

QString RoundProgressBar::text() const {
    if (maximum_ != 200 && maximum_ != 100)
        return QString();
    const float m = maximum_;
    // The number is the value itself, not its share of the range: 50 in 0 to 200 reads "50%"
    // beside a quarter arc.
    return QString::number(value_ / maximum_ * m, 'f', decimals_) + "%";
}

// Weights 500 and 300 on the 100-to-900 scale: the toolkit's Medium and
// Light (its own scale stops at 99).
QFont RoundProgressBar::rimFont() { return QFont("Microsoft YaHei", 30, QFont::Medium); }
QFont RoundProgressBar::textFont() { return QFont("Microsoft YaHei", 30, QFont::Light); }

void RoundProgressBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF ring(ring_origin_, ring_origin_, ring_diameter_, ring_diameter_);

    p.setPen(QPen(track_color_, static_cast<int>(track_width_)));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring);

    QLinearGradient grad(0, 0, 0, ring_diameter_);
    grad.setColorAt(0, arc_start_color_);
    grad.setColorAt(1, arc_end_color_);
    p.setPen(QPen(QBrush(grad), static_cast<int>(arc_width_), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawArc(ring, start_angle_ * 16, spanAngle());

    // Below 3 the dot's integer size would be 0. At width 24 it is 8 pixels across, centred on the
    // top of the ring and painted over the arc.
    if (arc_width_ >= 3) {
        p.setPen(Qt::white);
        p.setBrush(Qt::white);
        const float r = arc_width_ / 6;
        const int size = static_cast<int>(arc_width_ / 3);
        const QPoint tl(static_cast<int>(centre_ - r), static_cast<int>(ring_origin_ - r));
        p.drawEllipse(QRect(tl, QPoint(tl.x() + size - 1, tl.y() + size - 1)));
    }

    const QString t = text();
    if (t.isEmpty())
        return;
    p.setFont(rimFont());
    p.setPen(Qt::black);
    // The rectangle is 500 larger on each side but keeps the ring's centre, so the heavier black
    // text lies under the lighter coloured one drawn next.
    int a = static_cast<int>(ring_origin_ - 500);
    int b = static_cast<int>(ring_diameter_ + 1000);
    p.drawText(QRect(QPoint(a, a), QPoint(a + b - 1, a + b - 1)), Qt::AlignCenter, t);
    p.setPen(text_color_);
    p.setFont(textFont());
    a = static_cast<int>(ring_origin_);
    b = static_cast<int>(ring_diameter_);
    p.drawText(QRect(QPoint(a, a), QPoint(a + b - 1, a + b - 1)), Qt::AlignCenter, t);
}
