#include "myqslider.h"

#include <QEvent>
#include <QPainter>

MyQSlider::MyQSlider(QWidget *parent) : QSlider(parent) {}

MyQSlider::MyQSlider(Qt::Orientation orientation, QWidget *parent) : QSlider(orientation, parent) {}

namespace {

long long span_of(const QWidget *w) { return (w->width() - 1) - 52; }

} // namespace

// An empty range has no position to compute: everything sits at the left
// end of the axis.
int MyQSlider::valueX() const {
    const long long range = static_cast<long long>(maximum()) - minimum();
    if (range <= 0)
        return 26;
    return static_cast<int>(26 + span_of(this) * (static_cast<long long>(value()) - minimum()) / range);
}

int MyQSlider::zeroX() const {
    const long long range = static_cast<long long>(maximum()) - minimum();
    if (range <= 0)
        return 26;
    return static_cast<int>(26 + span_of(this) * (-static_cast<long long>(minimum())) / range);
}

QVector<MyQSlider::Tick> MyQSlider::ticks() const {
    QVector<Tick> out;
    if (maximum() <= minimum())
        return out;
    const int vx = valueX();
    const int zx = zeroX();
    const float span = static_cast<float>(span_of(this));
    const float range = static_cast<float>(static_cast<long long>(maximum()) - minimum());
    for (int i = 0; i <= 10; ++i) {
        const float f = i / 10.0f;
        const int tx = static_cast<int>(26 + span * f);
        const int tv = static_cast<int>(minimum() + range * f);
        const bool lit = (tv < 0 && vx <= tx && tx <= zx) || (tv > 0 && zx <= tx && tx <= vx);
        out.append({tx, tv, lit});
    }
    return out;
}

void MyQSlider::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int W = width();
    const int H = height();
    const int cy = H / 2;
    const int top = cy - 8;
    const int bottom = (H - 1) - cy + 8;
    const bool empty = maximum() <= minimum();
    const int vx = valueX();
    const int zx = zeroX();

    for (const Tick &t : ticks()) {
        if (t.lit)
            p.setPen(QPen(QColor("#2563eb"), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        else
            p.setPen(QPen(QColor("#6b7280"), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        const int len = t.value % 50 == 0 ? 10 : 6;
        p.drawLine(t.x, top - len, t.x, cy - 10);
    }

    const QRect groove(10, top, W - 20, bottom - top + 1);
    p.setBrush(QColor("#1f2937"));
    p.setPen(QPen(QColor("#374151"), 1));
    p.drawRoundedRect(groove, 8, 8);

    if (!empty && value() != 0) {
        p.setBrush(QColor("#2563eb"));
        p.setPen(Qt::NoPen);
        p.save();
        if (value() < 0)
            p.setClipRect(QRect(QPoint(vx, top), QPoint(zx, bottom)));
        else
            p.setClipRect(QRect(QPoint(zx, top), QPoint(vx, bottom)));
        p.drawRoundedRect(groove, 8, 8);
        p.restore();
    }

    const int d = vx - 26;
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor("#3b82f6"), 4));
    p.drawEllipse(QRect(QPoint(d + 10, cy - 16), QPoint(d + 41, cy + 15)));

    if (!empty) {
        p.setPen(QPen(QColor("#666666"), 1));
        p.drawLine(zx, top, zx, bottom);
    }
}

void MyQSlider::keyPressEvent(QKeyEvent *) {}

void MyQSlider::keyReleaseEvent(QKeyEvent *) {}

void MyQSlider::inputMethodEvent(QInputMethodEvent *) {}

bool MyQSlider::event(QEvent *e) {
    if (e->type() == QEvent::ShortcutOverride)
        return true;
    return QSlider::event(e);
}
