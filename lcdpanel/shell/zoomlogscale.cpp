#include "zoomlogscale.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

ZoomLogScale::ZoomLogScale(QWidget *parent) : QWidget(parent) {
    marks_ = {
        {1, "1x", Qt::white, 6},   {2, "2x", Qt::white, 6},     {3.3, "3.3x", Qt::white, 6},
        {6, "6x", Qt::white, 8},   {12, "12x", Qt::white, 10},  {24, "24x", Qt::white, 12},
        {48, "48x", Qt::white, 14},
    };
    zones_ = {{24, 48, QColor(255, 140, 0)}};
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setFixedSize(220, 60);
}

void ZoomLogScale::setRange(double min, double max) {
    minimum_ = min > 0.1 ? min : 0.1;
    const double floor = min > 0.1 ? min + 0.1 : 0.2;
    maximum_ = max > floor ? max : floor;
    value_ = std::max(minimum_, std::min(value_, maximum_));
    update();
}

void ZoomLogScale::setValue(double v) {
    value_ = std::max(minimum_, std::min(v, maximum_));
    update();
    emit scaleChanged(value_);
}

void ZoomLogScale::setMarks(const QList<ScaleMark> &marks) {
    if (!marks_.isSharedWith(marks))
        marks_ = marks;
    update();
}

void ZoomLogScale::setZones(const QList<ScaleZone> &zones) {
    if (!zones_.isSharedWith(zones))
        zones_ = zones;
    update();
}

void ZoomLogScale::setDrawDirection(DrawDirection d) {
    direction_ = d;
    update();
}

void ZoomLogScale::setDrawDirection(int d) { setDrawDirection(d == 1 ? DrawDir_RightStart : DrawDir_LeftStart); }

int ZoomLogScale::valueToX(double x) const {
    if (!(x > 0) || maximum_ <= minimum_)
        return left_margin_;
    double t = (std::log10(x) - std::log10(minimum_)) / (std::log10(maximum_) - std::log10(minimum_));
    if (direction_ == DrawDir_RightStart)
        t = 1 - t;
    const double px = left_margin_ + std::floor(usable() * t + 0.5);
    // Clamped as a double first: a factor far off the axis stays an int.
    return static_cast<int>(std::max<double>(left_margin_, std::min<double>(px, width() - right_margin_)));
}

QFont ZoomLogScale::scaleFont() const {
    QFont f("sans-serif");
    f.setPointSize(35);
    return f;
}

bool ZoomLogScale::markLabelShown(const ScaleMark &mark) const {
    const int px = valueToX(mark.value);
    if (std::abs(valueToX(value_) - px) < near_distance_)
        return false;
    return height() / 2 - mark.halfLength - label_gap_ > 0;
}

QString ZoomLogScale::valueText() const { return QStringLiteral("%1x").arg(value_, 2, 'f', 1); }

void ZoomLogScale::placeValueLabel(QRect *box, QPoint *text_at) const {
    const QFontMetrics fm(scaleFont());
    const QRect bounds = fm.boundingRect(valueText());
    const int tw = bounds.width();
    const int th = bounds.height();
    const int cy = height() / 2;
    const int h = cursor_height_;
    const int baseline = (cy - h / 2 - h / 8) - value_label_gap_;
    int tx = valueToX(value_) - tw / 2;
    QRect b(QPoint(tx - 3, baseline - th - 3), QPoint(tx + tw + 2, baseline + 2));
    if (b.left() < 0) {
        tx -= b.left();
        b.moveLeft(0);
    } else if (b.right() > width() - 1) {
        const int shift = b.right() - (width() - 1);
        tx -= shift;
        b.moveRight(width() - 1);
    }
    *box = b;
    *text_at = QPoint(tx, baseline);
}

QRect ZoomLogScale::valueLabelBox() const {
    QRect box;
    QPoint at;
    placeValueLabel(&box, &at);
    return box;
}

void ZoomLogScale::paintEvent(QPaintEvent *e) {
    QWidget::paintEvent(e);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(scaleFont());
    const int cy = height() / 2;
    const double lmin = std::log10(minimum_);
    const double lspan = std::log10(maximum_) - lmin;

    for (double k = std::ceil(minimum_); k <= std::floor(maximum_); k += 1) {
        const int px = valueToX(k);
        double t = usable() > 0 ? double(px - left_margin_) / usable() : 0;
        if (direction_ == DrawDir_RightStart)
            t = 1 - t;
        const double f = std::pow(10.0, lmin + t * lspan);
        QColor colour = Qt::white;
        for (const ScaleZone &z : zones_)
            if (z.from <= f && f <= z.to) {
                colour = z.color;
                break;
            }
        p.setPen(QPen(colour, 1));
        p.drawLine(px, cy - minor_half_length_, px, cy + minor_half_length_);
    }

    const QFontMetrics fm(p.font());
    for (const ScaleMark &m : marks_) {
        const int px = valueToX(m.value);
        p.setPen(QPen(m.color, 1.5));
        p.drawLine(px, cy - m.halfLength, px, cy + m.halfLength);
        if (markLabelShown(m)) {
            const int baseline = cy - m.halfLength - label_gap_;
            p.drawText(px - fm.boundingRect(m.text).width() / 2, baseline, m.text);
        }
    }

    const int px = valueToX(value_);
    const int w = cursor_width_;
    const int h = cursor_height_;
    const int bx = px - w / 2;
    const int cx = px - (3 * w) / 2;
    const QRect bar(QPoint(bx, cy - h / 2), QPoint(bx + w - 1, cy - h / 2 + h - 1));
    const QRect top_cap(QPoint(cx, cy - h / 2 - h / 8), QPoint(cx + 3 * w - 1, cy - h / 2 - 1));
    const QRect bottom_cap(QPoint(cx, cy + h / 2), QPoint(cx + 3 * w - 1, cy + h / 2 + h / 8 - 1));
    const QColor cursor(0, 125, 255, 190);
    for (const QRect &r : {bar, top_cap, bottom_cap})
        p.fillRect(r, cursor);
    p.setPen(QPen(Qt::blue, 1.5));
    p.setBrush(Qt::NoBrush);
    for (const QRect &r : {bar, top_cap, bottom_cap})
        p.drawRect(r);

    QRect box;
    QPoint at;
    placeValueLabel(&box, &at);
    if (box.bottom() > 0) {
        p.fillRect(box, cursor);
        p.setPen(Qt::white);
        p.drawText(at, valueText());
    }
}
