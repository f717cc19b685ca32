/*
 * Turns a press into a jump by mapping the pointer's x over the width onto the range, after
 * QSlider has handled the event. The bubble's visibility doubles as the pressed state: a press
 * shows it, a further press while it shows is left to QSlider, and the release hides it. Presses
 * and moves place it through moveBubble, which reads the current value.
 */
#include "playhdmiqslider.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

PlayHdmiQSlider::PlayHdmiQSlider(QWidget *parent) : QSlider(parent) {
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        screen_width_ = screen->geometry().width();
        screen_height_ = screen->geometry().height();
    }
    // The division comes first and truncates, so both sizes are even: 1920 by 1080 gives 16 * 2 =
    // 32 by 12 * 2 = 24.
    bubble_width_ = (screen_width_ / 120) * 2;
    bubble_height_ = (screen_height_ / 90) * 2;
    bubble_ = new QLabel(this);
    bubble_->setFixedSize(bubble_width_, bubble_height_);
    bubble_->setAutoFillBackground(true);
    QPalette pal = bubble_->palette();
    pal.setBrush(QPalette::All, QPalette::Window, QBrush(Qt::white));
    bubble_->setPalette(pal);
    bubble_->setFont(QFont("Noto Sans SC", 4));
    bubble_->setAlignment(Qt::AlignCenter);
    bubble_->setStyleSheet("QLabel{border:none;background:transparent;color: rgba(255,255,255,255);}");
    bubble_->hide();
    bubble_->move(0, 3);
}

// The bubble over the value; an empty range keeps it at the left end.
void PlayHdmiQSlider::moveBubble() {
    const long long range = static_cast<long long>(maximum()) - minimum();
    const long long x = range > 0 ? static_cast<long long>(value()) * (width() - bubble_->width()) / range : 0;
    bubble_->move(static_cast<int>(x), 0);
}

void PlayHdmiQSlider::mousePressEvent(QMouseEvent *e) {
    QSlider::mousePressEvent(e);
    if (bubble_->isVisible())
        return;
    bubble_->show();
    if (width() > 0) {
        const int x = qRound(e->localPos().x());
        const double v = minimum() + (static_cast<double>(x) / width()) * (static_cast<double>(maximum()) - minimum());
        // Clamped before the cast, because converting a double outside int's range is undefined;
        // setValue then holds the result to the slider's own range.
        setValue(static_cast<int>(qBound<double>(INT_MIN, v, INT_MAX)));
    }
    moveBubble();
}

void PlayHdmiQSlider::mouseMoveEvent(QMouseEvent *e) {
    moveBubble();
    QSlider::mouseMoveEvent(e);
}

void PlayHdmiQSlider::mouseReleaseEvent(QMouseEvent *e) {
    if (bubble_->isVisible())
        bubble_->hide();
    QSlider::mouseReleaseEvent(e);
}

void PlayHdmiQSlider::paintEvent(QPaintEvent *e) {
    QSlider::paintEvent(e);
    // Marks are placed against the maximum; an empty range (or a maximum of
    // 0) has nowhere to put them.
    if (marks.isEmpty() || maximum() == minimum() || maximum() == 0)
        return;
    QPainter p(this);
    const QColor orange(255, 130, 71);
    p.setPen(orange);
    const int cy = height() / 2;
    for (int v : marks) {
        const int x = static_cast<int>(static_cast<long long>(v) * width() / maximum());
        // Both corners are inclusive, so a mark is 3 pixels wide and 6 high.
        p.fillRect(QRect(QPoint(x, cy - 3), QPoint(x + 2, cy + 2)), orange);
    }
}
