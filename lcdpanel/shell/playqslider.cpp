/*
 * Paints a slider from a single position: posX maps the value to a pixel, which ends the green
 * fill and centres the handle. Key and input method events stop in empty handlers.
 */
#include "playqslider.h"

#include <QEvent>
#include <QPainter>

PlayQSlider::PlayQSlider(QWidget *parent) : QSlider(parent) {}

PlayQSlider::PlayQSlider(Qt::Orientation orientation, QWidget *parent) : QSlider(orientation, parent) {}

// An empty range puts the handle on the groove's left end.
int PlayQSlider::posX() const {
    const float range = static_cast<float>(static_cast<long long>(maximum()) - minimum());
    if (range <= 0)
        return 10;
    const float share = static_cast<float>(static_cast<long long>(value()) - minimum()) / range;
    // The axis is inset by 10 on both sides, the handle's radius. At a width of 221 it is 200
    // long, so value 25 of 0 to 100 gives 10 + 50 = 60.
    return static_cast<int>(10 + share * ((width() - 1) - 20));
}

void PlayQSlider::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int cy = height() / 2;
    const int top = cy - 5;
    const int bottom = (height() - 1) - cy + 5;
    const int x = posX();
    const QRect groove(10, top, width() - 20, bottom - top + 1);
    p.setBrush(QColor("#1f2937"));
    p.setPen(QPen(QColor("#374151"), 1));
    p.drawRoundedRect(groove, 4, 4);
    if (x > 10) {
        p.setBrush(QColor("#10b981"));
        p.setPen(Qt::NoPen);
        p.save();
        // The whole groove is drawn again under a clip, so the fill has the groove's round left
        // end and a straight edge at x.
        p.setClipRect(QRect(QPoint(10, top), QPoint(x, bottom)));
        p.drawRoundedRect(groove, 4, 4);
        p.restore();
    }
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor("#10b981"), 3));
    // Both corners count, which makes the box 20 by 20 pixels.
    p.drawEllipse(QRect(QPoint(x - 10, cy - 10), QPoint(x + 9, cy + 9)));
}

void PlayQSlider::keyPressEvent(QKeyEvent *) {}

void PlayQSlider::keyReleaseEvent(QKeyEvent *) {}

void PlayQSlider::inputMethodEvent(QInputMethodEvent *) {}

bool PlayQSlider::event(QEvent *e) {
    if (e->type() == QEvent::ShortcutOverride)
        return true;
    return QSlider::event(e);
}
