#include "zoomlogscale.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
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
    axisChanged();
}

void ZoomLogScale::setValue(double v) {
    const double value = std::max(minimum_, std::min(v, maximum_));
    // The same value again draws the same picture: it is only told again.
    if (value != value_) {
        value_ = value;
        update();
    }
    emit scaleChanged(value_);
}

void ZoomLogScale::setMarks(const QList<ScaleMark> &marks) {
    if (!marks_.isSharedWith(marks))
        marks_ = marks;
    axisChanged();
}

void ZoomLogScale::setZones(const QList<ScaleZone> &zones) {
    if (!zones_.isSharedWith(zones))
        zones_ = zones;
    axisChanged();
}

void ZoomLogScale::setDrawDirection(DrawDirection d) {
    direction_ = d;
    axisChanged();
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

// The labels' places are the rule's: a mark's label stands on the baseline
// label gap pixels above its tick, the value label on the baseline value
// label gap pixels above the cursor's top cap, in its box of 3 pixels
// around the text. The rule's font, "sans-serif" at 35 points, is some 47
// pixels tall on a screen of 96 dpi, as on this host, and would reach far
// above a scale of 76: labels cut at the top and run into the value box.
// So the family is the rule's and the size the largest, from the one 35
// points gives on this screen down to 8 pixels, at which the places hold
// for this widget (placesHold); 8 pixels, the least that reads, where none
// does. On the control page's 240 x 76 scale that is 9 pixels.
const QFont &ZoomLogScale::scaleFont() const {
    if (font_valid_ && font_size_ == size())
        return font_;
    QFont f(QStringLiteral("sans-serif"));
    f.setPointSize(35);
    int px = QFontInfo(f).pixelSize();
    constexpr int kLeast = 8;
    for (; px > kLeast; --px) {
        f.setPixelSize(px);
        if (placesHold(QFontMetrics(f)))
            break;
    }
    f.setPixelSize(std::max(px, kLeast));
    font_ = f;
    font_size_ = size();
    font_valid_ = true;
    return font_;
}

// Every mark label the rule draws lies inside the widget and above its
// tick; the value label's box lies inside the widget at every value; and
// a mark label, which is shown only when its tick is near distance pixels
// or more from the cursor, never meets the value box beside the cursor.
bool ZoomLogScale::placesHold(const QFontMetrics &fm) const {
    const int cy = height() / 2;
    int widest_mark = 0;
    for (const ScaleMark &m : marks_) {
        const int baseline = cy - m.halfLength - label_gap_;
        if (baseline <= 0)
            continue;
        const QRect b = fm.boundingRect(m.text);
        const int px = valueToX(m.value);
        const int left = px - b.width() / 2 + b.left();
        if (baseline + b.top() < 0 || baseline + b.bottom() >= cy - m.halfLength || left < 0 ||
            left + b.width() > width())
            return false;
        widest_mark = std::max(widest_mark, b.width());
    }
    const int h = cursor_height_;
    const int value_baseline = (cy - h / 2 - h / 8) - value_label_gap_;
    int widest_value = 0;
    for (double v : {minimum_, maximum_}) {
        const QRect b = fm.boundingRect(QStringLiteral("%1x").arg(v, 2, 'f', 1));
        if (value_baseline - b.height() - 3 < 0)
            return false;
        widest_value = std::max(widest_value, b.width());
    }
    // The box reaches 3 pixels left of the text and 2 right of it.
    return widest_value / 2 + 3 + (widest_mark + 1) / 2 < near_distance_;
}

QRect ZoomLogScale::markLabelRect(int index) const {
    if (index < 0 || index >= marks_.size() || !markLabelShown(marks_[index]))
        return QRect();
    const ScaleMark &m = marks_[index];
    const QRect b = QFontMetrics(scaleFont()).boundingRect(m.text);
    const int baseline = height() / 2 - m.halfLength - label_gap_;
    return QRect(valueToX(m.value) - b.width() / 2 + b.left(), baseline + b.top(), b.width(), b.height());
}

bool ZoomLogScale::markLabelShown(const ScaleMark &mark) const {
    const int px = valueToX(mark.value);
    if (std::abs(valueToX(value_) - px) < near_distance_)
        return false;
    return height() / 2 - mark.halfLength - label_gap_ > 0;
}

QString ZoomLogScale::valueText() const { return QStringLiteral("%1x").arg(value_, 2, 'f', 1); }

namespace zoom_scale {

const QColor kCursor(0, 125, 255, 190);
// The value labels kept at once; a scale shows a few dozen in a zoom.
const int kValueTexts = 128;

QPixmap blank_pixmap(QSize size, qreal dpr) {
    QPixmap pix(size * dpr);
    pix.setDevicePixelRatio(dpr);
    pix.fill(Qt::transparent);
    return pix;
}

} // namespace zoom_scale

// A text in the scale's font; boxed, on the value label's box: 3 pixels
// left and above the text's bounds, 2 right and below its baseline... as
// the value label's algorithm draws it.
ZoomLogScale::Piece ZoomLogScale::textPiece(const QString &text, const QColor &colour, bool boxed) const {
    const QFont font = scaleFont();
    const QRect b = QFontMetrics(font).boundingRect(text);
    const qreal dpr = devicePixelRatioF();
    Piece piece{QPixmap(), b};
    if (boxed) {
        // The box from (x - 3, baseline - th - 3) to (x + tw + 2, baseline + 2).
        piece.pix = zoom_scale::blank_pixmap(QSize(b.width() + 6, b.height() + 6), dpr);
        QPainter p(&piece.pix);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(QRect(0, 0, b.width() + 6, b.height() + 6), zoom_scale::kCursor);
        p.setFont(font);
        p.setPen(colour);
        p.drawText(3, b.height() + 3, text);
    } else {
        piece.pix = zoom_scale::blank_pixmap(b.size().expandedTo(QSize(1, 1)), dpr);
        QPainter p(&piece.pix);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(font);
        p.setPen(QPen(colour, 1.5));
        p.drawText(-b.left(), -b.top(), text);
    }
    return piece;
}

const ZoomLogScale::Piece &ZoomLogScale::valuePiece() const {
    const QString text = valueText();
    auto it = value_texts_.find(text);
    if (it == value_texts_.end()) {
        if (value_texts_.size() >= zoom_scale::kValueTexts)
            value_texts_.clear();
        it = value_texts_.insert(text, textPiece(text, Qt::white, true));
    }
    return it.value();
}

void ZoomLogScale::placeValueLabel(QRect *box, QPoint *text_at) const {
    const QRect bounds = valuePiece().bounds;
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

void ZoomLogScale::axisChanged() {
    axis_ = QPixmap();
    font_valid_ = false;
    // A new range brings other value texts; the old ones would only pile up.
    value_texts_.clear();
    update();
}

void ZoomLogScale::resizeEvent(QResizeEvent *e) {
    QWidget::resizeEvent(e);
    axisChanged();
}

void ZoomLogScale::makeAxis() {
    const qreal dpr = devicePixelRatioF();
    if (!axis_.isNull() && axis_size_ == size() && axis_dpr_ == dpr)
        return;
    axis_size_ = size();
    axis_dpr_ = dpr;
    axis_ = QPixmap(size() * dpr);
    axis_.setDevicePixelRatio(dpr);
    axis_.fill(Qt::transparent);
    QPainter p(&axis_);
    p.setRenderHint(QPainter::Antialiasing);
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
    mark_texts_.clear();
    for (const ScaleMark &m : marks_) {
        const int px = valueToX(m.value);
        p.setPen(QPen(m.color, 1.5));
        p.drawLine(px, cy - m.halfLength, px, cy + m.halfLength);
        mark_texts_.append(textPiece(m.text, m.color, false));
    }
    p.end();

    // The cursor: a bar and two caps, filled and outlined, drawn around
    // its x; kept with a pixel of room for the outline.
    const int w = cursor_width_;
    const int h = cursor_height_;
    const int cx = (3 * w) / 2 + 1;
    const int top = h / 2 + h / 8 + 1;
    cursor_ = zoom_scale::blank_pixmap(QSize(3 * w + 2, h + 2 * (h / 8) + 2), dpr);
    QPainter c(&cursor_);
    c.setRenderHint(QPainter::Antialiasing);
    const int bx = cx - w / 2;
    const int capx = cx - (3 * w) / 2;
    const QRect bar(QPoint(bx, top - h / 2), QPoint(bx + w - 1, top - h / 2 + h - 1));
    const QRect top_cap(QPoint(capx, top - h / 2 - h / 8), QPoint(capx + 3 * w - 1, top - h / 2 - 1));
    const QRect bottom_cap(QPoint(capx, top + h / 2), QPoint(capx + 3 * w - 1, top + h / 2 + h / 8 - 1));
    for (const QRect &r : {bar, top_cap, bottom_cap})
        c.fillRect(r, zoom_scale::kCursor);
    c.setPen(QPen(Qt::blue, 1.5));
    c.setBrush(Qt::NoBrush);
    for (const QRect &r : {bar, top_cap, bottom_cap})
        c.drawRect(r);
}

// The ticks of the axis, the marks, their labels and the cursor come from
// makeAxis; a frame places them for the value.
void ZoomLogScale::paintEvent(QPaintEvent *e) {
    QWidget::paintEvent(e);
    makeAxis();
    QPainter p(this);
    const int cy = height() / 2;
    p.drawPixmap(0, 0, axis_);

    for (int i = 0; i < marks_.size(); ++i) {
        const ScaleMark &m = marks_[i];
        if (!markLabelShown(m))
            continue;
        const int px = valueToX(m.value);
        const int baseline = cy - m.halfLength - label_gap_;
        const Piece &t = mark_texts_[i];
        p.drawPixmap(px - t.bounds.width() / 2 + t.bounds.left(), baseline + t.bounds.top(), t.pix);
    }

    const int px = valueToX(value_);
    const int h = cursor_height_;
    p.drawPixmap(px - (3 * cursor_width_) / 2 - 1, cy - h / 2 - h / 8 - 1, cursor_);

    QRect box;
    QPoint at;
    placeValueLabel(&box, &at);
    if (box.bottom() > 0)
        p.drawPixmap(box.topLeft(), valuePiece().pix);
}
