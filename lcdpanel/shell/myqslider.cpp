/*
 * Paints a slider in two steps: makeLayers caches the parts that do not depend on the value, and
 * paintEvent combines them with what the value decides. valueX and zeroX map values to pixels on
 * one shared axis, and ticks, fill, handle and zero line all take their positions from them. Key
 * and input method events end in empty handlers, so the value changes only by other means.
 */
#include "myqslider.h"

#include <QEvent>
#include <QPainter>

MyQSlider::MyQSlider(QWidget *parent) : QSlider(parent) {}

MyQSlider::MyQSlider(Qt::Orientation orientation, QWidget *parent) : QSlider(orientation, parent) {}

namespace jog_slider {

// The axis keeps 26 pixels free at each end: the groove's inset of 10 plus the handle's radius of
// 16. A width of 453 gives a span of 400.
long long span_of(const QWidget *w) { return (w->width() - 1) - 52; }

} // namespace jog_slider

// An empty range has no position to compute: everything sits at the left
// end of the axis.
int MyQSlider::valueX() const {
    const long long range = static_cast<long long>(maximum()) - minimum();
    if (range <= 0)
        return 26;
    // Multiplied before dividing, in 64 bits, so that neither wide ranges nor the product overflow
    // an int. With a span of 400 and a range of -100 to 100, value 50 gives 26 + 400 * 150 / 200 =
    // 326.
    return static_cast<int>(26 + jog_slider::span_of(this) * (static_cast<long long>(value()) - minimum()) / range);
}

int MyQSlider::zeroX() const {
    const long long range = static_cast<long long>(maximum()) - minimum();
    if (range <= 0)
        return 26;
    // The same mapping for value 0, which is 226 in that example. The result lies on the axis only
    // if the range includes 0.
    return static_cast<int>(26 + jog_slider::span_of(this) * (-static_cast<long long>(minimum())) / range);
}

QVector<MyQSlider::Tick> MyQSlider::ticks() const {
    QVector<Tick> out;
    if (maximum() <= minimum())
        return out;
    const int vx = valueX();
    const int zx = zeroX();
    const float span = static_cast<float>(jog_slider::span_of(this));
    const float range = static_cast<float>(static_cast<long long>(maximum()) - minimum());
    for (int i = 0; i <= 10; ++i) {
        const float f = i / 10.0f;
        const int tx = static_cast<int>(26 + span * f);
        const int tv = static_cast<int>(minimum() + range * f);
        // The tick's value decides its side of zero and the pixels decide whether the fill has
        // reached it. With zero at 226 and the value at 326, the tick at 266 is lit and the one at
        // 346 is not; a tick of value 0 is never lit.
        const bool lit = (tv < 0 && vx <= tx && tx <= zx) || (tv > 0 && zx <= tx && tx <= vx);
        out.append({tx, tv, lit});
    }
    return out;
}

namespace jog_slider {

const QColor kLit("#2563eb");
const QColor kUnlit("#6b7280");
const int kHandleMargin = 2; // half the handle's pen

QPixmap blank(QSize size, qreal dpr) {
    // The pixmap is sized in device pixels and then given the ratio, so painters on it work in
    // logical units: side 36 at ratio 2 is 72 pixels. A new pixmap has undefined contents, hence
    // the fill.
    QPixmap pix(size * dpr);
    pix.setDevicePixelRatio(dpr);
    pix.fill(Qt::transparent);
    return pix;
}

void draw_tick(QPainter &p, const MyQSlider::Tick &t, bool lit, int top, int cy) {
    if (lit)
        p.setPen(QPen(kLit, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    else
        p.setPen(QPen(kUnlit, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // Multiples of 50, negative ones included, get the longer tick. With top at cy - 8, each line
    // ends two pixels above the groove.
    const int len = t.value % 50 == 0 ? 10 : 6;
    p.drawLine(t.x, top - len, t.x, cy - 10);
}

} // namespace jog_slider

void MyQSlider::makeLayers() {
    const qreal dpr = devicePixelRatioF();
    // Everything the layers depend on is compared here; a new input to their painting must join
    // this test, or stale pixmaps stay in use.
    if (layers_.size == size() && layers_.minimum == minimum() && layers_.maximum == maximum() && layers_.dpr == dpr)
        return;
    layers_.size = size();
    layers_.minimum = minimum();
    layers_.maximum = maximum();
    layers_.dpr = dpr;
    const int cy = height() / 2;
    const int top = cy - 8;
    const int bottom = (height() - 1) - cy + 8;
    const QRect groove(10, top, width() - 20, bottom - top + 1);

    layers_.base = jog_slider::blank(size(), dpr);
    {
        QPainter p(&layers_.base);
        p.setRenderHint(QPainter::Antialiasing);
        for (const Tick &t : ticks())
            jog_slider::draw_tick(p, t, false, top, cy);
        p.setBrush(QColor("#1f2937"));
        p.setPen(QPen(QColor("#374151"), 1));
        p.drawRoundedRect(groove, 8, 8);
    }
    layers_.fill = jog_slider::blank(size(), dpr);
    {
        QPainter p(&layers_.fill);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(jog_slider::kLit);
        p.setPen(Qt::NoPen);
        // Filled over the full groove, so that cutting a piece out of it later keeps the rounded
        // corners at the real ends only.
        p.drawRoundedRect(groove, 8, 8);
    }
    const int side = 32 + 2 * jog_slider::kHandleMargin;
    layers_.handle = jog_slider::blank(QSize(side, side), dpr);
    {
        QPainter p(&layers_.handle);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::white);
        p.setPen(QPen(QColor("#3b82f6"), 4));
        p.drawEllipse(QRect(jog_slider::kHandleMargin, jog_slider::kHandleMargin, 32, 32));
    }
}

// In the order of the layers: ticks, groove, fill, handle, zero line.
void MyQSlider::paintEvent(QPaintEvent *) {
    makeLayers();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int cy = height() / 2;
    const int top = cy - 8;
    const int bottom = (height() - 1) - cy + 8;
    const bool empty = maximum() <= minimum();
    const int vx = valueX();
    const int zx = zeroX();
    const qreal dpr = layers_.dpr;

    p.drawPixmap(0, 0, layers_.base);
    if (!empty && value() != 0) {
        // QRect includes both corner points, so the left one must come first: zero is on the right
        // for negative values and on the left for positive ones.
        const QRect clip = value() < 0 ? QRect(QPoint(vx, top), QPoint(zx, bottom))
                                       : QRect(QPoint(zx, top), QPoint(vx, bottom));
        // The target is in logical units but the source rectangle is in the pixmap's own pixels,
        // hence the factor dpr.
        p.drawPixmap(QRectF(clip), layers_.fill,
                     QRectF(clip.x() * dpr, clip.y() * dpr, clip.width() * dpr, clip.height() * dpr));
    }
    for (const Tick &t : ticks())
        if (t.lit)
            jog_slider::draw_tick(p, t, true, top, cy);
    const int d = vx - 26;
    // Adding 10 and the radius of 16 to d centres the handle on vx; the margin takes back the room
    // left for the pen.
    p.drawPixmap(d + 10 - jog_slider::kHandleMargin, cy - 16 - jog_slider::kHandleMargin, layers_.handle);
    if (!empty) {
        p.setPen(QPen(QColor("#666666"), 1));
        p.drawLine(zx, top, zx, bottom);
    }
}

// An empty handler leaves the event accepted, so the key moves nothing here and does not go on to
// the parent.
void MyQSlider::keyPressEvent(QKeyEvent *) {}

void MyQSlider::keyReleaseEvent(QKeyEvent *) {}

void MyQSlider::inputMethodEvent(QInputMethodEvent *) {}

bool MyQSlider::event(QEvent *e) {
    if (e->type() == QEvent::ShortcutOverride)
        return true;
    return QSlider::event(e);
}
