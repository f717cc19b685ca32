// The click-to-seek slider: the style paints it, orange marks go over it at
// given values, and a small bubble follows the value while the finger is
// down. touchdeck builds the same class under the name MyQSlider.
#pragma once

#include <QList>
#include <QSlider>

class QLabel;

class PlayHdmiQSlider : public QSlider {
    Q_OBJECT
public:
    explicit PlayHdmiQSlider(QWidget *parent = nullptr);

    // Positions in value units at which marks are painted; the owner fills it.
    QList<int> marks;

    QLabel *bubble() const { return bubble_; }

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    void moveBubble();

    QLabel *bubble_ = nullptr;
    int screen_width_ = 0;
    int screen_height_ = 0;
    int bubble_width_ = 0;
    int bubble_height_ = 0;
};
