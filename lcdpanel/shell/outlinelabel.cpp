/*
 * Draws the label's text as a vector path instead of leaving it to QLabel. The setters store a
 * value and schedule a repaint; paintEvent then takes the font from paintFont and the baseline
 * from textOrigin, which measures with that same font.
 */
#include "outlinelabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

OutlineLabel::OutlineLabel(QWidget *parent) : QLabel(parent) {}

void OutlineLabel::setTextColor(const QColor &c) {
    text_color_ = c;
    update();
}

void OutlineLabel::setOutlineColor(const QColor &c) {
    outline_color_ = c;
    update();
}

void OutlineLabel::setOutlineWidth(int w) {
    outline_width_ = w;
    update();
}

void OutlineLabel::setFontSize(int size) {
    font_size_ = size;
    update();
}

void OutlineLabel::setTextAlign(int align) {
    text_align_ = align;
    update();
}

QFont OutlineLabel::paintFont() const {
    QFont f = font();
    // Without a set size, a label 48 high gives 32 points. A label of no height gives 0, which is
    // no valid point size, so the font keeps its own.
    const int size = font_size_ > 0 ? font_size_ : (height() * 2) / 3;
    if (size > 0)
        f.setPointSize(size);
    return f;
}

QPoint OutlineLabel::textOrigin() const {
    const QFontMetrics fm(paintFont());
    const int advance = fm.horizontalAdvance(text());
    const int y = (height() - fm.height()) / 2 + fm.ascent();
    // Right alignment is the fallback when neither flag is set.
    int x = width() - advance;
    if (text_align_ & Qt::AlignLeft)
        x = 0;
    else if (text_align_ & Qt::AlignHCenter)
        x = (width() - advance) / 2;
    return QPoint(x, y);
}

void OutlineLabel::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QFont f = paintFont();
    p.setFont(f);
    if (text().isEmpty())
        return;
    QPainterPath path;
    path.addText(textOrigin(), f, text());
    // The pen is centred on the contour, and the fill then covers its inner half: a width of 3
    // shows a rim of about 1.5.
    p.strokePath(path, QPen(outline_color_, outline_width_));
    p.fillPath(path, QBrush(text_color_));
}
